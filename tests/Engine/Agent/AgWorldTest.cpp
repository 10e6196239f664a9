/*
 * Tests an agent world from its setup to the removal of its agents. Creating an agent puts a copy
 * in both sets, each with its own clock; removal freezes a copy at once, but its slot empties only
 * when notices are delivered, by hand or through a removal of all agents that also advances the
 * clocks. Most tests run on a fixture with a fresh world and read results from the slots, from the
 * kit's notices or from calls recorded by replaced hooks. Those recordings live in variables that
 * outlast a test, so they are cleared before the part under test. Broken preconditions are checked
 * last, as process exits.
 */
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "tests/Engine/Agent/AgTestKit.h"

namespace {

// The hooks are plain function pointers, so their lambdas cannot capture; what they record has to
// go to a variable at namespace scope.
std::vector<std::string> g_calls;
std::vector<std::u16string> g_lines;

void KeepLine(u32, const char16_t* text) {
    g_lines.push_back(text);
}

// Gives strings such as "cells 3 @1000". The tracker hooks receive no time and pass 0, so their
// entries end in "@0" whatever the clock reads.
std::string Str(const char* name, u32 id, u32 t) {
    return std::string(name) + " " + std::to_string(id) + " @" + std::to_string(t);
}

// Records what creation and removal ask of motion, cells, neighbours and the
// tracker; positions read 5 units east of the base.
AgHooks RecordingHooks() {
    // Starts from the default table, so hooks not replaced below keep their default behaviour.
    AgHooks h = *AgDefaultHooks();
    h.positionAt = [](const AgAgent* a, u32 t) {
        g_calls.push_back(Str("position", a->Id(), t));
        AgentPos p = a->basePos;
        p.x += 5;
        return p;
    };
    // Only records and queues nothing, so under these hooks a test that needs a queued agent must
    // call AgTimerSchedule itself.
    h.schedule = [](AgAgent* a, u32 t) { g_calls.push_back(Str("schedule", a->Id(), t)); };
    h.refreshCells = [](AgAgent* a, u32 t, const AgentPos* p) {
        // An invalid position is how removal takes an agent out of its cells, and "cells none"
        // makes that visible in the recorded list.
        g_calls.push_back(Str(AgentPosIsValid(*p) ? "cells" : "cells none", a->Id(), t));
        return 0u;
    };
    // The two numbers are joined without a space: "warn 3 @1000 10" means full 1 and forced 0.
    h.warnNeighbours = [](AgAgent* a, u32 t, const AgentPos*, u32 full, u32 forced) {
        g_calls.push_back(Str("warn", a->Id(), t) + " " + std::to_string(full) + std::to_string(forced));
    };
    // The tracker still keeps its records.
    h.trackCreated = [](AgentId id) {
        g_calls.push_back(Str("created", id, 0));
        AgTrackCreated(id);
    };
    h.trackDestroyed = [](AgentId id) {
        g_calls.push_back(Str("destroyed", id, 0));
        AgTrackDestroyed(id);
    };
    return h;
}

// The world is a member, so it exists before SetUp and is destroyed after TearDown. Kinds are
// registered in the world itself, so they have to be registered again for each test.
struct AgWorldFixture : ::testing::Test {
    AgWorldScope world;
    void SetUp() override {
        KitRegisterKinds();
        g_calls.clear();
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
    }
    void TearDown() override {
        // Destroying a world that still holds agents is fatal, so they must be gone before the
        // member's destructor runs. The argument 1 also advances the clocks, which delivers the
        // removals and empties the slots. That delivery can add notices, so they are cleared
        // afterwards.
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
};

// Unlike AgWorldScope, the contexts here are created without PROP_FLAG_NO_SLOTS, so their worlds
// come from the registered slot callbacks and not from the test.
TEST(AgWorldSlot, EveryContextGetsItsOwnWorld) {
    AgWorldRegisterSlot();
    PropContext* previous = PropGetContext();
    PropContext* a = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContext* b = PropContextCreate(0);
    PropSetContext(a);
    AgWorld* wa = AgWorldGet();
    // A time set in one world and read back as 0 in the other shows that the two share no clock,
    // beyond their having different addresses.
    AgTimerSetTime(&wa->sets[0].timer, 77);
    EXPECT_EQ(AgWorldGetTime(), 77u);
    PropSetContext(b);
    EXPECT_NE(AgWorldGet(), wa);
    EXPECT_EQ(AgWorldGetTime(), 0u);
    // The previous context is made current again before the two are destroyed, so the thread is
    // never left on a destroyed one.
    PropSetContext(previous);
    PropContextDestroy(a);
    PropContextDestroy(b);
    PropRegisterCreate(AG_PROP_SLOT, nullptr);
    PropRegisterDestroy(AG_PROP_SLOT, nullptr);
}

// Kinds 1 to 8 are valid and index the table directly, so entry 0 exists but stays empty.
// Registering kind 0 or 9 is fatal, as the last test checks.
TEST(AgWorldSlot, RegisterKindStoresTheFactoryWithTheSpacing) {
    AgWorldScope world;
    // Converted to a function pointer once, so that the same value can be registered and compared
    // later.
    const AgKindFactory f = [](AgentId, u32, u32, AgNotifyCallback*, void**) {};
    for (u32 kind = 1; kind <= 8; ++kind)
        AgRegisterKind(kind, f);
    for (u32 kind = 1; kind <= 8; ++kind) {
        const AgKindEntry& e = world.World()->kinds[kind];
        EXPECT_EQ(e.factory, f);
        EXPECT_EQ(e.reserved, 0u);
        EXPECT_EQ(e.spacing, 56.0f);
    }
    EXPECT_EQ(world.World()->kinds[0].factory, nullptr);
}

TEST(AgWorldSlot, BoundsGrowByTheMarginAndGiveTheCellRectangles) {
    AgWorldScope world;
    struct Case {
        MapRect map;
        float bounds[4];
        AgCellRect cells;
        bool logs;
    } cases[] = {
        {{0, 0, 6144, 6144}, {-1024, -1024, 7168, 7168}, {-1, -1, 4, 4}, false},
        {{-3072, -6144, 3072, 0}, {-4096, -7168, 4096, 1024}, {-2, -4, 3, 1}, false},
        // Map files are outside data: cut to what cell bytes hold...
        {{-1e9f, 0, 1e9f, 3072}, {-259072, -1024, 259072, 4096}, {-127, -1, 127, 3}, true},
        // ...and a rectangle that is none gives the default map's.
        {{NAN, 0, 3072, 3072}, {-4096, -4096, 4096, 4096}, {-2, -2, 3, 3}, true},
        {{3072, 0, 0, 3072}, {-4096, -4096, 4096, 4096}, {-2, -2, 3, 3}, true},
        {{0, 0, INFINITY, 3072}, {-4096, -4096, 4096, 4096}, {-2, -2, 3, 3}, true},
    };
    LogAddListener(KeepLine);
    for (const Case& c : cases) {
        g_lines.clear();
        AgWorldSetBounds(c.map);
        // Each corrected map logs exactly one line, even when both of its x edges are cut; a
        // usable map logs none.
        EXPECT_EQ(g_lines.size(), c.logs ? 1u : 0u) << c.map.x0;
        const AgWorld* w = world.World();
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(w->bounds[i], c.bounds[i]) << c.map.x0 << " " << i;
        for (const AgAgentSet& set : w->sets) {
            const AgCellRect r = set.map.rect;
            EXPECT_EQ(r.x0, c.cells.x0);
            EXPECT_EQ(r.y0, c.cells.y0);
            EXPECT_EQ(r.x1, c.cells.x1);
            EXPECT_EQ(r.y1, c.cells.y1);
            // The upper ends are exclusive, so the first map has 5 * 5 = 25 cells, and both layers
            // must be resized to that count in both sets.
            const u32 n = u32(r.x1 - r.x0) * u32(r.y1 - r.y0);
            EXPECT_EQ(set.map.layers[0].Count(), n);
            EXPECT_EQ(set.map.layers[1].Count(), n);
        }
    }
    LogRemoveListener(KeepLine);
}

// The id is the slot index, so id 5 needs slots 0 to 5, and the unused lower ones are null.
TEST_F(AgWorldFixture, CreatingId5GrowsBothSetsToSixSlots) {
    AgAgentInit in = KitInit(5);
    in.createParam = 0xC0FFEE;
    AgAgentCreate(in);
    for (const AgAgentSet& set : world.World()->sets) {
        ASSERT_EQ(set.agents.Count(), 6u);
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(set.agents[i], nullptr);
        ASSERT_NE(set.agents[5], nullptr);
        EXPECT_EQ(set.agents[5]->Id(), 5u);
        EXPECT_EQ(set.agents[5]->createParam, 0xC0FFEEu);
    }
    EXPECT_EQ(KitAgent(0, 5)->setIndex, 0u);
    EXPECT_EQ(KitAgent(1, 5)->setIndex, 1u);
    // Notice targets belong to the world and not to a set, so one entry serves both copies.
    EXPECT_EQ(world.World()->notify.targets[5].object, KitObject(5));
}

// Set 0 is finished completely before set 1 starts, and each copy is handled at its own set's
// time, here 1000 and 900. Within a set the tracker comes first and scheduling last.
TEST_F(AgWorldFixture, CreationCopiesTheRecordAndAsksTheNeighboursInOrder) {
    AgHooksScope hooks(RecordingHooks());
    AgTimerSetTime(world.Clock(0), 1000);
    AgTimerSetTime(world.Clock(1), 900);
    AgAgentInit in = KitInit(3);
    in.auxWord = 0;
    in.flags = 0x0D;
    in.mode = 9;
    in.baseTime = 870;
    in.radius = 30;
    in.groupSpacing = 30;  // equal to the radius is allowed
    in.createWord = 44;
    in.direction[0] = 0.6f;
    in.direction[1] = 0.8f;
    AgAgentCreate(in);
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "created 3 @0", "position 3 @1000", "cells 3 @1000", "warn 3 @1000 10",
                           "schedule 3 @1000", "created 3 @0", "position 3 @900", "cells 3 @900",
                           "warn 3 @900 10", "schedule 3 @900"}));
    for (u32 set = 0; set < 2; ++set) {
        const AgAgent* a = KitAgent(set, 3);
        EXPECT_EQ(a->flags, 0x0Du | AG_FLAG_HAS_POSITION);
        EXPECT_EQ(a->kind, 1u);
        EXPECT_EQ(a->mode, 9u);
        EXPECT_EQ(a->baseTime, 870u);  // as sent in both sets
        EXPECT_EQ(a->createWord, 44u);
        EXPECT_EQ(a->groupSpacing, 30.0f);
        // The position hook returned 105, yet the base stays at 100: creation uses the read
        // position for cells and neighbours but does not store it. Removal does store it.
        EXPECT_EQ(a->basePos.x, 100.0f);
        EXPECT_EQ(a->lastPathable.y, 200.0f);
        // Both due times start at the set's current time, so the new agent is due at once.
        EXPECT_EQ(a->obstacleDue, set ? 900u : 1000u);
        EXPECT_EQ(a->agentDue, a->obstacleDue);
        EXPECT_TRUE(std::isinf(a->headingCache));
        EXPECT_EQ(a->direction[1], 0.8f);
        EXPECT_EQ(a->turnRate, 0.0f);
        EXPECT_EQ(a->moveEnd, 0u);
        EXPECT_EQ(a->turnEnd, 0u);
    }
}

