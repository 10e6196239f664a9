// Clouds: the simulation's cases, its saturated counts, and the vertices
// the back end pulls through the dynamic-geometry callbacks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/CRand.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrDynDrawKit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

// Shared arguments: a zero vector, and the two-number ranges most emitters here take. The last
// range of GrCloudAddEmitter gets kOne because passing kNone there is fatal, as MisuseIsFatal
// checks.
const float kZero[3] = {0, 0, 0};
const float kNone[2] = {0, 0};
const float kOne[2] = {1, 1};

// Fixture for clouds stepped without drawing. Make records its handles in m_clouds and TearDown
// closes them, so a test must not close such a cloud itself. C reaches the cloud behind a handle,
// both to read its state and to plant puffs directly.
class GrCloudTest : public GrTest {
protected:
    // Seeding comes last, so whatever the startup calls do, a test's first random draw is the
    // first value for seed 1.
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrGeosetStartup();
        GrViewStartup();
        GrCloudStartup();
        CRandSeedForTests(1);
    }
    // The clouds are closed while the engine state set up by GrTest still exists; only then does
    // the base class take it down.
    void TearDown() override {
        for (HandleRecord* h : m_clouds)
            HandleClose(h);
        m_clouds.clear();
        GrTest::TearDown();
        GrTransTestReset();
    }
    // Force, gravity and drag are all zero, so puffs move only by the velocity and acceleration
    // they are given, and expected positions can be worked out by hand.
    HGrCloud Make(float lifeMin, float lifeMax, u32 flags = 0, float size = 1) {
        HGrCloud h = GrCloudCreate(0, kZero, size, kZero, 0, lifeMin, lifeMax, 0, nullptr, flags);
        m_clouds.push_back(h);
        return h;
    }
    // The ranges passed as kNone leave no random spread, so a puff starts exactly on the emitter's
    // path with exactly the given velocity.
    static u32 Emitter(HGrCloud h, float interval, const float velocity[3] = kZero,
                       u32 shape = GR_CLOUD_BALL) {
        return GrCloudAddEmitter(h, shape, interval, kNone, velocity, kNone, kNone, kNone, kOne);
    }
    // GrCloudSetEmitterTransform takes no matrix, so the place is handed over through the world
    // transform, with the translation in the fourth column. The loaded matrix is not taken off
    // again afterwards.
    static void Place(HGrCloud h, u32 index, float x, float y, float z) {
        GrMatrix m;
        GrMatrixIdentity(&m);
        m.m[0][3] = x;
        m.m[1][3] = y;
        m.m[2][3] = z;
        GrTransLoad(GR_TRANS_WORLD, &m);
        GrCloudSetEmitterTransform(h, index);
    }
    // For clouds with one emitter. Passing on = 0 stops new puffs while the existing ones still
    // move and age, which lets a test follow a single puff to its end.
    static u32 Update(HGrCloud h, float dt, u32 on = 1) { return GrCloudUpdate(h, nullptr, dt, 1, &on); }
    static GrCloud* C(HGrCloud h) { return GrCloudFromHandle(h); }
    // Value-initialised first, so age and rotation start at 0. Each copy of 12 bytes is three
    // floats.
    static GrCloudPuff Puff(const float pos[3], const float vel[3], const float acc[3], float life) {
        GrCloudPuff p{};
        std::memcpy(p.position, pos, 12);
        std::memcpy(p.velocity, vel, 12);
        std::memcpy(p.acceleration, acc, 12);
        p.inverseWeight = 1;
        p.life = life;
        return p;
    }
    std::vector<HGrCloud> m_clouds;
};

using GrCloudDeathTest = GrCloudTest;

