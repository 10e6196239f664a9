/*
 * Draws batches of model parts through Direct3D 9. Dx9DrawBatch gives DrawSteps to the shared
 * batch walk, which uses its steps to open the scene, build the list, select passes, bind textures
 * and draw items. For each item the lights are collected first, then the vertex shader is chosen,
 * which fills the slot table telling where each constant goes, and only then are constants sent.
 * dev->draw and the constant shadows remember what the device holds so that repeated values are
 * skipped; they must be kept in step with every device call. Outside functions are reached through
 * a replaceable hook table.
 */
#include "Engine/Dx9/Dx9Draw.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Time.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Frame.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Texture.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrView.h"

using IDx9::DxBufferAlloc;

namespace {

// kLit is tested in the program flags. kNoDirLights is tested in the material flags when lights
// are collected, and in the draw flags when pixel constants are filled.
constexpr u32 kLit = 0x80000;
constexpr u32 kNoDirLights = 0x1000;

// Copying the bytes reinterprets the bits without breaking the aliasing rules; Bits below does the
// reverse.
float FloatBits(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The normal upload hook. Static draws take their vertices from a geoset and also need the program
// flags; every other draw opcode goes the dynamic way.
DxUpload<Dx9Traits> RealUpload(Dx9Device* dev, u32 programFlags, const GrDdiCmdDraw* d) {
    if (d->h.opcode == GR_DDI_BATCH_DRAW_STATIC)
        return DxBufferUploadGeoset<Dx9Traits>(dev, programFlags, d);
    return DxBufferUploadDynamic<Dx9Traits>(dev, d);
}

Dx9DrawHooks& Hooks() {
    static Dx9DrawHooks h = [] {
        Dx9DrawHooks d{};
        return d;
    }();
    return h;
}


// A matrix slot: its registers are the matrix's columns.
void SetMatrixSlot(Dx9Device* dev, u32 slot, const float* m) {
    // A slot word holds the first register in its low 16 bits and the register count in its high
    // 16 bits: 0x00040008 is four registers from c8. The value -1 marks a slot with nothing to
    // send.
    const i32 word = dev->draw.slots[slot];
    if (word == -1)
        return;
    // The transposed copy below holds just four registers, so a larger count would read past its
    // end. A count of 3 sends the first three columns and drops the last.
    ASSERT_MSG((u32(word) >> 16) <= 4, "matrix slot of more than four registers");
    float t[16];
    Mat4Transpose(m, t);
    Dx9SetVsConstRange(dev, u32(word), t);
}

// Sends exactly one register whatever count the slot word carries, since v is only four floats
// long.
void SetVecSlot(Dx9Device* dev, u32 slot, const float* v) {
    const i32 word = dev->draw.slots[slot];
    if (word != -1)
        Dx9SetVsConst(dev, u32(word) & 0xFFFF, v);
}

// Unpacks ARGB into red, green, blue, alpha order. The constant is the bit pattern of 1/255, so
// 0x80FF0000 becomes about (1, 0, 0, 0.502).
void ModelColor(u32 argb, float out[4]) {
    const float k = FloatBits(0x3B808081);
    out[0] = float((argb >> 16) & 0xFF) * k;
    out[1] = float((argb >> 8) & 0xFF) * k;
    out[2] = float(argb & 0xFF) * k;
    out[3] = float(argb >> 24) * k;
}

void SetRs(Dx9Device* dev, u32 state, u32 value) {
    DX9_CHECK(dev->device->SetRenderState(state, value));
}

// Turns the pass's texture indexes into texture ids of the material, one per stage. With ids {40,
// 41} and indexes {1, -1}, the stages become {41, -1}. The material may be null, provided the pass
// asks for no texture from it; the minimum depth is then 0.
void BindMaterialTextures(Dx9Device* dev, const GrDdiCmdBatchTextureSet* material, const Dx9PassOut& po) {
    u32 count;
    const u32* ids = DxDrawTextureIds(&Dx9State().callbacks, material, &count);
    i32 stages[8];
    ASSERT_MSG(po.textureCount <= 8, "more than eight texture stages");
    for (u32 s = 0; s < po.textureCount; ++s) {
        const i32 index = po.textureIndexes[s];
        if (index == -1) {
            stages[s] = -1;
            continue;
        }
        ASSERT_MSG(ids && u32(index) < count, "texture index beyond the material's textures");
        stages[s] = i32(ids[index]);
    }
    Hooks().bindTextures(dev, po.textureCount, stages, material ? material->minDepth : 0.0f);
}

// Needs the lights from Dx9CollectLights and the slot table from the shader selection. With at
// most eight lights of a kind the slot groups do not overlap: directional colours use 7 to 14,
// directional vectors 15 to 22, point colours 23 to 30 and point positions 31 to 38.
void SetLightConsts(Dx9Device* dev) {
    Dx9DrawState& st = dev->draw;
    SetVecSlot(dev, 6, st.ambient);
    for (u32 i = 0; i < st.dirCount; ++i) {
        ASSERT_MSG(u32(st.dirLights[i]) < 32, "light index beyond the table");
        const Dx9LightEntry& l = dev->lights[st.dirLights[i]];
        const float dir[4] = {l.vector[0], l.vector[1], l.vector[2], 0};
        SetVecSlot(dev, 15 + i, dir);
        SetVecSlot(dev, 7 + i, l.color);
    }
    for (u32 i = 0; i < st.pointCount; ++i) {
        ASSERT_MSG(u32(st.pointLights[i]) < 32, "light index beyond the table");
        const Dx9LightEntry& l = dev->lights[st.pointLights[i]];
        const float pos[4] = {l.vector[0], l.vector[1], l.vector[2], 1.0f / l.invRange};
        const float col[4] = {l.color[0], l.color[1], l.color[2], l.range};
        SetVecSlot(dev, 31 + i, pos);
        SetVecSlot(dev, 23 + i, col);
    }
    // Device registers keep their values between draws. Zeroing the first directional light stops
    // a lit shader that still reads it from using the previous item's light.
    if (st.dirCount == 0) {
        const float zero[4] = {};
        SetVecSlot(dev, 15, zero);
        SetVecSlot(dev, 7, zero);
    }
}

// A later pass normally tests for equal depth, so it only touches pixels whose depth already
// matches its own. Pass flag 0x10 or material flag 0x40 returns it to less-or-equal, which pass 0
// always uses.
void SetDepth(Dx9Device* dev, u32 pass, u32 programFlags, u32 materialFlags, u32 passFlags) {
    const u32 func =
        pass > 0 && !(passFlags & 0x10) && !(materialFlags & 0x40) ? PLATGFX_CMP_EQUAL : PLATGFX_CMP_LESSEQUAL;
    DxDrawSetDepth(dev, func, DxDrawDepthWrite(programFlags, materialFlags),
                   (programFlags & 0x100) || (passFlags & 0x40), (programFlags & 0x80) || (passFlags & 0x20),
                   materialFlags, [dev](u32 state, u32 value) { SetRs(dev, state, value); });
}

void SetView(Dx9Device* dev, i32 viewId) {
    DxDrawTakeView(dev, viewId, Hooks().viewMatrices);
    Dx9DrawState& st = dev->draw;
    // Must follow DxDrawTakeView, which brings in the new view and projection, and come before the
    // plane refresh below, which inverts this product.
    Mat4Mul(st.view, st.projection, st.viewProj);
    // With device planes they follow the view.
    if (dev->clipPlaneCount && !(dev->adapter.compatFlags & 1) && dev->clipViewId != viewId) {
        // Planes transform by the inverse transpose of the matrix that transforms points, hence
        // the inversion followed by a transpose.
        float inv[16];
        Mat4Invert(st.viewProj, inv);
        PlatGfxMatrix m;
        Mat4Transpose(inv, &m.m[0][0]);
        Dx9ClipPlanesRefresh(dev, &m, viewId);
    }
}

// Sends one matrix for each texture-coordinate word, through slots 39 to 45. Bit 16 of a word
// tells the matrix hook that the coordinate is three-dimensional: 0x10002 gives 1, 0x2 gives 0.
void SetTexMatrixConsts(Dx9Device* dev, const Dx9DrawItem& item, const Dx9PassOut& po) {
    ASSERT_MSG(po.texCoordWordCount <= 7, "more than seven texture-coordinate words");
    u32 threeD[7];
    for (u32 i = 0; i < po.texCoordWordCount; ++i)
        threeD[i] = po.texCoordWords[i] >> 16 & 1;
    const float* m = Hooks().textureMatrices(item.draw->modelId, po.texCoordWordCount, po.stageWords, threeD);
    for (u32 i = 0; i < po.texCoordWordCount; ++i) {
        const i32 word = dev->draw.slots[39 + i];
        if (po.stageWords[i] == 0xFFFFFFFFu || word == -1)
            continue;
        // Checked only once a matrix is really wanted, so the hook may return null when every word
        // is skipped.
        ASSERT_MSG(m, "no texture matrices");
        float t[16];
        Mat4Transpose(m + 16 * i, t);
        ASSERT_MSG((u32(word) >> 16) <= 4, "texture matrix of more than four registers");
        Dx9SetVsConstRange(dev, u32(word), t);
    }
}

// Sets the 2x2 bump matrix, four floats per stage, on each stage whose word has bit 0x100. A stage
// word of all ones has that bit too, so it is ruled out separately.
void SetBumpMatrices(Dx9Device* dev, const Dx9DrawItem& item, const Dx9PassOut& po) {
    const float* m = Hooks().stageMatrices(item.draw->modelId, po.texCoordWordCount, po.stageWords);
    for (u32 j = 0; j < po.texCoordWordCount; ++j) {
        const u32 w = po.stageWords[j];
        if (w == 0xFFFFFFFFu || !(w & 0x100))
            continue;
        ASSERT_MSG(m, "no bump matrices");
        const float* r = m + 4 * j;
        // All ones marks an unset matrix. As a float that pattern is a NaN, which never compares
        // equal, so the test is made on the bits.
        u32 first;
        std::memcpy(&first, r, 4);
        ASSERT_MSG(first != 0xFFFFFFFFu, "bump matrix not set");
        for (u32 k = 0; k < 4; ++k)
            ASSERT_MSG(r[k] >= -1.0f && r[k] <= 1.0f, "bump matrix entry beyond 1");
        // The four bump states have consecutive numbers, and each takes the bits of a float in an
        // integer argument.
        for (u32 k = 0; k < 4; ++k)
            DX9_CHECK(dev->device->SetTextureStageState(j, PLATGFX_TSS_BUMPENVMAT00 + k, Bits(r[k])));
    }
}

// The steps of the shared batch walk on this back end.
struct DrawSteps : DxDrawStepTypes<Dx9Device, Dx9DrawList, Dx9PassOut> {
    static u32 OpenScene(Dx9Device* dev) { return Dx9DeviceOpenScene(dev); }
    // The leading :: is needed: without it the name would find this member and recurse without
    // end.
    static void SetRs(Dx9Device* dev, u32 state, u32 value) { ::SetRs(dev, state, value); }
    static Dx9DrawList& BuildList(Dx9Device* dev, const GrDdiCmdBatch* batch) { return Dx9DrawBuildList(dev, batch); }
    static const GrDdiCallbacks* Callbacks() { return &Dx9State().callbacks; }
    static bool Reselect(Dx9Device*, const Dx9DrawItem&) { return false; }

    // Uses st.program, so the batch's program must be set before any pass is asked for. The counts
    // are copied into the draw state only when the hook finds a pass.
    static bool SelectPass(Dx9Device* dev, const Dx9DrawItem&, u32 pass, Dx9PassOut* po, u32* last) {
        Dx9DrawState& st = dev->draw;
        if (!Hooks().selectPass(dev, st.program->programId, pass, po, last))
            return false;
        st.textureCount = po->textureCount;
        st.texCoordWordCount = po->texCoordWordCount;
        return true;
    }

    static void BindMaterial(Dx9Device* dev, const Dx9DrawItem& item, const Dx9PassOut& po) {
        BindMaterialTextures(dev, item.material, po);
    }

    // Sends all state for one item and pass, then draws it. Returns false, with nothing drawn,
    // when no vertex shader can be selected; a failing draw call still returns true.
    static bool DrawItem(Dx9Device* dev, const Dx9DrawItem& item, u32 pass, const Dx9PassOut& po) {
        Dx9DrawState& st = dev->draw;
        const Dx9DrawHooks& hooks = Hooks();
        const auto [d, programFlags, matFlags, code] = DxDrawFactsOf(item, st);
        // Lights; a vertex colour stands for lighting done beforehand.
        const bool lit = (programFlags & kLit) && !(code & PLATGFX_FVF_DIFFUSE);
        if (lit) {
            Dx9CollectLights(dev, d->lightMask, matFlags);
        } else {
            // Both counts are inputs to the shader selection, so values left from the previous
            // item could select a shader for lights this item does not use.
            st.dirCount = st.pointCount = 0;
        }
        // This call writes st.slots. Every slot-based constant below depends on it, so none may be
        // sent earlier.
        if (!hooks.selectVertexShader(dev, st.program->programId, matFlags, pass, code, st.dirCount,
                                      st.pointCount, reinterpret_cast<const Dx9ConstOverride*>(d->constants),
                                      d->constantCount, st.slots))
            return false;
        if (lit)
            SetLightConsts(dev);
        // Colour writes and the texture factor; their results do not matter.
        const u32 colorWrite = (po.passFlags & 0x4) ? 0 : (po.passFlags & 0x8) ? 8 : 15;
        // Pass flag 0x4 turns off all colour writes and wins over 0x8, which leaves only alpha
        // (8); otherwise all four channels are written (15).
        if (colorWrite != st.colorWrite) {
            dev->device->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, colorWrite);
            st.colorWrite = colorWrite;
        }
        // Flag 0x40000 forces a factor of 0 and wins over 0x20000, which takes the draw's colour.
        // With neither flag the factor last sent stays in place.
        if (programFlags & 0x40000) {
            if (st.textureFactor != 0) {
                dev->device->SetRenderState(PLATGFX_RS_TEXTUREFACTOR, 0);
                st.textureFactor = 0;
            }
        } else if ((programFlags & 0x20000) && d->color != st.textureFactor) {
            dev->device->SetRenderState(PLATGFX_RS_TEXTUREFACTOR, d->color);
            st.textureFactor = d->color;
        }
        float color[4];
        ModelColor(d->color, color);
        SetVecSlot(dev, 48, color);
        // Fog and antialiasing by the material's flags.
        const u32 v = matFlags | (dev->fogOn ? 0 : 0x100);
        // Bit 0x100 switches fog off, whether it came from the material or from the device, and
        // 0x200 switches antialiasing off. Only changed bits are sent: going from 0x100 to 0x300
        // changes 0x200 alone, so fog is left as it is. When nothing has been sent yet, both count
        // as changed.
        const bool unsent = st.fogAaFlags == 0xFFFFFFFFu;
        if (unsent || v != st.fogAaFlags) {
            const u32 changed = unsent ? 0x300u : v ^ st.fogAaFlags;
            if (changed & 0x100)
                SetRs(dev, PLATGFX_RS_FOGENABLE, (v & 0x100) ? 0 : 1);
            if ((changed & 0x200) && dev->multiSampleType)
                SetRs(dev, PLATGFX_RS_MULTISAMPLEANTIALIAS, (v & 0x200) ? 0 : 1);
            st.fogAaFlags = v;
        }
        SetDepth(dev, pass, programFlags, matFlags, po.passFlags);
        // Each further pass is pulled nearer by about 1/65535 of the depth range, so pass 2 gets
        // about -0.0000305. The render state takes the float's bits, and the cached value is
        // compared in that form.
        const u32 bias = pass > 0 && (programFlags & 0x40000000) ? Bits(float(pass) * FloatBits(0xB7800080)) : 0;
        if (bias != st.depthBias) {
            SetRs(dev, PLATGFX_RS_DEPTHBIAS, bias);
            st.depthBias = bias;
        }
        SetVecSlot(dev, 50, dev->fogColor);
        const float haze[4] = {dev->hazeStart, dev->hazeHalfInvRange, dev->hazeInvRange, dev->hazeEndRatio};
        SetVecSlot(dev, 51, haze);
        const float fog[4] = {dev->fogStart, dev->fogEnd, dev->fogInvRange, dev->fogEndRatio};
        SetVecSlot(dev, 52, fog);
        // Must come before the matrix and eye constants below, which read what SetView stores.
        if (i32(d->viewId) != st.viewId)
            SetView(dev, i32(d->viewId));
        SetMatrixSlot(dev, 1, st.view);
        SetMatrixSlot(dev, 0, st.projection);
        SetMatrixSlot(dev, 2, st.viewProj);
        float world[16];
        // Vertices already transformed need no part matrices, so the world matrix is the identity
        // and the palette is not sent.
        if (item.pretransformed) {
            std::memcpy(world, kMat4Identity, sizeof world);
        } else {
            u32 count = 0;
            const float* m = hooks.partMatrices3x4(d->modelId, d->partIndex, &count);
            ASSERT_MSG(count && m, "a part without transforms");
            // The palette slot supplies only the start register; the count is built here as three
            // registers per matrix. Four matrices from c53 give the word 12 << 16 | 53. The rows
            // go out untransposed, as each one already fills a register.
            const i32 palette = st.slots[53];
            if (palette != -1)
                Dx9SetVsConstRange(dev, (u32(palette) & 0xFFFF) | (3 * count) << 16, m);
            // Expands the first part matrix into a 4x4 for row vectors by transposing it: the
            // translation in m[3], m[7] and m[11] lands in world[12], world[13] and world[14].
            // This matches the world, view, projection order of the products below.
            for (u32 r = 0; r < 4; ++r) {
                for (u32 c = 0; c < 3; ++c)
                    world[r * 4 + c] = m[c * 4 + r];
                world[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
            }
        }
        SetVecSlot(dev, 47, st.eye);
        float wv[16], wvp[16];
        Mat4Mul(world, st.view, wv);
        Mat4Mul(wv, st.projection, wvp);
        SetMatrixSlot(dev, 3, world);
        SetMatrixSlot(dev, 4, wv);
        SetMatrixSlot(dev, 5, wvp);
        if (po.psConstMap)
            Dx9SetPsConstList(dev, static_cast<const Dx9ConstMap*>(po.psConstMap), d);
        Dx9SetTimeConst(dev);
        if (po.passFlags & 0x800)
            SetTexMatrixConsts(dev, item, po);
        if (po.passFlags & 0x400)
            SetBumpMatrices(dev, item, po);
        DxBufferBindVertices<Dx9Traits>(dev, item.vertices);
        u32 vFirst = 0, vCount = 0;
        DxBufferGetRange<Dx9Traits>(item.vertices, &vFirst, &vCount);
        PlatGfxResult r;
        if (item.indices) {
            DxBufferBindIndices<Dx9Traits>(dev, item.indices, item.vertices);
            u32 iFirst = 0, iCount = 0;
            DxBufferGetRange<Dx9Traits>(item.indices, &iFirst, &iCount);
            // vFirst is added to every index, so the indices count from the item's own first
            // vertex. A triangle list takes three per triangle: 36 indices draw 12 triangles.
            r = dev->device->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, i32(vFirst), 0, item.vertexCount, iFirst,
                                                  iCount / 3);
        } else {
            r = dev->device->DrawPrimitive(PLATGFX_PT_TRIANGLELIST, vFirst, vCount / 3);
        }
        // Only a driver internal error is recorded; other failures of the draw call are ignored
        // and the batch goes on.
        if (r == PLATGFX_ERR_DRIVERINTERNALERROR)
            dev->internalError = 1;
        return true;
    }

    // Releases the device's hold on buffers, textures and shaders at the end of a batch. The
    // remembered shader pointers are cleared along with the device's, or the next batch could take
    // its shader for still bound.
    static void EndBatch(Dx9Device* dev) {
        DX9_CHECK(dev->device->SetStreamSource(0, nullptr, 0, 0));
        DX9_CHECK(dev->device->SetIndices(nullptr));
        Dx9TextureUnbindStages(dev);
        dev->device->SetPixelShader(nullptr);
        dev->device->SetVertexShader(nullptr);
        dev->vertexShader = nullptr;
        dev->pixelShader = nullptr;
    }
};

}  // namespace

