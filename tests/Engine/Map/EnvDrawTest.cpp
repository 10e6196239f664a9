// The sky and the cloud layers on the recording device: what they build,
// which constants, colours and transforms they set for the heaviest keys,
// the sky's texture cache, the cloud alpha textures (against numpy through
// an outside DXT5 decoder) and what they append to the draw list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/CRand.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/PostProcManager.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

// The capability word for which these tests expect the shader path. A word of 0 selects the fixed
// path, and several tests run the same scene under both.
constexpr u32 kShaderCaps = 0x100000 | 0x1000;
constexpr float kTwoPi = 6.28318530717958647692f;

// An environment of the sky group with its three textures ("" for none).
struct Sky {
    // The pointers are stored in the environment as they are, without a copy. A string that isn't
    // a literal must live as long as the sky that uses it.
    const char16_t* textures[3];
};

class EnvDrawTest : public GrTest {
protected:
    // The shared graphics and environment state is reset before the device is created, so that a
    // test starts without objects of an earlier one. The bank selected at the end is the one that
    // Caps() writes to.
    void SetUp() override {
        GrTest::SetUp();
        // Textures are read through the file layer.
        OsTestInit();
        GrStartup();
        GrModelQueueStartup();
        GrRenderListTestReset();
        EnvTestReset();
        PostProcTestReset();
        device_ = Create();
        GrDeviceSelectBank(device_, 2);
    }
    // The sky and cloud objects go first, while the graphics layer they were built on is still up.
    // The hooks a test may have installed, terrain heights and parts, are global and are put back
    // to their defaults before the base class shuts down.
    void TearDown() override {
        EnvSkyDestroy(&state_.sky);
        EnvCloudRelease(&state_);
        EnvSetTerrainHeights(nullptr);
        // Frees the list of pointers. The settings themselves belong to settings_ and go with the
        // fixture.
        state_.environments.Free();
        EnvPartsInstall(nullptr);
        PostProcTestReset();
        EnvTestReset();
        GrLightZoneUseDefault();
        GrLightTestReset();
        GrTest::TearDown();
    }
    // Must come before the sky is built to choose its path. The tests that change it destroy the
    // old sky first, so that the next Update() builds anew.
    void Caps(u32 caps) { GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps); }

    // The default environment and `skies` as environments 0, 1, ...
    void Environments(const std::vector<Sky>& skies, const Sky& def = {{u"d0", u"", u""}}) {
        state_.sky.environment = &state_;
        state_.sky.radius = ENV_SKY_RADIUS;
        settings_.clear();
        // Held through unique_ptr, so the addresses pushed into the state stay put while the
        // vector grows.
        for (size_t i = 0; i < skies.size(); ++i)
            settings_.push_back(std::make_unique<EnvSetting>());
        auto fill = [](EnvParams* p, const Sky& s) {
            p->groups = ENV_GROUP_SKY;
            // The empty string in a test table stands for no texture, which the environment
            // expresses as null.
            for (u32 i = 0; i < 3; ++i)
                p->sky.textures[i] = s.textures[i][0] ? s.textures[i] : nullptr;
        };
        fill(&state_.defaultEnv.params, def);
        for (u32 i = 0; i < skies.size(); ++i) {
            fill(&settings_[i]->params, skies[i]);
            // The index equals the position in the list, and that number is the key the weights
            // use. Key -1 is the default environment.
            settings_[i]->index = i32(i);
            state_.environments.Push(settings_[i].get());
        }
    }
    // Runs one sky update with the given keys. The update sorts and cuts the weight list in place,
    // so a test can read the kept keys from state_.sky.weights afterwards.
    EnvSkyObjects* Update(const std::vector<EnvWeight>& weights, float seconds = 0.5f) {
        state_.sky.weights.SetCount(0);
        for (const EnvWeight& w : weights)
            state_.sky.weights.Push(w);
        EnvSkyUpdate(&state_.sky, seconds, &state_, blend_);
        // Stored after the update, so that the next call finds this blend as the previous one and
        // can tell whether something changed.
        state_.previous = blend_;
        return EnvSkyGetObjects(&state_.sky);
    }
    // Draws with a dome scale of 0.5 and a haze offset of 0.25, the values from which the draw
    // test works out its expected numbers.
    std::vector<EnvHandle> Draw(float hazeDistance = 2.0f) {
        TArray<EnvHandle> list;
        EnvSkyDraw(&state_.sky, 0.5f, 0.25f, hazeDistance, &list);
        return std::vector<EnvHandle>(list.begin(), list.end());
    }
    // The dome material's textures, as texture refs.
    std::vector<CIGrTextureRef*> DomeTextures() {
        GrMaterial* m = GrModelFromHandle(EnvSkyGetObjects(&state_.sky)->dome)->parts[0].material;
        std::vector<CIGrTextureRef*> out;
        for (u32 i = 0; i < m->set->Count(); ++i)
            out.push_back(m->set->Ref(i));
        return out;
    }
    // Finds a cache entry by its exact name. Null means that the name was never registered, while
    // a texture that couldn't be loaded still has an entry.
    CIGrTextureRef* Cached(const char16_t* name) {
        for (EnvSkyTexture* e : EnvSkyGetObjects(&state_.sky)->cache) {
            if (StrCmpW(e->name, name) == 0)
                return GrTextureRefFromHandle(e->texture);
        }
        return nullptr;
    }

    HGrDevice device_ = nullptr;
    EnvState state_;
    std::vector<std::unique_ptr<EnvSetting>> settings_;
    EnvParams blend_ = {};
};

class EnvSkyDrawTest : public EnvDrawTest {};

// Guards generated sources against drift: the builder runs again and its output is compared byte
// for byte with what is compiled in. After a change to the builder, the stale source has to be
// written anew, as the messages say.
TEST(EnvSkyData, RecordsAreTheBuildersOutputAndShadeTheSky) {
    maptest::Scratch scratch;
    const std::string dir = (scratch.path / "amat").string();
    const std::string builder = std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/sky_build.py' ";
    maptest::Run(builder + "amat '" + dir + "'");
    // Must keep the order of kEnvSkyRecords, since the loop pairs name, record and texture count
    // by position.
    const char* names[4] = {"Dome1", "Dome2", "Upper1", "Upper2"};
    const u32 textures[4] = {2, 4, 1, 2};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        std::ifstream f(dir + "/" + names[i] + ".amat", std::ios::binary);
        const std::vector<u8> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const EnvSkyRecord& r = kEnvSkyRecords[i];
        // An assertion, because the comparison below reads r.size bytes from both sides and would
        // run past a shorter buffer.
        ASSERT_EQ(r.size, want.size()) << "Engine/Map/EnvSkyData.cpp is stale: rewrite it with the builder";
        EXPECT_EQ(std::memcmp(r.bytes, want.data(), r.size), 0);
        EXPECT_EQ(GrMatImageCheck(r.size, r.bytes), nullptr);
        GrMatGrmt grmt{};
        const char* why = nullptr;
        ASSERT_TRUE(GrMatReadGrmt(r.size, r.bytes, &grmt, &why)) << why;
        EXPECT_EQ(grmt.textureCount, textures[i]);
        u32 size = 0;
        const u8* chunk = GrMatChunkData(r.size, r.bytes, GR_MAT_CHUNK_DX9S, &size);
        ASSERT_NE(chunk, nullptr);
        // The lookup returns the chunk's data, whereas the validator wants the chunk with its
        // 8-byte header. Hence the step back by 8 and the size raised by 8.
        EXPECT_TRUE(Dx9ShaderBinaryValidate(chunk - 8, 8 + u64(size)));
    }
    // The older device's programs are the builder's too.
    const std::string programs = (scratch.path / "programs.cpp").string();
    maptest::Run(builder + "programs '" + programs + "'");
    auto text = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(programs), text(std::string(TL_TEST_SOURCE_DIR) + "/Engine/Map/EnvSkyPrograms.cpp"))
        << "Engine/Map/EnvSkyPrograms.cpp is stale: rewrite it with the builder";
    // The programs through the token interpreter against the sky shading.
    maptest::Run(builder + "check 163");
}

