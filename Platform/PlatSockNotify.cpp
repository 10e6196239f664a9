/*
 * Turns socket readiness into posted window messages. PlatSockSelect registers a socket,
 * PlatSockConnect starts its polling, PlatSockGatherLocked builds the poll set for one queue, and
 * PlatSockDeliverLocked turns the results into notices and state changes. PlatSockTakenLocked and
 * PlatSockSend re-arm the read and write notices. The registrations are shared between threads
 * under PlatWinLock; functions ending in Locked expect the caller to hold it.
 */
#include "Platform/PlatSockNotify.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "Platform/PlatWindowInternal.h"

namespace {

// Only Connecting and Connected sockets are polled. Idle waits for PlatSockConnect; Done is left
// only by registering the socket again.
enum class SockState { Idle, Connecting, Connected, Done };

struct SockReg {
    PlatWnd wnd;
    uint32_t msg;
    uint32_t events;
    SockState state = SockState::Idle;
    // Set while a read notice waits in the queue. It keeps POLLIN out of the poll set, as unread
    // data would otherwise end every poll at once and post the same notice again.
    bool readQueued = false;
    bool writeArmed = false;
    // Reading SO_ERROR clears it in the kernel, so the connect result is kept here for
    // PlatSockError.
    uint32_t pendingError = 0;
    // Tells registrations apart when the system hands out the same descriptor number again.
    uint64_t serial;
};

std::unordered_map<PlatSock, SockReg>& Regs() {
    // Allocated and not deleted, so it stays usable while static objects are destroyed at exit.
    static auto* regs = new std::unordered_map<PlatSock, SockReg>;
    return *regs;
}
uint64_t s_serial = 0;

uint32_t MapErrno(int e) {
    switch (e) {
    case 0: return 0;
    case EAGAIN:
    case EINPROGRESS: return PLAT_SOCK_WOULDBLOCK;
    case ENOTCONN: return PLAT_SOCK_NOTCONN;
    case ECONNREFUSED: return PLAT_SOCK_CONNREFUSED;
    case ECONNRESET:
    case EPIPE: return PLAT_SOCK_CONNRESET;
    case ETIMEDOUT: return 10060;
    case ENETUNREACH: return 10051;
    case EHOSTUNREACH: return 10065;
    case EACCES: return 10013;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ECONNABORTED: return 10053;
    default: return PLAT_SOCK_OTHER;
    }
}

SockReg* Find(PlatSock s) {
    auto it = Regs().find(s);
    return it == Regs().end() ? nullptr : &it->second;
}

// A poll already running uses the set gathered before the change; waking the owner's queue lets it
// gather again.
void Wake(const SockReg& r) {
    PlatQueueWakeLocked(PlatWindowQueueLocked(r.wnd));
}

// The event fills the low 16 bits and the error the high ones: a refused connect gives (10061 <<
// 16) | 16. An event that was not asked for is dropped here, though the caller's state change
// still stands.
void Notify(PlatSock s, const SockReg& r, uint32_t event, uint32_t error) {
    if (r.events & event)
        PlatPostLocked(r.wnd, r.msg, uintptr_t(s), intptr_t((error << 16) | event));
}

uint32_t SoError(PlatSock s) {
    int e = 0;
    socklen_t len = sizeof(e);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
        return MapErrno(errno);
    return MapErrno(e);
}

}  // namespace

void PlatSockGatherLocked(PlatQueue* queue, PlatPollSet* set) {
    for (auto& [s, r] : Regs()) {
        short events = 0;
        if (r.state == SockState::Connecting)
            events = POLLOUT;
        else if (r.state == SockState::Connected)
            events = short((r.readQueued ? 0 : POLLIN | POLLRDHUP) | (r.writeArmed ? POLLOUT : 0));
        if (!events || PlatWindowQueueLocked(r.wnd) != queue)
            continue;
        set->fds.push_back(pollfd{s, events, 0});
        // Serials run parallel to fds; PlatSockDeliverLocked reads both with the same index.
        set->serials.push_back(r.serial);
    }
}

