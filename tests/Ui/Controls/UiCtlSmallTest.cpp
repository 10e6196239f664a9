// Small widgets: divider sizes and art, toggle box clicks and paint parts,
// the shy text's fades, the group header, bullets, the tooltip-framed
// button and the auto-complete list's look.
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Drives small widgets the way a user or an owning control would, with clicks, mouse moves and
// messages, and checks what they draw, measure and report. Reports gather in a log as the
// control's name followed by the notification number; TakeNotes returns the log and empties it, so
// each check sees only what happened since the last one. Looks need a Paint after a change, fades
// move only when FrContentTick passes time, and text given by id is read after Deliver. The toggle
// test also pushes a spy on the frame to see which parts it asks to have painted.
class UiCtlSmallTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    FrHandle parent = 0;
};

// "part/value@layer" of every part a frame asks its own chain to paint.
std::vector<std::string> g_parts;
// Only paint requests of this frame are noted. A test sets it and clears g_parts before the Paint
// it wants to look at, or older entries would be mixed in.
FrHandle g_spied = 0;
u32 PartSpy(const FrMessage* msg, FrParam w, FrParam l) {
    // The parameter is a paint record only when the message is FR_MSG_PAINT. The id is tested
    // first in the condition below, so the pointer is not read for other messages.
    auto* p = reinterpret_cast<const FrPartPaintRecord*>(w);
    if (msg->id == FR_MSG_PAINT && p->part != 0 && msg->frame == g_spied) {  // part 0: the frame's own layers
        g_parts.push_back(std::to_string(p->part) + "/" + std::to_string(p->partValue) + "@" +
                          std::to_string(p->layer));
    }
    // Everything is passed on, noted or not, so the frame goes on behaving as if the spy were not
    // there.
    return FrFrameDefProc(msg, w, l);
}

TEST_F(UiCtlSmallTest, DividerThicknessMarginsAndArt) {
    struct Case {
        u32 style;
        FrSize size;  // measured with margins, for an offer of 200 x 200
        std::string art;
    };
    // The short side is thickness plus margins: 1 + 3 + 4 = 8 lying flat, 1 + 3 + 3 = 7 upright,
    // and 12 with caps either way. The long side takes the whole 200 that is offered.
    const Case cases[] = {
        {0, {200, 1 + 3 + 4}, "143760"},
        {UI_DIVIDER_PLAIN_B, {200, 8}, "329728"},
        {UI_DIVIDER_CAPS, {200, 12}, "294789"},
        {UI_DIVIDER_VERTICAL, {1 + 3 + 3, 200}, "143760"},
        {UI_DIVIDER_VERTICAL | UI_DIVIDER_CAPS, {12, 200}, "294789"},
    };
    // The sizes in the table are whole pixels and equal units only while a pixel measures 1; on
    // another screen each row would fail for no fault of the divider.
    ASSERT_FLOAT_EQ(FrGetPixelSize(), 1.0f);
    for (const Case& c : cases) {
        FrHandle d = Control(parent, UiCtlDividerProc, c.style, 0, "D", {100, 100, 300, 112});
        FrSize s{};
        FrFrameMeasure(&s, d, FrSize{200, 200});
        EXPECT_FLOAT_EQ(s.width, c.size.width) << c.style;
        EXPECT_FLOAT_EQ(s.height, c.size.height) << c.style;
        Paint();
        EXPECT_EQ(Looks(d, UI_LAYER_ART), V({c.art})) << c.style;
        FrFrameDestroy(d);
    }
    // Caps reach 7 units past the left end and 8 past the right.
    FrHandle d = Control(parent, UiCtlDividerProc, UI_DIVIDER_CAPS, 0, "D", {100, 100, 300, 112});
    Paint();
    // The divider starts at 100, so with the cap its art starts at 100 - 7 = 93.
    EXPECT_NE(Rows(d, UI_LAYER_ART)[0].find("[93 "), std::string::npos) << Rows(d, UI_LAYER_ART)[0];
    // A divider takes no clicks: they reach what lies below.
    Click(200, 106);
    EXPECT_TRUE(TakeNotes().empty());
    // On a screen of half the pixels, the thickness stays in pixels.
    FrScreenSetSize(800, 600);
    FrSize s{};
    // The divider was made before the screen changed, so its size has to follow the new pixel size
    // and not stay as it was at creation.
    FrFrameMeasure(&s, d, FrSize{200, 200});
    EXPECT_FLOAT_EQ(s.height, 12 * FrGetPixelSize());
}

