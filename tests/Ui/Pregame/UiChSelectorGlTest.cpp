// The character selector drawn on the OpenGL device (headless) at 1280 x
// 1024 with two characters of the fixture data: their cards dealt, then one
// update that renders the portraits into the render targets, against the
// stored picture golden/selector.png. Skipped where no EGL context can be
// made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatWindow.h"
#include "Text/TextCache.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace UiChSelectorGlTest {
namespace {

using namespace uigltest;

// Stand-in art, made from the file id so that each texture looks apart:
// region pictures in a colour of their id with a lighter upper half, the
// blank card chequered, the bar and the card art plain.
FrGraphicsOps g_graphics;
HGrTexture Art(const char16_t* name, u32) {
    u32 id = 0;
    for (u32 candidate : {164398u, 200570u, 164404u, 164400u, 164406u, 164414u, 164418u, 164410u, 164402u, 164422u,
                          164420u, 164408u, 164416u, 164412u, 256676u, 256674u, 256670u, 256672u, 256678u})
        if (std::u16string(UiArtFile(candidate).text) == name)
            id = candidate;
    constexpr u32 N = 32;
    std::vector<u32> pixels(N * N);
    for (u32 y = 0; y < N; ++y)
        for (u32 x = 0; x < N; ++x) {
            u32 c = 0xFF909090u;
            if (id == 164398u)
                c = ((x / 4 + y / 4) % 2) ? 0xFFFFFFFFu : 0xFF404040u;
            else if (id == 200570u)
                c = 0xFF806040u;
            else if (id != 0)
                c = 0xFF000000u | ((id * 2654435761u) & 0x00FFFFFFu) | (y < N / 2 ? 0x00404040u : 0);
            pixels[y * N + x] = c;
        }
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, N, N, 1, 0, pixels.data());
}

class SelectorGl : public Dx9DeviceKit {
protected:
    void SetUp() override {
        if (!EglAvailable())
            GTEST_SKIP() << "no EGL context on this machine";
        KitSetUp();
        // A desktop the 1280 x 1024 window fits in whole.
        PlatHeadlessScreen screen = PlatHeadlessDefault();
        screen.desktop = PlatDisplayMode{1920, 1200, 60, PLAT_FORMAT_X8R8G8B8};
        screen.modes.push_back(PlatDisplayMode{1280, 1024, 60, PLAT_FORMAT_X8R8G8B8});
        screen.modes.push_back(screen.desktop);
        screen.workArea = PlatRect{0, 0, 1920, 1200};
        PlatHeadlessConfigure(screen);
        KitUseGlDevice();
        GrStartup();
        GrModelQueueStartup();
        Dx9Install();
        Dx9DrawHooksReset();
        TextRegisterSlot();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_context);
        device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSelectBank(device, 2);
        GrDeviceSetSetting(device, 2, GR_SET_WIDTH, W);
        GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, H);
        ASSERT_EQ(GrDeviceValidate(device), 1u);
        m_files = FileGetLayer();
        FileSetLayer(&m_noFiles);
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        static const std::vector<std::u16string> files(100, u"no-such-strings-file");
        std::vector<const char16_t*> names;
        for (const std::u16string& f : files)
            names.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(names.size()), names.data());
        UiFrameGraphicsInstall(device);
        g_graphics = *UiFrameGraphicsOps();
        g_graphics.textureOpenFile = Art;
        FrGraphicsInstall(&g_graphics);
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
        UiFrameGraphicsInstall(nullptr);
        HandleClose(device);
        FileSetLayer(m_files);
        PropSetContext(nullptr);
        PropContextDestroy(m_context);
        Dx9GetHooks()->executor = nullptr;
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
        float step = 0.05f;
        FrCacheDraw(reinterpret_cast<FrParam>(&step));
        GrDeviceFlushScene(device);
        std::vector<u32> shot(size_t(W) * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        return shot;
    }
    HGrDevice device = nullptr;
    PropContext* m_context = nullptr;
    FakeFileLayer m_noFiles;
    FileLayer* m_files = nullptr;
    bool started = false;
};

std::vector<u8> Summary(u32 appearance, u32 campaign, u32 level, u32 map) {
    UiChSummary s;
    UiChSummaryInit(&s);
    s.appearance = appearance;
    s.campaign = campaign;
    s.level = level;
    s.mapId = map;
    TArray<u8> blob;
    UiChSummaryEncode(&s, &blob);
    return std::vector<u8>(blob.Ptr(), blob.Ptr() + blob.Count());
}

TEST_F(SelectorGl, TwoCharactersAfterOneUpdateMatchTheStoredPicture) {
    if (!(GrDeviceGetSetting(device, 18) & 0x10000))
        GTEST_SKIP() << "the device offers no render targets";
    // The demo characters of the loopback login server.
    struct Demo {
        const char16_t* name;
        std::vector<u8> summary;
    };
    const Demo demo[] = {{u"Aldo Brenn", Summary(0x00100000, 1, 20, 148)},
                         {u"Mira Tosk", Summary(0x00200000, 1, 7, 81)}};
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle selector = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, UI_CHSEL_SELECTOR, UiChSelectorProc, 0,
                                            nullptr);
    ASSERT_NE(selector, 0u);
    for (const Demo& d : demo) {
        GcCharacter c{};
        StrCopyW(c.name, d.name, 20);
        c.dataSize = u32(d.summary.size());
        std::memcpy(c.data, d.summary.data(), d.summary.size());
        CUiChModel* model = UiChModelCreate();
        const UiChSelectorCard card{&c, model};
        FrFrameSend(selector, UI_CHSELECTOR_ADD, reinterpret_cast<FrParam>(&card), 0);
        UiChModelRelease(model);
    }
    FrFrameSend(selector, UI_CHSELECTOR_SELECT, reinterpret_cast<FrParam>(u"Mira Tosk"), 0);
    // The cards are dealt; the last tick's update renders the portraits.
    for (u32 i = 0; i < 40; ++i)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    u32 lit = 0;
    for (u32 c : shot)
        lit += (c & 0xFFFFFF) != 0;
    EXPECT_GT(lit, W * H / 50) << "the cards are missing";

    CompareGolden(shot, "selector");
    FrFrameDestroy(parent);
}

}  // namespace
}  // namespace UiChSelectorGlTest