TEST_F(EnvSkyDrawTest, HeaviestKeysSetTheBlend) {
    struct Case {
        const char* what;
        u32 caps;
        std::vector<EnvWeight> weights;
        std::vector<EnvWeight> kept;
        u32 domeTextures;
        // The second key's weight in 256ths, rounded: 0.375 gives 96, and 0.3 gives 76.8 and so
        // 77. A single key has nothing to blend and leaves it at 256.
        u32 fixedLevel;  // 256: not set
    };
    const Case cases[] = {
        {"one key, shader path", kShaderCaps, {{0, 1.0f}}, {{0, 1.0f}}, 2, 256},
        {"one key, fixed path", 0, {{-1, 1.0f}}, {{-1, 1.0f}}, 1, 256},
        {"three keys, shader path", kShaderCaps, {{0, 0.2f}, {1, 0.5f}, {2, 0.3f}}, {{1, 0.625f}, {2, 0.375f}}, 4,
         256},
        {"three keys, fixed path", 0, {{0, 0.2f}, {1, 0.5f}, {2, 0.3f}}, {{1, 0.625f}, {2, 0.375f}}, 4, 96},
        {"two keys without clouds", 0, {{-1, 0.3f}, {2, 0.7f}}, {{2, 0.7f}, {-1, 0.3f}}, 2, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sky and the list are torn down for each case, since an existing sky would keep the
        // path that it was built for.
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(c.caps);
        Environments({{{u"a0", u"a1", u""}}, {{u"b0", u"b1", u""}}, {{u"c0", u"", u""}}});
        EnvSkyObjects* o = Update(c.weights);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->shaderPath, c.caps ? 1u : 0u);
        ASSERT_EQ(state_.sky.weights.Count(), c.kept.size());
        for (u32 i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(state_.sky.weights[i].key, c.kept[i].key);
            EXPECT_FLOAT_EQ(state_.sky.weights[i].weight, c.kept[i].weight);
        }
        const bool two = c.kept.size() == 2;
        // constantsSet has one bit per constant. The blend constants are written just when there
        // are two keys and the device takes the shader path.
        EXPECT_EQ((o->constantsSet >> ENV_SKY_BLEND0) & 1, two && c.caps ? 1u : 0u);
        EXPECT_EQ((o->constantsSet >> ENV_SKY_BLEND1) & 1, two && c.caps ? 1u : 0u);
        if (two && c.caps) {
            // The weight sits in the fourth component of each blend constant, the heavier key's in
            // the first of the two.
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_BLEND0][3], c.kept[0].weight);
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_BLEND1][3], c.kept[1].weight);
        }
        EXPECT_EQ(o->fixedLevel, c.fixedLevel);
        if (c.fixedLevel != 256) {
            // Repeats the level in all four bytes of the colour: 96 is 0x60, which gives
            // 0x60606060.
            const u32 level = c.fixedLevel * 0x01010101u;
            EXPECT_EQ(GrModelFromHandle(o->dome)->parts[0].color, level);
        }
        // The heaviest key's textures come first.
        const std::vector<CIGrTextureRef*> t = DomeTextures();
        // A key brings two textures when a second one is in play. On the fixed path with b and c
        // the count is 4 although c has no second texture, and with c and the default, which both
        // lack one, it is 2.
        ASSERT_EQ(t.size(), c.domeTextures);
        const char16_t* first = c.kept[0].key == 1 ? u"b0" : c.kept[0].key == 0 ? u"a0" : c.kept[0].key == 2 ? u"c0" : u"d0";
        EXPECT_EQ(t[0], Cached(first));
        if (c.domeTextures == 4) {
            // With two textures per key, the second key's textures begin at position 2.
            EXPECT_EQ(t[2], Cached(u"c0"));
        }
        GrMaterial* m = GrModelFromHandle(o->dome)->parts[0].material;
        EXPECT_EQ(m->flags, c.caps ? 192u : 448u);
        EXPECT_EQ(m->sortOrder, 3u);
    }
}

// The device claims shader support but refuses the dome's material. The dome then ends up with the
// flags of the fixed path, 448, and both textures of its key, while the upper dome isn't affected.
TEST_F(EnvSkyDrawTest, ARejectedShaderDomeFallsBackToTheFixedFunction) {
    for (u32 caps : {kShaderCaps, kShaderCaps | 0x80u}) {
        SCOPED_TRACE(caps);
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(caps);
        Environments({{{u"a0", u"a1", u"a2"}}});
        // Scripts the recording device's answer to the support query. It is cleared directly after
        // the update, so that the refusal reaches neither the checks below nor the next round of
        // the loop.
        GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_MATERIAL_SUPPORTED] = GR_DDI_NOT_SUPPORTED;
        EnvSkyObjects* o = Update({{0, 1.0f}});
        GrRec().script.answer[GR_BACKEND_DX9].clear();
        GrMaterial* m = GrModelFromHandle(o->dome)->parts[0].material;
        EXPECT_EQ(m->flags, 448u);
        EXPECT_EQ(DomeTextures().size(), 2u);
        // The upper dome keeps its shading.
        ASSERT_TRUE(o->upperMaterial);
        EXPECT_EQ(GrModelFromHandle(o->upper)->parts[0].material->sortOrder, 7u);
    }
}

