// Back-end textures on the recording device, fed by a stand-in for the
// engine's texture callbacks.
#include <algorithm>
#include <map>
#include <sstream>
#include <memory>
#include <squish.h>

#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Frame.h"
#include "Engine/Dx9/Dx9Texture.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatGfxGl.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Engine/Dx9/DxTestUtil.h"
#include "tests/Engine/Dx9/DxTexFake.h"

namespace {

using T = Dx9Traits;
using namespace dxtex;

class Dx9TextureTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        // Taken before KitSetUp, whose callback empties the hooks; saving any later would keep the
        // emptied set and TearDown would restore that.
        saved_ = *Dx9GetHooks();
        KitSetUp([] {
            *Dx9GetHooks() = Dx9Hooks{};
            *Dx9GetTextureLending() = Dx9TextureLending{};
        });
        // The display size is set here, before a test calls Ready(), because the device is created
        // from these settings.
        DxFake().bank = 0;
        DxFake().Set(0, GR_SET_WIDTH, 1024);
        DxFake().Set(0, GR_SET_HEIGHT, 768);
        TexCallbacks();
    }
    void TearDown() override {
        // Devices go first, while the test's own hooks are still installed. The saved hooks come
        // back after that and the kit is taken down last.
        KitDestroyDevices();
        *Dx9GetHooks() = saved_;
        KitTearDown();
    }
    static Dx9Device* Ready() { return ReadyWith(0, &Eng().table); }
    // Gives 0 when the device refused the texture, since the Dx9Texture object exists even without
    // a device texture behind it.
    static u32 D3dFormat(Dx9Texture* t) {
        return t->texture ? t->texture->Format() : 0;
    }
    // Sends a release record through the command path instead of calling the texture code
    // directly, so the checks the dispatcher makes on the way are part of what is tested.
    static u32 Release(u32 id) {
        GrDdiCmdReleaseId r{};
        r.type = 11;
        r.id = id;
        return Run(0, DxRecords().Add(r, GR_DDI_RELEASE_ID));
    }

    Dx9Hooks saved_{};
};

// Each row gives a texture definition with its candidate formats in order of preference, then the
// engine format, device format, level count and flags expected. The two rows for 16-bit targets
// with compat 0x4 differ in display depth alone: 32 bits moves on to ARGB8888, 16 bits keeps
// RGB565. In the cube rows, taking DX_CAPS_MIP_CUBE away cuts six levels to one.
TEST_F(Dx9TextureTest, CandidateRules) {
    const u32 rt = DX_TEX_RENDER_TARGET;
    const std::vector<std::pair<u32, u32>> rt16 = {{IMG_FMT_RGB565, 16}, {IMG_FMT_ARGB8888, 32}};
    const std::vector<CandidateRow> rows = {
        {"16-bit target on X8R8G8B8 with compat 0x4", 32, DX_COMPAT_RT16_ON_16BIT, 0, {0, 64, 64, 1, rt, rt16},
         IMG_FMT_ARGB8888, PLATGFX_FMT_A8R8G8B8, 1, rt},
        {"16-bit target on R5G6B5 with compat 0x4", 16, DX_COMPAT_RT16_ON_16BIT, 0, {0, 64, 64, 1, rt, rt16},
         IMG_FMT_RGB565, PLATGFX_FMT_R5G6B5, 1, rt},
        {"16-bit target without compat 0x4", 32, 0, 0, {0, 64, 64, 1, rt, rt16}, IMG_FMT_RGB565,
         PLATGFX_FMT_R5G6B5, 1, rt},
        {"P 8 only: the placeholder", 32, 0, 0, {0, 64, 64, 3, rt, {{IMG_FMT_P8, 8}}}, IMG_FMT_COUNT,
         PLATGFX_FMT_A4R4G4B4, 3, 0},
        {"DXT1 refused with flag 0x80 and compat 0x200000", 32, DX_COMPAT_NO_DXT1_ALPHA, 0,
         {0, 64, 64, 1, DX_TEX_NO_DXT1, {{IMG_FMT_DXT1, 4}, {IMG_FMT_DXT5, 8}}}, IMG_FMT_DXT5, PLATGFX_FMT_DXT5, 1,
         DX_TEX_NO_DXT1},
        {"DXT1 kept without the compat bit", 32, 0, 0,
         {0, 64, 64, 1, DX_TEX_NO_DXT1, {{IMG_FMT_DXT1, 4}, {IMG_FMT_DXT5, 8}}}, IMG_FMT_DXT1, PLATGFX_FMT_DXT1, 1,
         DX_TEX_NO_DXT1},
        {"a cube without mip-mapped cubes has one level", 32, 0, DX_CAPS_MIP_CUBE, {2, 32, 32, 6, 0}, IMG_FMT_ARGB8888,
         PLATGFX_FMT_A8R8G8B8, 1, 0},
        {"a cube with them keeps its levels", 32, 0, 0, {2, 32, 32, 6, 0}, IMG_FMT_ARGB8888, PLATGFX_FMT_A8R8G8B8, 6,
         0},
        {"an unusable format skipped", 32, 0, 0, {0, 64, 64, 1, 0, {{IMG_FMT_AL8, 8}, {IMG_FMT_L8, 8}}}, IMG_FMT_L8,
         PLATGFX_FMT_L8, 1, 0},
    };
    // The fixture's own SetUp and TearDown go in as callbacks, because rows differ in display
    // depth and capabilities and a device made for one row does not fit the next.
    CheckCandidateRows<T>(
        rows, [this] { SetUp(); }, [] { return Ready(); }, [this] { TearDown(); });
}

// Three misuses that end the process: a target whose sole candidate cannot be rendered to, a
// definition of kind 1, and a second object for an id that already has one.
TEST_F(Dx9TextureTest, UnsupportedRenderTargetFormatIsFatal) {
    Dx9Device* dev = Ready();
    Eng().defs[2] = TexDef{0, 64, 64, 1, DX_TEX_RENDER_TARGET, {{IMG_FMT_ARGB4444, 16}}};
    EXPECT_DEATH(Dx9TextureCreate(dev, 2), "unsupported render-target format");
    Eng().defs[3] = TexDef{1, 64, 64, 1, 0};
    EXPECT_DEATH(Dx9TextureCreate(dev, 3), "kind 1");
    // The first creation stands outside EXPECT_DEATH on purpose. A death test runs its statement
    // in a child process, so an object made inside it would not exist here for the second call to
    // collide with.
    Eng().defs[4] = TexDef{};
    Dx9TextureCreate(dev, 4);
    EXPECT_DEATH(Dx9TextureCreate(dev, 4), "second texture object");
}

