/*
 * Keeps a shadow of the render, sampler and texture-stage states so that only differences reach
 * the device. A set mask bit means the shadow holds the value on the device; a clear bit means the
 * device has the default and the shadow entry is stale. The block functions all go through
 * ApplyBlock, with a Kind supplying the defaults and the device call, and Dx9SetRenderState
 * changes one state under the same rule. Dx9StatesReset has to run first and after a device reset,
 * since it makes that rule true. The name lookup for built-in shader constants and the device
 * hooks are also here.
 */
#include "Engine/Dx9/Dx9State.h"

#include <cstdio>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Program.h"

namespace {

// Direct3D state numbers and values the cache names.
enum : u32 {
    RS_FILLMODE = 8, RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22,
    RS_ALPHAREF = 24, RS_ALPHAFUNC = 25, RS_ALPHABLENDENABLE = 27, RS_FOGCOLOR = 34,
    RS_STENCILPASS = 55, RS_STENCILFUNC = 56,
    SAMP_MAGFILTER = 5, SAMP_MINFILTER = 6,
    TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5,
    TSS_TEXCOORDINDEX = 11,
    FILL_SOLID = 3, CULL_CCW = 3, CMP_ALWAYS = 8, STENCILOP_KEEP = 1,
    BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCALPHA = 5, BLEND_INVSRCALPHA = 6,
    TADDRESS_WRAP = 1, TEXF_NONE = 0, TEXF_POINT = 1,
    TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_MODULATE = 4,
    TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2,
};

[[noreturn]] void Unmanaged(u32 index) {
    static char text[32];  // outlives the report
    std::snprintf(text, sizeof text, "index %u", index);
    AssertFatal(text, TL_FILE, __LINE__);
}

u32 Bits(u32 mask) {
    return static_cast<u32>(__builtin_popcount(mask));
}

// One kind of state: how to find a default and send a value.
struct Kind {
    Dx9Device* dev;
    u32 unit;  // sampler or stage
    bool (*def)(u32 unit, u32 state, u32* value);
    PlatGfxResult (*send)(PlatGfx9Device* d, u32 unit, u32 state, u32 value);

