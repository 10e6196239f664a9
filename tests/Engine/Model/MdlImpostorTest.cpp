// Impostors on the recording device: view choice, cell sizes, the weight
// and the cross-fade, shared images, full sheets, the schedule, device
// resets and a soak of many clients; views rendered are counted by the
// clears the device receives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTexSheet.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace MdlImpostorTest {

using namespace mdltest;

// Sheets and capture are both on by default. Tests that want less set the capability themselves
// and restart or reset the device.
constexpr u32 kCaps = IMPOSTOR_CAP_SHEETS | IMPOSTOR_CAP_CAPTURE;
constexpr float kDistance = 3000.0f;
// ImpostorUse takes the switching distance squared, so this is what the helpers pass.
constexpr float kThresholdSq = kDistance * kDistance;

// Definitions made under one name. Models placed from the same Kind share impostor images, and a
// test that needs an image of its own makes a new Kind.
struct Kind {
    ModelFileDef* file;
    ModelAnimDef* anim;
};

// Runs the impostor code on the recording device. A test makes a Kind, places models of it, and
// asks for their clients with Use from a chosen direction, distance and time; the results are read
// back from the view info, the statistics and the recorded device commands.
class ImpostorTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        GrModelQueueStartup();
        ModelUpdateTestReset();
        device_ = m_handles[0];
        GrDeviceSelectBank(device_, 2);
        // The capability must be set before ImpostorStartup, which decides from it whether
        // impostors are enabled.
        Caps(kCaps);
        ImpostorTestReset();
        ImpostorStartup();
    }
    void TearDown() override {
        // Some tests close their models themselves while mine_ still lists the handles. Those no
        // longer have an object and are skipped, so that nothing is closed twice. Models go before
        // the impostor shutdown because each one holds a client.
        for (HModel h : mine_)
            if (h->object)
                HandleClose(h);
        mine_.clear();
        ImpostorShutdown();
        ImpostorTestReset();
        ModelUpdateTestReset();
        GrTransTestReset();
        GrTransShutdownViews();
        MdlApiTest::TearDown();
    }
    // After startup, a new value takes effect only once the device has been reset and ImpostorTick
    // has run.
    void Caps(u32 caps) { GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps); }

    // Definitions of a file that allows impostors, with bound set 0.
    Kind NewKind(float radius = 36, float top = 72, float bottom = 0) {
        // The running number gives every Kind its own name, so two calls never refer to the same
        // file.
        const std::u16string name = ArchiveName(0x5000 + nextId_++);
        Kind k{ModelFileDefCreate(name.c_str()), ModelAnimDefCreate(name.c_str())};
        k.anim->flags |= MDL_ANIM_IMPOSTOR;
        k.anim->bounds[0].values[0] = radius;
        k.anim->bounds[0].values[1] = top;
        k.anim->bounds[0].values[2] = bottom;
        k.anim->impostorDistance = kDistance;
        return k;
    }
    HModel Place(const Kind& k, float x = 0, float y = 0, float fx = 0, float fy = 1) {
        // The model is reached through its handle from here on and goes away when that is closed.
        // The client id can be read only after ModelBuildGraphics has run.
        auto* m = new ModelObject;
        const float p[3] = {x, y, 0};
        ModelConstruct(m, k.anim, k.file, 0, p);
        ModelBuildGraphics(m);
        HModel h = ModelHandleOf(m);
        mine_.push_back(h);
        // Use aims from this position. It is recorded only here, so a model moved later would
        // still be looked at in its old place.
        pos_[m->impostor] = {x, y, 0};
        // A freshly built model already faces (0, 1), so only another facing needs the extra call.
        if (fx != 0 || fy != 1) {
            const float f[3] = {fx, fy, 0};
            ModelSetPosition(h, p, f);
        }
        return h;
    }
    static u32 Client(HModel h) { return ModelFromHandle(h)->impostor; }
    static ModelObject* Obj(HModel h) { return ModelFromHandle(h); }
    // Asks for the client from an eye `dist` away, looking along (dx, dy).
    u32 Use(u32 client, float dx, float dy, float dist, i32 now, u32 flags = 0,
            u32* considered = nullptr) {
        // The eye is stepped back from the model against the viewing direction, at the model's own
        // height. Along (1, 0) from 5000 away, a model at the origin is seen from (-5000, 0, 0).
        // The direction must not be zero, as it is divided by its length.
        const float len = std::sqrt(dx * dx + dy * dy);
        const std::array<float, 3>& p = pos_[client];
        const float eye[3] = {p[0] - dx / len * dist, p[1] - dy / len * dist, p[2]};
        // Starting from 0 means the caller sees 1 only if ImpostorUse wrote it.
        u32 c = 0;
        const u32 r = ImpostorUse(client, eye, kThresholdSq, now, flags, &c);
        if (considered)
            *considered = c;
        return r;
    }
    // Views rendered: one clear of colour and depth each.
    static size_t Renders() { return GrRec().Opcode(GR_DDI_CLEAR).size(); }
    // Opacity of the quad is the top byte of its first part's colour.
    static u32 QuadAlpha(u32 client) {
        return GrModelFromHandle(ImpostorGetModel(client))->parts[0].color >> 24;
    }

    HGrDevice device_ = nullptr;
    std::vector<HModel> mine_;
    std::map<u32, std::array<float, 3>> pos_;  // by client
    u32 nextId_ = 0;
};

