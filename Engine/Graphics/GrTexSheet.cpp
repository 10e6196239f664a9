// Texture sheets and their rectangle allocator.
#include "Engine/Graphics/GrTexSheet.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

constexpr u32 SHEET_KEY = HandleKey("grts");

u32 Width(const ImgRect& r) {
    return r.right - r.left;
}
u32 Height(const ImgRect& r) {
    return r.bottom - r.top;
}

// Runs when a ref handed out by GrTextureSheet::Alloc is released. While the sheet exists, the
// rectangle returns to the tree and the record waits in spares for reuse. Once the sheet's
// destructor has cleared the pointer, nothing else owns the record, so it is destroyed here.
void ReleaseRecord(CIGrTextureRef*, void* arg) {
    auto* rec = static_cast<GrSheetAlloc*>(arg);
    ListLinkUnlink(&rec->link);
    if (GrTextureSheet* sheet = rec->sheet) {
        sheet->rects.Free(rec->node);
        rec->node = nullptr;
        *sheet->spares.Add() = rec;
    } else {
        rec->~GrSheetAlloc();
        MemFree(rec);
    }
}

}  // namespace

// ---- rectangles

CIGrRectangleSheet::CIGrRectangleSheet(u32 width, u32 height)
    : total(u64(width) * height), freeArea(total) {
    root = NewNode(nullptr, {0, 0, width, height});
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    PoolFreeAll(&m_pool);
}

GrSheetNode* CIGrRectangleSheet::NewNode(GrSheetNode* parent, const ImgRect& rc) {
    auto* n = static_cast<GrSheetNode*>(PoolAlloc(&m_pool, sizeof(GrSheetNode), TL_FILE));
    *n = {GR_SHEET_NODE_TAG, parent, {nullptr, nullptr}, 0, rc};
    return n;
}

void CIGrRectangleSheet::FreeNode(GrSheetNode* n) {
    n->tag = 0;
    PoolFree(&m_pool, n);
}

// Finds or cuts a leaf of exactly w by h. A split node tries first the child whose height already
// matches. With probe set the leaf is not marked used, but the cuts are still made, so the caller
// must undo them through Free. A request that fails leaves the tree unchanged, because only a leaf
// that is large enough is cut.
GrSheetNode* CIGrRectangleSheet::Insert(GrSheetNode* n, u32 w, u32 h, bool probe) {
    if (n->child[0]) {
        GrSheetNode* first = Height(n->child[0]->rc) == h ? n->child[0] : n->child[1];
        GrSheetNode* other = first == n->child[0] ? n->child[1] : n->child[0];
        if (GrSheetNode* got = Insert(first, w, h, probe))
            return got;
        return Insert(other, w, h, probe);
    }
    const ImgRect rc = n->rc;
    if (n->used || Width(rc) < w || Height(rc) < h)
        return nullptr;
    if (Width(rc) == w && Height(rc) == h) {
        if (!probe)
            n->used = 1;
        return n;
    }
    // At most two cuts reach an exact fit. In an empty 256x256 sheet, a request for 64x32 first
    // cuts a 256x32 band off the top, then cuts that band into 64x32 and 192x32. A cut is made
    // only along a side longer than the request, so neither piece is empty.
    bool firstChild = n->parent && n->parent->child[0] == n;
    if (Height(rc) == h || (firstChild && Width(rc) != w)) {
        n->child[0] = NewNode(n, {rc.left, rc.top, rc.left + w, rc.bottom});
        n->child[1] = NewNode(n, {rc.left + w, rc.top, rc.right, rc.bottom});
    } else {
        n->child[0] = NewNode(n, {rc.left, rc.top, rc.right, rc.top + h});
        n->child[1] = NewNode(n, {rc.left, rc.top + h, rc.right, rc.bottom});
    }
    return Insert(n->child[0], w, h, probe);
}

GrSheetNode* CIGrRectangleSheet::Alloc(u32 w, u32 h) {
    // Widened first, since 65536 by 65536 would wrap to 0 in 32 bits. Enough free area is
    // necessary but not sufficient, as it may lie in scattered pieces.
    const u64 area = u64(w) * h;
    if (freeArea < area || w == 0 || h == 0)
        return nullptr;
    GrSheetNode* n = Insert(root, w, h, false);
    if (n)
        freeArea -= area;
    return n;
}

void CIGrRectangleSheet::Free(GrSheetNode* n) {
    ASSERT(n->tag == GR_SHEET_NODE_TAG);
    ASSERT(n->child[0] == nullptr && n->child[1] == nullptr);
    // A leaf found by a probe was not charged against freeArea, so only a used one is credited.
    if (n->used) {
        freeArea += u64(Width(n->rc)) * Height(n->rc);
        ASSERT(freeArea <= total);
        n->used = 0;
    }
    // Merges upwards while both halves are unused leaves. The node passed in may be freed on the
    // way, so the caller must drop its pointer.
    while (GrSheetNode* p = n->parent) {
        GrSheetNode* a = p->child[0];
        GrSheetNode* b = p->child[1];
        if (a->child[0] || b->child[0] || a->used || b->used)
            break;
        FreeNode(a);
        FreeNode(b);
        p->child[0] = p->child[1] = nullptr;
        n = p;
    }
}

bool CIGrRectangleSheet::CanFit(u32 w, u32 h) {
    const u64 area = u64(w) * h;
    if (freeArea < area || w == 0 || h == 0)
        return false;
    // From a quarter of the sheet upwards the free area alone decides, without a search: in a
    // 256x256 sheet, 128x128 gives 16384 * 4 = 65536 and ends here.
    if (area * 4 >= total)
        return true;
    GrSheetNode* n = Insert(root, w, h, true);
    if (!n)
        return false;
    Free(n);
    return true;
}

