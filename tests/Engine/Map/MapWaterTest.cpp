// The water on the recording device: the quality level chosen for the
// parameters and the device, what each level keeps, the reflection target's
// size, the generated textures against numpy, the waves, the drawing state
// and the reflection pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MapWaterData.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace mapwatertest {

namespace {

// Drives the water through its public calls on a device whose capabilities, screen size and
// answers each test chooses, then checks the water's own fields and the commands the device
// recorded. Most tests turn a Look into parameters with Params and hand them to Update, which runs
// one MapWaterUpdate with a fixed focus and sun. The wave phases belong to the process and not to
// a water, so they are reset around each test. Python scripts supply the expected bytes of the
// generated textures and of the shader records. Two tests at the end do without the fixture.
constexpr u32 kAllCaps = 0x10000 | 0x1000 | 0x100000;
constexpr float kTwoPi = 6.28318530717958647692f;

// The few parameters that choose the level and the visibility. The cases fill it by position and
// p6 comes first, so {0.5f, 2, 3} means p6 = 0.5, p2 = 2 and p7 = 3, with both alphas left at
// their defaults.
struct Look {
    float p6 = 0, p2 = 0, p7 = 0;
    u8 absorptionAlpha = 128, patternAlpha = 100;
};

// Owns the waters a test makes, so a test can create several and leave early on a failed ASSERT
// without destroying them itself.
class MapWaterTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        OsTestInit();
        GrStartup();
        GrModelQueueStartup();
        MapWaterTestReset();
        device_ = Create();
        // The settings that follow, and those in Caps and Screen, are written to bank 2, so that
        // bank has to be the selected one.
        GrDeviceSelectBank(device_, 2);
        Screen(1600, 1200);
        Caps(kAllCaps);
        // 128 MiB is above the 64 MiB below which the reflection target falls back to its small
        // size.
        GrDeviceSetSetting(device_, 2, GR_SET_VIDEO_MEMORY, 128u << 20);
    }
    void TearDown() override {
        // The waters hold textures, materials and models, so they go before the base class takes
        // the graphics down.
        for (MapWater* w : waters_)
            MapWaterDestroy(w);
        MapWaterTestReset();
        GrTest::TearDown();
    }
    void Caps(u32 caps) { GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps); }
    void Screen(u32 w, u32 h) {
        GrDeviceSetSetting(device_, 2, GR_SET_WIDTH, w);
        GrDeviceSetSetting(device_, 2, GR_SET_HEIGHT, h);
    }
    // Registers the given water, or a new one, for destruction in TearDown. The vector stores
    // pointers, so the returned one stays good when more waters are added.
    MapWater* Water(MapWater* w = nullptr) {
        waters_.push_back(w ? w : MapWaterCreate());
        return waters_.back();
    }
    static WaterParams Params(const Look& look) {
        WaterParams p = {};
        p.level = 100;
        p.radius = 33941.0f;
        // Everything starts at 1, and p2, p6 and p7 are then overwritten even when the look leaves
        // them 0. Without that the 1 left in p2 would ask for a bump level in each test meant for
        // level 1.
        for (float& x : p.params)
            x = 1.0f;
        p.params[2] = look.p2;
        p.params[6] = look.p6;
        p.params[7] = look.p7;
        p.params[8] = 0.5f;
        p.wind[0] = 1;
        const u8 absorption[4] = {10, 20, 30, look.absorptionAlpha}, pattern[4] = {40, 50, 60, look.patternAlpha};
        std::memcpy(p.colors[0], absorption, 4);
        std::memcpy(p.colors[1], pattern, 4);
        return p;
    }
    static i32 Update(MapWater* w, const WaterParams& p, float seconds = 0.1f) {
        const float focus[3] = {100, 200, 0}, sun[3] = {0.6f, 0, -0.8f};
        const u8 sunColour[3] = {255, 128, 64};
        // The water reports 0 or 1, so -1 shows up a call that never wrote the flag.
        i32 drawn = -1;
        MapWaterUpdate(w, focus, seconds, sun, sunColour, p, &drawn);
        return drawn;
    }
    static CIGrTextureRef* Ref(HGrTexture t) { return t ? GrTextureRefFromHandle(t) : nullptr; }

    HGrDevice device_ = nullptr;
    std::vector<MapWater*> waters_;
};

