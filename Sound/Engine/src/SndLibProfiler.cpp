/*
 * Serves engine measurements to outside tools from one shared server, g_server, which moves
 * forward when the update function is called. Each tick takes in at most one new connection,
 * builds a CPU packet and a packet describing the DSP network, and queues copies for subscribers
 * whose interval has passed. Then each open connection has its requests read and its buffer
 * flushed, so a new subscription takes effect from the next tick. Failing connections are first
 * marked closed and then freed together at the end of the tick.
 */
#include "Sound/Engine/src/SndLibProfiler.h"

#include <algorithm>
#include <cstring>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibNet.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

constexpr uint32_t kTickMs = 50;
constexpr uint32_t kFlushPiece = 16384;

// Writes byte by byte, lowest first, so packets look the same whatever the host's byte order, and
// p may be unaligned, as at offset 41 of a network record.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Subscription {
    uint8_t type = 255;  // 255: free
    uint8_t subtype = 0;
    uint32_t interval = 0;
    uint32_t last = 0;
};

struct Connection {
    int sock = kSndLibNetNoSocket;
    bool closed = false;
    std::vector<uint8_t> out;  // unsent bytes, in order
    uint8_t in[kSndLibProfilerMaxRequest];
    uint32_t inLength = 0;     // a request read in part waits for the next tick
    Subscription subs[kSndLibProfilerSubscriptions];
};

struct Module {
    uint8_t type;
    uint32_t interval;  // 0: every tick
    uint32_t accumulated;
};

struct Server {
    int listener = kSndLibNetNoSocket;
    std::vector<Connection*> connections;
    Module modules[2] = {{kSndLibProfilerDsp, 0, 0}, {kSndLibProfilerCpu, 0, 0}};
    SndLibCriticalSection* lock = nullptr;
    uint32_t accumulated = 0;
    uint32_t startMs = 0;
    int users = 0;
};

Server* g_server = nullptr;

uint32_t Now() {
    uint32_t ms = 0;
    SndLibTimeGetMs(&ms);
    return ms;
}

void Destroy(Connection* c) {
    SndLibNetClose(c->sock);
    SndLibDelete(c, __FILE__, __LINE__);
}

// Sends what the tool takes now; the rest stays, in order, for the next tick.
void Flush(Connection* c) {
    size_t sent = 0;
    while (sent < c->out.size()) {
        const uint32_t piece = uint32_t(std::min<size_t>(kFlushPiece, c->out.size() - sent));
        uint32_t n = 0;
        const SndLibResult r = SndLibNetSendAll(c->sock, c->out.data() + sent, piece, &n);
        // Counted before the result is tested, since a send that times out may have passed on part
        // of its piece; losing that count would send those bytes twice.
        sent += n;
        if (r == kSndLibErrNetTimeout)
            break;
        if (r) {
            c->closed = true;
            break;
        }
    }
    c->out.erase(c->out.begin(), c->out.begin() + ptrdiff_t(sent));
}

// Takes the whole packet or none of it, so the tool's byte stream stays in step. A full buffer
// gets one flush to make room before the tool is given up.
void Queue(Connection* c, const uint8_t* packet, uint32_t size) {
    if (c->out.size() + size > kSndLibProfilerMaxBuffered) {
        Flush(c);
        if (c->out.size() + size > kSndLibProfilerMaxBuffered) {
            c->closed = true;  // a tool that does not read
            return;
        }
    }
    c->out.insert(c->out.end(), packet, packet + size);
}

// Under the lock: stamps the packet and queues it for every subscriber
// whose interval has passed.
void Send(Server* s, uint8_t* packet, uint32_t size) {
    const uint32_t stamp = Now() - s->startMs;
    Put32(packet + 4, stamp);
    for (Connection* c : s->connections) {
        if (c->closed)
            continue;
        for (Subscription& sub : c->subs) {
            if (sub.type != packet[8] || sub.subtype != packet[9])
                continue;
            // The interval must be exceeded, not just reached: with 100 and a last packet at 1000,
            // a stamp of 1100 is passed over and 1101 is sent.
            if (sub.interval < stamp - sub.last) {
                Queue(c, packet, size);
                sub.last = stamp;
            }
            // Subscribe keeps one slot for a type and subtype pair, so no later slot can match.
            break;
        }
    }
}

