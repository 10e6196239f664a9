/*
 * Fetches a file or live stream over HTTP and hands its body to the buffering base class as a
 * forward-only device. DeviceOpen parses the URL, and HttpOpen connects, follows redirects and
 * passes header lines to Header, which learns how the body is framed. DeviceRead then removes
 * chunk size lines and embedded metadata, so callers see audio bytes alone. Bytes received beyond
 * the headers stay in m_in, and ReceiveSome hands them out before it turns to the link. The
 * counters for chunk, metadata and body have to move together with each byte delivered.
 */
#include "Sound/Engine/src/SndLibFileNet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "Sound/Engine/win32/SndLibNet.h"

namespace {

// Sixteen redirects are followed; a seventeenth ends the open with an error, which also breaks
// redirect loops.
constexpr int kRedirectsMax = 16;
// Keeps one DeviceRead short, so that the base's fill loop gets to look at its closing flag often.
constexpr uint32_t kBodyPiece = 4096;
constexpr uint32_t kSeekPiece = 16384;
constexpr uint32_t kChunkLineMax = 1024;
constexpr int32_t kTagShoutcast = 4;
constexpr int32_t kTagIcecast = 5;

// Read when a connection is made, so a change affects later connections and not open ones.
std::atomic<uint32_t> g_timeoutMs{5000};

// Settings shared by all network files and guarded by the lock; an empty host means no proxy.
struct Proxy {
    std::mutex lock;
    char host[256] = {};
    uint16_t port = 0;
    char auth[4096] = {};
};
Proxy& TheProxy() {
    static Proxy p;
    return p;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool StartsNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (Lower(*s) != Lower(*prefix))
            return false;
    return true;
}

// Owns the socket: deleting the link is what closes the connection.
class SocketLink final : public SndLibNetLink {
public:
    explicit SocketLink(int sock) : m_sock(sock) {}
    ~SocketLink() override { SndLibNetClose(m_sock); }
    SndLibResult Send(const void* data, uint32_t length) override {
        return SndLibNetSendAll(m_sock, data, length, nullptr);
    }
    SndLibResult Receive(void* buffer, uint32_t size, uint32_t* received) override {
        return SndLibNetReceiveSome(m_sock, buffer, size, received);
    }

private:
    int m_sock;
};

// The default connector. On failure *link stays null, so the caller has nothing to clean up.
SndLibResult ConnectSocket(const char* host, uint16_t port, SndLibNetLink** link) {
    *link = nullptr;
    if (SndLibResult r = SndLibNetStartUp())
        return r;
    int sock = kSndLibNetNoSocket;
    if (SndLibResult r = SndLibNetConnect(host, port, &sock))
        return r;
    SndLibNetSetReceiveTimeout(sock, g_timeoutMs.load());
    auto* l = SndLibNew<SocketLink>(__FILE__, __LINE__, sock);
    if (!l) {
        // No link has taken over the socket yet, so it has to be closed by hand.
        SndLibNetClose(sock);
        return kSndLibErrMemory;
    }
    *link = l;
    return kSndLibOk;
}

SndLibNetConnector g_connector = ConnectSocket;

// "a.b/c/d" against "/x/y.mp3": the directory of the current path.
SndLibResult ResolveRelative(const char* location, char* path, uint32_t size) {
    // Built apart from path, which is written only at the end, so a failure leaves the current
    // path as it was.
    char merged[512] = {};
    if (location[0] == '/') {
        const size_t len = std::strlen(location);
        if (len >= sizeof merged)
            return kSndLibErrHttp;
        std::memcpy(merged, location, len + 1);
    } else {
        // Everything up to and including the last slash is kept: "/x/y.mp3" with "b/c.mp3" gives
        // "/x/b/c.mp3". Parts such as ".." are not folded.
        const char* slash = std::strrchr(path, '/');
        const size_t keep = slash ? size_t(slash - path) + 1 : 0;
        const size_t len = std::strlen(location);
        if (keep + len + 1 >= sizeof merged)
            return kSndLibErrHttp;
        std::memcpy(merged, path, keep);
        if (!keep)
            merged[0] = '/';
        std::memcpy(merged + (keep ? keep : 1), location, len + 1);
    }
    size_t n = std::strlen(merged);
    while (n && (merged[n - 1] == ' ' || merged[n - 1] == '\t' || merged[n - 1] == '\n' || merged[n - 1] == '\r'))
        merged[--n] = 0;
    if (n >= size)
        return kSndLibErrHttp;
    std::memcpy(path, merged, n + 1);
    return kSndLibOk;
}

}  // namespace

