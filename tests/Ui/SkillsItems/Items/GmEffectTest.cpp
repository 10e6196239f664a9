// The effect monitor: icons per skill in sort groups, their timed sweep and
// instances, the morale icon, maintained buffs, clicks, tooltip placement,
// and the layout and measure against an oracle written from the description.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliBuff.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Text/ConstTables.h"
#include "Ui/SkillsItems/Items/GmEffectFloat.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "tests/TestOracle.h"
#include "Ui/Controls/UiIcon.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace GmEffectTest {
namespace {

using namespace itemskit;

// Drives real monitors through the messages and broadcasts they get in play and checks icons,
// geometry, texts and outgoing actions. The callback tables answer from one global world, which
// the fixture resets before each test; tests fill it, point a monitor at an agent with
// GM_EFFECT_MSG_AGENT, then broadcast changes. State the monitor reads when the agent is set has
// to be in the world before that message. Actions come back as strings or ids recorded in the
// world, so a test compares what was asked for without a server. Pure functions such as the
// layout, map state and tooltip texts are also checked directly.
constexpr AgentId kOwn = 40, kFoe = 41, kOther = 42;

// The scripted client behind both callback tables. The defaults are a neutral start: no effects,
// no live agents, map 7 with an empty record and the own record present, so a test sets only what
// it is about.
struct World {
    std::map<u32, u32> types;  // skill -> type
    std::vector<BuffTarget> targets;
    std::vector<BuffSource> sources;
    std::map<u32, u32> morale;
    u32 now = 100000;
    std::set<AgentId> live;
    bool modifier = false, ownRecord = true, noTips = false;
    AgentId selected = 0;
    std::vector<std::string> sent;
    std::vector<u32> noted;
    // The value, map and tooltip side.
    std::map<u32, u32> values;
    u32 mapId = 7, first = 0, second = 0, flags34 = 0;
    ConstMissionRecord map{};
    bool noMap = false;
};
// The fakes are lambdas without captures and cannot carry a test's state, so they all reach it
// through this one object.
World& W() {
    static World w;
    return w;
}

// A skill without an entry has type 13 and an agent without one has morale 100, which shows no
// icon. The lists ignore the agent, so filling them affects each monitor that is given an agent
// afterwards. The sending callbacks write a leading number that tells them apart, then their
// arguments: "38 40 20" is agent 40 and skill 20, "45 9" is buff 9.
const GmEffectNeighbours kFakes = {
    [](u32 skill) { return W().types.count(skill) ? W().types[skill] : 13u; },
    [](u32 agent, u32* cursor) -> const BuffTarget* {
        (void)agent;
        return *cursor < W().targets.size() ? &W().targets[(*cursor)++] : nullptr;
    },
    [](u32 agent, u32* cursor) -> const BuffSource* {
        (void)agent;
        return *cursor < W().sources.size() ? &W().sources[(*cursor)++] : nullptr;
    },
    [](u32 agent) { return W().morale.count(agent) ? W().morale[agent] : 100u; },
    [] { return W().now; },
    [](AgentId agent) { return W().live.count(agent) != 0; },
    [](AgentId agent) { W().selected = agent; },
    [] { return W().modifier; },
    [](u32 skill) { W().noted.push_back(skill); },
    [](u32 index) -> u32 { return index == GM_EFFECT_PREF_NO_TIPS && W().noTips; },
    [] { return W().ownRecord; },
    [](AgentId agent, u32 skill) { W().sent.push_back("38 " + std::to_string(agent) + " " + std::to_string(skill)); },
    [](u32 kind, AgentId agent) { W().sent.push_back("39 " + std::to_string(kind) + " " + std::to_string(agent)); },
    [](AgentId agent, u32 buff) { W().sent.push_back("37 " + std::to_string(agent) + " " + std::to_string(buff)); },
    [](u32 buff) { W().sent.push_back("45 " + std::to_string(buff)); },
};

// The map record is handed out only for the current map id, so a monitor that asked for another
// map would get null. Only kFoe has a name, which lets the tooltip tests cover both the named and
// the unnamed text.
const GmEffectStateNeighbours kStateFakes = {
    [](u32 agent) { return W().values.count(agent) ? W().values[agent] : 0u; },
    [] { return W().mapId; },
    [](u32 map) -> const ConstMissionRecord* { return map == W().mapId && !W().noMap ? &W().map : nullptr; },
    [] { return W().first; },
    [] { return W().second; },
    [](u32 map) { return map == W().mapId ? W().flags34 : 0u; },
    [] { return kOwn; },
    [](AgentId agent) -> const TextWord* { return agent == kFoe ? TextEncodeId(321) : nullptr; },
};

// A coded text kept past the text system's buffers.
std::vector<TextWord> Kept(const TextWord* t) {
    // A null text becomes an empty vector, so an absent text compares as a difference instead of
    // being read.
    return t ? std::vector<TextWord>(t, t + TextCodedLen(t)) : std::vector<TextWord>{};
}

// Hands over the recorded actions and empties the record, so each check sees only what was sent
// since the previous one.
std::vector<std::string> TakeSent() {
    std::vector<std::string> out;
    out.swap(W().sent);
    return out;
}

// Delivers straight to one frame's record and its subscribers are not involved, so a test can
// press or tick a single icon.
u32 Sys(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

class Effects : public ItemsTest {
protected:
    // The world is reset before the fakes go in, so the callbacks never answer from the previous
    // test's state.
    void SetUp() override {
        ItemsTest::SetUp();
        skkit::Install();
        W() = World{};
        GmEffectSetNeighbours(&kFakes);
        GmEffectStateSetNeighbours(&kStateFakes);
    }
    // The frames go first, while the fakes still stand, so whatever their teardown asks is
    // answered by the scripted world; passing null then takes the tables out again.
    void TearDown() override {
        FrFrameDestroy(m_parent);
        GmEffectSetNeighbours(nullptr);
        GmEffectStateSetNeighbours(nullptr);
        skkit::Remove();
        UiIconShutdown();
        ItemsTest::TearDown();
    }
    // The default rectangle is 520 x 52, room for ten icons of 52 on one line. The monitor shows
    // nothing of an agent until the test sends it GM_EFFECT_MSG_AGENT.
    FrHandle Monitor(u32 style = 0, FrRect r = {100, 700, 620, 752}) {
        return Control(m_parent, GmEffectFrameProc, style, 0, "effects", r);
    }
    // Only broadcasts; the effect is not put in the world's target list. A monitor that is given
    // an agent later will therefore not find it again. The start time is the current clock, so a
    // timed effect begins with its full duration, and the record lives only for the length of the
    // call.
    static void Add(AgentId agent, u32 skill, u32 buff, u32 level, float duration = 0, u32 source = 0) {
        const BuffTarget t{skill, level, buff, source, duration, W().now};
        const BuffTargetEvent e{agent, &t};
        FrMsgBroadcast(GM_EFFECT_EVENT_ADDED, FrParam(&e), 0);
    }
    // A refresh names the buff and no agent, so the icon has to be found by its buff id alone.
    static void Refresh(u32 buff, u32 level, float duration) {
        const BuffExtendEvent e{buff, level, duration};
        FrMsgBroadcast(GM_EFFECT_EVENT_REFRESH, FrParam(&e), 0);
    }
    // Returns the child ids of the icons, which encode their kind: skill 20 stands at 24, a
    // maintained buff at its id plus GM_EFFECT_BUFF_FIRST.
    static std::vector<u32> Icons(FrHandle monitor) {
        std::vector<u32> out;
        // In child order, which the monitor keeps by sort group.
        for (FrHandle c = FrFrameGetRelative(monitor, 1, 0); c; c = FrFrameGetRelative(monitor, 5, c))
            out.push_back(FrFrameGetId(c));
        return out;
    }
    // A frame that is no effect icon fails the expectation but does not stop the test; the caller
    // then goes on with a zeroed state.
    static GmEffectIconState State(FrHandle icon) {
        GmEffectIconState s{};
        EXPECT_TRUE(GmEffectIconStateOf(icon, &s));
        return s;
    }
    // Left, bottom, right and top relative to the parent, so an icon in the monitor's lower left
    // corner is at (0, 0) wherever the monitor stands.
    static FrRect Geometry(FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }
    // Sends whole steps to one icon, rounded to the nearest count: 3 s at 0.05 makes 60 ticks, and
    // 0 s sends none. Floaters get nothing from this; they need the broadcast ticks of TickAll.
    static void Tick(FrHandle icon, float seconds, float step = 0.05f) {
        for (long n = std::lround(seconds / step); n > 0; --n)
            Sys(icon, FR_MSG_TICK, FrParam(&step), 0);
    }
    // Ticks to every subscriber: the floaters play on.
    static void TickAll(float seconds, float step = 0.05f) {
        // Each step is a broadcast of its own, so a floater that ends in one step is gone before
        // the next is sent.
        for (long n = std::lround(seconds / step); n > 0; --n) {
            const FrTickRecord r{step, step};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
        }
    }
    // The world is written before the broadcast so that the payload and the counter callbacks
    // agree whichever of the two the icon reads.
    static void Counters(u32 first, u32 second) {
        W().first = first;
        W().second = second;
        const u32 w[2] = {first, second};
        FrMsgBroadcast(GM_EFFECT_EVENT_COUNTERS, FrParam(w), 0);
    }
    // Stores the value for the agent first, for the same agreement between callback and payload. A
    // value of 0 is the one that takes the icon away.
    static void Value(AgentId agent, u32 value) {
        W().values[agent] = value;
        const u32 w[2] = {agent, value};
        FrMsgBroadcast(GM_EFFECT_EVENT_VALUE, FrParam(w), 0);
    }
    // The child id alone does not prove a floater, as ids 0 and 1 may belong to other children, so
    // the frame's procedure is checked too. An icon handle of 0 is accepted and gives 0.
    static FrHandle Floater(FrHandle icon, u32 id) {
        const FrHandle f = icon ? FrFrameGetChild(icon, id) : 0;
        return f && FrFrameHasProc(f, GmEffectFloaterProc) ? f : 0;
    }
    // For getter messages that write a u32 through the pointer; a frame that does not answer
    // leaves 0.
    static u32 Sent(FrHandle f, u32 id) {
        u32 v = 0;
        FrFrameSend(f, id, 0, FrParam(&v));
        return v;
    }
};

// The same layouts go to the Python oracle as a script and to the C++ functions, and the two lists
// of lines are compared as text with three decimals.
TEST_F(Effects, LayoutAndMeasureMatchTheOracle) {
    struct Layout {
        float w, h, size;
        u32 flags, n;
    };
    std::vector<Layout> layouts = {{520, 52, 52, 0, 15}, {520, 104, 52, 0, 15}, {520, 104, 52, 3, 15},
                                   {52, 300, 40, 4, 9},  {100, 100, 52, 1, 3},  {0.5f, 10, 52, 2, 2}};
    // A fixed seed makes the 60 random layouts repeat from run to run, so a failing index can be
    // looked up again.
    std::srand(11);
    for (int i = 0; i < 60; ++i)
        layouts.push_back({float(std::rand() % 600 + 1), float(std::rand() % 300 + 1), float(std::rand() % 70 + 1),
                           u32(std::rand() % 8), u32(std::rand() % 20)});
    std::ostringstream script;
    // Each layout asks for its positions and then its measure. The loop that fills the other list
    // has to keep this order, since the results are matched by index only.
    for (const Layout& l : layouts) {
        script << "layout " << l.w << " " << l.h << " " << l.size << " " << l.flags << " " << l.n << "\n";
        script << "measure " << l.w << " " << l.h << " " << l.size << " " << l.n << "\n";
    }
    int status = 0;
    const std::vector<std::string> want =
        TestOracleLines("tests/Ui/SkillsItems/effect_layout_oracle.py", script.str(), &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> got;
    char line[96];
    auto fmt = [&](float a, float b, float c, bool three) {
        std::snprintf(line, sizeof line, three ? "%.3f %.3f %.3f" : "%.3f %.3f", a, b, c);
        std::string s = line;
        // printf writes a tiny negative coordinate as -0.000; the sign is removed so that it
        // compares equal to the plain zero.
        for (size_t at; (at = s.find("-0.000")) != std::string::npos;)
            s.erase(at, 1);
        got.push_back(s);
    };
    for (const Layout& l : layouts) {
        // The layout is worked out once for the rectangle and then asked for each position. A
        // layout with n = 0 gives no position lines, only its measure.
        const GmEffectLayout g = GmEffectLayoutFor(l.w, l.h, l.size);
        for (u32 i = 0; i < l.n; ++i) {
            const FrPoint p = GmEffectIconAt(g, l.w, l.h, l.flags, i);
            fmt(p.x, p.y, g.side, true);
        }
        const FrSize m = GmEffectMeasure(l.w, l.h, l.size, l.n);
        std::snprintf(line, sizeof line, "%.3f %.3f", m.width, m.height);
        got.push_back(line);
    }
    // Has to hold before the loop and the fixed indices below, which read both lists without a
    // bound check.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    // The named cases: 15 icons of 52 offered 520 x 52 measure 780 x 52 and
    // run on one line; offered 520 x 104 they measure 416 x 104, 8 + 7.
    EXPECT_EQ(want[15], "780.000 52.000");
    EXPECT_EQ(want[16], "0.000 52.000 52.000");
    EXPECT_EQ(want[31], "416.000 104.000");
    // Laid out at that size: 8 on the first line, the ninth starts the second.
    const GmEffectLayout at = GmEffectLayoutFor(416, 104, 52);
    // 416 / 52 = 8 icons fit on a line. Index 8 is then the first of the second line, at x = 0 and
    // y = 104 - 2 * 52 = 0.
    EXPECT_EQ(at.perLine, 8u);
    const FrPoint ninth = GmEffectIconAt(at, 416, 104, 0, 8);
    EXPECT_EQ((std::vector<float>{ninth.x, ninth.y}), (std::vector<float>{0, 0}));
}

// The corner the icons start from depends on where the monitor stands on the screen, so the same
// 15 icons are laid out in two places and both the placement flags and the resulting positions are
// checked.
TEST_F(Effects, MonitorLaysOutItsIconsFromTheNearestCorner) {
    // Maintained mode: 15 buffs give 15 icons.
    for (u32 b = 1; b <= 15; ++b)
        W().sources.push_back({100 + b, 0, b, kFoe});
    struct Case {
        FrRect r;
        u32 flags;
        FrPoint first;
    };
    const Case cases[] = {
        // 416 x 104, the size 15 icons measure at: 8 + 7.
        {{100, 100, 516, 204}, GM_EFFECT_PLACE_LOWER, {0, 0}},        // lower left: from (0, 0)
        {{1000, 900, 1416, 1004}, GM_EFFECT_PLACE_RIGHT, {364, 52}},  // upper right: from (w - e, h - e)
    };
    for (const Case& c : cases) {
        const FrHandle mon = Monitor(GM_EFFECT_STYLE_MAINTAINED, c.r);
        // The source list was filled before this message, which is when a maintained-mode monitor
        // collects the agent's buffs.
        FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
        Paint();
        Paint();
        EXPECT_EQ(GmEffectPlacementOf(mon), c.flags);
        const std::vector<u32> ids = Icons(mon);
        ASSERT_EQ(ids.size(), 15u);
        // For the upper right monitor the first icon is expected at x = 416 - 52 = 364 and y = 104
        // - 52 = 52.
        const FrRect first = Geometry(FrFrameGetChild(mon, ids[0]));
        EXPECT_EQ(first.left, c.first.x);
        EXPECT_EQ(first.bottom, c.first.y);
        // Eight on the first line, seven on the second.
        std::set<float> rows[2];
        // Collecting the bottoms in a set leaves one entry per row only if all icons of that row
        // share the same height; the last check makes sure the two rows differ.
        for (size_t i = 0; i < ids.size(); ++i)
            rows[i >= 8].insert(Geometry(FrFrameGetChild(mon, ids[i])).bottom);
        EXPECT_EQ(rows[0].size(), 1u);
        EXPECT_EQ(rows[1].size(), 1u);
        EXPECT_NE(*rows[0].begin(), *rows[1].begin());
        FrFrameDestroy(mon);
    }
}

// Checks the type-to-group table on its own first, then that a monitor orders icons by it
// regardless of the order in which the effects arrive.
TEST_F(Effects, SortGroupsOrderTheIcons) {
    const std::pair<u32, u32> table[] = {{8, 4},  {4, 5},  {22, 6},  {5, 7},  {10, 8}, {3, 9},  {19, 10},
                                         {12, 11}, {6, 12}, {1, 13}, {29, 13}, {0, 14}, {30, 14}, {0xFFFFFFFF, 14}};
    for (const auto& [type, group] : table)
        EXPECT_EQ(GmEffectGroupOfType(type), group) << type;
    // Effects arrive in this order; icons stand by group, creation order
    // within a group, the type without a group last.
    W().types = {{10, 0}, {11, 6}, {12, 8}, {13, 6}, {14, 4}};
    W().morale[kOwn] = 90;
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    for (u32 skill : {10u, 11u, 12u, 13u, 14u})
        Add(kOwn, skill, skill * 10, 1);
    // The groups by skill are 10: 14, 11: 12, 12: 4, 13: 12 and 14: 5. Morale leads, then 12, 14,
    // the pair 11 and 13 in creation order, and 10 last.
    EXPECT_EQ(Icons(mon), (std::vector<u32>{3, 12 + 4, 14 + 4, 11 + 4, 13 + 4, 10 + 4}));
    // Help guide: every skill but type 8.
    EXPECT_EQ(W().noted, (std::vector<u32>{10, 11, 13, 14}));
    // Another agent's effect, a skill beyond the table and skill 0: nothing.
    Add(kOther, 15, 150, 1);
    Add(kOwn, 3410, 160, 1);
    Add(kOwn, 0xFFFFFFFFu, 170, 1);
    Add(kOwn, 0, 180, 1);
    // Still the six icons from above: one for morale and five for effects.
    EXPECT_EQ(Icons(mon).size(), 6u);
}

// Follows one icon with two instances of the same skill through refreshes, blinking and removal.
// The steps build on each other, so changing one duration moves the numbers expected further down.
TEST_F(Effects, TimedIconInstancesAndSweep) {
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, 20, 1, 5, 10.0f);
    Add(kOwn, 20, 2, 12, 0);
    const FrHandle icon = FrFrameGetChild(mon, 24);
    ASSERT_TRUE(icon);
    // Two buffs of one skill share a single icon, at 20 + 4 = 24.
    EXPECT_EQ(Icons(mon), (std::vector<u32>{24}));
    GmEffectIconState s = State(icon);
    EXPECT_EQ(s.instances, 2u);
    EXPECT_EQ(s.tipLevel, 12);  // levels 5 and 12
    EXPECT_FLOAT_EQ(s.total, 10.0f);
    EXPECT_FLOAT_EQ(s.blinkStart, 8.0f);  // 10 less 2 (a fifth, at least 2)
    EXPECT_TRUE(s.ticking);

    // ticks is the time in seconds that passes before act runs; the last three fields are the
    // state expected afterwards.
    struct Step {
        const char* what;
        float ticks;
        std::function<void()> act;
        float total, elapsed, longest;
    };
    const Step steps[] = {
        {"a shorter refresh changes nothing", 3, [] { Refresh(1, 5, 4.0f); }, 10, 3, 10},
        {"a longer one restarts, the longest kept", 1, [] { Refresh(1, 5, 8.0f); }, 8, 0, 10},
        {"NaN counts as untimed", 1, [] { Refresh(1, 5, std::numeric_limits<float>::quiet_NaN()); }, 8, 1, 10},
        {"an unknown buff is ignored", 0, [] { Refresh(99, 5, 50.0f); }, 8, 1, 10},
        {"a long refresh stretches it", 0, [] { Refresh(2, 103, 20.0f); }, 20, 0, 20},
    };
    for (const Step& st : steps) {
        // Time carries over between the rows. After 3 s there are 7 s left and a 4 s refresh is
        // ignored; one second later 6 s are left and an 8 s refresh restarts the sweep, though it
        // is shorter than the first 10 s.
        Tick(icon, st.ticks);
        st.act();
        s = State(icon);
        EXPECT_FLOAT_EQ(s.total, st.total) << st.what;
        // The elapsed time is a sum of 0.05 steps, so it is compared with a tolerance, unlike the
        // totals, which are set directly.
        EXPECT_NEAR(s.elapsed, st.elapsed, 1e-3f) << st.what;
        EXPECT_FLOAT_EQ(s.longest, st.longest) << st.what;
    }
    // The last instance (level 103 after the refresh; not re-sorted) gives 3.
    EXPECT_EQ(State(icon).tipLevel, 3);

    // Blinking from 16 s on, faster toward the end; dimmed at the end and
    // the tick dropped.
    const FrHandle image = FrFrameGetChild(icon, GM_EFFECT_ICON_CHILD);
    // The last refresh left the sweep at 0 of 20 s. A fifth of 20 is 4, so blinking starts at 16,
    // and at 15.9 the picture must still be fully opaque.
    Tick(icon, 15.9f, 0.1f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(image), 1.0f);
    std::vector<float> toggles;
    float last = 1.0f, t = 15.9f;
    // Steps of 0.01 s resolve the blink interval. The limit of 30 ends the loop if the icon never
    // stops ticking, and the checks below then fail instead of the test hanging.
    while (State(icon).ticking && t < 30) {
        Tick(icon, 0.01f, 0.01f);
        t += 0.01f;
        if (FrFrameGetAlpha(image) != last) {
            last = FrFrameGetAlpha(image);
            toggles.push_back(t);
        }
    }
    ASSERT_GE(toggles.size(), 3u);
    // The formula gives 4 / 8 = 0.5, which the upper limit cuts to 0.333. The tolerance covers the
    // two toggles each falling on a 0.01 step.
    EXPECT_NEAR(toggles[1] - toggles[0], 0.333f, 0.02f);  // (20 - 16) / 8, at most 0.333
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(image), GM_EFFECT_DIM);
    EXPECT_FALSE(State(icon).ticking);

    // Removing one instance keeps the icon; the second takes it away.
    FrMsgBroadcast(GM_EFFECT_EVENT_REMOVED, 1, 0);
    // Fatal because the saved icon handle is read on the next line and is only good while the icon
    // exists.
    ASSERT_TRUE(FrFrameGetChild(mon, 24));
    EXPECT_EQ(State(icon).instances, 1u);
    FrMsgBroadcast(GM_EFFECT_EVENT_REMOVED, 77, 0);  // unknown: ignored
    EXPECT_TRUE(FrFrameGetChild(mon, 24));
    FrMsgBroadcast(GM_EFFECT_EVENT_REMOVED, 2, 0);
    EXPECT_FALSE(FrFrameGetChild(mon, 24));

    // An effect that expired before it arrived: an icon without a sweep;
    // endless and negative durations are untimed.
    const float durations[] = {5.0f, std::numeric_limits<float>::infinity(), -2.0f};
    u32 skill = 30;
    // Each duration uses a fresh skill and buff id, 30 to 32, so no icon from the round before can
    // stand in for the one expected.
    for (float d : durations) {
        W().now = 200000;
        // Started at 190000 with the clock at 200000, so 10 s have passed and the 5 s effect is
        // already over when it arrives.
        const BuffTarget old{skill, 1, skill, 0, d, 190000};
        const BuffTargetEvent e{kOwn, &old};
        FrMsgBroadcast(GM_EFFECT_EVENT_ADDED, FrParam(&e), 0);
        const FrHandle late = FrFrameGetChild(mon, skill + 4);
        ASSERT_TRUE(late) << d;
        EXPECT_FALSE(State(late).ticking) << d;
        EXPECT_FLOAT_EQ(State(late).total, 0.0f) << d;
        ++skill;
    }
}

// Covers the text and picture for morale below, above and at 100, then the icon coming and going
// with the broadcasts. The shown number is the distance from 100, so 85 reads -15% and 0 reads
// -100%.
TEST_F(Effects, MoraleIcon) {
    struct Case {
        u32 morale;
        bool icon;
        std::string text;
        i32 image;
    };
    const Case cases[] = {
        {0, true, "-100%", 1}, {110, true, "+10%", 0}, {85, true, "-15%", 1}, {100, false, "", 0},
    };
    for (const Case& c : cases) {
        W().morale[kOwn] = c.morale;
        const FrHandle mon = Monitor();
        FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
        const FrHandle icon = FrFrameGetChild(mon, GM_EFFECT_MORALE_ID);
        ASSERT_EQ(icon != 0, c.icon) << c.morale;
        if (icon) {
            EXPECT_EQ(GmEffectMoraleText(c.morale), std::u16string(c.text.begin(), c.text.end()));
            // Starts at -1, which is no picture index, so an unanswered query cannot pass for
            // picture 0 or 1.
            i32 index = -1;
            FrFrameSend(FrFrameGetChild(icon, 1), 65, 0, FrParam(&index));
            EXPECT_EQ(index, c.image) << c.morale;
        }
        FrFrameDestroy(mon);
    }
    // Morale back to 100: the icon goes; away from it: it comes back.
    W().morale[kOwn] = 90;
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    const u32 back[2] = {kOwn, 100};
    // The callback's answer changes together with the payload, so the icon cannot be kept alive by
    // an old value read from the other side.
    W().morale[kOwn] = 100;
    FrMsgBroadcast(GM_EFFECT_EVENT_MORALE, FrParam(back), 0);
    EXPECT_FALSE(FrFrameGetChild(mon, GM_EFFECT_MORALE_ID));
    W().morale[kOwn] = 95;
    const u32 low[2] = {kOwn, 95};
    FrMsgBroadcast(GM_EFFECT_EVENT_MORALE, FrParam(low), 0);
    EXPECT_TRUE(FrFrameGetChild(mon, GM_EFFECT_MORALE_ID));
    // With the modifier its click announces it.
    W().modifier = true;
    const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    Sys(FrFrameGetChild(mon, GM_EFFECT_MORALE_ID), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    // Kind 7 is the morale announcement and 40 the agent the monitor shows.
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"39 7 40"}));
}

