// Account requests: creating an account, changing its e-mail, password and
// details, and the small exchanges around them. Also routes the server
// messages of every request outside the log-in road.
#include <cstring>

#include "Base/crypt/CptApi.h"
#include "Base/crypt/Entropy.h"
#include "Base/crypt/GcDigest.h"
#include "Base/rtl/Assert.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr auto Read32 = GcReqRead32;
// Turns a pointer into the integer form of a message slot, so that numbers and texts can stand
// side by side in one GcReqSend list.
constexpr auto P = GcReqPtr;

// The reply comes in pieces: OnString keeps the account name, OnAddress the server address, and
// GcTransactionDeliverAddress finishes the request right after OnAddress. Complete posts what has
// been gathered by then, so parts that did not arrive go out as zeros.
struct CreateAccountRequest final : GcRequest {
    GcCreateAccountResult r{};
    char16_t email[64]{};
    char16_t text[26]{};
    u8 credential[20]{};

    CreateAccountRequest() : GcRequest(0x00) {}
    ~CreateAccountRequest() override { CptWipe(credential, sizeof credential); }

    u32 Start() override { return GcStartDefaultLogin(); }
    void Send() override {
        // The flag is set here and not in the constructor because the session is given up only at
        // the moment of sending. Step looks at it after Complete and then posts the logged-in
        // state, which GcClearSession has just made 0. A request cancelled before this point
        // leaves the session as it was.
        kind |= GC_KIND_STATE;
        GcClearSession();
        GcReqSend({3, serial, P(email), P(credential), P(text)});
    }
    void OnString(const char16_t* s) override { GcCopyText(r.accountName, 64, s); }
    void OnAddress(const ExeSockAddr* addr, i32 territory) override {
        r.address = *addr;
        r.territory = territory;
    }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_CREATE_ACCOUNT, &r, sizeof r);
    }
};

// Both changes answer the server's challenge with the digest in force and
// bring the new one along.
struct CredentialChange : GcRequest {
    u8 oldCredential[20]{};
    u8 newCredential[20]{};

    using GcRequest::GcRequest;
    ~CredentialChange() override {
        CptWipe(oldCredential, sizeof oldCredential);
        CptWipe(newCredential, sizeof newCredential);
    }
    // A fresh client challenge; response gets the answer.
    u32 Answer(u8 response[20]) const {
        u32 challenge;
        EntropyGet4(&challenge);
        // The answer depends on the server's challenge, so it is made in Send, which Step calls
        // only once the login connection is up, and not when the request is built.
        GcResponseDigest(challenge, GcAuthServerChallenge(), oldCredential, response);
        return challenge;
    }
    // Relogin must use the digest the server now holds.
    void Adopt() const {
        const GcAccountRefs a = GcAccount();
        // GcAccount hands out pointers to the account state itself, so this overwrites the digest
        // that GcLogin reuses when it is called without texts.
        std::memcpy(a.digest, newCredential, 20);
        *a.haveDigest = true;
    }
};

struct ChangeEmailRequest final : CredentialChange {
    GcChangeEmailResult r{};
    // The two flags are settled when the request is built: unchanged compares the old and new
    // address, adopt remembers whether the account status then was 2 or 3.
    bool unchanged = false;
    bool adopt = false;

    ChangeEmailRequest() : CredentialChange(0x02) {}

    void Send() override {
        u8 response[20];
        const u32 challenge = Answer(response);
        const char16_t none[1] = {0};
        // The new digest goes out even when the address stays the same; only the address text is
        // then replaced by an empty one.
        GcReqSend({5, serial, challenge, P(response), P(newCredential), P(unchanged ? none : r.email)});
    }
    void Complete() override {
        r.result = result;
        // The stored name and digest must change together, because GcLogin sends the one with a
        // response made from the other. On a failure, or with adopt off, both keep their old
        // values.
        if (result == 0 && adopt) {
            GcCopyText(GcAccount().accountName, 64, r.email);
            Adopt();
        }
        GcPost(0, GC_EVENT_CHANGE_EMAIL, &r, sizeof r);
    }
};

struct ChangePasswordRequest final : CredentialChange {
    GcText64Result r{};

    ChangePasswordRequest() : CredentialChange(0x05) {}

    void Send() override {
        u8 response[20];
        const u32 challenge = Answer(response);
        GcReqSend({25, serial, challenge, P(response), P(newCredential)});
    }
    void Complete() override {
        r.result = result;
        if (result == 0)
            Adopt();
        GcPost(0, GC_EVENT_CHANGE_PASSWORD, &r, sizeof r);
    }
};