// Returns the connector in use so far, so that a caller can put it back; null selects the socket
// connector again.
SndLibNetConnector SndLibFileNetSetConnector(SndLibNetConnector connector) {
    SndLibNetConnector previous = g_connector;
    g_connector = connector ? connector : ConnectSocket;
    return previous;
}

void SndLibFileNetSetTimeout(uint32_t ms) {
    g_timeoutMs.store(ms);
}

SndLibResult SndLibFileNetSetProxy(const char* host, uint16_t port, const char* authorisation) {
    Proxy& p = TheProxy();
    // Lengths are tested before anything is written, so a refused call leaves the previous proxy
    // in force and no value is ever cut short.
    if ((host && std::strlen(host) >= sizeof p.host) || (authorisation && std::strlen(authorisation) >= sizeof p.auth))
        return kSndLibErrInvalidParam;
    std::lock_guard<std::mutex> guard(p.lock);
    std::snprintf(p.host, sizeof p.host, "%s", host ? host : "");
    std::snprintf(p.auth, sizeof p.auth, "%s", authorisation ? authorisation : "");
    p.port = port;
    return kSndLibOk;
}

// Turns each three bytes into four characters and pads the last group with "=". "Hi" gives the
// indices 18, 6 and 36 and so "SGk=".
SndLibResult SndLibBase64Encode(const char* text, char* out, uint32_t outSize) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!text || !out)
        return kSndLibErrInvalidParam;
    const uint64_t n = std::strlen(text);
    // Rounds up to whole groups and adds the terminator: 5 bytes need (5 + 2) / 3 * 4 + 1 = 9.
    if ((n + 2) / 3 * 4 + 1 > outSize)
        return kSndLibErrInvalidParam;
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    uint32_t o = 0;
    for (uint64_t i = 0; i < n; i += 3) {
        const uint32_t b = uint32_t(in[i]) << 16 | (i + 1 < n ? uint32_t(in[i + 1]) << 8 : 0) |
                           (i + 2 < n ? uint32_t(in[i + 2]) : 0);
        out[o++] = kAlphabet[b >> 18 & 63];
        out[o++] = kAlphabet[b >> 12 & 63];
        out[o++] = i + 1 < n ? kAlphabet[b >> 6 & 63] : '=';
        out[o++] = i + 2 < n ? kAlphabet[b & 63] : '=';
    }
    out[o] = 0;
    return kSndLibOk;
}

