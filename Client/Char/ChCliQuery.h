#pragma once
// What the interface and the agent view read of the character client beyond
// the tables' own accessors: the feature modules' tables fetched from the
// context, the skill bars (agent 0 only while presentation-flags bit 1 is
// set), the agent values, the skill-target test and a few small readers.
// Arguments out of the documented ranges are the caller's fault (fatal).
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliHero.h"
#include "Text/ConstTables.h"

// Feature modules.
const BuffSource* ChCliBuffSourceNext(u32 agent, u32* cursor);
const BuffTarget* ChCliBuffTargetNext(u32 agent, u32* cursor);
const HeroAgent* ChCliHeroAgentNext(u32* cursor);
const HeroData* ChCliHeroDataNext(u32* cursor);
const HeroData* ChCliFindHeroData(u32 hero);
const HeroAgent* ChCliFindHeroByAgent(u32 agent);
u32 ChCliHeroIsDisabled(u32 hero);
u32 ChCliGetHeroAgentCount();
u32 ChCliGetHeroDataCount();
u32 ChCliPetNext(u32* cursor, PetInfo* out);
u32 ChCliGetPet(u32 owner, PetInfo* out);
u32 ChCliGetPrimaryProfession(u32 agent);    // 11 when unknown
u32 ChCliGetSecondaryProfession(u32 agent);  // 11 when unknown
u32 ChCliGetProfessionValue3(u32 agent);     // the secondary bits; 0 when unknown
u32 ChCliGetMorale(u32 agent);
void ChCliObserverRefresh();
u32 ChCliScoreNextTeam(u32* cursor);
void ChCliScoreGetColumn(u32 team, u32 column, TArray<u32>* out);
u32 ChCliSkillAvailableNext(u32* cursor, u32* skill, u32* copies);
u32 ChCliSkillAvailableCopies(u32 skill);
void ChCliSkillBarRequestHeroUse(u32 agent, u32 slot, u32 target);
void ChCliSkillBarRequestHeroCancel(u32 agent, u32 slot);
void ChCliSkillBarRequestSetSlot(u32 agent, u32 slot, u32 skill, u32 copy);
void ChCliSkillBarRequestSet(u32 agent, u32 count, const u32* skills);
void ChCliSkillBarRequestMove(u32 agent, u32 slotA, u32 slotB);

// Skill bars.
u32 ChCliGetSkillbarSkill(u32 agent, u32 slot, u32* skill, u32* copy);
u32 ChCliGetSkillbarShownCharge(u32 agent, u32 slot);
u32 ChCliIsSkillbarSlotFlagSet(u32 agent, u32 slot);
u32 ChCliIsSkillbarSlotPending(u32 agent, u32 slot);
u32 ChCliIsSkillbarActiveSlot(u32 agent, u32 slot);
u32 ChCliGetSkillbarRechargeRemaining(u32 agent, u32 slot);

// Agent values of the agent entries; the agent must be below their count.
u32 ChCliGetAgentValue0(u32 agent);
u32 ChCliGetAgentValue14(u32 agent, u32 index);  // index 0..4
u32 ChCliGetAgentValue15(u32 agent, u32 index);  // index 0..4
u32 ChCliGetAgentEventIndex();

// Target types of the skill-target test.
constexpr u32 CH_TARGET_TYPES = 20;
// 1 when the skill-target type allows the agent; type 17 or above 19 and
// agent 0 are the caller's fault.
u32 ChCliCanTarget(u32 type, u32 agent);
// 1 for every allegiance code but 3 (hostile) among 1..6.
u32 ChCliIsNonHostileAllegiance(u32 allegiance);
// The next skill after *cursor with selector 1 and both keys; 0 at the end.
u32 ChCliFindSkill(u32 key1, u32 key2, u32* cursor, u32* skill);
// The same over another skill table (tests).
u32 ChCliFindSkillWith(u32 key1, u32 key2, u32* cursor, u32* skill, ConstSkillLookup get);
// 4 when counters 1 and 3 were notified equal; 1 when 3's is greater; else 0.
u32 ChCliCompareProgress13();
// The gold price of the next skill after `index` skills bought; any index
// beyond the table costs its last price.
u32 ChCliSkillPriceAt(u32 index);

// The controlled character.
void ChCliGetControlledFacing(float out[2]);
u32 ChCliControlledActedRecently();
u32 ChCliControlledFlag0();

// Character data.
u32 ChCliScaleValue(u32 index);
u32 ChCliCharDataLookupA(u32 field, u32 value);  // insert into an empty word
u32 ChCliCharDataLookupB(u32 field, u32 word);   // extract
u64 ChCliGetLevelRange(u32 experience, u64* start, u64* next);