// A step of zero time emits nothing but still marks the cloud as updated. The next step then emits
// at once, without waiting a full interval of 1 s.
TEST_F(GrCloudTest, FirstUpdateEmitsAtThePathStartAndDtZeroOnlyMarks) {
    HGrCloud h = Make(10, 10);
    const float v[3] = {1, 0, 0};
    Emitter(h, 1, v);
    Place(h, 0, 5, 0, 0);
    EXPECT_EQ(Update(h, 0), 0u);
    EXPECT_EQ(C(h)->updated, 1u);
    EXPECT_TRUE(C(h)->puffs.empty());
    // The accumulator starts with one whole interval in it. That is why the following half-second
    // step already yields a puff.
    EXPECT_EQ(C(h)->emitters[0].accumulator, 1.0f);
    EXPECT_EQ(Update(h, 0.5f), 1u);
    ASSERT_EQ(C(h)->puffs.size(), 1u);
    const GrCloudPuff& p = C(h)->puffs[0];
    EXPECT_FLOAT_EQ(p.position[0], 5.5f);  // path start, stepped by the whole dt
    EXPECT_EQ(p.age, 0.5f);
    // The rotation keeps the low four bits of the draw: 41 & 15 is 9. An extra draw before this
    // one would change the value.
    EXPECT_EQ(p.rotation, 41u & 15);  // the only draw: the generator's first value
}

// The number emitted after a pause is limited by lifetime, not by the time passed. With lives of
// at most 2 s and one puff per 0.1 s, no more than 20 plus one can be alive, although 1000 s would
// cover 10000 intervals. The lower limit of 10 is the shortest life, 1 s, over the same interval.
TEST_F(GrCloudTest, LongPausesMakeNoMorePuffsThanCanLive) {
    HGrCloud h = Make(1, 2);
    Emitter(h, 0.1f);
    Update(h, 0.01f);
    Update(h, 1000.0f);
    EXPECT_LE(C(h)->puffs.size(), 21u);
    EXPECT_GE(C(h)->puffs.size(), 10u);
    // Far past the plain conversions' range: saturated, no assertion.
    HGrCloud fast = Make(1, 2);
    // The same limit with a tiny interval: 2 s / 0.0001 s is 20000, plus one, where the pause
    // alone would ask for ten million.
    Emitter(fast, 1e-4f);
    Update(fast, 1000.0f);
    EXPECT_LE(C(fast)->puffs.size(), 20001u);
    HGrCloud old = Make(100000, 100000);
    Emitter(old, 0.5f);
    const float times[2] = {0, 100000};
    const u32 colors[2] = {0xFFFFFFFF, 0};
    GrCloudSetColorKeys(old, 2, times, colors);
    // At the 60 samples a second seen in ColourAndSizeTables, a life of 100000 s would need six
    // million entries; the table stops at 256.
    EXPECT_EQ(C(old)->colors.size(), 256u);
    // The result says whether puffs are left, not how many: this step spans two intervals of 0.5 s
    // and still returns 1.
    EXPECT_EQ(Update(old, 1.0f), 1u);
}

// One puff is followed through birth, its last living step, its death and the empty cloud. The
// interval of 0.8 s plus the first step of 0.5 s makes exactly one puff, and later steps switch
// the emitter off.
TEST_F(GrCloudTest, AgeEqualToLifeSurvivesAndTheBoundKeepsTheOldPosition) {
    HGrCloud h = Make(1, 1, 0, 2);
    const float v[3] = {1, 0, 0};
    Emitter(h, 0.8f, v);
    Place(h, 0, 5, 0, 0);
    Update(h, 0.5f);
    ASSERT_EQ(C(h)->puffs.size(), 1u);
    // Its own step (from index 0) starts the box at its birth place.
    EXPECT_FLOAT_EQ(C(h)->bound.center[0], 5.25f);
    // The puff goes from 5 to 5.5, so the box is centred on 5.25 with half width 0.25, and a
    // margin of 3 is added, which is 1.5 times the size of 2.
    EXPECT_FLOAT_EQ(C(h)->bound.half[0], 3.25f);
    EXPECT_EQ(Update(h, 0.5f, 0), 1u);  // age 1 = life
    ASSERT_EQ(C(h)->puffs.size(), 1u);
    EXPECT_FLOAT_EQ(C(h)->puffs[0].position[0], 6.0f);
    const GrBound& b = C(h)->bound;
    // The box joins the position before the step, 5.5, with the one after it, 6, and then adds the
    // margin of 3 on both sides.
    EXPECT_FLOAT_EQ(b.center[0] - b.half[0], 5.5f - 3.0f);
    EXPECT_FLOAT_EQ(b.center[0] + b.half[0], 6.0f + 3.0f);
    EXPECT_EQ(Update(h, 0.25f, 0), 0u);  // dies, yet the bound covers where it was
    EXPECT_FLOAT_EQ(C(h)->bound.center[0], 6.0f);
    EXPECT_FLOAT_EQ(C(h)->bound.half[0], 3.0f);
    // The bound outlives the last puff by one step. Only an update that starts with no puffs sets
    // it to zero, and GrCloudStop then reports no time left.
    EXPECT_EQ(Update(h, 0.25f, 0), 0u);  // nothing left: cleared
    EXPECT_EQ(C(h)->bound.half[0], 0.0f);
    EXPECT_EQ(GrCloudStop(h), 0.0f);
}

