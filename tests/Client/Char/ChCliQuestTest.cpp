// Quests, markers, progress counters, map flags and the explored area: the
// handlers on the recorded seam, the band decoder on hand-made bands, and
// random bitmaps from tools/game/explored.py through the loopback game
// server in random chunks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Net/Login/Gc.h"
#include "Text/TextCoded.h"
#include "tests/Client/Char/ChCliSkillKit.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliQuestTest {

using Lines = std::vector<std::string>;
using chcliskillkit::Logs;

// The seam callbacks capture nothing, so they share this one log through a function static. It
// outlives each test, which is why Scope clears it when built.
Lines& Seen() {
    static Lines seen;
    return seen;
}

// Each word gets its own leading space, so the result can be appended straight after an event
// code.
std::string Words(const u32* w, u32 n) {
    std::string s;
    for (u32 i = 0; i < n; ++i)
        s += " " + std::to_string(w[i]);
    return s;
}

// "ev CODE payload": quest events as seven words (floats as integers or
// "inf"), number events as the number.
void Broadcast(u32 id, uintptr_t first) {
    std::string s = "ev " + chcliskillkit::Hex(id);
    // What `first` holds depends on the event code: a pointer to a struct or to words in some
    // cases, the number itself in others. Forming `w` is harmless, but it may be dereferenced only
    // in the pointer cases; reading through it for a number event such as a counter would use the
    // number as an address.
    const auto* w = reinterpret_cast<const u32*>(first);
    switch (id) {
    case QUEST_EVENT_ADDED:
    case QUEST_EVENT_DESCRIBED:
    case QUEST_EVENT_MOVED:
    case QUEST_EVENT_ACTIVE:
    case QUEST_EVENT_MARKED: {
        const auto* e = reinterpret_cast<const QuestEvent*>(first);
        // The infinity test comes before the cast because converting an infinite float to int is
        // undefined. Finite values lose their fraction, so expected lines should use whole
        // coordinates.
        auto f = [](float v) { return std::isinf(v) ? std::string("inf") : std::to_string(int(v)); };
        s += " " + std::to_string(e->quest) + " " + f(e->marker.x) + " " + f(e->marker.y) + " " +
             std::to_string(e->marker.plane) + " " + std::to_string(e->marker.zero) + " " + std::to_string(e->map) +
             " " + std::to_string(e->flags);
        break;
    }
    case QUEST_EVENT_REMOVED: s += Words(w, 1); break;
    case QUEST_EVENT_MARKER_CHANGED:
    case PROGRESS_EVENT_COUNTER:
    case PROGRESS_EVENT_SLOT: s += " " + std::to_string(first); break;
    case PROGRESS_EVENT_FLAGS:
    case PROGRESS_EVENT_PAIR_253:
    case PROGRESS_EVENT_MAP_BIT_5: s += Words(w, 2); break;
    case PROGRESS_EVENT_BIT_251: {
        const auto* n = reinterpret_cast<const ProgressNotice*>(first);
        s += " " + std::to_string(n->zero) + " " + std::to_string(n->one) + Words(n->values, 4);
        break;
    }
    // Codes without a case record the bare code and leave the payload unread, as with "ev
    // 1000006a".
    default: break;
    }
    Seen().push_back(s);
}

// Hex yields eight digits and a coded unit has 16 bits, so substr(4) keeps the lower four: 0x0108
// prints as "0108". Units are joined with dots up to the terminating zero, and the pointer must
// not be null.
std::string Coded(const u16* w) {
    std::string s;
    for (; *w; ++w)
        s += (s.empty() ? "" : ".") + chcliskillkit::Hex(*w).substr(4);
    return s;
}

