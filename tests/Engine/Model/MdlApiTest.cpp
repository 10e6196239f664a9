// Model objects: creation, the placeholder, placement, links, destruction
// and the definitions' lifecycle, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrTrans.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace {

using namespace mdltest;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kAttachA = 0x0932B878, kAttachB = 0x64B0B3FA;  // keys of the "full" fixture

class MdlModelTest : public MdlApiTest {
protected:
    // The base setup runs first and the model files are added on top of it. Nothing is put at
    // "/m/y", and LinkAction counts on that: its action 1 has to fail to open.
    void SetUp() override {
        MdlApiTest::SetUp();
        ModelBuildInstall(&kFakeBuild);
        PutFile("/m/dep.mdl", "no_deps");
        PutFile("/m/full", "full");
        PutFile("/m/x", "full");  // the name "x" of the full fixture's strings
    }
    static ModelObject* O(HModel h) { return ModelFromHandle(h); }
    static std::string Name(HModel h) { return Label(O(h)); }
};

// The placeholder as drawn: one part, a four-sided column of radius 36 from
// height 0 to -72, white.
void ExpectPlaceholder(HModel h) {
    ModelObject* m = ModelFromHandle(h);
    EXPECT_EQ(ModelHasGeometry(h), 0u);
    // A failed ASSERT leaves only this helper. The calling test goes on with its next line, so a
    // broken placeholder can show up as further failures there.
    ASSERT_NE(m->grModel, nullptr);
    GrModel* g = GrModelFromHandle(m->grModel);
    ASSERT_EQ(g->parts.size(), 1u);
    const GrGeoset* set = g->parts[0].geoset;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->vertexCount, 4u * 4 + 6);
    // The set folds equal heights together, so the comparison below holds only if every vertex
    // lies at exactly 0 or -72. The radius is just a maximum: it shows that the farthest vertex is
    // 36 from the axis, not that all of them are.
    std::set<float> heights;
    float radius = 0;
    for (u32 i = 0; i < set->vertexCount; ++i) {
        GrBuildVertex v;
        // The block holds raw bytes, so each vertex is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&v, set->vertexBlock->bytes.Ptr() + i * sizeof v, sizeof v);
        heights.insert(v.z);
        radius = std::max(radius, std::hypot(v.x, v.y));
    }
    EXPECT_EQ(heights, (std::set<float>{-72.0f, 0.0f}));
    EXPECT_NEAR(radius, 36.0f, 1e-4);
    EXPECT_EQ(g->parts[0].color, 0xFFFFFFFFu);
}

TEST_F(MdlModelTest, UnusableFilesShowThePlaceholder) {
    PutStream(0x11, "empty");
    PutStream(0x12, "anim_no_seq_x");
    PutFile("/m/pair", "pair_anchor");
    // The volume knows this name but has no bytes for it. That is a different failure from 0x10,
    // which has no stream at all: this one is reported as an invalid file, 0x10 as a file that
    // could not be opened.
    Volume()->streams[{0x14, 2}] = "";
    struct Case {
        std::u16string name;
        // With null the log is not checked at all, so that case does not prove silence.
        const char16_t* line;  // level 2, or null
    } cases[] = {
        {ArchiveName(0x10), u"Model: file '0x000010' could not be opened (2)"},
        {ArchiveName(0x11), nullptr},
        {ArchiveName(0x12), u"Model: load failed on '0x000012' (8)"},
        {u"/m/pair", u"Model: load failed on '/m/pair' (35)"},
        {ArchiveName(0x14), u"Model: invalid model file '0x000014'"},
    };
    // One parent and one placeholder child serve all the cases, so each pass has to undo its links
    // before the next one starts.
    const HModel parent = Make(u"/m/full");
    const HModel other = Make(ArchiveName(0x10));
    for (const Case& c : cases) {
        // The first 24 characters are narrowed for the trace, so a line in the table must be ASCII
        // and at least that long. 24 is just enough to tell "Model: load failed on '0" from
        // "Model: load failed on '/".
        SCOPED_TRACE(c.line ? std::string(c.line, c.line + 24) : "no line");
        F().calls.clear();
        const HModel h = Make(c.name);
        ExpectPlaceholder(h);
        if (c.line) {
            EXPECT_TRUE(Logged(2, c.line));
        }
        // rfind with position 0 can match only at the start of the string, so this rejects any
        // recorded call that begins with "build".
        for (const std::string& call : F().calls)
            EXPECT_NE(call.rfind("build", 0), 0u);
        // Every operation stays valid.
        const float at[3] = {1, 2, 3}, fwd[3] = {1, 0, 0}, up[3] = {0, 0, -1};
        ModelSetPositionOnly(h, at);
        ModelSetPosition(h, at, fwd);
        ModelSetPositionAndUp(h, at, fwd, up);
        ModelSetScale(h, 2.0f);
        EXPECT_EQ(ModelGetScale(h), 2.0f);
        ModelSetLayer(h, 3);
        EXPECT_EQ(GrModelFromHandle(O(h)->grModel)->layer, 3u);
        // Setting a distance on a placeholder must be ignored, so the value is compared with what
        // it was before and not with the square of 50.
        const float before = O(h)->impostorDistSq;
        ModelSetImpostorDistance(h, 50.0f);
        EXPECT_EQ(O(h)->impostorDistSq, before);
        EXPECT_EQ(ModelGetEmitterTimeLeft(h, 1), 0.0f);
        EXPECT_EQ(ModelIsPosed(h), 0u);
        // The expected result is read from the object and not fixed in the table. If the model has
        // any attachments, kAttachA must be among them and the link must succeed; if it has none,
        // the link must fail.
        EXPECT_EQ(ModelLink(h, kAttachA, other, 0), O(h)->attach.Count() != 0);
        ModelUnlink(h, kAttachA, other);
        // Removal when done needs something that can finish, so a child without animation is
        // refused with this flag. The same link without the flag is accepted on the next line.
        EXPECT_FALSE(ModelLink(parent, kAttachA, h, MDL_LINK_REMOVE_WHEN_DONE));
        EXPECT_TRUE(ModelLink(parent, kAttachA, h, 0));
        ModelUnlink(parent, kAttachA, h);
        HandleClose(h);
    }
}

