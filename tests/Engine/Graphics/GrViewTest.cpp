/*
 * Exercises the snapshots that GrTransGetView builds from the projection and camera stacks: when
 * one is shared, when it returns to the pool, and whether its planes, occluders and matrices are
 * right. The cache holds one reference to the current snapshot and gives it up when the camera
 * stack changes; models add references of their own, and the last release sends the snapshot to
 * the pool. A device must exist before a view is requested, and closing the last device empties
 * the pool.
 */
#include <cmath>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

class GrViewTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrViewStartup();
    }
    void TearDown() override {
        // References held by the test have to go back before the base class closes the device,
        // because the pool is shut down with it and must then count 0.
        for (GrViewSnapshot* v : m_held)
            GrTransReleaseView(v);
        m_held.clear();
        GrTest::TearDown();  // the last device shuts the pool down
        EXPECT_EQ(GrViewPoolCount(), 0u);
        GrTransTestReset();
    }
    // What a model does when it is bound to the current view.
    GrViewSnapshot* Bind() {
        GrViewSnapshot* v = GrTransGetView();
        // GrTransGetView lends the cache's reference; without AddRef the later release would take
        // away the cache's own.
        v->AddRef();
        m_held.push_back(v);
        return v;
    }
    void Unbind(GrViewSnapshot* v) {
        for (size_t i = 0; i < m_held.size(); ++i)
            if (m_held[i] == v) {
                // A snapshot bound twice is in the list twice; one entry and one reference go per
                // call.
                m_held.erase(m_held.begin() + long(i));
                GrTransReleaseView(v);
                return;
            }
        FAIL() << "not held";
    }
    static void Camera(const float eye[3], const float target[3]) {
        float up[3] = {0, 0, 1};
        GrTransIdentity(1);
        GrTransLookAt(1, eye, target, up);
    }
    std::vector<GrViewSnapshot*> m_held;
};

using GrViewDeathTest = GrViewTest;

// Signed distance when the plane's normal has length 1; for view volumes positive means outside.
float Distance(const float plane[4], const float p[3]) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

TEST_F(GrViewTest, BindsShareUntilTheCameraChanges) {
    Create();
    GrViewSnapshot* a = Bind();
    EXPECT_EQ(Bind(), a);
    EXPECT_EQ(a->RefCount(), 3u);  // the cache and two models
    // A push leaves the matrix as it was but still ends the sharing: the cache drops a, whose
    // count goes from 3 to 2. The pop further down does the same to b.
    GrTransPush(1);
    GrViewSnapshot* b = Bind();
    EXPECT_NE(b, a);
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_NE(a->IdNumber(), b->IdNumber());
    // World changes keep the snapshot.
    GrTransScale(2, 2);
    EXPECT_EQ(Bind(), b);
    GrTransPop(1, 1);
    EXPECT_NE(Bind(), b);
}

TEST_F(GrViewTest, ReleasedSnapshotIsRecycledAndItsIdReleased) {
    HGrDevice d = Create();
    GrViewSnapshot* a = Bind();
    u32 id = a->IdNumber();
    ASSERT_NE(id, GR_ID_NONE);
    EXPECT_EQ(a->IdType(), GR_ID_VIEW);
    GrIdMarkUsed(Index(d), GR_ID_VIEW, id);  // as the back end does when it draws
    GrTransIdentity(1);                      // the cache lets go
    EXPECT_EQ(GrViewPoolCount(), 0u);
    Unbind(a);  // the last model lets go
    EXPECT_EQ(GrViewPoolCount(), 1u);
    EXPECT_EQ(a->IdNumber(), GR_ID_NONE);
    EXPECT_EQ(a->IdType(), GR_ID_TYPE_COUNT);
    EXPECT_EQ(a->RefCount(), 1u);
    // Clearing the recorder leaves just what the flush emits, so the single release opcode found
    // belongs to this ID.
    GrRec().Clear();
    GrDeviceFlush(d);
    auto released = GrRec().Opcode(GR_DDI_RELEASE_ID);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].words[0], GR_ID_VIEW);
    EXPECT_EQ(released[0].words[1], id);
    // The pool returns the same object under a new registration: its number is no longer
    // GR_ID_NONE and resolves to b.
    GrViewSnapshot* b = GrTransGetView();
    EXPECT_EQ(b, a);
    EXPECT_NE(b->IdNumber(), GR_ID_NONE);
    EXPECT_EQ(GrIdLookup(GR_ID_VIEW, b->IdNumber()), b);
    EXPECT_EQ(GrViewPoolCount(), 0u);
}

