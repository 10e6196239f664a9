/*
 * Supplies repeatable inputs for block-coder tests: five 128 x 128 images computed with integers
 * from the pixel position, a reader that cuts them into 4 x 4 blocks, and an FNV-1a hash that
 * reduces data to one comparable number.
 */
#pragma once
// Shared helpers of the block-coder tests: a fixed random source, procedural
// test images and a content hash.
#include <vector>

#include "Base/rtl/Types.h"

struct TestRng {
    u64 s;
    explicit TestRng(u64 seed) : s(seed) {}
    u64 Next() {  // splitmix64
        u64 z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, as the remainder would be undefined.
    u32 Below(u32 n) { return u32(Next() % n); }
};

// Passing an earlier result as h continues the hash over a further piece; n = 0 returns h.
inline u32 Fnv1a(const void* data, size_t n, u32 h = 2166136261u) {
    const auto* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// ARGB 8888, width x height, integer-only so results match on every machine.
struct TestImage {
    const char* name;
    u32 width, height;
    std::vector<u32> pixels;
};

inline u32 Clamp255(i32 v) {
    return v < 0 ? 0 : (v > 255 ? 255 : u32(v));
}

inline std::vector<TestImage> MakeTestImages() {
    const u32 w = 128, h = 128;
    std::vector<TestImage> images;
    auto add = [&](const char* name, auto fn) {
        TestImage img{name, w, h, std::vector<u32>(w * h)};
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                img.pixels[y * w + x] = fn(x, y);
        images.push_back(std::move(img));
    };
    add("gradient", [](u32 x, u32 y) {
        return (x + y) << 24 | (2 * x) << 16 | (2 * y) << 8 | ((x + y) & 0xFF);
    });
    add("rings", [](u32 x, u32 y) {
        i32 dx = i32(x) - 64, dy = i32(y) - 64;
        // d / 8 passes 255 well before the corner (8192 / 8 = 1024), and the mask turns that into
        // repeated rings. The folding joins without a step: t = 127 and t = 128 both give 254.
        u32 d = u32(dx * dx + dy * dy);
        u32 t = (d / 8) & 0xFF;
        u32 tri = t < 128 ? 2 * t : 2 * (255 - t);
        return tri << 24 | tri << 16 | (255 - tri) << 8 | (x * 2 & 0xFF);
    });
    add("noise", [](u32 x, u32 y) {
        // A generator seeded by position makes each pixel independent of the fill order.
        TestRng r(u64(y) << 32 | x);
        return u32(r.Next());
    });
    add("edges", [](u32 x, u32 y) {
        bool on = ((x / 6) + (y / 10)) & 1;
        u32 base = on ? 0xE0 : 0x20;
        return (on ? 0xFFu : 0x10u) << 24 | Clamp255(i32(base + x / 4)) << 16 |
               Clamp255(i32(base - y / 4)) << 8 | (on ? 0x30u : 0xC0u);
    });
    add("textured", [](u32 x, u32 y) {
        TestRng r(u64(x) * 131 + y);
        i32 n = i32(r.Below(25)) - 12;
        i32 sx = i32((x * 7) % 64), sy = i32((y * 5) % 96);
        return Clamp255(128 + sx - sy + n) << 24 | Clamp255(90 + sx + n) << 16 |
               Clamp255(140 + sy / 2 + n) << 8 | Clamp255(60 + (sx + sy) / 2 + n);
    });
    return images;
}

// The 16 pixels of block (bx, by), raster order.
inline void ReadBlock(const TestImage& img, u32 bx, u32 by, u32 out[16]) {
    // The caller keeps the block inside the image. Block (1, 2) with i = 6 reads row 9, column 6.
    for (u32 i = 0; i < 16; ++i)
        out[i] = img.pixels[(by * 4 + i / 4) * img.width + bx * 4 + i % 4];
}