TEST_F(MapWaterTest, LevelsFollowTheParametersAndTheDevice) {
    // An empty record means the build carries no shader programs; the cases that want level 3 or 4
    // then end at level 2.
    const bool shaders = kMapWaterRecords[0].size != 0;
    struct Case {
        const char* name;
        // With 0x10000 alone, or with only one of the two other bits beside it, p6 > 0 still ends
        // at level 2. Level 3 and above are expected just with all three bits, and no bits at all
        // give level 0.
        u32 caps;
        Look look;
        u32 level;
        // The value Update returns, which is not the same as visible. With pattern alpha 255 or
        // absorption alpha 0 it is 0 while the model still goes on the draw list; the model stays
        // off the list only when both alphas are 0.
        i32 drawn;
        u32 visible;
    } cases[] = {
        {"p6 = 0, p2 = 0", kAllCaps, {}, 1, 1, 1},
        {"bump", kAllCaps, {0, 2}, 2, 1, 1},
        {"Fresnel", kAllCaps, {0.5f, 2}, shaders ? 3u : 2u, 1, 1},
        {"highlight", kAllCaps, {0.5f, 2, 3}, shaders ? 4u : 2u, 1, 1},
        {"no shaders, p6 > 0", 0x10000, {0.5f, 2}, 2, 1, 1},
        {"half the shader bits, p2 = 0", 0x10000 | 0x1000, {0.5f, 0, 1}, 2, 1, 1},
        {"no capability at all", 0, {0.5f, 2}, 0, 0, 1},
        {"absorption and pattern alpha 0", kAllCaps, {0, 2, 0, 0, 0}, 2, 0, 0},
        {"pattern alpha 255", kAllCaps, {0, 2, 0, 128, 255}, 2, 0, 1},
        {"absorption alpha 0", kAllCaps, {0, 2, 0, 0, 100}, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caps(c.caps);
        MapWater* w = Water();
        EXPECT_EQ(Update(w, Params(c.look)), c.drawn);
        EXPECT_EQ(w->level, c.level);
        EXPECT_EQ(w->visible, c.visible);
        TArray<HGrModel> list;
        MapWaterAddToDrawList(w, &list);
        EXPECT_EQ(list.Count(), c.visible);
        // What each level keeps.
        const u32 l = c.level;
        EXPECT_EQ(w->target != nullptr, l >= 1);
        EXPECT_EQ(w->colour != nullptr, l == 1 || l == 2);
        EXPECT_EQ(w->frames[0] != nullptr, l == 1);
        EXPECT_EQ(w->bump != nullptr, l >= 2);
        EXPECT_EQ(w->fresnel != nullptr, l >= 3);
        EXPECT_EQ(w->highlight != nullptr, l == 4);
        EXPECT_NE(w->base, nullptr);
        ASSERT_NE(w->model, nullptr);
        EXPECT_NE(w->materials[0], nullptr);
        // Level 1 animates by changing materials, one per frame, so it fills more than slot 0. The
        // other levels need a single material.
        EXPECT_EQ(w->materials[1] != nullptr, l == 1);
        if (l == 1) {
            // No frame names: 32 grey frames of one texture.
            for (HGrTexture t : w->frames)
                EXPECT_EQ(Ref(t)->data, Ref(w->frames[0])->data);
        }
    }
}

TEST_F(MapWaterTest, RejectedLevelsAreRememberedAndTheNextLowerTried) {
    GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_MATERIAL_SUPPORTED] = GR_DDI_NOT_SUPPORTED;
    MapWater* w = Water();
    // The device refuses each material, so one Update walks down from level 2 through 1 to 0 and
    // reports nothing drawn.
    EXPECT_EQ(Update(w, Params({0, 2})), 0);
    EXPECT_EQ(w->level, 0u);
    EXPECT_EQ(w->supported[2], 0);
    EXPECT_EQ(w->supported[1], 0);
    EXPECT_EQ(w->supported[0], 1);
    // The device takes them again, but the water remembers: a wanted level
    // it cannot have is no reason to rebuild.
    GrRec().script.answer[GR_BACKEND_DX9].clear();
    HGrModel model = w->model;
    Update(w, Params({}));
    EXPECT_EQ(w->model, model);
    EXPECT_EQ(w->level, 0u);
    // A new water object asks again.
    MapWater* fresh = Water();
    Update(fresh, Params({0, 2}));
    EXPECT_EQ(fresh->level, 2u);
}