// Set 0 keeps the end times as sent; set 1 shifts them by the difference between the clocks, so
// the same time remains in both. In the wrap case 20 - 5 = 15 remains, and 0xFFFFFFF0 + 15 =
// 0xFFFFFFFF.
TEST_F(AgWorldFixture, MoveAndTurnEndsFollowEachSetsClock) {
    struct Case {
        u32 server, shown, moveEnd, turnEnd;
        // Each pair holds the expected moveEnd and then turnEnd, want0 for set 0 and want1 for set
        // 1.
        u32 want0[2], want1[2];
    } cases[] = {
        // Level clocks: unchanged; 0 stays none.
        {1000, 1000, 1000, 0, {1000, 0}, {1000, 0}},
        // One behind: one earlier.
        {1000, 999, 1000, 1200, {1000, 1200}, {999, 1199}},
        // A result of 0 means none, so it becomes 1.
        {1000, 0, 1000, 1000, {1000, 1000}, {1, 1}},
        // Across the wrap.
        {5, 0xFFFFFFF0u, 20, 0, {20, 0}, {0xFFFFFFFFu, 0}},
    };
    AgentId id = 1;
    for (const Case& c : cases) {
        AgTimerSetTime(world.Clock(0), c.server);
        AgTimerSetTime(world.Clock(1), c.shown);
        AgAgentInit in = KitInit(id);
        in.moveEnd = c.moveEnd;
        in.turnEnd = c.turnEnd;
        in.velocity[0] = 10;
        in.destination = in.legEnd = KitPos(300, 200);
        AgAgentCreate(in);
        EXPECT_EQ(KitAgent(0, id)->moveEnd, c.want0[0]) << id;
        EXPECT_EQ(KitAgent(0, id)->turnEnd, c.want0[1]) << id;
        EXPECT_EQ(KitAgent(1, id)->moveEnd, c.want1[0]) << id;
        EXPECT_EQ(KitAgent(1, id)->turnEnd, c.want1[1]) << id;
        ++id;
    }
}

