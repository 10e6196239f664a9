/*
 * Runs temporary models, called ghosts, that play a sequence at a fixed point or follow an agent,
 * and may face or beam to a target. AvGhostCreate takes a ghost from the spare list or allocates
 * one, and its triggers later end it through OnTrigger. AvGhostRelease moves it to the retired
 * list, and the next AvGhostRender makes it spare again before it draws the active ones.
 * AvGhostPlace wraps a ghost in a handle, so that either the owner's close or the ghost's own end
 * finishes it.
 */
#include "Engine/AgentView/AvGhost.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvSeq.h"

using IAgentView::CTrigger;

namespace {

constexpr u32 kKindGone = 11;
constexpr u32 kKindEnd = 12;
constexpr u32 kKindSequences = 17;
constexpr u32 kRecordSequence = 28;

constexpr i32 kOwnerLinkOffset = i32(offsetof(CTrigger, ownerLink));

using GhostList = TListDecl<AvGhost, i32(offsetof(AvGhost, link))>;

// Ties an agent to its ghost on the water, for AvGhostFind.
struct WaterPair {
    AgentId agent;
    AvGhost* ghost;
};

GhostList s_active;
GhostList s_retired;
GhostList s_spare;
// Triggers carry a position in this array instead of a pointer, so entries must not move or go
// away while ghosts are in use.
TArray<AvGhost*> s_all;  // by AvGhost::index; freed only at shut-down
TArray<WaterPair> s_water;

void OnTrigger(CTrigger* trigger);

AvGhost* GhostOf(CTrigger* trigger) {
    ASSERT(trigger->data < s_all.Count());
    return s_all[trigger->data];
}

// Linking the trigger to the ghost lets CleanUp cancel it if the ghost is released first.
void Schedule(AvGhost* g, u32 kind, float delay) {
    CTrigger* t = AvTriggerCreateCallback(kind, OnTrigger, {delay, 0, g->index});
    g->triggers.InsertTail(t);
}

void Unregister(AvGhost* g) {
    for (u32 i = 0; i < s_water.Count();) {
        if (s_water[i].ghost == g) {
            // The last pair fills the gap, so `i` stays put to test the pair just moved in.
            s_water[i] = s_water.Last();
            s_water.SetCount(s_water.Count() - 1);
        } else {
            ++i;
        }
    }
}

void PlacedEnded(AvGhost* g);
void DetachPlaced(AvGhost* g);

// Drops what the ghost holds but leaves it in its list, which the caller handles. The null model
// afterwards marks the ghost as released.
void CleanUp(AvGhost* g) {
    // The callback's address is what tells that `context` is a Placed; other ghosts may keep
    // anything there.
    if (g->onEnd == PlacedEnded)
        DetachPlaced(g);
    HandleCloseSafe(g->model);
    g->model = nullptr;
    while (CTrigger* t = g->triggers.Head())
        AvTriggerCancel(t);  // unlinks it and frees its records
    if (g->flags & AV_GHOST_WATER)
        Unregister(g);
}

void StartSequence(AvGhost* g, u32 key, float duration) {
    u32 count = 0, first = 0;
    AvModelExt().findSequence(g->model, key, &count, &first);
    // A key the model lacks falls back to sequence 0.
    const u32 index = count ? first : 0;
    u32 play = 2;
    // Duration 0 means the length of the sequence: one of 1.5 seconds ends the ghost after 1.5. A
    // negative duration ends it with delay 0, and INFINITY schedules no end, so the ghost stays
    // until AvGhostEnd or AvGhostRelease.
    if (duration == 0.0f) {
        duration = AvSeqLength(g->model, i32(index));
        play = 6;
    }
    AvModelExt().playSequenceIndex(g->model, index, play);
    if (duration != INFINITY)
        Schedule(g, kKindEnd, std::fmax(duration, 0.0f));
}

void OnTrigger(CTrigger* trigger) {
    AvGhost* g = GhostOf(trigger);
    switch (trigger->kind) {
    case kKindEnd: {
        if (g->onEnd)
            g->onEnd(g);
        // The running trigger leaves the list before any release, or CleanUp would cancel it while
        // it is being handled.
        g->triggers.Unlink(trigger);
        // The model may be gone if onEnd released the ghost; `s` is then 0 and AvGhostRelease
        // returns early. Otherwise a positive result keeps the ghost for that many more seconds
        // with the ending flag, and anything else, NaN included, releases it now.
        const float s = g->model ? AvModelExt().requestEnd(g->model, 1) : 0.0f;
        if (!(s > 0.0f)) {
            AvGhostRelease(g);
        } else {
            Schedule(g, kKindGone, s);
            g->flags |= AV_GHOST_ENDING;
        }
        break;
    }
    case kKindGone:
        g->triggers.Unlink(trigger);
        AvGhostRelease(g);
        break;
    case kKindSequences:
        while (IAgentView::EffectChar* e = trigger->entries.Head()) {
            ASSERT(e->type == kRecordSequence);
            AvModel().playSequence(g->model, e->words[0], 0);
            trigger->entries.Unlink(e);
            AvEffectCharFree(e);
        }
        g->triggers.Unlink(trigger);
        break;
    default:
        ASSERT_MSG(false, "ghost trigger of an unknown kind");
    }
}

// A reused ghost keeps its index and link offset, but its other fields are stale until
// AvGhostCreate sets them.
AvGhost* Take() {
    AvGhost* g = s_spare.Head();
    if (g) {
        s_spare.Unlink(g);
        return g;
    }
    g = new AvGhost();
    g->triggers.SetLinkOffset(kOwnerLinkOffset);
    g->index = s_all.Count();
    s_all.Push(g);
    return g;
}

// The view's point for a ghost: its attach point for the key when it has
// one, else its position raised by half its height with the flag.
void ViewPoint(AvAgent* view, u32 key, u32 half, float out[3]) {
    if (key && view->m_model) {
        AvPoint3 p;
        if (AvGetAttachPoint(view->m_model, key, &p)) {
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            return;
        }
    }
    out[0] = view->m_position[0];
    out[1] = view->m_position[1];
    // Up is negative z, so raising subtracts: z -100 with height 80 gives -140.
    out[2] = view->m_position[2] - (half ? view->SelectionBound().height * 0.5f : 0.0f);
}

// Passes the two end points to the model through effect colours 1 and 2, with 0 as the fourth
// value. False sends Update back to ordinary placement.
bool Beam(AvGhost* g, AvAgent* bound) {
    AvAgent* target = AvGetView(g->target);
    // A view without a model (its record was unknown) places the ghost
    // like a missing target does.
    if (!target || !target->m_model || !bound->m_model)
        return false;
    float a[3], b[3];
    ViewPoint(bound, g->attachKey, 1, a);
    ViewPoint(target, g->attachKey, 1, b);
    const float one[4] = {a[0], a[1], a[2], 0.0f};
    const float two[4] = {b[0], b[1], b[2], 0.0f};
    AvModelExt().setEffectColor(g->model, 1, one);
    AvModelExt().setEffectColor(g->model, 2, two);
    std::memcpy(g->position, bound->m_position, sizeof g->position);
    return true;
}

void Update(AvGhost* g, TArray<HGrModel>* list, float seconds) {
    // When the followed agent has no view, the ghost stays at its last position.
    AvAgent* bound = (g->flags & AV_GHOST_FOLLOW) ? AvGetView(g->agent) : nullptr;
    if (bound) {
        g->flags |= AV_GHOST_MOVED;
        if (!(g->flags & AV_GHOST_BEAM) || !Beam(g, bound))
            ViewPoint(bound, bound->m_model ? g->attachKey : 0, g->flags & AV_GHOST_HALF_HEIGHT,
                      g->position);
        // Runs after the placement above so that it replaces that height; 0.5 is subtracted to sit
        // just above the surface.
        if (g->flags & AV_GHOST_WATER)
            g->position[2] = AvWorld().waterLevel() - 0.5f;
    }
    if (g->flags & AV_GHOST_FACE) {
        if (AvAgent* target = AvGetView(g->target)) {
            const float dx = target->m_position[0] - g->position[0];
            const float dy = target->m_position[1] - g->position[1];
            // Reduces the offset to a unit vector on the ground: (3, 4) has length 5 and gives
            // (0.6, 0.8). A target at the same spot gives (0, 0), which is replaced by (1, 0)
            // further down.
            const float len = std::sqrt(dx * dx + dy * dy);
            g->direction[0] = len > 0.0f ? dx / len : 0.0f;
            g->direction[1] = len > 0.0f ? dy / len : 0.0f;
            g->flags |= AV_GHOST_MOVED;
        } else if (bound) {
            g->direction[0] = bound->m_direction[0];
            g->direction[1] = bound->m_direction[1];
            g->flags |= AV_GHOST_MOVED;
        }
    }
    if (g->direction[0] == 0.0f && g->direction[1] == 0.0f)
        g->direction[0] = 1.0f;
    // The model is repositioned just in frames that set the flag, which following and facing do
    // each time.
    if (g->flags & AV_GHOST_MOVED) {
        const float forward[3] = {g->direction[0], g->direction[1], 0.0f};
        AvModelExt().setPosition(g->model, g->position, forward);
    }
    AvModel().update(g->model, list, seconds, g->flags & AV_GHOST_ENDING);
    g->flags &= ~AV_GHOST_MOVED;
}

// The handle side of a placed ghost; `ghost` is null once it has ended.
struct Placed : RefObject {
    AvGhost* ghost = nullptr;
    AvGhostEndFn onEnd = nullptr;
    void* context = nullptr;
    HandleRecord* handle = nullptr;