// Records three separate outcomes per click: the selection broadcast seen by a spy frame, the
// messages sent through the callbacks, and the agent passed to the select callback.
TEST_F(Effects, ClicksSelectAnnounceAndDrop) {
    std::vector<std::string> selects;
    const FrHandle spy = Parent();
    FrFrameSubscribe(spy, GM_EFFECT_EVENT_SELECT);
    // The hook copies the two payload words as text during the broadcast, since the payload need
    // not outlive it. Other messages return no answer here.
    frtest::OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != GM_EFFECT_EVENT_SELECT)
            return std::nullopt;
        const u32* p = reinterpret_cast<const u32*>(w);
        selects.push_back(std::to_string(p[0]) + " " + std::to_string(p[1]));
        return 0u;
    });
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, 20, 1, 1, 0, kFoe);
    Add(kOwn, 20, 2, 2, 0, kOther);
    Add(kOwn, 2854, 3, 1);
    const FrHandle upkeep = Monitor(GM_EFFECT_STYLE_MAINTAINED);
    // Has to be set before the agent message, as the maintained icon is made from this list when
    // the agent is given.
    W().sources = {{21, 0, 9, kFoe}};
    FrFrameSend(upkeep, GM_EFFECT_MSG_AGENT, kOwn, 0);
    // selects holds the broadcast's kind and agent, while selected is the agent given to the
    // select callback. Effect icons use the first and maintained buffs the second.
    struct Case {
        const char* what;
        FrHandle icon;
        u32 button, doubleClick;
        bool modifier, own;
        std::set<AgentId> live;
        std::vector<std::string> selects, sent;
        AgentId selected;
    };
    const FrHandle timed = FrFrameGetChild(mon, 24), special = FrFrameGetChild(mon, 2854 + 4);
    const FrHandle buff = FrFrameGetChild(upkeep, 9 + GM_EFFECT_BUFF_FIRST);
    // A missing icon would give a null handle to the clicks below, so the test stops here.
    ASSERT_TRUE(timed && special && buff);
    EXPECT_TRUE(FrFrameHasTip(buff));  // the upkeep tooltip
    const Case cases[] = {
        {"the newest live source is selected", timed, 0, 0, false, true, {kFoe, kOther}, {"6 42"}, {}, 0},
        {"a double click: 7", timed, 0, 1, false, true, {kFoe}, {"7 41"}, {}, 0},
        {"no live source, the modifier announces", timed, 0, 0, true, true, {}, {}, {"38 40 20"}, 0},
        {"another button: nothing", timed, 1, 0, true, true, {kFoe}, {}, {}, 0},
        {"the announced skill of its own kind", special, 0, 0, true, true, {}, {}, {"39 8 40"}, 0},
        {"a buff's target selected and announced", buff, 0, 0, true, true, {kFoe}, {}, {"37 40 9"}, kFoe},
        {"a dead target: nothing", buff, 0, 0, true, true, {}, {}, {}, 0},
        {"a double click drops the buff", buff, 0, 1, false, true, {kFoe}, {}, {"45 9"}, 0},
        {"without the own record no drop", buff, 0, 1, false, false, {kFoe}, {}, {}, 0},
    };
    // Each row sets the full world state for its click and the results are cleared again, so the
    // rows do not depend on their order. In the first one both sources are live and buff 2 from
    // kOther is the newer, hence "6 42"; in the second only kFoe is live, hence "7 41".
    for (const Case& c : cases) {
        W().modifier = c.modifier;
        W().ownRecord = c.own;
        W().live = c.live;
        W().selected = 0;
        const FrMouseMsg press{c.button, c.doubleClick, 5, 5, 1, 1, 0};
        Sys(c.icon, FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
        EXPECT_EQ(selects, c.selects) << c.what;
        EXPECT_EQ(TakeSent(), c.sent) << c.what;
        EXPECT_EQ(W().selected, c.selected) << c.what;
        selects.clear();
    }
    // The maintained buff's removal takes its icon.
    const u32 gone[2] = {kOwn, 9};
    FrMsgBroadcast(GM_EFFECT_EVENT_SOURCE_REMOVED, FrParam(gone), 0);
    EXPECT_FALSE(FrFrameGetChild(upkeep, 9 + GM_EFFECT_BUFF_FIRST));
    // Buff ids above 0xFFFFFF get no icon.
    const BuffSource big{21, 0, 0x1000000, kFoe};
    const BuffSourceEvent e{kOwn, &big};
    FrMsgBroadcast(GM_EFFECT_EVENT_SOURCE_ADDED, FrParam(&e), 0);
    // Buff 9 was removed just before, so an empty list shows that the oversized id added nothing.
    EXPECT_TRUE(Icons(upkeep).empty());
    FrFrameDestroy(spy);
}

