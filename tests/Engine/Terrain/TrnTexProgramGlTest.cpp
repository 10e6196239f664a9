// The terrain's program materials drawn by the engine on the older back end
// over OpenGL (headless) with one-colour textures, read back and held
// against the shading the programs are written for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnRecordData.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/ZnMapCluster.h"
#include "tests/Engine/Map/MapGlKit.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"

namespace TrnTexProgramGlTest {

// The map texture that Environment hands out. It is borrowed: tests point it at a texture from
// Uniform, and TearDown sets it back to null so that no later test sees a stale handle.
HandleRecord* s_environment = nullptr;

// Ignores the position it is asked about. The caller gets a duplicate because the returned handle
// is its own to close, while s_environment must stay valid for the next call. Null means that
// there is no map texture at that place, a case the overlay record test uses.
HandleRecord* Environment(const float*) {
    return s_environment ? HandleDup(s_environment) : nullptr;
}

// Red, green, blue and alpha from 0 to 1, in that order, so that c can be passed straight to
// Uniform and c[k] lines up with byte 16 - 8 * k of a pixel read back.
struct Rgba {
    float c[4];
};

// On either back end: the older one takes material programs, the newer one
// draws the built-in records.
template <class Device>
class TrnTexGlOf : public Device {
protected:
    using Device::device_;
    using Device::held_;
    void SetUp() override {
        Device::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this stop
        // the terrain would be built with no working device.
        ASSERT_FALSE(this->HasFatalFailure());
        const TrnTestBounds bounds(64, 64);
        terrain_ = TrnCreate(bounds.b, 0);
        chunk_ = TrnChunkTableGetOrCreate(&terrain_->chunks, 1, 0);
        TrnChunkPlace(chunk_, 1, 0, terrain_->bounds);
        chunk_->maxAltitude = -50;
        tex_ = &terrain_->texture;
        tex_->detail = 3;
    }
    // Runs even when SetUp stopped early, hence the test on terrain_. The terrain goes before
    // Device::TearDown because the textures it holds belong to the device. The environment source
    // is set globally, not per terrain, so it has to be removed by hand.
    void TearDown() override {
        TrnTexSetEnvironmentSource(nullptr);
        s_environment = nullptr;
        if (terrain_)
            TrnDestroy(terrain_);
        Device::TearDown();
    }
    // The unit square of high-path (0xF05) or low-path (0x105) vertices.
    HGrModel Quad(HGrMaterial material, bool high) {
        // Each vertex is 14 floats: position, normal, then four coordinate pairs that all repeat
        // the corner. The normal is (0, 0, -1), directly against the light direction (0, 0, 1)
        // that the overlay tests use, so the directional light counts in full.
        float v[4][14] = {};
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (u32 i = 0; i < 4; ++i) {
            v[i][0] = corners[i][0];
            v[i][1] = corners[i][1];
            v[i][5] = -1;
            for (u32 s = 0; s < 4; ++s) {
                v[i][6 + 2 * s] = corners[i][0];
                v[i][7 + 2 * s] = corners[i][1];
            }
        }
        // The low-path vertex is the first 8 floats of the high one: position, normal and a single
        // coordinate pair.
        float low[4][8];
        for (u32 i = 0; i < 4; ++i)
            std::copy(v[i], v[i] + 8, low[i]);
        // Wound to face the camera: the terrain's materials cull back faces.
        u16 index[6] = {0, 2, 1, 1, 2, 3};
        HGrGeometry g = high ? GrGeosetCreate(4, 0xF05, v, 6, index, 0) : GrGeosetCreate(4, 0x105, low, 6, index, 0);
        // The model keeps what it needs of the geoset, so that handle is closed at once. The
        // material handle is left open for the caller to close, and the model handle goes to
        // held_, so callers must not close it.
        HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
        HandleClose(g);
        // Under this view the unit square covers the whole target: the sway test counts no bare
        // pixel when nothing moves.
        PostProcBindUnitView(model);
        held_.push_back(model);
        return model;
    }
    // Takes over the caller's material handle and closes it. Whatever a test wants to check on the
    // material must therefore come before this call, and each case has to make a new material.
    u32 Draw(HGrMaterial material, bool high) {
        HGrModel model = Quad(material, high);
        HandleClose(material);
        // The clear colour has bytes 32, 64 and 96, not black, so a square that fails to draw
        // cannot pass for a fully dark patch.
        const u32 clear = 0xFF204060;
        GrDeviceClear(device_, 3, &clear);
        GrDeviceRenderModels(device_, 1, &model, 0);
        GrDeviceFlushScene(device_);
        return this->Centre();
    }
    // Clamps to 0..1 and rounds to the nearest byte, halves upwards: 0.5 gives 127.5 and so 128,
    // 0.8 gives 204, and 1.3 gives 255.
    static u32 Byte(float x) { return u32(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); }

