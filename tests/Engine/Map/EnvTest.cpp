// The environment object on builder fixtures: blending by position, what it
// hands to its parts and to the device, fades, the fireworks mode switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Graphics/GrDev.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/EnvNames.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/PostProcManager.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/EnvKit.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/TestPython.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace envtest {

namespace {

const MapRect kBounds = {-6144, -6144, 6144, 6144};

// Narrows each character to its low byte, which is enough for the plain names used here; a null
// pointer becomes "-", so a missing name shows up in a dump.
std::string Name(const char16_t* s) {
    if (!s)
        return "-";
    std::string out;
    for (; *s; ++s)
        out += char(*s);
    return out;
}

// Every field from the centre to the wind group, as text.
std::string Dump(const EnvParams& p) {
    std::string s;
    // Nine significant digits tell any two floats apart, so equal dumps mean equal values. The
    // space after each field lets a search for "fog.start=5000 " pass over 50000.
    auto f = [&](const char* what, double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%s=%.9g ", what, v);
        s += b;
    };
    // The first byte follows "=" and the others a comma, as in "fog.color=60,80,0 ".
    auto bytes = [&](const char* what, const u8* b, u32 n) {
        s += what;
        for (u32 i = 0; i < n; ++i)
            s += (i ? "," : "=") + std::to_string(b[i]);
        s += " ";
    };
    auto name = [&](const char* what, const char16_t* n) { s += std::string(what) + "=" + Name(n) + " "; };
    // The place and the group mask come before the clouds. The fade test cuts the dump at
    // "cloud.opacity" to tell them from the blended groups, so this order must stay.
    f("cx", p.centreX), f("cy", p.centreY), f("inner", p.innerRadiusSq), f("outer", p.outerRadiusSq);
    f("groups", p.groups);
    f("cloud.opacity", p.cloud.opacity), f("cloud.fade", p.cloud.alphaFade), f("cloud.alt", p.cloud.altitude);
    f("cloud.tiling", p.cloud.tiling), f("cloud.scroll", p.cloud.scrollSpeed), name("cloud.tex", p.cloud.texture);
    f("post.bloom", p.post.bloom), f("post.sat", p.post.saturation), f("post.tint", p.post.tintAmount);
    bytes("post.color", p.post.tintColor, 3);
    bytes("fog.color", p.fog.color, 3);
    f("fog.start", p.fog.start), f("fog.end", p.fog.end), f("fog.h0", p.fog.hazeStart), f("fog.h1", p.fog.hazeEnd);
    bytes("light.ambient", p.light.ambientColor, 3), f("light.ambientI", p.light.ambientIntensity);
    bytes("light.sun", p.light.sunColor, 3), f("light.sunI", p.light.sunIntensity);
    f("sunElevation", p.sunElevation), name("name", p.name);
    f("sky.dome", p.sky.domeScale), f("sky.hazeOffset", p.sky.hazeOffset), f("sky.hazeDist", p.sky.hazeDistance);
    for (const char16_t* t : p.sky.textures)
        name("sky.tex", t);
    f("sky.s1", p.sky.scrollSpeed1), f("sky.s2", p.sky.scrollSpeed2), f("sky.sun", p.sky.sunSize);
    name("sky.sunTex", p.sky.sunTexture);
    f("water.kind", p.water.kind), f("water.flags", p.water.flags), f("water.level", p.water.level);
    for (float v : p.water.params)
        f("water.p", v);
    bytes("water.c0", p.water.colors[0], 4), bytes("water.c1", p.water.colors[1], 4);
    name("water.t0", p.water.textures[0]), name("water.t1", p.water.textures[1]);
    f("wind.az", p.wind.azimuth), f("wind.el", p.wind.elevation), f("wind.gust", p.wind.gust);
    f("wind.speed", p.wind.speed);
    return s;
}

// As a map the weights compare without regard to their order; key -1 is the default's share.
std::map<i32, float> Weights(const TArray<EnvWeight>& w) {
    std::map<i32, float> out;
    for (const EnvWeight& e : w)
        out[e.key] = e.weight;
    return out;
}

// What the environment handed to its parts.
struct Rec {
    std::vector<std::string> calls;
    std::vector<std::vector<float>> winds;
    EnvWaterStep step = {};
    u8 sun[3] = {};
    u32 steps = 0;
    std::vector<std::string> waterTextures;  // "which name"
};
// The recorder's functions capture nothing, so they reach the record through this one object. A
// test starts afresh by assigning an empty Rec.
Rec& R() {
    static Rec r;
    return r;
}

const EnvParts& Recorder() {
    // Begins with a copy of the real parts, so an entry not replaced below keeps its normal
    // behaviour. The table is static because EnvPartsInstall is given its address.
    static const EnvParts parts = [] {
        EnvParts p = *EnvPartsDefaults();
        // The sky, the clouds and the sun light have tests of their own:
        // here they keep the gathered weights and need no graphics set-up.
        p.skyUpdate = [](EnvSky*, float, EnvState*, const EnvParams&) {};
        p.cloudUpdate = [](EnvState*, float, const float*) {};
        p.skyDestroy = [](EnvSky*) {};
        p.sunLightCreate = [](EnvSunLight* light, const MapRect&, const EnvLighting&, float elevation) {
            // The direction is still worked out, though no light is made, because the tests ask
            // the environment for it.
            EnvSunDirection(elevation, light->direction);
        };
        p.sunLightUpdate = [](EnvSunLight* light, const float*, const EnvLighting&, float, const EnvLighting&,
                              float elevation) { EnvSunDirection(elevation, light->direction); };
        p.sunLightDestroy = [](EnvSunLight*) {};
        p.cloudBuildAlphaTextures = [](EnvState*, TerrainObject*) { R().calls.push_back("cloud alpha"); };
        p.skyRegisterTexture = [](EnvSky*, const char16_t* n) { R().calls.push_back("sky texture " + Name(n)); };
        p.fireworksStart = [](const EnvHandle*, const char16_t* night, const char16_t* sound, u32 variant) {
            R().calls.push_back("fireworks " + Name(night) + " " + Name(sound) + " " + std::to_string(variant));
            // A token of the recorder's own: the environment only hands it on.
            return reinterpret_cast<EnvFireworks*>(new u32(variant));
        };
        p.fireworksStop = [](EnvFireworks* f) {
            R().calls.push_back("fireworks stop");
            // Pairs with the allocation in fireworksStart, so a start needs exactly one stop.
            delete reinterpret_cast<u32*>(f);
        };
        p.fireworksUpdate = [](EnvFireworks*, float, const float*, const float*) {
            R().calls.push_back("fireworks update");
        };
        p.fireworksDraw = [](EnvFireworks*, TArray<EnvHandle>*) { R().calls.push_back("fireworks draw"); };
        p.cloudDraw = [](EnvState*, const float*, TArray<EnvHandle>*) { R().calls.push_back("cloud draw"); };
        p.skyDraw = [](EnvSky*, float dome, float offset, float distance, TArray<EnvHandle>*) {
            char b[96];
            std::snprintf(b, sizeof b, "sky draw %g %g %g", dome, offset, distance);
            R().calls.push_back(b);
        };
        p.waterSetTexture = [](MapWater*, u32 which, const char16_t* n) {
            R().waterTextures.push_back(std::to_string(which) + " " + Name(n));
        };
        p.waterUpdate = [](MapWater*, const float*, float, const float*, const u8* sun, const EnvWaterStep& step,
                           i32* drawn) {
            R().step = step;
            // The colour is copied during the call, as the record is read after the update has
            // returned.
            std::memcpy(R().sun, sun, 3);
            ++R().steps;
            *drawn = 1;
        };
        p.modelSetWind = [](const float* w) { R().winds.push_back({w[0], w[1], w[2]}); };
        return p;
    }();
    return parts;
}

// A stand-in water object: the environment only hands it on.
MapWater* Water() {
    // Static, so that the address is never null and stays the same between calls.
    static u32 object;
    return reinterpret_cast<MapWater*>(&object);
}

void Update(EnvState* s, float x, float y, float seconds = 0.1f) {
    // Height is left at zero, since the layouts here are told apart by x and y alone.
    const float focus[3] = {x, y, 0}, view[3] = {0, 1, 0};
    EnvUpdate(s, Water(), seconds, focus, view);
}

struct EnvFixture : ::testing::Test {
    void SetUp() override {
        EnvTestReset();
        PostProcTestReset();
        R() = Rec{};
        // The recorder goes in after the resets and before a test creates its environment, whose
        // creation already calls some of the parts.
        EnvPartsInstall(&Recorder());
    }
    void TearDown() override {
        EnvPartsInstall(nullptr);
        PostProcTestReset();
        EnvTestReset();
        // Checked last, when the test has destroyed its environment: a name still counted was
        // taken without being given back.
        EXPECT_EQ(EnvNameCount(), 0u) << "interned names left behind";
    }
};

// Every table holds a record the default takes (1) and two the tagged
// environments take (A = 2, B = 3).
const char* kTables = R"(
    "clouds": [{}, {"opacity": 10, "texture": 0}, {"opacity": 20, "texture": 1}, {"opacity": 30, "texture": 2}],
    "posts": [{}, {"saturation": 200, "color": [100, 100, 100]}, {"bloom": 64, "color": [200, 0, 0]},
              {"bloom": 128, "color": [0, 200, 0]}],
    "fogs": [{}, {"color": [128, 128, 96], "start": 5000, "end": 15000, "haze_start": -1000, "haze_end": -1000},
             {"color": [100, 0, 0], "start": 2000, "end": 12000, "haze_start": -500, "haze_end": -2000},
             {"color": [0, 200, 0], "start": 8000, "end": 20000, "haze_start": -1000, "haze_end": -1000}],
    "lights": [{}, {"ambient": [10, 20, 30], "ambient_intensity": 128, "sun": [40, 50, 60], "sun_intensity": 200},
               {"ambient": [110, 120, 130], "ambient_intensity": 64, "sun": [140, 150, 160], "sun_intensity": 100},
               {"ambient": [210, 220, 230], "ambient_intensity": 32, "sun": [240, 250, 255], "sun_intensity": 255}],
    "names": [{}, {"name": 3}, {"name": 4}, {"name": 5}],
    "skies": [{}, {"dome": 128, "textures": [6, 7, 8], "sun_texture": 9, "sun_size": 10},
              {"dome": 64, "sun_texture": 10, "sun_size": 20, "scroll1": 40000},
              {"dome": 32, "sun_texture": 11, "haze_distance": 100}],
    "waters": [{}, {"kind": 1, "flags": 7, "params": [1, 1, 1, 1, 1, 1, 0.5, 0, 0.5],
                    "colors": [[208, 176, 128, 192], [128, 128, 128, 96]], "textures": [12, 13]},
               {"kind": 2, "flags": 3, "level": -100, "params": [2, 0, 0, 0, 0, 0, 0, 0, 4],
                "colors": [[0, 0, 0, 255], [255, 255, 255, 0]], "textures": [14, 65535]},
               {"kind": 3, "flags": 1, "level": -200}],
    "winds": [{}, {}, {"azimuth": 64, "gust": 0, "speed": 100}, {"azimuth": 128, "gust": 128, "speed": 200}],
    "default": {"indexes": [1, 1, 1, 1, 1, 1, 1, 1], "sun": 32})";
