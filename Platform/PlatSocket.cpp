#include "Platform/PlatSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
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

uint64_t PlatSocketNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
