// The sky's shading records drawn by the engine on the OpenGL device
// (headless) with uniform textures, read back and held against numpy's sky
// shading.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/Map/EnvSky.h"
#include "tests/Engine/Map/MapGlKit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

// The same frames from the records on the newer device and from the
// material programs on the older one.
template <class Kit>
class EnvSkyGl : public Kit {
protected:
    // Draws one quad for each record, reads the pixel at its centre and compares it with the
    // colour the script works out. `programs` selects how the material is built; the constants,
    // the draw and the comparison are the same for both devices.
    void ShadingMatchesNumpy(bool programs);
};

class EnvSkyGlTest : public EnvSkyGl<maptest::GlDeviceTest> {};
class EnvSkyGl8Test : public EnvSkyGl<maptest::GlDevice8Test> {};

TEST_F(EnvSkyGlTest, ShadingMatchesNumpy) {
    ShadingMatchesNumpy(false);
}

TEST_F(EnvSkyGl8Test, ProgramShadingMatchesNumpy) {
    // A clear bit ends the test here, before ShadingMatchesNumpy creates a program.
    ASSERT_NE(GrDeviceGetSetting(device_, GR_SET_CAPS) & 0x80, 0u);
    ShadingMatchesNumpy(true);
}

template <class Kit>
void EnvSkyGl<Kit>::ShadingMatchesNumpy(bool programs) {
    // The base class depends on Kit, so its members are found only through `this->`; the local
    // copy spares that for the device.
    HGrDevice device_ = this->device_;
    struct Case {
        const char* record;
        u32 index, textures;
        float w;
    };
    const Case cases[] = {
        {"Dome1", 0, 2, 1.0f},
        {"Dome2", 1, 4, 0.7f},
        {"Upper1", 2, 1, 1.0f},
        {"Upper2", 3, 2, 0.35f},
    };
    const float texels[4][4] = {
        {0.8f, 0.4f, 0.2f, 0.6f}, {0.1f, 0.9f, 0.5f, 0.4f}, {0.3f, 0.3f, 0.9f, 0.8f}, {0.6f, 0.2f, 0.7f, 0.3f}};
    // Haze factor g a + b = 0.6 - 0.2 = 0.4 for the upper dome; the dome's
    // fog factor 4 g leaves the device fog out.
    const u32 grey = 153;
    const float hazeRgb[3] = {0.2f, 0.5f, 0.7f};  // red, green, blue
    const u32 clear = 0xFF204060;
    // Each channel is rounded to its byte, red highest: 0.2 gives 51 in bits 16 to 23 and 0.5
    // gives 128 in bits 8 to 15. The script later receives the same bytes divided by 255.
    const u32 fog = 0xFF000000u | u32(hazeRgb[0] * 255 + 0.5f) << 16 | u32(hazeRgb[1] * 255 + 0.5f) << 8 |
                    u32(hazeRgb[2] * 255 + 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const bool upper = c.index >= 2;
        std::vector<HGrTexture> t;
        std::ostringstream args;
        for (u32 i = 0; i < c.textures; ++i) {
            t.push_back(this->Uniform(texels[i]));
            // The script gets the byte's value rather than the written one: 0.1 becomes 26 and is
            // passed as 26 / 255 = 0.10196.
            for (float x : texels[i])
                args << " " << u32(x * 255.0f + 0.5f) / 255.0;
        }
        HGrMaterial m = nullptr;
        if (programs) {
            const EnvSkyProgramData& p = kEnvSkyPrograms[c.index];
            HGrMaterialProgram vp = GrMaterialProgramCreate(1, p.vertexSize, p.vertex, p.vertexNameCount,
                                                            p.vertexNames);
            HGrMaterialProgram pp = GrMaterialProgramCreate(0, p.pixelSize, p.pixel, p.pixelNameCount, p.pixelNames);
            ASSERT_EQ(p.textures, c.textures);
            m = GrMaterialCreateFromPrograms(1, &pp, &vp, &p.textures, t.data(), nullptr, nullptr, nullptr,
                                             &p.blendOp, upper ? 449 : 192, upper ? 7 : 3);
            HandleClose(vp);
            HandleClose(pp);
        } else {
            const EnvSkyRecord& r = kEnvSkyRecords[c.index];
            m = GrMaterialCreateFromData(r.size, r.bytes, c.textures, t.data(), 0, nullptr, upper ? 449 : 192);
        }
        ASSERT_TRUE(GrDeviceMaterialSupported(device_, m));
        HGrModel model = this->Quad(m, grey);
        // The quad is drawn after this handle is closed, so the model has to keep the material
        // alive by itself.
        HandleClose(m);
        GrDeviceSetFog(device_, &fog, 0, 1e6f);
        this->Const("skyHazeScale", upper ? 1.0f : 4.0f, upper ? -0.2f : 0.0f, 0, 0);
        // The textures are one colour throughout, so these scroll offsets must not show in the
        // result.
        this->Const("skyCloudScroll1", 0.25f, 0, 0, 0);
        this->Const("skyCloudScroll2", 0.5f, 0, 0, 0);
        this->Const("skyBlendWeights0", 0, 0, 0, c.w);
        GrDeviceClear(device_, 3, &clear);
        GrDeviceRenderModels(device_, 1, &model, 0);
        // The centre is read after the flush, when the queued clear and quad have been carried
        // out.
        GrDeviceFlushScene(device_);
        const u32 got = this->Centre();

        std::ostringstream cmd;
        cmd << TL_MAP_NUMPY_PYTHON << " '" << TL_TEST_SOURCE_DIR << "/tools/map/sky_build.py' want " << c.record
            << " " << c.w << " " << float(grey) / 255.0f - 0.2f;
        for (u32 k = 0; k < 3; ++k)
            cmd << " " << u32(hazeRgb[k] * 255 + 0.5f) / 255.0;
        cmd << " " << (clear >> 16 & 0xFF) / 255.0 << " " << (clear >> 8 & 0xFF) / 255.0 << " "
            << (clear & 0xFF) / 255.0 << args.str();
        std::istringstream in(maptest::Run(cmd.str()));
        // If the script prints nothing, these stay zero and the frame is compared with black.
        u32 want[3] = {};
        in >> want[0] >> want[1] >> want[2];
        // k = 0, 1, 2 shifts by 16, 8 and 0, which takes red, green and blue in turn; a difference
        // of two byte steps is allowed.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(want[k]), 2) << k << " got " << std::hex << got;
    }
}

}  // namespace
