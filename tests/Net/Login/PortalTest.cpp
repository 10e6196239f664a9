// The portal login bridge with the substitute library of tools/portal:
// loading it only when its digest is the pinned one, and the login through
// it against the loopback login server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortal.h"
#include "Net/Msg/Msg.h"
#include "Platform/PlatSecureFile.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/ScopedEnv.h"
#include "tests/TestPython.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace portaltest {

namespace {

namespace fs = std::filesystem;

// Checks that the portal library is loaded from the archive only under its pinned digest, how its
// notifications turn into login events, and a whole login through it against the loopback server.
// Carry places the library in a fake archive and pins a digest; the bridge then writes it to a
// private folder, loads it and later removes it. One environment variable scripts the stub library
// and another names the file in which it traces its calls. Bridge, log listener and file layer are
// process-wide, so TearDown clears them, while each test sets and clears the event poster it uses.
const std::string kBuild = std::string(TL_TEST_BUILD_DIR) + "/tools/portal/";

// Filled by a plain function that takes no context, hence outside the fixture. SetUp clears it, as
// do tests that need to tie a message to one step.
std::vector<std::string> s_log;
void Listen(u32, const char16_t* text) { s_log.push_back(OsWideToUtf8(text)); }

// Holds its own copy of the event's bytes, so a test can look at them after the posting call has
// returned.
struct Posted {
    u32 code;
    std::vector<u8> data;
};
std::vector<Posted> s_posted;
// Stands in for the network queue as the event poster: it keeps events in the order they arrive
// and dispatches none of them.
u32 Collect(void*, u32, u32 code, const void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    s_posted.push_back({code, std::vector<u8>(p, p + size)});
    return 1;
}

// Writes the high half of each byte first, so 0x5A gives the digit for 5 and then the one for 10.
// This is the text form the pinned digest is passed in.
std::string Hex(const u8* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += {StrHexDigit(p[i] >> 4), StrHexDigit(p[i] & 15)};
    return s;
}

GcLoginResult AsLogin(const Posted& p) {
    GcLoginResult r{};
    EXPECT_EQ(p.data.size(), sizeof r);
    // Copies no more than the event holds, so an event of the wrong size fails the expectation
    // above without a read past its end. Fields not covered stay zero.
    std::memcpy(&r, p.data.data(), std::min(sizeof r, p.data.size()));
    return r;
}

// An archive holding a library file, a private folder, a trace of the
// library's calls and the log.
class PortalTest : public ::testing::Test {
protected:
    // The fake layer goes in before ArchiveOpen, so that the open reaches it and not the disk. The
    // folder and trace paths are set before a test can load the library.
    void SetUp() override {
        m_dir = peer::FreshDir("tl_portal_");
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        GcPortalSetFolder(OsUtf8ToWide((m_dir / "private").string()).c_str());
        GcPortalSetLanguage(0);
        m_trace.Set((m_dir / "trace").c_str());
        s_log.clear();
        s_posted.clear();
        LogAddListener(Listen);
    }
    // Unloads the library while its folder, archive and log listener are still in place, and
    // closes the archive before the layer that served it is taken away.
    void TearDown() override {
        GcPortalUnload();
        LogRemoveListener(Listen);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
        GcPortalSetPinnedDigest(nullptr);
        GcPortalSetFolder(nullptr);
        // A login server may still be writing its transcript as it ends.
        std::error_code ec;
        // Tries up to 100 times with 50 ms between, about 5 seconds in all. The error code form
        // keeps a failed removal from throwing.
        for (int i = 0; i < 100; ++i) {
            fs::remove_all(m_dir, ec);
            if (!ec)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Stores the library in the archive; pins its digest when asked.
    void Carry(const std::string& name, bool pin) {
        const std::string bytes = peer::ReadAll(kBuild + name);
        // ReadAll gives an empty string for a file it can't open, so a library that was not built
        // is caught here.
        ASSERT_FALSE(bytes.empty());
        // Puts the bytes straight into the fake's stream table, replacing what an earlier call
        // stored there.
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{GC_PORTAL_LIBRARY_FILE, 0}] = bytes;
        u8 digest[PLAT_SHA256_BYTES];
        PlatSha256(bytes.data(), bytes.size(), digest);
        // One changed bit leaves a digest of the right form and length that belongs to other
        // bytes, so the comparison is what fails, not the reading of the text.
        if (!pin)
            digest[0] ^= 1;
        GcPortalSetPinnedDigest(Hex(digest, sizeof digest).c_str());
    }
    std::string Trace() const { return peer::ReadAll(m_dir / "trace"); }
    // Matches any part of a line, so callers need not know what the log puts around the message.
    bool Logged(const std::string& line) const {
        for (const std::string& l : s_log)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }
    // A folder that was never made counts as empty, since a refusal may come before anything is
    // written.
    u32 PrivateFiles() const {
        u32 n = 0;
        if (fs::exists(m_dir / "private"))
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir / "private"))
                ++n;
        return n;
    }

