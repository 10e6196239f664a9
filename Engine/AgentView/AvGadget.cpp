/*
 * Shows gadgets as models and runs their opening, closing and launching, with delayed effects
 * carried by triggers linked to the view. AvGadgetLaunch starts the animation and links a launch
 * trigger; AvGadgetQueueProjectile hangs its record on the oldest unfired launch trigger, and
 * OnEvent then sends the projectile and links an impact trigger timed to its flight.
 * AvGadgetQueueImpact fills that impact trigger in the same way. The order of calls therefore
 * matters: a record queued before its trigger exists gets a trigger of its own with delay 0.
 */
#include "Engine/AgentView/AvGadget.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvViews.h"

using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

constexpr u32 kRecordLaunch = 1;
constexpr u32 kRecordImpact = 2;
constexpr u32 kSelectableFlags = 0x2 | 0x4;
constexpr u32 kModelFlags = 2;

constexpr i32 kOwnerLinkOffset = i32(offsetof(CTrigger, ownerLink));

// Entries carry no gadget id and are matched by key alone, across all gadgets.
struct QueuedImpact {
    u32 key;
    u32 argument;
};
TArray<QueuedImpact> s_impacts;

// Effect records hold u32 words, so floats travel as raw bits: 1.0f is stored as 0x3F800000 and
// BitsFloat turns it back unchanged. A pointer cast instead of memcpy would break the aliasing
// rules.
u32 FloatBits(float f) {
    u32 w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

float BitsFloat(u32 w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

AvGadgetView* Gadget(AgentId agent, const char* what) {
    AvGadgetView* g = static_cast<AvGadgetView*>(AvGetGadgetView(agent));
    if (!g)
        LogPrintfA(2, "AvGadget: %s of agent %u without a gadget view", what, agent);
    return g;
}

// The time of the sequence's tag, 0 when it is not finite.
float TagTime(HModel model, i32 index, u32 tag, bool* finite) {
    const float t = AvSeqEventTime(model, index, tag);
    *finite = std::isfinite(t);
    return *finite ? t : 0.0f;
}

// Removes just the first entry with the key, so a key queued twice needs two impacts to clear.
void PlayImpactAction(u32 key) {
    for (u32 i = 0; i < s_impacts.Count(); ++i) {
        if (s_impacts[i].key == key) {
            // Character playback of the action is the character view's.
            s_impacts.Delete(i);
            return;
        }
    }
}

// Texture slot 2 is preferred and slot 1 is the fallback. The restore comes before the adjustment,
// so colour 0 leaves the texture restored and not recoloured.
void ApplyTeamColour(AvGadgetView* g, u32 colour) {
    if (!g->m_model)
        return;
    u32 blit = 2;
    HandleRecord* texture = AvModelExt().getTexture(g->m_model, blit);
    if (!texture) {
        blit = 1;
        texture = AvModelExt().getTexture(g->m_model, blit);
    }
    if (!texture)
        return;
    AvModelExt().restoreBlit(g->m_model, blit);
    if (colour) {
        ColorAdjust adjust;
        ConstTeamColorAdjust(colour, &adjust);
        AvModelExt().textureAdjust(texture, adjust);
    }
    HandleClose(texture);
}

}  // namespace

AvGadgetView::AvGadgetView(AgentId agent, u32 gadgetKind)
    : AvModelView(agent, AV_KIND_GADGET), m_gadgetKind(gadgetKind) {
    // The lists link through fields inside their elements, so both need the field's byte offset
    // before the first insert.
    m_pending.SetLinkOffset(i32(offsetof(EffectChar, links[0])));
    m_triggers.SetLinkOffset(kOwnerLinkOffset);
    m_flags &= ~(AV_FLAG_ITEM_SHOWN | AV_FLAG_ITEM_HELD);
    AvGadgetKind kind = {};
    // An unknown kind leaves the view alive but without a model, which is one reason the methods
    // here test m_model first.
    if (!AvClient().gadgetKind(gadgetKind, &kind)) {
        LogPrintfA(2, "AvGadget: unknown gadget kind %u of agent %u", gadgetKind, agent);
        return;
    }
    m_gadgetFlags = kind.flags;
    char16_t name[FILE_NAME_CHARS];
    HModel model = AvFileIdToName(kind.modelFile, name) ? AvModel().create(name, m_position, kModelFlags)
                                                        : nullptr;
    if (!model)
        return;
    SetModel(model);
    AvModelExt().setLayer(m_model, 3);
    // Gives up the reference from create; the view goes on using the model through m_model.
    HandleClose(model);
    // The kind's scale is a percentage: 150 becomes 1.5, and 100 needs no call.
    if (kind.scale != 100)
        SetScale(float(kind.scale) * 0.01f, 1);
    AvModel().playSequence(m_model, AV_SEQ_GADGET_IDLE, 7);
}

AvGadgetView::~AvGadgetView() {
    while (EffectChar* e = m_pending.Head())
        AvEffectCharFree(e);
    m_triggers.UnlinkAll();
}

void AvGadgetView::GetHighlight(u32 selected, AvHighlight* out) {
    out->ringStyle = 1;
    out->colour = selected ? 0xFF00FF00u : 0x6000FF00u;
}

void AvGadgetView::GetLabels(AvLabelRecord* first, AvLabelRecord* second) {
    *first = {AvClient().gadgetName(m_agent), 0, 0xFFFFFF00u, 0xC0FFFF00u, 0};
    if (second)
        *second = {};
}

void AvGadgetView::OnRemove() {
    // A launch still pending goes off; everything else is dropped.
    TArray<CTrigger*> walk;
    // Firing or cancelling changes m_triggers, so the loop below walks a copy.
    for (CTrigger* t : m_triggers)
        walk.Push(t);
    for (CTrigger* t : walk) {
        if (AvTriggerKindGet(t->kind).flushFires)
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
    }
    while (EffectChar* e = m_pending.Head())
        AvEffectCharFree(e);
    // A launch fired above can link a new impact trigger that the copy does not hold; this loop
    // cancels whatever is left.
    while (CTrigger* t = m_triggers.Head())
        AvTriggerCancel(t);
}

u32 AvGadgetView::Animate(u32 culled, float time, TArray<HGrModel>* list) {
    if (culled || !m_model)
        return 0;
    // The fade is updated before the opacity test, so the test sees this frame's value.
    UpdateFade();
    if (m_opacity == 0)
        return 0;
    AvModel().update(m_model, list, time, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return 1;
}

u32 AvGadgetView::PassesFilter(u32 mask, u32* out) {
    *out = 0;
    // The kind's flags must contain 0x2 or 0x4: 0x6 passes and 0x1 does not.
    // AvGadgetSetInteractive sets the inert flag that overrides this.
    return (mask & m_kind) && (m_gadgetFlags & kSelectableFlags) && !(m_flags & AV_FLAG_GADGET_INERT);
}

// Returns the oldest unfired trigger of the kind, so several records can gather on one trigger.
// Fired ones are skipped because a record added to them would come too late.
CTrigger* AvGadgetView::PendingTrigger(u32 kind) {
    for (CTrigger* t : m_triggers)
        if (t->kind == kind && !t->fired)
            return t;
    CTrigger* t = AvTriggerCreate(kind, m_agent, {0.0f, 0, 0});
    LinkTrigger(t);
    return t;
}

void AvGadgetView::LinkTrigger(CTrigger* trigger) {
    m_triggers.InsertTail(trigger);
}

void AvGadgetView::OnEvent(CTrigger* trigger) {
    switch (trigger->kind) {
    case AV_TRIGGER_GADGET_RELEASE:
        if (trigger->parameter == AV_SEQ_GADGET_OPEN)
            AvItemReleaseHeldBy(m_agent);
        break;
    case AV_TRIGGER_GADGET_IMPACT:
        if (EffectChar* e = trigger->entries.Head()) {
            PlayImpactAction(e->words[0]);
            AvEffectCharFree(e);
        }
        break;
    case AV_TRIGGER_GADGET_LAUNCH: {
        // An empty trigger is normal: AvGadgetLaunch links one even if no projectile gets queued.
        EffectChar* e = trigger->entries.Head();
        if (!e)
            break;
        // The word order is the one AvGadgetQueueProjectile writes. All needed words are read
        // before the record is freed.
        const u32 file = AvClient().effectModelFile(e->words[2]);
        const float flight = BitsFloat(e->words[1]);
        const float x = BitsFloat(e->words[3]), y = BitsFloat(e->words[4]);
        AvEffectCharFree(e);
        char16_t name[FILE_NAME_CHARS];
        if (!AvFileIdToName(file, name)) {
            LogPrintfA(2, "AvGadget: launch of an effect without a model");
            break;
        }
        AvPoint3 start;
        GetAttachPoint(AV_ATTACH_GADGET_LAUNCH, &start);
        const float from[3] = {start.x, start.y, start.z};
        // The landing height comes from the ground under x and y on the gadget's plane, not from
        // the z stored in the record.
        const float to[3] = {x, y, AvGroundPoint({x, y, m_plane, nullptr}).z};
        AvProjLaunch(name, from, to, flight, 0);
        // Impacts queued from now on play when the projectile arrives.
        LinkTrigger(AvTriggerCreate(AV_TRIGGER_GADGET_IMPACT, m_agent, {flight, 0, 0}));
        break;
    }
    default:
        break;
    }
}

void AvGadgetOpen(AgentId agent, u32 flags) {
    AvGadgetView* g = Gadget(agent, "open");
    if (!g)
        return;
    // Without 0x8 the play flags include 4, and without 0x2 they include 3: flags 0 gives 7, 0x2
    // gives 4, 0x8 gives 3 and 0xA gives 0.
    const u32 m = (flags & 0x8) ? 0 : 4;
    float d = 0.0f;
    if (g->m_model) {
        u32 count = 0, first = 0;
        AvModelExt().findSequence(g->m_model, AV_SEQ_GADGET_OPEN, &count, &first);
        if (count) {
            AvModelExt().playSequenceIndex(g->m_model, first, (flags & 0x2) ? m : (m | 3));
            bool finite;
            d = TagTime(g->m_model, i32(first), 1, &finite);
        }
    }
    // The delay is the time of tag 1 in the opening sequence, or 0 without a model, sequence or
    // finite tag time. OnEvent checks the parameter before it releases the held items.
    g->LinkTrigger(AvTriggerCreate(AV_TRIGGER_GADGET_RELEASE, agent, {d, AV_SEQ_GADGET_OPEN, 0}));
    g->SetFlag(AV_FLAG_ITEM_SHOWN, 1);
}

void AvGadgetClose(AgentId agent, u32 flags) {
    AvGadgetView* g = Gadget(agent, "close");
    if (!g)
        return;
    const u32 m = (flags & 0x8) ? 0 : 4;
    // Works as in AvGadgetOpen, except that bit 0x4 rather than 0x2 leaves out the 3.
    const u32 play = (flags & 0x4) ? m : (m | 3);
    if (g->m_model) {
        u32 count = 0, first = 0;
        AvModelExt().findSequence(g->m_model, AV_SEQ_GADGET_IDLE, &count, &first);
        // A model without the idle sequence falls back to sequence 0, provided it has any sequence
        // at all.
        if (count)
            AvModelExt().playSequenceIndex(g->m_model, first, play);
        else if (AvModelExt().sequenceCount(g->m_model))
            AvModelExt().playSequenceIndex(g->m_model, 0, play);
    }
    g->SetFlag(AV_FLAG_ITEM_SHOWN, 0);
}

void AvGadgetLaunch(AgentId agent) {
    AvGadgetView* g = Gadget(agent, "launch");
    if (!g)
        return;
    float d = 0.0f;
    if (g->m_model) {
        u32 count = 0, first = 0;
        AvModelExt().findSequence(g->m_model, AV_SEQ_GADGET_LAUNCH, &count, &first);
        if (!count) {
            LogPrintfA(2, "Gadget lacks launch animation");
            first = 0;
        }
        AvModelExt().playSequenceIndex(g->m_model, first, 4);
        bool finite;
        d = TagTime(g->m_model, i32(first), AvTriggerKindGet(AV_TRIGGER_GADGET_LAUNCH).timingTag,
                    &finite);
        if (!finite)
            LogPrintfA(2, "Gadget launch animation lacks execute trigger");
    }
    // Links a new trigger on each call, even without a model; the delay is then 0 and the launch
    // does not wait for an animation.
    g->LinkTrigger(AvTriggerCreate(AV_TRIGGER_GADGET_LAUNCH, agent, {d, 0, 0}));
}

void AvGadgetQueueProjectile(AgentId agent, const float target[3], float flightTime, u32 effect,
                             u32 userWord) {
    AvGadgetView* g = Gadget(agent, "projectile");
    if (!g)
        return;
    CTrigger* t = g->PendingTrigger(AV_TRIGGER_GADGET_LAUNCH);
    EffectChar* e = AvEffectCharAlloc();
    e->type = kRecordLaunch;
    // OnEvent reads these words by position, so a change of order has to be made in both places.
    const u32 words[6] = {userWord, FloatBits(flightTime), effect,
                          FloatBits(target[0]), FloatBits(target[1]), FloatBits(target[2])};
    std::memcpy(e->words, words, sizeof words);
    t->entries.InsertTail(e);
}

void AvGadgetQueueImpact(AgentId agent, u32 actionKey, u32 argument) {
    AvGadgetView* g = Gadget(agent, "impact");
    if (!g)
        return;
    CTrigger* t = g->PendingTrigger(AV_TRIGGER_GADGET_IMPACT);
    EffectChar* e = AvEffectCharAlloc();
    e->type = kRecordImpact;
    e->words[0] = actionKey;
    t->entries.InsertTail(e);
    // The record on the trigger holds just the key; the argument is kept in this table.
    s_impacts.Push({actionKey, argument});
}

u32 AvGadgetQueuedImpactCount() {
    return s_impacts.Count();
}

void AvGadgetSetTeamColor(AgentId agent, u32 colour) {
    if (AvGadgetView* g = Gadget(agent, "team colour"))
        ApplyTeamColour(g, colour);
}

void AvGadgetSetTeam(AgentId agent, u32 teamKey) {
    AvTeam team = {};
    // The lookup inside the assertion also fills `team`, which the code below depends on.
    ASSERT_MSG(AvClient().team(teamKey, &team), "gadget team unknown to the mission");
    AvGadgetView* g = Gadget(agent, "team");
    if (!g || !g->m_model)
        return;
    // With an emblem, the banner in slot 2 gets a dyed texture and the plain recolouring is
    // skipped. Without an emblem or a slot 2 texture, ApplyTeamColour does the work.
    if (HandleRecord* banner = AvModelExt().getTexture(g->m_model, 2)) {
        AvModelExt().restoreBlit(g->m_model, 2);
        if (team.emblem) {
            AvModelExt().buildDyedTexture(banner, team.emblem, team.colour);
            HandleClose(banner);
            return;
        }
        HandleClose(banner);
    }
    ApplyTeamColour(g, team.colour);
}

u32 AvGadgetFlags(AgentId agent) {
    // Looks the view up directly rather than through Gadget, so asking about an agent without one
    // logs nothing.
    const auto* g = static_cast<const AvGadgetView*>(AvGetGadgetView(agent));
    return g ? g->m_gadgetFlags : 0;
}

void AvGadgetSetInteractive(AgentId agent, u32 on) {
    AvGadgetView* g = Gadget(agent, "interactive");
    if (!g)
        return;
    if (on) {
        g->SetFlag(AV_FLAG_GADGET_INERT, 0);
        return;
    }
    g->SetFlag(AV_FLAG_GADGET_INERT, 1);
    // The inert flag just makes PassesFilter refuse the gadget; a target mark already set has to
    // be cleared here.
    g->SetTargeted(0);
    g->SetSecondaryTarget(0);
}

void AvGadgetImpactsShutdown() {
    s_impacts.Free();
}