// Keys are resampled into tables covering the longest life. A life of 1 s at 60 samples a second
// gives 61 entries, since both ends are included.
TEST_F(GrCloudTest, ColourAndSizeTables) {
    HGrCloud h = Make(1, 1);
    const float times[2] = {0, 1};
    const u32 colors[2] = {0xFF000000, 0x00FFFFFF};
    GrCloudSetColorKeys(h, 2, times, colors);
    ASSERT_EQ(C(h)->colors.size(), 61u);
    EXPECT_EQ(C(h)->sampleScale, 60.0f);
    // Halfway between 0 and 255 is 127.5, and the conversion to a byte cuts it to 127, or 0x7F.
    // Alpha falls while the colours rise, so all four bytes meet here.
    EXPECT_EQ(C(h)->colors[30], 0x7F7F7F7Fu);
    EXPECT_EQ(C(h)->colors[0], 0xFF000000u);
    // Sixty single-precision steps of 1/60 stop just short of 1 s.
    EXPECT_EQ(C(h)->colors[60], 0x00FEFEFEu);
    const u32 one = 0x80402010;
    GrCloudSetColorKeys(h, 1, times, &one);
    // A single key needs no table over time: one entry is kept and the scale becomes 0, so that
    // any age multiplied by it gives index 0.
    EXPECT_EQ(C(h)->colors, std::vector<u32>{one});
    EXPECT_EQ(C(h)->sampleScale, 0.0f);
    const float sizes[2] = {4, -1};
    GrCloudSetSizeKeys(h, 2, times, sizes);
    ASSERT_EQ(C(h)->sizes.size(), 61u);
    EXPECT_NEAR(C(h)->sizes[30], 1.5f, 1e-5);
    // Both tables share one sample scale, so adding size keys stretches the single colour to 61
    // equal entries. The size of 1 given by Make is replaced by 4 from the keys.
    EXPECT_EQ(C(h)->colors, std::vector<u32>(61, one));
    EXPECT_EQ(C(h)->size, 4.0f);
    // One size key is no table at all: the size entries go away instead of shrinking to one,
    // unlike the colours above.
    GrCloudSetSizeKeys(h, 1, times, sizes);
    EXPECT_TRUE(C(h)->sizes.empty());
}

// Puffs are planted directly and the updates get no emitters, so nothing new is born. The plane is
// z = 0 with its normal along +z, so positive z is the front.
TEST_F(GrCloudTest, PlanesKillFromTheFrontAndBouncesDropTheNormalFirst) {
    HGrCloud h = Make(10, 10);
    const float plane[1][4] = {{0, 0, 1, 0}};
    const u32 kill = GR_CLOUD_KILL;
    const float damping = 0;
    GrCloudSetPlanes(h, 1, plane, &kill, &damping);
    const float down[3] = {0, 0, -4};
    const float above[3] = {0, 0, 1}, below[3] = {0, 0, -1};
    // In 0.5 s at speed -4 both puffs fall by 2. The first goes from 1 to -1, crosses the plane
    // and is removed; the second starts behind it at -1 and lives on at -3.
    C(h)->puffs = {Puff(above, down, kZero, 10), Puff(below, down, kZero, 10)};
    EXPECT_EQ(GrCloudUpdate(h, nullptr, 0.5f, 0, nullptr), 1u);
    ASSERT_EQ(C(h)->puffs.size(), 1u);
    EXPECT_FLOAT_EQ(C(h)->puffs[0].position[2], -3.0f);

    const u32 bounce = GR_CLOUD_BOUNCE;
    GrCloudSetPlanes(h, 1, plane, &bounce, &damping);
    // The acceleration turns the upward speed round within the step: 1 - 100 * 0.1 is -9, so the
    // puff meets the plane. With damping 0 the parts of velocity and acceleration along the normal
    // vanish, while the sideways speed of 2 stays.
    const float start[3] = {0, 0, 0.001f}, vel[3] = {2, 0, 1}, acc[3] = {0, 0, -100};
    C(h)->puffs = {Puff(start, vel, acc, 10)};
    GrCloudUpdate(h, nullptr, 0.1f, 0, nullptr);
    ASSERT_EQ(C(h)->puffs.size(), 1u);
    const GrCloudPuff& p = C(h)->puffs[0];
    EXPECT_FLOAT_EQ(p.velocity[0], 2.0f);
    EXPECT_NEAR(p.velocity[2], 0.0f, 1e-6);
    EXPECT_NEAR(p.acceleration[2], 0.0f, 1e-6);
    EXPECT_NEAR(p.position[2], 0.0f, 1e-6);
    // The planted life of 10 less the 0.1 s step. GrCloudStop returns how long the last puff still
    // has to live.
    EXPECT_FLOAT_EQ(GrCloudStop(h), 10.0f - 0.1f);
}

