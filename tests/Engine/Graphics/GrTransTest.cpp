/*
 * Drives the matrix stacks through their public calls and checks the results against the numpy
 * reference, by round trips through the projection, and by small cases worked by hand. The stacks
 * are shared by the whole process, so the fixture resets them around each test and some tests
 * reset again between cases. Stack 0 holds the projection, whose inverse is kept in step in a
 * record of its own, and stack 1 holds the camera. Forbidden calls run in death tests, and the
 * last test reads finished view matrices through the device callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Graphics/GrTransOracle.h"

namespace {
using namespace grtrans_oracle;

// The positions are the codes stored in the oracle file, so inserting or reordering a name would
// make Apply replay the wrong calls.
enum {
    IDENTITY, PUSH, POP, PUSH_ANC, MUL_ROWS, TRANSLATE, ROTATE, SCALE, SCALE3, SCALE_OFF,
    FRUSTUM, PERSPECTIVE, ORTHO, LOOK_AT, REMAP, INVERT
};

// Replays one recorded call on stack 0. Counts and flags travel as floats, hence the casts for POP
// and PUSH_ANC and the nonzero test for REMAP. FAIL returns from this function only, so the
// caller's loop goes on after an unknown code.
void Apply(const Op& op) {
    const float* a = op.a;
    switch (op.code) {
    case IDENTITY: GrTransIdentity(0); break;
    case PUSH: GrTransPush(0); break;
    case POP: GrTransPop(0, u32(a[0])); break;
    case PUSH_ANC: GrTransPushFromAncestor(0, u32(a[0])); break;
    case MUL_ROWS: GrTransMultiplyRows(0, a, a + 4, a + 8); break;
    case TRANSLATE: GrTransTranslate(0, a); break;
    case ROTATE: GrTransRotate(0, a, a[3]); break;
    case SCALE: GrTransScale(0, a[0]); break;
    case SCALE3: GrTransScale3(0, a); break;
    case SCALE_OFF: GrTransScaleOffset(0, a, a + 3); break;
    case FRUSTUM: GrTransFrustum(0, a, a[4]); break;
    case PERSPECTIVE: GrTransPerspective(0, a[0], a[1]); break;
    case ORTHO: GrTransOrtho(0, a, a[4]); break;
    case LOOK_AT: GrTransLookAt(0, a, a + 3, a + 6); break;
    case REMAP: GrTransRemapRect(0, a, a + 4, a + 8, a + 10, a[12] != 0); break;
    case INVERT: GrTransInvert(0); break;
    default: FAIL() << "unknown op " << op.code;
    }
}

double MaxAbs(const double* m, u32 n) {
    double r = 0;
    for (u32 i = 0; i < n; ++i)
        r = std::max(r, std::fabs(m[i]));
    return r;
}

class GrTransTest : public ::testing::Test {
protected:
    void SetUp() override { GrTransTestReset(); }
    void TearDown() override { GrTransTestReset(); }
};

using GrTransDeathTest = GrTransTest;

TEST_F(GrTransTest, InverseRecordFollowsRandomSequences) {
    const Oracle& o = LoadOracle();
    ASSERT_EQ(o.sequences.size(), 300u);
    for (size_t si = 0; si < o.sequences.size(); ++si) {
        const Sequence& s = o.sequences[si];
        GrTransTestReset();
        for (const Op& op : s.ops)
            Apply(op);
        const GrMatrix* top = GrTransGetTop(0);
        const GrTransRecord* inv = GrTransGetRecord(GR_TRANS_INVERSE);
        const GrTransRecord* fwd = GrTransGetRecord(0);
        // Pushes and pops on stack 0 must be mirrored in the inverse record, or a later pop would
        // pair a matrix with the inverse of another level.
        ASSERT_EQ(inv->depth, fwd->depth) << si;
        const GrMatrix& m5 = inv->entries[inv->current];
        const float* t = &top->m[0][0];
        const float* i5 = &m5.m[0][0];
        // The tolerance grows with length and conditioning: 9 operations and cond 10 give 1e-7 *
        // 10 * 10 = 1e-5, multiplied again by the largest element when that exceeds 1.
        double scale = MaxAbs(s.top, 12), iscale = MaxAbs(s.inverse, 12);
        // Float rounding grows with the conditioning of the tops on the way.
        double tol = 1e-7 * double(s.ops.size() + 1) * s.cond;
        for (u32 k = 0; k < 12; ++k) {
            EXPECT_NEAR(t[k], s.top[k], tol * std::max(1.0, scale)) << si << " top " << k;
            EXPECT_NEAR(i5[k], s.inverse[k], tol * std::max(1.0, iscale)) << si << " inv " << k;
        }
        // Record 5's top times stack 0's top is the identity.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) {
                // Both matrices lack their fourth row, taken as 0 0 0 1, so column 3 starts from
                // the inverse's own translation and the others from 0.
                double v = (c == 3 ? double(m5.m[r][3]) : 0.0);
                for (u32 j = 0; j < 3; ++j)
                    v += double(m5.m[r][j]) * top->m[j][c];
                double want = (r == c) ? 1.0 : 0.0;
                EXPECT_NEAR(v, want, tol * std::max(1.0, scale * iscale)) << si << " " << r << c;
            }
    }
}

// Takes a screen point to camera space with GrTransUnproject, to world space through stack 1, then
// back with GrTransProjectPoints, and expects the starting x and y.
TEST_F(GrTransTest, ProjectionRoundTrip) {
    struct Case {
        const char* name;
        bool ortho;
        float rect[4];
        float depth;
    } cases[] = {
        {"centred", false, {-2, -1.5f, 2, 1.5f}, 500},
        {"off-centre", false, {-1, -3, 3, 0.5f}, 80},
        {"orthographic", true, {-10, -6, 30, 14}, 200},
    };
    std::mt19937 rng(58);
    std::uniform_real_distribution<float> u(-20, 20);
    for (const Case& c : cases) {
        GrTransTestReset();
        GrTransIdentity(0);
        if (c.ortho)
            GrTransOrtho(0, c.rect, c.depth);
        else
            GrTransFrustum(0, c.rect, c.depth);
        GrTransIdentity(1);
        // A turned camera at the origin: the near rectangle is tiny, and a
        // far-away eye would drown it in rounding.
        float eye[3] = {0, 0, 0}, target[3] = {u(rng), u(rng), u(rng)};
        float up[3] = {0, 0, 1};
        GrTransLookAt(1, eye, target, up);
        // Orthographic cases start at far = 1 and so skip the near rectangle. Steps of 0.25 from
        // -1 to 1 give 9 x 9 points.
        for (int far = c.ortho ? 1 : 0; far <= 1; ++far)
            for (float x = -1; x <= 1.001f; x += 0.25f)
                for (float y = -1; y <= 1.001f; y += 0.25f) {
                    float w[3];
                    GrTransUnproject(far != 0, x, y, w);
                    GrTransTransformPoints(1, false, 1, w);
                    float p[4] = {w[0], w[1], w[2], 1};
                    GrTransProjectPoints(1, p);
                    EXPECT_NEAR(p[0] / p[3], x, 1e-4) << c.name << " far " << far;
                    EXPECT_NEAR(p[1] / p[3], y, 1e-4) << c.name << " far " << far;
                    if (!c.ortho) {
                        EXPECT_NEAR(p[2] / p[3], far ? 1.0 : 0.0, 1e-4) << c.name;
                    }
                }
    }
}

TEST_F(GrTransTest, EdgeCases) {
    // The record addresses are fetched once and used across resets, so a record must stay where it
    // is.
    const GrTransRecord* r2 = GrTransGetRecord(2);
    const GrTransRecord* r0 = GrTransGetRecord(0);
    struct Case {
        const char* name;
        void (*run)();
        void (*check)();
    };
    // Lambdas without captures convert to plain function pointers but cannot use the locals above;
    // statics give them the two records.
    static const GrTransRecord* s2;
    static const GrTransRecord* s0;
    s2 = r2;
    s0 = r0;
    Case cases[] = {
        {"fresh: identity at 0; identity writes entry 1",
         [] {
             for (u32 s = 0; s <= 5; ++s)
                 EXPECT_EQ(GrTransGetRecord(s)->current, 0u);
             GrTransScale(2, 3);
             // The scale appended entry 1 and the identity overwrites it, leaving entry 0 as the
             // untouched identity.
             GrTransIdentity(2);
         },
         [] {
             EXPECT_EQ(s2->current, 1u);
             EXPECT_EQ(s2->entries[0].m[0][0], 1.0f);
             EXPECT_EQ(s2->entries[0].kind, 0u);
         }},
        {"push, three appends, pop",
         [] {
             GrTransScale(2, 2);
             GrTransPush(2);
             float axis[3] = {0, 0, 1};
             GrTransRotate(2, axis, 1);
             GrTransScale(2, 3);
             GrTransRotate(2, axis, 2);
             // The scale took entry 1, the push took none, and the three calls after it appended
             // one each: 1 + 3 = 4. The pop drops back to entry 1 with its factor 2.
             EXPECT_EQ(s2->current, 4u);
             GrTransPop(2, 1);
         },
         [] {
             EXPECT_EQ(s2->current, 1u);
             EXPECT_EQ(GrTransGetTop(2)->m[0][0], 2.0f);
         }},
        {"two translations share one entry; after a push one appends",
         [] {
             float v[3] = {1, 2, 3};
             GrTransTranslate(2, v);
             GrTransTranslate(2, v);
             // z reaches 3 + 3 = 6 in entry 1. After the push the next translation must go to
             // entry 2 (6 + 3 = 9), since writing in place would destroy the value a pop restores.
             EXPECT_EQ(s2->current, 1u);
             GrTransPush(2);
             GrTransTranslate(2, v);
         },
         [] {
             EXPECT_EQ(s2->current, 2u);
             EXPECT_EQ(GrTransGetTop(2)->m[2][3], 9.0f);
             EXPECT_EQ(s2->entries[1].m[2][3], 6.0f);
         }},
        {"stack 3 takes any scale",
         [] {
             // Stack 2 dies on 0 and 10000 in FatalLimits; here negative, zero and huge factors
             // each append an entry.
             GrTransScale(3, -5);
             GrTransScale(3, 0);
             GrTransScale(3, 20000);
         },
         [] { EXPECT_EQ(GrTransGetRecord(3)->current, 3u); }},
        {"(1, 1, 1) is scaled, (1, 1, 1.2) non-uniform",
         [] {
             float a[3] = {1, 1, 1}, b[3] = {1, 1, 1.2f};
             GrTransScale3(2, a);
             EXPECT_EQ(GrTransGetTop(2)->kind, 0x02u);
             GrTransIdentity(2);
             GrTransScale3(2, b);
         },
         [] { EXPECT_EQ(GrTransGetTop(2)->kind, 0x06u); }},
        {"frustum flags 0x06 centred, 0x0E off-centre",
         [] {
             float c[4] = {-2, -1, 2, 1}, o[4] = {-1, -1, 3, 1};
             GrTransFrustum(0, c, 100);
             EXPECT_EQ(GrTransGetTop(0)->kind, 0x06u);
             GrTransIdentity(0);
             // x runs from -1 to 3, so the rectangle's centre lies at 1 and bit 0x08 joins the
             // centred flags.
             GrTransFrustum(0, o, 100);
         },
         [] { EXPECT_EQ(GrTransGetTop(0)->kind, 0x0Eu); }},
        {"far-rectangle corners and the near point",
         [] {
             float rect[4] = {-4, -3, 4, 3};
             GrTransFrustum(0, rect, 250);
         },
         [] {
             for (float sx : {-1.0f, 1.0f})
                 for (float sy : {-1.0f, 1.0f}) {
                     float p[3];
                     // The rectangle is given at the far depth: sx = 1, sy = -1 must give (4, -3,
                     // 250). The near depth is 1/1024 of it, about 0.244, and the slopes are half
                     // extents over depth, 4 / 250 = 0.016 and 3 / 250 = 0.012.
                     GrTransUnproject(true, sx, sy, p);
                     EXPECT_FLOAT_EQ(p[0], 4 * sx);
                     EXPECT_FLOAT_EQ(p[1], 3 * sy);
                     EXPECT_FLOAT_EQ(p[2], 250);
                 }
             float n[3];
             GrTransUnproject(false, 0, 0, n);
             EXPECT_FLOAT_EQ(n[0], 0);
             EXPECT_FLOAT_EQ(n[1], 0);
             EXPECT_FLOAT_EQ(n[2], 250.0f / 1024);
             float slopes[2];
             GrTransGetProjectionSlopes(slopes);
             EXPECT_FLOAT_EQ(slopes[0], 4.0f / 250);
             EXPECT_FLOAT_EQ(slopes[1], 3.0f / 250);
         }},
        {"look-at up of length 1.005 passes",
         [] {
             float e[3] = {0, 0, 0}, t[3] = {0, 10, 0}, up[3] = {0, 0, 1.005f};
             GrTransLookAt(2, e, t, up);
         },
         [] { EXPECT_EQ(GrTransGetTop(2)->kind, 0x01u); }},
        {"screen ray is a unit world direction",
         [] {
             float rect[4] = {-1, -1, 1, 1};
             GrTransFrustum(0, rect, 10);
             float e[3] = {5, 5, 5}, t[3] = {5, 15, 5}, up[3] = {0, 0, 1};
             GrTransLookAt(1, e, t, up);
         },
         [] {
             float d[3];
             GrTransScreenRay(0, 0, d);
             EXPECT_NEAR(d[0], 0, 1e-6);
             EXPECT_NEAR(d[1], 1, 4e-3);
             EXPECT_NEAR(d[2], 0, 1e-6);
         }},
        {"a scaled camera inverts with the scale corrected",
         [] {
             GrTransScale(2, 2);
             float v[3] = {1, 0, 0};
             GrTransTranslate(2, v);
         },
         [] {
             float p[3] = {7, 4, 2};
             // The stack maps x to 2(x + 1) = 2x + 2, so the inverse takes 7 to (7 - 2) / 2 = 2.5.
             // Directions ignore the translation: 2 becomes 4.
             GrTransTransformPoints(2, true, 1, p);
             EXPECT_FLOAT_EQ(p[0], 2.5f);
             EXPECT_FLOAT_EQ(p[1], 2.0f);
             EXPECT_FLOAT_EQ(p[2], 1.0f);
             float d[3] = {2, 0, 0};
             GrTransTransformDirections(2, false, 1, d);
             EXPECT_FLOAT_EQ(d[0], 4.0f);
         }},
        {"invert of a pushed level gives its inverse",
         [] {
             GrTransPush(2);
             float k[3] = {2, 4, 8};
             GrTransScale3(2, k);
             // Inverting consumes the push: depth returns to 0 and the inverse stays as the top,
             // 1/4 and 1/8 for factors 4 and 8.
             GrTransInvert(2);
         },
         [] {
             EXPECT_EQ(s2->depth, 0u);
             EXPECT_FLOAT_EQ(GrTransGetTop(2)->m[1][1], 0.25f);
             EXPECT_FLOAT_EQ(GrTransGetTop(2)->m[2][2], 0.125f);
         }},
        {"load leaves the inverse record alone",
         [] {
             GrMatrix m;
             GrMatrixIdentity(&m);
             m.m[0][0] = 3;
             // GrTransLoad skips the upkeep of the inverse, so after it the inverse record no
             // longer matches stack 0.
             GrTransLoad(0, &m);
         },
         [] {
             EXPECT_EQ(s0->current, 1u);
             EXPECT_EQ(GrTransGetRecord(GR_TRANS_INVERSE)->current, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrTransTestReset();
        c.run();
        c.check();
    }
}

TEST_F(GrTransDeathTest, FatalLimits) {
    // This style starts the binary afresh for a death check and runs the test up to that
    // statement, so the child's stacks hold what the preceding lines built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float one[3] = {1, 1, 1}, axis[3] = {0, 0, 1};
    // The dying calls run in a child process, so the parent's stack is still empty afterwards and
    // the 95 appends below start from entry 0.
    EXPECT_DEATH(
        {
            for (u32 i = 0; i < 96; ++i)
                GrTransRotate(2, axis, 0.1f);
        },
        "");
    for (u32 i = 0; i < 95; ++i)
        GrTransRotate(2, axis, 0.1f);  // 95 appends fit beside entry 0
    GrTransTestReset();
    EXPECT_DEATH(
        {
            for (u32 i = 0; i < 30; ++i)
                GrTransPush(2);
        },
        "");
    for (u32 i = 0; i < 29; ++i)
        GrTransPush(2);
    GrTransTestReset();
    // A pop count of 0 is refused, and after one push a count of 2 exceeds the depth.
    EXPECT_DEATH(GrTransPop(2, 0), "");
    GrTransPush(2);
    EXPECT_DEATH(GrTransPop(2, 2), "");
    EXPECT_DEATH(GrTransInvert(3), "");
    EXPECT_DEATH(GrTransIdentity(5), "");
    EXPECT_DEATH(GrTransScale(2, 0), "");
    EXPECT_DEATH(GrTransScale(2, 10000), "");
    EXPECT_DEATH(GrTransScale(1, 2), "");
    // Stack 1 refuses scaling by the call, even when the factors are all one.
    EXPECT_DEATH(GrTransScale3(1, one), "");
    float rect[4] = {-1, -1, 1, 1};
    EXPECT_DEATH(GrTransFrustum(1, rect, 10), "");
    EXPECT_DEATH(GrTransPerspective(0, 0, 10), "");
    float bad[3] = {0, 0, 1.03f};
    EXPECT_DEATH(GrTransRotate(2, bad, 1), "");
    float e[3] = {0, 0, 0}, t[3] = {0, 1, 0}, up[3] = {0, 0, 1.02f};
    EXPECT_DEATH(GrTransLookAt(2, e, t, up), "");
    float k[3] = {1, 2, 3};
    // (1, 2, 3) is non-uniform and the inverse transform is refused for it, while the uniform
    // factor 2 in EdgeCases is inverted.
    GrTransScale3(2, k);
    float p[3] = {1, 1, 1};
    EXPECT_DEATH(GrTransTransformPoints(2, true, 1, p), "");
}

// Callback 38 as the recording back end calls it, against numpy.
class GrViewMatricesTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrViewStartup();
    }
};

TEST_F(GrViewMatricesTest, CallbackMatchesFloat64Reference) {
    const Oracle& o = LoadOracle();
    ASSERT_EQ(o.views.size(), 60u);
    HGrDevice d = Create();
    auto cb = GrRec().Callback<GrCbGetViewMatrices>(Index(d), GR_CB_GET_VIEW_MATRICES);
    for (size_t i = 0; i < o.views.size(); ++i) {
        const ViewCase& v = o.views[i];
        GrTransIdentity(0);
        if (v.in[14] != 0)
            GrTransOrtho(0, v.in, v.in[4]);
        else
            GrTransFrustum(0, v.in, v.in[4]);
        GrTransIdentity(1);
        GrTransLookAt(1, v.in + 5, v.in + 8, v.in + 11);
        GrViewSnapshot* view = GrTransGetView();
        float cam[16], proj[16], eye[3];
        // The callback receives the number rather than the pointer, so this also covers the lookup
        // from ID to snapshot.
        cb(view->IdNumber(), cam, proj, eye);
        double cs = MaxAbs(v.camera, 16), ps = MaxAbs(v.projection, 16);
        for (u32 k = 0; k < 16; ++k) {
            EXPECT_NEAR(cam[k], v.camera[k], 1e-5 * cs) << i << " camera " << k;
            EXPECT_NEAR(proj[k], v.projection[k], 1e-5 * ps) << i << " projection " << k;
        }
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(eye[k], v.eye[k], 1e-5 * MaxAbs(v.eye, 3) + 1e-4) << i << " eye";
    }
}

}  // namespace
