/*
 * Keeps shader constant names in one table shared by the whole program and turns each name into a
 * small id. Entries are hashed by name, so registering is a hash lookup, while the getters know
 * only the id and walk the entries until one matches. An entry is a single allocation that carries
 * its own copy of the name, so the pointer handed out for a name lasts until the table is cleared.
 */
#include "Engine/Graphics/GrMatConst.h"

#include <cstddef>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

struct ConstEntry {
    HashNode node;
    u32 id;
    u32 registers;
    char name[1];  // the copy of the name runs on past the entry
};

struct ConstTable {
    THash<ConstEntry> hash{offsetof(ConstEntry, node), 8};
    u32 next = 0;
    void Clear() {
        ConstEntry* e = hash.Head();
        while (e) {
            ConstEntry* next = hash.Next(e);
            hash.Remove(e);
            MemFree(e);
            e = next;
        }
        this->next = 0;
    }
    ~ConstTable() { Clear(); }
};

ConstTable& Table() {
    static ConstTable table;
    return table;
}

ConstEntry* Find(u32 id) {
    for (ConstEntry* e = Table().hash.Head(); e; e = Table().hash.Next(e))
        if (e->id == id)
            return e;
    return nullptr;
}

}  // namespace

u32 GrMatConstRegister(const char* name, u32 registers) {
    ASSERT(name != nullptr);
    ConstTable& t = Table();
    u32 hash = StrHashA(name);
    ConstEntry* e = t.hash.Find(hash, [&](const ConstEntry* c) { return !StrCmpA(c->name, name); });
    if (e) {
        if (e->registers != registers) {
            LogPrintfA(2, "Constant %s already specified as %u registers not %u.", name,
                       e->registers, registers);
            // The smaller count wins whatever the order: 4 then 2 ends at 2, and 2 then 4 stays at
            // 2.
            if (registers < e->registers)
                e->registers = registers;
        }
        return e->id;
    }
    u32 length = StrLenA(name);
    ASSERT(length < 0x10000);
    // The one-character array in ConstEntry already has room for the terminator, so adding the
    // bare length is enough.
    e = static_cast<ConstEntry*>(MEMALLOC(u32(sizeof(ConstEntry) + length), MEM_FLAG_ZERO));
    new (&e->node) HashNode();
    MemCopy(e->name, name, length + 1);
    e->id = t.next++;
    e->registers = registers;
    t.hash.Add(e, hash);
    return e->id;
}

u32 GrMatConstRegister1(const char* name) {
    return GrMatConstRegister(name, 1);
}

const char* GrMatConstGetName(u32 id) {
    ConstEntry* e = Find(id);
    return e ? e->name : "";
}

u32 GrMatConstGetRegisters(u32 id) {
    ConstEntry* e = Find(id);
    return e ? e->registers : 0;
}

void GrMatConstTestReset() {
    Table().Clear();
}
