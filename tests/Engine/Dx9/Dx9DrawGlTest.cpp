// Draw batches on the OpenGL device: a lit, fogged, textured and
// alpha-tested scene through the back end's own programs, shaders, geometry
// and textures, held against numpy, a stored picture and itself; the
// screenshot road from the same picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgJpeg.h"
#include "Engine/Image/ImgTga.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/Dx9SceneKit.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Platform/PlatAllocTrace.h"
#include "tests/TestPyRun.h"

namespace {

using namespace dx9scene;

// Fixture for scenes drawn through the OpenGL executor. SetUp makes no device; each test calls
// Start with the size it needs, and wraps it in ASSERT_NO_FATAL_FAILURE because a failed ASSERT
// leaves only the helper, not the test.
class Dx9DrawGlTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        saved_ = *Dx9GetProgramMakers();
    }
    // The scene's device with a back buffer of that size.
    void Start(u32 width = kWidth, u32 height = kHeight) {
        ASSERT_NE(DxGlExecutor(), nullptr);
        ImgConvRegisterAll();
        KitUseGlDevice();
        // The size has to be in bank 2 before the device is made, since the back buffer is created
        // from it; the asserts below confirm that it took effect.
        DxFake().Set(2, GR_SET_WIDTH, width);
        DxFake().Set(2, GR_SET_HEIGHT, height);
        dev_ = ReadyWith(0, Callbacks(DxFakeCallbacks()));
        ASSERT_NE(dev_->device, nullptr);
        ASSERT_EQ(dev_->backBufferDesc.width, width);
        ASSERT_EQ(dev_->backBufferDesc.height, height);
        InstallHooks();
        // Qualified because the fixture's own SetUp hides the scene kit's function of the same
        // name.
        ASSERT_EQ(dx9scene::SetUp(0), 0u);
    }
    void TearDown() override {
        // The device goes first, while the executor and the program makers it was built with are
        // still in place.
        KitDestroyDevices();
        Dx9GetHooks()->executor = nullptr;
        *Dx9GetProgramMakers() = saved_;
        Dx9DrawHooksReset();
        KitTearDown();
    }
    // The frame read back as the engine's capture does, XRGB.
    std::vector<u32> Capture() const { return KitCapture(dev_->backBufferDesc.width, dev_->backBufferDesc.height); }
    // Draws one frame and reads it back before any present. A failed draw is recorded but doesn't
    // stop the capture.
    std::vector<u32> DrawScene() const {
        Batch batch = SceneBatch();
        EXPECT_EQ(Frame(0, batch), 0u);
        return Capture();
    }
    // Largest difference among the three low bytes; the top byte is ignored. 0x102030 against
    // 0x112530 differs by 1, 5 and 0, so the result is 5. The bytes become int first, as an
    // unsigned subtraction would wrap below zero.
    static u32 Diff(u32 a, u32 b) {
        u32 worst = 0;
        for (u32 s = 0; s < 24; s += 8)
            worst = std::max(worst, u32(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
        return worst;
    }

    Dx9Device* dev_ = nullptr;
    Dx9ProgramMakers saved_{};
};

TEST_F(Dx9DrawGlTest, SceneMatchesNumpyTheStoredPictureAndItself) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<u32> first = DrawScene();
    // Ends the first frame, so the second picture comes from a new frame with everything already
    // created.
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    const std::vector<u32> second = DrawScene();
    EXPECT_TRUE(first == second) << "two runs of one frame differ";

    // numpy's lighting, fog, texels and alpha test at the pixel centres it
    // found clear of every edge.
    const std::string json = DxScratch("scene.json"), out = DxScratch("scene.txt");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python reads it.
    std::ofstream(json) << Json();
    const std::string cmd = std::string(TL_TEST_PYTHON) + " " + TL_TEST_SOURCE_DIR +
                            "/tests/Engine/Dx9/scene_oracle.py " + json + " > " + out;
    ASSERT_EQ(TestPyCommand(cmd), 0) << cmd;
    std::ifstream in(out);
    u32 samples = 0, onQuads = 0, wrong = 0;
    // Each line holds x, y and the expected colour in hex. The position is checked before it is
    // used as an index.
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        u32 x = 0, y = 0;
        std::string hex;
        s >> x >> y >> hex;
        ASSERT_TRUE(x < kWidth && y < kHeight) << line;
        const u32 want = u32(std::stoul(hex, nullptr, 16)), got = first[y * kWidth + x];
        ++samples;
        // Counts samples whose expected colour isn't the background; without enough of them the
        // test could pass on an almost empty picture.
        onQuads += want != (kClear & 0xFFFFFF);
        // A channel may be off by 2. Every sample beyond that is counted, but only the first five
        // are printed.
        if (Diff(got, want) > 2 && wrong++ < 5)
            ADD_FAILURE() << x << "," << y << " want " << hex << " got " << std::hex << got;
    }
    EXPECT_EQ(wrong, 0u);
    // Much of the picture is sampled, many samples on the quads.
    EXPECT_GT(samples, 200u);
    EXPECT_GT(onQuads, samples / 4);

    const std::string path = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Dx9/Dx9DrawGolden.tga";
    // With the variable set, the test writes the reference picture and skips the comparison, which
    // would only hold the frame against itself.
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        std::vector<u32> argb(first);
        // The capture carries no alpha, so the stored ARGB picture is made opaque. Diff ignores
        // that byte when comparing.
        for (u32& p : argb)
            p |= 0xFF000000u;
        u8* levels[1] = {reinterpret_cast<u8*>(argb.data())};
        ImgByteArray tga;
        ASSERT_EQ(ImgTgaWrite(levels, nullptr, IMG_FMT_ARGB8888, ImgSize{kWidth, kHeight}, 1, &tga), 1u);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&tga[0]), std::streamsize(tga.Count()));
        GTEST_SKIP() << "stored " << path;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << path;
    const u8* data = reinterpret_cast<const u8*>(bytes.data());
    ImgPixelFormat format{};
    ImgSize size{};
    u32 levelCount = 0;
    ASSERT_EQ(ImgTgaRecognise(data, u32(bytes.size()), &format, &size, &levelCount), 1u);
    ASSERT_EQ(format, IMG_FMT_ARGB8888);
    // The loop below indexes both pictures by kWidth and kHeight, so a stored file of another size
    // must stop here.
    ASSERT_EQ(size.width, kWidth);
    ASSERT_EQ(size.height, kHeight);
    ImgLevelTable* block = GrImageAlloc(format, size, 1, nullptr);
    ASSERT_EQ(ImgTgaRead(data, u32(bytes.size()), format, size, 1, block, nullptr), 1u);
    // Points into the allocated block, so all the comparing is done before GrImageFree.
    const u32* stored = reinterpret_cast<const u32*>(block[0]);
    u32 worst = 0;
    for (u32 i = 0; i < kWidth * kHeight; ++i)
        worst = std::max(worst, Diff(first[i], stored[i]));
    GrImageFree(block);
    EXPECT_LE(worst, 2u);
}

