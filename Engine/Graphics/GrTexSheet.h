#pragma once
// Texture sheets: many small rectangles packed into one editable texture.
// Rectangles come from a binary tree of splits; an allocation's texture ref
// gives its rectangle back when it is released.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Engine/Graphics/GrTexInt.h"

using HGrTextureSheet = HandleRecord*;

constexpr u32 GR_SHEET_NODE_TAG = 0xC4EE1C4E;

struct GrSheetNode {
    u32 tag;
    GrSheetNode* parent;
    GrSheetNode* child[2];
    u32 used;
    ImgRect rc;
};

class CIGrRectangleSheet {
public:
    CIGrRectangleSheet(u32 width, u32 height);
    ~CIGrRectangleSheet();
    CIGrRectangleSheet(const CIGrRectangleSheet&) = delete;
    CIGrRectangleSheet& operator=(const CIGrRectangleSheet&) = delete;

    GrSheetNode* Alloc(u32 w, u32 h);
    void Free(GrSheetNode* node);
    bool CanFit(u32 w, u32 h);
    // Every leaf, in tree order.
    template <class Fn>
    void ForEachLeaf(Fn fn) const {
        Walk(root, fn);
    }

    u64 total;
    u64 freeArea;
    GrSheetNode* root;

private:
    template <class Fn>
    static void Walk(GrSheetNode* n, Fn& fn) {
        if (!n->child[0]) {
            fn(*n);
            return;
        }
        Walk(n->child[0], fn);
        Walk(n->child[1], fn);
    }
    GrSheetNode* NewNode(GrSheetNode* parent, const ImgRect& rc);
    void FreeNode(GrSheetNode* node);
    GrSheetNode* Insert(GrSheetNode* node, u32 w, u32 h, bool probe);
    TNodePool m_pool;
};

struct GrSheetAlloc {
    ListLink link;
    GrSheetNode* node;
    class GrTextureSheet* sheet;  // null once the sheet is gone
};

class GrTextureSheet : public RefObject {
public:
    GrTextureSheet(const ImgSize& size, ImgPixelFormat format, u32 flags);
    ~GrTextureSheet() override;

    CIGrTexture2dData* Texture();
    // A new ref on the sheet texture that returns the rectangle when released.
    CIGrTextureRef* Alloc(const ImgSize& size, ImgRect* rect);

    TListDecl<GrSheetAlloc, offsetof(GrSheetAlloc, link)> live;
    u32 flags;
    ImgPixelFormat format;
    CIGrRectangleSheet rects;
    TArray<GrSheetAlloc*> spares;
    CIGrTextureRef* ref = nullptr;
};

HGrTextureSheet GrTextureSheetCreate(const ImgSize& size);
GrTextureSheet* GrTextureSheetNew(const ImgSize& size, ImgPixelFormat format, u32 flags);
void GrTextureSheetDelete(GrTextureSheet* sheet);
GrTextureSheet* GrTextureSheetFromHandle(HGrTextureSheet sheet);
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const ImgSize& size, ImgRect* rect);
CIGrTextureRef* GrTextureSheetAllocBlt(GrTextureSheet* sheet, const ImgSize& size,
                                       ImgLevelTable* srcLevels, ImgPixelFormat srcFormat,
                                       const ImgSize& srcSize, u32 srcLevelCount, ImgRect* rect);
u32 GrTextureSheetCanFit(HGrTextureSheet sheet, const ImgSize& size);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
u32 GrTextureSheetIsFull(HGrTextureSheet sheet);
