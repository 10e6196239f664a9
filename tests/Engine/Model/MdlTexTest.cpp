// Effects, material sets and the materials they hold, with the real looks on
// the recording device; effects files from tools/amet.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <fstream>
#include <iterator>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrCloth.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Model/Amet.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexProgramData.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Model/MdlApiKit.h"
#include "tests/ScopedEnv.h"

namespace mdltest {
namespace {

// Holds a copy of the stage list of each general material build, in build order. It is a function
// static because the trace hook is a lambda without captures and can reach no fixture member.
// References into it last until the next build, which may grow the vector and move its elements.
std::vector<ModelStages>& Built() {
    static std::vector<ModelStages> built;
    return built;
}

std::string Effects(const ModelObject* m) {
    return Fmt("%u %u %u %u", m->effects[0], m->effects[1], m->effects[2], m->effects[3]);
}

class MdlTexTest : public MdlApiTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since the startups below build on the environment it
        // makes.
        MdlApiTest::SetUp();
        GrViewStartup();
        GrCloudStartup();
        GrClothStartup();
        GrLightStartup();
        ModelUpdateTestReset();
        ModelLookInstall(nullptr);
        ModelMaterialInstall(nullptr);
        ModelTexSetTrace([](const ModelStages& st) { Built().push_back(st); });
        // Cleared last, so a test counts only builds that it causes itself.
        Built().clear();
    }
    void TearDown() override {
        // Models are closed before the flushes below, so the sets and definitions have no users
        // left by then. The check skips handles that a test has already closed.
        for (HModel h : m_models)
            if (h->object)
                HandleClose(h);
        m_models.clear();
        ModelTexSetTrace(nullptr);
        ModelSetAltShading(0);
        ModelMaterialFlush();
        ModelSetKeepDefinitions(0);
        ModelFlushCaches();
        ModelEffectsClearAll();
        MdlApiTest::TearDown();
        ModelUpdateTestReset();
        GrLightTestReset();
    }
    // Stores the fixture in the volume under the id and makes a model from it. The handle also
    // lands in m_models, which the tests and TearDown use to close models. Calling it twice with
    // one id gives two models of the same file.
    ModelObject* Object(u32 id, const std::string& fixture, HModel* handle = nullptr) {
        HModel h = Make(PutStream(id, fixture));
        if (handle)
            *handle = h;
        return ModelFromHandle(h);
    }
    void LoadEffects(const std::string& fixture) {
        std::ifstream in(std::string(AMET_FIXTURE_DIR) + "/" + fixture + ".amet",
                         std::ios::binary);
        Volume()->streams[{AMET_FILE_ID, 0}] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ModelEffectsStartup(AMET_FILE_ID, nullptr);
        // A failed assertion leaves this helper but not the calling test, which then goes on
        // without effects.
        ASSERT_NE(ModelEffectsStandard()->header, nullptr);
    }
    // The general materials built since the mark, by stage count.
    static std::vector<u32> Counts(size_t from = 0) {
        std::vector<u32> out;
        for (size_t i = from; i < Built().size(); ++i)
            out.push_back(Built()[i].count);
        return out;
    }
    // Counts log lines that match in both level and full text, so a test can require that a
    // warning came exactly once.
    static size_t Lines(u32 level, const std::u16string& line) {
        return size_t(std::count(F().log.begin(), F().log.end(), std::make_pair(level, line)));
    }
    // Two handles can be separate references to one object, so identity is checked on the object
    // behind them. A null handle gives null.
    static RefObject* Obj(HandleRecord* h) { return h ? h->object : nullptr; }
};

