/*
 * Plays a file server for tests: each host listens on its ports and serves one client at a time on
 * its own thread, sending packed files in framed pieces and logging what the client did. A
 * connection is checked for its opening bytes, gets the server information, and then has its
 * requests queued, packed and sent as far as the client's acknowledgements leave room. A
 * configured fault bends one step of that path. Files and old versions sit behind the server's
 * lock, logs and fault state behind each host's own. Hosts are added first and run from Start
 * until Stop, which joins their threads.
 */
#include "tools/fileserver/TestFileServer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "Base/compress/CmpIo.h"
#include "Base/rtl/Crc.h"
#include "Platform/PlatListen.h"
#include "Platform/PlatSecureFile.h"
#include "Platform/PlatSocket.h"

namespace testfs {

namespace {

// Frame types as they appear on the wire.
constexpr uint8_t kHello = 0, kNote = 1, kInfo = 2, kRequest = 3, kHeader = 5, kData = 6, kAck = 7,
                  kPing = 8, kPong = 9, kCancel = 15, kSetParameter = 16;
// The largest chunk of 32768 bytes plus the 4 header bytes; a longer length from the client ends
// the connection.
constexpr uint32_t kMaxFrame = 32772;
constexpr uint32_t kUnrequestedFile = 0x7FFF0001;
// Used in rotation so that a client meets data frames of very different sizes, whatever the file.
const uint32_t kChunks[] = {1000, 1456, 1457, 6000, 32768};

// Low byte first, as Get32 reads it back.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Builds a frame of 4 header bytes and the payload. The length is 16 bits, low byte first, and
// counts the header, so an empty payload gives 4. A nonzero lengthField replaces it without
// changing the bytes sent, which is how a false length is made.
std::vector<uint8_t> Frame(uint8_t seq, uint8_t type, const std::vector<uint8_t>& payload,
                           uint32_t lengthField = 0) {
    const uint32_t length = lengthField ? lengthField : uint32_t(payload.size() + 4);
    std::vector<uint8_t> f(payload.size() + 4);
    f[0] = seq;
    f[1] = type;
    f[2] = uint8_t(length);
    f[3] = uint8_t(length >> 8);
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    return f;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        Put32(&out, w);
    return out;
}

int64_t NowMs() {
    return int64_t(PlatSocketNowMs());
}

// Packed payloads kept between servers. An entry is named by a digest of
// what it was packed from and holds a header (magic, unpacked size, packed
// size, CRC-32 of the payload) and the payload.
constexpr uint32_t kPackMagic = 0x314B5054;  // "TPK1"
// Four words of 4 bytes each, in the order StorePacked writes them.
constexpr size_t kPackHead = 16;

using Digest = std::array<uint8_t, PLAT_SHA256_BYTES>;

Digest Sha256(const std::vector<uint8_t>& bytes) {
    Digest d;
    PlatSha256(bytes.data(), bytes.size(), d.data());
    return d;
}

// What this compressor makes of a fixed sample, alone and against a
// dictionary: another build that packs differently gets other entries.
const Digest& CompressorMark() {
    // Worked out once per process; the language makes this initialisation wait for one thread when
    // several hosts arrive together.
    static const Digest mark = [] {
        std::vector<uint8_t> sample(9000), dict(7000), both;
        uint32_t x = 0x2545F491;
        for (size_t i = 0; i < sample.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            // Of every 900 bytes, 700 are slowly changing letters and 200 are noise, so both
            // matching and literal output show in the mark.
            sample[i] = i % 900 < 700 ? uint8_t('a' + (i / 5) % 19) : uint8_t(x >> 24);
            // The dictionary equals the sample but for one byte in 300, giving long matches that
            // keep being broken.
            if (i < dict.size())
                dict[i] = uint8_t(sample[i] ^ (i % 300 == 0));
        }
        for (const bool against : {false, true}) {
            std::vector<uint8_t> packed(sample.size());
            uint32_t n = 0;
            CmpCompress(packed.data(), &n, sample.data(), uint32_t(sample.size()), against ? dict.data() : nullptr,
                        against ? uint32_t(dict.size()) : 0, 0);
            // The size goes in ahead of the bytes, so the two results cannot run into each other
            // in the digest.
            Put32(&both, n);
            both.insert(both.end(), packed.begin(), packed.begin() + n);
        }
        return Sha256(both);
    }();
    return mark;
}

// Names an entry by everything that decides its bytes: the compressor's mark, the content and the
// dictionary. A change in one of them leads to another name, so old entries need no clearing out.
std::string PackKey(const std::vector<uint8_t>& content, const std::vector<uint8_t>* dict) {
    static const char kTag[] = "packed payload, flags 0";
    std::vector<uint8_t> key(kTag, kTag + sizeof(kTag));
    const auto add = [&key](const Digest& d) { key.insert(key.end(), d.begin(), d.end()); };
    add(CompressorMark());
    Put32(&key, uint32_t(content.size()));
    add(Sha256(content));
    // The flag keeps packing without a dictionary apart from packing against an empty one.
    Put32(&key, dict ? 1 : 0);
    if (dict) {
        Put32(&key, uint32_t(dict->size()));
        add(Sha256(*dict));
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    // Two hexadecimal digits a byte, high half first, so 0x3F adds "3f". The name is fit for a
    // file as it stands.
    for (uint8_t b : Sha256(key)) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

// The entry's payload, or false when it is missing, torn or not what
// unpacks to the content (then it is made again).
bool LoadPacked(const std::string& path, const std::vector<uint8_t>& content, const std::vector<uint8_t>* dict,
                std::vector<uint8_t>* out) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // A missing file sets ec and does not throw. The size is bounded before it is used for a
    // buffer: at least a header, and a payload no longer than the content, as Pack gives the
    // compressor no more room than that.
    if (ec || size < kPackHead || size - kPackHead > content.size())
        return false;
    std::ifstream f(path, std::ios::binary);
    // One byte more than the expected size is asked for, so a file that grew since shows itself as
    // surely as one that shrank or would not open.
    std::vector<uint8_t> bytes(size_t(size) + 1);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (uint64_t(f.gcount()) != size)
        return false;  // changed under us
    bytes.pop_back();
    const uint8_t* payload = bytes.data() + kPackHead;
    const uint32_t packed = Get32(&bytes[8]);
    // The header must agree with the content, the file's size and the payload's CRC before
    // anything is unpacked.
    if (Get32(&bytes[0]) != kPackMagic || Get32(&bytes[4]) != content.size() || packed != size - kPackHead ||
        Get32(&bytes[12]) != Crc32(0, payload, packed))
        return false;
    // A sound CRC only shows that the payload is what was written. Unpacking it and comparing
    // shows that it yields this very content.
    std::vector<uint8_t> check(content.size());
    if (!CmpDecompress(check.data(), uint32_t(check.size()), payload, packed,
                       dict ? dict->data() : nullptr, dict ? uint32_t(dict->size()) : 0) ||
        check != content)
        return false;
    // The one place that writes to out, so on failure the caller still has it empty.
    out->assign(bytes.begin() + kPackHead, bytes.end());
    return true;
}

// Written under a name of its own and renamed into place, as servers in
// other processes may write the same entry at the same time.
void StorePacked(const std::string& path, uint32_t unpacked, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> bytes;
    Put32(&bytes, kPackMagic);
    Put32(&bytes, unpacked);
    Put32(&bytes, uint32_t(packed.size()));
    Put32(&bytes, Crc32(0, packed.data(), uint32_t(packed.size())));
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    std::random_device rd;
    const std::string temp = path + ".tmp" + std::to_string(rd()) + std::to_string(rd());
    // A failed write is passed over in silence: the caller already has the payload, and the next
    // process just packs it again.
    if (PlatFileCreateExclusive(temp.c_str(), bytes.data(), bytes.size()) != 0)
        return;
    std::error_code ec;
    // The rename replaces an entry of the same name, so a reader finds a whole file or none. If it
    // fails, the temporary file is taken away.
    std::filesystem::rename(temp, path, ec);
    if (ec)
        PlatFileRemove(temp.c_str());
}

// Payloads this process made or took from the folder, for its later servers.
struct Seen {
    std::mutex lock;
    std::map<std::string, std::vector<uint8_t>> payloads;
};
Seen& SeenPayloads() {
    static Seen seen;
    return seen;
}

// The payload as sent: content packed (against dict when given), from the
// cache folder when it holds it.
std::vector<uint8_t> Pack(const std::string& cacheDir, const std::vector<uint8_t>& content,
                          const std::vector<uint8_t>* dict) {
    Seen& seen = SeenPayloads();
    std::vector<uint8_t> out;
    std::string key, entry;
    // Without a folder, or with empty content, key and entry stay empty; nothing is looked up or
    // kept and the content is packed on every call.
    if (!cacheDir.empty() && !content.empty()) {
        key = PackKey(content, dict);
        entry = cacheDir + "/" + key;
        {
            // The lock is held for the lookup alone, so no host waits while another reads or
            // packs. Two may then pack the same content, and emplace keeps the first result.
            std::lock_guard<std::mutex> g(seen.lock);
            const auto it = seen.payloads.find(key);
            if (it != seen.payloads.end())
                return it->second;
        }
        if (LoadPacked(entry, content, dict, &out)) {
            std::lock_guard<std::mutex> g(seen.lock);
            seen.payloads.emplace(key, out);
            return out;
        }
    }
    out.resize(content.size());
    uint32_t packed = 0;
    CmpCompress(out.data(), &packed, content.data(), uint32_t(content.size()), dict ? dict->data() : nullptr,
                dict ? uint32_t(dict->size()) : 0, 0);
    // The buffer was made as large as the content; it is cut to the bytes the compressor reported.
    out.resize(packed);
    if (!entry.empty()) {
        StorePacked(entry, uint32_t(content.size()), out);
        std::lock_guard<std::mutex> g(seen.lock);
        seen.payloads.emplace(key, out);
    }
    return out;
}

}  // namespace

// The command line tool finds a fault by comparing its argument with these names, so each has to
// be distinct.
const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::kNone: return "none";
    case Fault::kWrongSequence: return "wrong sequence";
    case Fault::kBadLength: return "bad length";
    case Fault::kEmptyData: return "empty data frame";
    case Fault::kDataPastSize: return "data past the size";
    case Fault::kSecondHeader: return "second header mid-file";
    case Fault::kUnrequestedId: return "unrequested id";
    case Fault::kDuplicateFile: return "duplicate file";
    case Fault::kBadChecksumOnce: return "bad checksum once";
    case Fault::kBadChecksumTwice: return "bad checksum twice";
    case Fault::kDisconnect: return "disconnect";
    case Fault::kCloseBeforeInfo: return "close before server information";
    case Fault::kSilence: return "silence";
    case Fault::kSilentAfterInfo: return "silent after server information";
    case Fault::kSizeBelowPacked: return "unpacked size below the packed size";
    }
    return "?";
}