    // The light texture's alpha is the darkness (255 - light): under a black
    // shade colour a lit patch shows the ground as it is, a dark one black
    // and one between in proportion, on either path.
    void ExpectDarkAndLitPatches() {
        const Rgba atlas{{0.8f, 0.4f, 0.2f, 1.0f}}, colour{{0.3f, 0.6f, 0.9f, 1.0f}};
        // The texture set owns the handle in this field. The old one is closed first and a
        // duplicate stored, so that the handle from Uniform stays with the fixture.
        HandleCloseSafe(tex_->atlasTexture);
        tex_->atlasTexture = HandleDup(this->Uniform(atlas.c));
        HGrTexture colourTexture = this->Uniform(colour.c);
        const struct {
            const char* what;
            float darkness, light;
        } patches[] = {{"lit", 0.0f, 1.0f}, {"dark", 1.0f, 0.0f}, {"a quarter dark", 0.25f, 0.75f}};
        for (const auto& p : patches)
            for (bool high : {true, false}) {
                SCOPED_TRACE(std::string(p.what) + (high ? ", high path" : ", low path"));
                // Black colour with the darkness as alpha. For the quarter dark patch on the
                // atlas, red should be 0.8 * 0.75 = 0.6, byte 153.
                const float shade[4] = {0, 0, 0, p.darkness};
                HGrTexture lightTexture = this->Uniform(shade);
                HGrMaterial m = high ? TrnTexMaterialHigh(tex_, chunk_, lightTexture)
                                     : TrnTexMaterialLow(tex_, chunk_, colourTexture, lightTexture);
                ASSERT_NE(m, nullptr);
                const u32 got = Draw(m, high);
                // The high path takes its ground from the shared atlas in tex_, the low path from
                // the colour texture passed in for the chunk, so the two paths expect different
                // colours.
                const Rgba& ground = high ? atlas : colour;
                // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. A difference of
                // 2 is allowed for rounding on the way through the textures and the blending.
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(Byte(ground.c[k] * p.light)), 2)
                        << k << " got " << std::hex << got;
            }
    }

    // Only the terrain is owned here. The chunk belongs to its table and tex_ points inside it, so
    // neither may be used after TrnDestroy.
    TrnTerrain* terrain_ = nullptr;
    TrnChunk* chunk_ = nullptr;
    TrnTex* tex_ = nullptr;
};

using TrnTexProgramGl = TrnTexGlOf<maptest::GlDevice8Test>;
using TrnTexRecordGl = TrnTexGlOf<maptest::GlDeviceTest>;