// The table is built once in a static because ChCliSeamInstall gets its address and goes on using
// it after this call. It starts from the kit's table, so operations not replaced here keep the
// kit's behaviour.
const ChCliSeamOps& Seam() {
    static const ChCliSeamOps ops = [] {
        ChCliSeamOps o = chcliskillkit::Seam();
        o.broadcast = Broadcast;
        o.showProgressGain = [](AgentId a, u32 d) { Seen().push_back("gain " + std::to_string(a) + " " + std::to_string(d)); };
        o.showProgressGainKind = [](AgentId a, u32 k, u32 d) {
            Seen().push_back("gain " + std::to_string(a) + " kind " + std::to_string(k) + " " + std::to_string(d));
        };
        o.postText = [](u32 channel, const u16* coded) {
            Seen().push_back("chat " + std::to_string(channel) + " " + Coded(coded));
        };
        return o;
    }();
    return ops;
}

// The base constructor runs first, so this seam and the full message operations are the ones in
// force when a test body starts.
struct Scope : chcliskillkit::Scope {
    explicit Scope(bool ownClock = true) : chcliskillkit::Scope(ownClock) {
        ChCliSeamInstall(&Seam());
        ChCliMsgSetOps(&chcliskillkit::FullOps());
        Seen().clear();
    }
    // Swapping with an empty list returns the log and clears it in one step, so each expectation
    // covers just the lines recorded since the previous Take.
    static Lines Take() {
        Lines l;
        l.swap(Seen());
        return l;
    }
};

// The table is looked up on each call and dereferenced unchecked, so a Scope must be alive before
// the first M().
const ChCliMsgOps& M() {
    return *ChCliMsgGetOps();
}

AgentPos At(float x, float y, u32 plane) {
    return {x, y, plane, nullptr};
}

TEST(ChCliQuest, QuestLog) {
    Scope s;
    const AgentPos p = At(10, 20, 2);
    M().questAdd(5, &p, 33, 0x10, u"a", u"b", u"c", 7);
    M().questAdd(5, &p, 34, 0x30, u"a", u"b", u"c", 8);  // known: keeps 0x10, broadcasts 0x30
    // Flags print in decimal: 0x10 is 16 and 0x30 is 48.
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000147 5 10 20 2 0 33 16", "ev 10000147 5 10 20 2 0 34 48"}));
    ChCliQuestTitle title{};
    ASSERT_EQ(ChCliGetQuestTitleTexts(5, &title), 1u);
    EXPECT_EQ(title.flags, 0x10u);
    u32 active = 0, map = 0;
    EXPECT_EQ(ChCliGetActiveQuest(&active, nullptr, &map), 1u);
    EXPECT_EQ(active, 5u);
    // The repeated add replaced the stored map, 33 by 34, although the stored flags stayed as they
    // were.
    EXPECT_EQ(map, 34u);

    // 80: no marker, map 877, the active quest unchanged.
    M().questAddUnmarked(3, 0x4, u"x", nullptr, u"z", 1);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000147 3 inf inf 0 0 877 4"}));
    ChCliGetActiveQuest(&active, nullptr, nullptr);
    EXPECT_EQ(active, 5u);
    u32 cursor = 0;
    // Quest 3 was added after quest 5 yet comes first. The cursor starts at 0, and 0xFFFFFFFF
    // marks the end.
    EXPECT_EQ(ChCliNextQuest(&cursor), 3u);  // sorted
    EXPECT_EQ(ChCliNextQuest(&cursor), 5u);
    EXPECT_EQ(ChCliNextQuest(&cursor), 0xFFFFFFFFu);

    // Descriptions: 84 only once 76 set bit 0.
    ChCliQuestDescription d{};
    // The early text is dropped without an event, so the three text messages here produce two
    // lines further down.
    M().questText2(3, u"late");
    EXPECT_EQ(ChCliGetQuestDescription(3, &d), 0u);
    M().questTexts(3, u"one", u"two");
    M().questText2(3, u"three");
    ASSERT_EQ(ChCliGetQuestDescription(3, &d), 1u);
    EXPECT_EQ(std::u16string(d.description2), u"three");
    // The third text still comes from the add message; the two description messages leave it
    // alone.
    EXPECT_EQ(std::u16string(d.text3), u"z");
    // Flags 4 from the add plus bit 0 from the first description give 5.
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000148 3 inf inf 0 0 0 5", "ev 10000148 3 inf inf 0 0 0 5"}));

    // Showing a quest without a marker asks with 1 and broadcasts nothing.
    ChCliQuestShow(3);
    EXPECT_TRUE(Scope::Take().empty());
    ChCliQuestShow(5);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000014a 5 10 20 2 0 34 16"}));

    // 81 broadcasts only for the active quest; 77 marks.
    const AgentPos q = At(-4, 8, 1);
    M().questMarkerMoved(3, &q, 9);
    M().questMarker(3, &q, 9);
    M().questMarkerMoved(5, &q, 9);
    // Marking quest 3 sets bit 1 as well, turning flags 5 into 7. The first marker move left no
    // line, because quest 3 was not the active one.
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000014d 3 -4 8 1 0 9 7", "ev 1000014a 5 -4 8 1 0 9 16"}));

    // 82 on the active quest zeroes it; an unknown one only broadcasts.
    M().questRemoved(5);
    M().questRemoved(99);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000014b 5", "ev 1000014b 99"}));
    EXPECT_EQ(ChCliGetActiveQuest(&active, nullptr, nullptr), 0u);
    EXPECT_EQ(active, 0u);

    // 74 for quest 40: bit 8 of word 1, and the quest leaves the log.
    M().questAdd(40, &p, 1, 0, nullptr, nullptr, nullptr, 0);
    M().questCompleted(40);
    const BitArray& done = ChCliGetCompletedQuestBits();
    // Bit 40 lies in word 40 / 32 = 1, so two words are the fewest that can hold it.
    ASSERT_EQ(done.WordCount(), 2u);
    EXPECT_EQ(done.Words()[1], 0x100u);
    EXPECT_EQ(ChCliGetQuestTitleTexts(40, &title), 0u);

    // Leaving the map: the log goes, the completed bits stay.
    ChCliContextReset();
    // The cursor still stands where the earlier walk ended; without the restart the next call
    // would report the end even for a full log.
    cursor = 0;
    EXPECT_EQ(ChCliNextQuest(&cursor), 0xFFFFFFFFu);
    EXPECT_TRUE(ChCliGetCompletedQuestBits().Test(40));
}

