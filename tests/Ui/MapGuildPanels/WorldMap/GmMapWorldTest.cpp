// The world map on the recording back end: its zoom states under a fake
// clock, dragging, the tag set over fixture maps, travel with its recorded
// broadcasts, the inset map and its preference, the quest marker, and the
// arrow's turn and the inset rectangle against a Python reference.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"
#include "Ui/Pregame/UiGame.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapworldtest {

using namespace ctltest;
using gmmapwindowkit::MapWindowScope;

// The map the player stands on in each test. SetUp gives it to the scope as the current map id and
// makes it the sole entry of the map list.
constexpr u32 kCurrent = 5;

// What the scripted readers answer and what they record. The readers are plain function pointers
// and cannot capture the fixture, so they reach this state through S(). The initial values make a
// player with a guild, no hall, no quest and nothing locked.
struct WorldScript {
    std::vector<u32> maps;
    u32 flag3 = 0, flag11 = 1, hall = GM_MAP_NONE;
    bool guild = true;
    u8 guildId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::map<u32, u32> prefs;
    std::vector<std::string> calls;
    float direction[3] = {0, 1, 0};
    bool quest = false;
    u32 questId = 0, questMap = GM_MAP_NONE;
    ChCliMarkerPos marker{};
    u32 ownAgent = 1;
    std::set<u32> locked;
    // Indexed by campaign, so a campaign passed to the rules must lie in 0..5. GM_MAP_NONE means
    // no port list for that campaign.
    u32 entry[6] = {GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE, GM_MAP_NONE};
    std::vector<std::string> anchors;  // message 64 to the inset
};
// One instance for the whole process. It outlives each test, which is why SetUp overwrites it with
// a fresh WorldScript.
WorldScript& S() {
    static WorldScript s;
    return s;
}

// %g drops trailing zeros, so 4800.0f is logged as "4800" and the expected strings can be written
// as whole numbers.
std::string Num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

// The initialisers are positional, so their order has to match the member order of
// GmMapWorldReaders.
const GmMapWorldReaders kReaders = {
    [] { return S().flag3; },
    [] { return S().ownAgent; },
    [](u32* quest, ChCliMarkerPos* marker, u32* map) -> u32 {
        // Without an active quest the three outputs stay unwritten, and the 0 returned tells the
        // caller so.
        if (!S().quest)
            return 0;
        *quest = S().questId;
        *marker = S().marker;
        *map = S().questMap;
        return 1;
    },
    [] { return S().flag11; },
    []() -> const u8* { return S().guild ? S().guildId : nullptr; },
    [] { return S().hall; },
    [](u32 index) { return S().prefs[index]; },
    [](u32 index, u32 value) {
        // The value is stored as well as logged, so a later read through the getter sees it. An
        // index never written reads as 0, because operator[] inserts a zero.
        S().prefs[index] = value;
        S().calls.push_back("pref " + std::to_string(index) + "=" + std::to_string(value));
    },
    [](u32, i32* region, u32* language) {
        *region = 2;
        *language = 3;
    },
    [](float x, float y) { S().calls.push_back("move " + Num(x) + " " + Num(y)); },
    [](float out[3]) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = S().direction[i];
    },
    [](u32, u32* count) -> const u32* {
        *count = u32(S().maps.size());
        // The pointer goes into the vector's own storage, so it holds only until a test assigns or
        // grows S().maps.
        return S().maps.data();
    },
    GmMapWorldTagStandInProc,
    GmMapInfoProc,
    // The inset: a frame of the kit's class 2 that keeps its anchors.
    frtest::kProc[2],
};

// Rules on which maps may be shown and entered. The locked set is inverted here: a map in the set
// answers 0, any other map 1. Instance type and observing come from the kit's window state, so
// tests set those on scope.state.
const GmMapReaders kRules = {
    gmmapwindowkit::KitRecord,
    [](u32 campaign) { return S().entry[campaign]; },
    [] { return S().flag11; },
    [](u32 map) { return S().locked.count(map) ? 0u : 1u; },
    [] { return GM_MAP_NONE; },
    [] { return gmmapwindowkit::g_mapWindow->instanceType; },
    [] { return gmmapwindowkit::g_mapWindow->observing; },
    [] { return 0u; },
};

