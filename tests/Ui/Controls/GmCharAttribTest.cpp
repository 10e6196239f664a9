// The attribute tooltip's texts by style against recording fakes of the
// character and mission clients, its refresh on the game broadcasts, the
// stat frame's log line and value, and the sweep's two small classes.
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Engine/Frame/FrKey.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiTip.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Checks the texts GmTipCharAttribText builds, the tooltip and stat frames that show such texts,
// and the sweep's edit and button classes. The fixture installs fake client hooks that answer from
// the globals below and note attribute, point and progress queries in g_calls. A test sets a
// global, triggers a call, a creation or a broadcast, and compares the shown words and the queries
// made. The hooks and the log listener have to be in place before a frame is created, because
// creation already queries and logs.
std::vector<std::string> g_calls;
GmCharAttribute g_attr{3, 8, 8, 100, 250};
u32 g_points = 0, g_instance = 0, g_flag0 = 0;
// One entry for each stat from 0 to 14. The progress fake indexes it unchecked, so a counter of 15
// would read past the end.
i32 g_progress[15] = {};
std::vector<std::string> g_logs;

// The entries match the hook table by position. The answers come from globals, so a test can
// change one after installation. The last two hooks leave no trace in g_calls, which is why
// expected call lists never mention them.
const GmClientHooks kFakes = {
    [](u32 agent, u32 attribute) {
        g_calls.push_back("attr " + std::to_string(agent) + "/" + std::to_string(attribute));
        return g_attr;
    },
    [](u32 agent) {
        g_calls.push_back("points " + std::to_string(agent));
        return g_points;
    },
    [](u32 counter) {
        g_calls.push_back("progress " + std::to_string(counter));
        return g_progress[counter];
    },
    [] { return g_instance; },
    [] { return g_flag0; },
};

// Narrows each UTF-16 unit to one char, which keeps ASCII log lines intact so they compare with
// plain literals.
void Listen(u32, const char16_t* text) {
    std::string s;
    for (; *text; ++text)
        s += char(*text);
    g_logs.push_back(s);
}

// Copies the words up to, but not including, the zero terminator, so that two coded texts compare
// by content instead of by pointer.
std::vector<TextWord> AttribWords(const TextWord* w) {
    std::vector<TextWord> out;
    for (; *w; ++w)
        out.push_back(*w);
    return out;
}

class GmCharAttribTest : public CtlTest {
public:
    // The globals outlive a test, so those altered by tests are put back here. g_progress is left
    // as it was: a test that depends on an entry sets it first.
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        g_calls.clear();
        g_logs.clear();
        g_attr = {3, 8, 8, 100, 250};
        g_points = 1000;
        g_instance = g_flag0 = 0;
        GmClientInstall(&kFakes);
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        GmClientInstall(nullptr);
        CtlTest::TearDown();
    }
    FrHandle parent = 0;
};

const TextWord* AttrName() {
    return TextEncodeId(ConstAttributeName(3));
}