// What the Parts make fatal, from a server, is logged and dropped.
TEST(ChCliQuest, ServerFaultsAreDropped) {
    Scope s;
    const AgentPos p = At(1, 2, 0);
    // An unmarked add with flag bit 0 already set is itself refused, while flags 0 and 4 are
    // accepted in other tests. Quest 8 therefore never enters the log, and the loop below runs on
    // two unknown quests.
    M().questAddUnmarked(8, 0x1, nullptr, nullptr, nullptr, 0);
    for (u32 quest : {8u, 9u}) {
        M().questTexts(quest, u"a", u"b");
        M().questText2(quest, u"a");
        M().questMarker(quest, &p, 1);
        M().questMarkerMoved(quest, &p, 1);
        M().questSetActive(quest, &p, 1);
    }
    M().counterAdd(15, 1);
    M().exploredBegin({33, 16}, 0);           // not a multiple of 32
    M().exploredBegin({1u << 20, 16}, 100);   // beyond the largest map
    const u32 words[2] = {1, 2};
    M().exploredData(2, words);               // nothing announced
    // This announcement is valid and logs nothing. It gives the reveals a 32 by 16 area, where
    // columns end at 31 and rows at 15, so both points lie exactly one step outside.
    M().exploredBegin({32, 16}, 0);
    M().exploredReveal({32, 0});              // outside
    M().exploredReveal({0, 16});
    // The limits are counts, so using one as an index is the first value out of range.
    M().markerSet(CH_CLI_MARKER_LIMIT, &p, 1, 2, 3, nullptr);
    const u32 eight[8] = {};
    M().slotSet(CH_CLI_SLOT_LIMIT, eight, nullptr, nullptr);
    M().titledValue(CH_CLI_TITLED_LIMIT, {1, 2}, nullptr);
    u32 cursor = 0;
    EXPECT_EQ(ChCliNextQuest(&cursor), 0xFFFFFFFFu);
    EXPECT_TRUE(Scope::Take().empty());
    // One line per refused message: 1 for the add, 2 quests times 5 messages, and 9 for the
    // counter, the two bad sizes, the unannounced data, the two reveals, the marker, the slot and
    // the titled value.
    EXPECT_EQ(Logs().size(), 20u);
    for (const std::string& line : Logs())
        EXPECT_EQ(line.rfind("2 ChCli: ", 0), 0u) << line;
}

