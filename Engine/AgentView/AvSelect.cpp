/*
 * Decides which agent is the current target and shows it on the views. The pair of explicit
 * selection and automatic target passes through AvSetTarget, which moves the marks between views,
 * stores the pair and then broadcasts the change; the step function, the cycling and the removal
 * hooks feed it. The per-view marks turn into ground rings and a hover effect. Cycling keeps its
 * own list of visited views, linked through the views themselves, so a view has to be taken out
 * before it goes. Ground and flag markers are separate ghosts whose handles are held here until
 * they end or are closed.
 */
#include "Engine/AgentView/AvSelect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvViews.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// Seconds during which a fresh automatic target is favoured; AvSelectStep counts them down.
constexpr float kStickiness = 0.2f;
// Squared, so 1250 units here and 200 units for the nearby range.
constexpr float kEnemyRangeSq = 1562500.0f;
constexpr float kNearbyRangeSq = 40000.0f;
constexpr float kCycleLimit = 4500.0f;
constexpr u32 kHoverEffect = 5;
constexpr u32 kFlagModels[AV_FLAG_MARKERS] = {254690, 254695, 254696, 254697};

// The visited list runs from the backward end at the head to the forward end at the tail. While
// current is set it is one of the linked views; x, y and heading are the reference that CycleScore
// measures against.
struct Cycle {
    AvAgent* current = nullptr;
    u32 mask = 0;
    float x = 0, y = 0;
    float heading = 0;
    TList<AvAgent> visited;
};

struct Selection {
    AgentId selected = 0;
    AgentId automatic = 0;
    AgentId hovered = 0;
    AgentId remembered = 0;
    bool enemyMode = false;
    bool nearbyMode = false;
    float stickiness = 0;
    u32 recount = 0;
    HandleRecord* ringA = nullptr;
    HandleRecord* ringB = nullptr;
    HandleRecord* groundMarker = nullptr;
    AgentId savedSelection = 0;
    AgentId savedHover = 0;
    TArray<HandleRecord*> flags;
};

Selection s_sel;
Cycle s_cycle;

// The list has to know where the link sits inside a view before anything is linked, so this runs
// ahead of the first use and does nothing afterwards.
void InitCycleList() {
    if (s_cycle.visited.LinkOffset() == LIST_OFFSET_UNSET)
        s_cycle.visited.SetLinkOffset(AvAgentCycleLinkOffset());
}

AgentId Current(AgentId selected, AgentId automatic) {
    return selected ? selected : automatic;
}

bool IsHostile(AgentId agent) {
    AvAgent* v = AvGetCharView(agent);
    return v && static_cast<AvCharView*>(v)->m_allegiance == AV_ALLEGIANCE_HOSTILE;
}

// The automatic target counts as secondary only beside a different, non-hostile selection. With
// ally 7 selected and enemy 12 automatic the result is 12; were 7 hostile it would be 0.
AgentId Secondary(AgentId selected, AgentId automatic) {
    return selected && selected != automatic && !IsHostile(selected) ? automatic : 0;
}

// Instance type 0 and agents without a view are refused; the record flag is asked for characters
// only.
bool Selectable(AgentId agent) {
    if (AvMapGetInstanceType() == 0)
        return false;
    AvAgent* v = AvGetView(agent);
    if (!v)
        return false;
    return v->m_kind != AV_KIND_CHAR || !(AvCharClient().recordFlags(agent) & 0x10000);
}

void Mark(AgentId agent, void (AvAgent::*mark)(u32), u32 on) {
    if (AvAgent* v = agent ? AvGetView(agent) : nullptr)
        (v->*mark)(on);
}