TEST_F(ImpostorTest, DirectionFromTheCameraPicksTheView) {
    // The rows pin the sector edges as well as their insides: (0, 1) and (1, 1) both belong to
    // view 2, while (1, 0.5) is already view 3.
    struct Case {
        float x, y;
        u32 view;
    } cases[] = {
        {1, 0, 4}, {-1, 0, 7}, {0, 1, 2}, {0, -1, 5}, {1, 1, 2}, {1, -1, 5},
        {-1, 0.5f, 0}, {-0.5f, -1, 6}, {-0.5f, 1, 1}, {1, 0.5f, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y);
        EXPECT_EQ(ImpostorOctant(t.x, t.y), t.view);
        const u32 c = Client(Place(NewKind()));
        EXPECT_EQ(Use(c, t.x, t.y, 5000, 10), 1u);
        // Every row has a fresh file, so one use must leave a cell and a use count in the chosen
        // view and nothing in the others.
        for (u32 v = 0; v < IMPOSTOR_VIEWS; ++v) {
            EXPECT_EQ(ImpostorGetViewInfo(c, v).hasCell, v == t.view ? 1u : 0u) << v;
            EXPECT_EQ(ImpostorGetViewInfo(c, v).useCount, v == t.view ? 1u : 0u) << v;
        }
    }
    // An eye straight above counts as looking along (0, 1): view 2.
    const u32 c = Client(Place(NewKind(), 40, 50));
    // The eye shares the model's x and y, so the direction has no horizontal part. Up is negative
    // z here.
    const float above[3] = {40, 50, -5000};
    u32 considered = 0;
    EXPECT_EQ(ImpostorUse(c, above, kThresholdSq, 10, 0, &considered), 1u);
    EXPECT_EQ(ImpostorGetViewInfo(c, 2).hasCell, 1u);
}

TEST_F(ImpostorTest, CellSizeFollowsBoundSetZero) {
    // Radius 45 still gets 32 pixels of width and 46 gets 64. The radius does not decide alone,
    // though: the last two rows share a radius of 30 and get different widths because their
    // bottoms differ.
    struct Case {
        float radius, top, bottom;
        u32 width, height;
    } cases[] = {
        {36, 72, 0, 32, 32}, {50, 20, 0, 64, 32}, {20, 100, 0, 32, 64}, {46, 100, 0, 64, 64},
        {45, 90, 0, 32, 32}, {30, 0, 130, 32, 64}, {30, 0, 100, 64, 64},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.radius << " " << t.top << " " << t.bottom);
        const u32 c = Client(Place(NewKind(t.radius, t.top, t.bottom)));
        for (u32 v = 0; v < IMPOSTOR_VIEWS; ++v) {
            EXPECT_EQ(ImpostorGetViewInfo(c, v).width, t.width);
            EXPECT_EQ(ImpostorGetViewInfo(c, v).height, t.height);
        }
        EXPECT_EQ(Use(c, 1, 0, 5000, 10), 1u);
        const ImpostorViewInfo v = ImpostorGetViewInfo(c, 4);
        ASSERT_EQ(v.hasCell, 1u);
        // Texture coordinates are fractions of a sheet 256 pixels wide and high, so a 32-pixel
        // cell spans 0.125.
        EXPECT_FLOAT_EQ((v.uv[2] - v.uv[0]) * 256, float(t.width));
        EXPECT_FLOAT_EQ((v.uv[3] - v.uv[1]) * 256, float(t.height));
    }
}

