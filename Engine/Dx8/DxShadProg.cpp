/*
 * Turns the passes of a material program into flat word lists and sends them to a Direct3D 8
 * device as stage states, render states, fog colour and pixel shader, leaving out values the
 * device already holds. Selecting a pass compiles it on first use: an engine callback supplies
 * stage records, which are packed into words, applied and validated, with fewer stages tried while
 * the hardware refuses. Later selections replay the stored words. DxShadState shadows what was
 * sent, so code that sends a state must keep the shadow and its valid bits in step. Passes are
 * appended one behind another and must be compiled in ascending order from 0.
 */
#include "Engine/Dx8/DxShadProg.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxStageOps.h"
#include "Engine/Graphics/GrId.h"

namespace {

using T = DxTraits;

// Direct3D 8 state numbers, which double as bit positions in the block masks. A stage state is its
// own bit; a render state s is bit s & 31 of mask s >> 5, so RS_ZBIAS (47) is bit 15 of the second
// mask.
enum : u32 {
    TSS_COLOROP = 1, TSS_ALPHAOP = 4, TSS_TEXCOORDINDEX = 11, TSS_ADDRESSU = 13, TSS_ADDRESSV = 14,
    TSS_MAGFILTER = 16, TSS_MINFILTER = 17, TSS_MIPFILTER = 18, TSS_MIPMAPLODBIAS = 19, TSS_MAXANISOTROPY = 21,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    RS_FILLMODE = 8, RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22,
    RS_ALPHAREF = 24, RS_ALPHAFUNC = 25, RS_ALPHABLENDENABLE = 27, RS_FOGCOLOR = 34, RS_ZBIAS = 47,
    RS_STENCILPASS = 55, RS_STENCILFUNC = 56,
    CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3,
    STENCILOP_KEEP = 1, STENCILOP_REPLACE = 3, STENCILOP_INCRSAT = 4, STENCILOP_DECRSAT = 5,
    FILL_WIREFRAME = 2, FILL_SOLID = 3,
    TTFF_COUNT2 = 2, TTFF_PROJECTED_COUNT3 = 259,
};

// Stage flags of the records.
enum : u32 {
    SF_CLAMP_U = 0x80, SF_CLAMP_V = 0x100, SF_PROJECTED = 0x1000, SF_ANISOTROPIC = 0x2000, SF_BIAS_UP = 0x4000,
    SF_BIAS_DOWN = 0x8000, SF_MIP_POINT = 0x10000, SF_MIP_LINEAR = 0x20000, SF_HIGH_REF = 0x40000,
    SF_WIREFRAME = 0x400000, SF_THREE = 0x1000000,
};

// Program flags.
enum : u32 {
    PF_ALPHA_TEST = 0x2, PF_CULL_CCW = 0x4, PF_CULL_CW = 0x8, PF_STENCIL_INCR = 0x800000,
    PF_STENCIL_DECR = 0x1000000, PF_STENCIL_LESS = 0x2000000,
};

// Bounds the index into kDxStageBlends; a blend record with a higher mode is refused.
constexpr u32 kBlendModes = 16;
constexpr u32 kBlockStart = kDxShadPassHeader;  // + 5 n

u32 Bits(u32 mask) {
    return static_cast<u32>(__builtin_popcount(mask));
}

u32 FloatBits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

template <class Fn>
Fn Cb(u32 slot) {
    return GrDdiCallback<Fn>(&DxState8().callbacks, slot);
}

// TEXCOORDINDEX of a record at stage k; false for a source no stage can take.
bool TexCoordWord(const GrMatStage& r, u32 k, u32* word) {
    if (r.texture < 0) {
        *word = k;
        return true;
    }
    switch (r.coords) {
        case -1: *word = PLATGFX_TSS_TCI_CAMERASPACEPOSITION; return true;
        case -2: *word = PLATGFX_TSS_TCI_CAMERASPACENORMAL; return true;
        case -3: *word = PLATGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR; return true;
        default: break;
    }
    if (r.coords < 0 || r.coords > 7) {
        LogPrintfA(2, "Stage with texture %d: coordinate source %d cannot be used.\n", r.texture, r.coords);
        return false;
    }
    *word = u32(r.coords);
    return true;
}

// Projection wins over a plain transform and is returned even for a record without a texture. 259
// is the projected bit 256 plus a count of 3, which lets a vertex-shader pass keep just the 256 by
// masking.
u32 TransformWord(const GrMatStage& r) {
    if (u32(r.flags) & SF_PROJECTED)
        return TTFF_PROJECTED_COUNT3;
    return r.texture >= 0 && r.transform >= 0 ? u32(TTFF_COUNT2) : 0u;
}

DxShadState& State(DxDevice* dev) {
    return DxShadOf(dev);
}

// Grows the table on demand, so an id never seen before yields an empty program. A later call with
// a higher id may move the table and invalidate the reference.
DxShadProgram& ProgramOf(DxShadState& s, u32 id) {
    if (s.programs.size() <= id)
        s.programs.resize(size_t(id) + 1);
    return s.programs[id];
}

void Clear(DxShadProgram& p) {
    p = DxShadProgram{};
}

// The words of a pass end where the next compiled pass begins, or at the end of the list for the
// newest one. This holds only because passes are appended in order.
const u32* PassEnd(const DxShadProgram& p, u32 pass) {
    const bool next = pass + 1 < kDxShadMaxPasses && p.stageCount[pass + 1];
    return p.words.Ptr() + (next ? p.offset[pass + 1] : p.words.Count());
}

// Replays a compiled pass. A pass with its own vertex shader (third header word not -1) is applied
// in vertex-shader form even if the caller did not ask for it.
u32 ApplyPass(DxDevice* dev, const DxShadProgram& p, u32 pass, u32 vertexShaderFlag) {
    const u32 n = p.stageCount[pass];
    const u32* w = p.words.Ptr() + p.offset[pass];
    const u32 vs = vertexShaderFlag || i32(w[2]) != -1;
    return DxShadApplyStateBlock(dev, &p, pass, n, w + kBlockStart + 5 * n, PassEnd(p, pass), vs);
}

// Updates the shadow value but not tssValid; the caller decides whether the state counts as set by
// a block.
void SendStage(DxDevice* dev, u32 stage, u32 state, u32 value) {
    DX_CHECK(dev->device->SetTextureStageState(stage, state, value));
    dev->shad->tss[stage][state] = value;
}

// Resets concern states that a block once set, so a missing default means the forbidden masks and
// the default table disagree. That is fatal, not a failed pass.
u32 StageDefaultOrDie(u32 stage, u32 state) {
    u32 d = 0;
    if (!DxShadStageDefault(stage, state, &d))
        AssertFatal("stage state without a default reset", TL_FILE, __LINE__);
    return d;
}

u32 RenderDefaultOrDie(u32 state) {
    u32 d = 0;
    if (!DxShadRenderDefault(state, &d))
        AssertFatal("render state without a default reset", TL_FILE, __LINE__);
    return d;
}

// ValidateDevice on the stages as applied; NVIDIA drivers refuse a bump
// stage without a bump texture, so such stages get a placeholder.
PlatGfxResult Validate(DxDevice* dev, const GrMatStage* records, u32 n, u32* passes) {
    DxTextureUnbindStages<T>(dev);
    PlatGfxTexture* placeholder = nullptr;
    if (dev->adapter.compatFlags & T::Compat(DX_COMPAT_NVIDIA)) {
        for (u32 k = 0; k + 1 < n; ++k) {
            if (records[k].colorOp != kDxStageOpBump && records[k].alphaOp != kDxStageOpBump)
                continue;
            // One texture serves all bump stages. If it cannot be created, no stage has been given
            // one yet, and validation simply goes ahead without it.
            if (!placeholder && PlatGfxFailed(dev->device->CreateTexture(4, 4, 3, 0, PLATGFX_FMT_V8U8,
                                                                         PLATGFX_POOL_MANAGED, &placeholder))) {
                placeholder = nullptr;
                break;
            }
            DX_CHECK(dev->device->SetTexture(k, placeholder));
        }
    }
    *passes = 0;
    const PlatGfxResult r = dev->device->ValidateDevice(passes);
    if (placeholder) {
        // The stages are cleared before the release, so the device keeps no reference to the
        // placeholder.
        for (u32 k = 0; k < n; ++k)
            DX_CHECK(dev->device->SetTexture(k, nullptr));
        placeholder->Release();
    }
    return r;
}

u32 CmdSupported(DxDevice* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdWord));
    GrDdiCmdWord cmd;
    std::memcpy(&cmd, h, sizeof(cmd));
    return DxShadMaterialSupported(dev, cmd.value);
}

