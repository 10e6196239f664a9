/*
 * Keeps the character views and the state they share: one template view for agent 0, a global
 * action list, the carried items and the emote objects. Presentation goes out through AvCharPlay
 * to a replaceable table of functions, which also answers the party and record queries. A view
 * holds its own actions, effects and triggers; Update plays the ready effects, then serves
 * actions, then advances movement, fade and bars. Deferred calls wait in the global list until the
 * actions ahead of them are gone. AvCharInitialize must run before the template view is used, and
 * AvCharShutdown releases the shared state.
 */
#include "Engine/AgentView/AvChar.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvTrigger.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kDeepWater = 24.0f;

const char* const kHookNames[] = {
#define AV_CHAR_HOOK_NAME(name) #name,
    AV_CHAR_HOOKS(AV_CHAR_HOOK_NAME)
#undef AV_CHAR_HOOK_NAME
};
// Names and enum both expand from AV_CHAR_HOOKS, so a hook added there gets its name at the same
// index.
static_assert(std::size(kHookNames) == size_t(AvCharHook::Count));

// The queries answer 0 here, but play still goes to AvCharPresent, so presentation works without
// an installed table.
const AvCharOps kDefaults = {
    [](u32) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](u32, AvCharRecordInfo* out) -> u32 {
        *out = {};
        return 0;
    },
    AvCharPresent,
};
// Not null at any time: installing null selects kDefaults, so callers use it without a test.
const AvCharOps* s_ops = &kDefaults;

struct Carried {
    AgentId item;
    AgentId carrier;
};

// The entry owns its handle: replacing, removing or shutting down closes it.
struct EmoteObject {
    AgentId agent;
    HandleRecord* object;
};

struct Module {
    AvCharView* templateView = nullptr;
    // An action has two links: links[1] threads it here and links[0] into a view's list, so it can
    // wait in both at once.
    TList<ActionChar> global;  // through links[1]
    TArray<Carried> carried;
    TArray<EmoteObject> emotes;  // sorted by agent
    float markerPhase = 0;
};

Module s_m;

// The list must know its link offset before the first insert. The offset is set once, as long as
// it is still unset.
void SetGlobalOffset() {
    if (s_m.global.LinkOffset() == LIST_OFFSET_UNSET)
        s_m.global.SetLinkOffset(i32(offsetof(ActionChar, links[1])));
}

