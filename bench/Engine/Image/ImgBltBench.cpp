// The hot conversions next to outside code: pixman for the pixel formats,
// libsquish for whole DXT images (pixman has no block formats).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <cstring>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgDxt.h"
#include "tests/Engine/Image/DxtTestUtil.h"

namespace {

// Runs the engine's converters and the outside libraries over the same 512x512 picture and reports
// pixels per second. The corpus is built once, on first use: it tiles a test image, packs it to
// RGB565 and encodes it block by block to DXT1 and DXT5. Each benchmark picks its source from
// there, prepares output and pitches ahead of the loop and times only the conversion. The side
// must stay a multiple of 4, since the picture is cut into 128 x 128 blocks.
constexpr u32 kSide = 512;

// A 512x512 ARGB image tiled from the "textured" test image, and its DXT1
// and DXT5 forms.
struct Corpus {
    std::vector<u32> argb = std::vector<u32>(kSide * kSide);
    std::vector<u16> rgb565 = std::vector<u16>(kSide * kSide);
    std::vector<u8> dxt1, dxt5;

    Corpus() {
        // Registration has to come before ImgConverterFind. Ours gets this by asking for the
        // corpus before it looks up a converter.
        ImgConvRegisterAll();
        for (const TestImage& img : MakeTestImages()) {
            if (std::strcmp(img.name, "textured") != 0)
                continue;
            // The modulo repeats the image in both directions: were it 64 wide, x = 70 would read
            // column 6.
            for (u32 y = 0; y < kSide; ++y) {
                for (u32 x = 0; x < kSide; ++x)
                    argb[y * kSide + x] = img.pixels[(y % img.height) * img.width + x % img.width];
            }
        }
        for (u32 i = 0; i < kSide * kSide; ++i)
            rgb565[i] = u16(ImgFmtPackRgb565(argb[i]));
        for (u32 by = 0; by < kSide / 4; ++by) {
            for (u32 bx = 0; bx < kSide / 4; ++bx) {
                u32 p[16], w[4], n;
                for (int kind = 0; kind < 2; ++kind) {
                    // Filled again for each kind, so the second encoding does not depend on what
                    // the first left in p. For bx = 3, by = 2, i = 6 the source is row 9, column
                    // 14, index 9 * 512 + 14 = 4622.
                    for (u32 i = 0; i < 16; ++i)
                        p[i] = argb[(by * 4 + i / 4) * kSide + bx * 4 + i % 4];
                    ImgDxtEncodeBlock(w, &n, p,
                                      kind ? IMG_DXT_BLOCK_INTERPOLATED : IMG_DXT_BLOCK_OPAQUE,
                                      IMG_DXT_MODE_PLAIN);
                    std::vector<u8>& out = kind ? dxt5 : dxt1;
                    // n counts 32-bit words, hence n * 4 bytes. Blocks are appended left to right,
                    // top to bottom, the order a whole DXT image is stored in.
                    out.insert(out.end(), reinterpret_cast<u8*>(w),
                               reinterpret_cast<u8*>(w) + n * 4);
                }
            }
        }
    }
};

const Corpus& TheCorpus() {
    static const Corpus c;
    return c;
}

void Ours(benchmark::State& state, ImgPixelFormat dst, ImgPixelFormat src) {
    const Corpus& c = TheCorpus();
    // A source format other than the first three falls through to the DXT5 data.
    const u8* in = src == IMG_FMT_ARGB8888 ? reinterpret_cast<const u8*>(c.argb.data())
                   : src == IMG_FMT_RGB565 ? reinterpret_cast<const u8*>(c.rgb565.data())
                   : src == IMG_FMT_DXT1   ? c.dxt1.data()
                                           : c.dxt5.data();
    // Four bytes a pixel is the widest output used here; RGB565 fills only half of it.
    std::vector<u8> out(kSide * kSide * 4);
    u32 pitches[1];
    ImgBltLevelPitches(src, kSide, 1, pitches);
    u32 dstPitches[1];
    ImgBltLevelPitches(dst, kSide, 1, dstPitches);
    const ImgConverter* conv = ImgConverterFind(u32(dst), u32(src), 0);
    ImgSize size{kSide, kSide};
    for (auto _ : state) {
        conv->Convert(out.data(), nullptr, nullptr, i32(dstPitches[0]), in, nullptr,
                      i32(pitches[0]), &size);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * kSide * kSide);
}

void Pixman(benchmark::State& state, pixman_format_code_t dstFmt, pixman_format_code_t srcFmt) {
    const Corpus& c = TheCorpus();
    // pixman takes a non-const pointer even for a source. The const_cast holds because the
    // composite only reads this image.
    void* in = srcFmt == PIXMAN_a8r8g8b8 ? static_cast<void*>(const_cast<u32*>(c.argb.data()))
                                         : static_cast<void*>(const_cast<u16*>(c.rgb565.data()));
    // pixman wants strides in bytes: 2048 for a row of ARGB, 1024 for RGB565.
    int srcStride = srcFmt == PIXMAN_a8r8g8b8 ? kSide * 4 : kSide * 2;
    int dstStride = dstFmt == PIXMAN_a8r8g8b8 ? kSide * 4 : kSide * 2;
    std::vector<u32> out(kSide * kSide);
    pixman_image_t* s =
        pixman_image_create_bits(srcFmt, kSide, kSide, static_cast<uint32_t*>(in), srcStride);
    pixman_image_t* d = pixman_image_create_bits(dstFmt, kSide, kSide, out.data(), dstStride);
    for (auto _ : state) {
        // PIXMAN_OP_SRC with no mask replaces the destination without blending, so the call
        // amounts to a format conversion.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    // Frees the image objects only; the pixels still belong to the corpus and to out.
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(i64(state.iterations()) * kSide * kSide);
}

void Squish(benchmark::State& state, bool dxt5) {
    const Corpus& c = TheCorpus();
    std::vector<u8> out(kSide * kSide * 4);
    for (auto _ : state) {
        // squish writes bytes in R, G, B, A order, not ARGB words, so the two outputs differ in
        // channel order but not in size.
        squish::DecompressImage(out.data(), kSide, kSide, dxt5 ? c.dxt5.data() : c.dxt1.data(),
                                dxt5 ? squish::kDxt5 : squish::kDxt1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * kSide * kSide);
}

}  // namespace

// The captured arguments are destination first, then source.
BENCHMARK_CAPTURE(Ours, Argb8888ToRgb565, IMG_FMT_RGB565, IMG_FMT_ARGB8888);
BENCHMARK_CAPTURE(Pixman, Argb8888ToRgb565, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8);
BENCHMARK_CAPTURE(Ours, Rgb565ToArgb8888, IMG_FMT_ARGB8888, IMG_FMT_RGB565);
BENCHMARK_CAPTURE(Pixman, Rgb565ToArgb8888, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5);
BENCHMARK_CAPTURE(Ours, Argb8888Copy, IMG_FMT_ARGB8888, IMG_FMT_ARGB8888);
BENCHMARK_CAPTURE(Pixman, Argb8888Copy, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8);
BENCHMARK_CAPTURE(Ours, Dxt1ToArgb8888, IMG_FMT_ARGB8888, IMG_FMT_DXT1);
BENCHMARK_CAPTURE(Squish, Dxt1ToArgb8888, false);
BENCHMARK_CAPTURE(Ours, Dxt5ToArgb8888, IMG_FMT_ARGB8888, IMG_FMT_DXT5);
BENCHMARK_CAPTURE(Squish, Dxt5ToArgb8888, true);
