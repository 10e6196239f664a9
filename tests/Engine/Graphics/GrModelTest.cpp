/*
 * Exercises models, the palettes that average their transforms per vertex group, and the render
 * lists that sort their parts into batches. GrModelTest creates the resources and holds their
 * handles; GrRenderListTest adds a camera and reads what a render call sent from the recording
 * back end. A transform reaches a model through transform stack 2, and the camera and projection
 * through stacks 1 and 0 when GrModelSetView is called, so the stacks must be loaded first. After
 * rendering, EndScene has to run before the models can be closed. Expected values come from
 * hand-worked cases, double-precision recomputation and files made with numpy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

#include "Base/rtl/Time.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrNewCount.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

// Log lines caught by the fixture's listener. The listener is a plain static function with no
// object to write into, so the lines live in a static that is made on first use.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

// Writes the offset into the fourth column, since a matrix here is three rows of four with the
// translation last in each row.
GrMatrix ModelTranslation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// Base fixture for the model tests. It resets the engine's model, light and render-list state
// before each test, creates a device and two materials, and closes what the test made. The handles
// collected by Hold belong to the fixture; a test may close one early, because a record with no
// object is skipped at the end.
class GrModelTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrMaterialInit();
        GrModelStartup();
        GrModelTestReset();
        GrViewStartup();
        GrGeosetStartup();
        GrLightTestReset();
        GrLightStartup();
        GrRenderListTestReset();
        Lines().clear();
        // Registered after the resets and before the resources are made, and taken off again in
        // TearDown, so a test sees no lines from another test.
        LogAddListener(&Listen);
        m_device = Create();
        HGrTexture t = Tex();
        const u32 op = 0;
        m_opaque = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
        const u32 blend = 7;
        m_translucent = GrMaterialCreate(1, &t, &blend, nullptr, nullptr, nullptr, 0, 0);
    }
    void TearDown() override {
        // Handles close in the order they were held. A geometry set is held before the model built
        // from it, so its handle closes first and the model has to keep the geometry alive by
        // itself.
        for (HandleRecord* h : m_handles2)
            if (h->object)
                HandleClose(h);
        m_handles2.clear();
        HandleClose(m_opaque);
        HandleClose(m_translucent);
        // Checked after the handles are closed: a model still alive here means that something kept
        // a reference too many.
        EXPECT_EQ(GrModelLiveCount(), 0u);
        LogRemoveListener(&Listen);
        GrTexTest::TearDown();
    }
    static void Listen(u32 level, const char16_t* text) {
        // Narrows the text one code unit at a time, which is enough for the plain ASCII messages
        // compared here. The level goes in front, so a level 2 line starts with "2 ".
        std::u16string t(text);
        Lines().push_back(std::to_string(level) + " " + std::string(t.begin(), t.end()));
    }
    HandleRecord* Hold(HandleRecord* h) {
        m_handles2.push_back(h);
        return h;
    }
    HGrTexture Tex() {
        ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {4, 4}, 7, 0);
        return Keep(GrTextureCreate(h.px, IMG_FMT_ARGB8888, {4, 4}, h.levels, 0));
    }
    // A geometry set with one triangle (both windings) per group; group g
    // binds the transforms of `groups[g]`, and its vertices sit about `at`.
    HGrGeoset Geoset(const std::vector<std::vector<u32>>& groups,
                     const std::vector<std::array<float, 3>>& at = {}) {
        // Vertex records are 16 bytes: three position floats and one word with the group number.
        // The group lists are flattened into counts and one long palette, so {{0}, {1, 2}} becomes
        // counts 1, 2 and palette 0, 1, 2.
        std::vector<u8> v;
        std::vector<u16> idx;
        std::vector<u32> counts, palette;
        for (u32 g = 0; g < groups.size(); ++g) {
            counts.push_back(u32(groups[g].size()));
            palette.insert(palette.end(), groups[g].begin(), groups[g].end());
            float c[3] = {0, 0, 0};
            if (g < at.size())
                for (u32 j = 0; j < 3; ++j)
                    c[j] = at[g][j];
            const float corner[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
            u16 base = u16(v.size() / 16);
            for (const auto& p : corner) {
                float q[3] = {c[0] + p[0], c[1] + p[1], c[2] + p[2]};
                u8 rec[16];
                std::memcpy(rec, q, 12);
                std::memcpy(rec + 12, &g, 4);
                v.insert(v.end(), rec, rec + 16);
            }
            // The same three vertices are indexed once in each direction. Tests further on rely on
            // this: one group means 3 vertices, 6 indices and 2 triangles, and the triangle can be
            // hit from either side.
            for (u16 i : {0, 1, 2, 0, 2, 1})
                idx.push_back(u16(base + i));
        }
        return Hold(GrGeosetCreateEx(u32(v.size() / 16), 0x3, v.data(), u32(idx.size()),
                                     idx.data(), u32(groups.size()), counts.data(),
                                     u32(palette.size()), palette.data(), 0));
    }
    HGrModel Model(std::vector<HGrGeoset> geometry, std::vector<HGrMaterial> materials = {},
                   const u32* visible = nullptr, const u32* colors = nullptr) {
        // With no materials given, each part gets the opaque one, so the list matches the geometry
        // count.
        if (materials.empty())
            materials.assign(geometry.size(), m_opaque);
        return Hold(GrModelCreate(u32(geometry.size()), geometry.data(), materials.data(),
                                  visible, colors));
    }
    // The setter takes the matrix from the top of stack 2, so it has to be loaded there first. The
    // stack keeps the matrix afterwards; tests that care put the identity back.
    static void Set(HGrModel h, u32 slot, const GrMatrix& m) {
        GrTransLoad(2, &m);
        GrModelSetTransform(h, slot);
    }
    static std::vector<u32> Program(HGrModel h) { return GrModelFromHandle(h)->palette.program; }

    HGrDevice m_device = nullptr;
    HGrMaterial m_opaque = nullptr;
    HGrMaterial m_translucent = nullptr;
    std::vector<HandleRecord*> m_handles2;
};

// Ends a section in the combine programs below. A program has four sections: in the cases here the
// first two are empty, the third holds triples of a target and two source slots, and the fourth
// holds pairs of a target and one source to copy.
constexpr u32 X = 0xFFFFFFFF;

TEST_F(GrModelTest, CombineProgramsAndSlots) {
    // Groups {0}, {1}, {0, 1}: both transforms live in their single groups.
    HGrModel a = Model({Geoset({{0}, {1}, {0, 1}})});
    // Slots 0 and 1 are groups {0} and {1}, where the transforms are stored directly. The single
    // instruction 2, 0, 1 writes group 2 as the mean of slots 0 and 1.
    EXPECT_EQ(Program(a), (std::vector<u32>{X, X, 2, 0, 1, X, X}));
    EXPECT_EQ(GrModelFromHandle(a)->palette.map, (std::vector<u32>{0, 1}));
    // A transform no group names gets a slot past the groups.
    HGrModel b = Model({Geoset({{0}, {2}})});
    // map leads from transform to slot: transform 0 is group 0, transform 2 is group 1, and
    // transform 1, which no group names, takes slot 2.
    EXPECT_EQ(GrModelFromHandle(b)->palette.map, (std::vector<u32>{0, 2, 1}));
    EXPECT_EQ(GrModelFromHandle(b)->palette.matrices.size(), 3u);
    // Transforms of combined groups get slots of their own past the groups,
    // highest index first: a group slot is only written.
    HGrModel c = Model({Geoset({{0, 1}, {0, 1}})});
    EXPECT_EQ(GrModelFromHandle(c)->palette.map, (std::vector<u32>{3, 2}));
    EXPECT_EQ(GrModelFromHandle(c)->palette.matrices.size(), 4u);
    // Transform 1 is in slot 2 and transform 0 in slot 3, past the two groups. Both triples read 3
    // and 2 and write 0 and 1, so no source is overwritten and the palette can be evaluated again
    // and again.
    EXPECT_EQ(Program(c), (std::vector<u32>{X, X, 0, 3, 2, 1, 3, 2, X, X}));
    Set(c, 0, ModelTranslation(2, 0, 0));
    Set(c, 1, ModelTranslation(4, 0, 0));
    u32 n = 0;
    const GrMatrix* run = GrModelGetPartMatrices(GrModelFromHandle(c), 0, &n);
    ASSERT_EQ(n, 2u);
    // Translations 2 and 4 average to 3 in both groups.
    EXPECT_EQ(run[0].m[0][3], 3.0f);
    EXPECT_EQ(run[1].m[0][3], 3.0f);
    // A run with nothing changed and no dynamic parts is a programming error.
    GrModel* m = GrModelFromHandle(c);
    // Fetching the matrices above has already evaluated the palette, so this call has no work
    // left.
    EXPECT_DEATH(GrCombinerRun(&m->palette, 1, m->parts.data(), 0), "");
}

TEST_F(GrModelTest, InvalidInstructionIsReportedAndRebuilt) {
    HGrModel h = Model({Geoset({{0, 1}, {1, 2}, {1}, {1}})});
    // Transform 1 is stored in group 3's slot, transform 2 in slot 4 and transform 0 in slot 5.
    // Groups 0 and 1 are the triples 0, 5, 3 and 1, 3, 4; group 2 also wants transform 1 and gets
    // it by the pair 2, 3.
    const std::vector<u32> good = {X, X, 0, 5, 3, 1, 3, 4, X, 2, 3, X};
    ASSERT_EQ(Program(h), good);
    GrModelSetTag(h, 0x77);
    Set(h, 1, ModelTranslation(0, 5, 0));
    GrModel* m = GrModelFromHandle(h);
    // Word 10 is the source of the pair that starts at word 9. Slot 99 (0x63) is past the palette,
    // so the log names instruction 9 and prints the words 2, 0x63 and the end mark.
    m->palette.program[10] = 99;
    Lines().clear();
    EXPECT_FALSE(GrCombinerRun(&m->palette, 1, m->parts.data(), m->tag));
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "2 GrCombiner: Invalid combine instruction at 9 of 12 for model 0x77",
                           "2 GrCombiner: Instructions: 00000002 00000063 ffffffff "}));
    EXPECT_EQ(Program(h), good);
    EXPECT_EQ(GrModelGetSlotMatrix(m, 1)->m[1][3], 5.0f);  // transforms kept
    // No transform is set between the two runs, so the failed run must leave the palette still due
    // for evaluation; otherwise this call would be the fatal case of a run with nothing to do.
    EXPECT_TRUE(GrCombinerRun(&m->palette, 1, m->parts.data(), m->tag));

    // Seven words or fewer are dumped whole.
    HGrModel s = Model({Geoset({{0}, {1}, {0, 1}})});
    GrModel* sm = GrModelFromHandle(s);
    // Word 2 is the target of the only triple; 50 shows up as 0x32 in the dump.
    sm->palette.program[2] = 50;
    Lines().clear();
    GrCombinerRun(&sm->palette, 1, sm->parts.data(), 0);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1], "2 GrCombiner: All instructions: ffffffff ffffffff 00000032 00000000 "
                          "00000001 ffffffff ffffffff ");
}

// Every group matrix is the mean of its transforms with OR'ed kinds, and
// spheres and part bounds follow, on seeded random models (reference in
// double precision, written from the rules alone).
TEST_F(GrModelTest, RandomModelsAgreeWithAReference) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-2, 2);
    for (u32 round = 0; round < 40; ++round) {
        // Up to 6 transforms, with groups of 1 to 4 drawn with repeats. A transform named twice in
        // a group counts twice: {2, 2, 1} is two thirds transform 2, and the reference below
        // divides by the group's size in the same way.
        const u32 T = 1 + rng() % 6;
        std::vector<HGrGeoset> geos;
        std::vector<std::vector<std::vector<u32>>> lists;
        const u32 parts = 1 + rng() % 3;
        for (u32 p = 0; p < parts; ++p) {
            std::vector<std::vector<u32>> groups(1 + rng() % 4);
            std::vector<std::array<float, 3>> at;
            for (auto& g : groups) {
                u32 m = 1 + rng() % 4;
                for (u32 k = 0; k < m; ++k)
                    g.push_back(rng() % T);
                at.push_back({u(rng), u(rng), u(rng)});
            }
            lists.push_back(groups);
            geos.push_back(Geoset(groups, at));
        }
        // The dynamic part: a dynaset bound to one transform.
        const u32 dynBone = rng() % T;
        HGrDynaset dyn = Hold(GrDynasetCreate(0x1, dynBone));
        GrDynasetLockVertices(dyn, 1);
        const float lo[3] = {u(rng), u(rng), u(rng)}, hi[3] = {lo[0] + 1, lo[1] + 2, lo[2] + 3};
        GrDynasetUnlockVertices(dyn, lo, hi);
        lists.push_back({{dynBone}});
        geos.push_back(dyn);
        HGrModel h = Model(geos);
        GrModel* mdl = GrModelFromHandle(h);
        // Sized by the map rather than by T, because the highest transforms may not be named by
        // any group and then have no slot.
        std::vector<GrMatrix> tm(mdl->palette.map.size());
        for (u32 x = 0; x < tm.size(); ++x) {
            float rx[4] = {u(rng), u(rng), u(rng), u(rng) * 50};
            float ry[4] = {u(rng), u(rng), u(rng), u(rng) * 50};
            float rz[4] = {u(rng), u(rng), u(rng), u(rng) * 50};
            // About a third of the transforms only translate, so that groups without rotation,
            // which take the simpler path for spheres and bounds, occur as well.
            if (rng() % 3 == 0) {
                GrMatrix t = ModelTranslation(rx[3], ry[3], rz[3]);
                tm[x] = t;
            } else {
                GrMatrixSetRows(&tm[x], rx, ry, rz);
            }
            Set(h, x, tm[x]);
        }
        // A new bound of the dynamic part shows without a transform change.
        const float lo2[3] = {lo[0] + 7, lo[1], lo[2]}, hi2[3] = {hi[0] + 7, hi[1], hi[2]};
        u32 n = 0;
        // This call evaluates the palette with the old bound. The next one then has no changed
        // transform to react to, only the dynamic part's new bound.
        GrModelGetSpheres(mdl, &n);
        GrDynasetLockVertices(dyn, 1);
        GrDynasetUnlockVertices(dyn, lo2, hi2);
        const GrSphere* spheres = GrModelGetSpheres(mdl, &n);
        u32 g = 0;
        // Goes one past the static parts to take in the dynamic one, which was added last. g
        // counts groups over all parts and is the palette index, because group slots come first
        // and in part order.
        for (u32 p = 0; p < parts + 1; ++p) {
            for (const auto& group : lists[p]) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " group " << g);
                const GrMatrix& got = mdl->palette.matrices[g];
                // The mean's kind is the union of its sources' kinds: one rotated transform among
                // plain translations makes the group rotated.
                u32 kind = 0;
                double want[3][4] = {};
                for (u32 x : group) {
                    kind |= tm[x].kind;
                    for (u32 i = 0; i < 3; ++i)
                        for (u32 j = 0; j < 4; ++j)
                            want[i][j] += tm[x].m[i][j] / double(group.size());
                }
                EXPECT_EQ(got.kind, kind);
                for (u32 i = 0; i < 3; ++i)
                    for (u32 j = 0; j < 4; ++j)
                        EXPECT_NEAR(got.m[i][j], want[i][j], 1e-5 * (1 + std::fabs(want[i][j])));
                // The group's local bound is its triangle's; its sphere moves.
                const GrBound& lb = mdl->palette.bounds[g];
                double c[3], r = lb.radius;
                // With either of the two low bits set, the centre goes through the full matrix;
                // without them the mean is a pure translation and adding the last column is
                // enough.
                if (kind & 3) {
                    for (u32 i = 0; i < 3; ++i)
                        c[i] = want[i][0] * lb.center[0] + want[i][1] * lb.center[1] +
                               want[i][2] * lb.center[2] + want[i][3];
                    double sq = 0;
                    // The radius grows with the longest row. Bit 4 of kind means that the three
                    // rows may differ in length and each is measured; without it row 0 stands for
                    // them. The result is used only when bit 2 is set.
                    for (u32 i = 0; i < ((kind & 4) ? 3u : 1u); ++i) {
                        double s = 0;
                        for (u32 j = 0; j < 3; ++j)
                            s += want[i][j] * want[i][j];
                        sq = std::max(sq, s);
                    }
                    if (kind & 2)
                        r *= std::sqrt(sq);
                } else {
                    for (u32 i = 0; i < 3; ++i)
                        c[i] = lb.center[i] + want[i][3];
                }
                for (u32 i = 0; i < 3; ++i)
                    EXPECT_NEAR(spheres[g].c[i], c[i], 1e-4 * (1 + std::fabs(c[i])));
                // The engine's square root is approximate.
                EXPECT_NEAR(spheres[g].r, r, 1e-2 * (1 + r));
                ++g;
            }
            // A lone unrotated group moves its local box; otherwise the part
            // bound holds every sphere of its groups.
            const GrModelPart& part = mdl->parts[p];
            const u32 first = mdl->palette.starts[p];
            // For a single group that only translates, the bound is exact: the half sizes are
            // unchanged and only the centre moves. Going through the sphere would give a looser
            // box.
            if (lists[p].size() == 1 && !(mdl->palette.matrices[first].kind & 3)) {
                for (u32 i = 0; i < 3; ++i) {
                    EXPECT_FLOAT_EQ(part.bound.center[i], spheres[first].c[i]);
                    EXPECT_EQ(part.bound.half[i], mdl->palette.bounds[first].half[i]);
                }
                continue;
            }
            // starts[p] to starts[p + 1] are the palette slots of part p. The slack of 1e-3 allows
            // for float rounding in the bound.
            for (u32 k = first; k < mdl->palette.starts[p + 1]; ++k)
                for (u32 i = 0; i < 3; ++i) {
                    EXPECT_LE(part.bound.center[i] - part.bound.half[i],
                              spheres[k].c[i] - spheres[k].r + 1e-3f);
                    EXPECT_GE(part.bound.center[i] + part.bound.half[i],
                              spheres[k].c[i] + spheres[k].r - 1e-3f);
                }
        }
        EXPECT_EQ(g, n);
        // The last group is the dynamic part's, so its centre must be the middle of the second
        // bound, not the first.
        EXPECT_FLOAT_EQ(mdl->palette.bounds[g - 1].center[0], (lo2[0] + hi2[0]) / 2);
    }
}

// Transforms live on across evaluations: with only some of them set between
// runs, and across geometry changes, every group is the mean of its
// transforms as last set and every transform reads back what was set.
TEST_F(GrModelTest, TransformsSurviveRepeatedEvaluation) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-2, 2);
    // One to four groups of one to four transforms below T, repeats allowed.
    auto randomGroups = [&](u32 T) {
        std::vector<std::vector<u32>> groups(1 + rng() % 4);
        for (auto& g : groups)
            for (u32 k = 0, m = 1 + rng() % 4; k < m; ++k)
                g.push_back(rng() % T);
        return groups;
    };
    for (u32 round = 0; round < 30; ++round) {
        const u32 T = 1 + rng() % 6;
        // Round 0 is the plainest case: one group bound to {0, 1}.
        std::vector<std::vector<std::vector<u32>>> lists;
        std::vector<HGrGeoset> geos;
        for (u32 p = 0, parts = round == 0 ? 1 : 1 + rng() % 3; p < parts; ++p) {
            lists.push_back(round == 0 ? std::vector<std::vector<u32>>{{0, 1}} : randomGroups(T));
            geos.push_back(Geoset(lists.back()));
        }
        HGrModel h = Model(geos);
        GrModel* mdl = GrModelFromHandle(h);
        // Mirrors the model's transforms. Entries start as zero matrices because a slot that was
        // never set reads as zeros.
        std::vector<GrMatrix> want(mdl->palette.map.size(), GrMatrix{});
        for (u32 step = 0; step < 8; ++step) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step);
            if (step == 4) {
                // A part gets new geometry; transforms in both layouts stay,
                // new ones start at zero.
                const u32 p = rng() % lists.size();
                // The new groups may name transforms that the model did not have before, or drop
                // its highest ones, so the palette is laid out again and stored transforms may
                // have to move to other slots.
                lists[p] = randomGroups(1 + rng() % 6);
                GrModelSetPartGeometry(h, p, Geoset(lists[p]));
                // Shrinking forgets the dropped transforms and growing adds zero ones, which is
                // what the model must do too.
                want.resize(mdl->palette.map.size(), GrMatrix{});
            }
            for (u32 x = 0; x < want.size(); ++x) {
                // Step 0 sets each transform; later steps leave about half as they were, so a run
                // that damaged its sources would show in the next one.
                if (step > 0 && rng() % 2)
                    continue;
                GrMatrix t;
                if (round == 0) {
                    // Step 0 sets 10 and 20, so the group is 15. Transform 0 then stays at 10
                    // until it is set again, and while it does the group must remain 15 and not
                    // drift toward 20.
                    t = ModelTranslation(x == 0 && step == 0 ? 10.0f : 20.0f, 0, 0);
                } else {
                    const float rx[4] = {u(rng), u(rng), u(rng), u(rng) * 50};
                    const float ry[4] = {u(rng), u(rng), u(rng), u(rng) * 50};
                    const float rz[4] = {u(rng), u(rng), u(rng), u(rng) * 50};
                    GrMatrixSetRows(&t, rx, ry, rz);
                }
                Set(h, x, t);
                // Taken from the stack after the call, so the comparison uses the very matrix the
                // model was given, kind included.
                want[x] = *GrTransGetTop(2);
            }
            u32 n = 0;
            GrModelGetSpheres(mdl, &n);
            u32 g = 0;
            for (const auto& groups : lists)
                for (const auto& group : groups) {
                    double mean[3][4] = {};
                    u32 kind = 0;
                    for (u32 x : group) {
                        kind |= want[x].kind;
                        for (u32 i = 0; i < 3; ++i)
                            for (u32 j = 0; j < 4; ++j)
                                mean[i][j] += want[x].m[i][j] / double(group.size());
                    }
                    const GrMatrix& got = mdl->palette.matrices[g++];
                    EXPECT_EQ(got.kind, kind) << "group " << g - 1;
                    for (u32 i = 0; i < 3; ++i)
                        for (u32 j = 0; j < 4; ++j)
                            EXPECT_NEAR(got.m[i][j], mean[i][j],
                                        1e-4 * (1 + std::fabs(mean[i][j])))
                                << "group " << g - 1;
                }
            for (u32 x = 0; x < want.size(); ++x) {
                // Byte equality: a stored transform must come back untouched, not merely close. It
                // is read in place and through GrModelLoadTransform, which puts it on top of stack
                // 2.
                EXPECT_EQ(std::memcmp(GrModelGetSlotMatrix(mdl, x), &want[x], sizeof(GrMatrix)), 0)
                    << "transform " << x;
                GrModelLoadTransform(h, x);
                EXPECT_EQ(std::memcmp(GrTransGetTop(2), &want[x], sizeof(GrMatrix)), 0)
                    << "transform " << x;
            }
        }
    }
    // Leaves stack 2 as later tests expect to find it, after the loads above.
    GrTransIdentity(2);
}

// The same against numpy's float64 results for models it drew at random.
TEST_F(GrModelTest, PalettesAgreeWithNumpy) {
    std::ifstream in(GR_MODEL_ORACLE, std::ios::binary);
    ASSERT_TRUE(in.good());
    // Reads as many bytes as the variable has, for single values and whole arrays alike. The
    // sequence of calls is therefore the file's layout, and changing a type or skipping a call
    // puts the rest out of step.
    auto get = [&](auto& v) { in.read(reinterpret_cast<char*>(&v), sizeof v); };
    u32 cases = 0;
    get(cases);
    ASSERT_EQ(cases, 60u);
    for (u32 c = 0; c < cases; ++c) {
        u32 T = 0, partCount = 0;
        get(T);
        get(partCount);
        std::vector<HGrGeoset> geos;
        u32 groupTotal = 0;
        for (u32 p = 0; p < partCount; ++p) {
            u32 n = 0;
            get(n);
            std::vector<std::vector<u32>> groups(n);
            std::vector<std::array<float, 3>> at(n);
            for (u32 g = 0; g < n; ++g) {
                u32 m = 0;
                get(m);
                groups[g].resize(m);
                for (u32& x : groups[g])
                    get(x);
                for (float& f : at[g])
                    get(f);
            }
            groupTotal += n;
            geos.push_back(Geoset(groups, at));
        }
        HGrModel h = Model(geos);
        GrModel* m = GrModelFromHandle(h);
        for (u32 x = 0; x < T; ++x) {
            float rows[12];
            u32 kind = 0;
            for (float& f : rows)
                get(f);
            get(kind);
            GrMatrix t;
            GrMatrixSetRows(&t, rows, rows + 4, rows + 8);
            // Checks the kind that GrMatrixSetRows derives before averaging, so that a wrong
            // classification is not mistaken for a wrong mean.
            ASSERT_EQ(t.kind, kind) << "case " << c << " transform " << x;
            // The file holds T transforms, but the ones above the highest that a group names have
            // no slot. Their rows are still read, to keep the stream in step.
            if (x < m->palette.map.size())
                Set(h, x, t);
        }
        u32 n = 0;
        const GrSphere* spheres = GrModelGetSpheres(m, &n);
        ASSERT_EQ(n, groupTotal);
        for (u32 g = 0; g < groupTotal; ++g) {
            // In the file each group is twelve means row by row, the kind, and then the centre of
            // the sphere.
            double mean[12], centre[3];
            u32 kind = 0;
            for (double& d : mean)
                get(d);
            get(kind);
            for (double& d : centre)
                get(d);
            const GrMatrix& got = m->palette.matrices[g];
            EXPECT_EQ(got.kind, kind) << "case " << c << " group " << g;
            for (u32 i = 0; i < 12; ++i)
                EXPECT_NEAR(got.m[i / 4][i % 4], mean[i], 1e-5 * (1 + std::fabs(mean[i])))
                    << "case " << c << " group " << g << " word " << i;
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(spheres[g].c[i], centre[i], 1e-5 * (1 + std::fabs(centre[i])))
                    << "case " << c << " group " << g;
        }
    }
}

TEST_F(GrModelTest, PartEdgeCases) {
    // Null lists: visible white parts; an unset slot reads all zeros.
    HGrModel h = Model({Geoset({{0}}), Geoset({{1}, {2}})});
    // Three transforms are in use: part 0 is bound to transform 0, and part 1's groups to 1 and 2.
    GrModel* m = GrModelFromHandle(h);
    for (const GrModelPart& p : m->parts) {
        EXPECT_EQ(p.visible, 1u);
        EXPECT_EQ(p.color, 0xFFFFFFFFu);
        EXPECT_EQ(p.viewId, GR_ID_NONE);
    }
    const GrMatrix zero{};
    EXPECT_EQ(std::memcmp(GrModelGetSlotMatrix(m, 2), &zero, sizeof zero), 0);
    // Alpha touches only the top byte.
    const u32 c = 0x12345678;
    GrModelSetPartColor(h, 1, &c);
    GrModelSetAlpha(h, 128);
    // 128 is 0x80: 0x12345678 becomes 0x80345678, and the default white of part 0 becomes
    // 0x80FFFFFF.
    EXPECT_EQ(m->parts[1].color, 0x80345678u);
    EXPECT_EQ(m->parts[0].color, 0x80FFFFFFu);
    // Slots survive a geometry change; new slots start at zero.
    Set(h, 1, ModelTranslation(1, 2, 3));
    // Part 0 now names transform 3. Transform 1, used by the other part, keeps its value through
    // the new layout, and the palette is marked for evaluation.
    GrModelSetPartGeometry(h, 0, Geoset({{0}, {3}}));
    EXPECT_EQ(GrModelGetSlotMatrix(m, 1)->m[2][3], 3.0f);
    EXPECT_EQ(std::memcmp(GrModelGetSlotMatrix(m, 3), &zero, sizeof zero), 0);
    EXPECT_EQ(m->palette.dirty, 1u);
    // Texture transform 3 grows the array to four with zero entries between.
    GrMatrix t = ModelTranslation(0.5f, 0, 0);
    // Texture transforms are taken from stack 3, as model transforms are from stack 2.
    GrTransLoad(3, &t);
    GrModelSetTextureTransform(h, 3);
    u32 n = 0;
    const GrMatrix* tex = GrModelGetTextureMatrices(m, &n);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(&tex[1], &zero, sizeof zero), 0);
    EXPECT_EQ(tex[3].m[0][3], 0.5f);
    GrTransIdentity(3);
}

// A transform with a NaN, an infinity or a value of a million or more in size is replaced by the
// identity instead of being stored. The table tests both sides of the limit, both signs, and bad
// values in the rotation part as well as in the translation.
TEST_F(GrModelTest, BadTransformsBecomeIdentity) {
    HGrModel h = Model({Geoset({{0}})});
    GrModelSetTag(h, 0xAB);
    GrModel* m = GrModelFromHandle(h);
    struct Case {
        float at[3][4];
        bool accepted;
    };
    const float nan = std::nanf(""), inf = INFINITY;
    const Case cases[] = {
        {{{1, 0, 0, 999999}, {0, 1, 0, 0}, {0, 0, 1, 0}}, true},
        {{{1, 0, 0, 1000000}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {{{1, 0, 0, 0}, {0, 1, 0, -1000000}, {0, 0, 1, 0}}, false},
        {{{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {{{1, 0, 0, nan}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {{{1, 0, 0, 0}, {0, nan, 0, 0}, {0, 0, 1, 0}}, false},
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, inf}}, false},
        {{{1e30f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {inf, 0, 1, 0}}, false},
        {{{2, 0, 0, 5}, {0, 2, 0, 0}, {0, 0, 2, 0}}, true},
    };
    // Counts rejections over the whole table, because the log limit runs over successive bad
    // transforms: the first eight give four lines each.
    u32 rejected = 0;
    for (const Case& c : cases) {
        Lines().clear();
        GrMatrix in;
        GrMatrixSetRows(&in, c.at[0], c.at[1], c.at[2]);
        Set(h, 0, in);
        const GrMatrix* got = GrModelGetSlotMatrix(m, 0);
        if (c.accepted) {
            // An accepted matrix is stored byte for byte; scaling by 2 is no reason to refuse it.
            EXPECT_EQ(std::memcmp(got, &in, sizeof in), 0);
            EXPECT_TRUE(Lines().empty());
            continue;
        }
        GrMatrix id;
        GrMatrixIdentity(&id);
        EXPECT_EQ(std::memcmp(got, &id, sizeof id), 0) << rejected;
        ++rejected;
        // The first eight rejections are logged with the rows.
        EXPECT_EQ(Lines().size(), rejected <= 8 ? 4u : 0u) << rejected;
        if (rejected == 1) {
            EXPECT_EQ(Lines()[0],
                      "2 Bad transform (index 0) set on model 0xab. (1.000000, 1.000000, 1.000000)");
        }
    }
    // The table uses up the eight logged rejections exactly, which the next check depends on. A
    // bad row added or removed above would break it.
    EXPECT_EQ(rejected, 8u);
    Lines().clear();
    GrMatrix big = ModelTranslation(2000000, 0, 0);
    Set(h, 0, big);
    EXPECT_TRUE(Lines().empty());  // the ninth goes silently
    // A projective kind is a programming error, not bad data, and stops the program rather than
    // becoming the identity.
    GrMatrix projective = ModelTranslation(0, 0, 0);
    projective.kind = GR_MATRIX_OFFCENTER;
    EXPECT_DEATH(Set(h, 0, projective), "");
}

TEST_F(GrModelTest, ClonesViewsAndQueueGuards) {
    HGrModel h = Model({Geoset({{0}})});
    GrModelSetTag(h, 5);
    GrModelSetLayer(h, 7);
    GrModelSetView(h);
    GrModel* m = GrModelFromHandle(h);
    Set(h, 0, ModelTranslation(9, 0, 0));
    const float k[4] = {1, 2, 3, 4}, k2[4] = {5, 6, 7, 8};
    // Constants are kept sorted by key, and setting a key again replaces its value. Keys 30, 10,
    // 30, 20 leave three entries in the order 10, 20, 30, with the second value under 30.
    GrModelSetPartConstant(h, 0, 30, k);
    GrModelSetPartConstant(h, 0, 10, k);
    GrModelSetPartConstant(h, 0, 30, k2);
    GrModelSetPartConstant(h, 0, 20, k);
    ASSERT_EQ(m->parts[0].constants.size(), 3u);
    EXPECT_EQ(m->parts[0].constants[0].key, 10u);
    EXPECT_EQ(m->parts[0].constants[2].key, 30u);
    EXPECT_EQ(m->parts[0].constants[2].value[0], 5.0f);
    HGrLightZone zone = Hold(GrLightZoneCreate(0));
    m->extraLightZone = GrLightZoneFromHandle(zone);
    // The field is set directly here, so the count is raised by hand: the test's handle keeps one
    // reference and the model needs its own.
    m->extraLightZone->AddRef();

    // A clone copies transforms, constants and the view, and gets an extra light zone of its own.
    // Id, tag and layer are not carried over: the id is new, and tag and layer start at 0. Its
    // parts store the owner's id and have to be given the new one.
    HGrModel c = Hold(GrModelClone(h));
    GrModel* cm = GrModelFromHandle(c);
    EXPECT_NE(cm->IdNumber(), m->IdNumber());
    EXPECT_EQ(cm->tag, 0u);
    EXPECT_EQ(cm->layer, 0u);
    EXPECT_EQ(cm->view, m->view);
    EXPECT_NE(cm->extraLightZone, nullptr);
    EXPECT_NE(cm->extraLightZone, m->extraLightZone);
    EXPECT_EQ(cm->parts[0].modelId, cm->IdNumber());
    EXPECT_EQ(cm->parts[0].constants.size(), 3u);
    EXPECT_EQ(GrModelGetSlotMatrix(cm, 0)->m[0][3], 9.0f);
    EXPECT_EQ(GrDdiCallback<GrCbGetModelTag>(GrDdiGetCallbacks(), GR_CB_GET_MODEL_TAG)(
                  m->IdNumber()),
              5u);

    // A queued model takes no view, zone, geometry or material change and
    // cannot be destroyed.
    m->queuedCount = 1;
    EXPECT_DEATH(GrModelSetView(h), "");
    EXPECT_DEATH(GrModelSetPartMaterial(h, 0, m_translucent), "");
    // The closing happens in the child process; in this process the handle stays open for the
    // checks that follow.
    EXPECT_DEATH(HandleClose(h), "closed while in render queue");
    m->queuedCount = 0;
    HGrModel list[1] = {h};
    GrModelsCache(1, list);
    EXPECT_DEATH(HandleClose(h), "closed while cached");
    GrModelsUncache(1, list);
    // Caching is counted, so one call to uncache more than to cache is fatal.
    EXPECT_DEATH(GrModelsUncache(1, list), "");
}

TEST_F(GrModelTest, RayTest) {
    // Two one-triangle parts at z = 0 and z = -4; the nearer is translucent.
    HGrModel h = Model({Geoset({{0}}, {{{0, 0, -4}}}), Geoset({{0}})},
                       {m_opaque, m_translucent});
    Set(h, 0, ModelTranslation(0, 0, 0));
    const float origin[3] = {0, 0, 10}, down[3] = {0, 0, -1};
    // The distance is passed in and out. It is put back to 100 before each query that is meant to
    // start afresh.
    float nearest = 100;
    // The ray starts at z = 10 and goes down: it meets the part at z = 0 after 10 units and the
    // one at z = -4 after 14.
    EXPECT_EQ(GrModelIntersectRay(h, origin, down, 0, &nearest, 0), 1u);
    EXPECT_NEAR(nearest, 10.0f, 1e-4f);
    nearest = 100;
    EXPECT_EQ(GrModelIntersectRay(h, origin, down, 0, &nearest, 1), 1u);
    EXPECT_NEAR(nearest, 14.0f, 1e-4f);  // the translucent part skipped
    // Invisible parts are not hit; a miss leaves the distance.
    GrModelSetVisible(h, 0);
    nearest = 100;
    EXPECT_EQ(GrModelIntersectRay(h, origin, down, 0, &nearest, 0), 0u);
    EXPECT_EQ(nearest, 100.0f);
    // Directions of length 1.009 pass, 1.011 stop the engine.
    const float ok[3] = {0, 0, -1.009f}, bad[3] = {0, 0, -1.011f};
    GrModelIntersectRay(h, origin, ok, 0, &nearest, 0);
    EXPECT_DEATH(GrModelIntersectRay(h, origin, bad, 0, &nearest, 0), "Invalid unit vector");
}

TEST_F(GrModelTest, BackEndsDropTheModelAfterGeometryAndMaterialChanges) {
    HGrModel h = Model({Geoset({{0}}), Geoset({{0}})});
    GrModel* m = GrModelFromHandle(h);
    const u32 dev = Index(m_device);
    HGrGeoset other = Geoset({{0}, {1}});
    HGrGeoset both[2] = {other, other};
    // Each of these changes what a back end may have stored for the model, so each must lead to
    // exactly one release of the model's id.
    const std::vector<std::function<void()>> setters = {
        [&] { GrModelSetPartGeometry(h, 1, other); },
        [&] { GrModelSetGeometries(h, 2, both); },
        [&] { GrModelSetPartMaterial(h, 0, m_translucent); },
        [&] { GrModelSetMaterial(h, m_opaque); },
    };
    for (size_t i = 0; i < setters.size(); ++i) {
        // Marks the id as known to this device before each setter, so that there is something to
        // release. The log is cleared as well, or releases of earlier rounds would be counted.
        GrIdMarkUsed(dev, GR_ID_MODEL, m->IdNumber());
        GrRec().Clear();
        setters[i]();
        GrDeviceFlush(m_device);
        auto released = GrRec().Opcode(GR_DDI_RELEASE_ID);
        ASSERT_EQ(released.size(), 1u) << i;
        EXPECT_EQ(released[0].words, (std::vector<u32>{GR_ID_MODEL, m->IdNumber()})) << i;
    }
    // By now the last setter has put the opaque material on each part, and the first two have
    // given part 1 the other geometry, so the cached ids must match those two.
    GrMatRenderKey k;
    GrMaterialGetRenderKey(m_opaque, &k);
    EXPECT_EQ(m->parts[1].materialId, k.textureSetId);
    EXPECT_EQ(m->parts[1].programId, k.programId);
    EXPECT_EQ(m->parts[1].geosetId, GrGeosetFromHandle(other)->IdNumber());
}

TEST_F(GrModelTest, MergedCreation) {
    // Two 4-vertex sets (position and texture set 0), the second moved by 10.
    float a[20], b[20];
    // A record is five floats, 20 bytes: position (i, 1, 2) and texture coordinate (i / 4, 0.5).
    // Both sources start equal, so later differences come from their matrices.
    for (u32 i = 0; i < 4; ++i) {
        float p[5] = {float(i), 1, 2, 0.25f * float(i), 0.5f};
        std::memcpy(a + 5 * i, p, 20);
        std::memcpy(b + 5 * i, p, 20);
    }
    u16 ia[6] = {0, 1, 2, 2, 3, 0}, ib[3] = {3, 1, 0};
    HGrGeoset ga = Hold(GrGeosetCreate(4, 0x101, a, 6, ia, 0));
    HGrGeoset gb = Hold(GrGeosetCreate(4, 0x101, b, 3, ib, 0));
    HGrGeoset sets[2] = {ga, gb};
    // Row arrays with one entry per source: the first keeps its place, the second moves by 10 in x
    // and 3 in y. The third number of a texture row is an offset, so only the first source gets
    // 0.5 added to u.
    const float rx[2][4] = {{1, 0, 0, 0}, {1, 0, 0, 10}};
    const float ry[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 3}};
    const float rz[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float uu[2][3] = {{1, 0, 0.5f}, {1, 0, 0}};
    const float vv[2][3] = {{0, 1, 0}, {0, 1, 0}};
    // Nibble 1 of the word is 1: set 1 gets each source's (m03, m13).
    HGrModel h = Hold(GrModelCreateMerged(2, sets, m_opaque, rx, ry, rz, uu, vv, 0x10));
    GrModel* m = GrModelFromHandle(h);
    ASSERT_EQ(m->parts.size(), 1u);
    GrGeoset* g = m->parts[0].geoset;
    ASSERT_EQ(GrGeosetGetVertexCount(g), 8u);
    ASSERT_EQ(GrGeosetGetIndexCount(g), 9u);
    // The second source's indices 3, 1, 0 are moved up by the first one's 4 vertices and become 7,
    // 5, 4.
    const u16 want[9] = {0, 1, 2, 2, 3, 0, 7, 5, 4};
    EXPECT_EQ(std::memcmp(g->indices.Ptr(), want, sizeof want), 0);
    const u32 format = g->vertexBlock->format;
    EXPECT_EQ(format & 0xFF00u, 0x300u);  // two texture sets
    const u32 offsets[2] = {GrVertexFormatTexOffset(format, 0), GrVertexFormatTexOffset(format, 1)};
    // Vertices 0 to 3 come from the first source and 4 to 7 from the second. Vertex 5, for
    // example, has x = 1 + 10 = 11, y = 1 + 3 = 4, u = 0.25 and (10, 3) in the second texture set.
    for (u32 i = 0; i < 8; ++i) {
        const u8* rec = g->vertexBlock->bytes.Ptr() + size_t(i) * g->stride;
        float pos[3], t0[2], t1[2];
        std::memcpy(pos, rec, 12);
        std::memcpy(t0, rec + offsets[0], 8);
        std::memcpy(t1, rec + offsets[1], 8);
        const bool second = i >= 4;
        EXPECT_EQ(pos[0], float(i % 4) + (second ? 10 : 0)) << i;
        EXPECT_EQ(pos[1], second ? 4.0f : 1.0f) << i;
        EXPECT_EQ(t0[0], 0.25f * float(i % 4) + (second ? 0 : 0.5f)) << i;
        EXPECT_EQ(t1[0], second ? 10.0f : 0.0f) << i;
        EXPECT_EQ(t1[1], second ? 3.0f : 0.0f) << i;
    }
}

TEST_F(GrModelTest, CylinderAroundModelSpheres) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-20, 20);
    std::vector<GrModel*> models;
    for (u32 i = 0; i < 5; ++i) {
        std::vector<std::array<float, 3>> at = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
        HGrModel h = Model({Geoset({{0}, {1}}, at)});
        Set(h, 0, ModelTranslation(u(rng), u(rng), u(rng)));
        Set(h, 1, ModelTranslation(u(rng), u(rng), u(rng)));
        models.push_back(GrModelFromHandle(h));
    }
    const float centre[2] = {1.5f, -2};
    // Starts at -1, which is no valid radius, so a function that leaves it alone is noticed.
    float radius = -1, z[2];
    GrBoundModelsCylinder(u32(models.size()), models.data(), centre, &radius, z);
    double r = 0, lo = INFINITY, hi = -INFINITY;
    for (GrModel* m : models) {
        u32 n;
        const GrSphere* s = GrModelGetSpheres(m, &n);
        for (u32 j = 0; j < n; ++j) {
            // Farthest point of the sphere's horizontal disc, sampled.
            for (u32 a = 0; a < 3600; ++a) {
                double ang = a * M_PI / 1800;
                double x = s[j].c[0] + s[j].r * std::cos(ang) - centre[0];
                double y = s[j].c[1] + s[j].r * std::sin(ang) - centre[1];
                r = std::max(r, std::sqrt(x * x + y * y));
            }
            lo = std::min(lo, double(s[j].c[2] - s[j].r));
            hi = std::max(hi, double(s[j].c[2] + s[j].r));
        }
    }
    EXPECT_NEAR(radius, r, 1e-3 * r);
    // The cylinder may be slightly too wide, but it must hold the spheres.
    EXPECT_GE(radius, r - 1e-3);
    EXPECT_FLOAT_EQ(z[0], float(lo));
    EXPECT_FLOAT_EQ(z[1], float(hi));
    // With no models the radius is 0 and the lower end stays at +infinity, which is how an empty
    // range shows.
    GrBoundModelsCylinder(0, nullptr, centre, &radius, z);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(z[0], INFINITY);
}

}  // namespace

namespace {

// Adds a camera at the origin that looks along +y with z up, so in these tests a model's y is
// roughly its distance. Render returns the commands one call sent. A test that renders ends with
// EndScene, since a model still in a render list cannot be closed.
class GrRenderListTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
        GrTransIdentity(1);
        GrTransLookAt(1, eye, target, up);
        GrTransIdentity(0);
        GrTransPerspective(0, 1.5707964f, 100);
    }
    void TearDown() override {
        GrTransIdentity(0);
        GrTransIdentity(1);
        GrModelTest::TearDown();
    }
    HGrMaterial Material(u32 op, u32 sortOrder, u32 flags = 0) {
        HGrTexture t = Tex();
        return Hold(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, flags, sortOrder));
    }
    // A one-part model at (x, y, 0) with the view bound.
    HGrModel At(float x, float y, HGrMaterial material) {
        HGrModel h = Model({Geoset({{0}}, {{{x, y, 0}}})}, {material});
        Set(h, 0, ModelTranslation(0, 0, 0));
        GrModelSetView(h);
        return h;
    }
    struct Sent {
        std::vector<u32> opcodes;  // 21..25 in order
        std::vector<GrRecEntry> draws;
    };
    // Clears the log, renders, and flushes so that buffered commands reach the recorder before it
    // is read. Opcode 21 opens a batch, 23 draws dynamic geometry and 24 static geometry.
    Sent Render(std::vector<HGrModel> models, u32 flags = 0) {
        GrRec().Clear();
        GrDeviceRenderModels(m_device, u32(models.size()), models.data(), flags);
        GrDeviceFlush(m_device);
        Sent s;
        for (const GrRecEntry& e : GrRec().log) {
            if (e.opcode >= 21 && e.opcode <= 25)
                s.opcodes.push_back(e.opcode);
            if (e.opcode == 23 || e.opcode == 24)
                s.draws.push_back(e);
        }
        return s;
    }
    static u32 IdOf(HGrModel h) { return GrModelFromHandle(h)->IdNumber(); }
    // Presenting takes the models off the device's render list, which brings their queued count
    // down again.
    void EndScene() { GrDevicePresent(m_device); }
};

TEST_F(GrRenderListTest, EmptyAndCulledListsSendNothing) {
    HGrMaterial opaque = Material(0, 2);
    HGrModel behind = At(0, -20, opaque);
    EXPECT_TRUE(Render({}).opcodes.empty());
    EXPECT_TRUE(Render({behind}).opcodes.empty());
    // The model counts as queued even though nothing of it is drawn: the count belongs to the
    // list, not to what passed culling.
    EXPECT_EQ(GrModelFromHandle(behind)->queuedCount, 1u);
    EndScene();
    EXPECT_EQ(GrModelFromHandle(behind)->queuedCount, 0u);
}

TEST_F(GrRenderListTest, BucketsSortAndGroup) {
    // Two opaque parts with one program and texture set share one 25, one
    // 22 and one group, in view-id order.
    HGrMaterial opaque = Material(0, 2);
    HGrModel a = At(0, 10, opaque), b = At(1, 12, opaque);
    Sent s = Render({b, a});
    EXPECT_EQ(s.opcodes, (std::vector<u32>{21, 25, 22, 24, 24}));
    ASSERT_EQ(s.draws.size(), 2u);
    // Word 7 of a draw is its group number and word 4 the view id. The models were given in the
    // order b, a, so the result does not depend on the order of the input.
    EXPECT_EQ(s.draws[0].words[7], s.draws[1].words[7]);
    EXPECT_LE(s.draws[0].words[4], s.draws[1].words[4]);
    EndScene();

    // Translucent parts at 10, 30, 20 go back to front, one group each.
    HGrMaterial glass = Material(7, 5);
    HGrModel n10 = At(0, 10, glass), n30 = At(0, 30, glass), n20 = At(0, 20, glass);
    s = Render({n10, n30, n20});
    ASSERT_EQ(s.draws.size(), 3u);
    EXPECT_EQ(s.draws[0].words[0], IdOf(n30));
    EXPECT_EQ(s.draws[1].words[0], IdOf(n20));
    EXPECT_EQ(s.draws[2].words[0], IdOf(n10));
    // Each depth-sorted part is a group of its own, so nothing may be reordered among them.
    EXPECT_EQ((std::vector<u32>{s.draws[0].words[7], s.draws[1].words[7], s.draws[2].words[7]}),
              (std::vector<u32>{1, 2, 3}));
    EndScene();

    // Sort order 1 before 4; sort order 16 only in its own pass.
    HGrMaterial first = Material(0, 1), fourth = Material(7, 4), last = Material(7, 16);
    HGrModel m4 = At(0, 10, fourth), m1 = At(0, 40, first), m16 = At(0, 15, last);
    // The opaque part is the farthest and was passed last, yet it comes first: sort order is
    // compared before depth.
    s = Render({m4, m16, m1});
    ASSERT_EQ(s.draws.size(), 2u);
    EXPECT_EQ(s.draws[0].words[0], IdOf(m1));
    EXPECT_EQ(s.draws[1].words[0], IdOf(m4));
    EndScene();
    // Flag 2 asks for the pass that holds sort order 16 and nothing else; without the flag that
    // order is left out.
    s = Render({m4, m16, m1}, 2);
    ASSERT_EQ(s.draws.size(), 1u);
    EXPECT_EQ(s.draws[0].words[0], IdOf(m16));
    EndScene();
}

TEST_F(GrRenderListTest, DrawRecordFields) {
    HGrMaterial halved = Material(0, 2, 0x2000);
    HGrModel h = At(0, 10, halved);
    const u32 c = 0xFF80FF02;
    GrModelSetColor(h, &c);
    const float k[4] = {1, 2, 3, 4};
    GrModelSetPartConstant(h, 0, 9, k);
    // The back end reads the constant when the buffer is sent, after the
    // part's value changed: it sees the value queued at render time.
    float seen = 0;
    GrRec().script.onRecord = [&](u32, u32 opcode, const u8* rec) {
        if (opcode != GR_DDI_BATCH_DRAW_STATIC)
            return;
        GrDdiCmdDraw d;
        std::memcpy(&d, rec, sizeof d);
        ASSERT_EQ(d.constantCount, 1u);
        EXPECT_EQ(d.constants[0].id, 9u);
        seen = d.constants[0].value[1];
    };
    GrRec().Clear();
    HGrModel list[1] = {h};
    GrDeviceRenderModels(m_device, 1, list, 0);
    const float k2[4] = {5, 6, 7, 8};
    // Key 9 is among the 40 keys, so the queued value is overwritten in the part as well as moved.
    // A draw record that pointed into the part's array would then show 6 or freed memory.
    for (u32 key = 0; key < 40; ++key)
        GrModelSetPartConstant(h, 0, key, k2);  // grows and moves the array
    GrDeviceFlush(m_device);
    // The callback refers to local variables by reference, so it must be gone before the test
    // returns.
    GrRec().script.onRecord = nullptr;
    EXPECT_EQ(seen, 2.0f);
    auto draws = GrRec().Opcode(GR_DDI_BATCH_DRAW_STATIC);
    ASSERT_EQ(draws.size(), 1u);
    const GrModelPart& p = GrModelFromHandle(h)->parts[0];
    EXPECT_EQ(draws[0].words[0], IdOf(h));
    EXPECT_EQ(draws[0].words[1], 0u);
    EXPECT_EQ(draws[0].words[2], p.geosetId);
    EXPECT_EQ(draws[0].words[3], p.vertexBlockId);
    EXPECT_EQ(draws[0].words[4], p.viewId);
    EXPECT_EQ(draws[0].words[5], 0x2000u);
    // The material's 0x2000 flag halves each colour byte: FF, 80, FF, 02 become 7F, 40, 7F, 01.
    EXPECT_EQ(draws[0].words[6], 0x7F407F01u);
    auto sets = GrRec().Opcode(GR_DDI_BATCH_TEXTURE_SET);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].words[0], p.materialId);
    auto batches = GrRec().Opcode(GR_DDI_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    // The batch length counts its own header: 16 for the header, 16 each for the program and
    // texture set, and 56 for the draw, 104 in total.
    EXPECT_EQ(batches[0].words[1], 16u + 16 + 16 + 56);
    EndScene();
}

TEST_F(GrRenderListTest, QueueCountsAndLayers) {
    HGrMaterial opaque = Material(0, 2);
    HGrModel h = At(0, 10, opaque);
    GrModel* m = GrModelFromHandle(h);
    // A masked layer still counts as queued.
    GrRenderBucket buckets[GR_RENDER_BUCKETS];
    float stats[32] = {};
    // The fourth argument is the layer mask; 0 shuts out each layer.
    GrModelQueue(Index(m_device), m, stats, 0, 0, buckets);
    EXPECT_EQ(m->queuedCount, 1u);
    EXPECT_TRUE(buckets[2].empty());
    // A second device lists it too.
    HGrDevice other = Create();
    GrModelQueue(Index(other), m, stats, 0xFFFFFFFF, 0, buckets);
    // Each device that lists the model adds one to the count, and resetting a device's list takes
    // one away, so the model is free only when both are reset.
    EXPECT_EQ(m->queuedCount, 2u);
    EXPECT_EQ(buckets[2].size(), 1u);
    EXPECT_EQ(stats[0], 2.0f);  // the triangle in both windings
    GrModelQueueReset(Index(m_device));
    EXPECT_EQ(m->queuedCount, 1u);
    GrModelQueueReset(Index(other));
    EXPECT_EQ(m->queuedCount, 0u);
    GrModelQueueReset(999);  // beyond the lists: nothing

    // Dynamic geometry with 0 indices and 5 vertices: one triangle.
    HGrDynaset dyn = Hold(GrDynasetCreate(0x1, 0));
    GrDynasetLockVertices(dyn, 5);
    const float lo[3] = {-1, 9, -1}, hi[3] = {1, 11, 1};
    GrDynasetUnlockVertices(dyn, lo, hi);
    HGrGeometry g = dyn;
    HGrModel d = Hold(GrModelCreate(1, &g, &opaque, nullptr, nullptr));
    Set(d, 0, ModelTranslation(0, 0, 0));
    GrModelSetView(d);
    // 33 is 0b100001 and its low five bits are 1, which matches the mask 0x2.
    GrModelSetLayer(d, 33);  // layer 1: only the low five bits count
    float stats2[32] = {};
    // Bucket 2 still holds the static part from above and would spoil the size check.
    for (auto& b : buckets)
        b.clear();
    GrModelQueue(Index(m_device), GrModelFromHandle(d), stats2, 0x2, 0, buckets);
    // Without indices, each three vertices are a triangle: 5 / 3 rounds down to 1.
    EXPECT_EQ(stats2[1], 1.0f);
    EXPECT_EQ(buckets[2].size(), 1u);
    // The dynamic model must be off the list before TearDown closes it.
    GrModelQueueReset(Index(m_device));
}

TEST_F(GrRenderListTest, StageAndTextureMatrixCallbacks) {
    HGrModel h = At(0, 10, Material(0, 2));
    GrMatrix s = ModelTranslation(0, 0, 0);
    s.m[0][0] = 2;
    s.m[0][1] = 3;
    s.m[1][0] = 4;
    s.m[1][1] = 5;
    GrTransLoad(4, &s);
    GrModelSetStageMatrix(h, 0);
    GrTransIdentity(4);
    // Each slot fills a record of four floats. 0xFFFFFFFF means that the record is not written;
    // the second entry names the stage matrix set above.
    const u32 slots[2] = {0xFFFFFFFF, 0x100};
    auto cb = GrDdiCallback<GrCbGetStageMatrices>(GrDdiGetCallbacks(), GR_CB_GET_STAGE_MATRICES);
    const float* first = cb(IdOf(h), 2, slots);
    float* mutableFirst = const_cast<float*>(first);
    // Marks the returned buffer, which the next call uses again. The mark must survive there,
    // because record 0 is skipped.
    mutableFirst[0] = -7;
    const float* out = cb(IdOf(h), 2, slots);
    EXPECT_EQ(out[0], -7.0f);  // record 0 left as it was
    // The upper left 2 by 2 block comes out column by column: rows (2, 3) and (4, 5) give 2, 4, 3,
    // 5.
    EXPECT_EQ((std::vector<float>(out + 4, out + 8)), (std::vector<float>{2, 4, 3, 5}));
    const u32 bad[1] = {1};
    EXPECT_DEATH(cb(IdOf(h), 1, bad), "");
}

TEST_F(GrRenderListTest, NaNBoundsDoNotBreakTheSort) {
    HGrMaterial glass = Material(7, 5);
    std::vector<HGrModel> models;
    for (u32 i = 0; i < 20; ++i) {
        HGrDynaset dyn = Hold(GrDynasetCreate(0x1, 0));
        GrDynasetLockVertices(dyn, 3);
        const float nan = std::nanf("");
        // Each second model gets a NaN in the lower corner. NaN compares false with anything, so
        // as a sort key it would break the ordering that a comparison sort depends on.
        const float lo[3] = {i % 2 ? nan : -1, 9, -1}, hi[3] = {1, 11 + float(i), 1};
        GrDynasetUnlockVertices(dyn, lo, hi);
        HGrGeometry g = dyn;
        HGrModel m = Hold(GrModelCreate(1, &g, &glass, nullptr, nullptr));
        Set(m, 0, ModelTranslation(0, 0, 0));
        GrModelSetView(m);
        models.push_back(m);
    }
    Sent s = Render(models);
    // The number of draws is left open, since the bounds also decide what is culled.
    for (const GrRecEntry& d : s.draws)
        EXPECT_EQ(d.opcode, 23u);
    for (HGrModel m : models)
        for (const GrModelPart& p : GrModelFromHandle(m)->parts)
            EXPECT_FALSE(std::isnan(p.depth));
    EndScene();
}

}  // namespace

namespace {

TEST_F(GrRenderListTest, LightBudgetCutsBatches) {
    // Five models, each lit by its own zone of eight lights: the fifth
    // finds no slot left and starts a second batch.
    // A vertex-colour operand makes the program want lights.
    HGrTexture tex = Tex();
    const u32 op = 0, stage = 0x22;
    HGrMaterial lit = Hold(GrMaterialCreate(1, &tex, &op, &stage, nullptr, nullptr, 0, 2));
    std::vector<HGrModel> models;
    std::vector<HandleRecord*> lights;
    for (u32 i = 0; i < 5; ++i) {
        HGrLightZone zone = Hold(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
        for (u32 k = 0; k < 8; ++k)
            lights.push_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, 0xFF808080u, 1));
        HGrModel m = At(float(i), 10, lit);
        GrModelsSetLightZone(1, &m, zone);
        models.push_back(m);
    }
    Sent s = Render(models);
    std::vector<u32> ops;
    // Leaves out 26, 27 and 28, so that only the batch commands and the per-light opcode 29 are
    // compared.
    for (const GrRecEntry& e : GrRec().log)
        if (e.opcode >= 21 && e.opcode <= 29 && e.opcode != 26 && e.opcode != 27 &&
            e.opcode != 28)
            ops.push_back(e.opcode);
    // Four models with 8 lights each fill the 32 slots, so 32 light records come before a batch of
    // four draws. The fifth model's 8 lights follow with a new batch, which has to repeat the
    // program and texture set records.
    std::vector<u32> want(32, 29);
    for (u32 op : {21, 25, 22, 24, 24, 24, 24})
        want.push_back(op);
    want.insert(want.end(), 8, 29);
    for (u32 op : {21, 25, 22, 24})
        want.push_back(op);
    EXPECT_EQ(ops, want);
    // Word 8 is a mask of light slots: each draw must use just the eight of its own zone.
    for (const GrRecEntry& d : s.draws)
        EXPECT_EQ(__builtin_popcount(d.words[8]), 8);
    EndScene();
    // The fixture does not hold the lights, so the test closes them, after EndScene has emptied
    // the render list.
    for (HandleRecord* h : lights)
        HandleClose(h);
}

TEST_F(GrRenderListTest, KeptGroupDepthsOrderNewProgramsFirst) {
    HGrMaterial near = Material(0, 2);
    HGrTexture t[2] = {Tex(), Tex()};
    // Two texture stages make a different program from the one-stage material, and so a second
    // group.
    const u32 ops[2] = {0, 3};
    HGrMaterial other =
        Hold(GrMaterialCreate(2, t, ops, nullptr, nullptr, nullptr, 0, 2));
    HGrModel a = At(0, 10, near), b = At(0, 40, other);
    Sent s = Render({a});
    EndScene();
    // Flag 1 keeps the group depths of earlier frames. The first material's program has one from
    // the render above; the second is new and starts at depth 0, which puts it first although its
    // model is farther away.
    s = Render({b, a}, 1);
    ASSERT_EQ(s.draws.size(), 2u);
    EXPECT_EQ(s.draws[0].words[0], IdOf(b));  // first seen: depth 0
    EndScene();
    // Without the flag the depths are measured again, 10 against 40.
    s = Render({b, a});
    ASSERT_EQ(s.draws.size(), 2u);
    EXPECT_EQ(s.draws[0].words[0], IdOf(a));  // the nearer group first
    EndScene();
}

TEST_F(GrRenderListTest, PartMatrixAndDepthPlaneCallbacks) {
    HGrModel h = Model({Geoset({{0}, {0, 1}})}, {Material(0, 2)});
    GrMatrix a, b;
    const float ax[4] = {1, 0.5f, 0, 3}, ay[4] = {0, 1, 0.25f, 4}, az[4] = {0.5f, 0, 1, 5};
    GrMatrixSetRows(&a, ax, ay, az);
    b = ModelTranslation(-2, 6, 1);
    Set(h, 0, a);
    Set(h, 1, b);
    GrModelSetView(h);
    GrModel* m = GrModelFromHandle(h);
    const GrViewSnapshot* v = m->view;
    const u32 id = IdOf(h);
    auto table = GrDdiGetCallbacks();
    const GrMatrix* pm = GrDdiCallback<GrCbGetPartMatrices>(table, GR_CB_GET_PART_MATRICES)(id, 0);
    u32 n = 0;
    const float* m4 =
        GrDdiCallback<GrCbGetPartMatrices4x4>(table, GR_CB_GET_PART_MATRICES_4X4)(id, 0, &n);
    ASSERT_EQ(n, 2u);
    u32 n3 = 0;
    const float* m3 = GrModelGetPartMatrices3x4(id, 0, &n3);
    ASSERT_EQ(n3, 2u);
    const float* planes = GrDdiCallback<GrCbGetDepthPlanes>(table, GR_CB_GET_DEPTH_PLANES)(
        v->IdNumber(), id, 0);
    // D = third row of projection times camera, in double.
    double pc[3][4];
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j) {
            double s = j == 3 ? v->projection.m[i][3] : 0;
            for (u32 k = 0; k < 3; ++k)
                s += double(v->projection.m[i][k]) * v->camera.m[k][j];
            pc[i][j] = s;
        }
    for (u32 k = 0; k < 2; ++k) {
        const GrMatrix& want = k == 0 ? a : GrMatrix{};
        (void)want;
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) {
                // The two forms lay out the same matrix differently: the 4x4 one column by column
                // with the fourth row filled in, the 3x4 one row by row.
                EXPECT_EQ(m4[16 * k + 4 * c + r], pm[k].m[r][c]);
                EXPECT_EQ(m3[12 * k + 4 * r + c], pm[k].m[r][c]);
            }
        EXPECT_EQ(m4[16 * k + 15], 1.0f);
        EXPECT_EQ(m4[16 * k + 3], 0.0f);
        // Takes the third row of the product on to the part's matrix, which gives the depth of a
        // vertex straight from its local position.
        for (u32 j = 0; j < 4; ++j) {
            double s = j == 3 ? pc[2][3] : 0;
            for (u32 i = 0; i < 3; ++i)
                s += pc[2][i] * pm[k].m[i][j];
            EXPECT_NEAR(planes[4 * k + j], s, 1e-4 * (1 + std::fabs(s)));
        }
    }
    // Group 0 is transform 0 itself; group 1 the mean of both.
    EXPECT_EQ(pm[0].m[0][3], 3.0f);
    // (3 - 2) / 2 = 0.5.
    EXPECT_EQ(pm[1].m[0][3], 0.5f);
    // Texture matrices in their 3D and 2D forms.
    GrMatrix t = ModelTranslation(0.25f, 0.5f, 0);
    t.m[0][1] = 2;
    GrTransLoad(3, &t);
    GrModelSetTextureTransform(h, 1);
    GrTransIdentity(3);
    // Entry 1 in the second array asks for the 3D form, 0 for the 2D form. Both are written by
    // columns; the 3D form has the translation in the fourth column and the 2D form in the third.
    const u32 slots[2] = {1, 0x101}, threeD[2] = {1, 0};
    const float* tm = GrDdiCallback<GrCbGetTextureMatrices>(table, GR_CB_GET_TEXTURE_MATRICES)(
        id, 2, slots, threeD);
    EXPECT_EQ((std::vector<float>(tm, tm + 16)),
              (std::vector<float>{1, 0, 0, 0, 2, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1}));
    EXPECT_EQ((std::vector<float>(tm + 16, tm + 32)),
              (std::vector<float>{1, 0, 0, 0, 2, 1, 0, 0, 0.25f, 0.5f, 1, 0, 0, 0, 0, 1}));
}

}  // namespace

namespace {

// Seeded random scenes read back from the recording back end's log: batch
// lengths, the order each bucket's mode asks for (pairwise), group numbers,
// program and texture-set records only on change, ids the back end can use.
TEST_F(GrRenderListTest, RandomScenesKeepEveryRule) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<HGrMaterial> mats;
    // Sort orders from each of the three sorting modes. Order 16 is the one drawn only in its own
    // pass.
    const u32 sorts[] = {1, 2, 3, 4, 5, 7, 9, 11, 12, 13, 14, 15, 16};
    for (u32 i = 0; i < 24; ++i) {
        u32 sort = sorts[rng() % std::size(sorts)];
        // Orders 1 to 3 and 12 to 14 get the opaque operation, the rest the blending one.
        bool opaque = sort <= 3 || (sort >= 12 && sort <= 14);
        HGrTexture t[2] = {Tex(), Tex()};
        const u32 ops[2] = {opaque ? 0u : 7u, 3};
        const u32 stage[2] = {(rng() % 2) ? 0x22u : 0u, 0};
        mats.push_back(Hold(GrMaterialCreate(1 + rng() % 2, t, ops, stage, nullptr, nullptr,
                                             (rng() % 4 == 0) ? 0x2000u : 0u, sort)));
    }
    // Four zones of ten lights: lit items of several zones run the
    // budget out now and then.
    std::vector<HGrLightZone> zones;
    std::vector<HandleRecord*> lights;
    for (u32 z = 0; z < 4; ++z) {
        zones.push_back(Hold(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE)));
        for (u32 k = 0; k < 10; ++k)
            lights.push_back(
                GrLightCreateInZone(zones.back(), GR_LIGHT_DIRECTIONAL, 0xFF808080u, 1));
    }
    auto table = GrDdiGetCallbacks();
    // Counts frames that needed more than one batch. The test fails if there were none, because
    // the rules for a cut batch would then not have been tried.
    u32 cuts = 0;
    for (u32 frame = 0; frame < 6; ++frame) {
        std::vector<HGrModel> models;
        for (u32 i = 0; i < 40; ++i) {
            std::vector<HGrGeometry> geometry;
            std::vector<HGrMaterial> materials;
            u32 parts = 1 + rng() % 3;
            for (u32 p = 0; p < parts; ++p) {
                float x = u(rng) * 5, y = 5 + float(rng() % 50), z = u(rng) * 5;
                if (rng() % 5 == 0) {
                    HGrDynaset dyn = Hold(GrDynasetCreate(0x5, 0));
                    GrDynasetLockVertices(dyn, 3 + rng() % 5);
                    const float lo[3] = {x - 1, y - 1, z - 1}, hi[3] = {x + 1, y + 1, z + 1};
                    GrDynasetUnlockVertices(dyn, lo, hi);
                    geometry.push_back(dyn);
                } else {
                    geometry.push_back(Geoset({{0}}, {{{x, y, z}}}));
                }
                materials.push_back(mats[rng() % mats.size()]);
            }
            HGrModel m = Hold(GrModelCreate(parts, geometry.data(), materials.data(), nullptr,
                                            nullptr));
            Set(m, 0, ModelTranslation(0, 0, 0));
            if (rng() % 3 == 0) {  // another camera: another view snapshot
                // The new camera stays on the stack, so the models after this one share it until
                // the next change.
                const float eye[3] = {u(rng), 0, u(rng)}, target[3] = {0, 10, 0},
                            up[3] = {0, 0, 1};
                GrTransIdentity(1);
                GrTransLookAt(1, eye, target, up);
            }
            GrModelSetView(m);
            GrModelsSetLightZone(1, &m, zones[rng() % zones.size()]);
            models.push_back(m);
        }
        // Runs through 0, 1 and 2 twice: a plain frame, one with kept group depths and one with
        // the separate pass.
        const u32 flags = frame % 3 == 2 ? 2 : (frame % 3);
        GrRec().Clear();
        GrDeviceRenderModels(m_device, u32(models.size()), models.data(), flags);
        GrDeviceFlush(m_device);

        // The items as drawn, per batch.
        struct Item {
            const GrModelPart* part;
            u32 group;
        };
        std::vector<std::vector<Item>> batches;
        const auto& log = GrRec().log;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].opcode != GR_DDI_BATCH)
                continue;
            // The length starts with the batch's own 16. The current program and texture set start
            // as no value, so each batch must set both before its first draw, and after that only
            // on a change.
            u32 length = 16, program = X, set = X;
            std::vector<Item> items;
            size_t j = i + 1;
            for (; j < log.size() && log[j].opcode >= 22 && log[j].opcode <= 25; ++j) {
                const GrRecEntry& e = log[j];
                if (e.opcode == GR_DDI_BATCH_PROGRAM) {
                    EXPECT_NE(e.words[0], program);
                    program = e.words[0];
                    length += 16;
                } else if (e.opcode == GR_DDI_BATCH_TEXTURE_SET) {
                    EXPECT_NE(e.words[0], set);
                    set = e.words[0];
                    length += 16;
                } else {
                    length += 56;
                    // The record carries ids only, so the part is found by the model's id and the
                    // part index; at() fails on an index outside the model.
                    GrModel* m = static_cast<GrModel*>(GrIdLookupLive(GR_ID_MODEL, e.words[0]));
                    const GrModelPart& p = m->parts.at(e.words[1]);
                    EXPECT_EQ(p.programId, program);
                    EXPECT_EQ(p.materialId, set);
                    EXPECT_EQ(e.opcode, p.dynamicGeometry ? 23u : 24u);
                    if (p.dynamicGeometry) {
                        EXPECT_EQ(GrDdiCallback<GrCbDynCount>(table, GR_CB_DYN_VERTEX_COUNT)(
                                      e.words[2]),
                                  p.dynamicGeometry->GetVertexCount());
                    } else {
                        u32 n = 0, vc = 0, format = 0;
                        const u16* idx = nullptr;
                        const void* bytes = nullptr;
                        GrDdiCallback<GrCbGeosetIndices>(table, GR_CB_GEOSET_INDICES)(
                            e.words[2], &n, &idx, &vc);
                        GrDdiCallback<GrCbGeosetVertices>(table, GR_CB_GEOSET_VERTICES)(
                            e.words[3], &vc, &bytes, &format);
                        EXPECT_EQ(n, 6u);
                    }
                    EXPECT_EQ(flags & 2 ? p.sortOrder == 16 : p.sortOrder != 16, true);
                    items.push_back({&p, e.words[7]});
                }
            }
            EXPECT_EQ(log[i].words[1], length);
            batches.push_back(items);
            // j is the first record outside this batch, perhaps the next batch itself. The loop's
            // own step brings i there.
            i = j - 1;
        }
        // Group depths over everything drawn.
        std::map<u32, float> programDepth, setDepth;
        std::vector<const GrModelPart*> chain;
        for (const auto& b : batches)
            for (const Item& it : b) {
                chain.push_back(it.part);
                auto lower = [](std::map<u32, float>& m, u32 k, float d) {
                    auto [at, fresh] = m.emplace(k, d);
                    if (!fresh && d < at->second)
                        at->second = d;
                };
                lower(programDepth, it.part->programId, it.part->depth);
                lower(setDepth, it.part->materialId, it.part->depth);
            }
        EXPECT_FALSE(chain.empty());
        cuts += batches.size() > 1;
        // With kept depths the order rests on earlier frames, which cannot be worked out from this
        // log, so the check for mode 1 is skipped.
        const bool kept = flags & 1;
        // Comparing neighbours is enough to prove the whole sequence ordered. It runs across batch
        // borders, since a cut must not change the order.
        for (size_t i = 1; i < chain.size(); ++i) {
            const GrModelPart *a = chain[i - 1], *b = chain[i];
            ASSERT_LE(a->sortOrder, b->sortOrder);
            if (a->sortOrder != b->sortOrder)
                continue;
            auto state = [](const GrModelPart* p) {
                return std::make_tuple(p->programId, p->materialId, p->viewId);
            };
            // Mode 1 (orders 1 to 3) sorts by nearest group, mode 3 (12 to 14) by state alone, and
            // mode 2 (the others) from back to front with state deciding equal depths.
            const u32 mode = a->sortOrder <= 3 ? 1 : (a->sortOrder >= 12 && a->sortOrder <= 14) ? 3 : 2;
            if (mode == 3) {
                EXPECT_LE(state(a), state(b));
            } else if (mode == 2) {
                EXPECT_TRUE(a->depth > b->depth || (a->depth == b->depth && state(a) <= state(b)));
            } else if (!kept) {
                auto key = [&](const GrModelPart* p) {
                    return std::make_tuple(programDepth[p->programId], p->programId,
                                           setDepth[p->materialId], p->materialId, p->viewId);
                };
                EXPECT_LE(key(a), key(b));
            }
        }
        // Group numbers: from 1 in each batch, up at every bucket change and
        // at every depth-sorted item.
        for (const auto& b : batches) {
            // 99 is not a sort order in use, so the first item of a batch opens group 1.
            u32 group = 0, last = 99;
            for (const Item& it : b) {
                u32 bucket = it.part->sortOrder;
                bool depthSorted = (bucket >= 4 && bucket <= 11) || bucket >= 15;
                if (bucket != last || depthSorted)
                    ++group;
                last = bucket;
                EXPECT_EQ(it.group, group);
            }
        }
        EndScene();
        for (HGrModel m : models)
            EXPECT_EQ(GrModelFromHandle(m)->queuedCount, 0u);
    }
    EXPECT_GT(cuts, 0u);
    for (HandleRecord* h : lights)
        HandleClose(h);
}

}  // namespace

namespace {

// The time the engine sees during the next test. It advances only when the test says so, which
// makes the frame history repeatable.
u32 g_clock = 0;
u32 Clock() {
    return g_clock;
}

// Accepts each command and stores nothing. The recording back end would grow its log and so
// allocate in the middle of the measurement.
u32 CountOnly(u32, u32, const void*) {
    return GR_DDI_OK;
}

TEST_F(GrRenderListTest, SteadyFrameAllocatesNothing) {
    std::vector<HGrModel> models;
    HGrMaterial opaque = Material(0, 2), glass = Material(7, 5);
    for (u32 i = 0; i < 30; ++i) {
        HGrModel m = At(float(i % 5) - 2, 10 + float(i), i % 2 ? opaque : glass);
        const float k[4] = {1, 2, 3, float(i)};
        GrModelSetPartConstant(m, 0, 3, k);
        models.push_back(m);
    }
    GrDdiSetBackend(GrDeviceGetBackend(m_device), &CountOnly);
    TimeSetSources(&Clock, nullptr);
    // Must follow the change of clock, or the history would mix times from two sources.
    GrPerfTestReset();  // the frame history starts on this clock
    auto frame = [&] {
        GrDeviceRenderModels(m_device, u32(models.size()), models.data(), 0);
        GrDevicePresent(m_device);
        g_clock += 20;
    };
    // 60 frames of 20 units make 1200, so the history is full and the lists have reached their
    // lasting size before counting starts.
    for (u32 i = 0; i < 60; ++i)  // past the one-second history
        frame();
    // Two counters are compared: requests to the engine's own memory functions, and calls of
    // operator new.
    const u64 before = MemTestRequestCount();
    const u64 news = GrTestNewCount();
    for (u32 i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(GrTestNewCount(), news);
    EXPECT_EQ(MemTestRequestCount(), before);
    // Gives back the real clock and the recorder, which other tests need.
    TimeSetSources(nullptr, nullptr);
    GrRec().Install();
}

}  // namespace


namespace {

TEST_F(GrRenderListTest, PerformanceCounters) {
    GrPerfTestReset();
    HGrModel a = At(0, 10, Material(0, 2));
    HGrModel hidden = At(0, -10, Material(0, 2));  // behind the camera
    Render({a, hidden});
    auto current = [](u32 i) { return GrPerfGetCounter(i, GR_PERF_CURRENT); };
    EXPECT_EQ(current(0), 1u);   // render calls
    EXPECT_EQ(current(8), 2u);   // models handed in
    EXPECT_EQ(current(10), 2u);  // parts examined
    EXPECT_EQ(current(11), 1u);  // parts queued
    // The model behind the camera adds to the models and parts looked at, but not to the triangles
    // and vertices.
    EXPECT_EQ(current(12), 2u);  // triangles (both windings)
    EXPECT_EQ(current(13), 3u);  // vertices
    // Texture matrices (one per material transform, none here) and slots.
    EXPECT_EQ(current(1), 2u);
    EndScene();
}

}  // namespace

namespace {

// Callback 39 against numpy: random cameras, off-centre frustums, palettes.
TEST_F(GrModelTest, DepthPlanesAgreeWithNumpy) {
    std::ifstream in(GR_DEPTH_ORACLE, std::ios::binary);
    ASSERT_TRUE(in.good());
    auto get = [&](auto& v) { in.read(reinterpret_cast<char*>(&v), sizeof v); };
    u32 cases = 0;
    get(cases);
    ASSERT_EQ(cases, 40u);
    HGrModel h = Model({Geoset({{0}, {0, 1}})});
    const u32 id = GrModelFromHandle(h)->IdNumber();
    auto cb = GrDdiCallback<GrCbGetDepthPlanes>(GrDdiGetCallbacks(), GR_CB_GET_DEPTH_PLANES);
    for (u32 c = 0; c < cases; ++c) {
        // These are read in the order of the file: twelve camera values, the frustum rectangle,
        // the far distance and two transforms.
        float cam[12], rect[4], far, t[2][12];
        get(cam);
        get(rect);
        get(far);
        get(t);
        GrTransIdentity(1);
        // Multiplying onto the identity leaves the camera rows themselves on the stack.
        GrTransMultiplyRows(1, cam, cam + 4, cam + 8);
        GrTransIdentity(0);
        GrTransFrustum(0, rect, far);
        for (u32 x = 0; x < 2; ++x) {
            GrMatrix m;
            GrMatrixSetRows(&m, t[x], t[x] + 4, t[x] + 8);
            Set(h, x, m);
        }
        // Takes a snapshot of the camera and projection just loaded, so it must come after both.
        // The callback is given the id of this new view, fetched again for each case.
        GrModelSetView(h);
        const float* got = cb(GrModelFromHandle(h)->view->IdNumber(), id, 0);
        double want[2][4];
        get(want);
        // Record 0 is transform 0 alone and record 1 the mean of both transforms; each is a plane
        // of four values.
        for (u32 k = 0; k < 2; ++k)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(got[4 * k + j], want[k][j], 1e-5 * (1 + std::fabs(want[k][j])))
                    << "case " << c << " record " << k << " value " << j;
    }
    GrTransIdentity(0);
    GrTransIdentity(1);
}

}  // namespace