// The tables refer to these by position: cloud texture 1 is "cloudA", name 3 is "nameDefault",
// water texture 14 is "waterA". A name put in the middle shifts the ones after it.
const char* kNames = R"("names": ["cloud0", "cloudA", "cloudB", "nameDefault", "nameA", "nameB", "sky0", "sky1",
                                  "sky2", "sun0", "sunA", "sunB", "water0", "water1", "waterA"])";

// The separating comma is added only when there is something to add, so an empty argument still
// gives a well-formed object.
std::string Entry(const std::string& rest) {
    return std::string(R"("fields": {)") + kTables + (rest.empty() ? "" : ", " + rest) + "}, " + kNames;
}

// One index for each table in the order clouds, posts, fogs, lights, names, skies, waters, winds.
// The record at 0 is empty, and an index of 0 leaves that group out of the blend.
const char* kA = R"("indexes": [2, 2, 2, 2, 2, 2, 2, 2])";
const char* kB = R"("indexes": [3, 3, 3, 3, 3, 3, 3, 3])";

// A layout, the spot to blend at and the checks on the result. BlendBlobs turns `environments`
// into a file, and the test runs `check` after one update.
struct BlendCase {
    const char* what;
    std::string environments;  // the rest of the fields
    float x, y;
    std::function<void(EnvState* s)> check;
};

