// The sky object on the recording device: what it builds, which constants
// and colours it sets for the heaviest keys, its texture cache and what it
// appends to the draw list, on the shader and the fixed-function path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/os/ExeIo.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/PostProcManager.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

// The tests treat caps as a switch between the two paths: this value must give shaderPath 1, and
// caps of 0 must give 0 and the fixed-function path.
constexpr u32 kShaderCaps = 0x100000 | 0x1000;
constexpr float kTwoPi = 6.28318530717958647692f;

// An environment of the sky group with its three textures ("" for none).
struct Sky {
    // Holds bare pointers. Environments() passes them on to the settings as they are, so a name
    // built at run time must outlive its use by the sky.
    const char16_t* textures[3];
};

// Fixture that drives the sky object directly, without creating a whole environment. A test picks
// the path with Caps(), describes the environments with Environments(), runs Update() to build or
// refresh the objects, and may call Draw() to collect the handles appended to the list. The sky,
// its weights and the environment list sit in state_ and carry over between calls, so a test that
// loops over cases has to clear them itself.
class EnvSkyDrawTest : public GrTest {
protected:
    // The base class comes first, then the module startups and resets, and only then the device.
    // The static local makes the file layer start once per process, however many tests run.
    void SetUp() override {
        GrTest::SetUp();
        // Textures are read through the file layer.
        static const bool io = (ExeIoInit(), true);
        (void)io;
        GrStartup();
        GrModelQueueStartup();
        GrRenderListTestReset();
        EnvTestReset();
        PostProcTestReset();
        device_ = Create();
        GrDeviceSelectBank(device_, 2);
    }
    // Undoes the setup from the top down: the sky goes first, while the device and the graphics
    // modules still exist, and the base class goes last. Freeing the environment list drops only
    // pointers, as settings_ owns what they point to.
    void TearDown() override {
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        EnvPartsInstall(nullptr);
        PostProcTestReset();
        EnvTestReset();
        GrLightZoneUseDefault();
        GrLightTestReset();
        GrTest::TearDown();
    }
    void Caps(u32 caps) { GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps); }

    // The default environment and `skies` as environments 0, 1, ...
    void Environments(const std::vector<Sky>& skies, const Sky& def = {{u"d0", u"", u""}}) {
        state_.sky.environment = &state_;
        state_.sky.radius = ENV_SKY_RADIUS;
        // Destroys the settings of the previous call. The list in state_ still points at them and
        // is appended to below, so a test calling this again must free state_.environments first.
        settings_.clear();
        for (size_t i = 0; i < skies.size(); ++i)
            settings_.push_back(std::make_unique<EnvSetting>());
        // Turns "" into a null pointer, so a Sky entry can leave a texture out. Only the groups
        // and textures are written; other fields of the default environment keep what they had.
        auto fill = [](EnvParams* p, const Sky& s) {
            p->groups = ENV_GROUP_SKY;
            for (u32 i = 0; i < 3; ++i)
                p->sky.textures[i] = s.textures[i][0] ? s.textures[i] : nullptr;
        };
        fill(&state_.defaultEnv.params, def);
        for (u32 i = 0; i < skies.size(); ++i) {
            fill(&settings_[i]->params, skies[i]);
            // The index equals the position in the list, which is the key the weights use: key 1
            // means skies[1], and key -1 the default environment.
            settings_[i]->index = i32(i);
            state_.environments.Push(settings_[i].get());
        }
    }
    // Replaces the weights, runs one update step and returns the objects. The update edits the
    // weight list in place, so tests read the kept keys back from state_.sky.weights.
    EnvSkyObjects* Update(const std::vector<EnvWeight>& weights, float seconds = 0.5f) {
        state_.sky.weights.SetCount(0);
        for (const EnvWeight& w : weights)
            state_.sky.weights.Push(w);
        EnvSkyUpdate(&state_.sky, seconds, &state_, blend_);
        // Stored after the step, so the next call sees this blend as the previous one.
        state_.previous = blend_;
        return EnvSkyGetObjects(&state_.sky);
    }
    // The first two numbers are fixed, so tests vary only the haze distance. The handles are
    // copied into a std::vector to compare whole lists, order included.
    std::vector<EnvHandle> Draw(float hazeDistance = 2.0f) {
        TArray<EnvHandle> list;
        EnvSkyDraw(&state_.sky, 0.5f, 0.25f, hazeDistance, &list);
        return std::vector<EnvHandle>(list.begin(), list.end());
    }
    // The dome material's textures, as texture refs.
    std::vector<CIGrTextureRef*> DomeTextures() {
        // Reads the material from the dome's first part. The order of the set is kept, because
        // tests check which texture sits at which index.
        GrMaterial* m = GrModelFromHandle(EnvSkyGetObjects(&state_.sky)->dome)->parts[0].material;
        std::vector<CIGrTextureRef*> out;
        for (u32 i = 0; i < m->set->Count(); ++i)
            out.push_back(m->set->Ref(i));
        return out;
    }
    // Finds an entry by the text of its name, not by pointer. Null means the name was never
    // cached, which differs from an entry that holds the default texture.
    CIGrTextureRef* Cached(const char16_t* name) {
        for (EnvSkyTexture* e : EnvSkyGetObjects(&state_.sky)->cache) {
            if (StrCmpW(e->name, name) == 0)
                return GrTextureRefFromHandle(e->texture);
        }
        return nullptr;
    }

    HGrDevice device_ = nullptr;
    EnvState state_;
    // Each setting has its own allocation, so the raw pointers in state_.environments don't depend
    // on where this vector keeps its storage.
    std::vector<std::unique_ptr<EnvSetting>> settings_;
    // Input of Update(), kept between calls. Tests change single fields and update again to see
    // what is rebuilt.
    EnvParams blend_ = {};
};