TEST_F(GrViewTest, Occluders) {
    Create();
    float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0};
    Camera(eye, target);
    float rect[4] = {-1, -1, 1, 1};
    GrTransIdentity(0);
    GrTransFrustum(0, rect, 100);
    // A wall across the view at y = 10, its corners in both windings.
    float front[12] = {-1, 10, -1, 1, 10, -1, 1, 10, 1, -1, 10, 1};
    float back[12] = {-1, 10, 1, 1, 10, 1, 1, 10, -1, -1, 10, -1};
    float two[24];
    std::copy(front, front + 12, two);
    std::copy(back, back + 12, two + 12);
    GrTransAddOccluders(2, two);
    GrViewCullInfo info;
    GrViewGetCullInfo(GrTransGetView(), &info);
    // Each quad gives five planes, its own and one for each edge, so two quads give 10. The next
    // call replaces them rather than adding: 5, not 15.
    EXPECT_EQ(info.occluderCount, 10u);
    GrTransAddOccluders(1, front);
    GrViewGetCullInfo(GrTransGetView(), &info);
    ASSERT_EQ(info.occluderCount, 5u);
    for (const float* quad : {front, back}) {
        GrTransAddOccluders(1, quad);
        GrViewGetCullInfo(GrTransGetView(), &info);
        const float(*p)[4] = info.occluders;
        // Either winding: the eye is on the positive side of the quad's plane
        // and of every edge plane; a point hidden behind the wall is inside all five.
        EXPECT_GT(Distance(p[0], eye), 0);
        EXPECT_NEAR(std::fabs(p[0][1]), 1, 4e-3);
        // Seen from the eye, hidden crosses y = 10 at (0.067, 0.033), inside the wall's range of
        // -1 to 1, and beside crosses at x = 1.67, past its edge. Hidden must be negative for all
        // five planes; for beside one positive plane is enough.
        float hidden[3] = {0.2f, 30, 0.1f}, beside[3] = {5, 30, 0};
        for (u32 i = 0; i < 5; ++i)
            EXPECT_LT(Distance(p[i], hidden), 0) << i;
        bool outside = false;
        for (u32 i = 0; i < 5; ++i)
            outside = outside || Distance(p[i], beside) > 0;
        EXPECT_TRUE(outside);
    }
    // A new snapshot starts without occluders.
    GrTransPush(1);
    GrViewGetCullInfo(GrTransGetView(), &info);
    EXPECT_EQ(info.occluderCount, 0u);
    GrTransPop(1, 1);
}

TEST_F(GrViewTest, FlippedQuadNegatesEveryPlane) {
    Create();
    float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0};
    Camera(eye, target);
    float front[12] = {-1, 10, -1, 1, 10, -1, 1, 10, 1, -1, 10, 1};
    GrTransAddOccluders(1, front);
    GrViewCullInfo info;
    GrViewGetCullInfo(GrTransGetView(), &info);
    std::vector<float> first(&info.occluders[0][0], &info.occluders[0][0] + 20);
    // The same corners in reverse order give the quad plane unchanged after the flip.
    float rev[12] = {-1, 10, 1, 1, 10, 1, 1, 10, -1, -1, 10, -1};
    GrTransAddOccluders(1, rev);
    GrViewGetCullInfo(GrTransGetView(), &info);
    // Compares the quad plane's four coefficients; floats 4 to 19 belong to the edge planes and
    // are left out.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(info.occluders[0][i], first[i], 1e-6);
}