// Two mesh emitters share one quad at z = 7. The first has no offset range, so its puffs sit
// exactly on corners; the second pushes them off the surface. The switches run one emitter per
// update to keep the two groups apart.
TEST_F(GrCloudTest, MeshEmittersStartOnTheModelsVertices) {
    GrTextureInit();
    GrMaterialInit();
    GrModelStartup();
    GrModelTestReset();
    Create();
    HGrMaterial mat = GrBuildColorMaterialDefault(0xFFFFFFFF);
    const float rect[4] = {-1, -2, 3, 4};
    HGrModel model = GrBuildQuadModel(rect, 1, 7, mat);
    HGrCloud h = Make(5, 5);
    GrCloudAddEmitter(h, GR_CLOUD_MESH, 0.1f, kNone, kZero, kNone, kNone, kNone, kOne);
    const float extent[2] = {0.5f, 1};  // offsets on the normal's side, (0, 0, -1)
    GrCloudAddEmitter(h, GR_CLOUD_MESH, 0.1f, extent, kZero, kNone, kNone, kNone, kOne);
    const u32 part = 0;
    GrCloudSetEmitterModel(h, 0, model, 1, &part);
    GrCloudSetEmitterModel(h, 1, model, 1, &part);
    GrCloudSetEmitterModel(h, 9, model, 1, &part);  // beyond the emitters: ignored
    // A material handle is passed where a model is expected, and the handle's type check stops it.
    EXPECT_DEATH(GrCloudSetEmitterModel(h, 0, mat, 1, &part), "accessKey");
    HandleClose(model);  // the emitter keeps its own reference
    EXPECT_EQ(GrModelLiveCount(), 1u);
    const u32 on[2] = {1, 0};
    GrCloudUpdate(h, nullptr, 0.35f, 2, on);
    // The interval already stored plus the step is 0.1 + 0.35 = 0.45, which holds four intervals
    // and leaves 0.05. Velocity is zero, so the exact comparisons of position below are valid.
    ASSERT_EQ(C(h)->puffs.size(), 4u);
    for (const GrCloudPuff& p : C(h)->puffs) {
        EXPECT_TRUE(p.position[0] == -1 || p.position[0] == 3) << p.position[0];
        EXPECT_TRUE(p.position[1] == -2 || p.position[1] == 4) << p.position[1];
        EXPECT_EQ(p.position[2], 7.0f);
    }
    const u32 other[2] = {0, 1};
    GrCloudUpdate(h, nullptr, 0.35f, 2, other);
    ASSERT_EQ(C(h)->puffs.size(), 8u);
    // New puffs are appended, so the second emitter's four follow the first's. The normal points
    // to -z and the offset is at least 0.5, so their z is below 7.
    for (u32 i = 4; i < 8; ++i)
        EXPECT_LT(C(h)->puffs[i].position[2], 7.0f);
    // The query leaves the emitters alone; stopping releases their model.
    EXPECT_FLOAT_EQ(GrCloudTimeLeft(h), 5.0f - 0.05f);
    EXPECT_EQ(GrModelLiveCount(), 1u);
    EXPECT_FLOAT_EQ(GrCloudStop(h), 5.0f - 0.05f);
    EXPECT_EQ(GrModelLiveCount(), 0u);
    HandleClose(mat);
}

