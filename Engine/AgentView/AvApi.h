#pragma once
// The public face of the agent view: start and stop, the per-tick and
// per-render steps, the camera, cinematics, music themes, creating and
// removing views, the character operations and the readers.
#include "Engine/Services/AgentPos.h"
#include "Engine/AgentView/AvSeam.h"

class AvAgent;

constexpr u32 AV_EVENT_CHAR_CREATED = 0x10000007;
constexpr u32 AV_EVENT_CHAR_REMOVED = 0x10000008;
constexpr u32 AV_EVENT_STATE_FLAGS = 0x10000009;
constexpr u32 AV_EVENT_RANK = 0x10000014;
constexpr u32 AV_EVENT_PROFESSIONS = 0x1000001d;
constexpr u32 AV_EVENT_FOCUS_AGENT = 0x10000022;
constexpr u32 AV_EVENT_FOCUS_MARKER = 0x1000006f;
constexpr u32 AV_MUSIC_THEMES = 23;

struct AvMarkerEvent {
    u32 index;
    float x, y;
    u32 plane;
    u32 kind;
};
static_assert(sizeof(AvMarkerEvent) == 20);

// {agent, a, b} records of the character events.
struct AvCharEvent {
    u32 agent;
    u32 a;
    u32 b;
};
static_assert(sizeof(AvCharEvent) == 12);

struct AvCharBarReadout {
    float level;
    float rate;
    float cap;
    u32 stateFlags;
    u32 maximum;
};

void AvInitialize();
void AvShutdown();
void AvFrame(float seconds);
void AvRender(TArray<HGrModel>* list, u32* first, float seconds, u32* count);
void AvSetCamera(const float eye[3], const float lookAt[3]);
const float* AvGetCameraLookAt();
const float* AvGetCameraViewDirection();
void AvCinematicBegin();
void AvCinematicEnd();
bool AvIsCinematic();
i32 AvSuspendInterface();
i32 AvResumeInterface();
void AvSetFocusAgent(AgentId agent);
AgentId AvGetFocusAgent();
// 0 (and nothing changed) when the marker does not exist.
u32 AvSetFocusMarker(u32 index);
u32 AvGetFocusMarker();
void AvSetMusicTheme(u32 theme);

// Readers of views; the position, direction, velocity and height of an
// agent without a view are programming errors.
void AvGetAgentPosition(AgentId agent, float out[3]);
void AvGetAgentDirection(AgentId agent, float out[2]);
void AvGetAgentVelocity(AgentId agent, float out[3]);
float AvGetAgentHeight(AgentId agent);
u32 AvGetViewKind(AgentId agent);
bool AvAgentIsLive(AgentId agent);
// New handles on the agent's composite and its model, both null when the
// agent has no character view or the view no composite.
void AvGetAgentComposite(AgentId agent, HandleRecord** composite, HModel* model);
AgentId AvPick(u32 mask, const float point[2]);
void AvSetBaseOpacity(AgentId agent, u32 opacity);

// Creating and removing views. An agent id of 0 or beyond the agent world's
// ids is refused with a log line.
void AvCreateCharView(AgentId agent, u32 character, u32 player = 0);
void AvRemoveCharView(AgentId agent);
void AvResetCharData(AgentId agent);
void AvCreateGadgetView(AgentId agent, u32 gadgetKind);
void AvRemoveGadgetView(AgentId agent);
void AvCreateItemView(AgentId agent, u32 item);
void AvRemoveItemView(AgentId agent);

// Character operations: each reaches the agent's character view, or where
// it has none, the agent's character data as far as its record goes.
void AvCharQueueMelee(AgentId agent);
void AvCharQueueStrike(AgentId agent);
void AvCharQueueAttackEnd(AgentId agent);
void AvCharQueueAttack(AgentId agent, AgentId target, u32 value);
void AvCharMarkNextAttackSpecial(AgentId agent);
void AvCharQueueSequence(AgentId agent, u32 key, u32 index, u32 flags);
void AvCharQueueReaction(AgentId agent, u32 value, u32 count);
void AvCharQueueSequenceEffect(AgentId agent, u32 key, u32 count);
void AvCharQueueSequenceEffect2(AgentId agent, u32 key, u32 count);
void AvCharQueueEquip(AgentId agent, u32 slot, u32 item);
void AvCharQueueProjectile(AgentId agent, AgentId target, u32 value, u32 argument,
                           const float point[3]);
