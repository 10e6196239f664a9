/*
 * Owns the view of every agent in a table indexed by agent id and drives them through update,
 * render and picking. AvAddView takes a view over and AvRemoveView detaches it from selection,
 * lists and partition before deleting it. AvManagerUpdate advances the views and places them again
 * in the partition; AvManagerRender then stamps those in sight, animates them and keeps their
 * models. AvManagerPick and AvViewIsVisible rely on the stamps and models of the latest render.
 * Focus, suspension and filter masks are shared state that the views' flags mirror, so changes
 * have to go through the functions here.
 */
#include "Engine/AgentView/AvManager.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvViews.h"
#include "Engine/Services/Partition.h"

namespace {

// A view becomes a pick candidate within the narrow margin but stays one within the wide margin,
// so it does not flicker in and out when the ray passes along its edge.
constexpr float kPickNearWiden = 0.125f;
constexpr float kPickNewWiden = 0.025f;
constexpr float kMinPickNoFocus = 500.0f;
constexpr float kFocusPickShare = 0.9f;
// Each unit of the weight a view returns from PassesFilter counts as 200 units of extra distance:
// weight 1 at distance 300 scores 500 and loses to weight 0 at 450.
constexpr float kFilterWeight = 200.0f;
constexpr float kMinModelScore = 20.0f;
constexpr u32 kStampA = 0;  // sight set 1
constexpr u32 kStampB = 1;  // sight set 0
// Cells a side the partition can hold.
constexpr float kMaxMapSide = 255.0f * 96.0f * float(AV_PARTITION_CELL_FACTOR);

// A view sits in `table` and in exactly one of `chars` and `others`, which is why both lists can
// use the same link. `frameModels` and `released` own their handles; `candidates` only points to
// views and has to be cleaned when one is removed.
struct Manager {
    u32 initialized = 0;
    TArray<AvAgent*> table;
    TList<AvAgent> chars;
    TList<AvAgent> others;
    Partition partition;
    TArray<HGrModel> frameModels;
    TArray<HModel> released;
    TArray<AvAgent*> candidates;
    u32 labelFilter = 0;
    u32 proximityFilter = 0;
    AgentId focusAgent = 0;
    u32 focusMarker = 0;
    u32 state = 0;
    i32 suspend = 0;
    u32 combat = 0;
};

Manager s_m;
AvManagerState s_state;
AvViewLookup s_lookup = nullptr;

// Copies suspension and the cinematic bit into the state that AvManagerGetState hands out. It must
// follow each change of either one; the other bits of `state` are not copied.
void SyncState() {
    s_state.suspended = s_m.suspend < 0;
    s_state.cinematic = (s_m.state & AV_STATE_CINEMATIC) != 0;
}

// Does nothing while the map has no usable bounds. The circle uses the selection radius, so a view
// can lie in several cells at once.
void PartitionPlace(AvAgent* view) {
    if (!s_m.partition.boundsSet)
        return;
    PartitionUpdateCircle(&s_m.partition, view, view->m_position[0], view->m_position[1],
                          view->SelectionBound().radius);
}

// A mask of 0 means that the filter is off, and no view passes it.
u32 Passes(AvAgent* view, u32 mask) {
    u32 w;
    return mask && view->PassesFilter(mask, &w);
}

void CloseAll(TArray<HandleRecord*>* handles) {
    for (HandleRecord* h : *handles)
        HandleCloseSafe(h);
    handles->SetCount(0);
}

// Cuts the empty slots off the end. With views at 1, 5 and 9 the table has 10 slots; once 9 is
// gone it shrinks to 6.
void ShrinkTable() {
    u32 n = s_m.table.Count();
    while (n && !s_m.table[n - 1])
        --n;
    s_m.table.SetCount(n);
}

void RemoveCandidate(AvAgent* view) {
    for (u32 i = 0; i < s_m.candidates.Count(); ++i) {
        if (s_m.candidates[i] == view) {
            s_m.candidates.DeleteUnordered(i);
            return;
        }
    }
}

// On each early return the partition stays without bounds: views are then not placed, AvQueryArea
// finds nothing and StampVisible stamps nothing. The finite check comes first because comparisons
// with NaN would let it slip past the size limit.
void SetBounds() {
    float rect[4];
    if (!AvScene().mapGetBounds(rect)) {
        LogPrintfA(2, "AvManager: no map rectangle, views are not partitioned");
        return;
    }
    for (u32 i = 0; i < 4; ++i) {
        if (!std::isfinite(rect[i])) {
            LogPrintfA(2, "AvManager: map rectangle not finite, views are not partitioned");
            return;
        }
    }
    // A rectangle larger than the grid holds keeps its lower corner.
    if (rect[2] - rect[0] > kMaxMapSide || rect[3] - rect[1] > kMaxMapSide) {
        LogPrintfA(2, "AvManager: map rectangle %g x %g cut to the partition's size",
                   double(rect[2] - rect[0]), double(rect[3] - rect[1]));
        if (rect[2] - rect[0] > kMaxMapSide)
            rect[2] = rect[0] + kMaxMapSide;
        if (rect[3] - rect[1] > kMaxMapSide)
            rect[3] = rect[1] + kMaxMapSide;
    }
    if (!(rect[2] > rect[0] && rect[3] > rect[1]))
        return;
    PartitionSetBounds(&s_m.partition, rect, AV_PARTITION_CELL_FACTOR);
}

// Stamps every view in a cell of a sight set near the eye with the new
// render counter.
void StampVisible() {
    Partition* p = &s_m.partition;
    // -1 marks a view outside the grid; the counter skips it.
    if (++p->stamp == 0xFFFFFFFFu)
        p->stamp = 0;
    if (!p->boundsSet || !p->columns || !p->rows)
        return;
    const float* eye = AvGetCameraEye();
    const float fc = MathFloorF((eye[0] - p->rect[0]) * p->scale);
    // Rows are counted down from the upper y edge, whereas columns are counted up from the lower x
    // edge.
    const float fr = MathFloorF((p->rect[3] - eye[1]) * p->scale);
    // An eye off the grid (or not a number) sees no cell.
    if (!(fc >= 0.0f && fc < float(p->columns) && fr >= 0.0f && fr < float(p->rows)))
        return;
    const i32 c = i32(fc), r = i32(fr);
    PartitionRange window;
    window.c0 = u8(c > AV_SIGHT_CELLS ? c - AV_SIGHT_CELLS : 0);
    window.r0 = u8(r > AV_SIGHT_CELLS ? r - AV_SIGHT_CELLS : 0);
    // The upper ends are exclusive, hence the + 1. An eye in column 0 gets columns 0 to
    // AV_SIGHT_CELLS, as far as the grid reaches.
    window.c1 = u8(std::min<i32>(c + AV_SIGHT_CELLS + 1, i32(p->columns)));
    window.r1 = u8(std::min<i32>(r + AV_SIGHT_CELLS + 1, i32(p->rows)));
    if (!PartitionGatherCells(p, window))
        return;
    for (PartitionCell* pc : p->result) {
        // Cells are stored row by row: with 10 columns, index 25 is column 5 of row 2.
        const u32 index = u32(pc - p->cells.Ptr());
        const u32 column = index % p->columns, row = index / p->columns;
        const u32 inSet1 = AvScene().sightSetHas(1, AV_SIGHT_LEVEL, column, row);
        const u32 inSet0 = AvScene().sightSetHas(0, AV_SIGHT_LEVEL, column, row);
        if (!inSet1 && !inSet0)
            continue;
        // One cell in sight is enough for a view that spans several, since each of its tags leads
        // to the same member record.
        for (PartitionTag* t : pc->tags) {
            PartitionMember* m = PartitionMemberOf(p, t->member);
            if (inSet1)
                m->owner[kStampA] = p->stamp;
            if (inSet0)
                m->owner[kStampB] = p->stamp;
        }
    }
    // The gathered list is shared with AvQueryArea, which asserts that it is empty on entry.
    p->result.SetCount(0);
}

// Records which part of frameModels each view added, so that AvManagerPick can test exactly those
// models. A view that drew nothing gets an empty range, as its old one would point at models of
// other views.
void AnimatePass(const TList<AvAgent>& list, float time) {
    for (AvAgent* view : list) {
        const u32 before = s_m.frameModels.Count();
        if (view->Animate(!AvViewIsVisible(view), time, &s_m.frameModels)) {
            view->m_submittedFirst = u16(before);
            view->m_submittedCount = u16(s_m.frameModels.Count() - before);
        } else {
            view->m_submittedFirst = 0;
            view->m_submittedCount = 0;
        }
    }
}

AvCharView* CharViewOf(AgentId agent) {
    return static_cast<AvCharView*>(AvGetCharView(agent));
}

void ReevaluateItemLabels() {
    for (AvAgent* view : s_m.others)
        if (view->m_kind == AV_KIND_ITEM)
            static_cast<AvItemView*>(view)->ReevaluateLabelBlock();
}

// Reads the table directly, past any installed lookup. AvAddView needs this to find the view it is
// about to replace.
AvAgent* TableView(AgentId agent) {
    return agent < s_m.table.Count() ? s_m.table[agent] : nullptr;
}

}  // namespace