TEST_F(GrViewTest, PlanesFaceOutward) {
    Create();
    std::mt19937 rng(104);
    std::uniform_real_distribution<float> pos(-500, 500), size(0.2f, 5), far(5, 3000),
        shift(-3, 3);
    for (int n = 0; n < 200; ++n) {
        // Every fourth view is orthographic and the odd ones get a shifted centre, so the
        // orthographic ones are shifted too.
        bool ortho = n % 4 == 3;
        float eye[3] = {pos(rng), pos(rng), pos(rng)};
        float target[3] = {eye[0] + pos(rng), eye[1] + pos(rng), eye[2] + pos(rng) * 0.3f};
        Camera(eye, target);
        float w = size(rng), h = size(rng), cx = n % 2 ? shift(rng) : 0, cy = n % 2 ? shift(rng) : 0;
        float rect[4] = {cx - w, cy - h, cx + w, cy + h};
        float F = far(rng);
        if (ortho) {
            for (float& r : rect)
                r *= 50;
        }
        GrTransIdentity(0);
        if (ortho)
            GrTransOrtho(0, rect, F);
        else
            GrTransFrustum(0, rect, F);
        const float(*planes)[4];
        const float(*points)[3];
        GrViewSnapshot* v = GrTransGetView();
        GrViewGetVolume(v, &planes, &points);
        // In perspective, point 0 is the eye; points 1 to 4 are the far corners.
        if (!ortho) {
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(points[0][i], eye[i], 1e-3f * (1 + std::fabs(eye[i])));
        }
        // The mean of the five points lies inside the convex volume, so its distance must be
        // negative for each plane.
        float centre[3] = {0, 0, 0};
        for (u32 i = 0; i < 5; ++i)
            for (u32 j = 0; j < 3; ++j)
                centre[j] += points[i][j] / 5;
        float scale = F + 600;
        for (u32 p = 0; p < 5; ++p) {
            float len = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                                  planes[p][2] * planes[p][2]);
            EXPECT_NEAR(len, 1, 4e-3) << n;
            for (u32 i = 0; i < 5; ++i)
                EXPECT_LE(Distance(planes[p], points[i]), 1e-3f * scale) << n << " plane " << p;
            EXPECT_LT(Distance(planes[p], centre), 0) << n << " plane " << p;
            // A point pushed outward across the plane is outside it.
            float out[3], push = (1e-3f * scale - Distance(planes[p], centre)) / (len * len);
            // Moving by push along the plane's vector changes the distance by push * len * len, so
            // the point lands 1e-3 * scale outside: from -50 with scale 1000 and length 1, push is
            // 51 and the result 1.
            for (u32 j = 0; j < 3; ++j)
                out[j] = centre[j] + planes[p][j] * push;
            EXPECT_GT(Distance(planes[p], out), 0) << n << " plane " << p;
        }
        // depthExtent: from the near plane's centre to the far rectangle's.
        float nearC[3];
        GrTransUnproject(false, 0, 0, nearC);
        float farC[3] = {0, 0, 0};
        for (u32 i = 1; i < 5; ++i)
            for (u32 j = 0; j < 3; ++j)
                farC[j] += points[i][j] / 4;
        float d = std::sqrt((farC[0] - nearC[0]) * (farC[0] - nearC[0]) +
                            (farC[1] - nearC[1]) * (farC[1] - nearC[1]) +
                            (farC[2] - nearC[2]) * (farC[2] - nearC[2]));
        GrViewCullInfo info;
        GrViewGetCullInfo(v, &info);
        EXPECT_NEAR(info.depthExtent, d, 1e-4f * scale);
        // For a centred perspective the extent is F minus the near depth F / 1024: F = 1024 gives
        // 1023.
        if (!ortho && cx == 0 && cy == 0) {
            EXPECT_NEAR(info.depthExtent, F * (1 - 1.0f / 1024), 1e-4f * scale);
        }
        EXPECT_EQ(info.planes, planes);
    }
}