// Requests whose reply is the result alone, or the result and one text.
struct PlainRequest final : GcRequest {
    u32 message;
    u32 event;
    GcText64Result r{};
    // Decides both the shape of the message and the size of the event: with a text, r goes out
    // whole, without one only its first 4 bytes, the result.
    bool withText = false;

    PlainRequest(u32 kindNumber, u32 messageId, u32 eventCode)
        : GcRequest(kindNumber), message(messageId), event(eventCode) {}

    void Send() override {
        if (withText)
            GcReqSend({message, serial, P(r.text)});
        else
            GcReqSend({message, serial});
    }
    void Complete() override {
        r.result = result;
        GcPost(0, event, &r, withText ? sizeof r : 4);
    }
};

struct LoginCodeRequest final : GcRequest {
    char16_t code[10]{};
    LoginCodeRequest() : GcRequest(0x26) {}
    ~LoginCodeRequest() override { CptWipe(code, sizeof code); }
    void Send() override { GcReqSend({50, serial, P(code)}); }
    void Complete() override { GcPost(0, GC_EVENT_LOGIN_CODE, &result, 4); }
};

struct SetDetailsRequest final : GcRequest {
    GcAccountDetails d{};
    SetDetailsRequest() : GcRequest(0x09) {}
    void Send() override {
        GcReqSend({40, serial, P(d.t1), P(d.t2), P(d.t3), P(d.t4), P(d.t5), P(d.t6), P(d.t7)});
    }
    void Complete() override { GcPost(0, GC_EVENT_SET_DETAILS, &result, 4); }
};

struct GetDetailsRequest final : GcRequest {
    GcAccountDetailsResult r{};
    GetDetailsRequest() : GcRequest(0x0A) {}
    void Send() override { GcReqSend({34, serial}); }
    void OnMessage(const u8* m) override {
        // The record holds the seven texts in their full areas, terminated.
        std::memcpy(&r.details, m + 8, sizeof r.details);
        // This message is the whole reply, so it also ends the request. Finishing only marks it as
        // done; Complete runs when the queue is next pumped.
        GcTransactionFinish(serial, 0);
    }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_GET_DETAILS, &r, sizeof r);
    }
};

struct ContentListRequest final : GcRequest {
    GcContentListResult r{};
    ContentListRequest() : GcRequest(0x0B) {}
    void Send() override { GcReqSend({21, serial}); }
    void OnMessage(const u8* m) override {
        r.value = Read32(m + 8);
        // The record gives the list's length in bytes, at 4 bytes an entry, and the result has
        // room for 8 entries. A length of 20 gives 5 entries, a length of 40 gives 10 and is cut
        // to 8.
        const u32 n = Read32(m + 12) / 4;
        r.count = n < 8 ? n : 8;
        for (u32 i = 0; i < r.count; ++i) {
            u16 pair[2];
            std::memcpy(pair, m + 16 + 4 * i, 4);
            r.entries[i][0] = pair[0];
            r.entries[i][1] = pair[1];
        }
    }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_CONTENT_LIST, &r, sizeof r);
    }
};

struct Request25 final : GcRequest {
    GcValueResult r{};
    Request25() : GcRequest(0x25) {}
    void Send() override { GcReqSend({53, serial}); }
    // Keeps the value but does not finish the request; it goes on waiting in state 3 until
    // GcTransactionFinish is called with its serial.
    void OnMessage(const u8* m) override { r.value = Read32(m + 8); }
    void Complete() override {
        r.result = result;
        GcPost(0, GC_EVENT_REQUEST_25, &r, sizeof r);
    }
};


// Which request kinds each server message may feed.
struct Route {
    // Unused places in kinds are 0, which Waiting skips. A request of kind 0x00, the account
    // creation, can therefore not be fed through this table.
    u32 message;
    u32 kinds[3];
};
constexpr Route kRoutes[] = {
    {5, {0x0A}},  {10, {0x16}}, {14, {0x0B}},          {17, {0x11}},
    {26, {0x0E}}, {28, {0x1E, 0x1F, 0x20}},           {29, {0x1D}},
    {30, {0x20, 0x21, 0x23}},   {31, {0x23}},           {35, {0x1D}},
    {36, {0x22}}, {38, {0x25}},
};