TEST_F(ImpostorTest, WeightStartsByDistanceAndCrossFadesOverOneAndAHalfSeconds) {
    // Both clients share one file and so one image, but each keeps its own weight. It is -1 until
    // the first use, which sets it straight to 0 or to the maximum without a fade.
    const Kind k = NewKind();
    const u32 far = Client(Place(k, 0, 0));
    const u32 near = Client(Place(k, 100, 0));
    EXPECT_EQ(ImpostorGetWeight(far), -1);
    EXPECT_EQ(Use(far, 1, 0, 5000, 1000), 1u);
    EXPECT_EQ(ImpostorGetWeight(far), IMPOSTOR_WEIGHT_MAX);
    u32 considered = 0;
    // The answer is 1 even for a near model at weight 0: it reports that the picture is available,
    // not that it replaces the model.
    EXPECT_EQ(Use(near, 1, 0, 100, 1000, 0, &considered), 1u);
    EXPECT_EQ(considered, 1u);
    EXPECT_EQ(ImpostorGetWeight(near), 0);
    // Crossing the threshold moves the weight by the ticks elapsed.
    struct Step {
        i32 now;
        float dist;
        i32 weight;
    } steps[] = {
        {1000 + 50000, 5000, 50000}, {1000 + 150000, 5000, 150000}, {1000 + 400000, 5000, 150000},
        {1000 + 450000, 10, 100000}, {1000 + 700000, 10, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        Use(near, 1, 0, s.dist, s.now);
        EXPECT_EQ(ImpostorGetWeight(near), s.weight);
    }
    // A near use with flag 0x1 answers 0 and is not considered.
    considered = 0;
    EXPECT_EQ(Use(near, 1, 0, 10, 800000, IMPOSTOR_USE_NEAR_ENDS, &considered), 0u);
    EXPECT_EQ(considered, 0u);
    // Flag 0x2 leaves the weight alone.
    Use(near, 1, 0, 5000, 900000, IMPOSTOR_USE_NO_UPDATE);
    // Without the flag, the 100000 or more ticks since the weight was last moved would have raised
    // it.
    EXPECT_EQ(ImpostorGetWeight(near), 0);
}

TEST_F(ImpostorTest, FadeSplitsTheOpacityBetweenQuadAndModel) {
    // The quad gets x * weight / 150000 rounded down, but at most x - 1, and the model gets the
    // rest, so the two add up to x. For 75000 that is 127 and 128. At full weight the cap leaves
    // the model 1. The answer is 1 only at full weight: 149999 gives the same opacities and
    // answers 0.
    struct Case {
        i32 weight;
        u32 x;
        u32 quad, model, answer;
    } cases[] = {
        {75000, 255, 127, 128, 0}, {150000, 255, 254, 1, 1}, {0, 255, 0, 255, 0},
        {149999, 255, 254, 1, 0},  {150000, 100, 99, 1, 1},
    };
    const Kind k = NewKind();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.weight);
        // A new client for each row starts without a weight, so the near use sets it to 0 whatever
        // the row before did.
        const u32 c = Client(Place(k, 0, 0));
        // Near at first (weight 0), then far for `weight` ticks.
        Use(c, 1, 0, 10, 1000);
        Use(c, 1, 0, 5000, 1000 + t.weight);
        ASSERT_EQ(ImpostorGetWeight(c), t.weight);
        u8 model = 0;
        EXPECT_EQ(ImpostorFade(c, &model, t.x), t.answer);
        EXPECT_EQ(model, t.model);
        EXPECT_EQ(QuadAlpha(c), t.quad);
    }
}

