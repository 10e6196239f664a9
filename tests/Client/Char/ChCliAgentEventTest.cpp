// Agent events and the other agent-view messages: what the character
// client keeps and which view operation gets which arguments, on a recorded
// view table.
#include <gtest/gtest.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgKind.h"
#include "tests/Client/Char/ChCliSkillKit.h"

namespace ChCliAgentEventTest {

using Lines = std::vector<std::string>;

// Function-local static, because the recorder's captureless lambdas become plain function pointers
// and have no object to write to. Lines pile up until Scope::Take or a new Scope empties the log.
Lines& Calls() {
    static Lines calls;
    return calls;
}
// The attribute has the compiler check each call's arguments against its format, which sits at
// position 1 with the values from position 2.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    // A line longer than 159 characters is cut here rather than written past the buffer.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Calls().emplace_back(line);
}

// Starts from the default table, so an operation not replaced below keeps its default. The table
// is static because ChCliSetViewOps is handed its address.
const ChCliViewOps& Recorder() {
    static const ChCliViewOps ops = [] {
        ChCliViewOps o = ChCliViewDefaults();
        o.rebuildAppearance = [](AgentId a) { Note("rebuild %u", a); };
        // Three operations share the "event" prefix and are told apart by how many numbers follow
        // the kind: "event2 11" comes from event, "event11 11 3" from eventValue and "event20 11
        // 11 6" from eventOther.
        o.event = [](u32 k, AgentId a) { Note("event%u %u", k, a); };
        o.eventValue = [](u32 k, AgentId a, u32 v) { Note("event%u %u %u", k, a, v); };
        o.eventOther = [](u32 k, AgentId a, AgentId b, u32 v) { Note("event%u %u %u %u", k, a, b, v); };
        o.setEffect = [](AgentId a, u32 e, u32 on) { Note("effect %u %u %u", a, e, on); };
        o.event22 = [](AgentId a, u32 v, u32 p1, u32 p0) { Note("event22 %u %u %u %u", a, v, p1, p0); };
        o.event22B = [](AgentId a, u32 v, u32 p) { Note("event22B %u %u %u", a, v, p); };
        o.event22C = [](AgentId a, u32 v, u32 p) { Note("event22C %u %u %u", a, v, p); };
        o.event22D = [](AgentId a, u32 v, u32 p) { Note("event22D %u %u %u", a, v, p); };
        o.event33 = [](AgentId a, u32 w, float v) { Note("event33 %u %u %g", a, w, v); };
        o.event41 = [](AgentId a, u32 w, u32 v) { Note("event41 %u %u %u", a, w, v); };
        o.event43 = [](AgentId a, u32 w, float v) { Note("event43 %u %u %g", a, w, v); };
        o.event63 = [](AgentId a, float v) { Note("event63 %u %g", a, v); };
        o.event16 = [](AgentId a, AgentId b, float v, u32 p, u32 w) { Note("event16 %u %u %g %u %u", a, b, v, p, w); };
        o.event52 = [](AgentId a, AgentId b, u32 m, float v, u32 p, u32 w) {
            Note("event52 %u %u %u %g %u %u", a, b, m, v, p, w);
        };
        o.event61 = [](AgentId a, float v) { Note("event61 %u %g", a, v); };
        o.event62 = [](AgentId a, u32 z, float v) { Note("event62 %u %u %g", a, z, v); };
        o.event54Msg = [](AgentId a, u32 x, u32 y) { Note("event54msg %u %u %u", a, x, y); };
        // Agent 11 alone has a character view; OtherMessages sends the same messages for agent 12
        // and expects no line.
        o.hasCharView = [](AgentId a) -> u32 { return a == 11; };
        o.setByte72 = [](AgentId a, u32 v) { Note("byte72 %u %u", a, v); };
        o.event92 = [](AgentId a, u32 v) { Note("event92 %u %u", a, v); };
        o.charEvent165 = [](AgentId a, const AgentPos* p, u32 x, u32, u32, u32 f) {
            Note("char165 %u %g %u %u", a, p->x, x, f);
        };
        o.gadgetEvent165 = [](AgentId a, const AgentPos*, u32 x, u32, u32, u32) { Note("gadget165 %u %u", a, x); };
        o.charEvent168 = [](AgentId a, u32 x, u32 y) { Note("char168 %u %u %u", a, x, y); };
        o.gadgetEvent168 = [](AgentId a, u32 x, u32 y) { Note("gadget168 %u %u %u", a, x, y); };
        // Logs only whether the file string is non-empty, so the expected line does not depend on
        // how a file id is spelled as text.
        o.setName170 = [](AgentId a, const char16_t* f, u32 m) { Note("name170 %u %u %u", a, u32(f[0] != 0), m); };
        // The last two words are printed as hex so that float bits compare exactly: 1.0f shows as
        // 3f800000.
        o.event158 = [](AgentId a, u32 z, u32 x, u32 y) { Note("event158 %u %u %08x %08x", a, z, x, y); };
        o.event241 = [](AgentId a, u32 v) { Note("event241 %u %u", a, v); };
        o.event242 = [](AgentId a, u32 v) { Note("event242 %u %u", a, v); };
        o.event191 = [](AgentId a) { Note("event191 %u", a); };
        // Note has already lengthened the log when the handle is chosen, so two sounds in a row
        // get different non-null addresses out of the eight.
        o.playSound3d = [](const char16_t*, const float* p) -> void* {
            static int handles[8];
            Note("sound at %g %g %g", p[0], p[1], p[2]);
            return &handles[Calls().size() % 8];
        };
        o.stopSound = [](void*, u32 fade) { Note("stop sound %u", fade); };
        // A fixed height that no test position contains, so "sound at 5 6 -12.5" proves the third
        // coordinate came from this query.
        o.altitudeAt = [](const AgentPos*) { return -12.5f; };
        return o;
    }();
    return ops;
}