// The view's cells have no pictures here.
const GmMapViewHooks kNoTiles = {
    [](u32, u32, u32, u32) { return 0u; },
    [](u32* columns, u32* rows) -> const u16* {
        *columns = *rows = 0;
        // Zero columns and rows go with the null table, so there is no cell to look up.
        return nullptr;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// World rows: 8 x 8 tiles over a 4096-pixel rectangle, or 2 x 2 over 1024.
const ConstWorldRecord kLarge = {0, 8, 8, 4, 4, 512, 8, 8, 0, 0, 4096, 4096};
// 1024 pixels are less than the 1600 x 1200 frame in both directions, so the whole world fits at
// full zoom and there is nothing to zoom out to.
const ConstWorldRecord kSmall = {0, 2, 2, 2, 2, 512, 4, 4, 0, 0, 1024, 1024};

// Fixture for the tests below. SetUp scripts a large world with the player in the middle of the
// current map, and installs the readers before any map frame exists. Tests then change S() or
// scope.state, call Open, and drive the frame with Mouse, Tick, KeyTo and Notify. Script changes
// the map reads while opening must come before Open.
class MapWorld : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        S() = WorldScript{};
        // The map can remember a position from an earlier opening. It is dropped here so that one
        // test's player does not decide where the next test's map opens.
        GmMapWorldForgetPosition();
        GmMapWorldSetReaders(&kReaders);
        GmMapSetReaders(&kRules);
        GmMapViewSetHooks(&kNoTiles);
        scope.state.worldOverride = true;
        scope.state.worldRow = kLarge;
        scope.state.mapId = kCurrent;
        // The current map: 100 x 80 pixels at (1000, 1000), its tag inside.
        ConstMissionRecord& m = Place(kCurrent, 1, 0, 1050, 1040);
        m.area[0] = 1000, m.area[1] = 1000, m.area[2] = 1100, m.area[3] = 1080;
        // The map's size in game units at 96 a pixel: 100 x 96 = 9600 and 80 x 96 = 7680.
        // PutPlayer and the marker tests rely on this scale.
        scope.state.bounds = {0, 0, 9600, 7680};
        PutPlayer(1050, 1040);
        S().maps = {kCurrent};
        // Kit class 2 stands in for the inset. The anchor message carries a pointer to two floats,
        // logged as "x y" so that a test can see whether the inset was anchored at all.
        OnMessage(2, [](const FrMessage* msg, FrParam w, FrParam) -> std::optional<u32> {
            if (msg->id == GM_MAP_WINDOW_MSG_ANCHOR && w) {
                const auto* a = reinterpret_cast<const float*>(w);
                S().anchors.push_back(Num(a[0]) + " " + Num(a[1]));
                return 0u;
            }
            // An empty optional means the handler gives no answer of its own to this message.
            return std::nullopt;
        });
        view = Parent();
        // The screen controller's place: the travel broadcasts it hears.
        listener = Make(0, 1);
        // The listener is no child of the map, so it hears travel only through these
        // subscriptions.
        for (u32 id : {UI_MSG_TRAVEL_MAP, UI_MSG_TRAVEL_KEY, UI_MSG_TRAVEL_DEFAULT})
            FrFrameSubscribe(listener, id);
        // Turns each broadcast into a line of text. For a map the four numbers are map, region,
        // language and district, so "map 40 2 3 0" is map 40 in region 2, language 3, district 0.
        OnMessage(1, [this](const FrMessage* msg, FrParam w, FrParam) -> std::optional<u32> {
            if (msg->id == UI_MSG_TRAVEL_MAP && w) {
                const auto* p = reinterpret_cast<const u32*>(w);
                heard.push_back("map " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                                std::to_string(p[2]) + " " + std::to_string(p[3]));
            } else if (msg->id == UI_MSG_TRAVEL_KEY && w) {
                // The key is 16 bytes. The first and last are logged, which for the scripted guild
                // id gives "hall 1..16".
                const auto* k = reinterpret_cast<const u8*>(w);
                heard.push_back("hall " + std::to_string(k[0]) + ".." + std::to_string(k[15]));
            } else if (msg->id == UI_MSG_TRAVEL_DEFAULT) {
                heard.push_back("leave hall");
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        // The frames go first and their deferred releases run next, while the readers and hooks
        // are still installed. Clearing the readers earlier would leave the map without them
        // during its own destruction.
        FrFrameDestroy(view);
        FrFrameDestroy(listener);
        FrHandleReleaseDeferred();
        GmMapWorldSetReaders(nullptr);
        GmMapSetReaders(nullptr);
        GmMapViewSetHooks(nullptr);
        CtlTest::TearDown();
    }
    // A map of the world at tag position (x, y), of the given type and flags.
    ConstMissionRecord& Place(u32 map, u32 type, u32 flags, u32 x, u32 y) {
        // The first call for a map copies its table row, so fields not set below keep the table's
        // values. A later call reuses the same row and resets just the fields below.
        if (!scope.state.rows.count(map))
            scope.state.rows[map] = *ConstMissionGet(map);
        ConstMissionRecord& m = scope.state.rows[map];
        m.continent = 0;
        m.mapType = type;
        m.flags = flags;
        m.worldMapX = x;
        m.worldMapY = y;
        // With both rectangles empty a map has a place only through worldMapX and worldMapY. A
        // test that wants a rectangle fills it in after this call through the returned reference.
        for (u32 i = 0; i < 4; ++i)
            m.area[i] = m.area2[i] = 0;
        m.relatedMap = GM_MAP_NONE;
        m.name = 0;
        return m;
    }
    // The own agent at world-map pixel (x, y) of the current map.
    void PutPlayer(float x, float y) {
        scope.state.agentLive = true;
        // The inverse of the map's own conversion, at 96 game units a pixel from the map's corner
        // at 1000: x 1050 becomes 50 x 96 = 4800.
        scope.state.agentPos[0] = (x - 1000.0f) * 96.0f;
        // Game y runs up while world-map y runs down, so the offset is taken from the map's
        // height: y 1040 becomes 7680 - 40 x 96 = 3840.
        scope.state.agentPos[1] = 7680.0f - (y - 1000.0f) * 96.0f;
    }
    // The world number is handed over as the frame's creation parameter. Painting once lets the
    // first resize and layout happen, so tags and geometry are ready when this returns.
    FrHandle Open(u32 world = 0) {
        FrHandle f = FrFrameCreate(view, 160, 132, GmMapWorldProc, world, nullptr);
        Paint();
        return f;
    }
    CMapWorld* W(FrHandle f) { return GmMapWorldGet(f); }
    void Send(FrHandle f, u32 id, const void* w) { FrMsgSendTop(FrHandleToRecord(f), id, FrParam(w), 0); }
    // Frame pixels (origin bottom left) to the frame's -1..1.
    void Mouse(FrHandle f, u32 id, u32 button, float x, float y, u32 held) {
        // The divisors are half of the 1600 x 1200 frame: (800, 600) becomes (0, 0), the centre.
        // The held field is a bit mask, bit 0 for button 0 and bit 2 for button 2.
        const FrMouseMsg m{button, 0, x / 800.0f - 1.0f, y / 600.0f - 1.0f, 1, held, 0};
        Send(f, id, &m);
    }
    // Moves just this frame's animation on by dt. Timers run on a separate clock, FrTimerTickAll,
    // so a test can let a delay expire without advancing a zoom, and the other way round.
    void Tick(FrHandle f, float dt) {
        const FrTickRecord r{dt, dt};
        Send(f, FR_MSG_TICK, &r);
    }
    void KeyTo(FrHandle f, u32 key, u32 modifiers) {
        const FrKeyEvent e{key, 0, modifiers};
        Send(f, FR_MSG_KEY_DOWN, &e);
    }
    // Speaks for a child control. In these tests code 6 is a click and code 7 a double click on a
    // tag.
    void Notify(FrHandle child, u32 code) { FrFrameNotifyParent(child, code, 0, 0); }
    // Finds the tags by probing each possible child id. The result is in ascending map order
    // whatever order the tags were made in, so expected lists must be ascending too.
    std::vector<u32> Tags(FrHandle f) {
        std::vector<u32> out;
        for (u32 id = GM_WORLD_TAG_FIRST; id < GM_WORLD_TAG_FIRST + GM_MAP_NONE; ++id)
            if (FrFrameGetChild(f, id))
                out.push_back(id - GM_WORLD_TAG_FIRST);
        return out;
    }
    // Empties the log as it returns it, so the next check sees only what came after.
    std::vector<std::string> Take(std::vector<std::string>* v) {
        std::vector<std::string> out;
        out.swap(*v);
        return out;
    }

    // A member, so it is built before SetUp and destroyed after TearDown. The window state is
    // therefore still there while the frames are being destroyed.
    MapWindowScope scope;
    FrHandle view = 0, listener = 0;
    std::vector<std::string> heard;
};

// ---------------------------------------------------------------- states

TEST_F(MapWorld, PressMoveReleaseAndTimersWalkTheStates) {
    enum Op { DOWN, MOVE, UP, TIMER, TICK };
    struct Step {
        Op op;
        float a, b, c;  // DOWN: button x y; MOVE: x y held; UP: button held; TIMER/TICK: seconds
        // The numbers in the tables are the map's own codes: 0 dragging, 2 close view, 3 overview,
        // 4 zooming in, 5 zooming out.
        u32 state;
        float zoom;  // NAN: not checked
        u32 cursor;
        bool tagsEnabled;
        u32 style;
    };
    struct Case {
        const char* name;
        bool large, live;
        u32 startState;
        std::vector<Step> steps;
    };
    // Marks a step whose zoom is not compared. A NaN equals nothing, so the loop has to test for
    // it with isnan.
    const float n = NAN;
    // The eased progress of a zoom that lasts 0.4 s. At 0.1 s the fraction is 0.25, giving 3 x
    // 0.0625 - 2 x 0.015625 = 0.15625, so zooming out shows 1 - 0.15625 = 0.84375.
    const float ss1 = 3 * 0.25f * 0.25f - 2 * 0.25f * 0.25f * 0.25f;  // at 0.1 s
    // At 0.2 s the fraction is 0.5, which the curve leaves at 0.5; at 0.4 s it is 1. Zooming out
    // uses one minus these values.
    const float ss2 = 0.5f, ss4 = 1.0f;                                  // at 0.2 and 0.4 s
    const Case cases[] = {
        {"a click zooms out 0.2 s later and a press zooms back in",
         true,
         true,
         2,
         {
             {MOVE, 800, 600, 0, 2, 1, 52795, true, 0},
             {DOWN, 0, 800, 600, 2, 1, 52795, true, 0},
             {UP, 0, 0, 0, 2, 1, 52795, true, 0},
             {TIMER, 0.15f, 0, 0, 2, 1, 52795, true, 0},
             {TIMER, 0.1f, 0, 0, 5, 1, 52795, false, 0},
             {TICK, 0.1f, 0, 0, 5, 1 - ss1, 52795, false, 1},
             {TICK, 0.1f, 0, 0, 5, 1 - ss2, 52795, false, 1},
             {TICK, 0.2f, 0, 0, 3, 1 - ss4, 52793, true, 1},
             {DOWN, 0, 800, 600, 4, n, 52793, false, 1},
             {TICK, 0.1f, 0, 0, 4, ss1, 52793, false, 1},
             {TICK, 0.1f, 0, 0, 4, ss2, 52793, false, 0},
             {TICK, 0.2f, 0, 0, 2, ss4, 52795, true, 0},
         }},
        {"a move of three pixels with button 0 drags; the release ends it",
         true,
         true,
         2,
         {
             {MOVE, 800, 600, 0, 2, 1, 52795, true, 0},
             {DOWN, 0, 800, 600, 2, 1, 52795, true, 0},
             {MOVE, 802, 600, 1, 2, 1, 52795, true, 0},
             {MOVE, 800, 603, 1, 0, 1, 89821, false, 0},
             {TIMER, 0.5f, 0, 0, 0, 1, 89821, false, 0},
             {UP, 0, 0, 0, 2, 1, 52795, true, 0},
             {TIMER, 0.5f, 0, 0, 2, 1, 52795, true, 0},
         }},
        {"button 2 drags at once; button 1 does nothing",
         true,
         true,
         2,
         {
             {DOWN, 1, 800, 600, 2, 1, 52795, true, 0},
             {DOWN, 2, 800, 600, 0, 1, 89821, false, 0},
             {UP, 2, 1, 0, 0, 1, 89821, false, 0},  // button 0 still held
             {UP, 0, 0, 0, 2, 1, 52795, true, 0},
         }},
        {"a small world never leaves the close view",
         false,
         true,
         2,
         {
             {MOVE, 800, 600, 0, 2, 1, 0, true, 0},
             {DOWN, 0, 800, 600, 2, 1, 0, true, 0},
             {UP, 0, 0, 0, 2, 1, 0, true, 0},
             {TIMER, 0.5f, 0, 0, 2, 1, 0, true, 0},
             {DOWN, 2, 800, 600, 0, 1, 89821, false, 0},
             {UP, 2, 0, 0, 2, 1, 0, true, 0},
         }},
        {"a large world without a known position opens on the overview",
         true,
         false,
         3,
         {
             {TICK, 0.1f, 0, 0, 3, 0, 52793, true, 1},
         }},
    };
    // Each case opens a new map, plays its steps and compares state, zoom, cursor and both tags
    // after every step, so a change that comes one step early or late is caught too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scope.state.worldRow = c.large ? kLarge : kSmall;
        scope.state.agentLive = c.live;
        // The cases before it had a live player. The last case expects the overview because no
        // position is known, so one left over from them must not remain.
        GmMapWorldForgetPosition();
        // A second map beside the current one, so that tags are there to follow.
        Place(6, 1, 0, 1150, 1020);
        S().maps = {kCurrent, 6};
        const FrHandle f = Open();
        CMapWorld* w = W(f);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->state, c.startState);
        ASSERT_EQ(Tags(f), (std::vector<u32>{kCurrent, 6}));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            // The meaning of a, b and c depends on the operation. A press always sends an empty
            // held mask; moves and releases take theirs from the step.
            switch (s.op) {
                case DOWN:
                    Mouse(f, FR_MSG_MOUSE_DOWN, u32(s.a), s.b, s.c, 0);
                    break;
                case MOVE:
                    Mouse(f, FR_MSG_MOUSE_MOVE, 5, s.a, s.b, u32(s.c));
                    break;
                case UP:
                    Mouse(f, FR_MSG_MOUSE_UP, u32(s.a), 0, 0, u32(s.b));
                    break;
                case TIMER:
                    // Only timers advance here. In the first case 0.15 s leaves the close view
                    // alone, and 0.1 s more passes the 0.2 s delay and starts the zoom out, still
                    // at zoom 1.
                    FrTimerTickAll(s.a);
                    break;
                case TICK:
                    // Advances a running zoom. The tag style depends on direction as well as zoom:
                    // at 0.5 the table wants style 1 on the way out but already 0 on the way in.
                    Tick(f, s.a);
                    break;
            }
            EXPECT_EQ(w->state, s.state);
            if (!std::isnan(s.zoom)) {
                EXPECT_NEAR(w->camera.zoom, s.zoom, 1e-5f);
            }
            EXPECT_EQ(w->cursor, s.cursor);
            for (u32 map : {kCurrent, 6u}) {
                const FrHandle tag = FrFrameGetChild(f, map + GM_WORLD_TAG_FIRST);
                ASSERT_TRUE(tag);
                // Tags are disabled while the map is dragged or zooming and enabled again once it
                // rests in either view.
                EXPECT_EQ(FrFrameIsEnabled(tag) != 0, s.tagsEnabled) << map;
                // The message after the style message returns the style the tag now has.
                EXPECT_EQ(FrFrameSend(tag, GM_WORLD_TAG_MSG_STYLE + 1, 0, 0), s.style) << map;
            }
        }
        // The frame must be gone before the next case opens its own under the same parent.
        FrFrameDestroy(f);
        FrHandleReleaseDeferred();
    }
}

