// The shader cache on the recording device: blobs registered once and
// reference counted, indexes reused, pixel shaders made on first use,
// vertex shaders by key with the simplification of refused keys, and the
// constant maps.
#include <algorithm>
#include <random>
#include <vector>

#include "tests/Engine/Dx9/Dx9ShaderKit.h"

namespace {

struct Blob {
    std::vector<u32> tokens;
    std::vector<u32> registers;
    std::vector<const char*> names;
    Dx9BlobView View() const {
        return Dx9BlobView{tokens.data(), static_cast<u32>(tokens.size()), registers.data(),
                           static_cast<u32>(registers.size()), names.data()};
    }
};

const Blob kPixelA{{0xFFFF0101, 0x00000001 | 2u << 24, 0x800F0000, 0x90E40000, 0x0000FFFF}, {}, {}};
const Blob kPixelB{{0xFFFF0101, 0x0000FFFF}, {0x10000}, {"grTime"}};
// dcl_position v0; mov oPos, v0
const std::vector<u32> kVsTokens = {0xFFFE0101, 0x0200001F, 0x80000000, 0x900F0000,
                                    0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
const Blob kVertex{kVsTokens, {0x40000}, {"grWorld"}};

// What the stand-in generator was asked, and which lighting word it lets
// through (-1: none).
struct Gen {
    std::vector<u32> words;
    i64 accept = -1;
    bool refuseOnly = true;  // false: generate, and let the device decide
};
Gen& G() {
    static Gen s_gen;
    return s_gen;
}
bool Generate(std::vector<u32>* tokens, std::vector<u32>* map, u32 w, u32, u32, const u32*, u32) {
    G().words.push_back(w);
    *tokens = kVsTokens;
    map->assign({5, 0x40000});
    return !G().refuseOnly || i64(w) == G().accept;
}

class Dx9ShaderCacheTest : public Dx9ShaderKit {
protected:
    void SetUp() override {
        Dx9ShaderKit::SetUp();
        G() = Gen{};
        Dx9ShaderCacheSetGenerator(&Generate);
        cache_ = dev_->shaderCache;
        ASSERT_NE(cache_, nullptr);
    }
    PlatGfxVertexShader* Generated(u32 lighting, u32 count = 0, const u32* words = nullptr) {
        const Dx9ConstMap* map = nullptr;
        return Dx9ShaderCacheGetVertexShader(cache_, &map, -1, lighting, 0x112, count, words, 0);
    }
    Dx9ShaderCache* cache_ = nullptr;
};

TEST_F(Dx9ShaderCacheTest, SameBytesOneIndexFreedIndexesReusedNewestFirst) {
    const u32 a = Dx9ShaderCacheAddBlob(cache_, kPixelA.View());
    // A copy of the bytes elsewhere is the same blob.
    Blob copy = kPixelA;
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache_, copy.View()), a);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(cache_, a), 2u);
    Dx9ShaderCacheReleaseBlob(cache_, a);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(cache_, a), 1u);
    Dx9ShaderCacheReleaseBlob(cache_, a);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(cache_, a), 0u);
    const u32 b = Dx9ShaderCacheAddBlob(cache_, kPixelB.View());
    EXPECT_EQ(b, a);
    // Equal tokens with another constant name are another blob; so is a
    // vertex blob.
    Blob renamed = kPixelB;
    renamed.names = {"grTimf"};
    const u32 c = Dx9ShaderCacheAddBlob(cache_, renamed.View());
    const u32 d = Dx9ShaderCacheAddBlob(cache_, kVertex.View());
    EXPECT_EQ(std::vector<u32>({b, c, d}), std::vector<u32>({0, 1, 2}));
    // Two freed: the later one is taken first.
    Dx9ShaderCacheReleaseBlob(cache_, b);
    Dx9ShaderCacheReleaseBlob(cache_, d);
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache_, kPixelA.View()), d);
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache_, kPixelB.View()), b);
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache_, kVertex.View()), 3u);
}