// The base scope is built first and destroyed last: the recorder goes in over a finished set-up,
// the log is cleared of whatever that set-up recorded, and the view table is taken out before the
// base tears down.
struct Scope : chcliskillkit::Scope {
    Scope() {
        ChCliMsgSetOps(&chcliskillkit::FullOps());
        ChCliSetViewOps(&Recorder());
        Calls().clear();
    }
    ~Scope() { ChCliSetViewOps(nullptr); }
    static Lines Take() {
        // Swapping leaves the log empty, so each expectation sees only the calls made since the
        // previous Take.
        Lines l;
        l.swap(Calls());
        return l;
    }
};

// Lines of dropped server data.
size_t Dropped() {
    // Counts over everything Logs() holds, not since the last call, so a test's expected number is
    // its running total.
    size_t n = 0;
    for (const std::string& l : chcliskillkit::Logs())
        n += l.rfind("2 ChCli: ", 0) == 0 && l.find("dropped") != std::string::npos;
    return n;
}

const ChCliMsgOps& M() {
    return *ChCliMsgGetOps();
}
// The messages carry floats as raw bits in a u32; F(2.5f) is 0x40200000.
u32 F(float v) {
    return std::bit_cast<u32>(v);
}

TEST(ChCliAgentEvent, KindsReachTheirViewCalls) {
    Scope s;
    s.Make(11, CH_CLI_ID_NPC + 1);
    struct Case {
        u32 kind, other, value;
        Lines calls;
    };
    // The kind sent is not always the kind the view sees: 21 arrives as event20 with the agent
    // standing in for the zero `other`, and 28 as event22 with 16 as its last word. Kinds 6 and 7
    // share setEffect and differ in the on flag, 32 makes two calls in a fixed order, and 5 and 67
    // make none.
    const Case cases[] = {
        {0, 0, 5, {"rebuild 11"}},
        {2, 0, 0, {"event2 11"}},
        {6, 0, 9, {"effect 11 9 1"}},
        {7, 0, 9, {"effect 11 9 0"}},
        {11, 0, 3, {"event11 11 3"}},
        {14, 4, 8, {"rebuild 11"}},
        {15, 0, 8, {"rebuild 11"}},
        {21, 0, 6, {"event20 11 11 6"}},
        {28, 0, 6, {"event22 11 6 0 16"}},
        {32, 0, 0, {"event43 11 1 0", "event33 11 1 1"}},
        {35, 0, 0, {"event63 11 0.4"}},
        {37, 0, 20, {"event37 11 20"}},
        {42, 0, 4, {"event41 11 1 4"}},
        {54, 7, 4, {"event54 11 0 4"}},
        {5, 0, 0, {}},
        {67, 0, 0, {}},
    };
    for (const Case& c : cases) {
        M().agentEventInt(c.kind, 11, c.other, c.value);
        EXPECT_EQ(Scope::Take(), c.calls) << "kind " << c.kind;
    }
    // Some kinds also store their value: kind 0 leaves 5 in value0, kind 14 uses `other` as the
    // slot, so 8 lands in values14[4], and kind 37 writes value36.
    const ChCliAgentEntry& e = ChCliContextGet()->agentEntries[11];
    EXPECT_EQ(e.value0, 5u);
    EXPECT_EQ(e.values14[4], 8u);
    EXPECT_EQ(e.value36, 20u);
    M().agentEventInt(14, 11, 5, 1);  // slot above 4: dropped
    EXPECT_TRUE(Scope::Take().empty());
    EXPECT_EQ(Dropped(), 1u);
}

