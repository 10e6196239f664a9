// Requests to the login server, run strictly one at a time, and the account
// state they leave behind.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Base/crypt/Entropy.h"
#include "Base/crypt/GcDigest.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Net/Login/GcPortal.h"
#include "Net/Msg/Msg.h"

namespace {

// The queue owns its requests, and only the head is worked on. A request goes from state 0 (to be
// started) to 2 (waiting for its connection) and 3 (sent, waiting for the reply);
// GcTransactionFinish puts it in state 1. A result other than 0 ends it from whatever state it is
// in. Step then calls Complete and deletes it, and the destructor unlinks it, which makes the next
// one the head.
GcTransaction* s_head = nullptr;
GcTransaction* s_tail = nullptr;
u32 s_serial = 0;

// Account state.
char16_t s_extra[20];
// The digest of the last successful log-in, or of a credential change since. It lets GcLogin run
// again without the password, and counts only while s_haveDigest is set.
u8 s_digest[20];
bool s_haveDigest = false;
char16_t s_accountName[64];
char16_t s_characterName[20];
char16_t s_reconnectName[20];
i32 s_homeRegion = 0;
// A log-in sets both regions; a travel moves only the current one.
i32 s_currentRegion = 0;
u8 s_accountId[16];
u8 s_characterId[16];
u32 s_accountType = 0;
u32 s_accountStatus = 0;
u64 s_contentFlags = 0;
u64 s_featureFlags = 0;
u32 s_accountCounter = 0;
std::vector<GcCharacter> s_characters;
std::vector<GcNotice> s_notices;
// Each entry packs an id in the low 16 bits and its count in the high 16: 0x00030007 is 3 of id 7.
// The list must stay sorted by id, as GcGetAccountServiceCount searches it by halves.
std::vector<u32> s_serviceCounts;

constexpr auto Read32 = GcReqRead32;

// Cuts to chars - 1 characters and fills the rest with zeros, so the result is terminated and
// whole buffers can be compared or copied. With room for 4, "abcdef" becomes "abc" and a zero. A
// null text gives all zeros.
void CopyText(char16_t* out, u32 chars, const char16_t* in) {
    u32 i = 0;
    for (; in && in[i] && i + 1 < chars; ++i)
        out[i] = in[i];
    for (; i < chars; ++i)
        out[i] = 0;
}

void CopyLower(char16_t* out, u32 chars, const char16_t* in) {
    CopyText(out, chars, in);
    // Only A to Z change; other letters keep their case.
    for (u32 i = 0; i < chars; ++i)
        if (out[i] >= u'A' && out[i] <= u'Z')
            out[i] = char16_t(out[i] + 32);
}

// Also works for a request that was never queued: its links are null and it is neither head nor
// tail, so the list stays as it is.
void Unlink(GcTransaction* t) {
    if (t->prev)
        t->prev->next = t->next;
    else if (s_head == t)
        s_head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    else if (s_tail == t)
        s_tail = t->prev;
    t->prev = t->next = nullptr;
}

// Returns false when the request must wait.
bool Step(GcTransaction* t) {
    // With the connection already up, one call runs a request from state 0 through Send to state
    // 3. A cancelled request skips the loop and goes straight to Complete.
    while (t->result == 0 && t->state != 1) {
        const u32 state = t->state;
        switch (t->state) {
        case 0:
            // A Start that returns 0 leaves the state at 0, so it is called again at the next
            // pump.
            if (!t->Start())
                return false;
            t->state = 2;
            break;
        case 2: {
            u32 key = 0;
            const i32 c = GcGetServerConnection(t->serverKind, &key);
            // -1 means the connection is still being made, so the request waits. Another value but
            // 0 is the reason there is none, and becomes the result.
            if (c == -1)
                return false;
            if (c) {
                t->result = u32(c);
                break;
            }
            // The key is kept so that state 3 can tell this connection from a later one, on which
            // the reply would not come.
            t->connKey = key;
            t->Send();
            t->state = 3;
            break;
        }
        case 3: {
            u32 key = 0;
            const i32 c = GcGetServerConnection(t->serverKind, &key);
            if (c == 0 && key == t->connKey)
                return false;
            // The game connection tells why it ended; a login connection that
            // is gone, replaced or not up again will never bring the reply.
            t->result = t->serverKind == GC_SERVER_GAME && c > 0 ? u32(c) : GC_RESULT_LOST;
            break;
        }
        default:
            ASSERT_MSG(false, "request in an unknown state");
        }
        // Each turn that does not return must change the state or set a result, or the loop would
        // spin for good.
        ASSERT(t->state != state || t->result != 0);
    }
    // The request is still the head of the queue here. Complete must therefore not pump, or this
    // same request would be completed and deleted twice.
    t->Complete();
    if (t->result == 14 || (t->kind & GC_KIND_STATE)) {
        const u32 v = GcIsLoggedIn();
        GcPost(0, GC_EVENT_LOGGED_IN, &v, 4);
    }
    // The destructor takes it out of the queue; GcTransactionPump notices this by the changed
    // head.
    delete t;
    return true;
}

// ---------------------------------------------------------------------------

struct LoginRequest final : GcTransaction {
    GcLoginResult r{};
    char16_t email[64]{};
    char16_t password[100]{};
    u8 credential[20]{};
    bool namedCharacter = false;
    bool withTicket = false;
    u8 userId[16]{};
    u8 ticket[16]{};

