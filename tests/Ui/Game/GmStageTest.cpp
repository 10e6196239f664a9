// The map title and notice labels, the cinematic screen effects and the
// completion celebration, on the control kit's frame system with a fake
// clock (timers and fades stepped together) and scripted neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Cinematic/CiScript.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmStage.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace {

using namespace ctltest;
using Words = std::vector<TextWord>;

// Returns the words without their closing 0, so results compare directly with Stored and Source. A
// test that hands such words back to the code under test as a bare pointer must push a 0 first.
// Null gives an empty list.
Words Copy(const TextWord* coded) {
    if (!coded)
        return {};
    return Words(coded, coded + TextCodedLen(coded));
}

// What the scripted neighbours answer and what they were asked to do. StageTest::SetUp resets it
// as a whole, so a test changes only the fields it cares about and begins with empty call and chat
// logs.
struct Fakes {
    u32 map = 100, instance = 0, flag2 = 0, state = 0, party = 0;
    ConstMissionRecord record{};
    bool recordKnown = true, hallKnown = false, mapGuild = false;
    bool bannerOpens = true, hasSequence = true;
    float seconds = 3.0f;
    std::vector<std::string> calls;
    std::vector<Words> chat;
};
Fakes g;
// Only the address matters: it serves as the banner model's identity, which bannerPlay and
// bannerRelease compare, and the fakes never read through it.
char g_modelBytes[16];
HandleRecord* FakeModel() {
    return reinterpret_cast<HandleRecord*>(g_modelBytes);
}

// The lambdas capture nothing and read g when they are called, so a test can change an answer
// between two events without installing the table again.
const GmStageNeighbours* Scripted() {
    static GmStageNeighbours n;
    n.mapId = [] { return g.map; };
    n.instanceType = [] { return g.instance; };
    n.mapFlag2 = [] { return g.flag2; };
    n.mapState = [](u32) { return g.state; };
    n.mapRecord = [](u32) -> const ConstMissionRecord* { return g.recordKnown ? &g.record : nullptr; };
    // The names are written even when the answer is 0. Code that used them without looking at the
    // return value would show "Hall Keepers" where the tests expect an empty line.
    n.guildHall = [](const char16_t** name, const char16_t** tag) -> u32 {
        *name = u"Hall Keepers";
        *tag = u"HK";
        return g.hallKnown;
    };
    n.mapGuild = [](u32, const char16_t** name, const char16_t** tag) -> u32 {
        *name = u"Holders";
        *tag = u"HO";
        return g.mapGuild;
    };
    n.partyFlags = [] { return g.party; };
    n.requestSkip = [] { g.calls.push_back("skip"); };
    // Coded text is copied during the call, since the pointer need not outlive it. Each posted
    // line has to go to channel 10.
    n.postChat = [](u32 channel, const TextWord* coded) {
        EXPECT_EQ(channel, 10u);
        g.chat.push_back(Copy(coded));
    };
    // The call is logged before the outcome is chosen, so a banner that fails to open still leaves
    // its "create" entry, with no "play" or "release" after it.
    n.bannerCreate = [](u32 file) -> HandleRecord* {
        g.calls.push_back("create " + std::to_string(file));
        return g.bannerOpens ? FakeModel() : nullptr;
    };
    // A length is stored in either case; only the return value tells whether the model has the
    // sequence. The key is logged in hexadecimal to match the keys in the banner table.
    n.bannerPlay = [](HandleRecord* model, u32 key, float* seconds) -> u32 {
        EXPECT_EQ(model, FakeModel());
        char text[32];
        std::snprintf(text, sizeof text, "play 0x%08X", key);
        g.calls.push_back(text);
        *seconds = g.seconds;
        return g.hasSequence;
    };
    n.bannerRelease = [](HandleRecord* model) {
        EXPECT_EQ(model, FakeModel());
        g.calls.push_back("release");
    };
    return &n;
}

// Asks a plain text control for its coded string and stops at the first 0 or at the end of the
// array, so the result has no terminator and can be compared with Copy.
Words Stored(FrHandle text) {
    TArray<char16_t> out;
    FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
    Words w;
    for (u32 k = 0; k < out.Count() && out[k]; ++k)
        w.push_back(TextWord(out[k]));
    return w;
}
// The same reading for the multi-line text control, which answers a different message. The
// completion bubbles are read this way, the label lines and the cinematic counter through Stored.
Words Source(FrHandle text) {
    TArray<char16_t> out;
    FrFrameSend(text, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&out));
    Words w;
    for (u32 k = 0; k < out.Count() && out[k]; ++k)
        w.push_back(TextWord(out[k]));
    return w;
}
u32 FontOf(FrHandle frame) {
    return FrHandleToRecord(frame)->textStyle;
}

// Shared ground for the label, cinematic and completion tests: fresh fakes, a parent frame and a
// stepped clock. Derived fixtures destroy their own frames before calling this TearDown.
class StageTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fakes{};
        g.record.name = 5000;
        // Installed before a test can create a frame and removed only after the parent is gone, so
        // whatever frames ask for at either end of their life reaches the fakes.
        GmStageSetNeighbours(Scripted());
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        FrContentTick(0);
        GmStageSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // The fake clock: timers and fades in steps of 1/32 s.
    void Run(float seconds) {
        // Rounds to the nearest step, where truncation would lose up to a whole one. RunTo(2.9)
        // gives 92.8, so 93 steps and now = 2.90625; RunTo(4.0) then needs exactly 35 more. A step
        // of 1/32 is exact in binary, so now gathers no error.
        const int steps = int(std::lround(double(seconds) * 32));
        for (int k = 0; k < steps; ++k) {
            // Timers go before fades in each step, and the order has to stay the same for the
            // expected alphas to hold. One step moves a one-second fade by 0.031, which is why
            // most alpha checks allow 0.04.
            FrTimerTickAll(1.0f / 32);
            FrContentTick(1.0f / 32);
            now += 1.0f / 32;
        }
    }
    // Takes a time since now was last 0, not a duration. A time already passed gives a negative
    // step count and does nothing, so a loop that makes a new frame in each round must set now
    // back to 0.
    void RunTo(float t) { Run(t - now); }

    FrHandle parent = 0;
    float now = 0;
};

// ---------------------------------------------------------------- labels

using LabelTest = StageTest;

