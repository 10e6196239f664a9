// The card arc against the Python oracle: layout, path points, Catmull-Rom
// positions and derivatives, card places, the scroll bound and the
// scroll-into-view targets, for slot counts 2..10 and card counts 0..20.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/Pregame/UiCardSelect.h"
#include "tests/TestPyRun.h"

namespace UiCardPathTest {
namespace {

// A failed run is reported here and the output returned as it is; the line count check in the test
// then stops the comparison.
std::string Oracle(const std::string& args) {
    const std::string cmd =
        std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/card_path.py' " + args;
    std::string out;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    return out;
}

// The attribute lets the compiler check the arguments against the format.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Nine significant digits, as the callers ask for, are enough to tell any two floats apart. The
// longest line holds seven such numbers and fits the buffer easily.
std::string Line(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The same lines as the oracle, from the client's functions.
std::vector<std::string> Client(const UiCardSelectParams& base, float aspect) {
    std::vector<std::string> out;
    for (u32 slots = 2; slots <= 10; ++slots) {
        UiCardSelectParams p = base;
        // Overrides the caller's slot count, which the cases leave at 0.
        p.slotCount = slots;
        UiCardLayout layout{};
        UiCardSelectLayout(p, aspect, &layout);
        out.push_back(Line("layout %u %.9g %.9g", slots, layout.fieldOfView, layout.viewWidth));
        for (u32 i = 0; i < layout.pointCount; ++i)
            out.push_back(Line("point %u %u %.9g %.9g %.9g", slots, i, layout.points[i][0], layout.points[i][1],
                               layout.points[i][2]));
        for (u32 step = 0; step <= 20; ++step) {
            // Step 20 gives exactly 1, the end of the path; anything beyond it is fatal in
            // UiCardPathEval.
            const float t = float(step / 20.0);
            float pos[3], dir[3];
            UiCardPathEval(layout, t, pos, dir);
            out.push_back(Line("eval %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g", slots, t, pos[0], pos[1], pos[2], dir[0],
                               dir[1], dir[2]));
        }
        for (u32 n = 0; n <= 20; ++n) {
            const float b = UiCardScrollBound(n, slots);
            out.push_back(Line("bound %u %u %.9g", slots, n, b));
            // The set sorts the scrolls and drops equal ones, and the oracle has to print in the
            // same order because lines are compared by position. With b = 0 only -0.37 and 0 are
            // left, since 0 and -0 compare equal.
            const std::set<float> scrolls = {0.0f, b, -b, b / 2, -0.37f};
            for (float scroll : scrolls) {
                for (u32 i = 0; i < n; ++i)
                    out.push_back(Line("param %u %u %u %.9g %.9g", slots, n, i, scroll,
                                       UiCardPathParam(i, n, slots, scroll)));
                // Starts at -1 for no selection. The cast keeps the comparison signed; against an
                // unsigned n, -1 would count as huge and the loop would never run.
                for (i32 sel = -1; sel < i32(n); ++sel)
                    out.push_back(Line("into %u %u %d %.9g %.9g", slots, n, sel, scroll,
                                       UiCardScrollIntoView(sel, n, slots, scroll, 0.25f)));
            }
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines are dropped, so blank output does not shift the positions.
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

// Integers equal, numbers within the tolerance.
bool Same(const std::string& a, const std::string& b, double tolerance) {
    std::istringstream x(a), y(b);
    std::string p, q;
    while (x >> p) {
        if (!(y >> q))
            return false;
        // Identical words pass without parsing, which is how labels such as "eval" get through.
        if (p == q)
            continue;
        char* end1 = nullptr;
        char* end2 = nullptr;
        const double u = std::strtod(p.c_str(), &end1), v = std::strtod(q.c_str(), &end2);
        // Words that differ must both be numbers to the last character. The tolerance is absolute:
        // 0.5 and 0.50001 pass at 2e-5, while two different integers are at least 1 apart and
        // fail.
        if (*end1 || *end2 || std::fabs(u - v) > tolerance)
            return false;
    }
    // Words left over in b make the lines differ.
    return !(y >> q);
}

TEST(UiCardPath, ArcPlacesAndScrollingMatchTheOracle) {
    struct Case {
        UiCardSelectParams params;
        float aspect;
    };
    // The last value is the slot count, which Client replaces. The one before it is not among the
    // arguments given to the oracle.
    const Case cases[] = {
        {{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 0}, 1.0f},
        {{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 0}, 1.25f},
        {{0.5f, 0.8f, -0.3f, 0.1f, 2.0f, 0}, 3.5f},  // narrow view: the field of view follows the width
    };
    for (const Case& c : cases) {
        char args[128];
        snprintf(args, sizeof args, "%.9g %.9g %.9g %.9g %.9g", c.params.cardWidth, c.params.cardHeight,
                 c.params.pathNear, c.params.pathFar, c.aspect);
        const std::vector<std::string> want = Split(Oracle(args));
        const std::vector<std::string> got = Client(c.params, c.aspect);
        // Has to stop the test, as the loop below indexes both lists by the length of the first.
        ASSERT_EQ(want.size(), got.size()) << args;
        // At most ten mismatches are reported per case, so one wrong formula does not flood the
        // log.
        u32 bad = 0;
        for (size_t i = 0; i < want.size() && bad < 10; ++i)
            if (!Same(want[i], got[i], 2e-5)) {
                ADD_FAILURE() << args << "\n want " << want[i] << "\n got  " << got[i];
                ++bad;
            }
    }
}

// Covers rows at least two cards shorter than the slot count: with 4 slots, 0 to 2 cards.
TEST(UiCardPath, FewCardsAreCentredAndDoNotScroll) {
    for (u32 slots = 2; slots <= 10; ++slots)
        for (u32 n = 0; n + 2 <= slots; ++n) {
            EXPECT_EQ(UiCardScrollBound(n, slots), 0.0f) << slots << " " << n;
            // The first and last card lie mirrored about 0.5, so their parameters add up to 1; a
            // single card is counted twice and must sit at 0.5. With n = 0, n - 1 would wrap
            // round.
            if (n) {  // the middle of the row sits at the middle of the arc
                EXPECT_NEAR(UiCardPathParam(0, n, slots, 0) + UiCardPathParam(n - 1, n, slots, 0), 1.0f, 1e-6f);
            }
        }
}

// Two slots give a single path point. It must be finite and centred, and evaluating the path
// halfway must return its depth.
TEST(UiCardPath, OneSlotPointIsTheArcsMiddle) {
    UiCardLayout layout{};
    UiCardSelectLayout({0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 2}, 1.0f, &layout);
    ASSERT_EQ(layout.pointCount, 1u);
    EXPECT_TRUE(std::isfinite(layout.points[0][0]));
    EXPECT_NEAR(layout.points[0][0], 0.0f, 1e-6f);
    float pos[3], dir[3];
    UiCardPathEval(layout, 0.5f, pos, dir);
    EXPECT_NEAR(pos[2], layout.points[0][2], 1e-6f);
}

TEST(UiCardPathDeath, ParameterOutsideThePathIsFatal) {
    UiCardLayout layout{};
    UiCardSelectLayout({0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 5}, 1.0f, &layout);
    float pos[3], dir[3];
    EXPECT_DEATH(UiCardPathEval(layout, 1.01f, pos, dir), "path parameter");
}

}  // namespace
}  // namespace UiCardPathTest
