#pragma once
// A stand-in for the engine's texture callbacks, for the texture tests of
// both back ends: what the engine says of each texture id, and what the
// back end asked of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <functional>
#include <vector>

#include "Engine/Dx8/DxTexture.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFmt.h"
#include "tests/Engine/Dx9/DxEngineFake.h"

namespace dxtex {

// What the engine says of each texture id, and what the back end asked.
struct TexDef {
    u32 kind = 0;
    u32 width = 64, height = 64, levels = 1, flags = 0;
    std::vector<std::pair<u32, u32>> candidates = {{IMG_FMT_ARGB8888, 32}};
};
struct TexEngine {
    std::map<u32, TexDef> defs;
    std::vector<std::string> calls;
    std::vector<u32> marked;
    ImgRect lastRect{};
    u32 lastX = 0, lastY = 0, lastLevels = 0;
    GrDdiCallbacks table{};
};
inline TexEngine& Eng() {
    static TexEngine s_engine;
    return s_engine;
}
inline const TexDef& Def(u32 id) {
    return Eng().defs[id];
}

inline void MarkUsed(u32 device, u32 type, u32 id) {
    EXPECT_EQ(device, 0u);
    EXPECT_EQ(type, 11u);
    Eng().marked.push_back(id);
}
inline void Discard(u32 id) {
    Eng().calls.push_back("told " + std::to_string(id));
}
inline void Blt(u32 id, void* dst, u32 format, u32 pitch, u32 level) {
    Eng().calls.push_back("blt " + std::to_string(id) + " " + std::to_string(format) + " " + std::to_string(level));
    if (format != IMG_FMT_ARGB8888)
        return;  // pixels only where the test looks
    const TexDef& d = Def(id);
    const u32 w = std::max(d.width >> level, 1u), h = std::max(d.height >> level, 1u);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 v = 0xFF000000u | (level << 16) | (y << 8) | x;
            std::memcpy(static_cast<u8*>(dst) + u64(y) * pitch + 4 * x, &v, 4);
        }
}
inline void BltRect(u32 id, ImgLevelTable* levels, u32, u32 x, u32 y, const ImgSize*, const u32*, const ImgRect* rect,
             u32 levelCount) {
    Eng().calls.push_back("rect " + std::to_string(id));
    EXPECT_NE(levels[0], nullptr);
    Eng().lastRect = *rect;
    Eng().lastX = x;
    Eng().lastY = y;
    Eng().lastLevels = levelCount;
}
inline void CubeBlt(u32 id, u32 face, void*, u32, u32, u32 level) {
    Eng().calls.push_back("cube " + std::to_string(id) + " " + std::to_string(face) + " " + std::to_string(level));
}
inline void Info(u32 id, ImgSize* size, u32* levels, u32* flags) {
    const TexDef& d = Def(id);
    *size = ImgSize{d.width, d.height};
    *levels = d.levels;
    *flags = d.flags;
}
inline u32 Format(u32 id, u32 n, u32* format, u32* bits) {
    const TexDef& d = Def(id);
    if (n >= d.candidates.size()) {
        *format = IMG_FMT_COUNT;
        return 0;
    }
    *format = d.candidates[n].first;
    *bits = d.candidates[n].second;
    return 1;
}
inline u32 Kind(u32 id) {
    return Def(id).kind;
}

template <class F>
inline GrDdiProc P(F f) {
    return reinterpret_cast<GrDdiProc>(f);
}

// The engine stand-in's table: the device fakes plus the texture callbacks.
inline const GrDdiCallbacks* TexCallbacks() {
    Eng() = TexEngine{};
    GrDdiCallbacks& t = Eng().table;
    t = *DxFakeCallbacks();
    t.slot[GR_CB_MARK_USED] = P(&MarkUsed);
    t.slot[GR_CB_TEXTURE_DISCARD] = P(&Discard);
    t.slot[GR_CB_TEXTURE_BLT] = P(&Blt);
    t.slot[GR_CB_TEXTURE_BLT_RECT] = P(&BltRect);
    t.slot[GR_CB_TEXTURE_CUBE_BLT] = P(&CubeBlt);
    t.slot[GR_CB_TEXTURE_GET_INFO] = P(&Info);
    t.slot[GR_CB_TEXTURE_GET_FORMAT] = P(&Format);
    t.slot[GR_CB_TEXTURE_GET_KIND] = P(&Kind);
    return &t;
}

// A candidate-rule case: texture 5 made on a new device whose full-screen
// back buffer has `colorDepth` bits, with compat bits added and caps bits
// taken away; what it became.
struct CandidateRow {
    const char* what;
    u32 colorDepth;
    u32 compat, clearCaps;
    TexDef def;
    u32 format, d3d, levels, flags;
};

// Each row between `setUp` and `tearDown`; `ready` makes the device.
template <class T>
void CheckCandidateRows(const std::vector<CandidateRow>& rows, const std::function<void()>& setUp,
                        const std::function<typename T::Device*()>& ready, const std::function<void()>& tearDown) {
    for (const CandidateRow& r : rows) {
        SCOPED_TRACE(r.what);
        setUp();
        DxFake().Set(0, GR_SET_COLOR_DEPTH, r.colorDepth);
        typename T::Device* dev = ready();
        dev->adapter.compatFlags |= r.compat;
        dev->adapter.capsFlags &= ~r.clearCaps;
        Eng().defs[5] = r.def;
        Eng().calls.clear();
        DxTextureT<T>* t = DxTextureCreate<T>(dev, 5);
        EXPECT_EQ(t->format, r.format);
        EXPECT_EQ(t->texture ? t->texture->Format() : 0, r.d3d);
        EXPECT_EQ(t->levels, r.levels);
        EXPECT_EQ(t->texture->GetLevelCount(), r.format == IMG_FMT_COUNT ? 1u : r.levels);
        EXPECT_EQ(t->flags, r.flags);
        EXPECT_EQ(t->pool, (r.flags & DX_TEX_RENDER_TARGET) ? PLATGFX_POOL_DEFAULT : PLATGFX_POOL_MANAGED);
        if (r.format == IMG_FMT_COUNT) {
            EXPECT_TRUE(Eng().calls.empty());  // nothing copied into the placeholder
            PlatGfxSurfaceDesc d{};
            static_cast<PlatGfxTexture*>(t->texture)->GetLevelDesc(0, &d);
            EXPECT_EQ(d.width, 4u);
            EXPECT_EQ(d.height, 4u);
        }
        EXPECT_EQ(Eng().marked, std::vector<u32>{5});
        tearDown();
    }
}

}  // namespace dxtex