Dx9DrawHooks* Dx9GetDrawHooks() {
    return &Hooks();
}

// Assigns the whole table at once, so any replaced hook goes back to its normal function.
void Dx9DrawHooksReset() {
    Hooks() = {.selectPass = &Dx9SelectPass, .selectVertexShader = &Dx9SelectVertexShader, .upload = &RealUpload,
               .bindTextures = &Dx9TextureBindStages, .viewMatrices = &GrDdiGetViewMatrices,
               .partMatrices3x4 = &GrModelGetPartMatrices3x4, .stageMatrices = &GrDdiGetStageMatrices,
               .textureMatrices = &GrDdiGetTextureMatrices, .now = &TimeGetFileTime};
}

void Dx9DrawStateReset(Dx9Device* dev) {
    Dx9DrawState& st = DxDrawStateClear(dev);
    // Zero is also the depth bias a new device starts with, so the cache and the device agree
    // without a call.
    st.depthBias = 0;
    // Fog not yet sent either: a new device starts with it off; a cached 0
    // (fog on) was never corrected until a material turned fog off and on.
    st.fogAaFlags = 0xFFFFFFFFu;
    for (i32& l : st.dirLights)
        l = -1;
    for (i32& l : st.pointLights)
        l = -1;
    // With every slot at -1 the slot-based senders do nothing until a vertex shader selection
    // fills the table.
    for (i32& s : st.slots)
        s = -1;
    dev->vertexFormat = kDx9NoVertexFormat;
    dev->vertexShader = nullptr;
    dev->pixelShader = nullptr;
}

