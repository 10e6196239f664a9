#pragma once
// The composite handle API ('comp'): player composites ("HCompositePlayer")
// and monster and fixed-model composites ("HComposite"), and the default
// composite that calls given a null handle use. Player calls go through an
// installable table that the player composite fills; until it does they
// fail cleanly (nothing changes, a null or 0 result, one log line).
// Interactive thread only; a handle that does not resolve is fatal.
#include "Base/rtl/Handle.h"
#include "Engine/Model/CpsBase.h"

using HComposite = HandleRecord*;
using HCompositePlayer = HandleRecord*;

constexpr u32 CPS_EQUIPMENT_SLOTS = 5;

struct CompositeEquipment {
    u32 appearance;
    u32 count;
    u32 ids[CPS_EQUIPMENT_SLOTS];
    u32 colours[CPS_EQUIPMENT_SLOTS];
    u32 dyes[CPS_EQUIPMENT_SLOTS];
};

// What only the player composite does. `composite` is always a player one
// (IsPlayer); `player` may be null where noted.
struct CompositePlayerOps {
    // Null when no player composite can be made.
    CompositeBase* (*create)(u32 createFlags, u32 detail, u32 appearance,
                             const float position[3], float* scale);
    void (*setItem)(CompositeBase* composite, u32 id, u32 colour, u32 flags, u32 dye);
    void (*clearItems)(CompositeBase* composite);
    bool (*setAppearance)(CompositeBase* composite, u32 appearance, float* scale);
    void (*setPartVisibility)(CompositeBase* composite, u32 setBase, u32 clearBase, u32 setItem,
                              u32 clearItem);
    bool (*getEquipment)(CompositeBase* composite, CompositeEquipment* out);
    void (*setTeamEmblem)(CompositeBase* composite, u32 teamColour);
    void (*setEmblem)(CompositeBase* composite, u32 teamColour, const void* record);
    void (*removeEmblem)(CompositeBase* composite);
    u32 (*getCompositeGeometry)(u32 compositeId, CompositeBase* player);    // player may be null
    HModel (*createItemModel)(CompositeBase* player, u32 itemId, const float position[3]);
};
// Null restores the stand-ins.
void CompositeSetPlayerOps(const CompositePlayerOps* ops);
const CompositePlayerOps* CompositeGetPlayerOps();

// Loads the composite data file; 0 (logged) when there is none to load, and
// then no composite id is known.
u32 CompositeInitialize();
// Flushes both caches and releases the default composite.
void CompositeShutdown();

// Null when no player composite can be made; out model (a new handle) and
// out scale may be null.
HCompositePlayer CompositeCreatePlayer(u32 createFlags, u32 detail, u32 appearance,
                                       const float position[3], HModel* model, float* scale);
HComposite CompositeCreateMonster(u32 agent, u32 characterId, const float position[3],
                                  HModel* model, float* scale);
// Part file 0: none. The scale is 1.
HComposite CompositeCreateFromAppearance(u32 modelFile, u32 partFile, const float position[3],
                                         HModel* model, float* scale);

// The object behind a handle; null gives null.
CompositeBase* CompositeFromHandle(HandleRecord* handle);
// Takes a reference on the new default (null: none) and releases the old.
void CompositeSetDefault(HandleRecord* handle);
CompositeBase* CompositeGetDefault();

HModel CompositeGetModel(HandleRecord* handle);
u32 CompositeGetSlotItem(HandleRecord* handle, u32 slot);
void CompositeSetSlotItem(HandleRecord* handle, u32 slot, u32 item, u32 colour);
// A new handle on the item model of the slot, or null.
HModel CompositeGetSlotModel(HandleRecord* handle, u32 slot);
u32 CompositeGetSlotClassFlags(HandleRecord* handle, u32 slot);
void CompositeSetNpcParts(HandleRecord* handle, u32 agent);

// Player calls; a null handle means the default composite.
void CompositeSetItem(HandleRecord* handle, u32 compositeId, u32 colour, u32 dye);
void CompositeClearItems(HandleRecord* handle);
// Both the handle and the default null is fatal.
bool CompositeSetAppearance(HandleRecord* handle, u32 appearance, float* scale);
void CompositeSetPartVisibility(HandleRecord* handle, u32 setBase, u32 clearBase, u32 setItem,
                                u32 clearItem);
// Without a player composite the record is zero-filled and false returned.
bool CompositeGetEquipment(HandleRecord* handle, CompositeEquipment* out);
void CompositeSetTeamEmblem(HandleRecord* handle, u32 teamColour);
void CompositeSetEmblem(HandleRecord* handle, const void* record, u32 teamColour);
void CompositeRemoveEmblem(HandleRecord* handle);
// With the default composite. Unknown or non-item ids give 0.
u32 CompositeGetGeometry(u32 compositeId);
// A model of an item composite; an item the item client does not know, or
// one that is no composite item, gives an empty model (logged).
HModel CompositeCreateItemModel(u32 itemId, const float position[3]);
