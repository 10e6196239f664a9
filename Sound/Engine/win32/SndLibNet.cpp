/*
 * Opens, accepts and closes TCP sockets and moves bytes over them, turning the platform layer's
 * return codes into engine results. A connection starts from a host text: a dotted address is
 * parsed directly, and other text goes through a polled lookup that needs the lock made at
 * start-up. Transfers report a timeout, a closed peer and a socket error as separate results,
 * except in the line reader, which treats the last two as the end of the line.
 */
#include "Sound/Engine/win32/SndLibNet.h"

#include "Platform/PlatLookup.h"
#include "Platform/PlatSocket.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// Set only after the lock exists, so a failed start-up can be tried again.
bool g_started = false;
SndLibCriticalSection* g_lookupLock = nullptr;

// The lookup under the lookup lock, polled every 10 ms on the engine clock.
SndLibResult Lookup(const char* host, uint32_t* addr) {
    // Dotted addresses never come here, so they connect even before start-up.
    if (!g_lookupLock)
        return kSndLibErrUninitialised;
    // Held through the whole wait, sleeps included, so lookups run one after another and a second
    // caller may wait out the first.
    SndLibLockGuard guard(g_lookupLock);
    const uint32_t handle = PlatLookupStartPolled(host);
    if (!handle)
        return kSndLibErrNetUrl;
    uint32_t start = 0;
    SndLibTimeGetMs(&start);
    for (;;) {
        uint32_t found[PLAT_LOOKUP_MAX_ADDRS];
        const int n = PlatLookupPoll(handle, found, PLAT_LOOKUP_MAX_ADDRS);
        if (n > 0) {
            *addr = found[0];
            return kSndLibOk;
        }
        // Zero ends the lookup as failed; a negative count means it is still running.
        if (n == 0)
            return kSndLibErrNetUrl;
        uint32_t now = 0;
        SndLibTimeGetMs(&now);
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (now - start >= kSndLibNetTimeLimitMs) {
            PlatLookupCancel(handle);
            return kSndLibErrNetUrl;
        }
        SndLibSleep(10);
    }
}

}  // namespace

bool SndLibNetParseDotted(const char* text, uint32_t* addr) {
    if (!text)
        return false;
    uint32_t bytes[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9')
            return false;
        uint32_t v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + uint32_t(*p++ - '0');
            // Checked at each digit, so v cannot overflow; 256 and 0001 are both refused.
            if (++digits > 3 || v > 255)
                return false;
        }
        bytes[part] = v;
        // The last part consumes no separator, leaving p at whatever follows it.
        if (part < 3 && *p++ != '.')
            return false;
    }
    // Trailing text such as a port makes the whole string a host name for the caller.
    if (*p)
        return false;
    // Network order: the first byte first in memory.
    *addr = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    return true;
}

SndLibResult SndLibNetStartUp() {
    if (g_started)
        return kSndLibOk;
    if (SndLibResult r = SndLibCriticalSectionCreate(&g_lookupLock, false))
        return r;
    g_started = true;
    return kSndLibOk;
}

// Clears the flag as well, so start-up can build a new lock later.
SndLibResult SndLibNetCleanUp() {
    if (!g_started)
        return kSndLibOk;
    SndLibCriticalSectionFree(g_lookupLock);
    g_lookupLock = nullptr;
    g_started = false;
    return kSndLibOk;
}

// No socket exists until the address is known, so a lookup that runs out of
// time leaves nothing open.
SndLibResult SndLibNetConnect(const char* host, uint16_t port, int* sock) {
    if (!host || !sock)
        return kSndLibErrInvalidParam;
    *sock = kSndLibNetNoSocket;
    uint32_t addr = 0;
    if (!SndLibNetParseDotted(host, &addr))
        if (SndLibResult r = Lookup(host, &addr))
            return r;
    const int s = PlatSocketConnect(addr, port, kSndLibNetTimeLimitMs);
    if (s == PLAT_SOCKET_INVALID)
        return kSndLibErrNetConnect;
    // The transfer functions expect calls that wait. If the mode cannot be set the socket is
    // closed here, and the caller keeps kSndLibNetNoSocket.
    if (!PlatSocketSetBlocking(s, true)) {
        PlatSocketClose(s);
        return kSndLibErrNetSocket;
    }
    *sock = s;
    return kSndLibOk;
}

