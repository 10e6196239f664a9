/*
 * Checks the newer-shaped interface of a recording graphics device, from loading its library to
 * the report of objects still alive when the device goes. Tests install a system configuration,
 * create the interface object and a device, make calls, and compare results with surface bytes,
 * the call log or counters in an executor. The configuration decides what an adapter supports,
 * scripted failures make a chosen call fail, and the log keeps calls with their results and notes.
 * Order matters throughout: configuring comes before creating, default-pool objects have to be
 * released before a reset, and a refused reset leaves the device lost until one succeeds.
 * References taken by a test are released in that test, since objects alive at the device's last
 * release are reported as leaks.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GfxDeviceFixture.h"
#include "tests/TestPython.h"

namespace {

// mov oPos, v0
const uint32_t kVsEmpty[] = {PLATGFX_VS_1_1, 0x00000001, 0xC00F0000, 0x90E40000, PLATGFX_SHADER_END};

// Ties the shared device fixture to the newer interface shape and adds a short way to make
// textures.
class PlatGfx : public gfxtest::GfxDeviceFixture<gfxtest::Gfx9Shape> {
protected:
    PlatGfx() : GfxDeviceFixture("PlatGfxTest", "gfx") {}
    // Returns a reference that the caller has to release. A failed creation is recorded with
    // EXPECT, because ASSERT cannot be used in a function that returns a value, so the result can
    // be null.
    PlatGfxTexture* Texture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool) {
        PlatGfxTexture* t = nullptr;
        EXPECT_EQ(Dev()->CreateTexture(w, h, levels, usage, format, pool, &t, nullptr), PLATGFX_OK);
        return t;
    }
};

// Writes bytes in memory order, two lower-case digits each, so that the text can be compared
// directly with the script's lines.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    // Two digits and the terminating zero.
    char t[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02x", p[i]);
        s += t;
    }
    return s;
}

// One line of hexadecimal bytes per format.
std::vector<std::string> PythonPack(uint32_t argb, const std::vector<uint32_t>& formats) {
    // The command is the interpreter, the script's path under the source directory, the colour as
    // eight hexadecimal digits, then the format numbers in decimal.
    std::string cmd = TestPython() + " " TL_TEST_SOURCE_DIR "/tools/gfx/gfxpack.py ";
    char colour[16];
    std::snprintf(colour, sizeof colour, "%08x", argb);
    cmd += colour;
    for (uint32_t f : formats)
        cmd += " " + std::to_string(f);
    std::vector<std::string> out;
    FILE* f = popen(cmd.c_str(), "r");
    // A failed start gives an empty list. The caller compares the number of lines with the number
    // of formats, so this shows up there as a failure.
    if (!f)
        return out;
    // A pixel's line is a few digits long. A line over 63 characters would be split into two
    // entries and upset the count.
    char line[64];
    while (std::fgets(line, sizeof line, f)) {
        std::string s = line;
        // Both kinds of line ending are removed, since a leftover character would make each
        // comparison fail.
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        out.push_back(s);
    }
    pclose(f);
    return out;
}

}  // namespace

// Goes through the three steps a program takes to get the interface object: load the library, find
// the export, call it. Each fault stops one step later than the one before.
TEST_F(PlatGfx, LoadingFailsAtEachOfItsThreePoints) {
    struct Case {
        const char* name;
        // A pointer to the configuration switch this row turns on. It is null for the healthy row,
        // so it is tested before use.
        bool PlatGfxSystem::*fault;
        bool module, proc, object;
    } cases[] = {
        {"library missing", &PlatGfxSystem::libraryMissing, false, false, false},
        {"export missing", &PlatGfxSystem::exportMissing, true, false, false},
        {"create returns null", &PlatGfxSystem::createReturnsNull, true, true, false},
        {"healthy", nullptr, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatGfxSystem s = PlatGfxDefaultSystem();
        if (c.fault)
            s.*c.fault = true;
        PlatGfxConfigure(s);
        PlatGfxModule* m = PlatGfxLoadLibrary("d3d9.dll");
        EXPECT_EQ(m != nullptr, c.module);
        // Each step runs only if the one before gave something, so a row stopped early shows null
        // for the remaining steps.
        PlatGfxProc proc = m ? PlatGfxGetProcAddress(m, "Direct3DCreate9") : nullptr;
        EXPECT_EQ(proc != nullptr, c.proc);
        // The export comes back as a generic function pointer and has to be cast to its real type
        // before the call. Version 32 is accepted, and 31 gives null below.
        PlatGfx9* d3d = proc ? reinterpret_cast<PlatGfxCreate9Proc>(proc)(32) : nullptr;
        EXPECT_EQ(d3d != nullptr, c.object);
        if (d3d) {
            EXPECT_EQ(reinterpret_cast<PlatGfxCreate9Proc>(proc)(31), nullptr);
            d3d->Release();
        }
        // The module pointer is null here in the missing-library row, so this also exercises
        // freeing nothing.
        PlatGfxFreeLibrary(m);
    }
    // The older library has only its own create export.
    PlatGfxConfigure(PlatGfxDefaultSystem());
    PlatGfxModule* older = PlatGfxLoadLibrary("d3d8.dll");
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(PlatGfxGetProcAddress(older, "Direct3DCreate9"), nullptr);
    EXPECT_NE(PlatGfxGetProcAddress(older, "Direct3DCreate8"), nullptr);
    PlatGfxFreeLibrary(older);
    // A library name that the platform does not provide gives null even with a healthy
    // configuration.
    EXPECT_EQ(PlatGfxLoadLibrary("d3d7.dll"), nullptr);
}

// Asks the interface object about the default adapter, then changes the configuration and checks
// that the two video memory queries follow it.
TEST_F(PlatGfx, AdapterQuestionsAnswerFromTheConfiguration) {
    PlatGfx9* d = D3d();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetAdapterCount(), 1u);
    PlatGfxCaps caps{};
    ASSERT_EQ(d->GetDeviceCaps(0, PLATGFX_DEVTYPE_HAL, &caps), PLATGFX_OK);
    EXPECT_EQ(caps.maxAnisotropy, 16u);
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0101u);
    EXPECT_EQ(caps.maxVertexShaderConst, 256u);
    EXPECT_EQ(caps.maxUserClipPlanes, 6u);
    EXPECT_TRUE(caps.cubeTextureFilterCaps & PLATGFX_PTFILTERCAPS_MIPFPOINT);
    EXPECT_TRUE(caps.textureCaps & PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL);
    PlatGfxAdapterIdentifier id{};
    ASSERT_EQ(d->GetAdapterIdentifier(0, 0, &id), PLATGFX_OK);
    EXPECT_EQ(id.vendorId, 0u);
    EXPECT_EQ(id.deviceId, 0u);
    // There is one adapter, so index 1 is the first invalid one.
    EXPECT_EQ(d->GetAdapterIdentifier(1, 0, &id), PLATGFX_ERR_INVALIDCALL);

    const uint32_t X = PLATGFX_FMT_X8R8G8B8;
    // Two kinds of refusal are told apart. A format or device type that is not offered is "not
    // available", while a question with an adapter format that cannot be a display format is an
    // invalid call.
    struct Check {
        uint32_t deviceType, adapterFormat, usage, rtype, format;
        PlatGfxResult want;
    } checks[] = {
        {1, X, 0, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_A8R8G8B8, PLATGFX_OK},
        {1, X, PLATGFX_USAGE_RENDERTARGET, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_A8R8G8B8, PLATGFX_OK},
        {1, X, PLATGFX_USAGE_RENDERTARGET, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_A4R4G4B4, PLATGFX_ERR_NOTAVAILABLE},
        {1, X, 0, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_DXT5, PLATGFX_OK},
        {1, X, 0, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_R8G8B8, PLATGFX_ERR_NOTAVAILABLE},
        {1, X, PLATGFX_USAGE_DEPTHSTENCIL, PLATGFX_RTYPE_SURFACE, PLATGFX_FMT_D24S8, PLATGFX_OK},
        {1, PLATGFX_FMT_A8R8G8B8, 0, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_A8R8G8B8, PLATGFX_ERR_INVALIDCALL},
        {2, X, 0, PLATGFX_RTYPE_TEXTURE, PLATGFX_FMT_A8R8G8B8, PLATGFX_ERR_NOTAVAILABLE},
    };
    for (const Check& c : checks)
        EXPECT_EQ(d->CheckDeviceFormat(0, c.deviceType, c.adapterFormat, c.usage, c.rtype, c.format), c.want)
            << c.format << " usage " << c.usage;

    // For the non-maskable type the query also reports the number of quality levels. Three levels
    // mean qualities 0 to 2, which is why CreateDeviceRules accepts quality 2 and refuses 3.
    uint32_t q = 0;
    EXPECT_EQ(d->CheckDeviceMultiSampleType(0, 1, X, 0, 4, &q), PLATGFX_OK);
    EXPECT_EQ(d->CheckDeviceMultiSampleType(0, 1, X, 0, 5, &q), PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(d->CheckDeviceMultiSampleType(0, 1, X, 0, PLATGFX_MULTISAMPLE_NONMASKABLE, &q), PLATGFX_OK);
    EXPECT_EQ(q, 3u);
    // The same target format pairs with D24S8 but not with D32, so the answer depends on the depth
    // format asked about.
    EXPECT_EQ(d->CheckDepthStencilMatch(0, 1, X, PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_D24S8), PLATGFX_OK);
    EXPECT_EQ(d->CheckDepthStencilMatch(0, 1, X, PLATGFX_FMT_A8R8G8B8, PLATGFX_FMT_D32), PLATGFX_ERR_NOTAVAILABLE);

    EXPECT_EQ(d->GetAdapterModeCount(0, X), 8u);
    PlatGfxDisplayMode mode{};
    // With eight modes the last index is 7, and 8 is refused.
    EXPECT_EQ(d->EnumAdapterModes(0, X, 7, &mode), PLATGFX_OK);
    EXPECT_EQ(mode.width, 1280u);
    EXPECT_EQ(d->EnumAdapterModes(0, X, 8, &mode), PLATGFX_ERR_INVALIDCALL);
    ASSERT_EQ(d->GetAdapterDisplayMode(0, &mode), PLATGFX_OK);
    EXPECT_EQ(mode.format, X);

    std::string text;
    // The diagnostic query answers as text and the other as a byte count. Both describe the same
    // 128 MB, which is 128 shifted left by 20 bits.
    ASSERT_TRUE(PlatGfxDiagDisplayMemory(&text));
    EXPECT_EQ(text, "128 MB");
    uint32_t bytes = 0;
    ASSERT_TRUE(PlatGfxDirectDrawVideoMemory(&bytes));
    EXPECT_EQ(bytes, 128u << 20);
    PlatGfxSystem s = PlatGfxDefaultSystem();
    s.adapters[0].videoMemoryMB = 8192;  // more than 32 bits can count
    PlatGfxConfigure(s);
    ASSERT_TRUE(PlatGfxDirectDrawVideoMemory(&bytes));
    // 8192 MB is 2 to the power of 33 bytes. The count stops at the largest 32-bit value and does
    // not wrap round to zero.
    EXPECT_EQ(bytes, 0xFFFFFFFFu);
    s = PlatGfxDefaultSystem();
    // Each query has its own failure switch, so both are set to make both calls return false.
    s.diagnosticsFail = true;
    s.directDrawFails = true;
    PlatGfxConfigure(s);
    EXPECT_FALSE(PlatGfxDiagDisplayMemory(&text));
    EXPECT_FALSE(PlatGfxDirectDrawVideoMemory(&bytes));
}

// Replaces identity, multisampling and one capability in the configuration and checks that the
// answers follow, including for a second adapter.
TEST_F(PlatGfx, ConfiguredChipsAreReported) {
    PlatGfxSystem s = PlatGfxDefaultSystem();
    // This reference points into the adapter list. The push_back below may move the list's
    // storage, so a must not be used after it; the later change goes through s.adapters[1].
    PlatGfxAdapterConfig& a = s.adapters[0];
    a.identifier.vendorId = 0x10DE;
    a.identifier.deviceId = 0x0322;
    // The version is four 16-bit words in one 64-bit number, here 6.14.10.5670, so masking with
    // 0xFFFF leaves the last part.
    a.identifier.driverVersion = uint64_t(6) << 48 | uint64_t(14) << 32 | uint64_t(10) << 16 | 5670;
    a.multiSampleTypes.clear();
    a.nonMaskableQualities = 2;
    s.adapters.push_back(PlatGfxDefaultAdapter());
    s.adapters[1].caps.devCaps &= ~PLATGFX_DEVCAPS_HWRASTERIZATION;
    PlatGfxConfigure(s);
    PlatGfx9* d = D3d();
    EXPECT_EQ(d->GetAdapterCount(), 2u);
    PlatGfxAdapterIdentifier id{};
    ASSERT_EQ(d->GetAdapterIdentifier(0, 0, &id), PLATGFX_OK);
    EXPECT_EQ(id.vendorId, 0x10DEu);
    EXPECT_EQ(id.driverVersion & 0xFFFF, 5670u);
    uint32_t q = 0;
    // With the list of sample types emptied, two samples are not available. The non-maskable type,
    // number 1 in the next call, has its own setting and still answers with two levels.
    EXPECT_EQ(d->CheckDeviceMultiSampleType(0, 1, PLATGFX_FMT_X8R8G8B8, 0, 2, &q), PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(d->CheckDeviceMultiSampleType(0, 1, PLATGFX_FMT_X8R8G8B8, 0, 1, &q), PLATGFX_OK);
    EXPECT_EQ(q, 2u);
    PlatGfxCaps caps{};
    // The change was made to the second adapter only, so the question has to name index 1.
    ASSERT_EQ(d->GetDeviceCaps(1, 1, &caps), PLATGFX_OK);
    EXPECT_FALSE(caps.devCaps & PLATGFX_DEVCAPS_HWRASTERIZATION);
}

// Starts from parameters that work, changes one thing per row and checks whether creation accepts
// the result.
TEST_F(PlatGfx, CreateDeviceRules) {
    struct Case {
        const char* name;
        // Edits the parameters and the behaviour flags in place. Rows that use = replace hardware
        // processing, while rows that use |= add to it, which is how "two processing kinds" ends
        // up with both flags.
        std::function<void(PlatGfxPresentParams&, uint32_t&)> change;
        PlatGfxResult want;
    } cases[] = {
        {"windowed", [](auto&, auto&) {}, PLATGFX_OK},
        {"software", [](auto&, uint32_t& b) { b = PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING; }, PLATGFX_OK},
        {"pure", [](auto&, uint32_t& b) { b |= PLATGFX_CREATE_PUREDEVICE; }, PLATGFX_OK},
        {"pure software",
         [](auto&, uint32_t& b) { b = PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE; },
         PLATGFX_ERR_INVALIDCALL},
        {"two processing kinds", [](auto&, uint32_t& b) { b |= PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING; },
         PLATGFX_ERR_INVALIDCALL},
        {"no window", [](PlatGfxPresentParams& p, auto&) { p.deviceWindow = 0xDEAD; }, PLATGFX_ERR_INVALIDCALL},
        {"full screen mode", [](PlatGfxPresentParams& p, auto&) { p.windowed = 0, p.backBufferWidth = 800,
                                                                  p.backBufferHeight = 600,
                                                                  p.backBufferFormat = PLATGFX_FMT_X8R8G8B8; },
         PLATGFX_OK},
        {"full screen without such a mode",
         [](PlatGfxPresentParams& p, auto&) { p.windowed = 0, p.backBufferFormat = PLATGFX_FMT_X8R8G8B8; },
         PLATGFX_ERR_INVALIDCALL},
        {"16-bit back buffer on a 32-bit desktop",
         [](PlatGfxPresentParams& p, auto&) { p.backBufferFormat = PLATGFX_FMT_R5G6B5; }, PLATGFX_ERR_INVALIDCALL},
        {"4 samples", [](PlatGfxPresentParams& p, auto&) { p.multiSampleType = 4; }, PLATGFX_OK},
        {"5 samples", [](PlatGfxPresentParams& p, auto&) { p.multiSampleType = 5; }, PLATGFX_ERR_INVALIDCALL},
        {"non-maskable quality 2", [](PlatGfxPresentParams& p, auto&) { p.multiSampleType = 1, p.multiSampleQuality = 2; },
         PLATGFX_OK},
        {"non-maskable quality 3", [](PlatGfxPresentParams& p, auto&) { p.multiSampleType = 1, p.multiSampleQuality = 3; },
         PLATGFX_ERR_INVALIDCALL},
        {"multisampled lockable back buffer",
         [](PlatGfxPresentParams& p, auto&) { p.multiSampleType = 2, p.flags = PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER; },
         PLATGFX_ERR_INVALIDCALL},
        {"D16", [](PlatGfxPresentParams& p, auto&) { p.autoDepthStencilFormat = PLATGFX_FMT_D16; }, PLATGFX_OK},
        {"colour depth format", [](PlatGfxPresentParams& p, auto&) { p.autoDepthStencilFormat = PLATGFX_FMT_A8R8G8B8; },
         PLATGFX_ERR_INVALIDCALL},
        {"interval two windowed", [](PlatGfxPresentParams& p, auto&) { p.presentationInterval = 2; },
         PLATGFX_ERR_INVALIDCALL},
        {"immediate", [](PlatGfxPresentParams& p, auto&) { p.presentationInterval = PLATGFX_PRESENT_INTERVAL_IMMEDIATE; },
         PLATGFX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh parameters for each row are needed because both the row's change and a successful
        // creation can write into the structure.
        PlatGfxPresentParams p = Windowed();
        uint32_t behaviour = PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING;
        c.change(p, behaviour);
        PlatGfx9Device* dev = nullptr;
        EXPECT_EQ(D3d()->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, behaviour, &p, &dev), c.want);
        // The output pointer must agree with the result: a device on success and null on refusal.
        EXPECT_EQ(dev != nullptr, c.want == PLATGFX_OK);
        if (dev) {
            // Creation reports through the caller's structure. After success it holds a back
            // buffer count of 1 and an actual format.
            EXPECT_EQ(p.backBufferCount, 1u);
            EXPECT_NE(p.backBufferFormat, 0u);
            dev->Release();
        }
    }
    PlatGfxPresentParams p = Windowed();
    PlatGfx9Device* dev = nullptr;
    // The parameters are acceptable, so the refusal here is about the device type and comes back
    // as "not available", not as an invalid call.
    EXPECT_EQ(D3d()->CreateDevice(0, PLATGFX_DEVTYPE_REF, wnd_, PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING, &p, &dev),
              PLATGFX_ERR_NOTAVAILABLE);
    PlatGfxSystem s = PlatGfxDefaultSystem();
    // Without this capability, hardware vertex processing is refused and software processing still
    // works.
    s.adapters[0].caps.devCaps &= ~PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT;
    PlatGfxConfigure(s);
    // A new interface object is created after the change of configuration, so that it belongs to
    // the altered system.
    PlatGfx9* noTnl = PlatGfxCreate9(32);
    EXPECT_EQ(noTnl->CreateDevice(0, 1, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev),
              PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(noTnl->CreateDevice(0, 1, wnd_, PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING, &p, &dev), PLATGFX_OK);
    dev->Release();
    noTnl->Release();
}

// Checks the back buffer, the depth surface, the display mode and the gamma ramp of a windowed
// device, then resets it to full screen.
TEST_F(PlatGfx, SwapChainFollowsThePresentationParameters) {
    PlatGfxPresentParams p = Windowed(320, 200);
    ASSERT_EQ(Create(p), PLATGFX_OK);
    PlatGfxSurface* bb = nullptr;
    ASSERT_EQ(dev_->GetBackBuffer(0, 0, 0, &bb), PLATGFX_OK);
    PlatGfxSurfaceDesc desc{};
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.width, 320u);
    EXPECT_EQ(desc.height, 200u);
    EXPECT_EQ(desc.format, PLATGFX_FMT_X8R8G8B8);
    EXPECT_EQ(desc.usage, PLATGFX_USAGE_RENDERTARGET);
    // A single back buffer has index 0 only.
    EXPECT_EQ(dev_->GetBackBuffer(0, 1, 0, &bb), PLATGFX_ERR_INVALIDCALL);
    bb = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &bb);
    // Two references are out, one from each successful GetBackBuffer, so the count falls to 1 and
    // then 0. The surface stays part of the swap chain, so the device's own hold is not in this
    // count.
    EXPECT_EQ(bb->Release(), 1u);
    EXPECT_EQ(bb->Release(), 0u);
    PlatGfxSurface* ds = nullptr;
    ASSERT_EQ(dev_->GetDepthStencilSurface(&ds), PLATGFX_OK);
    ds->GetDesc(&desc);
    EXPECT_EQ(desc.format, PLATGFX_FMT_D24S8);
    EXPECT_EQ(desc.width, 320u);
    // This reference has to go before the reset further down, because a reset is refused while a
    // surface of the swap chain is still referenced.
    ds->Release();

    PlatGfxDisplayMode mode{};
    ASSERT_EQ(dev_->GetDisplayMode(0, &mode), PLATGFX_OK);
    // In a window the display mode is the desktop's, so the width is 1024 and not the back
    // buffer's 320.
    EXPECT_EQ(mode.width, 1024u);
    PlatGfxGammaRamp ramp{};
    dev_->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[0], 0u);
    // The default ramp is a straight line over 16 bits: entry i is i times 257, so 128 gives 32896
    // and 255 gives 65535.
    EXPECT_EQ(ramp.green[128], 128u * 257u);
    EXPECT_EQ(ramp.blue[255], 0xFFFFu);
    // Flipping the lowest bit turns 0xFFFF into 0xFFFE, a value that the default ramp does not
    // have at this entry.
    ramp.red[255] ^= 1;
    dev_->SetGammaRamp(0, PLATGFX_SGR_NO_CALIBRATION, &ramp);
    PlatGfxGammaRamp back{};
    dev_->GetGammaRamp(0, &back);
    EXPECT_EQ(back.red[255], 0xFFFEu);

    p = Windowed();
    p.windowed = 0;
    p.backBufferWidth = 1024;
    p.backBufferHeight = 768;
    p.backBufferFormat = PLATGFX_FMT_R5G6B5;
    p.fullScreenRefreshRate = 75;
    // In full screen the device sets the display mode, so format and refresh rate now follow the
    // parameters and no longer the desktop.
    ASSERT_EQ(dev_->Reset(&p), PLATGFX_OK);
    ASSERT_EQ(dev_->GetDisplayMode(0, &mode), PLATGFX_OK);
    EXPECT_EQ(mode.format, PLATGFX_FMT_R5G6B5);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_EQ(dev_->SetDialogBoxMode(1), PLATGFX_ERR_INVALIDCALL);
}

// Runs the newer shape through the same rule as the older one: the depth test starts on exactly
// when the device makes its own depth buffer.
TEST_F(PlatGfx, DepthTestOnWithAnAutomaticDepthBuffer) {
    for (uint32_t automatic : {1u, 0u}) {
        SCOPED_TRACE(automatic ? "automatic depth buffer" : "none");
        PlatGfxPresentParams p = Windowed();
        p.enableAutoDepthStencil = automatic;
        ASSERT_EQ(Create(p), PLATGFX_OK);
        // Starting at 7, which is neither expected answer, shows that the call wrote a value.
        uint32_t z = 7;
        ASSERT_EQ(dev_->GetRenderState(PLATGFX_RS_ZENABLE, &z), PLATGFX_OK);
        EXPECT_EQ(z, automatic);
        // A reset with the same parameters sets it the same way again.
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 1 - automatic);
        ASSERT_EQ(dev_->Reset(&p), PLATGFX_OK);
        ASSERT_EQ(dev_->GetRenderState(PLATGFX_RS_ZENABLE, &z), PLATGFX_OK);
        EXPECT_EQ(z, automatic);
        dev_->Release();
        // The pointer is cleared after the release so that the next round begins without a device.
        dev_ = nullptr;
    }
}

// Tries one lock per row on a new texture, then checks that a second lock and a surplus unlock are
// refused.
TEST_F(PlatGfx, TextureLockRules) {
    const uint32_t A = PLATGFX_FMT_A8R8G8B8;
    struct Case {
        const char* name;
        // Pool, usage and flags decide together. A default-pool texture can be locked only when it
        // is dynamic, and a discard needs a dynamic texture too.
        uint32_t usage, format, pool, level, flags;
        PlatGfxRect rect;
        bool useRect;
        PlatGfxResult want;
    } cases[] = {
        {"managed", 0, A, PLATGFX_POOL_MANAGED, 0, 0, {}, false, PLATGFX_OK},
        {"system memory", 0, A, PLATGFX_POOL_SYSTEMMEM, 1, 0, {}, false, PLATGFX_OK},
        {"default pool", 0, A, PLATGFX_POOL_DEFAULT, 0, 0, {}, false, PLATGFX_ERR_INVALIDCALL},
        {"render target", PLATGFX_USAGE_RENDERTARGET, A, PLATGFX_POOL_DEFAULT, 0, 0, {}, false, PLATGFX_ERR_INVALIDCALL},
        {"dynamic default", PLATGFX_USAGE_DYNAMIC, A, PLATGFX_POOL_DEFAULT, 0, PLATGFX_LOCK_DISCARD, {}, false, PLATGFX_OK},
        {"discard not dynamic", 0, A, PLATGFX_POOL_MANAGED, 0, PLATGFX_LOCK_DISCARD, {}, false, PLATGFX_ERR_INVALIDCALL},
        {"no-overwrite on a texture", 0, A, PLATGFX_POOL_MANAGED, 0, PLATGFX_LOCK_NOOVERWRITE, {}, false,
         PLATGFX_ERR_INVALIDCALL},
        {"read-only", 0, A, PLATGFX_POOL_MANAGED, 0, PLATGFX_LOCK_READONLY, {}, false, PLATGFX_OK},
        {"no level 7", 0, A, PLATGFX_POOL_MANAGED, 7, 0, {}, false, PLATGFX_ERR_INVALIDCALL},
        {"rectangle inside", 0, A, PLATGFX_POOL_MANAGED, 0, 0, {1, 2, 3, 4}, true, PLATGFX_OK},
        {"rectangle past the edge", 0, A, PLATGFX_POOL_MANAGED, 0, 0, {0, 0, 65, 4}, true, PLATGFX_ERR_INVALIDCALL},
        {"empty rectangle", 0, A, PLATGFX_POOL_MANAGED, 0, 0, {4, 4, 4, 8}, true, PLATGFX_ERR_INVALIDCALL},
        {"block rectangle", 0, PLATGFX_FMT_DXT1, PLATGFX_POOL_MANAGED, 0, 0, {4, 8, 12, 16}, true, PLATGFX_OK},
        {"rectangle inside a block", 0, PLATGFX_FMT_DXT1, PLATGFX_POOL_MANAGED, 0, 0, {2, 0, 8, 4}, true,
         PLATGFX_ERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero levels asks for the full chain. From 64 down to 1 that is seven levels, 0 to 6, so
        // level 7 in the table is the first that does not exist.
        PlatGfxTexture* t = Texture(64, 64, 0, c.usage, c.format, c.pool);
        ASSERT_TRUE(t);
        PlatGfxLockedRect lr{};
        EXPECT_EQ(t->LockRect(c.level, &lr, c.useRect ? &c.rect : nullptr, c.flags), c.want);
        if (c.want == PLATGFX_OK) {
            EXPECT_NE(lr.bits, nullptr);
            PlatGfxLockedRect again{};
            // A level can be locked once at a time. The second attempt is refused although its
            // arguments are otherwise acceptable.
            EXPECT_EQ(t->LockRect(c.level, &again, nullptr, 0), PLATGFX_ERR_INVALIDCALL) << "double lock";
            EXPECT_EQ(t->UnlockRect(c.level), PLATGFX_OK);
        } else {
            // A refused lock leaves the pointer null, so there is nothing to write through.
            EXPECT_EQ(lr.bits, nullptr);
        }
        // Holds for both branches: after a success the lock has just been given back, and after a
        // refusal it was not taken.
        EXPECT_EQ(t->UnlockRect(c.level), PLATGFX_ERR_INVALIDCALL) << "unlock without lock";
        t->Release();
    }
    // Pitch and offset of a rectangle lock.
    PlatGfxTexture* t = Texture(64, 32, 1, 0, PLATGFX_FMT_R5G6B5, PLATGFX_POOL_MANAGED);
    // Two locks of the same level, one whole and one partial, give addresses that can be
    // subtracted. Each is unlocked before the next is taken.
    PlatGfxLockedRect whole{}, part{};
    t->LockRect(0, &whole, nullptr, 0);
    t->UnlockRect(0);
    PlatGfxRect r{3, 5, 10, 9};
    t->LockRect(0, &part, &r, 0);
    t->UnlockRect(0);
    EXPECT_EQ(whole.pitch, 128);
    // The partial lock points at its own top left pixel: 5 rows of 128 bytes plus 3 pixels of 2
    // bytes, 646 bytes in. The pitch of 128 is 64 pixels of 2 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(part.bits) - static_cast<uint8_t*>(whole.bits), 5 * 128 + 3 * 2);
    t->Release();
}

// Applies the lock rules to a 256-byte vertex buffer, then checks two refused creations.
TEST_F(PlatGfx, BufferLockRules) {
    struct Case {
        const char* name;
        // A static buffer in the default pool can be locked, unlike a static texture there.
        // Discard and no-overwrite need a dynamic buffer, and discard does not go with read-only.
        uint32_t usage, pool, offset, size, flags;
        PlatGfxResult want;
    } cases[] = {
        {"static default pool", PLATGFX_USAGE_WRITEONLY, PLATGFX_POOL_DEFAULT, 0, 0, 0, PLATGFX_OK},
        {"managed range", 0, PLATGFX_POOL_MANAGED, 16, 32, 0, PLATGFX_OK},
        {"dynamic discard", 0x208, PLATGFX_POOL_DEFAULT, 0, 64, PLATGFX_LOCK_DISCARD | PLATGFX_LOCK_NOSYSLOCK,
         PLATGFX_OK},
        {"dynamic no-overwrite", 0x208, PLATGFX_POOL_DEFAULT, 64, 64, PLATGFX_LOCK_NOOVERWRITE, PLATGFX_OK},
        {"discard on a static buffer", 0, PLATGFX_POOL_DEFAULT, 0, 0, PLATGFX_LOCK_DISCARD, PLATGFX_ERR_INVALIDCALL},
        {"no-overwrite on a static buffer", 0, PLATGFX_POOL_MANAGED, 0, 0, PLATGFX_LOCK_NOOVERWRITE,
         PLATGFX_ERR_INVALIDCALL},
        {"discard and read-only", 0x208, PLATGFX_POOL_DEFAULT, 0, 0, PLATGFX_LOCK_DISCARD | PLATGFX_LOCK_READONLY,
         PLATGFX_ERR_INVALIDCALL},
        {"range past the end", 0, PLATGFX_POOL_MANAGED, 200, 100, 0, PLATGFX_ERR_INVALIDCALL},
        {"offset past the end", 0, PLATGFX_POOL_MANAGED, 300, 0, 0, PLATGFX_ERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatGfxVertexBuffer* vb = nullptr;
        ASSERT_EQ(Dev()->CreateVertexBuffer(256, c.usage, 0, c.pool, &vb, nullptr), PLATGFX_OK);
        void* p = nullptr;
        // The range is checked against the 256 bytes: offset 200 with size 100 ends at 300, and
        // offset 300 already starts past the end.
        EXPECT_EQ(vb->Lock(c.offset, c.size, &p, c.flags), c.want);
        EXPECT_EQ(p != nullptr, c.want == PLATGFX_OK);
        if (p) {
            EXPECT_EQ(vb->Unlock(), PLATGFX_OK);
        }
        // After the unlock above, or after a refused lock, no lock is left, so this call has to
        // fail.
        EXPECT_EQ(vb->Unlock(), PLATGFX_ERR_INVALIDCALL);
        vb->Release();
    }
    PlatGfxVertexBuffer* vb = nullptr;
    // A dynamic buffer cannot be managed, just as a dynamic texture cannot.
    EXPECT_EQ(Dev()->CreateVertexBuffer(64, PLATGFX_USAGE_DYNAMIC, 0, PLATGFX_POOL_MANAGED, &vb, nullptr),
              PLATGFX_ERR_INVALIDCALL);
    PlatGfxIndexBuffer* ib = nullptr;
    // Index buffers take index formats only, so a colour format is refused.
    EXPECT_EQ(Dev()->CreateIndexBuffer(64, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &ib, nullptr),
              PLATGFX_ERR_INVALIDCALL);
}

// A discard fills the memory with a known byte, so code that relies on old contents gets wrong
// data at once. A no-overwrite lock leaves what is there.
TEST_F(PlatGfx, DiscardShowsPoisonAndNoOverwriteKeepsData) {
    PlatGfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(Dev()->CreateVertexBuffer(64, 0x208, 0, PLATGFX_POOL_DEFAULT, &vb, nullptr), PLATGFX_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, PLATGFX_LOCK_DISCARD), PLATGFX_OK);
    // Writes the first half only. The second half is written under the no-overwrite lock, so the
    // two checks below show that both writes survive.
    std::memset(p, 0x11, 32);
    vb->Unlock();
    ASSERT_EQ(vb->Lock(32, 32, &p, PLATGFX_LOCK_NOOVERWRITE), PLATGFX_OK);
    std::memset(p, 0x22, 32);
    vb->Unlock();
    EXPECT_EQ(vb->Bytes()[0], 0x11);
    EXPECT_EQ(vb->Bytes()[40], 0x22);
    // Locks 16 bytes in the middle with a discard. The loop then looks at all 64, since the
    // discard covers the whole buffer and not just the locked range.
    ASSERT_EQ(vb->Lock(32, 16, &p, PLATGFX_LOCK_DISCARD), PLATGFX_OK);
    vb->Unlock();
    for (uint8_t b : vb->Bytes())
        ASSERT_EQ(b, PLATGFX_POISON) << "a discard keeps nothing, outside its range either";
    vb->Release();

    PlatGfxTexture* t = Texture(8, 8, 1, PLATGFX_USAGE_DYNAMIC, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_DEFAULT);
    PlatGfxLockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    // Fills the level in one go, which relies on its rows being packed without gaps, 8 pixels of 4
    // bytes each.
    std::memset(lr.bits, 0x33, 8 * 8 * 4);
    t->UnlockRect(0);
    t->LockRect(0, &lr, nullptr, PLATGFX_LOCK_DISCARD);
    // Byte 100 lies within the 256 bytes of the level and held 0x33 before the discard.
    EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[100], PLATGFX_POISON);
    t->UnlockRect(0);
    t->Release();
}

// An update copies only what the source has marked as changed since the last update. The second
// half lists which pairs of textures may be updated at all.
TEST_F(PlatGfx, UpdateTextureCopiesTheDirtyRegion) {
    const uint32_t A = PLATGFX_FMT_A8R8G8B8;
    // The source has to be in system memory and the destination in the default pool. Both start
    // with the same size, level count and format.
    PlatGfxTexture* src = Texture(16, 16, 2, 0, A, PLATGFX_POOL_SYSTEMMEM);
    PlatGfxTexture* dst = Texture(16, 16, 2, 0, A, PLATGFX_POOL_DEFAULT);
    PlatGfxLockedRect lr{};
    ASSERT_EQ(src->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
    std::memset(lr.bits, 0x44, 16 * 16 * 4);
    src->UnlockRect(0);
    ASSERT_EQ(Dev()->UpdateTexture(src, dst), PLATGFX_OK);
    EXPECT_EQ(dst->Level(0, 0)->Image().bytes[0], 0x44);
    EXPECT_EQ(src->Dirty().right, 0) << "an update leaves the source clean";

    // Written without dirtying: nothing moves until the region is added.
    ASSERT_EQ(src->LockRect(0, &lr, nullptr, PLATGFX_LOCK_NO_DIRTY_UPDATE), PLATGFX_OK);
    // The bytes change while the dirty region stays empty, so the update that follows succeeds and
    // still copies nothing.
    std::memset(lr.bits, 0x55, 16 * 16 * 4);
    src->UnlockRect(0);
    ASSERT_EQ(Dev()->UpdateTexture(src, dst), PLATGFX_OK);
    EXPECT_EQ(dst->Level(0, 0)->Image().bytes[0], 0x44);
    // Right and bottom are exclusive: the pixel at 5,5 is copied, while 0,0 and 8,8 keep the old
    // 0x44.
    PlatGfxRect r{4, 4, 8, 8};
    ASSERT_EQ(src->AddDirtyRect(&r), PLATGFX_OK);
    ASSERT_EQ(Dev()->UpdateTexture(src, dst), PLATGFX_OK);
    // This refers to the destination's own image, so the bytes read through it are those after the
    // last update.
    const PlatGfxImage& d0 = dst->Level(0, 0)->Image();
    EXPECT_EQ(d0.bytes[0], 0x44);
    EXPECT_EQ(d0.bytes[5 * d0.pitch + 5 * 4], 0x55);
    EXPECT_EQ(d0.bytes[8 * d0.pitch + 8 * 4], 0x44);

    // The first row is allowed because the sizes meet further down the chain: 32, 16, 8 against
    // 16, 8. The source's first level has no counterpart and is passed over.
    struct Case {
        const char* name;
        uint32_t srcW, srcLevels, srcFormat, srcPool, dstW, dstLevels, dstPool;
        PlatGfxResult want;
    } cases[] = {
        {"larger source with more levels", 32, 3, A, PLATGFX_POOL_SYSTEMMEM, 16, 2, PLATGFX_POOL_DEFAULT, PLATGFX_OK},
        {"managed source", 16, 1, A, PLATGFX_POOL_MANAGED, 16, 1, PLATGFX_POOL_DEFAULT, PLATGFX_ERR_INVALIDCALL},
        {"managed destination", 16, 1, A, PLATGFX_POOL_SYSTEMMEM, 16, 1, PLATGFX_POOL_MANAGED, PLATGFX_ERR_INVALIDCALL},
        {"other format", 16, 1, PLATGFX_FMT_X8R8G8B8, PLATGFX_POOL_SYSTEMMEM, 16, 1, PLATGFX_POOL_DEFAULT,
         PLATGFX_ERR_INVALIDCALL},
        {"too few source levels", 16, 1, A, PLATGFX_POOL_SYSTEMMEM, 16, 2, PLATGFX_POOL_DEFAULT, PLATGFX_ERR_INVALIDCALL},
        {"smaller source", 8, 1, A, PLATGFX_POOL_SYSTEMMEM, 16, 1, PLATGFX_POOL_DEFAULT, PLATGFX_ERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both textures are square, so one width is enough for each. The destination's format is
        // fixed, and only the source's varies.
        PlatGfxTexture* s = Texture(c.srcW, c.srcW, c.srcLevels, 0, c.srcFormat, c.srcPool);
        PlatGfxTexture* d = Texture(c.dstW, c.dstW, c.dstLevels, 0, A, c.dstPool);
        EXPECT_EQ(Dev()->UpdateTexture(s, d), c.want);
        s->Release();
        d->Release();
    }
    PlatGfxCubeTexture* cube = nullptr;
    ASSERT_EQ(Dev()->CreateCubeTexture(16, 2, 0, A, PLATGFX_POOL_SYSTEMMEM, &cube, nullptr), PLATGFX_OK);
    // Format, size and level count match the destination, so the refusal is due to the cube being
    // a different kind of texture.
    EXPECT_EQ(Dev()->UpdateTexture(cube, dst), PLATGFX_ERR_INVALIDCALL);
    cube->Release();
    src->Release();
    dst->Release();
}

// A reset is refused while objects in the default pool, or references to the device's own
// surfaces, are still held. Managed, system-memory and shader objects do not block it.
TEST_F(PlatGfx, ResetRefusedWhileDefaultPoolObjectsLive) {
    struct Case {
        const char* name;
        // Makes one object and returns the only reference to it as the common base type, so that
        // the loop can release it without knowing the kind.
        std::function<PlatGfxObject*(PlatGfx9Device*)> make;
        bool blocks;
    } cases[] = {
        {"default-pool texture",
         [](PlatGfx9Device* d) {
             // Each maker starts from null and does not check the result itself. A failed creation
             // therefore shows at the ASSERT_TRUE in the loop.
             PlatGfxTexture* t = nullptr;
             d->CreateTexture(8, 8, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_DEFAULT, &t, nullptr);
             return static_cast<PlatGfxObject*>(t);
         },
         true},
        {"created render target",
         [](PlatGfx9Device* d) {
             // Neither this call nor the depth one below has a pool argument, yet both surfaces
             // block a reset just as a default-pool texture does.
             PlatGfxSurface* s = nullptr;
             d->CreateRenderTarget(8, 8, PLATGFX_FMT_A8R8G8B8, 0, 0, 0, &s, nullptr);
             return static_cast<PlatGfxObject*>(s);
         },
         true},
        {"created depth surface",
         [](PlatGfx9Device* d) {
             PlatGfxSurface* s = nullptr;
             d->CreateDepthStencilSurface(8, 8, PLATGFX_FMT_D16, 0, 0, 1, &s, nullptr);
             return static_cast<PlatGfxObject*>(s);
         },
         true},
        {"dynamic vertex buffer",
         [](PlatGfx9Device* d) {
             PlatGfxVertexBuffer* b = nullptr;
             d->CreateVertexBuffer(64, 0x208, 0, PLATGFX_POOL_DEFAULT, &b, nullptr);
             return static_cast<PlatGfxObject*>(b);
         },
         true},
        {"back buffer reference",
         [](PlatGfx9Device* d) {
             // Nothing is created here. The surface belongs to the device, but a reference held
             // outside is enough to block the reset that would replace it.
             PlatGfxSurface* s = nullptr;
             d->GetBackBuffer(0, 0, 0, &s);
             return static_cast<PlatGfxObject*>(s);
         },
         true},
        {"automatic depth surface reference",
         [](PlatGfx9Device* d) {
             PlatGfxSurface* s = nullptr;
             d->GetDepthStencilSurface(&s);
             return static_cast<PlatGfxObject*>(s);
         },
         true},
        {"managed texture",
         [](PlatGfx9Device* d) {
             // The same texture as in the first row apart from its pool, which is what decides
             // whether it blocks.
             PlatGfxTexture* t = nullptr;
             d->CreateTexture(8, 8, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr);
             return static_cast<PlatGfxObject*>(t);
         },
         false},
        {"system-memory surface",
         [](PlatGfx9Device* d) {
             PlatGfxSurface* s = nullptr;
             d->CreateOffscreenPlainSurface(8, 8, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_SYSTEMMEM, &s, nullptr);
             return static_cast<PlatGfxObject*>(s);
         },
         false},
        {"vertex shader",
         [](PlatGfx9Device* d) {
             PlatGfxVertexShader* s = nullptr;
             d->CreateVertexShader(kVsEmpty, &s);
             return static_cast<PlatGfxObject*>(s);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatGfxObject* o = c.make(Dev());
        ASSERT_TRUE(o);
        PlatGfxPresentParams p = Windowed();
        // A refused reset is a state and not just an error code: the device asks for a reset and
        // Present reports it lost, until the object goes and a reset succeeds.
        if (c.blocks) {
            EXPECT_EQ(dev_->Reset(&p), PLATGFX_ERR_INVALIDCALL);
            EXPECT_EQ(dev_->TestCooperativeLevel(), PLATGFX_ERR_DEVICENOTRESET);
            EXPECT_EQ(dev_->Present(nullptr, nullptr, 0, nullptr), PLATGFX_ERR_DEVICELOST);
            // The newest Reset entry in the log must say that something is still alive, which
            // tells the reader why the call was refused.
            auto refused = PlatGfxLogFilter("Reset");
            ASSERT_FALSE(refused.empty());
            EXPECT_NE(PlatGfxLogLine(refused.back()).find("alive"), std::string::npos);
            o->Release();
            EXPECT_EQ(dev_->Reset(&p), PLATGFX_OK);
        } else {
            EXPECT_EQ(dev_->Reset(&p), PLATGFX_OK);
            // Released only after the reset, so the object has lived through it.
            o->Release();
        }
        // Both branches end with a working device, which the next row needs.
        EXPECT_EQ(dev_->TestCooperativeLevel(), PLATGFX_OK);
    }
}

// Writes a different value into each level and face, resets to another size, and reads the values
// back.
TEST_F(PlatGfx, ManagedTexturesKeepTheirBytesAcrossReset) {
    PlatGfxTexture* t = Texture(8, 4, 0, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED);
    PlatGfxCubeTexture* c = nullptr;
    ASSERT_EQ(Dev()->CreateCubeTexture(4, 0, 0, PLATGFX_FMT_R5G6B5, PLATGFX_POOL_MANAGED, &c, nullptr), PLATGFX_OK);
    // A full chain from 8 x 4 goes 8 x 4, 4 x 2, 2 x 1, 1 x 1, which is four levels. The cube goes
    // 4, 2, 1, which is three.
    ASSERT_EQ(t->GetLevelCount(), 4u);
    ASSERT_EQ(c->GetLevelCount(), 3u);
    PlatGfxLockedRect lr{};
    for (uint32_t l = 0; l < 4; ++l) {
        ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), PLATGFX_OK);
        // Only the first texel is written, 4 bytes, because the smallest level holds just one.
        std::memset(lr.bits, int(0x10 + l), 4);
        t->UnlockRect(l);
    }
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < 3; ++l) {
            ASSERT_EQ(c->LockRect(f, l, &lr, nullptr, 0), PLATGFX_OK);
            // Four values are set aside per face and three are used, so no face and level share a
            // value: face 5, level 2 gives 0x56.
            std::memset(lr.bits, int(0x40 + f * 4 + l), 2);
            c->UnlockRect(f, l);
        }
    PlatGfxPresentParams p = Windowed(128, 96);
    ASSERT_EQ(Dev()->Reset(&p), PLATGFX_OK);
    for (uint32_t l = 0; l < 4; ++l) {
        ASSERT_EQ(t->LockRect(l, &lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        // Byte 3 is the last byte of the texel written above.
        EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[3], 0x10 + l);
        t->UnlockRect(l);
    }
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < 3; ++l) {
            PlatGfxSurface* s = nullptr;
            // Reads through the face's surface and not through the cube's own lock, so both ways
            // must reach the same bytes. The surface is a reference of its own and is released in
            // each turn.
            ASSERT_EQ(c->GetCubeMapSurface(f, l, &s), PLATGFX_OK);
            ASSERT_EQ(s->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
            EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[1], 0x40 + f * 4 + l);
            s->UnlockRect();
            s->Release();
        }
    t->Release();
    c->Release();
}

// Draws are allowed only between BeginScene and EndScene, Present only outside, and scenes do not
// nest.
TEST_F(PlatGfx, SceneRules) {
    PlatGfx9Device* d = Dev();
    // Three vertices of three floats, so the stride passed to the draws is 12 bytes.
    float tri[9] = {};
    EXPECT_EQ(d->SetFVF(0x2), PLATGFX_OK);
    EXPECT_EQ(d->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 1, tri, 12), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(d->EndScene(), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(d->BeginScene(), PLATGFX_OK);
    EXPECT_EQ(d->BeginScene(), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 1, tri, 12), PLATGFX_OK);
    // The scene is open and the data is the same, so the refusal comes from the primitive type 7.
    EXPECT_EQ(d->DrawPrimitiveUP(7, 1, tri, 12), PLATGFX_ERR_INVALIDCALL);
    // The scene is still open. The same call succeeds once EndScene has closed it.
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(d->EndScene(), PLATGFX_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
}

// Draws are checked against the bound buffers before they are accepted, for vertices as well as
// indices.
TEST_F(PlatGfx, DrawsStayInsideTheirBuffers) {
    PlatGfx9Device* d = Dev();
    PlatGfxVertexBuffer* vb = nullptr;
    PlatGfxIndexBuffer* ib = nullptr;
    // Room for four vertices of 12 bytes and, on the next line, six 16-bit indices. The limits
    // tried below follow from these two sizes.
    ASSERT_EQ(d->CreateVertexBuffer(4 * 12, 0, 0x2, PLATGFX_POOL_MANAGED, &vb, nullptr), PLATGFX_OK);
    ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, PLATGFX_FMT_INDEX16, PLATGFX_POOL_MANAGED, &ib, nullptr), PLATGFX_OK);
    void* p = nullptr;
    ib->Lock(0, 0, &p, 0);
    // Two triangles over vertices 0 to 3, so the highest index is 3.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    d->SetFVF(0x2);
    d->SetStreamSource(0, vb, 0, 12);
    d->SetIndices(ib);
    d->BeginScene();
    // Two triangles in a strip need four vertices. Starting at 0 uses them all, and starting at 1
    // would need a fifth.
    EXPECT_EQ(d->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 0, 2), PLATGFX_OK);
    EXPECT_EQ(d->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 1, 2), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(d->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 0, 0, 4, 0, 2), PLATGFX_OK);
    EXPECT_EQ(d->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 0, 0, 3, 0, 2), PLATGFX_ERR_INVALIDCALL)
        << "index 3 is outside the declared range";
    // A base vertex of 1 is added to each index, so index 3 would reach vertex 4, past the end of
    // the buffer.
    EXPECT_EQ(d->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 1, 0, 4, 0, 2), PLATGFX_ERR_INVALIDCALL);
    // Two triangles need six indices. Starting at index 3 would run to 9, and the buffer has six.
    EXPECT_EQ(d->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 0, 0, 4, 3, 2), PLATGFX_ERR_INVALIDCALL);
    vb->Lock(0, 0, &p, 0);
    // The same draw was accepted before, so the lock on the bound buffer is what stops it.
    EXPECT_EQ(d->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 0, 2), PLATGFX_ERR_INVALIDCALL) << "locked";
    vb->Unlock();
    d->EndScene();
    vb->Release();
    ib->Release();
    // The device still holds them: drawing keeps working until unbound.
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 0, 2), PLATGFX_OK);
    d->EndScene();
    // Both buffers are still bound, but the test holds no references any more, and objects held
    // only by the device are not listed as live.
    EXPECT_TRUE(d->LiveObjects().empty());
}

// Binding a level as the render target has to keep the whole texture, even after the test has
// released both the level and the texture.
TEST_F(PlatGfx, BoundTextureLevelKeepsItsTextureAlive) {
    PlatGfx9Device* d = Dev();
    PlatGfxTexture* t = Texture(32, 32, 1, PLATGFX_USAGE_RENDERTARGET, PLATGFX_FMT_X8R8G8B8, PLATGFX_POOL_DEFAULT);
    PlatGfxSurface* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), PLATGFX_OK);
    ASSERT_EQ(d->SetRenderTarget(0, level), PLATGFX_OK);
    level->Release();
    // The count reaches 0 although the texture is still in use, so the device's hold is kept apart
    // from the references given out.
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_TRUE(d->LiveObjects().empty());
    EXPECT_EQ(d->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF00FF00, 1, 0), PLATGFX_OK);
    // The colour is stored with blue first, so byte 1 is the green component of the first pixel.
    // Reading it shows that the target's memory still exists.
    EXPECT_EQ(d->RenderTarget()->Image().bytes[1], 0xFF);
    PlatGfxSurface* bb = nullptr;
    d->GetBackBuffer(0, 0, 0, &bb);
    EXPECT_EQ(d->SetRenderTarget(0, bb), PLATGFX_OK);  // the texture goes now
    bb->Release();
}

// An executor receives calls after the device has checked them. Refused calls must not reach it.
TEST_F(PlatGfx, ExecutorSeesOnlyAcceptedCalls) {
    // Counts what arrives, one counter per kind of call. The overrides do nothing else, so the
    // totals below are the whole result.
    struct Counting : PlatGfxExecutor {
        int clears = 0, draws = 0, presents = 0, resets = 0, released = 0;
        void Clear(PlatGfx9Device*, uint32_t, uint32_t, float, uint32_t, const std::vector<PlatGfxRect>&) override {
            ++clears;
        }
        void Draw(PlatGfx9Device*, const PlatGfxDrawCall&) override { ++draws; }
        void Present(PlatGfx9Device*) override { ++presents; }
        void Reset(PlatGfx9Device*) override { ++resets; }
        void Released(PlatGfx9Device*, PlatGfxObject*) override { ++released; }
    } ex;
    PlatGfxPresentParams p = Windowed();
    // The executor is given at creation, and the device goes into dev_ so that Texture() further
    // down works on this same device.
    ASSERT_EQ(D3d()->CreateDevice(0, 1, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_, &ex), PLATGFX_OK);
    float tri[9] = {};
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0, 1, 0);
    dev_->Clear(0, nullptr, 0, 0, 1, 0);  // refused
    dev_->SetFVF(0x2);
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 1, tri, 12);  // outside a scene: refused
    dev_->BeginScene();
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 1, tri, 12);
    dev_->EndScene();
    dev_->Present(nullptr, nullptr, 0, nullptr);
    // Created and released at once, to give the Released counter its single event.
    PlatGfxTexture* t = Texture(4, 4, 1, 0, 21, 1);
    t->Release();
    dev_->Reset(&p);
    // Two clears and two draws were made, and one of each was refused, so each counter stands at
    // 1.
    EXPECT_EQ(ex.clears, 1);
    EXPECT_EQ(ex.draws, 1);
    EXPECT_EQ(ex.presents, 1);
    EXPECT_EQ(ex.resets, 1);
    EXPECT_EQ(ex.released, 1);
    // The device was given a pointer to ex, a local object. It is released here while ex still
    // exists, and dev_ is cleared so that it is not released twice.
    dev_->Release();
    dev_ = nullptr;
}

// Tries state numbers, stages, registers and planes at the last valid value and at the first
// invalid one, then checks what a reset puts back.
TEST_F(PlatGfx, StateNumbers) {
    PlatGfx9Device* d = Dev();
    struct Case {
        const char* name;
        // The lambdas capture the device by reference and keep their matrices and arrays as
        // locals, which is enough because the data is only needed during the call.
        std::function<PlatGfxResult()> call;
        PlatGfxResult want;
    } cases[] = {
        {"cull mode", [&] { return d->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE); }, PLATGFX_OK},
        {"depth bias", [&] { return d->SetRenderState(PLATGFX_RS_DEPTHBIAS, 0); }, PLATGFX_OK},
        {"state 21", [&] { return d->SetRenderState(21, 0); }, PLATGFX_ERR_INVALIDCALL},
        {"older depth bias 47", [&] { return d->SetRenderState(47, 0); }, PLATGFX_ERR_INVALIDCALL},
        {"stage 7 colour op", [&] { return d->SetTextureStageState(7, PLATGFX_TSS_COLOROP, 1); }, PLATGFX_OK},
        {"stage 8", [&] { return d->SetTextureStageState(8, PLATGFX_TSS_COLOROP, 1); }, PLATGFX_ERR_INVALIDCALL},
        {"stage state 12", [&] { return d->SetTextureStageState(0, 12, 1); }, PLATGFX_ERR_INVALIDCALL},
        {"sampler 15", [&] { return d->SetSamplerState(15, PLATGFX_SAMP_MAXANISOTROPY, 16); }, PLATGFX_OK},
        {"sampler state 14", [&] { return d->SetSamplerState(0, 14, 0); }, PLATGFX_ERR_INVALIDCALL},
        {"world 255", [&] {
             // World matrices run from 0 to 255 above the first one, so 255 is the last.
             PlatGfxMatrix m{};
             return d->SetTransform(PLATGFX_TS_WORLD + 255, &m);
         }, PLATGFX_OK},
        {"transform 4", [&] {
             PlatGfxMatrix m{};
             return d->SetTransform(4, &m);
         }, PLATGFX_ERR_INVALIDCALL},
        {"clip plane 5", [&] {
             // The adapter reports six clip planes, so 5 is the last valid index.
             float p[4] = {};
             return d->SetClipPlane(5, p);
         }, PLATGFX_OK},
        {"clip plane 6", [&] {
             float p[4] = {};
             return d->SetClipPlane(6, p);
         }, PLATGFX_ERR_INVALIDCALL},
        {"vs constant 255", [&] {
             float c[4] = {};
             return d->SetVertexShaderConstantF(255, c, 1);
         }, PLATGFX_OK},
        {"vs constant 256", [&] {
             // The start register 255 is valid, but a count of two reaches 256. The check covers
             // the end of the range, and the array is large enough for both registers.
             float c[8] = {};
             return d->SetVertexShaderConstantF(255, c, 2);
         }, PLATGFX_ERR_INVALIDCALL},
        {"ps constant 8", [&] {
             // Pixel shaders have eight constants, 0 to 7, so register 8 is refused even with a
             // count of one.
             float c[4] = {};
             return d->SetPixelShaderConstantF(8, c, 1);
         }, PLATGFX_ERR_INVALIDCALL},
        {"viewport past the target", [&] {
             // The target is 64 wide, so a viewport of 65 goes one pixel past it.
             PlatGfxViewport v{0, 0, 65, 48, 0, 1};
             return d->SetViewport(&v);
         }, PLATGFX_ERR_INVALIDCALL},
        {"stream 16", [&] { return d->SetStreamSource(16, nullptr, 0, 0); }, PLATGFX_ERR_INVALIDCALL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.want) << c.name;
    uint32_t v = 0;
    // The table's first row set this state and no later row touches it. It is read before the
    // reset to show that there is a value to lose.
    EXPECT_EQ(d->GetRenderState(PLATGFX_RS_CULLMODE, &v), PLATGFX_OK);
    EXPECT_EQ(v, PLATGFX_CULL_NONE);
    PlatGfxPresentParams p = Windowed();
    ASSERT_EQ(d->Reset(&p), PLATGFX_OK);
    EXPECT_EQ(d->GetRenderState(PLATGFX_RS_CULLMODE, &v), PLATGFX_OK);
    EXPECT_EQ(v, PLATGFX_CULL_CCW) << "reset restores the default states";
    EXPECT_EQ(d->GetRenderState(PLATGFX_RS_TEXTUREFACTOR, &v), PLATGFX_OK);
    EXPECT_EQ(v, 0xFFFFFFFFu) << "the texture factor starts opaque white";
}

// A pure device does not answer questions about its state. The state number is valid and reads
// back on an ordinary device, so the refusal comes from the creation flag.
TEST_F(PlatGfx, PureDeviceRefusesReadingState) {
    ASSERT_EQ(Create(Windowed(), PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE), PLATGFX_OK);
    uint32_t v = 0;
    EXPECT_EQ(dev_->GetRenderState(PLATGFX_RS_CULLMODE, &v), PLATGFX_ERR_INVALIDCALL);
}

// Checks which surfaces StretchRect and GetRenderTargetData accept as source and destination, then
// repeats an accepted call of each on a lost device.
TEST_F(PlatGfx, CopyRules) {
    PlatGfx9Device* d = Dev();
    const uint32_t A = PLATGFX_FMT_A8R8G8B8, X = PLATGFX_FMT_X8R8G8B8;
    PlatGfxSurface* bb = nullptr;
    d->GetBackBuffer(0, 0, 0, &bb);
    // The target texture uses the format with alpha and the other surfaces made here the one
    // without. The difference does not stop StretchRect, but it does stop GetRenderTargetData.
    PlatGfxTexture* rtTex = Texture(64, 48, 1, PLATGFX_USAGE_RENDERTARGET, A, PLATGFX_POOL_DEFAULT);
    PlatGfxTexture* plainTex = Texture(64, 48, 1, 0, X, PLATGFX_POOL_DEFAULT);
    PlatGfxSurface *rtLevel = nullptr, *plainLevel = nullptr, *sys = nullptr, *sysSmall = nullptr, *ms = nullptr,
                   *off = nullptr, *ds = nullptr;
    rtTex->GetSurfaceLevel(0, &rtLevel);
    plainTex->GetSurfaceLevel(0, &plainLevel);
    d->CreateOffscreenPlainSurface(64, 48, X, PLATGFX_POOL_SYSTEMMEM, &sys, nullptr);
    d->CreateOffscreenPlainSurface(32, 48, X, PLATGFX_POOL_SYSTEMMEM, &sysSmall, nullptr);
    // Asks for two samples, which makes this the multisampled source of the resolve rows.
    ASSERT_EQ(d->CreateRenderTarget(64, 48, X, 2, 0, 0, &ms, nullptr), PLATGFX_OK);
    d->CreateOffscreenPlainSurface(64, 48, X, PLATGFX_POOL_DEFAULT, &off, nullptr);
    d->GetDepthStencilSurface(&ds);
    // Half of 64 x 48 in both directions, so using it as the destination turns a copy into a
    // stretch.
    PlatGfxRect half{0, 0, 32, 24};
    // A null rectangle means the whole surface. Multisampled and offscreen plain surfaces can be
    // copied at equal size, but a stretch with them is refused.
    struct Case {
        const char* name;
        PlatGfxSurface *src, *dst;
        const PlatGfxRect* dstRect;
        PlatGfxResult want;
    } stretch[] = {
        {"back buffer to render-target texture", bb, rtLevel, nullptr, PLATGFX_OK},
        {"shrinking into a render target", bb, rtLevel, &half, PLATGFX_OK},
        {"multisampled resolve", ms, bb, nullptr, PLATGFX_OK},
        {"multisampled and stretched", ms, bb, &half, PLATGFX_ERR_INVALIDCALL},
        {"into a plain texture", bb, plainLevel, nullptr, PLATGFX_ERR_INVALIDCALL},
        {"from a plain texture", plainLevel, bb, nullptr, PLATGFX_ERR_INVALIDCALL},
        {"offscreen plain to back buffer", off, bb, nullptr, PLATGFX_OK},
        {"back buffer into offscreen plain", bb, off, nullptr, PLATGFX_OK},
        {"stretched into offscreen plain", bb, off, &half, PLATGFX_ERR_INVALIDCALL},
        {"system memory source", sys, bb, nullptr, PLATGFX_ERR_INVALIDCALL},
        {"onto itself", bb, bb, nullptr, PLATGFX_ERR_INVALIDCALL},
        {"depth surfaces", ds, bb, nullptr, PLATGFX_ERR_INVALIDCALL},
    };
    for (const Case& c : stretch)
        EXPECT_EQ(d->StretchRect(c.src, nullptr, c.dst, c.dstRect, PLATGFX_TEXF_NONE), c.want) << c.name;
    // Reading back needs a render target without multisampling and a system-memory destination of
    // the same size and format. Each refused row breaks one of these conditions.
    struct Read {
        const char* name;
        PlatGfxSurface *src, *dst;
        PlatGfxResult want;
    } reads[] = {
        {"back buffer", bb, sys, PLATGFX_OK},
        {"multisampled", ms, sys, PLATGFX_ERR_INVALIDCALL},
        {"other size", bb, sysSmall, PLATGFX_ERR_INVALIDCALL},
        {"default-pool destination", bb, off, PLATGFX_ERR_INVALIDCALL},
        {"other format", rtLevel, sys, PLATGFX_ERR_INVALIDCALL},
        {"not a render target", off, sys, PLATGFX_ERR_INVALIDCALL},
    };
    for (const Read& c : reads)
        EXPECT_EQ(d->GetRenderTargetData(c.src, c.dst), c.want) << c.name;
    // The two calls that follow were accepted in the tables above, so the lost device is the only
    // reason left for their errors.
    d->LoseDevice(0);
    EXPECT_EQ(d->GetRenderTargetData(bb, sys), PLATGFX_ERR_DEVICELOST);
    EXPECT_EQ(d->StretchRect(bb, nullptr, rtLevel, nullptr, 0), PLATGFX_ERR_DEVICELOST);
    // All the getters and creators above handed out references, so each surface is released once,
    // and then the two textures whose levels were used.
    for (PlatGfxSurface* s : {bb, rtLevel, plainLevel, sys, sysSmall, ms, off, ds})
        s->Release();
    rtTex->Release();
    plainTex->Release();
}

// Clears a back buffer in each format, reads it back, and compares the bytes with those from an
// independent packing script.
TEST_F(PlatGfx, ClearReadsBackPackedAsPythonPacksIt) {
    // The four components all differ, so a swapped or dropped component changes the packed bytes.
    const uint32_t colour = 0x9C3A75E1;
    const std::vector<uint32_t> formats = {20, 21, 22, 23, 24, 25, 26, 30};
    std::vector<std::string> packed = PythonPack(colour, formats);
    // The results are matched by position, so the script has to return exactly one line per
    // format.
    ASSERT_EQ(packed.size(), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        uint32_t format = formats[i];
        SCOPED_TRACE(format);
        PlatGfxSystem s = PlatGfxDefaultSystem();
        PlatGfxAdapterConfig& a = s.adapters[0];
        // Formats 21, 25 and 26 are not used for the display itself and are paired with 22, 24 and
        // 30. The other formats serve as their own display format.
        uint32_t display = format == 21 ? 22 : format == 25 ? 24 : format == 26 ? 30 : format;
        a.desktop.format = display;
        // The default adapter does not offer all of these, so a mode and a render-target entry are
        // added before the interface object is created.
        a.modes.push_back({640, 480, 60, display});
        a.formats.push_back({format, PLATGFX_RTYPE_SURFACE, PLATGFX_USAGE_RENDERTARGET});
        PlatGfxConfigure(s);
        PlatGfx9* d3d = PlatGfxCreate9(32);
        PlatGfxPresentParams p = Windowed(8, 4);
        p.backBufferFormat = format;
        PlatGfx9Device* dev = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, 1, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), PLATGFX_OK);
        PlatGfxSurface *bb = nullptr, *sys = nullptr;
        dev->GetBackBuffer(0, 0, 0, &bb);
        ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 4, format, PLATGFX_POOL_SYSTEMMEM, &sys, nullptr), PLATGFX_OK);
        ASSERT_EQ(dev->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, colour, 1.0f, 0), PLATGFX_OK);
        // A back buffer is not locked directly here. Its pixels are copied to a system-memory
        // surface of the same size and format, which can be locked.
        ASSERT_EQ(dev->GetRenderTargetData(bb, sys), PLATGFX_OK);
        PlatGfxLockedRect lr{};
        ASSERT_EQ(sys->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        uint32_t bpp = PlatGfxFormatBytes(format);
        const std::string& want = packed[i];
        const uint8_t* px = static_cast<const uint8_t*>(lr.bits);
        EXPECT_EQ(Hex(px, bpp), want);
        // Row 3, column 7 is the last pixel of the 8 x 4 surface. Checking both corners shows that
        // the clear covered the surface and that the pitch is right.
        EXPECT_EQ(Hex(px + 3 * lr.pitch + 7 * bpp, bpp), want);
        sys->UnlockRect();
        sys->Release();
        bb->Release();
        // Released from the inside out: surfaces, then the device, then the interface object it
        // came from.
        dev->Release();
        d3d->Release();
    }
}

// A clear affects only the overlap of the viewport and the rectangles given, for colour, depth and
// stencil alike.
TEST_F(PlatGfx, ClearKeepsToTheViewportAndItsRectangles) {
    PlatGfx9Device* d = Dev();
    PlatGfxViewport v{8, 8, 16, 16, 0, 1};
    ASSERT_EQ(d->SetViewport(&v), PLATGFX_OK);
    // The viewport covers 8 to 23 in both directions and the rectangle covers x from 0 to 11, so
    // the overlap is x 8 to 11 and y 8 to 23.
    PlatGfxRect r{0, 0, 12, 64};
    ASSERT_EQ(d->Clear(1, &r, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL, 0xFF0000FF, 0.5f,
                       7),
              PLATGFX_OK);
    const PlatGfxImage& img = d->RenderTarget()->Image();
    // Puts a pixel together from its four bytes, lowest first. The top byte is widened before the
    // shift because a shift by 24 could overflow a signed int.
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &img.bytes[y * img.pitch + x * 4];
        return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    };
    // The first two points are opposite corners of the overlap. The next two lie one pixel outside
    // it, to the right and to the left, and still hold zero.
    EXPECT_EQ(at(8, 8), 0xFF0000FFu);
    EXPECT_EQ(at(11, 23), 0xFF0000FFu);
    EXPECT_EQ(at(12, 8), 0u);
    EXPECT_EQ(at(7, 8), 0u);
    const PlatGfxImage& depth = d->DepthStencil()->Image();
    const uint8_t* z = &depth.bytes[8 * depth.pitch + 8 * 4];
    // Depth takes the upper 24 bits and stencil the lower 8. Half of 0xFFFFFF rounds to 0x800000,
    // so the whole value is 0x80000007.
    EXPECT_EQ(uint32_t(z[0] | z[1] << 8 | z[2] << 16 | uint32_t(z[3]) << 24), (0x800000u << 8) | 7u);
    // A count of one without a rectangle array is refused, and so is the unknown flag 8 on the
    // next line.
    EXPECT_EQ(d->Clear(1, nullptr, PLATGFX_CLEAR_TARGET, 0, 1, 0), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(d->Clear(0, nullptr, 8, 0, 1, 0), PLATGFX_ERR_INVALIDCALL);
    PlatGfxPresentParams p = Windowed();
    p.autoDepthStencilFormat = PLATGFX_FMT_D16;
    // The references img and depth belong to the surfaces from before this reset and are not read
    // after it.
    ASSERT_EQ(d->Reset(&p), PLATGFX_OK);
    // The D16 format has no stencil bits, so clearing stencil alone is an invalid call.
    EXPECT_EQ(d->Clear(0, nullptr, PLATGFX_CLEAR_STENCIL, 0, 1, 0), PLATGFX_ERR_INVALIDCALL);
    d->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(d->Clear(0, nullptr, PLATGFX_CLEAR_ZBUFFER, 0, 1, 0), PLATGFX_ERR_INVALIDCALL);
}

// A script names a call, says which occurrence of it fails, and gives the result. Other calls, and
// later occurrences, go through normally.
TEST_F(PlatGfx, ScriptedFailuresLandOnTheirCall) {
    const PlatGfxResult results[] = {PLATGFX_ERR_DEVICELOST,    PLATGFX_ERR_DRIVERINTERNALERROR,
                                     PLATGFX_ERR_OUTOFVIDEOMEMORY, PLATGFX_ERR_NOTAVAILABLE,
                                     PLATGFX_ERR_INVALIDCALL,   PLATGFX_E_OUTOFMEMORY};
    PlatGfx9Device* d = Dev();
    for (PlatGfxResult want : results) {
        SCOPED_TRACE(want);
        // Occurrences are counted from the moment of scripting: each round asks for the second
        // call again and gets it, although earlier rounds have already created textures.
        PlatGfxScriptFail("CreateTexture", 2, want);
        PlatGfxTexture* t[3] = {};
        EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, 21, 1, &t[0], nullptr), PLATGFX_OK);
        EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, 21, 1, &t[1], nullptr), want);
        EXPECT_EQ(t[1], nullptr);
        EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, 21, 1, &t[2], nullptr), PLATGFX_OK);
        t[0]->Release();
        t[2]->Release();
        EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_OK) << "a failure alone loses nothing";
    }
    // A buffer's lock is scripted under a name that includes its type, while device methods go by
    // their plain names. All four scripts wait side by side until their calls are made.
    PlatGfxScriptFail("VertexBuffer::Lock", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    PlatGfxScriptFail("BeginScene", 1, PLATGFX_ERR_INVALIDCALL);
    PlatGfxScriptFail("SetRenderTarget", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    PlatGfxScriptFail("GetRenderTargetData", 1, PLATGFX_ERR_NOTAVAILABLE);
    PlatGfxVertexBuffer* vb = nullptr;
    d->CreateVertexBuffer(16, 0x208, 0, 0, &vb, nullptr);
    void* p = nullptr;
    // A scripted failure looks like a real one to the caller: the error comes back and no memory
    // is handed out.
    EXPECT_EQ(vb->Lock(0, 0, &p, PLATGFX_LOCK_DISCARD), PLATGFX_ERR_DRIVERINTERNALERROR);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(d->BeginScene(), PLATGFX_ERR_INVALIDCALL);
    // The failed call must not leave a scene open. The next BeginScene succeeds, which also shows
    // that the script was used up.
    EXPECT_FALSE(d->InScene());
    EXPECT_EQ(d->BeginScene(), PLATGFX_OK);
    d->EndScene();
    PlatGfxSurface *bb = nullptr, *sys = nullptr;
    d->GetBackBuffer(0, 0, 0, &bb);
    d->CreateOffscreenPlainSurface(64, 48, PLATGFX_FMT_X8R8G8B8, 2, &sys, nullptr);
    EXPECT_EQ(d->SetRenderTarget(0, bb), PLATGFX_ERR_DRIVERINTERNALERROR);
    // The same arguments fail once and then succeed, so the first result came from the script and
    // not from the surfaces.
    EXPECT_EQ(d->GetRenderTargetData(bb, sys), PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(d->GetRenderTargetData(bb, sys), PLATGFX_OK);
    auto logged = PlatGfxLogFilter("GetRenderTargetData");
    // Both calls are in the log, the scripted one marked by its note, so a reader can tell it from
    // an ordinary refusal.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].result, PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(logged[0].note, "scripted");
    vb->Release();
    bb->Release();
    sys->Release();
    // Device creation and the interface object's questions take scripts too.
    PlatGfxScriptFail("CheckDeviceFormat", 1, PLATGFX_ERR_NOTAVAILABLE);
    // The question is asked twice for the same reason: scripted first, then answered from the
    // configuration.
    EXPECT_EQ(D3d()->CheckDeviceFormat(0, 1, 22, 0, PLATGFX_RTYPE_TEXTURE, 21), PLATGFX_ERR_NOTAVAILABLE);
    EXPECT_EQ(D3d()->CheckDeviceFormat(0, 1, 22, 0, PLATGFX_RTYPE_TEXTURE, 21), PLATGFX_OK);
}

// The device's first creation tries D24S8 then D16, each with pure hardware,
// hardware, then software vertex processing; all D24S8 attempts fail here.
TEST_F(PlatGfx, CreationFallsBackToD16WhenTheScriptRefusesD24S8) {
    // Three scripts at once cover the first, second and third creation. The fourth call has none
    // and is answered normally.
    for (uint32_t i = 1; i <= 3; ++i)
        PlatGfxScriptFail("CreateDevice", i, PLATGFX_ERR_NOTAVAILABLE);
    // Starts as a failure, so the checks after the loops cannot pass unless a creation really
    // succeeded.
    PlatGfxResult r = PLATGFX_E_FAIL;
    uint32_t attempts = 0, depthUsed = 0;
    for (uint32_t depth : {PLATGFX_FMT_D24S8, PLATGFX_FMT_D16}) {
        for (uint32_t b : {PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING | PLATGFX_CREATE_PUREDEVICE,
                           PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, PLATGFX_CREATE_SOFTWARE_VERTEXPROCESSING}) {
            PlatGfxPresentParams p = Windowed();
            p.autoDepthStencilFormat = depth;
            ++attempts;
            r = D3d()->CreateDevice(0, 1, wnd_, b, &p, &dev_);
            if (r == PLATGFX_OK)
                break;
        }
        // The break above leaves only the inner loop. This one stops the outer loop and records
        // the depth format that worked.
        if (r == PLATGFX_OK) {
            depthUsed = depth;
            break;
        }
    }
    ASSERT_EQ(r, PLATGFX_OK);
    // Three refusals with D24S8 and one success with D16. That success is the first choice of
    // processing for D16, which is why the device is a pure one below.
    EXPECT_EQ(attempts, 4u);
    EXPECT_EQ(depthUsed, PLATGFX_FMT_D16);
    EXPECT_EQ(dev_->Behaviour() & PLATGFX_CREATE_PUREDEVICE, PLATGFX_CREATE_PUREDEVICE);
    EXPECT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_STENCIL, 0, 1, 0), PLATGFX_ERR_INVALIDCALL) << "no stencil";
}

// Goes through the ways a device can be lost and brought back: a loss during Present, refused
// resets, and a loss scripted on another call.
TEST_F(PlatGfx, LossAndRecovery) {
    PlatGfx9Device* d = Dev();
    // Present reports the loss; the device comes back after a reset.
    PlatGfxScriptLose("Present", 2, 2);
    // The second Present loses the device. The last argument of the script, 2, is how many times
    // TestCooperativeLevel goes on answering "lost" before it allows a reset.
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_ERR_DEVICELOST);
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_ERR_DEVICELOST);
    PlatGfxPresentParams p = Windowed();
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_ERR_DEVICELOST);
    // A reset before that point is refused as lost and does not shorten the wait: one more "lost"
    // answer follows before "not reset".
    EXPECT_EQ(d->Reset(&p), PLATGFX_ERR_DEVICELOST) << "too early";
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_ERR_DEVICELOST);
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_ERR_DEVICENOTRESET);
    // While lost, scenes still open and close (the back end skips its draws).
    EXPECT_EQ(d->BeginScene(), PLATGFX_OK);
    EXPECT_EQ(d->EndScene(), PLATGFX_OK);
    // The device has now said that it is ready for a reset, so the same parameters that were
    // refused above are accepted.
    EXPECT_EQ(d->Reset(&p), PLATGFX_OK);
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_OK);

    // Every depth attempt of a reset fails: the device stays lost, and a
    // later reset succeeds.
    PlatGfxScriptFail("Reset", 1, PLATGFX_ERR_INVALIDCALL);
    // The two scripts cover the next two resets, one per depth format tried, so the third attempt
    // below is not affected.
    PlatGfxScriptFail("Reset", 2, PLATGFX_ERR_INVALIDCALL);
    p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
    EXPECT_EQ(d->Reset(&p), PLATGFX_ERR_INVALIDCALL);
    p.autoDepthStencilFormat = PLATGFX_FMT_D16;
    EXPECT_EQ(d->Reset(&p), PLATGFX_ERR_INVALIDCALL);
    EXPECT_TRUE(d->Lost());
    EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), PLATGFX_ERR_DEVICELOST);
    // A refused reset differs from a fresh loss: there is no waiting time, and the device asks for
    // a reset at once.
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_ERR_DEVICENOTRESET);
    EXPECT_EQ(d->Reset(&p), PLATGFX_OK);
    EXPECT_FALSE(d->Lost());

    // A driver's internal error on a render-target switch loses nothing.
    PlatGfxScriptFail("SetRenderTarget", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    PlatGfxSurface* bb = nullptr;
    d->GetBackBuffer(0, 0, 0, &bb);
    // The script fails the call, but the device is not marked as lost, as the check of its
    // cooperative level shows.
    EXPECT_EQ(d->SetRenderTarget(0, bb), PLATGFX_ERR_DRIVERINTERNALERROR);
    bb->Release();
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_OK);

    // A loss scripted on any call: later calls see the lost device.
    PlatGfxScriptLose("BeginScene", 1, 0);
    // The third argument of this script was 0, so the next check already answers "not reset"
    // without any "lost" answers first.
    EXPECT_EQ(d->BeginScene(), PLATGFX_ERR_DEVICELOST);
    EXPECT_EQ(d->TestCooperativeLevel(), PLATGFX_ERR_DEVICENOTRESET);
    EXPECT_EQ(d->Reset(&p), PLATGFX_OK);
}

// An object still referenced when the device goes fails the running test, and the failure names
// the object. The object itself remains usable until its own last release.
TEST_F(PlatGfx, LeakedTextureFailsTheTestNamingItsCreation) {
    ASSERT_EQ(Create(Windowed()), PLATGFX_OK);
    PlatGfxTexture* t = nullptr;
    ASSERT_EQ(dev_->CreateTexture(64, 32, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
    // One object is live, listed with the call that made it. The text leaves out the shared-handle
    // argument, writes the usage in hexadecimal and the other numbers in decimal.
    ASSERT_EQ(dev_->LiveObjects().size(), 1u);
    EXPECT_NE(dev_->LiveObjects()[0].find("CreateTexture(64, 32, 1, 0x0, 21, 1)"), std::string::npos);
    // The pointer is moved out of the fixture before the release, so that the fixture does not
    // release the same device again.
    PlatGfx9Device* dev = dev_;
    dev_ = nullptr;
    // Catches the expected failure so that this test passes. It requires exactly one non-fatal
    // failure, with this text in its message.
    EXPECT_NONFATAL_FAILURE(dev->Release(), "Texture #");
    // A matched pair: the count goes to two and back to one, so the reference from the creation is
    // still there for the lock below.
    t->AddRef();
    t->Release();
    // The orphan is still usable and its last release frees it.
    PlatGfxLockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
    t->UnlockRect(0);
    // Zero shows that this was the last reference, so nothing of the destroyed device still holds
    // the texture.
    EXPECT_EQ(t->Release(), 0u);
}

// With its own leak handler installed, the report arrives as text and can be checked directly.
TEST_F(PlatGfx, LeakReportNamesTheCreatingCall) {
    // The lambda has no captures and can still write this variable because it is static.
    static std::string s_report;
    PlatGfxSetLeakHandler([](const std::string& text) { s_report = text; });
    ASSERT_EQ(Create(Windowed()), PLATGFX_OK);
    PlatGfxTexture* t = nullptr;
    dev_->CreateTexture(64, 32, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr);
    // The texture is still referenced here, so this release produces the report. The texture is
    // released afterwards, once the text has been checked.
    dev_->Release();
    dev_ = nullptr;
    EXPECT_NE(s_report.find("created by CreateTexture(64, 32, 1, 0x0, 21, 1)"), std::string::npos) << s_report;
    t->Release();
}

// Checks the text form of log entries for an accepted and a refused call.
TEST_F(PlatGfx, CallLogCarriesArgumentsAndResults) {
    PlatGfx9Device* d = Dev();
    // Creating the device is logged too, so the log is emptied to make the counts below exact.
    PlatGfxLogClear();
    d->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    d->SetRenderState(PLATGFX_RS_CULLMODE, 1);
    d->SetRenderState(21, 1);
    auto clears = PlatGfxLogFilter("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // Flags and colours are written in hexadecimal, counts in decimal, and a whole float without a
    // decimal point.
    EXPECT_EQ(PlatGfxLogLine(clears[0]), "Clear(0, null, 0x1, 0xff102030, 1, 0) = 0x0");
    auto states = PlatGfxLogFilter("SetRenderState");
    ASSERT_EQ(states.size(), 2u);
    // Refused calls are logged as well. The result is the error code, and the reason follows after
    // a semicolon.
    EXPECT_EQ(PlatGfxLogLine(states[1]), "SetRenderState(21, 0x1) = 0x8876086c ; unknown render state");
}

// Calls are kept as raw words and turned into text when the log is read:
// every argument form reads as it always did.
TEST_F(PlatGfx, CallLogTextOfEveryArgumentForm) {
    PlatGfx9Device* d = Dev();
    PlatGfxSurface* target = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(16, 16, PLATGFX_FMT_A8R8G8B8, 0, 0, 0, &target, nullptr), PLATGFX_OK);
    // Objects appear in the log as a number sign and their id. The id is only known at run time,
    // so the expected lines are put together from it.
    const std::string id = "#" + std::to_string(target->Id());
    // The negative left edge checks that coordinates are printed as signed numbers.
    const PlatGfxRect rect{-1, 2, 30, 40};
    const PlatGfxViewport view{1, 2, 8, 9, 0.25f, 0.75f};
    const PlatGfxMatrix identity{};
    // The log is emptied after the target has been created, so that entry number i belongs to case
    // number i.
    PlatGfxLogClear();
    // Pointers print in different ways: rectangles and viewports by their values, matrices and
    // other data as "ptr", and null as "null". Refused calls are included because their arguments
    // have to be readable too.
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[&] { d->SetRenderState(PLATGFX_RS_CULLMODE, 0xABCDEF); }, "SetRenderState(22, 0xabcdef) = 0x0"},
        {[&] { d->SetViewport(&view); }, "SetViewport(1, 2, 8, 9, 0.25, 0.75) = 0x0"},
        {[&] { d->SetViewport(nullptr); }, "SetViewport(null) = 0x8876086c"},
        {[&] { d->SetTransform(PLATGFX_TS_VIEW, &identity); }, "SetTransform(2, ptr) = 0x0"},
        {[&] { d->SetLight(3, nullptr); }, "SetLight(3, null) = 0x8876086c"},
        {[&] { d->SetRenderTarget(0, target); }, "SetRenderTarget(0, " + id + ") = 0x0"},
        {[&] { d->SetStreamSource(1, nullptr, 0, 0); }, "SetStreamSource(1, null, 0, 0) = 0x0"},
        {[&] { d->StretchRect(target, &rect, target, nullptr, 0); },
         "StretchRect(" + id + ", {-1, 2, 30, 40}, " + id + ", null, 0) = 0x8876086c"},
        {[&] { d->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, -3, 0, 4, 0, 2); },
         "DrawIndexedPrimitive(4, -3, 0, 4, 0, 2) = 0x8876086c ; draw outside BeginScene/EndScene"},
        {[&] { d->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0x80402010, 0.5f, 3); },
         "Clear(0, null, 0x1, 0x80402010, 0.5, 3) = 0x0"},
        {[&] { PlatGfxLogAdd({"Outside", "given, text", 5, "its note"}); }, "Outside(given, text) = 0x5 ; its note"},
    };
    // All the calls are made before the log is read for the first time, so the entries are still
    // in their raw form when the text is asked for.
    for (const Case& c : cases)
        c.call();
    const std::vector<PlatGfxLogEntry>& log = PlatGfxLog();
    // The sizes must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(PlatGfxLogLine(log[i]), cases[i].line);
    // Calls after a read join the same log; a filter sees read and unread entries alike.
    d->SetRenderState(PLATGFX_RS_CULLMODE, 1);
    // One entry is from the table's first row, read already, and the other was added after that
    // reading.
    const auto states = PlatGfxLogFilter("SetRenderState");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(PlatGfxLogLine(states[1]), "SetRenderState(22, 0x1) = 0x0");
    EXPECT_EQ(PlatGfxLog().size(), std::size(cases) + 1);
    // The object keeps its own record of the call that made it, so the text is still there after
    // the log was emptied.
    EXPECT_EQ(target->Creation(), "CreateRenderTarget(16, 16, 21, 0, 0, 0)");
    target->Release();
}

// A long session keeps its recent calls: at 200,000 entries the older
// 100,000 go, texts the log holds itself included, read or not.
TEST_F(PlatGfx, CallLogDropsItsOlderHalfWhenFull) {
    PlatGfx9Device* d = Dev();
    // Starting from an empty log makes an entry's position equal to the loop counter, until the
    // drop shifts it.
    PlatGfxLogClear();
    for (uint32_t i = 0; i < 150000; ++i) {
        // Every thousandth entry is added as ready-made text and the rest are recorded calls, so
        // the drop has to handle both kinds. The loop number is in each entry and identifies it
        // later.
        if (i % 1000 == 0)
            PlatGfxLogAdd({"Mark", std::to_string(i), 0, "at " + std::to_string(i)});
        else
            d->SetRenderState(PLATGFX_RS_ZENABLE, i);
    }
    ASSERT_EQ(PlatGfxLog().size(), 150000u);  // the first 150,000 read before the drop
    // Runs to 200,000 inclusive, which makes 200,001 entries in all. These last ones are still
    // unread when the older half is dropped.
    for (uint32_t i = 150000; i < 200001; ++i) {
        if (i % 1000 == 0)
            PlatGfxLogAdd({"Mark", std::to_string(i), 0, "at " + std::to_string(i)});
        else
            d->SetRenderState(PLATGFX_RS_ZENABLE, i);
    }
    const std::vector<PlatGfxLogEntry>& log = PlatGfxLog();
    // 200,001 entries less the 100,000 dropped.
    ASSERT_EQ(log.size(), 100001u);
    // The positions are the first two, the last two, and the pair on either side of entry 150,000,
    // where entries read before the drop meet those that were not.
    for (uint32_t at : {0u, 1u, 49999u, 50000u, 99999u, 100000u}) {
        // Position 0 now holds what was entry 100,000, so the original number is the position plus
        // 100,000.
        const uint32_t i = at + 100000;
        const std::string want = i % 1000 == 0 ? "Mark(" + std::to_string(i) + ") = 0x0 ; at " + std::to_string(i)
                                               : "SetRenderState(7, 0x" + (std::ostringstream() << std::hex << i).str() + ") = 0x0";
        EXPECT_EQ(PlatGfxLogLine(log[at]), want) << at;
    }
    // Marks remain for 100,000 up to 200,000 in steps of a thousand, both ends included, which
    // gives 101.
    EXPECT_EQ(PlatGfxLogFilter("Mark").size(), 101u);
    PlatGfxLogClear();
    EXPECT_TRUE(PlatGfxLog().empty());
}

// A clear fills only what lies inside both the viewport and each surface.
TEST_F(PlatGfx, ClearStopsAtASmallerDepthSurface) {
    PlatGfx9Device* d = Dev();
    PlatGfxSurface* depth = nullptr;
    // At 16 x 8 this is smaller than the device's 64 x 48 target and viewport, so the surface's
    // own edges are what limit the clear.
    ASSERT_EQ(d->CreateDepthStencilSurface(16, 8, PLATGFX_FMT_D24S8, 0, 0, 0, &depth, nullptr), PLATGFX_OK);
    ASSERT_EQ(d->SetDepthStencilSurface(depth), PLATGFX_OK);
    // The first rectangle is cut down to x 4 to 15 and y 4 to 7. The second starts at row 12,
    // below the surface, and must write nothing.
    const PlatGfxRect rects[] = {{4, 4, 40, 40}, {2, 12, 30, 20}};
    ASSERT_EQ(d->Clear(2, rects, PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL, 0, 1.0f, 0x5A), PLATGFX_OK);
    const PlatGfxImage& img = depth->Image();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint32_t v;
            std::memcpy(&v, &img.bytes[y * img.pitch + x * 4], 4);
            // A depth of 1.0 fills the upper 24 bits and the stencil value 0x5A the lower 8.
            // Pixels outside the first rectangle still hold zero.
            EXPECT_EQ(v, x >= 4 && y >= 4 ? 0xFFFFFF5Au : 0u) << x << "," << y;
        }
    // Stencil alone keeps the depth bits.
    const PlatGfxRect all{0, 0, 16, 8};
    // The depth argument is 0.0 but its flag is not set, so it must be ignored.
    ASSERT_EQ(d->Clear(1, &all, PLATGFX_CLEAR_STENCIL, 0, 0.0f, 0x11), PLATGFX_OK);
    uint32_t v;
    std::memcpy(&v, &img.bytes[5 * img.pitch + 5 * 4], 4);
    // A pixel that was cleared before keeps its full depth and gets the new stencil value. The one
    // at 0,0 kept zero depth, so only 0x11 shows there.
    EXPECT_EQ(v, 0xFFFFFF11u);
    std::memcpy(&v, &img.bytes[0], 4);
    EXPECT_EQ(v, 0x11u);
    // The surface is unbound first, so the release below gives up a surface that the device no
    // longer uses.
    d->SetDepthStencilSurface(nullptr);
    depth->Release();
}

// Shader code is checked when the shader is created. Refusals give a null pointer and a log note
// with the reason.
TEST_F(PlatGfx, ShadersGoThroughTheTokenReader) {
    PlatGfx9Device* d = Dev();
    PlatGfxVertexShader* vs = nullptr;
    ASSERT_EQ(d->CreateVertexShader(kVsEmpty, &vs), PLATGFX_OK);
    uint32_t size = 0;
    // Without a buffer the call only reports the size. The shader has five 32-bit tokens, which
    // makes 20 bytes.
    vs->GetFunction(nullptr, &size);
    EXPECT_EQ(size, 20u);
    vs->Release();
    // The version token asks for 2.0 and the adapter offers 1.1, so the code is refused before its
    // contents matter.
    const uint32_t vs20[] = {0xFFFE0200, PLATGFX_SHADER_END};
    EXPECT_EQ(d->CreateVertexShader(vs20, &vs), PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);
    auto logged = PlatGfxLogFilter("CreateVertexShader");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[1].note.find("version"), std::string::npos);
    // The same tokens are refused as a vertex shader and accepted as a pixel shader, so the
    // version token also decides the kind.
    const uint32_t ps[] = {PLATGFX_PS_1_1, PLATGFX_SHADER_END};
    EXPECT_EQ(d->CreateVertexShader(ps, &vs), PLATGFX_ERR_INVALIDCALL);
    PlatGfxPixelShader* pshader = nullptr;
    EXPECT_EQ(d->CreatePixelShader(ps, &pshader), PLATGFX_OK);
    pshader->Release();
    // mov oPos, v0; mov r12, v0: the refusal names the reason and shows the code.
    const uint32_t r12[] = {PLATGFX_VS_1_1, 0x02000001, 0xC00F0000, 0x90E40000,
                            0x02000001, 0x800F000C, 0x90E40000, PLATGFX_SHADER_END};
    PlatGfxLogClear();
    EXPECT_EQ(d->CreateVertexShader(r12, &vs), PLATGFX_ERR_INVALIDCALL);
    // The log was emptied just before, so the single entry is the refused shader. Its note must
    // give both the rule broken and the instruction that broke it.
    logged = PlatGfxLogFilter("CreateVertexShader");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].note.find("beyond r11"), std::string::npos) << logged[0].note;
    EXPECT_NE(logged[0].note.find("mov r12, v0"), std::string::npos) << logged[0].note;
    // The device's constant count is the limit: c200 passes on 256 constants.
    const uint32_t c200[] = {PLATGFX_VS_1_1, 0x02000001, 0xC00F0000, 0xA0E400C8, PLATGFX_SHADER_END};
    // The low byte of the source token is 0xC8, which is 200, below the 256 constants that the
    // adapter reports.
    EXPECT_EQ(d->CreateVertexShader(c200, &vs), PLATGFX_OK);
    vs->Release();
}

// A declaration is refused if two elements have the same meaning or if an offset is not aligned.
TEST_F(PlatGfx, VertexDeclarationRules) {
    PlatGfx9Device* d = Dev();
    // The third element comes from stream 1 and starts again at offset 0, so offsets count within
    // a stream.
    const PlatGfxVertexElement good[] = {{0, 0, PLATGFX_DECLTYPE_FLOAT3, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                         {0, 12, PLATGFX_DECLTYPE_D3DCOLOR, 0, PLATGFX_DECLUSAGE_COLOR, 0},
                                         {1, 0, PLATGFX_DECLTYPE_FLOAT2, 0, PLATGFX_DECLUSAGE_TEXCOORD, 0},
                                         PLATGFX_DECL_END};
    PlatGfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(good, &decl), PLATGFX_OK);
    // The end marker closes the array but is not kept as an element.
    EXPECT_EQ(decl->Elements().size(), 3u);
    decl->Release();
    // The offsets do not overlap. The refusal is because position with index 0 appears twice.
    const PlatGfxVertexElement twice[] = {{0, 0, PLATGFX_DECLTYPE_FLOAT3, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                          {0, 12, PLATGFX_DECLTYPE_FLOAT3, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                          PLATGFX_DECL_END};
    EXPECT_EQ(d->CreateVertexDeclaration(twice, &decl), PLATGFX_ERR_INVALIDCALL);
    // Offset 2 is not a multiple of four.
    const PlatGfxVertexElement odd[] = {{0, 2, PLATGFX_DECLTYPE_FLOAT3, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                        PLATGFX_DECL_END};
    EXPECT_EQ(d->CreateVertexDeclaration(odd, &decl), PLATGFX_ERR_INVALIDCALL);
}

// Checks size, level, usage, format and pool rules, then the video memory limit on an adapter with
// very little of it.
TEST_F(PlatGfx, TextureCreationRules) {
    struct Case {
        const char* name;
        // Level count 0 asks for a full chain, which is why a 100 x 60 texture passes with one
        // level and fails with 0. A 16 x 16 texture has five levels, so six are too many, and a
        // DXT1 width of 6 is not a whole number of 4-pixel blocks.
        uint32_t w, h, levels, usage, format, pool;
        PlatGfxResult want;
    } cases[] = {
        {"full chain", 256, 64, 0, 0, 21, 1, PLATGFX_OK},
        {"non-power-of-two, one level", 100, 60, 1, 0, 21, 1, PLATGFX_OK},
        {"non-power-of-two with mips", 100, 60, 0, 0, 21, 1, PLATGFX_ERR_INVALIDCALL},
        {"too many levels", 16, 16, 6, 0, 21, 1, PLATGFX_ERR_INVALIDCALL},
        {"too large", 8192, 16, 1, 0, 21, 1, PLATGFX_ERR_INVALIDCALL},
        {"managed render target", 16, 16, 1, PLATGFX_USAGE_RENDERTARGET, 21, 1, PLATGFX_ERR_INVALIDCALL},
        {"render target in an unsupported format", 16, 16, 1, PLATGFX_USAGE_RENDERTARGET, 26, 0,
         PLATGFX_ERR_INVALIDCALL},
        {"dynamic managed", 16, 16, 1, PLATGFX_USAGE_DYNAMIC, 21, 1, PLATGFX_ERR_INVALIDCALL},
        {"unsupported format", 16, 16, 1, 0, PLATGFX_FMT_R8G8B8, 1, PLATGFX_ERR_INVALIDCALL},
        {"compressed, size not of blocks", 6, 8, 1, 0, PLATGFX_FMT_DXT1, 1, PLATGFX_ERR_INVALIDCALL},
        {"scratch in any known format", 16, 16, 1, 0, PLATGFX_FMT_R8G8B8, 3, PLATGFX_OK},
    };
    for (const Case& c : cases) {
        PlatGfxTexture* t = nullptr;
        EXPECT_EQ(Dev()->CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &t, nullptr), c.want) << c.name;
        // Only the accepted rows leave a texture behind, so the pointer is tested before the
        // release.
        if (t)
            t->Release();
    }
    PlatGfxSystem s = PlatGfxDefaultSystem();
    // One megabyte still holds the device's own 64 x 48 surfaces, so the creation of the device
    // succeeds.
    s.adapters[0].videoMemoryMB = 1;
    PlatGfxConfigure(s);
    PlatGfx9* small = PlatGfxCreate9(32);
    PlatGfxPresentParams p = Windowed();
    PlatGfx9Device* dev = nullptr;
    ASSERT_EQ(small->CreateDevice(0, 1, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), PLATGFX_OK);
    PlatGfxTexture* t = nullptr;
    // 1024 x 1024 pixels of 4 bytes are 4 MB, more than the adapter has. The managed texture below
    // has the same size and is accepted.
    EXPECT_EQ(dev->CreateTexture(1024, 1024, 1, PLATGFX_USAGE_RENDERTARGET, 21, 0, &t, nullptr),
              PLATGFX_ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dev->CreateTexture(1024, 1024, 1, 0, 21, 1, &t, nullptr), PLATGFX_OK) << "managed memory is not counted";
    t->Release();
    dev->Release();
    small->Release();
}
