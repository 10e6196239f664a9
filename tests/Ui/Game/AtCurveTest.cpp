// The model floats' keyframe curves against their oracle, and the kinds'
// durations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Ui/Game/AtCurve.h"
#include "tests/Ui/Game/CamRigKit.h"

namespace at_curve_test {

// Samples the keyframe curves with AtCurveEval() and compares them with an oracle, then pins a few
// values and the duration of each kind by hand. The first test gathers probes, writes one script
// with a curve line and its "at" lines, and keeps its own results in the same order, so that
// answer i belongs to sample i. The second reads the curve sets directly.
struct Probe {
    std::vector<AtCurveKey> keys;
    u32 smooth;
};

TEST(AtCurve, EveryCurveAndTheEdgeCasesMatchTheOracle) {
    std::vector<Probe> probes;
    for (u32 kind = 0; kind < AT_FLOAT_KINDS; ++kind)
        for (const AtCurve& c : AtFloatCurves(kind).curves)
            probes.push_back({std::vector<AtCurveKey>(c.keys, c.keys + c.count), c.smooth});
    // No key, one key, equal key times and keys after 0, both ways.
    for (u32 smooth : {0u, 1u}) {
        // The empty curve passes a count of 0, perhaps with a null key pointer, so the evaluation
        // may not touch the keys then.
        probes.push_back({{}, smooth});
        probes.push_back({{{0.3f, 5}}, smooth});
        probes.push_back({{{0.2f, 1}, {0.5f, 3}, {0.5f, 7}, {0.9f, -2}}, smooth});
        probes.push_back({{{0.1f, 2}, {0.4f, 2}, {1.0f, 9}}, smooth});
    }
    std::string script;
    std::vector<float> got;
    char buf[64];
    for (const Probe& p : probes) {
        script += "curve " + std::to_string(p.smooth);
        for (const AtCurveKey& k : p.keys) {
            std::snprintf(buf, sizeof buf, " %.9g %.9g", double(k.time), double(k.value));
            script += buf;
        }
        script += "\n";
        for (int s = 0; s < 500; ++s) {
            // Runs from -0.1 to 1.5, thus before the first key and beyond the 1.25 seconds a kind
            // lasts.
            const float t = -0.1f + 1.6f * float(s) / 499.0f;
            std::snprintf(buf, sizeof buf, "at %.9g\n", double(t));
            script += buf;
            got.push_back(AtCurveEval(p.keys.data(), u32(p.keys.size()), t, p.smooth));
        }
        // Exactly on each key.
        for (const AtCurveKey& k : p.keys) {
            // The even steps would miss times such as 0.5, where two keys meet and the choice
            // between 3 and 7 shows.
            std::snprintf(buf, sizeof buf, "at %.9g\n", double(k.time));
            script += buf;
            got.push_back(AtCurveEval(p.keys.data(), u32(p.keys.size()), k.time, p.smooth));
        }
    }
    const std::vector<std::string> lines = camtest::RunOracle(script, "float_oracle.py");
    // Curve lines get no answer, so there must be exactly one line per sample before the two are
    // compared by index.
    ASSERT_EQ(lines.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], std::strtod(lines[i].c_str(), nullptr), 1e-5) << "sample " << i;
}

TEST(AtCurve, KindsLastOneAndAQuarterSecondsAndFollowTheirKeys) {
    for (u32 kind = 0; kind < AT_FLOAT_KINDS; ++kind)
        EXPECT_EQ(AtFloatCurves(kind).duration, 1.25f) << kind;
    const AtFloatCurveSet& numbers = AtFloatCurves(0);
    const AtCurve& rise = numbers.curves[AT_CURVE_RISE];
    // 0.625 is half of 1.25, so the linear rise has to be midway between its ends, about 96.05.
    EXPECT_FLOAT_EQ(AtCurveEval(rise.keys, rise.count, 0.625f, rise.smooth), (42.102146f + 150) / 2);
    const AtCurve& alpha = AtFloatCurves(2).curves[AT_CURVE_ALPHA];
    EXPECT_EQ(AtCurveEval(alpha.keys, alpha.count, 0.5f, alpha.smooth), 1.0f);
    EXPECT_EQ(AtCurveEval(alpha.keys, alpha.count, 2.0f, alpha.smooth), 0.0f);
    // The smooth alpha of kind 1 overshoots 1 before its fall (the tick
    // clamps it).
    const AtCurve& smooth = AtFloatCurves(1).curves[AT_CURVE_ALPHA];
    EXPECT_GT(AtCurveEval(smooth.keys, smooth.count, 0.5f, smooth.smooth), 1.0f);
    const AtCurve& scale = AtFloatCurves(2).curves[AT_CURVE_SCALE];
    // Before its first key a curve holds that key's value, just as it holds the last one after the
    // end.
    EXPECT_EQ(AtCurveEval(scale.keys, scale.count, -1.0f, scale.smooth), 0.432134f);
    EXPECT_DEATH(AtFloatCurves(3), "File: AtCurve\\.cpp\\(");
}

}  // namespace at_curve_test
