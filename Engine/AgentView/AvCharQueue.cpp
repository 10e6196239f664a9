// The character view's queues: actions served in order and parked on the
// moments of their animations, effects shown once their cause has been,
// the triggers that carry the moments, the combat stance and the flush.
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvTrigger.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

// The serve loop reads these bits in a fixed order. A type with 0x2 parks on the strike trigger.
// Without it, 0x5 (0x1 and 0x4) parks on the melee trigger and plain 0x1 on the hit trigger. 0x4
// matters only together with 0x1. Types with 0x1 or 0x2 are also the ones still served while the
// view is blocked.
constexpr u32 kParkLikeMelee = 0x1;
constexpr u32 kParkLikeStrike = 0x2;
constexpr u32 kParkOnMelee = 0x4;
constexpr u32 kUnknown = 0x80000000u;

// Per action type: the serve loop's flags; kUnknown for types never
// queued on a view.
constexpr u32 kTypeFlags[AV_ACT_TYPES] = {
    0x5, 0x2, 0, 0x8, kUnknown, 0, 0, 0, 0, 0, kUnknown, 0x1, 0, 0,
    kUnknown, 0, kUnknown, 0x5, 0x2, 0, kUnknown, 0x8, 0x1, 0, 0, 0x8, kUnknown, 0,
};

// Most actions one ServeOnce call handles; the rest stay queued in order.
constexpr u32 kServeLimit = 500;
// Upper bound on rounds in the catch-up loop and in Flush, because a fired trigger can create
// another and a handled action can too.
constexpr u32 kFlushRounds = 100;
// How old the head action must grow on the trigger clock before a block is lifted by force.
constexpr double kBlockCongestion = 6.0;
// A head action at least this old starts the catch-up, which goes on until the head is younger
// than kCatchUpFresh. The gap between the two values lets a late queue drain fully instead of
// hovering at the threshold.
constexpr double kCatchUp = 2.0;
constexpr double kCatchUpFresh = 0.05;
constexpr float kCombatSeconds = 4.0f;

// One record shared by all views, so what one view queues or serves affects the next call on
// another. The link pair names the action that newly queued effects attach to. nextSpecial is used
// up when an attack is queued, activationOverride when a skill is served.
struct Memory {
    u32 linkType = 0;
    AgentId linkAgent = 0;
    u32 nextSpecial = 0;
    float activationOverride = 0;
};
Memory s_q;

