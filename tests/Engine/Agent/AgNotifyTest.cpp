/*
 * Checks how notices about agents are queued, delivered to the callback registered for an agent's
 * id, and dropped. A test posts records or removes agents, calls for a delivery, and compares what
 * the kit's callback collected in KitNotices. A delivery makes two passes: records posted during
 * the first come in the second, and those posted during the second wait for the next delivery.
 * Removed agents disappear in the course of it, so tests look at slots only afterwards. The timer
 * also delivers, between the entries it runs.
 */
#include <string>
#include <vector>

#include "tests/Engine/Agent/AgTestKit.h"

namespace {

// Code, agent and value joined by colons: a move arrival of agent 1 with value 77 reads "5:1:77".
std::string Text(const AgNotifyRecord& n) {
    return std::to_string(n.code) + ":" + std::to_string(n.agent) + ":" + std::to_string(n.value);
}

std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const AgNotifyRecord& n : KitNotices())
        out.push_back(Text(n));
    return out;
}

// Sets up agents 1 and 2 with the kit's default kind and agent 3 with kind 3, whose registered
// object is null. Their creation notices are delivered and thrown away, so each test starts with
// an idle queue and an empty list.
struct AgNotifyFixture : ::testing::Test {
    AgWorldScope world;
    void SetUp() override {
        KitRegisterKinds();
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
        for (AgentId id : {1u, 2u})
            AgAgentCreate(KitInit(id));
        AgAgentCreate(KitInit(3, 3));
        AgNotifyDeliver(world.World());
        KitNotices().clear();
    }
    void TearDown() override {
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
    AgWorld* W() const { return world.World(); }
};

TEST_F(AgNotifyFixture, RecordsCarryBothAgentsRegistrations) {
    // Posted for the displayed copies, the next for the server's. Either copy leads to the same
    // registration, because kind and object are looked up for the agent and its counterpart alike.
    AgNotifyPost(W(), AG_NOTIFY_MOVE_ARRIVED, KitAgent(1, 1), KitAgent(1, 3), 77);
    AgNotifyPost(W(), AG_NOTIFY_EVENT, KitAgent(0, 3), KitAgent(0, 3), 5);
    EXPECT_FALSE(AgNotifyIsIdle(W()));
    AgNotifyDeliver(W());
    EXPECT_TRUE(AgNotifyIsIdle(W()));
    ASSERT_EQ(KitNotices().size(), 2u);
    const AgNotifyRecord& a = KitNotices()[0];
    EXPECT_EQ(Text(a), "5:1:77");
    EXPECT_EQ(a.kind, 1u);
    EXPECT_EQ(a.object, KitObject(1));
    EXPECT_EQ(a.other, 3u);
    EXPECT_EQ(a.otherKind, 3u);
    EXPECT_EQ(a.otherObject, nullptr);
    // A kind-3 agent's own records carry its null object.
    const AgNotifyRecord& b = KitNotices()[1];
    EXPECT_EQ(Text(b), "2:3:5");
    EXPECT_EQ(b.kind, 3u);
    EXPECT_EQ(b.object, nullptr);
    EXPECT_EQ(b.other, 3u);
}

TEST_F(AgNotifyFixture, ARemovalNotifiesOnceAndTheDisplayedCopyNever) {
    // Both copies are removed, yet one record arrives, and it still carries the agent's object.
    KitRemove(2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1:2:0"}));
    EXPECT_EQ(KitNotices()[0].object, KitObject(2));
}

TEST_F(AgNotifyFixture, PostsAboutAnAgentRemovedOnTheServerAreDropped) {
    // This queues the removal record "1:2:0". From here on a post that names agent 2, as subject
    // or as counterpart, is dropped: the values 1 and 2 never arrive, and 3, which concerns agent
    // 1 alone, does.
    AgentRemove(KitAgent(0, 2));
    // Also for the displayed copy, which is not removed yet.
    AgNotifyPost(W(), AG_NOTIFY_TURN_DONE, KitAgent(1, 2), nullptr, 1);
    AgNotifyPost(W(), AG_NOTIFY_MOVE_ARRIVED, KitAgent(1, 1), KitAgent(1, 2), 2);
    AgNotifyPost(W(), AG_NOTIFY_TURN_DONE, KitAgent(1, 1), nullptr, 3);
    // Removing the displayed copy adds no record of its own.
    AgentRemove(KitAgent(1, 2));
    AgNotifyDeliver(W());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1:2:0", "7:1:3"}));
}

// Code 2 with value n posts n records of code 3, and each of those one of
// code 6: the first come in the same delivery, the second at the next.
void Chain(const AgNotifyRecord* n) {
    KitNotices().push_back(*n);
    AgWorld* w = AgWorldGet();
    // The record gives only the id, so the agent is looked up again, in the displayed set.
    AgAgent* a = AgWorldFindAgent(w, 1, n->agent);
    if (n->code == AG_NOTIFY_EVENT) {
        for (u32 i = 0; i < n->value; ++i)
            AgNotifyPost(w, AG_NOTIFY_CREATE_WORD, a, nullptr, 10 + i);
    } else if (n->code == AG_NOTIFY_CREATE_WORD) {
        AgNotifyPost(w, AG_NOTIFY_TURN_STOPPED, a, nullptr, n->value);
    }
}

TEST_F(AgNotifyFixture, PostsOfTheFirstPassComeInTheSameDeliveryThoseOfTheSecondAtTheNext) {
    // Replaces the callback of agent 1 in the table itself; the other agents keep the kit's.
    W()->notify.targets[1].callback = Chain;
    AgNotifyPost(W(), AG_NOTIFY_EVENT, KitAgent(0, 1), KitAgent(0, 1), 3);
    AgNotifyDeliver(W());
    // The event with value 3 runs in the first pass and posts 10, 11 and 12, which run in the
    // second. Their own three posts stay queued, so the notices are not idle until another
    // delivery.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"2:1:3", "3:1:10", "3:1:11", "3:1:12"}));
    EXPECT_FALSE(AgNotifyIsIdle(W()));
    KitNotices().clear();
    AgNotifyDeliver(W());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"6:1:10", "6:1:11", "6:1:12"}));
    EXPECT_TRUE(AgNotifyIsIdle(W()));
}

