// The pre-game screens as the game window shows them, typed into with the X
// tools: the login screen, a refused password and the character selection
// are shot with the Print key and held against the goldens in
// tests/Ui/Pregame/golden (TL_UPDATE_GOLDEN=1 writes the shots there instead).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>

#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/ProgramRunKit.h"

namespace ProgramScreensTest {

using namespace programtest;

const fs::path kGolden = fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Pregame/golden";

// The demo characters of scripts/run.sh, with summaries of the current layout.
std::string DemoCharacters() {
    const std::string summary = "'" + std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/Pregame/summary.py' encode ";
    const std::string py = TestPython() + " " + summary;
    return "--status 0 --chars \"Aldo Brenn:$(" + py + "appearance=0x00100000 campaign=1 level=20 map_id=148 item=2:0:1)"
           ",Mira Tosk:$(" + py + "appearance=0x00200000 campaign=1 level=7 map_id=81 type=1 item=3:0:1)\"";
}

// Waits until the file holds the text, for up to three minutes.
bool FileSays(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 3600; ++i) {
        if (ReadAll(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Pixels that differ by more than 2 % (ImageMagick's compare), over the
// crops (all of the pictures when none is given), or -1.
long Differing(const fs::path& a, const fs::path& b, const std::vector<std::string>& crops = {}) {
    long n = 0;
    for (const std::string& crop : crops.empty() ? std::vector<std::string>{""} : crops) {
        const long d = DifferingPixels(a, b, crop);
        if (d < 0)
            return -1;
        n += d;
    }
    return n;
}

// The scene turns behind the login screen and shows through the frames'
// edges: its pictures are compared over what the interface covers whole
// (inside the logo and the dialog, the bottom bar; a message box over the
// dialog).
using Crops = std::vector<std::string>;
const Crops kLoginUi = {"496x40+264+26", "496x40+264+100", "272x340+376+286", "1024x64+0+704"};
const Crops kLoginBox = {"496x40+264+26", "496x40+264+100", "272x340+376+286", "1024x64+0+704", "392x140+316+308"};
// The selection's title bar and its left buttons over the ground: where the
// scene's camera comes to rest depends on how long the login screen turned
// it (the characters' picture is the headless test's, select_dressed.png).
const Crops kSelectUi = {"1024x64+0+0", "120x110+40+605"};
// The account wizard's pages all cover this part of the right side.
const Crops kWizardUi = {"340x300+672+150", "1024x64+0+704"};
// The selected character's name at the top right of the selection.
const Crops kSelectedName = {"240x40+720+74"};
// What the loading screen draws of its own: the title strip and its picture
// with the map's name, but the bottom band of the progress lines, which
// change as they like. Nothing of the selection's scene may show there.
const Crops kLoadingOwn = {"1024x64+0+0", "1024x636+0+64"};

// The play-type cards over the selection; the character creation's state
// strip, whose current state's tab carries its name.
const Crops kPlayCards = {"600x300+212+200"};
const Crops kStateStrip = {"500x48+262+0"};

// Grabs to wait for a picture that may never hold still (the creation
// scene's model, the scene turning behind a box that fades in).
constexpr int kBrief = 8;

// At most 0.5 % of the window's pixels may differ from the golden.
void ExpectGolden(const fs::path& shot, const char* golden, const Crops& crops = {}) {
    programtest::ExpectGolden(shot, kGolden / golden, 1024L * 768, crops);
}

// Pixels of the picture's box region (the middle of the 1024 x 768 window)
// brighter than three quarters white: the reconnect box's texts; -1 when
// the count fails.
long BrightInBox(const fs::path& picture) {
    const std::string out = display_tools::Run(
        {"sh", "-c", "convert '" + picture.string() + "' -crop 400x200+312+284 +repage -colorspace Gray "
                     "-threshold 75% -format '%[fx:round(mean*w*h)]' info: 2>&1"});
    return out.empty() || !std::isdigit(u8(out[0])) ? -1 : std::atol(out.c_str());
}

// The window once it has its windowed size, activated for the keys; a
// loaded machine may take a while to map it.
std::string Window() {
    std::string id;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        id = display_tools::WindowOf("Korvanthel");
        if (!id.empty()) {
            const std::string info = display_tools::Run({"xwininfo", "-id", id});
            if (display_tools::Field(info, "Width") == 1024 && info.find("IsViewable") != std::string::npos)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    display_tools::Run({"xdotool", "windowactivate", "--sync", id});
    return id;
}

// Waits until the run's output holds the text, for up to three minutes.
bool OutputSays(pid_t pid, const std::string& text) {
    const fs::path out = fs::path(HomeOf(pid)).parent_path() / "out";
    for (int i = 0; i < 3600; ++i) {
        if (ReadAll(out).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until the window's picture holds still (two grabs a quarter second
// apart agree over the crops, all of it without), so that what just opened
// has drawn and faded in; a picture that never holds still (a turning
// model) is waited for `tries` grabs.
void WaitSettled(const std::string& id, const fs::path& scratch, int tries = 240, const Crops& crops = {}) {
    const fs::path a = scratch / "settle-a.png", b = scratch / "settle-b.png";
    display_tools::Run({"import", "-window", id, a.string()});
    for (int i = 0; i < tries; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        display_tools::Run({"import", "-window", id, b.string()});
        if (Differing(a, b, crops) == 0)
            return;
        // No grab: the window is gone.
        std::error_code gone;
        fs::rename(b, a, gone);
        if (gone)
            return;
    }
}

// Grabs the window until its picture meets `done` or three
// minutes pass (a loaded machine draws slowly); whether it came.
bool WaitFor(const std::string& id, const fs::path& scratch, const std::function<bool(const fs::path&)>& done) {
    const fs::path grab = scratch / "wait.png";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    do {
        display_tools::Run({"import", "-window", id, grab.string()});
        if (fs::exists(grab) && done(grab))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Until the window shows over the crops what the golden shows there: the
// screen the step before brought is up (and done fading in). When goldens
// are being written, until the picture holds still over the crops.
bool WaitShows(const std::string& id, const fs::path& scratch, const char* golden, const Crops& crops) {
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        WaitSettled(id, scratch, 240, crops);
        return true;
    }
    return WaitFor(id, scratch, [&](const fs::path& grab) {
        const long d = Differing(grab, kGolden / golden, crops);
        return d >= 0 && d <= 1024L * 768 / 200;
    });
}

// Until the window's picture over the crops differs from `before`'s: the
// click or key has been taken.
bool WaitChanged(const std::string& id, const fs::path& scratch, const fs::path& before, const Crops& crops) {
    return WaitFor(id, scratch, [&](const fs::path& grab) { return Differing(grab, before, crops) > 0; });
}

// Print, then the shot's copy in `scratch` once it is written.
fs::path Shoot(pid_t pid, const std::string& id, int n, const fs::path& scratch, const Crops& crops = {}) {
    WaitSettled(id, scratch, 240, crops);
    display_tools::Run({"xdotool", "key", "Print"});
    const std::string name = "kv00" + std::to_string(n) + ".bmp";
    fs::path shot;
    if (!WaitForShot(pid, name, &shot))
        return {};
    const fs::path copy = scratch / name;
    fs::copy_file(shot, copy, fs::copy_options::overwrite_existing);
    return copy;
}

void Type(const std::string& text) {
    display_tools::Run({"xdotool", "type", "--delay", "30", text});
    display_tools::Run({"xdotool", "key", "Return"});
}

// The window as the X server shows it.
fs::path Grab(const std::string& id, const fs::path& file, int tries = 240, const Crops& crops = {}) {
    WaitSettled(id, file.parent_path(), tries, crops);
    display_tools::Run({"import", "-window", id, file.string()});
    return file;
}

// The login screen with the account filled in; a refused password opens the
// error box over it. The box is modal and keeps the Print key from the root,
// so the window is grabbed from the X server instead.
TEST(ProgramScreens, LoginScreenAndRefusedPassword) {
    const fs::path scratch = peer::FreshDir("tl_screens_");
    fs::path login, before, refused;
    bool failed = false;
    auto look = [&](pid_t pid) {
        const std::string id = Window();
        WaitShows(id, scratch, "login.png", kLoginUi);
        login = Shoot(pid, id, 1, scratch, kLoginUi);
        before = Grab(id, scratch / "before.png", 240, kLoginUi);
        Type("wrong horse");
        failed = OutputSays(pid, "login failed");
        WaitShows(id, scratch, "login_error.png", kLoginBox);
        refused = Grab(id, scratch / "refused.png", 240, kLoginBox);
        display_tools::Run({"wmctrl", "-c", "Korvanthel"});
    };
    {
        ProgramRun run("", nullptr, PASSWORD, "log in on the login screen", "-windowed -bmp -email=tester@example.com",
                       true, look, false, true);
        EXPECT_TRUE(run.Says("check the e-mail address and the password (result 5)")) << run.output;
    }
    EXPECT_TRUE(failed);
    ExpectGolden(login, "login.png", kLoginUi);
    // The box changed the picture: it stands over the login screen, shaded, not over black.
    EXPECT_GT(Differing(before, refused, kLoginBox), 1024L * 768 / 200);
    ExpectGolden(refused, "login_error.png", kLoginBox);
    fs::remove_all(scratch);
}

// After the login the selection shows the server's two characters; the
// arrow keys move the selection; Log out returns to the login screen.
TEST(ProgramScreens, SelectionShowsTheTwoCharacters) {
    const fs::path scratch = peer::FreshDir("tl_screens_");
    fs::path select, moved, loggedOut;
    bool listed = false;
    auto look = [&](pid_t pid) {
        const std::string id = Window();
        WaitShows(id, scratch, "login.png", kLoginUi);
        Type(PASSWORD);
        listed = OutputSays(pid, "character list (2)");
        WaitShows(id, scratch, "select.png", kSelectUi);
        select = Shoot(pid, id, 1, scratch, kSelectUi);
        display_tools::Run({"xdotool", "key", "Right"});
        WaitChanged(id, scratch, select, kSelectedName);
        moved = Shoot(pid, id, 2, scratch, kSelectUi);
        // "Logout" lies at 20, 692 (160 x 36) from the top left.
        display_tools::Run({"xdotool", "mousemove", "--window", id, "100", "710", "click", "1"});
        WaitShows(id, scratch, "login.png", kLoginUi);
        loggedOut = Shoot(pid, id, 3, scratch, kLoginUi);
        display_tools::Run({"wmctrl", "-c", "Korvanthel"});
    };
    {
        ProgramRun run(DemoCharacters().c_str(), nullptr, PASSWORD, "log in on the login screen",
                       "-windowed -bmp -email=tester@example.com", true, look, false, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_TRUE(run.Says("character list (2): Aldo Brenn, Mira Tosk")) << run.output;
    }
    EXPECT_TRUE(listed);
    ExpectGolden(select, "select.png", kSelectUi);
    // The other character is selected: the picture changed.
    ASSERT_FALSE(moved.empty());
    EXPECT_GT(Differing(select, moved), 0);
    ExpectGolden(loggedOut, "login.png", kLoginUi);
    fs::remove_all(scratch);
}

// With the demo data the selection's scene stands the selected character
// combined and dressed: the login's Mira Tosk in her chest piece, as the
// headless run draws her (tests/Program/golden/select_dressed.png, the
// whole window); the arrow key puts Aldo Brenn there in his. Print is
// pressed until two shots agree: the camera has come to rest.
TEST(ProgramScreens, SelectionStandsTheDressedCharacters) {
    const fs::path scratch = peer::FreshDir("tl_screens_");
    const fs::path dressed = fs::path(TL_TEST_SOURCE_DIR) / "tests/Program/golden/select_dressed.png";
    fs::path mira, aldo;
    int shots = 0;
    // Print until the shot holds still, at most `tries` shots.
    const auto rested = [&](pid_t pid, const std::string& id, int tries) {
        std::string last;
        fs::path shot;
        for (int i = 0; i < tries; ++i) {
            const std::string name = "kv" + std::string(shots < 9 ? "00" : shots < 99 ? "0" : "") +
                                     std::to_string(shots + 1) + ".bmp";
            ++shots;
            display_tools::Run({"xdotool", "windowactivate", "--sync", id});
            display_tools::Run({"xdotool", "key", "Print"});
            if (!WaitForShot(pid, name, &shot))
                return fs::path();
            const std::string now = ReadAll(shot);
            if (now == last)
                break;
            last = now;
        }
        const fs::path copy = scratch / shot.filename();
        fs::copy_file(shot, copy, fs::copy_options::overwrite_existing);
        return copy;
    };
    bool listed = false, moved = false;
    auto look = [&](pid_t pid) {
        const std::string id = Window();
        listed = OutputSays(pid, "character list (2)");
        if (listed)
            mira = rested(pid, id, 120);
        if (!mira.empty()) {
            display_tools::Run({"xdotool", "key", "Right"});
            moved = WaitChanged(id, scratch, mira, kSelectedName);
            aldo = rested(pid, id, 120);
        }
        display_tools::Run({"xdotool", "key", "alt+F4"});
    };
    {
        ProgramRun run(DemoCharacters().c_str(), nullptr, PASSWORD, "character list (2): ", "-windowed -bmp", true,
                       look, true, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;
        EXPECT_FALSE(run.Says("Failed to open composite data file")) << run.output;
        EXPECT_FALSE(run.Says("Character summary invalid")) << run.output;
    }
    ASSERT_TRUE(listed);
    ASSERT_FALSE(mira.empty());
    programtest::ExpectGolden(mira, dressed, 1024L * 768);
    EXPECT_TRUE(moved);
    ASSERT_FALSE(aldo.empty());
    // Another body in another colour of chest piece, where the character stands.
    EXPECT_GT(Differing(mira, aldo, {"400x600+312+80"}), 1024L * 768 / 1000) << aldo;
    fs::remove_all(scratch);
}

// "Create Account" on the login screen walks the wizard's three pages with
// the mouse and the keys: the disabled login screen stays drawn beside them
// and must not take their clicks. The request and then the typed address
// reach the login server, and the success box appears.
TEST(ProgramScreens, AccountCreationWalksThePages) {
    const fs::path scratch = peer::FreshDir("tl_screens_");
    std::string serverSaw;
    fs::path created;
    auto look = [&](pid_t pid) {
        const std::string id = Window();
        auto click = [&](int x, int y) {
            display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            display_tools::Run({"xdotool", "click", "1"});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        };
        auto field = [&](int x, int y, const std::string& text) {
            click(x, y);
            display_tools::Run({"xdotool", "type", "--delay", "30", text});
        };
        WaitShows(id, scratch, "login.png", kLoginUi);
        click(433, 594);  // "Create Account" under the login dialog
        WaitSettled(id, scratch, 240, kWizardUi);
        click(829, 360);  // the start page's "create" button
        click(932, 578);  // "Next"
        WaitSettled(id, scratch, 240, kWizardUi);
        field(898, 169, "Ada");
        field(898, 209, "Lind");
        field(898, 249, "1 Mill Road");
        field(898, 329, "Hull");
        field(898, 369, "HU1 1AA");
        click(898, 409);  // the country list: the first country below the placeholder
        display_tools::Run({"xdotool", "key", "Down", "Return"});
        WaitSettled(id, scratch, 240, kWizardUi);
        // "Next"; when Return already moved on, "Create" there is still hidden.
        click(932, 578);
        WaitSettled(id, scratch, 240, kWizardUi);
        field(878, 199, "ada@example.com");
        field(878, 239, "ada@example.com");
        field(878, 279, "long enough");
        field(878, 319, "long enough");
        click(932, 578);  // "Create"
        const fs::path transcript = fs::path(HomeOf(pid)).parent_path() / "server" / "transcript";
        FileSays(transcript, "details");
        serverSaw = ReadAll(transcript);
        created = Grab(id, scratch / "created.png", 240, kLoginBox);
        display_tools::Run({"wmctrl", "-c", "Korvanthel"});
    };
    {
        ProgramRun run("", nullptr, PASSWORD, "log in on the login screen", "-windowed -bmp -email=tester@example.com",
                       true, look, false, true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
    }
    EXPECT_NE(serverSaw.find("create ada@example.com"), std::string::npos) << serverSaw;
    EXPECT_NE(serverSaw.find("details Ada|Lind|1 Mill Road||HU1 1AA|Hull|"), std::string::npos) << serverSaw;
    EXPECT_EQ(serverSaw.find("long enough"), std::string::npos) << "the password never travels as typed";
    EXPECT_TRUE(fs::exists(created));
    fs::remove_all(scratch);
}

// The road from the login to the loading screen against the loopback login
// and game servers: Enter on the selection plays the selected character, the
// login server hears the select and travel requests, the game connection
// opens and the loading screen holds; the game server starts the resume
// record of the stay in the town and closes with code 7, which offers the
// reconnect box over the loading screen, whose "No" returns to the login
// screen.
TEST(ProgramScreens, RoadToTheLoadingScreenAndBack) {
    const fs::path scratch = peer::FreshDir("tl_screens_");
    // Game connections all use one port: the server gets an address of its own.
    const std::string ip = "127.0.3.201";
    fs::path loading, before, box, back;
    std::string game;
    bool connected = false, closed = false;
    auto look = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), gameDir = dir / "game";
        fs::create_directories(gameDir);
        // Game connections use the file client's port: that of the run's file server.
        const std::string ini = ReadAll(dir / "home" / OsWideToUtf8(AppGetName()) / "Network.ini");
        const size_t at = ini.find("FileServer=127.0.0.1:");
        const std::string port = at == std::string::npos ? "0" : std::to_string(std::atoi(ini.c_str() + at + 21));
        std::ofstream(gameDir / "resume.json") << R"({"send": [["ResumeStart", {}]]})";
        const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/login/game_server.py' '" +
                                gameDir.string() + "' --keys '" + (dir / "server").string() + "' --host " + ip +
                                " --port " + port + " --wait 900 --script '" + (gameDir / "resume.json").string() +
                                "' --reason 7 --close-when '" + (gameDir / "close").string() + "' > '" +
                                (gameDir / "log").string() + "' 2>&1 & echo $! > '" + (gameDir / "pid").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(WaitForFile(gameDir / "port"));
        const std::string id = Window();
        WaitShows(id, scratch, "login.png", kLoginUi);
        Type(PASSWORD);
        if (OutputSays(pid, "character list (2)") && WaitShows(id, scratch, "select.png", kSelectUi)) {
            // The other character than the login's: the selection asks to switch first.
            const fs::path first = Grab(id, scratch / "first.png", kBrief, kSelectUi);
            display_tools::Run({"xdotool", "key", "Right"});
            WaitChanged(id, scratch, first, kSelectedName);
            display_tools::Run({"xdotool", "key", "Return"});
            connected = FileSays(gameDir / "transcript", "frame rate");
        }
        if (connected) {
            // Once it has faded in over the selection.
            WaitShows(id, scratch, "loading.png", kLoadingOwn);
            loading = Shoot(pid, id, 1, scratch, kLoadingOwn);
            before = Grab(id, scratch / "before.png", kBrief);
            std::ofstream(gameDir / "close") << "now";
            closed = FileSays(gameDir / "transcript", "dropping");
            // Until the box's texts show, or for 30 s.
            for (int i = 0; i < 120 && BrightInBox(box = Grab(id, scratch / "box.png", kBrief)) <= 200; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // The reconnect box is up: "No" is its cancel button.
            display_tools::Run({"xdotool", "key", "Escape"});
            WaitShows(id, scratch, "login_again.png", kLoginUi);
            back = Grab(id, scratch / "back.png", 240, kLoginUi);
        }
        game = ReadAll(gameDir / "transcript") + ReadAll(gameDir / "log");
        // A server still waiting would hold the address for the next run.
        if (const pid_t server = std::atoi(ReadAll(gameDir / "pid").c_str()); server > 0)
            kill(server, SIGTERM);
        display_tools::Run({"xdotool", "key", "alt+F4"});
    };
    {
        ProgramRun run((DemoCharacters() + " --travel-ip " + ip).c_str(), nullptr, PASSWORD,
                       "log in on the login screen", "-windowed -bmp -email=tester@example.com", true, look, false,
                       true);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_TRUE(run.Says("character list (2): Aldo Brenn, Mira Tosk")) << run.output;
        // Switched to Mira Tosk, travelled, and logged out on "No".
        const size_t select = run.transcript.find("select Mira Tosk");
        const size_t travel = run.transcript.find("travel 37 ", select);
        EXPECT_NE(select, std::string::npos) << run.transcript;
        EXPECT_NE(travel, std::string::npos) << run.transcript;
        EXPECT_NE(run.transcript.find("logout", travel), std::string::npos) << run.transcript;
        EXPECT_TRUE(connected) << run.output;
        EXPECT_TRUE(closed) << run.output;
    }
    EXPECT_NE(game.find("frame rate"), std::string::npos) << game;
    EXPECT_NE(game.find("reason 7"), std::string::npos) << game;
    ExpectGolden(loading, "loading.png", kLoadingOwn);
    // The reconnect box is drawn over the loading screen: its texts light
    // the middle of the window, where the loading screen has none.
    EXPECT_EQ(BrightInBox(before), 0) << before;
    EXPECT_GT(BrightInBox(box), 200) << box;
    // "No" logged out: the login screen again, with the connection's dot.
    ExpectGolden(back, "login_again.png", kLoginUi);
    fs::remove_all(scratch);
}

// Character creation on the game window against the loopback servers. The
// creation map dresses the character in an item for each creation choice,
// on equipment slots 0 to 6, whose model file is kItemFile + the slot; the
// file server holds them back until the preview's download icons have been
// seen, however long the way to them takes.
constexpr uint32_t kItemFile = 0x7F000;

ExtraFiles HeldItemFiles() {
    ExtraFiles extra;
    for (uint32_t e = 0; e < 7; ++e) {
        extra.files.emplace_back(kItemFile + e, std::vector<uint8_t>(64, uint8_t(e)));
        extra.late.insert(kItemFile + e);
    }
    extra.held = std::make_shared<std::atomic<bool>>(true);
    return extra;
}

// Pixels of the download icons' orange in the rectangle of the picture
// (the scene's own white is not counted).
long OrangeIn(const fs::path& shot, int x, int y, int w, int h) {
    const std::string out = display_tools::Run(
        {"sh", "-c",
         "convert '" + shot.string() + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
             std::to_string(x) + "+" + std::to_string(y) +
             " +repage -fuzz 12% -fill black +opaque 'rgb(255,140,0)' -fill white -opaque 'rgb(255,140,0)' -format "
             "'%[fx:round(mean*w*h)]' info: 2>&1"});
    return out.empty() || !std::isdigit(u8(out[0])) ? -1 : std::atol(out.c_str());
}

void ClickAt(const std::string& id, int x, int y) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    display_tools::Run({"xdotool", "click", "1"});
}

// "Create" on the selection opens the play-type cards and Enter chooses;
// on the creation map the window steps through its six states with
// "Next". In the Body state the download icons of the late armour files
// show, the last colours picked with the mouse reach the game server spaced
// out (read from its own arrival times), and the icons go once the
// files are in. The name typed
// and "Create" send the creation request; the server's record makes the
// login server select the new character and the loading screen appears,
// with no box over it once the game server took the new map's connection. A
// refused name opens the refusal box over the pages instead.
TEST(ProgramScreens, CharacterCreatedOnTheWindow) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "created");
        const fs::path scratch = peer::FreshDir("tl_screens_");
        const std::string ip = "127.0.3.204";
        const ExtraFiles late = HeldItemFiles();
        std::string game, login;
        fs::path body, bodyLater, loading, refusal, named;
        bool ready = false, sent = false, selected = false, travelled = false;
        int paged = 0;
        std::vector<long> gapsMs;
        auto look = [&](pid_t pid) {
            const fs::path dir = fs::path(HomeOf(pid)).parent_path();
            // It waits for the program as long as a loaded machine may take.
            const GameServer server(dir, ip,
                                    std::string(refused ? "--create --refuse-name 'Tam Orr'" : "--create --accept 2") +
                                        " --wait 900");
            const fs::path transcript = server.dir / "transcript";
            const std::string id = Window();
            WaitShows(id, scratch, "login.png", kLoginUi);
            Type(PASSWORD);
            if (OutputSays(pid, "character list (1)") && WaitShows(id, scratch, "select.png", kSelectUi)) {
                const fs::path listed = Grab(id, scratch / "listed.png", kBrief, kSelectUi);
                ClickAt(id, 914, 666);  // "Create"
                WaitChanged(id, scratch, listed, kPlayCards);
                WaitSettled(id, scratch, kBrief, kPlayCards);
                display_tools::Run({"xdotool", "key", "Return"});  // the play-type cards' choice
                ready = FileSays(transcript, "recv CharCreateReady");
            }
            // "Next" moves the state strip's title on; a page that is not up
            // yet when clicked takes no click, so each step waits for it.
            const auto next = [&] {
                WaitSettled(id, scratch, kBrief, kStateStrip);
                const fs::path page = Grab(id, scratch / "page.png", kBrief, kStateStrip);
                ClickAt(id, 932, 718);
                return WaitChanged(id, scratch, page, kStateStrip);
            };
            if (ready) {
                for (int state = 0; state < 4; ++state)
                    paged += next() ? 1 : 0;
                body = Grab(id, scratch / "body.png", kBrief);
                late.held->store(false);
                // Torso, legs and feet: the first dye, then the last (the
                // dyes lie in two rows of four); a slot that had the first
                // already changes once.
                // The game server's choices with its arrival times (ms), from
                // one read of its stamped lines: the transcript is written
                // just before them, so a check against it may run a line ahead.
                using Choices = std::vector<std::pair<double, std::string>>;
                const auto choices = [&] {
                    std::istringstream lines(ReadAll(server.dir / "times"));
                    Choices seen;
                    for (std::string line; std::getline(lines, line);)
                        if (const size_t at = line.find(" recv CreationChoice "); at != std::string::npos)
                            seen.emplace_back(std::atof(line.c_str()), line.substr(at + 1));
                    return seen;
                };
                const size_t before = choices().size();
                // The clicks are taken once the last picks have all gone out.
                const auto lastPicks = [&](const Choices& seen) {
                    for (const char* pick : {"a=2 b=8", "a=3 b=8", "a=5 b=8"}) {
                        const std::string line = std::string("recv CreationChoice ") + pick;
                        if (std::none_of(seen.begin() + long(std::min(before, seen.size())), seen.end(),
                                         [&](const auto& c) { return c.second == line; }))
                            return false;
                    }
                    return true;
                };
                for (int cell : {0, 7})
                    for (int y : {320, 416, 608})
                        ClickAt(id, 96 + 32 * (cell % 4), y + 32 * (cell / 4));
                Choices at = choices();
                for (int i = 0; i < 9000 && at.size() < before + 6 && !lastPicks(at); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    at = choices();
                }
                for (size_t k = before + 1; k < at.size(); ++k)
                    gapsMs.push_back(long(at[k].first - at[k - 1].first));
                // Released, the files come: the icons go once they are in.
                WaitFor(id, scratch, [](const fs::path& grab) { return OrangeIn(grab, 400, 90, 608, 60) == 0; });
                bodyLater = Grab(id, scratch / "later.png", kBrief);
                paged += next() ? 1 : 0;  // the name
                WaitSettled(id, scratch, kBrief);
                display_tools::Run({"xdotool", "type", "--delay", "30", "Tam Orr"});
                named = Grab(id, scratch / "named.png", kBrief);
                ClickAt(id, 932, 718);  // "Create"
                sent = FileSays(transcript, "recv CharCreate name=");
            }
            if (sent && !refused) {
                selected = FileSays(dir / "server" / "transcript", "select Tam Orr");
                // Once the new character's map has its connection, a failed
                // one would have put its box up by now.
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
                while (!travelled && std::chrono::steady_clock::now() < end) {
                    const std::string text = ReadAll(transcript);
                    const size_t second = text.find("connection 2");
                    travelled = second != std::string::npos && text.find("frame rate", second) != std::string::npos;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                loading = Grab(id, scratch / "loading.png", kBrief);
            } else if (sent) {
                refusal = Grab(id, scratch / "refusal.png", kBrief);
            }
            game = server.Transcript();
            display_tools::Run({"xdotool", "key", "alt+F4"});
        };
        {
            const std::string chars = "--status 0 --travel-ip " + ip +
                                      " --chars \"Aldo Brenn:060094006277656e0000100000000000"
                                      "00000000000000000000000041010000010000"
                                      "00000200000001\"";
            ProgramRun run(chars.c_str(), nullptr, PASSWORD, "log in on the login screen",
                           "-windowed -bmp -email=tester@example.com", true, look, false, true, &late);
            EXPECT_TRUE(run.Exited()) << run.status << run.output;
            EXPECT_FALSE(run.Says("runtime error:")) << run.output;  // a sanitised build's findings
            login = run.transcript;
            EXPECT_TRUE(ready) << run.output << game;
            EXPECT_EQ(paged, 5) << "pages that came on Next";
            EXPECT_TRUE(sent) << run.output << game;
        }
        EXPECT_NE(game.find("recv CharCreate name=\"Tam Orr\""), std::string::npos) << game;
        // In the Body state the icons of the five armour pieces (none for the weapon)...
        EXPECT_GT(OrangeIn(body, 400, 90, 608, 60), 0) << body;
        // ...until their files are in.
        EXPECT_EQ(OrangeIn(bodyLater, 400, 90, 608, 60), 0) << bodyLater;
        // The picks reach the game server spaced out, by its own clock. A
        // late delivery shortens one gap and lengthens the one before, so
        // each gap is held loosely and their mean near the client's spacing.
        EXPECT_GE(gapsMs.size(), 2u) << game;
        long spanMs = 0;
        for (long gap : gapsMs) {
            EXPECT_GE(gap, 200) << game;
            spanMs += gap;
        }
        if (!gapsMs.empty()) {
            EXPECT_GE(spanMs / long(gapsMs.size()), 400) << game;
        }
        // The last picks stand: the last dye (8) on the torso (2), legs (3) and feet (5).
        for (const char* pick : {"a=2 b=8", "a=3 b=8", "a=5 b=8"})
            EXPECT_NE(game.rfind(std::string("recv CreationChoice ") + pick), std::string::npos) << pick << game;
        if (refused) {
            // The box stands over the pages.
            EXPECT_GT(Differing(named, refusal), 1024L * 768 / 200);
            EXPECT_EQ(login.find("select Tam Orr"), std::string::npos) << login;
        } else {
            // Selected, then the travel from the creation map with the
            // loading screen up: its server sends the character on, the new
            // map's connection holds, and no box lights the middle of it.
            EXPECT_TRUE(selected) << login;
            EXPECT_TRUE(travelled) << game;
            EXPECT_NE(game.find("connection 2", game.find("recv PartyTravelMap")), std::string::npos) << game;
            EXPECT_NE(game.find("hello ", game.find("connection 2")), std::string::npos) << game;
            EXPECT_GT(Differing(named, loading), 1024L * 768 / 200);
            EXPECT_EQ(BrightInBox(loading), 0) << loading;
        }
        fs::remove_all(scratch);
    }
}

}  // namespace ProgramScreensTest