    LoginRequest() : GcTransaction(0x01, GC_SERVER_AUTH) {}
    ~LoginRequest() override { CptWipe(password, sizeof password); }

    u32 Start() override { return GcStartDefaultLogin(); }

    void Send() override {
        kind |= GC_KIND_STATE;
        // This empties the current character's name, which GcLogin and GcLoginWithTicket have by
        // now copied into r.characterName.
        GcClearSession();
        u32 challenge;
        EntropyGet4(&challenge);
        u8 response[20];
        GcResponseDigest(challenge, GcAuthServerChallenge(), credential, response);
        const auto P = [](const void* p) { return reinterpret_cast<MsgArg>(p); };
        // One of three forms is sent: the ticket, the password beside the response if the server
        // asks for it, or the response alone. The number given to GcAuthSend must match the length
        // of its list.
        if (withTicket) {
            const MsgArg m[] = {56, serial, P(userId), P(ticket), P(r.characterName), P(r.extra)};
            GcAuthSend(m, 6);
        } else if (GcAuthWantsPassword()) {
            const MsgArg m[] = {18, serial, challenge, P(response), P(email), P(password),
                                P(r.characterName), P(r.extra)};
            GcAuthSend(m, 8);
        } else {
            const MsgArg m[] = {4, serial, challenge, P(response), P(email), P(r.characterName),
                                P(r.extra)};
            GcAuthSend(m, 7);
        }
        // The password is needed only for the message just sent.
        CptWipe(password, sizeof password);
    }

    void OnAddress(const ExeSockAddr* addr, i32 territory) override {
        r.address = *addr;
        r.region = territory;
    }

    void Complete() override {
        r.result = result;
        if (result == 0) {
            // The region is the reply's, or the one OnAddress put over it when the log-in ended
            // with an address.
            s_homeRegion = s_currentRegion = r.region;
            std::memcpy(s_accountId, r.accountId, 16);
            std::memcpy(s_characterId, r.characterId, 16);
            s_accountType = r.accountType;
            s_contentFlags = r.contentFlags;
            s_featureFlags = r.featureFlags;
            s_accountCounter = r.accountCounter;
            std::memcpy(s_accountName, r.accountName, sizeof s_accountName);
            std::memcpy(s_extra, r.extra, sizeof s_extra);
            // A ticket login leaves no digest to log in again with.
            if (!withTicket) {
                std::memcpy(s_digest, credential, 20);
                s_haveDigest = true;
            }
            std::memcpy(s_characterName, r.characterName, sizeof s_characterName);
            // Without a name from the caller or an earlier session, the first listed character
            // becomes the current one.
            if (!s_characterName[0] && !s_characters.empty())
                std::memcpy(s_characterName, s_characters[0].name, sizeof s_characterName);
            // A login finished with a game server's address: the current
            // character is still in a map there.
            if (r.address.family == 2 && r.address.addr != 0)
                std::memcpy(s_reconnectName, s_characterName, sizeof s_reconnectName);
            if (!namedCharacter) {
                const MsgArg m[] = {14, 1};
                GcAuthSend(m, 2);
            }
        }
        GcPost(0, GC_EVENT_LOGIN, &r, sizeof r);
    }
};

// Finds the log-in a message is for, or null when it is gone or not waiting for a reply. The cast
// rests on the kind number alone, so no other queued class may use 0x01.
LoginRequest* WaitingLogin(u32 serial) {
    GcTransaction* t = GcTransactionFind(serial);
    if (!t || t->state != 3 || (t->kind & 0xFFFF) != 0x01)
        return nullptr;
    return static_cast<LoginRequest*>(t);
}

}  // namespace

