// Items over agents: anchor projection, placement, background, hit test,
// click and hover, the item hash and the per-frame upward overlap pass.
#include "Ui/Game/AtBase.h"

#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "App/PrApi.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Chat/CtFilter.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/Game/AtName.h"
#include "Ui/Game/AtNumber.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"

namespace {

// Keeps small frames standing over agents in the view and stops the agent-attached ones from
// covering one another. AtBaseUpdate projects a point of the agent to the screen, measures the
// frame and derives its rectangle; AtAvoidUpdate runs the update for the hashed items, sorts them
// by height and pushes overlapping ones up before it places their frames. The hash, the two sorted
// lists, the materials and the icons are static state, so AtInitialize must run before an AtAvoid
// is built. AtBaseDefProc gives the item procedures their background, hit test, click and hover.
constexpr u32 kBucketsStart = 8;
constexpr u32 kBucketsMax = 1024;
constexpr u32 kBackgroundFlags = 992;

struct AtState {
    HGrMaterial materials[2] = {nullptr, nullptr};
    THash<AtAvoidNode> hash;
    bool ready = false;
    u32 live = 0;
    TList<AtAvoidNode> lists[2];
    u32 current = 0;
    HFrameImageList partyIcons = nullptr;
    TArray<AtAvoidNode*> order;  // the pass's scratch
    TArray<FrRect> rects;
};

AtState& S() {
    static AtState s;
    return s;
}

// The entries are positional and must keep the order of the fields in AtAgentOps.
const AtAgentOps kAgentDefaults = {
    [](AgentId agent) { return AvAgentIsLive(agent) ? 1u : 0u; },
    AvGetAgentPosition,
    AvGetAgentHeight,
    GmViewGetSize,
    [](float out[3]) {
        // Only the first result is wanted; the other two go to locals and are dropped.
        float at[3], fov = 0;
        GmCamGetView(out, at, &fov);
    },
    PrGetFlag,
    PrGetBubbleMode,
    CtFilterText,
    [](u32 player) { return ChCliGetContext() ? ChCliGetPlayerAgent(player) : AgentId(0); },
    AtPlayerNameStandInProc,
    PrGetValue,
    FrGetFontScale,
    AvGetCharAllegiance,
};
const AtAgentOps* s_agents = &kAgentDefaults;

const AtKindHooks kKindsDigits = {AtNumberInitialize, AtNumberShutdown};
const AtKindHooks* s_kinds = &kKindsDigits;

float Centre(const AtAvoidNode* n) {
    const FrRect& r = n->item->rect;
    return r.bottom + (r.top - r.bottom) * 0.5f;
}

// The comparisons are strict, so rectangles that only touch do not overlap. The stacking pass
// relies on this: an item moved up onto another's top edge counts as clear of it.
bool Overlap(const FrRect& a, const FrRect& b) {
    const float left = a.left > b.left ? a.left : b.left;
    const float right = a.right < b.right ? a.right : b.right;
    const float bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
    const float top = a.top < b.top ? a.top : b.top;
    return left < right && bottom < top;
}

// Zero size: the framework sizes the frame to its measure.
void Place(const AtBase* item) {
    FrFrameSetRect(item->frame, item->position, FrSize{0, 0});
}

}  // namespace

const AtAgentOps* AtDefaultAgentOps() {
    return &kAgentDefaults;
}
// Only the pointer is kept, so the table must outlive its use.
void AtSetAgentOps(const AtAgentOps* ops) {
    s_agents = ops ? ops : &kAgentDefaults;
}
const AtAgentOps& AtAgents() {
    return *s_agents;
}
// AtShutdown calls whichever table is set at that moment, so change it only while the module is
// shut down.
void AtSetKindHooks(const AtKindHooks* hooks) {
    s_kinds = hooks ? hooks : &kKindsDigits;
}

AtBase::AtBase(FrHandle f) : frame(f) {}
AtBase::~AtBase() = default;

u32 AtBase::Update() {
    return AtBaseUpdate(this);
}

// The key goes into the node alone; the base's agent field stays 0 until someone sets it. The hash
// is taken over the key's bytes, and AtAvoidFind must compute it the same way.
AtAvoid::AtAvoid(FrHandle f, AgentId key) : AtBase(f) {
    AtState& s = S();
    ASSERT_MSG(s.ready, "items over agents not initialised");
    node.key = key;
    node.item = this;
    u32 hash = 0;
    HashBytes(&hash, &node.key, sizeof node.key);
    s.hash.Add(&node, hash);
    ++s.live;
}

