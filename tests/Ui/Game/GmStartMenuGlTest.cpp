// The seventeen free start-menu icons drawn on the OpenGL device (headless)
// at 1280 x 1024 from the demo interface data's icon sheet, one row per
// state (normal, highlighted, pressed, both), against the stored picture
// golden/startmenu_icons.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/os/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Image/ImgFile.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "tests/Ui/Pregame/UiGlKit.h"
#include "tests/TestPyRun.h"

namespace GmStartMenuGlTest {
namespace {

using namespace uigltest;

// The sheet's bytes as the demo data builder wrote them.
std::string& SheetBytes() {
    static std::string bytes;
    return bytes;
}

// The sheet decoded by the engine's own readers; other art (the button
// class's own) clear.
HGrTexture Art(const char16_t* name, u32) {
    char16_t sheet[FILE_NAME_CHARS];
    FileIdToName(GM_SM_ICON_SHEET_FILE, sheet);
    if (std::u16string(name) != sheet) {
        const std::vector<u32> clear(32 * 32, 0);
        return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 32, 32, 1, 0, clear.data());
    }
    ImgLevelTable* pixels = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format;
    ImgSize size;
    u32 levels = 0;
    const std::string& bytes = SheetBytes();
    if (!GrImageLoad(u32(bytes.size()), bytes.data(), &pixels, &palette, &format, &size, &levels)) {
        ADD_FAILURE() << "the icon sheet does not decode";
        return nullptr;
    }
    ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, size, 1, nullptr);
    GrImageBlt(argb, nullptr, IMG_FMT_ARGB8888, pixels, palette, format, size, 1, 0);
    const HGrTexture texture =
        FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, size.width, size.height, 1, 0, argb[0]);
    GrImageFree(argb);
    GrImageFree(pixels);
    return texture;
}

GmStartMenuWorld World() {
    return GmStartMenuWorld{};
}

// The icon with the button's pressed state answered for the frames chosen
// here: only one icon at a time can be pressed by the pointer.
std::set<FrHandle>& Pressed() {
    static std::set<FrHandle> frames;
    return frames;
}

u32 PressedIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = GmStartMenuIconProc;
    } else if (msg->id == CTL_BTN_MSG_GET_PRESSED && Pressed().count(msg->frame)) {
        *reinterpret_cast<u32*>(lparam) = 1;
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class StartMenuIconsGl : public UiGlScreenKit {
protected:
    StartMenuIconsGl() { m_art = Art; }
    void BeforeContext() override {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("startmenu_uidata_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const char emptyList[4] = {};
        std::ofstream((dir / "abc").string(), std::ios::binary).write(emptyList, sizeof emptyList);
        std::string said;
        const int status = TestPyCommand(std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                             "/tools/uidata/build_uidata.py' '" + dir.string() + "' abc",
                                         &said);
        EXPECT_EQ(status, 0) << said;
        char name[16];
        snprintf(name, sizeof name, "%x", GM_SM_ICON_SHEET_FILE);
        std::ifstream in((dir / name).string(), std::ios::binary);
        SheetBytes().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(dir);
        GmStartMenuSetWorldSource(World);
    }
    void AfterContext() override {
        GmStartMenuSetWorldSource(nullptr);
        Pressed().clear();
        SheetBytes().clear();
    }
};

TEST_F(StartMenuIconsGl, SeventeenIconsInTheirFourStatesMatchTheStoredPicture) {
    ASSERT_FALSE(SheetBytes().empty());
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // Rows from the top: normal, highlighted (as hover or focus), pressed,
    // pressed and highlighted; a column per slot.
    for (u32 state = 0; state < 4; ++state) {
        for (u32 slot = 0; slot < GM_START_MENU_SLOT_COUNT; ++slot) {
            const FrHandle icon =
                FrFrameCreate(view, 0, 1000 + 100 * state + slot, PressedIconProc, slot, nullptr);
            ASSERT_TRUE(icon);
            FrFrameSetRect(icon, {64.0f + 64 * slot, 700.0f - 64 * state}, {24, 24});
            if (state & 1)
                FrFrameSend(icon, GM_SM_ICON_MSG_HIGHLIGHT, 1, 0);
            if (state & 2)
                Pressed().insert(icon);
        }
    }
    ASSERT_TRUE(GmStartMenuIconSheet());
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_FALSE(GmStartMenuIconSheet()) << "the last icon closes the sheet";
    // 68 pictures filling their 24 x 24 frames over black.
    EXPECT_GT(CountOtherThan(shot, 0), 68u * 500) << "the icons are missing";

    CompareGolden(shot, "startmenu_icons", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace GmStartMenuGlTest
