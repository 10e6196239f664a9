// The render list (drawable frames back to front with depth keys) and the
// draw-command list made from it; both rebuilt only after an invalidation.
#include <algorithm>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrRecord.h"

namespace {

// Turns the tree of frames into a picture. A walk from the root, and then from each window, gives
// the frames depth keys, and an in-place sort by key puts them in order. A second step batches
// their models into viewport, model and custom-draw commands, which drawing replays. Invalidation
// empties the lists at once; the next query or draw rebuilds what it needs, the frame order first,
// as the commands are made from it. One static cache holds it all, and its generation number tells
// a running draw that its commands are gone.
enum : u32 { kDrawModels = 0, kCustomDraw = 1, kClientViewport = 2, kClipViewport = 3 };

// start is an index into the cache's models for kDrawModels and into its frames for the other
// kinds; count is used by kDrawModels alone.
struct Command {
    u32 kind, start, count;
};
static_assert(sizeof(Command) == 12);

struct Cache {
    TArray<FrFrameRecord*> render;
    bool renderValid = false;
    TArray<Command> commands;
    TArray<HGrModel> models;  // each holds a list reference
    // Raw pointers that the commands reach by index, so this list has to be emptied before a
    // record goes.
    TArray<FrFrameRecord*> frames;
    bool drawValid = false;
    u32 generation = 0;  // bumped whenever the draw list is cleared
    i32 records = 0;
    // Shows minus hides; below 0 the frames with FR_STATE_UI_LAYER are left out of the render
    // list.
    i32 uiCounter = 0;
    u32 rebuilds = 0;
};
Cache s_cache;

// Models waiting for their draw command. Each slot becomes one batch and slots are flushed in
// index order, so a frame's later layers stay above its earlier ones while frames of equal depth
// share batches.
struct Builder {
    std::vector<std::vector<HGrModel>> slots;
    FrRect current{};
    bool haveCurrent = false;
    bool visible = false;
};

FrRect Snap(const FrRect& r) {
    return {FrSnapToPixel(r.left), FrSnapToPixel(r.bottom), FrSnapToPixel(r.right),
            FrSnapToPixel(r.top)};
}

// Called when the commands are built and again when they run, so the viewport set follows the
// record's rectangles at draw time.
FrRect GroupRect(FrFrameRecord* rec, u32 kind) {
    return Snap(kind == kClientViewport ? rec->rect.client : FrRectClip(rec));
}

// The comparisons are strict: a rectangle that is empty or only touches the screen's edge counts
// as off screen.
bool OnScreen(const FrRect& r) {
    float w, h;
    FrScreenGetSize(&w, &h);
    return std::max(r.left, 0.0f) < std::min(r.right, w) &&
           std::max(r.bottom, 0.0f) < std::min(r.top, h);
}

// Clamps that also turn -0 into 0.
float AtLeast0(float v) {
    return v > 0.0f ? v : 0.0f;
}
float AtMost1(float v) {
    return v < 1.0f ? v + 0.0f : 1.0f;
}

// Frame models carry their place on the screen in their world transform
// (Reposition), so the view only lifts them into the depth range and the
// projection maps the viewport's own rectangle, in interface units, onto
// the viewport: what a model covers is where it shows, clipped to the
// viewport. An empty viewport shows nothing; its transform is left alone.
constexpr float kUiDepth = 1.0f;

void LoadViewportTransform(const FrGrViewport& v) {
    float sw, sh;
    FrScreenGetSize(&sw, &sh);
    // The viewport is in fractions of the screen: x from 0.25 to 0.75 on a screen 800 units wide
    // gives 200 to 600.
    const FrRect r{v.x0 * sw, v.y0 * sh, v.x1 * sw, v.y1 * sh};
    if (!(r.right > r.left && r.top > r.bottom))
        return;
    const FrGraphicsOps& gr = FrGr();
    gr.transIdentity(0);
    gr.transOrtho(0, &r, kUiDepth);
    const float lift[3] = {0, 0, kUiDepth / 2};
    gr.transIdentity(1);
    gr.transTranslate(1, lift);
}

// Checks the record and all its parents. Windows are not reached through their parents in Add, so
// a hidden parent has to be found here.
bool Blocked(const FrFrameRecord* rec) {
    for (; rec; rec = FrRelationParent(&rec->relation))
        if (rec->state & FR_STATE_NOT_DRAWN)
            return true;
    return false;
}

// Gives rec its key and its subtree higher ones. Neighbouring siblings with the same sortKey share
// a key; a change of sortKey starts above everything reached so far. Under key 0, siblings with
// sortKey 0, 0, 1, the first having one child, get 1, 1 and 3, because that child already took 2.
void Add(FrFrameRecord* rec, u32 key, u32* maxKey) {
    if (rec->state & FR_STATE_NOT_DRAWN)
        return;
    // While the interface is hidden such a frame is left out and keeps its former depthKey, but
    // its children are still visited.
    if (!(s_cache.uiCounter < 0 && (rec->state & FR_STATE_UI_LAYER))) {
        rec->depthKey = key;
        s_cache.render.Push(rec);
    }
    u32 reached = key;
    u32 childKey = key + 1;
    bool first = true;
    i32 previous = 0;
    FrRelation* rel = &rec->relation;
    for (FrRelation* c = rel->layers.Head(); c; c = rel->layers.Next(c)) {
        // Windows get their keys from RebuildRenderList instead; adding them here too would list
        // them twice.
        if (!c->record || (c->record->style & FR_STYLE_WINDOW))
            continue;
        if (!first && c->sortKey != previous)
            childKey = reached + 1;
        first = false;
        previous = c->sortKey;
        Add(c->record, childKey, &reached);
    }
    if (reached > *maxKey)
        *maxKey = reached;
}

u32 Key(u32 i) {
    return s_cache.render[i]->depthKey;
}

void Swap(u32 a, u32 b) {
    FrFrameRecord** r = s_cache.render.Ptr();
    FrFrameRecord* t = r[a];
    r[a] = r[b];
    r[b] = t;
}

// In-place quicksort by depth key. Equal keys end where this exact
// procedure leaves them, which decides what is drawn and hit on top.
void Sort() {
    struct Range {
        u32 lo, hi;
    };
    std::vector<Range> stack;
    u32 lo = 0, hi = s_cache.render.Count();
    if (hi - lo < 2)
        return;
    for (;;) {
        // hi is exclusive, and the middle frame becomes the pivot, parked at lo. This swap
        // reorders even equal keys: A, B, C with one key end as B, A, C.
        Swap(lo + (hi - lo) / 2, lo);
        u32 pivot = Key(lo);
        u32 p = lo, b = hi, q;
        for (;;) {
            ++p;
            while (p < hi && Key(p) <= pivot)
                ++p;
            q = b - 1;
            while (q > lo && Key(q) >= pivot)
                --q;
            // Once the scans have crossed, whatever lies between q and p equals the pivot and is
            // already in place, so neither range includes it.
            if (q < p)
                break;
            Swap(p, q);
            b = q;
        }
        Swap(lo, q);
        Range left{lo, q}, right{p, hi};
        u32 leftLen = q - lo, rightLen = hi - p;
        Range* next = nullptr;
        // The longer range waits on the stack while the shorter is sorted first, which keeps the
        // stack's depth logarithmic.
        if (leftLen < rightLen) {
            if (rightLen >= 2)
                stack.push_back(right);
            if (leftLen >= 2)
                next = &left;
        } else {
            if (leftLen >= 2)
                stack.push_back(left);
            if (rightLen >= 2)
                next = &right;
        }
        if (next) {
            lo = next->lo;
            hi = next->hi;
        } else {
            if (stack.empty())
                return;
            lo = stack.back().lo;
            hi = stack.back().hi;
            stack.pop_back();
        }
    }
}

// Gives back the references while the handles are still listed. The generation rises even if the
// list was already empty, so a running FrCacheDraw notices each clearing.
void ClearDrawList() {
    if (s_cache.models.Count())
        FrGr().modelsRelease(s_cache.models.Count(), s_cache.models.Ptr());
    s_cache.models.Truncate(0);
    s_cache.frames.Truncate(0);
    s_cache.commands.Truncate(0);
    s_cache.drawValid = false;
    ++s_cache.generation;
}

void RebuildRenderList() {
    ++s_cache.rebuilds;
    s_cache.render.Truncate(0);
    TArray<FrFrameRecord*> windows;
    FrWindowList(&windows);
    u32 maxKey = 0;
    Add(FrRootRecord(), 0, &maxKey);
    // maxKey + 1 is computed before the call raises maxKey, so each window starts above the root's
    // tree and every window before it.
    for (FrFrameRecord* w : windows)
        if (!Blocked(w))
            Add(w, maxKey + 1, &maxKey);
    Sort();
    ClearDrawList();
    s_cache.renderValid = true;
}

void Flush(Builder& b) {
    for (std::vector<HGrModel>& slot : b.slots) {
        if (slot.empty())
            continue;
        u32 start = s_cache.models.Count();
        for (HGrModel m : slot)
            s_cache.models.Push(m);
        // These references belong to the draw list and are returned in ClearDrawList.
        FrGr().modelsAddRef(u32(slot.size()), slot.data());
        s_cache.commands.Push(Command{kDrawModels, start, u32(slot.size())});
        slot.clear();
    }
}

void PutInSlot(Builder& b, u32 slot, HGrModel m) {
    if (b.slots.size() <= slot)
        b.slots.resize(slot + 1);
    b.slots[slot].push_back(m);
}

void BuildDrawList() {
    ++s_cache.rebuilds;
    static const struct {
        u32 first, last, kind;
    } kGroups[3] = {{0, 3, kClipViewport}, {4, 8, kClientViewport}, {9, 9, kClipViewport}};
    Builder b;
    bool firstFrame = true;
    u32 previousKey = 0;
    for (FrFrameRecord* rec : s_cache.render) {
        // Keys only rise along the sorted list, so the models collected so far must be drawn
        // before those of the new key.
        if (!firstFrame && rec->depthKey != previousKey)
            Flush(b);
        firstFrame = false;
        previousKey = rec->depthKey;
        u32 frameIndex = s_cache.frames.Count();
        s_cache.frames.Push(rec);
        bool customDue = rec->style & FR_STYLE_CUSTOM_DRAW;
        // Slots restart at 0 for each frame. Two plain frames with one depth key and one clip
        // rectangle, each with three layers of which 0 and 2 hold models, give two commands of two
        // models: both layers 0, then both layers 2.
        u32 slot = 0;
        const TArray<TArray<HGrModel>>& layers = rec->content.layers;
        bool frameEnds = false;
        for (const auto& g : kGroups) {
            FrRect r = GroupRect(rec, g.kind);
            if (!b.haveCurrent || r.left != b.current.left || r.bottom != b.current.bottom ||
                r.right != b.current.right || r.top != b.current.top) {
                b.current = r;
                b.haveCurrent = true;
                b.visible = OnScreen(r);
                // Pending models belong to the former viewport and must be drawn before it
                // changes. An off-screen rectangle emits no command, so they can keep waiting.
                if (b.visible) {
                    Flush(b);
                    s_cache.commands.Push(Command{g.kind, frameIndex, 0});
                }
            }
            if (!b.visible)
                continue;
            if (g.kind == kClientViewport && customDue) {
                s_cache.commands.Push(Command{kCustomDraw, frameIndex, 0});
                customDue = false;
            }
            for (u32 layer = g.first; layer <= g.last; ++layer) {
                bool added = false;
                // The shade is blended and would sort after the frame's own
                // opaque models inside one batch: it gets a batch of its own.
                if (layer == 0) {
                    if (HGrModel shade = FrContentShadeModel(rec))
                        PutInSlot(b, slot++, shade);
                }
                // Layer arrays reach only as far as the highest layer ever filled, so the frame
                // has no more models. The groups go on only while a custom draw is still due.
                if (layer >= layers.Count()) {
                    frameEnds = !customDue;
                    break;
                }
                for (HGrModel m : layers[layer]) {
                    PutInSlot(b, slot, m);
                    added = true;
                }
                if (added)
                    ++slot;
            }
            if (frameEnds)
                break;
        }
    }
    Flush(b);
    s_cache.drawValid = true;
}

// The order matters: rebuilding the render list clears the draw list, and the draw list is built
// from it.
void EnsureLists() {
    if (!s_cache.renderValid)
        RebuildRenderList();
    if (!s_cache.drawValid)
        BuildDrawList();
}

void FreeLists() {
    ClearDrawList();
    s_cache.render.Free();
    s_cache.commands.Free();
    s_cache.models.Free();
    s_cache.frames.Free();
    s_cache.renderValid = false;
}

}  // namespace