// The camera starts on the player at (1050, 1040). The drag ends at (1020, 1060), far enough from
// the world's edges that clamping does not alter the result.
TEST_F(MapWorld, DraggingGrabsThePictureAndClosesThePane) {
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    const GmMapVec before = w->camera.centre;
    // A pane open from an earlier click goes when a drag starts.
    const GmWorldPaneParam param{kCurrent, 10, 10};
    FrFrameCreate(f, 0, GM_WORLD_PANE, GmMapInfoProc, FrParam(&param), nullptr);
    Mouse(f, FR_MSG_MOUSE_MOVE, 5, 800, 600, 0);
    Mouse(f, FR_MSG_MOUSE_DOWN, 2, 800, 600, 4);
    // Button 2 starts the drag on the press itself, so the pane is gone before the pointer has
    // moved.
    EXPECT_FALSE(FrFrameGetChild(f, GM_WORLD_PANE));
    // Right 30 and up 20 frame pixels: the picture follows the pointer, so
    // the centre goes left and (world y running down) further down.
    Mouse(f, FR_MSG_MOUSE_MOVE, 5, 830, 620, 4);
    EXPECT_FLOAT_EQ(w->camera.centre.x, before.x - 30);
    EXPECT_FLOAT_EQ(w->camera.centre.y, before.y + 20);
    // The target has to move with the centre. The camera travels towards its target on later
    // ticks, so one left behind would pull the picture back after the drag.
    EXPECT_FLOAT_EQ(w->camera.target.x, w->camera.centre.x);
    Mouse(f, FR_MSG_MOUSE_UP, 2, 830, 620, 0);
    EXPECT_EQ(w->state, u32(GM_WORLD_ZOOMED_IN));
}

