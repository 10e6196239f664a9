/*
 * Keeps the slot table and answers from it whether a slot is shown, enabled or available, and
 * which title and key it has. The conditions are tested against a GmStartMenuWorld snapshot, taken
 * afresh for each query through World(), so a replaced source affects the very next answer. The
 * second half makes and removes the free icons. Creating one only builds the frame, restoring one
 * applies the stored placement record, and placing or removing one also rewrites that record.
 */
#include "Ui/Game/GmStartMenu.h"

#include <cmath>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Game/GmStartMenuIcon.h"

// The index is the slot number; the second column combines GmStartMenuCondition bits. Slot 10 has
// 0x480, which is 0x400 + 0x80: shown while not observing, enabled in instance type 0. Slots 10
// and 11 share action 194 and placement 44, and slots 13 and 14 share action 191 and placement 46.
// The show bits of each pair exclude one another, so at most one of the two is shown.
const GmStartMenuSlotRow GmStartMenuSlotDef[GM_START_MENU_SLOT_COUNT] = {
    {843, 0x48, 184, 34, 2},      {844, 0x48, 138, 35, 0},     {35893, 0x40, 143, 36, 3},
    {846, 0, 135, 37, 9},         {847, 0, 185, 38, 8},        {848, 0, 186, 39, 7},
    {69098, 0, 228, 40, 17},      {849, 0x48, 139, 41, 1},     {850, 0, 140, 42, 6},
    {851, 0x4, 182, 43, 12},      {852, 0x480, 194, 44, 14},   {853, 0x100, 194, 44, 15},
    {854, 0, 141, 45, 11},        {855, 0x10, 191, 46, 13},    {47732, 0x1200, 191, 46, 13},
    {856, 0x40, 142, 48, 5},      {1151, 0x2000, 189, 49, 10},
};

namespace {

constexpr TextId kDeckTitleType5 = 78943;
constexpr u32 kPartySearchSlot = 14;

// Stand-in until the character client has its progress check; the nearest
// landed query (ChCliCompareProgress13) answers something else.
u32 ProgressCheckStandIn(u32 /*key*/) {
    return 0;
}

GmStartMenuWorldSource s_source = nullptr;

GmStartMenuWorld World() {
    return s_source ? s_source() : GmStartMenuReadWorld();
}

// GM_START_MENU_NO_SLOT is 17 and fails this assertion, so a result of GmStartMenuFindSlot has to
// be tested before it is passed on.
const GmStartMenuSlotRow& Row(u32 slot) {
    ASSERT_MSG(slot < GM_START_MENU_SLOT_COUNT, "start menu: no such slot");
    return GmStartMenuSlotDef[slot];
}

bool Competitive40000(const GmStartMenuWorld& w) {
    return w.instanceType == 1 && (w.mapField16 & 0x40000);
}

// A flag that isn't set imposes nothing: the result is false only when the flag is set and its
// condition fails. A row with conditions 0 is therefore both shown and enabled.
bool Holds(u32 flags, u32 flag, bool condition) {
    return !(flags & flag) || condition;
}

}  // namespace

GmStartMenuWorld GmStartMenuReadWorld() {
    GmStartMenuWorld w{};
    w.instanceType = MsCliGetInstanceType();
    w.observing = MsCliIsObserving();
    w.missionFlag2 = MsCliGetFlag2();
    w.missionFlag3 = MsCliGetFlag3();
    w.mapField12 = MsCliGetMapType();
    w.mapField16 = MsCliGetMapFlags();
    w.mapType5 = MsCliIsMapChapter5();
    w.progressCheck = ProgressCheckStandIn(0);
    w.ownParty = PyCliGetOwnPartyId();
    return w;
}

void GmStartMenuSetWorldSource(GmStartMenuWorldSource source) {
    s_source = source;
}

const TextWord* GmStartMenuSlotTitle(u32 slot) {
    const GmStartMenuSlotRow& row = Row(slot);
    if (slot == 2 && World().mapType5)
        return TextEncodeId(kDeckTitleType5);
    return TextEncodeId(row.title);
}

