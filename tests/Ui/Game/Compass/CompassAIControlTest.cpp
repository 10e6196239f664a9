// The compass's flag buttons: the hit zones, the image cells by state, and
// in a compass frame on the recording back end availability, hover and the
// tooltip kinds.
#include <cmath>
#include <string>
#include <vector>

#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace CompassAIControlTest {

using namespace ctltest;
using compasstest::Hero;
using compasstest::W;

// The middle of button i's part of the band in an s-square.
FrPoint Middle(u32 i, float s) {
    // The bounds are the edges of the five buttons as cosines, that is the x offset over the
    // radius, and the band's middle radius is 27/64 of the square. For button 2 at a size of 64, c
    // is about 0.195, which gives the point (37.3, 5.5). Low y is the lower half. i must be below
    // 5.
    const float bounds[6] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};
    const float c = (bounds[i] + bounds[i + 1]) / 2, r = 27.0f / 64;
    return {s * (0.5f + r * c), s * (0.5f - r * std::sqrt(1 - c * c))};
}

TEST(CompassButtonZones, LowerHalfOfTheBandByDirection) {
    const float s = 64;
    const struct {
        const char* name;
        // The centre is (32, 32) and the band runs between radii 23 and 31, both excluded.
        // Straight down the cosine is 0, which falls in button 1's part from -0.251 to 0.053. The
        // far left point has a cosine of about -0.97, before the first bound, so it is in the band
        // but on no button.
        FrPoint p;
        u32 zone;
    } cases[] = {
        {"centre of the square", {32, 32}, COMPASS_ZONE_NONE},
        {"upper half of the band", {32, 59}, COMPASS_ZONE_NONE},
        {"straight down, inside the band", {32, 5}, 1},
        {"on the inner radius", {32, 9}, COMPASS_ZONE_NONE},
        {"on the outer radius", {32, 1}, COMPASS_ZONE_NONE},
        {"on the middle line", {32 + 27, 32}, COMPASS_ZONE_NONE},
        {"far left, beyond button 0", {32 - 26, 32 - 6}, COMPASS_ZONE_BAND},
        {"far right, beyond the clear button", {32 + 26.5f, 32 - 4}, COMPASS_ZONE_BAND},
        {"button 0", Middle(0, s), 0},
        {"button 2", Middle(2, s), 2},
        {"button 3", Middle(3, s), 3},
        {"clear button", Middle(4, s), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompassButtonZone(c.p.x, c.p.y, s), c.zone) << c.name;
    EXPECT_EQ(CompassButtonZone(32, 5, 0), COMPASS_ZONE_NONE) << "no size yet";
}

TEST(CompassButtonCells, ByState) {
    const struct {
        // The cells go in rows of four, with the button as column: plain at 0, hovered at 4,
        // flagged at 8, hovered with a flag or its own mode at 12, own mode at 16 and unavailable
        // at 20. A hovered or mode value of 4 matches no button. Flagged button 2 gives 10, and 18
        // once the mode is 2 as well; an unavailable button ignores the rest.
        u32 i;
        bool available;
        u32 hovered;
        bool flagged;
        u32 mode;
        u32 cell;
    } cases[] = {
        {0, true, 4, false, 4, 0},   {3, true, 4, false, 4, 3},    {1, true, 1, false, 4, 5},
        {1, true, 1, true, 4, 13},   {1, true, 1, false, 1, 13},   {2, true, 4, false, 2, 18},
        {2, true, 4, true, 4, 10},   {2, true, 4, true, 2, 18},    {0, false, 0, true, 0, 20},
        {3, false, 4, false, 4, 23},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompassButtonCell(c.i, c.available, c.hovered, c.flagged, c.mode), c.cell)
            << c.i << " " << c.hovered << " " << c.flagged << " " << c.mode;
    // Unavailable wins over hover here too.
    EXPECT_EQ(CompassClearCell(false, true), 26u);
    EXPECT_EQ(CompassClearCell(true, true), 25u);
    EXPECT_EQ(CompassClearCell(true, false), 24u);
}

// Filled by the layer factory, which cannot capture the fixture. The frame owns the control, so
// the pointer is good only until TearDown destroys the view.
CompassButtons* s_buttons = nullptr;

class Buttons : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        compasstest::Install();
        // A copy of the default factories with just the buttons entry replaced, so that the
        // compass builds its other layers as usual and the test gets hold of the control. It is
        // static, so the pointer handed over stays valid between tests.
        static const CompassLayerFactories f = [] {
            CompassLayerFactories r = *CompassDefaultLayerFactories();
            r.buttons = [](FrHandle frame, float size, HFrameImageList images) {
                return s_buttons = CompassAIControlCreate(frame, size, images);
            };
            return r;
        }();
        CompassSetLayerFactories(&f);
        // A map that allows flags, and two heroes: buttons 0 to 2 can be used and button 3 cannot.
        // The hover tests rely on this.
        W().instanceType = 1;
        W().heroes = {Hero(71), Hero(72)};
        view = Parent();
        compass = FrFrameCreate(view, 0, 13, CompassFrameProc, 0, nullptr);
        // The disc and the buttons' square are 200 wide.
        FrFrameSetRect(compass, {0, 0}, {200, 220});
        Paint();
        ASSERT_TRUE(s_buttons);
    }
    void TearDown() override {
        // The frame goes first, while its factories and scripted world are still in place.
        FrFrameDestroy(view);
        s_buttons = nullptr;
        CompassSetLayerFactories(nullptr);
        compasstest::Remove();
        CtlTest::TearDown();
    }
    CompassButtonsView Hover(u32 zone) {
        // The size of 200 must match the square set up above, or the point would miss the button.
        // The paint comes before the look at the state, so the view returned is the one after a
        // frame.
        s_buttons->Hover(Middle(zone, 200));
        Paint();
        return CompassButtonsInspect(s_buttons);
    }

    FrHandle view = 0, compass = 0;
};

