#pragma once
// What both back ends' fixed-function stage programs share: the material
// operation table, the frame-buffer blend table, the argument rules of a
// stage channel, and a gatherer of states written as masks and values with
// the defaults left out.
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Platform/PlatGfxTypes.h"

// Blend factors and fog colours the tables name.
enum : u32 {
    DX_BLEND_ZERO = 1, DX_BLEND_ONE, DX_BLEND_SRCCOLOR, DX_BLEND_INVSRCCOLOR, DX_BLEND_SRCALPHA,
    DX_BLEND_INVSRCALPHA, DX_BLEND_DESTCOLOR = 9,
    DX_FOG_BLACK = 0, DX_FOG_WHITE = 0xFFFFFFFF, DX_FOG_GREY = 0xFF7F7F7F, DX_FOG_DEVICE = 1,
};

constexpr u32 kDxStageOpCount = 24;
constexpr i32 kDxStageOpBump = 23;
constexpr i32 kDxStageOpKeepAlpha = 16;

struct DxStageBlend {
    u8 src, dst;
    bool test;  // the newer back end's column; the older one never tests mode 12 by itself
    u32 fog;
};
inline constexpr DxStageBlend kDxStageBlends[kDxStageOpCount] = {
    {DX_BLEND_ONE, DX_BLEND_ZERO, false, DX_FOG_DEVICE},
    {DX_BLEND_ONE, DX_BLEND_ZERO, true, DX_FOG_DEVICE},
    {DX_BLEND_ONE, DX_BLEND_ZERO, true, DX_FOG_DEVICE},
    {DX_BLEND_ONE, DX_BLEND_ONE, false, DX_FOG_BLACK},
    {DX_BLEND_SRCALPHA, DX_BLEND_ONE, true, DX_FOG_BLACK},
    {DX_BLEND_ONE, DX_BLEND_SRCALPHA, true, DX_FOG_BLACK},
    {DX_BLEND_ONE, DX_BLEND_INVSRCCOLOR, false, DX_FOG_BLACK},
    {DX_BLEND_SRCALPHA, DX_BLEND_INVSRCALPHA, true, DX_FOG_DEVICE},
    {DX_BLEND_INVSRCALPHA, DX_BLEND_SRCALPHA, true, DX_FOG_DEVICE},
    {DX_BLEND_SRCCOLOR, DX_BLEND_INVSRCCOLOR, false, DX_FOG_BLACK},
    {DX_BLEND_INVSRCCOLOR, DX_BLEND_SRCCOLOR, false, DX_FOG_WHITE},
    {DX_BLEND_ONE, DX_BLEND_INVSRCALPHA, false, DX_FOG_BLACK},
    {DX_BLEND_INVSRCALPHA, DX_BLEND_ONE, true, DX_FOG_BLACK},
    {DX_BLEND_DESTCOLOR, DX_BLEND_ZERO, false, DX_FOG_WHITE},
    {DX_BLEND_DESTCOLOR, DX_BLEND_SRCCOLOR, false, DX_FOG_GREY},
    {DX_BLEND_ZERO, DX_BLEND_INVSRCCOLOR, false, DX_FOG_BLACK},
    {DX_BLEND_ZERO, DX_BLEND_ONE, false, DX_FOG_DEVICE},
    {DX_BLEND_ONE, DX_BLEND_ZERO, true, DX_FOG_DEVICE},
    {DX_BLEND_ONE, DX_BLEND_ZERO, true, DX_FOG_DEVICE},
    {DX_BLEND_SRCALPHA, DX_BLEND_ONE, true, DX_FOG_BLACK},
    {DX_BLEND_ONE, DX_BLEND_SRCALPHA, true, DX_FOG_BLACK},
    {DX_BLEND_SRCALPHA, DX_BLEND_INVSRCALPHA, true, DX_FOG_DEVICE},
    {DX_BLEND_INVSRCALPHA, DX_BLEND_SRCALPHA, true, DX_FOG_DEVICE},
    {DX_BLEND_ZERO, DX_BLEND_ZERO, false, DX_FOG_DEVICE},
};

// The fog colour drawn with a blend mode, `deviceFog` where the mode keeps it.
inline u32 DxStageFogColor(u32 mode, u32 deviceFog) {
    ASSERT(mode < kDxStageOpCount);
    const u32 f = kDxStageBlends[mode].fog;
    return f == DX_FOG_DEVICE ? deviceFog : f;
}