// ---------------------------------------------------------------------------

GcTransaction::GcTransaction(u32 kindWord, u32 server)
    : kind(kindWord | GC_KIND_FLAG), serverKind(server) {
    // The serial ties a reply to its request. When the counter wraps it skips 0, so 0 never names
    // a request.
    if (++s_serial == 0)
        s_serial = 1;
    serial = s_serial;
}

GcTransaction::~GcTransaction() { Unlink(this); }

u32 GcTransaction::Start() {
    ASSERT(serverKind == GC_SERVER_AUTH);
    GcConnSelectLogin(1, nullptr);
    return 1;
}

u32 GcStartDefaultLogin() {
    ExeSockAddr remembered;
    GcConnLoadRememberedAddress(&remembered);
    GcConnSelectLogin(0, &remembered);
    return 1;
}

void GcTransaction::OnString(const char16_t*) {}
void GcTransaction::OnAddress(const ExeSockAddr*, i32) {}

void GcTransactionQueue(GcTransaction* t) {
    // The test against s_head catches a request that is queued alone, since its two links are null
    // as well. From here on the queue owns the request.
    ASSERT(t && !t->prev && !t->next && s_head != t);
    t->prev = s_tail;
    if (s_tail)
        s_tail->next = t;
    else
        s_head = t;
    s_tail = t;
}

// Goes on as long as requests complete and stops at the first that must wait, so the ones behind
// it do not start before it has ended.
void GcTransactionPump() {
    while (s_head) {
        GcTransaction* head = s_head;
        Step(head);
        if (s_head == head)
            return;
    }
}

void GcCancelRequests(u32 kind) {
    // Without the high bits only the kind number is compared, so requests that merely share a flag
    // are spared.
    GcTransactionCancel(kind & 0xFFFF);
    if (kind == 0x01)
        GcPortalCancelLogin();
    GcTransactionPump();
}

// A request matches when it shares a high flag bit with the mask or has the mask's low half as its
// kind number. 0x60000000 thus hits travel and game connect requests through 0x40000000, and its
// 0x20000000 also drops the game connection. Matches are only marked; Complete follows at the next
// pump. A result already set is kept, but a request that finished with 0 and was not yet pumped
// becomes cancelled.
void GcTransactionCancel(u32 mask) {
    for (GcTransaction* t = s_head; t; t = t->next)
        if ((t->kind & mask & 0xFFFF0000) || (t->kind & 0xFFFF) == (mask & 0xFFFF))
            if (t->result == 0)
                t->result = GC_RESULT_CANCELLED;
    if (mask & 0x20000000)
        GcGameDrop();
}

GcTransaction* GcTransactionFind(u32 serial) {
    for (GcTransaction* t = s_head; t; t = t->next)
        if (t->serial == serial)
            return t;
    return nullptr;
}

u32 GcTransactionFinish(u32 serial, u32 result) {
    GcTransaction* t = GcTransactionFind(serial);
    // Only a request waiting for its reply can be finished, so a second finish has no effect and
    // returns 0. A return of 0 can also mean that it was finished with a failure.
    if (!t || t->state != 3)
        return 0;
    t->state = 1;
    t->result = result;
    return result == 0;
}

void GcTransactionDeliverString(u32 serial, const char16_t* text) {
    GcTransaction* t = GcTransactionFind(serial);
    if (t && t->state == 3)
        t->OnString(text);
}

void GcTransactionDeliverAddress(u32 serial, const ExeSockAddr* addr, i32 territory, u32 result) {
    GcTransaction* t = GcTransactionFind(serial);
    if (t && t->state == 3) {
        // The address must be handed over first, because finishing ends state 3. It is delivered
        // whatever the result, and the request ends in either case.
        t->OnAddress(addr, territory);
        GcTransactionFinish(serial, result);
    }
}

