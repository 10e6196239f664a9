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
#include "Engine/Terrain/TrnRecordData.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnTexLight.h"

namespace {

constexpr u32 kMapStageFlags = 2432;
constexpr u32 kBlackStageFlags = 384;
constexpr u32 kFixedStageBits = 0x62;
// Indexed by texture class. TrnTexFinishLow lets a step in at 1000 at the latest, even where the
// cost is higher.
constexpr u32 kFinishLowCost[4] = {1300, 900, 90, 50};
constexpr u32 kFinishHighCost = 500;

// A 4 x 4 black DXT1 texture, made once per texture state.
HandleRecord* Black(TrnTex* tex) {
    // The handle stays in the texture state: callers pass it to a material and do not close it.
    if (!tex->blackTexture) {
        const ImgSize size{4, 4};
        ImgLevelTable* img = GrImageAlloc(IMG_FMT_DXT1, size, 1, nullptr);
        // One DXT1 block is 8 bytes; with both end colours and the indices zero, its 16 texels are
        // black.
        MemZero(img[0], 8);
        tex->blackTexture = GrTextureCreate(img, IMG_FMT_DXT1, size, 1, GR_TEX_OWN | GR_TEX_KEEP);
    }
    return tex->blackTexture;
}

bool OverlayHolds(const TrnTex* tex, const TrnChunk* chunk) {
    // Heights grow downward, so maxAltitude is the chunk's lowest point and its negative the
    // height above zero. With overlayHeight 0, a chunk reaching down to 50 holds the overlay (-50
    // <= 0), one whose lowest point is at -50 does not. A strength of 0 switches the overlay off
    // everywhere.
    return tex->overlayStrength != 0 && -chunk->maxAltitude <= tex->overlayHeight;
}

// The atlas passes paint over each other by their alpha; a single colour
// texture replaces; a last extra stage (light, black, map) multiplies.
HandleRecord* Create(u32 count, HandleRecord* const* textures, const u32* flags) {
    static constexpr u32 kAtlas[4] = {GR_MAT_OP_REPLACE, GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_BLEND_ALPHA,
                                      GR_MAT_OP_MULTIPLY};
    static constexpr u32 kColour[2] = {GR_MAT_OP_REPLACE, GR_MAT_OP_MULTIPLY};
    // The count alone picks the table: 1 or 2 textures are a single colour image with an optional
    // multiplied stage, 3 or 4 are the atlas passes with an optional multiplied stage. A new
    // caller has to keep to these shapes.
    return GrMaterialCreate(count, textures, count <= 2 ? kColour : kAtlas, flags, nullptr, nullptr, 0, 0);
}

constexpr u32 kCapPrograms = 0x80;
constexpr u32 kCapPixel = 0x1000;
constexpr u32 kCapVertexInUse = 0x80000;
constexpr u32 kCapVertex = 0x100000;
constexpr u32 kProgramFlags = 0x1000400;
constexpr u32 kExplicitFlags = 0x1000000;
constexpr u32 kOverlayBlend = GR_MAT_OP_BLEND_ALPHA;
// States of an entry in tex->shaderPathFlags: 1 until the device has been asked, 2 once it has
// accepted a material, 0 when the path is given up. The choosers try a path in either nonzero
// state.
enum : i32 { kPathUnverified = 1, kPathUsable = 2 };
// Indices into tex->shaderPathFlags. NormalHigh tries the first two in this order, NormalLow has
// just the last.
enum : u32 { kPathHighFirst, kPathHighSecond, kPathLow };

// Shared by all texture states and null until a source is set. A handle it returns belongs to
// Overlay, which closes it after building the material.
TrnTexEnvironmentFn s_environment = nullptr;

u32 Caps() {
    // Without a device the word is 0: the normal shading then uses the built-in records, and
    // Overlay declines.
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SET_CAPS) : 0;
}

bool Has(u32 caps, u32 bits) {
    return (caps & bits) == bits;
}

// In a pass's program pair this gives a null handle instead of a program.
constexpr u32 kNoProgram = ~0u;

