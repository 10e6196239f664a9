// The older call shape on the GL executor: real pixels through shader
// handles, one-call target switches and rectangle copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <memory>
#include <string>

#include "GfxDrawFixture.h"
#include "GfxTestUtil.h"
#include "Platform/PlatGfx8.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

// Built on the first call and shared by all tests here. If creation fails, the null result is kept
// too, so the error is recorded once and not tried again for each test.
PlatGfxGlExecutor* Executor() {
    static std::unique_ptr<PlatGfxGlExecutor> e = [] {
        std::string error;
        auto made = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!made)
            ADD_FAILURE() << error;
        return made;
    }();
    return e.get();
}

// mov oPos, v0 / mov oD0, v5: inputs named by the declaration alone.
const uint32_t kVs[] = {PLATGFX_VS_1_1, 0x00000001, 0xC00F0000, 0x90E40000,
                        0x00000001,     0xD00F0000, 0x90E40005, PLATGFX_SHADER_END};
// Registers are laid out in the order listed: v0 takes three floats at offset 0 and v5 a packed
// colour at offset 12, which is the layout of the vertex struct drawn with it.
const uint32_t kDecl[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(5, 4), PLATGFX_VSD_END};

// Adds to the shared drawing fixture a texture stage that passes the vertex colour through, and a
// way to read the finished picture. With that stage a pixel shows exactly the colour that vertex
// processing produced, which the lighting and position tests rely on.
class PlatGfx8Draw : public gfxtest::GlDrawFixture<gfxtest::Gfx8Shape> {
protected:
    PlatGfx8Draw() : GlDrawFixture(Executor, "PlatGfx8DrawTest", "draw8", 0) {}
    void SetUp() override {
        GlDrawFixture::SetUp();
        // A failed assertion in the base set-up only leaves that function, so the device must not
        // be touched here after one.
        if (HasFatalFailure())
            return;
        // Stage 0 selects the diffuse colour for both colour and alpha. Tests that need a texture
        // change the colour argument afterwards.
        dev_->SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_SELECTARG1);
        dev_->SetTextureStageState(0, PLATGFX_TSS_COLORARG1, PLATGFX_TA_DIFFUSE);
        dev_->SetTextureStageState(0, PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_SELECTARG1);
        dev_->SetTextureStageState(0, PLATGFX_TSS_ALPHAARG1, PLATGFX_TA_DIFFUSE);
    }
    // The back buffer's pixels through an image surface.
    std::vector<uint32_t> ReadBack() {
        // Returns an empty vector if any step fails, so callers check the size before they index
        // into it.
        PlatGfxSurface *back = nullptr, *img = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(dev_->GetBackBuffer(0, PLATGFX_BACKBUFFER_TYPE_MONO, &back), PLATGFX_OK);
        EXPECT_EQ(dev_->CreateImageSurface(kSize, kSize, PLATGFX_FMT_X8R8G8B8, &img), PLATGFX_OK);
        // Null rectangles with a count of 0 copy the whole surface, here into one that the
        // processor can lock.
        if (back && img && dev_->CopyRects(back, nullptr, 0, img, nullptr) == PLATGFX_OK) {
            PlatGfxLockedRect lr{};
            if (img->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY) == PLATGFX_OK) {
                out.resize(kSize * kSize);
                // Rows are copied one at a time because the surface's pitch may be larger than
                // kSize * 4 bytes.
                for (uint32_t y = 0; y < kSize; ++y)
                    std::memcpy(&out[y * kSize], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, kSize * 4);
                img->UnlockRect();
            }
        }
        // Both references are given back on the failure paths too, whichever of the two was
        // obtained.
        if (back)
            back->Release();
        if (img)
            img->Release();
        return out;
    }
};

TEST_F(PlatGfx8Draw, ShaderHandleDrawsThroughItsDeclaration) {
    uint32_t vs = 0;
    ASSERT_EQ(dev_->CreateVertexShader(kDecl, kVs, &vs, 0), PLATGFX_OK);
    struct V {
        float p[3];
        uint32_t colour;
    } q[4];
    // Bit 0 of n picks right over left and bit 1 bottom over top, so the strip runs top left, top
    // right, bottom left, bottom right and covers the whole target.
    for (int n = 0; n < 4; ++n)
        q[n] = {{n & 1 ? 1.0f : -1.0f, n & 2 ? -1.0f : 1.0f, 0.5f}, 0xFF336699};
    ASSERT_EQ(dev_->SetVertexShader(vs), PLATGFX_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->BeginScene(), PLATGFX_OK);
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), PLATGFX_OK);
    ASSERT_EQ(dev_->EndScene(), PLATGFX_OK);
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    // The top byte is masked off because the format does not define it. The second check takes the
    // last pixel, to show that the quad reaches the far corner.
    EXPECT_EQ(px[5 * kSize + 5] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(px[kSize * kSize - 1] & 0xFFFFFF, 0x336699u);
    // A ps_1_1 handle of the older form colours the same quad.
    std::vector<uint32_t> psTokens = gfxtest::AssembleOlder("ps_1_1\nmul r0, v0, c0\n");
    ASSERT_FALSE(psTokens.empty());
    uint32_t ps = 0;
    ASSERT_EQ(dev_->CreatePixelShader(psTokens.data(), &ps), PLATGFX_OK);
    // Scales 0x336699 per channel: 51 times 0.5 is 25.5, which rounds to 0x1A, green stays 0x66
    // and blue becomes 0. The check allows a difference of 1 because 25.5 may round either way.
    const float half[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(dev_->SetPixelShaderConstant(0, half, 1), PLATGFX_OK);
    ASSERT_EQ(dev_->SetPixelShader(ps), PLATGFX_OK);
    ASSERT_EQ(dev_->BeginScene(), PLATGFX_OK);
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), PLATGFX_OK);
    ASSERT_EQ(dev_->EndScene(), PLATGFX_OK);
    px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    EXPECT_LE(gfxtest::DiffRgb(px[5 * kSize + 5], 0x1A6600u), 1) << gfxtest::HexText(px[5 * kSize + 5]);
    // Both shaders are unbound before their handles are deleted. For vertices this means setting a
    // vertex format code, since the same call takes a handle or a code.
    EXPECT_EQ(dev_->SetPixelShader(0), PLATGFX_OK);
    EXPECT_EQ(dev_->DeletePixelShader(ps), PLATGFX_OK);
    EXPECT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE), PLATGFX_OK);
    EXPECT_EQ(dev_->DeleteVertexShader(vs), PLATGFX_OK);
}

