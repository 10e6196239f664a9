/*
 * Checks the sound variable table, its mirror in the music module, and the callback lists.
 * Variables and callbacks share one reset, SndVarCallbackReset, which the fixture runs before and
 * after its tests, so each starts with an empty table and no registrations. The callbacks under
 * test append to a global log, and the tests compare that log with the calls they expect.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"

namespace {

struct SndVarFixture : ::testing::Test {
    // Scripts and the front end of other tests leave variables behind.
    void SetUp() override { SndVarCallbackReset(); }
    void TearDown() override { SndVarCallbackReset(); }
};

std::vector<uintptr_t> g_calls;
void Record(uintptr_t data) {
    g_calls.push_back(data);
}
// Doubles its data so the log tells which function ran: registered with 20 it leaves 40, where
// Record would leave 20.
void RecordTwice(uintptr_t data) {
    g_calls.push_back(data * 2);
}

TEST_F(SndVarFixture, VariablesSetReplaceAndReset) {
    EXPECT_EQ(SndVarGet(0x12345678), 0);
    SndVarSet(0x12345678, 5);
    EXPECT_EQ(SndVarGet(0x12345678), 5);
    SndVarSet(0x12345678, -7);
    EXPECT_EQ(SndVarGet(0x12345678), -7);
    // Still one record: the second set replaced the value in place.
    EXPECT_EQ(SndVarCount(), 1u);
    // Enough ids to grow the table past its first buckets, ids that share low bits.
    for (u32 i = 0; i < 200; ++i)
        SndVarSet(i << 8, i32(i + 1));
    for (u32 i = 0; i < 200; ++i)
        ASSERT_EQ(SndVarGet(i << 8), i32(i + 1));
    // The 200 new ids, id 0 among them, plus 0x12345678 from above.
    EXPECT_EQ(SndVarCount(), 201u);

    SndVarCallbackReset();
    EXPECT_EQ(SndVarCount(), 0u);
    EXPECT_EQ(SndVarGet(0x12345678), 0);
    EXPECT_EQ(SndVarGet(5 << 8), 0);
    // The table takes records again.
    SndVarSet(0x12345678, 9);
    EXPECT_EQ(SndVarGet(0x12345678), 9);
}

TEST_F(SndVarFixture, MusicVariablesReachTheMusicModule) {
    SndVarSet(SND_VAR_MUSIC_STATE, 3);
    SndVarSet(SND_VAR_MUSIC_CONTEXT, 11);
    SndVarSet(SND_VAR_MUSIC_STATE2, 99);  // not mirrored
    EXPECT_EQ(SndMusicState(), 3);
    EXPECT_EQ(SndMusicContext(), 11);
    SndVarSet(SND_VAR_MUSIC_STATE, 0);
    SndVarSet(SND_VAR_MUSIC_CONTEXT, 0);
    EXPECT_EQ(SndMusicState(), 0);
    EXPECT_EQ(SndMusicContext(), 0);
}

TEST_F(SndVarFixture, CallbacksFirstRegistrationAnswers) {
    g_calls.clear();
    SndCallbackInvoke(SND_CALLBACK_AGENT_VIEW);  // none registered
    SndCallbackUnregister(SND_CALLBACK_AGENT_VIEW);
    EXPECT_TRUE(g_calls.empty());

    SndCallbackRegister(Record, SND_CALLBACK_AGENT_VIEW, 10);
    SndCallbackRegister(RecordTwice, SND_CALLBACK_AGENT_VIEW, 20);
    SndCallbackRegister(Record, SND_CALLBACK_CHAR_CLIENT, 30);
    SndCallbackInvoke(SND_CALLBACK_AGENT_VIEW);
    SndCallbackInvoke(SND_CALLBACK_CHAR_CLIENT);
    // Only the first registration of the agent view id answers, hence 10 and no 40; the 30 belongs
    // to the other id.
    EXPECT_EQ(g_calls, (std::vector<uintptr_t>{10, 30}));

    // One unregistration leaves the second registration answering.
    g_calls.clear();
    SndCallbackUnregister(SND_CALLBACK_AGENT_VIEW);
    SndCallbackInvoke(SND_CALLBACK_AGENT_VIEW);
    EXPECT_EQ(g_calls, (std::vector<uintptr_t>{40}));

    g_calls.clear();
    SndVarCallbackReset();
    SndCallbackInvoke(SND_CALLBACK_AGENT_VIEW);
    SndCallbackInvoke(SND_CALLBACK_CHAR_CLIENT);
    EXPECT_TRUE(g_calls.empty());
}

// The empty pattern matches whatever the process prints, so only its death is checked.
TEST(SndVarDeathTest, NullCallbackIsFatal) {
    EXPECT_DEATH(SndCallbackRegister(nullptr, 1, 0), "");
}

}  // namespace