// Empties the render list at once instead of only marking it, so no pointer to a record about to
// be destroyed stays behind.
void FrRenderListInvalidate() {
    s_cache.renderValid = false;
    s_cache.render.Truncate(0);
    ClearDrawList();
    FrMousePointerRefresh();
}

void FrDrawListInvalidate() {
    ClearDrawList();
}

void FrCacheOnRecordCreated() {
    ++s_cache.records;
    FrRenderListInvalidate();
}

void FrCacheOnRecordDestroyed() {
    ASSERT_MSG(s_cache.records > 0, "more frame records destroyed than created");
    FrRenderListInvalidate();
    if (--s_cache.records == 0)
        FreeLists();
}

// Compares the masked bits as booleans: only a change between drawn and not drawn counts.
void FrCacheOnState(u32 before, u32 after) {
    if (bool(before & FR_STATE_NOT_DRAWN) != bool(after & FR_STATE_NOT_DRAWN))
        FrRenderListInvalidate();
}

// The pointer leads into the cache's own array and holds only until the next invalidation.
FrFrameRecord* const* FrCacheGetRenderList(u32* count) {
    if (!s_cache.renderValid)
        RebuildRenderList();
    *count = s_cache.render.Count();
    return s_cache.render.Ptr();
}

// A frame that the last rebuild left out returns the key of an earlier one.
u32 FrCacheGetDepth(FrFrameRecord* rec) {
    if (!s_cache.renderValid)
        RebuildRenderList();
    return rec->depthKey;
}

