#pragma once
// The three view kinds as far as the manager, the selection and the API
// need them, and the per-agent character data kept whether or not a view
// exists. The character view keeps its queues, triggers and state here
// (AvChar.cpp, AvCharQueue.cpp); what it plays goes through the hooks of
// AvChar.h until the animation code comes.
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvTrigger.h"

namespace IAgentView {

struct CharBar {
    float capRate = 0;
    float valueRate = 0;
    float cap = 1.0f;
    float value = 1.0f;
    u32 maximum = 0;
};

struct CCharData {
    u16 guild = 0;
    u8 primary = 0;
    u8 secondary = 0;
    u8 rank = 255;
    u8 team = 0;
    u8 byte6 = 0;
    u8 pose = 0;
    CharBar bars[2];
    u32 stateFlags = 0;
};

}  // namespace IAgentView

constexpr u32 AV_CHAR_DEAD = 0x10;
constexpr u32 AV_CHAR_EVENT_FLAGS = 0x8892;

// The character data of the agent, made with defaults on first use; null
// (and a log line) for an id the agent world never gives.
IAgentView::CCharData* AvCharGetData(AgentId agent);
// Null when the agent has no record.
IAgentView::CCharData* AvCharFindData(AgentId agent);
void AvCharResetData(AgentId agent);
u32 AvCharDataCount();
void AvCharDataFreeAll();
// Both bars of every record advance by the elapsed time.
void AvCharTickData(float seconds);
// Bar arithmetic: the result clamped to 1 above and to min(base, 0) below.
float AvCharBarAdd(float base, float delta);
// Applies a delta to the displayed level; returns the applied change.
float AvCharBarChange(IAgentView::CharBar* bar, float delta);
void AvCharBarSetMaximum(IAgentView::CharBar* bar, u32 maximum);
void AvCharBarTick(IAgentView::CharBar* bar, float seconds);
float AvCharBarLevel(const IAgentView::CharBar& bar);

// The character views' module steps the manager calls.
u32 AvCharSequenceCongested();
void AvCharSequenceFlush();
void AvCharRenderPrepare(float time);

// A view presented by its main model alone.
class AvModelView : public AvAgent {
public:
    using AvAgent::AvAgent;
    u32 Animate(u32 culled, float time, TArray<HGrModel>* list) override;
};

enum : u32 {  // AvCharView::m_viewFlags
    AV_CHAR_COMBAT = 0x1,
    AV_CHAR_NPC_MARKER = 0x2,
    AV_CHAR_OWN = 0x4,
    AV_CHAR_VIEW_DEAD = 0x8,
    AV_CHAR_EMOTE_LINK = 0x40,
    AV_CHAR_EMOTE_OBJECT = 0x80,
    AV_CHAR_BODY_VARIANT = 0x200,
    AV_CHAR_TEAM_COLOUR = 0x400,
    AV_CHAR_GLOW = 0x800,
    AV_CHAR_CAPE_HIDDEN = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_DEATH_PENDING = 0x10000,
    AV_CHAR_ALLY = 0x20000,
    AV_CHAR_SPECIAL_POSE = 0x40000,
    AV_CHAR_FOCUSED = 0x400000,
};

enum : u32 {  // AvCharView::m_animState
    AV_ANIM_CASTING = 0x1,
    AV_ANIM_EMOTE = 0x2,
    AV_ANIM_BLOCKED = 0x400,
};

struct AvCharOverheadBar;

// One character: its queued actions and effects, the timed triggers that
// release them, its bars and state as the picture shows them. Agent id 0
// is the template view that takes what concerns no agent.
class AvCharView : public AvModelView {
public:
    AvCharView(AgentId agent, u32 character, u32 allegiance, u32 player);
    ~AvCharView() override;
    void Update(float seconds) override;
    void OnRemove() override;
    // Presentation (AvPresent.cpp).
    void GetHighlight(u32 selected, AvHighlight* out) override;
    void GetLabels(AvLabelRecord* first, AvLabelRecord* second) override;
    u32 HitTest(const float origin[3], const float direction[3], float* best) override;
    u32 PassesFilter(u32 mask, u32* out) override;
    void OnEvent(IAgentView::CTrigger* trigger) override;

    // The queues. The caller fills the record's words.
    IAgentView::ActionChar* QueueAction(u32 type);
    IAgentView::EffectChar* QueueEffect(u32 type);
    void ServeActions();
    void PlayReadyEffects();
    void PlayEffectsThrough(IAgentView::EffectChar* effect);
    void ReleaseAction(IAgentView::ActionChar* action);
    void FinishAction(IAgentView::ActionChar* action, u32 leaveGlobal);

