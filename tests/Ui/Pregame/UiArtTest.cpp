// Shared interface art: the cells of the button skins, the shaded bar's
// geometry against its Python model and the layered quad.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "Ui/Pregame/UiArt.h"
#include "tests/TestPyRun.h"

namespace UiArtTest {
namespace {

// A nonzero exit status fails the running test, yet whatever the script printed is still returned
// for parsing. The sizes travel as %g text, which keeps six significant digits, enough for the
// whole numbers used here.
std::string Oracle(float width, float height) {
    char args[64];
    snprintf(args, sizeof args, " %g %g", width, height);
    const std::string cmd =
        std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/shaded_bar.py'" + args;
    std::string out;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    return out;
}

TEST(UiArt, WindowButtonsShowEvenCellsReleasedAndOddPressed) {
    struct Case {
        u32 style;
        u32 released, pressed;
    };
    // A pressed cell is the released cell plus one. When both flags are set the minimise pair
    // wins, so the last row gives 4 and 5 rather than 2 and 3.
    const Case cases[] = {
        {0x8000, 0, 1},                                      // exit
        {0x8000 | UI_ART_BTN_RESTORE, 2, 3},                 // restore
        {0x8000 | UI_ART_BTN_MIN, 4, 5},                     // minimise
        {UI_ART_BTN_MIN | UI_ART_BTN_RESTORE, 4, 5},         // minimise wins
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiArtWindowButtonCell(c.style, 0), c.released) << std::hex << c.style;
        EXPECT_EQ(UiArtWindowButtonCell(c.style, 1), c.pressed) << std::hex << c.style;
    }
}

TEST(UiArt, ToggleCells) {
    struct Case {
        u32 disabled, lit, cell;
    };
    // Disabled outranks lit: both rows with disabled set give cell 2.
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(UiArtToggleCell(c.disabled, c.lit), c.cell) << c.disabled << c.lit;
}

TEST(UiArt, ShadedBarMatchesItsModel) {
    for (float width : {600.0f, 1600.0f, 768.0f}) {
        const float height = 1024.0f;
        const UiArtMesh mesh = UiArtShadedBarMesh(width, height);
        // Eight vertices of five floats: three for the position and one texture coordinate pair.
        ASSERT_EQ(mesh.vertices.size(), 8u * 5);
        ASSERT_EQ(mesh.indices.size(), 18u);
        EXPECT_EQ(mesh.format, 0x101u);
        std::istringstream in(Oracle(width, height));
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            float v = 0;
            in >> v;
            EXPECT_FLOAT_EQ(mesh.vertices[i], v) << "width " << width << " value " << i;
        }
        for (size_t i = 0; i < mesh.indices.size(); ++i) {
            // A read from an exhausted stream leaves v alone, and 99 is no index into eight
            // vertices, so missing output cannot pass as index 0.
            u32 v = 99;
            in >> v;
            EXPECT_EQ(mesh.indices[i], v) << "width " << width << " index " << i;
        }
        // Vertex values start at 0 and could match by chance when output is missing, so the stream
        // state is checked too. Reaching the end while reading the last number does not fail the
        // stream.
        EXPECT_TRUE(in) << "the model printed less than expected";
    }
}

TEST(UiArt, LayeredQuadTakesEachLayersCorners) {
    // The third layer starts at 1 with size -1, so it runs mirrored from 1 down to 0.
    const FrPoint origins[3] = {{0, 0}, {0.25f, 0.5f}, {1, 1}};
    const FrSize sizes[3] = {{1, 1}, {0.5f, 0.25f}, {-1, -1}};
    struct Case {
        u32 layers, format;
    };
    // The second byte of the format has one low bit set per layer: 1, 3, 7 for one, two and three
    // layers.
    for (const Case& c : {Case{1, 0x101}, Case{2, 0x301}, Case{3, 0x701}}) {
        const UiArtMesh mesh = UiArtLayeredQuadMesh(64, 32, c.layers, origins, sizes);
        EXPECT_EQ(mesh.format, c.format);
        EXPECT_EQ(mesh.indices, (std::vector<u16>{0, 1, 2, 0, 2, 3}));
        // Three position floats, then one pair per layer: 5, 7 or 9 floats a vertex.
        const size_t stride = 3 + 2 * c.layers;
        ASSERT_EQ(mesh.vertices.size(), 4 * stride);
        const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (u32 k = 0; k < 4; ++k) {
            const float* v = &mesh.vertices[k * stride];
            EXPECT_EQ(v[0], 64 * corner[k][0]);
            EXPECT_EQ(v[1], 32 * corner[k][1]);
            EXPECT_EQ(v[2], 0.0f);
            for (u32 i = 0; i < c.layers; ++i) {
                // For layer 1 at corner 2 this is 0.25 + 1 * 0.5 = 0.75. Halves and quarters are
                // exact in a float, so plain equality holds.
                EXPECT_EQ(v[3 + 2 * i], origins[i].x + corner[k][0] * sizes[i].width) << k << " " << i;
                EXPECT_EQ(v[4 + 2 * i], origins[i].y + corner[k][1] * sizes[i].height) << k << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace UiArtTest
