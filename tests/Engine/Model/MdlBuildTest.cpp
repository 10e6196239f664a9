// The graphics build of models and the pieces they carry, on the recording
// device with the one-colour materials.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrLightning.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStreak.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlPieces.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace mdltest {
namespace {

// Sounds as handles of their own, so a sound left open shows.
struct FakeSound : RefObject {
    // Set once by the play entry of kSounds; NameOf reads it back, so the parameter and close
    // lines say which sound they were for.
    std::string name;
};
// What the fake sound entries share with the tests: `calls` holds one text line per play,
// parameter or close in call order, `ended` the handles a test declares finished, and `live`
// counts plays minus closes, so anything but 0 at tear-down is a sound left open.
struct SoundLog {
    std::vector<std::string> calls;
    std::set<HSound> ended;
    u32 live = 0;
};
// A function-local static, because the entries of kSounds capture nothing and need one place that
// they and the tests can both reach.
SoundLog& Snd() {
    static SoundLog log;
    return log;
}
// Cuts each UTF-16 unit to its low byte, which keeps ASCII names and log lines whole; other
// characters would be garbled. The string must end in a zero unit.
std::string Ascii(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out += char(*s);
    return out;
}
// The cast holds only for handles made by the play entry of kSounds, whose object is a FakeSound.
std::string NameOf(HSound s) {
    return static_cast<FakeSound*>(s->object)->name;
}
// The entries stand in the order play, set parameter, move and ask whether it still plays, close.
// The third records no line and ignores the position: it answers 1 until a test puts the handle
// into `ended`, then 0, which is how tests finish a sound at a chosen moment.
const ModelSoundOps kSounds = {
    [](const char16_t* name, u32 flags, const float*, float parameter) -> HSound {
        auto* s = new FakeSound;
        s->name = Ascii(name);
        char line[96];
        // Tests compare this text exactly. The # gives the flags their 0x and %g drops a zero
        // fraction, so flags 0x801 with parameter 5.0 for s0.wav read "play s0.wav 0x801 5".
        std::snprintf(line, sizeof line, "play %s %#x %g", s->name.c_str(), flags, parameter);
        Snd().calls.push_back(line);
        ++Snd().live;
        return HandleCreate(s, "HSound", 0, nullptr, nullptr);
    },
    [](HSound s, u32 id, u32 value) {
        Snd().calls.push_back("param " + NameOf(s) + " " + std::to_string(id) + " " +
                              std::to_string(value));
    },
    [](HSound s, const float*) -> u32 { return Snd().ended.count(s) ? 0u : 1u; },
    [](HSound s) {
        // The line is made before the handle is closed, since NameOf reads the name through the
        // handle's object.
        Snd().calls.push_back("close " + NameOf(s));
        --Snd().live;
        HandleClose(s);
    },
};

// Id objects of a type still alive.
u32 LiveIds(u32 type) {
    u32 n = 0;
    // Starts at 1, so index 0 is never counted.
    for (u32 i = 1; i < GrIdTableLength(type); ++i)
        if (GrIdLookupIfLive(type, i))
            ++n;
    return n;
}

// Adds the sound log and the startup of the graphics pieces to the API fixture, and turns each
// test into a leak check: sounds, dynamic geometry and geometry sets must all be gone at
// tear-down.
class MdlBuildTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        GrViewStartup();
        GrCloudStartup();
        GrClothStartup();
        GrLightStartup();
        // A fresh log also empties `ended`. Handles are pointers, so a new sound could get the
        // address of one that an earlier test had finished and would then count as ended at once.
        Snd() = SoundLog();
        ModelSoundInstall(&kSounds);
        ModelUpdateTestReset();
    }
    void TearDown() override {
        // The base tear-down comes before the counts because definitions keep their geometry sets
        // until they go; counted earlier, sets still rightly held would look like leaks.
        MdlApiTest::TearDown();
        EXPECT_EQ(Snd().live, 0u);
        EXPECT_EQ(LiveIds(GR_ID_DYNAMIC_GEOMETRY), 0u);
        EXPECT_EQ(LiveIds(GR_ID_GEOSET), 0u);
        ModelUpdateTestReset();
        GrLightTestReset();
    }
    // Stores the fixture as an archive stream under the id, creates a model from it and gives the
    // object behind the handle. Each call in a test takes an id of its own, so no two fixtures
    // share a stream.
    ModelObject* Object(u32 id, const std::string& fixture, u32 flags = 0) {
        return ModelFromHandle(Make(PutStream(id, fixture), flags));
    }
    // Matches a piece of the text and ignores the level stored beside it, so a test can look for
    // the fixed words of a message that also holds a file name.
    static bool LoggedPart(const std::string& part) {
        for (const auto& l : F().log)
            if (Ascii(l.second.c_str()).find(part) != std::string::npos)
                return true;
        return false;
    }
    // Counts whole lines only: "close s1.wav" does not match a longer line that contains it.
    static u32 Count(const std::string& call) {
        return u32(std::count(Snd().calls.begin(), Snd().calls.end(), call));
    }
};

// Gives the object behind a handle. Two handles may share one object, so the tests compare objects
// where sharing matters and handles where it does not.
GrIdObject* Obj(HandleRecord* h) {
    return static_cast<GrIdObject*>(h->object);
}

