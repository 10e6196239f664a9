// The game view frame: HUD children per map and mode, hide reasons, the
// customisation query and stored placements, the per-frame transcript, the
// cursor, resize, timers and destruction.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "tests/Ui/Game/GmPerfKit.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "Ui/SkillsItems/Items/GmBundle.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/Game/Compass/CompassKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace GmViewTest {

using namespace ctltest;

// What the scripted neighbours answer and what they record. SetUp resets it, and a test fills it
// before Open, because creation already reads the map, the mode, the perf switch and the
// start-menu slots.
struct World {
    GmViewMapInfo map{};
    u32 observing = 0;
    u32 perf = 0;
    u32 startSlots = 0;  // bit per shown slot
    u32 cinematic = 0;
    u32 pickKind = 0, pickFoe = 0, pickAgent = 0;
    u32 buttons = 0;
    u32 bank = 0;
    u32 sightHit = 0;
    u32 ownAgent = 0;
    u32 guild[3] = {};
    std::vector<GmViewHero> heroes;
    std::vector<std::string> calls;
    std::vector<std::pair<std::vector<TextWord>, u32>> chat;
} g;

// Copies the coded text into a vector, so chat lines are compared by content and stay valid after
// the caller's buffer is gone.
std::vector<TextWord> Words(const TextWord* coded) {
    return std::vector<TextWord>(coded, coded + TextCodedLen(coded));
}

void Call(const std::string& s) {
    g.calls.push_back(s);
}

// Starts from the default table and replaces the entries the tests steer or watch. The lambdas
// read the global at call time, so a test may change a value after Open and the next message sees
// it.
GmViewNeighbours Scripted() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    n.mapInfo = [](GmViewMapInfo* out) { *out = g.map; };
    n.observing = [] { return g.observing; };
    n.perfSwitch = [] { return g.perf; };
    n.prefFlag = [](u32) { return 1u; };
    n.startSlotShown = [](u32 slot) { return (g.startSlots >> slot) & 1u; };
    n.chatMapBegin = [] { Call("chatBegin"); };
    n.chatMapEnd = [] { Call("chatEnd"); };
    n.atInitialize = [] { Call("atInit"); };
    n.atShutdown = [] { Call("atShutdown"); };
    n.iconBegin = [] { Call("iconBegin"); };
    n.iconEnd = [] { Call("iconEnd"); };
    n.camReset = [] { Call("camReset"); };
    n.skillListsRefresh = [] { Call("skillListsRefresh"); };
    n.walkEnd = [] { Call("walkEnd"); };
    n.playSound = [](u32 file, u32 flags) { Call("sound " + std::to_string(file) + " " + std::to_string(flags)); };
    n.walkTick = [](float) { Call("walkTick"); };
    n.agentFrame = [](float) { Call("agentFrame"); };
    n.missionStep = [](u32 v) { Call("missionStep " + std::to_string(v)); };
    n.pumpServices = [](float) { Call("pump"); };
    // Moving the eye off the origin has two visible effects: viewPoint logs 1, which shows that it
    // runs after the camera, and later messages begin with the frustum check.
    n.cameraUpdate = [](GmViewCameraState* c) {
        Call("camera");
        c->eye[0] = 1;
    };
    n.frustumCheck = [](const GmViewCameraState*) { Call("frustum"); };
    n.viewPoint = [](const float* eye, const float*) { Call("viewPoint " + std::to_string(int(eye[0]))); };
    n.overheadStep = [](float) { Call("overhead"); };
    n.random = [] {
        Call("random");
        return 7u;
    };
    n.modelClock = [](u32 t, const GmViewCameraState*) { Call("clock " + std::to_string(t)); };
    // Logs the size before filling the list with 70 entries. If the view did not empty the list
    // between passes, the second one would log 70 and not 0.
    n.agentPass = [](std::vector<u32>* list) {
        Call("agentPass " + std::to_string(list->size()));
        list->assign(70, 1);
    };
    // Logs whether an agent list was passed at all, since a null pointer is a valid argument here.
    // The result of 3 is a marker that a later postDraw has to hand back.
    n.mapPass = [](const std::vector<u32>* agents, std::vector<u32>* sight, u32* result) {
        Call(std::string("mapPass ") + (agents ? "agents" : "none") + " " + std::to_string(sight->size()));
        *result = 3;
        return g.sightHit;
    };
    n.flush = [] { Call("flush"); };
    n.postDraw = [](const std::vector<u32>*, const std::vector<u32>*, u32 hit, u32 result) {
        Call("postDraw " + std::to_string(hit) + " " + std::to_string(result));
    };
    n.cinematicRuns = [] { return g.cinematic; };
    n.pick = [](const float*, u32 filter, u32* kind, u32* foe) {
        Call("pick " + std::to_string(filter));
        *kind = g.pickKind;
        *foe = g.pickFoe;
        return g.pickAgent;
    };
    // The value is a mask indexed by button number, so 2 means that button 1 is down.
    n.mouseButtonDown = [](u32 b) { return (g.buttons >> b) & 1u; };
    n.setHovered = [](u32 a) { Call("hover " + std::to_string(a)); };
    n.setCursor = [](u32 file) { Call("cursor " + std::to_string(file)); };
    n.settingsBank = [] { return g.bank; };
    n.ownAgent = [] { return g.ownAgent; };
    n.partyMarkers = [](u32 filter) { Call("markers " + std::to_string(filter)); };
    n.guildCounter = [](u32 k) { return k < 3 ? g.guild[k] : 0u; };
    n.chatLine = [](const TextWord* coded, u32 channel) { g.chat.push_back({Words(coded), channel}); };
    n.showMapTitle = [] { Call("mapTitle"); };
    // Copies at most max heroes but returns the full number, so the caller has to limit its own
    // loop to the size of its buffer.
    n.heroes = [](GmViewHero* out, u32 max) {
        for (u32 k = 0; k < g.heroes.size() && k < max; ++k)
            out[k] = g.heroes[k];
        return u32(g.heroes.size());
    };
    n.heroNotices = [](const GmViewHero* h) { Call("heroNotices " + std::to_string(h->agent)); };
    n.helpGuide = [](u32 map, u32 type) { Call("helpGuide " + std::to_string(map) + " " + std::to_string(type)); };
    return n;
}