// Counts rebuilds of both lists, so a draw after a full invalidation adds 2.
u32 FrCacheRebuildCount() {
    return s_cache.rebuilds;
}

// Calls nest: two hides take the counter from 0 to -2, and the first show, to -1, still leaves the
// interface hidden.
void FrShowUi(u32 show) {
    bool was = s_cache.uiCounter >= 0;
    s_cache.uiCounter += show ? 1 : -1;
    if (was != (s_cache.uiCounter >= 0))
        FrRenderListInvalidate();
}

u32 FrIsUiShown() {
    return s_cache.uiCounter >= 0;
}

void FrCacheDraw(FrParam argument) {
    EnsureLists();
    const FrGraphicsOps& gr = FrGr();
    float sw, sh;
    FrScreenGetSize(&sw, &sh);
    FrGrViewport current{0, 0, 1, 1};
    gr.transPush(0);
    gr.transPush(1);
    LoadViewportTransform(current);
    u32 generation = s_cache.generation;
    for (u32 i = 0; i < s_cache.commands.Count(); ++i) {
        // Copied, because a custom-draw handler may clear the command array while this command is
        // being handled.
        Command c = s_cache.commands[i];
        switch (c.kind) {
        case kDrawModels:
            gr.modelsSetView(c.count, s_cache.models.Ptr() + c.start);
            gr.deviceRenderModels(nullptr, c.count, s_cache.models.Ptr() + c.start, 1);
            break;
        case kClientViewport:
        case kClipViewport: {
            FrRect r = GroupRect(s_cache.frames[c.start], c.kind);
            FrGrViewport v{AtLeast0(r.left / sw), AtLeast0(r.bottom / sh), AtMost1(r.right / sw),
                           AtMost1(r.top / sh)};
            // The rectangle may have moved since the commands were built. On a screen 800 wide, a
            // left edge of 900 gives x0 = 1.125 against x1 = 1, and the former viewport stays.
            if (v.x0 <= v.x1 && v.y0 <= v.y1) {
                gr.deviceSetViewport(nullptr, &v);
                current = v;
                LoadViewportTransform(current);
            } else {
                LogPrintfA(1,
                           c.kind == kClientViewport
                               ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                               : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                           double(v.x0), double(v.y0), double(v.x1), double(v.y1));
            }
            break;
        }
        case kCustomDraw: {
            FrFrameRecord* rec = s_cache.frames[c.start];
            if (rec->state & FR_STATE_NO_CUSTOM_DRAW)
                break;
            FrCustomDrawRecord record{argument, current.x0, current.y0, current.x1, current.y1};
            // The handler may destroy rec, which is not used after this call; the generation check
            // below then stops the loop.
            FrMsgSendTop(rec, FR_MSG_CUSTOM_DRAW, reinterpret_cast<FrParam>(&record), 0);
            break;
        }
        default:
            break;
        }
        // A handler that changed the frames ends this picture's commands;
        // the next picture draws the rebuilt lists.
        if (generation != s_cache.generation)
            break;
    }
    // Leaves the device with the whole screen as viewport, also when a handler cut the loop short.
    FrGrViewport full{0, 0, 1, 1};
    gr.deviceSetViewport(nullptr, &full);
    gr.transPop(1, 1);
    gr.transPop(0, 1);
}

// Draws the caller's models over the whole screen at once, without the cached lists and without
// taking references.
void FrCacheRenderOnScreen(u32 count, const HGrModel* models, u32 flags) {
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(0);
    gr.transPush(1);
    LoadViewportTransform(FrGrViewport{0, 0, 1, 1});
    gr.modelsSetView(count, models);
    gr.deviceRenderModels(nullptr, count, models, flags);
    gr.transPop(1, 1);
    gr.transPop(0, 1);
}
