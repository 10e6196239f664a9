// The program's module table ends the agents at shut-down: an agent a game
// server placed is gone before the context's agent world is destroyed.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgWorld.h"
#include "Program/ClientProgram.h"

namespace ProgramAgentsTest {

// A kind no module of the program registers.
constexpr u32 kKind = 8;
constexpr AgentId kAgent = 7;

bool Placed(AgentId id) {
    AgWorld* w = AgWorldGet();
    return AgWorldFindAgent(w, 0, id) || AgWorldFindAgent(w, 1, id);
}

TEST(ProgramAgents, ShutDownRemovesThePlacedAgents) {
    const ClientModules* modules = ClientProgramModules();
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    AgRegisterKind(kKind, [](AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
        *callback = [](const AgNotifyRecord*) {};
        *object = nullptr;
    });
    AgAgentInit in = {};
    in.id = kAgent;
    in.kind = kKind;
    in.position = {100, 200, 0, nullptr};
    in.direction[0] = 1;
    in.speed = 200;
    in.speedFraction = 1;
    in.radius = 20;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
    AgNotifyDeliver(AgWorldGet());
    ASSERT_TRUE(Placed(kAgent));

    modules->agRemoveAllAgents(1);
    const bool left = Placed(kAgent);
    EXPECT_FALSE(left) << "the agent world's destroy ends the program with agents left";
    if (left) {
        // So that the context can go and the other tests run.
        AgRemoveAllAgents(1);
        AgNotifyDeliver(AgWorldGet());
    }
    PropSetContext(previous);
    PropContextDestroy(context);
}

}  // namespace ProgramAgentsTest
