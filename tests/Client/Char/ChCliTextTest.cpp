// Server texts joined from fragments, chat lines, dialogue events with the
// speaker words, and the other handlers' values, lists and events: the
// handlers on the recorded seam, then a scripted loopback game run.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliText.h"
#include "Text/CharData.h"
#include "Text/TextCoded.h"
#include "tests/Client/Char/ChCliSkillKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliTextTest {

using Lines = std::vector<std::string>;
using chcliskillkit::Logs;

// Records what the text, dialogue and notice handlers broadcast and compares it as plain lines.
// Each test opens a Scope, which installs a seam whose broadcast function, Broadcast(), reads the
// event record by its id and appends one line here; the tests send messages through M() and
// collect the lines with Scope::Take(). Requested files and stored preference values go to lists
// of their own. The seam's functions carry no state, so these records are function statics shared
// by the tests, and Scope empties them first. The last test sends its messages from the loopback
// server instead of calling the handlers.
Lines& Seen() {
    static Lines seen;
    return seen;
}
// Filled by the storePreferenceValue function of Seam(), which has no captures and so needs a
// place reachable without an object.
std::vector<u32>& Stored() {
    static std::vector<u32> values;
    return values;
}
std::vector<u32>& Requested() {
    static std::vector<u32> files;
    return files;
}

// Takes the widest unsigned type, so narrower fields print in full as unsigned decimals.
std::string N(u64 v) {
    return std::to_string(v);
}
// A null text prints as null without quotes, which keeps it apart from an empty text, ''. Units
// outside 32 to 127 become '?'.
std::string Text(const char16_t* t) {
    if (!t)
        return "null";
    std::string s;
    for (; *t; ++t)
        s += *t < 128 && *t >= 32 ? char(*t) : '?';
    return "'" + s + "'";
}
// Prints each 16-bit word as the last four of Hex's eight digits, joined by dots, up to the zero
// word. A null pointer and an empty string both give <>.
std::string Coded(const TextWord* w) {
    std::string s;
    for (; w && *w; ++w)
        s += (s.empty() ? "" : ".") + chcliskillkit::Hex(*w).substr(4);
    return "<" + s + ">";
}
// The count comes first, then the values; with a count of 0 the pointer is not read, so it may be
// null.
std::string List(u32 n, const u32* v) {
    std::string s = N(n) + " [";
    for (u32 i = 0; i < n; ++i)
        s += (i ? " " : "") + N(v[i]);
    return s + "]";
}
// The whole record of the last dialogue event, as a window may read it.
std::vector<u8>& LastDialogue() {
    static std::vector<u8> bytes(sizeof(DialogueAnyEvent));
    return bytes;
}

std::string Head(const DialogueHeader& h) {
    return N(h.kind) + " " + N(h.speaker) + " " + N(h.third) + " " + N(h.fresh);
}