TEST_F(AgNotifyFixture, ACallbackMayRemoveAgentsAndTheyGoAtTheSecondPass) {
    W()->notify.targets[1].callback = [](const AgNotifyRecord* n) {
        KitNotices().push_back(*n);
        if (n->code == AG_NOTIFY_EVENT) {
            // Itself and another one; a delivery from inside does nothing.
            KitRemove(1);
            KitRemove(3);
        }
    };
    AgNotifyPost(W(), AG_NOTIFY_EVENT, KitAgent(0, 1), KitAgent(0, 1), 0);
    AgNotifyDeliver(W());
    // Both removal records were posted in the first pass and arrive in the second, in the order of
    // the calls. Agent 3's goes through the kit's own callback.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"2:1:0", "1:1:0", "1:3:0"}));
    EXPECT_EQ(KitAgent(0, 1), nullptr);
    EXPECT_EQ(KitAgent(1, 3), nullptr);
    EXPECT_NE(KitAgent(1, 2), nullptr);
}

TEST_F(AgNotifyFixture, TheSchedulerDeliversBeforeEachEntry) {
    struct Poster final : AgTimerEntry {
        std::vector<std::string>* log;
        void OnTimer() override {
            log->push_back("run " + std::to_string(link.seq) + " seen " +
                           std::to_string(KitNotices().size()));
            AgNotifyPost(AgWorldGet(), AG_NOTIFY_EVENT, KitAgent(0, 2), KitAgent(0, 2), link.seq);
            // Takes the entry out of the queue so that it runs once, and so that the queue does
            // not keep a pointer to a local object after the test.
            AgTimerDequeue(this);
        }
    };
    std::vector<std::string> log;
    Poster a, b;
    a.log = b.log = &log;
    a.link.seq = 1;
    b.link.seq = 2;
    // Both entries fall due at 10 ms. The first sees no notices; the second sees one, because the
    // first one's post was delivered in between.
    AgTimerSchedule(world.Clock(0), &a, 10);
    AgTimerSchedule(world.Clock(0), &b, 10);
    AgTimerAdvance(world.Clock(0), 10);
    EXPECT_EQ(log, (std::vector<std::string>{"run 1 seen 0", "run 2 seen 1"}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"2:2:1", "2:2:2"}));  // the last before leaving
}

TEST_F(AgNotifyFixture, RegistrationGrowsAndUnregisteringClears) {
    const AgNotifyCallback cb = [](const AgNotifyRecord*) {};
    AgNotifyRegister(W(), 40, cb, KitObject(40));
    // The table is indexed by id, so id 40 needs 41 places. The places skipped on the way, such as
    // 39, have no callback.
    ASSERT_EQ(W()->notify.targets.Count(), 41u);
    EXPECT_EQ(W()->notify.targets[39].callback, nullptr);
    EXPECT_EQ(W()->notify.targets[40].object, KitObject(40));
    AgNotifyUnregister(W(), 40);
    AgNotifyUnregister(W(), 900);  // beyond the table: nothing to clear
    EXPECT_EQ(W()->notify.targets[40].callback, nullptr);
    EXPECT_EQ(W()->notify.targets[40].object, nullptr);
}

using AgNotifyDeathTest = AgNotifyFixture;

TEST_F(AgNotifyDeathTest, BrokenPreconditionsAreFatal) {
    struct Case {
        const char* what;
        const char* message;
        // Kept as a function pointer and called only inside EXPECT_EXIT, in the child process. The
        // broken state dies with the child, so the rows do not affect each other.
        void (*run)();
    } cases[] = {
        {"register id 0", "id != 0", [] { AgNotifyRegister(AgWorldGet(), 0, [](const AgNotifyRecord*) {}, nullptr); }},
        {"register no callback", "callback", [] { AgNotifyRegister(AgWorldGet(), 4, nullptr, nullptr); }},
        {"unregister id 0", "id != 0", [] { AgNotifyUnregister(AgWorldGet(), 0); }},
        {"post without agent", "no agent", [] { AgNotifyPost(AgWorldGet(), 2, nullptr, nullptr, 0); }},
        {"post without callback", "without callback",
         [] {
             // Agent 1 stays alive and loses only its registration, so the post fails for want of
             // a callback and not of an agent.
             AgNotifyUnregister(AgWorldGet(), 1);
             AgNotifyPost(AgWorldGet(), 2, KitAgent(0, 1), nullptr, 0);
         }},
        {"removal without its copies", "without its copies",
         [] {
             AgWorld* w = AgWorldGet();
             // The removal is posted by hand while both copies exist, then the displayed slot is
             // emptied. The delivery has to find both copies and stops when one is gone.
             AgNotifyPost(w, AG_NOTIFY_REMOVED, KitAgent(0, 1), nullptr, 0);
             AgAgent* shown = KitAgent(1, 1);
             w->sets[1].agents[1] = nullptr;
             (void)shown;
             AgNotifyDeliver(w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