// The frame-latency pair on real GL: the mark cleared into a 4 x 4
// render-target texture between the scene's own target, then copied into
// system memory; the back buffer keeps its own clear.
TEST_F(PlatGfx8Draw, FrameLatencyMarkReachesSystemMemory) {
    PlatGfxTexture *target = nullptr, *sys = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_X8R8G8B8, PLATGFX_POOL_DEFAULT,
                                  &target),
              PLATGFX_OK);
    // The second texture lives in system memory, so it can be locked and read once the mark has
    // been copied into it.
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, PLATGFX_FMT_X8R8G8B8, PLATGFX_POOL_SYSTEMMEM, &sys), PLATGFX_OK);
    PlatGfxSurface *oldTarget = nullptr, *oldDepth = nullptr, *mark = nullptr, *copy = nullptr;
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->BeginScene(), PLATGFX_OK);
    // The current target and depth surface are fetched as references, needed to restore them after
    // the mark and released at the end of the test.
    ASSERT_EQ(dev_->GetRenderTarget(&oldTarget), PLATGFX_OK);
    ASSERT_EQ(dev_->GetDepthStencilSurface(&oldDepth), PLATGFX_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &mark), PLATGFX_OK);
    // No depth surface goes with the mark's target, and the clear that follows touches only the
    // colour.
    ASSERT_EQ(dev_->SetRenderTarget(mark, nullptr), PLATGFX_OK);
    ASSERT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF00FF00, 0.0f, 0), PLATGFX_OK);
    ASSERT_EQ(dev_->SetRenderTarget(oldTarget, oldDepth), PLATGFX_OK);
    ASSERT_EQ(dev_->EndScene(), PLATGFX_OK);
    ASSERT_EQ(sys->GetSurfaceLevel(0, &copy), PLATGFX_OK);
    ASSERT_EQ(dev_->CopyRects(mark, nullptr, 0, copy, nullptr), PLATGFX_OK);
    PlatGfxLockedRect lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
            EXPECT_EQ(v & 0xFFFFFF, 0x00FF00u) << x << "," << y;
        }
    copy->UnlockRect();
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    // The back buffer must still show its own clear colour; green here would mean that the target
    // switch came too late or was ignored.
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x102030u);
    // Each surface getter handed out a reference of its own, so the level surfaces are released
    // apart from their textures.
    for (PlatGfxSurface* s : {oldTarget, oldDepth, mark, copy})
        s->Release();
    target->Release();
    sys->Release();
}


using gfxtest::Hex;
using gfxtest::HexText;
using gfxtest::Oracle;

