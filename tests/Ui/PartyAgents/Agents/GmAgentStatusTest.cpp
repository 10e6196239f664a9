// The agent status bar, name label, icon strip and target frame on the
// recording back end with a scripted agent view, character, party and
// mission client: the children each style builds, the bar values against
// the oracle written from the bar rules (agent_bar_oracle.py), the order of
// what a progress bar is told, clicks, selection in and outside towns, the
// ready marker, the label's texts and colours, the strip's icons and the
// target frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/PartyAgents/Agents/AgentsOracle.h"

namespace GmAgentStatusTest {

using namespace ctltest;

// Drives the agent widgets from a scripted world and checks what they send, ask for and show. The
// global w holds that world; Fakes returns a table of functions reading it, so a test edits w and
// then ticks, broadcasts or sends a message to make a widget look again. Results come back through
// three logs: g_sent for messages to a bar's children, g_requests for selection requests, and
// w.log for select and announce calls. The fixture resets all three before each test. Bar
// arithmetic and label colour are checked without the fixture, as plain function calls.
constexpr AgentId kOwn = 5, kFoe = 9, kMember = 12, kChest = 30;
constexpr u32 kOwnPlayer = 1, kMemberPlayer = 3;

// Most entries may be missing: lookups by [] then read as zero, while kind, level and allegiance
// have their own fallbacks in Fakes. The instance starts at 1, which is outside towns; tests set 0
// for a town.
struct World {
    std::set<AgentId> live, characters;
    std::map<AgentId, u32> kind, flags, level, colour, marker, allegiance, createWord;
    std::map<AgentId, AvCharBarReadout> energy, health;
    std::map<AgentId, std::pair<u32, u32>> professions;
    std::map<u32, AgentId> playerAgents;
    std::set<u32> party;
    std::map<u32, u32> ready;
    AgentId selected = 0, target = 0;
    u32 instance = 1, observing = 0, mapFlags = 0;
    bool modifier = false;
    Log log;
};
World w;

// Makes the agent a live character with default bars. State flags, marker and colour are left
// alone, so a test may set them before or after.
void Character(AgentId a, u32 primary = 1, u32 secondary = 0) {
    w.live.insert(a);
    w.characters.insert(a);
    w.kind[a] = 219;
    w.professions[a] = {primary, secondary};
    w.level[a] = 20;
    // The first number is the fraction, the second the regeneration and the last the maximum.
    // GmAgentBarRecord orders its fields differently, so rows cannot be copied between the two.
    w.energy[a] = {0.5f, 0.1f, 1, 0, 30};
    w.health[a] = {0.75f, 0, 1, 0, 480};
}

// The table is static because the widgets keep calling through it after this returns. Its
// functions read w at the time of the call, so a change to w needs no new installation.
const GmAgentNeighbours* Fakes() {
    static GmAgentNeighbours n;
    n.viewKind = [](AgentId a) { return w.kind.count(a) ? w.kind[a] : 0u; };
    n.live = [](AgentId a) { return w.live.count(a) != 0; };
    n.isCharacter = [](AgentId a) { return w.characters.count(a) != 0; };
    n.stateFlags = [](AgentId a) { return w.flags[a]; };
    n.bar = [](AgentId a, u32 which) {
        AvCharBarReadout r = which ? w.health[a] : w.energy[a];
        // The flags come from w.flags, so the fourth number of a readout written by a test has no
        // effect and both ways of asking for flags agree.
        r.stateFlags = w.flags[a];
        return r;
    };
    n.professions = [](AgentId a, u32* p, u32* s) {
        *p = w.professions[a].first;
        *s = w.professions[a].second;
    };
    // An agent without an entry answers 255 here, and 7 for the allegiance below, rather than
    // zero.
    n.level = [](AgentId a) { return w.level.count(a) ? w.level[a] : 255u; };
    n.colourByte = [](AgentId a) { return w.colour[a]; };
    n.marker = [](AgentId a) { return w.marker[a]; };
    n.nameColour = [](AgentId) { return 0xFF336699u; };
    n.allegiance = [](AgentId a) { return w.allegiance.count(a) ? w.allegiance[a] : 7u; };
    n.createWord = [](AgentId a) { return w.createWord[a]; };
    n.selected = [] { return w.selected; };
    n.target = [] { return w.target; };
    // As the agent view does: a change is broadcast.
    n.select = [](AgentId a) {
        // Logged before the comparison, so a request for the agent already selected is still seen
        // although nothing is broadcast for it.
        w.log.push_back("select " + std::to_string(a));
        if (a == w.selected)
            return;
        // Both values must be stored before the broadcast, because the widgets answer it by
        // reading selected and target back through this table.
        w.selected = a;
        w.target = a;
        FrMsgBroadcast(GM_AGENT_EVENT_SELECTION, 0, 0);
    };
    n.playerAgent = [](u32 p) { return w.playerAgents.count(p) ? w.playerAgents[p] : AgentId(0); };
    n.playerName = [](u32) { return TextEncodeId(kApple); };
    n.agentName = [](AgentId) { return TextEncodeId(kAb); };
    n.gadgetName = [](AgentId) { return TextEncodeId(kSave); };
    // The cast gives the lambda the return type const TextWord*; a bare nullptr would make it
    // std::nullptr_t.
    n.itemViewName = [](AgentId) { return static_cast<const TextWord*>(nullptr); };
    n.announce = [](u32 kind, AgentId a) {
        w.log.push_back("announce " + std::to_string(kind) + " " + std::to_string(a));
    };
    n.modifierDown = [] { return w.modifier; };
    n.instanceType = [] { return w.instance; };
    n.observing = [] { return w.observing; };
    n.mapFlags = [] { return w.mapFlags; };
    n.ownPlayer = [] { return kOwnPlayer; };
    n.inOwnParty = [](u32 p) { return w.party.count(p) != 0; };
    n.readyFlag = [](u32 p) { return w.ready[p]; };
    return &n;
}

// What the progress bars and the label are told, in order.
Log g_sent;
// Sits on top of a child's own procedure, notes the message and passes it on, so the control still
// works. Drawing messages are left out because painting would mix them into the order under test.
// An entry reads child:message=value, so "3:66=1024" is message 66 with 1024 sent to child 3.
u32 SpyProc(const FrMessage* msg, FrParam wp, FrParam lp) {
    if (msg->id >= FR_MSG_CLASS_FIRST && msg->id < 0x10000000 && msg->id != CTL_PROGRESS_MSG_DRAW_BAR &&
        msg->id != CTL_PROGRESS_MSG_REPAINT && msg->id != CTL_PROGRESS_MSG_DRAW_TEXT) {
        // A text is noted only as present or absent, since its pointer value means nothing to a
        // comparison. Other values are written as signed numbers, so colours with the top bit set
        // appear negative.
        std::string v = msg->id == CTL_PROGRESS_MSG_SET_TEXT ? (wp ? "text" : "none") : std::to_string(i32(wp));
        g_sent.push_back(std::to_string(FrFrameGetId(msg->frame)) + ":" + std::to_string(msg->id) + "=" + v);
    }
    return FrFrameDefProc(msg, wp, lp);
}

// The selection requests the bars broadcast.
Log g_requests;
// Writes both payload words into the log during the call. B0 marks a request by agent and B1 one
// by player; the second word is then the agent or player number, so "B0 6 5" asks for agent 5.
u32 ListenProc(const FrMessage* msg, FrParam wp, FrParam lp) {
    if (msg->id == GM_AGENT_SELECT_AGENT || msg->id == GM_AGENT_SELECT_PLAYER) {
        const auto* words = reinterpret_cast<const u32*>(wp);
        g_requests.push_back((msg->id == GM_AGENT_SELECT_AGENT ? "B0 " : "B1 ") + std::to_string(words[0]) + " " +
                             std::to_string(words[1]));
    }
    return FrFrameDefProc(msg, wp, lp);
}

// Gives each test a fresh world of three live characters, two of them tied to players, and a
// listener for the selection requests. The order matters at both ends: the world and the
// neighbours are in place before a widget is created, and the neighbours go only after the
// widgets.
class AgentStatusTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The world outlives a test because it is global, so flags or selections left by the
        // previous one are dropped here.
        w = World{};
        g_sent.clear();
        g_requests.clear();
        GmAgentSetNeighbours(Fakes());
        parent = Parent();
        const FrHandle listener = FrFrameCreate(parent, 0, 999, ListenProc, 0, nullptr);
        FrFrameSubscribe(listener, GM_AGENT_SELECT_AGENT);
        FrFrameSubscribe(listener, GM_AGENT_SELECT_PLAYER);
        Character(kOwn);
        Character(kFoe, 2, 3);
        Character(kMember, 4);
        w.playerAgents[kOwnPlayer] = kOwn;
        w.playerAgents[kMemberPlayer] = kMember;
    }
    void TearDown() override {
        Deliver();
        FrFrameDestroy(parent);
        FrContentTick(0);
        // Removed after the parent is destroyed, so widgets being torn down can still call through
        // the table.
        GmAgentSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // Builds a bar and puts the spy on the health, energy and label children that its style
    // created. The log is cleared at the end, so it starts with what the test itself causes.
    // Entries name the child but not the bar, so messages of two living bars would mix; loops
    // destroy each bar before the next.
    FrHandle Bar(u32 style, AgentId agent, FrRect r = {100, 100, 400, 122}) {
        const FrHandle b = Control(parent, GmAgentStatusProc, style, agent, "bar", r);
        for (u32 id : {GM_AGENT_CHILD_HEALTH, GM_AGENT_CHILD_ENERGY, GM_AGENT_CHILD_LABEL})
            if (const FrHandle c = FrFrameGetChild(b, id))
                FrFramePushProc(c, SpyProc, 0);
        g_sent.clear();
        return b;
    }
    // The bars send their children new values on this message, so a change to w shows up in g_sent
    // after the next call.
    static void Tick() {
        const FrTickRecord t{0.016f, 0.016f};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
    }
    // Sends the press straight to the frame, so neither the cursor's position nor overlapping
    // frames play a part.
    static void Press(FrHandle f, u32 doubleClick = 0, u32 modifiers = 0) {
        const FrMouseMsg m{0, doubleClick, 1, 1, 1, 1, modifiers};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    // Heights grow upwards here: the point is the lower left corner and top is bottom plus height.
    static FrRect Rect(FrHandle f) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(f, &at, &size, nullptr, nullptr);
        return FrRect{at.x, at.y, at.x + size.width, at.y + size.height};
    }
    // Keeps the order of the log and cuts the prefix off. With "3:" the entry "3:66=1024" becomes
    // "66=1024"; with "3:77=" only the value is left.
    static Log Sent(const std::string& prefix) {
        Log out;
        for (const std::string& s : g_sent)
            if (s.rfind(prefix, 0) == 0)
                out.push_back(s.substr(prefix.size()));
        return out;
    }
    // Searches from the newest entry back for the last message 65 to child 2. The spy wrote it
    // signed, so 0xFFFFEB46 stands in the log as -5306 and the cast restores it. The answer is 0
    // when no colour was sent since the log was cleared.
    static u32 Colour(FrHandle label) {
        for (auto it = g_sent.rbegin(); it != g_sent.rend(); ++it)
            if (it->rfind("2:65=", 0) == 0)
                return u32(std::stoll(it->substr(5)));
        (void)label;
        return 0;
    }

    FrHandle parent = 0;
};

