// The map window on the recording back end: its layers and their order, the
// wheel and drags, following under a fake clock, drops, the arrow and the
// callout.
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapwindowtest {

using namespace ctltest;
using gmmapwindowkit::MapWindowScope;

// What kOps answers and what the window and its layers did. It outlives the single test, so SetUp
// resets it.
struct Script {
    std::vector<std::string> calls;
    // No layer has kind 99, so by default each layer lets the click pass.
    u32 takesClick = 99;  // the layer kind that takes button downs
    u32 flag4 = 0;
    bool party = false, hero = false;
    float direction[3] = {0, 1, 0};
    std::vector<std::string> moves;
};
Script& S() {
    static Script s;
    return s;
}

// Stands in for the real layers and logs each call as its kind and a word, such as "3 draw", so
// that one list shows both which layers were called and in what order.
class RecLayer : public CMapLayer {
public:
    // m_kind is set in the initialiser list, before the body logs it.
    explicit RecLayer(u32 kind) : m_kind(kind) { Log("made"); }
    ~RecLayer() override { Log("gone"); }
    void Update(float) override { Log("update"); }
    u32 OnMouseDown(const FrMouseMsg*) override {
        Log("down");
        // A nonzero answer claims the click and keeps the window from asking further layers or
        // starting a drag.
        return m_kind == S().takesClick ? 1 : 0;
    }
    void OnHover(const FrMouseMsg*) override { Log("hover"); }
    // Logged as the decimal offset from 0x10000000: event 0x10000164 appears as "event 356".
    void OnEvent(u32 id, FrParam) override { Log("event " + std::to_string(id - 0x10000000)); }
    void OnZoomChanged() override { Log("zoom"); }
    void Draw() override { Log("draw"); }
    void DrawOverlay() override { Log("overlay"); }

private:
    void Log(const std::string& what) { S().calls.push_back(std::to_string(m_kind) + " " + what); }
    u32 m_kind;
};

const GmMapWindowOps kOps = {
    [] { return S().flag4; },
    [](float x, float y) { S().moves.push_back(std::to_string(int(x)) + " " + std::to_string(int(y))); },
    [] { return S().party; },
    [] { return S().hero; },
    [](u32 variant, float out[3]) {
        // Goes into the same list as the layers' calls, so a test that compares the whole list
        // must clear it after the last update.
        S().calls.push_back("direction " + std::to_string(variant));
        for (u32 i = 0; i < 3; ++i)
            out[i] = S().direction[i];
    },
    [](u32 kind, CMapWindow*) -> CMapLayer* { return new RecLayer(kind); },
};

// A frame can carry several procedures, so the chain is searched for the window's own entry, whose
// instance is the CMapWindow. Null when the frame has none.
CMapWindow* WindowOf(FrHandle f) {
    FrFrameRecord* rec = FrHandleToRecord(f);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == GmMapWindowProc)
            return static_cast<CMapWindow*>(rec->chain.entries[i].instance);
    return nullptr;
}

// The scope member is built before SetUp, so its quiet ops are installed first and then replaced
// by kOps. It is destroyed after TearDown, so its readers still answer while the windows close.
class MapWindow : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        S() = Script{};
        GmMapWindowSetOps(&kOps);
        // The rectangle of 200 by 100 map pixels goes with bounds of 19200 by 9600: 96 world units
        // to a pixel, the factor used in the tests below.
        ConstMissionRecord& m = scope.PlaceAt(100, 100, 300, 200);
        m.continent = 0;
        m.flags = 0;
        scope.state.bounds = {0, 0, 19200, 9600};
        scope.state.zoom = 1;
        view = Parent();
    }
    void TearDown() override {
        // Takes the windows under it along while kOps is still installed, so their layers end
        // under the ops that made them.
        FrFrameDestroy(view);
        GmMapWindowSetOps(nullptr);
        CtlTest::TearDown();
    }
    // The paint gives the window its layout, so its camera knows the 400 by 300 view before a test
    // touches it.
    FrHandle Open(u32 style = 0) {
        FrHandle f = FrFrameCreate(view, style, 40, GmMapWindowProc, 0, nullptr);
        FrFrameSetRect(f, {100, 100}, {400, 300});
        Paint();
        return f;
    }
    // Goes straight to the frame's record, so it reaches the window whether or not it subscribed
    // to the id.
    void Send(FrHandle f, u32 id, const void* w) { FrMsgSendTop(FrHandleToRecord(f), id, FrParam(w), 0); }
    // Positions are normalised: 0 is the frame's centre and -1 to 1 spans it, so one unit is 200
    // pixels across and 150 down. In held, 1 stands for the left button and 2 for the right.
    FrMouseMsg Mouse(u32 button, float x, float y, u32 held = 0, u32 modifiers = 0) {
        return FrMouseMsg{button, 0, x, y, 1, held, modifiers};
    }
    void Tick(FrHandle f, float dt) { Send(f, FR_MSG_UPDATE, &dt); }
    // Returns the entries that end in the given word and then clears the whole log, the entries
    // that did not match included. A second call straight after it finds nothing.
    std::vector<std::string> Calls(const std::string& what) {
        std::vector<std::string> out;
        for (const std::string& c : S().calls)
            if (c.size() > what.size() && c.compare(c.size() - what.size(), what.size(), what) == 0)
                out.push_back(c);
        S().calls.clear();
        return out;
    }

    MapWindowScope scope;
    FrHandle view = 0;
};

