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
// bytes, both timed in every iteration as processor time, median over median,
// so that sharing the machine spoils neither side. The copy goes to a buffer
// the decoding has pushed out of the cache meanwhile, as a copy of a fresh
// stream would; memcpy_ms is its median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "Net/Msg/Msg.h"
#include "Platform/PlatThread.h"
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

// Microseconds of processor time since t0.
double Since(u64 t0) {
    return double(PlatProcessCpuMicros() - t0);
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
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
    std::vector<double> decodeUs, memcpyUs;
    for (auto _ : state) {
        state.PauseTiming();
        if (input == Input::ENCIPHERED)
            MsgUtilRc4Crypt(&server, size, plain.data(), bytes.data());
        const u64 m0 = PlatProcessCpuMicros();
        std::memcpy(copy.data(), bytes.data(), size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        memcpyUs.push_back(Since(m0));
        state.ResumeTiming();
        const u64 d0 = PlatProcessCpuMicros();
        const u32 kept = input == Input::ENCIPHERED
                             ? MsgConnReceive(conn, bytes.data(), size, nullptr)
                             : MsgConnReceiveDeciphered(conn, bytes.data(), size, nullptr);
        decodeUs.push_back(Since(d0));
        if (!kept) {
            state.SkipWithError("the stream was refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * i64(size));
    state.counters["messages"] = kMessages;
    const double copied = Median(memcpyUs);
    state.counters["x_memcpy"] = copied > 0 ? Median(decodeUs) / copied : 0;
    state.counters["memcpy_ms"] = copied * 1e-3;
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