// Returns the request a message belongs to, or null when the message has no route, the serial is
// not queued, the request is not waiting for a reply (state 3), or its kind is not listed for the
// message. The kind check is also what makes the downcast valid, so the table may list only kinds
// whose class derives from GcRequest.
GcRequest* Waiting(u32 message, u32 serial) {
    for (const Route& route : kRoutes) {
        if (route.message != message)
            continue;
        // The first route with the message number decides alone, so a message must have one entry
        // holding all its kinds.
        GcTransaction* t = GcTransactionFind(serial);
        if (!t || t->state != 3)
            return nullptr;
        for (u32 k : route.kinds)
            if (k && (t->kind & 0xFFFF) == k)
                return static_cast<GcRequest*>(t);
        return nullptr;
    }
    return nullptr;
}

void PostNames(const u8* m) {
    GcNamesEvent e{};
    std::memcpy(e.first, m + 8, sizeof e.first);
    std::memcpy(e.second, m + 48, sizeof e.second);
    e.value = Read32(m + 4);
    GcPost(0, GC_EVENT_NAMES, &e, sizeof e);
}

void PostWhisper(const u8* m) {
    const char16_t* text = reinterpret_cast<const char16_t*>(m + 48);
    // Stops at 255 characters, so that a text without a terminator is not read further and the
    // zeroed body still ends it. The event is cut to the text: 5 characters make 44 + 2 * 6 = 56
    // bytes, 255 make 556, the full body.
    u32 chars = 0;
    while (chars < 255 && text[chars])
        ++chars;
    u8 body[44 + 256 * 2] = {};
    std::memcpy(body, m + 4, 4);
    std::memcpy(body + 4, m + 8, 40);
    std::memcpy(body + 44, text, 2 * chars);
    GcPost(0, GC_EVENT_WHISPER, body, 44 + 2 * (chars + 1));
}

void PostNotice(const u8* m) {
    // The message holds two texts of 512 bytes each, the event two areas of 1024 bytes. The second
    // text therefore moves to offset 1032, and the zeroed rest of each area terminates its text.
    u8 body[8 + 2 * 512 * sizeof(char16_t)] = {};
    std::memcpy(body, m + 4, 8);
    std::memcpy(body + 8, m + 12, 512);
    std::memcpy(body + 8 + 1024, m + 12 + 512, 512);
    GcPost(0, GC_EVENT_NOTICE, body, sizeof body);
}

void PostFriendState(const u8* m, u32 event) {
    GcFriendStateEvent e{};
    std::memcpy(e.name, m + 20, sizeof e.name);
    e.value = Read32(m + 4);
    e.byte1 = Read32(m + 12);
    e.byte2 = Read32(m + 16);
    e.word = Read32(m + 8);
    GcPost(0, event, &e, sizeof e);
}

}  // namespace

bool GcReqSend(std::initializer_list<uintptr_t> slots) {
    return GcAuthSend(slots.begin(), u32(slots.size()));
}

// Some messages become events at once, whether or not a request waits; the others count only for a
// request in state 3 that has the serial at offset 4 and a fitting kind. Replies that come too
// late, after a cancelled request is gone, are dropped this way.
void GcReqOnMessage(const u8* m) {
    const u32 id = Read32(m);
    switch (id) {
    case 10:
        // The waiting request only vouches for the message here. It gets nothing from it and is
        // not finished by it.
        if (Waiting(id, Read32(m + 4))) {
            GcFriendResult e{};
            e.value = Read32(m + 8);
            std::memcpy(e.name, m + 12, sizeof e.name);
            GcPost(0, GC_EVENT_FRIEND, &e, sizeof e);
        }
        return;
    case 11:
        PostNames(m);
        return;
    case 12:
        PostWhisper(m);
        return;
    case 13:
        PostNotice(m);
        return;
    case 22: {
        GcTransaction* t = GcTransactionFind(Read32(m + 4));
        // The copy is taken only while a log-in (kind 0x01) waits for its reply. The data starts
        // at offset 12 and its size stands before it at offset 8.
        if (t && t->state == 3 && (t->kind & 0xFFFF) == 0x01)
            GcPrefsOnServerCopy(m + 12, Read32(m + 8));
        return;
    }
    case 24: {
        u64 content, feature;
        std::memcpy(&content, m + 8, 8);
        std::memcpy(&feature, m + 16, 8);
        // The flags and counts are stored before the event is posted. The event carries no data,
        // so a listener reads them back through the account getters.
        GcAccountSetFlags(content, feature, m + 28, Read32(m + 24));
        GcPost(0, GC_EVENT_ACCOUNT_FLAGS, nullptr, 0);
        return;
    }
    case 32:
    case 33:
        PostFriendState(m, id == 32 ? GC_EVENT_FRIEND_STATE : GC_EVENT_FRIEND_STATE2);
        return;
    case 34:
        GcLoginOnMarker(Read32(m + 4), m + 8);
        return;
    default:
        if (GcRequest* t = Waiting(id, Read32(m + 4)))
            t->OnMessage(m);
        return;
    }
}