// Capability 0x80: the same materials from the material programs, one pass
// each over the key's textures, heaviest first.
TEST_F(EnvSkyDrawTest, ProgramDevicesBuildTheSkyFromPrograms) {
    struct Case {
        u32 caps;
        std::vector<EnvWeight> weights;
        u32 domeTextures, upperTextures;
        bool programs;
    } cases[] = {
        {kShaderCaps | 0x80u, {{0, 1.0f}}, 2, 1, true},
        {kShaderCaps | 0x80u, {{0, 0.4f}, {1, 0.6f}}, 4, 2, true},
        {kShaderCaps, {{0, 0.4f}, {1, 0.6f}}, 4, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caps << " " << c.weights.size());
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(c.caps);
        Environments({{{u"a0", u"a1", u"a2"}}, {{u"b0", u"b1", u"b2"}}});
        EnvSkyObjects* o = Update(c.weights);
        ASSERT_TRUE(o && o->upperMaterial);
        EXPECT_EQ(o->programs[0][0] != nullptr, c.programs);
        GrMaterial* dome = GrModelFromHandle(o->dome)->parts[0].material;
        GrMaterial* upper = GrMaterialFromHandle(o->upperMaterial);
        // IsFromData() tells the two ways apart. Both domes are checked, so a mix of one program
        // and one record material would fail.
        for (GrMaterial* m : {dome, upper})
            EXPECT_EQ(m->program->IsFromData(), c.programs ? 0u : 1u);
        EXPECT_EQ(dome->flags, 192u);
        EXPECT_EQ(dome->sortOrder, 3u);
        EXPECT_EQ(upper->flags, 449u);
        EXPECT_EQ(upper->sortOrder, c.programs ? 7u : upper->sortOrder);
        const std::vector<CIGrTextureRef*> t = DomeTextures();
        ASSERT_EQ(t.size(), c.domeTextures);
        // With weights 0.4 and 0.6 the second environment is the heavier one, so its texture leads
        // although its key comes later in the list.
        EXPECT_EQ(t[0], Cached(c.weights.size() == 2 ? u"b0" : u"a0"));
        // The upper dome takes one texture per key, where the lower one takes two.
        EXPECT_EQ(upper->set->Count(), c.upperTextures);
    }
}

TEST_F(EnvSkyDrawTest, CacheHoldsEveryFirstTextureOnce) {
    for (u32 caps : {kShaderCaps, 0u}) {
        SCOPED_TRACE(caps);
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(caps);
        // Four environments for four outcomes: a new name is added, the default's name isn't added
        // twice, an environment without a first texture adds nothing even though it has a second,
        // and the last one is left out for lack of the sky group.
        Environments({{{u"a0", u"", u""}}, {{u"d0", u"", u""}}, {{u"", u"x1", u""}}, {{u"skip", u"", u""}}});
        settings_[3]->params.groups = 0;  // not a sky environment
        EnvSkyObjects* o = Update({{-1, 1.0f}});
        std::vector<std::u16string> names;
        for (EnvSkyTexture* e : o->cache)
            names.push_back(e->name);
        // The default's texture comes first, then the environments in list order.
        EXPECT_EQ(names, (std::vector<std::u16string>{u"d0", u"a0"}));
        // No such files: the fixed path, which reads the image itself, keeps
        // the default texture; the shader path opens the texture by name.
        for (EnvSkyTexture* e : o->cache)
            EXPECT_EQ(e->texture == o->defaultTexture, caps == 0);
        // Registering again reuses the entry; a new name is added.
        EnvSkyRegisterTexture(&state_.sky, u"a0");
        EnvSkyRegisterTexture(&state_.sky, u"night");
        EnvSkyRegisterTexture(&state_.sky, u"");  // an empty name is none
        names.clear();
        for (EnvSkyTexture* e : o->cache)
            names.push_back(e->name);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"d0", u"a0", u"night"}));
    }
}

