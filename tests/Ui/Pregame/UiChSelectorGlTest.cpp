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
HGrTexture Art(const char16_t* name, u32) {
    const u32 id = ArtIdOf(name, {164398u, 200570u, 164404u, 164400u, 164406u, 164414u, 164418u, 164410u, 164402u,
                                  164422u, 164420u, 164408u, 164416u, 164412u, 256676u, 256674u, 256670u, 256672u,
                                  256678u});
    return StandInTexture([id](u32 x, u32 y, u32 N) {
        if (id == 164398u)
            return ((x / 4 + y / 4) % 2) ? 0xFFFFFFFFu : 0xFF404040u;
        if (id == 200570u)
            return 0xFF806040u;
        if (id != 0)
            return 0xFF000000u | ((id * 2654435761u) & 0x00FFFFFFu) | (y < N / 2 ? 0x00404040u : 0);
        return 0xFF909090u;
    });
}

class SelectorGl : public UiGlScreenKit {
protected:
    SelectorGl() { m_art = Art; }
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
    ExpectCardsPicture("selector");
    FrFrameDestroy(parent);
}

}  // namespace
}  // namespace UiChSelectorGlTest
