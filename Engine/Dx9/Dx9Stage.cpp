/*
 * Encodes the passes of a fixed-function stage program as flat word blocks when the program is
 * made, and replays them at draw time. Dx9ShaderStageCreate runs Build, which asks the engine for
 * a pass's records and has Dx9StageBuildBlock encode them, retrying with fewer records until they
 * fit. ApplyPass sends a block through the state cache and hands the draw code pointers into it;
 * KeyPart takes the vertex-shader key words from the same block. Writer and readers share nothing
 * but the word offsets, so a layout change has to be made in all of them.
 */
#include "Engine/Dx9/Dx9Stage.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxStageOps.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/GrId.h"

namespace {

using T = Dx9Traits;

// Direct3D numbers the blocks carry.
enum : u32 {
    RS_FILLMODE = 8, RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22,
    RS_ALPHAREF = 24, RS_ALPHAFUNC = 25, RS_ALPHABLENDENABLE = 27, RS_FOGCOLOR = 34, RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3,
    STENCILOP_REPLACE = 3, STENCILOP_INCRSAT = 4, STENCILOP_DECRSAT = 5,
    FILL_WIREFRAME = 2,
};

// Stage flags of the records.
enum : u32 {
    SF_LIT = 0x60, SF_CLAMP_U = 0x80, SF_CLAMP_V = 0x100, SF_PROJECTED = 0x1000, SF_ANISOTROPIC = 0x2000,
    SF_BIAS_UP = 0x4000, SF_BIAS_DOWN = 0x8000, SF_MIP_POINT = 0x10000, SF_MIP_LINEAR = 0x20000,
    SF_HIGH_REF = 0x40000, SF_KEEP_DEPTH = 0x80000, SF_WIREFRAME = 0x400000, SF_BUMP = 0x800000,
    SF_THREE = 0x1000000,
};

constexpr u32 kBumpOp = kDxStageOpBump;
constexpr u32 kKeepAlpha = kDxStageOpKeepAlpha;
constexpr u32 kModes = kDxStageOpCount;
// Marks a record without a texture, and in the matrix words also one without a transform.
constexpr u32 kNoWord = 0xFFFFFFFF;

using Op = DxStageOp;
using Gather = DxStateGather;

const Op* OpOf(i32 index) {
    return DxStageOpOf(index);
}

u32 Bits(u32 mask) {
    return static_cast<u32>(__builtin_popcount(mask));
}

// Direct3D takes the mip bias as the raw bits of a float, so -0.5 becomes 0xBF000000 and not a
// converted integer.
u32 FloatBits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

template <class Fn>
Fn Cb(u32 slot) {
    return GrDdiCallback<Fn>(&DxS<T>().callbacks, slot);
}

void Channel(Gather& g, u32 k, const Op& op, u32 operands, bool alpha) {
    DxStageChannel(g, k, op, operands, alpha);
}

// The vertex-shader word of a record's texture coordinates; false when the
// record asks for what the generator cannot make.
bool TexGenWord(const GrMatStage& r, u32* word) {
    if (r.texture < 0) {
        *word = kNoWord;
        return true;
    }
    const i32 src = r.coords;
    const u32 f = u32(r.flags);
    ASSERT(src >= -3);
    // Input sets are 0-7; a projected record divides by a generated fourth
    // component. Anything else comes from broken material data.
    if (src > 7 || ((f & SF_PROJECTED) && !((f & SF_THREE) && src < 0))) {
        LogPrintfA(2, "Stage with texture %d: coordinates %d, flags 0x%x cannot be generated.\n", r.texture, src,
                   f);
        return false;
    }
    // Input set 2 without a transform gives plain 2. Source -1 gives 0x22C without a transform,
    // and 0x1002C with one when SF_THREE is set.
    u32 w = src >= 0 ? u32(src) : src == -1 ? 0x2C : src == -2 ? 0x2B : 0x2028;
    if (f & SF_PROJECTED)
        w |= 0x100;
    if (r.transform >= 0)
        w |= (f & SF_THREE) ? 0x10000 : 0x8000;
    else if (src < 0)
        w |= 0x200;
    *word = w;
    return true;
}

// Transform 3 gives 3, or 0x103 on a bump record.
u32 MatrixWord(const GrMatStage& r) {
    if (r.texture < 0 || r.transform < 0)
        return kNoWord;
    return u32(r.transform) | ((u32(r.flags) & SF_BUMP) ? 0x100 : 0);
}

// Appends the stage block and then the sampler block, the order ApplyPass reads them in. Both are
// written at the very end, so a refusal adds nothing for this record; the caller drops those of
// earlier records.
bool StageBlocks(Dx9Device* dev, const GrMatStage& r, u32 k, u32 filterSetting, TArray<u32>* out) {
    const i32 ci = r.colorOp, ai = r.alphaOp;
    const bool bump = ci == i32(kBumpOp) || ai == i32(kBumpOp);
    // Refusing does not end the pass: Build asks the engine again with one record fewer.
    if (bump && (dev->adapter.compatFlags & DX_COMPAT_NO_BUMP))
        return false;
    const Op* co = OpOf(ci);
    const Op* ao = OpOf(ai);
    if (!co || !ao)
        return false;
    const u32 operands = u32(r.operands), f = u32(r.flags);
    Gather st;
    Channel(st, k, *co, operands, false);
    // Argument 2 defaults to the current value, so selecting it passes on the alpha of the stage
    // before.
    if (ai == i32(kKeepAlpha))
        st.Set(PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_SELECTARG2);
    else
        Channel(st, k, *ao, operands, true);
    if ((f & SF_PROJECTED) && r.texture >= 0)
        st.Set(PLATGFX_TSS_TEXTURETRANSFORMFLAGS, PLATGFX_TTFF_PROJECTED);

    Gather sa;
    sa.Set(PLATGFX_SAMP_MAGFILTER, PLATGFX_TEXF_LINEAR);
    // The filter choices are baked into the block, so a changed setting or dev->trilinear shows
    // only in programs built afterwards.
    const bool aniso = ((f & SF_ANISOTROPIC) || filterSetting == 1) && (dev->adapter.capsFlags & DX_CAPS_ANISOTROPIC) &&
                       !bump;
    sa.Set(PLATGFX_SAMP_MINFILTER, aniso ? PLATGFX_TEXF_ANISOTROPIC : PLATGFX_TEXF_LINEAR);
    if (aniso)
        sa.Set(PLATGFX_SAMP_MAXANISOTROPY, 4);
    // SF_MIP_POINT wins over the rest; otherwise trilinear, SF_MIP_LINEAR or filter setting 1 is
    // enough to blend between levels.
    const bool point = (f & SF_MIP_POINT) || (!dev->trilinear && !(f & SF_MIP_LINEAR) && filterSetting != 1);
    sa.Set(PLATGFX_SAMP_MIPFILTER, point ? PLATGFX_TEXF_POINT : PLATGFX_TEXF_LINEAR);
    if (f & SF_BIAS_DOWN)
        sa.Set(PLATGFX_SAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (f & SF_BIAS_UP)
        sa.Set(PLATGFX_SAMP_MIPMAPLODBIAS, FloatBits(0.5f));
    if (r.texture >= 0) {
        if (f & SF_CLAMP_U)
            sa.Set(PLATGFX_SAMP_ADDRESSU, PLATGFX_TADDRESS_CLAMP);
        if (f & SF_CLAMP_V)
            sa.Set(PLATGFX_SAMP_ADDRESSV, PLATGFX_TADDRESS_CLAMP);
    }
    st.Write(1, [k](u32 s, u32* v) { return Dx9StageDefault(k, s, v); }, out);
    sa.Write(1, Dx9SamplerDefault, out);
    return true;
}

}  // namespace

u32 Dx9StageFogColor(u32 blendMode, u32 deviceFog) {
    return DxStageFogColor(blendMode, deviceFog);
}

bool Dx9StageBuildBlock(Dx9Device* dev, const GrMatStage* r, u32 c, u32 programFlags, u32 pass,
                        TArray<u32>* out) {
    ASSERT(c >= 2);
    // Seven cache entries: a stage past them must never reach a block.
    ASSERT(c <= kDx9CachedStages);
    const GrMatStage& end = r[c - 1];
    // Nothing is pushed before this check and the next, so both can return without `fail`. The
    // range check on the mode also guards the kDxStageBlends lookup below.
    if (end.program[0] != -1 || end.program[1] != -1)
        return false;
    const i32 mode = end.colorOp;
    if (mode < 0 || u32(mode) >= kModes)
        return false;
    const u32 start = out->Count();
    auto fail = [&] {
        out->Truncate(start);
        return false;
    };

    u32 passFlags = 0;
    if (pass > 0 && (programFlags & 0x44000000))
        passFlags |= DX9_PASS_LATER;
    // One record with SF_KEEP_DEPTH, the pass record included, takes the flag off the whole pass.
    for (u32 k = 0; k < c; ++k)
        if (u32(r[k].flags) & SF_KEEP_DEPTH)
            passFlags &= ~u32(DX9_PASS_LATER);
    if (programFlags & 0x1800020)
        passFlags |= DX9_PASS_NO_COLOR;
    else if (programFlags & 0x40)
        passFlags |= DX9_PASS_ALPHA_ONLY;
    u32 lit = 0;
    for (u32 k = 0; k + 1 < c; ++k) {
        if ((u32(r[k].flags) & SF_LIT) || (u32(r[k].operands) & 0x30))
            lit = 1;
        if (MatrixWord(r[k]) != kNoWord)
            passFlags |= (u32(r[k].flags) & SF_BUMP) ? DX9_PASS_BUMP_MATRIX : DX9_PASS_TEX_MATRIX;
    }
    out->Push(u32(mode));
    out->Push(passFlags);
    out->Push(lit);
    // The three runs hold c words each, the pass record included. With c = 3 the coordinates start
    // at 3, the textures at 6, the matrix words at 9 and the first stage block at 12, which is 3 +
    // 3 * c.
    for (u32 k = 0; k < c; ++k) {
        u32 w = 0;
        if (!TexGenWord(r[k], &w))
            return fail();
        out->Push(w);
    }
    for (u32 k = 0; k < c; ++k)
        out->Push(u32(r[k].texture));
    for (u32 k = 0; k < c; ++k)
        out->Push(MatrixWord(r[k]));

    const u32 filterSetting = DxSettingOr<T>(dev, GR_SET_FORCE_FILTER, 0);
    for (u32 k = 0; k + 1 < c; ++k)
        if (!StageBlocks(dev, r[k], k, filterSetting, out))
            return fail();
    // The last stage goes back to its defaults: above stage 0 that disables
    // it and ends the cascade.
    out->Push(0);
    out->Push(0);

    // The last stage that computes alpha itself decides, since keep-alpha stages after it only
    // pass its result on.
    bool highRef = false;
    for (u32 k = 0; k + 1 < c; ++k)
        if (r[k].alphaOp != i32(kKeepAlpha))
            highRef = (u32(r[k].flags) & SF_HIGH_REF) != 0;
    Gather rs;
    const DxStageBlend& b = kDxStageBlends[mode];
    // Mode 0 names no blend or alpha-test state, so on replay the cache returns them to their
    // defaults, both off.
    if (mode != 0) {
        rs.Set(RS_ALPHABLENDENABLE, 1);
        rs.Set(RS_SRCBLEND, b.src);
        rs.Set(RS_DESTBLEND, b.dst);
        if (b.test) {
            rs.Set(RS_ALPHATESTENABLE, 1);
            // Where the mode tests alpha, mode 1 without highRef keeps alpha from 128 up, and mode
            // 2 keeps the complement, 255 - 128 = 127 and below. With highRef the limits are 192
            // and 63.
            u32 x = mode == 5 ? 0 : highRef ? 0xC0 : (mode == 1 || mode == 2) ? 0x80 : 1;
            if (mode == 2 || mode == 8) {
                rs.Set(RS_ALPHAFUNC, PLATGFX_CMP_LESSEQUAL);
                rs.Set(RS_ALPHAREF, 255 - x);
            } else {
                rs.Set(RS_ALPHAFUNC, PLATGFX_CMP_GREATEREQUAL);
                rs.Set(RS_ALPHAREF, x);
            }
        }
    }
    rs.Set(RS_CULLMODE, (programFlags & 0x4) ? CULL_CCW : (programFlags & 0x8) ? CULL_CW : CULL_NONE);
    // One stencil state is named and the other falls back to its default: with 0x2000000 the
    // comparison is LESS and the pass operation stays KEEP.
    if (programFlags & 0x800000)
        rs.Set(RS_STENCILPASS, STENCILOP_INCRSAT);
    else if (programFlags & 0x1000000)
        rs.Set(RS_STENCILPASS, STENCILOP_DECRSAT);
    else if (programFlags & 0x2000000)
        rs.Set(RS_STENCILFUNC, PLATGFX_CMP_LESS);
    else
        rs.Set(RS_STENCILPASS, STENCILOP_REPLACE);
    if (u32(end.flags) & SF_WIREFRAME)
        rs.Set(RS_FILLMODE, FILL_WIREFRAME);
    rs.Write(2, Dx9RenderDefault, out);
    return true;
}

// The program must still be in the device's array while it is destroyed, so its entry may be
// cleared only afterwards.
Dx9ShaderStage::~Dx9ShaderStage() {
    ASSERT(id_ < dev_->programs.Count() && dev_->programs[id_] == this);
}

u32 Dx9ShaderStage::RecordCount(u32 pass) const {
    ASSERT(pass < passCount_);
    return counts_[pass];
}

const u32* Dx9ShaderStage::Block(u32 pass) const {
    ASSERT(pass < passCount_);
    return blocks_.Ptr() + starts_[pass];
}

// Passes are appended in order, so a block ends where the next one starts, and the last ends with
// the array.
u32 Dx9ShaderStage::BlockLength(u32 pass) const {
    ASSERT(pass < passCount_);
    return (pass + 1 < passCount_ ? starts_[pass + 1] : blocks_.Count()) - starts_[pass];
}

// passCount_ is set only once the engine reports the last pass, so each early return leaves it 0
// and Supported answers false.
void Dx9ShaderStage::Build() {
    auto getPass = Cb<GrCbMatGetStages>(GR_CB_MAT_GET_STAGES);
    const u32 limit = dev_->adapter.textureStages;
    u32 caps[kDx9StageMaxPasses];
    for (u32 p = 0; passCount_ == 0; ++p) {
        if (p >= kDx9StageMaxPasses) {
            // Only broken material data asks for more; the program stays unusable.
            LogPrintfA(2, "Stage program %u needs more than %u passes.\n", id_, kDx9StageMaxPasses);
            blocks_.Free();
            return;
        }
        ASSERT(counts_[p] == 0);
        const u32 start = blocks_.Count();
        // One record more than the texture stages, for the pass record, but within the cache: 4
        // stages start at 5 records, 8 stages at 7.
        u32 c = limit + 1 < kDx9CachedStages ? limit + 1 : kDx9CachedStages;
        for (;;) {
            // Room for the two records a refusing program writes, whatever c.
            GrMatStage records[kDx9CachedStages + 1];
            // The engine gets the final counts of the earlier passes along with the limit for this
            // one, and writes the count it used back into caps[p].
            for (u32 i = 0; i < p; ++i)
                caps[i] = counts_[i];
            caps[p] = c;
            u32 flags = 0, last = 0;
            if (!getPass(id_, p, caps, records, &flags, &last))
                return;
            c = caps[p];
            ASSERT(c <= kDx9CachedStages);
            if (Dx9StageBuildBlock(dev_, records, c, flags, p, &blocks_) && c - 1 <= limit) {
                counts_[p] = c;
                starts_[p] = start;
                if (last) {
                    passCount_ = p + 1;
                    blocks_.SetCapacity(blocks_.Count(), blocks_.Count());
                }
                break;
            }
            // A block can be built and still exceed the device's stages, so it is removed here as
            // well.
            blocks_.Truncate(start);
            if (c == 0)
                return;
            --c;
        }
    }
}

// The pointers handed out lead into blocks_, which no longer changes once Build is done; they last
// as long as the program. Counts leave out the pass record.
u32 Dx9ShaderStage::ApplyPass(u32 pass, Dx9PassOut* out) {
    if (pass >= passCount_)
        return 0;
    const u32* b = Block(pass);
    const u32 c = counts_[pass];
    out->psConstMap = nullptr;
    out->textureCount = c - 1;
    out->textureIndexes = reinterpret_cast<const i32*>(b + 3 + c);
    out->texCoordWordCount = c - 1;
    out->texCoordWords = b + 3;
    out->stageWords = b + 3 + 2 * c;
    out->passFlags = b[1];

    // The fog colour depends on the blend mode, so it can change between passes. It is sent
    // directly, without a bit in the cache's masks, so the render block below does not reset it.
    if (dev_->fogOn) {
        const u32 fog = Dx9StageFogColor(b[0], dev_->fogArgb);
        if (fog != dev_->fogColorSent) {
            DX9_CHECK(dev_->device->SetRenderState(RS_FOGCOLOR, fog));
            dev_->fogColorSent = fog;
        }
    }
    // A block's length follows from its mask: three bits set make four words. The last record's
    // empty masks put stage c - 1 back to its defaults, which disables it, so stages left over
    // above it do not run.
    u32 at = 3 + 3 * c;
    for (u32 k = 0; k < c; ++k) {
        u32 n = 1 + Bits(b[at]);
        Dx9ApplyStageBlock(dev_, k, n, b + at);
        at += n;
        n = 1 + Bits(b[at]);
        Dx9ApplySamplerBlock(dev_, k, n, b + at);
        at += n;
    }
    const u32 n = 2 + Bits(b[at]) + Bits(b[at + 1]);
    Dx9ApplyRenderBlock(dev_, n, b + at);
    ASSERT(at + n == BlockLength(pass));
    if (dev_->pixelShader) {
        DX9_CHECK(dev_->device->SetPixelShader(nullptr));
        dev_->pixelShader = nullptr;
    }
    return 1;
}

void Dx9ShaderStage::KeyPart(u32 pass, Dx9KeyPart* out) {
    ASSERT(pass < passCount_);
    const u32* b = Block(pass);
    out->blobIndex = -1;
    out->lightingBits = b[2];
    out->wordCount = counts_[pass] - 1;
    out->words = b + 3;
}

Dx9ShaderProgram* Dx9ShaderStageCreate(Dx9Device* dev, u32 id) {
    auto* s = new Dx9ShaderStage(dev, id);
    s->Build();
    TArray<Dx9ShaderProgram*>& a = dev->programs;
    // New entries are cleared because a null entry means no program, which the assertion below
    // relies on. A program that could not be built is stored too.
    if (a.Count() < id + 1) {
        u32 from = a.Count();
        a.SetCount(id + 1);
        for (u32 i = from; i <= id; ++i)
            a[i] = nullptr;
    }
    ASSERT(!a[id]);
    a[id] = s;
    Cb<GrCbMarkUsed>(GR_CB_MARK_USED)(dev->index, GR_ID_STAGE_PROGRAM, id);
    return s;
}

void Dx9StageFillHandlers() {
    Dx9ProgramMakers* m = Dx9GetProgramMakers();
    if (!m->stages)
        m->stages = &Dx9ShaderStageCreate;
}
