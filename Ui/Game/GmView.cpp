// The game view frame: its module state, the HUD children and what the view
// does on every tick, render and update.
#include "Base/rtl/Assert.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "Ui/SkillsItems/Items/GmBundle.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "Ui/Game/GmView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>

#include "App/PrApi.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmPerf.h"
#include "Ui/Game/GmProgress.h"
#include "Ui/Game/GmStage.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Party/GmPerson.h"
#include "Ui/Pregame/UiLoading.h"

namespace {

// The single state of the game view. The module supports one view at a time, and Create and
// Destroy reset it.
GmViewState s;

// Used until the program installs its own table, so the view can run without its neighbours:
// queries mostly answer zero and actions mostly do nothing. The entries are matched to the
// struct's fields by position, so a new field needs its entry at the same place.
const GmViewNeighbours s_defaults = {
    [](GmViewMapInfo* out) { *out = GmViewMapInfo{}; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](u32) { return 0u; },
    [] {},
    [] {},
    [] {},  // overhead items: not built yet
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},  // the skill lists' context: the program installs it
    [] {},
    [](u32, u32) {},
    [](float) {},
    [](float) {},
    [](u32) {},
    [](float) {},
    [](GmViewCameraState*) {},
    [](const GmViewCameraState*) {},  // frustum check: not built yet
    [](const float*, const float*) {},
    [](float) {},
    [] { return 0u; },
    [](u32, const GmViewCameraState*) {},
    [](std::vector<u32>*) {},
    [](const std::vector<u32>*, std::vector<u32>*, u32* result) {
        *result = 0;
        return 0u;
    },
    [] {},
    [](const std::vector<u32>*, const std::vector<u32>*, u32, u32) {},
    [] { return 0u; },
    [](const float*, u32, u32* kind, u32* foe) {
        *kind = 0;
        *foe = 0;
        return 0u;
    },
    [](u32) { return 0u; },
    [](u32) {},
    [](u32) {},
    [] { return 0u; },
    [](u32) {},  // party markers: not built yet
    [](u32) { return 0u; },
    [](const TextWord*, u32) {},
    [] {},  // map title label: not built yet
    [](GmViewHero*, u32) { return 0u; },
    [](const GmViewHero*) {},  // hero notices: not built yet
    [](u32, u32) {},           // help guide: not built yet
    [](float seconds) {
        // The tick is passed on only while a person window exists.
        if (GmPersonExists())
            GmPersonTick(seconds);
    },
};
// Never null, since GmViewSetNeighbours turns a null into the defaults; N() relies on this.
const GmViewNeighbours* s_n = &s_defaults;

const GmViewNeighbours& N() {
    return *s_n;
}

// Three parallel arrays, one column per HUD child: its id, whether it is shown whatever its
// placement says, and its placement index. Column 2 is child 13 with placement 6. In the player
// layout 11, 84 and 109 are always shown by the layout.
constexpr u32 kPlayerIds[] = {11, 12, 13, 14, 75, 76, 74, 78, 83, 84, 91, 92, 93,
                              94, 95, 100, 101, 102, 103, 109, 107, 108, 110, 111, 112};
