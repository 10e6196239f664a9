// Chunk materials, the finish of a texture task, the terrain's shader
// constants and the chunk texture lookup.
#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnTexLight.h"

namespace {

constexpr u32 kMapStageFlags = 2432;
constexpr u32 kBlackStageFlags = 384;
constexpr u32 kFixedStageBits = 0x62;
constexpr u32 kFinishLowCost[4] = {1300, 900, 90, 50};
constexpr u32 kFinishHighCost = 500;

// A 4 x 4 black DXT1 texture, made once per texture state.
HandleRecord* Black(TrnTex* tex) {
    if (!tex->blackTexture) {
        const ImgSize size{4, 4};
        ImgLevelTable* img = GrImageAlloc(IMG_FMT_DXT1, size, 1, nullptr);
        MemZero(img[0], 8);
        tex->blackTexture = GrTextureCreate(img, IMG_FMT_DXT1, size, 1, GR_TEX_OWN | GR_TEX_KEEP);
    }
    return tex->blackTexture;
}

bool OverlayHolds(const TrnTex* tex, const TrnChunk* chunk) {
    return tex->overlayStrength != 0 && -chunk->maxAltitude <= tex->overlayHeight;
}

// The atlas passes paint over each other by their alpha; a single colour
// texture replaces; a last extra stage (light, black, map) multiplies.
HandleRecord* Create(u32 count, HandleRecord* const* textures, const u32* flags) {
    static constexpr u32 kAtlas[4] = {GR_MAT_OP_REPLACE, GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_BLEND_ALPHA,
                                      GR_MAT_OP_MULTIPLY};
    static constexpr u32 kColour[2] = {GR_MAT_OP_REPLACE, GR_MAT_OP_MULTIPLY};
    return GrMaterialCreate(count, textures, count <= 2 ? kColour : kAtlas, flags, nullptr, nullptr, 0, 0);
}

// The normal materials: the fixed-function stage lists (the programmable
// and recorded variants are not part of this build).
HandleRecord* NormalHigh(TrnTex* tex) {
    HandleRecord* const a = tex->atlasTexture;
    HandleRecord* const t[3] = {a, a, a};
    const u32 f = tex->textureFlags | kFixedStageBits;
    const u32 flags[3] = {f, f, f};
    return Create(3, t, flags);
}

HandleRecord* NormalLow(TrnTex* tex, HandleRecord* colour) {
    const u32 flags[1] = {tex->textureFlags | kFixedStageBits};
    return Create(1, &colour, flags);
}

HandleRecord* BlackHigh(TrnTex* tex) {
    HandleRecord* const a = tex->atlasTexture;
    HandleRecord* const t[4] = {a, a, a, Black(tex)};
    const u32 tf = tex->textureFlags;
    const u32 flags[4] = {tf, tf, tf, kBlackStageFlags};
    return Create(4, t, flags);
}

HandleRecord* BlackLow(TrnTex* tex, HandleRecord* colour) {
    HandleRecord* const t[2] = {colour, Black(tex)};
    const u32 flags[2] = {tex->textureFlags, kBlackStageFlags};
    return Create(2, t, flags);
}

void SetConstant(const char* name, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GrDeviceSetShaderConst(nullptr, GrMatConstRegister1(name), v);
}

}  // namespace

HandleRecord* TrnTexMaterialHigh(TrnTex* tex, const TrnChunk* chunk, HandleRecord* light) {
    (void)light;  // drawn by the programmable and recorded variants only
    switch (tex->renderKind) {
    case 0:
    case 4:
        return NormalHigh(tex);
    case 1: {
        ASSERT_MSG(tex->mapTexture, "render kind 1 without a map texture");
        HandleRecord* const a = tex->atlasTexture;
        HandleRecord* const t[4] = {a, a, a, tex->mapTexture};
        const u32 tf = tex->textureFlags;
        const u32 flags[4] = {tf, tf, tf, kMapStageFlags};
        return Create(4, t, flags);
    }
    case 2:
        return OverlayHolds(tex, chunk) ? BlackHigh(tex) : NormalHigh(tex);
    case 3:
        return BlackHigh(tex);
    default:
        ASSERT_MSG(false, "render kind out of range");
        return nullptr;
    }
}

HandleRecord* TrnTexMaterialLow(TrnTex* tex, const TrnChunk* chunk, HandleRecord* colour, HandleRecord* light) {
    (void)light;
    switch (tex->renderKind) {
    case 0:
    case 4:
        return NormalLow(tex, colour);
    case 1: {
        ASSERT_MSG(tex->mapTexture, "render kind 1 without a map texture");
        HandleRecord* const t[2] = {colour, tex->mapTexture};
        const u32 flags[2] = {tex->textureFlags, kMapStageFlags};
        return Create(2, t, flags);
    }
    case 2:
        return OverlayHolds(tex, chunk) ? BlackLow(tex, colour) : NormalLow(tex, colour);
    case 3:
        return BlackLow(tex, colour);
    default:
        ASSERT_MSG(false, "render kind out of range");
        return nullptr;
    }
}