TEST_F(MapWindow, LayersFollowTheMapKindAndEventsReachEveryLayerInOrder) {
    struct Case {
        u32 instanceType, observing;
        bool party, hero, picture;
        std::vector<std::string> made;
    };
    // Layer 0 replaces layer 1 for an observer, or for a picture while the instance type is 0.
    // Layer 2 needs instance type 1 and a party or a hero, so the hero in the first case adds
    // nothing.
    const Case cases[] = {
        {0, 0, false, true, false, {"1 made", "3 made"}},
        {0, 0, false, false, true, {"0 made", "3 made"}},
        {1, 0, true, false, false, {"1 made", "2 made", "3 made"}},
        {1, 0, false, true, true, {"1 made", "2 made", "3 made"}},
        {1, 1, false, false, false, {"0 made", "3 made", "4 made"}},
    };
    for (const Case& c : cases) {
        scope.state.instanceType = c.instanceType;
        scope.state.observing = c.observing;
        S().party = c.party;
        S().hero = c.hero;
        // The row lives as long as the scope, so both fields are written in every case, or a
        // picture would carry over into the next one.
        scope.Current().secondFile = c.picture ? 77 : 0;
        scope.Current().flags = c.picture ? 0x40000 : 0;
        // The window writes its zoom into the state, so the 2.5 of one case has to be undone
        // before the next.
        scope.state.zoom = 1;
        FrHandle f = Open();
        EXPECT_EQ(Calls("made"), c.made) << c.instanceType << c.observing;
        // A whole map starts zoomed to 2.5.
        EXPECT_EQ(scope.state.zoom, c.made[0] == "0 made" ? 2.5f : 1.0f);
        for (u32 id : {0x10000000u, 0x10000164u, 0x10000165u})
            Send(f, id, nullptr);
        std::vector<std::string> want;
        // 0x165 is sent below but left out here: that id must stop at the window.
        for (u32 id : {0u, 0x164u})
            for (const std::string& m : c.made)
                want.push_back(m.substr(0, 2) + "event " + std::to_string(id));
        S().calls.clear();
        for (u32 id : {0x10000000u, 0x10000164u, 0x10000165u})
            Send(f, id, nullptr);
        std::vector<std::string> got;
        for (const std::string& s : S().calls)
            got.push_back(s);
        EXPECT_EQ(got, want);
        FrFrameDestroy(f);
        // One per layer made, so destroying the window also destroys its layers.
        EXPECT_EQ(Calls("gone").size(), c.made.size());
    }
}

TEST_F(MapWindow, TheSubscribedGameEventsReachTheLayers) {
    FrHandle f = Open();
    const u32 subscribed[] = {0x1000008D, 0x1000009D, 0x1000009E, 0x100000CA, 0x10000147,
                              0x10000149, 0x1000014A, 0x1000014C, 0x1000014B, 0x1000014D};
    S().calls.clear();
    // Unlike Send, a broadcast reaches only frames that subscribed, so a missing subscription
    // shows up as a missing pair of entries.
    for (u32 id : subscribed)
        FrMsgBroadcast(id, 0, 0);
    FrMsgBroadcast(0x10000050, 0, 0);  // not subscribed
    Deliver();
    std::vector<std::string> want;
    // Each event goes to every layer before the next event is handled.
    for (u32 id : subscribed)
        for (const char* layer : {"1 event ", "3 event "})
            want.push_back(layer + std::to_string(id - 0x10000000));
    EXPECT_EQ(S().calls, want);
    FrFrameDestroy(f);
}

