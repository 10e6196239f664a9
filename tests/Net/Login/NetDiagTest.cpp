// The network diagnostic tool against loopback peers (tools/diag), with
// stand-in system commands that record exactly how they were started.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Base/os/OsStr.h"
#include "Net/Login/NetDiag.h"
#include "Platform/PlatLookup.h"
#include "Platform/PlatWindow.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/ScopedEnv.h"
#include "tests/TestPython.h"

namespace {

namespace fs = std::filesystem;

// Runs the diagnostic tool on a thread of its own against loopback peers and checks the log it
// leaves, then checks command splitting, host names, log text and command limits by direct calls.
// A Peer starts the server script and reads its ports, PeerSettings turns them into settings, and
// the tests steer the running tool by messages posted to its window. Settings, launcher and lookup
// map are shared by the whole process, so they are set before the tool's thread starts and reset
// afterwards.
const std::string kTools = std::string(TL_TEST_SOURCE_DIR) + "/tools/diag/";

// The argument lists Launch was given. No lock guards it, so the tests read it only after joining
// the tool's thread.
std::vector<std::vector<std::string>> s_opened;
// Reports success without starting anything, so the tool goes on as if a viewer had opened.
bool Launch(const std::vector<std::string>& argv) {
    s_opened.push_back(argv);
    return true;
}

// Owns a folder and the server script that works in it. The constructor returns once the web_port
// file exists, or with a failed expectation after 120 seconds.
struct Peer {
    fs::path dir;
    std::string webPort, openPort;
    explicit Peer(bool body) {
        dir = peer::FreshDir("tl_diag_");
        const std::string cmd = TestPython() + " '" + kTools + "diag_peer.py' '" + dir.string() + "'" +
                                (body ? "" : " --no-body") + " > '" + (dir / "log").string() + "' 2>&1 &";
        // The trailing & leaves the script in the background, so 0 says only that the shell
        // accepted the line. The wait below tells whether the server came up.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        // Only web_port is awaited, so the script must have written open_port by then: an empty
        // port text would make std::stoul throw in PeerSettings.
        EXPECT_TRUE(peer::WaitForFile(dir / "web_port"));
        webPort = peer::ReadAll(dir / "web_port");
        openPort = peer::ReadAll(dir / "open_port");
    }
    ~Peer() { fs::remove_all(dir); }
    // Gives an empty string while the file does not exist, so a test can poll it from the start of
    // a run.
    std::string Record() const { return peer::ReadAll(dir / "record"); }
};

// Starts from the defaults and replaces what would reach outside the machine. The summary text is
// appended to the last command, which lets each test choose how that command behaves.
DiagSettings PeerSettings(const Peer& p, const std::string& summary) {
    DiagSettings s = DiagDefaultSettings();
    // Unlike the shell line in Peer there are no quotes here: the tool splits commands at spaces
    // itself, so none of these paths may contain one.
    const std::string tool = TestPython() + " " + kTools + "fake_command.py " + (p.dir / "record").string();
    s.commands[DIAG_COMMAND_ADDRESSES] = tool + " addresses";
    // The one command with an exit code other than 0, which is why the log must hold exactly one
    // "exit code".
    s.commands[DIAG_COMMAND_SOCKETS] = tool + " sockets --exit 3";
    s.commands[DIAG_COMMAND_TRACE] = tool + " trace %a";
    s.commands[DIAG_COMMAND_SUMMARY] = tool + " summary " + summary;
    s.addressCheckHost = u"127.0.0.1";
    s.webPort = u32(std::stoul(p.webPort));
    s.diagHost = u"127.0.0.1";
    // Names under .invalid are reserved and never resolve, which gives the failed lookup.
    s.fileHost = u"no-such-host.invalid";
    s.loginHost = u"localhost";
    s.connectPorts[0] = u32(std::stoul(p.openPort));
    s.connectPorts[1] = 1;  // nothing listens there
    s.traceHost = u"127.0.0.1";
    s.lookupMs = 60000;
    return s;
}

// Tests the condition before the clock, so one that already holds costs no sleep. Otherwise it
// polls every 20 ms and gives up after 120 seconds.
bool WaitFor(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Posts a press and then a release at one point. What the click does depends on the tool's state:
// during a run it cancels, after the run it opens the log.
void ClickButton() {
    // The position is packed with y in the high 16 bits and x in the low ones: y 139 and x 142
    // give 0x8B008E.
    const intptr_t at = (139 << 16) | 142;
    PlatPostMessage(DiagTestWindow(), 0x201, 1, at);
    PlatPostMessage(DiagTestWindow(), 0x202, 0, at);
}

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class NetDiagTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer::EnsureIo();
        const u32 loopback = 0x0100007F;
        PlatLookupTestMap("localhost", &loopback, 1);  // never the system resolver
        DiagSetLauncher(Launch);
        s_opened.clear();
        m_dir = peer::FreshDir("tl_diag_log_");
        m_log = m_dir / "NetworkDiag.log";
    }
    void TearDown() override {
        DiagSetLauncher(nullptr);
        PlatLookupTestMap("localhost", nullptr, 0);
        DiagSetSettings(DiagDefaultSettings());
        fs::remove_all(m_dir);
    }
    // Runs the tool on a thread of its own, as its window needs one.
    std::thread Start() {
        // The wide path is a temporary that lives until DiagRun returns. The lambda uses the
        // fixture through this, so the thread has to be joined before the test ends.
        return std::thread([this] { DiagRun(OsUtf8ToWide(m_log.string()).c_str()); });
    }
    fs::path m_dir, m_log;
};

