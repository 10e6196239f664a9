/*
 * Forwards calls from the rest of the program to the agent views, and runs the start, frame,
 * render and shutdown sequences of the view modules. Character setters mostly work in two layers:
 * the agent's data record is written at once, then an action or effect with up to six raw words is
 * queued on the character view, if there is one. The view also keeps its own copy of the record,
 * m_copy, which some setters write directly and some getters prefer. Without a view the queued
 * part is dropped, and a few setters broadcast an event instead. AvInitialize must run first and
 * AvShutdown last.
 */
#include "Engine/AgentView/AvApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/AvViews.h"

namespace {

constexpr u32 kHeldFlag = AV_FLAG_ITEM_HELD;

// The table below is indexed directly by theme number, so the order of its entries is part of the
// interface.
struct MusicTheme {
    u32 state;
    u32 key;
};
constexpr MusicTheme kThemes[AV_MUSIC_THEMES] = {
    {4, 0x3060A72D}, {4, 0x30000644}, {4, 0xDEC204ED}, {4, 0x301455B5}, {4, 0x8F9F524F},
    {4, 0x38971ACC}, {4, 0x38AD32DA}, {4, 0x746F4345}, {4, 0x8F7126FE}, {4, 0x9CF5CEBB},
    {4, 0x30028B4E}, {4, 0xF87CE8BA}, {4, 0x36E8942E}, {4, 0x30034C44}, {4, 0x30079165},
    {4, 0x300BD686}, {4, 0x36F128D3}, {4, 0x3FC40204}, {4, 0x4896DB35}, {4, 0x5169B466},
    {4, 0x5A3C8D97}, {4, 0x5443E1CD}, {0, 0x3000074B},
};

// Camera vectors kept between calls, and the shadow mode to return to after a cinematic. There is
// one slot for that mode, so cinematic begin and end have to pair and not nest.
struct Api {
    float lookAt[3] = {};
    float viewDirection[3] = {1.0f, 0.0f, 0.0f};
    u32 savedShadowMode = 0;
};

Api s_api;

// The cast is unchecked and relies on AvGetCharView giving back character views only. Callers take
// null to mean that the agent has no character view.
AvCharView* Char(AgentId agent) {
    return static_cast<AvCharView*>(AvGetCharView(agent));
}

// For getters that have no fallback value to return. The caller has to know that the agent has a
// view, since the result is dereferenced without a further test.
AvAgent* ViewOrDie(AgentId agent) {
    AvAgent* v = AvGetView(agent);
    ASSERT_MSG(v, "agent without a view");
    return v;
}

// Usable ids run from 1 to AV_MAX_AGENT_ID - 1; agent 0 means none. A refusal is logged, and the
// callers then return without changing anything.
bool IdUsable(AgentId agent, const char* what) {
    if (agent && agent < AV_MAX_AGENT_ID)
        return true;
    LogPrintfA(2, "AvApi: %s for agent %u refused", what, agent);
    return false;
}

// The record lives on this stack frame and is passed by address, so a listener must copy what it
// needs before the broadcast returns.
void Event(u32 id, AgentId agent, u32 a, u32 b) {
    const AvCharEvent e = {agent, a, b};
    AvWorld().broadcast(id, reinterpret_cast<uintptr_t>(&e), 0);
}

uintptr_t FloatWord(float f) {
    u32 w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Words beyond the sixth are dropped, and words not given keep what the queue call left in them.
// Each value is cut to 32 bits, so pointers must not be passed here.
void Fill(u32* out, std::initializer_list<uintptr_t> words) {
    u32 i = 0;
    for (uintptr_t w : words)
        if (i < 6)
            out[i++] = u32(w);
}

// Queues an action on the character view and fills its words in the order given. That order is a
// contract with the code that plays the action type. Without a character view nothing happens and
// nothing is logged.
void Action(AgentId agent, u32 type, std::initializer_list<uintptr_t> words) {
    if (AvCharView* v = Char(agent))
        Fill(v->QueueAction(type)->words, words);
}

void LinkedAction(AgentId agent, u32 type) {
    Action(agent, type, {});
}

// Same pattern as Action, but on the view's effect queue.
void Effect(AgentId agent, u32 type, std::initializer_list<uintptr_t> words) {
    if (AvCharView* v = Char(agent))
        Fill(v->QueueEffect(type)->words, words);
}

// The record's bar, or null (with a log line) for a bar the records do not
// have.
IAgentView::CharBar* RecordBar(AgentId agent, u32 bar) {
    if (bar > 1) {
        LogPrintfA(2, "AvApi: bar %u of agent %u", bar, agent);
        return nullptr;
    }
    // This second null, for an agent without a data record, is returned without a log line.
    IAgentView::CCharData* d = AvCharGetData(agent);
    return d ? &d->bars[bar] : nullptr;
}

void ZeroBarsOf(IAgentView::CCharData* d) {
    for (IAgentView::CharBar& b : d->bars)
        b.value = b.valueRate = 0.0f;
}

}  // namespace

void AvInitialize() {
    AvManagerInitialize();
    AvMapInitialize();
    AvFootprintInitialize();
    AvShadowInitialize();
    AvSelectInitialize();
    AvTriggerInitialize();
    // Resets the camera and the saved shadow mode, so a second start after a shutdown doesn't
    // inherit the old view direction.
    s_api = Api();
    AvMusicInitialize();
    AvSoundInitialize();
    AvCharInitialize();
}

// The scene's agents go first, then the character views, then the modules. The manager was the
// first to start and is the last to stop. The character data is freed only after the character,
// trigger and selection modules have shut down.
void AvShutdown() {
    AvScene().removeAllAgents(1);
    // Character views hold queued records and triggers; they go before the
    // pools and the trigger queue.
    while (AvAgent* v = AvCharViewList().Head())
        AvRemoveView(v);
    AvCharShutdown();
    AvMannequinShutdown();
    AvPrefsShutdown();
    AvProjShutdown();
    AvGhostShutdown();
    AvStreakShutdown();
    AvItemShutdown();
    AvGadgetImpactsShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    AvSelectShutdown();
    AvFlagsShutdown();
    AvCharDataFreeAll();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvMapShutdown();
    AvCharRecordsFreeAll();
    AvManagerShutdown();
}

// A zero step returns silently. The negated comparison also catches NaN, for which every ordered
// comparison is false, so negative, NaN and infinite steps are logged and skipped before they
// reach the clocks.
void AvFrame(float seconds) {
    if (seconds == 0.0f)
        return;
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        LogPrintfA(2, "AvFrame: step of %g s ignored", double(seconds));
        return;
    }
    // Scene time runs in whole milliseconds, so a step of 0.016 s advances it by 16, while the
    // modules below get the unrounded seconds. Time moves before the modules step, so they see the
    // new time.
    AvScene().advanceTime(MathRoundToUInt(seconds * 1000.0f));
    AvCharPreloadGhosts();
    AvMusicStep(seconds);
    AvTriggerStep(seconds);
    AvManagerUpdate(seconds);
    AvSelectStep(seconds);
    AvShadowApplyPending();
}

