/*
 * Answers which languages have text or voice, what their name ids are and which languages a region
 * offers. One fixed table gives the names and also feeds the selection list, which LangListBuild
 * reorders once the default is known. A code missing from the table gets a fallback name id.
 */
#include "Text/TextLang.h"

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"

namespace {

struct LangRow {
    u32 code;
    u32 nameId;
    u32 altNameId;
};

const LangRow kLanguages[LANG_LIST_COUNT] = {
    {0, 2563, 57796},   {1, 2564, 57797},   {2, 2565, 57798},   {3, 2566, 57799},
    {4, 2567, 57800},   {5, 2568, 57801},   {6, 2569, 57802},   {7, 2570, 57803},
    {8, 57795, 57804},  {9, 44179, 57805},  {10, 58781, 58782}, {17, 2572, 57806},
};

u32 s_list[LANG_LIST_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};

const LangRow* Find(u32 code) {
    for (const LangRow& r : kLanguages)
        if (r.code == code)
            return &r;
    return nullptr;
}

const u32 kRegion2Languages[] = {0, 2, 3, 4, 5, 9, 10};
const u32 kEnglishOnly[] = {0};

u32 DistrictGroup(i32 region) {
    // Regions 0 to 4 form one group; 5 and 6 each stand alone.
    return region <= 4 ? 0 : u32(region);
}

}  // namespace

u32 LangIsTextLanguage(u32 code) {
    return code != 7;
}

u32 LangIsAudioLanguage(u32 code) {
    return code <= 5 || code == 7;
}

u32 LangAudioLanguageDefaultFor(u32 code, u32 systemLanguage) {
    // For example, code 9 with system language 3 gives 3, and with system language 10 it gives 0.
    if (LangIsAudioLanguage(code))
        return code;
    if (LangIsAudioLanguage(systemLanguage))
        return systemLanguage;
    return 0;
}

u32 LangAudioLanguageDefault(u32 code) {
    return LangAudioLanguageDefaultFor(code, OsGetDefaultLanguage());
}

u32 LangNameTextId(u32 code) {
    const LangRow* r = Find(code);
    return r ? r->nameId : LANG_NAME_NONE;
}

u32 LangNameTextIdAlt(u32 code) {
    const LangRow* r = Find(code);
    return r ? r->altNameId : LANG_NAME_NONE;
}

void LangListBuild(u32 defaultLanguage) {
    // An unknown default would match no row, and the loop would then write 13 entries into a list
    // of 12.
    if (!Find(defaultLanguage))
        defaultLanguage = 0;
    u32 n = 0;
    s_list[n++] = defaultLanguage;
    for (const LangRow& r : kLanguages)
        if (r.code != defaultLanguage)
            s_list[n++] = r.code;
}

u32 LangListCount() {
    return LANG_LIST_COUNT;
}

u32 LangListGet(u32 index) {
    ASSERT(index < LANG_LIST_COUNT);
    return s_list[index];
}

u32 DistrictRegionsShareGroup(i32 region, i32 other) {
    if (region < 0 || region >= 7)
        return 0;
    // Must come before the range test below, which would refuse -2.
    if (other == SERVER_REGION_INTERNATIONAL)
        return region <= 4;
    if (other < 0 || other >= 7)
        return 0;
    return DistrictGroup(region) == DistrictGroup(other);
}

const u32* DistrictRegionLanguages(i32 region, u32* count) {
    ASSERT(count);
    if (region == 2) {
        *count = u32(sizeof(kRegion2Languages) / sizeof(kRegion2Languages[0]));
        return kRegion2Languages;
    }
    *count = 1;
    return kEnglishOnly;
}

u32 DistrictRegionLanguage(i32 region, u32 code) {
    // 0 is English and also the answer for a language the region does not offer.
    if (region != 2)
        return 0;
    for (u32 c : kRegion2Languages)
        if (c == code)
            return code;
    return 0;
}