// The hash and the sorted lists point straight at the node inside this object, so both links must
// go before the memory does.
AtAvoid::~AtAvoid() {
    AtState& s = S();
    s.hash.Remove(&node);
    ListLinkUnlink(&node.sorted);
    ASSERT_MSG(s.live > 0, "item count below zero");
    --s.live;
}

void AtBaseHide(AtBase* item) {
    item->flags |= AT_OFF_SCREEN;
    FrFrameEnable(item->frame, 0);
}

void AtBaseShow(AtBase* item) {
    item->flags &= ~u32(AT_OFF_SCREEN);
    FrFrameEnable(item->frame, 1);
}

// Returns 1 with the anchor set in the parent's coordinates, or 0 with the item hidden when the
// agent is not live or its point falls outside the view. For a height of 60, the point is raised
// by 72 above the head and by 57 above the body.
u32 AtBaseProject(AtBase* item) {
    const AtAgentOps& a = AtAgents();
    if (!a.isLive(item->agent)) {
        AtBaseHide(item);
        return 0;
    }
    float p[3];
    a.position(item->agent, p);
    // z grows downward: up is minus.
    if (item->flags & AT_ABOVE_HEAD)
        p[2] -= a.height(item->agent) + 12.0f;
    else if (item->flags & AT_ABOVE_BODY)
        p[2] -= 0.75f * a.height(item->agent) + 12.0f;
    else
        p[2] += 2.0f;
    GrTransTransformPoints(GR_TRANS_CAMERA, false, 1, p);
    GrTransTransformPoints(GR_TRANS_PROJECTION, false, 1, p);
    // After the projection the third component serves as the divisor. A negative one gets
    // placeholder zeros here and is rejected by the test below.
    const float w = p[2];
    const float nx = w >= 0.0f ? p[0] / w : 0.0f;
    const float ny = w >= 0.0f ? p[1] / w : 0.0f;
    // A zero w gives an infinity or NaN: both count as outside.
    if (w < 0.0f || !(nx >= -1.0f && nx <= 1.0f) || !(ny >= -1.0f && ny <= 1.0f)) {
        if (!(item->flags & AT_OFF_SCREEN))
            AtBaseHide(item);
        return 0;
    }
    // The flag is tested first so that the frame is enabled only when the item comes back into
    // view, not on each update.
    if (item->flags & AT_OFF_SCREEN)
        AtBaseShow(item);
    FrPoint pos{};
    FrSize size{}, parent{};
    u32 geometryFlags = 0;
    FrFrameGetGeometry(FrFrameGetParent(item->frame), &pos, &size, &parent, &geometryFlags);
    // Maps -1..1 to the parent's size: nx 0.5 in a parent 800 wide gives 1.5 * 0.5 * 800 = 600.
    item->anchor = FrPoint{(nx + 1.0f) * 0.5f * size.width, (ny + 1.0f) * 0.5f * size.height};
    return 1;
}

// Centres a box of the given size on the anchor plus the offset, then shifts it sideways to stay
// one unit inside the view. In a view 800 wide, a box from 720 to 820 moves by 21 to 699..799. The
// right edge is tested first, so a box too wide for the view keeps its right side. Height is not
// limited, and the offset itself stays unchanged.
void AtBaseSetRect(AtBase* item, float w, float h) {
    FrRect r{item->anchor.x - w * 0.5f + item->offset.x, item->anchor.y - h * 0.5f + item->offset.y,
             item->anchor.x + w * 0.5f + item->offset.x, item->anchor.y + h * 0.5f + item->offset.y};
    float viewWidth = 0, viewHeight = 0;
    AtAgents().viewSize(&viewWidth, &viewHeight);
    if (r.right > viewWidth - 1.0f) {
        const float d = r.right - (viewWidth - 1.0f);
        r.left -= d;
        r.right = viewWidth - 1.0f;
    } else if (r.left < 1.0f) {
        const float d = 1.0f - r.left;
        r.left = 1.0f;
        r.right += d;
    }
    item->rect = r;
    item->position = FrPoint{r.left, r.bottom};
}