// A moveEnd of 0 means not moving, and then destination, leg end, velocity, target and detour
// count are dropped even though the record carries them. A moving agent is on a detour when its
// leg end differs from its destination.
TEST_F(AgWorldFixture, TheMoveFieldsCountOnlyWhenCreatedMoving) {
    struct Case {
        u32 moveEnd;
        AgentPos legEnd;
        bool moving, detour;
    } cases[] = {
        {0, KitPos(500, 200), false, false},
        {400, KitPos(500, 200), true, false},
        {400, KitPos(300, 250), true, true},
        {400, KitPos(500, 200, 1), true, true},  // another plane is another place
    };
    AgentId id = 1;
    for (const Case& c : cases) {
        AgAgentInit in = KitInit(id);
        in.moveEnd = c.moveEnd;
        in.velocity[0] = 40;
        in.velocity[1] = -3;
        in.destination = KitPos(500, 200);
        in.legEnd = c.legEnd;
        in.targetAgent = 9;
        in.detourCount = 2;
        AgAgentCreate(in);
        for (u32 set = 0; set < 2; ++set) {
            const AgAgent* a = KitAgent(set, id);
            EXPECT_EQ(AgentPosIsValid(a->destination), c.moving) << id;
            EXPECT_EQ(AgentPosIsValid(a->legEnd), c.moving) << id;
            EXPECT_EQ(a->velocity[0], c.moving ? 40.0f : 0.0f) << id;
            EXPECT_EQ(a->targetAgent, c.moving ? 9u : 0u) << id;
            EXPECT_EQ(a->detourCount, c.moving ? 2u : 0u) << id;
            EXPECT_EQ((a->flags & AG_FLAG_ON_DETOUR) != 0, c.detour) << id;
        }
        ++id;
    }
}

