/*
 * Checks the sky dome, the cloud disc, the sun quad and the small formulas behind them by calling
 * the engine functions directly, with no device. The meshes, the cloud fades and the highlight
 * directions are held against text printed by Python scripts, which the tests read as a leading
 * word followed by its values. The other checks use inputs worked out by hand, many of them at
 * ties, zeros, NaN or vertical directions. The tests share no fixture and keep their data in
 * locals.
 */
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/EnvCloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "tests/Engine/Map/MapTestKit.h"

namespace {

TArray<EnvWeight> Weights(std::initializer_list<EnvWeight> list) {
    TArray<EnvWeight> w;
    for (const EnvWeight& e : list)
        w.Push(e);
    return w;
}

// Compares a ring mesh with the numpy construction printed by sky_dome.py.
void ExpectMeshLike(const std::string& args, const std::vector<EnvSkyVertex>& v, const std::vector<u16>& idx,
                    float scale) {
    // A record is either "v" with position, colour and texture coordinates, or "t" with the three
    // indices of a triangle.
    std::istringstream in(
        maptest::Run(std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/sky_dome.py' " + args));
    // The two counters run separately and are compared with the array sizes at the end, so a
    // script that prints too little fails as surely as one that prints too much.
    u32 vertex = 0, index = 0;
    for (std::string kind; in >> kind;) {
        if (kind == "v") {
            double x, y, z, u, tv;
            u32 color;
            in >> x >> y >> z >> color >> u >> tv;
            // ASSERT leaves this helper only: the index is never out of range here, but the
            // calling test goes on.
            ASSERT_LT(vertex, v.size()) << args;
            const EnvSkyVertex& got = v[vertex];
            // cos and sin may differ by an ulp between libraries.
            EXPECT_NEAR(got.position[0], x, scale * 1e-6) << args << " " << vertex;
            // The tolerance grows with the mesh: at a radius of 33941 it is about 0.034 units.
            // Height and colour below must match exactly.
            EXPECT_NEAR(got.position[1], y, scale * 1e-6) << args << " " << vertex;
            EXPECT_EQ(got.position[2], float(z)) << args << " " << vertex;
            EXPECT_EQ(got.color, color) << args << " " << vertex;
            EXPECT_NEAR(got.uv[0], float(u), 1e-6) << args << " " << vertex;
            EXPECT_NEAR(got.uv[1], float(tv), 1e-6) << args << " " << vertex;
            ++vertex;
        } else {
            ASSERT_EQ(kind, "t");
            for (u32 k = 0; k < 3; ++k) {
                u32 i;
                in >> i;
                ASSERT_LT(index, idx.size()) << args;
                EXPECT_EQ(idx[index], i) << args << " " << index;
                ++index;
            }
        }
    }
    EXPECT_EQ(vertex, v.size()) << args;
    EXPECT_EQ(index, idx.size()) << args;
}

TEST(EnvSkyTest, DomeAndCloudDiscEqualTheNumpyConstruction) {
    // Two radii show that the construction scales with its argument and is not tied to the
    // engine's own dome size.
    for (const float radius : {33941.0f, 1000.0f}) {
        std::vector<EnvSkyVertex> v(ENV_SKY_VERTICES);
        std::vector<u16> idx(ENV_SKY_INDICES);
        EnvSkyBuildDome(radius, v.data(), idx.data());
        ExpectMeshLike("dome " + std::to_string(radius), v, idx, radius);
        // The seam vertex repeats the first one's position.
        EXPECT_NEAR(v[23].position[0], v[0].position[0], radius * 1e-6);
        EXPECT_NEAR(v[23].position[1], v[0].position[1], radius * 1e-6);
        // The horizon is darkest (clamped to 1), the top white.
        EXPECT_EQ(v[0].color, 0xff010101u);
        EXPECT_EQ(v[ENV_SKY_VERTICES - 1].color, 0xfffefefeu);
    }
    std::vector<EnvSkyVertex> v(ENV_CLOUD_VERTICES);
    std::vector<u16> idx(ENV_CLOUD_INDICES);
    EnvCloudBuildDisc(v.data(), idx.data());
    ExpectMeshLike("disc", v, idx, ENV_CLOUD_DISC_RADIUS);
    EXPECT_EQ(v[0].color, 0xffffffffu);
    EXPECT_EQ(v[ENV_CLOUD_VERTICES - 1].color, 0x00ffffffu);  // the rim is fully transparent
}

TEST(EnvSkyTest, HeaviestKeysAndSignature) {
    struct Case {
        const char* what;
        std::vector<EnvWeight> in;
        std::vector<EnvWeight> out;
        // The heaviest key's low byte goes in the high byte and the second key's in the low one:
        // -1 before 3 gives 0xff03. A single key fills the low byte alone, so -1 by itself packs
        // to 255.
        i32 packed;
    };
    const Case cases[] = {
        {"default alone", {{-1, 1.0f}}, {{-1, 1.0f}}, 255},
        {"two, lighter first", {{3, 0.25f}, {-1, 0.75f}}, {{-1, 0.75f}, {3, 0.25f}}, 0xff03},
        {"three renormalised", {{1, 0.2f}, {2, 0.5f}, {-1, 0.3f}}, {{2, 0.5f / 0.8f}, {-1, 0.3f / 0.8f}}, 0x02ff},
        {"ties keep order", {{4, 0.25f}, {5, 0.25f}, {6, 0.5f}}, {{6, 0.5f / 0.75f}, {4, 0.25f / 0.75f}}, 0x0604},
        {"key keeps its low byte", {{0x1a7, 1.0f}}, {{0x1a7, 1.0f}}, 0xa7},
    };
    for (const Case& c : cases) {
        TArray<EnvWeight> w;
        for (const EnvWeight& e : c.in)
            w.Push(e);
        // Keeps at most two entries, heaviest first, and scales them back to a sum of 1. From 0.2,
        // 0.5 and 0.3 the 0.2 is dropped, leaving 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375.
        EnvSkyKeepHeaviest(&w);
        ASSERT_EQ(w.Count(), c.out.size()) << c.what;
        for (u32 i = 0; i < w.Count(); ++i) {
            EXPECT_EQ(w[i].key, c.out[i].key) << c.what;
            EXPECT_FLOAT_EQ(w[i].weight, c.out[i].weight) << c.what;
        }
        EXPECT_EQ(EnvSkyPackKeys(w), c.packed) << c.what;
    }
    // The gather side: a repeated key accumulates, then all scale by 1/total.
    TArray<EnvWeight> w = Weights({});
    EnvSkyAddWeight(&w, 2, 0.5f);
    EnvSkyAddWeight(&w, -1, 0.25f);
    EnvSkyAddWeight(&w, 2, 0.25f);
    // The total is passed in and not summed from the list: key 2 holds 0.5 + 0.25 = 0.75 and
    // becomes 0.375, and the two weights then add up to 0.5.
    EnvSkyNormalise(&w, 2.0f);
    ASSERT_EQ(w.Count(), 2u);
    EXPECT_EQ(w[0].key, 2);
    EXPECT_FLOAT_EQ(w[0].weight, 0.375f);
    EXPECT_FLOAT_EQ(w[1].weight, 0.125f);

    EnvSky sky;
    sky.signature = 0x0102;
    EnvSkyForceRebuild(&sky);
    // The packed values in the cases above are all non-negative, so -2 differs from each of them
    // and the next comparison sees a change.
    EXPECT_EQ(sky.signature, -2);
}

TEST(EnvSkyTest, ConstantsAndPhases) {
    float haze[4];
    EnvSkyHazeConstant(3.0f, 0.0f, haze);
    // The second argument enters as one over its square, so 4 gives 1 / 16. Zero takes the fixed
    // 1e8 in place of a division, and the first argument comes back negated.
    EXPECT_EQ(haze[0], 1e8f);
    EXPECT_EQ(haze[1], -3.0f);
    EnvSkyHazeConstant(-0.5f, 4.0f, haze);
    EXPECT_EQ(haze[0], 1.0f / 16.0f);
    EXPECT_EQ(haze[1], 0.5f);
    EXPECT_EQ(haze[2], 0.0f);
    EXPECT_EQ(haze[3], 0.0f);

    struct Level {
        float w;
        u8 level;
    };
    // The level runs against the weight. 0.999 gives 1 although 0.001 x 255 is only 0.255, so a
    // weight just short of 1 never counts as full; NaN ends at 255, as a weight of 0 does.
    for (const Level l : {Level{1.0f, 0}, Level{0.5f, 128}, Level{0.999f, 1}, Level{0.0f, 255}, Level{NAN, 255}})
        EXPECT_EQ(EnvSkyFixedBlendLevel(l.w), l.level) << l.w;

    const float two_pi = 6.28318530717958647692f;
    EXPECT_FLOAT_EQ(EnvSkyScrollStep(1.0f, 2.0f, 4.0f), 1.25f);
    // A zero second argument leaves the phase as it was.
    EXPECT_FLOAT_EQ(EnvSkyScrollStep(1.0f, 0.0f, 4.0f), 1.0f);
    // The offset is the fraction of a turn: 2.25 turns of the phase leave 0.25.
    EXPECT_NEAR(EnvSkyScrollOffset(two_pi * 2.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(EnvSkyScrollOffset(two_pi * 0.5f), 0.5f, 1e-6f);

    EXPECT_FLOAT_EQ(EnvSkyUpperScale(0.5f), 0.75f);
    EXPECT_FLOAT_EQ(EnvSkyUpperScale(2.0f), 0.975f);
}

TEST(EnvSkyTest, SunQuadFacesTheCameraAtTheDome) {
    EnvSkyVertex q[4];
    const float flat[3] = {1, 0, 0};
    // A size of zero and a false flag each refuse the quad; its vertices are not looked at in that
    // case.
    EXPECT_FALSE(EnvSkySunQuad(flat, ENV_SKY_RADIUS, 0.0f, true, q));
    EXPECT_FALSE(EnvSkySunQuad(flat, ENV_SKY_RADIUS, 0.1f, false, q));

    const float e = 0.6f;
    // A sloping direction, a general unit vector (0.2304 + 0.4096 + 0.36 = 1) and the vertical,
    // which has no horizontal part to build the first edge from.
    const float dirs[][3] = {{std::cos(e), 0, std::sin(e)}, {0.48f, 0.64f, -0.6f}, {0, 0, 1}};
    for (const auto& d : dirs) {
        // s is half an edge, so the corners lie s to either side of the centre along both edges.
        const float size = 0.04f, s = size * ENV_SKY_SUN_SCALE;
        ASSERT_TRUE(EnvSkySunQuad(d, ENV_SKY_RADIUS, size, true, q));
        float centre[3] = {};
        for (const EnvSkyVertex& v : q)
            for (u32 k = 0; k < 3; ++k)
                centre[k] += v.position[k] * 0.25f;
        // The quad stands at -d times the radius, opposite to the direction passed in.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(centre[k], -d[k] * ENV_SKY_RADIUS, 1e-2f);
        // Edges: 2S long, perpendicular to each other and to the direction.
        float a[3], b[3];
        for (u32 k = 0; k < 3; ++k) {
            a[k] = q[1].position[k] - q[0].position[k];
            b[k] = q[2].position[k] - q[0].position[k];
        }
        auto dot = [](const float* x, const float* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        EXPECT_NEAR(std::sqrt(dot(a, a)), 2 * s, 0.05f);
        EXPECT_NEAR(std::sqrt(dot(b, b)), 2 * s, 0.05f);
        // This product grows with the square of the edge length, hence the wider tolerance than
        // for the unit direction below.
        EXPECT_NEAR(dot(a, b), 0.0f, 1.0f);
        EXPECT_NEAR(dot(a, d), 0.0f, 0.05f);
        EXPECT_NEAR(dot(b, d), 0.0f, 0.05f);
        EXPECT_EQ(a[2], 0.0f);  // the first edge is horizontal
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_EQ(q[c].color, 0xffffffffu);
            // Bit 0 of the corner number is u and bit 1 is v, so corner 2 has (0, 1).
            EXPECT_EQ(q[c].uv[0], float(c & 1));
            EXPECT_EQ(q[c].uv[1], float(c >> 1));
        }
    }
}

TEST(EnvCloudTest, FadeAndHighlightMatchTheNumpyModel) {
    std::istringstream in(maptest::Run(std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                       "/tools/map/env_cloud.py' 163"));
    u32 fades = 0, lights = 0;
    for (std::string kind; in >> kind;) {
        if (kind == "fade") {
            double a, f, e;
            u32 want;
            in >> a >> f >> e >> want;
            // The byte must match exactly, so the rounding has to agree with the script's as well
            // as the formula.
            EXPECT_EQ(EnvCloudAlphaByte(float(a), float(f), float(e)), want) << a << " " << f << " " << e;
            ++fades;
        } else {
            ASSERT_EQ(kind, "light");
            double v[3], o[3];
            in >> v[0] >> v[1] >> v[2] >> o[0] >> o[1] >> o[2];
            const float view[3] = {float(v[0]), float(v[1]), float(v[2])};
            float got[3];
            EnvSunHighlightDirection(view, got);
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], o[k], 1e-5) << lights;
            ++lights;
        }
    }
    // Without these counts an empty output would pass, since the loop would compare nothing.
    EXPECT_EQ(fades, 900u);
    EXPECT_EQ(lights, 50u);
}

TEST(EnvCloudTest, EdgeCases) {
    // Fully opaque below A - 2G, gone at A and above; bad heights stay in range.
    EXPECT_EQ(EnvCloudAlphaByte(1600, 0.25f, -700), 255);
    // Heights are negative upwards: -1600 is the altitude 1600, where the fade has already reached
    // zero.
    EXPECT_EQ(EnvCloudAlphaByte(1600, 0.25f, -1600), 0);
    EXPECT_EQ(EnvCloudAlphaByte(1600, 0.25f, -5000), 0);
    EXPECT_EQ(EnvCloudAlphaByte(1600, 0.25f, NAN), 255);
    // A zero fade factor must still give a plain 0 above the altitude.
    EXPECT_EQ(EnvCloudAlphaByte(1600, 0.0f, -2000), 0);

    // The camera at the layer's altitude draws nothing; 500 units off is full.
    EXPECT_EQ(EnvCloudLayerAlpha(-1600, 1600, 1.0f, 1.0f), 0);
    EXPECT_EQ(EnvCloudLayerAlpha(-1100, 1600, 1.0f, 1.0f), 255);
    // The factors multiply and the byte is cut off, not rounded: 0.5 x 0.5 x 255 = 63.75 gives 63.
    EXPECT_EQ(EnvCloudLayerAlpha(0, 1600, 0.5f, 0.5f), 63);
    // 250 units off is half of the 500, and the half counts squared: 0.25 x 255 = 63.75, again 63.
    EXPECT_EQ(EnvCloudLayerAlpha(-1350, 1600, 1.0f, 1.0f), 63);

    struct Scroll {
        float wind[3];
        float sum;
        float want[2];
    };
    // The first two cases would divide by a zero length or move with no speed, and must stay at
    // zero. The third scales both wind components by the same 0.04, which keeps the direction.
    const Scroll scrolls[] = {
        {{0, 0, 1}, 4.0f, {0, 0}},       // vertical wind
        {{0.6f, 0.8f, 0}, 0.0f, {0, 0}},  // no speed
        {{0.6f, 0.8f, 0}, 2.0f, {0.024f, 0.032f}},
    };
    for (const Scroll& c : scrolls) {
        float scroll[2] = {};
        EnvCloudScroll(scroll, 2.0f, c.wind, c.sum);
        EXPECT_FLOAT_EQ(scroll[0], c.want[0]);
        EXPECT_FLOAT_EQ(scroll[1], c.want[1]);
    }

    float d[3];
    EnvSunDirection(0.0f, d);
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(d[2], 0.0f);
    // Looking straight down there is no horizontal axis: the reversed view.
    const float down[3] = {0, 0, 1};
    EnvSunHighlightDirection(down, d);
    EXPECT_EQ(d[2], -1.0f);
}

}  // namespace