constexpr u32 kPlayerAlways[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr u32 kPlayerPlacements[] = {3,  4,  6,  7,  9,  10, 11, 28, 13, 14, 0,  1,  2,
                                     12, 16, 19, 20, 22, 23, 25, 27, 29, 30, 32, 33};
constexpr u32 kObserverIds[] = {12, 14, 84, 85, 87, 101, 103, 109, 110};
constexpr u32 kObserverAlways[] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr u32 kObserverPlacements[] = {5, 8, 15, 17, 18, 21, 24, 26, 31};
// The layouts below carry their counts as plain numbers, so these checks keep the arrays and the
// counts from drifting apart.
static_assert(std::size(kPlayerIds) == 25 && std::size(kPlayerAlways) == 25 && std::size(kPlayerPlacements) == 25);
static_assert(std::size(kObserverIds) == 9 && std::size(kObserverAlways) == 9 && std::size(kObserverPlacements) == 9);
const GmViewHudLayout kLayouts[2] = {{25, kPlayerIds, kPlayerAlways, kPlayerPlacements},
                                     {9, kObserverIds, kObserverAlways, kObserverPlacements}};

enum When : u32 { kAlways, kPlayer, kObserver };
// Describes one HUD child to create. A layer of kGmNoLayer leaves the frame's layer alone, and a
// title of 0 sets no title.
struct HudRow {
    u32 id;
    const char16_t* name;
    When when;
    u32 style;
    i32 layer;
    u32 title;
};
constexpr HudRow kPlayerRows[] = {
    {11, u"Bundle", kPlayer, 0, 2, 734},
    {13, u"Compass", kPlayer, 0, -1, 735},
    {74, u"Effects", kPlayer, 0x400, -2, 737},
    {78, u"LevelProgress", kPlayer, 0, kGmNoLayer, 739},
    {83, u"MissionProgress", kPlayer, 0, kGmNoLayer, 742},
    {91, u"NpcDialogue1", kPlayer, 0, kGmNoLayer, 731},
    {92, u"NpcDialogue2", kPlayer, 0, kGmNoLayer, 732},
    {94, u"Hint", kPlayer, 0, kGmNoLayer, 741},
    {100, u"SkillBar", kPlayer, 0x3800, kGmNoLayer, 745},
    {102, u"SkillUpkeep", kPlayer, 0xc00, kGmNoLayer, 748},
    {103, u"SkillWarmup", kPlayer, 0, 1, 747},
    {107, u"StatEnergy", kPlayer, 0x24800, 1, 738},
    {108, u"StatHealth", kPlayer, 0x28800, 1, 740},
    {111, u"BtnTrade", kPlayer, 0x8000, kGmNoLayer, 39368},
    {112, u"WeaponBar", kPlayer, 0, kGmNoLayer, 752},
};
constexpr HudRow kObserverRows[] = {
    {85, u"ObserveAuto", kObserver, 0, kGmNoLayer, 743},
    {87, u"ObservedPartiesHud", kObserver, 0, -3, 744},
};
constexpr HudRow kCommonRows[] = {
    {93, u"Blurb", kAlways, 0, kGmNoLayer, 733},
    {12, u"Chat", kAlways, 0, kGmNoLayer, 845},
    {14, u"DamageMonitor", kAlways, 0, 1, 51742},
    {75, u"District", kAlways, 0x800, kGmNoLayer, 736},
    {76, u"DnStat", kAlways, 0, kGmNoLayer, 57883},
    {84, u"MissionStatus", kAlways, 0, 4, 59866},
    {95, u"NotifyText", kAlways, 0, kGmNoLayer, 51771},
    {7, u"Perf", kAlways, 0, 8, 0},
    {101, u"SkillMonitor", kAlways, 0, 1, 746},
    {109, u"StartMenuBar", kAlways, 0x20, 7, 749},
    {110, u"Target", kAlways, 0, kGmNoLayer, 750},
};
constexpr u32 kStartSlots = 17;
// Free start-menu icons use 113 plus the slot: slots 0 to 16 become children 113 to 129.
constexpr u32 kFirstIcon = 113;

// True when the row must be left out on this map: the performance display without its switch, the
// district selector outside instance type 0 or without a district, and the weapon bar on one kind
// of instance type 1 map.
bool Skip(const HudRow& row, const GmViewMapInfo* map, u32 perf) {
    if (row.id == 7)
        return !perf;
    if (row.id == 75)
        return !(map->instanceType == 0 && map->district != 0);
    if (row.id == 112)
        return map->instanceType == 1 && map->field[0] == 5;
    return false;
}

// Swallows attach and detach, and leaves the rest to the default frame handling, which gives an
// empty but working child.
u32 PlainHudProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

FrMsgProc s_plainProc = PlainHudProc;
// Indexed by child id; a null entry means that the built-in choice in HudProc applies.
FrMsgProc s_installedHud[GM_VIEW_HUD_IDS] = {};

// The owners built so far; the others stay plain frames until they land.
FrMsgProc HudProc(u32 id, FrParam* param) {
    *param = 0;
    // An installed procedure goes before the built-in one and gets a creation parameter of 0, even
    // for ids that are given another value below.
    if (id < GM_VIEW_HUD_IDS && s_installedHud[id])
        return s_installedHud[id];
    switch (id) {
    case 1: return GmCinematicEffectsProc;
    case 7: return GmPerfProc;
    case 12: return GmChatFrameProc;
    case 75: return UiCtlDistrictProc;
    case 76: return LdStatusIconProc;
    case 78: return GmLevelProgressProc;
    case 83: return GmMissionProgressProc;
    case 84: return UiPlacementContainerProc;
    case 91:
    case 92: *param = 3; return UiFrameQueueProc;
    case 94: *param = 2; return UiFrameQueueProc;
    case 93:
    case 95: return UiFrameQueueProc;
    case 13: return CompassFrameProc;
    case 14: return GmDmgMonitorProc;
    case 107:
    case 108: return GmAgentStatusProc;
    case 109: return GmStartMenuBarProc;
    case 110: return GmAgentSelectionProc;
    // The button takes its caption as the creation parameter.
    case 111: *param = FrParam(TextEncodeId(1094)); return UiCtlBtnProc;
    case 100: return GmSkBarProc;
    case 103: return GmSkWarmupProc;
    case 101: return GmSkMonitorProc;
    case 112: return GmWeaponBarProc;
    case 11: return GmBundleProc;
    case 74:
    case 102: return GmEffectFrameProc;
    default: return s_plainProc;
    }
}

// The children that follow the own agent, and the district selector its
// location.
void TellHudChild(FrHandle child, u32 id, const GmViewMapInfo& map) {
    switch (id) {
    case 74:
    case 102:
    case 107:
    case 108:
        FrFrameSend(child, GM_HUD_MSG_AGENT, FrParam(N().ownAgent()), 0);
        break;
    case 100:
        FrFrameSend(child, GM_HUD_MSG_SKILLBAR_AGENT, FrParam(N().ownAgent()), 0);
        break;
    case 75: {
        // Lives on the stack and is passed by address, so it is good only during the send.
        const DistrictLocation at{i32(map.mapId), map.regionServer, map.regionDistrict, map.district};
        FrFrameSend(child, GM_HUD_MSG_LOCATION, 0, FrParam(&at));
        break;
    }
    case 84: {
        // The placement container is an empty holder, and this message makes it create the mission
        // status panel inside itself.
        const UiPlacementChild panel{0, 0, GmMissionStatusProc, 0};
        FrFrameSend(child, UI_PLACE_MSG_CREATE, FrParam(&panel), 0);
        break;
    }
    default:
        break;
    }
}

// A child is enabled only when no reason at all hides it. Without a view or without the child just
// the mask counts, so a child made later must have the mask applied to it.
void ApplyEnable(FrHandle view, u32 id) {
    if (!view)
        return;
    if (const FrHandle child = FrFrameGetChild(view, id))
        FrFrameEnable(child, s.hideMask[id] == 0);
}

// Each reason owns one bit, so showing for one reason does not undo another. With reasons 0 and 2
// hiding, the mask is 5; showing for reason 0 leaves 4, and the child stays hidden.
void SetBit(u32 id, u32 shown, u32 reason) {
    const u8 bit = u8(1u << reason);
    s.hideMask[id] = shown ? u8(s.hideMask[id] & ~bit) : u8(s.hideMask[id] | bit);
}

// While observing, the observer pop-ups are enabled or disabled together with the party window.
void FollowPartyWindow(FrHandle view) {
    if (!s.observing || !view)
        return;
    const u32 shown = GmViewIsChildShown(GM_VIEW_PARTY_WINDOW);
    // Several pop-ups share the id: walk the children.
    for (FrHandle c = FrFrameGetRelative(view, 0, 0); c; c = FrFrameGetRelative(view, 2, c))
        if (FrFrameGetId(c) == GM_VIEW_OBSERVER_POPUP)
            FrFrameEnable(c, shown);
}

// Clears the flags and the hide masks, so Create must call it before it sets or hides anything of
// its own.
void ResetState() {
    s.flags = 0;
    s.dialogAgent = 0;
    s.popupCount = 0;
    s.saleTime = N().now() - 60000;
    s.clickCounter = 0;
    s.pointerKind = GM_CURSOR_NONE;
    s.updateCount = 0;
    std::memset(s.hideMask, 0, sizeof s.hideMask);
    N().iconBegin();
    N().atInitialize();
    N().camReset();
    N().skillListsRefresh();
    N().walkEnd();
    // The flags are the reverse of the preferences: a preference that is off sets its flag.
    if (!N().prefFlag(23))
        s.flags |= GM_VIEW_GROUND_NO_WALK;
    if (!N().prefFlag(21))
        s.flags |= GM_VIEW_PREF21_OFF;
}

// Creates one child of the plan and gives it its layer, title and first data. Returns 0 when no
// valid child was made.
FrHandle MakeChild(FrHandle view, const GmViewHudChild& c, const GmViewMapInfo& map) {
    FrHandle child = 0;
    if (c.id >= kFirstIcon && c.id < kFirstIcon + kStartSlots) {
        // An icon that already exists is left as it is, and the function then returns 0. Child 116
        // stands for slot 3.
        if (!FrFrameGetChild(view, c.id))
            child = GmStartMenuIconRestore(c.id - kFirstIcon, view, c.id);
    } else {
        FrParam param = 0;
        const FrMsgProc proc = HudProc(c.id, &param);
        child = FrFrameCreate(view, c.style, c.id, proc, param, c.name);
    }
    if (!FrFrameIsValid(child))
        return 0;
    if (c.layer != kGmNoLayer)
        FrFrameSetLayer(child, c.layer);
    if (c.title)
        FrFrameSetTitle(child, TextEncodeId(c.title));
    // Sent last, since the child must exist before it can be told its agent or location.
    TellHudChild(child, c.id, map);
    return child;
}

bool MapAllowsMarkers(const GmViewMapInfo& map) {
    return map.field[1] != 1 && map.instanceType == 0 && map.field[3] != 19 && map.field[3] != 13 &&
           !(map.field[4] & (0x80000 | 0x10));
}

// The flag is set before the map is tested, so the offer is considered once per view even when the
// map does not qualify. ResetState clears it for the next view.
void OfferMatchIntro(FrHandle view, const GmViewMapInfo& map) {
    if (s.flags & GM_VIEW_INTRO_OFFERED)
        return;
    s.flags |= GM_VIEW_INTRO_OFFERED;
    const u32 kind = map.field[3];
    if (map.instanceType == 1 && (kind == 3 || kind == 12 || kind == 16) && map.teams > 1)
        FrFrameCreate(view, 160, GM_VIEW_MATCH_INTRO, GmMatchProc, 0, nullptr);  // lists the teams itself
}

void PostGuildNotices(const GmViewMapInfo& map) {
    if (map.instanceType != 0)
        return;
    // The rows give the order of the chat lines, and counters at zero post nothing.
    static constexpr struct {
        u32 counter, text;
    } kNotices[] = {{2, 32923}, {0, 32921}, {1, 32922}};
    for (const auto& k : kNotices)
        if (const u32 count = N().guildCounter(k.counter))
            N().chatLine(TextEncodeIdArgs(k.text, {TextArgNum(1, count)}), GM_VIEW_GUILD_CHANNEL);
}

void PostHeroNotices(const GmViewMapInfo& map) {
    GmViewHero heroes[64];
    // The clamp keeps the loop inside the buffer even if the callee reports more heroes than it
    // was given room for.
    const u32 count = std::min<u32>(N().heroes(heroes, 64), 64);
    for (u32 k = 0; k < count; ++k) {
        N().heroNotices(&heroes[k]);
        if (heroes[k].hero == 16 && (map.field[4] & 0x40000))
            N().chatLine(TextEncodeIdArgs(82876, {TextArgCoded(10, TextEncodeId(82779))}), GM_VIEW_GUILD_CHANNEL);
    }
}

// Applies the stored placement of each child in the current layout. Children that the plan left
// out are passed over.
void ApplyHudPlacements(FrHandle view) {
    const GmViewHudLayout* layout = GmViewGetHudLayout(s.observing);
    for (u32 k = 0; k < layout->count; ++k) {
        const FrHandle child = FrFrameGetChild(view, layout->childIds[k]);
        if (!child)
            continue;
        PrPlacement record{};
        PrGetPlacement(layout->placements[k], &record);
        PrFrameLayout converted{};
        PrPlacementToLayout(&record, &converted);
        // The layout block takes its edges in the order left, bottom, right, top.
        const FrLayoutBlock block{converted.flags, converted.left, converted.bottom, converted.right, converted.top};
        FrFrameSetLayout(child, &block);
        // A child marked as always shown ignores the stored flag. The result goes in under its own
        // reason, so it cannot reveal a child that is hidden for another one.
        const u32 shown = layout->alwaysShown[k] || (record.flags & PR_PLACEMENT_SHOWN);
        GmViewSetChildShown(view, layout->childIds[k], shown, GM_HIDE_LAYOUT);
    }
}

// Builds the view. State is reset first, then the planned children are made, windows restored,
// placements applied, messages subscribed, and the input and event modules started. Bit 0 of the
// parameter means that the view opens on hold with the HUD hidden for a cinematic.
void Create(FrHandle view, u32 param) {
    GmViewMapInfo map{};
    N().mapInfo(&map);
    s.frame = view;
    s.observing = N().observing() ? 1u : 0u;
    N().chatMapBegin();
    FrFrameSetUiLayer(view, 0);
    ResetState();
    // Must follow ResetState, which sets the flags back to zero.
    if (map.instanceType == 1 && (map.field[4] & 0x20000))
        s.flags |= GM_VIEW_AGENTS_IN_MAP_PASS;
    if (MapAllowsMarkers(map))
        N().partyMarkers(s.observing ? 0x100u : 0x2000100u);
    GmViewHudChild plan[64];
    const u32 count = GmViewHudPlan(&map, s.observing, N().perfSwitch(), param & 1, plan, 64);
    // Child 1 is passed over here and made near the end, after the rest of the HUD and the match
    // intro.
    for (u32 k = 0; k < count; ++k)
        if (plan[k].id != 1)
            MakeChild(view, plan[k], map);
    // Starts hidden under its own reason, so the placements applied further down do not bring it
    // into view.
    if (FrFrameGetChild(view, 111))
        GmViewSetChildShown(view, 111, 0, GM_HIDE_UNAVAILABLE);
    GmViewRestoreWindows(view);
    FrFrameApplyForm(view, u"GmView");
    ApplyHudPlacements(view);
    for (u32 id : {0x10000090u, 0x10000091u, 0x10000109u, s.observing ? 0x10000128u : 0x10000111u})
        FrFrameSubscribe(view, id);
    FrFrameSetMouseMask(view, GM_VIEW_MOUSE_MASK, ~0u);
    FrFrameSubscribe(view, FR_MSG_TICK);
    FrFrameSubscribe(view, FR_MSG_RENDER);
    FrFrameSubscribe(view, FR_MSG_UPDATE);
    FrFrameSubscribe(view, FR_MSG_KEY_BINDINGS);
    FrFrameSubscribe(view, DLG_CUSTOMIZE_ASK_WINDOWS);
    GmViewKeysBegin(view);
    GmViewMouseBegin(view);
    GmViewEvents6Begin(view);
    GmViewEvents7Begin(view);
    GmViewDevBegin(view);
    if (map.field[3] == 4 || map.field[10] != 0)
        s.flags |= GM_VIEW_LABEL_HELD;
    else
        s.flags &= ~GM_VIEW_LABEL_HELD;
    if (param & 1) {
        // The hold also keeps Resize and the custom draw in their waiting state, and the label
        // flag puts off the map title below.
        s.flags |= GM_VIEW_LABEL_WAITS | GM_VIEW_ENTRY_HOLD;
        GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 0);
    } else {
        s.flags &= ~GM_VIEW_LABEL_WAITS;
        // Reached only without the hold, so the intro does not open over a HUD that is still
        // hidden.
        OfferMatchIntro(view, map);
    }
    for (u32 k = 0; k < count; ++k)
        if (plan[k].id == 1)
            MakeChild(view, plan[k], map);
    // The title is shown now only if it neither waits for the hold nor is held back by the map.
    if (!(s.flags & (GM_VIEW_LABEL_WAITS | GM_VIEW_LABEL_HELD)))
        N().showMapTitle();
    PostGuildNotices(map);
    PostHeroNotices(map);
    if (map.field[3] != 14)
        N().helpGuide(map.mapId, map.instanceType);
}