// Splits a URL into host, port, path and, if asked for, user information already encoded for a
// Basic header. A secure or mms scheme is only reported through its flag; refusing it is left to
// the caller. The outputs count only when the result is kSndLibOk, since some are written before a
// later part fails.
SndLibResult SndLibParseUrl(const char* url, char* host, uint32_t hostSize, char* auth, uint32_t authSize,
                            uint16_t* port, char* path, uint32_t pathSize, bool* mms, bool* secure) {
    if (!url || !host || !hostSize || !path || !pathSize || !port)
        return kSndLibErrInvalidParam;
    if (mms)
        *mms = false;
    if (secure)
        *secure = false;
    if (auth && authSize)
        auth[0] = 0;
    const char* p = nullptr;
    for (const char* scheme : {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"})
        if (StartsNoCase(url, scheme)) {
            // The fifth character tells the secure schemes apart: it is "s" in those and a colon
            // or slash in the others.
            p = url + std::strlen(scheme);
            if (mms && scheme[0] == 'm')
                *mms = true;
            if (secure && scheme[4] == 's')
                *secure = true;
            break;
        }
    if (!p)
        return kSndLibErrInvalidParam;
    // Bounds all that follows the scheme by the host buffer, which is why the host can be copied
    // below without a test of its own.
    if (std::strlen(p) >= hostSize)
        return kSndLibErrInvalidParam;
    // User information ends in "@" before the path.
    const char* end = p;
    while (*end && *end != '/' && *end != '\\')
        ++end;
    const char* at = nullptr;
    // The last "@" before the path counts, so a password may contain one: "user:p@ss@host" splits
    // into "user:p@ss" and "host".
    for (const char* q = p; q < end; ++q)
        if (*q == '@')
            at = q;
    if (at) {
        // A caller who passes no buffer, as HttpOpen does for redirects, has the user information
        // skipped and dropped.
        if (auth && authSize) {
            char user[4096];
            const size_t n = size_t(at - p);
            if (n >= sizeof user)
                return kSndLibErrInvalidParam;
            std::memcpy(user, p, n);
            user[n] = 0;
            if (SndLibResult r = SndLibBase64Encode(user, auth, authSize))
                return r;
        }
        p = at + 1;
    }
    size_t h = 0;
    while (p[h] && p[h] != ':' && p[h] != '/' && p[h] != '\\')
        ++h;
    std::memcpy(host, p, h);
    host[h] = 0;
    p += h;
    uint32_t portValue = 80;
    if (*p == ':') {
        ++p;
        uint32_t v = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            v = v * 10 + uint32_t(*p - '0');
            // Tested after each digit, so v cannot overflow however many digits there are.
            if (v > 65535)
                return kSndLibErrInvalidParam;
        }
        // A colon without digits keeps port 80.
        if (digits)
            portValue = v;
    }
    *port = uint16_t(portValue);
    const char* pathStart = *p ? p : "/";
    size_t n = std::strlen(pathStart);
    while (n && (pathStart[n - 1] == ' ' || pathStart[n - 1] == '\t' || pathStart[n - 1] == '\n' ||
                 pathStart[n - 1] == '\r'))
        --n;
    if (n >= pathSize)
        return kSndLibErrInvalidParam;
    std::memcpy(path, pathStart, n);
    path[n] = 0;
    // Trimming can leave nothing of the path, and a request needs at least the root.
    if (!n) {
        if (pathSize < 2)
            return kSndLibErrInvalidParam;
        std::memcpy(path, "/", 2);
    }
    return kSndLibOk;
}

// Accepts the two HTTP versions and the "ICY 200 OK" form that Shoutcast servers send.
SndLibResult SndLibParseStatusLine(const char* line, int32_t* status) {
    if (!line || !status)
        return kSndLibErrInvalidParam;
    *status = 0;
    const char* p = line;
    bool known = false;
    for (const char* v : {"HTTP/1.0", "HTTP/1.1", "ICY"})
        if (StartsNoCase(p, v) && (p[std::strlen(v)] == ' ' || p[std::strlen(v)] == '\t')) {
            p += std::strlen(v);
            known = true;
            break;
        }
    if (!known)
        return kSndLibErrInvalidParam;
    while (*p == ' ' || *p == '\t')
        ++p;
    int32_t code = 0;
    int digits = 0;
    // Stops after a fourth digit, which is enough to tell that "2000" is not a three-digit code.
    for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits)
        code = code * 10 + (*p - '0');
    if (digits != 3)
        return kSndLibErrInvalidParam;
    *status = code;
    return kSndLibOk;
}

// --- the file ---

SndLibNetFile::SndLibNetFile() {
    // Without this flag the base applies its rules for devices that cannot seek and does not call
    // Reseek from Fill.
    m_flags.fetch_and(~uint32_t(kSndLibFileCanSeek));
}

SndLibNetFile::~SndLibNetFile() {
    CloseLink();
    SndLibMemFree(m_meta, __FILE__, __LINE__);
    SndLibTagListFree(m_tags);
}

// Drops unread bytes as well, since they belong to the connection being closed and would otherwise
// be taken for the next answer.
void SndLibNetFile::CloseLink() {
    if (m_link)
        SndLibDelete(m_link, __FILE__, __LINE__);
    m_link = nullptr;
    m_inAt = m_inHave = 0;
}

// Takes the first tag off the list and gives it to the caller, so repeated calls drain the list
// until kSndLibErrTagNotFound.
SndLibResult SndLibNetFile::GetTag(SndLibTag** tag) {
    if (tag)
        *tag = nullptr;
    if (!tag || !m_tags || m_tags->head.Empty())
        return kSndLibErrTagNotFound;
    SndLibListNode* n = m_tags->head.next;
    n->Remove();
    *tag = static_cast<SndLibTag*>(n->owner);
    return kSndLibOk;
}

// One call serves from m_in or from the link, not from both, so a count below the request is
// normal and says nothing about the end.
SndLibResult SndLibNetFile::ReceiveSome(void* buffer, uint32_t size, uint32_t* got) {
    *got = 0;
    if (m_inAt < m_inHave) {
        const uint32_t n = std::min(size, m_inHave - m_inAt);
        std::memcpy(buffer, m_in + m_inAt, n);
        m_inAt += n;
        *got = n;
        return kSndLibOk;
    }
    if (!m_link)
        return kSndLibErrNetSocket;
    return m_link->Receive(buffer, size, got);
}

