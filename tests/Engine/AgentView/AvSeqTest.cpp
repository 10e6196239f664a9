/*
 * Checks the sequence helpers of the agent view together with the small angle, ray and log
 * functions beside them. Alias lookups are compared with the rows of the table itself, and the
 * registered flag ids with lines from an oracle. Sequence picks, lengths and event times are read
 * from one fake model whose sequences are written out by hand. The fixture holds only the fake
 * scope, so each test starts with fresh recorders and passes no state on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvSeq.h"
#include "tests/Engine/AgentView/AvFakes.h"

namespace AvSeqTest {

class AvSeqTest : public testing::Test {
protected:
    AvFakeScope fakes;
};

TEST_F(AvSeqTest, AliasesComeFromTheTable) {
    // Index 0 gives back the key itself, while 1 and 2 select the two alias columns. 0xFFFFFFFF
    // answers both for a key with no row and for an empty column, so a caller can't tell the two
    // apart.
    EXPECT_EQ(AvSeqAlias(0x3712868A, 1), 0x33E46F23u);
    EXPECT_EQ(AvSeqAlias(0x3712868A, 2), 0xFFFFFFFFu);
    EXPECT_EQ(AvSeqAlias(0x33E47BF0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(AvSeqAlias(0x12345678, 1), 0xFFFFFFFFu);
    EXPECT_EQ(AvSeqAlias(0x12345678, 0), 0x12345678u);
    EXPECT_EQ(AvSeqAlias(0xFFFFFFFF, 2), 0xFFFFFFFFu);
    // Every row is found through its probe chain.
    for (u32 i = 0; i < AV_SEQ_ALIAS_ROWS; ++i) {
        const AvSeqAliasRow& row = AvSeqAliasRows()[i];
        EXPECT_EQ(AvSeqAlias(row.key, 1), row.alias1) << i;
        EXPECT_EQ(AvSeqAlias(row.key, 2), row.alias2) << i;
    }
    EXPECT_DEATH(AvSeqAlias(0x3712868A, 3), "");
}

TEST_F(AvSeqTest, RegisteredFlagIdsMatchTheOracle) {
    AvSeqRegisterFlags();
    const std::vector<OracleCase> cases = OracleCases("flagid", AV_STREAK_ORACLE);
    // The count has to match before the loop, because the first input of a case is used as an
    // index into the recorded pairs.
    ASSERT_EQ(Fake().flagPairs.size(), cases.size());
    for (const OracleCase& c : cases) {
        const AvSeqFlagPair& p = Fake().flagPairs[size_t(c.in[0])];
        EXPECT_EQ(std::to_string(p.id), c.out[0]) << c.line;
        EXPECT_EQ(std::to_string(p.flags), c.out[1]) << c.line;
    }
}

TEST_F(AvSeqTest, PickLengthAndEventTime) {
    HModel m = FakeModelCreate(u"seq");
    FakeOf(m)->sequences = {{7, 0.5f, {}}, {9, 1.0f, {}}, {9, 2.0f, {{1, 0.25f}, {4, 0.5f}}},
                            {9, 3.0f, {}}, {11, 4.0f, {}}};
    struct Row {
        u32 key, n;
        i32 index;
    };
    // The number counts from 1 among the sequences with the key and wraps round: key 9 sits at 1,
    // 2 and 3, so 5 becomes (5 - 1) % 3 = 1, the second match, at index 2. A key with no sequence
    // gives -1.
    const Row rows[] = {{9, 5, 2}, {9, 1, 1}, {9, 3, 3}, {9, 4, 1}, {7, 0, 0}, {7, 8, 0}, {5, 1, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(AvSeqPick(m, r.key, r.n), r.index) << r.key << " " << r.n;
    // With number 0 the choice among several matches isn't fixed, so only the range of the index
    // is checked, over repeated picks.
    for (u32 i = 0; i < 20; ++i) {
        const i32 k = AvSeqPick(m, 9, 0);
        EXPECT_TRUE(k >= 1 && k <= 3) << k;
    }
    // Index -1, the answer of a failed pick, is accepted here: the length falls back to 1 and an
    // event is never reached.
    EXPECT_EQ(AvSeqLength(m, -1), 1.0f);
    EXPECT_EQ(AvSeqLength(m, 3), 3.0f);
    EXPECT_EQ(AvSeqEventTime(m, 2, 4), 0.5f);
    EXPECT_EQ(AvSeqEventTime(m, 2, 5), INFINITY);
    EXPECT_EQ(AvSeqEventTime(m, -1, 1), INFINITY);
    HandleClose(m);
}

TEST_F(AvSeqTest, WrapAngleAndCylinderRay) {
    EXPECT_FLOAT_EQ(AvWrapAngle(4.0f), 4.0f - 6.2831853f);
    EXPECT_FLOAT_EQ(AvWrapAngle(-4.0f), -4.0f + 6.2831853f);
    EXPECT_EQ(AvWrapAngle(1.0f), 1.0f);

    // Cylinder of radius 10 around (0, 0) from z -50 (top) to 0; rays along x.
    struct Row {
        float origin[3], direction[3], best;
        bool hit;
        float bestAfter;
    };
    // The circle's edge is at x = -10, so a ray from -100 meets it at 90. In the last row z is -55
    // there, above the top, but -45 at the far edge 110, and the hit is still reported at 90.
    const Row rows[] = {
        {{-100, 0, -20}, {1, 0, 0}, 1000, true, 90},    // straight through
        {{-100, 0, -20}, {1, 0, 0}, 80, false, 80},     // a nearer hit is kept
        {{-100, 0, -60}, {1, 0, 0}, 1000, false, 1000}, // above the top
        {{-100, 0, 5}, {1, 0, 0}, 1000, false, 1000},   // below the bottom
        {{-100, 20, -20}, {1, 0, 0}, 1000, false, 1000}, // misses the circle
        {{0, 0, -100}, {0, 0, 1}, 1000, false, 1000},   // no horizontal part
        {{-100, 0, -100}, {1, 0, 0.5f}, 1000, true, 90}, // enters above the top, leaves inside
    };
    for (const Row& r : rows) {
        const float axis[2] = {0, 0};
        AvCylinderRay ray = {10, -50, 0, {r.direction[0], r.direction[1], r.direction[2]}, r.best};
        EXPECT_EQ(AvRayCylinderHit(axis, r.origin, &ray), r.hit) << r.origin[2];
        EXPECT_FLOAT_EQ(ray.best, r.bestAfter);
    }
}

std::u16string s_logged;

TEST_F(AvSeqTest, LogTextIsCutAt256Characters) {
    LogListener listen = [](u32 level, const char16_t* text) {
        if (level == 2)
            s_logged = text;
    };
    LogAddListener(listen);
    AvLogText(2, u"%s %d", u"ghost", 7);
    EXPECT_EQ(s_logged, u"ghost 7");
    // The limit of 256 includes the terminator, so 255 of the 300 characters remain.
    std::u16string longText(300, u'x');
    AvLogText(2, u"%s", longText.c_str());
    EXPECT_EQ(s_logged.size(), 255u);
    LogRemoveListener(listen);
    s_logged.clear();
}

}  // namespace AvSeqTest