TEST_F(TrnTexProgramGl, ChunkShadingMatchesItsFormula) {
    // Bit 0x80 says that the device takes material programs. The record tests require it to be
    // clear, so each fixture is sure to exercise its own kind of material.
    ASSERT_EQ(GrDeviceGetSetting(device_, GR_SET_CAPS) & 0x80, 0x80u);
    const Rgba atlas{{0.8f, 0.4f, 0.2f, 0.6f}}, colour{{0.3f, 0.6f, 0.9f, 1.0f}};
    const Rgba light{{0.1f, 0.05f, 0.0f, 0.6f}}, overlay{{0.9f, 0.9f, 0.3f, 0.8f}}, env{{0.5f, 1.0f, 0.8f, 1.0f}};
    // Exact as the texture bytes hold them.
    auto q = [](const Rgba& t) {
        // Rounds through a byte, since that is what the shader samples: 0.5 becomes 128 / 255,
        // about 0.502. Expected values built from the raw floats would drift, and the products
        // below would add to the error.
        Rgba r = t;
        for (float& x : r.c)
            x = float(Byte(x)) / 255.0f;
        return r;
    };
    const Rgba A = q(atlas), C = q(colour), L = q(light), O = q(overlay), E = q(env);
    HandleCloseSafe(tex_->atlasTexture);
    tex_->atlasTexture = HandleDup(Uniform(atlas.c));
    HGrTexture lightTexture = Uniform(light.c), colourTexture = Uniform(colour.c);
    float lit[3];
    // The light's colour is added to what its alpha leaves of full light, capped at 1. Here that
    // gives about 0.1 + 1 - 0.6 = 0.5 for red, 0.45 for green and 0.4 for blue.
    for (u32 k = 0; k < 3; ++k)
        lit[k] = std::min(1.0f, L.c[k] + 1 - L.c[3]);
    // The overlay: strength 0.5 over ground far below the height; the light
    // constants give 0.2 + 0.5 in every channel.
    tex_->overlayTexture = HandleDup(Uniform(overlay.c));
    s_environment = Uniform(env.c);
    TrnTexSetEnvironmentSource(&Environment);
    const float direction[3] = {0, 0, 1};
    TrnTexSetLightConstants(0xFFFFFF, 0.2f, 0xFFFFFF, 0.5f, direction);
    tex_->overlayScale = 100;
    tex_->overlayStrength = 0.5f;
    tex_->overlayNScale = 1;
    tex_->overlayHeight = 1000;
    // Has to follow the assignments above, since it uploads what the fields hold now: strength 0.5
    // is what the overlay case expects, whatever the loop stores in the field later.
    TrnTexUploadOverlayConstants(tex_);
    // The overlay's weight is its texture alpha times the strength: 0.8 * 0.5 = 0.4.
    const float alpha = O.c[3] * 0.5f;

    struct Case {
        const char* what;
        bool high, overlay;
        float want[3];
    } cases[] = {
        {"high path", true, false, {A.c[0] * lit[0], A.c[1] * lit[1], A.c[2] * lit[2]}},
        {"low path", false, false, {C.c[0] * lit[0], C.c[1] * lit[1], C.c[2] * lit[2]}},
        {"high path with the overlay", true, true, {}},
    };
    // The overlay case is built on the plain high path, so it is filled in after the table. For
    // red that is about 0.4 * 0.6 from the ground plus 0.9 * 0.5 * 0.7 * 0.4 from the overlay,
    // 0.37 in all or byte 94.
    for (u32 k = 0; k < 3; ++k)
        cases[2].want[k] = cases[0].want[k] * (1 - alpha) + O.c[k] * E.c[k] * 0.7f * alpha;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Strength 0 makes the material leave the overlay out altogether, which the texture count
        // below shows: 4 on the high path without it and 6 with it, the overlay and the map
        // texture being the two extra.
        tex_->overlayStrength = c.overlay ? 0.5f : 0.0f;
        HGrMaterial m = c.high ? TrnTexMaterialHigh(tex_, chunk_, lightTexture)
                               : TrnTexMaterialLow(tex_, chunk_, colourTexture, lightTexture);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GrMaterialFromHandle(m)->set->Count(), c.overlay ? 6u : c.high ? 4u : 2u);
        EXPECT_EQ(GrMaterialFromHandle(m)->flags, 0x1000400u);
        const u32 got = Draw(m, c.high);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(Byte(c.want[k])), 2) << k << " got " << std::hex << got;
    }
    // Every path was verified usable on this device.
    EXPECT_EQ(tex_->shaderPathFlags[0], 2);
    EXPECT_EQ(tex_->shaderPathFlags[2], 2);
}

TEST_F(TrnTexProgramGl, DarkAndLitPatches) {
    ExpectDarkAndLitPatches();
}

// The records mix shade and ground by alpha where the programs add light, yet with a black shade
// both agree: 0 * 0.25 + 0.8 * 0.75 equals 0.8 * (0 + 1 - 0.25). That is why one helper can serve
// both back ends.
TEST_F(TrnTexRecordGl, DarkAndLitPatches) {
    ExpectDarkAndLitPatches();
}

