// Frame operations on the recording device: clear, clip planes, viewport,
// render targets with their depth surfaces, copy and read back, gamma, fog
// and haze; the numbers held against an outside oracle (numpy).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Frame.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgJpeg.h"
#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatGfxGl.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

using T = Dx9Traits;

// ---- Textures lent by a stand-in over the recording device ----

struct FakeTextures {
    // The map holds the one reference that CreateTexture gave for each texture, and TearDown
    // releases it. Ids must differ within a test, since a second entry under the same id would
    // overwrite the pointer still to be released.
    std::map<u32, PlatGfxTexture*> textures;
    std::map<u32, std::pair<u32, u32>> sizes;  // sizes of ids without a texture
};
// One shared state, because the lending functions are installed as plain function pointers and can
// carry none of their own. SetUp and TearDown both replace it whole, so nothing passes from one
// test to the next.
FakeTextures& Fake() {
    static FakeTextures s_fake;
    return s_fake;
}

// Any format besides the three listed comes back as IMG_FMT_COUNT, so a test that lends a texture
// in a new format has to add its case here.
ImgPixelFormat EngineFormat(u32 format) {
    switch (format) {
        case PLATGFX_FMT_A8R8G8B8: return IMG_FMT_ARGB8888;
        case PLATGFX_FMT_X8R8G8B8: return IMG_FMT_XRGB8888;
        case PLATGFX_FMT_R5G6B5: return IMG_FMT_RGB565;
        default: return IMG_FMT_COUNT;
    }
}

// Hands out level 0 of the texture itself when read is 0, otherwise a system-memory copy of its
// pixels. Either way the caller receives one reference and has to release it; the tests check this
// through RefCount. Format and size are written before any copying, so they are set even if the
// copy fails, while out is set only on success.
u32 FakeTarget(Dx9Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size, PlatGfxSurface** out) {
    auto it = Fake().textures.find(id);
    if (it == Fake().textures.end())
        return DDI_NO_VIDEO_MEMORY;
    PlatGfxSurfaceDesc d{};
    it->second->GetLevelDesc(0, &d);
    *format = EngineFormat(d.format);
    *size = ImgSize{d.width, d.height};
    PlatGfxSurface* level = nullptr;
    EXPECT_EQ(it->second->GetSurfaceLevel(0, &level), PLATGFX_OK);
    if (!read) {
        *out = level;
        return DDI_OK;
    }
    PlatGfxSurface* staging = nullptr;
    // The copy needs a system-memory surface of the same size and format as the level, because
    // GetRenderTargetData neither scales nor converts.
    EXPECT_EQ(dev->device->CreateOffscreenPlainSurface(d.width, d.height, d.format, PLATGFX_POOL_SYSTEMMEM, &staging,
                                                       nullptr),
              PLATGFX_OK);
    const PlatGfxResult r = dev->device->GetRenderTargetData(level, staging);
    // The level is only the source here, so its reference goes back at once, before the result is
    // looked at; both the failing and the succeeding path then have nothing but the staging
    // surface left to care for.
    level->Release();
    // ReadBackEdges reaches this path by scripting a failure of GetRenderTargetData and expects 7
    // from the read back.
    if (PlatGfxFailed(r)) {
        staging->Release();
        return DDI_FAILED;
    }
    *out = staging;
    return DDI_OK;
}

u32 FakeSize(Dx9Device*, u32 id, u32* width, u32* height) {
    // A plain size wins over a texture with the same id. This lets the viewport test use targets
    // such as 333 x 777, or a width of 0x80000000, without creating any texture. An id found in
    // neither map answers 0 and leaves width and height untouched.
    if (auto it = Fake().sizes.find(id); it != Fake().sizes.end()) {
        *width = it->second.first;
        *height = it->second.second;
        return 1;
    }
    auto it = Fake().textures.find(id);
    if (it == Fake().textures.end())
        return 0;
    PlatGfxSurfaceDesc d{};
    it->second->GetLevelDesc(0, &d);
    *width = d.width;
    *height = d.height;
    return 1;
}

// ---- What the conversion routine was given ----

struct Converted {
    // Together with bits this tells three outcomes apart: the routine never ran (0 calls), it ran
    // without pixels (bits false), or it ran with them.
    u32 calls = 0;
    void* dst = nullptr;
    u32 dstFormat = 0;
    ImgSize dstSize{}, srcSize{};
    u32 srcFormat = 0, pitch = 0;
    bool bits = false;
    std::vector<u8> pixels;  // rows without padding
};
Converted& Conv() {
    static Converted s_conv;
    return s_conv;
}

// Stands in for the conversion routine of a capture record. It converts nothing and never writes
// to dst; it only notes its arguments and copies the source pixels while they can still be read.
// Both size pointers are followed unchecked, but src may be null, which leaves bits false and the
// pixels empty.
void Capture(void* dst, u32 dstFormat, const ImgSize* dstSize, const void* src, u32 srcFormat, const ImgSize* srcSize,
             u32 pitch) {
    Converted& c = Conv();
    ++c.calls;
    c.dst = dst;
    c.dstFormat = dstFormat;
    c.dstSize = *dstSize;
    c.srcSize = *srcSize;
    c.srcFormat = srcFormat;
    c.pitch = pitch;
    c.bits = src != nullptr;
    // Emptied before the null test, so that a call without pixels cannot leave those of an earlier
    // read back standing.
    c.pixels.clear();
    if (src) {
        // Whole bytes per pixel, for example 2 for RGB565. A row of 640 such pixels copies 1280
        // bytes and then moves on by pitch, so padding at the row ends never reaches the list.
        const u32 bpp = ImgFmtGetBitsPerPixel(ImgPixelFormat(srcFormat)) / 8;
        for (u32 y = 0; y < srcSize->height; ++y) {
            // Widened to 64 bits before the multiplication, so that the offset of a late row
            // cannot wrap.
            const u8* row = static_cast<const u8*>(src) + u64(y) * pitch;
            c.pixels.insert(c.pixels.end(), row, row + u64(srcSize->width) * bpp);
        }
    }
}

