// The frame tree: parent links, the creation and layer orders of children,
// and the (parent, id) and (parent, name) hashes.
#include <cstddef>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrRecord.h"

namespace {

// Keeps the tree of frames: each node links to its parent and hangs on two of the parent's lists,
// one in creation order and one sorted by sort key. Two hashes, keyed by the parent's handle with
// an id or a name hash, find a child without walking the lists. FrRelationInit enters a frame into
// these structures and FrRelationDestroy takes it out again. The lists may also hold walk
// placeholders, nodes without a record that mark a position, so code that reads a list skips them.
FrRelation* s_root = nullptr;
// Holds at most one child for each pair of parent and name hash; inNameHash tells whether a frame
// is the one entered.
THash<FrRelation> s_byName;

// Called by every FrRelationInit; a nonzero slot count shows that the set-up has been done.
void HashesInit() {
    if (s_byName.SlotCount())
        return;
    s_byName.Initialize(offsetof(FrRelation, nodeB), 8);
    s_byName.SetMaxSlots(1u << 20);
}

// The {parent, id} index. Child lookup by id is the framework's hottest
// operation, so the keys and the child's handle sit in one open-addressed
// array: a lookup reads no frame record. Equal keys stay in insertion order
// along their probe run, so the first frame created with a key is found.
struct IdSlot {
    // 0 for the root frame, which has no parent.
    FrHandle parent;
    u32 id;
    FrHandle child;  // 0: empty
};

struct IdIndex {
    TArray<IdSlot> slots;
    // IdAdd keeps this at or below half the slots, so a probe always meets an empty slot and ends.
    u32 count = 0;
    // Slot count minus one. The count is a power of two, so the mask wraps an index round the
    // array.
    u32 mask = 0;
};

IdIndex s_byId;

// The low 32 bits of the product depend on the id alone, so the home slot is taken from the upper
// half, where parent and id both count.
u32 IdHome(FrHandle parent, u32 id) {
    u64 x = (u64(parent) << 32 | id) * 0x9E3779B97F4A7C15ull;
    return u32(x >> 32) & s_byId.mask;
}

// Linear probing from the home slot to the first empty one, which is what keeps equal keys in the
// order of the calls. It needs a free slot and leaves the count alone, because IdGrow re-places
// entries that are already counted.
void IdPlace(const IdSlot& slot) {
    u32 i = IdHome(slot.parent, slot.id);
    while (s_byId.slots[i].child)
        i = (i + 1) & s_byId.mask;
    s_byId.slots[i] = slot;
}

void IdGrow() {
    u32 oldCount = s_byId.slots.Count();
    u32 newCount = oldCount ? oldCount * 2 : 64;
    TArray<IdSlot> old(std::move(s_byId.slots));
    s_byId.slots.SetCapacity(newCount, newCount);
    // Child 0 marks a slot as empty, so the new array must be zero before IdPlace probes it.
    MemZero(s_byId.slots.Ptr(), newCount * sizeof(IdSlot));
    // IdHome uses the new mask, so it has to be set before the first entry is re-placed.
    s_byId.mask = newCount - 1;
    if (!oldCount)
        return;
    // From an empty slot round the array, so every run is re-placed in order.
    u32 start = 0;
    // Ends because at most half of the old slots are in use.
    while (old[start].child)
        ++start;
    // A run may wrap: with 64 slots, the older of two equal keys can be in slot 63 and the newer
    // in slot 0. Starting at slot 0 would re-place the newer one first and change which frame is
    // found.
    for (u32 k = 1; k <= oldCount; ++k) {
        const IdSlot& slot = old[(start + k) & (oldCount - 1)];
        if (slot.child)
            IdPlace(slot);
    }
}

void IdAdd(FrHandle parent, u32 id, FrHandle child) {
    // Grows before the table would be more than half full: with 64 slots the 32nd entry still fits
    // and the 33rd (66 > 64) doubles the array. An empty array gets its first 64 slots here.
    if ((s_byId.count + 1) * 2 > s_byId.slots.Count())
        IdGrow();
    IdPlace(IdSlot{parent, id, child});
    ++s_byId.count;
}

// Finds the entry by child handle, since several frames may share one key. The entry must exist;
// reaching an empty slot first trips the assertion.
void IdRemove(FrHandle parent, u32 id, FrHandle child) {
    u32 mask = s_byId.mask;
    u32 i = IdHome(parent, id);
    while (s_byId.slots[i].child != child) {
        ASSERT(s_byId.slots[i].child);
        i = (i + 1) & mask;
    }
    // Backward shift: later members of the run move up, never past a slot
    // they could not have been placed in.
    for (u32 j = (i + 1) & mask; s_byId.slots[j].child; j = (j + 1) & mask) {
        u32 home = IdHome(s_byId.slots[j].parent, s_byId.slots[j].id);
        // An entry at j may fill the hole at i only if its home is not after i and up to j, going
        // round the array. With the hole at 5 and j at 7, home 5 moves but home 6 stays. With the
        // hole at 63 and j at 1, home 63 moves but home 0 stays.
        bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            s_byId.slots[i] = s_byId.slots[j];
            i = j;
        }
    }
    // The last hole is emptied so that lookups stop there.
    s_byId.slots[i] = IdSlot{};
    --s_byId.count;
}

