// Item assignments on the agent world's clock, and the kind-4 item agents
// with their view calls.
#include <bit>

#include "tests/Client/Item/ItemTestKit.h"

#include "Client/Item/ItCliAgent.h"
#include "Client/Item/ItCliAssign.h"
#include "Engine/Agent/AgTimer.h"

namespace {

using namespace itemtest;

// Each test begins with item 1 announced with base data and names, and with the world clock at
// 1000. Tests drive the item code through wire messages, agent notices and clock advances, then
// read the results from the item record, the timer list and the view calls caught in trace.
class ItemAssign : public ::testing::Test {
protected:
    World world;
    Events events;
    Trace trace;
    LogCapture log;
    Channel channel;

    void SetUp() override {
        // Due times are counted from this instant, so 1.5 seconds falls due at 2500. It is set
        // before anything is fed.
        AgWorldSetTime(1000);
        // Names are needed as well as base data, because starting an assignment on an item without
        // name data is fatal.
        ASSERT_EQ(channel.Feed(MsgBaseNames(355, Base{}, Names{})), 1u);
    }
    void TearDown() override { ItCliReset(); }

    void Assign(u32 item, u32 value, float seconds) {
        // The duration travels as the raw bits of a float, so NaN, infinity and negative values
        // reach the handler unchanged. A failed assertion here leaves only this helper and the
        // test runs on.
        ASSERT_EQ(channel.Feed(Wire().Id(310).U32(item).U16(value).U32(std::bit_cast<u32>(seconds))), 1u);
    }
    CItem* Item() { return ItCliItemGet(1); }
    u32 Timers() {
        u32 n = 0;
        for (ItCliItemTimer* t : world.Items()->timers) {
            (void)t;
            ++n;
        }
        return n;
    }
    // The agent world's side: the kind-4 factory, then the creation notice.
    void* MakeAgent(AgentId agent, u32 item) {
        // The factory is looked up in the kind table instead of being called directly, so a wrong
        // registration shows up here too.
        const AgKindEntry* kind = AgGetKind(AG_KIND_ITEM);
        EXPECT_EQ(kind->factory, ItCliItemAgentCreate);
        EXPECT_EQ(kind->spacing, 56.0f);
        AgNotifyCallback callback = nullptr;
        void* object = nullptr;
        // The factory fills both out parameters. The object gets its agent id with the notice sent
        // below, so creation is complete only after both steps.
        kind->factory(agent, item, 0, &callback, &object);
        EXPECT_EQ(callback, ItCliItemAgentNotify);
        EXPECT_EQ(static_cast<ItCliItemAgent*>(object)->agent, 0u) << "until the creation notice";
        const AgNotifyRecord created{AG_NOTIFY_CREATED, agent, AG_KIND_ITEM, object, 0, 0, nullptr, 0};
        callback(&created);
        return object;
    }
    void RemoveAgent(AgentId agent, void* object) {
        const AgNotifyRecord removed{AG_NOTIFY_REMOVED, agent, AG_KIND_ITEM, object, 0, 0, nullptr, 0};
        ItCliItemAgentNotify(&removed);
    }
};

TEST_F(ItemAssign, ASecondAssignmentReplacesTimerAndValue) {
    void* agent = MakeAgent(30, 1);
    // Drops the view lines of the agent's creation, so that the next Take shows the assignments
    // alone.
    trace.Take();
    Assign(1, 5, 10.0f);
    Assign(1, 7, 20.0f);
    EXPECT_EQ(Timers(), 1u);
    const ItCliItemTimer* timer = ItCliAssignFindTimer(1);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->value, 7u);
    // The replacement counts its full duration from the current clock: 1000 + 20000.
    EXPECT_EQ(timer->Due(), 21000u);
    // Starting an assignment sends no view call of its own; the single line comes from ending the
    // replaced one.
    EXPECT_EQ(trace.Take(), Lines{"AvItemSetValue agent=30 value=0"}) << "the first one ended";
    // 11000 is when the first assignment would have ended (1000 + 10000), so a leftover timer
    // would clear the flag here.
    AgWorldAdvance(11000);
    EXPECT_TRUE(Item()->flags & ITCLI_ASSIGNED) << "the first timer is gone";
    AgWorldAdvance(21000);
    EXPECT_FALSE(Item()->flags & ITCLI_ASSIGNED);
    EXPECT_EQ(Timers(), 0u);
    EXPECT_EQ(trace.Take(), Lines{"AvItemSetValue agent=30 value=0"});
    // The timer must be gone from the world queue as well as from the context's own list.
    EXPECT_EQ(AgWorldTimerQueue()->Count(), 0u);
    RemoveAgent(30, agent);
}

