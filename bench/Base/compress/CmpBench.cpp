// Compress and decompress throughput beside zlib's deflate and inflate
// (default level) on the same inputs; the "ratio" counter is packed / input.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/compress/CmpIo.h"

namespace {

using Bytes = std::vector<u8>;
// 1 << 20 is 1,048,576 bytes; the three base inputs are exactly this long, while the delta comes
// out slightly shorter.
constexpr size_t kSize = 1 << 20;

Bytes MakeText(u32 seed) {
    static const char* words[] = {"the ",     "archive ", "holds ", "every ", "asset; ", "files ",  "arrive ",
                                  "from ",    "servers\n", "and ",  "a ",     "model ",  "texture ", "sound ",
                                  "version ", "of ",      "map ",   "42 ",    "1997 ",   "(delta) "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < kSize) {
        const char* w = words[rng() % std::size(words)];
        b.insert(b.end(), w, w + strlen(w));
    }
    b.resize(kSize);
    return b;
}

// Records of small integers and floats, like model and map data.
Bytes MakeRecords(u32 seed) {
    std::mt19937 rng(seed);
    Bytes b;
    float x = 0;
    while (b.size() < kSize) {
        // Sixteen bytes per record: a running index (b.size() / 16 gives 0, 1, 2 and so on), a
        // value from 0 to 63, a slot for x, and the bit pattern of 1.0f.
        u32 rec[4] = {u32(b.size() / 16), u32(rng() % 64), 0, 0x3F800000};
        // x grows by 0 to 1.98 a record, so neighbouring floats tend to share their high bytes.
        x += float(rng() % 100) / 50.0f;
        // memcpy carries the float's bits into the integer slot without breaking the aliasing
        // rules.
        std::memcpy(&rec[2], &x, 4);
        b.insert(b.end(), reinterpret_cast<u8*>(rec), reinterpret_cast<u8*>(rec) + 16);
    }
    b.resize(kSize);
    return b;
}

// Uniform random bytes leave nothing to match, which makes this the worst case for the ratio.
Bytes MakeRandom(u32 seed) {
    std::mt19937 rng(seed);
    Bytes b(kSize);
    for (u8& c : b)
        c = u8(rng());
    return b;
}

// A new version of the records: the old one with scattered edits.
Bytes MakeDelta(const Bytes& old, u32 seed) {
    std::mt19937 rng(seed);
    Bytes b = old;
    for (int i = 0; i < 200; ++i) {
        // The range follows the shrinking size. Position at is no higher than size - 101 and a
        // removal takes 63 bytes at most, so the erase stays inside the vector.
        size_t at = rng() % (b.size() - 100);
        // The random byte can be 0, in which case this edit changes nothing.
        b[at] ^= u8(rng());
        // Fifty of the 200 edits also remove 0 to 63 bytes. What follows then sits at a different
        // offset than in the old version, so matches against the dictionary must be found at
        // shifting distances.
        if (i % 4 == 0)
            b.erase(b.begin() + at, b.begin() + at + rng() % 64);
    }
    return b;
}

// The inputs are built together on the first call, which the benchmarks make before their timing
// loop. records has to be declared before delta, which is derived from it. Kinds 0 to 2 pick a
// base input; any other value gives the delta.
const Bytes& Input(int kind) {
    static const Bytes text = MakeText(1), records = MakeRecords(2), random = MakeRandom(3);
    static const Bytes delta = MakeDelta(records, 4);
    switch (kind) {
    case 0: return text;
    case 1: return records;
    case 2: return random;
    default: return delta;
    }
}
// Only the delta gets a dictionary: the very records it was edited from. The other kinds pass null
// and length 0.
const Bytes* Dict(int kind) { return kind == 3 ? &Input(1) : nullptr; }
// The order must match the switch in Input, and kind must be 0 to 3, since it indexes the array
// directly.
const char* Name(int kind) {
    static const char* names[] = {"text", "records", "random", "delta vs old version"};
    return names[kind];
}

void BM_CmpCompress(benchmark::State& state) {
    int kind = int(state.range(0));
    const Bytes& in = Input(kind);
    const Bytes* dict = Dict(kind);
    Bytes out(in.size());
    u32 size = 0;
    for (auto _ : state) {
        CmpCompress(out.data(), &size, in.data(), u32(in.size()), dict ? dict->data() : nullptr,
                    dict ? u32(dict->size()) : 0, 0);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
    state.counters["ratio"] = double(size) / double(in.size());
    state.SetLabel(Name(kind));
}

void BM_CmpDecompress(benchmark::State& state) {
    int kind = int(state.range(0));
    const Bytes& in = Input(kind);
    const Bytes* dict = Dict(kind);
    Bytes packed(in.size()), out(in.size());
    u32 size = 0;
    CmpCompress(packed.data(), &size, in.data(), u32(in.size()), dict ? dict->data() : nullptr,
                dict ? u32(dict->size()) : 0, 0);
    for (auto _ : state) {
        // Decompression gets the same dictionary as the compression above, because the packed data
        // may refer into it.
        bool ok = CmpDecompress(out.data(), u32(out.size()), packed.data(), size, dict ? dict->data() : nullptr,
                                dict ? u32(dict->size()) : 0);
        benchmark::DoNotOptimize(ok);
    }
    // Checked once after the loop, so the comparison costs no measured time.
    if (out != in)
        state.SkipWithError("round trip differs");
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
    state.counters["ratio"] = double(size) / double(in.size());
    state.SetLabel(Name(kind));
}

// zlib has no dictionary of this size; the delta input is packed on its own.
void BM_ZlibDeflate(benchmark::State& state) {
    int kind = int(state.range(0));
    const Bytes& in = Input(kind);
    // Deflate can make random input slightly larger than it was; compressBound gives room for that
    // worst case.
    Bytes out(compressBound(uLong(in.size())));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 reads size as the room available and overwrites it with the packed length.
        // Without this reset, the second iteration would offer only as much room as the first
        // result took.
        size = out.size();
        compress2(out.data(), &size, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
    state.counters["ratio"] = double(size) / double(in.size());
    state.SetLabel(Name(kind));
}

void BM_ZlibInflate(benchmark::State& state) {
    int kind = int(state.range(0));
    const Bytes& in = Input(kind);
    Bytes packed(compressBound(uLong(in.size()))), out(in.size());
    uLongf size = packed.size();
    compress2(packed.data(), &size, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION);
    for (auto _ : state) {
        // uncompress uses its length argument in both directions too, hence a fresh value each
        // time.
        uLongf outSize = out.size();
        int rc = uncompress(out.data(), &outSize, packed.data(), size);
        benchmark::DoNotOptimize(rc);
    }
    if (out != in)
        state.SkipWithError("round trip differs");
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
    state.counters["ratio"] = double(size) / double(in.size());
    state.SetLabel(Name(kind));
}

// DenseRange includes both ends, so each benchmark runs for kinds 0, 1, 2 and 3.
BENCHMARK(BM_CmpCompress)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpDecompress)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