// Follows one model through its whole life: the part list, then each kind of piece against its
// record, then pose and draw, and last the close. Sizes are asserted before elements are indexed,
// so a short list ends the test instead of reading past its end.
TEST_F(MdlBuildTest, EveryPieceKindBuildsPosesDrawsAndCloses) {
    const std::u16string name = PutStream(0x7001, "pieces");
    HModel h = Make(name);
    ModelObject* m = ModelFromHandle(h);
    const ModelFileDef* f = m->fileDef;
    ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    EXPECT_EQ(m->stateFlags & (MDL_STATE_ANIMATED | MDL_STATE_PART_COLORS |
                               MDL_STATE_MATERIAL_COLORS | MDL_STATE_SOUNDS_FOLLOW),
              u32(MDL_STATE_ANIMATED | MDL_STATE_PART_COLORS | MDL_STATE_MATERIAL_COLORS |
                  MDL_STATE_SOUNDS_FOLLOW));
    EXPECT_EQ(m->renderFlags & 1u, 1u);

    // Parts: 2 meshes, 3 emitters, 1 cloth, 2 bolts, 2 streaks, one colour.
    GrModel* g = GrModelFromHandle(m->grModel);
    ASSERT_EQ(g->parts.size(), 10u);
    // meshGeosets holds three detail levels per mesh, so indexes 0 and 3 are the first levels of
    // meshes 0 and 1. The list then grows in part order, 2 + 3 + 1 + 2 + 2 = 10, and that order
    // fixes the part numbers used further down.
    std::vector<GrIdObject*> expect = {Obj(f->meshGeosets[0]), Obj(f->meshGeosets[3])};
    for (const ModelEmitterState& e : m->emitters)
        expect.push_back(Obj(e.cloud));
    expect.push_back(Obj(m->cloths[0]));
    for (HGrLightning b : m->lightnings)
        expect.push_back(Obj(b));
    for (HGrStreak s : m->streaks)
        expect.push_back(Obj(s));
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(GrModelGetPartGeometry(g, i), expect[i]) << i;
        EXPECT_EQ(g->parts[i].color, 0xFF66667Fu) << i;
    }
    // The file id with the top four bits set, so id 0x7001 gives 0xF0007001. Combined models carry
    // 0xE0000000 instead, as MdlCombineTest checks.
    EXPECT_EQ(g->tag, FileNameToId(name.c_str()) | 0xF0000000u);

    // Detail levels: a level that does not shrink is a second handle on
    // the level before it.
    struct Level {
        // Levels a and b of one mesh, found at 3 * mesh + level. Mesh 0 has its own objects for
        // levels 0 and 1 while level 2 shares that of level 1; all three levels of mesh 1 share
        // one object.
        u32 mesh, a, b;
        bool same;
    } levels[] = {{0, 0, 1, false}, {0, 1, 2, true}, {1, 0, 1, true}, {1, 1, 2, true}};
    for (const Level& l : levels) {
        HGrGeoset x = f->meshGeosets[3 * l.mesh + l.a], y = f->meshGeosets[3 * l.mesh + l.b];
        EXPECT_NE(x, y);
        EXPECT_EQ(Obj(x) == Obj(y), l.same) << l.mesh << " " << l.a;
    }

    // Texture transforms after the two animations: identity, then the
    // half-scale flip.
    u32 count = 0;
    const GrMatrix* tex = GrModelGetTextureMatrices(g, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(tex[2].m[0][0], 1.0f);
    // With the offsets in column 3, u becomes 0.5u + 0.5 and v becomes -0.5v + 0.5. The range -1
    // to 1 lands in 0 to 1 with v turned over: (-1, 1) goes to (0, 0).
    EXPECT_EQ(tex[3].m[0][0], 0.5f);
    EXPECT_EQ(tex[3].m[1][1], -0.5f);
    EXPECT_EQ(tex[3].m[0][3], 0.5f);
    EXPECT_EQ(tex[3].m[1][3], 0.5f);

    // Emitters: sorted parts numbered per owner, unknown shape 7 -> 4.
    const std::vector<std::vector<u32>> shapes = {{2, 0}, {4}, {4, 2}};
    // Each row of `shapes` gives one emitter's parts in stored order, so the check covers the
    // sorting as well as the mapping of the codes.
    for (u32 i = 0; i < 3; ++i) {
        const GrCloud* c = GrCloudFromHandle(m->emitters[i].cloud);
        ASSERT_EQ(c->emitters.size(), shapes[i].size()) << i;
        for (u32 k = 0; k < shapes[i].size(); ++k)
            EXPECT_EQ(c->emitters[k].shape, shapes[i][k]) << i << " " << k;
        EXPECT_EQ(c->frames != nullptr, i == 1);
        EXPECT_EQ(c->planes.size(), i < 2 ? 1u : 0u);
    }
    // A missing scale animation costs only a log line: the graphics flag asserted at the top shows
    // that the build still went through.
    EXPECT_TRUE(LoggedPart(": missing cloud scale anim"));

    // Bolts: end points per record, the unknown start shape 9 -> 0.
    const GrLightning* b0 = GrLightningFromHandle(m->lightnings[0]);
    const GrLightning* b1 = GrLightningFromHandle(m->lightnings[1]);
    ASSERT_EQ(b0->sources.size(), 2u);
    EXPECT_EQ(b0->targets.size(), 1u);
    EXPECT_EQ(b1->sources.size(), 1u);
    EXPECT_EQ(b1->targets.size(), 2u);
    EXPECT_EQ(b0->sources[0].kind, 1u);
    EXPECT_EQ(b0->sources[1].kind, 0u);
    EXPECT_EQ(b1->targets[0].kind, 0u);
    EXPECT_EQ(b0->sources[0].position[0], -100.0f);

    // Streaks: trails on their streak; colour keys resolved (0x4444: none).
    EXPECT_EQ(GrStreakFromHandle(m->streaks[0])->trails.size(), 1u);
    EXPECT_EQ(GrStreakFromHandle(m->streaks[1])->trails.size(), 2u);
    // One flat list serves all streaks, 1 + 2 = 3 entries, and `trail` starts again at 0 on each
    // streak: entries 1 and 2 are trails 0 and 1 of the second streak. Colour track 0 means none,
    // which is where an unknown key ends up.
    ASSERT_EQ(m->streakEnds.Count(), 3u);
    EXPECT_EQ(m->streakEnds[0].colorTrack, 1u);
    EXPECT_EQ(m->streakEnds[1].trail, 0u);
    EXPECT_EQ(m->streakEnds[2].trail, 1u);
    EXPECT_EQ(m->streakEnds[2].colorTrack, 0u);

    // Lights: kind 0 a point light with its range, 1 directional, 7 a point.
    ASSERT_EQ(m->lights.Count(), 3u);
    EXPECT_EQ(GrLightFromHandle(m->lights[0])->kind, u32(GR_LIGHT_POINT));
    EXPECT_EQ(GrLightFromHandle(m->lights[0])->rangeFar, 100.0f);
    EXPECT_EQ(GrLightFromHandle(m->lights[1])->kind, u32(GR_LIGHT_DIRECTIONAL));
    EXPECT_EQ(GrLightFromHandle(m->lights[2])->kind, u32(GR_LIGHT_POINT));

    // The looping sound of no sequence, and the action at 0x7FFFFFFF.
    ASSERT_EQ(m->loopSounds.Count(), 1u);
    // The loop starts with the model, before any sequence event is fired. Its flags differ from
    // the 0x801 of an event sound by the bit 0x10.
    EXPECT_EQ(Count("play s1.wav 0x811 9"), 1u);
    EXPECT_EQ(m->loopSounds[0].position[2], -5.0f);
    EXPECT_TRUE(LoggedPart("Model: linked model 'x' of "));

    // Pose and draw: every piece steps, the parts reach the back end.
    TArray<HGrModel> list;
    const float eye[3] = {0, -300, -50}, target[3] = {0, 0, -50}, up[3] = {0, 0, -1};
    // Camera and projection are set before GrModelSetView and the render call, so both work with
    // this view and the cloth lies inside it.
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransPerspective(GR_TRANS_PROJECTION, 1.5f, 5000.0f);
    for (u32 i = 0; i < 4; ++i)
        ModelApiUpdate(h, &list, 0.01f, 0);
    EXPECT_TRUE(ModelIsPosed(h));
    ASSERT_NE(list.Count(), 0u);
    for (HGrModel gm : list)
        GrModelSetView(gm);
    // Drops what creation and posing recorded, so the scan below sees only the draws of this
    // frame.
    GrRec().Clear();
    GrDeviceRenderModels(m_handles[0], list.Count(), list.Ptr(), 0);
    GrDeviceFlush(m_handles[0]);
    // The cloth (part 5) hangs in view; its draw names the model and part.
    std::set<u32> drawn;
    // Word 0 of a draw is the id number of its model and word 1 the part. Filtering on the first
    // keeps draws of other models out of the set.
    for (const GrRecEntry& e : GrRec().Opcode(GR_DDI_BATCH_DRAW_DYNAMIC))
        if (e.words[0] == GrModelFromHandle(m->grModel)->IdNumber())
            drawn.insert(e.words[1]);
    EXPECT_TRUE(drawn.count(5));
    GrDevicePresent(m_handles[0]);
    // The transforms are global, so they go back to identity for whatever runs next.
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);

    // Closing the model closes every piece; the definition keeps the
    // geometry sets until it goes (checked at tear-down).
    HandleClose(h);
    // Geometry sets are left out here on purpose: the definition may outlive the model, so only
    // the pieces the model itself owned must be gone.
    EXPECT_EQ(Snd().live, 0u);
    EXPECT_EQ(GrModelLiveCount(), 0u);
    EXPECT_EQ(LiveIds(GR_ID_DYNAMIC_GEOMETRY), 0u);
    EXPECT_EQ(Count("close s1.wav"), 1u);
}

