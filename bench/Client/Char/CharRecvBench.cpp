// A recorded stream of 100,000 mixed character server messages deciphered,
// decoded and dispatched to the handler operations (the trace operations,
// no sink), beside memcpy of the same bytes in the same run.
//   x_memcpy: decode time over memcpy time, measured side by side.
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

void DecodeStream(benchmark::State& state, u32 channel) {
    const std::vector<u8>& plain = Stream();
    MsgConn* conn = Connect(channel);
    CptRc4State server;
    MsgUtilRc4Init(&server, 20, kKey);
    std::vector<u8> cipher(plain.size());
    std::vector<u8> copy(plain.size());
    double decodeNs = 0, memcpyNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MsgUtilRc4Crypt(&server, u32(plain.size()), plain.data(), cipher.data());
        const auto m0 = Clock::now();
        std::memcpy(copy.data(), cipher.data(), cipher.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        memcpyNs += std::chrono::duration<double, std::nano>(Clock::now() - m0).count();
        state.ResumeTiming();
        const auto d0 = Clock::now();
        if (!MsgConnReceive(conn, cipher.data(), u32(cipher.size()), nullptr))
            state.SkipWithError("the stream was refused");
        decodeNs += std::chrono::duration<double, std::nano>(Clock::now() - d0).count();
    }
    state.SetBytesProcessed(state.iterations() * i64(plain.size()));
    state.counters["messages"] = 100000;
    state.counters["x_memcpy"] = memcpyNs > 0 ? decodeNs / memcpyNs : 0;
    MsgConnDestroy(conn, 0, 0);
}

void BM_CharDecodeDispatch(benchmark::State& state) {
    DecodeStream(state, MSG_CHANNEL_GAME);
}
BENCHMARK(BM_CharDecodeDispatch)->Unit(benchmark::kMillisecond);

// The channel's share: the same stream decoded into handlers that do nothing.
void BM_CharDecodeOnly(benchmark::State& state) {
    DecodeStream(state, DECODE_ONLY_CHANNEL);
}
BENCHMARK(BM_CharDecodeOnly)->Unit(benchmark::kMillisecond);

// The same bytes copied, for the time the ratio is taken against.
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

// The deciphering share of the decode: RC4 over the same bytes.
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

}  // namespace