// The blend with `fog` as the only change from the default.
std::string DefaultWith(const EnvState* s, const std::function<void(EnvParams*)>& change) {
    // Edits a copy, so the default inside the state stays as it was and the dump shows what it
    // would be with that one change.
    EnvParams p = s->defaultEnv.params;
    change(&p);
    return Dump(p);
}

// A circle weighs by squared distances, (outer² - d²) / (outer² - inner²). An outline uses the
// squared ratio of the edge distance to the inner radius: at (0, 50), 50 from the nearest side,
// (50 / 100)² = 0.25, so the fog starts at 0.25 x 2000 + 0.75 x 5000 = 4250.
std::vector<BlendCase> BlendCases() {
    using W = std::map<i32, float>;
    return {
        {"nothing near: the default everywhere",
         std::string(R"("environments": [{)") + kA + R"(, "centre": [5000, 5000], "outer": 100}])", 0, 0,
         [](EnvState* s) {
             EXPECT_EQ(Dump(s->previous), Dump(s->defaultEnv.params));
             EXPECT_EQ(Weights(s->cloudWeights), (W{{-1, 1.0f}}));
             EXPECT_EQ(Weights(s->sky.weights), (W{{-1, 1.0f}}));
         }},
        {"0.75 and 0.5: divided by 1.25, no default share",
         std::string(R"("environments": [{)") + kA + R"(, "centre": [500, 0], "outer": 1000}, {)" + kB +
             R"(, "centre": [700, 100], "outer": 1000}])",
         0, 0,
         [](EnvState* s) {
             // At the origin the first circle gives 1 - 500² / 1000² = 0.75 and the second, with
             // d² = 500000, gives 0.5. The sum exceeds 1, so both are divided by it, to 0.6 and
             // 0.4, and nothing is left for the default.
             const EnvParams& b = s->previous;
             EXPECT_EQ(b.fog.start, 4400.0f);  // (0.75 x 2000 + 0.5 x 8000) / 1.25
             // (0.75 x 12000 + 0.5 x 20000) / 1.25 = 19000 / 1.25.
             EXPECT_EQ(b.fog.end, 15200.0f);
             EXPECT_EQ(Dump(b).find("fog.color=60,80,0 ") != std::string::npos, true) << Dump(b);
             // The stored bytes are blue, green, red, so blue 60 = 0x3C ends up lowest in the
             // packed word and green 80 = 0x50 above it.
             EXPECT_EQ(EnvGetFogColor(s), 0xFF00503Cu);
             EXPECT_FLOAT_EQ(b.post.bloom, (0.75f * 0.25f + 0.5f * 0.5f) / 1.25f);
             EXPECT_EQ(Weights(s->cloudWeights), (W{{0, 0.6f}, {1, 0.4f}}));
             EXPECT_EQ(Weights(s->sky.weights), (W{{0, 0.6f}, {1, 0.4f}}));
             // The dominants are A's.
             EXPECT_EQ(b.cloud.opacity, 20 / 256.0f);
             EXPECT_EQ(Name(b.cloud.texture), "cloudA");
             EXPECT_EQ(Name(b.sky.sunTexture), "sunA");
             // Kind, flags, level and textures cannot be mixed and are taken whole from the
             // heaviest environment; the colours and parameters are blended.
             EXPECT_EQ(EnvGetWaterKind(s), 2u);
             EXPECT_EQ(EnvGetWaterFlags(s), 3u);
             EXPECT_EQ(EnvGetWaterLevel(s), -100.0f);
             // A has no second water texture: the default's.
             EXPECT_EQ(Name(b.water.textures[0]), "waterA");
             EXPECT_EQ(Name(b.water.textures[1]), "water1");
             // Untouched by the blend: the default's own.
             EXPECT_EQ(Name(b.name), "nameDefault");
             EXPECT_EQ(Name(b.sky.textures[0]), "sky0");
         }},
        {"one circle at 0.25: the default's share is 0.75 in every group",
         std::string(R"("environments": [{)") + kA + R"(, "centre": [0, 0], "inner": 250, "outer": 1000}])", 875,
         0,
         [](EnvState* s) {
             // (1000² - 875²) / (1000² - 250²) = 234375 / 937500 = 0.25, which leaves 0.75 for the
             // default.
             const EnvParams& b = s->previous;
             EXPECT_EQ(b.fog.start, 4250.0f);
             // 0.25 x -2000 + 0.75 x -1000.
             EXPECT_EQ(b.fog.hazeEnd, -1250.0f);
             EXPECT_FLOAT_EQ(b.post.bloom, 0.0625f);
             EXPECT_FLOAT_EQ(b.light.sunIntensity, (0.25f * 100 + 0.75f * 200) / 256.0f);
             EXPECT_FLOAT_EQ(b.wind.speed, 0.25f * 100 * 3.90625f);
             // A's 2 and the default's 1 give 0.25 x 2 + 0.75 x 1.
             EXPECT_FLOAT_EQ(b.water.params[0], 1.25f);
             // The last byte is 0.25 x 255 + 0.75 x 192 = 207.75, which is rounded to 208.
             EXPECT_TRUE(Dump(b).find("water.c0=156,132,96,208 ") != std::string::npos) << Dump(b);
             EXPECT_EQ(Weights(s->cloudWeights), (W{{0, 0.25f}, {-1, 0.75f}}));
             EXPECT_EQ(Name(b.cloud.texture), "cloudA");  // the only candidate dominates
             // The sway is the blended speed times 0.00125: 97.65625 gives about 0.122.
             EXPECT_FLOAT_EQ(EnvGetWindSway(s), 0.25f * 100 * 3.90625f * 0.00125f);
         }},
        {"an outline: the edge distance over the inner radius",
         std::string(R"("environments": [{)") + kA + R"(, "inner": 100}],
             "outlines": [{"env": 0, "points": [[-100, -100], [100, -100], [100, 100], [-100, 100]]}])",
         0, 50,
         [](EnvState* s) { EXPECT_EQ(s->previous.fog.start, 4250.0f); }},
        {"a fog-only environment changes the fog alone",
         R"("environments": [{"indexes": [0, 0, 2, 0, 0, 0, 0, 0], "inner": 100, "outer": 200}])", 0, 0,
         [](EnvState* s) {
             // The fog is A's record unmixed, because the origin lies inside the inner radius and
             // the weight is 1.
             const std::string want = DefaultWith(s, [](EnvParams* p) {
                 p->fog = {{100, 0, 0}, 2000, 12000, -500, -2000};
             });
             EXPECT_EQ(Dump(s->previous), want);
             EXPECT_EQ(Weights(s->cloudWeights), (W{{-1, 1.0f}}));
             EXPECT_EQ(Weights(s->sky.weights), (W{{-1, 1.0f}}));
         }},
        {"a hidden environment never acts by position",
         std::string(R"("environments": [{)") + kA + R"(, "inner": 100, "outer": 200}],
             "tags": [{"id": 5, "env": 0, "flags": 1}])",
         0, 0, [](EnvState* s) { EXPECT_EQ(Dump(s->previous), Dump(s->defaultEnv.params)); }},
        {"equal weights: the first candidate stays dominant",
         std::string(R"("environments": [{)") + kA + R"(, "inner": 100, "outer": 200}, {)" + kB +
             R"(, "inner": 100, "outer": 200}])",
         0, 0,
         [](EnvState* s) {
             // Both weights are 1 and are halved by their sum, so the fog starts midway between
             // 2000 and 8000. A later candidate would have to be strictly heavier to take over the
             // names and the kind.
             const EnvParams& b = s->previous;
             EXPECT_EQ(Name(b.cloud.texture), "cloudA");
             EXPECT_EQ(Name(b.sky.sunTexture), "sunA");
             EXPECT_EQ(b.water.kind, 2u);
             EXPECT_EQ(b.fog.start, 5000.0f);
             EXPECT_EQ(Weights(s->cloudWeights), (W{{0, 0.5f}, {1, 0.5f}}));
         }},
    };
}

