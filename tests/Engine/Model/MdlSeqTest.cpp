// Sequences: key resolution, cross-fades, timed overlays, advancing with
// loops and events, seam smoothing, layers and propagation to children, on
// the "seq" fixture of tools/model.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "Engine/Model/MdlSeq.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace {

using namespace mdltest;

constexpr u32 kAttach = 0x0932B878;

void FakeSoundEvents(ModelObject* m, i32 from, i32 to, const ModelPlayState* st) {
    F().calls.push_back("sounds " + std::to_string(st->sequence - m->animDef->sequences) + " " +
                        std::to_string(from) + " " + std::to_string(to));
}
constexpr ModelPieceOps kFakePieces = {
    FakeSoundEvents,
    [](ModelObject*) {},
    [](ModelObject*, i32) -> u32 { return 0; },
    [](ModelObject*, i32, u32) {},
    [](ModelObject*, i32) {},
    [](ModelObject*, i32) {},
    [](ModelObject*, i32) {},
};

class MdlSeqTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        ModelBuildInstall(&kFakeBuild);
        ModelPieceInstall(&kFakePieces);
        PutFile("/m/seq", "seq");
        m_h = Make(u"/m/seq");
        m_m = ModelFromHandle(m_h);
        F().calls.clear();
        F().log.clear();
    }
    void TearDown() override {
        ModelSequenceFallbacksTestReset();
        ModelPieceInstall(nullptr);
        MdlApiTest::TearDown();
    }
    u32 Index(const ModelSequence* s) const { return u32(s - m_m->animDef->sequences); }
    const ModelSequence* Seq(u32 i) const { return &m_m->animDef->sequences[i]; }
    // Plays entry i without a cross-fade at the given time.
    void Cut(u32 i, i32 time, u32 flags = 0) {
        ModelApiPlaySequenceIndex(m_h, i, flags | MDL_PLAY_CUT);
        m_m->current.time = time;
    }
    HModel m_h = nullptr;
    ModelObject* m_m = nullptr;
};