// ---------------------------------------------------------------- tag set

TEST_F(MapWorld, TagSetFollowsTheRules) {
    // One opening of the map: world number, player flag 11, the port list's entry map, the
    // player's hall, and the maps that should then have tags.
    struct Case {
        const char* name;
        u32 world, flag11, entry0, hall;
        std::vector<u32> want;
    };
    // 10 no place; 11 a port; 12 hidden; 13 own hall type; 14 a plain town;
    // 15 locked; 16 placed by its rectangle alone.
    const Case cases[] = {
        {"no port list: the port has no tag", 0, 1, GM_MAP_NONE, GM_MAP_NONE, {kCurrent, 14, 16}},
        {"a port list brings the port", 0, 1, 30, GM_MAP_NONE, {kCurrent, 11, 14, 16}},
        {"only the own hall", 0, 1, GM_MAP_NONE, 13, {kCurrent, 13, 14, 16}},
        {"world 3 restricted: halls alone", 3, 0, GM_MAP_NONE, 13, {13}},
        {"world 3 with player flag 11: not restricted", 3, 1, GM_MAP_NONE, 13, {kCurrent, 13, 14, 16}},
    };
    // All the placed points lie within the close view around the player, so a missing tag is due
    // to a rule and not to distance.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These are set before Open because the tags are already chosen when it returns.
        S().flag11 = c.flag11;
        S().entry[0] = c.entry0;
        S().hall = c.hall;
        Place(10, 1, 0, 0, 0);
        Place(11, 1, GM_MAP_FLAG_PORT, 1060, 1100);
        Place(12, 1, GM_MAP_FLAG_HIDDEN, 1070, 1100);
        Place(13, 4, 0, 1080, 1100);
        Place(14, 1, 0, 1090, 1100);
        Place(15, 1, 0, 1095, 1100);
        ConstMissionRecord& r = Place(16, 2, 0, 0, 0);
        // Its tag position is (0, 0), which alone counts as no place, as for map 10. The rectangle
        // is what gives it a tag.
        r.area[0] = 1200, r.area[1] = 1100, r.area[2] = 1300, r.area[3] = 1200;
        S().locked = {15};
        Place(30, 1, 0, 0, 0);
        // Map 30 is left out on purpose. It serves only as the port list's entry and is never
        // expected as a tag.
        S().maps = {kCurrent, 10, 11, 12, 13, 14, 15, 16};
        const FrHandle f = Open(c.world);
        EXPECT_EQ(Tags(f), c.want);
        FrFrameDestroy(f);
        FrHandleReleaseDeferred();
    }
}

// Checks the edges of the area that gets tags, then the two ways the set changes: an event that
// asks for every map, and a camera move that goes back to the near ones.
TEST_F(MapWorld, CloseViewKeepsTagsNearTheVisibleRectangleOnly) {
    // Visible: 1600 x 1200 frame pixels at one a world pixel around the
    // player at (1050, 1040), clamped into the world: x 250..1850, y 440..1640.
    // Candidates reach 200 pixels further left and right, 100 up and down.
    struct Spot {
        u32 map;
        u32 x, y;
        bool close;
    };
    // Pairs on either side of each edge. Left is 250 - 200 = 50, so 60 is in and 40 out. Right is
    // 1850 + 200 = 2050, itself excluded. The upper edge is 440 - 100 = 340, included; the lower
    // is 1640 + 100 = 1740, excluded.
    const Spot spots[] = {
        {20, 60, 1000, true},   {21, 40, 1000, false},  {22, 2049, 1000, true}, {23, 2050, 1000, false},
        {24, 1000, 340, true},  {25, 1000, 339, false}, {26, 1000, 1739, true}, {27, 1000, 1740, false},
    };
    S().maps = {kCurrent};
    for (const Spot& s : spots) {
        Place(s.map, 1, 0, s.x, s.y);
        S().maps.push_back(s.map);
    }
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    const GmMapRectF v = GmMapCameraGetVisible(&w->camera);
    // The spots were chosen for exactly this rectangle, so the test stops here if the camera opens
    // elsewhere.
    ASSERT_FLOAT_EQ(v.x0, 250);
    ASSERT_FLOAT_EQ(v.y0, 440);
    std::vector<u32> close = {kCurrent}, all = {kCurrent};
    for (const Spot& s : spots) {
        all.push_back(s.map);
        if (s.close)
            close.push_back(s.map);
    }
    // Opening places the tags after the first resize: visible-only.
    EXPECT_EQ(Tags(f), close);
    // A guild change asks for every map.
    Send(f, GM_WORLD_EVENT_GUILD_A, nullptr);
    EXPECT_EQ(Tags(f), all);
    // The camera moving picks the visible ones again.
    GmMapCameraSetTarget(&w->camera, {1160, 1040}, false);
    // One short tick moves the camera some way towards the target. How far is not assumed: the
    // expected set below is worked out from the rectangle actually reached.
    Tick(f, 0.05f);
    const GmMapRectF moved = GmMapCameraGetVisible(&w->camera);
    ASSERT_GT(moved.x0, v.x0);
    // The current map stays in whatever the step: even at the target the left edge is only 360,
    // well short of its tag at 1050.
    std::vector<u32> now = {kCurrent};
    // The same half-open test as the table's. Any move to the right brings in map 23 at x 2050,
    // and map 20 at x 60 drops out once the left edge passes 260.
    for (const Spot& s : spots)
        if (moved.x0 - 200 <= float(s.x) && float(s.x) < moved.x1 + 200 && moved.y0 - 100 <= float(s.y) &&
            float(s.y) < moved.y1 + 100)
            now.push_back(s.map);
    EXPECT_EQ(Tags(f), now);
    // The move is sideways only, so maps 25 and 27, just beyond the upper and lower edges, stay
    // out. If the tags had not been chosen again, the set would still equal all.
    EXPECT_NE(now, all);
    // Each tag is centred on its map's point.
    Paint();
    const FrHandle tag = FrFrameGetChild(f, kCurrent + GM_WORLD_TAG_FIRST);
    FrPoint pos{};
    FrSize size{};
    FrFrameGetGeometry(tag, &pos, &size, nullptr, nullptr);
    const GmMapVec at = GmMapCameraWorldToFrame(&w->camera, {1050, 1040}, w->frameSize);
    EXPECT_FLOAT_EQ(pos.x + size.width / 2, at.x);
    EXPECT_FLOAT_EQ(pos.y + size.height / 2, at.y);
}