TEST_F(MapWindow, WheelAndRightDragZoomWithinLimitsAndAReopenedWindowKeepsIt) {
    FrHandle f = Open();
    const i32 notches[] = {120, 120, 120, 120, 120, 120, -120};
    // Half a zoom step per 120. The sixth notch stays at the limit of 3.5, and the step back
    // starts from there, so nothing is stored beyond it.
    const float want[] = {1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 3.5f, 3.0f};
    for (u32 i = 0; i < 7; ++i) {
        FrMouseMsg m = Mouse(static_cast<u32>(notches[i]), 0, 0);
        Send(f, FR_MSG_WHEEL, &m);
        EXPECT_EQ(scope.state.zoom, want[i]) << i;
    }
    // 7 notches times 2 layers; the sixth counts too, although it leaves the zoom as it was.
    EXPECT_EQ(Calls("zoom").size(), 14u);  // both layers, each notch
    FrFrameDestroy(f);
    f = Open();
    EXPECT_EQ(scope.state.zoom, 3.0f);
    // A right-button drag: a quarter zoom per normalised unit upward.
    FrMouseMsg down = Mouse(1, 0, -0.5f, 2);
    Send(f, FR_MSG_MOUSE_DOWN, &down);
    FrMouseMsg move = Mouse(5, 0, 0.5f, 2);
    Send(f, FR_MSG_MOUSE_MOVE, &move);
    // From -0.5 up to 0.5 is one unit, so 3.0 grows by 0.25.
    EXPECT_EQ(scope.state.zoom, 3.25f);
    move.y = -3.5f;
    Send(f, FR_MSG_MOUSE_MOVE, &move);
    // From 0.5 down to -3.5 is four units, so 3.25 shrinks by 1.
    EXPECT_EQ(scope.state.zoom, 2.25f);
    FrFrameDestroy(f);
}

TEST_F(MapWindow, AClickALayerTakesStartsNoDragAndOthersDrag) {
    FrHandle f = Open();
    CMapWindow* w = WindowOf(f);
    ASSERT_TRUE(w);
    S().takesClick = GM_MAP_LAYER_MARKERS;
    FrMouseMsg down = Mouse(0, 0.1f, 0.1f, 1);
    Send(f, FR_MSG_MOUSE_DOWN, &down);
    EXPECT_EQ(Calls("down"), (std::vector<std::string>{"3 down"}));  // last layer first; it takes it
    EXPECT_EQ(w->dragging, 0u);
    // The drag cursor goes with the drag, so a click that a layer took leaves the cursor alone.
    EXPECT_EQ(FrHandleToRecord(f)->cursor, nullptr);

    S().takesClick = 99;
    Send(f, FR_MSG_MOUSE_DOWN, &down);
    EXPECT_EQ(Calls("down"), (std::vector<std::string>{"3 down", "1 down"}));
    EXPECT_EQ(w->dragging, 1u);
    EXPECT_NE(FrHandleToRecord(f)->cursor, nullptr);
    // The map follows the pointer: half the frame to the right moves the
    // centre left by a quarter of the view width.
    w->camera->clamp = {0, 0, 100000, 100000};
    w->camera->SetCentre({5000, 5000}, true);
    FrMouseMsg move = Mouse(5, 0.6f, 0.1f, 1);
    Send(f, FR_MSG_MOUSE_MOVE, &move);
    // From 0.1 to 0.6 is half a unit, 100 of the 400 pixels at zoom 1, so the centre goes from
    // 5000 to 4900.
    EXPECT_NEAR(w->camera->current.x, 5000 - 100, 1e-3);
    EXPECT_EQ(w->camera->current.y, 5000.0f);
    FrMouseMsg up = Mouse(0, 0.6f, 0.1f, 0);
    Send(f, FR_MSG_MOUSE_UP, &up);
    EXPECT_EQ(w->dragging, 0u);
    // Without a drag moves go to every layer as hover.
    Send(f, FR_MSG_MOUSE_MOVE, &move);
    // Hover runs from the first layer to the last, the opposite of clicks, and no layer can stop
    // it.
    EXPECT_EQ(Calls("hover"), (std::vector<std::string>{"1 hover", "3 hover"}));

    // Flag 4 with modifiers 2 and 4: a move order to the world point.
    S().flag4 = 1;
    // Modifiers 6 is 2 and 4 together.
    FrMouseMsg order = Mouse(0, 0, 0, 1, 6);
    Send(f, FR_MSG_MOUSE_DOWN, &order);
    ASSERT_EQ(S().moves.size(), 1u);
    // The order is handled before the layers are asked, so none of them sees this click.
    EXPECT_TRUE(Calls("down").empty());
    FrFrameDestroy(f);
}