// The files are built in one go and kept for the later tests. Those pick them by position, 0 for
// the far environment, 1 for the overlap and 2 for the single circle, so a reordering of
// BlendCases changes what they test.
const std::vector<EnvBlob>& BlendBlobs() {
    static const std::vector<EnvBlob> blobs = [] {
        std::vector<std::string> entries;
        for (const BlendCase& c : BlendCases())
            entries.push_back(Entry(c.environments));
        return BuildEnvs(entries);
    }();
    return blobs;
}

EnvState* Import(const EnvBlob& b) {
    // No terrain is passed, which means that no cloud alpha textures are asked for.
    return EnvImport(kBounds, u32(b.data.size()), b.data.data(), b.Names(), nullptr, Water());
}

TEST_F(EnvFixture, BlendCasesOnBuilderFiles) {
    const auto cases = BlendCases();
    const auto& blobs = BlendBlobs();
    ASSERT_EQ(blobs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EnvState* s = Import(blobs[i]);
        ASSERT_TRUE(s);
        Update(s, cases[i].x, cases[i].y);
        cases[i].check(s);
        // The water gets the blend.
        EXPECT_EQ(R().step.level, s->previous.water.level);
        // Eight bytes are the two water colours of four bytes each.
        EXPECT_EQ(std::memcmp(R().step.colors, s->previous.water.colors, 8), 0);
        EXPECT_EQ(R().step.radius, 33941.0f);
        // The recorder's water step sets this to 1, so the value shows that the result found its
        // way back into the state.
        EXPECT_EQ(EnvGetWaterDrawn(s), 1);
        // The same spot again blends the same.
        const std::string once = Dump(s->previous);
        // A blend that added to the last result instead of starting over would differ on this
        // second pass.
        Update(s, cases[i].x, cases[i].y);
        EXPECT_EQ(Dump(s->previous), once);
        EnvDestroy(s);
    }
}

TEST_F(EnvFixture, PostProcessingGetsTheBlendedGroup) {
    EnvState* s = Import(BlendBlobs()[1]);  // 0.75 and 0.5
    ASSERT_TRUE(s);
    Update(s, 0, 0);
    const PostProcState& pp = PostProcGetState();
    EXPECT_FLOAT_EQ(pp.envBloom, s->previous.post.bloom);
    EXPECT_FLOAT_EQ(pp.envTint[0], s->previous.post.tintAmount);
    EXPECT_FLOAT_EQ(pp.envTint[1], s->previous.post.saturation);
    EXPECT_EQ(pp.alternate, 0u);
    // Tint colour (120, 80, 0) blue, green, red, handed on as red, green, blue.
    EXPECT_FLOAT_EQ(pp.envColor[0], 0.0f);
    EXPECT_FLOAT_EQ(pp.envColor[1], 80 / 255.0f);
    EXPECT_FLOAT_EQ(pp.envColor[2], 120 / 255.0f);
    EnvDestroy(s);
    EXPECT_EQ(PostProcGetState().envBloom, 0.0f);  // reset with the environment
}

TEST_F(EnvFixture, CreateStartsFromTheBuiltInDefault) {
    // No file is read here, so the values below are the ones the engine itself supplies.
    EnvState* s = EnvCreate(kBounds);
    const EnvParams& d = s->defaultEnv.params;
    EXPECT_EQ(d.groups, ENV_GROUPS_ALL);
    // `previous` already equals the default before the first update, so readers of the blend have
    // valid values from the start.
    EXPECT_EQ(Dump(d), Dump(s->previous));
    const std::string dump = Dump(d);
    for (const char* field :
         {"cloud.opacity=1 ", "cloud.alt=1600 ", "cloud.tiling=4 ", "cloud.scroll=0.5 ", "post.sat=1 ",
          "post.color=255,255,255 ", "fog.color=128,128,96 ", "fog.start=5000 ", "fog.end=15000 ", "fog.h0=-1000 ",
          "light.ambient=255,200,200 ", "light.ambientI=0.699999988 ", "light.sun=128,255,255 ",
          "sunElevation=0.785398185 ", "sky.dome=1 ", "water.kind=1 ", "water.flags=7 ",
          "water.c0=208,176,128,192 ", "water.c1=128,128,128,96 ", "wind.speed=0 "})
        EXPECT_NE(dump.find(field), std::string::npos) << field << " in " << dump;
    EXPECT_EQ(s->windDirection[0], 1.0f);
    EXPECT_EQ(s->sky.radius, 33941.0f);
    float sun[3];
    // The recorder's sunLightCreate has set this direction from the default's elevation, a quarter
    // of pi.
    EnvGetSunDirection(s, sun);
    EXPECT_FLOAT_EQ(sun[0], std::cos(0.7853982f));
    EXPECT_FLOAT_EQ(sun[2], std::sin(0.7853982f));
    EXPECT_TRUE(R().calls.empty());  // no terrain: no cloud alpha textures
    // Without water there is no water step.
    const float focus[3] = {0, 0, 0}, view[3] = {1, 0, 0};
    // A null water object is accepted, and the water part must then not be called.
    EnvUpdate(s, nullptr, 0.1f, focus, view);
    EXPECT_EQ(R().steps, 0u);
    EnvDestroy(s);
}

