// Grid culling against fixed view volumes and numpy-sampled random ones,
// and the device hook's hold on the device across the interactive context.
#include <cmath>
#include <cstdio>
#include <vector>

#include "App/Evt.h"
#include "Base/rtl/Prop.h"
#include "Engine/Graphics/EvtGr.h"
#include "Engine/Graphics/GrCull.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrNewCount.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

struct V3 {
    float x, y, z;
};

// Writes the five points and their outward planes into the current
// snapshot, as the view code lays them out.
void SetVolume(const V3 p[5]) {
    // Point 0 is the eye and points 1 to 4 go round the far rectangle. The average of all five
    // lies inside the volume and later decides which way each plane faces.
    GrViewSnapshot* v = GrTransGetView();
    double c[3] = {0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        v->points[i][0] = p[i].x;
        v->points[i][1] = p[i].y;
        v->points[i][2] = p[i].z;
        c[0] += p[i].x / 5.0;
        c[1] += p[i].y / 5.0;
        c[2] += p[i].z / 5.0;
    }
    // Three points for each plane: four sides that share the eye, then the far face.
    const int faces[5][3] = {{0, 1, 4}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {1, 2, 3}};
    for (int f = 0; f < 5; ++f) {
        const V3 &a = p[faces[f][0]], &b = p[faces[f][1]], &d = p[faces[f][2]];
        double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        double w[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
        double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                       u[0] * w[1] - u[1] * w[0]};
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& k : n)
            k /= len;
        double off = -(n[0] * a.x + n[1] * a.y + n[2] * a.z);
        // The cross product's direction depends on the order of the points. If the centre comes
        // out in front of the plane, normal and offset are both negated, so the inside is negative
        // for all five.
        if (n[0] * c[0] + n[1] * c[1] + n[2] * c[2] + off > 0) {
            for (double& k : n)
                k = -k;
            off = -off;
        }
        // Negating a zero gives -0, and a tiny value can become zero as a float. Both are stored
        // as plain +0.
        for (int k = 0; k < 3; ++k)
            v->planes[f][k] = float(n[k]) == 0.0f ? 0.0f : float(n[k]);
        v->planes[f][3] = float(off);
    }
}

class GrCullTest : public GrTest {
protected:
    // Transforms are reset before the view starts and again after the test, so a volume written
    // into the snapshot does not reach the next test.
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrViewStartup();
        Create();
    }
    void TearDown() override {
        GrTest::TearDown();
        GrTransTestReset();
    }
};

using GrCullDeathTest = GrCullTest;

// Looking straight down on a far rectangle turned 45 degrees: the spans
// follow its edges, widest at the row edge nearer the middle.
TEST_F(GrCullTest, CameraAlongZOutlinesTheFarRectangle) {
    const V3 p[5] = {{0, 0, 1000}, {0, -400, 0}, {400, 0, 0}, {0, 400, 0}, {-400, 0, 0}};
    SetVolume(p);
    const float cell[2] = {64, 64};
    // Windows are half open: rows -9 to 8, which makes 18 spans, with row j at index j + 9.
    const i32 window[2] = {-9, 9};
    GrCullRowSpan spans[18];
    i32 rect[4];
    EXPECT_EQ(GrCullGrid(cell, window, spans, rect), rect);
    // The corners are 400 from the middle and 400 / 64 is 6.25, rounded outwards to -7 and 7. The
    // end is exclusive.
    EXPECT_EQ(rect[0], -7);
    EXPECT_EQ(rect[1], -7);
    EXPECT_EQ(rect[2], 7);
    EXPECT_EQ(rect[3], 7);
    for (i32 j = -9; j < 9; ++j) {
        SCOPED_TRACE(j);
        const GrCullRowSpan& s = spans[j + 9];
        if (j < -7 || j >= 7) {
            EXPECT_EQ(s.first, 0);
            EXPECT_EQ(s.end, 0);
            continue;
        }
        // The edge of the row nearer the middle is j * 64 for rows from 0 up and (j + 1) * 64
        // below. On it the rectangle reaches 400 - |y|: for row 2, y is 128 and x is 272, or 4.25
        // cells, so the span is -5 to 5.
        float y = j >= 0 ? float(j) * 64 : float(j + 1) * 64;
        float x = 400 - std::fabs(y);
        EXPECT_EQ(s.first, i32(std::floor(-x / 64)));
        EXPECT_EQ(s.end, i32(std::ceil(x / 64)));
    }
}