void PlatSockDeliverLocked(const PlatPollSet& set) {
    for (size_t i = 0; i < set.fds.size(); ++i) {
        const pollfd& p = set.fds[i];
        SockReg* r = Find(p.fd);
        if (!r || r->serial != set.serials[i] || !p.revents)
            continue;  // closed (and maybe reused) since the poll
        if (r->state == SockState::Connecting) {
            // Writability only says that the connect has ended; SO_ERROR tells whether it
            // succeeded.
            const uint32_t error = SoError(p.fd);
            r->pendingError = error;
            r->state = error ? SockState::Done : SockState::Connected;
            // Arms the first write notice, which a later poll delivers after the connect notice.
            r->writeArmed = error == 0;
            Notify(p.fd, *r, PLAT_FD_CONNECT, error);
            continue;
        }
        if (r->state != SockState::Connected)
            continue;
        if (p.revents & POLLERR) {
            uint32_t error = SoError(p.fd);
            r->state = SockState::Done;
            Notify(p.fd, *r, PLAT_FD_CLOSE, error ? error : PLAT_SOCK_CONNRESET);
            continue;
        }
        if (p.revents & POLLHUP) {  // both ways shut, by us or by a reset
            r->state = SockState::Done;
            Notify(p.fd, *r, PLAT_FD_CLOSE, 0);
            continue;
        }
        if ((p.revents & POLLIN) && !r->readQueued) {
            int waiting = 0;
            // The peer has stopped sending. With 5 bytes still waiting a read notice goes out and
            // the close is left to a later poll; with 0 the close is posted now.
            if ((p.revents & POLLRDHUP) && ioctl(p.fd, FIONREAD, &waiting) == 0 && waiting == 0) {
                r->state = SockState::Done;
                Notify(p.fd, *r, PLAT_FD_CLOSE, 0);
                continue;
            }
            // Set only if a notice is really posted, since taking that notice is what clears it.
            r->readQueued = (r->events & PLAT_FD_READ) != 0;
            Notify(p.fd, *r, PLAT_FD_READ, 0);
        }
        if ((p.revents & POLLOUT) && r->writeArmed) {
            // One notice per arming, as an idle socket is nearly always writable. PlatSockSend
            // arms it again.
            r->writeArmed = false;
            Notify(p.fd, *r, PLAT_FD_WRITE, 0);
        }
    }
}

void PlatSockTakenLocked(const PlatMsg& msg) {
    if ((msg.lParam & 0xFFFF) != PLAT_FD_READ)
        return;
    SockReg* r = Find(PlatSock(msg.wParam));
    // The window and message must match as well, because another message's wParam may happen to
    // equal a socket number.
    if (r && r->wnd == msg.wnd && r->msg == msg.msg)
        r->readQueued = false;
}

// Stops the polling but keeps the entry and the descriptor; the socket's owner must still call
// PlatSockClose.
void PlatSockWindowGoneLocked(PlatWnd wnd) {
    for (auto& [s, r] : Regs())
        if (r.wnd == wnd)
            r.state = SockState::Done;
}

PlatSock PlatSockCreate(uint32_t* error) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        *error = MapErrno(errno);
        return PLAT_SOCK_INVALID;
    }
    *error = 0;
    return s;
}

void PlatSockSetBuffers(PlatSock s, uint32_t sendBytes, uint32_t receiveBytes) {
    int v;
    if (sendBytes) {
        // The option takes an int, so larger values are capped before they could turn negative.
        v = int(std::min<uint32_t>(sendBytes, 0x7FFFFFFF));
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &v, sizeof(v));
    }
    if (receiveBytes) {
        v = int(std::min<uint32_t>(receiveBytes, 0x7FFFFFFF));
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &v, sizeof(v));
    }
}

void PlatSockSetNoDelay(PlatSock s, bool noDelay) {
    int v = noDelay ? 1 : 0;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v));
}