// ---------------------------------------------------------------------------

void GcCreateAccount(const char16_t* email, const char16_t* password, const char16_t* text) {
    // A full mask cancels all queued requests and also drops the game connection. They are only
    // marked here and complete when the queue is pumped.
    GcTransactionCancel(0xFFFFFFFF);
    auto* t = new CreateAccountRequest;
    GcCopyLower(t->email, 64, email);
    GcCopyText(t->text, 26, text);
    // The digest is taken over the lower-cased address in t->email, the same form that is sent, so
    // the order of these lines matters. A null password counts as an empty one.
    GcCredentialDigest(t->email, password ? password : u"", t->credential);
    GcReqRun(t);
}

// The digest covers the address as well as the password, so a new address needs a new digest even
// though the password stays the same.
void GcChangeEmail(const char16_t* newEmail, const char16_t* password) {
    const GcAccountRefs a = GcAccount();
    auto* t = new ChangeEmailRequest;
    GcCopyLower(t->r.accountName, 64, a.accountName);
    GcCopyLower(t->r.email, 64, newEmail);
    const char16_t* pw = password ? password : u"";
    GcCredentialDigest(t->r.accountName, pw, t->oldCredential);
    GcCredentialDigest(t->r.email, pw, t->newCredential);
    // Comparing whole buffers works because GcCopyLower fills the rest of each with zeros; bytes
    // left behind the terminator would make equal addresses differ.
    t->unchanged = std::memcmp(t->r.accountName, t->r.email, sizeof t->r.email) == 0;
    t->adopt = *a.accountStatus == 2 || *a.accountStatus == 3;
    GcReqRun(t);
}

void GcRequestValidation() { GcReqRun(new PlainRequest(0x03, 23, GC_EVENT_VALIDATION)); }

void GcSendAccountText(const char16_t* text) {
    auto* t = new PlainRequest(0x04, 24, GC_EVENT_ACCOUNT_TEXT);
    t->withText = true;
    GcCopyText(t->r.text, 64, text);
    GcReqRun(t);
}

// The account name is the stored address, already in the form the digest in force was made from.
// Both digests use it, and only the password differs.
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    const GcAccountRefs a = GcAccount();
    auto* t = new ChangePasswordRequest;
    GcCopyText(t->r.text, 64, a.accountName);
    GcCredentialDigest(t->r.text, oldPassword ? oldPassword : u"", t->oldCredential);
    GcCredentialDigest(t->r.text, newPassword ? newPassword : u"", t->newCredential);
    GcReqRun(t);
}

void GcSetAccountDetails(const char16_t* t1, const char16_t* t2, const char16_t* t3, const char16_t* t4,
                         const char16_t* t5, const char16_t* t6, const char16_t* t7) {
    auto* t = new SetDetailsRequest;
    // The sizes count the terminator: an area of 28 keeps at most 27 characters of the text.
    GcCopyText(t->d.t1, 28, t1);
    GcCopyText(t->d.t2, 28, t2);
    GcCopyText(t->d.t3, 32, t3);
    GcCopyText(t->d.t4, 32, t4);
    GcCopyText(t->d.t5, 12, t5);
    GcCopyText(t->d.t6, 28, t6);
    GcCopyText(t->d.t7, 28, t7);
    GcReqRun(t);
}

void GcGetAccountDetails() { GcReqRun(new GetDetailsRequest); }
void GcGetContentList() { GcReqRun(new ContentListRequest); }
void GcRequest25() { GcReqRun(new Request25); }

void GcSendLoginCode(const char16_t* code) {
    auto* t = new LoginCodeRequest;
    GcCopyText(t->code, 10, code);
    GcReqRun(t);
}

void GcSendStatus(u32 value) { GcReqSend({14, value}); }

void GcSendText(const char16_t* text) {
    // A longer text is cut to 255 characters, and a null one is sent as an empty text.
    char16_t copy[256];
    GcCopyText(copy, 256, text);
    GcReqSend({17, P(copy)});
}

void GcSendPlayerStatus(u32 status) {
    ASSERT(status <= 4);
    GcSendStatus(status);
}

void GcSendCommText(const char16_t* text) { GcSendText(text); }

// Returns 0 when the byte was passed on for sending. Otherwise nothing is sent and the caller gets
// the connection's verdict, -1 while that is still open.
i32 GcSendLoginByte(u8 value) {
    u32 key;
    const i32 verdict = GcAuthConnection(&key);
    if (verdict)
        return verdict;
    GcReqSend({38, value});
    return 0;
}
