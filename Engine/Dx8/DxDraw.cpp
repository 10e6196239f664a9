/*
 * Draws batches of model parts on Direct3D 8. DxDrawBuildList uploads each item's geometry, and
 * the shared batch walk then calls DrawSteps to select passes, bind materials and draw. An item
 * takes either the fixed-function path or the vertex-shader path, as SelectPass decides in
 * shaderPath, and most setters branch on that. DxDrawState mirrors what the device was last given,
 * so unchanged states are skipped; whoever changes the device behind it must reset the mirror.
 * Work belonging to other parts goes through a hook table that starts out empty and must be filled
 * by DxDrawHooksReset before the first draw.
 */
#include "Engine/Dx8/DxDraw.h"

#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrView.h"

using T8 = DxTraits;

namespace {

constexpr u32 kLit = 0x80000;
constexpr u32 kVertexShaderProgram = 0x20000000;
constexpr u32 kNoFog = 0x100;

DxUpload<T8> RealUpload(DxDevice* dev, u32 programFlags, const GrDdiCmdDraw* d, u32* vertexShader) {
    // Static geometry whose upload reports blending raises the item's vertex-shader flag. Dynamic
    // geometry leaves the flag as the caller set it.
    if (d->h.opcode == GR_DDI_BATCH_DRAW_STATIC) {
        DxUpload<T8> up = DxBufferUploadGeoset<T8>(dev, programFlags, d);
        if (up.blending)
            *vertexShader = 1;
        return up;
    }
    return DxBufferUploadDynamic<T8>(dev, d);
}

// The pixel program of the pass, when it has one, gives the registers.
void RealPixelConsts(DxDevice* dev, u32 id, u32 programFlags, u32 pass, const DxShadOverride* overrides, u32 count) {
    DxShadState& s = DxShadOf(dev);
    const DxConstList* consts = nullptr;
    // The program id and pass are checked before the tables are read, and a pass without stages is
    // skipped. The constant list then stays null, and the material constants are still set from
    // the flags and overrides.
    if (id < s.programs.size() && pass < kDxShadMaxPasses && s.programs[id].stageCount[pass]) {
        // The second word of the pass's block is its pixel shader's index; a negative one means
        // none.
        const i32 ps = i32(s.programs[id].words[s.programs[id].offset[pass] + 1]);
        if (ps >= 0 && u32(ps) < s.pixelShaders.size() && s.pixelShaders[u32(ps)].handle)
            consts = &s.pixelShaders[u32(ps)].consts;
    }
    DxShadSetMaterialPsConsts(dev, programFlags, consts, overrides, count);
}

void RealBindTextures(DxDevice* dev, u32 count, const i32* ids, float depth) {
    DxTextureBindStages<T8>(dev, count, ids, depth);
}

DxDrawHooks& Hooks() {
    static DxDrawHooks h{};
    return h;
}

void SetRs(DxDevice* dev, u32 state, u32 value) {
    DX_CHECK(dev->device->SetRenderState(state, value));
}

// The pass's texture indexes through the material's texture ids.
void BindMaterialTextures(DxDevice* dev, const GrDdiCmdBatchTextureSet* material, const DxShadPassOut& po) {
    u32 count;
    const u32* ids = DxDrawTextureIds(&DxState8().callbacks, material, &count);
    i32 stages[kDxShadMaxStages];
    // The stage count is one more than the number of textures: 3 stages bind 2 textures.
    // BindMaterial asserts that it is above 1.
    const u32 n = po.stages - 1;
    for (u32 s = 0; s < n; ++s) {
        const i32 index = po.textures[s];
        ASSERT_MSG(index == -1 || (ids && u32(index) < count), "texture index beyond the material's textures");
        stages[s] = index == -1 ? -1 : i32(ids[index]);
    }
    Hooks().bindTextures(dev, n, stages, material ? material->minDepth : 0.0f);
}

void SetDepth(DxDevice* dev, u32 pass, u32 programFlags, u32 materialFlags, u32 lastStageFlags) {
    // A last stage that tests equal depth turns the pass into an equal test.
    u32 func = PLATGFX_CMP_EQUAL, write = 0;
    // The last stage's flags count only together with program bit 0x4000000. When both hold, the
    // pass tests for equal depth and writes none.
    if (!(programFlags & 0x4000000) || !(lastStageFlags & DX_SHAD_STAGE_EQUAL_DEPTH)) {
        // A later pass normally tests for equal depth, so it touches only pixels where the first
        // pass left its surface. Pass 0, and passes with one of the listed program or material
        // bits, use less-or-equal instead.
        func = pass > 0 && !(programFlags & 0x44000000) && !(materialFlags & 0x40) ? PLATGFX_CMP_EQUAL
                                                                                : PLATGFX_CMP_LESSEQUAL;
        write = DxDrawDepthWrite(programFlags, materialFlags);
    }
    DxDrawSetDepth(dev, func, write, programFlags & 0x100, programFlags & 0x80, materialFlags,
                   [dev](u32 state, u32 value) { SetRs(dev, state, value); });
}

void DxDrawSetLightConsts(DxDevice* dev, u32 light, float ambient[4]) {
    DxDrawState& st = dev->draw;
    const PlatGfxLight& l = dev->lights[light];
    // Directional lights (type 3) use registers 18 to 25 for directions and 26 to 33 for colours;
    // point lights (type 1) use 34 to 41 and 42 to 49. The limit of 8 keeps each block out of the
    // next. The second point light, for example, lands in 35 and 43.
    if (l.type == 3 && st.dirCount < 8) {
        const float dir[4] = {l.direction[0], l.direction[1], l.direction[2], 0};
        const float col[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
        DxShadSetConst(dev, 18 + st.dirCount, dir);
        DxShadSetConst(dev, 26 + st.dirCount, col);
        ++st.dirCount;
    } else if (l.type == 1 && st.pointCount < 8) {
        // The spare fourth components carry the falloff: the reciprocal of the linear attenuation
        // here and the range beside the colour.
        const float pos[4] = {l.position[0], l.position[1], l.position[2], 1.0f / l.attenuation1};
        const float col[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.range};
        DxShadSetConst(dev, 34 + st.pointCount, pos);
        DxShadSetConst(dev, 42 + st.pointCount, col);
        ++st.pointCount;
    }
    // Ambient is added for each light passed in, including spot lights and those beyond the limit
    // of 8, which get no registers.
    ambient[0] += l.ambient.r;
    ambient[1] += l.ambient.g;
    ambient[2] += l.ambient.b;
    ambient[3] += l.ambient.a;
}

void SetLights(DxDevice* dev, u32 mask, bool lit) {
    DxDrawState& st = dev->draw;
    // On the fixed-function path the device holds the lights itself, so only the lighting switch
    // and the enable bits are brought up to date.
    if (!st.shaderPath) {
        if (lit != bool(st.lighting)) {
            SetRs(dev, PLATGFX_RS_LIGHTING, lit ? 1 : 0);
            st.lighting = lit ? 1 : 0;
        }
        if (!lit)
            return;
        // Bit by bit from the highest difference, so lights go on before
        // others go off.
        while (const u32 diff = mask ^ st.enabledLights) {
            // The loop condition keeps the difference nonzero, as the bit count requires. With
            // lights 0x3 enabled and 0x6 wanted, the difference is 0x5: light 2 goes on, then
            // light 0 goes off, and light 1 is not touched.
            const u32 bit = 31 - u32(__builtin_clz(diff));
            DX_CHECK(dev->device->LightEnable(bit, (mask >> bit) & 1));
            st.enabledLights ^= 1u << bit;
        }
        return;
    }
    // lightMask names the lights whose constants are loaded, so an equal mask needs no work.
    // DxDrawForgetLight clears a light's bit after a change, which makes the comparison fail for
    // draws that use it.
    if (!lit || mask == dev->lightMask)
        return;
    dev->lightMask = mask;
    // The counters start over because the loaded lights are packed from the first register of each
    // block.
    st.dirCount = st.pointCount = 0;
    float ambient[4] = {0, 0, 0, 1};
    // The highest light comes first, so when more than 8 of one type are set, the lowest-numbered
    // ones lose their direct part.
    for (i32 i = 31; i >= 0; --i)
        if (mask >> i & 1)
            DxDrawSetLightConsts(dev, u32(i), ambient);
    DxShadSetConst(dev, 17, ambient);
}

void SetView(DxDevice* dev, i32 viewId) {
    // This loads the matrices into the draw state, from which the shader constants and clip planes
    // are built too. It must therefore run before DxDrawSetVertexShader and
    // DxDrawSetTransformConsts.
    DxDrawTakeView(dev, viewId, Hooks().viewMatrices);
    const DxDrawState& st = dev->draw;
    PlatGfxMatrix m;
    std::memcpy(m.m, st.view, 64);
    DX_CHECK(dev->device->SetTransform(PLATGFX_TS_VIEW, &m));
    std::memcpy(m.m, st.projection, 64);
    DX_CHECK(dev->device->SetTransform(PLATGFX_TS_PROJECTION, &m));
}

void SetTextureMatrices(DxDevice* dev, const DxDrawItem& item, const DxShadPassOut& po) {
    DxDrawState& st = dev->draw;
    const u32 n = po.stages - 1;
    u32 threeD[kDxShadMaxStages];
    for (u32 s = 0; s < n; ++s)
        threeD[s] = po.stageFlags[s] >> 24 & 1;
    const u32* words = reinterpret_cast<const u32*>(po.transforms);
    const float* m = Hooks().textureMatrices(item.draw->modelId, n, words, threeD);
    for (u32 s = 0; s < n; ++s) {
        // An index of -1 means the stage has no texture transform.
        if (po.transforms[s] == -1)
            continue;
        ASSERT_MSG(m, "no texture matrices");
        if (st.shaderPath) {
            // The array has texture-matrix slots for stages 0 to 3 only.
            if (s >= 4)
                continue;
            float t[16];
            // The shader constants hold a matrix by columns, hence the transpose; the
            // fixed-function transform below takes the matrix as it is.
            Mat4Transpose(m + 16 * s, t);
            // Each stage takes four registers: stage 0 has 50 to 53 and stage 3 has 62 to 65. A
            // fifth would start at 66, the fog colour register.
            DxShadSetConst4(dev, 50 + 4 * s, t);
        } else {
            PlatGfxMatrix tm;
            std::memcpy(tm.m, m + 16 * s, 64);
            DX_CHECK(dev->device->SetTransform(PLATGFX_TS_TEXTURE0 + s, &tm));
        }
    }
}

void SetBumpMatrices(DxDevice* dev, const DxDrawItem& item, const DxShadPassOut& po) {
    const u32 n = po.stages - 1;
    const float* m =
        Hooks().stageMatrices(item.draw->modelId, n, reinterpret_cast<const u32*>(po.transforms));
    for (u32 s = 0; s < n; ++s) {
        // A stage needs both a transform index and the bump bit in its flags.
        if (po.transforms[s] == -1 || !(po.stageFlags[s] & 0x800000))
            continue;
        ASSERT_MSG(m, "no bump matrices");
        // Each stage has four floats, a 2 by 2 matrix, so stage 2 starts at the ninth float.
        const float* r = m + 4 * s;
        for (u32 k = 0; k < 4; ++k)
            ASSERT_MSG(r[k] >= -1.0f && r[k] <= 1.0f, "bump matrix entry beyond 1");
        // Texture stage states take integers, so the float's bits are passed unconverted. The four
        // matrix states have consecutive numbers, which lets k select them.
        for (u32 k = 0; k < 4; ++k) {
            u32 bits;
            std::memcpy(&bits, &r[k], 4);
            DX_CHECK(dev->device->SetTextureStageState(s, PLATGFX_TSS_BUMPENVMAT00 + k, bits));
        }
    }
}

// False: the material's vertex program was refused, the item is not drawn.
bool DxDrawSetVertexShader(DxDevice* dev, const DxDrawItem& item, const DxShadPassOut& po, bool lit, bool fogOn,
                           u32* constFlags) {
    DxDrawState& st = dev->draw;
    const u32 fvf = item.vertices->vertexCode;
    if (!st.shaderPath) {
        *constFlags = 0;
        // In Direct3D 8 the same call takes a vertex format or a shader handle, and
        // st.vertexShader holds whichever was set last. A return from the shader path therefore
        // shows up as a difference here.
        if (fvf != st.vertexShader) {
            DX_CHECK(dev->device->SetVertexShader(fvf));
            st.vertexShader = fvf;
            DxShadOf(dev).currentHandle = 0;  // the shader object is no longer bound
        }
        // Fixed-function clip planes are in world space, marked by a view id of -1. They are
        // refreshed only when they were last set for a shader view.
        if (dev->clipViewId != -1)
            DxClipPlanesRefresh<T8>(dev, nullptr, -1);
        return true;
    }
    Hooks().stageLists(dev, st.program->programId, st.texPass, st.stages, &st.texCoords, &st.texTransforms);
    // With a vertex shader the device expects clip planes in clip space, so they depend on the
    // view. A plane is carried over by the inverse transpose of view times projection, worked out
    // again only when the view has changed.
    if (dev->clipViewId != st.viewId) {
        float vp[16], inv[16];
        Mat4Mul(st.view, st.projection, vp);
        Mat4Invert(vp, inv);
        PlatGfxMatrix m;
        Mat4Transpose(inv, &m.m[0][0]);
        DxClipPlanesRefresh<T8>(dev, &m, st.viewId);
    }
    DxShadKeyInput in{};
    in.fvf = fvf;
    in.programFlags = st.program->programFlags;
    in.vertexShader = po.vertexShader;
    in.programPresent = 1;
    in.fogOn = fogOn ? 1 : 0;
    in.hazeOn = dev->hazeOn;
    // The counters still describe the last lit draw, so an unlit one must pass 0 or it would
    // select a shader with lights.
    in.dirLights = lit ? st.dirCount : 0;
    in.pointLights = lit ? st.pointCount : 0;
    in.stages = st.stages;
    in.texCoords = st.texCoords;
    in.texTransforms = st.texTransforms;
    const bool ok = Hooks().bindVertexShader(dev, in, constFlags);
    // This is recorded even after a refusal, so the mirror matches the handle that the shader code
    // holds as current.
    st.vertexShader = DxShadOf(dev).currentHandle;
    return ok;
}

void DxDrawSetTransformConsts(DxDevice* dev, const DxDrawItem& item, u32 flags) {
    DxDrawState& st = dev->draw;
    const GrDdiCmdDraw* d = item.draw;
    float world[16];
    // Pretransformed vertices are already in world space and need no palette.
    if (item.pretransformed) {
        std::memcpy(world, kMat4Identity, sizeof world);
    } else {
        u32 count = 0;
        const float* m = Hooks().partMatrices3x4(d->modelId, d->partIndex, &count);
        ASSERT_MSG(count && m, "a part without transforms");
        // The palette goes straight to its registers; the array's cache no
        // longer knows them.
        DxShadState& s = DxShadOf(dev);
        // Each matrix takes three registers, so a part with 2 matrices overwrites 75 to 80, and
        // those cached values must no longer count as known.
        for (u32 r = 75; r < 75 + 3 * count && r < DX_CONST_SLOTS; ++r)
            s.vsKnown[r] = false;
        DX_CHECK(DxShadDriverOf().vsConsts(dev, 75, m, 3 * count));
        // The first palette matrix is widened to 4 by 4 for the products below. The source keeps
        // translation at indexes 3, 7 and 11, and the transpose moves it to the bottom row, as the
        // other matrices have it.
        for (u32 r = 0; r < 4; ++r) {
            for (u32 c = 0; c < 3; ++c)
                world[r * 4 + c] = m[c * 4 + r];
            world[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
        }
    }
    float t[16], a[16], b[16];
    // The flags come from the bound shader, and only the constants it asks for are computed. The
    // matrix blocks sit side by side: 0 to 3, 4 to 6, 7 to 9, 10 to 12 and 13 to 16.
    if (flags & 0x1)
        DxShadSetConst(dev, 69, st.eye);
    if (flags & 0x4) {
        Mat4Mul(st.view, st.projection, a);
        Mat4Transpose(a, t);
        DxShadSetConst4(dev, 13, t);
    }
    if (flags & 0x8) {
        // Three registers are enough for world and view matrices, whose last column is 0, 0, 0, 1.
        // Those including the projection need four.
        Mat4Transpose(world, t);
        DxShadSetConst3(dev, 4, t);
    }
    if (flags & 0x2) {
        Mat4Transpose(st.view, t);
        DxShadSetConst3(dev, 7, t);
    }
    if (flags & 0x30) {
        // World times view is computed once and serves both the three-register constant and the
        // full product with the projection.
        Mat4Mul(world, st.view, a);
        if (flags & 0x10) {
            Mat4Transpose(a, t);
            DxShadSetConst3(dev, 10, t);
        }
        if (flags & 0x20) {
            Mat4Mul(a, st.projection, b);
            Mat4Transpose(b, t);
            DxShadSetConst4(dev, 0, t);
        }
    }
    // The flush comes last, after the light, texture and transform constants of this draw have
    // been set.
    Hooks().flushVertexConsts(dev, reinterpret_cast<const DxShadOverride*>(d->constants), d->constantCount);
}

// The draw under the guard: a fault inside the driver marks the device for
// a reset; nothing else is caught.
PlatGfxResult GuardedDraw(DxDevice* dev, const DxDrawItem& item) {
    u32 vFirst = 0, vCount = 0;
    DxBufferGetRange<T8>(item.vertices, &vFirst, &vCount);
    if (item.indices) {
        DxBufferBindIndices<T8>(dev, item.indices, item.vertices);
        u32 iFirst = 0, iCount = 0;
        DxBufferGetRange<T8>(item.indices, &iFirst, &iCount);
        try {
            // The lists hold separate triangles, so 36 indices make 12 primitives.
            return dev->device->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 0, item.vertexCount, iFirst,
                                                     iCount / 3);
        } catch (const PlatGfxDriverFault&) {
            LogPrintfA(2, "Exception inside DrawIndexedPrimitive.");
        }
    } else {
        try {
            return dev->device->DrawPrimitive(PLATGFX_PT_TRIANGLELIST, vFirst, vCount / 3);
        } catch (const PlatGfxDriverFault&) {
            LogPrintfA(2, "Exception inside DrawPrimitive.");
        }
    }
    // Reached only after a caught fault. It is the code a driver returns for its own internal
    // error, so DrawItem handles both cases alike.
    return PLATGFX_ERR_DRIVERINTERNALERROR;
}

}  // namespace

DxDrawHooks* DxGetDrawHooks() {
    return &Hooks();
}

void DxDrawHooksReset() {
    // Assigning the whole table also drops replacements that were put in through DxGetDrawHooks.
    Hooks() = {.selectPass = &DxShadSelectPass, .lastStageFlags = &DxShadLastStageFlags,
               .stageLists = &DxShadPassStageLists, .bindVertexShader = &DxShadBindVertexShader,
               .flushVertexConsts = &DxShadFlushVertexConsts, .pixelConsts = &RealPixelConsts, .upload = &RealUpload,
               .bindTextures = &RealBindTextures, .viewMatrices = &GrDdiGetViewMatrices,
               .partMatrices4x4 = &GrDdiGetPartMatrices4x4, .partMatrices3x4 = &GrModelGetPartMatrices3x4,
               .stageMatrices = &GrDdiGetStageMatrices, .textureMatrices = &GrDdiGetTextureMatrices};
}

void DxDrawStateReset(DxDevice* dev) {
    DxDrawState& st = DxDrawStateClear(dev);
    dev->lightMask = 0;
    // These match a fresh Direct3D device, where lighting is on and fog is off. A wrong starting
    // value here would make the first needed change be skipped.
    st.lighting = 1;
    st.fogAaFlags = kNoFog;
}

void DxDrawForgetLight(DxDevice* dev, u32 slot) {
    // The slot is reduced to 0 to 31 to keep the shift in range.
    dev->lightMask &= ~(1u << (slot & 31));
}

DxDrawList& DxDrawBuildList(DxDevice* dev, const GrDdiCmdBatch* batch) {
    return DxDrawFillList(DxDrawGetList(), batch, [&](DxDrawItem& item, u32 programFlags, const GrDdiCmdDraw* d) {
        // A vertex shader is needed when the program has one, or when haze is on and the draw does
        // not opt out of fog.
        u32 vs = (programFlags & kVertexShaderProgram) || (dev->hazeOn && !(d->drawFlags & kNoFog)) ? 1 : 0;
        const DxUpload<T8> up = Hooks().upload(dev, programFlags, d, &vs);
        // Read only after the upload, which may have raised the flag for blended geometry.
        item.vertexShader = vs;
        return up;
    });
}

namespace {

// The steps of the shared batch walk on this back end.
struct DrawSteps : DxDrawStepTypes<DxDevice, DxDrawList, DxShadPassOut> {
    static u32 OpenScene(DxDevice* dev) { return DxDeviceOpenScene8(dev); }
    static void SetRs(DxDevice* dev, u32 state, u32 value) { ::SetRs(dev, state, value); }
    static DxDrawList& BuildList(DxDevice* dev, const GrDdiCmdBatch* batch) { return DxDrawBuildList(dev, batch); }
    static const GrDdiCallbacks* Callbacks() { return &DxState8().callbacks; }

