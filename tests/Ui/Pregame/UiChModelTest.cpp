// The pre-game character model over a recorded composite and model service:
// appearance in place or rebuilt, rows and random sequences, the fade, the
// random start, the starter outfit and the release of what it holds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Ui/Pregame/UiChModel.h"

namespace UiChModelTest {
namespace {

using Lines = std::vector<std::string>;

struct World {
    Lines log;
    u32 next = 100;
    u32 acceptInPlace = 0;
    std::vector<u32> randoms;  // answered in turn, then 0
    std::map<u32, std::pair<u32, u32>> runs;  // key -> first, count
    std::map<uintptr_t, i32> open;  // handle -> references
    void L(const std::string& s) { log.push_back(s); }
    Lines With(const std::string& p) const {
        Lines out;
        for (const std::string& l : log)
            if (l.rfind(p, 0) == 0)
                out.push_back(l);
        return out;
    }
};
World* g = nullptr;
std::string N(u64 v) {
    return std::to_string(v);
}
HandleRecord* Make() {
    const uintptr_t h = g->next++;
    g->open[h] = 1;
    return reinterpret_cast<HandleRecord*>(h);
}
std::string Id(HandleRecord* h) {
    return N(reinterpret_cast<uintptr_t>(h));
}

const UiChModelOps kOps = {
    [](u32 appearance, const float*, HModel* main) -> HCompositePlayer {
        HandleRecord* c = Make();
        *main = Make();
        g->L("composite " + Id(c) + " model " + Id(*main) + " appearance " + N(appearance));
        return c;
    },
    [](HCompositePlayer, u32 appearance, float* scale) -> u32 {
        if (scale)
            *scale = (appearance >> 1 & 0xF) == 8 ? 0.5f : 2.0f;
        return g->acceptInPlace;
    },
    [](HCompositePlayer, u32 item, const UiChDye* dye, u32 flag) {
        g->L("item " + N(item) + " dye " + N(dye->words[0]) + " flag " + N(flag));
    },
    [](HCompositePlayer) { g->L("clear items"); },
    [](HCompositePlayer c) { g->L("default " + Id(c)); },
    [](HCompositePlayer, HModel, const u32* e, u32 slot) { g->L("equip " + N(slot) + " " + N(e[slot])); },
    [](HandleRecord* h) { --g->open[reinterpret_cast<uintptr_t>(h)]; },
    [](HandleRecord* h) {
        ++g->open[reinterpret_cast<uintptr_t>(h)];
        return h;
    },
    [](u32) -> HModel { return Make(); },
    [](HModel) -> u32 { return 1; },
    [](HModel) -> u32 { return 5; },
    [](HModel p, u32 at, HModel c) { g->L("link " + Id(p) + " " + N(at) + " " + Id(c)); },
    [](HModel p, u32 at, HModel c) { g->L("unlink " + Id(p) + " " + N(at) + " " + Id(c)); },
    [](HModel, const float*, const float*) {},
    [](HModel, u32 opacity) { g->L("opacity " + N(opacity)); },
    [](HModel, TArray<HGrModel>* out, float seconds) {
        g->L("update " + std::to_string(seconds).substr(0, 4));
        // The library's own handle: the caller takes a reference of its own.
        out->SetCount(out->Count() + 1);
        out->Last() = Make();
        g->open[reinterpret_cast<uintptr_t>(out->Last())] = 0;
    },
    [](HModel, u32 effect, u32 on) { g->L("effect " + N(effect) + " " + N(on)); },
    [](HModel, u32, TArray<float>*, TArray<float>*) {},
    [](HModel) { return 2.0f; },
    [](HModel, u32 key, u32* first, u32* count) {
        auto it = g->runs.find(key);
        *first = it == g->runs.end() ? 0 : it->second.first;
        *count = it == g->runs.end() ? 0 : it->second.second;
    },
    [](HModel, u32) { return 2.0f; },
    [](HModel, u32 index, u32 flags) { g->L("play " + N(index) + " flags " + N(flags)); },
    [](const HGrModel*, u32 count) { return 10.0f * float(count); },
    []() -> u32 {
        if (g->randoms.empty())
            return 0;
        const u32 v = g->randoms.front();
        g->randoms.erase(g->randoms.begin());
        return v;
    },
    [](u32 index, UiChDye* out) { *out = UiChDye{{1000 + index, 0, 0, 0}}; },
    [](u32 campaign, u32 profession, u32 slot, u32* flag) -> u32 {
        *flag = slot;
        return slot == 2 ? 0 : campaign * 100 + profession * 10 + slot;
    },
};

class ChModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = new World;
        UiChModelSetOps(&kOps);
        m = UiChModelCreate();
    }
    void TearDown() override {
        if (m)
            UiChModelRelease(m);
        for (const auto& [h, refs] : g->open)
            EXPECT_EQ(refs, 0) << "handle " << h << " left open";
        UiChModelSetOps(nullptr);
        delete g;
        g = nullptr;
    }
    CUiChModel* m = nullptr;
};