TEST(ChCliQuest, Markers) {
    Scope s;
    const AgentPos p = At(5, 6, 3);
    M().markerSet(0, &p, 0x1FF, 1, 2, u"zero");
    M().markerSet(4, &p, 7, 1, 2, u"four");
    M().markerKind(2, 1);   // free slot: nothing
    M().markerKind(0, 9);   // marker 0 counts as present here
    M().markerValue(4, 77);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000008e 0", "ev 1000008e 4", "ev 1000008e 0", "ev 1000008e 4"}));
    ChCliMarkerInfo m{};
    EXPECT_EQ(ChCliGetMarker(0, &m), 0u);  // never reported
    // The walk starts at 0 but passes over marker 0, so marker 4 is its first and last result.
    u32 cursor = 0;
    ASSERT_EQ(ChCliNextMarker(&cursor, &m), 1u);
    EXPECT_EQ(m.number, 4u);
    EXPECT_EQ(m.kind, 7u);
    EXPECT_EQ(m.value2, 77u);
    EXPECT_EQ(std::u16string(m.label), u"four");
    EXPECT_EQ(ChCliNextMarker(&cursor, &m), 0u);
    // The second removal finds the slot already free and broadcasts nothing, hence a single line.
    M().markerRemoved(4);
    M().markerRemoved(4);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000008e 4"}));
    EXPECT_EQ(ChCliGetMarker(4, &m), 0u);

    M().reportedPosition(&p);
    ChCliMarkerPos r{};
    ChCliGetReportedPosition(&r);
    EXPECT_EQ(r.x, 5.0f);
    EXPECT_EQ(r.plane, 3u);
    // After a reset the reported position is infinite, the same "no position" form that an
    // unmarked quest shows.
    ChCliContextReset();
    ChCliGetReportedPosition(&r);
    EXPECT_TRUE(std::isinf(r.x));
}

TEST(ChCliQuest, ProgressCountersAndTheDeferredNotice) {
    Scope s;
    // With Defer set, the notice waits for RunDeferred, so the four changes below gather in one
    // notice instead of being told one by one.
    chcliskillkit::Defer() = true;
    u32 values[15] = {};
    values[2] = 40;
    M().counters(values);  // first time: nothing
    values[2] = 41;
    values[3] = 5;
    M().counters(values);  // only counter 2 had been told
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000066 2"}));

    s.MakeControlled(21);
    // The gain lines name the controlled agent, so one must be set before counters are raised.
    ChCliContextGet()->controlled = ChCliAgentFind(21);
    M().counterAdd(9, 5);   // 0 -> 5
    M().counterAdd(0, 3);
    M().counterAdd(11, u32(-2));  // a loss shows nothing
    M().counterAdd(9, 5);   // 10
    EXPECT_EQ(Scope::Take(), (Lines{"gain 21 3", }));
    ASSERT_TRUE(Scope::RunDeferred());
    EXPECT_FALSE(Scope::RunDeferred()) << "one notice for all";
    const std::string chat10 = "chat 10 " + Coded(TextEncodeIdArgs(84410, {TextArgNum(1, 10), TextArgNum(2, 5)}));
    // The notice lists counters by number, not in the order they changed, and counter 9 appears
    // once with its final value although it was raised twice. Its chat line follows its own event.
    EXPECT_EQ(Scope::Take(), (Lines{"ev 10000066 0", "ev 10000066 9", chat10, "ev 10000066 11"}));
    EXPECT_EQ(ChCliGetProgressValue(9), 10u);
    // The second number in the chat text is not the previous value. In these cases it is the
    // largest multiple of five below the new one: 10 gives 5, 11 gives 10, and 16 gives 15
    // although the counter stood at 11 before.
    for (auto [v, f] : {std::pair{11u, 10u}, {16u, 15u}}) {
        M().counterAdd(9, 1 + (v == 16 ? 4 : 0));
        ASSERT_TRUE(Scope::RunDeferred());
        const Lines got = Scope::Take();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], "chat 10 " + Coded(TextEncodeIdArgs(84410, {TextArgNum(1, v), TextArgNum(2, f)})));
    }
    M().counterAdd(1, 2);
    M().counterAdd(5, 2);
    M().counterAdd(3, 2);
    // The kind is not the counter number: counter 1 shows kind 0, counter 3 kind 1 and counter 5
    // kind 3. The log is taken before the deferred notice runs, so no counter events appear.
    EXPECT_EQ(Scope::Take(), (Lines{"gain 21 kind 0 2", "gain 21 kind 3 2", "gain 21 kind 1 2"}));
}

