#pragma once
// Runs the program binary against a loopback file server and, when asked,
// the loopback login server, in a data folder of its own; once its game
// window is open the run is ended as the test says.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/os/OsStr.h"
#include "Base/rtl/Time.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tools/fileserver/TestFileServer.h"

namespace programtest {

namespace fs = std::filesystem;

constexpr const char* PASSWORD = "correct horse";
// The game view's runs wait on grabs a second or more apart: frames drawn
// faster than this only take the machine from the waits.
constexpr const char* kViewPace = "-fps=10";
constexpr const char* WINDOW = "the game window is open; close it (Alt+F4, or Ctrl+C here) to end the run.";

using peer::ReadAll;
using peer::WaitForFile;

// A runtime folder of the run's own, so the single-instance lock of one run
// never meets another's when the tests run side by side.
inline std::string PrivateRunDir(const fs::path& dir) {
    const fs::path run = dir / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    return run.string();
}

// The binary the runs start: the program, or a test's host of its main.
inline std::string& ProgramBinary() {
    static std::string binary = TL_CLIENT_EXE;
    return binary;
}

// A copy of the program in the run's folder: its archive lives beside it,
// and runs side by side must not share one.
inline std::string ProgramCopy(const fs::path& dir) {
    const fs::path copy = dir / "program" / "tolvanir";
    fs::create_directories(copy.parent_path());
    fs::copy_file(ProgramBinary(), copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// A port nobody listens on: bound, then let go.
inline int FreePort(const fs::path& dir) {
    const std::string cmd = TestPython() + " -c \"import socket;s=socket.socket();s.bind(('127.0.0.1',0));"
                            "print(s.getsockname()[1])\" > '" + (dir / "free").string() + "'";
    return std::system(cmd.c_str()) == 0 ? std::atoi(ReadAll(dir / "free").c_str()) : 0;
}

#ifdef TL_FONT_GEN
// The demo data scripts/run.sh serves (glyph files, forms, art, the agent
// view's textures and models, the demo map and its files), made once per
// test program: its folder, the dependency list's id, the start list the
// patch step fetches and the map's files (served, not start files).
struct DemoData {
    fs::path root, folder;  // the files in a folder of their own
    uint32_t listId = 0;
    std::string manifest, mapFiles;
    ~DemoData() {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};
inline const DemoData& Demo() {
    static DemoData d;
    static const bool made = [] {
        d.root = peer::FreshDir("tl_demo_");
        d.folder = d.root / "files";
        fs::create_directories(d.folder);
        const std::string src = TL_TEST_SOURCE_DIR;
        const fs::path fonts = d.root / "fonts", ui = d.root / "ui";
        // The glyph files take most of the making: one folder of them beside
        // font_gen serves every test program, the script keeping it while
        // its table, itself and font_gen are the same; the lock keeps two
        // programs from making it at once.
        const fs::path glyphs = fs::path(TL_FONT_GEN).parent_path() / "demo_fonts_tests";
        const int lock = open((glyphs.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(lock, 0);
        while (lock >= 0 && flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        std::string cmd = TestPython() + " '" + src + "/tools/fonts/demo_fonts.py' '" + TL_FONT_GEN + "' '" + src +
                          "/tools/tables/demo/fonts.txt' '" + glyphs.string() + "' > '" + fonts.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(glyphs, ec))
            if (e.path().filename() != "stamp")
                fs::copy_file(e.path(), d.folder / e.path().filename(), ec);
        if (lock >= 0)
            close(lock);
        const std::string made = ReadAll(fonts);
        const std::string list = made.substr(0, made.find('\n'));
        cmd = TestPython() + " '" + src + "/tools/uidata/build_uidata.py' '" + d.folder.string() + "' " + list +
              " > '" + ui.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string added = ReadAll(ui);
        // The agent view's textures and models join them, as in run.sh.
        const fs::path av = d.root / "av";
        cmd = TestPython() + " '" + src + "/tools/avdata/build_avdata.py' '" + d.folder.string() + "' " +
              added.substr(0, added.find('\n')) + " > '" + av.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string agentView = ReadAll(av);
        const auto rest = [](const std::string& text) {
            const size_t nl = text.find('\n');
            std::string r = nl == std::string::npos ? "" : text.substr(nl + 1);
            while (!r.empty() && (r.back() == '\n' || r.back() == '\r'))
                r.pop_back();
            return r;
        };
        // The completion window's banner models, as in run.sh.
        const fs::path hb = d.root / "hb";
        cmd = TestPython() + " '" + src + "/tools/hudbanner/build_banners.py' '" + d.folder.string() + "' " +
              agentView.substr(0, agentView.find('\n')) + " > '" + hb.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string banners = ReadAll(hb);
        // The demo characters' composite data and part models, as in run.sh.
        const fs::path cps = d.root / "cps";
        cmd = TestPython() + " '" + src + "/tools/composite/cps_demo.py' '" + d.folder.string() + "' " +
              banners.substr(0, banners.find('\n')) + " > '" + cps.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string composites = ReadAll(cps);
        // The continent map view's pictures, as in run.sh.
        const fs::path wm = d.root / "wm";
        cmd = TestPython() + " '" + src + "/tools/worldmap/build_worldmap.py' '" + d.folder.string() + "' " +
              composites.substr(0, composites.find('\n')) + " > '" + wm.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string worldMap = ReadAll(wm);
        // The compass's ground, as in run.sh.
        const fs::path mm = d.root / "mm";
        cmd = TestPython() + " '" + src + "/tools/minimap/build_minimap.py' '" + d.folder.string() + "' " +
              worldMap.substr(0, worldMap.find('\n')) + " > '" + mm.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string minimap = ReadAll(mm);
        // The demo map and the files it names, fetched when the map is loaded.
        const fs::path map = d.root / "map";
        cmd = TestPython() + " '" + src + "/tools/map/demo_map.py' '" + d.folder.string() + "' " +
              minimap.substr(0, minimap.find('\n')) + " > '" + map.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string demoMap = ReadAll(map);
        d.listId = uint32_t(std::stoul(demoMap.substr(0, demoMap.find('\n')), nullptr, 16));
        d.manifest = rest(made) + " " + rest(added) + " " + rest(agentView) + " " + rest(banners) + " " +
                     rest(composites) + " " + rest(worldMap) + " " + rest(minimap);
        d.mapFiles = rest(demoMap);
        return true;
    }();
    (void)made;
    return d;
}
#endif

// Files the file server holds besides the start files, those of `late`
// answered only `lateMs` after they were asked for, and while `held` is set
// not before it is cleared.
struct ExtraFiles {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> files;
    std::set<uint32_t> late;
    int lateMs = 0;
    std::shared_ptr<std::atomic<bool>> held;
};

// The patch step runs first: a loopback file server that announces this
// very program and serves a dependency list; with the demo data, the
// demo interface data as start files.
struct PatchServer {
    testfs::TestFileServer server;
    uint16_t port = testfs::PickPort();
    explicit PatchServer(bool demo = false, const ExtraFiles* extra = nullptr) {
        // Runs serve the same files again and again: one packing serves all.
        server.UsePackCache(testfs::PackCacheFolder());
        testfs::HostConfig host;
        std::vector<uint8_t> list;
#ifdef TL_FONT_GEN
        if (demo) {
            for (const auto& e : fs::directory_iterator(Demo().folder)) {
                char* end = nullptr;
                const std::string name = e.path().filename().string();
                const unsigned long id = std::strtoul(name.c_str(), &end, 16);
                if (e.is_regular_file() && end && !*end) {
                    const std::string bytes = ReadAll(e.path());
                    server.AddFile(uint32_t(id), std::vector<uint8_t>(bytes.begin(), bytes.end()));
                    if (id == Demo().listId)
                        list.assign(bytes.begin(), bytes.end());
                }
            }
            host.dependencyId = Demo().listId;
        }
#else
        EXPECT_FALSE(demo) << "the demo data needs TL_FONT_GEN";
#endif
        const auto entry = [&list](uint32_t id) {
            for (uint32_t word : {id, id, 0u})
                for (int b = 0; b < 32; b += 8)
                    list.push_back(uint8_t(word >> b));
        };
        if (!demo) {
            list.assign(4, 0);
            entry(0x2000);
            server.AddFile(0x1001, list);
            server.AddFile(0x2000, std::vector<uint8_t>(100, 7));
            host.dependencyId = 0x1001;
        }
        if (extra) {
            // The client asks only for files its dependency list names:
            // a list of its own names them too.
            for (const auto& [id, bytes] : extra->files) {
                server.AddFile(id, bytes);
                entry(id);
            }
            host.dependencyId = 0x1EE00001;
            server.AddFile(host.dependencyId, list);
            host.delayedIds = extra->late;
            host.delayMs = extra->lateMs;
            host.holdDelayed = extra->held;
        }
        host.addr = 0x0100007F;
        host.programId = 0x5C9F0;
        // Another process may take the picked port before it is bound here.
        int added = -1;
        for (int tries = 0; tries < 20 && added < 0; ++tries) {
            if (tries)
                port = testfs::PickPort();
            host.ports = {port};
            added = server.AddHost(host);
        }
        EXPECT_GE(added, 0);
        server.Start();
    }
    ~PatchServer() { server.Stop(); }
};

// What is done once the window is open; by default a termination request.
using OnOpen = std::function<void(pid_t)>;

// Runs the shell command (which execs the program), waits until its output
// holds `until` and the window line, calls onOpen (SIGTERM when empty), and
// returns its wait status. A run that ends by itself is taken as it ends; one
// that hangs is killed after fifteen minutes (a window run on a loaded
// machine takes several).
inline int RunUntil(const std::string& cmd, const fs::path& out, const std::string& until, const OnOpen& onOpen) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    bool asked = false;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        const std::string text = ReadAll(out);
        if (!asked && text.find(until) != std::string::npos && text.find(WINDOW) != std::string::npos) {
            if (onOpen)
                onOpen(pid);
            else
                kill(pid, SIGTERM);
            asked = true;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct ProgramRun {
    PatchServer patch;
    fs::path dir;
    fs::path data;
    std::string output;
    std::string transcript;
    int status = -1;

    // server: switches of the login server, or null for none; settings: what
    // goes into the data folder's Network.ini (null: the server's file).
    // Once the output holds `until` and the window is open, the run is asked
    // to end as a termination request does.
    // display: on the display of the environment, else headless.
    // demo: the patch step fetches the demo interface data.
    // extra: more files the file server holds.
    ProgramRun(const char* server, const char* settings, const std::string& password, const std::string& until,
               const std::string& extraArgs = "", bool display = false, const OnOpen& onOpen = {},
               bool account = true, bool demo = false, const ExtraFiles* extra = nullptr)
        : patch(demo, extra) {
        dir = peer::FreshDir("tl_program_");
        const std::string exe = ProgramCopy(dir);
        data = dir / "home" / OsWideToUtf8(AppGetName());
        fs::create_directories(data);
        fs::create_directories(dir / "server");
        int port = 0;
        if (server) {
            const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) +
                                    "/tools/login/login_server.py' '" + (dir / "server").string() + "' --once " +
                                    server + " > '" + (dir / "server.log").string() + "' 2>&1 &";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
            EXPECT_TRUE(WaitForFile(dir / "server" / "port"));
            port = std::atoi(ReadAll(dir / "server" / "port").c_str());
        } else {
            port = FreePort(dir);
        }
        if (settings)
            std::ofstream(data / "Network.ini", std::ios::binary) << settings;
        else
            fs::copy_file(dir / "server" / "Network.ini", data / "Network.ini");
        std::ofstream(data / "Network.ini", std::ios::binary | std::ios::app)
            << "\n[Patch]\nFileServer=127.0.0.1:" << patch.port << "\n";
#ifdef TL_FONT_GEN
        if (demo)
            std::ofstream(data / "Network.ini", std::ios::binary | std::ios::app) << "Manifest0=" << Demo().manifest << "\n";
#endif
        // This program is the installed copy: no install step.
        fs::create_directories(dir / "registry");
        std::ofstream(dir / "registry" / "user.reg", std::ios::binary)
            << "TLREG 1\nK Software\\Tolvanir\\" << OsWideToUtf8(AppGetName()) << "\nS Path="
            << exe << "\n";
        const std::string home = (dir / "home").string();
        // Headless, the window lives on the surfaceless context.
        const std::string cmd = std::string(display ? "" : "unset DISPLAY WAYLAND_DISPLAY; ") + "HOME='" + home +
                                "' XDG_DATA_HOME='" + home + "' XDG_DOCUMENTS_DIR='" + home + "' XDG_RUNTIME_DIR='" +
                                PrivateRunDir(dir) + "' TL_REGISTRY_DIR='" +
                                (dir / "registry").string() + "' exec '" + exe +
                                "'" + (extraArgs.find("-fps=") == std::string::npos ? " -fps=100" : "") +
                                " -authsrv=127.0.0.1:" + std::to_string(port) +
                                // With a character too, the login screen logs in at once.
                                (account ? " -email=Tester@Example.com '-password=" + password +
                                               "' '-character=Mira Tosk' "
                                         : " ") +
                                extraArgs +
                                " < /dev/null > '" + (dir / "out").string() + "' 2>&1";
        status = RunUntil(cmd, dir / "out", until, onOpen);
        output = ReadAll(dir / "out");
        if (server) {
            // The server ends with its one connection.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (ReadAll(dir / "server" / "transcript").find("end") == std::string::npos &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            transcript = ReadAll(dir / "server" / "transcript");
        }
    }
    ~ProgramRun() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    bool Exited() const { return status == 0; }  // exit code 0, not killed
    // Ended by itself with a non-zero code: a failure, not a crash.
    bool Failed() const { return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 124; }
    bool Says(const std::string& text) const { return output.find(text) != std::string::npos; }
    // No file the run left in its data folder holds the password.
    bool PasswordLeftAnywhere() const {
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (e.is_regular_file() && ReadAll(e.path()).find(PASSWORD) != std::string::npos)
                return true;
        return false;
    }
};


// The loopback game server of a run: it listens on the file client's port
// (game connections use that one) at a loopback address of its own, agrees
// keys with the login server's record; with `switches` empty it closes with
// code 7 once `close` exists.
struct GameServer {
    fs::path dir;
    pid_t pid = 0;
    GameServer(const fs::path& run, const std::string& ip, const std::string& switches = "") : dir(run / "game") {
        fs::create_directories(dir);
        const std::string ini = ReadAll(run / "home" / OsWideToUtf8(AppGetName()) / "Network.ini");
        const size_t at = ini.find("FileServer=127.0.0.1:");
        const int port = at == std::string::npos ? 0 : std::atoi(ini.c_str() + at + 21);
        EXPECT_GT(port, 0) << ini;
        const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/login/game_server.py' '" +
                                dir.string() + "' --keys '" + (run / "server").string() + "' --host " + ip +
                                " --port " + std::to_string(port) +
                                (switches.empty() ? " --reason 7 --close-when '" + (dir / "close").string() + "'"
                                                  : " " + switches) +
                                " > '" + (dir / "log").string() + "' 2>&1 & echo $! > '" +
                                (dir / "pid").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(WaitForFile(dir / "port"));
        pid = std::atoi(ReadAll(dir / "pid").c_str());
    }
    ~GameServer() {
        // One still waiting would hold its address and port.
        if (pid > 0)
            kill(pid, SIGTERM);
    }
    void Close() const { std::ofstream(dir / "close") << "now"; }
    std::string Transcript() const { return ReadAll(dir / "transcript") + ReadAll(dir / "log"); }
};

// Screenshots of a run: they go to Screens in the documents folder under
// the program's name; the run's home is read from its environment.
inline std::string HomeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.compare(0, 5, "HOME=") == 0)
            return entry.substr(5);
    return {};
}

// The shot once it is whole: a bitmap holds the size its header gives, a
// JPEG ends with its marker.
inline fs::path ShotDir(pid_t pid);
inline bool WaitForShot(pid_t pid, const std::string& name, fs::path* found) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        const fs::path file = ShotDir(pid) / name;
        *found = file;
        const std::string b = ReadAll(file);
        const size_t n = b.size();
        const bool bmp = file.extension() == ".bmp";
        const auto word = [&](size_t at) {
            return size_t(u8(b[at])) | size_t(u8(b[at + 1])) << 8 | size_t(u8(b[at + 2])) << 16 |
                   size_t(u8(b[at + 3])) << 24;
        };
        if (bmp ? n >= 6 && word(2) == n : n > 4 && u8(b[n - 2]) == 0xFF && u8(b[n - 1]) == 0xD9)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Pixels of two pictures that differ by more than 2 % (the image tools'
// absolute error count), over the whole pictures or only over the crop
// "WxH+X+Y" of both; -1 when the tools fail.
inline long DifferingPixels(const fs::path& a, const fs::path& b, const std::string& crop = "") {
    const std::string part = crop.empty() ? "" : "[" + crop + "]";
    const std::string cmd =
        "compare -metric AE -fuzz 2% '" + a.string() + part + "' '" + b.string() + part + "' null: 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out.empty() || !std::isdigit(u8(out[0])) ? -1 : std::atol(out.c_str());
}

// Whether the game view's scene covers the band under the loading screen's
// title strip: the HUD may come up over the bare loading backdrop some
// frames before the scene's first one, and a still picture of that is not
// the entered map.
inline bool SceneShows(const fs::path& grab) {
    const fs::path backdrop = fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Pregame/golden/loading.png";
    return DifferingPixels(grab, backdrop, "1024x40+0+80") > 1024L * 40 * 3 / 4;
}

// The shot against the stored picture: at most 0.5 % of `pixels` may differ
// over the crops (all of the picture when none is given). TL_UPDATE_GOLDEN=1
// stores the shot instead.
inline void ExpectGolden(const fs::path& shot, const fs::path& golden, long pixels,
                         const std::vector<std::string>& crops = {}) {
    SCOPED_TRACE(golden.filename().string());
    ASSERT_TRUE(fs::exists(shot)) << shot;
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        EXPECT_EQ(std::system(("convert '" + shot.string() + "' '" + golden.string() + "'").c_str()), 0);
        return;
    }
    long differing = 0;
    for (const std::string& crop : crops.empty() ? std::vector<std::string>{""} : crops) {
        const long n = DifferingPixels(shot, golden, crop);
        EXPECT_GE(n, 0) << "compare failed on " << shot << " " << crop;
        differing += n < 0 ? 0 : n;
    }
    EXPECT_LE(differing, pixels / 200) << shot;
    if (differing > pixels / 200) {
        // The run's folder goes with it: the shot is kept for a look.
        const fs::path kept = fs::temp_directory_path() / "tl_failed_shots";
        std::error_code ec;
        fs::create_directories(kept, ec);
        fs::copy_file(shot, kept / golden.filename().replace_extension(".bmp"),
                      fs::copy_options::overwrite_existing, ec);
        std::printf("the shot is kept in %s\n", kept.string().c_str());
    }
}

// Where the run puts its shots: Screens in its folder of the documents.
inline fs::path ShotDir(pid_t pid) {
    const fs::path home = HomeOf(pid);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home, ec))
        if (fs::is_directory(e.path() / "Screens"))
            return e.path() / "Screens";
    return home / OsWideToUtf8(AppGetName()) / "Screens";
}

}  // namespace programtest