[[gnu::always_inline]] inline FrHandle IdFind(FrHandle parent, u32 id) {
    const IdSlot* slots = s_byId.slots.Ptr();
    u32 mask = s_byId.mask;
    // No array exists until the first IdAdd.
    if (!slots)
        return 0;
    for (u32 i = IdHome(parent, id);; i = (i + 1) & mask) {
        const IdSlot& slot = slots[i];
        // An empty slot has child 0, which is also the result for a miss, so one return serves
        // both cases.
        if (!slot.child || (slot.parent == parent && slot.id == id))
            return slot.child;
    }
}

FrHandle ParentHandle(const FrRelation* parent) {
    return parent ? parent->record->chain.handle : 0;
}

// Different pairs can give the same hash, so FrRelationFindChildByName compares parent and name
// hash again.
u32 KeyHash(const FrRelation* parent, u32 value) {
    const u32 key[2] = {ParentHandle(parent), value};
    u32 h;
    HashBytes(&h, key, sizeof key);
    return h;
}

// Keeps layers in ascending sort key, a new frame going behind those with an equal key: key 0
// entering 0, 0, 5 lands just before the 5.
void InsertByLayer(FrRelation* parent, FrRelation* rel) {
    FrRelation* last = parent->layers.Tail();
    // A placeholder's sort key says nothing about the order, so the comparison needs the last real
    // frame.
    while (last && !last->record)
        last = parent->layers.Prev(last);
    if (!last || last->sortKey <= rel->sortKey) {
        parent->layers.InsertTail(rel);
        return;
    }
    for (FrRelation* c = parent->layers.Head(); c; c = parent->layers.Next(c)) {
        if (c->record && c->sortKey > rel->sortKey) {
            parent->layers.Insert(rel, LIST_LINK_BEFORE, c);
            return;
        }
    }
    parent->layers.InsertTail(rel);
}

// The two lists use separate links in the child, so one node can be on both at once. The offsets
// must be set before a child is inserted.
void InitLists(FrRelation* rel) {
    rel->children.SetLinkOffset(i32(offsetof(FrRelation, creationLink)));
    rel->layers.SetLinkOffset(i32(offsetof(FrRelation, layerLink)));
}

}  // namespace

void FrRelationInit(FrFrameRecord* rec, FrFrameRecord* parent, u32 id, const char16_t* name) {
    FrRelation* rel = &rec->relation;
    InitLists(rel);
    rel->record = rec;
    rel->parent = parent ? &parent->relation : nullptr;
    rel->id = id;
    rel->nameHash = name ? StrHashIW(name) : 0;
    // InsertByLayer reads the key, so it is set before the node is linked.
    rel->sortKey = 0;
    HashesInit();
    if (!rel->parent) {
        ASSERT_MSG(s_root == nullptr, "a second root frame");
        s_root = rel;
    } else {
        rel->parent->children.InsertTail(rel);
        InsertByLayer(rel->parent, rel);
    }
    // The handle is the stored value, so the record must have it before this call.
    IdAdd(ParentHandle(rel->parent), id, rec->chain.handle);
    // The first frame with a name keeps it; a later sibling with the same name hash is not
    // entered.
    if (name && !FrRelationFindChildByName(rel->parent, rel->nameHash)) {
        s_byName.Add(rel, KeyHash(rel->parent, rel->nameHash));
        rel->inNameHash = true;
    }
}