// Compiles and applies the pass, with fewer stages while the hardware
// refuses.
u32 Compile(DxDevice* dev, u32 id, u32 pass, u32 vertexShaderFlag) {
    DxShadState& s = State(dev);
    DxShadProgram& p = ProgramOf(s, id);
    ASSERT_MSG(pass < kDxShadMaxPasses, "pass index above 7");
    // A pass must be empty and its predecessor compiled. For passes above 0 the offset must also
    // be 0, so after a failed attempt the program has to be cleared before that pass is tried
    // again.
    ASSERT_MSG(p.stageCount[pass] == 0 && (pass == 0 || (p.offset[pass] == 0 && p.stageCount[pass - 1])),
               "pass compiled out of order");
    const u32 limit = dev->adapter.textureStages;
    const u32 offset = p.words.Count();
    p.offset[pass] = offset;
    p.words.SetChunk(64);
    auto getPass = Cb<GrCbMatGetStages>(GR_CB_MAT_GET_STAGES);
    // Room for the two records a refusing program writes, whatever n.
    GrMatStage records[kDxShadMaxStages + 1];
    u32 flags = 0, last = 0;
    // Requests at most `want` records, counting the closing blend record, and returns how many
    // came, or 0 on failure. The callback also sees the stage counts settled for the earlier
    // passes and may lower the count for this one. Each request overwrites `records`, `flags` and
    // `last`, so the final answer is the one that counts.
    auto ask = [&](u32 want) -> u32 {
        u32 caps[kDxShadMaxPasses];
        for (u32 i = 0; i < pass; ++i)
            caps[i] = p.stageCount[i];
        caps[pass] = want;
        if (!getPass(id, pass, caps, records, &flags, &last))
            return 0;
        // Fewer than a texture stage and the pass record, or more than was
        // room for, comes only from broken material data.
        if (caps[pass] < 2 || caps[pass] > want)
            return 0;
        return caps[pass];
    };
    // Cuts the list back to where this pass began; the words of earlier passes stay intact.
    auto fail = [&] {
        p.words.Truncate(offset);
        p.stageCount[pass] = 0;
        return 0u;
    };
    // One record more than the texture stages, for the blend record: 4 hardware stages ask for 5
    // records, 8 are capped at the maximum of 7.
    u32 n = ask(limit + 1 < kDxShadMaxStages ? limit + 1 : kDxShadMaxStages);
    if (!n)
        return fail();
    for (;;) {
        if (DxShadBuildPassData(dev, records, n, flags, pass, &p.words)) {
            // Must be set before ApplyPass, which reads the count to find where the state block
            // starts.
            p.stageCount[pass] = n;
            if (!ApplyPass(dev, p, pass, vertexShaderFlag))
                return fail();
            // Two records mean a single texture stage. There is nothing smaller to fall back to,
            // so this form is accepted without validation.
            if (n <= 2)
                break;
            u32 passes = 0;
            const PlatGfxResult r = Validate(dev, records, n, &passes);
            // A lost device gives no verdict on the stages, so trying fewer would prove nothing.
            if (r == PLATGFX_ERR_DEVICELOST)
                return fail();
            // A combination that needs more than one hardware pass counts as refused, like an
            // error.
            if (!PlatGfxFailed(r) && passes <= 1)
                break;
        }
        // Fewer texture stages, down to the two-stage form.
        p.words.Truncate(offset);
        p.stageCount[pass] = 0;
        if (n <= 2)
            return fail();
        // The callback may drop more than one record. If 5 are refused and a request for 4 yields
        // 3, the next request is for 2, and the loop ends there either way.
        n = ask(n - 1);
        if (!n)
            return fail();
    }
    // A non-zero passCount marks the whole program as complete. Until then DxShadSelectPass
    // compiles further passes and DxShadMaterialSupported keeps looping.
    if (last) {
        p.passCount = pass + 1;
        p.words.SetCapacity(p.words.Count(), p.words.Count());
        Cb<GrCbMarkUsed>(GR_CB_MARK_USED)(dev->index, GR_ID_STAGE_PROGRAM, id);
    }
    return 1;
}

}  // namespace