    // Triggers of this view.
    IAgentView::CTrigger* CreateTrigger(u32 kind, float delay, u32 arg1 = 0, u32 arg2 = 0);
    IAgentView::CTrigger* FindTrigger(u32 kind) const;
    void CancelTrigger(IAgentView::CTrigger* trigger);
    // The first unfired trigger of the kind with nothing parked.
    void CancelIdleTrigger(u32 kind);
    u32 TriggerPending(u32 kind) const;

    void EvaluateAlly();
    void SetFade(float target, u32 milliseconds);
    void ApplyFade();
    void SetCapeShown(u32 shown);
    void SetFocused(u32 on);
    void StateFlagsChanged(u32 flags);

    u32 m_character;
    u32 m_allegiance;
    u32 m_player;
    TList<IAgentView::ActionChar> m_actions;   // through links[0]
    TList<IAgentView::ActionChar> m_finished;  // through links[0]
    TList<IAgentView::EffectChar> m_effects;   // through links[0]
    TList<IAgentView::CTrigger> m_triggers;    // through ownerLink
    u32 Animate(u32 culled, float time, TArray<HGrModel>* list) override;

    u32 m_animType = 63;
    float m_animSpeed = 1.0f;
    u32 m_seqKey = 0xFFFFFFFFu;
    i32 m_seqIndex = -1;
    float m_seqLength = 1.0f;
    struct AvCharAnim* m_baseSet = nullptr;
    struct AvCharAnim* m_transformSet = nullptr;
    u8 m_weaponClass = 0;
    u8 m_shadow = 0;
    HandleRecord* m_voice = nullptr;
    HandleRecord* m_lipSound = nullptr;
    float m_attackDuration = 0;
    float m_attackFactor = 1.0f;
    IAgentView::CCharData* m_data = nullptr;
    IAgentView::CCharData m_copy;
    float m_fade = 1.0f;
    float m_fadeRate = 0;
    float m_fadeTarget = 1.0f;
    u32 m_animState = 0;
    u32 m_viewFlags = 0;
    u8 m_indicator = 0;
    u8 m_projectileEffect = 0;
    u16 m_currentSkill = 0;
    u16 m_guild16 = 0;
    float m_overheadFraction = 1.0f;
    // Composites, held items and link objects (AvCharModel.h).
    struct AvCharLook* m_look = nullptr;
    AvCharOverheadBar* m_overheadBar = nullptr;

    void EnterCombat();
    void LeaveCombat();
    // Ends the stance now, its pending trigger cancelled (death, removal).
    void EndCombatNow();
    // Plays the action's effects, then releases it.
    void Complete(IAgentView::ActionChar* action);
    // Plays everything pending at once: effects, actions and triggers.
    void Flush();

private:
    void HandleAction(IAgentView::ActionChar* action);
    void Park(IAgentView::ActionChar* action, u32 kind);
    void PlayEffect(IAgentView::EffectChar* effect);
    void PlayDeath();
    void ServeOnce();
    u32 TriggerRound(u32 all);
    void ReleaseParked(IAgentView::CTrigger* trigger);
    void EndAttack(u32 type);
};

class AvGadgetView : public AvModelView {
public:
    AvGadgetView(AgentId agent, u32 gadgetKind);
    ~AvGadgetView() override;
    void GetHighlight(u32 selected, AvHighlight* out) override;
    void GetLabels(AvLabelRecord* first, AvLabelRecord* second) override;
    void OnRemove() override;
    u32 Animate(u32 culled, float time, TArray<HGrModel>* list) override;
    u32 PassesFilter(u32 mask, u32* out) override;
    void OnEvent(IAgentView::CTrigger* trigger) override;

    // The pending trigger of the kind in the trigger list, or a new one
    // due now.
    IAgentView::CTrigger* PendingTrigger(u32 kind);
    void LinkTrigger(IAgentView::CTrigger* trigger);

    TList<IAgentView::EffectChar> m_pending;  // launch records
    u32 m_gadgetKind;
    u32 m_gadgetFlags = 0;
    TList<IAgentView::CTrigger> m_triggers;  // through ownerLink
};

class AvItemView : public AvModelView {
public:
    AvItemView(AgentId agent, u32 item);
    ~AvItemView() override;
    void GetHighlight(u32 selected, AvHighlight* out) override;
    void GetLabels(AvLabelRecord* first, AvLabelRecord* second) override;
    void Update(float seconds) override;
    u32 HitTest(const float origin[3], const float direction[3], float* best) override;
    u32 Animate(u32 culled, float time, TArray<HGrModel>* list) override;
    u32 PassesFilter(u32 mask, u32* out) override;
    void OnEvent(IAgentView::CTrigger* trigger) override;

    void BuildModel();
    void Show(u32 appear);
    void ReevaluateLabelBlock();

    AgentId m_owner = 0;
    u32 m_item;
    HModel m_appear = nullptr;
    HModel m_marker = nullptr;
};
