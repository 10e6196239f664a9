// The frame framework's graphics table on the engine, over the recording
// back end: a null device stands for the installed one, captures convert the
// back buffer to ARGB, fonts keep their metrics, and removing the table lets
// the device go.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Graphics/GrFont.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

struct UiFrameGraphics : GrTest {
    void SetUp() override {
        GrTest::SetUp();
        device = Create();
        UiFrameGraphicsInstall(device);
    }
    void TearDown() override {
        UiFrameGraphicsInstall(nullptr);
        GrTest::TearDown();
    }
    HGrDevice device = nullptr;
};

TEST_F(UiFrameGraphics, NullDeviceIsTheInstalledOne) {
    const FrGraphicsOps& gr = FrGr();
    EXPECT_EQ(Index(gr.deviceDefault()), Index(device));  // its own handle on the same device
    gr.deviceSelectBank(nullptr, 2);
    EXPECT_EQ(gr.deviceGetBank(nullptr), 2u);
    EXPECT_EQ(GrDeviceGetBank(device), 2u);
    gr.deviceSetSetting(nullptr, 2, GR_SET_WIDTH, 1024);
    gr.deviceSetSetting(nullptr, 0, GR_SET_WIDTH, 800);
    EXPECT_EQ(gr.deviceGetBankSetting(nullptr, 2, GR_SET_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetBankSetting(device, 0, GR_SET_WIDTH), 800u);
    EXPECT_EQ(gr.deviceGetSetting(nullptr, GR_SET_WIDTH), 1024u);
}

TEST_F(UiFrameGraphics, CaptureConvertsTheBackBufferToArgb) {
    // A 3 x 2 back buffer in XRGB whose alpha bytes are rubbish.
    const u32 back[6] = {0x00112233, 0x7F445566, 0x12778899, 0xFFAABBCC, 0x00DDEEFF, 0x55010203};
    GrRecScript& s = GrRec().script;
    s.pixels = back;
    s.pixelFormat = IMG_FMT_XRGB8888;
    s.pixelSize = ImgSize{3, 2};
    s.pixelPitch = 12;
    std::vector<u32> out(6, 0xDEADBEEF);
    ASSERT_TRUE(FrGr().deviceCapture(nullptr, 3, 2, out.data()));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], back[i] | 0xFF000000u) << i;
    ASSERT_EQ(GrRec().Opcode(GR_DDI_CAPTURE).size(), 1u);
    // Nothing to read: the picture is black, never left as it was.
    s.pixels = nullptr;
    ASSERT_TRUE(FrGr().deviceCapture(device, 3, 2, out.data()));
    EXPECT_EQ(out, std::vector<u32>(6, 0u));
}

TEST_F(UiFrameGraphics, FontsKeepTheirCellSize) {
    const FrGraphicsOps& gr = FrGr();
    const FrGrMetrics metrics{9.0f, 15.0f};
    HGrFont font = gr.fontCreate(0, &metrics);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GrFontGetCellSize(font).width, 9u);
    EXPECT_EQ(GrFontGetCellSize(font).height, 15u);
    FrGrMetrics back{};
    gr.fontGetMetrics(&back, font);
    EXPECT_EQ(back.first, 9.0f);
    EXPECT_EQ(back.lineHeight, 15.0f);
    HandleClose(font);
}

TEST_F(UiFrameGraphics, RemovingTheTableLetsTheDeviceGo) {
    UiFrameGraphicsInstall(nullptr);
    HandleClose(device);
    m_handles.clear();
    EXPECT_FALSE(GrDeviceExists());
    // A second removal is harmless.
    UiFrameGraphicsInstall(nullptr);
}

}  // namespace

#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

// The table's level entry takes a colour record: its word is the brightness
// as float bits, then contrast, hue, saturation and value.
struct UiFrameGraphicsTex : GrTexTest {
    void SetUp() override {
        GrTexTest::SetUp();
        UiFrameGraphicsInstall(Create());
    }
    void TearDown() override {
        UiFrameGraphicsInstall(nullptr);
        GrTexTest::TearDown();
    }
    HGrTexture Noise() {
        ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 5, 0);
        return Keep(GrTextureCreate(h.px, IMG_FMT_ARGB8888, {8, 8}, h.levels, GR_TEX_EDITABLE));
    }
    static std::string Bytes(HGrTexture t) {
        GrTextureUnpackLevels(t, 1);
        CIGrTexture2dData* d = Data(t);
        return std::string(reinterpret_cast<const char*>(d->pixels[0]), 8 * 8 * 4);
    }
};

TEST_F(UiFrameGraphicsTex, ColourRecordsReachTheAdjustmentInOrder) {
    const float records[][5] = {{0.0f, 1.0f, 0.0f, 0.25f, 1.0f}, {0.1f, 1.2f, 0.3f, 0.9f, 0.8f}};
    for (const auto& r : records) {
        HGrTexture viaTable = Noise(), direct = Noise();
        FrGr().textureAddLevel(viaTable, std::bit_cast<u32>(r[0]), r[1], r[2], r[3], r[4]);
        GrTextureAdjustColor(direct, r[0], r[1], r[2], r[3], r[4]);
        EXPECT_EQ(Bytes(viaTable), Bytes(direct)) << r[0] << " " << r[3];
        EXPECT_NE(Bytes(viaTable), Bytes(Noise()));
    }
}

}  // namespace