TEST_F(Effects, TooltipPlacementAndPreference) {
    // {flags, anchor, align}.
    const u32 words[8][3] = {{0, 5, 12}, {1, 3, 10}, {2, 12, 5}, {3, 10, 3},
                             {4, 5, 10}, {5, 3, 12}, {6, 12, 3}, {7, 10, 5}};
    // All eight values of the three placement bits are covered. Adding 4 keeps the anchor and
    // changes only the alignment, as in 0 with 5 and 12 against 4 with 5 and 10.
    for (const auto& w : words) {
        u32 anchor = 0, align = 0;
        GmEffectTipPlacement(w[0], &anchor, &align);
        EXPECT_EQ(anchor, w[1]) << w[0];
        EXPECT_EQ(align, w[2]) << w[0];
    }
    // Preference 51 removes every effect tooltip and restores them.
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, 20, 1, 1);
    Add(kOwn, 21, 2, 1);
    // Off first and then on, so the second round proves that the tooltips are put back on icons
    // that already exist.
    for (bool off : {true, false}) {
        W().noTips = off;
        const u32 pref[2] = {GM_EFFECT_PREF_NO_TIPS, off};
        FrMsgBroadcast(GM_EFFECT_EVENT_PREFERENCE, FrParam(pref), 0);
        for (u32 id : {24u, 25u})
            EXPECT_EQ(FrFrameHasTip(FrFrameGetChild(mon, id)) != 0, !off) << id;
    }
    // Changing the agent discards the icons.
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOther, 0);
    // The two effects were only broadcast and are not in the target list, so nothing brings them
    // back for the new agent.
    EXPECT_TRUE(Icons(mon).empty());
}