AvManagerState* AvManagerGetState() {
    return &s_state;
}

// An installed lookup takes the place of the table in AvGetView and the getters built on it.
// Update, render and picking still walk the table.
void AvViewLookupInstall(AvViewLookup lookup) {
    s_lookup = lookup;
}

AvAgent* AvGetView(AgentId agent) {
    return s_lookup ? s_lookup(agent) : TableView(agent);
}

// The map must be ready at this point, because its bounds are read only here. PartitionInit comes
// before the member offset and the bounds are set.
void AvManagerInitialize() {
    ASSERT_MSG(!s_m.initialized, "agent-view manager started twice");
    s_m.chars.SetLinkOffset(AvAgentKindLinkOffset());
    s_m.others.SetLinkOffset(AvAgentKindLinkOffset());
    PartitionInit(&s_m.partition);
    s_m.partition.memberOffset = AvAgentPartitionOffset();
    SetBounds();
    s_m.table.SetCount(0);
    s_m.frameModels.SetCount(0);
    s_m.released.SetCount(0);
    s_m.candidates.SetCount(0);
    s_m.labelFilter = s_m.proximityFilter = 0;
    s_m.focusAgent = 0;
    s_m.focusMarker = 0;
    s_m.state = 0;
    s_m.suspend = 0;
    s_m.combat = 0;
    s_state = AvManagerState();
    s_m.initialized = 1;
}

