// The map window camera against a single-precision reference written from its
// description, with the edge cases on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestOracle.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapwindowcameratest {

namespace {

using gmmapwindowkit::MapWindowScope;

// Checks the map window's cameras against a reference script and then against worked numbers for
// zoom, spring, follow point and map points. The reference test writes its tables into one script
// and later walks them again with a running line index, so both passes must keep the same order.
// The cameras read a shared context that MapWindowScope fakes: the region, clamp and follow point
// are set up when a camera is constructed, so the state has to be filled before that, while the
// zoom stays in the context and may change later.
struct Construction {
    const char* what;
    u32 whole;
    MapRect bounds;
    u32 instanceType;
    i32 a[4], b[4];
    i32 tag[2];
    i32 world[4];  // x0 y0 x1 y1
};

// Rows give the two rectangles a and b, the tag and the world. Negative entries are stored as
// unsigned in the mission record, so -10 becomes 4294967286; the last row uses this to form a
// region near the top of the range.
const Construction kConstructions[] = {
    {"whole map", 1, {-4800, -960, 14400, 3840}, 0, {}, {}, {}, {0, 0, 4000, 4000}},
    {"whole map, bounds not a pixel apart", 1, {10, 10, 50, 20}, 0, {}, {}, {}, {0, 0, 4000, 4000}},
    {"whole map, inverted bounds", 1, {100, 100, -5000, 50}, 0, {}, {}, {}, {0, 0, 4000, 4000}},
    {"rectangle A", 0, {}, 0, {100, 200, 300, 500}, {1, 2, 3, 4}, {7, 7}, {0, 0, 4000, 4000}},
    {"rectangle B with instance type 1", 0, {}, 1, {100, 200, 300, 500}, {1000, 2, 1300, 400}, {7, 7}, {0, 0, 4000, 4000}},
    {"A is zero: B", 0, {}, 0, {}, {1000, 2, 1300, 400}, {7, 7}, {0, 0, 4000, 4000}},
    {"B is zero under type 1: A", 0, {}, 1, {100, 200, 300, 500}, {}, {7, 7}, {0, 0, 4000, 4000}},
    {"degenerate at the tag", 0, {}, 0, {}, {}, {640, 320}, {0, 0, 4000, 4000}},
    {"no rectangle nor tag", 0, {}, 0, {}, {}, {}, {0, 0, 4000, 4000}},
    {"disjoint on x", 0, {}, 0, {5000, 10, 5200, 200}, {}, {}, {0, 0, 4000, 4000}},
    {"disjoint on y", 0, {}, 0, {10, 5000, 200, 5200}, {}, {}, {0, 0, 4000, 4000}},
    {"touching edges count as apart", 0, {}, 0, {4000, 10, 4200, 200}, {}, {}, {0, 0, 4000, 4000}},
    {"negative world origin (unsigned)", 0, {}, 0, {100, 200, 300, 500}, {}, {}, {-1000, -500, 7192, 7692}},
    {"huge region, no overflow", 0, {}, 0, {-10, -20, -2, -4}, {}, {}, {0, 0, 4000, 4000}},
};

// Turns corners into the origin and size that the record keeps: -1000 to 7192 becomes origin -1000
// and width 8192.
ConstWorldRecord WorldRow(const i32 r[4]) {
    ConstWorldRecord w{};
    w.originX = r[0];
    w.originY = r[1];
    w.width = r[2] - r[0];
    w.height = r[3] - r[1];
    return w;
}

// strtod also takes nan and inf, which reading a double from the stream may refuse. A word that is
// no number counts as 0 and still fills its field.
std::vector<double> Numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    std::string f;
    while (in >> f)
        v.push_back(std::strtod(f.c_str(), nullptr));
    return v;
}

