#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/compress/CmpHuff.h"
#include "Base/compress/CmpIo.h"
#include "Base/rtl/Crc.h"

namespace {

using Bytes = std::vector<u8>;

// ------------------------------------------------------------ log capture

struct LogCapture {
    static inline std::vector<std::pair<u32, std::string>> lines;
    static void Sink(u32 level, const char* text) { lines.emplace_back(level, text); }
    LogCapture() {
        lines.clear();
        CmpSetLogSink(Sink);
    }
    ~LogCapture() { CmpSetLogSink(nullptr); }
};

// ------------------------------------------------------------ round trips

Bytes Pack(const Bytes& in, const Bytes* dict = nullptr) {
    Bytes out(in.size());
    u32 size = 0xDEADBEEF;
    CmpCompress(out.data(), &size, in.data(), u32(in.size()), dict ? dict->data() : nullptr,
                dict ? u32(dict->size()) : 0, 0);
    out.resize(size);
    return out;
}

// Packs and unpacks, checking the stored-form rule on the way.
Bytes RoundTrip(const Bytes& in, const Bytes* dict = nullptr) {
    Bytes packed = Pack(in, dict);
    if (packed.size() == in.size()) {
        EXPECT_EQ(packed, in) << "stored form must be the input itself";
    } else {
        EXPECT_TRUE(packed.size() % 4 == 0 && packed.size() + 4 <= in.size()) << packed.size();
    }
    Bytes back(in.size() + 1, 0xAA);
    EXPECT_TRUE(CmpDecompress(back.data(), u32(in.size()), packed.data(), u32(packed.size()),
                              dict ? dict->data() : nullptr, dict ? u32(dict->size()) : 0));
    EXPECT_EQ(0xAA, back.back()) << "wrote past the output";
    back.pop_back();
    EXPECT_EQ(back, in);
    return packed;
}

Bytes Random(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (u8& c : b)
        c = u8(rng());
    return b;
}

Bytes Text(size_t n, u32 seed) {
    static const char* words[] = {"the ", "archive ", "holds ", "every ", "asset; ", "files ", "arrive ",
                                  "from ", "servers\n", "and ", "a ", "dictionary ", "of ", "older ",
                                  "versions. ", "Quick ", "zephyr ", "0x1F4 ", "(mode) "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % std::size(words)];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(n);
    return b;
}

u32 HeaderMode(const Bytes& packed) { return packed[3] >> 4; }  // top bits of the first word

TEST(CmpRoundTrip, PlainModeOverDataKinds) {
    struct Case {
        const char* name;
        Bytes data;
        bool shrinks;
    } cases[] = {
        {"empty", {}, false},
        {"one byte", {0x41}, false},
        {"seven bytes", Bytes(7, 0), false},
        {"eight zero bytes", Bytes(8, 0), false},
        {"64 zero bytes", Bytes(64, 0), true},
        {"random", Random(100000, 1), false},
        {"text", Text(300000, 2), true},  // several blocks
        {"zeros", Bytes(300000, 0), true},
        {"period 3", [] { Bytes b(70000); for (size_t i = 0; i < b.size(); ++i) b[i] = "abc"[i % 3]; return b; }(), true},
        {"random with far repeats",
         [] { Bytes r = Random(20000, 3); Bytes b = r; b.insert(b.end(), r.begin(), r.end()); b.insert(b.end(), r.begin(), r.end()); return b; }(),
         true},
        {"128 byte values, few matches: full blocks",
         [] { Bytes b = Random(300000, 4); for (u8& c : b) c &= 0x7F; return b; }(), true},
        {"runs of 300", [] { Bytes b; for (int i = 0; i < 200; ++i) b.insert(b.end(), 300, u8(i * 7)); return b; }(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = RoundTrip(c.data);
        EXPECT_EQ(c.shrinks, packed.size() < c.data.size());
        if (packed.size() < c.data.size()) {
            EXPECT_EQ(0u, HeaderMode(packed));
        }
    }
}

// Records of small integers and floats, like model and map data.
Bytes Records(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    Bytes b;
    float x = 0;
    while (b.size() < n) {
        u32 rec[4] = {u32(b.size() / 16), u32(rng() % 64), 0, 0x3F800000};
        x += float(rng() % 100) / 50.0f;
        std::memcpy(&rec[2], &x, 4);
        b.insert(b.end(), reinterpret_cast<u8*>(rec), reinterpret_cast<u8*>(rec) + 16);
    }
    b.resize(n);
    return b;
}

// The packed bytes are part of what is stored and sent: a faster encoder must
// make the same parsing decisions. Sizes and checksums of fixed inputs.
TEST(CmpRoundTrip, PackedBytesStayTheSame) {
    const Bytes text = Text(300000, 11), records = Records(300000, 12);
    Bytes edited = records;
    std::mt19937 rng(13);
    for (int i = 0; i < 300; ++i)
        edited[rng() % edited.size()] ^= u8(rng());
    edited.erase(edited.begin() + 1000, edited.begin() + 1777);
    struct Case {
        const char* name;
        const Bytes* in;
        const Bytes* dict;
        u32 size, crc;
    } cases[] = {
        {"text", &text, nullptr, 47692, 0xDFC4D09D},
        {"records", &records, nullptr, 114040, 0x85070FDF},
        {"edited records", &edited, &records, 1188, 0x38657A76},
    };
    for (const Case& c : cases) {
        const Bytes packed = RoundTrip(*c.in, c.dict);
        EXPECT_EQ(packed.size(), c.size) << c.name;
        EXPECT_EQ(Crc32(0, packed.data(), u32(packed.size())), c.crc) << c.name;
    }
}

// The encoder reuses its search tables from call to call: what an earlier
// input left behind, short or long, never changes a later result.
TEST(CmpRoundTrip, PackedBytesIndependentOfEarlierCalls) {
    const Bytes shortText = Text(3000, 21), shortRecords = Records(900, 22), longText = Text(200000, 23);
    const Bytes shortDict = Records(1200, 22);
    const Bytes first = RoundTrip(shortText, nullptr), firstDict = RoundTrip(shortRecords, &shortDict);
    for (const Bytes* before : {&shortRecords, &longText, &shortText}) {
        RoundTrip(*before, nullptr);
        EXPECT_EQ(RoundTrip(shortText, nullptr), first);
        RoundTrip(*before, nullptr);
        EXPECT_EQ(RoundTrip(shortRecords, &shortDict), firstDict);
    }
}

TEST(CmpRoundTrip, DictionaryModeFindsTheOldVersion) {
    // Random data compresses only through the dictionary.
    Bytes old = Random(120000, 7);
    Bytes now = old;
    std::mt19937 rng(8);
    for (int i = 0; i < 60; ++i) {
        size_t at = rng() % (now.size() - 600);
        switch (i % 3) {
        case 0: now.erase(now.begin() + at, now.begin() + at + rng() % 500); break;
        case 1: { Bytes ins = Random(1 + rng() % 300, i); now.insert(now.begin() + at, ins.begin(), ins.end()); break; }
        default: now[at] ^= 0x5A; break;
        }
    }
    // A moved chunk: dictionary matches far from the expected position.
    now.insert(now.begin() + 1000, old.end() - 5000, old.end());
    Bytes packed = RoundTrip(now, &old);
    EXPECT_EQ(1u, HeaderMode(packed));
    EXPECT_LT(packed.size(), now.size() / 10);
    EXPECT_EQ(Pack(now).size(), now.size()) << "without the dictionary it cannot shrink";

    Bytes text = Text(50000, 9), textOld = Text(50000, 10);
    EXPECT_EQ(1u, HeaderMode(RoundTrip(text, &textOld)));
    Bytes zeros(90000, 0), ones(100000, 1);
    EXPECT_EQ(1u, HeaderMode(RoundTrip(zeros, &ones)));
    RoundTrip(Bytes(), &textOld);
}

TEST(CmpRoundTrip, DictionaryUsedOnlyWithinAFactorOfTwo) {
    Bytes in = Text(10000, 11);
    struct Case {
        size_t dictSize;
        u32 mode;
    } cases[] = {{5000, 1}, {4999, 0}, {20000, 1}, {20001, 0}};
    for (const Case& c : cases) {
        Bytes dict = Text(c.dictSize, 12);
        EXPECT_EQ(c.mode, HeaderMode(RoundTrip(in, &dict))) << c.dictSize;
    }
}

TEST(CmpDecompress, StoredAndSizeRules) {
    LogCapture log;
    Bytes in = {1, 2, 3, 4, 5};
    Bytes out(5);
    EXPECT_TRUE(CmpDecompress(out.data(), 5, in.data(), 5, nullptr, 0));
    EXPECT_EQ(out, in);
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(log.lines.empty());

    // An input larger than the output is corrupt data, not a crash.
    EXPECT_FALSE(CmpDecompress(out.data(), 4, in.data(), 5, nullptr, 0));
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(2u, log.lines[0].first);
    EXPECT_EQ("CmpDecompress(): corrupt data", log.lines[0].second);
}

TEST(CmpApiDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Bytes buf(64, 1), out(64);
    u32 size = 0;
    EXPECT_DEATH(CmpCompress(out.data(), &size, buf.data(), 64, nullptr, 0, 1), "flags");
    EXPECT_DEATH(CmpCompress(buf.data() + 8, &size, buf.data(), 32, nullptr, 0, 0), "Overlap");
    EXPECT_DEATH(CmpDecompress(out.data(), 64, buf.data(), 8, nullptr, 4), "dict");
    EXPECT_DEATH(CmpDecompress(out.data(), 64, buf.data(), 8, out.data() + 60, 8), "Overlap");
}

// ------------------------------------------------------------ code tables

// Codes as the format words them: the first symbol of the shortest length is
// all ones, each next one is one less, and a step to the next length doubles
// the next free code and adds one.
std::vector<u32> SpecCodes(const std::vector<u8>& lengths) {
    std::vector<u32> codes(lengths.size());
    u64 next = 0;
    for (u32 len = 1; len <= 31; ++len) {
        next = 2 * next + 1;
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len)
                codes[s] = u32(next--);
    }
    return codes;
}

TEST(CmpHuff, ItemCodeMatchesTheFormat) {
    std::vector<u8> lengths(ICmp::kItemLengths, ICmp::kItemLengths + 256);
    std::vector<u32> expect = SpecCodes(lengths);
    const u32* codes = ICmp::ItemCodes();
    for (u32 b = 0; b < 256; ++b)
        ASSERT_EQ(expect[b], codes[b]) << b;
    // Pinned by hand: 8, 9, 10 take 3 bits; then 0, 7, 11, 12 take 4.
    EXPECT_EQ(0b111u, codes[8]);
    EXPECT_EQ(0b101u, codes[10]);
    EXPECT_EQ(0b1001u, codes[0]);
    EXPECT_EQ(0b0110u, codes[12]);

    u32 got[3];
    const u8 over[3] = {1, 1, 1};
    EXPECT_FALSE(ICmp::HuffAssignCodes(over, 3, got));
}

TEST(CmpHuff, LengthsRespectTheLimit) {
    // Fibonacci frequencies make the deepest possible tree.
    u32 freqs[30];
    freqs[0] = freqs[1] = 1;
    for (int i = 2; i < 30; ++i)
        freqs[i] = freqs[i - 1] + freqs[i - 2];
    for (u32 limit : {31u, 12u, 5u}) {
        SCOPED_TRACE(limit);
        u8 lengths[30];
        ICmp::HuffBuildLengths(freqs, 30, limit, lengths);
        u64 kraft = 0;
        u32 longest = 0;
        for (u8 l : lengths) {
            ASSERT_GE(l, 1);
            kraft += u64(1) << (31 - l);
            longest = std::max<u32>(longest, l);
        }
        EXPECT_EQ(u64(1) << 31, kraft) << "code must stay complete";
        EXPECT_EQ(std::min(limit, 29u), longest);
        EXPECT_LE(lengths[29], lengths[0]) << "frequent symbols get shorter codes";
    }
    u32 one[4] = {0, 0, 9, 0};
    u8 lengths[4];
    ICmp::HuffBuildLengths(one, 4, 31, lengths);
    EXPECT_EQ((std::vector<u8>{0, 0, 1, 0}), std::vector<u8>(lengths, lengths + 4));
}

// ------------------------------------------------------------ hand-built streams

// Most significant bit first into little-endian 32-bit words.
struct Bits {
    std::vector<u32> words;
    u32 cur = 0, n = 0;
    void Put(u32 v, u32 bits) {
        for (u32 i = bits; i-- > 0;) {
            cur = cur << 1 | ((v >> i) & 1);
            if (++n == 32) {
                words.push_back(cur);
                cur = n = 0;
            }
        }
    }
    Bytes Get() const {
        std::vector<u32> w = words;
        if (n)
            w.push_back(cur << (32 - n));
        Bytes b;
        for (u32 x : w)
            for (int i = 0; i < 4; ++i)
                b.push_back(u8(x >> (8 * i)));
        return b;
    }
};

void PutItem(Bits& bits, u32 run, u32 len) {
    static const std::vector<u32> codes =
        SpecCodes(std::vector<u8>(ICmp::kItemLengths, ICmp::kItemLengths + 256));
    u32 b = (run - 1) << 5 | len;
    bits.Put(codes[b], ICmp::kItemLengths[b]);
}

// A code table given as {symbol: length}; the description groups runs of
// equal lengths.
struct Table {
    u32 n;
    std::map<u32, u8> used;
    std::vector<u32> codes;
    std::vector<u8> lengths;
    Table(u32 count, std::map<u32, u8> u) : n(count), used(std::move(u)), lengths(count) {
        for (auto [s, l] : used)
            lengths[s] = l;
        codes = SpecCodes(lengths);
    }
    void Describe(Bits& bits) const {
        bits.Put(n, 16);
        for (u32 s = n; s > 0;) {
            u32 run = 1;
            while (run < 8 && run < s && lengths[s - 1 - run] == lengths[s - 1])
                ++run;
            PutItem(bits, run, lengths[s - 1]);
            s -= run;
        }
    }
    void Put(Bits& bits, u32 sym, u32 times = 1) const {
        while (times--)
            bits.Put(codes[sym], lengths[sym]);
    }
};

struct Outcome {
    bool ok;
    Bytes out;
};

Outcome Unpack(const Bytes& stream, u32 outSize, const Bytes& dict = {}) {
    LogCapture log;
    Bytes in = stream;
    if (in.size() >= outSize)  // keep it a packed stream, not the stored form
        ADD_FAILURE() << "stream of " << in.size() << " bytes for " << outSize;
    Bytes out(outSize);
    bool ok = CmpDecompress(out.data(), outSize, in.data(), u32(in.size()), dict.empty() ? nullptr : dict.data(),
                            u32(dict.size()));
    EXPECT_EQ(ok ? 0u : 1u, log.lines.size());
    return {ok, out};
}

Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

constexpr u32 kTail = 100;

// Trailing symbols keep hand-built streams shorter than their output.
Bytes WithTail(Bytes b, u8 c) {
    b.insert(b.end(), kTail, c);
    return b;
}

Bytes Stream(const Bits& bits) { return bits.Get(); }

TEST(CmpStream, ModeAboveOneFails) {
    for (u32 mode : {2u, 15u}) {
        Bits b;
        b.Put(mode, 4);
        b.Put(2, 4);
        EXPECT_FALSE(Unpack(Stream(b), 100).ok) << mode;
    }
}

// `prefix` literal '0's, literals 0..9 (codes 4 bits), a match: length code 12
// (v = 16 + extra 2 bits), distance code 6 (8 + extra 2 bits, + 1), then
// `tail` literal '0's. Prefix and tail keep the stream shorter than its output.
Bytes MatchStream(u32 matchOffset, u32 lenExtra, u32 distExtra, u32 prefix, u32 tail) {
    std::map<u32, u8> litUse;
    for (u32 c = '0'; c <= '9'; ++c)
        litUse[c] = 4;
    litUse[256 + 12] = 4;
    Table lit(285, litUse), dist(32, {{6, 1}, {2, 1}});
    Bits b;
    b.Put(0, 4);
    b.Put(matchOffset, 4);
    lit.Describe(b);
    dist.Describe(b);
    b.Put(0, 4);
    lit.Put(b, '0', prefix);
    for (u32 c = '0'; c <= '9'; ++c)
        lit.Put(b, c);
    lit.Put(b, 256 + 12);
    b.Put(lenExtra, 2);
    dist.Put(b, 6);
    b.Put(distExtra, 2);
    lit.Put(b, '0', tail);
    return Stream(b);
}

Bytes Repeat(Bytes head, size_t back, size_t len) {
    for (size_t i = 0; i < len; ++i)
        head.push_back(head[head.size() - back]);
    return head;
}

TEST(CmpStream, MatchesAndTheirExtraBits) {
    Bytes digits = Str("0123456789");
    auto tailed = [](Bytes b, size_t keep) {
        b.insert(b.end(), 2 * kTail, '0');
        b.resize(keep);
        return b;
    };
    struct Case {
        const char* name;
        u32 matchOffset, lenExtra, distExtra, prefix, tail, outSize;
        bool ok;
        Bytes expect;
    } cases[] = {
        // extra bits are read most significant first: 0b10 = 2, 0b01 = 1
        {"distance = bytes so far", 2, 0b10, 0b01, 0, kTail, 31 + kTail, true,
         tailed(Repeat(digits, 10, 21), 31 + kTail)},
        {"header offset M", 3, 0b10, 0b01, 0, kTail, 32 + kTail, true, tailed(Repeat(digits, 10, 22), 32 + kTail)},
        {"overlapping copy", 2, 0b10, 0b00, 0, kTail, 31 + kTail, true, tailed(Repeat(digits, 9, 21), 31 + kTail)},
        {"output full before the stream ends", 2, 0b10, 0b01, 0, 2 * kTail, 31 + 3 * kTail / 2, true,
         tailed(Repeat(digits, 10, 21), 31 + 3 * kTail / 2)},
        {"distance one past the start", 2, 0b10, 0b10, 0, 0, 200, false, {}},
        {"match past the output", 2, 0b10, 0b01, kTail, 0, kTail + 31 - 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = Unpack(MatchStream(c.matchOffset, c.lenExtra, c.distExtra, c.prefix, c.tail), c.outSize);
        EXPECT_EQ(c.ok, o.ok);
        if (c.ok) {
            EXPECT_EQ(c.expect, o.out);
        }
    }
}

TEST(CmpStream, CodeDescriptions) {
    // Returns the stream: header, the given literal/length and distance
    // descriptions, then `syms` coded with the literal/length table.
    auto make = [](std::function<void(Bits&)> describe, const Table& lit, std::vector<u32> syms) {
        Bits b;
        b.Put(0, 4);
        b.Put(2, 4);
        describe(b);
        b.Put(0, 4);
        for (u32 s : syms)
            lit.Put(b, s);
        return Stream(b);
    };
    Table ab(285, {{'A', 2}, {'B', 2}, {256, 1}});
    // A one-symbol distance alphabet with a length-0 item: the match reads no
    // distance bits, so the B after it still decodes.
    std::vector<u32> syms = {'A', 256, 'B'};
    syms.insert(syms.end(), kTail, 'B');
    Outcome o = Unpack(make([&](Bits& b) { ab.Describe(b); b.Put(1, 16); PutItem(b, 1, 0); }, ab, syms), 5 + kTail);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(WithTail(Str("AAAAB"), 'B'), o.out);

    auto zeros = [](Bits& b, u32 count) {
        for (; count > 0; count -= std::min(count, 8u))
            PutItem(b, std::min(count, 8u), 0);
    };
    // Lengths given by runs of up to 8: symbols 284..67 none, one item for
    // 'B' and 'A' (66, 65) of length 1, 64..0 none. An all-empty distance
    // table is allowed.
    auto runs = [&](Bits& b) {
        b.Put(285, 16);
        zeros(b, 284 - 67 + 1);
        PutItem(b, 2, 1);
        zeros(b, 65);
        b.Put(32, 16);
        zeros(b, 32);
    };
    Table onlyAB(285, {{'A', 1}, {'B', 1}});
    syms = {'B', 'A', 'A'};
    syms.insert(syms.end(), kTail, 'A');
    o = Unpack(make(runs, onlyAB, syms), 3 + kTail);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(WithTail(Str("BAA"), 'A'), o.out);

    // Each stream below would go on to decode zero bits as literals if the
    // bad description were tolerated.
    auto constDist = [](Bits& b) {
        b.Put(1, 16);
        PutItem(b, 1, 0);
    };
    struct Bad {
        const char* name;
        std::function<void(Bits&)> describe;
        std::vector<u32> syms;
    } bad[] = {
        {"item covers more symbols than remain",
         [&](Bits& b) { b.Put(2, 16); PutItem(b, 1, 1); PutItem(b, 2, 1); constDist(b); }, {}},
        {"over-subscribed", [&](Bits& b) { b.Put(3, 16); PutItem(b, 3, 1); constDist(b); }, {}},
        {"count above the alphabet",  // 285 is "1", 0 is "01", 1 is "00"
         [&](Bits& b) { b.Put(286, 16); PutItem(b, 1, 1); zeros(b, 283); PutItem(b, 2, 2); constDist(b); }, {}},
        {"count of zero", [&](Bits& b) { b.Put(0, 16); constDist(b); }, {}},
        {"distance symbol 30", [&](Bits& b) { ab.Describe(b); b.Put(31, 16); PutItem(b, 1, 0); }, {'A', 256}},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Unpack(make(c.describe, ab, c.syms), 64).ok);
    }

    // A code with unused bit patterns: 'A' is 1, a 0 bit matches nothing.
    Table lone(285, {{'A', 1}});
    Bits b;
    b.Put(0, 4);
    b.Put(2, 4);
    lone.Describe(b);
    b.Put(1, 16);
    PutItem(b, 1, 0);
    b.Put(0, 4);
    b.Put(0b110, 3);
    EXPECT_FALSE(Unpack(Stream(b), 100).ok);
}

TEST(CmpStream, BlockEndsAfterItsSymbolCount) {
    Table onlyA(285, {{'A', 1}}), onlyB(285, {{'B', 1}});
    Bits b;
    b.Put(0, 4);
    b.Put(2, 4);
    for (const Table* t : {&onlyA, &onlyB}) {
        t->Describe(b);
        b.Put(1, 16);
        PutItem(b, 1, 0);
        b.Put(0, 4);  // n = 0: 4096 symbols
        for (int i = 0; i < 4096; ++i)
            t->Put(b, t == &onlyA ? 'A' : 'B');
    }
    Outcome o = Unpack(Stream(b), 4097);
    ASSERT_TRUE(o.ok);
    Bytes expect(4096, 'A');
    expect.push_back('B');
    EXPECT_EQ(expect, o.out);
}

// Mode 1: dictionary matches. Offsets are coded by magnitude code k = w / 2
// (even w positive, odd w negative) with extra bits.
struct DictStream {
    Bits b;
    Table lit{314, {{'x', 2}, {285, 2}, {286, 2}}};  // 'x', dictionary match of 6 or 7
    Table dist{32, {}};
    std::map<u32, u8> offUse;
    std::unique_ptr<Table> off;
    DictStream() {
        for (u32 w = 0; w < 124; ++w)
            offUse[w] = 7;  // 124 codes of 7 bits fit
        off = std::make_unique<Table>(124, offUse);
        b.Put(1, 4);
        b.Put(2, 4);
        b.Put(5, 4);
        lit.Describe(b);
        dist.Describe(b);
        off->Describe(b);
        b.Put(0, 4);
    }
    // A dictionary match of 6 bytes at signed offset s from the expected position.
    void Match(i64 s) {
        lit.Put(b, 285);
        u32 mag = u32(s < 0 ? -s : s);
        u32 k = 0;
        while (k < 61 && ICmp::OffsetBase(k + 1) <= mag)
            ++k;
        off->Put(b, 2 * k + (s > 0 ? 0 : 1));
        b.Put(mag - ICmp::OffsetBase(k), ICmp::OffsetExtra(k));
    }
};

TEST(CmpStream, DictionaryMatchesAndResync) {
    Bytes dict = Random(4000, 21);
    auto at = [&](size_t p, size_t n) { return Bytes(dict.begin() + p, dict.begin() + p + n); };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes r;
        for (const Bytes& p : parts)
            r.insert(r.end(), p.begin(), p.end());
        return r;
    };
    struct Case {
        const char* name;
        i64 second;   // position of the second match, relative to the first (1000)
        size_t third;  // where a zero offset then copies from
    } cases[] = {
        // The first match jumps 1000 away from 0: the expected position only
        // advances, to 6. The second match resyncs when it lies within 261.
        {"within 261 after", 261, 1000 + 261 + 6},
        {"within 261 before", -261, 1000 - 261 + 6},
        {"262 after", 262, 12},
        {"far before", -900, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictStream s;
        s.Match(1000);                           // E 0 -> p 1000, far from P = 0: E = 6
        s.Match(1000 + c.second - 6);            // p = 1000 + second
        s.Match(0);                              // zero offset, odd code
        s.lit.Put(s.b, 'x', kTail);
        Outcome o = Unpack(Stream(s.b), 18 + kTail, dict);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(WithTail(cat({at(1000, 6), at(size_t(1000 + c.second), 6), at(c.third, 6)}), 'x'), o.out);
    }

    struct Bad {
        const char* name;
        i64 offset;
    } bad[] = {{"before the dictionary", -1}, {"past its end", 4000 - 5}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        DictStream s;
        s.Match(c.offset);
        EXPECT_FALSE(Unpack(Stream(s.b), 200, dict).ok);
    }
    DictStream s;
    s.Match(4000 - 6);
    s.lit.Put(s.b, 'x', kTail);
    Outcome o = Unpack(Stream(s.b), 6 + kTail, dict);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(WithTail(at(4000 - 6, 6), 'x'), o.out);
    EXPECT_FALSE(Unpack(Stream(s.b), 6 + kTail, Bytes(3999, 1)).ok) << "same stream, one byte less dictionary";
}

}  // namespace
