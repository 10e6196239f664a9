// Dialog frame skin: frame art and title bar by flags, margins, the close
// box and resize corners as hit zones, Escape following preference flag 69,
// the title text and the placement broadcast.
#include <cstring>

#include "App/PrApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// As the program broadcasts preference changes: a pointer to {index, value}.
void Broadcast(u32 code, const void* data, u32) {
    FrMsgBroadcast(code, reinterpret_cast<FrParam>(data), 0);
}
void NoTimer(EvtTimerFn, u32, float) {}
void NoKill(EvtTimerFn, u32) {}

class UiCtlDlgTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = Broadcast;
        n.setTimer = NoTimer;
        n.killTimer = NoKill;
        PrSetNeighbours(&n);
        PrLoad();
        PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 0);
    }
    void TearDown() override {
        PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 0);
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

public:
    // A 300 x 200 dialog at (100, 100) with the skin pushed.
    FrHandle Dialog(u32 flags) {
        FrHandle d = Make(0, 1);
        names[d] = "D";
        FrFrameSetRect(d, {100, 100}, {300, 200});
        FrFramePushProc(d, UiCtlDlgProc, flags);
        Paint();
        return d;
    }
    static FrRect Margins(FrHandle d) {
        FrRect m{};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_MARGINS, 0, reinterpret_cast<FrParam>(&m));
        return m;
    }
    static u32 Hit(FrHandle d, float x, float y) {
        u32 zone = 0;
        FrHitRecord h{x, y, 300, 200, &zone};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_HIT_TEST_FRAME, reinterpret_cast<FrParam>(&h), 0);
        return zone;
    }
};

struct FlagCase {
    u32 flags;
    FrRect margins;
    std::vector<std::string> frameArt;  // the art layer
    std::vector<std::string> titleBar;  // the art layer, under the frame art
};

TEST_F(UiCtlDlgTest, FrameArtTitleBarAndMarginsByFlags) {
    const FlagCase cases[] = {
        {0, {14, 16, 14, 10}, {"134710"}, {}},
        {UI_DLG_THIN, {9, 10, 9, 3}, {"134710"}, {}},
        {UI_DLG_CLOSE, {14, 16, 14, 16}, {"134710"}, {}},
        {UI_DLG_TITLE, {14, 16, 14, 30}, {"134712"}, {"134731"}},
        {UI_DLG_TITLE | UI_DLG_CLOSE, {14, 16, 14, 30}, {"134712"}, {"134731"}},
        // Either resize flag brings the title bar.
        {UI_DLG_RESIZE_X, {14, 16, 14, 30}, {"293020"}, {"134731"}},
        {UI_DLG_RESIZE_Y, {14, 16, 14, 30}, {"293021"}, {"134731"}},
        {UI_DLG_RESIZE_X | UI_DLG_RESIZE_Y | UI_DLG_THIN, {9, 10, 9, 23}, {"134711"}, {"134731"}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.flags);
        FrHandle d = Dialog(c.flags);
        const FrRect m = Margins(d);
        EXPECT_EQ(m.left, c.margins.left);
        EXPECT_EQ(m.bottom, c.margins.bottom);
        EXPECT_EQ(m.right, c.margins.right);
        EXPECT_EQ(m.top, c.margins.top);
        // The title bar shares the art's layer, under the frame art.
        std::vector<std::string> art = c.titleBar;
        art.insert(art.end(), c.frameArt.begin(), c.frameArt.end());
        EXPECT_EQ(Looks(d, UI_LAYER_ART), art);
        FrFrameDestroy(d);
    }
    // The look value picks the resizable frame and lays a band under it.
    FrHandle d = Dialog(UI_DLG_RESIZE_X);
    FrFrameSend(d, UI_DLG_MSG_SET_LOOK, 0x80102030, 0);
    Paint();
    EXPECT_EQ(Looks(d, UI_LAYER_ART), V({"134731", "158484"}));
    EXPECT_EQ(Looks(d, 0), V({"#80102030"}));
    FrFrameDestroy(d);
    // A dimmed frame without a title bar is drawn translucent.
    d = Dialog(UI_DLG_DIM);
    RecModel* frame = Models(d, UI_LAYER_ART).at(0);
    EXPECT_EQ(frame->colour[3], 80);
    FrFrameDestroy(d);
}