// The icon depends on the shown agent's value alone; the broadcasts for kOther must neither remove
// it nor create it.
TEST_F(Effects, ValueIcon) {
    // The value makes the icon when the agent is shown, follows the
    // broadcasts and goes at 0; it stands after morale, before effects.
    W().values[kOwn] = 7;
    W().morale[kOwn] = 90;
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, 20, 1, 1);
    EXPECT_EQ(Icons(mon), (std::vector<u32>{GM_EFFECT_MORALE_ID, GM_EFFECT_VALUE_ID, 24}));
    const FrHandle icon = FrFrameGetChild(mon, GM_EFFECT_VALUE_ID);
    ASSERT_TRUE(icon);
    // Both children have to exist from the start, even though the floater is still playing over
    // the icon.
    EXPECT_TRUE(FrFrameGetChild(icon, 1) && FrFrameGetChild(icon, 2));
    struct Step {
        const char* what;
        AgentId agent;
        u32 value;
        bool icon;
    };
    const Step steps[] = {
        {"another agent's value changes nothing", kOther, 0, true},
        {"a new value keeps the icon", kOwn, 12, true},
        {"0 takes it away", kOwn, 0, false},
        {"another agent's value makes none", kOther, 5, false},
        {"a value again brings it back", kOwn, 3, true},
    };
    // The rows build on each other: the icon must survive the first two, vanish at 0 and come back
    // only when the own agent has a value again.
    for (const Step& st : steps) {
        Value(st.agent, st.value);
        EXPECT_EQ(FrFrameGetChild(mon, GM_EFFECT_VALUE_ID) != 0, st.icon) << st.what;
    }
    // The icon made anew was created after the effect's icon yet stands before it, so its place
    // comes from the sort group and not from the time of creation.
    EXPECT_EQ(Icons(mon), (std::vector<u32>{GM_EFFECT_MORALE_ID, GM_EFFECT_VALUE_ID, 24}));
    // The modifier click announces it with kind 6; without it nothing.
    const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    Sys(FrFrameGetChild(mon, GM_EFFECT_VALUE_ID), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    EXPECT_TRUE(TakeSent().empty());
    W().modifier = true;
    Sys(FrFrameGetChild(mon, GM_EFFECT_VALUE_ID), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"39 6 40"}));
    // A maintained-mode monitor shows no value.
    const FrHandle upkeep = Monitor(GM_EFFECT_STYLE_MAINTAINED);
    FrFrameSend(upkeep, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Value(kOwn, 9);
    // Neither the value of 3 present when the agent was set nor the broadcast of 9 makes an icon
    // in this mode.
    EXPECT_TRUE(Icons(upkeep).empty());
}

