/*
 * Keeps one counted copy of each name, so that names equal under StrCmpIW share one pointer, which
 * stays valid until every EnvNameTake has been matched by an EnvNameRelease.
 */
#include "Engine/Map/EnvNames.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

struct EnvName {
    HashNode node;
    u32 refs;
    char16_t* text;
};

THash<EnvName>& Names() {
    static THash<EnvName> names(offsetof(EnvName, node), 64);
    return names;
}

u32 s_count = 0;

}  // namespace

const char16_t* EnvNameTake(const char16_t* text) {
    ASSERT(text);
    const u32 hash = StrHashIW(text);
    EnvName* e = Names().Find(hash, [text](const EnvName* n) { return StrCmpIW(n->text, text) == 0; });
    if (!e) {
        e = new (MEMALLOC(sizeof(EnvName), MEM_FLAG_ZERO)) EnvName;
        e->text = StrDupW(text);
        Names().Add(e, hash);
        ++s_count;
    }
    ++e->refs;
    return e->text;
}

void EnvNameRelease(const char16_t* name) {
    if (!name)
        return;
    // Matches the pointer, not the text: an equal string that did not come from EnvNameTake is not
    // found. The hash is taken from the text, so nobody may alter a name while it is held.
    EnvName* e = Names().Find(StrHashIW(name), [name](const EnvName* n) { return n->text == name; });
    ASSERT_MSG(e, "not an interned environment name");
    if (--e->refs)
        return;
    Names().Remove(e);
    --s_count;
    MemFree(e->text);
    e->~EnvName();
    MemFree(e);
}

u32 EnvNameCount() {
    return s_count;
}
