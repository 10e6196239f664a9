/*
 * Picks the vertex shader for a material pass and brings the device's shader, vertex format and
 * constants in line with it. The lighting word packs lights, fog and program bits into one part of
 * the key given to the shader cache, which yields a shader and its constant map. That map then
 * drives the upload: low slots are handed back to the caller as registers, higher ones are filled
 * from overrides or device values. Shadow copies in the device record let unchanged state be
 * skipped, so they must match what was last sent.
 */
#include "Engine/Dx9/Dx9ShaderSelect.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9ShaderCache.h"

namespace {

// Three bits a count: more would wrap to a smaller one.
u32 Count3(u32 n) {
    return n > 7 ? 7 : n;
}

// Lower-bound search, so the overrides must be sorted by ascending id. With duplicates the first
// one wins; an empty list gives null.
const Dx9ConstOverride* FindOverride(const Dx9ConstOverride* o, u32 count, u32 id) {
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (o[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && o[lo].id == id ? &o[lo] : nullptr;
}

bool SameFloats(const float* a, const float* b) {
    for (u32 i = 0; i < 4; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace

// Layout from bit 0: directional lights (3 bits), point lights (3), fog mode (2), then the
// lighting bits. For example, lighting bits 1 with flag 0x800, fog and haze on, 2 point and 9
// directional lights give 9 << 8 | 1 << 6 | 2 << 3 | 7 = 0x957.
u32 Dx9LightingWord(u32 lightingBits, u32 materialFlags, u32 fogOn, u32 hazeOn, u32 pointLights,
                    u32 directionalLights) {
    if (materialFlags & 0x800)
        lightingBits += 8;
    u32 fog = (!fogOn || (materialFlags & 0x100)) ? 2 : hazeOn ? 1 : 0;
    return lightingBits << 8 | fog << 6 | Count3(pointLights) << 3 | Count3(directionalLights);
}

void Dx9SetMaterialConstants(Dx9Device* dev, const u32* map, u32 pairs, const Dx9ConstOverride* overrides,
                             u32 overrideCount, const float (*deviceValues)[4], u32 deviceCount, i32* slots) {
    // Slots the shader doesn't read stay -1, so the caller can tell them from register 0.
    for (u32 i = 0; i < kDx9ConstSlots; ++i)
        slots[i] = -1;
    for (u32 p = 0; p < pairs; ++p) {
        u32 slot = map[2 * p], word = map[2 * p + 1];
        if (slot < kDx9ConstSlots) {
            // The whole word is kept, with the count still in its upper 16 bits.
            slots[slot] = static_cast<i32>(word);
            continue;
        }
        u32 id = slot - kDx9ConstSlots;
        u32 reg = word & 0xFFFF;
        const float* value = nullptr;
        // An override wins over the device value of the same id; with neither, the register keeps
        // its old contents.
        if (const Dx9ConstOverride* o = FindOverride(overrides, overrideCount, id))
            value = o->value;
        else if (id < deviceCount)
            value = deviceValues[id];
        if (!value)
            continue;
        float* shadow = nullptr;
        if (reg < kDx9VsShadowRegs) {
            shadow = dev->vsShadow[reg];
        } else {
            // Registers past the draw code's shadow keep their own, known
            // only once written since the last reset.
            if (reg >= dev->adapter.vsConstCount || reg >= kDx9VsMaxRegs)
                continue;
            // One known bit per register, 32 to a word: register 70 is bit 6 of word 2.
            u32 bit = 1u << (reg & 31);
            u32& known = dev->vsHighKnown[reg >> 5];
            shadow = dev->vsHighShadow[reg - kDx9VsShadowRegs];
            // Until the first write the shadow proves nothing, so the value is sent without
            // comparing.
            if (!(known & bit)) {
                known |= bit;
                std::memcpy(shadow, value, sizeof(float) * 4);
                DX9_CHECK(dev->device->SetVertexShaderConstantF(reg, value, 1));
                continue;
            }
        }
        if (SameFloats(shadow, value))
            continue;
        std::memcpy(shadow, value, sizeof(float) * 4);
        DX9_CHECK(dev->device->SetVertexShaderConstantF(reg, value, 1));
    }
}

bool Dx9SelectVertexShader(Dx9Device* dev, u32 programId, u32 materialFlags, u32 pass, u32 format,
                           u32 directionalLights, u32 pointLights, const Dx9ConstOverride* overrides,
                           u32 overrideCount, i32* slots) {
    ASSERT(programId < dev->programs.Count() && dev->programs[programId]);
    Dx9KeyPart part{};
    dev->programs[programId]->KeyPart(pass, &part);
    const u32 lighting =
        Dx9LightingWord(part.lightingBits, materialFlags, dev->fogOn, dev->hazeOn, pointLights, directionalLights);
    ASSERT(dev->shaderCache);
    const Dx9ConstMap* map = nullptr;
    PlatGfxVertexShader* shader = Dx9ShaderCacheGetVertexShader(dev->shaderCache, &map, part.blobIndex, lighting,
                                                                format, part.wordCount, part.words,
                                                                dev->vsMatrixCount);
    // Leaves before any device state or `slots` changes. The message appears once per program,
    // whichever pass fails first.
    if (!shader) {
        Dx9ShaderProgram* program = dev->programs[programId];
        if (!program->noShaderLogged) {
            program->noShaderLogged = true;
            LogPrintfA(2, "Material program %u pass %u: no vertex shader for its texture coordinates, not drawn\n",
                       programId, pass);
        }
        return false;
    }
    if (shader != dev->vertexShader) {
        DX9_CHECK(dev->device->SetVertexShader(shader));
        dev->vertexShader = shader;
    }
    if (format != dev->vertexFormat) {
        Dx9SetVertexFormat(dev, format);
        dev->vertexFormat = format;
    }
    u32 count = 0;
    const float* values = nullptr;
    GrDdiCallback<GrCbGetShaderConsts>(&Dx9State().callbacks, GR_CB_GET_SHADER_CONSTS)(dev->index, &count, &values);
    // Without device values the count becomes 0, so only overrides can supply constants.
    Dx9SetMaterialConstants(dev, map->pairs.data(), map->Count(), overrides, overrideCount,
                            reinterpret_cast<const float(*)[4]>(values), values ? count : 0, slots);
    return true;
}