TEST_F(AgWorldFixture, OnlyTheServersCopyCallsTheFactoryAndNotifies) {
    // Static, so that the captureless factory below can reach it; it therefore has to be cleared
    // by hand.
    static std::vector<std::string> made;
    made.clear();
    AgRegisterKind(2, [](AgentId id, u32 param, u32 aux, AgNotifyCallback* callback, void** object) {
        made.push_back(std::to_string(id) + ":" + std::to_string(param) + ":" + std::to_string(aux));
        *callback = [](const AgNotifyRecord* n) { KitNotices().push_back(*n); };
        *object = nullptr;
    });
    AgAgentInit in = KitInit(7, 2);
    in.createParam = 31;
    in.auxWord = 0;
    AgAgentCreate(in);
    // One entry although two copies were created: the factory runs once per agent, not once per
    // set.
    EXPECT_EQ(made, (std::vector<std::string>{"7:31:0"}));
    EXPECT_TRUE(KitNotices().empty());  // not before a safe point
    AgNotifyDeliver(world.World());
    ASSERT_EQ(KitNotices().size(), 1u);
    const AgNotifyRecord& n = KitNotices()[0];
    EXPECT_EQ(n.code, u32(AG_NOTIFY_CREATED));
    EXPECT_EQ(n.agent, 7u);
    EXPECT_EQ(n.kind, 2u);
    EXPECT_EQ(n.other, 0u);
    EXPECT_EQ(n.value, 0u);
}