TEST_F(GrCullTest, VolumeBesideTheWindowStillGivesItsRectangle) {
    const V3 p[5] = {{0, 0, 1000}, {0, -400, 0}, {400, 0, 0}, {0, 400, 0}, {-400, 0, 0}};
    SetVolume(p);
    const float cell[2] = {64, 64};
    const i32 window[2] = {20, 26};
    GrCullRowSpan spans[6];
    for (auto& s : spans)
        s = {99, 99};
    i32 rect[4];
    GrCullGrid(cell, window, spans, rect);
    for (const auto& s : spans) {
        EXPECT_EQ(s.first, 0);
        EXPECT_EQ(s.end, 0);
    }
    // The rectangle describes the whole volume and is not cut to the window, which starts at row
    // 20.
    EXPECT_EQ(rect[0], -7);
    EXPECT_EQ(rect[3], 7);
    // No spans: an empty window and the rectangle alone.
    const i32 none[2] = {5, 5};
    i32 rect2[4] = {};
    EXPECT_EQ(GrCullGrid(cell, none, nullptr, rect2), rect2);
    EXPECT_EQ(rect2[2], 7);
}

// Edges parallel to the rows give no line; the rectangle limits every row,
// and negative coordinates round outwards.
TEST_F(GrCullTest, RowParallelEdgesAndNegativeCells) {
    const V3 p[5] = {{0, 0, 500}, {-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    SetVolume(p);
    const float cell[2] = {192, 192};
    const i32 window[2] = {-2, 2};
    GrCullRowSpan spans[4];
    i32 rect[4];
    GrCullGrid(cell, window, spans, rect);
    EXPECT_EQ(rect[0], -1);
    EXPECT_EQ(rect[1], -1);
    EXPECT_EQ(rect[2], 1);
    EXPECT_EQ(rect[3], 1);
    // The square reaches 10 to either side, far less than a cell of 192, so only rows -1 and 0 are
    // touched, in columns -1 and 0.
    const GrCullRowSpan want[4] = {{0, 0}, {-1, 1}, {-1, 1}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spans[i].first, want[i].first) << i;
        EXPECT_EQ(spans[i].end, want[i].end) << i;
    }
}

// Horizontal camera along +y: the side and far faces are vertical. The two
// eye-to-corner edges of each side face give one line (counted once); the
// far edges give none, so the far side is the bounding box's.
TEST_F(GrCullTest, HorizontalCameraIsLimitedLeftAndRightOnly) {
    const V3 p[5] = {{0, 0, 0}, {-500, 1000, 300}, {500, 1000, 300}, {500, 1000, -300},
                     {-500, 1000, -300}};
    SetVolume(p);
    // The two sizes differ, so mixing up column width and row height would show.
    const float cell[2] = {70, 64};
    const i32 window[2] = {0, 16};
    GrCullRowSpan spans[16];
    i32 rect[4];
    GrCullGrid(cell, window, spans, rect);
    EXPECT_EQ(rect[0], -8);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], 8);
    EXPECT_EQ(rect[3], 16);
    for (i32 j = 0; j < 16; ++j) {
        // The volume widens away from the eye, so a row is widest at its far edge, where the half
        // width is y / 2, at most 500. Row 3 ends at 256, giving 128, or 1.83 cells, so its span
        // is -2 to 2. Row 15 would give 512 and is held to 500.
        float x = std::fmin(float(j + 1) * 64 / 2, 500.0f);
        EXPECT_EQ(spans[j].first, i32(std::floor(-x / 70))) << j;
        EXPECT_EQ(spans[j].end, i32(std::ceil(x / 70))) << j;
    }
}

