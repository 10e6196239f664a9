// Screenshots over the recording graphics back end: numbering in the
// Screens folder, the JPEG (decoded by djpeg) and the bitmap, the details
// raised for the shot and restored; and the self-test's malfunction, which
// ends the run after the box and the page with the time kept in file 4.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

#include "App/AppOptions.h"
#include "Archive/ExeFile.h"
#include "Base/os/ExeSelfTest.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Log.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/Pregame/UiRootKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uiscreentest {

using namespace roottest;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

struct ScreenTest : RootTest {
    void SetUp() override {
        OsTestInit();
        RootTest::SetUp();
        dir = peer::FreshDir("tl_shots_");
        R().documents = dir.string();
        screens = dir / "Screens";
    }
    void TearDown() override {
        RootTest::TearDown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Touch(const std::string& name) { std::ofstream(screens / name) << "x"; }
    std::string Path() {
        char16_t path[UI_SCREENSHOT_PATH_CHARS];
        return UiScreenshotPath(path) ? OsWideToUtf8(path) : std::string();
    }
    // A back buffer of w x h in XRGB with rubbish in the alpha bytes.
    void BackBuffer(u32 w, u32 h) {
        pixels.resize(size_t(w) * h);
        for (u32 i = 0; i < w * h; ++i)
            pixels[i] = (i * 0x01020304u) ^ 0x5A000000u;
        GrRecScript& s = GrRec().script;
        s.pixels = pixels.data();
        s.pixelFormat = IMG_FMT_XRGB8888;
        s.pixelSize = ImgSize{w, h};
        s.pixelPitch = w * 4;
        GrDeviceSelectBank(device, 2);
        GrDeviceSetSetting(device, 2, GR_SET_WIDTH, w);
        GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, h);
    }
    // In the death test's child: the table with the real self-test. The
    // time goes to the test's file, or with `intoArchive` through the
    // default writer into an archive beside it, made the process default.
    void Malfunction(bool intoArchive = false) {
        timeFile = TimeFile(getppid());
        static UiRootNeighbours t = *RecorderTable();
        t.selfTestStep = ExeSelfTestStep;
        t.selfTestReport = ExeSelfTestReport;
        t.selfTestSetName = ExeSelfTestSetName;
        t.fileTimeNow = UiRootDefaultNeighbours()->fileTimeNow;
        t.archiveWriteTime = [](u32 file, u64 time) {
            std::ofstream out(timeFile, std::ios::binary);
            for (int i = 0; i < 8; ++i)
                out.put(char(time >> (8 * i)));
            std::fprintf(stderr, "file %u written\n", file);
        };
        if (intoArchive) {
            FileSetLayer(ExeFileLayerGet());
            u32 error = 0;
            const HArchive opened =
                ArchiveOpen(OsUtf8ToWide(timeFile + ".arc").c_str(), FILE_READ | FILE_WRITE, &error, nullptr);
            if (!opened)
                std::_Exit(8);
            PropSetContext(nullptr);  // the default is set before any context runs
            ArchiveSetDefault(opened);
            PropSetContext(m_context);
            t.archiveWriteTime = [](u32 file, u64 time) {
                UiRootDefaultNeighbours()->archiveWriteTime(file, time);
                std::fprintf(stderr, "file %u written\n", file);
            };
        }
        t.shellOpen = [](const char* url) -> u32 {
            std::fprintf(stderr, "page opened %s\n", url);
            return 1;
        };
        UiSetRootNeighbours(&t);
        OsUrlSetLanguage(0);
        ExeSelfTestSetName("Korvanthel", 1);
        g_exeSelfTestExpected[0] ^= 1;
        FrRenderRecord record{0.0f, 0.0f, device};
        for (int i = 0; i < 64; ++i)
            Send(FR_MSG_RENDER, reinterpret_cast<FrParam>(&record));
        std::_Exit(9);
    }
    // Files are written in the background: the whole file, once it is there.
    static std::string Written(const fs::path& file, bool bmp = false) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::string bytes = peer::ReadAll(file);
            const size_t n = bytes.size();
            // A bitmap's header holds its size; a JPEG ends with its marker.
            const bool whole = bmp ? n >= 6 && n == (u32(u8(bytes[2])) | u32(u8(bytes[3])) << 8 |
                                                     u32(u8(bytes[4])) << 16 | u32(u8(bytes[5])) << 24)
                                   : n > 4 && u8(bytes[n - 2]) == 0xFF && u8(bytes[n - 1]) == 0xD9;
            if (whole || std::chrono::steady_clock::now() > end)
                return bytes;
            std::this_thread::yield();
        }
    }
    fs::path dir, screens;
    std::vector<u32> pixels;
    static inline std::string timeFile;
    // The death test's child runs the test anew: both sides name the file by
    // the parent's process id.
    static std::string TimeFile(pid_t parent) { return "/tmp/tl_malfunction_" + std::to_string(parent); }
};