i32 GcGetServerConnection(u32 serverKind, u32* outKey) {
    if (serverKind == GC_SERVER_GAME)
        return GcGameConnection(outKey);
    ASSERT(serverKind == GC_SERVER_AUTH);
    return GcAuthConnection(outKey);
}

u32 GcPendingCount() {
    u32 n = 0;
    for (GcTransaction* t = s_head; t; t = t->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------

void GcLogin(const char16_t* email, const char16_t* password, const char16_t* character,
             const char16_t* extra) {
    // The mask lacks only 0x20000000: all queued requests are cancelled while the game connection
    // stays. They stand before the new log-in in the queue, so they complete first.
    GcTransactionCancel(0xDFFFFFFF);
    auto* t = new LoginRequest;
    // Stored credentials are used only when all three texts are empty. A character name does not
    // count, so another character can be chosen without typing the password again.
    const bool reuse = !(email && email[0]) && !(password && password[0]) && !(extra && extra[0]);
    if (reuse && s_haveDigest) {
        std::memcpy(t->credential, s_digest, 20);
        CopyText(t->email, 64, s_accountName);
        CopyText(t->r.extra, 20, s_extra);
    } else {
        CopyLower(t->email, 64, email);
        CopyText(t->password, 100, password);
        CopyText(t->r.extra, 20, extra);
        // Made from the lower-cased address and the cut password, the same texts that Send puts in
        // the message.
        GcCredentialDigest(t->email, t->password, t->credential);
    }
    t->namedCharacter = character && character[0];
    CopyText(t->r.characterName, 20, t->namedCharacter ? character : s_characterName);
    GcTransactionQueue(t);
    // The request may already be complete and deleted when this returns, so t must not be used
    // after it.
    GcTransactionPump();
}

void GcRelogin() { GcLogin(nullptr, nullptr, nullptr, nullptr); }

void GcLoginWithTicket(const u8 userId[16], const u8 ticket[16], bool namedCharacter,
                       const char16_t* character, const char16_t* email, const char16_t* extra) {
    auto* t = new LoginRequest;
    // The credential stays all zero in this form: Send uses the ticket instead, and Complete
    // leaves the stored digest alone.
    t->withTicket = true;
    std::memcpy(t->userId, userId, 16);
    std::memcpy(t->ticket, ticket, 16);
    // The portal path leaves the e-mail and extra field to the account state.
    CopyLower(t->email, 64, email ? email : s_accountName);
    CopyText(t->r.extra, 20, extra && extra[0] ? extra : s_extra);
    t->namedCharacter = namedCharacter;
    CopyText(t->r.characterName, 20, namedCharacter ? character : s_characterName);
    GcTransactionQueue(t);
    GcTransactionPump();
}

void GcLoginOnCharacter(const u8* m) {
    LoginRequest* t = WaitingLogin(Read32(m + 4));
    if (!t || s_characters.size() >= GC_CHARACTER_MAX)
        return;
    GcCharacter c{};
    std::memcpy(c.id, m + 8, 16);
    c.flags = Read32(m + 24);
    std::memcpy(c.name, m + 28, sizeof c.name);
    // The name comes from the network and may fill its 20 characters, so the terminator is forced.
    c.name[19] = 0;
    c.dataSize = Read32(m + 68);
    // The size is the server's word and must be checked before the copy. A character with more
    // than 64 bytes of data is left out of the list as a whole.
    if (c.dataSize > sizeof c.data)
        return;
    std::memcpy(c.data, m + 72, c.dataSize);
    s_characters.push_back(c);
}

void GcLoginOnReply(const u8* m) {
    LoginRequest* t = WaitingLogin(Read32(m + 4));
    if (!t)
        return;
    GcLoginResult& r = t->r;
    r.region = i32(Read32(m + 8));
    r.accountType = Read32(m + 12);
    std::memcpy(&r.contentFlags, m + 16, 8);
    std::memcpy(&r.featureFlags, m + 24, 8);
    std::memcpy(r.accountId, m + 32, 16);
    std::memcpy(r.characterId, m + 48, 16);
    r.accountCounter = Read32(m + 64);
    const u32 bytes = Read32(m + 68);
    s_serviceCounts.clear();
    // The area for the counts is 200 bytes long, at offsets 72 to 271, so at most 50 entries are
    // read whatever length the record states. An incomplete last entry is skipped: a length of 10
    // gives 2.
    for (u32 i = 0; i + 4 <= bytes && i < 200; i += 4)
        s_serviceCounts.push_back(Read32(m + 72 + i));
    std::sort(s_serviceCounts.begin(), s_serviceCounts.end(),
              [](u32 a, u32 b) { return (a & 0xFFFF) < (b & 0xFFFF); });
    r.byteValue = Read32(m + 272);
    r.value = Read32(m + 276);
    // The account name is the address the log-in was made with, not a field read from the reply.
    CopyText(r.accountName, 64, t->email);
}

void GcLoginOnStatus(u32 serial, u32 status) {
    if (LoginRequest* t = WaitingLogin(serial)) {
        t->r.accountStatus = status;
        // Stored at once and not in Complete, so the status holds even if the log-in then fails.
        // GcChangeEmail reads it to decide whether to adopt the new credentials.
        s_accountStatus = status;
        GcPost(0, GC_EVENT_STATUS, &status, 4);
    }
}

void GcLoginOnMarker(u32 serial, const u8 bytes[12]) {
    if (LoginRequest* t = WaitingLogin(serial)) {
        t->r.marker = 1;
        std::memcpy(t->r.extraBytes, bytes, 12);
    }
}

void GcLoginOnFinish(u32 serial, u32 v1, u32 v2, u32 result) {
    if (LoginRequest* t = WaitingLogin(serial)) {
        t->r.finishValues[0] = v1;
        t->r.finishValues[1] = v2;
        // Ends the log-in without an address; GcTransactionDeliverAddress is the other way to end
        // it, and the one that fills r.address.
        GcTransactionFinish(serial, result);
    }
}

// Run as a log-in or account creation is sent, and at log-out. The digest, account name and extra
// field stay, so that GcRelogin still has what it needs.
void GcClearSession() {
    s_characterName[0] = 0;
    s_reconnectName[0] = 0;
    std::memset(s_characterId, 0, sizeof s_characterId);
    s_serviceCounts.clear();
    s_notices.clear();
    GcPrefsOnSession();
}

void GcLogOut() {
    // Open requests are cancelled and completed before the login connection is logged out.
    GcTransactionCancel(0xFFFFFFFF);
    GcTransactionPump();
    GcAuthLogOut();
    GcClearSession();
    const u32 v = GcIsLoggedIn();
    GcPost(0, GC_EVENT_LOGGED_IN, &v, 4);
    s_characters.clear();
    s_contentFlags = s_featureFlags = 0;
    // After this GcRelogin finds no digest to reuse and goes on with empty texts.
    CptWipe(s_digest, sizeof s_digest);
    s_haveDigest = false;
}

// Needs a current character's name as well as a logged-in connection, which is why emptying the
// name in GcClearSession is enough to make this 0.
u32 GcIsLoggedIn() { return s_characterName[0] && GcAuthIsLoggedIn() ? 1 : 0; }
i32 GcGetHomeRegion() { return s_homeRegion; }
u32 GcGetAccountType() { return s_accountType; }
u32 GcCharacterCount() { return u32(s_characters.size()); }

u32 GcGetCharacter(u32 index, GcCharacter* out) {
    if (index >= s_characters.size()) {
        *out = GcCharacter{};
        return 0;
    }
    *out = s_characters[index];
    return 1;
}

void GcNoticeAdd(const u8* m, bool announce) {
    if (s_notices.size() >= GC_NOTICE_MAX) {
        LogPrintfA(2, "Account notice dropped: %u kept", GC_NOTICE_MAX);
        return;
    }
    GcNotice n{};
    n.value = Read32(m + 4);
    n.fileTime = TimeSecondsToFileTime(Read32(m + 8));
    std::memcpy(n.id, m + 12, 16);
    std::memcpy(n.name, m + 28, sizeof n.name);
    std::memcpy(n.sender, m + 68, sizeof n.sender);
    std::memcpy(n.text, m + 108, sizeof n.text);
    // Texts that fill their areas would arrive without an end, so the last character of each is
    // set to zero.
    n.name[19] = n.sender[19] = n.text[255] = 0;
    s_notices.push_back(n);
    if (announce)
        GcPost(0, GC_EVENT_NOTICE_ADDED, n.id, 16);
}

void GcNoticesEnd(u32 value) {
    if (value) {
        // Uses the size of the event that message 13 makes, 2056 bytes, with just the value filled
        // in and both texts empty.
        u8 body[8 + 2 * 512 * sizeof(char16_t)] = {};
        std::memcpy(body, &value, 4);
        GcPost(0, GC_EVENT_NOTICE, body, sizeof body);
        return;
    }
    const u32 count = u32(s_notices.size());
    if (count)
        GcPost(0, GC_EVENT_NOTICES, &count, 4);
}

u32 GcNoticeCount() { return u32(s_notices.size()); }

u32 GcGetNotice(u32 index, GcNotice* out) {
    if (index >= s_notices.size()) {
        *out = GcNotice{};
        return 0;
    }
    *out = s_notices[index];
    return 1;
}

void GcGetAccountName(char16_t* out, u32 chars) {
    ASSERT(out && chars);
    CopyText(out, chars, s_accountName);
}

struct GameConnectRequest final : GcTransaction {
    struct {
        u32 result;
        u32 v1, v2;
        ExeSockAddr addr;
        u32 v3, v4, v5;
    } r{};
    // The struct is posted as the event's bytes, so its size is part of what listeners rely on.
    static_assert(sizeof r == 48);

    GameConnectRequest() : GcTransaction(0x10 | GC_KIND_TRAVEL, GC_SERVER_GAME) {}

    u32 Start() override {
        // One opening at a time: 0 makes Step wait and ask again at the next pump.
        if (GcGameIsOpening())
            return 0;
        GcGameClearPing();
        u8 hello[64] = {0, 5};
        const u16 len = 12;
        // The 64 bytes are filled without a gap: a 4-byte head, these five words to offset 24, the
        // account id, the character id at 40, and v4 and v5 in the last 8.
        const u32 head[5] = {AppGetBuildId(), 1, r.v1, r.v2, r.v3};
        std::memcpy(hello + 2, &len, 2);
        std::memcpy(hello + 4, head, 20);
        std::memcpy(hello + 24, s_accountId, 16);
        std::memcpy(hello + 40, s_characterId, 16);
        std::memcpy(hello + 56, &r.v4, 4);
        std::memcpy(hello + 60, &r.v5, 4);
        // The serial given here comes back as the key from GcGameConnection, which lets Step tell
        // this opening from another.
        GcGameOpen(serial, &r.addr, hello, sizeof hello);
        return 1;
    }
    // The hello was handed over with the opening, so there is nothing more to send; state 3 then
    // waits for GcTransactionFinish.
    void Send() override {}
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_GAME, &r, sizeof r);
    }
};