// ---------------------------------------------------------------- children

TEST_F(AgentStatusTest, EachStyleBuildsItsChildren) {
    struct Child {
        u32 id;
        u32 style;
        i32 layer;
    };
    const struct Case {
        u32 style;
        std::vector<Child> children;
    } kCases[] = {
        // The HUD's own bars: numeric, large, team colour on health.
        {0x24800, {{4, 0x6100, -1}}},
        {0x28800, {{3, 0x6100, -1}}},
        // The target frame's bar.
        {0x8100, {{3, 0x2100, -1}, {5, 0x100, 0}, {2, 0x100, 0}}},
        // Both bars, faint, no icons, level-less label, the game view's action.
        {0x18C400 | GM_AGENT_CORE_ACTION,
         {{0, 0x100, 0}, {4, 0xA100, -1}, {3, 0xA100, -1}, {2, 0x100 | 0x400 | 0x1000 | 0x2000, 0}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.style);
        const FrHandle b = Bar(c.style, kOwn);
        std::set<u32> expected;
        for (const Child& ch : c.children) {
            expected.insert(ch.id);
            const FrHandle f = FrFrameGetChild(b, ch.id);
            ASSERT_TRUE(f) << ch.id;
            // Compares the whole low 24 bits, so a flag too many fails just like a missing one.
            EXPECT_EQ(FrFrameTestStyle(f, 0xFFFFFF), ch.style) << ch.id;
            EXPECT_EQ(FrHandleToRecord(f)->relation.sortKey, ch.layer) << ch.id;
        }
        // The other half of the check: an id from 0 to 5 that the case does not list must have no
        // child.
        for (u32 id = 0; id <= 5; ++id)
            EXPECT_TRUE(expected.count(id) || !FrFrameGetChild(b, id)) << id;
        FrFrameDestroy(b);
    }
}

// ---------------------------------------------------------------- bar values

std::vector<std::string> RunBarOracle(const std::string& rows) {
    return agentstest::RunOracle("agent_bar_oracle.py", rows);
}

TEST(AgentBarValues, MatchTheOracle) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Pairs a bar record with the remaining arguments of GmAgentBarCompute, in the order of the
    // call.
    struct Row {
        GmAgentBarRecord r;
        bool numeric;
        float divisor, minimum, scale;
    };
    const Row kRows[] = {
        {{0.5f, 600, 0.002f, 1, 0}, true, 2, 1, 0},          // health points and one arrow
        {{0, 480, 0, 1, 0x10}, true, 2, 1, 0},               // dead: 0 points, not the minimum
        {{0.0001f, 480, 0, 1, 0}, true, 2, 1, 0},            // alive: at least the minimum
        {{0.4f, 30, 0.0330f, 1, 0}, true, 0.33f, 0, 0},      // energy: divisor 0.33
        {{0.9f, 500, -0.004f, 1, 0}, true, 2, 1, 0},         // degeneration: negative arrows
        {{0.9f, 500, 0, 1, 0x20}, false, 2, 1, 0.8f},        // scale 0.8: limit 1638
        {{0.9f, 500, 0, 0.6f, 0}, false, 2, 1, 0},           // capped below the fill
        {{nan, 100, nan, nan, 0}, true, 2, 1, 0},            // server values out of range
        {{1.5f, 100, inf, -2, 0}, true, 2, 1, 0},
        {{2, 0xFFFFFFFFu, 1e30f, 3, 0}, true, 0.33f, 0, 0},  // saturating arrows
        {{0.5f, 0xFFFFFFFFu, -1e30f, 1, 0}, true, 2, 1, 0},
    };
    std::ostringstream rows;
    // Nine significant digits carry a float through text unchanged. With the default six the
    // oracle could work on a slightly different input and disagree in the last unit.
    rows.precision(9);
    for (const Row& row : kRows)
        rows << row.r.fraction << ' ' << row.r.maximum << ' ' << row.r.regeneration << ' ' << row.r.cap << ' '
             << row.r.stateFlags << ' ' << row.numeric << ' ' << row.divisor << ' ' << row.minimum << ' '
             << row.scale << '\n';
    const std::vector<std::string> expected = RunBarOracle(rows.str());
    // Must stop the test, because the loop reads one expected line per row and a failed oracle may
    // return fewer.
    ASSERT_EQ(expected.size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        const GmAgentBarValues v = GmAgentBarCompute(row.r, row.numeric, row.divisor, row.minimum, row.scale);
        // Holds for each row whatever the oracle says: the filled part never passes the limit,
        // even for NaN and infinite inputs.
        EXPECT_LE(v.fill, v.limit) << i;
        EXPECT_EQ(std::to_string(v.fill) + " " + std::to_string(v.limit) + " " + std::to_string(v.arrows) + " " +
                      std::to_string(v.shown),
                  expected[i])
            << "row " << i;
    }
    // The rows the rules name.
    EXPECT_EQ(GmAgentBarCompute({0.9f, 500, 0, 1, 0x20}, false, 2, 1, 0.8f).limit, 1638u);
    // Flag 0x10 marks the dead, who show 0 although the minimum passed in is 1.
    EXPECT_EQ(GmAgentBarCompute({0, 480, 0, 1, 0x10}, true, 2, 1, 0).shown, 0u);
    // The arrows keep their sign: 500 x -0.004 / 2 = -1.
    EXPECT_EQ(GmAgentBarCompute({0.9f, 500, -0.004f, 1, 0}, true, 2, 1, 0).arrows, -1);
}

