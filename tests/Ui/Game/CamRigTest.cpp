// The rig's operations, the solve's edge cases over the scripted maps, and
// the map's profile and height-grid forwarders.
#include <cmath>
#include <vector>

#include "Engine/Map/MapQuery.h"
#include "tests/Ui/Game/CamRigKit.h"

namespace cam_rig_test {

using namespace camtest;

// The tests compare this mark with EXPECT_EQ, which works because it equals itself; a NaN mark
// would fail each such check.
constexpr float kInf = CAM_UNSET;

TEST(CamRigOps, ConstructionAndReset) {
    CCamRig rig;
    EXPECT_EQ(rig.PitchSource(), 1u);
    EXPECT_EQ(rig.CurrentYaw(), kInf);
    EXPECT_EQ(rig.SavedYaw(), kInf);
    EXPECT_EQ(rig.TargetYaw(), kInf);
    EXPECT_FLOAT_EQ(rig.TargetPitch(), 0.224f);
    EXPECT_FLOAT_EQ(rig.CurrentDistance(), 400);
    // The reset timer starts at 0 and counts from there, while the key turn timer starts unset. A
    // first solve of 0.01 s therefore leaves 0.01 in the one and the mark in the others, as
    // FirstSolveSnapsAndFarJumpsSnap checks.
    EXPECT_EQ(rig.Timer(CAM_TIMER_KEY_TURN), kInf);
    EXPECT_EQ(rig.Timer(CAM_TIMER_RESET), 0);
    EXPECT_EQ(rig.Eye().x, kInf);
    EXPECT_FLOAT_EQ(rig.Fov(), CAM_RIG_DEFAULT_FOV);
    EXPECT_EQ(rig.ProfileScratch().Chunk(), 21u);

    // Reset keeps distances, pitch, limits, curve and the other flags.
    rig.SetFlags(CAM_RIG_LOOK_ONLY | CAM_RIG_REMEMBER | CAM_RIG_NO_SIGHT_PULL);
    // With true the current yaw follows at once, so the unset current yaw after Reset is Reset's
    // doing. The target of 1 outlives it.
    rig.SetYaw(1, true);
    rig.ChangePitch(0.1f, true);
    rig.Zoom(-100, true);
    rig.SetMaximumDistance(600);
    rig.SetHeightOffset(-30);
    // Both timers get a value so that Reset can be seen to put back one of them: the reset timer
    // returns to 0 and the zoom timer keeps its 2.
    rig.SetTimer(CAM_TIMER_RESET, 5);
    rig.SetTimer(CAM_TIMER_ZOOM, 2);
    rig.Reset();
    EXPECT_EQ(rig.CurrentYaw(), kInf);
    EXPECT_EQ(rig.SavedYaw(), kInf);
    EXPECT_FLOAT_EQ(rig.TargetYaw(), 1);
    EXPECT_EQ(rig.Flags(), u32(CAM_RIG_REMEMBER | CAM_RIG_NO_SIGHT_PULL));
    EXPECT_FLOAT_EQ(rig.TargetPitch(), 0.324f);
    EXPECT_FLOAT_EQ(rig.SavedPitch(), 0.324f);
    EXPECT_FLOAT_EQ(rig.CurrentPitch(), 0.324f);
    EXPECT_FLOAT_EQ(rig.TargetDistance(), 300);
    EXPECT_FLOAT_EQ(rig.MaximumDistance(), 600);
    EXPECT_EQ(rig.TargetHeightOffset(), 0);
    EXPECT_EQ(rig.Timer(CAM_TIMER_RESET), 0);
    EXPECT_EQ(rig.Timer(CAM_TIMER_ZOOM), 2);
    EXPECT_EQ(rig.LookAt().y, kInf);
}

TEST(CamRigOps, YawPitchAndZoom) {
    CCamRig rig;
    rig.SetYaw(3.0f, true);
    // Rotating past pi comes back by one step of 2 pi; the current yaw is
    // moved round to within pi of the target.
    rig.RotateYaw(0.5f, false);
    // 3.0 + 0.5 = 3.5 is past pi, so the target becomes about -2.783.
    EXPECT_FLOAT_EQ(rig.TargetYaw(), 3.5f - 6.2831855f);
    // The current yaw of 3.0 would now be 5.78 from the target, so it moves to about -3.283, again
    // 0.5 away. It may thus lie outside -pi to pi; what holds is its distance from the target,
    // which makes a later turn take the short way.
    EXPECT_FLOAT_EQ(rig.CurrentYaw(), 3.0f - 6.2831855f);
    rig.RotateYaw(-0.5f, true);
    EXPECT_FLOAT_EQ(rig.CurrentYaw(), rig.TargetYaw());
    EXPECT_EQ(rig.SavedYaw(), kInf);  // without Remember

    // Pitch clamps at 54 degrees and becomes explicit.
    rig.SetDistanceCurve(-0.3f, 0.4f, 30, 700);
    // A distance curve takes over the pitch source, and the ChangePitch below takes it back.
    EXPECT_EQ(rig.PitchSource(), 0u);
    rig.ChangePitch(2, false);
    EXPECT_EQ(rig.PitchSource(), 1u);
    EXPECT_FLOAT_EQ(rig.TargetPitch(), 0.9424779f);
    // With false only the target moves; the current pitch waits for a solve.
    EXPECT_FLOAT_EQ(rig.CurrentPitch(), 0);
    rig.ChangePitch(-5, true);
    EXPECT_FLOAT_EQ(rig.TargetPitch(), -0.9424779f);
    EXPECT_FLOAT_EQ(rig.CurrentPitch(), -0.9424779f);

    // Zoom tests the maximum first.
    struct {
        // The two rows with the minimum above the maximum show the order. From 400, a zoom of 0 is
        // over the maximum of 50 and stops there, although 50 is under the minimum of 100. A zoom
        // of -500 gives -100, which passes the maximum and is raised to 100.
        float min, max, dd, want;
    } zooms[] = {{25, 750, 1000, 750}, {25, 750, -1000, 25}, {100, 50, 0, 50}, {100, 50, -500, 100}, {25, 750, 10, 410}};
    for (const auto& z : zooms) {
        CCamRig r;
        r.SetMinimumDistance(z.min);
        r.SetMaximumDistance(z.max);
        r.Zoom(z.dd, false);
        EXPECT_FLOAT_EQ(r.TargetDistance(), z.want) << z.min << " " << z.max << " " << z.dd;
        EXPECT_FLOAT_EQ(r.CurrentDistance(), 400);
        // The saved distance stays at its 400 because the Remember flag is not set on this rig.
        EXPECT_FLOAT_EQ(r.SavedDistance(), 400);
    }
}

TEST(CamRigOps, RememberAndRestore) {
    CCamRig rig;
    rig.SetFlags(CAM_RIG_REMEMBER);
    rig.SetYawFromDirection({0, -2});
    // The direction need not be of unit length: (0, -2) gives -pi/2. With Remember set, the saved
    // yaw follows the target.
    EXPECT_FLOAT_EQ(rig.SavedYaw(), -1.5707964f);
    rig.ChangePitch(0.1f, false);
    rig.Zoom(-200, false);
    EXPECT_FLOAT_EQ(rig.SavedPitch(), 0.324f);
    EXPECT_FLOAT_EQ(rig.SavedDistance(), 200);

    // This call clears Remember, so the saved yaw of -pi/2 and distance of 200 stay as they were
    // for RestoreSaved to bring back.
    rig.SetYawAndDistance(2.5f, 650);
    EXPECT_EQ(rig.Flags() & CAM_RIG_REMEMBER, 0u);
    EXPECT_FLOAT_EQ(rig.TargetYaw(), 2.5f);
    EXPECT_FLOAT_EQ(rig.TargetDistance(), 650);
    rig.ChangePitch(0.2f, false);
    EXPECT_FLOAT_EQ(rig.SavedPitch(), 0.324f);  // not remembered now

    rig.RestoreSaved();
    EXPECT_NE(rig.Flags() & CAM_RIG_REMEMBER, 0u);
    EXPECT_FLOAT_EQ(rig.TargetYaw(), -1.5707964f);
    EXPECT_FLOAT_EQ(rig.TargetDistance(), 200);
    // The target is 0.324 + 0.2 = 0.524, while the saved pitch is still 0.324.
    EXPECT_FLOAT_EQ(rig.TargetPitch(), 0.524f);  // the saved pitch is not restored

    rig.SetDistanceCurve(-0.3f, 0.4f, 30, 700);
    rig.UseExplicitPitch();
    EXPECT_EQ(rig.PitchSource(), 1u);
}

// The walk callbacks are plain function pointers and cannot capture, so what they read and write
// lives at file scope.
std::vector<float> g_walkSet;
float g_walkDirection[2] = {0, 0};

TEST(CamRigOps, WalkDirection) {
    static const CamRigWalk walk = {[](float out[2]) { out[0] = g_walkDirection[0], out[1] = g_walkDirection[1]; },
                                    [](const float d[2]) { g_walkSet.assign(d, d + 2); }};
    CamRigSetWalk(&walk);
    CCamRig rig;
    g_walkSet.clear();
    rig.TurnCharacterToYaw();  // unset: nothing to turn to
    EXPECT_TRUE(g_walkSet.empty());
    EXPECT_FALSE(rig.IsFacingWalkDirection());

    rig.SetYaw(3.13f, true);
    const struct {
        // The limit lies between 0.0174 and 0.0176 radians, about one degree. The row at -3.14
        // needs the difference wrapped: it is 6.27 from 3.13 as plain numbers but only 0.013 round
        // the circle.
        float angle;
        bool facing;
    } cases[] = {{3.13f, true}, {3.13f + 0.0174f, true}, {3.13f - 0.0176f, false}, {-3.14f, true}, {0, false}};
    for (const auto& k : cases) {
        g_walkDirection[0] = std::cos(k.angle);
        g_walkDirection[1] = std::sin(k.angle);
        EXPECT_EQ(rig.IsFacingWalkDirection(), k.facing) << k.angle;
    }
    rig.TurnCharacterToYaw();
    ASSERT_EQ(g_walkSet.size(), 2u);
    EXPECT_FLOAT_EQ(g_walkSet[0], std::cos(3.13f));
    EXPECT_FLOAT_EQ(g_walkSet[1], std::sin(3.13f));
    // The walk table is set through a free function, not on the rig, so it would otherwise stay in
    // place for later tests.
    CamRigSetWalk(nullptr);
}

// A rig solved once over a map of the kind, for the edge cases below.
struct Scene {
    // The map holds a pointer to the world, so the world is declared first and destroyed after it.
    CamWorld world;
    std::unique_ptr<CamMap> map;
    CCamRig rig;
    explicit Scene(CamMapKind kind, bool grid = true) {
        BuildWorld(&world, kind);
        // The grid flag is set after BuildWorld, so the caller's choice stands whatever the
        // builder put there.
        world.grid = grid;
        map = std::make_unique<CamMap>(&world);
    }
};

float Dist(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(CamRigSolve, FirstSolveSnapsAndFarJumpsSnap) {
    Scene s(CAM_FLAT);
    CCamRig& rig = s.rig;
    const Vec3 at = {100, 200, -250};
    rig.Solve(0.01f, 1.5f, at, {0, 3}, 1.1f);
    // The yaw is still unset, so the first solve takes it from the direction: (0, 3) gives pi/2.
    // The solve also fills the saved yaw, without Remember.
    EXPECT_FLOAT_EQ(rig.CurrentYaw(), 1.5707964f);
    EXPECT_FLOAT_EQ(rig.SavedYaw(), 1.5707964f);
    EXPECT_FLOAT_EQ(rig.LookAt().y, 200);
    EXPECT_NEAR(Dist(rig.Eye(), rig.LookAt()), rig.CurrentDistance(), 0.01f);
    for (u32 t = 0; t < CAM_TIMER_COUNT; ++t)
        EXPECT_EQ(rig.Timer(CamRigTimer(t)), t == CAM_TIMER_RESET ? 0.01f : kInf);

    const struct {
        // Each move is added to the point of the row before. A jump is measured from the last
        // point passed in, not from the eased look-at: after the row of 499 the look-at trails by
        // 249.5, so -600 leaves it just 350.5 from the new point, and still it snaps.
        float move;
        bool snaps;
    } moves[] = {{500, true}, {499, false}, {-600, true}, {10, false}};
    Vec3 p = at;
    for (const auto& m : moves) {
        const Vec3 before = rig.LookAt();
        p.x += m.move;
        rig.Solve(0.05f, 1.5f, p, {1, 0}, 1.1f);
        EXPECT_EQ(rig.LookAt().x == p.x, m.snaps) << m.move;
        if (!m.snaps) {
            // A step of 0.05 s covers half the way, so the move of 499 advances the look-at by
            // 249.5.
            EXPECT_NEAR(rig.LookAt().x, before.x + m.move * 0.5f, 1e-3f);
        }
    }
}

TEST(CamRigSolve, RateEasingAndLimits) {
    Scene s(CAM_FLAT);
    CCamRig& rig = s.rig;
    rig.Solve(0.1f, 8, {0, -1500, -300}, {1, 0}, 1.1f);
    EXPECT_EQ(rig.SmoothingRate(), 8);
    rig.Solve(0.1f, 1.5f, {0, -1500, -300}, {1, 0}, 1.1f);
    // From 8 towards 1.5 the rate goes a tenth of the way in 0.1 s, to 7.35.
    EXPECT_FLOAT_EQ(rig.SmoothingRate(), 8 + (1.5f - 8) * 0.1f);
    rig.Solve(0.1f, 3, {0, -1500, -300}, {1, 0}, 1.1f);
    // A request for 3 is taken at once, though it too is below the 7.35 now held, so easing does
    // not follow from a falling rate alone.
    EXPECT_EQ(rig.SmoothingRate(), 3);
    // The solve clamps to the limits, the maximum last.
    rig.SetMaximumDistance(50);
    rig.SetMinimumDistance(100);
    // The limits cross here, and the distance of 400 ends at the maximum of 50 without being
    // raised to the minimum of 100.
    rig.Solve(0.1f, 3, {0, -1500, -300}, {1, 0}, 1.1f);
    EXPECT_EQ(rig.TargetDistance(), 50);
}

TEST(CamRigSolve, LookingUpKeepsTheEyeNearTheLookAtHeight) {
    Scene s(CAM_FLAT);
    CCamRig& rig = s.rig;
    rig.Zoom(1000, true);
    rig.ChangePitch(-0.6f, true);
    rig.SetFlags(CAM_RIG_FREE_FLY);
    // z grows downwards. At a pitch of 0.224 - 0.6 = -0.376 a distance of 750 would put the eye
    // about 275 below the look-at point; the solve holds it at 60 and shortens the distance.
    rig.Solve(0.1f, 1.5f, {0, -1500, -800}, {1, 0}, 1.1f);
    EXPECT_LT(rig.CurrentDistance(), 750);
    EXPECT_LE(rig.Eye().z - rig.LookAt().z, 60.01f);
    EXPECT_GE(rig.Eye().z - rig.LookAt().z, 59.9f);
}

TEST(CamRigSolve, SeaLevelLiftsBothEyesAndTheLookAt) {
    Scene s(CAM_PIT);
    CCamRig& rig = s.rig;
    rig.SetFlags(CAM_RIG_FREE_FLY | CAM_RIG_NO_SIGHT_PULL);
    rig.ChangePitch(-0.2f - 0.224f, true);
    rig.Solve(0.1f, 1.5f, {0, 0, 50}, {1, 0}, 1.1f);
    // L is first held at -20; the eye below it then lifts everything.
    const float drop = rig.CurrentDistance() * std::sin(0.2f);
    // The same limit of 60 below the look-at point is at work here: at a pitch of -0.2 it cuts the
    // distance from 400 to about 302.
    EXPECT_NEAR(drop, 60, 1e-3f);
    EXPECT_NEAR(rig.Eye().z, -20, 1e-3f);
    EXPECT_NEAR(rig.ReverseEye().z, -20, 1e-3f);
    // With the look-at at -20 the eye would be at -20 + 60 = 40. Raising it to -20 takes 60, and
    // the look-at goes up by as much, to -80.
    EXPECT_NEAR(rig.LookAt().z, -20 - drop, 1e-3f);
}

TEST(CamRigSolve, SightPull) {
    const struct {
        u32 flags;
        float zoom;
        bool pulled;
    } cases[] = {{0, 0, true}, {CAM_RIG_NO_SIGHT_PULL, 0, false}, {0, -350, false}};
    for (const auto& k : cases) {
        Scene s(CAM_FLAT);
        // The blocker is a wall at x = -200 from y = -500 to 500. The heading is +x, so the eye
        // sits behind the look-at point, at about -390 for a distance of 400, and a pull brings it
        // to the wall.
        s.world.blockers = {{-200, -500, -200, 500}};
        CCamRig& rig = s.rig;
        rig.SetFlags(k.flags | CAM_RIG_FREE_FLY);
        rig.SetMinimumDistance(40);
        rig.Zoom(k.zoom, true);
        rig.Solve(0.1f, 1.5f, {0, 0, -300}, {1, 0}, 1.1f);
        // The last row leaves a distance of 50, far short of the wall. The call count shows that
        // no sight test is made at all there, not merely that it found nothing.
        EXPECT_EQ(s.world.sightCalls > 0, k.pulled);
        if (s.world.sightCalls) {
            EXPECT_EQ(s.world.sightFlags, 4u);
        }
        EXPECT_EQ(std::fabs(rig.Eye().x + 200) < 0.01f, k.pulled) << rig.Eye().x;
    }
}

TEST(CamRigSolve, PushUpOnlyInsideTheMapAndOverAGrid) {
    // Eye points under a flat ground at -200, as a sphere of radius 50.
    const struct {
        // z grows downwards, so -100 is under the ground and the lift goes to -200 - 50 = -250.
        // The rows at -3072.5 and 3071 stand on either side of the map's edge.
        Vec3 eye;
        bool grid;
        float want;
    } cases[] = {
        {{100, 100, -100}, true, -250},
        {{100, 100, -300}, true, -300},    // already clear
        {{3100, 100, -100}, true, -100},   // outside the rectangle
        {{100, -3072.5f, -100}, true, -100},
        {{3071, 100, -100}, true, -250},   // on the last cell
        {{100, 100, -100}, false, -100},   // no height grid
    };
    for (const auto& k : cases) {
        Scene s(CAM_FLAT, k.grid);
        EXPECT_NEAR(CamRigPushAboveTerrain(k.eye, 50).z, k.want, 0.5f) << k.eye.x << " " << k.eye.y;
    }
}

TEST(CamRigSolve, ProfilePitch) {
    // Flat ground at -200; an eye 70 units out, sampled at 23.3, 46.7 and
    // 70 units; the sight line climbs 0.7 a unit. Ground 4 above the
    // look-at point rises above the ramped line only within 25 units.
    Scene s(CAM_FLAT);
    CCamRig& rig = s.rig;
    const float pitch = std::atan(0.7f);
    const struct {
        float lookAtZ;
        bool raised;
    } cases[] = {{-196, false}, {-190, true}};
    // Null on the first pass, as there is no earlier buffer to compare with.
    const Vec3* storage = nullptr;
    for (const auto& k : cases) {
        const float p = CamRigProfilePitch(&rig, {1, 0}, pitch, 70, {0, 0, k.lookAtZ});
        EXPECT_EQ(p > pitch + 1e-4f, k.raised) << k.lookAtZ;
        // The profile may raise the pitch but must not lower it.
        EXPECT_GE(p, pitch);
        // The four points are the look-at end and the three samples, 70 / 3 apart.
        EXPECT_EQ(rig.ProfileScratch().Count(), 4u);
        // The scratch is the rig's, reused.
        if (storage) {
            EXPECT_EQ(rig.ProfileScratch().Ptr(), storage);
        }
        storage = rig.ProfileScratch().Ptr();
    }
    // Nothing to do without a heading or in free flight.
    EXPECT_EQ(CamRigProfilePitch(&rig, {0, 0}, pitch, 70, {0, 0, -190}), pitch);
    rig.SetFlags(CAM_RIG_FREE_FLY);
    // The look-at height of -190 raised the pitch in the loop above, so an unchanged result here
    // shows that the flag stops the work.
    EXPECT_EQ(CamRigProfilePitch(&rig, {1, 0}, pitch, 70, {0, 0, -190}), pitch);
}

TEST(CamRigSolve, CinematicStep) {
    Scene s(CAM_FLAT);
    CCamRig& rig = s.rig;
    rig.CinematicStep(0.1f, {100, 0, -300}, {0, 0, -300}, 0.8f, true);
    EXPECT_EQ(rig.Eye().x, 100);  // unset smoothers snap
    // The reverse eye is the eye mirrored through the look-at point: 2 * 0 - 100.
    EXPECT_EQ(rig.ReverseEye().x, -100);
    // A quarter turn round the look-at point keeps the radius.
    rig.CinematicStep(0.05f, {0, 100, -300}, {0, 0, -300}, 0.8f, true);
    // Half of the quarter turn puts the eye near (70.7, 70.7). Blending the positions in a
    // straight line would give (50, 50) and pull the eye in to 70.7 from the look-at point.
    EXPECT_NEAR(Dist(rig.Eye(), {0, 0, -300}), 100, 1e-3f);
    EXPECT_NEAR(std::atan2(rig.Eye().y, rig.Eye().x), 0.5f * 1.5707964f, 1e-5f);
    // An eye on the look-at point is no NaN.
    rig.CinematicStep(0.05f, {0, 0, -300}, {0, 0, -300}, 0.8f, true);
    EXPECT_FALSE(std::isnan(rig.Eye().x) || std::isnan(rig.Eye().z));
    rig.CinematicStep(0.05f, {5, 6, -7}, {1, 2, -3}, 0.5f, false);
    EXPECT_EQ(rig.Eye().z, -7);
    EXPECT_EQ(rig.ReverseEye().x, -3);
    // Only x and y are mirrored, x being 2 * 1 - 5 = -3. The height is the eye's own; mirrored it
    // would be 1.
    EXPECT_EQ(rig.ReverseEye().z, -7);
    EXPECT_EQ(rig.Fov(), 0.5f);
}

TEST(CamRigMap, ProfileAndHeightGridForwarders) {
    TArray<Vec3> points;
    const float a[2] = {10, 20}, b[2] = {-50, 70};
    // The fields start at 1 so that the failed open below can be seen to clear the columns.
    MapHeightGrid grid = {1, 1, 1, 1};
    TileGridIter it;
    // Without a map: the two ends at altitude 0, no grid.
    points.Push({1, 2, 3});
    MapTerrainProfile(a, b, &points);
    // The point pushed beforehand is still counted, so the profile appends and a caller who wants
    // a fresh list must empty it first, as is done further down.
    ASSERT_EQ(points.Count(), 3u);
    EXPECT_EQ(points[1].x, 10);
    EXPECT_EQ(points[2].y, 70);
    EXPECT_EQ(points[2].z, 0);
    EXPECT_FALSE(MapHeightGridOpen(&grid));
    EXPECT_EQ(grid.columns, 0u);
    EXPECT_FALSE(MapHeightGridIter(&it, {0, 0, 1, 1}));

    CamWorld world;
    BuildWorld(&world, CAM_SLOPE);
    // The forwarders take no map argument; constructing this one is what makes them answer from
    // it.
    CamMap map(&world);
    points.SetCount(0);
    MapTerrainProfile(a, b, &points);
    // The two ends and two points between them; the last one is b, with the height of the ground
    // there.
    ASSERT_EQ(points.Count(), 4u);
    EXPECT_FLOAT_EQ(points[3].z, world.Surface(-50, 70));
    ASSERT_TRUE(MapHeightGridOpen(&grid));
    // Heights belong to cell corners, so there is one more of them each way than there are cells.
    EXPECT_EQ(grid.columns, kCells + 1);
    EXPECT_EQ(grid.rows, kCells + 1);
    ASSERT_TRUE(MapHeightGridIter(&it, {3, 4, 6, 6}));
    EXPECT_EQ(TileGridGetFloat(&it, 5, 5), world.H(5, 5));
    world.grid = false;
    EXPECT_FALSE(MapHeightGridOpen(&grid));
}

}  // namespace cam_rig_test
