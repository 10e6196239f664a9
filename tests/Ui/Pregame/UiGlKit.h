#pragma once
// Helpers of the pre-game screens' pictures on the headless OpenGL device:
// whether a context can be made, a parent frame that does nothing, and the
// comparison of a shot with its stored picture in a golden folder of the
// source tree (TL_UPDATE_GOLDEN=1 writes the picture anew).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"
#include "Text/TextCache.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Dx9/GlDeviceKit.h"

namespace uigltest {

constexpr u32 W = 1280, H = 1024;

inline bool EglAvailable() {
    static const bool ok = [] {
        std::string error;
        return PlatGfxGlExecutor::CreateHeadless(&error) != nullptr;
    }();
    return ok;
}

inline u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

inline void WritePpm(const std::string& path, const std::vector<u32>& rgb) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << W << " " << H << "\n255\n";
    for (u32 c : rgb) {
        const char px[3] = {char(c >> 16), char(c >> 8), char(c)};
        out.write(px, 3);
    }
}

inline std::string Shell(const std::string& cmd, int* status) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = p ? pclose(p) : -1;
    return out;
}

// The shot against <folder>/<name>.png, the folder relative to the source
// tree: at most 0.5 % of the pixels may differ by more than 2 %
// (ImageMagick's absolute error count).
inline void CompareGolden(const std::vector<u32>& shot, const std::string& name,
                          const std::string& folder = "tests/Ui/Pregame/golden") {
    const std::string dir = std::string(TL_TEST_SOURCE_DIR) + "/" + folder;
    const std::string golden = dir + "/" + name + ".png";
    const std::string ppm =
        (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".ppm")).string();
    WritePpm(ppm, shot);
    int status = 0;
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(dir);
        const std::string said = Shell("convert '" + ppm + "' '" + golden + "'", &status);
        EXPECT_EQ(status, 0) << said;
    }
    const std::string said = Shell("compare -metric AE -fuzz 2% '" + golden + "' '" + ppm + "' null:", &status);
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    ASSERT_NE(status, -1);
    ASSERT_LT(WEXITSTATUS(status), 2) << said;  // 0 alike, 1 different, 2 trouble
    char* end = nullptr;
    const double differing = std::strtod(said.c_str(), &end);
    ASSERT_NE(end, said.c_str()) << said;
    EXPECT_LE(differing, 0.005 * W * H) << said << "(picture kept in " << ppm << ")";
    if (differing <= 0.005 * W * H)
        std::filesystem::remove(ppm);
}

// Which of the art file ids names the texture file `name`; 0 for none.
inline u32 ArtIdOf(const char16_t* name, std::initializer_list<u32> ids) {
    u32 id = 0;
    for (u32 candidate : ids)
        if (std::u16string(UiArtFile(candidate).text) == name)
            id = candidate;
    return id;
}

// A 32 x 32 stand-in texture, each pixel colour(x, y) as ARGB.
template <class Colour>
HGrTexture StandInTexture(Colour colour) {
    constexpr u32 N = 32;
    std::vector<u32> pixels(N * N);
    for (u32 y = 0; y < N; ++y)
        for (u32 x = 0; x < N; ++x)
            pixels[y * N + x] = colour(x, y, N);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, N, N, 1, 0, pixels.data());
}

// How many pixels of the shot are of another colour than `rgb`.
inline u32 CountOtherThan(const std::vector<u32>& shot, u32 rgb) {
    u32 n = 0;
    for (u32 c : shot)
        n += (c & 0xFFFFFF) != rgb;
    return n;
}

// The OpenGL device kit on a headless desktop the 1280 x 1024 window fits in
// whole, with the graphics and text start-up the pictures need.
class UiGlDeviceKit : public GlDeviceKit {
protected:
    static void StartGlScreen() {
        PlatHeadlessScreen screen = PlatHeadlessDefault();
        screen.desktop = PlatDisplayMode{1920, 1200, 60, PLAT_FORMAT_X8R8G8B8};
        screen.modes.push_back(PlatDisplayMode{1280, 1024, 60, PLAT_FORMAT_X8R8G8B8});
        screen.modes.push_back(screen.desktop);
        screen.workArea = PlatRect{0, 0, 1920, 1200};
        PlatHeadlessConfigure(screen);
        KitStartGlEngine();
        TextRegisterSlot();
        RandRegisterSlot();  // animated controls start on a random frame
    }
};