void AvManagerShutdown() {
    if (!s_m.initialized)
        return;
    // Removing a view can shrink the table or take other views with it, so both the count and the
    // slot are checked again at each step.
    for (u32 i = s_m.table.Count(); i-- > 0;)
        if (i < s_m.table.Count() && s_m.table[i])
            AvRemoveView(s_m.table[i]);
    // Closed only after the views are gone, so models queued through AvReleaseModelLater during
    // their removal are closed as well.
    CloseAll(&s_m.released);
    CloseAll(&s_m.frameModels);
    s_m.table.Free();
    s_m.released.Free();
    s_m.frameModels.Free();
    s_m.candidates.Free();
    if (s_m.partition.boundsSet)
        PartitionClear(&s_m.partition);
    PartitionInit(&s_m.partition);
    s_m.partition.cells.Free();
    s_m.partition.result.Free();
    PoolFreeAll(&s_m.partition.pool);
    s_state = AvManagerState();
    s_m.initialized = 0;
}

bool AvManagerIsInitialized() {
    return s_m.initialized != 0;
}

// Takes ownership: the view must come from `new`, since AvRemoveView deletes it. The agent id must
// be nonzero and below AV_MAX_AGENT_ID, and a view already in the slot is removed first.
void AvAddView(AvAgent* view) {
    ASSERT_MSG(s_m.initialized, "agent-view manager not started");
    const AgentId agent = view->m_agent;
    ASSERT_MSG(agent && agent < AV_MAX_AGENT_ID, "agent id out of range");
    if (AvAgent* old = TableView(agent)) {
        LogPrintfA(2, "Agentview type %d replaced", int(old->m_kind));
        AvRemoveView(old);
    }
    // Checked after the replacement above, because removing the old view may have shrunk the table
    // below this slot.
    if (s_m.table.Count() <= agent) {
        const u32 from = s_m.table.Count();
        s_m.table.SetCount(agent + 1);
        for (u32 i = from; i <= agent; ++i)
            s_m.table[i] = nullptr;
    }
    s_m.table[agent] = view;
    (view->m_kind == AV_KIND_CHAR ? s_m.chars : s_m.others).InsertTail(view);
    PartitionPlace(view);
    if (s_m.labelFilter && Passes(view, s_m.labelFilter))
        view->SetFlag(AV_FLAG_LABEL_FILTER1, 1);
    if (s_m.proximityFilter && Passes(view, s_m.proximityFilter))
        view->SetFlag(AV_FLAG_LABEL_FILTER2, 1);
}