// ---------------------------------------------------------------- what the bars are told

TEST_F(AgentStatusTest, BarsAreToldValueTextLimitArrowsModeColourInThatOrder) {
    const FrHandle b = Bar(0x28800 | GM_AGENT_NUMERIC, kOwn);
    // A fraction of 0.5 on a bar of 2048 steps gives the 1024 expected below; the maximum of 600
    // affects the text and the arrows, not the fill.
    w.health[kOwn] = {0.5f, 0.004f, 1, 0, 600};
    Tick();
    // Health: colour 5, mode 8, one arrow (600 x 0.004 / 2 = 1.2).
    EXPECT_EQ(Sent("3:"), (Log{"66=1024", "70=text", "75=2048", "76=1", "79=8", "78=5"}));

    g_sent.clear();
    w.flags[kOwn] = 0x40;  // the degeneration colour
    Tick();
    // The colour is the last message of a live bar's update, so back() picks it out.
    EXPECT_EQ(Sent("3:").back(), "78=7");

    g_sent.clear();
    FrFrameSend(b, GM_AGENT_MSG_ENABLE, 0, 0);
    // Disabled: the empty bar, colour before mode.
    EXPECT_EQ(Sent("3:"), (Log{"66=0", "70=none", "75=2048", "76=0", "78=2", "79=8"}));
}