TEST(ChCliAgentEvent, PendingValues) {
    Scope s;
    // Kind 10 parks 77 for the next float event: the first kind 17 shows it and the second shows
    // 0, because use clears it. Likewise 23 and 26 turn the next kind 22 into event22C with 4,
    // while the repeat is a plain event22. The last pair parks 5 and spends it on kind 56, seen as
    // event52.
    M().agentEventInt(10, 11, 0, 77);
    M().agentEventFloat(17, 11, 3, F(2.5f));
    M().agentEventFloat(17, 11, 3, F(2.5f));
    M().agentEventInt(23, 11, 0, 1);
    M().agentEventInt(26, 11, 0, 4);
    M().agentEventInt(22, 11, 0, 9);
    M().agentEventInt(22, 11, 0, 9);  // all five were cleared
    M().agentEventInt(10, 11, 0, 5);
    M().agentEventFloat(56, 11, 3, F(1.0f));
    EXPECT_EQ(Scope::Take(), (Lines{"event16 11 3 2.5 77 1", "event16 11 3 2.5 0 1", "event22C 11 9 4",
                                    "event22 11 9 0 0", "event52 11 3 1 1 5 1"}));
    for (u32 p : ChCliContextGet()->pending)
        EXPECT_EQ(p, 0u);
}

// With presentation-flags bit 1 the view side is cut off; the stores of 10
// and 64 and the turn of kind 4 stay.
TEST(ChCliAgentEvent, PresentationBitCutsOffTheViews) {
    Scope s;
    s.Make(11, CH_CLI_ID_NPC + 1, 0, 100, 200);
    s.Make(12, CH_CLI_ID_NPC + 1, 0, 300, 200);
    ChCliContextGet()->presentationFlags = 2;
    for (u32 kind : {0u, 14u, 15u, 36u, 37u})
        M().agentEventInt(kind, 11, 0, 5);
    M().agentEventInt(10, 11, 0, 6);
    // Kind 64 stores the agent it is about, not its value: value 0 for agent 12 gives
    // agentEventIndex 12.
    M().agentEventInt(64, 12, 0, 0);
    M().agentEventInt(4, 11, 12, 0);
    M().agentEventFloat(63, 11, 0, F(1.0f));
    EXPECT_TRUE(Scope::Take().empty());
    const ChCliContext* c = ChCliContextGet();
    EXPECT_EQ(c->pendingEventValue, 6u);
    EXPECT_EQ(c->agentEventIndex, 12u);
    EXPECT_GT(chclikit::Scope::Shown(11)->turnRate, 0.0f);
    // The entry table may not have grown as far as agent 11, so the count is tested before
    // indexing; a missing entry and a zero value0 both show that the 5 was not stored.
    EXPECT_TRUE(c->agentEntries.Count() <= 11 || c->agentEntries[11].value0 == 0);
}

