#pragma once
// The compass of the HUD: a disc of the focused agent's surroundings turned
// with the camera, carrying the layers of CompassLayers.h and the rose, and
// the placing of the party and hero flags by key, button and drag.
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"
#include "Text/TextCoded.h"

constexpr u32 COMPASS_MODE_NONE = 4;
constexpr u32 COMPASS_BUTTON_IMAGES = 256681;
constexpr u32 COMPASS_PIN_IMAGES = 256682;

// Class messages.
enum CompassMessage : u32 {
    COMPASS_MSG_WORLD_DROP = 64,  // wparam: const FrDragMsg* of the drop on the view; lparam: u32* placed
    COMPASS_MSG_WORLD_POINT = 65, // wparam: const float* {x, y}
    COMPASS_MSG_PLACING = 66,     // lparam: u32*
    COMPASS_MSG_PATH = 67,        // wparam: count; lparam: const float* points {x, y}
    COMPASS_MSG_KEY = 68,         // wparam: 0-3 place a flag, 4 cancel
    COMPASS_MSG_CLEAR_ALL = 69,
    COMPASS_MSG_MODE = 70,        // lparam: u32*
    COMPASS_MSG_FLAG_SET = 71,    // wparam: slot 0-3; lparam: u32*
};

// The compass's drag over the view has drag value 0 and no payload.
constexpr u32 COMPASS_DRAG_KIND = 0;

// What the compass reads of the rest of the program.
struct CompassNeighbours {
    AgentId (*focusAgent)();
    bool (*agentLive)(AgentId agent);
    void (*agentPosition)(AgentId agent, float out[3]);
    u32 (*focusMarker)();
    u32 (*marker)(u32 number, ChCliMarkerInfo* out);  // 0: none
    u32 (*observing)();
    u32 (*instanceType)();
    Vec3 (*look)();  // the camera's look vector, no reverse view
    const HeroAgent* (*heroNext)(u32* cursor);
    void (*partyFlag)(ChCliMarkerPos* out);
    bool (*partyCondition)();  // the party may command flags
    void (*sendPartyFlag)(const AgentPos* at);
    void (*sendHeroFlag)(u32 agent, const AgentPos* at);
    bool (*partyFlag7)();
    const TextWord* (*agentName)(AgentId agent);
    // The canvas's clock, wire, world and sounds.
    u32 (*nowMs)();
    void (*sendPoints)(u32 drawing, u32 count, const ChCliPoint* cells);  // count <= 16
    void (*placeFlag)(u32 slot, const AgentPos& at);
    void (*removeFlag)(u32 slot);
    // Where the view ray through a screen point meets the world within 25000 units.
    bool (*groundUnder)(float x, float y, float out[3], u32* plane);
    void (*uiSound)(u32 file);
    HandleRecord* (*playSound)(u32 file);  // the caller closes it
    // The dots' agents, their places and colours; the target and the quest.
    void (*listAgents)(u32 mask, std::vector<AgentId>* out);
    void (*agentPosition2d)(AgentId agent, float out[2]);
    u32 (*nameColour)(AgentId agent);
    AgentId (*target)();
    u32 (*activeQuest)(u32* quest, ChCliMarkerPos* marker);  // 0: none
};
const CompassNeighbours* CompassDefaultNeighbours();
void CompassSetNeighbours(const CompassNeighbours* n);  // null: the defaults
const CompassNeighbours* CompassNeighboursInUse();

// Creation parameter: none.
u32 CompassFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The agent of hero entry n (1-3), 0 when there is none.
u32 CompassHeroAgentId(u32 n);
// 0 for agent 0, the hero entry 1-3 of the agent, else 4.
u32 CompassHeroSlot(u32 agent);
// Sends flag `mode` (0 party, 1-3 hero slot) at a position; +infinity removes it.
void CompassSendFlag(u32 mode, float x, float y, u32 plane);
// Whether flag 0 (party) or 1-3 (heroes) has a position.
bool CompassFlagIsSet(u32 slot);