// Turns one event into one line. The id alone decides which structure the address is read as, so
// an id paired with the wrong structure here would read the wrong fields. An id without a case
// gives a line with just the id.
void Broadcast(u32 id, uintptr_t first) {
    std::string s = "ev " + chcliskillkit::Hex(id);
    const auto* w = reinterpret_cast<const u32*>(first);
    switch (id) {
    case TEXT_EVENT_CHAT: {
        const auto* e = reinterpret_cast<const ChatLineEvent*>(first);
        s += " " + N(e->channel) + " " + Coded(e->text);
        break;
    }
    case TEXT_EVENT_CHAT_PLAYER: {
        const auto* e = reinterpret_cast<const ChatPlayerEvent*>(first);
        s += " " + N(e->channel) + " " + Coded(e->text) + " " + N(e->player);
        break;
    }
    case TEXT_EVENT_CHOICE: {
        const auto* e = reinterpret_cast<const ChoiceEvent*>(first);
        s += " " + N(e->one) + " " + N(e->agent) + " " + Text(e->text);
        break;
    }
    case DIALOGUE_EVENT: {
        // Copies the size of the largest record whatever the kind is, so handlers have to pass a
        // record of that full size even for a short event.
        std::memcpy(LastDialogue().data(), reinterpret_cast<const void*>(first), LastDialogue().size());
        const auto* h = reinterpret_cast<const DialogueHeader*>(first);
        s += " " + Head(*h);
        // Kind 10 has its own structure and must be tested before the general branch for 5 and
        // above, which would take it too. Kinds 0 and 4 print the header only.
        if (h->kind == 1) {
            const auto* e = reinterpret_cast<const DialogueTextEvent*>(first);
            s += " " + N(std::bit_cast<u32>(e->one)) + " " + List(e->count, e->values) + " " + Text(e->text) + " " +
                 N(e->first);
        } else if (h->kind == 2) {
            const auto* e = reinterpret_cast<const DialogueValuesEvent*>(first);
            s += " " + List(e->count, e->values);
        } else if (h->kind == 3) {
            const auto* e = reinterpret_cast<const DialogueListEvent*>(first);
            s += " " + N(e->value) + " " + List(e->count, e->values);
        } else if (h->kind == 10) {
            const auto* e = reinterpret_cast<const DialoguePairsEvent*>(first);
            s += " " + N(e->count);
            for (u32 i = 0; i < e->count; ++i)
                s += " " + N(e->pairs[i].value) + ":" + N(e->pairs[i].flag);
        } else if (h->kind >= 5) {
            const auto* e = reinterpret_cast<const DialogueWordsEvent*>(first);
            s += " " + N(e->words[0]) + " " + N(e->words[1]) + " " + N(e->words[2]);
        }
        break;
    }
    case DIALOGUE_EVENT_LISTS: {
        const auto* e = reinterpret_cast<const ListsEvent*>(first);
        s += " " + N(e->kind) + " " + List(e->count, e->a) + " " + List(e->count, e->b);
        break;
    }
    case DIALOGUE_EVENT_HAND_OVER: {
        // The second list is printed before the first: with only [5] in list A the line ends in "0
        // [] 1 [5]".
        const auto* e = reinterpret_cast<const HandOverEvent*>(first);
        s += " " + List(e->countB, e->b) + " " + List(e->countA, e->a);
        break;
    }
    case DIALOGUE_EVENT_LIST_A: {
        const auto* e = reinterpret_cast<const ListEvent*>(first);
        s += " " + N(e->kind) + " " + List(e->count, e->values);
        break;
    }
    case NOTICE_EVENT_RECORD_78: {
        const auto* e = reinterpret_cast<const NoticeRecord*>(first);
        s += " " + N(e->zero) + " " + N(e->present) + (e->values ? " " + List(4, e->values) : " null");
        break;
    }
    case NOTICE_EVENT_KEY_VALUE:
    case DIALOGUE_EVENT_VALUE: s += " " + N(w[0]) + " " + N(w[1]); break;
    case DIALOGUE_EVENT_PAIR: s += " " + N(w[0]) + " " + N(w[1]) + " " + N(w[2]); break;
    case DIALOGUE_EVENT_KIND:
    case NOTICE_EVENT_LABELLED_FLAG: s += " " + N(w[0]); break;
    case NOTICE_EVENT_LABELLED: {
        const auto* e = reinterpret_cast<const LabelledEvent*>(first);
        s += " " + N(e->id) + " " + Text(e->text) + " " + N(e->flags);
        break;
    }
    default: break;
    }
    Seen().push_back(s);
}

// Starts from the kit's seam and replaces four functions, so the rest behaves as in the skill
// tests. Only the exact name "Bad Guy" counts as ignored.
const ChCliSeamOps& Seam() {
    static const ChCliSeamOps ops = [] {
        ChCliSeamOps o = chcliskillkit::Seam();
        o.broadcast = Broadcast;
        o.isIgnored = [](const char16_t* name) -> u32 { return std::u16string(name) == u"Bad Guy"; };
        o.requestFile = [](u32 id) { Requested().push_back(id); };
        o.storePreferenceValue = [](u32 v) { Stored().push_back(v); };
        return o;
    }();
    return ops;
}

// The kit's Scope is set up first; this one then puts its own seam and the full set of operations
// in place. The other order would leave the kit's broadcast installed and Seen() empty.
struct Scope : chcliskillkit::Scope {
    explicit Scope(bool ownClock = true) : chcliskillkit::Scope(ownClock) {
        ChCliSeamInstall(&Seam());
        ChCliMsgSetOps(&chcliskillkit::FullOps());
        Seen().clear();
        Requested().clear();
        Stored().clear();
        // The speaker words are process-wide: start from a known speaker.
        ChCliMsgGetOps()->speaker(0);
        ChCliMsgGetOps()->dialogueKind(0);
        // An event uses up the mark that a speaker message leaves for the next one, so a test does
        // not begin with a mark from this setup. The lines these calls produce are cleared right
        // after.
        ChCliMsgGetOps()->speakerEvent(0, 0);
        Seen().clear();
    }
    // Swapping leaves Seen() empty, so each call returns only the lines since the last one.
    static Lines Take() {
        Lines l;
        l.swap(Seen());
        return l;
    }
};