TEST_F(MdlSeqTest, KeysResolveThroughOneFallbackStep) {
    const ModelSequenceFallback pairs[] = {
        {0x99, 0x30}, {0x98, 0x99}, {0x97, 0x12345}, {0x96, MDL_NO_FALLBACK}, {0x20, 0x10}};
    struct Case {
        u32 key;
        u32 before, after;  // entry index without and with the table
    } cases[] = {
        {0x20, 1, 1},     // first variant of the run; its own fallback is not used
        {0x99, 0, 3},     // fallback
        {0x98, 0, 0},     // a fallback of a fallback is not followed
        {0x97, 0, 0},     // fallback missing from the table
        {0x96, 0, 0},     // no fallback
        {0x12, 0, 0},     // unknown everywhere: the first entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(Index(ModelResolveSequence(m_m->animDef, c.key)), c.before) << c.key;
    ModelRegisterSequenceFallbacks(5, pairs);
    for (const Case& c : cases)
        EXPECT_EQ(Index(ModelResolveSequence(m_m->animDef, c.key)), c.after) << c.key;
    ModelApiPlaySequence(m_h, 0x99, MDL_PLAY_CUT);
    EXPECT_EQ(m_m->current.sequence, Seq(3));
    EXPECT_DEATH(ModelRegisterSequenceFallbacks(0, nullptr), "twice");

    struct Run {
        u32 key, count, first;
    } runs[] = {{0x20, 2, 1}, {0x10, 1, 0}, {0x05, 0, 0}, {0x25, 0, 3}, {0x80, 0, 8}};
    for (const Run& r : runs) {
        u32 count = 99, first = 99;
        ModelApiFindSequence(m_h, r.key, &count, &first);
        EXPECT_EQ(count, r.count) << r.key;
        EXPECT_EQ(first, r.first) << r.key;
    }
    // A model without sequences plays nothing.
    const HModel empty = Make(ArchiveName(0x99));
    ModelApiPlaySequence(empty, 0x10, 0);
    EXPECT_EQ(ModelFromHandle(empty)->current.sequence, nullptr);
    ModelPlaySequenceTimed(empty, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(ModelFromHandle(empty)->stateFlags & MDL_STATE_BLENDING, 0u);
}

TEST_F(MdlSeqTest, CrossFades) {
    Cut(0, 40000);
    EXPECT_EQ(m_m->blendDuration, 0);
    // A fresh cross-fade from the current pose.
    ModelApiPlaySequence(m_h, 0x20, 0);
    EXPECT_EQ(m_m->current.sequence, Seq(1));
    EXPECT_EQ(m_m->current.time, 100000);
    EXPECT_EQ(m_m->previous.sequence, Seq(0));
    EXPECT_EQ(m_m->previous.time, 40000);
    EXPECT_EQ(m_m->blendDuration, 20000);
    EXPECT_EQ(m_m->blendFadeOut, 20000);
    EXPECT_EQ(m_m->blendFadeIn, 0);
    EXPECT_EQ(m_m->blendWeight, 1.0f);
    // First half: the old pose weighs 0.75 and stays the blend source.
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 5000), 0.75f);
    ModelApiPlaySequence(m_h, 0x30, 0);
    EXPECT_EQ(m_m->previous.sequence, Seq(0));
    EXPECT_EQ(m_m->blendElapsed, 5000);
    EXPECT_EQ(m_m->current.sequence, Seq(3));
    // Second half: the current pose becomes the new source at full weight.
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 10000), 0.25f);
    ModelApiPlaySequence(m_h, 0x10, 0);
    EXPECT_EQ(m_m->previous.sequence, Seq(3));
    EXPECT_EQ(m_m->previous.time, 10000);
    EXPECT_EQ(m_m->blendElapsed, 0);
    EXPECT_EQ(m_m->blendWeight, 1.0f);
    // The fade ends after 0.2 s.
    EXPECT_GT(ModelAdvanceSequences(m_m, 19999), 0.0f);
    EXPECT_EQ(ModelAdvanceSequences(m_m, 1), 0.0f);
    EXPECT_EQ(m_m->blendDuration, 0);

    // 0x10 with the current entry changes only the flags.
    Cut(1, 123456);
    m_m->stateFlags &= ~u32(MDL_STATE_DIRTY);
    ModelApiPlaySequenceIndex(m_h, 1, MDL_PLAY_KEEP | MDL_PLAY_FROZEN);
    EXPECT_EQ(m_m->current.flags, u32(MDL_PLAY_KEEP | MDL_PLAY_FROZEN));
    EXPECT_EQ(m_m->current.time, 123456);
    EXPECT_EQ(m_m->blendDuration, 0);
    EXPECT_NE(m_m->stateFlags & MDL_STATE_DIRTY, 0u);
    // Without 0x10 it restarts, fading from itself; 0x1 starts at the end.
    ModelApiPlaySequenceIndex(m_h, 1, 0);
    EXPECT_EQ(m_m->current.time, 100000);
    EXPECT_EQ(m_m->previous.sequence, Seq(1));
    EXPECT_EQ(m_m->previous.time, 123456);
    ModelApiPlaySequenceIndex(m_h, 2, MDL_PLAY_AT_END | MDL_PLAY_CUT);
    EXPECT_EQ(m_m->current.time, 400000);
    EXPECT_EQ(m_m->blendDuration, 0);
    EXPECT_EQ(m_m->blendWeight, 0.0f);
    EXPECT_DEATH(ModelApiPlaySequenceIndex(m_h, 8, 0), "");
}

