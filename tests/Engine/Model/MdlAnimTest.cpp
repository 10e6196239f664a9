// Pose evaluation: bone slots against numpy on random skeletons, the edge
// cases of sampling and blending, visibility tracks, and broken files that
// never reach the pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace {

using namespace mdltest;

constexpr u32 kNoSlot = 0x10000000;

// A graphics model with one part per bone slot (at least one), each part's
// geometry drawn by its own slot, so every slot the pose writes exists.
void PoseBuild(ModelObject* m) {
    u32 slots = 0;
    for (u32 j = 0; j < m->animDef->boneCount; ++j)
        slots += (m->animDef->bones[j].flags & kNoSlot) ? 0 : 1;
    slots = std::max(slots, 1u);
    std::vector<HGrGeometry> geo(slots);
    HGrMaterial white = GrBuildColorMaterialDefault(0xFFFFFFFF);
    std::vector<HGrMaterial> mats(slots, white);
    for (u32 k = 0; k < slots; ++k) {
        float v[3] = {};
        u32 one = 1, palette = k;
        geo[k] = GrGeosetCreateEx(1, 0x1, v, 0, nullptr, 1, &one, 1, &palette, 0);
    }
    m->grModel = GrModelCreate(slots, geo.data(), mats.data(), nullptr, nullptr);
    for (HGrGeometry g : geo)
        HandleClose(g);
    HandleClose(white);
    m->stateFlags |= MDL_STATE_HAS_GRAPHICS;
    m->renderFlags |= 1;
}
inline constexpr ModelBuildOps kPoseBuild = {PoseBuild, FakeConnect, FakeDisconnect, FakeDetail};

class MdlAnimTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        ModelBuildInstall(&kPoseBuild);
        ModelUpdateTestReset();
        GrTransTestReset();
    }
    void TearDown() override {
        ModelUpdateTestReset();
        GrTransTestReset();
        MdlApiTest::TearDown();
    }
    const GrMatrix& Slot(ModelObject* m, u32 slot) {
        return *GrModelGetSlotMatrix(GrModelFromHandle(m->grModel), slot);
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

std::vector<u8> VectorTrack(const std::vector<std::pair<i32, std::array<float, 3>>>& keys) {
    std::vector<u8> out;
    for (const auto& k : keys)
        out.insert(out.end(), reinterpret_cast<const u8*>(&k.first),
                   reinterpret_cast<const u8*>(&k.first) + 4);
    for (const auto& k : keys)
        out.insert(out.end(), reinterpret_cast<const u8*>(k.second.data()),
                   reinterpret_cast<const u8*>(k.second.data()) + 12);
    return out;
}

TEST_F(MdlAnimTest, PoseMatchesNumpy) {
    std::ifstream in(MDL_POSE_ORACLE "/pose.txt");
    ASSERT_TRUE(in.good());
    std::string word;
    u32 cases = 0;
    while (in >> word) {
        ASSERT_EQ(word, "case");
        u32 index, bones, slots;
        i32 ta, tb, lt;
        float w, lw, eye[3], dir[3], p[3], f[3], u[3], k;
        in >> index >> bones >> ta >> tb >> w >> lt >> lw;
        for (float* v : {eye, dir})
            in >> v[0] >> v[1] >> v[2];
        for (float* v : {p, f, u})
            in >> v[0] >> v[1] >> v[2];
        in >> k >> word >> slots;
        SCOPED_TRACE("case " + std::to_string(index));
        const std::string name = "/pose/" + std::to_string(index);
        m_files.disk[name] = Bytes(MDL_POSE_ORACLE "/pose_" + std::to_string(index) + ".s2");
        const HModel h = Make(std::u16string(name.begin(), name.end()));
        ModelObject* m = ModelFromHandle(h);
        ASSERT_EQ(m->animDef->boneCount, bones);
        ModelSetPositionAndUp(h, p, f, u);
        ModelSetScale(h, k);
        ModelViewChanged(eye, dir);
        ModelApiPlaySequenceIndex(h, 0, MDL_PLAY_CUT);
        m->current.time = ta;
        m->previous = {0, tb, &m->animDef->sequences[1]};
        ModelAddLayer(h, 2, lw, 0);
        for (ModelLayerState& l : m->layers)
            l.play.time = lt;
        ModelApplyPlacement(m);
        ModelPoseBones(m, w);
        for (u32 s = 0; s < slots; ++s) {
            const GrMatrix& got = Slot(m, s);
            for (u32 i = 0; i < 3; ++i)
                for (u32 j = 0; j < 4; ++j) {
                    float want;
                    in >> want;
                    EXPECT_NEAR(got.m[i][j], want, 1e-5f * std::max(1.0f, std::fabs(want)))
                        << "slot " << s << " [" << i << "][" << j << "]";
                }
        }
        HandleClose(h);
        ++cases;
    }
    EXPECT_GE(cases, 16u);
}

TEST_F(MdlAnimTest, SamplingAndBlendingEdges) {
    const std::vector<u8> t =
        VectorTrack({{100, {0, 0, 0}}, {200, {10, 20, 30}}, {400, {30, 20, 10}}});
    const ModelTrack track{t.data(), 3};
    struct Case {
        i32 time;
        float x;
    } cases[] = {{-50, 0}, {100, 0}, {150, 5}, {200, 10}, {300, 20}, {400, 30}, {9999, 30}};
    for (const Case& c : cases) {
        float v[3];
        ModelSampleVector(track, c.time, v);
        EXPECT_FLOAT_EQ(v[0], c.x) << c.time;
    }
    EXPECT_DEATH(ModelTrackFind({t.data(), 1}, 0), "");
    // Byte components truncate toward zero; colours interpolate each byte.
    const u8 bytes[] = {0, 0, 0, 0, 10, 0, 0, 0, 0, 255};
    EXPECT_EQ(ModelSampleByte({bytes, 2}, 5), 127u);
    EXPECT_EQ(ModelSampleByte({bytes, 2}, 9), 229u);
    const u8 colors[] = {0, 0, 0, 0, 4, 0, 0, 0, 10, 20, 30, 255, 0, 40, 30, 0};
    u8 c[4];
    ModelSampleColor({colors, 2}, 1, c);
    EXPECT_EQ(std::vector<u8>(c, c + 4), (std::vector<u8>{7, 25, 30, 191}));

    // q and -q blend on the short arc: halfway between q and -q is q.
    const float q[4] = {0, 0, 0.70710678f, 0.70710678f}, nq[4] = {0, 0, -0.70710678f,
                                                                   -0.70710678f};
    float r[4];
    ModelQuatBlend(q, nq, 0.5f, r);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(std::fabs(r[i]), q[i], 1e-6f);
    // Weights 0 and 1 give the ends; far from unit length the square root
    // normalises exactly.
    const float id[4] = {0, 0, 0, 1};
    ModelQuatBlend(id, q, 0.0f, r);
    EXPECT_NEAR(r[3], 1.0f, 1e-6f);
    ModelQuatBlend(id, q, 1.0f, r);
    EXPECT_NEAR(r[2], q[2], 1e-6f);
    const float big[4] = {0, 0, 0, 4};
    ModelQuatBlend(big, big, 0.5f, r);
    EXPECT_FLOAT_EQ(r[3], 1.0f);
    const float zero[4] = {};
    ModelQuatBlend(zero, zero, 0.5f, r);  // from a broken file: no rotation
    EXPECT_EQ(r[3], 1.0f);

    // Four at a time as the pose's batches blend: each lane is the blend
    // above to the bit, the short arc, the square root and the broken file
    // too.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float* fixed[][2] = {{q, nq}, {id, q}, {big, big}, {zero, zero}, {q, half}, {nq, id}};
    for (u32 round = 0; round < 64; ++round) {
        float a[4][4], b[4][4], f[4], lanes[4][4], rows[4][3][4], t[4][3];
        for (u32 n = 0; n < 4; ++n) {
            for (u32 k = 0; k < 4; ++k) {
                a[n][k] = round < 16 ? fixed[(round + n) % 6][0][k] : u(rng);
                b[n][k] = round < 16 ? fixed[(round + n) % 6][1][k] : u(rng) * (round % 3 ? 1.0f : 0.1f);
            }
            f[n] = round % 4 == 0 ? float(n) / 3.0f : (u(rng) + 1.0f) / 2.0f;
            for (float& x : t[n])
                x = u(rng) * 10.0f;
        }
        ModelQuatBlendLanes(a, b, f, lanes);
        ModelQuatRowsLanes(lanes, t, rows);
        for (u32 n = 0; n < 4; ++n) {
            float one[4], oneRows[3][4];
            ModelQuatBlend(a[n], b[n], f[n], one);
            ModelQuatRows(one, t[n], oneRows);
            EXPECT_EQ(std::memcmp(lanes[n], one, sizeof one), 0) << "round " << round << " lane " << n;
            EXPECT_EQ(std::memcmp(rows[n], oneRows, sizeof oneRows), 0) << "round " << round << " lane " << n;
        }
    }

    // Clock tracks: the clock modulo the span, 0 for an empty span.
    EXPECT_EQ(ModelClockTrackTime(250, 100, 100), 0);
    EXPECT_EQ(ModelClockTrackTime(250, 100, 200), 50);
    EXPECT_EQ(ModelClockTrackTime(-250, 100, 200), 50);
}

// The "full" fixture's skeleton through the pose: the blend ends, a bone
// without keys following its parent, and the pivot of weight 1.
TEST_F(MdlAnimTest, BlendWeightsAndKeylessBones) {
    PutFile("/m/dep.mdl", "no_deps");
    PutFile("/m/full", "full");
    const HModel h = Make(u"/m/full");
    ModelObject* m = ModelFromHandle(h);
    ASSERT_NE(m->stateFlags & MDL_STATE_HAS_GRAPHICS, 0u);
    ModelApiPlaySequenceIndex(h, 0, MDL_PLAY_CUT);
    auto poseAt = [&](i32 ta, i32 tb, float w, std::vector<GrMatrix>* out) {
        m->current.time = ta;
        m->previous = {0, tb, &m->animDef->sequences[0]};
        ModelApplyPlacement(m);
        ModelPoseBones(m, w);
        out->clear();
        for (u32 s = 0; s < 3; ++s)
            out->push_back(Slot(m, s));
    };
    std::vector<GrMatrix> plain, w0, w1, other;
    poseAt(25000, 0, 0.0f, &plain);
    poseAt(25000, 75000, 1e-30f, &w0);
    poseAt(75000, 0, 0.0f, &other);
    poseAt(25000, 75000, 1.0f, &w1);
    for (u32 s = 0; s < 3; ++s)
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 4; ++j) {
                EXPECT_NEAR(w0[s].m[i][j], plain[s].m[i][j], 1e-5f);
                EXPECT_NEAR(w1[s].m[i][j], other[s].m[i][j], 1e-4f);
            }
    // Texture transforms: record 0 runs on the clock, record 1 scales by 2
    // at the current time; both end shifted by -0.5.
    u32 count = 0;
    const GrMatrix* tex = GrModelGetTextureMatrices(GrModelFromHandle(m->grModel), &count);
    ASSERT_EQ(count, 2u);
    const float x = float(ModelClockTrackTime(ModelGetClock(), 0, 100000)) / 100000.0f;
    EXPECT_NEAR(tex[0].m[0][3], x - 0.5f, 1e-5f);
    EXPECT_NEAR(tex[0].m[1][3], -0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(tex[1].m[0][0], 2.0f);
    EXPECT_NEAR(tex[1].m[0][3], -1.0f, 1e-6f);

    // Bones without keys follow their parents: every slot of the "seq"
    // skeleton is the placement.
    PutFile("/m/seq", "seq");
    const HModel still = Make(u"/m/seq");
    ModelObject* sm = ModelFromHandle(still);
    const float p[3] = {10, -20, 30}, f[3] = {0.6f, 0.8f, 0};
    ModelSetPosition(still, p, f);
    ModelApplyPlacement(sm);
    const GrMatrix place = *GrTransGetTop(GR_TRANS_WORLD);
    ModelPoseBones(sm, 0);
    for (u32 s = 0; s < 3; ++s)
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(Slot(sm, s).m[i][j], place.m[i][j], 1e-5f);
}

TEST_F(MdlAnimTest, VisibilityTracksSwitchTheirActions) {
    PutFile("/m/dep.mdl", "no_deps");
    PutFile("/m/full", "full");
    const HModel h = Make(u"/m/full");
    ModelObject* m = ModelFromHandle(h);
    GrModel* g = GrModelFromHandle(m->grModel);
    ModelApiPlaySequenceIndex(h, 0, MDL_PLAY_CUT);
    // Track 0: selector 1, default 1, toggles 1000, 5000, 9000. Action list
    // 0: part 1 (kind 0), light 1, emitter 0, attach point 2, kind 4 part 2,
    // kind 5 part 0. Track 1: no toggles, default 0 (always its default).
    m->current.time = 0;
    ModelRunVisibilityTracks(m);
    EXPECT_EQ(m->eventMask, 0xFFFFFFFDu);
    EXPECT_EQ(m->attach[2].visible, 1u);
    // From the second toggle on (k = 1) the state equals the default: off.
    m->current.time = 5000;
    ModelRunVisibilityTracks(m);
    EXPECT_EQ(m->eventMask, 0xFFFFFFFCu);
    EXPECT_EQ(m->attach[2].visible, 0u);
    EXPECT_EQ(g->parts[1].visible, 0u);
    // At the last toggle k = 2 the state differs again, but track 1 has
    // cleared bit 1, the selector of track 0: it is not looked at.
    m->current.time = 9000;
    ModelRunVisibilityTracks(m);
    EXPECT_EQ(m->eventMask, 0xFFFFFFFCu);
    EXPECT_EQ(m->attach[2].visible, 0u);
    // With its selector bit back it switches on.
    m->eventMask |= 2u;
    ModelRunVisibilityTracks(m);
    EXPECT_EQ(m->eventMask, 0xFFFFFFFDu);
    EXPECT_EQ(m->attach[2].visible, 1u);
    EXPECT_EQ(g->parts[1].visible, 1u);
    EXPECT_EQ(g->parts[0].visible, 1u);
}

// Files whose tracks, toggles, actions or anchors the pose would trip over
// are refused when loaded: the placeholder shows and updates run.
TEST_F(MdlAnimTest, BrokenFilesShowThePlaceholder) {
    PutFile("/m/dep.mdl", "no_deps");
    for (const char* fixture :
         {"anim_bone_one_key_x", "anim_bone_equal_x", "anim_vis_one_x", "anim_bone_steps0_x",
          "anim_bone_steps_up_x", "anim_bone_attach_x", "anim_texanim_one_x", "geo_action_kind_x",
          "pair_anchor", "pair_attach"}) {
        SCOPED_TRACE(fixture);
        PutFile("/m/broken", fixture);
        const HModel h = Make(u"/m/broken");
        EXPECT_EQ(ModelHasGeometry(h), 0u);
        TArray<HGrModel> list;
        ModelApiUpdate(h, &list, 0.1f, 0);
        EXPECT_EQ(list.Count(), 1u);
        HandleClose(h);
        ModelFlushCaches();
    }
}

}  // namespace