// Real children must be gone by now; only placeholders may remain. The parent's record must still
// be there, because its handle is part of the id key.
void FrRelationDestroy(FrFrameRecord* rec) {
    FrRelation* rel = &rec->relation;
    ASSERT_MSG(rel->window == nullptr, "a destroyed frame is still a registered window");
    ASSERT(rel->children.IsEmpty() || !FrRelationLastChild(rel));
    if (rel->parent) {
        ASSERT(rel->creationLink.IsLinked() && rel->layerLink.IsLinked());
        rel->parent->children.Unlink(rel);
        rel->parent->layers.Unlink(rel);
    } else {
        ASSERT(s_root == rel);
        s_root = nullptr;
    }
    IdRemove(ParentHandle(rel->parent), rel->id, rec->chain.handle);
    // A frame left out because of a duplicate name must not touch the entry of the one that holds
    // it.
    if (rel->inNameHash) {
        s_byName.Remove(rel);
        rel->inNameHash = false;
    }
    // Walk placeholders left in this frame's child lists go free.
    rel->children.UnlinkAll();
    rel->layers.UnlinkAll();
}

FrFrameRecord* FrRootRecordOrNull() {
    return s_root ? s_root->record : nullptr;
}

FrFrameRecord* FrRootRecord() {
    ASSERT_MSG(s_root != nullptr, "no root frame");
    return s_root->record;
}

// A null parent searches under handle 0, where the root is indexed.
FrFrameRecord* FrRelationFindChild(const FrRelation* parent, u32 id) {
    FrHandle child = IdFind(ParentHandle(parent), id);
    return child ? FrHandleToRecord(child) : nullptr;
}

[[gnu::noinline]] static void BadHandle(FrHandle handle) {
    FR_API_REC(handle);  // fatal
}

FrHandle FrFrameGetChild(FrHandle parent, u32 id) {
    // Handle 0 stands for the root here. Passed on unchanged, it would find the root itself
    // instead of a child of it.
    if (!parent)
        parent = FR_API_REC_OR_ROOT(0)->chain.handle;
    // Without this test a bad handle would look like a missing child, as IdFind returns 0 for
    // both.
    if (!FrHandleIsValid(parent)) [[unlikely]]
        BadHandle(parent);
    return IdFind(parent, id);
}

FrFrameRecord* FrRelationFindChildByName(const FrRelation* parent, u32 nameHash) {
    FrRelation* rel =
        s_byName.Find(KeyHash(parent, nameHash), [parent, nameHash](const FrRelation* r) {
            return r->parent == parent && r->nameHash == nameHash;
        });
    return rel ? rel->record : nullptr;
}

FrFrameRecord* FrRelationLastChild(const FrRelation* rel) {
    for (FrRelation* c = rel->children.Tail(); c; c = rel->children.Prev(c)) {
        if (c->record)
            return c->record;
    }
    return nullptr;
}

namespace {

bool IsPlaceholder(const FrRelation* r) {
    return !r->record;
}

// Lists of a kind: layer order for 0, 2, 4, 7, creation order otherwise.
bool UsesLayers(u32 kind) {
    return kind == 0 || kind == 2 || kind == 4 || kind == 7;
}

// Moves at least once, so the starting node is never returned unless the list comes round to it;
// the start may be a placeholder. Null means the end was reached.
FrRelation* Step(TList<FrRelation>& list, FrRelation* from, bool forward) {
    FrRelation* r = from;
    do {
        r = forward ? list.Next(r) : list.Prev(r);
    } while (r && IsPlaceholder(r));
    return r;
}

FrRelation* End(TList<FrRelation>& list, bool first) {
    FrRelation* r = first ? list.Head() : list.Tail();
    while (r && IsPlaceholder(r))
        r = first ? list.Next(r) : list.Prev(r);
    return r;
}

// The node to walk from for kinds that need one, or the result for the rest.
FrRelation* Lookup(FrRelation* rel, u32 kind, FrRelation* from) {
    TList<FrRelation>& list = UsesLayers(kind) ? rel->layers : rel->children;
    switch (kind) {
    case 0:
    case 1:
        // Kind 0 is the first child in layer order, kind 1 in creation order; kinds 7 and 3 are
        // the last in the same two orders.
        return End(list, true);
    case 3:
    case 7:
        return End(list, false);
    case 2:
    case 4:
    case 5:
    case 6:
        ASSERT_MSG(from != nullptr, "relation kind needs a reference child");
        // Kinds 2 and 5 go forward and 4 and 6 back, with 2 and 4 in layer order.
        return Step(list, from, kind == 2 || kind == 5);
    default:
        AssertFatal("unknown relation kind", TL_FILE, __LINE__);
    }
}

}  // namespace