    fs::path m_dir;
    // A member, so that it outlasts TearDown and the stub can still trace the calls made by the
    // final unload.
    testenv::ScopedEnv m_trace{"TL_PORTAL_STUB_TRACE", nullptr};
    testenv::ScopedEnv m_stub{"TL_PORTAL_STUB", nullptr};
    FakeFileLayer m_layer;
    HArchive m_archive = nullptr;
};

TEST_F(PortalTest, RefusedLibrariesFallBackWithTheMessage) {
    // The cases fail at successive points: at the digest, at the lookup of an exported function,
    // and in the library's own initialisation. Each must end with the same fallback messages and
    // an empty folder.
    const struct {
        const char* name;
        const char* library;
        bool pin;
        const char* script;
        const char* line;
    } cases[] = {
        {"wrong digest", "libportal_stub.so", false, "", "digest does not match"},
        {"missing export", "libportal_stub_partial.so", true, "",
         "Portal function PortalCancelLogin not found in DLL"},
        {"init fails", "libportal_stub.so", true, "init=0", "initialisation failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, as the fallback messages are the same and an earlier case's lines
        // would satisfy the checks.
        s_log.clear();
        Carry(c.library, c.pin);
        m_stub.Set(c.script);
        EXPECT_FALSE(GcPortalDecide(false, true, u""));
        EXPECT_FALSE(GcPortalLoaded());
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged("Portal initialized = 0"));
        EXPECT_TRUE(Logged("Portal forced off due to .dll init failure."));
        EXPECT_EQ(PrivateFiles(), 0u);  // nothing written, or removed again
    }
    // Nothing pinned: refused too, and oldauth never looks at the archive.
    GcPortalSetPinnedDigest(nullptr);
    EXPECT_FALSE(GcPortalDecide(false, false, u""));
    // Cleared so that the missing "Portal initialized" line below speaks for the next call alone.
    s_log.clear();
    EXPECT_FALSE(GcPortalDecide(true, true, u""));
    EXPECT_TRUE(Logged("User override - portal ignored"));
    EXPECT_FALSE(Logged("Portal initialized"));
}

TEST_F(PortalTest, PinnedLibraryIsWrittenPrivatelyLoadedAndRemoved) {
    Carry("libportal_stub.so", true);
    // A file of an earlier run beside it is left alone.
    fs::create_directories(m_dir / "private");
    // Set outright because create_directories follows the process's umask, and the bridge refuses
    // a folder that others may enter, as the end of this test shows.
    fs::permissions(m_dir / "private", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(m_dir / "private" / "KvAother.so") << "x";
    ASSERT_TRUE(GcPortalDecide(false, false, u"127.0.0.1"));
    const std::string path = OsWideToUtf8(GcPortalLibraryPath());
    EXPECT_EQ(fs::path(path).parent_path(), m_dir / "private");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::status(m_dir / "private").permissions() & fs::perms::all, fs::perms::owner_all);
    // With an address the stub is started through "initp"; with the empty option further down the
    // trace says "init". Loading makes no other traced call.
    EXPECT_EQ(Trace(), "initp 1 0 6600 kv1\n");
    EXPECT_TRUE(Logged("Using Portal DLL"));
    // Cleanup is started first and the unload follows, which the trace below shows as "cleanup"
    // before "destroy".
    GcPortalStartCleanup();
    GcPortalUnload();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(m_dir / "private" / "KvAother.so"));
    EXPECT_EQ(Trace(), "initp 1 0 6600 kv1\ncleanup\ndestroy\n");

    // An empty option initialises without an address; a folder others may
    // enter is not used.
    ASSERT_TRUE(GcPortalLoadLibrary(u""));
    // The trace runs on across loads, so this second start is looked for right after the first
    // one's "destroy".
    EXPECT_NE(Trace().find("destroy\ninit\n"), std::string::npos);
    GcPortalUnload();
    // Execute permission on a folder is the right to enter it. This alone, without read or write
    // for others, must be enough for a refusal.
    fs::permissions(m_dir / "private", fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
    EXPECT_FALSE(GcPortalLoadLibrary(u""));
    EXPECT_TRUE(Logged("Failed to load Portal .dll"));
}