const ChCliMsgOps& M() {
    return *ChCliMsgGetOps();
}

// The half-open range from, to of a coded string as a string of its own. It supplies the
// terminator that a fragment cut from the middle lacks.
std::u16string Units(const TextWord* w, u32 from, u32 to) {
    return std::u16string(reinterpret_cast<const char16_t*>(w) + from, reinterpret_cast<const char16_t*>(w) + to);
}

TEST(ChCliText, FragmentsJoinAndCloseAsOneLine) {
    Scope s;
    std::vector<TextWord> line;
    {
        const TextWord* c = TextEncodeIdArgs(300, {TextArgNum(1, 7)});
        // Copied together with its terminator, hence the + 1; n below leaves the terminator out
        // again.
        line.assign(c, c + TextCodedLen(c) + 1);
    }
    const u32 n = u32(line.size() - 1), half = n / 2;
    M().textFragment(Units(line.data(), 0, half).c_str());
    M().textFragment(Units(line.data(), half, n).c_str());
    // Two fragments were joined, yet only one terminator is counted, so the second must have
    // overwritten the end of the first.
    EXPECT_EQ(ChCliContextGet()->textBuffer.Count(), n + 1) << "one terminator";
    M().chatFromPlayer(0, 6);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000007e 6 " + Coded(line.data())}));
    // The closing message takes the text, so the next line starts from an empty buffer.
    EXPECT_EQ(ChCliContextGet()->textBuffer.Count(), 0u);

    // An ignored sender's line goes silently; the next starts empty.
    ChCliPlayerGrow(4)->plainName.Set(u"Bad Guy");
    M().textFragment(Units(line.data(), 0, n).c_str());
    M().chatFromPlayer(4, 6);
    M().textFragment(Units(line.data(), 0, n).c_str());
    M().chatFromName(u"Bad Guy", u"", 2);
    M().textFragment(Units(line.data(), 0, n).c_str());
    M().chatFromPlayer2(7, 3);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000081 3 " + Coded(line.data()) + " 7"}));

    // The sender's sex picks text 10 or 11.
    ChCliPlayerGrow(5)->character.appearance = CharDataPack(6, 1);
    // Player 5 is packed with 1 and expects text 10; player 6 has 0 and expects text 11. The loop
    // keeps that order, and the expected lines rely on it.
    ChCliPlayerGrow(6)->character.appearance = 0;
    for (u32 player : {5u, 6u}) {
        M().textFragment(Units(line.data(), 0, n).c_str());
        M().chatFromPlayer(player, 1);
    }
    std::vector<TextWord> with10, with11;
    for (auto [id, out] : {std::pair{10u, &with10}, {11u, &with11}}) {
        const TextWord* t = TextAppendId(line.data(), id);
        // Copied before the next round builds another string.
        out->assign(t, t + TextCodedLen(t) + 1);
    }
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000007e 1 " + Coded(with10.data()), "ev 1000007e 1 " + Coded(with11.data())}));

    // Not a coded string; no fragment at all.
    M().textFragment(u"ab");
    M().chatFromPlayer(0, 1);
    M().chatFromAgent(3, u"", 1);
    EXPECT_TRUE(Scope::Take().empty());
    EXPECT_EQ(Logs(), (Lines{"2 Invalid coded string received from server",
                             "2 ChCli: closing message 95 without a text dropped"}));
}

