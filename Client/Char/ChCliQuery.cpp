/*
 * Answers the interface's questions about the character client, mostly by passing the call on to
 * the feature modules' own functions; skill-bar requests are passed on the same way. It holds no
 * state of its own: what it reads directly comes from the context, fetched afresh on each call,
 * and an iteration's place stays in the caller's cursor. Skill-bar readers check the agent before
 * they read, and agent values go through one bounds-checked lookup. The target test is the largest
 * piece of logic here and joins agent state, allegiance, party, pet and character record.
 */
#include "Client/Char/ChCliQuery.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliSkill.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgTimer.h"
#include "Text/CharData.h"

namespace {

constexpr u32 kAllegianceHostile = 3;
// Milliseconds. The comparison is strict, so 2499 still counts as recent and 2500 does not.
constexpr u32 kActedRecentlyMs = 2500;

// Agent 0 names the shown bar only while the presentation flags allow it.
void CheckBarAgent(u32 agent) {
    ASSERT_MSG(agent != 0 || (ChCliContextGet()->presentationFlags & 2), "ChCliSkillbar");
}

// The reference points into the context's table, so read it at once and do not keep it across
// calls that may resize the table.
const ChCliAgentEntry& Entry(u32 agent) {
    const ChCliContext* c = ChCliContextGet();
    ASSERT_MSG(agent < c->agentEntries.Count(), "ChCliAgentValue");
    return c->agentEntries[agent];
}

// The masked bits of a character id hold its kind. For a player the rest is the player number,
// which is why the party test can subtract CH_CLI_ID_PLAYER.
bool IsPlayerId(u32 characterId) {
    return (characterId & CH_CLI_ID_KIND_MASK) == CH_CLI_ID_PLAYER;
}

}  // namespace

const BuffSource* ChCliBuffSourceNext(u32 agent, u32* cursor) {
    return BuffSourceNext(agent, cursor);
}

const BuffTarget* ChCliBuffTargetNext(u32 agent, u32* cursor) {
    return BuffTargetNext(agent, cursor);
}

const HeroAgent* ChCliHeroAgentNext(u32* cursor) {
    return HeroAgentNext(cursor);
}

const HeroData* ChCliHeroDataNext(u32* cursor) {
    return HeroDataNext(cursor);
}

const HeroData* ChCliFindHeroData(u32 hero) {
    return HeroFindData(hero);
}

const HeroAgent* ChCliFindHeroByAgent(u32 agent) {
    return HeroFindAgent(agent);
}

u32 ChCliHeroIsDisabled(u32 hero) {
    return HeroIsDisabled(hero);
}

u32 ChCliGetHeroAgentCount() {
    return ChCliContextGet()->heroes.agents.Count();
}

u32 ChCliGetHeroDataCount() {
    return ChCliContextGet()->heroes.pool.Count();
}

u32 ChCliPetNext(u32* cursor, PetInfo* out) {
    return PetNext(cursor, out);
}

u32 ChCliGetPet(u32 owner, PetInfo* out) {
    return PetFind(owner, out);
}

u32 ChCliGetPrimaryProfession(u32 agent) {
    return ProfessionGetPrimary(agent);
}

u32 ChCliGetSecondaryProfession(u32 agent) {
    return ProfessionGetSecondary(agent);
}

u32 ChCliGetProfessionValue3(u32 agent) {
    return ProfessionGetSecondaryBits(agent);
}

u32 ChCliGetMorale(u32 agent) {
    return MoraleGet(agent);
}

void ChCliObserverRefresh() {
    ObserverRefresh();
}

u32 ChCliScoreNextTeam(u32* cursor) {
    return ScoreNextTeam(cursor);
}

void ChCliScoreGetColumn(u32 team, u32 column, TArray<u32>* out) {
    ScoreGetColumn(team, column, out);
}

u32 ChCliSkillAvailableNext(u32* cursor, u32* skill, u32* copies) {
    return SkillAvailableNext(cursor, skill, copies);
}

u32 ChCliSkillAvailableCopies(u32 skill) {
    return SkillAvailableCopies(skill);
}

void ChCliSkillBarRequestHeroUse(u32 agent, u32 slot, u32 target) {
    SkillBarRequestHeroUse(agent, slot, target);
}

void ChCliSkillBarRequestHeroCancel(u32 agent, u32 slot) {
    SkillBarRequestHeroCancel(agent, slot);
}

void ChCliSkillBarRequestSetSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    SkillBarRequestSetSlot(agent, slot, skill, copy);
}

void ChCliSkillBarRequestSet(u32 agent, u32 count, const u32* skills) {
    SkillBarRequestSet(agent, count, skills);
}