// A target refused for lack of video memory is tried again after managed resources are evicted.
// The scripted failure hits one CreateTexture call, so the second attempt succeeds and the
// returned object has a texture.
TEST_F(Dx9TextureTest, RefusedTargetRetriesAfterMakingRoom) {
    Dx9Device* dev = Ready();
    Eng().defs[1] = TexDef{0, 64, 64, 1, DX_TEX_RENDER_TARGET};
    Eng().defs[2] = Eng().defs[1];
    for (u32 inBatch : {0u, 1u}) {
        SCOPED_TRACE(inBatch);
        // Asked for again in each pass, since the first pass, outside a batch, ends with the heap
        // gone. Without this the second pass could not tell a kept heap from one that was never
        // there.
        ASSERT_NE(DxBufferHeapGet<Dx9Traits>(dev), nullptr);
        dev->geo.inBatch = inBatch;
        PlatGfxLogClear();
        PlatGfxScriptFail("CreateTexture", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
        EXPECT_NE(Dx9TextureCreate(dev, 1 + inBatch)->texture, nullptr);
        EXPECT_EQ(Calls("EvictManagedResources").size(), 1u);
        // The buffers go only outside a batch, which still draws from them.
        EXPECT_EQ(dev->geo.heap == nullptr, inBatch == 0);
        // The batch was only pretended by setting the field, so it is closed by hand before the
        // next pass and the teardown.
        dev->geo.inBatch = 0;
    }
}

// Creation uploads level by level. The 8 x 4 texture has levels 8 x 4, 4 x 2 and 2 x 1, followed
// by one notice for DX_TEX_TELL_UPLOAD; the cube goes face by face with both levels of a face
// together, which makes 12 more calls.
TEST_F(Dx9TextureTest, UploadEveryLevelAndFace) {
    Dx9Device* dev = Ready();
    Eng().defs[1] = TexDef{0, 8, 4, 3, DX_TEX_TELL_UPLOAD | DX_TEX_HIGH_PRIORITY};
    Eng().defs[2] = TexDef{2, 4, 4, 2, 0};
    Dx9Texture* t = Dx9TextureCreate(dev, 1);
    Dx9TextureCreate(dev, 2);
    std::vector<std::string> want = {"blt 1 0 0", "blt 1 0 1", "blt 1 0 2", "told 1"};
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 2; ++level)
            want.push_back("cube 2 " + std::to_string(face) + " " + std::to_string(level));
    EXPECT_EQ(Eng().calls, want);
    // DX_TEX_HIGH_PRIORITY arrives at the device texture as priority 1.
    EXPECT_EQ(t->texture->GetPriority(), 1u);
    // The bytes the engine wrote are the texture's.
    const PlatGfxImage& level1 = t->texture->Level(0, 1)->Image();
    // Level 1 is 4 x 2 pixels of four bytes, so one pitch plus 4 * 3 reaches its last pixel,
    // column 3 of row 1. Going by the pitch and not by 4 * width keeps the check right if rows are
    // padded.
    u32 px;
    std::memcpy(&px, level1.bytes.data() + level1.pitch + 4 * 3, 4);
    EXPECT_EQ(px, 0xFF010103u);
    // A level whose lock fails is skipped.
    Eng().calls.clear();
    Eng().defs[3] = TexDef{0, 8, 8, 2, 0};
    // The first lock, for level 0, is the one that fails. Level 1 must still be filled, so a
    // failed lock skips one level and does not end the upload.
    PlatGfxScriptFail("Texture::LockRect", 1, PLATGFX_ERR_INVALIDCALL);
    Dx9TextureCreate(dev, 3);
    EXPECT_EQ(Eng().calls, (std::vector<std::string>{"blt 3 0 1"}));
}

// The estimate depends on the fields of the object, so no device is needed. A 256 x 256 texture at
// 4 bits is 32768 bytes; with a level chain it counts 4/3 of that, 43690, and each level skipped
// divides by four, giving 10922 at level 1.
TEST_F(Dx9TextureTest, MemoryEstimate) {
    Dx9Texture t{};
    struct Row {
        u32 w, h, levels, bits, level, bytes;
    };
    // With a single level the level argument has no effect: 32768 even for level 3. The last row
    // has 64 bytes, 85 with its chain. Level 33 gives 21, the same as level 1: a shift of 2 * 33 =
    // 66 taken modulo 32 is 2, and 85 >> 2 is 21.
    for (Row r : {Row{256, 256, 9, 4, 0, 43690}, Row{256, 256, 9, 4, 1, 10922}, Row{256, 256, 1, 4, 3, 32768},
                  Row{4, 4, 1, 32, 0, 64}, Row{4, 4, 3, 32, 2, 5}, Row{4, 4, 3, 4, 5, 0}, Row{8, 2, 4, 32, 33, 21}}) {
        t.width = r.w, t.height = r.h, t.levels = r.levels, t.bitsPerPixel = r.bits;
        EXPECT_EQ(Dx9TextureMemorySize(&t, r.level), r.bytes) << r.w << "x" << r.h << " level " << r.level;
    }
}