// Each fixture has one thing the build refuses. The model must still come into being, showing a
// single part and holding none of the pieces that might have been made before the refusal, and an
// update must leave it that way.
TEST_F(MdlBuildTest, DefinitionsThatCannotBuildShowThePlaceholder) {
    struct Case {
        const char* fixture;
        // Only the fixture without sequences goes unreported; the others must leave the line with
        // code 35.
        bool logged;  // "Model: load failed on ... (35)"
    } cases[] = {
        {"pieces_no_seq_x", false},     {"pieces_life_x", true},  {"pieces_interval_x", true},
        {"pieces_points_x", true},      {"pieces_streak_x", true}, {"pieces_attach_x", true},
        {"pieces_pin_x", true},         {"pieces_collider_x", true},
        {"pieces_cloth_mat_x", true},   {"pieces_frames_x", true},
        {"pieces_cloth_nan_x", true},   {"pieces_swarm_x", true},
        {"pieces_bolt_life_x", true},   {"pieces_trail_x", true},
        {"pieces_bone_x", true},        {"pieces_emitter_bone_x", true},
        {"pieces_collider_slot_x", true}, {"pieces_cloth_range0_x", true},
        {"pieces_cloth_range5_x", true},
    };
    u32 id = 0x7100;
    for (const Case& c : cases) {
        // Cleared per case, or the line of an earlier fixture would satisfy this one.
        F().log.clear();
        ModelObject* m = Object(++id, c.fixture);
        SCOPED_TRACE(c.fixture);
        EXPECT_FALSE(m->stateFlags & (MDL_STATE_HAS_GRAPHICS | MDL_STATE_ANIMATED));
        EXPECT_EQ(GrModelFromHandle(m->grModel)->parts.size(), 1u);
        EXPECT_EQ(m->emitters.Count() + m->cloths.Count() + m->lights.Count(), 0u);
        EXPECT_EQ(LoggedPart("' (35)"), c.logged);
        TArray<HGrModel> list;
        // An update must cope with a model that has no pieces and must not turn the animated flag
        // on.
        ModelUpdateObject(m, &list, 0.05f, 0);
        EXPECT_FALSE(m->stateFlags & MDL_STATE_ANIMATED);
    }
}