    // A state without a default could not be undone by a later block, so asking for one is fatal.
    u32 Default(u32 state) const {
        u32 v = 0;
        if (!def(unit, state, &v))
            Unmanaged(state);
        return v;
    }
};

// Masks `masks` (count of them) and values `values` (32 per mask) of one
// kind, replaced by the block's.
void ApplyBlock(const Kind& k, u32* masks, u32* values, u32 maskCount, u32 length, const u32* words) {
    ASSERT(length >= maskCount);
    u32 want = maskCount;
    for (u32 m = 0; m < maskCount; ++m)
        want += Bits(words[m]);
    // A wrong length would shift the values onto other states, so it is checked before anything is
    // sent.
    ASSERT(length == want);
    for (u32 m = 0; m < maskCount; ++m) {
        // The shadow value of a dropped state is left as it is; once its mask bit is clear nobody
        // reads it.
        u32 gone = masks[m] & ~words[m];
        for (u32 b = 0; b < 32; ++b)
            if (gone & (1u << b))
                DX9_CHECK(k.send(k.dev->device, k.unit, m * 32 + b, k.Default(m * 32 + b)));
    }
    u32 used = maskCount;
    for (u32 m = 0; m < maskCount; ++m) {
        for (u32 b = 0; b < 32; ++b) {
            if (!(words[m] & (1u << b)))
                continue;
            u32 s = m * 32 + b;
            k.Default(s);  // only managed states may be named
            u32 v = words[used++];
            // The old mask decides whether values[s] means anything, which is why the masks are
            // replaced only after this loop.
            if (!(masks[m] & (1u << b)) || values[s] != v) {
                DX9_CHECK(k.send(k.dev->device, k.unit, s, v));
                values[s] = v;
            }
        }
    }
    ASSERT(used == length);
    for (u32 m = 0; m < maskCount; ++m)
        masks[m] = words[m];
}

// These wrappers give the three kinds one signature for Kind; render states have no unit, so it is
// ignored.
bool RenderDef(u32, u32 s, u32* v) {
    return Dx9RenderDefault(s, v);
}
bool SamplerDef(u32, u32 s, u32* v) {
    return Dx9SamplerDefault(s, v);
}
PlatGfxResult SendRender(PlatGfx9Device* d, u32, u32 s, u32 v) {
    return d->SetRenderState(s, v);
}
PlatGfxResult SendSampler(PlatGfx9Device* d, u32 unit, u32 s, u32 v) {
    return d->SetSamplerState(unit, s, v);
}
PlatGfxResult SendStage(PlatGfx9Device* d, u32 unit, u32 s, u32 v) {
    return d->SetTextureStageState(unit, s, v);
}

// The built-in constant names, sorted by byte value.
struct SlotName {
    const char* name;
    u32 slot;
};
// A slot number is the position in the lists below, before sorting: 0-6 for the fixed names, 7-46
// for five groups of eight, 47-53 for the tail. grLightPtPos3 is therefore 31 + 3 = 34. Reordering
// a list renumbers the slots.
const SlotName* SortedSlots() {
    static SlotName s_sorted[kDx9ConstSlots];
    // The table points into these buffers, so they are static too. The longest name,
    // grLightDirDiffuse7, takes 19 bytes with its terminator.
    static char s_names[kDx9ConstSlots][24];
    static bool s_made = false;
    if (s_made)
        return s_sorted;
    static const char* const kFixed[] = {"grProjection", "grView", "grViewProj", "grWorld", "grWorldView",
                                         "grWorldViewProj", "grLightAmbient"};
    u32 n = 0;
    for (const char* f : kFixed)
        std::snprintf(s_names[n++], sizeof s_names[0], "%s", f);
    static const char* const kEight[] = {"grLightDirDiffuse", "grLightDirDir", "grLightPtDiffuse", "grLightPtPos",
                                         "grTexTrans"};
    for (const char* e : kEight)
        for (u32 i = 0; i < 8; ++i)
            std::snprintf(s_names[n++], sizeof s_names[0], "%s%u", e, i);
    static const char* const kTail[] = {"grCameraPosition", "grModelColor", "grTime", "grHazeColor",
                                        "grHazeHeight", "grHazeParams", "grBones"};
    for (const char* t : kTail)
        std::snprintf(s_names[n++], sizeof s_names[0], "%s", t);
    ASSERT(n == kDx9ConstSlots);
    for (u32 i = 0; i < n; ++i)
        s_sorted[i] = {s_names[i], i};
    // Insertion sort by byte value: 54 names, once.
    for (u32 i = 1; i < n; ++i)
        for (u32 j = i; j > 0 && std::strcmp(s_sorted[j - 1].name, s_sorted[j].name) > 0; --j) {
            SlotName t = s_sorted[j];
            s_sorted[j] = s_sorted[j - 1];
            s_sorted[j - 1] = t;
        }
    s_made = true;
    return s_sorted;
}

}  // namespace

// The cases here are also the list of states a block may name: adding one makes it managed, and
// blocks that leave it out then reset it.
bool Dx9RenderDefault(u32 state, u32* value) {
    switch (state) {
        case RS_FILLMODE: *value = FILL_SOLID; return true;
        case RS_ALPHATESTENABLE: *value = 0; return true;
        case RS_SRCBLEND: *value = BLEND_ONE; return true;
        case RS_DESTBLEND: *value = BLEND_ZERO; return true;
        case RS_CULLMODE: *value = CULL_CCW; return true;
        case RS_ALPHAREF: *value = 0; return true;
        case RS_ALPHAFUNC: *value = CMP_ALWAYS; return true;
        case RS_ALPHABLENDENABLE: *value = 0; return true;
        case RS_FOGCOLOR: *value = 0; return true;
        case RS_STENCILPASS: *value = STENCILOP_KEEP; return true;
        case RS_STENCILFUNC: *value = CMP_ALWAYS; return true;
        default: return false;
    }
}