// ---------------------------------------------------------------- travel

TEST_F(MapWorld, TravelBroadcastsAndClosesHalfASecondLater) {
    // The three routes to a travel request: a double click on a tag, the travel button of the pane
    // a click opens, and a choice control inside the map.
    enum How { DOUBLE_CLICK, PANE, CHOICE };
    struct Case {
        const char* name;
        How how;
        u32 map;
        bool guild;
        std::vector<std::string> heard;
        bool closes;
    };
    const Case cases[] = {
        {"a town: its default district", DOUBLE_CLICK, 40, true, {"map 40 2 3 0"}, true},
        {"an alias travels to its target", DOUBLE_CLICK, 41, true, {"map 40 2 3 0"}, true},
        {"a port map goes nowhere and stays open", DOUBLE_CLICK, 42, true, {}, false},
        {"a hall: the own guild's id", DOUBLE_CLICK, 43, true, {"hall 1..16"}, true},
        {"a hall without a guild: nothing", DOUBLE_CLICK, 43, false, {}, false},
        {"the pane's choice: its chooser's district", PANE, 40, true, {"map 40 2 3 4"}, true},
        {"a choice control's offer", CHOICE, 44, true, {"map 44 7 6 5"}, true},
    };
    // Each case checks the broadcast at once and the closing later, because the map announces the
    // travel immediately but stays open for another half second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S().guild = c.guild;
        // Makes map 43 the player's own hall so that it gets a tag. The case without a guild still
        // has that tag, and it is the missing guild id that stops the travel.
        S().hall = 43;
        S().entry[0] = 45;  // a port list, so that the port has its tag
        Place(40, 1, 0, 1010, 1100);
        // Place resets relatedMap to GM_MAP_NONE, so the alias target is set afterwards through
        // the returned row.
        Place(41, 1, GM_MAP_FLAG_ALIAS, 1020, 1100).relatedMap = 40;
        Place(42, 1, GM_MAP_FLAG_PORT, 1030, 1100);
        Place(43, 4, 0, 1040, 1100);
        // No position and not in the map list, so it has no tag. Travel to it can come only from
        // the choice control's offer.
        Place(44, 1, 0, 0, 0);
        Place(45, 1, 0, 0, 0);
        S().maps = {kCurrent, 40, 41, 42, 43};
        const FrHandle f = Open();
        // Drops whatever was noted while the map opened, so that the close request is the only
        // note the checks can find.
        TakeNotes();
        if (c.how == DOUBLE_CLICK) {
            const FrHandle tag = FrFrameGetChild(f, c.map + GM_WORLD_TAG_FIRST);
            ASSERT_TRUE(tag);
            Notify(tag, 7);
        } else if (c.how == PANE) {
            const FrHandle tag = FrFrameGetChild(f, c.map + GM_WORLD_TAG_FIRST);
            ASSERT_TRUE(tag);
            Notify(tag, 6);
            const FrHandle pane = FrFrameGetChild(f, GM_WORLD_PANE);
            ASSERT_TRUE(pane);
            const FrHandle chooser = FrFrameGetChild(pane, GM_INFO_DISTRICT);
            ASSERT_TRUE(chooser);
            // The chooser's pick differs from the default only in its last field, district 4
            // instead of 0. That is how the expected "map 40 2 3 4" shows that the pick was used.
            const DistrictLocation picked{40, 2, 3, 4};
            // The pane has to hear the pick before the travel button is pressed, or it would
            // travel without it.
            FrFrameNotifyParent(chooser, 6, FrParam(&picked), 0);
            Notify(FrFrameGetChild(pane, GM_INFO_TRAVEL), 6);
            EXPECT_FALSE(FrFrameGetChild(f, GM_WORLD_PANE));
        } else {
            // No part of the map makes child 3: a control standing there.
            const FrHandle choice = Make(f, 3, GM_WORLD_CHOICE);
            // On being asked, the control writes four values into the caller's buffer: map,
            // region, language, district. They reach the broadcast unchanged as "map 44 7 6 5".
            OnMessage(3, [](const FrMessage* msg, FrParam w, FrParam) -> std::optional<u32> {
                if (msg->id != GM_WORLD_CHOICE_MSG_ASK)
                    return std::nullopt;
                auto* out = reinterpret_cast<u32*>(w);
                out[0] = 44, out[1] = 7, out[2] = 6, out[3] = 5;
                return 0u;
            });
            Notify(choice, 11);
        }
        EXPECT_EQ(Take(&heard), c.heard);
        // 0.45 s is just short of the half second and the next 0.1 s goes past it, so the two
        // checks bracket the delay.
        FrTimerTickAll(0.45f);
        EXPECT_EQ(TakeNotes(), std::vector<std::string>{});
        FrTimerTickAll(0.1f);
        // The close button notifies the map, which asks the game view to close it.
        EXPECT_EQ(TakeNotes(), c.closes ? std::vector<std::string>{"?6"} : std::vector<std::string>{});
        FrFrameDestroy(f);
        FrHandleReleaseDeferred();
        // Takes the choice control's handler away again, so that it does not answer in a later
        // case.
        OnMessage(3, nullptr);
    }
}