// The samples fit three two-second linear fades: the title in from 3 to 5 s, the subtitle in from
// 4 to 6 s and the whole label out from 9 to 11 s. At 5.0 s the title is therefore full and the
// subtitle half way. The lines keep alpha 1 during the end, because only the label itself fades.
TEST_F(LabelTest, MapTitleFadesInLineByLineHoldsAndGoes) {
    g.state = 0;
    const FrHandle label = GmLabelShowMapTitle(parent);
    ASSERT_TRUE(FrFrameIsValid(label));
    EXPECT_EQ(FrFrameGetId(label), 0u);
    const FrHandle title = FrFrameGetChild(label, 0), subtitle = FrFrameGetChild(label, 1);
    EXPECT_EQ(Stored(title), Copy(TextEncodeId(5000)));
    EXPECT_EQ(FontOf(title), 10u);
    EXPECT_EQ(Stored(subtitle), Copy(TextEncodeId(819)));
    EXPECT_EQ(FontOf(subtitle), 9u);
    EXPECT_EQ(FrFrameGetUserData(label), (6u << 16) | 2u);
    const struct {
        float t, title, subtitle, label;
    } kAt[] = {
        {2.9f, 0, 0, 1}, {4.0f, 0.5f, 0, 1}, {5.0f, 1, 0.5f, 1}, {6.5f, 1, 1, 1}, {9.0f, 1, 1, 1}, {10.0f, 1, 1, 0.5f},
    };
    for (const auto& at : kAt) {
        RunTo(at.t);
        SCOPED_TRACE(at.t);
        EXPECT_NEAR(FrFrameGetAlpha(title), at.title, 0.04f);
        EXPECT_NEAR(FrFrameGetAlpha(subtitle), at.subtitle, 0.04f);
        EXPECT_NEAR(FrFrameGetAlpha(label), at.label, 0.04f);
    }
    // Just past the end of the fade: the frame must have destroyed itself and left the count of
    // open labels, not merely have become transparent.
    RunTo(11.1f);
    EXPECT_FALSE(FrFrameIsValid(label));
    EXPECT_EQ(GmLabelOpenCount(), 0u);
}

// Several states share a line (1, 12 and 15, for example), and a state with no line, such as 3 or
// the unknown 99, still gets a label with an empty second line. State 4 is left out because its
// line depends on the guild hall, which the next test covers.
TEST_F(LabelTest, SubtitleByMapState) {
    const struct {
        u32 state;
        TextId subtitle;
    } kStates[] = {{0, 819},    {1, 23682},  {2, 23681},  {3, 0},      {5, 31435},  {6, 31435},  {7, 818},
                   {8, 1213},   {9, 820},    {10, 32240}, {11, 31434}, {12, 23682}, {13, 32241}, {14, 23681},
                   {15, 23682}, {16, 0},     {17, 0},     {18, 71287}, {19, 77605}, {20, 0},     {99, 0}};
    for (const auto& s : kStates) {
        SCOPED_TRACE(s.state);
        g.state = s.state;
        const FrHandle label = GmLabelShowMapTitle(parent);
        ASSERT_TRUE(FrFrameIsValid(label));
        const FrHandle subtitle = FrFrameGetChild(label, 1);
        // A 0 in the table means that no text is set at all, which differs from the encoding of
        // text id 0.
        EXPECT_EQ(Stored(subtitle), s.subtitle ? Copy(TextEncodeId(s.subtitle)) : Words{});
        EXPECT_EQ(FontOf(subtitle), 9u);
        // Without this the next round's label would find an open one and start fading it out.
        FrFrameDestroy(label);
    }
}

// Font 8 goes with a line that names a guild, font 9 with a plain one. State 4 shows the hall's
// name and tag by themselves; a held map wraps its usual state line (819 for state 0) and the
// holder's name together in text 33061.
TEST_F(LabelTest, GuildHallAndHeldMapsNameTheGuild) {
    const Words hall = Copy(TextEncodeIdArgs(510, {TextArgStr(7, u"Hall Keepers"), TextArgStr(8, u"HK")}));
    Words holders = Copy(TextEncodeIdArgs(510, {TextArgStr(7, u"Holders"), TextArgStr(8, u"HO")}));
    // Copy dropped the terminator, and TextArgCoded below receives only a pointer, so the 0 has to
    // be put back or the encoder would read past the end.
    holders.push_back(0);
    const Words held = Copy(TextEncodeIdArgs(33061, {TextArgCoded(10, TextEncodeId(819)), TextArgCoded(11, holders.data())}));
    const struct {
        u32 state;
        bool hallKnown, listed, mapGuild;
        Words subtitle;
        u32 font;
    } kCases[] = {
        {4, true, false, false, hall, 8},
        // The guild data may arrive after the map: the title alone.
        {4, false, false, false, {}, 9},
        {0, false, true, true, held, 8},
        {0, false, true, false, Copy(TextEncodeId(819)), 9},   // nobody holds it
        {0, false, false, true, Copy(TextEncodeId(819)), 9},   // word 10 is 0
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.hallKnown << c.listed << c.mapGuild);
        g.state = c.state;
        g.hallKnown = c.hallKnown;
        // The holder is named only if the record has a list index and mapGuild answers yes; the
        // last two rows each take away one of the two conditions and fall back to the plain state
        // line.
        g.record.listIndex = c.listed ? 3 : 0;
        g.mapGuild = c.mapGuild;
        const FrHandle label = GmLabelShowMapTitle(parent);
        ASSERT_TRUE(FrFrameIsValid(label));
        EXPECT_EQ(Stored(FrFrameGetChild(label, 1)), c.subtitle);
        EXPECT_EQ(FontOf(FrFrameGetChild(label, 1)), c.font);
        EXPECT_EQ(Stored(FrFrameGetChild(label, 0)), Copy(TextEncodeId(5000)));
        FrFrameDestroy(label);
    }
}

// No label appears for map 646, for a map without a record, or for a non-zero instance type unless
// the state is one such as 2, 14 or 18. The same type 1 is refused with state 0 and accepted with
// state 2.
TEST_F(LabelTest, MapsWithoutATitle) {
    const struct {
        u32 map, instance, state;
        bool recordKnown, shown;
    } kCases[] = {
        {100, 0, 0, true, true},  {646, 0, 0, true, false}, {100, 1, 0, true, false}, {100, 3, 5, true, false},
        {100, 1, 2, true, true},  {100, 4, 14, true, true}, {100, 1, 18, true, true}, {100, 0, 0, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.map << " " << c.instance << " " << c.state);
        g.map = c.map;
        g.instance = c.instance;
        g.state = c.state;
        g.recordKnown = c.recordKnown;
        const FrHandle label = GmLabelShowMapTitle(parent);
        EXPECT_EQ(label != 0, c.shown);
        // The parent is checked too, so that a refusal which returned 0 but left a frame behind
        // would be caught.
        EXPECT_EQ(FrFrameGetChild(parent, 0) != 0, c.shown);
        if (label)
            FrFrameDestroy(label);
    }
}