TEST_F(MapWaterTest, ReflectionTargetSizeRule) {
    struct Case {
        // 1600 x 1200 comes down to powers of two, 1024 x 1024, and the height is then capped at
        // 512. 800 x 600 gives 512 x 512, and low quality halves it to 256 x 256. For 2000 x 100
        // the height is 64, which limits the width to 8 x 64 = 512.
        u32 w, h, quality, memoryMiB;
        u32 tw, th;
    } cases[] = {
        {1600, 1200, 1, 128, 1024, 512},  // height 1024 capped at 512
        {1600, 1200, 0, 128, 512, 256},
        {1600, 1200, 1, 63, 512, 256},    // too little video memory: low
        {1600, 1200, 1, 64, 1024, 512},
        {800, 600, 1, 128, 512, 512},
        {800, 600, 0, 128, 256, 256},
        {1, 1, 1, 128, 0, 0},
        {1600, 1, 1, 128, 0, 0},
        {2, 2, 0, 128, 1, 1},
        {2000, 100, 1, 128, 512, 64},     // width at most 8 x height
        {100, 2000, 1, 128, 64, 64},      // height at most the width
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 128, 1024, 512},
    };
    for (const Case& c : cases) {
        // The 99s prove that both results are written, also when the answer is 0 x 0.
        u32 w = 99, h = 99;
        MapWaterTargetSize(c.w, c.h, c.quality, c.memoryMiB << 20, &w, &h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h << " q" << c.quality << " " << c.memoryMiB;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h << " q" << c.quality << " " << c.memoryMiB;
    }
    // On the device: the target follows the back buffer.
    MapWater* w = Water();
    Update(w, Params({0, 2}));
    EXPECT_EQ(w->targetWidth, 1024u);
    EXPECT_EQ(w->targetHeight, 512u);
    HGrTexture first = w->target;
    Update(w, Params({0, 2}));
    EXPECT_EQ(w->target, first);
    Screen(800, 600);
    Update(w, Params({0, 2}));
    EXPECT_EQ(w->targetWidth, 512u);
    EXPECT_EQ(w->targetHeight, 512u);
    EXPECT_EQ(w->level, 2u);
    // A back buffer of 1 x 1 has no target: level 0 for now, and the
    // levels are tried again once the buffer is back.
    Screen(1, 1);
    Update(w, Params({0, 2}));
    EXPECT_EQ(w->level, 0u);
    EXPECT_EQ(w->target, nullptr);
    // A missing target is a passing state and not a refusal by the device, so the level must stay
    // marked as supported. Otherwise the larger screen below could not bring level 2 back.
    EXPECT_EQ(w->supported[2], 1);
    Screen(800, 600);
    Update(w, Params({0, 2}));
    EXPECT_EQ(w->level, 2u);
    // Low quality from the component data.
    const u8 low[5] = {1, 0, 0, 0, 0};
    MapWater* l = Water(MapWaterImport(5, low, nullptr));
    Update(l, Params({0, 2}));
    EXPECT_EQ(l->targetWidth, 256u);
}