    // A change of vertex-shader use selects the pass again.
    static bool Reselect(DxDevice* dev, const DxDrawItem& item) {
        return item.vertexShader != dev->draw.selectFlag;
    }

    static bool SelectPass(DxDevice* dev, const DxDrawItem& item, u32 pass, DxShadPassOut* po, u32* last) {
        DxDrawState& st = dev->draw;
        // A refused pass returns before the draw state changes, so the earlier selection stays
        // recorded.
        if (!Hooks().selectPass(dev, st.program->programId, pass, item.vertexShader, po))
            return false;
        *last = po->last;
        st.selectFlag = item.vertexShader;
        // The shader path is taken when the pass names a vertex shader or when the item needs one
        // for haze or blending.
        st.shaderPath = po->vertexShader != -1 || item.vertexShader ? 1 : 0;
        st.stages = po->stages;
        return true;
    }

    static void BindMaterial(DxDevice* dev, const DxDrawItem& item, const DxShadPassOut& po) {
        ASSERT_MSG(po.stages > 1, "a pass without a texture stage");
        BindMaterialTextures(dev, item.material, po);
    }

    static bool DrawItem(DxDevice* dev, const DxDrawItem& item, u32 pass, const DxShadPassOut& po) {
        DxDrawState& st = dev->draw;
        const DxDrawHooks& hooks = Hooks();
        const auto [d, programFlags, matFlags, fvf] = DxDrawFactsOf(item, st);
        // Colour writes; their result does not matter.
        const u32 colorWrite = (programFlags & 0x1800020) ? 0 : (programFlags & 0x40) ? 8 : 15;
        // Mask 0 writes no colour, 8 alpha alone and 15 all four channels.
        if (colorWrite != st.colorWrite) {
            dev->device->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, colorWrite);
            st.colorWrite = colorWrite;
        }
        // The cached word joins the material flags with the device's fog switch, and a set bit
        // means off. Going from 0x100 to 0x300 changes only 0x200, so fog is not sent again.
        const u32 v = matFlags | (dev->fogOn ? 0 : kNoFog);
        if (v != st.fogAaFlags) {
            const u32 changed = v ^ st.fogAaFlags;
            if (changed & 0x100)
                SetRs(dev, PLATGFX_RS_FOGENABLE, (v & 0x100) ? 0 : 1);
            if ((changed & 0x200) && dev->multiSampleType)
                SetRs(dev, PLATGFX_RS_MULTISAMPLEANTIALIAS, (v & 0x200) ? 0 : 1);
            st.fogAaFlags = v;
        }
        // The stage flags are asked for only when the equal-depth rule can apply and there is a
        // depth buffer.
        const u32 lastStage = (programFlags & 0x4000000) && !dev->noDepthTarget
                                  ? hooks.lastStageFlags(dev, st.program->programId, pass)
                                  : 0;
        SetDepth(dev, pass, programFlags, matFlags, lastStage);
        if (programFlags & 0x40000) {
            // The texture factor and shader register 70 carry the same colour and change together,
            // so one cached value covers both.
            if (st.textureFactor != 0) {
                SetRs(dev, PLATGFX_RS_TEXTUREFACTOR, 0);
                st.textureFactor = 0;
                const float zero[4] = {};
                DxShadSetConst(dev, 70, zero);
            }
        } else if ((programFlags & 0x20000) && d->color != st.textureFactor) {
            SetRs(dev, PLATGFX_RS_TEXTUREFACTOR, d->color);
            st.textureFactor = d->color;
            const u32 c = d->color;
            // The packed colour has alpha on top, while the register wants it last: 0x80FF0000
            // becomes 1, 0, 0 and about 0.502.
            const float f[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
            DxShadSetConst(dev, 70, f);
        }
        // Vertices that carry a diffuse colour are drawn unlit even when the program asks for
        // light.
        const bool lit = (programFlags & kLit) && !(fvf & PLATGFX_FVF_DIFFUSE);
        SetLights(dev, d->lightMask, lit);
        if (!st.shaderPath) {
            if (item.pretransformed) {
                // worldSet says that the device holds something other than identity, so a run of
                // pretransformed items sets the matrix once at most. Other items send theirs each
                // time.
                if (st.worldSet) {
                    PlatGfxMatrix m;
                    std::memcpy(m.m, kMat4Identity, 64);
                    dev->device->SetTransform(PLATGFX_TS_WORLD, &m);
                    st.worldSet = 0;
                }
            } else {
                u32 count = 0;
                const float* w = hooks.partMatrices4x4(d->modelId, d->partIndex, &count);
                ASSERT_MSG(count && w, "a part without transforms");
                PlatGfxMatrix m;
                std::memcpy(m.m, w, 64);
                dev->device->SetTransform(PLATGFX_TS_WORLD, &m);
                st.worldSet = 1;
            }
        }
        if (po.passFlags & DX_SHAD_PASS_TEXTURED)
            SetTextureMatrices(dev, item, po);
        if (programFlags & 0x4000)
            SetBumpMatrices(dev, item, po);
        // The view must be current before the vertex shader step, which uses it for the clip
        // planes.
        if (i32(d->viewId) != st.viewId)
            SetView(dev, i32(d->viewId));
        const u32 blending = (fvf & PLATGFX_FVF_LASTBETA_UBYTE4) ? 1 : 0;
        if (blending != st.blending) {
            // Indexed blending with zero weights lets each vertex pick a single matrix by its
            // index, with full weight.
            SetRs(dev, PLATGFX_RS_VERTEXBLEND, blending ? PLATGFX_VBF_0WEIGHTS : 0);
            SetRs(dev, PLATGFX_RS_INDEXEDVERTEXBLENDENABLE, blending);
            st.blending = blending;
        }
        DxBufferBindVertices<T8>(dev, item.vertices);
        u32 constFlags = 0;
        // A refused vertex program ends the item before its transform constants, pixel constants
        // and draw call.
        if (!DxDrawSetVertexShader(dev, item, po, lit, !(v & kNoFog), &constFlags))
            return false;
        const auto* overrides = reinterpret_cast<const DxShadOverride*>(d->constants);
        if (st.shaderPath)
            DxDrawSetTransformConsts(dev, item, constFlags);
        hooks.pixelConsts(dev, st.program->programId, programFlags, pass, overrides, d->constantCount);
        // Only an internal error is recorded in the device; other failures of the draw are
        // dropped, and the walk goes on.
        if (GuardedDraw(dev, item) == PLATGFX_ERR_DRIVERINTERNALERROR)
            dev->internalError = 1;
        return true;
    }

    static void EndBatch(DxDevice* dev) {
        // The device holds references to bound resources, so unbinding keeps it from holding on to
        // buffers and textures between batches.
        DX_CHECK(dev->device->SetStreamSource(0, nullptr, 0));
        DX_CHECK(dev->device->SetIndices(nullptr, 0));
        DxTextureUnbindStages<T8>(dev);
    }
};

}  // namespace

u32 DxDrawBatch(DxDevice* dev, const GrDdiHeader* record) {
    return DxDrawWalkBatch<DrawSteps>(dev, record);
}

void DxDrawFillHandlers(DxState<DxTraits>& s) {
    DxDrawInstall(s, &DxDrawBatch, Hooks(), &DxDrawHooksReset);
}