HandleRecord* Program(TrnTex* tex, u32 which) {
    if (which == kNoProgram)
        return nullptr;
    // Programs are made on first use and kept in tex->programs, so callers do not close them.
    // Indices below TRN_PROGRAM_PIXEL_COUNT are pixel programs, the rest vertex programs, and the
    // table order has to respect that split.
    if (!tex->programs[which]) {
        const TrnTexProgramBytes& p = kTrnTexPrograms[which];
        tex->programs[which] = GrMaterialProgramCreate(which < TRN_PROGRAM_PIXEL_COUNT ? 0 : 1, p.size, p.bytes,
                                                       TRN_PROGRAM_NAME_COUNT, kTrnTexProgramNames);
    }
    return tex->programs[which];
}

// Passes of a pixel program and a vertex program (or the device's) over
// the textures in order; the first pass replaces, the second is drawn over
// it by its alpha.
HandleRecord* Programmed(TrnTex* tex, u32 passes, const u32 (*pairs)[2], const u32* counts,
                         HandleRecord* const* textures, const u32* stageFlags, const i32* coords) {
    // There is room for two passes, the most a caller here asks for. A pair holds the pixel
    // program first, then the vertex program. The counts divide one flat texture list: with {4,
    // 2}, the first pass takes textures 0 to 3 and the second 4 and 5.
    HandleRecord* pixel[2];
    HandleRecord* vertex[2];
    const u32 blend[2] = {GR_MAT_OP_REPLACE, kOverlayBlend};
    for (u32 i = 0; i < passes; ++i) {
        pixel[i] = Program(tex, pairs[i][0]);
        vertex[i] = Program(tex, pairs[i][1]);
    }
    return GrMaterialCreateFromPrograms(passes, pixel, vertex, counts, textures, stageFlags, coords, nullptr, blend,
                                        kProgramFlags, 0);
}

// A path's material, asking the device once per texture state: a refused
// one is closed and the path given up.
HandleRecord* Verified(TrnTex* tex, u32 path, HandleRecord* material) {
    i32& word = tex->shaderPathFlags[path];
    // A null material leaves the state as it was, so the question is put again for the next chunk.
    // After an accepted one, later materials of the path pass without asking; after a refused one,
    // the zero state keeps the choosers from building any more.
    if (material && (word & kPathUnverified)) {
        if (GrDeviceMaterialSupported(nullptr, material)) {
            word = kPathUsable;
        } else {
            word = 0;
            HandleClose(material);
            material = nullptr;
        }
    }
    return material;
}

// A built-in record for devices without material programs, in the
// variant of the optional mode.
HandleRecord* Record(const TrnTex* tex, u32 which, u32 count, HandleRecord* const* textures) {
    // The first index names the use, the second the variant. The textures must come in the order
    // the record expects, which RecordHigh and RecordLow set up.
    const TrnRecordBytes& r = kTrnTexRecords[which][tex->optionalMode ? 1 : 0];
    return GrMaterialCreateFromData(r.size, r.bytes, count, textures, 0, nullptr, 0);
}

HandleRecord* RecordHigh(const TrnTex* tex, u32 which, HandleRecord* light) {
    HandleRecord* const a = tex->atlasTexture;
    // The atlas fills three stages, one for each layer drawn over the last, and the light image
    // comes fourth. The program, black and map variants keep the same order.
    HandleRecord* const t[4] = {a, a, a, light};
    return Record(tex, which, 4, t);
}

HandleRecord* RecordLow(const TrnTex* tex, u32 which, HandleRecord* colour, HandleRecord* light) {
    HandleRecord* const t[2] = {colour, light};
    return Record(tex, which, 2, t);
}

HandleRecord* FixedHigh(TrnTex* tex) {
    HandleRecord* const a = tex->atlasTexture;
    // The last resort for a near chunk: three atlas stages and no light texture, so the light
    // image plays no part in this material.
    HandleRecord* const t[3] = {a, a, a};
    const u32 f = tex->textureFlags | kFixedStageBits;
    const u32 flags[3] = {f, f, f};
    return Create(3, t, flags);
}