// The one-label rule holds across parents and ids: the second label has another parent and id 4,
// yet it still retires the first.
TEST_F(LabelTest, ANewLabelFadesTheOldOneOutOverASecond) {
    const FrHandle old = GmLabelShowMapTitle(parent);
    RunTo(6.0f);
    ASSERT_NEAR(FrFrameGetAlpha(old), 1.0f, 1e-6f);
    const GmLabelNotice notice{TextEncodeId(700), TextEncodeId(701), 0, 2.5f, 0xff00ff00u};
    const FrHandle parent2 = Parent();
    const FrHandle next = GmLabelShow(parent2, 4, &notice);
    ASSERT_TRUE(FrFrameIsValid(next));
    EXPECT_EQ(FrFrameGetId(next), 4u);
    // The retired label leaves the count at once, although its frame stays alive for the second it
    // takes to fade.
    EXPECT_EQ(GmLabelOpenCount(), 1u);
    RunTo(6.5f);
    EXPECT_NEAR(FrFrameGetAlpha(old), 0.5f, 0.04f);
    RunTo(7.1f);
    EXPECT_FALSE(FrFrameIsValid(old));
    // The old label's timers went with the fade: the new one keeps its own.
    ASSERT_TRUE(FrFrameIsValid(next));
    // A notice begins fading in immediately, without the three-second wait of a map title: 1.1 s
    // into a two-second fade is 0.55.
    EXPECT_NEAR(FrFrameGetAlpha(FrFrameGetChild(next, 0)), 0.55f, 0.04f);
    // The notice's colour is applied to the second line, child 1, so that is the control asked.
    u32 colour = 0;
    FrFrameSend(FrFrameGetChild(next, 1), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, 0xff00ff00u);
    FrFrameDestroy(parent2);
}

// A hold of zero, below zero, NaN or infinity is replaced by 4 s, so with the fade those labels
// last 6 s, while a hold of 2 s gives 4. Font 8 needs both a set flag and a subtitle with
// something in it; either one missing leaves font 9.
TEST_F(LabelTest, NoticeHoldAndSubtitleFont) {
    const Words sub = Copy(TextEncodeId(701));
    const Words empty{};
    const struct {
        float seconds;
        const Words* subtitle;
        u32 flag;
        u32 font;
        float gone;  // hold + the 2-s fade
    } kCases[] = {
        {0.0f, &sub, 0, 9, 6.0f},       {-3.0f, &sub, 1, 8, 6.0f},         {2.0f, &empty, 1, 9, 4.0f},
        {NAN, nullptr, 1, 9, 6.0f},     {INFINITY, &sub, 0, 9, 6.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.seconds);
        Words subWords = c.subtitle ? *c.subtitle : Words{};
        // Turns the empty case into a valid coded string holding only its terminator, which is a
        // different input from the null pointer used in the NaN row.
        subWords.push_back(0);
        const GmLabelNotice notice{TextEncodeId(700), c.subtitle ? subWords.data() : nullptr, c.flag, c.seconds, 0};
        // The label's timers count from its creation, so the test clock has to restart with it for
        // c.gone to mean time since the notice was shown.
        now = 0;
        const FrHandle label = GmLabelShow(parent, 0, &notice);
        ASSERT_TRUE(FrFrameIsValid(label));
        EXPECT_EQ(FontOf(FrFrameGetChild(label, 1)), c.font);
        RunTo(c.gone - 0.1f);
        EXPECT_TRUE(FrFrameIsValid(label));
        RunTo(c.gone + 0.1f);
        EXPECT_FALSE(FrFrameIsValid(label));
    }
}

// Three ways to have no title: a null title, one that cannot be decoded, and no notice at all.
// Validation has to come before the open label is touched, since a rejected notice must not retire
// it.
TEST_F(LabelTest, NoticeWithoutAReadableTitleIsDropped) {
    const TextWord broken[] = {0x8100, 0};  // a value word promising more
    const GmLabelNotice kNotices[] = {
        {nullptr, TextEncodeId(701), 0, 1.0f, 0},
        {broken, TextEncodeId(701), 0, 1.0f, 0},
    };
    const FrHandle old = GmLabelShowMapTitle(parent);
    for (const GmLabelNotice& n : kNotices)
        EXPECT_EQ(GmLabelShow(parent, 0, &n), 0u);
    EXPECT_EQ(GmLabelShow(parent, 0, nullptr), 0u);
    // A dropped notice leaves the label on screen alone.
    RunTo(1.0f);
    EXPECT_TRUE(FrFrameIsValid(old));
    EXPECT_EQ(GmLabelOpenCount(), 1u);
}

// The two lines and the 12 between them are centred as one block, with y growing upwards. For line
// heights of 20 (title) and 16 in a label 600 high, the block is 48, the subtitle starts at 276
// and the title at 276 + 16 + 12 = 304.
TEST_F(LabelTest, LinesCentredTwelveApart) {
    // Strings of the control kit: "apple" over "Avocado".
    const GmLabelNotice notice{TextEncodeId(12), TextEncodeId(60), 0, 1.0f, 0};
    const FrHandle label = GmLabelShow(parent, 0, &notice);
    // The strings must be delivered before the layout pass, because the frames are sized by their
    // text. The height assertion further down keeps the test from passing on two empty lines.
    Deliver();
    FrRectRelayoutPass();
    FrPoint p0{}, p1{};
    FrSize s0{}, s1{};
    FrFrameGetGeometry(FrFrameGetChild(label, 0), &p0, &s0, nullptr, nullptr);
    FrFrameGetGeometry(FrFrameGetChild(label, 1), &p1, &s1, nullptr, nullptr);
    ASSERT_GT(s0.height, 0.0f);
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(label, &at, &size, nullptr, nullptr);
    const float w = size.width, h = size.height;
    EXPECT_NEAR(p1.x, (w - s1.width) / 2, 0.51f);
    EXPECT_NEAR(p1.y, (h - (s0.height + s1.height + 12)) / 2, 0.51f);
    EXPECT_NEAR(p0.x, (w - s0.width) / 2, 0.51f);
    EXPECT_NEAR(p0.y, p1.y + s1.height + 12, 0.51f);
}

}  // namespace

// ---------------------------------------------------------------- cinematics

