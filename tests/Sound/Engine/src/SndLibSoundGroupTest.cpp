#include <gtest/gtest.h>

#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSoundGroupTest {
namespace {

using sndlibtest::TestOutput;
using sndlibtest::TestSystem;

// Stands for a sound until the sound object arrives.
struct FakeSound {
    SndLibListNode node;
    int32_t playing = 0;
    FakeSound() { node.owner = this; }
    ~FakeSound() { node.Remove(); }
};

class SoundGroups : public ::testing::Test {
protected:
    // After init, which installs the sound object's count.
    void SetUp() override {
        ASSERT_EQ(t.Init(), kSndLibOk);
        m_previous = SndLibSoundGroupSetPlayingFn(
            [](SndLibListNode* n) { return static_cast<FakeSound*>(n->owner)->playing; });
    }
    void TearDown() override { SndLibSoundGroupSetPlayingFn(m_previous); }

    TestSystem t{TestOutput::NoSoundNrt};
    SndLibSoundPlayingFn m_previous = nullptr;
};

TEST_F(SoundGroups, RecordDefaultsAndListOrder) {
    SndLibSystem* s = t.system;
    EXPECT_EQ(s->CreateSoundGroup("x", nullptr), kSndLibErrInvalidParam);
    SndLibSoundGroup *a = nullptr, *b = nullptr;
    ASSERT_EQ(s->CreateSoundGroup("first", &a), kSndLibOk);
    ASSERT_EQ(s->CreateSoundGroup(nullptr, &b), kSndLibOk);
    EXPECT_STREQ(a->m_name, "first");
    EXPECT_EQ(b->m_name, nullptr);
    EXPECT_EQ(a->m_maxAudible, -1);
    EXPECT_EQ(a->m_maxAudibleBehavior, kSndLibMaxAudibleFail);
    EXPECT_EQ(a->m_muteFadeSeconds, 0.0f);
    EXPECT_EQ(a->m_volume, 1.0f);
    EXPECT_EQ(a->m_system, s);
    // New groups go to the front: b, a, then the master made at init.
    EXPECT_EQ(s->m_soundGroups.next->owner, b);
    EXPECT_EQ(s->m_soundGroups.next->next->owner, a);
    EXPECT_EQ(s->m_soundGroups.prev->owner, s->m_masterSoundGroup);
    EXPECT_EQ(a->Release(), kSndLibOk);
    EXPECT_EQ(s->m_soundGroups.next->next->owner, s->m_masterSoundGroup);
}

TEST_F(SoundGroups, NumberPlayingSumsTheMembers) {
    SndLibSoundGroup* g = nullptr;
    ASSERT_EQ(t.system->CreateSoundGroup("g", &g), kSndLibOk);
    int32_t count = -1;
    EXPECT_EQ(g->GetNumPlaying(nullptr), kSndLibErrInvalidParam);
    ASSERT_EQ(g->GetNumPlaying(&count), kSndLibOk);
    EXPECT_EQ(count, 0);
    FakeSound one, two, idle;
    one.playing = 2;
    two.playing = 1;
    for (FakeSound* sound : {&one, &two, &idle})
        g->AddSound(&sound->node);
    ASSERT_EQ(g->GetNumPlaying(&count), kSndLibOk);
    EXPECT_EQ(count, 3);
    // Released, the group hands its members to the master sound group.
    ASSERT_EQ(g->Release(), kSndLibOk);
    ASSERT_EQ(t.system->m_masterSoundGroup->GetNumPlaying(&count), kSndLibOk);
    EXPECT_EQ(count, 3);
    // Closing the system leaves no member linked to a freed record.
    ASSERT_EQ(t.system->Close(false), kSndLibOk);
    EXPECT_TRUE(one.node.Empty());
    EXPECT_TRUE(idle.node.Empty());
    EXPECT_TRUE(t.system->m_soundGroups.Empty());
}

}  // namespace
}  // namespace SndLibSoundGroupTest