// The atlas passes over each other, then the vertex colour over them.
HandleRecord* ExplicitHigh(TrnTex* tex) {
    HandleRecord* const a = tex->atlasTexture;
    // A single pass of four stages; the same number serves as the pass's stage count and as the
    // length of the arrays below, which have to grow together.
    const u32 passOp = GR_MAT_OP_REPLACE, stages = 4;
    const u32 operands[4] = {GR_OPERAND_TEXTURE | GR_OPERAND_ALPHA_TEXTURE, GR_OPERAND_TEXTURE | GR_OPERAND_ALPHA_TEXTURE,
                             GR_OPERAND_TEXTURE | GR_OPERAND_ALPHA_TEXTURE,
                             GR_OPERAND_DIFFUSE | GR_OPERAND_ALPHA_DIFFUSE};
    // The fourth stage has no texture. That goes with its diffuse operands, zero flags and
    // coordinate set -1, so a change to one of these needs the others changed too.
    HandleRecord* const textures[4] = {a, a, a, nullptr};
    const u32 colourOps[4] = {GR_MAT_OP_REPLACE, GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_MULTIPLY};
    const u32 alphaOps[4] = {GR_MAT_OP_REPLACE, GR_MAT_OP_PASS, GR_MAT_OP_PASS, GR_MAT_OP_PASS};
    const u32 tf = tex->textureFlags;
    const u32 stageFlags[4] = {tf, tf, tf, 0};
    const i32 coords[4] = {0, 1, 2, -1};
    const i32 transforms[4] = {-1, -1, -1, -1};
    return GrMaterialCreateEx(1, &passOp, &stages, stages, operands, textures, colourOps, alphaOps, stageFlags,
                              coords, transforms, kExplicitFlags, 0);
}

HandleRecord* NormalHigh(TrnTex* tex, HandleRecord* light) {
    // Choices run from best to plainest: a pixel program that takes the light image, the explicit
    // stages with vertex colour, then the fixed stages. Devices without material programs leave at
    // once with a built-in record. A path is tried only while its state is nonzero, so one refusal
    // spares the following chunks the attempt.
    const u32 caps = Caps();
    if (!(caps & kCapPrograms))
        return RecordHigh(tex, TRN_RECORD_HIGH, light);
    if (tex->shaderPathFlags[kPathHighFirst] && Has(caps, kCapPixel | kCapVertexInUse)) {
        HandleRecord* const a = tex->atlasTexture;
        HandleRecord* const t[4] = {a, a, a, light};
        const u32 tf = tex->textureFlags;
        const u32 flags[4] = {tf, tf, tf, kBlackStageFlags};
        static constexpr u32 kPair[1][2] = {{TRN_PS_HIGH, kNoProgram}};
        static constexpr i32 kCoords[4] = {0, 1, 2, 3};
        const u32 count = 4;
        // Verified closes a refused material, so falling through to the next path leaks nothing.
        if (HandleRecord* m = Verified(tex, kPathHighFirst, Programmed(tex, 1, kPair, &count, t, flags, kCoords)))
            return m;
    }
    if (tex->shaderPathFlags[kPathHighSecond]) {
        if (HandleRecord* m = Verified(tex, kPathHighSecond, ExplicitHigh(tex)))
            return m;
    }
    return FixedHigh(tex);
}

HandleRecord* FixedLow(TrnTex* tex, HandleRecord* colour) {
    const u32 flags[1] = {tex->textureFlags | kFixedStageBits};
    return Create(1, &colour, flags);
}