// The tolerance grows with the value: 1e-6 near 0 and about 0.004 at 4000, in keeping with single
// precision.
void ExpectRow(const std::vector<double>& got, const std::string& want, const std::string& what) {
    const std::vector<double> w = Numbers(want);
    ASSERT_EQ(got.size(), w.size()) << what;
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_NEAR(got[i], w[i], 1e-6 * (1 + std::abs(w[i]))) << what << " field " << i << ": " << want;
}

TEST(GmMapWindowCameraTest, TablesAgreeWithTheReference) {
    std::ostringstream in;
    // Nine significant digits are enough to carry any float through text and back unchanged, so
    // the script works on the same inputs as the code.
    in.precision(9);
    for (const Construction& c : kConstructions) {
        in << "K " << c.whole << " " << c.bounds.x0 << " " << c.bounds.y0 << " " << c.bounds.x1 << " " << c.bounds.y1
           << " " << c.instanceType;
        for (i32 v : c.a)
            in << " " << v;
        for (i32 v : c.b)
            in << " " << v;
        in << " " << c.tag[0] << " " << c.tag[1];
        // The script gets the corners as GmMapWorldRect computes them from the record, not the
        // table's numbers, so the reference starts from what the camera sees.
        const GmMapRectI w = GmMapWorldRect(WorldRow(c.world));
        in << " " << w.x0 << " " << w.y0 << " " << w.x1 << " " << w.y1 << "\n";
    }
    struct ClampCase {
        u32 c[4];
        float vw, vh, zoom, px, py;
    };
    // 4294962296 is -5000 as unsigned, so the width 3192 - 4294962296 wraps to 8192. Other rows
    // have a clamp smaller than the view, an empty one, and a view a pixel short of the whole.
    const ClampCase clamps[] = {
        {{0, 0, 4000, 2000}, 800, 600, 1, 100, 100},     {{0, 0, 4000, 2000}, 800, 600, 2, 100, 1990},
        {{0, 0, 4000, 2000}, 800, 600, 3.5f, 2500, 700}, {{0, 0, 500, 2000}, 800, 600, 1, 10, 10},
        {{0, 0, 500, 300}, 800, 600, 1.5f, 9999, -50},   {{100, 100, 100, 100}, 800, 600, 1, 5, 5},
        {{4294962296u, 0, 3192, 900}, 800, 600, 1, 0, 0}, {{0, 0, 4000, 2000}, 7999, 3999, 1, 0, 0},
    };
    for (const ClampCase& c : clamps)
        in << "L " << c.c[0] << " " << c.c[1] << " " << c.c[2] << " " << c.c[3] << " " << c.vw << " " << c.vh << " "
           << c.zoom << " " << c.px << " " << c.py << "\n";
    struct ViewCase {
        float cx, cy, vw, vh, zoom, px, py, margin;
    };
    // A view of 400 around 500 reaches from 300 to 700; zoom 2 narrows it to 400 to 600, and a
    // margin of 25 moves the edge in to 325. After the first row the points lie on such an edge or
    // one pixel inside it.
    const ViewCase views[] = {
        {500, 500, 400, 200, 1, 500, 500, 0},   {500, 500, 400, 200, 1, 300, 500, 0},
        {500, 500, 400, 200, 1, 301, 500, 0},   {500, 500, 400, 200, 2, 401, 500, 0},
        {500, 500, 400, 200, 1, 325, 500, 25},  {500, 500, 400, 200, 1, 326, 450, 25},
        {500, 500, 400, 200, 1, 500, 425, 25},  {500, 500, 400, 200, 1, 500, 426, 25},
    };
    for (const ViewCase& v : views)
        in << "I " << v.cx << " " << v.cy << " " << v.vw << " " << v.vh << " " << v.zoom << " " << v.px << " " << v.py
           << " " << v.margin << "\n";
    struct PixelCase {
        u32 r[4];
        float b[4], wx, wy;
    };
    // 96 world units make a map pixel, so 19200 x 4800 fills the region of 200 x 50 in the third
    // row. The last two rows have an empty region, one away from the origin and one at it.
    const PixelCase pixels[] = {
        {{100, 200, 300, 500}, {-4800, -960, 14400, 3840}, 0, 0},
        {{100, 200, 300, 500}, {-4800, -960, 14400, 3840}, 1234.5f, -777.25f},
        {{0, 0, 200, 50}, {0, 0, 19200, 4800}, 19200, 4800},
        {{640, 320, 640, 320}, {0, 0, 19200, 4800}, 5000, 5000},
        {{0, 0, 0, 0}, {0, 0, 19200, 4800}, 5000, 5000},
    };
    for (const PixelCase& p : pixels)
        in << "P " << p.r[0] << " " << p.r[1] << " " << p.r[2] << " " << p.r[3] << " " << p.b[0] << " " << p.b[1]
           << " " << p.b[2] << " " << p.b[3] << " " << p.wx << " " << p.wy << "\n";
    struct FitCase {
        float sx, sy, cx, cy, r[4];
    };
    const FitCase fits[] = {
        {300, 200, 1000, 500, {50, 60, 350, 260}},    // placed whole: unchanged
        {300, 200, 1000, 500, {0, 60, 220, 260}},     // cut at the left: x0 < 1 and W < S.x
        {300, 200, 1000, 500, {0.5f, 0, 300, 150}},   // cut at left and top
        {300, 200, 1000, 500, {900, 700, 1000, 800}}, // cut at the right and bottom
    };
    for (const FitCase& f : fits)
        in << "F " << f.sx << " " << f.sy << " " << f.cx << " " << f.cy << " " << f.r[0] << " " << f.r[1] << " "
           << f.r[2] << " " << f.r[3] << "\n";
    const float frames[][7] = {
        {500, 400, 800, 600, 1, -1, -1}, {500, 400, 800, 600, 2.5f, 1, 1}, {500, 400, 800, 600, 3.5f, 0.25f, -0.5f}};
    for (const auto& u : frames)
        in << "U " << u[0] << " " << u[1] << " " << u[2] << " " << u[3] << " " << u[4] << " " << u[5] << " " << u[6]
           << "\n";

    int status = -1;
    const auto want =
        TestOracleLines("tests/Ui/MapGuildPanels/WorldMap/map_window_camera_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    // Both the script and the reading loops depend on this list of tables; a new table has to be
    // added in all three places. The check also keeps want[line++] within the output.
    const size_t total = std::size(kConstructions) + std::size(clamps) + std::size(views) + std::size(pixels) +
                         std::size(fits) + std::size(frames);
    ASSERT_EQ(want.size(), total);

    size_t line = 0;
    for (const Construction& c : kConstructions) {
        MapWindowScope scope;
        // Observing is enough for the map to count as whole, so these rows need neither picture
        // nor flag in the mission record.
        scope.state.observing = c.whole;
        scope.state.bounds = c.bounds;
        scope.state.instanceType = c.instanceType;
        scope.state.worldOverride = true;
        scope.state.worldRow = WorldRow(c.world);
        ConstMissionRecord& m = scope.Current();
        for (u32 i = 0; i < 4; ++i) {
            m.area[i] = static_cast<u32>(c.a[i]);
            m.area2[i] = static_cast<u32>(c.b[i]);
        }
        m.worldMapX = static_cast<u32>(c.tag[0]);
        m.worldMapY = static_cast<u32>(c.tag[1]);
        // Constructed last, once the context and the mission record are complete, since the
        // checked fields are read straight after construction.
        CMapWindowCameraZoom cam(0);
        ExpectRow({double(cam.region.x0), double(cam.region.y0), double(cam.region.x1), double(cam.region.y1),
                   double(cam.clamp.x0), double(cam.clamp.y0), double(cam.clamp.x1), double(cam.clamp.y1),
                   cam.follow.x, cam.follow.y},
                  want[line++], c.what);
    }
    MapWindowScope scope;
    CMapWindowCameraZoom cam(0);
    for (const ClampCase& c : clamps) {
        // The fields are written directly instead of through SetViewSize and SetCentre, so that
        // only the one function under test acts on them.
        cam.clamp = {c.c[0], c.c[1], c.c[2], c.c[3]};
        cam.viewSize = {c.vw, c.vh};
        // The zoom goes into the context because the zoom camera reads it from there and has no
        // copy to set.
        scope.state.zoom = c.zoom;
        const GmMapVec p = GmMapClampCentre(&cam, {c.px, c.py});
        ExpectRow({p.x, p.y}, want[line++], "clamp");
    }
    for (const ViewCase& v : views) {
        cam.current = {v.cx, v.cy};
        cam.viewSize = {v.vw, v.vh};
        scope.state.zoom = v.zoom;
        ExpectRow({GmMapIsPointInView(&cam, {v.px, v.py}, v.margin) ? 1.0 : 0.0}, want[line++], "in view");
    }
    for (const PixelCase& p : pixels) {
        cam.region = {p.r[0], p.r[1], p.r[2], p.r[3]};
        scope.state.bounds = {p.b[0], p.b[1], p.b[2], p.b[3]};
        const GmMapVec px = GmMapWorldToPixel(cam.region, {p.wx, p.wy});
        // The pixel is turned back into a world point, so one row checks both directions.
        const GmMapVec back = GmMapPixelToWorld(&cam, px);
        ExpectRow({px.x, px.y, back.x, back.y}, want[line++], "pixel");
    }
    for (const FitCase& f : fits) {
        CMapWindowCameraFixed fixed(0);
        // FitView takes the placed rectangle from the context and changes size and centre in
        // place.
        std::copy(std::begin(f.r), std::end(f.r), scope.state.screenRect);
        GmMapVec size{f.sx, f.sy}, centre{f.cx, f.cy};
        fixed.FitView(&size, &centre);
        ExpectRow({size.x, size.y, centre.x, centre.y}, want[line++], "fit");
    }
    for (const auto& u : frames) {
        cam.current = {u[0], u[1]};
        cam.viewSize = {u[2], u[3]};
        scope.state.zoom = u[4];
        const GmMapVec p = GmMapFramePointToPixel(&cam, u[5], u[6]);
        ExpectRow({p.x, p.y}, want[line++], "frame point");
    }
}

TEST(GmMapWindowCameraTest, ZoomSpringAndFixedCentre) {
    MapWindowScope scope;
    scope.PlaceAt(1000, 1000, 1400, 1200);
    CMapWindowCameraZoom cam(0);
    cam.SetViewSize(400, 300);
    // Zoom is stored in the context, clamped, and re-centres with snap.
    const float zooms[][2] = {{0.5f, 1}, {4, 3.5f}, {2.25f, 2.25f}, {NAN, 1}, {-7, 1}};
    for (const auto& z : zooms) {
        cam.SetZoom(z[0]);
        EXPECT_EQ(scope.state.zoom, z[1]) << z[0];
        EXPECT_EQ(cam.GetZoom(), z[1]);
        EXPECT_EQ(cam.current.x, cam.target.x);
    }
    EXPECT_TRUE(cam.SkipsCallout());

    // A spring step of no time changes nothing; a snapped camera stays put.
    cam.SetCentre({500, 600}, false);
    // A velocity other than 0 makes the check sharp: Step(0) must change neither position nor
    // velocity, while a sixtieth of a second must move the camera.
    cam.velocity = {3, -2};
    const GmMapVec before = cam.current;
    cam.Step(0);
    EXPECT_EQ(cam.current.x, before.x);
    EXPECT_EQ(cam.velocity.y, -2.0f);
    cam.Step(1.0f / 60);
    EXPECT_NE(cam.current.x, before.x);
    cam.velocity = {0, 0};
    // With no velocity and the position on its target the spring has nothing to pull, so ten steps
    // must leave it exactly in place.
    cam.SetCentre({cam.target.x, cam.target.y}, true);
    const GmMapVec snapped = cam.current;
    for (u32 k = 0; k < 10; ++k)
        cam.Step(0.1f);
    EXPECT_EQ(cam.current.x, snapped.x);
    EXPECT_EQ(cam.current.y, snapped.y);

    // The fixed camera ignores the point, reads zoom 1 and still writes the
    // shared zoom.
    CMapWindowCameraFixed fixed(0);
    fixed.SetViewSize(100, 100);
    fixed.SetCentre({5, 5}, false);
    // The centre of the placed region, (1000 + 1400) / 2 and (1000 + 1200) / 2, whatever point was
    // passed in.
    EXPECT_EQ(fixed.current.x, 1200.0f);
    EXPECT_EQ(fixed.current.y, 1100.0f);
    EXPECT_EQ(fixed.target.x, 1200.0f);
    fixed.SetZoom(3);
    EXPECT_EQ(fixed.GetZoom(), 1.0f);
    EXPECT_EQ(scope.state.zoom, 3.0f);
    EXPECT_FALSE(fixed.SkipsCallout());

    // The view every layer draws through.
    scope.state.zoom = 2;
    cam.SetViewSize(400, 300);
    cam.current = {600, 700};
    const GmMapView v = GmMapApplyView(&cam);
    // 400 / zoom 2 = 200 wide and 300 / 2 = 150 high. The translation is then -(600 - 100) = -500
    // in x and 700 + 75 = 775 in y.
    EXPECT_EQ(v.size.x, 200.0f);
    EXPECT_EQ(v.translate.x, -500.0f);
    EXPECT_EQ(v.translate.y, 775.0f);
}

TEST(GmMapWindowCameraTest, FollowAndMapPoints) {
    MapWindowScope scope;
    scope.state.bounds = {0, 0, 9600, 4800};
    ConstMissionRecord& m = scope.PlaceAt(100, 100, 300, 200);
    CMapWindowCameraZoom cam(0);
    EXPECT_EQ(cam.follow.x, 200.0f);
    EXPECT_EQ(cam.follow.y, 150.0f);

    // The focus agent, else the focus marker, else the stored point.
    scope.state.focusAgent = 9;
    scope.state.agentLive = true;
    scope.state.agentPos[0] = 960;
    scope.state.agentPos[1] = 4800 - 192;
    GmMapVec f = GmMapGetFollowPoint(&cam);
    // 960 / 96 = 10 pixels right of the region's left edge. World y grows upwards, so 192 units
    // below the top bound of 4800 is 2 pixels down from 100.
    EXPECT_EQ(f.x, 110.0f);
    EXPECT_EQ(f.y, 102.0f);
    // The focus agent stays set but is no longer live, which is what sends the camera on to the
    // marker.
    scope.state.agentLive = false;
    scope.state.focusMarker = 3;
    scope.state.markerExists = true;
    scope.state.markerPos[0] = 96;
    scope.state.markerPos[1] = 4800;
    f = GmMapGetFollowPoint(&cam);
    EXPECT_EQ(f.x, 101.0f);
    EXPECT_EQ(f.y, 100.0f);
    scope.state.markerExists = false;
    f = GmMapGetFollowPoint(&cam);
    // With agent and marker both gone, the point last found, from the marker, is still returned.
    EXPECT_EQ(f.x, 101.0f);
    scope.state.eye[0] = 9600;
    scope.state.eye[1] = 0;
    f = GmMapGetCameraPoint(&cam);
    // The camera point comes from the eye, not the focus: 9600 / 96 = 100 right and 4800 / 96 = 50
    // down from (100, 100).
    EXPECT_EQ(f.x, 200.0f);
    EXPECT_EQ(f.y, 150.0f);

    // Map points: tag raised by 35, else the rectangle's centre rounded
    // down, none on another continent, beyond the table or in an empty region.
    struct PointCase {
        u32 map;
        u32 world;
        i32 tag[2];
        i32 rect[4];
        float x, y;
    };
    const u32 here = GmMapRecWorld(m);
    // The tag (50, 20) gives 20 - 35 = -15. The rectangle 1, 1, 10, 8 has its centre at 5.5, 4.5
    // and gives 5, 4; -1.5 gives -2, so rounding goes down and not towards 0.
    const PointCase cases[] = {
        {40, here, {50, 20}, {1, 1, 9, 9}, 50, -15},
        {40, here, {0, 0}, {1, 1, 10, 8}, 5, 4},
        {40, here, {0, 0}, {-3, -3, 0, 0}, -2, -2},
        {40, here, {0, 0}, {0, 0, 0, 0}, GM_MAP_UNSET, GM_MAP_UNSET},
        {40, here + 1, {50, 20}, {}, GM_MAP_UNSET, GM_MAP_UNSET},
        {GM_MAP_NONE, here, {}, {}, GM_MAP_UNSET, GM_MAP_UNSET},
        {GM_MAP_NONE + 1, here, {}, {}, GM_MAP_UNSET, GM_MAP_UNSET},
        {0xFFFFFFFF, here, {}, {}, GM_MAP_UNSET, GM_MAP_UNSET},
    };
    for (const PointCase& c : cases) {
        // Only ids below GM_MAP_NONE have a record to replace; the others are there to show that
        // the lookup refuses them.
        if (c.map < GM_MAP_NONE) {
            ConstMissionRecord r = *ConstMissionGet(c.map);
            r.continent = c.world;
            r.worldMapX = static_cast<u32>(c.tag[0]);
            r.worldMapY = static_cast<u32>(c.tag[1]);
            for (u32 i = 0; i < 4; ++i)
                r.area[i] = static_cast<u32>(c.rect[i]);
            scope.state.rows[c.map] = r;
        }
        const GmMapVec p = GmMapGetMapPoint(cam.region, c.map);
        EXPECT_EQ(p.x, c.x) << c.map << " " << c.tag[0] << " " << c.rect[0];
        EXPECT_EQ(p.y, c.y) << c.map;
    }
    // Width 0 is enough for a region to be empty, although this one is 4 high.
    EXPECT_EQ(GmMapGetMapPoint({5, 5, 5, 9}, 40).x, GM_MAP_UNSET);

    // A current map beyond the table: an empty region, no crash.
    scope.state.mapId = 5000;
    CMapWindowCameraZoom lost(0);
    EXPECT_TRUE(GmMapRegionIsEmpty(lost.region));
    EXPECT_EQ(GmMapGetMapPoint({0, 0, 10, 10}, 40).x, GM_MAP_UNSET);
}

TEST(GmMapWindowCameraTest, WholeMapNeedsAFlaggedPictureInADistrictMap) {
    MapWindowScope scope;
    ConstMissionRecord& m = scope.Current();
    struct Case {
        u32 picture, flags, instanceType, observing;
        bool whole;
    };
    // Picture, flag and instance type 0 are needed together: each of the three middle rows lacks
    // one of them. The last row has none and is whole through observing alone.
    const Case cases[] = {
        {77, 0x40000, 0, 0, true}, {0, 0x40000, 0, 0, false}, {77, 0, 0, 0, false},
        {77, 0x40000, 1, 0, false}, {0, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        m.secondFile = c.picture;
        m.flags = c.flags;
        scope.state.instanceType = c.instanceType;
        scope.state.observing = c.observing;
        EXPECT_EQ(GmMapIsWholeMap(), c.whole) << c.picture << " " << c.flags << " " << c.instanceType;
    }
}

}  // namespace

}  // namespace gmmapwindowcameratest
