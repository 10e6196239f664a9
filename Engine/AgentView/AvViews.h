#pragma once
// The three view kinds as far as the manager, the selection and the API
// need them, and the per-agent character data kept whether or not a view
// exists. The character, gadget and item views present only their model
// here; their actions, effects, animation, labels and filters come with
// their own components. Queued actions and effects are kept as records.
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

// A queued action (effect = 0) or effect (effect = 1) with its words.
struct AvCharQueued {
    u32 effect;
    u32 type;
    uintptr_t words[6];
};

// A view presented by its main model alone.
class AvModelView : public AvAgent {
public:
    using AvAgent::AvAgent;
    u32 Animate(u32 culled, float time, TArray<HGrModel>* list) override;
};

class AvCharView : public AvModelView {
public:
    AvCharView(AgentId agent, u32 character, u32 allegiance, u32 player);
    u32 PassesFilter(u32 mask, u32* out) override;
    void OnRemove() override;

    void QueueAction(u32 type, std::initializer_list<uintptr_t> words);
    void QueueEffect(u32 type, std::initializer_list<uintptr_t> words);
    void SetFocused(u32 on) { m_focused = on != 0; }

    u32 m_character;
    u32 m_allegiance;
    u32 m_player;
    u32 m_focused = 0;
    u8 m_indicator = 0;
    u16 m_guild16 = 0;
    float m_attackDuration = 0;
    float m_attackFactor = 1.0f;
    IAgentView::CCharData* m_data;
    IAgentView::CCharData m_copy;
    TArray<AvCharQueued> m_queued;
    // Stand-in for the character filter: the mask bits it answers and the
    // word it reports.
    u32 m_passMask = AV_KIND_CHAR;
    u32 m_filterWord = 0;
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