TEST_F(Dx9ShaderCacheTest, PixelShaderMadeOnceWithItsMap) {
    const u32 a = Dx9ShaderCacheAddBlob(cache_, kPixelB.View());
    const Dx9ConstMap* map = nullptr;
    PlatGfxPixelShader* s = Dx9ShaderCacheGetPixelShader(cache_, a, &map);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache_, a, &map), s);
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    EXPECT_EQ(map->pairs, (std::vector<u32>{49, 0x10000}));
    // A refused one stays null, and is not asked for again.
    const u32 b = Dx9ShaderCacheAddBlob(cache_, kPixelA.View());
    PlatGfxScriptFail("CreatePixelShader", 1, PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache_, b, &map), nullptr);
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(cache_, b, &map), nullptr);
    EXPECT_EQ(Calls("CreatePixelShader"), 2u);
}

TEST_F(Dx9ShaderCacheTest, VertexBlobShaderGoesWithItsLastReference) {
    const u32 v = Dx9ShaderCacheAddBlob(cache_, kVertex.View());
    Dx9ShaderCacheAddBlob(cache_, kVertex.View());
    const Dx9ConstMap* map = nullptr;
    // The key is the blob alone: the rest is ignored.
    PlatGfxVertexShader* s = Dx9ShaderCacheGetVertexShader(cache_, &map, i32(v), 0x1234, 0x112, 0, nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(map->pairs, (std::vector<u32>{3, 0x40000}));
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache_, &map, i32(v), 0, 0, 0, nullptr, 0), s);
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);
    Dx9ShaderCacheReleaseBlob(cache_, v);
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache_, &map, i32(v), 0, 0, 0, nullptr, 0), s);
    Dx9ShaderCacheReleaseBlob(cache_, v);
    // Registered again: a new entry and a new shader.
    EXPECT_EQ(Dx9ShaderCacheAddBlob(cache_, kVertex.View()), v);
    EXPECT_NE(Dx9ShaderCacheGetVertexShader(cache_, &map, i32(v), 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Calls("CreateVertexShader"), 2u);
}

TEST_F(Dx9ShaderCacheTest, RefusedKeyLosesPointThenDirectionalLightsThenFog) {
    // 2 directional, 3 point, fog 0, lighting bits 0x05.
    const u32 key = 0x05u << 8 | 3u << 3 | 2u;
    EXPECT_EQ(Generated(key), nullptr);
    const std::vector<u32> tried = {key,          0x500 | 2 << 3 | 2, 0x500 | 1 << 3 | 2, 0x500 | 0 << 3 | 2,
                                    0x500 | 1,    0x500,              0x500 | 0x80};
    EXPECT_EQ(G().words, tried);
    EXPECT_TRUE(Logged("Failed to create vertex shader, reducing complexity.\n"));
    // The entry holds null: no new tries.
    EXPECT_EQ(Generated(key), nullptr);
    EXPECT_EQ(G().words.size(), tried.size());
    // Seven of each kind, the longest road: sixteen generations.
    G().words.clear();
    EXPECT_EQ(Generated(0x3F | 1 << 6), nullptr);
    EXPECT_EQ(G().words.size(), 16u);
    // Fog already off and no lights: one try.
    G().words.clear();
    EXPECT_EQ(Generated(0x80), nullptr);
    EXPECT_EQ(G().words.size(), 1u);
}