// At most two keys survive, heaviest first. When a third is dropped the rest are scaled to sum to
// 1: of 0.2, 0.5 and 0.3 the last two stay, and dividing by 0.8 gives 0.625 and 0.375.
TEST_F(EnvSkyDrawTest, HeaviestKeysSetTheBlend) {
    struct Case {
        const char* what;
        u32 caps;
        std::vector<EnvWeight> weights;
        std::vector<EnvWeight> kept;
        // With keys 1 and 2 kept, the set holds b0 and b1, then c0 at index 2, and counts 4
        // although key 2 names no second texture. When neither key has one, only the two first
        // textures remain.
        u32 domeTextures;
        // The lighter key's weight in 256ths, rounded: 0.375 gives 96, and 0.3 gives 76.8, so 77.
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
        // Every case builds its sky anew, so objects made for the other path can't leak into it.
        // The list is freed before Environments() destroys the settings it points to.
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
        // constantsSet has one bit per constant index. The blend bits are expected only when two
        // keys are mixed on the shader path; a single key leaves both clear.
        EXPECT_EQ((o->constantsSet >> ENV_SKY_BLEND0) & 1, two && c.caps ? 1u : 0u);
        EXPECT_EQ((o->constantsSet >> ENV_SKY_BLEND1) & 1, two && c.caps ? 1u : 0u);
        if (two && c.caps) {
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_BLEND0][3], c.kept[0].weight);
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_BLEND1][3], c.kept[1].weight);
        }
        EXPECT_EQ(o->fixedLevel, c.fixedLevel);
        if (c.fixedLevel != 256) {
            // Copies the level into all four bytes of the colour: 96 is 0x60, giving 0x60606060.
            const u32 level = c.fixedLevel * 0x01010101u;
            EXPECT_EQ(GrModelFromHandle(o->dome)->parts[0].color, level);
        }
        // The heaviest key's textures come first.
        const std::vector<CIGrTextureRef*> t = DomeTextures();
        ASSERT_EQ(t.size(), c.domeTextures);
        const char16_t* first = c.kept[0].key == 1 ? u"b0" : c.kept[0].key == 0 ? u"a0" : c.kept[0].key == 2 ? u"c0" : u"d0";
        EXPECT_EQ(t[0], Cached(first));
        if (c.domeTextures == 4)
            EXPECT_EQ(t[2], Cached(u"c0"));
        GrMaterial* m = GrModelFromHandle(o->dome)->parts[0].material;
        EXPECT_EQ(m->flags, 448u);
        EXPECT_EQ(m->sortOrder, 3u);
    }
}

// Environment 1 repeats the default's d0, environment 2 has only a second texture, and environment
// 3 is taken out of the sky group, so just d0 and a0 remain, the default's first.
TEST_F(EnvSkyDrawTest, CacheHoldsEveryFirstTextureOnce) {
    for (u32 caps : {kShaderCaps, 0u}) {
        SCOPED_TRACE(caps);
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(caps);
        Environments({{{u"a0", u"", u""}}, {{u"d0", u"", u""}}, {{u"", u"x1", u""}}, {{u"skip", u"", u""}}});
        settings_[3]->params.groups = 0;  // not a sky environment
        // Only the default has weight, yet a0 is expected in the cache: it covers all sky
        // environments, not just the active ones.
        EnvSkyObjects* o = Update({{-1, 1.0f}});
        std::vector<std::u16string> names;
        for (EnvSkyTexture* e : o->cache)
            names.push_back(e->name);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"d0", u"a0"}));
        // No such files: the fixed path, which reads the image itself, keeps
        // the default texture; the shader path opens the texture by name.
        for (EnvSkyTexture* e : o->cache)
            EXPECT_EQ(e->texture == o->defaultTexture, caps == 0);
        // Registering again reuses the entry; a new name is added.
        EnvSkyRegisterTexture(&state_.sky, u"a0");
        EnvSkyRegisterTexture(&state_.sky, u"night");
        names.clear();
        for (EnvSkyTexture* e : o->cache)
            names.push_back(e->name);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"d0", u"a0", u"night"}));
    }
}

