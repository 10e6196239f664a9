#pragma once
// Skill bars of agents (8 slots with charge, recharge, the server's slot
// flags, the slot being activated and the uses still pending), and the own
// character's unlocked and available skills with their copy counts.
//
// Server data: skill ids above the skill table, a slot above 7, skill id 0
// in a charge message, 0 copies, or a replacement the available set cannot
// take are logged and dropped before anything changes. Messages about an
// agent without a bar, or a (skill, copy) not on it, change nothing.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ChCliMsgOps;

constexpr u32 SKILL_BAR_SLOTS = 8;
constexpr u32 SKILL_SLOT_NONE = 8;  // no active slot
constexpr u32 SKILL_RECHARGE_NONE = 0;
constexpr u32 SKILL_RECHARGE_INDEFINITE = 0xFFFFFFFF;
// Queries report an indefinite recharge as this many milliseconds.
constexpr u32 SKILL_REMAINING_INDEFINITE = 0x7FFFFFFF;
// Copy counts above this come from a broken server (a removal broadcasts
// once per copy).
constexpr u32 SKILL_COPIES_MAX = 0xFFFF;

struct SkillBarSlot {
    u32 charge;
    u32 shownCharge;  // follows the charge one deferred step later
    u32 rechargeEnd;  // 0 ready, 0xFFFFFFFF without end, else TimeGetMs
    u32 skill;        // 0: empty
    u32 copy;
};
static_assert(sizeof(SkillBarSlot) == 20);

struct PendingSkillUse {
    u32 key;  // skill * 65536 + copy
    u32 count;
};

struct SkillBar {
    u32 agent;
    SkillBarSlot slots[SKILL_BAR_SLOTS];
    u32 slotFlags;
    TArray<PendingSkillUse> pending;  // sorted by key
    u32 activeSlot;
};

struct SkillCopyCount {
    u32 skill;
    u32 copies;
};

struct ChCliSkillTables {
    TArray<SkillBar> bars;        // sorted by agent
    TArray<u32> chargeRefresh;    // agents whose shown charges wait for a refresh
    BitArray unlocked;            // kept, read by nobody
    BitArray available;           // skills of the own character
    TArray<SkillCopyCount> copies;  // sorted by skill; absent with the bit set = 1 copy

    ChCliSkillTables();
    // Leaving a map: bars and sets go. The refresh queue stays: each entry
    // belongs to a deferred call still to come.
    void Reset();
};

// Game events.
constexpr u32 SKILL_EVENT_AVAILABLE_ADDED = 0x10000051;
constexpr u32 SKILL_EVENT_REPLACED = 0x10000054;  // the new skill id itself
constexpr u32 SKILL_EVENT_CHARGE_GAIN = 0x10000058;
constexpr u32 SKILL_EVENT_CHARGES = 0x10000059;
constexpr u32 SKILL_EVENT_SLOT_FLAG = 0x1000005a;
constexpr u32 SKILL_EVENT_PENDING = 0x1000005b;
constexpr u32 SKILL_EVENT_ACTIVATION = 0x1000005c;
constexpr u32 SKILL_EVENT_RECHARGE = 0x1000005d;
constexpr u32 SKILL_EVENT_BAR = 0x1000005e;
constexpr u32 SKILL_EVENT_AVAILABLE_BITS = 0x1000005f;
constexpr u32 SKILL_EVENT_AVAILABLE_GONE = 0x10000060;

struct SkillRechargeEvent {
    u32 agent;
    u32 skill;
    u32 copy;
    float remaining;
    float total;
};
struct SkillChargeGainEvent {
    u32 agent;
    float amount;
};

// Server operations. Floats arrive as their bits.
void SkillBarSet(u32 agent, u32 count, const u32* skills, const u32* copies, u32 create);  // 219
void SkillBarSetSlot(u32 agent, u32 slot, u32 skill, u32 copy);                          // 218
void SkillBarSetSlotFlag(u32 agent, u32 slot, u32 flag);                                 // 100
void SkillBarSetSlotFlags(u32 agent, u32 mask);                                          // 101
void SkillActivationBegin(u32 agent, u32 skill, u32 copy);                               // 104
void SkillActivationEnd(u32 agent);                                                      // 105
void SkillChargeGain(u32 agent, u32 amount);                                             // 208
void SkillChargeRefresh();  // the deferred half of SkillChargeGain
void SkillChargeClear(u32 agent);                                                        // 209
void SkillChargeSet(u32 agent, u32 skill, u32 copy, u32 charge);                         // 210
void SkillChargeUse(u32 agent, u32 skill, u32 copy);                                     // 211
void SkillPendingAdd(u32 agent, u32 skill, u32 copy);                                    // 229, own uses
void SkillPendingRemove(u32 agent, u32 skill, u32 copy);                                 // 227, 228
void SkillRechargeStart(u32 agent, u32 skill, u32 copy, u32 seconds);                    // 230
void SkillRechargeEnd(u32 agent, u32 skill, u32 copy);                                   // 231
void SkillRechargeDisable(u32 agent, u32 skill, u32 copy);                               // 232
void SkillRechargeResume(u32 agent, u32 skill, u32 copy, u32 total, u32 remainingBits);  // 233
void SkillUnlockedAssign(u32 bytes, const u32* words);                                   // 212
void SkillAvailableAssign(u32 count, const u32* words);                                  // 220
void SkillAvailableAdd(u32 skill, u32 copies);                                           // 221
void SkillAvailableSetCount(u32 skill, u32 copies);                                      // 222
void SkillAvailableRemove(u32 skill);                                                    // 223
// 215; false when dropped.
bool SkillAvailableReplace(u32 newSkill, u32 oldSkill, u32 oldCopy);
void SkillBarRemoveAgent(u32 agent);                                                     // 249

// Requests of the interface; slots above 7 are the caller's fault. Without
// a game connection nothing is sent and nothing changes.
void SkillBarRequestSetSlot(u32 agent, u32 slot, u32 skill, u32 copy);  // 95
void SkillBarRequestSet(u32 agent, u32 count, const u32* skills);       // 96
void SkillBarRequestMove(u32 agent, u32 slotA, u32 slotB);              // 97, 98
void SkillBarRequestHeroUse(u32 agent, u32 slot, u32 target);           // 32
void SkillBarRequestHeroCancel(u32 agent, u32 slot);                    // 33

// Queries; slots above 7 are the caller's fault.
const SkillBar* SkillBarFind(u32 agent);
u32 SkillBarGetSlotSkill(u32 agent, u32 slot, u32* skill, u32* copy);
u32 SkillBarGetShownCharge(u32 agent, u32 slot);
u32 SkillBarGetRechargeRemaining(u32 agent, u32 slot);
u32 SkillBarIsSlotFlagSet(u32 agent, u32 slot);
u32 SkillBarIsSlotPending(u32 agent, u32 slot);
u32 SkillBarIsActiveSlot(u32 agent, u32 slot);
const SkillBarSlot* SkillBarFindSlot(u32 agent, u32 skill, u32 copy, u32* index);
u32 SkillAvailableCopies(u32 skill);
u32 SkillAvailableNext(u32* cursor, u32* skill, u32* copies);

void SkillEffectsPreload(u32 skill);

// Puts the operations of the skill messages into a handler table: 229
// skips the own agent, 215 is followed by its game event.
void ChCliSkillApplyOps(ChCliMsgOps* ops);
