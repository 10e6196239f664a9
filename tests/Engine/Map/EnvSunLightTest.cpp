/*
 * Takes the lights of the sun through creation, two updates, zone selection and destruction, and
 * reads the results from the light objects behind the handles. An update is given the previous and
 * the new lighting together, and the test chains them, so the second lighting of one call is the
 * first of the next. The fixture owns a single EnvSunLight and starts the light system afresh for
 * each test.
 */
#include "Engine/Map/EnvSunLight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Graphics/GrLight.h"
#include "Engine/Map/EnvCloud.h"

namespace {

class EnvSunLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrLightTestReset();
        GrLightStartup();
    }
    void TearDown() override {
        // The light goes first, while the system that holds its handles still exists; the current
        // zone is put back before the reset.
        EnvSunLightDestroy(&light);
        GrLightZoneUseDefault();
        GrLightTestReset();
    }
    // color = bytes (blue, green, red) / 255 x intensity.
    static void ExpectColor(const float got[3], const u8 c[3], float intensity, const char* what) {
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c[i] / 255.0f * intensity, 1e-5f) << what << " " << i;
    }
    // Lights normalise with the fast reciprocal square root: a few parts per thousand.
    static void ExpectVector(const float got[3], const float want[3], const char* what, float tolerance = 5e-3f) {
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], tolerance) << what << " " << i;
    }
    EnvSunLight light = {};
};

TEST_F(EnvSunLightTest, CreateAndUpdateFollowTheLightGroup) {
    const EnvLighting first = {{118, 116, 105}, 0.5f, {200, 180, 160}, 1.2f};
    const MapRect bounds = {0, 0, 20000, 20000};
    EnvSunLightCreate(&light, bounds, first, 0.6f);
    // These pointers are looked up once and read again after both updates, so an update has to
    // change the lights in place and not replace them.
    GrLight* sun = GrLightFromHandle(light.sun);
    GrLight* copy = GrLightFromHandle(light.sunCopy);
    GrLight* highlight = GrLightFromHandle(light.highlight);
    const float dir[3] = {std::cos(0.6f), 0, std::sin(0.6f)};
    const u8 white[3] = {255, 255, 255};
    for (GrLight* l : {sun, copy}) {
        EXPECT_EQ(l->kind, GR_LIGHT_DIRECTIONAL);
        ExpectColor(l->color, first.sunColor, first.sunIntensity, "sun");
        ExpectColor(l->color2, first.ambientColor, first.ambientIntensity, "ambient");
        ExpectVector(l->vector, dir, "direction");
    }
    // The highlight is white at 0.35 of the sun's intensity: 1.2 x 0.35 = 0.42 in each channel.
    ExpectColor(highlight->color, white, first.sunIntensity * 0.35f, "highlight");
    EXPECT_EQ(highlight->zone, GrLightZoneFromHandle(light.zone0));
    EXPECT_EQ(copy->zone, GrLightZoneFromHandle(light.zone1));
    ExpectVector(light.direction, dir, "state direction", 1e-6f);

    // Only the ambient changes: the sun colours stay, the highlight turns with the view.
    EnvLighting second = first;
    second.ambientColor[0] = 10;
    second.ambientIntensity = 2.0f;
    const float view[3] = {0.6f, 0.8f, 0};
    // The third and fourth arguments are the setting before, the last two the setting after; here
    // the elevation is 0.6 in both.
    EnvSunLightUpdate(&light, view, first, 0.6f, second, 0.6f);
    for (GrLight* l : {sun, copy}) {
        ExpectColor(l->color, first.sunColor, first.sunIntensity, "sun kept");
        ExpectColor(l->color2, second.ambientColor, second.ambientIntensity, "ambient changed");
    }
    float want[3];
    EnvSunHighlightDirection(view, want);
    ExpectVector(highlight->vector, want, "highlight");

    // Sun colour and elevation change.
    EnvLighting third = second;
    third.sunIntensity = 2.0f;
    third.sunColor[2] = 0;
    EnvSunLightUpdate(&light, view, second, 0.6f, third, -0.3f);
    // A negative elevation turns the vertical component negative: sin(-0.3) is about -0.296.
    const float lowered[3] = {std::cos(-0.3f), 0, std::sin(-0.3f)};
    for (GrLight* l : {sun, copy}) {
        ExpectColor(l->color, third.sunColor, third.sunIntensity, "sun changed");
        ExpectVector(l->vector, lowered, "lowered");
    }
    ExpectColor(highlight->color, white, third.sunIntensity * 0.35f, "highlight changed");
    ExpectVector(light.direction, lowered, "state lowered", 1e-6f);

    EnvState state;
    state.sunLight = light;
    // The selector is one above the zone's number: 1 is zone0, 2 is zone1, and 0 goes back to the
    // default zone.
    EnvSelectLightZone(&state, 1);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(light.zone0));
    EnvSelectLightZone(&state, 2);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(light.zone1));
    EnvSelectLightZone(&state, 0);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneGetDefault());
    // The state held a copy of the handles. Emptying it leaves `light` as the holder that TearDown
    // destroys.
    state.sunLight = {};
    EXPECT_DEATH(EnvSelectLightZone(&state, 3), "");
}

TEST_F(EnvSunLightTest, BadBoundsAreSkipped) {
    const EnvLighting group = {{1, 2, 3}, 1.0f, {4, 5, 6}, 1.0f};
    // With a NaN or a huge bound the creation must still go through and give a sun.
    EnvSunLightCreate(&light, {0, 0, NAN, 100}, group, 0.0f);
    EXPECT_NE(light.sun, nullptr);
    // The second creation fills the same struct, so the first one's handles are released before
    // they are overwritten.
    EnvSunLightDestroy(&light);
    EnvSunLightCreate(&light, {0, 0, 1e9f, 100}, group, 0.0f);
    EXPECT_NE(light.sun, nullptr);
}

}  // namespace