void Destroy() {
    if (!s.observing)
        N().playSound(GM_VIEW_LEAVE_SOUND, 65);
    N().chatMapEnd();
    N().walkEnd();
    N().camReset();
    N().atShutdown();
    N().iconEnd();
    // Sent while the frame handle is still set, so receivers can still read the view's state.
    FrMsgBroadcast(GM_VIEW_DESTROYED, 0, 0);
    s.width = s.height = 0;
    // With the handle at zero, GmViewFrameProc stops its frustum check.
    s.frame = 0;
}

// The frame system's tick carries the smoothed and the raw step; the
// mission client's step takes the raw one in milliseconds.
void Tick(const FrTickRecord* p) {
    // Walking belongs to the own character, so an observer skips it.
    if (!s.observing)
        N().walkTick(p->step);
    N().agentFrame(p->step);
    // Seconds become rounded milliseconds: 0.0166 gives 17. A zero or negative step gives 0, which
    // keeps the unsigned conversion in range.
    N().missionStep(p->raw > 0.0f ? u32(std::lround(double(p->raw) * 1000.0)) : 0u);
    // Counts down by the step and stops at zero.
    s.clickCounter = std::fmax(0.0f, s.clickCounter - p->step);
}

// The frame system's render record has no words to fill: the random word
// is drawn all the same, so the generator advances as it would.
void Render(const FrRenderRecord* p) {
    N().pumpServices(p->step);
    // The camera is brought up to date first, because the two calls after it read the state
    // written here.
    N().cameraUpdate(&s.camera);
    N().frustumCheck(&s.camera);
    N().viewPoint(s.camera.eye, s.camera.at);
    N().overheadStep(p->step);
    N().personTick(p->step);
    s.lastRandom = N().random();
}

