// Height decoding of a 64-chunk component (8 x 8 tiles) in decoded bytes
// per second, beside zlib restoring the same heights from a level-6 deflate
// stream; shadow row decoding beside a memset of the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Terrain/TrnCodecHeight.h"
#include "Engine/Terrain/TrnCodecShadow.h"

namespace {

// Times the terrain's height and shadow decoders beside zlib and memset. Ground and Shadows make
// their data from fixed seeds and encode it, and each is kept in a function static, so this work
// stays out of the timed loops. Both height benchmarks restore the heights of the one Ground.
// After its loop, each decoding benchmark compares the last output with the expected data and
// reports an error if they differ. Its ratio counter is encoded size over decoded size, so a lower
// figure means tighter packing.
constexpr u32 kCells = 256;  // 8 x 8 chunks

// Rolling ground with ridges and surface noise, through the coder once so
// that both decoders restore the very same heights.
struct Ground {
    std::vector<float> heights;
    std::vector<u8> stream;
    Ground() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-6, 6);
        std::vector<float> raw;
        // Heights are stored tile after tile, 32 x 32 each, not in rows of 256. The sample at x
        // 33, y 2 is in tile 1, row 2, column 1, so its index is 1024 + 64 + 1 = 1089.
        for (u32 ty = 0; ty < 8; ++ty)
            for (u32 tx = 0; tx < 8; ++tx)
                for (u32 r = 0; r < 32; ++r)
                    for (u32 c = 0; c < 32; ++c) {
                        float x = float(tx * 32 + c), y = float(ty * 32 + r);
                        float h = 900 * std::sin(x / 61) * std::cos(y / 47) + 250 * std::fabs(std::sin((x + y) / 13)) +
                                  60 * std::sin(x / 5 + y / 7) + noise(rng);
                        raw.push_back(h);
                    }
        TArray<u8> out;
        TrnCodecHeightEncode(kCells, kCells, raw.data(), &out);
        stream.assign(out.begin(), out.end());
        // Sized before the call, since the decoder gets only a bare pointer to write through.
        heights.resize(raw.size());
        const u8* cursor = stream.data();
        TrnCodecHeightDecode(kCells, kCells, &cursor, stream.data() + stream.size(), heights.data());
    }
};

const Ground& TheGround() {
    static const Ground g;
    return g;
}

void BM_TrnHeightDecode(benchmark::State& state) {
    const Ground& g = TheGround();
    std::vector<float> out(g.heights.size());
    for (auto _ : state) {
        // The decoder takes the cursor by address and may move it, so each pass starts with a new
        // one.
        const u8* cursor = g.stream.data();
        bool ok = TrnCodecHeightDecode(kCells, kCells, &cursor, g.stream.data() + g.stream.size(), out.data());
        benchmark::DoNotOptimize(ok);
    }
    // Exact comparison of floats is right here, because both sides come from decoding the same
    // stream.
    if (out != g.heights)
        state.SkipWithError("heights differ");
    state.SetBytesProcessed(i64(state.iterations()) * i64(4 * out.size()));
    state.counters["ratio"] = double(g.stream.size()) / double(4 * out.size());
}

void BM_ZlibInflateHeights(benchmark::State& state) {
    const Ground& g = TheGround();
    uLong bytes = uLong(4 * g.heights.size());
    // compressBound gives the largest size the packed data can reach, so compress2 cannot run out
    // of room.
    std::vector<u8> packed(compressBound(bytes));
    // Goes in as the room in the buffer and comes back as the packed length. The vector keeps its
    // full size, so later code must use this value.
    uLongf size = packed.size();
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(g.heights.data()), bytes, 6);
    std::vector<float> out(g.heights.size());
    for (auto _ : state) {
        // Set again on each pass, because uncompress reads it as the room available and overwrites
        // it with the length written.
        uLongf outSize = bytes;
        int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, packed.data(), size);
        benchmark::DoNotOptimize(rc);
    }
    if (out != g.heights)
        state.SkipWithError("heights differ");
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes));
    state.counters["ratio"] = double(size) / double(bytes);
}

// 64 chunk shadow images of soft blobs, as cast by hills and trees.
struct Shadows {
    // The runs of all images lie end to end, and sizes holds the length of each, which is needed
    // to find the next.
    std::vector<u8> images, runs;
    std::vector<u32> sizes;
    Shadows() {
        std::mt19937 rng(2);
        images.assign(64 * size_t(TRN_SHADOW_IMAGE_BYTES), 0);
        for (u32 k = 0; k < 64; ++k) {
            u8* img = images.data() + k * size_t(TRN_SHADOW_IMAGE_BYTES);
            for (int blob = 0; blob < 12; ++blob) {
                int cx = int(rng() % 272), cy = int(rng() % 272), rad = 8 + int(rng() % 40);
                // A pixel is one bit, 34 bytes to a row, with the leftmost pixel in the highest
                // bit: x 10, y 2 sets 0x20 in byte 69. Blobs that reach over the border are cut
                // off, as only pixels inside the image are visited.
                for (int y = 0; y < 272; ++y)
                    for (int x = 0; x < 272; ++x)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < rad * rad)
                            img[y * 34 + x / 8] |= u8(0x80 >> (x % 8));
            }
            // Scratch space of over eight times the 9,248 bytes of an image's rows. Only the n
            // bytes written are kept.
            std::vector<u8> out(80000);
            u32 n = TrnCodecShadowEncode(img, 272, 34, 272, out.data(), out.data() + out.size());
            runs.insert(runs.end(), out.begin(), out.begin() + n);
            sizes.push_back(n);
        }
    }
};

void BM_TrnShadowDecode(benchmark::State& state) {
    static const Shadows s;
    std::vector<u8> out(s.images.size());
    for (auto _ : state) {
        const u8* run = s.runs.data();
        for (u32 k = 0; k < 64; ++k) {
            bool ok = TrnCodecShadowDecode(run, s.sizes[k], out.data() + k * size_t(TRN_SHADOW_IMAGE_BYTES), 272, 34, 272);
            benchmark::DoNotOptimize(ok);
            run += s.sizes[k];
        }
    }
    if (out != s.images)
        state.SkipWithError("images differ");
    state.SetBytesProcessed(i64(state.iterations()) * i64(out.size()));
    state.counters["ratio"] = double(s.runs.size()) / double(out.size());
}

void BM_MemsetShadowBytes(benchmark::State& state) {
    std::vector<u8> out(64 * size_t(TRN_SHADOW_IMAGE_BYTES));
    u8 v = 0;
    for (auto _ : state) {
        std::memset(out.data(), v++, out.size());
        // Makes the compiler treat the buffer as read, so that it cannot drop the memset.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(out.size()));
}

BENCHMARK(BM_TrnHeightDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibInflateHeights)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrnShadowDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemsetShadowBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