TEST_F(ImpostorTest, TurningWithinTheOctantKeepsTheImageCrossingSwitchesIt) {
    const Kind k = NewKind();
    HModel h = Place(k);
    const u32 c = Client(h);
    const float p[3] = {0, 0, 0};
    const float upright[3] = {0, 0, -1};
    // The default facing (0, 1) lies in octant 2, and an upright model has no tilt, which leaves
    // -1 in the last element.
    EXPECT_EQ(ImpostorGetViewInfo(c, 0).octant, 2u);
    EXPECT_EQ(ImpostorGetViewInfo(c, 0).tiltA[3], -1.0f);
    // Into octant 4 with a tilted up vector: new image, tilts recomputed.
    const float up[3] = {0.3f, 0.1f, -0.9486833f};
    const float f0[3] = {1, 0, 0};
    ModelSetPositionAndUp(h, p, f0, up);
    const ImpostorViewInfo a = ImpostorGetViewInfo(c, 0);
    EXPECT_EQ(a.octant, 4u);
    // side = 0.3 * 0 - 0.1 * 1, ahead = 0.3, each squared with its sign.
    // The facing is normalised by the fast reciprocal square root (0.4 %).
    EXPECT_NEAR(a.tiltA[1], -0.01f / std::sqrt(1.0001f), 1e-4);
    // A facing off by 0.4 % puts the squares off by about 0.8 %: 0.00008 on 0.01 and 0.0007 on
    // 0.09. That is why this tolerance is ten times the one before.
    EXPECT_NEAR(a.tiltB[1], 0.09f / std::sqrt(1.0081f), 1e-3);
    EXPECT_LT(a.tiltA[3], -0.99f);
    EXPECT_EQ(a.tiltA[0], 0.0f);
    EXPECT_EQ(a.tiltA[2], 0.0f);
    // The released record was taken again.
    EXPECT_EQ(ImpostorGetStats().images, 1u);
    EXPECT_EQ(ImpostorGetStats().freeImages, 0u);
    // Within the octant: same image, same tilts even with another up.
    const float f1[3] = {0.995f, -0.0998749f, 0};
    ModelSetPositionAndUp(h, p, f1, upright);
    const ImpostorViewInfo b = ImpostorGetViewInfo(c, 0);
    EXPECT_EQ(b.image, a.image);
    // Equal tilts despite the new up vector show that they are worked out only when the facing
    // crosses into another octant.
    EXPECT_EQ(b.tiltA[1], a.tiltA[1]);
    EXPECT_EQ(b.tiltB[1], a.tiltB[1]);
    // Back across: the image of octant 4 goes, the tilts follow the up.
    const float f2[3] = {0, 1, 0};
    ModelSetPositionAndUp(h, p, f2, upright);
    const ImpostorViewInfo d = ImpostorGetViewInfo(c, 0);
    EXPECT_EQ(d.octant, 2u);
    EXPECT_EQ(d.tiltA[1], 0.0f);
    EXPECT_EQ(d.tiltA[3], -1.0f);
    EXPECT_EQ(ImpostorGetStats().images, 1u);
    EXPECT_EQ(ImpostorGetStats().freeImages, 0u);
    // A second client keeps the image of octant 2 when the first turns away.
    const u32 other = Client(Place(k, 10, 10));
    // Images are shared by file and octant, so a newly placed model facing the same way finds the
    // existing one.
    EXPECT_EQ(ImpostorGetViewInfo(other, 0).image, d.image);
    ModelSetPositionAndUp(h, p, f0, upright);
    // Octant 2 is still held by the second client and octant 4 by the first, hence two images.
    EXPECT_EQ(ImpostorGetStats().images, 2u);
    EXPECT_EQ(ImpostorGetViewInfo(other, 0).image, d.image);
}

TEST_F(ImpostorTest, ModelsOfOneFileShareOneImageCentredOnTheFirst) {
    const Kind k = NewKind();
    const u32 a = Client(Place(k, 100, 200));
    const u32 b = Client(Place(k, -500, 40));
    const u32 other = Client(Place(NewKind(), 0, 0));
    EXPECT_EQ(ImpostorGetViewInfo(a, 0).image, ImpostorGetViewInfo(b, 0).image);
    EXPECT_NE(ImpostorGetViewInfo(a, 0).image, ImpostorGetViewInfo(other, 0).image);
    // The shared image keeps the position of the model that caused it to be made, so b reports the
    // centre of a and not its own (-500, 40).
    EXPECT_EQ(ImpostorGetViewInfo(b, 0).centre[0], 100.0f);
    EXPECT_EQ(ImpostorGetViewInfo(b, 0).centre[1], 200.0f);
    EXPECT_EQ(ImpostorGetStats().images, 2u);
    // One rendered view shows on both quads.
    const size_t before = Renders();
    EXPECT_EQ(Use(a, 1, 0, 5000, 10), 1u);
    EXPECT_EQ(Use(b, 1, 0, 5000, 10), 1u);
    // The second use finds the cell that the first one filled and renders nothing.
    EXPECT_EQ(Renders() - before, 1u);
    EXPECT_EQ(GrModelFromHandle(ImpostorGetModel(a))->parts[0].material,
              GrModelFromHandle(ImpostorGetModel(b))->parts[0].material);
    EXPECT_EQ(ImpostorGetStats().cells, 1u);
}

TEST_F(ImpostorTest, TheModelUpdateDrawsTheQuadWhenFarAndTheModelWhenNear) {
    // From the eye below, the first model is 5000 away and the second 10, on either side of the
    // 3000 limit.
    HModel far = Place(NewKind(), 0, 0);
    HModel near = Place(NewKind(), -4990, 0);
    ASSERT_TRUE(Obj(far)->stateFlags & MDL_STATE_IMPOSTOR);
    const float eye[3] = {-5000, 0, 0}, along[3] = {1, 0, 0};
    // The camera has to be set before the updates, which measure each model's distance from it.
    ModelViewChanged(eye, along);
    struct Case {
        HModel h;
        bool quad;
    } cases[] = {{far, true}, {near, false}};
    for (const Case& t : cases) {
        TArray<HGrModel> list;
        ModelApiUpdate(t.h, &list, 0.0f, 0);
        ASSERT_EQ(list.Count(), 1u);
        // Exactly one of the two is listed, either the quad or the model's own graphics.
        EXPECT_EQ(list[0] == ImpostorGetModel(Client(t.h)), t.quad);
        EXPECT_EQ(list[0] == Obj(t.h)->grModel, !t.quad);
    }
}