// Fixture for the frame operations. SetUp installs clean hooks, settings and the lending
// functions; the helpers then build single command records. Some helpers call the Dx9 function
// directly and so see its raw result, others go through Run, where a lost device (2) is reported
// as 0.
class Dx9FrameTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        // Saved by value before anything resets the hooks, so that TearDown can put back exactly
        // what was there before the test.
        saved_ = *Dx9GetHooks();
        KitSetUp([] { *Dx9GetHooks() = Dx9Hooks{}; });
        // Full screen at 1024 x 768; the read-back formats use a window.
        DxFake().bank = 0;
        DxFake().Set(0, GR_SET_WIDTH, 1024);
        DxFake().Set(0, GR_SET_HEIGHT, 768);
        Fake() = FakeTextures{};
        Conv() = Converted{};
        *Dx9GetTextureLending() = Dx9TextureLending{&FakeTarget, &FakeSize};
    }
    void TearDown() override {
        // The textures go while their device still exists, and the map is emptied right after so
        // that no released pointer stays in it.
        for (auto& [id, t] : Fake().textures)
            t->Release();
        Fake() = FakeTextures{};
        // The devices are destroyed while the test's hooks and lending functions are still
        // installed; only then are the hooks restored and the lending cleared.
        KitDestroyDevices();
        *Dx9GetHooks() = saved_;
        *Dx9GetTextureLending() = Dx9TextureLending{};
        KitTearDown();
    }
    static Dx9Device* Ready() { return ReadyWith(0, DxFakeCallbacks()); }
    // Creates a texture with a single level as a render target and files it under id, where
    // FakeTarget and FakeSize find it. The returned pointer is borrowed: the map keeps the only
    // reference, so a test must not release it.
    static PlatGfxTexture* Target(Dx9Device* dev, u32 id, u32 w, u32 h, u32 format = PLATGFX_FMT_A8R8G8B8) {
        PlatGfxTexture* t = nullptr;
        EXPECT_EQ(dev->device->CreateTexture(w, h, 1, PLATGFX_USAGE_RENDERTARGET, format, PLATGFX_POOL_DEFAULT, &t,
                                             nullptr),
                  PLATGFX_OK);
        Fake().textures[id] = t;
        return t;
    }
    // The header is a view into the vector's own storage. It is valid only while the vector lives
    // and keeps its size, which is why callers hold the bytes in a named local.
    static GrDdiHeader* Record(std::vector<u8>* bytes) { return reinterpret_cast<GrDdiHeader*>(bytes->data()); }
    // Fills in the header and copies the record to raw bytes. The size covers the whole record
    // including the header, and h has to be the first member of Cmd, since Record reads the header
    // from the first byte.
    template <class Cmd>
    static std::vector<u8> Bytes(Cmd cmd, u32 opcode) {
        cmd.h.size = sizeof(Cmd);
        cmd.h.opcode = opcode;
        std::vector<u8> b(sizeof(Cmd));
        std::memcpy(b.data(), &cmd, sizeof(Cmd));
        return b;
    }
    // Calls the function directly, so a lost device shows as 2. The id 0xFFFFFFFF selects the back
    // buffer and is kept as -1.
    static u32 SetTarget(Dx9Device* dev, u32 id, u32 depth) {
        GrDdiCmdRenderTarget c{};
        c.textureId = id;
        c.depth = depth;
        auto b = Bytes(c, GR_DDI_RENDER_TARGET);
        return Dx9SetRenderTarget(dev, Record(&b));
    }
    // Also a direct call. With the defaults there is no destination and a size of 0 x 0, which is
    // enough for tests that only look at what Capture was given.
    static u32 ReadBack(Dx9Device* dev, void* dst = nullptr, u32 width = 0, u32 height = 0) {
        GrDdiCmdCapture c{};
        c.convert = &Capture;
        c.dstFormat = IMG_FMT_XRGB8888;
        c.width = width;
        c.height = height;
        c.dst = dst;
        auto b = Bytes(c, GR_DDI_CAPTURE);
        return Dx9ReadBack(dev, Record(&b));
    }
    // Goes through Run and therefore cannot show a lost device; ClearFlags calls the handler
    // itself for that case.
    static u32 Clear(u32 flags, u32 color) {
        GrDdiCmdClear c{};
        c.flags = flags;
        c.color = color;
        return Run(0, DxRecords().Add(c, GR_DDI_CLEAR));
    }

    Dx9Hooks saved_{};
};

// ---- Render targets ----

TEST_F(Dx9FrameTest, RenderTargetDepthSurfaces) {
    Dx9Device* dev = Ready();
    ASSERT_EQ(dev->backBufferDesc.width, 1024u);
    ASSERT_EQ(dev->backBufferDesc.height, 768u);
    Target(dev, 1, 2048, 2048);
    Target(dev, 2, 512, 4096);
    Target(dev, 3, 1024, 1024);
    Target(dev, 4, 256, 256);
    // Remembered before any target is set, so that later checks can tell by address whether the
    // back buffer's depth or the extra surface is bound.
    PlatGfxSurface* bbDepth = dev->device->DepthStencil();
    ASSERT_NE(bbDepth, nullptr);

    enum Depth { kBackBuffer, kExtra, kNone };
    struct Row {
        const char* what;
        u32 id, depth, compat;
        Depth expect;
        u32 extraW, extraH, creates;
    };
    // The order of the rows matters, as the extra surface lives on from one to the next. It grows
    // in each direction on its own: 2048 x 2048 followed by 512 x 4096 gives 2048 x 4096. The 1024
    // x 1024 target is taller than the 768 lines of the back buffer, so it cannot share that
    // depth, but it fits the extra surface without a new creation.
    const Row rows[] = {
        {"2048 x 2048 grows the extra surface", 1, 1, 0, kExtra, 2048, 2048, 1},
        {"512 x 4096 grows it to 2048 x 4096", 2, 1, 0, kExtra, 2048, 4096, 1},
        {"1024 x 1024 fits the extra surface", 3, 1, 0, kExtra, 2048, 4096, 0},
        {"256 x 256 uses the back buffer's depth", 4, 1, 0, kBackBuffer, 2048, 4096, 0},
        {"without depth: none", 4, 0, 0, kNone, 2048, 4096, 0},
        {"without depth but compat 0x800000", 4, 0, DX_COMPAT_RT_DEPTH, kBackBuffer, 2048, 4096, 0},
    };
    const u32 compat = dev->adapter.compatFlags;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, so the creations and evictions counted below belong to this row
        // alone.
        PlatGfxLogClear();
        // Built from the base flags each time, so a flag set by one row does not stay on for the
        // next.
        dev->adapter.compatFlags = compat | r.compat;
        EXPECT_EQ(SetTarget(dev, r.id, r.depth), 0u);
        EXPECT_EQ(dev->renderTarget, i32(r.id));
        EXPECT_EQ(dev->noDepthTarget, r.depth == 0 ? 1u : 0u);
        EXPECT_EQ(dev->device->RenderTarget()->Container(), Fake().textures[r.id]);
        PlatGfxSurface* want = r.expect == kBackBuffer ? bbDepth : r.expect == kExtra ? dev->extraDepth : nullptr;
        EXPECT_EQ(dev->device->DepthStencil(), want);
        EXPECT_EQ(dev->extraDepthWidth, r.extraW);
        EXPECT_EQ(dev->extraDepthHeight, r.extraH);
        const auto creates = Calls("CreateDepthStencilSurface");
        ASSERT_EQ(creates.size(), r.creates);
        // Managed resources are evicted once for each creation of the surface and not at all when
        // an existing one is used again.
        EXPECT_EQ(Calls("EvictManagedResources").size(), r.creates);
        if (r.creates) {
            // The logged arguments are width, height, format, multisample type and quality, then
            // the discard flag, followed by the result.
            EXPECT_EQ(creates[0], std::to_string(r.extraW) + ", " + std::to_string(r.extraH) + ", " +
                                      std::to_string(dev->depthFormat) + ", 0, 0, 1 = 0x0");
        }
        // The viewport is the back buffer's business only.
        EXPECT_TRUE(Calls("SetViewport").empty());
    }
    dev->adapter.compatFlags = compat;

    PlatGfxLogClear();
    // The depth word is 0 here, yet the back buffer still gets its own depth surface: the word
    // counts for textures only. Going back also sends the viewport again, which the texture
    // targets above did not do.
    EXPECT_EQ(SetTarget(dev, 0xFFFFFFFF, 0), 0u);
    EXPECT_EQ(dev->renderTarget, -1);
    EXPECT_EQ(dev->device->RenderTarget(), dev->device->BackBuffer());
    EXPECT_EQ(dev->device->DepthStencil(), bbDepth);
    EXPECT_EQ(Calls("SetViewport"), (std::vector<std::string>{"0, 0, 1024, 768, 0, 1 = 0x0"}));

    // Multisampling: the back buffer's depth is never shared.
    dev->multiSampleType = 2;
    EXPECT_EQ(SetTarget(dev, 4, 1), 0u);
    // The same 256 x 256 texture was given the back buffer's depth in the table above; only the
    // multisample type, set by hand, makes the difference.
    EXPECT_EQ(dev->device->DepthStencil(), dev->extraDepth);
    dev->multiSampleType = 0;
}