// The pane opens from the tag towards the middle of the frame. A tag left of and below the centre
// gets it to the right and above, which is the case tried here.
TEST_F(MapWorld, TagClickOpensOnePaneBesideTheTag) {
    Place(40, 1, 0, 900, 1100);   // left of the centre, below it on screen
    Place(46, 2, 0, 1200, 1000);  // a label alone: no travel, no pane
    S().maps = {kCurrent, 40, 46};
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    Notify(FrFrameGetChild(f, 46 + GM_WORLD_TAG_FIRST), 6);
    EXPECT_FALSE(FrFrameGetChild(f, GM_WORLD_PANE));
    Notify(FrFrameGetChild(f, 40 + GM_WORLD_TAG_FIRST), 6);
    const FrHandle pane = FrFrameGetChild(f, GM_WORLD_PANE);
    ASSERT_TRUE(pane);
    Paint();
    FrPoint pos{};
    FrSize size{};
    FrFrameGetGeometry(pane, &pos, &size, nullptr, nullptr);
    // The visible part starts at (250, 440), so the tag is at x 900 - 250 = 650 and y 1200 - (1100
    // - 440) = 540. The pane's lower left corner then belongs at (678, 568).
    const GmMapVec tag = GmMapCameraWorldToFrame(&w->camera, {900, 1100}, w->frameSize);
    // The offsets below hold for this quarter of the frame only, so the test first makes sure the
    // tag is in it.
    ASSERT_LT(tag.x, 800);
    ASSERT_LT(tag.y, 600);
    EXPECT_FLOAT_EQ(pos.x, tag.x + 28);
    EXPECT_FLOAT_EQ(pos.y, tag.y + 28);
    // A second click replaces it.
    Notify(FrFrameGetChild(f, 40 + GM_WORLD_TAG_FIRST), 6);
    EXPECT_TRUE(FrFrameGetChild(f, GM_WORLD_PANE));
    // A different handle shows that the pane was made anew and not just left open.
    EXPECT_NE(FrFrameGetChild(f, GM_WORLD_PANE), pane);
}

// The leave button belongs to a current map of type 4, so the type is set before the map opens.
// Leaving goes out as a broadcast, while the close button notifies at once, without the
// half-second delay of travel.
TEST_F(MapWorld, ButtonsCloseAndLeaveTheHall) {
    scope.Current().mapType = 4;
    const FrHandle f = Open();
    ASSERT_TRUE(FrFrameGetChild(f, GM_WORLD_LEAVE_HALL));
    TakeNotes();
    Notify(FrFrameGetChild(f, GM_WORLD_LEAVE_HALL), 6);
    EXPECT_EQ(Take(&heard), std::vector<std::string>{"leave hall"});
    Notify(FrFrameGetChild(f, GM_WORLD_CLOSE), 6);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"?6"});
}

// ---------------------------------------------------------------- inset, keys, quest

TEST_F(MapWorld, InsetFollowsItsPreferenceButtonAndKey) {
    // The current map lies below the world's visible part: an inset map.
    ConstMissionRecord& m = scope.Current();
    // The rectangle starts at y 5000, beyond the world's height of 4096, so the player cannot be
    // shown at a true position. The tag at (3050, 3900) is still inside the world.
    m.area[0] = 3000, m.area[1] = 5000, m.area[2] = 3100, m.area[3] = 5080;
    m.worldMapX = 3050, m.worldMapY = 3900;
    struct Case {
        u32 pref;
        bool openAtStart;
    };
    // Starts once closed and once open, so the key and the button are each tried in both
    // directions.
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.pref);
        S().prefs[GM_WORLD_PREF_INSET] = c.pref;
        S().calls.clear();
        S().anchors.clear();
        const FrHandle f = Open();
        CMapWorld* w = W(f);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->inset, 1u);
        ASSERT_TRUE(FrFrameGetChild(f, GM_WORLD_INSET_BUTTON));
        EXPECT_EQ(FrFrameGetChild(f, GM_WORLD_INSET) != 0, c.openAtStart);
        const FrHandle arrow = FrFrameGetChild(f, GM_WORLD_ARROW);
        ASSERT_TRUE(arrow);
        // The player's arrow and the inset exclude each other: the arrow on the main picture is
        // hidden for as long as the inset is open.
        EXPECT_EQ(FrFrameIsShown(arrow) != 0, !c.openAtStart);
        if (c.openAtStart) {
            // Opening the inset from the preference writes the preference again, so this one call
            // is expected even though the value does not change.
            EXPECT_EQ(S().calls, std::vector<std::string>{"pref 70=1"});
            EXPECT_FALSE(S().anchors.empty());
        }
        S().calls.clear();
        // Key 182 toggles in the close view.
        KeyTo(f, GM_WORLD_KEY_INSET, 0);
        EXPECT_EQ(FrFrameGetChild(f, GM_WORLD_INSET) != 0, !c.openAtStart);
        EXPECT_EQ(FrFrameIsShown(arrow) != 0, c.openAtStart);
        // The button toggles back.
        Notify(FrFrameGetChild(f, GM_WORLD_INSET_BUTTON), 6);
        EXPECT_EQ(FrFrameGetChild(f, GM_WORLD_INSET) != 0, c.openAtStart);
        // Key first, then button: starting open gives 70=0 and then 70=1, starting closed the
        // reverse. After both the preference is back at its starting value.
        EXPECT_EQ(S().calls, (std::vector<std::string>{c.openAtStart ? "pref 70=0" : "pref 70=1",
                                                       c.openAtStart ? "pref 70=1" : "pref 70=0"}));
        // The inset closing itself.
        if (const FrHandle inset = FrFrameGetChild(f, GM_WORLD_INSET)) {
            // Reached only in the case that started open, since the other one has just closed its
            // inset again.
            S().calls.clear();
            // The same notification the inset would send to its parent. The map must handle it
            // like the button: store 0 and bring the arrow back.
            const FrNotifyRecord closing{inset, GM_WORLD_INSET, FR_NOTIFY_CLOSE_REQUEST, 0, 0, 0};
            Send(f, FR_MSG_CHILD_NOTIFY, &closing);
            EXPECT_EQ(S().calls, std::vector<std::string>{"pref 70=0"});
            EXPECT_TRUE(FrFrameIsShown(arrow));
        }
        FrFrameDestroy(f);
        FrHandleReleaseDeferred();
    }
}

TEST_F(MapWorld, InsetKeyWorksOnlyInTheCloseView) {
    ConstMissionRecord& m = scope.Current();
    m.area[0] = 3000, m.area[1] = 5000, m.area[2] = 3100, m.area[3] = 5080;
    m.worldMapX = 3050, m.worldMapY = 3900;
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->state, u32(GM_WORLD_ZOOMED_IN));
    // Zoomed out: the key does nothing and the button is hidden.
    FrFrameSetTimer(f, 1, 0.01f);
    // Timer 1 is the one a click starts to zoom out. Setting it directly gets to the zoom without
    // the click or its 0.2 s wait.
    FrTimerTickAll(0.02f);
    ASSERT_EQ(w->state, u32(GM_WORLD_ZOOMING_OUT));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(f, GM_WORLD_INSET_BUTTON)));
    KeyTo(f, GM_WORLD_KEY_INSET, 0);
    EXPECT_FALSE(FrFrameGetChild(f, GM_WORLD_INSET));
    // Five ticks of 0.1 s are 0.5 s, past the 0.4 s a zoom takes, so the map has settled in the
    // overview.
    for (int i = 0; i < 5; ++i)
        Tick(f, 0.1f);
    ASSERT_EQ(w->state, u32(GM_WORLD_OVERVIEW));
    KeyTo(f, GM_WORLD_KEY_INSET, 0);
    EXPECT_FALSE(FrFrameGetChild(f, GM_WORLD_INSET));
}

