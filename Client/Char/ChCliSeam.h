#pragma once
// What the character client calls of the agent view, the mission, party and
// item clients, the model cache and the interface, behind one installable
// table. Until the program installs the real systems the defaults show
// nothing, answer instance type 0, player 0, no team, no marker, no
// selection and nobody in the own party, read the map's bounds and path map
// when there is a map, read heroes from the hero table, compute allegiance with
// ChCliComputeAllegiance, read items from the item client, preload through
// the model cache, hand game events to the frames and run deferred calls at
// once.
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"

struct MapRect;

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

    // Agent view: character data and held items.
    void (*setCharProfessions)(AgentId agent, u32 primary, u32 secondary);
    void (*setCharCharacterId)(AgentId agent, u32 characterId);
    void (*clearCharCharacterId)(AgentId agent);
    void (*charSetEffect)(AgentId agent, u32 effect, u32 add);
    void (*charSetHeldItem)(AgentId agent, u32 viewSlot, u32 item);
    void (*charClearHeldItem)(AgentId agent, u32 viewSlot);
    // Mission client: the party of team (key, index); 0 when there is none.
    u32 (*findTeam)(u32 key, u32 index, u32* party);
    // Party client.
    void (*partyAddAgent)(u32 party, AgentId agent);
    void (*partyRemoveAgent)(u32 party, AgentId agent);
    void (*setPartyPlayerAgent)(u32 player, AgentId agent);
    // Item client: an item's model word and type byte; 0 for an unknown id.
    u32 (*itemInfo)(u32 item, u32* code, u32* type);
    // Model cache.
    void (*preloadModel)(const char16_t* name);
    // Heroes: the hero id of the agent's active hero; 0 when it has none.
    u32 (*heroOfAgent)(AgentId agent, u32* hero);
    // Agent view: runs the callback after the view events already queued
    // (at once when none are).
    void (*deferCall)(void (*callback)());
    // Agent view: a progress gain shown over the agent (kind 0-3 for the
    // kinded form).
    void (*showProgressGain)(AgentId agent, u32 delta);
    void (*showProgressGainKind)(AgentId agent, u32 kind, u32 delta);
    // Chat: a coded line on a channel; a plain name on the ignore list.
    void (*postText)(u32 channel, const u16* coded);
    u32 (*isIgnored)(const char16_t* name);
    // File client: one archive file, flags 0x14.
    void (*requestFile)(u32 fileId);
    // Preferences: value 34 := the value, value 35 := 20, flags 73-77 set.
    void (*storePreferenceValue)(u32 value);
    // Agent view: the camera looks at a map marker; the explicit selection.
    void (*setFocusMarker)(u32 marker);
    AgentId (*selectedAgent)();
    void (*selectAgent)(AgentId agent);  // 0 clears it
    // Map markers: x and y of the marker; 0 when the table has none there.
    u32 (*markerPosition)(u32 marker, float out[2]);
    // Item client: the model word, dye byte and colour word of the item the
    // current inventory has in the equipment slot code; 0 when none.
    u32 (*equippedItem)(u32 slotCode, u32* word, u32* dye, u32* colour);
    // Map: the current map's rectangle (0 without a map) and whether a
    // position lies on its path map.
    u32 (*mapBounds)(MapRect* out);
    u32 (*isPathable)(const AgentPos& position);
    // Party client: 1 when the own party holds the player (isPlayer 1) or
    // the agent (isPlayer 0).
    u32 (*inOwnParty)(u32 isPlayer, u32 value);
    // Item client: the item's current quantity; 0 for an unknown id.
    u32 (*itemQuantity)(u32 item, u32* quantity);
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
constexpr u32 CH_CLI_EVENT_NPC_NAMED = 0x1000001e;
constexpr u32 CH_CLI_EVENT_BUNDLE_TAKEN = 0x10000031;
constexpr u32 CH_CLI_EVENT_BUNDLE_DROPPED = 0x10000032;
constexpr u32 CH_CLI_EVENT_AGENT_LISTED = 0x10000036;
constexpr u32 CH_CLI_EVENT_AGENT_UNLISTED = 0x10000037;
constexpr u32 CH_CLI_EVENT_PLAYER_GROUP = 0x10000048;
constexpr u32 CH_CLI_EVENT_PLAYER_VALUE = 0x10000064;
