// Direct3D 8 draw batches on the OpenGL device: the lit, fogged, textured
// and alpha-tested scene of the other back end through this one's programs,
// geometry and textures, on the fixed-function and the shader path, held
// against the other back end's stored picture.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Dx8/DxDraw.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgTga.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/Dx9SceneKit.h"

namespace {

using namespace dx9scene;

// Sends one command as a whole buffer, so the record's size and the buffer's length are the same
// number.
template <class Cmd>
u32 Send8(u32 device, Cmd cmd, u32 opcode) {
    cmd.h.size = sizeof cmd;
    cmd.h.opcode = opcode;
    return DxDdiExecute(device, sizeof cmd, &cmd);
}

// The scene's parts as the fixed path takes them: 4 x 4, row vectors.
const float* PartMatrices4x4(u32, u32 part, u32* count) {
    // One static buffer serves all calls, so the matrix is valid only until the next call.
    static float m[16];
    const float* r = PartMatrix(part < kQuads ? part : 0);
    for (u32 row = 0; row < 4; ++row) {
        // Transposes the 3 x 4 part matrix: its fourth column, the translation, becomes the fourth
        // row, so r[3] lands in m[12]. The missing last column is filled with 0, 0, 0, 1. Parts
        // from kQuads on use the matrix of part 0.
        for (u32 c = 0; c < 3; ++c)
            m[row * 4 + c] = r[c * 4 + row];
        m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
    *count = 1;
    return m;
}

// No stage of the scene has a texture transform.
const float* NoTextureMatrices(u32, u32, const u32*, const u32*) {
    return nullptr;
}

// Fixture that builds the scene's device, draws the scene with chosen program flags and loads the
// stored picture. Start must succeed before DrawScene, which uses the device it creates.
class DxDrawGlTest : public DxDeviceKit<DxTraits> {
protected:
    void SetUp() override {
        saved_ = *DxGetHooks();
        KitSetUp([] { *DxGetHooks() = DxHooks8{}; });
    }
    void Start() {
        ASSERT_NE(DxGlExecutor(), nullptr);
        ImgConvRegisterAll();
        KitUseGlDevice();
        // The size is set before the device is created, because the back buffer must match the
        // stored picture pixel for pixel.
        DxFake().Set(DxFake().bank, GR_SET_WIDTH, kWidth);
        DxFake().Set(DxFake().bank, GR_SET_HEIGHT, kHeight);
        dev_ = ReadyWith(0, Callbacks(DxFakeCallbacks()));
        ASSERT_NE(dev_->device, nullptr);
        ASSERT_EQ(dev_->backBufferDesc.width, kWidth);
        // Reset first, so that only the matrix hooks set below differ from the defaults.
        DxDrawHooksReset();
        DxDrawHooks* h = DxGetDrawHooks();
        h->viewMatrices = &ViewMatrices;
        h->partMatrices3x4 = &PartMatrices;
        h->partMatrices4x4 = &PartMatrices4x4;
        h->textureMatrices = &NoTextureMatrices;
        GrDdiCmdFog fog{};
        fog.color = kFogArgb;
        fog.start = kFogStart;
        fog.end = kFogEnd;
        fog.appliedNow = 1;
        ASSERT_EQ(Send8(0, fog, GR_DDI_FOG), 0u);
        for (u32 i = 0; i < 2; ++i) {
            const Light& l = Lights()[i];
            GrDdiCmdLight c{};
            c.slot = i;
            // Colour and ambient are written with their components in reverse order, the direction
            // in its own order. The values start at params[1]; params[0] stays zero.
            const float words[11] = {l.color[2], l.color[1], l.color[0], l.ambient[2], l.ambient[1], l.ambient[0],
                                     l.dir[0],   l.dir[1],   l.dir[2],   0.0f,         1e19f};
            std::memcpy(&c.params[1], words, sizeof words);
            ASSERT_EQ(Send8(0, c, GR_DDI_LIGHT), 0u);
        }
    }
    void TearDown() override {
        KitDestroyDevices();
        *DxGetHooks() = saved_;
        DxDrawHooksReset();
        KitTearDown();
    }
    // Builds the batch anew on each call, so flags added for one path do not carry over to the
    // next.
    std::vector<u32> DrawScene(u32 extraProgramFlags) {
        Batch batch = SceneBatch();
        // The other back end's shaders take their ambient from the lights
        // alone; the fixed-function pipeline would add the batch's global
        // ambient on top, so it is 0 here. The programs' flags carry the path.
        reinterpret_cast<GrDdiCmdBatch*>(const_cast<GrDdiHeader*>(batch.Record()))->ambient = 0;
        // The records follow the batch header directly, and each one's size leads to the next. The
        // program records are changed in place before the batch is sent.
        const u8* p = reinterpret_cast<const u8*>(batch.Record()) + sizeof(GrDdiCmdBatch);
        const u8* end = reinterpret_cast<const u8*>(batch.Record()) + batch.Bytes();
        while (p < end) {
            auto* h = reinterpret_cast<GrDdiHeader*>(const_cast<u8*>(p));
            if (h->opcode == GR_DDI_BATCH_PROGRAM)
                reinterpret_cast<GrDdiCmdBatchProgram*>(h)->programFlags |= extraProgramFlags;
            p += h->size;
        }
        GrDdiCmdClear c{};
        c.flags = 3;
        c.color = kClear;
        EXPECT_EQ(Send8(0, c, GR_DDI_CLEAR), 0u);
        EXPECT_EQ(DxDdiExecute(0, batch.Bytes(), batch.Record()), 0u);
        // The picture is read before the test presents the frame.
        return KitCapture(dev_->backBufferDesc.width, dev_->backBufferDesc.height);
    }
    // Gives the largest difference over the three low bytes and ignores the top one: 0x102030
    // against 0x112233 differs by 1, 2 and 3, so the result is 3.
    static u32 Diff(u32 a, u32 b) {
        u32 worst = 0;
        for (u32 s = 0; s < 24; s += 8)
            worst = std::max(worst, u32(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
        return worst;
    }
    // Returns an empty list when the file is missing, has another format or size, or cannot be
    // decoded. The test checks the length first, so each of these fails there and no pixel is read
    // out of range.
    static std::vector<u32> Stored() {
        const std::string path = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Dx9/Dx9DrawGolden.tga";
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const u8* data = reinterpret_cast<const u8*>(bytes.data());
        ImgPixelFormat format{};
        ImgSize size{};
        u32 levels = 0;
        if (bytes.empty() || ImgTgaRecognise(data, u32(bytes.size()), &format, &size, &levels) != 1 ||
            format != IMG_FMT_ARGB8888 || size.width != kWidth || size.height != kHeight)
            return {};
        ImgLevelTable* block = GrImageAlloc(format, size, 1, nullptr);
        std::vector<u32> out;
        if (ImgTgaRead(data, u32(bytes.size()), format, size, 1, block, nullptr) == 1) {
            // The first entry of the level table points to the pixels of the largest level, which
            // are copied out before the block is freed.
            const u32* px = reinterpret_cast<const u32*>(block[0]);
            out.assign(px, px + kWidth * kHeight);
        }
        GrImageFree(block);
        for (u32& p : out)
            p &= 0xFFFFFF;
        return out;
    }
    DxDevice* dev_ = nullptr;
    DxHooks8 saved_{};
};

TEST_F(DxDrawGlTest, SceneOnBothPathsMatchesTheOtherBackEndsPicture) {
    // A failed assertion inside Start leaves only Start, so it is checked here before the device
    // is used.
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<u32> stored = Stored();
    ASSERT_EQ(stored.size(), size_t(kWidth) * kHeight);
    // The flag 0x20000000 sends the programs down the vertex shader path. The checks after drawing
    // confirm that the path was really taken, since both cases are held against the same picture.
    struct Case {
        const char* name;
        u32 programFlags;
    } cases[] = {{"fixed function", 0}, {"vertex shader", 0x20000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u32> got = DrawScene(c.programFlags);
        EXPECT_EQ(dev_->draw.shaderPath, c.programFlags ? 1u : 0u);
        EXPECT_EQ(dev_->device->Core()->VertexShader() != nullptr, c.programFlags != 0);
        u32 worst = 0, wrong = 0;
        for (u32 i = 0; i < kWidth * kHeight; ++i) {
            const u32 d = Diff(got[i], stored[i]);
            worst = std::max(worst, d);
            // A difference of up to 2 per channel is accepted. Of the pixels beyond it only the
            // first five are printed, while worst still covers the whole picture.
            if (d > 2 && wrong++ < 5)
                ADD_FAILURE() << i % kWidth << "," << i / kWidth << " want " << std::hex << stored[i] << " got "
                              << got[i];
        }
        EXPECT_LE(worst, 2u);
        // Ends the frame, so the next case draws into a new one.
        EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    }
}

}  // namespace