// Picks the enemy with the highest score, which mixes closeness with how far it lies towards the
// camera direction. The score has to exceed 0, so an enemy 168 or more units away and 60 degrees
// or more off the camera direction is not chosen.
AgentId EnemySearch() {
    TArray<AgentId> ids;
    AvListViews(AV_FILTER_ENEMY, &ids);
    const float* ref = AvGetFocusPoint();
    const float* facing = AvGetCameraDirection();
    // Falls from 1.1 at full stickiness (0.2 * 5 * 0.1 + 1) to 1 when it has run out.
    const float k = s_sel.stickiness * 5.0f * 0.100000024f + 1.0f;
    AgentId winner = 0;
    float best = 0;
    for (AgentId id : ids) {
        const AvAgent* v = AvGetView(id);
        const float dx = v->m_position[0] - ref[0];
        const float dy = v->m_position[1] - ref[1];
        const float sq = dx * dx + dy * dy;
        if (sq > kEnemyRangeSq)
            continue;
        const float d = std::sqrt(sq);
        // Fades from 1 at the focus point to 0 at 168 units; farW fades over 12500 units and so
        // stays near 1 within range.
        const float nearW = std::max((168.0f - d) * 0.005952381f, 0.0f);
        const float farW = std::max((12499.997f - d) * 0.00008000002f, 0.0f);
        float f = 0;
        if (d > 0.0f) {
            const float c = (dx * facing[0] + dy * facing[1]) / d;
            // c is the cosine of the angle to the camera direction: nothing counts beyond 60
            // degrees, and the cube favours the centre. A cosine of 0.75 gives g = 0.5 and f =
            // 0.125.
            if (c > 0.5f) {
                const float g = (c - 0.5f) * 2.0f;
                f = g * g * g;
            }
        }
        const float t = 1.0f - nearW;
        // The last factor scales the maximum of 1.2 back to 1. An enemy straight ahead at 168
        // units has nearW 0, farW about 0.987 and f 1, which scores about 0.82.
        const float score = ((1.0f - t * t) * 0.2f + nearW + f * (farW - nearW)) * 0.8333333f;
        float b = best;
        // Hysteresis against flicker between near-equal enemies. The present automatic target
        // meets a bar lowered by k, and once it leads, others must beat it by k, so the outcome
        // favours it whichever order the list has.
        if (id == s_sel.automatic)
            b /= k;
        if (winner && winner == s_sel.automatic)
            b *= k;
        if (b < score) {
            best = score;
            winner = id;
        }
    }
    return winner;
}

AgentId NearbySearch() {
    TArray<AgentId> ids;
    AvListViews(AV_FILTER_NEARBY, &ids);
    const float* ref = AvGetFocusPoint();
    AgentId winner = 0;
    float best = 0;
    for (AgentId id : ids) {
        const AvAgent* v = AvGetView(id);
        const float dx = v->m_position[0] - ref[0];
        const float dy = v->m_position[1] - ref[1];
        const float dz = v->m_position[2] - ref[2];
        const float sq = dx * dx + dy * dy + dz * dz;
        if (sq <= kNearbyRangeSq && (!winner || sq < best)) {
            best = sq;
            winner = id;
        }
    }
    return winner;
}

// Enemies take precedence; the nearby search runs only when no enemy was found. Stickiness
// restarts just on a change, before AvSetTarget tells listeners.
void ChooseAutomatic() {
    AgentId found = 0;
    if (AvIsActive()) {
        if (s_sel.enemyMode)
            found = EnemySearch();
        if (!found && s_sel.nearbyMode)
            found = NearbySearch();
    }
    if (found == s_sel.automatic)
        return;
    s_sel.stickiness = kStickiness;
    AvSetTarget(s_sel.selected, found);
}

