#pragma once
// The pictures of the continent map view's fixture continent, made from
// their roles alone: background cells, fog cells, overlays, the trail, the
// quest marker and the player's arrow, handed out by file name.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrGraphics.h"

namespace gmmapviewartkit {

constexpr u32 kBackground = 6100, kFog = 6200;

inline u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

// The pictures by file id, made from their roles alone.
inline std::vector<u32> ViewPicture(u32 id, u32* size) {
    *size = 64;
    std::vector<u32> px(64 * 64, 0);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            u32& p = px[y * 64 + x];
            if (id >= kBackground && id < kBackground + 4) {
                const u32 k = id - kBackground;
                const bool line = x % 16 == 0 || y % 16 == 0;
                p = line ? Argb(255, 40, 60, 40) : Argb(255, 60 + 50 * k, 140 - 20 * k, 70 + 30 * (k & 1));
            } else if (id >= kFog && id < kFog + 16) {
                // The explored part clear, the rest dark: a diagonal front.
                const u32 k = id - kFog;
                const u32 a = (k % 4 + k / 4) * 16 + (x + y) / 8 > 48 ? 230 : 0;
                p = Argb(a, 10, 10, 20);
            } else if (id == 78881 || id == 78880 || id == 72304) {
                const float s = std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
                p = Argb(u32(40 + 40 * s), 230, 230, 255);
            } else if (id == 72168) {
                p = (x / 8 + y / 8) % 2 ? Argb(50, 255, 255, 200) : 0;
            } else if (id == 66630) {
                const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
                p = d < 24 ? Argb(255, 240, 60, 40) : 0;
            } else if (id == 23867) {
                // The player's arrow: a wedge pointing to the picture's top.
                const float half = float(y) / 2.5f;
                if (y > 6 && y < 58 && std::fabs(float(x) - 31.5f) < half)
                    p = Argb(255, 250, 250, 250);
            } else if (id == 111829) {
                // The quest marker in the left half, the arrow in the right.
                const float cx = x < 32 ? 15.5f : 47.5f;
                const float d = std::hypot(float(x) - cx, float(y) - 31.5f);
                if (x < 32 && d < 14)
                    p = d < 8 ? Argb(255, 255, 220, 0) : Argb(255, 120, 60, 0);
                else if (x >= 32 && y > 8 && u32(std::fabs(float(x) - 47.5f)) < (y - 8) / 2)
                    p = Argb(255, 255, 140, 0);
            }
        }
    return px;
}

inline HGrTexture ViewArt(const char16_t* name, u32) {
    static std::map<std::u16string, u32> ids;
    if (ids.empty()) {
        std::vector<u32> all = {78881, 78880, 72304, 72168, 66630, 111829, 23867};
        for (u32 i = 0; i < 4; ++i)
            all.push_back(kBackground + i);
        for (u32 i = 0; i < 16; ++i)
            all.push_back(kFog + i);
        for (u32 id : all) {
            char16_t n[FILE_NAME_CHARS];
            FileIdToName(id, n);
            ids[n] = id;
        }
    }
    const auto it = ids.find(name);
    if (it == ids.end())
        return nullptr;
    u32 size = 0;
    const std::vector<u32> px = ViewPicture(it->second, &size);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, size, size, 1, 0, px.data());
}

}  // namespace gmmapviewartkit