PlatGfxMatrix Identity() {
    PlatGfxMatrix m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// With row vectors the left matrix acts first, so Mul(kWorld, kView) goes from model space through
// the world into camera space.
PlatGfxMatrix Mul(const PlatGfxMatrix& a, const PlatGfxMatrix& b) {
    PlatGfxMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Scale, turn about y, move: row vectors, as the device takes them.
PlatGfxMatrix Place(float scale, float turn, float x, float y, float z) {
    PlatGfxMatrix m = Identity();
    float c = std::cos(turn), s = std::sin(turn);
    // A quarter turn sends the x axis to minus z. The scale is the same on each axis, so
    // directions stay at right angles.
    m.m[0][0] = scale * c, m.m[0][2] = -scale * s;
    m.m[1][1] = scale;
    m.m[2][0] = scale * s, m.m[2][2] = scale * c;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A camera at eye looking at the origin, y up.
PlatGfxMatrix LookAtOrigin(float ex, float ey, float ez) {
    // The camera's z axis runs from the eye to the origin, so points in front of it have positive
    // depth. The eye must not lie at the origin or straight above or below it, since a length
    // divided by below would then be zero.
    float z[3] = {-ex, -ey, -ez}, up[3] = {0, 1, 0};
    auto norm = [](float* v) {
        float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        v[0] /= l, v[1] /= l, v[2] /= l;
    };
    norm(z);
    float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
    norm(x);
    // The cross product of two unit vectors at right angles already has length 1, so y needs no
    // normalising.
    float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    float e[3] = {ex, ey, ez};
    PlatGfxMatrix m = Identity();
    for (int i = 0; i < 3; ++i)
        m.m[i][0] = x[i], m.m[i][1] = y[i], m.m[i][2] = z[i];
    // Moves the eye to the camera's origin. For the eye (0, 1, -6) the world origin lands at depth
    // sqrt(37), about 6.08.
    m.m[3][0] = -(x[0] * e[0] + x[1] * e[1] + x[2] * e[2]);
    m.m[3][1] = -(y[0] * e[0] + y[1] * e[1] + y[2] * e[2]);
    m.m[3][2] = -(z[0] * e[0] + z[1] * e[1] + z[2] * e[2]);
    return m;
}

// A projection that puts every vertex on the centre of pixel (x, y) of a
// side x side target, whatever its camera-space position: lighting and fog
// do not see the projection, so each vertex shows its own colour.
PlatGfxMatrix OnPixel(uint32_t x, uint32_t y, uint32_t side) {
    PlatGfxMatrix m{};
    // Only the last row is filled, so x, y and z of the input drop out and its w of 1 picks this
    // row. On a target 32 wide, x = 8 gives 2 * 8 / 32 - 1 = -0.5, with no half-pixel shift
    // because pixel centres lie at whole numbers.
    m.m[3][0] = 2.0f * float(x) / float(side) - 1.0f;
    m.m[3][1] = 1.0f - 2.0f * float(y) / float(side);
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

// Each number is led by a space, so the pieces can be joined straight after a keyword. to_string
// writes six decimals, which bounds how exactly the oracle sees the values.
std::string Text(const PlatGfxMatrix& m) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s += " " + std::to_string(m.m[i][j]);
    return s;
}

std::string Text(const PlatGfxColorValue& c) {
    return " " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
           std::to_string(c.a);
}

// Drawn as raw memory with its own size as the stride, so the order of position, normal and one
// texture set must follow the vertex format codes used with it.
struct SphereVertex {
    float p[3], n[3], t[2];
};

// A unit sphere: rings of 12 between the poles.
std::vector<SphereVertex> Sphere() {
    std::vector<SphereVertex> v;
    const float pi = 3.14159265f;
    // Nine rings: the poles give one vertex each and the seven between them twelve each, 86 in
    // all.
    for (int i = 0; i <= 8; ++i) {
        float lat = pi * float(i) / 8.0f;
        int around = i == 0 || i == 8 ? 1 : 12;
        for (int j = 0; j < around; ++j) {
            float lon = 2.0f * pi * float(j) / 12.0f;
            float n[3] = {std::sin(lat) * std::cos(lon), std::cos(lat), std::sin(lat) * std::sin(lon)};
            // On a unit sphere around the origin the normal equals the position. The offsets keep
            // the texture coordinates off the borders: u runs from 0.02 to about 0.94 and v from
            // 0.05 to 0.95.
            v.push_back({{n[0], n[1], n[2]}, {n[0], n[1], n[2]}, {float(j) / 12.0f + 0.02f, float(i) / 8.0f * 0.9f + 0.05f}});
        }
    }
    return v;
}

// Writes one light as a single line whose fields are known only by their order, so a change here
// must be matched where the oracle reads it.
std::string LightText(const PlatGfxLight& l) {
    return "light " + std::to_string(l.type) + Text(l.diffuse) + Text(l.specular) + Text(l.ambient) + " " +
           std::to_string(l.position[0]) + " " + std::to_string(l.position[1]) + " " + std::to_string(l.position[2]) +
           " " + std::to_string(l.direction[0]) + " " + std::to_string(l.direction[1]) + " " +
           std::to_string(l.direction[2]) + " " + std::to_string(l.range) + " " + std::to_string(l.falloff) + " " +
           std::to_string(l.attenuation0) + " " + std::to_string(l.attenuation1) + " " +
           std::to_string(l.attenuation2) + " " + std::to_string(l.theta) + " " + std::to_string(l.phi) + "\n";
}

// Render states are 32-bit integers; float settings such as the fog range are handed over as their
// bit pattern. memcpy does this without breaking the aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The scale of 1.5 leaves transformed normals at length 2/3 unless the device normalises them, so
// scenes with that flag on and off give different light.
const PlatGfxMatrix kWorld = Place(1.5f, 0.4f, 0.3f, -0.2f, 0.0f);
const PlatGfxMatrix kView = LookAtOrigin(0.0f, 1.0f, -6.0f);

// One lit scene: lights, material and fog as the device takes them.
struct LitScene {
    std::vector<PlatGfxLight> lights;
    PlatGfxMaterial material;
    uint32_t ambient, fogMode;
    float fogStart, fogEnd, fogDensity;
    uint32_t specular, localViewer, normalize;
    // Vertices with colours, and the material colours they stand for
    // (diffuse, ambient, specular, emissive sources), when set.
    bool colours;
    // In the order diffuse, ambient, specular, emissive, the same order in which the test lists
    // the matching render states.
    uint32_t sources[4];
    // The only light is enabled at an index never set: the device's own
    // white light down the z axis.
    bool enableOnly;
};

LitScene DirectionalAndPoint() {
    // Zeroed first, so highlights, normalising, vertex colours and enableOnly stay off unless a
    // scene turns them on. The other scenes start from this one and change parts of it.
    LitScene s{};
    PlatGfxLight d{}, p{};
    d.type = PLATGFX_LIGHT_DIRECTIONAL;
    d.diffuse = {0.8f, 0.7f, 0.6f, 1.0f};
    d.ambient = {0.1f, 0.1f, 0.1f, 0.0f};
    // Deliberately not of unit length, about 1.37, so the device has to normalise it.
    d.direction[0] = 0.5f, d.direction[1] = -1.0f, d.direction[2] = 0.8f;
    d.range = 1e19f;
    d.attenuation0 = 1.0f;
    // A point light as the older back end loads one: 32 / far as the linear
    // attenuation, the far range as the range.
    p.type = PLATGFX_LIGHT_POINT;
    p.diffuse = {0.9f, 0.5f, 0.3f, 0.0f};
    p.ambient = {0.05f, 0.1f, 0.05f, 0.0f};
    p.position[0] = 2.0f, p.position[1] = 1.5f, p.position[2] = -2.5f;
    // With only the linear term set, at 0.8, the light falls off as 1 / (0.8 * distance): 0.625 at
    // distance 2.
    p.attenuation1 = 32.0f / 40.0f;
    p.range = 4.0f;  // the far side of the sphere is out of reach
    s.lights = {d, p};
    s.material.diffuse = {0.9f, 0.8f, 0.7f, 0.75f};
    s.material.ambient = {0.6f, 0.6f, 0.6f, 1.0f};
    s.material.emissive = {0.05f, 0.02f, 0.0f, 0.0f};
    s.ambient = 0x00202830;
    s.fogMode = PLATGFX_FOG_LINEAR;
    // The sphere lies between depths of about 4.6 and 7.6, inside this ramp, so its vertices get
    // partial fog. Depth 6.25 gives (8 - 6.25) / 3.5 = 0.5.
    s.fogStart = 4.5f, s.fogEnd = 8.0f, s.fogDensity = 1.0f;
    s.localViewer = 1;
    return s;
}

// Puts a spot light in the place of the point light and turns on highlights, normalising and
// exponential fog, the paths the first scene leaves out.
LitScene SpotWithHighlights() {
    LitScene s = DirectionalAndPoint();
    PlatGfxLight spot{};
    spot.type = PLATGFX_LIGHT_SPOT;
    spot.diffuse = {0.7f, 0.9f, 0.6f, 0.0f};
    spot.specular = {1.0f, 1.0f, 1.0f, 0.0f};
    spot.position[0] = -2.0f, spot.position[1] = 2.0f, spot.position[2] = -3.0f;
    // The direction is the position negated, so the spot points at the world origin near the
    // middle of the sphere.
    spot.direction[0] = 2.0f, spot.direction[1] = -2.0f, spot.direction[2] = 3.0f;
    spot.theta = 0.3f, spot.phi = 0.8f, spot.falloff = 1.5f;
    spot.attenuation0 = 1.0f, spot.attenuation1 = 0.1f;
    spot.range = 100.0f;
    s.lights[0].specular = {0.5f, 0.5f, 0.8f, 0.0f};
    s.lights[1] = spot;
    s.material.specular = {0.6f, 0.6f, 0.6f, 1.0f};
    s.material.power = 12.0f;
    s.fogMode = PLATGFX_FOG_EXP;
    // At a depth of 6 the fog factor is exp(-0.12 * 6), about 0.49, so the lit colour and the fog
    // colour weigh about the same.
    s.fogDensity = 0.12f;
    s.specular = 1, s.normalize = 1;
    return s;
}

LitScene VertexColours() {
    LitScene s = SpotWithHighlights();
    s.colours = true;
    // Diffuse and specular come from the first vertex colour, ambient from the second, while
    // emissive stays with the material. Mixed sources show up any mix-up between them.
    s.sources[0] = PLATGFX_MCS_COLOR1, s.sources[1] = PLATGFX_MCS_COLOR2;
    s.sources[2] = PLATGFX_MCS_COLOR1, s.sources[3] = PLATGFX_MCS_MATERIAL;
    return s;
}

// The light filled in here is what the oracle computes with. The device is never given it and must
// come up with the same light by itself.
LitScene DefaultLight() {
    LitScene s = DirectionalAndPoint();
    PlatGfxLight l{};
    l.type = PLATGFX_LIGHT_DIRECTIONAL;
    l.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    l.direction[2] = 1.0f;
    s.lights = {l};
    s.enableOnly = true;
    return s;
}

// Both colours vary with the vertex number, and no channel may spill into its neighbour. For the
// 86 vertices the channels here stay within 40 to 210, 115 to 200 and 90 to 175.
uint32_t VertexDiffuse(uint32_t i) { return 0xC0000000u | (40 + i * 2) << 16 | (200 - i) << 8 | (90 + i); }
uint32_t VertexSpecular(uint32_t i) { return 0xFF000000u | (250 - i * 2) << 16 | (60 + i) << 8 | (30 + i * 2); }

// Lighting and fog of the fixed pipeline, one sphere vertex a pixel, against
// numpy's evaluation of the published formulas.
TEST_F(PlatGfx8Draw, FixedLightingAndFogMatchTheOracle) {
    std::vector<SphereVertex> sphere = Sphere();
    // Every vertex needs a pixel of its own, since the checks below read the colour of vertex i
    // from pixel i.
    ASSERT_LE(sphere.size(), kSize * kSize);
    for (const LitScene& scene : {DirectionalAndPoint(), SpotWithHighlights(), VertexColours(), DefaultLight()}) {
        // Describes the scene as text, one keyword a line, from the same values that are handed to
        // the device further down. A setting changed in one place must be changed in the other.
        std::string input = "world" + Text(kWorld) + "\nview" + Text(kView) + "\n";
        for (const PlatGfxLight& l : scene.lights)
            input += LightText(l);
        const PlatGfxMaterial& m = scene.material;
        // The fog colour is written out here and again in the render state below; the two must
        // agree.
        input += "material" + Text(m.diffuse) + Text(m.ambient) + Text(m.specular) + Text(m.emissive) + " " +
                 std::to_string(m.power) + "\nambient " + HexText(scene.ambient) + "\nflags " +
                 std::to_string(scene.specular) + " " + std::to_string(scene.localViewer) + " " +
                 std::to_string(scene.normalize) + "\nfog " + std::to_string(scene.fogMode) + " " +
                 std::to_string(scene.fogStart) + " " + std::to_string(scene.fogEnd) + " " +
                 std::to_string(scene.fogDensity) + " FF4080C0\n";
        if (scene.colours)
            input += "sources " + std::to_string(scene.sources[0]) + " " + std::to_string(scene.sources[1]) + " " +
                     std::to_string(scene.sources[2]) + " " + std::to_string(scene.sources[3]) + "\n";
        for (uint32_t i = 0; i < sphere.size(); ++i) {
            const SphereVertex& v = sphere[i];
            input += "vertex " + std::to_string(v.p[0]) + " " + std::to_string(v.p[1]) + " " + std::to_string(v.p[2]) +
                     " " + std::to_string(v.n[0]) + " " + std::to_string(v.n[1]) + " " + std::to_string(v.n[2]);
            if (scene.colours)
                input += " " + HexText(VertexDiffuse(i)) + " " + HexText(VertexSpecular(i));
            input += "\n";
        }
        // One line of answer comes back for each vertex, in the order the vertices were written.
        std::vector<std::string> expect = Oracle("fixed", input);
        ASSERT_EQ(expect.size(), sphere.size());

        dev_->SetTransform(PLATGFX_TS_WORLD, &kWorld);
        dev_->SetTransform(PLATGFX_TS_VIEW, &kView);
        // Index 7 is untouched by the other scenes, which set only lights 0 and 1. The device
        // keeps its lights between scenes, so a used index would still hold an old light.
        const uint32_t first = scene.enableOnly ? 7 : 0;
        for (uint32_t i = 0; i < scene.lights.size(); ++i) {
            if (!scene.enableOnly) {
                ASSERT_EQ(dev_->SetLight(first + i, &scene.lights[i]), PLATGFX_OK);
            }
            ASSERT_EQ(dev_->LightEnable(first + i, 1), PLATGFX_OK);
        }
        ASSERT_EQ(dev_->SetMaterial(&scene.material), PLATGFX_OK);
        // All states are set anew for each scene because they last from one to the next. Colour
        // sources matter most: the default-light scene follows the one with vertex colours and
        // carries none itself.
        dev_->SetRenderState(PLATGFX_RS_LIGHTING, 1);
        dev_->SetRenderState(PLATGFX_RS_AMBIENT, scene.ambient);
        dev_->SetRenderState(PLATGFX_RS_SPECULARENABLE, scene.specular);
        dev_->SetRenderState(PLATGFX_RS_LOCALVIEWER, scene.localViewer);
        dev_->SetRenderState(PLATGFX_RS_NORMALIZENORMALS, scene.normalize);
        dev_->SetRenderState(PLATGFX_RS_FOGENABLE, 1);
        dev_->SetRenderState(PLATGFX_RS_FOGCOLOR, 0xFF4080C0);
        dev_->SetRenderState(PLATGFX_RS_FOGVERTEXMODE, scene.fogMode);
        dev_->SetRenderState(PLATGFX_RS_FOGSTART, FloatBits(scene.fogStart));
        dev_->SetRenderState(PLATGFX_RS_FOGEND, FloatBits(scene.fogEnd));
        dev_->SetRenderState(PLATGFX_RS_FOGDENSITY, FloatBits(scene.fogDensity));
        const uint32_t sourceStates[4] = {PLATGFX_RS_DIFFUSEMATERIALSOURCE, PLATGFX_RS_AMBIENTMATERIALSOURCE,
                                          PLATGFX_RS_SPECULARMATERIALSOURCE, PLATGFX_RS_EMISSIVEMATERIALSOURCE};
        for (uint32_t k = 0; k < 4; ++k)
            dev_->SetRenderState(sourceStates[k], scene.sources[k]);
        uint32_t colourBits = scene.colours ? PLATGFX_FVF_DIFFUSE | PLATGFX_FVF_SPECULAR : 0;
        ASSERT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_NORMAL | colourBits), PLATGFX_OK);
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev_->BeginScene();
        for (uint32_t i = 0; i < sphere.size(); ++i) {
            // The projection differs for each vertex, so each one is a draw call of its own.
            // Vertex 33 on a target 32 wide lands in column 1 of row 1, which is px[33].
            PlatGfxMatrix proj = OnPixel(i % kSize, i / kSize, kSize);
            dev_->SetTransform(PLATGFX_TS_PROJECTION, &proj);
            // Holds position, normal and the two colours. Without colours the stride of 24 stops
            // after the normal and the last two words are not read.
            uint32_t v[8];
            std::memcpy(v, sphere[i].p, 12);
            std::memcpy(v + 3, sphere[i].n, 12);
            v[6] = VertexDiffuse(i), v[7] = VertexSpecular(i);
            EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_POINTLIST, 1, v, scene.colours ? 32 : 24), PLATGFX_OK);
        }
        dev_->EndScene();
        std::vector<uint32_t> px = ReadBack();
        ASSERT_EQ(px.size(), kSize * kSize);
        std::set<uint32_t> distinct;
        for (uint32_t i = 0; i < sphere.size(); ++i) {
            distinct.insert(px[i]);
            // A difference of up to 2 is allowed, as the device and the oracle do not round alike.
            EXPECT_LE(gfxtest::DiffRgb(px[i], Hex(expect[i])), 2)
                << "scene " << scene.lights.back().type << (scene.colours ? " with colours" : "") << " vertex " << i << ": " << HexText(px[i]) << " want "
                << expect[i];
        }
        EXPECT_GT(distinct.size(), sphere.size() / 2);  // the lights really vary over the sphere
        // Turns the scene's lights off again, or the next scene would be lit by them as well.
        for (uint32_t i = 0; i < scene.lights.size(); ++i)
            dev_->LightEnable(first + i, 0);
    }
}