// Opens a real view frame over a scripted world. The tests drive it with framework messages and
// compare the recorded calls, the child frames and the module state.
class GmView : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        GrPerfStoreStartup();  // the connection-status icon reads the frame counters
        GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
        compasstest::Install();
        skkit::Install();  // the skill bar's icons
        // Static, because the preferences keep using the table after SetUp returns. Broadcasts are
        // passed on to the frames, so a preference change reaches the view as an event, while
        // timers are ignored and nothing fires later by itself.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
        // The store outlives a test: stored placements would hide elements.
        for (u32 k = 0; k < 34; ++k)
            PrResetPlacement(k);
        g = World{};
        GmViewGetState()->camera = GmViewCameraState{};  // module state: a test's camera outlives it
        // The table must outlive this function, since the view is given its address. It is filled
        // anew each time, and before any view is opened.
        static GmViewNeighbours n;
        n = Scripted();
        GmViewSetNeighbours(&n);
        GmPerfSetNeighbours(gmperfkit::Quiet());
        parent = Parent();
        FrFrameSetRect(parent, {0, 0}, {1280, 1024});
    }
    // The view goes first, because its destruction still calls neighbours such as chatEnd and
    // iconEnd. A test that destroyed the view itself has set the handle to 0, so it is not
    // destroyed twice.
    void TearDown() override {
        if (view)
            FrFrameDestroy(view);
        GmViewSetNeighbours(nullptr);
        GmPerfSetNeighbours(nullptr);
        GmStartMenuSetWorldSource(nullptr);
        compasstest::Remove();
        skkit::Remove();
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // Param 1 enters the view with the cinematic hold. Calls made during creation are dropped
    // unless keepCalls is set, but chat lines from creation are kept either way.
    void Open(u32 param = 0, bool keepCalls = false) {
        g.calls.clear();
        g.chat.clear();
        view = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, param, u"GmView");
        if (!keepCalls)
            g.calls.clear();
    }
    // The handle is zeroed so that TearDown does not destroy the frame a second time.
    void Close() {
        FrFrameDestroy(view);
        view = 0;
    }
    // Walks from the view's first child along its siblings. The ids are sorted, so the comparison
    // does not depend on the order in which the children are linked.
    std::vector<u32> ChildIds() const {
        std::vector<u32> ids;
        for (FrHandle c = FrFrameGetRelative(view, 0, 0); c; c = FrFrameGetRelative(view, 2, c))
            ids.push_back(FrFrameGetId(c));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(view, id); }
    FrHandle parent = 0, view = 0;
};