TEST_F(ItemAssign, DurationsFromTheWire) {
    struct Case {
        const char* what;
        float seconds;
        bool endsAtOnce;
        // Read only when the case leaves a timer running; the others carry 0.
        u32 due;
    };
    const Case cases[] = {
        {"0 ends at once", 0.0f, true, 0},
        {"below half a millisecond rounds to 0", 0.0004f, true, 0},
        {"negative counts as 0", -3.0f, true, 0},
        {"NaN counts as 0", std::bit_cast<float>(0x7FC00000u), true, 0},
        {"1.5 s", 1.5f, false, 2500},
        {"rounded to the millisecond", 0.0016f, false, 1002},
        {"beyond the limit is cut", 1e9f, false, 1000 + ITCLI_ASSIGN_MAX_MS},
        {"infinity is cut", std::bit_cast<float>(0x7F800000u), false, 1000 + ITCLI_ASSIGN_MAX_MS},
    };
    // An agent has to exist, or ending an assignment would leave no line in the trace to check.
    void* agent = MakeAgent(31, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also swallows the line that ItCliAssignEnd produced at the end of the previous case.
        trace.Take();
        Assign(1, 9, c.seconds);
        if (c.endsAtOnce) {
            EXPECT_FALSE(Item()->flags & ITCLI_ASSIGNED);
            EXPECT_EQ(Timers(), 0u);
            EXPECT_EQ(trace.Take(), Lines{"AvItemSetValue agent=31 value=0"});
        } else {
            ASSERT_NE(ItCliAssignFindTimer(1), nullptr);
            // The clock stays at 1000 through the loop. For 0.0016 s, 1.6 ms rounds to 2 and gives
            // 1002.
            EXPECT_EQ(ItCliAssignFindTimer(1)->Due(), c.due);
            ItCliAssignEnd(1);
        }
    }
    RemoveAgent(31, agent);
}

TEST_F(ItemAssign, AnAgentCreatedWhileAssignedShowsTheValue) {
    Assign(1, 12, 5.0f);
    trace.Take();
    void* agent = MakeAgent(40, 1);
    EXPECT_EQ(Item()->agentId, 40u);
    EXPECT_EQ(trace.Take(), (Lines{"AvCreateItemView agent=40 item=1", "AvItemSetValue agent=40 value=12"}));
    RemoveAgent(40, agent);
    // Removing the agent clears the link but not the assignment, which is why it has to be ended
    // explicitly before the second agent.
    EXPECT_EQ(Item()->agentId, 0u);
    EXPECT_EQ(trace.Take(), Lines{"AvRemoveItemView agent=40"});
    // Unassigned: the view alone.
    ItCliAssignEnd(1);
    agent = MakeAgent(41, 1);
    EXPECT_EQ(trace.Take(), Lines{"AvCreateItemView agent=41 item=1"});
    RemoveAgent(41, agent);
}

TEST_F(ItemAssign, EndingMessageClearsBit13AndPassesItsValue) {
    void* agent = MakeAgent(50, 1);
    // With all bits set, the expected 0xFFFFDFFF proves that bit 13 (0x2000) is cleared and no
    // other.
    Item()->data.itemFlags = 0xFFFFFFFF;
    trace.Take();
    ASSERT_EQ(channel.Feed(Wire().Id(347).U32(1).U16(0xFFFF)), 1u);
    EXPECT_EQ(Item()->data.itemFlags, 0xFFFFDFFFu);
    EXPECT_EQ(trace.Take(), Lines{"AvItemSetValue agent=50 value=65535"}) << "no assignment to end";
    Assign(1, 3, 60.0f);
    ASSERT_EQ(channel.Feed(Wire().Id(347).U32(1).U16(8)), 1u);
    EXPECT_FALSE(Item()->flags & ITCLI_ASSIGNED);
    EXPECT_EQ(Timers(), 0u);
    // The running assignment ends first with 0, then the message's own value follows. In the other
    // order the view would be left at 0.
    EXPECT_EQ(trace.Take(), (Lines{"AvItemSetValue agent=50 value=0", "AvItemSetValue agent=50 value=8"}));
    RemoveAgent(50, agent);
    // Without an agent nothing reaches the view.
    trace.Take();
    ASSERT_EQ(channel.Feed(Wire().Id(347).U32(1).U16(8)), 1u);
    EXPECT_TRUE(trace.Take().empty());
}

