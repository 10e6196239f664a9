#pragma once
// The character agent: the character client's object of every agent of
// kind 1. It follows the agent's notifications (created, removed, agent
// event, creation word, move stopped, arrived), keeps the agent's character
// view, and for the character the player controls turns movement and turn
// requests into moves of the displayed agent and facing reports (client
// message 68) to the server.
//
// Its timer runs on the authoritative agent clock and serves two slots: the
// facing check (250 ms after it is asked for) and the motion report (every
// 100 ms while the agent moved within the last 2 s).
#include "Client/Char/ChCliContext.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgTimer.h"

enum : u32 {
    CH_AGENT_HALTED = 0x1,        // agent-value kind 8
    CH_AGENT_CONTROLLED = 0x2,
    CH_AGENT_KEEP_FACING = 0x4,
    CH_AGENT_COUNTED = 0x8,       // NPC flag 0x10
    CH_AGENT_NPC_FLAG_20 = 0x10,  // NPC flag 0x20
    CH_AGENT_NO_AUTO_TURN = 0x20, // NPC flag 0x1000
    CH_AGENT_LISTED_NPC = 0x40,
};

enum : u32 {
    CH_STATE_DISABLED = 0x10,
    CH_STATE_IMMOBILE = 0x100,
};

constexpr u32 CH_AGENT_ROUTE = 8;
constexpr u32 CH_AGENT_FACING_DELAY = 250;
constexpr u32 CH_AGENT_MOTION_DELAY = 100;
constexpr u32 CH_AGENT_MOTION_QUIET = 2000;
constexpr float CH_AGENT_TURN_RATE = 2.0943952f;  // radians a second at full input

class ChCliAgent final : public AgTimerEntry {
public:
    ChCliAgent(AgentId agent, u32 characterId);
    ~ChCliAgent() override;
    void OnTimer() override;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    AgentId agent = 0;
    u32 characterId = 0;
    u32 overrideCharacterId = 0;
    u32 kind13 = 0;
    u32 heldItems[9] = {};
    u32 heldItemType = 46;
    float facing[2] = {};
    float moveDirection[2] = {};
    u32 moveType = 1;
    u32 moveFlags = 1;
    u32 agentFlags = 0;
    u32 moveSequence = 0;
    float speedFactor = 1.0f;
    AgentPos route[CH_AGENT_ROUTE];
    AgentPos linked;
    float turnInput = 0;
    float lastReport[2] = {};  // angle, fraction
    u32 stateFlags = 0;
    u32 timerFlags = 0;  // bit 0 facing check, bit 1 motion report
    u32 facingDue = 0;
    u32 motionDue = 0;
    u32 linkedTime = 0;
    u32 lastMotionTime = 0;
    u32 kind5 = 0;
    ChCliAgentLink listLink;
};

// The kind-1 factory the context registers with the agent world.
void ChCliAgentFactory(AgentId agent, u32 createParam, u32 auxWord, AgNotifyCallback* callback, void** object);
// Also appends the agent to the context's list.
ChCliAgent* ChCliAgentCreate(AgentId agent, u32 characterId);
void ChCliAgentNotify(const AgNotifyRecord* notice);
// The character agent of an active agent, null when it has none.
ChCliAgent* ChCliAgentFind(AgentId agent);

// Operations on the controlled character (its state flags without bit 4).
// The two moves return 0 when the path map gives no point to go to.
u32 ChCliAgentMoveDirection(ChCliAgent* a, const AgentPos& start, const float facing[2], const float offset[2],
                            u32 moveType);
u32 ChCliAgentMoveToPoint(ChCliAgent* a, const AgentPos& target);
void ChCliAgentStop(ChCliAgent* a);
void ChCliAgentSetFacing(ChCliAgent* a, const float v[2]);
void ChCliAgentSetKeepFacing(ChCliAgent* a, u32 flag);
void ChCliAgentTurnInput(ChCliAgent* a, float value);
void ChCliAgentHalt(ChCliAgent* a);

// Server-driven.
void ChCliAgentSetStateFlags(ChCliAgent* a, u32 flags);
void ChCliAgentAgentValue(ChCliAgent* a, u32 kind, AgentId other, u32 value);

// The move type of forward input a and sideways input c, and its speed factor.
u32 ChCliMoveType(float forward, float sideways);
float ChCliSpeedFactor(u32 moveType);