TEST_F(ChModelTest, AppearanceInPlaceOrRebuiltWithRowOneRestarted) {
    g->runs[0x8985FC38] = {4, 3};
    g->randoms = {0, 2};  // the key of the row, then the sequence of the run
    UiChModelSetAppearance(m, 0x10);
    EXPECT_EQ(g->With("play"), (Lines{"play 6 flags 0"}));
    // Taken in place: nothing is rebuilt.
    g->acceptInPlace = 1;
    g->log.clear();
    UiChModelSetAppearance(m, 0x12);
    EXPECT_TRUE(g->log.empty());
    EXPECT_EQ(m->appearance, 0x12u);
    // Not taken: a new composite and model, row 1 again with flags 2 and one
    // update by the reset elapsed time.
    g->acceptInPlace = 0;
    UiChModelSetActive(m);
    g->log.clear();
    UiChModelSetAppearance(m, 0x14);
    EXPECT_EQ(g->log, (Lines{"composite 102 model 103 appearance 20", "default 102", "play 4 flags 2", "update 0.00"}));
    // A row with one unknown key plays sequence 0; an empty row falls back to row 1.
    const u32 unknown = 77;
    UiChModelSetRowKeys(m, 0, 1, &unknown);
    g->log.clear();
    UiChModelPlayRow(m, 0, 16);
    UiChModelSetRowKeys(m, 2, 0, nullptr);
    UiChModelPlayRow(m, 2, 16);
    EXPECT_EQ(g->With("play"), (Lines{"play 0 flags 16", "play 4 flags 16"}));
}

TEST_F(ChModelTest, FadeOpacityZeroAndRandomStart) {
    UiChModelSetAppearance(m, 1);
    m->targetOpacity = 0;
    TArray<HGrModel> out;
    g->log.clear();
    // 4 per second: 0.1 s takes 0.4 off; the model still draws.
    UiChModelUpdate(m, 0.1f, &out);
    EXPECT_EQ(g->log, (Lines{"opacity 153", "update 0.10"}));
    EXPECT_EQ(out.Count(), 1u);
    // At 0 nothing is drawn, though time and the fade go on.
    g->log.clear();
    UiChModelUpdate(m, 0.5f, nullptr);
    EXPECT_EQ(g->log, (Lines{"opacity 0"}));
    EXPECT_EQ(m->drawn.Count(), 0u);
    EXPECT_FLOAT_EQ(m->elapsed, 0.6f);
    // The random start: 30 % into the 2-second sequence.
    m->targetOpacity = 1;
    UiChModelRandomizeStart(m);
    g->randoms = {130};
    g->log.clear();
    UiChModelUpdate(m, 1.0f, nullptr);
    EXPECT_EQ(g->log, (Lines{"opacity 255", "update 0.60"}));
    EXPECT_FLOAT_EQ(m->elapsed, 0.6f);
    EXPECT_EQ(m->flags & 1, 0u);
}

TEST_F(ChModelTest, StarterOutfitTakesADefaultDye) {
    UiChModelSetAppearance(m, 3u << 20);
    const UiChDye own{{1005, 0, 0, 0}}, odd{{7, 0, 0, 0}};
    g->log.clear();
    UiChModelDressDefault(m, 2, &own);
    EXPECT_EQ(g->log, (Lines{"clear items", "item 230 dye 1005 flag 0", "item 231 dye 1005 flag 1",
                             "item 233 dye 1005 flag 3"}));
    g->randoms = {11};
    g->log.clear();
    UiChModelDressDefault(m, 2, &odd);
    EXPECT_EQ(g->With("item 230"), (Lines{"item 230 dye 1003 flag 0"}));
}

TEST_F(ChModelTest, ReferencesExtentLinkAndRelease) {
    UiChModelSetAppearance(m, 0x10);
    UiChModelLinkFile(m, 1234);
    EXPECT_EQ(g->With("link"), (Lines{"link 101 5 102"}));
    UiChModelSetEquipment(m, 55, 1);
    EXPECT_EQ(g->With("equip"), (Lines{"equip 1 55"}));
    m->highlight = 1;
    UiChModelApplyHighlight(m);
    EXPECT_EQ(g->With("effect"), (Lines{"effect 4 1"}));
    UiChModelUpdate(m, 0.1f, nullptr);
    float extent[2] = {}, raw = 0;
    UiChModelGetExtent(m, extent, &raw);
    EXPECT_FLOAT_EQ(raw, 10.0f);
    EXPECT_FLOAT_EQ(extent[0], 2.5f);   // e / s x factor(-8)
    EXPECT_FLOAT_EQ(extent[1], 10.0f);  // e / s x factor(7)
    UiChModelSetActive(m);
    UiChModelAddRef(m);
    UiChModelRelease(m);
    EXPECT_TRUE(g->With("unlink").empty());
    g->log.clear();
    UiChModelRelease(m);
    m = nullptr;
    EXPECT_EQ(g->log, (Lines{"default 0", "unlink 101 5 102"}));
    EXPECT_EQ(UiChModelGetActive(), nullptr);
}

}  // namespace
}  // namespace UiChModelTest
