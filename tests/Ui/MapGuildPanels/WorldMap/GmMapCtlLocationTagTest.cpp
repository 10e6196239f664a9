// The location tag frame and its icon on the recording back end: children
// by location flags, the layers shown and diffed as hover, style and party
// mode change, the pulsing layer, measure, hit tests, the notifications to
// the world map and the label's quest colour.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapctllocationtagtest {

using Layers = std::vector<GmMapTagLayer>;

struct TagWorld {
    std::map<u32, u32> locationFlags, kinds, sides, pairs;
    std::map<std::pair<u32, u32>, u32> bits;  // {set, map}
    u32 partyMode = 0;
    u32 questMap = GM_MAP_NONE;
    u32 currentMap = GM_MAP_NONE;
    u32 holderMap = GM_MAP_NONE;
};
TagWorld& W() {
    static TagWorld w;
    return w;
}
template <class K>
u32 At(const std::map<K, u32>& m, K k, u32 otherwise = 0) {
    const auto it = m.find(k);
    return it == m.end() ? otherwise : it->second;
}

const GmMapTagReaders kReaders = {
    [](u32 map) { return At(W().locationFlags, map); },
    [](u32 map) { return At(W().sides, map, 4u); },
    GmMapSideToTeamColor,
    [](u32 map) { return At(W().kinds, map); },
    [] { return W().partyMode; },
    [](u32 map, u32 mode) { return At(W().pairs, map * 2 + mode); },
    [](u32 set, u32 map) { return At(W().bits, std::pair<u32, u32>{set, map}); },
    [](u32 map) -> const GuCliListEntry* {
        static GuCliListEntry holder{};
        holder.cape[5] = 400;  // beyond the emblem table: the first emblem
        return map == W().holderMap ? &holder : nullptr;
    },
    [](u32) { return 0u; },
    [] { return W().questMap; },
    [] { return W().currentMap; },
    [] { return 0.5f; },
};

constexpr u32 kTown = 40, kMission = 41, kPort = 42, kOutpost = 43;

class GmMapTagTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        W() = TagWorld{};
        GmMapTagSetReaders(&kReaders);
        // World 0: a town (kind 1), a mission (kind 5), a port; an outpost of world 4.
        for (const u32 map : {kTown, kMission, kPort, kOutpost}) {
            ConstMissionRecord r = *ConstMissionGet(map);
            r.continent = map == kOutpost ? 4 : 0;
            r.flags = map == kPort ? u32(GM_MAP_FLAG_PORT) : 0u;
            r.mapType = 1;
            m_scope.state.rows[map] = r;
            W().locationFlags[map] = GM_MAP_LOC_ICON | GM_MAP_LOC_LABEL | GM_MAP_LOC_TRAVEL;
        }
        W().kinds = {{kTown, 1}, {kMission, 5}, {kPort, 1}, {kOutpost, 5}};
        m_parent = Parent();
    }
    void TearDown() override {
        GmMapTagSetReaders(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Tag(u32 map) {
        const FrHandle t = FrFrameCreate(m_parent, 256, map + 8, GmMapTagProc, map, nullptr);
        names[t] = "tag";
        return t;
    }
    static FrHandle Icon(FrHandle tag) { return FrFrameGetChild(tag, GM_TAG_CHILD_ICON); }
    static FrHandle LayerChild(FrHandle icon, u32 i) { return FrFrameGetChild(icon, GM_TAG_LAYER_CHILD_FIRST + i); }
    static void Hover(FrHandle icon, u32 on) { FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_HOVER, on, 0); }

    gmmapwindowkit::MapWindowScope m_scope;
    FrHandle m_parent = 0;
};