// Framework messages reach the procedure as the frame system sends them.
u32 SendTop(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

std::vector<u32> Sorted(std::vector<u32> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(GmView, CreationMakesTheModesChildrenForTheMap) {
    // These ids are made for players and observers alike; the list below is added for a player.
    // Children that depend on the district, the perf switch or the start-menu slots are worked out
    // in the loop.
    const std::vector<u32> common = {1, 12, 14, 76, 84, 93, 95, 101, 109, 110};
    const std::vector<u32> player = {11, 13, 74, 78, 83, 91, 92, 94, 100, 102, 103, 107, 108, 111, 112};
    struct Case {
        const char* name;
        u32 observing, type;
        i32 district;
        u32 field0, perf, slots;
        std::vector<u32> extra, missing;
    };
    // Slots 0x10001 are bits 0 and 16, the first and last of the 17, and give children 113 and
    // 129. The observer row sets the same bits and expects neither.
    const Case cases[] = {
        {"player, district 0", 0, 0, 0, 0, 0, 0, player, {}},
        {"player, district 3, perf", 0, 0, 3, 0, 1, 0, player, {}},
        {"player, type 1 field 0 = 5", 0, 1, 0, 5, 0, 0, player, {112}},
        {"player, start-menu slots 0 and 16", 0, 0, 0, 0, 0, 0x10001, player, {}},
        {"observer, type 0 district 3", 1, 0, 3, 0, 0, 0x10001, {85, 87}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = World{};
        g.observing = c.observing;
        g.map.instanceType = c.type;
        g.map.district = c.district;
        g.map.field[0] = c.field0;
        g.perf = c.perf;
        g.startSlots = c.slots;
        Open();
        std::vector<u32> want = common;
        for (u32 id : c.extra)
            if (std::find(c.missing.begin(), c.missing.end(), id) == c.missing.end())
                want.push_back(id);
        // The district control needs both an instance type of 0 and a district other than 0, so
        // type 1 does not get it.
        if (c.type == 0 && c.district != 0)
            want.push_back(75);
        if (c.perf)
            want.push_back(7);
        if (!c.observing)
            for (u32 slot = 0; slot < 17; ++slot)
                if ((c.slots >> slot) & 1)
                    want.push_back(113 + slot);
        EXPECT_EQ(ChildIds(), Sorted(want));
        FrFrameDestroy(view);
        view = 0;
    }
}

TEST_F(GmView, PlanCarriesNamesStylesLayersAndTitles) {
    GmViewMapInfo map{};
    map.instanceType = 1;
    GmViewHudChild plan[64];
    // The three switches after the map are observing, perf and cinematic, in that order. The first
    // plan has perf and cinematic on, which is why it contains child 7 and why child 1 carries
    // 0x400.
    const u32 n = GmViewHudPlan(&map, 0, 1, 1, plan, 64);
    // Looks only at the n entries the plan returned, since the rest of the array is not
    // initialised before this first call.
    auto find = [&](u32 id) -> const GmViewHudChild* {
        for (u32 k = 0; k < n; ++k)
            if (plan[k].id == id)
                return &plan[k];
        return nullptr;
    };
    struct Row {
        u32 id;
        const char16_t* name;
        u32 style;
        i32 layer;
        u32 title;
    };
    // Child 1 has style 0x480, which is its plain 0x80 plus the cinematic 0x400. The check below
    // repeats it with the cinematic off and expects 0x80 alone.
    const Row rows[] = {
        {1, nullptr, 0x480, 5, 0},           {7, u"Perf", 0, 8, 0},
        {11, u"Bundle", 0, 2, 734},          {12, u"Chat", 0, kGmNoLayer, 845},
        {13, u"Compass", 0, -1, 735},        {14, u"DamageMonitor", 0, 1, 51742},
        {74, u"Effects", 0x400, -2, 737},    {76, u"DnStat", 0, kGmNoLayer, 57883},
        {84, u"MissionStatus", 0, 4, 59866}, {100, u"SkillBar", 0x3000, kGmNoLayer, 745},
        {107, u"StatEnergy", 0x24800, 1, 738}, {108, u"StatHealth", 0x28800, 1, 740},
        {109, u"StartMenuBar", 0x20, 7, 749},  {111, u"BtnTrade", 0x8000, kGmNoLayer, 39368},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const GmViewHudChild* c = find(r.id);
        ASSERT_NE(c, nullptr);
        // A missing name is compared as an empty string, because building a string from a null
        // pointer is undefined.
        EXPECT_EQ(c->name ? std::u16string(c->name) : u"", r.name ? std::u16string(r.name) : u"");
        EXPECT_EQ(c->style, r.style);
        EXPECT_EQ(c->layer, r.layer);
        EXPECT_EQ(c->title, r.title);
    }
    map.instanceType = 0;
    EXPECT_EQ(GmViewHudPlan(&map, 0, 0, 0, plan, 64) > 0, true);
    EXPECT_EQ(plan[0].style, 0x80u) << "without the cinematic bit";
    for (u32 k = 0; k < 64 && plan[k].id; ++k)
        if (plan[k].id == 100) {
            // This is the 0x3000 from the table above with 0x800 added.
            EXPECT_EQ(plan[k].style, 0x3800u);
        }
    // The common ones come after the mode's, in their order.
    std::vector<u32> order;
    const u32 m = GmViewHudPlan(&map, 1, 1, 0, plan, 64);
    for (u32 k = 0; k < m; ++k)
        order.push_back(plan[k].id);
    // Child 75 is absent because the district is 0, and 7 is present because perf is on. The order
    // matters to callers that create children one after another, so the list is not sorted here.
    EXPECT_EQ(order, (std::vector<u32>{1, 85, 87, 93, 12, 14, 76, 84, 95, 7, 101, 109, 110}));
}

TEST_F(GmView, FlagsAtCreation) {
    // The field names give byte offsets into the map's words, so field12 is index 3, field16 index
    // 4 and field40 index 10.
    struct Case {
        u32 param, field12, field40, type, field16;
        u32 want;
    };
    // Param 1 swaps the offered introduction for the two waiting flags. Either field 12 or field
    // 40 can hold the label, and bit 0x20000 of field 16 counts just on a type-1 map.
    const Case cases[] = {
        {0, 0, 0, 0, 0, GM_VIEW_INTRO_OFFERED},
        {1, 0, 0, 0, 0, GM_VIEW_LABEL_WAITS | GM_VIEW_ENTRY_HOLD},
        {0, 4, 0, 0, 0, GM_VIEW_INTRO_OFFERED | GM_VIEW_LABEL_HELD},
        {1, 0, 9, 0, 0, GM_VIEW_LABEL_WAITS | GM_VIEW_ENTRY_HOLD | GM_VIEW_LABEL_HELD},
        {0, 0, 0, 1, 0x20000, GM_VIEW_INTRO_OFFERED | GM_VIEW_AGENTS_IN_MAP_PASS},
        {0, 0, 0, 0, 0x20000, GM_VIEW_INTRO_OFFERED},
    };
    for (const Case& c : cases) {
        g.map = {};
        g.map.field[3] = c.field12;
        g.map.field[10] = c.field40;
        g.map.field[4] = c.field16;
        g.map.instanceType = c.type;
        Open(c.param);
        EXPECT_EQ(GmViewGetState()->flags, c.want) << c.param << " " << c.field12 << " " << c.field40;
        FrFrameDestroy(view);
        view = 0;
    }
}

TEST_F(GmView, TheCinematicBitDisablesTenTo132UntilItsReasonClears) {
    // Opening with param 1 starts with the cinematic reason already set on ids 10 to 132. Child 1
    // lies below that range and stays enabled.
    Open(1);
    for (u32 id : {12u, 13u, 84u, 109u, 110u})
        EXPECT_FALSE(FrFrameIsEnabled(Child(id))) << id;
    EXPECT_TRUE(FrFrameIsEnabled(Child(1)));
    // Clears the one reason and nothing else, so a child with another reason to be off has to stay
    // off.
    GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 1);
    for (u32 id : {12u, 13u, 84u, 109u, 110u})
        EXPECT_TRUE(FrFrameIsEnabled(Child(id))) << id;
    EXPECT_FALSE(FrFrameIsEnabled(Child(111))) << "the trade button stays unavailable";
}

TEST_F(GmView, AChildIsEnabledExactlyWhenNoReasonHolds) {
    Open();
    const FrHandle chat = Child(12);
    // Goes through the 16 ordered pairs of the four hide reasons. Reasons are bits and not a
    // counter: setting the same one twice is undone by a single clear, while two different ones
    // need two clears.
    for (u32 a = 0; a < 4; ++a)
        for (u32 b = 0; b < 4; ++b) {
            GmViewSetChildShown(view, 12, 0, a);
            GmViewSetChildShown(view, 12, 0, b);
            EXPECT_FALSE(FrFrameIsEnabled(chat));
            // This asks about one reason alone. After a is cleared it answers true for a, even
            // while b still keeps the child disabled.
            EXPECT_FALSE(GmViewIsChildAllowed(12, a));
            GmViewSetChildShown(view, 12, 1, a);
            EXPECT_EQ(FrFrameIsEnabled(chat) != 0, a == b ? true : false) << a << b;
            EXPECT_TRUE(GmViewIsChildAllowed(12, a));
            GmViewSetChildShown(view, 12, 1, b);
            EXPECT_TRUE(FrFrameIsEnabled(chat));
            EXPECT_TRUE(GmViewIsChildShown(12));
        }
    // Ranges: reason 2 covers 11-130, not 10, 131 or 132.
    GmViewSetRangeShown(view, GM_HIDE_WORLD_MAP, 0);
    // Checks the bounds through the hide bits and not the frames, so ids without a child are
    // covered too.
    for (u32 id = 0; id < GM_VIEW_HUD_IDS; ++id)
        EXPECT_EQ(GmViewIsChildAllowed(id, GM_HIDE_WORLD_MAP) != 0, id < 11 || id > 130) << id;
    GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 0);
    for (u32 id = 0; id < GM_VIEW_HUD_IDS; ++id)
        EXPECT_EQ(GmViewIsChildAllowed(id, GM_HIDE_CINEMATIC) != 0, id < 10) << id;
    // Out of range: logged, nothing written.
    GmViewSetChildShown(view, 133, 0, 0);
    GmViewSetChildShown(view, 12, 0, 4);
    EXPECT_FALSE(GmViewIsChildShown(133));
}

TEST_F(GmView, ObserverPopupsFollowThePartyWindow) {
    g.observing = 1;
    Open();
    // Two frames share id 133, which lies outside the range 11 to 130 that this reason covers.
    // Both must follow, so finding just the first frame with that id would not be enough.
    const FrHandle a = FrFrameCreate(view, 0, 133, kProc[0], 0, nullptr);
    const FrHandle b = FrFrameCreate(view, 0, 133, kProc[0], 0, nullptr);
    GmViewSetRangeShown(view, GM_HIDE_WORLD_MAP, 0);
    EXPECT_FALSE(FrFrameIsEnabled(a));
    EXPECT_FALSE(FrFrameIsEnabled(b));
    GmViewSetRangeShown(view, GM_HIDE_WORLD_MAP, 1);
    EXPECT_TRUE(FrFrameIsEnabled(a));
    EXPECT_TRUE(FrFrameIsEnabled(b));
}

TEST_F(GmView, TheCustomisationQueryListsTheModesElements) {
    for (u32 observing : {0u, 1u}) {
        g.observing = observing;
        Open();
        // The list is filled in by whoever answers the broadcast, and root tells which view did.
        DlgCustomizeWindowList list{};
        FrMsgBroadcast(DLG_CUSTOMIZE_ASK_WINDOWS, 0, FrParam(&list));
        EXPECT_EQ(list.root, view);
        // The list describes what the mode can have and not what exists now: 75 is listed for the
        // player although district 0 makes no such child, and 103 is listed for the observer, who
        // has none either.
        ASSERT_EQ(list.count, observing ? 9u : 25u);
        EXPECT_EQ(list.firstFreeId, 134u);
        std::vector<u32> ids(list.childIds, list.childIds + list.count);
        std::vector<u32> places(list.placements, list.placements + list.count);
        // Collects the elements whose flag is set, which are the ones the player cannot hide.
        std::vector<u32> always;
        for (u32 k = 0; k < list.count; ++k)
            if (list.flags[k])
                always.push_back(list.childIds[k]);
        if (observing) {
            EXPECT_EQ(ids, (std::vector<u32>{12, 14, 84, 85, 87, 101, 103, 109, 110}));
            // Runs parallel to the ids: child 12 uses placement record 5 here but 4 for a player,
            // so the two modes keep separate layouts.
            EXPECT_EQ(places, (std::vector<u32>{5, 8, 15, 17, 18, 21, 24, 26, 31}));
            EXPECT_EQ(always, (std::vector<u32>{109}));
        } else {
            EXPECT_EQ(ids, (std::vector<u32>{11, 12, 13, 14, 75, 76, 74, 78, 83, 84, 91, 92, 93, 94, 95, 100, 101,
                                             102, 103, 109, 107, 108, 110, 111, 112}));
            EXPECT_EQ(places, (std::vector<u32>{3, 4, 6, 7, 9, 10, 11, 28, 13, 14, 0, 1, 2, 12, 16, 19, 20, 22,
                                                23, 25, 27, 29, 30, 32, 33}));
            EXPECT_EQ(always, (std::vector<u32>{11, 84, 109}));
        }
        FrFrameDestroy(view);
        view = 0;
    }
}

TEST_F(GmView, StoredPlacementsSetLayoutsAndVisibility) {
    // Chat (record 4) stored hidden with every anchor bit; compass (6) shown.
    PrPlacement chat{0x3e, 1, 2, 3, 4};
    PrSetPlacement(4, &chat);
    // 0x03 is shown with one anchor bit, so the layout flags come out as 0x1.
    PrPlacement compass{0x01 | 0x02, 5, 6, 7, 8};
    PrSetPlacement(6, &compass);
    PrPlacement bundle{0, 0, 0, 0, 0};  // always shown despite bit 0
    PrSetPlacement(3, &bundle);
    // The records must be stored before this, because the view applies them while it creates its
    // children.
    Open();
    FrLayoutBlock block{};
    FrFrameGetLayout(Child(12), &block);
    EXPECT_EQ(block.flags & 0x1f, 0x1fu);
    EXPECT_FALSE(GmViewIsChildAllowed(12, GM_HIDE_LAYOUT));
    FrFrameGetLayout(Child(13), &block);
    EXPECT_EQ(block.flags & 0x1f, 0x1u);
    EXPECT_TRUE(GmViewIsChildAllowed(13, GM_HIDE_LAYOUT));
    // Child 11 is one of the elements that are always shown, so a stored record of zeros does not
    // hide it.
    EXPECT_TRUE(GmViewIsChildAllowed(11, GM_HIDE_LAYOUT));
}

TEST_F(GmView, TickRenderAndUpdateRunInOrder) {
    Open();
    const FrTickRecord tick{0.25f, 0.02f};
    // Tick runs from walkTick to camera. The second time in its record, 0.02 s, arrives at
    // missionStep as 20 ms. No frustum check comes first, because the camera is still at its
    // zeroed state.
    SendTop(view, FR_MSG_TICK, FrParam(&tick), 0);
    const FrRenderRecord render{0.25f, 0.02f, nullptr};
    SendTop(view, FR_MSG_RENDER, FrParam(&render), 0);
    const float step = 0.05f;
    // Each update turns its step of 0.05 s into a clock of 50 ms. Both log 50, so the step itself
    // is passed and not a running sum.
    SendTop(view, FR_MSG_UPDATE, FrParam(&step), 0);
    SendTop(view, FR_MSG_UPDATE, FrParam(&step), 0);
    // Once the camera looks somewhere, every message runs the frustum check first.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"walkTick", "agentFrame", "missionStep 20", "pump", "camera",
                                                 "frustum", "viewPoint 1", "overhead", "random", "frustum",
                                                 "clock 50", "agentPass 0", "mapPass none 0", "flush", "frustum",
                                                 "clock 50", "agentPass 0", "mapPass none 0", "flush"}))
        << "the lists are emptied before each pass";
    // Keeping the capacity avoids a new allocation on each update, and 70 is the number of entries
    // the scripted pass put in.
    EXPECT_GE(GmViewGetState()->agentModels.capacity(), 70u) << "emptied, not freed";
    g.calls.clear();
    SendTop(view, FR_MSG_CUSTOM_DRAW, 0, 0);
    // The draw comes after the updates and uses what the last map pass left behind: a hit of 0 and
    // the result of 3.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"frustum", "postDraw 0 3"}));
}