TEST_F(GmCharAttribTest, TextsFollowTheStyleBits) {
    // Numeric and coded arguments have separate id ranges; N + 1 and N + 2 are the second and
    // third number of a text.
    constexpr u32 N = TEXT_ARG_NUM_FIRST, C = TEXT_ARG_CODED_FIRST;
    TArray<TextWord> want;
    // Value below its rank: 708, the value clamped at 0.
    g_attr.value = u32(-2);
    TextBufAppendIdArgs(&want, 708, {TextArgNum(N, 8), TextArgNum(N + 1, 0), TextArgCoded(C, AttrName())});
    EXPECT_EQ(AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_RANK)), AttribWords(want.Ptr()));
    // The rank text needs one attribute query and does not ask for the free points.
    EXPECT_EQ(g_calls, V({"attr 7/3"}));
    g_attr.value = 8;
    // Appending adds behind what is already there, so the expected text is emptied before each
    // rebuild.
    want.Truncate(0);
    TextBufAppendIdArgs(&want, 707, {TextArgNum(N, 8), TextArgNum(N + 1, 8), TextArgCoded(C, AttrName())});
    EXPECT_EQ(AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_RANK)), AttribWords(want.Ptr()));

    // Raising with too few free points: 711, then 712 with the shortfall.
    g_points = 200;
    want.Truncate(0);
    TextBufAppendIdArgs(&want, 711, {TextArgNum(N, 250), TextArgNum(N + 1, 8), TextArgNum(N + 2, 9),
                                     TextArgCoded(C, AttrName())});
    // Appended without truncating: the tip holds both texts in a row.
    TextBufAppendIdArgs(&want, 712, {TextArgCoded(C, AttrName()), TextArgNum(N, 50)});
    EXPECT_EQ(AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_RAISE)), AttribWords(want.Ptr()));
    // Exactly the cost counts as enough, so 712 must drop out.
    g_points = 250;
    const size_t enough = AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_RAISE)).size();
    // The expected array still holds 711 and 712 plus a terminator. Subtracting one leaves the
    // words, and the tip has to be shorter than that.
    EXPECT_LT(enough, want.Count() - 1);

    // Lowering: 710 follows only in a team map whose flag 0 is clear.
    g_calls.clear();
    // Length of the lowering text outside a team map, the baseline for the two comparisons that
    // follow.
    const size_t plain = AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_LOWER)).size();
    g_instance = 1;
    const auto withTeam = AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_LOWER));
    EXPECT_GT(withTeam.size(), plain);
    g_flag0 = 1;
    EXPECT_EQ(AttribWords(GmTipCharAttribText(7, 3, GM_TIP_ATTRIB_LOWER)).size(), plain);
    // The death check runs in a child process, so the fixture's state here is untouched by it.
    EXPECT_DEATH(GmTipCharAttribText(7, 51, 0), "attribute out of range");
}

TEST_F(GmCharAttribTest, TooltipRefillsOnItsAgentsBroadcasts) {
    // Agent 7 and attribute 3, handed to the frame by address as its creation parameter.
    GmTipCharAttribParam p{7, 3};
    FrHandle tip = FrFrameCreate(parent, GM_TIP_ATTRIB_RANK, 0, GmTipCharAttribProc,
                                 reinterpret_cast<FrParam>(&p), nullptr);
    EXPECT_EQ(g_calls, V({"attr 7/3"}));
    g_calls.clear();
    // Each pair is agent then attribute, the layout both broadcasts are sent with. The first
    // differs from the tip in the agent, the second in the attribute, and neither may cause a
    // query.
    const u32 other[2] = {8, 3}, wrongAttr[2] = {7, 4}, mine[2] = {7, 3};
    FrMsgBroadcastInternal(GM_MSG_AGENT_ATTRIBS, reinterpret_cast<FrParam>(other), 0);
    FrMsgBroadcastInternal(GM_MSG_AGENT_ATTRIB, reinterpret_cast<FrParam>(wrongAttr), 0);
    EXPECT_TRUE(g_calls.empty());
    FrMsgBroadcastInternal(GM_MSG_AGENT_ATTRIB, reinterpret_cast<FrParam>(mine), 0);
    FrMsgBroadcastInternal(GM_MSG_AGENT_ATTRIBS, reinterpret_cast<FrParam>(mine), 0);
    // One refill for each of the two messages, each querying the attribute again.
    EXPECT_EQ(g_calls, V({"attr 7/3", "attr 7/3"}));
    FrFrameDestroy(tip);
    // The range is also checked when the frame is created, not just when the text function is
    // called directly.
    GmTipCharAttribParam bad{7, 51};
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, GmTipCharAttribProc, reinterpret_cast<FrParam>(&bad),
                               nullptr),
                 "attribute out of range");
}