TEST_F(UiCtlSmallTest, ToggleBoxNotifiesSevenThenSixAndPaintsByState) {
    FrHandle t = Control(parent, UiCtlToggleProc, 0, 9, "T", {100, 100, 124, 124});
    // Pushed after creation, so the spy sees the paint requests of the finished toggle.
    FrFramePushProc(t, PartSpy, 0);
    g_spied = t;
    g_parts.clear();
    Paint();
    // Unchecked, the box asks for part 2 on layer 0 and part 5 on layer 1. The 9 is the value
    // handed over at creation, which the paint value message replaces with 4 further down.
    EXPECT_EQ(g_parts, (std::vector<std::string>{"2/0@0", "5/9@1"}));
    FrFrameSend(t, UI_TOGGLE_MSG_HIGHLIGHT, 1, 0);
    FrFrameSend(t, UI_TOGGLE_MSG_PAINT_VALUE, 4, 0);
    g_parts.clear();
    Paint();
    EXPECT_EQ(g_parts, (std::vector<std::string>{"2/0@0", "5/4@1", "3/0@2"}));
    Click(110, 110);
    g_parts.clear();
    Paint();
    // Checking swaps part 2 for 1 and part 5 for 4 and keeps the value 4. The highlight is still
    // switched on, but its part 3 is no longer asked for.
    EXPECT_EQ(g_parts, (std::vector<std::string>{"1/0@0", "4/4@1"}));  // checked: no highlight
    Click(110, 110);
    // The notes of both clicks are taken together: 7 for the one that checks the box, then 6 for
    // the one that clears it.
    EXPECT_EQ(TakeNotes(), (Log{"T7", "T6"}));
    Click(200, 200);  // outside
    EXPECT_TRUE(TakeNotes().empty());
    FrSize s{};
    FrFrameMeasure(&s, t, FrSize{0, 0});
    EXPECT_FLOAT_EQ(s.width, 24);
    // With nothing offered the box is 24 wide. An offer of 30 by 16 gives 16 by 16: it stays
    // square and goes by the shorter side.
    FrFrameMeasure(&s, t, FrSize{30, 16});
    EXPECT_FLOAT_EQ(s.width, 16);
    EXPECT_FLOAT_EQ(s.height, 16);
    // Inert: no frame part, and clicks do nothing.
    FrHandle inert = Control(parent, UiCtlToggleProc, UI_TOGGLE_INERT, 0, "I", {200, 100, 224, 124});
    FrFramePushProc(inert, PartSpy, 0);
    // The first toggle still has its spy pushed; moving g_spied keeps its parts out of the list.
    g_spied = inert;
    g_parts.clear();
    Paint();
    EXPECT_EQ(g_parts, (std::vector<std::string>{"5/0@1"}));
    Click(210, 110);
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(UiCtlSmallTest, ShyTextFadesWhileItsSiblingIsHovered) {
    // The 5 is the child id by which the shy text is later told which sibling to watch.
    FrHandle sibling = Make(parent, 1, 5);
    FrFrameSetRect(sibling, {100, 100}, {100, 100});
    FrHandle inner = Make(sibling, 1, 1);
    FrFrameSetRect(inner, {10, 10}, {20, 20});
    FrHandle shy = Control(parent, UiCtlTextShyProc, 0, FrParam(TextEncodeId(kAb)), "S",
                           {300, 100, 400, 120});
    EXPECT_TRUE(FrFrameHasProc(shy, CtlTextProc));
    Paint();
    Move(150, 150);  // nothing watched yet
    FrContentTick(0.3f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(shy), 1.0f);
    // The mouse is already inside the sibling and does not move again, so the fade must start from
    // the message itself and not wait for the next mouse enter.
    FrFrameSend(shy, UI_SHY_MSG_WATCH, 5, 0);  // naming it while hovered fades at once
    FrContentTick(0.1f);
    EXPECT_GT(FrFrameGetAlpha(shy), 0.2f);
    EXPECT_LT(FrFrameGetAlpha(shy), 1.0f);
    FrContentTick(0.1f);
    // After two ticks of 0.1 s the fade down has ended at 0.2, where it stays for as long as the
    // mouse is inside.
    EXPECT_NEAR(FrFrameGetAlpha(shy), 0.2f, 1e-5);
    Move(115, 115);  // onto a child of the sibling: still inside, no new fade
    FrContentTick(0.1f);
    EXPECT_NEAR(FrFrameGetAlpha(shy), 0.2f, 1e-5);
    Move(600, 600);
    FrContentTick(0.3f);  // half of the 0.6 s way back
    // Rising from 0.2 to 1.0 takes 0.6 s, so after 0.3 s the alpha is 0.2 + 0.8 / 2 = 0.6.
    EXPECT_NEAR(FrFrameGetAlpha(shy), 0.6f, 1e-3);
    FrContentTick(0.3f);
    EXPECT_NEAR(FrFrameGetAlpha(shy), 1.0f, 1e-5);
    // An id of -1 ends the watching, so the hover that follows leaves the alpha at 1.
    FrFrameSend(shy, UI_SHY_MSG_WATCH, u32(-1), 0);
    Move(150, 150);
    FrContentTick(0.3f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(shy), 1.0f);
}

TEST_F(UiCtlSmallTest, GroupHeaderOpensClosesAndReports) {
    FrHandle g = Control(parent, UiCtlGroupHeaderProc, 0, FrParam(TextEncodeId(kApple)), "G",
                         {100, 100, 400, 120});
    // Child 0 is the expand box and child 1 the title. The header keeps the two in step and
    // reports under its own name.
    FrHandle check = FrFrameGetChild(g, 0), title = FrFrameGetChild(g, 1);
    ASSERT_TRUE(check && title);
    EXPECT_TRUE(FrFrameHasProc(check, UiCtlBtnExpandProc));
    EXPECT_TRUE(FrFrameHasProc(title, CtlTextBtnProc));
    u32 colour = 0;
    FrFrameSend(title, CTL_TEXTBTN_MSG_GET_NORMAL, FrParam(&colour), 0);
    EXPECT_EQ(colour, 0xFFFFEAB8u);
    FrFrameSend(title, CTL_TEXTBTN_MSG_GET_HOVER, FrParam(&colour), 0);
    EXPECT_EQ(colour, 0xFFFFF5DFu);
    Deliver();
    TArray<char16_t> text;
    FrFrameSend(g, UI_GROUP_MSG_GET_TITLE, FrParam(&text), 0);
    EXPECT_EQ(std::u16string(text.Ptr()), u"apple");
    // Drops whatever was logged while the header was set up, so only the two clicks are compared.
    TakeNotes();
    FrFrameSend(check, CTL_BTN_MSG_CLICK, 0, 0);
    FrFrameSend(check, CTL_BTN_MSG_CLICK, 0, 0);
    // Notification 6 carries the new state: =1 when the group opens, and no value when it closes.
    EXPECT_EQ(TakeNotes(), (Log{"G6=1", "G6"}));
    FrFrameSend(g, UI_GROUP_MSG_SET_OPEN, 1, 0);  // quietly
    EXPECT_TRUE(TakeNotes().empty());
    u32 open = 0;
    FrFrameSend(g, UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 1u);
    // A left press on the title works the box.
    FrFrameSetRect(title, {20, 0}, {100, 20});
    Click(150, 110);
    EXPECT_EQ(TakeNotes(), (Log{"G6"}));
    FrFrameSend(g, UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 0u);

    FrHandle locked = Control(parent, UiCtlGroupHeaderProc, UI_GROUP_LOCKED,
                              FrParam(TextEncodeId(kAb)), "L", {100, 200, 400, 220});
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(locked, 0)));
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(locked, 1)));
}

