#include "Platform/PlatSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "Platform/PlatLookup.h"

namespace {

bool WaitFor(int sock, short events, uint32_t timeoutMs) {
    pollfd p{sock, events, 0};
    for (;;) {
        int r = poll(&p, 1, int(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

}  // namespace

int PlatSocketResolveIPv4(const char* host, uint32_t* addrs, int max) {
    if (!host || !*host || max <= 0)
        return 0;
    return int(PlatLookupSystem(host, addrs, uint32_t(max), nullptr));
}

int PlatSocketConnect(uint32_t addr, uint16_t port, uint32_t timeoutMs) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return PLAT_SOCKET_INVALID;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        int err = 0;
        socklen_t len = sizeof err;
        if (errno != EINPROGRESS || !WaitFor(s, POLLOUT, timeoutMs) ||
            getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(s);
            return PLAT_SOCKET_INVALID;
        }
    }
    return s;
}

bool PlatSocketSendAll(int sock, const void* data, size_t n, uint32_t timeoutMs) {
    auto* p = static_cast<const char*>(data);
    while (n) {
        ssize_t w = send(sock, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(sock, POLLOUT, timeoutMs))
                return false;
            continue;
        }
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

int PlatSocketReceive(int sock, void* buf, size_t cap, uint32_t timeoutMs) {
    for (;;) {
        if (!WaitFor(sock, POLLIN, timeoutMs))
            return -1;
        ssize_t r = recv(sock, buf, cap, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return r < 0 ? -1 : int(r);
    }
}

void PlatSocketClose(int sock) {
    if (sock >= 0)
        close(sock);
}

int PlatSocketListenLoopback(uint16_t port, int backlog) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return PLAT_SOCKET_INVALID;
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
        close(s);
        return PLAT_SOCKET_INVALID;
    }
    return s;
}

int PlatSocketAccept(int listener, int* out) {
    *out = PLAT_SOCKET_INVALID;
    for (;;) {
        int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0) {
            *out = c;
            return 1;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool PlatSocketSetBlocking(int sock, bool blocking) {
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(sock, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool PlatSocketSetReceiveTimeout(int sock, uint32_t ms) {
    timeval tv{};
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t(ms % 1000) * 1000;
    return setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

long PlatSocketSendSome(int sock, const void* data, size_t n) {
    for (;;) {
        ssize_t w = send(sock, data, n, MSG_NOSIGNAL);
        if (w >= 0)
            return long(w);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? PLAT_SOCKET_WOULD_BLOCK : -1;
    }
}

long PlatSocketReceiveSome(int sock, void* buf, size_t cap) {
    for (;;) {
        ssize_t r = recv(sock, buf, cap, 0);
        if (r >= 0)
            return long(r);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? PLAT_SOCKET_WOULD_BLOCK : -1;
    }
}

bool PlatSocketLocalAddress(int sock, uint32_t* addr, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return false;
    *addr = sa.sin_addr.s_addr;
    *port = ntohs(sa.sin_port);
    return true;
}

uint64_t PlatSocketNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
