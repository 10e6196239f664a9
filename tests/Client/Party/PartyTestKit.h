/*
 * Turns what the party client does into lines of text, so a test can compare a whole sequence of
 * effects at once. Neighbours records the client's calls outward and Events its frame events,
 * while World gives access to the party table that tests read and edit directly. Channel takes
 * bytes put together by the wire builders at the end and passes them to the party decoder. Both
 * recorders hold their lines until a test takes them, so a test drains them after its setup and
 * again after each step it wants to check alone.
 */
#pragma once
// Shared by the party-client tests: one interactive context carrying the
// text, mission and party slots, neighbours that write every call as a line,
// a frame that writes every party game event as a line, captured log lines,
// and server messages fed through the real channel decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/CliTestKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace partytest {

using chartest::Text;
using chartest::Wire;
using clitest::Lines;

using clitest::TakeLines;

// A coded string as its words, "[w,w,...]"; "null" for none.
inline std::string Coded(const TextWord* t) {
    // Null and empty stay distinguishable: an empty string gives "[]".
    if (!t)
        return "null";
    std::string out = "[";
    // The zero word ends the string and is not printed, so the words 5, 6, 0 give "[5,6]".
    for (u32 i = 0; t[i]; ++i)
        out += (i ? "," : "") + std::to_string(t[i]);
    return out + "]";
}

// Contexts made while it lives carry the text, mission and party slots;
// one of them is current.
struct World : clitest::ContextWorld {
    World()
        : ContextWorld({{TextRegisterSlot, PROP_SLOT_TEXT},
                        {MsCliRegisterSlot, CLI_SLOT_MISSION},
                        {PyCliRegisterSlot, CLI_SLOT_PARTY}}) {}
    // Looks the context up on each call instead of keeping a pointer, so it follows whichever
    // context is current. The reference is writable even though the method is const, and tests use
    // it to set flags and lists without a server message.
    PyCliPartyTable& Table() const { return PyCliGetContext()->table; }
};

// Every neighbour call as a line; the quest records and the player agents
// answer what the test sets.
struct Neighbours {
    // The callbacks below capture nothing and reach the test through these static members, so at
    // most one Neighbours may live at a time. A second one would redirect the lines of the first.
    static inline Lines* s_lines;
    // Answers the test sets after construction: one quest record, as a key with its state, and the
    // agent reported for player 7.
    static inline u32 s_questKey, s_questState, s_playerAgent;
    Lines lines;
    PyCliNeighbours table{};

    // Without a live recorder the line is dropped.
    static void Add(const std::string& line) {
        if (s_lines)
            s_lines->push_back(line);
    }
    // Clears the static answers first, because they would otherwise carry over from an earlier
    // test. The recorder and its answers are in place before the table is handed over, so a call
    // made from then on is already recorded.
    Neighbours() {
        s_lines = &lines;
        s_questKey = s_questState = s_playerAgent = 0;
        table.refreshAgent = [](u32 agent) { Add("refresh " + std::to_string(agent)); };
        table.refreshCharViews = [] { Add("refreshAll"); };
        // Player 7 alone can have an agent; another player gets 0, and so does 7 until the test
        // sets one. Like questState and mapId, this query writes no line, so it does not disturb
        // the expected sequences.
        table.playerAgent = [](u32 player) { return player == 7 ? s_playerAgent : 0u; };
        table.postText = [](u32 channel, const TextWord* coded) {
            Add("chat " + std::to_string(channel) + " " + Coded(coded));
        };
        // On a key mismatch the result is 0 and *state is left as it was. With the starting
        // values, key 0 matches and yields state 0.
        table.questState = [](u32 key, u32* state) -> u32 {
            if (key != s_questKey)
                return 0;
            *state = s_questState;
            return 1;
        };
        table.tournUpdateNotice = [] { Add("tournNotice"); };
        table.mapId = [] { return PYCLI_NO_MAP; };
        PyCliSetNeighbours(&table);
    }
    // Withdraws the table before clearing the recorder, since both the table and the lines are
    // members about to be destroyed.
    ~Neighbours() {
        PyCliSetNeighbours(nullptr);
        s_lines = nullptr;
    }
    Lines Take() { return TakeLines(&lines); }
};