// The same sphere through a vs_1_1 program of the older form, fed by a
// declaration (position in v0, normal in v3), gives the fixed pipeline's picture.
TEST_F(PlatGfx8Draw, ShaderSphereMatchesTheFixedPipeline) {
    std::vector<SphereVertex> sphere = Sphere();
    LitScene scene = DirectionalAndPoint();
    // Draws the sphere one vertex a pixel with either a format code or a shader handle, as both go
    // through the same call. The callback runs before each draw and must place vertex i on pixel
    // i, by projection matrix or by shader constants.
    auto draw = [&](uint32_t shader, const std::function<void(uint32_t)>& perVertex) {
        dev_->SetRenderState(PLATGFX_RS_FOGENABLE, 1);
        dev_->SetRenderState(PLATGFX_RS_FOGCOLOR, 0xFF4080C0);
        EXPECT_EQ(dev_->SetVertexShader(shader), PLATGFX_OK);
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev_->BeginScene();
        for (uint32_t i = 0; i < sphere.size(); ++i) {
            perVertex(i);
            float v[6];
            std::memcpy(v, sphere[i].p, 12);
            std::memcpy(v + 3, sphere[i].n, 12);
            EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_POINTLIST, 1, v, 24), PLATGFX_OK);
        }
        dev_->EndScene();
        return ReadBack();
    };
    // Fixed function.
    dev_->SetTransform(PLATGFX_TS_WORLD, &kWorld);
    dev_->SetTransform(PLATGFX_TS_VIEW, &kView);
    for (uint32_t i = 0; i < 2; ++i) {
        dev_->SetLight(i, &scene.lights[i]);
        dev_->LightEnable(i, 1);
    }
    dev_->SetMaterial(&scene.material);
    dev_->SetRenderState(PLATGFX_RS_LIGHTING, 1);
    dev_->SetRenderState(PLATGFX_RS_AMBIENT, scene.ambient);
    dev_->SetRenderState(PLATGFX_RS_FOGVERTEXMODE, PLATGFX_FOG_LINEAR);
    dev_->SetRenderState(PLATGFX_RS_FOGSTART, FloatBits(scene.fogStart));
    dev_->SetRenderState(PLATGFX_RS_FOGEND, FloatBits(scene.fogEnd));
    // The fixed pipeline's picture is the reference, and it must be drawn before the program's
    // constants matter.
    std::vector<uint32_t> fixed = draw(PLATGFX_FVF_XYZ | PLATGFX_FVF_NORMAL, [&](uint32_t i) {
        PlatGfxMatrix proj = OnPixel(i % kSize, i / kSize, kSize);
        dev_->SetTransform(PLATGFX_TS_PROJECTION, &proj);
    });

    // The program: constants hold the camera-space light values the fixed
    // pipeline works out itself.
    const char* program = R"(vs_1_1
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
dp4 r0.w, v0, c7
dp3 r1.x, v3, c8
dp3 r1.y, v3, c9
dp3 r1.z, v3, c10
mov r3, c19
dp3 r2.x, r1, c11
max r2.x, r2.x, c20.x
mad r3.xyz, r2.x, c12, r3
add r4, c14, -r0
dp3 r4.w, r4, r4
rsq r5.w, r4.w
mul r4.xyz, r4, r5.w
rcp r5.x, r5.w
mov r8, c17
mad r6.x, r8.y, r5.x, r8.x
mad r6.x, r8.z, r4.w, r6.x
rcp r6.x, r6.x
sge r6.y, r8.w, r5.x
mul r6.x, r6.x, r6.y
dp3 r2.y, r1, r4
max r2.y, r2.y, c20.x
mul r2.y, r2.y, r6.x
mad r3.xyz, r2.y, c16, r3
mad r3.xyz, r6.x, c15, r3
mov oD0, r3
mov r7, c18
add r7.x, r7.x, -r0.z
mul oFog.x, r7.x, r7.y
)";
    // In the program r0 is the camera-space position, r1 the normal and r3 the colour, which
    // starts from c19. The directional light adds c12 times the cosine, held at zero or above
    // through c20. For the point light r5.x is the distance and r4.w its square. They give the
    // attenuation from c17, and sge makes it zero beyond the range: 0.625 at distance 2, 0 at
    // distance 5.
    std::vector<uint32_t> tokens = gfxtest::AssembleOlder(program);
    ASSERT_FALSE(tokens.empty());
    // Both registers take three floats, packed in the order of the six floats that draw copies.
    const uint32_t decl[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(3, 2), PLATGFX_VSD_END};
    uint32_t vs = 0;
    ASSERT_EQ(dev_->CreateVertexShader(decl, tokens.data(), &vs, 0), PLATGFX_OK) << PlatGfxLog().back().note;
    // Camera-space values, worked out here the way the published formulas say.
    PlatGfxMatrix wv = Mul(kWorld, kView);
    // Row n holds register cn. Registers 0 to 3 are filled per vertex later, and c20 stays zero
    // because the program uses it as the lower bound in max.
    float c[21][4] = {};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            c[4 + r][k] = wv.m[k][r];  // columns: dp4 with a row vector
    // Normals through the inverse of world-view's upper 3 x 3.
    double a[3][3], inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            a[r][k] = wv.m[r][k];
    double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                 a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // The indices wrap around, which gives each cofactor its sign without a separate
            // minus. Rows and columns are swapped on the way in: for r = 0 and k = 1 the rows are
            // 2 and 0 and the columns 1 and 2.
            int r1 = (k + 1) % 3, r2 = (k + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][k] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    // Each constant is a row of the inverse, so the three dp3 multiply the normal by the
    // transposed inverse. That keeps it at right angles to the surface, and its length is left as
    // it comes because the fixed pass does not normalise either.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c[8 + r][k] = float(inv[r][k]);
    const PlatGfxLight &dir = scene.lights[0], &point = scene.lights[1];
    // Lights are given in world space, so only the view matrix applies to them, and a direction
    // takes no translation.
    float d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = dir.direction[0] * kView.m[0][k] + dir.direction[1] * kView.m[1][k] + dir.direction[2] * kView.m[2][k];
    float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const PlatGfxMaterial& mat = scene.material;
    // These are the bytes of the scene's ambient value 0x00202830 as fractions, and they must
    // follow it if it changes.
    const float ga[3] = {float(0x20) / 255.0f, float(0x28) / 255.0f, float(0x30) / 255.0f};
    // Red, green and blue are read as consecutive floats from the first one, here and in the loop
    // below.
    const float* cd = &mat.diffuse.r;
    const float* ca = &mat.ambient.r;
    for (int k = 0; k < 3; ++k) {
        // Negated to point towards the light, so that a surface facing it gets a positive cosine.
        c[11][k] = -d[k] / dl;
        c[12][k] = (&dir.diffuse.r)[k] * cd[k];
        // A position, unlike the direction above, also needs the translation in the view matrix's
        // last row.
        c[14][k] = point.position[0] * kView.m[0][k] + point.position[1] * kView.m[1][k] +
                   point.position[2] * kView.m[2][k] + kView.m[3][k];
        c[15][k] = (&point.ambient.r)[k] * ca[k];
        c[16][k] = (&point.diffuse.r)[k] * cd[k];
        // Gathers all light that does not depend on the vertex. For red this is 0.05 + 0.6 * (32 /
        // 255 + 0.1), about 0.185.
        c[19][k] = (&mat.emissive.r)[k] + ca[k] * (ga[k] + (&dir.ambient.r)[k]);
    }
    // Alpha comes from the material's diffuse colour alone, and the program adds light only to the
    // other three channels.
    c[19][3] = mat.diffuse.a;
    c[14][3] = 1.0f;
    c[17][0] = point.attenuation0, c[17][1] = point.attenuation1, c[17][2] = point.attenuation2;
    c[17][3] = point.range;
    // The program computes (8 - depth) * (1 / 3.5), so the division is done once here, as fogEnd
    // must differ from fogStart.
    c[18][0] = scene.fogEnd, c[18][1] = 1.0f / (scene.fogEnd - scene.fogStart);
    // Loads c4 to c20 in one call, which stay the same for the whole sphere.
    ASSERT_EQ(dev_->SetVertexShaderConstant(4, c[4], 17), PLATGFX_OK);
    std::vector<uint32_t> shaded = draw(vs, [&](uint32_t i) {
        // World, view and the pixel's projection are joined into one matrix, then turned so that
        // each register holds a column for dp4.
        PlatGfxMatrix all = Mul(wv, OnPixel(i % kSize, i / kSize, kSize));
        float t[4][4];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                t[r][k] = all.m[k][r];
        dev_->SetVertexShaderConstant(0, t, 4);
    });
    ASSERT_EQ(fixed.size(), shaded.size());
    ASSERT_FALSE(fixed.empty());
    for (uint32_t i = 0; i < sphere.size(); ++i)
        EXPECT_LE(gfxtest::DiffRgb(fixed[i], shaded[i]), 2)
            << "vertex " << i << ": fixed " << HexText(fixed[i]) << " program " << HexText(shaded[i]);
    // Goes back to a format code so that the program is no longer bound when it is deleted.
    EXPECT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ), PLATGFX_OK);
    EXPECT_EQ(dev_->DeleteVertexShader(vs), PLATGFX_OK);
}

