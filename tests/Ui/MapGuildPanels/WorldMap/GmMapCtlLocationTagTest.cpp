// The location tag frame and its icon on the recording back end: children
// by location flags, the layers shown and diffed as hover, style and party
// mode change, the pulsing layer, measure, hit tests, the notifications to
// the world map and the label's quest colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
using frtest::Rec;
using frtest::RecMaterial;
using frtest::RecModel;

struct TagWorld {
    std::map<u32, u32> locationFlags, kinds, sides, pairs;
    std::map<std::pair<u32, u32>, u32> bits;  // {set, map}
    u32 partyMode = 0;
    u32 questMap = GM_MAP_NONE;
    u32 currentMap = GM_MAP_NONE;
    u32 holderMap = GM_MAP_NONE;
    u32 randomCalls = 0;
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
    [] {
        ++W().randomCalls;
        return 0.5f;
    },
};

// The recording back end with the materials made counted.
u32 g_materialsMade = 0;
FrGraphicsOps g_counting{};
const FrGraphicsOps* g_recording = nullptr;
void CountMaterials() {
    g_recording = &FrGr();
    g_counting = *g_recording;
    g_counting.materialCreate = [](u32 n, const HGrTexture* t, const u32* v, const u32* f, const void* a,
                                   const void* b, u32 flags, u32 sort) {
        ++g_materialsMade;
        return g_recording->materialCreate(n, t, v, f, a, b, flags, sort);
    };
    g_counting.buildColorMaterial = [](u32 bgra, u32 flags) {
        ++g_materialsMade;
        return g_recording->buildColorMaterial(bgra, flags);
    };
    g_materialsMade = 0;
    FrGraphicsInstall(&g_counting);
}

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