HandleRecord* NormalLow(TrnTex* tex, HandleRecord* colour, HandleRecord* light) {
    // The counterpart of NormalHigh for a chunk with a composed colour texture. There is no
    // explicit-stage path in between: if the pixel program cannot be used, the single colour stage
    // is drawn without the light image.
    const u32 caps = Caps();
    if (!(caps & kCapPrograms))
        return RecordLow(tex, TRN_RECORD_LOW, colour, light);
    if (tex->shaderPathFlags[kPathLow] && Has(caps, kCapPixel | kCapVertexInUse)) {
        HandleRecord* const t[2] = {colour, light};
        const u32 flags[2] = {tex->textureFlags, kBlackStageFlags};
        static constexpr u32 kPair[1][2] = {{TRN_PS_LOW, kNoProgram}};
        // Colour and light both use coordinate set 0, where the near shading gives each of its
        // four stages a set of its own.
        static constexpr i32 kCoords[2] = {0, 0};
        const u32 count = 2;
        if (HandleRecord* m = Verified(tex, kPathLow, Programmed(tex, 1, kPair, &count, t, flags, kCoords)))
            return m;
    }
    return FixedLow(tex, colour);
}

// A 4 x 4 red texture stands in for an overlay file that is missing.
HandleRecord* OverlayTexture(TrnTex* tex) {
    if (!tex->overlayTexture && tex->overlayName)
        tex->overlayTexture = GrTextureOpenFile(tex->overlayName, 0);
    if (!tex->overlayTexture) {
        const ImgSize size{4, 4};
        ImgLevelTable* img = GrImageAlloc(IMG_FMT_ARGB8888, size, 1, nullptr);
        static const u8 kRed[4] = {255, 0, 0, 255};  // bytes in memory order
        for (u32 i = 0; i < 16; ++i)
            MemCopy(img[0] + 4 * i, kRed, 4);
        tex->overlayTexture = GrTextureCreate(img, IMG_FMT_ARGB8888, size, 1, GR_TEX_OWN);
    }
    return tex->overlayTexture;
}

// The overlay over the normal shading: with the map's texture for the
// chunk's lowest point when it gives one, else without; material programs
// where the device takes them, else the built-in records. Null when the
// device cannot draw it.
HandleRecord* Overlay(TrnTex* tex, const TrnChunk* chunk, HandleRecord* const* base, u32 baseCount, u32 basePixel,
                      const i32* baseCoords) {
    const u32 caps = Caps();
    // Returning null here is a normal outcome: OverlayHigh and OverlayLow then fall back to the
    // normal shading.
    if (tex->detail <= 2 || !Has(caps, kCapPixel | kCapVertex))
        return nullptr;
    const bool programs = (caps & kCapPrograms) != 0;
    // Four base textures mean the near set of records, two the low one. Within a set, record 0 is
    // the plain overlay and record 1 the one with an environment texture.
    const TrnRecordBytes* records = kTrnTexOverlayRecords[baseCount == 4 ? 0 : 1];
    HandleRecord* overlay = OverlayTexture(tex);
    const u32 tf = tex->textureFlags;
    u32 flags[6] = {tf, tf, tf, tf, tf, tf};
    // The last base texture is the light image, which has its own stage flags; the stages around
    // it use the terrain's.
    flags[baseCount - 1] = kBlackStageFlags;
    HandleRecord* t[6] = {};
    i32 coords[6] = {};
    for (u32 i = 0; i < baseCount; ++i) {
        t[i] = base[i];
        coords[i] = baseCoords[i];
    }
    // The overlay follows the base textures and the environment comes last. For a near chunk that
    // makes 0 to 3 base, 4 overlay, 5 environment; for a low one 0 and 1, 2, 3.
    t[baseCount] = overlay;
    // The environment uses coordinate set 1; the overlay keeps set 0 from the zeroed array.
    coords[baseCount + 1] = 1;
    const float point[3] = {chunk->originX, chunk->originY, chunk->maxAltitude};
    HandleRecord* environment = s_environment ? s_environment(point) : nullptr;
    HandleRecord* m = nullptr;
    if (environment) {
        t[baseCount + 1] = environment;
        const u32 pairs[2][2] = {{basePixel, kNoProgram}, {TRN_PS_OVERLAY, TRN_VS_OVERLAY}};
        const u32 counts[2] = {baseCount, 2};
        m = programs ? Programmed(tex, 2, pairs, counts, t, flags, coords)
                     : GrMaterialCreateFromData(records[1].size, records[1].bytes, baseCount + 2, t, 0, nullptr, 0);
        // Gives back the reference received from the source. The overlay texture is not closed,
        // because the texture state keeps it.
        HandleClose(environment);
        // An invalid material is closed and replaced by the plain overlay below, so a chunk does
        // not lose its overlay just because the environment variant failed.
        if (!GrMaterialIsValid(m)) {
            HandleClose(m);
            m = nullptr;
        }
    }
    // Reached with no environment or after the failed attempt. An environment handle left in the
    // list is already closed, but the counts stop at the overlay, so it is not used.
    if (!m) {
        const u32 pairs[2][2] = {{basePixel, kNoProgram}, {TRN_PS_OVERLAY_PLAIN, TRN_VS_OVERLAY_PLAIN}};
        const u32 counts[2] = {baseCount, 1};
        m = programs ? Programmed(tex, 2, pairs, counts, t, flags, coords)
                     : GrMaterialCreateFromData(records[0].size, records[0].bytes, baseCount + 1, t, 0, nullptr, 0);
    }
    return m;
}

