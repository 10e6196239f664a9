// The rig against the single-precision oracle written from the rules alone:
// scripted and random sequences over the scripted maps, the distance curve,
// the swept sphere and the shake noise.
#include <cmath>
#include <memory>
#include <random>

#include "Base/rtl/Rand.h"
#include "tests/Ui/Game/CamRigKit.h"

namespace cam_rig_oracle_test {

using namespace camtest;

// Applies each operation to the rig and writes it to the oracle's script.
class Driver {
public:
    // Tests that solve over a map assign the map text here first and the operations append to it;
    // assigning later would drop what they wrote.
    std::string script;
    // One entry for each Solve or Cine, in script order. The other operations add none, so in a
    // script passed to Check the oracle may answer those two alone.
    std::vector<std::vector<double>> results;
    std::unique_ptr<CCamRig> rig;

    // rig starts null, so this comes before any other operation. Results already gathered stay,
    // which lets one script hold many rigs.
    void NewRig() {
        rig = std::make_unique<CCamRig>();
        script += "rig\n";
    }
    // Formats may use at most two conversions, both for doubles; printf ignores arguments left
    // over, so "reset" can pass through the same call.
    void Line(const char* format, double a = 0, double b = 0) {
        char buf[128];
        std::snprintf(buf, sizeof buf, format, a, b);
        script += buf;
        script += "\n";
    }
    void Reset() { rig->Reset(), Line("reset"); }
    void Max(float d) { rig->SetMaximumDistance(d), Line("max %.9g", d); }
    void Min(float d) { rig->SetMinimumDistance(d), Line("min %.9g", d); }
    void Curve(float pmin, float pmax, float dmin, float dmax) {
        rig->SetDistanceCurve(pmin, pmax, dmin, dmax);
        char buf[128];
        std::snprintf(buf, sizeof buf, "curve %.9g %.9g %.9g %.9g\n", double(pmin), double(pmax), double(dmin),
                      double(dmax));
        script += buf;
    }
    void Height(float h) { rig->SetHeightOffset(h), Line("height %.9g", h); }
    // snap travels as a double, 1 or 0, because Line takes nothing else.
    void Yaw(float a, bool snap) { rig->SetYaw(a, snap), Line("yaw %.9g %g", a, snap); }
    void Rotate(float a, bool snap) { rig->RotateYaw(a, snap), Line("rotate %.9g %g", a, snap); }
    void Pitch(float a, bool snap) { rig->ChangePitch(a, snap), Line("pitch %.9g %g", a, snap); }
    void Zoom(float a, bool snap) { rig->Zoom(a, snap), Line("zoom %.9g %g", a, snap); }
    void YawDir(float x, float y) { rig->SetYawFromDirection({x, y}), Line("yawdir %.9g %.9g", x, y); }
    void Restore() { rig->RestoreSaved(), Line("restore"); }
    void YawDist(float a, float d) { rig->SetYawAndDistance(a, d), Line("yawdist %.9g %.9g", a, d); }
    void Explicit() { rig->UseExplicitPitch(), Line("explicit"); }
    // %g keeps six significant digits, so a flag value stays a plain whole number only below
    // 1000000.
    void Flags(u32 f) { rig->SetFlags(f), Line("flags %g", f); }
    // Runs the step with the floats that are then printed in full, and stores the outputs at once,
    // before a later operation can change the rig.
    void Solve(float dt, float rate, Vec3 p, Vec2 d, float fov) {
        rig->Solve(dt, rate, p, d, fov);
        char buf[256];
        std::snprintf(buf, sizeof buf, "solve %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", double(dt), double(rate),
                      double(p.x), double(p.y), double(p.z), double(d.x), double(d.y), double(fov));
        script += buf;
        results.push_back(Outputs(*rig));
    }
    void Cine(float dt, Vec3 e, Vec3 l, float fov, bool smooth) {
        rig->CinematicStep(dt, e, l, fov, smooth);
        char buf[256];
        std::snprintf(buf, sizeof buf, "cine %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d\n", double(dt), double(e.x),
                      double(e.y), double(e.z), double(l.x), double(l.y), double(l.z), double(fov), smooth ? 1 : 0);
        script += buf;
        results.push_back(Outputs(*rig));
    }