// Generated and transformed texture coordinates, written as colours through
// a texture whose texel (x, y) holds red x and green y.
TEST_F(PlatGfx8Draw, GeneratedAndTransformedCoordinatesMatchTheOracle) {
    std::vector<SphereVertex> sphere = Sphere();
    PlatGfxTexture* grid = nullptr;
    // 256 texels a side match the 256 values of a colour channel, so a pixel's red and green tell
    // which texel was read.
    ASSERT_EQ(dev_->CreateTexture(256, 256, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &grid), PLATGFX_OK);
    PlatGfxLockedRect lr{};
    ASSERT_EQ(grid->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint32_t v = 0xFF000000u | x << 16 | y << 8;
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch) + x * 4, &v, 4);
        }
    grid->UnlockRect(0);
    dev_->SetTexture(0, grid);
    dev_->SetTextureStageState(0, PLATGFX_TSS_COLORARG1, PLATGFX_TA_TEXTURE);
    // Clamps both directions. Coordinates outside 0 to 1 must stick to the edge texel, as the
    // expected value below does, and not wrap around.
    dev_->SetTextureStageState(0, 13, PLATGFX_TADDRESS_CLAMP);
    dev_->SetTextureStageState(0, 14, PLATGFX_TADDRESS_CLAMP);
    dev_->SetTransform(PLATGFX_TS_WORLD, &kWorld);
    dev_->SetTransform(PLATGFX_TS_VIEW, &kView);
    // Matches the last 1 in the flags line written for the oracle.
    dev_->SetRenderState(PLATGFX_RS_NORMALIZENORMALS, 1);

    PlatGfxMatrix half{}, projective{}, squeeze = Identity();
    // Maps -1 to 1 onto 0 to 1, so a normal's component of -1 reads the first texel and 0 the
    // middle. The fourth row can shift because generated coordinates have three parts and a 1.
    half.m[0][0] = half.m[1][1] = 0.5f;
    half.m[3][0] = half.m[3][1] = 0.5f;
    half.m[3][3] = 1.0f;
    // (x + z, y + z, 2z): divided, 0.5 + x / 2z.
    projective.m[0][0] = projective.m[2][0] = 1.0f;
    projective.m[1][1] = projective.m[2][1] = 1.0f;
    projective.m[2][2] = 2.0f;
    projective.m[3][3] = 1.0f;
    // Two-component sets translate by the third row.
    squeeze.m[0][0] = 0.8f, squeeze.m[1][1] = 0.6f, squeeze.m[2][0] = 0.1f, squeeze.m[2][1] = 0.2f;
    // The same source is named twice: index is the device's code and gen the oracle's number for
    // it. The low byte of flags counts the coordinates, and bit 8, passed on separately, asks for
    // the division by the last one.
    struct Case {
        const char* what;
        uint32_t index, gen, flags;
        PlatGfxMatrix m;
    } cases[] = {
        {"camera-space normal", PLATGFX_TSS_TCI_CAMERASPACENORMAL, 1, 2, half},
        {"camera-space position, projected", PLATGFX_TSS_TCI_CAMERASPACEPOSITION, 2, 3 | PLATGFX_TTFF_PROJECTED,
         projective},
        {"reflection vector", PLATGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR, 3, 2, half},
        {"the vertex's set", 0, 0, 2, squeeze},
    };
    for (const Case& c : cases) {
        std::string input = "world" + Text(kWorld) + "\nview" + Text(kView) + "\nflags 0 1 1\ntexgen " +
                            std::to_string(c.gen) + " " + std::to_string(c.flags & 0xFF) + " " +
                            std::to_string(c.flags >> 8 & 1) + Text(c.m) + "\n";
        for (const SphereVertex& v : sphere) {
            input += "vertex";
            for (float f : {v.p[0], v.p[1], v.p[2], v.n[0], v.n[1], v.n[2], v.t[0], v.t[1]})
                input += " " + std::to_string(f);
            input += "\n";
        }
        std::vector<std::string> expect = Oracle("fixed", input);
        ASSERT_EQ(expect.size(), sphere.size());
        dev_->SetTextureStageState(0, PLATGFX_TSS_TEXCOORDINDEX, c.index);
        dev_->SetTextureStageState(0, PLATGFX_TSS_TEXTURETRANSFORMFLAGS, c.flags);
        dev_->SetTransform(PLATGFX_TS_TEXTURE0, &c.m);
        ASSERT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_NORMAL | PlatGfxFvfTex(1)), PLATGFX_OK);
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev_->BeginScene();
        for (uint32_t i = 0; i < sphere.size(); ++i) {
            PlatGfxMatrix proj = OnPixel(i % kSize, i / kSize, kSize);
            dev_->SetTransform(PLATGFX_TS_PROJECTION, &proj);
            // The sphere's vertices are drawn straight from memory, including the texture set,
            // which only the last case uses.
            EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_POINTLIST, 1, &sphere[i], sizeof(SphereVertex)), PLATGFX_OK);
        }
        dev_->EndScene();
        std::vector<uint32_t> px = ReadBack();
        ASSERT_EQ(px.size(), kSize * kSize);
        for (uint32_t i = 0; i < sphere.size(); ++i) {
            float u = 0, v = 0;
            ASSERT_EQ(std::sscanf(expect[i].c_str(), "%f %f", &u, &v), 2);
            // Turns a coordinate into the texel it falls in: 0.5 gives 128, while 1.0 gives 256
            // and is held at 255.
            auto texel = [](float t) { return uint32_t(std::clamp(std::floor(t * 256.0f), 0.0f, 255.0f)); };
            uint32_t want = 0xFF000000u | texel(u) << 16 | texel(v) << 8;
            // The margin of 2 texels absorbs small differences where a coordinate lies close to a
            // texel's edge.
            EXPECT_LE(gfxtest::DiffRgb(px[i], want), 2)
                << c.what << " vertex " << i << ": " << HexText(px[i]) << " want " << HexText(want) << " (" << u
                << ", " << v << ")";
        }
    }
    // Takes the texture off the stage before the test gives up its own reference.
    dev_->SetTexture(0, nullptr);
    grid->Release();
}