// Loops until size bytes are in, and relies on the link giving at least one byte when it reports
// success.
SndLibResult SndLibNetFile::ReceiveExact(void* buffer, uint32_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < size;) {
        uint32_t got = 0;
        if (SndLibResult r = ReceiveSome(out + done, size - done, &got))
            return r;
        done += got;
    }
    return kSndLibOk;
}

// A line without its CR LF; 26 once it outgrows the buffer or the headers
// outgrow their cap.
SndLibResult SndLibNetFile::ReadLine(char* line, uint32_t size, uint32_t* total) {
    uint32_t stored = 0;
    line[0] = 0;
    for (;;) {
        if (m_inAt >= m_inHave) {
            if (!m_link)
                return kSndLibErrNetSocket;
            // Receives only once m_in is used up. What follows the blank line after the headers
            // stays there and is the start of the body.
            m_inAt = m_inHave = 0;
            if (SndLibResult r = m_link->Receive(m_in, sizeof m_in, &m_inHave))
                return r;
        }
        const char c = char(m_in[m_inAt++]);
        // Counts raw bytes, line ends included, across all lines that share one total. Chunk size
        // lines pass null and are held only to the length of their own buffer.
        if (total && ++*total > kSndLibNetHeaderBytesMax)
            return kSndLibErrHttp;
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        // Keeps one place free for the terminator.
        if (stored + 1 >= size)
            return kSndLibErrHttp;
        line[stored++] = c;
    }
    line[stored] = 0;
    return kSndLibOk;
}

// Picks out the lines that decide the framing or carry station details and ignores the rest. The
// details become tags that GetTag hands out.
SndLibResult SndLibNetFile::Header(const char* line) {
    auto value = [](const char* v) {
        while (*v == ' ' || *v == '\t')
            ++v;
        return v;
    };
    // The first header that tells a protocol decides: after a Content-Length line has set 1, a
    // later icy line does not change it.
    auto kind = [this](int32_t k) {
        if (m_protocol < 0)
            m_protocol = k;
    };
    auto addTag = [&](int32_t tagKind, const char* name, const char* v) -> SndLibResult {
        if (!m_tags && !(m_tags = SndLibTagListCreate()))
            return kSndLibErrMemory;
        return m_tags->Add(tagKind, name, v, uint32_t(std::strlen(v)), kSndLibTagText, false);
    };
    if (StartsNoCase(line, "Content-Length:")) {
        const char* v = value(line + 15);
        uint64_t n = 0;
        // Capped at each step, so a long number cannot wrap. A value such as 5000000000 ends at
        // 0xFFFFFFFF and thus counts as an unknown length.
        for (; *v >= '0' && *v <= '9'; ++v)
            n = std::min<uint64_t>(n * 10 + uint64_t(*v - '0'), kSndLibFileUnknownLength);
        m_bodyLength = uint32_t(n);
        kind(1);
        return kSndLibOk;
    }
    if (StartsNoCase(line, "Transfer-Encoding:")) {
        if (StartsNoCase(value(line + 18), "chunked"))
            m_chunked = true;
        kind(1);
        return kSndLibOk;
    }
    if (StartsNoCase(line, "icy-metaint:")) {
        const char* v = value(line + 12);
        uint64_t n = 0;
        for (; *v >= '0' && *v <= '9'; ++v)
            n = std::min<uint64_t>(n * 10 + uint64_t(*v - '0'), 0x7FFFFFFF);
        // 0, also the result when no digits follow, means that no metadata is mixed into the body.
        m_metaInterval = uint32_t(n);
        kind(2);
        return kSndLibOk;
    }
    static const char* const kIcy[] = {"icy-br:",  "icy-pub:",   "icy-notice1:", "icy-notice2:", "icy-name:",
                                       "icy-genre:", "icy-url:", "icy-irc:",     "icy-icq:",     "icy-aim:"};
    for (const char* h : kIcy)
        if (StartsNoCase(line, h)) {
            char name[32];
            // The tag's name is the header without its colon, so "icy-name:" is stored as
            // "icy-name".
            std::snprintf(name, sizeof name, "%.*s", int(std::strlen(h) - 1), h);
            kind(2);
            return addTag(kTagShoutcast, name, value(line + std::strlen(h)));
        }
    static const char* const kIce[] = {"ice-bitrate: ", "ice-description: ", "ice-public: ", "ice-name: ",
                                       "ice-genre: ",   "ice-url: ",         "ice-irc: ",    "ice-icq: ",
                                       "ice-aim: ",     "ice-audio-info: ",  "ice-private: "};
    for (const char* h : kIce)
        if (StartsNoCase(line, h)) {
            char name[32];
            // These prefixes end in a colon and a blank, so two characters go.
            std::snprintf(name, sizeof name, "%.*s", int(std::strlen(h) - 2), h);
            kind(3);
            return addTag(kTagIcecast, name, value(line + std::strlen(h)));
        }
    return kSndLibOk;
}