TEST_F(MapWindow, DraggingHoldsTheChaseUntilASecondAfterTheLastMove) {
    for (u32 observing : {0u, 1u}) {
        scope.state.observing = observing;
        scope.state.focusAgent = 7;
        scope.state.agentLive = true;
        scope.state.agentPos[0] = 9600;
        scope.state.agentPos[1] = 4800;
        FrHandle f = Open();
        CMapWindow* w = WindowOf(f);
        ASSERT_TRUE(w);
        CMapWindowCamera* cam = w->camera;
        cam->clamp = {0, 0, 100000, 100000};
        FrMouseMsg down = Mouse(0, 0, 0, 1);
        Send(f, FR_MSG_MOUSE_DOWN, &down);
        ASSERT_EQ(w->dragging, 1u);
        // The player walks while the map is held: no chase.
        const GmMapVec target = cam->target;
        // One second of walking, 10 map pixels per tick, far enough that a chase would have moved
        // the target.
        for (u32 k = 0; k < 10; ++k) {
            scope.state.agentPos[0] += 960;
            Tick(f, 0.1f);
        }
        EXPECT_EQ(cam->target.x, target.x) << observing;
        FrMouseMsg up = Mouse(0, 0, 0, 0);
        Send(f, FR_MSG_MOUSE_UP, &up);
        // Released and standing still: the hold runs out after its time.
        const float hold = observing ? 6.0f : 1.0f;
        u32 ticks = 0;
        // Counts the ticks until the target first moves; the cap of 200 ends the loop if the chase
        // never resumes.
        for (; ticks < 200 && cam->target.x == target.x; ++ticks) {
            scope.state.agentPos[0] += ticks == 0 ? 0.0f : 96.0f;  // keeps moving after release
            Tick(f, 0.25f);
        }
        // The chase resumes on the tick after the hold ends. The tolerance allows one tick either
        // way: 4 to 6 ticks for a player, 24 to 26 for an observer.
        EXPECT_NEAR(ticks * 0.25f, hold + 0.25f, 0.3f) << observing;
        FrFrameDestroy(f);
    }
}

TEST_F(MapWindow, AnObserversViewMovesOnlyPastTheInset) {
    scope.state.observing = 1;
    scope.state.focusAgent = 7;
    scope.state.agentLive = true;
    FrHandle f = Open();
    CMapWindow* w = WindowOf(f);
    CMapWindowCamera* cam = w->camera;
    cam->clamp = {0, 0, 100000, 100000};
    cam->SetCentre({1000, 1000}, true);
    // View 400 x 300 at zoom 2.5: 160 x 120; inset 15 from each side.
    const float t = std::min(400 / 2.5f, 300 / 2.5f) / 8;
    struct Step {
        float x;
        bool moves;
    };
    for (const Step& s : {Step{1000 + 80 - t - 1, false}, Step{1000 + 80 - t, true}}) {
        // Centred anew for each step, so that the second is not measured from where the first left
        // the view.
        cam->SetCentre({1000, 1000}, true);
        scope.state.agentPos[0] = s.x * 96;  // the region starts at 0 in whole-map mode
        // World y grows upward and map y downward from the top bound, so this puts the agent level
        // with the centre and leaves x as the one cause of a move.
        scope.state.agentPos[1] = scope.state.bounds.y1 - 1000 * 96;
        Tick(f, 0.0f);
        EXPECT_EQ(cam->target.x != 1000.0f, s.moves) << s.x;
    }
    FrFrameDestroy(f);
}