// The command carries a bit mask of texture ids, one bit per id. Missing textures are created, and
// each named one is counted for the frame and moved to the tail of the use list, which leaves the
// least recently touched at the head.
TEST_F(Dx9TextureTest, WantedTexturesTouchInOrder) {
    Dx9Device* dev = Ready();
    std::vector<u8> rec(sizeof(GrDdiCmdWanted) + 4);
    // The size in the header has to include the mask words behind the fixed part; here that is one
    // word of four bytes.
    GrDdiCmdWanted c{{u32(rec.size()), GR_DDI_WANTED_TEXTURES}, 1};
    std::memcpy(rec.data(), &c, sizeof c);
    // Bits 31 and 0. The higher bit is handled first, so texture 31 is created first and ends at
    // the head, with 0 at the tail.
    const u32 bits = 0x80000001;
    std::memcpy(rec.data() + sizeof c, &bits, 4);
    EXPECT_EQ(DxExecute<T>(0, u32(rec.size()), rec.data()), 0u);
    EXPECT_EQ(Eng().marked, (std::vector<u32>{31, 0}));
    EXPECT_EQ(dev->textures.Count(), 33u);
    EXPECT_EQ(dev->textureHead->id, 31u);
    EXPECT_EQ(dev->textureTail->id, 0u);
    // Counted once per frame; a touch moves to the tail.
    const u32 one = dev->textures[0]->memorySize;
    EXPECT_EQ(one, 64u * 64 * 4);
    // Clearing the total and moving to the next frame makes both textures uncounted again. The
    // same record then adds 2 * 16384 = 32768 bytes, and a further touch in that frame changes the
    // order but not the total.
    dev->textureBytes = 0;
    ++dev->frameCounter;
    EXPECT_EQ(DxExecute<T>(0, u32(rec.size()), rec.data()), 0u);
    EXPECT_EQ(dev->textureBytes, 2 * one);
    Dx9TextureTouch(dev->textures[31]);
    EXPECT_EQ(dev->textureBytes, 2 * one);
    EXPECT_EQ(dev->textureTail->id, 31u);
    EXPECT_EQ(dev->textureHead->id, 0u);
    EXPECT_EQ(Eng().marked.size(), 2u);  // no new objects
    // Words past the record.
    reinterpret_cast<GrDdiCmdWanted*>(rec.data())->count = 2;
    // Two words would need eight bytes behind the fixed part and the record holds four, so reading
    // on would leave the record.
    EXPECT_DEATH(DxExecute<T>(0, u32(rec.size()), rec.data()), "beyond the record");
}

// An update names a rectangle by id. It is clipped to the texture, the engine refills it for the
// existing levels, and the device texture object stays.
TEST_F(Dx9TextureTest, RegionUpdates) {
    Dx9Device* dev = Ready();
    Eng().defs[1] = TexDef{0, 256, 256, 2, 0};
    Dx9Texture* t = Dx9TextureCreate(dev, 1);
    auto region = [](u32 id, u32 x0, u32 y0, u32 x1, u32 y1) {
        GrDdiCmdTextureRegion r{};
        r.textureId = id;
        r.region[0] = x0, r.region[1] = y0, r.region[2] = x1, r.region[3] = y1;
        return Run(0, DxRecords().Add(r, GR_DDI_TEXTURE_REGION));
    };
    Eng().calls.clear();
    PlatGfxLogClear();
    // The corner 500, 500 is cut back to 256, 256, the size of the texture; the engine and the
    // dirty rectangle must both see the clipped values.
    EXPECT_EQ(region(1, 10, 10, 500, 500), 0u);
    EXPECT_EQ(Eng().calls, std::vector<std::string>{"rect 1"});
    EXPECT_EQ(Eng().lastRect.left, 10u);
    EXPECT_EQ(Eng().lastRect.top, 10u);
    EXPECT_EQ(Eng().lastRect.right, 256u);
    EXPECT_EQ(Eng().lastRect.bottom, 256u);
    EXPECT_EQ(Eng().lastLevels, 2u);
    const auto dirty = Calls("Texture::AddDirtyRect");
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_NE(dirty[0].find("{10, 10, 256, 256}"), std::string::npos) << dirty[0];
    EXPECT_NE(t->texture, nullptr);
    // The locks carry flag 0x8000, and the changed area is reported through the single
    // AddDirtyRect call checked above.
    for (const std::string& lock : Calls("Texture::LockRect"))
        EXPECT_NE(lock.find("0x8000"), std::string::npos) << lock;
    Eng().calls.clear();
    // This rectangle starts at x = 300, beyond the width of 256. Nothing is left after clipping,
    // so the engine must not be called, and the command still succeeds.
    EXPECT_EQ(region(1, 300, 0, 400, 10), 0u);
    EXPECT_EQ(region(9, 0, 0, 10, 10), 0u);  // no object
    EXPECT_TRUE(Eng().calls.empty());

    // A render target goes through its staging copy.
    Eng().defs[2] = TexDef{0, 32, 32, 1, DX_TEX_RENDER_TARGET};
    Dx9Texture* rt = Dx9TextureCreate(dev, 2);
    PlatGfxLogClear();
    EXPECT_EQ(region(2, 0, 0, 8, 8), 0u);
    EXPECT_NE(rt->staging, nullptr);
    EXPECT_EQ(Calls("UpdateTexture").size(), 1u);
    EXPECT_EQ(Calls("CreateTexture").size(), 1u);
    // The log was not cleared after the first update, so a CreateTexture count that stays at 1
    // shows that the second one reused the staging texture.
    EXPECT_EQ(region(2, 0, 0, 8, 8), 0u);
    EXPECT_EQ(Calls("CreateTexture").size(), 1u);  // kept for the next update
    // While lost the dispatcher releases the id instead.
    dev->lost = 1;
    EXPECT_EQ(region(2, 0, 0, 8, 8), 0u);
    EXPECT_EQ(dev->textures[2], nullptr);
    // Set by hand above, so it is taken back before the teardown runs.
    dev->lost = 0;
}