// host and path are the caller's arrays of 256 bytes and are rewritten as redirects are followed.
// Each round makes a new connection, sends one GET and reads the head of the answer; the loop is
// left with status 200 or an error.
SndLibResult SndLibNetFile::HttpOpen(const char* url, char* host, char* path, const char* auth, uint16_t port) {
    // The URL's authorisation goes only to the URL's own host and port.
    char ownHost[256];
    std::snprintf(ownHost, sizeof ownHost, "%s", host);
    const uint16_t ownPort = port;
    for (int redirects = 0;; ++redirects) {
        CloseLink();
        Proxy& proxy = TheProxy();
        char proxyHost[256], proxyAuth[4096];
        uint16_t proxyPort = 0;
        {
            // Copies the settings out, so the lock is not held while connecting or waiting for the
            // server.
            std::lock_guard<std::mutex> guard(proxy.lock);
            std::memcpy(proxyHost, proxy.host, sizeof proxyHost);
            std::memcpy(proxyAuth, proxy.auth, sizeof proxyAuth);
            proxyPort = proxy.port;
        }
        const bool viaProxy = proxyHost[0] != 0;
        if (SndLibResult r = g_connector(viaProxy ? proxyHost : host, viaProxy ? proxyPort : port, &m_link))
            return r;
        char target[600];
        if (viaProxy) {
            // A proxy has to be told the whole URL, a server just the path. The port is written
            // only when it is not 80.
            if (port != 80)
                std::snprintf(target, sizeof target, "http://%s:%u%s", host, unsigned(port), path);
            else
                std::snprintf(target, sizeof target, "http://%s%s", host, path);
        } else {
            std::snprintf(target, sizeof target, "%s", path);
        }
        // Host and path are under 256 characters, each authorisation under 4096.
        char request[10240];
        // Icy-MetaData asks a Shoutcast server to mix titles into the stream; it answers with
        // icy-metaint, the distance between them.
        int at = std::snprintf(request, sizeof request,
                               "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: SndLib/22.2\r\nIcy-MetaData:1\r\n", target,
                               host);
        if (proxyAuth[0])
            at += std::snprintf(request + at, sizeof request - size_t(at), "Proxy-Authorization: Basic %s\r\n", proxyAuth);
        if (auth && auth[0] && port == ownPort && std::strcmp(host, ownHost) == 0)
            at += std::snprintf(request + at, sizeof request - size_t(at), "Authorization: Basic %s\r\n", auth);
        // Each connection serves one request, so the server's close can mark the end of a body
        // sent without a length.
        at += std::snprintf(request + at, sizeof request - size_t(at), "Connection: close\r\n\r\n");
        if (SndLibResult r = m_link->Send(request, uint32_t(at)))
            return r;

        char line[kSndLibNetLineMax + 1];
        uint32_t total = 0;
        if (SndLibResult r = ReadLine(line, sizeof line, &total))
            return r == kSndLibErrFileEof ? kSndLibErrHttp : r;
        if (SndLibResult r = SndLibParseStatusLine(line, &m_status))
            return r;
        const int32_t s = m_status;
        if (s == 301 || s == 302 || s == 303 || s == 305 || s == 307) {
            if (redirects >= kRedirectsMax)
                return kSndLibErrHttp;
            const char* location = nullptr;
            for (;;) {
                if (SndLibResult r = ReadLine(line, sizeof line, &total))
                    return r == kSndLibErrNetTimeout ? r : kSndLibErrHttp;
                // The blank line ends the headers; a redirect without a Location leads nowhere.
                if (!line[0])
                    return kSndLibErrHttp;
                if (StartsNoCase(line, "Location:")) {
                    location = line + 9;
                    while (*location == ' ' || *location == '\t')
                        ++location;
                    break;
                }
            }
            // Has to come before the relative case, which would take such a location for a file
            // name and append it to the current path.
            if (StartsNoCase(location, "https:") || StartsNoCase(location, "mms:"))
                return kSndLibErrUnsupported;
            if (StartsNoCase(location, "http://") || StartsNoCase(location, "http:\\") ||
                StartsNoCase(location, "//")) {
                char absolute[kSndLibNetLineMax + 8];
                // A location that starts with "//" names a host without a scheme, so "http:" is
                // put in front.
                std::snprintf(absolute, sizeof absolute, "%s%s", location[0] == '/' ? "http:" : "", location);
                char newHost[256], newPath[256];
                uint16_t newPort = 0;
                // Parsed into separate arrays, so host and path change only once the whole
                // location has proved usable.
                if (SndLibParseUrl(absolute, newHost, sizeof newHost, nullptr, 0, &newPort, newPath, sizeof newPath,
                                   nullptr, nullptr) != kSndLibOk)
                    return kSndLibErrHttp;
                if (newHost[0])
                    std::memcpy(host, newHost, sizeof newHost);
                std::memcpy(path, newPath, sizeof newPath);
                port = newPort;
            } else if (ResolveRelative(location, path, 256) != kSndLibOk) {
                return kSndLibErrHttp;
            }
            (void)url;
            continue;
        }
        // Only 200 goes on to the body; other success codes end in the default case as errors.
        switch (s) {
        case 200:
            break;
        case 401:
        case 403:
            return kSndLibErrHttpAccess;
        case 404:
            return kSndLibErrFileNotFound;
        case 407:
            return kSndLibErrHttpProxyAuth;
        case 408:
            return kSndLibErrHttpTimeout;
        default:
            return s >= 500 && s <= 505 ? kSndLibErrHttpServer : kSndLibErrHttp;
        }
        for (;;) {
            if (SndLibResult r = ReadLine(line, sizeof line, &total))
                return r == kSndLibErrNetTimeout ? r : kSndLibErrHttp;
            if (!line[0])
                break;
            if (SndLibResult r = Header(line))
                return r;
        }
        break;
    }
    // Without a header that set protocol 1 or 3 the hint is 4. Otherwise the end of the path
    // decides, without regard to case, and a path with neither ending keeps the 0 set by
    // DeviceOpen.
    if (m_protocol != 1 && m_protocol != 3) {
        m_hint = 4;
    } else {
        const size_t n = std::strlen(path);
        if (n >= 4 && StartsNoCase(path + n - 4, ".ogg"))
            m_hint = 3;
        else if (n >= 4 && StartsNoCase(path + n - 4, ".mp3"))
            m_hint = 4;
    }
    if (m_metaInterval) {
        // The first metadata block comes after a full interval of audio, so counting starts at the
        // interval and not at 0.
        m_metaLeft = m_metaInterval;
        if (!m_meta && !(m_meta = static_cast<char*>(SndLibMemAlloc(kSndLibNetMetaBufferSize, __FILE__, __LINE__)))) {
            CloseLink();
            return kSndLibErrMemory;
        }
    }
    return kSndLibOk;
}

