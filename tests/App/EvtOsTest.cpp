/*
 * Checks how operating system input turns into program events. Translate feeds a list of
 * OsInputRecord values through EvtOsTranslate into a new context, empties its input queue and
 * returns the event ids and payloads for comparison. Held keys, buttons and the pointer position
 * carry over from one record to the next, so the order within a list matters, and EvtOsTestReset
 * clears them between lists. The other tests cover the pump from window messages, the input method
 * indicator and the blocks that records refer to by number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/os/OsInput.h"
#include "Base/rtl/Mem.h"

namespace {

struct Posted {
    u32 id;
    std::vector<u32> words;
};

// Translates records into a fresh context's input queue and reads it back.
std::vector<Posted> Translate(const std::vector<OsInputRecord>& records) {
    // The translation state lives outside the context, so a new context alone would still see keys
    // held by the previous case.
    EvtOsTestReset();
    EvtContext c;
    for (const OsInputRecord& r : records)
        EvtOsTranslate(&c, r);
    std::vector<Posted> out;
    EvtQueueReader reader;
    EvtQueueTakeAll(&c.input, &reader);
    EvtQueueItem item;
    while (EvtQueueNext(&reader, &item)) {
        Posted p{item.id, std::vector<u32>(item.size / 4)};
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!p.words.empty())
            std::memcpy(p.words.data(), item.payload, p.words.size() * 4);
        out.push_back(p);
    }
    EvtQueueEnd(&reader);
    return out;
}

// The last field, the block number, is 0 here. Tests that need a block fill in the record
// themselves.
OsInputRecord R(u32 kind, u32 x, u32 y, u32 value, u32 flags = 0) {
    return OsInputRecord{kind, x, y, value, flags, 0};
}

std::vector<u32> Ids(const std::vector<Posted>& posted) {
    std::vector<u32> ids;
    for (auto& p : posted)
        ids.push_back(p.id);
    return ids;
}

float F(u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

TEST(EvtOsTranslate, KeysFollowTheSpecialCases) {
    // A lone print screen release gets a press put before it, giving 20 and 21, while other lone
    // releases give nothing. On deactivation keys 2 and 50 are both released, so the later release
    // of 50 adds no event. The six plain records yield three events.
    const struct {
        const char* name;
        std::vector<OsInputRecord> records;
        std::vector<u32> ids;
    } cases[] = {
        {"print screen up alone", {R(14, 0, 0, 16)}, {20, 21}},
        {"other key up alone", {R(14, 0, 0, 40)}, {}},
        {"deactivation releases held keys",
         {R(13, 0, 0, 2), R(13, 0, 0, 50), R(24, 0, 0, 0), R(14, 0, 0, 50)},
         {20, 20, 21, 21}},
        {"activation keeps them", {R(13, 0, 0, 2), R(24, 0, 0, 1)}, {20}},
        {"key past the table", {R(13, 0, 0, 117)}, {}},
        {"plain kinds", {R(2, 0, 0, 0), R(15, 0, 0, 0), R(25, 0, 0, 0), R(1, 0, 0, 0), R(27, 0, 0, 0), R(99, 0, 0, 0)}, {8, 22, 31}},
    };
    for (auto& k : cases)
        EXPECT_EQ(Ids(Translate(k.records)), k.ids) << k.name;
    // Key 2 is never released, so the key and the character after it both carry 4 as their third
    // word.
    auto shifted = Translate({R(13, 0, 0, 2), R(13, 0, 0, 40, 0x4000), R(7, 0, 0, 'A', 0x4000)});
    ASSERT_EQ(shifted.size(), 3u);
    EXPECT_EQ(shifted[1].words, std::vector<u32>({40, 0x4000, 4}));  // Shift held
    EXPECT_EQ(shifted[2].id, u32(EvtIdChar));
    EXPECT_EQ(shifted[2].words, std::vector<u32>({'A', 0x4000, 4}));
}

TEST(EvtOsTranslate, PointerPositionsAreNormalisedAndDeduplicated) {
    auto posted = Translate({
        R(18, 10, 10, 0),       // before any size: axes 0, the kept place: nothing
        R(26, 200, 100, 0),     // size
        R(16, 50, 25, 0),       // left down
        R(18, 50, 25, 0),       // same place: nothing
        R(18, 100, 50, 0),      // move
        R(16, 1, 1, 0),         // already down: ignored
        R(19, 100, 50, 1),      // right button was not down: ignored
        R(20, 0, 0, 0),         // buttons lost
    });
    ASSERT_EQ(Ids(posted), std::vector<u32>({32, 24, 26, 27}));
    // A blank entry in front shifts the indices by one, so the size event is posted[1] and the
    // moves follow from there.
    posted.insert(posted.begin(), Posted{});
    EXPECT_EQ(posted[1].words, std::vector<u32>({200, 100}));
    // Positions are divided by the window size, and y counts from the bottom: 50 / 200 = 0.25 and
    // 1 - 25 / 100 = 0.75.
    EXPECT_EQ(F(posted[2].words[2]), 0.25f);
    EXPECT_EQ(F(posted[2].words[3]), 0.75f);
    EXPECT_EQ(posted[2].words[4], 1u);  // held after the event
    EXPECT_EQ(F(posted[3].words[2]), 0.5f);
    EXPECT_EQ(F(posted[3].words[3]), 0.5f);
    EXPECT_EQ(posted[4].words[0], 0u);  // released at the kept position
    EXPECT_EQ(F(posted[4].words[2]), 0.5f);
    EXPECT_EQ(posted[4].words[4], 0u);
}

}  // namespace

namespace {

TEST(EvtPumpOs, QueuedWindowMessagesBecomeEvents) {
    OsInputTestReset();
    EvtOsTestReset();
    OsInputEntry size{};
    size.message = 0x05;  // size: width 640, height 480
    // Width sits in the low 16 bits and height in the high 16, so the value is 0x01E00280.
    size.lParam = intptr_t((480u << 16) | 640u);
    OsInputPostMessage(&size);
    EvtContext c;
    EXPECT_EQ(EvtPumpOs(&c), 0u);
    EvtQueueReader reader;
    EvtQueueTakeAll(&c.input, &reader);
    EvtQueueItem item;
    ASSERT_TRUE(EvtQueueNext(&reader, &item));
    EXPECT_EQ(item.id, u32(EvtIdWindowSize));
    u32 wh[2];
    std::memcpy(wh, item.payload, 8);
    EXPECT_EQ(wh[0], 640u);
    EXPECT_EQ(wh[1], 480u);
    EXPECT_FALSE(EvtQueueNext(&reader, &item));
    EvtQueueEnd(&reader);
}

}  // namespace

namespace {

// The indicator pair: state records write {state word, language kind}, the
// focused edit box its own pair, and the last writer wins.
TEST(EvtOsImeIndicator, StateRecordsAndTheEditBoxShareThePair) {
    Translate({R(8, 0, 0, 0x20001, 3)});
    // The context used by Translate is already gone, so the pair must be kept outside it. The
    // record's value gives the state and its flags give the mode.
    EXPECT_EQ(EvtOsGetImeIndicator(), 0x20001u);
    EXPECT_EQ(EvtOsGetImeIndicatorMode(), 3u);
    EvtOsSetImeIndicator(7, 5);
    EXPECT_EQ(EvtOsGetImeIndicator(), 7u);
    EXPECT_EQ(EvtOsGetImeIndicatorMode(), 5u);
}

}  // namespace

namespace {

// Copies the words into an allocated block, hands it to the input layer and returns the number by
// which a record refers to it. The block is not freed here.
u32 Keep(std::initializer_list<u32> words) {
    void* b = MemAlloc(u32(words.size() * 4), 0, "EvtOsTest", __LINE__);
    std::memcpy(b, std::data(words), words.size() * 4);
    return OsInputKeepBlock(b);
}

// The layer's records go inline behind their headers, so recordings carry
// them; a number not kept, or a block shorter than its header says, gives
// the header alone.
TEST(EvtOsTranslate, InputMethodBlocksGoInline) {
    // The eighth word is the byte length of what follows: 8 bytes for the two words 0x61 and 0x62.
    const u32 cand = Keep({1, 2, 1, 0, 0, 9, 2, 8, 0x61, 0x62});
    const u32 reading = Keep({1, 1, 0xFFFFFFFF, 4, 0x3105});
    const u32 comp = Keep({0, 1, 1, 1, 0, 0, 4, 0, 0x6B});
    // This header promises 4000 bytes but nothing follows it, so only its eight words may be
    // copied.
    const u32 lying = Keep({1, 2, 1, 0, 0, 9, 2, 4000});
    OsInputRecord r4{4, 0, 0, 0, 0, cand}, r9{9, 0, 0, 0, 0, reading}, r12{12, 0, 0, 0, 0, comp},
        r5{5, 0, 0, 0, 0, lying}, none{5, 0, 0, 0, 0, 77};
    const auto got = Translate({r4, r9, r12, r5, none});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].id, 10u);
    EXPECT_EQ(got[0].words, (std::vector<u32>{1, 2, 1, 0, 0, 9, 2, 8, 0x61, 0x62}));
    EXPECT_EQ(got[1].id, 15u);
    EXPECT_EQ(got[1].words, (std::vector<u32>{1, 1, 0xFFFFFFFF, 4, 0x3105}));
    EXPECT_EQ(got[2].id, 18u);
    // Nine words went in and ten come out: the event has one more zero word before 0x6B.
    EXPECT_EQ(got[2].words, (std::vector<u32>{0, 1, 1, 1, 0, 0, 4, 0, 0, 0x6B}));
    EXPECT_EQ(got[3].id, 12u);
    EXPECT_EQ(got[3].words.size(), 8u);
    // No block was kept under number 77, so the event carries a header of eight zero words.
    EXPECT_EQ(got[4].words, std::vector<u32>(8, 0));
    EXPECT_EQ(OsInputTakeBlock(cand), nullptr);  // taken once
}

}  // namespace