TEST_F(MdlSeqTest, AdvancingLoopsStopsAndSurvivesBrokenWindows) {
    struct Case {
        const char* what;
        u32 index, flags;
        i32 time, ticks;
        i32 after;
        bool changed;
    } cases[] = {
        {"inside", 0, 0, 10000, 5000, 15000, true},
        {"wrap forward to the loop start", 1, 0, 290000, 20000, 160000, true},
        {"wrap forward over several loops", 1, 0, 290000, 320000, 160000, true},
        {"wrap backward from the end", 1, 0, 100000, -10000, 240000, true},
        {"whole loop", 0, 0, 90000, 30000, 20000, true},
        {"stop at the end", 0, MDL_PLAY_NO_LOOP, 90000, 20000, 100000, true},
        {"stopped", 0, MDL_PLAY_NO_LOOP, 100000, 20000, 100000, false},
        {"frozen", 0, MDL_PLAY_FROZEN, 50000, 20000, 50000, true},
        {"one pose", 4, 0, 5000, 20000, 25000, false},
        {"one pose frozen", 4, MDL_PLAY_FROZEN, 5000, 20000, 5000, false},
        // Loop start at the end: loops whole instead of dividing by zero.
        {"loop start at the end", 5, 0, 90000, 30000, 20000, true},
        {"loop start at the end, backward", 5, 0, 0, -30000, 70000, true},
        // End before start: one pose, never a loop.
        {"end before start", 6, 0, 100000, 30000, 130000, false},
        {"negative loop offset", 7, 0, 90000, 30000, 20000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cut(c.index, c.time, c.flags);
        m_m->stateFlags &= ~u32(MDL_STATE_DIRTY);
        ModelAdvanceSequences(m_m, c.ticks);
        EXPECT_EQ(m_m->current.time, c.after);
        EXPECT_EQ((m_m->stateFlags & MDL_STATE_DIRTY) != 0, c.changed);
    }
    // The broken windows are reported when played.
    F().log.clear();
    ModelApiPlaySequenceIndex(m_h, 5, MDL_PLAY_CUT);
    ModelApiPlaySequenceIndex(m_h, 6, MDL_PLAY_CUT);
    ModelApiPlaySequenceIndex(m_h, 0, MDL_PLAY_CUT);
    EXPECT_EQ(Lines(2), (std::vector<std::u16string>{
                            u"Model: sequence 0x50 of '/m/seq' runs from 0 to 100000 with loop "
                            u"offset 100000; it plays from 0 to 100000",
                            u"Model: sequence 0x60 of '/m/seq' runs from 100000 to 50000 with loop "
                            u"offset 0; it plays from 100000 to 100000"}));
}

TEST_F(MdlSeqTest, LoopSeamsAreSmoothedOnLongLoopsOnly) {
    struct Case {
        u32 index, flags;
        i32 time;
        float weight;
        i32 previousTime;  // -1: previous untouched
    } cases[] = {
        {0, 0, 3000, 0.35f, 100000},
        {0, 0, 95000, 0.25f, 0},
        {0, 0, 0, 0.5f, 100000},
        {0, 0, 50000, 0.0f, -1},
        {0, MDL_PLAY_NO_LOOP, 3000, 0.0f, -1},
        {3, 0, 3000, 0.0f, -1},  // 0.2 s loop
        {1, 0, 103000, 0.0f, -1},  // loops from an offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Cut(c.index, c.time);
        m_m->current.flags = c.flags;
        m_m->previous = {};
        m_m->blendWeight = 0.5f;
        EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 0), c.weight);
        if (c.previousTime < 0) {
            EXPECT_EQ(m_m->previous.sequence, nullptr);
            continue;
        }
        EXPECT_EQ(m_m->previous.sequence, Seq(c.index));
        EXPECT_EQ(m_m->previous.time, c.previousTime);
        EXPECT_EQ(m_m->blendWeight, 0.0f);
    }
}

