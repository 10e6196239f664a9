// Edits of editable textures: carried out at once when both textures are
// current and the frame's budget allows, else queued on the textures and
// run in order later, within the budget, or at once when a back end needs
// the texture. Shared data are separated before an edit (copy-on-write).
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgAdj.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMip.h"
#include "Engine/Image/ImgUnpack.h"

// Runs edits on texture pixels, or defers them as operations. The edit calls first make the
// handle's data exclusive, then either run a Process function directly or record a CIGrTextureOp
// through Queue. An operation is linked into the list of each texture it touches and leaves the
// queue only from the head of those lists, which keeps edits in call order. GrTexRunQueue drains
// one texture and goes on to the textures this unblocks; GrTextureEndFrame drives it over
// s_withOps. Changes are reported through MarkChanged or as a rectangle that GrTextureFlushRegions
// passes on. The work counter s_work spans all textures and returns to zero only in
// GrTextureBudgetReset.
enum : u32 { OP_ADJUST, OP_BLT, OP_COPY, OP_REMOVE_LEVEL, OP_UNPACK };

// One deferred edit, a node in up to two lists at once: the dst links chain it in the
// destination's list, the src links in the source's. The memory comes from MEMALLOC and MemZero
// without a constructor, so members must stay trivial. The union is read according to kind;
// OP_COPY uses none of it.
struct CIGrTextureOp {
    CIGrTexture2dData* src;  // a reference held
    CIGrTextureOp* srcPrev;
    CIGrTextureOp* srcNext;
    // Not a counted reference: the operations of a texture must be dropped before the texture is
    // freed, see GrTexDiscardOps.
    CIGrTexture2dData* dst;
    CIGrTextureOp* dstPrev;
    CIGrTextureOp* dstNext;
    u32 kind;
    union {
        float adjust[5];
        struct {
            u32 x, y;
            ImgRect rect;
            u32 levelOffset;
            u32 flags;
        } blt;
        u32 notify;
        u32 selector;
    };
};