// A point at screen position (x, y) lights the pixel whose centre is
// nearest (centres at integers); on a tie either.
bool PointNear(const std::vector<uint32_t>& px, uint32_t side, float x, float y, uint32_t colour) {
    // Tries both offsets on each axis, so up to four pixels around the point are looked at. With x
    // = 10.5 the sums are 10.0005 and 10.9995, which round to columns 10 and 11.
    for (float dy : {-0.5f, 0.5f})
        for (float dx : {-0.5f, 0.5f}) {
            int col = int(std::lround(x + dx * 0.999f)), row = int(std::lround(y + dy * 0.999f));
            // The bounds are tested before the pixel is read, so a point off the target gives
            // false and no stray access.
            if (col >= 0 && row >= 0 && col < int(side) && row < int(side) &&
                (px[uint32_t(row) * side + uint32_t(col)] & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        }
    return false;
}

// Vertex blending: three weights and four of the 256 world matrices picked
// by byte indices, one matrix by index with no weights, indices packed as a
// colour (newer shape), and two weights over world matrices 0 to 2.
TEST_F(PlatGfx8Draw, VertexBlendingPutsVerticesWhereTheOracleDoes) {
    // The slots are spread out on purpose: if indices were ignored or counted 0, 1, 2, 3, other
    // matrices would be used and the points would move.
    const uint32_t palette[4] = {0, 3, 7, 12};
    const PlatGfxMatrix worlds[4] = {Place(1.0f, 0.0f, 0.0f, 0.0f, 0.0f), Place(1.1f, 0.15f, 0.05f, -0.04f, 0.1f),
                                     Place(0.9f, -0.1f, -0.06f, 0.03f, -0.1f), Place(1.05f, 0.05f, 0.02f, 0.06f, 0.2f)};
    const PlatGfxMatrix plain[2] = {Place(0.95f, 0.1f, 0.04f, 0.05f, 0.0f), Place(1.08f, -0.12f, -0.03f, 0.0f, 0.15f)};
    PlatGfxMatrix view = Identity(), proj{};
    // With w equal to z, points at depth 2 are scaled by 2 and divided by 2, so before blending x
    // and y are already clip coordinates.
    proj.m[0][0] = proj.m[1][1] = 2.0f;
    proj.m[2][2] = 0.5f;
    proj.m[2][3] = 1.0f;  // w = z
    std::string common = "view" + Text(view) + "\nproj" + Text(proj) + "\nsize " + std::to_string(kSize) + " " +
                         std::to_string(kSize) + "\n";
    for (uint32_t k = 0; k < 4; ++k) {
        common += "world " + std::to_string(palette[k]) + Text(worlds[k]) + "\n";
        dev_->SetTransform(PlatGfxWorldMatrix(palette[k]), &worlds[k]);
    }
    // Fills slots 1 and 2, which the palette leaves free. The case without indices blends these
    // with slot 0.
    for (uint32_t k = 0; k < 2; ++k) {
        common += "world " + std::to_string(k + 1) + Text(plain[k]) + "\n";
        dev_->SetTransform(PlatGfxWorldMatrix(k + 1), &plain[k]);
    }
    dev_->SetTransform(PLATGFX_TS_VIEW, &view);
    dev_->SetTransform(PLATGFX_TS_PROJECTION, &proj);
    // The weight of the last matrix is not stored but is what remains up to 1: the first row
    // leaves 0.1 for the fourth matrix. One row has a zero weight in the middle.
    const float ws[4][3] = {{0.5f, 0.3f, 0.1f}, {0.1f, 0.2f, 0.3f}, {0.7f, 0.0f, 0.2f}, {0.25f, 0.25f, 0.25f}};
    struct Case {
        const char* what;
        uint32_t fvf, blend, indexed, weights;  // weights the vertex carries
        bool indices, newer;
    } cases[] = {
        {"three weights", PLATGFX_FVF_XYZB4 | PLATGFX_FVF_LASTBETA_UBYTE4, PLATGFX_VBF_3WEIGHTS, 1, 3, true, false},
        {"no weights", PLATGFX_FVF_XYZB1 | PLATGFX_FVF_LASTBETA_UBYTE4, PLATGFX_VBF_0WEIGHTS, 1, 0, true, false},
        {"colour indices", PLATGFX_FVF_XYZB4 | PLATGFX_FVF_LASTBETA_D3DCOLOR, PLATGFX_VBF_3WEIGHTS, 1, 3, true, true},
        {"two weights, no indices", PLATGFX_FVF_XYZB2, 2, 0, 2, false, false},
    };
    for (const Case& c : cases) {
        // Position, weights, optional four index bytes and the colour: 32 bytes with three weights
        // and indices, 20 with indices alone, 24 with two weights.
        uint32_t stride = 12 + 4 * c.weights + (c.indices ? 4 : 0) + 4;
        // One matrix more than there are weights, except for the state without weights, which is a
        // code of its own and means a single matrix.
        uint32_t matrices = c.blend == PLATGFX_VBF_0WEIGHTS ? 1 : c.blend + 1;
        std::vector<uint8_t> data(16 * stride);
        std::vector<uint32_t> colours;
        std::string input = common + "blend " + std::to_string(matrices) + "\n";
        for (uint32_t i = 0; i < 16; ++i) {
            // A grid of 4 by 4 points from -0.6 to 0.6, far enough apart that the small moves of
            // the matrices do not bring two together.
            float p[3] = {-0.6f + 0.4f * float(i % 4), -0.6f + 0.4f * float(i / 4), 2.0f};
            uint8_t idx[4] = {0, 1, 2, 3};
            if (c.indices)
                for (uint32_t k = 0; k < 4; ++k)
                    idx[k] = uint8_t(palette[(i + k) % 4]);
            // Red tells the vertices apart, from 8 to 248, and blue the cases, from 0x20 to 0xE0,
            // so a point left from another vertex or case cannot pass for the right one.
            uint32_t colour = 0xFF000000u | (i * 16 + 8) << 16 | (uint32_t(&c - cases) * 0x40 + 0x20);
            colours.push_back(colour);
            uint8_t* at = &data[i * stride];
            std::memcpy(at, p, 12);
            // Copies just the weights the format holds; with none, the indices follow the position
            // directly.
            std::memcpy(at + 12, ws[i % 4], 4 * c.weights);
            if (c.indices)
                std::memcpy(at + 12 + 4 * c.weights, idx, 4);
            std::memcpy(at + stride - 4, &colour, 4);
            input += "vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
            // The oracle always reads three weights and four indices, so missing weights are
            // written as 0 and its blend count decides how many matters.
            for (uint32_t k = 0; k < 3; ++k)
                input += " " + std::to_string(k < c.weights ? ws[i % 4][k] : 0.0f);
            for (uint8_t k : idx)
                input += " " + std::to_string(k);
            input += "\n";
        }
        std::vector<std::string> expect = Oracle("skin", input);
        ASSERT_EQ(expect.size(), 16u);
        dev_->SetRenderState(PLATGFX_RS_VERTEXBLEND, c.blend);
        dev_->SetRenderState(PLATGFX_RS_INDEXEDVERTEXBLENDENABLE, c.indexed);
        uint32_t fvf = c.fvf | PLATGFX_FVF_DIFFUSE;
        // The colour-packed indices exist only in the newer shape's codes.
        ASSERT_EQ(c.newer ? dev_->Core()->SetFVF(fvf) : dev_->SetVertexShader(fvf), PLATGFX_OK);
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev_->BeginScene();
        EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_POINTLIST, 16, data.data(), stride), PLATGFX_OK);
        dev_->EndScene();
        std::vector<uint32_t> px = ReadBack();
        ASSERT_EQ(px.size(), kSize * kSize);
        for (uint32_t i = 0; i < 16; ++i) {
            float x = 0, y = 0;
            ASSERT_EQ(std::sscanf(expect[i].c_str(), "%f %f", &x, &y), 2);
            EXPECT_TRUE(PointNear(px, kSize, x, y, colours[i])) << c.what << " vertex " << i << " expected near (" << x << ", " << y << ")";
        }
    }
    // Blending is switched off again so that the device is left in its plain state.
    dev_->SetRenderState(PLATGFX_RS_VERTEXBLEND, 0);
    dev_->SetRenderState(PLATGFX_RS_INDEXEDVERTEXBLENDENABLE, 0);
}