    // The owner closed the handle while the ghost was still there.
    ~Placed() override {
        // Set while the ghost still runs. Detaching first keeps CleanUp from reaching back into
        // this object during its destruction.
        if (AvGhost* g = ghost) {
            DetachPlaced(g);
            AvGhostRelease(g);
        }
    }
};

// Valid just for ghosts whose context is a Placed. Both directions are cut, so neither side can
// reach the other afterwards.
void DetachPlaced(AvGhost* g) {
    static_cast<Placed*>(g->context)->ghost = nullptr;
    g->onEnd = nullptr;
    g->context = nullptr;
}

constexpr u32 kPlacedKey = HandleKey("avgh");

void PlacedEnded(AvGhost* g) {
    auto* p = static_cast<Placed*>(g->context);
    // Detaching first means that the close below, when it destroys `p`, does not release the ghost
    // as well; OnTrigger still has its ending to play.
    DetachPlaced(g);
    if (p->onEnd)
        p->onEnd(p->handle, p->context);
    // The handle is closed once, either by its owner beforehand or here, so after onEnd the owner
    // must forget it and not close it.
    HandleClose(p->handle);
}

}  // namespace

HandleRecord* AvGhostPlace(u32 modelFileId, const AgentPos& at, float lifetime, AvGhostEndFn onEnd,
                           void* context) {
    char16_t name[4];
    if (!AvFileIdToName(modelFileId, name))
        return nullptr;
    const AvPoint3 ground = AvGroundPoint(at);
    const float position[3] = {at.x, at.y, ground.z};
    // The lifetime follows the rules of StartSequence, so 0 lasts as long as the sequence and
    // INFINITY until the handle is closed.
    AvGhost* g = AvGhostCreateFromFile(name, 0, lifetime, position, AV_GHOST_NO_WAIT);
    if (!g)
        return nullptr;
    auto* p = new Placed();
    p->ghost = g;
    p->onEnd = onEnd;
    p->context = context;
    p->handle = HandleCreate(p, "HGhost", kPlacedKey, nullptr, nullptr);
    g->onEnd = PlacedEnded;
    g->context = p;
    return p->handle;
}