TEST_F(GmCharAttribTest, StatWithoutANameLogsOncePerCreation) {
    g_progress[5] = 42;
    // The stat number itself is the creation parameter here, not a pointer to a struct.
    FrHandle a = FrFrameCreate(parent, 0, 0, GmCharStatProc, 5, nullptr);
    EXPECT_EQ(g_logs, V({"GmCharStat has no name for stat 5."}));
    EXPECT_EQ(g_calls, V({"progress 5"}));
    EXPECT_TRUE(FrFrameHasTip(a));
    // The stat control's label holds text 3.
    FrHandle label = FrFrameGetChild(FrFrameGetChild(a, 0), UI_STAT_LABEL);
    ASSERT_TRUE(label);
    TArray<char16_t> stored;
    FrFrameSend(label, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
    std::vector<TextWord> words;
    // The stored text may carry zeros, which AttribWords never returns; dropping them lets the two
    // lists match.
    for (char16_t c : stored)
        if (c)
            words.push_back(TextWord(c));
    EXPECT_EQ(words, AttribWords(TextEncodeId(3)));
    g_calls.clear();
    // This broadcast carries the counter itself. Counter 4 belongs to another stat and must be
    // ignored, while 5 leads to one new query.
    FrMsgBroadcastInternal(GM_MSG_PROGRESS_VALUE, 4, 0);
    EXPECT_TRUE(g_calls.empty());
    FrMsgBroadcastInternal(GM_MSG_PROGRESS_VALUE, 5, 0);
    EXPECT_EQ(g_calls, V({"progress 5"}));
    FrFrameDestroy(a);
    FrHandle b = FrFrameCreate(parent, 0, 0, GmCharStatProc, 5, nullptr);
    FrHandle named = FrFrameCreate(parent, 0, 0, GmCharStatProc, 13, nullptr);
    // One line from the first frame and one from its successor b: the log is repeated per
    // creation, not once per stat.
    EXPECT_EQ(g_logs.size(), 2u);  // the named stat logs nothing
    FrFrameDestroy(b);
    FrFrameDestroy(named);
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, GmCharStatProc, 15, nullptr), "stat out of range");
}

TEST_F(GmCharAttribTest, SweepEditLetsTheFocusGoUnlessItsFlagIsSet) {
    FrHandle edit = Control(parent, GmClockEditProc, 0, 0, "edit", {0, 0, 100, 20});
    // The focus is set anew for each code because the one before took it away. The assertion
    // proves it was there, so its loss must come from the notification.
    for (u32 code : {9u, 10u, 11u}) {
        FrFrameSetFocus(edit);
        ASSERT_EQ(FrGetFocusFrame(), edit);
        FrFrameNotifyParent(edit, code, 0, 0);
        EXPECT_NE(FrGetFocusFrame(), edit) << code;
    }
    FrFrameSetFocus(edit);
    // Code 12 is the counterexample: the edit keeps the focus.
    FrFrameNotifyParent(edit, 12, 0, 0);
    EXPECT_EQ(FrGetFocusFrame(), edit);
}

}  // namespace

namespace {

TEST_F(GmCharAttribTest, SweepButtonMeasuresSixteenWider) {
    FrHandle plain = Control(parent, UiCtlBtnProc, 0x8000, 0, "plain", {0, 0, 100, 20});
    FrHandle wide = Control(parent, GmClockBtnProc, 0, 0, "wide", {0, 30, 100, 50});
    // The frame was created with style 0, so the class sets this bit itself. The plain button gets
    // it by hand to make the two comparable.
    EXPECT_TRUE(FrFrameTestStyle(wide, 0x8000));
    // Gives the plain button the text the wide one is expected to carry unasked. With equal
    // labels, the 16 units are the whole difference in width.
    FrFrameSend(plain, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<FrParam>(u"..."), 0);
    FrSize a{}, b{};
    FrFrameMeasure(&a, plain, {500, 500});
    FrFrameMeasure(&b, wide, {500, 500});
    EXPECT_FLOAT_EQ(b.width, a.width + 16);
    EXPECT_FLOAT_EQ(b.height, a.height);
}

}  // namespace

namespace {

std::vector<TextWord> Source(FrHandle markup) {
    TArray<char16_t> source;
    FrFrameSend(markup, CTLTEXTML_MSG_GET_SOURCE, 0, reinterpret_cast<FrParam>(&source));
    std::vector<TextWord> out;
    for (char16_t c : source)
        if (c)
            out.push_back(TextWord(c));
    return out;
}

bool StartsWith(const std::vector<TextWord>& w, const std::vector<TextWord>& head) {
    // The size test comes first because std::equal would otherwise read past the end of a shorter
    // list.
    return w.size() >= head.size() && std::equal(head.begin(), head.end(), w.begin());
}
bool EndsWith(const std::vector<TextWord>& w, const std::vector<TextWord>& tail) {
    // Compares backwards from both ends, so the tail lines up whatever the length of the text
    // before it.
    return w.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.rbegin());
}