// The ground cover's sway programs: the light under the atlas, blended by
// the atlas's alpha, and every vertex moved by the sway.
TEST_F(TrnTexProgramGl, SwayMovesTheVerticesAndShades) {
    const Rgba atlas{{0.8f, 0.6f, 0.4f, 0.75f}}, light{{0.5f, 0.9f, 0.7f, 1.0f}};
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, kZnSwayPixel.size, kZnSwayPixel.bytes, 0, nullptr);
    HGrMaterialProgram vertex =
        GrMaterialProgramCreate(1, kZnSwayVertex.size, kZnSwayVertex.bytes, ZN_SWAY_NAME_COUNT, kZnSwayNames);
    // The light is stage 0 and the atlas stage 1, the reverse of the order the cover records take.
    const HGrTexture textures[2] = {Uniform(light.c), Uniform(atlas.c)};
    const u32 count = 2, blend = 7, stageFlags[2] = {0x800, 18};
    const i32 coords[2] = {-2, 0}, transforms[2] = {0, -1};
    Const("znConst1", 6.2831855f, -3.1415927f, 1.0f, -0.5f);
    Const("znConst2", -2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f);
    Const("znConst3", 0.15915494f, 0.25f, 0.001f, 0.0f);
    const u32 clear = 0xFF204060;
    u32 want[3];
    for (u32 k = 0; k < 3; ++k) {
        // The light multiplies only the atlas, and the clear colour shows through unlit by 1 - a.
        // For red that is about 0.8 * 0.5 * 0.75 + 0.125 * 0.25 = 0.33, byte 85 once the texture
        // bytes are rounded.
        const float c = float(Byte(atlas.c[k])) * float(Byte(light.c[k])) / (255.0f * 255.0f);
        const float a = float(Byte(atlas.c[3])) / 255.0f;
        want[k] = Byte(c * a + float(clear >> (16 - 8 * k) & 0xFF) / 255.0f * (1 - a));
    }
    // No sway, then a quarter of the square along x and y: the sine is
    // 1 at a phase of a quarter turn (the square's x + y stays near 0).
    for (float amplitude : {0.0f, 0.25f}) {
        SCOPED_TRACE(amplitude);
        Const("znAfs", amplitude, 1.0f, 0.0f, 1.5707964f);
        HGrMaterial m = GrMaterialCreateFromPrograms(1, &pixel, &vertex, &count, textures, stageFlags, coords,
                                                     transforms, &blend, 0x10080, 10);
        // Checked before drawing, so that a program the device refuses is reported as such and not
        // as a wrong colour.
        ASSERT_TRUE(GrDeviceMaterialSupported(device_, m));
        HGrModel model = Quad(m, false);
        HandleClose(m);
        GrDeviceClear(device_, 3, &clear);
        GrDeviceRenderModels(device_, 1, &model, 0);
        GrDeviceFlushScene(device_);
        std::vector<u32> shot(maptest::W * maptest::H);
        const ImgSize size{maptest::W, maptest::H};
        ASSERT_EQ(GrDeviceCapture(device_, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        // Counts the pixels that still hold the clear colour. The top byte is masked off because
        // it carries no colour in XRGB. This works because the blended colour wanted above differs
        // from the clear colour.
        u32 bare = 0;
        for (u32 p : shot)
            bare += (p & 0xFFFFFF) == (clear & 0xFFFFFF);
        // Moved by 4 of 16 pixels each way: 12 x 12 covered.
        EXPECT_EQ(bare, amplitude == 0 ? 0u : 16u * 16u - 12u * 12u);
        // The centre stays covered after a shift of 4 pixels, so the same colour is wanted for
        // both amplitudes: the sway may move the square but not change its shade.
        const u32 got = Centre();
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(want[k]), 2) << k << " got " << std::hex << got;
    }
    // Both passes of the loop build their material from these two programs, so the handles can
    // only be closed after it.
    HandleClose(pixel);
    HandleClose(vertex);
}