TEST(ChCliAgentEvent, OtherMessages) {
    Scope s;
    s.Make(11, CH_CLI_ID_NPC + 1);
    s.SetOwnAgent(11);
    // A gadget kind with an empty callback and no object is enough for the world to hold agent 30,
    // which the two-way messages below need.
    AgRegisterKind(AG_KIND_GADGET, [](AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
        *callback = [](const AgNotifyRecord*) {};
        *object = nullptr;
    });
    AgAgentInit gadget = {};
    gadget.id = 30;
    gadget.kind = AG_KIND_GADGET;
    gadget.direction[0] = 1;
    gadget.radius = 20;
    gadget.destination = gadget.legEnd = AgentPosNone();
    AgAgentCreate(gadget);
    AgNotifyDeliver(AgWorldGet());
    const AgentPos at = {5, 6, 0, nullptr};
    M().agentEvent54(11, 1, 2);
    M().agentEvent54(12, 1, 2);  // no view: dropped
    M().agentByte72(11, 3);
    M().agentByte72(12, 3);
    // Only the own agent's message goes through, and the view gets the two values without the
    // agent: "event92 40 7". Agent 12 is not the own agent and leaves no line.
    M().ownAgentEvent92(11, 40, 7);
    M().ownAgentEvent92(12, 40, 7);
    // The agent's kind picks the operation: character 11 reaches char165, gadget 30 reaches
    // gadget165. Message 168 splits the same way.
    M().agentViewEvent165(11, &at, 1, 2, 3, 1);
    M().agentViewEvent165(30, &at, 1, 2, 3, 1);
    M().agentViewEvent165(99, &at, 1, 2, 3, 1);  // no such agent: dropped
    M().agentViewEvent168(11, 1, 2);
    M().agentViewEvent168(30, 1, 2);
    M().agentViewEvent168(99, 1, 2);
    M().agentViewFile(11, 1234);
    M().agentViewFile(11, 0);  // no such file id: dropped
    // Agent 0 is passed over without a view call, so the log holds event191 for 11 alone.
    M().agentViewEvent191(0);
    M().agentViewEvent191(11);
    M().agentStateValues(11, F(1.0f), F(2.0f));
    M().agentStateValue241(11, 0x10);
    EXPECT_EQ(Scope::Take(), (Lines{"event54msg 11 1 2", "byte72 11 3", "event92 40 7", "char165 11 5 1 1",
                                    "gadget165 30 1", "char168 11 1 2", "gadget168 30 1 2", "name170 11 1 4",
                                    "event191 11", "event158 11 0 3f800000 40000000", "event241 11 16"}));
    // The three are agentEvent54 for 12, agentViewEvent165 for 99 and agentViewFile with 0. The
    // other unmatched messages, such as agentByte72 for 12 and agentViewEvent168 for 99, are
    // ignored without a drop line.
    EXPECT_EQ(Dropped(), 3u);

    // Sounds of 169 stand on the map and stop with a fade at map leave.
    M().soundAtPosition(&at, 500);
    // Both sounds stop with a fade of 500 although this one was started with 501, so the fade is
    // not taken from the message.
    M().soundAtPosition(&at, 501);
    ChCliContextReset();
    EXPECT_EQ(Scope::Take(), (Lines{"sound at 5 6 -12.5", "sound at 5 6 -12.5", "stop sound 500", "stop sound 500"}));
}

}  // namespace ChCliAgentEventTest