// Removal has two stages. AgentRemove stops the copy, takes it out of cells and queue and marks
// it; delivery then calls the tracker, empties the slots and sends one notice for both copies.
TEST_F(AgWorldFixture, RemovalFreezesReleasesAndNotifiesOnce) {
    AgHooksScope hooks(RecordingHooks());
    AgTimerSetTime(world.Clock(0), 500);
    AgTimerSetTime(world.Clock(1), 480);
    AgAgentInit in = KitInit(4);
    in.moveEnd = 900;
    in.velocity[0] = 50;
    in.destination = in.legEnd = KitPos(400, 200);
    AgAgentCreate(in);
    // The recording schedule hook queues nothing, so the agent is queued here to let the IsQueued
    // check below prove that removal dequeues it.
    AgTimerSchedule(world.Clock(0), KitAgent(0, 4), 600);
    // Delivers the creation notice now, so that the single notice counted later can only be the
    // removal.
    AgNotifyDeliver(world.World());
    KitNotices().clear();
    g_calls.clear();

    AgAgent* a0 = KitAgent(0, 4);
    AgAgent* a1 = KitAgent(1, 4);
    AgentRemove(a0);
    AgentRemove(a1);
    AgentRemove(a0);  // once only
    EXPECT_EQ(g_calls, (std::vector<std::string>{"position 4 @500", "cells none 4 @500",
                                                 "position 4 @480", "cells none 4 @480"}));
    for (const AgAgent* a : {a0, a1}) {
        EXPECT_EQ(a->flags & (AG_FLAG_REMOVED | AG_FLAG_HAS_POSITION), u32(AG_FLAG_REMOVED));
        EXPECT_EQ(a->basePos.x, 105.0f);  // where the reader put it
        // The frozen position was read at each set's own clock, so baseTime differs between the
        // copies.
        EXPECT_EQ(a->baseTime, a->setIndex ? 480u : 500u);
        EXPECT_EQ(a->velocity[0], 0.0f);
        EXPECT_EQ(a->moveEnd, 0u);
        EXPECT_FALSE(a->IsQueued());
    }
    // Still in their slots until the removal is delivered.
    EXPECT_EQ(KitAgent(0, 4), a0);
    EXPECT_TRUE(KitNotices().empty());
    g_calls.clear();
    // The slots are null after this call, so a0 and a1 must not be used any more.
    AgNotifyDeliver(world.World());
    ASSERT_EQ(KitNotices().size(), 1u);
    EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_REMOVED));
    EXPECT_EQ(KitNotices()[0].object, KitObject(4));
    // The tracker is told once for each copy, while the notice above came only once for the agent.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroyed 4 @0", "destroyed 4 @0"}));
    EXPECT_EQ(KitAgent(0, 4), nullptr);
    EXPECT_EQ(KitAgent(1, 4), nullptr);
    EXPECT_EQ(world.World()->notify.targets[4].callback, nullptr);
    // The id is free again.
    AgAgentCreate(KitInit(4));
    EXPECT_NE(KitAgent(1, 4), nullptr);
}

