// The loopback file server's folder of packed payloads, shared by servers in
// separate processes: what they serve from it, and what they do with an entry
// that is not what it should be. A bare client on the wire takes the bytes as
// they come.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/compress/CmpIo.h"
#include "Base/rtl/Crc.h"
#include "Platform/PlatListen.h"
#include "Platform/PlatSocket.h"
#include "tests/Archive/FcLoopbackKit.h"
#include "tests/Base/os/OsTempDir.h"
#include "tools/fileserver/TestFileServer.h"

namespace fscache {

namespace fs = std::filesystem;
using fctest::Content;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLoopback = 0x0100007F;

struct Served {
    uint32_t unpacked = 0, packed = 0, checksum = 0;
    Bytes payload;
    bool operator==(const Served&) const = default;
};
using Sent = std::vector<std::pair<uint32_t, Served>>;

void PrintTo(const Served& s, std::ostream* os) {
    *os << "{unpacked " << s.unpacked << ", packed " << s.packed << ", checksum " << s.checksum << ", "
        << s.payload.size() << " bytes, CRC " << Crc32(0, s.payload.data(), uint32_t(s.payload.size())) << "}";
}

void Put32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Connects, asks for the {file id, old id} pairs and returns every file sent,
// in order, acknowledging data as it comes.
Sent Fetch(uint16_t port, const std::vector<std::pair<uint32_t, uint32_t>>& asks) {
    Sent got;
    const int sock = PlatSocketConnect(kLoopback, port, 10000);
    EXPECT_NE(sock, PLAT_SOCKET_INVALID);
    if (sock == PLAT_SOCKET_INVALID)
        return got;
    const Bytes hello = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(PlatSocketSendAll(sock, hello.data(), hello.size(), 10000));
    const auto send = [sock](const Bytes& frame) {
        EXPECT_TRUE(PlatSocketSendAll(sock, frame.data(), frame.size(), 10000));
    };
    const auto done = [&] {
        return got.size() == asks.size() && got.back().second.payload.size() >= got.back().second.packed;
    };
    Bytes in;
    bool asked = false;
    const uint64_t end = PlatSocketNowMs() + 60000;
    while (!done()) {
        uint8_t buf[8192];
        const int n = PlatSocketReceive(sock, buf, sizeof(buf), 1000);
        if (n == 0 || PlatSocketNowMs() > end) {
            ADD_FAILURE() << "the server stopped after " << got.size() << " files";
            break;
        }
        if (n > 0)
            in.insert(in.end(), buf, buf + n);
        while (in.size() >= 4 && in.size() >= (uint32_t(in[2]) | uint32_t(in[3]) << 8)) {
            const uint32_t length = uint32_t(in[2]) | uint32_t(in[3]) << 8;
            const uint8_t type = in[1];
            if (length < 4)
                return got;
            if (type == 2 && !asked) {  // the server's information: ask now, 16 a frame
                for (size_t at = 0; at < asks.size(); at += 16) {
                    const size_t count = std::min<size_t>(16, asks.size() - at);
                    Bytes request = {0xF2, 3, uint8_t(4 + 8 * count), 0};
                    for (size_t i = at; i < at + count; ++i) {
                        Put32(&request, asks[i].first);
                        Put32(&request, asks[i].second);
                    }
                    send(request);
                }
                asked = true;
            } else if (type == 5 && length == 20) {
                got.emplace_back(Get32(&in[4]), Served{Get32(&in[8]), Get32(&in[12]), Get32(&in[16]), {}});
            } else if (type == 6 && !got.empty()) {
                Bytes& payload = got.back().second.payload;
                payload.insert(payload.end(), in.begin() + 4, in.begin() + length);
                Bytes ack = {0xF2, 7, 8, 0};
                Put32(&ack, length - 4);
                send(ack);
            }
            in.erase(in.begin(), in.begin() + length);
        }
    }
    PlatSocketClose(sock);
    return got;
}

Bytes Unpack(const Bytes& payload, uint32_t size, const Bytes* dict) {
    Bytes out(size);
    if (!CmpDecompress(out.data(), size, payload.data(), uint32_t(payload.size()), dict ? dict->data() : nullptr,
                       dict ? uint32_t(dict->size()) : 0))
        out.clear();
    return out;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One file the servers hold: its content and, when asked for against an
// old version, that version.
struct File {
    uint32_t id = 0;
    Bytes content;
    uint32_t oldId = 0;
    Bytes old;
};

// The files of the tests: plain, against an old version, incompressible
// (stored), a single byte, and the same content under a second id.
std::vector<File> Files() {
    std::vector<File> files;
    files.push_back({0x4001, Content(150000, 1), 0, {}});
    Bytes changed = Content(120000, 2), old = changed;
    for (size_t i = 0; i < old.size(); i += 1013)
        old[i] ^= 0x11;
    files.push_back({0x4002, changed, 0x3002, old});
    Bytes noise(40000);
    uint32_t x = 0x9E3779B9;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    files.push_back({0x4003, noise, 0, {}});
    files.push_back({0x4004, Bytes(1, 0x42), 0, {}});
    files.push_back({0x4005, Content(150000, 1), 0, {}});
    for (uint32_t salt = 6; salt < 12; ++salt)
        files.push_back({0x4000 + salt, Content(20000 + 1000 * salt, salt), 0, {}});
    return files;
}

// The compressor's own output for the file: what a server without a
// folder sends.
Bytes Packed(const File& f) {
    Bytes out(f.content.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, f.content.data(), uint32_t(f.content.size()), f.oldId ? f.old.data() : nullptr,
                f.oldId ? uint32_t(f.old.size()) : 0, 0);
    out.resize(n);
    return out;
}

// A sound entry as the servers write it.
Bytes Entry(uint32_t unpacked, const Bytes& payload) {
    Bytes e;
    Put32(&e, 0x314B5054);
    Put32(&e, unpacked);
    Put32(&e, uint32_t(payload.size()));
    Put32(&e, Crc32(0, payload.data(), uint32_t(payload.size())));
    e.insert(e.end(), payload.begin(), payload.end());
    return e;
}

class FileServerCache : public ::testing::Test {
protected:
    OsTempDir dir;
    std::string cache = dir.Path() + "/packed";
    std::vector<File> files = Files();
    bool used = false;  // the last server took the folder

    void TearDown() override { testfs::ForgetPackedPayloads(); }

    const File& Of(uint32_t id) const {
        for (const File& f : files)
            if (f.id == id)
                return f;
        static const File none;
        ADD_FAILURE() << "file " << id << " was never added";
        return none;
    }

    // A server of its own over `folder` (none when empty), as in a fresh
    // process, asked for every file `times` times; each file is checked as
    // a client checks it.
    Sent Serve(const std::string& folder, testfs::Fault fault = testfs::Fault::kNone, int times = 1) {
        testfs::ForgetPackedPayloads();
        testfs::TestFileServer server;
        used = server.UsePackCache(folder) && !folder.empty();
        std::vector<std::pair<uint32_t, uint32_t>> asks;
        for (const File& f : files) {
            server.AddFile(f.id, f.content);
            if (f.oldId)
                server.AddOldVersion(f.oldId, f.old);
            for (int i = 0; i < times; ++i)
                asks.emplace_back(f.id, f.oldId);
        }
        testfs::HostConfig host;
        host.addr = kLoopback;
        host.fault = fault;
        int index = -1;
        for (int tries = 0; tries < 20 && index < 0; ++tries) {
            host.ports = {testfs::PickPort()};
            index = server.AddHost(host);
        }
        EXPECT_GE(index, 0);
        if (index < 0)
            return {};
        server.Start();
        Sent got = Fetch(host.ports[0], asks);
        server.Stop();
        for (const auto& [id, s] : got) {
            const File& f = Of(id);
            EXPECT_EQ(s.unpacked, f.content.size()) << id;
            EXPECT_EQ(s.packed, s.payload.size()) << id;
            EXPECT_EQ(Unpack(s.payload, s.unpacked, f.oldId ? &f.old : nullptr), f.content) << id;
        }
        return got;
    }

    // The entry whose payload unpacks to the file's content.
    fs::path EntryOf(const File& f) const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cache, ec)) {
            const Bytes bytes = ReadFile(e.path());
            if (bytes.size() < 16 || Get32(&bytes[4]) != f.content.size())
                continue;
            const Bytes payload(bytes.begin() + 16, bytes.end());
            if (Unpack(payload, uint32_t(f.content.size()), f.oldId ? &f.old : nullptr) == f.content)
                return e.path();
        }
        ADD_FAILURE() << "no entry for file " << f.id;
        return {};
    }
};