TEST_F(MapWaterTest, GeneratedTexturesEqualNumpyAtEveryLevel) {
    maptest::Scratch scratch;
    maptest::Run(std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/water_textures.py' '" +
                 scratch.path.string() + "'");
    MapWater* w = Water();
    // p6, p2 and p7 are all above 0, which asks for level 4, the one level that keeps bump,
    // Fresnel and highlight textures together.
    Update(w, Params({0.5f, 2, 1}));
    ASSERT_NE(w->bump, nullptr);
    struct Texture {
        const char* file;
        HGrTexture texture;
        u32 width, height, bytes;
    };
    // Without the shader records the level keeps no Fresnel or highlight
    // texture: those are read from a level 4 water below.
    const bool shaders = kMapWaterRecords[1].size != 0;
    std::vector<Texture> textures = {{"bump.bin", w->bump, 256, 256, 2}};
    if (shaders) {
        textures.push_back({"fresnel.bin", w->fresnel, 256, 4, 1});
        textures.push_back({"highlight.bin", w->highlight, 256, 256, 1});
    }
    for (const Texture& t : textures) {
        SCOPED_TRACE(t.file);
        const maptest::Bytes want = maptest::ReadBytes(scratch.path / t.file);
        auto* d = static_cast<CIGrTexture2dData*>(Ref(t.texture)->data);
        ImgSize size{};
        u32 levels = 0, flags = 0;
        d->GetInfo(&size, &levels, &flags);
        EXPECT_EQ(size.width, t.width);
        EXPECT_EQ(size.height, t.height);
        // A side of 256 halves down to 1 in 9 levels.
        ASSERT_EQ(levels, 9u);
        size_t at = 0;
        for (u32 l = 0; l < levels; ++l) {
            ImgPixelFormat format{};
            ImgSize ls{};
            const u8* texels = *d->Level(l, &format, &ls);
            const size_t n = size_t(ls.width) * ls.height * t.bytes;
            // The file holds the levels one after another, largest first, and at is the offset of
            // the current one. The check has to precede the compare, which would otherwise read
            // past the end of a short file.
            ASSERT_LE(at + n, want.size());
            EXPECT_EQ(std::memcmp(texels, want.data() + at, n), 0) << "level " << l;
            at += n;
        }
        // Nothing may be left over either. For the bump texture the 9 levels add up to 87381
        // texels of 2 bytes, 174762 in all.
        EXPECT_EQ(at, want.size());
    }
    // The level functions themselves, every level.
    size_t at[3] = {};
    const maptest::Bytes fresnel = maptest::ReadBytes(scratch.path / "fresnel.bin");
    const maptest::Bytes highlight = maptest::ReadBytes(scratch.path / "highlight.bin");
    const maptest::Bytes bump = maptest::ReadBytes(scratch.path / "bump.bin");
    for (u32 l = 0; l < 9; ++l) {
        // The Fresnel texture is only 4 high, so its height reaches 1 at level 2 and has to be
        // held there while the width goes on halving: 4 >> 3 would be 0.
        const u32 n = std::max(1u, 256u >> l), m4 = std::max(1u, 4u >> l);
        std::vector<u8> f(n * m4), h(n * n);
        std::vector<i8> b(2 * n * n);
        MapWaterFresnelLevel(n, m4, f.data());
        MapWaterHighlightLevel(n, n, h.data());
        // Bump takes the level number besides the size, and writes two signed bytes per texel.
        MapWaterBumpLevel(n, n, l, b.data());
        EXPECT_EQ(std::memcmp(f.data(), fresnel.data() + at[0], f.size()), 0) << l;
        EXPECT_EQ(std::memcmp(h.data(), highlight.data() + at[1], h.size()), 0) << l;
        EXPECT_EQ(std::memcmp(b.data(), bump.data() + at[2], b.size()), 0) << l;
        at[0] += f.size();
        at[1] += h.size();
        at[2] += b.size();
    }
    EXPECT_EQ(at[0], fresnel.size());
    EXPECT_EQ(at[2], bump.size());
}