TEST_F(AgentStatusTest, HealthColourAndModeFollowStyleAndFlags) {
    // Flag 0x40 beats 0x1, since 0x41 still gives colour 7. Flag 0x20 lowers the limit to 0.8 x
    // 2048 = 1638.4, cut to 1638. The added style bit 0x40000 takes the mode from the agent's
    // colour byte, here 3, and falls back to 7 without a live view or for a byte past 8; without
    // that bit the mode stays 8.
    const struct Case {
        u32 style;
        u32 flags;
        u32 colourByte;
        bool live;
        std::string mode, colour;
        std::string limit;
    } kCases[] = {
        {0x8000, 0, 0, true, "79=8", "78=5", "75=2048"},
        {0x8000, 0x40, 0, true, "79=8", "78=7", "75=2048"},
        {0x8000, 0x1, 0, true, "79=8", "78=0", "75=2048"},
        {0x8000, 0x400, 0, true, "79=8", "78=1", "75=2048"},
        {0x8000, 0x41, 0, true, "79=8", "78=7", "75=2048"},
        {0x8000, 0x20, 0, true, "79=8", "78=5", "75=1638"},
        {0x48000, 0, 3, true, "79=3", "78=5", "75=2048"},
        {0x48000, 0, 3, false, "79=7", "78=5", "75=2048"},  // no live view
        {0x48000, 0, 200, true, "79=7", "78=5", "75=2048"},  // a colour byte past 8
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.flags << " " << c.colourByte);
        w.flags[kFoe] = c.flags;
        w.colour[kFoe] = c.colourByte;
        // Set either way, since the world carries over from one case to the next.
        if (c.live)
            w.live.insert(kFoe);
        else
            w.live.erase(kFoe);
        const FrHandle b = Bar(c.style, kFoe);
        Tick();
        const Log s = Sent("3:");
        // The checks below pick messages by position, so a missing or extra one has to stop the
        // test here.
        ASSERT_EQ(s.size(), 6u);
        EXPECT_EQ(s[2], c.limit);
        EXPECT_EQ(s[4], c.mode);
        EXPECT_EQ(s[5], c.colour);
        FrFrameDestroy(b);
    }
}