// Target cycling. Scores below 0 do not count.
float Angle01(float a) {
    // fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -1 becomes
    // about 5.28.
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// Lower is better. The angle off the heading adds at most 10, each step of filter weight 750, and
// distance counts as it is: weight 1, 300 units away and straight behind gives 10 + 750 + 300 =
// 1060. CycleReference must have set the reference point first.
float CycleScore(AvAgent* view) {
    u32 w = 0;
    if (!view->PassesFilter(s_cycle.mask, &w))
        return -1.0f;
    const float dx = view->m_position[0] - s_cycle.x;
    const float dy = view->m_position[1] - s_cycle.y;
    const float a = Angle01(std::atan2(dy, dx));
    // The difference may come out as the long way round; folding it at half a turn makes left and
    // right equal.
    float diff = Angle01(s_cycle.heading - a);
    if (diff > kPi)
        diff = kTwoPi - diff;
    const float score = diff * 3.1830988f + float(w) * 750.0f + std::sqrt(dx * dx + dy * dy);
    return score > kCycleLimit ? -1.0f : score;
}

bool Scores(AvAgent* view) {
    return CycleScore(view) >= 0.0f;
}

void CycleReset(u32 mask) {
    InitCycleList();
    s_cycle.current = nullptr;
    s_cycle.mask = mask;
    s_cycle.visited.UnlinkAll();
}

// Takes position and heading from the focused agent's view; without one there is nothing to
// measure from and the old reference stays.
bool CycleReference() {
    AvAgent* focus = AvGetView(AvManagerFocusAgent());
    if (!focus)
        return false;
    InitCycleList();
    s_cycle.x = focus->m_position[0];
    s_cycle.y = focus->m_position[1];
    s_cycle.heading = Angle01(std::atan2(focus->m_direction[1], focus->m_direction[0]));
    return true;
}

// The unvisited view with the lowest (or highest) score; ties take the
// later view in table order.
AvAgent* BestUnvisited(bool lowest) {
    AvAgent* best = nullptr;
    float bestScore = 0;
    for (u32 i = 0; i < AvViewTableCount(); ++i) {
        AvAgent* v = AvGetView(i);
        // A linked view has already been visited, so membership in the list doubles as the visited
        // mark.
        if (!v || v->m_cycleLink.IsLinked())
            continue;
        const float s = CycleScore(v);
        if (s < 0.0f)
            continue;
        if (!best || (lowest ? s <= bestScore : s >= bestScore)) {
            best = v;
            bestScore = s;
        }
    }
    return best;
}

// Walks from `from` forwards or backwards and returns the first entry that still scores, dropping the others.
AvAgent* FirstScoring(AvAgent* from, bool forward) {
    TList<AvAgent>& list = s_cycle.visited;
    for (AvAgent* v = from; v;) {
        // Read before the unlink below, which takes the view out of the chain.
        AvAgent* next = forward ? list.Next(v) : list.Prev(v);
        if (Scores(v))
            return v;
        // current must not point at a view outside the list, as the next step would walk on from
        // it.
        if (v == s_cycle.current)
            s_cycle.current = nullptr;
        list.Unlink(v);
        v = next;
    }
    return nullptr;
}

AgentId Finish(AvAgent* chosen) {
    s_cycle.current = chosen;
    const AgentId id = chosen ? chosen->m_agent : 0;
    AvSelectAgent(id);
    return id;
}

// Steps through the history first, then extends it at the end being walked towards, and wraps
// around only when no unvisited view scores. Without a focus view the selection is left alone.
AgentId CycleStep(u32 mask, bool forward) {
    if (!CycleReference())
        return 0;
    // Views visited under another filter say nothing about this one, so the history starts over.
    if (mask != s_cycle.mask)
        CycleReset(mask);
    TList<AvAgent>& list = s_cycle.visited;
    AvAgent* current = s_cycle.current;
    if (current) {
        AvAgent* start = forward ? list.Next(current) : list.Prev(current);
        if (AvAgent* v = FirstScoring(start, forward))
            return Finish(v);
    }
    // Forward takes the lowest score and appends it, backward the highest and prepends it, so
    // reversing direction retraces the same views.
    if (AvAgent* v = BestUnvisited(forward)) {
        if (forward)
            list.InsertTail(v);
        else
            list.InsertHead(v);
        return Finish(v);
    }
    if (!s_cycle.current || list.IsEmpty()) {
        AvSelectAgent(0);
        return 0;
    }
    // Wrapping moves the chosen view to the far end, which turns the list into a ring. With A, B,
    // C and current C, a forward step picks A and leaves B, C, A, so the next one picks B.
    AvAgent* v = FirstScoring(forward ? list.Head() : list.Tail(), forward);
    if (!v)
        return Finish(nullptr);
    list.Unlink(v);
    if (forward)
        list.InsertTail(v);
    else
        list.InsertHead(v);
    return Finish(v);
}

// The ghost ended by itself; forgetting the handle keeps later code from closing it again.
void GroundMarkerEnded(HandleRecord*, void*) {
    s_sel.groundMarker = nullptr;
}

// Only the slot is emptied, because the position in the array is the flag's index.
void FlagEnded(HandleRecord* ghost, void*) {
    for (HandleRecord*& f : s_sel.flags) {
        if (f == ghost) {
            f = nullptr;
            return;
        }
    }
    ASSERT_MSG(false, "ended flag marker not in the flag array");
}

}  // namespace