void GcConnectGame(u32 v1, u32 v2, const ExeSockAddr* addr, u32 v3, u32 v4, u32 v5) {
    // Cancels requests with the travel flag and drops the game connection, so the new one does not
    // meet an old one.
    GcTransactionCancel(0x60000000);
    auto* t = new GameConnectRequest;
    t->r.v1 = v1;
    t->r.v2 = v2;
    t->r.addr = *addr;
    t->r.v3 = v3;
    t->r.v4 = v4;
    t->r.v5 = v5;
    GcTransactionQueue(t);
    GcTransactionPump();
}

namespace {

// The server chooses where a character travels: only a real IPv4 address
// may become a game connection.
bool TravelAddressUsable(const ExeSockAddr& a) { return a.family == 2 && a.addr != 0; }

// The answer comes either through OnTravel or through OnAddress, and only OnAddress names a
// region. Both judge the address at once, but it is Complete that turns a bad one into a failure.
struct TravelRequest final : GcTransaction {
    GcTravelResult r{};
    bool badAddress = false;
    bool gotTerritory = false;
    i32 territory = 0;

    TravelRequest() : GcTransaction(0x0F | GC_KIND_TRAVEL, GC_SERVER_AUTH) {}

    void Send() override {
        const i32 v1 = i32(r.v1);
        // The low five bits as a signed 5-bit value.
        const i32 low = i32(r.v1 << 27) >> 27;
        // Message 37 carries the block and 41 carries v5 instead. A v1 of 34 (binary 100010) has 2
        // in its low five bits and takes 37; 11 does not and takes 41.
        if (v1 < 0 || low != 2) {
            const MsgArg m[] = {41, serial, r.v1, r.v2, r.v3, u32(r.region), r.v5};
            GcAuthSend(m, 7);
        } else {
            const MsgArg m[] = {37, serial, r.v1, r.v2, r.v3, u32(r.region), reinterpret_cast<MsgArg>(r.block)};
            GcAuthSend(m, 7);
        }
    }
    void OnAddress(const ExeSockAddr* addr, i32 where) override {
        badAddress = !TravelAddressUsable(*addr);
        r.address = *addr;
        territory = where;
        gotTerritory = true;
    }
    void OnTravel(u32 a, u32 b, const ExeSockAddr* addr, u32 value) {
        badAddress = !TravelAddressUsable(*addr);
        r.v1 = a;
        r.v2 = b;
        r.address = *addr;
        r.value = value;
    }
    void Complete() override {
        // Must come before the result is copied and the region stored: a refused address then
        // leaves the current region alone and reaches the listener as GC_RESULT_NO_ADDRESS with
        // the address zeroed.
        if (result == 0 && badAddress) {
            LogPrintfA(2, "Travel address refused");
            result = GC_RESULT_NO_ADDRESS;
            r.address = ExeSockAddr{};
        }
        r.result = result;
        if (result == 0)
            s_currentRegion = gotTerritory ? territory : r.region;
        GcPost(0, GC_EVENT_TRAVEL, &r, sizeof r);
    }
};

}  // namespace

