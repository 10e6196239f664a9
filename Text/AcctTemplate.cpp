/*
 * Converts skill and equipment templates between plain structs and short text codes. A writer
 * checks its struct, packs the fields bit by bit and spells the bytes at six bits per character. A
 * reader turns the text back into bytes, tests the header and hands the same BitReader to
 * SkillBody or EquipBody. Field order and widths must agree between a writer and its body reader,
 * so change them together. The readers fill the output while they check it, so its contents count
 * only when the result reports success.
 */
#include "Text/AcctTemplate.h"

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Text/ConstTables.h"

#define TEMPLATE_MUST(cond) ((cond) ? (void)0 : AssertFatal(#cond, "AcctTemplate", __LINE__))

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bits needed to hold v: 0 gives 0, 10 gives 4, 50 gives 6.
u32 BitLength(u32 v) {
    u32 n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The bound of 64 keeps the string's terminator out of the search. -1 marks a character that ends
// a code.
i32 AlphabetIndex(char c) {
    for (i32 i = 0; i < 64; ++i)
        if (kAlphabet[i] == c)
            return i;
    return -1;
}

// Three bytes give four characters. Other lengths end in a shorter group: one byte is read as 6
// bits and then 2, so it takes two characters and no padding.
void StreamToText(TArray<u8>* bytes, TArray<char16_t>* out) {
    BitReader r;
    BitReaderInitArray(&r, *bytes);
    const u32 total = bytes->Count() * 8;
    TArray<char> ansi;
    for (u32 at = 0; at < total; at += 6) {
        const u32 n = total - at < 6 ? total - at : 6;
        ansi.Push(kAlphabet[BitReaderRead(&r, n)]);
    }
    // The terminator is pushed before the count is taken, so the wide array gets room for it too.
    ansi.Push(0);
    out->SetCount(ansi.Count());
    OsAnsiToWide(out->Ptr(), ansi.Ptr(), ansi.Count());
}

// Reads what follows the header. Bad values only clear valid and reading goes on, so t is filled
// as far as possible even when the result is false.
bool SkillBody(BitReader* r, AcctSkillTemplate* t) {
    bool valid = true;
    // The stream states its own field width: p of 0 to 3 means 4, 6, 8 or 10 bits per profession.
    const u32 p = BitReaderRead(r, 2);
    t->primary = BitReaderRead(r, 2 * p + 4);
    t->secondary = BitReaderRead(r, 2 * p + 4);
    valid = t->primary >= 1 && t->primary <= 10 && t->secondary <= 10;
    const u32 n = BitReaderRead(r, 4);
    t->attributeCount = n;
    // Four bits can say up to 15, but the arrays hold 12, hence the second bound in the loop.
    // attributeCount keeps the raw number even when it is refused.
    valid = valid && n < 12;
    const u32 a = BitReaderRead(r, 4);
    for (u32 i = 0; i < n && i < 12; ++i) {
        const u32 id = BitReaderRead(r, a + 4);
        const u32 rank = BitReaderRead(r, 4);
        t->attributes[i] = id;
        t->ranks[i] = rank;
        valid = valid && id <= 50 && rank <= 12;
        // Looked up only while valid holds, which keeps an id above 50 away from the attribute
        // table.
        if (valid) {
            const u32 prof = ConstAttributeProfession(id);
            valid = prof != 11 && (prof == t->primary || prof == t->secondary) &&
                    (!ConstAttributeIsPrimary(id) || prof == t->primary);
        }
    }
    const u32 s = BitReaderRead(r, 4);
    for (u32 i = 0; i < 8; ++i) {
        const u32 id = BitReaderRead(r, s + 8);
        t->skills[i] = id;
        if (id == 0)
            continue;
        // Such an id must not reach ConstSkillGet. The loop still goes on, so the later slots are
        // read from their right places.
        if (id >= CONST_SKILL_COUNT) {
            valid = false;
            continue;
        }
        const ConstSkillRecord* k = ConstSkillGet(id);
        // Profession 0 on a skill fits every template; otherwise it must match one of the two
        // chosen.
        valid = valid && k->availability == 1 &&
                (k->profession == 0 || k->profession == t->primary ||
                 k->profession == t->secondary);
    }
    return valid && !r->error;
}

// Item and upgrade ids have widths given by the stream, 0 to 15 bits, so this also reads codes
// with widths other than the writer's 9.
bool EquipBody(BitReader* r, AcctEquipTemplate* t) {
    bool valid = true;
    const u32 w = BitReaderRead(r, 4);
    const u32 u = BitReaderRead(r, 4);
    // Three bits give at most 7, the size of items, so the loop needs no further bound. The two
    // bits of upgradeCount match upgrades[3] in the same way.
    t->itemCount = BitReaderRead(r, 3);
    for (u32 i = 0; i < t->itemCount; ++i) {
        AcctEquipItem& it = t->items[i];
        it.slot = BitReaderRead(r, 3);
        it.item = BitReaderRead(r, w);
        it.upgradeCount = BitReaderRead(r, 2);
        it.colour = BitReaderRead(r, 4);
        valid = valid && it.item < 340 && it.slot < 9 && it.upgradeCount <= 3 &&
                it.colour < 14 && it.colour != 1;
        for (u32 k = 0; k < it.upgradeCount; ++k) {
            it.upgrades[k] = BitReaderRead(r, u);
            valid = valid && it.upgrades[k] < 390;
        }
    }
    return valid && !r->error;
}

}  // namespace