TEST_F(MdlTexTest, EffectListKeepsFourIdsInDescendingOrder) {
    HModel h;
    ModelObject* m = Object(0x7401, "tex", &h);
    ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    struct Step {
        bool add;
        u32 id;
        const char* effects;
        // The key packs the ids one per byte with the largest id lowest: 9, 7, 5 gives 0x050709.
        // Adding an id twice, or removing one that is absent, must leave both the list and the key
        // alone.
        u32 key;
    } steps[] = {
        {true, 5, "5 0 0 0", 5},        {true, 9, "9 5 0 0", 0x0509},
        {true, 7, "9 7 5 0", 0x050709}, {true, 9, "9 7 5 0", 0x050709},
        {false, 8, "9 7 5 0", 0x050709}, {false, 9, "7 5 0 0", 0x0507},
        {false, 5, "7 0 0 0", 7},       {false, 7, "0 0 0 0", 0},
        {false, 0, "0 0 0 0", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(Fmt("%s %u", s.add ? "add" : "remove", s.id));
        if (s.add)
            ModelAddEffect(h, s.id);
        else
            ModelRemoveEffect(h, s.id);
        EXPECT_EQ(Effects(m), s.effects);
        EXPECT_EQ(ModelEffectKey(m), s.key);
        // The model must already hold the set for the new key when the call returns.
        EXPECT_EQ(m->materialsOpaque->key, s.key);
    }
    for (u32 id : {200u, 150u, 100u, 50u})
        ModelAddEffect(h, id);
    EXPECT_EQ(Effects(m), "200 150 100 50");
    // The list is full and 10 is below all four ids, so it is dropped.
    ModelAddEffect(h, 10);
    EXPECT_EQ(Effects(m), "200 150 100 50");
    // 120 sorts in ahead of 100 and pushes out 50, the smallest. The pushed id is forgotten:
    // removing 150 afterwards leaves an empty fourth slot.
    ModelAddEffect(h, 120);
    EXPECT_EQ(Effects(m), "200 150 120 100");
    ModelRemoveEffect(h, 150);
    EXPECT_EQ(Effects(m), "200 120 100 0");
    // From the low byte up, C8 is 200, 78 is 120, 64 is 100, and the empty slot gives 00.
    EXPECT_EQ(m->materialsOpaque->key, 0x006478C8u);

    // Nothing happens to a model without graphics.
    HModel none;
    ModelObject* placeholder = Object(0x7402, "tex_16_x", &none);
    ASSERT_FALSE(placeholder->stateFlags & MDL_STATE_HAS_GRAPHICS);
    ModelAddEffect(none, 7);
    ModelRemoveEffect(none, 0);
    EXPECT_EQ(Effects(placeholder), "0 0 0 0");
    EXPECT_EQ(placeholder->materialsOpaque, nullptr);
    // An id has to fit in its one byte of the key.
    EXPECT_DEATH(ModelAddEffect(h, 256), "id < 256");
}

TEST_F(MdlTexTest, ModelsShareSetsUntilTheyPaintTheirOwnTextures) {
    // Keeps the definition alive between models, so a later model of the same id can match the
    // sets made for an earlier one.
    ModelSetKeepDefinitions(1);
    ModelObject* a = Object(0x7411, "tex");
    // Taken after the first model, so an unchanged count proves that the second one built nothing.
    const u32 builds = ModelMaterialSetBuildCount();
    HModel hb;
    ModelObject* b = Object(0x7411, "tex", &hb);
    EXPECT_EQ(ModelMaterialSetBuildCount(), builds);
    ASSERT_EQ(a->materialsOpaque, b->materialsOpaque);
    ModelMaterialSet* opaque = a->materialsOpaque;
    EXPECT_EQ(opaque->refCount, 2u);
    EXPECT_EQ(a->materialsBlended->refCount, 2u);
    EXPECT_EQ(opaque->count, 5u);

    // Both released: the set waits; a third model within 10 s takes it.
    for (HModel h : m_models)
        HandleClose(h);
    m_models.clear();
    EXPECT_EQ(opaque->refCount, 0u);
    // One tick short of the limit, the unused set must still be there to take.
    ModelMaterialTick(MDL_MATERIAL_KEEP_TICKS - 1);
    ModelObject* c = Object(0x7411, "tex");
    EXPECT_EQ(c->materialsOpaque, opaque);
    EXPECT_EQ(opaque->refCount, 1u);
    EXPECT_EQ(ModelMaterialSetBuildCount(), builds);

    // Blit slots give each model its own copy, so its own set.
    ModelObject* d = Object(0x7412, "tex_blit");
    ModelObject* e = Object(0x7412, "tex_blit");
    ASSERT_NE(d->textures[0], nullptr);
    EXPECT_NE(d->textures[0], e->textures[0]);
    EXPECT_NE(d->materialsOpaque, e->materialsOpaque);
    EXPECT_EQ(d->materialsOpaque->refCount, 1u);

    // 10 s unused destroys a set; a negative clock sum destroys all at once.
    for (HModel h : m_models)
        HandleClose(h);
    m_models.clear();
    const u32 materials = GrMaterialLiveCount();
    // The clock already stood one tick below the limit from the step above. That the materials
    // survive this second advance shows that a set's time runs from its release and not from clock
    // zero.
    ModelMaterialTick(MDL_MATERIAL_KEEP_TICKS - 1);
    EXPECT_EQ(GrMaterialLiveCount(), materials);
    ModelMaterialTick(1);
    EXPECT_EQ(GrMaterialLiveCount(), u32(MDL_MAT_BUILTIN_COUNT));
    Object(0x7411, "tex");
    for (HModel h : m_models)
        HandleClose(h);
    m_models.clear();
    EXPECT_GT(GrMaterialLiveCount(), u32(MDL_MAT_BUILTIN_COUNT));
    // With the clock at c this adds -(c + 1), so the sum is -1. That takes the negative branch
    // whatever the clock held, and the clock restarts at 0.
    ModelMaterialTick(-(ModelMaterialClock() + 1));
    EXPECT_EQ(ModelMaterialClock(), 0);
    EXPECT_EQ(GrMaterialLiveCount(), u32(MDL_MAT_BUILTIN_COUNT));
    Object(0x7411, "tex");
    // A model that builds makes two sets, one opaque and one blended. The third model added
    // nothing because it took over the waiting pair.
    EXPECT_EQ(ModelMaterialSetBuildCount(), builds + 4 + 2 + 2);  // tex_blit twice, tex twice
}

TEST_F(MdlTexTest, EffectSetsOutliveTheLastModel) {
    LoadEffects("standard");
    Object(0x7451, "tex");
    for (HModel h : m_models)
        HandleClose(h);
    m_models.clear();
    // The effects file is loaded state of its own, so closing the last model must not unload it.
    EXPECT_NE(ModelEffectsStandard()->header, nullptr);
}

TEST_F(MdlTexTest, EffectStagesAppendUpToSixteen) {
    LoadEffects("standard");
    HModel h;
    ModelObject* m = Object(0x7421, "tex", &h);
    // Key 0: eight stages, one, two; the translucent set rewrites the op-3 pair.
    ASSERT_GE(Built().size(), 6u);
    // The first three builds belong to the opaque set and the next three to the blended one, both
    // in record order. The indices below rely on that.
    EXPECT_EQ(Counts(), (std::vector<u32>{8, 2, 1, 8, 2, 1}));
    const ModelStages& missing = Built()[2];
    EXPECT_EQ(missing.textures[0], ModelBuiltinTexture(MDL_TEX_MISSING));
    EXPECT_EQ(missing.sort, 11u);
    // This is record 1 in the blended set. Its ops go from 3 to 4 and its flags from 0x800 to
    // 0x812, while the opaque build of the same record, checked below, keeps the old values.
    const ModelStages& pair = Built()[4];
    EXPECT_EQ(pair.ops[0], 4u);
    EXPECT_EQ(pair.ops[1], 4u);
    EXPECT_EQ(pair.flags[0], 0x812u);
    EXPECT_EQ(pair.flags[1], 0x812u);
    EXPECT_EQ(pair.sort, 11u);
    EXPECT_EQ(Built()[1].ops[0], 3u);
    EXPECT_EQ(Built()[1].flags[0], 0x800u);

    // Effects 9 and 7: the ten stages of 0x0709 fill up to 16; sort 11 and a
    // first op of 3 take none.
    size_t mark = Built().size();
    ModelAddEffect(h, 7);
    ModelAddEffect(h, 9);
    const std::vector<u32> counts = Counts(mark);
    ASSERT_EQ(counts.size(), 6u);
    // The first record has 8 stages of its own, and 10 more would make 18, so the last two are cut
    // off.
    EXPECT_EQ(std::vector<u32>(counts.begin() + 3, counts.end()),
              (std::vector<u32>{16, 2, 1}));
    const ModelStages& full = Built()[mark + 3];
    EXPECT_EQ(full.textures[8], ModelBuiltinTexture(MDL_TEX_WHITE));  // source kind 2
    EXPECT_EQ(full.ops[15], 3u);
    // The count is the first index past the definition's own texture animations, so the stage
    // cannot collide with one of them.
    EXPECT_EQ(full.extra[8], i32(m->animDef->textureAnimCount));  // record flag 2
    // Both state flags follow the current key. Effect 9 brings the first and hides the tint of
    // effect 7, and removing 9 below reverses them.
    EXPECT_TRUE(m->stateFlags & MDL_STATE_ENV_TRANSFORM);
    EXPECT_FALSE(m->stateFlags & MDL_STATE_TINTED);
    // Effect 7 alone: two stages, a colour texture and an effect texture, tint.
    const ModelStages& seven = Built()[mark];
    // The record's 8 stages plus the 2 of effect 7, so indices 8 and 9 are the appended ones.
    ASSERT_EQ(seven.count, 10u);
    EXPECT_EQ(seven.textures[8], ModelEffectsStandard()->colorTextures[1]);
    EXPECT_EQ(seven.textures[9], ModelEffectsStandard()->textures[0]);
    EXPECT_EQ(seven.ops[8], 4u);
    EXPECT_EQ(seven.flags[8], 0x22u);
    EXPECT_EQ(seven.coords[9], -1);
    ModelRemoveEffect(h, 9);
    EXPECT_TRUE(m->stateFlags & MDL_STATE_TINTED);
    EXPECT_FALSE(m->stateFlags & MDL_STATE_ENV_TRANSFORM);

    // Capture: a transparent stage after the record's own.
    mark = Built().size();
    // Going back to key 0 takes the set that is still waiting and builds nothing. The first build
    // after the mark is therefore the one for effect 2.
    ModelRemoveEffect(h, 7);
    ModelAddEffect(h, 2);
    const ModelStages& capture = Built()[mark];
    ASSERT_EQ(capture.count, 9u);
    EXPECT_EQ(capture.textures[8], ModelBuiltinTexture(MDL_TEX_TRANSPARENT));
    EXPECT_EQ(capture.ops[8], 1u);
    EXPECT_EQ(capture.coords[8], -1);
    EXPECT_EQ(capture.sort, 0u);
    EXPECT_EQ(capture.materialFlags & 0x10, 0x10u);
}

TEST_F(MdlTexTest, WithoutAnEffectsFileEffectsShowTheMissingEffectMaterial) {
    HModel h;
    ModelObject* m = Object(0x7431, "tex", &h);
    // A set lists the materials of the file's records first and its file materials after them, so
    // the record count is the index of the first file material.
    const u32 files = m->fileDef->materials.count;
    HGrMaterial ownFile = m->materialsOpaque->materials[files];
    ASSERT_NE(ownFile, nullptr);
    // Creation may have logged lines too, so the log is emptied to count those of the effect
    // change alone.
    F().log.clear();
    ModelAddEffect(h, 7);
    const ModelMaterialSet* set = m->materialsOpaque;
    EXPECT_EQ(Obj(set->materials[0]), Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    // Records 1 and 2 take no effects, one for its first op of 3 and the other for its sort of 11,
    // so they keep their materials even when the effect is unknown.
    EXPECT_NE(Obj(set->materials[1]), Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    EXPECT_NE(Obj(set->materials[2]), Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    EXPECT_EQ(Lines(1, u"no effect found for 0x7"), 1u);
    // File materials keep their own.
    EXPECT_NE(Obj(set->materials[files]), Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    EXPECT_EQ(set->entries[0], nullptr);
}

TEST_F(MdlTexTest, FileMaterialsTakeTheirReplacementForTheKey) {
    LoadEffects("standard");
    HModel h;
    ModelObject* m = Object(0x7461, "tex_fx_x", &h);
    const ModelEffectSet* fx = ModelEffectsStandard();
    const u32 first = m->fileDef->materials.count;
    // With no effect in the list there is nothing to replace, so the missing entry is correct here
    // and no warning is due.
    EXPECT_EQ(m->materialsOpaque->entries[first], nullptr);  // key 0: their own
    F().log.clear();
    ModelAddEffect(h, 7);
    const ModelMaterialSet* set = m->materialsOpaque;
    EXPECT_EQ(set->effects, fx);
    // 0x4001 has a replacement, 0x4002 none for key 7.
    EXPECT_EQ(set->entries[first], AmetEntry(fx, 0, 0));
    EXPECT_NE(Obj(set->materials[first]), Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    EXPECT_EQ(set->entries[first + 1], nullptr);
    EXPECT_EQ(Obj(set->materials[first + 1]), Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    EXPECT_EQ(Lines(1, u"binary material 0x4002 lacks effect entry for for 0x7"), 1u);
    // The batch parameter 2 lies past the two meshes: batch 0.
    EXPECT_EQ(set->batchEnd[first] - set->batchFirst[first], 1u);
    EXPECT_EQ(set->batches[set->batchFirst[first]], 0u);
    // Key 7's effect tints; the file materials ask for it too.
    EXPECT_TRUE(set->resultFlags & MDL_STATE_TINTED);

    // Key 0x0709 names file 0 for 0x4001: no replacement.
    ModelAddEffect(h, 9);
    EXPECT_EQ(Obj(m->materialsOpaque->materials[first]),
              Obj(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
    EXPECT_EQ(Lines(1, u"binary material 0x4001 lacks effect entry for for 0x709"), 1u);
    // A key the file lacks.
    ModelAddEffect(h, 3);
    // The ids 9, 7 and 3 pack to 0x030709, which the message prints without the leading zero. The
    // line comes at two log levels, and the exact counts would catch a repeat at either.
    EXPECT_EQ(Lines(2, u"no effect found for 0x30709"), 2u);
    EXPECT_EQ(Lines(1, u"no effect found for 0x30709"), 1u);

    // Loading the file again leaves the entries of older sets behind unread.
    ModelRemoveEffect(h, 3);
    ModelRemoveEffect(h, 9);
    LoadEffects("named");
    // A set remembers the generation of the effects it was built from. The difference tells that
    // its entries point into data that has since been replaced.
    EXPECT_NE(m->materialsOpaque->effectsGeneration, fx->generation);
    // Applying the outdated set must work without following its old entries.
    ModelApplyMaterialSet(m, m->materialsOpaque);
}

TEST_F(MdlTexTest, TextureOverridesTintAndReadiness) {
    ModelSetKeepDefinitions(1);
    HModel h;
    ModelObject* a = Object(0x7471, "tex", &h);
    ModelObject* b = Object(0x7471, "tex");
    ASSERT_EQ(a->materialsOpaque, b->materialsOpaque);
    HGrTexture paint = Keep(GrBuildColorTexture(0xFF123456));
    ModelSetTexture(h, 0, paint);
    EXPECT_EQ(Obj(a->textures[0]), Obj(paint));  // a reference of the model's own
    EXPECT_NE(a->materialsOpaque, b->materialsOpaque);
    // The painted texture is part of what identifies a set, so the model with its own paint can no
    // longer share.
    EXPECT_EQ(a->materialsOpaque->blitTextures[0], a->textures[0]);
    EXPECT_EQ(a->materialsBlended->key, MDL_KEY_TRANSLUCENT);
    ModelSetTexture(h, 0, nullptr);
    EXPECT_EQ(a->textures[0], nullptr);
    // Without the override the model matches the common set again, and the count of 2 stands for
    // these two models.
    EXPECT_EQ(a->materialsOpaque, b->materialsOpaque);
    EXPECT_EQ(a->materialsOpaque->refCount, 2u);
    // The slot index is checked even when the call would only clear a texture.
    EXPECT_DEATH(ModelSetTexture(h, 6, nullptr), "slot");

    // Entry 0 tints every part once the model is tinted; entry 3 asks for
    // the part colours again.
    const float red[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    ModelSetEffectVector(h, 0, red);
    EXPECT_EQ(a->effectVectors[0][2], 0.5f);
    ModelSetEffectVector(h, 3, red);
    EXPECT_TRUE(a->stateFlags & MDL_STATE_SEND_COLORS);
    EXPECT_DEATH(ModelSetEffectVector(h, 4, red), "index < 4");

    // Materials built with the wait flag are ready once their textures
    // are; while the wait is suspended the answer is 1.
    ModelSuspendMaterialWait(1);
    EXPECT_EQ(ModelMaterialsReady(a), 1u);
    ModelSuspendMaterialWait(0);
    EXPECT_EQ(a->materialsOpaque->createFlags & 2, 2u);

    // An alternate-shading change destroys the unused sets only.
    ModelSetTexture(h, 0, paint);
    ModelSetTexture(h, 0, nullptr);  // the painted set is unused now
    const u32 materials = GrMaterialLiveCount();
    ModelSetAltShading(1);
    EXPECT_EQ(ModelGetAltShading(), 1u);
    EXPECT_LT(GrMaterialLiveCount(), materials);
    // The shared set is in use and must survive the change, so both models still point to it.
    EXPECT_EQ(a->materialsOpaque, b->materialsOpaque);
}

TEST_F(MdlTexTest, LooseFilesFindTheirMaterialsByNameUnderTheArtRoot) {
    // The root applies to this test alone and is what file names are made relative to:
    // /art/models/x.mdl lies under it.
    testenv::ScopedEnv root("ArtRoot", "/art");
    std::ifstream in(std::string(AMET_FIXTURE_DIR) + "/named.amet", std::ios::binary);
    PutDisk("/fx/named.amet",
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // Starting with id 0 and a path fills the alternate effects, which models from loose files use
    // in place of the standard ones.
    ModelEffectsStartup(0, u"/fx/named.amet");
    ASSERT_NE(ModelEffectsAlternate()->header, nullptr);
    PutFile("/art/models/x.mdl", "tex_named_x");
    HModel h = Make(u"/art/models/x.mdl");
    ModelObject* m = ModelFromHandle(h);
    ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    F().log.clear();
    ModelAddEffect(h, 7);
    const ModelMaterialSet* set = m->materialsOpaque;
    const u32 first = m->fileDef->materials.count;
    // The set must refer to the alternate effects, as the model came from a path and not from a
    // file id.
    EXPECT_EQ(set->effects, ModelEffectsAlternate());
    EXPECT_EQ(set->entries[first], AmetEntry(ModelEffectsAlternate(), 0, 0));
    // "models\\b.amat" equals the stored "Models\\B.amat" only when folded.
    EXPECT_EQ(set->entries[first + 1], nullptr);
    EXPECT_EQ(Lines(1, u"binary material 'models\\b.amat' lacks effect entry for 0x7"), 1u);
}

// How a material draws: "record N" (a built-in material record), or pass 0
// of its stage program as "colour/alpha:operands" per stage ("glow" for the
// glow program's) and "|blend" for the pass end.
std::string Route(HGrMaterial h) {
    GrMaterial* m = GrMaterialFromHandle(h);
    // A program that carries material data is identified by content. Sizes are compared first, so
    // memcmp cannot read past the shorter image.
    if (GrMatData* d = GrMatProgramData(m->program)) {
        for (u32 k = 0; k < MDL_PROGRAM_RECORD_COUNT; ++k)
            if (d->Size() == kModelProgramRecords[k].size &&
                std::memcmp(d->Bytes(), kModelProgramRecords[k].bytes, d->Size()) == 0)
                return Fmt("record %u", k);
        return "other data";
    }
    // The first number goes in as the room in r and comes back as the count of entries that the
    // loop below walks.
    u32 caps[2] = {16, 0}, flags = 0, last = 0;
    GrMatStage r[16];
    if (!GrMatCbGetStages(m->program->IdNumber(), 0, caps, r, &flags, &last))
        return "none";
    const bool programs = m->program->Flags() & 0x10000000;
    if (programs && (m->flags & 0x1800000) != 0x1800000)
        return "other programs";
    std::string out = programs ? "glow" : "";
    // An entry whose alpha op is GR_MAT_OP_NONE ends the pass, and its colour op is the blend. In
    // "0/0:3 13/16:3 13/13:30 |7" three stages come before an end with blend 7.
    for (u32 i = 0; i < caps[0]; ++i)
        if (r[i].alphaOp == i32(GR_MAT_OP_NONE))
            out += Fmt("|%d", r[i].colorOp);
        else if (!programs)
            out += Fmt("%d/%d:%x ", r[i].colorOp, r[i].alphaOp, r[i].operands);
    return out;
}

TEST_F(MdlTexTest, ProgrammedRecordsTakeWhatTheDeviceCanDraw) {
    // The common stage lists for records with two and three textures. The first has no pass end,
    // because records 0 and 1 share the stages and differ in the blend.
    const std::string two = "0/0:3 13/16:3 13/13:30 ";
    const std::string three = "0/0:3 13/16:3 14/16:3 13/13:30 |7";
    struct Case {
        const char* name;
        u32 caps, alt, refused;  // refused 2: built inside an open scene
        std::string m0, m1, m2;
        std::vector<u32> general;  // stage counts of the general builds, both sets
    } cases[] = {
        {"no shaders: one blended pass", 0, 0, 0, two + "|7", two + "|0", three, {2, 2, 2, 2}},
        {"alternate shading doubles the light", 0, 1, 0, "0/0:3 13/16:3 14/13:30 |7",
         "0/0:3 13/16:3 14/13:30 |0", "0/0:3 13/16:3 14/16:3 14/13:30 |7", {2, 2, 2, 2}},
        {"the device refuses the pass", 0, 0, 1, "", "", "", {2, 2, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2}},
        {"inside a scene the device is not asked", 0, 0, 2, "", "", "",
         {2, 2, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2}},
        {"glow program on the older device", 0x1080, 0, 0, "glow|7", "glow|0", three, {2, 2, 2, 2}},
        // The records read no stage coordinates: the gap does not matter.
        {"material records", 0x1000, 0, 0, "record 0", "record 2", three, {2, 2}},
        {"material records, alternate shading", 0x1000, 1, 0, "record 1", "record 3", "record 4",
         {2, 2}},
    };
    HGrDevice device = m_handles[0];
    GrDeviceSelectBank(device, 2);
    // Each case uses a fresh id, so no definition or material set of an earlier case can be reused
    // and hide a build.
    u32 id = 0x7481;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetSetting(device, 2, GR_SET_CAPS, c.caps);
        // Scripts the recorder's answer to the support question for this case.
        GrRec().script.answer[GrDeviceGetBackend(device)][GR_DDI_MATERIAL_SUPPORTED] =
            c.refused == 1 ? u32(GR_DDI_NOT_SUPPORTED) : 0u;
        ModelSetAltShading(c.alt);
        Built().clear();
        const u32 black = 0;
        if (c.refused == 2)
            GrDeviceClear(device, 0, &black);
        ModelObject* m = Object(id++, "tex_prog_x");
        if (c.refused == 2)
            GrDeviceFlushScene(device);
        ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
        const ModelMaterialSet* set = m->materialsOpaque;
        const std::string want[3] = {c.m0, c.m1, c.m2};
        for (u32 i = 0; i < 3; ++i) {
            if (!want[i].empty()) {
                EXPECT_EQ(Route(set->materials[i]), want[i]) << "record " << i;
            }
        }
        // Kind 0 records and the one whose coordinate sets leave a gap stay
        // general; so does everything the device refuses.
        EXPECT_EQ(Counts(), c.general);
    }
    // Puts the default answer back, as the loop leaves the one of the last case.
    GrRec().script.answer[GrDeviceGetBackend(device)][GR_DDI_MATERIAL_SUPPORTED] = 0;
}

TEST_F(MdlTexTest, TranslucentAndCaptureVariantsBlendOnePass) {
    HModel h;
    ModelObject* m = Object(0x7491, "tex_prog_x", &h);
    // The blended set is made together with the model, so no effect is needed to check the
    // translucent variants.
    const ModelMaterialSet* blended = m->materialsBlended;
    ASSERT_NE(blended, nullptr);
    struct Want {
        std::string route;
        u32 sort;
    } want[] = {
        {"0/0:3 13/16:3 13/13:18 |7", 15},  // programmed: sort 15
        {"0/0:3 13/16:3 13/13:18 |7", 15},
        {"0/0:3 13/16:3 14/16:3 13/13:18 |7", 15},
        {"0/0:3 13/16:3 13/13:18 |7", 11},  // first op 0, further ops 13
        {"0/0:3 19/16:3 13/13:18 |7", 11},  // ops 0 and 5, the second lit
    };
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(Fmt("record %u", i));
        // Compared with the opaque routes, the last stage has operands 18 in place of 30, and the
        // pass ends with blend 7 for all five records.
        EXPECT_EQ(Route(blended->materials[i]), want[i].route);
        EXPECT_EQ(GrMaterialFromHandle(blended->materials[i])->sortOrder, want[i].sort);
    }
    // The record whose coordinates leave a gap falls through to the
    // general build with key 0.
    EXPECT_EQ(Counts(), (std::vector<u32>{2, 2, 2, 2}));

    // Capture: the transparent stage is one more texture of the pass.
    Built().clear();
    ModelAddEffect(h, 2);
    // The added 18/16 stage goes behind the record's textures and before the closing 13/13 stage.
    // Record 1 keeps its end of 0, so capture does not turn an unblended pass into a blended one.
    EXPECT_EQ(Route(m->materialsOpaque->materials[0]), "0/0:3 13/16:3 18/16:3 13/13:30 |7");
    EXPECT_EQ(Route(m->materialsOpaque->materials[1]), "0/0:3 13/16:3 18/16:3 13/13:30 |0");
    EXPECT_EQ(GrMaterialFromHandle(m->materialsOpaque->materials[1])->sortOrder, 2u);
    // The same flag that the general capture build sets, so both ways of building agree on it.
    EXPECT_EQ(GrMaterialFromHandle(m->materialsOpaque->materials[0])->flags & 0x10, 0x10u);
}

TEST_F(MdlTexTest, SixteenStagesShowThePlaceholder) {
    ModelObject* m = Object(0x7441, "tex_16_x");
    // The model still gets something to draw, but without the graphics flag it holds no material
    // sets. Code that works on sets has to test the flag first.
    EXPECT_FALSE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    EXPECT_NE(m->grModel, nullptr);
    EXPECT_EQ(m->materialsOpaque, nullptr);
}

TEST_F(MdlTexTest, DiagnosticViewsSwapTheMaterials) {
    // The rows are not sorted: 12 parts give orange while 15 and 20 both give red, so the last
    // step starts somewhere from 13 to 15.
    const struct {
        u32 parts, color;
    } ladder[] = {{0, 0xFFFFFFFF}, {5, 0xFF00FF00}, {8, 0xFF99FF00}, {12, 0xFFFF9900},
                  {20, 0xFFFF0000}, {15, 0xFFFF0000}, {10, 0xFFFFFF00}, {1, 0xFFCCFFCC}};
    for (const auto& l : ladder)
        EXPECT_EQ(ModelPlainViewColor(l.parts), l.color) << l.parts;

    const std::string dds = GrTexDds(IMG_FMT_DXT1, {256, 256}, 7);
    // Only this first texture is stored. The load of the second one fails, which is what the
    // warning and the white texture below check.
    Volume()->streams[{0x7A01, 0}] = dds;
    HModel h;
    ModelObject* m = Object(0x7B01, "mipview_x", &h);
    ASSERT_TRUE(m->stateFlags & MDL_STATE_HAS_GRAPHICS);
    const GrModel* g = GrModelFromHandle(m->grModel);

    ASSERT_EQ(ModelSetEffectMode(h, MDL_EFFECT_MODE_PLAIN), 1u);
    EXPECT_EQ(m->materialsOpaque->key, MDL_KEY_PLAIN_VIEW);
    for (u32 i = 0; i < m->materialsOpaque->count; ++i)
        EXPECT_EQ(Obj(m->materialsOpaque->materials[i]), Obj(ModelBuiltinMaterial(MDL_MAT_PLAIN)));
    // The colour comes from the number of parts in the whole model, so every part gets the same
    // one.
    for (const auto& part : g->parts)
        EXPECT_EQ(part.color, ModelPlainViewColor(u32(g->parts.size())));
    EXPECT_TRUE(m->stateFlags & MDL_STATE_TINTED);
    // An unknown mode is refused with 0 and the mode in force stays.
    EXPECT_EQ(ModelSetEffectMode(h, 3), 0u);
    EXPECT_EQ(m->effectMode, MDL_EFFECT_MODE_PLAIN);

    ASSERT_EQ(ModelSetEffectMode(h, MDL_EFFECT_MODE_MIP), 1u);
    EXPECT_EQ(m->materialsOpaque->key, MDL_KEY_MIP_VIEW);
    EXPECT_EQ(Lines(2, u"MdlTex: can't load texture '0x007a02'"), 1u);
    EXPECT_EQ(Obj(ModelMipViewTexture(m->fileDef, 1)), Obj(ModelBuiltinTexture(MDL_TEX_WHITE)));
    // The 256 x 256 level as it was, then red, green and blue levels that
    // keep each block's indices and transparent mode.
    ImgLevelTable* src = nullptr;
    ImgPixelFormat format;
    ImgSize size;
    u32 levels;
    // The source image is decoded a second time on its own, as the reference for the painted copy.
    // A side of 256 halves to 1 in nine levels.
    ASSERT_TRUE(GrImageLoad(u32(dds.size()), dds.data(), &src, nullptr, &format, &size, &levels));
    ASSERT_EQ(levels, 9u);
    const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(ModelMipViewTexture(m->fileDef, 0)));
    // Pairs of RGB565 colours with the larger value first, for red, green and blue. The row for
    // level 0 is a filler, since that level is compared whole.
    const u16 pairs[4][2] = {{0, 0}, {0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    u32 swapped = 0;
    for (u32 l = 0; l < levels; ++l) {
        SCOPED_TRACE(l);
        const ImgSize ls{std::max(1u, 256u >> l), std::max(1u, 256u >> l)};
        // DXT1 stores 8 bytes for a block of 4 by 4 pixels and at least one block per level, so
        // the 4, 2 and 1 pixel levels take 8 bytes each.
        const size_t bytes = size_t(ImgCalcFormatLevelBytes(IMG_FMT_DXT1, ls, 0));
        std::string got(bytes, '\0');
        DdiTextureBlt(id, got.data(), IMG_FMT_DXT1, GrTexPackedPitch(IMG_FMT_DXT1, ls.width), l);
        const std::string was(reinterpret_cast<const char*>(src[l]), bytes);
        if (l == 0) {
            EXPECT_EQ(got, was);
            continue;
        }
        // Level 1 is red, level 2 green, and levels 3 to 8 are blue.
        const u16* pair = pairs[std::min(l, 3u)];
        for (size_t b = 0; b < bytes; b += 8) {
            u16 c[2], o[2];
            std::memcpy(c, got.data() + b, 4);
            std::memcpy(o, was.data() + b, 4);
            // In DXT1 a first colour not above the second selects the mode with transparent
            // pixels. Such a block must get its pair in reverse: a block of 0x1000, 0x2000 at
            // level 1 becomes 0xF000, 0xF800.
            const bool swap = o[0] <= o[1];
            swapped += swap;
            ASSERT_EQ(c[0], pair[swap ? 1 : 0]) << b;
            ASSERT_EQ(c[1], pair[swap ? 0 : 1]) << b;
            // The last four bytes of a block are the pixel indices, which must stay as they were.
            ASSERT_EQ(got.substr(b + 4, 4), was.substr(b + 4, 4));
        }
    }
    // Proves that the image has blocks in the transparent mode, since without them the swapped
    // order would go untested.
    EXPECT_GT(swapped, 0u);
    GrImageFree(src);

    ASSERT_EQ(ModelSetEffectMode(h, 0), 1u);
    // Leaving the view brings back the set for the effect list.
    EXPECT_EQ(m->materialsOpaque->key, ModelEffectKey(m));
}

TEST_F(MdlTexTest, InfluenceOverlayColoursSkinnedParts) {
    HModel h;
    ModelObject* m = Object(0x7B03, "tex", &h);
    ModelSetOverlayKind(h, 6);
    ASSERT_NE(m->overlayModel, nullptr);
    EXPECT_TRUE(m->stateFlags & MDL_STATE_OVERLAY_POSE);
    const GrModel* g = GrModelFromHandle(m->grModel);
    const GrModel* o = GrModelFromHandle(m->overlayModel);
    ASSERT_EQ(o->parts.size(), g->parts.size());
    // Indexed by the number of bones that move a vertex: white for 0 and 1, red for 2, green for
    // 3, and blue from 4 up.
    const u32 colors[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    std::set<u32> seen;
    for (size_t i = 0; i < g->parts.size(); ++i) {
        SCOPED_TRACE(i);
        const GrGeoset* src = g->parts[i].geoset;
        // A part without matrix indices has no bone groups to show, so the overlay must reuse its
        // geoset and material unchanged.
        if (!src || !(src->vertexBlock->format & GR_FVF_MATRIX_INDEX)) {
            EXPECT_EQ(o->parts[i].geoset, src);
            EXPECT_EQ(o->parts[i].material, g->parts[i].material);
            continue;
        }
        EXPECT_EQ(o->parts[i].material,
                  GrMaterialFromHandle(ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT)));
        const GrGeoset* got = o->parts[i].geoset;
        ASSERT_EQ(got->vertexCount, src->vertexCount);
        EXPECT_EQ(got->indices.Count(), src->indices.Count());
        for (u32 v = 0; v < src->vertexCount; ++v) {
            u32 range, color;
            // The range index follows the 12-byte position in the source. The overlay puts its
            // colour 4 bytes further on, behind its own index, and the two buffers step by
            // different strides.
            std::memcpy(&range, src->vertexBlock->bytes.Ptr() + v * src->stride + 12, 4);
            std::memcpy(&color, got->vertexBlock->bytes.Ptr() + v * got->stride + 16, 4);
            // The index names a range, and the size of that range is the number of bones in the
            // vertex's group.
            const u32 bones = src->rangeMatrixCounts[range];
            EXPECT_EQ(color, colors[std::min(bones, 4u)]) << v;
            seen.insert(bones);
        }
    }
    EXPECT_GE(seen.size(), 2u);  // groups of different sizes
    ModelSetOverlayKind(h, 0);
    EXPECT_FALSE(m->stateFlags & MDL_STATE_OVERLAY_POSE);
}

// Each vertex gives a line 4 units along its normal (tangent and binormal
// when the format has them), as a thin triangle seen from both sides, bound
// to the vertex's own range so the overlay follows the pose.
TEST_F(MdlTexTest, NormalsOverlayDrawsALinePerVertexDirection) {
    HModel h;
    ModelObject* m = Object(0x7B03, "tex", &h);
    ModelSetOverlayKind(h, 5);
    ASSERT_NE(m->overlayModel, nullptr);
    EXPECT_TRUE(m->stateFlags & MDL_STATE_OVERLAY_POSE);
    const GrModel* g = GrModelFromHandle(m->grModel);
    const GrModel* o = GrModelFromHandle(m->overlayModel);
    ASSERT_EQ(o->parts.size(), g->parts.size());
    u32 checked = 0;
    for (size_t i = 0; i < g->parts.size(); ++i) {
        SCOPED_TRACE(i);
        const GrGeoset* src = g->parts[i].geoset;
        // Parts without a geoset have no vertices to draw lines from.
        if (!src)
            continue;
        EXPECT_EQ(o->parts[i].material, GrMaterialFromHandle(ModelBuiltinMaterial(MDL_MAT_WHITE_UNLIT)));
        const GrGeoset* got = o->parts[i].geoset;
        const GrVertexFormat f = src->vertexBlock->format;
        const bool skinned = f & GR_FVF_MATRIX_INDEX;
        // The normal gives one line, tangent and binormal one more each, and a packed frame stands
        // for both. Ten vertices with a packed frame give 10 * 3 * 3 = 90 vertices and 10 * 3 * 6
        // = 180 indices.
        const u32 perVertex = 1 + ((f & (GR_FVF_TANGENT | GR_FVF_PACKED_FRAME)) ? 1 : 0) +
                              ((f & (GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME)) ? 1 : 0);
        ASSERT_EQ(got->vertexCount, src->vertexCount * perVertex * 3);
        ASSERT_EQ(got->indices.Count(), src->vertexCount * perVertex * 6);
        EXPECT_EQ(got->vertexBlock->format, GR_FVF_POSITION | (skinned ? u32(GR_FVF_MATRIX_INDEX) : 0u));
        EXPECT_EQ(got->rangeCount, src->rangeCount);
        for (u32 v = 0; v < src->vertexCount; ++v) {
            const u8* s = src->vertexBlock->bytes.Ptr() + v * src->stride;
            // The lines of a source vertex lie together with the normal's first, so the step is
            // three vertices for each of its directions.
            const u8* line = got->vertexBlock->bytes.Ptr() + v * perVertex * 3 * got->stride;
            float p[3], a[3], b[3];
            std::memcpy(p, s, 12);
            std::memcpy(a, line, 12);
            std::memcpy(b, line + got->stride, 12);
            // The direction expected when the format has neither a normal nor a packed frame.
            float n[3] = {0, 0, -1};
            if (f & GR_FVF_NORMAL)
                std::memcpy(n, s + (skinned ? 16 : 12), 12);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(a[k], p[k]);
                // A normal that exists only inside a packed frame is not unpacked here, so for
                // such formats just the start of the line is compared.
                if ((f & GR_FVF_NORMAL) || !(f & GR_FVF_PACKED_FRAME)) {
                    EXPECT_NEAR(b[k], p[k] + 4 * n[k], 1e-4f);
                }
            }
            if (skinned) {
                u32 r0, r1;
                std::memcpy(&r0, s + 12, 4);
                std::memcpy(&r1, line + 12, 4);
                EXPECT_EQ(r1, r0);
            }
            ++checked;
        }
        const u16* idx = got->indices.Ptr();
        // Both triangles start at the same corner and list the other two in opposite order, as in
        // 0, 1, 2 and 0, 2, 1. Back-face culling can therefore remove only one of them.
        EXPECT_EQ(idx[0], idx[3]);
        EXPECT_EQ(idx[1], idx[5]);  // the second triangle turns the other way
        EXPECT_EQ(idx[2], idx[4]);
    }
    // Guards against a loop that skipped every part and so checked nothing.
    EXPECT_GT(checked, 0u);
    ModelSetOverlayKind(h, 0);
    EXPECT_FALSE(m->stateFlags & MDL_STATE_OVERLAY_POSE);
}

}  // namespace
}  // namespace mdltest