u32 AtBaseUpdate(AtBase* item) {
    if (!AtBaseProject(item))
        return 0;
    const FrHandle child = FrFrameGetChild(item->frame, 0);
    FrSize measured{};
    // The rectangle is sized from child 0 when there is one, so only that part takes part in the
    // overlap pass.
    FrFrameMeasure(&measured, child ? child : item->frame, FrSize{0, 0});
    const float w = measured.width + 3.0f, h = measured.height + 3.0f;
    AtBaseSetRect(item, w, h);
    if (child) {
        // The frame reaches below the rectangle of its first line.
        FrSize whole{};
        FrFrameMeasure(&whole, item->frame, FrSize{0, 0});
        item->position.y -= (whole.height + 3.0f) - h;
    }
    return 1;
}

AtBase* AtItemOf(const FrMessage* msg) {
    return msg->instance ? static_cast<AtBase*>(*msg->instance) : nullptr;
}

u32 AtBaseDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    AtBase* item = AtItemOf(msg);
    if (!item)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if ((item->flags & AT_BACKGROUND) && (p->dirty & 1))
            FrFrameAddQuad(msg->frame, FrRect{0, 0, p->width, p->height},
                           AtBackgroundMaterial(item->flags & AT_DARK), FrUv{1, 1}, FrUv{0, 0}, 0, nullptr);
        return 0;
    }
    // Always writes a result: 0 leaves the point to whatever lies behind. With child 1 enabled and
    // child 0 present, only the upper left part around child 0 answers. In a frame 60 high with
    // child 0 at 80 by 12, that means y above 38 and x below 90.
    case FR_MSG_HIT_TEST_CLIENT: {
        const auto* h = reinterpret_cast<const FrHitRecord*>(wparam);
        u32 hit = 0;
        if (item->flags & AT_CLICKABLE) {
            const FrHandle desc = FrFrameGetChild(msg->frame, 1);
            const FrHandle name = FrFrameGetChild(msg->frame, 0);
            if (!desc || !FrFrameIsEnabled(desc) || !name) {
                hit = 1;
            } else {
                FrSize n{};
                FrFrameMeasure(&n, name, FrSize{0, 0});
                hit = h->y > h->height - (n.height + 10.0f) && h->x < n.width + 10.0f ? 1u : 0u;
            }
        }
        *h->result = hit;
        return 1;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if ((item->flags & AT_CLICKABLE) && AtAgents().isLive(item->agent) && m->button == 0 && m->over) {
            // The record lives on this stack frame, so a receiver must copy what it wants to keep.
            const u32 record[2] = {(m->doubleClick & 1) ? 3u : 2u, item->agent};
            FrMsgBroadcast(AT_EVENT_SELECT, reinterpret_cast<FrParam>(record), 0);
        }
        return 1;
    }
    case FR_MSG_HOVER: {
        if ((item->flags & AT_CLICKABLE) && AtAgents().isLive(item->agent)) {
            const u32 agent = wparam ? item->agent : 0u;
            FrMsgBroadcast(AT_EVENT_HOVER, reinterpret_cast<FrParam>(&agent), 0);
        }
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

void AtInitialize() {
    AtState& s = S();
    const FrGraphicsOps& gr = FrGr();
    s.materials[0] = gr.buildColorMaterial(AT_BACKGROUND_NORMAL, kBackgroundFlags);
    s.materials[1] = gr.buildColorMaterial(AT_BACKGROUND_DARK, kBackgroundFlags);
    // The hash and the list offsets are set up once and survive AtShutdown; the materials, the
    // kinds and the icons are made again on each call.
    if (!s.ready) {
        ASSERT_MSG(s.live == 0, "items over agents alive before set-up");
        s.hash.Initialize(u32(offsetof(AtAvoidNode, hash)), kBucketsStart);
        s.hash.SetMaxSlots(kBucketsMax);
        for (TList<AtAvoidNode>& l : s.lists)
            l.SetLinkOffset(i32(offsetof(AtAvoidNode, sorted)));
        s.ready = true;
    }
    s_kinds->initialize();
    ASSERT_MSG(s.partyIcons == nullptr, "party icon list exists");
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(AT_PARTY_ICON_FILE, name);
    s.partyIcons = FrImageListCreateFromFile(0, 7, 0, 16, 16, 16, 16, name, 1);
}

void AtShutdown() {
    AtState& s = S();
    for (HGrMaterial& m : s.materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    // The frame goes with its item, so that no frame keeps a deleted one.
    while (AtAvoidNode* n = s.ready ? s.hash.Head() : nullptr) {
        AtAvoid* item = n->item;
        const FrHandle frame = item->frame;
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
        if (s.hash.Head() == n)
            delete item;  // a frame that refused to go
    }
    s_kinds->shutdown();
    HandleCloseSafe(s.partyIcons);
    s.partyIcons = nullptr;
}

void AtAvoidUpdate() {
    AtState& s = S();
    if (!s.ready)
        return;
    // The two lists take turns. The loop below unlinks each hashed node from last pass's list,
    // which leaves that list empty for the next turn.
    s.current ^= 1;
    TList<AtAvoidNode>& cur = s.lists[s.current];
    ASSERT_MSG(cur.IsEmpty(), "sorted list not empty");
    for (AtAvoidNode* n : s.hash) {
        n->item->Update();
        // Comes before the off-screen test so that a hidden item does not linger in the old list.
        // A new item is unlinked here before it was ever in a list.
        ListLinkUnlink(&n->sorted);
        if (n->item->flags & AT_OFF_SCREEN)
            continue;
        // After the last with a centre not above its own: ties keep creation order.
        const float c = Centre(n);
        AtAvoidNode* after = cur.Tail();
        while (after && Centre(after) > c)
            after = cur.Prev(after);
        if (after)
            cur.Insert(n, LIST_LINK_AFTER, after);
        else
            cur.InsertHead(n);
    }
    // The scan runs over a copy of the sorted rectangles; the moves go back
    // to the items as each is placed.
    TArray<AtAvoidNode*>& order = s.order;
    TArray<FrRect>& rects = s.rects;
    order.SetCount(0);
    rects.SetCount(0);
    for (AtAvoidNode* n : cur) {
        order.Push(n);
        rects.Push(n->item->rect);
    }
    const u32 count = order.Count();
    FrRect* r = rects.Ptr();
    for (u32 i = 0; i < count; ++i) {
        FrRect& it = r[i];
        // Checks item i against the ones already settled below it, nearest first. An item only
        // ever moves up, and those before i no longer move.
        for (u32 k = i; k-- > 0;) {
            const FrRect& p = r[k];
            if (!Overlap(p, it))
                continue;
            // Lifts the item until its bottom meets the other's top: with p at 10..30 and the item
            // at 25..45, d is 5 and the item ends at 30..50. The position takes the same shift
            // rather than the new bottom, which keeps the drop AtBaseUpdate gave to taller frames.
            const float d = p.top - it.bottom;
            it.bottom += d;
            it.top += d;
            order[i]->item->position.y += d;
            // Starts the scan again from i - 1, since the new place may overlap an item that was
            // clear before.
            k = i;
        }
        AtBase* item = order[i]->item;
        item->rect = it;
        Place(item);
    }
}

u32 AtAvoidLiveCount() {
    return S().live;
}

AtAvoid* AtAvoidFind(AgentId agent) {
    AtState& s = S();
    if (!s.ready)
        return nullptr;
    u32 hash = 0;
    HashBytes(&hash, &agent, sizeof agent);
    // Different agents can share a hash value, so the key decides.
    AtAvoidNode* n = s.hash.Find(hash, [agent](const AtAvoidNode* e) { return e->key == agent; });
    return n ? n->item : nullptr;
}

u32 AtAvoidBucketCount() {
    return S().ready ? S().hash.SlotCount() : 0u;
}

HFrameImageList AtPartyIconList() {
    return S().partyIcons;
}

// The argument is tested, not used as an index: AtBaseDefProc passes the masked flag, which is 2
// when set.
HGrMaterial AtBackgroundMaterial(u32 dark) {
    return S().materials[dark ? 1 : 0];
}

// Returns the full number of items even when it exceeds max, and writes no more than max, so a
// call with max 0 just counts. The order is that of the centres before the pass moved anything up.
u32 AtAvoidSortedItems(AtAvoid** out, u32 max) {
    AtState& s = S();
    u32 n = 0;
    if (!s.ready)
        return 0;
    for (AtAvoidNode* e : s.lists[s.current]) {
        if (n < max)
            out[n] = e->item;
        ++n;
    }
    return n;
}

// No item may be alive, because its node would still be linked into the destroyed table.
void AtTestResetHash() {
    AtState& s = S();
    ASSERT(s.ready && s.live == 0);
    s.hash.Destroy();
    s.hash.Initialize(u32(offsetof(AtAvoidNode, hash)), kBucketsStart);
    s.hash.SetMaxSlots(kBucketsMax);
}