// Compares encoded texts word by word with texts built here from the same ids and arguments. Both
// sides are copied at once, so a later encoding cannot change an expected text already stored.
TEST_F(Effects, TooltipTexts) {
    auto number = [](TextId id, u32 n) { return Kept(TextEncodeIdArgs(id, {TextArgNum(1, n)})); };
    // Text 321 is the name the fake gives kFoe, so the expected text carries the same coded name
    // as the real one.
    auto named = [](TextId id) {
        return Kept(TextEncodeIdArgs(id, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(321))}));
    };
    W().values = {{kOwn, 4}, {kFoe, 6}, {kOther, 8}};
    struct ValueCase {
        AgentId agent;
        std::vector<TextWord> want;
    };
    // The own agent has a text of its own; the others share one that takes the name as a second
    // argument, left out when the name is unknown.
    const ValueCase values[] = {
        {kOwn, number(50499, 4)},
        {kFoe,
         Kept(TextEncodeIdArgs(50498, {TextArgNum(1, 6), TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(321))}))},
        {kOther, number(50498, 8)},  // a name unknown: the value alone
    };
    for (const ValueCase& c : values)
        EXPECT_EQ(Kept(GmEffectValueTip(c.agent)), c.want) << c.agent;
    struct MoraleCase {
        AgentId agent;
        u32 morale;
        std::vector<TextWord> want;
    };
    // A morale of exactly 100 is told with the text for the low side, for the own agent as well as
    // for others; only from 101 up does the text change.
    const MoraleCase morale[] = {
        {kOwn, 90, Kept(TextEncodeId(50503))}, {kOwn, 100, Kept(TextEncodeId(50503))},
        {kOwn, 110, Kept(TextEncodeId(50501))}, {kFoe, 100, named(50502)},
        {kFoe, 101, named(50500)},
    };
    for (const MoraleCase& c : morale) {
        W().morale[c.agent] = c.morale;
        EXPECT_EQ(Kept(GmEffectMoraleTip(c.agent)), c.want) << c.agent << " " << c.morale;
    }
    // The map tip: a counter map names the first counter.
    W().map.flags = 0x10000000;
    W().first = 5;
    W().second = 2;
    // A non-zero second counter selects this text, but the number in it is the first counter, 5.
    EXPECT_EQ(Kept(GmEffectMapTip()), number(64880, 5));
    W().map.flags = 0;
    // Without the counter flag the empty record has map type 0, which is neither a counter nor a
    // bonus map and gets the general text.
    EXPECT_EQ(Kept(GmEffectMapTip()), Kept(TextEncodeId(64878)));

    // Preference 51 takes the tooltips of the value, morale and map-state
    // icons away and gives them back.
    W().morale[kOwn] = 90;
    // The own agent still has the value 4 from the start of the test, so this monitor shows a
    // value icon along with the morale icon.
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, GM_EFFECT_MAP_SKILL, 1, 1);
    for (bool off : {true, false}) {
        W().noTips = off;
        const u32 pref[2] = {GM_EFFECT_PREF_NO_TIPS, off};
        FrMsgBroadcast(GM_EFFECT_EVENT_PREFERENCE, FrParam(pref), 0);
        for (u32 id : {GM_EFFECT_MAP_ID, GM_EFFECT_VALUE_ID, GM_EFFECT_MORALE_ID}) {
            ASSERT_TRUE(FrFrameGetChild(mon, id)) << id;
            EXPECT_EQ(FrFrameHasTip(FrFrameGetChild(mon, id)) != 0, !off) << id;
        }
    }
}