TEST_F(MdlSeqTest, TimedOverlays) {
    Cut(0, 0);
    ModelPlaySequenceTimed(m_h, 3, 0.125f, 1.0f, 0.2f, 0.3f, 0.8f);
    EXPECT_NE(m_m->stateFlags & MDL_STATE_BLENDING, 0u);
    EXPECT_EQ(m_m->previous.sequence, Seq(3));
    EXPECT_EQ(m_m->previous.time, 12500);
    EXPECT_EQ(m_m->blendDuration, 100000);
    EXPECT_EQ(m_m->blendFadeIn, 20000);
    EXPECT_EQ(m_m->blendFadeOut, 30000);
    // A second one is ignored.
    ModelPlaySequenceTimed(m_h, 1, 0, 0.5f, 0, 0, 1.0f);
    EXPECT_EQ(m_m->previous.sequence, Seq(3));
    // The envelope: rising, flat, falling.
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 10000), 0.4f);
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 40000), 0.8f);
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 35000), 0.4f);
    // A sequence played below half weight takes over within a x 0.2 s,
    // counted from now.
    ModelApiPlaySequence(m_h, 0x20, 0);
    EXPECT_EQ(m_m->previous.sequence, Seq(0));
    EXPECT_FLOAT_EQ(m_m->blendWeight, 0.6f);
    EXPECT_EQ(m_m->blendDuration, 8000);
    EXPECT_EQ(m_m->blendFadeOut, 8000);
    EXPECT_EQ(m_m->blendFadeIn, 0);
    EXPECT_EQ(m_m->blendElapsed, 0);
    EXPECT_NE(m_m->stateFlags & MDL_STATE_BLENDING, 0u);
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(m_m, 4000), 0.3f);
    EXPECT_EQ(ModelAdvanceSequences(m_m, 4000), 0.0f);
    EXPECT_EQ(m_m->stateFlags & MDL_STATE_BLENDING, 0u);
    EXPECT_EQ(m_m->blendDuration, 0);

    // At half weight or more the overlay runs on unchanged.
    ModelPlaySequenceTimed(m_h, 3, 0, 1.0f, 0.0f, 0.0f, 0.6f);
    ModelAdvanceSequences(m_m, 10000);
    ModelApiPlaySequence(m_h, 0x10, 0);
    EXPECT_EQ(m_m->previous.sequence, Seq(3));
    EXPECT_EQ(m_m->blendDuration, 100000);
    EXPECT_EQ(m_m->blendElapsed, 10000);
    // A cut ends it.
    ModelApiPlaySequence(m_h, 0x10, MDL_PLAY_CUT);
    EXPECT_EQ(m_m->stateFlags & MDL_STATE_BLENDING, 0u);

    EXPECT_DEATH(ModelPlaySequenceTimed(m_h, 0, 0, 1, 0, 0, 0.0f), "");
    EXPECT_DEATH(ModelPlaySequenceTimed(m_h, 0, 0, 1, 0, 0, 1.5f), "");
    EXPECT_DEATH(ModelPlaySequenceTimed(m_h, 0, 0, 0.4f, 0.2f, 0.3f, 1.0f), "");
    EXPECT_DEATH(ModelPlaySequenceTimed(m_h, 8, 0, 1, 0, 0, 1.0f), "");
}

TEST_F(MdlSeqTest, EventsFireOverHalfOpenWindows) {
    Cut(0, 0);
    ModelAdvanceSequences(m_m, 30000);  // timed action at 20000: kind 0, no string 7
    ModelAdvanceSequences(m_m, 30000);  // kind 1 at 60000 does nothing
    ModelAdvanceSequences(m_m, 50000);  // wraps to 10000
    ModelAdvanceSequences(m_m, 10000);  // ends exactly at 20000: the action waits
    ModelAdvanceSequences(m_m, 1);
    EXPECT_EQ(F().calls,
              (std::vector<std::string>{"sounds 0 0 30000", "sounds 0 30000 60000",
                                        "sounds 0 60000 100000", "sounds 0 0 10000",
                                        "sounds 0 10000 20000", "sounds 0 20000 20001"}));
    const std::u16string line = u"Model: link action 7 of '/m/seq' names no file";
    EXPECT_EQ(Lines(2), (std::vector<std::u16string>{line, line}));
    // Sound events are relative to the start, timed actions absolute.
    F().calls.clear();
    F().log.clear();
    Cut(1, 140000);
    ModelAdvanceSequences(m_m, 20000);
    EXPECT_EQ(F().calls, (std::vector<std::string>{"sounds 1 40000 60000"}));
    EXPECT_EQ(Lines(2), (std::vector<std::u16string>{
                            u"Model: link action 8 of '/m/seq' names no file"}));
    // A silent model fires no sound events; its actions still run.
    F().calls.clear();
    F().log.clear();
    const HModel silent = Make(u"/m/seq", MDL_STATE_SILENT);
    ModelObject* s = ModelFromHandle(silent);
    F().calls.clear();
    ModelAdvanceSequences(s, 30000);
    EXPECT_TRUE(F().calls.empty());
    EXPECT_EQ(Lines(2), (std::vector<std::u16string>{line}));
}