bool Dx9SamplerDefault(u32 state, u32* value) {
    switch (state) {
        case 1: case 2: *value = TADDRESS_WRAP; return true;
        case SAMP_MAGFILTER: case SAMP_MINFILTER: *value = TEXF_POINT; return true;
        case 7: *value = TEXF_NONE; return true;
        case 8: *value = 0; return true;
        case 10: *value = 1; return true;
        default: return false;
    }
}

bool Dx9StageDefault(u32 stage, u32 state, u32* value) {
    switch (state) {
        // Only stage 0 is on by default, so an empty block on a higher stage switches it off and
        // ends the cascade there.
        case TSS_COLOROP: *value = stage == 0 ? TOP_MODULATE : TOP_DISABLE; return true;
        case TSS_ALPHAOP: *value = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE; return true;
        case TSS_COLORARG1: case TSS_ALPHAARG1: *value = TA_TEXTURE; return true;
        case TSS_COLORARG2: case 6: *value = TA_CURRENT; return true;
        case 7: case 8: case 9: case 10: case 24: *value = 0; return true;
        // A stage reads the coordinate set of its own number by default.
        case TSS_TEXCOORDINDEX: *value = stage; return true;
        default: return false;
    }
}

// Changes one state between blocks. It lasts only until the next render block that does not name
// it, which puts the default back.
void Dx9SetRenderState(Dx9Device* dev, u32 state, u32 value) {
    ASSERT(state < 64);
    Dx9StateCache& c = dev->states;
    // State 34 is bit 2 of the second mask word.
    u32 bit = 1u << (state & 31);
    u32& mask = c.renderMask[state >> 5];
    u32 def = 0;
    if (!Dx9RenderDefault(state, &def))
        Unmanaged(state);
    u32 current = (mask & bit) ? c.render[state] : def;
    if (current == value)
        return;
    dev->device->SetRenderState(state, value);  // result ignored
    // Going back to the default clears the bit, so the next block has nothing to undo for this
    // state.
    if (value == def) {
        mask &= ~bit;
    } else {
        mask |= bit;
        c.render[state] = value;
    }
}

void Dx9ApplyRenderBlock(Dx9Device* dev, u32 length, const u32* words) {
    // Two mask words cover the 64 render states; samplers and stages need one word for their 32.
    Kind k{dev, 0, RenderDef, SendRender};
    ApplyBlock(k, dev->states.renderMask, dev->states.render, 2, length, words);
}

void Dx9ApplySamplerBlock(Dx9Device* dev, u32 sampler, u32 length, const u32* words) {
    // Seven cache entries: a higher sampler would write past them.
    ASSERT(sampler < kDx9CachedStages);
    Kind k{dev, sampler, SamplerDef, SendSampler};
    ApplyBlock(k, &dev->states.samplerMask[sampler], dev->states.sampler[sampler], 1, length, words);
}

void Dx9ApplyStageBlock(Dx9Device* dev, u32 stage, u32 length, const u32* words) {
    ASSERT(stage < kDx9CachedStages);
    Kind k{dev, stage, Dx9StageDefault, SendStage};
    ApplyBlock(k, &dev->states.stageMask[stage], dev->states.stage[stage], 1, length, words);
}