// Fills every sheet with 32 x 32 views: 14 files x 8 octants x 8 views.
class FullSheetsTest : public ImpostorTest {
protected:
    void Fill(i32 now) {
        // One direction inside each octant, kept off the axes and diagonals where sectors meet.
        // The list serves twice: as facings it yields eight images per file, and negated as
        // viewing directions it reaches all eight views.
        const float dirs[8][2] = {{1, -0.4f}, {0.4f, -1}, {-0.4f, -1}, {-1, -0.4f},
                                  {-1, 0.4f}, {-0.4f, 1}, {0.4f, 1},   {1, 0.4f}};
        // Each file fills one sheet: 8 images of 8 views are 64 cells, and a 256-pixel sheet holds
        // 8 x 8 cells of 32.
        for (u32 f = 0; f < IMPOSTOR_SHEETS; ++f) {
            const Kind k = NewKind();
            for (u32 o = 0; o < 8; ++o) {
                const float len = std::sqrt(dirs[o][0] * dirs[o][0] + dirs[o][1] * dirs[o][1]);
                const u32 c = Client(Place(k, 0, 0, dirs[o][0] / len, dirs[o][1] / len));
                clients_.push_back(c);
                for (u32 v = 0; v < 8; ++v)
                    EXPECT_EQ(Use(c, -dirs[v][0], -dirs[v][1], 5000, now), 1u);
            }
        }
    }
    std::vector<u32> clients_;
};

TEST_F(FullSheetsTest, AViewWithoutRoomIsNotRenderedUntilCellsAreFreed) {
    Fill(10);
    ImpostorStats st = ImpostorGetStats();
    EXPECT_EQ(st.cells, IMPOSTOR_SHEETS * 64);
    EXPECT_EQ(st.cells32, IMPOSTOR_SHEETS * 64);
    EXPECT_EQ(st.freeSheets, 0u);
    EXPECT_EQ(st.fullSheets, IMPOSTOR_SHEETS);
    EXPECT_EQ(Renders(), size_t(IMPOSTOR_SHEETS) * 64);

    HModel late = Place(NewKind());
    const u32 c = Client(late);
    const size_t before = Renders();
    u32 considered = 0;
    // The client is considered, but without a cell the answer is 0 and its weight stays at 0,
    // although a far first use would otherwise start at the maximum. That keeps the model itself
    // on screen.
    EXPECT_EQ(Use(c, 1, 0, 5000, 20, 0, &considered), 0u);
    EXPECT_EQ(considered, 1u);
    EXPECT_EQ(ImpostorGetWeight(c), 0);
    EXPECT_EQ(Renders(), before);
    // The model draws itself.
    const float eye[3] = {-5000, 0, 0}, along[3] = {1, 0, 0};
    ModelViewChanged(eye, along);
    TArray<HGrModel> list;
    ModelApiUpdate(late, &list, 0.0f, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], Obj(late)->grModel);
    EXPECT_EQ(Renders(), before);

    // Dropping one image frees its eight cells: the view renders next time.
    HandleClose(mine_[0]);
    // The first model is the only one of its file facing that octant, so closing it gives up the
    // image and its eight views. Its sheet then has room again and counts as free instead of full.
    EXPECT_EQ(ImpostorGetStats().cells, IMPOSTOR_SHEETS * 64 - 8);
    EXPECT_EQ(ImpostorGetStats().freeSheets, 1u);
    EXPECT_EQ(Use(c, 1, 0, 5000, 30), 1u);
    EXPECT_EQ(Renders(), before + 1);
    EXPECT_EQ(ImpostorGetViewInfo(c, 4).hasCell, 1u);
}

TEST_F(FullSheetsTest, TheScheduleFreesViewsNobodyAskedFor) {
    Fill(10);
    const u32 c = Client(Place(NewKind()));
    // This frame asks for the new view and one old one.
    const i32 frame = 60000;
    // The failed request is what tells the schedule that a view is waiting for room.
    EXPECT_EQ(Use(c, 1, 0, 5000, frame), 0u);
    EXPECT_EQ(Use(clients_[3], 1, 0, 5000, frame), 1u);
    // Not before 0.5 s since the last schedule.
    ImpostorTick(40000);
    // Half a second is 50000 ticks, so a tick at 40000 comes too early and one at 60000 runs.
    EXPECT_EQ(ImpostorGetStats().schedules, 0u);
    EXPECT_EQ(ImpostorGetStats().cells, IMPOSTOR_SHEETS * 64);
    const size_t before = Renders();
    ImpostorTick(frame);
    const ImpostorStats st = ImpostorGetStats();
    EXPECT_EQ(st.schedules, 1u);
    EXPECT_LT(st.cells, IMPOSTOR_SHEETS * 64);
    // A view asked for in the current frame must survive, and direction (1, 0) is view 4. The
    // schedule only frees cells, so the render count does not move until the waiting view is used
    // again.
    EXPECT_EQ(ImpostorGetViewInfo(clients_[3], 4).hasCell, 1u);
    EXPECT_EQ(Renders(), before);
    // The room made: the view renders at its next use.
    EXPECT_EQ(Use(c, 1, 0, 5000, frame + 10000), 1u);
    EXPECT_EQ(Renders(), before + 1);
    EXPECT_EQ(ImpostorGetViewInfo(c, 4).hasCell, 1u);
}