TEST_F(EnvFixture, ImportHandsTheDefaultWaterTexturesAndBuildsCloudAlphaWithTerrain) {
    const EnvBlob& b = BlendBlobs()[0];
    // The address is borrowed as a terrain that is not null; the recorder's cloud function does
    // not look at it.
    auto* terrain = reinterpret_cast<TerrainObject*>(Water());
    EnvState* s = EnvImport(kBounds, u32(b.data.size()), b.data.data(), b.Names(), terrain, Water());
    ASSERT_TRUE(s);
    // The water textures are recorded in a list of their own, so nothing but the cloud call
    // appears here.
    EXPECT_EQ(R().calls, (std::vector<std::string>{"cloud alpha"}));
    EXPECT_EQ(R().waterTextures, (std::vector<std::string>{"0 water0", "1 water1"}));
    EXPECT_EQ(s->environments[0]->index, 0);
    // A changed water texture goes to the water; an unchanged one does not.
    R().waterTextures.clear();
    Update(s, 0, 0);
    EXPECT_TRUE(R().waterTextures.empty());
    EnvDestroy(s);
    // Broken data: none.
    const u8 junk[4] = {1, 2, 3, 4};
    // Four bytes that are no environment file must give null, not a half-built state.
    EXPECT_EQ(EnvImport(kBounds, 4, junk, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(EnvFixture, WaterTexturesFollowTheWaterDominant) {
    EnvState* s = Import(BlendBlobs()[1]);
    ASSERT_TRUE(s);
    R().waterTextures.clear();
    Update(s, 0, 0);
    // A has no second texture and falls back to the default's "water1", which the water already
    // has, so only slot 0 is sent.
    EXPECT_EQ(R().waterTextures, (std::vector<std::string>{"0 waterA"}));
    R().waterTextures.clear();
    // Both circles end 1000 units from their centres, so this spot belongs to the default again.
    Update(s, 5000, 5000);  // away again
    EXPECT_EQ(R().waterTextures, (std::vector<std::string>{"0 water0"}));
    // The sun colour the water gets: the blended sun colour times its intensity.
    EXPECT_EQ(std::vector<u8>(R().sun, R().sun + 3), (std::vector<u8>{31, 39, 47}));
    EnvDestroy(s);
}

TEST_F(EnvFixture, DrawListOrderAndAccessors) {
    EnvState* s = Import(BlendBlobs()[2]);
    ASSERT_TRUE(s);
    Update(s, 875, 0);
    TArray<EnvHandle> list;
    const float camera[3] = {0, 0, -100};
    // Drops what the import and the update recorded, so that the list below holds the draw calls
    // alone.
    R().calls.clear();
    EnvAddToDrawList(s, camera, &list);
    char sky[96];
    std::snprintf(sky, sizeof sky, "sky draw %g %g %g", s->previous.sky.domeScale, s->previous.sky.hazeOffset,
                  s->previous.sky.hazeDistance);
    // The clouds come before the sky, and the sky is given the blended scale and haze, not the
    // default's.
    EXPECT_EQ(R().calls, (std::vector<std::string>{"cloud draw", sky}));
    EnvLightState blended, def;
    // 0 asks for the blend of the last update and 1 for the default setting; any other number,
    // such as 2 below, ends the program.
    EnvGetLightState(s, 0, &blended);
    EnvGetLightState(s, 1, &def);
    EXPECT_EQ(blended.light.sunIntensity, s->previous.light.sunIntensity);
    EXPECT_EQ(def.light.sunIntensity, s->defaultEnv.params.light.sunIntensity);
    EXPECT_EQ(def.sunElevation, s->defaultEnv.params.sunElevation);
    EXPECT_EQ(EnvGetFogEnd(s), s->previous.fog.end);
    EXPECT_DEATH(EnvGetLightState(s, 2, &def), "");
    EnvDestroy(s);
}

// ---------------------------------------------------------------- model

// The blended setting in the order of tools/map/env_blend.py's values; true
// for the fields that must match exactly (bytes, kinds, flags).
std::vector<std::pair<double, bool>> BlendValues(const EnvParams& b) {
    // The values are matched by position alone, so a field added here needs the same place in the
    // script's output. Names and the circle's own place are left out.
    std::vector<std::pair<double, bool>> v;
    auto f = [&](double x) { v.push_back({x, false}); };
    auto n = [&](const u8* bytes, u32 count) {
        for (u32 i = 0; i < count; ++i)
            v.push_back({bytes[i], true});
    };
    f(b.cloud.opacity), f(b.cloud.alphaFade), f(b.cloud.altitude), f(b.cloud.tiling), f(b.cloud.scrollSpeed);
    f(b.post.bloom), f(b.post.saturation), f(b.post.tintAmount), n(b.post.tintColor, 3);
    n(b.fog.color, 3), f(b.fog.start), f(b.fog.end), f(b.fog.hazeStart), f(b.fog.hazeEnd);
    n(b.light.ambientColor, 3), f(b.light.ambientIntensity), n(b.light.sunColor, 3), f(b.light.sunIntensity);
    f(b.sunElevation);
    f(b.sky.domeScale), f(b.sky.hazeOffset), f(b.sky.hazeDistance), f(b.sky.scrollSpeed1), f(b.sky.scrollSpeed2);
    f(b.sky.sunSize);
    v.push_back({double(b.water.kind), true});
    v.push_back({double(b.water.flags), true});
    f(b.water.level);
    for (float p : b.water.params)
        f(p);
    // The two colours lie one after the other, so eight bytes from the first reach the end of the
    // second.
    n(&b.water.colors[0][0], 8);
    f(b.wind.azimuth), f(b.wind.elevation), f(b.wind.gust), f(b.wind.speed);
    return v;
}

std::vector<double> Numbers(const std::string& line) {
    // Drops the leading word. On a line without a space, find gives npos and adding 1 wraps to 0;
    // the word then fails to parse as a number and the result is empty.
    std::istringstream in(line.substr(line.find(' ') + 1));
    std::vector<double> out;
    for (double x; in >> x;)
        out.push_back(x);
    return out;
}

void ExpectWeights(const TArray<EnvWeight>& got, const std::vector<double>& want, const char* what) {
    // The script prints key and weight in pairs, so two numbers stand for one entry. Unlike the
    // map in the cases above, this also checks the order of the entries.
    ASSERT_EQ(got.Count() * 2, want.size()) << what;
    for (u32 i = 0; i < got.Count(); ++i) {
        EXPECT_EQ(got[i].key, i32(want[2 * i])) << what << " " << i;
        EXPECT_NEAR(got[i].weight, want[2 * i + 1], 1e-5) << what << " " << i;
    }
}

TEST_F(EnvFixture, BlendMatchesThePythonModelOnRandomLayouts) {
    maptest::Scratch scratch;
    const std::string out = (scratch.path / "blend.txt").string();
    // The output goes to a file in a scratch directory and is read back line by line: 40 layouts
    // of 40 points.
    maptest::Run(TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/env_blend.py' 158 40 40 '" + out + "'");
    std::ifstream in(out);
    EnvState* s = nullptr;
    u32 layouts = 0, points = 0, layout = 0;
    float x = 0, y = 0;
    for (std::string line; std::getline(in, line);) {
        const std::string kind = line.substr(0, line.find(' '));
        if (kind == "layout") {
            // s is still null at the first layout, and EnvDestroy is called all the same; later it
            // frees the layout just finished.
            EnvDestroy(s);
            std::vector<u8> data;
            // The hexadecimal digits start after "layout ", which is seven characters long, and
            // two digits make a byte.
            for (size_t i = 7; i + 1 < line.size(); i += 2)
                data.push_back(u8(std::stoi(line.substr(i, 2), nullptr, 16)));
            s = EnvImport(kBounds, u32(data.size()), data.data(), nullptr, nullptr, nullptr);
            ASSERT_TRUE(s) << "layout " << layouts;
            layout = layouts++;
        } else if (kind == "point") {
            const auto p = Numbers(line);
            x = float(p[0]);
            y = float(p[1]);
            const float focus[3] = {x, y, 0}, view[3] = {1, 0, 0};
            // This line only moves the environment. The "values", "cloud" and "sky" lines that
            // follow it are compared with the blend made here.
            EnvUpdate(s, nullptr, 0.1f, focus, view);
            ++points;
        } else if (kind == "values") {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " at " << x << ", " << y);
            const auto want = Numbers(line);
            const auto got = BlendValues(s->previous);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i].second)
                    EXPECT_EQ(got[i].first, want[i]) << "value " << i;
                else
                    EXPECT_NEAR(got[i].first, want[i], 1e-5 * std::max(1.0, std::fabs(want[i]))) << "value " << i;
            }
        } else if (kind == "cloud") {
            ExpectWeights(s->cloudWeights, Numbers(line), "cloud");
        } else if (kind == "sky") {
            ExpectWeights(s->sky.weights, Numbers(line), "sky");
        }
        // Stops at the first mismatch instead of reporting the same error for hundreds of points;
        // the counts after the loop then fail as well.
        if (HasFatalFailure() || testing::Test::HasFailure())
            break;
    }
    EnvDestroy(s);
    // Guards against a file that is missing or cut short, which would otherwise leave nothing to
    // compare.
    EXPECT_EQ(layouts, 40u);
    EXPECT_EQ(points, 1600u);
}