TEST_F(GmView, TheCursorPicksEveryFourthUpdateWithTheFilters) {
    struct Case {
        u32 observing, flags;
        std::string pick;
    };
    // A skill drag narrows the filter to 0x200 instead of adding to it. A player has 0x2000000 on
    // top in both states, and an observer has it in neither.
    const Case cases[] = {
        {0, GM_VIEW_POINTER_OVER, "pick " + std::to_string(0x40026db | 0x2000000)},
        {1, GM_VIEW_POINTER_OVER, "pick " + std::to_string(0x40026db)},
        {0, GM_VIEW_POINTER_OVER | GM_VIEW_SKILL_DRAG, "pick " + std::to_string(0x200 | 0x2000000)},
        {1, GM_VIEW_POINTER_OVER | GM_VIEW_SKILL_DRAG, "pick " + std::to_string(0x200)},
    };
    const float step = 0.05f;
    for (const Case& c : cases) {
        g.observing = c.observing;
        Open();
        GmViewGetState()->flags |= c.flags;
        // Eight updates at one pick in four give exactly two picks with the expected filter.
        for (int k = 0; k < 8; ++k)
            SendTop(view, FR_MSG_UPDATE, FrParam(&step), 0);
        EXPECT_EQ(std::count(g.calls.begin(), g.calls.end(), c.pick), 2) << c.pick;
        FrFrameDestroy(view);
        view = 0;
    }
}