TEST_F(ImpostorTest, AScheduleRunsOnlyAfterACellWasAllocated) {
    const u32 c = Client(Place(NewKind()));
    EXPECT_EQ(ImpostorGetStats().dirty, 1u);  // the sheets were made
    // Room left: the schedule only clears the flag.
    ImpostorTick(60000);
    EXPECT_EQ(ImpostorGetStats().dirty, 0u);
    // Allocating the cell for this view sets the flag again.
    EXPECT_EQ(Use(c, 1, 0, 5000, 70000), 1u);
    EXPECT_EQ(ImpostorGetStats().dirty, 1u);
    ImpostorTick(100000);  // within 0.5 s of the last
    EXPECT_EQ(ImpostorGetStats().dirty, 1u);
    // The last run was at 60000, so 100000 is 40000 ticks later and too soon, while 110001 is
    // 50001 later.
    ImpostorTick(110001);
    EXPECT_EQ(ImpostorGetStats().dirty, 0u);
    // Passes that only clear the flag are not counted: the counter rises when a schedule has to
    // make room.
    EXPECT_EQ(ImpostorGetStats().schedules, 0u);
}

TEST_F(ImpostorTest, ADeviceResetRerendersEveryCellAndLosingTheCapabilityFreesThem) {
    const Kind k = NewKind();
    HModel h = Place(k);
    const u32 c = Client(h);
    Use(c, 1, 0, 5000, 10);
    Use(c, 0, 1, 5000, 10);
    ASSERT_EQ(ImpostorGetStats().cells, 2u);
    size_t before = Renders();
    GrDeviceReset(device_);
    // Cells are drawn again by the tick after the reset, one render for each of the two views.
    // Cells keep their place in the statistics, but their materials are new.
    ImpostorTick(20);
    EXPECT_EQ(Renders() - before, 2u);
    EXPECT_EQ(ImpostorGetStats().cells, 2u);
    // The quad showed the old material; it shows the new one at the next use.
    EXPECT_EQ(Use(c, 0, 1, 5000, 30), 1u);
    EXPECT_EQ(GrModelFromHandle(ImpostorGetModel(c))->parts[0].material,
              GrMaterialFromHandle(ImpostorGetViewInfo(c, 2).material));

    // Losing the capability takes away the cells, the sheets and the quad, yet the client stays
    // valid and can be used again later.
    Caps(0);
    GrDeviceReset(device_);
    ImpostorTick(40);
    const ImpostorStats st = ImpostorGetStats();
    EXPECT_EQ(ImpostorsEnabled(), 0u);
    EXPECT_EQ(st.cells, 0u);
    EXPECT_EQ(st.freeSheets + st.fullSheets, 0u);
    EXPECT_EQ(ImpostorGetModel(c), nullptr);
    // The model draws itself.
    const float eye[3] = {-5000, 0, 0}, along[3] = {1, 0, 0};
    ModelViewChanged(eye, along);
    TArray<HGrModel> list;
    ModelApiUpdate(h, &list, 0.0f, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], Obj(h)->grModel);

    // The capability back: sheets again, views render on demand.
    Caps(kCaps);
    GrDeviceReset(device_);
    ImpostorTick(60);
    EXPECT_EQ(ImpostorsEnabled(), 1u);
    EXPECT_EQ(Use(c, 1, 0, 5000, 70), 1u);
    EXPECT_NE(ImpostorGetModel(c), nullptr);
    // The earlier cells are not brought back by the tick. Only the view that was asked for has
    // one.
    EXPECT_EQ(ImpostorGetStats().cells, 1u);
}