HandleRecord* OverlayHigh(TrnTex* tex, const TrnChunk* chunk, HandleRecord* light) {
    HandleRecord* const a = tex->atlasTexture;
    HandleRecord* const base[4] = {a, a, a, light};
    static constexpr i32 kCoords[4] = {0, 1, 2, 3};
    HandleRecord* m = Overlay(tex, chunk, base, 4, TRN_PS_HIGH, kCoords);
    return m ? m : NormalHigh(tex, light);
}

HandleRecord* OverlayLow(TrnTex* tex, const TrnChunk* chunk, HandleRecord* colour, HandleRecord* light) {
    HandleRecord* const base[2] = {colour, light};
    static constexpr i32 kCoords[2] = {0, 0};
    HandleRecord* m = Overlay(tex, chunk, base, 2, TRN_PS_LOW, kCoords);
    return m ? m : NormalLow(tex, colour, light);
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
    // The render kind decides how the light image is used: 0 and 4 shade with it, 1 multiplies by
    // the map texture instead, 3 by black, and 2 by black only where the overlay holds. The caller
    // closes the returned material, which can be null.
    switch (tex->renderKind) {
    case 0:
        return OverlayHolds(tex, chunk) ? OverlayHigh(tex, chunk, light) : NormalHigh(tex, light);
    case 4:
        return RecordHigh(tex, TRN_RECORD_HIGH_KIND4, light);
    case 1: {
        ASSERT_MSG(tex->mapTexture, "render kind 1 without a map texture");
        HandleRecord* const a = tex->atlasTexture;
        HandleRecord* const t[4] = {a, a, a, tex->mapTexture};
        const u32 tf = tex->textureFlags;
        const u32 flags[4] = {tf, tf, tf, kMapStageFlags};
        return Create(4, t, flags);
    }
    case 2:
        return OverlayHolds(tex, chunk) ? BlackHigh(tex) : NormalHigh(tex, light);
    case 3:
        return BlackHigh(tex);
    default:
        ASSERT_MSG(false, "render kind out of range");
        return nullptr;
    }
}

HandleRecord* TrnTexMaterialLow(TrnTex* tex, const TrnChunk* chunk, HandleRecord* colour, HandleRecord* light) {
    // Follows the same render kinds as TrnTexMaterialHigh, with the one composed colour texture in
    // place of the three atlas stages. A new kind has to be added to both, or chunks would change
    // their look with distance.
    switch (tex->renderKind) {
    case 0:
        return OverlayHolds(tex, chunk) ? OverlayLow(tex, chunk, colour, light) : NormalLow(tex, colour, light);
    case 4:
        return RecordLow(tex, TRN_RECORD_LOW_KIND4, colour, light);
    case 1: {
        ASSERT_MSG(tex->mapTexture, "render kind 1 without a map texture");
        HandleRecord* const t[2] = {colour, tex->mapTexture};
        const u32 flags[2] = {tex->textureFlags, kMapStageFlags};
        return Create(2, t, flags);
    }
    case 2:
        return OverlayHolds(tex, chunk) ? BlackLow(tex, colour) : NormalLow(tex, colour, light);
    case 3:
        return BlackLow(tex, colour);
    default:
        ASSERT_MSG(false, "render kind out of range");
        return nullptr;
    }
}