// Can be called again: handles from an earlier run are closed before the reset overwrites them. A
// missing ring texture is not fatal, as AvCreateRing then returns null.
void AvSelectInitialize() {
    AvFlagsShutdown();
    HandleCloseSafe(s_sel.ringA);
    HandleCloseSafe(s_sel.ringB);
    HandleCloseSafe(s_sel.groundMarker);
    s_sel = Selection();
    CycleReset(0);
    s_sel.ringA = AvScene().textureOpen(AV_RING_TEXTURE_A, AV_RING_TEXTURE_FLAGS);
    s_sel.ringB = AvScene().textureOpen(AV_RING_TEXTURE_B, AV_RING_TEXTURE_FLAGS);
    if (!s_sel.ringA || !s_sel.ringB)
        LogPrintfA(2, "AvSelect: ring texture missing, rings are not drawn");
}

void AvSelectShutdown() {
    HandleCloseSafe(s_sel.ringA);
    HandleCloseSafe(s_sel.ringB);
    HandleCloseSafe(s_sel.groundMarker);
    s_sel.ringA = s_sel.ringB = s_sel.groundMarker = nullptr;
    CycleReset(0);
    // The flag handles are carried across the reset, so flags outlive this shutdown until
    // AvFlagsShutdown closes them.
    TArray<HandleRecord*> flags = static_cast<TArray<HandleRecord*>&&>(s_sel.flags);
    s_sel = Selection();
    s_sel.flags = static_cast<TArray<HandleRecord*>&&>(flags);
}

// Both ids replace the stored pair together; a caller changing one passes the present value of the
// other. Nonzero ids need a view. While the agent view is inactive, or when nothing differs, no
// mark moves and no event goes out.
void AvSetTarget(AgentId selected, AgentId automatic) {
    ASSERT_MSG(!selected || AvGetView(selected), "selected agent without a view");
    ASSERT_MSG(!automatic || AvGetView(automatic), "automatic target without a view");
    // Done ahead of the early return, so any explicit selection cancels the remembered one even if
    // the pair stays the same.
    if (selected)
        s_sel.remembered = 0;
    if (!AvIsActive() || (selected == s_sel.selected && automatic == s_sel.automatic))
        return;
    const AgentId oldCurrent = Current(s_sel.selected, s_sel.automatic);
    const AgentId newCurrent = Current(selected, automatic);
    if (oldCurrent != newCurrent) {
        Mark(oldCurrent, &AvAgent::SetTargeted, 0);
        Mark(newCurrent, &AvAgent::SetTargeted, 1);
    }
    const AgentId oldSecondary = Secondary(s_sel.selected, s_sel.automatic);
    const AgentId newSecondary = Secondary(selected, automatic);
    if (oldSecondary != newSecondary) {
        Mark(oldSecondary, &AvAgent::SetSecondaryTarget, 0);
        Mark(newSecondary, &AvAgent::SetSecondaryTarget, 1);
    }
    // The changed fields compare with the stored pair and must be filled before it is overwritten.
    // The event lives on this stack frame, so its address is good only until the broadcast
    // returns.
    const AvTargetEvent e = {newCurrent,          oldCurrent != newCurrent,
                             automatic,           automatic != s_sel.automatic,
                             selected,            selected != s_sel.selected};
    // Stored before the broadcast so that a listener calling the getters sees the new targets.
    s_sel.selected = selected;
    s_sel.automatic = automatic;
    AvWorld().broadcast(AV_EVENT_TARGET, reinterpret_cast<uintptr_t>(&e), 0);
}