// Must come before PlatSockConnect, the only place that leaves Idle. Registering again resets
// everything, and the new serial makes results of a poll already under way miss.
bool PlatSockSelect(PlatSock s, PlatWnd wnd, uint32_t msg, uint32_t events) {
    std::lock_guard<std::mutex> guard(PlatWinLock());
    if (s < 0 || !PlatWindowQueueLocked(wnd))
        return false;
    SockReg& r = Regs()[s];
    r = SockReg{};
    r.wnd = wnd;
    r.msg = msg;
    r.events = events;
    r.serial = ++s_serial;
    return true;
}

uint32_t PlatSockConnect(PlatSock s, uint32_t addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = addr;
    const uint32_t error =
        connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : MapErrno(errno);
    std::lock_guard<std::mutex> guard(PlatWinLock());
    // An immediate success also goes through Connecting, so the connect notice comes from
    // PlatSockDeliverLocked in both cases.
    if (SockReg* r = Find(s); r && (error == 0 || error == PLAT_SOCK_WOULDBLOCK)) {
        // Only now: an unconnected socket polls as writable and hung up.
        r->state = SockState::Connecting;
        Wake(*r);
    }
    return error;
}

int32_t PlatSockSend(PlatSock s, const void* data, uint32_t bytes, uint32_t* error) {
    ssize_t n = send(s, data, bytes, MSG_NOSIGNAL);
    // Saved at once, since taking the lock and waking the queue may change errno.
    const int e = errno;
    // Sending 5000 bytes of which 3000 are accepted arms the notice, as does EAGAIN; a full send
    // does not.
    if (n < 0 ? e == EAGAIN : uint32_t(n) < bytes) {
        std::lock_guard<std::mutex> guard(PlatWinLock());
        if (SockReg* r = Find(s); r && r->state == SockState::Connected) {
            r->writeArmed = true;
            Wake(*r);
        }
    }
    if (n < 0) {
        *error = MapErrno(e);
        return -1;
    }
    *error = 0;
    return int32_t(n);
}

int32_t PlatSockRecv(PlatSock s, void* buffer, uint32_t bytes, uint32_t* error) {
    *error = 0;
    if (bytes == 0)
        return 0;
    ssize_t n = recv(s, buffer, bytes, 0);
    if (n < 0) {
        *error = MapErrno(errno);
        return -1;
    }
    return int32_t(n);
}

uint32_t PlatSockError(PlatSock s) {
    {
        std::lock_guard<std::mutex> guard(PlatWinLock());
        if (SockReg* r = Find(s); r && r->pendingError)
            return r->pendingError;
    }
    return SoError(s);
}

uint32_t PlatSockPeer(PlatSock s, uint8_t out[16]) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    // Clears the last 8 bytes, which the copies below leave alone, and gives zeros on failure.
    std::memset(out, 0, 16);
    if (getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return MapErrno(errno);
    const uint16_t family = AF_INET;
    std::memcpy(out, &family, 2);  // the 16-byte layout callers store
    std::memcpy(out + 2, &sa.sin_port, 2);
    std::memcpy(out + 4, &sa.sin_addr.s_addr, 4);
    return 0;
}

// Leaves the state alone: the wake leads to a new poll, and the hang-up seen there produces the
// close notice.
void PlatSockShutdown(PlatSock s) {
    shutdown(s, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(PlatWinLock());
    if (SockReg* r = Find(s))
        Wake(*r);
}

void PlatSockClose(PlatSock s) {
    if (s < 0)
        return;
    {
        // The entry goes before the descriptor is closed. In the other order another thread could
        // receive the same number, register it and lose that registration here.
        std::lock_guard<std::mutex> guard(PlatWinLock());
        Regs().erase(s);
    }
    close(s);
}

uint32_t PlatSockPolledCount() {
    std::lock_guard<std::mutex> guard(PlatWinLock());
    uint32_t n = 0;
    // A connected socket counts even while a queued read notice keeps it out of the gathered set.
    for (auto& [s, r] : Regs())
        n += r.state == SockState::Connecting || r.state == SockState::Connected;
    return n;
}
