// The compass's shared geometry: measure and disc, the hit radius, the disc
// mapping and the observer spring against compass_oracle.py, the heading
// and the rose's texture turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/Game/Compass/CompassGeometry.h"
#include "tests/TestPython.h"

namespace CompassGeometryTest {

// Each test its own input: the tests may run side by side.
std::vector<std::vector<double>> RunOracle(const std::string& script, const char* tag) {
    std::string in = TL_TEST_BUILD_DIR;
    in += "/compass_oracle_";
    in += tag;
    in += ".txt";
    if (std::FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        // The script is closed before the command starts, so the buffered text is in the file when
        // the oracle reads it.
        std::fclose(f);
    }
    // Built in steps: one long sum trips a false bounds warning.
    std::string cmd = TestPython();
    // TestPython() goes in unquoted, while both paths stand in single quotes, so that spaces in
    // them survive the shell popen starts.
    cmd += " '";
    cmd += TL_TEST_SOURCE_DIR;
    cmd += "/tests/Ui/Game/compass_oracle.py' < '";
    cmd += in;
    cmd += "'";
    std::vector<std::vector<double>> out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        // A read takes at most 255 characters, so an oracle line has to fit the buffer to stay one
        // row.
        while (std::fgets(buf, sizeof buf, p)) {
            std::istringstream line(buf);
            std::vector<double> v;
            // Extraction stops at the first token that is not a number, so a blank line still adds
            // a row, an empty one.
            for (double x; line >> x;)
                v.push_back(x);
            out.push_back(v);
        }
        // pclose waits for the oracle and gives its exit status. A failure marks the calling test,
        // but the rows read so far are still returned.
        EXPECT_EQ(::pclose(p), 0) << "oracle failed";
    }
    std::remove(in.c_str());
    return out;
}