TEST_F(UiCtlSmallTest, BulletShowsItsTwoImages) {
    FrHandle b = Control(parent, UiCtlBulletProc, 0, 0, "B", {100, 100, 112, 110});
    EXPECT_EQ(CtlImageListGetIndex(b), 0);
    // The message turns its value around: 0 picks image 1, and any other value, such as the 7
    // below, picks image 0.
    FrFrameSend(b, UI_BULLET_MSG_SET, 0, 0);
    EXPECT_EQ(CtlImageListGetIndex(b), 1);
    FrFrameSend(b, UI_BULLET_MSG_SET, 7, 0);
    EXPECT_EQ(CtlImageListGetIndex(b), 0);
    HFrameImageList list = nullptr;
    CtlImageListGetImage(b, &list, nullptr);
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(FrImageListGetCellSize(list).width, 13);
    // The handle handed out by CtlImageListGetImage is the caller's to close.
    HandleClose(list);
    FrSize s{};
    FrFrameMeasure(&s, b, FrSize{0, 0});
    // The measured width is 10 + 2 and does not follow the list's cell, which is 13 wide.
    EXPECT_FLOAT_EQ(s.width, 12);  // 10 and the right margin
    EXPECT_FLOAT_EQ(s.height, 10);
    // A second bullet shares the art.
    FrHandle b2 = Control(parent, UiCtlBulletProc, 0, 0, "B2", {100, 200, 112, 210});
    Paint();
    EXPECT_EQ(Looks(b2, 5), V({"108147"}));
}