TEST_F(AgentStatusTest, OtherAgentsGetAnEmptyOrAFullBar) {
    // A live agent of another kind that is not listed as a character. A plain bar shows it empty
    // with colour 8, while GM_AGENT_ANY_AGENT gives a full bar of 2048. The empty bar is told its
    // colour before its mode, the full one the reverse.
    w.kind[kChest] = 512;
    w.live.insert(kChest);
    const FrHandle plain = Bar(0xC000, kChest);
    Tick();
    EXPECT_EQ(Sent("3:"), (Log{"66=0", "70=none", "75=2048", "76=0", "78=8", "79=8"}));
    EXPECT_EQ(Sent("4:"), (Log{"66=0", "70=none", "75=2048", "76=0", "78=8", "79=8"}));
    FrFrameDestroy(plain);
    Bar(0x8000 | GM_AGENT_ANY_AGENT, kChest);
    Tick();
    EXPECT_EQ(Sent("3:"), (Log{"66=2048", "70=none", "75=2048", "76=0", "79=8", "78=5"}));
}

TEST_F(AgentStatusTest, ANewAgentResetsTheBarsFirst) {
    const FrHandle b = Bar(0xC000, kOwn);
    // The bar was created for kOwn, so this is a real change: mode 8 and colour 9 must arrive
    // before any value of the new agent.
    FrFrameSend(b, GM_AGENT_MSG_SET_AGENT, kFoe, 0);
    const Log s = Sent("3:");
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0], "79=8");
    EXPECT_EQ(s[1], "78=9");
    g_sent.clear();
    FrFrameSend(b, GM_AGENT_MSG_SET_AGENT, kFoe, 0);
    EXPECT_NE(Sent("3:").front(), "79=8");  // the same agent: no reset
}

// ---------------------------------------------------------------- clicks

TEST_F(AgentStatusTest, ClicksAnnounceAndRequestSelection) {
    // An announcement needs a numeric bar, the modifier and a character: kind 5 for health, 1 for
    // energy, 0 for the dead. A request goes out in each case. Its first word is 6, but 7 for a
    // press with modifiers 1 and 3 for a double click on a plain bar; a numeric bar keeps 6 on a
    // double click.
    const struct Case {
        const char* what;
        u32 style;
        bool modifier, dead, character, player, town;
        u32 doubleClick, modifiers;
        std::string announce, request;
        bool notified;
    } kCases[] = {
        {"numeric health", 0x28800, true, false, true, false, false, 0, 0, "announce 5 5", "B0 6 5", false},
        {"numeric energy", 0x24800, true, false, true, false, false, 0, 0, "announce 1 5", "B0 6 5", false},
        {"numeric dead", 0x28800, true, true, true, false, false, 0, 0, "announce 0 5", "B0 6 5", false},
        {"numeric no modifier", 0x28800, false, false, true, false, false, 0, 1, "", "B0 7 5", false},
        {"numeric not a character", 0x28800, true, false, false, false, false, 0, 0, "", "B0 6 5", false},
        {"numeric double click", 0x28800, false, false, true, false, false, 1, 0, "", "B0 6 5", false},
        {"plain", 0x8000, true, false, true, false, false, 0, 0, "", "B0 6 5", false},
        {"plain double click", 0x8000, false, false, true, false, false, 1, 0, "", "B0 3 5", false},
        {"player", 0x8000, false, false, true, true, false, 0, 0, "", "B1 6 1", false},
        {"town", 0x8000, false, false, true, false, true, 0, 0, "", "B0 6 5", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        w.modifier = c.modifier;
        w.flags[kOwn] = c.dead ? 0x10 : 0;
        if (c.character)
            w.characters.insert(kOwn);
        else
            w.characters.erase(kOwn);
        w.instance = c.town ? 0 : 1;
        const FrHandle b = Bar(c.style, kOwn);
        // Player 1 stands for the same agent 5, so what changes is that the request goes out by
        // player number, as B1 instead of B0.
        if (c.player)
            FrFrameSend(b, GM_AGENT_MSG_SET_PLAYER, kOwnPlayer, 0);
        // Creating the bar and setting its player may leave entries, so both logs and the pending
        // notes are emptied just before the press.
        w.log.clear();
        g_requests.clear();
        TakeNotes();
        Press(b, c.doubleClick, c.modifiers);
        EXPECT_EQ(w.log, c.announce.empty() ? Log{} : Log{c.announce});
        EXPECT_EQ(g_requests, Log{c.request});
        EXPECT_EQ(TakeNotes(), c.notified ? Log{"bar6=1"} : Log{});
        FrFrameDestroy(b);
    }
}

TEST_F(AgentStatusTest, InATownSelectionSticksAndNotifies) {
    w.instance = 0;
    // GM_AGENT_HIGHLIGHTS lets the label change colour, which makes the selected state visible to
    // the spy.
    const FrHandle b = Bar(0x8000 | GM_AGENT_HIGHLIGHTS, kMember);
    TakeNotes();
    Fakes()->select(kMember);
    EXPECT_EQ(TakeNotes(), Log{"bar6=1"});
    EXPECT_EQ(Colour(b), 0xFFFFEB46u);
    g_sent.clear();
    Fakes()->select(kFoe);  // selecting elsewhere leaves the bar selected
    EXPECT_TRUE(TakeNotes().empty());
    EXPECT_TRUE(Sent("3:77=").empty());

    // Changing the instance alone sends nothing; the bar reads it when the next selection is
    // broadcast.
    w.instance = 1;
    Fakes()->select(kOwn);  // outside towns the bar follows
    EXPECT_EQ(Sent("3:77="), Log{"0"});
    EXPECT_EQ(Colour(b), 0xFFFFFFFFu);
}

TEST_F(AgentStatusTest, ReadyMarkerOnlyForOtherPartyPlayersInTowns) {
    w.party = {kOwnPlayer, kMemberPlayer};
    w.ready[kMemberPlayer] = 1;
    const struct Case {
        // The first row meets all the conditions and the others each break one: own player,
        // outside a town, observing, not in the party.
        u32 player;
        u32 instance, observing;
        bool inParty;
        bool marker;
    } kCases[] = {
        {kMemberPlayer, 0, 0, true, true},
        {kOwnPlayer, 0, 0, true, false},
        {kMemberPlayer, 1, 0, true, false},
        {kMemberPlayer, 0, 1, true, false},
        {kMemberPlayer, 0, 0, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.player << " " << c.instance << " " << c.observing << " " << c.inParty);
        w.instance = c.instance;
        w.observing = c.observing;
        if (c.inParty)
            w.party.insert(kMemberPlayer);
        else
            w.party.erase(kMemberPlayer);
        const FrHandle b = Bar(0x8000, 0);
        // The bar starts without an agent or player, so the marker can only come from this
        // message.
        FrFrameSend(b, GM_AGENT_MSG_SET_PLAYER, c.player, 0);
        const FrHandle marker = FrFrameGetChild(b, GM_AGENT_CHILD_READY);
        EXPECT_EQ(marker != 0, c.marker);
        if (marker) {
            EXPECT_TRUE(FrFrameIsShown(marker));
            // The party client's flag change reaches the marker.
            w.ready[kMemberPlayer] = 0;
            const u32 player = kMemberPlayer;
            // The event carries a pointer to the player number, which therefore has to live until
            // the broadcast returns.
            const PyCliEntryEvent e{0, &player};
            FrMsgBroadcast(GM_AGENT_EVENT_READY, FrParam(&e), 0);
            ASSERT_TRUE(FrFrameGetChild(b, GM_AGENT_CHILD_READY));
            // A cleared flag hides the marker but leaves the child in place.
            EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(b, GM_AGENT_CHILD_READY)));
            // Set back so that the next row starts with the flag on and tests only its own
            // condition.
            w.ready[kMemberPlayer] = 1;
        }
        FrFrameDestroy(b);
    }
}