bool GmStartMenuShowHolds(u32 f, const GmStartMenuWorld& w) {
    return Holds(f, GM_SM_SHOW_FLAG2, w.missionFlag2) &&
           Holds(f, GM_SM_SHOW_FLAG2_OR_3, w.missionFlag2 || w.missionFlag3) &&
           Holds(f, GM_SM_SHOW_INSTANCE_1, w.instanceType == 1) &&
           Holds(f, GM_SM_SHOW_INSTANCE_0, w.instanceType == 0) &&
           Holds(f, GM_SM_SHOW_OBSERVING, w.observing) &&
           Holds(f, GM_SM_SHOW_NOT_OBSERVING, !w.observing);
}

bool GmStartMenuEnableHolds(u32 f, const GmStartMenuWorld& w) {
    return Holds(f, GM_SM_ENABLE_COMPETITIVE_40000, Competitive40000(w)) &&
           Holds(f, GM_SM_ENABLE_INSTANCE_0, w.instanceType == 0) &&
           Holds(f, GM_SM_ENABLE_NOT_OBSERVING, !w.observing) &&
           Holds(f, GM_SM_ENABLE_FIELD12_NOT_4, w.mapField12 != 4) &&
           Holds(f, GM_SM_ENABLE_FIELD16_80000_CLEAR, !(w.mapField16 & 0x80000)) &&
           Holds(f, GM_SM_ENABLE_0x800_OR_PROGRESS, Competitive40000(w) || w.progressCheck) &&
           Holds(f, GM_SM_ENABLE_NOT_COMPETITIVE_TYPE5, !(w.instanceType == 1 && w.mapType5));
}

bool GmStartMenuSlotShown(u32 slot) {
    return GmStartMenuShowHolds(Row(slot).conditions, World());
}

bool GmStartMenuSlotEnabled(u32 slot) {
    return GmStartMenuEnableHolds(Row(slot).conditions, World());
}

// Slot 14 also needs an own party, a rule that no condition bit carries and that
// GmStartMenuSlotEnabled alone doesn't apply.
bool GmStartMenuSlotAvailable(u32 slot) {
    if (!GmStartMenuSlotShown(slot) || !GmStartMenuSlotEnabled(slot))
        return false;
    return slot != kPartySearchSlot || World().ownParty != 0;
}

void GmStartMenuSlotKey(u32 slot, u32* action, u32* key) {
    ASSERT(action && key);
    *action = Row(slot).action;
    u32 position = 0;
    if (!FrKeyFindKeyForAction(*action, &position, key))
        *key = GM_START_MENU_NO_KEY;
}

// Start with *count at 0 and keep passing it back to walk all slots of an action. For action 194
// the calls return slot 10 (*count becomes 1), slot 11 (*count becomes 2), then
// GM_START_MENU_NO_SLOT with *count left at 2. Show and enable conditions play no part.
u32 GmStartMenuFindSlot(u32 action, u32* count) {
    ASSERT(count);
    u32 seen = 0;
    for (u32 slot = 0; slot < GM_START_MENU_SLOT_COUNT; ++slot) {
        if (GmStartMenuSlotDef[slot].action != action)
            continue;
        if (seen++ == *count) {
            ++*count;
            return slot;
        }
    }
    return GM_START_MENU_NO_SLOT;
}

bool GmStartMenuSlotHasIcon(u32 slot) {
    PrPlacement p;
    PrGetPlacement(Row(slot).placement, &p);
    return !(p.flags & 0x2);
}

// --------------------------------------------------------------- icons

namespace {

// Record bits and the layout anchors they stand for; the record's own bit 1
// (removed) doubles as layout flag 1 on the way back, as the store keeps it.
struct AnchorBit {
    u32 record, layout;
};
constexpr AnchorBit kRestoreBits[] = {
    {0x2, 0x1}, {0x4, FR_ANCHOR_LEFT}, {0x8, FR_ANCHOR_TOP}, {0x10, FR_ANCHOR_RIGHT}, {0x20, FR_ANCHOR_BOTTOM},
};

}  // namespace

