// The effect icons' floater on its built-in tracks, sized by its frame, and
// the maintained effect's three-line tooltip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmEffectFloat.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace gm_effect_float_test {

using namespace ctltest;

class EffectFloat : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        icon = Make(parent, 0, 3);
        names[icon] = "icon";
        FrFrameSetRect(icon, {100, 100}, {64, 64});
        material = FrGr().buildColorMaterial(0xFFFFFFFF, 0);
    }
    void TearDown() override {
        HandleCloseSafe(material);
        FrFrameDestroy(parent);
        CtlTest::TearDown();
    }
    FrHandle Floater(bool compact) {
        const float rect[4] = {0, 0, 1, 1};
        const FrHandle f = GmEffectFloaterCreateOver(icon, 1, compact, material, rect);
        names[f] = "F";
        FrFrameSetRect(f, {0, 0}, {64, 64});
        return f;
    }
    static void Tick(float dt) {
        const FrTickRecord r{dt, dt};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
    // The drawn quad's {left, bottom, right, top} and alpha byte.
    std::vector<float> Drawn(FrHandle f) {
        Paint();
        const std::vector<RecModel*> m = Models(f, GM_FLOATER_LAYER);
        if (m.size() != 1)
            return {};
        const std::vector<float>& v = m[0]->geosets.at(0)->vertices;
        const size_t stride = v.size() / 4;
        float l = v[0], b = v[1], r = v[0], t = v[1];
        for (size_t k = 0; k < v.size(); k += stride) {
            l = std::min(l, v[k]);
            r = std::max(r, v[k]);
            b = std::min(b, v[k + 1]);
            t = std::max(t, v[k + 1]);
        }
        return {l, b, r, t, float(m[0]->colour[3])};
    }
    u32 Finished() {
        u32 n = 0;
        for (const std::string& s : TakeNotes())
            n += s == "F6";
        return n;
    }

    FrHandle parent = 0, icon = 0;
    HGrMaterial material = nullptr;
};

// The built-in tracks: a quarter of the icon, invisible, at the start; four
// times (1.6 times compact) and opaque at 0.2 s; the icon's size at 0.5 s,
// when the parent hears once that it is done. The quad stays centred.
TEST_F(EffectFloat, BuiltInTracks) {
    const struct {
        bool compact;
        float peak;
    } kinds[] = {{false, 4.0f}, {true, 1.6f}};
    for (const auto& k : kinds) {
        const FrHandle f = Floater(k.compact);
        const GmEffectFloater* r = GmEffectFloaterOf(f);
        ASSERT_TRUE(r);
        EXPECT_FLOAT_EQ(r->endTime, 0.5f);
        const struct {
            float dt, alpha, scale;
            u32 finished;
        } steps[] = {{0, 0, 0.25f, 0}, {0.2f, 1, k.peak, 0}, {0.15f, 1, -1, 0}, {0.15f, 1, 1.0f, 1}, {0.1f, 1, 1.0f, 0}};
        for (const auto& s : steps) {
            if (s.dt > 0)
                Tick(s.dt);
            EXPECT_NEAR(r->opacity, s.alpha, 1e-5) << k.compact << " " << r->time;
            if (s.scale > 0) {
                EXPECT_NEAR(r->size, s.scale, 1e-5) << k.compact << " " << r->time;
                const std::vector<float> q = Drawn(f);
                if (s.alpha == 0) {
                    EXPECT_TRUE(q.empty() || q[4] == 0);
                } else {
                    ASSERT_EQ(q.size(), 5u);
                    const float half = 32 * s.scale;
                    EXPECT_NEAR(q[0], 32 - half, 1.0f);
                    EXPECT_NEAR(q[2], 32 + half, 1.0f);
                    EXPECT_NEAR(q[1], 32 - half, 1.0f);
                    EXPECT_NEAR(q[3], 32 + half, 1.0f);
                    EXPECT_EQ(q[4], std::round(255 * s.alpha));
                }
            }
            EXPECT_EQ(Finished(), s.finished) << k.compact << " " << r->time;
        }
        FrFrameDestroy(f);
    }
}

// A tick far past the end stops at the end, draws the final state and
// tells the parent once.
TEST_F(EffectFloat, TickPastTheEnd) {
    const FrHandle f = Floater(false);
    Tick(7.0f);
    const GmEffectFloater* r = GmEffectFloaterOf(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->time, 0.5f);
    EXPECT_NEAR(r->size, 1.0f, 1e-6);
    EXPECT_NEAR(r->opacity, 1.0f, 1e-6);
    const std::vector<float> q = Drawn(f);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[4], 255);
    EXPECT_EQ(Finished(), 1u);
    Tick(1.0f);
    EXPECT_EQ(Finished(), 0u);
}

// A first key with a time or a mode of its own still starts at 0 in step
// mode; an unordered rectangle or a track without keys ends the process.
TEST_F(EffectFloat, FirstKeyAndBadRecords) {
    const GmEffectFloaterKey alpha[] = {{0.4f, 1, 1.0f}};
    const GmEffectFloaterKey2 offset[] = {{0.3f, 2, {0.5f, 0.5f}}};
    const GmEffectFloaterKey scale[] = {{0.3f, 3, 2.0f}, {0.2f, 1, 4.0f}};
    GmEffectFloaterCreate c{material, {0, 0, 1, 1}, {1, 1}, alpha, 1, offset, 1, scale, 2};
    const FrHandle f = FrFrameCreate(icon, 0x480, 1, GmEffectFloaterProc, FrParam(&c), nullptr);
    const GmEffectFloater* r = GmEffectFloaterOf(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sizeKeys[0].time, 0.0f);
    EXPECT_EQ(r->sizeKeys[0].kind, 0u);
    EXPECT_FLOAT_EQ(r->endTime, 0.2f);
    EXPECT_FLOAT_EQ(r->size, 2.0f);
    Tick(0.1f);
    EXPECT_FLOAT_EQ(r->size, 3.0f);
    FrFrameDestroy(f);

    GmEffectFloaterCreate unordered = c;
    unordered.texRect[0] = 0.8f;
    unordered.texRect[2] = 0.2f;
    EXPECT_FR_FATAL(FrFrameCreate(icon, 0x480, 2, GmEffectFloaterProc, FrParam(&unordered), nullptr),
                    "GmEffectFloat");
    GmEffectFloaterCreate empty = c;
    empty.sizeCount = 0;
    EXPECT_FR_FATAL(FrFrameCreate(icon, 0x480, 2, GmEffectFloaterProc, FrParam(&empty), nullptr),
                    "GmEffectFloater");
}