TEST_F(Dx9DrawGlTest, ScreenshotOfTheSceneDecodesWithinFortyDecibels) {
    // A screen's size: the picture's edges are a small share of it.
    constexpr u32 kW = 640, kH = 480;
    ASSERT_NO_FATAL_FAILURE(Start(kW, kH));
    const std::vector<u32> shot = DrawScene();
    u8* levels[1] = {reinterpret_cast<u8*>(const_cast<u32*>(shot.data()))};
    ImgByteArray jpeg;
    ASSERT_EQ(ImgJpegWrite(levels, nullptr, IMG_FMT_XRGB8888, ImgSize{kW, kH}, 1, &jpeg), 1u);
    const std::string jpg = DxScratch("scene.jpg"), ppm = DxScratch("scene.ppm");
    std::ofstream(jpg, std::ios::binary).write(reinterpret_cast<const char*>(&jpeg[0]), std::streamsize(jpeg.Count()));
    // Decoding is left to the separate djpeg tool, so an error shared by the engine's own writer
    // and reader can't hide.
    ASSERT_EQ(std::system(("djpeg -pnm " + jpg + " > " + ppm).c_str()), 0);
    std::ifstream f(ppm, std::ios::binary);
    std::string magic;
    u32 w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    // Eats the single whitespace byte after the maximum value; the binary pixels start right
    // behind it.
    f.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    ASSERT_EQ(maxval, 255u);
    std::vector<u8> rgb(u64(w) * h * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    ASSERT_TRUE(f.good());
    double se = 0;
    for (u32 i = 0; i < w * h; ++i)
        for (u32 k = 0; k < 3; ++k) {
            // P6 stores red, green, blue, so k = 0, 1, 2 pairs with shifts of 16, 8 and 0 in the
            // XRGB pixel.
            const double d = double(rgb[3 * i + k]) - double(shot[i] >> (16 - 8 * k) & 0xFF);
            se += d * d;
        }
    const double mse = se / (double(w) * h * 3);
    // Identical pictures would divide by zero, so they count as 99 dB. The 40 dB limit allows a
    // mean squared error of about 6.5, since 65025 / 10000 = 6.5.
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 40.0) << mse;
}

TEST_F(Dx9DrawGlTest, SteadyFrameAllocatesNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The batch and the present record are built before the trace starts, so their own memory
    // isn't counted.
    Batch batch = SceneBatch();
    GrDdiCmdWord present{};
    // Warm: programs, shaders, declarations, textures and buffers made.
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_EQ(Frame(0, batch), 0u);
        ASSERT_EQ(Send(0, present, GR_DDI_PRESENT), 0u);
    }
    u32 results = 0;
    PlatAllocTraceStart();
    // Results are only gathered while the trace runs, and checked once it has stopped, so that the
    // checks add no allocations of their own.
    for (u32 i = 0; i < 5; ++i) {
        results |= Frame(0, batch);
        results |= Send(0, present, GR_DDI_PRESENT);
    }
    const PlatAllocCounts c = PlatAllocTraceStop();
    EXPECT_EQ(results, 0u);
    // The back end's share; the graphics device layer's own (its call log,
    // the OpenGL executor) is printed for the record.
    EXPECT_EQ(c.outsideGfx, 0u) << c.firstOutside;
    std::printf("steady frame: %.1f allocations in the graphics device layer\n", double(c.total) / 5);
}

}  // namespace
