// The location tags' layers against a model written from the tag rules
// (tests/Ui/MapGuildPanels/tag_layers_oracle.py) over every world, kind,
// style, port and alias flag, party mode, done pair, bit and side; the
// rules' own examples; and the icon table against its typed listing
// (tests/Ui/MapGuildPanels/tag_icons.tsv).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapTagLayers.h"
#include "tests/TestPyRun.h"

namespace gmmaptaglayerstest {

using Layers = std::vector<GmMapTagLayer>;

// One text line per case, in the form the script must print: a waiting mission's two layers become
// "3,30,0,0 3,24,0,1", and no layers at all become an empty line.
std::string Line(const Layers& layers) {
    std::string out;
    for (const GmMapTagLayer& l : layers)
        out += (out.empty() ? "" : " ") + std::to_string(l.kind) + "," + std::to_string(l.icon) + "," +
               std::to_string(l.image) + "," + std::to_string(l.pulse);
    return out;
}

Layers Build(const GmMapTagFacts& f) {
    Layers out;
    GmMapTagBuildLayers(f, &out);
    return out;
}

// The nested loops give 516096 cases and the alias maps another 192. They are gathered first and
// go to the script in one run, since starting Python for each would be far too slow.
TEST(GmMapTagLayers, EqualTheModelOverEveryCase) {
    std::vector<GmMapTagFacts> cases;
    // The fields are filled by position, so their order must match GmMapTagFacts. The counter bits
    // packs three flags: 5 means first 1, second 0 and bitSix 1.
    for (u32 world = 0; world < 8; ++world)
        for (u32 kind = 0; kind <= 20; ++kind)
            for (u32 style = 0; style < 2; ++style)
                for (const u32 flags : {0u, u32(GM_TAG_FLAG_PORT)})
                    for (const u32 map : {30u, 32u})
                        for (u32 mode = 0; mode < 2; ++mode)
                            for (u32 d = 0; d < 4; ++d)
                                for (u32 bits = 0; bits < 8; ++bits)
                                    for (const u32 side : {0u, 1u, 4u})
                                        for (u32 hover = 0; hover < 2; ++hover)
                                            cases.push_back({map, world, flags, kind, mode, d, bits & 1, (bits >> 1) & 1,
                                                             bits >> 2, side, hover, style});
    // Alias maps, whatever else they are.
    for (const u32 map : {374u, 383u, 755u, 756u, 757u, 758u, 759u, 40u})
        for (const u32 world : {0u, 2u, 7u})
            for (const u32 flags : {u32(GM_TAG_FLAG_ALIAS), u32(GM_TAG_FLAG_ALIAS | GM_TAG_FLAG_PORT)})
                for (u32 style = 0; style < 2; ++style)
                    for (u32 hover = 0; hover < 2; ++hover)
                        cases.push_back({map, world, flags, 5, 1, 1, 1, 0, 0, 0, hover, style});
    // Twelve numbers per line, in the order the script reads them; a new fact has to be added on
    // both sides.
    std::string input;
    for (const GmMapTagFacts& f : cases)
        input += std::to_string(f.map) + " " + std::to_string(f.world) + " " + std::to_string(f.flags) + " " +
                 std::to_string(f.kind) + " " + std::to_string(f.partyMode) + " " + std::to_string(f.done) + " " +
                 std::to_string(f.first) + " " + std::to_string(f.second) + " " + std::to_string(f.bitSix) + " " +
                 std::to_string(f.side) + " " + std::to_string(f.hover) + " " + std::to_string(f.style) + "\n";
    std::string got;
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/tag_layers_oracle.py"}, input,
                            &got),
              0);
    std::istringstream model(got);
    std::string want;
    u32 mismatches = 0;
    // Answers are matched to cases by position alone. The script must print a line even for a case
    // without layers, or later cases would be compared with the wrong answer.
    for (const GmMapTagFacts& f : cases) {
        ASSERT_TRUE(std::getline(model, want)) << "the model stopped early";
        // Every layer can be drawn: table icons name an image they have.
        for (const GmMapTagLayer& l : Build(f)) {
            ASSERT_LE(l.kind, GM_TAG_LAYER_ICON);
            // The icon number is checked before it is used to look up the image count, and the
            // assertion ends the test rather than reading past the table.
            if (l.kind == GM_TAG_LAYER_ICON) {
                ASSERT_LT(l.icon, GM_TAG_ICONS);
                ASSERT_LT(l.image, GmMapTagIconImages(l.icon)) << "icon " << l.icon;
            } else {
                // The other kinds have two images, 0 and 1; in the examples below a hovered square
                // is image 1.
                ASSERT_LE(l.image, 1u);
            }
        }
        // The count goes up only on a mismatch, as && skips the right side otherwise. The first
        // ten are printed in full and the rest only counted, so that one broken rule does not
        // flood the log with thousands of lines; the check after the loop reports the total.
        if (Line(Build(f)) != want && ++mismatches <= 10)
            ADD_FAILURE() << "map " << f.map << " world " << f.world << " flags " << f.flags << " kind " << f.kind
                          << " mode " << f.partyMode << " d " << f.done << " bits " << f.first << f.second << f.bitSix
                          << " side " << f.side << " hover " << f.hover << " style " << f.style << ": "
                          << Line(Build(f)) << " against " << want;
    }
    EXPECT_EQ(mismatches, 0u);
}