    // Every output within 1e-3 of the oracle's and none NaN.
    void Check() {
        // The assertions return from Check alone: after a mismatch the calling test goes on, for
        // instance with its next map.
        const std::vector<std::string> lines = RunOracle(script);
        ASSERT_EQ(lines.size(), results.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::vector<double> want = Numbers(lines[i]);
            // A line with a word in it parses to fewer numbers and fails here, before values are
            // compared by index.
            ASSERT_EQ(want.size(), results[i].size()) << lines[i];
            for (size_t k = 0; k < want.size(); ++k) {
                ASSERT_FALSE(std::isnan(results[i][k])) << "step " << i << " value " << k;
                // Floats between 2048 and 4096 are about 0.00024 apart, so near the map's edge the
                // tolerance is only some four steps of rounding.
                ASSERT_NEAR(results[i][k], want[k], 1e-3) << "step " << i << " value " << k << "\n" << lines[i];
            }
        }
    }
};

// The fixed sequences of the edge cases, each on the map that shows it.
TEST(CamRigOracle, FixedSequences) {
    for (int kind = 0; kind < CAM_MAP_KINDS; ++kind) {
        SCOPED_TRACE(kind);
        CamWorld world;
        BuildWorld(&world, CamMapKind(kind));
        CamMap map(&world);
        Driver d;
        // The map text has to precede the first "rig" line, and is taken after BuildWorld so both
        // sides see the same ground.
        d.script = world.Script();
        const Vec3 at = {-1200, -900, -260};
        // First solve snaps, then sweeps; a 500-unit jump snaps, 499 sweeps.
        d.NewRig();
        d.Solve(1 / 60.0f, 1.5f, at, {1, 0.5f}, 1.2f);
        d.Solve(0.1f, 1.5f, {at.x + 40, at.y, at.z}, {0, 1}, 1.0f);
        // Going from x + 40 to x + 540 makes the 500; the next solve, to x + 1039, makes the 499.
        d.Solve(0.1f, 1.5f, {at.x + 540, at.y, at.z}, {0, 1}, 1.0f);
        d.Solve(0.1f, 1.5f, {at.x + 1039, at.y, at.z}, {0, 1}, 1.0f);
        // Rate 8, then eased back.
        d.Solve(0.05f, 8.0f, at, {0, 1}, 1.0f);
        d.Solve(0.1f, 1.5f, at, {0, 1}, 1.0f);
        // Zoom and pitch to their limits; looking up from 750.
        d.Zoom(1000, false);
        d.Pitch(-5, false);
        // Four half-second solves at rate 8 give the unsnapped zoom and pitch two seconds to ease
        // towards their limits.
        for (int i = 0; i < 4; ++i)
            d.Solve(0.5f, 8.0f, at, {0, 1}, 1.0f);
        d.Pitch(10, true);
        d.Solve(0.25f, 1.5f, at, {0, 1}, 1.0f);
        // Over the terrain's features around the origin, both ways round.
        d.Reset();
        d.YawDist(0.3f, 600);
        // The same curve ends that PitchForDistance expects of a new rig: -22.5 degrees at 25 and
        // 30 degrees at 750.
        d.Curve(-0.3926991f, 0.5235988f, 25, 750);
        // x goes from -100 to 300 in steps of 80. That stays within the pit on its map, while on
        // the wall map 220 is on the ramp and 300 on the top.
        for (int i = 0; i < 6; ++i)
            d.Solve(0.2f, 1.5f, {-100.0f + 80 * float(i), 50, -250}, {1, 0}, 1.3f);
        d.Flags(CAM_RIG_GROUND_CLAMP);
        // z = 0 is 200 below the ground at the origin on three maps, but 150 above the floor of
        // the pit.
        d.Solve(0.2f, 1.5f, {0, 0, 0}, {1, 0}, 1.3f);
        d.Flags(CAM_RIG_NO_SIGHT_PULL);
        d.Solve(0.2f, 1.5f, {500, 0, -300}, {1, 0}, 1.3f);
        // The cinematic steps follow straight after solves on the same rig, so they also cover
        // what one mode leaves for the other: two smoothed steps, then one without.
        d.Cine(0.1f, {300, 200, -600}, {0, 0, -250}, 0.9f, true);
        d.Cine(0.1f, {-300, 200, -500}, {0, 0, -250}, 0.9f, true);
        d.Cine(0.1f, {900, 900, -300}, {10, 0, -250}, 0.9f, false);
        d.Check();
    }
}

// Plays 50 random sequences of 12 steps on each map. A step does at most one operation and then
// exactly one Solve or Cine, so Check compares 600 results a map.
TEST(CamRigOracle, RandomSequences) {
    // The seed fixes the generator, but argument evaluation order and the distribution's algorithm
    // vary between compilers and libraries. The oracle still agrees, since the script records the
    // values really used.
    std::mt19937 gen(251);
    const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
    const auto pick = [&](int n) { return int(gen() % u32(n)); };
    // Three of the eight entries are 0, so plain behaviour comes up more often than any one flag.
    const u32 flagChoices[] = {0, 0, 0, CAM_RIG_NO_SIGHT_PULL, CAM_RIG_GROUND_CLAMP, CAM_RIG_FREE_FLY,
                               CAM_RIG_REMEMBER, CAM_RIG_GROUND_CLAMP | CAM_RIG_FREE_FLY};
    constexpr int kSequences = 200;
    for (int kind = 0; kind < CAM_MAP_KINDS; ++kind) {
        SCOPED_TRACE(kind);
        CamWorld world;
        BuildWorld(&world, CamMapKind(kind));
        CamMap map(&world);
        Driver d;
        d.script = world.Script();
        for (int s = 0; s < kSequences / CAM_MAP_KINDS; ++s) {
            d.NewRig();
            Vec3 at = {uni(-2500, 2500), uni(-2500, 2500), uni(-600, 100)};
            float rate = 1.5f;
            for (int step = 0; step < 12; ++step) {
                // 14 and 15 fall to the default, so one step in eight on average solves with no
                // operation before it.
                switch (pick(16)) {
                case 0: d.Reset(); break;
                case 1: d.Max(uni(100, 900)); break;
                // This range overlaps that of Max, so the minimum can end up above the maximum,
                // such as 120 over 100.
                case 2: d.Min(uni(0, 120)); break;
                case 3: d.Curve(uni(-0.6f, 0), uni(0, 0.8f), uni(10, 60), uni(300, 900)); break;
                case 4: d.Height(uni(-150, 50)); break;
                // 7 is more than a full turn of about 6.28, so angles that need wrapping occur in
                // both directions.
                case 5: d.Yaw(uni(-7, 7), pick(2)); break;
                case 6: d.Rotate(uni(-4, 4), pick(2)); break;
                case 7: d.Pitch(uni(-1.2f, 1.2f), pick(2)); break;
                case 8: d.Zoom(uni(-500, 500), pick(2)); break;
                case 9: d.YawDir(uni(-1, 1), uni(-1, 1)); break;
                case 10: d.Restore(); break;
                case 11: d.YawDist(uni(-3, 3), uni(20, 800)); break;
                case 12: d.Explicit(); break;
                case 13: d.Flags(flagChoices[pick(8)]); break;
                default: break;
                }
                const float dt = uni(1 / 240.0f, 0.5f);
                // The rate carries over between steps and is redrawn in about one step of four,
                // half of those times back to 1.5.
                if (pick(4) == 0)
                    rate = pick(2) ? 1.5f : uni(0.5f, 12);
                if (pick(8) == 0) {
                    at = {uni(-2500, 2500), uni(-2500, 2500), uni(-600, 100)};
                } else {
                    // A walk moves at most about 283 units, below the 500 that snaps; the branch
                    // above makes the long jumps. Nothing holds the walk inside the map: from
                    // 2500, three full steps pass the edge at 3072.
                    at.x += uni(-200, 200);
                    at.y += uni(-200, 200);
                }
                if (pick(10) == 0) {
                    // With z down, subtracting -100 to 500 puts the eye from 100 below the target
                    // to 500 above it.
                    const Vec3 eye = {at.x + uni(-600, 600), at.y + uni(-600, 600), at.z - uni(-100, 500)};
                    d.Cine(dt, eye, at, uni(0.7f, 1.4f), pick(3) != 0);
                } else {
                    d.Solve(dt, rate, at, {uni(-1, 1), uni(-1, 1)}, uni(0.7f, 1.4f));
                }
            }
        }
        d.Check();
    }
}

// Compares the curve of a new rig at, between and beyond its ends. No map text is sent, as the
// oracle answers "pfd" lines for the rig alone.
TEST(CamRigOracle, PitchForDistance) {
    CamWorld world;
    CamMap map(&world);
    Driver d;
    d.NewRig();
    // 25 and 750 are the ends of the curve; 800 and 10 lie outside it and have to give the pitch
    // of the nearer end.
    const float distances[] = {25, 26, 100, 400, 750, 800, 10};
    std::vector<float> got;
    for (float dist : distances) {
        got.push_back(CamRigPitchForDistance(*d.rig, dist));
        d.Line("pfd %.9g", dist);
    }
    const std::vector<std::string> want = RunOracle(d.script);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], std::strtod(want[i].c_str(), nullptr), 1e-6) << distances[i];
    // The ends of the curve, and flat below its minimum instead of NaN.
    EXPECT_FLOAT_EQ(got[0], -0.3926991f);
    EXPECT_FLOAT_EQ(got[4], 0.5235988f);
    EXPECT_FLOAT_EQ(got[5], 0.5235988f);
    EXPECT_FLOAT_EQ(got[6], -0.3926991f);
    // Indices follow the distances above: 26, 100 and 400 have to give strictly rising pitches.
    EXPECT_LT(got[1], got[2]);
    EXPECT_LT(got[2], got[3]);
}