TEST_F(Dx9FrameTest, RenderTargetFailures) {
    Dx9Device* dev = Ready();
    // 4096 x 4096 fits neither the back buffer's depth nor an extra surface, as none exists yet,
    // so setting this target must try to create one and meets the scripted failure.
    PlatGfxTexture* big = Target(dev, 1, 4096, 4096);
    Target(dev, 2, 256, 256);

    // No video memory for the depth surface: the target is set without one.
    PlatGfxScriptFail("CreateDepthStencilSurface", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(SetTarget(dev, 1, 1), 8u);
    EXPECT_EQ(dev->device->RenderTarget()->Container(), big);
    EXPECT_EQ(dev->device->DepthStencil(), nullptr);
    EXPECT_EQ(dev->extraDepth, nullptr);

    // The driver's internal error: 3, the flag, and the surface let go.
    const u32 refs = big->RefCount();
    PlatGfxScriptFail("SetRenderTarget", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    EXPECT_EQ(SetTarget(dev, 2, 1), 3u);
    EXPECT_EQ(dev->internalError, 1u);
    EXPECT_EQ(big->RefCount(), refs);
    // Reset by hand, as is the lost flag further down, so that the next step starts from a working
    // device.
    dev->internalError = 0;

    // A texture without a surface answers what the lookup said.
    EXPECT_EQ(SetTarget(dev, 9, 1), 8u);

    dev->lost = 1;
    EXPECT_EQ(SetTarget(dev, 2, 1), 2u);
    dev->lost = 0;

    PlatGfxScriptFail("CreateDepthStencilSurface", 1, PLATGFX_ERR_INVALIDCALL);
    // A death test runs its statement in a child process. In this process the scripted failure is
    // therefore still waiting, and the next call avoids it by choosing the back buffer, which
    // needs no new depth surface.
    EXPECT_DEATH(SetTarget(dev, 1, 1), "FAILED");
    EXPECT_EQ(SetTarget(dev, 0xFFFFFFFF, 0), 0u);
}

// ---- Copy into a texture ----

TEST_F(Dx9FrameTest, CopyTheBackBufferIntoATexture) {
    Dx9Device* dev = Ready();
    // The copy wants the size and format of the back buffer. This texture has both, so its bytes
    // can be compared directly; texture 2 has the format but only 256 x 256 pixels.
    PlatGfxTexture* same = Target(dev, 1, 1024, 768, PLATGFX_FMT_X8R8G8B8);
    Target(dev, 2, 256, 256, PLATGFX_FMT_X8R8G8B8);
    // Gives the back buffer a known colour and opens the scene, so that the copy can be seen to
    // close it again.
    EXPECT_EQ(Clear(1, 0xFF336699), 0u);
    EXPECT_EQ(dev->sceneOpen, 1u);
    GrDdiCmdWord w{};
    w.value = 1;
    EXPECT_EQ(Run(0, DxRecords().Add(w, GR_DDI_COPY_TO_TEXTURE)), 0u);
    EXPECT_EQ(dev->sceneOpen, 0u);
    EXPECT_EQ(Calls("StretchRect").size(), 1u);
    EXPECT_EQ(same->Level(0, 0)->Image().bytes, dev->device->BackBuffer()->Image().bytes);

    w.value = 2;
    EXPECT_EQ(Run(0, DxRecords().Add(w, GR_DDI_COPY_TO_TEXTURE)), 7u);
    w.value = 9;  // no surface
    EXPECT_EQ(Run(0, DxRecords().Add(w, GR_DDI_COPY_TO_TEXTURE)), 7u);
    // Still the one call from the good copy: the wrong size and the unknown id were both refused
    // before the device was asked.
    EXPECT_EQ(Calls("StretchRect").size(), 1u);

    // The entry turns 2 into 0: the handler itself tells.
    w.value = 1;
    auto copy = Bytes(w, GR_DDI_COPY_TO_TEXTURE);
    auto handler = DxS<T>().handlers[GR_DDI_COPY_TO_TEXTURE];
    PlatGfxScriptFail("StretchRect", 1, PLATGFX_ERR_DEVICELOST);
    EXPECT_EQ(handler(dev, Record(&copy)), 2u);
    dev->lost = 1;
    EXPECT_EQ(handler(dev, Record(&copy)), 2u);
    dev->lost = 0;
    // Only the map's own reference is left, so the success, the failed copy and the lost device
    // have all given back whatever surface they took.
    EXPECT_EQ(same->RefCount(), 1u);

    PlatGfxScriptFail("StretchRect", 1, PLATGFX_ERR_INVALIDCALL);
    EXPECT_DEATH(Run(0, DxRecords().Add(w, GR_DDI_COPY_TO_TEXTURE)), "FAILED");
    // Texture 2 becomes the target while the copy still names texture 1. The copy is thus fatal as
    // soon as any texture is the render target, not only when it is the destination.
    EXPECT_EQ(SetTarget(dev, 2, 0), 0u);
    EXPECT_DEATH(Run(0, DxRecords().Add(w, GR_DDI_COPY_TO_TEXTURE)), "texture is the render target");
}

TEST_F(Dx9FrameTest, HandlersWithoutAGraphicsDevice) {
    // Create alone fills the slot without making a graphics device, the state in which these
    // handlers must stop with a message instead of following a null pointer.
    ASSERT_EQ(Create(), 0u);
    GrDdiCmdWord w{};
    EXPECT_DEATH(Run(0, DxRecords().Add(w, GR_DDI_COPY_TO_TEXTURE)), "without a graphics device");
    GrDdiCmdClipPlanes p{};
    EXPECT_DEATH(Run(0, DxRecords().Add(p, GR_DDI_CLIP_PLANES)), "without a graphics device");
    GrDdiCmdViewport v{};
    // Without this word the handler would only store the rectangle and never reach the check, as
    // the last step of this test shows.
    v.appliedNow = 1;
    EXPECT_DEATH(Run(0, DxRecords().Add(v, GR_DDI_VIEWPORT)), "without a graphics device");
    GrDdiCmdRenderTarget t{};
    EXPECT_DEATH(Run(0, DxRecords().Add(t, GR_DDI_RENDER_TARGET)), "without a graphics device");
    // Stored without being applied needs no graphics device.
    v.appliedNow = 0;
    v.x1 = 0.5f;
    EXPECT_EQ(Run(0, DxRecords().Add(v, GR_DDI_VIEWPORT)), 0u);
    // The rectangle is stored as x0, y0, x1, y1, so index 2 is x1.
    EXPECT_EQ(DxSlot<T>(0)->viewport[2], 0.5f);
}

// ---- Clear ----

TEST_F(Dx9FrameTest, ClearFlags) {
    Dx9Device* dev = Ready();
    ASSERT_EQ(dev->depthHasStencil, 1u);
    struct Row {
        u32 flags;
        i32 target;
        u32 compat, stencil;
        u32 expect;
    };
    // Bit 1 is colour, 2 depth and 4 stencil. With the compat flag, flags 0 on the back buffer
    // become 0 | 1 = 1, while 2 on target 4 stays 2. Without a stencil in the depth buffer, 6
    // loses its bit 4 and becomes 2.
    const Row rows[] = {
        {1, -1, 0, 1, 0x1},
        {0, -1, DX_COMPAT_CLEAR_COLOR, 1, 0x1},   // colour always on the back buffer
        {2, 4, DX_COMPAT_CLEAR_COLOR, 1, 0x2},    // but not on a texture
        {6, -1, 0, 1, 0x6},
        {6, -1, 0, 0, 0x2},  // no stencil in the depth buffer
        {7, -1, 0, 1, 0x7},
    };
    // Taken out of the base flags, so that only the rows that name it switch it on.
    const u32 compat = dev->adapter.compatFlags & ~DX_COMPAT_CLEAR_COLOR;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        PlatGfxLogClear();
        dev->adapter.compatFlags = compat | r.compat;
        // Set by hand in the bookkeeping only; no texture 4 exists, and the clear still goes to
        // the surface bound on the device.
        dev->renderTarget = r.target;
        dev->depthHasStencil = r.stencil;
        EXPECT_EQ(Clear(r.flags, 0xFF102030), 0u);
        EXPECT_EQ(dev->sceneOpen, 1u);
        const auto clears = Calls("Clear");
        ASSERT_EQ(clears.size(), 1u);
        // Only the arguments are compared; the text from the equals sign on is the result of the
        // call.
        EXPECT_EQ(clears[0].substr(0, clears[0].find(" =")),
                  "0, null, " + PlatGfxHex(r.expect) + ", 0xff102030, 1, 0");
    }
    dev->renderTarget = -1;
    dev->depthHasStencil = 1;
    dev->adapter.compatFlags = compat;
    // Depth on a target without depth is the caller's fault; colour is fine.
    dev->noDepthTarget = 1;
    EXPECT_EQ(Clear(1, 0), 0u);
    EXPECT_DEATH(Clear(2, 0), "without depth");
    EXPECT_DEATH(Clear(4, 0), "without depth");
    // A device that stays lost cannot open the scene.
    dev->noDepthTarget = 0;
    // The scene is ended on the device and marked closed, so the handler has to open it again and
    // runs into the loss. It is called directly because Run would turn the 2 into 0.
    dev->device->EndScene();
    dev->sceneOpen = 0;
    dev->device->LoseDevice(100);
    dev->lost = 1;
    GrDdiCmdClear c{};
    c.flags = 1;
    auto b = Bytes(c, GR_DDI_CLEAR);
    EXPECT_EQ(DxS<T>().handlers[GR_DDI_CLEAR](dev, Record(&b)), 2u);
}

// ---- Fog and haze ----

TEST_F(Dx9FrameTest, FogAndHaze) {
    // Fog and haze are only values kept in the slot, so this test needs no graphics device.
    ASSERT_EQ(Create(), 0u);
    Dx9Device* dev = DxSlot<T>(0);
    struct Row {
        float start, end;
        u32 on;
    };
    // Fog is on only when the end is positive and lies beyond the start. The row from -5 to 0 has
    // a proper range but an end of 0, and 50 to 40 runs backwards, so both switch it off.
    for (const Row& r : {Row{10, 110, 1}, Row{5, 0, 0}, Row{-5, 0, 0}, Row{0, 0, 0}, Row{50, 40, 0}}) {
        SCOPED_TRACE(r.end);
        dev->fogOn = 1;
        // A marker no row uses as its start; finding it afterwards proves that switching fog off
        // left the stored values alone.
        dev->fogStart = 123;
        GrDdiCmdFog f{};
        f.color = 0x80FF8040;
        f.start = r.start;
        f.end = r.end;
        EXPECT_EQ(Run(0, DxRecords().Add(f, GR_DDI_FOG)), 0u);
        EXPECT_EQ(dev->fogOn, r.on);
        if (r.on) {
            EXPECT_EQ(dev->fogArgb, 0x80FF8040u);
            EXPECT_EQ(dev->fogStart, 10.0f);
            EXPECT_EQ(dev->fogEnd, 110.0f);
            // The range is 110 - 10 = 100, which gives 1 / 100 = 0.01 and 110 / 100 = 1.1. With
            // these, 1.1 - 0.01 * d runs from 1 at distance 10 to 0 at distance 110.
            EXPECT_FLOAT_EQ(dev->fogInvRange, 0.01f);
            EXPECT_FLOAT_EQ(dev->fogEndRatio, 1.1f);
            EXPECT_EQ(dev->fogColor[0], 1.0f);
            EXPECT_FLOAT_EQ(dev->fogColor[1], 128.0f / 255.0f);
            EXPECT_FLOAT_EQ(dev->fogColor[2], 64.0f / 255.0f);
            // The record's alpha is 0x80, but the stored colour always gets 1 there; only fogArgb
            // keeps the original alpha.
            EXPECT_EQ(dev->fogColor[3], 1.0f);
        } else {
            EXPECT_EQ(dev->fogStart, 123.0f);  // only the flag changes
        }
    }

    GrDdiCmdHaze h{};
    h.start = 100;
    h.end = 300;
    EXPECT_EQ(Run(0, DxRecords().Add(h, GR_DDI_HAZE)), 0u);
    EXPECT_EQ(dev->hazeOn, 1u);
    EXPECT_EQ(dev->hazeStart, 100.0f);
    // The range is 300 - 100 = 200, so the halved inverse is 1 / (2 * 200), the plain one 1 / 200
    // and the end ratio 300 / 200 = 1.5.
    EXPECT_FLOAT_EQ(dev->hazeHalfInvRange, 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(dev->hazeInvRange, 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(dev->hazeEndRatio, 1.5f);
    // Adapters without haze keep it as it was.
    dev->adapter.compatFlags |= DX_COMPAT_NO_HAZE;
    // A start equal to the end would normally switch haze off, as the loop below shows. That it
    // stays on here proves the whole record was ignored.
    h.start = 300;
    EXPECT_EQ(Run(0, DxRecords().Add(h, GR_DDI_HAZE)), 0u);
    EXPECT_EQ(dev->hazeOn, 1u);
    EXPECT_EQ(dev->hazeStart, 100.0f);
    dev->adapter.compatFlags &= ~DX_COMPAT_NO_HAZE;
    // Equal to the end and beyond it: both leave no range to divide by, so haze goes off and the
    // stored start of 100 stays.
    for (float start : {300.0f, 400.0f}) {
        dev->hazeOn = 1;
        h.start = start;
        EXPECT_EQ(Run(0, DxRecords().Add(h, GR_DDI_HAZE)), 0u);
        EXPECT_EQ(dev->hazeOn, 0u);
        EXPECT_EQ(dev->hazeStart, 100.0f);
    }
}

// ---- Viewport ----

TEST_F(Dx9FrameTest, ViewportRoundsLikeTheOracle) {
    Dx9Device* dev = Ready();
    struct Row {
        u32 w, h;
        float x0, y0, x1, y1;
    };
    const Row rows[] = {
        {1024, 768, 0, 0, 1, 1},          {1024, 768, 0, 0.25f, 1, 0.75f}, {1024, 768, 0.1f, 0.2f, 0.3f, 0.9f},
        {1024, 768, 0.5f, 0.5f, 0.5f, 0.5f}, {1000, 600, 0.0005f, 0.00125f, 0.9995f, 0.99875f},
        {333, 777, 1 / 3.0f, 1 / 7.0f, 2 / 3.0f, 6 / 7.0f}, {3, 5, 0.5f, 0.5f, 0.8333333f, 0.9f},
        {2048, 2048, 0.123456f, 0.654321f, 0.9f, 0.99f},  {1, 1, 0.5f, 0.5f, 1, 1},
    };
    std::vector<std::string> requests;
    for (const Row& r : rows) {
        char line[256];
        // Nine significant digits are enough to bring a float back exactly, so the oracle rounds
        // the very same values as the code under test.
        std::snprintf(line, sizeof line, "viewport %u %u %.9g %.9g %.9g %.9g", r.w, r.h, r.x0, r.y0, r.x1, r.y1);
        requests.push_back(line);
    }
    const auto expect = DxOracle(requests);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(requests[i]);
        // Id 7 has no texture, only a size, and that size is what the fractions of the rectangle
        // are multiplied by.
        Fake().sizes[7] = {r.w, r.h};
        dev->renderTarget = 7;
        GrDdiCmdViewport v{};
        v.x0 = r.x0, v.y0 = r.y0, v.x1 = r.x1, v.y1 = r.y1;
        v.appliedNow = 1;
        PlatGfxLogClear();
        EXPECT_EQ(Run(0, DxRecords().Add(v, GR_DDI_VIEWPORT)), 0u);
        const auto calls = Calls("SetViewport");
        ASSERT_EQ(calls.size(), 1u);
        u32 x, y, w, h;
        ASSERT_EQ(std::sscanf(calls[0].c_str(), "%u, %u, %u, %u", &x, &y, &w, &h), 4);
        EXPECT_EQ(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h),
                  expect[i]);
    }
    // On the back buffer itself, accepted by the device.
    dev->renderTarget = -1;
    GrDdiCmdViewport v{};
    v.y0 = 0.25f, v.x1 = 1, v.y1 = 0.75f, v.appliedNow = 1;
    EXPECT_EQ(Run(0, DxRecords().Add(v, GR_DDI_VIEWPORT)), 0u);
    // 0.25 * 768 = 192 for the top, and (0.75 - 0.25) * 768 = 384 for the height.
    EXPECT_EQ(dev->device->Viewport().y, 192u);
    EXPECT_EQ(dev->device->Viewport().height, 384u);
    EXPECT_EQ(Dx9SetViewport(dev), 0u);
    // Not sent while lost, nor without the send word.
    PlatGfxLogClear();
    v.appliedNow = 0;
    EXPECT_EQ(Run(0, DxRecords().Add(v, GR_DDI_VIEWPORT)), 0u);
    dev->lost = 1;
    v.appliedNow = 1;
    EXPECT_EQ(Run(0, DxRecords().Add(v, GR_DDI_VIEWPORT)), 0u);
    dev->lost = 0;
    // Covers both runs above: the one without the send word and the one while lost, which still
    // answers 0.
    EXPECT_TRUE(Calls("SetViewport").empty());
    // A target larger than the device allows: 7.
    Fake().sizes[7] = {4096, 4096};
    dev->renderTarget = 7;
    EXPECT_EQ(Dx9SetViewport(dev), 7u);
    // A size negative as a signed number is fatal.
    Fake().sizes[7] = {0x80000000u, 16};
    EXPECT_DEATH(Dx9SetViewport(dev), "negative");
    dev->renderTarget = -1;
}

// ---- Gamma ----

TEST_F(Dx9FrameTest, GammaRampMatchesTheOracle) {
    Dx9Device* dev = Ready();
    dev->adapter.capsFlags |= DX_CAPS_GAMMA;
    // The device starts with the plain ramp, which gamma 1 gives: start elsewhere.
    const u32 settings[] = {32768, 65536, 98304, 0, 131072, 20000};
    std::vector<std::string> requests;
    for (u32 s : settings)
        requests.push_back("gamma " + std::to_string(s));
    // Added after the settings, so the loop below does not reach it and its answer is the last
    // line.
    requests.push_back("gamma 1");
    const auto lines = DxOracle(requests);
    for (size_t k = 0; k < std::size(settings); ++k) {
        SCOPED_TRACE(settings[k]);
        std::istringstream in(lines[k]);
        std::vector<u32> want(256);
        for (u32& v : want)
            in >> v;
        DxFake().Set(0, GR_SET_GAMMA, settings[k]);
        // The first pass sends the ramp as computed, the second repeats it with the last entry
        // changed, for example 65535 to 65534, and the third is back to the computed one. The flip
        // thus alternates and does not pile up.
        for (u32 pass = 0; pass < 3; ++pass) {
            Dx9ApplyGamma(dev);
            const PlatGfxGammaRamp& got = dev->device->GammaRamp();
            // The same ramp twice in a row: the driver sees bit 0 of the
            // last entries flipped.
            const u32 flip = pass == 1 ? 1 : 0;
            for (u32 i = 0; i < 256; ++i) {
                const u32 w = i == 255 ? want[i] ^ flip : want[i];
                ASSERT_EQ(got.red[i], w) << i;
                ASSERT_EQ(got.green[i], w) << i;
                ASSERT_EQ(got.blue[i], w) << i;
            }
        }
    }
    // The strongest setting: the top entry stays at the ramp's top instead
    // of wrapping.
    std::istringstream in(lines.back());
    // Read as floating point because the oracle's unclamped top value goes beyond what 16 bits can
    // hold.
    std::vector<double> raw(256);
    for (double& v : raw)
        in >> v;
    EXPECT_GT(raw[255], 65535.0);
    DxFake().Set(0, GR_SET_GAMMA, 1);
    Dx9ApplyGamma(dev);
    EXPECT_EQ(dev->device->GammaRamp().red[255], 65535u);
    // The conversion to u16 cuts off the fraction, so the ramp is expected to be truncated, not
    // rounded.
    EXPECT_EQ(dev->device->GammaRamp().red[254], u16(raw[254]));

    // Without the capability or the setting nothing is sent.
    const PlatGfxGammaRamp before = dev->device->GammaRamp();
    // A different setting from the one last sent, so a ramp sent by mistake would change the
    // comparison.
    DxFake().Set(0, GR_SET_GAMMA, 32768);
    dev->adapter.capsFlags &= ~DX_CAPS_GAMMA;
    Dx9ApplyGamma(dev);
    EXPECT_EQ(std::memcmp(&before, &dev->device->GammaRamp(), sizeof before), 0);
    dev->adapter.capsFlags |= DX_CAPS_GAMMA;
    // The settings are marked as present by one bit each; clearing the bit makes the setting
    // undefined without touching its value.
    DxFake().defined[0] &= ~(1u << GR_SET_GAMMA);
    Dx9ApplyGamma(dev);
    EXPECT_EQ(std::memcmp(&before, &dev->device->GammaRamp(), sizeof before), 0);
}

// ---- Clip planes ----

TEST_F(Dx9FrameTest, ClipPlanes) {
    Dx9Device* dev = Ready();
    const float planes[3][4] = {{1, 0, 0, -5}, {0, -1, 0.5f, 2}, {0.25f, 0.5f, -0.75f, 1}};
    // Builds a clip-plane record: the fixed part followed by n planes of 16 bytes, four floats
    // each. n may be at most 3, the number of planes above. A size of 0 means the true length.
    auto record = [&](u32 n, u32 send, u32 size) {
        std::vector<u8> b(sizeof(GrDdiCmdClipPlanes) + 16 * n);
        GrDdiCmdClipPlanes c{};
        c.h.size = size ? size : u32(b.size());
        c.h.opcode = GR_DDI_CLIP_PLANES;
        c.appliedNow = send;
        c.count = n;
        std::memcpy(b.data(), &c, sizeof c);
        std::memcpy(b.data() + sizeof c, planes, 16 * n);
        return b;
    };
    auto run = [&](std::vector<u8> b) { return DxExecute<T>(0, u32(b.size()), b.data()); };
    const u32 compat = dev->adapter.compatFlags & ~DX_COMPAT_NO_CLIP_PLANES;

    // Every HAL adapter is marked: stored, counted, never sent.
    dev->adapter.compatFlags = compat | DX_COMPAT_NO_CLIP_PLANES;
    PlatGfxLogClear();
    EXPECT_EQ(run(record(3, 1, 0)), 0u);
    EXPECT_EQ(dev->clipPlaneCount, 3u);
    EXPECT_TRUE(Calls("SetClipPlane").empty());

    dev->adapter.compatFlags = compat;
    EXPECT_EQ(run(record(2, 0, 0)), 0u);  // stored only
    EXPECT_TRUE(Calls("SetClipPlane").empty());
    EXPECT_EQ(dev->clipPlanes.Count(), 2u);
    // A marker for some earlier view. Sending new planes without a matrix must reset it to -1,
    // since what the device then holds belongs to no view.
    dev->clipViewId = 4;
    EXPECT_EQ(run(record(3, 1, 0)), 0u);
    EXPECT_EQ(Calls("SetClipPlane").size(), 3u);
    EXPECT_EQ(dev->clipViewId, -1);
    // One bit for each plane: three planes give binary 111, which is 7. Further down, one plane
    // gives 1 and none gives 0.
    EXPECT_EQ(dev->device->RenderState(PLATGFX_RS_CLIPPLANEENABLE), 7u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(dev->device->ClipPlane(i), planes[i], 16), 0) << i;

    // Through a matrix, as row vectors.
    PlatGfxMatrix m;
    // Deliberately not symmetric, so a transposed multiplication is noticed. Read by rows, the
    // first component of plane (1, 0, 0, -5) is 1 * 2 - 5 * 4 = -18; by columns it would be 1 * 2
    // - 5 * 1 = -3.
    const float mv[16] = {2, 0.5f, 0, 1, -1, 3, 0.25f, 0, 0, 0, 1.5f, -2, 4, -3, 2, 1};
    std::memcpy(m.m, mv, sizeof mv);
    std::vector<std::string> requests;
    for (const auto& p : planes) {
        std::ostringstream s;
        s.precision(9);
        s << "plane";
        for (float v : p)
            s << " " << v;
        for (float v : mv)
            s << " " << v;
        requests.push_back(s.str());
    }
    const auto expect = DxOracle(requests);
    Dx9ClipPlanesRefresh(dev, &m, 12);
    EXPECT_EQ(dev->clipViewId, 12);
    for (u32 i = 0; i < 3; ++i) {
        std::istringstream in(expect[i]);
        for (u32 j = 0; j < 4; ++j) {
            double want;
            in >> want;
            // The allowed error grows with the value but never falls below 1e-5, so that results
            // near 0 do not demand an exact match.
            EXPECT_NEAR(dev->device->ClipPlane(i)[j], want, 1e-5 * (1 + std::fabs(want))) << i << " " << j;
        }
    }
    // Each refresh has to start from the planes as given; transforming the stored ones would add
    // one view's matrix on top of another's.
    EXPECT_EQ(dev->clipPlanes[0].v[3], -5.0f);  // the stored planes stay as given
    EXPECT_DEATH(Dx9ClipPlanesRefresh(dev, nullptr, 3), "without its matrix");

    // Fewer planes; a lost device stores without sending.
    EXPECT_EQ(run(record(1, 1, 0)), 0u);
    EXPECT_EQ(dev->device->RenderState(PLATGFX_RS_CLIPPLANEENABLE), 1u);
    EXPECT_EQ(run(record(0, 1, 0)), 0u);
    EXPECT_EQ(dev->device->RenderState(PLATGFX_RS_CLIPPLANEENABLE), 0u);
    dev->lost = 1;
    PlatGfxLogClear();
    EXPECT_EQ(run(record(2, 1, 0)), 0u);
    EXPECT_TRUE(Calls("SetClipPlane").empty());
    EXPECT_EQ(dev->clipPlanes.Count(), 2u);
    dev->lost = 0;
    // More planes than the device has: 7.
    for (u32 i = 0; i < 7; ++i)
        *dev->clipPlanes.Add() = DxPlane{{0, 0, 1, 0}};
    // Two planes were stored by the last record and seven added by hand, nine in all. The list
    // takes them; it is the sending that answers 7.
    EXPECT_EQ(Dx9SetClipPlanes(dev, nullptr), 7u);

    // A count the record does not hold.
    auto shortRecord = record(3, 1, 0);
    // The count still says 3, which needs 48 bytes, but only 32 follow the fixed part. The
    // header's size is corrected to match, so that the count alone is wrong.
    shortRecord.resize(sizeof(GrDdiCmdClipPlanes) + 32);
    reinterpret_cast<GrDdiHeader*>(shortRecord.data())->size = u32(shortRecord.size());
    EXPECT_DEATH(run(shortRecord), "beyond the record");
    auto huge = record(0, 1, 0);
    // 0x10000000 planes of 16 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. The bounds
    // check has to catch this count without being fooled by the wrap.
    reinterpret_cast<GrDdiCmdClipPlanes*>(huge.data())->count = 0x10000000;
    EXPECT_DEATH(run(huge), "beyond the record");
}

// ---- Read back ----

struct FormatRow {
    u32 format;
    ImgPixelFormat expect;
};

TEST_F(Dx9FrameTest, ReadBackInEveryBackBufferFormat) {
    // Formats with unused X bits are reported under the matching alpha format, so X8R8G8B8 arrives
    // as ARGB8888. A lent texture instead carries whatever EngineFormat says.
    const FormatRow rows[] = {
        {PLATGFX_FMT_R8G8B8, IMG_FMT_RGB888},     {PLATGFX_FMT_A8R8G8B8, IMG_FMT_ARGB8888},
        {PLATGFX_FMT_X8R8G8B8, IMG_FMT_ARGB8888}, {PLATGFX_FMT_R5G6B5, IMG_FMT_RGB565},
        {PLATGFX_FMT_X1R5G5B5, IMG_FMT_ARGB1555}, {PLATGFX_FMT_A1R5G5B5, IMG_FMT_ARGB1555},
        {PLATGFX_FMT_A4R4G4B4, IMG_FMT_ARGB4444}, {PLATGFX_FMT_X4R4G4B4, IMG_FMT_ARGB4444},
    };
    // Four different channel values, so that swapped channels cannot go unnoticed.
    const u32 colour = 0xC0A05A3C;
    std::vector<std::string> requests;
    for (const FormatRow& r : rows)
        requests.push_back("pack " + std::to_string(r.format) + " " + std::to_string(colour));
    const auto packed = DxOracle(requests);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const FormatRow& r = rows[i];
        SCOPED_TRACE(r.format);
        // Every row needs a new device on a differently configured system. The pair is called by
        // hand in this order because the framework has already run SetUp before the loop and will
        // run TearDown after it.
        TearDown();
        SetUp();
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        // In a window the back buffer takes the desktop's format, which the check after Ready
        // confirms. The format is also listed as a render target, and all this must be configured
        // before the device is created.
        sys.adapters[0].desktop.format = r.format;
        for (u32 type : {PLATGFX_RTYPE_SURFACE, PLATGFX_RTYPE_TEXTURE})
            sys.adapters[0].formats.push_back({r.format, type, PLATGFX_USAGE_RENDERTARGET});
        PlatGfxConfigure(sys);
        DxTestReset<T>();
        DxFake().bank = 2;
        DxFake().Set(2, GR_SET_WIDTH, 640);
        DxFake().Set(2, GR_SET_HEIGHT, 480);
        Dx9Device* dev = Ready();
        ASSERT_NE(dev->device, nullptr);
        ASSERT_EQ(dev->backBufferDesc.format, r.format);
        EXPECT_EQ(Clear(1, colour), 0u);
        u32 dst = 0;
        EXPECT_EQ(ReadBack(dev, &dst, 3, 2), 0u);
        EXPECT_EQ(dev->sceneOpen, 0u);
        ASSERT_EQ(Conv().calls, 1u);
        EXPECT_EQ(Conv().dst, &dst);
        EXPECT_EQ(Conv().dstFormat, u32(IMG_FMT_XRGB8888));
        EXPECT_EQ(Conv().dstSize.width, 3u);
        EXPECT_EQ(Conv().dstSize.height, 2u);
        EXPECT_EQ(Conv().srcFormat, u32(r.expect));
        EXPECT_EQ(Conv().srcSize.width, dev->backBufferDesc.width);
        EXPECT_EQ(Conv().srcSize.height, dev->backBufferDesc.height);
        ASSERT_TRUE(Conv().bits);
        // Every pixel is the colour as the oracle packs it, in its defined bits.
        std::istringstream in(packed[i]);
        std::string hex, maskText;
        u32 size;
        in >> hex >> maskText >> size;
        // Bits outside the mask, such as the X bits, have no defined value and are left out of the
        // comparison. The oracle gives the packed bytes, this mask and the pixel size in bytes.
        const u32 mask = u32(std::stoul(maskText, nullptr, 16));
        u32 want = 0;
        for (u32 b = 0; b < size; ++b)
            want |= u32(std::stoul(hex.substr(2 * b, 2), nullptr, 16)) << 8 * b;
        // An exact count: any row padding left in the list would make it longer.
        ASSERT_EQ(Conv().pixels.size(), u64(dev->backBufferDesc.width) * dev->backBufferDesc.height * size);
        u32 wrong = 0;
        for (size_t p = 0; p < Conv().pixels.size(); p += size) {
            u32 got = 0;
            for (u32 b = 0; b < size; ++b)
                got |= u32(Conv().pixels[p + b]) << 8 * b;
            // Mismatches are counted and checked once, so a wrong format gives one failure and not
            // one for each of 640 x 480 pixels.
            wrong += (got & mask) != (want & mask);
        }
        EXPECT_EQ(wrong, 0u);
        // The system-memory surface is kept while size and format hold.
        EXPECT_EQ(ReadBack(dev), 0u);
        // Two read backs but a single creation, so the second one used the surface of the first.
        EXPECT_EQ(Calls("CreateOffscreenPlainSurface").size(), 1u);
    }
}

