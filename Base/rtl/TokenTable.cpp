/*
 * Looks up keywords in a hash table with linear probing. TokenTableInit fills it, then
 * TokenTableFind and TokenTableMatch both search through Probe and differ in how they compare a
 * slot with the text. Hashes cover only the shortest keyword's length, since a text being scanned
 * does not show where its keyword ends.
 */
#include "Base/rtl/TokenTable.h"

#include "Base/rtl/Str.h"

namespace {

template <class Match>
const TokenSlot* Probe(const TokenTable* t, u32 hash, Match match) {
    if (t->slots.Count() == 0)
        return nullptr;
    for (u32 i = hash & t->mask, n = 0; n <= t->mask; i = (i + 1) & t->mask, ++n) {
        const TokenSlot& s = t->slots[i];
        if (!s.token)
            return nullptr;
        if (s.hash == hash && match(s))
            return &s;
    }
    return nullptr;
}

}  // namespace

void TokenTableInit(TokenTable* table, u32 count, const TokenPair* pairs) {
    ASSERT(count > 0 && pairs);
    // Keeps 2 * count within 0x80000000, the highest power of two a u32 holds, so the doubling
    // below ends.
    ASSERT(count <= 0x40000000u);
    u32 slots = 1;
    // At least half the slots stay empty, which ends probes early: 5 keywords get 16 slots and
    // mask 15.
    while (slots < 2 * count)
        slots <<= 1;
    table->slots.SetCapacity(slots, slots);
    MemZero(table->slots.Ptr(), slots * sizeof(TokenSlot));
    table->mask = slots - 1;
    table->minLength = 0xFFFFFFFF;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(pairs[i].token && pairs[i].token[0]);
        u32 len = StrLenW(pairs[i].token);
        if (len < table->minLength)
            table->minLength = len;
    }
    for (u32 i = 0; i < count; ++i) {
        u32 hash = StrHashIW(pairs[i].token, table->minLength);
        u32 k = hash & table->mask;
        // Keywords with equal hashes keep list order along the probe path. With "in" listed before
        // "int" and minLength 2, TokenTableMatch on "int" stops at "in".
        while (table->slots[k].token)
            k = (k + 1) & table->mask;
        table->slots[k] = {pairs[i].token, pairs[i].value, hash, StrLenW(pairs[i].token)};
    }
}

int TokenTableFind(const TokenTable* table, const char16_t* string, i32* value) {
    ASSERT(string && value);
    const TokenSlot* s = Probe(table, StrHashIW(string, table->minLength),
                               [string](const TokenSlot& slot) { return StrCmpIW(slot.token, string) == 0; });
    *value = s ? s->value : -1;
    return s != nullptr;
}

int TokenTableMatch(const TokenTable* table, const char16_t** cursor, i32* value) {
    ASSERT(cursor && *cursor && value);
    const char16_t* text = *cursor;
    const TokenSlot* s = Probe(table, StrHashIW(text, table->minLength), [text](const TokenSlot& slot) {
        return StrCmpIW(slot.token, text, slot.length) == 0;
    });
    *value = s ? s->value : -1;
    if (s)
        *cursor = text + s->length;
    return s != nullptr;
}