// The request needs three things together: player flag 3, not observing, and modifiers 6. The
// first case has all of them, and each of the others breaks exactly one.
TEST_F(MapWorld, PointKeyAsksToMoveToTheWorldPointUnderThePointer) {
    struct Case {
        u32 flag3, observing, modifiers;
        bool asks;
    };
    const Case cases[] = {{1, 0, 6, true}, {0, 0, 6, false}, {1, 1, 6, false}, {1, 0, 2, false}};
    for (const Case& c : cases) {
        S().flag3 = c.flag3;
        scope.state.observing = c.observing;
        S().calls.clear();
        const FrHandle f = Open();
        CMapWorld* w = W(f);
        ASSERT_TRUE(w);
        // The pointer on the player: back to its game units.
        const GmMapVec at = GmMapCameraWorldToFrame(&w->camera, {1050, 1040}, w->frameSize);
        // The key event has no position, so the map uses the pointer's last move. It has to be
        // sent before the key.
        Mouse(f, FR_MSG_MOUSE_MOVE, 5, at.x, at.y, 0);
        KeyTo(f, GM_WORLD_KEY_POINT, c.modifiers);
        // The point under the pointer is world (1050, 1040). Back in game units that is 50 x 96 =
        // 4800 and 7680 - 40 x 96 = 3840.
        EXPECT_EQ(S().calls, c.asks ? std::vector<std::string>{"move 4800 3840"} : std::vector<std::string>{})
            << c.flag3 << c.observing << c.modifiers;
        FrFrameDestroy(f);
        FrHandleReleaseDeferred();
    }
}

TEST_F(MapWorld, QuestEventsSetAndClearTheMarker) {
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    Place(50, 1, 0, 2000, 2100);
    // Builds the events' layout of six words: the quest, x and y, two unused here, and the map.
    // The coordinates are floats stored bit for bit, hence memcpy and not a conversion.
    auto Event = [&](u32 id, u32 quest, float x, float y, u32 map) {
        u32 e[6] = {quest, 0, 0, 0, 0, map};
        std::memcpy(&e[1], &x, 4);
        std::memcpy(&e[2], &y, 4);
        Send(f, id, e);
    };
    // This map: the marker from game units, no arrow point.
    Event(GM_WORLD_EVENT_QUEST_A, 7, 4800, 3840, kCurrent);
    EXPECT_EQ(w->view.quest, 7);
    // A point that is not finite means nothing to draw. Marker 0 is used only when the quest is on
    // another map; marker 1 is the quest's own place.
    EXPECT_FALSE(std::isfinite(w->view.markers[0].point.x));
    EXPECT_FLOAT_EQ(w->view.markers[1].point.x, 1050);
    EXPECT_FLOAT_EQ(w->view.markers[1].point.y, 1040);
    // Another map: the marker converted through the current map, then the
    // other map's place (its tag 35 pixels up).
    Event(GM_WORLD_EVENT_QUEST_B, 8, 0, 7680, 50);
    EXPECT_EQ(w->view.quest, 8);
    // Game point (0, 7680) is the current map's upper left corner, so x comes out as the
    // rectangle's left edge, 1000.
    EXPECT_FLOAT_EQ(w->view.markers[0].point.x, 1000);
    EXPECT_FLOAT_EQ(w->view.markers[1].point.x, 2000);
    // The other map's tag is at (2000, 2100), and the marker stands 35 pixels above it: 2100 - 35
    // = 2065.
    EXPECT_FLOAT_EQ(w->view.markers[1].point.y, 2065);
    // A map beyond the table has no place: no point, no end of the process.
    Event(GM_WORLD_EVENT_QUEST_C, 9, 0, 7680, 5000);
    EXPECT_EQ(w->view.quest, 9);
    EXPECT_FALSE(std::isfinite(w->view.markers[1].point.x));
    // While a quest is active, events about others change nothing.
    S().quest = true;
    // From here the quest reader reports quest 9 as active, so the event for quest 10 must leave
    // the view as it is.
    S().questId = 9;
    Event(GM_WORLD_EVENT_QUEST_A, 10, 4800, 3840, kCurrent);
    EXPECT_EQ(w->view.quest, 9);
    // Gone: only for the quest shown.
    Event(GM_WORLD_EVENT_QUEST_GONE, 10, 0, 0, 0);
    EXPECT_EQ(w->view.quest, 9);
    Event(GM_WORLD_EVENT_QUEST_GONE, 9, 0, 0, 0);
    // -1 stands for no quest in the view.
    EXPECT_EQ(w->view.quest, -1);
    Event(GM_WORLD_EVENT_QUEST_A, 9, 4800, 3840, GM_MAP_NONE);
    EXPECT_EQ(w->view.quest, 9);
    // The clear event names quest 0 and still removes quest 9: unlike the gone event it does not
    // compare numbers.
    Event(GM_WORLD_EVENT_QUEST_CLEAR, 0, 0, 0, 0);
    EXPECT_EQ(w->view.quest, -1);
}

// The arrow takes its heading from the x and y of the view direction. Looking straight down leaves
// both at 0, which has no length to divide by, so the last heading must be kept.
TEST_F(MapWorld, ArrowKeepsItsHeadingWhenLookingStraightDown) {
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    const FrHandle arrow = FrFrameGetChild(f, GM_WORLD_ARROW);
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(FrFrameIsShown(arrow));
    S().direction[0] = 3, S().direction[1] = -4, S().direction[2] = 0;
    Tick(f, 0.01f);
    // (3, -4) has length 5, so the heading is (3 / 5, -4 / 5) = (0.6, -0.8).
    EXPECT_FLOAT_EQ(w->direction.x, 0.6f);
    EXPECT_FLOAT_EQ(w->direction.y, -0.8f);
    S().direction[0] = 0, S().direction[1] = 0, S().direction[2] = -1;
    Tick(f, 0.01f);
    EXPECT_FLOAT_EQ(w->direction.x, 0.6f);
    EXPECT_FLOAT_EQ(w->direction.y, -0.8f);
    // Centred on the player.
    Paint();
    FrPoint pos{};
    FrSize size{};
    FrFrameGetGeometry(arrow, &pos, &size, nullptr, nullptr);
    const GmMapVec at = GmMapCameraWorldToFrame(&w->camera, {1050, 1040}, w->frameSize);
    // The arrow is 32 pixels wide and positioned by its corner, so half of that, 16, is taken off
    // to centre it.
    EXPECT_FLOAT_EQ(pos.x, at.x - 16);
    EXPECT_FLOAT_EQ(pos.y, at.y - 16);
    EXPECT_FLOAT_EQ(size.width, 32);
}

