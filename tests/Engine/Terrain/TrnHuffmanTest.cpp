/*
 * Checks the Huffman coder from both sides: tables from the Python builder pin the codes and
 * lookup entries, messages in random and extreme symbol mixes go through the coder's own writer
 * and back, and hand-packed bad tables must be refused. On the reading side a table is read and
 * then built before its codes are used; on the writing side TrnHuffmanFromFrequencies alone makes
 * it ready.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Terrain/TrnHuffman.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace {

// Frees the table also when a failed ASSERT returns early from a test.
struct TableDeleter {
    void operator()(TrnHuffmanTable* t) const { TrnHuffmanDestroy(t); }
};
using TablePtr = std::unique_ptr<TrnHuffmanTable, TableDeleter>;

TablePtr MakeTable(u32 symbols = 1024, u32 maxLength = 18) {
    return TablePtr(TrnHuffmanCreate(symbols, maxLength));
}

// A table written by the Python builder from "symbol:length" items.
TrnBytes BuilderTable(u32 symbols, u32 maxLength, const std::string& items) {
    TrnScratchFiles files;
    std::string out = files.Add("table.bin");
    EXPECT_EQ(TrnBuilder("table " + std::to_string(symbols) + " " + std::to_string(maxLength) + " " + items + " " + out), 0);
    return TrnReadFile(out);
}

bool ReadBytes(TrnHuffmanTable* t, const TrnBytes& bytes, TrnBitReader* r) {
    TrnBitReaderInit(r, bytes.data(), bytes.data() + bytes.size());
    return TrnHuffmanReadTable(t, r, 8);
}

}  // namespace

TEST(TrnHuffman, CanonicalCodesAndFastEntriesFromBuilderTables) {
    TablePtr t = MakeTable();
    TrnBitReader r;

    // One code of length 1: the 128 entries starting with bit 0.
    ASSERT_TRUE(ReadBytes(t.get(), BuilderTable(1024, 18, "700:1"), &r));
    TrnHuffmanBuild(t.get());
    EXPECT_EQ(t->total, 1u);
    EXPECT_EQ(t->codes[700].code, 0u);
    EXPECT_EQ(t->codes[700].length, 1u);
    for (u32 e = 0; e < 256; ++e) {
        EXPECT_EQ(t->fastLength[e], e < 128 ? 1u : 0u) << e;
        // Length 0 marks a prefix without a fast entry, so the symbol is compared only where a
        // length is set.
        if (e < 128) {
            EXPECT_EQ(t->fastSymbol[e], 700u);
        }
    }

    // Lengths 2, 2, 3 in list order give 00, 01, 100.
    ASSERT_TRUE(ReadBytes(t.get(), BuilderTable(1024, 18, "9:2 4:2 1000:3"), &r));
    TrnHuffmanBuild(t.get());
    EXPECT_EQ(t->codes[9].code, 0u);
    EXPECT_EQ(t->codes[4].code, 1u);
    EXPECT_EQ(t->codes[1000].code, 4u);
    EXPECT_EQ(t->codes[1000].length, 3u);
    // The index is the next eight bits: 00 covers 0x00 to 0x3F, 01 covers 0x40 to 0x7F and 100
    // covers 0x80 to 0x9F. 0xA0 starts with 101, which no code has.
    EXPECT_EQ(t->fastSymbol[0x3F], 9u);
    EXPECT_EQ(t->fastSymbol[0x40], 4u);
    EXPECT_EQ(t->fastSymbol[0x9F], 1000u);
    EXPECT_EQ(t->fastLength[0xA0], 0u);
    EXPECT_EQ(t->lastCode[2], 1u);
    // No code has length 1 now. The table object is reused, so a value left from the first table
    // would show here.
    EXPECT_EQ(t->lastCode[1], 0xFFFFFFFFu);
}

// Codes of every length to 18 decode through the table and the bit walk;
// a pattern without a code gives its first eight bits.
TEST(TrnHuffman, DecodesLongCodesAndUncodedPatterns) {
    std::string items;
    // Symbols 100 to 117 get lengths 1 to 18, one code each: 0, 10, 110 and so on.
    for (u32 s = 0; s < 18; ++s)
        items += std::to_string(100 + s) + ":" + std::to_string(s + 1) + " ";
    TrnBytes table = BuilderTable(1024, 18, items);
    TablePtr t = MakeTable();
    TrnBitReader r;
    ASSERT_TRUE(ReadBytes(t.get(), table, &r));
    TrnHuffmanBuild(t.get());
    for (u32 s = 0; s < 18; ++s)
        EXPECT_EQ(t->codes[100 + s].length, s + 1);

    TrnBits b;
    for (u32 s = 0; s < 18; ++s)
        b.Put(t->codes[100 + s].code, t->codes[100 + s].length);
    b.Put(0x3FFFF, 18);  // all ones: the 18-bit code space is one short
    TrnBitReader in;
    TrnBitReaderInit(&in, b.bytes.data(), b.bytes.data() + b.bytes.size());
    for (u32 s = 0; s < 18; ++s)
        EXPECT_EQ(TrnHuffmanDecode(t.get(), &in), 100 + s);
    // The last code is seventeen ones and a zero, which leaves only eighteen ones uncoded.
    EXPECT_EQ(t->codes[117].code, 0x3FFFEu);
    EXPECT_EQ(TrnHuffmanDecode(t.get(), &in), 0xFFu);
}

// Frequencies of every shape round-trip through the written table, and the
// Fibonacci case that would need codes past 18 bits is flattened to fit.
TEST(TrnHuffman, FrequenciesRoundTripWithinTheLengthLimit) {
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        std::vector<u32> freq(1024, 0);
        // An upper bound: the draws below can hit the same symbol twice.
        u32 used = 1 + rng() % 1024;
        if (round == 0) {
            freq[5] = 1;  // a single symbol still gets a 1-bit code
        } else if (round == 1) {
            // The counts run 1, 1, 2, 3, 5 and so on; without a limit, 30 of them make a tree 29
            // levels deep.
            u32 a = 1, b = 1;
            for (u32 s = 0; s < 30; ++s, b = a + b, a = b - a)
                freq[s * 7] = a;
        } else {
            // Three draws in four add 1 to 5 and the fourth up to 5000, which mixes short and long
            // codes.
            for (u32 i = 0; i < used; ++i)
                freq[rng() % 1024] += 1 + (rng() % 4 ? rng() % 5 : rng() % 5000);
        }
        TablePtr enc = MakeTable();
        TrnHuffmanFromFrequencies(enc.get(), freq.data());
        u32 deepest = 0;
        for (u32 s = 0; s < 1024; ++s) {
            ASSERT_EQ(enc->codes[s].length > 0, freq[s] > 0) << s;
            deepest = std::max(deepest, enc->codes[s].length);
        }
        EXPECT_LE(deepest, 18u);

        // 300 codes of at most 18 bits need no more than 675 bytes; the rest is room for the
        // table.
        std::vector<u8> buffer(8192);
        TrnBitWriter w;
        TrnBitWriterInit(&w, buffer.data(), 8 * buffer.size());
        // The message follows the table in the same bit stream, so decoding also checks that the
        // table reader stops at exactly the right bit.
        TrnHuffmanWriteTable(enc.get(), &w, 8);
        std::vector<u32> message;
        for (int i = 0; i < 300; ++i) {
            u32 s = rng() % 1024;
            // Moves on to the next symbol that has a code, wrapping at 1024. It ends because every
            // round sets at least one frequency.
            while (!freq[s])
                s = (s + 1) % 1024;
            message.push_back(s);
            TrnHuffmanEncode(enc.get(), &w, s);
        }
        // Must come before the byte count is taken for the reader, so that the last codes are
        // included.
        TrnBitWriterFlush(&w);

        TablePtr dec = MakeTable();
        TrnBitReader r;
        TrnBitReaderInit(&r, buffer.data(), buffer.data() + TrnBitWriterBytes(&w));
        ASSERT_TRUE(TrnHuffmanReadTable(dec.get(), &r, 8));
        TrnHuffmanBuild(dec.get());
        for (u32 s : message)
            ASSERT_EQ(TrnHuffmanDecode(dec.get(), &r), s);
    }
}

TEST(TrnHuffman, RejectsTablesTheDataCannotHold) {
    struct Case {
        const char* what;
        u32 symbols;
        u32 width;                // count width field
        std::vector<u32> counts;  // lengths 1..
        std::vector<u32> list;
        u32 trailing;             // zero bytes after the table
    } cases[] = {
        {"count width 33", 1024, 32, {1}, {0}, 8},
        {"count width 256", 1024, 255, {1}, {0}, 8},
        {"three codes of length 1", 1024, 2, {3}, {1, 2, 3}, 8},
        {"more 18-bit codes than exist", 1024, 19, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 262145}, {}, 8},
        {"symbols past the end", 1024, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 900}, {1, 2}, 0},
        {"counts use every bit", 1024, 31, {0, 0, 0}, {}, 0},
        {"symbol outside the alphabet", 1000, 1, {2}, {3, 1010}, 8},
    };
    for (const Case& c : cases) {
        TrnBits b;
        b.Put(c.width, 8);
        // The field holds the width less one, so 10 means 11-bit counts, enough for 900. Widths
        // past 32 are the error under test, and their counts are packed in one bit.
        u32 w = c.width + 1 > 32 ? 1 : c.width + 1;
        for (u32 l = 0; l < 18; ++l)
            b.Put(l < c.counts.size() ? c.counts[l] : 0, w);
        // Ten bits can hold 1010, so only the check against the alphabet of 1000 can refuse that
        // symbol.
        for (u32 s : c.list)
            b.Put(s, 10);
        // The padding keeps a short table such as three codes of length 1 from failing merely
        // because the data ran out; the cases with none test just that.
        b.bytes.resize(b.bytes.size() + c.trailing);
        TablePtr t = MakeTable(c.symbols, 18);
        TrnBitReader r;
        EXPECT_FALSE(ReadBytes(t.get(), b.bytes, &r)) << c.what;
    }
}