// The CRC of the content is carried on over the four id bytes, low byte first, so the same content
// has a different checksum under another id.
uint32_t TestFileServer::Checksum(uint32_t fileId, const std::vector<uint8_t>& content) {
    uint32_t crc = Crc32(0, content.data(), uint32_t(content.size()));
    const uint8_t id[4] = {uint8_t(fileId), uint8_t(fileId >> 8), uint8_t(fileId >> 16),
                           uint8_t(fileId >> 24)};
    return Crc32(crc, id, 4);
}

// One listening identity with its own thread, settings and log. The thread uses a bare pointer to
// it, so it must outlive that thread.
struct TestFileServer::Host {
    TestFileServer* server;
    HostConfig config;
    std::vector<std::pair<int, uint16_t>> listeners;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Set by ReleaseInfo from another thread; it lets the information go out before its delay is
    // up.
    std::atomic<bool> released{false};
    std::mutex lock;  // log and per-host fault state
    HostLog log;
    // Lasts for the life of the host and not of a connection: a client that reconnects after a
    // one-shot fault is served properly.
    bool faultUsed = false;
    std::map<uint32_t, int> sendings;  // per file

    // Runs fn with the lock held, so fn must not call Note, ClientError or TakeFault, which take
    // the same lock.
    void Note(const std::function<void(HostLog&)>& fn) {
        std::lock_guard<std::mutex> g(lock);
        fn(log);
    }
    void ClientError(const std::string& what) {
        Note([&](HostLog& l) { l.clientErrors.push_back(what); });
    }
    // True the first time a one-shot fault is due.
    bool TakeFault(Fault f) {
        std::lock_guard<std::mutex> g(lock);
        if (config.fault != f || faultUsed)
            return false;
        faultUsed = true;
        return true;
    }