// Creation-time link actions build a chain of models inside one another's
// creation: a plain child links, a loop or a chain past the nesting bound is
// cut with a line and the models made so far stay usable.
TEST_F(MdlBuildTest, CreationLinksRefuseLoopsAndDeepChains) {
    constexpr u32 kSelf = 0x3101, kA = 0x3102, kB = 0x3103, kParent = 0x3104, kChild = 0x3105;
    // One file more than may be linked: the expected line has 0x003209 refused under 0x003208, so
    // 0x3200 to 0x3208 stay, nine models, which is the nesting bound plus one. A larger bound
    // needs a longer chain and another expected line.
    constexpr u32 kChain = 0x3200, kChainLength = 10;
    PutStream(kSelf, "link_self_x");
    PutStream(kA, "link_a_x");
    PutStream(kB, "link_b_x");
    PutStream(kParent, "link_parent_x");
    PutStream(kChild, "link_child_x");
    for (u32 k = 0; k < kChainLength; ++k)
        PutStream(kChain + k, "link_chain_" + std::to_string(k) + "_x");
    struct Case {
        // A file that links itself leaves one model. With a pair, the first makes the second and
        // the second's link back to the first is cut, which leaves two.
        u32 id;
        u32 models;        // alive after the creation, the first included
        const char* line;  // level 2, or null
    } cases[] = {
        {kParent, 2, nullptr},
        {kSelf, 1, "Model: linked model '0x003101' of '0x003101' loops or nests too deep"},
        {kA, 2, "Model: linked model '0x003102' of '0x003103' loops or nests too deep"},
        {kChain, MDL_MAX_LINK_NESTING + 1,
         "Model: linked model '0x003209' of '0x003208' loops or nests too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        F().log.clear();
        const HModel h = Make(ArchiveName(c.id));
        EXPECT_EQ(ModelLiveCount(), c.models);
        EXPECT_EQ(LoggedPart("loops or nests too deep"), c.line != nullptr);
        if (c.line) {
            EXPECT_TRUE(LoggedPart(c.line));
        }
        // Each model holds the next at its default link location.
        u32 depth = 1;
        // Follows the first child of attach point 0 until a model has none, which is the one whose
        // link was refused. The depth starts at 1 for the outer model, so matching the live count
        // proves that no model was left outside the chain.
        for (ModelObject* m = ModelFromHandle(h); m->attach[0].children.Count(); ++depth)
            m = m->attach[0].children[0];
        EXPECT_EQ(depth, c.models);
        HandleClose(h);
        // Closing the outermost model alone must take down the whole chain, since the test holds
        // no handle to the inner ones.
        EXPECT_EQ(ModelLiveCount(), 0u);
    }
}

// Goes through open, construct and build by hand, because the opacity has to change between
// construction and the graphics build, a moment that plain creation does not offer.
TEST_F(MdlBuildTest, OpacityBelowFullStartsBlended) {
    ModelFileDef* file;
    ModelAnimDef* anim;
    HFile stream;
    ModelFileOpen(PutStream(0x7201, "pieces").c_str(), &file, &anim, &stream);
    HandleCloseSafe(stream);
    struct Case {
        u32 opacity;
        bool blended;
        // The opacity is the top byte of the part colour: 255 gives 0xFF and 128 gives 0x80, while
        // the other three bytes stay.
        u32 color;
    } cases[] = {{255, false, 0xFF66667Fu}, {128, true, 0x8066667Fu}};
    for (const Case& c : cases) {
        F().calls.clear();
        auto* m = new ModelObject;
        m->AddRef();
        const float origin[3] = {};
        ModelConstruct(m, anim, file, MDL_STATE_SILENT, origin);
        // Must come before ModelBuildGraphics, which reads it both for the blended start and for
        // the first part colours.
        m->currentOpacity = c.opacity;
        ModelBuildGraphics(m);
        EXPECT_EQ(F().Called("blended " + Label(m)), c.blended) << c.opacity;
        EXPECT_EQ(GrModelFromHandle(m->grModel)->parts[0].color, c.color);
        EXPECT_EQ(m->loopSounds.Count(), 0u);  // silent
        m->Release();
    }
    // The references taken by ModelFileOpen go last, once both models built on these definitions
    // have been released.
    ModelDefRelease(&file->header, false);
    ModelDefRelease(&anim->header, false);
}

// The codes in a file are not the kinds of the graphics layer. Cloud codes 3 and 4 change places
// and larger ones become 4; light codes 0 and 1 change places and others become 1, the point
// light; an end point code past the known ones becomes 0.
TEST_F(MdlBuildTest, UnknownCodesFallBack) {
    struct Case {
        u32 (*map)(u32);
        u32 code, kind;
    } cases[] = {
        {ModelCloudShape, 0, 0},    {ModelCloudShape, 2, 2},     {ModelCloudShape, 3, 4},
        {ModelCloudShape, 4, 3},    {ModelCloudShape, 5, 4},     {ModelCloudShape, 0xFFFFFFFF, 4},
        {ModelEndpointShape, 2, 2}, {ModelEndpointShape, 3, 0},  {ModelLightKind, 0, 1},
        {ModelLightKind, 1, 0},     {ModelLightKind, 2, 1},      {ModelLightKind, 255, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.map(c.code), c.kind) << c.code;
}

// The cases share one model and depend on their order: the sound events fill the list that the
// parameter case counts and that the next case empties, and the attach points hidden in one case
// are shown again for those after it.
TEST_F(MdlBuildTest, PiecesStepAndSoundsFollow) {
    ModelObject* m = Object(0x7301, "pieces");
    ModelPlayState seq0 = {0, 0, &m->animDef->sequences[0]};
    struct Case {
        const char* what;
        void (*run)(ModelObject* m, ModelPlayState* s);
    } cases[] = {
        {"emitters step once 5 ms have gathered, with all of it",
         [](ModelObject* m, ModelPlayState*) {
             // Time may have gathered before this case, so the count starts from a known 0.
             m->emitterTicks = 0;
             const GrCloud* c = GrCloudFromHandle(m->emitters[0].cloud);
             for (u32 k = 0; k < 2; ++k) {
                 const size_t puffs = c->puffs.size();
                 EXPECT_EQ(ModelUpdateEmitters(m, 200), 1u);
                 EXPECT_EQ(ModelUpdateEmitters(m, 200), 1u);
                 EXPECT_EQ(m->emitterTicks, 400);
                 EXPECT_EQ(c->puffs.size(), puffs);
                 // Two calls of 200 gather 400 ticks, below the 500 that make 5 ms at 100000 ticks
                 // a second, so nothing moves. The third reaches 600 and steps with all of it: the
                 // count goes to 0, not to a remainder of 100.
                 EXPECT_EQ(ModelUpdateEmitters(m, 200), 1u);
                 EXPECT_EQ(m->emitterTicks, 0);
             }
         }},
        {"a hidden attach point stops emission; live particles keep the model going",
         [](ModelObject* m, ModelPlayState*) {
             EXPECT_EQ(ModelUpdateEmitters(m, 20000), 1u);
             for (ModelAttachState& a : m->attach)
                 a.visible = 0;
             const GrCloud* c = GrCloudFromHandle(m->emitters[0].cloud);
             ASSERT_FALSE(c->puffs.empty());
             const size_t puffs = c->puffs.size();
             EXPECT_EQ(ModelUpdateEmitters(m, 20000), 1u);
             EXPECT_TRUE(m->stateFlags & MDL_STATE_PARTICLES);
             // At most as many, not exactly as many: particles may die in this step, but no new
             // one may appear.
             EXPECT_LE(c->puffs.size(), puffs);
             u32 steps = 0;
             // Runs until the update reports nothing left alive. The limit of 100 steps of 0.2 s
             // makes a particle that never dies fail the test instead of hanging it.
             while (ModelUpdateEmitters(m, 20000) && ++steps < 100) {
             }
             EXPECT_LT(steps, 100u);
             EXPECT_FALSE(m->stateFlags & MDL_STATE_PARTICLES);
             for (ModelAttachState& a : m->attach)
                 a.visible = 1;
         }},
        {"a sound event at the window start fires, at its end does not",
         [](ModelObject* m, ModelPlayState* s) {
             Snd().calls.clear();
             // The two windows meet at 50000. Each takes its start and leaves out its end, so an
             // event on the border belongs to one window alone and windows laid end to end neither
             // lose nor repeat a sound.
             ModelFireSoundEvents(m, 0, 50000, s);
             ModelFireSoundEvents(m, 50000, 100000, s);
             // The parameter line after each play comes from the value set on the model before the
             // first case: a new sound is given the parameters already in force.
             const std::vector<std::string> want = {"play s0.wav 0x801 5", "param s0.wav 3 1",
                                                    "play s1.wav 0x801 6", "param s1.wav 3 1"};
             EXPECT_EQ(Snd().calls, want);
             EXPECT_EQ(m->sounds.Count(), 2u);
             EXPECT_EQ(m->sounds[1].position[2], 10.0f);
         }},
        {"an unchanged parameter is not sent again; parameters stay sorted",
         [](ModelObject* m, ModelPlayState*) {
             Snd().calls.clear();
             ModelSetSoundParamOn(m, 3, 1);
             EXPECT_TRUE(Snd().calls.empty());
             // Id 2 is set after id 3 yet has to end up in front of it. The second value for id 3
             // below replaces the first, so two entries remain.
             ModelSetSoundParamOn(m, 2, 8);
             ModelSetSoundParamOn(m, 3, 4);
             EXPECT_EQ(Count("param s1.wav 2 8"), 2u);  // the event and the loop
             EXPECT_EQ(Count("param s1.wav 3 4"), 2u);
             ASSERT_EQ(m->soundParams.Count(), 2u);
             EXPECT_EQ(m->soundParams[0].id, 2u);
             EXPECT_EQ(m->soundParams[1].id, 3u);
         }},
        {"finished sounds leave; with none left the flag stays clear",
         [](ModelObject* m, ModelPlayState*) {
             Snd().ended.insert(m->sounds[0].sound);
             ModelMoveSounds(m);
             EXPECT_EQ(m->sounds.Count(), 1u);
             EXPECT_TRUE(m->stateFlags & MDL_STATE_SOUNDS_FOLLOW);
             // The finished sound has left the list, so index 0 is now the one that was second.
             // The loop must end too, because the follow flag stays while either list holds a
             // sound.
             Snd().ended.insert(m->sounds[0].sound);
             Snd().ended.insert(m->loopSounds[0].sound);
             ModelMoveSounds(m);
             EXPECT_EQ(m->sounds.Count() + m->loopSounds.Count(), 0u);
             EXPECT_FALSE(m->stateFlags & MDL_STATE_SOUNDS_FOLLOW);
             // Run again on empty lists, which must not bring the flag back.
             ModelMoveSounds(m);
             EXPECT_FALSE(m->stateFlags & MDL_STATE_SOUNDS_FOLLOW);
         }},
        {"cloth, bolts, streaks and lights step",
         [](ModelObject* m, ModelPlayState*) {
             // Bit 0x8 appears in a cloth update made while 0x2 is on. With 0x2 off again it
             // outlasts an update whose last argument is 0 and goes only in one that passes 1.
             m->renderFlags |= 0x2;
             ModelUpdateCloth(m, 4000, 1);
             EXPECT_TRUE(m->renderFlags & 0x8);
             m->renderFlags &= ~0x2u;
             ModelUpdateCloth(m, 4000, 0);
             EXPECT_TRUE(m->renderFlags & 0x8);  // no reset allowed
             ModelUpdateCloth(m, 4000, 1);
             EXPECT_FALSE(m->renderFlags & 0x8);
             m->attach[1].visible = 0;
             ModelUpdateLightning(m, 1000);
             const GrLightning* b = GrLightningFromHandle(m->lightnings[0]);
             // EveryPieceKindBuildsPosesDrawsAndCloses finds -100 here right after creation, so
             // another value shows that the update wrote the end point.
             EXPECT_NE(b->sources[0].position[0], -100.0f);
             m->attach[1].visible = 1;
             ModelUpdateStreaks(m, 1000);
             // Far runs 100 at -1.5 s to 200 at 0.5 s.
             ModelUpdateLights(m, 0);
             // Time 0 lies 1.5 s into a span of 2 s, so the range is 100 + 0.75 * 100 = 175.
             EXPECT_EQ(GrLightFromHandle(m->lights[0])->rangeFar, 175.0f);
         }},
    };
    // Set before any event fires, so the sounds started by the cases receive it.
    ModelSetSoundParamOn(m, 3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(m, &seq0);
    }
}

// Colour track 1 (key 1) runs from white to (0, 0, 0, 128) over 1 s; of
// the pieces' materials only material 1 names it. Parts: meshes (materials
// 1, 4), emitters (0, 4, 1), cloth, bolts (3, 0), streaks (2, 0).
TEST_F(MdlBuildTest, ColourTracksDrivePartColoursAndConstants) {
    ModelObject* m = Object(0x7380, "pieces");
    ModelFileDef* f = m->fileDef;
    GrModel* g = GrModelFromHandle(m->grModel);
    ASSERT_EQ(g->parts.size(), 10u);
    constexpr u32 kPlayTime = 0x80000;  // record flag 0x4
    // Works out the expected colour, cutting to whole numbers at each step. At 75000 ticks x is
    // 0.75: the colour is 63.75, cut to 0x3F, and the alpha 159.75, cut to 0x9F, giving
    // 0x9F3F3F3F. Opacity 128 makes the alpha 159 * 128 / 255 = 79.8, cut to 0x4F.
    auto sample = [](i32 t, u32 opacity) {
        const float x = float(t) / 100000.0f;
        const u32 c = u32(255.0f - 255.0f * x), a = u32(255.0f - 127.0f * x);
        return u32(float(a) * (float(opacity) / 255.0f)) << 24 | c << 16 | c << 8 | c;
    };
    // Zeroes each part colour before sending, so a 0 in the result means that the part was not
    // written. The two state flags are replaced as a pair, and the send flag must be used up by
    // the call.
    auto send = [&](u32 flags) {
        for (u32 p = 0; p < 10; ++p) {
            const u32 zero = 0;
            GrModelSetPartColor(m->grModel, p, &zero);
        }
        m->stateFlags = (m->stateFlags & ~u32(MDL_STATE_SEND_COLORS | MDL_STATE_TINTED)) | flags;
        ModelSendPartColors(m);
        EXPECT_FALSE(m->stateFlags & MDL_STATE_SEND_COLORS);
        std::vector<u32> out;
        for (u32 p = 0; p < 10; ++p)
            out.push_back(g->parts[p].color);
        return out;
    };
    const u32 base = 0xFF66667F;
    // The expected value and the send below both read the model clock, so it must not advance
    // between them.
    const u32 clock = sample(ModelClockTrackTime(ModelGetClock(), 0, 100000), 255);
    // Parts 0 and 4, the first mesh and the third emitter, use material 1 and are written on each
    // send. The rest take the base colour only when the send flag asks for it, and a tinted model
    // is not written at all.
    EXPECT_EQ(send(0), (std::vector<u32>{clock, 0, 0, 0, clock, 0, 0, 0, 0, 0}));
    EXPECT_EQ(send(MDL_STATE_SEND_COLORS),
              (std::vector<u32>{clock, base, base, base, clock, base, base, base, base, base}));
    EXPECT_EQ(send(MDL_STATE_TINTED | MDL_STATE_SEND_COLORS), std::vector<u32>(10, 0));

    // On the play state's time, with the alpha scaled by the opacity.
    f->materials.records[1].stateBits |= kPlayTime;
    m->current.time = 75000;
    EXPECT_EQ(send(0)[0], 0x9F3F3F3Fu);
    m->currentOpacity = 128;
    EXPECT_EQ(send(0)[4], sample(75000, 128));
    EXPECT_EQ(send(0)[4], 0x4F3F3F3Fu);
    m->currentOpacity = 255;

    // Emitters and bolts whose material gives the track to their own curve
    // (material 0, flag 0x1) keep their colour; its streak takes the track.
    f->materials.records[0].colorTrack = 1;
    // Material 0 belongs to parts 2, 7 and 9: an emitter, a bolt and a streak. All three now name
    // the track, but only the streak is written.
    f->materials.records[0].stateBits |= kPlayTime;
    const std::vector<u32> curved = send(0);
    EXPECT_EQ(curved[2], 0u);
    EXPECT_EQ(curved[7], 0u);
    EXPECT_EQ(curved[9], 0x9F3F3F3Fu);

    // Without colour tracks in the definition a named track gives white.
    const u32 tracks = m->animDef->colorTrackCount;
    // The real count is kept and put back below, so the checks after this one and the release of
    // the definition see it unchanged.
    m->animDef->colorTrackCount = 0;
    m->currentOpacity = 128;
    EXPECT_EQ(send(0)[0], 0x80FFFFFFu);
    m->animDef->colorTrackCount = tracks;
    m->currentOpacity = 255;

    // Constants: record 0x100 samples float4 track 1 (key 0) at (1, 2, 3, 4);
    // record 0x101 names no track and gives zeros. The parts of a file
    // material that binds the record's constant take it.
    ModelFileMaterials& fm = f->fileMaterials;
    ASSERT_EQ(fm.paramCount, 2u);
    fm.named[2].id = 0x100;  // file material 1: mesh 1 and emitter 1
    fm.named[0].id = 0x101;  // file material 0: bolt 0
    ModelSendMaterialColors(m);
    struct Want {
        u32 part, key;
        std::vector<float> value;
    } wants[] = {{1, 0x100, {1, 2, 3, 4}}, {3, 0x100, {1, 2, 3, 4}}, {6, 0x101, {0, 0, 0, 0}}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.part);
        // The size is asserted first: exactly one constant, not one added per send or per record.
        ASSERT_EQ(g->parts[w.part].constants.size(), 1u);
        EXPECT_EQ(g->parts[w.part].constants[0].key, w.key);
        const float* v = g->parts[w.part].constants[0].value;
        EXPECT_EQ(std::vector<float>(v, v + 4), w.value);
    }
    for (u32 p : {0u, 2u, 4u, 7u})
        EXPECT_TRUE(g->parts[p].constants.empty()) << p;
}

// Emitters and bolts take a colour track as their curve when their
// material's flag byte has 0x1: material 0 has it, material 1 not.
TEST_F(MdlBuildTest, ColourCurvesFollowTheMaterialFlag) {
    // The plain model is the yardstick: each curve is compared with that of the same piece here,
    // so the test needs no expected colour values.
    ModelObject* plain = Object(0x7382, "pieces");
    ModelObject* m = Object(0x7383, "pieces_curve");
    ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    auto cloud = [](ModelObject* o, u32 i) { return GrCloudFromHandle(o->emitters[i].cloud)->colors; };
    auto bolt = [](ModelObject* o, u32 i) { return GrLightningFromHandle(o->lightnings[i])->colors; };
    EXPECT_NE(cloud(m, 0), cloud(plain, 0));
    EXPECT_EQ(cloud(m, 2), cloud(plain, 2));
    // Bolt 0 uses material 3 and bolt 1 material 0, so only the second one's curve changes, just
    // as only emitter 0 of the two emitters above differs.
    EXPECT_EQ(bolt(m, 0), bolt(plain, 0));
    EXPECT_NE(bolt(m, 1), bolt(plain, 1));
}

// Segment ends turn with the bone of the attach point each names: segment
// 0 spans attach points 0 (bone 0) and 1 (bone 1, scaling 1 to 2 over 1 s),
// segment 2 has both ends at attach point 2 with the vector (0, 1, 0).
TEST_F(MdlBuildTest, StreakEndsFollowTheirAttachPoints) {
    const HModel h = Make(PutStream(0x7381, "pieces"));
    ModelObject* m = ModelFromHandle(h);
    const float p[3] = {5, 6, 7}, fwd[3] = {0, 1, 0};
    ModelSetPosition(h, p, fwd);
    m->current.time = 25000;
    // The second round must give the same numbers. An end turned from its last result instead of
    // its stored vector would grow from 1.25 to 1.25 * 1.25 = 1.5625.
    for (u32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ModelApplyPlacement(m);
        ModelPoseBones(m, 0);
        const float* a = m->streakEnds[0].vectors[0];
        const float* b = m->streakEnds[0].vectors[1];
        EXPECT_NEAR(a[0], 0.0f, 1e-5f);
        EXPECT_NEAR(a[1], 0.0f, 1e-5f);
        EXPECT_NEAR(a[2], 1.0f, 1e-5f);
        // Bone 1 scales from 1 to 2 over 100000 ticks, so at 25000 the unit vector has length
        // 1.25.
        EXPECT_NEAR(b[2], 1.25f, 1e-5f);
        for (u32 end = 0; end < 2; ++end)
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(m->streakEnds[2].vectors[end][k], m->attach[2].direction[k], 1e-5f);
    }
    // Without this the comparison above would also pass if neither side had turned: the vector
    // starts as (0, 1, 0), with x at 0.
    EXPECT_GT(std::fabs(m->attach[2].direction[0]), 0.5f);  // the pose turned it
}

TEST_F(MdlBuildTest, ClothOnAnUnevenlyScaledBoneHoldsStill) {
    HModel h = Make(PutStream(0x7350, "pieces_stretch"));
    ModelObject* m = ModelFromHandle(h);
    ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    TArray<HGrModel> list;
    ModelApiUpdate(h, &list, 0.1f, 0);
    const GrCloth* c = GrClothFromHandle(m->cloths[0]);
    // Copies the two values, since the cloth keeps writing to the same array. They are compared
    // exactly afterwards, so even a slow drift fails.
    const std::vector<float> before = {c->levels[0].positions[3].x, c->levels[0].positions[3].z};
    for (u32 i = 0; i < 4; ++i) {
        list.Truncate(0);
        ModelApiUpdate(h, &list, 0.3f, 0);
    }
    EXPECT_EQ(before, (std::vector<float>{c->levels[0].positions[3].x, c->levels[0].positions[3].z}));
}

TEST_F(MdlBuildTest, AlternateAndSilentModelsSound) {
    // Flag 0x8 adds 0x2000 to the usual 0x801 of an event sound; flag 0x4 silences the model,
    // shown by a null `want`.
    struct Case {
        u32 flags;
        const char* want;
    } cases[] = {{0x8, "play s0.wav 0x2801 5"}, {0x4, nullptr}};
    u32 id = 0x7400;
    for (const Case& c : cases) {
        ModelObject* m = Object(++id, "pieces", c.flags);
        Snd().calls.clear();
        ModelPlayState s = {0, 0, &m->animDef->sequences[0]};
        // A window of a single tick from 0 holds just the first event, so one play line is
        // expected.
        ModelFireSoundEvents(m, 0, 1, &s);
        if (c.want)
            EXPECT_EQ(Snd().calls, std::vector<std::string>{c.want});
        else
            EXPECT_TRUE(Snd().calls.empty());
    }
}

TEST_F(MdlBuildTest, SoundsOfALooseFileComeFromItsFolder) {
    PutFile("/data/m/p.mdl", "pieces_up_sound_x");
    ModelObject* m = ModelFromHandle(Make(u"/data/m/p.mdl"));
    // A name that climbs out of the model's folder is refused with a line, so the loop that uses
    // it never starts. The plain name below is played with the folder put in front.
    EXPECT_TRUE(Logged(2, u"Model: sound '../s1.wav' of '/data/m/p.mdl' refused"));
    EXPECT_EQ(m->loopSounds.Count(), 0u);
    Snd().calls.clear();
    ModelPlayState s = {0, 0, &m->animDef->sequences[0]};
    ModelFireSoundEvents(m, 0, 1, &s);
    EXPECT_EQ(Snd().calls, std::vector<std::string>{"play /data/m/s0.wav 0x801 5"});
}

TEST_F(MdlBuildTest, MeshEmittersFollowTheParentsMeshes) {
    // The two parents differ in whether they have meshes. Linking works with both, but only a
    // parent with meshes is connected to the child's mesh-shaped emitters.
    struct Case {
        const char* parent;
        bool connected;
    } cases[] = {{"pieces", true}, {"pieces_no_mesh", false}};
    u32 id = 0x7500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        ModelObject* p = Object(++id, c.parent);
        ModelObject* child = Object(++id, "pieces");
        ASSERT_TRUE(p->stateFlags & MDL_STATE_HAS_GRAPHICS);
        ASSERT_TRUE(ModelLinkObjects(p, p->attach[0].key, child, MDL_LINK_OWN_SEQUENCES));
        // Emitter 0's ordinal 0 and emitter 2's ordinal 1 are mesh-shaped.
        const GrCloud* c0 = GrCloudFromHandle(child->emitters[0].cloud);
        const GrCloud* c2 = GrCloudFromHandle(child->emitters[2].cloud);
        GrModel* pg = GrModelFromHandle(p->grModel);
        EXPECT_EQ(c0->emitters[0].model, c.connected ? pg : nullptr);
        EXPECT_EQ(c2->emitters[1].model, c.connected ? pg : nullptr);
        EXPECT_EQ(c0->emitters[1].model, nullptr);
        if (c.connected) {
            // The two mesh parts, which come first in the parent's part list.
            EXPECT_EQ(c0->emitters[0].parts, (std::vector<u32>{0, 1}));
        }
        ModelUnlinkAt(p, &p->attach[0], 0);
        // Unlinking must clear the pointer, or the child's cloud would go on naming a graphics
        // model that can be closed before it.
        EXPECT_EQ(c0->emitters[0].model, nullptr);
    }
}

