#pragma once
// The book window's art: eleven rows, each loaded for the layout kinds that
// draw it; one set lives at a time.
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"

constexpr u32 BK_ART_ROWS = 11;
enum BkArtRow : u32 {
    BK_ART_CIPHER_PAGE = 0,
    BK_ART_CIPHER_SIDE = 1,
    BK_ART_CIPHER_ENTRY = 2,
    BK_ART_LEFT_PICTURE = 3,
    BK_ART_LEFT_PLAIN = 4,
    BK_ART_MISSING = 5,
    BK_ART_RIGHT = 6,
    BK_ART_SINGLE = 7,
    BK_ART_SHADE_A = 8,
    BK_ART_SHADE_B = 9,
    BK_ART_CORNER = 10,
};
struct BkArtInfo {
    u32 width, height;
    u32 kinds;  // bit k: layout kind k
    u32 fileId;
};
const BkArtInfo& BkArtRowInfo(u32 row);

void BkArtLoad(u32 kind);
void BkArtFree();
// Fatal without a set, for a row above 10 or one the set did not load.
HGrMaterial BkArtGet(u32 row);
FrSize BkArtSize(u32 row);
u32 BkArtLoadedKind();  // 0xFFFFFFFF: none

// A one-stage material over an archive file (op 7, stage 402, flags 992).
HGrMaterial BkMaterialFromTexture(HGrTexture texture);
HGrMaterial BkMaterialFromFile(u32 fileId, u32 textureFlags);
// The corner mark at the top corner of a page being painted.
void BkArtDrawEdge(FrHandle frame, const FrRect& rect, u32 right);