TEST_F(ScreenTest, NumbersFollowTheLargestOrTheSmallestFree) {
    const struct Case {
        const char* what;
        std::vector<std::string> present;
        const char* want;
    } cases[] = {
        {"empty folder", {}, "kv001.jpg"},
        {"4 and 10", {"kv004.jpg", "kv010.bmp"}, "kv011.jpg"},
        {"999: the smallest free", {"kv999.jpg", "kv001.jpg", "kv002.jpg"}, "kv003.jpg"},
        {"other characters read their leading digits", {"kv1x2.jpg"}, "kv002.jpg"},
        {"no digits read 0", {"kvabc.jpg"}, "kv001.jpg"},
        {"names outside the pattern", {"kv0042.jpg", "kv42.jpg", "xx042.jpg", "kv042.jpeg"}, "kv001.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(screens);
        fs::create_directories(screens);
        for (const std::string& name : c.present)
            Touch(name);
        EXPECT_EQ(Path(), (screens / c.want).string());
    }
    // The folder is made when it is missing.
    fs::remove_all(screens);
    EXPECT_EQ(Path(), (screens / "kv001.jpg").string());
    EXPECT_TRUE(fs::is_directory(screens));
}

TEST_F(ScreenTest, EveryNumberUsedGivesNoPathAndTheChatSaysSo) {
    fs::create_directories(screens);
    for (u32 n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "kv%03u.jpg", n);
        Touch(name);
    }
    EXPECT_EQ(Path(), "");
    BackBuffer(4, 2);
    UiScreenshotBegin(1);
    UiScreenshotCapture();
    ASSERT_EQ(R().chatLines.size(), 1u);
    EXPECT_EQ(R().chatLines[0].first, 10u);
    EXPECT_EQ(R().chatLines[0].second, W(TextEncodeId(1863)));
    // No documents folder at all: the same.
    R().documents.clear();
    EXPECT_EQ(Path(), "");
}

