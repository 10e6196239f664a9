// The book window's art set.
#include "Ui/MapGuildPanels/Book/BkArt.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kTextureFlags = 0x30;
constexpr u32 kStageOp = 7, kStageFlags = 402, kMaterialFlags = 992;

// Indexed by BkArtRow, so the order must match that enum. Kind 0 loads rows 3 to 6 and 8 to 10,
// kind 1 loads rows 0, 1, 2 and 6, and kind 3 loads row 7 alone.
const BkArtInfo kRows[BK_ART_ROWS] = {
    {256, 512, 1u << 1, 332762},
    {128, 512, 1u << 1, 329763},
    {64, 64, 1u << 1, 335309},
    {256, 512, 1u << 0, 329742},
    {256, 512, 1u << 0, 329744},
    {128, 128, 1u << 0, 329765},
    {256, 512, (1u << 0) | (1u << 1), 329746},
    {512, 512, 1u << 3, 329768},
    {128, 512, 1u << 0, 332766},
    {128, 512, 1u << 0, 332768},
    {64, 64, 1u << 0, 332770},
};

u32 s_kind = kNone;
HGrMaterial s_set[BK_ART_ROWS] = {};

}  // namespace

const BkArtInfo& BkArtRowInfo(u32 row) {
    ASSERT_MSG(row < BK_ART_ROWS, "BkArt: no such row");
    return kRows[row];
}

HGrMaterial BkMaterialFromTexture(HGrTexture texture) {
    if (!texture)
        return nullptr;
    const u32 op = kStageOp, stage = kStageFlags;
    return FrGr().materialCreate(1, &texture, &op, &stage, nullptr, nullptr, kMaterialFlags, 0);
}

// The texture handle is given up once the material has been made, so the caller has only the
// material to close. A file that yields no texture gives a null material.
HGrMaterial BkMaterialFromFile(u32 fileId, u32 textureFlags) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    HGrTexture t = FrGr().textureOpenFile(name, textureFlags);
    HGrMaterial m = BkMaterialFromTexture(t);
    HandleCloseSafe(t);
    return m;
}

// Resetting the kind as well makes a later BkArtGet stop at its first assert instead of handing
// out a closed handle.
void BkArtFree() {
    for (HGrMaterial& m : s_set) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    s_kind = kNone;
}

// The old set goes first, even when the same kind is asked for again, so materials fetched earlier
// must not be kept across this call.
void BkArtLoad(u32 kind) {
    BkArtFree();
    for (u32 r = 0; r < BK_ART_ROWS; ++r)
        if (kRows[r].kinds >> kind & 1)
            s_set[r] = BkMaterialFromFile(kRows[r].fileId, kTextureFlags);
    s_kind = kind;
}

u32 BkArtLoadedKind() { return s_kind; }

HGrMaterial BkArtGet(u32 row) {
    // Has to precede the kinds test below, which would otherwise shift by 0xFFFFFFFF.
    ASSERT_MSG(s_kind != kNone, "BkArt: no art loaded");
    ASSERT_MSG(row < BK_ART_ROWS, "BkArt: no such row");
    ASSERT_MSG(kRows[row].kinds >> s_kind & 1, "BkArt: row not loaded for this layout");
    // The set keeps ownership. The result can be null when the row's file did not open, so callers
    // test it.
    return s_set[row];
}

// Reads the table only, so it works before any art is loaded.
FrSize BkArtSize(u32 row) {
    const BkArtInfo& r = BkArtRowInfo(row);
    return {float(r.width), float(r.height)};
}

void BkArtDrawEdge(FrHandle frame, const FrRect& rect, u32 right) {
    // The corner row belongs to kind 0 alone; for another kind BkArtGet would assert.
    if (BkArtLoadedKind() != 0)
        return;
    const HGrMaterial m = BkArtGet(BK_ART_CORNER);
    if (!m)
        return;
    const float size = 64;
    // The mark sits in the page's top corner; the left one is the mirror image.
    const FrRect at = right ? FrRect{rect.right - size, rect.top - size, rect.right, rect.top}
                            : FrRect{rect.left, rect.top - size, rect.left + size, rect.top};
    // Content layer 1: on layer 0 the page's paper and the mark would draw in
    // material order, which changes with what was loaded before.
    FrFrameAddQuad(frame, at, m, right ? FrUv{1, 1} : FrUv{-1, 1}, right ? FrUv{0, 0} : FrUv{1, 0}, 1, nullptr);
}