    void Run();
    void Serve(int sock, uint16_t port);
};

namespace {

// The file being sent. Positions count packed bytes in data; uncompressed and checksum describe
// the content before packing.
struct Outgoing {
    uint32_t fileId = 0;
    std::vector<uint8_t> data;  // as sent
    uint32_t uncompressed = 0;
    uint32_t checksum = 0;
    uint32_t pos = 0;
    bool headerSent = false;
    int frames = 0;
};

}  // namespace

// Tries the listeners in turn with a short wait, so a stop is noticed soon. Serve returns when the
// client is gone, and until then other clients wait to be accepted.
void TestFileServer::Host::Run() {
    while (!stop.load()) {
        int sock = -1;
        uint16_t port = 0;
        for (auto& [fd, p] : listeners) {
            sock = PlatListenAccept(fd, 10);
            if (sock >= 0) {
                port = p;
                break;
            }
        }
        if (sock >= 0) {
            Note([&](HostLog& l) { ++l.accepted[port]; });
            Serve(sock, port);
            // A host meant for one client closes its ports and ends its thread. Clearing the list
            // keeps Stop from closing the same descriptors again.
            if (config.once) {
                for (auto& [fd, p] : listeners)
                    PlatSocketClose(fd);
                listeners.clear();
                return;
            }
        }
    }
}