TEST_F(ScreenTest, JpegAtTheClientSizeAndDetailsRestored) {
    BackBuffer(20, 12);
    R().details = {{1, 2}, {2, 1}, {3, 0}};
    GrDeviceSetSetting(device, 2, GR_SET_TEXTURE_REDUCE, 2);
    GrDeviceSetSetting(device, 0, GR_SET_TEXTURE_REDUCE, 2);
    UiScreenshotBegin(1);
    EXPECT_EQ(R().details, (std::map<u32, u32>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(GrDeviceGetBankSetting(device, 0, GR_SET_TEXTURE_REDUCE), 0u);
    EXPECT_EQ(GrDeviceGetBankSetting(device, 2, GR_SET_TEXTURE_REDUCE), 0u);
    EXPECT_TRUE(R().Lines("show ui").empty());  // the interface kept
    // A second begin changes nothing.
    R().details[1] = 1;
    UiScreenshotBegin(0);
    EXPECT_EQ(R().details[1], 1u);
    R().details[1] = 3;
    UiScreenshotCapture();
    EXPECT_EQ(R().details, (std::map<u32, u32>{{1, 2}, {2, 1}, {3, 0}}));
    EXPECT_EQ(GrDeviceGetBankSetting(device, 0, GR_SET_TEXTURE_REDUCE), 2u);
    EXPECT_EQ(GrDeviceGetBankSetting(device, 2, GR_SET_TEXTURE_REDUCE), 2u);
    EXPECT_EQ(R().Lines("cursor shown"), (Lines{"cursor shown 0", "cursor shown 1"}));
    EXPECT_EQ(R().Lines("impostors"), (Lines{"impostors suspended 1", "impostors suspended 0"}));

    const fs::path file = screens / "kv001.jpg";
    ASSERT_TRUE(fs::exists(file));
    Written(file);
    ASSERT_EQ(R().chatLines.size(), 1u);
    EXPECT_EQ(R().chatLines[0].second,
              W(TextEncodeIdArgs(1862, {TextArgStr(7, OsUtf8ToWide(file.string()).c_str())})));
    // An outside decoder reads it at the client size.
    const fs::path pnm = dir / "shot.pnm";
    ASSERT_EQ(std::system(("djpeg -pnm '" + file.string() + "' > '" + pnm.string() + "'").c_str()), 0);
    const std::string decoded = peer::ReadAll(pnm);
    EXPECT_EQ(decoded.compare(0, 10, "P6\n20 12\n2"), 0) << decoded.substr(0, 16);
}

TEST_F(ScreenTest, BmpOptionWritesTheSameNameAsABitmapWithoutTheInterface) {
    BackBuffer(5, 3);
    R().options[PARAM_BMP] = 1;
    UiScreenshotBegin(0);
    EXPECT_EQ(R().Lines("show ui"), Lines{"show ui 0"});
    UiScreenshotCapture();
    EXPECT_EQ(R().Lines("show ui"), (Lines{"show ui 0", "show ui 1"}));
    EXPECT_FALSE(fs::exists(screens / "kv001.jpg"));
    const std::string bmp = Written(screens / "kv001.bmp", true);
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.compare(0, 2, "BM"), 0);
    auto word = [&](size_t at) {
        return u32(u8(bmp[at])) | u32(u8(bmp[at + 1])) << 8 | u32(u8(bmp[at + 2])) << 16 | u32(u8(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(word(18), 5u);
    EXPECT_EQ(word(22), 3u);
    EXPECT_EQ(word(28) & 0xFFFF, 24u);
    // 24-bit rows, bottom-up, padded to four bytes.
    const u32 offset = word(10);
    const u32 pitch = (5 * 3 + 3) & ~3u;
    ASSERT_GE(bmp.size(), offset + pitch * 3);
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 5; ++x) {
            const u32 want = pixels[y * 5 + x];
            const size_t at = offset + (2 - y) * pitch + x * 3;
            EXPECT_EQ(u32(u8(bmp[at])), want & 0xFF);
            EXPECT_EQ(u32(u8(bmp[at + 1])), want >> 8 & 0xFF);
            EXPECT_EQ(u32(u8(bmp[at + 2])), want >> 16 & 0xFF);
        }
    ASSERT_EQ(R().chatLines.size(), 1u);
    EXPECT_EQ(R().chatLines[0].second,
              W(TextEncodeIdArgs(1862, {TextArgStr(7, OsUtf8ToWide((screens / "kv001.bmp").string()).c_str())})));
}

std::vector<std::string>& ScreenLog() {
    static std::vector<std::string> s_lines;
    return s_lines;
}
void ScreenListen(u32, const char16_t* text) {
    const std::u16string t(text);
    ScreenLog().push_back(std::string(t.begin(), t.end()));
}

TEST_F(ScreenTest, UnreadableFrameWritesNothingAndSaysSo) {
    for (const u32 bmp : {0u, 1u}) {
        SCOPED_TRACE(bmp ? "bitmap" : "jpeg");
        BackBuffer(4, 4);
        R().options[PARAM_BMP] = bmp;
        R().chatLines.clear();
        GrRec().script.answer[GrDeviceGetBackend(device)][GR_DDI_CAPTURE] = GR_DDI_DEVICE_LOST;
        ScreenLog().clear();
        LogAddListener(&ScreenListen);
        UiScreenshotBegin(1);
        UiScreenshotCapture();
        LogRemoveListener(&ScreenListen);
        GrRec().script.answer[GrDeviceGetBackend(device)].erase(GR_DDI_CAPTURE);
        EXPECT_FALSE(fs::exists(screens / "kv001.jpg"));
        EXPECT_FALSE(fs::exists(screens / "kv001.bmp"));
        EXPECT_TRUE(R().chatLines.empty());
        ASSERT_EQ(ScreenLog().size(), 1u);
        EXPECT_NE(ScreenLog()[0].find("not read back"), std::string::npos) << ScreenLog()[0];
    }
}

TEST_F(ScreenTest, HotkeyBeginsAndTheEndOfFrameFinishes) {
    BackBuffer(4, 4);
    FrKeyEvent key{UI_ACTION_SCREENSHOT, 0, 4};  // Shift: without the interface
    Send(FR_MSG_KEY_DOWN, reinterpret_cast<FrParam>(&key));
    EXPECT_EQ(R().Lines("show ui"), Lines{"show ui 0"});
    EXPECT_EQ(R().Lines("subscribe 62").size(), 1u);
    FrMsgBroadcast(0x20000000, 0, 0);  // nothing else finishes it
    Send(FR_MSG_FRAME_END);
    EXPECT_TRUE(fs::exists(screens / "kv001.jpg"));
    Written(screens / "kv001.jpg");
    EXPECT_EQ(R().Lines("unsubscribe 62").size(), 1u);
    EXPECT_EQ(R().Lines("show ui"), (Lines{"show ui 0", "show ui 1"}));
}

TEST(ScreenDeath, CaptureWithoutBeginIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UiScreenshotCapture(), "screenshot not begun");
}

// One corrupted word of the self-test's table: the next steps find it, the
// run ends with exit code 1 after the page and the box, and file 4 holds the
// time of the failure in 100 ns since 1601.
TEST_F(ScreenTest, MalfunctionEndsTheRunWithTheTimeKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    timeFile = TimeFile(getpid());
    std::remove(timeFile.c_str());
    EXPECT_EXIT(Malfunction(),
        ::testing::ExitedWithCode(1),
        "file 4 written\npage opened https?://[^\n]+\nKorvanthel: Korvanthel detected a possible hardware "
        "malfunction\\. This may be due to a faulty or overheating processor or memory chip\\. The application "
        "will now terminate\\.");
    const std::string check =
        std::string(TL_TEST_PYTHON) + " -c \"import struct,sys,time; t=struct.unpack('<Q', open(sys.argv[1],'rb')"
        ".read(8))[0]; now=int((time.time()+11644473600)*10**7); sys.exit(0 if 0 <= now-t < 600*10**7 else 1)\" '" +
        timeFile + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
    std::remove(timeFile.c_str());
}

// The same with the default writer over a real archive: an outside reader
// of the archive format finds file 4, stream 0, holding that time.
TEST_F(ScreenTest, MalfunctionKeepsTheTimeInTheArchive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string archive = TimeFile(getpid()) + ".arc";
    std::remove(archive.c_str());
    EXPECT_EXIT(Malfunction(true),
        ::testing::ExitedWithCode(1), "file 4 written\npage opened https?://[^\n]+\nKorvanthel: Korvanthel detected");
    const std::string check = std::string(TL_TEST_PYTHON) + " -c \"import struct,sys,time; sys.path.insert(0, sys.argv[1]); "
        "import check_archive; files=check_archive.check(open(sys.argv[2],'rb').read()); t=files[4][0]; "
        "assert len(t) == 8, len(t); t=struct.unpack('<Q', t)[0]; now=int((time.time()+11644473600)*10**7); "
        "sys.exit(0 if 0 <= now-t < 600*10**7 else 1)\" '" TL_TEST_SOURCE_DIR "/tests/Archive' '" + archive + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
    std::remove(archive.c_str());
}

}  // namespace

}  // namespace uiscreentest