AvGhost* AvGhostCreate(HModel model, u32 key, float duration, const float position[3], u32 flags) {
    ASSERT_MSG(model, "ghost without a model");
    // Both flags decide the height, so they exclude each other.
    ASSERT_MSG((flags & (AV_GHOST_HALF_HEIGHT | AV_GHOST_WATER)) !=
                   (AV_GHOST_HALF_HEIGHT | AV_GHOST_WATER),
               "ghost at half height on the water");
    AvGhost* g = Take();
    g->agent = 0;
    g->attachKey = 0;
    g->onEnd = nullptr;
    g->context = nullptr;
    g->direction[0] = 1.0f;
    g->direction[1] = 0.0f;
    // Unless the flags include AV_GHOST_MOVED, Update does not place the model at first, so the
    // caller must have put it at `position` already.
    g->flags = flags;
    // The ghost holds its own reference; the caller keeps and closes its own, as
    // AvGhostCreateFromFile does.
    g->model = HandleDup(model);
    g->target = 0;
    std::memcpy(g->position, position, sizeof g->position);
    StartSequence(g, key, duration);
    s_active.InsertTail(g);
    return g;
}

AvGhost* AvGhostCreateFromFile(const char16_t* file, u32 key, float duration,
                               const float position[3], u32 flags) {
    // Without AV_GHOST_NO_WAIT, a file whose preload returns 0 gives null instead of a ghost.
    if (!(flags & AV_GHOST_NO_WAIT) && !AvModel().preload(file))
        return nullptr;
    HModel model = AvModel().create(file, position, (flags & AV_GHOST_BUILD_10) ? 10 : 2);
    if (!model)
        return nullptr;
    AvModelExt().setLayer(model, 2);
    AvGhost* g = AvGhostCreate(model, key, duration, position, flags);
    HandleClose(model);
    return g;
}

// Takes the agent's position once, or the origin without a view; AvGhostBindAgent is what makes
// the ghost follow.
AvGhost* AvGhostCreateAtAgent(HModel model, u32 key, float duration, AgentId agent, u32 flags) {
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (AvAgent* view = AvGetView(agent))
        ViewPoint(view, 0, flags & AV_GHOST_HALF_HEIGHT, at);
    const float forward[3] = {1.0f, 0.0f, 0.0f};
    AvModelExt().setPosition(model, at, forward);
    return AvGhostCreate(model, key, duration, at, flags);
}