void ChCliSkillBarRequestMove(u32 agent, u32 slotA, u32 slotB) {
    SkillBarRequestMove(agent, slotA, slotB);
}

u32 ChCliGetSkillbarSkill(u32 agent, u32 slot, u32* skill, u32* copy) {
    CheckBarAgent(agent);
    return SkillBarGetSlotSkill(agent, slot, skill, copy);
}

u32 ChCliGetSkillbarShownCharge(u32 agent, u32 slot) {
    CheckBarAgent(agent);
    return SkillBarGetShownCharge(agent, slot);
}

u32 ChCliIsSkillbarSlotFlagSet(u32 agent, u32 slot) {
    CheckBarAgent(agent);
    return SkillBarIsSlotFlagSet(agent, slot);
}

u32 ChCliIsSkillbarSlotPending(u32 agent, u32 slot) {
    CheckBarAgent(agent);
    return SkillBarIsSlotPending(agent, slot);
}

u32 ChCliIsSkillbarActiveSlot(u32 agent, u32 slot) {
    CheckBarAgent(agent);
    return SkillBarIsActiveSlot(agent, slot);
}

u32 ChCliGetSkillbarRechargeRemaining(u32 agent, u32 slot) {
    CheckBarAgent(agent);
    return SkillBarGetRechargeRemaining(agent, slot);
}

u32 ChCliGetAgentValue0(u32 agent) {
    return Entry(agent).value0;
}

u32 ChCliGetAgentValue14(u32 agent, u32 index) {
    // Entry bounds the agent alone; the index into the five values has to be checked here.
    ASSERT_MSG(index < 5, "ChCliAgentValue");
    return Entry(agent).values14[index];
}

u32 ChCliGetAgentValue15(u32 agent, u32 index) {
    ASSERT_MSG(index < 5, "ChCliAgentValue");
    return Entry(agent).values15[index];
}

u32 ChCliGetAgentEventIndex() {
    return ChCliContextGet()->agentEventIndex;
}

// Codes outside 1..6 also give 0, so the target test treats an unknown allegiance such as 0 like
// the hostile 3.
u32 ChCliIsNonHostileAllegiance(u32 allegiance) {
    return allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5 || allegiance == 6 ? 1 : 0;
}

// Gathers the facts about the agent first and then applies one rule per type. The results are
// plain 0 or 1, even where a rule tests a flag bit, because the logical operators reduce it.
u32 ChCliCanTarget(u32 type, u32 agent) {
    ASSERT_MSG(type < CH_TARGET_TYPES && type != 17, "ChCliCanTarget");
    ASSERT_MSG(agent != 0, "ChCliCanTarget");
    u32 kind = 0;
    void* object = nullptr;
    if (!AgentGetKindAndObject(agent, &kind, &object) || kind != AG_KIND_CHARACTER)
        return 0;
    // The own agent and its kind come from the server: without one nothing
    // can be targeted.
    const AgentId own = ChCliGetPlayerAgentId();
    if (!own)
        return 0;
    // This reuses kind and object, overwriting what the first call stored for the target; by now
    // the target is known to be a character.
    if (!AgentGetKindAndObject(own, &kind, &object))
        return 0;
    if (kind != AG_KIND_CHARACTER) {
        LogPrintfA(2, "ChCliCanTarget: own agent %u is not a character", own);
        return 0;
    }
    // An agent can be a character in the agent world and still have no entry in the character
    // client. Its state is then unknown and it is no target.
    const ChCliAgent* x = ChCliAgentFind(agent);
    if (!x)
        return 0;

    const bool friendly = ChCliIsNonHostileAllegiance(ChCliSeam().computeAllegiance(agent)) != 0;
    const bool dead = (x->stateFlags & CH_STATE_DISABLED) != 0;
    const bool self = agent == own;
    const bool player = IsPlayerId(x->characterId);
    const ChCliCharRecord* record = ChCliGetCharacterRecord(x->characterId);
    // Without a record no flag counts as set, so types 9, 11, 14, 18 and 19 refuse the agent.
    const u32 n = record ? record->flags : 0;

    // For a living own character with a friendly allegiance, types 0, 1 and 3 answer 1, while 2
    // and 4 answer 0 because they exclude the own agent.
    switch (type) {
    case 0:
        return !dead && self;
    case 1:
        return !dead;
    case 2:
        return !dead && !self;
    case 3:
        return friendly && !dead;
    case 4:
        return friendly && !dead && !self;
    case 5:
    case 16:
        return !friendly && !dead;
    // A dead party member other than oneself. Players are looked up by player number, so
    // CH_CLI_ID_PLAYER + 7 asks for 7; other characters are looked up by agent id.
    case 6: {
        if (!dead || self)
            return 0;
        const u32 party = player ? ChCliSeam().inOwnParty(1, x->characterId - CH_CLI_ID_PLAYER)
                                 : ChCliSeam().inOwnParty(0, agent);
        return party ? 1 : 0;
    }
    // The own pet, once dead. The pet lookup runs just for a dead agent, and pet.pet is read after
    // the lookup has succeeded.
    case 7: {
        PetInfo pet{};
        return dead && PetFind(own, &pet) && pet.pet == agent;
    }
    case 8:
    case 10:
        return 0;
    case 9:
        return !dead && (n & 0x200);
    case 11:
        // Whether x is dead is the server's word: a living x is no target.
        return dead && !(x->stateFlags & 4) && (n & 8);
    case 12:
        return !dead && player;
    case 13:
        return !dead && player && !self;
    case 14:
        return friendly && !dead && (n & 0x100);
    // Unlike type 6, this takes a dead friendly character whether or not it is in the own party.
    case 15:
        return friendly && dead && !self;
    case 18:
        return friendly && !dead && (n & 0x4000);
    default:  // 19
        return !dead && (n & 0x4000);
    }
}

