#pragma once
// The character views' module: the template view, the global action list
// with its deferred calls, the action-link memory, carried items and emote
// objects, and the presentation steps the queue handlers call. What those
// steps play (animations, models, sounds) comes with the animation and
// combat code; until then they are hooks.
#include "Engine/AgentView/AvViews.h"

enum : u32 {  // action types
    AV_ACT_MELEE = 0,
    AV_ACT_STRIKE = 1,
    AV_ACT_ATTACK_END = 2,
    AV_ACT_ATTACK = 3,
    AV_ACT_SEQUENCE = 5,
    AV_ACT_REACTION = 6,
    AV_ACT_SEQUENCE_EFFECT = 7,
    AV_ACT_SEQUENCE_EFFECT2 = 8,
    AV_ACT_EQUIP = 9,
    AV_ACT_PROJECTILE = 11,
    AV_ACT_IMPACT = 12,
    AV_ACT_ANIMATION33 = 13,
    AV_ACT_COMPOSITE_REFRESH = 15,
    AV_ACT_DEFERRED = 16,
    AV_ACT_SKILL_MOMENT = 17,
    AV_ACT_SKILL_STRIKE = 18,
    AV_ACT_SKILL_END = 19,
    AV_ACT_ATTACK_SKILL = 21,
    AV_ACT_HIT_MOMENT = 22,
    AV_ACT_CAST_END = 23,
    AV_ACT_ACTIVATION_TIME = 24,
    AV_ACT_SKILL = 25,
    AV_ACT_WEAPON_REFRESH = 27,
    AV_ACT_TYPES = 28,
};

enum : u32 {  // effect types
    AV_FX_AURA = 0,
    AV_FX_NOTICE = 1,
    AV_FX_HIT = 2,
    AV_FX_INDICATOR = 3,
    AV_FX_NUMBER = 4,
    AV_FX_COLOR_NUMBER = 5,
    AV_FX_RANK = 6,
    AV_FX_RESULT = 7,
    AV_FX_ALLEGIANCE = 8,
    AV_FX_ONE_SHOT = 9,
    AV_FX_GROUND = 10,
    AV_FX_CHANGE_BAR = 11,
    AV_FX_BAR_CAP = 12,
    AV_FX_OVERHEAD_NUMBER = 13,
    AV_FX_BAR_MAXIMUM = 14,
    AV_FX_BAR_RATE = 15,
    AV_FX_CHANGE_BAR0 = 16,
    AV_FX_STATE_FLAGS = 17,
    AV_FX_STATE_FLAGS_HIT = 18,
    AV_FX_KNOCK_DOWN = 19,
    AV_FX_TYPES = 20,
};

enum : u32 {  // trigger kinds of the character view
    AV_CTRIG_COMBAT = 1,
    AV_CTRIG_LINK0 = 2,
    AV_CTRIG_ANIM_END = 3,
    AV_CTRIG_FOLLOW = 4,
    AV_CTRIG_CAST = 5,
    AV_CTRIG_HIT = 6,
    AV_CTRIG_STRIKE = 7,
    AV_CTRIG_MELEE = 8,
    AV_CTRIG_FIDGET = 9,
    AV_CTRIG_FOOTSTEP = 10,
    AV_CTRIG_FLASH_END = 13,
    AV_CTRIG_IMPACT = 14,
    AV_CTRIG_DROP = 16,
    AV_CTRIG_SWING = 18,
    AV_CTRIG_GET_UP = 19,
    AV_CTRIG_FADED_LINKS = 21,
};

constexpr u32 AV_HIT_FATAL = 0x10000;
constexpr u32 AV_HIT_REACTED = 0x20000;
constexpr u32 AV_HIT_SILENT = 0x40000;          // no impact sound
constexpr u32 AV_HIT_SOUND_OVERRIDE = 0x80000;  // the impact sound class is given

constexpr u32 AV_EVENT_INDICATOR = 0x1000000a;
constexpr u32 AV_EVENT_SKILL_MOMENT = 0x10000024;
constexpr u32 AV_EVENT_SKILL_END = 0x10000026;
constexpr u32 AV_EVENT_SKILL_ACTIVATED = 0x10000027;
constexpr u32 AV_EVENT_NOTICE = 0x10000072;

// {agent, skill, hit time, activation time}.
struct AvSkillEvent {
    u32 agent;
    u32 skill;
    float hitTime;
    float activationTime;
};
static_assert(sizeof(AvSkillEvent) == 16);