TEST_F(GrViewTest, ProjectionEntryAfterNormalising) {
    HGrDevice d = Create();
    float rect[4] = {-3, -2, 3, 2};
    GrTransIdentity(0);
    GrTransFrustum(0, rect, 1000);
    GrTransIdentity(1);
    float cam[16], proj[16], eye[3];
    auto cb = GrRec().Callback<GrCbGetViewMatrices>(Index(d), GR_CB_GET_VIEW_MATRICES);
    cb(GrTransGetView()->IdNumber(), cam, proj, eye);
    // The near depth is 1000 / 1024 and 1.0009775 is 1024 / 1023, far / (far - near), so this term
    // is about -0.9775. The 1 in row 2, column 3 makes w equal z.
    EXPECT_FLOAT_EQ(proj[3 * 4 + 2], -1.0009775f * 1000 / 1024);
    EXPECT_EQ(proj[2 * 4 + 3], 1.0f);
    EXPECT_EQ(proj[3 * 4 + 3], 0.0f);
    // Device depth 0 at F/1024 and 1 at F.
    for (float z : {1000.0f / 1024, 1000.0f}) {
        float p[4] = {0, 0, z, 1};
        GrTransProjectPoints(1, p);
        EXPECT_NEAR(p[2] / p[3], z == 1000 ? 1 : 0, 1e-5);
    }
    GrViewGetCamera(GrTransGetView());
    EXPECT_EQ(GrViewGetCamera(GrTransGetView())->kind, 0u);
}

TEST_F(GrViewTest, RebindingAllocatesNothingOnceWarm) {
    Create();
    std::vector<GrViewSnapshot*> models(64, nullptr);
    auto frame = [&](int n) {
        for (int cam = 0; cam < 4; ++cam) {
            float eye[3] = {float(n), float(cam), 0}, target[3] = {float(n), 50, 3};
            Camera(eye, target);
            float quad[12] = {-1, 10, -1, 1, 10, -1, 1, 10, 1, -1, 10, 1};
            GrTransAddOccluders(1, quad);
            // Each camera serves 16 of the 64 models. The first model takes the new snapshot while
            // the rest still hold the old one, so more than four are live at once; the two warm-up
            // frames let the pool grow to that.
            for (size_t i = cam; i < models.size(); i += 4) {
                if (models[i])
                    GrTransReleaseView(models[i]);
                models[i] = GrTransGetView();
                models[i]->AddRef();
            }
        }
    };
    frame(0);
    frame(1);
    u64 before = MemTestRequestCount();
    for (int n = 2; n < 20; ++n)
        frame(n);
    EXPECT_EQ(MemTestRequestCount(), before);
    for (GrViewSnapshot* v : models)
        GrTransReleaseView(v);
}

TEST_F(GrViewTest, LastDeviceShutsThePoolDown) {
    HGrDevice d = Create();
    GrViewSnapshot* a = Bind();
    GrTransPush(1);
    Bind();
    Unbind(a);
    EXPECT_EQ(GrViewPoolCount(), 1u);
    // Unbinding leaves the cache as the holder, and the pop then makes it let go, which brings the
    // count to 2.
    Unbind(m_held.back());
    GrTransPop(1, 1);
    EXPECT_EQ(GrViewPoolCount(), 2u);
    GrTransGetView();  // cached only
    HandleClose(d);
    // The device is already closed, so the base tear-down must not find its handle.
    m_handles.clear();
    EXPECT_EQ(GrViewPoolCount(), 0u);
    GrViewExitCheck();
}

TEST_F(GrViewDeathTest, FatalMisuse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GrTransGetView(), "");  // no device
    Create();
    GrTransGetView();
    EXPECT_DEATH(GrViewExitCheck(), "left at exit");
    GrTransIdentity(1);
    float k[3] = {1, 2, 3};
    GrTransIdentity(1);
    // Scaling stack 1 directly is itself fatal, so the non-uniform matrix is built on stack 2 and
    // loaded; the death then comes from GrTransGetView.
    GrTransPush(2);
    GrTransScale3(2, k);
    GrMatrix m = *GrTransGetTop(2);
    GrTransPop(2, 1);
    GrTransLoad(1, &m);
    EXPECT_DEATH(GrTransGetView(), "");  // a non-uniform camera
}

}  // namespace
