// The store spring against a single-precision reference of its step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"
#include "tests/TestOracle.h"

namespace storespringtest {

namespace {

// Checks the store spring's step numerically. One test runs a grid of smoothing values and time
// steps, sends the cases as text to a Python oracle, and compares value and velocity after every
// step with the lines that come back. The other needs no oracle: it starts at rest and checks that
// the target is not passed, how far a panel gets in half a second, and that the array form gives
// the same values as the single one.
struct SpringCase {
    float smooth, dt;
    u32 steps;
    float value, target, velocity;
};

TEST(StoreSpringTest, StepsEqualTheReference) {
    std::vector<SpringCase> cases;
    for (float smooth : {0.125f, 0.25f, 0.5f, 1.0f})
        for (float dt : {0.001f, 0.004f, 0.0166667f, 0.033f, 0.05f, 0.1f}) {
            cases.push_back({smooth, dt, 100, 0.0f, 1.0f, 0.0f});
            cases.push_back({smooth, dt, 40, 250.0f, -30.0f, 12.5f});
        }
    std::ostringstream in;
    // Nine significant digits carry a float through text unchanged, so the oracle starts from the
    // same inputs.
    in.precision(9);
    for (const SpringCase& c : cases)
        in << c.smooth << " " << c.dt << " " << c.steps << " " << c.value << " " << c.target << " " << c.velocity
           << "\n";
    int status = -1;
    const auto want = TestOracleLines("tests/Ui/StoreVendorTemplates/Store/store_spring_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    size_t line = 0;
    for (const SpringCase& c : cases) {
        StoreSpring s{c.smooth, c.value, c.target, c.velocity};
        for (u32 k = 0; k < c.steps; ++k, ++line) {
            ASSERT_LT(line, want.size());
            StoreSpringStep(&s, c.dt);
            const double value = std::strtod(want[line].c_str(), nullptr);
            // Parsing starts at the first space, which strtod skips, and so reads the line's
            // second number.
            const double velocity = std::strtod(want[line].c_str() + want[line].find(' '), nullptr);
            ASSERT_NEAR(s.value, value, 1e-5 * (1 + std::abs(value))) << c.smooth << " " << c.dt << " step " << k;
            ASSERT_NEAR(s.velocity, velocity, 1e-5 * (1 + std::abs(velocity))) << c.smooth << " " << c.dt;
        }
    }
    // Catches surplus oracle output: 24 pairs of smooth and dt with 100 + 40 steps each make 3360
    // lines.
    EXPECT_EQ(line, want.size());
}

TEST(StoreSpringTest, FromRestItNeverOvershootsAndAQuarterSecondPanelArrivesInHalfOne) {
    for (float smooth : {0.125f, 0.25f, 0.5f, 1.0f})
        for (float dt : {0.001f, 0.01f, 0.0166667f, 0.1f}) {
            StoreSpring s{smooth, 0.0f, 1.0f, 0.0f};
            for (u32 k = 0; k < 400; ++k) {
                StoreSpringStep(&s, dt);
                ASSERT_LE(s.value, 1.0f) << smooth << " " << dt << " step " << k;
            }
        }
    StoreSpring panel{0.25f, 0.0f, 1.0f, 0.0f};
    // 30 steps of 1/60 s are half a second, twice the panel's 0.25.
    for (u32 k = 0; k < 30; ++k)
        StoreSpringStep(&panel, 1.0f / 60.0f);
    EXPECT_GE(panel.value, 0.9f);

    // Colours and positions step each component alike.
    float values[3] = {0, 10, -4}, velocities[3] = {0, 0, 0};
    const float targets[3] = {1, 0, 4};
    StoreSpringStepN(0.5f, values, targets, velocities, 3, 0.02f);
    for (u32 i = 0; i < 3; ++i) {
        StoreSpring one{0.5f, i == 0 ? 0.0f : i == 1 ? 10.0f : -4.0f, targets[i], 0};
        StoreSpringStep(&one, 0.02f);
        EXPECT_EQ(values[i], one.value);
    }
}

}  // namespace

}  // namespace storespringtest
