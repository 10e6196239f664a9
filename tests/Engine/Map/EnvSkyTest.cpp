#include "Engine/Map/EnvSky.h"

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

TEST(EnvSkyTest, DomeEqualsTheNumpyConstruction) {
    for (const float radius : {33941.0f, 1000.0f}) {
        std::vector<EnvSkyVertex> v(ENV_SKY_VERTICES);
        std::vector<u16> idx(ENV_SKY_INDICES);
        EnvSkyBuildDome(radius, v.data(), idx.data());
        std::istringstream in(maptest::Run(std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                                           "/tools/map/sky_dome.py' " + std::to_string(radius)));
        u32 vertex = 0, index = 0;
        for (std::string kind; in >> kind;) {
            if (kind == "v") {
                double x, y, z, u, tv;
                u32 color;
                in >> x >> y >> z >> color >> u >> tv;
                ASSERT_LT(vertex, ENV_SKY_VERTICES);
                const EnvSkyVertex& got = v[vertex];
                // cos and sin may differ by an ulp between libraries.
                EXPECT_NEAR(got.position[0], x, radius * 1e-6) << vertex;
                EXPECT_NEAR(got.position[1], y, radius * 1e-6) << vertex;
                EXPECT_EQ(got.position[2], float(z)) << vertex;
                EXPECT_EQ(got.color, color) << vertex;
                EXPECT_EQ(got.uv[0], float(u)) << vertex;
                EXPECT_EQ(got.uv[1], float(tv)) << vertex;
                ++vertex;
            } else {
                ASSERT_EQ(kind, "t");
                for (u32 k = 0; k < 3; ++k) {
                    u32 i;
                    in >> i;
                    ASSERT_LT(index, ENV_SKY_INDICES);
                    EXPECT_EQ(idx[index], i) << index;
                    ++index;
                }
            }
        }
        EXPECT_EQ(vertex, ENV_SKY_VERTICES);
        EXPECT_EQ(index, ENV_SKY_INDICES);
        // The seam vertex repeats the first one's position.
        EXPECT_NEAR(v[23].position[0], v[0].position[0], radius * 1e-6);
        EXPECT_NEAR(v[23].position[1], v[0].position[1], radius * 1e-6);
        // The horizon is darkest (clamped to 1), the top white.
        EXPECT_EQ(v[0].color, 0xff010101u);
        EXPECT_EQ(v[ENV_SKY_VERTICES - 1].color, 0xfffefefeu);
    }
}

TEST(EnvSkyTest, HeaviestKeysAndSignature) {
    struct Case {
        const char* what;
        std::vector<EnvWeight> in;
        std::vector<EnvWeight> out;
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
    EnvSkyNormalise(&w, 2.0f);
    ASSERT_EQ(w.Count(), 2u);
    EXPECT_EQ(w[0].key, 2);
    EXPECT_FLOAT_EQ(w[0].weight, 0.375f);
    EXPECT_FLOAT_EQ(w[1].weight, 0.125f);

    EnvSky sky;
    sky.signature = 0x0102;
    EnvSkyForceRebuild(&sky);
    EXPECT_EQ(sky.signature, -2);
}

TEST(EnvSkyTest, ConstantsAndPhases) {
    float haze[4];
    EnvSkyHazeConstant(3.0f, 0.0f, haze);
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
    for (const Level l : {Level{1.0f, 0}, Level{0.5f, 128}, Level{0.999f, 1}, Level{0.0f, 255}, Level{NAN, 255}})
        EXPECT_EQ(EnvSkyFixedBlendLevel(l.w), l.level) << l.w;

    const float two_pi = 6.28318530717958647692f;
    EXPECT_FLOAT_EQ(EnvSkyScrollStep(1.0f, 2.0f, 4.0f), 1.25f);
    EXPECT_FLOAT_EQ(EnvSkyScrollStep(1.0f, 0.0f, 4.0f), 1.0f);
    EXPECT_NEAR(EnvSkyScrollOffset(two_pi * 2.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(EnvSkyScrollOffset(two_pi * 0.5f), 0.5f, 1e-6f);

    EXPECT_FLOAT_EQ(EnvSkyUpperScale(0.5f), 0.75f);
    EXPECT_FLOAT_EQ(EnvSkyUpperScale(2.0f), 0.975f);
}

TEST(EnvSkyTest, SunQuadFacesTheCameraAtTheDome) {
    EnvSkyVertex q[4];
    const float flat[3] = {1, 0, 0};
    EXPECT_FALSE(EnvSkySunQuad(flat, ENV_SKY_RADIUS, 0.0f, true, q));
    EXPECT_FALSE(EnvSkySunQuad(flat, ENV_SKY_RADIUS, 0.1f, false, q));

    const float e = 0.6f;
    const float dirs[][3] = {{std::cos(e), 0, std::sin(e)}, {0.48f, 0.64f, -0.6f}, {0, 0, 1}};
    for (const auto& d : dirs) {
        const float size = 0.04f, s = size * ENV_SKY_SUN_SCALE;
        ASSERT_TRUE(EnvSkySunQuad(d, ENV_SKY_RADIUS, size, true, q));
        float centre[3] = {};
        for (const EnvSkyVertex& v : q)
            for (u32 k = 0; k < 3; ++k)
                centre[k] += v.position[k] * 0.25f;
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
        EXPECT_NEAR(dot(a, b), 0.0f, 1.0f);
        EXPECT_NEAR(dot(a, d), 0.0f, 0.05f);
        EXPECT_NEAR(dot(b, d), 0.0f, 0.05f);
        EXPECT_EQ(a[2], 0.0f);  // the first edge is horizontal
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_EQ(q[c].color, 0xffffffffu);
            EXPECT_EQ(q[c].uv[0], float(c & 1));
            EXPECT_EQ(q[c].uv[1], float(c >> 1));
        }
    }
}

}  // namespace