TEST_F(MapWindow, DropsInsideTheBoundsNotifyAndOnlyKindZeroIsAccepted) {
    FrHandle f = Open();
    CMapWindow* w = WindowOf(f);
    w->camera->clamp = {0, 0, 100000, 100000};
    // The view then shows map pixels 0 to 400 across and 0 to 300 down, so frame pixels and map
    // pixels are the same.
    w->camera->SetCentre({200, 150}, true);
    ASSERT_EQ(w->camera->viewSize.x, 400.0f);
    ASSERT_EQ(w->camera->current.x, 200.0f);
    struct Case {
        float x, y;
        u32 kind;
        bool inside;
    };
    // Centred on pixel (200, 150) of a 400 x 300 view; the map's region
    // starts at (100, 100), so its bounds show over pixels 100..300 x 100..200.
    const Case cases[] = {
        {0, 0, 0, true},    {0, 0, 3, true},     {-0.9f, 0, 0, false},
        {0.45f, 0.3f, 0, true}, {0.55f, 0, 0, false}, {0, 0.7f, 0, false},
    };
    // Across, the pixel is 200 + 200 * x: 0.45 gives 290, inside 100 to 300, while 0.55 gives 310
    // and -0.9 gives 20, both outside. Down, 0.7 lies 105 pixels from the middle, past the 50 that
    // the region reaches.
    for (const Case& c : cases) {
        i32 result = 0;
        FrDragMsg d{c.x, c.y, c.kind, nullptr, reinterpret_cast<intptr_t>(&result), 0, 0};
        Send(f, FR_MSG_DROP_PROGRESS, &d);
        EXPECT_EQ(result, c.inside && c.kind == 0 ? 1 : 0) << c.x << " " << c.y << " " << c.kind;
        // Takes away notes left by the progress message, so that the count below belongs to the
        // drop.
        TakeNotes();
        FrDragMsg drop{c.x, c.y, c.kind, nullptr, 0, 0, 0};
        Send(f, FR_MSG_DROP, &drop);
        // The kind does not matter here: kind 3 inside the bounds still notifies, although its
        // progress was refused.
        EXPECT_EQ(TakeNotes().size(), c.inside ? 1u : 0u) << c.x << " " << c.y;
    }
    FrFrameDestroy(f);
}

TEST_F(MapWindow, TheArrowTurnsWithTheViewAndHidesWithoutARegion) {
    struct Heading {
        float d[3];
        GmMapVec unit;
    };
    // The third component is ignored and the first two are scaled to length 1: (0, -3, 0) becomes
    // (0, -1).
    const Heading headings[] = {
        {{0, 1, -5}, {0, 1}}, {{1, 0, -5}, {1, 0}}, {{0, -3, 0}, {0, -1}}, {{-2, 0, 9}, {-1, 0}},
    };
    FrHandle f = Open();
    CMapWindow* w = WindowOf(f);
    ASSERT_TRUE(w->arrow);
    constexpr float kRsqrt = 5e-3f;  // the approximate reciprocal square root
    for (const Heading& h : headings) {
        std::copy(std::begin(h.d), std::end(h.d), S().direction);
        Tick(f, 0);
        EXPECT_NEAR(w->direction.x, h.unit.x, kRsqrt);
        EXPECT_NEAR(w->direction.y, h.unit.y, kRsqrt);
        // The arrow's up axis points along the heading on the screen, its
        // right axis a quarter turn clockwise from it.
        const frtest::Matrix& m = frtest::ModelOf(w->arrow)->world;
        EXPECT_NEAR(m.m[1][0], h.unit.x, kRsqrt) << h.d[0] << " " << h.d[1];
        EXPECT_NEAR(m.m[1][1], h.unit.y, kRsqrt);
        EXPECT_NEAR(m.m[0][0], h.unit.y, kRsqrt);
        EXPECT_NEAR(m.m[0][1], -h.unit.x, kRsqrt);
    }
    // Zoomed in, the arrow keeps its size on the screen; it takes the frame's alpha.
    scope.state.zoom = 2;
    Tick(f, 0);
    const frtest::RecModel* arrow = frtest::ModelOf(w->arrow);
    // The heading is still (-1, 0) from the last case. The matrix holds half of it, which the zoom
    // of 2 brings back to full size.
    EXPECT_NEAR(arrow->world.m[1][0], -0.5f, kRsqrt);
    EXPECT_EQ(arrow->colour[3], 255u);
    scope.state.zoom = 1;
    // Straight down: the last heading stays, never a NaN.
    S().direction[0] = S().direction[1] = 0;
    // With no length left in x and y there is nothing to normalise, so the window has to keep its
    // earlier heading.
    S().direction[2] = -1;
    Tick(f, 0);
    EXPECT_NEAR(w->direction.x, -1, kRsqrt);
    EXPECT_NEAR(w->direction.y, 0, kRsqrt);
    // Drops what the earlier paints recorded, so that the count covers this draw alone.
    frtest::TakeRecLog();
    Send(f, FR_MSG_CUSTOM_DRAW, nullptr);
    EXPECT_EQ(Calls("draw"), (std::vector<std::string>{"1 draw", "3 draw"}));
    size_t renders = 0;
    for (const std::string& l : frtest::TakeRecLog())
        renders += l.rfind("render", 0) == 0;
    // The recording layers render nothing themselves, so the one render is the arrow.
    EXPECT_EQ(renders, 1u);
    FrFrameDestroy(f);

    // No rectangle nor tag: an empty region and no arrow drawn.
    for (u32& v : scope.Current().area)
        v = 0;
    // A new window, so that the map's region is worked out from the emptied row.
    f = Open();
    frtest::TakeRecLog();
    Send(f, FR_MSG_CUSTOM_DRAW, nullptr);
    renders = 0;
    for (const std::string& l : frtest::TakeRecLog())
        renders += l.rfind("render", 0) == 0;
    EXPECT_EQ(renders, 0u);
    FrFrameDestroy(f);
}

