// Materials of programmed records beyond the general one: the glow program,
// the built-in two- and three-texture material records, and one blended
// fixed-function pass composed from the stages. Each yields nothing where it
// does not apply or the device cannot draw it, and the caller goes on with
// the general material.
#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrStage.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexProgramData.h"

namespace {

constexpr u32 kCapShaders = 0x1000;
constexpr u32 kCapOlderDevice = 0x80;
constexpr u32 kGlowFlags = 0x1800000;
constexpr u32 kSortOpaque = 2;
constexpr u32 kMaxPassStages = 8;
// What a stage's own flags say about combining with a colour operand; the
// composed pass does its colour combine in a stage of its own.
constexpr u32 kCombineBits = GR_STAGE_ADD | GR_STAGE_MULTIPLY | GR_STAGE_MULTIPLY2X |
                             GR_STAGE_COLOR_FACTOR | GR_STAGE_ALPHA_FACTOR |
                             GR_STAGE_COLOR_DIFFUSE | GR_STAGE_ALPHA_DIFFUSE |
                             GR_STAGE_BLEND_ALPHA | GR_STAGE_ALPHA_ONLY | GR_STAGE_BREAK;

u32 Caps() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SET_CAPS) : 0;
}

// The passes built from stage lists need the coordinate sets they read to be
// 0..k-1; a file's stages need not be.
bool DenseCoords(const ModelStages& st) {
    u32 used = 0;
    for (u32 j = 0; j < st.count; ++j) {
        if (st.coords[j] < 0)
            continue;
        if (st.coords[j] >= 32)
            return false;
        used |= 1u << st.coords[j];
    }
    return (used & (used + 1)) == 0;
}

// The device answers only outside a scene; inside one nothing is risked and
// the general material is used.
HGrMaterial Drawable(HGrMaterial m) {
    if (m && (GrDeviceIsSceneOpen(nullptr) || !GrDeviceMaterialSupported(nullptr, m))) {
        HandleClose(m);
        return nullptr;
    }
    return m;
}

u32 PassOp(const ModelStages& st, bool translucent) {
    return st.sort == kSortOpaque && !translucent ? 0u : u32(GR_MAT_OP_BLEND_ALPHA);
}

HGrMaterial Glow(const ModelStages& st, u32 passOp) {
    const HGrMaterialProgram glow = ModelBuiltinGlowProgram();
    if (!glow || !DenseCoords(st))
        return nullptr;
    const u32 count = 2;
    return Drawable(GrMaterialCreateFromPrograms(1, &glow, nullptr, &count, st.textures, st.flags,
                                                 st.coords, st.extra, &passOp,
                                                 st.materialFlags | kGlowFlags, st.sort));
}

HGrMaterial FromRecord(u32 which, const ModelStages& st) {
    const ModelProgramData& d = kModelProgramRecords[which];
    if (!d.size)
        return nullptr;
    HGrMaterial m = GrMaterialCreateFromData(d.size, d.bytes, st.count, st.textures, 0, nullptr,
                                             st.materialFlags);
    if (m && !GrMaterialIsValid(m)) {
        HandleClose(m);
        return nullptr;
    }
    return Drawable(m);
}

}  // namespace

HGrMaterial ModelBlendedPassMaterial(const ModelStages& st, u32 passOp, bool translucent) {
    if (!st.count || st.count + 1 > kMaxPassStages || !DenseCoords(st) || !GrDeviceExists())
        return nullptr;
    u32 operands[kMaxPassStages], colorOps[kMaxPassStages], alphaOps[kMaxPassStages];
    u32 flags[kMaxPassStages];
    HGrTexture textures[kMaxPassStages];
    i32 coords[kMaxPassStages], transforms[kMaxPassStages];
    // Each texture over the ones before it by its own operation, then the
    // vertex colour over all of them; a translucent model's opacity is the
    // texture factor's alpha.
    for (u32 j = 0; j < st.count; ++j) {
        const u32 op = j ? GrStageOpOf(st.ops[j]) : 0;
        if (op >= GR_MAT_OP_NONE)
            return nullptr;
        operands[j] = GR_OPERAND_TEXTURE | GR_OPERAND_ALPHA_TEXTURE;
        colorOps[j] = op;
        alphaOps[j] = j ? u32(GR_MAT_OP_PASS) : 0u;
        flags[j] = st.flags[j] & ~kCombineBits;
        textures[j] = st.textures[j];
        coords[j] = st.coords[j];
        transforms[j] = st.extra[j];
    }
    const u32 n = st.count;
    operands[n] = GR_OPERAND_DIFFUSE | (translucent ? GR_OPERAND_ALPHA_FACTOR : GR_OPERAND_ALPHA_DIFFUSE);
    colorOps[n] = ModelGetAltShading() ? GR_MAT_OP_MULTIPLY2X : GR_MAT_OP_MULTIPLY;
    alphaOps[n] = GR_MAT_OP_MULTIPLY;
    flags[n] = 0;
    textures[n] = nullptr;
    coords[n] = -1;
    transforms[n] = -1;
    const u32 stages = n + 1;
    return Drawable(GrMaterialCreateEx(1, &passOp, &stages, stages, operands, textures, colorOps,
                                       alphaOps, flags, coords, transforms, st.materialFlags,
                                       st.sort));
}

HGrMaterial ModelBuiltinProgramMaterial(const ModelStages& st, bool translucent) {
    const u32 caps = Caps();
    const u32 passOp = PassOp(st, translucent);
    const bool alt = ModelGetAltShading() != 0;
    HGrMaterial m = nullptr;
    if ((caps & kCapShaders) && (caps & kCapOlderDevice)) {
        if (st.count == 2)
            m = Glow(st, passOp);
    } else if (caps & kCapShaders) {
        if (st.count == 2)
            m = FromRecord(passOp == 0 ? (alt ? MDL_PROGRAM_B_ALT : MDL_PROGRAM_B)
                                       : (alt ? MDL_PROGRAM_A_ALT : MDL_PROGRAM_A),
                           st);
        else if (st.count == 3 && st.ops[2] == GR_MAT_OP_MULTIPLY2X && alt)
            m = FromRecord(MDL_PROGRAM_C_ALT, st);
    }
    if (!m && st.count >= 2)
        m = ModelBlendedPassMaterial(st, passOp, translucent);
    return m;
}