// A 24-bit bottom-up bitmap of one colour (blue, green, red), written from
// the format.
std::string WriteBitmap(const std::string& path, u32 w, u32 h, const u8 bgr[3]) {
    // Rows are padded to a multiple of 4 bytes. A width of 16 needs 48 bytes and 12 needs 36, so
    // the images used here have no padding; 54 is the size of both headers.
    const u32 row = (w * 3 + 3) & ~3u, bytes = 54 + row * h;
    std::vector<u8> f(bytes, 0);
    // Writes the low n bytes of v, lowest first, whatever the byte order of the machine.
    auto put = [&](u32 at, u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            f[at + i] = u8(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put(2, bytes, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4), put(26, 1, 2), put(28, 24, 2);
    put(34, row * h, 4);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (u32 c = 0; c < 3; ++c)
                f[54 + y * row + x * 3 + c] = bgr[c];
    // If the file can't be opened the expectation fails, but the path is still returned and the
    // test goes on.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(out);
    if (out) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    return path;
}

std::u16string Wide(const std::string& s) {
    // Widens char by char without decoding, so the path must be plain ASCII.
    return std::u16string(s.begin(), s.end());
}

TEST_F(EnvSkyDrawTest, FixedPathConvertsItsImagesTo565WithLevels) {
    // A path prefix rather than a directory; the test's name in it keeps the files apart from
    // those of other tests.
    const std::string dir = std::string(TL_TEST_BUILD_DIR) + "/envsky_" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    const u8 bgr[3] = {0x10, 0x80, 0xF0};
    // Both strings stay in named variables because Environments() keeps the c_str() pointers.
    const std::u16string good = Wide(WriteBitmap(dir + "_good.bmp", 16, 8, bgr));
    // Sizes a texture cannot take keep the default texture.
    const std::u16string odd = Wide(WriteBitmap(dir + "_odd.bmp", 12, 8, bgr));
    Caps(0);
    // The good image belongs to the default environment and the odd one to environment 0. The
    // cache takes both, although only the default has weight.
    Environments({{{odd.c_str(), u"", u""}}}, {{good.c_str(), u"", u""}});
    EnvSkyObjects* o = Update({{-1, 1.0f}});
    CIGrTextureRef* ref = Cached(good.c_str());
    ASSERT_TRUE(ref);
    EXPECT_NE(ref, GrTextureRefFromHandle(o->defaultTexture));
    auto* data = static_cast<CIGrTexture2dData*>(ref->data);
    EXPECT_EQ(data->format, IMG_FMT_RGB565);
    EXPECT_EQ(data->size.width, 16u);
    EXPECT_EQ(data->size.height, 8u);
    // The full chain down to one texel: 16x8, 8x4, 4x2, 2x1, 1x1.
    EXPECT_EQ(data->levelCount, 5u);
    ImgPixelFormat format{};
    ImgSize size{};
    // The first and the last level are enough: the image has one colour, so averaging it down must
    // leave the same texel.
    for (u32 level : {0u, 4u}) {
        ImgLevelTable* l = data->Level(level, &format, &size);
        ASSERT_TRUE(l && *l);
        const u8* p = *l;
        const u16 texel = u16(p[0] | p[1] << 8);
        // Channels scaled to 5 and 6 bits, rounded.
        auto scale = [](u32 v, u32 max) { return (v * max + 127) / 255; };
        // Red 240 scales to 29, green 128 to 32 and blue 16 to 2, so the texel is 0xEC02.
        EXPECT_EQ(texel, u16(scale(0xF0, 31) << 11 | scale(0x80, 63) << 5 | scale(0x10, 31))) << level;
    }
    EXPECT_EQ(Cached(odd.c_str()), GrTextureRefFromHandle(o->defaultTexture));
}

// Each case runs one step of 2 seconds, then checks the draw list, the scroll phases and where
// they end up. The sun needs both a texture and a size above 0; without either, no sun object
// exists and the list holds the dome alone.
TEST_F(EnvSkyDrawTest, DrawListConstantsAndScroll) {
    struct Case {
        const char* what;
        u32 caps;
        float sunSize;
        const char16_t* sunTexture;
        float hazeDistance;
        bool sun;
    };
    const Case cases[] = {
        {"shader path with a sun", kShaderCaps, 0.1f, u"sun", 2.0f, true},
        {"haze distance 0", kShaderCaps, 0.1f, u"sun", 0.0f, true},
        {"sun size 0", kShaderCaps, 0.0f, u"sun", 2.0f, false},
        {"no sun texture", 0, 0.1f, nullptr, 2.0f, false},
        {"fixed path with a sun", 0, 0.2f, u"sun", 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvSkyDestroy(&state_.sky);
        state_.environments.Free();
        Caps(c.caps);
        // A third texture but no upper dome shading: only the dome and the sun.
        Environments({{{u"a0", u"a1", u"a2"}}});
        blend_ = {};
        blend_.sky.sunSize = c.sunSize;
        blend_.sky.sunTexture = c.sunTexture;
        blend_.sky.scrollSpeed1 = 4.0f;
        blend_.sky.scrollSpeed2 = 8.0f;
        blend_.sunElevation = 0.5f;
        // Update() fills this only after its step, so it is set by hand to make the first step see
        // the same blend as both old and new.
        state_.previous = blend_;
        EnvSkyObjects* o = Update({{0, 1.0f}}, 2.0f);
        EXPECT_EQ(state_.sky.upperDrawn, 1u);
        const std::vector<EnvHandle> list = Draw(c.hazeDistance);
        std::vector<EnvHandle> want = {o->dome};
        if (c.sun)
            want.push_back(o->sun);
        EXPECT_EQ(list, want);
        EXPECT_EQ(o->sun != nullptr, c.sun);
        // The speeds give 0.25 and, from a start of a quarter turn, about 2.0708. Divided by a
        // full turn, with only the fraction kept, the scroll offsets are about 0.0398 and 0.3296.
        const float phase1 = 4.0f * 0.03125f * 2.0f, phase2 = 1.5707963f + 8.0f * 0.03125f * 2.0f;
        EXPECT_FLOAT_EQ(o->phase1, phase1);
        EXPECT_FLOAT_EQ(o->phase2, phase2);
        if (c.caps) {
            // A haze distance of 0 must give the large finite 1e8 instead of a division by zero;
            // the second component stays the same in every shader case.
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_HAZE][0], c.hazeDistance == 0 ? 1e8f : 0.25f);
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_HAZE][1], -0.25f);
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_SCROLL1][0], std::fmod(phase1 / kTwoPi, 1.0f));
            EXPECT_FLOAT_EQ(o->values[ENV_SKY_SCROLL2][0], std::fmod(phase2 / kTwoPi, 1.0f));
        } else {
            // The fixed path sets no shader constants. The first scroll offset goes into the
            // fourth column of the dome's only texture matrix instead.
            EXPECT_EQ(o->constantsSet, 0u);
            u32 n = 0;
            const GrMatrix* t = GrModelGetTextureMatrices(GrModelFromHandle(o->dome), &n);
            ASSERT_EQ(n, 1u);
            EXPECT_FLOAT_EQ(t[0].m[0][3], std::fmod(phase1 / kTwoPi, 1.0f));
        }
        if (c.sun) {
            GrModel* sun = GrModelFromHandle(o->sun);
            EXPECT_EQ(sun->layer, 4u);
            // One above the dome material's 3, matching the draw list, where the sun follows the
            // dome.
            EXPECT_EQ(sun->parts[0].material->sortOrder, 4u);
            // A new size rebuilds the billboard; the same blend keeps it.
            const EnvHandle before = o->sun;
            Update({{0, 1.0f}});
            EXPECT_EQ(o->sun, before);
            // Size 0 must remove an existing sun, not just keep a new one from being built.
            blend_.sky.sunSize = 0;
            Update({{0, 1.0f}});
            EXPECT_EQ(o->sun, nullptr);
        }
    }
}

// Goes through the public environment calls with its own EnvState instead of the fixture's, to
// show that the default parts connect the update and the draw list to the sky.
TEST_F(EnvSkyDrawTest, EnvironmentDrawsItsSkyThroughTheDefaultParts) {
    EnvPartsInstall(nullptr);
    // Set before EnvCreate and the first update, so the sky objects are built for the shader path.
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
    // TearDown() destroys only the sky inside state_, so this separate environment has to be
    // destroyed here, while the device still exists.
    EnvDestroy(s);
}

}  // namespace