// Binding compares each stage with what it already holds and skips those that did not change.
// nearestDepth keeps the smallest depth of the frame, but it is updated when a stage really
// changes: texture 5 stays at 10 while it remains on stage 0 and drops to 3 once it moves to stage
// 1.
TEST_F(Dx9TextureTest, StageBinding) {
    Dx9Device* dev = Ready();
    for (u32 id : {5u, 7u, 8u})
        Eng().defs[id] = TexDef{};
    const i32 first[2] = {5, 7};
    Dx9TextureBindStages(dev, 2, first, 10.0f);
    EXPECT_EQ(dev->device->Texture(0), dev->textures[5]->texture);
    EXPECT_EQ(dev->device->Texture(1), dev->textures[7]->texture);
    EXPECT_EQ(dev->textures[5]->nearestDepth, 10.0f);
    PlatGfxLogClear();
    // An id of -1 empties the stage, which shows up as a SetTexture with null for stage 1 and no
    // call for stage 0.
    const i32 second[2] = {5, -1};
    Dx9TextureBindStages(dev, 2, second, 4.0f);
    EXPECT_EQ(Calls("SetTexture"), (std::vector<std::string>{"1, null = 0x0"}));
    EXPECT_EQ(dev->textures[5]->nearestDepth, 10.0f);  // stage 0 untouched
    const i32 third[3] = {8, 5, 7};
    Dx9TextureBindStages(dev, 3, third, 3.0f);
    EXPECT_EQ(dev->textures[5]->nearestDepth, 3.0f);
    // Texture 7 was bound at depth 3 in the frame before. After the counter moves, that value no
    // longer takes part, so 9 is stored although it is farther.
    ++dev->frameCounter;
    const i32 fourth[1] = {7};
    Dx9TextureBindStages(dev, 1, fourth, 9.0f);
    EXPECT_EQ(dev->textures[7]->nearestDepth, 9.0f);  // a new frame starts again
    PlatGfxLogClear();
    // Unbinding runs from the highest stage down and covers three stages, although the latest bind
    // named just one.
    Dx9TextureUnbindStages(dev);
    EXPECT_EQ(Calls("SetTexture"), (std::vector<std::string>{"2, null = 0x0", "1, null = 0x0", "0, null = 0x0"}));
    EXPECT_EQ(dev->stageCount, 0u);
    const i32 eight[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_DEATH(Dx9TextureBindStages(dev, 8, eight, 0.0f), "more than 7");
    // A texture released while bound: its successor is bound again.
    const i32 one[1] = {8};
    Dx9TextureBindStages(dev, 1, one, 0.0f);
    // Binding an unchanged id is skipped, so the release must also clear the stage's record.
    // Otherwise the next bind of id 8 would look like no change and stage 0 would stay empty.
    EXPECT_EQ(Release(8), 0u);
    EXPECT_EQ(dev->device->Texture(0), nullptr);
    Dx9TextureBindStages(dev, 1, one, 0.0f);
    EXPECT_EQ(dev->device->Texture(0), dev->textures[8]->texture);
}

// Surfaces are lent by texture id, with the object made on first request. The third argument
// chooses the target's own surface (0) or a copy in system memory (1). The caller gets a reference
// and must release it.
TEST_F(Dx9TextureTest, LendingAndRelease) {
    Dx9Device* dev = Ready();
    Eng().defs[1] = TexDef{0, 64, 32, 1, DX_TEX_RENDER_TARGET};
    Eng().defs[2] = TexDef{};
    Eng().defs[3] = TexDef{2, 16, 16, 1, 0};
    ImgPixelFormat format;
    ImgSize size;
    PlatGfxSurface* s = nullptr;
    EXPECT_EQ(Dx9TextureGetTarget(dev, 1, 0, &format, &size, &s), 0u);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsRenderTarget());
    EXPECT_EQ(format, IMG_FMT_ARGB8888);
    EXPECT_EQ(size.width, 64u);
    s->Release();
    EXPECT_EQ(Dx9TextureGetTarget(dev, 1, 1, &format, &size, &s), 0u);
    ASSERT_NE(s, nullptr);
    PlatGfxSurfaceDesc d{};
    s->GetDesc(&d);
    EXPECT_EQ(d.pool, PLATGFX_POOL_SYSTEMMEM);
    s->Release();
    // Texture 2 is not a render target, so there is nothing to copy: the call returns 7 and sets
    // the surface pointer to null, clearing the value left by the earlier call.
    EXPECT_EQ(Dx9TextureGetTarget(dev, 2, 1, &format, &size, &s), 7u);
    EXPECT_EQ(s, nullptr);
    // A failed read back of the target returns 3 and raises the device's internalError, which the
    // test lowers again so that the commands further down start from a normal state.
    PlatGfxScriptFail("GetRenderTargetData", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    EXPECT_EQ(Dx9TextureGetTarget(dev, 1, 1, &format, &size, &s), 3u);
    EXPECT_EQ(dev->internalError, 1u);
    dev->internalError = 0;
    EXPECT_DEATH(Dx9TextureGetTarget(dev, 3, 0, &format, &size, &s), "cube");
    u32 w, h;
    EXPECT_EQ(Dx9TextureGetSize(dev, 1, &w, &h), 1u);
    // Checks both sizes at once: 64 * 1000 + 32 = 64032. For an id without an object the function
    // returns 0 and also sets both sizes to 0.
    EXPECT_EQ(w * 1000 + h, 64032u);
    EXPECT_EQ(Dx9TextureGetSize(dev, 40, &w, &h), 0u);
    EXPECT_EQ(w + h, 0u);

    // The frame operations use these surfaces.
    GrDdiCmdRenderTarget rt{};
    rt.textureId = 1;
    EXPECT_EQ(Run(0, DxRecords().Add(rt, GR_DDI_RENDER_TARGET)), 0u);
    EXPECT_EQ(dev->device->RenderTarget()->Container(), dev->textures[1]->texture);
    // Releasing a texture that is the current target is fatal. It has to be unbound first, which
    // the command does when given id 0xFFFFFFFF; after that the same release goes through.
    EXPECT_DEATH(Release(1), "bound render target");
    rt.textureId = 0xFFFFFFFF;
    EXPECT_EQ(Run(0, DxRecords().Add(rt, GR_DDI_RENDER_TARGET)), 0u);
    EXPECT_EQ(Release(1), 0u);
    EXPECT_EQ(dev->textures[1], nullptr);
    EXPECT_EQ(Release(1), 0u);   // nothing left
    EXPECT_EQ(Release(500), 0u);  // outside the table
}

// After a reset the render targets come back first, then the textures whose creation had failed:
// high priority before the rest, and larger before smaller. So 3 precedes 4 although 4 is bigger,
// and 5 is last. Managed texture 1 survived and is not asked for again.
TEST_F(Dx9TextureTest, RestoreAfterResetOrder) {
    Dx9Device* dev = Ready();
    Eng().defs[1] = TexDef{0, 64, 64, 1, 0};                          // managed: survives
    Eng().defs[2] = TexDef{0, 32, 32, 1, DX_TEX_RENDER_TARGET};      // lost at the reset
    Eng().defs[3] = TexDef{0, 16, 16, 1, DX_TEX_HIGH_PRIORITY};      // creation failed
    Eng().defs[4] = TexDef{0, 128, 128, 1, 0};                       // creation failed, larger
    Eng().defs[5] = TexDef{0, 8, 8, 1, 0};                           // creation failed, smaller
    Eng().defs[6] = TexDef{0, 16, 16, 1, DX_TEX_RENDER_TARGET};      // lost at the reset
    Dx9TextureCreate(dev, 1);
    Dx9TextureCreate(dev, 2);
    // Created in the order 5, 3, 4, which differs from the order expected after the reset, so the
    // test cannot pass by simply following creation order. Each failure is scripted for one call,
    // and the object remains with a null texture.
    for (u32 id : {5u, 3u, 4u}) {
        PlatGfxScriptFail("CreateTexture", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(Dx9TextureCreate(dev, id)->texture, nullptr);
    }
    Dx9TextureCreate(dev, 6);
    PlatGfxTexture* kept = static_cast<PlatGfxTexture*>(dev->textures[1]->texture);
    PlatGfxLogClear();
    Eng().marked.clear();
    EXPECT_EQ(Run(0, DxRecords().Op(GR_DDI_RESET)), 0u);
    EXPECT_EQ(Eng().marked, (std::vector<u32>{2, 6, 3, 4, 5}));
    EXPECT_EQ(dev->textures[1]->texture, kept);
    for (u32 id = 1; id <= 6; ++id)
        EXPECT_NE(dev->textures[id]->texture, nullptr) << id;
    // The masks hold one bit per engine format, and the shift binds tighter than the &. ARGB4444
    // is the telling case: usable as a texture, not as a target.
    EXPECT_NE(dev->adapter.capsFlags & DX_CAPS_RT_TEXTURES, 0u);
    EXPECT_NE(dev->targetMask >> IMG_FMT_ARGB8888 & 1, 0u);
    EXPECT_EQ(dev->targetMask >> IMG_FMT_ARGB4444 & 1, 0u);
    EXPECT_NE(dev->textureMask >> IMG_FMT_ARGB4444 & 1, 0u);
}

// The setting asks for two levels to be skipped. Texture 1 follows it, the SKIP_ONE_LESS flag
// lowers it to 1, KEEP_LEVELS to 0, and the 4 x 4 texture is left whole. The size falls with it:
// 43690 / 16 = 2730 bytes.
TEST_F(Dx9TextureTest, FirstLevelFromTheSetting) {
    Dx9Device* dev = Ready();
    Eng().defs[1] = TexDef{0, 256, 256, 9, 0, {{IMG_FMT_DXT1, 4}}};
    Eng().defs[2] = TexDef{0, 256, 256, 9, DX_TEX_SKIP_ONE_LESS, {{IMG_FMT_DXT1, 4}}};
    Eng().defs[3] = TexDef{0, 256, 256, 9, DX_TEX_KEEP_LEVELS, {{IMG_FMT_DXT1, 4}}};
    Eng().defs[4] = TexDef{0, 4, 4, 3, 0, {{IMG_FMT_DXT1, 4}}};
    dev->levelSetting = 2;
    for (u32 id = 1; id <= 4; ++id)
        Dx9TextureCreate(dev, id);
    EXPECT_EQ(dev->textures[1]->firstLevel, 2u);
    EXPECT_EQ(dev->textures[1]->texture->GetLOD(), 2u);
    EXPECT_EQ(dev->textures[1]->memorySize, 2730u);
    EXPECT_EQ(dev->textures[2]->firstLevel, 1u);
    EXPECT_EQ(dev->textures[3]->firstLevel, 0u);
    EXPECT_EQ(dev->textures[4]->firstLevel, 0u);
    // Setting 13 changed from 2 to 0 through the settings step.
    DxFake().Set(0, GR_SET_TEXTURE_REDUCE, 0);
    GrDdiCmdWord w{};
    w.value = 0x8000;
    EXPECT_EQ(Run(0, DxRecords().Add(w, GR_DDI_APPLY_SETTINGS)), 0u);
    EXPECT_EQ(dev->levelSetting, 0u);
    EXPECT_EQ(dev->textures[1]->firstLevel, 0u);
    EXPECT_EQ(dev->textures[1]->memorySize, 43690u);
    DxFake().Set(0, GR_SET_TEXTURE_REDUCE, 2);
    EXPECT_EQ(Run(0, DxRecords().Add(w, GR_DDI_APPLY_SETTINGS)), 0u);
    EXPECT_EQ(dev->textures[1]->firstLevel, 2u);
    EXPECT_EQ(dev->textures[2]->firstLevel, 1u);
    // reducedCount counts textures reduced beyond what the setting asks for, so it is 0 here
    // although textures 1 and 2 skip levels. Going to level 3 counts texture 1, and returning to 2
    // takes it out again.
    EXPECT_EQ(dev->reducedCount, 0u);
    EXPECT_EQ(Dx9TextureSetFirstLevel(dev->textures[1], 3), 1u);
    EXPECT_EQ(dev->reducedCount, 1u);
    // The return value tells whether the level changed; asking for the level already in place
    // gives 0.
    EXPECT_EQ(Dx9TextureSetFirstLevel(dev->textures[1], 3), 0u);
    EXPECT_EQ(Dx9TextureSetFirstLevel(dev->textures[1], 2), 1u);
    EXPECT_EQ(dev->reducedCount, 0u);
    // Nine levels are numbered 0 to 8, so a request for 40 ends at 8 and the smallest level always
    // remains.
    EXPECT_EQ(Dx9TextureSetFirstLevel(dev->textures[1], 40), 1u);
    EXPECT_EQ(dev->textures[1]->firstLevel, 8u);
}

// ---- The budget ----

// Six managed 256 x 256 ARGB textures with 9 levels, used this frame at
// depths 1..6.
std::vector<Dx9Texture*> Six(Dx9Device* dev) {
    std::vector<Dx9Texture*> out;
    for (u32 id = 1; id <= 6; ++id) {
        Eng().defs[id] = TexDef{0, 256, 256, 9, 0};
        Dx9Texture* t = Dx9TextureCreate(dev, id);
        // Written directly in place of a bind, so that out[5] is the farthest texture and out[0]
        // the nearest.
        t->nearestDepth = float(id);
        out.push_back(t);
    }
    return out;
}

// The budget check lowers detail on the farthest textures when the frame's total is over the
// memory, and gives it back slowly, one level at a time, after a long spell under it.
TEST_F(Dx9TextureTest, BudgetOverAndUnder) {
    Dx9Device* dev = Ready();
    auto six = Six(dev);
    const u32 one = six[0]->memorySize;  // 349525
    ASSERT_EQ(one, 4u * 256 * 256 * 4 / 3);
    // Level 1 takes 87381 bytes, so one step on a texture saves 349525 - 87381 = 262144.
    const u32 smaller = Dx9TextureMemorySize(six[0], 1);
    // Over by a little more than three textures' savings: four change,
    // the farthest first.
    dev->videoMemory = 6 * one - 3 * (one - smaller) - 10;
    // The total is 2097150 and the memory 1310708. Three steps bring the total to 1310718, still
    // 10 bytes over, so a fourth texture has to give way.
    dev->textureBytes = 6 * one;
    Dx9TextureBudget(dev, 0);
    std::vector<u32> levels;
    for (Dx9Texture* t : six)
        levels.push_back(t->firstLevel);
    EXPECT_EQ(levels, (std::vector<u32>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(dev->lastOverBudgetFrame, dev->frameCounter);
    EXPECT_EQ(dev->reducedCount, 4);
    // Over by less: the walk stops as soon as the total fits.
    for (Dx9Texture* t : six)
        Dx9TextureSetFirstLevel(t, 0);
    EXPECT_EQ(dev->reducedCount, 0);
    // Here one step brings the total to exactly the size of the memory. Equal counts as fitting,
    // so the second farthest texture keeps its detail.
    dev->videoMemory = 6 * one - (one - smaller);
    Dx9TextureBudget(dev, 0);
    EXPECT_EQ(six[5]->firstLevel, 1u);
    EXPECT_EQ(six[4]->firstLevel, 0u);
    // Textures of other frames, 4 x 4 ones, render targets and flag 0x10 never count.
    for (Dx9Texture* t : six)
        Dx9TextureSetFirstLevel(t, 0);
    // Four textures are taken out, each for a different reason, which leaves 0 and 1. Even both
    // together cannot reach this small budget, yet each goes down a single level: one call takes
    // at most one step per texture.
    six[5]->lastFrame = dev->frameCounter - 1;
    six[4]->flags |= DX_TEX_KEEP_LEVELS;
    six[3]->pool = PLATGFX_POOL_DEFAULT;
    six[2]->flags |= DX_TEX_NOT_BUDGETED;
    dev->videoMemory = one;
    Dx9TextureBudget(dev, 0);
    EXPECT_EQ(six[1]->firstLevel, 1u);
    EXPECT_EQ(six[0]->firstLevel, 1u);
    for (u32 i = 2; i < 6; ++i)
        EXPECT_EQ(six[i]->firstLevel, 0u) << i;
    six[3]->pool = PLATGFX_POOL_MANAGED;

    // Under budget: nothing before 600 frames have passed, then one level
    // back on the nearest of the highest.
    dev->videoMemory = 64u << 20;
    dev->textureBytes = 6 * one;
    // Texture 0 is now at level 2 and texture 1 still at level 1 from the call before, so the
    // highest level has one clear owner.
    Dx9TextureSetFirstLevel(six[0], 2);
    const u32 last = dev->lastOverBudgetFrame;
    for (Dx9Texture* t : six)
        t->lastFrame = last + 600;
    // Exactly 600 frames after the last frame over budget is still too early; the 601st is the
    // first that may raise detail. lastFrame is moved along with the counter because textures not
    // used in the current frame are passed over.
    dev->frameCounter = last + 600;
    Dx9TextureBudget(dev, 0);
    EXPECT_EQ(six[0]->firstLevel, 2u);
    dev->frameCounter = last + 601;
    for (Dx9Texture* t : six)
        t->lastFrame = last + 601;
    Dx9TextureBudget(dev, 0);
    EXPECT_EQ(six[0]->firstLevel, 1u);
    EXPECT_EQ(six[1]->firstLevel, 1u);
    Dx9TextureBudget(dev, 0);
    EXPECT_EQ(six[0]->firstLevel, 0u);  // the nearer of two at level 1
    EXPECT_EQ(six[1]->firstLevel, 1u);
    // Not without 1 MiB to spare.
    dev->videoMemory = 6 * one + (1u << 20);
    Dx9TextureBudget(dev, 0);
    EXPECT_EQ(six[1]->firstLevel, 1u);
}

// Cases in which the check must do nothing, then how creation and present keep the frame's byte
// count.
TEST_F(Dx9TextureTest, BudgetGuards) {
    Dx9Device* dev = Ready();
    auto six = Six(dev);
    dev->textureBytes = 6 * six[0]->memorySize;
    // The device's own surfaces at seven eighths of the memory: nothing.
    for (u32 budget : {1000000u, 0xFFFFFFFFu}) {
        dev->videoMemory = budget;
        // Computed in 64 bits, since 0xFFFFFFFF * 7 does not fit in 32. For 1000000 the limit is
        // 875000: at that value no texture changes, while one byte less, tested below, reduces the
        // farthest.
        Dx9TextureBudget(dev, u32(u64(budget) * 7 / 8));
        for (Dx9Texture* t : six)
            EXPECT_EQ(t->firstLevel, 0u);
    }
    // With a memory size of 0 the check leaves the textures alone instead of treating them as over
    // budget.
    dev->videoMemory = 0;
    Dx9TextureBudget(dev, 0);
    for (Dx9Texture* t : six)
        EXPECT_EQ(t->firstLevel, 0u);
    dev->videoMemory = 1000000;
    Dx9TextureBudget(dev, u32(u64(1000000) * 7 / 8) - 1);
    EXPECT_EQ(six[5]->firstLevel, 1u);

    // A texture made this frame is already counted as used.
    const u32 before = dev->textureBytes;
    Eng().defs[9] = TexDef{};
    Dx9Texture* fresh = Dx9TextureCreate(dev, 9);
    // Creation stamps the object with the current frame, so this touch finds it already counted
    // and adds no bytes.
    Dx9TextureTouch(fresh);
    EXPECT_EQ(dev->textureBytes, before);
    // Present runs the check before the frame advances.
    const u32 frame = dev->frameCounter;
    GrDdiCmdWord w{};
    EXPECT_EQ(Run(0, DxRecords().Add(w, GR_DDI_PRESENT)), 0u);
    EXPECT_EQ(dev->frameCounter, frame + 1);
    // The count belongs to one frame, so it begins at 0 again after present.
    EXPECT_EQ(dev->textureBytes, 0u);
}

// The sort is compared with std::sort under the budget's kind of order: level ascending, then
// depth descending. Levels run from 0 to 15 and depths from 0 to 255, so 3000 items contain ties.
TEST_F(Dx9TextureTest, SortAgreesWithTheStandardSort) {
    std::vector<Dx9Texture> items(3000);
    u32 seed = 12345;
    for (Dx9Texture& t : items) {
        seed = seed * 1103515245u + 12345u;
        t.firstLevel = seed >> 28;
        t.nearestDepth = float(seed >> 8 & 0xFF);  // many ties
    }
    // The depth is negated so that the pair's ascending order puts the farther texture first, as
    // the comparison given to Dx9TextureSort does.
    auto key = [](const Dx9Texture* t) { return std::pair<u32, float>(t->firstLevel, -t->nearestDepth); };
    for (u32 n : {0u, 1u, 2u, 3u, 17u, 3000u}) {
        std::vector<Dx9Texture*> ours, theirs;
        for (u32 i = 0; i < n; ++i)
            ours.push_back(&items[i]);
        theirs = ours;
        Dx9TextureSort(ours.data(), n, [](const Dx9Texture* a, const Dx9Texture* b) {
            return a->firstLevel != b->firstLevel ? a->firstLevel < b->firstLevel : a->nearestDepth > b->nearestDepth;
        });
        std::sort(theirs.begin(), theirs.end(), [&](const Dx9Texture* a, const Dx9Texture* b) { return key(a) < key(b); });
        // Keys are compared, not pointers, because neither sort promises an order among equal
        // items.
        for (u32 i = 0; i < n; ++i)
            ASSERT_EQ(key(ours[i]), key(theirs[i])) << n << " " << i;
    }
    // Already sorted and reversed input: no deep stack.
    std::vector<Dx9Texture*> sorted;
    // Each item gets its own index as level, so after sorting the reversed list, position i must
    // hold level i.
    for (Dx9Texture& t : items) {
        t.firstLevel = u32(&t - items.data());
        sorted.push_back(&t);
    }
    std::reverse(sorted.begin(), sorted.end());
    Dx9TextureSort(sorted.data(), u32(sorted.size()),
                   [](const Dx9Texture* a, const Dx9Texture* b) { return a->firstLevel < b->firstLevel; });
    for (u32 i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i]->firstLevel, i);
}

// ---- Pixels on the OpenGL device ----

// The engine's source bytes by id, copied as they are: the device format of
// each engine format has the same layout.
std::map<u32, std::vector<u8>>& Sources() {
    // Shared through a function because CopyBlt is a plain callback with no context argument: the
    // test stores bytes under an id and the callback looks them up by the same id.
    static std::map<u32, std::vector<u8>> s_sources;
    return s_sources;
}
// Installed through an untyped slot, so the compiler does not check this signature against the
// caller's; it has to be kept in step by hand. The sources hold one level, hence the check for
// level 0.
void CopyBlt(u32 id, void* dst, u32 format, u32 pitch, u32 level) {
    EXPECT_EQ(level, 0u);
    const TexDef& d = Def(id);
    const bool block = format >= IMG_FMT_DXT1 && format <= IMG_FMT_DXT5;
    // Compressed formats are stored in rows of 4 x 4 blocks. A 16 x 16 DXT1 image of 128 bytes has
    // 4 such rows of 32 bytes. Rows are copied one at a time because the locked pitch may be
    // larger than the row.
    const u32 rows = block ? d.height / 4 : d.height;
    const std::vector<u8>& src = Sources()[id];
    const u32 row = u32(src.size()) / rows;
    for (u32 y = 0; y < rows; ++y)
        std::memcpy(static_cast<u8*>(dst) + u64(y) * pitch, src.data() + u64(y) * row, row);
}

// The layout must match the vertex format set in the test: a transformed position of four floats,
// then one pair of texture coordinates. The struct's size is also the stride of the draw call.
struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};

// Both back ends' textures drawn on the OpenGL device.
template <class B>
class DxTexturePixels : public DxDeviceKit<B> {
protected:
    void SetUp() override {
        saved_ = DxHooksOf<B>();
        this->KitSetUp([] {
            DxHooksOf<B>() = DxHooks<B>{};
            DxLendingOf<B>() = DxTextureLending<B>{nullptr, nullptr};
        });
        // Set after the kit has emptied the hooks, because doing it earlier would be undone.
        DxHooksOf<B>().crashText = [](const char*, const char*) {};
        DxFake().bank = 0;
        TexCallbacks();
    }
    void TearDown() override {
        this->KitDestroyDevices();
        DxHooksOf<B>() = saved_;
        this->KitTearDown();
    }
    // The fixed-function vertex format of the newer call or the older one.
    static void SetFvf(typename B::Device* dev, u32 fvf) {
        // Chosen at compile time, so each back end compiles just the call its own device type has.
        // The older interface takes the format code through SetVertexShader.
        if constexpr (B::kDx9)
            dev->device->SetFVF(fvf);
        else
            dev->device->SetVertexShader(fvf);
    }

    DxHooks<B> saved_{};
};
TYPED_TEST_SUITE(DxTexturePixels, DxBackEnds, DxTestNames);

// For each format, random bytes are uploaded, drawn at one texel per pixel and captured, then
// compared with an independent decoding: the oracle for plain formats, squish for compressed ones.
// It is a typed test, so it runs for both back ends.
TYPED_TEST(DxTexturePixels, EveryFormatDrawnOneToOneOnTheGlDevice) {
    using B = TypeParam;
    ASSERT_NE(DxGlExecutor(), nullptr);
    ImgConvRegisterAll();
    // The GL device and the copying callback are put in place before ReadyWith, which creates the
    // device.
    this->KitUseGlDevice();
    Eng().table.slot[GR_CB_TEXTURE_BLT] = P(&CopyBlt);
    DxFake().Set(0, GR_SET_WIDTH, 640);
    DxFake().Set(0, GR_SET_HEIGHT, 480);
    auto* dev = this->ReadyWith(0, &Eng().table);
    ASSERT_NE(dev->device, nullptr);
    const u32 W = dev->backBufferDesc.width, H = dev->backBufferDesc.height;

    struct Row {
        u32 format, bits;
    };
    const Row rows[] = {{IMG_FMT_ARGB8888, 32}, {IMG_FMT_XRGB8888, 32}, {IMG_FMT_ARGB4444, 16},
                        {IMG_FMT_ARGB1555, 16}, {IMG_FMT_RGB565, 16},   {IMG_FMT_RGB555, 16},
                        {IMG_FMT_AL88, 16},     {IMG_FMT_AL44, 8},      {IMG_FMT_L8, 8},
                        {IMG_FMT_A8, 8},        {IMG_FMT_DXT1, 4},      {IMG_FMT_DXT3, 8},
                        {IMG_FMT_DXT5, 8}};
    constexpr u32 kEdge = 16;
    u32 seed = 99;
    std::vector<std::string> requests;
    for (u32 i = 0; i < std::size(rows); ++i) {
        const u32 id = 100 + i;
        // A format the device does not offer would be replaced by another or a placeholder, so its
        // absence stops the test here.
        ASSERT_NE(dev->textureMask >> rows[i].format & 1, 0u) << rows[i].format;
        Eng().defs[id] = TexDef{0, kEdge, kEdge, 1, 0, {{rows[i].format, rows[i].bits}}};
        std::vector<u8>& src = Sources()[id];
        src.resize(kEdge * kEdge * rows[i].bits / 8);
        for (u8& b : src) {
            // The byte is taken from bits 16 to 23, because the low bits of such a generator
            // repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            b = u8(seed >> 16);
        }
        static const char* hex = "0123456789abcdef";
        std::string text;
        for (u8 b : src) {
            text += hex[b >> 4];
            text += hex[b & 15];
        }
        // Relies on the compressed formats coming last in the enum among those listed. The
        // requests are gathered so the oracle is asked once for the whole set.
        if (rows[i].format < IMG_FMT_DXT1)
            requests.push_back("unpack " + std::to_string(rows[i].format) + " " + text);
    }
    const auto unpacked = DxOracle(requests);

    auto& d = *dev->device;
    // Index into the oracle's answers, kept apart from i because the compressed rows made no
    // request.
    u32 next = 0;
    for (u32 i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.format);
        const u32 id = 100 + i;
        DxTextureT<B>* t = DxTextureCreate<B>(dev, id);
        ASSERT_EQ(t->format, r.format);
        // The colour and, beside it, the alpha as grey.
        ASSERT_EQ(DxDeviceOpenScene<B>(dev), 0u);
        // The depth test is on with the automatic depth buffer: cleared too.
        d.Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        this->SetFvf(dev, PLATGFX_FVF_XYZRHW | PlatGfxFvfTex(1));
        d.SetTextureStageState(1, PLATGFX_TSS_COLOROP, PLATGFX_TOP_DISABLE);
        d.SetTextureStageState(0, PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_SELECTARG1);
        d.SetTextureStageState(0, PLATGFX_TSS_ALPHAARG1, PLATGFX_TA_TEXTURE);
        d.SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_SELECTARG1);
        const i32 ids[1] = {i32(id)};
        DxTextureBindStages<B>(dev, 1, ids, 1.0f);
        for (u32 pass = 0; pass < 2; ++pass) {
            // The capture has no alpha channel, so the second pass draws alpha replicated into the
            // colour, 32 pixels to the right of the first.
            d.SetTextureStageState(0, PLATGFX_TSS_COLORARG1,
                                   PLATGFX_TA_TEXTURE | (pass ? PLATGFX_TA_ALPHAREPLICATE : 0));
            const float x0 = pass ? 32.0f : 0.0f, x1 = x0 + kEdge;
            // Direct3D 8 and 9 put pixel centres at whole coordinates. Moving the quad by half a
            // pixel makes pixel 0 sample u = 0.5 / 16, the centre of texel 0; without it samples
            // would fall on texel borders.
            ScreenVertex v[4] = {{x0 - 0.5f, -0.5f, 0.5f, 1, 0, 0},
                                 {x1 - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                                 {x0 - 0.5f, kEdge - 0.5f, 0.5f, 1, 0, 1},
                                 {x1 - 0.5f, kEdge - 0.5f, 0.5f, 1, 1, 1}};
            ASSERT_EQ(d.DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), PLATGFX_OK);
        }
        DxTextureUnbindStages<B>(dev);
        std::vector<u32> shot(W * H);
        GrDdiCmdCapture c{};
        c.convert = &GrDeviceCaptureConvert;
        c.dstFormat = IMG_FMT_XRGB8888;
        c.width = W;
        c.height = H;
        c.dst = shot.data();
        EXPECT_EQ(this->Run(0, DxRecords().Add(c, GR_DDI_CAPTURE)), 0u);

        std::vector<u32> want(kEdge * kEdge);
        if (r.format >= IMG_FMT_DXT1) {
            u8 rgba[kEdge * kEdge * 4];
            const int flags = r.format == IMG_FMT_DXT1 ? squish::kDxt1 : r.format == IMG_FMT_DXT3 ? squish::kDxt3
                                                                                                  : squish::kDxt5;
            // squish writes bytes in the order red, green, blue, alpha, and they are repacked
            // below into the same ARGB words the oracle gives.
            squish::DecompressImage(rgba, kEdge, kEdge, Sources()[id].data(), flags);
            for (u32 p = 0; p < kEdge * kEdge; ++p)
                want[p] = u32(rgba[4 * p + 3]) << 24 | u32(rgba[4 * p]) << 16 | u32(rgba[4 * p + 1]) << 8 |
                          rgba[4 * p + 2];
        } else {
            std::istringstream in(unpacked[next++]);
            for (u32& p : want)
                in >> std::hex >> p;
        }
        u32 wrong = 0;
        for (u32 y = 0; y < kEdge; ++y)
            for (u32 x = 0; x < kEdge; ++x) {
                const u32 w = want[y * kEdge + x], colour = shot[y * W + x], alpha = shot[y * W + 32 + x];
                // A difference of 1 per channel is allowed for rounding: 127 against 128 passes,
                // 126 does not. The larger value is the minuend, as the unsigned difference would
                // wrap otherwise.
                auto off = [](u32 a, u32 b) { return (a > b ? a - b : b - a) > 1; };
                bool bad = false;
                for (u32 s = 0; s < 24; s += 8)
                    bad |= off(colour >> s & 0xFF, w >> s & 0xFF);
                bad |= off(alpha & 0xFF, w >> 24);
                // Counts each bad pixel but reports just the first three, so that a wholly wrong
                // format does not flood the output.
                if (bad && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << " want " << std::hex << w << " got " << colour << " alpha "
                                  << alpha;
            }
        EXPECT_EQ(wrong, 0u);
    }
    // The device is destroyed while the executor hook is still set; the hook and the shared source
    // bytes are cleared after it.
    this->Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    DxHooksOf<B>().executor = nullptr;
    Sources().clear();
}

}  // namespace