TEST_F(UiCtlDlgTest, CloseBoxAndResizeZones) {
    // Client: margins {14, 16, 14, 30} in a 300 x 200 frame, so its top right
    // corner is (286, 170); the box sits 8 in from the right, 2 below the top.
    FrHandle d = Dialog(UI_DLG_CLOSE | UI_DLG_RESIZE_X | UI_DLG_RESIZE_Y);
    EXPECT_EQ(Hit(d, 270, 160), FR_ZONE_CLOSE);
    EXPECT_EQ(Hit(d, 259, 160), 0u);  // beside the box, below the bar
    EXPECT_EQ(Hit(d, 100, 185), FR_ZONE_TITLE);
    EXPECT_EQ(Hit(d, 100, 100), 0u);
    EXPECT_EQ(Hit(d, 290, 10), FR_ZONE_BOTTOM_RIGHT);
    EXPECT_EQ(Hit(d, 270, 30), 0u);
    FrFrameDestroy(d);
    d = Dialog(UI_DLG_RESIZE_X);
    EXPECT_EQ(Hit(d, 280, 5), FR_ZONE_RIGHT);
    FrFrameDestroy(d);
    d = Dialog(UI_DLG_RESIZE_Y);
    EXPECT_EQ(Hit(d, 280, 5), FR_ZONE_BOTTOM);
    FrFrameDestroy(d);
    // Without a title bar the box is 10 in from the right, 2 above the
    // client's top (margins top 16: client top 184).
    d = Dialog(UI_DLG_CLOSE);
    EXPECT_EQ(Hit(d, 262, 185), FR_ZONE_CLOSE);
    EXPECT_EQ(Hit(d, 262, 187), 0u);
    EXPECT_EQ(Hit(d, 278, 180), 0u);
    // The image: 0, 1 while the pointer is over it, 2 while pressed there.
    EXPECT_EQ(Looks(d, 2, 64, 16), V({"134733@0"}));
    FrFrameSetMouseMask(d, 1, 0);
    Move(370, 278);
    Paint();
    EXPECT_EQ(Looks(d, 2, 64, 16), V({"134733@1"}));
    Down(0, 370, 278);
    Paint();
    EXPECT_EQ(Looks(d, 2, 64, 16), V({"134733@2"}));
    Up(0, 370, 278);
    FrFrameDestroy(d);
}

TEST_F(UiCtlDlgTest, EscapeFollowsThePreferenceFlagAtOnce) {
    FrHandle d = Dialog(UI_DLG_CLOSE);
    PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 1);
    Key(9);
    FrHandleReleaseDeferred();
    ASSERT_TRUE(FrFrameIsValid(d));
    EXPECT_FALSE(FrFrameIsClosing(d));
    PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 0);
    Key(9);
    EXPECT_TRUE(!FrFrameIsValid(d) || FrFrameIsClosing(d));
    FrFrameDestroy(d);

    // Flag 69 set before the dialog exists: no binding until it is cleared.
    PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 1);
    d = Dialog(UI_DLG_CLOSE);
    Key(9);
    EXPECT_FALSE(FrFrameIsClosing(d));
    PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 0);
    Key(9);
    EXPECT_TRUE(!FrFrameIsValid(d) || FrFrameIsClosing(d));
    FrFrameDestroy(d);

    // No close box, or the no-Escape flag: never bound.
    for (u32 flags : {0u, UI_DLG_CLOSE | UI_DLG_NO_ESCAPE}) {
        d = Dialog(flags);
        Key(9);
        EXPECT_FALSE(FrFrameIsClosing(d)) << flags;
        FrFrameDestroy(d);
    }
}

TEST_F(UiCtlDlgTest, TitleTextWithItsHotkey) {
    FrHandle d = Dialog(UI_DLG_TITLE | UI_DLG_CLOSE);
    FrFrameSetTitle(d, TextEncodeId(kApple));
    FrFrameSetTitleHotkey(d, TextEncodeId(kAb));
    // The kit delivers strings while labels wait: one keeps it going.
    CtlBtnSetText(Control(d, CtlBtnProc, 0, 0, "B"), TextEncodeId(kSave));
    Paint();  // asks for the strings
    Deliver();
    Paint();
    std::vector<RecModel*> texts = Models(d, 3);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, u"apple  [ab]");
    EXPECT_EQ(texts[0]->textColour, UI_COLOUR_TITLE);
    FrFrameDestroy(d);
}

TEST_F(UiCtlDlgTest, PlacementBroadcastAfterMovesUnlessAsked) {
    FrHandle owner = Make(0, 2);
    FrFrameSubscribe(owner, UI_DLG_PLACED);
    std::vector<FrHandle> placed;
    OnMessage(2, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == UI_DLG_PLACED)
            placed.push_back(FrHandle(w));
        return std::nullopt;
    });
    FrHandle a = Dialog(0), b = Dialog(UI_DLG_NO_PLACEMENT);
    for (FrHandle d : {a, b}) {
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_MOVE_END, 0, 0);
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_RESIZE_END, 0, 0);
    }
    EXPECT_EQ(placed, (std::vector<FrHandle>{a, a}));
    FrFrameDestroy(a);
    FrFrameDestroy(b);
    FrFrameDestroy(owner);
}

}  // namespace