TEST(ChCliQuest, FlagsSlotsTitlesAndBits) {
    Scope s;
    // The second argument is a mask, and bits outside it survive: 0x5 under 0xFF, then 0x100 under
    // 0x100, leave 0x105. The event carries the mask and then the whole resulting value, 256 and
    // 261 for the second call.
    M().charFlags(0x5, 0xFF);
    M().charFlags(0x100, 0x100);
    EXPECT_EQ(ChCliGetCharacterFlags(), 0x105u);
    EXPECT_EQ(ChCliGetCharacterFlag(2), 1u);
    M().counter238(9);
    M().pair253(3, 4);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000006b 255 5", "ev 1000006b 256 261", "ev 1000006a", "ev 1000006c 3 4"}));

    // Map flags: 150 picks the pair by bit 2; clearing the last bit trims.
    M().mapBitChange(70, 0x3);
    // 0x5 has bit 2 set, so this change goes to the second pair and the first pair keeps its 3.
    M().mapBitChange(70, 0x5);
    EXPECT_EQ(ChCliGetMapFlags12(70), 3u);
    EXPECT_EQ(ChCliGetMapFlags34(70), 2u);
    M().mapBitChange(70, 0x0);
    EXPECT_EQ(ChCliGetMapFlags12(70), 0u);
    // Map 70 is bit 6 of word 2 and needs three words; once no bit is left, the array has no words
    // at all.
    EXPECT_EQ(ChCliGetMapFlagArray(1).WordCount(), 0u);
    M().mapBitSet(12, 9);
    EXPECT_TRUE(ChCliGetMapFlagArray(5).Test(12));

    // Slots: 246 needs a second text.
    const u32 eight[8] = {1, 0, 3, 4, 5, 6, 7, 8};
    M().slotSet(2, eight, u"a", nullptr);
    M().slotValue(2, 9);
    M().slotSet(4, eight, u"b", u"c");
    M().slotValue(4, 9);
    u32 cursor = 0;
    // Slot 2 came without a second text, so its slotValue was ignored: its state stays 0, the walk
    // passes over it, and it has one event line where slot 4 has two.
    EXPECT_EQ(ChCliNextUsedSlot(&cursor), 4u);
    EXPECT_EQ(ChCliNextUsedSlot(&cursor), 0xFFFFFFFFu);
    EXPECT_EQ(ChCliGetSlotState(2), 0u);
    EXPECT_EQ(std::u16string(ChCliGetSlotText2(4)), u"c");

    M().bitArray251Set(40, 6, 7);
    EXPECT_TRUE(ChCliGetBitArray251().Test(40));

    // Titled values: the number formats.
    M().titledValue(1, {1, 57}, u"\x0108");
    // Format 1 splits the number into tens and a remainder, 57 into 5 and 7, while format 0 passes
    // 57 whole.
    EXPECT_EQ(Coded(ChCliFormatTitleValue(1, 57)),
              Coded(TextEncodeIdArgs(33145, {TextArgNum(1, 5), TextArgNum(2, 7)})));
    EXPECT_EQ(Coded(ChCliFormatTitleValue(0, 57)), Coded(TextEncodeIdArgs(4, {TextArgNum(1, 57)})));
    EXPECT_EQ(Coded(ChCliGetTitledText(1, 1, 0)), "0108");
    EXPECT_FALSE(Coded(ChCliGetTitledText(1, 1, 1)).empty());
    // A text that is no coded string (or none) leaves the number alone.
    M().titledValue(2, {0, 3}, u"ab");
    M().titledValue(3, {0, 3}, nullptr);
    for (u32 n : {2u, 3u})
        EXPECT_TRUE(TextIsValidCoded(ChCliGetTitledText(n, 0, 1))) << n;
    // The list covers everything since the previous Take; the titledValue calls add no lines to
    // it.
    EXPECT_EQ(Scope::Take(), (Lines{"ev 100000c4", "ev 100000c4", "ev 100000c4", "ev 100000bf 12 9", "ev 10000065 2",
                                    "ev 10000065 4", "ev 10000065 4", "ev 10000152 0 1 4 6 0 7"}));
}

