// The store background: its targets by state and theme, frame-rate
// independent cross-fades, capped model alphas and the band over the shops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlModel.h"
#include "Sound/SndMusic.h"
#include "Ui/StoreVendorTemplates/Store/StoreBackground.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace storebackgroundtest {

namespace {

using frtest::ModelOf;
using frtest::Rec;

// The theme table written out id by id: {model, blue, green, red, music}.
struct Expect {
    u32 model, blue, green, red;
    u32 music;  // 0: unchanged
};
// The ranges include both ends: 28 falls in the second group, while 30 is in none and gets model
// 99, which tells the caller to use the state's row.
Expect ThemeOf(u32 id) {
    auto in = [id](std::initializer_list<std::pair<u32, u32>> ranges) {
        for (auto [a, b] : ranges)
            if (id >= a && id <= b)
                return true;
        return false;
    };
    if (in({{0, 6}, {27, 27}, {31, 36}, {43, 48}}))
        return {0, 4, 16, 97, 0xA916DEDA};
    if (in({{7, 13}, {28, 28}}))
        return {1, 95, 66, 22, 0x41BDBC26};
    if (in({{14, 15}, {29, 29}}))
        return {3, 113, 63, 106, 0x6838B489};
    if (in({{16, 17}}))
        return {2, 60, 25, 39, 0xF1145736};
    return {99, 0, 0, 0, 0};
}
// Indexed by state. The music is 0 throughout, as a state by itself leaves the music alone.
const Expect kStates[11] = {
    {0, 4, 16, 97, 0},  {4, 95, 66, 22, 0}, {0, 42, 41, 71, 0}, {0, 4, 16, 97, 0},  {0, 0, 51, 153, 0}, {0, 37, 75, 43, 0},
    {0, 0, 51, 153, 0}, {2, 60, 25, 39, 0}, {0, 77, 37, 26, 0}, {1, 95, 66, 22, 0}, {4, 37, 75, 43, 0},
};

// Differs from every music value in the tables, so finding it afterwards shows that the music was
// not set.
constexpr i32 kUntouched = 0x1234567;

TEST(StoreBackgroundTest, TargetsFollowTheStateOrTheThemeAndSetTheMusic) {
    // The upper bound is included, so each state is also tried with the no-theme value.
    for (i32 state = 0; state < 11; ++state)
        for (u32 theme = 0; theme <= STORE_BG_NO_THEME; ++theme) {
            StoreBackground bg{};
            StoreBackgroundInit(&bg);
            bg.themeProduct = theme;
            // Set again in each round, or music left by the round before could pass for this
            // round's result.
            SndMusicSetState(1, kUntouched);
            StoreBackgroundTarget(&bg, state);
            Expect want = ThemeOf(theme);
            // State 8 never follows the theme; an unthemed id takes the state's row.
            if (state == 8 || want.model == 99)
                want = kStates[state];
            const std::string where = "state " + std::to_string(state) + " theme " + std::to_string(theme);
            EXPECT_EQ(bg.colourTarget[0], float(want.blue)) << where;
            EXPECT_EQ(bg.colourTarget[1], float(want.green)) << where;
            EXPECT_EQ(bg.colourTarget[2], float(want.red)) << where;
            for (u32 m = 0; m < STORE_BG_MODELS; ++m)
                EXPECT_EQ(bg.weights[m].target, m == want.model ? 1.0f : 0.0f) << where << " model " << m;
            if (want.music) {
                EXPECT_EQ(SndMusicGetState(), 4) << where;
                EXPECT_EQ(u32(SndMusicGetState2()), want.music) << where;
            } else {
                EXPECT_EQ(SndMusicGetState2(), kUntouched) << where;
            }
        }
}

// Each rate runs for one second in all: 10, 60 or 240 ticks. A fixed share per tick would fail
// here: taking a tenth each time leaves about 0.35 of the way after 10 ticks but almost nothing
// after 240.
TEST(StoreBackgroundTest, CrossFadesCoverTheSameWayInASecondAtAnyTickRate) {
    float weight[3], colour[3], other[3];
    const u32 rates[3] = {10, 60, 240};
    for (u32 r = 0; r < 3; ++r) {
        StoreBackground bg{};
        StoreBackgroundInit(&bg);
        StoreBackgroundTarget(&bg, 9);  // model 1, colour {95, 66, 22}
        for (u32 k = 0; k < rates[r]; ++k)
            StoreBackgroundTick(&bg, 1.0f / float(rates[r]));
        weight[r] = bg.weights[1].value;
        other[r] = bg.weights[0].value;
        // The share of the way covered from the starting value 1 to the target 95; a blue of 48
        // would give 47 / 94 = 0.5. The bounds below let the colour lag behind the weight.
        colour[r] = (bg.colour[0] - 1.0f) / (95.0f - 1.0f);
        EXPECT_GT(weight[r], 0.99f) << rates[r];
        EXPECT_LE(weight[r], 1.0f) << rates[r];
        EXPECT_GT(colour[r], 0.5f) << rates[r];
        EXPECT_LT(colour[r], 1.0f) << rates[r];
    }
    for (u32 r = 1; r < 3; ++r) {
        EXPECT_NEAR(weight[r], weight[0], 1e-3) << rates[r];
        EXPECT_NEAR(colour[r], colour[0], 1e-3) << rates[r];
        EXPECT_NEAR(other[r], other[0], 1e-3) << rates[r];
    }
}

// In states 9 and 10 the band's top is 1 - 105 / (f6 - f4): a span of 600 gives 0.825, and 100 to
// 1300 gives 0.9125. A span of exactly 105 would put the top at 0, so no band is built, nor for a
// reversed or NaN span. States 0 and 6 get the full height even at 50 units.
TEST(StoreBackgroundTest, TheBandLeavesItsRoomInTheShopsAndIsMissingWhereThereIsNone) {
    const struct {
        i32 state;
        float f4, f6;
        bool built;
        float top;
    } cases[] = {
        {0, 0, 600, true, 1.0f},          {6, 0, 50, true, 1.0f},
        {7, 0, 600, false, 0},            {8, 0, 600, false, 0},
        {9, 0, 600, true, 1 - 105.0f / 600}, {10, 100, 1300, true, 1 - 105.0f / 1200},
        {9, 0, 100, false, 0},            {10, 0, 105, false, 0},
        {9, 50, 0, false, 0},             {9, 0, NAN, false, 0},
        {11, 0, 600, false, 0},           {-1, 0, 600, false, 0},
    };
    for (const auto& c : cases) {
        // No valid top is negative, so a result that was never written shows up.
        float top = -7;
        EXPECT_EQ(StoreBackgroundBandTop(c.state, c.f4, c.f6, &top), c.built) << c.state << " " << c.f6;
        if (c.built) {
            EXPECT_FLOAT_EQ(top, c.top) << c.state;
            EXPECT_GT(top, 0.0f);
        }
    }
}

// Every background model answers one graphics model per update.
std::vector<HandleRecord*> g_parts;
// Leads from a background model's handle to its part, so that the update callback can hand out the
// right one.
std::map<HModel, HandleRecord*> g_partOf;
HandleRecord* Part() {
    const FrGraphicsOps& gr = FrGr();
    const float v[4][5] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 0, 0, 1, 1}, {1, 1, 0, 1, 0}};
    const u16 indices[6] = {0, 3, 1, 0, 2, 3};
    HGrGeoset g = gr.geosetCreate(4, 0x101, &v[0][0], 6, indices, 0);
    HGrMaterial m = gr.buildColorMaterial(0xFF0000FF, 0);
    HandleRecord* part = gr.modelCreate(1, &g, &m);
    // The model is built by now, so only its own handle goes to the caller, who has to close it;
    // TearDown does that through g_parts.
    HandleClose(g);
    HandleClose(m);
    return part;
}
const ModelOps kModels = {
    [](const char16_t*, const float*, u32 flags, const HGrTexture*) -> HModel {
        EXPECT_EQ(flags, 130u);
        g_parts.push_back(Part());
        // An empty graphics model serves as the background model's handle; what gets drawn is the
        // part made just before.
        const HModel m = FrGr().modelCreate(0, nullptr, nullptr);
        g_partOf[m] = g_parts.back();
        return m;
    },
    [](HModel m, TArray<HandleRecord*>* parts, const ModelTime*) {
        parts->Push(g_partOf.at(m));
    },
    [](HModel, u32, u32) {},
};

class StoreBackgroundDrawTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The recorder with a camera and the default device.
        m_recorder = &FrGr();
        // A copy of the recorder's table with two entries replaced; all other calls still reach
        // the recorder. It is a member so that it outlasts the test body, until TearDown puts the
        // recorder back.
        m_ops = *m_recorder;
        // Logs only the eye's first and the up vector's third component, which the draw test looks
        // for.
        m_ops.transLookAt = [](u32 stack, const float* eye, const float*, const float* up) {
            Rec().log.push_back("lookat " + std::to_string(stack) + " " + std::to_string(eye[0]) + " " +
                                std::to_string(up[2]));
        };
        m_ops.deviceDefault = []() -> HGrDevice { return nullptr; };
        FrGraphicsInstall(&m_ops);
        ModelInstall(&kModels);
        frame = Parent();
    }
    void TearDown() override {
        ModelInstall(nullptr);
        // The parts outlive StoreBackgroundClose because the test reads their alphas; they are
        // closed here while the test's own table is still installed.
        for (HandleRecord* p : g_parts)
            HandleClose(p);
        g_parts.clear();
        g_partOf.clear();
        FrGraphicsInstall(m_recorder);
        CtlTest::TearDown();
    }
    FrHandle frame = 0;
    const FrGraphicsOps* m_recorder = nullptr;
    FrGraphicsOps m_ops{};
};