// ---- sheets

GrTextureSheet::GrTextureSheet(const ImgSize& size, ImgPixelFormat f, u32 fl)
    : flags(fl), format(f), rects(size.width, size.height) {}

GrTextureSheet::~GrTextureSheet() {
    if (ref)
        ref->Release();
    for (u32 i = 0; i < spares.Count(); ++i) {
        spares[i]->~GrSheetAlloc();
        MemFree(spares[i]);
    }
    spares.Free();
    // Refs may outlive the sheet. Their records lose both pointers, since the nodes die with
    // rects, and ReleaseRecord later frees each record on its own.
    while (GrSheetAlloc* rec = live.Head()) {
        live.Unlink(rec);
        rec->sheet = nullptr;
        rec->node = nullptr;
    }
}

CIGrTexture2dData* GrTextureSheet::Texture() {
    // The texture is made on first use, at the size of the root rectangle, and the sheet keeps one
    // count on it until its destructor.
    if (!ref) {
        auto* d = new CIGrTexture2dData(flags | GR_TEX_EDITABLE);
        const ImgRect& rc = rects.root->rc;
        d->SetData(nullptr, format, {Width(rc), Height(rc)}, 0,
                   (flags & GR_TEX_ONE_LEVEL) ? 1 : 0, false, nullptr);
        ref = new CIGrTextureRef(d, false);
        ref->AddRef();
    }
    return static_cast<CIGrTexture2dData*>(ref->data);
}

CIGrTextureRef* GrTextureSheet::Alloc(const ImgSize& size, ImgRect* rect) {
    // The rectangle is claimed first, so a request that does not fit returns before a texture or
    // record is created.
    GrSheetNode* node = rects.Alloc(size.width, size.height);
    if (!node)
        return nullptr;
    CIGrTexture2dData* d = Texture();
    GrSheetAlloc* rec;
    if (spares.Count()) {
        rec = spares[spares.Count() - 1];
        spares.Truncate(spares.Count() - 1);
    } else {
        rec = new (MEMALLOC(sizeof(GrSheetAlloc), 0)) GrSheetAlloc;
    }
    live.InsertTail(rec);
    rec->node = node;
    rec->sheet = this;
    // No count is added here: GrTextureSheetAllocBlt adds one for its caller, while
    // GrTextureSheetAlloc passes the ref straight on to its handle.
    auto* r = new CIGrTextureRef(d, false);
    r->onRelease = &ReleaseRecord;
    r->releaseArg = rec;
    if (rect)
        *rect = node->rc;
    return r;
}

// The sheet comes back with one count, which GrTextureSheetDelete drops.
GrTextureSheet* GrTextureSheetNew(const ImgSize& size, ImgPixelFormat format, u32 flags) {
    ASSERT(size.width && size.height);
    ASSERT(format < IMG_FMT_COUNT);
    auto* sheet = new GrTextureSheet(size, format, flags);
    sheet->AddRef();
    return sheet;
}

void GrTextureSheetDelete(GrTextureSheet* sheet) {
    if (sheet)
        sheet->Release();
}

HGrTextureSheet GrTextureSheetCreate(const ImgSize& size) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(size.width && size.height);
    return HandleCreate(new GrTextureSheet(size, IMG_FMT_ARGB8888, 0x10110), "HGrTextureSheet",
                        SHEET_KEY, nullptr, nullptr);
}

GrTextureSheet* GrTextureSheetFromHandle(HGrTextureSheet sheet) {
    auto* s = static_cast<GrTextureSheet*>(HandleLookup(sheet, SHEET_KEY));
    ASSERT(s != nullptr);
    return s;
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const ImgSize& size, ImgRect* rect) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrTextureRef* ref = GrTextureSheetFromHandle(sheet)->Alloc(size, rect);
    return ref ? GrTextureHandleCreate(ref, false) : nullptr;
}

CIGrTextureRef* GrTextureSheetAllocBlt(GrTextureSheet* sheet, const ImgSize& size,
                                       ImgLevelTable* srcLevels, ImgPixelFormat srcFormat,
                                       const ImgSize& srcSize, u32 srcLevelCount, ImgRect* rect) {
    ASSERT(srcSize.width >= size.width && srcSize.height >= size.height);
    ASSERT(!(sheet->flags & GR_TEX_ONE_LEVEL) || srcLevelCount == 1);
    ImgRect rc;
    // Taken into a local because the copy needs the position even when the caller passes no rect.
    CIGrTextureRef* ref = sheet->Alloc(size, &rc);
    if (!ref)
        return nullptr;
    ref->AddRef();
    GrTexProcessBltApply(static_cast<CIGrTexture2dData*>(ref->data), srcLevels, srcFormat, srcSize,
                         srcLevelCount, rc.left, rc.top, size.width, size.height);
    if (rect)
        *rect = rc;
    return ref;
}

u32 GrTextureSheetCanFit(HGrTextureSheet sheet, const ImgSize& size) {
    return GrTextureSheetFromHandle(sheet)->rects.CanFit(size.width, size.height);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    GrTextureSheet* s = GrTextureSheetFromHandle(sheet);
    s->Texture();
    return GrTextureHandleCreate(s->ref, false);
}

// Full means no free area at all: with a single free pixel left this is still 0.
u32 GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return GrTextureSheetFromHandle(sheet)->rects.freeArea == 0;
}
