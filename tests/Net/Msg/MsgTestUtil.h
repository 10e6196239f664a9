#pragma once
// A scripted server end for message-connection tests: it captures what the
// client writes, answers the key exchange and enciphers what it says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/crypt/BigNum.h"
#include "Base/crypt/CptApi.h"
#include "Net/Msg/Msg.h"

namespace msgtest {

using Bytes = std::vector<u8>;

inline std::vector<Bytes>* s_sent;  // every write of the client, in order

inline u32 CaptureSend(ExeSocket*, const void* data, u32 length) {
    const u8* p = static_cast<const u8*>(data);
    s_sent->emplace_back(p, p + length);
    return 1;
}

inline void PutLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = u8(v >> (8 * i));
}

// Parameters made here: p is an odd 512-bit number (agreement needs no
// primality), Y = 4^y mod p for the server's private y.
struct DhServer {
    u8 params[MSG_DH_PARAMS_SIZE] = {};
    u32 y = 0x1234567;

    DhServer() {
        PutLe32(params, 1);
        PutLe32(params + 4, 4);
        u8* p = params + 8;
        for (u32 i = 0; i < MSG_DH_BYTES; ++i)
            p[i] = u8(i * 37 + 11);
        p[0] |= 1;
        p[MSG_DH_BYTES - 1] |= 0x80;
        BigNum pn, g, e, yv;
        Init({&pn, &g, &e, &yv});
        BigNumFromBytes(&pn, MSG_DH_BYTES, p);
        BigNumFromU32(&g, 4);
        BigNumFromU32(&e, y);
        BigNumModExp(&yv, &g, &e, &pn);
        u32 n = 0;
        const u8* b = BigNumGetBytes(&yv, &n);
        std::memcpy(params + 8 + MSG_DH_BYTES, b, n);
        Free({&pn, &g, &e, &yv});
    }

    // The low 20 bytes of X^y mod p.
    Bytes Shared(const Bytes& clientPublic) const {
        BigNum pn, x, e, z;
        Init({&pn, &x, &e, &z});
        BigNumFromBytes(&pn, MSG_DH_BYTES, params + 8);
        BigNumFromBytes(&x, u32(clientPublic.size()), clientPublic.data());
        BigNumFromU32(&e, y);
        BigNumModExp(&z, &x, &e, &pn);
        u32 n = 0;
        const u8* b = BigNumGetBytes(&z, &n);
        Bytes out(20, 0);
        std::memcpy(out.data(), b, n < 20 ? n : 20);
        Free({&pn, &x, &e, &z});
        return out;
    }

    static void Init(std::initializer_list<BigNum*> l) {
        for (BigNum* n : l)
            BigNumInit(n);
    }
    static void Free(std::initializer_list<BigNum*> l) {
        for (BigNum* n : l)
            BigNumFree(n);
    }
};

struct Owner {
    std::vector<u32> codes;  // callback codes
    u32 keep = 1;
    std::vector<Bytes> records;  // decoded records, with their bounds
    u32 recordBytes = 0;         // how much of each record to keep
    u32 handlerResult = 1;
};

inline u32 OwnerCallback(void* owner, u32 code) {
    auto* o = static_cast<Owner*>(owner);
    o->codes.push_back(code);
    return o->keep;
}

// A connected client on a capture hook, and the server's ciphers.
struct Session {
    DhServer dh;
    std::vector<Bytes> sent;
    MsgConn* conn = nullptr;
    CptRc4State serverSend{};
    CptRc4State serverRecv{};
    size_t clientBytesRead = 0;  // of the enciphered stream

    explicit Session(u32 key1, bool agree = true) {
        s_sent = &sent;
        MsgConnSetSocketSend(CaptureSend);
        u8 secret[20];
        for (int i = 0; i < 20; ++i)
            secret[i] = u8(i + 1);
        conn = MsgConnCreateSecure(nullptr, key1, {OwnerCallback}, MSG_DH_PARAMS_SIZE, dh.params,
                                   20, secret);
        if (conn && agree)
            Agree();
    }
    ~Session() {
        if (conn)
            MsgConnDestroy(conn, 0, 0);
        MsgConnSetSocketSend(nullptr);
        s_sent = nullptr;
    }

    Bytes KeyReply(const u8 key[20]) const {
        const Bytes& ctl = sent.at(0);
        Bytes pub(ctl.begin() + 2, ctl.end());
        Bytes z = dh.Shared(pub);
        Bytes reply{1, 22};
        for (int i = 0; i < 20; ++i)
            reply.push_back(key[i] ^ z[i]);
        return reply;
    }

    void KeyServer(const u8 key[20]) {
        MsgUtilRc4Init(&serverSend, 20, key);
        serverRecv = serverSend;
    }

    void Agree(Owner* owner = nullptr) {
        static const u8 key[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
        Owner scratch;
        Bytes reply = KeyReply(key);
        ASSERT_EQ(MsgConnReceive(conn, reply.data(), u32(reply.size()), owner ? owner : &scratch), 1u);
        KeyServer(key);
        clientBytesRead = 1;  // the public value
    }

    // The server enciphers plain bytes for the client.
    Bytes Encipher(const Bytes& plain) {
        Bytes out(plain.size());
        CptRc4Crypt(&serverSend, out.data(), u32(plain.size()), plain.data());
        return out;
    }

    // What the client flushed since the last call, deciphered.
    Bytes TakeSent() {
        Bytes plain;
        for (; clientBytesRead < sent.size(); ++clientBytesRead) {
            const Bytes& c = sent[clientBytesRead];
            Bytes p(c.size());
            CptRc4Crypt(&serverRecv, p.data(), u32(c.size()), c.data());
            plain.insert(plain.end(), p.begin(), p.end());
        }
        return plain;
    }
};

// The game channel with the connection-level formats and a client module's
// own, and a keyed session on it through which wire bytes reach the
// module's handlers through the real decoder.
struct GameSession {
    static u32 Accept(const void*, void*) { return 1; }
    explicit GameSession(void (*registerModule)()) {
        MsgGameConnRegister(Accept);
        registerModule();
        session = new Session(MSG_CHANNEL_GAME);
    }
    ~GameSession() {
        delete session;
        MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
    }
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;
    // What the receive returned: 0 dropped the connection.
    u32 Feed(const Bytes& plain) {
        const Bytes cipher = session->Encipher(plain);
        return MsgConnReceive(session->conn, cipher.data(), u32(cipher.size()), nullptr);
    }
    Session* session;
};

}  // namespace msgtest
