// The stat control and its value box, the label, the titled panel, the
// labelled edit box and the animated selection's running offset.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

class UiCtlPanelTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    FrHandle parent = 0;
};

// The coded strings a frame's text was set to, word by word.
std::vector<std::vector<TextWord>> g_texts;
// Copies the words, terminator included, while the message is being handled, then passes it on so
// the control still takes the text.
u32 TextSpy(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_TEXT_MSG_SET_TEXT) {
        auto* t = reinterpret_cast<const TextWord*>(w);
        g_texts.emplace_back(t, t + TextCodedLen(t) + 1);
    }
    return FrFrameDefProc(msg, w, l);
}
// Copies in the same form as TextSpy, so recorded and expected texts compare word for word.
std::vector<TextWord> PanelWords(const TextWord* t) {
    return std::vector<TextWord>(t, t + TextCodedLen(t) + 1);
}

TEST_F(UiCtlPanelTest, StatNumbersPickTheirTextBySign) {
    FrHandle s = Control(parent, UiCtlStatProc, 0, 0, "S", {100, 100, 400, 130});
    FrHandle label = FrFrameGetChild(s, UI_STAT_LABEL), value = FrFrameGetChild(s, UI_STAT_VALUE);
    ASSERT_TRUE(label && value);
    EXPECT_TRUE(FrFrameHasProc(value, UiCtlStatValueProc));
    EXPECT_TRUE(FrFrameHasProc(value, UiCtlBackgroundProc));
    EXPECT_TRUE(FrFrameTestStyle(value, 0x29000));
    // Placed on the value box, the spy sees the text that the stat control builds from a number,
    // not the number itself.
    FrFramePushProc(value, TextSpy, 0);
    g_texts.clear();
    // Each case holds the number sent, the text expected and the magnitude put into it. Zero takes
    // the plus text. The magnitude is unsigned because that of INT32_MIN, 2147483648, does not fit
    // an i32.
    const std::tuple<i32, TextId, u32> cases[] = {
        {-7, UI_STAT_TEXT_MINUS, 7}, {0, UI_STAT_TEXT_PLUS, 0}, {12, UI_STAT_TEXT_PLUS, 12},
        {INT32_MIN, UI_STAT_TEXT_MINUS, 0x80000000u}};
    for (const auto& [n, id, shown] : cases) {
        // Going through u32 first sends -7 as 0xFFFFFFF9, without spreading the sign into the
        // upper bits of a wider parameter.
        FrFrameSend(s, UI_STAT_MSG_SET_NUMBER, FrParam(u32(n)), 0);
        ASSERT_FALSE(g_texts.empty());
        EXPECT_EQ(g_texts.back(),
                  PanelWords(TextEncodeIdArgs(id, {TextArgNum(TEXT_ARG_NUM_FIRST, shown)})))
            << n;
    }
    u32 colour = 0;
    FrFrameSend(label, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, 0xFFFFEAB8u);
    FrFrameSend(value, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, 0xFFF0F0F0u);
    // Label text at the left, the value box (23 wide at least) at the right.
    FrFrameSend(s, UI_STAT_MSG_SET_LABEL, FrParam(TextEncodeId(kApple)), 0);
    FrFrameSend(s, UI_STAT_MSG_SET_VALUE, FrParam(TextEncodeId(kAb)), 0);
    // Both sizes depend on the wording, so the strings must arrive before the layout is read.
    Deliver();
    Paint();
    FrPoint lp{}, vp{};
    FrSize ls{}, vs{};
    FrFrameGetGeometry(label, &lp, &ls, nullptr, nullptr);
    FrFrameGetGeometry(value, &vp, &vs, nullptr, nullptr);
    EXPECT_FLOAT_EQ(lp.x, 0);
    // Positions count from the stat's own corner: the frame runs from 100 to 400, so its right
    // edge is 300 here.
    EXPECT_FLOAT_EQ(vp.x + vs.width, 300);
    EXPECT_GE(vs.width, 23);
    FrRect vm{};
    FrFrameGetMargins(&vm, value);
    EXPECT_FLOAT_EQ(vm.bottom, 4 - 2);  // the background's, 2 smaller
    FrSize m{};
    // Offered no size, the stat answers with what its content needs: both children and the gap
    // between them, rather than the 300 it was given.
    FrFrameMeasure(&m, s, FrSize{0, 0});
    EXPECT_FLOAT_EQ(m.width, ls.width + UI_STAT_GAP + vs.width);
    // Neither child takes clicks.
    Click(110, 115);
    // With the click before it, this covers both ends of the frame, 10 units in from each edge,
    // where the label and the value box lie.
    Click(390, 115);
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(UiCtlPanelTest, LabelPadding) {
    FrHandle a = Control(parent, UiCtlLabelProc, 0, FrParam(TextEncodeId(kAb)), "A");
    FrHandle b = Control(parent, UiCtlLabelProc, UI_LABEL_PADDED, FrParam(TextEncodeId(kAb)), "B");
    EXPECT_TRUE(FrFrameHasProc(a, CtlTextProc));
    FrRect ma{}, mb{};
    FrFrameGetMargins(&ma, a);
    FrFrameGetMargins(&mb, b);
    EXPECT_FLOAT_EQ(ma.top, 0);
    EXPECT_FLOAT_EQ(ma.bottom, 0);
    EXPECT_GT(mb.top, 0);
    // Padding is half a line above and half below, so a 10 unit line gets 5 and 5; the sides stay
    // at 0.
    EXPECT_FLOAT_EQ(mb.top, FrFrameGetFontHeight(b) / 2);
    EXPECT_FLOAT_EQ(mb.bottom, mb.top);
    EXPECT_FLOAT_EQ(mb.left, 0);
}

TEST_F(UiCtlPanelTest, TitledPanelBandAndTitle) {
    FrHandle p = Control(parent, UiCtlTitledPanelProc, 0, 0, "P", {100, 100, 400, 300});
    FrRect m{};
    FrFrameGetMargins(&m, p);
    EXPECT_FLOAT_EQ(m.top, 20);
    EXPECT_FLOAT_EQ(m.bottom, 0);
    FrFrameSetTitle(p, TextEncodeId(kApple));
    // The kit delivers strings while labels wait: one keeps it going.
    Control(p, CtlTextProc, 0, FrParam(TextEncodeId(kSave)), "T");
    Paint();
    Deliver();
    Paint();
    EXPECT_EQ(Looks(p, UI_LAYER_ART), V({"134732"}));
    // From the panel {100, 100, 400, 300} the band is 5 in at each side, starts 20 below the top
    // edge, matching the top margin, and rises 12 above it: 105, 280, 395, 312.
    EXPECT_NE(Rows(p, UI_LAYER_ART)[0].find("[105 280 395 312]"), std::string::npos)
        << Rows(p, UI_LAYER_ART)[0];
    std::vector<RecModel*> texts = Models(p, 3);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, u"apple");
    EXPECT_EQ(texts[0]->textColour, UI_PANEL_TITLE_COLOUR);
}