// Owns the socket: each way out of the loop leads to the close at the end. A pass reads once,
// handles all complete frames and sends at most one piece of the current file, so acknowledgements
// and cancels are seen between pieces.
void TestFileServer::Host::Serve(int sock, uint16_t) {
    PlatSocketSetNoDelay(sock);
    const int64_t start = NowMs();
    std::vector<uint8_t> in;
    bool prefixDone = false, infoSent = false, closed = false;
    // Both start at the sequence that the client's opening frame carries.
    uint8_t clientSeq = 0xF1, mySeq = 0xF1;
    // Outstanding counts data bytes sent and not yet acknowledged; sending pauses when it reaches
    // the window.
    uint32_t window = 16384, outstanding = 0, chunk = 0, lastFile = 0;
    // Pairs of the file wanted and the old version the client has, in the order asked for.
    std::deque<std::pair<uint32_t, uint32_t>> queue;
    std::map<uint32_t, int64_t> dueAt;  // delayed files: when they may go
    std::unique_ptr<Outgoing> current;
    // The first queued request that may be answered now.
    auto nextDue = [&] {
        const int64_t now = NowMs();
        const bool held = config.holdDelayed && config.holdDelayed->load();
        return std::find_if(queue.begin(), queue.end(), [&](const std::pair<uint32_t, uint32_t>& r) {
            const auto d = dueAt.find(r.first);
            return d == dueAt.end() || (now >= d->second && !held);
        });
    };
    int64_t lastNote = start;
    // Once set, frames are still read and logged but nothing more is sent.
    bool silent = false;

    // A failed send marks the connection closed; later sends then do nothing and the main loop
    // ends at its next test.
    auto send = [&](const std::vector<uint8_t>& bytes) {
        if (!closed && !PlatSocketSendAll(sock, bytes.data(), bytes.size(), 30000))
            closed = true;
        Note([&](HostLog& l) {
            if (bytes.size() > l.maxFrame)
                l.maxFrame = uint32_t(bytes.size());
        });
    };
    // Makes a file ready to send, or returns null when the id is unknown.
    auto prepare = [&](uint32_t fileId, uint32_t oldId) -> std::unique_ptr<Outgoing> {
        std::vector<uint8_t> content, dict;
        bool against = false;
        std::string cacheDir;
        {
            // Contents are copied under the server's lock, so the slow packing below runs without
            // it and files can be added meanwhile.
            std::lock_guard<std::mutex> g(server->m_lock);
            cacheDir = server->m_cacheDir;
            auto it = server->m_files.find(fileId);
            if (it == server->m_files.end())
                return nullptr;
            content = it->second;
            auto old = server->m_old.find(oldId);
            // An old id of 0, or one not held, means the file is packed on its own.
            if (oldId && old != server->m_old.end()) {
                dict = old->second;
                against = true;
            }
        }
        auto out = std::make_unique<Outgoing>();
        out->fileId = fileId;
        out->uncompressed = uint32_t(content.size());
        out->checksum = Checksum(fileId, content);
        out->data = Pack(cacheDir, content, against ? &dict : nullptr);
        int sent;
        {
            std::lock_guard<std::mutex> g(lock);
            sent = ++sendings[fileId];
            if (against)
                ++log.compressedAgainstOld;
        }
        // Sendings are counted per file across connections: with the first fault the second
        // sending is right, with the second fault the third. The XOR with a nonzero value makes
        // the sum differ for certain.
        if ((config.fault == Fault::kBadChecksumOnce && sent == 1) ||
            (config.fault == Fault::kBadChecksumTwice && sent <= 2))
            out->checksum ^= 0x5A5A5A5A;
        return out;
    };
    auto sendHeader = [&](const Outgoing& o) {
        // Needs more than one packed byte, so that the false size stays above 0: a payload of 500
        // bytes is announced as unpacking to 499.
        const uint32_t unpacked =
            o.data.size() > 1 && TakeFault(Fault::kSizeBelowPacked) ? uint32_t(o.data.size()) - 1 : o.uncompressed;
        send(Frame(mySeq, kHeader, Words({o.fileId, unpacked, uint32_t(o.data.size()), o.checksum})));
    };
    auto handle = [&](const uint8_t* f, uint32_t length, bool afterAck) {
        const uint8_t seq = f[0], type = f[1];
        // The cast lets the sequence wrap from 0xFF to 0. The client may stay at its number or go
        // up by one; other values are logged, and the frame is handled all the same.
        if (seq == uint8_t(clientSeq + 1)) {
            clientSeq = seq;
            mySeq = seq;  // answers carry the client's newest sequence
            Note([](HostLog& l) { ++l.sequenceSteps; });
        } else if (seq != clientSeq) {
            ClientError("sequence");
        }
        switch (type) {
        case kRequest: {
            // Requests are pairs of words, so a frame of 20 bytes holds (20 - 4) / 8 = 2. Accepted
            // lengths run from 12 to 132 in steps of 8.
            const uint32_t n = (length - 4) / 8;
            if (length < 12 || (length - 4) % 8 || n > 16) {
                ClientError("request length");
                return;
            }
            Note([&](HostLog& l) {
                ++l.requestFrames;
                if (afterAck)
                    ++l.acksAheadOfRequest;
                for (uint32_t i = 0; i < n; ++i)
                    l.requests.emplace_back(Get32(f + 4 + 8 * i), Get32(f + 8 + 8 * i));
            });
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t id = Get32(f + 4 + 8 * i);
                queue.emplace_back(id, Get32(f + 8 + 8 * i));
                // The delay counts from the first request; asking again for the same file does not
                // restart it.
                if (config.delayedIds.count(id) && !dueAt.count(id))
                    dueAt[id] = NowMs() + config.delayMs;
            }
            return;
        }
        case kAck: {
            if (length != 8) {
                ClientError("ack length");
                return;
            }
            const uint32_t n = Get32(f + 4);
            if (n > outstanding)
                ClientError("ack beyond the data sent");
            // Stops at 0, as the count is unsigned: an ack of 1500 against 1000 outstanding leaves
            // 0 and has been logged as an error above.
            outstanding -= n < outstanding ? n : outstanding;
            Note([&](HostLog& l) { l.acks.push_back(n); });
            return;
        }
        case kPing:
            Note([](HostLog& l) { ++l.pings; });
            if (!silent)
                send(Frame(mySeq, kPong, {}));
            return;
        case kCancel:
            Note([](HostLog& l) { ++l.cancels; });
            // Drops what is waiting. The file under way is not dropped; the answer names it, or
            // the last one finished, or 0 when there was none.
            queue.clear();
            if (!silent)
                send(Frame(mySeq, kCancel, Words({current ? current->fileId : lastFile})));
            return;
        case kSetParameter:
            if (length != 12 || Get32(f + 4) != 4) {
                ClientError("set parameter");
                return;
            }
            // The new window may be smaller than what is already outstanding; sending then waits
            // until acks bring the count below it.
            window = Get32(f + 8);
            Note([&](HostLog& l) { l.windows.push_back(window); });
            return;
        default:
            ClientError("frame type " + std::to_string(type));
            return;
        }
    };

    while (!stop.load() && !closed) {
        // With something to send the socket is only polled; otherwise the wait keeps the loop from
        // spinning.
        const bool work = (current || nextDue() != queue.end()) && outstanding < window && !silent;
        if (PlatSocketWaitReadable(sock, work ? 0 : 5)) {
            uint8_t buf[8192];
            // Zero or less means that the client has gone or the read failed, and ends the
            // connection.
            const int n = PlatSocketReceive(sock, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            in.insert(in.end(), buf, buf + n);
        }
        if (!prefixDone && in.size() >= 21) {
            std::vector<uint8_t> first(in.begin(), in.begin() + 21);
            // Five bytes, then a hello frame of 16: sequence 0xF1, type, length 16 and its
            // payload, 21 bytes together.
            const std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0xF1, kHello, 16, 0, 1, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0};
            Note([&](HostLog& l) {
                l.connectData.push_back(first);
                if (first != expected)
                    ++l.badPrefix;
            });
            if (first != expected)
                break;
            // Bytes beyond the opening stay, since the client's first frames may have come in the
            // same read.
            in.erase(in.begin(), in.begin() + 21);
            prefixDone = true;
            if (config.fault == Fault::kCloseBeforeInfo)
                break;
        }
        if (!prefixDone)
            continue;
        bool afterAck = false;
        while (in.size() >= 4) {
            const uint32_t length = uint32_t(in[2]) | uint32_t(in[3]) << 8;
            // A length below 4 would not even cover the header, and with a false length the start
            // of the next frame is unknown, so the connection is given up.
            if (length < 4 || length > kMaxFrame) {
                ClientError("frame length");
                closed = true;
                break;
            }
            // The rest of this frame is still on its way; it stays in the buffer until a later
            // read completes it.
            if (in.size() < length)
                break;
            handle(in.data(), length, afterAck);
            // Has to be read before the erase, which moves the next frame to the front.
            afterAck = in[1] == kAck;
            in.erase(in.begin(), in.begin() + length);
        }
        // The delay runs from the start of the connection. A negative one never ends by itself, so
        // the information then waits for ReleaseInfo.
        if (!infoSent && config.fault != Fault::kSilence &&
            (released.load() || (config.infoDelayMs >= 0 && NowMs() - start >= config.infoDelayMs))) {
            std::vector<uint8_t> p = Words({config.third, config.dependencyId, config.programId, 0,
                                            0, 0, config.programOverride});
            send(Frame(mySeq, kInfo, p));
            infoSent = true;
            Note([](HostLog& l) { ++l.infosSent; });
            if (config.fault == Fault::kSilentAfterInfo)
                silent = true;
        }
        // Requests arriving before the information are queued and logged but not answered yet.
        if (!infoSent || silent)
            continue;
        // While nothing but delayed files is waiting, a note goes out every noteEveryMs, so the
        // connection is not quiet.
        if (config.holdDelayed && !current && !queue.empty() && nextDue() == queue.end() &&
            NowMs() - lastNote >= config.noteEveryMs) {
            send(Frame(mySeq, kNote, Words({0})));
            lastNote = NowMs();
            Note([](HostLog& l) { ++l.notesSent; });
        }

        if (!current && nextDue() != queue.end()) {
            if (TakeFault(Fault::kUnrequestedId)) {
                std::vector<uint8_t> extra(100, 0x55);
                send(Frame(mySeq, kHeader, Words({kUnrequestedFile, 100, 100,
                                                  Checksum(kUnrequestedFile, extra)})));
                send(Frame(mySeq, kData, extra));
            }
            const auto due = nextDue();
            // Copied out of the queue, because the erase that follows invalidates the iterator.
            const auto [fileId, oldId] = *due;
            queue.erase(due);
            current = prepare(fileId, oldId);
            // The client is told nothing about an unknown id; the log has it and the next request
            // follows.
            if (!current)
                ClientError("unknown file " + std::to_string(fileId));
        }
        if (!current)
            continue;
        Outgoing& o = *current;
        if (!o.headerSent) {
            if (TakeFault(Fault::kBadLength)) {
                // The length field says 3, less than the header itself. headerSent stays false, so
                // a proper header would follow on the next pass.
                send(Frame(mySeq, kHeader, Words({o.fileId}), 3));
                continue;
            }
            sendHeader(o);
            o.headerSent = true;
        }
        if (TakeFault(Fault::kEmptyData)) {
            send(Frame(mySeq, kData, {}));
            continue;
        }
        if (outstanding >= window)
            continue;
        uint32_t payload = kChunks[chunk++ % std::size(kChunks)];
        const uint32_t room = window - outstanding, left = uint32_t(o.data.size()) - o.pos;
        // The smallest of chunk, room and remainder. With no acks and the first window of 16384, a
        // long file goes as 1000, 1456, 1457 and 6000 bytes, 9913 in all; the next chunk of 32768
        // is cut to the 6471 left.
        payload = std::min({payload, room, left});
        std::vector<uint8_t> part(o.data.begin() + o.pos, o.data.begin() + o.pos + payload);
        uint8_t seq = mySeq;
        if (o.frames == 0 && TakeFault(Fault::kWrongSequence))
            seq = uint8_t(mySeq + 2);
        // One byte beyond the announced size, on the last piece; position and outstanding count do
        // not include it.
        if (payload == left && TakeFault(Fault::kDataPastSize))
            part.push_back(0xEE);
        send(Frame(seq, kData, part));
        o.pos += payload;
        outstanding += payload;
        ++o.frames;
        Note([&](HostLog& l) {
            if (outstanding > l.maxOutstanding)
                l.maxOutstanding = outstanding;
        });
        if (o.pos < o.data.size()) {
            // These two faults need a file that takes more than one data frame; with smaller files
            // they stay unspent.
            if (TakeFault(Fault::kSecondHeader))
                sendHeader(o);
            if (TakeFault(Fault::kDisconnect))
                break;
            continue;
        }
        lastFile = o.fileId;
        Note([&](HostLog& l) { l.filesSent.push_back(lastFile); });
        // Queued at the front without an old version, so the second copy comes next and is packed
        // on its own.
        if (TakeFault(Fault::kDuplicateFile))
            queue.emplace_front(o.fileId, 0);
        // The reference o ends here, so everything that reads it has to stand above.
        current.reset();
    }
    PlatSocketClose(sock);
}