// "0x10000111 5 1": an event and its payload.
struct Events : clitest::EventRecorder {
    // The event code alone decides what p is cast to, so a code must be paired with its own
    // payload type. The result starts with a space because Describe appends it straight after the
    // party number, as in "0x10000120 0 player 30 flags 1".
    static std::string Entry(u32 code, const void* p) {
        switch (code) {
            case PYCLI_EVENT_HENCHMAN_ADDED: {
                auto* h = static_cast<const PyCliHenchmanEntry*>(p);
                return " henchman " + std::to_string(h->agent) + " \"" + OsWideToUtf8(h->name) + "\" " +
                       std::to_string(h->valueA) + " " + std::to_string(h->valueB);
            }
            case PYCLI_EVENT_HERO_ADDED: {
                auto* h = static_cast<const PyCliHeroEntry*>(p);
                return " hero " + std::to_string(h->agent) + " owner " + std::to_string(h->owner) + " id " +
                       std::to_string(h->heroId) + " " + std::to_string(h->valueB);
            }
            case PYCLI_EVENT_MINION_ADDED:
                return " minion " + std::to_string(*static_cast<const u32*>(p));
            // The player events share one payload type and land here, so a new event with another
            // payload needs its own case above.
            default: {
                auto* e = static_cast<const PyCliPlayerEntry*>(p);
                return " player " + std::to_string(e->player) + " flags " + std::to_string(e->flags);
            }
        }
    }
    // Formats the payload during the event, so no pointer into it has to outlive the callback. The
    // number given to Words is the count of payload values for that group: "0x1000011d 9" has one,
    // "0x10000111 5 1" has two.
    static std::string Describe(u32 code, FrParam w) {
        std::string line = Hex(code);
        switch (code) {
            case PYCLI_EVENT_BATTLES:
            case PYCLI_EVENT_LEADER:
            case PYCLI_EVENT_STATE8:
            case PYCLI_EVENT_REDIRECT:
                // These events carry no payload; a nonzero parameter fails the test, but the line
                // is still recorded.
                EXPECT_EQ(w, 0u) << line;
                return line;
            case PYCLI_EVENT_BATTLE:
            case PYCLI_EVENT_OPTION:
            case PYCLI_EVENT_HENCHMEN_CLEARED:
            case PYCLI_EVENT_INCOMING:
            case PYCLI_EVENT_OUTGOING:
            case PYCLI_EVENT_LOCK:
            case PYCLI_EVENT_SERVER_STATE:
            case PYCLI_EVENT_SEARCH_OWN:
            case PYCLI_EVENT_SEARCH_GONE:
            case PYCLI_EVENT_SEARCH_FROM:
            case PYCLI_EVENT_SEARCH_CLEARED:
            case PYCLI_EVENT_SEARCH_TO:
                return line + Words(w, 1);
            case PYCLI_EVENT_OWN_PARTY:
            case PYCLI_EVENT_HENCHMAN_REMOVED:
            case PYCLI_EVENT_PLAYER_REMOVED:
            case PYCLI_EVENT_LIST_LEFT:
            case PYCLI_EVENT_PARTY_VALUE:
            case PYCLI_EVENT_MINION_REMOVED:
                return line + Words(w, 2);
            case PYCLI_EVENT_PLAYER_VALUE:
                return line + Words(w, 3);
            case PYCLI_EVENT_HERO_REMOVED:
                return line + Words(w, 4);
            case PYCLI_EVENT_HENCHMAN_ADDED:
            case PYCLI_EVENT_HERO_ADDED:
            case PYCLI_EVENT_PLAYER_ADDED:
            case PYCLI_EVENT_PLAYER_FLAG0_SET:
            case PYCLI_EVENT_PLAYER_FLAG2_CLEARED:
            case PYCLI_EVENT_PLAYER_FLAG0_CLEARED:
            case PYCLI_EVENT_PLAYER_FLAG2_SET:
            case PYCLI_EVENT_PLAYER_FLAG1:
            case PYCLI_EVENT_MINION_ADDED: {
                // Here the parameter is the address of a record, not a value.
                auto* e = reinterpret_cast<const PyCliEntryEvent*>(w);
                return line + " " + std::to_string(e->party) + Entry(code, e->entry);
            }
            case PYCLI_EVENT_BATTLE_ERROR:
            case PYCLI_EVENT_ERROR:
            case PYCLI_EVENT_CANCEL_ERROR:
            case PYCLI_EVENT_RESULT_484: {
                auto* e = reinterpret_cast<const PyCliCodeEvent*>(w);
                return line + " " + std::to_string(e->code) + " " + Coded(e->text);
            }
            case PYCLI_EVENT_RESULT: {
                // The plain text is added only when present, so its absence shows as a shorter
                // line.
                auto* e = reinterpret_cast<const PyCliResultEvent*>(w);
                return line + " " + std::to_string(e->code) + " " + std::to_string(e->second) + " " +
                       Coded(e->text) + (e->plain ? " \"" + OsWideToUtf8(e->plain) + "\"" : "");
            }
            case PYCLI_EVENT_NOTICE: {
                auto* e = reinterpret_cast<const PyCliNoticeEvent*>(w);
                return line + " \"" + OsWideToUtf8(e->text) + "\" " + std::to_string(e->flag) + " " +
                       std::to_string(e->value);
            }
            case PYCLI_EVENT_SERVER_LIST: {
                auto* e = reinterpret_cast<const PyCliServerLists*>(w);
                for (u32 v : e->values)
                    line += " " + std::to_string(v);
                // Braces keep the triples apart from the single values before them.
                for (const PyCliTriple& t : e->triples)
                    line += " {" + std::to_string(t.a) + "," + std::to_string(t.b) + "," + std::to_string(t.c) + "}";
                return line;
            }
            case PYCLI_EVENT_SEARCH_ADDED:
                return line + " entry " + std::to_string(reinterpret_cast<const PyCliSearchEntry*>(w)->index);
            case PYCLI_EVENT_SEARCH_CHANGED: {
                auto* e = reinterpret_cast<const PyCliSearchChangeEvent*>(w);
                return line + " entry " + std::to_string(e->entry->index) + " mask " + std::to_string(e->mask);
            }
            case PYCLI_EVENT_TEXT:
                return line + " \"" + OsWideToUtf8(reinterpret_cast<const char16_t*>(w)) + "\"";
        }
        // A code that is subscribed but has no case fails the test here instead of passing
        // unnoticed.
        ADD_FAILURE() << "not a party event: " << line;
        return line;
    }
    // Subscribes to the whole numeric range, both ends included, so a code added inside it is
    // recorded without a change here but needs a case in Describe. The text event is added
    // separately.
    static std::vector<u32> Codes() {
        std::vector<u32> codes;
        for (u32 code = PYCLI_EVENT_OWN_PARTY; code <= PYCLI_EVENT_RESULT_484; ++code)
            codes.push_back(code);
        codes.push_back(PYCLI_EVENT_TEXT);
        return codes;
    }
    Events() : EventRecorder(Describe, Codes()) {}
};