// ---------------------------------------------------------------- wind

struct WindCase {
    const char* what;
    // The angles are in 256ths of a turn, so an azimuth of 32 is 45 degrees and an elevation of 64
    // is straight along the vertical.
    u32 azimuth, elevation, gust, speed;  // stored bytes
};

TEST_F(EnvFixture, WindFollowsDirectionGustAndSines) {
    const std::vector<WindCase> cases = {
        {"gust 0", 32, 16, 0, 100},
        {"gust 1", 32, 16, 255, 100},
        {"vertical", 0, 64, 0, 100},
        {"vertical with gust", 0, 64, 255, 100},
    };
    std::vector<std::string> entries;
    for (const WindCase& c : cases) {
        char e[256];
        std::snprintf(e, sizeof e,
                      R"("environments": [{"indexes": [0, 0, 0, 0, 0, 0, 0, 1], "inner": 100, "outer": 200}],
                         "winds": [{}, {"azimuth": %u, "elevation": %u, "gust": %u, "speed": %u}])",
                      c.azimuth, c.elevation, c.gust, c.speed);
        // The usual tables are left out, so the default is the engine's own, whose wind has a
        // speed of 0.
        entries.push_back(R"("fields": {)" + std::string(e) + "}");
    }
    const auto blobs = BuildEnvs(entries);
    ASSERT_EQ(blobs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const WindCase& c = cases[i];
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each case resets the environment and the record
        // itself.
        EnvTestReset();
        R() = Rec{};
        EnvState* s = Import(blobs[i]);
        ASSERT_TRUE(s);
        Update(s, 5000, 5000, 0.5f);  // away: the default's still wind is unchanged
        EXPECT_TRUE(R().winds.empty());
        Update(s, 0, 0, 0.5f);
        ASSERT_EQ(R().winds.size(), 1u);
        const float a = c.azimuth * 0.024543693f, e = c.elevation * 0.024543693f;
        // 100 x 3.90625 = 390.625. A gust byte of 255 is 255 / 256, just short of 1, so a trace of
        // the steady direction remains.
        const float speed = c.speed * 3.90625f, gust = c.gust / 256.0f;
        const float d[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
        const double t = 0.5;  // the wind's time counts only frames that send wind
        // The gust's direction wanders in the horizontal plane on two sines of different rates and
        // is brought to unit length before it is mixed in.
        double g[3] = {std::sin(2.223 * t), std::sin(3.223 * t + 0.1243123), 0};
        const double gl = std::sqrt(g[0] * g[0] + g[1] * g[1]);
        double w[3], wl = 0;
        for (int k = 0; k < 3; ++k) {
            // Moves from the steady direction towards the gust by the gust's share. The mix is
            // shorter than a unit vector, so it is normalised again before the speed is applied.
            w[k] = d[k] + (g[k] / gl - d[k]) * gust;
            wl += w[k] * w[k];
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(R().winds[0][k], w[k] / std::sqrt(wl) * speed, 1e-3) << k;
            // The state keeps the steady direction, without the gust.
            EXPECT_NEAR(s->windDirection[k], d[k], 1e-6) << k;
        }
        // The water's horizontal wind: unit (or zero), never NaN.
        const float hx = R().step.wind[0], hy = R().step.wind[1];
        EXPECT_FALSE(std::isnan(hx) || std::isnan(hy));
        EXPECT_LE(hx * hx + hy * hy, 1.0f + 1e-5f);
        // A gust keeps the wind moving on the same spot; a still one sends nothing more.
        Update(s, 0, 0, 0.5f);
        EXPECT_EQ(R().winds.size(), c.gust ? 2u : 1u);
        EnvDestroy(s);
    }
}