TEST_F(ImpostorTest, WithoutTheCapabilityNoClientStandsIn) {
    // SetUp has already started with both capabilities, so the system is taken down and started
    // again to see the reduced set.
    ImpostorShutdown();
    ImpostorTestReset();
    Caps(IMPOSTOR_CAP_CAPTURE);
    ImpostorStartup();
    EXPECT_EQ(ImpostorsEnabled(), 0u);
    HModel h = Place(NewKind());
    // A client id is handed out even while impostors are off, so a nonzero id does not mean that a
    // picture can be shown.
    EXPECT_NE(Client(h), 0u);
    u32 considered = 0;
    EXPECT_EQ(Use(Client(h), 1, 0, 5000, 10, 0, &considered), 0u);
    EXPECT_EQ(Renders(), 0u);
    const float eye[3] = {-5000, 0, 0}, along[3] = {1, 0, 0};
    ModelViewChanged(eye, along);
    TArray<HGrModel> list;
    ModelApiUpdate(h, &list, 0.0f, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], Obj(h)->grModel);
}

TEST_F(ImpostorTest, TheCellMaterialBlendsOneTextureAndTheCaptureVariantDrawsTwice) {
    const u32 c = Client(Place(NewKind()));
    // Clearing the record first makes the counts and the first viewport below belong to this one
    // view.
    GrRec().Clear();
    EXPECT_EQ(Use(c, 1, 0, 5000, 10), 1u);
    const HGrMaterial m = ImpostorGetViewInfo(c, 4).material;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GrMaterialIsValid(m), 1u);
    GrMatRenderKey key{};
    GrMaterialGetRenderKey(m, &key);
    EXPECT_EQ(key.sortOrder, 11u);
    EXPECT_EQ(key.materialFlags & 0x40, 0x40u);
    EXPECT_EQ(GrMaterialGetTexCoordCount(m), 1u);
    // No material records: one draw with the capture variant; the fog, the
    // viewport and the target are put back.
    EXPECT_EQ(GrRec().Opcode(GR_DDI_CLEAR).size(), 1u);
    GrDeviceFlush(device_);
    const auto targets = GrRec().Opcode(GR_DDI_RENDER_TARGET);
    ASSERT_GE(targets.size(), 1u);
    const auto ports = GrRec().Opcode(GR_DDI_VIEWPORT);
    ASSERT_GE(ports.size(), 2u);
    const ImpostorViewInfo v = ImpostorGetViewInfo(c, 4);
    float first[4], last[4];
    // The viewport command carries floats as raw words, hence the copy. The first one is the
    // cell's rectangle on the sheet, equal to its texture coordinates, and the last one spans the
    // full width again.
    std::memcpy(first, ports[0].words.data(), sizeof first);
    std::memcpy(last, ports.back().words.data(), sizeof last);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(first[i], v.uv[i]);
    EXPECT_EQ(last[0], 0.0f);
    EXPECT_EQ(last[2], 1.0f);
}

// The impostor distance comes from the model file: one that gives no
// usable picture camera never gets a cell, and the model draws itself.
TEST_F(ImpostorTest, ABrokenImpostorDistanceNeverRenders) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last row is the control: ordinary values, from the same eye, do render.
    struct Case {
        float distance;
        float radius;
        bool drawn;
    } cases[] = {{nan, 36, false}, {inf, 36, false}, {0, 36, false}, {-5, 36, false},
                 {1e-30f, 36, false}, {3000, nan, false}, {3000, 36, true}};
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.distance << " " << t.radius);
        Kind k = NewKind(t.radius);
        k.anim->impostorDistance = t.distance;
        const u32 c = Client(Place(k, 5000, 5000));
        const size_t before = Renders();
        // The eye is about a million units away and the limit passed below is 1, so a refusal can
        // only come from the broken value and not from the model being near.
        const float eye[3] = {-1e6f, 5000, 0};
        u32 considered = 0;
        EXPECT_EQ(ImpostorUse(c, eye, 1.0f, 10, 0, &considered), t.drawn ? 1u : 0u);
        EXPECT_EQ(Renders() - before, t.drawn ? 1u : 0u);
        float rows[3][4];
        const float v[2] = {1, 0};
        // Placing the quad succeeds even for a client that never got a cell.
        EXPECT_EQ(ImpostorPlace(c, rows, v, 1.0f), 1u);
    }
}