// Selection and OnRemove come first, while the table can still find the view. It must leave the
// list, the table and the partition before the delete, or they would keep a dangling pointer. The
// caller's pointer is invalid afterwards.
void AvRemoveView(AvAgent* view) {
    AvSelectCycleRemoved(view);
    if (view->m_flags & AV_FLAG_PICK_CANDIDATE)
        RemoveCandidate(view);
    AvSelectAgentRemoved(view->m_agent, view->m_kind == AV_KIND_CHAR);
    view->OnRemove();
    ListLinkUnlink(&view->m_kindLink);
    const AgentId agent = view->m_agent;
    ASSERT_MSG(agent < s_m.table.Count(), "view slot beyond the table");
    s_m.table[agent] = nullptr;
    if (agent + 1 == s_m.table.Count())
        ShrinkTable();
    if (s_m.partition.boundsSet)
        PartitionRemove(&s_m.partition, view);
    delete view;
}

AvAgent* AvGetCharView(AgentId agent) {
    AvAgent* v = AvGetView(agent);
    return v && v->m_kind == AV_KIND_CHAR ? v : nullptr;
}

AvAgent* AvGetGadgetView(AgentId agent) {
    AvAgent* v = AvGetView(agent);
    return v && v->m_kind == AV_KIND_GADGET ? v : nullptr;
}

AvAgent* AvGetItemView(AgentId agent) {
    AvAgent* v = AvGetView(agent);
    return v && v->m_kind == AV_KIND_ITEM ? v : nullptr;
}

u32 AvViewTableCount() {
    return s_m.table.Count();
}

const TList<AvAgent>& AvCharViewList() {
    return s_m.chars;
}

const TList<AvAgent>& AvOtherViewList() {
    return s_m.others;
}

// Models queued since the last update are closed first, so a handle given to AvReleaseModelLater
// stays open through a render in between.
void AvManagerUpdate(float seconds) {
    if (s_m.released.Count())
        CloseAll(&s_m.released);
    AvCharTickData(seconds);
    if (AvCharSequenceCongested()) {
        LogPrintfA(2, "Sequence queue congestion");
        AvCharSequenceFlush();
        // OnRemove is called here on views that stay in the table, so for a character it must
        // leave the view usable and able to take the call again at its real removal.
        for (AvAgent* view : s_m.table)
            if (view && view->m_kind == AV_KIND_CHAR)
                view->OnRemove();
    }
    // An update may remove views of other agents; the table is read afresh
    // at every step.
    for (u32 i = 0; i < s_m.table.Count(); ++i) {
        if (AvAgent* view = s_m.table[i]) {
            view->Update(seconds);
            // The view may have removed itself during Update; only one that still fills its slot
            // may be placed.
            if (i < s_m.table.Count() && s_m.table[i] == view)
                PartitionPlace(view);
        }
    }
}

