#pragma once
// Companions of characters: the hero pool (the heroes the account may
// bring, sorted by hero id), the active heroes (those present as agents,
// sorted by agent id) and, per owner agent, its pet.
//
// Server data: every mismatch between a message and the tables is logged
// and the message otherwise ignored; a hero id beyond the compiled hero
// table is dropped the same way.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Services/AgentPos.h"

struct ChCliMsgOps;

constexpr u32 CH_HERO_COUNT = 38;  // rows of the compiled hero table
constexpr u32 CH_HERO_NAME_CHARS = 20;
constexpr u32 CH_HERO_DISABLED = 0x1;

struct HeroAgent {
    u32 hero;
    u32 agent;
    u32 inventory;
    u32 aiMode;
    AgentPos commandPoint;  // (+inf, +inf, 0) while none was commanded
    u32 target;
};

// One pet, as the windows read it; the name belongs to the table.
struct PetInfo {
    u32 owner;
    u32 pet;
    const char16_t* name;
    u32 value1;
    u32 value2;
    u32 aiMode;
    u32 target;
};

// The table's record of a pet: the name is owned (terminated, possibly
// empty), so records move bitwise and are never copied.
struct PetEntry {
    u32 owner = 0;
    u32 pet = 0;
    char16_t* name = nullptr;
    u32 value1 = 0;
    u32 value2 = 0;
    u32 aiMode = 0;
    u32 target = 0;
    PetEntry() = default;
    PetEntry(const PetEntry&) = delete;
    PetEntry& operator=(const PetEntry&) = delete;
    ~PetEntry() { MemFree(name); }
};

using PetTable = TArray<PetEntry>;  // by owner

struct HeroTables {
    TArray<HeroData> pool;     // by hero id
    TArray<HeroAgent> agents;  // by agent id
};

enum : u32 {
    HERO_EVENT_ACTIVATED = 0x10000038,    // HeroAgent*
    HERO_EVENT_ADDED = 0x10000039,        // HeroData*
    HERO_EVENT_AI_MODE = 0x1000003a,      // HeroAgent*
    HERO_EVENT_DEACTIVATED = 0x1000003b,  // a copy of the HeroAgent
    HERO_EVENT_DISABLED = 0x1000003c,     // HeroData*
    HERO_EVENT_ENABLED = 0x1000003d,      // HeroData*
    HERO_EVENT_VALUE2 = 0x1000003e,       // HeroData*
    HERO_EVENT_TARGET = 0x1000003f,       // HeroAgent*
    HERO_EVENT_MOVE_TO = 0x1000009d,      // HeroMoveEvent*
    PET_EVENT_ADDED = 0x10000049,         // {owner, AI mode}
    PET_EVENT_REMOVED = 0x1000004a,       // the owner itself
    PET_EVENT_AI_MODE = 0x1000004b,       // {owner, AI mode}
    PET_EVENT_TARGET = 0x1000004c,        // {owner, target}
    PET_EVENT_RENAMED = 0x100000aa,       // the owner itself
};

struct HeroMoveEvent {
    u32 agent;
    float x;
    float y;
    u32 plane;
    u32 zero;
};

void HeroInit(HeroTables* t);
void HeroFree(HeroTables* t);

// Server messages, fields in message order.
void HeroDataAdd(u32 hero, u32 level, u32 primary, u32 secondary, u32 value1, u32 value2, u32 flag,
                 u32 disabled, u32 appearanceMode, const u32* appearance, const u32* colours,
                 const char16_t* name);                                         // 115, 116
void HeroActivate(u32 hero, u32 agent, u32 inventory, u32 aiMode);             // 114
void HeroDeactivate(u32 agent);                                                 // 117
void HeroRemoveAgent(u32 agent);                                                // 249
void HeroDisable(u32 hero);                                                     // 118; also the own dismissal
void HeroEnable(u32 hero);                                                      // 119
void HeroSetValue2(u32 hero, u32 value);                                        // 121
void CommandMoveToPoint(u32 agent, const AgentPos* point);                      // 102
void HeroSetAiMode(u32 agent, u32 aiMode);                                      // 98
void HeroSetTarget(u32 agent, u32 target);                                      // 99
void HeroSetLevel(u32 agent, u32 level);                                        // agent event 37
// The own request: 0 gives the hero its own look, anything else the
// controlled character's equipment, costumes and name.
void HeroSetAppearance(u32 hero, u32 source);

const HeroData* HeroFindData(u32 hero);
const HeroAgent* HeroFindAgent(u32 agent);
u32 HeroIsDisabled(u32 hero);
const HeroAgent* HeroAgentNext(u32* cursor);
const HeroData* HeroDataNext(u32* cursor);

// Pets.
void PetAdd(u32 owner, u32 pet, const char16_t* name, u32 value1, u32 value2, u32 aiMode);  // 179
void PetRemove(u32 owner);                                                                 // 180
void PetRemoveAgent(u32 owner);                                                            // 249
void PetRename(u32 owner, const char16_t* name);                                           // 181
void PetSetAiMode(u32 owner, u32 aiMode);                                                  // 98
void PetSetTarget(u32 owner, u32 target);                                                  // 99
void PetFree();
u32 PetFind(u32 owner, PetInfo* out);
u32 PetNext(u32* cursor, PetInfo* out);

// Messages 98 and 99 reach both tables.
void HeroPetSetAiMode(u32 agent, u32 aiMode);
void HeroPetSetTarget(u32 agent, u32 target);

// Puts the operations of messages 98, 99, 102, 114-119, 121 and 179-181
// into a handler table.
void ChCliHeroApplyOps(ChCliMsgOps* ops);