TEST(ChCliText, DialogueEventsCarryTheSpeakerOnce) {
    Scope s;
    // The middle value has its top bit set. As a pair it is split into value 6 and flag 1, while 7
    // gives flag 0; as a plain list entry it prints whole, 2147483654.
    const u32 a3[3] = {5, 0x80000006u, 7};
    const u32 b2[2] = {8, 9};
    // Marks the next dialogue event as fresh, the last number of the header. The first event after
    // it shows 1 and the following ones 0, and naming the same speaker again sets the mark again.
    M().speaker(44);
    M().listAAppend(3, a3);
    // Takes list A of three values apart: the first, 5, goes into a field of its own at the end of
    // the line, and the other two form the event's list. 1065353216 is the bit pattern of 1.0f.
    M().speakerText(1, u"hi");
    M().speakerEvent(4, 70);
    M().speaker(44);
    M().speakerValues(2, 71, 2, b2);
    M().speakerPair(5, 1, 2);
    M().speakerByte(6, 3);
    M().listAAppend(2, a3);
    M().speakerListA(3, 72);
    M().listAAppend(3, a3);
    // Had list A not been emptied here, the pairs event below would carry five pairs instead of
    // two.
    M().speakerPairs(7);   // not kind 10: nothing, list A emptied
    M().listAAppend(2, a3 + 1);
    M().speakerPairs(10);
    M().speaker(44);
    M().speakerTriple(14, 1, 2, 3);  // ignored: the flag stays
    M().speakerTriple(12, 1, 2, 3);
    // Kind 12 passes the three words on, whereas kind 13 sends 0 for the third.
    M().speakerTriple(13, 1, 2, 3);
    EXPECT_EQ(Scope::Take(), (Lines{
                                 "ev 100000b2 1 44 0 1 1065353216 2 [2147483654 7] 'hi' 5",
                                 "ev 100000b2 4 44 70 0",
                                 "ev 100000b2 2 44 71 1 2 [8 9]",
                                 "ev 100000b2 5 44 0 0 1 2 0",
                                 "ev 100000b2 6 44 0 0 3 0 0",
                                 "ev 100000b2 3 44 0 0 72 2 [5 2147483654]",
                                 "ev 100000b2 10 44 0 0 2 6:1 7:0",
                                 "ev 100000b2 12 44 0 1 1 2 3",
                                 "ev 100000b2 13 44 0 0 1 2 0",
                             }));
    EXPECT_EQ(ChCliContextGet()->valueListA.Count(), 0u);

    // Lists: 134 needs equal lengths; 213 and 226 hand both over.
    M().listAAppend(2, a3);
    M().listBAppend(1, b2);
    M().listsHandOver(9);
    M().listAAppend(1, a3);
    // Selector 1 appends to list B, as the following event shows.
    M().listAppendBySelector(1, 1, b2);
    M().listsHandOver(9);
    M().listAAppend(1, a3);
    M().listsHandOverBoth();
    M().listAHandOver(2);
    M().dialogueValue(1, 2);
    M().dialoguePair(3, 4);
    M().dialogueKind(5);
    // List A was emptied by the hand-overs before, and a text without values is logged instead of
    // sent.
    M().speakerText(1, u"no values");
    EXPECT_EQ(Scope::Take(), (Lines{"ev 100000b6 9 1 [5] 1 [8]", "ev 10000052 0 [] 1 [5]", "ev 100000b5 2 0 []",
                                    "ev 100000b3 1 2", "ev 100000b9 15 3 4", "ev 100000b8 5"}));
    EXPECT_EQ(Logs(), (Lines{"2 ChCli: dialogue lists of 2 and 1 values dropped",
                             "2 ChCli: dialogue text without values dropped"}));
    EXPECT_EQ(ChCliContextGet()->valueListB.Count(), 0u) << "the refused 134 consumed its lists";
}

