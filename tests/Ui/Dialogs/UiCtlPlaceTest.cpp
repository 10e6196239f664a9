// Placement handles over windows: following, resizing by grips, nudging by
// screen pixels, waiting for a missing window and the end of customisation.
#include <string>

#include "App/PrApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Dialogs/UiCtlPlace.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Exercises handles that lie over another window, found by its frame id, and move or resize it. A
// press picks the grip, a new rectangle for the handle stands for the drag, and the window answers
// with the size it accepts. In the other direction the handle picks up a late or moved window on a
// tick. Layout passes are run between the steps so that rectangles are current when read.
constexpr u32 kWindow = 5;
// The preference slot the handles store the window's placement in; the tests read it back from
// there.
constexpr u32 kPlacement = 30;

// Wanted width: whole steps of 50 (0 when asked for less); height as offered.
float g_step = 50;
// Gives the tests a window that refuses some widths: with a step of 50, 320 offered becomes 300
// and 260 becomes 250. A step of 0 answers width 0 and is tested first to avoid dividing by zero.
u32 SteppedWindow(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = {g_step ? float(int(m->offeredWidth / g_step)) * g_step : 0.0f, m->offeredHeight};
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class UiCtlPlaceTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        // Forwards the store's announcements to the frames, which is how a handle learns that a
        // placement was changed elsewhere.
        n.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        g_step = 50;
        root = Parent();
    }
    // Font size step and screen size are global and the arrow key test changes them, so they are
    // put back for whatever runs next.
    void TearDown() override {
        FrFrameDestroy(root);
        PrSetNeighbours(nullptr);
        FrSetFontSizeStep(0);
        FrScreenSetSize(1600, 1200);
        CtlTest::TearDown();
    }

public:
    FrHandle MakeWindow(float x, float y, float w, float h) {
        const FrHandle f = FrFrameCreate(root, 0, kWindow, SteppedWindow, 0, nullptr);
        FrFrameSetRect(f, {x, y}, {w, h});
        FrRectRelayoutPass();
        return f;
    }
    FrHandle MakeHandle(u32 id = 100) {
        // The parameter block is a local, so its address is good only until this function returns.
        // The handle has to copy what it needs during creation.
        const UiCtlPlaceParam p{kWindow, kPlacement};
        const FrHandle h = FrFrameCreate(root, 0, id, UiCtlPlaceProc, FrParam(&p), nullptr);
        FrRectRelayoutPass();
        return h;
    }
    // Runs a layout pass first, so pending changes are included. The result is left, bottom,
    // right, top with y growing upwards: a frame at 200 with height 150 has its top at 350.
    static FrRect Rect(FrHandle f) {
        FrPoint pos;
        FrSize size, parent;
        u32 flags;
        FrRectRelayoutPass();
        FrFrameGetGeometry(f, &pos, &size, &parent, &flags);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }
    static void Send(FrHandle f, u32 id, FrParam w) { FrMsgSendTop(FrHandleToRecord(f), id, w, 0); }
    static void Press(FrHandle h, u32 zone) {
        // Zones are sent as bits, so the zone number is shifted into a mask. The pressed zone
        // decides which edges stay put in the next Drag.
        const FrZoneMsg z{0, 1u << zone, 1u << zone, 0};
        Send(h, FR_MSG_NONCLIENT_ZONE, FrParam(&z));
    }
    // As a drag of the handle leaves it.
    static void Drag(FrHandle h, float x, float y, float w, float hgt) {
        FrFrameSetRect(h, {x, y}, {w, hgt});
        FrRectRelayoutPass();
    }
    // Sends one frame's worth of time by hand, so a test controls exactly when the handles look
    // for their window.
    static void Tick() {
        FrTickRecord r{0.016f, 0.016f};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }

    FrHandle root = 0;
};