void TrnTexSetEnvironmentSource(TrnTexEnvironmentFn fn) {
    // Only materials built from now on use the new source; those already set on chunks stay as
    // they are.
    s_environment = fn;
}

bool TrnTexFinishHigh(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk && tex->lightPending);
    // The texture below is created with a fixed size of 256 and 9 levels (256 down to 1), which
    // matches the pending image for class 0 alone.
    ASSERT_MSG(chunk->textureClass == 0, "a near chunk of texture class above 0");
    if (*budget < kFinishHighCost)
        return false;
    *budget -= kFinishHighCost;
    HandleRecord* light = GrTextureCreate(tex->lightPending, IMG_FMT_DXT5, ImgSize{256, 256}, 9, GR_TEX_OWN);
    // Cleared once the texture owns the image, so that TrnTexFreePending cannot free it a second
    // time and the next TrnLightCompress passes its assertion.
    tex->lightPending = nullptr;
    HandleRecord* material = TrnTexMaterialHigh(tex, chunk, light);
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetNewMaterial(chunk, material);
    // Gives up this function's own references after the chunk has been handed both. The material
    // may be null, hence the other close call.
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
    // Class 2 needs its full 90, while class 0 gets in at 1000 although it costs 1300. Without the
    // cap, a caller whose budget never exceeds 1000 could not finish such a chunk.
    if (*budget < (cost < 1000 ? cost : 1000))
        return false;
    // The class-0 finish may cost more than the budget that admits it: the
    // budget ends at zero rather than wrapping.
    *budget = *budget > cost ? *budget - cost : 0;
    // The light image has a quarter of the colour side and so two levels fewer: class 0 has 1024
    // with 11 levels and 256 with 9, class 3 has 128 with 8 and 32 with 6. These figures must
    // agree with what TrnLightCompress allocated.
    const u32 side = 1024u >> s, levels = GrImageLevelCount(ImgSize{side, side});
    HandleRecord* colour =
        GrTextureCreate(tex->colourPending, IMG_FMT_DXT1, ImgSize{side, side}, levels, GR_TEX_OWN | GR_TEX_BACKEND);
    HandleRecord* light =
        GrTextureCreate(tex->lightPending, IMG_FMT_DXT5, ImgSize{side / 4, side / 4}, levels - 2, GR_TEX_OWN);
    // Both images now belong to their textures, so the pending pointers must not lead
    // TrnTexFreePending to them.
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
    // Chunks are 3072 units wide and row 0 lies at the upper y bound, so y is measured downward
    // from there. A point 4000 units below that bound falls in row 1.
    u32 cx = u32((x - terrain->bounds[0]) / 3072.0f), cy = u32((terrain->bounds[3] - y) / 3072.0f);
    // The bounds are inclusive, so a point exactly on the far edge gives an index one past the
    // last chunk and is pulled back into it.
    cx = cx < terrain->chunksX ? cx : terrain->chunksX - 1;
    cy = cy < terrain->chunksY ? cy : terrain->chunksY - 1;
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, cx, cy);
    *textureClass = 0;
    // A missing chunk, or one whose texture has not been built yet, gives null and class 0, so the
    // class means something only together with a texture.
    if (!chunk || !chunk->graphics[TRN_GFX_TEXTURE])
        return nullptr;
    *textureClass = chunk->textureClass;
    // The caller gets a reference of its own and has to close it. Both finishes store the light
    // texture in this slot, not the colour texture.
    return HandleDup(chunk->graphics[TRN_GFX_TEXTURE]);
}

