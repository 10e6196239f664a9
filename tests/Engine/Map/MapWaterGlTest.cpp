// The water's level 3 surface drawn by the engine on the OpenGL device
// (headless) with one-colour bump, reflection, Fresnel and base textures,
// read back and held against numpy's surface colour.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapWaterData.h"
#include "tests/Engine/Map/MapGlKit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

// Draws one quad per case with the first water record and compares the centre pixel, to within 2
// steps of 255 per channel, with the colour that water_build.py prints for the same inputs. The
// four stage matrices and texture transforms are made neutral before the draw, so the one-colour
// textures, the fog and the shader constants can be described to the tool as plain numbers. Those
// numbers go on its command line, where only their order tells them apart.
class MapWaterGlTest : public maptest::GlDeviceTest {};

TEST_F(MapWaterGlTest, SurfaceColourMatchesNumpy) {
    struct Case {
        float reflection[4], fresnel, base[4], absorption[4], pattern[4];
        // With z near 0 the three cases give 1000000 / 1000000 = 1, 1000 / 2000 = 0.5 and 1000 /
        // 4000 = 0.25.
        float fogStart, fogEnd, h;  // h: the haze factor (end - z) / (end - start), z near 0
    } cases[] = {
        {{0.8f, 0.4f, 0.2f, 1}, 0.6f, {0.1f, 0.9f, 0.5f, 0.4f}, {0.9f, 0.7f, 0.5f, 0.8f}, {1, 0.5f, 0.25f, 0.6f},
         0, 1e6f, 1},
        {{0.3f, 0.6f, 0.9f, 1}, 0.2f, {0.7f, 0.2f, 0.4f, 1.0f}, {0.5f, 0.5f, 1.0f, 0.4f}, {0.8f, 0.8f, 0.8f, 0.1f},
         -1000, 1000, 0.5f},
        {{0.3f, 0.6f, 0.9f, 1}, 1.0f, {0.7f, 0.2f, 0.4f, 0.0f}, {0.5f, 0.5f, 1.0f, 1.0f}, {0.8f, 0.8f, 0.8f, 0.0f},
         -3000, 1000, 0.25f},
    };
    const float hazeRgb[3] = {0.2f, 0.5f, 0.7f};
    const u32 clear = 0xFF204060;
    // The cast truncates, so the added 0.5 does the rounding: 0.2 becomes 51.5 and then 0x33.
    const u32 fog = 0xFF000000u | u32(hazeRgb[0] * 255 + 0.5f) << 16 | u32(hazeRgb[1] * 255 + 0.5f) << 8 |
                    u32(hazeRgb[2] * 255 + 0.5f);
    // Texture and haze colours reach the tool on 8-bit steps: 0.5 becomes 128 / 255, about 0.502.
    // Absorption and pattern are set as float constants and are passed unrounded.
    auto quantised = [](float x) { return u32(x * 255.0f + 0.5f) / 255.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        const float flat[4] = {0.5f, 0.5f, 0.5f, 1};
        const float fresnel[4] = {0, 0, 0, c.fresnel};
        const HGrTexture t[4] = {Uniform(flat), Uniform(c.reflection), Uniform(fresnel), Uniform(c.base)};
        const MapWaterRecord& r = kMapWaterRecords[0];
        const u32 transforms[4] = {0, 1, 2, 3};
        HGrMaterial m = GrMaterialCreateFromData(r.size, r.bytes, 4, t, 4, transforms, 192);
        ASSERT_TRUE(GrDeviceMaterialSupported(device_, m));
        HGrModel model = Quad(m, 255);
        // The quad is drawn further down, so from here on the model has to keep the material
        // alive.
        HandleClose(m);
        // No bump displacement, identity texture transforms.
        GrMatrix none;
        GrMatrixIdentity(&none);
        none.m[0][0] = none.m[1][1] = none.m[2][2] = 0;
        // The entries were written directly, so the kind has to be set by hand to agree with them.
        none.kind = GR_MATRIX_SCALED;
        GrTransPush(GR_TRANS_STAGE);
        GrTransLoad(GR_TRANS_STAGE, &none);
        for (u32 s = 0; s < 4; ++s)
            GrModelSetStageMatrix(model, s);
        GrTransPop(GR_TRANS_STAGE, 1);
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        for (u32 s = 0; s < 4; ++s)
            GrModelSetTextureTransform(model, s);
        GrTransPop(GR_TRANS_TEXTURE, 1);
        GrDeviceSetFog(device_, &fog, c.fogStart, c.fogEnd);
        Const("waterAbsorption", c.absorption[0], c.absorption[1], c.absorption[2], c.absorption[3]);
        Const("waterPattern", c.pattern[0], c.pattern[1], c.pattern[2], c.pattern[3]);
        Const("waterFresnel", 0.5f, 0.5f, 0.5f, 0.5f);
        GrDeviceClear(device_, 3, &clear);
        GrDeviceRenderModels(device_, 1, &model, 0);
        GrDeviceFlushScene(device_);
        const u32 got = Centre();

        std::ostringstream cmd;
        cmd << TL_MAP_NUMPY_PYTHON << " '" << TL_TEST_SOURCE_DIR << "/tools/map/water_build.py' want";
        for (float x : c.reflection)
            cmd << " " << quantised(x);
        cmd << " " << quantised(c.fresnel);
        for (float x : c.base)
            cmd << " " << quantised(x);
        for (float x : c.absorption)
            cmd << " " << x;
        for (float x : c.pattern)
            cmd << " " << x;
        cmd << " " << c.h;
        for (float x : hazeRgb)
            cmd << " " << quantised(x);
        cmd << " " << (clear >> 16 & 0xFF) / 255.0 << " " << (clear >> 8 & 0xFF) / 255.0 << " "
            << (clear & 0xFF) / 255.0;
        std::istringstream in(maptest::Run(cmd.str()));
        u32 want[3] = {};
        in >> want[0] >> want[1] >> want[2];
        // Shifts of 16, 8 and 0 take red, green and blue out of the packed pixel.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(want[k]), 2) << k << " got " << std::hex << got;
    }
}

}  // namespace