bool AvViewIsVisible(const AvAgent* view) {
    const u32 stamp = s_m.partition.stamp;
    return view->m_partition.owner[kStampA] == stamp || view->m_partition.owner[kStampB] == stamp;
}

// The stamps come before the animation, which hands each view its visibility. The shadow pass
// follows both passes and appends to the same list, leaving the recorded ranges valid.
void AvManagerRender(float time, TArray<HGrModel>* list) {
    AvCharRenderPrepare(time);
    CloseAll(&s_m.frameModels);
    StampVisible();
    if (!s_m.chars.IsEmpty()) {
        const u32 mark = list->Count();
        AvScene().transPush(1);
        AvScene().transPush(0);
        AnimatePass(s_m.chars, time);
        AvScene().setBackBuffer();
        AvScene().transPop(1, 1);
        AvScene().transPop(0, 1);
        // What the character pass put into the caller's list itself shares
        // one view snapshot; the frame list follows below.
        const u32 n = list->Count() - mark;
        if (n)
            AvScene().modelsSetView(n, list->Ptr() + mark);
    }
    AnimatePass(s_m.others, time);
    AvShadowRenderPass(AvGetCameraEye(), &s_m.frameModels, time);
    // The caller gets duplicates and has to close them. The originals stay open for picking until
    // the next render.
    for (HGrModel model : s_m.frameModels)
        list->Push(HandleDup(model));
}

u32 AvPickCandidateCount() {
    return s_m.candidates.Count();
}