// Runs the pure function from map record, bits and counters to the icon's look, without a monitor,
// over each kind of map.
TEST_F(Effects, MapStateTable) {
    struct Case {
        const char* what;
        u32 flags, type, sub;
        bool bits;
        u32 first, second;
        u32 image;
        bool text, bar;
        u32 colour, tip;
    };
    // In the rows below the gold colour goes with picture 1 and the red one with picture 0.
    constexpr u32 kCounter = 0x10000000, kGold = 0xFFCCAA00, kRed = 0xFFCC0000;
    // In these rows the text is shown exactly when the second counter is non-zero, and the bar
    // exactly when at least one counter is.
    const Case cases[] = {
        {"counter map, counter unset", kCounter, 0, 0, false, 4, 0, 0, false, true, kRed, 64879},
        {"counter map, counter set", kCounter, 0, 0, false, 4, 6, 1, true, true, kGold, 64880},
        {"counter map, both counters 0", kCounter, 0, 0, false, 0, 0, 0, false, false, kRed, 64879},
        {"full bonus map, bits set", 0, 5, 0, true, 0, 0, 1, false, false, kGold, 64875},
        {"full bonus map, bits clear", 0, 5, 0, false, 0, 0, 0, false, false, kRed, 64877},
        {"partial bonus 2", 0, 6, 2, false, 0, 0, 0, false, false, kRed, 64876},
        {"partial bonus 4, bits set", 0, 6, 4, true, 1, 1, 1, true, true, kGold, 64875},
        {"partial bonus 5", 0, 5, 5, false, 0, 0, 0, false, false, kRed, 64876},
        {"partial bonus 6", 0, 6, 6, false, 0, 0, 0, false, false, kRed, 64876},
        {"another map", 0, 3, 1, false, 2, 0, 1, false, true, kGold, 64878},
        {"counters beyond 32 bits held", 0, 0, 0, false, 0xFFFFFFF0, 0x20, 1, true, true, kGold, 64878},
    };
    for (const Case& c : cases) {
        ConstMissionRecord r{};
        r.flags = c.flags;
        r.mapType = c.type;
        // The sub-kind of a bonus map is read from the record's continent field. For other map
        // types it is not checked, as the row with type 3 and sub-kind 1 shows.
        r.continent = c.sub;
        const GmEffectMapState st = GmEffectMapStateOf(&r, c.bits, c.first, c.second);
        EXPECT_EQ(st.image, c.image) << c.what;
        EXPECT_EQ(st.textShown, c.text) << c.what;
        EXPECT_EQ(st.barShown, c.bar) << c.what;
        EXPECT_EQ(st.colour, c.colour) << c.what;
        EXPECT_EQ(st.tipText, c.tip) << c.what;
        EXPECT_EQ(st.barValue, c.first) << c.what;
        // The sum is formed in 64 bits and held at the 32-bit maximum. 0xFFFFFFF0 + 0x20 would
        // wrap to 0x10, a maximum below the bar's own value.
        EXPECT_EQ(u64(st.barMax), std::min<u64>(u64(c.first) + c.second, 0xFFFFFFFFu)) << c.what;
    }
    // No map at all is another map.
    EXPECT_EQ(GmEffectMapStateOf(nullptr, true, 0, 0).tipText, 64878u);
    // A map id from the server beyond the table is no map.
    for (u32 map : {CONST_MISSION_COUNT, CONST_MISSION_COUNT + 1, 0xFFFFFFFFu})
        EXPECT_EQ(GmEffectStateDefaultNeighbours()->mapRecord(map), nullptr) << map;
    // Sub-kinds 1 and 3 of a bonus map are compiled data gone wrong.
    for (u32 sub : {1u, 3u}) {
        ConstMissionRecord r{};
        r.mapType = 5;
        r.continent = sub;
        // The call runs in a child process, so the test survives the abort and goes on to the
        // other sub-kind.
        EXPECT_DEATH(GmEffectMapStateOf(&r, false, 0, 0), "sub-kind") << sub;
    }
}