HandleRecord* TrnTexLightTextureAtCell(const TrnTerrain* terrain, u32 column, u32 row) {
    ASSERT(terrain);
    // Takes cells instead of world units; cells outside the terrain give null here, where
    // TrnTexChunkTexture asserts.
    if (column / TRN_CHUNK_CELLS >= terrain->chunksX || row / TRN_CHUNK_CELLS >= terrain->chunksY)
        return nullptr;
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, column / TRN_CHUNK_CELLS, row / TRN_CHUNK_CELLS);
    return chunk && chunk->graphics[TRN_GFX_TEXTURE] ? HandleDup(chunk->graphics[TRN_GFX_TEXTURE]) : nullptr;
}

void TrnTexUploadOverlayConstants(const TrnTex* tex) {
    // A scale of 0 sends 0 instead of dividing by it. The value is repeated in all four
    // components.
    const float inv = tex->overlayScale != 0 ? 1.0f / tex->overlayScale : 0.0f;
    SetConstant("trnShinyScale", inv, inv, inv, inv);
    const float s = tex->overlayStrength;
    SetConstant("trnShinyStrength", s, s, s, s);
    SetConstant("trnShinyHeight", -1.0f / (2.0f * tex->overlayHeight), 0, 0, 0);
    SetConstant("trnNScale", tex->overlayNScale, 0, 0, 0);
    // Bit patterns pass these floats on exactly, with no rounding from decimal text; the last two
    // are -2 and 3.
    SetConstant("trnConst0", 1, 0, 0, 0);
    SetConstant("trnShinyStep", std::bit_cast<float>(0xBEF1A9FCu), std::bit_cast<float>(0x418EDB6Du),
                std::bit_cast<float>(0xC0000000u), std::bit_cast<float>(0x40400000u));
}

void TrnTexSetLightConstants(u32 ambientColour, float ambient, u32 diffuseColour, float diffuse,
                             const float direction[3]) {
    // The registers are looked up once for the whole run, where SetConstant looks its name up at
    // each call.
    static u32 ambientId = GrMatConstRegister1("lightAmbient");
    static u32 sumId = GrMatConstRegister1("lightDiffusePlusAmbient");
    constexpr float kByte = 0.003921569f;
    // Colour words hold blue, green, red in memory order.
    auto channel = [](u32 word, u32 c) { return float((word >> (8 * c)) & 0xFF); };
    // Only the z part of the direction counts here, so the sum is the light on level ground.
    const float m = diffuse * direction[2];
    float amb[4], sum[4];
    for (u32 c = 0; c < 3; ++c) {
        // The colour word has red in its third byte, so constant component 0 reads byte 2 and
        // component 2 reads byte 0.
        const u32 from = 2 - c;  // red, green, blue
        amb[c] = channel(ambientColour, from) * ambient * kByte;
        const float v = channel(diffuseColour, from) * m * kByte + amb[c];
        // Only the sum is capped. Channels of 255 with ambient 0.5 and m = 0.8 would give 1.3 and
        // are sent as 1.
        sum[c] = v < 1.0f ? v : 1.0f;
    }
    amb[3] = sum[3] = 1.0f;
    GrDeviceSetShaderConst(nullptr, ambientId, amb);
    GrDeviceSetShaderConst(nullptr, sumId, sum);
}

void TrnTexMapLighting(TrnTex* tex, u32 ambientColour, float ambient, u32 diffuseColour, float diffuse,
                       const float direction[3]) {
    const u32 words[2] = {ambientColour, diffuseColour};
    const float levels[5] = {ambient, diffuse, direction[0], direction[1], direction[2]};
    // lightSent guards the first call, when the saved values mean nothing yet. The comparison is
    // bytewise, so the smallest change in a level sends the constants again. Clearing lightSent
    // forces a resend, which is needed if something else has overwritten the two constants in the
    // meantime.
    if (tex->lightSent && MemCompare(words, tex->lightWords, sizeof words) == 0 &&
        MemCompare(levels, tex->lightLevels, sizeof levels) == 0)
        return;
    MemCopy(tex->lightWords, words, sizeof words);
    MemCopy(tex->lightLevels, levels, sizeof levels);
    tex->lightSent = 1;
    TrnTexSetLightConstants(ambientColour, ambient, diffuseColour, diffuse, direction);
}