// A 24-bit bottom-up bitmap of one colour (blue, green, red), written from
// the format.
std::string WriteBitmap(const std::string& path, u32 w, u32 h, const u8 bgr[3]) {
    const u32 row = (w * 3 + 3) & ~3u, bytes = 54 + row * h;
    std::vector<u8> f(bytes, 0);
    // Stores the low n bytes of v with the lowest first, as the bitmap format requires on any
    // host.
    auto put = [&](u32 at, u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            f[at + i] = u8(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header. A
    // positive height marks the rows as bottom-up, which makes no visible difference for an image
    // of a single colour.
    put(2, bytes, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4), put(26, 1, 2), put(28, 24, 2);
    put(34, row * h, 4);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (u32 c = 0; c < 3; ++c)
                f[54 + y * row + x * 3 + c] = bgr[c];
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(out);
    if (out) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    return path;
}

// Widens byte by byte, so it is right for ASCII paths alone. Other characters would come out
// wrong.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST_F(EnvSkyDrawTest, FixedPathConvertsItsImagesTo565WithLevels) {
    maptest::Scratch scratch;
    const std::string dir = (scratch.path / "sky").string();
    const u8 bgr[3] = {0x10, 0x80, 0xF0};
    // Kept in named strings because the environment stores the bare pointers. A temporary would be
    // gone before the update reads the name.
    const std::u16string good = Wide(WriteBitmap(dir + "_good.bmp", 16, 8, bgr));
    // Sizes a texture cannot take keep the default texture.
    const std::u16string odd = Wide(WriteBitmap(dir + "_odd.bmp", 12, 8, bgr));
    // The fixed path reads and converts the image itself, which is what this test is after.
    Caps(0);
    Environments({{{odd.c_str(), u"", u""}}}, {{good.c_str(), u"", u""}});
    EnvSkyObjects* o = Update({{-1, 1.0f}});
    CIGrTextureRef* ref = Cached(good.c_str());
    ASSERT_TRUE(ref);
    // Getting the default texture back would mean that the image was refused, and the checks below
    // would then look at the wrong data.
    EXPECT_NE(ref, GrTextureRefFromHandle(o->defaultTexture));
    auto* data = static_cast<CIGrTexture2dData*>(ref->data);
    EXPECT_EQ(data->format, IMG_FMT_RGB565);
    EXPECT_EQ(data->size.width, 16u);
    EXPECT_EQ(data->size.height, 8u);
    // 16 x 8 shrinks through 8 x 4, 4 x 2 and 2 x 1 to 1 x 1, five levels in all.
    EXPECT_EQ(data->levelCount, 5u);
    ImgPixelFormat format{};
    ImgSize size{};
    // The largest and the smallest level. The image has one colour, so averaging must leave the
    // same texel at both ends.
    for (u32 level : {0u, 4u}) {
        ImgLevelTable* l = data->Level(level, &format, &size);
        ASSERT_TRUE(l && *l);
        const u8* p = *l;
        const u16 texel = u16(p[0] | p[1] << 8);
        // Channels scaled to 5 and 6 bits, rounded.
        auto scale = [](u32 v, u32 max) { return (v * max + 127) / 255; };
        // Worked through: red 240 gives 7567 / 255 = 29, green 128 gives 8191 / 255 = 32, blue 16
        // gives 623 / 255 = 2. Packed as 5, 6 and 5 bits that is 0xEC02.
        EXPECT_EQ(texel, u16(scale(0xF0, 31) << 11 | scale(0x80, 63) << 5 | scale(0x10, 31))) << level;
    }
    // A width of 12 isn't a power of two. The name still gets its cache entry, with the default
    // texture behind it.
    EXPECT_EQ(Cached(odd.c_str()), GrTextureRefFromHandle(o->defaultTexture));
}

// Follows one key from the update to the draw list. The list must hold the dome, then the upper
// dome, then the sun, each of the last two just when the case allows it. The scroll and haze
// values are checked where the path puts them: in constants or in a texture matrix.
TEST_F(EnvSkyDrawTest, DrawListConstantsAndScroll) {
    struct Case {
        const char* what;
        u32 caps;
        float sunSize;
        const char16_t* sunTexture;
        float hazeDistance;
        bool sun;
        const char16_t* third;
        bool upper;
    };
    const Case cases[] = {
        {"shader path with a sun", kShaderCaps, 0.1f, u"sun", 2.0f, true, u"a2", true},
        {"haze distance 0", kShaderCaps, 0.1f, u"sun", 0.0f, true, u"a2", true},
        {"no third texture", kShaderCaps, 0.1f, u"sun", 2.0f, true, u"", false},
        {"sun size 0", kShaderCaps, 0.0f, u"sun", 2.0f, false, u"a2", true},
        {"no sun texture", 0, 0.1f, nullptr, 2.0f, false, u"a2", false},
        {"fixed path with a sun", 0, 0.2f, u"sun", 2.0f, true, u"a2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(c.caps);
        // The fixed path has no upper dome.
        Environments({{{u"a0", u"a1", c.third}}});
        // The blend is a member and would carry the last case's sun over, since the end of the
        // loop sets its size to 0.
        blend_ = {};
        blend_.sky.sunSize = c.sunSize;
        blend_.sky.sunTexture = c.sunTexture;
        blend_.sky.scrollSpeed1 = 4.0f;
        blend_.sky.scrollSpeed2 = 8.0f;
        blend_.sunElevation = 0.5f;
        state_.previous = blend_;
        EnvSkyObjects* o = Update({{0, 1.0f}}, 2.0f);
        // Follows the third texture alone. On the fixed path it is 1 as well, although no upper
        // dome appears in the list there.
        EXPECT_EQ(state_.sky.upperDrawn, c.third[0] ? 1u : 0u);
        const std::vector<EnvHandle> list = Draw(c.hazeDistance);
        std::vector<EnvHandle> want = {o->dome};
        if (c.upper) {
            want.push_back(o->upper);
            // Dome scale 0.5: (0.5 + 1) / 2.
            EXPECT_FLOAT_EQ(GrModelGetSlotMatrix(GrModelFromHandle(o->upper), 0)->m[0][0], 0.75f);
        }
        if (c.sun)
            want.push_back(o->sun);
        EXPECT_EQ(list, want);
        EXPECT_EQ(o->sun != nullptr, c.sun);
        // Speed times 0.03125 times the 2 seconds of the update: 4 gives 0.25 and 8 gives 0.5. The
        // second phase starts a quarter turn ahead, so the two layers don't move in step.
        const float phase1 = 4.0f * 0.03125f * 2.0f, phase2 = 1.5707963f + 8.0f * 0.03125f * 2.0f;
        EXPECT_FLOAT_EQ(o->phase1, phase1);
        EXPECT_FLOAT_EQ(o->phase2, phase2);
        if (c.caps) {
            // A haze distance of 0 gives the large finite value 1e8, not a division by zero.
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_HAZE][0], c.hazeDistance == 0 ? 1e8f : 0.25f);
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_HAZE][1], -0.25f);
            // The phase is an angle, while the shader gets the fraction of a turn. Whole turns are
            // dropped, so the value stays below 1 however long the sky has been scrolling.
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_SCROLL1][0], std::fmod(phase1 / kTwoPi, 1.0f));
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_SCROLL2][0], std::fmod(phase2 / kTwoPi, 1.0f));
        } else {
            EXPECT_EQ(o->constantsSet, 0u);
            u32 n = 0;
            // Without shader constants the scroll travels in the translation of the dome's one
            // texture matrix.
            const GrMatrix* t = GrModelGetTextureMatrices(GrModelFromHandle(o->dome), &n);
            ASSERT_EQ(n, 1u);
            EXPECT_FLOAT_EQ(t[0].m[0][3], std::fmod(phase1 / kTwoPi, 1.0f));
        }
        if (c.sun) {
            GrModel* sun = GrModelFromHandle(o->sun);
            EXPECT_EQ(sun->layer, 4u);
            EXPECT_EQ(sun->parts[0].material->sortOrder, 4u);
            // A new size rebuilds the billboard; the same blend keeps it.
            const EnvHandle before = o->sun;
            // Same blend as before, so the handle must be the same too. Size 0 then removes the
            // billboard, and its handle becomes null.
            Update({{0, 1.0f}});
            EXPECT_EQ(o->sun, before);
            blend_.sky.sunSize = 0;
            Update({{0, 1.0f}});
            EXPECT_EQ(o->sun, nullptr);
        }
    }
}

// The full route through the environment's own calls: create, update, add to the draw list. The
// other sky tests call the sky's functions directly, so this one covers the wiring between them.
TEST_F(EnvSkyDrawTest, EnvironmentDrawsItsSkyThroughTheDefaultParts) {
    EnvPartsInstall(nullptr);
    Caps(kShaderCaps);
    const MapRect bounds = {-6144, -6144, 6144, 6144};
    EnvState* s = EnvCreate(bounds);
    ASSERT_TRUE(s);
    const float focus[3] = {0, 0, 0}, view[3] = {1, 0, 0};
    EnvUpdate(s, nullptr, 0.1f, focus, view);
    EnvSkyObjects* o = EnvSkyGetObjects(&s->sky);
    ASSERT_TRUE(o);
    EXPECT_TRUE(s->sunLight.sun);
    TArray<EnvHandle> list;
    EnvAddToDrawList(s, focus, &list);
    // The built-in default has no sun texture.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], o->dome);
    EXPECT_EQ(GrModelFromHandle(o->dome)->layer, 4u);
    // This state was made by EnvCreate() and is separate from the fixture's state_, so TearDown()
    // doesn't release it.
    EnvDestroy(s);
}


// ---------------------------------------------------------------- clouds

// The terrain the alpha textures read: a field of samples.
struct SampleField {
    // Heights are stored row by row: sample (x, y) is at y * w + x. Upwards is negative, as for
    // all heights here.
    u32 w = 0, h = 0;
    std::vector<float> heights;
};
// A single static field, because the height callbacks below are plain function pointers and can't
// carry a fixture with them.
SampleField& TestField() {
    static SampleField f;
    return f;
}
// The rectangle covers the whole field, from (0, 0) up to but not including (w, h). The second
// callback checks that the texture builder keeps to it, since a read one step too far could
// otherwise fetch a sample of the next row unnoticed.
const EnvTerrainHeights kFieldHeights = {
    [](TerrainObject*, u32 rect[4]) {
        rect[0] = rect[1] = 0;
        rect[2] = TestField().w;
        rect[3] = TestField().h;
    },
    [](TerrainObject*, u32 x, u32 y) {
        EXPECT_TRUE(x < TestField().w && y < TestField().h);
        return TestField().heights[y * TestField().w + x];
    },
};