// Skinning the way the older back end's generated programs do it: the matrix
// index arrives in v2 as four bytes, a0 picks three rows of a palette from
// c75 upward.
TEST_F(PlatGfx8Draw, ShaderSkinningReadsThePaletteThroughTheIndex) {
    // The same four matrices as in the fixed-pipeline test, now stored in slots 0 to 3 without
    // gaps.
    const PlatGfxMatrix worlds[4] = {Place(1.0f, 0.0f, 0.0f, 0.0f, 0.0f), Place(1.1f, 0.15f, 0.05f, -0.04f, 0.1f),
                                     Place(0.9f, -0.1f, -0.06f, 0.03f, -0.1f), Place(1.05f, 0.05f, 0.02f, 0.06f, 0.2f)};
    PlatGfxMatrix proj{};
    proj.m[0][0] = proj.m[1][1] = 2.0f;
    proj.m[2][2] = 0.5f;
    proj.m[2][3] = 1.0f;
    std::string input = "view" + Text(Identity()) + "\nproj" + Text(proj) + "\nsize " + std::to_string(kSize) + " " +
                        std::to_string(kSize) + "\nblend 1\n";
    float c[96][4] = {};
    // The projection goes in with columns as registers, so c0 to c3 each feed one dp4.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            c[r][k] = proj.m[k][r];
    // Supplies the w of 1 that the program adds to the blended position, as the palette rows give
    // only x, y and z.
    c[73][0] = 1.0f;
    // Each matrix takes three registers, so an index is multiplied by 3: index 2 puts 6 into a0
    // and reads c81 to c83.
    c[74][0] = 3.0f;
    for (uint32_t m = 0; m < 4; ++m) {
        input += "world " + std::to_string(m) + Text(worlds[m]) + "\n";
        // The fourth column of these matrices is always 0, 0, 0, 1, so it is not stored. The last
        // matrix ends at c86, within the 96 registers.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                c[75 + 3 * m + uint32_t(r)][k] = worlds[m].m[k][r];
    }
    // Twenty bytes: position, four index bytes and colour, in the order of the declaration below.
    // Only the first index byte is used.
    struct V {
        float p[3];
        uint8_t index[4];
        uint32_t colour;
    };
    std::vector<V> v;
    for (uint32_t i = 0; i < 16; ++i) {
        float x = -0.6f + 0.4f * float(i % 4), y = -0.6f + 0.4f * float(i / 4);
        v.push_back({{x, y, 2.0f}, {uint8_t(i % 4), 0, 0, 0}, 0xFF000000u | (i * 16 + 8) << 16 | 0x3355});
        // Writes zero weights and one index, which together with a blend count of 1 tells the
        // oracle to use that matrix alone.
        input += "vertex " + std::to_string(x) + " " + std::to_string(y) + " 2 0 0 0 " + std::to_string(i % 4) +
                 " 0 0 0\n";
    }
    std::vector<std::string> expect = Oracle("skin", input);
    ASSERT_EQ(expect.size(), v.size());
    std::vector<uint32_t> tokens = gfxtest::AssembleOlder(R"(vs_1_1
mul r0.x, v2.x, c74.x
mov a0.x, r0.x
dp4 r1.x, v0, c[a0.x + 75]
dp4 r1.y, v0, c[a0.x + 76]
dp4 r1.z, v0, c[a0.x + 77]
mov r1.w, c73.x
dp4 oPos.x, r1, c0
dp4 oPos.y, r1, c1
dp4 oPos.z, r1, c2
dp4 oPos.w, r1, c3
mov oD0, v5
)");
    ASSERT_FALSE(tokens.empty());
    // Type 5 delivers the four bytes to v2 as whole numbers, so index 3 arrives as 3 and can be
    // multiplied directly.
    const uint32_t decl[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(2, 5), PlatGfxVsdReg(5, 4),
                             PLATGFX_VSD_END};
    uint32_t vs = 0;
    ASSERT_EQ(dev_->CreateVertexShader(decl, tokens.data(), &vs, 0), PLATGFX_OK) << PlatGfxLog().back().note;
    // Loads all 96 registers at once, the unused ones as zero.
    ASSERT_EQ(dev_->SetVertexShaderConstant(0, c, 96), PLATGFX_OK);
    ASSERT_EQ(dev_->SetVertexShader(vs), PLATGFX_OK);
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_POINTLIST, uint32_t(v.size()), v.data(), sizeof(V)), PLATGFX_OK);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    for (uint32_t i = 0; i < v.size(); ++i) {
        float x = 0, y = 0;
        ASSERT_EQ(std::sscanf(expect[i].c_str(), "%f %f", &x, &y), 2);
        EXPECT_TRUE(PointNear(px, kSize, x, y, v[i].colour)) << "vertex " << i << " expected near (" << x << ", " << y << ")";
    }
    EXPECT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ), PLATGFX_OK);
    EXPECT_EQ(dev_->DeleteVertexShader(vs), PLATGFX_OK);
}

