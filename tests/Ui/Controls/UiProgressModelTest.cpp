// The progress-bar models and the recharge sweep against a Python model of
// their rules, the sweep's shared material and advance, and the arrow art.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiProgressModel.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Runs the script and returns what it prints. If it cannot start, the text is empty, and the
// counts at the end of the model test then fail too.
std::string RunModel() {
    // The exit code starts at -1, so a wait that stores no code fails the comparison with 0.
    int error = 0, code = -1;
    PlatChild* child = PlatChildStart(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/ui/progress_model.py"}, &error);
    EXPECT_TRUE(child) << error;
    // The fatal ASSERT macros need a function returning void, so this one reports the failure and
    // returns by hand.
    if (!child)
        return {};
    std::string out;
    char buf[4096];
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        out.append(buf, size_t(n));
    // The output is read before the wait, because a child blocked on a full pipe would not come to
    // its end.
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    EXPECT_EQ(code, 0);
    return out;
}

// Reads up to the "|" and consumes it, which leaves the stream at the first expected value for the
// caller.
std::vector<double> Numbers(std::istringstream& in) {
    std::vector<double> out;
    for (std::string w; in >> w && w != "|";)
        out.push_back(std::stod(w));
    return out;
}

class UiProgressModelTest : public CtlTest {};

// Each line is a kind, its arguments, a "|" and the expected numbers. Bars and fans put a count
// before those numbers; a spring has none, as its fourth argument is the number of steps.
TEST_F(UiProgressModelTest, BarFanAndSpringMatchThePythonModel) {
    std::istringstream lines(RunModel());
    int bars = 0, fans = 0, springs = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        const std::vector<double> a = Numbers(in);
        size_t n = 0;
        std::vector<double> want;
        if (kind != "spring")
            in >> n;
        for (double v; in >> v;)
            want.push_back(v);
        if (kind == "bar") {
            ASSERT_EQ(a.size(), 11u);
            const FrRect r{float(a[0]), float(a[1]), float(a[2]), float(a[3])};
            const ProgressArtCell cell{nullptr, float(a[4]), 0, float(a[5]), 1,
                                       float(a[6]), 16,     float(a[7]), float(a[8])};
            // The last two arguments are the value and the maximum. Each quad has four expected
            // numbers, its two x and its two u coordinates; the vertical ones are not compared.
            const auto quads = ProgressArtBarQuads(r, cell, u32(a[9]), u32(a[10]));
            ASSERT_EQ(quads.size(), n) << line;
            for (size_t i = 0; i < n; ++i) {
                EXPECT_NEAR(quads[i].x0, want[i * 4 + 0], 1e-4) << line;
                EXPECT_NEAR(quads[i].x1, want[i * 4 + 1], 1e-4) << line;
                EXPECT_NEAR(quads[i].u0, want[i * 4 + 2], 1e-4) << line;
                EXPECT_NEAR(quads[i].u1, want[i * 4 + 3], 1e-4) << line;
            }
            ++bars;
        } else if (kind == "fan") {
            ASSERT_EQ(a.size(), 6u);
            const auto pts = GmClockFan(float(a[0]), float(a[1]), float(a[2]), float(a[3]),
                                        float(a[4]), float(a[5]));
            ASSERT_EQ(pts.size(), n / 1) << line;
            // The count n is in points, and every point takes two expected numbers, x then y.
            for (size_t i = 0; i < pts.size(); ++i) {
                EXPECT_NEAR(pts[i].x, want[i * 2], 1e-4) << line;
                EXPECT_NEAR(pts[i].y, want[i * 2 + 1], 1e-4) << line;
            }
            ++fans;
        } else if (kind == "spring") {
            ASSERT_EQ(a.size(), 4u);
            ProgressSpring s{float(a[0]), 0, float(a[1])};
            ASSERT_EQ(want.size(), size_t(a[3]) * 2);
            // The same spring is stepped throughout, so a deviation in one step carries into the
            // following ones, and the step number in the message shows where it began.
            for (size_t i = 0; i < size_t(a[3]); ++i) {
                ProgressSpringStep(&s, 0.5f, float(a[2]));
                EXPECT_NEAR(s.level, want[i * 2], 1e-4) << line << " step " << i;
                EXPECT_NEAR(s.velocity, want[i * 2 + 1], 1e-4) << line << " step " << i;
            }
            ++springs;
        }
    }
    // Fixed totals keep an empty or shortened output, for which the loop compares little or
    // nothing, from passing.
    EXPECT_EQ(bars, 60);
    EXPECT_EQ(fans, 60);
    EXPECT_EQ(springs, 12);
}