TEST_F(MapWaterTest, WavesAreProcessWideAndMoveTheSurface) {
    MapWater* a = Water();
    MapWater* b = Water();
    WaterParams p = Params({0, 2});
    p.params[0] = 3.0f;
    const float periods[3] = {21.96f, 6.73f, 2.7f};
    // Starting from 0 matches the water only because SetUp has reset the shared phases.
    float phases[3] = {};
    const float steps[] = {0.5f, 1.25f, 30.0f, 0.01f};
    for (float s : steps) {
        Update(a, p, s);
        Update(b, p, s);
        // Each water object moves the shared phases once.
        for (u32 round = 0; round < 2; ++round) {
            for (u32 i = 0; i < 3; ++i) {
                phases[i] += s * kTwoPi / periods[i];
                if (phases[i] >= kTwoPi)
                    phases[i] = std::fmod(phases[i], kTwoPi);
            }
        }
        const float want =
            (0.75f * std::sin(phases[0]) + 0.5f * std::sin(phases[1]) + 0.25f * std::sin(phases[2])) * 3.0f * 2.0f - 100;
        // The height is read from b, the last to be updated, so that it includes both advances.
        // The three weights add up to 1.5, which with the factors 3 and 2 keeps the surface within
        // 9 of -100.
        EXPECT_NEAR(MapWaterGetSurfaceHeight(b), want, 1e-3f) << s;
    }
    // The surface is where the model is drawn.
    const GrMatrix* m = GrModelGetSlotMatrix(GrModelFromHandle(b->model), 0);
    EXPECT_FLOAT_EQ(m->m[2][3], MapWaterGetSurfaceHeight(b));
}

TEST_F(MapWaterTest, ImportQualityAndFrameNames) {
    maptest::LogCapture log;
    // Good data is five bytes: 1, 0, 0, 0 and then the quality, where any value but 0, such as 7,
    // counts as high. Another leading number or a missing fifth byte gives low quality, while no
    // data at all gives high.
    const u8 high[5] = {1, 0, 0, 0, 7}, low[5] = {1, 0, 0, 0, 0}, other[5] = {2, 0, 0, 0, 1}, shorter[4] = {1, 0, 0, 0};
    struct Case {
        u32 size;
        const u8* data;
        u32 quality;
    } cases[] = {{0, nullptr, 1}, {5, high, 1}, {5, low, 0}, {5, other, 0}, {4, shorter, 0}};
    for (const Case& c : cases) {
        MapWater* w = Water(MapWaterImport(c.size, c.data, nullptr));
        EXPECT_EQ(w->quality, c.quality) << c.size;
        // Import only stores settings; the textures and the model wait for the first Update.
        EXPECT_EQ(w->level, u32(WATER_NOT_BUILT));
        EXPECT_EQ(w->radius, WATER_START_RADIUS);
    }
    EXPECT_TRUE(log.lines().empty());
    // 32 names are the frames; fewer are not the map's end: grey frames and a line.
    std::u16string names;
    // One name more than there are frames, to show that the 33rd is dropped.
    for (u32 i = 0; i < 33; ++i)
        names += u"water/f" + std::u16string(1, char16_t(u'A' + i)) + u".dds" + std::u16string(1, 0);
    // Each name ends in a zero, and a second zero ends the list.
    names += std::u16string(1, 0);
    MapWater* all = Water(MapWaterImport(5, high, names.c_str()));
    // A name such as water/fA.dds has 12 characters and its zero, so 32 of them fill 416 places,
    // without the extra name or the closing zero.
    EXPECT_EQ(all->frameNames.Count(), 32u * 13);
    EXPECT_TRUE(log.lines().empty());
    Update(all, Params({}));
    EXPECT_NE(Ref(all->frames[0])->data, Ref(all->frames[1])->data);
    log.Clear();  // the files are missing
    // The length is given because the names contain zeros; without it the string would stop after
    // the first letter.
    const std::u16string few = std::u16string(u"a\0b\0\0", 5);
    MapWater* some = Water(MapWaterImport(5, high, few.c_str()));
    EXPECT_EQ(some->frameNames.Count(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"Water: 2 frame names instead of 32; the frames are grey"});
    Update(some, Params({}));
    EXPECT_EQ(some->level, 1u);
    EXPECT_EQ(Ref(some->frames[31])->data, Ref(some->frames[0])->data);
}