TEST_F(NetDiagTest, RunsEveryTestAgainstLoopbackPeersAndWritesTheLog) {
    Peer p(true);
    DiagSetSettings(PeerSettings(p, "--to %f"));
    // Someone else's open folder at the name a fixed report folder would have
    // is neither used nor in the way.
    const fs::path temp = m_dir / "tmp";
    const fs::path planted = temp / ("tolvanir-diag-" + std::to_string(getuid()));
    fs::create_directories(planted);
    fs::permissions(planted, fs::perms::all);
    {
        // Holds only for this block. The run is joined inside it, so the variable does not change
        // while the tool's thread may read it.
        testenv::ScopedEnv tmpdir("TMPDIR", temp.c_str());
        std::thread run = Start();
        // State 2 means the run is over and the button now opens the log. A click before that
        // would cancel instead.
        ASSERT_TRUE(WaitFor([] { return DiagTestButtonState() == 2; }));
        ClickButton();
        run.join();
    }

    ASSERT_EQ(s_opened.size(), 1u);  // View results opens the log
    EXPECT_EQ(s_opened[0].back(), m_log.string());
    const std::string file = peer::ReadAll(m_log);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(Count(file, "\n"), Count(file, "\r\n"));
    std::string log;
    for (char c : file)
        if (c != '\r')
            log += c;
    SCOPED_TRACE(log);
    EXPECT_EQ(log.rfind("Tolvanir diagnostic utility [", 0), 0u);
    for (const char* label : {"Gathering adapter settings", "Detecting network connections",
                              "Discovering external address", "Checking server connectivity",
                              "Tracing network paths", "Running DirectX diagnostic", "Result"})
        EXPECT_NE(log.find(std::string(78, '=') + "\n= " + label + "\n"), std::string::npos) << label;
    EXPECT_EQ(Count(log, "Completed in "), 6u);
    EXPECT_NE(log.find("\nTest complete\n<EOF>\n"), std::string::npos);
    // Commands: their line, both streams, the exit code only when not 0.
    // The two streams are read apart: only each one's own order is fixed.
    EXPECT_NE(log.find("addresses  <--*\n"), std::string::npos);
    // The blank before the first line's end is part of the command's output and must survive into
    // the log.
    const size_t out1 = log.find("addresses output line 1 \n"), out2 = log.find("addresses output line 2\n");
    EXPECT_NE(out1, std::string::npos);
    EXPECT_NE(out2, std::string::npos);
    EXPECT_LT(out1, out2);
    EXPECT_NE(log.find("addresses error line\n"), std::string::npos);
    EXPECT_EQ(Count(log, "exit code"), 1u);
    EXPECT_NE(log.find("sockets --exit 3' exit code 3"), std::string::npos);
    // The web page's body, the request as sent.
    EXPECT_NE(log.find("198.51.100.7\n\n"), std::string::npos);
    EXPECT_EQ(peer::ReadAll(p.dir / "request"), "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Connections: both ports of each address; a host not found once.
    EXPECT_EQ(Count(log, "           127.0.0.1 - connect succeeded\n"), 2u);
    EXPECT_EQ(Count(log, "           127.0.0.1 - connect failed\n"), 2u);
    EXPECT_EQ(Count(log, "no-such-host.invalid - address lookup failed\n"), 1u);
    // The trace got the address as one argument; the report file was read
    // and removed.
    const std::string record = p.Record();
    EXPECT_NE(record.find(" [trace] [127.0.0.1]\n"), std::string::npos) << record;
    EXPECT_NE(log.find("trace output line 1 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(log.find("summary report\n"), std::string::npos);
    const size_t to = record.find("[--to] [");
    ASSERT_NE(to, std::string::npos);
    // The record shows each argument in brackets. "[--to] [" is 8 characters long, so the path
    // starts at to + 8 and ends before the next bracket.
    const std::string report = record.substr(to + 8, record.find(']', to + 8) - to - 8);
    EXPECT_NE(report.find("KVT"), std::string::npos);
    EXPECT_FALSE(fs::exists(report));
    // Its folder went with it; the planted one was left as it was.
    EXPECT_EQ(fs::path(report).parent_path().parent_path(), temp);
    EXPECT_FALSE(fs::exists(fs::path(report).parent_path()));
    EXPECT_TRUE(fs::is_empty(planted));
    // One entry is left in the temporary folder, the planted one, so the run left nothing else
    // there.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

TEST_F(NetDiagTest, HostileHostNamesChangeNoCommandAndCancelEndsTheRun) {
    Peer p(true);
    const fs::path marker = p.dir / "marker";
    // Sleeps far longer than WaitFor's 120 seconds, so the command is still running when the
    // cancel arrives.
    DiagSettings s = PeerSettings(p, "--sleep 300");
    // Copied into the request as it stands, this would add a second header line.
    s.addressCheckHost = u"127.0.0.1\r\nX-Injected: 1";
    // A shell would create the marker file through either the semicolon or the $( ) part, so its
    // absence shows that neither was run.
    s.traceHost = OsUtf8ToWide("127.0.0.1;touch " + marker.string() + " $(touch " + marker.string() + ")");
    s.loginHost = u"-oProxyCommand=touch";
    DiagSetSettings(s);
    std::thread run = Start();
    // Cancel while the summary command sleeps.
    ASSERT_TRUE(WaitFor([&] { return p.Record().find("[summary]") != std::string::npos; }));
    ClickButton();
    run.join();
    EXPECT_TRUE(s_opened.empty());

    // The log is written in the background: a cancelled run does not wait
    // for it.
    EXPECT_TRUE(WaitFor([&] { return peer::ReadAll(m_log).find("<EOF>") != std::string::npos; }));
    std::string log;
    for (char c : peer::ReadAll(m_log))
        if (c != '\r')
            log += c;
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("- host name refused\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(p.dir / "request"));  // nothing sent for the refused host
    EXPECT_NE(log.find("127.0.0.1;touch"), std::string::npos);
    EXPECT_NE(log.find("- address lookup failed\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
    const std::string record = p.Record();
    EXPECT_EQ(record.find("[trace]"), std::string::npos) << record;
    EXPECT_NE(log.find("\nTest canceled\n<EOF>\n"), std::string::npos);
    EXPECT_EQ(log.find("summary --sleep 300' exit code"), std::string::npos);
    // The sleeping command was ended, not left behind.
    const std::string pid = record.substr(record.rfind('\n', record.size() - 2) + 1,
                                          record.find(' ', record.rfind('\n', record.size() - 2) + 1) -
                                              record.rfind('\n', record.size() - 2) - 1);
    // Linux keeps the /proc entry of an ended process until its parent has waited for it, so this
    // also checks that the tool did so.
    EXPECT_FALSE(fs::exists("/proc/" + pid)) << pid;
}

TEST_F(NetDiagTest, WebReplyWithoutBodyAndMissingCommands) {
    Peer p(false);
    DiagSettings s = PeerSettings(p, "");
    for (std::string& c : s.commands)
        c.clear();
    DiagSetSettings(s);
    std::thread run = Start();
    ASSERT_TRUE(WaitFor([] { return DiagTestButtonState() == 2; }));
    // Closing the window ends the finished tool without opening the log, unlike a click at this
    // point.
    PlatPostMessage(DiagTestWindow(), PLAT_WM_CLOSE, 0, 0);
    run.join();
    EXPECT_TRUE(s_opened.empty());
    const std::string log = peer::ReadAll(m_log);
    EXPECT_NE(log.find("Invalid http response\r\n"), std::string::npos) << log;
    // Three and not four, because the trace command has a message of its own, checked next.
    EXPECT_EQ(Count(log, "No command set\r\n"), 3u) << log;
    EXPECT_NE(log.find("127.0.0.1 - no trace command for this address"), std::string::npos) << log;
}

// Calls DiagCommandArgs directly. A template is split at runs of spaces, and a value put in for %a
// or %f stays one argument even if it holds spaces itself.
TEST(NetDiagCommand, AddressesAreDottedDecimalAndStayOneArgument) {
    DiagSettings s = DiagDefaultSettings();
    s.commands[DIAG_COMMAND_TRACE] = "traceroute  -n %a";
    s.commands[DIAG_COMMAND_SUMMARY] = "report --out %f";
    DiagSetSettings(s);
    std::vector<std::string> argv;
    ASSERT_TRUE(DiagCommandArgs(DIAG_COMMAND_TRACE, "10.0.0.255", nullptr, &argv));
    EXPECT_EQ(argv, (std::vector<std::string>{"traceroute", "-n", "10.0.0.255"}));
    for (const char* bad : {"127.0.0.1;id", "127.0.0.1 -oX", "-oProxyCommand=id", "1.2.3", "1.2.3.4.5",
                            "256.1.1.1", "01.2.3.4", "1..2.3", "1.2.3.4\n", "", "$(id)"}) {
        EXPECT_FALSE(DiagCommandArgs(DIAG_COMMAND_TRACE, bad, nullptr, &argv)) << bad;
        // A refused call may leave argv empty or with older content, but the refused text must not
        // be its last argument.
        EXPECT_TRUE(argv.empty() || argv.back() != bad) << bad;
    }
    EXPECT_FALSE(DiagCommandArgs(DIAG_COMMAND_TRACE, nullptr, nullptr, &argv));
    ASSERT_TRUE(DiagCommandArgs(DIAG_COMMAND_SUMMARY, nullptr, "/tmp/a b;c", &argv));
    EXPECT_EQ(argv, (std::vector<std::string>{"report", "--out", "/tmp/a b;c"}));
    // DIAG_COMMAND_COUNT is no command, so it must be refused rather than used as an index.
    EXPECT_FALSE(DiagCommandArgs(DIAG_COMMAND_COUNT, nullptr, nullptr, &argv));
    DiagSetSettings(DiagDefaultSettings());

    for (const char16_t* host : {u"a\rb", u"a\nb", u"", u"host.example\r\n"})
        EXPECT_FALSE(DiagHostAcceptable(host));
    EXPECT_TRUE(DiagHostAcceptable(u"File1.example.net:6112"));
    // The limit is 128 characters: 129 are refused here and exactly 128 accepted on the next line.
    EXPECT_FALSE(DiagHostAcceptable(std::u16string(129, u'a').c_str()));
    EXPECT_TRUE(DiagHostAcceptable(std::u16string(128, u'a').c_str()));
}

TEST(NetDiagCommand, LogFileTextUsesCrLfAndDropsNul) {
    // The length 8 is given because the text holds a NUL, where a plain literal would end. The
    // lone line feeds gain a carriage return, the existing pair is not doubled, and the NUL goes.
    EXPECT_EQ(DiagLogFileText(std::string("a\nb\r\n\0c\n", 8)), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(DiagLogFileText(""), "");
}

}  // namespace

namespace {

TEST(NetDiagCommand, OutputIsCappedAndTimeIsBounded) {
    DiagSettings s = DiagDefaultSettings();
    s.outputCap = 1000;
    DiagSetSettings(s);
    {
        DiagLog log;
        // Writes 100001 bytes against a cap of 1000, so the log keeps the first 1000 and a note on
        // a line of its own.
        DiagExecRun({"python3", "-c", "import sys; sys.stdout.write('x' * 100000 + '\\n')"}, &log, nullptr);
        EXPECT_EQ(log.text, std::string(1000, 'x') + "(output cut after 1000 bytes)\n");
    }
    s.commandMs = 300;
    DiagSetSettings(s);
    {
        DiagLog log;
        const auto start = std::chrono::steady_clock::now();
        DiagExecRun({"sleep", "60"}, &log, nullptr);
        // The bound leaves room for a slow machine yet stays under the 60 seconds of sleep, so
        // passing it shows that the 300 ms limit ended the command.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
        EXPECT_EQ(log.text, "'sleep 60' failed to end\n");
    }
    {
        DiagLog log;
        DiagExecRun({"tl-no-such-command"}, &log, nullptr);
        // 2 is ENOENT, no such file. Only the start of the text is compared, so more may follow
        // it.
        EXPECT_EQ(log.text.rfind("Exec() failed 2\n", 0), 0u) << log.text;
    }
    DiagSetSettings(DiagDefaultSettings());
}

}  // namespace