// Agent 9 is removed in set 1 beforehand, so "1:9" leads the list and is missing from set 1's
// part. The ids are created as 2, 9, 5 to show that the order follows the id and not creation.
TEST_F(AgWorldFixture, RemoveAllGoesFromTheHighestIdInSetZeroFirst) {
    static std::vector<std::string> order;
    order.clear();
    AgHooks h = *AgDefaultHooks();
    h.refreshCells = [](AgAgent* a, u32, const AgentPos* p) {
        // Creation refreshes cells with a valid position, so only removals reach the list.
        if (!AgentPosIsValid(*p))
            order.push_back(std::to_string(a->setIndex) + ":" + std::to_string(a->Id()));
        return 0u;
    };
    AgHooksScope hooks(h);
    for (AgentId id : {2u, 9u, 5u})
        AgAgentCreate(KitInit(id));
    AgentRemove(KitAgent(1, 9));  // already removed: skipped
    AgRemoveAllAgents(0);
    EXPECT_EQ(order, (std::vector<std::string>{"1:9", "0:9", "0:5", "0:2", "1:5", "1:2"}));
    // Without advancing nothing was delivered yet.
    EXPECT_NE(KitAgent(0, 2), nullptr);
    AgNotifyDeliver(world.World());
    EXPECT_EQ(KitAgent(0, 2), nullptr);
    u32 removed = 0;
    // The list also holds the creation notices, hence the filter by code: three agents give three
    // removals, though six copies were removed.
    for (const AgNotifyRecord& n : KitNotices())
        removed += n.code == AG_NOTIFY_REMOVED;
    EXPECT_EQ(removed, 3u);
}

// An advance by zero still runs what is due at the current time: the entry at 250 runs and the one
// at 251 waits, while the clock stays at 250.
TEST_F(AgWorldFixture, RemoveAllWithAdvanceOnAnEmptyWorldOnlyStepsByZero) {
    struct Entry final : AgTimerEntry {
        u32 runs = 0;
        void OnTimer() override {
            ++runs;
            AgTimerDequeue(this);
        }
    } now, later;
    AgTimerSetTime(world.Clock(1), 250);
    AgTimerSchedule(world.Clock(1), &now, 250);
    AgTimerSchedule(world.Clock(1), &later, 251);
    AgRemoveAllAgents(1);
    EXPECT_EQ(now.runs, 1u);
    EXPECT_EQ(later.runs, 0u);
    EXPECT_EQ(world.Clock(1)->now, 250u);
    EXPECT_EQ(world.Clock(0)->now, 0u);
    for (const AgAgentSet& set : world.World()->sets)
        EXPECT_EQ(set.agents.Count(), 0u);
    EXPECT_TRUE(KitNotices().empty());
}

// The advance inside the call is enough to deliver the notices, so AgNotifyDeliver is not needed
// here. Removals follow in falling id order after the two creations.
TEST_F(AgWorldFixture, RemoveAllWithAdvanceDeliversTheRemovals) {
    AgAgentCreate(KitInit(1));
    AgAgentCreate(KitInit(2, 3));
    AgRemoveAllAgents(1);
    EXPECT_EQ(KitAgent(0, 1), nullptr);
    EXPECT_EQ(KitAgent(1, 2), nullptr);
    ASSERT_EQ(KitNotices().size(), 4u);  // created 1, 2, removed 2, 1
    EXPECT_EQ(KitNotices()[2].agent, 2u);
    EXPECT_EQ(KitNotices()[3].code, u32(AG_NOTIFY_REMOVED));
}