TEST_F(GrCullTest, AllocatesNothing) {
    const V3 p[5] = {{0, 0, 1000}, {0, -400, 0}, {400, 0, 0}, {0, 400, 0}, {-400, 0, 0}};
    SetVolume(p);
    const float cell[2] = {64, 64};
    const i32 window[2] = {-9, 9};
    GrCullRowSpan spans[18];
    i32 rect[4];
    // The counter is read after the volume is set up, so only the culling calls are measured.
    u64 before = GrTestNewCount();
    for (int i = 0; i < 10; ++i)
        GrCullGrid(cell, window, spans, rect);
    EXPECT_EQ(GrTestNewCount(), before);
}

TEST_F(GrCullDeathTest, BadArgumentsAreFatal) {
    // In turn: a cell of zero width, no spans for a window that has a row, and no rectangle. The
    // last is fatal even when the window is empty.
    const float bad[2] = {0, 64};
    const float good[2] = {64, 64};
    const i32 window[2] = {0, 1};
    GrCullRowSpan spans[1];
    i32 rect[4];
    EXPECT_DEATH(GrCullGrid(bad, window, spans, rect), "GrCull");
    EXPECT_DEATH(GrCullGrid(good, window, nullptr, rect), "GrCull");
    const i32 empty[2] = {0, 0};
    EXPECT_DEATH(GrCullGrid(good, empty, nullptr, nullptr), "GrCull");
}

// Random volumes from numpy: every ground point under a volume lies within
// its row's span and the rectangle, and no span is wider than the rectangle.
TEST_F(GrCullTest, SpansHoldEverySampledPoint) {
    FILE* f = std::fopen(GR_CULL_ORACLE, "rb");
    ASSERT_NE(f, nullptr);
    u32 cases = 0;
    ASSERT_EQ(std::fread(&cases, 4, 1, f), 1u);
    ASSERT_GT(cases, 0u);
    const float cell[2] = {192, 192};
    for (u32 k = 0; k < cases; ++k) {
        SCOPED_TRACE(k);
        float pts[5][3], planes[5][4];
        u32 n = 0;
        ASSERT_EQ(std::fread(pts, sizeof pts, 1, f), 1u);
        ASSERT_EQ(std::fread(planes, sizeof planes, 1, f), 1u);
        ASSERT_EQ(std::fread(&n, 4, 1, f), 1u);
        std::vector<float> xy(n * 2);
        ASSERT_EQ(std::fread(xy.data(), 4, xy.size(), f), xy.size());
        GrViewSnapshot* v = GrTransGetView();
        // The planes are taken from the file as they are, so SetVolume plays no part in this test.
        std::memcpy(v->points, pts, sizeof pts);
        std::memcpy(v->planes, planes, sizeof planes);
        i32 rect[4];
        // The first call, with an empty window, only finds the rectangle. It then sizes a window
        // with two spare rows at both ends for the call that fills the spans.
        const i32 probe[2] = {0, 0};
        GrCullGrid(cell, probe, nullptr, rect);
        const i32 window[2] = {rect[1] - 2, rect[3] + 2};
        std::vector<GrCullRowSpan> spans(size_t(window[1] - window[0]));
        GrCullGrid(cell, window, spans.data(), rect);
        for (const GrCullRowSpan& s : spans) {
            // Rows without cells are stored as 0, 0. That need not lie inside the rectangle, so
            // they are left out of the check.
            if (s.first == 0 && s.end == 0)
                continue;
            EXPECT_GE(s.first, rect[0]);
            EXPECT_LE(s.end, rect[2]);
        }
        for (u32 i = 0; i < n; ++i) {
            // The floor is needed for negative coordinates: -1 / 192 cast directly would give cell
            // 0, but the point lies in cell -1.
            i32 cx = i32(std::floor(xy[2 * i] / 192.0f));
            i32 cy = i32(std::floor(xy[2 * i + 1] / 192.0f));
            ASSERT_GE(cy, rect[1]);
            ASSERT_LT(cy, rect[3]);
            ASSERT_GE(cx, rect[0]);
            ASSERT_LT(cx, rect[2]);
            // The row was just checked against the rectangle, and the window is wider than that,
            // so the index stays in range.
            const GrCullRowSpan& s = spans[size_t(cy - window[0])];
            ASSERT_GE(cx, s.first) << "sample " << i;
            ASSERT_LT(cx, s.end) << "sample " << i;
        }
    }
    std::fclose(f);
}

