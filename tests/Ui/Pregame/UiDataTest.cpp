// The demo interface data's builder: the dependency list it extends, the
// music stand-in read by Python's own WAVE reader, and the form file placing
// the controller over the whole root.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/rtl/Profile.h"
#include "Engine/Frame/FrRecord.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "tests/TestPyRun.h"

namespace UiDataTest {
namespace {

std::string Shell(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0) << cmd;
    return out;
}

std::vector<u32> Words(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<u32> out;
    u32 w;
    while (in.read(reinterpret_cast<char*>(&w), 4))
        out.push_back(w);
    return out;
}

// The demo data is built once for the suite (the build is most of a case's
// time); the cases only read it, and scratch files go beside it.
class UiDataTest : public roottest::RootTest {
protected:
    static void SetUpTestSuite() {
        dir = std::filesystem::temp_directory_path() / ("uidata_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const u32 base[4] = {0, 0x1234, 0x1234, 0};
        std::ofstream((dir / "abc").string(), std::ios::binary).write(reinterpret_cast<const char*>(base), 16);
        const std::string out = Shell(std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                    "/tools/uidata/build_uidata.py' '" + dir.string() + "' abc");
        std::istringstream lines(out);
        std::getline(lines, listId);
        std::getline(lines, ids);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
    static inline std::filesystem::path dir;
    static inline std::string listId, ids;
};

TEST_F(UiDataTest, ListKeepsTheOldEntriesAndAddsItsFiles) {
    // The art (the loading screen's region picture, the dialog skin, the download and start-menu icons, the start
    // menu's bar and back, the party icon, plate skin and speech bubble, the digit sheets, the skill icons' overlays
    // and key labels, the chat's tab highlight and state button, the HUD notices' skins, close boxes, check boxes, bullet, doll
    // frame, map and hint pictures, the map pane's tabard frame, skill icon art and the money coins too), form and
    // music, the string files of the demo texts (0x30000 on), the agreements and the message-of-the-day profile; the
    // compass's rose, buttons, rings, pins, line, ping, quest and burst pictures and sounds; the NPC dialog's option
    // icon sheets; the store's tab skins, band, panels, tile highlight, badge, status icon, page strip, banner
    // fillers, more button, promotion art, two banners, two product previews and the account picture, and its
    // background's five models, their textures and band; the item
    // icons' slot backgrounds, frames, digits, key labels, marks and placeholder; the pre-game scene's models; the
    // colour swatches' sheet; the vendor windows' bag buttons, profession icons with their overlays and the unlock
    // categories' icons; the guild hall services' icons; the tabard's emblem cell art, arrows and one emblem; the
    // inventory slots' pictures and the element art; the map information pane's tabard frame; the commanders' AI-
    // mode, target-lock, pet-mode and hover sheets; the hair style window's chosen-option frame; the equipment
    // pane's two backgrounds; the party window's button sheets and hover glow, the battle guide's pictures and the
    // party search's relation icons; the tournament view's mode icons and row strip; the book window's papers,
    // missing-page picture, shading, corner mark, small and corner buttons, scroll arrows, a cover and a page
    // picture, the cipher book's page, side strip and picture frame, the single page's parchment, the page grid's
    // background and page icon; the weapon bar's slot art; the effect monitor's morale, agent-value and map-state
    // pictures; the skill progress bar's looks; the skill lists' option icons; the character panels' attribute buttons,
    // medals and rank pictures; the world map tags' markers, icons, done marks, badge and an emblem; the crafter's
    // skill-point picture; the skill icon's overlays, badges and capture burst; the score boxes' icons and the vote
    // dialog's pictures; the party window's team button sheet; the skill stat lines' icon sheet; the storage window's
    // tab pictures; the agent status bars' fills, limit shade, arrows, condition and marker icons, the target
    // frame's close button and the ready marker; the titled windows' skins and title band; the character
    // preview's two backdrop layers.
    EXPECT_EQ(ids,
              "a 384 386 389 23a5 23ab 7b22 7fe9 7fea c049 c521 c522 c524 c527 ef11 f82d 10005 1000b 1369d 1369e "
              "14c14 16be4 17851 199f2 1a30e 1a673 1a678 1a67a 1b4a0 1b4d5 1b4d7 1c8f2 1df11 1df2d 1df2e 1df32 "
              "1df37 1df39 1df3b 1df3d 1df4e 20e2b 20e2c 20e36 20e37 20e38 20e4b 20e4d 20e51 20e64 20e65 20e69 "
              "20e9c 22e9c 22e9d 22ea6 22ea7 22ea8 22ea9 22eb3 22eb7 22eb8 23192 2319c 2319e 231a0 231a2 231a4 "
              "231a5 2348c 23497 23498 23499 2349a 23571 23576 24f2a 25109 2510a 2543b 2543c 2543e 2543f 25441 "
              "2681e 26820 268f6 269d0 269d2 26a3d 26b14 28219 2824a 28255 2827c 2827d 28281 28283 2ac13 2ac21 "
              "2ac2b 2ac31 2ac33 2ac47 2e630 2ef92 2f284 2f287 2f289 2f28b 2f28f 2f292 2f293 2f294 2f295 2f296 "
              "2fb66 30000 30001 30002 3000f "
              "30012 3001a 3001b 3001e 3001f 30020 30021 30022 30023 30024 30025 30026 30027 30028 3002a 3002b "
              "3002e 30031 30032 30033 30034 30035 30036 30037 30038 3003a 3003c 3003d 3003e 3003f 30041 30044 "
              "30045 30046 30047 30048 30049 3004a 3004b 3004e 30050 30051 30052 30055 30056 30057 3005c 30061 "
              "30462 307b5 307b6 307b7 30a91 30f5d 30f5e 30f5f 30f60 30f63 30f64 30f68 30f6a 30f6c 30f6f 30f71 "
              "30f79 3226b 3226d 3226e 32272 32273 32274 32275 32276 32277 32278 32279 3227a 3227b 3227c 3228f "
              "37ff0 38040 38042 38048 3804c 3804e 38050 3eaa8 3eaa9 3eaaa 3ec8b 3ec94 40011 4001b 40d54 40d55 "
              "40d57 40d5a 40d5b 40d5c 40d5d 40d5e 40d5f 40d60 40d61 40d68 40d78 426c2 43a9d 43aa0 43aa4 45555 "
              "4555f 4789b 4789c 4789d 4789e 478a0 478a3 478a4 47d60 48803 48805 48813 48817 49733 49734 497cf "
              "497d8 497e2 4980d 49810 49817 49818 4fe15 4fe17 4fe19 50078 500ad 5080e 50810 50812 50823 50825 "
              "50828 5082e 513da 513de 513e0 513e2 513e4 513e5 513e6 513e7 513e8 513ea 513ec 51dcd 525ef 53530 "
              "53532 53534 54981 54983 596fb 5a1c5 5a39d");
    ASSERT_FALSE(listId.empty());
    EXPECT_NE(listId, "abc");
    const std::vector<u32> list = Words((dir / listId).string());
    ASSERT_EQ(list.size(), 1 + 3 * 289u);
    EXPECT_EQ(std::vector<u32>(list.begin(), list.begin() + 4), (std::vector<u32>{0, 0x1234, 0x1234, 0}));
    for (u32 file : {96337u, 134812u, 122679u, 151338u, 134737u, 134761u, 10u, 900u, 301007u, 164377u}) {
        bool found = false;
        for (size_t i = 4; i + 2 < list.size(); i += 3)
            found |= list[i] == file && list[i + 1] == file && list[i + 2] == 0;
        EXPECT_TRUE(found) << file;
    }
    // Again on the same folder: the same list.
    const std::string again = Shell(std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                  "/tools/uidata/build_uidata.py' '" + dir.string() + "' abc");
    EXPECT_EQ(again, listId + "\n" + ids + "\n");
}

// The music as lame decodes it: a second of mono 22050 Hz (the encoder may
// pad the last frame).
TEST_F(UiDataTest, MusicIsAnMpegAudioStream) {
    const std::string wav = dir.string() + "_music.wav";
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove(path); }
    } removeWav{wav};
    Shell("lame --quiet --decode '" + (dir / "20e9c").string() + "' '" + wav + "'");
    const std::string out = Shell(std::string(TL_TEST_PYTHON) +
                                " -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                                "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                                "22050 <= w.getnframes() < 22050 + 2 * 1152)\" '" + wav + "'");
    EXPECT_EQ(out, "1 2 22050 True\n");
}

// The art as ImageMagick reads it: size and an alpha channel; the window
// buttons' released cells darker than the pressed ones.
TEST_F(UiDataTest, ArtReadsAsBitmaps) {
    struct Case {
        u32 file;
        const char* want;
    };
    const Case cases[] = {{122679, "16 16 srgba"}, {122681, "16 16 srgba"}, {122683, "16 16 srgba"},
                          {192402, "16 16 srgba"}, {164426, "256 64 srgba"}, {205455, "256 128 srgba"},
                          {151338, "128 32 srgba"}, {134699, "128 32 srgba"}, {164437, "64 32 srgba"}, {143762, "128 128 srgba"},
                          {134710, "128 128 srgba"}, {143781, "256 256 srgba"}, {175123, "128 32 srgba"}, {134756, "64 64 srgba"},
                          {122669, "64 64 srgba"}, {122670, "64 64 srgba"},
                          {143014, "64 64 srgba"}, {151817, "32 32 srgba"}, {164483, "128 128 srgba"},
                          {265556, "256 256 srgba"}, {122674, "64 32 srgba"}, {116978, "256 128 srgba"},
                          {152638, "256 128 srgba"}, {152641, "32 32 srgba"}, {152635, "256 128 srgba"},
                          {277149, "128 128 srgba"}, {277152, "64 64 srgba"}, {205431, "16 16 srgba"},
                          {31522, "32 16 srgba"}, {143004, "32 32 srgba"}, {293019, "64 16 srgba"},
                          {301080, "128 32 srgba"}};
    // One run of the reader for every file: a line each, in order.
    std::string command = "identify -format '%w %h %[channels]\\n'";
    for (const Case& c : cases) {
        char name[16];
        snprintf(name, sizeof name, "%x", c.file);
        command += " '" + (dir / name).string() + "'";
    }
    std::istringstream lines(Shell(command));
    for (const Case& c : cases) {
        std::string line;
        EXPECT_TRUE(std::getline(lines, line)) << c.file;
        EXPECT_EQ(line, c.want) << c.file;
    }
    std::string extra;
    EXPECT_FALSE(std::getline(lines, extra)) << extra;
    // Cell 0 (released exit) and cell 1 (pressed exit), near a corner of each.
    const std::string released = Shell("convert '" + (dir / "24f2a").string() + "' -format '%[fx:p{3,3}.r]' info:");
    const std::string pressed = Shell("convert '" + (dir / "24f2a").string() + "' -format '%[fx:p{24,3}.r]' info:");
    EXPECT_LT(std::stod(released), std::stod(pressed));
    // The start-menu sheet: image 0 (normal) darker than image 1 (hovered),
    // clear outside the 21 x 21 picture of its cell.
    auto red = [&](const char* at) {
        return std::stod(Shell("convert '" + (dir / "231a5").string() + "' -format '%[fx:p{" + at + "}.r]' info:"));
    };
    EXPECT_LT(red("4,4"), red("28,4"));
    EXPECT_EQ(Shell("convert '" + (dir / "231a5").string() + "' -format '%[fx:p{22,22}.a]' info:"), "0");
}

// Read by the program's own profile parser, as the form loader does.
TEST_F(UiDataTest, FormReadsAsTheProgramsProfile) {
    std::ifstream in((dir / "17851").string(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Plain ASCII, widened behind a byte-order mark as the file layer does.
    const std::u16string wide = u"\xFEFF" + std::u16string(text.begin(), text.end());
    HProfile profile = ProfileCreate();
    ProfileParse(profile, wide.c_str(), u32(wide.size()));
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::vector<i32> values;
        std::u16string anchors;
    };
    const Case cases[] = {
        {u"UiRoot", u"DefSize", {1024, 768}, u""},
        {u"UiRoot", u"Game", {0, 0, 1024, 768}, u"LRTB"},
        {u"UiRoot", u"BtnExit", {1001, 2, 21, 21}, u"RT"},
        {u"UiRoot", u"BtnRestore", {979, 2, 21, 21}, u"RT"},
        {u"UiRoot", u"BtnMin", {957, 2, 21, 21}, u"RT"},
        {u"UiPregame", u"DefSize", {1024, 768}, u""},
        {u"UiPregame", u"DnStat", {0, 744, 1024, 24}, u"LRB"},
        {u"ActDlgLogin", u"BtnLogin", {105, 248, 100, 36}, u"B"},
        {u"ActCrEmail", u"EmailEdit", {130, 84, 160, 22}, u"LRT"},
        {u"GmGoldEdit", u"EditPlat", {0, 0, 52, 24}, u"LTB"},
        // The view's dialog form keeps the HUD form's designed size: applying
        // it gives the view that size, against which the HUD is placed.
        {u"GmView-Dialog", u"DefSize", {1024, 768}, u""},
        {u"GmView-Dialog", u"Friends", {756, 210, 260, 400}, u"RT"},
        {u"GmView-Dialog", u"ObserveSelect", {332, 100, 360, 520}, u""},
        {u"GmView-Dialog", u"AutoTourn", {172, 40, 680, 600}, u""},
        {u"GmView-Dialog", u"PvpItemCreate", {142, 40, 740, 600}, u""},
    };
    for (const Case& c : cases) {
        for (u32 i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(ProfileGetInt(profile, c.section, c.key, -1, i), c.values[i]);
        if (!c.anchors.empty()) {
            const char16_t* a = ProfileGetString(profile, c.section, c.key, u"", 4);
            EXPECT_EQ(std::u16string(a ? a : u""), c.anchors);
        }
    }
    ProfileClose(profile);
}

}  // namespace
}  // namespace UiDataTest