// The hook receives the time the agent was due, 40, and not the 100 the clock is advancing to.
// Agent 6 is created and scheduled first, yet agent 2 runs first because equal times go by id.
TEST_F(AgWorldFixture, TheUpdateRunsThroughTheHook) {
    static std::vector<std::string> runs;
    runs.clear();
    AgHooks h = *AgDefaultHooks();
    h.update = [](AgAgent* a, u32 t) {
        runs.push_back(Str("update", a->Id(), t));
        AgTimerDequeue(a);
    };
    AgHooksScope hooks(h);
    AgAgentCreate(KitInit(6));
    AgAgentCreate(KitInit(2));
    AgTimerSchedule(world.Clock(1), KitAgent(1, 6), 40);
    AgTimerSchedule(world.Clock(1), KitAgent(1, 2), 40);
    AgTimerAdvance(world.Clock(1), 100);
    EXPECT_EQ(runs, (std::vector<std::string>{"update 2 @40", "update 6 @40"}));  // id order
}

// The default update does not queue the agent again, and the clock still reaches its full target.
TEST_F(AgWorldFixture, DefaultHooksLeaveAWokenAgentOutOfTheQueue) {
    AgAgentCreate(KitInit(1));
    AgTimerSchedule(world.Clock(0), KitAgent(0, 1), 10);
    AgTimerAdvance(world.Clock(0), 20);
    EXPECT_FALSE(KitAgent(0, 1)->IsQueued());
    EXPECT_EQ(world.Clock(0)->now, 20u);
}

using AgWorldDeathTest = AgWorldFixture;

// EXPECT_EXIT runs each case in a child process and matches the message against its error output.
// What a case creates or registers is lost with that process, so several cases can use id 1 in the
// same world.
TEST_F(AgWorldDeathTest, BrokenPreconditionsAreFatal) {
    // Sets the object but leaves the callback unset, which is the one thing the "factory without
    // callback" case needs.
    const AgKindFactory noCallback = [](AgentId, u32, u32, AgNotifyCallback*, void** object) {
        *object = nullptr;
    };
    struct Case {
        const char* what;
        const char* message;
        // The factory comes in as a parameter because a lambda that captured it could not convert
        // to this function pointer.
        void (*run)(AgKindFactory);
    } cases[] = {
        {"register kind 0", "kind out of range", [](AgKindFactory f) { AgRegisterKind(0, f); }},
        {"register kind 9", "kind out of range", [](AgKindFactory f) { AgRegisterKind(9, f); }},
        {"create kind 9", "kind without factory", [](AgKindFactory) { AgAgentCreate(KitInit(1, 9)); }},
        {"create kind 0", "kind without factory", [](AgKindFactory) { AgAgentCreate(KitInit(1, 0)); }},
        {"kind without factory", "kind without factory", [](AgKindFactory) { AgAgentCreate(KitInit(1, 2)); }},
        {"factory without callback", "callback",
         [](AgKindFactory f) {
             AgRegisterKind(2, f);
             AgAgentCreate(KitInit(1, 2));
         }},
        {"id 0", "id != 0", [](AgKindFactory) { AgAgentCreate(KitInit(0)); }},
        {"occupied slot", "slot taken",
         [](AgKindFactory) {
             AgAgentCreate(KitInit(5));
             AgAgentCreate(KitInit(5));
         }},
        {"group spacing above radius", "group spacing",
         [](AgKindFactory) {
             AgAgentInit in = KitInit(1);
             in.groupSpacing = 20.5f;
             AgAgentCreate(in);
         }},
        {"no position", "no position",
         [](AgKindFactory) {
             AgAgentInit in = KitInit(1);
             in.position = AgentPosNone();
             AgAgentCreate(in);
         }},
        {"delete an agent not removed", "not removed",
         [](AgKindFactory) {
             AgAgentCreate(KitInit(1));
             delete KitAgent(1, 1);
         }},
        {"world destroyed with agents", "agents left",
         [](AgKindFactory) {
             AgAgentCreate(KitInit(1));
             AgWorldDestroy(AgWorldGet());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(noCallback), ::testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