// Drops the remembered vertex format, so that the next one selected does not pass for already set.
void Dx9DrawStateForgetFvf(Dx9Device* dev) {
    dev->vertexFormat = kDx9NoVertexFormat;
}

// Sorts the lights in the mask into at most eight directional and eight point lights, and sums
// their ambient colours. Entries beyond the counts stay -1.
void Dx9CollectLights(Dx9Device* dev, u32 mask, u32 materialFlags) {
    Dx9DrawState& st = dev->draw;
    st.dirCount = st.pointCount = 0;
    for (u32 i = 0; i < 8; ++i)
        st.dirLights[i] = st.pointLights[i] = -1;
    for (float& a : st.ambient)
        a = 0.0f;
    // Walks downwards, so the highest indexes win the eight places. If lights 31 and 0 are both
    // directional, mask 0x80000001 gives the list {31, 0}.
    for (i32 i = 31; i >= 0; --i) {
        if (!(mask >> i & 1))
            continue;
        const Dx9LightEntry& l = dev->lights[i];
        if (l.kind == 0) {
            if (st.dirCount < 8 && !(materialFlags & kNoDirLights))
                st.dirLights[st.dirCount++] = i;
        } else if (l.kind == 1) {
            if (st.pointCount < 8)
                st.pointLights[st.pointCount++] = i;
        } else {
            ASSERT_MSG(false, "light of an unknown kind");
        }
        // Runs for every light in the mask, even one that found no place or was left out by
        // kNoDirLights, so its ambient share still counts. The fourth component stays 0.
        for (u32 c = 0; c < 3; ++c)
            st.ambient[c] += l.color2[c];
    }
}