void AvSelectAgent(AgentId agent) {
    AvSetTarget(agent, s_sel.automatic);
}

AgentId AvGetTarget() {
    return Current(s_sel.selected, s_sel.automatic);
}

AgentId AvGetSelectedAgent() {
    return s_sel.selected;
}

AgentId AvGetAutoTarget() {
    return s_sel.automatic;
}

AgentId AvGetHoveredAgent() {
    return s_sel.hovered;
}

AgentId AvGetRememberedSelection() {
    return s_sel.remembered;
}

void AvSetHoveredAgent(AgentId agent) {
    if (!AvIsActive() || agent == s_sel.hovered)
        return;
    if (s_sel.hovered) {
        AvAgent* old = AvGetView(s_sel.hovered);
        ASSERT_MSG(old, "hovered agent without a view");
        old->SetHovered(0);
    }
    if (agent) {
        AvAgent* now = AvGetView(agent);
        ASSERT_MSG(now, "hovered agent without a view");
        now->SetHovered(1);
    }
    s_sel.hovered = agent;
}

// Returns the previous mode so a caller can restore it; a real change searches at once instead of
// waiting for the next step.
bool AvSetEnemyMode(bool on) {
    const bool old = s_sel.enemyMode;
    if (on != old) {
        s_sel.enemyMode = on;
        ChooseAutomatic();
    }
    return old;
}

bool AvSetNearbyMode(bool on) {
    const bool old = s_sel.nearbyMode;
    if (on != old) {
        s_sel.nearbyMode = on;
        ChooseAutomatic();
    }
    return old;
}

float AvSelectStickiness() {
    return s_sel.stickiness;
}

// The search runs on every second call: the count starts at 0, so the first step searches and sets
// 2, the next lowers it to 1, and the third searches again.
void AvSelectStep(float seconds) {
    s_sel.stickiness = std::max(s_sel.stickiness - seconds, 0.0f);
    if (s_sel.recount <= 1) {
        ChooseAutomatic();
        s_sel.recount = 2;
    } else {
        --s_sel.recount;
    }
}

// Must run while the agent view is still active, since the two setters below ignore calls once it
// is not. The ids are saved first because those calls clear them.
void AvSelectSuspend() {
    s_sel.savedSelection = s_sel.selected;
    s_sel.savedHover = s_sel.hovered;
    AvSetTarget(0, 0);
    AvSetHoveredAgent(0);
}

// The automatic target is not restored; the next search finds one afresh. The saved ids are
// dropped even if their agents can no longer be selected.
void AvSelectResume() {
    if (Selectable(s_sel.savedSelection))
        AvSetTarget(s_sel.savedSelection, 0);
    if (Selectable(s_sel.savedHover))
        AvSetHoveredAgent(s_sel.savedHover);
    s_sel.savedSelection = s_sel.savedHover = 0;
}

void AvSelectAgentRemoved(AgentId agent, bool isCharacter) {
    const bool wasSelected = agent == s_sel.selected;
    if (wasSelected || agent == s_sel.automatic) {
        AvSetTarget(wasSelected ? 0 : s_sel.selected, agent == s_sel.automatic ? 0 : s_sel.automatic);
        // Set after AvSetTarget and for characters only, so that AvSelectCharacterCreated can
        // select the same agent again when its view returns.
        if (wasSelected && isCharacter)
            s_sel.remembered = agent;
    }
    if (agent == s_sel.hovered)
        AvSetHoveredAgent(0);
}

// If the view is current, the position passes to the next later view that still scores, else to
// the head of the list, unscored; if the view is itself the head, current becomes null.
void AvSelectCycleRemoved(AvAgent* view) {
    if (!view->m_cycleLink.IsLinked())
        return;
    TList<AvAgent>& list = s_cycle.visited;
    if (s_cycle.current == view) {
        AvAgent* next = nullptr;
        for (AvAgent* v = list.Next(view); v && !next; v = list.Next(v))
            if (Scores(v))
                next = v;
        if (!next)
            for (AvAgent* v = list.Head(); v && v != view && !next; v = list.Next(v))
                next = v;
        s_cycle.current = next;
    }
    list.Unlink(view);
}