// The value a state returns to when a block no longer sets it. Stage 0 defaults to modulate and
// later stages to disabled, so resetting the colour operation of a later stage ends the cascade
// there. False means the state has no default and must not appear in a mask.
bool DxShadStageDefault(u32 stage, u32 state, u32* value) {
    switch (state) {
        case 1: *value = stage == 0 ? PLATGFX_TOP_MODULATE : PLATGFX_TOP_DISABLE; return true;
        case 4: *value = stage == 0 ? PLATGFX_TOP_SELECTARG1 : PLATGFX_TOP_DISABLE; return true;
        case 2: case 5: *value = PLATGFX_TA_TEXTURE; return true;
        case 3: case 6: *value = PLATGFX_TA_CURRENT; return true;
        case 7: case 8: case 9: case 10: case 18: case 19: case 24: *value = 0; return true;
        case 11: *value = stage; return true;
        case 13: case 14: case 16: case 17: case 21: *value = 1; return true;
        default: return false;
    }
}

// The render-state counterpart. The fog colour has no entry, because it is tracked separately and
// never goes through a block.
bool DxShadRenderDefault(u32 state, u32* value) {
    switch (state) {
        case RS_FILLMODE: *value = FILL_SOLID; return true;
        case RS_ALPHATESTENABLE: case RS_ALPHAREF: case RS_ALPHABLENDENABLE: case RS_ZBIAS: *value = 0; return true;
        case RS_SRCBLEND: *value = DX_BLEND_ONE; return true;
        case RS_DESTBLEND: *value = DX_BLEND_ZERO; return true;
        case RS_CULLMODE: *value = CULL_CCW; return true;
        case RS_ALPHAFUNC: case RS_STENCILFUNC: *value = PLATGFX_CMP_ALWAYS; return true;
        case RS_STENCILPASS: *value = STENCILOP_KEEP; return true;
        default: return false;
    }
}