// ---------------------------------------------------------------- label

TEST(AgentLabelColour, PrecedenceDisabledDeadNoViewSelected) {
    // Each row drops the strongest state of the one before, so the next in rank shows: disabled,
    // dead, no view, selected. Style 0x2000 is what lets the selected colour appear; without it
    // the label stays white.
    const struct Case {
        u32 state, style, colour;
    } kCases[] = {
        {0, 0, 0xFFFFFFFFu},
        {GM_AGENT_STATE_DISABLED | GM_AGENT_STATE_DEAD | GM_AGENT_STATE_NO_VIEW, 0x2000, 0xFF808080u},
        {GM_AGENT_STATE_DEAD | GM_AGENT_STATE_NO_VIEW | GM_AGENT_STATE_SELECTED, 0x2000, 0xFFA0A0A0u},
        {GM_AGENT_STATE_NO_VIEW | GM_AGENT_STATE_SELECTED, 0x2000, 0xFFC0C0C0u},
        {GM_AGENT_STATE_SELECTED, 0x2000, 0xFFFFEB46u},
        {GM_AGENT_STATE_SELECTED | GM_AGENT_STATE_HOVERED, 0, 0xFFFFFFFFu},  // no highlights
    };
    for (const Case& c : kCases)
        EXPECT_EQ(GmAgentLabelColour(c.state, c.style), c.colour) << c.state;
}

TEST_F(AgentStatusTest, ProfessionTextsOneTwoOrNone) {
    // Compares the encoded texts by content up to the terminating zero; comparing the pointers
    // would say nothing.
    auto same = [](const TextWord* a, const TextWord* b) {
        return std::u16string(reinterpret_cast<const char16_t*>(a)) ==
               std::u16string(reinterpret_cast<const char16_t*>(b));
    };
    const TextWord* w1 = TextEncodeId(ConstProfessionAbbrev(1));
    // Copied out at once, so the comparison does not depend on how long an encoded text stays
    // valid.
    std::u16string one(reinterpret_cast<const char16_t*>(TextEncodeIdArgs(825, {TextArgCoded(10, w1)})));
    EXPECT_TRUE(same(GmProfessionText(1, 0, -1), reinterpret_cast<const TextWord*>(one.c_str())));
    // An unknown secondary (11, or any byte past 10) counts as none.
    EXPECT_TRUE(same(GmProfessionText(1, 11, -1), reinterpret_cast<const TextWord*>(one.c_str())));
    EXPECT_TRUE(same(GmProfessionText(1, 200, -1), reinterpret_cast<const TextWord*>(one.c_str())));
    // A level of -1 leaves the level out. With no profession either, text 1 remains; the next line
    // has an unknown primary but level 9, so only the number is shown, through text 705.
    EXPECT_TRUE(same(GmProfessionText(0, 0, -1), TextEncodeId(1)));
    EXPECT_TRUE(same(GmProfessionText(77, 0, 9), TextEncodeIdArgs(705, {TextArgNum(1, 9)})));
    const TextWord* w2 = TextEncodeId(ConstProfessionAbbrev(2));
    // Two known professions and a level use text 826, with the primary as argument 10, the
    // secondary as 11 and the level as 1.
    std::u16string two(reinterpret_cast<const char16_t*>(
        TextEncodeIdArgs(826, {TextArgCoded(10, TextEncodeId(ConstProfessionAbbrev(1))), TextArgCoded(11, w2),
                               TextArgNum(1, 20)})));
    EXPECT_TRUE(same(GmProfessionText(1, 2, 20), reinterpret_cast<const TextWord*>(two.c_str())));
}