// The server names the service kind of any dialogue message: a window that
// reads the fields of its kind reads defined words of one size, zero past
// the shape that came (a merchant's count and list stay empty). Kind 0
// keeps this test's own printer to the header.
TEST(ChCliText, EveryDialogueEventComesZeroedToOneSize) {
    Scope s;
    const u32 b2[2] = {8, 9};
    // The shape is the size of the structure that belongs to the message; the bytes after it up to
    // the full record must be zero.
    const struct {
        const char* what;
        std::function<void()> send;
        size_t shape;
    } kCases[] = {
        {"196", [] { M().speakerEvent(0, 70); }, sizeof(DialogueHeader)},
        {"200", [&] { M().speakerValues(0, 71, 2, b2); }, sizeof(DialogueValuesEvent)},
        {"201", [] { M().speakerPair(0, 5, 6); }, sizeof(DialogueWordsEvent)},
        {"203", [&] { M().listAAppend(2, b2); M().speakerListA(0, 72); }, sizeof(DialogueListEvent)},
        {"204", [&] { M().listAAppend(2, b2); M().speakerPairs(10); }, sizeof(DialoguePairsEvent)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A pattern other than zero, so that bytes left from the case before cannot pass as zeroed
        // ones.
        std::memset(LastDialogue().data(), 0xAB, LastDialogue().size());
        c.send();
        ASSERT_EQ(Scope::Take().size(), 1u);
        for (size_t i = c.shape; i < LastDialogue().size(); ++i)
            ASSERT_EQ(LastDialogue()[i], 0) << "byte " << i;
    }
    // The count of 200 and 204 is followed by a zero word, not padding.
    M().speakerValues(0, 71, 2, b2);
    u32 words[6];
    // Words 0 to 3 are the header and word 4 is the count. Word 5 lies between the count and what
    // follows it, where stale bytes would otherwise show.
    std::memcpy(words, LastDialogue().data(), sizeof words);
    EXPECT_EQ(words[4], 2u);
    EXPECT_EQ(words[5], 0u);
    Scope::Take();
}

// Buffers and lists stop at their bounds.
TEST(ChCliText, BuffersAreBounded) {
    Scope s;
    const std::u16string fragment(122, u'x');
    const std::vector<u32> values(16, 1);
    // Offers 200 * 122 = 24400 units to each text buffer and 200 * 16 = 3200 values to the list,
    // without a closing message to empty them.
    for (u32 i = 0; i < 200; ++i) {
        M().textFragment(fragment.c_str());
        M().listAAppend(16, values.data());
        M().choiceFragment(fragment.c_str());
    }
    const ChCliContext* c = ChCliContextGet();
    EXPECT_LE(c->textBuffer.Count(), CH_CLI_TEXT_UNITS_MAX);
    // A fragment needs 122 units and a terminator, so the buffer must have filled until less than
    // one such fragment fitted.
    EXPECT_GT(c->textBuffer.Count(), CH_CLI_TEXT_UNITS_MAX - 123);
    EXPECT_LE(c->valueListA.Count(), CH_CLI_VALUE_LIST_MAX);
    EXPECT_LE(c->choiceTextBuffer.Count(), CH_CLI_TEXT_UNITS_MAX);
    EXPECT_FALSE(Logs().empty());
}

TEST(ChCliText, ChoosingAnAgentTurnsTowardsItUnlessStandingOnIt) {
    Scope s;
    // Agent 21 is the controlled one and 22 stands on the same spot, so there is no direction to
    // turn to; 23 stands 200 units away along the first axis.
    s.MakeControlled(21, 100, 200);
    ChCliContextGet()->controlled = ChCliAgentFind(21);
    s.Make(22, CH_CLI_ID_NPC + 1, 0, 100, 200);
    s.Make(23, CH_CLI_ID_NPC + 1, 0, 300, 200);
    M().choiceFragment(u"pick");
    M().agentChosen(22);
    EXPECT_EQ(chclikit::Scope::Shown(21)->turnRate, 0.0f);
    M().agentChosen(23);
    EXPECT_GT(chclikit::Scope::Shown(21)->turnRate, 0.0f);
    // The first choice uses the collected text up, so the second one carries null.
    EXPECT_EQ(Scope::Take(), (Lines{"ev 100000a3 1 22 'pick'", "ev 100000a3 1 23 null"}));
}

TEST(ChCliNotice, ValuesListsAndRecords) {
    Scope s;
    // The same key twice keeps both entries, and a lookup returns the value added last.
    M().keyValueAdd(3, 1);
    M().keyValueAdd(3, 2);
    EXPECT_EQ(ChCliContextGet()->keyValues.Count(), 2u);
    EXPECT_EQ(ChCliFindKeyValue(3), 2u);
    // The list keyed by agent: the agent's value, none for another.
    EXPECT_EQ(ChCliGetAgentValue(3), 2u);
    EXPECT_EQ(ChCliGetAgentValue(4), 0u);
    M().labelledEntryInsert(9, 1, u"nine");
    M().labelledEntryInsert(4, 0, u"four");
    M().labelledEntryInsert(9, 5, u"again");  // present: silent
    // Adds bit 2 to entry 9, whose flags go from 1 to 3. The second insert of 9 changed neither
    // its text nor its flags, or the 5 sent with it would show. Entry 8 does not exist.
    M().labelledEntryFlag(9);
    M().labelledEntryFlag(8);
    ChCliLabelledOut out{};
    ASSERT_EQ(ChCliGetLabelledEntry(9, &out), 1u);
    EXPECT_EQ(std::u16string(out.text), u"nine");
    EXPECT_EQ(out.flags, 3u);
    EXPECT_EQ(ChCliGetLabelledEntry(8, &out), 0u);
    u32 cursor = 0;
    // 4 comes first although 9 was inserted before it.
    EXPECT_EQ(ChCliNextLabelledEntry(&cursor), 4u);
    M().noticeRecord78(0, 0, 0);
    // The record's four words are not in the order of the message: 1, 2, 3 arrive and [4 1 3 2]
    // goes out. With three zeros, as in the call before, there are no values at all.
    M().noticeRecord78(1, 2, 3);
    M().fileRequest(500);
    M().fileRequest(500);
    M().fileRequest(20);
    // The second request for file 500 is not passed on.
    EXPECT_EQ(Requested(), (std::vector<u32>{500, 20}));
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000046 3 1", "ev 10000046 3 2", "ev 10000153 9 'nine' 1",
                                    "ev 10000153 4 'four' 0", "ev 10000154 9", "ev 1000014e 0 0 null",
                                    "ev 1000014e 0 1 4 [4 1 3 2]"}));

    // The summary once per map; 50 and 51 need it.
    M().summaryName(u"x");
    // The first summary stays: the name is still Mira after the second create, while the 6 comes
    // from the first argument of summaryValues.
    M().summaryCreate(u"Mira", 1, 2, 3, 4, 5, 6);
    M().summaryCreate(u"Again", 1, 2, 3, 4, 5, 6);
    M().summaryValues(6, 5, 4, 3, 2, 1);
    ASSERT_NE(ChCliGetContextHead(), nullptr);
    EXPECT_EQ(std::u16string(ChCliGetContextHead()->name), u"Mira");
    EXPECT_EQ(ChCliGetContextHead()->values[0], 6u);
    M().timedNotice(0x10000000, u"", 1, 2, 3);
    EXPECT_EQ(Logs().size(), 4u) << "with the unknown labelled entry asked above";

    // 172: named values and labelled entries go.
    M().namedValueAdd(u"n", 7);
    ChCliNamedValueOut nv{};
    cursor = 0;
    ASSERT_EQ(ChCliNextNamedValue(&cursor, &nv), 1u);
    EXPECT_EQ(nv.value, 7u);
    M().namedValuesClear();
    cursor = 0;
    EXPECT_EQ(ChCliNextNamedValue(&cursor, &nv), 0u);
    // This walk returns the entry's id and marks its end with 0xFFFFFFFF, unlike the named values,
    // whose walk returns 1 or 0.
    EXPECT_EQ(ChCliNextLabelledEntry(&cursor), 0xFFFFFFFFu);

    M().preferenceValues(1, 77);
    EXPECT_EQ(Scope::Take().back(), "ev 1000005e");
    // The second argument of the message is the one that is stored.
    EXPECT_EQ(Stored(), (std::vector<u32>{77}));
}