void AvGhostBindAgent(AvGhost* ghost, AgentId agent) {
    ghost->agent = agent;
    ghost->attachKey = AvModelExt().linkLocation(ghost->model);
    ghost->flags |= AV_GHOST_FOLLOW | AV_GHOST_MOVED;
    if (ghost->flags & AV_GHOST_WATER)
        s_water.Push({agent, ghost});
}

void AvGhostFaceTarget(AvGhost* ghost, AgentId agent) {
    ghost->target = agent;
    ghost->flags |= AV_GHOST_FACE | AV_GHOST_MOVED;
}

// Shares `target` with AvGhostFaceTarget, so the later call sets the agent for both. The beam
// takes effect just while the ghost also follows an agent.
void AvGhostBeamTo(AvGhost* ghost, AgentId agent) {
    ghost->target = agent;
    ghost->flags |= AV_GHOST_BEAM | AV_GHOST_MOVED;
}

void AvGhostSetDirection(AvGhost* ghost, float dx, float dy) {
    ghost->direction[0] = dx;
    ghost->direction[1] = dy;
    // Facing is switched off because Update would otherwise overwrite this direction.
    ghost->flags = (ghost->flags & ~AV_GHOST_FACE) | AV_GHOST_MOVED;
}

void AvGhostSetScale(AvGhost* ghost, float scale) {
    if (scale != 0.0f)
        AvModel().setScale(ghost->model, scale);
}

void AvGhostSetTeamColor(AvGhost* ghost, u32 team) {
    HandleRecord* texture = AvModelExt().getTexture(ghost->model, 0);
    if (!texture)
        return;
    ColorAdjust adjust;
    ConstTeamColorAdjust(team, &adjust);
    AvModelExt().textureAdjust(texture, adjust);
    HandleClose(texture);
}

void AvGhostPlaySequence(AvGhost* ghost, u32 key) {
    AvModel().playSequence(ghost->model, key, 0);
}

// Makes a separate trigger per call, which is dropped unplayed if the ghost is released first.
void AvGhostQueueSequence(AvGhost* ghost, float delay, u32 key) {
    CTrigger* t = AvTriggerCreateCallback(kKindSequences, OnTrigger, {delay, 0, ghost->index});
    IAgentView::EffectChar* e = AvEffectCharAlloc();
    e->type = kRecordSequence;
    e->words[0] = key;
    t->entries.InsertTail(e);
    ghost->triggers.InsertTail(t);
}

void AvGhostEnd(AvGhost* ghost, float delay) {
    // AvGhostFind stops returning the ghost at once, although it stays visible until the delay and
    // its ending are over.
    if (ghost->flags & AV_GHOST_WATER)
        Unregister(ghost);
    Schedule(ghost, kKindEnd, delay);
}

AvGhost* AvGhostFind(AgentId agent) {
    for (const WaterPair& p : s_water)
        if (p.agent == agent)
            return p.ghost;
    return nullptr;
}

void AvGhostRelease(AvGhost* ghost) {
    if (!ghost->model)
        return;  // already released
    CleanUp(ghost);
    s_active.Unlink(ghost);
    // Goes to the retired list, not the spare one, so Take cannot hand the ghost out again before
    // the next AvGhostRender.
    s_retired.InsertTail(ghost);
}

u32 AvGhostRender(TArray<HGrModel>* list, float seconds) {
    while (AvGhost* g = s_retired.Head()) {
        s_retired.Unlink(g);
        s_spare.InsertTail(g);
    }
    const u32 before = list->Count();
    for (AvGhost* g : s_active)
        Update(g, list, seconds);
    // Tells whether any model was added to the list, not whether ghosts exist.
    return list->Count() != before;
}

void AvGhostShutdown() {
    // Calls CleanUp rather than AvGhostRelease, which would move ghosts out of the list being
    // walked. Retired and spare ghosts were cleaned up when released.
    for (AvGhost* g : s_active)
        CleanUp(g);
    // The links lie inside the ghosts, so the lists are emptied before the ghosts are deleted.
    s_active.UnlinkAll();
    s_retired.UnlinkAll();
    s_spare.UnlinkAll();
    for (AvGhost* g : s_all)
        delete g;
    s_all.Free();
    s_water.Free();
}

AvGhostCounts AvGhostGetCounts() {
    u32 counts[3] = {};
    const GhostList* lists[3] = {&s_active, &s_retired, &s_spare};
    for (u32 i = 0; i < 3; ++i)
        for (AvGhost* g : *lists[i]) {
            (void)g;
            ++counts[i];
        }
    return {counts[0], counts[1], counts[2], s_water.Count()};
}
