// The interface's shared helpers: web pages, sounds, skill icons, region
// names, the district to travel to, placement anchors and the screen mode.
#include <gtest/gtest.h>

#include <string>

#include "Base/os/OsUrl.h"
#include "tests/Ui/Pregame/UiFake.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uihelperstest {

using namespace uitest;

namespace {

// Each test of the fixture calls shared interface helpers and compares their results, their output
// arguments or what the recording fake noted. The fake goes in before a test and comes out after
// it, and Rec() reaches both the values it reports and the texts it kept. Several rows share one
// test, so the loops set the fake's values anew for each row. The death test at the end stands
// outside the fixture and needs no fake, since its calls must stop at their argument checks.
struct UiHelpers : ::testing::Test {
    void SetUp() override { Install(); }
    void TearDown() override { Uninstall(); }
};

TEST_F(UiHelpers, PlacementAnchors) {
    // The smaller gap on an axis names the edge: at x 40 with width 100 in 400, the gaps are 40
    // and 260, so left. Equal gaps give no anchor, except that a box filling the height (both gaps
    // 0) still gets the top.
    const struct Case {
        const char* what;
        float pos[2], size[2], container[2];
        u32 want;
    } cases[] = {
        {"centred", {100, 100}, {200, 100}, {400, 300}, 0},
        {"left and top edges", {0, 0}, {100, 50}, {400, 300}, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {"left edge, bottom", {0, 250}, {100, 50}, {400, 300}, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
        {"right edge, centred vertically", {300, 125}, {100, 50}, {400, 300}, UI_ANCHOR_RIGHT},
        {"nearer the left, off-centre", {40, 10}, {100, 50}, {400, 300}, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {"filling the height: centred horizontally, top", {150, 0}, {100, 300}, {400, 300}, UI_ANCHOR_TOP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiPlacementAnchor(c.pos, c.size, c.container), c.want) << c.what;
}

TEST_F(UiHelpers, RegionNames) {
    // Regions 5 and 6 share a name, -2 has its own, and other values outside the range, such as 7
    // and -1, fall back to 100267.
    const std::pair<i32, u32> cases[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581},   {4, 2579},
                                         {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100267}, {-1, 100267}};
    for (const auto& [region, text] : cases)
        EXPECT_EQ(UiRegionNameTextId(region), text) << region;
}

TEST_F(UiHelpers, SkillIconsTakeTheAlternativeInRegionsFiveAndSix) {
    const struct Case {
        i32 home;
        // An alternative icon of 0 means there is none, so region 5 then still gets the ordinary
        // icon 100.
        u32 alt, want;
    } cases[] = {{0, 900, 100}, {5, 900, 900}, {6, 900, 900}, {5, 0, 100}, {-1, 900, 100}};
    for (const Case& c : cases) {
        Rec().m.homeRegion = c.home;
        Rec().m.skill.icon = 100;
        Rec().m.skill.altIcon = c.alt;
        EXPECT_EQ(UiSkillIconFileId(42), c.want) << c.home << " " << c.alt;
    }
}

TEST_F(UiHelpers, DistrictChoice) {
    const struct Case {
        const char* what;
        u32 prefRegion, prefLanguage;
        i32 current, home;
        u32 district, mapType;
        i32 region;
        u32 language;
    } cases[] = {
        {"preferences valid", 2, 3, 0, 0, 0, 0, 2, 3},
        {"language not of the region: the district's", 2, 1, 0, 0, 5, 0, 2, 5},
        {"region invalid: the current one", 7, 3, 1, 0, 0, 0, 1, 0},
        {"current invalid too: home", 9, 11, -1, 2, 9, 0, 2, 9},
        {"district language invalid: the region's own", 2, 1, 0, 0, 7, 0, 2, 0},
        {"international kept", u32(-2), 0, 0, 0, 0, 0, -2, 0},
        {"type 19 with a home sharing the group", 2, 3, 0, 0, 0, 19, -2, 0},
        {"type 19 with a home of its own group", 2, 3, 0, 5, 0, 19, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Value 4 holds the preferred region and 3 the preferred language. The region -2 is stored
        // unsigned and must come back signed.
        Rec().m.values = {{4, c.prefRegion}, {3, c.prefLanguage}};
        Rec().m.currentRegion = c.current;
        Rec().m.homeRegion = c.home;
        Rec().m.districtLanguage = c.district;
        Rec().m.mission.mapType = c.mapType;
        // No row expects 99, so an output the helper fails to write shows up as a mismatch.
        i32 region = 99;
        u32 language = 99;
        UiGetDistrictChoice(7, &region, &language);
        EXPECT_EQ(region, c.region);
        EXPECT_EQ(language, c.language);
    }
}

TEST_F(UiHelpers, WebPagesAreBroadcastWhole) {
    OsUrlSetLanguage(0);
    UiOpenUrl(1);
    char page[256];
    // The expected text is asked from the address table itself, so a changed address does not
    // break the test.
    OsUrlGet(1, sizeof page, page);
    ASSERT_EQ(Rec().broadcastTexts.size(), 1u);
    EXPECT_EQ(Rec().broadcastTexts[0], page);
    // A long wide address converts whole, whatever its length.
    std::u16string wide = u"https://wiki.example.org/";
    std::string utf8 = "https://wiki.example.org/";
    // Each added letter is one UTF-16 unit but two UTF-8 bytes: 25 + 400 * 2 = 825 bytes, well
    // beyond the 256 of the page buffer above.
    for (int i = 0; i < 400; ++i) {
        wide += u'\u00e9';
        utf8 += "\xc3\xa9";
    }
    UiOpenUrlWide(wide.c_str());
    ASSERT_EQ(Rec().broadcastTexts.size(), 2u);
    EXPECT_EQ(Rec().broadcastTexts[1], utf8);
    EXPECT_EQ(UiUrlIsWiki(utf8.c_str()), 1u);
    // The word in the path, and in another case, does not make an address a wiki one.
    EXPECT_EQ(UiUrlIsWiki("https://example.org/Wiki.html"), 0u);
    EXPECT_EQ(UiUrlIsWiki(""), 0u);
}

TEST_F(UiHelpers, SoundsAndScreenMode) {
    UiPlaySound(u"Click.wav", 0);
    UiPlaySound(u"Click.wav", 1);
    // The second argument adds 32 to the play flags: 8258 + 32 = 8290.
    EXPECT_EQ(Lines("play"), (std::vector<std::string>{"play 8258", "play 8290"}));
    // Nobody answers: 10.
    EXPECT_EQ(UiGetScreenMode(), 10u);
    EXPECT_EQ(Lines("broadcast"), std::vector<std::string>{"broadcast 268435822"});
}

TEST(UiHelpersDeath, ProgrammingErrorsAreFatal) {
    // The threadsafe style runs the test program again for each death check instead of only
    // forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UiOpenUrl(0), "page");
    // Page numbers are refused at both ends: 0 and 52 lie just outside what is accepted here.
    EXPECT_DEATH(UiOpenUrl(52), "page");
    EXPECT_DEATH(UiOpenUrlText(""), "url");
    EXPECT_DEATH(UiOpenUrlText(nullptr), "url");
    EXPECT_DEATH(UiOpenUrlWide(u""), "url");
    EXPECT_DEATH(UiUrlIsWiki(nullptr), "url");
}

}  // namespace

}  // namespace uihelperstest