// Stands for the combiner: the geometry of the first part's file.
u32& Combines() {
    // Counts the calls of FakeCombine. It is static because the combiner is a plain function in a
    // table and has no other way to report.
    static u32 n;
    return n;
}
// Reopens the file of the first part by the name in its definition and loads that geometry into
// the target. The other parts and the animation are ignored, so a "combined" model has the ten
// parts of the "pieces" fixture.
void FakeCombine(ModelFileDef* target, ModelAnimDef*, HandleRecord* const*, u32 count,
                 ModelFileDef* const* parts, u32* scratch) {
    ++Combines();
    ASSERT_NE(scratch, nullptr);
    ASSERT_GE(count, 1u);
    HFile file = ModelStreamOpen(parts[0]->header.name, FILE_READ);
    ASSERT_NE(file, nullptr);
    u32 size = 0;
    const void* data = FileLock(file, &size);
    // With the caller's buffer the reader works on the locked bytes themselves, so it has to be
    // closed before the file is unlocked.
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data);
    EXPECT_EQ(ModelFileDefLoad(target, parts[0]->header.name, riff), 0u);
    RiffClose(riff);
    FileUnlock(file, data);
    HandleClose(file);
}
const ModelCombineOps kFakeCombine = {FakeCombine};

// Installs the fake combiner around the build fixture and takes it out before the base tear-down,
// so it is gone by the time models and definitions are dropped.
class MdlCombineTest : public MdlBuildTest {
protected:
    void SetUp() override {
        MdlBuildTest::SetUp();
        Combines() = 0;
        ModelCombineInstall(&kFakeCombine);
    }
    void TearDown() override {
        ModelCombineInstall(nullptr);
        MdlBuildTest::TearDown();
    }
};