void GcTravel(u32 v1, u32 v2, u32 v3, i32 region, const char16_t* character, const u8 characterId[16],
              const u8 block[16], u32 v5) {
    // Replaces an unfinished travel or game connect request but leaves the game connection open,
    // as the mask lacks 0x20000000.
    GcTransactionCancel(GC_KIND_TRAVEL);
    auto* t = new TravelRequest;
    t->r.v1 = v1;
    t->r.v2 = v2;
    t->r.v3 = v3;
    t->r.region = region == -3 ? s_currentRegion : region;
    t->r.v5 = v5;
    if (characterId)
        std::memcpy(t->r.characterId, characterId, 16);
    if (block)
        std::memcpy(t->r.block, block, 16);
    if (character)
        CopyText(s_characterName, 20, character);
    // The character becomes current before the server has answered. A null characterId zeroes the
    // stored id, while a null name keeps the stored name.
    std::memcpy(s_characterId, t->r.characterId, 16);
    GcTransactionQueue(t);
    GcTransactionPump();
}

void GcRequestPlay() {
    u8 id[16];
    std::memcpy(id, s_characterId, sizeof id);
    // The id is passed back in because GcTravel would otherwise zero it.
    GcTravel(11, 0, 0, -3, nullptr, id, nullptr, 0);
}

