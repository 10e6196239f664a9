/*
 * Opens listening IPv4 TCP sockets and accepts from them with a time limit, by polling the
 * listener before the accept.
 */
#include "Platform/PlatListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int PlatListenOn(uint32_t addr, uint16_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(*port);
    socklen_t len = sizeof(sa);
    // getsockname reads the bound address back into sa, which is how a port picked by the kernel
    // reaches the caller.
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(s);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return s;
}

int PlatListenLoopback(uint16_t* port) {
    *port = 0;
    return PlatListenOn(htonl(INADDR_LOOPBACK), port);
}

int PlatListenAccept(int listener, uint32_t ms) {
    if (!PlatSocketWaitReadable(listener, ms))
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void PlatListenAbort(int sock) {
    // Linger switched on with zero seconds makes close drop unsent data and send a reset.
    linger l{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(sock);
}

void PlatSocketSetNoDelay(int sock) {
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

bool PlatSocketWaitReadable(int sock, uint32_t ms) {
    pollfd p{sock, POLLIN, 0};
    // An error or hang-up also counts as 1; a timeout gives 0 and a failed poll -1, both false.
    return poll(&p, 1, int(ms)) == 1;
}