void AvSelectCharacterCreated(AgentId agent) {
    ASSERT_MSG(agent, "character view for agent 0");
    if (agent == s_sel.remembered && Selectable(agent))
        AvSetTarget(agent, s_sel.automatic);
}

// AvSetTarget and AvSetHoveredAgent return early on unchanged values, so the agent is taken out
// and put back to make them act. For a target this sends two events each time.
void AvSelectRefresh(AgentId agent) {
    if (agent && agent == s_sel.automatic) {
        AvSetTarget(s_sel.selected, 0);
        AvSetTarget(s_sel.selected, agent);
    }
    if (agent && agent == s_sel.selected) {
        AvSetTarget(0, s_sel.automatic);
        AvSetTarget(agent, s_sel.automatic);
    }
    if (agent && agent == s_sel.hovered) {
        AvSetHoveredAgent(0);
        AvSetHoveredAgent(agent);
    }
}

// Starts a new history with the lowest cycle score as its only entry; angle and filter weight
// count besides distance. If nothing scores, the selection is cleared.
AgentId AvSelectNearest(u32 mask) {
    if (!CycleReference())
        return 0;
    CycleReset(mask);
    AvAgent* best = nullptr;
    float bestScore = 0;
    for (u32 i = 0; i < AvViewTableCount(); ++i) {
        AvAgent* v = AvGetView(i);
        const float s = v ? CycleScore(v) : -1.0f;
        if (s >= 0.0f && (!best || s < bestScore)) {
            best = v;
            bestScore = s;
        }
    }
    if (best)
        s_cycle.visited.InsertTail(best);
    return Finish(best);
}

AgentId AvSelectNext(u32 mask) {
    return CycleStep(mask, true);
}

AgentId AvSelectPrevious(u32 mask) {
    return CycleStep(mask, false);
}

// Style 0 draws with texture B, styles 1 and 2 with texture A, so one missing texture disables
// only its own styles. The new overlay is not kept here.
HandleRecord* AvCreateRing(u32 style, float halfSize) {
    ASSERT_MSG(style <= 2, "ring style above 2");
    HandleRecord* a = s_sel.ringA;
    HandleRecord* b = s_sel.ringB;
    if ((style == 0 && !b) || (style != 0 && !a))
        return nullptr;
    const AvSceneOps& scene = AvScene();
    HandleRecord* overlay = nullptr;
    if (style == 0) {
        const u32 ops[1] = {18};
        overlay = scene.overlayCreateRound(1, &b, halfSize, ops);
        const float setting[3] = {0.0f, 6.0f, 0.7853982f};
        if (overlay)
            scene.overlaySetStage(overlay, 1, setting);
    } else if (style == 1) {
        HandleRecord* const textures[2] = {a, a};
        const u32 ops[2] = {6, 6};
        overlay = scene.overlayCreateRound(2, textures, halfSize, ops);
        const float setting[3] = {0.0f, 3.0f, 0.25f};
        if (overlay)
            scene.overlaySetStage(overlay, 5, setting);
    } else {
        const u32 ops[1] = {2};
        overlay = scene.overlayCreateRound(1, &a, halfSize, ops);
    }
    return overlay;
}

void AvAgent::SetHovered(u32 on) {
    // Reduced to 0 or 1 so that it compares with the flag test; a repeated call then changes
    // nothing.
    on = on != 0;
    if (on == ((m_flags & AV_FLAG_HOVERED) != 0))
        return;
    const bool focus = m_agent == AvManagerFocusAgent();
    const bool targeted = (m_flags & AV_FLAG_TARGETED) != 0;
    if (on) {
        if (!focus && m_model)
            AvScene().modelAddEffect(m_model, kHoverEffect);
        // The target ring takes precedence: hovering a targeted agent adds the effect but leaves
        // its ring as it is.
        if (!targeted)
            CreateRing(0);
    } else {
        if (!focus && m_model)
            AvScene().modelRemoveEffect(m_model, kHoverEffect);
        if (!targeted)
            RemoveRing();
    }
    SetFlag(AV_FLAG_HOVERED, on);
}