TEST_F(GmView, KindChangesSetOrRemoveTheCursor) {
    Open();
    GmViewGetState()->flags |= GM_VIEW_POINTER_OVER | GM_VIEW_POINTER_MOVED;
    g.pickAgent = 9;
    const float step = 0.05f;
    // Runs four updates, enough for one pick, and keeps the hover and cursor calls. The view
    // remembers the kind from one call to the next, so the order of the checks below matters.
    auto cursorAfter = [&](u32 kind, u32 foe) {
        g.pickKind = kind;
        g.pickFoe = foe;
        g.calls.clear();
        for (int k = 0; k < 4; ++k)
            SendTop(view, FR_MSG_UPDATE, FrParam(&step), 0);
        std::vector<std::string> out;
        for (const auto& s : g.calls)
            if (s.rfind("cursor", 0) == 0 || s.rfind("hover", 0) == 0)
                out.push_back(s);
        return out;
    };
    EXPECT_EQ(cursorAfter(GM_CURSOR_CHARACTER, 1), (std::vector<std::string>{"hover 9", "cursor 9077"}));
    EXPECT_EQ(cursorAfter(GM_CURSOR_CHARACTER, 1), (std::vector<std::string>{"hover 9"})) << "same kind";
    EXPECT_EQ(cursorAfter(GM_CURSOR_GADGET, 0), (std::vector<std::string>{"hover 9", "cursor 9075"}));
    // Going to no kind sends cursor 0 once, which removes the shape that was set.
    EXPECT_EQ(cursorAfter(GM_CURSOR_NONE, 0), (std::vector<std::string>{"hover 9", "cursor 0"}));
    // Mask 2 holds button 1. The hovered agent is then left as it was, but the cursor still
    // follows the change of kind.
    g.buttons = 2;
    EXPECT_EQ(cursorAfter(GM_CURSOR_ITEM, 0), (std::vector<std::string>{"cursor 9075"})) << "a button holds";
    g.buttons = 0;
    GmViewGetState()->flags |= GM_VIEW_WINDOW_HOVER;
    // The kind is an item as in the check before, so no cursor call is due either.
    EXPECT_EQ(cursorAfter(GM_CURSOR_ITEM, 0), (std::vector<std::string>{})) << "a window holds the hover";
    // A running cinematic takes the cursor away even though the picked kind has not changed.
    g.cinematic = 1;
    EXPECT_EQ(cursorAfter(GM_CURSOR_ITEM, 0), (std::vector<std::string>{"cursor 0"}));
}