// Feeds the same inputs to the C++ functions and to a Python script and compares the results as
// text. Each input line has one result line, so the order of mine must follow the order in which
// input is built.
TEST_F(MapWorld, ArrowTurnInsetRectangleAndEasingMatchTheReference) {
    const float headings[][2] = {{0, 1}, {1, 0}, {0, -1}, {-0.6f, 0.8f}};
    // One point in each quarter of the 4096 x 4096 world, whose middle is at 2048, so each side
    // the inset may be put on is tried.
    const struct {
        float px, py;
    } points[] = {{100, 200}, {3000, 200}, {100, 3000}, {3000, 3000}};
    const float eases[] = {0.25f, 0.5f, 0.75f, 0.1f};
    std::string input;
    std::vector<std::string> mine;
    char line[256];
    // Six significant digits, so that differences in the last bits of a float do not show. The
    // script has to print in the same format, because whole lines are compared.
    auto Row = [](const float* v, int n) {
        std::string s;
        char b[32];
        for (int i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%s%.6g", i ? " " : "", double(v[i]));
            s += b;
        }
        return s;
    };
    for (const auto& h : headings) {
        // Nine significant digits are enough to carry a float through text without loss, so the
        // script starts from the very value used here, such as -0.6f.
        std::snprintf(line, sizeof line, "A %.9g %.9g\n", double(h[0]), double(h[1]));
        input += line;
        float rows[2][4];
        GmMapWorldArrowTransform(h[0], h[1], rows);
        const float flat[8] = {rows[0][0], rows[0][1], rows[0][2], rows[0][3],
                               rows[1][0], rows[1][1], rows[1][2], rows[1][3]};
        mine.push_back(Row(flat, 8));
    }
    const GmMapRectI world{0, 0, 4096, 4096};
    for (const auto& p : points) {
        // The 100 x 80 after the point is the inset's size and the last four numbers are the world
        // rectangle, the same values passed to the call below.
        std::snprintf(line, sizeof line, "I %g %g 100 80 0 0 4096 4096\n", double(p.px), double(p.py));
        input += line;
        const GmMapRectF r = GmMapWorldInsetRect({p.px, p.py}, {100, 80}, world);
        const float flat[4] = {r.x0, r.y0, r.x1, r.y1};
        mine.push_back(Row(flat, 4));
    }
    for (float u : eases) {
        std::snprintf(line, sizeof line, "E %.9g\n", double(u));
        input += line;
        // At 0.25 this gives 0.15625, the value the zoom table uses for its first tenth of a
        // second.
        const float e = GmMapWorldSmoothstep(u);
        mine.push_back(Row(&e, 1));
    }
    std::string out;
    // Stops if the script does not end with 0, since its output would then be no reference to
    // compare with.
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/WorldMap/map_world_oracle.py"},
                            input, &out),
              0);
    std::vector<std::string> ref;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        ref.push_back(l);
    EXPECT_EQ(mine, ref);
}

// A hall map is used so that both buttons exist. They sit in the top right corner, the close
// button 4 pixels from the edge and the leave button directly to its left.
TEST_F(MapWorld, ResizeLaysOutTheButtonsAndTitle) {
    scope.Current().mapType = 4;
    const FrHandle f = Open();
    const FrHandle close = FrFrameGetChild(f, GM_WORLD_CLOSE), leave = FrFrameGetChild(f, GM_WORLD_LEAVE_HALL);
    ASSERT_TRUE(close && leave);
    Paint();
    FrPoint a{}, b{};
    FrSize sa{}, sb{};
    FrFrameGetGeometry(close, &a, &sa, nullptr, nullptr);
    FrFrameGetGeometry(leave, &b, &sb, nullptr, nullptr);
    EXPECT_FLOAT_EQ(a.x + sa.width, 1600 - 4);
    EXPECT_GE(sa.width, 120);
    EXPECT_FLOAT_EQ(b.x + sb.width, a.x);
    // The origin is bottom left, so position plus height is the upper edge, and 1200 means the
    // button touches the top of the frame.
    EXPECT_FLOAT_EQ(a.y + sa.height, 1200);
    // A smaller frame: the camera's viewport and the buttons follow.
    FrFrameSetRect(view, {0, 0}, {800, 600});
    Paint();
    CMapWorld* w = W(f);
    EXPECT_FLOAT_EQ(w->camera.viewport.x, 800);
    EXPECT_FLOAT_EQ(w->camera.viewport.y, 600);
    Paint();
    FrFrameGetGeometry(close, &a, &sa, nullptr, nullptr);
    EXPECT_FLOAT_EQ(a.x + sa.width, 800 - 4);
    EXPECT_FLOAT_EQ(a.y + sa.height, 600);
}

// The explored cells grew: the fog within 5000 game units of the player is
// written anew in small patches, and nothing else.
TEST_F(MapWorld, ExploredEventRefreshesTheFogAroundThePlayer) {
    // A copy of the empty hooks with just the fog computation filled in. The fog is then real
    // while the cells still have no pictures.
    GmMapViewHooks hooks = kNoTiles;
    hooks.fogCompute = GmMapFogCompute;
    GmMapViewSetHooks(&hooks);
    const FrHandle f = Open();
    CMapWorld* w = W(f);
    ASSERT_TRUE(w);
    // One fog texture for each of the 8 x 8 tiles of the large world.
    ASSERT_EQ(w->view.fogTextures.size(), 64u);
    (void)frtest::TakeRecLog();
    Send(f, GM_WORLD_EVENT_EXPLORED, nullptr);
    // 5000 game units at 96 a pixel are about 52.1 world pixels, so the refreshed square runs from
    // about 997.9 to 1102.1 in x and 987.9 to 1092.1 in y.
    const float reach = 5000.0f / 96.0f;
    const std::vector<GmMapFogPatch> want = GmMapFogPatches(&w->view, 1050 - reach, 1040 - reach, 1050 + reach, 1040 + reach);
    std::vector<std::string> blits;
    for (const std::string& line : frtest::TakeRecLog())
        if (line.rfind("blt ", 0) == 0)
            blits.push_back(line);
    ASSERT_FALSE(want.empty());
    // Equal counts mean that no texture write happened beyond the expected patches.
    ASSERT_EQ(blits.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // Patches are compared in order by their position in the log line. The space at the end
        // keeps a y of 4 from matching a line that says 48.
        EXPECT_NE(blits[i].find("@" + std::to_string(want[i].x) + "," + std::to_string(want[i].y) + " "), std::string::npos)
            << blits[i];
        // A patch as wide as the texture would mean that the fog was written whole and not in
        // part.
        EXPECT_LT(want[i].width, w->view.fogSize);
    }
}

}  // namespace gmmapworldtest