namespace {

// Puts the effects frame on a screen of its own with a known size, 1280 x 1024, so that bar
// heights can be worked out. A test that destroys the screen itself sets it to 0, or TearDown
// would destroy it a second time.
class CinematicTest : public StageTest {
protected:
    // Overwrites the stored screen, so a loop must destroy the previous one before calling this
    // again.
    FrHandle Effects(u32 style = 0x80) {
        screen = Parent();
        FrFrameSetRect(screen, {0, 0}, {1280, 1024});
        return FrFrameCreate(screen, style, 1, GmCinematicEffectsProc, 0, nullptr);
    }
    // The payload is the address of this call's own parameter, so it is valid only until the
    // broadcast returns; receivers have to read it during the call.
    static void Start(u32 payload) { FrMsgBroadcast(GM_CINE_START, FrParam(&payload), 0); }
    static void End() { FrMsgBroadcast(GM_CINE_END, 0, 0); }
    static bool Has(FrHandle f, u32 id) { return FrFrameGetChild(f, id) != 0; }
    void TearDown() override {
        if (screen)
            FrFrameDestroy(screen);
        StageTest::TearDown();
    }
    FrHandle screen = 0;
};

// Works out the bars independently in double: the height left over by a picture of 0.5405405 times
// the width, kept between an eighth and a half of the screen, then split in two. For 1280 x 1024
// that is 1024 - 691.89 = 332.11 in all, or 166.05 a bar.
double ExpectedBar(double w, double h) {
    double total = h - w * 0.5405405;
    total = total > h / 2 ? h / 2 : total;
    total = total < h / 8 ? h / 8 : total;
    return total / 2;
}

// The sizes cover both limits as well as the free range. 800 x 600 lies between them with 83.8 a
// bar, 1024 x 2048 is cut to half the screen, and a height of 0 has to give bars of 0, not
// negative ones.
TEST(CinematicBars, HeightsFollowTheFormula) {
    const struct {
        float w, h;
    } kScreens[] = {{1280, 1024}, {1920, 1080}, {800, 600}, {1024, 2048}, {1000, 0}};
    for (const auto& s : kScreens) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        const GmBarHeights b = GmCinematicBarHeight(s.w, s.h);
        EXPECT_EQ(b.bottomLeft, 0.0f);
        EXPECT_EQ(b.topLeft, 0.0f);
        EXPECT_NEAR(b.bottom, ExpectedBar(s.w, s.h), 1e-3);
        EXPECT_EQ(b.top, b.bottom);
    }
    // The upper limit first: 1920 x 1080 wants 42 in all, gets 1080 / 8.
    EXPECT_NEAR(GmCinematicBarHeight(1920, 1080).bottom, 67.5f, 1e-3f);
    EXPECT_NEAR(GmCinematicBarHeight(1024, 2048).bottom, 512.0f, 1e-3f);
    // 768 - 553.5 = 214.5 in all (1024 x 0.5405405 is 553.51); a very wide
    // screen keeps h / 16 a bar.
    EXPECT_NEAR(GmCinematicBarHeight(1024, 768).bottom, 107.25f, 0.01f);
    EXPECT_NEAR(GmCinematicBarHeight(8000, 600).bottom, 600.0f / 16, 1e-3f);
}

TEST_F(CinematicTest, ChildrenPlacedAsTheLayoutSays) {
    const FrHandle fx = Effects();
    Start(1);
    Words line = Copy(TextEncodeId(12));
    line.push_back(0);
    const CiLineEvent subtitle{line.data(), 4000};
    FrMsgBroadcast(GM_CINE_SUBTITLE, FrParam(&subtitle), 0);
    // A count above 0 is needed here, because the counter stays hidden at 0.
    const u32 counts[2] = {1, 3};
    FrMsgBroadcast(GM_CINE_SKIP_COUNT, FrParam(counts), 0);
    Deliver();
    FrRectRelayoutPass();
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(fx, &at, &size, nullptr, nullptr);
    ASSERT_EQ(size.width, 1280.0f);
    ASSERT_EQ(size.height, 1024.0f);
    const float w = 1280, h = 1024, t = float(ExpectedBar(w, h));
    // Converts a child's position and size into edges. The position is the lower left corner, so
    // top is the larger y.
    auto rect = [&](u32 id) {
        FrPoint p{};
        FrSize s{};
        FrFrameGetGeometry(FrFrameGetChild(fx, id), &p, &s, nullptr, nullptr);
        return FrRect{p.x, p.y, p.x + s.width, p.y + s.height};
    };
    // Half a pixel of difference is allowed on each edge, enough for positions rounded to whole
    // pixels.
    auto near = [](FrRect a, FrRect b) {
        return std::fabs(a.left - b.left) < 0.51f && std::fabs(a.bottom - b.bottom) < 0.51f &&
               std::fabs(a.right - b.right) < 0.51f && std::fabs(a.top - b.top) < 0.51f;
    };
    EXPECT_TRUE(near(rect(GM_CINE_BAR_BOTTOM), FrRect{0, 0, w, t}));
    EXPECT_TRUE(near(rect(GM_CINE_BAR_TOP), FrRect{0, h - t, w, h}));
    const FrRect skip = rect(GM_CINE_SKIP);
    EXPECT_GT(skip.right - skip.left, 0.0f);
    EXPECT_NEAR(skip.right, w, 0.51f);
    EXPECT_NEAR(skip.bottom, 0.0f, 0.51f);
    for (u32 id : {u32(GM_CINE_COUNTER), u32(GM_CINE_SUBTITLE_TEXT)}) {
        SCOPED_TRACE(id);
        const FrRect r = rect(id);
        // The counter sits in the middle of the top bar and the subtitle in the middle of the
        // bottom one: with t = 166.05 the centres are at 940.97 and 83.03.
        const float centreY = id == GM_CINE_COUNTER ? h - t / 2 : t / 2;
        EXPECT_NEAR((r.left + r.right) / 2, w / 2, 0.51f);
        EXPECT_NEAR((r.bottom + r.top) / 2, centreY, 0.51f);
    }
    EXPECT_GT(rect(GM_CINE_SUBTITLE_TEXT).top - rect(GM_CINE_SUBTITLE_TEXT).bottom, 0.0f);
    // A subtitle may take up at most 80 per cent of the width, 1024 of 1280.
    EXPECT_LE(rect(GM_CINE_SUBTITLE_TEXT).right - rect(GM_CINE_SUBTITLE_TEXT).left, 0.8f * w + 0.5f);
}

// The styles differ by the bit 0x400, which makes the frame put up its cover on creation, before
// any start event. The cover is opaque from the first moment and stays so with no fade of its own.
TEST_F(CinematicTest, EnteringInACinematicStartsBlack) {
    for (u32 style : {0x80u, 0x480u}) {
        SCOPED_TRACE(style);
        const FrHandle fx = Effects(style);
        const FrHandle cover = FrFrameGetChild(fx, GM_CINE_COVER);
        EXPECT_EQ(cover != 0, style == 0x480u);
        if (cover) {
            Run(0.25f);
            EXPECT_EQ(FrFrameGetAlpha(cover), 1.0f);
        }
        FrFrameDestroy(screen);
        screen = 0;
    }
}