// Shared by EditSpy and LabelSpy as "id:wparam,lparam", so one comparison shows the order of
// messages and also a message that reached the wrong child.
std::vector<std::string> g_edit;
// Records the class messages; the edit box's own are kept from the box, as
// their arguments here are only markers.
u32 EditSpy(const FrMessage* msg, FrParam w, FrParam l) {
    // Only ids from 64 up to 0x10000000 are caught and answered with 0; the others pass through,
    // so the frame keeps working under the spy.
    if (msg->id >= 64 && msg->id < 0x10000000u) {
        g_edit.push_back(std::to_string(msg->id) + ":" + std::to_string(w) + "," + std::to_string(l));
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}
// Unlike EditSpy, this one also passes the recorded messages on, so the label really takes its
// colour and answers its size.
u32 LabelSpy(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id >= 64 && msg->id < 0x10000000u)
        g_edit.push_back(std::to_string(msg->id) + ":" + std::to_string(w) + "," + std::to_string(l));
    return FrFrameDefProc(msg, w, l);
}

TEST_F(UiCtlPanelTest, LabelledEditPassesItsEditMessagesOnAndKeepsItsOwn) {
    const UiLabelledEdit params{0x10, TextEncodeId(kApple)};
    FrHandle le = Control(parent, UiCtlLabelledEditProc, 0, FrParam(&params), "LE",
                          {100, 100, 400, 130});
    FrHandle edit = FrFrameGetChild(le, UI_LEDIT_EDIT), label = FrFrameGetChild(le, UI_LEDIT_LABEL);
    ASSERT_TRUE(edit && label);
    EXPECT_TRUE(FrFrameHasProc(edit, UiCtlEditProc));
    EXPECT_TRUE(FrFrameTestStyle(edit, 0x310));
    EXPECT_TRUE(FrFrameHasProc(label, CtlTextMlProc));
    // The returned value is kept because EditSpy has to be popped again before the box is used for
    // real.
    const u32 spy = FrFramePushProc(edit, EditSpy, 0);
    FrFramePushProc(label, LabelSpy, 0);
    g_edit.clear();
    std::vector<std::string> want;
    // Arguments made from the id make each message distinct: id 64 must arrive as "64:1064,2064".
    // As the label's spy writes to the same list, equality also proves that none of the twelve
    // went to the label.
    for (u32 id = 64; id <= 75; ++id) {
        FrFrameSend(le, id, 1000 + id, 2000 + id);
        want.push_back(std::to_string(id) + ":" + std::to_string(1000 + id) + "," +
                       std::to_string(2000 + id));
    }
    EXPECT_EQ(g_edit, want);
    FrFramePopProc(edit, spy);
    g_edit.clear();
    // This message is the labelled box's own: it is turned into the label's text colour message,
    // with the colour unchanged.
    FrFrameSend(le, UI_LEDIT_MSG_LABEL_COLOUR, 0xFF123456u, 0);
    EXPECT_EQ(g_edit, V({std::to_string(CTLTEXTML_MSG_TEXT_COLOUR) + ":" +
                         std::to_string(0xFF123456u) + ",0"}));
    Deliver();
    // Starting from -1 shows that the answer filled in both numbers.
    float size[2] = {-1, -1};
    FrFrameSend(le, UI_LEDIT_MSG_LABEL_SIZE, FrParam(size), 0);
    FrSize ls{};
    FrFrameMeasure(&ls, label, FrSize{0, 0});
    EXPECT_FLOAT_EQ(size[0], ls.width);
    EXPECT_FLOAT_EQ(size[1], ls.height);
    EXPECT_GT(size[0], 0);
    // The box's notifications 6 to 11 come from the labelled box.
    TakeNotes();
    // 8 lies in the range passed on and comes out under the outer control's name, as "LE8=5"; 12
    // lies outside it and must leave no note.
    FrFrameNotifyParent(edit, 8, 5, 0);
    FrFrameNotifyParent(edit, 12, 5, 0);
    EXPECT_EQ(TakeNotes(), V({"LE8=5"}));
    FrFrameEnable(le, 0);
    EXPECT_FALSE(FrFrameIsEnabled(edit));
    FrFrameEnable(le, 1);
    EXPECT_TRUE(FrFrameIsEnabled(edit));
    // The label at the left, centred; the box after half a line.
    Paint();
    FrPoint lp{}, ep{};
    FrSize lsz{}, esz{};
    FrFrameGetGeometry(label, &lp, &lsz, nullptr, nullptr);
    FrFrameGetGeometry(edit, &ep, &esz, nullptr, nullptr);
    EXPECT_FLOAT_EQ(lp.x, 0);
    // Half a line of the labelled box's own font separates the two, and the edit box takes the
    // rest up to the right edge at 300.
    EXPECT_FLOAT_EQ(ep.x, lsz.width + FrFrameGetFontHeight(le) / 2);
    EXPECT_FLOAT_EQ(ep.x + esz.width, 300);
    EXPECT_NEAR(lp.y + lsz.height / 2, esz.height / 2, 0.5f);
}