void AvAgent::SetTargeted(u32 on) {
    on = on != 0;
    if (on == ((m_flags & AV_FLAG_TARGETED) != 0))
        return;
    if (on) {
        if (m_flags & AV_FLAG_HOVERED)
            RemoveRing();
        CreateRing(1);
        SetFlag(AV_FLAG_TARGETED, 1);
    } else {
        SetFlag(AV_FLAG_TARGETED, 0);
        RemoveRing();
        // An agent still under the pointer gets back the hover ring that the target ring had
        // replaced.
        if (m_flags & AV_FLAG_HOVERED)
            CreateRing(0);
    }
}

void AvAgent::SetSecondaryTarget(u32 on) {
    SetFlag(AV_FLAG_SECONDARY, on);
}

// Replaces the view's ring, so it has one at most; an unknown style or missing texture leaves it
// with none. The ring is sized by the selection bound and put at the view's present position.
void AvAgent::CreateRing(u32 selected) {
    if (!AvIsActive())
        return;
    AvHighlight h;
    GetHighlight(selected, &h);
    RemoveRing();
    if (h.ringStyle > 2) {
        LogPrintfA(2, "AvSelect: ring style %u of agent %u", h.ringStyle, m_agent);
        return;
    }
    m_ring = AvCreateRing(h.ringStyle, SelectionBound().radius);
    if (!m_ring)
        return;
    const AgentPos at = {m_position[0], m_position[1], m_plane, nullptr};
    AvWorld().overlaySetPosition(m_ring, &at, m_direction);
    AvScene().overlaySetColor(m_ring, h.colour);
}

// There is one ground marker at a time: the old one goes first, even if the new one cannot be
// placed.
void AvPlaceGroundMarker(const AgentPos& point) {
    HandleCloseSafe(s_sel.groundMarker);
    s_sel.groundMarker = nullptr;
    if (!AvIsActive())
        return;
    s_sel.groundMarker =
        AvScene().ghostPlace(AV_GROUND_MARKER_MODEL, point, 0.0f, GroundMarkerEnded, nullptr);
    if (!s_sel.groundMarker)
        LogPrintfA(2, "AvSelect: ground marker model %u not placed", AV_GROUND_MARKER_MODEL);
}

HandleRecord* AvGetGroundMarker() {
    return s_sel.groundMarker;
}

// The index also picks the model, so it must stay below 4. The old flag with that index is removed
// even when the call then returns 0.
u32 AvPlaceFlag(u32 index, const AgentPos& point) {
    ASSERT_MSG(index < AV_FLAG_MARKERS, "flag index above 3");
    AvRemoveFlag(index);
    if (!AvIsActive())
        return 0;
    // Filled with nulls up to the index: flag 2 on an empty array makes three slots.
    while (s_sel.flags.Count() <= index)
        s_sel.flags.Push(nullptr);
    HandleRecord* ghost = AvScene().ghostPlace(kFlagModels[index], point,
                                               std::numeric_limits<float>::infinity(), FlagEnded,
                                               nullptr);
    if (!ghost) {
        LogPrintfA(2, "AvSelect: flag model %u not placed", kFlagModels[index]);
        return 0;
    }
    s_sel.flags[index] = ghost;
    return 1;
}

void AvRemoveFlag(u32 index) {
    if (index < s_sel.flags.Count() && s_sel.flags[index]) {
        HandleClose(s_sel.flags[index]);
        s_sel.flags[index] = nullptr;
    }
}

HandleRecord* AvGetFlag(u32 index) {
    return index < s_sel.flags.Count() ? s_sel.flags[index] : nullptr;
}

// With the array freed, AvGetFlag answers null and AvRemoveFlag does nothing, as both check the
// count.
void AvFlagsShutdown() {
    for (HandleRecord* f : s_sel.flags)
        HandleCloseSafe(f);
    s_sel.flags.Free();
}