// 2000 clients of 20 files placed, turned, moved and destroyed over five
// minutes of model clock with ticks; the bookkeeping stays balanced.
TEST_F(ImpostorTest, SoakKeepsEveryCountBalanced) {
    // The fixed seed repeats the same sequence of operations in every run.
    std::mt19937 rng(138);
    std::uniform_real_distribution<float> pos(-20000, 20000), unit(-1, 1);
    std::vector<Kind> kinds;
    // Radii run from 20 to 77 and tops from 40 to 135, which mixes cell sizes on the sheets.
    for (u32 i = 0; i < 20; ++i)
        kinds.push_back(NewKind(20 + 3 * i, 40 + 5 * i, 0));
    struct Live {
        HModel h;
        float p[3];
    };
    std::vector<Live> live;
    i32 now = 0;
    u32 made = 0;
    // 3000 frames of 10000 ticks end at 30 million, well within i32.
    for (u32 frame = 0; frame < 3000; ++frame) {
        now += 10000;  // 0.1 s
        ImpostorTick(now);
        // Three models a frame reach 2000 after 667 frames, and the remaining frames work on the
        // models left alive.
        for (u32 n = 0; n < 3 && made < 2000; ++n, ++made) {
            const Kind& k = kinds[rng() % kinds.size()];
            const float fx = unit(rng), fy = unit(rng) + 0.01f;
            const float len = std::sqrt(fx * fx + fy * fy);
            Live l{Place(k, pos(rng), pos(rng), fx / len, fy / len), {}};
            std::memcpy(l.p, Obj(l.h)->position, sizeof l.p);
            live.push_back(l);
        }
        // Of the twenty operations in a frame, about three in ten move and turn a model and the
        // others look at one from a random eye.
        for (u32 n = 0; n < 20 && !live.empty(); ++n) {
            Live& l = live[rng() % live.size()];
            const u32 what = rng() % 10;
            if (what < 3) {
                l.p[0] += unit(rng) * 300;
                l.p[1] += unit(rng) * 300;
                const float f[3] = {unit(rng), unit(rng) + 0.01f, 0};
                const float len = std::sqrt(f[0] * f[0] + f[1] * f[1]);
                const float fw[3] = {f[0] / len, f[1] / len, 0};
                ModelSetPosition(l.h, l.p, fw);
            } else {
                const float eye[3] = {pos(rng), pos(rng), -100};
                u32 considered = 0;
                const u32 c = Client(l.h);
                // Placing and fading follow only a use that answered 1, the same order as when a
                // picture is drawn.
                if (ImpostorUse(c, eye, kThresholdSq, now, 0, &considered) == 1) {
                    const float v[2] = {0.6f, 0.8f};
                    float rows[3][4];
                    ImpostorPlace(c, rows, v, 1.0f);
                    u8 opacity;
                    ImpostorFade(c, &opacity, 255);
                }
            }
        }
        // One model goes every seventh frame while more than 500 live. The last entry fills the
        // gap, which is fine because the order of the list carries no meaning.
        if (frame % 7 == 0 && live.size() > 500) {
            const size_t i = rng() % live.size();
            HandleClose(live[i].h);
            live[i] = live.back();
            live.pop_back();
        }
        if (frame % 500 == 0) {
            const ImpostorStats st = ImpostorGetStats();
            // These hold at any moment: one client per live model, each cell counted once by size
            // and once by whether it has a material, at most 20 files x 8 octants = 160 images,
            // and every sheet either free or full.
            ASSERT_EQ(st.clients, live.size());
            ASSERT_EQ(st.cells, st.cells64 + st.cells32 + st.cellsOther);
            ASSERT_EQ(st.cells, st.cellsWithMaterials + st.cellsWithoutMaterials);
            ASSERT_LE(st.images, 20u * 8u);
            ASSERT_EQ(st.freeSheets + st.fullSheets, IMPOSTOR_SHEETS);
        }
    }
    // Every live view with a cell is counted once.
    std::set<std::pair<u32, u32>> seen;
    u32 cells = 0;
    for (const Live& l : live)
        for (u32 v = 0; v < IMPOSTOR_VIEWS; ++v) {
            const ImpostorViewInfo info = ImpostorGetViewInfo(Client(l.h), v);
            if (info.hasCell && seen.insert({info.image, v}).second)
                ++cells;
        }
    EXPECT_EQ(ImpostorGetStats().cells, cells);
    // The atlas filled up and the schedule had work to do.
    EXPECT_GT(ImpostorGetStats().schedules, 0u);
    // A sheet holds only 16 cells of the larger 64-pixel size, so passing 16 per sheet shows that
    // the views outran even that capacity.
    EXPECT_GT(ImpostorGetStats().renders, size_t(IMPOSTOR_SHEETS) * 16);
    for (const Live& l : live)
        HandleClose(l.h);
    live.clear();
    const ImpostorStats st = ImpostorGetStats();
    // With the last model gone, clients, images and cells all return to zero and every sheet is
    // free. Anything left over would be a leak in the bookkeeping.
    EXPECT_EQ(st.clients, 0u);
    EXPECT_EQ(st.images, 0u);
    EXPECT_EQ(st.cells, 0u);
    EXPECT_EQ(st.freeSheets, IMPOSTOR_SHEETS);
}

}  // namespace MdlImpostorTest