TEST_F(StoreBackgroundDrawTest, ModelsDrawAtMostAtTheCapAndTheBandComesLast) {
    StoreBackground bg{};
    StoreBackgroundInit(&bg);
    StoreBackgroundOpen(&bg);
    for (HModel m : bg.models)
        ASSERT_TRUE(m);
    // The last graphics model created per background model is its part.
    const float weights[STORE_BG_MODELS] = {0.0f, 0.5f, 1.0f, 1.3f, 0.999f};
    for (u32 i = 0; i < STORE_BG_MODELS; ++i)
        bg.weights[i].value = weights[i];
    bg.colour[0] = 95.6f, bg.colour[1] = 66.2f, bg.colour[2] = 22.9f;
    FrPaintRecord paint{1, 800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}, 0, 0};
    StoreBackgroundRebuildBand(&bg, 9, &paint);
    ASSERT_TRUE(bg.quad);
    // Throws away what opening and building the band logged, so the entries counted later come
    // from the draw alone.
    frtest::TakeRecLog();
    const float step = 0.5f;
    FrCustomDrawRecord draw{reinterpret_cast<FrParam>(&step), 0, 0, 1, 1};
    StoreBackgroundDraw(&bg, frame, &draw);
    // Full weight gives 102, which is 0.4 of 255, and the result is cut, not rounded: 0.999 * 102
    // = 101.9 becomes 101. A weight of 1.3 stays at 102 instead of reaching 132.
    const u32 want[STORE_BG_MODELS] = {0, 51, 102, 102, 101};
    // Parts were created in model order, one per model.
    for (u32 i = 0; i < STORE_BG_MODELS; ++i)
        EXPECT_EQ(ModelOf(g_parts[g_parts.size() - STORE_BG_MODELS + i])->alpha, want[i]) << i;
    const auto log = frtest::TakeRecLog();
    std::vector<std::string> kinds;
    // The search for a space starts at position 6, so a clear line keeps its first argument, as in
    // "clear 3", while a render line is cut to the bare word.
    for (const std::string& l : log)
        if (l.rfind("clear", 0) == 0 || l.rfind("render", 0) == 0)
            kinds.push_back(l.substr(0, l.find(' ', 6)));
    ASSERT_EQ(kinds.size(), 7u);
    EXPECT_EQ(kinds[0], "clear 3");
    bool cleared = false;
    // The colour parts are cut to whole numbers: blue 95.6 gives 5F, green 66.2 gives 42 and red
    // 22.9 gives 16. Rounding would have given 60 for blue and 17 for red.
    for (const std::string& l : log)
        cleared = cleared || l == "clear 3 FF16425F";
    EXPECT_TRUE(cleared);
    EXPECT_NE(std::find(log.begin(), log.end(), "lookat 1 -60.000000 -1.000000"), log.end());
    // The band: four vertices, its top leaving 105 of 600 units.
    const frtest::RecModel* q = ModelOf(bg.quad);
    ASSERT_EQ(q->geosets.size(), 1u);
    const auto& v = q->geosets[0]->vertices;
    // Five floats for each of four vertices, so v[6] is the second float of the second vertex,
    // here 0.825.
    ASSERT_EQ(v.size(), 20u);
    EXPECT_FLOAT_EQ(v[6], 1 - 105.0f / 600);
    EXPECT_EQ(q->materials[0]->textures.size(), 1u);
    EXPECT_EQ(q->materials[0]->flags, 0x3E0u);
    // A collapsed frame and the promotion state build none.
    paint.frame.top = 100;
    // The frame is now 100 units high, less than the 105 the band must leave free. The rebuild
    // also has to drop the quad from before.
    StoreBackgroundRebuildBand(&bg, 9, &paint);
    EXPECT_FALSE(bg.quad);
    // Back to full height, so that state 7 is the only reason left for having no band.
    paint.frame.top = 600;
    StoreBackgroundRebuildBand(&bg, 7, &paint);
    EXPECT_FALSE(bg.quad);
    StoreBackgroundClose(&bg);
}

}  // namespace

}  // namespace storebackgroundtest
