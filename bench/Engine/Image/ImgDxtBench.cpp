// Block coding next to outside coders: decoding against libsquish, encoding
// against stb_dxt (and libsquish's range fit for scale).
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <cstring>
#include <vector>

#include "Engine/Image/ImgDxt.h"
#include "tests/Engine/Image/DxtTestUtil.h"

namespace {

// The "textured" and "rings" images, block by block, in raster pixel order.
struct Corpus {
    // The four arrays run in parallel: block b starts at argb[b * 16], rgba[b * 64], dxt1[b * 8]
    // and dxt5[b * 16]. The benchmarks index by these strides, so every array has to grow by one
    // block at a time.
    std::vector<u32> argb;  // 16 words a block
    std::vector<u8> rgba;   // 64 bytes a block
    std::vector<u8> dxt1, dxt5;
    size_t blocks = 0;

    Corpus() {
        for (const TestImage& img : MakeTestImages()) {
            if (std::strcmp(img.name, "textured") != 0 && std::strcmp(img.name, "rings") != 0)
                continue;
            // Integer division leaves out partial blocks at the edges: a height of 10 would give
            // two block rows.
            for (u32 by = 0; by < img.height / 4; ++by) {
                for (u32 bx = 0; bx < img.width / 4; ++bx) {
                    u32 p[16];
                    ReadBlock(img, bx, by, p);
                    for (u32 v : p) {
                        argb.push_back(v);
                        // Turns the ARGB word into the R, G, B, A byte order that squish and stb
                        // read: 0x80112233 becomes 11 22 33 80.
                        rgba.push_back(u8(v >> 16));
                        rgba.push_back(u8(v >> 8));
                        rgba.push_back(u8(v));
                        rgba.push_back(u8(v >> 24));
                    }
                    u32 w[4], n;
                    u32 q[16];
                    // The encoder works on a copy, and q is refilled before the second call, so
                    // both encodings start from the same pixels whatever the encoder does to its
                    // input.
                    std::memcpy(q, p, sizeof(q));
                    ImgDxtEncodeBlock(w, &n, q, IMG_DXT_BLOCK_OPAQUE, IMG_DXT_MODE_PLAIN);
                    dxt1.insert(dxt1.end(), reinterpret_cast<u8*>(w), reinterpret_cast<u8*>(w) + 8);
                    std::memcpy(q, p, sizeof(q));
                    ImgDxtEncodeBlock(w, &n, q, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_PLAIN);
                    dxt5.insert(dxt5.end(), reinterpret_cast<u8*>(w), reinterpret_cast<u8*>(w) + 16);
                    ++blocks;
                }
            }
        }
    }
};

const Corpus& TheCorpus() {
    static const Corpus c;
    return c;
}

void DecodeOurs(benchmark::State& state, bool dxt5) {
    const Corpus& c = TheCorpus();
    const std::vector<u8>& src = dxt5 ? c.dxt5 : c.dxt1;
    u32 out[16];
    for (auto _ : state) {
        // One iteration walks the whole corpus, and the rate counts blocks, not pixels; multiply
        // by 16 for pixels.
        for (size_t b = 0; b < c.blocks; ++b) {
            // DXT1 data is decoded as IMG_DXT_BLOCK_DXT1 although it was encoded as
            // IMG_DXT_BLOCK_OPAQUE: the decode kind names the block format, the encode kind how
            // alpha is treated.
            if (dxt5)
                ImgDxtDecodeBlock(out, &src[b * 16], IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_PLAIN);
            else
                ImgDxtDecodeBlock(out, &src[b * 8], IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
            // Placed inside the block loop because out is overwritten by the next block; a single
            // use at the end would let earlier results be dropped.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(c.blocks));
}

void DecodeSquish(benchmark::State& state, bool dxt5) {
    const Corpus& c = TheCorpus();
    const std::vector<u8>& src = dxt5 ? c.dxt5 : c.dxt1;
    // 16 pixels of 4 bytes.
    u8 out[64];
    for (auto _ : state) {
        for (size_t b = 0; b < c.blocks; ++b) {
            squish::Decompress(out, &src[b * (dxt5 ? 16 : 8)], dxt5 ? squish::kDxt5 : squish::kDxt1);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(c.blocks));
}

void EncodeOurs(benchmark::State& state, bool dxt5) {
    const Corpus& c = TheCorpus();
    u32 p[16], w[4], n;
    for (auto _ : state) {
        for (size_t b = 0; b < c.blocks; ++b) {
            // The corpus is const, so the encoder gets a scratch copy. The 64-byte copy is timed
            // along with the encoding, while the stb and squish loops read the corpus directly.
            std::memcpy(p, &c.argb[b * 16], sizeof(p));
            ImgDxtEncodeBlock(w, &n, p, dxt5 ? IMG_DXT_BLOCK_INTERPOLATED : IMG_DXT_BLOCK_OPAQUE,
                              IMG_DXT_MODE_PLAIN);
            benchmark::DoNotOptimize(w);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(c.blocks));
}

void EncodeStb(benchmark::State& state, bool dxt5) {
    const Corpus& c = TheCorpus();
    // Sized for a DXT5 block; a DXT1 block uses the first 8 bytes.
    u8 out[16];
    for (auto _ : state) {
        for (size_t b = 0; b < c.blocks; ++b) {
            // The third argument asks for an alpha block: 1 writes 16 bytes of DXT5, 0 writes 8
            // bytes of DXT1.
            stb_compress_dxt_block(out, &c.rgba[b * 64], dxt5 ? 1 : 0, STB_DXT_NORMAL);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(c.blocks));
}

void EncodeSquishRange(benchmark::State& state, bool dxt5) {
    const Corpus& c = TheCorpus();
    u8 out[16];
    for (auto _ : state) {
        for (size_t b = 0; b < c.blocks; ++b) {
            // Format and fit method share one flags word. Range fit is squish's quick method,
            // cheaper and coarser than its cluster fit.
            squish::Compress(&c.rgba[b * 64], out, (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourRangeFit);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(c.blocks));
}

}  // namespace

BENCHMARK_CAPTURE(DecodeOurs, Dxt1, false);
BENCHMARK_CAPTURE(DecodeSquish, Dxt1, false);
BENCHMARK_CAPTURE(DecodeOurs, Dxt5, true);
BENCHMARK_CAPTURE(DecodeSquish, Dxt5, true);
BENCHMARK_CAPTURE(EncodeOurs, Dxt1, false);
BENCHMARK_CAPTURE(EncodeStb, Dxt1, false);
BENCHMARK_CAPTURE(EncodeSquishRange, Dxt1, false);
BENCHMARK_CAPTURE(EncodeOurs, Dxt5, true);
BENCHMARK_CAPTURE(EncodeStb, Dxt5, true);
BENCHMARK_CAPTURE(EncodeSquishRange, Dxt5, true);
