#pragma once
// Dressing a player composite from equipment values, the idle stance that
// fits the weapon, and the shared lights of character models. Items are the
// item client's of the calling thread; without an item context none exists.
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlCharacter.h"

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