TEST_F(GmCharAttribTest, WithoutItsThreeStyleBitsTheTipIsTheNameABreakAndTheDescription) {
    const std::vector<TextWord> name = AttribWords(AttrName());
    const std::vector<TextWord> description = AttribWords(TextEncodeId(ConstAttributeDescription(3)));
    const std::vector<TextWord> brk = {u'<', u'b', u'r', u'>'};
    // Every other style bit leaves the plain form.
    for (u32 style : {0u, 640u, 0xFFFFE3FFu}) {
        const std::vector<TextWord> w = AttribWords(GmTipCharAttribText(7, 3, style));
        EXPECT_TRUE(TextIsValidCoded(GmTipCharAttribText(7, 3, style))) << style;
        EXPECT_TRUE(StartsWith(w, name)) << style;
        EXPECT_TRUE(EndsWith(w, description)) << style;
        // The search starts behind the name, so the break has to stand after it.
        EXPECT_NE(std::search(w.begin() + name.size(), w.end(), brk.begin(), brk.end()), w.end())
            << style;
    }
    for (u32 style : {u32(GM_TIP_ATTRIB_RANK), u32(GM_TIP_ATTRIB_LOWER), u32(GM_TIP_ATTRIB_RAISE)})
        EXPECT_FALSE(EndsWith(AttribWords(GmTipCharAttribText(7, 3, style)), description)) << style;

    // The tooltip frame hands that text to its markup child.
    GmTipCharAttribParam p{7, 3};
    FrHandle tip = FrFrameCreate(parent, 0, 0, GmTipCharAttribProc, reinterpret_cast<FrParam>(&p),
                                 nullptr);
    FrHandle markup = FrFrameGetChild(tip, 0);
    ASSERT_TRUE(markup);
    EXPECT_TRUE(FrFrameHasProc(markup, CtlTextMlProc));
    EXPECT_EQ(Source(markup), AttribWords(GmTipCharAttribText(7, 3, 0)));
    FrFrameDestroy(tip);
}

TEST_F(GmCharAttribTest, StatTooltipsByStat) {
    constexpr u32 N = TEXT_ARG_NUM_FIRST;
    // With 3 for stat 13 and 10 for stat 14, text 773 must show 10 - 3 = 7 left and 10 as the next
    // mark.
    g_progress[13] = 3;
    g_progress[14] = 10;
    const struct {
        u32 stat;
        FrMsgProc proc;
        std::vector<TextWord> text;
    } cases[] = {
        {9, UiTipProc, AttribWords(TextEncodeId(769))},
        {5, UiTipProc, AttribWords(TextEncodeId(3))},
        {13, UiTipProc2, AttribWords(TextEncodeIdArgs(773, {TextArgNum(N, 7), TextArgNum(N + 1, 10)}))},
    };
    for (const auto& c : cases) {
        FrHandle f = Control(parent, GmCharStatProc, 0, c.stat, "stat", {0, 0, 200, 20});
        Paint();
        // The middle of the 200 by 20 control; hovering there brings up the tip.
        Move(100, 10);
        const FrHandle tip = FrGetTipWindow();
        ASSERT_TRUE(tip) << c.stat;
        EXPECT_TRUE(FrFrameHasProc(tip, c.proc)) << c.stat;
        EXPECT_EQ(Source(FrFrameGetChild(tip, 0)), c.text) << c.stat;
        Move(800, 600);
        FrFrameDestroy(f);
    }

    // Stat 13's tooltip follows stats 13 and 14 while it shows.
    FrHandle f = Control(parent, GmCharStatProc, 0, 13, "stat", {0, 0, 200, 20});
    Paint();
    Move(100, 10);
    // Asks for the child only if a tip exists, so a missing tip ends in the assertion below.
    const FrHandle markup = FrGetTipWindow() ? FrFrameGetChild(FrGetTipWindow(), 0) : 0;
    ASSERT_TRUE(markup);
    const struct {
        u32 counter;
        i32 value;
        u32 left, next;
    } steps[] = {{14, 12, 9, 12}, {13, 4, 8, 12}, {9, 99, 8, 12}, {5, 99, 8, 12}};
    for (const auto& s : steps) {
        g_progress[s.counter] = s.value;
        FrMsgBroadcastInternal(GM_MSG_PROGRESS_VALUE, s.counter, 0);
        // Reads the same markup frame after each broadcast, so the text has to change in place
        // without a new tip.
        EXPECT_EQ(Source(markup),
                  AttribWords(TextEncodeIdArgs(773, {TextArgNum(N, s.left), TextArgNum(N + 1, s.next)})))
            << s.counter;
    }
    Move(800, 600);
    FrFrameDestroy(f);
}

}  // namespace