// Looks for the pair first, so a repeated request changes its interval instead of taking a second
// slot; interval 0 on a held pair frees it. A new pair is dropped without an answer when all 32
// slots are taken.
void Subscribe(Connection* c, uint8_t type, uint8_t subtype, uint32_t interval) {
    for (Subscription& sub : c->subs)
        if (sub.type == type && sub.subtype == subtype) {
            if (interval == 0)
                sub.type = 255;
            else
                sub.interval = interval;
            return;
        }
    for (Subscription& sub : c->subs)
        if (sub.type == 255) {
            sub = {type, subtype, interval, 0};
            return;
        }
}

// Whatever has come in, never waiting: whole requests are handled, a part
// stays for the next tick. A size outside 12..cap closes the connection.
void ReadRequests(Connection* c) {
    for (;;) {
        // The target is the 12-byte header first, then the full size it gives: an 18-byte request
        // is read as 12 and then 6. inLength lasts between ticks, so a split request carries on
        // where it stopped.
        const uint32_t want = c->inLength < kSndLibProfilerHeaderSize ? kSndLibProfilerHeaderSize
                                                                        : Get32(c->in);
        uint32_t got = 0;
        const SndLibResult r = SndLibNetReceiveExact(c->sock, c->in + c->inLength, want - c->inLength, &got);
        c->inLength += got;
        if (r == kSndLibErrNetTimeout)
            return;
        if (r) {
            c->closed = true;
            return;
        }
        if (c->inLength == kSndLibProfilerHeaderSize) {
            const uint32_t size = Get32(c->in);
            // Checked before the body is read, because this size decides how much goes into the
            // 64-byte buffer.
            if (size < kSndLibProfilerHeaderSize || size > kSndLibProfilerMaxRequest) {
                c->closed = true;
                return;
            }
            if (size > kSndLibProfilerHeaderSize)
                continue;
        }
        const uint8_t type = c->in[8], subtype = c->in[9];
        if (type == kSndLibProfilerSubscribe && subtype == 0) {
            if (c->inLength != 18) {
                c->closed = true;
                return;
            }
            Subscribe(c, c->in[12], c->in[13], Get32(c->in + 14));
        }
        c->inLength = 0;
    }
}

void CpuPacket(Server* s, SndLibSystem* system) {
    float dsp = 0, stream = 0, update = 0;
    system->GetCpuUsage(&dsp, &stream, &update, nullptr);
    uint8_t p[24] = {};
    Put32(p, sizeof p);
    p[8] = kSndLibProfilerCpu;
    for (int i = 0; i < 3; ++i) {
        const float v = i == 0 ? dsp : i == 1 ? stream : update;
        uint32_t bits;
        // Each float travels as its raw bits, at offsets 12, 16 and 20, which fill the 24 bytes.
        std::memcpy(&bits, &v, 4);
        Put32(p + 12 + 4 * i, bits);
    }
    Send(s, p, sizeof p);
}

void DspPacket(Server* s, SndLibSystem* system) {
    std::vector<uint8_t> packet(kSndLibProfilerHeaderSize);
    std::vector<uint8_t> records;
    if (system->m_dspHead)
        SndLibProfilerSnapshot(system->m_dspHead, &records);
    packet.insert(packet.end(), records.begin(), records.end());
    // The size is known once the records are in: two records give 12 + 2 * 45 = 102 bytes.
    Put32(packet.data(), uint32_t(packet.size()));
    packet[8] = kSndLibProfilerDsp;
    Send(s, packet.data(), uint32_t(packet.size()));
}

}  // namespace

// Walks the network with its own stack instead of recursion, so depth costs no call stack. `seen`
// keeps a unit's inputs from being followed twice, which also ends the walk if units form a ring.
// A null head gives an empty list and success.
SndLibResult SndLibProfilerSnapshot(SndLibDsp* head, std::vector<uint8_t>* records) {
    records->clear();
    if (!head)
        return kSndLibOk;
    struct Entry {
        SndLibDsp* unit;
        int32_t depth;
    };
    std::vector<Entry> stack;
    stack.reserve(32);
    std::vector<SndLibDsp*> seen;
    seen.reserve(300);
    stack.push_back({head, 0});
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        int inputs = 0;
        e.unit->GetInputCount(&inputs, false);
        uint8_t r[kSndLibProfilerRecordSize] = {};
        Put32(r, e.unit->m_serial);
        std::memcpy(r + 4, e.unit->m_description.name, 32);
        Put32(r + 36, uint32_t(inputs));
        r[40] = (e.unit->m_flags & kSndLibDspActive) ? 1 : 0;
        Put32(r + 41, uint32_t(e.depth));
        records->insert(records->end(), r, r + sizeof r);
        // Recorded again when fed from two places; its inputs only once.
        if (std::find(seen.begin(), seen.end(), e.unit) != seen.end())
            continue;
        seen.push_back(e.unit);
        // Pushed last to first, so input 0 is popped first and its branch is recorded before input
        // 1.
        for (int i = inputs - 1; i >= 0; --i) {
            SndLibDsp* in = nullptr;
            if (e.unit->GetInput(i, &in, nullptr, false) == kSndLibOk && in)
                stack.push_back({in, e.depth + 1});
        }
    }
    return kSndLibOk;
}