TEST_F(AgentStatusTest, LabelFreezesAndMeasuresProfessionGapName) {
    const FrHandle label = Control(parent, GmAgentNameLabelProc, 0, 0, "label", {0, 0, 400, 20});
    FrFrameSend(label, GM_LABEL_MSG_SET_AGENT, kFoe, 0);
    Deliver();
    // Reads what the text control displays and drops trailing zeros, so the result compares equal
    // to a plain literal.
    auto shown = [&](u32 id) {
        TArray<char16_t> text;
        FrFrameSend(FrFrameGetChild(label, id), CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&text));
        std::u16string s(text.Ptr(), text.Count());
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    };
    const std::u16string name = shown(GM_LABEL_CHILD_NAME), profession = shown(GM_LABEL_CHILD_PROFESSION);
    EXPECT_EQ(name, u"ab");
    FrSize n{}, p{}, whole{};
    FrFrameMeasure(&n, FrFrameGetChild(label, GM_LABEL_CHILD_NAME), FrSize{400, 20});
    FrFrameMeasure(&p, FrFrameGetChild(label, GM_LABEL_CHILD_PROFESSION), FrSize{400, 20});
    FrFrameMeasure(&whole, label, FrSize{400, 20});
    // The gap is counted once, between the two texts, and the taller text sets the height.
    EXPECT_FLOAT_EQ(whole.width, p.width + GM_LABEL_GAP + n.width);
    EXPECT_FLOAT_EQ(whole.height, std::max(p.height, n.height));

    // Frozen: the name event and a new level leave both texts.
    FrFrameSend(label, GM_LABEL_MSG_UPDATES, 0, 0);
    FrFrameSend(label, GM_LABEL_MSG_NAME, FrParam(TextEncodeId(kSave)), 0);
    Deliver();
    // Taken after the direct name message, so the check below concerns only the broadcast events.
    // The profession is compared with its text from before the freeze.
    const std::u16string frozenName = shown(GM_LABEL_CHILD_NAME);
    w.level[kFoe] = 3;
    const u32 e[2] = {kFoe, 3};
    FrMsgBroadcast(AV_EVENT_RANK, FrParam(e), 0);
    FrMsgBroadcast(GM_AGENT_EVENT_NAME, FrParam(e), 0);
    Deliver();
    EXPECT_EQ(shown(GM_LABEL_CHILD_NAME), frozenName);
    EXPECT_EQ(shown(GM_LABEL_CHILD_PROFESSION), profession);
    // Thawed: both follow the agent again.
    FrFrameSend(label, GM_LABEL_MSG_UPDATES, 1, 0);
    Deliver();
    // No further event is sent after thawing: the label fetches the agent's name again by itself,
    // which replaces the text set by hand.
    EXPECT_EQ(shown(GM_LABEL_CHILD_NAME), u"ab");
}

// ---------------------------------------------------------------- icon strip

TEST_F(AgentStatusTest, IconStripShowsConditionsRightToLeft) {
    // Two flags and a marker light children 2, 4 and 0; children 1 and 3 stay hidden, which lets
    // the test see how gaps are treated.
    w.flags[kFoe] = 0x2 | 0x8000;
    w.marker[kFoe] = 2;
    const FrHandle strip = Control(parent, GmAgentStatusDotProc, 0, kFoe, "strip", {0, 0, 100, 24});
    Paint();
    auto on = [&](u32 id) { return FrFrameIsShown(FrFrameGetChild(strip, id)) != 0; };
    EXPECT_TRUE(on(0));
    EXPECT_TRUE(on(2));
    EXPECT_TRUE(on(4));
    EXPECT_FALSE(on(1));
    EXPECT_FALSE(on(3));
    // Marker numbers start at 1 and images at 0, so marker 2 shows image 1.
    EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(strip, 0)), 1);
    // Children 0, 2, 4 from the right edge at min(24, 16) a side, centred.
    EXPECT_EQ(Rect(FrFrameGetChild(strip, 0)).left, 84);
    // Hidden icons take no room: from the right edge at 100 the shown ones start at 84, 68 and 52,
    // although children 1 and 3 lie between them in number.
    EXPECT_EQ(Rect(FrFrameGetChild(strip, 2)).left, 68);
    EXPECT_EQ(Rect(FrFrameGetChild(strip, 4)).left, 52);
    // A 16 high icon in a strip of 24 leaves (24 - 16) / 2 = 4 below it.
    EXPECT_EQ(Rect(FrFrameGetChild(strip, 4)).bottom, 4);
    FrSize m{};
    FrFrameMeasure(&m, strip, FrSize{100, 10});
    // The width follows the height offered: three shown icons at 10 a side make 30.
    EXPECT_EQ(m.width, 30);
    EXPECT_EQ(m.height, 10);

    // A marker event for another agent turns the marker off; a server value
    // past 3 is refused the same way.
    const u32 other[2] = {kOwn, 1};
    FrMsgBroadcast(GM_AGENT_EVENT_MARKER, FrParam(other), 0);
    EXPECT_FALSE(on(0));
    // The payload is the agent and then its marker; 3 is the highest marker accepted.
    const u32 mine[2] = {kFoe, 3};
    FrMsgBroadcast(GM_AGENT_EVENT_MARKER, FrParam(mine), 0);
    EXPECT_TRUE(on(0));
    const u32 bad[2] = {kFoe, 7};
    FrMsgBroadcast(GM_AGENT_EVENT_MARKER, FrParam(bad), 0);
    EXPECT_FALSE(on(0));
}