// Checks the same rules on a live icon: that each broadcast reaches its picture, bar and text, and
// that it is laid out and outlives the effect that made it.
TEST_F(Effects, MapStateIconFollowsTheCounters) {
    W().map.flags = 0x10000000;
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, GM_EFFECT_MAP_SKILL, 1, 1);
    // The map skill gets the fixed id GM_EFFECT_MAP_ID and not the usual skill number plus 4.
    EXPECT_EQ(Icons(mon), (std::vector<u32>{GM_EFFECT_MAP_ID}));
    EXPECT_EQ(W().noted, (std::vector<u32>{GM_EFFECT_MAP_SKILL}));
    const FrHandle icon = FrFrameGetChild(mon, GM_EFFECT_MAP_ID);
    ASSERT_TRUE(icon);
    // While the floater plays it keeps the picture, bar and text disabled, so the enabled checks
    // below would fail without this wait.
    TickAll(1.0f);  // the floater done
    const FrHandle image = FrFrameGetChild(icon, 1), bar = FrFrameGetChild(icon, 2), text = FrFrameGetChild(icon, 3);
    ASSERT_TRUE(image && bar && text);
    struct Step {
        u32 first, second;
        i32 image;
        bool text, bar;
        u32 max;
    };
    const Step steps[] = {
        {0, 0, 0, false, false, 0}, {3, 2, 1, true, true, 5}, {3, 0, 0, false, true, 3}, {0, 0, 0, false, false, 0},
    };
    // The bar's maximum is the sum of both counters and its position the first, so 3 and 2 give
    // position 3 of 5. The last row returns to zero to show that everything is switched off again.
    for (const Step& st : steps) {
        Counters(st.first, st.second);
        i32 index = -1;
        FrFrameSend(image, CTL_IMAGELIST_MSG_GET_INDEX, 0, FrParam(&index));
        EXPECT_EQ(index, st.image) << st.first << " " << st.second;
        EXPECT_EQ(FrFrameIsEnabled(text) != 0, st.text) << st.first << " " << st.second;
        EXPECT_EQ(FrFrameIsEnabled(bar) != 0, st.bar) << st.first << " " << st.second;
        EXPECT_EQ(Sent(bar, CTL_PROGRESS_MSG_GET_MAX), st.max) << st.first << " " << st.second;
        EXPECT_EQ(Sent(bar, CTL_PROGRESS_MSG_GET_POS), st.first) << st.first << " " << st.second;
    }
    // A bit of both arrays set on a bonus map lights the picture.
    W().map = {};
    // An empty record with type 5 is a full bonus map, where the picture depends on the map bits
    // and no longer on the counters.
    W().map.mapType = 5;
    W().first = 1;
    W().second = 1;
    FrMsgBroadcast(GM_EFFECT_EVENT_MAP_BIT, 0, 0);
    EXPECT_EQ(CtlImageListGetIndex(image), 0);
    // The broadcast carries no payload, so the icon must fetch the new bits through the callback;
    // they have to be set before it is sent.
    W().flags34 = 3;
    FrMsgBroadcast(GM_EFFECT_EVENT_MAP_BIT, 0, 0);
    EXPECT_EQ(CtlImageListGetIndex(image), 1);
    // Laid out: the picture fills the icon, the bar takes 0.85 of its width
    // centred.
    Paint();
    Paint();
    const FrRect b = Geometry(bar);
    // 0.85 of 52 is 44.2, which leaves 7.8, or 3.9 on each side.
    EXPECT_NEAR(b.right - b.left, 0.85f * 52, 0.01f);
    EXPECT_NEAR(b.left, 0.075f * 52, 0.01f);
    const FrRect i = Geometry(image);
    EXPECT_EQ((std::vector<float>{i.left, i.bottom, i.right, i.top}), (std::vector<float>{0, 0, 52, 52}));
    // The effect's end leaves it; only an agent change takes it.
    FrMsgBroadcast(GM_EFFECT_EVENT_REMOVED, 1, 0);
    EXPECT_TRUE(FrFrameGetChild(mon, GM_EFFECT_MAP_ID));
    W().modifier = true;
    const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    Sys(icon, FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    // Kind 4 announces the map state. The icon handle from the start of the test is still the
    // right one, as the icon was never rebuilt.
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"39 4 40"}));
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOther, 0);
    EXPECT_FALSE(FrFrameGetChild(mon, GM_EFFECT_MAP_ID));
}