// The port counts on the first start; later ones just add a user. g_server is set after every step
// has succeeded, so a failed start leaves no server behind.
SndLibResult SndLibProfilerStart(uint16_t port) {
    if (g_server) {
        ++g_server->users;
        return kSndLibOk;
    }
    auto* s = SndLibNew<Server>(__FILE__, __LINE__);
    if (!s)
        return kSndLibErrMemory;
    SndLibResult r = SndLibNetStartUp();
    if (!r)
        r = SndLibNetListen(port ? port : kSndLibProfilerDefaultPort, &s->listener);
    if (!r)
        r = SndLibCriticalSectionCreate(&s->lock, false);
    if (r) {
        SndLibNetClose(s->listener);
        SndLibDelete(s, __FILE__, __LINE__);
        return r;
    }
    s->startMs = Now();
    s->users = 1;
    g_server = s;
    return kSndLibOk;
}

// Each successful start needs one stop, and the last one tears the server down. A stop with no
// server running succeeds.
SndLibResult SndLibProfilerStop() {
    Server* s = g_server;
    if (!s)
        return kSndLibOk;
    if (--s->users > 0)
        return kSndLibOk;
    g_server = nullptr;
    SndLibNetClose(s->listener);
    for (Connection* c : s->connections)
        Destroy(c);
    SndLibCriticalSectionFree(s->lock);
    SndLibDelete(s, __FILE__, __LINE__);
    return kSndLibOk;
}

int SndLibProfilerListenSocket() {
    return g_server ? g_server->listener : kSndLibNetNoSocket;
}

int SndLibProfilerConnections() {
    return g_server ? int(g_server->connections.size()) : 0;
}

SndLibResult SndLibProfilerUpdate(SndLibSystem* system, uint32_t elapsedMs) {
    Server* s = g_server;
    if (!s)
        return kSndLibErrUninitialised;
    // Calls add up to ticks of at least 50 ms: with calls of 20 ms the third reaches 60, and the
    // modules are credited with all 60.
    s->accumulated += elapsedMs;
    if (s->accumulated < kTickMs)
        return kSndLibOk;
    const uint32_t a = s->accumulated;
    s->accumulated = 0;

    int sock = kSndLibNetNoSocket;
    if (SndLibNetAccept(s->listener, &sock) == kSndLibOk) {
        auto* c = SndLibNew<Connection>(__FILE__, __LINE__);
        if (!c) {
            SndLibNetClose(sock);
            return kSndLibErrMemory;
        }
        c->sock = sock;
        c->out.reserve(kFlushPiece);
        SndLibLockGuard guard(s->lock);
        s->connections.push_back(c);
    }

    for (Module& m : s->modules) {
        m.accumulated += a;
        if (m.interval && m.accumulated <= m.interval)
            continue;
        m.accumulated = 0;
        SndLibLockGuard guard(s->lock);
        if (m.type == kSndLibProfilerCpu) {
            CpuPacket(s, system);
        } else {
            // Held while the walk follows unit pointers, so the network does not change under it.
            // It is taken after the server lock; code needing both must keep that order or risk a
            // deadlock.
            SndLibLockGuard network(system->m_networkLock);
            DspPacket(s, system);
        }
    }

    SndLibLockGuard guard(s->lock);
    for (Connection* c : s->connections) {
        if (!c->closed)
            ReadRequests(c);
        if (!c->closed)
            Flush(c);
    }
    // Partitioned rather than removed: the closed connections must still be there behind `gone` to
    // be freed, which remove_if would not promise.
    auto gone = std::stable_partition(s->connections.begin(), s->connections.end(),
                                      [](const Connection* c) { return !c->closed; });
    for (auto it = gone; it != s->connections.end(); ++it)
        Destroy(*it);
    s->connections.erase(gone, s->connections.end());
    return kSndLibOk;
}