// Velocity is zero and the emitter is never moved from the origin, so a puff's position is still
// its birth offset, and its length must lie in the extent range of 2 to 3. The step of 0.5 s
// covers 50 intervals.
TEST_F(GrCloudTest, RandomDirectionsKeepTheirLengthRange) {
    HGrCloud h = Make(10, 10);
    const float extent[2] = {2, 3};
    GrCloudAddEmitter(h, GR_CLOUD_BALL, 0.01f, extent, kZero, kNone, kNone, kNone, kOne);
    Update(h, 0.5f);
    ASSERT_GE(C(h)->puffs.size(), 50u);
    for (const GrCloudPuff& p : C(h)->puffs) {
        const float len = std::sqrt(p.position[0] * p.position[0] +
                                    p.position[1] * p.position[1] +
                                    p.position[2] * p.position[2]);
        EXPECT_GE(len, 2.0f * 0.995f);  // the approximate root's error
        EXPECT_LE(len, 3.0f * 1.005f);
    }
}

// Each EXPECT_DEATH statement runs in a child process, so the failed calls leave this process's
// cloud as it was.
TEST_F(GrCloudDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(Make(0, 1), "GrCloud");
    EXPECT_DEATH(Make(2, 1), "GrCloud");
    HGrCloud h = Make(1, 1);
    EXPECT_DEATH(Emitter(h, 0), "GrCloud");
    EXPECT_DEATH(GrCloudAddEmitter(h, 0, 1, kNone, kZero, kNone, kNone, kNone, kNone), "GrCloud");
    // An unknown shape is accepted when the emitter is added and is fatal only once an update has
    // to emit. This call is outside EXPECT_DEATH, so h keeps the bad emitter and must not be
    // updated in this process.
    Emitter(h, 0.1f, kZero, 7);
    EXPECT_DEATH(Update(h, 0.5f), "shape");
    EXPECT_DEATH(GrCloudSetColorKeys(h, 0, nullptr, nullptr), "GrCloud");
    // A plain dynaset with the cloud's own vertex format is still not a cloud: the check goes by
    // the kind of object, not by its format.
    HGrDynaset other = GrDynasetCreate(GR_CLOUD_FORMAT, 0);
    EXPECT_DEATH(GrCloudStop(other), "GrCloud");
    HandleClose(other);
}

// Drawing.
class GrCloudDrawTest : public GrCloudTest {
protected:
    void SetUp() override {
        GrCloudTest::SetUp();
        Create();
        GrMatrixIdentity(&m_world);
    }
    // Through callbacks 10-13, with guard bytes around both buffers.
    std::vector<GrCloudVertex> Draw(HGrCloud h, u32 drawFlags, std::vector<u16>* indices = nullptr) {
        return GrTestDrawDynamic<GrCloudVertex>(C(h)->IdNumber(), GR_CLOUD_FORMAT, &m_world, drawFlags, 1,
                                                indices);
    }
    // Draw passes its address, so a test changes the world transform by assigning here before it
    // draws.
    GrMatrix m_world;
};