FrHandle GmStartMenuIconCreate(u32 slot, FrHandle parent, u32 childId) {
    // Called only for its range assertion, before an existing child is destroyed.
    Row(slot);
    if (const FrHandle old = FrFrameGetChild(parent, childId))
        FrFrameDestroy(old);
    return FrFrameCreate(parent, 0, childId, GmStartMenuIconProc, FrParam(slot), nullptr);
}

// The record's removed bit doesn't prevent creation here; GmStartMenuSlotHasIcon is the query for
// that.
FrHandle GmStartMenuIconRestore(u32 slot, FrHandle parent, u32 childId) {
    const GmStartMenuSlotRow& row = Row(slot);
    const FrHandle icon = GmStartMenuIconCreate(slot, parent, childId);
    if (!FrFrameIsValid(icon))
        return icon;
    PrPlacement p;
    PrGetPlacement(row.placement, &p);
    FrLayoutBlock layout{0, p.left, p.bottom, p.right, p.top};
    for (const AnchorBit& b : kRestoreBits)
        if (p.flags & b.record)
            layout.flags |= b.layout;
    FrFrameSetLayout(icon, &layout);
    return icon;
}

// The point is the icon's left bottom corner in the parent's coordinates. If the icon can't be
// made, the stored record stays as it was.
FrHandle GmStartMenuIconPlace(u32 slot, FrHandle parent, u32 childId, FrPoint point) {
    const GmStartMenuSlotRow& row = Row(slot);
    const FrHandle icon = GmStartMenuIconCreate(slot, parent, childId);
    if (!FrFrameIsValid(icon))
        return icon;
    FrPoint pos;
    FrSize view, unused;
    u32 geometryFlags;
    FrFrameGetGeometry(parent, &pos, &view, &unused, &geometryFlags);
    FrSize size;
    FrFrameMeasure(&size, icon, {0, 0});

    // The nearer side per axis, or the centre when that is nearer still.
    auto anchor = [](float p, float extent, float whole, u32 low, u32 high) -> u32 {
        // With a view 800 wide and an icon 24 wide, x = 700 is 700 from the left, 76 from the
        // right and 312 off centre, so it anchors right. At x = 380 the distances are 380, 396 and
        // 8, so the result is 0, the centre. Ties go to the low side, and to a side rather than
        // the centre.
        const float toLow = std::fabs(p);
        const float toHigh = std::fabs(p + extent - whole);
        const u32 side = toLow <= toHigh ? low : high;
        const float nearest = toLow <= toHigh ? toLow : toHigh;
        return nearest > std::fabs(p + extent / 2 - whole / 2) ? 0u : side;
    };
    const u32 flags = anchor(point.x, size.width, view.width, FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT) |
                      anchor(point.y, size.height, view.height, FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP);
    FrFrameSetRectEx(icon, point, size, flags);

    // The layout is read back after the rectangle is set, because the record stores
    // anchor-relative values that GmStartMenuIconRestore can feed straight into a layout block.
    FrLayoutBlock layout;
    FrFrameGetLayout(icon, &layout);
    PrPlacement p{1, layout.a, layout.b, layout.c, layout.d};
    if (layout.flags & FR_ANCHOR_LEFT)
        p.flags |= 0x4;
    if (layout.flags & FR_ANCHOR_BOTTOM)
        p.flags |= 0x20;
    if (layout.flags & FR_ANCHOR_RIGHT)
        p.flags |= 0x10;
    if (layout.flags & FR_ANCHOR_TOP)
        p.flags |= 0x8;
    PrSetPlacement(row.placement, &p);
    return icon;
}

// The record is marked removed even when no icon frame exists. For slots that share a placement
// record, this removes the icon for both.
void GmStartMenuIconRemove(u32 slot, FrHandle parent, u32 childId) {
    const GmStartMenuSlotRow& row = Row(slot);
    if (const FrHandle icon = FrFrameGetChild(parent, childId))
        FrFrameDestroy(icon);
    const PrPlacement removed{3, 0, 0, 0, 0};
    PrSetPlacement(row.placement, &removed);
}