TEST_F(UiCtlPlaceTest, LiesOverItsWindowAndHitsGripsBeforeTheBody) {
    const FrHandle w = MakeWindow(100, 200, 300, 150);
    const FrHandle h = MakeHandle();
    const FrRect r = Rect(h), wr = Rect(w);
    EXPECT_EQ(r.left, wr.left);
    EXPECT_EQ(r.bottom, wr.bottom);
    EXPECT_EQ(r.right, wr.right);
    EXPECT_EQ(r.top, wr.top);

    // Coordinates are relative to the handle's lower left corner. A grip reaches from 4 below its
    // point to just under 4 above it, so 3.9 still hits and 4 falls through to the body. At (300,
    // 100) the point is past the body and 25 away from the right grip, so nothing is hit.
    struct Case {
        float x, y;
        u32 zone;
    } cases[] = {
        {0, 150, FR_ZONE_TOP_LEFT},   {-4, 146, FR_ZONE_TOP_LEFT}, {3.9f, 153.9f, FR_ZONE_TOP_LEFT},
        {4, 149, FR_ZONE_TITLE},        {300, 150, FR_ZONE_TOP_RIGHT}, {300, 0, FR_ZONE_BOTTOM_RIGHT},
        {0, 0, FR_ZONE_BOTTOM_LEFT},  {150, 150, FR_ZONE_TOP},    {300, 75, FR_ZONE_RIGHT},
        {150, 0, FR_ZONE_BOTTOM},     {0, 75, FR_ZONE_LEFT},      {150, 75, FR_ZONE_TITLE},
        {300, 100, 0},                {-5, 75, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlPlaceHitZone(c.x, c.y, 300, 150), c.zone) << c.x << "," << c.y;
}

TEST_F(UiCtlPlaceTest, GripsResizeTheWindowAtTheSizeItAccepts) {
    const FrHandle w = MakeWindow(100, 200, 300, 150);
    const FrHandle h = MakeHandle();
    // Top-left grip: the window keeps its right edge and its lower edge.
    Press(h, FR_ZONE_TOP_LEFT);
    // The handle now spans 80 to 400, but the window accepts 300 of the 320. With the right edge
    // held at 400, the left one lands on 100 and not on 80.
    Drag(h, 80, 200, 320, 170);
    FrRect r = Rect(w);
    EXPECT_EQ(r.right, 400.0f);
    EXPECT_EQ(r.left, 100.0f);  // 320 measures to 300
    EXPECT_EQ(r.bottom, 200.0f);
    EXPECT_EQ(r.top, 370.0f);

    // Bottom-right grip: left edge and upper edge stay.
    Press(h, FR_ZONE_BOTTOM_RIGHT);
    // The width 260 is cut to 250, this time measured from the fixed left edge, so the right edge
    // becomes 350. The top stays at 150 + 220 = 370.
    Drag(h, 100, 150, 260, 220);
    r = Rect(w);
    EXPECT_EQ(r.left, 100.0f);
    EXPECT_EQ(r.right, 350.0f);
    EXPECT_EQ(r.top, 370.0f);

    // A window measuring zero width takes the handle's.
    g_step = 0;
    Press(h, FR_ZONE_RIGHT);
    Drag(h, 100, 150, 333, 220);
    r = Rect(w);
    EXPECT_EQ(r.right - r.left, 333.0f);

    // The end of the drag stores the window's placement.
    Send(h, FR_MSG_RESIZE_END, 0);
    PrPlacement p;
    PrGetPlacement(kPlacement, &p);
    FrLayoutBlock l;
    FrFrameGetLayout(w, &l);
    // The stored values are compared with the window's own layout block, not with screen
    // positions.
    EXPECT_EQ(p.left, l.a);
    EXPECT_EQ(p.right, l.c);
}

TEST_F(UiCtlPlaceTest, ArrowKeysMoveByOneScreenPixelAtAnyScale) {
    // Pixel size is 1 at step 0 and 2 at step -5. The keys add up to two left and one up, so the
    // window moves by -2 and 1, then by -4 and 2 in frame units.
    for (i32 step : {0, -5}) {  // UI scale 1, then 2
        FrSetFontSizeStep(step);
        FrScreenSetSize(1600, 1200);
        const float px = FrGetPixelSize();
        EXPECT_EQ(px, step ? 2.0f : 1.0f);
        const FrHandle w = MakeWindow(100, 200, 300, 150);
        const FrHandle h = MakeHandle();
        const FrRect before = Rect(w);
        const u32 keys[] = {30, 31, 31, 29, 29, 29, 28};  // right, up, up, left x3, down
        for (u32 k : keys) {
            const FrKeyEvent e{k, 0, 0};
            Send(h, FR_MSG_KEY_DOWN, FrParam(&e));
            FrRectRelayoutPass();  // one key a frame
        }
        const FrRect after = Rect(w);
        EXPECT_EQ(after.left - before.left, -2 * px) << step;
        EXPECT_EQ(after.bottom - before.bottom, px) << step;
        EXPECT_EQ(Rect(h).left, after.left);
        PrPlacement p;
        PrGetPlacement(kPlacement, &p);
        FrLayoutBlock l;
        FrFrameGetLayout(w, &l);
        EXPECT_EQ(p.left, l.a) << step;
        // Both frames go before the next scale, because the handle finds its window by id and a
        // leftover one would share it.
        FrFrameDestroy(h);
        FrFrameDestroy(w);
    }
}

TEST_F(UiCtlPlaceTest, WaitsForAMissingWindowAndFollowsChangesMadeElsewhere) {
    const FrHandle h = MakeHandle();
    // A tick without a window must leave the handle alive and still waiting, as the next tick is
    // expected to find the window.
    Tick();  // nothing to follow yet
    const FrHandle w = MakeWindow(40, 60, 200, 100);
    Tick();
    FrFrameUpdateLayout(h);
    EXPECT_EQ(Rect(h).left, 40.0f);
    EXPECT_EQ(Rect(h).right, 240.0f);

    // Moved elsewhere and announced: the handle follows at the next tick.
    FrFrameSetRect(w, {500, 60}, {200, 100});
    FrRectRelayoutPass();
    PrPlacement p{2, 500, 60, 700, 160};
    // Moving the frame alone announces nothing to the handle; storing the placement does, through
    // the broadcast callback set in SetUp.
    PrSetPlacement(kPlacement, &p);
    Tick();
    FrFrameUpdateLayout(h);
    EXPECT_EQ(Rect(h).left, 500.0f);
}

TEST_F(UiCtlPlaceTest, ShowAndEndBroadcastsReachEveryHandle) {
    MakeWindow(40, 60, 200, 100);
    const FrHandle a = MakeHandle(100), b = MakeHandle(101);
    FrFrameShow(a, 0);
    FrFrameShow(b, 0);
    FrMsgBroadcast(UI_PLACE_SHOW, 1, 0);
    EXPECT_TRUE(FrFrameIsShown(a));
    EXPECT_TRUE(FrFrameIsShown(b));
    FrMsgBroadcast(UI_PLACE_SHOW, 0, 0);
    EXPECT_FALSE(FrFrameIsShown(a));
    // The first handle is hidden at this point, which shows that the end of customisation destroys
    // hidden handles too.
    FrMsgBroadcast(UI_PLACE_END, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(a));
    EXPECT_FALSE(FrFrameIsValid(b));
}

// The gaps on opposite sides are compared. At (10, 10) they are 10 left against 890 right and 10
// below against 690 above, giving left and bottom. At (450, 350) both pairs are equal, so no
// anchor is set and the window counts as centred.
TEST(UiCtlPlaceAnchorTest, NearerEdgeOrCentre) {
    const FrSize parent{1000, 800};
    EXPECT_EQ(UiCtlPlaceAnchors({10, 10}, {100, 100}, parent), u32(FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM));
    EXPECT_EQ(UiCtlPlaceAnchors({880, 690}, {100, 100}, parent), u32(FR_ANCHOR_RIGHT | FR_ANCHOR_TOP));
    EXPECT_EQ(UiCtlPlaceAnchors({450, 350}, {100, 100}, parent), 0u);
}

}  // namespace

namespace {

TEST_F(UiCtlPlaceTest, LabelIsAStaticText) {
    const FrHandle label = FrFrameCreate(root, 0, 7, UiCtlPlaceLabelProc, 0, nullptr);
    ASSERT_TRUE(label);
    EXPECT_TRUE(FrFrameHasProc(label, CtlTextProc));
    CtlTextSetPlainText(label, u"Party");
    TArray<char16_t> shown;
    CtlTextGetDisplayText(label, &shown);
    std::u16string text(shown.begin(), shown.end());
    // Trailing zeros are stripped so the comparison does not depend on whether the array includes
    // a terminator.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    EXPECT_EQ(text, u"Party");
}

}  // namespace
