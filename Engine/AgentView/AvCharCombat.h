#pragma once
// What a character view plays for combat and server-set state: attacks
// timed so that the hit lands when the server says, skill preparation and
// casting timed to the activation time, the struck character's reaction,
// damage numbers, knock-down, explicit and reaction sequences, and the
// animations of state-flag changes (death, resurrection).
#include "Engine/AgentView/AvViews.h"

struct AvCharPlayCall;

// What the combat code reads of a skill record.
struct AvSkillInfo {
    u32 type;   // 14 attack skill, 22 and 27 special
    u32 flags;  // 0x100: no cast animation by duration
    u32 streak;
    float activation;
    u32 animation[2];  // explicit animation base keys, 0 none
    u32 effect;        // shown when 1..2076
    u32 preload[5];    // 2077 none
};

enum : u32 {  // combat sounds
    AV_CSND_SWING = 1,
    AV_CSND_IMPACT = 2,   // {sound class, material bits, offset, critical | killing 2 | focused 4}
    AV_CSND_PAIN = 3,     // {size}
    AV_CSND_FLIGHT = 4,   // {flight time bits}
    AV_CSND_INTERRUPT = 5,
    AV_CSND_MUSIC = 6,    // the agent music re-evaluates
};

struct AvCharCombatOps {
    // 0 for a skill id the table does not have.
    u32 (*skill)(u32 id, AvSkillInfo* out);
    void (*sound)(AvCharView* view, u32 what, const u32 words[4], const float position[3]);
};
// Null puts the defaults back (the compiled skill table, no sounds).
void AvCharCombatInstall(const AvCharCombatOps* ops);
const AvCharCombatOps& AvCharCombatOpsGet();

// Schedules one attack of type `type` playing sequence `key` / `index`.
void AttackTiming(AvCharView* view, u32 type, u32 key, i32 index, u32 special, float duration,
                  u32 streak, u32 projectile, float* outLength, float* outHit,
                  u32* outProjectile);

// Action handlers (times: in the activation override, out {hit, activation}).
void AvCharAttack(AvCharView* view, u32 argument2, u32 argument3, u32 special);
void AvCharAttackSkill(AvCharView* view, AgentId target, u32 skill, u32 argument2, u32 special,
                       float times[2]);
void AvCharSkillActivation(AvCharView* view, AgentId target, u32 skill, float times[2]);
void AvCharExplicitSequence(AvCharView* view, u32 key, u32 flags, u32 index);
void AvCharReactionSequence(AvCharView* view, u32 count);
void AvCharLaunchProjectile(AvCharView* view, u32 projectile, float seconds, u32 effect,
                            const float target[3]);

// The attacker's view shows the reaction on the victim.
void HitReaction(AvCharView* attacker, AgentId victim, u32 flags, u32 soundOverride);
// Material bits of a composite slot's flags (model flags for non-players).
u32 AvCharMaterialBits(u32 slotFlags);
void ShowDamage(AvCharView* victim, AgentId source, float amount, float applied, u32 skill,
                u32 flags);
void AvCharHitEffect(AvCharView* victim, AgentId source, float amount, float applied, u32 skill,
                     u32 flags, u32 soundOverride);
void KnockDown(AvCharView* view, float duration);
// The steps of a state-flag change (the flags are stored already).
void StateFlagsChanged(AvCharView* view, u32 oldFlags, u32 newFlags);

// The combat steps of the presentation; 1 when the hook was one of them.
u32 AvCharCombatPresent(AvCharView* view, AvCharPlayCall* call);