void Dx9StatesReset(Dx9Device* dev) {
    // Clear masks claim that the device holds the defaults, which the loops below make true by
    // sending them.
    dev->states = Dx9StateCache{};
    std::memset(dev->vsHighKnown, 0, sizeof dev->vsHighKnown);
    // Matches the default fog colour of 0 sent below, so ApplyPass compares against what the
    // device has.
    dev->fogColorSent = 0;
    if (!dev->shaderCache)
        dev->shaderCache = Dx9ShaderCacheCreate(dev);
    // Forces the next draw to set its format, whatever was bound before.
    dev->vertexFormat = kDx9NoVertexFormat;
    PlatGfx9Device* d = dev->device;
    u32 v = 0;
    for (u32 s = 0; s < 64; ++s)
        if (Dx9RenderDefault(s, &v))
            d->SetRenderState(s, v);
    // Eight units are set although the cache tracks seven, so the last one gets its defaults too.
    for (u32 unit = 0; unit < 8; ++unit) {
        for (u32 s = 0; s < 32; ++s)
            if (Dx9SamplerDefault(s, &v))
                d->SetSamplerState(unit, s, v);
        for (u32 s = 0; s < 32; ++s)
            if (s != TSS_TEXCOORDINDEX && Dx9StageDefault(unit, s, &v))
                d->SetTextureStageState(unit, s, v);
    }
    // The shadows keep their contents across a reset and are sent whole, so device and shadow
    // agree again.
    d->SetPixelShaderConstantF(0, &dev->psShadow[0][0], kDx9PsShadowRegs);
    d->SetVertexShaderConstantF(0, &dev->vsShadow[0][0], kDx9VsShadowRegs);
    Dx9DrawStateReset(dev);
}

void Dx9StatesForQuad(Dx9Device* dev) {
    if (dev->pixelShader) {
        DX9_CHECK(dev->device->SetPixelShader(nullptr));
        dev->pixelShader = nullptr;
    }
    // Two masks and three values make the length 5, with the values in state order 19, 20, 27.
    // States not named, such as the alpha test, return to their defaults.
    const u32 render[] = {(1u << RS_SRCBLEND) | (1u << RS_DESTBLEND) | (1u << RS_ALPHABLENDENABLE), 0,
                          BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1};
    Dx9ApplyRenderBlock(dev, 5, render);
    const u32 sampler[] = {(1u << SAMP_MAGFILTER) | (1u << SAMP_MINFILTER), TEXF_POINT, TEXF_POINT};
    Dx9ApplySamplerBlock(dev, 0, 3, sampler);
    // Texture times diffuse for colour and alpha. The second alpha argument is left at its
    // default, the current value, which on stage 0 is the diffuse colour.
    const u32 stage[] = {(1u << TSS_COLOROP) | (1u << TSS_COLORARG1) | (1u << TSS_COLORARG2) | (1u << TSS_ALPHAOP) |
                             (1u << TSS_ALPHAARG1),
                         TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE};
    Dx9ApplyStageBlock(dev, 0, 6, stage);
}

// Null and names without the prefix are turned away before the table is built or searched. The
// comparison is case-sensitive.
u32 Dx9FindConstSlot(const char* name) {
    if (!name || name[0] != 'g' || name[1] != 'r')
        return kDx9ConstSlots;
    const SlotName* t = SortedSlots();
    u32 lo = 0, hi = kDx9ConstSlots;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        // The range is half open, so a miss ends with lo equal to hi. A hit returns the stored
        // slot, not the position in the sorted table.
        int c = std::strcmp(t[mid].name, name);
        if (c == 0)
            return t[mid].slot;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return kDx9ConstSlots;
}

// Hooks already set are kept, so a replacement has to be installed before this runs. A restored
// device and a cache reset share one function because both need the defaults sent again.
void Dx9StateFillHandlers() {
    Dx9Hooks* hooks = Dx9GetHooks();
    if (!hooks->restore)
        hooks->restore = &Dx9StatesReset;
    if (!hooks->releaseShaders)
        hooks->releaseShaders = &Dx9ProgramsDestroy;
    if (!hooks->resetStateCache)
        hooks->resetStateCache = &Dx9StatesReset;
    // Whoever drew with their own format or shader: both are set again.
    if (!hooks->forgetVertexFormat)
        hooks->forgetVertexFormat = [](Dx9Device* dev) {
            dev->vertexFormat = kDx9NoVertexFormat;
            dev->vertexShader = nullptr;
        };
}