// A start with payload 0 puts up a cover and a notice that only the end event takes down; payload
// 1 gives neither. A title card uses the same child id as the notice but has its own duration, so
// in the third row it survives the end.
TEST_F(CinematicTest, StartWithoutPayloadHoldsTheNoticeUntilTheEnd) {
    const struct {
        u32 payload;
        bool titleCard;
        bool noticeAfterStart, noticeAfterEnd;
    } kCases[] = {{0, false, true, false}, {1, false, false, false}, {1, true, true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.payload << c.titleCard);
        const FrHandle fx = Effects();
        Start(c.payload);
        for (u32 id : {0u, 1u, 2u, 5u})
            EXPECT_TRUE(Has(fx, id)) << id;
        EXPECT_EQ(Has(fx, GM_CINE_COVER), c.payload == 0);
        if (c.titleCard) {
            const CiTitleEvent card{TextEncodeId(12), TextEncodeId(60), 1000000};
            FrMsgBroadcast(GM_CINE_TITLE_CARD, FrParam(&card), 0);
        }
        const FrHandle notice = FrFrameGetChild(fx, GM_CINE_NOTICE);
        EXPECT_EQ(notice != 0, c.noticeAfterStart);
        if (notice && !c.titleCard) {
            EXPECT_EQ(Stored(FrFrameGetChild(notice, 0)), Copy(TextEncodeId(47340)));
            EXPECT_EQ(Stored(FrFrameGetChild(notice, 1)), Copy(TextEncodeId(47341)));
        }
        // A whole minute passes to prove that the notice has no timeout of its own; the card's
        // duration of 1000000 is chosen to outlast it as well.
        Run(60.0f);
        EXPECT_EQ(Has(fx, GM_CINE_NOTICE), c.noticeAfterStart);
        End();
        for (u32 id : {0u, 1u, 2u, 5u})
            EXPECT_FALSE(Has(fx, id)) << id;
        EXPECT_EQ(Has(fx, GM_CINE_NOTICE), c.noticeAfterEnd);
        // Only the payload 0 row has a cover here. It fades out over half a second, so it is at
        // 0.5 after 0.25 s and destroyed by 0.55 s.
        if (const FrHandle cover = FrFrameGetChild(fx, GM_CINE_COVER)) {
            Run(0.25f);
            EXPECT_NEAR(FrFrameGetAlpha(cover), 0.5f, 0.07f);
            Run(0.3f);
            EXPECT_FALSE(FrFrameIsValid(cover));
        }
        FrFrameDestroy(screen);
        screen = 0;
    }
}

TEST_F(CinematicTest, ColourFadesAndTheCoverFadingOut) {
    const struct {
        float seconds;
        float alphaAfterHalfASecond;
    } kFades[] = {{2.0f, 0.25f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}};
    const FrHandle fx = Effects();
    for (const auto& f : kFades) {
        SCOPED_TRACE(f.seconds);
        const CiScreenEvent e{f.seconds, 0xff336699u, 7};
        FrMsgBroadcast(GM_CINE_COLOUR_FADE, FrParam(&e), 0);
        const FrHandle cover = FrFrameGetChild(fx, GM_CINE_COVER);
        ASSERT_TRUE(cover);
        if (f.alphaAfterHalfASecond == 1.0f) {
            EXPECT_EQ(FrFrameGetAlpha(cover), 1.0f);  // at once
        }
        Run(0.5f);
        EXPECT_NEAR(FrFrameGetAlpha(cover), f.alphaAfterHalfASecond, 0.04f);
        // Brings the total to 2.5 s, past the longest fade: a finished cover has to stay up at
        // full alpha until it is told to go.
        Run(2.0f);
        EXPECT_EQ(FrFrameGetAlpha(cover), 1.0f);
    }
    const FrHandle cover = FrFrameGetChild(fx, GM_CINE_COVER);
    const CiFadeEvent out{1.0f};
    // Unlike the colour fade, this one ends in the removal of the cover: half gone at 0.5 s of 1,
    // destroyed by 1.1 s.
    FrMsgBroadcast(GM_CINE_COVER_OUT, FrParam(&out), 0);
    Run(0.5f);
    EXPECT_NEAR(FrFrameGetAlpha(cover), 0.5f, 0.04f);
    Run(0.6f);
    EXPECT_FALSE(FrFrameIsValid(cover));
}

// Start creates the counter hidden, and each later count shows it if above 0 or hides it at 0. The
// text is brought up to date in both cases, which the row with 0 of 5 checks.
TEST_F(CinematicTest, SkipButtonAndCounter) {
    const FrHandle fx = Effects();
    // Before any start: nothing to count on.
    const u32 early[2] = {2, 5};
    FrMsgBroadcast(GM_CINE_SKIP_COUNT, FrParam(early), 0);
    EXPECT_FALSE(Has(fx, GM_CINE_COUNTER));
    Start(1);
    const FrHandle counter = FrFrameGetChild(fx, GM_CINE_COUNTER);
    EXPECT_FALSE(FrFrameIsShown(counter));
    const struct {
        u32 count, total;
        bool enabled;
    } kCounts[] = {{2, 5, true}, {0, 5, false}, {4, 4, true}};
    for (const auto& c : kCounts) {
        const u32 words[2] = {c.count, c.total};
        FrMsgBroadcast(GM_CINE_SKIP_COUNT, FrParam(words), 0);
        EXPECT_EQ(FrFrameIsShown(counter) != 0, c.enabled);
        EXPECT_EQ(Stored(counter), Copy(TextEncodeIdArgs(756, {TextArgNum(1, c.count), TextArgNum(2, c.total)})));
    }
    const FrHandle skip = FrFrameGetChild(fx, GM_CINE_SKIP);
    EXPECT_TRUE(FrFrameIsShown(skip));
    // Notification 6 from the button is what the effects frame acts on: it hides the button and
    // calls requestSkip exactly once.
    FrFrameNotifyParent(skip, 6, 0, 0);
    EXPECT_FALSE(FrFrameIsShown(skip));
    EXPECT_EQ(g.calls, std::vector<std::string>{"skip"});
    // A second start begins afresh; 0x7a hides the new button.
    Start(1);
    const FrHandle again = FrFrameGetChild(fx, GM_CINE_SKIP);
    // A new handle shows that the restart rebuilt the button and did not reuse the hidden one,
    // whose state would have carried over.
    EXPECT_NE(again, skip);
    EXPECT_TRUE(FrFrameIsShown(again));
    FrMsgBroadcast(GM_CINE_HIDE_SKIP, 0, 0);
    EXPECT_FALSE(FrFrameIsShown(again));
    End();
    End();  // an end without a start
    EXPECT_FALSE(Has(fx, GM_CINE_SKIP));
}