TEST_F(PortalTest, NotificationsEndInOneAnswer) {
    Carry("libportal_stub.so", true);
    // Loaded once for all cases. Only the script variable changes between them, so the stub has to
    // read it anew for each login.
    ASSERT_TRUE(GcPortalLoadLibrary(u""));
    GcSetPoster(Collect, nullptr);
    // Each row gives the stub's script and the password, then the events expected. Library codes 3
    // and 9 come through unchanged while 42 arrives as 242; no account gives 244 and two accounts
    // give 245.
    const struct {
        const char* script;
        const char* password;
        std::vector<u32> codes;  // posted, in order
        u32 result;              // of the last event 14
        u32 portal;
        const char* line;
    } cases[] = {
        {"login=42", "portal pass", {14}, 242, 1, nullptr},
        {"", "wrong", {14}, 5, 1, nullptr},
        {"accounts=0", "portal pass", {14}, 244, 1, "No Kv1 account associated with this portal account"},
        {"accounts=2", "portal pass", {14}, 245, 1,
         "Too many Kv1 accounts associated with this portal account (n=2)"},
        {"token=9", "portal pass", {14}, 9, 1, "Portal login failure"},
        {"extra=6 login=3", "portal pass", {14}, 3, 1, nullptr},
        {"extra=1 login=3", "portal pass", {205, 14}, 3, 1, nullptr},
        {"extra=9 login=3", "portal pass", {14, 14}, 3, 1, "Unknown PortalNotify code = PORTAL_NOTIFY_AUTH_PORTAL_ID"},
        {"extra=3 login=3", "portal pass", {14, 14}, 3, 1, "Unknown PortalNotify code = PORTAL_NOTIFY_UNKNOWN_CODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        m_stub.Set(c.script);
        s_posted.clear();
        s_log.clear();
        // The events are examined as soon as this returns, so the stub must deliver its
        // notifications within the call.
        GcPortalLogin(u"tester@example.com", OsUtf8ToWide(c.password).c_str(), nullptr, nullptr);
        std::vector<u32> codes;
        for (const Posted& p : s_posted)
            codes.push_back(p.code);
        EXPECT_EQ(codes, c.codes);
        const GcLoginResult r = AsLogin(s_posted.back());
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.portal, c.portal);
        // A notification the bridge doesn't know gives an event of its own, with result 243 and
        // portal 0, ahead of the real answer.
        if (c.codes.size() == 2 && c.codes[0] == 14) {
            EXPECT_EQ(AsLogin(s_posted[0]).result, 243u);
            EXPECT_EQ(AsLogin(s_posted[0]).portal, 0u);
        }
        if (c.codes[0] == 205) {
            // The four bytes are the number 77 as a little-endian u32.
            EXPECT_EQ(s_posted[0].data, std::vector<u8>({77, 0, 0, 0}));
        }
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
    // Without a password only a new ticket is asked for, for the account
    // chosen last.
    m_stub.Set("token=9");
    s_posted.clear();
    // Remembers where the trace ends, so that only the calls of the next login are compared:
    // "register" and "token", with no "login" or "list".
    const size_t before = Trace().size();
    GcPortalLogin(u"tester@example.com", nullptr, nullptr, nullptr);
    EXPECT_EQ(Trace().substr(before), "register\ntoken kv1 Portal Player\n");
    ASSERT_EQ(s_posted.size(), 1u);
    EXPECT_EQ(AsLogin(s_posted[0]).result, 9u);

    u32 list[2];
    EXPECT_EQ(GcPortalGetAccountList(list), 1u);
    EXPECT_EQ(list[1], 7u);
    GcSetPoster(nullptr, nullptr);
}

TEST_F(PortalTest, LogsInThroughTheBridgeAgainstTheLoginServer) {
    // Lies inside m_dir, so TearDown removes it, with its repeated tries in case the server is
    // still writing.
    const fs::path dir = m_dir / "server";
    fs::create_directories(dir);
    const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/login/login_server.py' '" +
                            dir.string() + "' --once > '" + (dir / "log").string() + "' 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(peer::WaitForFile(dir / "port"));
    const std::string params = peer::ReadAll(dir / "params");
    // The client takes over the values this server wrote, before it connects. Only the port file
    // was awaited, so the server must have written params by then.
    ASSERT_TRUE(MsgDhParamsSet(params.data(), u32(params.size())));
    const std::string port = peer::ReadAll(dir / "port");

    Carry("libportal_stub.so", true);
    peer::EnsureIo();
    MsgNetQueue* queue = MsgNetQueueCreate();
    // The queue is in place before the bridge and the connections start, so no event is posted
    // without a receiver.
    GcSetPoster(MsgNetQueuePost, queue);
    ASSERT_TRUE(GcConnSetAuthServer(OsUtf8ToWide("127.0.0.1:" + port).c_str()));
    ASSERT_TRUE(GcPortalDecide(false, true, u""));
    GcInitialize(6112);
    GcPortalLogin(u"tester@example.com", u"portal pass", u"Mira Tosk", nullptr);
    GcLoginResult r{};
    bool done = false;
    // Each round flushes the connections, waits up to 60 seconds for an event and dispatches it,
    // as the login goes on only through these dispatches. The login event is dispatched too before
    // the loop ends.
    while (!done) {
        GcFlushConnections();
        MsgNetEvent e{};
        ASSERT_TRUE(MsgNetQueueTake(queue, 60000, &e));
        if (e.code == GC_EVENT_LOGIN) {
            // Copied out before MsgNetEventFree below releases the event's data.
            std::memcpy(&r, e.data, sizeof r);
            done = true;
        }
        GcSrvDispatch(e.tag, e.code, e.data, e.size);
        MsgNetEventFree(&e);
    }
    // Asked for before GcShutdown, which unloads the library; the path is needed afterwards to
    // check that the file is gone.
    const std::string library = OsWideToUtf8(GcPortalLibraryPath());
    GcShutdown();
    GcSetPoster(nullptr, nullptr);
    MsgNetQueueDestroy(queue);

    const std::string transcript = peer::ReadAll(dir / "transcript");
    EXPECT_EQ(r.result, 0u) << transcript;
    // 0 because this answer came from the login server. The final answers that the bridge gives
    // itself in the test above carry 1.
    EXPECT_EQ(r.portal, 0u);
    EXPECT_EQ(std::u16string(r.characterName), u"Mira Tosk");
    EXPECT_NE(transcript.find("portal login 5152535455565758595a5b5c5d5e5f60 "
                              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf Mira Tosk"),
              std::string::npos)
        << transcript;
    // The whole run in order: the account is listed before its token is requested. This test never
    // unloads the library itself, so "cleanup" and "destroy" come from GcShutdown.
    EXPECT_EQ(Trace(), "init\nregister\nlogin tester@example.com en\nlist kv1\n"
                       "token kv1 Portal Player\ncleanup\ndestroy\n");
    EXPECT_TRUE(Logged("Portal login success"));
    EXPECT_FALSE(GcPortalLoaded());
    EXPECT_FALSE(fs::exists(library));
}

}  // namespace

}  // namespace portaltest