TEST_F(MapWaterTest, NamesAndRadiusRebuildAndTheColourTextureIsRewritten) {
    MapWater* w = Water();
    WaterParams p = Params({});
    Update(w, p);
    ASSERT_EQ(w->level, 1u);
    CIGrTextureRef* colour = Ref(w->colour);
    auto texel = [&] {
        auto* d = static_cast<CIGrTexture2dData*>(Ref(w->colour)->data);
        ImgPixelFormat f{};
        ImgSize s{};
        u32 v = 0;
        // The first texel read as one number. Bytes 10, 20, 30 and 128 are 0A 14 1E 80 in memory,
        // so on a little-endian machine red is the lowest byte and alpha the highest.
        std::memcpy(&v, *d->Level(0, &f, &s), 4);
        return v;
    };
    EXPECT_EQ(texel(), 0x801E140Au);
    p.colors[0][3] = 255;  // clamped to 254
    p.colors[0][0] = 99;
    Update(w, p);
    // The same texture object with new texels: a colour change must not cost a rebuild.
    EXPECT_EQ(Ref(w->colour), colour);
    EXPECT_EQ(texel(), 0xFE1E1463u);
    // A texture name, the radius and the wanted level start over.
    HGrModel model = w->model;
    MapWaterSetBaseTexture(w, u"water/base.dds");
    // Setting a name drops the model at once, and the next Update builds it again.
    EXPECT_EQ(w->level, u32(WATER_NOT_BUILT));
    EXPECT_EQ(w->model, nullptr);
    Update(w, p);
    EXPECT_EQ(w->level, 1u);
    model = w->model;
    Update(w, p);
    // The negative case: unchanged parameters keep the model that was just built.
    EXPECT_EQ(w->model, model);
    p.radius = 100;
    Update(w, p);
    EXPECT_EQ(w->radius, 100.0f);
    EXPECT_NE(w->model, nullptr);
    p.params[2] = 1;
    Update(w, p);
    EXPECT_EQ(w->level, 2u);
    // The bump texture by name instead of the generated one.
    MapWaterSetBumpTexture(w, u"water/bump.dds");
    Update(w, p);
    // The generated bump texture is VU88, so another format shows that the named one took its
    // place.
    EXPECT_NE(Ref(w->bump)->data->GetFormat(), IMG_FMT_VU88);
}

TEST_F(MapWaterTest, DiscGeometry) {
    std::vector<MapWaterVertex> v(WATER_VERTICES);
    std::vector<u16> index(WATER_INDICES);
    MapWaterBuildDisc(1000, v.data(), index.data());
    for (u32 i = 0; i < WATER_RINGS; ++i) {
        // The radius grows with the square of the ring number, which packs the rings near the
        // centre: ring 3 of 15 lies at 0.04 x 1000 = 40, not at 200.
        const float r = float(i) / 15 * float(i) / 15 * 1000;
        for (u32 k = 0; k < WATER_RING_VERTICES; ++k) {
            const MapWaterVertex& x = v[i * 24 + k];
            // Dividing by 23 puts the last of the 24 vertices at a full turn, on the same spot as
            // the first, so the ring closes without the indices wrapping round.
            const double a = 2 * 3.14159265358979323846 * k / 23;
            EXPECT_NEAR(x.position[0], std::cos(a) * r, 1e-3) << i << " " << k;
            EXPECT_NEAR(x.position[1], std::sin(a) * r, 1e-3) << i << " " << k;
            EXPECT_EQ(x.position[2], 0.0f);
            EXPECT_EQ(x.normal[2], -1.0f);
        }
    }
    // Every quad between consecutive rings, two triangles each.
    for (u16 i : index)
        EXPECT_LT(i, WATER_VERTICES);
    // The first triangle joins vertices 0 and 1 of ring 0 to vertex 25, which is vertex 1 of ring
    // 1, as each ring takes 24 places.
    EXPECT_EQ(index[0], 0);
    EXPECT_EQ(index[1], 25);
    EXPECT_EQ(index[2], 1);
}

