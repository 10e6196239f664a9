// The Direct3D 8 back end's textures on the recording device: the shared
// texture code's cases where this back end answers otherwise (render-target
// candidates, the stop, creation room, read access, restore order, opcodes
// 33 and 34), and the common ones once more in its numbering.
#include "Engine/Dx8/DxDevice.h"
#include "Platform/PlatGfx8.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxTestUtil.h"
#include "tests/Engine/Dx9/DxTexFake.h"

namespace {

using T = DxTraits;
using namespace dxtex;

class DxTextureTest : public DxDeviceKit<T> {
protected:
    void SetUp() override {
        saved_ = DxHooksOf<T>();
        KitSetUp([] {
            // The tables' reset fills only empty hooks, so a hook left by an earlier test would
            // survive unless all are emptied here first.
            DxHooksOf<T>() = DxHooks<T>{};
            DxLendingOf<T>() = DxTextureLending<T>{nullptr, nullptr};
        });
        // Set after KitSetUp, whose callback has just emptied the hooks and would have wiped this
        // one too.
        DxHooksOf<T>().crashText = [](const char*, const char*) {};
        DxFake().bank = 0;
        DxFake().Set(0, GR_SET_WIDTH, 1024);
        DxFake().Set(0, GR_SET_HEIGHT, 768);
        TexCallbacks();
    }
    void TearDown() override {
        // Devices go first, while the test's own hooks are still installed; only then are the
        // saved hooks put back and the tables reset.
        KitDestroyDevices();
        DxHooksOf<T>() = saved_;
        KitTearDown();
    }
    static DxDevice* Ready() { return ReadyWith(0, &Eng().table); }
    static u32 Release(u32 id) {
        GrDdiCmdReleaseId r{};
        r.type = 11;
        r.id = id;
        return Run(0, DxRecords().Add(r, GR_DDI_RELEASE_ID));
    }
    static u32 Wanted(u32 bits) {
        // The record has a variable length: the fixed part, then one word of bits. Its size field
        // must count that trailing word, so the record is assembled by hand in a byte buffer.
        std::vector<u8> rec(sizeof(GrDdiCmdWanted) + 4);
        GrDdiCmdWanted c{{u32(rec.size()), GR_DDI_WANTED_TEXTURES}, 1};
        std::memcpy(rec.data(), &c, sizeof c);
        std::memcpy(rec.data() + sizeof c, &bits, 4);
        return DxExecute<T>(0, u32(rec.size()), rec.data());
    }
    // The corners are left, top, right and bottom in texels of the full-size texture, and may lie
    // outside it.
    static u32 Region(u32 id, u32 x0, u32 y0, u32 x1, u32 y1) {
        GrDdiCmdTextureRegion r{};
        r.textureId = id;
        r.region[0] = x0, r.region[1] = y0, r.region[2] = x1, r.region[3] = y1;
        return Run(0, DxRecords().Add(r, GR_DDI_TEXTURE_REGION));
    }