// Appends one mask and its values for texture stage k. `highRef` is an in-out value: it is written
// only when the stage has a real alpha operation, so the last such stage decides the alpha
// reference used by the render-state block.
bool DxShadBuildStageBlock(DxDevice* dev, const GrMatStage& r, u32 k, bool* highRef, TArray<u32>* out) {
    const i32 ci = r.colorOp, ai = r.alphaOp;
    const bool bump = ci == kDxStageOpBump || ai == kDxStageOpBump;
    if (bump && (dev->adapter.compatFlags & T::Compat(DX_COMPAT_NO_BUMP)))
        return false;
    const DxStageOp* co = DxStageOpOf(ci);
    const DxStageOp* ao = DxStageOpOf(ai);
    if (!co || !ao)
        return false;
    const u32 operands = u32(r.operands), f = u32(r.flags);
    DxStateGather g;
    DxStageChannel(g, k, *co, operands, false);
    // With the second argument at its default, TA_CURRENT, this hands the incoming alpha on
    // unchanged. `highRef` keeps the answer of an earlier stage.
    if (ai == kDxStageOpKeepAlpha) {
        g.Set(TSS_ALPHAOP, PLATGFX_TOP_SELECTARG2);
    } else {
        DxStageChannel(g, k, *ao, operands, true);
        *highRef = (f & SF_HIGH_REF) != 0;
    }
    g.Set(TSS_MAGFILTER, PLATGFX_TEXF_LINEAR);
    // Needs both the record's flag and the device capability, and is never used on bump stages;
    // linear filtering is used otherwise.
    const bool aniso = (f & SF_ANISOTROPIC) && (dev->adapter.capsFlags & DX_CAPS_ANISOTROPIC) && !bump;
    g.Set(TSS_MINFILTER, aniso ? PLATGFX_TEXF_ANISOTROPIC : PLATGFX_TEXF_LINEAR);
    if (aniso)
        g.Set(TSS_MAXANISOTROPY, 4);
    // The point flag wins over the linear flag. With neither, the device's trilinear setting
    // decides.
    const bool point = (f & SF_MIP_POINT) || (!(f & SF_MIP_LINEAR) && !dev->trilinear);
    g.Set(TSS_MIPFILTER, point ? PLATGFX_TEXF_POINT : PLATGFX_TEXF_LINEAR);
    // Stage states are 32-bit words, so the bias travels as the bit pattern of the float. If both
    // flags are set, the downward bias wins.
    if (f & SF_BIAS_DOWN)
        g.Set(TSS_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (f & SF_BIAS_UP)
        g.Set(TSS_MIPMAPLODBIAS, FloatBits(0.5f));
    // Without a texture, coordinates, transform and clamping stay out of the mask, and applying
    // the block returns any leftovers to their defaults.
    if (r.texture >= 0) {
        // A projected stage divides by a generated fourth component; anything
        // else comes from broken material data.
        if ((f & SF_PROJECTED) && !((f & SF_THREE) && r.coords < 0 && r.coords >= -3)) {
            LogPrintfA(2, "Stage with texture %d: coordinates %d, flags 0x%x cannot be projected.\n", r.texture,
                       r.coords, f);
            return false;
        }
        u32 coords = 0;
        if (!TexCoordWord(r, k, &coords))
            return false;
        g.Set(TSS_TEXTURETRANSFORMFLAGS, TransformWord(r));
        g.Set(TSS_TEXCOORDINDEX, coords);
        if (f & SF_CLAMP_U)
            g.Set(TSS_ADDRESSU, PLATGFX_TADDRESS_CLAMP);
        if (f & SF_CLAMP_V)
            g.Set(TSS_ADDRESSV, PLATGFX_TADDRESS_CLAMP);
    }
    g.Write(1, [k](u32 s, u32* v) { return DxShadStageDefault(k, s, v); }, out, true);
    return true;
}

// Appends two masks followed by their values, for render states 0..31 and 32..63. The colorOp of
// the last record is not a texture operation but the blend mode, 0..15.
bool DxShadBuildRenderStateBlock(const GrMatStage& last, u32 programFlags, u32 pass, bool highRef,
                                 TArray<u32>* out) {
    const i32 m = last.colorOp;
    if (m < 0 || u32(m) >= kBlendModes)
        return false;
    DxStateGather g;
    // Mode 0 is opaque: neither blending nor alpha test is set, even if the program flags ask for
    // the test.
    if (m != 0) {
        const DxStageBlend& b = kDxStageBlends[m];
        g.Set(RS_ALPHABLENDENABLE, 1);
        g.Set(RS_SRCBLEND, b.src);
        g.Set(RS_DESTBLEND, b.dst);
        // Mode 12 is tested only when the program flag demands it, whatever its table entry says.
        if ((b.test && m != 12) || (programFlags & PF_ALPHA_TEST)) {
            g.Set(RS_ALPHATESTENABLE, 1);
            // The reference is 0 for mode 5, else 192 with highRef, else 128 for modes 1 and 2,
            // and 1 for the rest. Mode 1 thus passes alpha >= 128.
            const u32 r = m == 5 ? 0 : highRef ? 192 : (m == 1 || m == 2) ? 128 : 1;
            // These modes test the inverted alpha, so comparison and reference are mirrored: mode
            // 2 with highRef passes alpha <= 255 - 192 = 63.
            if (m == 2 || m == 8 || m == 12) {
                g.Set(RS_ALPHAFUNC, PLATGFX_CMP_LESSEQUAL);
                g.Set(RS_ALPHAREF, 255 - r);
            } else {
                g.Set(RS_ALPHAFUNC, PLATGFX_CMP_GREATEREQUAL);
                g.Set(RS_ALPHAREF, r);
            }
        }
    }
    // The counter-clockwise flag wins if both are set; with neither, both faces are drawn.
    g.Set(RS_CULLMODE, (programFlags & PF_CULL_CCW) ? CULL_CCW : (programFlags & PF_CULL_CW) ? CULL_CW : CULL_NONE);
    // Exactly one branch applies, in this order of priority. The LESS branch changes only the
    // comparison, so the pass operation falls back to KEEP; the others leave the comparison at
    // ALWAYS.
    if (programFlags & PF_STENCIL_INCR)
        g.Set(RS_STENCILPASS, STENCILOP_INCRSAT);
    else if (programFlags & PF_STENCIL_DECR)
        g.Set(RS_STENCILPASS, STENCILOP_DECRSAT);
    else if (programFlags & PF_STENCIL_LESS)
        g.Set(RS_STENCILFUNC, PLATGFX_CMP_LESS);
    else
        g.Set(RS_STENCILPASS, STENCILOP_REPLACE);
    // The pass index serves as depth bias, so lines of a later pass come out in front of coplanar
    // ones from an earlier pass.
    if (u32(last.flags) & SF_WIREFRAME) {
        g.Set(RS_FILLMODE, FILL_WIREFRAME);
        g.Set(RS_ZBIAS, pass);
    }
    g.Write(2, DxShadRenderDefault, out, true);
    return true;
}

// Appends four header words, five lists of n words (coordinates, transform flags, textures, stage
// flags, transform indices) and the state block. With n = 3 the lists start at words 4, 7, 10, 13
// and 16 and the states at 19; readers compute the same offsets. On failure `out` returns to its
// former length.
bool DxShadBuildPassData(DxDevice* dev, const GrMatStage* r, u32 n, u32 programFlags, u32 pass,
                         TArray<u32>* out) {
    ASSERT_MSG(n >= 2 && n <= kDxShadMaxStages, "pass stage count outside 2..7");
    const GrMatStage& last = r[n - 1];
    const u32 start = out->Count();
    auto fail = [&] {
        out->Truncate(start);
        return false;
    };
    out->Push(u32(last.colorOp));
    out->Push(u32(last.program[0]));
    out->Push(u32(last.program[1]));
    // Pass flags, filled in once the lists have shown whether a record has a texture.
    out->Push(0);
    u32 passFlags = 0;
    for (u32 k = 0; k < n; ++k) {
        u32 w = 0;
        if (!TexCoordWord(r[k], k, &w))
            return fail();
        out->Push(w);
    }
    for (u32 k = 0; k < n; ++k) {
        out->Push(TransformWord(r[k]));
        if (r[k].texture >= 0)
            passFlags |= DX_SHAD_PASS_TEXTURED;
    }
    for (u32 k = 0; k < n; ++k)
        out->Push(u32(r[k].texture));
    for (u32 k = 0; k < n; ++k)
        out->Push(u32(r[k].flags));
    for (u32 k = 0; k < n; ++k)
        out->Push(u32(r[k].transform));
    (*out)[start + 3] = passFlags;
    // The stage blocks must be built before the render states, which need the final highRef for
    // the alpha reference.
    bool highRef = false;
    for (u32 k = 0; k + 1 < n; ++k)
        if (!DxShadBuildStageBlock(dev, r[k], k, &highRef, out))
            return fail();
    if (!DxShadBuildRenderStateBlock(last, programFlags, pass, highRef, out))
        return fail();
    return true;
}

// Parses n - 1 stage blocks and one render-state block from [begin, end), sending only
// differences. Values follow their masks from the highest bit down. Returns 0 on malformed words
// or missing capabilities; states sent before the problem was found stay on the device and in the
// shadow. A null program skips the fog colour and turns the pixel shader off.
u32 DxShadApplyStateBlock(DxDevice* dev, const DxShadProgram* program, u32 pass, u32 n, const u32* begin,
                          const u32* end, u32 vertexShaderFlag) {
    ASSERT_MSG(begin && begin < end, "empty state block");
    ASSERT_MSG(dev && dev->device, "state block without a device");
    if (vertexShaderFlag && !(dev->adapter.capsFlags & DX_CAPS_VS11))
        return 0;
    ASSERT_MSG(n >= 1 && n <= kDxShadMaxStages, "state block of more than 7 stages");
    DxShadState& s = State(dev);
    const u32* p = begin;
    for (u32 i = 0; i + 1 < n; ++i) {
        if (p >= end)
            return 0;
        const u32 mask = *p++;
        if (const u32 bad = mask & kDxShadTssForbidden) {
            LogPrintfA(2, "Invalid bits 0x%08x in TSS mask 0x%08x\n", bad, mask);
            return 0;
        }
        // Checked before values are read, so a mask promising more words than remain cannot run
        // past the end.
        if (u64(end - p) < Bits(mask))
            return 0;
        const u32 valid = s.tssValid[i];
        // States the previous block set and this one omits must go back to their defaults, or they
        // would leak into this pass.
        u32 reset = valid & ~mask;
        // A vertex shader writes its own texture coordinates, so stage i has to read set i
        // whatever the fixed-function setting was.
        if (vertexShaderFlag && s.tss[i][TSS_TEXCOORDINDEX] != i)
            reset |= 1u << TSS_TEXCOORDINDEX;
        for (u32 t = 0; t < 32; ++t)
            if (reset >> t & 1)
                SendStage(dev, i, t, StageDefaultOrDie(i, t));
        for (u32 t = 32; t-- > 0;) {
            if (!(mask >> t & 1))
                continue;
            // Consumed before any skip, since the following values would otherwise be paired with
            // the wrong bits.
            u32 v = *p++;
            if (vertexShaderFlag && t == TSS_TEXCOORDINDEX)
                continue;
            // Only the projected bit is kept for a vertex shader: 259 becomes 256, and the plain
            // count 2 becomes 0.
            if (vertexShaderFlag && t == TSS_TEXTURETRANSFORMFLAGS)
                v &= PLATGFX_TTFF_PROJECTED;
            if ((valid >> t & 1) && s.tss[i][t] == v)
                continue;
            SendStage(dev, i, t, v);
        }
        // With a vertex shader the coordinate index now equals the stage number, which is its
        // default, so it is not marked as set. A later fixed-function pass then sends its own
        // value again.
        s.tssValid[i] = vertexShaderFlag ? mask & ~(1u << TSS_TEXCOORDINDEX) : mask;
    }
    // The blend stage has no part: a colour operation an earlier pass of
    // more stages left there would carry the cascade on past it.
    const u32 blend = n - 1;
    // After a 4-record pass used stages 0..2, a 2-record pass disables stage 1. Stage 2 keeps its
    // states, which have no effect behind a disabled stage.
    if (blend >= 1 && (s.tssValid[blend] >> TSS_COLOROP & 1)) {
        SendStage(dev, blend, TSS_COLOROP, StageDefaultOrDie(blend, TSS_COLOROP));
        s.tssValid[blend] &= ~(1u << TSS_COLOROP);
    }
    if (vertexShaderFlag) {
        // The loop above covered the stages below n - 1. The rest may still hold coordinate or
        // transform settings from a fixed-function pass and are adjusted here.
        for (u32 i = n - 1; i < kDxShadMaxStages; ++i) {
            if (s.tss[i][TSS_TEXCOORDINDEX] != i)
                SendStage(dev, i, TSS_TEXCOORDINDEX, i);
            const u32 ttf = s.tss[i][TSS_TEXTURETRANSFORMFLAGS];
            if ((s.tssValid[i] >> TSS_TEXTURETRANSFORMFLAGS & 1) && (ttf & PLATGFX_TTFF_PROJECTED) != ttf)
                SendStage(dev, i, TSS_TEXTURETRANSFORMFLAGS, ttf & PLATGFX_TTFF_PROJECTED);
        }
    }
    if (end - p < 2)
        return 0;
    const u32 masks[2] = {p[0], p[1]};
    p += 2;
    const u32 forbidden[2] = {kDxShadRs0Forbidden, kDxShadRs1Forbidden};
    // Both masks are checked, and the value count after them, before any render state is changed.
    for (u32 m = 0; m < 2; ++m)
        if (const u32 bad = masks[m] & forbidden[m]) {
            LogPrintfA(2, "Invalid bits 0x%08x in RS%u mask 0x%08x\n", bad, m, masks[m]);
            return 0;
        }
    if (u64(end - p) < u64(Bits(masks[0])) + Bits(masks[1]))
        return 0;
    for (u32 m = 0; m < 2; ++m) {
        // The shadow value is not updated on a reset. It cannot be mistaken for current, because
        // the valid bit is dropped below and comparisons require it.
        const u32 reset = s.rsValid[m] & ~masks[m];
        for (u32 b = 0; b < 32; ++b)
            if (reset >> b & 1)
                DX_CHECK(dev->device->SetRenderState(32 * m + b, RenderDefaultOrDie(32 * m + b)));
    }
    for (u32 m = 0; m < 2; ++m) {
        for (u32 b = 32; b-- > 0;) {
            if (!(masks[m] >> b & 1))
                continue;
            const u32 state = 32 * m + b, v = *p++;
            if ((s.rsValid[m] >> b & 1) && s.rs[state] == v)
                continue;
            DX_CHECK(dev->device->SetRenderState(state, v));
            s.rs[state] = v;
        }
        s.rsValid[m] = masks[m];
    }
    // Left-over words mean masks and values do not match, so the block counts as malformed.
    if (p != end)
        return 0;
    const u32* w = program ? program->words.Ptr() + program->offset[pass] : nullptr;
    // The fog colour depends on the pass's blend mode, so it can change between passes while the
    // device's fog setting stays the same.
    if (w && dev->fogOn) {
        const u32 fog = DxStageFogColor(w[0], dev->fogArgb);
        if (!s.fogColorKnown || s.fogColor != fog) {
            DX_CHECK(dev->device->SetRenderState(RS_FOGCOLOR, fog));
            s.fogColor = fog;
            s.fogColorKnown = true;
        }
    }
    return DxShadSetPixelShader(dev, w ? i32(w[1]) : -1);
}

// Makes the pixel shader current, creating it on first use; -1 selects none. Returns 0 if the
// device lacks pixel shaders, the id is otherwise negative, or assembly or creation fails, leaving
// the current shader as it was.
u32 DxShadSetPixelShader(DxDevice* dev, i32 id) {
    DxShadState& s = State(dev);
    u32 handle = 0;
    if (id != -1) {
        if (!(dev->adapter.capsFlags & DX_CAPS_PS11) || id < 0)
            return 0;
        if (s.pixelShaders.size() <= u32(id))
            s.pixelShaders.resize(size_t(id) + 1);
        DxShadPixelShader& ps = s.pixelShaders[u32(id)];
        // The record is filled only after creation succeeds, so a failed id keeps handle 0 and is
        // tried again on the next call.
        if (!ps.handle) {
            DxShaderProgramData program{};
            Cb<GrCbMatGetShaderProgram>(GR_CB_MAT_GET_PIXEL_PROGRAM)(u32(id), &program.size, &program.bytes,
                                                                      &program.nameCount, &program.names);
            std::vector<u32> tokens;
            DxConstList consts;
            // A program the assembler refuses comes from broken material data.
            if (!DxShadAsmAssemblePixelShader(program, &tokens, &consts))
                return 0;
            u32 made = 0;
            if (PlatGfxFailed(dev->device->CreatePixelShader(tokens.data(), &made)) || !made)
                return 0;
            ps.handle = made;
            ps.consts = std::move(consts);
            Cb<GrCbMarkUsed>(GR_CB_MARK_USED)(dev->index, GR_ID_PIXEL_PROGRAM, u32(id));
        }
        handle = ps.handle;
    }
    if (handle != s.pixelShader) {
        DX_CHECK(dev->device->SetPixelShader(handle));
        s.pixelShader = handle;
    }
    return 1;
}

// Applies a pass, compiling it if needed, and fills `out`. The pointers in `out` lead into the
// program's word list and hold only until another pass is compiled into it or it is cleared.
u32 DxShadSelectPass(DxDevice* dev, u32 id, u32 pass, u32 vertexShaderFlag, DxShadPassOut* out) {
    ASSERT_MSG(pass < kDxShadMaxPasses, "pass index above 7");
    DxShadState& s = State(dev);
    DxShadProgram& p = ProgramOf(s, id);
    // Only a complete program knows its pass count; for an incomplete one the index goes on to
    // Compile.
    if (p.passCount && pass >= p.passCount)
        return 0;
    u32 ok;
    if (p.stageCount[pass])
        ok = ApplyPass(dev, p, pass, vertexShaderFlag);
    else
        ok = Compile(dev, id, pass, vertexShaderFlag);
    // A failure discards all passes of the program, so the next attempt has to begin at pass 0.
    if (!ok) {
        Clear(p);
        return 0;
    }
    const u32 n = p.stageCount[pass];
    const u32* w = p.words.Ptr() + p.offset[pass];
    out->stages = n;
    out->textures = reinterpret_cast<const i32*>(w + kDxShadPassHeader + 2 * n);
    out->stageFlags = w + kDxShadPassHeader + 3 * n;
    out->transforms = reinterpret_cast<const i32*>(w + kDxShadPassHeader + 4 * n);
    out->passFlags = w[3];
    out->vertexShader = i32(w[2]);
    // While the program is incomplete passCount is 0, so this stays false until the last pass has
    // been compiled.
    out->last = pass + 1 == p.passCount;
    return 1;
}

// Compiles in the fixed-function form unless the pass names a vertex shader. Unlike
// DxShadSelectPass, it does not clear the program on failure.
u32 DxShadCompilePass(DxDevice* dev, u32 id, u32 pass) {
    return Compile(dev, id, pass, 0);
}

// Reads the flags of the blend record, the final entry of the fourth list: with n = 3 and a
// four-word header, that is word 4 + 9 + 2 = 15.
u32 DxShadLastStageFlags(DxDevice* dev, u32 id, u32 pass) {
    DxShadState& s = State(dev);
    ASSERT(id < s.programs.size() && pass < kDxShadMaxPasses && s.programs[id].stageCount[pass]);
    const DxShadProgram& p = s.programs[id];
    const u32 n = p.stageCount[pass];
    return p.words[p.offset[pass] + kDxShadPassHeader + 3 * n + n - 1];
}

// Hands out pointers into the program's words, not copies; they lapse when the program is cleared
// or grows. The pass must be compiled with exactly n records.
void DxShadPassStageLists(DxDevice* dev, u32 id, u32 pass, u32 n, const u32** texCoords,
                          const u32** texTransforms) {
    DxShadState& s = State(dev);
    ASSERT(id < s.programs.size() && pass < kDxShadMaxPasses);
    const DxShadProgram& p = s.programs[id];
    ASSERT_MSG(n == p.stageCount[pass], "stage lists asked with another stage count");
    const u32* w = p.words.Ptr() + p.offset[pass];
    *texCoords = w + kDxShadPassHeader;
    *texTransforms = w + kDxShadPassHeader + n;
}

void DxShadApplyDefaultState(DxDevice* dev) {
    // Stage 0 modulates texture and vertex colour; blending by source alpha.
    static const u32 kBlock[] = {
        0x3E,  // COLOROP..ALPHAARG1, values from the highest down
        PLATGFX_TA_TEXTURE, PLATGFX_TOP_MODULATE, PLATGFX_TA_DIFFUSE, PLATGFX_TA_TEXTURE, PLATGFX_TOP_MODULATE,
        (1u << RS_ALPHABLENDENABLE) | (1u << RS_DESTBLEND) | (1u << RS_SRCBLEND), 0,
        1, DX_BLEND_INVSRCALPHA, DX_BLEND_SRCALPHA,
    };
    // A count of 2 means one stage block followed by the render states. Without a program, the
    // pixel shader is switched off as well.
    DxShadApplyStateBlock(dev, nullptr, 0, 2, kBlock, kBlock + sizeof kBlock / 4, 0);
}

// Finds out whether a material works by compiling its remaining passes, which also changes the
// device's states. Passes already compiled are kept and not applied again.
u32 DxShadMaterialSupported(DxDevice* dev, u32 id) {
    if (!dev || !dev->device)
        return DDI_NO_DEVICE;
    if (dev->lost)
        return DDI_LOST;
    DxShadProgram& p = ProgramOf(State(dev), id);
    for (u32 pass = 0; !p.passCount; ++pass) {
        // Reaching the pass limit means no pass declared itself the last, which is treated like a
        // failed compile.
        if (pass == kDxShadMaxPasses || (!p.stageCount[pass] && !Compile(dev, id, pass, 0))) {
            Clear(p);
            return 7;
        }
    }
    return DDI_OK;
}

void DxShadReleaseProgram(DxDevice* dev, u32 id) {
    DxShadState& s = State(dev);
    if (id < s.programs.size())
        Clear(s.programs[id]);
}

void DxShadReleasePixelShader(DxDevice* dev, u32 id) {
    DxShadState& s = State(dev);
    if (id >= s.pixelShaders.size() || !s.pixelShaders[id].handle)
        return;
    const u32 handle = s.pixelShaders[id].handle;
    // Forgotten before the device check, so a handle does not outlive a device that is already
    // gone.
    s.pixelShaders[id] = DxShadPixelShader{};
    if (!dev->device)
        return;
    // A shader still in use is unbound first, so the device is never left with a deleted handle
    // selected.
    if (s.pixelShader == handle) {
        DX_CHECK(dev->device->SetPixelShader(0));
        s.pixelShader = 0;
    }
    DX_CHECK(dev->device->DeletePixelShader(handle));
}

// Resets the shadow without sending anything, so the device itself must be at its defaults. The
// values matter even with the valid bits cleared, because vertex-shader passes compare
// TEXCOORDINDEX without looking at those bits.
void DxShadForgetStates(DxDevice* dev) {
    DxShadState& s = *dev->shad;
    for (u32 i = 0; i < kDxShadMaxStages; ++i) {
        s.tssValid[i] = 0;
        for (u32 t = 0; t < 32; ++t)
            if (!DxShadStageDefault(i, t, &s.tss[i][t]))
                s.tss[i][t] = 0;
    }
    s.rsValid[0] = s.rsValid[1] = 0;
    for (u32 r = 0; r < 64; ++r)
        if (!DxShadRenderDefault(r, &s.rs[r]))
            s.rs[r] = 0;
    s.fogColorKnown = false;
    std::fill(std::begin(s.psKnown), std::end(s.psKnown), false);
    if (s.programs.empty())
        s.programs.reserve(512);
}

// Sends defaults only for states marked as set by a block; the others are at their defaults
// already. Does nothing without a device or shader state.
void DxShadRestoreDefaults(DxDevice* dev) {
    if (!dev->shad || !dev->device)
        return;
    DxShadState& s = *dev->shad;
    for (u32 i = 0; i < kDxShadMaxStages; ++i)
        for (u32 t = 0; t < 32; ++t)
            if (s.tssValid[i] >> t & 1)
                SendStage(dev, i, t, StageDefaultOrDie(i, t));
    for (u32 r = 0; r < 64; ++r)
        if (s.rsValid[r >> 5] >> (r & 31) & 1)
            DX_CHECK(dev->device->SetRenderState(r, RenderDefaultOrDie(r)));
}

// Routes the material query and the release of stage and pixel programs to this code through the
// driver's handler tables.
void DxShadProgFillHandlers(DxState<DxTraits>& s) {
    s.handlers[GR_DDI_MATERIAL_SUPPORTED] = &CmdSupported;
    s.release[GR_ID_STAGE_PROGRAM] = &DxShadReleaseProgram;
    s.release[GR_ID_PIXEL_PROGRAM] = &DxShadReleasePixelShader;
}