// The device hook against a real interactive context, run by hand.
u32 g_now = 1000;
// The scheduler's clock for these tests. It moves only when Run advances g_now, so timing does not
// depend on the machine.
u32 Now() {
    return g_now;
}
void NoStart(EvtCallRecord*, const void*) {}

// Drives one interactive context by hand. Scheduling happens only inside Run, so a test decides
// exactly when the context works and when it ends.
class GrDeviceHookTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        EvtTestSetManual(true);
        EvtTestSetClock(Now);
        ctx = EvtContextCreate(EVT_CTX_INTERACTIVE, NoStart, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(EvtSchedule(ctx), 1u);
        Run();
    }
    void TearDown() override {
        // A test that has already destroyed its context leaves ctx null, so it is not closed
        // twice.
        if (ctx)
            Destroy();
        EvtTestSetClock(nullptr);
        EvtTestReset();
        GrTest::TearDown();
    }
    // One scheduler pass at the current time, after which the clock moves on by 20 for the next.
    void Run() {
        EvtScheduler(g_now, 1);
        g_now += 20;
    }
    // EvtClose takes no context, so ctx is made current through its property context first.
    // Closing takes further passes to finish; the limit of 100 keeps a context that never ends
    // from hanging the test.
    void Destroy() {
        PropSetContext(EvtGetPropContext(ctx));
        EvtClose();
        PropSetContext(nullptr);
        for (int i = 0; i < 100 && EvtContextCount() > 0; ++i)
            Run();
        ctx = nullptr;
    }
    static u32 Refs(HGrDevice d) { return GrIdFromHandle(GR_ID_DEVICE, d)->RefCount(); }
    EvtContext* ctx = nullptr;
};

using GrDeviceHookDeathTest = GrDeviceHookTest;

// Setting the device adds one reference, an ordinary pass leaves it alone, and the end of the
// context gives it back. A close after that finds no device set and is fatal.
TEST_F(GrDeviceHookTest, ContextEndReleasesExactlyOneReference) {
    HGrDevice d = Create();
    u32 before = Refs(d);
    // Clears what creating the device recorded, so that the single settings call counted below
    // comes from EvtGrSetDevice.
    GrRec().Clear();
    EvtGrSetDevice(d);
    EXPECT_EQ(Refs(d), before + 1);
    EXPECT_EQ(GrRec().Opcode(GR_DDI_APPLY_SETTINGS).size(), 1u);  // validated at once
    Run();
    EXPECT_EQ(Refs(d), before + 1);
    Destroy();
    EXPECT_EQ(Refs(d), before);
    EXPECT_DEATH(EvtGrCloseDevice(), "EvtGr");
}

TEST_F(GrDeviceHookDeathTest, MisuseAndRefusalAreFatal) {
    HGrDevice d = Create();
    EXPECT_DEATH(EvtGrSetDevice(nullptr), "EvtGr");
    // A second set without a close between is fatal, even for the same device. The first set
    // happens in the child process too, so this process still has no device when the last check
    // runs.
    EXPECT_DEATH(
        {
            EvtGrSetDevice(d);
            EvtGrSetDevice(d);
        },
        "EvtGr");
    GrDeviceSelectBank(d, 0);
    // Makes the back end refuse the settings, so the check that EvtGrSetDevice runs at once fails.
    GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_APPLY_SETTINGS] = GR_DDI_NOT_SUPPORTED;
    EXPECT_DEATH(EvtGrSetDevice(d), "Failed to validate Gr device");
}

}  // namespace