// Puffs are plain triangles, three vertices each without indices expected, until frames are set;
// then they become quads with four vertices and six indices each.
TEST_F(GrCloudDrawTest, CountsFramesAndHalving) {
    HGrCloud h = Make(10, 10);
    EXPECT_TRUE(Draw(h, 0).empty());
    const float p[3] = {1, 2, 3};
    C(h)->puffs = {Puff(p, kZero, kZero, 10), Puff(p, kZero, kZero, 10)};
    EXPECT_EQ(Draw(h, 0).size(), 6u);  // triangles
    GrCloudSetFrames(h, 4, 2, 2, 4, 10);
    std::vector<u16> idx;
    std::vector<GrCloudVertex> v = Draw(h, 0, &idx);
    ASSERT_EQ(v.size(), 8u);
    ASSERT_EQ(idx.size(), 12u);
    // The second quad repeats the first one's pattern with 4 added, so both triangles of a quad
    // share the edge between corners 1 and 3.
    EXPECT_EQ(idx, (std::vector<u16>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
    // Counting from 0 in a grid of 4 columns and 2 rows, cell 4 is column 0 of row 1: a quarter
    // wide and half high, starting at (0, 0.5).
    const float uv[4][2] = {{0, 0.5f}, {0.25f, 0.5f}, {0.25f, 1}, {0, 1}};  // cell 4
    for (int j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(v[size_t(j)].u, uv[j][0]);
        EXPECT_FLOAT_EQ(v[size_t(j)].v, uv[j][1]);
    }
    C(h)->colors = {0xFF8040C0};
    EXPECT_EQ(Draw(h, 0)[0].color, 0xFF8040C0u);
    // With this draw flag every channel is halved, alpha included: FF becomes 7F, 80 becomes 40,
    // 40 becomes 20 and C0 becomes 60.
    EXPECT_EQ(Draw(h, 0x2000)[0].color, 0x7F402060u);
}

// Flat quads keep one world z whatever the world matrix turns, while the other kinds are laid
// square to the camera's depth axis.
TEST_F(GrCloudDrawTest, FlatQuadsLieInTheWorldPlaneAndFacingQuadsFaceTheCamera) {
    HGrCloud flat = Make(10, 10, GR_CLOUD_FLAT, 3);
    const float p[3] = {1, 0, 0};
    GrCloudPuff puff = Puff(p, kZero, kZero, 10);
    puff.rotation = 3;
    C(flat)->puffs = {puff};
    // World: a turn about x and a scale of 2, then moved.
    m_world = {{{2, 0, 0, 10}, {0, 0, -2, 20}, {0, 2, 0, 30}}, GR_MATRIX_ROTATED | GR_MATRIX_SCALED};
    std::vector<GrCloudVertex> v = Draw(flat, 0);
    ASSERT_EQ(v.size(), 4u);
    for (u32 j = 0; j < 4; ++j) {
        // A rotation step is 22.5 degrees and corners are four steps apart. The puff at (1, 0, 0)
        // lands on (12, 20, 30), and the radius is size 3 times scale 2 times 0.5, or 3. Corner 0
        // is at 67.5 degrees, so it is expected near (13.15, 17.23). The wide tolerance allows for
        // the approximate scale.
        const double a = double(3 + 4 * j) * 22.5 * 3.14159265358979323846 / 180.0;
        EXPECT_NEAR(v[j].x, 12 + 3 * 2 * 0.5 * std::cos(a), 2e-2);
        EXPECT_NEAR(v[j].y, 20 - 3 * 2 * 0.5 * std::sin(a), 2e-2);
        EXPECT_FLOAT_EQ(v[j].z, 30);
    }

    HGrCloud facing = Make(10, 10, GR_CLOUD_QUADS, 2);
    C(facing)->puffs = {puff, puff};
    const float eye[3] = {5, -7, 3}, target[3] = {0, 0, 1}, up[3] = {0, 0, 1};
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    GrMatrixIdentity(&m_world);
    v = Draw(facing, 0x40000);
    const GrMatrix* cam = GrTransGetTop(GR_TRANS_CAMERA);
    for (const GrCloudVertex& x : v) {
        // The vertex's offset from the puff centre (1, 0, 0), measured along the camera's third
        // row. Zero means the quad has no slant in depth.
        const double d = (x.x - 1) * cam->m[2][0] + x.y * cam->m[2][1] + x.z * cam->m[2][2];
        EXPECT_NEAR(d, 0.0, 1e-5);
    }
    // Triangles face the camera too and enclose the unit square.
    HGrCloud tri = Make(10, 10, 0, 2);
    C(tri)->puffs = {puff};
    v = Draw(tri, 0);
    ASSERT_EQ(v.size(), 3u);
    for (const GrCloudVertex& x : v) {
        const double d = (x.x - 1) * cam->m[2][0] + x.y * cam->m[2][1] + x.z * cam->m[2][2];
        EXPECT_NEAR(d, 0.0, 1e-5);
    }
}

// The camera looks along +y, so y is the depth. Far to near means 9, 5, 5, 3, -1, with the two NaN
// puffs at the end, where they cannot disturb the order of the others.
TEST_F(GrCloudDrawTest, SortIsFarToNearAndStaysInsideForNaN) {
    HGrCloud h = Make(10, 10, GR_CLOUD_QUADS);
    const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    std::vector<GrCloudPuff> puffs;
    for (float y : {3.0f, NAN, 9.0f, -1.0f, NAN, 5.0f, 5.0f}) {
        const float p[3] = {0, y, 0};
        puffs.push_back(Puff(p, kZero, kZero, 10));
    }
    C(h)->puffs = puffs;
    // Drawing with this flag reorders the cloud's own puffs, which is why the order is read from
    // the cloud afterwards and the vertices are ignored.
    Draw(h, 0x20000);
    const GrMatrix* cam = GrTransGetTop(GR_TRANS_CAMERA);
    std::vector<float> keys;
    for (const GrCloudPuff& p : C(h)->puffs)
        keys.push_back(cam->m[2][1] * p.position[1]);
    ASSERT_EQ(keys.size(), 7u);
    // Only the five real numbers are compared, since any comparison with NaN is false. Equal keys
    // are allowed because of the two puffs at 5.
    for (size_t i = 0; i + 1 < 5; ++i)
        EXPECT_GE(keys[i], keys[i + 1]);
    EXPECT_TRUE(std::isnan(keys[5]) && std::isnan(keys[6]));
}

}  // namespace

namespace {

// Scripted clouds against the float32 numpy reference (effects_ref.py).
struct Reader {
    // Borrowed: the test opens and closes it. Reads have no way back, so they must follow the
    // order of the file exactly.
    FILE* f;
    // At the end of the file this records a failure and returns 0, and the test carries on.
    u32 U() {
        u32 v = 0;
        EXPECT_EQ(std::fread(&v, 4, 1, f), 1u);
        return v;
    }
    float F() {
        float v = 0;
        EXPECT_EQ(std::fread(&v, 4, 1, f), 1u);
        return v;
    }
    void Fs(float* out, u32 n) {
        for (u32 i = 0; i < n; ++i)
            out[i] = F();
    }
};

// The tolerance is absolute for values up to 1 and relative above: 1e-4 for 0.5, but 0.025 for
// 250.
void ExpectClose(float got, float want, const char* what) {
    EXPECT_NEAR(got, want, 1e-4 * std::max(1.0f, std::fabs(want))) << what;
}

// Each scenario holds a cloud's setup, a camera, a run of steps with the puffs expected after
// each, and one final draw. Everything is read in sequence, so changing one read shifts all that
// follow.
TEST_F(GrCloudTest, ScriptedCloudsMatchTheReference) {
    Reader r{std::fopen(GR_EFFECTS_ORACLE, "rb")};
    ASSERT_NE(r.f, nullptr);
    const u32 scenarios = r.U();
    ASSERT_GT(scenarios, 0u);
    for (u32 s = 0; s < scenarios; ++s) {
        SCOPED_TRACE(::testing::Message() << "scenario " << s);
        // Reseeding here makes a scenario independent of how many draws the earlier ones used.
        CRandSeedForTests(1);
        float force[3], size, gravity[3], drag, life[2];
        r.Fs(force, 3);
        size = r.F();
        r.Fs(gravity, 3);
        drag = r.F();
        r.Fs(life, 2);
        const u32 flags = r.U();
        HGrCloud h = GrCloudCreate(0, force, size, gravity, drag, life[0], life[1], 0, nullptr,
                                   flags);
        m_clouds.push_back(h);
        const u32 emitters = r.U();
        for (u32 i = 0; i < emitters; ++i) {
            const u32 shape = r.U();
            float w[14];
            r.Fs(w, 14);
            // The 14 floats are the interval, a pair for the extent, three for the velocity, and
            // then four more pairs.
            GrCloudAddEmitter(h, shape, w[0], w + 1, w + 3, w + 6, w + 8, w + 10, w + 12);
        }
        u32 n = r.U();
        std::vector<float> times(n);
        std::vector<u32> colors(n);
        r.Fs(times.data(), n);
        for (u32& c : colors)
            c = r.U();
        GrCloudSetColorKeys(h, n, times.data(), colors.data());
        n = r.U();
        // Without size keys the call is skipped and the cloud keeps the fixed size it was created
        // with.
        if (n) {
            std::vector<float> t(n), sz(n);
            r.Fs(t.data(), n);
            r.Fs(sz.data(), n);
            GrCloudSetSizeKeys(h, n, t.data(), sz.data());
        }
        n = r.U();
        std::vector<std::array<float, 4>> planes(n);
        std::vector<u32> kinds(n);
        std::vector<float> damping(n);
        for (u32 i = 0; i < n; ++i) {
            r.Fs(planes[i].data(), 4);
            kinds[i] = r.U();
            damping[i] = r.F();
        }
        GrCloudSetPlanes(h, n, reinterpret_cast<const float(*)[4]>(planes.data()), kinds.data(),
                         damping.data());
        if (r.U()) {
            // Declarators are evaluated from left to right, whereas function arguments have no
            // fixed order. Reading these four first leaves just one read inside the call.
            const u32 cols = r.U(), rows = r.U(), first = r.U(), count = r.U();
            GrCloudSetFrames(h, cols, rows, first, count, r.F());
        }
        GrMatrix cam{};
        for (auto& row : cam.m)
            r.Fs(row, 4);
        // The file gives only the numbers, so the kind is set by hand to mark the matrix as
        // rotated.
        cam.kind = GR_MATRIX_ROTATED;
        const u32 drawFlags = r.U();
        const u32 steps = r.U();
        for (u32 k = 0; k < steps; ++k) {
            SCOPED_TRACE(::testing::Message() << "step " << k);
            const float dt = r.F();
            std::vector<u32> on(emitters);
            for (u32 i = 0; i < emitters; ++i) {
                float p[3];
                r.Fs(p, 3);
                on[i] = r.U();
                Place(h, i, p[0], p[1], p[2]);
            }
            const u32 result = GrCloudUpdate(h, nullptr, dt, emitters, on.data());
            EXPECT_EQ(result, r.U());
            const u32 count = r.U();
            // Stopping here matters: with a different number of puffs the loop below would read
            // too much or too little, and every later value would be out of step.
            ASSERT_EQ(C(h)->puffs.size(), count);
            for (const GrCloudPuff& p : C(h)->puffs) {
                float w[8];
                r.Fs(w, 8);
                for (int i = 0; i < 3; ++i) {
                    ExpectClose(p.position[i], w[i], "position");
                    ExpectClose(p.velocity[i], w[3 + i], "velocity");
                }
                ExpectClose(p.age, w[6], "age");
                ExpectClose(p.life, w[7], "life");
                // Rotations come from whole-number draws, so they must match exactly; one draw too
                // many or too few shows up here.
                EXPECT_EQ(p.rotation, r.U());
            }
        }
        const u32 nv = r.U();
        ASSERT_EQ(C(h)->GetVertexCount(), nv);
        // Centre plus offset, the offset at the engine's approximate world scale 1.
        float scale = 1.0f;
        // The reference offsets are multiplied by the same approximate root of 1, so its small
        // error does not count as a difference.
        MathFastSqrt(&scale);
        std::vector<GrCloudVertex> want(nv);
        for (GrCloudVertex& v : want) {
            float w[6];
            r.Fs(w, 6);
            v.x = w[0] + w[3] * scale;
            v.y = w[1] + w[4] * scale;
            v.z = w[2] + w[5] * scale;
            v.color = r.U();
            // Fills u and v in one call, which relies on v lying directly after u in the vertex.
            r.Fs(&v.u, 2);
        }
        const u32 ni = r.U();
        std::vector<u32> wantIdx(ni);
        for (u32& i : wantIdx)
            i = r.U();
        ASSERT_EQ(C(h)->GetIndexCount(), ni);
        std::vector<GrCloudVertex> got(nv);
        std::vector<u16> idx(ni);
        GrMatrix world;
        GrMatrixIdentity(&world);
        u32 pre = 0;
        // Called directly instead of through Draw, because the camera must be the scenario's own.
        // The buffers are exactly as large as the two counts asserted above.
        C(h)->OutputVertices(nv, got.data(), GR_CLOUD_FORMAT, ni, idx.data(), &world, &cam, &pre,
                             drawFlags);
        for (u32 i = 0; i < nv; ++i) {
            ExpectClose(got[i].x, want[i].x, "x");
            ExpectClose(got[i].y, want[i].y, "y");
            ExpectClose(got[i].z, want[i].z, "z");
            EXPECT_EQ(got[i].color, want[i].color);
            EXPECT_EQ(got[i].u, want[i].u);
            EXPECT_EQ(got[i].v, want[i].v);
        }
        for (u32 i = 0; i < ni; ++i)
            EXPECT_EQ(idx[i], wantIdx[i]);
    }
    std::fclose(r.f);
}

}  // namespace