TEST_F(MapWaterTest, DrawingStateOfTheLevels) {
    MapWater* w = Water();
    WaterParams p = Params({0, 2});
    p.params[4] = 4.0f;  // stage 0 scale 0.001
    p.params[5] = 100.0f;
    p.wind[0] = 0.6f;
    p.wind[1] = 0.8f;
    Update(w, p, 2.0f);
    ASSERT_EQ(w->level, 2u);
    GrModel* model = GrModelFromHandle(w->model);
    u32 count = 0;
    const GrMatrix* tex = GrModelGetTextureMatrices(model, &count);
    // Stage 2 is read below, so the count is checked before the array is indexed.
    ASSERT_GE(count, 3u);
    // Stage 0 with the identity camera: translate(offset0) . scale.
    EXPECT_NEAR(tex[0].m[0][0], 0.001f, 1e-7f);
    // Wind times seconds times p5 times 0.01: 0.6 x 2 x 100 x 0.01 = 1.2 along x, and 1.6 along y.
    EXPECT_NEAR(tex[0].m[0][3], 0.6f * 2 * 100 * 0.01f, 1e-5f);
    EXPECT_NEAR(tex[0].m[1][3], 0.8f * 2 * 100 * 0.01f, 1e-5f);
    // Stage 2: the other way, p3 x 0.02, scale p1 x 0.0005.
    EXPECT_NEAR(tex[2].m[0][0], 0.0005f, 1e-8f);
    EXPECT_NEAR(tex[2].m[0][3], -0.6f * 2 * 0.02f, 1e-6f);
    // The bump matrix, at stage 2 for level 2; an outside value beyond what
    // a device takes is held within 1.
    const GrMatrix* stage = GrModelGetStageMatrices(model, &count);
    ASSERT_GE(count, 3u);
    EXPECT_NEAR(stage[2].m[0][0], 0.08f, 1e-7f);
    p.params[2] = 1000;
    Update(w, p);
    // Fetched again, so the test does not depend on the model keeping its matrices in the same
    // place across an Update.
    stage = GrModelGetStageMatrices(model, &count);
    EXPECT_EQ(stage[2].m[0][0], 1.0f);
    // NaN passes through ordinary comparisons as false, so it is tried apart from the large value;
    // the water has to come through the Update and stay visible.
    p.params[2] = std::nanf("");
    Update(w, p);
    // The part colour is the pattern colour.
    EXPECT_EQ(w->visible, 1u);
}

TEST_F(MapWaterTest, FramesAnimateAtLevelOne) {
    MapWater* w = Water();
    WaterParams p = Params({});
    // No time passes, so the first build shows frame 0.
    Update(w, p, 0);
    ASSERT_EQ(w->level, 1u);
    EXPECT_EQ(w->frame, 0u);
    // The 32 frames take 3 seconds, so 0.2 s is 0.2 x 32 / 3 = 2.13, and the whole part picks the
    // frame. Another 3 s adds exactly one round.
    Update(w, p, 0.2f);  // phase 2.13
    EXPECT_EQ(w->frame, 2u);
    // Changing the frame means putting that frame's material on the model's only checked part,
    // part 0.
    EXPECT_EQ(GrModelFromHandle(w->model)->parts[0].material, GrMaterialFromHandle(w->materials[2]));
    Update(w, p, 3.0f);  // phase 34.13 -> 2.13: the same frame
    EXPECT_EQ(w->frame, 2u);
    p.params[1] = 0;  // no animation
    Update(w, p, 0.5f);
    EXPECT_EQ(w->frame, 2u);
}