// Picks what lies under the pointer, reports it as hovered and changes the cursor to suit. A
// cinematic switches all this off and clears the cursor once.
void UpdateCursor() {
    if (N().cinematicRuns()) {
        if (s.pointerKind != GM_CURSOR_NONE)
            N().setCursor(0);
        s.pointerKind = GM_CURSOR_NONE;
        return;
    }
    // The counter goes up before the pointer test, also while the pointer is elsewhere. Picking
    // runs on counts 0, 4, 8 and so on, so on one update in four.
    if ((s.updateCount++ & 3) != 0 || !(s.flags & GM_VIEW_POINTER_OVER))
        return;
    // The filter says what can be picked; dragging a skill narrows it to one bit, and a player who
    // is not observing gets one more.
    u32 filter = (s.flags & GM_VIEW_SKILL_DRAG) ? 0x200u : 0x40026dbu;
    if (!s.observing)
        filter |= 0x2000000;
    u32 kind = 0, foe = 0;
    const u32 agent = N().pick(s.pointer, filter, &kind, &foe);
    // The hovered agent changes only after the pointer has moved, with no window under it and no
    // button down, so turning the camera with a held button leaves it alone.
    if ((s.flags & GM_VIEW_POINTER_MOVED) && !(s.flags & GM_VIEW_WINDOW_HOVER) && !N().mouseButtonDown(0) &&
        !N().mouseButtonDown(1) && !N().mouseButtonDown(2))
        N().setHovered(agent);
    // Leaves the cursor alone as long as the kind under the pointer stays the same.
    if (kind == s.pointerKind)
        return;
    if (kind == GM_CURSOR_NONE)
        N().setCursor(0);
    else
        N().setCursor(kind == GM_CURSOR_CHARACTER && foe ? GM_CURSOR_FILE_FOE : GM_CURSOR_FILE_OTHER);
    s.pointerKind = kind;
}