// Sets the whole body state anew before connecting, so the same object can be opened again. UTF-16
// names are refused.
SndLibResult SndLibNetFile::DeviceOpen(const void* name, uint32_t* size) {
    if (size)
        *size = kSndLibFileUnknownLength;
    if (!name || (m_flags.load() & kSndLibFileUtf16))
        return kSndLibErrInvalidParam;
    m_bodyLength = kSndLibFileUnknownLength;
    // -1 stands for undecided and lets the first telling header choose.
    m_protocol = -1;
    m_bodyPosition = 0;
    m_metaInterval = m_metaLeft = 0;
    m_chunked = m_chunkSeen = m_chunkEnded = false;
    m_chunkLeft = 0;
    m_hint = 0;
    char host[256], path[256], auth[4096];
    uint16_t port = 80;
    bool mms = false, secure = false;
    const char* url = static_cast<const char*>(name);
    if (SndLibResult r = SndLibParseUrl(url, host, sizeof host, auth, sizeof auth, &port, path, sizeof path, &mms,
                                        &secure))
        return r;
    // Neither is spoken here: a secure URL is not fetched in the clear.
    if (mms || secure)
        return kSndLibErrUnsupported;
    if (SndLibResult r = HttpOpen(url, host, path, auth, port)) {
        CloseLink();
        return r;
    }
    // Still the unknown length if no Content-Length came; the base then learns the length when a
    // fill meets the end.
    if (size)
        *size = m_bodyLength;
    return kSndLibOk;
}