// Fragments, lists and closing messages from the loopback game server give
// the broadcasts in order.
TEST(ChCliText, ScriptedGameRun) {
    // No clock of the test's own here, since the connection to the server runs in real time.
    Scope s(false);
    const TextWord* coded = TextEncodeIdArgs(300, {TextArgNum(1, 7)});
    std::string units;  // as JSON escapes
    for (const TextWord* w = coded; *w; ++w) {
        char u[8];
        std::snprintf(u, sizeof u, "\\u%04x", *w);
        units += u;
    }
    // The notice record comes last on purpose: its event tells the wait below that the messages
    // before it have been handled.
    const std::string script = R"({"send": [
  ["TextFragment", {"fragment": ")" + units + R"("}],
  ["ChatFromPlayer2", {"player": 7, "channel": 3}],
  ["ListAAppend", {"values": [5, 6]}],
  ["ListBAppend4", {"values": [8, 9]}],
  ["ListsHandOver", {"kind": 4}],
  ["Speaker", {"agent": 44}],
  ["SpeakerEvent", {"kind": 4, "value": 70}],
  ["NoticeRecord78", {"value_1": 0, "value_2": 0, "value_3": 0}]
]})";
    const std::filesystem::path dir = peer::FreshDir("tl_chcli_text_");
    // The unnamed stream is closed here, so the script is complete before the run starts.
    std::ofstream(dir / "script.json") << script;
    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    // The check for an empty list must come first, as back() needs at least one line.
    ASSERT_TRUE(run->PumpUntil([&] { return !Seen().empty() && Seen().back().rfind("ev 1000014e", 0) == 0; }))
        << run->Transcript();
    // The speaker message directly before the kind 4 event leaves its mark, hence the 1 at the end
    // of that line.
    EXPECT_EQ(Seen(), (Lines{"ev 10000081 3 " + Coded(coded) + " 7", "ev 100000b6 4 2 [5 6] 2 [8 9]",
                             "ev 100000b2 4 44 70 1", "ev 1000014e 0 0 null"}));
}

}  // namespace ChCliTextTest