TEST_F(Dx9FrameTest, ReadBackEdges) {
    Dx9Device* dev = Ready();
    dev->lost = 1;
    EXPECT_EQ(ReadBack(dev), 2u);
    EXPECT_EQ(Conv().calls, 0u);
    dev->lost = 0;

    // A texture target: its surface for reading.
    PlatGfxTexture* t = Target(dev, 3, 64, 32);
    EXPECT_EQ(SetTarget(dev, 3, 0), 0u);
    EXPECT_EQ(Clear(1, 0xFF00FF00), 0u);
    EXPECT_EQ(ReadBack(dev), 0u);
    EXPECT_EQ(Conv().srcFormat, u32(IMG_FMT_ARGB8888));
    EXPECT_EQ(Conv().srcSize.width, 64u);
    ASSERT_EQ(Conv().pixels.size(), 64u * 32 * 4);
    // In memory the pixel 0xFF00FF00 lies as 00 FF 00 FF, blue first, so index 1 is the green
    // byte.
    EXPECT_EQ(Conv().pixels[1], 0xFF);
    EXPECT_EQ(t->RefCount(), 1u);
    // Its lookup failing: the result, no conversion.
    Conv() = Converted{};
    // The call that fails is the one inside FakeTarget, so the read back ends with the lookup's
    // result before it has a surface to convert.
    PlatGfxScriptFail("GetRenderTargetData", 1, PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(ReadBack(dev), 7u);
    EXPECT_EQ(Conv().calls, 0u);
    EXPECT_EQ(SetTarget(dev, 0xFFFFFFFF, 0), 0u);

    // The copy failing: the result as the device said; the routine still runs.
    struct Row {
        PlatGfxResult r;
        u32 expect;
    };
    for (Row row : {Row{PLATGFX_ERR_DEVICELOST, 2}, Row{PLATGFX_ERR_NOTAVAILABLE, 7}, Row{PLATGFX_ERR_INVALIDCALL, 9}}) {
        Conv() = Converted{};
        PlatGfxScriptFail("GetRenderTargetData", 1, row.r);
        EXPECT_EQ(ReadBack(dev), row.expect);
        // Unlike the texture target above, the back buffer's path calls the routine even though
        // the copy failed, so a result other than 0 does not mean that the routine was skipped.
        EXPECT_EQ(Conv().calls, 1u);
    }
    // The lock failing: the routine gets no pixels.
    Conv() = Converted{};
    PlatGfxScriptFail("Surface::LockRect", 1, PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(ReadBack(dev), 0u);
    EXPECT_EQ(Conv().calls, 1u);
    EXPECT_FALSE(Conv().bits);
    EXPECT_EQ(Conv().pitch, 0u);
    EXPECT_EQ(Conv().srcFormat, u32(IMG_FMT_ARGB8888));

    // With the overlay it is drawn into the frame first.
    static u32 s_drawn, s_forgotten;
    s_drawn = s_forgotten = 0;
    Dx9GetHooks()->overlayDraw = [](Dx9Device*) { ++s_drawn; };
    Dx9GetHooks()->forgetVertexFormat = [](Dx9Device*) { ++s_forgotten; };
    int overlay;
    // Any address that is not null serves, as the hook above never looks at it. It points to a
    // local, so it is taken out again before the device is torn down.
    dev->overlay = &overlay;
    EXPECT_EQ(ReadBack(dev), 0u);
    EXPECT_EQ(s_drawn + s_forgotten, 2u);
    dev->overlay = nullptr;

    // An unreadable back-buffer format.
    dev->backBufferDesc.format = PLATGFX_FMT_A2R10G10B10;
    EXPECT_DEATH(ReadBack(dev), "not readable");
}

TEST_F(Dx9FrameTest, ReadBackResolvesAMultisampledBackBuffer) {
    DxFake().Set(0, GR_SET_ANTIALIAS, 1);
    Dx9Device* dev = Ready();
    ASSERT_EQ(dev->multiSampleType, 2u);
    EXPECT_EQ(Clear(1, 0xFF804020), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(ReadBack(dev), 0u);
    // A target of the back buffer's size and format but without multisampling, which is what the
    // first 0 after the format says.
    EXPECT_EQ(Calls("CreateRenderTarget"), (std::vector<std::string>{"1024, 768, 22, 0, 0, 0 = 0x0"}));
    const auto stretches = Calls("StretchRect");
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_NE(stretches[0].find(", 1 = 0x0"), std::string::npos) << stretches[0];  // point filter
    ASSERT_TRUE(Conv().bits);
    EXPECT_EQ(Conv().pixels[0], 0x20);
    EXPECT_EQ(Conv().pixels[2], 0x80);

    // No resolving target even after an eviction: straight from the back
    // buffer, which the device refuses for a multisampled surface.
    PlatGfxLogClear();
    // The resolving target is created anew for each read back, so these failures are met although
    // one was made before. The numbers name the next call and the one after it, which covers both
    // attempts.
    PlatGfxScriptFail("CreateRenderTarget", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    PlatGfxScriptFail("CreateRenderTarget", 2, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    // The same 9 that ReadBackEdges expects for an invalid call.
    EXPECT_EQ(ReadBack(dev), 9u);
    EXPECT_EQ(Calls("CreateRenderTarget").size(), 2u);
    EXPECT_EQ(Calls("EvictManagedResources").size(), 1u);
    EXPECT_TRUE(Calls("StretchRect").empty());
    const auto copies = Calls("GetRenderTargetData");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].substr(copies[0].find(" = ")), " = " + PlatGfxHex(PLATGFX_ERR_INVALIDCALL));

    // One failed creation: the second attempt after an eviction serves.
    PlatGfxLogClear();
    PlatGfxScriptFail("CreateRenderTarget", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(ReadBack(dev), 0u);
    EXPECT_EQ(Calls("EvictManagedResources").size(), 1u);
    // The resolve failing drops the target and copies from the back buffer.
    PlatGfxScriptFail("StretchRect", 1, PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(ReadBack(dev), 9u);
}

// ---- The screenshot road on the OpenGL device ----

// A smooth picture in 16 x 16 tiles.
u32 TileColour(u32 tx, u32 ty) {
    const u32 r = 40 + tx * 4, g = 30 + ty * 5, b = 200 - tx * 2 - ty;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

TEST_F(Dx9FrameTest, ScreenshotRoadOnTheGlDevice) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    ImgConvRegisterAll();
    // Has to come before Ready, which creates the device.
    KitUseGlDevice();
    DxFake().Set(0, GR_SET_WIDTH, 640);
    DxFake().Set(0, GR_SET_HEIGHT, 480);
    Dx9Device* dev = Ready();
    ASSERT_NE(dev->device, nullptr);
    const u32 w = dev->backBufferDesc.width, h = dev->backBufferDesc.height;
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    EXPECT_EQ(Clear(1, 0xFF000000), 0u);
    for (u32 ty = 0; ty < h / 16; ++ty)
        for (u32 tx = 0; tx < w / 16; ++tx) {
            // Right and bottom are exclusive, so tile 1 covers pixels 16 to 31 and no two tiles
            // overlap.
            const PlatGfxRect rect{i32(tx * 16), i32(ty * 16), i32(tx * 16 + 16), i32(ty * 16 + 16)};
            ASSERT_EQ(dev->device->Clear(1, &rect, PLATGFX_CLEAR_TARGET, TileColour(tx, ty), 1.0f, 0), PLATGFX_OK);
        }

    // Read back as the engine does, into XRGB 8888.
    std::vector<u32> shot(w * h, 0xDEADBEEF);
    GrDdiCmdCapture c{};
    c.convert = &GrDeviceCaptureConvert;
    c.dstFormat = IMG_FMT_XRGB8888;
    c.width = w;
    c.height = h;
    c.dst = shot.data();
    EXPECT_EQ(Run(0, DxRecords().Add(c, GR_DDI_CAPTURE)), 0u);
    u32 wrong = 0;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            wrong += (shot[y * w + x] & 0xFFFFFF) != (TileColour(x / 16, y / 16) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0u);

    // Written by the image library and decoded by an outside decoder.
    u8* levels[1] = {reinterpret_cast<u8*>(shot.data())};
    ImgByteArray jpeg;
    ASSERT_EQ(ImgJpegWrite(levels, nullptr, IMG_FMT_XRGB8888, ImgSize{w, h}, 1, &jpeg), 1u);
    const std::string jpg = DxScratch("shot.jpg"), ppm = DxScratch("shot.ppm");
    {
        // The inner block closes the file, which writes out its buffer before the decoder opens
        // it.
        std::ofstream f(jpg, std::ios::binary);
        f.write(reinterpret_cast<const char*>(&jpeg[0]), std::streamsize(jpeg.Count()));
    }
    // Needs djpeg on the search path; the test stops here if it is missing or rejects the file.
    ASSERT_EQ(std::system(("djpeg -pnm " + jpg + " > " + ppm).c_str()), 0);
    std::ifstream f(ppm, std::ios::binary);
    std::string magic;
    u32 pw = 0, ph = 0, maxval = 0;
    f >> magic >> pw >> ph >> maxval;
    // Skips the single white space that ends the PPM header. Left in, it would shift every colour
    // byte by one.
    f.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    std::vector<u8> rgb(u64(w) * h * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    ASSERT_TRUE(f.good());
    double se = 0;
    for (u32 i = 0; i < w * h; ++i) {
        // Evaluated from left to right: pixel 660 at width 640 is column 20 of row 1, which lies
        // in tile (1, 0).
        const u32 want = TileColour(i % w / 16, i / w / 16);
        const int ref[3] = {int(want >> 16 & 0xFF), int(want >> 8 & 0xFF), int(want & 0xFF)};
        for (u32 k = 0; k < 3; ++k) {
            const double d = double(rgb[3 * i + k]) - ref[k];
            se += d * d;
        }
    }
    const double mse = se / (double(w) * h * 3);
    // A peak signal-to-noise ratio in decibels, with 99 standing for identical pictures, where the
    // division would be by 0. The limit of 40 corresponds to a mean squared error of 65025 /
    // 10000, about 6.5.
    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 40.0) << mse;
    // The device is destroyed while the executor is still installed, and only then is the hook
    // cleared.
    Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    Dx9GetHooks()->executor = nullptr;
}

}  // namespace
