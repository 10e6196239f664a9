#pragma once
// The game view's entry points for other subsystems: the pre-game camera
// placement, skill texts and the skill icon cache, reading time of a text,
// a map's state, an item type's label and the party membership tests.
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrGraphics.h"
#include "Client/Party/PyCli.h"
#include "Engine/Services/AgentPos.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Skills/GmSkPrefs.h"

using GmOrderPair = GmSkPrefPair;

// The skill icon cache is the skill windows'; the game view hands it out.
struct GmCtlTextureCache;
using GmSkillIconCache = GmCtlTextureCache;

// What the entry points read outside the game view. The defaults are the
// client modules and constant tables, and stand-ins where the owner is not
// built yet (named at the defaults).
struct GmApiNeighbours {
    u32 (*observing)();
    u32 (*ownPlayer)();
    AgentId (*ownAgent)();
    u32 (*charState)(AgentId agent);
    u32 (*agentPlayer)(AgentId agent);  // 0 for agents without a player
    bool (*partyHasPlayer)(u32 player);
    bool (*partyHasAgent)(AgentId agent);  // among the own party's member entries
    const PyCliHeroEntry* (*partyHero)(u32 index);  // own party, none past the end
    bool (*mapFlag)(u32 array, u32 map);            // arrays 1 to 4
    const ConstMissionRecord* (*mission)(u32 map);
    const ConstSkillRecord* (*skill)(u32 skill);
    const TextWord* (*skillText)(u32 skill, u32 mode, u32 flags);
    GmSkillIconCache* (*iconCacheAcquire)();
    void (*iconCacheTrim)(GmSkillIconCache* cache, u32 keep);
};
const GmApiNeighbours* GmApiDefaultNeighbours();
void GmApiSetNeighbours(const GmApiNeighbours* neighbours);  // null: the defaults
const GmApiNeighbours* GmApiNeighboursInUse();

void GmCameraDefaultView(const float ground[2], float heading, float eye[3]);
const TextWord* GmSkillDescription(u32 skill, u32 flags);
GmSkillIconCache* GmSkillIconCacheAcquire();
void GmSkillIconCacheTrim();
const GmOrderPair* GmGetOrderTable(u32 kind, u32* count);
u32 GmMapState(u32 map);
float GmTextReadingTime(const char16_t* text);
TextId GmItemTypeLabel(u32 type, u32 flags);
bool GmIsPartyPlayer(u32 player);
bool GmIsPartyAgent(AgentId agent);
// A unit quad (-0.5 to 0.5) over the texture of that file-id name, for
// icons drawn in the world; null when the texture does not open.
HGrModel GmBuildIconQuad(const char16_t* name);