// Operation index -> stage operation, arguments swapped, first argument's
// complement flipped; DISABLE means the stage cannot be built.
struct DxStageOp {
    u8 top;
    bool swap, complement;
};
inline constexpr DxStageOp kDxStageOps[kDxStageOpCount] = {
    {PLATGFX_TOP_SELECTARG1, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_ADD, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_MODULATEALPHA_ADDCOLOR, false, false},
    {PLATGFX_TOP_ADDSMOOTH, false, false},
    {PLATGFX_TOP_BLENDTEXTUREALPHA, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_BLENDTEXTUREALPHAPM, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_MODULATE, false, false},
    {PLATGFX_TOP_MODULATE2X, false, false},
    {PLATGFX_TOP_MODULATE, false, true},
    {PLATGFX_TOP_SELECTARG2, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_MODULATEALPHA_ADDCOLOR, true, false},
    {PLATGFX_TOP_DISABLE, false, false},
    {PLATGFX_TOP_BLENDCURRENTALPHA, false, false},
    {PLATGFX_TOP_BLENDCURRENTALPHA, true, false},
    {PLATGFX_TOP_BUMPENVMAP, false, false},
};

inline const DxStageOp* DxStageOpOf(i32 index) {
    if (index < 0 || u32(index) >= kDxStageOpCount || kDxStageOps[index].top == PLATGFX_TOP_DISABLE)
        return nullptr;
    return &kDxStageOps[index];
}

// States of one kind gathered by number, written as masks and values with
// the ones equal to their defaults left out; the values follow the set bits
// from the lowest up, or from the highest down.
struct DxStateGather {
    u32 mask[2] = {};
    u32 value[64] = {};
    void Set(u32 s, u32 v) {
        mask[s >> 5] |= 1u << (s & 31);
        value[s] = v;
    }
    template <class Def>
    void Write(u32 masks, Def def, TArray<u32>* out, bool highFirst = false) {
        for (u32 m = 0; m < masks; ++m)
            for (u32 b = 0; b < 32; ++b) {
                u32 d = 0;
                if ((mask[m] >> b & 1) && def(m * 32 + b, &d) && d == value[m * 32 + b])
                    mask[m] &= ~(1u << b);
            }
        for (u32 m = 0; m < masks; ++m)
            out->Push(mask[m]);
        for (u32 m = 0; m < masks; ++m)
            for (u32 i = 0; i < 32; ++i) {
                const u32 b = highFirst ? 31 - i : i;
                if (mask[m] >> b & 1)
                    out->Push(value[m * 32 + b]);
            }
    }
};

// Operation and arguments of one channel of stage `k` from the record's
// argument bits: argument 1 is texture, diffuse, factor (that order) or
// current; argument 2 diffuse, factor or current.
inline void DxStageChannel(DxStateGather& g, u32 k, const DxStageOp& op, u32 operands, bool alpha) {
    const u32 tex = alpha ? 0x2 : 0x1, diffuse = alpha ? 0x20 : 0x10, factor = alpha ? 0x8 : 0x4;
    const u32 toggle = alpha ? 0x80 : 0x40;
    const u32 diffuse2 = alpha ? 0x800 : 0x400, factor2 = alpha ? 0x200 : 0x100, complement2 = alpha ? 0x2000 : 0x1000;
    const bool current = !(operands & (tex | diffuse | factor));
    u32 a1 = (operands & tex) ? PLATGFX_TA_TEXTURE
             : (operands & diffuse) ? PLATGFX_TA_DIFFUSE
             : (operands & factor)  ? PLATGFX_TA_TFACTOR
                                    : PLATGFX_TA_CURRENT;
    // Stage 0 has no earlier stage: its current colour would be the vertex
    // colour. The engine never means that for colour (SELECTARG2 ignores the
    // argument); a first stage's alpha does read it.
    ASSERT(!(current && k == 0 && !alpha && op.top != PLATGFX_TOP_SELECTARG2));
    if (((operands & toggle) != 0) != op.complement)
        a1 |= PLATGFX_TA_COMPLEMENT;
    u32 a2 = (operands & diffuse2) ? PLATGFX_TA_DIFFUSE : (operands & factor2) ? PLATGFX_TA_TFACTOR : PLATGFX_TA_CURRENT;
    if (operands & complement2)
        a2 |= PLATGFX_TA_COMPLEMENT;
    if (op.swap) {
        const u32 t = a1;
        a1 = a2;
        a2 = t;
    }
    const u32 base = alpha ? PLATGFX_TSS_ALPHAOP : PLATGFX_TSS_COLOROP;
    g.Set(base, op.top);
    g.Set(base + 1, a1);
    g.Set(base + 2, a2);
}