void Dx9SetVsConst(Dx9Device* dev, u32 reg, const float* v) {
    // The known flags hold one bit per register, 32 to a word: register 70 is bit 6 of word 2.
    if (reg >= kDx9VsShadowRegs) {
        // Past the shadow: sent every time, and the material-constant
        // shadow up there no longer knows the register.
        if (reg < kDx9VsMaxRegs)
            dev->vsHighKnown[reg >> 5] &= ~(1u << (reg & 31));
        dev->device->SetVertexShaderConstantF(reg, v, 1);
        return;
    }
    // Compares bytes, so 0 and -0 count as different and are sent again.
    if (std::memcmp(dev->vsShadow[reg], v, 16) == 0)
        return;
    std::memcpy(dev->vsShadow[reg], v, 16);
    dev->device->SetVertexShaderConstantF(reg, v, 1);
}

// Takes a slot word, register low and count high, and four floats per register. A range is either
// wholly past the shadow, partly past it, or wholly inside; only the last kind can be skipped as
// unchanged.
void Dx9SetVsConstRange(Dx9Device* dev, u32 regAndCount, const float* data) {
    const u32 reg = regAndCount & 0xFFFF, count = regAndCount >> 16;
    if (!count)
        return;
    if (reg >= kDx9VsShadowRegs) {
        // The second bound keeps the loop inside the flag array when a range runs beyond the
        // highest register.
        for (u32 r = reg; r < reg + count && r < kDx9VsMaxRegs; ++r)
            dev->vsHighKnown[r >> 5] &= ~(1u << (r & 31));
        dev->device->SetVertexShaderConstantF(reg, data, count);
        return;
    }
    if (reg + count > kDx9VsShadowRegs) {
        // A group reaching past the shadow (a shader's own layout): the part
        // inside is kept, the whole group sent every time.
        std::memcpy(dev->vsShadow[reg], data, 16 * (kDx9VsShadowRegs - reg));
        for (u32 r = kDx9VsShadowRegs; r < reg + count && r < kDx9VsMaxRegs; ++r)
            dev->vsHighKnown[r >> 5] &= ~(1u << (r & 31));
        dev->device->SetVertexShaderConstantF(reg, data, count);
        return;
    }
    // One differing register sends the whole group in a single call: if only the third of four
    // changed, all four are copied and sent.
    for (u32 i = 0; i < count; ++i)
        if (std::memcmp(dev->vsShadow[reg + i], data + 4 * i, 16) != 0) {
            std::memcpy(dev->vsShadow[reg], data, 16 * count);
            dev->device->SetVertexShaderConstantF(reg, data, count);
            return;
        }
}