TestFileServer::TestFileServer() = default;

// The threads hold pointers into this object, so they are joined before its members go.
TestFileServer::~TestFileServer() {
    Stop();
}

// Replaces content already held under the id. A file under way keeps the copy that was made when
// it was prepared.
void TestFileServer::AddFile(uint32_t fileId, std::vector<uint8_t> content) {
    std::lock_guard<std::mutex> g(m_lock);
    m_files[fileId] = std::move(content);
}

// Old versions serve as dictionaries and are not sent themselves.
void TestFileServer::AddOldVersion(uint32_t oldFileId, std::vector<uint8_t> content) {
    std::lock_guard<std::mutex> g(m_lock);
    m_old[oldFileId] = std::move(content);
}

// An empty name turns the cache off and counts as success. When the folder is refused the cache is
// off too, but the result is false; serving goes on either way.
bool TestFileServer::UsePackCache(const std::string& folder) {
    const int error = folder.empty() ? 0 : PlatPrivateDirEnsure(folder.c_str());
    if (error)
        std::fprintf(stderr, "test file server: cache folder %s refused (error %d); packing every file\n",
                     folder.c_str(), error);
    std::lock_guard<std::mutex> g(m_lock);
    m_cacheDir = error ? std::string() : folder;
    return !error;
}

