/*
 * Plays hits, body sounds, flight sounds, notifications, steps and model sounds through the
 * AvSound calls and checks what a recording fake sound system received: file name, flags, scale,
 * position and script values. The fixture replaces one entry of the model operations so that
 * s_modelSounds decides which sounds a model offers, listens to the log and seeds the random
 * generator. Recent hits are counted against the trigger clock, so tests call Wait to empty or
 * fill that window before a Hit. Plays() keeps growing until a test clears it, which is why most
 * checks clear it just before the call they look at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"
#include "tests/Engine/AgentView/AvSoundFakes.h"

namespace AvSoundTest {

// Sounds the test model gives for each key.
std::map<u32, std::vector<std::u16string>> s_modelSounds;
// Log lines caught by Listen since the last clear; the tests count them and do not look at their
// text.
std::vector<std::u16string> s_logs;
// A copy of the table that was installed, with only getSounds replaced, so other model calls go
// where they went before. It stays at namespace scope because its address is installed.
AvModelOps s_modelOps;

void Listen(u32, const char16_t* text) {
    s_logs.emplace_back(text);
}

class AvSoundTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        s_modelSounds.clear();
        s_logs.clear();
        // Taken after the base SetUp, so it is the table the base fixture left in place. TearDown
        // puts it back before the base tears down.
        m_prev = &AvModel();
        s_modelOps = *m_prev;
        // The lambda captures nothing so that it can be a plain function pointer, and reads the
        // map at namespace scope instead. Looking up an unknown key adds an empty list, so a key
        // without sounds pushes nothing. The pointers given out point into the map's strings and
        // hold only until that entry changes.
        s_modelOps.getSounds = [](HModel, u32 key, TArray<const char16_t*>* out) {
            for (const std::u16string& s : s_modelSounds[key])
                out->Push(s.c_str());
        };
        AvModelInstall(&s_modelOps);
        LogAddListener(Listen);
        m_model = FakeModelCreate(u"model");
        // A fixed seed gives the same random picks in each run, so the statistical checks cannot
        // pass once and fail the next time.
        RandSeed(1234, 5678);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        HandleClose(m_model);
        AvModelInstall(m_prev);
        // One test replaces the step key table; without this reset its keys would reach the tests
        // that run after it.
        AvSoundResetStepKeys();
        AvLiveTest::TearDown();
    }
    static std::vector<FakeSoundPlay>& Plays() { return FakeSnd().plays; }
    // Moves the trigger clock on without anything due.
    static void Wait(float seconds) { AvTriggerStep(seconds); }
    // Hits with no model, a fixed position and scale 0.5. The crowd test relies on that scale when
    // it checks that the crowd sound takes over the scale of the hit.
    static void Hit(u32 kind, u32 bits, u32 a = 0, u32 b = 0, u32 loud = 0) {
        const float at[3] = {1, 2, 3};
        AvSoundPlayHit(nullptr, kind, bits, at, 0.5f, a, b, loud);
    }

    const AvModelOps* m_prev = nullptr;
    HModel m_model = nullptr;
    const float m_at[3] = {10, 20, -30};
};

TEST_F(AvSoundTest, HitTableGivesEveryKindAndBitItsFile) {
    // The row is the kind minus 1 and the column is the number of the damage bit. Kind 2 with bits
    // 8 (bit 3) reads table[1][3], so 78343 is expected. Column 9 repeats column 6 in each row.
    const u32 table[7][10] = {
        {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
        {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
        {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
        {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
        {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
        {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
        {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
    };
    for (u32 kind = 1; kind <= 7; ++kind)
        for (u32 n = 0; n < 10; ++n) {
            Plays().clear();
            Wait(20.0f);  // no crowd
            Hit(kind, 1u << n);
            ASSERT_EQ(Plays().size(), 1u) << kind << " " << n;
            EXPECT_EQ(Plays()[0].name, FakeFileName(table[kind - 1][n])) << kind << " " << n;
            EXPECT_EQ(AvSoundHitFile(kind, 1u << n), table[kind - 1][n]);
        }
    // Kinds without a row take their default, whatever the bit.
    const u32 defaults[7] = {111858, 107746, 111859, 107738, 111861, 107742, 111860};
    // These kinds play a sound although AvSoundHitFile answers 0 for them: that call only knows
    // the table, and the default is chosen apart from it.
    for (u32 kind = 8; kind <= 14; ++kind) {
        Plays().clear();
        Hit(kind, 0x40);
        ASSERT_EQ(Plays().size(), 1u) << kind;
        EXPECT_EQ(Plays()[0].name, FakeFileName(defaults[kind - 8])) << kind;
        EXPECT_EQ(AvSoundHitFile(kind, 0x40), 0u);
    }
    // A word of 3 has two bits set and so names no single column; 1024 is bit 10, one past the
    // last column. Both answer 0.
    EXPECT_EQ(AvSoundHitFile(1, 3), 0u);
    EXPECT_EQ(AvSoundHitFile(1, 1024), 0u);
}

TEST_F(AvSoundTest, HitFlagsScriptValuesAndDetaching) {
    struct Case {
        u32 a, b, loud;
        u32 flags;
        std::vector<std::pair<u32, i32>> values;
    };
    // Each nonzero a or b adds one script value of 1, a's before b's, and a nonzero loud adds
    // 0x2000 to the flags. The second row has a and loud set: flags 0x2001 and only the 0xD2064289
    // value.
    const Case cases[] = {
        {0, 0, 0, 0x1, {}},
        {1, 0, 1, 0x2001, {{0xD2064289, 1}}},
        {0, 1, 0, 0x1, {{0xD204D98E, 1}}},
        {1, 1, 0, 0x1, {{0xD2064289, 1}, {0xD204D98E, 1}}},
    };
    for (const Case& c : cases) {
        Plays().clear();
        const float at[3] = {1, 2, 3};
        AvSoundPlayHit(nullptr, 2, 4, at, 0.75f, c.a, c.b, c.loud);
        ASSERT_EQ(Plays().size(), 1u);
        const FakeSoundPlay& p = Plays()[0];
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.scale, 0.75f);
        EXPECT_EQ(p.position[2], 3.0f);
        EXPECT_EQ(p.values, c.values);
        EXPECT_TRUE(p.detached);
        EXPECT_TRUE(p.closed);
    }
}

TEST_F(AvSoundTest, DamageWordsWithoutAKnownBitPlayNothing) {
    // Server messages may carry a damage word of 0: logged, not fatal.
    for (u32 bits : {0u, 0x400u, 0x80000000u}) {
        s_logs.clear();
        Hit(3, bits);
        EXPECT_TRUE(Plays().empty()) << bits;
        EXPECT_EQ(s_logs.size(), 1u) << bits;
    }
    Hit(15, 1);
    EXPECT_TRUE(Plays().empty());
    // A hit that plays nothing is not counted either: four such hits leave the rate at 0.
    EXPECT_EQ(AvSoundHitRate(), 0u);
}

TEST_F(AvSoundTest, SeveralBitsPickOneAtRandom) {
    std::map<std::u16string, u32> seen;
    for (u32 i = 0; i < 600; ++i) {
        Wait(20.0f);
        Plays().clear();
        // Bits 0, 4 and 9 of kind 1, so the candidates are 79815, 175198 and 79839.
        Hit(1, 0x1 | 0x10 | 0x200);
        ASSERT_EQ(Plays().size(), 1u);
        ++seen[Plays()[0].name];
    }
    ASSERT_EQ(seen.size(), 3u);
    // Each of the three files is expected 600 / 3 = 200 times. The variance is 600 * 1/3 * 2/3 =
    // 133, so three standard deviations allow about 35 either way.
    for (u32 file : {79815u, 175198u, 79839u})
        EXPECT_NEAR(double(seen[FakeFileName(file)]), 200.0, 3 * std::sqrt(600.0 * 2 / 9));
}

TEST_F(AvSoundTest, KindZeroAsksTheModelByBitRowThenFallbackThenKindThree) {
    const float at[3] = {0, 0, 0};
    // Bit 3: keys 0x32F8E42D, 0x4C0EC2AB.
    struct Case {
        std::map<u32, std::vector<std::u16string>> sounds;
        std::u16string played;
    };
    // Each row takes away the source that won in the row before: the bit's first key, its second
    // key, the common fallback key, and at last the table row of kind 3, where bit 3 gives 78986.
    const Case cases[] = {
        {{{0x32F8E42D, {u"first"}}, {0x4C0EC2AB, {u"second"}}, {0x371374D6, {u"fall"}}}, u"first"},
        {{{0x4C0EC2AB, {u"second"}}, {0x371374D6, {u"fall"}}}, u"second"},
        {{{0x371374D6, {u"fall"}}}, u"fall"},
        {{}, FakeFileName(78986)},
    };
    for (const Case& c : cases) {
        s_modelSounds = c.sounds;
        Plays().clear();
        Wait(20.0f);
        AvSoundPlayHit(m_model, 0, 8, at, 1.0f, 0, 0, 0);
        ASSERT_EQ(Plays().size(), 1u);
        EXPECT_EQ(Plays()[0].name, c.played);
        EXPECT_EQ(Plays()[0].flags, 0x1u);
    }
    // Without a model the kind-3 row answers.
    Plays().clear();
    AvSoundPlayHit(nullptr, 0, 2, at, 1.0f, 0, 0, 0);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].name, FakeFileName(78970));
}

TEST_F(AvSoundTest, SixteenthHitInSixSecondsPlaysTheCrowdOneTimeInSix) {
    const u32 trials = 6000;
    u32 crowds = 0;
    for (u32 t = 0; t < trials; ++t) {
        Wait(20.0f);
        // Fifteen hits 0.3 s apart put the sixteenth 4.5 s after the first, so all sixteen are
        // still inside the window.
        for (u32 i = 0; i < 15; ++i) {
            Hit(2, 1);
            Wait(0.3f);
        }
        Plays().clear();
        Hit(2, 1);
        ASSERT_EQ(AvSoundHitRate(), 16u);
        // The loop looks for the crowd file by name among what the sixteenth hit played; most
        // trials have none, and that is no failure.
        for (const FakeSoundPlay& p : Plays())
            if (p.name == FakeFileName(78952)) {
                ++crowds;
                EXPECT_EQ(p.flags, 0x41u);
                EXPECT_EQ(p.scale, 0.5f);
            }
    }
    const double sigma = std::sqrt(trials * (1.0 / 6) * (5.0 / 6));
    // 1000 crowds are expected in 6000 trials. Sigma is about 28.9, so the count may be off by
    // about 87.
    EXPECT_NEAR(double(crowds), trials / 6.0, 3 * sigma);
}

TEST_F(AvSoundTest, CrowdNeedsAKindWithOneAndHitsInsideTheWindow) {
    // Kind 1 has no crowd sound.
    for (u32 i = 0; i < 100; ++i)
        Hit(1, 1);
    // A hundred hits at the same moment are far more than a crowd needs, yet none carries the 0x41
    // flags of a crowd sound.
    for (const FakeSoundPlay& p : Plays())
        EXPECT_EQ(p.flags, 0x1u);
    // Hits every half second: the window never holds more than twelve.
    Wait(20.0f);
    Plays().clear();
    u32 most = 0;
    // At two hits per second a window of six seconds holds twelve, short of the sixteen that the
    // crowd test uses. The rate is read right after the hit, when it is highest.
    for (u32 i = 0; i < 200; ++i) {
        Hit(7, 1);
        most = std::max(most, AvSoundHitRate());
        Wait(0.5f);
    }
    EXPECT_LE(most, 12u);
    for (const FakeSoundPlay& p : Plays())
        EXPECT_NE(p.name, FakeFileName(35027));
    // A long pause empties the window.
    Wait(12.0f);
    Hit(7, 1);
    // The new hit counts itself, so an emptied window reads 1 and not 0.
    EXPECT_EQ(AvSoundHitRate(), 1u);
}

TEST_F(AvSoundTest, BodySoundsByQualityVariantAndFlagOrder) {
    struct Case {
        u32 quality, loud, variant, flags;
        u32 file;  // 0: nothing
    };
    // Quality 0 is silent even when loud, quality 1 plays only loud sounds, quality 2 plays both.
    // Flag 0x20 comes first: 0x262 holds it beside the bits of 0x242 and still gives 230128. The
    // extra bits of 0x242 in turn win over 0x40, giving 230040 instead of 230073.
    const Case cases[] = {
        {0, 1, 0, 0x20, 0},       {1, 0, 0, 0x20, 0},      {1, 1, 0, 0x20, 230139},
        {2, 0, 1, 0x20, 230128},  {2, 0, 1, 0x262, 230128}, {2, 0, 0, 0x242, 230040},
        {2, 0, 1, 0x240, 230095}, {2, 0, 0, 0x40, 230073},  {2, 0, 0, 0x1, 0},
    };
    for (const Case& c : cases) {
        Plays().clear();
        FakeSnd().quality = c.quality;
        AvSoundPlayBody(c.variant, c.flags, m_at, c.loud);
        if (!c.file) {
            EXPECT_TRUE(Plays().empty()) << c.quality << " " << c.flags;
            continue;
        }
        ASSERT_EQ(Plays().size(), 1u);
        EXPECT_EQ(Plays()[0].name, FakeFileName(c.file));
        EXPECT_EQ(Plays()[0].flags, c.loud ? 0x2041u : 0x41u);
    }
}

TEST_F(AvSoundTest, FlightSoundNearTheTargetWithItsTime) {
    const float start[3] = {0, 0, 0}, target[3] = {100, -50, 10};
    struct Case {
        float seconds;
        i32 value;
    };
    // Short times, zero and NaN all end at the lower limit of 100. The huge time stops at
    // 2147483520, the largest float below 2^31, so the conversion to i32 cannot overflow.
    const Case cases[] = {{1.22f, 1000}, {0.3f, 100}, {0.0f, 100}, {NAN, 100}, {1e12f, 2147483520}};
    for (const Case& c : cases) {
        Plays().clear();
        AvSoundPlayFlight(start, target, c.seconds, 1);
        ASSERT_EQ(Plays().size(), 1u);
        const FakeSoundPlay& p = Plays()[0];
        EXPECT_EQ(p.name, FakeFileName(301114));
        EXPECT_EQ(p.flags, 0x2001u);
        // The sound sits nine tenths of the way from start to target: 100, -50, 10 becomes 90,
        // -45, 9.
        EXPECT_FLOAT_EQ(p.position[0], 90.0f);
        EXPECT_FLOAT_EQ(p.position[1], -45.0f);
        EXPECT_FLOAT_EQ(p.position[2], 9.0f);
        ASSERT_EQ(p.values.size(), 1u);
        EXPECT_EQ(p.values[0].first, 0xF604410Cu);
        EXPECT_NEAR(p.values[0].second, c.value, 1) << c.seconds;
        EXPECT_TRUE(p.detached && p.closed);
    }
}

TEST_F(AvSoundTest, NotifyFileAndCharacterSounds) {
    AvSoundPlayNotify(7, 0x28, 9, m_at, 0);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].name, FakeFileName(276806));
    // Order matters in this comparison: the first argument, then the third, then the value 5 that
    // comes from 0x28.
    const std::vector<std::pair<u32, i32>> values = {
        {0x590BA63D, 7}, {0x590BC47E, 9}, {0x590BC668, 5}};
    EXPECT_EQ(Plays()[0].values, values);
    EXPECT_TRUE(Plays()[0].detached && Plays()[0].closed);

    Plays().clear();
    AvSoundPlayFile(1234, m_at, 1);
    AvSoundPlayCharacter(0, m_at, 0);
    AvSoundPlayFile(0, m_at, 0);  // no such file: logged
    ASSERT_EQ(Plays().size(), 2u);
    EXPECT_EQ(Plays()[0].name, FakeFileName(1234));
    EXPECT_EQ(Plays()[0].flags, 0x2041u);
    EXPECT_EQ(Plays()[1].name, FakeFileName(230194));
    EXPECT_EQ(Plays()[1].flags, 0x41u);
    // One-shots go the way of every view's sounds too.
    EXPECT_EQ(Fake().sounds.size(), 2u);
}

TEST_F(AvSoundTest, StepKeysByRowPairAndFoot) {
    // Entries lie in rows of 20, and neighbouring entries are the two feet. Row 12 starts at 11 *
    // 20 = 220 and repeats the keys of row 2, which starts at 20. Entry 240 is past the twelfth
    // row and gives 0.
    EXPECT_EQ(AvSoundStepKey(0), 0xD5197425u);
    EXPECT_EQ(AvSoundStepKey(1), 0xD51974AFu);
    EXPECT_EQ(AvSoundStepKey(20), 0x3634EAA8u);
    EXPECT_EQ(AvSoundStepKey(21), 0x3634EB32u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(AvSoundStepKey(220 + i), AvSoundStepKey(20 + i)) << i;
    EXPECT_EQ(AvSoundStepKey(240), 0u);

    s_modelSounds[0xD51974AF] = {u"row1 foot1"};
    s_modelSounds[0x3634EAA8] = {u"row2 foot0"};
    struct Case {
        u32 index, a, b;
        const char16_t* played;  // null: nothing
    };
    // The row b starts at (b - 1) * 20, so b = 12 reads entry 220 and finds the same key as b = 2.
    // Rows 0 and 13 lie outside the table. The last two cases reach a key for which the model has
    // no sound.
    const Case cases[] = {
        {1, 1, 1, u"row1 foot1"}, {0, 1, 2, u"row2 foot0"}, {0, 1, 12, u"row2 foot0"},
        {0, 1, 13, nullptr},      {0, 1, 0, nullptr},       {0, 0, 1, nullptr},
        {0, 2, 1, nullptr},
    };
    for (const Case& c : cases) {
        Plays().clear();
        AvSoundPlayModelKey(m_model, c.index, c.a, c.b, m_at, 1);
        if (!c.played) {
            EXPECT_TRUE(Plays().empty()) << c.index << " " << c.a << " " << c.b;
            continue;
        }
        ASSERT_EQ(Plays().size(), 1u);
        EXPECT_EQ(Plays()[0].name, c.played);
        EXPECT_EQ(Plays()[0].flags, 0x2041u);
    }
    // Pair 0 counts as pair 2; the demo data fills the rest of the table.
    u32 keys[AV_SOUND_STEP_KEYS] = {};
    // Entry 2 is the first foot of pair 2 in row 1. The call below passes pair 0 and must still
    // arrive here.
    keys[2] = 0x77;
    AvSoundSetStepKeys(keys);
    s_modelSounds[0x77] = {u"pair2"};
    Plays().clear();
    AvSoundPlayModelKey(m_model, 0, 0, 1, m_at, 0);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].name, u"pair2");
}

TEST_F(AvSoundTest, ModelSoundsPickAtRandomAndWeaponKinds) {
    s_modelSounds[0xC0933155] = {u"a", u"b"};
    std::map<std::u16string, u32> seen;
    for (u32 i = 0; i < 200; ++i) {
        Plays().clear();
        AvSoundPlayModelSound(m_model, 1, m_at, 0);
        ASSERT_EQ(Plays().size(), 1u);
        ++seen[Plays()[0].name];
    }
    // Only checks that both names turn up in 200 plays, not how evenly they are shared.
    EXPECT_EQ(seen.size(), 2u);
    Plays().clear();
    AvSoundPlayModelSound(m_model, 2, m_at, 0);
    EXPECT_TRUE(Plays().empty());

    // The first seven weapons have a kind of their own. The other numbers tried here, 999
    // included, fall back to kind 3.
    const u32 kinds[][2] = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {8, 14}, {11, 11},
                            {0, 3}, {1, 3}, {9, 3}, {12, 3}, {999, 3}};
    for (const auto& k : kinds)
        EXPECT_EQ(AvSoundKindOfWeapon(k[0]), k[1]) << k[0];
}

}  // namespace AvSoundTest
