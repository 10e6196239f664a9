/*
 * Sends a crash report as plain-text mail by speaking SMTP directly over a socket. CrashMailStart
 * builds the parameters from the stored settings and its arguments, CrashMailSend connects, and
 * Exchange holds the dialogue, using Conn for timed reads and writes and BodyWriter for the
 * message text. The sender and recipients must be set before a send. One deadline covers
 * connecting and the whole dialogue.
 */
#include "App/AppCrashMail.h"

#include <cstdio>
#include <cstring>

#include "Platform/PlatSocket.h"

namespace {

// Fixed buffers: the sender may run inside a crash, where the heap is suspect.
char s_host[256];
// Also supplies the helo domain, the From line and the fallback reply address.
char s_sender[128];
char s_recipients[512];
char s_reply[128];

// Null becomes an empty string, and a value longer than cap - 1 characters is cut; the result is
// zero-terminated.
void CopySetting(char* dst, size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// Sender and recipients are placed inside SMTP command lines, where a line break would start a new
// command. CrashMailSend refuses such settings.
bool HasLineBreak(const char* s) {
    return std::strpbrk(s, "\r\n") != nullptr;
}

// A header value must stay on its own line.
void OneLine(char* s) {
    for (; *s; ++s)
        if (*s == '\r' || *s == '\n')
            *s = ' ';
}

struct Conn {
    int sock;
    // A point in time and not a duration, so slow steps use up the time of later ones.
    u64 deadline;
    // Received bytes that no Await has consumed yet; len counts them.
    char buf[1461];
    u32 len;

    // Returns 0 once the deadline has passed, without wrapping below zero; Send and Await treat
    // that as failure.
    u32 Remaining() const {
        u64 now = PlatSocketNowMs();
        return now >= deadline ? 0 : u32(deadline - now);
    }

    bool Send(const void* data, size_t n) {
        u32 left = Remaining();
        return left && PlatSocketSendAll(sock, data, n, left);
    }
    bool Send(const char* text) { return Send(text, std::strlen(text)); }

    // Waits for a reply line starting with `pattern` ("?" matches any
    // character); other positive lines are skipped. A 4xx or 5xx reply, a
    // closed connection or the deadline is a failure.
    bool Await(const char* pattern) {
        for (;;) {
            char* eol;
            while ((eol = static_cast<char*>(std::memchr(buf, '\n', len))) != nullptr) {
                u32 lineLen = u32(eol - buf) + 1;
                bool refused = buf[0] == '4' || buf[0] == '5';
                // The patterns in use are four characters long, so a shorter line, line feed
                // included, cannot match.
                bool match = lineLen >= 4;
                for (u32 i = 0; match && pattern[i]; ++i)
                    match = pattern[i] == '?' || pattern[i] == buf[i];
                // The line is removed before its result is returned, so the next Await begins at
                // the reply after it.
                std::memmove(buf, buf + lineLen, len - lineLen);
                len -= lineLen;
                if (refused)
                    return false;
                if (match)
                    return true;
            }
            if (len >= sizeof buf - 1)
                len = 0;  // a line longer than the buffer is no reply we wait for
            u32 left = Remaining();
            if (!left)
                return false;
            int got = PlatSocketReceive(sock, buf + len, sizeof buf - 1 - len, left);
            if (got <= 0)
                return false;
            len += u32(got);
        }
    }
};

// Body text with CRLF line ends and a doubled dot at the start of a line, so
// that no line of the report can end the message early.
struct BodyWriter {
    Conn* conn;
    char out[4096];
    u32 n;
    bool lineStart;
    bool ok;

    // Sends the full buffer to make room. Once a send has failed, ok stays false and later text is
    // dropped.
    void Put(char c) {
        if (n == sizeof out && !Flush())
            return;
        out[n++] = c;
    }
    bool Flush() {
        if (n && ok)
            ok = conn->Send(out, n);
        n = 0;
        return ok;
    }
    void Write(const char* s) {
        for (; *s && ok; ++s) {
            char c = *s;
            if (c == '\r' || c == '\n') {
                // A CRLF pair counts as one line end; a lone CR or LF is widened to a pair.
                if (c == '\r' && s[1] == '\n')
                    ++s;
                Put('\r');
                Put('\n');
                lineStart = true;
                continue;
            }
            // The receiving server removes the first dot of such a line, so ".x" is sent as "..x"
            // and arrives unchanged. lineStart carries over between calls, as a line may be built
            // from several.
            if (lineStart && c == '.')
                Put('.');
            Put(c);
            lineStart = false;
        }
    }
};

// Runs in lockstep: each command waits for the reply to the one before it, beginning with the
// server's greeting. A refusal at any point, even of a single recipient, fails the whole mail.
bool Exchange(Conn& c, const CrashMailParams* p) {
    const char* at = std::strchr(s_sender, '@');
    const char* domain = at ? at + 1 : s_sender;
    char line[700];
    std::snprintf(line, sizeof line, "helo %s\r\n", domain);
    if (!c.Await("2?? ") || !c.Send(line))
        return false;
    std::snprintf(line, sizeof line, "mail from:<%s>\r\n", s_sender);
    if (!c.Await("2?? ") || !c.Send(line))
        return false;
    const char* cursor = s_recipients;
    bool any = false;
    // Splits the list at semicolons, skipping leading spaces and empty entries. "one; two" gives
    // two rcpt commands, the second after stepping over the space.
    while (*cursor) {
        while (*cursor == ' ')
            ++cursor;
        const char* end = std::strchr(cursor, ';');
        size_t len = end ? size_t(end - cursor) : std::strlen(cursor);
        if (len) {
            std::snprintf(line, sizeof line, "rcpt to:<%.*s>\r\n", int(len), cursor);
            if (!c.Await("2?? ") || !c.Send(line))
                return false;
            any = true;
        }
        cursor += len + (end ? 1 : 0);
    }
    // The first wait takes the reply to the last recipient; 354 is the server's permission to send
    // the text.
    if (!any || !c.Await("2?? ") || !c.Send("data\r\n") || !c.Await("354 "))
        return false;

    // Copies, because the parameters are const and the line breaks must be replaced before the
    // values go into the message.
    char subject[sizeof p->subject];
    char reply[sizeof p->replyAddress];
    CopySetting(subject, sizeof subject, p->subject);
    CopySetting(reply, sizeof reply, p->replyAddress);
    OneLine(subject);
    OneLine(reply);
    BodyWriter w{&c, {}, 0, true, true};
    w.Write("From: ");
    w.Write(s_sender);
    w.Write(" <");
    w.Write(s_sender);
    w.Write(">\r\nTo: ");
    w.Write(s_recipients);
    w.Write("\r\nSubject: ");
    w.Write(subject);
    w.Write("\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n");
    w.Write(p->reportText ? p->reportText : "");
    w.Write("\r\n*--> Email from <--*\r\n");
    w.Write(reply);
    w.Write("\r\n\r\n");
    w.Write(p->notes);
    // The closing dot must stand on its own line, so a line end is added unless the text already
    // has one.
    if (!w.lineStart)
        w.Write("\r\n");
    // Flushed first to keep the order. The dot bypasses BodyWriter, which would double it.
    if (!w.Flush() || !c.Send(".\r\n"))
        return false;
    // Only the server's acceptance of the message counts as sent.
    if (!c.Await("2?? "))
        return false;
    // The mail is already accepted, so a failure here does not change the result.
    c.Send("quit\r\n");
    return true;
}

}  // namespace

void CrashMailSetHost(const char* hostEntry) {
    CopySetting(s_host, sizeof s_host, hostEntry);
}

void CrashMailSetSender(const char* address) {
    CopySetting(s_sender, sizeof s_sender, address);
}

void CrashMailSetRecipients(const char* list) {
    CopySetting(s_recipients, sizeof s_recipients, list);
}

void CrashMailSetReplyAddress(const char* address) {
    CopySetting(s_reply, sizeof s_reply, address);
}

const char* CrashMailGetHost() {
    return s_host;
}

u32 CrashMailSend(const CrashMailParams* p) {
    if (!p->host[0] || !s_sender[0] || !s_recipients[0] || HasLineBreak(s_sender) || HasLineBreak(s_recipients))
        return 1;
    u32 addrs[16];
    int count = PlatSocketResolveIPv4(p->host, addrs, 16);
    Conn c;
    // A limit of 0 selects the default.
    c.deadline = PlatSocketNowMs() + (p->timeLimitMs ? p->timeLimitMs : CRASH_MAIL_TIME_LIMIT_MS);
    c.len = 0;
    // Tries the addresses in turn until one connects. The first connection decides the result: a
    // failed exchange is not repeated at the next address.
    for (int i = 0; i < count; ++i) {
        u32 left = c.Remaining();
        if (!left)
            break;
        c.sock = PlatSocketConnect(addrs[i], u16(p->port), left);
        if (c.sock == PLAT_SOCKET_INVALID)
            continue;
        // The shared server port picks its service by the first byte.
        const char selector = 0x08;
        // Port 25 starts with SMTP at once; any other port gets the selector byte first.
        bool sent = (p->port == 25 || c.Send(&selector, 1)) && Exchange(c, p);
        PlatSocketClose(c.sock);
        return sent ? 0 : 1;
    }
    return 1;
}

u32 CrashMailStart(const char* title, const char* hostEntry, const char* moduleName, const char* sourceFile,
                   int line, const char* notes, const char* reportText, bool includeReply) {
    CrashMailParams p{};
    p.reportText = reportText;
    p.timeLimitMs = CRASH_MAIL_TIME_LIMIT_MS;
    const char* entry = hostEntry ? hostEntry : "";
    const char* colon = std::strchr(entry, ':');
    size_t hostLen = colon ? size_t(colon - entry) : std::strlen(entry);
    // A host that would leave no room for its zero is refused. The terminator comes from the
    // zeroed p.
    if (hostLen >= sizeof p.host)
        return 1;
    std::memcpy(p.host, entry, hostLen);
    p.port = 25;
    if (colon) {
        u32 port = 0;
        const char* d = colon + 1;
        // Stops as soon as the value passes 65535, so a long number cannot overflow: "99999999999"
        // stops at 99999 and is refused below. An empty port, as in "name:", stays 0 and is
        // refused too.
        for (; *d >= '0' && *d <= '9' && port <= 65535; ++d)
            port = port * 10 + u32(*d - '0');
        if (*d || port == 0 || port > 65535)
            return 1;
        p.port = port;
    }
    CopySetting(p.replyAddress, sizeof p.replyAddress, includeReply && s_reply[0] ? s_reply : s_sender);
    const char* file = sourceFile ? sourceFile : "";
    // Keeps what follows the last slash of either kind, so the subject shows the file name without
    // its folders.
    for (const char* s = file; *s; ++s)
        if (*s == '/' || *s == '\\')
            file = s + 1;
    bool hasNotes = notes && *notes;
    std::snprintf(p.subject, sizeof p.subject, "Error:%s %s (%s:%u)%s", title ? title : "", moduleName ? moduleName : "",
                  file, unsigned(line), hasNotes ? " (notes)" : "");
    if (hasNotes)
        std::snprintf(p.notes, sizeof p.notes, "User notes:\r\n%s\r\n", notes);
    return CrashMailSend(&p);
}