// Without material programs the ground's looks are the built-in records,
// drawn through the fixed-function stages: the light's shade colour laid
// over the ground by its alpha (twice in the optional mode), none in the
// second look.
TEST_F(TrnTexRecordGl, GroundRecordsShadeAsWritten) {
    ASSERT_EQ(GrDeviceGetSetting(device_, GR_SET_CAPS) & 0x80, 0u);
    const Rgba atlas{{0.8f, 0.4f, 0.2f, 0.6f}}, colour{{0.3f, 0.6f, 0.9f, 1.0f}};
    // Unlike the patches, the shade here has a colour of its own, so laying it on once, twice or
    // not at all gives three distinct results.
    const Rgba light{{0.3f, 0.1f, 0.4f, 0.25f}};
    auto q = [](float x) { return float(Byte(x)) / 255.0f; };
    HandleCloseSafe(tex_->atlasTexture);
    tex_->atlasTexture = HandleDup(Uniform(atlas.c));
    HGrTexture lightTexture = Uniform(light.c), colourTexture = Uniform(colour.c);
    struct Case {
        const char* what;
        bool high;
        i32 kind, mode;
    } cases[] = {
        {"high normal", true, 0, 0}, {"high normal, optional mode", true, 0, 1}, {"high kind 4", true, 4, 0},
        {"low normal", false, 0, 0}, {"low normal, optional mode", false, 0, 1}, {"low kind 4", false, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode and kind stay in tex_ from one case to the next, so both are set every time, and
        // before the material is made from them.
        TrnTexSetOptionalMode(tex_, c.mode);
        tex_->renderKind = c.kind;
        HGrMaterial m = c.high ? TrnTexMaterialHigh(tex_, chunk_, lightTexture)
                               : TrnTexMaterialLow(tex_, chunk_, colourTexture, lightTexture);
        ASSERT_NE(m, nullptr);
        // Confirms that the material came from a built-in record; a program material could
        // otherwise be measured against the wrong formula.
        ASSERT_TRUE(GrMaterialFromHandle(m)->program->IsFromData());
        const Rgba& ground = c.high ? atlas : colour;
        const float a = q(light.c[3]);
        float want[3];
        for (u32 k = 0; k < 3; ++k) {
            want[k] = q(ground.c[k]);
            // Each pass mixes the shade in once more. Red on the high path starts at 0.8 and goes
            // to about 0.3 * 0.25 + 0.8 * 0.75 = 0.675, then to about 0.58 in the optional mode.
            // Kind 4 makes no pass whatever the mode, which the last case checks with mode 1.
            for (i32 times = c.kind == 4 ? 0 : 1 + c.mode; times > 0; --times)
                want[k] = q(light.c[k]) * a + want[k] * (1 - a);
        }
        const u32 got = Draw(m, c.high);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(Byte(want[k])), 2) << k << " got " << std::hex << got;
    }
}