TEST_F(Dx9ShaderCacheTest, SimplifiedShaderKeptForTheAskedKey) {
    const u32 key = 2u << 3 | 2u;
    G().accept = 1u << 3 | 2u;
    PlatGfxVertexShader* s = Generated(key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(G().words, (std::vector<u32>{key, u32(G().accept)}));
    EXPECT_EQ(Generated(key), s);
    EXPECT_EQ(G().words.size(), 2u);
    // A device refusal counts the same.
    G() = Gen{};
    G().refuseOnly = false;
    PlatGfxScriptFail("CreateVertexShader", 1, PLATGFX_ERR_INVALIDCALL);
    EXPECT_NE(Generated(1u << 3), nullptr);
    EXPECT_EQ(G().words, (std::vector<u32>{1u << 3, 0}));
}

TEST_F(Dx9ShaderCacheTest, KeysEqualUpToTheirCount) {
    G().refuseOnly = false;
    const u32 a[] = {5, 9}, b[] = {5, 10};
    PlatGfxVertexShader* s = Generated(0, 1, a);
    EXPECT_EQ(Generated(0, 1, b), s);
    EXPECT_NE(Generated(0, 2, a), s);
    EXPECT_NE(Generated(0, 2, b), Generated(0, 2, a));
    EXPECT_EQ(G().words.size(), 3u);
}

TEST_F(Dx9ShaderCacheTest, ConstMapSlotsAndMaterialConstants) {
    Blob b{{0xFFFF0101, 0x0000FFFF},
           {0x10000, 0x40001, 0x10005, 0x10006, 0x10007},
           {"tint", "grWorld", "grworld", "grTime", "gr"}};
    Dx9ConstMap map;
    Dx9BuildConstMap(b.View(), &map);
    const u32 tint = ShEngine().constIds.at("tint"), lower = ShEngine().constIds.at("grworld"),
              gr = ShEngine().constIds.at("gr");
    std::vector<std::pair<u32, u32>> got, want = {{3, 0x40001}, {49, 0x10006}, {54 + tint, 0x10000},
                                                  {54 + lower, 0x10005}, {54 + gr, 0x10007}};
    for (u32 i = 0; i < map.Count(); ++i)
        got.emplace_back(map.pairs[2 * i], map.pairs[2 * i + 1]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(Dx9ConstSort, AscendingSlotsWithTheirWords) {
    std::mt19937 rng(7);
    for (u32 n : {0u, 1u, 2u, 3u, 17u, 200u, 1000u}) {
        for (u32 spread : {3u, 100000u}) {
            std::vector<u32> pairs;
            for (u32 i = 0; i < n; ++i) {
                u32 slot = rng() % spread;
                pairs.push_back(slot);
                pairs.push_back(slot * 7 + 1);  // each word travels with its slot
            }
            if (spread == 3) {  // already sorted input too
                std::vector<std::pair<u32, u32>> sorted;
                for (u32 i = 0; i < n; ++i)
                    sorted.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
                std::sort(sorted.begin(), sorted.end());
                for (u32 i = 0; i < n; ++i)
                    pairs[2 * i] = sorted[i].first, pairs[2 * i + 1] = sorted[i].second;
            }
            std::vector<u32> want = pairs;
            Dx9SortConstPairs(pairs.data(), n);
            for (u32 i = 0; i < n; ++i) {
                EXPECT_EQ(pairs[2 * i + 1], pairs[2 * i] * 7 + 1);
                if (i) {
                    EXPECT_LE(pairs[2 * i - 2], pairs[2 * i]);
                }
            }
            std::vector<u32> a, b;
            for (u32 i = 0; i < n; ++i)
                a.push_back(pairs[2 * i]), b.push_back(want[2 * i]);
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b);
        }
    }
}

TEST_F(Dx9ShaderCacheTest, GoneWithTheProgramsMadeAgainByTheReset) {
    Dx9ShaderCacheAddBlob(cache_, kPixelA.View());
    G().refuseOnly = false;
    Generated(0);
    // A new texture filtering setting drops programs and cache and resets
    // the state cache, which makes a new one.
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x20000), 0u);
    ASSERT_NE(dev_->shaderCache, nullptr);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(dev_->shaderCache, 0), 0u);
    EXPECT_EQ(Dx9ShaderCacheAddBlob(dev_->shaderCache, kPixelB.View()), 0u);
}

TEST_F(Dx9ShaderCacheTest, MisuseIsFatal) {
    EXPECT_DEATH(Dx9ShaderCacheReleaseBlob(cache_, 3), "");
    const u32 v = Dx9ShaderCacheAddBlob(cache_, kVertex.View());
    const Dx9ConstMap* map = nullptr;
    EXPECT_DEATH(Dx9ShaderCacheGetPixelShader(cache_, v, &map), "pixel");
    EXPECT_DEATH(Dx9ShaderCacheGetVertexShader(cache_, &map, -1, 0, 0, 8, kVertex.tokens.data(), 0), "count");
}

}  // namespace
