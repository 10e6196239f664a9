/*
 * Maps coverage values to packed pixels and keeps the finished tables in one process-wide cache.
 * FntColorGet looks a table up, builds it through FntColorTableBuild on a miss and resets its idle
 * count. The device hooks drive FntColorCacheAge, which deletes idle tables, so callers should
 * fetch again rather than keep the pointer. FntColorSetPack must come before the first fetch,
 * because building asserts a pack function.
 */
#include "Engine/Graphics/FntColor.h"

#include <algorithm>
#include <cstddef>

#include "Base/rtl/Hash.h"
#include "Engine/Graphics/GrDev.h"

namespace {

struct FntColorTable {
    ImgPixelFormat format;
    u32 colour;
    FntLevels a, b;
    u32 entries[FNT_COLOR_ENTRIES];
    u32 use;
    HashNode node;
};

struct Cache {
    THash<FntColorTable> tables;
    FntPackFn pack = nullptr;
    Cache() {
        tables.Initialize(offsetof(FntColorTable, node), 8);
        tables.SetMaxSlots(1024);
    }
    ~Cache() {
        for (FntColorTable* t : tables) {
            tables.Remove(t);
            delete t;
        }
    }
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

struct Rgb {
    u32 c[3];  // blue, green, red
};

}  // namespace

void FntColorTableBuild(u32* entries, ImgPixelFormat format, u32 colour, FntLevels a,
                        FntLevels b, FntPackFn pack) {
    ASSERT(pack != nullptr);
    const u32 A0 = a.lo, A1 = a.hi, B0 = b.lo, B1 = b.hi;
    // B0 is the divisor of the dark colour below.
    ASSERT(B0 >= 1);
    const u32 alphaFull = colour >> 24;
    Rgb c, dark, bright;
    for (u32 k = 0; k < 3; ++k)
        c.c[k] = (colour >> (8 * k)) & 0xFF;
    // dark is never above c and bright never below it, so the unsigned differences in ramp can't
    // wrap. Pure red gets a bright green of (0 + 255) / 3 = 85, which pulls highlights towards
    // white.
    for (u32 k = 0; k < 3; ++k) {
        dark.c[k] = c.c[k] * std::min(A1, B0) / B0;
        u32 other = std::max(c.c[(k + 1) % 3], c.c[(k + 2) % 3]);
        bright.c[k] = std::min(255u, (5 * c.c[k] + other) / 3);
    }
    auto alpha = [&](u32 i) -> u32 {
        if (i <= A0)
            return 0;
        if (i < A1)
            return (i - A0) * alphaFull / (A1 - A0);
        return alphaFull;
    };
    // The comparisons keep the divisors nonzero: the first division runs only for B0 < n < B1, the
    // second only for A1 < n <= B0.
    auto ramp = [&](u32 n) {
        Rgb out;
        for (u32 k = 0; k < 3; ++k) {
            if (n > B0)
                out.c[k] = n >= B1 ? bright.c[k]
                                   : c.c[k] + (bright.c[k] - c.c[k]) * (n - B0) / (B1 - B0);
            else
                out.c[k] = n > A1 ? dark.c[k] + (c.c[k] - dark.c[k]) * (n - A1) / (B0 - A1)
                                  : dark.c[k];
        }
        return out;
    };
    auto argb = [](u32 al, const Rgb& x) {
        return al << 24 | x.c[2] << 16 | x.c[1] << 8 | x.c[0];
    };
    for (u32 n = 0; n < 256; ++n)
        entries[n] = pack(format, argb(alpha(n), ramp(n)));
    for (u32 k = 0; k < 16; ++k) {
        const u32 h = alpha(16 * k);
        u32* halo = entries + (k + 1) * 256;
        for (u32 n = 0; n < 256; ++n) {
            const u32 an = alpha(n);
            // With h = an = 128, A is 255 - 127 * 127 / 255 = 192. The black halo adds no colour,
            // so x is scaled by an / A: 200 becomes 133. For k = 0, h is 0 and A equals an, which
            // leaves the colour as it was and satisfies the assert.
            const u32 A = 255 - (255 - h) * (255 - an) / 255;
            Rgb col = ramp(n);
            if (A > 0) {
                for (u32& x : col.c)
                    x = an * x / A;
            }
            halo[n] = pack(format, argb(A, col));
            if (k == 0)
                ASSERT(halo[n] == entries[n]);
        }
    }
}

void FntColorSetPack(FntPackFn pack) {
    TheCache().pack = pack;
}

const u32* FntColorGet(ImgPixelFormat format, u32 colour, FntLevels a, FntLevels b) {
    Cache& cache = TheCache();
    // A plain sum, so colours with red and blue swapped share a key; the predicate compares every
    // field to tell them apart.
    u32 key = format + (colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF) +
              (colour >> 24) + a.lo + a.hi + b.lo + b.hi;
    FntColorTable* t = cache.tables.Find(key, [&](const FntColorTable* e) {
        return e->format == format && e->colour == colour && e->a.lo == a.lo &&
               e->a.hi == a.hi && e->b.lo == b.lo && e->b.hi == b.hi;
    });
    if (!t) {
        t = new FntColorTable;
        t->format = format;
        t->colour = colour;
        t->a = a;
        t->b = b;
        FntColorTableBuild(t->entries, format, colour, a, b, cache.pack);
        cache.tables.Add(t, key);
    }
    t->use = 0;
    return t->entries;
}

void FntColorCacheAge(u32 freeAll) {
    Cache& cache = TheCache();
    for (FntColorTable* t : cache.tables) {
        if (freeAll || ++t->use > FNT_COLOR_MAX_IDLE) {
            cache.tables.Remove(t);
            delete t;
        }
    }
}

u32 FntColorCacheCount() {
    u32 n = 0;
    for (FntColorTable* t : TheCache().tables) {
        (void)t;
        ++n;
    }
    return n;
}

void FntColorInstallDeviceHooks() {
    GrDeviceHooks* hooks = GrDeviceGetHooks();
    hooks->fontColorCacheAge = [] { FntColorCacheAge(0); };
    hooks->fontColorCacheFree = [] { FntColorCacheAge(1); };
}
