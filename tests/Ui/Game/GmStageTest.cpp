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

Words Copy(const TextWord* coded) {
    if (!coded)
        return {};
    return Words(coded, coded + TextCodedLen(coded));
}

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
char g_modelBytes[16];
HandleRecord* FakeModel() {
    return reinterpret_cast<HandleRecord*>(g_modelBytes);
}

const GmStageNeighbours* Scripted() {
    static GmStageNeighbours n;
    n.mapId = [] { return g.map; };
    n.instanceType = [] { return g.instance; };
    n.mapFlag2 = [] { return g.flag2; };
    n.mapState = [](u32) { return g.state; };
    n.mapRecord = [](u32) -> const ConstMissionRecord* { return g.recordKnown ? &g.record : nullptr; };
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
    n.postChat = [](u32 channel, const TextWord* coded) {
        EXPECT_EQ(channel, 10u);
        g.chat.push_back(Copy(coded));
    };
    n.bannerCreate = [](u32 file) -> HandleRecord* {
        g.calls.push_back("create " + std::to_string(file));
        return g.bannerOpens ? FakeModel() : nullptr;
    };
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

Words Stored(FrHandle text) {
    TArray<char16_t> out;
    FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
    Words w;
    for (u32 k = 0; k < out.Count() && out[k]; ++k)
        w.push_back(TextWord(out[k]));
    return w;
}
[[maybe_unused]] Words Source(FrHandle text) {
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

class StageTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fakes{};
        g.record.name = 5000;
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
        const int steps = int(std::lround(double(seconds) * 32));
        for (int k = 0; k < steps; ++k) {
            FrTimerTickAll(1.0f / 32);
            FrContentTick(1.0f / 32);
            now += 1.0f / 32;
        }
    }
    void RunTo(float t) { Run(t - now); }

    FrHandle parent = 0;
    float now = 0;
};

// ---------------------------------------------------------------- labels

using LabelTest = StageTest;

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
    RunTo(11.1f);
    EXPECT_FALSE(FrFrameIsValid(label));
    EXPECT_EQ(GmLabelOpenCount(), 0u);
}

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
        EXPECT_EQ(Stored(subtitle), s.subtitle ? Copy(TextEncodeId(s.subtitle)) : Words{});
        EXPECT_EQ(FontOf(subtitle), 9u);
        FrFrameDestroy(label);
    }
}

TEST_F(LabelTest, GuildHallAndHeldMapsNameTheGuild) {
    const Words hall = Copy(TextEncodeIdArgs(510, {TextArgStr(7, u"Hall Keepers"), TextArgStr(8, u"HK")}));
    Words holders = Copy(TextEncodeIdArgs(510, {TextArgStr(7, u"Holders"), TextArgStr(8, u"HO")}));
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
        EXPECT_EQ(FrFrameGetChild(parent, 0) != 0, c.shown);
        if (label)
            FrFrameDestroy(label);
    }
}

TEST_F(LabelTest, ANewLabelFadesTheOldOneOutOverASecond) {
    const FrHandle old = GmLabelShowMapTitle(parent);
    RunTo(6.0f);
    ASSERT_NEAR(FrFrameGetAlpha(old), 1.0f, 1e-6f);
    const GmLabelNotice notice{TextEncodeId(700), TextEncodeId(701), 0, 2.5f, 0xff00ff00u};
    const FrHandle parent2 = Parent();
    const FrHandle next = GmLabelShow(parent2, 4, &notice);
    ASSERT_TRUE(FrFrameIsValid(next));
    EXPECT_EQ(FrFrameGetId(next), 4u);
    EXPECT_EQ(GmLabelOpenCount(), 1u);
    RunTo(6.5f);
    EXPECT_NEAR(FrFrameGetAlpha(old), 0.5f, 0.04f);
    RunTo(7.1f);
    EXPECT_FALSE(FrFrameIsValid(old));
    // The old label's timers went with the fade: the new one keeps its own.
    ASSERT_TRUE(FrFrameIsValid(next));
    EXPECT_NEAR(FrFrameGetAlpha(FrFrameGetChild(next, 0)), 0.55f, 0.04f);
    u32 colour = 0;
    FrFrameSend(FrFrameGetChild(next, 1), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
    EXPECT_EQ(colour, 0xff00ff00u);
    FrFrameDestroy(parent2);
}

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
        subWords.push_back(0);
        const GmLabelNotice notice{TextEncodeId(700), c.subtitle ? subWords.data() : nullptr, c.flag, c.seconds, 0};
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

TEST_F(LabelTest, LinesCentredTwelveApart) {
    // Strings of the control kit: "apple" over "Avocado".
    const GmLabelNotice notice{TextEncodeId(12), TextEncodeId(60), 0, 1.0f, 0};
    const FrHandle label = GmLabelShow(parent, 0, &notice);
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