float WordFloat(u32 w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// A delay from a server message: a finite number of seconds, else none.
float SaneDelay(float seconds) {
    // NaN, both infinities and negative values become 0, which makes the trigger due at once: -1.5
    // gives 0, 0.4 stays 0.4.
    return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

// The range test stands before the table lookup, so the check itself does not read past the end of
// the table.
u32 Flags(u32 type) {
    ASSERT_MSG(type < AV_ACT_TYPES && !(kTypeFlags[type] & kUnknown),
               "character action type that is never queued on a view");
    return kTypeFlags[type];
}

// Types that become the cause of the effects queued after them. All but 12 also park in the table
// above, so their effects wait for the moment in the animation.
bool IsMemoryType(u32 type) {
    switch (type) {
    case 0: case 1: case 11: case 12: case 17: case 18: case 22:
        return true;
    default:
        return false;
    }
}

// Types that may come between an action and its effects without breaking the link. Any type in
// neither list clears it.
bool KeepsMemory(u32 type) {
    return type == 2 || type == 19 || type == 23 || type == 24;
}

// The payload lives on this stack frame, so a listener may read it during the broadcast but must
// not keep the address.
void Event(u32 id, AgentId agent, u32 a, u32 b) {
    const AvCharEvent e = {agent, a, b};
    AvWorld().broadcast(id, reinterpret_cast<uintptr_t>(&e), 0);
}

// A death bit counts only in the HIT variant of the state flags effect; the plain variant is not
// taken for a death.
bool IsDeath(const EffectChar* e) {
    return (e->type == AV_FX_STATE_FLAGS_HIT && (e->words[0] & AV_CHAR_DEAD)) ||
           e->type == AV_FX_KNOCK_DOWN;
}

// The hits ahead of `limit` (null: the whole queue) turn fatal when a death
// is among them: the last such hit is marked.
void MarkFatal(const TList<EffectChar>& queue, const EffectChar* limit) {
    // The order of hit and death does not matter, only that both stand ahead of the limit. With
    // hit A, death, hit B and then the limit, B is marked. The limit itself is left out, since the
    // loop breaks before looking at it.
    EffectChar* lastHit = nullptr;
    bool death = false;
    for (EffectChar* e : queue) {
        if (e == limit)
            break;
        if (e->type == AV_FX_HIT)
            lastHit = e;
        else if (IsDeath(e))
            death = true;
    }
    if (lastHit && death)
        lastHit->words[4] |= AV_HIT_FATAL;
}

// Plays every effect the action caused, each with what its view queued
// before it.
void PlayCaused(ActionChar* action) {
    // An effect played by its view also leaves this list. If it is still at the head, the view was
    // gone or no longer had it queued, and freeing it here is what lets the loop move on.
    while (EffectChar* e = action->effects.Head()) {
        if (AvCharView* v = AvCharViewOf(e->agent))
            v->PlayEffectsThrough(e);
        if (action->effects.Head() == e)
            AvEffectCharFree(e);
    }
}

// Callback for triggers made by a view whose agent is 0. They cannot be delivered by agent id, so
// they go to the template view, or nowhere when there is none.
void TemplateEvent(CTrigger* trigger) {
    if (AvCharView* t = AvCharTemplate())
        t->OnEvent(trigger);
}

}  // namespace

void AvCharQueueReset() {
    s_q = Memory();
}

// The mark goes to the next attack or attack skill queued on any view, not to a particular agent.
void AvCharMarkNextSpecial() {
    s_q.nextSpecial = 1;
}

// Queues.

ActionChar* AvCharView::QueueAction(u32 type) {
    Flags(type);  // refuses types that never wait in a view's queue
    ActionChar* a = AvActionCharAlloc();
    a->type = type;
    a->agent = m_agent;
    // ServeActions measures lateness from this stamp, for both the congestion limit and the
    // catch-up.
    a->queuedAt = float(AvTriggerClock());
    // An action has three links: links[0] for the view's queue or its finished list, links[1] for
    // the global list and links[2] for the trigger it is parked on. Each must be unlinked on its
    // own.
    m_actions.InsertTail(a);
    AvCharGlobalList().InsertTail(a);
    // Example: after type 0 is queued, effects attach to it. Queuing type 2 next changes nothing,
    // but type 3 clears the agent, and effects from then on get no cause.
    if (IsMemoryType(type)) {
        s_q.linkType = type;
        s_q.linkAgent = m_agent;
    } else if (!KeepsMemory(type)) {
        s_q.linkAgent = 0;
    }
    // words[3] is filled here and later handed to the presentation hook, so code that fills in the
    // other words after this call must leave it alone.
    if (type == AV_ACT_ATTACK || type == AV_ACT_ATTACK_SKILL) {
        a->words[3] = s_q.nextSpecial;
        s_q.nextSpecial = 0;
    }
    return a;
}

EffectChar* AvCharView::QueueEffect(u32 type) {
    EffectChar* e = AvEffectCharAlloc();
    e->type = type;
    e->agent = m_agent;
    m_effects.InsertTail(e);
    // The cause may belong to another view than the effect: an attacker's action can hold back an
    // effect queued on its target.
    if (s_q.linkAgent) {
        if (AvCharView* v = AvCharViewOf(s_q.linkAgent)) {
            // Only actions still waiting in m_actions are found; one already parked or finished is
            // not, and then no cause is set. With two of the same type queued, the one nearer the
            // head gets the effect.
            for (ActionChar* a : v->m_actions) {
                if (a->type == s_q.linkType) {
                    e->cause = a;
                    a->effects.InsertTail(e);
                    break;
                }
            }
        }
    }
    return e;
}

void AvCharView::ReleaseAction(ActionChar* action) {
    // Read before the action is freed. Complete has emptied the list by the time it gets here, so
    // this is true when an action is dropped with effects unplayed, as Flush can do.
    const bool caused = !action->effects.IsEmpty();
    AvActionCharFree(action);
    // The template view has no update of its own: what no longer waits
    // plays now.
    if (AvCharView* t = AvCharTemplate(); caused && t && t != this)
        t->PlayReadyEffects();
    AvCharRunDeferred();
}

void AvCharView::FinishAction(ActionChar* action, u32 leaveGlobal) {
    // Leaving m_actions is what lets the serve loop reach the next action, while m_finished keeps
    // this one alive until it completes. A parked action stays in the global list; an impact
    // leaves it at once.
    ListLinkUnlink(&action->links[0]);
    m_finished.InsertTail(action);
    if (leaveGlobal) {
        ListLinkUnlink(&action->links[1]);
        AvCharRunDeferred();
    }
}

void AvCharView::Complete(ActionChar* action) {
    // The effects must play first, because PlayEffect still reads the type, agent and words of the
    // causing action, which ReleaseAction frees.
    PlayCaused(action);
    ReleaseAction(action);
}

// Effects.

void AvCharView::PlayReadyEffects() {
    // Stops at the first effect that has a cause, even if later ones have none, so effects keep
    // their queue order. With none, none, caused, none, only the first two play.
    while (EffectChar* e = m_effects.Head()) {
        if (e->cause)
            break;
        PlayEffect(e);
    }
}

void AvCharView::PlayEffectsThrough(EffectChar* effect) {
    bool queued = false;
    // Without this search, an effect that is not in the queue would never be met by the loop
    // below, and the whole queue would be played.
    for (EffectChar* e : m_effects)
        if (e == effect)
            queued = true;
    if (!queued)
        return;
    MarkFatal(m_effects, effect);
    while (EffectChar* e = m_effects.Head()) {
        // Compared before the call, because PlayEffect frees the effect.
        const bool last = e == effect;
        PlayEffect(e);
        if (last)
            break;
    }
    PlayReadyEffects();
}

void AvCharView::PlayEffect(EffectChar* e) {
    // Unlinked before anything plays, so a nested call that walks the queue does not play the same
    // effect twice. It stays in its cause's list until it is freed at the end.
    ListLinkUnlink(&e->links[0]);
    const u32* w = e->words;
    switch (e->type) {
    case AV_FX_AURA:
        AvCharPlay(this, AvCharHook::Aura, {w[0], w[1]});
        break;
    case AV_FX_NOTICE: {
        const AvNoticeEvent n = {16.0f, 0.25f, m_agent};
        AvWorld().broadcast(AV_EVENT_NOTICE, reinterpret_cast<uintptr_t>(&n), 0);
        break;
    }
    case AV_FX_HIT: {
        EnterCombat();
        AvCharView* source = static_cast<AvCharView*>(AvGetCharView(w[0]));
        if (source)
            source->EnterCombat();
        // A fight between the player's side and another wakes the music.
        const bool allyHit = (m_viewFlags & AV_CHAR_ALLY) != 0;
        if (source && allyHit != ((source->m_viewFlags & AV_CHAR_ALLY) != 0))
            AvMusicResetTimer();
        // The reaction sound follows the cause: none for a hit moment, the
        // impact's own sound class for a projectile's impact.
        u32 flags = w[4], soundOverride = 0;
        if (e->cause && e->cause->type == AV_ACT_HIT_MOMENT) {
            flags |= AV_HIT_SILENT;
        } else if (e->cause && e->cause->type == AV_ACT_IMPACT) {
            flags |= AV_HIT_SOUND_OVERRIDE;
            soundOverride = e->cause->words[1];
        }
        AvCharPlay(this, AvCharHook::Hit, {w[0], w[1], w[2], w[3], flags, soundOverride});
        break;
    }
    case AV_FX_INDICATOR:
        m_indicator = u8(w[0]);
        Event(AV_EVENT_INDICATOR, m_agent, m_indicator, 0);
        break;
    case AV_FX_NUMBER:
        AvCharPlay(this, AvCharHook::Number, {w[0], 0xff00ff00u});
        break;
    case AV_FX_COLOR_NUMBER: {
        static constexpr u32 kColours[] = {0xff0000ffu, 0xffff0000u, 0xfffadc46u, 0xff7d6e96u};
        const u32 colour = w[0] < 4 ? kColours[w[0]] : 0xffffffffu;
        AvCharPlay(this, AvCharHook::ColorNumber, {w[1], colour});
        break;
    }
    case AV_FX_RANK:
        m_copy.rank = u8(w[0]);
        AvCharPlay(this, AvCharHook::RankEffect, {w[0]});
        Event(AV_EVENT_RANK, m_agent, m_copy.rank, 0);
        break;
    case AV_FX_RESULT: {
        EnterCombat();
        AgentId attacker = 0;
        // Without a cause the attacker stays 0 and only this view enters combat.
        if (e->cause) {
            attacker = e->cause->agent;
            if (AvCharView* a = static_cast<AvCharView*>(AvGetCharView(attacker)))
                a->EnterCombat();
        }
        AvCharPlay(this, AvCharHook::Result,
                   {w[0], w[1], attacker, AvManagerFocusAgent() == w[0] ? 1u : 0u});
        break;
    }
    case AV_FX_ALLEGIANCE:
        m_allegiance = u8(w[0]);
        if (m_agent)
            AvSelectRefresh(m_agent);
        AvCharPlay(this, AvCharHook::NameColour, {w[0]});
        break;
    case AV_FX_ONE_SHOT:
        AvCharPlay(this, AvCharHook::OneShot, {w[0], w[1]});
        break;
    case AV_FX_GROUND:
        AvCharPlay(this, AvCharHook::GroundEffect, {w[0], w[1], w[2], w[3], w[4], w[5]});
        break;
    case AV_FX_CHANGE_BAR:
        // Kind 1 only shows the amount and leaves the view's copy of the bar alone; kind 0 applies
        // w[3] to bar 0 and shows that. The amounts are float bits stored in words. Other kinds do
        // nothing.
        if (w[1] == 1) {
            const float delta = WordFloat(w[2]);
            if (delta < 0.0f)
                EnterCombat();
            AvCharPlay(this, AvCharHook::BarShown, {1, w[2], w[5]});
        } else if (w[1] == 0) {
            AvCharBarChange(&m_copy.bars[0], WordFloat(w[3]));
            AvCharPlay(this, AvCharHook::BarShown, {0, w[3], w[5]});
        }
        break;
    case AV_FX_BAR_CAP:
        if (w[0] < 2) {
            m_copy.bars[w[0]].cap = WordFloat(w[1]);
            m_copy.bars[w[0]].capRate = WordFloat(w[2]);
        }
        break;
    case AV_FX_OVERHEAD_NUMBER:
        PostOverheadNumber(w[1], m_agent, 1);
        break;
    case AV_FX_BAR_MAXIMUM:
        if (w[0] < 2) {
            IAgentView::CharBar& bar = m_copy.bars[w[0]];
            if (m_copy.stateFlags & AV_CHAR_DEAD)
                bar.maximum = w[1];
            else
                AvCharBarSetMaximum(&bar, w[1]);
            if (AvMapGetInstanceType() == 0)
                bar.value = 1.0f;
        }
        break;
    case AV_FX_BAR_RATE:
        if (w[0] < 2)
            m_copy.bars[w[0]].valueRate = WordFloat(w[1]);
        break;
    case AV_FX_CHANGE_BAR0:
        AvCharBarChange(&m_copy.bars[0], WordFloat(w[0]));
        break;
    // Both variants are applied alike; they differ only in that IsDeath looks at the HIT one.
    case AV_FX_STATE_FLAGS:
    case AV_FX_STATE_FLAGS_HIT:
        StateFlagsChanged(w[0]);
        break;
    case AV_FX_KNOCK_DOWN:
        AvCharPlay(this, AvCharHook::KnockDown, {w[0]});
        break;
    default:
        LogPrintfA(2, "AvChar: effect type %u of agent %u dropped", e->type, m_agent);
        break;
    }
    AvEffectCharFree(e);
}

void AvCharView::StateFlagsChanged(u32 flags) {
    const u32 old = m_copy.stateFlags;
    m_copy.stateFlags = flags;
    // Only the change from alive to dead counts, so repeated flags do not start a second death.
    // The death itself is played by the next ServeActions.
    if ((flags & AV_CHAR_DEAD) && !(old & AV_CHAR_DEAD) && m_agent)
        m_viewFlags |= AV_CHAR_DEATH_PENDING;
    AvCharPlay(this, AvCharHook::StateChange, {old, flags});
    // Last, so that what the event's listeners read is the new picture.
    const u32 changed = (old ^ flags) & AV_CHAR_EVENT_FLAGS;
    if (changed && m_agent)
        Event(AV_EVENT_STATE_FLAGS, m_agent, flags & AV_CHAR_EVENT_FLAGS, changed);
}

// Triggers.

CTrigger* AvCharView::CreateTrigger(u32 kind, float delay, u32 arg1, u32 arg2) {
    const AvTriggerArgs args = {SaneDelay(delay), arg1, arg2};
    CTrigger* t = m_agent ? AvTriggerCreate(kind, m_agent, args)
                          : AvTriggerCreateCallback(kind, TemplateEvent, args);
    // The kind's bits stay set as long as one unfired trigger of that kind exists, which is why
    // each removal below looks for others before clearing them.
    m_animState |= AvTriggerKindGet(kind).stateBits;
    m_triggers.InsertTail(t);
    return t;
}

// Returns the first unfired trigger of the kind in list order. Fired ones are skipped, as they may
// still be linked.
CTrigger* AvCharView::FindTrigger(u32 kind) const {
    for (CTrigger* t : m_triggers)
        if (t->kind == kind && !t->fired)
            return t;
    return nullptr;
}

u32 AvCharView::TriggerPending(u32 kind) const {
    return FindTrigger(kind) != nullptr;
}

void AvCharView::CancelTrigger(CTrigger* trigger) {
    // Copied first, since the trigger must not be read after the cancel.
    const u32 kind = trigger->kind;
    AvTriggerCancel(trigger);
    if (!TriggerPending(kind))
        m_animState &= ~AvTriggerKindGet(kind).stateBits;
}

void AvCharView::CancelIdleTrigger(u32 kind) {
    for (CTrigger* t : m_triggers) {
        // A trigger with parked actions is passed over, because those actions and the effects they
        // hold still depend on it.
        if (t->kind == kind && !t->fired && t->parked.IsEmpty()) {
            CancelTrigger(t);
            return;
        }
    }
    if (!TriggerPending(kind))
        m_animState &= ~AvTriggerKindGet(kind).stateBits;
}

// Fires (all: 1) or flushes (fire or cancel by kind) the triggers pending
// now; those made meanwhile wait for the next round. Returns how many went.
u32 AvCharView::TriggerRound(u32 all) {
    // Handlers can remove or add triggers while the round runs, so sequence numbers are collected
    // instead of pointers and each is looked up again before use. A trigger that has gone
    // meanwhile is not counted.
    TArray<u32> seqs;
    for (CTrigger* t : m_triggers)
        if (!t->fired)
            seqs.Push(t->queueLink.seq);
    u32 done = 0;
    for (u32 seq : seqs) {
        CTrigger* found = nullptr;
        for (CTrigger* t : m_triggers)
            if (t->queueLink.seq == seq && !t->fired)
                found = t;
        if (!found)
            continue;
        ++done;
        if (all || AvTriggerKindGet(found->kind).flushFires)
            AvTriggerFire(found);
        else
            CancelTrigger(found);
    }
    return done;
}

void AvCharView::ReleaseParked(CTrigger* trigger) {
    while (ActionChar* a = trigger->parked.Head()) {
        ListLinkUnlink(&a->links[2]);
        Complete(a);
    }
}

void AvCharView::OnEvent(CTrigger* trigger) {
    const u32 kind = trigger->kind;
    // The trigger being handled does not count as pending, so a sole trigger clears its bits
    // before the switch runs and its handler may create a new one of the same kind.
    bool other = false;
    for (CTrigger* t : m_triggers)
        if (t != trigger && t->kind == kind && !t->fired)
            other = true;
    if (!other)
        m_animState &= ~AvTriggerKindGet(kind).stateBits;
    switch (kind) {
    case AV_CTRIG_COMBAT:
        LeaveCombat();
        break;
    case AV_CTRIG_LINK0:
        AvCharPlay(this, AvCharHook::AttachLink0);
        break;
    case AV_CTRIG_ANIM_END:
        AvCharPlay(this, AvCharHook::AnimationFinished, {trigger->parameter});
        break;
    case AV_CTRIG_FOLLOW:
        AvCharPlay(this, AvCharHook::FollowThrough, {trigger->parameter, trigger->data});
        break;
    case AV_CTRIG_CAST:
        AvCharPlay(this, AvCharHook::CastPrepared, {trigger->parameter, trigger->data});
        break;
    case AV_CTRIG_HIT: {
        m_animState &= ~AV_ANIM_BLOCKED;
        bool any = false;
        // Each action is unlinked from the trigger before it is completed, since Complete frees
        // it.
        while (ActionChar* a = trigger->parked.Head()) {
            any = true;
            ListLinkUnlink(&a->links[2]);
            ASSERT_MSG(a->type != AV_ACT_STRIKE && a->type != AV_ACT_SKILL_STRIKE,
                       "strike action parked on a hit moment");
            switch (a->type) {
            case AV_ACT_MELEE:
                AvCharPlay(this, AvCharHook::RemoveLink0);
                break;
            case AV_ACT_PROJECTILE:
                AvCharPlay(this, AvCharHook::LaunchProjectile,
                           {a->words[0], a->words[1], a->words[2], a->words[3], a->words[4],
                            a->words[5]});
                // The word that names the projectile becomes the trigger's parameter, by which a
                // later impact action finds it. With words[0] 7 and a time of 0.8, the trigger is
                // due in 0.8 and takes the impact action whose first word is 7.
                CreateTrigger(AV_CTRIG_IMPACT, WordFloat(a->words[1]), a->words[0]);
                break;
            case AV_ACT_SKILL_MOMENT:
            case AV_ACT_HIT_MOMENT:
                Event(AV_EVENT_SKILL_MOMENT, m_agent, m_currentSkill, 0);
                break;
            default:
                break;
            }
            Complete(a);
        }
        // A pending strike still belongs to the current skill and clears it itself.
        if (any && !TriggerPending(AV_CTRIG_STRIKE))
            m_currentSkill = 0;
        break;
    }
    case AV_CTRIG_STRIKE: {
        // The melee moment stores the target here when it finds this trigger already pending. Zero
        // means there is no reaction to play.
        if (trigger->parameter)
            AvCharPlay(this, AvCharHook::HitReaction, {trigger->parameter, 0});
        m_animState &= ~AV_ANIM_BLOCKED;
        const bool any = !trigger->parked.IsEmpty();
        ReleaseParked(trigger);
        if (any)
            m_currentSkill = 0;
        break;
    }
    case AV_CTRIG_MELEE: {
        if (m_flags & AV_FLAG_ANIMATED) {
            // Takes the last hit among the effects of all parked actions as the one to react to.
            EffectChar* hit = nullptr;
            for (ActionChar* a : trigger->parked)
                for (EffectChar* e : a->effects)
                    if (e->type == AV_FX_HIT)
                        hit = e;
            if (hit) {
                // Looks through the target's whole queue for a death before the hit itself is
                // played, so the reaction can already be the fatal one.
                if (AvCharView* target = AvCharViewOf(hit->agent)) {
                    bool death = false;
                    for (EffectChar* e : target->m_effects)
                        death = death || IsDeath(e);
                    if (death)
                        hit->words[4] |= AV_HIT_FATAL;
                }
                AvCharPlay(this, AvCharHook::HitReaction, {hit->agent, 1, hit->words[4]});
                if (CTrigger* strike = FindTrigger(AV_CTRIG_STRIKE))
                    strike->parameter = hit->agent;
                // Set after the reaction hook has run, so the hook sees the flags without it,
                // while the Hit hook later gets them with it.
                hit->words[4] |= AV_HIT_REACTED;
            }
        }
        // The melee moment completes nothing: its actions move to the hit trigger in their order,
        // and their effects play when that fires. The block stays until then.
        if (!trigger->parked.IsEmpty()) {
            CTrigger* moment = FindTrigger(AV_CTRIG_HIT);
            if (!moment)
                moment = CreateTrigger(AV_CTRIG_HIT, 0.0f);
            while (ActionChar* a = trigger->parked.Head()) {
                ListLinkUnlink(&a->links[2]);
                moment->parked.InsertTail(a);
            }
        }
        break;
    }
    case AV_CTRIG_FIDGET:
        AvCharPlay(this, AvCharHook::Fidget);
        break;
    case AV_CTRIG_FOOTSTEP:
        AvCharPlay(this, AvCharHook::Footstep, {trigger->parameter});
        break;
    case AV_CTRIG_FLASH_END:
        if (m_model)
            AvScene().modelRemoveEffect(m_model, 8);
        m_viewFlags &= ~AV_CHAR_HIT_FLASH;
        break;
    case AV_CTRIG_IMPACT:
        ReleaseParked(trigger);
        break;
    case AV_CTRIG_DROP:
        AvCharDropCarried(m_agent);
        break;
    case AV_CTRIG_SWING:
        AvCharPlay(this, AvCharHook::Swing);
        break;
    case AV_CTRIG_GET_UP:
        AvCharPlay(this, AvCharHook::GetUp, {trigger->parameter});
        break;
    case AV_CTRIG_FADED_LINKS:
        AvCharPlay(this, AvCharHook::FadedLinks, {trigger->parameter, trigger->data});
        break;
    default:
        break;
    }
}

// Combat stance.

void AvCharView::EnterCombat() {
    // A view without an agent never enters combat, so it gets no combat timer either.
    if (m_agent == 0)
        return;
    if (m_viewFlags & AV_CHAR_COMBAT) {
        // The old timer goes before a new one is made, or it would end the stance early. With hits
        // at 0 and 3 seconds, combat ends at 7, not at 4.
        if (CTrigger* t = FindTrigger(AV_CTRIG_COMBAT))
            CancelTrigger(t);
    } else {
        // AvCombatEnter runs only on the change into combat, matching AvCombatLeave on the way
        // out; further hits just renew the timer.
        m_viewFlags |= AV_CHAR_COMBAT;
        if (m_viewFlags & AV_CHAR_ALLY)
            AvCombatEnter();
        if (m_animType == 2 || m_animType == 6)
            AvCharPlay(this, AvCharHook::CombatIdle, {3});
    }
    CreateTrigger(AV_CTRIG_COMBAT, kCombatSeconds);
}

void AvCharView::LeaveCombat() {
    if (!(m_viewFlags & AV_CHAR_COMBAT))
        return;
    m_viewFlags &= ~AV_CHAR_COMBAT;
    if (m_viewFlags & AV_CHAR_ALLY)
        AvCombatLeave();
    if (m_animType == 3 || m_animType == 7)
        AvCharPlay(this, AvCharHook::RestIdle, {2});
}

void AvCharView::EndCombatNow() {
    if (!(m_viewFlags & AV_CHAR_COMBAT))
        return;
    // The timer has to go first, or it would still fire after the stance has ended.
    if (CTrigger* t = FindTrigger(AV_CTRIG_COMBAT))
        CancelTrigger(t);
    LeaveCombat();
}

// Serving.

void AvCharView::Park(ActionChar* action, u32 kind) {
    // When the animation has set no trigger of this kind, one with no delay is made, so the action
    // is not left waiting forever.
    CTrigger* t = FindTrigger(kind);
    if (!t)
        t = CreateTrigger(kind, 0.0f);
    t->parked.InsertTail(action);
    EnterCombat();
    FinishAction(action, 0);
    // From here on ServeOnce takes only further parking actions; others wait until a hit or strike
    // trigger, a death or the congestion limit lifts the block.
    m_animState |= AV_ANIM_BLOCKED;
}

void AvCharView::EndAttack(u32 type) {
    if (type == AV_ACT_CAST_END) {
        if (m_animState & 0x200)
            CancelIdleTrigger(AV_CTRIG_CAST);
        // Only triggers without parked actions are cancelled, so a strike already waiting still
        // lands after the attack has ended.
        CancelIdleTrigger(AV_CTRIG_HIT);
    } else {
        if (m_animState & 0x100)
            CancelIdleTrigger(AV_CTRIG_FOLLOW);
        for (u32 kind : {AV_CTRIG_LINK0, AV_CTRIG_SWING, AV_CTRIG_MELEE, AV_CTRIG_HIT,
                         AV_CTRIG_STRIKE})
            CancelIdleTrigger(kind);
    }
    AvCharPlay(this, AvCharHook::RemoveLink0);
    s_q.activationOverride = 0;
}

void AvCharView::HandleAction(ActionChar* a) {
    const u32 flags = Flags(a->type);
    // Tested before the melee bit, so a type carrying both would wait for the strike.
    if (flags & kParkLikeStrike) {
        Park(a, AV_CTRIG_STRIKE);
        return;
    }
    if (flags & kParkLikeMelee) {
        Park(a, flags & kParkOnMelee ? AV_CTRIG_MELEE : AV_CTRIG_HIT);
        return;
    }
    const u32* w = a->words;
    switch (a->type) {
    case AV_ACT_ATTACK_END:
        EndAttack(a->type);
        AvCharPlay(this, AvCharHook::AttackEnded, {m_animType});
        // Completed before the skill and projectile fields are cleared, so the effects it caused
        // still see them; the two endings below clear them first.
        Complete(a);
        m_currentSkill = 0;
        m_projectileEffect = 0;
        return;
    case AV_ACT_SKILL_END:
        EndAttack(a->type);
        AvCharPlay(this, AvCharHook::SkillEnded, {m_animType});
        Event(AV_EVENT_SKILL_END, m_agent, m_currentSkill, 0);
        m_currentSkill = 0;
        m_projectileEffect = 0;
        break;
    case AV_ACT_CAST_END:
        EndAttack(a->type);
        AvCharPlay(this, AvCharHook::CastEnded, {m_animType});
        Event(AV_EVENT_SKILL_END, m_agent, m_currentSkill, 0);
        m_currentSkill = 0;
        m_projectileEffect = 0;
        break;
    case AV_ACT_ATTACK:
        m_projectileEffect = u8(w[1]);
        AvCharPlay(this, AvCharHook::Attack, {w[0], w[1], w[2], w[3]});
        if (AvCharView* target = static_cast<AvCharView*>(AvGetCharView(w[0])))
            target->EnterCombat();
        break;
    case AV_ACT_SEQUENCE:
        AvCharPlay(this, AvCharHook::Sequence, {w[0], w[1], w[2]});
        break;
    case AV_ACT_REACTION:
        AvCharPlay(this, AvCharHook::Reaction, {w[0], w[1]});
        break;
    case AV_ACT_SEQUENCE_EFFECT:
        AvCharPlay(this, AvCharHook::SequenceEffect, {w[0], w[1]});
        break;
    case AV_ACT_SEQUENCE_EFFECT2:
        AvCharPlay(this, AvCharHook::SequenceEffect2, {w[0], w[1]});
        break;
    case AV_ACT_EQUIP:
        AvCharPlay(this, AvCharHook::Equip, {w[0], w[1]});
        break;
    case AV_ACT_IMPACT: {
        // Leaves the queue and the global list at once, so later actions are not held up while the
        // projectile is in flight. The action then waits on the trigger with the same first word,
        // or on a new one that is due immediately.
        FinishAction(a, 1);
        CTrigger* impact = nullptr;
        for (CTrigger* t : m_triggers)
            if (t->kind == AV_CTRIG_IMPACT && !t->fired && t->parameter == w[0]) {
                impact = t;
                break;
            }
        if (!impact)
            impact = CreateTrigger(AV_CTRIG_IMPACT, 0.0f, w[0]);
        impact->parked.InsertTail(a);
        return;
    }
    case AV_ACT_ANIMATION33:
        AvCharPlay(this, AvCharHook::Animation33, {w[0]});
        break;
    case AV_ACT_COMPOSITE_REFRESH:
        AvCharPlay(this, AvCharHook::CompositeRefresh);
        break;
    case AV_ACT_ATTACK_SKILL:
    case AV_ACT_SKILL: {
        // The two types keep the skill in different words: w[1] for a plain skill, w[2] for an
        // attack skill, whose w[1] is the projectile effect.
        const u32 skill = a->type == AV_ACT_SKILL ? w[1] : w[2];
        m_currentSkill = u16(skill);
        if (a->type == AV_ACT_ATTACK_SKILL)
            m_projectileEffect = u8(w[1]);
        // The override is cleared before the hook runs, so it serves one skill only. The event
        // goes out after the hook and carries whatever the hook leaves in these two values.
        float times[2] = {s_q.activationOverride, s_q.activationOverride};
        s_q.activationOverride = 0;
        AvCharPlay(this, a->type == AV_ACT_SKILL ? AvCharHook::Skill : AvCharHook::AttackSkill,
                   {w[0], w[1], w[2], w[3]}, times);
        const AvSkillEvent e = {m_agent, skill, times[0], times[1]};
        AvWorld().broadcast(AV_EVENT_SKILL_ACTIVATED, reinterpret_cast<uintptr_t>(&e), 0);
        break;
    }
    case AV_ACT_ACTIVATION_TIME:
        s_q.activationOverride = SaneDelay(WordFloat(w[0]));
        break;
    case AV_ACT_WEAPON_REFRESH:
        AvCharPlay(this, AvCharHook::WeaponRefresh, {w[0]});
        break;
    default:
        ASSERT_MSG(false, "character action type without a handler");
    }
    Complete(a);
}

void AvCharView::ServeOnce() {
    u32 handled = 0;
    while (ActionChar* a = m_actions.Head()) {
        // Parking actions pass a block so that they can join the moment being waited for. The
        // first action of another kind stops the loop, even if parking ones follow it.
        if ((m_animState & AV_ANIM_BLOCKED) && !(Flags(a->type) & (kParkLikeMelee | kParkLikeStrike)))
            break;
        if (handled == kServeLimit) {
            // A burst from the server must not end the program; the rest
            // waits for the next update.
            LogPrintfA(2, "AvChar: more than %u actions of agent %u in one serve", kServeLimit,
                       m_agent);
            break;
        }
        ++handled;
        HandleAction(a);
    }
}

void AvCharView::PlayDeath() {
    // The block must be lifted first, or Flush would skip its opening serve and ordinary actions
    // would keep waiting.
    m_animState &= ~AV_ANIM_BLOCKED;
    m_viewFlags &= ~AV_CHAR_DEATH_PENDING;
    EndCombatNow();
    m_viewFlags |= AV_CHAR_VIEW_DEAD;
    AvReevaluateFilters(this);
    // Everything still queued is shown before the death hook, so no older action or effect plays
    // over the death animation.
    Flush();
    AvCharDropCarried(m_agent);
    SetGroundAlign(1);
    AvCharPlay(this, AvCharHook::Death, {62});
    OnFlagsChanged(m_flags, m_flags, 1);
    AvSelectRefresh(m_agent);
}

void AvCharView::ServeActions() {
    if (m_viewFlags & AV_CHAR_DEATH_PENDING) {
        PlayDeath();
        return;
    }
    ActionChar* first = m_actions.Head();
    if (!first)
        return;
    const double clock = AvTriggerClock();
    if (m_animState & AV_ANIM_BLOCKED) {
        // Example: with the head queued at 10, a blocked view waits up to 16. After that the block
        // is lifted, and since the head is then older than kCatchUp, the catch-up loop runs.
        if (clock - double(first->queuedAt) <= kBlockCongestion)
            return;
        LogPrintfA(2, "ActionChar queue congestion");
        m_animState &= ~AV_ANIM_BLOCKED;
    }
    if (clock - double(first->queuedAt) < kCatchUp) {
        ServeOnce();
        return;
    }
    // Each round fires every pending trigger early and then serves, so the delays of late
    // animations are skipped. The clock is read once, before the loop, so actions queued during it
    // count as fresh.
    for (u32 round = 0; round < kFlushRounds; ++round) {
        first = m_actions.Head();
        if (!first || clock - double(first->queuedAt) < kCatchUpFresh)
            break;
        const u32 fired = TriggerRound(1);
        ServeOnce();
        // No trigger fired and the head did not change, so another round would do the same.
        if (!fired && m_actions.Head() == first)
            break;  // nothing moves any more
    }
}

void AvCharView::Flush() {
    // Plays every effect in order, including those whose cause has not happened yet.
    while (EffectChar* e = m_effects.Head())
        PlayEffect(e);
    if (!(m_animState & AV_ANIM_BLOCKED))
        ServeOnce();
    // Several rounds are needed because one moment leads to the next: a fired melee trigger hands
    // its actions to a hit trigger that only the following round sees.
    for (u32 round = 0; round < kFlushRounds; ++round) {
        if (m_triggers.IsEmpty() && m_actions.IsEmpty())
            break;
        TriggerRound(0);
        ServeOnce();
    }
    TriggerRound(0);
    // Finished actions go before the remaining triggers are cancelled, so no trigger is cancelled
    // with actions still parked on it.
    while (ActionChar* a = m_finished.Head())
        ReleaseAction(a);
    while (CTrigger* t = m_triggers.Head())
        CancelTrigger(t);
    if (!m_actions.IsEmpty()) {
        // Left over after every round: shown as far as they got, dropped.
        LogPrintfA(2, "AvChar: actions of agent %u left after the flush", m_agent);
        while (ActionChar* a = m_actions.Head())
            ReleaseAction(a);
    }
}

void AvCharView::OnRemove() {
    Flush();
}
