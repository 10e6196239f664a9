// CRC-32 beside zlib's and a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Crc.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"

namespace {

void BM_Crc32(benchmark::State& state) {
    // The buffer is filled before the loop, so neither allocation nor filling is timed.
    std::vector<u8> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(0, data.data(), static_cast<u32>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 64 << 10 is 65,536 bytes; the 64-byte case brings out the fixed cost of a call.
BENCHMARK(BM_Crc32)->Arg(64)->Arg(64 << 10);

void BM_Crc32_Zlib(benchmark::State& state) {
    std::vector<u8> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32_Zlib)->Arg(64)->Arg(64 << 10);

// A plain copy reads and writes each byte once with no arithmetic, which gives the checksums a
// yardstick for memory speed.
void BM_Memcpy(benchmark::State& state) {
    std::vector<u8> data(static_cast<size_t>(state.range(0)), 0x5A), out(data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(64 << 10);

void BM_HashBytes(benchmark::State& state) {
    std::vector<u8> data(static_cast<size_t>(state.range(0)), 0x5A);
    // h is written through the pointer, and DoNotOptimize below keeps that result from being
    // discarded as unused.
    u32 h;
    for (auto _ : state) {
        HashBytes(&h, data.data(), static_cast<u32>(data.size()));
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashBytes)->Arg(16)->Arg(4096);

void BM_StrHashIW(benchmark::State& state) {
    // No length is passed, so the hash has to find the end of the string from its terminator.
    const char16_t* key = u"Interface\\Options\\ChatFilterLevel";
    for (auto _ : state)
        benchmark::DoNotOptimize(StrHashIW(key));
}
BENCHMARK(BM_StrHashIW);

void BM_StrPrintfW(benchmark::State& state) {
    char16_t buf[128];
    // The conversions are mixed on purpose to cover a char16_t string, a decimal, zero-padded hex
    // and a narrow string. The text comes to "item: 42 of 0000BEEF (x)", 24 characters, well
    // within the 128 of the buffer.
    for (auto _ : state)
        benchmark::DoNotOptimize(StrPrintfW(buf, 128, u"%s: %d of %08X (%S)", u"item", 42, 0xBEEFu, "x"));
}
BENCHMARK(BM_StrPrintfW);

}  // namespace