TEST_F(MdlModelTest, CreationState) {
    HGrTexture texture = GrBuildColorTexture(0xFF00FF00);
    // Only slot 1 is filled and the remaining slots are null, so the checks below see both an
    // empty slot left empty and a filled one given a handle of its own.
    HGrTexture textures[MDL_BLIT_SLOTS] = {nullptr, texture};
    const float at[3] = {10, 20, 30};
    const HModel h = Keep(ModelApiCreate(u"/m/full", at, 0x40 | 0x8, textures));
    HandleClose(texture);  // the model holds its own
    ModelObject* m = O(h);
    EXPECT_EQ(m->RefCount(), 1u);
    EXPECT_EQ(m->stateFlags, 0x40u | 0x8 | MDL_STATE_DIRTY | MDL_STATE_ORIENTED |
                                 MDL_STATE_HAS_GRAPHICS | MDL_STATE_IMPOSTOR);
    EXPECT_EQ(ModelHasGeometry(h), 1u);
    EXPECT_TRUE(F().Called("build /m/full"));
    EXPECT_TRUE(F().Called("impostor add 1 8 64"));
    EXPECT_EQ(m->impostor, 1u);
    // The object keeps the square of the distance, while the definition holds the plain value.
    EXPECT_EQ(m->impostorDistSq, m->animDef->impostorDistance * m->animDef->impostorDistance);
    EXPECT_EQ(std::vector<float>(m->position, m->position + 3), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(std::vector<float>(m->forward, m->forward + 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(std::vector<float>(m->up, m->up + 3), (std::vector<float>{0, 0, -1}));
    EXPECT_EQ(m->scale, 1.0f);
    EXPECT_EQ(m->eventMask, 0xFFFFFFFFu);
    EXPECT_EQ(m->requestedOpacity, 255u);
    EXPECT_EQ(m->currentOpacity, 255u);
    EXPECT_EQ(std::vector<float>(m->effectVectors[3], m->effectVectors[3] + 4),
              (std::vector<float>{0.4f, 0.4f, 0.5f, 1.0f}));
    ASSERT_EQ(m->attach.Count(), 5u);
    EXPECT_EQ(m->attach[0].key, kAttachA);
    EXPECT_EQ(m->attach[1].key, kAttachB);
    for (const ModelAttachState& a : m->attach) {
        EXPECT_EQ(a.position[0], kInf);
        EXPECT_EQ(a.visible, 1u);
        EXPECT_EQ(a.children.Count(), 0u);
    }
    EXPECT_EQ(m->current.sequence, &m->animDef->sequences[0]);
    EXPECT_EQ(m->current.time, 0);
    EXPECT_EQ(m->textures[0], nullptr);
    ASSERT_NE(m->textures[1], nullptr);
    EXPECT_NE(m->textures[1], texture);
    EXPECT_EQ(ModelLiveCount(), 1u);

    // No impostor when the caller says so or the file does not allow one.
    PutFile("/m/minimal", "minimal");
    F().calls.clear();
    const HModel a = Make(u"/m/full", MDL_STATE_NO_IMPOSTOR);
    const HModel b = Make(u"/m/minimal");
    EXPECT_EQ(O(a)->impostor, 0u);
    EXPECT_EQ(O(b)->impostor, 0u);
    // A model without an impostor has an infinite distance, not zero. ModelSetImpostorDistance
    // gives zero a meaning of its own: back to the file's distance.
    EXPECT_EQ(O(a)->impostorDistSq, kInf);
    EXPECT_EQ(O(b)->stateFlags & MDL_STATE_IMPOSTOR, 0u);
    EXPECT_FALSE(F().Called("impostor add 2 8 0"));

    // What destruction hands back: sets, textures, sounds, impostor.
    struct Sound : RefObject {};
    // One sound goes straight into each list, so the count of two closes below shows that
    // destruction empties both lists.
    for (TArray<ModelSoundState>* list : {&m->sounds, &m->loopSounds})
        list->Push({HandleCreate(new Sound, "HSound", HandleKey("snd "), nullptr, nullptr), {}});
    // Cleared only now, so that the calls checked below can come only from closing the handle.
    F().calls.clear();
    HandleClose(h);
    EXPECT_TRUE(F().Called("release sets /m/full"));
    EXPECT_EQ(F().Count("sound close"), 2u);
    EXPECT_TRUE(F().Called("impostor remove 1"));
}

TEST_F(MdlModelTest, ConstructOnCallerStorage) {
    ModelFileDef* file;
    ModelAnimDef* anim;
    ModelFileOpen(u"/m/full", &file, &anim, nullptr);
    {
        ModelObject m;
        const float at[3] = {1, 2, 3};
        ModelConstruct(&m, anim, file, MDL_STATE_NO_IMPOSTOR, at);
        // One reference belongs to this test, from ModelFileOpen, and one to the constructed
        // object. The count is back at 1 once the object's scope ends.
        EXPECT_EQ(file->header.refCount, 2u);
        EXPECT_EQ(ModelLiveCount(), 1u);
        EXPECT_EQ(m.attach.Count(), 5u);
        EXPECT_EQ(m.grModel, nullptr);  // the caller builds
        ModelBuildGraphics(&m);
        EXPECT_NE(m.grModel, nullptr);
    }
    EXPECT_EQ(ModelLiveCount(), 0u);
    EXPECT_EQ(file->header.refCount, 1u);
    // The test's own references go last, after the object that used the definitions has been
    // destroyed.
    ModelDefRelease(&file->header, false);
    ModelDefRelease(&anim->header, false);
}

TEST_F(MdlModelTest, Placement) {
    const HModel h = Make(u"/m/full");
    ModelObject* m = O(h);
    auto rows = [&] {
        std::vector<float> r(12);
        // Each row is four floats, three for the axes and scale and the fourth for the position,
        // so the position ends up at elements 3, 7 and 11.
        ModelComputeRows(m->position, m->forward, m->up, m->scale, &r[0], &r[4], &r[8]);
        return r;
    };
    // Default axes: the identity.
    EXPECT_EQ(rows(), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));

    const float p[3] = {5, 6, 7};
    // The length check works on the square: 1.004 gives about 1.008 and passes, 1.01 gives 1.0201
    // and is reported. The "mag" in the expected lines is this square too, which is why an up of
    // length 2 prints 4.000000.
    const float len1004[3] = {0, 1.004f, 0}, len101[3] = {1.01f, 0, 0}, unit[3] = {1, 0, 0};
    const float badUp[3] = {0, 0, -2}, goodUp[3] = {0, 1, 0};
    const float nan[3] = {std::nanf(""), 0, 0};
    // The two oriented calls treat bad input differently. With a forward alone, a bad vector is
    // reported but still stored. With forward and up, one bad vector discards both, and the
    // default axes (0,1,0) and (0,0,-1) take their place. The position is stored in every case.
    struct Case {
        const char* what;
        int call;  // 0 position only, 1 with forward, 2 with forward and up
        const float* forward;
        const float* up;
        std::vector<float> wantForward, wantUp;
        bool oriented;
        const char16_t* line;  // null: silent
    } cases[] = {
        {"length 1.004", 1, len1004, nullptr, {0, 1.004f, 0}, {0, 0, -1}, true, nullptr},
        {"length 1.01", 1, len101, nullptr, {1.01f, 0, 0}, {0, 0, -1}, true,
         u"ModelSetPosition: Invalid forward(1.010000,0.000000,0.000000)"},
        {"not a number", 1, nan, nullptr, {kInf, 0, 0}, {0, 0, -1}, true,
         u"ModelSetPosition: Invalid forward(nan,0.000000,0.000000)"},
        {"both good", 2, unit, goodUp, {1, 0, 0}, {0, 1, 0}, true, nullptr},
        {"bad up", 2, unit, badUp, {0, 1, 0}, {0, 0, -1}, true,
         u"ModelSetPosition: Invalid forward(1.000000,0.000000,0.000000) mag 1.000000 or "
         u"up(0.000000,0.000000,-2.000000) mag 4.000000"},
        {"bad forward", 2, len101, goodUp, {0, 1, 0}, {0, 0, -1}, true,
         u"ModelSetPosition: Invalid forward(1.010000,0.000000,0.000000) mag 1.020100 or "
         u"up(0.000000,1.000000,0.000000) mag 1.000000"},
        {"position only", 0, nullptr, nullptr, {0, 1, 0}, {0, 0, -1}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from a forward of (1,0,0) makes a reset to the default (0,1,0) visible. The log
        // and the recorded calls are cleared after this call, so that they hold only what the case
        // itself does.
        ModelSetPosition(h, p, unit);  // oriented and away from the defaults
        F().log.clear();
        F().calls.clear();
        m->stateFlags &= ~u32(MDL_STATE_DIRTY);
        if (c.call == 0)
            ModelSetPositionOnly(h, p);
        else if (c.call == 1)
            ModelSetPosition(h, p, c.forward);
        else
            ModelSetPositionAndUp(h, p, c.forward, c.up);
        // NaN never equals itself, so the vectors cannot be compared directly. The table marks
        // that case with infinity: a stored NaN must meet the mark, and anything else stored there
        // fails the ordinary comparison.
        if (std::isnan(m->forward[0]))
            EXPECT_EQ(c.wantForward[0], kInf);
        else
            EXPECT_EQ(std::vector<float>(m->forward, m->forward + 3), c.wantForward);
        EXPECT_EQ(std::vector<float>(m->up, m->up + 3), c.wantUp);
        EXPECT_EQ(std::vector<float>(m->position, m->position + 3), (std::vector<float>{5, 6, 7}));
        EXPECT_EQ((m->stateFlags & MDL_STATE_ORIENTED) != 0, c.oriented);
        EXPECT_NE(m->stateFlags & MDL_STATE_DIRTY, 0u);
        // The whole list is compared, so the impostor must be moved exactly once and nothing else
        // may be called, even when the vectors are rejected.
        EXPECT_EQ(F().calls, std::vector<std::string>{"impostor move 1 5,6,7"});
        if (c.line)
            EXPECT_EQ(Lines(2), std::vector<std::u16string>{c.line});
        else
            EXPECT_TRUE(F().log.empty());
    }
    // Position only drops the orientation: the world matrix is a translation.
    ModelSetScale(h, 2.0f);
    ModelApplyPlacement(m);
    const GrMatrix* top = GrTransGetTop(GR_TRANS_WORLD);
    EXPECT_EQ(std::vector<float>(&top->m[0][0], &top->m[0][0] + 12),
              (std::vector<float>{2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2, 7}));
}

// The rows of numpy's float32 arithmetic, and the world matrix the placement
// leaves on the stack.
TEST_F(MdlModelTest, PlacementRowsMatchNumpy) {
    // The file is a count followed by records of 22 floats in the machine's byte order: position,
    // forward and up with three each, the scale, then the twelve expected elements.
    std::ifstream in(MDL_ROWS_ORACLE, std::ios::binary);
    u32 n = 0;
    in.read(reinterpret_cast<char*>(&n), 4);
    // If the file cannot be opened, n stays 0 and the test stops here instead of passing with no
    // cases. More than 100 records also means that at least cases 0, 50 and 100 go through a real
    // model below.
    ASSERT_GT(n, 100u);
    const HModel h = Make(u"/m/full");
    for (u32 i = 0; i < n; ++i) {
        float r[22];
        in.read(reinterpret_cast<char*>(r), sizeof r);
        ASSERT_TRUE(in);
        const float *p = r, *f = r + 3, *u = r + 6, s = r[9], *want = r + 10;
        float got[12];
        ModelComputeRows(p, f, u, s, got, got + 4, got + 8);
        for (u32 k = 0; k < 12; ++k)
            ASSERT_EQ(got[k], want[k]) << "case " << i << " element " << k;
        // The plain arithmetic is checked exactly for every record. Only every fiftieth also goes
        // through the model and the matrix stack.
        if (i % 50)
            continue;
        ModelObject* m = O(h);
        ModelSetPositionAndUp(h, p, f, u);
        ModelSetScale(h, s);
        // A rejected pair of vectors would have reset up to its default, so this confirms that the
        // oracle's vectors were accepted before the matrix is judged.
        ASSERT_EQ(std::vector<float>(m->up, m->up + 3), std::vector<float>(u, u + 3));
        ModelApplyPlacement(m);
        const GrMatrix* top = GrTransGetTop(GR_TRANS_WORLD);
        // Element k sits at row k / 4 and column k % 4, so k = 7 is the y position. The tolerance
        // is relative above 1 and absolute below it: an expected 200 may be off by 0.002, an
        // expected 0.1 by 0.00001.
        for (u32 k = 0; k < 12; ++k)
            EXPECT_NEAR(top->m[k / 4][k % 4], want[k], 1e-5f * std::max(1.0f, std::fabs(want[k])))
                << "case " << i << " element " << k;
    }
}

TEST_F(MdlModelTest, Links) {
    PutFile("/m/minimal", "minimal");
    const HModel p = Make(u"/m/full");
    const HModel c = Make(u"/m/minimal");
    const HModel empty = Make(ArchiveName(0x99));
    ModelObject *pm = O(p), *cm = O(c);
    // Only these bits are compared, so other state of the child does not disturb the cases.
    constexpr u32 kLinkBits = MDL_STATE_LINKED | MDL_STATE_REMOVE_WHEN_DONE |
                              MDL_STATE_UPDATE_HIDDEN | MDL_STATE_INHERIT_OPACITY |
                              MDL_STATE_INHERIT_SEQUENCES | MDL_STATE_INDEPENDENT | MDL_STATE_LOD1;
    struct Case {
        const char* what;
        u32 key;
        HModel child;
        u32 flags;
        bool linked;
        u32 bits;  // of kLinkBits
        std::vector<std::string> calls;
        // The first number is the log level. 0, the value an empty pair gives, means that the log
        // is not checked.
        std::pair<u32, std::u16string> line;
    } cases[] = {
        {"plain", kAttachA, c, 0, true,
         MDL_STATE_LINKED | MDL_STATE_INHERIT_OPACITY | MDL_STATE_INHERIT_SEQUENCES,
         {"play /m/minimal 256 2", "connect /m/minimal /m/full"},
         {}},
        {"removed when done", kAttachB, c, MDL_LINK_REMOVE_WHEN_DONE, true,
         MDL_STATE_LINKED | MDL_STATE_REMOVE_WHEN_DONE | MDL_STATE_INHERIT_OPACITY |
             MDL_STATE_INHERIT_SEQUENCES,
         {"play /m/minimal 256 6", "connect /m/minimal /m/full"},
         {}},
        {"its own", kAttachA, c, 0x1F, true,
         MDL_STATE_LINKED | MDL_STATE_REMOVE_WHEN_DONE | MDL_STATE_UPDATE_HIDDEN |
             MDL_STATE_INDEPENDENT,
         {"connect /m/minimal /m/full"},
         {}},
        {"no such location", 0x1234, c, 0, false, 0, {}, {1, u""}},
        {"nothing to animate", kAttachA, empty, MDL_LINK_REMOVE_WHEN_DONE, false, 0, {},
         {2, u"Model 0x000099: invalid model file cannot be linked"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        F().calls.clear();
        F().log.clear();
        ModelObject* cm2 = O(k.child);
        // Cleared first, so that the check below shows a successful link marking the parent dirty
        // and a refused one leaving it alone.
        pm->stateFlags &= ~u32(MDL_STATE_DIRTY);
        EXPECT_EQ(ModelLink(p, k.key, k.child, k.flags), k.linked);
        EXPECT_EQ(cm2->stateFlags & kLinkBits, k.bits);
        EXPECT_EQ(F().calls, k.calls);
        EXPECT_EQ(pm->childCount, k.linked ? 1u : 0u);
        // The parent holds a reference of its own beside the handle's: 2 while linked, still 1
        // after a refusal.
        EXPECT_EQ(cm2->RefCount(), k.linked ? 2u : 1u);
        EXPECT_EQ((pm->stateFlags & MDL_STATE_DIRTY) != 0, k.linked);
        if (k.line.first == 1) {
            const auto lines = Lines(1);
            ASSERT_EQ(lines.size(), 1u);
            // This line begins with a source position. Only its start and its end are compared, so
            // the text between them may change when MdlApi.cpp is edited.
            EXPECT_EQ(lines[0].rfind(u"MdlApi.cpp(", 0), 0u);
            const std::u16string tail = u"): Model /m/full missing link location 0x1234 for model "
                                        u"/m/minimal";
            EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
        } else if (k.line.first == 2) {
            EXPECT_EQ(Lines(2), std::vector<std::u16string>{k.line.second});
        }
        if (!k.linked)
            continue;
        // Linking it again changes nothing.
        F().calls.clear();
        EXPECT_FALSE(ModelLink(p, k.key, k.child, 0));
        EXPECT_TRUE(Logged(2, u"ModelLink(): Trying to link model that is already linked"));
        EXPECT_TRUE(F().calls.empty());
        EXPECT_EQ(pm->childCount, 1u);
        // Unlinking at another key does nothing; at its own it undoes the link.
        ModelUnlink(p, 0, k.child);
        EXPECT_EQ(pm->childCount, 1u);
        cm2->stateFlags &= ~u32(MDL_STATE_DIRTY);
        ModelUnlink(p, k.key, k.child);
        EXPECT_EQ(pm->childCount, 0u);
        EXPECT_EQ(cm2->RefCount(), 1u);
        // The update-hidden bit is left out because unlinking does not clear it. The test clears
        // it by hand a few lines down; otherwise the case after "its own" would start with the bit
        // still set and fail its comparison.
        EXPECT_EQ(cm2->stateFlags & kLinkBits & ~u32(MDL_STATE_UPDATE_HIDDEN), 0u);
        EXPECT_NE(cm2->stateFlags & MDL_STATE_DIRTY, 0u);
        EXPECT_EQ(F().calls.back(), "disconnect /m/minimal");
        cm2->stateFlags &= ~u32(MDL_STATE_UPDATE_HIDDEN);
        ModelUnlink(p, k.key, k.child);  // no longer linked
        EXPECT_EQ(pm->childCount, 0u);
    }
    // The child takes the parent's opacity and level-of-detail pin.
    pm->requestedOpacity = 100;
    pm->stateFlags |= MDL_STATE_LOD1;
    ASSERT_TRUE(ModelLink(p, kAttachA, c, 0));
    EXPECT_EQ(cm->requestedOpacity, 100u);
    EXPECT_NE(cm->stateFlags & MDL_STATE_LOD1, 0u);
    ModelUnlink(p, kAttachA, c);
    const HModel full = Make(u"/m/full");
    ASSERT_TRUE(ModelLink(p, kAttachA, full, 0));
    // Parents hold references to their children, so a loop would never be released. The first call
    // would close a loop of two models, the second a loop of one. Each death check runs in a child
    // process, so the models here stay as they are.
    EXPECT_DEATH(ModelLink(full, kAttachB, p, 0), "linked below itself");
    EXPECT_DEATH(ModelLink(p, kAttachA, p, 0), "linked below itself");
}

TEST_F(MdlModelTest, LinkedChildrenLiveWithTheirParent) {
    PutFile("/m/minimal", "minimal");
    const HModel p = Make(u"/m/full");
    const HModel c = Make(u"/m/minimal");
    const HModel g = Make(u"/m/full");
    ASSERT_TRUE(ModelLink(p, kAttachA, c, 0));
    ASSERT_TRUE(ModelLink(p, kAttachB, g, 0));
    // Taken while the handle is still open; after it is closed, only this pointer leads to the
    // object.
    ModelObject* gm = O(g);
    HandleClose(c);
    HandleClose(g);
    EXPECT_EQ(ModelLiveCount(), 3u);
    // The reference left is the parent's, so closing p takes both children and, with the last
    // model gone, the cached definitions as well.
    EXPECT_EQ(gm->RefCount(), 1u);
    HandleClose(p);
    EXPECT_EQ(ModelLiveCount(), 0u);
    EXPECT_EQ(ModelDefCacheCount(), 0u);
}

TEST_F(MdlModelTest, LastModelFlushesTheDefinitionsUnlessKept) {
    const std::u16string name = PutStream(0x20, "minimal");
    Make(name);
    HandleClose(Make(name));
    EXPECT_EQ(ModelDefReleaseCount(), 0u);  // still used
    HandleClose(m_models[0]);
    EXPECT_EQ(ModelDefCacheCount(), 0u);
    EXPECT_TRUE(F().Called("destroy builtins"));
    EXPECT_TRUE(F().Called("clear effects"));
    EXPECT_TRUE(F().Called("flush material sets"));

    ModelSetKeepDefinitions(1);
    F().calls.clear();
    HandleClose(Make(name));
    // The model held two definitions, its file and its animation, and both now wait for release
    // instead of being destroyed.
    EXPECT_EQ(ModelDefReleaseCount(), 2u);
    EXPECT_FALSE(F().Called("destroy builtins"));
    // Made again within the moment: no file is read.
    const u32 loads = Loads();
    HandleClose(Make(name));
    EXPECT_EQ(Loads(), loads);
    // Housekeeping every 10 s of model time destroys what has expired.
    F().now += 999;
    ModelAdvanceClock(9.0f);
    ModelAdvanceClock(1.0f);
    EXPECT_EQ(ModelDefReleaseCount(), 2u);  // walked, not yet due
    F().now += 1;
    ModelAdvanceClock(5.0f);
    EXPECT_EQ(ModelDefReleaseCount(), 2u);  // no walk yet
    ModelAdvanceClock(5.0f);
    EXPECT_EQ(ModelDefReleaseCount(), 0u);
    EXPECT_EQ(ModelDefCacheCount(), 0u);
    EXPECT_TRUE(F().Called("material tick 500000"));
}

TEST_F(MdlModelTest, ClockTicks) {
    const i32 start = ModelGetClock();
    ModelAdvanceClock(0.25f);
    // A NaN step counts as zero ticks. The clock stays where it was, but both tick calls are still
    // made.
    ModelAdvanceClock(std::nanf(""));
    // A second is 100000 ticks, so 0.25 s is 25000. The recorded calls show that the impostors get
    // the clock as it stood before the step, and the materials get the length of the step.
    EXPECT_EQ(ModelGetClock(), start + 25000);
    EXPECT_EQ(F().calls, (std::vector<std::string>{
                             "impostor tick " + std::to_string(start), "material tick 25000",
                             "impostor tick " + std::to_string(start + 25000), "material tick 0"}));
}

TEST_F(MdlModelTest, LinkAction) {
    PutStream(0x30, "no_deps");
    const HModel p = Make(u"/m/full");
    const HModel archived = Make(ArchiveName(0x30));
    ModelRunLinkAction(p, 0, false);  // "x", linked at its default location
    ASSERT_EQ(O(p)->attach[0].children.Count(), 1u);
    ModelObject* x = O(p)->attach[0].children[0];
    EXPECT_EQ(Label(x), "/m/x");
    EXPECT_EQ(x->RefCount(), 1u);  // the creating handle is gone
    EXPECT_NE(x->stateFlags & MDL_STATE_REMOVE_WHEN_DONE, 0u);
    ModelRunLinkAction(p, 0, true);  // once at creation: no removal
    ASSERT_EQ(O(p)->attach[0].children.Count(), 2u);
    EXPECT_EQ(O(p)->attach[0].children[1]->stateFlags & MDL_STATE_REMOVE_WHEN_DONE, 0u);
    // "y" is the placeholder, without a default link location.
    F().log.clear();
    ModelRunLinkAction(p, 1, false);
    // The name "y" is looked for beside the parent file, just as "x" became "/m/x".
    EXPECT_EQ(Lines(2), std::vector<std::u16string>{u"Model: file '/m/y' could not be opened (2)"});
    ModelRunLinkAction(p, 2, false);
    EXPECT_TRUE(Logged(2, u"Model: link action 2 of '/m/full' names no file"));
    ModelRunLinkAction(archived, 0, false);
    EXPECT_TRUE(Logged(2, u"Model: linked model 'x' of '0x000030' refused"));
    // None of the last three actions linked anything, so the two children are still those of
    // action 0.
    EXPECT_EQ(O(p)->childCount, 2u);
    EXPECT_EQ(ModelLiveCount(), 4u);  // the two handles and the two linked
}

TEST_F(MdlModelTest, ImpostorDistance) {
    PutFile("/m/minimal", "minimal");
    const HModel h = Make(u"/m/full");
    const HModel none = Make(u"/m/minimal");
    const HModel empty = Make(ArchiveName(0x99));
    ModelObject* m = O(h);
    const float d = m->animDef->impostorDistance;
    ModelSetImpostorDistance(h, 100.0f);
    EXPECT_EQ(m->impostorDistSq, 10000.0f);
    ModelSetImpostorDistance(h, -3.0f);
    // The sign survives the squaring: -3 is stored as -9, not 9.
    EXPECT_EQ(m->impostorDistSq, -9.0f);
    m->stateFlags &= ~u32(MDL_STATE_DIRTY);
    // Infinity switches the impostor off, and the zero below switches it on again with the file's
    // own distance.
    ModelSetImpostorDistance(h, kInf);
    EXPECT_EQ(m->impostorDistSq, kInf);
    EXPECT_EQ(m->stateFlags & MDL_STATE_IMPOSTOR, 0u);
    EXPECT_NE(m->stateFlags & MDL_STATE_DIRTY, 0u);
    ModelSetImpostorDistance(h, 0.0f);
    EXPECT_EQ(m->impostorDistSq, d * d);
    EXPECT_NE(m->stateFlags & MDL_STATE_IMPOSTOR, 0u);
    for (HModel other : {none, empty}) {
        ModelSetImpostorDistance(other, 5.0f);
        EXPECT_EQ(O(other)->impostorDistSq, kInf);
    }
}

TEST_F(MdlModelTest, EmitterTimeLeftCoversLinkedChildren) {
    const HModel p = Make(u"/m/full");
    const HModel c = Make(u"/m/full");
    ASSERT_TRUE(ModelLink(p, kAttachB, c, 0));
    auto cloud = [](float life, float age) {
        const float zero[3] = {};
        HGrCloud h = GrCloudCreate(0, zero, 1.0f, zero, 0.0f, 1.0f, 2.0f, 0.0f, nullptr, 0);
        GrCloudPuff puff{};
        puff.life = life;
        puff.age = age;
        GrCloudFromHandle(h)->puffs.push_back(puff);
        return h;
    };
    EXPECT_EQ(ModelGetEmitterTimeLeft(p, 0), 0.0f);
    // The time left is life minus age: 3 - 1 = 2 on the parent and 5 - 0.5 = 4.5 on the child. The
    // result is the longest in the tree, so the parent reports 4.5.
    O(p)->emitters.Push({1, cloud(3.0f, 1.0f)});
    O(c)->emitters.Push({1, cloud(5.0f, 0.5f)});
    EXPECT_EQ(ModelGetEmitterTimeLeft(p, 0), 4.5f);
    // Asking with 0 changes nothing; asking with 1 also marks the model as stopping. The mark does
    // not climb, so the parent is still unmarked after the child was asked.
    EXPECT_EQ(O(c)->stateFlags & MDL_STATE_STOPPING, 0u);
    EXPECT_EQ(ModelGetEmitterTimeLeft(c, 1), 4.5f);
    EXPECT_EQ(O(p)->stateFlags & MDL_STATE_STOPPING, 0u);
    EXPECT_EQ(ModelGetEmitterTimeLeft(p, 1), 4.5f);
    EXPECT_NE(O(p)->stateFlags & MDL_STATE_STOPPING, 0u);
}

TEST_F(MdlModelTest, MisuseIsFatal) {
    const HModel h = Make(u"/m/full");
    const float at[3] = {};
    EXPECT_DEATH(ModelApiCreate(nullptr, at, 0, nullptr), "name");
    EXPECT_DEATH(ModelSetScale(h, 0.0f), "scale");
    EXPECT_DEATH(ModelSetScale(h, 10000.0f), "scale");
    EXPECT_DEATH(ModelSetScale(h, std::nanf("")), "scale");
    // A graphics model's handle is the wrong type here. The empty pattern accepts any message, so
    // only the death itself is checked.
    EXPECT_DEATH(ModelFromHandle(O(h)->grModel), "");
    EXPECT_DEATH(ModelIsPosed(nullptr), "model");
}

// Models made, linked, unlinked and closed in random order: every model,
// definition and graphics object is released at the end, with nothing used
// after it went (the sanitizer build checks).
TEST_F(MdlModelTest, RandomLifecycle) {
    PutFile("/m/minimal", "minimal");
    PutStream(0x40, "no_deps");
    PutStream(0x41, "pair_anchor");
    const std::u16string names[] = {u"/m/full", u"/m/minimal", ArchiveName(0x40),
                                    ArchiveName(0x41), ArchiveName(0x42)};
    const u32 keys[] = {kAttachA, kAttachB, 0, 0x1234};
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::vector<HModel> open;
    // Whether m is root or linked somewhere below it.
    std::function<bool(const ModelObject*, const ModelObject*)> below =
        [&](const ModelObject* root, const ModelObject* m) {
            // Counting the root itself means that picking the same model twice is also skipped,
            // since linking a model to itself is fatal.
            if (root == m)
                return true;
            for (const ModelAttachState& at : root->attach)
                for (const ModelObject* c : at.children)
                    if (below(c, m))
                        return true;
            return false;
        };
    for (int step = 0; step < 3000; ++step) {
        const u32 op = rng() % 8;
        // Of eight values, two create, three link, one unlinks and two close. With fewer than two
        // open handles a model is created whatever the value.
        if (open.size() < 2 || op < 2) {
            const float at[3] = {float(rng() % 100), 0, 0};
            open.push_back(ModelApiCreate(names[rng() % 5].c_str(), at, rng() % 4 * 0x40, nullptr));
            continue;
        }
        const size_t i = rng() % open.size(), j = rng() % open.size();
        const HModel a = open[i], b = open[j];
        const u32 key = keys[rng() % 4];
        if (op < 5) {
            // The link is skipped if a already hangs somewhere below b, since it would close a
            // loop and end the process. Unknown keys and children that are already linked are let
            // through, because ModelLink only refuses those.
            if (!below(O(b), O(a)))
                ModelLink(a, key, b, rng() % 32);
        } else if (op < 6) {
            ModelUnlink(a, key, b);
        } else {
            HandleClose(b);  // the object may live on under a parent
            open.erase(open.begin() + long(j));
            if (step % 7 == 0)
                ModelAdvanceClock(4.0f);
        }
    }
    // Models linked under others go with their parents. As no loops were made, closing the
    // remaining handles must bring all three counts to zero.
    for (HModel h : open)
        HandleClose(h);
    EXPECT_EQ(ModelLiveCount(), 0u);
    EXPECT_EQ(ModelDefCacheCount(), 0u);
    EXPECT_EQ(GrModelLiveCount(), 0u);
}

}  // namespace
