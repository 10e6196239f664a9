#pragma once
// Dressing a player composite from equipment values, the idle stance that
// fits the weapon, and the shared lights of character models.
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlCharacter.h"

// The item client's view of items. Its records carry the type byte at
// offset 4 and the flags word at offset 12. The item client installs its
// table; until then no item exists.
struct UiItemOps {
    u32 (*exists)(u32 item);
    const u8* (*record)(u32 item);  // only for items that exist
};
void UiItemInstall(const UiItemOps* ops);  // null: the stand-in
u32 ItCliItemExists(u32 item);
const u8* ItCliGetItem(u32 item);

enum : u32 {
    UI_ITEM_TWO_HANDED = 0x200000,
};

enum UiCharModelFlag : u32 {
    UI_CHARMODEL_EMPTY_4 = 0x1,
    UI_CHARMODEL_NO_BLEND = 0x2,  // stances with sequence flags 18
    UI_CHARMODEL_EMPTY_7 = 0x4,
    UI_CHARMODEL_EMPTY_8 = 0x8,
};

enum : u32 {
    UI_CHARMODEL_SLOT_MAIN = 0,
    UI_CHARMODEL_SLOT_OFF = 1,
    UI_CHARMODEL_PLACES = 12,
    UI_CHARMODEL_GROUPS = 12,
};

// `dyes` may be null.
void UiCharModelEquipSlot(HCompositePlayer composite, HModel model, const u32* values,
                          const u32* dyes, u32 slot, u32 flags);
// `sequenceFlags` 16 or 18.
void UiCharModelPlayStance(HModel model, u32 item, u32 sequenceFlags);

// Stance group of an item (0 for none), and the sequence key of a place.
u32 UiCharModelStanceGroup(u32 item);
u32 UiCharModelSequenceKey(char place);
const char* UiCharModelGroupPlaces(u32 group);  // up to 7 letters

void UiCharModelLightsAcquire();
void UiCharModelLightsRelease();
void UiCharModelLightsApply(const HGrModel* models, u32 count);
// 0 while nobody holds the lights.
HGrLightZone UiCharModelLightsZone();
HGrLight UiCharModelLight(u32 index);  // 0 or 1
