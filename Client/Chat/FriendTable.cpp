/*
 * Stores friend records in a slot array and indexes them by name and by display name. A live
 * record sits in one slot, in both hashes and in the count of its kind, and the functions that
 * add, delete or change records keep these in step, so kind and display name must be changed
 * through their setters. Nothing here broadcasts or talks to the server; callers do that.
 */
#include "Client/Chat/FriendTable.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// Hashing and comparing both stop at this length; if they differed, a longer name could hash away
// from the record that holds its first 19 units.
constexpr u32 kKept = FRIEND_NAME_CHARS - 1;

struct Table {
    TArray<FriendRecord*> slots;
    TArray<u32> freeSlots;
    u32 counts[FRIEND_KIND_COUNT] = {};
    THash<FriendRecord> byName{u32(offsetof(FriendRecord, byName)), 8};
    THash<FriendRecord> byDisplayName{u32(offsetof(FriendRecord, byDisplayName)), 8};
    u32 ownStatus = FRIEND_STATUS_UNKNOWN;

    // Fills index 0, so the first record gets slot 1.
    Table() { slots.Push(nullptr); }
    ~Table() {
        // The game frame empties the table when it goes; a run that ends
        // without one leaves nothing behind either.
        FriendTableClear();
    }
};

Table& T() {
    static Table table;
    return table;
}

u32 Hash(const char16_t* name) {
    return StrHashW(name, kKept);
}

// One search serves both hashes: `field` is the offset of the text that the given hash is keyed
// by.
FriendRecord* Find(const THash<FriendRecord>& hash, const char16_t* text, size_t field) {
    ASSERT(text);
    return hash.Find(Hash(text), [&](const FriendRecord* r) {
        const auto* key = reinterpret_cast<const char16_t*>(reinterpret_cast<const u8*>(r) + field);
        return StrCmpW(key, text, kKept) == 0;
    });
}

}  // namespace

FriendRecord* FriendTableAdd(u32 kind, u32 status, const char16_t* name, const char16_t* displayName) {
    ASSERT(kind < FRIEND_KIND_COUNT && name && displayName);
    Table& t = T();
    // The freed slot is popped again below, so the replacement keeps the slot number but not the
    // pointer. The arguments must not point into the old record, as they are read after this
    // delete.
    if (FriendRecord* old = FriendFindByName(name))
        FriendTableDelete(old->slot);
    auto* r = static_cast<FriendRecord*>(MEMALLOC(sizeof(FriendRecord), MEM_FLAG_ZERO));
    new (r) FriendRecord{};
    r->kind = kind;
    r->status = status;
    StrCopyW(r->name, name, FRIEND_NAME_CHARS);
    StrCopyW(r->displayName, *displayName ? displayName : name, FRIEND_NAME_CHARS);
    if (t.freeSlots.Count()) {
        r->slot = t.freeSlots.Pop();
        t.slots[r->slot] = r;
    } else {
        // Push returns the new length: 2 for the first record, hence slot 1.
        r->slot = t.slots.Push(r) - 1;
    }
    ++t.counts[kind];
    t.byName.Add(r, Hash(r->name));
    t.byDisplayName.Add(r, Hash(r->displayName));
    return r;
}

// Pointers to the record die here. It must leave both hashes before the memory goes, because their
// links are stored inside it.
void FriendTableDelete(u32 slot) {
    Table& t = T();
    FriendRecord* r = FriendTableGet(slot);
    t.freeSlots.Push(slot);
    t.slots[slot] = nullptr;
    --t.counts[r->kind];
    t.byName.Remove(r);
    t.byDisplayName.Remove(r);
    r->~FriendRecord();
    MemFree(r);
}

FriendRecord* FriendTableGet(u32 slot) {
    Table& t = T();
    ASSERT_MSG(slot < t.slots.Count(), "friend slot out of range");
    ASSERT_MSG(t.slots[slot], "friend slot empty");
    return t.slots[slot];
}

FriendRecord* FriendFindByName(const char16_t* name) {
    return Find(T().byName, name, offsetof(FriendRecord, name));
}

FriendRecord* FriendFindByDisplayName(const char16_t* displayName) {
    return Find(T().byDisplayName, displayName, offsetof(FriendRecord, displayName));
}

// The cursor moves on before the record is returned, so the caller may delete that record and
// continue. With slots {null, A, null, B} it yields A at cursor 2, B at 4, then null.
FriendRecord* FriendTableNext(u32* cursor) {
    ASSERT(cursor);
    Table& t = T();
    while (*cursor < t.slots.Count()) {
        FriendRecord* r = t.slots[(*cursor)++];
        if (r)
            return r;
    }
    return nullptr;
}

u32 FriendTableKindCount(u32 kind) {
    ASSERT(kind < FRIEND_KIND_COUNT);
    return T().counts[kind];
}

u32 FriendTableSetKind(u32 slot, u32 kind) {
    ASSERT(kind < FRIEND_KIND_COUNT);
    Table& t = T();
    FriendRecord* r = FriendTableGet(slot);
    --t.counts[r->kind];
    r->kind = kind;
    return ++t.counts[kind];
}

void FriendTableSetDisplayName(u32 slot, const char16_t* displayName) {
    ASSERT(displayName);
    FriendRecord* r = FriendTableGet(slot);
    if (!*displayName || StrCmpW(r->displayName, displayName, kKept) == 0)
        return;
    Table& t = T();
    // Unlinked while the old text still matches its hash, then added under the new one.
    t.byDisplayName.Remove(r);
    StrCopyW(r->displayName, displayName, FRIEND_NAME_CHARS);
    t.byDisplayName.Add(r, Hash(r->displayName));
}

void FriendTableSetStatus(u32 slot, u32 status) {
    FriendTableGet(slot)->status = status;
}

void FriendTableSetMapId(u32 slot, u32 mapId) {
    FriendTableGet(slot)->mapId = mapId;
}

// The array keeps its length and the slots go to the free list in rising order: after clearing
// records 1 to 3, the next add gets slot 3.
void FriendTableClear() {
    Table& t = T();
    for (u32 slot = 1; slot < t.slots.Count(); ++slot)
        if (t.slots[slot])
            FriendTableDelete(slot);
    t.ownStatus = FRIEND_STATUS_UNKNOWN;
}

bool FriendIsIgnored(const char16_t* displayName) {
    const FriendRecord* r = FriendFindByDisplayName(displayName);
    return r && r->kind == FRIEND_KIND_IGNORED;
}

u32 FriendTableSlotCount() {
    return T().slots.Count();
}

u32 FriendTableFreeCount() {
    return T().freeSlots.Count();
}

u32 FriendTableOwnStatus() {
    return T().ownStatus;
}

void FriendTableSetOwnStatus(u32 status) {
    T().ownStatus = status;
}