// The hotkey toggles, but only with map flag 2 set and modifiers 6. The event sets the bars
// outright, whatever the flag: sending 1 twice leaves them on and 0 twice leaves them off.
TEST_F(CinematicTest, LetterboxByEventAndByHotkeyWithTheMapFlag) {
    const struct {
        u32 flag2;
        u32 modifiers;
        bool toggles;
    } kKeys[] = {{1, 6, true}, {0, 6, false}, {1, 0, false}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(testing::Message() << k.flag2 << " " << k.modifiers);
        g.flag2 = k.flag2;
        const FrHandle fx = Effects();
        Key(GM_CINE_LETTERBOX_KEY, k.modifiers);
        EXPECT_EQ(Has(fx, GM_CINE_BAR_BOTTOM), k.toggles);
        EXPECT_EQ(Has(fx, GM_CINE_BAR_TOP), k.toggles);
        Key(GM_CINE_LETTERBOX_KEY, k.modifiers);
        EXPECT_FALSE(Has(fx, GM_CINE_BAR_BOTTOM));
        for (u32 on : {1u, 1u, 0u, 0u, 1u}) {
            FrMsgBroadcast(GM_CINE_LETTERBOX, FrParam(&on), 0);
            EXPECT_EQ(Has(fx, GM_CINE_BAR_BOTTOM), on != 0);
            EXPECT_EQ(Has(fx, GM_CINE_BAR_TOP), on != 0);
        }
        FrFrameDestroy(screen);
        screen = 0;
    }
}

// The first line would expire at 2.0 s, which is 0.5 s after the second replaces it. Being alive
// 0.9 s after the change proves that the old timer was dropped; being gone at 1.1 s proves that
// the new line's 1000 ms is used.
TEST_F(CinematicTest, SubtitleReplacedAndRemovedByItsTimer) {
    const FrHandle fx = Effects();
    Words first = Copy(TextEncodeId(12)), second = Copy(TextEncodeId(60));
    first.push_back(0);
    second.push_back(0);
    const CiLineEvent a{first.data(), 2000}, b{second.data(), 1000};
    FrMsgBroadcast(GM_CINE_SUBTITLE, FrParam(&a), 0);
    Run(1.5f);
    FrMsgBroadcast(GM_CINE_SUBTITLE, FrParam(&b), 0);
    const FrHandle text = FrFrameGetChild(fx, GM_CINE_SUBTITLE_TEXT);
    EXPECT_EQ(FontOf(text), 11u);
    Run(0.9f);  // the first line's timer went with it
    EXPECT_TRUE(FrFrameIsValid(text));
    Run(0.2f);
    EXPECT_FALSE(Has(fx, GM_CINE_SUBTITLE_TEXT));
    const TextWord broken[] = {0x8100, 0};
    const CiLineEvent bad{broken, 1000};
    FrMsgBroadcast(GM_CINE_SUBTITLE, FrParam(&bad), 0);
    // A line that cannot be decoded creates no frame, so no empty subtitle is left waiting for a
    // timer.
    EXPECT_FALSE(Has(fx, GM_CINE_SUBTITLE_TEXT));
}

}  // namespace

// ---------------------------------------------------------------- completion

namespace {

// The payload's layout depends on the event: in this fixture 14E and 14F are sent through Record,
// 150 through List and 151 through Record151.
constexpr u32 k14E = 0x1000014E, k14F = 0x1000014F, k150 = 0x10000150, k151 = 0x10000151, k152 = 0x10000152;

// Events 14E, 14F and 152 have fixed banners. For 150, A is a level from 1 to 3, and the file
// follows the map type unless the party bit is set. For 151 with the party bit, A and B are
// combined: 1 and 2 give the key of 3, as 0 and 3 do. Without it B must be non-zero, and the bits
// already in A change the key: B = 2 gives 0xEFFC3528 with A = 0 but 0xB23844D1 with A = 1. Party
// 0x14 counts because only bit 4 is looked at.
TEST(CompletionBanner, ByEventFlagsLevelsAndBits) {
    const struct {
        u32 event, party, mapType, a, b;
        bool shown;
        u32 file, key;
    } kCases[] = {
        {k14E, 0, 9, 0, 0, true, 301094, 0x35E6AE29},  {k14F, 4, 9, 0, 0, true, 301107, 0x35E6AE29},
        {k152, 0, 9, 0, 0, true, 293044, 0xD08981E2},
        {k150, 4, 2, 1, 0, true, 293044, 0xEED59343},  {k150, 4, 5, 2, 0, true, 293044, 0x36375250},
        {k150, 4, 4, 3, 0, true, 293044, 0x3000A470},  {k150, 0, 2, 1, 0, true, 175190, 0x31E4DA33},
        {k150, 0, 2, 3, 0, true, 175190, 0x3000A470},  {k150, 0, 4, 1, 0, true, 229493, 0x31E4DA33},
        {k150, 0, 5, 2, 0, true, 229493, 0x36375250},  {k150, 0, 1, 1, 0, false, 0, 0},
        {k150, 4, 2, 0, 0, false, 0, 0},               {k150, 0, 2, 4, 0, false, 0, 0},
        {k151, 4, 0, 1, 2, true, 293044, 0x36375250},  {k151, 4, 1, 0, 3, true, 293044, 0x36375250},
        {k151, 4, 0, 1, 0, true, 293044, 0xEED59343},  {k151, 4, 0, 0, 2, true, 293044, 0xEFFC3528},
        {k151, 4, 0, 0, 0, false, 0, 0},               {k151, 0, 0, 2, 1, true, 9179, 0xCB8A2E7F},
        {k151, 0, 0, 0, 1, true, 9179, 0xEED59343},    {k151, 0, 1, 1, 2, true, 9179, 0xB23844D1},
        {k151, 0, 0, 0, 2, true, 9179, 0xEFFC3528},    {k151, 0, 0, 3, 0, false, 0, 0},
        {k151, 0, 2, 0, 1, false, 0, 0},               {k151, 0x14, 0, 1, 0, true, 293044, 0xEED59343},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.event << " party " << c.party << " type " << c.mapType
                                        << " A " << c.a << " B " << c.b);
        const GmCompletePayload p{nullptr, 0, nullptr, c.a, c.b};
        GmBanner b{};
        ASSERT_EQ(GmQuestCompleteBanner(c.event, &p, c.party, c.mapType, &b), c.shown);
        // File and key mean something only when a banner is chosen, so they are not compared for
        // the other rows.
        if (c.shown) {
            EXPECT_EQ(b.file, c.file);
            EXPECT_EQ(b.key, c.key);
        }
    }
}