// ---------------------------------------------------------------- target frame

TEST_F(AgentStatusTest, TargetNameColourTable) {
    // The fake name colour is 0xFF336699, so a coloured name keeps its colour bytes and gets alpha
    // 0x80, while 0 means no colour. Map flag 0x20000 leaves out allegiance 1 but keeps 3.
    const struct Case {
        u32 instance;
        bool live;
        u32 mapFlags, allegiance, word;
        u32 colour;
    } kCases[] = {
        {1, true, 0, 3, 0, 0x80336699u},
        {0, true, 0, 3, 0, 0},                      // town
        {1, false, 0, 3, 0, 0},                     // no live view
        {1, true, 0x20000, 1, 0, 0},                // foes only on this map
        {1, true, 0x20000, 3, 0, 0x80336699u},
        {1, true, 0, 3, 0x6E6F6E63u, 0},            // "cnon"
        {1, true, 0, 3, 0x6E6F6E6Eu, 0},            // "nnon"
    };
    for (const Case& c : kCases) {
        w.instance = c.instance;
        if (c.live)
            w.live.insert(kFoe);
        else
            w.live.erase(kFoe);
        w.mapFlags = c.mapFlags;
        w.allegiance[kFoe] = c.allegiance;
        w.createWord[kFoe] = c.word;
        EXPECT_EQ(GmAgentTargetNameColour(kFoe), c.colour) << c.instance << c.live << c.mapFlags << c.allegiance;
    }
}

TEST_F(AgentStatusTest, TargetFrameShowsTheSelectionAndItsCloseButtonClearsIt) {
    const FrHandle t = Control(parent, GmAgentSelectionProc, 0, 0, "target", {100, 100, 400, 160});
    Paint();
    const FrHandle bar = FrFrameGetChild(t, GM_TARGET_CHILD_BAR);
    const FrHandle close = FrFrameGetChild(t, GM_TARGET_CHILD_CLOSE);
    ASSERT_TRUE(bar && close && FrFrameGetChild(t, GM_TARGET_CHILD_BACK));
    EXPECT_FALSE(FrFrameIsShown(bar));
    EXPECT_FALSE(FrFrameIsShown(close));

    Fakes()->select(kFoe);
    Paint();
    EXPECT_TRUE(FrFrameIsShown(bar));
    EXPECT_TRUE(FrFrameIsShown(close));
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(bar), 1.0f);  // shown at once, no fade
    // Close at the right, 16 x 16, inside the 7 / 9 border; the bar fills the rest.
    const FrRect c = Rect(close), b = Rect(bar);
    // Positions are relative to the target frame, which is 300 wide (100 to 400) and 60 high.
    EXPECT_EQ(c.right, 300 - 7);
    EXPECT_EQ(c.right - c.left, 16);
    EXPECT_EQ(b.left, 7);
    EXPECT_EQ(b.right, c.left);
    EXPECT_EQ(b.top - b.bottom, 60 - 3 - 18);  // less the margins and the border
    FrSize m{};
    FrFrameMeasure(&m, t, FrSize{300, 200});
    // The height comes from the width, 0.2 x 300 + 3 = 63, and not from the 200 offered.
    EXPECT_EQ(m.height, 0.2f * 300 + 3);

    // A new selection while shown fades in from 0.65 over 0.25 s.
    Fakes()->select(kMember);
    // Read straight after the selection, before any time passes, so this is the fade's starting
    // value.
    EXPECT_NEAR(FrFrameGetAlpha(bar), 0.65f, 1e-4f);
    FrContentTick(0.125f);
    EXPECT_GT(FrFrameGetAlpha(bar), 0.65f);
    EXPECT_LT(FrFrameGetAlpha(bar), 1.0f);
    // Together with the first step 0.375 s have passed, more than the fade lasts, so the alpha has
    // to stop at 1.
    FrContentTick(0.25f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(bar), 1.0f);

    w.log.clear();
    // Stands in for a click by sending the target frame the notification its close button would
    // raise.
    const FrNotifyRecord n{close, GM_TARGET_CHILD_CLOSE, CTL_BTN_CLICKED, 0, 0, 0};
    FrMsgSendTop(FrHandleToRecord(t), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    // Clearing goes through the neighbours as a selection of agent 0; the broadcast from there is
    // what reaches the frame and hides the bar and button.
    EXPECT_EQ(w.log, Log{"select 0"});
    EXPECT_FALSE(FrFrameIsShown(bar));
    EXPECT_FALSE(FrFrameIsShown(close));
}

}  // namespace GmAgentStatusTest