// Appends to one shared list and reports the range the manager filled. If the list holds 10 models
// after the footprints and the manager adds 5, first is 10 and count is 5. Footprints lie before
// that range; projectiles, ghosts and streaks lie after it, so the order of these calls defines
// what the range means.
void AvRender(TArray<HGrModel>* list, u32* first, float seconds, u32* count) {
    AvScene().compositeProcessPending();
    AvShadowAssignForAgent(AvManagerFocusAgent());
    AvFootprintCollect(list);
    *first = list->Count();
    AvManagerRender(seconds, list);
    *count = list->Count() - *first;
    AvProjRender(list, seconds);
    AvGhostRender(list, seconds);
    AvStreakRender(list, seconds);
}

// Keeps the full view direction here and hands the camera module a unit horizontal one. With the
// eye at the origin and a look-at of (3, 4, 12), the length is 13, the view direction is (3/13,
// 4/13, 12/13) and the horizontal direction is (0.6, 0.8).
void AvSetCamera(const float eye[3], const float lookAt[3]) {
    float d[3] = {lookAt[0] - eye[0], lookAt[1] - eye[1], lookAt[2] - eye[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // When the eye and the look-at point coincide, or the distance isn't finite, the last good
    // direction stays, which avoids a division by zero.
    if (len > 0.0f && std::isfinite(len))
        for (u32 i = 0; i < 3; ++i)
            s_api.viewDirection[i] = d[i] / len;
    float h[2] = {s_api.viewDirection[0], s_api.viewDirection[1]};
    const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    if (hl > 0.0f) {
        h[0] /= hl;
        h[1] /= hl;
    } else {
        // Looking straight down keeps the last horizontal direction.
        h[0] = AvGetCameraDirection()[0];
        h[1] = AvGetCameraDirection()[1];
    }
    for (u32 i = 0; i < 3; ++i)
        s_api.lookAt[i] = lookAt[i];
    AvCameraSet(eye, h);
}

// Returns a pointer to live storage: the values change with the next AvSetCamera, so copy them to
// keep them.
const float* AvGetCameraLookAt() {
    return s_api.lookAt;
}

const float* AvGetCameraViewDirection() {
    return s_api.viewDirection;
}

void AvCinematicBegin() {
    AvSetViewState(AV_STATE_CINEMATIC);
    AvSuspend();
    // The mode has to be read before the next line overwrites it, or the end of the cinematic
    // would restore 1.
    s_api.savedShadowMode = AvShadowGetMode();
    AvShadowSetMode(1);
}

void AvCinematicEnd() {
    AvClearViewState(AV_STATE_CINEMATIC);
    AvResume();
    // Equips again whatever the client says each character holds, now that the views have resumed.
    // Empty hands are skipped, so nothing is queued for them.
    for (AvAgent* view : AvCharViewList()) {
        auto* c = static_cast<AvCharView*>(view);
        for (u32 hand = 0; hand < 2; ++hand)
            if (const u32 item = AvCharClient().heldItem(c->m_agent, hand))
                Fill(c->QueueAction(AV_ACT_EQUIP)->words, {hand, item});
    }
    AvShadowSetMode(s_api.savedShadowMode);
}

bool AvIsCinematic() {
    return AvTestViewState(AV_STATE_CINEMATIC) != 0;
}

i32 AvSuspendInterface() {
    return AvSuspend();
}

i32 AvResumeInterface() {
    return AvResume();
}

// The agent id itself is the payload of this broadcast, not a pointer to a record as in Event.
void AvSetFocusAgent(AgentId agent) {
    AvManagerSetFocusAgent(agent);
    AvWorld().broadcast(AV_EVENT_FOCUS_AGENT, agent, 0);
}

// Gives 0 when the manager still names an agent whose view is gone, so a nonzero result has a view
// at the time of the call.
AgentId AvGetFocusAgent() {
    const AgentId agent = AvManagerFocusAgent();
    return AvGetView(agent) ? agent : 0;
}

// The marker is looked up before anything changes, so an unknown index leaves the current focus
// alone and returns 0.
u32 AvSetFocusMarker(u32 index) {
    AvMarker marker;
    if (!AvCharClient().getMarker(index, &marker)) {
        LogPrintfA(2, "AvApi: focus on marker %u that does not exist", index);
        return 0;
    }
    AvFocusMarker(index);
    const AvMarkerEvent e = {index, marker.x, marker.y, marker.plane, marker.kind};
    AvWorld().broadcast(AV_EVENT_FOCUS_MARKER, reinterpret_cast<uintptr_t>(&e), 0);
    return 1;
}

u32 AvGetFocusMarker() {
    return AvManagerFocusMarker();
}

void AvSetMusicTheme(u32 theme) {
    if (theme >= AV_MUSIC_THEMES)
        return;
    AvScene().musicSetState(kThemes[theme].state, kThemes[theme].key);
}

void AvGetAgentPosition(AgentId agent, float out[3]) {
    const AvAgent* v = ViewOrDie(agent);
    for (u32 i = 0; i < 3; ++i)
        out[i] = v->m_position[i];
}

void AvGetAgentDirection(AgentId agent, float out[2]) {
    const AvAgent* v = ViewOrDie(agent);
    out[0] = v->m_direction[0];
    out[1] = v->m_direction[1];
}

void AvGetAgentVelocity(AgentId agent, float out[3]) {
    ViewOrDie(agent)->GetVelocity(out);
}

float AvGetAgentHeight(AgentId agent) {
    return ViewOrDie(agent)->SelectionBound().height;
}

u32 AvGetViewKind(AgentId agent) {
    const AvAgent* v = AvGetView(agent);
    return v ? v->m_kind : 0;
}

bool AvAgentIsLive(AgentId agent) {
    return AvGetView(agent) && AvScene().agentIsActive(agent);
}

// Both outputs are cleared first, so they are null on every early return. The composite is a
// duplicated handle: the caller holds its own reference and must release it.
void AvGetAgentComposite(AgentId agent, HandleRecord** composite, HModel* model) {
    *composite = nullptr;
    *model = nullptr;
    // The range is tested here rather than through IdUsable, so asking about an id out of range
    // logs nothing.
    AvCharView* v = agent && agent < AV_MAX_AGENT_ID ? Char(agent) : nullptr;
    HandleRecord* c = v ? AvCharLookOf(v)->composite : nullptr;
    if (!c)
        return;
    *composite = HandleDup(c);
    *model = AvCharModelOpsGet().compositeModel(c);
}

AgentId AvPick(u32 mask, const float point[2]) {
    const AvAgent* v = AvManagerPick(mask, point);
    return v ? v->m_agent : 0;
}

void AvSetBaseOpacity(AgentId agent, u32 opacity) {
    ViewOrDie(agent)->SetBaseOpacity(opacity);
}

// The view is added before the selection code and the listeners are told, because they receive
// only the agent id and have to find the view by it.
void AvCreateCharView(AgentId agent, u32 character, u32 player) {
    if (!IdUsable(agent, "character view"))
        return;
    auto* view = new AvCharView(agent, character, AvCharClient().allegiance(agent), player);
    AvAddView(view);
    AvSelectCharacterCreated(agent);
    AvWorld().broadcast(AV_EVENT_CHAR_CREATED, agent, 0);
}

void AvRemoveCharView(AgentId agent) {
    if (AvAgent* v = AvGetCharView(agent))
        AvRemoveView(v);
    // Sent even when there was no view to remove, and after the view is gone, so listeners can't
    // look it up any more.
    AvWorld().broadcast(AV_EVENT_CHAR_REMOVED, agent, 0);
}

void AvResetCharData(AgentId agent) {
    if (IdUsable(agent, "character data reset"))
        AvCharResetData(agent);
}

void AvCreateGadgetView(AgentId agent, u32 gadgetKind) {
    if (!IdUsable(agent, "gadget view"))
        return;
    // Unlike an item view, a gadget view never replaces an existing one; the caller must remove
    // the old view first.
    ASSERT_MSG(!AvGetView(agent), "gadget view for an agent that has a view");
    AvAddView(new AvGadgetView(agent, gadgetKind));
}

void AvRemoveGadgetView(AgentId agent) {
    AvAgent* v = AvGetGadgetView(agent);
    ASSERT_MSG(v, "agent without a gadget view");
    AvRemoveView(v);
}

void AvCreateItemView(AgentId agent, u32 item) {
    if (!IdUsable(agent, "item view"))
        return;
    // An item takes over the agent from a view of any kind. The old view has to be removed before
    // the new one is added under the same id.
    if (AvAgent* old = AvGetView(agent)) {
        LogPrintfA(2, "Agentview type %d replaced by item", int(old->m_kind));
        AvRemoveView(old);
    }
    AvAddView(new AvItemView(agent, item));
}

// A view with the held flag is left in place, as is an agent that has no item view; neither case
// is logged.
void AvRemoveItemView(AgentId agent) {
    AvAgent* v = AvGetItemView(agent);
    if (v && !(v->m_flags & kHeldFlag))
        AvRemoveView(v);
}

void AvCharQueueMelee(AgentId agent) {
    LinkedAction(agent, AV_ACT_MELEE);
}

void AvCharQueueStrike(AgentId agent) {
    LinkedAction(agent, AV_ACT_STRIKE);
}

void AvCharQueueAttackEnd(AgentId agent) {
    Action(agent, AV_ACT_ATTACK_END, {});
}

void AvCharQueueAttack(AgentId agent, AgentId target, u32 value) {
    if (!Char(agent))
        return;
    Action(agent, AV_ACT_ATTACK, {target, 0, value});
}

void AvCharMarkNextAttackSpecial(AgentId agent) {
    // The mark carries no agent. The test only keeps it from being set on behalf of an agent
    // without a character view.
    if (Char(agent))
        AvCharMarkNextSpecial();
}

void AvCharQueueSequence(AgentId agent, u32 key, u32 index, u32 flags) {
    // The words go in as key, flags, index, which differs from the order of the parameters.
    Action(agent, AV_ACT_SEQUENCE, {key, flags, index});
}

void AvCharQueueReaction(AgentId agent, u32 value, u32 count) {
    Action(agent, AV_ACT_REACTION, {value, count});
}

void AvCharQueueSequenceEffect(AgentId agent, u32 key, u32 count) {
    Action(agent, AV_ACT_SEQUENCE_EFFECT, {key, count});
}

void AvCharQueueSequenceEffect2(AgentId agent, u32 key, u32 count) {
    Action(agent, AV_ACT_SEQUENCE_EFFECT2, {key, count});
}

void AvCharQueueEquip(AgentId agent, u32 slot, u32 item) {
    Action(agent, AV_ACT_EQUIP, {slot, item});
}

void AvCharQueueProjectile(AgentId agent, AgentId target, u32 value, u32 argument,
                           const float point[3]) {
    Action(agent, AV_ACT_PROJECTILE,
           {target, value, argument, FloatWord(point[0]), FloatWord(point[1]), FloatWord(point[2])});
}

void AvCharQueueImpact(AgentId agent, u32 key, u32 value) {
    Action(agent, AV_ACT_IMPACT, {key, value});
}

void AvCharQueueAnimation33(AgentId agent, u32 argument) {
    Action(agent, AV_ACT_ANIMATION33, {argument});
}

void AvCharQueueCompositeRefresh(AgentId agent) {
    Action(agent, AV_ACT_COMPOSITE_REFRESH, {});
}

void AvCharQueueSkillMoment(AgentId agent) {
    LinkedAction(agent, AV_ACT_SKILL_MOMENT);
}

void AvCharQueueSkillStrike(AgentId agent) {
    LinkedAction(agent, AV_ACT_SKILL_STRIKE);
}

void AvCharQueueSkillEnd(AgentId agent) {
    Action(agent, AV_ACT_SKILL_END, {});
}

void AvCharQueueAttackSkill(AgentId agent, AgentId target, u32 skill) {
    if (!Char(agent))
        return;
    Action(agent, AV_ACT_ATTACK_SKILL, {target, 0, skill});
}

void AvCharQueueHitMoment(AgentId agent) {
    LinkedAction(agent, AV_ACT_HIT_MOMENT);
}

void AvCharQueueCastEnd(AgentId agent) {
    Action(agent, AV_ACT_CAST_END, {});
}

void AvCharQueueActivationTime(AgentId agent, float seconds) {
    Action(agent, AV_ACT_ACTIVATION_TIME, {FloatWord(seconds)});
}

void AvCharQueueSkill(AgentId agent, AgentId target, u32 skill) {
    Action(agent, AV_ACT_SKILL, {target, skill});
}

void AvCharQueueWeaponRefresh(AgentId agent, u32 slot) {
    Action(agent, AV_ACT_WEAPON_REFRESH, {slot});
}

void AvCharQueueAura(AgentId agent, u32 aura, u32 on) {
    Effect(agent, AV_FX_AURA, {aura, on});
}

void AvCharQueueNotice(AgentId agent) {
    Effect(agent, AV_FX_NOTICE, {});
}

// Amounts are signed, and a loss is negative. Without flag 2, an amount of -0.25 is applied to bar
// 1 of the record at once, even if the agent has no view. With flag 2 the bar is untouched and
// applied stays 0, but the effect is still queued.
void AvCharQueueHit(AgentId agent, AgentId source, float amount, u32 skill, u32 flags) {
    if (!IdUsable(agent, "hit"))
        return;
    if (amount > 0.0f && !(flags & 0x2)) {
        // A hit never heals; the server's word is logged and dropped.
        LogPrintfA(2, "AvApi: hit of %g on agent %u without flag 2 dropped", double(amount), agent);
        return;
    }
    float applied = 0.0f;
    if (!(flags & 0x2))
        if (IAgentView::CharBar* bar = RecordBar(agent, 1))
            applied = AvCharBarChange(bar, amount);
    // Both the requested and the applied amount travel with the effect, since the bar change may
    // report a different amount from the one asked for.
    Effect(agent, AV_FX_HIT, {source, FloatWord(amount), FloatWord(applied), skill, flags});
}

void AvCharSetIndicator(AgentId agent, u32 indicator) {
    AvCharView* v = Char(agent);
    if (!v)
        return;
    // Only the low byte counts, so 0x100 clears the indicator just as 0 does. Clearing skips the
    // effect queue: the view is written and the event sent at once.
    if ((indicator & 0xFF) == 0) {
        v->m_indicator = 0;
        Event(AV_EVENT_INDICATOR, agent, 0, 0);
        return;
    }
    for (IAgentView::EffectChar* e : v->m_effects)
        if (e->type == AV_FX_INDICATOR)
            AvEffectCharFree(e);
    Effect(agent, AV_FX_INDICATOR, {indicator & 0xFF});
}

void AvCharQueueNumber(AgentId agent, u32 number) {
    Effect(agent, AV_FX_NUMBER, {number});
}

void AvCharQueueColorNumber(AgentId agent, u32 colour, u32 number) {
    Effect(agent, AV_FX_COLOR_NUMBER, {colour, number});
}

// The record takes the rank at once. With a view, the rank then goes through the effect queue and
// m_copy isn't written here, so AvGetCharRank can still return the old rank. The rank is cut to a
// byte in both places: 300 becomes 44.
void AvCharSetRankQueued(AgentId agent, u32 rank) {
    IAgentView::CCharData* d = AvCharGetData(agent);
    if (!d)
        return;
    d->rank = u8(rank);
    if (Char(agent))
        Effect(agent, AV_FX_RANK, {rank & 0xFF});
    else
        Event(AV_EVENT_RANK, agent, rank & 0xFF, 0);
}

void AvCharQueueResult(AgentId agent, AgentId other, u32 result) {
    Effect(agent, AV_FX_RESULT, {other, result});
}

void AvCharSetAllegiance(AgentId agent, u32 allegiance) {
    Effect(agent, AV_FX_ALLEGIANCE, {allegiance});
}

void AvCharQueueOneShot(AgentId agent, AgentId other, u32 effect) {
    Effect(agent, AV_FX_ONE_SHOT, {other, effect});
}

// Flag 1 holds back the record change for an agent without a view; with a view, the record changes
// whatever the flag says. The effect carries both the requested delta and the applied one.
void AvCharChangeBar(AgentId agent, AgentId source, u32 bar, float delta, u32 skill, u32 flags) {
    if (!IdUsable(agent, "bar change"))
        return;
    const bool view = Char(agent) != nullptr;
    float applied = 0.0f;
    if (view || !(flags & 0x1))
        if (IAgentView::CharBar* b = RecordBar(agent, bar))
            applied = AvCharBarChange(b, delta);
    Effect(agent, AV_FX_CHANGE_BAR, {source, bar, FloatWord(delta), FloatWord(applied), skill, flags});
}

void AvCharSetBarCap(AgentId agent, u32 bar, float cap, float capRate) {
    IAgentView::CharBar* b = RecordBar(agent, bar);
    if (!b)
        return;
    b->cap = cap;
    b->capRate = capRate;
    Effect(agent, AV_FX_BAR_CAP, {bar, FloatWord(cap), FloatWord(capRate)});
}

void AvCharQueueOverheadNumber(AgentId agent, u32 value, u32 extra) {
    Effect(agent, AV_FX_OVERHEAD_NUMBER, {value, extra});
}

void AvCharSetBarMaximum(AgentId agent, u32 bar, u32 maximum) {
    IAgentView::CharBar* b = RecordBar(agent, bar);
    if (!b)
        return;
    AvCharView* v = Char(agent);
    // An agent without a view, or a dead one, only gets the number stored. Otherwise
    // AvCharBarSetMaximum makes the change to the record's bar.
    if (!v || (AvCharGetData(agent)->stateFlags & AV_CHAR_DEAD)) {
        b->maximum = maximum;
    } else {
        AvCharBarSetMaximum(b, maximum);
        // A copy that has no maximum yet takes it at once; one that already has a maximum keeps it
        // here, and the new one reaches the view through the queued effect.
        if (v->m_copy.bars[bar].maximum == 0)
            v->m_copy.bars[bar].maximum = maximum;
    }
    if (!v)
        return;
    // In instance type 0 a character with a view has this bar set to full whenever its maximum is
    // set.
    if (AvMapGetInstanceType() == 0)
        b->value = 1.0f;
    Fill(v->QueueEffect(AV_FX_BAR_MAXIMUM)->words, {bar, maximum});
}

void AvCharSetBarRate(AgentId agent, u32 bar, float rate) {
    IAgentView::CharBar* b = RecordBar(agent, bar);
    if (!b)
        return;
    b->valueRate = rate;
    Effect(agent, AV_FX_BAR_RATE, {bar, FloatWord(rate)});
}

void AvCharChangeBar0(AgentId agent, float delta) {
    IAgentView::CharBar* b = RecordBar(agent, 0);
    if (!b)
        return;
    const float applied = AvCharBarChange(b, delta);
    Effect(agent, AV_FX_CHANGE_BAR0, {FloatWord(delta), FloatWord(applied)});
}

// Writes the record and the view's copy together and queues nothing, so the two agree on the value
// as soon as this returns.
void AvCharSetBarValue(AgentId agent, u32 bar, float value) {
    IAgentView::CharBar* b = RecordBar(agent, bar);
    if (!b)
        return;
    b->value = value;
    if (AvCharView* v = Char(agent))
        v->m_copy.bars[bar].value = value;
}

// Applies the flags to the view without waiting for the effect: the dead flag and the ground
// alignment follow at once, and the queued effect carries the full flags. The bars are zeroed on
// each call that has the dead flag, not just on the first.
void AvCharSetStateFlags(AgentId agent, u32 flags) {
    IAgentView::CCharData* d = AvCharGetData(agent);
    if (!d)
        return;
    d->stateFlags = flags;
    if (flags & AV_CHAR_DEAD)
        ZeroBarsOf(d);
    if (AvCharView* v = Char(agent)) {
        const u32 dead = (flags & AV_CHAR_DEAD) != 0;
        if (dead)
            v->m_viewFlags |= AV_CHAR_VIEW_DEAD;
        else
            v->m_viewFlags &= ~AV_CHAR_VIEW_DEAD;
        v->SetGroundAlign(dead);
        Fill(v->QueueEffect(AV_FX_STATE_FLAGS)->words, {flags});
    } else {
        // The last word is the mask of flags the event speaks for. Here it covers all event flags,
        // changed or not.
        Event(AV_EVENT_STATE_FLAGS, agent, flags & AV_CHAR_EVENT_FLAGS, AV_CHAR_EVENT_FLAGS);
    }
}

void AvCharSetStateFlagsHit(AgentId agent, u32 flags) {
    IAgentView::CCharData* d = AvCharGetData(agent);
    if (!d)
        return;
    const u32 old = d->stateFlags;
    d->stateFlags = flags;
    // The bars are zeroed only on the step from alive to dead, so a repeated dead flag leaves them
    // as they are. The view's dead flag and ground alignment aren't touched here; the view gets
    // just the queued effect.
    if ((flags & AV_CHAR_DEAD) && !(old & AV_CHAR_DEAD))
        ZeroBarsOf(d);
    if (AvCharView* v = Char(agent)) {
        Fill(v->QueueEffect(AV_FX_STATE_FLAGS_HIT)->words, {flags});
    } else {
        // The exclusive or leaves the bits that differ: old 0101 and new 0110 give 0011. When no
        // event flag changed, no event is sent.
        const u32 changed = (old ^ flags) & AV_CHAR_EVENT_FLAGS;
        if (changed)
            Event(AV_EVENT_STATE_FLAGS, agent, flags & AV_CHAR_EVENT_FLAGS, changed);
    }
}

void AvCharKnockDown(AgentId agent, float seconds) {
    Effect(agent, AV_FX_KNOCK_DOWN, {FloatWord(seconds)});
}

// The guild is cut to 16 bits and goes to both the record and the view's copy. The copy is written
// before the hook plays, so the hook runs with the new guild in place.
void AvCharSetGuild(AgentId agent, u32 guild) {
    if (IAgentView::CCharData* d = AvCharGetData(agent))
        d->guild = u16(guild);
    if (AvCharView* v = Char(agent)) {
        v->m_copy.guild = u16(guild);
        AvCharPlay(v, AvCharHook::TeamColour);
    }
}

void AvCharSetGuild16(AgentId agent, u32 guild) {
    if (AvCharView* v = Char(agent)) {
        v->m_guild16 = u16(guild);
        AvCharPlay(v, AvCharHook::TeamColour);
    }
}

// The direct form of the rank change: record, copy and event are all updated at once, without the
// effect queue.
void AvCharSetRank(AgentId agent, u32 rank) {
    IAgentView::CCharData* d = AvCharGetData(agent);
    if (!d)
        return;
    d->rank = u8(rank);
    if (AvCharView* v = Char(agent))
        v->m_copy.rank = u8(rank);
    Event(AV_EVENT_RANK, agent, rank & 0xFF, 0);
}

void AvCharSetProfessions(AgentId agent, u32 primary, u32 secondary) {
    if (!IdUsable(agent, "professions"))
        return;
    IAgentView::CCharData* d = AvCharGetData(agent);
    d->primary = u8(primary);
    d->secondary = u8(secondary);
    if (AvCharView* v = Char(agent)) {
        v->m_copy.primary = u8(primary);
        v->m_copy.secondary = u8(secondary);
    }
    Event(AV_EVENT_PROFESSIONS, agent, primary & 0xFF, secondary & 0xFF);
}

void AvCharSetTeam(AgentId agent, u32 team) {
    IAgentView::CCharData* d = AvCharGetData(agent);
    if (!d)
        return;
    if (AvCharView* v = Char(agent)) {
        // The colour hook plays only on a real change, and the record is written before it so that
        // the hook runs with the new team in place. Without a view, the selection is refreshed on
        // every call.
        if (d->team != u8(team)) {
            d->team = u8(team);
            AvCharPlay(v, AvCharHook::TeamColour);
        }
        return;
    }
    d->team = u8(team);
    AvSelectRefresh(agent);
}

void AvCharSetPose(AgentId agent, u32 pose) {
    IAgentView::CCharData* d = AvCharGetData(agent);
    if (!d)
        return;
    d->pose = u8(pose);
    if (AvCharView* v = Char(agent))
        v->m_copy.pose = u8(pose);
}

void AvCharSetAttackTiming(AgentId agent, float duration, float factor) {
    // The test comes before the view lookup, so a zero is logged even for an agent that has no
    // view to store the timing in.
    if (duration == 0.0f || factor == 0.0f) {
        LogPrintfA(2, "AvApi: attack timing %g x %g of agent %u refused", double(duration),
                   double(factor), agent);
        return;
    }
    if (AvCharView* v = Char(agent)) {
        v->m_attackDuration = duration;
        v->m_attackFactor = factor;
    }
}

// With fromServer set, an empty hand is queued as item 0 too, unlike after a cinematic; otherwise
// each hand only gets a weapon refresh.
void AvCharReequip(AgentId agent, u32 fromServer) {
    AvCharView* v = Char(agent);
    if (!v)
        return;
    for (u32 hand = 0; hand < 2; ++hand) {
        if (fromServer)
            Fill(v->QueueAction(AV_ACT_EQUIP)->words, {hand, AvCharClient().heldItem(agent, hand)});
        else
            Fill(v->QueueAction(AV_ACT_WEAPON_REFRESH)->words, {hand});
    }
}

// A ground effect belongs to no agent, so it is queued on the template character; without a
// template it is dropped. The duration is capped at 255, so 300 is passed on as 255.
void AvQueueGroundEffect(u32 effect, const AvGroundPos& at, u32 duration, u32 extra) {
    AvCharView* t = AvCharTemplate();
    if (!t)
        return;
    IAgentView::EffectChar* e = t->QueueEffect(AV_FX_GROUND);
    Fill(e->words, {effect, FloatWord(at.x), FloatWord(at.y), at.plane, std::min(duration, 255u),
                    extra});
    // An effect without a cause has nothing to wait for, so the template plays its ready effects
    // right away.
    if (!e->cause)
        t->PlayReadyEffects();
}

void AvCharFadeTo(AgentId agent, float opacity, u32 milliseconds) {
    if (AvCharView* v = Char(agent))
        v->SetFade(opacity, milliseconds);
}

void AvCharShowCape(AgentId agent, u32 on) {
    if (AvCharView* v = Char(agent))
        v->SetCapeShown(on);
}

void AvCharUpdateAlly(AgentId agent) {
    if (AvMapGetInstanceType() == 0)
        return;
    if (AvCharView* v = Char(agent))
        v->EvaluateAlly();
}

u32 AvGetCharPlayerNumber(AgentId agent) {
    const AvCharView* v = Char(agent);
    return v ? v->m_player : 0;
}

// Prefers the view's copy and falls back to the record; an agent with neither gives 0 for both.
void AvGetCharProfessions(AgentId agent, u32* primary, u32* secondary) {
    const IAgentView::CCharData* d = nullptr;
    if (const AvCharView* v = Char(agent))
        d = &v->m_copy;
    else
        d = AvCharFindData(agent);
    *primary = d ? d->primary : 0;
    *secondary = d ? d->secondary : 0;
    AvCharRecordInfo record;
    // A primary of 0 on a view is filled from the character's own record if one of the flag bits
    // 0x2000, 0x20 or 0x10 is set. The lookup must come before the flag test, because the record
    // is read only once it has succeeded.
    if (const AvCharView* v = Char(agent); v && *primary == 0 &&
        AvCharOpsGet().characterRecord(v->m_character, &record) && (record.flags & 0x2030))
        *primary = record.profession;
}

// The value 7 stands for an agent without a character view, so callers can't tell that case from a
// real allegiance of 7.
u32 AvGetCharAllegiance(AgentId agent) {
    const AvCharView* v = Char(agent);
    return v ? v->m_allegiance : 7;
}

// Reads the record, so new flags show here as soon as they are set, even while the effect that
// carries them is still queued.
u32 AvGetCharStateFlags(AgentId agent) {
    const IAgentView::CCharData* d = AvCharFindData(agent);
    return d ? d->stateFlags : 0;
}

bool AvIsCharacter(AgentId agent) {
    return Char(agent) != nullptr;
}

// Returns 255 when there is neither a view nor a record, as 0 may be a stored rank.
u32 AvGetCharRank(AgentId agent) {
    if (const AvCharView* v = Char(agent))
        return v->m_copy.rank;
    const IAgentView::CCharData* d = AvCharFindData(agent);
    return d ? d->rank : 255;
}

// An unknown agent or bar reads as a full bar with a maximum of 0. A dead character reads as level
// 0 and rate 0 with a cap of 1, whatever its bar holds.
AvCharBarReadout AvGetCharBar(AgentId agent, u32 bar) {
    const IAgentView::CCharData* d = AvCharFindData(agent);
    if (!d || bar > 1)
        return {1.0f, 0.0f, 0.0f, 0, 0};
    const IAgentView::CharBar& b = d->bars[bar];
    if (d->stateFlags & AV_CHAR_DEAD)
        return {0.0f, 0.0f, 1.0f, d->stateFlags, b.maximum};
    float level = AvCharBarLevel(b);
    // The computed level is held within 0 to 1, so 1.2 reads as 1, while the cap on the next line
    // is bounded only from below.
    level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    return {level, b.valueRate, b.cap < 0.0f ? 0.0f : b.cap, d->stateFlags, b.maximum};
}

u32 AvGetCharTeam(AgentId agent) {
    // The view is required although the team itself comes from the record; a view without a record
    // gives team 0.
    ASSERT_MSG(Char(agent), "team of an agent without a character view");
    const IAgentView::CCharData* d = AvCharFindData(agent);
    return d ? d->team : 0;
}

u32 AvGetCharIndicator(AgentId agent) {
    const AvCharView* v = Char(agent);
    ASSERT_MSG(v, "indicator of an agent without a character view");
    return v->m_indicator;
}

bool AvCharHasRecordFlag10(AgentId agent) {
    return (AvCharClient().recordFlags(agent) & 0x10) != 0;
}

bool AvIsCharPlayer(AgentId agent) {
    return AvGetCharPlayerNumber(agent) != 0;
}

u32 AvGetItemViewItem(AgentId agent) {
    AvAgent* v = AvGetItemView(agent);
    return v ? static_cast<const AvItemView*>(v)->m_item : 0;
}