// Lights and zones of the fakes; each counts the live ones.
int g_liveLights = 0;
std::vector<std::string> g_lightCalls;
// Stands for both a light and a zone. The count drops only when the last reference goes, so a
// handle the window forgets to release keeps g_liveLights above 0.
struct FakeLight : RefObject {
    FakeLight() { ++g_liveLights; }
    ~FakeLight() override { --g_liveLights; }
};
// Global because FrGraphicsInstall is given its address and the table has to stay valid after
// SetUp returns.
FrGraphicsOps g_ops;

class CompletionTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_liveLights = 0;
        g_lightCalls.clear();
        // Starts from the operations already in place, so that only the light calls are replaced
        // and the remaining graphics calls work as before.
        g_ops = FrGr();
        g_ops.lightZoneCreate = [](u32) { return HandleCreate(new FakeLight, "HGrLightZone", 0, nullptr, nullptr); };
        g_ops.lightCreateInZone = [](HGrLightZone, const u8* c, float level) {
            g_lightCalls.push_back("light " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                                   std::to_string(c[2]) + " " + std::to_string(level));
            return HandleCreate(new FakeLight, "HGrLight", 0, nullptr, nullptr);
        };
        g_ops.lightSetDirection = [](HGrLight, const float* d) {
            char t[64];
            std::snprintf(t, sizeof t, "direction %g %g %g", d[0], d[1], d[2]);
            g_lightCalls.push_back(t);
        };
        g_ops.lightSetColor2 = [](HGrLight, const u8* c, float level) {
            g_lightCalls.push_back("second " + std::to_string(c[0]) + " " + std::to_string(level));
        };
        g_ops.lightEnable = [](HGrLight, u32 on) { g_lightCalls.push_back("on " + std::to_string(on)); };
        FrGraphicsInstall(&g_ops);
    }
    // The window may have closed itself by now, hence the validity check. It goes before the
    // lights are counted, because destroying it must also release a banner's light and zone.
    void TearDown() override {
        if (FrFrameIsValid(window))
            FrFrameDestroy(window);
        EXPECT_EQ(g_liveLights, 0);
        StageTest::TearDown();
    }
    FrHandle Window() {
        window = FrFrameCreate(parent, 128, 8, GmQuestCompleteProc, 0, nullptr);
        return window;
    }
    // The character client's one-record events.
    static void Record(u32 event, u32 p, u32 e, u32 d) {
        // When all three numbers are 0 the record is sent as count 0 with a null pointer, which is
        // how an event without a reward looks.
        const u32 values[4] = {4, p, e, d};
        const bool present = p || e || d;
        const NoticeRecord r{0, present ? 1u : 0u, present ? values : nullptr};
        FrMsgBroadcast(event, FrParam(&r), 0);
    }
    static void Record151(u32 a, u32 b, u32 p) {
        const u32 values[4] = {4, p, 0, 0};
        // The structure holds B before A, the reverse of this helper's parameters; swapping them
        // would compile and quietly test the wrong banner.
        const NoticeRecord151 r{{0, p ? 1u : 0u, p ? values : nullptr}, b, a};
        FrMsgBroadcast(k151, FrParam(&r), 0);
    }
    // The title travels as a bare pointer, so the caller's words must end in 0. The title and
    // rewards need to live only until the broadcast returns.
    static void List(const TextWord* title, const std::vector<ChCliNotice>& rewards, u32 level) {
        const NoticeListEvent e{reinterpret_cast<const char16_t*>(title), u32(rewards.size()), rewards.data(), level};
        FrMsgBroadcast(k150, FrParam(&e), 0);
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(window, id); }
    FrHandle window = 0;
};

// The text depends on which numbers are non-zero. With the middle one missing, the third moves up
// to argument 2 (5, 0, 2 gives text 64899 with 5 and 2). A first number of 0 gives text 3 whatever
// the others are. Event 14F also posts the same text to chat.
TEST_F(CompletionTest, SingleRecordRewardTexts) {
    Window();
    const struct {
        u32 p, e, d;
        Words text;
    } kCases[] = {
        {5, 6, 7, Copy(TextEncodeIdArgs(61803, {TextArgNum(1, 5), TextArgNum(2, 6), TextArgNum(3, 7)}))},
        {5, 6, 0, Copy(TextEncodeIdArgs(61802, {TextArgNum(1, 5), TextArgNum(2, 6)}))},
        {5, 0, 2, Copy(TextEncodeIdArgs(64899, {TextArgNum(1, 5), TextArgNum(2, 2)}))},
        {5, 0, 0, Copy(TextEncodeIdArgs(1237, {TextArgNum(1, 5)}))},
        {0, 6, 7, Copy(TextEncodeId(3))},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.p << " " << c.e << " " << c.d);
        g.chat.clear();
        Record(k14F, c.p, c.e, c.d);
        ASSERT_TRUE(Child(GM_COMPLETE_REWARDS));
        EXPECT_EQ(Source(Child(GM_COMPLETE_REWARDS)), c.text);
        EXPECT_EQ(g.chat, std::vector<Words>{c.text});
    }
    // Count 0: the banner without a reward bubble.
    g.calls.clear();
    g_lightCalls.clear();
    // An event without a reward still removes the previous bubble and restarts the banner.
    Record(k14F, 0, 0, 0);
    EXPECT_FALSE(Child(GM_COMPLETE_REWARDS));
    EXPECT_EQ(g.calls, (std::vector<std::string>{"release", "create 301107", "play 0x35E6AE29"}));
    EXPECT_EQ(g_lightCalls, (std::vector<std::string>{"light 255,255,255 1.000000", "direction 1 -1 1",
                                                      "second 255 0.500000", "on 0"}));
    // One zone and one light: those of the earlier banners were released as each was replaced.
    EXPECT_EQ(g_liveLights, 2);
}

