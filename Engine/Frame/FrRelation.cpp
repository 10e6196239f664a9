// The frame tree: parent links, the creation and layer orders of children,
// and the (parent, id) and (parent, name) hashes.
#include <cstddef>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrRecord.h"

namespace {

FrRelation* s_root = nullptr;
THash<FrRelation> s_byId;
THash<FrRelation> s_byName;

void HashesInit() {
    if (s_byId.SlotCount())
        return;
    // Child lookup is the framework's hottest path: let the tables grow
    // with the frame count instead of stopping at the usual bound.
    s_byId.Initialize(offsetof(FrRelation, nodeA), 8);
    s_byId.SetMaxSlots(1u << 20);
    s_byName.Initialize(offsetof(FrRelation, nodeB), 8);
    s_byName.SetMaxSlots(1u << 20);
}

FrHandle ParentHandle(const FrRelation* parent) {
    return parent ? parent->record->chain.handle : 0;
}

u32 KeyHash(const FrRelation* parent, u32 value) {
    const u32 key[2] = {ParentHandle(parent), value};
    u32 h;
    HashBytes(&h, key, sizeof key);
    return h;
}

void InsertByLayer(FrRelation* parent, FrRelation* rel) {
    for (FrRelation* c = parent->layers.Head(); c; c = parent->layers.Next(c)) {
        if (c->record && c->sortKey > rel->sortKey) {
            parent->layers.Insert(rel, LIST_LINK_BEFORE, c);
            return;
        }
    }
    parent->layers.InsertTail(rel);
}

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
    rel->sortKey = 0;
    HashesInit();
    if (!rel->parent) {
        ASSERT_MSG(s_root == nullptr, "a second root frame");
        s_root = rel;
    } else {
        rel->parent->children.InsertTail(rel);
        InsertByLayer(rel->parent, rel);
    }
    s_byId.Add(rel, KeyHash(rel->parent, id));
    if (name && !FrRelationFindChildByName(rel->parent, rel->nameHash)) {
        s_byName.Add(rel, KeyHash(rel->parent, rel->nameHash));
        rel->inNameHash = true;
    }
}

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
    s_byId.Remove(rel);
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

FrFrameRecord* FrRelationFindChild(const FrRelation* parent, u32 id) {
    FrRelation* rel = s_byId.Find(KeyHash(parent, id), [parent, id](const FrRelation* r) {
        return r->parent == parent && r->id == id;
    });
    return rel ? rel->record : nullptr;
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