// Binary search for the first entry whose agent is not below the one sought. On a miss, at is the
// place to insert: with agents 3, 7, 9 and a search for 8, lo goes to 2 and stays there, so at is
// 2 and the result 0.
u32 FindEmote(AgentId agent, u32* at) {
    u32 lo = 0, hi = s_m.emotes.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (s_m.emotes[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    *at = lo;
    return lo < s_m.emotes.Count() && s_m.emotes[lo].agent == agent;
}

}  // namespace

const char* AvCharHookName(AvCharHook hook) {
    return u32(hook) < u32(AvCharHook::Count) ? kHookNames[u32(hook)] : "?";
}

void AvCharOpsInstall(const AvCharOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const AvCharOps& AvCharOpsGet() {
    return *s_ops;
}

// Copies up to six words into the call and drops further ones; unused words stay 0. The times go
// in and come back, so a step can answer through the caller's array.
void AvCharPlay(AvCharView* view, AvCharHook hook, std::initializer_list<u32> words, float* times) {
    AvCharPlayCall call = {hook, {}, {0.0f, 0.0f}};
    u32 i = 0;
    for (u32 w : words)
        if (i < 6)
            call.words[i++] = w;
    if (times) {
        call.times[0] = times[0];
        call.times[1] = times[1];
    }
    s_ops->play(view, &call);
    if (times) {
        times[0] = call.times[0];
        times[1] = call.times[1];
    }
}

void AvCharInitialize() {
    ASSERT_MSG(!s_m.templateView, "character views started twice");
    SetGlobalOffset();
    AvCharQueueReset();
    AvBarInitialize();
    s_m.markerPhase = 0;
    // Agent 0 marks the template; the constructor returns early for it, without an overhead bar or
    // character data.
    s_m.templateView = new AvCharView(0, 0, 1, 0);
}

void AvCharShutdown() {
    for (const EmoteObject& e : s_m.emotes)
        HandleCloseSafe(e.object);
    s_m.emotes.Free();
    // The template goes before the global list is emptied, since its destructor frees its own
    // actions and then runs deferred calls at the head. The pointer is cleared before the delete,
    // so a lookup of agent 0 from within the destructor gives null.
    if (AvCharView* t = s_m.templateView) {
        t->OnRemove();
        s_m.templateView = nullptr;
        delete t;
    }
    while (ActionChar* a = s_m.global.Head())
        AvActionCharFree(a);
    AvCharDataFreeAll();
    s_m.carried.Free();
    AvCharQueueReset();
    AvCharAnimReleaseAll();
    AvBarShutdown();
}

AvCharView* AvCharTemplate() {
    return s_m.templateView;
}

AvCharView* AvCharViewOf(AgentId agent) {
    if (agent == 0)
        return s_m.templateView;
    return static_cast<AvCharView*>(AvGetCharView(agent));
}

TList<ActionChar>& AvCharGlobalList() {
    SetGlobalOffset();
    return s_m.global;
}

const TList<ActionChar>& AvCharGlobalActions() {
    return AvCharGlobalList();
}

// With an empty list the function runs at once, inside this call. Otherwise it joins the tail and
// runs when AvCharRunDeferred finds it at the head, so the caller must allow for both.
void AvCharDefer(IAgentView::DeferredCall call) {
    ASSERT(call);
    TList<ActionChar>& global = AvCharGlobalList();
    if (global.IsEmpty()) {
        call();
        return;
    }
    ActionChar* a = AvActionCharAlloc();
    a->type = AV_ACT_DEFERRED;
    a->queuedAt = float(AvTriggerClock());
    a->call = call;
    global.InsertTail(a);
}

// Runs the deferred calls at the head and stops at the first action of another type, which keeps
// their order relative to real actions.
void AvCharRunDeferred() {
    TList<ActionChar>& global = AvCharGlobalList();
    while (ActionChar* a = global.Head()) {
        if (a->type != AV_ACT_DEFERRED)
            break;
        // The function is copied out and its record freed first, so the record is not at the head
        // while the call runs. The call may change the list, hence the fresh look at the head each
        // round.
        const IAgentView::DeferredCall call = a->call;
        AvActionCharFree(a);
        call();
    }
}

// True when the oldest action has waited more than 5 on the trigger clock, and that clock is past
// 30. At clock 40 a head queued at 34 counts, one queued at 36 does not.
u32 AvCharSequenceCongested() {
    const ActionChar* first = AvCharGlobalList().Head();
    const double clock = AvTriggerClock();
    return first && clock > 30.0 && clock - double(first->queuedAt) > 5.0;
}

void AvCharSequenceFlush() {
    if (s_m.templateView)
        s_m.templateView->OnRemove();
}

void AvCharRenderPrepare(float time) {
    AvCharStepMarker(time);
}

void AvCharStepMarker(float seconds) {
    // Eight radians per second, wrapped below a full turn so the float keeps its precision. From
    // phase 6.0, a step of 0.1 s gives 6.8, stored as about 0.517.
    s_m.markerPhase = std::fmod(s_m.markerPhase + 8.0f * seconds, kTwoPi);
}

float AvCharMarkerPhase() {
    return s_m.markerPhase;
}

void AvCharAttachCarried(AgentId item, AgentId carrier) {
    s_m.carried.SetChunk(32);
    s_m.carried.Push({item, carrier});
}

void AvCharDropCarried(AgentId carrier) {
    // Walks backwards so that a deletion does not skip entries still to be visited. The index is
    // tested again each round because Show runs in between and the count may have dropped.
    for (u32 i = s_m.carried.Count(); i-- > 0;) {
        if (i >= s_m.carried.Count() || s_m.carried[i].carrier != carrier)
            continue;
        // Read before Delete, since the slot no longer holds this entry afterwards.
        const AgentId item = s_m.carried[i].item;
        s_m.carried.Delete(i);
        if (AvAgent* v = AvGetItemView(item))
            static_cast<AvItemView*>(v)->Show(1);
    }
}

u32 AvCharCarriedCount() {
    return s_m.carried.Count();
}

void AvCharSetEmoteObject(AgentId agent, HandleRecord* object) {
    u32 at;
    // Takes over the handle. An agent has at most one entry, so a second object replaces the first
    // and closes it.
    if (FindEmote(agent, &at)) {
        HandleCloseSafe(s_m.emotes[at].object);
        s_m.emotes[at].object = object;
        return;
    }
    s_m.emotes.SetChunk(32);
    s_m.emotes.Push({agent, object});
    // Push makes room at the end, then the later entries move up one to keep the order FindEmote
    // needs. Adding 7 to agents 3, 9 gives at = 1: 9 moves to slot 2 and 7 goes into slot 1.
    for (u32 i = s_m.emotes.Count() - 1; i > at; --i)
        s_m.emotes[i] = s_m.emotes[i - 1];
    s_m.emotes[at] = {agent, object};
    // The agent test keeps the flag off the template view, which AvCharViewOf returns for agent 0.
    if (AvCharView* v = AvCharViewOf(agent); v && agent)
        v->m_viewFlags |= AV_CHAR_EMOTE_OBJECT;
}

void AvCharRemoveEmoteObject(AgentId agent) {
    u32 at;
    if (FindEmote(agent, &at)) {
        HandleRecord* object = s_m.emotes[at].object;
        // The entry leaves the array before its handle is closed, so the array does not hold a
        // closed handle.
        s_m.emotes.Delete(at);
        HandleCloseSafe(object);
    }
    if (AvCharView* v = AvCharViewOf(agent); v && agent)
        v->m_viewFlags &= ~AV_CHAR_EMOTE_OBJECT;
}

u32 AvCharEmoteObjectCount() {
    return s_m.emotes.Count();
}

void AvCharUpdateAllAllies() {
    if (AvMapGetInstanceType() == 0)
        return;
    for (AvAgent* view : AvCharViewList())
        static_cast<AvCharView*>(view)->EvaluateAlly();
}

// The view.

AvCharView::AvCharView(AgentId agent, u32 character, u32 allegiance, u32 player)
    : AvModelView(agent, AV_KIND_CHAR),
      m_character(character),
      m_allegiance(allegiance),
      m_player(player) {
    // Waiting and finished actions share links[0], so an action can be in just one of these two
    // lists at a time.
    m_actions.SetLinkOffset(i32(offsetof(ActionChar, links[0])));
    m_finished.SetLinkOffset(i32(offsetof(ActionChar, links[0])));
    m_effects.SetLinkOffset(i32(offsetof(EffectChar, links[0])));
    m_triggers.SetLinkOffset(i32(offsetof(CTrigger, ownerLink)));
    if (agent == 0)
        return;
    m_overheadBar = AvBarCreate();
    // Player 0 means no player, so it must not match a scene whose own player number is still 0.
    if (player && player == AvScene().playerNumber())
        m_viewFlags |= AV_CHAR_OWN;
    AvCharRecordInfo record = {};
    s_ops->characterRecord(character, &record);
    AvCharPlay(this, AvCharHook::Construct, {character});
    if (record.entry6 == 1)
        m_viewFlags |= AV_CHAR_BODY_VARIANT;
    m_data = AvCharGetData(agent);
    if (m_data) {
        // 255 stands for a rank not yet set. It is filled in the lasting data before the copy, so
        // both agree.
        if (m_data->rank == 255)
            m_data->rank = u8(record.rank);
        m_copy = *m_data;
    }
    m_currentSkill = 0;
    m_projectileEffect = 0;
    AvCharPlay(this, AvCharHook::NameColour, {allegiance});
    // The view may appear long after the state was set, so it takes up that state here. Dead wins
    // over the special pose, and the resting idle plays when neither applies.
    const u32 state = m_copy.stateFlags;
    if ((state & 0x4) && m_model)
        AvScene().modelAddEffect(m_model, 3);
    if (state & AV_CHAR_DEAD) {
        m_viewFlags |= AV_CHAR_VIEW_DEAD;
        SetGroundAlign(1);
    } else if (state & 0x1000) {
        AvCharPlay(this, AvCharHook::SpecialPose, {m_copy.pose});
    } else {
        AvCharPlay(this, AvCharHook::RestIdle, {AvCharIdleType(this)});
    }
    if (state & 0x200)
        AvCharPlay(this, AvCharHook::AttachLink6);
    EvaluateAlly();
}

// Wipes the agent's data unless the view is an ally's, so an ally's data outlasts its view. The
// loops over the lists rely on the free and cancel functions unlinking the head; otherwise they
// would not end.
AvCharView::~AvCharView() {
    // Looked up anew: the records may be gone before views the manager
    // keeps to the end.
    if (m_data && !(m_viewFlags & AV_CHAR_ALLY) && AvCharFindData(m_agent) == m_data)
        *m_data = IAgentView::CCharData();
    while (EffectChar* e = m_effects.Head())
        AvEffectCharFree(e);
    while (ActionChar* a = m_actions.Head())
        AvActionCharFree(a);
    while (ActionChar* a = m_finished.Head())
        AvActionCharFree(a);
    if (m_player && (m_animState & AV_ANIM_EMOTE))
        AvCharPlay(this, AvCharHook::StopEmoteSound);
    if (m_viewFlags & AV_CHAR_COMBAT) {
        if (CTrigger* t = FindTrigger(AV_CTRIG_COMBAT))
            CancelTrigger(t);
        LeaveCombat();
    }
    if (m_viewFlags & AV_CHAR_EMOTE_OBJECT)
        AvCharRemoveEmoteObject(m_agent);
    if (m_viewFlags & AV_CHAR_VIEW_DEAD)
        AvCharDropCarried(m_agent);
    AvCharReleasePlayback(this);
    // Composites and link objects.
    if (m_agent)
        AvCharPlay(this, AvCharHook::Release);
    AvCharReleaseLook(this);  // when the installed steps left it
    while (CTrigger* t = m_triggers.Head())
        AvTriggerCancel(t);
    AvBarRelease(m_overheadBar);
    m_overheadBar = nullptr;
    // Records freed here may have held back deferred calls.
    AvCharRunDeferred();
}

u32 AvCharView::Animate(u32 culled, float time, TArray<HGrModel>* list) {
    return AvCharAnimate(this, culled, time, list);
}

void AvCharView::SetFocused(u32 on) {
    if (on)
        m_viewFlags |= AV_CHAR_FOCUSED;
    else
        m_viewFlags &= ~AV_CHAR_FOCUSED;
}

void AvCharView::SetFade(float target, u32 milliseconds) {
    m_fadeTarget = target;
    if (milliseconds == 0) {
        m_fade = target;
        m_fadeRate = 0;
        ApplyFade();
        return;
    }
    // Opacity per second, signed towards the target: from 1 to 0 in 500 ms is -1 / 0.5 = -2, so a
    // 0.1 s update leads to 0.8.
    m_fadeRate = (target - m_fade) / (float(milliseconds) * 0.001f);
}

void AvCharView::ApplyFade() {
    // Written so that a fade that is no number shows as transparent.
    const float f = m_fade >= 0.0f ? std::min(m_fade, 1.0f) : 0.0f;
    // Truncates, so 0.5 gives 127 and only a full 1.0 gives 255.
    SetBaseOpacity(u32(f * 255.0f));
    SetCinematicOpacity(m_baseOpacity < 255);
}

void AvCharView::SetCapeShown(u32 shown) {
    const u32 old = m_viewFlags;
    if (shown)
        m_viewFlags &= ~AV_CHAR_CAPE_HIDDEN;
    else
        m_viewFlags |= AV_CHAR_CAPE_HIDDEN;
    if (old != m_viewFlags)
        AvCharPlay(this, AvCharHook::TeamColour);
}

// In instance type 1 the party decides, asked by player, henchman or hero as the record flags say.
// In other types, players and agents with record flag 0x10 count as allies.
void AvCharView::EvaluateAlly() {
    if (m_agent == 0)
        return;
    const u32 record = AvCharClient().recordFlags(m_agent);
    u32 ally;
    if (AvMapGetInstanceType() == 1) {
        if (m_player)
            ally = s_ops->partyHasPlayer(m_player);
        else if (record & 0x10)
            ally = s_ops->partyHasHenchman(m_agent);
        else if (record & 0x20)
            ally = s_ops->partyHasHero(m_agent);
        else
            ally = s_ops->hasAgentRecord(m_agent);
    } else {
        ally = m_player != 0 || (record & 0x10);
    }
    const u32 was = (m_viewFlags & AV_CHAR_ALLY) != 0;
    // Both sides are reduced to true or false, because ally can be another nonzero value such as
    // 0x10 while was is 0 or 1.
    if (!ally == !was)
        return;
    m_viewFlags ^= AV_CHAR_ALLY;
    // A view already in combat when it changes sides must report the change, since entering combat
    // happened under the old flag.
    if (m_viewFlags & AV_CHAR_COMBAT) {
        if (ally)
            AvCombatEnter();
        else
            AvCombatLeave();
    }
}

void AvCharView::Update(float seconds) {
    AvAgent::Update(seconds);
    if (m_viewFlags & AV_CHAR_FOCUSED)
        AvSetFocusPoint(m_position);
    // Water: z grows downwards, so the feet are under the surface when
    // their z is beyond the water level.
    const float depth = m_position[2] - AvWorld().waterLevel();
    if (depth > kDeepWater)
        m_viewFlags |= AV_CHAR_DEEP_WATER;
    else
        m_viewFlags &= ~AV_CHAR_DEEP_WATER;
    // Depth is the feet's z minus the water level: z 130 at level 100 gives 30, which is both wet
    // and deep, while 110 is wet only. Entering plays its step for the focused view alone, leaving
    // for any view.
    const u32 wet = depth > 0.0f;
    if (wet && !(m_viewFlags & AV_CHAR_IN_WATER)) {
        m_viewFlags |= AV_CHAR_IN_WATER;
        if (m_viewFlags & AV_CHAR_FOCUSED)
            AvCharPlay(this, AvCharHook::WaterEnter);
    } else if (!wet && (m_viewFlags & AV_CHAR_IN_WATER)) {
        m_viewFlags &= ~AV_CHAR_IN_WATER;
        AvCharPlay(this, AvCharHook::WaterLeave);
    }

    PlayReadyEffects();
    // The shown bars take their values from the data only while no effect is waiting, so a pending
    // change does not show early.
    if (m_effects.IsEmpty() && m_data)
        for (u32 b = 0; b < 2; ++b)
            m_copy.bars[b].value = AvCharBarLevel(m_data->bars[b]);
    ServeActions();
    // AvCharPlay copies the times back, so Mouth receives whatever Movement left in this array.
    float elapsed[2] = {seconds, 0.0f};
    AvCharPlay(this, AvCharHook::Movement, {}, elapsed);
    AvCharPlay(this, AvCharHook::Mouth, {}, elapsed);

    if (m_fade != m_fadeTarget) {
        const float next = m_fade + m_fadeRate * seconds;
        // Clamped at the target from either side, so a long frame cannot overshoot and the
        // comparison above ends the fade.
        m_fade = m_fadeTarget > m_fade ? std::min(next, m_fadeTarget) : std::max(next, m_fadeTarget);
        ApplyFade();
    }
    // Emote objects last only while animation type 12 or 13 runs.
    if ((m_viewFlags & (AV_CHAR_EMOTE_LINK | AV_CHAR_EMOTE_OBJECT)) && m_animType != 12 &&
        m_animType != 13) {
        if (m_viewFlags & AV_CHAR_EMOTE_LINK)
            AvCharPlay(this, AvCharHook::RemoveEmote);
        if (m_viewFlags & AV_CHAR_EMOTE_OBJECT)
            AvCharRemoveEmoteObject(m_agent);
        m_viewFlags &= ~(AV_CHAR_EMOTE_LINK | AV_CHAR_EMOTE_OBJECT);
    }
    // A dead view stops here: its bars no longer tick and its overhead bar stays as it was.
    if (m_viewFlags & AV_CHAR_VIEW_DEAD)
        return;
    AvCharBarTick(&m_copy.bars[0], seconds);
    AvCharBarTick(&m_copy.bars[1], seconds);
    const float health = AvCharBarLevel(m_copy.bars[1]);
    // Bar 1 is the health bar. At full health the overhead bar is updated only for a hovered,
    // targeted or secondary agent.
    if (!(m_flags & (AV_FLAG_HOVERED | AV_FLAG_TARGETED | AV_FLAG_SECONDARY)) && health >= 1.0f)
        return;
    m_overheadFraction = health;
    if (m_overheadBar)
        AvBarSetFraction(m_overheadBar, health);
}
