#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrStage.h"

namespace {

using Rec = std::array<i32, 9>;
using Pass = std::vector<Rec>;

// A compiled stage and a compiled pass end, word for word.
Rec S(i32 colour, i32 alpha, i32 flags, i32 texture) {
    return {0, colour, alpha, flags, texture, 0, 0, -1, 0};
}
Rec E(i32 op, i32 flags = 0) {
    return {0, op, 24, flags, -1, 0x7FFFFFFF, -1, -1, -1};
}

Rec Words(const GrMatStage& s) {
    return {s.operands, s.colorOp, s.alphaOp, s.flags, s.texture, s.coords, s.transform,
            s.program[0], s.program[1]};
}

struct Driven {
    std::vector<Pass> passes;
    std::vector<u32> caps;
    std::vector<u32> last;
};

// Asks pass after pass as a back end does; `accept` may refuse a pass, whose
// capacity then drops by one and the pass is asked again.
template <class Accept>
Driven Drive(const std::vector<u32>& ops, const std::vector<u32>& flags, u32 capacity,
             Accept accept) {
    Driven d;
    for (u32 pass = 0; pass < 64; ++pass) {
        u32 cap = capacity;
        for (;;) {
            std::vector<u32> caps = d.caps;
            caps.push_back(cap);
            std::vector<GrMatStage> out(cap + 1);
            out[cap].colorOp = 0x5A5A5A5A;  // guard past the room
            u32 last = 7;
            GrStageCompile(u32(ops.size()), ops.data(), flags.data(), pass, caps.data(),
                           out.data(), &last);
            EXPECT_EQ(out[cap].colorOp, 0x5A5A5A5A) << "wrote past the room";
            u32 n = caps[pass];
            EXPECT_LE(n, cap);
            Pass records;
            for (u32 i = 0; i < n; ++i)
                records.push_back(Words(out[i]));
            if (cap > 2 && !accept(pass, records)) {
                --cap;
                continue;
            }
            d.passes.push_back(records);
            d.caps.push_back(n);
            d.last.push_back(last);
            break;
        }
        if (d.last.back())
            return d;
    }
    ADD_FAILURE() << "no last pass";
    return d;
}

Driven Drive(const std::vector<u32>& ops, const std::vector<u32>& flags, u32 capacity) {
    return Drive(ops, flags, capacity, [](u32, const Pass&) { return true; });
}

TEST(GrStageCompile, ExamplesGiveTheirRecordsWordForWord) {
    struct Case {
        std::vector<u32> ops, flags;
        u32 capacity;
        std::vector<Pass> passes;
    };
    const Case cases[] = {
        {{7}, {0}, 8, {{S(0, 0, 0, 0), E(7)}}},
        {{0, 3, 3}, {0, 0, 0}, 8, {{S(0, 16, 0, 0), S(3, 16, 0, 1), S(3, 16, 0, 2), E(0)}}},
        {{0, 3, 3},
         {0, 0, 0},
         2,
         {{S(0, 16, 0, 0), E(0)}, {S(0, 16, 0, 1), E(3)}, {S(0, 16, 0, 2), E(3)}}},
        {{7, 7}, {0, 0}, 8, {{S(0, 0, 0, 0), E(7)}, {S(0, 0, 0, 1), E(7)}}},
        {{0, 3},
         {0, 0x400000},
         8,
         {{S(0, 16, 0, 0), E(0)}, {S(0, 16, 0x400000, 1), E(3, 0x400000)}}},
        // A texture multiplied by the vertex colour and added onto the base:
        // the product comes first, the base is added with the merged op.
        {{0, 3}, {0, 0x22}, 8, {{S(13, 16, 0x22, 1), S(3, 16, 0, 0), E(0)}}},
        // The carry bit rides on every later record, the pass end included.
        {{0, 3, 3},
         {0x80000, 0, 0},
         8,
         {{S(0, 16, 0x80000, 0), S(3, 16, 0x80000, 1), S(3, 16, 0x80000, 2), E(0, 0x80000)}}},
    };
    for (const Case& c : cases) {
        Driven d = Drive(c.ops, c.flags, c.capacity);
        EXPECT_EQ(d.passes, c.passes) << "ops " << c.ops.size() << " first " << c.ops[0]
                                      << " capacity " << c.capacity;
        for (size_t p = 0; p < d.last.size(); ++p)
            EXPECT_EQ(d.last[p], p + 1 == d.last.size() ? 1u : 0u);
    }
}

TEST(GrStageCompile, EarlierPassMustMatchItsReportedCount) {
    const u32 ops[3] = {0, 3, 3}, flags[3] = {};
    GrMatStage out[8];
    u32 last;
    u32 good[2] = {2, 8};
    GrStageCompile(3, ops, flags, 1, good, out, &last);
    EXPECT_EQ(good[1], 3u);
    EXPECT_EQ(last, 1u);
    for (u32 wrong : {5u, 6u}) {
        u32 bad[2] = {wrong, 8};
        EXPECT_DEATH(GrStageCompile(3, ops, flags, 1, bad, out, &last), "") << wrong;
    }
    EXPECT_DEATH(GrStageCompile(0, ops, flags, 0, good, out, &last), "");
}

TEST(GrStageCompile, GroupSplitAfterItsBaseMergesNothing) {
    // The base (texture 1) leaves in pass 0; pass 1 opens with the special
    // texture 2 and cannot fold onto the base any more: its combine and the
    // pending add of texture 1 stay in the pass.
    const std::vector<u32> ops = {0, 0, 3, 6}, flags = {0x21, 0x21, 0x44, 0x180};
    const std::vector<Pass> expected = {
        {S(3, 16, 0x21, 0), S(0, 16, 0x21, 1), E(0)},
        {S(14, 16, 0x44, 2), S(3, 16, 0x21, -1), E(3)},
        {S(0, 16, 0x180, 3), E(6)},
    };
    Driven d = Drive(ops, flags, 8, [](u32 pass, const Pass& records) {
        return pass != 0 || records.size() <= 3;
    });
    EXPECT_EQ(d.passes, expected);
    EXPECT_EQ(d.last, (std::vector<u32>{0, 0, 1}));
    // The same split by a forced break and tight passes.
    const std::vector<u32> ops2 = {14, 0, 3, 3}, flags2 = {0x180, 0x400011, 0x21, 0x180};
    const std::vector<Pass> expected2 = {
        {S(0, 16, 0x180, 0), E(14)},
        {S(3, 16, 0x400011, 1), E(0, 0x400000)},
        {S(3, 16, 0x21, 2), S(3, 16, 0x180, 3), E(3)},
    };
    d = Drive(ops2, flags2, 8, [](u32 pass, const Pass&) { return pass == 2; });
    EXPECT_EQ(d.passes, expected2);
}

// Stage ops one fixed-function back end can do inside a pass.
bool Realisable(i32 op) {
    static const std::set<i32> ok = {0, 3, 5, 6, 7, 11, 13, 14, 15, 16, 19, 21, 22, 23};
    return ok.count(op) != 0;
}

void CheckDriven(const std::vector<u32>& ops, const std::vector<u32>& flags, const Driven& d,
                 u32 capacity, const std::string& what) {
    std::vector<int> placed(ops.size(), 0);
    for (size_t p = 0; p < d.passes.size(); ++p) {
        const Pass& pass = d.passes[p];
        ASSERT_GE(pass.size(), 2u) << what;
        ASSERT_LE(pass.size(), capacity) << what;
        for (size_t i = 0; i < pass.size(); ++i) {
            bool end = i + 1 == pass.size();
            EXPECT_EQ(pass[i][2] == 24, end) << what << " pass " << p << " record " << i;
            if (!end && pass[i][4] >= 0) {
                ASSERT_LT(size_t(pass[i][4]), ops.size()) << what;
                ++placed[size_t(pass[i][4])];
            }
        }
        EXPECT_EQ(d.last[p], p + 1 == d.passes.size() ? 1u : 0u) << what;
    }
    for (size_t t = 0; t < ops.size(); ++t) {
        if (!(flags[t] & 0x200000)) {
            EXPECT_EQ(placed[t], 1) << what << " texture " << t;
        }
    }
    // Asking again from the reported counts gives the same passes.
    for (size_t p = 0; p < d.passes.size(); ++p) {
        std::vector<u32> caps(d.caps.begin(), d.caps.begin() + long(p));
        caps.push_back(d.caps[p]);
        std::vector<GrMatStage> out(d.caps[p]);
        u32 last;
        GrStageCompile(u32(ops.size()), ops.data(), flags.data(), u32(p), caps.data(),
                       out.data(), &last);
        ASSERT_EQ(caps[p], d.caps[p]) << what;
        for (u32 i = 0; i < caps[p]; ++i)
            EXPECT_EQ(Words(out[i]), d.passes[p][i]) << what;
    }
}

TEST(GrStageCompile, SweepOverTextureListsWithARefusingDevice) {
    // Valid stage-flag patterns; the texture-alpha blend never meets a
    // texture-factor operand in one list.
    // ALPHA: the texture gives alpha only, folded by its own blend op; it
    // stands only on textures whose op is add or multiply.
    constexpr u32 ALPHA = 0xFFFFFFFF;
    const std::vector<u32> plain = {0,        0x21,    0x0A,  0x44,     ALPHA,   0x400000,
                                    0x80000,  0x180,   ALPHA, 0x400011, 0x8000A, 0x400022};
    const std::vector<u32> withBlend = {0, 0x100000, 0x21, 0x44, 0x400000, 0x80000, ALPHA,
                                        0x500000};
    u32 drives = 0;
    for (u32 n = 1; n <= 4; ++n) {
        u32 lists = 1u << (4 * n);
        for (u32 code = 0; code < lists; ++code) {
            std::vector<u32> ops(n);
            for (u32 i = 0; i < n; ++i)
                ops[i] = code >> (4 * i) & 15;
            // Every flag variant on short lists; a rotating few on long ones.
            u32 variants = n <= 2 ? 24 : n == 3 ? 3 : 1;
            for (u32 k = 0; k < variants; ++k) {
                u32 variant = n <= 2 ? k : (code + k * 7) % 24;
                const std::vector<u32>& set = variant % 2 ? withBlend : plain;
                std::vector<u32> flags(n);
                for (u32 i = 0; i < n; ++i) {
                    flags[i] = set[(variant / 2 + i * (code + 5) + i * i * 7) % set.size()];
                    if (flags[i] == ALPHA)
                        flags[i] = ops[i] == 3 ? 0x200061 : ops[i] == 13 ? 0x200022 : 0;
                }
                // Refuse passes the fixed-function device cannot realise,
                // and some others by a fixed rule.
                auto accept = [&](u32 pass, const Pass& records) {
                    for (size_t i = 0; i + 1 < records.size(); ++i)
                        if (!Realisable(records[i][1]))
                            return false;
                    return (code + pass * 3 + u32(records.size()) + variant) % 5 != 0;
                };
                Driven d = Drive(ops, flags, 8, accept);
                std::string what = "n " + std::to_string(n) + " code " + std::to_string(code) +
                                   " variant " + std::to_string(variant);
                CheckDriven(ops, flags, d, 8, what);
                if (::testing::Test::HasFailure())
                    return;
                ++drives;
            }
        }
    }
    EXPECT_GT(drives, 0u);
}

}  // namespace