// Kind 9 is not a known reward and is left out of both the bubble and the chat. The bubble is one
// text, a heading followed by an entry for each reward, while chat gets the title and then a
// separate line for each reward that also names the map by text 4444.
TEST_F(CompletionTest, ListFormTitleAndChatLines) {
    Window();
    g.record.mapType = 2;
    g.record.name = 4444;
    Words title = Copy(TextEncodeId(12));
    title.push_back(0);
    List(title.data(), {{1, 10, 20, 30}, {9, 1, 1, 1}, {3, 40, 0, 0}}, 2);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"create 175190", "play 0x36375250"}));
    ASSERT_TRUE(Child(GM_COMPLETE_TITLE));
    EXPECT_EQ(Source(Child(GM_COMPLETE_TITLE)), Copy(TextEncodeId(12)));
    TArray<TextWord> expected;
    TextBufEncodeId(&expected, 33631);
    const struct {
        u32 kind, a, b, c;
        TextId kindText;
    } kKnown[] = {{1, 10, 20, 30, 33633}, {3, 40, 0, 0, 33634}};
    std::vector<Words> lines{Copy(TextEncodeId(12))};
    for (const auto& k : kKnown) {
        TextBufAppendId(&expected, 2);
        TextBufAppendIdArgs(&expected, 33630, {TextArgNum(1, k.a), TextArgNum(2, k.b), TextArgNum(3, k.c),
                                               TextArgCoded(10, TextEncodeId(k.kindText))});
        lines.push_back(Copy(TextEncodeIdArgs(
            33632, {TextArgNum(1, k.a), TextArgNum(2, k.b), TextArgNum(3, k.c),
                    TextArgCoded(10, TextEncodeId(k.kindText)), TextArgCoded(11, TextEncodeId(4444))})));
    }
    EXPECT_EQ(Source(Child(GM_COMPLETE_REWARDS)), Copy(expected.Ptr()));
    EXPECT_EQ(g.chat, lines);
}

// 14E shows its reward but posts nothing. 151 posts the reward text if there is one, then 1235 for
// bit 1 of B and 1236 for bit 2. A does not hold a line back: with A = 1 and B = 3 both are
// posted.
TEST_F(CompletionTest, WhatEachEventPostsToChat) {
    Window();
    Record(k14E, 5, 0, 0);
    EXPECT_TRUE(Child(GM_COMPLETE_REWARDS));
    EXPECT_TRUE(g.chat.empty());
    Record151(1, 3, 5);
    const std::vector<Words> expected{Copy(TextEncodeIdArgs(1237, {TextArgNum(1, 5)})), Copy(TextEncodeId(1235)),
                                      Copy(TextEncodeId(1236))};
    EXPECT_EQ(g.chat, expected);
    g.chat.clear();
    Record151(0, 2, 0);
    EXPECT_EQ(g.chat, std::vector<Words>{Copy(TextEncodeId(1236))});
}

// Three lifetimes overlap: the banner is released when its 3 s sequence ends, the bubble is half
// faded at 7.5 s and gone by 8.2 s, and the window closes itself only after that, by 9.1 s.
TEST_F(CompletionTest, GoesOnceNothingIsShown) {
    Window();
    Record(k14F, 5, 0, 0);
    EXPECT_EQ(FrFrameGetAlpha(Child(GM_COMPLETE_REWARDS)), 0.0f);
    Run(1.0f);
    EXPECT_NEAR(FrFrameGetAlpha(Child(GM_COMPLETE_REWARDS)), 1.0f, 0.04f);
    RunTo(3.1f);  // the sequence's length
    EXPECT_EQ(g.calls.back(), "release");
    RunTo(7.5f);
    ASSERT_TRUE(Child(GM_COMPLETE_REWARDS));
    EXPECT_NEAR(FrFrameGetAlpha(Child(GM_COMPLETE_REWARDS)), 0.5f, 0.04f);
    RunTo(8.2f);
    EXPECT_FALSE(Child(GM_COMPLETE_REWARDS));
    EXPECT_TRUE(FrFrameIsValid(window));
    RunTo(9.1f);
    EXPECT_FALSE(FrFrameIsValid(window));
}

// A model that never opened must not be released, while one without the sequence is released
// straight away. In both cases the rewards still show, and the window closes by the same time as
// with a working banner.
TEST_F(CompletionTest, BannerThatCannotPlayLeavesTitleAndRewards) {
    const struct {
        bool opens, sequence;
        std::vector<std::string> calls;
    } kCases[] = {
        {false, true, {"create 301107"}},
        {true, false, {"create 301107", "play 0x35E6AE29", "release"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calls.size());
        g.bannerOpens = c.opens;
        g.hasSequence = c.sequence;
        g.calls.clear();
        now = 0;
        Window();
        Record(k14F, 5, 0, 0);
        EXPECT_EQ(g.calls, c.calls);
        EXPECT_TRUE(Child(GM_COMPLETE_REWARDS));
        RunTo(9.1f);
        EXPECT_FALSE(FrFrameIsValid(window));
    }
}

// The first banner's 3 s would be up one second after the second event. Two seconds on, the log
// still holds just the three calls of the restart, and the next release comes once the second
// banner has run its own 3 s.
TEST_F(CompletionTest, ASecondEventRestartsTheBanner) {
    Window();
    g.record.mapType = 0;
    Record(k14E, 5, 0, 0);
    Run(2.0f);
    g.calls.clear();
    Record151(1, 1, 0);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"release", "create 9179", "play 0xEED59343"}));
    EXPECT_FALSE(Child(GM_COMPLETE_REWARDS));  // count 0
    // The first banner's timer went with it: the second plays its own length.
    Run(2.0f);
    EXPECT_EQ(g.calls.size(), 3u);
    Run(1.1f);
    EXPECT_EQ(g.calls.back(), "release");
}

// The bubbles keep clear of where the letterbox bars would be: the title's top edge lies 70 below
// the upper bar and the rewards' bottom edge 60 above the lower one. On a 1280 x 1024 window, with
// bars of 166.05, those edges are at 787.95 and 226.05.
TEST_F(CompletionTest, BubblesPlacedOverAndUnderTheBars) {
    Window();
    Words title = Copy(TextEncodeId(12));
    title.push_back(0);
    g.record.mapType = 2;
    List(title.data(), {{1, 10, 20, 30}}, 1);
    Deliver();
    FrRectRelayoutPass();
    FrPoint at{}, p0{}, p1{};
    FrSize size{}, s0{}, s1{};
    FrFrameGetGeometry(window, &at, &size, nullptr, nullptr);
    FrFrameGetGeometry(Child(GM_COMPLETE_TITLE), &p0, &s0, nullptr, nullptr);
    FrFrameGetGeometry(Child(GM_COMPLETE_REWARDS), &p1, &s1, nullptr, nullptr);
    const float b = float(ExpectedBar(size.width, size.height));
    ASSERT_GT(s0.height, 0.0f);
    EXPECT_NEAR(p0.x + s0.width / 2, size.width / 2, 0.51f);
    EXPECT_NEAR(p0.y, size.height - b - 70 - s0.height, 0.51f);
    EXPECT_NEAR(p1.x + s1.width / 2, size.width / 2, 0.51f);
    EXPECT_NEAR(p1.y, b + 60, 0.51f);
}

}  // namespace
