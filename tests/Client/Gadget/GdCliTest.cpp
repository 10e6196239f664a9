// The gadget client: definitions, gadget objects and their views, the
// pending text, props' sequences, colours, team textures and planes, on
// recorded neighbours; the receive table against the catalogue; and a
// scripted loopback game run.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharSend.h"
#include "Client/CliModule.h"
#include "Client/Gadget/GdCli.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/ConstItem.h"
#include "tests/Client/CatalogueKit.h"
#include "tests/Client/GameRunKit.h"

namespace GdCliTest {

using Lines = std::vector<std::string>;

// One list shared by the recorder, the tests and Scope. The neighbour entries are plain function
// pointers and cannot carry a list of their own.
Lines& Calls() {
    static Lines calls;
    return calls;
}
void Note(const std::string& s) {
    Calls().push_back(s);
}
std::string N(u64 v) {
    return std::to_string(v);
}
// Null and empty stay apart: null gives the bare word, an empty string gives ''. Each unit is cut
// to one char, so the texts in these tests must be ASCII.
std::string Text(const char16_t* t) {
    if (!t)
        return "null";
    std::string s;
    for (; *t; ++t)
        s += char(*t);
    return "'" + s + "'";
}

// Starts from a copy of the default neighbours, so an entry not replaced here keeps its default
// behaviour. The replaced ones write a line instead of acting, which lets a test compare both the
// calls and their order.
const GdCliNeighbours& Recorder() {
    static const GdCliNeighbours n = [] {
        GdCliNeighbours o = *GdCliDefaultNeighbours();
        o.viewCreate = [](u32 a, u32 d) { Note("view create " + N(a) + " " + N(d)); };
        o.viewRemove = [](u32 a) { Note("view remove " + N(a)); };
        o.viewLaunch = [](u32 a) { Note("view launch " + N(a)); };
        o.viewStateOn = [](u32 a, u32 s) { Note("view on " + N(a) + " " + N(s)); };
        o.viewStateOff = [](u32 a, u32 s) { Note("view off " + N(a) + " " + N(s)); };
        o.viewSetValue = [](u32 a, u32 v) { Note("view value " + N(a) + " " + N(v)); };
        o.viewSetTeam = [](u32 a, u32 k) { Note("view team " + N(a) + " " + N(k)); };
        o.viewSetFlag = [](u32 a, u32 f) { Note("view flag " + N(a) + " " + N(f)); };
        o.propPlaySequence = [](u32 k, u32 s, u32 m) {
            char b[64];
            std::snprintf(b, sizeof b, "prop sequence %u %08x %u", k, s, m);
            Note(b);
        };
        o.propSetColour = [](u32 k, const u32* v) {
            Note("prop colour " + N(k) + " " + N(v[0]) + " " + N(v[1]) + " " + N(v[2]) + " " + N(v[3]) + " " +
                 N(v[4]));
        };
        o.propRestoreTexture = [](u32 k, u32 s) { Note("prop restore " + N(k) + " " + N(s)); };
        o.propSetTextureCallback = [](u32 k, u32 t, void (*p)(HandleRecord*, u32, u32)) {
            Note("prop painter " + N(k) + " " + N(t) + (p ? " set" : " none"));
        };
        o.propSetPlaneOpen = [](u32 k, u32 i, u32 open) { Note("prop plane " + N(k) + " " + N(i) + " " + N(open)); };
        o.setSightBlocker = [](u32 k, u32 s) { Note("sight " + N(k) + " " + N(s)); };
        // Knows two teams, both of colour 2: 500 has an emblem and 501 has none. For another key
        // it returns 0 and leaves the outputs unwritten, so a caller must look at the result
        // first.
        o.findTeam = [](u32 key, u32* colour, const u32** emblem) -> u32 {
            static const u32 kEmblem[7] = {1, 2, 3, 4, 5, 6, 7};
            if (key != 500 && key != 501)
                return 0;
            *colour = 2;
            *emblem = key == 500 ? kEmblem : nullptr;
            return 1;
        };
        o.paintEmblem = [](HandleRecord*, u32 c, const u32* e) { Note("paint emblem " + N(c) + " " + N(e[0])); };
        // Records only the third value, the hue, as its bit pattern; the comparison is then exact
        // and does not depend on how floats are printed.
        o.adjustTexture = [](HandleRecord*, const float* v) {
            Note("adjust " + N(std::bit_cast<u32>(v[2])));
        };
        // The payload is read by event code, since each code has its own struct behind the void
        // pointer. Other codes leave only their number.
        o.broadcast = [](u32 code, const void* p) {
            std::string s = "ev " + N(code);
            if (code == GD_EVENT_CHOICE) {
                const auto* e = static_cast<const GdChoiceEvent*>(p);
                s += " " + N(e->kind) + " " + N(e->id) + " " + Text(e->text);
            } else if (code == GD_EVENT_TEXT) {
                const auto* e = static_cast<const GdTextEvent*>(p);
                s += " " + N(e->id) + " " + Text(e->text);
            }
            Note(s);
        };
        return o;
    }();
    return n;
}

Lines& Logs() {
    static Lines logs;
    return logs;
}
void OnLog(u32 level, const char16_t* text) {
    std::string s = N(level) + " ";
    for (; *text; ++text)
        s += char(*text);
    Logs().push_back(s);
}

// An interactive context with the agent world and the gadget slot, the
// neighbours recorded.
struct Scope {
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    // Slots come before the context, which takes its state from the registered slots, and the
    // context becomes current before the world bounds are set in it. The lists are shared between
    // tests, so they are cleared here.
    Scope() {
        AgWorldRegisterSlot();
        GdCliRegisterSlot();
        previous = PropGetContext();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
        GdCliSetNeighbours(&Recorder());
        Calls().clear();
        Logs().clear();
        LogAddListener(OnLog);
    }
    // Agents are removed and the notices delivered while the context is still current and the
    // recorder still in place, because the gadget client answers a removal through its neighbours.
    // Only then are neighbours, context and slots taken away.
    ~Scope() {
        LogRemoveListener(OnLog);
        AgRemoveAllAgents(0);
        AgNotifyDeliver(AgWorldGet());
        GdCliSetNeighbours(nullptr);
        PropSetContext(previous);
        PropContextDestroy(context);
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_GADGET)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    static Lines Take() {
        Lines l;
        l.swap(Calls());
        return l;
    }
};

// Creating the agent only queues the news. Delivering it here means the gadget client knows the
// gadget when this returns, so a test can send messages for it at once. The definition index
// travels in createParam.
void MakeGadget(AgentId id, u32 definition) {
    AgAgentInit in = {};
    in.id = id;
    in.kind = AG_KIND_GADGET;
    in.createParam = definition;
    in.position = {100, 200, 0, nullptr};
    in.direction[0] = 1;
    in.radius = 20;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
    AgNotifyDeliver(AgWorldGet());
}

// A decoded record: {id, words and strings of n units}, as the channel
// hands it to the handler.
struct Record {
    std::vector<u8> bytes;
    explicit Record(u32 id) { W(id); }
    Record& W(u32 v) { return Put(&v, 4); }
    // Writes a field of fixed width: s is padded with zero units up to n, so "ab" with n = 122
    // takes 244 bytes. s must not be longer than n.
    Record& S(const std::u16string& s, u32 n) {
        std::vector<char16_t> units(n, 0);
        std::copy(s.begin(), s.end(), units.begin());
        return Put(units.data(), 2 * n);
    }
    Record& Put(const void* p, size_t n) {
        const size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
        return *this;
    }
};

// Calls the handler directly, without the channel or its decoder. The table is indexed by id,
// starting at 264, so 278 picks entry 14; the id must lie in the table. A record shorter than the
// handler's record size is filled up with zero bytes, so the handler can read all of it.
void Deliver(const Record& r) {
    u32 id;
    std::memcpy(&id, r.bytes.data(), 4);
    const CliRecvDef& d = GdCliMsgRecvTable()[id - 264];
    std::vector<u8> record(r.bytes);
    record.resize(std::max<size_t>(record.size(), d.recordSize));
    d.handler(record.data(), nullptr);
}

// 7 and 9 are arbitrary values for the words around the flags; no test here looks at them.
void Define(u32 index, u32 flags, const std::u16string& name) {
    Deliver(Record(264).W(index).W(7).W(flags).W(9).S(name, 32));
}

TEST(GdCli, DefinitionsAndGadgets) {
    Scope s;
    Define(10, 0, u"Door");
    // Defining index 10 first grows the list to 11 entries, and the skipped ones, 0 to 9, must
    // read as zeroed.
    ASSERT_EQ(GdCliDefinitionCount(), 11u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(GdCliGetDefinition(i)->flags, 0u) << i;
    Define(10, 0, u"");  // an empty name keeps the old one
    EXPECT_EQ(Text(GdCliGetDefinition(10)->name), "'Door'");
    Define(3, 0, u"Catapult");
    // Message 265 alone brings definition 4 to flags 1, and a gadget made from it gets no view.
    Deliver(Record(265).W(4));
    EXPECT_EQ(GdCliGetDefinition(4)->flags, 1u);

    MakeGadget(21, 10);
    MakeGadget(22, 4);  // no view
    EXPECT_EQ(Text(GdCliGetName(21)), "'Door'");
    Deliver(Record(276).W(21).S(u"Gate", 32));
    EXPECT_EQ(Text(GdCliGetName(21)), "'Gate'");
    // Both agents get the same messages, but only 21 has a view, so the expected lines name 21
    // alone. State 0x21 is 33: the view gets the whole state, and bit 5 gives the separate flag
    // line. State 1 in the loopback run below produces no flag line.
    for (u32 agent : {21u, 22u}) {
        Deliver(Record(270).W(agent));
        Deliver(Record(275).W(agent).W(3));
        Deliver(Record(277).W(agent).W(501));
        Deliver(Record(278).W(agent).W(0x21));
        Deliver(Record(278).W(agent).W(0x0));
    }
    // Agent 22 still has a gadget object whose state can be read, though it has no view.
    EXPECT_EQ(GdCliFindGadget(22)->state, 0u);
    Deliver(Record(277).W(21).W(999));  // no such team
    EXPECT_EQ(Scope::Take(), (Lines{"view create 21 10", "view launch 21", "view value 21 3", "view team 21 501",
                                    "view on 21 33", "view flag 21 1", "view off 21 0", "view flag 21 0"}));
    AgRemoveAllAgents(0);
    AgNotifyDeliver(AgWorldGet());
    EXPECT_EQ(Scope::Take(), (Lines{"view remove 21"}));
    EXPECT_EQ(Logs().size(), 1u);
}

TEST(GdCli, ServerFaultsAreDropped) {
    Scope s;
    // The limit itself is the first index refused, so the list stays empty.
    Define(GD_CLI_DEFINITION_LIMIT, 0, u"x");
    EXPECT_EQ(GdCliDefinitionCount(), 0u);
    MakeGadget(30, 5);  // undefined: a zeroed definition, no view
    Deliver(Record(270).W(30));
    // Sequence number 26 must not reach the prop; the test below sends 13, which does.
    Deliver(Record(271).W(7).W(26).W(1));
    Deliver(Record(270).W(99));  // no such agent
    EXPECT_TRUE(Scope::Take().empty());
    EXPECT_EQ(Logs().size(), 3u);
    // Making gadget 30 from the undefined index 5 must not add that definition to the list.
    EXPECT_EQ(GdCliGetDefinition(5), nullptr);
}

TEST(GdCli, TextsAndProps) {
    Scope s;
    // Message 268 only appends to the pending text and 269 sends it off: "ab" and "cd" arrive as
    // 'abcd' with id 4. Sending empties the text, so the next 269, with id 5, carries null.
    Deliver(Record(268).S(u"ab", 122));
    Deliver(Record(268).S(u"cd", 122));
    Deliver(Record(269).W(4));
    Deliver(Record(269).W(5));
    Deliver(Record(266).W(8).S(u"hello", 122));
    Deliver(Record(271).W(7).W(13).W(3));
    Deliver(Record(271).W(7).W(0).W(0));
    Deliver(Record(272).W(7).W(0));
    Deliver(Record(272).W(7).W(2));
    Deliver(Record(273).W(7).W(500));
    Deliver(Record(273).W(7).W(0));
    // The states come first, then the mask. Mask 0b101 picks planes 0 and 2 and leaves plane 1
    // alone. A clear state bit opens and a set one closes: plane 0 opens, followed by sight 1, and
    // plane 2 closes, followed by sight 2.
    Deliver(Record(274).W(7).W(0b100).W(0b101));
    // The expected colour is taken from the team colour table for colour 2, the value sent with
    // the second 272, and written as bit patterns to match the recorder.
    ColorAdjust a;
    ConstTeamColorAdjust(2, &a);
    const std::string colour = "prop colour 7 " + N(std::bit_cast<u32>(a.brightness)) + " " +
                               N(std::bit_cast<u32>(a.contrast)) + " " + N(std::bit_cast<u32>(a.hue)) + " " +
                               N(std::bit_cast<u32>(a.saturation)) + " " + N(std::bit_cast<u32>(a.lightness));
    EXPECT_EQ(Scope::Take(),
              (Lines{"ev " + N(GD_EVENT_CHOICE) + " 0 4 'abcd'", "ev " + N(GD_EVENT_CHOICE) + " 0 5 null",
                     "ev " + N(GD_EVENT_TEXT) + " 8 'hello'", "prop sequence 7 6ebf21c4 7", "prop sequence 7 00000000 0",
                     "prop restore 7 1", "prop restore 7 2", colour, "prop painter 7 500 set", "prop painter 7 0 none",
                     "prop plane 7 0 1", "sight 7 1", "prop plane 7 2 0", "sight 7 2"}));

    // The painter: the emblem with the slot flag, else the colour's record.
    GdCliPaintTeamTexture(nullptr, 500, 1);
    // Team 500 without the slot flag, and 501 with it but without an emblem, both fall back to
    // adjusting by the colour. Team 9 is unknown and paints nothing, hence three lines for four
    // calls.
    GdCliPaintTeamTexture(nullptr, 500, 0);
    GdCliPaintTeamTexture(nullptr, 501, 1);
    GdCliPaintTeamTexture(nullptr, 9, 1);
    EXPECT_EQ(Scope::Take(), (Lines{"paint emblem 2 1", "adjust " + N(std::bit_cast<u32>(a.hue)),
                                    "adjust " + N(std::bit_cast<u32>(a.hue))}));
}

TEST(GadgetMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("gadget");
    // Stops before the comparison if the catalogue did not load in full, so a failing script shows
    // as such and not as a row of wrong formats.
    ASSERT_EQ(oracle.size(), GD_CLI_MSG_RECV_COUNT) << "catalogue.py formats gadget failed";
    catalogue::ExpectTable("server", GdCliMsgRecvTable(), GD_CLI_MSG_RECV_COUNT, &oracle);
}

// The server defines a door, then (once the client asked something) opens
// its planes, names and launches it.
TEST(GdCliLoopback, DoorOpensAndLaunches) {
    Scope s;
    CharMsgRegisterSlot();
    const auto dir = peer::FreshDir("tl_gadget_");
    // The list under "after" is held back until one client message has arrived. The test can
    // therefore make agent 9 first; the name, state and launch would otherwise come for an agent
    // that does not exist yet.
    std::ofstream(dir / "script.json") << R"({"send": [
  ["GadgetDefine", {"index": 2, "word0": 1, "flags": 0, "word2": 3, "name": "Door"}]],
 "after": [[1, [
  ["PropPlanes", {"prop": 40, "states": 0, "mask": 1}],
  ["GadgetName", {"agent": 9, "name": "Front door"}],
  ["GadgetState", {"agent": 9, "state": 1}],
  ["GadgetLaunch", {"agent": 9}]]]]})";
    {
        gamerun::GameRun run(dir, {CharMsgRegister, GdCliMsgRegister});
        run.Connect();
        // The definition has index 2, so the count becomes 3 once it has arrived.
        ASSERT_TRUE(run.PumpUntil([] { return GdCliDefinitionCount() == 3; })) << run.Transcript();
        MakeGadget(9, 2);
        CharSendQuestActiveNone();  // the server's cue
        // The launch is the last message of the script, so its line at the end of the list means
        // the earlier ones have been handled too.
        ASSERT_TRUE(run.PumpUntil([] { return !Calls().empty() && Calls().back() == "view launch 9"; }))
            << run.Transcript();
    }
    EXPECT_EQ(Text(GdCliGetName(9)), "'Front door'");
    EXPECT_EQ(GdCliFindGadget(9)->state, 0u) << "the launch clears bit 0";
    EXPECT_EQ(Scope::Take(), (Lines{"view create 9 2", "prop plane 40 0 1", "sight 40 1", "view on 9 1",
                                    "view launch 9"}));
    // Scope drops only its own two slots; the character slot registered by this test is dropped
    // here.
    PropRegisterCreate(CHAR_PROP_SLOT, nullptr);
    PropRegisterDestroy(CHAR_PROP_SLOT, nullptr);
}

}  // namespace GdCliTest
