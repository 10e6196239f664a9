// The world map camera against a single-precision reference written from its
// description, and its edge cases on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapCamera.h"
#include "tests/TestOracle.h"

namespace gmmapcameratest {

namespace {

// One list of camera operations is played on the C++ camera and also written out as a script for a
// Python reference, and the two sets of answers are compared field by field. Sequences builds the
// list, RunCamera plays it and Script writes it. Both sides must give exactly one answer line for
// each operation, in order, and camera state carries over between operations, so an early
// difference spreads to later lines. The remaining tests check single rules with worked numbers:
// clamping, fitting, older targets, extreme world records and the fatal rectangle.
struct Op {
    // The letter decides what the numbers mean: 'C' takes bounds from a to d, 'V' a viewport, 'T'
    // a target with c as its flag, 'Z' a zoom, 'S' a time step, and 'F' and 'W' a point to
    // convert. Unused ones stay 0.
    char op;
    float a = 0, b = 0, c = 0, d = 0;
};

ConstWorldRecord WorldOver(i32 x0, i32 y0, i32 x1, i32 y1) {
    ConstWorldRecord w{};
    // The tile counts differ so that swapped axes show up: EdgeCases expects 2 * 512 = 1024 for
    // the width and 3 * 512 = 1536 for the height.
    w.width0 = 2;
    w.height0 = 3;
    w.originX = x0;
    w.originY = y0;
    w.width = x1 - x0;
    w.height = y1 - y0;
    return w;
}

// Runs the operations on the camera, one answer line an operation.
std::vector<std::vector<double>> RunCamera(const std::vector<Op>& ops) {
    std::vector<std::vector<double>> out;
    GmMapCamera cam{};
    for (const Op& o : ops) {
        // Operations other than a step have no result and answer -1; the reference writes "-"
        // there, which the comparison turns into -1 too.
        double ret = -1;
        switch (o.op) {
            case 'C':
                // The corners travel as floats, which hold whole numbers exactly up to 16777216,
                // so 22076 comes back unchanged.
                GmMapCameraInit(&cam, WorldOver(static_cast<i32>(o.a), static_cast<i32>(o.b), static_cast<i32>(o.c),
                                                static_cast<i32>(o.d)));
                break;
            case 'V':
                GmMapCameraSetViewport(&cam, {o.a, o.b});
                break;
            case 'T':
                GmMapCameraSetTarget(&cam, {o.a, o.b}, o.c != 0);
                break;
            case 'Z':
                GmMapCameraSetZoom(&cam, o.a);
                break;
            case 'S':
                ret = GmMapCameraStep(&cam, o.a) ? 1 : 0;
                break;
            case 'F':
            case 'W': {
                const GmMapVec p = o.op == 'F' ? GmMapCameraFrameToWorld(&cam, {o.a, o.b}, cam.viewport)
                                               : GmMapCameraWorldToFrame(&cam, {o.a, o.b}, cam.viewport);
                // A conversion answers with its 2 fields alone. The continue belongs to the for
                // loop, so it skips the 11-field state line below and keeps to one line an
                // operation.
                out.push_back({p.x, p.y});
                continue;
            }
        }
        // Setters answer with the full state too, so a difference is reported at the operation
        // where it starts.
        const GmMapRectF& v = GmMapCameraGetVisible(&cam);
        out.push_back({ret, cam.centre.x, cam.centre.y, cam.target.x, cam.target.y, cam.velocity.x, cam.velocity.y,
                       v.x0, v.y0, v.x1, v.y1});
    }
    return out;
}

std::string Script(const std::vector<Op>& ops) {
    std::ostringstream in;
    // Nine significant digits bring a float back exactly, so the reference starts from the same
    // values; the default of six would alter 1/60.
    in.precision(9);
    for (const Op& o : ops) {
        in << o.op;
        // Only 'C' uses d, and its corners are written as whole numbers, just as RunCamera casts
        // them. The others write three values even where some are unused.
        if (o.op == 'C')
            in << " " << static_cast<i32>(o.a) << " " << static_cast<i32>(o.b) << " " << static_cast<i32>(o.c) << " "
               << static_cast<i32>(o.d);
        else
            in << " " << o.a << " " << o.b << " " << o.c;
        in << "\n";
    }
    return in.str();
}

std::vector<Op> Sequences() {
    std::vector<Op> ops;
    // Follow a far target at three step lengths, then zoom in and out.
    for (float dt : {0.0f, 1.0f / 60.0f, 0.5f}) {
        ops.push_back({'C', -5000, -2500, 11384, 22076});
        ops.push_back({'V', 800, 600});
        ops.push_back({'T', 100, 100, 1});
        // The y also lies too near the lower bound: half a viewport above it is -2500 + 300 =
        // -2200, so -2000 is kept only by a margin of 200.
        ops.push_back({'T', 9000, -2000, 0});
        for (u32 k = 0; k < 40; ++k)
            ops.push_back({'S', dt});
        ops.push_back({'Z', 0.5f});
        ops.push_back({'F', 0, 0});
        ops.push_back({'F', 400, 300});
        ops.push_back({'W', 9000, 2000});
        ops.push_back({'Z', 1});
        ops.push_back({'S', dt});
        // Far outside on both axes at once, past the low x and the high y bound.
        ops.push_back({'T', -1e6f, 1e6f, 0});
        for (u32 k = 0; k < 20; ++k)
            ops.push_back({'S', dt});
    }
    // A target equal to the centre leaves the older one in force.
    ops.push_back({'C', 0, 0, 8192, 8192});
    ops.push_back({'V', 640, 480});
    ops.push_back({'T', 4000, 4000, 1});
    ops.push_back({'T', 6000, 1000, 0});
    for (u32 k = 0; k < 5; ++k)
        ops.push_back({'S', 1.0f / 60.0f});
    // Bounds narrower than the viewport on x; the tall viewport fits by width.
    ops.push_back({'C', -100, 0, 500, 9000});
    // At 700 the viewport is wider than the 600 of the bounds, so x stays at the middle, (-100 +
    // 500) / 2 = 200, whatever the targets 300 and 450 ask for.
    ops.push_back({'V', 700, 900});
    ops.push_back({'T', 300, 8900, 0});
    ops.push_back({'T', 450, 4000, 1});
    ops.push_back({'S', 0.5f});
    ops.push_back({'Z', 0.25f});
    ops.push_back({'V', 700, 900});
    ops.push_back({'V', 0, 900});
    // Random walks over each demo world.
    std::mt19937 rng(122);
    // The seed is fixed, so the script is the same on each run. GM_MAP_WORLD_MAX is itself a
    // world, hence the <=.
    for (u32 world = 0; world <= GM_MAP_WORLD_MAX; ++world) {
        const GmMapRectI b = GmMapWorldRect(*ConstWorldGet(world));
        ops.push_back({'C', static_cast<float>(b.x0), static_cast<float>(b.y0), static_cast<float>(b.x1),
                       static_cast<float>(b.y1)});
        for (u32 k = 0; k < 120; ++k) {
            // Points reach up to 2000 units outside the bounds, to exercise clamping. With lo 0,
            // hi 8192 and a draw of 500 the result is -2000 + 0.5 * 12192 = 4096.
            const auto coord = [&rng](i32 lo, i32 hi) {
                return static_cast<float>(lo - 2000) + static_cast<float>(rng() % 1000) / 1000.0f *
                                                           static_cast<float>(hi - lo + 4000);
            };
            // Steps take half of the draws, 4 to 7, so that the camera gets to move between the
            // changes.
            switch (rng() % 8) {
                case 0:
                    ops.push_back({'V', static_cast<float>(100 + rng() % 2000), static_cast<float>(100 + rng() % 2000)});
                    break;
                case 1:
                    // Values in a braced list are evaluated from left to right, so the draws are
                    // used in the same order with any compiler. Function arguments would not
                    // guarantee that.
                    ops.push_back({'T', coord(b.x0, b.x1), coord(b.y0, b.y1), static_cast<float>(rng() % 2)});
                    break;
                case 2:
                    ops.push_back({'Z', static_cast<float>(rng() % 5) / 4.0f});
                    break;
                case 3:
                    ops.push_back({'F', static_cast<float>(rng() % 800), static_cast<float>(rng() % 600)});
                    break;
                default: {
                    const float dts[] = {0.0f, 1.0f / 60.0f, 0.5f, 0.1f};
                    ops.push_back({'S', dts[rng() % 4]});
                    break;
                }
            }
        }
    }
    return ops;
}

TEST(GmMapCameraTest, SequencesAgreeWithTheReference) {
    const std::vector<Op> ops = Sequences();
    int status = -1;
    const auto want = TestOracleLines("tests/Ui/MapGuildPanels/WorldMap/map_camera_oracle.py", Script(ops), &status);
    // The status starts at -1 and is checked first, so a reference that did not run is not
    // mistaken for a wrong answer.
    ASSERT_EQ(status, 0);
    const auto got = RunCamera(ops);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::istringstream line(want[i]);
        for (size_t k = 0; k < got[i].size(); ++k) {
            std::string field;
            line >> field;
            const double w = field == "-" ? -1 : std::strtod(field.c_str(), nullptr);
            // The tolerance is absolute near 0 and relative for large values: at 9000 it is about
            // 0.009. The first mismatch ends the test, since later operations build on the same
            // state.
            ASSERT_NEAR(got[i][k], w, 1e-6 * (1 + std::abs(w))) << "operation " << i << " (" << ops[i].op
                                                                 << ") field " << k << ": " << want[i];
        }
    }
}

TEST(GmMapCameraTest, EdgeCases) {
    GmMapCamera cam;
    GmMapCameraInit(&cam, WorldOver(0, 0, 8192, 4096));
    EXPECT_EQ(cam.smoothTime, 0.25f);
    EXPECT_EQ(cam.worldWidth, 1024);
    EXPECT_EQ(cam.worldHeight, 1536);
    // The centre may come no closer to a bound than half a viewport, which from the corner gives
    // 800 / 2 = 400 and 600 / 2 = 300.
    GmMapCameraSetViewport(&cam, {800, 600});
    EXPECT_EQ(cam.centre.x, 400.0f);  // clamped at once into the bounds
    EXPECT_EQ(cam.centre.y, 300.0f);

    // Zoom 0: the whole rectangle fitted to the shorter side, wherever the centre.
    for (GmMapVec c : {GmMapVec{400, 300}, GmMapVec{7000, 3000}}) {
        GmMapCameraSetTarget(&cam, c, true);
        const GmMapRectF v = GmMapCameraGetVisible(&cam);
        EXPECT_EQ(v.y0, 0.0f);
        EXPECT_EQ(v.y1, 4096.0f);
        EXPECT_FLOAT_EQ((v.x0 + v.x1) / 2, 4096.0f);
        // The height decides the scale: 4096 / 600 is about 6.83 units a pixel, so 800 pixels show
        // about 5461 units. They lie around the world's middle, 8192 / 2 = 4096, and not around
        // the target.
        EXPECT_FLOAT_EQ(v.x1 - v.x0, 4096.0f * 800 / 600);
        EXPECT_FLOAT_EQ(GmMapCameraGetScale(&cam), 4096.0f / 600);
    }

    // An older target stays in force; a step of no time moves nothing.
    GmMapCameraSetTarget(&cam, {1000, 1000}, true);
    GmMapCameraSetTarget(&cam, {5000, 2000}, false);
    GmMapCameraStep(&cam, 1.0f / 60);
    // A copy of the centre after one step, so that the next target equals it exactly.
    const GmMapVec between = cam.centre;
    GmMapCameraSetTarget(&cam, between, false);
    EXPECT_EQ(cam.target.x, 5000.0f);
    EXPECT_FALSE(GmMapCameraStep(&cam, 0));
    EXPECT_EQ(cam.centre.x, between.x);
    EXPECT_EQ(cam.centre.y, between.y);
    // These steps add up to 5 seconds, twenty times the smoothing time of 0.25, enough to settle
    // within 0.01.
    for (u32 k = 0; k < 300; ++k)
        GmMapCameraStep(&cam, 1.0f / 60);
    EXPECT_NEAR(cam.centre.x, 5000.0f, 0.01f);
    EXPECT_NEAR(cam.centre.y, 2000.0f, 0.01f);
    GmMapCameraSetTarget(&cam, {5000, 2000}, true);
    EXPECT_TRUE(GmMapCameraStep(&cam, 1.0f / 60));

    // Bounds narrower than the viewport hold the centre on that axis.
    GmMapCameraSetViewport(&cam, {9000, 600});
    // The viewport's 9000 exceeds the world's 8192, so the middle is the only place left for x; y
    // still has room and keeps its limits.
    EXPECT_EQ(cam.centre.x, 4096.0f);
    GmMapCameraSetTarget(&cam, {100, 100}, false);
    EXPECT_EQ(cam.target.x, 4096.0f);
    EXPECT_EQ(cam.target.y, 300.0f);
    // The high limit is 4096 - 300 = 3796, so this target is just inside and must not be moved.
    GmMapCameraSetTarget(&cam, {100, 3796}, false);
    EXPECT_EQ(cam.target.y, 3796.0f);  // at the high limit: the limit

    // Frame to world and back, at each zoom and spot of the frame.
    GmMapCameraSetViewport(&cam, {1024, 768});
    GmMapCameraSetTarget(&cam, {6000, 2500}, true);
    for (float z : {0.0f, 0.3f, 1.0f})
        for (GmMapVec p : {GmMapVec{0, 0}, GmMapVec{1024, 768}, GmMapVec{333.3f, 17.25f}}) {
            GmMapCameraSetZoom(&cam, z);
            const GmMapVec w = GmMapCameraFrameToWorld(&cam, p, cam.viewport);
            const GmMapVec back = GmMapCameraWorldToFrame(&cam, w, cam.viewport);
            // The way through world coordinates rounds in single precision, so about a tenth of a
            // pixel is allowed.
            EXPECT_NEAR(back.x, p.x, 1e-4 * 1024) << z;
            EXPECT_NEAR(back.y, p.y, 1e-4 * 768) << z;
        }
    // The zoom is still 1 from the last round of the loop, so the rectangle and the corner below
    // belong to the same view.
    const GmMapRectF v = GmMapCameraGetVisible(&cam);
    const GmMapVec corner = GmMapCameraFrameToWorld(&cam, {0, 0}, cam.viewport);
    EXPECT_EQ(corner.x, v.x0);  // frame top left is world left, top
    EXPECT_EQ(corner.y, v.y1);

    // No area: the last viewport stays.
    GmMapCameraSetViewport(&cam, {0, 768});
    // A NaN makes any ordered comparison false, so a plain test for "zero or less" would let it
    // through.
    GmMapCameraSetViewport(&cam, {NAN, 768});
    EXPECT_EQ(cam.viewport.x, 1024.0f);
}

TEST(GmMapCameraTest, WorldRecordsAtTheEndsOfTheRangeStayInRange) {
    // Edges a full 32-bit range apart, and a far edge past the range: the
    // sizes and centres are worked out in 64 bits (the sanitizer watches).
    struct Row {
        i32 originX, width, tiles;
        i32 x0, x1;
    };
    // The far edge is origin plus width: INT32_MIN + INT32_MAX is -1, and INT32_MAX - 10 +
    // INT32_MAX is held at INT32_MAX. The tile counts are extreme as well, since multiplying them
    // by the tile size leaves the 32-bit range.
    const Row rows[] = {
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, -1},
        {INT32_MAX - 10, INT32_MAX, 4, INT32_MAX - 10, INT32_MAX},
        {-100, 200, INT32_MIN, -100, 100},
    };
    for (const Row& r : rows) {
        // Filled by hand because WorldOver takes corners, and the far edge of the second row does
        // not fit in an i32.
        ConstWorldRecord w{};
        w.width0 = r.tiles;
        w.height0 = 1;
        w.originX = r.originX;
        w.width = r.width;
        w.originY = 0;
        w.height = 1024;
        GmMapCamera cam;
        GmMapCameraInit(&cam, w);
        EXPECT_EQ(cam.bounds.x0, r.x0);
        EXPECT_EQ(cam.bounds.x1, r.x1);
        GmMapCameraSetViewport(&cam, {1024, 768});
        GmMapCameraSetTarget(&cam, {0, 0}, true);
        const GmMapRectF& v = GmMapCameraGetVisible(&cam);
        EXPECT_TRUE(std::isfinite(v.x0) && std::isfinite(v.x1)) << r.originX;
        EXPECT_TRUE(std::isfinite(cam.centre.x));
    }
}

TEST(GmMapCameraTest, AnUnorderedVisibleRectangleIsFatal) {
    GmMapCamera cam;
    // An empty world is accepted here and by the viewport call; only the conversion insists on an
    // ordered rectangle and dies.
    GmMapCameraInit(&cam, WorldOver(0, 0, 0, 0));
    GmMapCameraSetViewport(&cam, {10, 10});
    EXPECT_DEATH(GmMapCameraFrameToWorld(&cam, {1, 1}, cam.viewport), "unordered");
}

}  // namespace

}  // namespace gmmapcameratest