void GcTravelOnMessage(u32 serial, u32 a, u32 b, const ExeSockAddr* addr, u32 value) {
    GcTransaction* t = GcTransactionFind(serial);
    if (!t || t->state != 3 || (t->kind & 0xFFFF) != 0x0F)
        return;
    // The cast relies on kind number 0x0F belonging to TravelRequest alone.
    static_cast<TravelRequest*>(t)->OnTravel(a, b, addr, value);
    GcTransactionFinish(serial, 0);
}

// ---------------------------------------------------------------------------

void GcInitialize(u32 port) {
    GcAuthStart();
    GcGameStart();
    GcConnStart(port);
    ExeSockAddr remembered;
    GcConnLoadRememberedAddress(&remembered);
    GcConnSelectLogin(0, &remembered);
}

void GcShutdown() {
    // Requests are deleted without Complete, so no result events are posted for them. The
    // destructor unlinks the head, which is what ends this loop.
    while (s_head)
        delete s_head;
    GcFlushConnections();
    GcSrvCloseAll();
    GcConnStop();
    GcPortalStartCleanup();
    GcSrvDestroyAll();
    // Bounded: a socket layer that never answers must not hang the exit.
    for (int i = 0; i < 500 && GcConnOutstanding(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (GcConnOutstanding())
        LogPrintfA(2, "Login layer: %u connections outstanding at shut-down", GcConnOutstanding());
    GcAuthStop();
    GcGameStop();
    GcPortalUnload();
    CptWipe(s_digest, sizeof s_digest);
    s_haveDigest = false;
    s_characters.clear();
}

// ---------------------------------------------------------------------------
// Account state for the other requests.

GcAccountRefs GcAccount() {
    // These point at the live state, so a write through them takes effect at once. The order must
    // match the members of GcAccountRefs.
    return {s_accountName, s_characterName, s_characterId, s_digest, &s_haveDigest,
            &s_currentRegion, &s_accountStatus, &s_characters};
}

void GcAccountSetFlags(u64 content, u64 feature, const u8* counts, u32 bytes) {
    s_contentFlags = content;
    s_featureFlags = feature;
    // The new list replaces the old one and is sorted again, as the search needs it.
    s_serviceCounts.clear();
    for (u32 i = 0; i + 4 <= bytes && s_serviceCounts.size() < GC_SERVICE_COUNT_MAX; i += 4)
        s_serviceCounts.push_back(Read32(counts + i));
    std::sort(s_serviceCounts.begin(), s_serviceCounts.end(),
              [](u32 a, u32 b) { return (a & 0xFFFF) < (b & 0xFFFF); });
}

i32 GcGetCurrentRegion() { return s_currentRegion; }

void GcSetCurrentRegion(i32 region) {
    // -3 stands for the current region, as in GcTravel, so there is nothing to change.
    if (region != -3)
        s_currentRegion = region;
}

u64 GcGetAccountContentBits(u32) { return s_contentFlags; }
u64 GcGetAccountFeatureBits(u32) { return s_featureFlags; }

u32 GcGetAccountServiceCount(u32 id) {
    const auto it = std::lower_bound(s_serviceCounts.begin(), s_serviceCounts.end(), id,
                                     [](u32 e, u32 key) { return (e & 0xFFFF) < key; });
    // The search gives the first entry whose id is not below the wanted one, which may be a
    // different id, so it is checked again. An id that is not listed counts as 0.
    return it != s_serviceCounts.end() && (*it & 0xFFFF) == id ? *it >> 16 : 0;
}

u32 GcGetAccountCounter() { return s_accountCounter; }
void GcIncrementAccountCounter() { ++s_accountCounter; }

u32 GcFindCharacter(const char16_t* name, GcCharacter* out) {
    const char16_t* want = name ? name : s_characterName;
    for (const GcCharacter& c : s_characters)
        if (want[0] && std::u16string_view(c.name) == std::u16string_view(want)) {
            *out = c;
            return 1;
        }
    *out = GcCharacter{};
    return 0;
}

u32 GcSendCharacterSummary(const char16_t* name, u32 size, const u8* bytes) {
    if (!name || !name[0] || (size && !bytes))
        return 0;
    if (size > sizeof(GcCharacter::data)) {
        LogPrintfA(2, "Character summary of %u bytes not stored: at most %u fit", size,
                   u32(sizeof(GcCharacter::data)));
        return 0;
    }
    for (GcCharacter& c : s_characters)
        if (std::u16string_view(c.name) == std::u16string_view(name)) {
            // Cleared first so that a shorter summary leaves no bytes of the old one behind it. A
            // size of 0 just empties the data.
            std::memset(c.data, 0, sizeof c.data);
            if (size)
                std::memcpy(c.data, bytes, size);
            c.dataSize = size;
            return 1;
        }
    return 0;
}

u32 GcGetReconnectCharacter(char16_t* out) {
    ASSERT(out);
    // Copies all 20 characters whether or not a name is offered, so out must have room for them.
    std::memcpy(out, s_reconnectName, sizeof s_reconnectName);
    return s_reconnectName[0] ? 1 : 0;
}

u32 GcGetAccountNotice(const u8 id[16], GcNotice* out) {
    ASSERT(out);
    for (const GcNotice& n : s_notices)
        if (std::memcmp(n.id, id, 16) == 0) {
            *out = n;
            return 1;
        }
    // Unlike GcGetNotice, this leaves out untouched when nothing is found.
    return 0;
}

u32 GcFindStoredRecord(const u8 key[16], GcNotice* out) {
    ASSERT(key);
    return GcGetAccountNotice(key, out);
}

void GcRequestLogin(u32 newauth) {
    // The portal is used only when it is both asked for and loaded; otherwise the stored
    // credentials are used.
    if (newauth && GcPortalLoaded())
        GcPortalLogin(nullptr, nullptr, nullptr, nullptr);
    else
        GcRelogin();
}

void GcCopyText(char16_t* out, u32 chars, const char16_t* in) { CopyText(out, chars, in); }
void GcCopyLower(char16_t* out, u32 chars, const char16_t* in) { CopyLower(out, chars, in); }