TEST(CompassGeometry, MeasureKeepsOneToOnePointOneAndTheDiscFillsTheTopSquare) {
    const struct {
        float w, h, mw, mh;
    } measures[] = {{100, 100, 90.909f, 100}, {100, 200, 100, 110}, {100, 110, 100, 110}, {50, 55, 50, 55}};
    for (const auto& c : measures) {
        const CompassVec m = CompassMeasure(c.w, c.h);
        EXPECT_NEAR(m.x, c.mw, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(m.y, c.mh, 1e-3) << c.w << "x" << c.h;
    }
    const struct {
        float w, h;
        CompassRect disc;
    } discs[] = {{100, 110, {0, 10, 100, 110}}, {200, 220, {0, 20, 200, 220}}, {60, 110, {0, 50, 100, 110}}};
    for (const auto& c : discs) {
        const CompassRect d = CompassDiscRect(c.w, c.h);
        EXPECT_NEAR(d.x0, c.disc.x0, 1e-4);
        EXPECT_NEAR(d.y0, c.disc.y0, 1e-4);
        EXPECT_NEAR(d.x1, c.disc.x1, 1e-4);
        EXPECT_NEAR(d.y1, c.disc.y1, 1e-4);
    }
    // For a rectangle that is not square the size is its height here, 110 - 50 = 60, not its width
    // of 100.
    EXPECT_FLOAT_EQ(CompassDiscSize({0, 50, 100, 110}), 60);
}

TEST(CompassGeometry, TheDiscEdgeIsOutsideTheHitTest) {
    const CompassRect d{0, 0, 128, 128};  // 0.40625 * 128 = 52 exactly
    // The centre is (64, 64) and a distance of exactly 52 is outside. The diagonal pair tells a
    // circle from a square: 36.7 * 1.41421 = 51.90 is inside, 36.8 * 1.41421 = 52.04 is not,
    // though either offset alone is well below 52.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {{64, 64, true}, {64 + 52, 64, false}, {64, 64 - 52, false}, {64 + 51.9f, 64, true},
                 {64 - 36.7f, 64 + 36.7f, true}, {64 - 36.8f, 64 + 36.8f, false}, {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CompassInsideDisc(d, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(CompassGeometry, MappingAndInverseMatchTheOracle) {
    // The fixed seed repeats the same cases from run to run, so a failing index can be looked at
    // again.
    std::mt19937 rng(135);
    std::uniform_real_distribution<float> pos(-30000, 30000), off(-6000, 6000), angle(-3.14159f, 3.14159f);
    struct Case {
        CompassVec c, h, p, uv;
    };
    std::vector<Case> cases;
    std::ostringstream script;
    // Nine significant digits carry a float through text unchanged. The default six would move a
    // position near 30000 by up to 0.05 before the oracle sees it.
    script.precision(9);
    for (int i = 0; i < 1000; ++i) {
        const float a = angle(rng);
        Case k{{pos(rng), pos(rng)}, {std::cos(a), std::sin(a)}, {0, 0}, {0, 0}};
        k.p = {k.c.x + off(rng), k.c.y + off(rng)};
        k.uv = {off(rng) * COMPASS_K, off(rng) * COMPASS_K};
        cases.push_back(k);
        // A case writes two lines, so its forward answer is row 2 * i and its inverse answer row 2
        // * i + 1.
        script << "map " << k.c.x << ' ' << k.c.y << ' ' << k.h.x << ' ' << k.h.y << ' ' << k.p.x << ' ' << k.p.y
               << "\nback " << k.c.x << ' ' << k.c.y << ' ' << k.h.x << ' ' << k.h.y << ' ' << k.uv.x << ' '
               << k.uv.y << '\n';
    }
    const std::vector<std::vector<double>> want = RunOracle(script.str(), "map");
    // A short reply ends the test here, before the loop could index past the last row.
    ASSERT_EQ(want.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        const CompassVec uv = CompassWorldToDisc(k.c, k.h, k.p);
        EXPECT_NEAR(uv.x, want[2 * i][0], 1e-4) << i;
        EXPECT_NEAR(uv.y, want[2 * i][1], 1e-4) << i;
        // The inverse in disc units around the centre: world units are 1/k larger.
        const CompassVec w = CompassDiscToWorld(k.c, k.h, k.uv);
        EXPECT_NEAR((w.x - k.c.x) * COMPASS_K, (want[2 * i + 1][0] - k.c.x) * COMPASS_K, 1e-4) << i;
        EXPECT_NEAR((w.y - k.c.y) * COMPASS_K, (want[2 * i + 1][1] - k.c.y) * COMPASS_K, 1e-4) << i;
        // Feeding the inverse's result to the forward mapping checks the two against each other,
        // without the oracle.
        const CompassVec round = CompassWorldToDisc(k.c, k.h, w);
        EXPECT_NEAR(round.x, k.uv.x, 1e-4) << i;
        EXPECT_NEAR(round.y, k.uv.y, 1e-4) << i;
    }
}

TEST(CompassGeometry, APointAheadOfTheCameraLiesAboveTheCentre) {
    const CompassRect d = CompassDiscRect(200, 220);
    // The headings have unit length, (-0.6, 0.8) since 0.36 + 0.64 = 1, so the point ahead lies
    // 1000 world units away. Frame y grows upwards, so above the centre means a larger y.
    const struct {
        CompassVec heading;
    } cases[] = {{{0, 1}}, {{1, 0}}, {{-0.6f, 0.8f}}};
    for (const auto& c : cases) {
        const CompassVec centre{500, -200};
        const CompassVec ahead{centre.x + 1000 * c.heading.x, centre.y + 1000 * c.heading.y};
        const CompassVec at = CompassDiscToFrame(d, CompassWorldToDisc(centre, c.heading, ahead));
        EXPECT_NEAR(at.x, (d.x0 + d.x1) / 2, 1e-3);
        EXPECT_GT(at.y, (d.y0 + d.y1) / 2);
        // East lies right when looking north.
        if (c.heading.y == 1) {
            EXPECT_GT(CompassDiscToFrame(d, CompassWorldToDisc(centre, c.heading, {600, -200})).x, at.x);
        }
    }
}

TEST(CompassGeometry, TheObserverSpringMatchesTheOracle) {
    // 0.1, 0.5 and 1 s in 60 Hz steps and in one step each.
    struct Case {
        // The oracle gets the same dt and step count, so one long step is not required to equal
        // many short ones.
        float dt;
        int steps;
    } cases[] = {{1 / 60.0f, 6}, {1 / 60.0f, 30}, {1 / 60.0f, 60}, {0.1f, 1}, {0.5f, 1}, {1, 1}};
    std::ostringstream script;
    script.precision(9);
    for (const Case& c : cases)
        script << "spring 0 0 1000 0.5 " << c.dt << ' ' << c.steps << '\n';
    const std::vector<std::vector<double>> want = RunOracle(script.str(), "spring");
    ASSERT_EQ(want.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The oracle runs a single axis from 0 to 1000. The y target is its mirror image, so y
        // must come out as minus the same answer.
        CompassSpring s{{0, 0}, {0, 0}};
        for (int n = 0; n < cases[i].steps; ++n)
            CompassSpringStep(&s, {1000, -1000}, 0.5f, cases[i].dt);
        EXPECT_NEAR(s.value.x, want[i][0], 1e-2) << i;
        EXPECT_NEAR(s.value.y, -want[i][0], 1e-2) << i;
        EXPECT_NEAR(s.velocity.x, want[i][1], 1e-2) << i;
        EXPECT_LT(s.value.x, 1000) << "critically damped: no overshoot";
    }
}

TEST(CompassGeometry, HeadingFromTheLookVectorKeptWhenVertical) {
    // The two short vectors bracket the limit: (0.03, 0.02) has length 0.036 and is taken, (0.02,
    // 0.02) has 0.028 and is refused.
    const struct {
        float x, y;
        bool taken;
    } cases[] = {{3, 4, true}, {0, -0.5f, true}, {0.03f, 0.02f, true}, {0.02f, 0.02f, false}, {0, 0, false}};
    for (const auto& c : cases) {
        // (7, 7) is no unit vector, so an output left alone after a refusal can be told from a
        // written one.
        CompassVec h{7, 7};
        EXPECT_EQ(CompassHeadingFromLook(c.x, c.y, &h), c.taken) << c.x << "," << c.y;
        if (c.taken) {
            const float n = std::sqrt(c.x * c.x + c.y * c.y);
            EXPECT_NEAR(h.x, c.x / n, 5e-3);
            EXPECT_NEAR(h.y, c.y / n, 5e-3);
        } else {
            EXPECT_EQ(h.x, 7);
        }
    }
}

// The rows map a quad coordinate (a, b) in [-1, 1] to the texture.
CompassVec Apply(const CompassRoseRows& r, float a, float b) {
    // Column 3 is the translation. Column 2 would multiply a third coordinate, which a quad point
    // lacks, so it drops out.
    return {r.m[0][0] * a + r.m[0][1] * b + r.m[0][3], r.m[1][0] * a + r.m[1][1] * b + r.m[1][3]};
}

TEST(CompassGeometry, TheRoseTurnsWithTheHeading) {
    // The unturned rows take [-1, 1] to [0, 1] and flip the second axis: (-1, -1) goes to (0, 1)
    // and (0, 1) to (0.5, 0).
    const CompassRoseRows fixed = CompassRoseFixedRows();
    for (auto [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, 0.5f}, {0.0f, 1.0f}}) {
        const CompassVec t = Apply(fixed, a, b);
        EXPECT_FLOAT_EQ(t.x, 0.5f + 0.5f * a);
        EXPECT_FLOAT_EQ(t.y, 0.5f - 0.5f * b);
    }
    // The headings are 45 degrees apart. At i = 2, heading (0, 1) up to rounding, the rows map the
    // quad as the fixed rose does; at i = 0, heading (1, 0), the axes swap: t.x = 0.5 + 0.5 * b
    // and t.y = 0.5 + 0.5 * a.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const float angle = 3.14159265f / 4 * float(i);
        const CompassVec h{std::cos(angle), std::sin(angle)};
        const CompassRoseRows r = CompassRoseTurnRows(h);
        const float want[3][4] = {{0.5f * h.y, 0.5f * h.x, 0, 0.5f}, {0.5f * h.x, -0.5f * h.y, 0, 0.5f}, {0, 0, 0.5f, 0}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_FLOAT_EQ(r.m[row][col], want[row][col]) << row << "," << col;
        const CompassVec t = Apply(r, 1, 0);
        EXPECT_FLOAT_EQ(t.x, 0.5f + 0.5f * h.y);
        EXPECT_FLOAT_EQ(t.y, 0.5f + 0.5f * h.x);
    }
}

}  // namespace CompassGeometryTest