// ---------------------------------------------------------------------------
// Explored area

std::vector<u32> Decode(u32 width, u32 height, std::vector<u8> data) {
    TArray<u32> bits;
    EXPECT_TRUE(ChCliDecodeExplored(width, height, data.data(), u32(data.size()), &bits));
    return std::vector<u32>(bits.begin(), bits.end());
}

TEST(ChCliQuest, BandDecoder) {
    // Runs 0 zeros, 1 + 31 ones, 1 zero: row 0 set, the trailing zero of an
    // unfinished word dropped.
    std::vector<u32> b = Decode(32, 16, {3, 0, 0x00, 0x1F, 0x00});
    // One bit per cell: 32 columns by 16 rows make 512 bits, or 16 words.
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b[0], 0xFFFFFFFFu);
    EXPECT_EQ(b[1], 0u);
    // Fewer than 32 cells store nothing; a run of 255 + 1 carries on.
    EXPECT_EQ(Decode(32, 16, {2, 0, 0x00, 0x05})[0], 0u);
    // Each band covers 16 rows and starts with a two-byte length, low byte first; here 4, then 1
    // for the second band. The first run counts as written, later runs are one longer, and a byte
    // of 255 continues into the next. 257 ones and 31 zeros make 288 cells, so words 0 to 7 are
    // full and word 8 has just its lowest bit.
    b = Decode(32, 32, {4, 0, 0x00, 0xFF, 0x01, 0x1E, 1, 0, 0x00});
    EXPECT_EQ(b[0], 0xFFFFFFFFu) << "1 + 255 + 1 = 257 ones, then 31 zeros";
    EXPECT_EQ(b[8], 0x1u);
    EXPECT_EQ(b[9], 0u);
    EXPECT_EQ(b[16], 0u) << "the second band is empty";
    // A stream cut inside the length word or a run leaves the rest clear.
    for (std::vector<u8> cut : {std::vector<u8>{3}, std::vector<u8>{3, 0, 0x00, 0xFF}})
        for (u32 w : Decode(32, 16, cut))
            EXPECT_EQ(w, 0u);
    // A width of 48 is no multiple of 32, so the call reports failure; no data is supplied.
    TArray<u32> bits;
    EXPECT_FALSE(ChCliDecodeExplored(48, 16, nullptr, 0, &bits));
}