void Dx9SetPsConst(Dx9Device* dev, u32 reg, const float* v) {
    ASSERT_MSG(reg < kDx9PsShadowRegs, "pixel constant beyond c7");
    float* s = dev->psShadow[reg];
    // Compared as floats: 0 equals -0, NaN equals anything.
    bool differs = false;
    for (u32 i = 0; i < 4; ++i)
        differs |= s[i] < v[i] || s[i] > v[i];
    if (!differs)
        return;
    std::memcpy(s, v, 16);
    dev->device->SetPixelShaderConstantF(reg, v, 1);
}

// Looks for a draw's own override first, then the device-wide value, and otherwise gives zeros.
// The overrides must be sorted by ascending id for the binary search.
void Dx9FindMaterialConst(u32 slot, const GrDdiConstOverride* overrides, u32 count, const float (*device)[4],
                          u32 deviceCount, float out[4]) {
    ASSERT_MSG(slot >= kDx9ConstSlots, "built-in slot as a material constant");
    const u32 id = slot - kDx9ConstSlots;
    u32 lo = 0, hi = count;
    // Finds the first entry whose id is not below the wanted one. For ids {2, 5, 9} and id 5, hi
    // drops to 1, lo rises to 1, and entry 1 matches. With duplicates the first one wins.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (overrides[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    const float* v = nullptr;
    if (lo < count && overrides[lo].id == id)
        v = overrides[lo].value;
    else if (device && id < deviceCount)
        v = device[id];
    for (u32 i = 0; i < 4; ++i)
        out[i] = v ? v[i] : 0.0f;
}