TEST_F(UiCtlPanelTest, SelectionOffsetRunsAtItsSpeed) {
    // The thin style runs at 0.2 turns a second, the plain one at 0.5.
    for (u32 style : {0u, UI_ANIMSEL_THIN}) {
        FrHandle a = Control(parent, UiCtlAnimSelectionProc, style, 0, "S", {100, 100, 164, 164});
        Paint();
        std::vector<RecModel*> models = Models(a, 9);
        ASSERT_EQ(models.size(), 1u);
        RecModel* m = models[0];
        EXPECT_EQ(m->geosets.size(), 2u);
        // Vertices are stored flat with five floats each, so 50 floats are ten vertices.
        EXPECT_EQ(m->geosets[0]->vertices.size(), 50u);
        const double speed = style ? 0.2 : 0.5;
        const double step = 1.0 / 60.0;
        // 400 steps of a sixtieth last about 6.7 seconds, long enough for the offset to wrap three
        // times at 0.5 and once at 0.2.
        for (int n = 1; n <= 400; ++n) {
            // One picture: broadcast 54, then the timers advance.
            FrMsgBroadcastInternal(FR_MSG_RENDER, 0, 0);
            FrTimerTickAll(float(step));
            // Checks every 37th step only. None of these falls on a wrap, at multiples of 120 or
            // 300 steps, where a tiny rounding error would turn 0 into almost 1.
            if (n % 37 != 0)
                continue;
            const double t = n * step;
            // The fraction of a turn: at step 148, t is 2.4667 seconds, which at speed 0.5 makes
            // 1.2333 turns and an offset of 0.2333. The matrix holds it negated.
            const double want = t * speed - std::floor(t * speed);
            ASSERT_EQ(m->textureTransforms.count(0), 1u);
            EXPECT_NEAR(-m->textureTransforms[0].m[3][0], want, 1e-5) << style << " " << n;
        }
        // A long picture fires the timer once, not over and over.
        FrMsgBroadcastInternal(FR_MSG_RENDER, 0, 0);
        FrTimerTickAll(0.25f);
        // The whole quarter second counts in one go: t is 6.9167, giving an offset of 0.4583 at
        // speed 0.5 and 0.3833 at 0.2.
        const double t = 400 * step + 0.25;
        EXPECT_NEAR(-m->textureTransforms[0].m[3][0], t * speed - std::floor(t * speed), 1e-5);
        FrFrameDestroy(a);
    }
}

}  // namespace