TEST_F(GmMapTagTest, ChildrenFollowTheLocationFlags) {
    const struct {
        u32 flags;
        bool icon, label;
    } rows[] = {
        {GM_MAP_LOC_ICON | GM_MAP_LOC_LABEL, true, true},
        {GM_MAP_LOC_ICON, true, false},
        {GM_MAP_LOC_LABEL, false, true},
        {0, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.flags);
        W().locationFlags[kTown] = r.flags;
        const FrHandle t = Tag(kTown);
        EXPECT_EQ(Icon(t) != 0, r.icon);
        EXPECT_EQ(FrFrameGetChild(t, GM_TAG_CHILD_LABEL) != 0, r.label);
        // Without a label the icon names the map in its tooltip.
        EXPECT_TRUE(!r.icon || (FrFrameHasTip(Icon(t)) != 0) == !r.label);
        u32 map = 0;
        FrFrameSend(t, GM_TAG_MSG_MAP, 0, FrParam(&map));
        EXPECT_EQ(map, kTown);
        FrFrameDestroy(t);
    }
}

TEST_F(GmMapTagTest, HoverReappliesOnlyTheChangedLayers) {
    W().pairs[kMission * 2] = 0;
    W().bits[{1, kMission}] = 1;  // first bit: done, no wait in world 0
    const FrHandle t = Tag(kMission);
    const FrHandle icon = Icon(t);
    ASSERT_TRUE(icon);
    EXPECT_EQ(GmMapTagIconLayers(icon), (Layers{{3, 9, 0, 0}, {3, 7, 0, 0}}));
    const FrHandle first = LayerChild(icon, 0), second = LayerChild(icon, 1);
    Hover(icon, 1);
    EXPECT_EQ(GmMapTagIconLayers(icon), (Layers{{3, 9, 0, 0}, {3, 7, 1, 0}}));
    EXPECT_EQ(LayerChild(icon, 0), first);
    EXPECT_EQ(LayerChild(icon, 1), second);
    EXPECT_FALSE(LayerChild(icon, 2));
    // The overview style: one marker by map id, the rest destroyed.
    FrFrameSend(t, GM_TAG_MSG_STYLE, 1, 0);
    EXPECT_EQ(GmMapTagIconLayers(icon), (Layers{{3, 1, kMission % 5, 0}}));
    EXPECT_EQ(LayerChild(icon, 0), first);
    EXPECT_FALSE(LayerChild(icon, 1));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(t, GM_TAG_CHILD_LABEL)));
}

TEST_F(GmMapTagTest, WaitingLayerPulsesAndStopsWhenDone) {
    const FrHandle t = Tag(kOutpost);
    const FrHandle icon = Icon(t);
    EXPECT_EQ(GmMapTagIconLayers(icon), (Layers{{3, 30, 0, 0}, {3, 24, 0, 1}}));
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(LayerChild(icon, 1)), GM_TAG_PULSE_LOW);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(LayerChild(icon, 0)), 1.0f);
    // Progress on the current map: done thrice, no pulse.
    W().currentMap = kOutpost;
    W().pairs[kOutpost * 2] = 3;
    FrMsgBroadcast(GM_TAG_EVENT_PROGRESS_A, 0, 0);
    EXPECT_EQ(GmMapTagIconLayers(icon), (Layers{{3, 30, 0, 0}, {3, 31, 0, 0}, {3, 32, 0, 0}, {3, 33, 0, 0}}));
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(LayerChild(icon, 1)), 1.0f);
    // Party mode changes kind-5 tags at once: its own pair, not done yet.
    W().partyMode = 1;
    FrMsgBroadcast(GM_TAG_EVENT_PARTY_MODE, 0, 0);
    EXPECT_EQ(GmMapTagIconLayers(Icon(t)), (Layers{{3, 51, 0, 1}, {3, 50, 0, 0}}));
}

// A town of world 2 held by an alliance: badge and emblem; a change of the
// holders draws the layers anew.
TEST_F(GmMapTagTest, HeldTownsShowBadgeAndEmblem) {
    ConstMissionRecord& r = m_scope.state.rows[kTown];
    r.continent = 2;
    r.listIndex = 1;
    W().kinds[kTown] = 7;
    W().sides[kTown] = 1;
    W().holderMap = kTown;
    const FrHandle t = Tag(kTown);
    const FrHandle icon = Icon(t);
    EXPECT_EQ(GmMapTagIconLayers(icon), (Layers{{3, 15, 0, 0}, {0, 58, 0, 0}, {1, 58, 0, 0}}));
    const FrHandle emblem = LayerChild(icon, 2);
    ASSERT_TRUE(emblem);
    FrMsgBroadcast(GM_TAG_EVENT_HOLDERS, 0, 0);
    EXPECT_EQ(GmMapTagIconLayers(icon).size(), 3u);
    EXPECT_TRUE(LayerChild(icon, 2));
    EXPECT_FALSE(FrFrameIsValid(emblem));
    // Side 4: neither.
    W().sides[kTown] = 4;
    FrMsgBroadcast(GM_TAG_EVENT_PARTY_MODE, 0, 0);
    EXPECT_EQ(GmMapTagIconLayers(Icon(t)), (Layers{{3, 15, 0, 0}}));
}