TEST(CamRigOracle, SweptSphereTriangle) {
    // A ground triangle at z = 0 (normal up, z down), a sphere of radius 10
    // falling from z = -100.
    const Vec3 a = {0, 100, 0}, b = {100, 100, 0}, c = {0, 0, 0};
    const Vec3 down = {0, 0, 1}, up = {0, 0, -1};
    // The sphere touches the plane when its centre is 10 above it, so a fall from 100 hits the
    // face at t = 90. At an edge or corner d away sideways it hits at 100 - sqrt(100 - d * d): d =
    // 5 gives 91.34, and d = 10 at C just grazes at 100.
    struct Case {
        const char* name;
        Vec3 start, dir;
        float maximum;
        // For a miss t is 0 and is not compared.
        bool hit;
        float t;
    } cases[] = {
        {"inside", {20, 70, -100}, down, 1000, true, 90},
        {"edge AB from outside", {50, 105, -100}, down, 1000, true, 90 + 10 - std::sqrt(100.0f - 25.0f)},
        {"vertex C", {-6, -8, -100}, down, 1000, true, 100},
        {"tie BC / CA goes to CA", {-3, -3, -100}, down, 1000, true, 100 - std::sqrt(100.0f - 18.0f)},
        {"beyond the reach of the edge", {-20, 50, -100}, down, 1000, false, 0},
        {"start behind the plane", {20, 70, 5}, down, 1000, false, 0},
        {"start touching the plane", {20, 70, -5}, down, 1000, false, 0},
        {"moving away", {20, 70, -100}, up, 1000, false, 0},
        {"plane out of reach", {20, 70, -100}, down, 50, false, 0},
    };
    std::string script;
    char buf[256];
    for (const Case& k : cases) {
        // The first nine numbers are a, b and c, and the 10 is the radius; they are written out
        // here and must change together with the constants above and the calls below.
        std::snprintf(buf, sizeof buf, "sst 0 100 0 100 100 0 0 0 0 %.9g %.9g %.9g %.9g %.9g %.9g 10 %.9g\n",
                      double(k.start.x), double(k.start.y), double(k.start.z), double(k.dir.x), double(k.dir.y),
                      double(k.dir.z), double(k.maximum));
        script += buf;
    }
    const std::vector<std::string> want = RunOracle(script);
    ASSERT_EQ(want.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.name);
        float t = -1;
        const bool hit = CamSweptSphereTriangle(a, b, c, k.start, k.dir, 10, k.maximum, &t);
        EXPECT_EQ(hit, k.hit);
        // The oracle writes "none" for a miss, so both sides are held to the expected outcome
        // separately.
        EXPECT_EQ(want[i] != "none", k.hit) << want[i];
        // Without this guard a wrong miss would go on to compare a t that holds no contact.
        if (hit && k.hit) {
            // The fast root leaves the unit normal a little off 1.
            EXPECT_NEAR(t, k.t, 0.1f);
            EXPECT_NEAR(t, std::strtod(want[i].c_str(), nullptr), 1e-3);
        }
    }
    // A contact exactly at the maximum is none, inside the face and at an edge.
    for (const Vec3& start : {Vec3{20, 70, -100}, Vec3{50, 105, -100}}) {
        // The t just found becomes the maximum: equal to it there is no hit, and one float step
        // more allows the hit again. So the limit is exclusive.
        float t = 0, again = 0;
        ASSERT_TRUE(CamSweptSphereTriangle(a, b, c, start, down, 10, 1000, &t));
        EXPECT_FALSE(CamSweptSphereTriangle(a, b, c, start, down, 10, t, &again));
        EXPECT_TRUE(CamSweptSphereTriangle(a, b, c, start, down, 10, std::nextafter(t, 1000.0f), &again));
    }
}

