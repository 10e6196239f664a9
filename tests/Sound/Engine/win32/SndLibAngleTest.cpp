/*
 * Checks an integer arctangent that takes two signed components and returns whole degrees from 0
 * up, clockwise from straight ahead. A short table covers the main directions, the zero vector and
 * extreme values; where a Python interpreter is configured, a full grid is compared with the
 * output of a reference script.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Engine/win32/SndLibAngle.h"

namespace SndLibAngleTest {
namespace {

TEST(SndLibIntAtan2, CompassPoints) {
    struct Case {
        int32_t y, x, degrees;
    };
    // (right x 256, forward x 256): ahead 0, right 90, behind 180, left 270.
    const Case cases[] = {{0, 256, 0},     {256, 0, 90},   {0, -256, 180}, {-256, 0, 270},
                          {256, 256, 45},  {-181, 181, 315}, {0, 0, 0},     {181, -181, 135},
                          {INT32_MAX, 0, 90}, {INT32_MIN, INT32_MIN, 225}};
    for (const Case& c : cases)
        EXPECT_EQ(SndLibIntAtan2(c.y, c.x), c.degrees) << c.y << ", " << c.x;
}

#ifdef TL_TEST_PYTHON
TEST(SndLibIntAtan2, EveryDirectionMatchesTheReference) {
    constexpr int kRange = 300;  // beyond every unit direction x 256
    int error = 0, code = -1;
    PlatChild* child = PlatChildStart(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/int_atan_reference.py",
         std::to_string(kRange)},
        &error);
    ASSERT_NE(child, nullptr) << error;
    std::string text;
    char buf[65536];
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    ASSERT_EQ(code, 0);
    std::istringstream in(text);
    int mismatches = 0;
    // The script prints bare numbers without coordinates, so this order, y outside and x inside,
    // has to be the script's own. The grid is 601 x 601 values.
    for (int y = -kRange; y <= kRange; ++y)
        for (int x = -kRange; x <= kRange; ++x) {
            int want = -1;
            ASSERT_TRUE(in >> want) << y << ", " << x;
            // Every mismatch is counted but only the first five are printed.
            if (SndLibIntAtan2(y, x) != want && ++mismatches <= 5)
                ADD_FAILURE() << "(" << y << ", " << x << "): " << SndLibIntAtan2(y, x) << " != " << want;
        }
    EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
}  // namespace SndLibAngleTest