void Update(u32 time) {
    N().modelClock(time, &s.camera);
    // Both lists are kept in the state and refilled on each update, because the custom draw reads
    // them later.
    s.agentModels.clear();
    s.sightModels.clear();
    N().agentPass(&s.agentModels);
    UpdateCursor();
    u32 result = 0;
    // The map pass gets the agents only on maps where Create set the flag, and null otherwise. It
    // fills the second list and the result word.
    const u32 hit = N().mapPass((s.flags & GM_VIEW_AGENTS_IN_MAP_PASS) ? &s.agentModels : nullptr, &s.sightModels,
                                &result);
    s.sightResult = result;
    // The hit goes into a flag, which the custom draw hands on together with the result.
    s.flags = hit ? (s.flags | GM_VIEW_SIGHT_HIT) : (s.flags & ~GM_VIEW_SIGHT_HIT);
    N().flush();
}

void Resize(FrHandle view, const FrSizeRecord* size) {
    const float width = size->clientWidth, height = size->clientHeight;
    float y = height - 95.0f;
    // The hold moves the score summary by a further 100 units. In a height of 800 the base line is
    // 705, and 605 during the hold.
    if (s.flags & GM_VIEW_ENTRY_HOLD)
        y -= 100.0f;
    if (const FrHandle score = FrFrameGetChild(view, GM_VIEW_SCORE_SUMMARY)) {
        FrSize measured{};
        // Offers at most 40 percent of the width, then centres what was asked for: 300 units in a
        // width of 1000 start at 350.
        FrFrameMeasure(&measured, score, FrSize{width * 0.4f, height});
        FrFrameSetRect(score, FrPoint{(width - measured.width) * 0.5f, y - measured.height}, measured);
    }
    // Full-screen and windowed mode each have their own stored form, chosen by the settings bank.
    FrFrameApplyForm(view, N().settingsBank() == 0 ? u"GmView-FullScreen" : u"GmView-Windowed");
    s.width = width;
    s.height = height;
}