TEST_F(FileServerCache, ServersOverOneFolderServeTheCompressorsBytes) {
    const Sent fresh = Serve("");
    ASSERT_EQ(fresh.size(), files.size());
    for (const auto& [id, s] : fresh)
        EXPECT_EQ(s.payload, Packed(Of(id))) << id;

    EXPECT_EQ(Serve(cache), fresh);
    EXPECT_TRUE(used);
    // One entry a distinct payload (two files share their content), each
    // sound and in place: no partial writes left behind.
    std::set<fs::path> entries;
    for (const auto& e : fs::directory_iterator(cache))
        entries.insert(e.path());
    EXPECT_EQ(entries.size(), files.size() - 1);
    for (const File& f : files) {
        const fs::path path = EntryOf(f);
        EXPECT_EQ(path.filename().string().size(), 64u);
        EXPECT_EQ(ReadFile(path), Entry(uint32_t(f.content.size()), Packed(f))) << f.id;
    }
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(Serve(cache), fresh);
    // What the later servers send comes from the folder: a sound entry
    // that packing would not make (the content stored) is sent as it is.
    const File& plain = files[0];
    WriteFile(EntryOf(plain), Entry(uint32_t(plain.content.size()), plain.content));
    const Sent stored = Serve(cache);
    ASSERT_EQ(stored.size(), files.size());
    for (const auto& [id, s] : stored)
        EXPECT_EQ(s.payload, id == 0x4001 || id == 0x4005 ? plain.content : Packed(Of(id))) << id;
}