SndLibResult SndLibNetListen(uint16_t port, int* sock) {
    if (!sock)
        return kSndLibErrInvalidParam;
    *sock = kSndLibNetNoSocket;
    const int s = PlatSocketListenLoopback(port, 3);
    if (s == PLAT_SOCKET_INVALID)
        return kSndLibErrNetSocket;
    *sock = s;
    return kSndLibOk;
}

SndLibResult SndLibNetAccept(int listener, int* sock) {
    if (!sock)
        return kSndLibErrInvalidParam;
    *sock = kSndLibNetNoSocket;
    if (listener < 0)
        return kSndLibErrNetSocket;
    const int r = PlatSocketAccept(listener, sock);
    // 1 is a new connection and 0 means none came in time.
    if (r == 1)
        return kSndLibOk;
    return r == 0 ? kSndLibErrNetTimeout : kSndLibErrNetSocket;
}

SndLibResult SndLibNetClose(int sock) {
    PlatSocketClose(sock);
    return kSndLibOk;
}

// Repeats until everything is taken, as one send may accept only part. The count is updated after
// each piece, so after an error sent still tells how much went out. A zero length succeeds without
// sending.
SndLibResult SndLibNetSendAll(int sock, const void* data, uint32_t length, uint32_t* sent) {
    if (sent)
        *sent = 0;
    if (sock < 0 || (!data && length))
        return kSndLibErrNetSocket;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < length) {
        const long w = PlatSocketSendSome(sock, p + done, length - done);
        if (w == PLAT_SOCKET_WOULD_BLOCK)
            return kSndLibErrNetTimeout;
        if (w <= 0)
            return kSndLibErrNetSocket;
        done += uint32_t(w);
        if (sent)
            *sent = done;
    }
    return kSndLibOk;
}

SndLibResult SndLibNetReceiveExact(int sock, void* buffer, uint32_t size, uint32_t* received) {
    if (received)
        *received = 0;
    if (!buffer || size == 0)
        return kSndLibErrInvalidParam;
    if (sock < 0)
        return kSndLibErrNetSocket;
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        const long r = PlatSocketReceiveSome(sock, p + done, size - done);
        // The peer closed before size bytes came; received holds the part that did arrive.
        if (r == 0)
            return kSndLibErrFileEof;
        if (r == PLAT_SOCKET_WOULD_BLOCK)
            return kSndLibErrNetTimeout;
        if (r < 0)
            return kSndLibErrNetSocket;
        done += uint32_t(r);
        if (received)
            *received = done;
    }
    return kSndLibOk;
}

// Makes one read and accepts whatever it brings, so success may mean fewer than size bytes.
SndLibResult SndLibNetReceiveSome(int sock, void* buffer, uint32_t size, uint32_t* received) {
    if (received)
        *received = 0;
    if (!buffer || size == 0)
        return kSndLibErrInvalidParam;
    if (sock < 0)
        return kSndLibErrNetSocket;
    const long r = PlatSocketReceiveSome(sock, buffer, size);
    if (r == 0)
        return kSndLibErrFileEof;
    if (r == PLAT_SOCKET_WOULD_BLOCK)
        return kSndLibErrNetTimeout;
    if (r < 0)
        return kSndLibErrNetSocket;
    if (received)
        *received = uint32_t(r);
    return kSndLibOk;
}

// Reads one byte at a time so that nothing beyond the newline is taken; the next receive starts
// right after the line.
SndLibResult SndLibNetReadLine(int sock, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return kSndLibErrInvalidParam;
    buffer[0] = 0;
    if (sock < 0)
        return kSndLibErrNetSocket;
    uint32_t stored = 0;
    for (;;) {
        char c = 0;
        const long r = PlatSocketReceiveSome(sock, &c, 1);
        if (r == PLAT_SOCKET_WOULD_BLOCK) {
            // The part read so far is ended and kept, but a new call starts the buffer afresh.
            buffer[stored < size ? stored : size - 1] = 0;
            return kSndLibErrNetTimeout;
        }
        // A closed or failed connection also ends the line with kSndLibOk, so an empty result need
        // not be a blank line.
        if (r != 1 || c == '\n')
            break;
        if (c == '\r')
            continue;
        // One place is kept for the terminator. A size of 8 stores 7 characters, and the rest of a
        // longer line is read and dropped.
        if (stored < size - 1)
            buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return kSndLibOk;
}

SndLibResult SndLibNetSetReceiveTimeout(int sock, uint32_t ms) {
    if (sock < 0)
        return kSndLibErrNetSocket;
    return PlatSocketSetReceiveTimeout(sock, ms) ? kSndLibOk : kSndLibErrNetSocket;
}