    DxHooks<T> saved_{};
};

TEST_F(DxTextureTest, CandidateRules) {
    const u32 rt = DX_TEX_RENDER_TARGET;
    // Candidates are pairs of format and bits per pixel, and their order matters: the two lists
    // hold the same formats, but the first entry decides whether the rules for targets with or
    // without alpha apply.
    const std::vector<std::pair<u32, u32>> rt16 = {{IMG_FMT_RGB565, 16}, {IMG_FMT_ARGB8888, 32}};
    const std::vector<std::pair<u32, u32>> rt32 = {{IMG_FMT_ARGB8888, 32}, {IMG_FMT_RGB565, 16}};
    const std::vector<CandidateRow> rows = {
        // A first candidate without alpha: only the back buffer's own format
        // (on X8R8G8B8 that is the stop, below).
        {"16-bit target on R5G6B5 with compat 0x4", 16, 0x4, 0, {0, 64, 64, 1, rt, rt16}, IMG_FMT_RGB565,
         PLATGFX_FMT_R5G6B5, 1, rt},
        // A first candidate with alpha: the newer back end's rules.
        {"alpha first on R5G6B5", 16, 0x4, 0, {0, 64, 64, 1, rt, rt32}, IMG_FMT_ARGB8888, PLATGFX_FMT_A8R8G8B8, 1,
         rt},
        {"P 8 only: the placeholder", 32, 0, 0, {0, 64, 64, 3, rt, {{IMG_FMT_P8, 8}}}, IMG_FMT_COUNT,
         PLATGFX_FMT_A4R4G4B4, 3, 0},
        {"DXT1 refused with flag 0x80 and compat 0x100000", 32, 0x100000, 0,
         {0, 64, 64, 1, DX_TEX_NO_DXT1, {{IMG_FMT_DXT1, 4}, {IMG_FMT_DXT5, 8}}}, IMG_FMT_DXT5, PLATGFX_FMT_DXT5, 1,
         DX_TEX_NO_DXT1},
        {"compat 0x200000 is not the DXT1 bit here", 32, 0x200000, 0,
         {0, 64, 64, 1, DX_TEX_NO_DXT1, {{IMG_FMT_DXT1, 4}, {IMG_FMT_DXT5, 8}}}, IMG_FMT_DXT1, PLATGFX_FMT_DXT1, 1,
         DX_TEX_NO_DXT1},
        {"a cube without mip-mapped cubes has one level", 32, 0, DX_CAPS_MIP_CUBE, {2, 32, 32, 6, 0}, IMG_FMT_ARGB8888,
         PLATGFX_FMT_A8R8G8B8, 1, 0},
        {"no float format", 32, 0, 0, {0, 64, 64, 1, 0, {{IMG_FMT_R32F, 32}, {IMG_FMT_L8, 8}}}, IMG_FMT_L8,
         PLATGFX_FMT_L8, 1, 0},
    };
    // The fixture's steps go in as callbacks because they are protected members, which a free
    // function cannot call itself.
    CheckCandidateRows<T>(
        rows, [this] { SetUp(); }, [] { return Ready(); }, [this] { TearDown(); });
}

TEST_F(DxTextureTest, UnsupportedTargetStopsOnlyWhereTheRuleSays) {
    DxDevice* dev = Ready();
    // A first candidate without alpha refused: the stop. A 16-bit first
    // candidate on an X8R8G8B8 back buffer takes no other format either.
    ASSERT_EQ(dev->backBufferDesc.format, PLATGFX_FMT_X8R8G8B8);
    Eng().defs[2] = TexDef{0, 64, 64, 1, DX_TEX_RENDER_TARGET, {{IMG_FMT_RGB565, 16}, {IMG_FMT_ARGB8888, 32}}};
    EXPECT_DEATH(DxTextureCreate<T>(dev, 2), "unsupported render-target format");
    // The compat bit that lets a 16-bit target through on R5G6B5 changes nothing on this 32-bit
    // back buffer.
    dev->adapter.compatFlags |= DX_COMPAT_RT16_ON_16BIT;
    EXPECT_DEATH(DxTextureCreate<T>(dev, 2), "unsupported render-target format");
    dev->adapter.compatFlags = 0;
    // Its own format is taken.
    Eng().defs[4] = TexDef{0, 64, 64, 1, DX_TEX_RENDER_TARGET, {{IMG_FMT_RGB565, 16}, {IMG_FMT_XRGB8888, 32}}};
    // RGB565 comes first but is passed over; XRGB8888 matches the X8R8G8B8 back buffer.
    EXPECT_EQ(DxTextureCreate<T>(dev, 4)->format, u32(IMG_FMT_XRGB8888));
    // With alpha and alpha targets on the adapter: the stop.
    Eng().defs[3] = TexDef{0, 64, 64, 1, DX_TEX_RENDER_TARGET, {{IMG_FMT_ARGB4444, 16}}};
    ASSERT_NE(dev->adapter.capsFlags & DX_CAPS_RT_ALPHA, 0u);
    EXPECT_DEATH(DxTextureCreate<T>(dev, 3), "unsupported render-target format");
    // With alpha, without alpha targets: the placeholder.
    dev->adapter.capsFlags &= ~DX_CAPS_RT_ALPHA;
    // Id 3 is still free here: the death check ran in a child process, so its attempt left nothing
    // in this device's table.
    DxTexture* t = DxTextureCreate<T>(dev, 3);
    EXPECT_EQ(t->format, u32(IMG_FMT_COUNT));
    EXPECT_EQ(t->flags & DX_TEX_RENDER_TARGET, 0u);
}

TEST_F(DxTextureTest, TargetCreationMakesRoomOnce) {
    DxDevice* dev = Ready();
    // Static because the hook is a lambda without captures; it is zeroed separately so that a
    // repeated run starts from nothing.
    static u32 s_shaderReleases;
    s_shaderReleases = 0;
    DxHooksOf<T>().releaseShaders = [](DxDevice*) { ++s_shaderReleases; };
    Eng().defs[1] = TexDef{0, 64, 64, 1, DX_TEX_RENDER_TARGET};
    PlatGfxLogClear();
    // Only the next call fails, so a second attempt would succeed and give a non-null texture,
    // which the checks below would notice.
    PlatGfxScriptFail("CreateTexture", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    DxTexture* t = DxTextureCreate<T>(dev, 1);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(Calls("ResourceManagerDiscardBytes"), (std::vector<std::string>{"0 = 0x0"}));
    EXPECT_EQ(Calls("CreateTexture").size(), 1u);  // one attempt
    EXPECT_EQ(s_shaderReleases, 1u);
    // Inside a draw batch the buffers and shaders stay.
    Eng().defs[2] = Eng().defs[1];
    dev->geo.inBatch = 1;
    EXPECT_NE(DxTextureCreate<T>(dev, 2)->texture, nullptr);
    EXPECT_EQ(s_shaderReleases, 1u);
    // The log was not cleared, so this is the earlier discard plus one more. The second creation
    // never failed, so the discard does not depend on a failure.
    EXPECT_EQ(Calls("ResourceManagerDiscardBytes").size(), 2u);
    dev->geo.inBatch = 0;
}

TEST_F(DxTextureTest, WantedRegionsAndStages) {
    DxDevice* dev = Ready();
    EXPECT_EQ(Wanted(0x80000001), 0u);
    // Bit n asks for texture n, and the word is walked from the top bit down, so 31 is marked
    // before 0.
    EXPECT_EQ(Eng().marked, (std::vector<u32>{31, 0}));
    EXPECT_EQ(dev->textures.Count(), 33u);
    EXPECT_EQ(dev->textureTail->id, 0u);
    // Nothing while lost; without a graphics device it is a fault.
    dev->lost = 1;
    Eng().marked.clear();
    EXPECT_EQ(Wanted(0x2), 0u);
    EXPECT_TRUE(Eng().marked.empty());
    dev->lost = 0;

    Eng().defs[40] = TexDef{0, 256, 256, 2, 0};
    DxTextureCreate<T>(dev, 40);
    Eng().calls.clear();
    PlatGfxLogClear();
    EXPECT_EQ(Region(40, 10, 10, 500, 500), 0u);
    EXPECT_EQ(Eng().calls, std::vector<std::string>{"rect 40"});
    const auto dirty = Calls("Texture::AddDirtyRect");
    ASSERT_EQ(dirty.size(), 1u);
    // The right and bottom edges, 500, are cut to the texture's 256. One rectangle is logged
    // although the texture has two levels.
    EXPECT_NE(dirty[0].find("{10, 10, 256, 256}"), std::string::npos) << dirty[0];
    Eng().calls.clear();
    // The left edge, 300, is already past the width of 256, so nothing remains after clipping and
    // the engine is not asked for texels.
    EXPECT_EQ(Region(40, 300, 0, 400, 10), 0u);
    EXPECT_TRUE(Eng().calls.empty());
    // While lost the region is skipped and the id kept.
    dev->lost = 1;
    EXPECT_EQ(Region(40, 0, 0, 8, 8), 0u);
    EXPECT_NE(dev->textures[40], nullptr);
    EXPECT_TRUE(Eng().calls.empty());
    dev->lost = 0;

    for (u32 id : {5u, 7u})
        Eng().defs[id] = TexDef{};
    const i32 first[2] = {5, 7};
    DxTextureBindStages<T>(dev, 2, first, 10.0f);
    EXPECT_EQ(dev->device->Core()->Texture(1), dev->textures[7]->texture);
    PlatGfxLogClear();
    const i32 second[2] = {5, -1};
    DxTextureBindStages<T>(dev, 2, second, 4.0f);
    // Stage 0 keeps texture 5 and is not set again; -1 unbinds stage 1, the only call logged.
    EXPECT_EQ(Calls("SetTexture"), (std::vector<std::string>{"1, null = 0x0"}));

    DxDevice none{};
    none.adapter = dev->adapter;
    // The bits stay zero, so the fault comes from the missing graphics device even when no texture
    // is wanted.
    std::vector<u8> rec(sizeof(GrDdiCmdWanted) + 4, 0);
    const GrDdiCmdWanted c{{u32(rec.size()), GR_DDI_WANTED_TEXTURES}, 1};
    std::memcpy(rec.data(), &c, sizeof c);
    // The handler is called directly because this device is in no table slot that a command could
    // name.
    EXPECT_DEATH(DxTextureCmdWanted<T>(&none, reinterpret_cast<const GrDdiHeader*>(rec.data())),
                 "without a graphics device");
}

TEST_F(DxTextureTest, ReadAccessAndTheBoundTarget) {
    DxDevice* dev = Ready();
    Eng().defs[1] = TexDef{0, 64, 32, 1, DX_TEX_RENDER_TARGET};
    ImgPixelFormat format;
    ImgSize size;
    PlatGfxSurface* s = nullptr;
    PlatGfxLogClear();
    EXPECT_EQ(DxTextureGetTarget<T>(dev, 1, 1, &format, &size, &s), 0u);
    ASSERT_NE(s, nullptr);
    PlatGfxSurfaceDesc d{};
    s->GetDesc(&d);
    EXPECT_EQ(d.pool, PLATGFX_POOL_SYSTEMMEM);
    // The caller owns a reference to the returned system-memory copy and must release it.
    s->Release();
    EXPECT_EQ(Calls("CopyRects").size(), 1u);
    PlatGfxScriptFail("CopyRects", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    EXPECT_EQ(DxTextureGetTarget<T>(dev, 1, 1, &format, &size, &s), 3u);
    EXPECT_EQ(dev->internalError, 1u);
    // Cleared so that the commands that follow do not run with the error still recorded.
    dev->internalError = 0;

    GrDdiCmdRenderTarget rt{};
    rt.textureId = 1;
    EXPECT_EQ(Run(0, DxRecords().Add(rt, GR_DDI_RENDER_TARGET)), 0u);
    EXPECT_EQ(dev->device->Core()->RenderTarget()->Container(), dev->textures[1]->texture);
    EXPECT_DEATH(Release(1), "bound render target");
    // This id stands for no texture: it takes texture 1 off the device, after which the same
    // release succeeds.
    rt.textureId = 0xFFFFFFFF;
    EXPECT_EQ(Run(0, DxRecords().Add(rt, GR_DDI_RENDER_TARGET)), 0u);
    EXPECT_EQ(Release(1), 0u);
    EXPECT_EQ(dev->textures[1], nullptr);
}

TEST_F(DxTextureTest, RestoreAfterResetWithoutThePriorityRule) {
    DxDevice* dev = Ready();
    Eng().defs[2] = TexDef{0, 32, 32, 1, DX_TEX_RENDER_TARGET};  // lost at the reset
    Eng().defs[3] = TexDef{0, 16, 16, 1, DX_TEX_HIGH_PRIORITY};  // creation failed
    Eng().defs[4] = TexDef{0, 128, 128, 1, 0};                   // creation failed, larger
    Eng().defs[5] = TexDef{0, 8, 8, 1, 0};                       // creation failed, smaller
    DxTextureCreate<T>(dev, 2);
    // Created in the order 5, 3, 4, which differs from the restore order expected below, so
    // creation order cannot pass for the rule. Each failure is scripted just before the creation
    // that uses it up.
    for (u32 id : {5u, 3u, 4u}) {
        PlatGfxScriptFail("CreateTexture", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(DxTextureCreate<T>(dev, id)->texture, nullptr);
    }
    Eng().marked.clear();
    EXPECT_EQ(Run(0, DxRecords().Op(GR_DDI_RESET)), 0u);
    // The render target comes first although 4 is larger; the rest go by size, 128, 16, 8. The
    // high-priority flag does not lift 3 above 4.
    EXPECT_EQ(Eng().marked, (std::vector<u32>{2, 4, 3, 5}));
    for (u32 id = 2; id <= 5; ++id)
        EXPECT_NE(dev->textures[id]->texture, nullptr) << id;
}

TEST_F(DxTextureTest, BudgetReducesTheFarthestFirst) {
    DxDevice* dev = Ready();
    std::vector<DxTexture*> six;
    for (u32 id = 1; id <= 6; ++id) {
        Eng().defs[id] = TexDef{0, 256, 256, 9, 0};
        DxTexture* t = DxTextureCreate<T>(dev, id);
        t->nearestDepth = float(id);
        six.push_back(t);
    }
    const u32 one = six[0]->memorySize;
    const u32 smaller = DxTextureMemorySize(six[0], 1);
    // The textures exceed the budget by three reductions' savings plus 10 bytes. Dropping the top
    // level of 6, 5 and 4 still leaves 10 bytes too many, so 3 must shrink as well, while 1 and 2,
    // the nearest, keep all their levels.
    dev->videoMemory = 6 * one - 3 * (one - smaller) - 10;
    dev->textureBytes = 6 * one;
    DxTextureBudget<T>(dev, 0);
    std::vector<u32> levels;
    for (DxTexture* t : six)
        levels.push_back(t->firstLevel);
    EXPECT_EQ(levels, (std::vector<u32>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(dev->reducedCount, 4);
}

}  // namespace