// The cursor holds the last id examined. Starting from 0, the search begins at skill 1 and ends
// with CONST_SKILL_COUNT - 1; once there, further calls keep returning 0. The skill output is
// written on a match alone. The lookup must return a record for every id in that range, since the
// result is used without a null test.
u32 ChCliFindSkillWith(u32 key1, u32 key2, u32* cursor, u32* skill, ConstSkillLookup get) {
    ASSERT(cursor && skill && get);
    while (*cursor < CONST_SKILL_COUNT - 1) {
        const u32 id = ++*cursor;
        const ConstSkillRecord* r = get(id);
        if (r->availability == 1 && r->targetFlags == key1 && r->useFlags == key2) {
            *skill = id;
            return 1;
        }
    }
    return 0;
}

u32 ChCliFindSkill(u32 key1, u32 key2, u32* cursor, u32* skill) {
    return ChCliFindSkillWith(key1, key2, cursor, skill, ConstSkillGet);
}

// With notified values 10 for counter 1 and 12 for counter 3 the answer is 1; with 12 and 10 it is
// 0.
u32 ChCliCompareProgress13() {
    const ChCliContext* c = ChCliContextGet();
    const u32 one = c->progress[1].notified;
    const u32 three = c->progress[3].notified;
    if (one == three)
        return 4;
    return three > one ? 1 : 0;
}

// Gives the zero vector when no character is controlled, so callers must not normalize it blindly.
void ChCliGetControlledFacing(float out[2]) {
    const ChCliAgent* a = ChCliContextGet()->controlled;
    out[0] = a ? a->facing[0] : 0.0f;
    out[1] = a ? a->facing[1] : 0.0f;
}

u32 ChCliControlledActedRecently() {
    const ChCliAgent* a = ChCliContextGet()->controlled;
    if (!a || !a->lastMotionTime)
        return 0;
    // A difference is compared rather than two absolute times, so the test survives a wrap of the
    // clock: a motion at 0xFFFFFF00 seen at 0x100 is 0x200, or 512 ms, old. A zero motion time was
    // already taken above as no motion.
    return i32(AgWorldGetTime() - a->lastMotionTime) < i32(kActedRecentlyMs) ? 1 : 0;
}

// Returns the masked bit itself, not 1, so test the result for non-zero.
u32 ChCliControlledFlag0() {
    const ChCliAgent* a = ChCliContextGet()->controlled;
    return a ? a->agentFlags & CH_AGENT_HALTED : 0;
}

u32 ChCliScaleValue(u32 index) {
    return CharDataScaleValue(index);
}

u32 ChCliCharDataLookupA(u32 field, u32 value) {
    ASSERT_MSG(field < CHAR_DATA_FIELDS, "ChCliCharData");
    return CharDataPack(field, value);
}

u32 ChCliCharDataLookupB(u32 field, u32 word) {
    ASSERT_MSG(field < CHAR_DATA_FIELDS, "ChCliCharData");
    return CharDataUnpack(field, word);
}

u64 ChCliGetLevelRange(u32 experience, u64* start, u64* next) {
    return CharDataLevelRange(experience, start, next);
}

u32 ChCliSkillPriceAt(u32 index) {
    static constexpr u32 kPrices[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                        300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    // Index 0 costs 50, index 5 costs 100 and index 20 costs 1000; from 21 on the index is clamped
    // to 20.
    return kPrices[index < 21 ? index : 20];
}