// The facts read map, world, flags, kind, party mode, done, first, second, bit six, side, hover,
// style; a layer reads kind, icon, image, pulse. The last row expects no layers at all, which
// differs from the square shown for a kind without a rule.
TEST(GmMapTagLayers, TheRulesOwnExamples) {
    const GmMapTagLayer square{GM_TAG_LAYER_PLACEHOLDER, 0, 0, 0}, brightSquare{GM_TAG_LAYER_PLACEHOLDER, 0, 1, 0};
    const struct {
        const char* what;
        GmMapTagFacts facts;
        Layers layers;
    } rows[] = {
        {"a kind without a rule", {30, 4, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0}, {square}},
        {"the same, hovered", {30, 4, 0, 3, 0, 0, 0, 0, 0, 4, 1, 0}, {brightSquare}},
        {"a world without a builder", {30, 6, 0, 5, 0, 0, 0, 0, 0, 4, 0, 0}, {square}},
        {"completed kind 5 of world 4 outside party mode",
         {30, 4, 0, 5, 0, 3, 1, 1, 0, 4, 0, 0},
         {{3, 30, 0, 0}, {3, 31, 0, 0}, {3, 32, 0, 0}, {3, 33, 0, 0}}},
        {"kind 5 of world 4 not yet done pulses", {30, 4, 0, 5, 0, 0, 0, 0, 0, 4, 0, 0}, {{3, 30, 0, 0}, {3, 24, 0, 1}}},
        {"a world-2 town of side 4", {30, 2, 0, 5, 0, 1, 0, 0, 0, 4, 0, 0}, {{3, 16, 0, 0}, {3, 18, 0, 0}}},
        {"a world-2 town of side 1",
         {30, 2, 0, 5, 0, 1, 0, 0, 0, 1, 1, 0},
         {{3, 16, 1, 0}, {0, 58, 1, 0}, {1, 58, 1, 0}, {3, 18, 0, 0}}},
        {"the overview marker by map id", {33, 0, 0, 5, 0, 0, 0, 0, 0, 4, 0, 1}, {{3, 1, 3, 0}, {3, 2, 3, 1}}},
        {"a port in the close style", {33, 2, GM_TAG_FLAG_PORT, 5, 0, 0, 0, 0, 0, 4, 1, 0}, {{3, 3, 1, 0}}},
        {"kind 2 in party mode without bit six", {33, 0, 0, 2, 1, 0, 0, 0, 0, 4, 0, 0}, {{3, 49, 1, 0}}},
        {"kind 2 outside party mode", {33, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0}, {}},
    };
    // Compared as text so that a failure prints readable layers.
    for (const auto& r : rows)
        EXPECT_EQ(Line(Build(r.facts)), Line(r.layers)) << r.what;
    // The overview marker stays the same for a map however often it is built.
    const GmMapTagFacts f{417, 0, 0, 13, 0, 0, 1, 0, 0, 4, 0, 1};
    // The image follows from the map id and not from chance: 417 % 5 = 2, and with the first bit
    // set 5 is added, giving image 7 and no pulsing layer. Map 33 above, without that bit, has 33
    // % 5 = 3 and a pulsing second layer.
    const Layers once = Build(f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Build(f), once);
    EXPECT_EQ(once, (Layers{{3, 1, 5 + 417 % 5, 0}}));
}

TEST(GmMapTagLayers, IconTableEqualsTheTypedListing) {
    std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/tag_icons.tsv");
    // Stops here if the listing cannot be opened, since the loop would otherwise read nothing and
    // leave only puzzling counts.
    ASSERT_TRUE(in.good());
    std::string line;
    u32 icons = 0, sheets = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        // The listing mixes two kinds of row: those starting with "sheet" describe a sheet, the
        // rest an icon. Blank lines and lines starting with # are skipped above.
        if (line.rfind("sheet", 0) == 0) {
            std::string word;
            u32 i = 0, v[12] = {};
            row >> word >> i;
            for (u32& x : v)
                row >> x;
            const GmMapTagSheet& s = GmMapTagSheetGet(i);
            // The order follows the listing's columns: texture size, drawn size, image count, four
            // margins, anchor. The comparison covers these eleven values.
            const u32 have[12] = {s.textureWidth, s.textureHeight, s.drawnWidth, s.drawnHeight, s.images,
                                  s.margins[0],   s.margins[1],    s.margins[2], s.margins[3],  s.anchorX,
                                  s.anchorY, 0};
            for (u32 k = 0; k < 11; ++k)
                EXPECT_EQ(have[k], v[k]) << "sheet " << i << " value " << k;
            // Rows must be numbered 0, 1, 2 and so on without a gap or repeat. Together with the
            // totals after the loop, this shows that the listing covers the whole table.
            EXPECT_EQ(i, sheets++);
            continue;
        }
        u32 i = 0, file = 0, sheet = 0, single = 0, a = 0, b = 0;
        row >> i >> file >> sheet >> single >> a >> b;
        const GmMapTagIconDef& d = GmMapTagIconGet(i);
        EXPECT_EQ(d.file, file) << i;
        EXPECT_EQ(d.sheet, sheet) << i;
        EXPECT_EQ(d.single, single) << i;
        EXPECT_EQ(d.a, a) << i;
        EXPECT_EQ(d.b, b) << i;
        // An icon marked single has one image whatever its sheet holds; otherwise the sheet
        // decides the number.
        EXPECT_EQ(GmMapTagIconImages(i), single ? 1u : GmMapTagSheetGet(sheet).images) << i;
        EXPECT_EQ(i, icons++);
    }
    EXPECT_EQ(icons, GM_TAG_ICONS);
    EXPECT_EQ(sheets, GM_TAG_SHEETS);
    // The threadsafe style runs the test binary again for the dying child instead of carrying on
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first number past the end must stop the process with a message containing this text, so
    // a bad index never yields a neighbouring entry.
    EXPECT_DEATH(GmMapTagIconGet(GM_TAG_ICONS), "GmMapTagLayers");
    EXPECT_DEATH(GmMapTagSheetGet(GM_TAG_SHEETS), "GmMapTagLayers");
}

}  // namespace gmmaptaglayerstest