// The tags stay until the destructor, so they can still be fetched after closing.
SndLibResult SndLibNetFile::DeviceClose() {
    CloseLink();
    SndLibMemFree(m_meta, __FILE__, __LINE__);
    m_meta = nullptr;
    return kSndLibOk;
}

// The CR LF closing the chunk before, the size line (extensions allowed),
// and at the last chunk its trailer.
SndLibResult SndLibNetFile::NextChunk() {
    char line[kChunkLineMax];
    // There is no closing line before the first chunk. For later ones it must be empty; anything
    // else means the count has gone wrong, and the stream ends here.
    if (m_chunkSeen) {
        if (ReadLine(line, sizeof line, nullptr) != kSndLibOk || line[0])
            return kSndLibErrFileEof;
    }
    m_chunkSeen = true;
    if (ReadLine(line, sizeof line, nullptr) != kSndLibOk)
        return kSndLibErrFileEof;
    uint64_t size = 0;
    int digits = 0;
    // Reads hexadecimal digits up to an extension or blank: "1A;x" gives 1 * 16 + 10 = 26.
    for (const char* p = line; *p; ++p, ++digits) {
        const char c = Lower(*p);
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c == ';' || c == ' ' || c == '\t')
            break;
        else
            return kSndLibErrFileEof;
        size = size * 16 + uint64_t(v);
        // Tested per digit, so the 64-bit size cannot overflow on a long line.
        if (size > 0x7FFFFFFF)
            return kSndLibErrFileEof;
    }
    if (!digits)
        return kSndLibErrFileEof;
    if (size == 0) {
        uint32_t total = 0;
        // The trailer is read for at most 64 lines and under the header byte cap, so a server
        // cannot keep the reader here without end.
        for (int i = 0; i < 64; ++i)
            if (ReadLine(line, sizeof line, &total) != kSndLibOk || !line[0])
                break;
        // Makes later reads report the end at once instead of looking for another size line.
        m_chunkEnded = true;
        return kSndLibErrFileEof;
    }
    m_chunkLeft = uint32_t(size);
    return kSndLibOk;
}

// Reads the block that sits between two stretches of audio and, if parse is set, turns its title
// and address into tags. It goes round DeviceRead, so its bytes do not count in m_bodyPosition.
SndLibResult SndLibNetFile::Metadata(bool parse) {
    if (m_hint != 4) {
        if (m_hint == 3 || m_hint == 0)
            return kSndLibOk;
        return kSndLibErrInvalidParam;
    }
    uint8_t length = 0;
    if (ReceiveExact(&length, 1) != kSndLibOk)
        return kSndLibErrNetSocket;
    // The length byte counts units of 16: 3 means 48 bytes, and the most is 255 * 16 = 4080. The
    // buffer must be larger than that, so that a zero remains behind the text for the string
    // searches.
    const uint32_t bytes = uint32_t(length) * 16;
    if (!m_meta)
        return kSndLibErrMemory;
    std::memset(m_meta, 0, kSndLibNetMetaBufferSize);
    if (bytes)
        if (SndLibResult r = ReceiveExact(m_meta, bytes))
            return r;
    // A length of 0 is common and means that nothing has changed; the tags stay as they are.
    if (!parse || !bytes)
        return kSndLibOk;
    if (!m_tags && !(m_tags = SndLibTagListCreate()))
        return kSndLibErrMemory;
    // Finds a value that starts after its key and runs to the next semicolon or the end of the
    // text, less the closing quote.
    auto field = [&](const char* key, const char** start, size_t* n) {
        const char* at = std::strstr(m_meta, key);
        if (!at)
            return false;
        *start = at + std::strlen(key);
        const char* end = std::strchr(*start, ';');
        *n = end ? size_t(end - *start) : std::strlen(*start);
        if (*n && (*start)[*n - 1] == '\'')
            --*n;
        return true;
    };
    const char* v = nullptr;
    size_t n = 0;
    char text[kSndLibNetMetaBufferSize];
    if (field("StreamTitle='", &v, &n)) {
        std::memcpy(text, v, n);
        text[n] = 0;
        // "A - B" becomes the artist "A" and the title "B". Text without the separator is stored
        // whole as the artist.
        char* dash = std::strstr(text, " - ");
        if (dash)
            *dash = 0;
        if (SndLibResult r = m_tags->Add(kTagShoutcast, "ARTIST", text, uint32_t(std::strlen(text)), kSndLibTagText, true))
            return r;
        if (dash)
            if (SndLibResult r =
                    m_tags->Add(kTagShoutcast, "TITLE", dash + 3, uint32_t(std::strlen(dash + 3)), kSndLibTagText, true))
                return r;
    }
    if (field("StreamUrl='", &v, &n)) {
        std::memcpy(text, v, n);
        text[n] = 0;
        if (SndLibResult r = m_tags->Add(kTagShoutcast, "StreamUrl", text, uint32_t(n), kSndLibTagText, true))
            return r;
    }
    return kSndLibOk;
}