// Chooses the narrowest widths that hold the largest value of each kind, then writes the fields in
// the order SkillBody reads them. A value out of range is fatal here, while the readers merely
// report it.
void AcctSkillTemplateToText(const AcctSkillTemplate* t, TArray<char16_t>* out) {
    TEMPLATE_MUST(t && out);
    TEMPLATE_MUST(t->primary < 11 && t->secondary < 11);
    const u32 bp = BitLength(t->primary > t->secondary ? t->primary : t->secondary ? t->secondary : 1);
    // Rounds up to the widths 2 * p + 4 can express: 4 bits give p = 0, 5 or 6 give 1, 7 or 8 give
    // 2.
    const u32 p = bp < 5 ? 0 : (bp - 3) / 2;
    TEMPLATE_MUST(p < 4);
    TEMPLATE_MUST(t->attributeCount < 12);
    u32 maxAttr = 1;
    for (u32 i = 0; i < t->attributeCount; ++i) {
        TEMPLATE_MUST(t->attributes[i] < 51 && t->ranks[i] <= 12);
        if (t->attributes[i] > maxAttr)
            maxAttr = t->attributes[i];
    }
    // The stored number is the width beyond 4 bits: a largest id of 50 needs 6 bits, so a = 2.
    // Skills work the same way from a base of 8.
    const u32 ba = BitLength(maxAttr);
    const u32 a = ba < 5 ? 0 : ba - 4;
    u32 maxSkill = 1;
    for (u32 id : t->skills) {
        TEMPLATE_MUST(id < CONST_SKILL_COUNT);
        if (id > maxSkill)
            maxSkill = id;
    }
    const u32 bs = BitLength(maxSkill);
    const u32 s = bs < 9 ? 0 : bs - 8;
    TArray<u8> bytes;
    BitWriter w;
    BitWriterInit(&w, &bytes);
    BitWriterWrite(&w, 4, 14);
    BitWriterWrite(&w, 4, 0);
    BitWriterWrite(&w, 2, p);
    BitWriterWrite(&w, 2 * p + 4, t->primary);
    BitWriterWrite(&w, 2 * p + 4, t->secondary);
    BitWriterWrite(&w, 4, t->attributeCount);
    BitWriterWrite(&w, 4, a);
    for (u32 i = 0; i < t->attributeCount; ++i) {
        BitWriterWrite(&w, a + 4, t->attributes[i]);
        BitWriterWrite(&w, 4, t->ranks[i]);
    }
    BitWriterWrite(&w, 4, s);
    for (u32 id : t->skills)
        BitWriterWrite(&w, s + 8, id);
    // The fields need not end on a byte boundary, so the flush must come before the bytes are
    // read.
    BitWriterFlush(&w);
    StreamToText(&bytes, out);
}

void AcctEquipTemplateToText(const AcctEquipTemplate* t, TArray<char16_t>* out) {
    TEMPLATE_MUST(t && out && t->itemCount <= 7);
    TArray<u8> bytes;
    BitWriter w;
    BitWriterInit(&w, &bytes);
    BitWriterWrite(&w, 4, 15);
    BitWriterWrite(&w, 4, 0);
    // Fixed widths for item and upgrade ids: 9 bits reach 511, enough for the limits 340 and 390
    // checked below.
    BitWriterWrite(&w, 4, 9);
    BitWriterWrite(&w, 4, 9);
    BitWriterWrite(&w, 3, t->itemCount);
    for (u32 i = 0; i < t->itemCount; ++i) {
        const AcctEquipItem& it = t->items[i];
        // Slot 8 would not fit into three bits. AcctEquipTemplateDropUnstoredSlots takes such
        // items out beforehand.
        TEMPLATE_MUST(it.slot < 8 && it.item < 340 && it.upgradeCount <= 3 && it.colour < 14);
        BitWriterWrite(&w, 3, it.slot);
        BitWriterWrite(&w, 9, it.item);
        BitWriterWrite(&w, 2, it.upgradeCount);
        BitWriterWrite(&w, 4, it.colour);
        for (u32 k = 0; k < it.upgradeCount; ++k) {
            TEMPLATE_MUST(it.upgrades[k] < 390);
            BitWriterWrite(&w, 9, it.upgrades[k]);
        }
    }
    BitWriterFlush(&w);
    StreamToText(&bytes, out);
}