// Casts a ray from the screen point and returns the view with the lowest score, or null. A hit on
// a view's bounds wins over a hit on a model, even a nearer one, so model tests stop once a bounds
// hit exists.
AvAgent* AvManagerPick(u32 mask, const float point[2]) {
    float nearPoint[3], farPoint[3];
    AvScene().unproject(point, 0, nearPoint);
    AvScene().unproject(point, 1, farPoint);
    float r[3] = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (!(len > 0.0f) || !std::isfinite(len))
        return nullptr;
    for (float& c : r)
        c /= len;
    float limit = AV_PICK_RANGE;
    AvScene().mapIntersectRay(nearPoint, r, &limit);
    float bestCylinder = limit, bestModel = limit;
    float minScore = kMinPickNoFocus;
    if (AvAgent* focus = AvGetView(s_m.focusAgent)) {
        const float dx = focus->m_position[0] - nearPoint[0];
        const float dy = focus->m_position[1] - nearPoint[1];
        const float dz = focus->m_position[2] - nearPoint[2];
        // Bounds hits in front of the focus agent are ignored, so things close to the camera do
        // not block the pick: with the focus 1000 away, a score must be above 900. Model hits need
        // only kMinModelScore.
        minScore = kFocusPickShare * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const bool active = AvIsActive();
    for (AvAgent* view : s_m.candidates) {
        u32 w;
        const bool keep = AvViewIsVisible(view) && view->PassesFilter(mask, &w) && active &&
                          view->IsNearRay(nearPoint, r, limit, kPickNearWiden);
        // Views that fail lose their flag here. Those that keep it re-enter the emptied list in
        // the table loop below, without a second ray test.
        if (!keep)
            view->SetFlag(AV_FLAG_PICK_CANDIDATE, 0);
    }
    s_m.candidates.SetCount(0);
    AvAgent* cylinderHit = nullptr;
    AvAgent* modelHit = nullptr;
    for (AvAgent* view : s_m.table) {
        u32 w = 0;
        if (!view || !AvViewIsVisible(view) || !view->PassesFilter(mask, &w))
            continue;
        if (active) {
            if (view->m_flags & AV_FLAG_PICK_CANDIDATE) {
                s_m.candidates.Push(view);
            } else if (view->IsNearRay(nearPoint, r, limit, kPickNewWiden)) {
                s_m.candidates.Push(view);
                view->SetFlag(AV_FLAG_PICK_CANDIDATE, 1);
            }
        }
        float d = bestCylinder;
        if (view->HitTest(nearPoint, r, &d)) {
            // Capping at the limit lets a weighted view still count as a hit at the far end of the
            // range.
            const float score = std::min(float(w) * kFilterWeight + d, limit);
            if (score > minScore && score <= bestCylinder) {
                bestCylinder = score;
                cylinderHit = view;
            }
        }
        if (cylinderHit)
            continue;
        float m = bestModel;
        u32 hit = 0;
        const u32 first = view->m_submittedFirst, count = view->m_submittedCount;
        // The second bound guards against ranges that reach past the models now held.
        for (u32 i = first; i < first + count && i < s_m.frameModels.Count(); ++i)
            hit |= view->HitTestModel(s_m.frameModels[i], nearPoint, r, &m);
        if (hit) {
            const float score = std::min(float(w) * kFilterWeight + m, limit);
            if (score > kMinModelScore && score <= bestModel) {
                bestModel = score;
                modelHit = view;
            }
        }
    }
    return cylinderHit ? cylinderHit : modelHit;
}

void AvListViews(u32 mask, TArray<AgentId>* out) {
    for (AvAgent* view : s_m.table) {
        u32 w;
        if (view && view->PassesFilter(mask, &w))
            out->Push(view->m_agent);
    }
}

void AvQueryArea(const float rect[4], u32 mask, TArray<AgentId>* out) {
    Partition* p = &s_m.partition;
    ASSERT_MSG(p->result.Count() == 0, "partition result list in use");
    if (!p->boundsSet)
        return;
    const PartitionRange range = PartitionCellRange(p, rect);
    if (range.Empty() || !PartitionGatherCells(p, range)) {
        p->result.SetCount(0);
        return;
    }
    // A view spanning several cells is reported at the first cell where its
    // cells and the query's meet.
    for (PartitionCell* cell : p->result) {
        for (PartitionTag* t : cell->tags) {
            const PartitionMember* m = PartitionMemberOf(p, t->member);
            // For a view in columns 3 to 5 and a query starting at column 4, the larger start is
            // 4, so the tag in column 5 is skipped; rows work alike.
            if (t->column != std::max(m->range[0], range.c0) || t->row != std::max(m->range[1], range.r0))
                continue;
            auto* view = static_cast<AvAgent*>(t->member);
            u32 w;
            if (view->PassesFilter(mask, &w))
                out->Push(view->m_agent);
        }
    }
    p->result.SetCount(0);
}

// The new focus is stored before labels and filters are worked out, because item views compare
// their owner with it. The old view is evaluated again too, as its result may have depended on
// being the focus.
void AvManagerSetFocusAgent(AgentId agent) {
    AvAgent* oldView = AvGetView(s_m.focusAgent);
    if (AvCharView* c = CharViewOf(s_m.focusAgent))
        c->SetFocused(0);
    if (AvCharView* c = CharViewOf(agent))
        c->SetFocused(1);
    s_m.focusAgent = agent;
    s_m.focusMarker = 0;
    const AgentId own = AvCharClient().playerAgent(AvScene().playerNumber());
    if (agent == own)
        s_m.state &= ~AV_STATE_SPECTATING;
    else
        s_m.state |= AV_STATE_SPECTATING;
    ReevaluateItemLabels();
    if (AvAgent* v = AvGetView(agent))
        AvReevaluateFilters(v);
    if (oldView && oldView != AvGetView(agent))
        AvReevaluateFilters(oldView);
}

AgentId AvManagerFocusAgent() {
    return s_m.focusAgent;
}

// Puts the focus on a fixed point instead of an agent, so the focus agent becomes 0 and the view
// counts as spectating. The marker must exist.
void AvFocusMarker(u32 index) {
    AvAgent* oldView = AvGetView(s_m.focusAgent);
    if (AvCharView* c = CharViewOf(s_m.focusAgent))
        c->SetFocused(0);
    s_m.focusAgent = 0;
    s_m.state |= AV_STATE_SPECTATING;
    s_m.focusMarker = index;
    AvMarker marker;
    ASSERT_MSG(AvCharClient().getMarker(index, &marker), "focus on a marker that does not exist");
    const AgentPos at = {marker.x, marker.y, marker.plane, nullptr};
    const float point[3] = {marker.x, marker.y, AvWorld().altitudeAt(&at, 0.0f)};
    AvSetFocusPoint(point);
    ReevaluateItemLabels();
    if (oldView)
        AvReevaluateFilters(oldView);
}

u32 AvManagerFocusMarker() {
    return s_m.focusMarker;
}

void AvSetFocusPoint(const float point[3]) {
    for (u32 i = 0; i < 3; ++i)
        s_state.focus[i] = point[i];
}

const float* AvGetFocusPoint() {
    return s_state.focus;
}

// Calls nest, and only the step from 0 to -1 suspends anything. A resume that came early leaves
// the counter at 1, and the next suspend then merely brings it back to 0.
i32 AvSuspend() {
    if (s_m.suspend == 0) {
        AvSelectSuspend();
        for (AvAgent* view : s_m.table)
            if (view)
                view->SetFlag(AV_FLAG_SUSPENDED, 1);
    }
    --s_m.suspend;
    SyncState();
    return s_m.suspend;
}

// Only the return to 0 wakes the views. Selection comes last, when the counter and the flags
// already say active, in reverse of the order in AvSuspend.
i32 AvResume() {
    ++s_m.suspend;
    SyncState();
    if (s_m.suspend == 0) {
        for (AvAgent* view : s_m.table)
            if (view)
                view->SetFlag(AV_FLAG_SUSPENDED, 0);
        AvSelectResume();
    }
    return s_m.suspend;
}

bool AvIsActive() {
    return s_m.suspend >= 0;
}

// The result is cached in a flag on each view. New views get theirs in AvAddView, and
// AvReevaluateFilters renews it when something a filter depends on has changed.
void AvSetLabelFilter(u32 mask) {
    if (mask == s_m.labelFilter)
        return;
    for (AvAgent* view : s_m.table)
        if (view)
            view->SetFlag(AV_FLAG_LABEL_FILTER1, Passes(view, mask));
    s_m.labelFilter = mask;
}

void AvSetProximityFilter(u32 mask) {
    if (mask == s_m.proximityFilter)
        return;
    for (AvAgent* view : s_m.table)
        if (view)
            view->SetFlag(AV_FLAG_LABEL_FILTER2, Passes(view, mask));
    s_m.proximityFilter = mask;
}

void AvReevaluateFilters(AvAgent* view) {
    view->SetFlag(AV_FLAG_LABEL_FILTER1, Passes(view, s_m.labelFilter));
    view->SetFlag(AV_FLAG_LABEL_FILTER2, Passes(view, s_m.proximityFilter));
}

void AvSetViewState(u32 bits) {
    s_m.state |= bits;
    SyncState();
}

void AvClearViewState(u32 bits) {
    s_m.state &= ~bits;
    SyncState();
}

// Returns the matching bits themselves, so with several bits asked for, nonzero means that at
// least one is set.
u32 AvTestViewState(u32 bits) {
    return s_m.state & bits;
}

bool AvIsSpectating() {
    return AvScene().isObserving() || (s_m.state & AV_STATE_SPECTATING);
}

void AvSetOverheadMode(u32 mode) {
    s_state.overheadMode = mode;
}

u32 AvGetOverheadMode() {
    return s_state.overheadMode;
}

// The manager takes over the handle and closes it at the next update or at shutdown; the caller
// must not close it too.
void AvReleaseModelLater(HModel model) {
    s_m.released.Push(model);
}

// Enters are counted, so each needs its own AvCombatLeave before AvInCombat returns 0 again.
void AvCombatEnter() {
    ++s_m.combat;
}

void AvCombatLeave() {
    ASSERT_MSG(s_m.combat > 0, "combat counter lowered at 0");
    --s_m.combat;
}

u32 AvInCombat() {
    return s_m.combat;
}