// Fills the pixel constants a pass lists as pairs of slot and register. Each value starts as
// zeros, so a light colour or direction without a directional light is sent as zero. Built-in
// slots not handled here are skipped and their register is left alone.
void Dx9SetPsConstList(Dx9Device* dev, const Dx9ConstMap* map, const GrDdiCmdDraw* draw) {
    Dx9DrawState& st = dev->draw;
    u32 devCount = 0;
    const float* devValues = nullptr;
    bool fetched = false;
    for (u32 p = 0; p < map->Count(); ++p) {
        const u32 slot = map->pairs[2 * p], reg = map->pairs[2 * p + 1] & 0xFFFF;
        float v[4] = {};
        if (slot == 6) {
            std::memcpy(v, st.ambient, 16);
        } else if (slot == 7) {
            // The count is tested first because dirLights[0] can be -1 when there is no
            // directional light, which must not index the table.
            if (st.dirCount && !(draw->drawFlags & kNoDirLights))
                std::memcpy(v, dev->lights[st.dirLights[0]].color, 16);
        } else if (slot == 15) {
            if (st.dirCount) {
                const Dx9LightEntry& l = dev->lights[st.dirLights[0]];
                v[0] = l.vector[0];
                v[1] = l.vector[1];
                v[2] = l.vector[2];
            }
        } else if (slot == 48) {
            ModelColor(draw->color, v);
        } else if (slot == 50) {
            std::memcpy(v, dev->fogColor, 16);
        } else if (slot >= kDx9ConstSlots) {
            // The device-wide values are fetched at the first material constant and reused for the
            // rest of the list, so a list without any makes no callback.
            if (!fetched) {
                GrDdiCallback<GrCbGetShaderConsts>(&Dx9State().callbacks, GR_CB_GET_SHADER_CONSTS)(
                    dev->index, &devCount, &devValues);
                fetched = true;
            }
            Dx9FindMaterialConst(slot, draw->constants, draw->constantCount,
                                 reinterpret_cast<const float(*)[4]>(devValues), devValues ? devCount : 0, v);
        } else {
            continue;
        }
        Dx9SetPsConst(dev, reg, v);
    }
}