// Clears the memory only. Entries in a folder remain, so the next Pack has to read and check them
// again.
void ForgetPackedPayloads() {
    Seen& seen = SeenPayloads();
    std::lock_guard<std::mutex> g(seen.lock);
    seen.payloads.clear();
}

std::string PackCacheFolder() {
    const char* set = std::getenv("TL_FILESERVER_CACHE");
    // A variable that is set but empty counts as unset.
    return set && *set ? set : TL_PACK_CACHE_DEFAULT;
}

// Returns how many files were taken, old versions included, so 0 tells the caller that the folder
// gave nothing.
int TestFileServer::AddFolder(const std::string& path) {
    int added = 0;
    auto load = [&](const std::filesystem::path& dir, bool old) {
        std::error_code ec;
        // A directory that cannot be opened gives an empty walk through ec and no exception, which
        // makes the "old" folder optional.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().filename().string();
            char* end = nullptr;
            const unsigned long id = std::strtoul(name.c_str(), &end, 16);
            // The whole name must be a hexadecimal number: "1001" is file 0x1001, while "1001.bin"
            // stops at the dot and is skipped, as is an id of 0.
            if (!id || id > 0xFFFFFFFFul || *end)
                continue;
            std::ifstream f(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                       std::istreambuf_iterator<char>());
            if (bytes.empty())
                continue;
            if (old)
                AddOldVersion(uint32_t(id), std::move(bytes));
            else
                AddFile(uint32_t(id), std::move(bytes));
            ++added;
        }
    };
    load(path, false);
    load(std::filesystem::path(path) / "old", true);
    return added;
}

