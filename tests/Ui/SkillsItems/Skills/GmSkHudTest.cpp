/*
 * Drives the skill monitor and the weapon bar as real frames and checks what they show and what
 * they ask of the server. Both windows reach the rest of the client through a table of function
 * pointers, here filled with fakes that read and write a single World. A test sets up the World,
 * creates the window, then sends it broadcasts, frame messages or ticks. Results come back as
 * child frames, geometry, slot state and the command texts gathered in the World. Since no server
 * answers, a switch stays pending until the test itself broadcasts a confirmation or a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmSkPieces.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "Ui/SkillsItems/Skills/GmSkProgress.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkOracle.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkHudTest {
namespace {

// Turns up in expected texts wherever an agent is sent along: "41 50 501 0" and the equip record
// "601 50" both carry it.
constexpr AgentId kPlayer = 50;
constexpr u32 kSkill = 11;

// The client modules and the game view as the windows see them.
struct World {
    // With target at 0 no row belongs to the target, so no skill is noted unless a test sets it.
    AgentId player = kPlayer, selected = 0, target = 0;
    bool modifier = false;
    // Bit i answers preference 13 + i and shows or hides weapon set i: 0b1010 leaves sets 1 and 3
    // alone.
    u32 flags = 0xF;  // preferences 13..16
    u32 active = 0;
    u32 items[4][2] = {};
    // An item that is not listed counts as fitting no set.
    std::map<u32, u32> fits;  // item -> fits a weapon set
    u32 bundle = 0;
    // Indexed by key, holding the action bound to it; a zeroed table leaves the slots without a
    // key.
    u32 keys[FR_KEY_COUNT] = {};
    // Commands as text, number first: "54 2" asks for set 2, "50" drops the bundle, "41" carries
    // agent and two items, "40" agent and skill.
    std::vector<std::string> sent;
    std::vector<u32> noted;
};
// The fakes are plain function pointers and can capture nothing, so they need state that can be
// reached without an object.
World& W() {
    static World w;
    return w;
}

// Filled by position, so the order here must follow the fields of GmSkHudNeighbours; several
// entries have like signatures, and swapping two of those would still compile. Each call looks at
// the World anew, so a test may change a value while a window is open.
const GmSkHudNeighbours kFakes = {
    [] { return W().player; },
    [] { return W().selected; },
    [] { return W().target; },
    [] { return W().modifier; },
    [](u32 skill) { W().noted.push_back(skill); },
    [](AgentId agent, u32 skill) { W().sent.push_back("40 " + std::to_string(agent) + " " + std::to_string(skill)); },
    [](u32 index) -> u32 { return index >= 13 && index <= 16 ? (W().flags >> (index - 13)) & 1 : 0; },
    [] { return W().active; },
    [](u32 set, u32* a, u32* b) {
        *a = W().items[set % 4][0];
        *b = W().items[set % 4][1];
    },
    [](u32 item) -> u32 { return W().fits.count(item) ? W().fits[item] : 0; },
    [](AgentId agent) { return agent == W().player ? W().bundle : 0u; },
    [](u32 set) { W().sent.push_back("54 " + std::to_string(set)); },
    [] { W().sent.push_back("50"); },
    [](AgentId agent, u32 a, u32 b) {
        W().sent.push_back("41 " + std::to_string(agent) + " " + std::to_string(a) + " " + std::to_string(b));
    },
    [](u32 table[117]) {
        // The size comes from the World's array, not from the table, so FR_KEY_COUNT must not
        // exceed the 117 places the caller provides.
        std::memcpy(table, W().keys, sizeof W().keys);
        return FR_KEY_COUNT;
    },
    [](u32) -> HGrTexture { return nullptr; },
};

// Empties the record as it hands it over, so each check sees only the commands sent since the
// previous one.
std::vector<std::string> TakeSent() {
    std::vector<std::string> out;
    out.swap(W().sent);
    return out;
}

// Sends a system message to one chosen frame, which lets a test give a single slot a hit test,
// press, drop or tick without real input.
u32 Sys(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

// Gives each test a fresh World, the fakes and a parent frame, plus helpers that speak the
// windows' event formats.
class SkHud : public skhelp::SkTexts {
protected:
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        skkit::W().skills[kSkill] = *ConstSkillGet(kSkill);
        // The World is static and outlives a test, so it is reset here, before any window can read
        // values left by the test before.
        W() = World{};
        GmSkHudSetNeighbours(&kFakes);
        m_parent = Parent();
    }
    void TearDown() override {
        // The windows go first, while the fakes are still in place for whatever they call as they
        // are destroyed; the base is torn down last.
        FrFrameDestroy(m_parent);
        GmSkHudSetNeighbours(nullptr);
        skkit::Remove();
        SkTexts::TearDown();
    }
    FrHandle Monitor() { return Control(m_parent, GmSkMonitorProc, 0, 0, "monitor", {100, 100, 300, 140}); }
    FrHandle Bar(FrRect r = {100, 100, 300, 150}) { return Control(m_parent, GmWeaponBarProc, 0, 0, "bar", r); }
    // The event is three words: agent, skill and the bits of a float. Copying the bits keeps
    // fractions, NaN and infinity intact, where a conversion to u32 would not. The array lives
    // only for the call, so a handler must read it during the broadcast.
    static void Event(u32 id, AgentId agent, u32 skill, float seconds = 0) {
        u32 w[3] = {agent, skill, 0};
        std::memcpy(&w[2], &seconds, sizeof seconds);
        FrMsgBroadcast(id, FrParam(w), 0);
    }
    // Leaves W().selected as it is, so a row that appears afterwards shows that the monitor
    // followed the event and not the neighbour's answer.
    static void Select(AgentId agent) {
        const u32 e[6] = {agent, 1, 0, 0, agent, 1};
        FrMsgBroadcast(GM_SKMON_EVENT_TARGET, FrParam(e), 0);
    }
    // A row's child id is its agent number plus a fixed offset; the result is 0 when the agent has
    // no row.
    static FrHandle Row(FrHandle monitor, AgentId agent) { return FrFrameGetChild(monitor, agent + GM_SKMON_ROW_FIRST); }
    // Walks the row's children and sorts their ids, so that a comparison does not depend on the
    // order in which the frames are linked.
    static std::vector<u32> Entries(FrHandle row) {
        std::vector<u32> out;
        for (FrHandle c = FrFrameGetRelative(row, 0, 0); c; c = FrFrameGetRelative(row, 2, c))
            out.push_back(FrFrameGetId(c));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Stays 0 if the entry gives no answer, which no test takes for a real skill.
    static u32 SkillOf(FrHandle entry) {
        u32 skill = 0;
        FrFrameSend(entry, GM_SKPROG_MSG_GET_SKILL, FrParam(&skill), 0);
        return skill;
    }
    // Runs timers and content in equal steps. The small margin stops rounding in the sum from
    // adding a step: 0.1 s at 0.025 s gives four, not five.
    static void Step(float seconds, float step = 0.025f) {
        for (float t = 0; t < seconds - 1e-6f; t += step) {
            FrTimerTickAll(step);
            FrContentTick(step);
        }
    }
    // A missing slot fails the test here and yields a zeroed state, so the caller's own checks can
    // still run.
    static GmWeaponSlotState Slot(FrHandle bar, u32 set) {
        GmWeaponSlotState s{};
        EXPECT_TRUE(GmWeaponSlotStateOf(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + set), &s)) << set;
        return s;
    }
    // Plays the server's answer to a switch; the set is in the second word.
    static void Confirm(u32 set) {
        const u32 w[2] = {0, set};
        FrMsgBroadcast(GM_WBAR_EVENT_SWITCHED, FrParam(w), 0);
    }
    FrHandle m_parent = 0;
};

// ---- Skill monitor ---------------------------------------------------------

TEST_F(SkHud, MonitorShowsOnlyTheSelectedAgentsRow) {
    W().selected = 7;
    const FrHandle mon = Monitor();
    Event(GM_SKMON_EVENT_USED, 7, kSkill);
    Event(GM_SKMON_EVENT_STARTED, 8, kSkill, 2.0f);
    // Any agent's event makes a row, selected or not; selection decides only whether it can be
    // seen.
    ASSERT_TRUE(Row(mon, 7));
    ASSERT_TRUE(Row(mon, 8));
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Row(mon, 8)), 0.0f);  // collected unseen
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Row(mon, 7)), 1.0f);
    // The new row got its first event: its entry exists.
    EXPECT_EQ(Entries(Row(mon, 8)), (std::vector<u32>{GM_SK_WARMUP_FIRST}));
    EXPECT_EQ(Entries(Row(mon, 7)), (std::vector<u32>{GM_SK_USE_FIRST}));

    // Selecting 8 fades 7 out and 8 in within 0.1 s.
    Select(8);
    Step(0.1f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Row(mon, 7)), 0.0f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Row(mon, 8)), 1.0f);

    // An agent selected before it has a row: its first use makes it visible.
    Select(9);
    Step(0.1f);
    // Selection by itself creates nothing; the row waits for the agent's first event.
    EXPECT_FALSE(Row(mon, 9));
    Event(GM_SKMON_EVENT_USED, 9, kSkill);
    ASSERT_TRUE(Row(mon, 9));
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Row(mon, 9)), 1.0f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(Row(mon, 8)), 0.0f);

    // The agent's view goes: its row goes.
    FrMsgBroadcast(GM_SKMON_EVENT_VIEW_REMOVED, 8, 0);
    EXPECT_FALSE(Row(mon, 8));
    EXPECT_TRUE(Row(mon, 9));
}

// Follows entries through their lives: a start while the current entry exists takes the next id,
// while uses count in an id range of their own.
TEST_F(SkHud, MonitorEntriesAdvanceFadeAndWrap) {
    W().selected = 7;
    const FrHandle mon = Monitor();
    Event(GM_SKMON_EVENT_STARTED, 7, kSkill, 1.0f);
    const FrHandle row = Row(mon, 7);
    ASSERT_TRUE(row);
    const u32 a0 = GM_SK_WARMUP_FIRST, a1 = a0 + 1;
    EXPECT_EQ(SkillOf(FrFrameGetChild(row, a0)), kSkill);
    // A second activation while the first entry exists moves on; the first
    // keeps its timer.
    Event(GM_SKMON_EVENT_STARTED, 7, kSkill, 3.0f);
    EXPECT_EQ(Entries(row), (std::vector<u32>{a0, a1}));
    // Stop and finish with skill 0 change nothing.
    Event(GM_SKMON_EVENT_STOPPED, 7, 0);
    Event(GM_SKMON_EVENT_FINISHED, 7, 0);
    Event(GM_SKMON_EVENT_STARTED, 7, kSkill, 3.0f);  // the current entry exists: a new id
    EXPECT_EQ(Entries(row), (std::vector<u32>{a0, a1, a1 + 1}));
    // A finish advances the id: the next activation takes a fresh one.
    Event(GM_SKMON_EVENT_FINISHED, 7, kSkill);
    Event(GM_SKMON_EVENT_USED, 7, kSkill);
    // The use entry comes first because its id range lies below that of the activations and
    // Entries sorts.
    EXPECT_EQ(Entries(row), (std::vector<u32>{GM_SK_USE_FIRST, a0, a1, a1 + 1}));

    // The first entry (1 s) fades from 6 s on and is gone after 7 s; the
    // later ones (3 s) still stand then.
    Step(5.9f, 0.1f);
    // An entry stands for its own seconds, 5 s more, then a 1 s fade. The first is due at 1 + 5 +
    // 1 = 7 s, the 3 s ones by 3 + 5 + 1 = 9 s, so the checks at 5.9, 7.1 and 9.6 s fall on either
    // side of those moments.
    EXPECT_EQ(Entries(row).size(), 4u);
    Step(1.2f, 0.1f);
    EXPECT_EQ(Entries(row), (std::vector<u32>{a1, a1 + 1}));
    Step(2.5f, 0.1f);
    EXPECT_TRUE(Entries(row).empty());

    // The id counters wrap at their last id.
    GmSkMonitorAgent c;
    GmSkMonitorAgentInit(&c, 0);
    // The call returns the stored id and then moves it on, so the last id is still handed out
    // before the first comes round again.
    c.nextUseId = GM_SK_USE_LAST;
    EXPECT_EQ(GmSkMonitorAgentTakeUseId(&c), GM_SK_USE_LAST);
    EXPECT_EQ(GmSkMonitorAgentTakeUseId(&c), GM_SK_USE_FIRST);
    // An activation entry at the last id: ending it wraps to the first.
    const FrHandle holder = Parent();
    // The entry is made by hand under the same id that warmupId gets below, so that ending the
    // activation has a current entry to work on.
    ASSERT_TRUE(FrFrameCreate(holder, 0, GM_SK_WARMUP_LAST, GmCtlSkProgressProc, 0, nullptr));
    GmSkMonitorAgentInit(&c, holder);
    c.warmupId = GM_SK_WARMUP_LAST;
    EXPECT_EQ(GmSkMonitorAgentEndWarmup(&c, GM_SKPROG_MSG_FINISH), GM_SK_WARMUP_FIRST);
    FrFrameDestroy(holder);
}

TEST_F(SkHud, MonitorLaysOutEntriesByKind) {
    W().selected = 7;
    const FrHandle mon = Monitor();
    Event(GM_SKMON_EVENT_STARTED, 7, kSkill, 1.0f);
    Event(GM_SKMON_EVENT_USED, 7, kSkill);
    const FrHandle row = Row(mon, 7);
    // Unequal sides tell width from height: the activation fills the 40 x 30 row, while the use
    // entry keeps that size but sits 15 to the right and 15 lower, half the height and not half
    // the width.
    FrFrameSetRect(mon, {100, 100}, {40, 30});  // the row fills it
    Paint();
    const FrRect a = Geometry(FrFrameGetChild(row, GM_SK_WARMUP_FIRST));
    const FrRect u = Geometry(FrFrameGetChild(row, GM_SK_USE_FIRST));
    EXPECT_EQ((std::vector<float>{a.left, a.bottom, a.right, a.top}), (std::vector<float>{0, 0, 40, 30}));
    EXPECT_EQ((std::vector<float>{u.left, u.bottom, u.right, u.top}), (std::vector<float>{15, -15, 55, 15}));
}

// Covers values that must leave no trace, then unusable durations, then which events are noted.
TEST_F(SkHud, MonitorIgnoresOutsideValuesAndNotesTheTargetsSkills) {
    W().selected = 7;
    W().target = 7;
    const FrHandle mon = Monitor();
    // Agents 0 and above 0xFFFFFE, and skill 0, come from the server: ignored.
    for (u32 agent : {0u, 0xFFFFFFu, 0xFFFFFFFFu}) {
        Event(GM_SKMON_EVENT_USED, agent, kSkill);
        Event(GM_SKMON_EVENT_STARTED, agent, kSkill, 1.0f);
        FrMsgBroadcast(GM_SKMON_EVENT_VIEW_REMOVED, agent, 0);
        Select(agent);
    }
    Event(GM_SKMON_EVENT_USED, 7, 0);
    Event(GM_SKMON_EVENT_STARTED, 7, 0, 1.0f);
    Event(GM_SKMON_EVENT_USED, 7, 3410);  // beyond the skill table
    Event(GM_SKMON_EVENT_STARTED, 7, 0xFFFFFFFFu, 1.0f);
    // Not even an empty row may be left behind, so the checks have to come before a row is
    // created.
    EXPECT_FALSE(FrFrameGetRelative(mon, 0, 0));
    // NaN, negative and endless seconds count as none: the entry lingers 5 s.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), -3.0f, std::numeric_limits<float>::infinity()};
    // Each start finds the previous entry still there and takes a new id, which gives three
    // entries in all.
    for (float s : bad)
        Event(GM_SKMON_EVENT_STARTED, 7, kSkill, s);
    const FrHandle row = Row(mon, 7);
    ASSERT_TRUE(row);
    EXPECT_EQ(Entries(row).size(), 3u);
    // With no seconds of its own an entry is gone after 5 + 1 = 6 s, so 6.5 s clears all three.
    Step(6.5f, 0.1f);
    EXPECT_TRUE(Entries(row).empty());
    // Each event of the target's row told the help guide.
    EXPECT_EQ(W().noted, (std::vector<u32>{kSkill, kSkill, kSkill}));
    // Agent 7 is still selected and its row still takes the use; only the target has moved, and
    // that alone ends the noting.
    W().target = 8;
    Event(GM_SKMON_EVENT_USED, 7, kSkill);
    EXPECT_EQ(W().noted.size(), 3u);
}

TEST_F(SkHud, ModifierClickOnAnEntryAnnouncesItsSkill) {
    W().selected = 7;
    const FrHandle mon = Monitor();
    Event(GM_SKMON_EVENT_STARTED, 7, kSkill, 2.0f);
    const FrHandle row = Row(mon, 7);
    const FrHandle entry = FrFrameGetChild(row, GM_SK_WARMUP_FIRST);
    struct Case {
        bool modifier;
        u32 button;
        std::vector<std::string> want;
    };
    // Both conditions are needed: the modifier held and button 0. Each of the other cases breaks
    // just one of them.
    const Case cases[] = {
        {true, 0, {"40 7 11"}},
        {false, 0, {}},
        {true, 1, {}},
    };
    for (const Case& c : cases) {
        W().modifier = c.modifier;
        FrMouseMsg m{c.button, 0, 1, 1, 1, 0, 0};
        // The click reaches the row as a notice from its entry; the command "40 7 11" then joins
        // the row's agent with the entry's skill.
        FrFrameNotifyParent(entry, 7, FrParam(&m), 0);
        EXPECT_EQ(TakeSent(), c.want) << c.modifier << " " << c.button;
    }
}

// ---- Weapon bar ------------------------------------------------------------

TEST_F(SkHud, BarShapeAndSlotPlacesMatchTheOracle) {
    // The script asks for one shape line per size and four slot lines where the size has an area;
    // the answers are compared line by line with the same texts built from the real frames.
    std::ostringstream script;
    std::vector<std::pair<float, float>> sizes = {{200, 50}, {100, 100}, {50, 200}, {0, 0}, {120, 0}, {80, 60},
                                                   {300, 90}, {37, 111}, {64, 64}};
    // A fixed seed repeats the same sizes on every run, so a mismatch can be reproduced.
    std::srand(7);
    for (int i = 0; i < 40; ++i)
        sizes.push_back({float(std::rand() % 400 + 1), float(std::rand() % 400 + 1)});
    for (const auto& [w, h] : sizes) {
        script << "shape " << w << " " << h << "\n";
        // The frames lay out only what has an area.
        for (int i = 0; i < 4 && w > 0 && h > 0; ++i)
            script << "slot " << w << " " << h << " " << i << "\n";
    }
    const std::vector<std::string> want = skkit::RunOracle(script.str(), "weapon_bar_oracle.py");
    // Five answers for a size with an area, one without: seven and two of the fixed sizes and the
    // 40 random ones give 35 + 2 + 200 = 237.
    size_t lines = 0;
    for (const auto& [w, h] : sizes)
        lines += w > 0 && h > 0 ? 5 : 1;
    ASSERT_EQ(want.size(), lines);
    const FrHandle bar = Bar();
    std::vector<std::string> got;
    char line[128];
    for (const auto& [w, h] : sizes) {
        const GmWeaponBarShape s = GmWeaponBarShapeFor(w, h);
        const FrSize d = GmWeaponBarDesiredSize(s);
        std::snprintf(line, sizeof line, "%u %u %.3f %.3f %.3f", s.columns, s.rows, s.cell, d.width, d.height);
        got.push_back(line);
        if (!(w > 0 && h > 0))
            continue;
        FrSize measured{};
        // The frame's own measuring must agree with the plain shape functions, which the oracle
        // checks.
        FrFrameMeasure(&measured, bar, {w, h});
        EXPECT_FLOAT_EQ(measured.width, d.width);
        EXPECT_FLOAT_EQ(measured.height, d.height);
        FrFrameSetRect(bar, {100, 100}, {w, h});
        Paint();
        for (u32 i = 0; i < 4; ++i) {
            const FrRect r = Geometry(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + i));
            std::snprintf(line, sizeof line, "%.3f %.3f %.3f", r.left, r.bottom, r.right - r.left);
            std::string l = line;
            // A tiny negative value prints as "-0.000"; dropping its sign makes it equal to the
            // oracle's zero. Each pass removes one such sign, so the loop ends.
            for (size_t at; (at = l.find("-0.000")) != std::string::npos;)
                l.erase(at, 1);
            got.push_back(l);
        }
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    // The cases named: 200 x 50 four columns, 100 x 100 two by two, 50 x 200 one column.
    EXPECT_EQ(want[0].substr(0, 3), "4 1");
    // Sizes with an area take five lines each, so the second starts at 5, the third at 10 and the
    // fourth, 0 x 0, at 15.
    EXPECT_EQ(want[5].substr(0, 3), "2 2");
    EXPECT_EQ(want[10].substr(0, 3), "1 4");
    EXPECT_EQ(want[15], "4 1 0.000 0.000 0.000");  // no height: four columns of nothing
}

TEST_F(SkHud, SelectionSwitchesThroughTheServer) {
    W().items[0][0] = 501;
    W().items[2][0] = 502;
    W().items[2][1] = 503;
    const FrHandle bar = Bar();
    // Hides the fixture's Step() inside this test. A pending value of -1 means that no switch is
    // awaited.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> sent;
        u32 current;
        i32 pending;
    };
    // One bar goes through all the steps, so each starts from the state the previous one left;
    // they cannot be reordered or dropped singly.
    const Step steps[] = {
        {"select the current set: nothing", [&] { FrFrameSend(bar, GM_WBAR_MSG_SELECT, 0, 0); }, {}, 0, -1},
        {"select set 2: asks", [&] { FrFrameSend(bar, GM_WBAR_MSG_SELECT, 2, 0); }, {"54 2"}, 0, 2},
        {"a key while pending: nothing", [&] { FrFrameSend(bar, GM_WBAR_MSG_SELECT, 1, 0); }, {}, 0, 2},
        {"a cycle while pending: nothing", [&] { FrFrameSend(bar, GM_WBAR_MSG_CYCLE, 1, 0); }, {}, 0, 2},
        {"another set confirmed: pending dropped", [&] { Confirm(1); }, {}, 0, -1},
        {"select set 2 again", [&] { FrFrameSend(bar, GM_WBAR_MSG_SELECT, 2, 0); }, {"54 2"}, 0, 2},
        {"confirmed", [&] { Confirm(2); }, {}, 2, -1},
        {"the current set with a bundle: drops it",
         [&] {
             // Choosing the set already held normally sends nothing; with a bundle in hand it
             // sends "50" and leaves no switch pending.
             W().bundle = 77;
             FrFrameSend(bar, GM_WBAR_MSG_SELECT, 2, 0);
         },
         {"50"}, 2, -1},
        {"the modifier sends the set's items",
         [&] {
             // Both settings outlast this step: the modifier is still down when set 3 is chosen at
             // the end, and only that set's lack of items keeps a 41 from following.
             W().bundle = 0;
             W().modifier = true;
             FrFrameSend(bar, GM_WBAR_MSG_SELECT, 0, 0);
         },
         {"54 0", "41 50 501 0"}, 2, 0},
        {"failure: the current set stays", [&] { FrMsgBroadcast(GM_WBAR_EVENT_SWITCH_FAILED, 0, 0); }, {}, 2, -1},
        {"the modifier without items sends no 41", [&] { FrFrameSend(bar, GM_WBAR_MSG_SELECT, 3, 0); }, {"54 3"}, 2, 3},
    };
    for (const Step& s : steps) {
        s.act();
        // 9 is neither a set nor -1, so a value that was not written fails the checks.
        u32 current = 9;
        i32 pending = 9;
        ASSERT_TRUE(GmWeaponBarStateOf(bar, &current, &pending));
        EXPECT_EQ(TakeSent(), s.sent) << s.what;
        EXPECT_EQ(current, s.current) << s.what;
        EXPECT_EQ(pending, s.pending) << s.what;
    }
    // The slots follow: after the failure the current set (2) was told again,
    // then set 3 was asked for and grows at once.
    EXPECT_EQ(Slot(bar, 3).active, 1u);
    EXPECT_EQ(Slot(bar, 2).active, 0u);
}

TEST_F(SkHud, CyclingSkipsHiddenSets) {
    struct Case {
        u32 flags, from, direction;
        std::vector<std::string> sent;
    };
    // Direction 1 counts up and 0 counts down, both wrapping round and passing over hidden sets.
    // With 0b1010, going up from 3 passes 0 and stops at 1; going down from 1 passes 0 and stops
    // at 3.
    const Case cases[] = {
        {0b1010, 1, 1, {"54 3"}},  // flags 13 and 15 clear: sets 1 and 3 alone
        {0b1010, 3, 1, {"54 1"}},
        {0b1010, 1, 0, {"54 3"}},
        {0b1111, 0, 0, {"54 3"}},
        {0b0001, 0, 1, {}},        // only the current set: nothing to switch to
        {0b0100, 0, 1, {"54 2"}},
    };
    for (const Case& c : cases) {
        W().flags = c.flags;
        W().active = c.from;
        // Flags and active set are in place before the bar is created, and every case gets its own
        // bar, so no pending switch carries over.
        const FrHandle bar = Bar();
        FrFrameSend(bar, GM_WBAR_MSG_CYCLE, c.direction, 0);
        EXPECT_EQ(TakeSent(), c.sent) << c.flags << " " << c.from << " " << c.direction;
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + i) != 0, ((c.flags >> i) & 1) != 0);
        FrFrameDestroy(bar);
    }
    // Preferences add and remove slots on the fly; a hidden set cannot be chosen.
    W().flags = 0xF;
    W().active = 0;
    const FrHandle bar = Bar();
    W().flags = 0b1011;
    // Preference 15 is 13 + 2 and so names set 2. The World's flags change before the broadcast,
    // so the event and a fresh reading agree.
    const u32 off[2] = {15, 0};
    FrMsgBroadcast(GM_WBAR_EVENT_PREFERENCE, FrParam(off), 0);
    EXPECT_FALSE(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 2));
    FrFrameSend(bar, GM_WBAR_MSG_SELECT, 2, 0);
    EXPECT_TRUE(TakeSent().empty());
    W().flags = 0xF;
    const u32 on[2] = {15, 1};
    FrMsgBroadcast(GM_WBAR_EVENT_PREFERENCE, FrParam(on), 0);
    EXPECT_TRUE(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 2));
    // A set above 3 is ignored.
    FrFrameSend(bar, GM_WBAR_MSG_SELECT, 4, 0);
    FrFrameSend(bar, GM_WBAR_MSG_SELECT, 0xFFFFFFFFu, 0);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(SkHud, SlotKeysGrowthAndHits) {
    // Key glyph cells.
    const std::pair<i32, u32> cells[] = {{49, 0}, {57, 8},  {96, 0},  {104, 8}, {32, 10},
                                         {43, 21}, {48, 9}, {95, 9}, {-1, 24}, {117, 24}, {44, 24}};
    for (const auto& [key, cell] : cells)
        EXPECT_EQ(GmWeaponBarKeyCell(key), cell) << key;
    // The slots find their keys: set 0 bound to key 48 ("0"), set 1 unbound.
    W().keys[48] = GM_WBAR_ACTION_FIRST;
    W().keys[60] = GM_WBAR_ACTION_FIRST;  // the first index wins
    const FrHandle bar = Bar({100, 100, 308, 152});
    EXPECT_EQ(Slot(bar, 0).key, 48);
    EXPECT_EQ(GmWeaponBarKeyCell(Slot(bar, 0).key), 9u);
    EXPECT_EQ(GmWeaponBarKeyCell(Slot(bar, 1).key), 24u);
    W().keys[49] = GM_WBAR_ACTION_FIRST + 1;
    FrMsgBroadcastInternal(FR_MSG_KEY_BINDINGS, 0, 0);
    EXPECT_EQ(Slot(bar, 1).key, 49);

    // The model: built on the content pass; active slot at grow 1.
    Paint();
    EXPECT_TRUE(Slot(bar, 0).hasModel);
    EXPECT_FLOAT_EQ(Slot(bar, 0).grow, 1.0f);
    EXPECT_FLOAT_EQ(Slot(bar, 1).grow, 0.75f);

    // Hit tests at grow 1 and 0.75 over a 52 x 52 cell.
    const FrHandle s0 = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST);
    const FrHandle s1 = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 1);
    struct Hit {
        FrHandle slot;
        float x, y;
        u32 want;
    };
    // The hit area is centred and its edges do not count. At grow 0.75 it is 52 x 0.75 = 39 wide
    // with a margin of 6.5 on each side, so 6.5 and 45.5 miss while 6.6 and 45.4 hit; at grow 1
    // only the cell's own edge misses.
    const Hit hits[] = {{s0, 1, 1, 1}, {s0, 0, 26, 0}, {s0, 51.9f, 51.9f, 1}, {s1, 1, 1, 0},
                        {s1, 6.6f, 6.6f, 1}, {s1, 6.5f, 26, 0}, {s1, 45.4f, 45.4f, 1}, {s1, 45.5f, 26, 0}};
    for (const Hit& h : hits) {
        // Starts at neither 0 nor 1, so the slot has to write an answer even for a miss.
        u32 result = 7;
        FrHitRecord r{h.x, h.y, 52, 52, &result};
        Sys(h.slot, FR_MSG_HIT_TEST_CLIENT, FrParam(&r), 0);
        EXPECT_EQ(result, h.want) << h.x << "," << h.y;
    }

    // Growing: 2 per second, so 0.125 s from 0.75 to 1; then the tick is dropped.
    FrFrameSend(bar, GM_WBAR_MSG_SELECT, 1, 0);
    EXPECT_TRUE(Slot(bar, 1).ticking);
    // No confirmation is sent: the pending set grows and the current one shrinks as soon as the
    // switch is asked for.
    for (int i = 0; i < 5; ++i) {
        const float t = 0.025f;
        Sys(s1, FR_MSG_TICK, FrParam(&t), 0);
        Sys(s0, FR_MSG_TICK, FrParam(&t), 0);
    }
    EXPECT_FLOAT_EQ(Slot(bar, 1).grow, 1.0f);
    EXPECT_FLOAT_EQ(Slot(bar, 0).grow, 0.75f);
    // The tick that reaches the final size still leaves ticking on; the next one finds nothing to
    // change and ends it.
    EXPECT_TRUE(Slot(bar, 1).ticking);
    const float t = 0.025f;
    Sys(s1, FR_MSG_TICK, FrParam(&t), 0);
    Sys(s0, FR_MSG_TICK, FrParam(&t), 0);
    EXPECT_FALSE(Slot(bar, 1).ticking);
    EXPECT_FALSE(Slot(bar, 0).ticking);
}

TEST_F(SkHud, SlotPressAndItemDrops) {
    W().fits = {{601, 1}, {602, 0}};
    const FrHandle bar = Bar({100, 100, 308, 152});
    Paint();
    const FrHandle s2 = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 2);
    // A press with button 0 asks for the switch; another button does nothing.
    FrMouseMsg right{1, 0, 20, 20, 1, 0, 0};
    Sys(s2, FR_MSG_MOUSE_DOWN, FrParam(&right), 0);
    EXPECT_TRUE(TakeSent().empty());
    FrMouseMsg left{0, 0, 20, 20, 1, 0, 0};
    Sys(s2, FR_MSG_MOUSE_DOWN, FrParam(&left), 0);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"54 2"}));
    // Makes set 2 current for the first drop case and ends the pending switch, which would
    // otherwise block the switch in the second case.
    Confirm(2);

    // Drop queries and drops.
    std::vector<std::string> equips;
    // Stands in for whoever handles the equip event; the hook below writes each one down as item
    // and agent and lets other messages pass.
    const FrHandle spy = Parent();
    FrFrameSubscribe(spy, GM_WBAR_EVENT_EQUIP);
    frtest::OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == GM_WBAR_EVENT_EQUIP) {
            const u32* p = reinterpret_cast<const u32*>(w);
            equips.push_back(std::to_string(p[0]) + " " + std::to_string(p[1]));
            return 0u;
        }
        return std::nullopt;
    });
    struct Case {
        const char* what;
        u32 set, kind, item;
        i32 accept;
        std::vector<std::string> sent, equip;
    };
    // Order matters: the second case leaves the switch to set 0 pending, which the third depends
    // on. The query still accepts the weapon then, and only the drop comes to nothing.
    const Case cases[] = {
        {"a weapon on the active slot", 2, 5, 601, 6, {}, {"601 50"}},
        {"a weapon on another slot switches first", 0, 5, 601, 6, {"54 0"}, {"601 50"}},
        {"while pending: no switch, no equip", 1, 5, 601, 6, {}, {}},
        {"an item that fits no set", 2, 5, 602, 0, {}, {}},
        {"another drag kind", 2, 8, 601, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const FrHandle slot = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + c.set);
        // Starts at the refusing value, so a slot may refuse by leaving it untouched.
        i32 accept = 0;
        FrDragMsg q{1, 1, c.kind, &c.item, intptr_t(&accept), 0, 0};
        Sys(slot, FR_MSG_DROP_PROGRESS, FrParam(&q), 0);
        EXPECT_EQ(accept, c.accept) << c.what;
        // The drop is sent even after a refused query, so the slot must check the item and the
        // drag kind again by itself.
        FrDragMsg d{1, 1, c.kind, &c.item, 0, 0, 0};
        Sys(slot, FR_MSG_DROP, FrParam(&d), 0);
        EXPECT_EQ(TakeSent(), c.sent) << c.what;
        EXPECT_EQ(equips, c.equip) << c.what;
        // Without this, the next case would also see the equips of this one.
        equips.clear();
    }
    FrFrameDestroy(spy);
}

TEST_F(SkHud, SlotModelParts) {
    // Sets 0, 1 and 2 hold two items, one and none, which gives the three tooltip cases below.
    W().items[0][0] = 501;
    W().items[0][1] = 502;
    W().items[1][0] = 503;
    const FrHandle bar = Bar({100, 100, 308, 152});
    Paint();
    const FrHandle s0 = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST);
    // One model of two parts on content layer 4.
    const std::vector<frtest::RecModel*> models = Models(s0, GM_WEAPON_BAR_LAYER);
    ASSERT_EQ(models.size(), 1u);
    ASSERT_EQ(models[0]->materials.size(), 2u);
    EXPECT_EQ(models[0]->materials[0]->sort, GM_WBAR_ITEMS_SORT);
    EXPECT_EQ(models[0]->materials[1]->sort, GM_WBAR_KEY_SORT);
    EXPECT_EQ(models[0]->layer, GM_WBAR_MODEL_LAYER);
    // The active slot is opaque, a shrunk one clear.
    EXPECT_EQ(models[0]->colour[3], 255);
    const std::vector<frtest::RecModel*> other = Models(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 1), GM_WEAPON_BAR_LAYER);
    ASSERT_EQ(other.size(), 1u);
    // The alpha goes with the growth: 255 for the active slot at grow 1, 0 for one resting at
    // 0.75.
    EXPECT_EQ(other[0]->colour[3], 0);
    // Tooltips: a pair, one item, none.
    EXPECT_TRUE(FrFrameHasTip(s0));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 1)));
    EXPECT_FALSE(FrFrameHasTip(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 2)));
    // A set's items change: the slot reads them again.
    W().items[2][0] = 504;
    // The set is the second word, as in the switch confirmation. The new item is already in the
    // World, because the slot reads it while handling the event.
    const u32 w[2] = {0, 2};
    FrMsgBroadcast(GM_WBAR_EVENT_SET_CHANGED, FrParam(w), 0);
    EXPECT_EQ(Slot(bar, 2).items[0], 504u);
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + 2)));
}

}  // namespace
}  // namespace GmSkHudTest