TEST_F(Buttons, AvailabilityByMapHeroesAndParty) {
    const struct {
        const char* name;
        // Button 0 needs a hero or a party that may command; buttons 1 to 3 need a hero each. An
        // instance type of 0 rules out all four, even with three heroes.
        u32 instanceType, heroes;
        bool party;
        std::vector<bool> available;
    } cases[] = {
        {"a town map: none", 0, 3, true, {false, false, false, false}},
        {"two heroes", 1, 2, false, {true, true, true, false}},
        {"no heroes, a party that may command", 1, 0, true, {true, false, false, false}},
        {"no heroes, no party", 1, 0, false, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        W().instanceType = c.instanceType;
        W().heroes.clear();
        for (u32 i = 0; i < c.heroes; ++i)
            W().heroes.push_back(Hero(71 + i));
        W().partyCondition = c.party;
        // No paint comes between the change and the question, so Available has to answer from the
        // world as it is now.
        for (u32 b = 0; b < 4; ++b)
            EXPECT_EQ(s_buttons->Available(b), c.available[b]) << c.name << " " << b;
    }
}

TEST_F(Buttons, HoverSkipsWhatCannotBeUsed) {
    EXPECT_EQ(Hover(1).hovered, 1u);
    // Button 3 has no hero: the hover stays on 1.
    EXPECT_EQ(Hover(3).hovered, 1u);
    // Nothing set: the clear button is no target and keeps the hover too.
    EXPECT_EQ(Hover(4).hovered, 1u);
    // Both start as the opposite of what is expected, so At has to write them for the checks to
    // pass.
    bool clear = true, unavailable = false;
    EXPECT_EQ(s_buttons->At(Middle(4, 200), &clear, &unavailable), COMPASS_NO_BUTTON);
    EXPECT_FALSE(clear);
    EXPECT_TRUE(unavailable);
    // With a flag set it is.
    W().partyFlag = {10, 10, 0, 0};
    const CompassButtonsView v = Hover(4);
    // The clear button has no index, so hovering it drops the button hover and sets its own flag.
    EXPECT_EQ(v.hovered, COMPASS_NO_BUTTON);
    EXPECT_TRUE(v.clearHovered);
    EXPECT_EQ(s_buttons->At(Middle(4, 200), &clear, &unavailable), COMPASS_NO_BUTTON);
    EXPECT_TRUE(clear);
    EXPECT_FALSE(unavailable);
    // The square's centre and the band's upper half are no button; the hit
    // test takes the band's lower half.
    EXPECT_EQ(s_buttons->At({100, 100}, &clear, &unavailable), COMPASS_NO_BUTTON);
    EXPECT_EQ(s_buttons->At({100, 190}, &clear, &unavailable), COMPASS_NO_BUTTON);
    // Forget the hover held from above, so that the answers below go by the points alone.
    s_buttons->Forget();
    EXPECT_FALSE(s_buttons->Owns({100, 100}));
    EXPECT_FALSE(s_buttons->Owns({100, 190}));
    // This point is 88 below the centre, between the band's radii of about 72 and 97 at this size.
    EXPECT_TRUE(s_buttons->Owns({100, 12}));
}

TEST_F(Buttons, TooltipKinds) {
    const struct {
        const char* name;
        u32 zone;
        // For the party button a set flag gives 1; otherwise flag 7 chooses between 2 and 3. A
        // hero button's kind is its slot plus 3.
        bool partyFlagSet, flag7;
        u32 kind;
    } cases[] = {
        {"party button", 0, false, false, 2},
        {"party button, party flag 7", 0, false, true, 3},
        {"a set flag's button", 0, true, false, 1},
        {"hero slot 1", 1, false, false, 4},
        {"hero slot 2", 2, false, false, 5},
        {"the clear button", 4, true, false, 0},
    };
    for (const auto& c : cases) {
        // The unset flag is taken from a fresh World, so the test does not repeat how an unset
        // position is written.
        W().partyFlag = c.partyFlagSet ? ChCliMarkerPos{10, 10, 0, 0} : compasstest::World{}.partyFlag;
        W().flag7 = c.flag7;
        // Without this the tip of the row before could still be up, and the check for no tip would
        // fail.
        s_buttons->Forget();
        Paint();
        EXPECT_EQ(CompassButtonsInspect(s_buttons).tipKind, COMPASS_TIP_NONE) << c.name;
        EXPECT_EQ(Hover(c.zone).tipKind, c.kind) << c.name;
        EXPECT_TRUE(FrFrameHasTip(compass)) << c.name;
    }
}

}  // namespace CompassAIControlTest