TEST_F(ItemAssign, ReplacedAndDestroyedItemsEndTheirAssignment) {
    Assign(1, 3, 60.0f);
    ASSERT_EQ(channel.Feed(MsgBase(352, Base{})), 1u);
    EXPECT_FALSE(Item()->flags & ITCLI_ASSIGNED);
    EXPECT_EQ(Timers(), 0u);
    // The record made by message 352 has no names, and an assignment needs them. Message 356 below
    // brings both, so no such step follows it.
    ASSERT_EQ(channel.Feed(MsgNames(1, Names{})), 1u);
    Assign(1, 3, 60.0f);
    ASSERT_EQ(channel.Feed(MsgBaseNames(356, Base{}, Names{})), 1u);
    EXPECT_FALSE(Item()->flags & ITCLI_ASSIGNED);
    Assign(1, 3, 60.0f);
    ItCliReset();
    EXPECT_EQ(Timers(), 0u);
    EXPECT_EQ(AgWorldTimerQueue()->Count(), 0u);
}

TEST_F(ItemAssign, TimersBelongToTheirOwnContext) {
    Assign(1, 4, 1.0f);
    // Another thread's context is current when the clock reaches the timer.
    PropContext* other = PropContextCreate(0);
    PropSetContext(other);
    AgWorldAdvance(2000);
    // The world's context has to be current again before Item() looks the record up and before the
    // other context is destroyed.
    PropSetContext(world.context);
    PropContextDestroy(other);
    EXPECT_FALSE(Item()->flags & ITCLI_ASSIGNED);
    EXPECT_EQ(Timers(), 0u);
}

TEST_F(ItemAssign, AgentsOfItemsTheServerNeverAnnounced) {
    void* agent = MakeAgent(60, 99);
    EXPECT_EQ(log.Take(), Lines{"ItCliAgent: agent 60 created for item 99, which was never announced"});
    EXPECT_EQ(trace.Take(), Lines{});
    // Removal still reaches the view although creation made no view call for this item.
    RemoveAgent(60, agent);
    EXPECT_EQ(log.Take(), Lines{"ItCliAgent: agent 60 removed for item 99, which was never announced"});
    EXPECT_EQ(trace.Take(), Lines{"AvRemoveItemView agent=60"});
    // An item replaced while its agent lives keeps the new record's link.
    agent = MakeAgent(61, 1);
    ASSERT_EQ(channel.Feed(MsgBase(353, Base{})), 1u);
    // Stands for the link of a newer agent. Removing agent 61 may clear the link only while it
    // still names 61.
    Item()->agentId = 62;
    RemoveAgent(61, agent);
    EXPECT_EQ(Item()->agentId, 62u);
    Item()->agentId = 0;
}

TEST_F(ItemAssign, BrokenInvariantsAreFatal) {
    // In this style the child process runs the test again from its start, so the setup and the
    // message below are repeated for each death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(channel.Feed(MsgBase(352, Base{2})), 1u);
    EXPECT_DEATH(ItCliAssignStart(2, 10, 1), "ItCliAssign") << "no name data";
    EXPECT_DEATH(ItCliAssignStart(3, 10, 1), "ItCliItem") << "no item";
    EXPECT_DEATH(ItCliAssignEnd(3), "ItCliItem");
    AgNotifyCallback callback;
    void* object;
    EXPECT_DEATH(ItCliItemAgentCreate(1, 1, 1, &callback, &object), "ItCliAgent");
    EXPECT_DEATH(AgRegisterKind(0, ItCliItemAgentCreate), "AgKind");
    EXPECT_DEATH(AgRegisterKind(9, ItCliItemAgentCreate), "AgKind");
}

}  // namespace