TEST_F(GmView, ResizePlacesTheScoreSummaryAndKeepsTheSize) {
    FrFrameSetRect(parent, {0, 0}, {1000, 800});
    // Opening with 1 sets the entry hold, which moves the summary up by another 100.
    for (u32 hold : {0u, 1u}) {
        Open(hold);
        const FrHandle score = FrFrameCreate(view, 0, GM_VIEW_SCORE_SUMMARY, kProc[0], 0, nullptr);
        const FrSizeRecord size{1000, 800, {}};
        SendTop(view, FR_MSG_RESIZED, FrParam(&size), 0);
        // The new place has to go through a relayout pass before the frame's geometry can be read.
        FrRectRelayoutPass();
        float w, h;
        GmViewGetSize(&w, &h);
        EXPECT_EQ(w, 1000.0f);
        EXPECT_EQ(h, 800.0f);
        FrSize measured{};
        // Measured the way the layout would, since the summary's own size decides its position.
        FrFrameMeasure(&measured, score, FrSize{400, 800});
        FrPoint pos;
        FrSize got, parentSize;
        u32 flags;
        FrFrameGetGeometry(score, &pos, &got, &parentSize, &flags);
        EXPECT_FLOAT_EQ(pos.x, (1000 - measured.width) * 0.5f);
        // The summary is centred and sits 95 above the bottom edge. With a measured height of 100
        // its y would be 800 - 95 - 100 = 605, or 505 while the entry is held.
        EXPECT_FLOAT_EQ(pos.y, 800 - 95 - (hold ? 100 : 0) - measured.height);
        FrFrameDestroy(view);
        view = 0;
        // The stored size is module state and has to be cleared with the view, so that later
        // callers do not get the size of a frame that is gone.
        GmViewGetSize(&w, &h);
        EXPECT_EQ(w, 0.0f);
    }
}

TEST_F(GmView, TimersAndDestruction) {
    Open();
    FrFrameCreate(view, 0, GM_VIEW_WORLD_MAP, kProc[0], 0, nullptr);
    const FrTimerMessage one{1, 0};
    // Timer 1 ends the opening of the world map: the overlay is marked with 2, the open flag is
    // set, and the HUD children in its range, such as the chat, are disabled.
    SendTop(view, FR_MSG_TIMER, FrParam(&one), 0);
    EXPECT_EQ(FrFrameGetUserData(Child(GM_VIEW_WORLD_MAP)), 2u);
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_WORLD_MAP_OPEN);
    EXPECT_FALSE(FrFrameIsEnabled(Child(12)));
    g.calls.clear();
    SendTop(view, FR_MSG_CUSTOM_DRAW, 0, 0);
    EXPECT_TRUE(g.calls.empty()) << "the overlay covers the view";

    u32 seen = 0;
    OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        // Stores 1 + w, so a message with w equal to 0 gives 1 and can be told from no message at
        // all. Returning nullopt lets the frame handle the message as usual.
        if (m->id == GM_VIEW_DESTROYED)
            seen = 1 + u32(w);
        return std::nullopt;
    });
    // The probe is a frame outside the view, so it is still there to receive the broadcast while
    // the view is being destroyed.
    const FrHandle probe = Parent();
    FrFrameSubscribe(probe, GM_VIEW_DESTROYED);
    g.calls.clear();
    FrFrameDestroy(view);
    view = 0;
    EXPECT_EQ(seen, 1u);
    // The order is part of the check: the chat and walking are ended before the camera is reset,
    // and the icons are released last.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"sound 265626 65", "chatEnd", "walkEnd", "camReset", "atShutdown",
                                                 "iconEnd"}));
    FrFrameDestroy(probe);
}

// Random map states at creation, then random calls: every HUD child stays
// enabled exactly when its hide byte is 0, and destruction leaves no frame.
TEST_F(GmView, RandomCallSequencesKeepTheMaskAndTheChildrenInStep) {
    // The fixed seed makes a failure repeatable. Adding or removing a draw anywhere shifts the
    // numbers for everything after it, so the round printed on failure belongs to this exact
    // sequence.
    std::mt19937 rng(257);
    const float step = 0.03f;
    for (int round = 0; round < 40; ++round) {
        g = World{};
        g.observing = rng() & 1;
        g.map.instanceType = rng() % 3;
        // Gives districts from -1 to 2, so a negative one is tried as well.
        g.map.district = i32(rng() % 4) - 1;
        for (u32& f : g.map.field)
            f = rng() % 8 == 0 ? rng() : rng() % 20;
        g.perf = rng() & 1;
        // 17 bits, one for each start-menu slot.
        g.startSlots = rng() & 0x1ffff;
        g.sightHit = rng() & 1;
        Open(rng() & 1);
        for (int k = 0; k < 60; ++k) {
            // Seven equally likely steps: six named ones, and the default for the remaining value.
            switch (rng() % 7) {
            case 0: {
                const FrTickRecord tick{float(rng() % 100) * 0.01f, 0.01f};
                SendTop(view, FR_MSG_TICK, FrParam(&tick), 0);
                break;
            }
            case 1: {
                const FrRenderRecord render{0.02f, 0.02f, nullptr};
                SendTop(view, FR_MSG_RENDER, FrParam(&render), 0);
                break;
            }
            case 2:
                g.pickKind = std::array<u32, 4>{0, 219, 512, 1024}[rng() % 4];
                // Toggles instead of setting, so the pointer and drag flags are switched off as
                // well as on during a round.
                GmViewGetState()->flags ^= rng() & 0x303;
                SendTop(view, FR_MSG_UPDATE, FrParam(&step), 0);
                break;
            case 3: {
                // Sizes go down to 0, so the layout has to cope with an empty view.
                const FrSizeRecord size{float(rng() % 2000), float(rng() % 2000), {}};
                SendTop(view, FR_MSG_RESIZED, FrParam(&size), 0);
                break;
            }
            case 4: {
                const FrTimerMessage timer{u32(rng() % 3), 0};
                SendTop(view, FR_MSG_TIMER, FrParam(&timer), 0);
                break;
            }
            case 5:
                // Uses reason 1 or 2 and hides or shows the whole range, mixed with the single
                // changes below.
                GmViewSetRangeShown(view, 1 + rng() % 2, rng() & 1);
                break;
            default:
                // Ids go up to 139 and reasons up to 4, so some calls are out of range and have to
                // leave the mask untouched.
                GmViewSetChildShown(view, rng() % 140, rng() & 1, rng() % 5);
                break;
            }
        }
        for (u32 id = 1; id < GM_VIEW_HUD_IDS; ++id) {
            // Which children exist depends on the random map, so ids without a frame are skipped.
            if (const FrHandle c = Child(id)) {
                EXPECT_EQ(FrFrameIsEnabled(c) != 0, GmViewIsChildShown(id) != 0) << round << " " << id;
            }
        }
        FrFrameDestroy(view);
        view = 0;
    }
}