// ---------------------------------------------------------------- fades

TEST_F(EnvFixture, FadeCopiesTheSourceGroupsAtOnce) {
    // Tag 5 names environment 0, whose flag keeps it from acting by position. Tag 6 names
    // environment 1, and 7 carries the index that stands for the default.
    const auto blobs = BuildEnvs({Entry(std::string(R"("environments": [{)") + kA + R"(, "centre": [0, 0],
        "inner": 100, "outer": 200}, {)" + kB + R"(, "centre": [3000, 0], "inner": 100, "outer": 200}],
        "tags": [{"id": 5, "env": 0, "flags": 1}, {"id": 6, "env": 1}, {"id": 7, "env": 65535}])")});
    ASSERT_EQ(blobs.size(), 1u);
    EnvState* s = Import(blobs[0]);
    ASSERT_TRUE(s);
    Update(s, 0, 0);
    EXPECT_EQ(Dump(s->previous), Dump(s->defaultEnv.params));  // hidden
    const std::string hidden = Dump(s->environments[0]->params);
    const std::string b = Dump(s->environments[1]->params);
    // Cuts away the centre, the radii and the group mask, which a fade must leave alone.
    auto groupsOf = [](const std::string& dump) { return dump.substr(dump.find("cloud.opacity")); };

    maptest::LogCapture log;
    // 7 is a marker: the checks tell from it whether the fade asked for a rebuild (-2) or left the
    // signature as it was.
    s->sky.signature = s->cloudSignature = 7;
    // The two seconds make no difference here: the groups are copied during the call.
    EnvFade(s, 999, 5, 2.0f);  // an unknown source tag: the default takes the hidden one's groups
    EXPECT_EQ(groupsOf(Dump(s->defaultEnv.params)), groupsOf(hidden));
    EXPECT_EQ(s->defaultEnv.params.groups, ENV_GROUPS_ALL);
    EXPECT_EQ(s->sky.signature, -2);
    EXPECT_EQ(s->cloudSignature, -2);
    Update(s, 0, 0);
    // 2000 is A's fog. A is hidden and takes no part in the blend, so the value can only come from
    // the changed default.
    EXPECT_EQ(s->previous.fog.start, 2000.0f);  // from the next frame on

    EnvFade(s, 6, 5, 0);  // onto a tagged environment: its place stays
    const std::string moved = Dump(s->environments[1]->params);
    EXPECT_EQ(groupsOf(moved), groupsOf(hidden));
    // What stands before the clouds, including the group mask, must equal the dump taken before
    // the fades.
    EXPECT_EQ(moved.substr(0, moved.find("cloud.opacity")), b.substr(0, b.find("cloud.opacity")));

    s->sky.signature = 7;
    EnvFade(s, 5, 5, 0);  // the same tag: only the rebuilds
    EXPECT_EQ(s->sky.signature, -2);

    // Refused, logged, nothing changed: a missing tag, and a tag of the default
    // (scripts come from the server).
    s->sky.signature = 7;
    const std::string before = Dump(s->defaultEnv.params);
    EnvFade(s, 5, 42, 0);
    EnvFade(s, 5, 7, 0);
    EXPECT_EQ(Dump(s->defaultEnv.params), before);
    EXPECT_EQ(s->sky.signature, 7);
    const std::vector<std::u16string> want = {u"EnvFade() could not find tagged environment 42",
                                              u"EnvFade() tagged environment 7 is the default environment"};
    // Exactly two lines: the unknown source tag 999 above was accepted without a message.
    ASSERT_EQ(log.lines().size(), want.size());
    // rfind from position 0 asks whether the line begins with the text, so whatever the log
    // appends is ignored.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(log.lines()[i].rfind(want[i], 0), 0u) << i;
    EnvDestroy(s);
}

// ---------------------------------------------------------------- fireworks

