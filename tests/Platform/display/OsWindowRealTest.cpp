/*
 * Paints a known pattern into an OsWindow pixel buffer and compares a screenshot of the window
 * with that buffer, byte for byte. Pumping lets the exposure call Dialog::OnPaint; then the window
 * is found by its title, captured as raw RGB and checked against OsWindowPixels.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/os/OsWindow.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatThread.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

struct Dialog : OsWindow {
    void OnPaint(u8* pixels, u32 width) override {
        // Stripes of blue, green and red over a gradient: every channel counts.
        for (u32 y = 0; y < 60; ++y)
            for (u32 x = 0; x < width; ++x) {
                u8* p = pixels + (size_t(y) * width + x) * 3;
                // Stripes are 8 pixels wide and the buffer is in blue, green, red order: x = 0 to
                // 7 sets blue to 0xFF, 8 to 15 green, 16 to 23 red.
                p[(x / 8) % 3] = 0xFF;
                p[((x / 8) + 1) % 3] = u8(x * 2);
                p[((x / 8) + 2) % 3] = u8(y * 4);
            }
        ++paints;
    }
    int paints = 0;
};

}  // namespace

TEST(OsWindowReal, TheScreenShowsThePixelBuffer) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    Dialog d;
    OsWindowCreate(&d, "Dialog picture", 120, 80, 1);
    const uint32_t start = PlatMonotonicMs();
    while (PlatMonotonicMs() - start < 500)  // exposure paints it
        OsWindowPump(0), PlatSleepMs(5);
    ASSERT_GT(d.paints, 0);
    u32 width = 0, height = 0;
    const u8* pixels = OsWindowPixels(&d, &width, &height);
    ASSERT_NE(pixels, nullptr);
    const std::string id = display_tools::WindowOf("Dialog picture");
    const std::string shot = display_tools::Run({"import", "-window", id, "-depth", "8", "rgb:-"});
    ASSERT_EQ(shot.size(), size_t(width) * height * 3);
    size_t differing = 0;
    // The capture is RGB and the buffer BGR, so indices 0 and 2 swap.
    for (size_t i = 0; i < size_t(width) * height; ++i)
        differing += shot[i * 3] != char(pixels[i * 3 + 2]) || shot[i * 3 + 1] != char(pixels[i * 3 + 1]) ||
                     shot[i * 3 + 2] != char(pixels[i * 3]);
    EXPECT_EQ(differing, 0u);
    OsWindowDestroy(&d);
    PlatDisplayStop();
}