TEST_F(FileServerCache, FaultsComeOnKeptPayloadsAsOnPackedOnes) {
    Serve(cache);
    // Asked twice, each file comes first with a wrong checksum, then right.
    const Sent got = Serve(cache, testfs::Fault::kBadChecksumOnce, 2);
    ASSERT_EQ(got.size(), 2 * files.size());
    std::map<uint32_t, int> seen;
    for (const auto& [id, s] : got) {
        const uint32_t right = testfs::TestFileServer::Checksum(id, Of(id).content);
        EXPECT_EQ(s.checksum, seen[id]++ ? right : right ^ 0x5A5A5A5A) << id;
        EXPECT_EQ(s.payload, Packed(Of(id))) << id;
    }
}

TEST_F(FileServerCache, DamagedEntriesArePackedAgain) {
    const Sent sound = Serve(cache);
    ASSERT_EQ(sound.size(), files.size());
    struct Damage {
        const char* what;
        uint32_t id;
        void (*apply)(Bytes*, const File&);
    };
    const Damage damages[] = {
        {"cut short", 0x4006, [](Bytes* e, const File&) { e->pop_back(); }},
        {"a byte more", 0x4007, [](Bytes* e, const File&) { e->push_back(0); }},
        {"a payload byte changed", 0x4008, [](Bytes* e, const File&) { (*e)[16 + (e->size() - 16) / 2] ^= 4; }},
        {"a wrong checksum", 0x4009, [](Bytes* e, const File&) { (*e)[12] ^= 1; }},
        {"another mark", 0x400A, [](Bytes* e, const File&) { (*e)[0] ^= 1; }},
        {"another unpacked size", 0x400B, [](Bytes* e, const File&) { (*e)[4] ^= 1; }},
        {"empty", 0x4003, [](Bytes* e, const File&) { e->clear(); }},
        // Sound in itself, but of other content of the same size.
        {"another content's", 0x4002,
         [](Bytes* e, const File& f) {
             Bytes other = f.content;
             other[other.size() / 3] ^= 0x80;
             *e = Entry(uint32_t(other.size()), other);
         }},
    };
    std::map<uint32_t, std::pair<fs::path, Bytes>> before;
    for (const Damage& d : damages) {
        const fs::path path = EntryOf(Of(d.id));
        Bytes bytes = ReadFile(path);
        before[d.id] = {path, bytes};
        d.apply(&bytes, Of(d.id));
        WriteFile(path, bytes);
    }
    EXPECT_EQ(Serve(cache), sound);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(ReadFile(before[d.id].first), before[d.id].second);
    }
}

TEST_F(FileServerCache, AFolderOthersMayEnterIsLeftAlone) {
    fs::create_directories(cache);
    fs::permissions(cache, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const Sent got = Serve(cache);
    EXPECT_FALSE(used);
    ASSERT_EQ(got.size(), files.size());
    for (const auto& [id, s] : got)
        EXPECT_EQ(s.payload, Packed(Of(id))) << id;
    EXPECT_TRUE(fs::is_empty(cache));
}

}  // namespace fscache