// A change re-applies only the layers whose words changed: the others keep
// their child and the very material it draws with, and nothing of theirs is
// made again on the back end.
TEST_F(GmMapTagTest, ChangesKeepUnchangedLayersAndTheirMaterials) {
    enum Action { kHover, kProgress };
    const struct {
        const char* name;
        u32 world, kind, side, pairs, firstBit;
        Action action;
        std::vector<bool> changed;  // per layer shown before
        u32 added, materials, texturesMade, texturesLoaded;
    } rows[] = {
        // Two icons of one sheet: the hovered image comes from the same list.
        {"mission hovered", 0, 5, 4, 0, 1, kHover, {false, true}, 0, 0, 0, 0},
        // Town icon, badge and emblem re-made (the badge: its image's copy
        // through a scratch texture, and its editable texture); the done
        // mark kept.
        {"held mission hovered", 2, 5, 1, 1, 0, kHover, {true, true, true, false}, 0, 2, 3, 1},
        // One more mark, from a list not used yet: badge and emblem not
        // made again.
        {"held mission progress", 2, 5, 1, 1, 0, kProgress, {false, false, false, false}, 1, 1, 0, 0},
        {"placeholder hovered", 0, 3, 4, 0, 0, kHover, {true}, 0, 1, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConstMissionRecord& rec = m_scope.state.rows[kMission];
        rec.continent = r.world;
        rec.listIndex = r.side == 4 ? 0 : 1;
        W().kinds[kMission] = r.kind;
        W().sides[kMission] = r.side;
        W().holderMap = r.side == 4 ? GM_MAP_NONE : kMission;
        W().pairs[kMission * 2] = r.pairs;
        W().bits[{1, kMission}] = r.firstBit;
        W().currentMap = kMission;
        const FrHandle t = Tag(kMission);
        const FrHandle icon = Icon(t);
        ASSERT_TRUE(icon);
        FrFrameSetRect(t, {100, 100}, {200, 300});
        Paint();
        const Layers before = GmMapTagIconLayers(icon);
        ASSERT_EQ(before.size(), r.changed.size());
        std::vector<FrHandle> children;
        std::vector<RecMaterial*> materials;
        for (u32 i = 0; i < before.size(); ++i) {
            children.push_back(LayerChild(icon, i));
            const std::vector<RecModel*> models = Models(children.back(), 5);
            ASSERT_EQ(models.size(), 1u) << i;
            materials.push_back(models[0]->materials.at(0));
        }
        CountMaterials();
        const u32 made = Rec().createdTextures, loaded = Rec().textureLoads;
        if (r.action == kHover) {
            Hover(icon, 1);
        } else {
            W().pairs[kMission * 2] = r.pairs + 1;
            FrMsgBroadcast(GM_TAG_EVENT_PROGRESS_A, 0, 0);
        }
        Paint();
        const Layers after = GmMapTagIconLayers(icon);
        ASSERT_EQ(after.size(), before.size() + r.added);
        for (u32 i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(!(after[i] == before[i]), r.changed[i]);
            EXPECT_EQ(LayerChild(icon, i), children[i]);
            const std::vector<RecModel*> models = Models(children[i], 5);
            ASSERT_EQ(models.size(), 1u);
            if (!r.changed[i]) {
                EXPECT_EQ(models[0]->materials.at(0), materials[i]);
            }
        }
        EXPECT_EQ(g_materialsMade, r.materials);
        EXPECT_EQ(Rec().createdTextures - made, r.texturesMade);
        EXPECT_EQ(Rec().textureLoads - loaded, r.texturesLoaded);
        FrGraphicsInstall(g_recording);
        FrFrameDestroy(t);
    }
}

// Timer 0 starts when the first pulsing layer shows and not again while one
// pulses, whichever child it sits in; both timers stop with the last one.
TEST_F(GmMapTagTest, PulseTimersStartOnceAndStopWithTheLastPulsingLayer) {
    // The icon on its own: the tag would make a new one on a party mode change.
    W().currentMap = kOutpost;
    m_scope.state.rows[kOutpost].listIndex = 1;  // a town with holders
    const FrHandle icon = FrFrameCreate(m_parent, 768, 99, GmMapTagIconProc, kOutpost, nullptr);
    auto progress = [](u32 pairs) {
        W().pairs[kOutpost * 2] = pairs;
        FrMsgBroadcast(GM_TAG_EVENT_PROGRESS_A, 0, 0);
    };
    const struct {
        const char* step;
        std::function<void()> act;
        u32 timers, starts;
    } steps[] = {
        {"shown waiting", [] {}, 1, 1},
        {"hovered, still waiting", [&] { Hover(icon, 1); }, 1, 1},
        {"rise fired: the fall runs", [] { FrTimerTickAll(0.7f); }, 1, 1},
        {"fall fired: the rise runs", [] { FrTimerTickAll(0.3f); }, 1, 1},
        {"rise fired again", [] { FrTimerTickAll(1.2f); }, 1, 1},
        // Drawn anew from an empty list while the fall is pending: one
        // pulse starts over rather than a second running beside it.
        {"holders changed", [] { FrMsgBroadcast(GM_TAG_EVENT_HOLDERS, 0, 0); }, 1, 2},
        {"done once: no pulse", [&] { progress(1); }, 0, 2},
        {"ticks change nothing", [] { FrTimerTickAll(2.0f); }, 0, 2},
        {"waiting again", [&] { progress(0); }, 1, 3},
        // The pulsing layer moves to child 0 in party mode.
        {"party mode", [] {
             W().partyMode = 1;
             FrMsgBroadcast(GM_TAG_EVENT_PARTY_MODE, 0, 0);
         }, 1, 3},
        {"done in party mode", [] {
             W().pairs[kOutpost * 2 + 1] = 1;
             FrMsgBroadcast(GM_TAG_EVENT_PROGRESS_B, 0, 0);
         }, 0, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(FrTimerCount(FrHandleToRecord(icon)), s.timers);
        EXPECT_EQ(W().randomCalls, s.starts);
        const Layers layers = GmMapTagIconLayers(icon);
        EXPECT_EQ(std::count_if(layers.begin(), layers.end(), [](const GmMapTagLayer& l) { return l.pulse; }),
                  s.timers ? 1 : 0);
    }
}

// Each layer child gets its drawn size with its anchor on the control's
// centre, also a child added later while the control keeps its size.
TEST_F(GmMapTagTest, ResizePutsEachLayersAnchorOnTheCentre) {
    using Rects = std::vector<FrRect>;  // left, bottom, right, top in the icon
    const struct {
        const char* name;
        u32 map, world, kind, side, style;
        Rects rects;
    } rows[] = {
        // Sheet 1: 64 x 64, anchor 30, 40.
        {"town", kTown, 0, 1, 4, 0, {{20, 16, 84, 80}}},
        // Sheet 2: 32 x 32, anchor 16, 2; the waiting marker over it.
        {"overview mission", kMission, 0, 5, 4, 1, {{34, 10, 66, 42}, {34, 10, 66, 42}}},
        // Sheet 8: 128 x 128, anchor 64; badge on sheet 6: 64 x 64, anchor
        // 32; emblem 24 x 24, anchor 12.
        {"held town", kTown, 2, 7, 1, 0, {{-14, -24, 114, 104}, {18, 8, 82, 72}, {38, 28, 62, 52}}},
        // The placeholder: 64 x 64, anchor 32.
        {"placeholder", kTown, 0, 3, 4, 0, {{18, 8, 82, 72}}},
    };
    auto placed = [](FrHandle icon, u32 i) {
        FrPoint pos{};
        FrSize size{}, parent{};
        u32 flags = 0;
        FrFrameGetGeometry(LayerChild(icon, i), &pos, &size, &parent, &flags);
        return FrRect{pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ConstMissionRecord& rec = m_scope.state.rows[r.map];
        rec.continent = r.world;
        rec.listIndex = r.side == 4 ? 0 : 1;
        W().kinds[r.map] = r.kind;
        W().sides[r.map] = r.side;
        W().holderMap = r.side == 4 ? GM_MAP_NONE : r.map;
        const FrHandle icon = FrFrameCreate(m_parent, 768, 99, GmMapTagIconProc, r.map, nullptr);
        if (r.style)
            FrFrameSend(icon, GM_TAG_MSG_STYLE, r.style, 0);
        FrFrameSetRect(icon, {300, 200}, {100, 80});
        FrRectRelayoutPass();
        ASSERT_EQ(GmMapTagIconLayers(icon).size(), r.rects.size());
        for (u32 i = 0; i < r.rects.size(); ++i) {
            SCOPED_TRACE(i);
            const FrRect got = placed(icon, i);
            EXPECT_FLOAT_EQ(got.left, r.rects[i].left);
            EXPECT_FLOAT_EQ(got.bottom, r.rects[i].bottom);
            EXPECT_FLOAT_EQ(got.right, r.rects[i].right);
            EXPECT_FLOAT_EQ(got.top, r.rects[i].top);
        }
        FrFrameDestroy(icon);
    }
    // World 4: marks of one sheet (128 x 128, anchor 64) come and go
    // without changing the control's size.
    W().currentMap = kOutpost;
    W().pairs[kOutpost * 2] = 1;
    const FrHandle icon = FrFrameCreate(m_parent, 768, 99, GmMapTagIconProc, kOutpost, nullptr);
    FrFrameSetRect(icon, {300, 200}, {100, 80});
    FrRectRelayoutPass();
    W().pairs[kOutpost * 2] = 3;
    FrMsgBroadcast(GM_TAG_EVENT_PROGRESS_A, 0, 0);
    FrRectRelayoutPass();
    ASSERT_EQ(GmMapTagIconLayers(icon).size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FrRect got = placed(icon, i);
        EXPECT_FLOAT_EQ(got.left, -14);
        EXPECT_FLOAT_EQ(got.bottom, -24);
        EXPECT_FLOAT_EQ(got.right, 114);
        EXPECT_FLOAT_EQ(got.top, 104);
    }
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