TEST_F(UiCtlSmallTest, TipButtonPassesMessagesAndNotifications) {
    FrHandle tb = Control(parent, UiCtlTipButtonProc, 0x8000, FrParam(TextEncodeId(kSave)), "TB",
                          {100, 100, 200, 140});
    EXPECT_TRUE(FrFrameHasProc(tb, UiCtlTipProc));
    FrHandle button = FrFrameGetChild(tb, 0);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrFrameHasProc(button, UiCtlBtnProc));
    EXPECT_TRUE(FrFrameTestStyle(button, 0x8000 | 0x280));
    // Sent to the outer frame, the click reaches the inner button, and the button's notification 6
    // comes out under the outer frame's name.
    FrFrameSend(tb, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(TakeNotes(), (Log{"TB6"}));
    FrRect plain{}, framed{};
    // A bare tooltip frame to compare with: the button's frame has margins 2 smaller, so a tooltip
    // margin of 7 would become 5.
    FrHandle tip = FrFrameCreate(parent, 0, 0, UiCtlTipProc, 0, nullptr);
    FrFrameGetMargins(&plain, tip);
    FrFrameGetMargins(&framed, tb);
    EXPECT_FLOAT_EQ(framed.left, plain.left - 2);
    EXPECT_FLOAT_EQ(framed.top, plain.top - 2);
    // Enabling and disabling are handed down to the inner button, which is why the click in
    // between is not reported.
    FrFrameEnable(tb, 0);
    EXPECT_FALSE(FrFrameIsEnabled(button));
    Paint();
    Click(150, 120);
    EXPECT_TRUE(TakeNotes().empty());
    FrFrameEnable(tb, 1);
    Paint();
    Click(150, 120);
    EXPECT_EQ(TakeNotes(), (Log{"TB6"}));
    FrSize a{}, b{};
    FrFrameMeasure(&a, button, FrSize{0, 0});
    FrFrameMeasure(&b, tb, FrSize{0, 0});
    // The outer frame adds only its left and right margins to the width the button asks for.
    EXPECT_FLOAT_EQ(b.width, a.width + framed.left + framed.right);
}

TEST_F(UiCtlSmallTest, AutoCompleteLookNamesItsListAndTurnsItsArtBelowTheBox) {
    FrHandle box = Control(parent, UiCtlAutoCompleteProc, 0, 0, "E", {100, 500, 300, 530});
    EXPECT_TRUE(FrFrameHasProc(box, CtlEditAutoCompleteProc));
    EXPECT_TRUE(FrFrameHasProc(box, UiCtlEditBoxProc));
    CtlEditAutoCompleteMetrics m{};
    FrFrameSend(box, CTL_EDIT_AC_MSG_METRICS, 0, FrParam(&m));
    EXPECT_EQ(m.row, UiCtlSelTextProc);
    EXPECT_EQ(m.list, UiCtlAutoCompleteListProc);
    // The box hangs its child 0 below itself, as it does its list; a window
    // placed above it stands for a list near the bottom of the screen.
    FrHandle below = Control(box, UiCtlAutoCompleteListProc, 0x20, 0, "Lb");
    FrHandle above = Control(box, UiCtlAutoCompleteListProc, 0x20, 0, "La", {100, 532, 300, 630});
    // The list is placed and can tell which side of the box it is on only after layout, so the
    // margins are read after this paint.
    Paint();
    FrRect mb{}, ma{};
    FrFrameGetMargins(&mb, below);
    FrFrameGetMargins(&ma, above);
    // The margin is 2 on one side and 4 on the other, and the two change places when the list
    // stands above the box.
    EXPECT_FLOAT_EQ(mb.bottom, 2);
    EXPECT_FLOAT_EQ(mb.top, 4);
    EXPECT_FLOAT_EQ(ma.bottom, 4);
    EXPECT_FLOAT_EQ(ma.top, 2);
    EXPECT_EQ(Looks(above, UI_LAYER_ART), V({"134714"}));
    EXPECT_EQ(Looks(below, UI_LAYER_ART), V({"134714"}));
    // The list hangs from the box's lower edge at 500. It is 6 high, which is just its margins of
    // 2 and 4.
    EXPECT_NE(Rows(below, UI_LAYER_ART)[0].find("[100 494 300 500]"), std::string::npos)
        << Rows(below, UI_LAYER_ART)[0];
    // The texture turned over in v below the box.
    RecModel* b = Models(below, UI_LAYER_ART)[0];
    ASSERT_EQ(b->textureTransforms.count(0), 1u);
    // Together the two entries map v to 1 - v: 0 becomes 1 and 0.25 becomes 0.75. The list above
    // the box needs no turning and has no transform at all.
    EXPECT_FLOAT_EQ(b->textureTransforms[0].m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(b->textureTransforms[0].m[3][1], 1.0f);
    EXPECT_EQ(Models(above, UI_LAYER_ART)[0]->textureTransforms.count(0), 0u);
}

}  // namespace