void AvCharQueueImpact(AgentId agent, u32 key, u32 value);
void AvCharQueueAnimation33(AgentId agent, u32 argument);
void AvCharQueueCompositeRefresh(AgentId agent);
void AvCharQueueSkillMoment(AgentId agent);
void AvCharQueueSkillStrike(AgentId agent);
void AvCharQueueSkillEnd(AgentId agent);
void AvCharQueueAttackSkill(AgentId agent, AgentId target, u32 skill);
void AvCharQueueHitMoment(AgentId agent);
void AvCharQueueCastEnd(AgentId agent);
void AvCharQueueActivationTime(AgentId agent, float seconds);
void AvCharQueueSkill(AgentId agent, AgentId target, u32 skill);
void AvCharQueueWeaponRefresh(AgentId agent, u32 slot);
void AvCharQueueAura(AgentId agent, u32 aura, u32 on);
void AvCharQueueNotice(AgentId agent);
void AvCharQueueHit(AgentId agent, AgentId source, float amount, u32 skill, u32 flags);
void AvCharSetIndicator(AgentId agent, u32 indicator);
void AvCharQueueNumber(AgentId agent, u32 number);
void AvCharQueueColorNumber(AgentId agent, u32 colour, u32 number);
void AvCharSetRankQueued(AgentId agent, u32 rank);
void AvCharQueueResult(AgentId agent, AgentId other, u32 result);
void AvCharSetAllegiance(AgentId agent, u32 allegiance);
void AvCharQueueOneShot(AgentId agent, AgentId other, u32 effect);
void AvCharChangeBar(AgentId agent, AgentId source, u32 bar, float delta, u32 skill, u32 flags);
void AvCharSetBarCap(AgentId agent, u32 bar, float cap, float capRate);
void AvCharQueueOverheadNumber(AgentId agent, u32 value, u32 extra);
void AvCharSetBarMaximum(AgentId agent, u32 bar, u32 maximum);
void AvCharSetBarRate(AgentId agent, u32 bar, float rate);
void AvCharChangeBar0(AgentId agent, float delta);
void AvCharSetBarValue(AgentId agent, u32 bar, float value);
void AvCharSetStateFlags(AgentId agent, u32 flags);
void AvCharSetStateFlagsHit(AgentId agent, u32 flags);
void AvCharKnockDown(AgentId agent, float seconds);
void AvCharSetGuild(AgentId agent, u32 guild);
void AvCharSetGuild16(AgentId agent, u32 guild);
void AvCharSetRank(AgentId agent, u32 rank);
void AvCharSetProfessions(AgentId agent, u32 primary, u32 secondary);
void AvCharSetTeam(AgentId agent, u32 team);
void AvCharSetPose(AgentId agent, u32 pose);
void AvCharSetAttackTiming(AgentId agent, float duration, float factor);
void AvCharReequip(AgentId agent, u32 fromServer);
// Effect 10 on the template view: an effect model at a ground point.
void AvQueueGroundEffect(u32 effect, const AvGroundPos& at, u32 duration, u32 extra);
// Opacity 0..1 reached after the time; 0 ms sets it at once.
void AvCharFadeTo(AgentId agent, float opacity, u32 milliseconds);
void AvCharShowCape(AgentId agent, u32 on);
// The ally flag anew after a party change; nothing in a district map.
void AvCharUpdateAlly(AgentId agent);

// Character readers.
u32 AvGetCharPlayerNumber(AgentId agent);
void AvGetCharProfessions(AgentId agent, u32* primary, u32* secondary);
u32 AvGetCharAllegiance(AgentId agent);  // 7 without a view
u32 AvGetCharStateFlags(AgentId agent);
bool AvIsCharacter(AgentId agent);
u32 AvGetCharRank(AgentId agent);
AvCharBarReadout AvGetCharBar(AgentId agent, u32 bar);
u32 AvGetCharTeam(AgentId agent);
u32 AvGetCharIndicator(AgentId agent);
bool AvCharHasRecordFlag10(AgentId agent);
bool AvIsCharPlayer(AgentId agent);
u32 AvGetItemViewItem(AgentId agent);  // 0 without an item view