TEST_F(GmMapTagTest, MeasureAndNotifications) {
    const FrHandle t = Tag(kTown);
    const FrHandle icon = Icon(t);
    FrSize size{};
    FrFrameMeasure(&size, icon, FrSize{1000, 1000});
    // Icon 11 on sheet 1: 64 x 64 less 8 + 8 and 2 + 2.
    EXPECT_FLOAT_EQ(size.width, 48);
    EXPECT_FLOAT_EQ(size.height, 60);
    for (const u32 dbl : {0u, 1u}) {
        notes.clear();
        FrMouseMsg m{};
        m.button = 0;
        m.doubleClick = dbl;
        FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
        EXPECT_EQ(notes, (ctltest::Log{dbl ? "tag7" : "tag6"}));
    }
}

TEST_F(GmMapTagTest, HitTestsPassThroughWhereTheRulesSay) {
    W().kinds[kOutpost] = 2;
    const struct {
        u32 map, style;
        bool takes;
    } rows[] = {
        {kTown, 0, true}, {kTown, 1, false}, {kPort, 1, true}, {kOutpost, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.map * 10 + r.style);
        if (r.map == kOutpost)
            W().partyMode = 1;  // kind 2 has an icon in party mode only with its flag; force one
        W().locationFlags[r.map] = GM_MAP_LOC_ICON;
        const FrHandle t = Tag(r.map);
        FrFrameSend(t, GM_TAG_MSG_STYLE, r.style, 0);
        u32 result = 1;
        const FrHitRecord h{1, 1, 10, 10, &result};
        FrMsgSendTop(FrHandleToRecord(Icon(t)), FR_MSG_HIT_TEST_CLIENT, FrParam(&h), 0);
        EXPECT_EQ(result != 0, r.takes);
        FrFrameDestroy(t);
    }
}

TEST_F(GmMapTagTest, LabelTurnsGreenForTheActiveQuestsMap) {
    const FrHandle t = Tag(kTown);
    const FrHandle label = FrFrameGetChild(t, GM_TAG_CHILD_LABEL);
    auto colour = [&] {
        u32 c = 1;
        FrFrameSend(label, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&c));
        return c;
    };
    const u32 plain = colour();
    W().questMap = kTown;
    FrMsgBroadcast(GM_TAG_EVENT_QUEST, 0, 0);
    EXPECT_EQ(colour(), GM_TAG_LABEL_QUEST_COLOUR);
    W().questMap = GM_MAP_NONE;
    FrMsgBroadcast(GM_TAG_EVENT_QUEST_CLEAR, 0, 0);
    EXPECT_EQ(colour(), plain);
}

TEST_F(GmMapTagTest, ProgrammingErrorsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Tag(GM_MAP_NONE), "GmMapCtlLocationTag");
    EXPECT_DEATH(FrFrameSend(Tag(kTown), GM_TAG_MSG_STYLE, 2, 0), "GmMapCtlLocationTag");
    EXPECT_DEATH(FrFrameSend(Tag(kTown), GM_TAG_MSG_MAP, 0, 0), "GmMapCtlLocationTag");
    // The icon class is registered by now: a second build of its table.
    ASSERT_TRUE(Icon(Tag(kTown)));
    const FrMessage again{0, FR_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
    EXPECT_DEATH(GmMapTagIconProc(&again, 0, 0), "GmMapCtlLocationTag");
}

}  // namespace gmmapctllocationtagtest