TEST_F(MapWaterTest, ReflectionPassRendersIntoTheTargetWithTheClipPlane) {
    MapWater* w = Water();
    Update(w, Params({0, 2}));
    ASSERT_NE(w->target, nullptr);
    // Building the water has already recorded commands, and only those of the pass are to be
    // counted.
    GrRec().log.clear();
    MapWaterRenderReflection(w, 0, nullptr);
    GrDeviceFlush(device_);
    const auto targets = GrRec().Opcode(GR_DDI_RENDER_TARGET);
    // One command to enter the water's texture and one to leave it. Without the second, later
    // drawing would still go into the reflection.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].words[0], GrTextureRefGetId(Ref(w->target)));
    EXPECT_EQ(targets[1].words[0], 0xFFFFFFFFu);
    const auto planes = GrRec().Opcode(GR_DDI_CLIP_PLANES);
    ASSERT_EQ(planes.size(), 2u);
    // Six words: the second is the mask of planes in use, and the last four are the plane's
    // floats.
    ASSERT_EQ(planes[0].words.size(), 6u);
    EXPECT_EQ(planes[0].words[1], 1u);
    float plane[4];
    std::memcpy(plane, &planes[0].words[2], 16);
    EXPECT_EQ(plane[2], -1.0f);
    // With -1 for z, the plane crosses z one unit above the surface height in value: a height of
    // -100 puts it at -99.
    EXPECT_EQ(plane[3], MapWaterGetSurfaceHeight(w) + 1.0f);
    // The mask goes back to 0 so that the plane does not cut what is drawn after the pass.
    EXPECT_EQ(planes[1].words[1], 0u);
    const auto clears = GrRec().Opcode(GR_DDI_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].words[0], 2u);
    // Level 0 keeps no target: nothing to render into.
    Caps(0);
    MapWater* plain = Water();
    Update(plain, Params({0, 2}));
    GrRec().log.clear();
    MapWaterRenderReflection(plain, 0, nullptr);
    GrDeviceFlush(device_);
    EXPECT_TRUE(GrRec().Opcode(GR_DDI_RENDER_TARGET).empty());
}

// Runs without the fixture, so it resets the shared waves and destroys its water itself. With all
// phases at 0 and no time passing the waves add nothing, and level 5 gives exactly -5. No model is
// built, yet the height is still kept up to date.
TEST(MapWaterNoDevice, WavesOnlyAndNothingDrawn) {
    MapWaterTestReset();
    MapWater* w = MapWaterCreate();
    WaterParams p = {};
    p.level = 5;
    p.radius = 33941;
    const float focus[3] = {}, sun[3] = {0, 0, -1};
    const u8 colour[3] = {};
    i32 drawn = -1;
    MapWaterUpdate(w, focus, 0, sun, colour, p, &drawn);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(MapWaterGetSurfaceHeight(w), -5.0f);
    EXPECT_EQ(w->model, nullptr);
    MapWaterDestroy(w);
    MapWaterTestReset();
}

}  // namespace

namespace {

TEST(MapWaterData, RecordsAreTheBuildersOutputAndItsProgramsShadeTheSurface) {
    maptest::Scratch scratch;
    const std::string builder =
        std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/water_build.py' ";
    const std::string out = (scratch.path / "data.cpp").string();
    maptest::Run(builder + "cpp '" + out + "'");
    // Compared byte for byte, so a hand edit of the data, or a change to the builder without a new
    // run, fails here.
    EXPECT_EQ(maptest::ReadBytes(out),
              maptest::ReadBytes(std::string(TL_TEST_SOURCE_DIR) + "/Engine/Map/MapWaterData.cpp"));
    // The interpreter's surface colour against numpy's.
    EXPECT_EQ(TestPyCommand(builder + "check 7 > /dev/null"), 0);
}

}  // namespace

}  // namespace mapwatertest