// User clip planes of the fixed pipeline cut in world space; the older
// shape's integer depth bias draws a coplanar quad in front.
TEST_F(PlatGfx8Draw, WorldSpaceClipPlanesAndDepthBias) {
    struct V {
        float p[3];
        uint32_t c;
    };
    // A red strip at one depth of 0.5, reused below in other colours so that the depths are
    // exactly equal.
    const V quad[4] = {{{-1, 1, 0.5f}, 0xFFFF0000}, {{1, 1, 0.5f}, 0xFFFF0000}, {{-1, -1, 0.5f}, 0xFFFF0000},
                       {{1, -1, 0.5f}, 0xFFFF0000}};
    // World moves x by 0.5, the projection halves it: world x 0.5 is clip x 0.5.
    PlatGfxMatrix world = Place(1.0f, 0.0f, 0.5f, 0.0f, 0.0f), proj = Identity();
    proj.m[0][0] = 0.5f;
    dev_->SetTransform(PLATGFX_TS_WORLD, &world);
    dev_->SetTransform(PLATGFX_TS_PROJECTION, &proj);
    const float plane[4] = {1, 0, 0, -0.5f};  // world x >= 0.5
    ASSERT_EQ(dev_->SetClipPlane(0, plane), PLATGFX_OK);
    // The state is a bit mask with one bit for each plane; bit 0 is the plane set above.
    dev_->SetRenderState(PLATGFX_RS_CLIPPLANEENABLE, 1);
    ASSERT_EQ(dev_->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE), PLATGFX_OK);
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, quad, sizeof(V)), PLATGFX_OK);
    // Switching the plane off must not affect the quad already drawn, even though the scene has
    // not ended yet.
    dev_->SetRenderState(PLATGFX_RS_CLIPPLANEENABLE, 0);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    // Clip x runs from -0.25 to 0.75 (columns 12 to 28); world x 0.5 is clip
    // x 0.25, column 20.
    const uint32_t row = 16 * kSize;
    // Column 14 is clip x -0.125 and world x -0.25, column 19 is world x 0.375; both lie on the
    // quad but on the cut side of the plane.
    EXPECT_EQ(px[row + 14] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[row + 19] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[row + 21] & 0xFFFFFF, 0xFF0000u);  // a clip-space plane would cut it
    // Column 27 is world x 1.375, still inside the quad, whose right edge is at 1.5.
    EXPECT_EQ(px[row + 27] & 0xFFFFFF, 0xFF0000u);

    // Depth bias: the same quad again with LESS passes only when biased.
    dev_->SetRenderState(PLATGFX_RS_ZENABLE, 1);
    // LESS is needed here, since a test that lets equal depths pass would draw the blue quad even
    // without a bias.
    dev_->SetRenderState(PLATGFX_RS_ZFUNC, PLATGFX_CMP_LESS);
    V green[4], blue[4];
    for (int i = 0; i < 4; ++i) {
        green[i] = quad[i], green[i].c = 0xFF00FF00;
        blue[i] = quad[i], blue[i].c = 0xFF0000FF;
    }
    // Sets depth back to 1.0, so the red quad at 0.5 passes and leaves the depth the next two are
    // tested against.
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, green, sizeof(V));  // same depth: fails LESS
    dev_->SetRenderState(PLATGFX_RS_ZBIAS, 1);
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, blue, sizeof(V));  // biased nearer: passes
    dev_->SetRenderState(PLATGFX_RS_ZBIAS, 0);
    dev_->EndScene();
    px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    // Red here would mean that the bias had no effect and the blue quad failed the test. Column 16
    // is world x 0, which the clip plane would have cut.
    EXPECT_EQ(HexText(px[row + 16] | 0xFF000000u), "FF0000FF");  // the plane is off again
}

}  // namespace