TEST_F(EnvFixture, FireworksSwapTheDefaultAndStopRestoresIt) {
    EnvState* s = Import(BlendBlobs()[0]);
    ASSERT_TRUE(s);
    Update(s, 0, 0);
    EnvParams saved;
    // A bytewise copy, compared the same way after the stop: the restored setting must carry the
    // very same name pointers, not just equal texts.
    std::memcpy(&saved, &s->defaultEnv.params, sizeof saved);
    const u32 names = EnvNameCount();
    const EnvHandle textures[4] = {};
    R().calls.clear();
    // The sound comes before the night texture here, while fireworksStart takes the texture first,
    // as the recorded call shows.
    EnvStartFireworks(s, textures, u"boom.wav", u"night.dds", 1);
    EXPECT_EQ(R().calls, (std::vector<std::string>{"fireworks night.dds boom.wav 1", "sky texture night.dds"}));
    EXPECT_EQ(s->sky.signature, -2);
    // A reference into the state, so the dumps taken from it later show the default as it is at
    // that moment.
    const EnvParams& d = s->defaultEnv.params;
    EXPECT_TRUE(Dump(d).find("light.ambient=118,116,105 light.ambientI=0.200000003 light.sun=255,127,118 "
                             "light.sunI=0.896094024 ") != std::string::npos)
        << Dump(d);
    EXPECT_EQ(d.sky.hazeDistance, 1.0f);
    EXPECT_EQ(d.sky.sunSize, 0.0f);
    // The first sky texture survives the switch; the other two are dropped.
    EXPECT_EQ(Name(d.sky.textures[0]), "sky0");
    EXPECT_EQ(d.sky.textures[1], nullptr);
    EXPECT_EQ(d.sky.textures[2], nullptr);
    EXPECT_EQ(d.post.bloom, 0.6f);
    EXPECT_TRUE(Dump(d).find("fog.color=0,0,0 ") != std::string::npos);
    const std::string night = Dump(d);

    // Again: nothing changes.
    R().calls.clear();
    // Different names and another variant show that a second start is ignored as a whole, not
    // partly applied.
    EnvStartFireworks(s, textures, u"other.wav", u"other.dds", 0);
    EXPECT_TRUE(R().calls.empty());
    EXPECT_EQ(Dump(d), night);

    // Running fireworks are stepped before the blend and drawn after the sky.
    Update(s, 0, 0);
    // The calls were cleared before the second start, so the first entry belongs to this update.
    EXPECT_EQ(R().calls.front(), "fireworks update");
    EXPECT_TRUE(Dump(s->previous).find("fog.color=0,0,0 ") != std::string::npos);
    TArray<EnvHandle> list;
    const float camera[3] = {};
    R().calls.clear();
    EnvAddToDrawList(s, camera, &list);
    ASSERT_EQ(R().calls.size(), 3u);
    EXPECT_EQ(R().calls[2], "fireworks draw");

    s->sky.signature = 7;
    EnvStopFireworks(s);
    EXPECT_EQ(std::memcmp(&saved, &s->defaultEnv.params, sizeof saved), 0);
    EXPECT_EQ(s->sky.signature, -2);
    EXPECT_EQ(s->fireworks, nullptr);
    // One more blend brings `previous` back to the restored default before the names are counted;
    // the count must then equal the one from before the start.
    Update(s, 0, 0);
    EXPECT_EQ(EnvNameCount(), names);
    EnvStopFireworks(s);  // not running: nothing

    // Destroyed while running: stopped with it, no name left (the fixture checks).
    EnvStartFireworks(s, textures, nullptr, nullptr, 0);
    R().calls.clear();
    EnvDestroy(s);
    // A single stop, which also frees the recorder's token.
    EXPECT_EQ(R().calls, (std::vector<std::string>{"fireworks stop"}));
}

// ---------------------------------------------------------------- device

struct EnvDeviceFixture : GrTest {
    void SetUp() override {
        GrTest::SetUp();
        EnvTestReset();
        PostProcTestReset();
        // The recorder is in place before the device, so an environment made by a test never runs
        // the real sky or cloud parts.
        EnvPartsInstall(&Recorder());
        device_ = Create();
    }
    void TearDown() override {
        EnvPartsInstall(nullptr);
        PostProcTestReset();
        GrTest::TearDown();
        EXPECT_EQ(EnvNameCount(), 0u);
    }
    // Flush fills `fog` with start and end and `fogColor` with the matching colour word, entry by
    // entry in the order sent.
    struct Sent {
        std::vector<std::vector<float>> fog;  // colour word as a float's bits, start, end
        std::vector<u32> fogColor;
        std::vector<std::vector<float>> haze;
    };
    Sent Flush() {
        // The commands reach the record only with the flush. The record is cleared at the end, so
        // one call returns what was sent since the one before.
        GrDeviceFlush(device_);
        Sent out;
        for (const GrRecEntry& e : GrRec().Opcode(GR_DDI_FOG)) {
            float f[2];
            // Word 0 is the colour; the next two words are floats stored as bits, and memcpy reads
            // them without converting their value.
            std::memcpy(f, e.words.data() + 1, 8);
            out.fog.push_back({f[0], f[1]});
            out.fogColor.push_back(e.words[0]);
        }
        for (const GrRecEntry& e : GrRec().Opcode(GR_DDI_HAZE)) {
            float f[2];
            // A haze entry has no colour word, so its two floats start at word 0.
            std::memcpy(f, e.words.data(), 8);
            out.haze.push_back({f[0], f[1]});
        }
        GrRec().Clear();
        return out;
    }
    HGrDevice device_ = nullptr;
};

TEST_F(EnvDeviceFixture, FogAndHazeAreSentOnlyWhenTheyChange) {
    using F = std::vector<std::vector<float>>;
    // Index 3 in third place takes B's fog and nothing else, so the other groups stay the
    // default's throughout.
    const auto blobs = BuildEnvs({Entry(R"("environments": [{"indexes": [0, 0, 3, 0, 0, 0, 0, 0],
        "centre": [0, 0], "inner": 100, "outer": 200}])")});
    ASSERT_EQ(blobs.size(), 1u);
    // Removes what the creation of the device may have recorded, so the first Flush sees the
    // import alone.
    GrRec().Clear();
    EnvState* s = Import(blobs[0]);
    ASSERT_TRUE(s);
    Sent sent = Flush();  // the set-up: the default's fog, haze negated
    EXPECT_EQ(sent.fog, (F{{5000, 15000}}));
    // The fog bytes 128, 128, 96 are blue, green, red, which puts 96 = 0x60 in the red place.
    EXPECT_EQ(sent.fogColor, (std::vector<u32>{0xFF608080u}));
    EXPECT_EQ(sent.haze, (F{{1000, 1000}}));

    const float focus[3] = {3000, 0, 0}, view[3] = {1, 0, 0};
    // 3000 units away is far outside the circle, and two frames of the unchanged default must send
    // nothing.
    EnvUpdate(s, nullptr, 0.1f, focus, view);
    EnvUpdate(s, nullptr, 0.1f, focus, view);
    sent = Flush();
    EXPECT_TRUE(sent.fog.empty());
    EXPECT_TRUE(sent.haze.empty());

    // Into B's fog: new fog; B's haze equals the default's, so no haze.
    Update(s, 0, 0);
    sent = Flush();
    EXPECT_EQ(sent.fog, (F{{8000, 20000}}));
    EXPECT_EQ(sent.fogColor, (std::vector<u32>{0xFF00C800u}));
    EXPECT_TRUE(sent.haze.empty());
    // The second frame on the spot has the same fog, so nothing goes out again.
    Update(s, 0, 0);
    EXPECT_TRUE(Flush().fog.empty());

    EnvDestroy(s);
    sent = Flush();
    // Destruction sends zeros for fog and haze, so the device does not go on drawing with a
    // setting whose environment is gone.
    EXPECT_EQ(sent.fog, (F{{0, 0}}));
    EXPECT_EQ(sent.fogColor, (std::vector<u32>{0u}));
    EXPECT_EQ(sent.haze, (F{{0, 0}}));
}

}  // namespace

}  // namespace envtest