struct AvNoticeEvent {
    float size;
    float seconds;
    u32 agent;
};
static_assert(sizeof(AvNoticeEvent) == 12);

#define AV_CHAR_HOOKS(X)                                                                          \
    X(Attack) X(AttackEnded) X(Sequence) X(Reaction) X(SequenceEffect) X(SequenceEffect2)       \
    X(Equip) X(Animation33) X(CompositeRefresh) X(SkillEnded) X(AttackSkill) X(CastEnded)       \
    X(Skill) X(WeaponRefresh) X(LaunchProjectile) X(RemoveLink0) X(AttachLink0)                 \
    X(AnimationFinished) X(FollowThrough) X(CastPrepared) X(Fidget) X(Footstep) X(HitFlashEnd)  \
    X(Swing) X(GetUp) X(FadedLinks) X(HitReaction) X(Death) X(CombatIdle) X(RestIdle)           \
    X(Aura) X(Hit) X(Number) X(ColorNumber) X(RankEffect) X(Result) X(NameColour) X(OneShot)   \
    X(GroundEffect) X(BarShown) X(StateChange) X(KnockDown) X(Construct) X(RemoveEmote)         \
    X(TeamColour) X(WaterEnter) X(WaterLeave) X(Movement) X(Mouth)      \
    X(SpecialPose) X(AttachLink6) X(StopEmoteSound) X(Release)

enum class AvCharHook : u32 {
#define AV_CHAR_HOOK_ENUM(name) name,
    AV_CHAR_HOOKS(AV_CHAR_HOOK_ENUM)
#undef AV_CHAR_HOOK_ENUM
        Count
};
const char* AvCharHookName(AvCharHook hook);

struct AvCharPlayCall {
    AvCharHook hook;
    u32 words[6];
    // Skill steps answer {hit time, activation time}; they come in as the
    // activation override (0 without one). Movement and Mouth get the
    // elapsed seconds in the first.
    float times[2];
};

// What the character client's record of a character id says.
struct AvCharRecordInfo {
    u32 flags;
    u32 rank;        // the rank byte a new view takes when its record has none
    u32 profession;
    u32 entry6;      // data entry 6: 1 selects the body variant
};

// The party and character clients' answers for the ally rule, the
// character records, and the presentation steps.
struct AvCharOps {
    u32 (*partyHasPlayer)(u32 player);
    u32 (*partyHasHenchman)(AgentId agent);
    u32 (*partyHasHero)(AgentId agent);
    u32 (*hasAgentRecord)(AgentId agent);
    // 0 (and a cleared record) for an unknown character id.
    u32 (*characterRecord)(u32 character, AvCharRecordInfo* out);
    void (*play)(AvCharView* view, AvCharPlayCall* call);
};
// Null puts the defaults back (nobody in the party, nothing played).
void AvCharOpsInstall(const AvCharOps* ops);
const AvCharOps& AvCharOpsGet();

void AvCharInitialize();
// Character views must be gone already.
void AvCharShutdown();
AvCharView* AvCharTemplate();
// The agent's character view, the template view for agent 0, or null.
AvCharView* AvCharViewOf(AgentId agent);

// Runs the function once every action queued before it is released.
void AvCharDefer(IAgentView::DeferredCall call);
const TList<IAgentView::ActionChar>& AvCharGlobalActions();

// The next type-3 or type-21 action is a special attack.
void AvCharMarkNextSpecial();
void AvCharStepMarker(float seconds);
float AvCharMarkerPhase();

void AvCharAttachCarried(AgentId item, AgentId carrier);
// The carried items of the agent are dropped.
void AvCharDropCarried(AgentId carrier);
u32 AvCharCarriedCount();

// The emote object of the agent (a ghost handle, closed when removed).
void AvCharSetEmoteObject(AgentId agent, HandleRecord* object);
void AvCharRemoveEmoteObject(AgentId agent);
u32 AvCharEmoteObjectCount();

// Re-evaluates the ally flag of every character view (the party changed).
void AvCharUpdateAllAllies();

// Inside the module: the global list, its deferred calls at the head, and
// the memory of the queues.
TList<IAgentView::ActionChar>& AvCharGlobalList();
void AvCharRunDeferred();
void AvCharQueueReset();

// Plays a presentation step through the installed hooks.
void AvCharPlay(AvCharView* view, AvCharHook hook, std::initializer_list<u32> words = {},
                float* times = nullptr);