// Cuts the request down until it crosses no chunk end, metadata block or body end, then does a
// single receive. A short count is therefore normal, and the base's FillBlock calls again for the
// rest.
SndLibResult SndLibNetFile::DeviceRead(void* buffer, uint32_t count, uint32_t* read) {
    if (read)
        *read = 0;
    if (!buffer)
        return kSndLibErrInvalidParam;
    if (m_chunked) {
        if (m_chunkEnded)
            return kSndLibErrFileEof;
        if (m_chunkLeft == 0)
            if (SndLibResult r = NextChunk())
                return r;
        if (count == 0)
            return kSndLibErrFileEof;
        // The limits stack up: a request for 8192 with 5000 left in the chunk and 3000 until the
        // metadata comes down to 3000.
        count = std::min(count, m_chunkLeft);
    }
    if (m_metaInterval) {
        if (m_metaLeft == 0) {
            if (SndLibResult r = Metadata(true))
                return r;
            // Starts the next stretch only after the block has been read in full; a failed block
            // ends this read with its error.
            m_metaLeft = m_metaInterval;
        }
        count = std::min(count, m_metaLeft);
    }
    if (m_bodyLength != kSndLibFileUnknownLength) {
        if (m_bodyPosition >= m_bodyLength)
            return kSndLibErrFileEof;
        count = std::min(count, m_bodyLength - m_bodyPosition);
    }
    count = std::min(count, kBodyPiece);
    if (count == 0)
        return kSndLibOk;
    uint32_t got = 0;
    const SndLibResult r = ReceiveSome(buffer, count, &got);
    got = std::min(got, count);
    // All counters go down by what really arrived, not by what was asked, or the next chunk line
    // or metadata block would be looked for in the wrong place.
    m_bodyPosition += got;
    if (m_metaInterval)
        m_metaLeft -= got;
    if (m_chunked)
        m_chunkLeft -= got;
    if (read)
        *read = got;
    return r;
}

// Moves forward by reading and discarding, as there is no way to ask the server for another
// position here. Going back is refused.
SndLibResult SndLibNetFile::DeviceSeek(uint32_t position) {
    if (position < m_bodyPosition)
        return kSndLibErrFileCouldNotSeek;
    if (position == m_bodyPosition)
        return kSndLibOk;
    auto* piece = static_cast<uint8_t*>(SndLibMemAlloc(kSeekPiece, __FILE__, __LINE__));
    if (!piece)
        return kSndLibErrMemory;
    SndLibResult result = kSndLibOk;
    while (m_bodyPosition < position) {
        // Handled here and not left to DeviceRead, which would turn the skipped titles into tags.
        if (m_metaInterval && m_metaLeft == 0) {
            if (Metadata(false) != kSndLibOk) {
                result = kSndLibErrFileCouldNotSeek;
                break;
            }
            m_metaLeft = m_metaInterval;
        }
        uint32_t got = 0;
        const SndLibResult r = DeviceRead(piece, std::min(kSeekPiece, position - m_bodyPosition), &got);
        // End of file is accepted as long as bytes came with it; a read without any means that the
        // position cannot be reached.
        if ((r != kSndLibOk && r != kSndLibErrFileEof) || got == 0) {
            result = kSndLibErrFileCouldNotSeek;
            break;
        }
    }
    SndLibMemFree(piece, __FILE__, __LINE__);
    return result;
}