// Ridges rising from the ground through `top` (heights negative upwards).
void RidgeField(u32 w, u32 h, float top) {
    SampleField& f = TestField();
    f.w = w;
    f.h = h;
    f.heights.resize(size_t(w) * h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            f.heights[y * w + x] = -top * (0.5f + 0.5f * std::sin(0.11f * x) * std::cos(0.07f * y));
}

struct Layer {
    float altitude;
    float fade;
    const char16_t* texture;  // null: none
    // A layer given 0 here isn't a cloud environment and must get no alpha texture, whatever its
    // other values are.
    u32 groups = ENV_GROUP_CLOUD;
    float scrollSpeed = 1.0f;
};

class EnvCloudDrawTest : public EnvDrawTest {
protected:
    void SetUp() override {
        EnvDrawTest::SetUp();
        EnvSetTerrainHeights(&kFieldHeights);
        RidgeField(100, 60, 1500.0f);
        // A map of 10000 by 10000 whose origin isn't in a corner. The draw test relies on these
        // edges for its second texture stage.
        state_.bounds = {-1000, -2000, 9000, 8000};
    }
    // Reuses the sky helper to create the settings, then overwrites their groups and cloud values.
    // The opacity of 0.8 and the tiling of 2 are the same for all layers and enter the expected
    // alphas and matrices below.
    void Layers(const std::vector<Layer>& layers, const Layer& def) {
        Environments(std::vector<Sky>(layers.size(), Sky{{u"", u"", u""}}));
        auto fill = [](EnvParams* p, const Layer& l) {
            p->groups = l.groups;
            p->cloud = {0.8f, l.fade, l.altitude, 2.0f, l.scrollSpeed, l.texture};
        };
        fill(&state_.defaultEnv.params, def);
        for (u32 i = 0; i < layers.size(); ++i)
            fill(&settings_[i]->params, layers[i]);
    }
    // With the default arguments no time passes, so the scroll stays where it is and just the
    // models and weights are brought up to date.
    void CloudUpdate(const std::vector<EnvWeight>& weights, const float wind[3] = nullptr, float seconds = 0) {
        state_.cloudWeights.SetCount(0);
        for (const EnvWeight& w : weights)
            state_.cloudWeights.Push(w);
        const float none[3] = {1, 0, 0};
        EnvCloudUpdate(&state_, seconds, wind ? wind : none);
    }
    std::vector<EnvHandle> CloudDraw(const float camera[3]) {
        TArray<EnvHandle> list;
        EnvCloudDraw(&state_, camera, &list);
        return std::vector<EnvHandle>(list.begin(), list.end());
    }
    // Lists the altitudes of the slots in use, in slot order. Empty slots are left out, so the
    // length tells how many textures exist.
    std::vector<float> Altitudes() {
        std::vector<float> out;
        for (u32 i = 0; i < ENV_CLOUD_ALPHA_TEXTURES; ++i) {
            if (state_.cloudAlpha[i])
                out.push_back(state_.cloudAlphaAltitude[i]);
        }
        return out;
    }
};

// The default is served first and the environments follow in list order, which decides who gets a
// slot. Layers at one altitude share a texture, and layers without a fade, a texture or the cloud
// group take none. The five slots are full at 5000, so 6000 and 7000 each log the limit.
TEST_F(EnvCloudDrawTest, AlphaTexturesAreSharedByAltitudeUpToFive) {
    maptest::LogCapture log;
    Layers({{1000, 0.5f, u"shared"},             // 0: shares the default's
            {2000, 0.25f, u"c"},                 // 1
            {2500, 0.0f, u"no fade"},            // 2: none
            {3000, 0.25f, u"c"},                 // 3
            {3500, 0.25f, nullptr},              // 4: no texture
            {4000, 0.25f, u"c"},                 // 5
            {5000, 0.25f, u"c"},                 // 6
            {6000, 0.25f, u"sixth"},             // 7: logged
            {7000, 0.25f, u"seventh"},           // 8: logged
            {8000, 0.25f, u"c", 0}},             // 9: not a cloud environment
           {1000, 0.25f, u"d"});
    EnvBuildCloudAlphaTextures(&state_, nullptr);
    EXPECT_EQ(Altitudes(), (std::vector<float>{1000, 2000, 3000, 4000, 5000}));
    const std::u16string line = u"Maps can have a maximum of 5 cloud alpha textures.";
    EXPECT_EQ(log.lines(), (std::vector<std::u16string>{line, line}));
    // Rebuilding the alpha textures resets the signature to -2. The next cloud update then
    // rebuilds its models, even if the keys are the same as before.
    EXPECT_EQ(state_.cloudSignature, -2);

    struct Case {
        const char* what;
        std::vector<EnvWeight> weights;
        u32 alphaStage[2];
    };
    // In the first case key 0 uses the texture made for the default's altitude, while key 7 came
    // too late for a slot. In the second, key 2 has no fade and the default has its own texture.
    const Case cases[] = {
        {"shared altitude, sixth altitude", {{0, 0.6f}, {7, 0.4f}}, {1, 0}},
        {"no fade, default", {{2, 0.7f}, {-1, 0.3f}}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloudUpdate(c.weights);
        for (u32 i = 0; i < 2; ++i) {
            ASSERT_TRUE(state_.cloudModels[i]);
            EXPECT_EQ(state_.cloudAlphaStage[i], c.alphaStage[i]);
            GrModel* m = GrModelFromHandle(state_.cloudModels[i]);
            EXPECT_EQ(m->layer, 4u);
            // The cloud texture is always there, and an alpha stage adds one more. A layer that
            // got no slot is still drawn, just without the alpha.
            EXPECT_EQ(m->parts[0].material->set->Count(), 1 + c.alphaStage[i]);
            EXPECT_EQ(m->parts[0].material->sortOrder, 8u);
        }
        const float camera[3] = {0, 0, 0};
        EXPECT_EQ(CloudDraw(camera).size(), 2u);
    }
}

// Takes the finished compressed level out of the engine and lets a script decode it and compare it
// with its own result for the same heights. An error in either the fade or the compression shows
// up this way.
TEST_F(EnvCloudDrawTest, AlphaTextureMatchesNumpyThroughAnOutsideDecoder) {
    Layers({}, {1000, 0.25f, u"d"});
    EnvBuildCloudAlphaTextures(&state_, nullptr);
    ASSERT_TRUE(state_.cloudAlpha[0]);
    auto* data = static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(state_.cloudAlpha[0])->data);
    EXPECT_EQ(data->format, IMG_FMT_DXT5);
    // 100 x 60 samples: 128 / 2 by 64 / 2.
    ASSERT_EQ(data->size.width, 64u);
    ASSERT_EQ(data->size.height, 32u);
    // Counted on the longer side: 64, 32, 16, 8, 4, 2 and 1.
    EXPECT_EQ(data->levelCount, 7u);
    ImgPixelFormat format{};
    ImgSize size{};
    ImgLevelTable* level = data->Level(0, &format, &size);
    ASSERT_TRUE(level && *level);

    maptest::Scratch scratch;
    const std::string heights = (scratch.path / "heights.f32").string(), dxt = (scratch.path / "level0.dxt5").string();
    // The assertion inside leaves the lambda and not the test. A file that couldn't be written
    // therefore shows up again as a failed script run.
    auto write = [](const std::string& path, const void* p, size_t n) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(p, 1, n, f);
        std::fclose(f);
    };
    write(heights, TestField().heights.data(), TestField().heights.size() * 4);
    // DXT5 uses 16 bytes for a block of 4 x 4 texels, one byte per texel, so the level's size in
    // bytes is its width times its height.
    write(dxt, *level, 64 * 32);
    EXPECT_EQ(maptest::Run(std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                           "/tools/map/cloud_alpha_check.py' " + heights + " 100 60 " + dxt + " 64 32 1000 0.25"),
              "ok\n");
}