TEST_F(UiProgressModelTest, AStepThatIsNoTimeForwardLeavesTheSpringAlone) {
    // The tick's step reaches the spring unchecked; a not-a-number level would
    // make every colour derived from it undefined.
    const float inf = std::numeric_limits<float>::infinity();
    for (float step : {std::nanf(""), inf, -inf, -0.25f}) {
        ProgressSpring s{0.25f, 0.5f, 1.0f};
        ProgressSpringStep(&s, 0.5f, step);
        // Exact equality is meant: a refused step must leave both numbers untouched, not merely
        // close.
        EXPECT_EQ(s.level, 0.25f) << step;
        EXPECT_EQ(s.velocity, 1.0f) << step;
    }
    ProgressSpring s{0.25f, 0.5f, 1.0f};
    // A step of 0 is different from the refused ones, as it is a valid time; it just must not move
    // the level.
    ProgressSpringStep(&s, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(s.level, 0.25f);
}

TEST_F(UiProgressModelTest, ArtBarHasFourSixOrEightVertices) {
    // A 256-wide cell over a 400-unit bar: both tracks stretched in the
    // middle, only the empty one when empty, only the filled one when full.
    HGrMaterial mat = FrGr().buildColorMaterial(0xFFFFFFFFu, 0x3E0);
    const ProgressArtCell cell{mat, 0, 0, 1, 1, 256, 16, 180, 186};
    const FrRect r{0, 0, 800, 16};
    const struct {
        u32 value, max;
    } cases[] = {{400, 800}, {0, 800}, {0, 0}, {800, 800}};
    for (const auto& c : cases) {
        HGrModel m = ProgressArtBarModel(r, cell, c.value, c.max);
        RecGeoset* g = ModelOf(m)->geosets.at(0);
        const size_t quads = ProgressArtBarQuads(r, cell, c.value, c.max).size();
        // Four vertices of 5 floats and 6 indices (two triangles) per quad. Half full gives 3
        // quads, so 60 floats and 18 indices.
        EXPECT_EQ(g->vertices.size(), quads * 4 * 5) << c.value;
        EXPECT_EQ(g->indices.size(), quads * 6) << c.value;
        HandleClose(m);
    }
    EXPECT_EQ(ProgressArtBarQuads(r, cell, 400, 800).size(), 3u);
    // Maximum 0: the fill end sits at the left, no filled track.
    EXPECT_EQ(ProgressArtBarQuads(r, cell, 5, 0).front().x0, 0.0f);
    EXPECT_LE(ProgressArtBarQuads(r, cell, 5, 0).size(), 2u);
    // Past the maximum: a full bar, every quad inside it.
    const auto past = ProgressArtBarQuads(r, cell, 1600, 800), full = ProgressArtBarQuads(r, cell, 800, 800);
    ASSERT_EQ(past.size(), full.size());
    // The value 1600 of 800 must give the very quads of 800 of 800, so the excess neither widens
    // the bar nor adds a piece.
    for (size_t i = 0; i < past.size(); ++i) {
        EXPECT_EQ(past[i].x0, full[i].x0);
        EXPECT_EQ(past[i].x1, full[i].x1);
        EXPECT_LE(past[i].x1, r.right);
    }
    HandleClose(mat);
}

TEST_F(UiProgressModelTest, EasingAndFades) {
    // The curve falls from 1 at time 0 to 0 at the full duration, with one half in the middle. A
    // duration of 0 gives 1 in the last case here, where a plain division would have no result.
    EXPECT_EQ(ProgressSmoothStep(0.3f, 0.3f), 0.0f);
    EXPECT_EQ(ProgressSmoothStep(0.0f, 0.3f), 1.0f);
    EXPECT_NEAR(ProgressSmoothStep(0.15f, 0.3f), 0.5f, 1e-6);
    EXPECT_EQ(ProgressSmoothStep(1.0f, 0.0f), 1.0f);
    // The third argument is the time left: 0.25 of 0.5 is half way, and half of 255 is 127.5, cut
    // to 0x7F per channel. With nothing left the second colour stands, with the full time the
    // first.
    EXPECT_EQ(ProgressColorFade(0xFF000000u, 0xFFFFFFFFu, 0.25f, 0.5f), 0xFF7F7F7Fu);
    EXPECT_EQ(ProgressColorFade(0x10203040u, 0xFFFFFFFFu, 0.0f, 0.5f), 0xFFFFFFFFu);
    EXPECT_EQ(ProgressColorFade(0x10203040u, 0xFFFFFFFFu, 0.5f, 0.5f), 0x10203040u);
    // Thin fill: whole pixels, never under a thousandth of a pixel.
    EXPECT_FLOAT_EQ(ProgressThinFillWidth(0.0f, 100.0f, 0.5f), 0.0005f);
    // The pixel size is 0.5: 0.333 of 100 is 33.3 units or 66.6 pixels, which becomes 67 pixels or
    // 33.5 units. The lower bound above is 0.001 * 0.5 = 0.0005.
    EXPECT_FLOAT_EQ(ProgressThinFillWidth(0.333f, 100.0f, 0.5f), 33.5f);
}

TEST_F(UiProgressModelTest, ArrowsPointAwayFromTheCentre) {
    const FrRect r{0, 0, 200, 10};
    const ProgressArrowCell cell{10, 16};
    // Height 16: arrows 10 wide; no text: the block is 30 wide.
    EXPECT_EQ(ProgressArrowsLayout(r, 2, 16, 0, cell), (std::vector<float>{115, 125}));
    // The results are left edges. The centre is 100 and half the block is 15, so arrows to the
    // right start at 115; to the left the block ends at 85, and the first 10-wide arrow starts at
    // 75.
    EXPECT_EQ(ProgressArrowsLayout(r, -2, 16, 0, cell), (std::vector<float>{75, 65}));
    // A 60-unit text leaves the gap; near the edge they pull back inside.
    EXPECT_EQ(ProgressArrowsLayout(r, 1, 16, 60, cell), (std::vector<float>{140}));
    // The text is wider than the bar, so the arrows are held 10 units from the edge: the last
    // covers 180 to 190, and in the mirrored case below the outermost starts at 10.
    EXPECT_EQ(ProgressArrowsLayout(r, 3, 16, 400, cell), (std::vector<float>{160, 170, 180}));
    EXPECT_EQ(ProgressArrowsLayout(r, -3, 16, 400, cell), (std::vector<float>{30, 20, 10}));
    // More arrows than fit stop at the edge.
    EXPECT_EQ(ProgressArrowsLayout(r, 40, 16, 0, cell).size(), 19u);
    // However many: a saturated count lays out the same arrows at once.
    EXPECT_EQ(ProgressArrowsLayout(r, 0x7FFFFFFF, 16, 0, cell), ProgressArrowsLayout(r, 40, 16, 0, cell));
    // The smallest i32 has no positive counterpart, so a plain negation to get the number of
    // arrows would overflow; it must act like any large negative count.
    EXPECT_EQ(ProgressArrowsLayout(r, i32(0x80000000u), 16, 0, cell), ProgressArrowsLayout(r, -40, 16, 0, cell));
    EXPECT_DEATH(ProgressArrowsLayout(r, 0, 16, 0, cell), "no arrows");
    EXPECT_DEATH(ProgressArrowsLayout(r, 1, 0, 0, cell), "arrow height");
}

TEST_F(UiProgressModelTest, ArrowArtIsCountedAndAnExtraReleaseIsFatal) {
    HFrameImageList a = ProgressArrowArtAcquire();
    EXPECT_EQ(ProgressArrowArtAcquire(), a);
    EXPECT_EQ(ProgressArrowArtRefs(), 2u);
    ProgressArrowArtRelease();
    // Taken after the first of two releases, while one reference still holds the art, so the drop
    // below belongs to the last release.
    const int live = RecLiveObjects();
    ProgressArrowArtRelease();
    EXPECT_LT(RecLiveObjects(), live);  // the last release frees it
    EXPECT_EQ(ProgressArrowArtRefs(), 0u);
    EXPECT_DEATH(ProgressArrowArtRelease(), "without a reference");
}

TEST_F(UiProgressModelTest, SweepSharesOneMaterialAndStopsAtItsMaximum) {
    // The count is shared by all sweeps in the process, so the test relies on none being left
    // alive before it.
    EXPECT_EQ(GmClockLiveCount(), 0u);
    GmClock a, b;
    GmClockInit(&a, 10);
    HGrMaterial shared = GmClockMaterial();
    ASSERT_TRUE(shared);
    RecMaterial* mat = MaterialOf(shared);
    EXPECT_TRUE(mat->isColour);
    EXPECT_EQ(mat->colour, 0xA0000000u);
    // 992 is 0x3E0, the same flags the art bar test passes for its material.
    EXPECT_EQ(mat->flags, 992u);
    GmClockInit(&b, 4);
    EXPECT_EQ(GmClockMaterial(), shared);
    EXPECT_EQ(GmClockLiveCount(), 2u);

    // Value 0 darkens the whole rectangle: five triangles whose rim runs
    // through every corner.
    GmClockDraw(&a, {0, 0, 20, 20});
    RecGeoset* g = ModelOf(a.model)->geosets.at(0);
    // Five triangles of 3 vertices with 6 floats each. The geoset pointer is used again further
    // down, where the later calls are expected to change this same geoset.
    ASSERT_EQ(g->vertices.size(), 15u * 6);
    EXPECT_EQ(TakeRecLog().back().rfind("render", 0), 0u);
    std::vector<std::pair<float, float>> rim;
    // The third vertex of each triangle is the rim point where it ends, and its first two floats
    // are x and y.
    for (size_t i = 0; i < 15; i += 3)
        rim.push_back({g->vertices[(i + 2) * 6], g->vertices[(i + 2) * 6 + 1]});
    EXPECT_EQ(rim, (std::vector<std::pair<float, float>>{{20, 20}, {20, 0}, {0, 0}, {0, 20}, {10, 20}}));

    EXPECT_EQ(GmClockAdvance(&a, 4), 1u);
    // Advancing by 100 from 4 stops at the maximum of 10 and returns 0, while the call above
    // returned 1 with part of the turn still to go.
    EXPECT_EQ(GmClockAdvance(&a, 100), 0u);
    EXPECT_EQ(a.value, 10.0f);
    EXPECT_TRUE(g->vertices.empty());  // the whole turn: nothing darkened
    GmClockSet(&a, 5, 10);  // half way: the left half stays dark
    // Three triangles remain, 9 vertices: the part of the rim through (0,0) and (0,20) back to
    // (10,20).
    EXPECT_EQ(g->vertices.size(), 9u * 6);
    // Unlike GmClockAdvance, which stops at the maximum, GmClockSet treats a value beyond it as a
    // fatal error.
    EXPECT_DEATH(GmClockSet(&a, 11, 10), "above its maximum");
    EXPECT_DEATH(GmClockFan(0, 1, 5, 0, 4, 1), "inverted");

    GmClockFree(&a);
    // The second sweep still uses the material, so it must outlast the first; it goes with the
    // last sweep freed below.
    EXPECT_EQ(GmClockMaterial(), shared);
    GmClockFree(&b);
    EXPECT_EQ(GmClockMaterial(), nullptr);
    EXPECT_DEATH(GmClockFree(&b), "none alive");
}

}  // namespace
