// A generated lit vertex shader and the fixed-function pipeline draw the
// same sphere on the OpenGL device.
#include <cmath>
#include <vector>

#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadAsm.h"
#include "Engine/Dx8/DxShadObj.h"
#include "Platform/PlatGfx8.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

using T = DxTraits;

// Position followed by normal, six floats without padding. This is the layout that both the XYZ |
// NORMAL format and the shader declaration describe, and its size is the stride of the draw.
struct Vertex {
    float p[3], n[3];
};

// On a unit sphere around the origin the normal equals the position, so one point serves for both.
// 16 rings of 24 quads with two triangles each give 768 triangles. In the first ring a and b
// coincide at the pole, so one triangle of each quad there has no area.
std::vector<Vertex> Sphere() {
    constexpr int kRings = 16, kSegments = 24;
    auto at = [](int r, int s) {
        const float theta = float(M_PI) * float(r) / kRings, phi = 2.0f * float(M_PI) * float(s) / kSegments;
        const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
        return Vertex{{x, y, z}, {x, y, z}};
    };
    std::vector<Vertex> v;
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const Vertex a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
            v.insert(v.end(), {a, b, c, b, d, c});
        }
    return v;
}

using M4 = std::array<std::array<float, 4>, 4>;
// Products are for row vectors, so Mul(Mul(world, view), proj) applies world first. The result has
// to start at zero because the loop adds into it.
M4 Mul(const M4& a, const M4& b) {
    M4 o{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                o[i][j] += a[i][k] * b[k][j];
    return o;
}
PlatGfxMatrix ToPlat(const M4& m) {
    PlatGfxMatrix p{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p.m[i][j] = m[i][j];
    return p;
}

class DxShadGl : public DxDeviceKit<T> {
protected:
    void SetUp() override {
        // Copied before KitSetUp is given the function that clears the hooks, since a later copy
        // could hold the cleared ones.
        saved_ = *DxGetHooks();
        KitSetUp([] { *DxGetHooks() = DxHooks8{}; });
    }
    void TearDown() override {
        // The devices are destroyed while the test's hooks are still installed; only then are the
        // saved ones put back.
        KitDestroyDevices();
        *DxGetHooks() = saved_;
        KitTearDown();
    }
    DxHooks8 saved_{};
};

TEST_F(DxShadGl, GeneratedLitSphereMatchesFixedFunction) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    KitUseGlDevice();
    DxDevice* dev = ReadyWith(0, DxFakeCallbacks());
    ASSERT_NE(dev, nullptr);
    PlatGfx8Device* d = dev->device;
    const std::vector<Vertex> mesh = Sphere();
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const M4 world = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0.2f, -0.1f, 0, 1}}};
    const M4 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 3.5f, 1}}};
    // View depth zn maps to 0 and zf to 1: at 10, (10 - 0.5) * q is 10, divided by w = 10. The
    // sphere lies between depths 2.5 and 4.5, well inside that range.
    const float zn = 0.5f, zf = 10.0f, q = zf / (zf - zn);
    const M4 proj = {{{1.5f, 0, 0, 0}, {0, 2.0f, 0, 0}, {0, 0, q, 1}, {0, 0, -zn * q, 0}}};
    // About 0.998 long. The generated code uses the direction without normalizing it, so a vector
    // of another length would scale the light.
    const float dir[3] = {0.3f, -0.5f, 0.81f};
    const float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    const float ambient = float(0x30) / 255.0f;

    // Both methods go through this one path, so the frames can differ only in what the callback
    // sets. The callback prepares state; the draw itself follows here.
    auto frame = [&](const std::function<void()>& draw) {
        GrDdiCmdClear clear{};
        clear.flags = 1;
        clear.color = 0xFF000040;
        EXPECT_EQ(Run(0, DxRecords().Add(clear, GR_DDI_CLEAR)), 0u);
        // Without depth testing, overlaps are settled by draw order, which is the same in both
        // frames.
        d->SetRenderState(PLATGFX_RS_ZENABLE, 0);
        d->SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_SELECTARG1);
        d->SetTextureStageState(0, PLATGFX_TSS_COLORARG1, PLATGFX_TA_DIFFUSE);
        draw();
        EXPECT_EQ(d->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, u32(mesh.size() / 3), mesh.data(), sizeof(Vertex)),
                  PLATGFX_OK);
        EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
        return DxGlExecutor()->Frame().pixels;
    };

    const std::vector<u32> fixed = frame([&] {
        d->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_NORMAL);
        const PlatGfxMatrix w = ToPlat(world), v = ToPlat(view), p = ToPlat(proj);
        d->SetTransform(PLATGFX_TS_WORLD, &w);
        d->SetTransform(PLATGFX_TS_VIEW, &v);
        d->SetTransform(PLATGFX_TS_PROJECTION, &p);
        PlatGfxLight light{};
        light.type = PLATGFX_LIGHT_DIRECTIONAL;
        light.diffuse = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        std::memcpy(light.direction, dir, sizeof dir);
        d->SetLight(0, &light);
        d->LightEnable(0, 1);
        // White diffuse and ambient leave the light colours unchanged, which matches the generated
        // shader, as it has no material term.
        PlatGfxMaterial m{};
        m.diffuse = {1, 1, 1, 1};
        m.ambient = {1, 1, 1, 1};
        d->SetMaterial(&m);
        d->SetRenderState(PLATGFX_RS_LIGHTING, 1);
        d->SetRenderState(PLATGFX_RS_AMBIENT, 0x00303030);
    });

    DxShaderKey key{};
    key.fvf = DX_FVF_XYZ | DX_FVF_NORMAL;
    key.fogMode = 2;
    key.dirLights = 1;
    key.vertexShader = -1;
    for (u32 k = 0; k < 7; ++k)
        key.texCoords[k] = k;
    std::vector<u32> tokens;
    DxConstList consts;
    DxShadAsmGenerateFixed(0, key, 0, &tokens, &consts);
    const std::vector<u32> decl = DxShadDeclaration(key.fvf, 0);
    u32 handle = 0;
    ASSERT_EQ(d->CreateVertexShader(decl.data(), tokens.data(), &handle, 0), PLATGFX_OK);
    const std::vector<u32> shaded = frame([&] {
        // The fixed-function light is switched off, so the colour can come only from the shader.
        d->SetRenderState(PLATGFX_RS_LIGHTING, 0);
        d->LightEnable(0, 0);
        d->SetVertexShader(handle);
        float slots[96][4] = {};
        const M4 wvp = Mul(Mul(world, view), proj);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                // The shader forms each output component as a dot product with one constant, so
                // every constant holds a column of the row-vector matrix: slot 0 gets
                // wvp[0..3][0].
                slots[r][k] = wvp[k][r];
                if (r < 3)
                    slots[4 + r][k] = world[k][r];
            }
        // The fourth components stay 0. This affects at most alpha, which the comparison leaves
        // out.
        for (int k = 0; k < 3; ++k) {
            slots[17][k] = ambient;
            slots[18][k] = dir[k];
        }
        std::memcpy(slots[26], diffuse, sizeof diffuse);
        const float zhot[4] = {0, 0.5f, 1, 2};
        std::memcpy(slots[71], zhot, sizeof zhot);
        // Values are kept by slot and sent by register, as the generator's list pairs them. Only
        // constants the shader reads are set.
        for (const DxConstPair& p : consts)
            d->SetVertexShaderConstant(p.reg, slots[p.slot], 1);
    });
    // The handle is unbound before it is deleted.
    d->SetVertexShader(PLATGFX_FVF_XYZ);
    d->DeleteVertexShader(handle);

    ASSERT_EQ(fixed.size(), shaded.size());
    u32 lit = 0, worst = 0;
    for (size_t i = 0; i < fixed.size(); ++i) {
        lit += (fixed[i] & 0xFFFFFF) != 0x000040;
        // Compares blue, green and red in turn and keeps the largest difference found in any
        // channel of any pixel.
        for (u32 sh = 0; sh < 24; sh += 8)
            worst = std::max(worst, u32(std::abs(int(fixed[i] >> sh & 0xFF) - int(shaded[i] >> sh & 0xFF))));
    }
    // Two blank frames would also match, so at least a twentieth of the picture has to differ from
    // the clear colour.
    EXPECT_GT(lit, fixed.size() / 20);  // the sphere is there
    EXPECT_LE(worst, 2u);
    Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    DxGetHooks()->executor = nullptr;
}

}  // namespace