TEST_F(MdlSeqTest, Layers) {
    ModelAddLayer(m_h, 0x20, 1.5f, 0);
    ASSERT_EQ(m_m->layers.Count(), 2u);
    EXPECT_EQ(m_m->layers[0].bone, 0u);
    EXPECT_EQ(m_m->layers[1].bone, 2u);
    EXPECT_EQ(m_m->layers[0].weight, 1.0f);
    EXPECT_EQ(m_m->layers[0].play.sequence, Seq(1));
    EXPECT_EQ(m_m->layers[0].play.time, 100000);
    // Added again: not duplicated, flags and time reset (time kept with 0x10).
    m_m->layers[0].play.time = m_m->layers[1].play.time = 200000;
    ModelAddLayer(m_h, 0x20, 0.5f, MDL_PLAY_KEEP);
    EXPECT_EQ(m_m->layers.Count(), 2u);
    EXPECT_EQ(m_m->layers[0].play.time, 200000);
    ModelAddLayer(m_h, 0x20, 0.5f, MDL_PLAY_NO_LOOP);
    EXPECT_EQ(m_m->layers.Count(), 2u);
    EXPECT_EQ(m_m->layers[1].play.time, 100000);
    EXPECT_EQ(m_m->layers[1].play.flags, u32(MDL_PLAY_NO_LOOP));
    EXPECT_EQ(m_m->layers[1].weight, 1.0f);
    // Another key's bone goes in its place by bone.
    ModelAddLayer(m_h, 0x30, -1.0f, MDL_PLAY_FROZEN);
    ASSERT_EQ(m_m->layers.Count(), 3u);
    EXPECT_EQ(m_m->layers[1].bone, 1u);
    EXPECT_EQ(m_m->layers[1].play.sequence, Seq(3));
    EXPECT_EQ(m_m->layers[1].weight, 0.0f);
    // Keys without deformers or without entries.
    ModelAddLayer(m_h, 0x10, 1.0f, 0);
    ModelAddLayer(m_h, 0x99, 1.0f, 0);
    EXPECT_EQ(Lines(0), (std::vector<std::u16string>{
                            u"model /m/seq has no deformers for sequence 0x10:0",
                            u"model /m/seq has no deformers for sequence 0x99"}));
    EXPECT_EQ(m_m->layers.Count(), 3u);

    // A weight set later reaches both layers of the key, held to 0..1;
    // another key's layer keeps its own.
    for (const auto& [given, kept] : {std::pair{0.25f, 0.25f}, {3.0f, 1.0f}, {-2.0f, 0.0f}, {NAN, 0.0f}}) {
        ModelSetLayerWeight(m_h, 0x20, given);
        EXPECT_EQ(m_m->layers[0].weight, kept) << given;
        EXPECT_EQ(m_m->layers[2].weight, kept) << given;
        EXPECT_EQ(m_m->layers[1].weight, 0.0f) << given;
    }
    ModelSetLayerWeight(m_h, 0x99, 0.5f);  // no such sequence: nothing
    ModelSetLayerWeight(m_h, 0x20, 1.0f);

    ModelSetLayerTime(m_h, 0x20, 0.25f);
    EXPECT_EQ(m_m->layers[0].play.time, 150000);
    EXPECT_EQ(m_m->layers[2].play.time, 150000);
    EXPECT_EQ(m_m->layers[1].play.time, 0);
    // The non-looping layers leave at their end; the frozen one stays and
    // keeps the model dirty.
    Cut(4, 5000, MDL_PLAY_FROZEN);
    ModelAdvanceSequences(m_m, 150000);
    EXPECT_EQ(m_m->layers.Count(), 3u);
    m_m->stateFlags &= ~u32(MDL_STATE_DIRTY);
    ModelAdvanceSequences(m_m, 1);
    ASSERT_EQ(m_m->layers.Count(), 1u);
    EXPECT_EQ(m_m->layers[0].play.sequence, Seq(3));
    m_m->stateFlags &= ~u32(MDL_STATE_DIRTY);
    ModelAdvanceSequences(m_m, 1);
    EXPECT_NE(m_m->stateFlags & MDL_STATE_DIRTY, 0u);
    ModelRemoveLayer(m_h, 0x20);
    EXPECT_EQ(m_m->layers.Count(), 1u);
    ModelRemoveLayer(m_h, 0x30);
    EXPECT_EQ(m_m->layers.Count(), 0u);
}