// Timer 0 fades out the error line over 1.5 seconds. Timer 1 finishes opening the world map: it
// marks the map as open, which stops the custom draw, and hides the HUD range below it.
void Timer(FrHandle view, u32 id) {
    if (id == 0) {
        if (const FrHandle line = FrFrameGetChild(view, GM_VIEW_ERROR_LINE))
            FrFrameFade(line, 1, 1.0f, 0.0f, 1.5f);
    } else if (id == 1) {
        if (const FrHandle overlay = FrFrameGetChild(view, GM_VIEW_WORLD_MAP))
            FrFrameSetUserData(overlay, 2);
        s.flags |= GM_VIEW_WORLD_MAP_OPEN;
        GmViewSetRangeShown(view, GM_HIDE_WORLD_MAP, 0);
    }
}

}  // namespace

const GmViewNeighbours* GmViewDefaultNeighbours() {
    return &s_defaults;
}

// Only the pointer is kept, so the table must outlive its use here; null brings the defaults back.
void GmViewSetNeighbours(const GmViewNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const GmViewNeighbours* GmViewNeighboursInUse() {
    return s_n;
}

void GmViewSetPlainHudProc(FrMsgProc proc) {
    s_plainProc = proc ? proc : PlainHudProc;
}

// Takes effect for children created from now on, since existing ones keep their procedure. Null
// returns the id to the built-in choice.
void GmViewSetHudProc(u32 id, FrMsgProc proc) {
    ASSERT_MSG(id < GM_VIEW_HUD_IDS, "HUD child id");
    s_installedHud[id] = proc;
}

// Returns the same choice that MakeChild uses, without the creation parameter that goes with it.
FrMsgProc GmViewHudProc(u32 id) {
    FrParam param = 0;
    return HudProc(id, &param);
}

GmViewState* GmViewGetState() {
    return &s;
}

// Maps an agent to a child id within the block that starts at base. A value too large for the
// block is logged and gives 0, which callers must treat as no child.
u32 GmViewAgentChildId(u32 base, u32 value) {
    if (value >= GM_VIEW_FLOAT_BASE) {
        LogPrintfA(2, "Agent %u out of the child id range: no child", value);
        return 0;
    }
    return base + value;
}

// Records one reason for hiding or showing a child and applies the combined result. The mask is
// updated even without a view, so the choice is not lost.
void GmViewSetChildShown(FrHandle view, u32 childId, u32 shown, u32 reason) {
    if (childId >= GM_VIEW_HUD_IDS || reason > GM_HIDE_LAYOUT) {
        LogPrintfA(2, "Hide reason %u for child %u out of range", reason, childId);
        return;
    }
    SetBit(childId, shown, reason);
    ApplyEnable(view, childId);
}

// Looks at all the reasons together; an id beyond the table counts as hidden.
u32 GmViewIsChildShown(u32 childId) {
    return childId < GM_VIEW_HUD_IDS && s.hideMask[childId] == 0;
}

// Looks at one reason only, so a child can be allowed here and still be hidden for another one.
u32 GmViewIsChildAllowed(u32 childId, u32 reason) {
    return childId < GM_VIEW_HUD_IDS && reason <= GM_HIDE_LAYOUT && !(s.hideMask[childId] & (1u << reason));
}

// Hides or shows a whole block of children for one cause, which also serves as the reason bit. The
// cinematic covers ids 10 to 132, the world map 11 to 130; both include the free icons at 113 to
// 129. Other causes do nothing.
void GmViewSetRangeShown(FrHandle view, u32 range, u32 shown) {
    u32 first = 0, last = 0;
    if (range == GM_HIDE_CINEMATIC)
        first = 10, last = 132;
    else if (range == GM_HIDE_WORLD_MAP)
        first = 11, last = 130;
    else
        return;
    for (u32 id = first; id <= last; ++id)
        GmViewSetChildShown(view, id, shown, range);
    // The block may have changed the party window's state, which the observer pop-ups have to
    // follow.
    FollowPartyWindow(view);
}

void GmViewGetSize(float* width, float* height) {
    *width = s.width;
    *height = s.height;
}

const GmViewHudLayout* GmViewGetHudLayout(u32 observing) {
    return &kLayouts[observing ? 1 : 0];
}

// Lists the children to create without creating them, and returns how many were written. Entries
// beyond max are dropped silently. The longest player plan has 1 + 15 + 11 + 17 = 44 entries, so
// the 64 that Create offers are enough.
u32 GmViewHudPlan(const GmViewMapInfo* map, u32 observing, u32 perf, u32 bit0, GmViewHudChild* out, u32 max) {
    u32 n = 0;
    auto add = [&](u32 id, const char16_t* name, u32 style, i32 layer, u32 title) {
        if (n < max)
            out[n++] = {id, name, style, layer, title};
    };
    add(1, nullptr, bit0 ? 0x480u : 0x80u, 5, 0);
    for (const HudRow& r : observing ? std::span<const HudRow>(kObserverRows) : std::span<const HudRow>(kPlayerRows)) {
        if (Skip(r, map, perf))
            continue;
        u32 style = r.style;
        // Outside instance type 0 the skill bar loses style bit 0x800.
        if (r.id == 100 && map->instanceType != 0)
            style = 0x3000;
        add(r.id, r.name, style, r.layer, r.title);
    }
    for (const HudRow& r : kCommonRows)
        if (!Skip(r, map, perf))
            add(r.id, r.name, r.style, r.layer, r.title);
    if (!observing)
        for (u32 slot = kStartSlots; slot-- > 0;)
            if (N().startSlotShown(slot))
                add(kFirstIcon + slot, nullptr, 0, kGmNoLayer, 0);
    return n;
}

u32 GmViewFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Runs ahead of every message while a view exists, but only once the eye and the target
    // differ; before the first camera update there is no direction to check.
    if (s.frame && (s.camera.eye[0] != s.camera.at[0] || s.camera.eye[1] != s.camera.at[1] ||
                    s.camera.eye[2] != s.camera.at[2]))
        N().frustumCheck(&s.camera);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // The world is drawn in the view's custom draw.
        if (wparam)
            *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_ATTACH:
        // The creation parameter arrives by address.
        Create(msg->frame, wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u);
        return 0;
    case FR_MSG_DETACH:
        Destroy();
        return 0;
    case FR_MSG_TICK:
        if (wparam)
            Tick(reinterpret_cast<const FrTickRecord*>(wparam));
        return 0;
    case FR_MSG_RENDER:
        if (wparam)
            Render(reinterpret_cast<const FrRenderRecord*>(wparam));
        return 0;
    case FR_MSG_UPDATE:
        // The message carries seconds as a float, and Update takes rounded milliseconds: 1.5
        // becomes 1500.
        if (wparam)
            Update(u32(std::lround(double(*reinterpret_cast<const float*>(wparam)) * 1000.0)));
        return 0;
    case FR_MSG_CUSTOM_DRAW:
        // Nothing is drawn while the open world map is showing or the entry hold lasts.
        if (((s.flags & GM_VIEW_WORLD_MAP_OPEN) && FrFrameGetChild(msg->frame, GM_VIEW_WORLD_MAP) &&
             GmViewIsChildShown(GM_VIEW_WORLD_MAP)) ||
            (s.flags & GM_VIEW_ENTRY_HOLD))
            return 0;
        N().postDraw(&s.agentModels, &s.sightModels, (s.flags & GM_VIEW_SIGHT_HIT) ? 1u : 0u, s.sightResult);
        return 0;
    case FR_MSG_RESIZED:
        if (wparam)
            Resize(msg->frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_TIMER:
        if (wparam)
            Timer(msg->frame, reinterpret_cast<const FrTimerMessage*>(wparam)->id);
        return 0;
    case DLG_CUSTOMIZE_ASK_WINDOWS:
        if (lparam) {
            const GmViewHudLayout* layout = GmViewGetHudLayout(s.observing);
            auto* out = reinterpret_cast<DlgCustomizeWindowList*>(lparam);
            *out = {msg->frame, layout->count, layout->childIds, layout->alwaysShown, layout->placements,
                    GM_VIEW_PLACEMENT_FIRST_FREE};
        }
        return 0;
    default: {
        // The preference event is the events' (the second filter included).
        u32 result = 0;
        // The handlers are asked in a fixed order, and the first to take the message ends the
        // search, so a message that two of them know belongs to the earlier one. What none of them
        // takes goes to the input handling.
        if (GmViewDevMessage(msg, wparam, lparam, &result))
            return result;
        if (GmViewEvents6Message(msg, wparam, lparam, &result))
            return result;
        if (GmViewMouseTakes(msg->id))
            return GmViewMouseMessage(msg, wparam, lparam);
        if (GmViewEvents7Message(msg, wparam, lparam, &result))
            return result;
        return GmViewInputMessage(msg, wparam, lparam);
    }
    }
}
