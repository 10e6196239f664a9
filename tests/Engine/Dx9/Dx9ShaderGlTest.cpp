// A precompiled technique drawn on the OpenGL device: the 1.1 sibling of a
// 2.0 technique, its pixel program and blend, against numpy's colours.
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9ShaderSelect.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Engine/Dx9/Dx9ShaderKit.h"
#include "tests/TestPyRun.h"

namespace {

// Sends the requests through the blend script, one line each, and returns its output lines in the
// same order, so that answer i belongs to request i.
std::vector<std::string> BlendOracle(const std::vector<std::string>& requests) {
    const std::string in = DxScratch("in.txt"), out = DxScratch("out.txt");
    {
        // The inner scope closes the file, and so flushes it, before the command reads it.
        std::ofstream f(in);
        for (const std::string& r : requests)
            f << r << "\n";
    }
    // The system's interpreter, where the packaged numpy is.
    const char* python = std::ifstream("/usr/bin/python3").good() ? "/usr/bin/python3 " : "python3 ";
    const std::string cmd = python + std::string(TL_TEST_SOURCE_DIR) +
                            "/tools/gfx/blend_oracle.py < " + in + " > " + out;
    EXPECT_EQ(TestPyCommand(cmd), 0) << cmd;
    std::vector<std::string> lines;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    // Missing answers become empty strings, which keeps indexing by request in range. The caller's
    // std::stoul then throws on such an entry.
    lines.resize(requests.size());
    return lines;
}

// The order matches the position and diffuse FVF given to Dx9SelectVertexShader, and the size of
// the struct is the stride of the draw call.
struct ColourVertex {
    float x, y, z;
    u32 argb;
};

class Dx9ShaderGlTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        ShEngine() = Dx9ShaderEngine{};
        // The makers are a shared table behind a pointer; the copy lets TearDown undo what the
        // test changes there.
        saved_ = *Dx9GetProgramMakers();
    }
    void TearDown() override {
        KitDestroyDevices();
        // Comes after the devices are destroyed, so they go while the executor and the program
        // makers are still in place.
        Dx9GetHooks()->executor = nullptr;
        *Dx9GetProgramMakers() = saved_;
        KitTearDown();
    }
    Dx9ProgramMakers saved_{};
};

TEST_F(Dx9ShaderGlTest, TechniqueDrawsWhatNumpyPredicts) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    ImgConvRegisterAll();
    // The GL device and the 64 by 64 size are chosen before ReadyWith, which brings the device up.
    // The real size is then read from its back buffer.
    KitUseGlDevice();
    DxFake().Set(0, GR_SET_WIDTH, 64);
    DxFake().Set(0, GR_SET_HEIGHT, 64);
    Dx9Device* dev = ReadyWith(0, Dx9ShaderCallbacks());
    ASSERT_NE(dev->device, nullptr);
    const u32 W = dev->backBufferDesc.width, H = dev->backBufferDesc.height;
    ShEngine().programs[1] = Dx9ShaderEngine::Program{Dx9sFixture("gl"), 0, {}};

    struct Case {
        u32 vertex;
        float tint[4];
        u32 background;
    } cases[] = {
        {0x80FF8000, {1.0f, 0.5f, 1.0f, 1.0f}, 0x102030},
        {0xFF204060, {2.0f, 0.5f, -1.0f, 1.0f}, 0xFFFFFF},  // constants held in [-1, 1]
        {0x40C0C0C0, {0.25f, 1.0f, 0.5f, 2.0f}, 0x00FF00},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        std::ostringstream r;
        // std::hex affects the integers but not the float tints. setw holds for one field, so the
        // background sets its own width, while the zero fill stays in force.
        r << "mulblend " << std::hex << std::setfill('0') << std::setw(8) << c.vertex << " " << c.tint[0] << ","
          << c.tint[1] << "," << c.tint[2] << "," << c.tint[3] << " " << std::setw(6) << c.background;
        requests.push_back(r.str());
    }
    const std::vector<std::string> want = BlendOracle(requests);

    auto& d = *dev->device;
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(requests[i]);
        ASSERT_EQ(Dx9DeviceOpenScene(dev), 0u);
        d.Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER, 0xFF000000 | c.background, 1.0f, 0);
        Dx9PassOut out{};
        u32 last = 0;
        ASSERT_EQ(Dx9SelectPass(dev, 1, 0, &out, &last), 1u);
        EXPECT_EQ(last, 1u);
        i32 slots[kDx9ConstSlots];
        Dx9SelectVertexShader(dev, 1, 0, 0, PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE, 0, 0, nullptr, 0, slots);
        // The tint where the pixel program's map places it, as the draw
        // code would.
        const auto* map = static_cast<const Dx9ConstMap*>(out.psConstMap);
        ASSERT_EQ(map->Count(), 1u);
        d.SetPixelShaderConstantF(map->pairs[1] & 0xFFFF, c.tint, 1);
        // The strip spans -1 to 1 both ways with one colour at its four corners. The check below
        // relies on that: a single expected value must hold for the whole target.
        const ColourVertex v[4] = {{-1, 1, 0.5f, c.vertex}, {1, 1, 0.5f, c.vertex},
                                   {-1, -1, 0.5f, c.vertex}, {1, -1, 0.5f, c.vertex}};
        ASSERT_EQ(d.DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)), PLATGFX_OK);

        std::vector<u32> shot(W * H);
        GrDdiCmdCapture cap{};
        cap.convert = &GrDeviceCaptureConvert;
        cap.dstFormat = IMG_FMT_XRGB8888;
        cap.width = W;
        cap.height = H;
        cap.dst = shot.data();
        EXPECT_EQ(Run(0, DxRecords().Add(cap, GR_DDI_CAPTURE)), 0u);
        const u32 w = static_cast<u32>(std::stoul(want[i], nullptr, 16));
        u32 wrong = 0;
        for (u32 p = 0; p < W * H; ++p) {
            bool bad = false;
            // Compares the three colour bytes and leaves out the top one. Each may be off by one
            // step for rounding: for 0x80 wanted, 0x7F to 0x81 pass.
            for (u32 s = 0; s < 24; s += 8) {
                const i32 diff = i32(shot[p] >> s & 0xFF) - i32(w >> s & 0xFF);
                bad |= diff > 1 || diff < -1;
            }
            // Counts the wrong pixels but prints the first three, so a wholly wrong picture does
            // not flood the output.
            if (bad && wrong++ < 3)
                ADD_FAILURE() << p << ": want " << std::hex << w << " got " << (shot[p] & 0xFFFFFF);
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
