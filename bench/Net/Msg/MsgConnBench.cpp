// Serialising into the send buffer and decoding received streams, per byte.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Msg/MsgKeyed.h"

namespace {

// Measures the two directions of a keyed connection: packing one login message into the send path,
// and decrypting and parsing a stream of small messages. Both benchmarks take their connection
// from Connect, which installs the process-wide handlers once before the first connection is made.
// The decoding side also keeps a second cipher state that plays the server.
const u8 kKey[20] = {7};

u32 Accept(const void*, void*) {
    return 1;
}

struct Setup {
    Setup() {
        MsgAuthRegister(Accept);
        MsgConnSetSocketSend(msgtest::DiscardSend);
    }
};

// A connection with agreed keys, without the key exchange.
MsgConn* Connect() {
    static Setup once;
    return msgtest::ConnectKeyed(MSG_CHANNEL_AUTH, kKey);
}

void BM_SendLogin(benchmark::State& state) {
    MsgConn* conn = Connect();
    static const char16_t email[] = u"someone@example.org";
    static const char16_t name[] = u"Character Name";
    static const u8 digest[20] = {};
    const MsgArg login[] = {4, 1, 2, reinterpret_cast<MsgArg>(digest), reinterpret_cast<MsgArg>(email),
                            reinterpret_cast<MsgArg>(name), reinterpret_cast<MsgArg>(u"")};
    for (auto _ : state)
        MsgConnSendArgs(conn, login, 7);
    // The sum is 102 bytes: 2 for the header, two 4-byte values, the 20-byte digest, then strings
    // with a 2-byte length each. The 19-character address takes 38 bytes and the 14-character name
    // 28.
    state.SetBytesProcessed(state.iterations() * (2 + 4 + 4 + 20 + 2 + 38 + 2 + 28 + 2));
    MsgConnDestroy(conn, 0, 0);
}
BENCHMARK(BM_SendLogin);

void BM_DecodeStream(benchmark::State& state) {
    // District counts: a group of 11 pairs, the worst case per byte.
    std::vector<u8> plain;
    // A message is 7 + 22 = 29 bytes, so 64 of them make 1856 bytes.
    for (int m = 0; m < 64; ++m) {
        const u8 msg[] = {26, 0, 1, 0, 0, 0, 11};
        plain.insert(plain.end(), msg, msg + sizeof msg);
        for (int i = 0; i < 22; ++i)
            plain.push_back(u8(i));
    }
    MsgConn* conn = Connect();
    CptRc4State server;
    MsgUtilRc4Init(&server, 20, kKey);
    std::vector<u8> cipher(plain.size());
    for (auto _ : state) {
        state.PauseTiming();
        // RC4 carries its keystream position from call to call, so the stream is encrypted afresh
        // each iteration to stay in step with the connection. Replaying old ciphertext would
        // decrypt to garbage. The pause keeps this work out of the result.
        MsgUtilRc4Crypt(&server, u32(plain.size()), plain.data(), cipher.data());
        state.ResumeTiming();
        MsgConnReceive(conn, cipher.data(), u32(cipher.size()), nullptr);
    }
    state.SetBytesProcessed(state.iterations() * i64(plain.size()));
    MsgConnDestroy(conn, 0, 0);
}
BENCHMARK(BM_DecodeStream);

}  // namespace