// A combined model starts without geometry and is then rebuilt three times in place. What hangs on
// the model rather than on its definition has to survive each rebuild: children at known attach
// points, attach positions and animation layers.
TEST_F(MdlCombineTest, RebuildsCarryAttachStatesChildrenAndLayers) {
    const std::u16string pieces = PutStream(0x7601, "pieces");
    const std::u16string empty = PutStream(0x7602, "empty");
    const float origin[3] = {};
    HModel h = Keep(ModelCreateForCombine(pieces.c_str(), origin, MDL_STATE_COMBINE, nullptr));
    ModelObject* m = ModelFromHandle(h);
    EXPECT_FALSE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    EXPECT_TRUE(m->stateFlags & MDL_STATE_NO_IMPOSTOR);
    ASSERT_EQ(m->attach.Count(), 5u);
    EXPECT_EQ(m->fileDef->header.name[0], u'\0');

    // A child at a point the definition has, one at a key it lacks.
    ModelObject* kept = Object(0x7603, "pieces");
    ModelObject* dropped = Object(0x7604, "pieces");
    ASSERT_TRUE(ModelLinkObjects(m, 0x64B0B3FA, kept, MDL_LINK_OWN_SEQUENCES));
    // Gives the last attach point a key that no rebuilt definition has. After the rebuild its key
    // is 0 again, its child has been let go, and childCount falls to the one child that was kept.
    m->attach[4].key = 0x1234;
    ASSERT_TRUE(ModelLinkObjects(m, 0x1234, dropped, MDL_LINK_OWN_SEQUENCES));
    // A value the definition does not supply, so finding it after a rebuild proves that the attach
    // state was carried over.
    m->attach[1].position[0] = 7.0f;
    ModelAddLayer(h, 0x200, 0.5f, 0);
    const u32 layers = m->layers.Count();
    ASSERT_NE(layers, 0u);

    struct Case {
        // The order matters: the refused combination comes first, on a model that has no graphics
        // yet, and the last case replaces geometry that is already there.
        std::vector<std::u16string> names;
        bool combined, graphics;
    } cases[] = {
        {{pieces, empty}, false, false},  // one file with nothing to draw
        {{pieces}, true, true},
        {{pieces, pieces}, true, true},   // again, replacing the last one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        const u32 before = Combines();
        std::vector<const char16_t*> names;
        for (const auto& n : c.names)
            names.push_back(n.c_str());
        ModelCombineParts(h, u32(names.size()), names.data(), nullptr);
        // Compared as a difference, since the count runs on across the cases. The list that holds
        // the empty file must not reach the combiner at all.
        EXPECT_EQ(Combines() - before, c.combined ? 1u : 0u);
        EXPECT_EQ(bool(m->stateFlags & MDL_STATE_HAS_GRAPHICS), c.graphics);
        GrModel* g = GrModelFromHandle(m->grModel);
        EXPECT_EQ(g->parts.size(), c.graphics ? 10u : 1u);
        EXPECT_EQ(g->layer, 1u);
        if (c.graphics) {
            EXPECT_EQ(g->tag, FileNameToId(pieces.c_str()) | 0xE0000000u);
        }
        EXPECT_TRUE(m->fileDef->flags & MDL_FILE_COMBINE);
        ASSERT_EQ(m->attach.Count(), 5u);
        EXPECT_EQ(m->attach[1].children.Count(), 1u);
        EXPECT_EQ(m->attach[1].position[0], 7.0f);
        EXPECT_EQ(m->attach[4].key, 0u);
        EXPECT_EQ(m->attach[4].children.Count(), 0u);
        EXPECT_EQ(m->childCount, 1u);
        EXPECT_TRUE(kept->stateFlags & MDL_STATE_LINKED);
        EXPECT_FALSE(dropped->stateFlags & MDL_STATE_LINKED);
        ASSERT_EQ(m->layers.Count(), layers);
        EXPECT_EQ(m->layers[0].weight, 0.5f);
        EXPECT_EQ(m->eventMask, 0xFFFFFFFFu);
    }
    TArray<HGrModel> list;
    ModelUpdateObject(m, &list, 0.02f, 0);
    EXPECT_TRUE(m->stateFlags & MDL_STATE_POSED);

    // A diagnostic overlay is built again for the new geometry, on its layer.
    ModelSetOverlayKind(h, 6);
    ASSERT_NE(m->overlayModel, nullptr);
    const HGrModel before = m->overlayModel;
    const u32 live = GrModelLiveCount();
    const char16_t* again[] = {pieces.c_str()};
    ModelCombineParts(h, 1, again, nullptr);
    ASSERT_NE(m->overlayModel, nullptr);
    // A new handle shows that the overlay was built again, and the unchanged live count below
    // shows that the one before it was closed.
    EXPECT_NE(m->overlayModel, before);
    EXPECT_EQ(m->overlayKind, 6u);
    EXPECT_EQ(GrModelFromHandle(m->overlayModel)->layer, 1u);
    EXPECT_EQ(GrModelLiveCount(), live);
    // The overlay is taken off before the built-in resources are destroyed.
    ModelSetOverlayKind(h, 0);
    ModelBuiltinsDestroy();
}

}  // namespace
}  // namespace mdltest