TEST_F(MdlSeqTest, ChildrenFollowTheirParent) {
    const HModel a = Make(u"/m/seq");  // at the plain attach point
    const HModel b = Make(u"/m/seq");  // at 0x8EBF: keeps its time
    const HModel own = Make(u"/m/seq");
    ModelObject *am = ModelFromHandle(a), *bm = ModelFromHandle(b), *om = ModelFromHandle(own);
    ASSERT_TRUE(ModelLink(m_h, kAttach, a, 0));
    ASSERT_TRUE(ModelLink(m_h, MDL_ATTACH_KEEP_SEQUENCE, b, 0));
    ASSERT_TRUE(ModelLink(m_h, kAttach, own, MDL_LINK_OWN_SEQUENCES));
    EXPECT_EQ(am->current.flags, u32(MDL_PLAY_CUT));
    bm->current.time = 77;
    ModelApiPlaySequence(m_h, 0x10, MDL_PLAY_FROZEN);
    EXPECT_EQ(m_m->current.flags, u32(MDL_PLAY_FROZEN));
    EXPECT_EQ(am->current.sequence, Seq(0));
    EXPECT_EQ(am->current.flags, u32(MDL_PLAY_CUT));
    EXPECT_EQ(am->current.time, 0);
    EXPECT_EQ(bm->current.time, 77);  // the same entry with 0x10
    EXPECT_EQ(bm->current.flags, u32(MDL_PLAY_CUT | MDL_PLAY_KEEP));
    ModelApiPlaySequence(m_h, 0x20, 0);
    EXPECT_EQ(am->current.sequence, Seq(1));
    EXPECT_EQ(bm->current.sequence, Seq(1));
    EXPECT_EQ(om->current.sequence, Seq(0));
    ModelPlaySequenceTimed(m_h, 3, 0, 1.0f, 0, 0, 1.0f);
    EXPECT_EQ(am->current.sequence, Seq(3));
}

TEST_F(MdlSeqTest, Queries) {
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(m_h, 0, &info);
    EXPECT_EQ(info.key, 0x10u);
    EXPECT_FLOAT_EQ(info.seconds, 1.0f);
    EXPECT_EQ(info.info, 0x77u);
    ModelGetSequenceInfo(m_h, 2, &info);
    EXPECT_EQ(info.key, 0x20u);
    EXPECT_FLOAT_EQ(info.seconds, 1.0f);
    info = {};
    ModelGetSequenceInfo(m_h, 99, &info);
    EXPECT_EQ(info.key, 0x10u);
    EXPECT_EQ(Lines(2), (std::vector<std::u16string>{
                            u"Attempt to query invalid sequence 99 on model /m/seq"}));
    TArray<u32> keys;
    keys.Push(5);
    ModelGetSequenceKeys(m_h, &keys);
    EXPECT_EQ(std::vector<u32>(keys.begin(), keys.end()),
              (std::vector<u32>{5, 0x10, 0x20, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}));
    u32 count = 99;
    EXPECT_EQ(ModelGetSequenceEvents(m_h, 8, &count), nullptr);
    EXPECT_EQ(count, 0u);
    ModelGetSequenceEvents(m_h, 0, &count);
    EXPECT_EQ(count, 0u);
    // An empty table leaves the outputs alone.
    const HModel empty = Make(ArchiveName(0x99));
    info = {1, 2.0f, 3};
    ModelGetSequenceInfo(empty, 0, &info);
    EXPECT_EQ(info.key, 1u);
    EXPECT_EQ(info.info, 3u);
}

}  // namespace