void AcctTemplateTextToBytes(const char16_t* code, TArray<u8>* bytes) {
    TEMPLATE_MUST(code && bytes);
    // The buffer allows two bytes per unit plus the terminator, so 10 units get 21 bytes. Beyond
    // 4096 units it stays at 4097.
    const u64 units = StrLenW(code);
    // Only alphabet characters count, and each is one unit: a cut text
    // cannot lose any that matter.
    const u32 size = units > 4096 ? 4097 : u32(units) * 2 + 1;
    TArray<char> ansi(size);
    OsWideToAnsi(ansi.Ptr(), code, size);
    BitWriter w;
    BitWriterInit(&w, bytes);
    for (const char* c = ansi.Ptr(); *c; ++c) {
        const i32 v = AlphabetIndex(*c);
        // The first foreign character ends the code: trailing blanks do no harm, but a leading
        // blank leaves no bytes at all.
        if (v < 0)
            break;
        BitWriterWrite(&w, 6, u32(v));
    }
    BitWriterFlush(&w);
}

u32 AcctSkillTemplateFromText(const char16_t* code, AcctSkillTemplate* t) {
    TEMPLATE_MUST(code && t);
    TArray<u8> bytes;
    AcctTemplateTextToBytes(code, &bytes);
    BitReader r;
    BitReaderInitArray(&r, bytes);
    const u32 kind = BitReaderRead(&r, 4);
    if (kind == 15)
        return 0;
    // Only kind 14 carries a second header field, which must be 0. With other kinds the body
    // starts right after the first four bits.
    if (kind == 14 && BitReaderRead(&r, 4) != 0)
        return 0;
    return SkillBody(&r, t) ? 1 : 0;
}

u32 AcctEquipTemplateFromText(const char16_t* code, AcctEquipTemplate* t) {
    TEMPLATE_MUST(code && t);
    TArray<u8> bytes;
    AcctTemplateTextToBytes(code, &bytes);
    BitReader r;
    BitReaderInitArray(&r, bytes);
    const u32 kind = BitReaderRead(&r, 4);
    if (kind == 14)
        return 0;
    if (kind == 15 && BitReaderRead(&r, 4) != 0)
        return 0;
    return EquipBody(&r, t) ? 1 : 0;
}

// Goes by the header alone: a body that fails gives 2, and the other type is not tried. Kinds 15
// and 1 mean equipment, the rest skills. Note that 0 is a success here, unlike in the FromText
// functions.
u32 AcctTemplateClassify(BitReader* r, AcctSkillTemplate* skill, AcctEquipTemplate* equip) {
    TEMPLATE_MUST(r && skill && equip);
    const u32 kind = BitReaderRead(r, 4);
    if ((kind == 14 || kind == 15) && BitReaderRead(r, 4) != 0)
        return 2;
    if (kind == 15 || kind == 1)
        return EquipBody(r, equip) ? 1 : 2;
    return SkillBody(r, skill) ? 0 : 2;
}

// Returns 1 when an attribute or skill still needs the secondary profession, which then stays.
// Returns 0 when it is cleared or was 0 already.
u32 AcctSkillTemplateDropUnusedSecondary(AcctSkillTemplate* t) {
    TEMPLATE_MUST(t);
    const u32 sec = t->secondary;
    if (sec) {
        // The bounds on count and ids let this run on a template that failed its checks.
        for (u32 i = t->attributeCount < 12 ? t->attributeCount : 12; i-- > 0;)
            if (t->attributes[i] <= 50 && ConstAttributeProfession(t->attributes[i]) == sec)
                return 1;
        for (u32 i = 8; i-- > 0;)
            if (t->skills[i] < CONST_SKILL_COUNT && t->skills[i] &&
                ConstSkillGet(t->skills[i])->profession == sec)
                return 1;
    }
    t->secondary = 0;
    return 0;
}

// Packs in place; kept never passes i, so no unread item is overwritten. Slots 2, 7, 4 become 2, 4
// and the result is 1.
u32 AcctEquipTemplateDropUnstoredSlots(AcctEquipTemplate* t) {
    TEMPLATE_MUST(t);
    const u32 count = t->itemCount < 7 ? t->itemCount : 7;
    u32 kept = 0;
    for (u32 i = 0; i < count; ++i) {
        if (t->items[i].slot == 7 || t->items[i].slot == 8)
            continue;
        if (kept != i)
            t->items[kept] = t->items[i];
        ++kept;
    }
    // Clears the tail so that moved or dropped items leave no stale copy behind.
    for (u32 i = kept; i < 7; ++i)
        t->items[i] = AcctEquipItem{};
    const u32 dropped = count - kept;
    t->itemCount = kept;
    return dropped;
}