// --- Upkeep tooltip ------------------------------------------------------------

const TextWord* NameOf(AgentId agent) {
    return agent == 31 ? TextEncodeId(4321) : nullptr;
}
const GmUpkeepInfoNeighbours kCharacters = {
    [](AgentId agent) -> u32 { return agent == 31 || agent == 32 ? GM_UPKEEP_CHARACTER_VIEW : 200; },
    NameOf,
};

class UpkeepTip : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        GmUpkeepInfoSetNeighbours(&kCharacters);
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        GmUpkeepInfoSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    static std::u16string Stored(FrHandle text) {
        TArray<char16_t> s;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&s));
        return std::u16string(s.Ptr(), s.Count());
    }
    std::u16string Coded(const TextWord* t) {
        const FrHandle ref = FrFrameCreate(parent, 0, 99, CtlTextProc, 0, nullptr);
        CtlTextSetText(ref, t);
        const std::u16string out = Stored(ref);
        FrFrameDestroy(ref);
        return out;
    }
    static u32 Colour(FrHandle text) {
        u32 c = 0;
        FrFrameSend(text, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&c));
        return c;
    }
    FrHandle parent = 0;
};

// The three lines: the skill's name in its colour, the agent's name for a
// character (text 704 for anything else, or a character without a name),
// and the fixed hint; stacked from the top in child order, the measure
// adding their heights.
TEST_F(UpkeepTip, LinesByTarget) {
    const u32 skill = 7;
    const struct {
        AgentId target;
        bool named;
    } cases[] = {{31, true}, {40, false}, {32, false}, {0, false}};
    for (const auto& c : cases) {
        const GmUpkeepInfoBlock b{5, skill, c.target};
        const FrHandle tip = FrFrameCreate(parent, 0, 1, GmUpkeepInfoProc, FrParam(&b), nullptr);
        ASSERT_TRUE(FrFrameIsValid(tip));
        FrHandle lines[3];
        for (u32 i = 0; i < 3; ++i) {
            lines[i] = FrFrameGetChild(tip, i);
            ASSERT_TRUE(lines[i]) << i;
        }
        EXPECT_EQ(Colour(lines[0]), 0xFFFFFF80u);
        EXPECT_EQ(Colour(lines[1]), 0xFFFFFFFFu);
        EXPECT_EQ(Colour(lines[2]), 0xFFFFFFFFu);
        EXPECT_EQ(Stored(lines[0]), Coded(TextEncodeId(ConstSkillGet(skill)->name)));
        EXPECT_EQ(Stored(lines[1]), Coded(c.named ? TextEncodeId(4321) : TextEncodeId(704))) << c.target;
        EXPECT_EQ(Stored(lines[2]), Coded(TextEncodeId(1114)));

        // The lines stack from the top in child order, each on the one
        // before, and the measure grows by exactly what a line grows.
        auto measure = [&](float* sum) {
            *sum = 0;
            for (FrHandle l : lines) {
                FrSize s{0, 0};
                FrFrameMeasure(&s, l, FrSize{400, 400});
                *sum += s.height;
            }
            FrSize want{0, 0};
            FrFrameMeasure(&want, tip, FrSize{400, 400});
            return want.height;
        };
        for (FrHandle l : lines)
            CtlTextSetPlainText(l, u"Line");
        float sum1 = 0, sum2 = 0;
        const float h1 = measure(&sum1);
        CtlTextSetPlainText(lines[1], u"Line\nand another");
        const float h2 = measure(&sum2);
        EXPECT_GT(sum2, sum1);
        EXPECT_FLOAT_EQ(h2 - h1, sum2 - sum1);
        FrFrameSetRect(tip, {0, 0}, {200, 100});
        Paint();
        float previousBottom = -1;
        for (FrHandle l : lines) {
            FrPoint at;
            FrSize size, room;
            u32 flags = 0;
            FrFrameGetGeometry(l, &at, &size, &room, &flags);
            EXPECT_GT(size.height, 0);
            if (previousBottom >= 0) {
                EXPECT_FLOAT_EQ(at.y + size.height, previousBottom);
            }
            previousBottom = at.y;
        }
        FrFrameDestroy(tip);
    }
    // A skill id from the server beyond the table leaves the name empty.
    const GmUpkeepInfoBlock far{5, 0xFFFFFF, 40};
    const FrHandle tip = FrFrameCreate(parent, 0, 1, GmUpkeepInfoProc, FrParam(&far), nullptr);
    ASSERT_TRUE(FrFrameGetChild(tip, 0));
    const FrHandle blank = FrFrameCreate(parent, 0, 98, CtlTextProc, 0, nullptr);
    EXPECT_EQ(Stored(FrFrameGetChild(tip, 0)), Stored(blank));
    FrFrameDestroy(blank);
    FrFrameDestroy(tip);
}

}  // namespace gm_effect_float_test
