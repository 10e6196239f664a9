// The small helpers of the interface, and the root frame's creation.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/os/OsUrl.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Text/ConstTables.h"
#include "Text/TextLang.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiRoot.h"

namespace {

// Accepts 0 to 6 and the special region -2. The value -1 is refused, which sends
// UiGetDistrictChoice on to its next source.
bool ValidRegion(i32 region) {
    return (region >= 0 && region < 7) || region == -2;
}

// A language fits a region when the region's mapping leaves it unchanged. The limit is tested
// first, so the mapping is not asked about a stored value above 10.
bool ValidLanguage(i32 region, u32 language) {
    return language <= 10 && DistrictRegionLanguage(region, language) == language;
}

}  // namespace

void UiOpenUrl(u32 page) {
    ASSERT_MSG(page >= 1 && page <= 51, "page");
    char url[256];
    OsUrlGet(page, sizeof url, url);
    UiOpenUrlText(url);
}

// Listeners receive the bare pointer. UiOpenUrl and UiOpenUrlWide pass local buffers that end with
// their call, so a listener that wants the text later has to copy it.
void UiOpenUrlText(const char* url) {
    ASSERT_MSG(url && url[0], "url");
    UiNeighboursInUse()->frameBroadcast(UI_BROADCAST_OPEN_URL, reinterpret_cast<FrParam>(url), 0);
}

void UiOpenUrlWide(const char16_t* url) {
    ASSERT_MSG(url && url[0], "url");
    // Sized from the text: any length converts whole.
    std::vector<char> utf8(StrUtf8MaxBytes(url));
    StrWideToUtf8(utf8.data(), url, u32(utf8.size()));
    UiOpenUrlText(utf8.data());
}

u32 UiUrlIsWiki(const char* url) {
    ASSERT_MSG(url, "url");
    return std::strstr(url, "wiki.") ? 1 : 0;
}

void UiPlaySound(const char16_t* name, u32 quiet) {
    // The two flag words differ in the bit 0x20 alone, which is set for a quiet sound.
    UiNeighboursInUse()->sndPlay(name, quiet ? 0x2062 : 0x2042);
}

u32 UiSkillIconFileId(u32 skill) {
    const UiNeighbours* n = UiNeighboursInUse();
    const ConstSkillRecord* record = n->skillGet(skill);
    const i32 home = n->homeRegion();
    // Home regions 5 and 6 take the alternative picture where the record has one; a zero altIcon
    // falls back to the common icon.
    if ((home == 5 || home == 6) && record->altIcon)
        return record->altIcon;
    return record->icon;
}

u32 UiRegionNameTextId(i32 region) {
    switch (region) {
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5:
    case 6: return 2577;
    case -2: return 2575;
    default: return 100267;
    }
}

u32 UiGetScreenMode() {
    u32 mode = 10;  // stands when no controller answers
    // Listeners get the address of mode and write their answer into it before the broadcast
    // returns.
    UiNeighboursInUse()->frameBroadcast(UI_BROADCAST_SCREEN_MODE, reinterpret_cast<FrParam>(&mode), 0);
    return mode;
}

// The stored preference wins if it is valid, then the current region, then the home region. With a
// stored region of 9 and a current region of 2, the result is region 2.
void UiGetDistrictChoice(u32 map, i32* region, u32* language) {
    ASSERT(region && language);
    const UiNeighbours* n = UiNeighboursInUse();
    i32 r = i32(n->prGetValue(4));
    if (!ValidRegion(r)) {
        r = n->currentRegion();
        if (!ValidRegion(r))
            r = n->homeRegion();
    }
    // The language is judged against the region just chosen, so the region has to be settled
    // first. If neither the stored nor the district language fits, the region's mapping supplies
    // one.
    u32 l = n->prGetValue(3);
    if (!ValidLanguage(r, l)) {
        l = n->districtLanguage();
        if (!ValidLanguage(r, l))
            l = DistrictRegionLanguage(r, l);
    }
    // A summary's map beyond the table has no record to ask.
    const ConstMissionRecord* record = map < CONST_MISSION_COUNT ? n->missionGet(map) : nullptr;
    // Maps of type 19 override the choice with region -2 when the home region shares its group.
    // The language is mapped again because it was picked for another region.
    if (record && record->mapType == 19 && DistrictRegionsShareGroup(n->homeRegion(), -2)) {
        r = -2;
        l = DistrictRegionLanguage(-2, l);
    }
    *region = r;
    *language = l;
}

// Chooses for each axis the edge that a frame keeps to. In a container of 800, a frame of width
// 100 at 10 is 10 from the left, 690 from the right and 340 off the centre, so it gets the left
// anchor. At 350 it is centred and gets no bit for that axis.
u32 UiPlacementAnchor(const float position[2], const float size[2], const float container[2]) {
    static constexpr u32 kNear[2] = {UI_ANCHOR_LEFT, UI_ANCHOR_TOP};
    static constexpr u32 kFar[2] = {UI_ANCHOR_RIGHT, UI_ANCHOR_BOTTOM};
    u32 bits = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const float x = position[axis], w = size[axis], whole = container[axis];
        const float nearEdge = std::fabs(x);
        const float farEdge = std::fabs(x + w - whole);
        const float centre = std::fabs(x + w / 2 - whole / 2);
        // A tie with the centre still anchors, and a tie between the edges goes to the near one: a
        // frame that fills the container gets left and top.
        if (centre >= std::fmin(nearEdge, farEdge))
            bits |= farEdge >= nearEdge ? kNear[axis] : kFar[axis];
    }
    return bits;
}

FrHandle UiCreateRoot() {
    const FrHandle root = FrFrameCreate(0, 0, 0, UiRootFrameProc, 0, u"Root");
    // The root covers the window whatever the screen's size; a frame of no
    // size would be clipped and its hotkeys never delivered.
    const FrLayoutBlock whole{FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM | FR_ANCHOR_RIGHT | FR_ANCHOR_TOP, 0, 0, 0, 0};
    FrFrameSetLayout(root, &whole);
    FrFrameApplyForm(root, u"SCREEN");
    return root;
}