TEST_F(EnvCloudDrawTest, AlphaSizes) {
    struct Case {
        u32 samples, side;
    };
    // The sample count is rounded up to a power of two and halved, with 4 as the least: 9 gives 16
    // / 2 = 8, and 513 gives 1024 / 2 = 512. 8193 would give 8192, which is above the largest size
    // and yields 0, as does an empty terrain.
    const Case cases[] = {{0, 0}, {1, 4}, {5, 4}, {9, 8}, {100, 64}, {513, 512}, {8192, 4096}, {8193, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(EnvCloudAlphaSize(c.samples), c.side) << c.samples;
    // A terrain without samples makes no texture, logged.
    maptest::LogCapture log;
    RidgeField(0, 0, 0);
    Layers({}, {1000, 0.25f, u"d"});
    EnvBuildCloudAlphaTextures(&state_, nullptr);
    EXPECT_TRUE(Altitudes().empty());
    EXPECT_EQ(log.lines(),
              (std::vector<std::u16string>{u"Environment: terrain samples 0x0 make no cloud alpha texture"}));
}

// Two layers, one with an alpha texture and one without, seen from four camera positions. The
// altitude check walks the layers by weight and ends at the first one the camera is level with, so
// that layer and those after it are dropped.
TEST_F(EnvCloudDrawTest, DrawPlacesTheLayersAndStopsAtTheCamerasAltitude) {
    Layers({{1000, 0.25f, u"a"}, {2000, 0.0f, u"b"}}, {1500, 0.25f, nullptr});
    EnvBuildCloudAlphaTextures(&state_, nullptr);
    const float wind[3] = {0.6f, 0.8f, 0};
    // Speeds 1 x 0.75 + 1 x 0.25 = 1: 2 s x wind x 0.01.
    CloudUpdate({{1, 0.25f}, {0, 0.75f}}, wind, 2.0f);
    EXPECT_FLOAT_EQ(state_.cloudScroll[0], 0.012f);
    EXPECT_FLOAT_EQ(state_.cloudScroll[1], 0.016f);
    ASSERT_EQ(state_.cloudWeights[0].key, 0);

    struct Case {
        const char* what;
        float camera[3];
        std::vector<u32> drawn;  // model indices
        u32 alpha[2];
    };
    // Alphas are weight x 0.8 x 255: 0.75 gives 153 and 0.25 gives 51. From 1250 the distance to
    // the first layer is 250, times 0.002 is 0.5, and 153 x 0.5 x 0.5 is 38.25, cut to 38. The
    // second layer is 750 away, which gives 1.5 and so no fading.
    const Case cases[] = {
        {"on the ground", {500, -300, 0}, {0, 1}, {153, 51}},
        // 0.002 x |(-z) - A| below 1 for the first layer only.
        {"near the first layer", {0, 0, -1250}, {0, 1}, {38, 51}},
        {"at the first layer's altitude", {0, 0, -1000}, {}, {}},
        {"at the second's", {0, 0, -2000}, {0}, {153}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<EnvHandle> list = CloudDraw(c.camera);
        ASSERT_EQ(list.size(), c.drawn.size());
        for (u32 k = 0; k < c.drawn.size(); ++k) {
            const u32 i = c.drawn[k];
            EXPECT_EQ(list[k], state_.cloudModels[i]);
            GrModel* m = GrModelFromHandle(list[k]);
            // The fade is in the top byte alone. The colour bytes stay white, so the texture isn't
            // tinted.
            EXPECT_EQ(m->parts[0].color, c.alpha[k] << 24 | 0xFFFFFFu) << k;
            const float altitude = i == 0 ? 1000.0f : 2000.0f;
            // The altitude is positive in the layer's data and negative as a height in the world.
            EXPECT_FLOAT_EQ(GrModelGetSlotMatrix(m, 0)->m[2][3], -altitude);
            u32 n = 0;
            const GrMatrix* t = GrModelGetTextureMatrices(m, &n);
            // One matrix per texture stage: the layer with an alpha texture has two, the other has
            // one.
            ASSERT_EQ(n, i == 0 ? 2u : 1u);
            // Stage 0: tiling 2, offset by the camera over the tile and the scroll.
            EXPECT_FLOAT_EQ(t[0].m[0][0], 2.0f);
            // 56144 is the width of the cloud disc. Adding the camera's share of it keeps the
            // pattern fixed to the world while the disc moves along with the camera.
            EXPECT_FLOAT_EQ(t[0].m[0][3], (c.camera[0] / 56144.0f + 0.012f) * 2.0f);
            EXPECT_FLOAT_EQ(t[0].m[1][3], (c.camera[1] / 56144.0f + 0.016f) * 2.0f);
            if (i == 0) {
                // Stage 1: the disc over the 10000 x 10000 map.
                EXPECT_FLOAT_EQ(t[1].m[0][0], 5.6144f);
                EXPECT_FLOAT_EQ(t[1].m[1][1], -5.6144f);
                EXPECT_FLOAT_EQ(t[1].m[0][3], (c.camera[0] + 1000) / 10000);
                EXPECT_FLOAT_EQ(t[1].m[1][3], 1 - (c.camera[1] + 2000) / 10000);
            }
        }
    }
}

// A material the device refuses leaves its slot without a model, and drawing then skips it. The
// refusal is remembered together with the keys, so the update doesn't ask the device again each
// frame.
TEST_F(EnvCloudDrawTest, RefusedMaterialsGiveNoModel) {
    Layers({{1000, 0.25f, u"a"}}, {1500, 0.25f, u"d"});
    EnvBuildCloudAlphaTextures(&state_, nullptr);
    GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_MATERIAL_SUPPORTED] = GR_DDI_NOT_SUPPORTED;
    CloudUpdate({{0, 0.5f}, {-1, 0.5f}});
    GrRec().script.answer[GR_BACKEND_DX9].clear();
    EXPECT_FALSE(state_.cloudModels[0]);
    EXPECT_FALSE(state_.cloudModels[1]);
    const float camera[3] = {0, 0, 0};
    EXPECT_TRUE(CloudDraw(camera).empty());
    // Same keys: no rebuild; a forced one takes the device's new answer.
    CloudUpdate({{0, 0.5f}, {-1, 0.5f}});
    EXPECT_FALSE(state_.cloudModels[0]);
    // The same value that building the alpha textures leaves behind. It matches no set of keys and
    // so forces the rebuild.
    state_.cloudSignature = -2;
    CloudUpdate({{0, 0.5f}, {-1, 0.5f}});
    EXPECT_TRUE(state_.cloudModels[0]);
    EXPECT_TRUE(state_.cloudModels[1]);
}

// ---------------------------------------------------------------- fireworks

class EnvFireworksTest : public EnvDrawTest {
protected:
    // The effect is stopped while the graphics layer is still up. The sound hook and the random
    // sequence are global, and the seed of 1 is what the C library starts with, so later tests see
    // the usual state.
    void TearDown() override {
        EnvFireworksStop(f_);
        EnvSetFireworksSound(nullptr);
        CRandSeedForTests(1);
        EnvDrawTest::TearDown();
    }
    // Seeds before the start, so that random numbers drawn during the start belong to the sequence
    // too. The assertion leaves this helper alone, so a test would go on after a failed start.
    void Start(u32 seed, u32 variant, const char16_t* sound = nullptr) {
        CRandSeedForTests(seed);
        f_ = EnvFireworksStart(nullptr, u"night", sound, variant);
        ASSERT_TRUE(f_);
    }
    // One step with the camera at the origin looking along x. The quad test works out its corners
    // from this view.
    void Frame(float dt) {
        const float camera[3] = {0, 0, 0}, view[3] = {1, 0, 0};
        EnvFireworksUpdate(f_, dt, camera, view);
    }
    // Particles with the light flag.
    std::vector<const EnvFwParticle*> LightOwners() const {
        std::vector<const EnvFwParticle*> out;
        for (const TArray<EnvFwParticle>& g : f_->particles)
            for (const EnvFwParticle& p : g)
                if (p.light)
                    out.push_back(&p);
        return out;
    }
    EnvFireworks* f_ = nullptr;
};

// Checks the state after one short step: a ring and a burst rocket are on their way, the flash has
// left its particle, and that particle owns the light. Afterwards the rocket list is filled by
// hand to its limit.
TEST_F(EnvFireworksTest, FirstFrameFiresEverySpawnerAndTheListHoldsNineteen) {
    Start(7, 0);
    Frame(0.01f);
    // The flash is done at once; its particle drives the light.
    ASSERT_EQ(f_->rockets.Count(), 2u);
    EXPECT_EQ(f_->rockets[0].kind, u32(ENV_FW_RING));
    EXPECT_EQ(f_->rockets[1].kind, u32(ENV_FW_BURST));
    ASSERT_EQ(f_->particles[0].Count(), 1u);
    EXPECT_EQ(f_->particles[0][0].light, 1u);
    EXPECT_EQ(f_->lightInUse, 1u);
    // A timer that has fired is set again, so none may still be at or below zero.
    for (float t : f_->timers)
        EXPECT_GT(t, 0.0f);
    for (const EnvFwRocket& r : f_->rockets) {
        // On the circle of the sky radius, south of the map's origin, up.
        EXPECT_NEAR(std::hypot(r.end[0], r.end[1]), ENV_FW_SKY_RADIUS, 0.01f);
        // Upwards is negative, so the height is -z. It lies between the sines of 2 pi / 32 and 2
        // pi / 5, or 11.25 and 72 degrees, times the sky radius, with a little room for rounding.
        EXPECT_LE(r.end[1], 0.001f);
        EXPECT_GE(-r.end[2], std::sin(kTwoPi / 32) * ENV_FW_SKY_RADIUS - 0.01f);
        EXPECT_LE(-r.end[2], std::sin(kTwoPi / 5) * ENV_FW_SKY_RADIUS + 0.01f);
        EXPECT_EQ(r.start[2], 0.0f);
    }
    // Starts at 2 because the first frame has already launched two rockets. A full list refuses
    // the next spawn and stays as it is.
    for (u32 i = 2; i < ENV_FW_MAX_ROCKETS; ++i)
        EXPECT_TRUE(EnvFireworksSpawn(f_, ENV_FW_BURST)) << i;
    EXPECT_FALSE(EnvFireworksSpawn(f_, ENV_FW_RING));
    EXPECT_EQ(f_->rockets.Count(), ENV_FW_MAX_ROCKETS);
}

// Plays a number of frames and has a script repeat the same sequence from the same seed. The order
// and number of random draws must agree, so an extra or missing draw in the engine puts all later
// particles off.
TEST_F(EnvFireworksTest, ParticlesEqualAPythonRerunOfTheSequence) {
    struct Case {
        u32 seed, frames, variant;
    };
    const Case cases[] = {{1, 150, 0}, {12345, 200, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // For the first case there is nothing to stop and the pointer is null, which the call
        // accepts.
        EnvFireworksStop(f_);
        Start(c.seed, c.variant);
        const float dt = 1.0f / 30.0f;
        bool handedOn = false, owned = false;
        float owner = 0;  // the owner's x, told apart from the next one's
        for (u32 i = 0; i < c.frames; ++i) {
            Frame(dt);
            // One light owner at most; the flag and the particles agree.
            const auto owners = LightOwners();
            ASSERT_LE(owners.size(), 1u) << i;
            EXPECT_EQ(f_->lightInUse, u32(owners.size())) << i;
            if (!owners.empty()) {
                // Seen when the light's owner has another x than the last one. The earlier owner
                // is remembered across frames without one, so a gap between the two doesn't hide
                // the change. The test relies on an owner keeping its x while it holds the light.
                handedOn |= owned && owners[0]->position[0] != owner;
                owned = true;
                owner = owners[0]->position[0];
            }
        }
        EXPECT_TRUE(handedOn);
        char dtText[32];
        // Nine significant digits are enough to bring a float back exactly. With fewer, the script
        // would step by a slightly different time and the ages would drift apart.
        std::snprintf(dtText, sizeof dtText, "%.9g", double(dt));
        std::istringstream in(maptest::Run(std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                           "/tools/map/fireworks_model.py' " + std::to_string(c.seed) + " " +
                                           std::to_string(c.frames) + " " + dtText + " " + std::to_string(c.variant)));
        // Counts how many particles of each group have been matched. The script lists them in the
        // engine's order within a group.
        u32 index[ENV_FW_GROUPS] = {};
        std::set<std::vector<u32>> colours;
        for (std::string kind; in >> kind;) {
            if (kind == "rockets") {
                u32 n = 0;
                in >> n;
                EXPECT_EQ(f_->rockets.Count(), n);
                continue;
            }
            ASSERT_EQ(kind, "p");
            u32 g, light, rgba[4];
            double x, y, z, age;
            in >> g >> x >> y >> z >> age >> light >> rgba[0] >> rgba[1] >> rgba[2] >> rgba[3];
            ASSERT_LT(g, ENV_FW_GROUPS);
            ASSERT_LT(index[g], f_->particles[g].Count()) << g;
            const EnvFwParticle& p = f_->particles[g][index[g]++];
            // Launch points go through cos and sin, which may differ by an ulp.
            EXPECT_NEAR(p.position[0], x, 0.02) << g << " " << index[g];
            EXPECT_NEAR(p.position[1], y, 0.02) << g << " " << index[g];
            EXPECT_NEAR(p.position[2], z, 0.02) << g << " " << index[g];
            // Ages must agree exactly once rounded to float, unlike the positions, since they come
            // from the time steps alone and not from sine and cosine.
            EXPECT_EQ(p.age, float(age)) << g << " " << index[g];
            EXPECT_EQ(p.light, light);
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(p.color[k], rgba[k]);
            // Gathers the spark colours. The flash in group 0 is white, so leaving out a red of
            // 255 there keeps it out of the set. Colours with a red of 255 are still gathered from
            // group 1.
            if (g == 1 || (g == 0 && rgba[0] != 255))
                colours.insert({rgba[0], rgba[1], rgba[2]});
        }
        // The loop above finds particles the engine lacks. This finds those it has in excess.
        for (u32 g = 0; g < ENV_FW_GROUPS; ++g)
            EXPECT_EQ(index[g], f_->particles[g].Count()) << g;
        // Each variant's sparks take colours from its own row only.
        const std::set<std::vector<u32>> rows[2] = {
            {{255, 247, 16}, {233, 150, 0}, {255, 211, 0}, {0, 69, 238}, {0, 41, 200}, {0, 158, 247}},
            {{90, 135, 33}, {230, 255, 7}, {63, 200, 76}, {6, 137, 41}, {131, 185, 44}, {144, 105, 163}},
        };
        EXPECT_FALSE(colours.empty());
        for (const auto& colour : colours)
            EXPECT_TRUE(rows[c.variant].count(colour)) << colour[0] << " " << colour[1] << " " << colour[2];
    }
}

// The first frame creates the flash and the second ages it by 0.03 s. That is 0.05 of its life, so
// the size is 250 + 4750 x 0.05 = 487.5 and the alpha is half of 255, 127.5, cut to 127.
TEST_F(EnvFireworksTest, QuadsFadeInAndShareOneBox) {
    Start(3, 1);
    Frame(0.01f);
    Frame(0.03f);
    // The flash: 0.03 s of 0.6, fading in over a tenth of its life.
    const EnvFwParticle& p = f_->particles[0][0];
    const float fraction = 0.03f / 0.6f, size = 250.0f + 4750.0f * fraction;
    const u32 alpha = u32(std::floor(fraction / 0.1f * 255.0f));
    GrDynamicGeometry* g = GrDynasetFromHandle(f_->geometry[0]);
    ASSERT_EQ(g->GetVertexCount(), 4u);
    // A vertex takes 24 bytes: the position in the first 12, the colour in the next 4 and the
    // texture coordinates in the last 8. The copies in the loop below follow these offsets.
    std::vector<u8> bytes(4 * 24);
    std::vector<u16> indices(g->GetIndexCount());
    u32 pretransformed = 0;
    g->OutputVertices(4, bytes.data(), g->GetVertexFormat(), u32(indices.size()), indices.data(), nullptr, nullptr,
                      &pretransformed, 0);
    EXPECT_EQ(indices, (std::vector<u16>{0, 1, 3, 3, 1, 2}));
    // View along x: R = (0, -0.5, 0), U = (0, 0, -0.5).
    const float corner[4][2] = {{0.5f, -0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};  // y, z offsets
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (u32 q = 0; q < 4; ++q) {
        float v[6];
        u32 colour;
        std::memcpy(v, bytes.data() + 24 * q, 12);
        std::memcpy(&colour, bytes.data() + 24 * q + 12, 4);
        std::memcpy(v + 3, bytes.data() + 24 * q + 16, 8);
        EXPECT_NEAR(v[0], p.position[0], 0.01f) << q;
        EXPECT_NEAR(v[1], p.position[1] + size * corner[q][0], 0.01f) << q;
        EXPECT_NEAR(v[2], p.position[2] + size * corner[q][1], 0.01f) << q;
        EXPECT_EQ(colour, alpha << 24 | 0xFFFFFFu) << q;
        EXPECT_EQ(v[3], uv[q][0]);
        EXPECT_EQ(v[4], uv[q][1]);
    }
    // Every group's box holds every live particle.
    GrBound first = GrDynasetFromHandle(f_->geometry[0])->bound;
    for (u32 k = 1; k < ENV_FW_GROUPS; ++k)
        EXPECT_EQ(std::memcmp(&first, &GrDynasetFromHandle(f_->geometry[k])->bound, sizeof first), 0) << k;
}

// Records the calls as text, so that their order and arguments are checked in a single comparison
// at the end.
struct SoundLog {
    std::vector<std::string> calls;
    EnvHandle handle = nullptr;
};
// Static because the sound callbacks are plain function pointers. The test resets it at the start,
// so that calls from an earlier run don't count.
SoundLog& Sounds() {
    static SoundLog log;
    return log;
}

TEST_F(EnvFireworksTest, TheSoundLoopsUntilStopped) {
    Sounds() = SoundLog{};
    const EnvFireworksSound sound = {
        [](const char16_t* name, u32 flags) {
            Sounds().calls.push_back("play " + std::string(name, name + StrLenW(name)) + " " + std::to_string(flags));
            // Keeps the handle it returns, so that the stop callback can check that it gets back
            // the sound that was started.
            return Sounds().handle = GrBuildColorTexture(0);  // any handle
        },
        [](EnvHandle h, u32 fade) {
            EXPECT_EQ(h, Sounds().handle);
            Sounds().calls.push_back("stop " + std::to_string(fade));
        },
    };
    EnvSetFireworksSound(&sound);
    Start(1, 0, u"loop");
    EXPECT_EQ(f_->sound, Sounds().handle);
    TArray<EnvHandle> list;
    EnvFireworksDraw(f_, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], f_->model);
    EnvFireworksStop(f_);
    // The effect is gone after the stop, so the pointer is cleared before a new one is started.
    f_ = nullptr;
    // One play call with flags 1, though nothing had to be updated for it, and one stop without a
    // fade. Drawing in between adds no call.
    EXPECT_EQ(Sounds().calls, (std::vector<std::string>{"play loop 1", "stop 0"}));
    // No name, no sound.
    Start(1, 0, nullptr);
    EXPECT_EQ(f_->sound, nullptr);
}

}  // namespace