TEST(ChCliQuest, AnnounceFillAndReveal) {
    Scope s;
    M().exploredBegin({64, 32}, 0);
    u32 w = 0, h = 0;
    ChCliGetExploredSize(&w, &h);
    EXPECT_EQ(w, 64u);
    ASSERT_EQ(ChCliGetExploredBits().Count(), 64u);
    // A reveal sets the cell and its neighbours, clipped to the area. A row takes two words here,
    // so words 0 and 2 are the first two rows: at the corner columns 0 and 1 are set in both,
    // giving 0x3, and the third row, word 4, stays clear.
    M().exploredReveal({0, 0});
    EXPECT_EQ(ChCliGetExploredBits()[0], 0x3u);
    EXPECT_EQ(ChCliGetExploredBits()[2], 0x3u);
    EXPECT_EQ(ChCliGetExploredBits()[4], 0u);
    M().exploredReveal({63, 31});  // right and lower edges
    // Words 61 and 63 are the right halves of rows 30 and 31, where columns 62 and 63 are the top
    // two bits, 0xC0000000.
    EXPECT_EQ(ChCliGetExploredBits()[61], 0xC0000000u);
    EXPECT_EQ(ChCliGetExploredBits()[63], 0xC0000000u);
    EXPECT_EQ(Scope::Take(), (Lines{"ev 1000008d", "ev 1000008d"}));
    // Chunks: more words than announced are cut; the rest decodes once.
    M().exploredBegin({32, 16}, 5);
    // Bytes are taken low first, so this word holds 03 00 00 1F. With the first byte of the next
    // chunk it forms the five-byte stream that the band decoder test reads as one full row. Five
    // bytes need two words, so the third word sent is surplus.
    const u32 first[1] = {0x1F000003};
    const u32 second[2] = {0, 0xFFFFFFFF};
    M().exploredData(1, first);
    M().exploredData(2, second);
    EXPECT_EQ(ChCliGetExploredBits()[0], 0xFFFFFFFFu);
    M().exploredData(1, first);  // complete: dropped with a line
    EXPECT_EQ(Logs().size(), 1u);
}

TEST(ChCliQuest, RandomBitmapsThroughTheGameServer) {
    for (u32 seed : {1u, 2u}) {
        const std::filesystem::path dir = peer::FreshDir("tl_chcli_explored_");
        // The tool writes two outputs from one seed: the server script and the bitmap the client
        // must end up with. The paths are quoted because they pass through a shell.
        const std::string cmd = chartest::Python("explored.py") + " script 256 192 " + std::to_string(seed) + " '" +
                                (dir / "script.json").string() + "' '" + (dir / "words.txt").string() +
                                "' --reveal 0,0 100,50 255,191";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<u32> expected;
        std::ifstream in(dir / "words.txt");
        for (std::string line; std::getline(in, line);)
            expected.push_back(u32(std::stoul(line, nullptr, 16)));
        // One hexadecimal word per line, 1536 in all for 256 by 192 cells. Checking this first
        // separates a bad tool run from a decoding error.
        ASSERT_EQ(expected.size(), 256u * 192 / 32);

        // The scope is declared before the run, so it is destroyed after it and the recording seam
        // stays installed while the connection closes.
        Scope s(false);
        auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
        run->Connect();
        // The wait ends when exactly three explored events have arrived, matching the three
        // --reveal points in the command.
        ASSERT_TRUE(run->PumpUntil([&] {
            return std::count(Seen().begin(), Seen().end(), std::string("ev 1000008d")) == 3;
        })) << run->Transcript();
        const TArray<u32>& bits = ChCliGetExploredBits();
        EXPECT_EQ(std::vector<u32>(bits.begin(), bits.end()), expected) << seed;

        // The quest requests as the server decodes them.
        const AgentPos p = At(1, 2, 0);
        // Quest 6 has no marker and quest 7 has one, so showing them exercises both values of
        // no_marker in the requests below.
        M().questAddUnmarked(6, 0, nullptr, nullptr, nullptr, 0);
        M().questAdd(7, &p, 1, 0, nullptr, nullptr, nullptr, 0);
        ChCliQuestShow(6);
        ChCliQuestShow(7);
        ChCliQuestSend18(7);
        ChCliQuestSend19(6);
        ChCliQuestSend19(99);  // not in the log: nothing
        ChCliQuestClearActive();
        Lines received;
        // Lines from the rest of the session are filtered out by prefix. Order is kept, so the
        // comparison also checks the order in which the requests were sent.
        for (const std::string& line : run->ReceivedAfterLeaving())
            if (line.rfind("Quest", 0) == 0)
                received.push_back(line);
        EXPECT_EQ(received, (Lines{"QuestActiveChoose quest=6 no_marker=1", "QuestActiveChoose quest=7 no_marker=0",
                                   "QuestRequestLog quest=7", "QuestRequestChallenge quest=6", "QuestActiveNone"}))
            << run->Transcript();
    }
}

}  // namespace ChCliQuestTest