void TestFileServer::AddGenerated(uint32_t firstId, uint32_t count, uint32_t seed) {
    // The shifts and XORs below would turn 0 into 0 for ever, so a seed of 0 becomes 1. The same
    // seed gives the same files on each run.
    uint32_t x = seed ? seed : 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (uint32_t i = 0; i < count; ++i) {
        // Every third file, beginning with the first, has up to 200000 bytes and the others up to
        // 5000; the 1 added rules out empty ones.
        const uint32_t size = 1 + next() % (i % 3 == 0 ? 200000 : 5000);
        std::vector<uint8_t> content(size);
        // Text-like runs compress; a noisy tail does not.
        for (uint32_t k = 0; k < size; ++k)
            content[k] = k < size / 2 ? uint8_t('a' + (k / 7 + i) % 26) : uint8_t(next());
        AddFile(firstId + i, std::move(content));
    }
}

// Listens on all the ports or on none: when one fails, those already open are closed and -1 is
// returned. Otherwise the result is the index that ReleaseInfo and Log take.
int TestFileServer::AddHost(const HostConfig& config) {
    auto host = std::make_unique<Host>();
    host->server = this;
    host->config = config;
    for (uint16_t port : config.ports) {
        uint16_t p = port;
        const int fd = PlatListenOn(config.addr, &p);
        if (fd < 0) {
            for (auto& [l, q] : host->listeners)
                PlatSocketClose(l);
            return -1;
        }
        host->listeners.emplace_back(fd, p);
    }
    std::lock_guard<std::mutex> g(m_lock);
    // The vector holds pointers, so a host stays at its address when others are added.
    m_hosts.push_back(std::move(host));
    return int(m_hosts.size() - 1);
}