void Dx9SetTimeConst(Dx9Device* dev) {
    const i32 word = dev->draw.slots[49];
    if (word == -1)
        return;
    // The scale of 1e-7 turns the clock's ticks into seconds, and the remainder wraps them at
    // 28800, eight hours. Wrapping while still an integer keeps the number small enough for a
    // float to resolve steps of about 0.002 seconds.
    const u64 t = Hooks().now() % 288000000000ull;
    const float s = float(double(t) * 1e-7);
    const float v[4] = {s, s, s, s};
    Dx9SetVsConst(dev, u32(word) & 0xFFFF, v);
}

// Uploads through the hook rather than calling RealUpload directly, so a replaced upload takes
// effect here too.
Dx9DrawList& Dx9DrawBuildList(Dx9Device* dev, const GrDdiCmdBatch* batch) {
    return DxDrawFillList(Dx9DrawGetList(), batch, [&](Dx9DrawItem&, u32 programFlags, const GrDdiCmdDraw* d) {
        return Hooks().upload(dev, programFlags, d);
    });
}

u32 Dx9DrawBatch(Dx9Device* dev, const GrDdiHeader* record) {
    return DxDrawWalkBatch<DrawSteps>(dev, record);
}

// Installs the batch handler and hands over the hook table together with the function that
// restores it.
void Dx9DrawFillHandlers(DxState<Dx9Traits>& s) {
    DxDrawInstall(s, &Dx9DrawBatch, Hooks(), &Dx9DrawHooksReset);
}