bool TrnTexFinishHigh(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk && tex->lightPending);
    ASSERT_MSG(chunk->textureClass == 0, "a near chunk of texture class above 0");
    if (*budget < kFinishHighCost)
        return false;
    *budget -= kFinishHighCost;
    HandleRecord* light = GrTextureCreate(tex->lightPending, IMG_FMT_DXT5, ImgSize{256, 256}, 9, GR_TEX_OWN);
    tex->lightPending = nullptr;
    HandleRecord* material = TrnTexMaterialHigh(tex, chunk, light);
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetNewMaterial(chunk, material);
    HandleClose(light);
    HandleCloseSafe(material);
    return true;
}

bool TrnTexFinishLow(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk && tex->lightPending && tex->colourPending);
    const u32 s = u32(chunk->textureClass);
    ASSERT_MSG(s < 4, "texture class out of range");
    const u64 cost = kFinishLowCost[s];
    if (*budget < (cost < 1000 ? cost : 1000))
        return false;
    // The class-0 finish may cost more than the budget that admits it: the
    // budget ends at zero rather than wrapping.
    *budget = *budget > cost ? *budget - cost : 0;
    const u32 side = 1024u >> s, levels = GrImageLevelCount(ImgSize{side, side});
    HandleRecord* colour =
        GrTextureCreate(tex->colourPending, IMG_FMT_DXT1, ImgSize{side, side}, levels, GR_TEX_OWN | GR_TEX_BACKEND);
    HandleRecord* light =
        GrTextureCreate(tex->lightPending, IMG_FMT_DXT5, ImgSize{side / 4, side / 4}, levels - 2, GR_TEX_OWN);
    tex->colourPending = tex->lightPending = nullptr;
    HandleRecord* material = TrnTexMaterialLow(tex, chunk, colour, light);
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetNewMaterial(chunk, material);
    HandleClose(colour);
    HandleClose(light);
    HandleCloseSafe(material);
    return true;
}

HandleRecord* TrnTexChunkTexture(const TrnTerrain* terrain, float x, float y, i32* textureClass) {
    ASSERT(terrain && terrain->kind == 0 && textureClass);
    ASSERT_MSG(x >= terrain->bounds[0] && x <= terrain->bounds[2] && y >= terrain->bounds[1] &&
                   y <= terrain->bounds[3],
               "sample outside the terrain");
    u32 cx = u32((x - terrain->bounds[0]) / 3072.0f), cy = u32((terrain->bounds[3] - y) / 3072.0f);
    cx = cx < terrain->chunksX ? cx : terrain->chunksX - 1;
    cy = cy < terrain->chunksY ? cy : terrain->chunksY - 1;
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, cx, cy);
    *textureClass = 0;
    if (!chunk || !chunk->graphics[TRN_GFX_TEXTURE])
        return nullptr;
    *textureClass = chunk->textureClass;
    return HandleDup(chunk->graphics[TRN_GFX_TEXTURE]);
}

HandleRecord* TrnTexLightTextureAtCell(const TrnTerrain* terrain, u32 column, u32 row) {
    ASSERT(terrain);
    if (column / TRN_CHUNK_CELLS >= terrain->chunksX || row / TRN_CHUNK_CELLS >= terrain->chunksY)
        return nullptr;
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, column / TRN_CHUNK_CELLS, row / TRN_CHUNK_CELLS);
    return chunk && chunk->graphics[TRN_GFX_TEXTURE] ? HandleDup(chunk->graphics[TRN_GFX_TEXTURE]) : nullptr;
}

void TrnTexUploadOverlayConstants(const TrnTex* tex) {
    const float inv = tex->overlayScale != 0 ? 1.0f / tex->overlayScale : 0.0f;
    SetConstant("trnShinyScale", inv, inv, inv, inv);
    const float s = tex->overlayStrength;
    SetConstant("trnShinyStrength", s, s, s, s);
    SetConstant("trnShinyHeight", -1.0f / (2.0f * tex->overlayHeight), 0, 0, 0);
    SetConstant("trnNScale", tex->overlayNScale, 0, 0, 0);
    SetConstant("trnConst0", 1, 0, 0, 0);
    SetConstant("trnShinyStep", std::bit_cast<float>(0xBEF1A9FCu), std::bit_cast<float>(0x418EDB6Du),
                std::bit_cast<float>(0xC0000000u), std::bit_cast<float>(0x40400000u));
}

void TrnTexSetLightConstants(u32 ambientColour, float ambient, u32 diffuseColour, float diffuse,
                             const float direction[3]) {
    static u32 ambientId = GrMatConstRegister1("lightAmbient");
    static u32 sumId = GrMatConstRegister1("lightDiffusePlusAmbient");
    constexpr float kByte = 0.003921569f;
    // Colour words hold blue, green, red in memory order.
    auto channel = [](u32 word, u32 c) { return float((word >> (8 * c)) & 0xFF); };
    const float m = diffuse * direction[2];
    float amb[4], sum[4];
    for (u32 c = 0; c < 3; ++c) {
        const u32 from = 2 - c;  // red, green, blue
        amb[c] = channel(ambientColour, from) * ambient * kByte;
        const float v = channel(diffuseColour, from) * m * kByte + amb[c];
        sum[c] = v < 1.0f ? v : 1.0f;
    }
    amb[3] = sum[3] = 1.0f;
    GrDeviceSetShaderConst(nullptr, ambientId, amb);
    GrDeviceSetShaderConst(nullptr, sumId, sum);
}