// Follows the noise for 100 steps against the oracle, and at each step tests that the curve passes
// through its control points.
TEST(CamRigOracle, ShakeNoise) {
    CamShakeNoise noise;
    constexpr u32 kSeedW = 0x1234567u, kSeedZ = 0x89ABCDEu;
    // Seeding has to come right before Setup: the oracle gets the same two seeds, and a draw in
    // between would set the two sequences apart.
    RandSeed(kSeedW, kSeedZ);
    noise.Setup(40, 0.3f);
    EXPECT_FLOAT_EQ(noise.Evaluate().x, noise.p1.x);
    // After the seeds come Setup's two arguments, the number of steps and the time of a step; the
    // last two must match the loop below.
    const std::string script =
        "shake " + std::to_string(kSeedW) + " " + std::to_string(kSeedZ) + " 40 0.3 100 0.0371\n";
    std::vector<Vec3> got;
    for (int i = 0; i < 100; ++i) {
        noise.Advance(0.0371f);
        got.push_back(noise.Evaluate());
        // Through p1 at phase 0 and p2 at phase 1.
        const float phase = noise.phase;
        noise.phase = 0;
        EXPECT_EQ(noise.Evaluate().y, noise.p1.y);
        noise.phase = 1;
        // Phase 1 is compared with a tolerance, since the sum may round, while phase 0 has to give
        // p1 exactly.
        EXPECT_NEAR(noise.Evaluate().z, noise.p2.z, 1e-5);
        // Without putting the phase back, the next Advance would start from 1 and leave the
        // oracle's sequence.
        noise.phase = phase;
    }
    const std::vector<std::string> want = RunOracle(script);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<double> w = Numbers(want[i]);
        ASSERT_EQ(w.size(), 3u);
        EXPECT_NEAR(got[i].x, w[0], 1e-4) << i;
        EXPECT_NEAR(got[i].y, w[1], 1e-4) << i;
        EXPECT_NEAR(got[i].z, w[2], 1e-4) << i;
    }
}

}  // namespace cam_rig_oracle_test