// With shaders but without material programs the overlay is the built-in
// records' technique: the programs' normal shading, the overlay over it.
TEST_F(TrnTexRecordGl, OverlayRecordsShadeAsWritten) {
    const u32 caps = GrDeviceGetSetting(device_, GR_SET_CAPS);
    ASSERT_EQ(caps & 0x80, 0u);
    // Compared with the whole mask because both bits are needed; a plain test for non-zero would
    // accept either one alone.
    ASSERT_EQ(caps & 0x101000, 0x101000u);
    const Rgba atlas{{0.8f, 0.4f, 0.2f, 0.6f}}, colour{{0.3f, 0.6f, 0.9f, 1.0f}};
    const Rgba light{{0.1f, 0.05f, 0.0f, 0.6f}}, overlay{{0.9f, 0.9f, 0.3f, 0.8f}}, env{{0.5f, 1.0f, 0.8f, 1.0f}};
    auto q = [](float x) { return float(Byte(x)) / 255.0f; };
    HandleCloseSafe(tex_->atlasTexture);
    tex_->atlasTexture = HandleDup(Uniform(atlas.c));
    HGrTexture lightTexture = Uniform(light.c), colourTexture = Uniform(colour.c);
    tex_->overlayTexture = HandleDup(Uniform(overlay.c));
    HGrTexture envTexture = Uniform(env.c);
    TrnTexSetEnvironmentSource(&Environment);
    const float direction[3] = {0, 0, 1};
    TrnTexSetLightConstants(0xFFFFFF, 0.2f, 0xFFFFFF, 0.5f, direction);
    tex_->overlayScale = 100;
    tex_->overlayStrength = 0.5f;
    tex_->overlayNScale = 1;
    tex_->overlayHeight = 1000;
    TrnTexUploadOverlayConstants(tex_);
    // Ground far below the overlay height: the smooth step is 0.
    const float alpha = q(overlay.c[3]) * 0.5f;
    struct Case {
        const char* what;
        bool high, env;
    } cases[] = {
        {"high path", true, true},
        {"high path without the map's texture", true, false},
        {"low path", false, true},
        {"low path without the map's texture", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source stays installed throughout and only its answer changes. With null the
        // material has one texture fewer and the overlay is drawn as if the map texture were
        // white.
        s_environment = c.env ? envTexture : nullptr;
        HGrMaterial m = c.high ? TrnTexMaterialHigh(tex_, chunk_, lightTexture)
                               : TrnTexMaterialLow(tex_, chunk_, colourTexture, lightTexture);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(GrMaterialFromHandle(m)->program->IsFromData());
        // The high path has 4 textures of its own and the low path 2. The overlay adds one and the
        // map texture another, so the four cases want 6, 5, 4 and 3.
        EXPECT_EQ(GrMaterialFromHandle(m)->set->Count(), (c.high ? 4u : 2u) + (c.env ? 2u : 1u));
        float want[3];
        for (u32 k = 0; k < 3; ++k) {
            const float lit = std::min(1.0f, q(light.c[k]) + 1 - q(light.c[3]));
            const float ground = q(c.high ? atlas.c[k] : colour.c[k]) * lit;
            // The 0.7 is the 0.2 and 0.5 of the light constants together. Blue comes to about 0.3
            // * 0.8 * 0.7 = 0.17 with the map texture and 0.21 without it.
            const float over = q(overlay.c[k]) * (c.env ? q(env.c[k]) : 1.0f) * 0.7f;
            want[k] = ground * (1 - alpha) + over * alpha;
        }
        const u32 got = Draw(m, c.high);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(Byte(want[k])), 2) << k << " got " << std::hex << got;
    }
}

// The ground cover's records: the atlas laid over the frame by its alpha,
// then the frame times the light (twice with the map flag).
TEST_F(TrnTexRecordGl, CoverRecordsShadeAsWritten) {
    const Rgba atlas{{0.8f, 0.6f, 0.4f, 0.75f}}, light{{0.5f, 0.9f, 0.3f, 1.0f}};
    const HGrTexture textures[2] = {Uniform(atlas.c), Uniform(light.c)};
    const u32 clear = 0xFF204060, transform = 0;
    for (u32 flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        const TrnRecordBytes& r = kZnCoverRecords[0][flag];
        HGrMaterial m = GrMaterialCreateFromData(r.size, r.bytes, 2, textures, 1, &transform, 0x80);
        ASSERT_TRUE(GrMaterialIsValid(m));
        HGrModel model = Quad(m, 255);
        HandleClose(m);
        // The clear colour is part of the result, since the record blends with what the frame
        // already holds.
        GrDeviceClear(device_, 3, &clear);
        GrDeviceRenderModels(device_, 1, &model, 0);
        GrDeviceFlushScene(device_);
        const u32 got = Centre();
        const float a = float(Byte(atlas.c[3])) / 255.0f;
        for (u32 k = 0; k < 3; ++k) {
            // Here the light multiplies the whole blended frame, clear colour included, where the
            // sway program lights only the atlas. Red is about 0.8 * 0.75 + 0.125 * 0.25 = 0.63
            // before the light, then 0.32 after it, or 0.63 again with the flag's doubling.
            const float over = float(Byte(atlas.c[k])) / 255.0f * a + float(clear >> (16 - 8 * k) & 0xFF) / 255.0f * (1 - a);
            const u32 want = Byte(std::min(1.0f, over * float(Byte(light.c[k])) / 255.0f * (flag ? 2 : 1)));
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(want), 2) << k << " got " << std::hex << got;
        }
    }
}

}  // namespace TrnTexProgramGlTest