// Log lines of level 2, as text.
using clitest::LogCapture;

// The game channel with the connection-level and party formats.
struct Channel : msgtest::GameSession {
    Channel() : GameSession(PyCliMsgRegister) {}
    // Expects the session to report 1 for the bytes, so pass one message per call. A failed ASSERT
    // leaves only this function; the calling test runs on.
    void Feed(const Wire& wire) { ASSERT_EQ(GameSession::Feed(wire.bytes), 1u); }
};

// Wire forms of the messages the tests send most.
inline Wire Msg(u32 id) {
    // The builders below append fields in message order after the id, and their widths have to
    // match the format the decoder has registered.
    Wire w;
    w.Id(id);
    return w;
}
inline Wire Own(u32 party, u32 leader) {
    return Msg(432).U16(party).U8(leader);
}
inline Wire Player(u32 party, u32 player, u32 flags = 0) {
    return Msg(457).U16(party).U16(player).U8(flags);
}
inline Wire Hero(u32 party, u32 owner, u32 agent, u32 heroId, u32 valueB = 0) {
    return Msg(448).U16(party).U16(owner).U16(agent).U8(heroId).U8(valueB);
}
inline Wire Henchman(u32 party, u32 agent, const std::u16string& name, u32 a = 1, u32 b = 2) {
    // Text appends to the Wire it is given, which is why the message is a named variable here.
    Wire w = Msg(445).U16(party).U16(agent);
    return Text(w, name).U8(a).U8(b);
}
// The caller picks the message id, as the body does not depend on it. The quest key comes last and
// defaults to 0.
inline Wire Battle(u32 id, u32 battle, u32 type, u32 questKey = 0) {
    Wire w = Msg(id).U8(battle).U8(type);
    return Text(w, u"Arena").U32(100).U8(3).U32(questKey);
}
inline Wire State(u32 state, u32 flag, const std::u16string& text = u"") {
    Wire w = Msg(471).U8(state).U8(flag);
    return Text(w, text);
}
inline Wire SearchEntry(u32 entry, u32 category = 1, u32 e = 2) {
    // The fixed numbers differ from one another, so two swapped fields would show. The last field
    // follows the entry number: entry 4 carries 1004.
    Wire w = Msg(475).U16(entry).U16(6).U8(3).U8(4).U8(5).U8(category).U8(e);
    Text(w, u"Looking for group");
    Text(w, u"Ardent Vale");
    return w.U8(7).U8(8).U8(9).U32(1000 + entry);
}

}  // namespace partytest
