#pragma once
// Languages of the text system, district regions and their languages.
#include "Base/rtl/Types.h"

constexpr u32 LANG_LIST_COUNT = 12;
constexpr u32 LANG_NAME_NONE = 100267;  // name id of a code not in the table
constexpr i32 SERVER_REGION_INTERNATIONAL = -2;

u32 LangIsTextLanguage(u32 code);
u32 LangIsAudioLanguage(u32 code);
// The code when it is a voice language, else the system default when that
// is one, else 0.
u32 LangAudioLanguageDefault(u32 code);
u32 LangAudioLanguageDefaultFor(u32 code, u32 systemLanguage);
u32 LangNameTextId(u32 code);
u32 LangNameTextIdAlt(u32 code);

// The list of selectable languages, the system's default first. Built by an
// explicit start-up call; before it, table order.
void LangListBuild(u32 defaultLanguage);
u32 LangListCount();
u32 LangListGet(u32 index);

u32 DistrictRegionsShareGroup(i32 region, i32 other);
// Region 2 offers seven languages, every other region English alone.
const u32* DistrictRegionLanguages(i32 region, u32* count);
u32 DistrictRegionLanguage(i32 region, u32 code);