// Needs no frame: the geometry is computed from the anchor and the rectangle alone, with y growing
// upward. An anchor beyond one side gives one triangle, beyond two sides two.
TEST(MapWindowCallout, IndexListsForAnchorsAboveBesideAndDiagonal) {
    const float r[4] = {0, 0, 100, 80};  // R' = (5, 4, 96, 83)
    struct Case {
        GmMapVec p;
        std::vector<u16> indices;
        // The expected second vertex. In these cases x is the left edge for an anchor to the left
        // and otherwise the right, and y is the bottom edge for an anchor below and otherwise the
        // top.
        GmMapVec nearCorner;
    };
    const Case cases[] = {
        {{50, 200}, {0, 2, 1}, {96, 83}},         // above
        {{-40, 40}, {0, 1, 3}, {5, 83}},          // beside, left
        {{300, -50}, {0, 2, 1, 0, 1, 3}, {96, 4}}, // diagonal
        {{50, 40}, {}, {96, 83}},                 // inside: nothing
    };
    for (const Case& c : cases) {
        GmMapVec v[4];
        u16 idx[6] = {};
        const u32 n = GmMapCalloutGeometry(c.p, r, v, idx);
        // The return value is the number of indices written, so the entries past it are left out
        // of the comparison.
        EXPECT_EQ(std::vector<u16>(idx, idx + n), c.indices) << c.p.x << " " << c.p.y;
        EXPECT_EQ(v[1].x, c.nearCorner.x);
        EXPECT_EQ(v[1].y, c.nearCorner.y);
    }
}

TEST_F(MapWindow, TheInsetDrawsItsCalloutOnlyWithFlagBitZero) {
    for (u32 style : {0u, GM_MAP_WINDOW_STYLE_FIXED}) {
        FrHandle f = Open(style);
        // Above the window, where a callout has a triangle to draw. The plain window gets the
        // anchor as well, which shows that the style decides and not the message.
        const float anchor[2] = {50, 900};
        Send(f, GM_MAP_WINDOW_MSG_ANCHOR, anchor);
        // Every layer repainted (flag bit 0 set), then layer 1 alone.
        for (u32 mask : {0xFFFFFFFFu, 2u}) {
            // Mask 2 repaints layer 1 without bit 0, so even the inset ends up with that layer
            // empty.
            FrContentInvalidate(f, 4, mask);
            Paint();
            EXPECT_EQ(FrContentLayerCount(f, 1), style && (mask & 1) ? 1u : 0u) << style << " " << mask;
        }
        FrFrameDestroy(f);
    }
}

}  // namespace gmmapwindowtest