// What the plain HUD children are told while the view is made.
std::vector<std::array<u32, 3>> g_told;
// Records the frame id, message and first parameter of class messages. Attach and detach are
// answered with 0 and not passed on, and the rest goes to the default procedure, so the child
// still behaves as a frame.
u32 SpyHudProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id >= FR_MSG_CLASS_FIRST)
        g_told.push_back({FrFrameGetId(msg->frame), msg->id, u32(wparam)});
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(GmView, HudChildrenLearnTheOwnAgentAndTheDistrict) {
    g_told.clear();
    // Set before Open, because children take their procedure when they are created, and reset
    // straight after so that no later view gets the spy.
    GmViewSetPlainHudProc(SpyHudProc);
    g.ownAgent = 42;
    g.map.mapId = 7;
    g.map.district = 3;
    g.map.regionServer = 2;
    g.map.regionDistrict = 3;  // a language of region 2
    Open();
    GmViewSetPlainHudProc(nullptr);
    std::sort(g_told.begin(), g_told.end());
    // The effect monitors, the children told the own agent, are owned now.
    EXPECT_TRUE(g_told.empty());
    // Child 75 exists here because the type is 0 and the district is 3. It has to split the map's
    // region values into region 2 and language 3.
    const DistrictLocation at = UiCtlDistrictCurrent(Child(75));
    EXPECT_EQ((std::array<i32, 4>{at.map, at.region, at.language, at.district}), (std::array<i32, 4>{7, 2, 3, 3}));
    // The owners that exist drive their children.
    const std::pair<u32, FrMsgProc> owners[] = {
        {75, UiCtlDistrictProc},  {76, LdStatusIconProc}, {84, UiPlacementContainerProc}, {91, UiFrameQueueProc},
        {92, UiFrameQueueProc},   {93, UiFrameQueueProc}, {94, UiFrameQueueProc},         {95, UiFrameQueueProc},
        {107, GmAgentStatusProc}, {108, GmAgentStatusProc}, {110, GmAgentSelectionProc}, {111, UiCtlBtnProc},
        {100, GmSkBarProc},       {103, GmSkWarmupProc}, {101, GmSkMonitorProc},     {112, GmWeaponBarProc},
        {11, GmBundleProc},       {74, GmEffectFrameProc}, {102, GmEffectFrameProc},
    };
    // A child left on the plain procedure would still exist and pass the id checks, so the
    // procedure itself is compared.
    for (const auto& [id, proc] : owners)
        EXPECT_TRUE(FrFrameHasProc(Child(id), proc)) << id;
    // The mask decides which mouse messages are delivered to the view, so it is set on the frame
    // record and not in the view's state.
    EXPECT_EQ(FrHandleToRecord(view)->mouse.mask, GM_VIEW_MOUSE_MASK);
}

