// The play-type dialog drawn on the OpenGL device (headless) at 1280 x 1024
// over a black scene after 2 s of fixed ticks, both cards upright and card 0
// selected, against the stored picture golden/play_type.png. Skipped where
// no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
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
#include "Ui/Pregame/UiCard.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "Ui/Pregame/UiPlayType.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace UiPlayTypeGlTest {
namespace {

using namespace uigltest;

// Stand-in art, made from the file id so that each texture looks apart: the
// two card faces in colour bands (the upper half lighter, so a card upside
// down would show), the body and border art plain.
HGrTexture Art(const char16_t* name, u32) {
    const u32 id = ArtIdOf(name, {164471u, 164473u, 164307u, 164397u});
    return StandInTexture([id](u32 x, u32 y, u32 N) {
        if (id == 164471u)
            return y < N / 2 ? 0xFF6080F0u : 0xFF2040A0u;
        if (id == 164473u)
            return y < N / 2 ? 0xFFF06060u : 0xFFA02020u;
        if (id == 164307u)
            return 0xFF909090u;
        if (id == 164397u)
            return (x / 4 % 2) ? 0xFFFFFFFFu : 0xFF404040u;
        return 0xFF808080u;
    });
}

class PlayTypeGl : public UiGlScreenKit {
protected:
    PlayTypeGl() { m_art = Art; }
};

TEST_F(PlayTypeGl, DialogOverABlackSceneMatchesTheStoredPicture) {
    // The form places the title and buttons as the form files would.
    const FrHandle holder = FrFrameCreate(0, 0, 7, ParentProc, 0, nullptr);
    const FrFormControl controls[] = {
        {UI_PLAY_TYPE_TITLE, 440, 900, 400, 60, FR_FORM_BOTTOM | FR_FORM_LEFT, 0, 0, 0},
        {UI_PLAY_TYPE_BACK, 40, 40, 160, 40, FR_FORM_BOTTOM | FR_FORM_LEFT, 0, 0, 0},
        {UI_PLAY_TYPE_NEXT, 1080, 40, 160, 40, FR_FORM_BOTTOM | FR_FORM_LEFT, 0, 0, 0},
    };
    FrFormRegister(holder, UI_PLAY_TYPE_FORM, FrSize{float(W), float(H)}, 3, controls);
    FrFrameDestroy(holder);

    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle dialog = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, CharCreatePvpPvmProc, 0, nullptr);
    const FrHandle cards = FrFrameGetChild(dialog, UI_PLAY_TYPE_CARDS);
    ASSERT_NE(cards, 0u);
    for (u32 i = 0; i < 40; ++i)
        Frame(0.05f);
    for (u32 i = 0; i < 2; ++i)
        ASSERT_NEAR(UiCardSelectFlipIn(cards, i), 1.0f, 1e-3f) << i;
    ExpectCardsPicture("play_type");
    FrFrameDestroy(parent);
}

}  // namespace
}  // namespace UiPlayTypeGlTest