// Each icon kind plays one floater when it is placed, hides its own picture meanwhile and shows it
// again at the end. Later changes to an icon already in place must not play it again.
TEST_F(Effects, FloaterPlaysOncePerPlacing) {
    W().morale[kOwn] = 80;
    W().values[kOwn] = 2;
    W().sources = {{21, 0, 9, kFoe}};
    const FrHandle mon = Monitor();
    FrFrameSend(mon, GM_EFFECT_MSG_AGENT, kOwn, 0);
    Add(kOwn, 20, 1, 1);
    Add(kOwn, GM_EFFECT_MAP_SKILL, 2, 1);
    const FrHandle upkeep = Monitor(GM_EFFECT_STYLE_MAINTAINED);
    FrFrameSend(upkeep, GM_EFFECT_MSG_AGENT, kOwn, 0);
    // image and floater are child ids inside the icon. The timed effect keeps its floater at child
    // 1, the other kinds at child 0.
    struct Kind {
        const char* what;
        FrHandle icon;
        u32 image, floater;
        std::vector<u32> hidden;  // disabled with the image while it plays
    };
    const Kind kinds[] = {
        {"timed effect", FrFrameGetChild(mon, 24), GM_EFFECT_ICON_CHILD, 1, {}},
        {"maintained buff", FrFrameGetChild(upkeep, 9 + GM_EFFECT_BUFF_FIRST), 1, 0, {}},
        {"map state", FrFrameGetChild(mon, GM_EFFECT_MAP_ID), 1, 0, {2, 3}},
        {"value", FrFrameGetChild(mon, GM_EFFECT_VALUE_ID), 1, 0, {}},
        {"morale", FrFrameGetChild(mon, GM_EFFECT_MORALE_ID), 1, 0, {}},
    };
    for (const Kind& k : kinds) {
        ASSERT_TRUE(k.icon) << k.what;
        ASSERT_TRUE(Floater(k.icon, k.floater)) << k.what;
        // The picture is disabled while its floater stands in for it, so the two are not drawn
        // over each other.
        EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(k.icon, k.image))) << k.what;
        for (u32 id : k.hidden)
            EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(k.icon, id))) << k.what << " " << id;
    }
    // A second activation while it plays starts no second floater.
    const FrHandle first = Floater(kinds[0].icon, 1);
    Refresh(1, 2, 0);
    // The same handle means that the refresh left the running floater alone instead of replacing
    // it.
    EXPECT_EQ(Floater(kinds[0].icon, 1), first);
    // One second is twice the 0.5 s of the built-in tracks, so all five floaters have ended.
    TickAll(1.0f);
    for (const Kind& k : kinds) {
        EXPECT_FALSE(Floater(k.icon, k.floater)) << k.what;
        EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(k.icon, k.image))) << k.what;
    }
    // The map-state icon's text and bar follow the counters again: both off.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(kinds[2].icon, 2)));
    Counters(1, 1);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(kinds[2].icon, 2)));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(kinds[2].icon, 3)));
    // In place with a known group: activations replay nothing.
    Refresh(1, 3, 0);
    Value(kOwn, 5);
    const u32 morale[2] = {kOwn, 85};
    W().morale[kOwn] = 85;
    // Refresh, value and morale each touch an icon that is already placed; none of them may start
    // a floater.
    FrMsgBroadcast(GM_EFFECT_EVENT_MORALE, FrParam(morale), 0);
    for (const Kind& k : kinds)
        EXPECT_FALSE(Floater(k.icon, k.floater)) << k.what;
    // A negative or NaN tick moves no floater on and stops nothing.
    Add(kOwn, 22, 3, 1);
    const FrHandle fresh = FrFrameGetChild(mon, 26);
    ASSERT_TRUE(Floater(fresh, 1));
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
    {
        // These lengths must leave the floater's time as it was. A NaN added to it would stay
        // there and the end would never be reached.
        const FrTickRecord r{bad, bad};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
    TickAll(0.1f);
    // Only 0.1 s of 0.5 s has been played, so the floater is still there; the full second that
    // follows shows that it can still finish.
    EXPECT_TRUE(Floater(fresh, 1));
    TickAll(1.0f);
    EXPECT_FALSE(Floater(fresh, 1));
}

}  // namespace
}  // namespace GmEffectTest