namespace {

// Units of work per budget period. The charges below are 1 or 10, so 60 allows for example six
// large blended blits.
constexpr u32 BUDGET_ON = 60;
constexpr u32 BUDGET_OFF = 0xFFFFFFFF;

u32 s_work;
u32 s_limit = BUDGET_ON;

// The two module lists: textures with operations, textures with a region.
struct TexList {
    CIGrTextureData* head = nullptr;
    CIGrTextureData* tail = nullptr;
};
// Neither list holds a reference, so a texture has to leave both before it is freed;
// GrTexDiscardOps and GrTexLeaveRegionList do that.
TexList s_withOps;
TexList s_withRegion;

// Tested before an edit, while Charge comes after it, so the last edit may overshoot: at 59 a blit
// costing 10 still runs and leaves 69.
bool Budget() {
    return s_work < s_limit;
}

void Charge(u32 units) {
    s_work += units;
}

// ---- intrusive lists of textures (links in the texture data)

using LinkOf = CIGrTextureData** (*)(CIGrTextureData*, bool next);

// Returns the address of the link, not its value, so the list functions below can both read and
// write it and serve both lists with one body.
CIGrTextureData** OpsLink(CIGrTextureData* t, bool next) {
    return next ? &t->opsNext : &t->opsPrev;
}
CIGrTextureData** RegionLink(CIGrTextureData* t, bool next) {
    return next ? &t->regionNext : &t->regionPrev;
}

// A first element has no previous link, hence the comparison with the head; a texture alone in the
// list is found that way too.
bool InList(const TexList& l, CIGrTextureData* t, LinkOf link) {
    return *link(t, false) || l.head == t;
}

void ListRemove(TexList& l, CIGrTextureData* t, LinkOf link) {
    if (!InList(l, t, link))
        return;
    CIGrTextureData* prev = *link(t, false);
    CIGrTextureData* next = *link(t, true);
    (prev ? *link(prev, true) : l.head) = next;
    (next ? *link(next, false) : l.tail) = prev;
    *link(t, false) = *link(t, true) = nullptr;
}

// Inserts before the given element, or at the tail when it is null. A texture already in the list
// is taken out first, so inserting again moves it and cannot link it twice.
void ListInsertBefore(TexList& l, CIGrTextureData* t, CIGrTextureData* before, LinkOf link) {
    ListRemove(l, t, link);
    CIGrTextureData* prev = before ? *link(before, false) : l.tail;
    *link(t, false) = prev;
    *link(t, true) = before;
    (prev ? *link(prev, true) : l.head) = t;
    (before ? *link(before, false) : l.tail) = t;
}

void ListAppend(TexList& l, CIGrTextureData* t, LinkOf link) {
    ListInsertBefore(l, t, nullptr, link);
}

// ---- operation lists of a texture

CIGrTextureOp*& NextIn(CIGrTextureOp* op, const CIGrTextureData* t) {
    // The side is chosen by comparing with dst, so an edit of a texture from itself uses the dst
    // links only; HasSourceLink keeps it from being linked a second time.
    return op->dst == t ? op->dstNext : op->srcNext;
}
CIGrTextureOp*& PrevIn(CIGrTextureOp* op, const CIGrTextureData* t) {
    return op->dst == t ? op->dstPrev : op->srcPrev;
}

void OpAppend(CIGrTextureData* t, CIGrTextureOp* op) {
    ASSERT(t->opTail != nullptr || t->opHead == nullptr);
    PrevIn(op, t) = t->opTail;
    NextIn(op, t) = nullptr;
    if (t->opTail)
        NextIn(t->opTail, t) = op;
    else
        t->opHead = op;
    t->opTail = op;
}

void OpUnlinkFrom(CIGrTextureData* t, CIGrTextureOp* op) {
    CIGrTextureOp* prev = PrevIn(op, t);
    CIGrTextureOp* next = NextIn(op, t);
    (prev ? NextIn(prev, t) : t->opHead) = next;
    (next ? PrevIn(next, t) : t->opTail) = prev;
    // A texture without operations leaves s_withOps at once, so the walk in GrTextureEndFrame does
    // not meet it.
    if (!t->opHead)
        ListRemove(s_withOps, t, &OpsLink);
}

// The source link is used only when the source is another texture.
bool HasSourceLink(const CIGrTextureOp* op) {
    return op->src && op->src != op->dst;
}

// Unlinks and frees the operation, dropping its source reference.
void OpDrop(CIGrTextureOp* op) {
    OpUnlinkFrom(op->dst, op);
    if (HasSourceLink(op))
        OpUnlinkFrom(op->src, op);
    // The pointer is saved because the operation is freed first. Release comes last: it may
    // destroy the source, whose list must no longer hold this operation by then.
    CIGrTexture2dData* src = op->src;
    MemFree(op);
    if (src)
        src->Release();
}

// Appends to both textures' lists in one go, so two textures hold the operations they share in the
// same order and cannot wait on each other crosswise. The caller fills in the union afterwards.
CIGrTextureOp* Queue(u32 kind, CIGrTexture2dData* dst, CIGrTexture2dData* src) {
    auto* op = static_cast<CIGrTextureOp*>(MEMALLOC(sizeof(CIGrTextureOp), 0));
    MemZero(op, sizeof(*op));
    op->kind = kind;
    op->dst = dst;
    op->src = src;
    if (src)
        src->AddRef();
    OpAppend(dst, op);
    if (HasSourceLink(op))
        OpAppend(src, op);
    // Moves the textures to the back of the walk even when they were already listed, the source
    // behind the destination.
    ListAppend(s_withOps, dst, &OpsLink);
    if (src)
        ListAppend(s_withOps, src, &OpsLink);
    return op;
}

// Without an operation, asks whether an edit may skip the queue. With one, it must head the list
// of t: if X is adjusted and then blitted to Y, the blit is second in X's list, so Y waits for the
// adjustment. The destination of a copy need not be ready, since its content is still to come from
// that copy.
bool MayRun(const CIGrTextureOp* op, const CIGrTextureData* t) {
    if (!op)
        return t->IsCurrent();
    return t->opHead == op && (t->ready || (op->kind == OP_COPY && op->dst == t));
}

void CheckEditable(const CIGrTexture2dData* t) {
    ASSERT(t->flags & GR_TEX_EDITABLE);
    ASSERT(!(t->flags & GR_TEX_TARGET));
}

void WholeRegion(CIGrTextureData* t) {
    GrTexRegionChanged(t, {0, 0, t->size.width, t->size.height});
}

// ---- performing

void ProcessAdjust(CIGrTexture2dData* t, const float* a) {
    if (!t->hasContent)
        return;
    ImgAdjMatrix m;
    ImgAdjMatrixInit(&m);
    // Brightness 0 and contrast 1 are neutral, as are 0, 1, 1 for the other three; a neutral group
    // leaves the matrix as it was.
    if (a[0] != 0.0f || a[1] != 1.0f)
        ImgAdjBrightnessContrast(&m, a[0], a[1]);
    if (a[2] != 0.0f || a[3] != 1.0f || a[4] != 1.0f)
        ImgAdjHueSaturation(&m, a[2], a[3], a[4]);
    if (t->pixels)
        ImgAdjApply(t->pixels, t->format, &t->size, t->levelCount, &m);
    // Region and charge apply even when there are no pixels in memory.
    WholeRegion(t);
    Charge(1);
}

void ProcessUnpack(CIGrTexture2dData* t, u32 selector) {
    if (!t->hasContent)
        return;
    // Only ARGB 8888 and DXT5 unpack; other formats come from files.
    if (t->format != IMG_FMT_ARGB8888 && t->format != IMG_FMT_DXT5) {
        LogPrintfW(2, u"ProcessUnpack(): No unpacking of format %u", u32(t->format));
        return;
    }
    if (t->pixels)
        ImgUnpackLevels(t->pixels, t->format, &t->size, t->levelCount, selector);
    WholeRegion(t);
    Charge(1);
}

void ProcessRemoveLevel(CIGrTexture2dData* t, u32 notify) {
    if (!t->hasContent)
        return;
    ImgSize block = ImgFmtGetBlockSize(t->format);
    // Refuses when one level is left or either side is already down to the format's block side:
    // with 4x4 blocks, a 16x4 texture keeps its levels although its width could still be halved.
    if (t->levelCount <= 1 || t->size.width == block.width || t->size.height == block.height) {
        LogPrintfW(2, u"ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    // Old level 1 becomes level 0: 256x128 with 8 levels turns into 128x64 with 7. Sides are
    // rounded down but stay at least 1.
    const ImgSize size{std::max(1u, t->size.width >> 1), std::max(1u, t->size.height >> 1)};
    const u32 count = t->levelCount - 1;
    if (t->pixels) {
        ImgLevelTable* smaller = ImgMemCreate(t->format, size, count, nullptr);
        ImgBltLevels(smaller, nullptr, t->format, nullptr, t->pixels + 1, nullptr, t->format,
                     nullptr, size, count, 0, nullptr);
        // Freed only after the blit, which reads the old table from its second entry on.
        GrImageFree(t->pixels);
        t->pixels = smaller;
    }
    t->size = size;
    t->levelCount = count;
    if (notify)
        t->MarkChanged();
}

void Perform(CIGrTextureOp* op) {
    CIGrTexture2dData* t = op->dst;
    CheckEditable(t);
    switch (op->kind) {
    case OP_ADJUST:
        ProcessAdjust(t, op->adjust);
        break;
    case OP_BLT:
        GrTexProcessBlt(t, op->src, op->blt.x, op->blt.y, op->blt.rect, op->blt.levelOffset,
                        op->blt.flags);
        break;
    case OP_COPY:
        t->CopyFrom(op->src);
        break;
    case OP_REMOVE_LEVEL:
        ProcessRemoveLevel(t, op->notify);
        break;
    case OP_UNPACK:
        ProcessUnpack(t, op->selector);
        break;
    default:
        AssertFatal("operation kind", TL_FILE, __LINE__);
    }
}

CIGrTexture2dData* As2d(CIGrTextureData* d) {
    ASSERT(d->GetKind() == GR_TEX_KIND_2D);
    return static_cast<CIGrTexture2dData*>(d);
}

// The data an edit through this handle may change: shared data are copied
// first and the handle's ref moves to the copy.
CIGrTexture2dData* MakeExclusive(HGrTexture texture) {
    // The clone is made while the handle still uses the old data, since ReleaseUser may give up
    // its last use. If the clone's content is still to come by a queued copy, the edit queues up
    // behind that copy.
    CIGrTextureRef* ref = GrTextureRefFromHandle(texture);
    CIGrTexture2dData* d = As2d(ref->data);
    if (!d->PrepareExclusive()) {
        auto* copy = As2d(d->Clone(d->flags));
        d->ReleaseUser(ref);
        ref->data = copy;
        copy->AddUser(ref, false);
        ++g_grTexCopyCount;
        d = copy;
    }
    CheckEditable(d);
    return d;
}

}  // namespace

// ---- seams of the texture data

bool GrTexHasOps(const CIGrTextureData* data) {
    return data->opHead != nullptr;
}

// Runs operations from the head of the list, both those that write this texture and those that
// read it. It stops at the first one whose other texture is not prepared. Unforced, the budget is
// tested again before each operation.
void GrTexRunQueue(CIGrTextureData* data, bool forced) {
    if (!data->opHead || !MayRun(data->opHead, data) || (!forced && !Budget()))
        return;
    // Dropping an operation releases its source, which may be this texture; the reference keeps it
    // alive until the end.
    data->AddRef();
    while (CIGrTextureOp* op = data->opHead) {
        if (!forced && !Budget())
            break;
        // The other texture of the operation, or null when there is no source or the texture edits
        // itself.
        CIGrTextureData* q = op->dst == data ? op->src : op->dst;
        if (q == data)
            q = nullptr;
        if (q && !MayRun(op, q)) {
            // The load may run queued operations itself, this one included, so the head is read
            // afresh instead of going on with op.
            if (forced && GrTexFileForceLoad(q))
                continue;
            break;
        }
        // OpDrop may release the last reference to q, which is still needed for the call after it.
        if (q)
            q->AddRef();
        Perform(op);
        OpDrop(op);
        // With this operation gone, the next one of q may have come to the head, so its queue is
        // tried too.
        if (q) {
            GrTexRunQueue(q, forced);
            q->Release();
        }
    }
    if (!data->opHead)
        ListRemove(s_withOps, data, &OpsLink);
    data->Release();
}

// Drops operations from the tail while nobody needs their result: writes into this texture, and
// reads from it whose destination has no users and nothing queued after them. It stops at the
// first read that another texture still needs, because the writes before it supply that read's
// input.
void GrTexCancelTrailing(CIGrTextureData* data) {
    while (CIGrTextureOp* op = data->opTail) {
        CIGrTextureData* other = op->dst;
        if (other != data && !(other->opTail == op && other->users == 0))
            break;
        OpDrop(op);
    }
}

void GrTexDiscardOps(CIGrTextureData* data) {
    while (CIGrTextureOp* op = data->opHead)
        OpDrop(op);
    ListRemove(s_withOps, data, &OpsLink);
}

void GrTexLeaveRegionList(CIGrTextureData* data) {
    ListRemove(s_withRegion, data, &RegionLink);
}

// Keeps one bounding rectangle per texture, right and bottom exclusive: {0,0,4,4} followed by
// {8,8,12,12} gives {0,0,12,12}, untouched texels included. While resend is set no rectangle is
// recorded.
void GrTexRegionChanged(CIGrTextureData* t, const ImgRect& r) {
    if (t->resend)
        return;
    if (InList(s_withRegion, t, &RegionLink)) {
        t->region.left = std::min(t->region.left, r.left);
        t->region.top = std::min(t->region.top, r.top);
        t->region.right = std::max(t->region.right, r.right);
        t->region.bottom = std::max(t->region.bottom, r.bottom);
    } else {
        t->region = r;
        ListAppend(s_withRegion, t, &RegionLink);
    }
}

void GrTexQueueCopy(CIGrTexture2dData* dst, CIGrTexture2dData* src) {
    Queue(OP_COPY, dst, src);
    dst->MarkChanged();
}

void GrTexProcessBlt(CIGrTexture2dData* t, CIGrTexture2dData* s, u32 x, u32 y, ImgRect r, u32 l,
                     u32 flags) {
    if (!t->hasContent)
        return;
    ASSERT(t->ready);
    bool allocated = false;
    if (!t->pixels) {
        t->pixels = ImgMemCreate(t->format, t->size, t->levelCount, nullptr);
        allocated = true;
    }
    s->ReloadIfDiscarded();
    ASSERT(s->pixels != nullptr);
    ASSERT(s->ready);
    // A new block is zeroed unless the blit writes all of it, decided on the
    // clipped rectangle; the back ends hear of it even when nothing is copied.
    struct Fresh {
        CIGrTexture2dData* t;
        bool on;
        void Zero() {
            for (u32 k = 0; on && k < t->levelCount; ++k)
                MemZero(t->pixels[k], u32(ImgCalcFormatLevelBytes(t->format, t->size, k)));
        }
        // Covers the early returns below: a block allocated here is zeroed and announced although
        // nothing was blitted. An existing block keeps its texels.
        ~Fresh() {
            if (on) {
                Zero();
                t->MarkChanged();
            }
        }
    } early{t, allocated};
    if (!s->hasContent)
        return;
    if (t->levelCount == 0 || l >= s->levelCount) {
        LogPrintfW(2, u"ProcessBlt(): Level offset beyond available level data");
        return;
    }
    // Formats come from files: a pair the image library cannot serve is
    // refused here rather than asserted there.
    const u32 dstFlags = ImgFmtGetFlags(t->format);
    const ImgConverter *first, *second;
    // An alpha-only blit requires the colour flag on the destination, a colour-only blit the alpha
    // flag.
    if (((flags & IMG_BLT_ALPHA_ONLY) && !(dstFlags & IMG_FMT_FLAG_COLOR)) ||
        ((flags & IMG_BLT_COLOR_ONLY) && !(dstFlags & IMG_FMT_FLAG_ALPHA)) ||
        !ImgBltResolve(t->format, s->format, flags, 1, &first, &second)) {
        LogPrintfW(2, u"ProcessBlt(): No conversion from format %u to %u with flags %u",
                   u32(s->format), u32(t->format), flags);
        return;
    }
    const u32 tw = std::max(1u, t->size.width), th = std::max(1u, t->size.height);
    const ImgSize ss{std::max(1u, s->size.width >> l), std::max(1u, s->size.height >> l)};
    // Clamping keeps tw - x from wrapping below zero. A position past the edge leaves no room, so
    // the test further down refuses it as empty.
    x = std::min(x, tw);
    y = std::min(y, th);
    // The sums are 64-bit because the rectangle may reach up to 0xFFFFFFFF. With a 128-wide
    // source, a 256-wide destination and x at 200, right is clipped to 128 and then to 56.
    u64 right = std::min<u64>(r.right, ss.width);
    u64 bottom = std::min<u64>(r.bottom, ss.height);
    right = std::min<u64>(right, u64(r.left) + tw - x);
    bottom = std::min<u64>(bottom, u64(r.top) + th - y);
    if (r.left >= right || r.top >= bottom) {
        LogPrintfW(2, u"ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    r.right = u32(right);
    r.bottom = u32(bottom);
    // Cannot wrap, as l was checked against the source's level count. With 8 levels here, 10 in
    // the source and l at 3, n is 7 and the last level is left over.
    const u32 n = std::min(t->levelCount, s->levelCount - l);
    u32 result = 0;
    // The whole destination is overwritten, so its old content does not matter. The clipping above
    // already implies x and y of 0 here. Levels the source lacks are generated from those copied.
    if (tw == ss.width && th == ss.height && r.left == 0 && r.top == 0 && r.right == ss.width &&
        r.bottom == ss.height) {
        ImgBltLevels(t->pixels, nullptr, t->format, nullptr, s->pixels + l, nullptr, s->format,
                     nullptr, t->size, n, flags, &result);
        if (n < t->levelCount)
            ImgMipGenerate(t->pixels, t->format, t->size, nullptr, n, t->levelCount);
    } else {
        // A partial blit leaves other texels and perhaps whole levels unwritten, so a new block
        // has to be zeroed before it, not after.
        early.Zero();
        // Only the levels both textures have: the source may have fewer.
        ImgBltRect(t->pixels, nullptr, t->format, x, y, t->size, nullptr, s->pixels + l, nullptr,
                   s->format, r, ss, nullptr, n, flags, &result);
    }
    if (result == IMG_BLT_THROUGH_ARGB)
        GrPerfBlitWarning(TL_FILE, __LINE__, u"ProcessBlt()", t->format, s->format, flags);
    // The blit is done; without this the destructor would zero the result of a new block.
    early.on = false;
    if (allocated)
        t->MarkChanged();
    else if (l != 0)
        WholeRegion(t);
    else
        GrTexRegionChanged(t, {x, y, x + r.right - r.left, y + r.bottom - r.top});
    // Only blended blits are charged, by the source's full size and not the size at level l: 64x64
    // costs 1, 128x32 costs 10.
    if (flags & IMG_BLT_BLEND)
        Charge(s->size.width > 64 || s->size.height > 64 ? 10 : 1);
}

// Takes raw levels without a source texture. Unlike GrTexProcessBlt it does no clipping of its
// own, generates no missing levels and charges nothing.
void GrTexProcessBltApply(CIGrTexture2dData* t, ImgLevelTable* srcLevels, ImgPixelFormat srcFormat,
                          const ImgSize& srcSize, u32 srcLevelCount, u32 x, u32 y, u32 w, u32 h) {
    ASSERT(t->ready);
    bool allocated = false;
    if (!t->pixels) {
        // Zeroed: the back ends upload the whole sheet, unused parts too.
        t->pixels = ImgMemCreate(t->format, t->size, t->levelCount, nullptr);
        for (u32 k = 0; k < t->levelCount; ++k)
            MemZero(t->pixels[k], u32(ImgCalcFormatLevelBytes(t->format, t->size, k)));
        allocated = true;
    }
    u32 result = 0;
    ImgBltRect(t->pixels, nullptr, t->format, x, y, t->size, nullptr, srcLevels, nullptr, srcFormat,
               {0, 0, w, h}, srcSize, nullptr, std::min(t->levelCount, srcLevelCount), 0, &result);
    if (result == IMG_BLT_THROUGH_ARGB)
        GrPerfBlitWarning(TL_FILE, __LINE__, u"ProcessBlt()", t->format, srcFormat, 0);
    if (allocated)
        t->MarkChanged();
    else
        GrTexRegionChanged(t, {x, y, x + w, y + h});
}

// ---- calls

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float a, float b,
                          float c) {
    CIGrTexture2dData* t = MakeExclusive(texture);
    const float args[5] = {brightness, contrast, a, b, c};
    if (MayRun(nullptr, t) && Budget()) {
        ProcessAdjust(t, args);
        return;
    }
    CIGrTextureOp* op = Queue(OP_ADJUST, t, nullptr);
    MemCopy(op->adjust, args, sizeof(args));
    // Marked when queued, before any texel changes, so that the devices drop their copy and ask
    // again.
    t->MarkChanged();
}

void GrTextureBltRect(HGrTexture dst, u32 x, u32 y, HGrTexture src, const ImgRect& rect,
                      u32 levelOffset, u32 flags) {
    CIGrTexture2dData* t = MakeExclusive(dst);
    // Looked up after MakeExclusive: when both handles are the same, its data may just have moved
    // to a copy, and the source must then be that copy.
    CIGrTexture2dData* s = As2d(GrTextureRefFromHandle(src)->data);
    if (MayRun(nullptr, t) && MayRun(nullptr, s) && Budget()) {
        GrTexProcessBlt(t, s, x, y, rect, levelOffset, flags);
        return;
    }
    CIGrTextureOp* op = Queue(OP_BLT, t, s);
    op->blt = {x, y, rect, levelOffset, flags};
    t->MarkChanged();
}

void GrTextureBlt(HGrTexture dst, u32 x, u32 y, HGrTexture src, u32 flags) {
    // The oversized rectangle stands for the whole source; GrTexProcessBlt clips it to the real
    // size.
    GrTextureBltRect(dst, x, y, src, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0, flags);
}

void GrTextureRemoveLevel(HGrTexture texture, u32 notify) {
    CIGrTexture2dData* t = MakeExclusive(texture);
    // Does not look at the budget, as removing a level is not charged either.
    if (MayRun(nullptr, t)) {
        ProcessRemoveLevel(t, notify);
        return;
    }
    Queue(OP_REMOVE_LEVEL, t, nullptr)->notify = notify;
    t->MarkChanged();
}

void GrTextureUnpackLevels(HGrTexture texture, u32 selector) {
    CIGrTexture2dData* t = MakeExclusive(texture);
    if (MayRun(nullptr, t) && Budget()) {
        ProcessUnpack(t, selector ? 1 : 0);
        return;
    }
    Queue(OP_UNPACK, t, nullptr)->selector = selector ? 1 : 0;
    t->MarkChanged();
}

void GrTextureSetFrameBudget(u32 on) {
    s_limit = on ? BUDGET_ON : BUDGET_OFF;
}

u32 GrTextureBudgetUsed() {
    return s_work;
}

void GrTextureBudgetReset() {
    s_work = 0;
}

void GrTextureEndFrame() {
    // Files come first, so textures that become ready in this pass can have their operations run
    // in the same frame.
    GrTextureFilePass();
    // Textures whose head is blocked wait aside so the walk reaches the
    // others; they go back in front, the last set aside first.
    TArray<CIGrTextureData*> side;
    while (CIGrTextureData* t = s_withOps.head) {
        GrTexRunQueue(t, false);
        if (!Budget())
            break;
        // Still at the head with budget left means blocked. It is taken out, or the loop would
        // meet it forever, and referenced, because operations run meanwhile may drop the last
        // other reference.
        if (s_withOps.head == t) {
            ListRemove(s_withOps, t, &OpsLink);
            t->AddRef();
            *side.Add() = t;
        }
    }
    // A texture set aside may have been drained since through another texture's queue; it is then
    // not put back.
    for (u32 i = 0; i < side.Count(); ++i)
        if (side[i]->opHead)
            ListInsertBefore(s_withOps, side[i], s_withOps.head, &OpsLink);
    for (u32 i = 0; i < side.Count(); ++i)
        side[i]->Release();
    side.Free();
}

void GrTextureFlushRegions() {
    while (CIGrTextureData* t = s_withRegion.head) {
        // Taken off before the report, so that the loop advances and a change made during the
        // report starts a new rectangle.
        ListRemove(s_withRegion, t, &RegionLink);
        const u32 words[4] = {t->region.left, t->region.top, t->region.right, t->region.bottom};
        GrIdTextureChanged(t->IdNumber(), words);
    }
}

// Hands the device the budget reset and the region flush; GrTextureEndFrame does neither itself.
void GrTexInitEdits(GrDeviceHooks* hooks) {
    hooks->textureBudgetReset = &GrTextureBudgetReset;
    hooks->textureFlushRegions = &GrTextureFlushRegions;
}