// The frame system drawn by the OpenGL device at W x H over a desktop it fits
// in, with no string files, font 0 built in, and its textures opened by the
// fixture's art function (m_art) when it has one.
class UiGlScreenKit : public UiGlDeviceKit {
protected:
    void SetUp() override {
        if (!EglAvailable())
            GTEST_SKIP() << "no EGL context on this machine";
        KitSetUp();
        StartGlScreen();
        m_files = FileGetLayer();
        FileSetLayer(&m_noFiles);
        BeforeContext();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_context);
        device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSelectBank(device, 2);
        GrDeviceSetSetting(device, 2, GR_SET_WIDTH, W);
        GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, H);
        ASSERT_EQ(GrDeviceValidate(device), 1u);
        AfterDevice();
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        RegisterStrings();
        UiFrameGraphicsInstall(device);
        GraphicsOps() = *UiFrameGraphicsOps();
        if (m_art)
            GraphicsOps().textureOpenFile = m_art;
        FrGraphicsInstall(&GraphicsOps());
        FrScreenSetSize(W, H);
        FntConvRegisterAll();
        FrFontRegister(0, 0, 0, 0, 10, 10, 0, nullptr, nullptr);
        FrFrameRecord* top = FrFrameRecordCreate(nullptr, 0, 0, nullptr, 0, nullptr);
        FrFrameChangeState(top, FR_STATE_CREATED, 0, 0);
        started = true;
    }
    void TearDown() override {
        if (!started)
            return;
        if (FrFrameRecord* top = FrRootRecordOrNull())
            FrFrameRecordDestroy(top);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
        FrContentTick(0);
        FrModelFlushCache();
        FrFontShutdown();
        FrTextStyleShutdown();
        GrTransTestReset();
        GrTransShutdownViews();
        BeforeDeviceClose();
        UiFrameGraphicsInstall(nullptr);
        HandleClose(device);
        PropSetContext(nullptr);
        PropContextDestroy(m_context);
        AfterContext();
        FileSetLayer(m_files);
        KitStopGlEngine();
        KitTearDown();
    }
    // One picture as the frame system's render step makes it.
    void Frame(float step) {
        FrRectRelayoutPass();
        FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&step), 0);
        FrContentTick(step);
    }
    std::vector<u32> Picture() {
        const u32 black = 0xFF000000u;
        GrDeviceClear(device, 3, &black);
        return Draw(0.05f);
    }
    // A screen of cards: the picture shows them over the black backdrop and
    // matches its golden one.
    void ExpectCardsPicture(const std::string& name) {
        const std::vector<u32> shot = Picture();
        EXPECT_GT(CountOtherThan(shot, 0), W * H / 50) << "the cards are missing";
        CompareGolden(shot, name);
    }
    // What the frame system's cache draws at `step`, as the device shows it.
    std::vector<u32> Draw(float step) {
        FrCacheDraw(reinterpret_cast<FrParam>(&step));
        GrDeviceFlushScene(device);
        std::vector<u32> shot(size_t(W) * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        return shot;
    }
    // A fixture's own seams: set up around the context and the device, and
    // taken down in the reverse order.
    virtual void BeforeContext() {}
    virtual void AfterDevice() {}
    virtual void BeforeDeviceClose() {}
    virtual void AfterContext() {}
    // Language row 0; by default files that do not exist.
    virtual void RegisterStrings() {
        static const std::vector<std::u16string> files(100, u"no-such-strings-file");
        std::vector<const char16_t*> names;
        for (const std::u16string& f : files)
            names.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(names.size()), names.data());
    }
    // Outlives every fixture: the frame system keeps the table installed.
    static FrGraphicsOps& GraphicsOps() {
        static FrGraphicsOps ops;
        return ops;
    }
    HGrTexture (*m_art)(const char16_t* name, u32 flags) = nullptr;
    HGrDevice device = nullptr;
    PropContext* m_context = nullptr;
    FakeFileLayer m_noFiles;
    FileLayer* m_files = nullptr;
    bool started = false;
};

}  // namespace uigltest