TEST_F(GmView, CreationStepsFollowTheMapAndTheMode) {
    struct Case {
        const char* name;
        u32 observing, param, type, field4, field12, field16;
        std::vector<std::string> want;
    };
    // The player's marker filter is 0x2000100. The observer's is 256, or 0x100, without the
    // player's 0x2000000.
    const std::string player = "markers " + std::to_string(0x2000100);
    // Each row differs from the first in one respect. The markers need type 0, field 4 at 0, a
    // field 12 other than 13 or 19, and neither 0x10 nor 0x80000 in field 16. The title is missing
    // on a cinematic entry or a held label, and the guide for field 12 = 14.
    const Case cases[] = {
        {"player in a town", 0, 0, 0, 0, 0, 0, {player, "mapTitle", "heroNotices 9", "helpGuide 7 0"}},
        {"observer", 1, 0, 0, 0, 0, 0, {"markers 256", "mapTitle", "heroNotices 9", "helpGuide 7 0"}},
        {"entered into a cinematic", 0, 1, 0, 0, 0, 0, {player, "heroNotices 9", "helpGuide 7 0"}},
        {"label held, guide skipped", 0, 0, 0, 0, 4, 0, {player, "heroNotices 9", "helpGuide 7 0"}},
        {"field 12 = 14", 0, 0, 0, 0, 14, 0, {player, "mapTitle", "heroNotices 9"}},
        {"instance type 1", 0, 0, 1, 0, 0, 0, {"mapTitle", "heroNotices 9", "helpGuide 7 1"}},
        {"field 4 = 1", 0, 0, 0, 1, 0, 0, {"mapTitle", "heroNotices 9", "helpGuide 7 0"}},
        {"field 12 = 19", 0, 0, 0, 0, 19, 0, {"mapTitle", "heroNotices 9", "helpGuide 7 0"}},
        {"field 12 = 13", 0, 0, 0, 0, 13, 0, {"mapTitle", "heroNotices 9", "helpGuide 7 0"}},
        {"field 16 has 0x10", 0, 0, 0, 0, 0, 0x10, {"mapTitle", "heroNotices 9", "helpGuide 7 0"}},
        {"field 16 has 0x80000", 0, 0, 0, 0, 0, 0x80000, {"mapTitle", "heroNotices 9", "helpGuide 7 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g = World{};
        g.observing = c.observing;
        g.map.mapId = 7;
        g.map.instanceType = c.type;
        // The names count bytes and the index counts words: field4 is index 1, field12 index 3 and
        // field16 index 4.
        g.map.field[1] = c.field4;
        g.map.field[3] = c.field12;
        g.map.field[4] = c.field16;
        g.heroes = {{9, 3}};
        // The calls are kept, because the steps under test happen during creation.
        Open(c.param, true);
        std::vector<std::string> got;
        // Keeps the four kinds of call that depend on the map and the mode, in the order they were
        // made, and ignores the rest.
        for (const std::string& call : g.calls)
            if (call.rfind("markers", 0) == 0 || call == "mapTitle" || call.rfind("hero", 0) == 0 ||
                call.rfind("helpGuide", 0) == 0)
                got.push_back(call);
        EXPECT_EQ(got, c.want);
        // Every entry re-applies the skill lists' attribute rule between the camera and walking resets.
        std::vector<std::string> resets;
        // The same calls are filtered a second time for the resets, whose order must be the same
        // in each row.
        for (const std::string& call : g.calls)
            if (call == "camReset" || call == "skillListsRefresh" || call == "walkEnd")
                resets.push_back(call);
        EXPECT_EQ(resets, (std::vector<std::string>{"camReset", "skillListsRefresh", "walkEnd"}));
        Close();
    }
}

TEST_F(GmView, GuildAndHeroNoticesGoToChannel10) {
    // A counter of 0 adds no line. The line for the counter at index 2 is expected before the one
    // for index 1.
    g.guild[0] = 0;
    g.guild[1] = 1;
    g.guild[2] = 5;
    g.heroes = {{9, 16}, {10, 4}};
    g.map.field[4] = 0x40000;
    Open();
    // The lines carry their numbers as arguments, 5 and 1. The two heroes lead to a single note,
    // whose text is itself built from another coded text.
    const std::vector<std::pair<std::vector<TextWord>, u32>> want = {
        {Words(TextEncodeIdArgs(32923, {TextArgNum(1, 5)})), 10},
        {Words(TextEncodeIdArgs(32922, {TextArgNum(1, 1)})), 10},
        {Words(TextEncodeIdArgs(82876, {TextArgCoded(10, TextEncodeId(82779))})), 10},
    };
    EXPECT_EQ(g.chat, want);
    Close();
    // The counters still hold 1 and 5, so it is the instance type that keeps the guild lines away.
    g.map.instanceType = 1;  // no guild lines away from towns
    g.map.field[4] = 0;      // and no note without the map's bit
    Open();
    EXPECT_TRUE(g.chat.empty());
}

TEST_F(GmView, TheMatchIntroductionIsOfferedOnTeamMatchesWithoutCinematic) {
    struct Case {
        u32 param, type, field12, teams;
        bool intro;
    };
    // The introduction needs a type-1 map, a field 12 of 3, 12 or 16, at least two teams and no
    // cinematic entry. Each failing row breaks one of these conditions.
    const Case cases[] = {
        {0, 1, 3, 2, true},  {0, 1, 12, 4, true}, {0, 1, 16, 2, true}, {0, 1, 3, 1, false},
        {0, 1, 5, 2, false}, {0, 0, 3, 2, false}, {1, 1, 3, 2, false},
    };
    for (const Case& c : cases) {
        g.map = {};
        g.map.instanceType = c.type;
        g.map.field[3] = c.field12;
        g.map.teams = c.teams;
        Open(c.param);
        const FrHandle intro = Child(GM_VIEW_MATCH_INTRO);
        EXPECT_EQ(intro != 0, c.intro) << c.type << " " << c.field12 << " " << c.teams << " " << c.param;
        if (intro) {
            // 160 is 0x80 and 0x20 together, and both bits have to be set.
            EXPECT_EQ(FrHandleToRecord(intro)->style & 160, 160u);
        }
        // The flag depends on the param alone. It is set even on maps where no introduction frame
        // is made, so it does not tell whether that child exists.
        EXPECT_EQ(GmViewGetState()->flags & GM_VIEW_INTRO_OFFERED, c.param ? 0u : GM_VIEW_INTRO_OFFERED);
        Close();
    }
}

TEST_F(GmView, TheIconQuadIsAUnitQuadOverTheFile) {
    const HGrModel model = GmBuildIconQuad(u"0x1234");
    ASSERT_NE(model, nullptr);
    const RecModel* m = ModelOf(model);
    EXPECT_EQ(m->layer, 6u);
    ASSERT_EQ(m->materials.size(), 1u);
    const RecMaterial* material = m->materials[0];
    ASSERT_EQ(material->textures.size(), 1u);
    // The recorder keeps the file name as the texture's label, which shows that the name is passed
    // through unchanged.
    EXPECT_EQ(material->textures[0]->label, "0x1234");
    EXPECT_EQ(material->textures[0]->flags, 32u);
    EXPECT_EQ(material->stageValues, (std::vector<u32>{4}));
    EXPECT_EQ(material->stageFlags, (std::vector<u32>{2458}));
    EXPECT_EQ(material->flags, 992u);
    EXPECT_EQ(material->sort, 11u);
    const std::vector<float>& v = m->geosets[0]->vertices;
    // Four vertices of five floats each: x, y, z, u and v.
    ASSERT_EQ(v.size(), 20u);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(std::fabs(v[5 * k]), 0.5f);
        EXPECT_EQ(std::fabs(v[5 * k + 1]), 0.5f);
        // Adding 0.5 takes the range from -0.5 to 0.5 onto 0 to 1, so the whole texture covers the
        // quad exactly once.
        EXPECT_EQ(v[5 * k + 3], v[5 * k] + 0.5f) << "u runs with x";
        EXPECT_EQ(v[5 * k + 4], v[5 * k + 1] + 0.5f) << "v runs with y";
    }
    // The builder returns a handle that its caller has to close.
    HandleClose(model);
    // When the texture cannot be loaded, the builder returns null and not a model without its
    // picture, so callers have to check for it.
    Rec().missingTexture = "0x5678";
    EXPECT_EQ(GmBuildIconQuad(u"0x5678"), nullptr);
    Rec().missingTexture.clear();
}

// Needs no fixture, as the ids are plain arithmetic. The low 24 bits hold the agent and the bits
// above them the family.
TEST(GmViewIds, AgentBoundIdsStayInTheirFamily) {
    EXPECT_EQ(GmViewAgentChildId(GM_VIEW_BUBBLE_BASE, 5), 0x02000005u);
    EXPECT_EQ(GmViewAgentChildId(GM_VIEW_MARKER_BASE, 0xffffff), 0x04ffffffu);
    // 0x01000000 is the first agent id that no longer fits in 24 bits. Adding it would land in the
    // next family's ids, so the result is 0, which stands for no child.
    EXPECT_EQ(GmViewAgentChildId(GM_VIEW_PLATE_BASE, 0x01000000), 0u);
    EXPECT_EQ(GmViewAgentChildId(GM_VIEW_FLOAT_BASE, 0xffffffff), 0u);
}

}  // namespace GmViewTest
