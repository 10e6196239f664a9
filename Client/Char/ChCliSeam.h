#pragma once
// What the character agents call of the agent view, the mission client and
// the interface, behind one installable table. Until the program installs
// the real systems the defaults show nothing, answer instance type 0 and
// player 0, compute allegiance 0, and hand game events to the frames.
#include "Base/rtl/Types.h"
#include "Engine/Agent/AgentPos.h"

struct ChCliSeamOps {
    // Agent view
    void (*createNpcCharView)(AgentId agent, u32 characterId);
    void (*createPlayerCharView)(AgentId agent, u32 characterId, u32 player);
    void (*destroyCharView)(AgentId agent);
    void (*resetCharData)(AgentId agent);
    void (*setCharAllegiance)(AgentId agent, u32 allegiance);
    void (*setFocusAgent)(AgentId agent);
    u32 (*isModeFlagSet)(u32 mask);
    // Mission client
    u32 (*instanceType)();
    u32 (*playerNumber)();
    // Players and NPCs: the allegiance code 1..6 of a character agent.
    u32 (*computeAllegiance)(AgentId agent);
    // Game events (0x10000000 + n): a payload pointer or a number.
    void (*broadcast)(u32 id, uintptr_t first);
};

// Null puts the defaults back.
void ChCliSeamInstall(const ChCliSeamOps* ops);
const ChCliSeamOps& ChCliSeam();
const ChCliSeamOps& ChCliSeamDefaults();

constexpr u32 CH_CLI_EVENT_GENDER = 0x10000013;
constexpr u32 CH_CLI_EVENT_CONTROLLED = 0x10000021;
constexpr u32 CH_CLI_EVENT_PROF_BITS = 0x1000004d;
constexpr u32 CH_CLI_EVENT_PROFESSIONS = 0x1000004e;
constexpr u32 CH_CLI_EVENT_STOPPED = 0x1000004f;