namespace {

// Stage lists as material files give them: any op, file flags mapped and
// made consistent, any capacity. The checked compile never stops the
// process; where it succeeds the plain compile gives the same records.
TEST(GrStageCompile, CheckedCompileTakesAnyFileStageList) {
    const u32 ops[1] = {1}, flags[1] = {0x200009};
    u32 caps[1] = {8}, last = 0;
    GrMatStage out[8];
    EXPECT_FALSE(GrStageCompileChecked(1, ops, flags, 0, caps, out, &last));
    EXPECT_DEATH(GrStageCompile(1, ops, flags, 0, caps, out, &last), "");

    u32 state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const u32 fileBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x800, 0x20000,
                            0x40000, 0x100000, 0x200000};
    u32 failures = 0, successes = 0;
    for (u32 round = 0; round < 20000; ++round) {
        u32 n = 1 + next() % 6;
        std::vector<u32> o(n), f(n);
        for (u32 i = 0; i < n; ++i) {
            o[i] = GrMatFileOpToOp(next() % 16);
            u32 file = 0;
            for (u32 b : fileBits)
                if (next() % 4 == 0)
                    file |= b;
            f[i] = GrMatFileStageFlagsToStageFlags(file);
        }
        std::vector<u32> checkedCaps, plainCaps;
        for (u32 pass = 0; pass < 2 * n + 2; ++pass) {
            u32 cap = 2 + next() % 5;
            checkedCaps.push_back(cap);
            std::vector<GrMatStage> a(cap), b(cap);
            u32 lastA = 0, lastB = 0;
            if (!GrStageCompileChecked(n, o.data(), f.data(), pass, checkedCaps.data(), a.data(),
                                       &lastA)) {
                ++failures;
                break;
            }
            ++successes;
            ASSERT_LE(checkedCaps[pass], cap);
            plainCaps = checkedCaps;
            plainCaps[pass] = cap;
            GrStageCompile(n, o.data(), f.data(), pass, plainCaps.data(), b.data(), &lastB);
            ASSERT_EQ(plainCaps[pass], checkedCaps[pass]);
            ASSERT_EQ(lastA, lastB);
            for (u32 i = 0; i < checkedCaps[pass]; ++i)
                ASSERT_EQ(Words(a[i]), Words(b[i]));
            if (lastA)
                break;
        }
    }
    // Both outcomes occur, so the sweep reaches the checks.
    EXPECT_GT(failures, 0u);
    EXPECT_GT(successes, 0u);
}

}  // namespace
