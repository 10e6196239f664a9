// A recorded stream of 100,000 mixed character server messages, as the
// connection holds it once deciphered, decoded by the connection's decoder
// and dispatched through the receive handlers to the handler operations,
// beside memcpy of the same bytes in the same run.
//
// The operations are the trace operations with no sink: each returns as soon
// as it sees nobody listens, so the dispatch measured is the handler turning
// the record into arguments and the call through the operations table.
//   BM_CharDecodeDispatch  the stream decoded and dispatched (the ratio that
//                          counts: x_memcpy).
//   BM_CharDecodeOnly      the same into handlers that only accept.
//   BM_CharReceiveRc4      the whole receive path: the enciphered stream
//                          deciphered (RC4), decoded and dispatched.
//   BM_CharStreamRc4       RC4 alone over the same bytes.
//   BM_CharStreamMemcpy    memcpy alone.
// x_memcpy is the decoding time over the time of a memcpy of the same input
// bytes, both summed over the same iterations, so that load on the machine
// weighs on both sides alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Msg/MsgKeyed.h"

namespace {

const u8 kKey[20] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};
constexpr u32 kMessages = 100000;

u32 Accept(const void*, void*) {
    return 1;
}
const std::vector<u8>& Stream() {
    static const std::vector<u8> bytes = [] {
        std::ifstream in(CHAR_BENCH_STREAM, std::ios::binary);
        std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.empty())
            std::fprintf(stderr, "char_bench: %s is missing\n", CHAR_BENCH_STREAM);
        return b;
    }();
    return bytes;
}

// The character formats once more on a channel of their own, each with a
// handler that only accepts: the decode without the dispatch.
constexpr u32 DECODE_ONLY_CHANNEL = 0x41;

MsgConn* Connect(u32 channel) {
    static const bool ready = [] {
        MsgGameConnRegister(Accept);
        CharMsgRegister();
        std::vector<MsgRecvDef> plain(CharMsgRecvTable(), CharMsgRecvTable() + CHAR_MSG_RECV_COUNT);
        for (MsgRecvDef& d : plain)
            d.handler = Accept;
        MsgChannelRegister(DECODE_ONLY_CHANNEL, 0, nullptr, 0, plain.data(), CHAR_MSG_RECV_COUNT);
        MsgConnSetSocketSend(msgtest::DiscardSend);
        ChCliMsgSetTraceSink(nullptr, nullptr);
        return true;
    }();
    (void)ready;
    return msgtest::ConnectKeyed(channel, kKey);
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

enum class Input { DECIPHERED, ENCIPHERED };

void DecodeStream(benchmark::State& state, u32 channel, Input input) {
    const std::vector<u8>& plain = Stream();
    const u32 size = u32(plain.size());
    MsgConn* conn = Connect(channel);
    CptRc4State server;
    MsgUtilRc4Init(&server, 20, kKey);
    std::vector<u8> bytes(plain);
    std::vector<u8> copy(size);
    double decodeNs = 0, memcpyNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (input == Input::ENCIPHERED)
            MsgUtilRc4Crypt(&server, size, plain.data(), bytes.data());
        const auto m0 = Clock::now();
        std::memcpy(copy.data(), bytes.data(), size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        memcpyNs += Since(m0);
        state.ResumeTiming();
        const auto d0 = Clock::now();
        const u32 kept = input == Input::ENCIPHERED
                             ? MsgConnReceive(conn, bytes.data(), size, nullptr)
                             : MsgConnReceiveDeciphered(conn, bytes.data(), size, nullptr);
        decodeNs += Since(d0);
        if (!kept) {
            state.SkipWithError("the stream was refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * i64(size));
    state.counters["messages"] = kMessages;
    state.counters["x_memcpy"] = memcpyNs > 0 ? decodeNs / memcpyNs : 0;
    MsgConnDestroy(conn, 0, 0);
}

void BM_CharDecodeDispatch(benchmark::State& state) {
    DecodeStream(state, MSG_CHANNEL_GAME, Input::DECIPHERED);
}
BENCHMARK(BM_CharDecodeDispatch)->Unit(benchmark::kMillisecond);

void BM_CharDecodeOnly(benchmark::State& state) {
    DecodeStream(state, DECODE_ONLY_CHANNEL, Input::DECIPHERED);
}
BENCHMARK(BM_CharDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_CharReceiveRc4(benchmark::State& state) {
    DecodeStream(state, MSG_CHANNEL_GAME, Input::ENCIPHERED);
}
BENCHMARK(BM_CharReceiveRc4)->Unit(benchmark::kMillisecond);

void BM_CharStreamRc4(benchmark::State& state) {
    const std::vector<u8>& plain = Stream();
    std::vector<u8> out(plain.size());
    CptRc4State cipher;
    MsgUtilRc4Init(&cipher, 20, kKey);
    for (auto _ : state) {
        MsgUtilRc4Crypt(&cipher, u32(plain.size()), plain.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * i64(plain.size()));
}
BENCHMARK(BM_CharStreamRc4)->Unit(benchmark::kMillisecond);

void BM_CharStreamMemcpy(benchmark::State& state) {
    const std::vector<u8>& plain = Stream();
    std::vector<u8> copy(plain.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), plain.data(), plain.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(plain.size()));
}
BENCHMARK(BM_CharStreamMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