FrFrameRecord* FrRelationGet(FrRelation* rel, u32 kind, FrFrameRecord* reference) {
    FrRelation* r = Lookup(rel, kind, reference ? &reference->relation : nullptr);
    return r ? r->record : nullptr;
}

// A walk that survives the loss of the child it just returned, because the placeholder holds the
// position. With children A, B, C, kind 1 returns A and puts the placeholder behind it; A can then
// be destroyed, and kind 5 still returns B.
FrFrameRecord* FrRelationGetSafe(FrRelation* rel, u32 kind, FrRelation* placeholder) {
    ASSERT_MSG(placeholder != nullptr, "null walk placeholder");
    ASSERT(IsPlaceholder(placeholder));
    TList<FrRelation>& list = UsesLayers(kind) ? rel->layers : rel->children;
    ListLink& link = UsesLayers(kind) ? placeholder->layerLink : placeholder->creationLink;
    bool needsReference = kind == 2 || kind == 4 || kind == 5 || kind == 6;
    FrRelation* r = Lookup(rel, kind, needsReference && link.IsLinked() ? placeholder : nullptr);
    // Unlinked only after the lookup, which starts from its old position. At the end of a walk it
    // stays unlinked.
    ListLinkUnlink(&link);
    if (r) {
        // The placeholder goes on the side the walk is heading for, so the next step does not
        // return the same child.
        bool after = kind == 0 || kind == 1 || kind == 2 || kind == 5;
        list.Insert(placeholder, after ? LIST_LINK_AFTER : LIST_LINK_BEFORE, r);
    }
    return r ? r->record : nullptr;
}

// A frame counts as its own ancestor, and a null b gives 0.
u32 FrRelationIsAncestor(const FrRelation* a, const FrFrameRecord* b) {
    for (const FrRelation* r = b ? &b->relation : nullptr; r; r = r->parent) {
        if (r == a)
            return 1;
    }
    return 0;
}

void FrRelationSetSortKey(FrFrameRecord* rec, i32 key) {
    FrRelation* rel = &rec->relation;
    // An unchanged key keeps the frame's place among equals; a changed one moves it behind those
    // with the new key.
    if (rel->sortKey == key)
        return;
    rel->sortKey = key;
    if (rel->parent) {
        rel->parent->layers.Unlink(rel);
        InsertByLayer(rel->parent, rel);
    }
    FrRenderListInvalidate();
}

// Changes creation order only; the layer order stays as it is. Mode 0 puts the frame after the
// sibling, mode 1 before it.
void FrRelationMoveSibling(FrFrameRecord* rec, u32 mode, FrFrameRecord* sibling) {
    FrRelation* rel = &rec->relation;
    ASSERT_MSG(rel->parent != nullptr, "moving a frame without a parent");
    ASSERT_MSG(!sibling || sibling->relation.parent == rel->parent, "sibling of another parent");
    // Tested before the unlink, since a frame taken off the list cannot serve as its own
    // reference.
    if (mode > 1 || sibling == rec)
        return;
    TList<FrRelation>& list = rel->parent->children;
    list.Unlink(rel);
    FrRelation* ref = sibling ? &sibling->relation : nullptr;
    list.Insert(rel, mode == 0 ? LIST_LINK_AFTER : LIST_LINK_BEFORE, ref);
}
