/*
 * Checks the network file from URL and status line parsing up to whole sounds loaded over HTTP.
 * The parsing test needs no server; the others are built only when TL_TEST_PYTHON is defined and
 * talk to a child process on the loopback address. There a Peer serves one body and logs the
 * requests, and a test opens URLs on it, compares the bytes read with the body and looks up the
 * request in the log. The time limit and the proxy are set outside any one file and outlast it, so
 * a test that changes them sets them again before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibFileNet.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibFileNetTest {
namespace {

// Test vectors of RFC 4648 and URLs taken apart.
TEST(SndLibFileNet, Base64UrlsAndStatusLines) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}, {"user:pw", "dXNlcjpwdw=="}};
    for (const auto& [text, want] : vectors) {
        char out[16];
        ASSERT_EQ(SndLibBase64Encode(text, out, sizeof out), kSndLibOk) << text;
        EXPECT_STREQ(out, want);
    }
    char small[4];
    EXPECT_EQ(SndLibBase64Encode("foo", small, sizeof small), kSndLibErrInvalidParam);  // no room for the zero

    // For a URL that is refused only the result counts; the other fields are not compared.
    struct Case {
        const char* url;
        SndLibResult result;
        const char* host;
        uint16_t port;
        const char* path;
        const char* auth;
        bool mms, secure;
    };
    // White space at the end is dropped, backslashes are taken as slashes but stay in the path,
    // and the scheme matches in any case while the host keeps its own. A missing port becomes 80,
    // also for https, and 99999 is refused because a port has 16 bits.
    const Case cases[] = {
        {"http://user:pw@host:8080/a/b.mp3 \t\n", kSndLibOk, "host", 8080, "/a/b.mp3", "dXNlcjpwdw==", false, false},
        {"http://host", kSndLibOk, "host", 80, "/", "", false, false},
        {"HTTP://Host/x", kSndLibOk, "Host", 80, "/x", "", false, false},
        {"http:\\host:81\\x", kSndLibOk, "host", 81, "\\x", "", false, false},
        {"https://host/x", kSndLibOk, "host", 80, "/x", "", false, true},
        {"mms://host/x", kSndLibOk, "host", 80, "/x", "", true, false},
        {"ftp://host/x", kSndLibErrInvalidParam, "", 0, "", "", false, false},
        {"http://host:99999/x", kSndLibErrInvalidParam, "", 0, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        char host[256] = {}, path[256] = {}, auth[64] = {};
        uint16_t port = 0;
        bool mms = false, secure = false;
        ASSERT_EQ(SndLibParseUrl(c.url, host, sizeof host, auth, sizeof auth, &port, path, sizeof path, &mms, &secure),
                  c.result);
        if (c.result != kSndLibOk)
            continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(auth, c.auth);
        EXPECT_EQ(mms, c.mms);
        EXPECT_EQ(secure, c.secure);
    }
    // A host as long as the host buffer or a path that does not fit.
    char host[8], path[8];
    // Both buffers have 8 bytes. The host of 8 characters leaves no room for its zero, and the
    // second URL's path has 9 characters with its slash.
    uint16_t port = 0;
    EXPECT_EQ(SndLibParseUrl("http://abcdefgh", host, sizeof host, nullptr, 0, &port, path, sizeof path, nullptr,
                             nullptr),
              kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibParseUrl("http://a/abcdefgh", host, sizeof host, nullptr, 0, &port, path, sizeof path, nullptr,
                             nullptr),
              kSndLibErrInvalidParam);

    // A want of -1 marks a line that must be refused: a version without a minor part, a status
    // that is not a number, and one not set off by a space.
    const std::pair<const char*, int32_t> lines[] = {{"HTTP/1.1 200 OK", 200}, {"http/1.0 404 No", 404},
                                                     {"ICY 200 OK", 200},      {"HTTP/2 200 OK", -1},
                                                     {"HTTP/1.1 abc", -1},     {"HTTP/1.1200 OK", -1}};
    for (const auto& [line, want] : lines) {
        int32_t status = 0;
        EXPECT_EQ(SndLibParseStatusLine(line, &status), want < 0 ? kSndLibErrInvalidParam : kSndLibOk) << line;
        if (want > 0) {
            EXPECT_EQ(status, want);
        }
    }
}

#if defined(TL_TEST_PYTHON)
// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lowest byte first, as RIFF has it: 22050 is 0x5622 and is written as 22 56 00 00.
void Put32(std::string& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(char(x >> (8 * i)));
}

// A 16-bit stereo WAV of `frames` frames at 22050 Hz.
std::string Wave(uint32_t frames) {
    std::string data;
    for (uint32_t i = 0; i < frames * 2; ++i) {
        // The multiplication wraps on purpose and scatters the values, so neighbouring samples
        // differ and a lost, doubled or shifted piece of the body shows in a comparison. Sample 1,
        // for example, is 0x9E37.
        const uint16_t v = uint16_t(i * 2654435761u >> 16);
        data.push_back(char(v));
        data.push_back(char(v >> 8));
    }
    std::string fmt;
    // Each call writes two 16-bit fields at once; the low half comes first in the file.
    Put32(fmt, 0x00020001);  // PCM, 2 channels
    Put32(fmt, 22050);
    Put32(fmt, 22050 * 4);
    Put32(fmt, 0x00100004);  // align 4, 16 bits
    std::string body = "WAVEfmt ";
    Put32(body, 16);
    body += fmt + "data";
    Put32(body, uint32_t(data.size()));
    body += data;
    std::string file = "RIFF";
    // The size leaves out the 8 bytes of this outer header but counts the word WAVE: 1000 frames
    // make 4000 bytes of samples, 4036 here and a file of 4044.
    Put32(file, uint32_t(body.size()));
    return file + body;
}

// The loopback peer of tools/sound over a body file, with its request log.
struct Peer {
    // The clock value in the name gives each peer its own directory, so the log of an earlier test
    // is not mixed in.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("sndlib_net_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string body;
    PlatChild* child = nullptr;
    uint16_t port = 0;

    explicit Peer(std::string bytes) : body(std::move(bytes)) {
        std::filesystem::create_directories(dir);
        // The temporary stream is closed at the end of this statement, so the whole body is on
        // disk before the child that serves it starts.
        std::ofstream(Path("body"), std::ios::binary) << body;
        int error = 0;
        child = PlatChildStart({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/http_peer.py",
                                Path("body"), Path("log")},
                               &error);
        EXPECT_NE(child, nullptr) << error;
        std::string line;
        char c = 0;
        // The child prints its port on the first line once it is started. Reading single bytes
        // stops right at the line's end, and a read that times out or fails ends the loop with the
        // port still 0, which the check below reports.
        while (child && line.find('\n') == std::string::npos &&
               PlatChildRead(child, PLAT_CHILD_OUTPUT, &c, 1, 10000) == 1)
            line += c;
        if (line.rfind("PORT ", 0) == 0)
            port = uint16_t(std::stoi(line.substr(5)));
        EXPECT_NE(port, 0) << line;
    }
    // The child is stopped before its directory is removed, since it serves and logs there. The
    // error code form of remove_all keeps the destructor from throwing.
    ~Peer() {
        if (child) {
            PlatChildKill(child);
            PlatChildClose(child);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    // The user part is put in as given, so it has to bring its own @ sign.
    std::string Url(const std::string& path, const char* user = "") const {
        return std::string("http://") + user + "127.0.0.1:" + std::to_string(port) + path;
    }
    // Read anew on each call, so it holds the requests logged up to that moment.
    std::string Log() const { return ReadFile(Path("log")); }
};

SndLibResult OpenUrl(SndLibNetFile* f, const std::string& url) {
    return f->Open(url.c_str(), 0, false, nullptr);
}

// Where two byte strings first differ (their common length when one is a
// start of the other), for the failure message.
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

std::string ReadAll(SndLibFile* f) {
    std::string out;
    // An odd size, so that reads do not line up with chunks or with the metadata interval and
    // blocks get split across calls.
    char buf[3001];
    for (;;) {
        uint32_t got = 0;
        const SndLibResult r = f->Read(buf, 1, sizeof buf, &got);
        // Appended before the result is looked at, because the last call may deliver bytes
        // together with the end of the file.
        out.append(buf, got);
        if (r != kSndLibOk || got == 0)
            break;
    }
    return out;
}

// Every status the file knows gives its result; the peer sees the request
// of the Part, with the URL's user information as its Authorization.
TEST(SndLibFileNetPeer, StatusesRedirectsAndTheRequest) {
    Peer peer(Wave(1000));
    struct Status {
        int code;
        SndLibResult result;
    };
    // Statuses without a result of their own, here 418 and 506, fall to the general HTTP error.
    const Status statuses[] = {{401, kSndLibErrHttpAccess}, {403, kSndLibErrHttpAccess}, {404, kSndLibErrFileNotFound},
                               {407, kSndLibErrHttpProxyAuth}, {408, kSndLibErrHttpTimeout}, {500, kSndLibErrHttpServer},
                               {505, kSndLibErrHttpServer}, {418, kSndLibErrHttp},        {506, kSndLibErrHttp}};
    for (const Status& s : statuses) {
        SndLibNetFile f;
        EXPECT_EQ(OpenUrl(&f, peer.Url("/status/" + std::to_string(s.code))), s.result) << s.code;
        // Released after a failed open too.
        f.Release();
    }
    struct Redirect {
        const char* path;
        SndLibResult result;
        const char* reached;  // the request line the peer must have seen
    };
    // A relative target is resolved against the directory of the path that redirected, so it ends
    // up under /redirect/sub. A redirect to https is refused, and a loop has to end in an error
    // instead of going on for ever.
    const Redirect redirects[] = {
        {"/redirect/relative", kSndLibOk, "GET /redirect/sub/plain.wav HTTP/1.1"},
        {"/redirect/rooted", kSndLibOk, "GET /x/plain.wav HTTP/1.1"},
        {"/redirect/other", kSndLibOk, "GET /auth/plain.wav HTTP/1.1"},
        {"/redirect/https", kSndLibErrUnsupported, nullptr},
        {"/redirect/loop", kSndLibErrHttp, nullptr},
    };
    for (const Redirect& r : redirects) {
        SCOPED_TRACE(r.path);
        SndLibNetFile f;
        ASSERT_EQ(OpenUrl(&f, peer.Url(r.path, "user:pw@")), r.result);
        if (r.reached) {
            EXPECT_NE(peer.Log().find(r.reached), std::string::npos);
            EXPECT_TRUE(ReadAll(&f) == peer.body);
        }
        f.Release();
    }
    SndLibNetFile secure;
    EXPECT_EQ(secure.Open(("https://127.0.0.1:" + std::to_string(peer.port) + "/plain.wav").c_str(), 0, false, nullptr),
              kSndLibErrUnsupported);
    SndLibNetFile root;
    // With nothing after the port the request must still name a path; the log is searched for GET
    // / at the end of this test.
    EXPECT_EQ(OpenUrl(&root, peer.Url("")), kSndLibErrFileNotFound);
    root.Release();

    // The requests as the peer logged them, one block each.
    const std::string log = peer.Log();
    std::vector<std::string> blocks;
    // Each block ends with a line of four dashes; the 5 skips them and the newline.
    for (size_t at = 0, end; (end = log.find("----\n", at)) != std::string::npos; at = end + 5)
        blocks.push_back(log.substr(at, end - at));
    // Gives the first block that contains the text, or an empty string.
    auto find = [&](const std::string& first) -> std::string {
        for (const std::string& b : blocks)
            if (b.find(first) != std::string::npos)
                return b;
        return {};
    };
    const std::string relative = find("GET /redirect/relative HTTP/1.1");
    ASSERT_FALSE(relative.empty());
    for (const char* line : {"Host: 127.0.0.1", "User-Agent: SndLib/22.2", "Icy-MetaData:1",
                             "Authorization: Basic dXNlcjpwdw==", "Connection: close"})
        EXPECT_NE(relative.find(line), std::string::npos) << line;
    // The second request goes to the same host, so the authorisation is sent again.
    EXPECT_NE(find("GET /redirect/sub/plain.wav").find("Authorization: Basic"), std::string::npos);
    // The other host hears no authorisation.
    const std::string other = find("GET /auth/plain.wav");
    // Needed because a search in an empty block would also find no authorisation and the check
    // below would pass for nothing.
    ASSERT_FALSE(other.empty());
    // With position 0, rfind matches only at the start of the block, where the peer notes the
    // address.
    EXPECT_EQ(other.rfind("@127.0.0.2", 0), 0u);
    EXPECT_EQ(other.find("Authorization"), std::string::npos);
    EXPECT_EQ(find("GET /status/404").find("Authorization"), std::string::npos);
    EXPECT_FALSE(find("GET / HTTP/1.1").empty());
}

// Plain, chunked, Shoutcast and Icecast bodies; forward seeks only; and the
// safe forms against a stalled or endless server.
TEST(SndLibFileNetPeer, BodiesMetadataSeeksAndStalls) {
    // 60000 frames make 240044 bytes, enough to cross the metadata interval of 8192 bytes 29 times
    // and to seek 100000 bytes forward.
    Peer peer(Wave(60000));
    {
        SndLibNetFile f;
        ASSERT_EQ(OpenUrl(&f, peer.Url("/chunked.wav")), kSndLibOk);
        const std::string got = ReadAll(&f);
        // Strings of this size would flood the output if printed, so only the length and the first
        // difference are shown.
        EXPECT_TRUE(got == peer.body) << got.size() << " bytes, first difference at " << FirstDifference(got, peer.body);
        f.Release();
    }
    {
        SndLibNetFile f;
        ASSERT_EQ(OpenUrl(&f, peer.Url("/icy.mp3")), kSndLibOk);
        EXPECT_EQ(f.m_protocol, 2);
        EXPECT_EQ(f.m_metaInterval, 8192u);
        EXPECT_EQ(f.m_hint, 4);
        // Exactly the audio bytes, the metadata blocks taken out.
        const std::string got = ReadAll(&f);
        EXPECT_TRUE(got == peer.body) << got.size() << " bytes, first difference at " << FirstDifference(got, peer.body);
        // Tags pile up while the body is read, so they are collected afterwards. Each is copied
        // and then freed, as GetTag hands it over to the caller.
        std::vector<std::pair<std::string, std::string>> tags;
        SndLibTag* tag = nullptr;
        while (f.GetTag(&tag) == kSndLibOk) {
            tags.emplace_back(tag->name, std::string(static_cast<const char*>(tag->data)));
            SndLibTagFree(tag);
        }
        auto has = [&](const char* name, const char* value) {
            return std::find(tags.begin(), tags.end(), std::make_pair(std::string(name), std::string(value))) !=
                   tags.end();
        };
        EXPECT_TRUE(has("icy-name", "Peer Radio"));
        EXPECT_TRUE(has("icy-br", "128"));
        EXPECT_TRUE(has("ARTIST", "Some Artist"));
        EXPECT_TRUE(has("TITLE", "Some Title"));
        EXPECT_TRUE(has("StreamUrl", "http://example.invalid/"));
        f.Release();
    }
    {
        SndLibNetFile f;
        ASSERT_EQ(OpenUrl(&f, peer.Url("/ice.ogg")), kSndLibOk);
        EXPECT_EQ(f.m_protocol, 1);  // the length came first
        EXPECT_EQ(f.m_hint, 3);
        SndLibTag* tag = nullptr;
        // Nothing has been read yet: tags from the headers are there as soon as the file is open.
        ASSERT_EQ(f.GetTag(&tag), kSndLibOk);
        EXPECT_STREQ(tag->name, "ice-name");
        EXPECT_EQ(tag->kind, 5);
        SndLibTagFree(tag);
        f.Release();
    }
    {
        SndLibNetFile f;
        ASSERT_EQ(OpenUrl(&f, peer.Url("/plain.wav")), kSndLibOk);
        // The device's own seek: forward by reading, never back.
        ASSERT_EQ(f.DeviceSeek(100000), kSndLibOk);
        // Seeking to the place already reached is no step back and succeeds.
        EXPECT_EQ(f.DeviceSeek(100000), kSndLibOk);
        char buf[64];
        uint32_t got = 0;
        ASSERT_EQ(f.DeviceRead(buf, sizeof buf, &got), kSndLibOk);
        ASSERT_EQ(got, sizeof buf);
        EXPECT_EQ(0, std::memcmp(buf, peer.body.data() + 100000, sizeof buf));
        // The read has moved the position past 100000, so 20 lies behind it and cannot be reached
        // on a connection.
        EXPECT_EQ(f.DeviceSeek(20), kSndLibErrFileCouldNotSeek);
        f.Release();
    }
    // A short limit, so that the server that stalls is given up on quickly. The two with too much
    // header must fail by the header's size, as an HTTP error and not a timeout.
    SndLibFileNetSetTimeout(300);
    for (const auto& [path, want] : {std::make_pair("/stall", kSndLibErrNetTimeout),
                                     std::make_pair("/longheader", kSndLibErrHttp),
                                     std::make_pair("/manyheaders", kSndLibErrHttp)}) {
        SndLibNetFile f;
        EXPECT_EQ(OpenUrl(&f, peer.Url(path)), want) << path;
        f.Release();
    }
    SndLibFileNetSetTimeout(5000);
}

// Through the engine's proxy: the absolute request with its authorisation.
TEST(SndLibFileNetPeer, ThroughTheProxy) {
    Peer peer(Wave(500));
    ASSERT_EQ(SndLibSystemSetNetworkProxy(nullptr, "127.0.0.1", peer.port, "dXNlcjpwdw=="), kSndLibOk);
    {
        SndLibNetFile f;
        // Names under .invalid never resolve, so this can only succeed if the proxy is the one
        // connected to.
        ASSERT_EQ(f.Open("http://example.invalid:8000/plain.wav", 0, false, nullptr), kSndLibOk);
        EXPECT_TRUE(ReadAll(&f) == peer.body);
        f.Release();
    }
    EXPECT_NE(peer.Log().find("GET http://example.invalid:8000/plain.wav HTTP/1.1"), std::string::npos);
    EXPECT_NE(peer.Log().find("Proxy-Authorization: Basic dXNlcjpwdw=="), std::string::npos);
    // The same proxy without credentials: the open must fail with the proxy's own error, not the
    // one for the server's access.
    ASSERT_EQ(SndLibFileNetSetProxy("127.0.0.1", peer.port, ""), kSndLibOk);
    {
        SndLibNetFile f;
        EXPECT_EQ(f.Open("http://example.invalid/plain.wav", 0, false, nullptr), kSndLibErrHttpProxyAuth);
        f.Release();
    }
    // The setting outlasts the files, so it is taken back for the tests that follow.
    ASSERT_EQ(SndLibFileNetSetProxy("", 0, ""), kSndLibOk);
}

// A WAV served plain and chunked makes the sound the same bytes make from
// memory.
TEST(SndLibFileNetPeer, ServedWavMakesTheSameSound) {
    const std::string wav = Wave(30000);
    Peer peer(wav);
    sndlibtest::TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    // Copies the sample bytes out before unlocking, as the pointers hold only while the sound is
    // locked. A failed lock gives an empty string.
    auto samples = [](SndLibSound* s) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        std::string out;
        if (SndLibSoundLock(s, 0, 30000 * 4, &p1, &p2, &l1, &l2) == kSndLibOk) {
            out.assign(static_cast<const char*>(p1), l1);
            SndLibSoundUnlock(s, p1, p2, l1, l2);
        }
        return out;
    };
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    // A sound made from memory is told how many bytes there are; the ones from the peer are
    // created without this struct.
    info.length = uint32_t(wav.size());
    const uint32_t mode = kSndLibModeSoftware | kSndLibMode2d | kSndLibModeLoopOff;
    SndLibSound* fromMemory = nullptr;
    ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, wav.data(), mode | kSndLibModeMemory, &info, &fromMemory),
              kSndLibOk);
    const std::string want = samples(fromMemory);
    // Makes sure that the reference is complete, 120000 bytes; two empty strings would compare
    // equal below.
    ASSERT_EQ(want.size(), size_t(30000) * 4);
    for (const char* path : {"/plain.wav", "/chunked.wav"}) {
        SCOPED_TRACE(path);
        SndLibSound* s = nullptr;
        ASSERT_EQ(SndLibSystemCreateSoundFront(t.system, peer.Url(path).c_str(), mode, nullptr, &s), kSndLibOk);
        uint32_t length = 0;
        // Counted in frames, so 30000 and not the number of single samples or bytes.
        ASSERT_EQ(s->GetLength(&length, kSndLibTimePcm), kSndLibOk);
        EXPECT_EQ(length, 30000u);
        EXPECT_TRUE(samples(s) == want);
        ASSERT_EQ(SndLibSoundRelease(s), kSndLibOk);
    }
    ASSERT_EQ(SndLibSoundRelease(fromMemory), kSndLibOk);
}
#endif

}  // namespace
}  // namespace SndLibFileNetTest