void TestFileServer::Start() {
    std::lock_guard<std::mutex> g(m_lock);
    m_started = true;
    // Hosts already running are left alone, so Start can be called again after adding another.
    for (auto& h : m_hosts)
        if (!h->thread.joinable())
            h->thread = std::thread([raw = h.get()] { raw->Run(); });
}

void TestFileServer::Stop() {
    std::vector<Host*> hosts;
    {
        // Only the pointers are gathered under the lock. Joining with it held could deadlock,
        // since a host thread takes the same lock to prepare a file.
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& h : m_hosts)
            hosts.push_back(h.get());
    }
    for (Host* h : hosts) {
        h->stop.store(true);
        if (h->thread.joinable())
            h->thread.join();
        // After the join nobody else uses the listeners, so they can be closed without a lock.
        for (auto& [fd, p] : h->listeners)
            PlatSocketClose(fd);
        h->listeners.clear();
    }
}

void TestFileServer::ReleaseInfo(int host) {
    std::lock_guard<std::mutex> g(m_lock);
    // An index that AddHost did not return makes at() throw.
    m_hosts.at(size_t(host))->released.store(true);
}

HostLog TestFileServer::Log(int host) {
    Host* h;
    {
        std::lock_guard<std::mutex> g(m_lock);
        h = m_hosts.at(size_t(host)).get();
    }
    // The server's lock is released before the host's is taken, so the two are not held together.
    // The result is a copy that later traffic does not change.
    std::lock_guard<std::mutex> g(h->lock);
    return h->log;
}

// Has the system choose a port by listening briefly, and returns 0 on failure. The listener is
// closed again, so the port is free but not reserved.
uint16_t PickPort() {
    uint16_t port = 0;
    const int fd = PlatListenLoopback(&port);
    if (fd < 0)
        return 0;
    PlatSocketClose(fd);
    return port;
}

}  // namespace testfs
