/*
 * Drives channel groups through a test system while fake channels record what reaches them. The
 * fixture installs kOps, the callbacks a group runs on the channel nodes linked to it, so each
 * FakeChannel works out its values from its group and counts the calls. The tests follow values
 * down the tree of groups, check which DSP unit feeds which, and look at what release and close
 * leave behind. Two tests at the end run without the fixture, one with the software mixer off and
 * one with an allocation that fails.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibChannelGroupTest {
namespace {

using sndlibtest::TestSystem;

// Stands for a channel until the channel object arrives: applies what the
// groups above it say and counts the calls.
struct FakeChannel {
    SndLibListNode node;
    // The callbacks read through this pointer without a check, so a channel must Join a group
    // before any value is applied to it.
    SndLibChannelGroup* group = nullptr;
    float volume = 1.0f;
    float appliedVolume = 1.0f;
    float appliedPitch = 1.0f;
    bool mute = false;
    bool silent = false;
    bool paused = false;
    int volumeCalls = 0, pitchCalls = 0, muteCalls = 0, pauseCalls = 0, moves = 0;

    FakeChannel() { node.owner = this; }
    // The group's list links straight to this node, so the channel has to unlink itself before its
    // memory goes.
    ~FakeChannel() { node.Remove(); }
    // Joining applies no values: the callbacks run only when a group value changes or the channel
    // is moved.
    void Join(SndLibChannelGroup* g) {
        g->AddChannel(&node);
        group = g;
    }
};

// Works because the constructor stores the channel itself as the node's owner.
FakeChannel* Of(SndLibListNode* n) {
    return static_cast<FakeChannel*>(n->owner);
}

// The entries are positional: volume, pitch, mute, pause, move. The lambdas capture nothing, so
// they convert to plain function pointers and must find their channel through the node.
const SndLibGroupChannelOps kOps = {
    [](SndLibListNode* n) {
        FakeChannel* c = Of(n);
        // Starts from the channel's own volume each time, so repeated calls do not multiply up.
        c->appliedVolume = c->volume * c->group->m_effectiveVolume;
        ++c->volumeCalls;
    },
    [](SndLibListNode* n) {
        FakeChannel* c = Of(n);
        c->appliedPitch = c->group->m_effectivePitch;
        ++c->pitchCalls;
    },
    [](SndLibListNode* n) {
        FakeChannel* c = Of(n);
        c->silent = c->mute || c->group->MutedAbove();
        ++c->muteCalls;
    },
    [](SndLibListNode* n) {
        FakeChannel* c = Of(n);
        c->paused = c->group->PausedAbove();
        ++c->pauseCalls;
    },
    [](SndLibListNode* n, SndLibChannelGroup* g) {
        // Later callbacks read their values through this pointer, so it has to name the new group
        // before they can apply its values.
        Of(n)->group = g;
        ++Of(n)->moves;
    },
};

class ChannelGroups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(t.Init(), kSndLibOk);
        // After init, which installs the channel object's own operations.
        m_previous = SndLibChannelGroupSetChannelOps(&kOps);
        s = t.system;
        master = s->m_masterChannelGroup;
    }
    // Runs before the member t is destroyed, so the system shuts down with the previous callbacks
    // in place.
    void TearDown() override { SndLibChannelGroupSetChannelOps(m_previous); }

    SndLibChannelGroup* Make(const char* name) {
        SndLibChannelGroup* g = nullptr;
        EXPECT_EQ(s->CreateChannelGroup(name, &g), kSndLibOk);
        return g;
    }
    static int Children(SndLibChannelGroup* g) {
        int n = 0;
        // The list is circular around m_children, so the walk ends on coming back to it. A group
        // may have no list head yet, which counts as 0 children.
        for (SndLibListNode* c = g->m_children ? g->m_children->next : nullptr; c && c != g->m_children; c = c->next)
            ++n;
        return n;
    }

    TestSystem t;
    SndLibSystem* s = nullptr;
    SndLibChannelGroup* master = nullptr;
    const SndLibGroupChannelOps* m_previous = nullptr;
};

TEST_F(ChannelGroups, CreateNamesTheHeadUnitAndFeedsTheTarget) {
    EXPECT_EQ(s->CreateChannelGroup("x", nullptr), kSndLibErrInvalidParam);
    SndLibChannelGroup* plain = Make(nullptr);
    SndLibChannelGroup* named = Make("a name longer than eighteen characters");
    ASSERT_NE(plain->m_head, nullptr);
    EXPECT_EQ(plain->m_head, plain->m_input);
    EXPECT_STREQ(plain->m_head->m_description.name, "ChannelGroup");
    // The prefix takes 13 characters and the first 18 of the name follow, 31 in all; m_name keeps
    // the whole text.
    EXPECT_STREQ(named->m_head->m_description.name, "ChannelGroup:a name longer than");
    EXPECT_STREQ(named->m_name, "a name longer than eighteen characters");
    EXPECT_EQ(named->m_head->m_defaultFrequency, 48000.0f);
    EXPECT_TRUE(named->m_head->m_flags & kSndLibDspActive);
    int inputs = 0;
    ASSERT_EQ(s->m_targetUnit->GetInputCount(&inputs, true), kSndLibOk);
    EXPECT_EQ(inputs, 3);  // the master group's unit too
    EXPECT_EQ(plain->m_volume, 1.0f);
    EXPECT_EQ(plain->m_effectivePitch, 1.0f);
    // A new group has no parent, not even the master group, although its unit already feeds the
    // target.
    EXPECT_EQ(plain->m_parent, nullptr);
    // The master group refuses to be released and stays in place.
    EXPECT_EQ(master->Release(), kSndLibErrInvalidHandle);
    EXPECT_EQ(s->m_masterChannelGroup, master);
    EXPECT_EQ(named->Release(), kSndLibOk);
    ASSERT_EQ(s->m_targetUnit->GetInputCount(&inputs, true), kSndLibOk);
    EXPECT_EQ(inputs, 2);
}

TEST_F(ChannelGroups, EffectiveValuesMultiplyDownTheTree) {
    SndLibChannelGroup* parent = Make("parent");
    SndLibChannelGroup* child = Make("child");
    ASSERT_EQ(parent->AddGroup(child), kSndLibOk);
    EXPECT_EQ(child->m_parent, parent);
    FakeChannel c;
    c.volume = 0.5f;
    c.Join(child);
    ASSERT_EQ(parent->SetVolume(0.5f), kSndLibOk);
    ASSERT_EQ(child->SetVolume(0.5f), kSndLibOk);
    // 0.5 * 0.5 gives 0.25, and the channel's own 0.5 brings it to 0.125. These values are exact
    // in binary, so plain equality will do.
    EXPECT_EQ(child->m_effectiveVolume, 0.25f);
    EXPECT_EQ(c.appliedVolume, 0.125f);
    ASSERT_EQ(parent->SetPitch(2.0f), kSndLibOk);
    ASSERT_EQ(child->SetPitch(0.75f), kSndLibOk);
    EXPECT_EQ(child->m_effectivePitch, 1.5f);
    EXPECT_EQ(c.appliedPitch, 1.5f);
    // The child's unit now feeds the parent's, no longer the target.
    SndLibDsp* input = nullptr;
    ASSERT_EQ(parent->m_input->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, child->m_head);
    int outputs = 0;
    ASSERT_EQ(child->m_head->GetOutputCount(&outputs, true), kSndLibOk);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(parent->AddGroup(nullptr), kSndLibErrInvalidParam);
    // The parent is above the child already, so this would close a loop in the tree.
    EXPECT_EQ(child->AddGroup(parent), kSndLibErrInvalidParam);
}

TEST_F(ChannelGroups, MuteAndPauseReachChildrenWithoutStoring) {
    SndLibChannelGroup* parent = Make("parent");
    SndLibChannelGroup* child = Make("child");
    ASSERT_EQ(parent->AddGroup(child), kSndLibOk);
    FakeChannel c;
    c.Join(child);
    ASSERT_EQ(parent->SetMute(true, true), kSndLibOk);
    EXPECT_TRUE(c.silent);
    // The child's own flag is untouched. The channel learns of the mute by asking upwards through
    // MutedAbove, so clearing the parent's flag is enough to undo it.
    EXPECT_EQ(child->m_mute, 0);
    ASSERT_EQ(parent->SetMute(false, true), kSndLibOk);
    EXPECT_FALSE(c.silent);
    ASSERT_EQ(parent->SetPaused(true, true), kSndLibOk);
    EXPECT_TRUE(c.paused);
    EXPECT_EQ(child->m_paused, 0);
    ASSERT_EQ(parent->SetPaused(false, true), kSndLibOk);
    EXPECT_FALSE(c.paused);
    // One call for the mute and one for the unmute, although two groups lie on the path.
    EXPECT_EQ(c.muteCalls, 2);
    EXPECT_EQ(c.pauseCalls, 2);
}

TEST_F(ChannelGroups, ReleaseHandsChannelsAndChildrenToTheMaster) {
    SndLibChannelGroup* doomed = Make("doomed");
    SndLibChannelGroup* kid = Make("kid");
    SndLibChannelGroup* grandkid = Make("grandkid");
    ASSERT_EQ(doomed->AddGroup(kid), kSndLibOk);
    ASSERT_EQ(kid->AddGroup(grandkid), kSndLibOk);
    ASSERT_EQ(doomed->SetVolume(0.5f), kSndLibOk);
    ASSERT_EQ(kid->SetVolume(0.5f), kSndLibOk);
    ASSERT_EQ(kid->SetMute(true, true), kSndLibOk);
    FakeChannel own, below;
    own.Join(doomed);
    below.Join(grandkid);
    // doomed 0.5 times kid 0.5 times grandkid 1. Once doomed is gone its factor drops out and 0.5
    // remains.
    ASSERT_EQ(grandkid->m_effectiveVolume, 0.25f);
    const int belowVolumeCalls = below.volumeCalls;
    ASSERT_EQ(doomed->Release(), kSndLibOk);
    // The channel moved to the master group and re-applied everything.
    EXPECT_EQ(own.group, master);
    EXPECT_EQ(own.moves, 1);
    // own joined after doomed's volume was set, so its counters stood at 0 and the 1 comes from
    // the release alone.
    EXPECT_EQ(own.volumeCalls, 1);
    EXPECT_EQ(own.pitchCalls, 1);
    EXPECT_EQ(own.muteCalls, 1);
    EXPECT_EQ(own.pauseCalls, 1);
    EXPECT_EQ(master->m_channels.next, &own.node);
    // The child is the master's now, its values re-applied from there.
    EXPECT_EQ(kid->m_parent, master);
    // Only kid moves up; grandkid stays below kid and is not flattened into the master's children.
    EXPECT_EQ(Children(master), 1);
    EXPECT_EQ(kid->m_effectiveVolume, 0.5f);
    EXPECT_EQ(grandkid->m_effectiveVolume, 0.5f);
    EXPECT_EQ(below.appliedVolume, 0.5f);
    EXPECT_GT(below.volumeCalls, belowVolumeCalls);
    // kid carries its own mute along, so the channel two levels down stays silent.
    EXPECT_TRUE(below.silent);
    EXPECT_EQ(kid->m_mute, 1);
    SndLibDsp* input = nullptr;
    ASSERT_EQ(master->m_input->GetInput(0, &input, nullptr, true), kSndLibOk);
    EXPECT_EQ(input, kid->m_head);
}

TEST_F(ChannelGroups, OnlyLowerCaseMusicIsTheOutputsMusicGroup) {
    SndLibChannelGroup* capital = Make("Music");
    EXPECT_EQ(s->m_output->m_musicGroup, nullptr);
    SndLibChannelGroup* music = Make("music");
    EXPECT_EQ(s->m_output->m_musicGroup, music);
    // Releasing a group that is not the registered one must leave the registration alone;
    // releasing the registered one clears it, so the output keeps no pointer to a freed group.
    ASSERT_EQ(capital->Release(), kSndLibOk);
    EXPECT_EQ(s->m_output->m_musicGroup, music);
    ASSERT_EQ(music->Release(), kSndLibOk);
    EXPECT_EQ(s->m_output->m_musicGroup, nullptr);
}

TEST_F(ChannelGroups, CloseReleasesEveryGroupAndTheirMemory) {
    SndLibChannelGroup* a = Make("a");
    SndLibChannelGroup* b = Make("b");
    ASSERT_EQ(a->AddGroup(b), kSndLibOk);
    // One group hangs below the master and two form a tree of their own, so the close has to find
    // both kinds.
    ASSERT_EQ(master->AddGroup(Make("c")), kSndLibOk);
    FakeChannel c;
    c.Join(b);
    ASSERT_EQ(s->Close(false), kSndLibOk);
    EXPECT_TRUE(s->m_channelGroups.Empty());
    EXPECT_EQ(s->m_masterChannelGroup, nullptr);
    // The channel's node is not left in a freed list.
    EXPECT_TRUE(c.node.Empty());
}

TEST(ChannelGroupsWithoutMixer, GroupsWithoutUnits) {
    TestSystem t;
    ASSERT_EQ(t.Init(0, kSndLibInitNoSoftwareMixer), kSndLibOk);
    SndLibChannelGroup* g = nullptr;
    ASSERT_EQ(t.system->CreateChannelGroup("music", &g), kSndLibOk);
    // Without the mixer a group has no units at all, yet the tree, the volumes and the music
    // registration work as before.
    EXPECT_EQ(g->m_head, nullptr);
    ASSERT_EQ(t.system->m_masterChannelGroup->AddGroup(g), kSndLibOk);
    ASSERT_EQ(t.system->m_masterChannelGroup->SetVolume(0.5f), kSndLibOk);
    EXPECT_EQ(g->m_effectiveVolume, 0.5f);
    EXPECT_EQ(g->Release(), kSndLibOk);
    EXPECT_EQ(t.system->m_output->m_musicGroup, nullptr);
}

TEST(ChannelGroupsMemory, NameWithoutMemoryGives42AndLeavesNothing) {
    TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    uint32_t before = 0;
    SndLibMemGetStats(&before, nullptr);
    // The callbacks are captureless lambdas and can reach only static state. The count is reset
    // separately so that the test also holds when it is run again in the same process.
    static int s_allocs;
    s_allocs = 0;
    static SndLibMemCallbacks s_previous;
    // The record comes, its name does not.
    const SndLibMemCallbacks secondFails = {
        [](size_t size, uint32_t flags) -> void* { return ++s_allocs == 2 ? nullptr : s_previous.alloc(size, flags); },
        [](void* b, size_t size, uint32_t flags) { return s_previous.realloc(b, size, flags); },
        [](void* b, uint32_t flags) { s_previous.free(b, flags); },
    };
    // The current callbacks are fetched first, because the replacements forward to them.
    SndLibMemSetCallbacks(nullptr, &s_previous);
    SndLibMemSetCallbacks(&secondFails, nullptr);
    // Starts as a non-null value, so the null seen afterwards must have been written by the failed
    // call.
    SndLibChannelGroup* g = reinterpret_cast<SndLibChannelGroup*>(1);
    const SndLibResult r = t.system->CreateChannelGroup("named", &g);
    // Restored before the checks, so that no later allocation is counted.
    SndLibMemSetCallbacks(&s_previous, nullptr);
    EXPECT_EQ(r, kSndLibErrMemory);
    EXPECT_EQ(g, nullptr);
    uint32_t after = 0;
    SndLibMemGetStats(&after, nullptr);
    // Equal byte counts show that the record, which was allocated, has been freed again.
    EXPECT_EQ(after, before);
    EXPECT_EQ(t.system->m_channelGroups.next->owner, t.system->m_masterChannelGroup);
    // The master group's node leads straight back to the list head, so it is the only group
    // listed.
    EXPECT_EQ(t.system->m_channelGroups.next->next, &t.system->m_channelGroups);
}

}  // namespace
}  // namespace SndLibChannelGroupTest
