/*
 * Checks the queue of timed triggers: when they fire, in which ways they are freed, and what their
 * kinds mean. A trigger reports either to a callback or to the view of its owning agent, and both
 * routes append its parameter to g_fired. Time moves only through AvTriggerStep, so a test decides
 * exactly what is due. TearDown shuts the queue down and checks that no trigger and no effect or
 * action record is left, which makes each test a leak check too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvFakes.h"

using IAgentView::CTrigger;

namespace {

std::vector<u32> g_fired;  // parameters of fired triggers, in order

// The view that owns the triggers of agent 5. Besides recording, its event handler can cancel the
// trigger being served or queue another one, to try both from inside the queue's own work.
class OwnerView : public AvAgent {
public:
    OwnerView() : AvAgent(0, AV_KIND_GADGET) {}
    u32 Animate(u32, float, TArray<HGrModel>*) override { return 0; }
    void OnEvent(CTrigger* t) override {
        g_fired.push_back(t->parameter);
        // The trigger is marked as fired before its owner hears of it, so a cancel from inside the
        // handler can see that.
        EXPECT_EQ(t->fired, 1u);
        if (cancelInside)
            AvTriggerCancel(t);
        if (chain) {
            // Counted down before the new trigger is made, so that the chain ends when the counter
            // reaches 0.
            --chain;
            AvTriggerCreate(1, 5, {0.0f, 99, 0});
        }
    }
    u32 cancelInside = 0;
    u32 chain = 0;
};

OwnerView* g_view = nullptr;
// Only agent 5 has a view. Any other id gives null, which is how a test plays an owner that has
// gone.
AvAgent* Lookup(AgentId id) {
    return id == 5 ? g_view : nullptr;
}

void Record(CTrigger* t) {
    g_fired.push_back(t->parameter);
}

class AvTriggerTest : public testing::Test {
protected:
    void SetUp() override {
        g_fired.clear();
        AvTriggerInitialize();
        AvViewLookupInstall(Lookup);
        g_view = &view;
    }
    void TearDown() override {
        AvTriggerShutdown();
        EXPECT_EQ(AvTriggerCount(), 0u);
        EXPECT_EQ(AvEffectCharCount(), 0u);
        EXPECT_EQ(AvActionCharCount(), 0u);
        AvCharRecordsFreeAll();
        g_view = nullptr;
        g_fired.clear();
    }
    // Members are built in this order and destroyed in reverse, so the fakes are in place for the
    // whole life of the view.
    AvFakeScope fakes;
    OwnerView view;
};

TEST_F(AvTriggerTest, DueTriggersFireOnceInOneStep) {
    // The braces hold the delay in seconds, the parameter and the data. The delays are exact
    // binary fractions, so two steps of 0.25 reach 0.5 exactly.
    AvTriggerCreateCallback(2, Record, {0.5f, 1, 0});
    AvTriggerCreateCallback(2, Record, {0.5f, 2, 0});
    AvTriggerCreate(3, 5, {0.25f, 3, 0});
    AvTriggerCreateCallback(2, Record, {2.0f, 4, 0});
    AvTriggerStep(0.0f);  // a frame of no time advances nothing
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(AvTriggerClock(), 0.0);
    AvTriggerStep(0.25f);
    EXPECT_EQ(g_fired, std::vector<u32>{3});
    AvTriggerStep(0.25f);
    std::vector<u32> got = g_fired;
    // Two triggers are due at the same moment, and their order is not part of the check, so the
    // list is sorted.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<u32>{1, 2, 3}));
    AvTriggerStep(0.0f);
    EXPECT_EQ(g_fired.size(), 3u);
    EXPECT_EQ(AvTriggerCount(), 1u);
}

TEST_F(AvTriggerTest, OwnerGoneOrCallbackMissingIsFreedWithoutEffect) {
    CTrigger* gone = AvTriggerCreate(4, 6, {0.1f, 1, 0});  // no view for agent 6
    // An entry is attached so that the effect count shows whether freeing the trigger frees its
    // entries too.
    gone->entries.InsertTail(AvEffectCharAlloc());
    AvTriggerCreateCallback(5, nullptr, {0.1f, 2, 0});
    EXPECT_EQ(AvTriggerCount(), 2u);
    AvTriggerStep(0.2f);
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(AvTriggerCount(), 0u);
    EXPECT_EQ(AvEffectCharCount(), 0u);
}

TEST_F(AvTriggerTest, FireAndCancelReleaseTheTriggerAndItsEntries) {
    struct Row {
        bool fire;  // else cancel
        u32 fired;
    };
    for (const Row r : {Row{true, 1}, Row{false, 0}}) {
        g_fired.clear();
        CTrigger* t = AvTriggerCreate(6, 5, {10.0f, 7, 8});
        EXPECT_EQ(t->kind, 6u);
        EXPECT_EQ(t->data, 8u);
        // The clock is not reset between the rows: after the 20 s step at the end of the first,
        // the second trigger is due at 30.
        EXPECT_FLOAT_EQ(t->Due(), float(AvTriggerClock()) + 10.0f);
        TList<CTrigger> owned;
        // The list finds its link inside the trigger by byte offset, measured here on the object
        // itself. The trigger must take itself out of this list when it is freed.
        owned.SetLinkOffset(i32(reinterpret_cast<u8*>(&t->ownerLink) - reinterpret_cast<u8*>(t)));
        owned.InsertTail(t);
        for (int i = 0; i < 2; ++i)
            t->entries.InsertTail(AvEffectCharAlloc());
        if (r.fire)
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
        EXPECT_EQ(g_fired.size(), r.fired);
        EXPECT_TRUE(owned.IsEmpty());
        EXPECT_EQ(AvTriggerCount(), 0u);
        EXPECT_EQ(AvEffectCharCount(), 0u);
        // Steps well past the due time; a trigger still queued would fire now and change the
        // count.
        AvTriggerStep(20.0f);  // gone from the queue
        EXPECT_EQ(g_fired.size(), r.fired);
    }
}

TEST_F(AvTriggerTest, CancelFromInsideItsOwnEventIsFreedOnce) {
    view.cancelInside = 1;
    CTrigger* t = AvTriggerCreate(7, 5, {0.1f, 1, 0});
    t->entries.InsertTail(AvEffectCharAlloc());
    AvTriggerStep(0.1f);
    EXPECT_EQ(g_fired, std::vector<u32>{1});
    EXPECT_EQ(AvTriggerCount(), 0u);
    // Fires a trigger long before it is due, so the cancel inside the event is also tried outside
    // of AvTriggerStep.
    AvTriggerFire(AvTriggerCreate(7, 5, {5.0f, 2, 0}));
    EXPECT_EQ(g_fired, (std::vector<u32>{1, 2}));
    EXPECT_EQ(AvTriggerCount(), 0u);
}

TEST_F(AvTriggerTest, TriggersMadeWhileFiringAreServed) {
    AvTriggerCreate(1, 5, {0.1f, 1, 0});
    view.chain = 1;
    AvTriggerStep(0.1f);
    // The new trigger was due at once and fired in the same step.
    EXPECT_EQ(g_fired, (std::vector<u32>{1, 99}));
}

TEST_F(AvTriggerTest, ShutdownFreesQueuedTriggersWithoutFiring) {
    // Goes round the kinds, so that those which fire on a flush are among the queued ones.
    // Shutdown must stay silent for them as well.
    for (u32 i = 0; i < 40; ++i)
        AvTriggerCreate(i % AV_TRIGGER_KINDS, 5, {float(i), i, 0})
            ->entries.InsertTail(AvEffectCharAlloc());
    AvTriggerShutdown();
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(AvTriggerCount(), 0u);
    EXPECT_EQ(AvEffectCharCount(), 0u);
    // Starts the queue again for the shutdown in TearDown; the clock begins at 0 once more.
    AvTriggerInitialize();
    EXPECT_EQ(AvTriggerClock(), 0.0);
}

TEST_F(AvTriggerTest, KindTable) {
    // kind: timing tag, state bits, fires on flush
    const AvTriggerKind want[AV_TRIGGER_KINDS] = {
        {1, 0, 0},  {22, 0, 1}, {19, 0, 1}, {22, 0x40, 1}, {22, 0x100, 1}, {22, 0x200, 1},
        {1, 0, 1},  {21, 0, 1}, {22, 0, 1}, {22, 0, 0},    {22, 0x80, 0},  {22, 0, 0},
        {22, 0, 0}, {22, 0, 1}, {22, 0, 1}, {1, 0, 1},     {1, 0, 1},      {22, 0, 0},
        {18, 0, 1}, {22, 0, 1}, {22, 0, 0}, {22, 0, 1},
    };
    for (u32 k = 0; k < AV_TRIGGER_KINDS; ++k) {
        const AvTriggerKind& got = AvTriggerKindGet(k);
        // Compares the fields by name, so padding bytes in the struct cannot matter. The message
        // gives the kind that differs.
        EXPECT_TRUE(got.timingTag == want[k].timingTag && got.stateBits == want[k].stateBits &&
                    got.flushFires == want[k].flushFires)
            << k;
    }
}

using AvTriggerDeathTest = AvTriggerTest;

TEST_F(AvTriggerDeathTest, BadKindsAreFatal) {
    // This style runs the dying statement in a freshly started process instead of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // AV_TRIGGER_KINDS is the first number past the table, so this tests the edge itself. The
    // empty pattern accepts whatever the process prints.
    EXPECT_DEATH(AvTriggerKindGet(AV_TRIGGER_KINDS), "");
    EXPECT_DEATH(AvTriggerCreate(AV_TRIGGER_KINDS, 5, {0, 0, 0}), "");
}

}  // namespace
