#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrRecord.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkOracle.h"

namespace skimgtest {

using namespace ctltest;
using skkit::Skill;
using skkit::W;

constexpr u32 kBorderCells[12] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};

std::string Label(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    HGrTexture t = FrGr().textureOpenFile(name, 0);
    std::string out = TextureOf(t)->label;
    HandleClose(t);
    return out;
}

class SkIcon : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        skkit::Install();
        // A device that takes the icons as they come; the setting test varies it.
        Rec().banks[Rec().activeBank][18] = 0x1000;
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        CtlTest::TearDown();
        skkit::Remove();
    }

    FrHandle Icon(u32 style = 0, u32 skill = 0) {
        const FrHandle f = Control(parent, GmCtlSkImageProc, style, 0, "icon", {0, 0, 64, 64});
        if (skill)
            FrFrameSend(f, GM_SKIMG_MSG_SKILL, skill, 0);
        return f;
    }
    static FrHandle Kid(FrHandle icon, u32 id) { return FrFrameGetChild(icon, id); }
    static GmCtlSkBadgeState Badges(FrHandle child) {
        GmCtlSkBadgeState s{};
        EXPECT_TRUE(GmCtlSkBadgeStateOf(child, &s));
        return s;
    }
    static GmCtlSkChargeState Charge(FrHandle child) {
        GmCtlSkChargeState s{};
        EXPECT_TRUE(GmCtlSkChargeStateOf(child, &s));
        return s;
    }
    static u32 BarValue(FrHandle duration) {
        u32 v = ~0u;
        FrFrameSend(FrFrameGetChild(duration, 0), CTL_PROGRESS_MSG_GET_POS, 0, FrParam(&v));
        return v;
    }
    // The icon's own model after a content pass.
    RecModel* Drawn(FrHandle icon) {
        Paint();
        const std::vector<RecModel*> m = Models(icon, GM_SKIMG_LAYER);
        return m.size() == 1 ? m[0] : nullptr;
    }

    FrHandle parent = 0;
};

// The border quad and the type colour by kind, and the quad the icon
// draws: its border cell sampled half a texel inside, upright, the icon at
// the frame's size through the normal two-stage material.
TEST_F(SkIcon, BorderQuadAndTypeColourByKind) {
    struct Case {
        u32 type, flags;
        u8 profession;
        u32 style;
        u32 quad, colour;
    } cases[] = {
        {4, 0, 0, 0x400, 4, 0xFFB53DE9},  {4, 4, 0, 0x400, 5, 0xFFB53DE9},   {6, 0, 0, 0x400, 2, 0xFF38D4A8},
        {6, 4, 0, 0x400, 3, 0xFF38D4A8},  {6, 0, 10, 0x400, 10, 0xFF499FBE}, {6, 4, 10, 0x400, 11, 0xFF499FBE},
        {8, 0, 0, 0x400, 0, 0xFF3EB1DF},  {8, 4, 0, 0x400, 1, 0xFF3EB1DF},   {3, 0, 0, 0x400, 6, 0xFF499C4E},
        {25, 4, 0, 0x400, 7, 0xFF499C4E}, {4, 0, 0, 0, 8, 0xFFBBC1C3},       {6, 4, 10, 0xC00, 11, 0xFF499FBE},
        {6, 4, 10, 0x800, 9, 0xFFBBC1C3},
    };
    u32 id = 100;
    for (const Case& c : cases) {
        ++id;
        W().skills[id] = Skill(id, c.type, c.flags, c.profession);
        const ConstSkillRecord& r = W().skills[id];
        EXPECT_EQ(GmCtlSkBorderQuad(&r, c.style), c.quad) << id;
        EXPECT_EQ(GmCtlSkTypeColour(&r, c.style), c.colour) << id;

        const FrHandle icon = Icon(c.style, id);
        RecModel* m = Drawn(icon);
        ASSERT_TRUE(m) << id;
        EXPECT_EQ(m->layer, 6u);
        ASSERT_EQ(m->geosets.size(), 1u);
        const std::vector<float>& v = m->geosets[0]->vertices;
        ASSERT_EQ(v.size(), 28u);
        const u32 cell = kBorderCells[c.quad], col = cell % 4, row = cell / 4;
        const std::vector<float> bottomLeft = {0, 0, 0, 0.0625f, 0.9375f, (col * 56 + 0.5f) / 256,
                                               ((row + 1) * 56 - 0.5f) / 256};
        const std::vector<float> topRight = {64, 64, 0, 0.9375f, 0.0625f, ((col + 1) * 56 - 0.5f) / 256,
                                             (row * 56 + 0.5f) / 256};
        EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 7), bottomLeft) << id;
        EXPECT_EQ(std::vector<float>(v.begin() + 21, v.end()), topRight) << id;
        EXPECT_EQ(m->geosets[0]->indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
        ASSERT_EQ(m->materials[0]->textures.size(), 2u);
        EXPECT_EQ(m->materials[0]->textures[0]->label, Label(9000 + id));
        EXPECT_EQ(m->materials[0]->textures[1]->label, Label(GM_SKIMG_BORDER_SHEET));
        EXPECT_EQ(m->materials[0]->flags, 0x3E2u);
        EXPECT_EQ(W().materialSizes.back(), GmCtlSkMaterialData(false).size);

        // The duration bar takes the colour when it is made.
        const GmCtlSkTimes t{4, 10};
        FrFrameSend(icon, GM_SKIMG_MSG_DURATION, FrParam(&t), 0);
        u32 colour = 0;
        ASSERT_TRUE(GmCtlSkDurationColour(Kid(icon, GM_SKIMG_DURATION), &colour));
        EXPECT_EQ(colour, c.colour) << id;
        FrFrameDestroy(icon);
    }
    EXPECT_EQ(GmCtlSkBorderQuad(nullptr, 0x400), 8u);
    EXPECT_EQ(GmCtlSkTypeColour(nullptr, 0x400), 0xFFFFFFFFu);
}

// Without a skill the icon shows the empty-slot art through the class's
// default materials; dimming rebuilds once with the dimming stage.
TEST_F(SkIcon, EmptySlotAndDimming) {
    const FrHandle icon = Icon(0x400);
    RecModel* m = Drawn(icon);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->materials[0]->textures[0]->label, Label(GM_SKIMG_EMPTY_SLOT));
    ASSERT_EQ(m->geosets[0]->vertices.size(), 28u);
    EXPECT_FLOAT_EQ(m->geosets[0]->vertices[5], (0 * 56 + 0.5f) / 256);  // quad 8: cell 0
    const size_t built = W().materialSizes.size();

    FrFrameSend(icon, GM_SKIMG_MSG_DIMMED, 1, 0);
    m = Drawn(icon);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->materials[0]->textures.size(), 3u);
    EXPECT_EQ(m->materials[0]->textures[0]->label, Label(GM_SKIMG_EMPTY_SLOT));
    EXPECT_EQ(m->materials[0]->textures[2]->pixels.at(0), 0xC0404040u);
    EXPECT_EQ(W().materialSizes.size(), built);  // the class's dimmed default

    W().skills[5] = Skill(5, 3);
    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, 5, 0);
    m = Drawn(icon);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->materials[0]->textures[0]->label, Label(9005));
    EXPECT_EQ(W().materialSizes.back(), GmCtlSkMaterialData(true).size);
    FrFrameSend(icon, GM_SKIMG_MSG_DIMMED, 1, 0);
    Drawn(icon);
    EXPECT_EQ(W().materialSizes.size(), built + 1);  // unchanged: nothing rebuilt
}

// Message 81 holds exactly one use of the shown skill's icon, gives it back
// on the next skill and at detach; the same id again does nothing.
TEST_F(SkIcon, OneCacheUsePerShownSkill) {
    W().skills[5] = Skill(5, 3);
    W().skills[6] = Skill(6, 3);
    const FrHandle a = Icon(0, 5);
    GmCtlTextureCache* cache = GmCtlSharedTextureCache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 1u);  // the class's own use
    EXPECT_EQ(GmCtlTextureCacheUses(cache, GM_SKIMG_EMPTY_SLOT), 1);
    const struct {
        u32 skill;
        i64 uses5, uses6;
    } steps[] = {{5, 1, -1}, {6, 0, 1}, {6, 0, 1}, {0, 0, 0}, {5, 1, 0}};
    for (const auto& s : steps) {
        FrFrameSend(a, GM_SKIMG_MSG_SKILL, s.skill, 0);
        EXPECT_EQ(GmCtlSkImageGetSkill(a), s.skill);
        EXPECT_EQ(GmCtlTextureCacheUses(cache, 9005), s.uses5) << s.skill;
        EXPECT_EQ(GmCtlTextureCacheUses(cache, 9006), s.uses6) << s.skill;
    }
    const FrHandle b = Icon(0, 5);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 9005), 2);
    FrFrameDestroy(a);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 9005), 1);
    FrFrameDestroy(b);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 9005), 0);
    EXPECT_EQ(W().opens, 3u);  // 265559, 9005, 9006: released entries stay cached
}

// The class converts every icon texture when setting 18 lacks 0x1000 or
// has 0x80, the empty-slot texture included.
class SkIconSetting : public SkIcon, public ::testing::WithParamInterface<std::pair<u32, bool>> {};

TEST_P(SkIconSetting, ConversionBeforeTheEmptySlot) {
    Rec().banks[Rec().activeBank][18] = GetParam().first;
    W().skills[5] = Skill(5, 3);
    Icon(0, 5);
    EXPECT_EQ(W().conversions, GetParam().second ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, SkIconSetting,
                         ::testing::Values(std::pair<u32, bool>{0, true}, std::pair<u32, bool>{0x1000, false},
                                           std::pair<u32, bool>{0x1080, true}, std::pair<u32, bool>{0x1F7F, false}));

// Each switch makes its child with its id, sort key and style, no mouse
// buttons, and removes it again.
TEST_F(SkIcon, ChildTable) {
    const GmCtlSkCharge charge{1, 5};
    const GmCtlSkTimes times{3, 10};
    const struct {
        u32 msg;
        FrParam on;
        u32 child;
        i32 sortKey;
        u32 style;
    } cases[] = {
        {69, 1, 0, 8, 0x80},  {67, FrParam(&charge), 1, 3, 0x80}, {71, FrParam(&times), 3, 2, 0x80},
        {72, 1, 4, 11, 0x80}, {73, 1, 5, 12, 0x80},               {74, 50, 6, 10, 0x100},
        {75, 1, 8, 13, 0x80}, {76, 1, 9, 6, 0x80},                {77, 1, 10, 9, 0x80},
        {78, FrParam(&times), 12, 4, 0x80}, {79, 1, 14, 5, 0x80},
    };
    const FrHandle icon = Icon();
    for (const auto& c : cases) {
        FrFrameSend(icon, c.msg, c.on, 0);
        const FrHandle k = Kid(icon, c.child);
        ASSERT_TRUE(k) << c.msg;
        const FrFrameRecord* r = FrHandleToRecord(k);
        EXPECT_EQ(r->relation.sortKey, c.sortKey) << c.msg;
        EXPECT_EQ(r->style & 0xFFFF, c.style) << c.msg;
        EXPECT_EQ(r->mouse.mask, 0u) << c.msg;
        FrFrameSend(icon, c.msg, c.msg == 74 ? GM_SKIMG_NO_KEY : 0, 0);
        EXPECT_FALSE(Kid(icon, c.child)) << c.msg;
    }
    FrFrameSend(icon, GM_SKIMG_MSG_CAPTURE, 0, 0);
    EXPECT_EQ(FrHandleToRecord(Kid(icon, GM_SKIMG_CAPTURE))->relation.sortKey, 14);
    EXPECT_FR_FATAL(FrFrameSend(icon, GM_SKIMG_MSG_KEY, 118, 0), "GmCtlSkImage");
    EXPECT_FR_FATAL(FrFrameSend(icon, GM_SKIMG_MSG_SKILL, 3410, 0), "GmCtlSkImage");
    EXPECT_FR_FATAL(FrFrameSend(icon, GM_SKIMG_MSG_BLINK, 0, 0), "GmCtlSkImage");
}

// What the overlays are given: the charge fraction and blink seconds, the
// duration and recharge pairs; a pair without time left, a full charge or
// the clock's code-6 notice removes them.
TEST_F(SkIcon, OverlayPayloads) {
    const FrHandle icon = Icon();
    const GmCtlSkCharge empty{0, 5}, some{3, 5}, full{5, 5};
    FrFrameSend(icon, GM_SKIMG_MSG_CHARGE, FrParam(&empty), 0);
    ASSERT_TRUE(Kid(icon, 1));
    EXPECT_EQ(Charge(Kid(icon, 1)).fraction, 0.0f);
    FrFrameSend(icon, GM_SKIMG_MSG_CHARGE, FrParam(&some), 0);
    EXPECT_FLOAT_EQ(Charge(Kid(icon, 1)).fraction, 0.6f);
    const float blink = 2.5f;
    FrFrameSend(icon, GM_SKIMG_MSG_BLINK, FrParam(&blink), 0);
    EXPECT_EQ(Charge(Kid(icon, 1)).timer, 2.5f);
    FrFrameSend(icon, GM_SKIMG_MSG_CHARGE, FrParam(&full), 0);
    EXPECT_FALSE(Kid(icon, 1));
    FrFrameSend(icon, GM_SKIMG_MSG_BLINK, FrParam(&blink), 0);  // no fill: nothing
    FrFrameSend(icon, GM_SKIMG_MSG_CHARGE, 0, 0);
    EXPECT_FALSE(Kid(icon, 1));

    const GmCtlSkTimes running{4, 10}, over{0, 10};
    FrFrameSend(icon, GM_SKIMG_MSG_DURATION, FrParam(&running), 0);
    ASSERT_TRUE(Kid(icon, 3));
    EXPECT_EQ(BarValue(Kid(icon, 3)), 4000u);
    FrFrameSend(icon, GM_SKIMG_MSG_DURATION, FrParam(&over), 0);
    EXPECT_FALSE(Kid(icon, 3));

    FrFrameSend(icon, GM_SKIMG_MSG_RECHARGE, FrParam(&running), 0);
    float position = -1, total = -1;
    bool ticking = false;
    ASSERT_TRUE(GmCtlSkClockState(Kid(icon, 12), &position, &total, &ticking));
    EXPECT_EQ(position, 6.0f);
    EXPECT_EQ(total, 10.0f);
    FrFrameSend(icon, GM_SKIMG_MSG_RECHARGE, FrParam(&over), 0);
    EXPECT_FALSE(Kid(icon, 12));
    FrFrameSend(icon, GM_SKIMG_MSG_RECHARGE, FrParam(&running), 0);
    FrFrameNotifyParent(Kid(icon, 12), 6, 0, 0);
    EXPECT_FALSE(Kid(icon, 12));

    FrFrameSend(icon, GM_SKIMG_MSG_KEY, 49, 0);
    EXPECT_TRUE(Kid(icon, 6));
}

// The key label sits in the icon's bottom right corner, when it is made and
// after every resize.
TEST_F(SkIcon, KeyLabelInTheBottomRightCorner) {
    const FrHandle icon = Icon();
    Paint();
    FrFrameSend(icon, GM_SKIMG_MSG_KEY, 50, 0);
    const FrHandle key = Kid(icon, GM_SKIMG_KEY);
    ASSERT_TRUE(key);
    for (const float side : {64.0f, 80.0f}) {
        FrFrameSetSize(icon, {side, side});
        Paint();
        FrPoint pos;
        FrSize size, parentSize;
        u32 flags = 0;
        FrFrameGetGeometry(key, &pos, &size, &parentSize, &flags);
        EXPECT_FLOAT_EQ(pos.x + size.width, side);
        EXPECT_FLOAT_EQ(pos.y, 0);
        EXPECT_EQ(size.width, 24.0f);  // the label measures at most 24 x 24
        EXPECT_EQ(size.height, 24.0f);
    }
}

// The loading placeholder shows while the icon's file is missing, and goes
// with the skill.
TEST_F(SkIcon, LoadingPlaceholderWhileTheFileIsMissing) {
    W().skills[5] = Skill(5, 3);
    W().skills[6] = Skill(6, 3);
    W().arrived = {9006};
    const FrHandle icon = Icon(0, 5);
    Paint();
    EXPECT_TRUE(Kid(icon, GM_SKIMG_LOADING));
    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, 6, 0);
    EXPECT_FALSE(Kid(icon, GM_SKIMG_LOADING));
    Paint();
    EXPECT_FALSE(Kid(icon, GM_SKIMG_LOADING));
}

// Message 65: a second model over the icon's material and quad, with the
// whole texture; the caller closes it.
TEST_F(SkIcon, DragModelIsAClone) {
    W().skills[5] = Skill(5, 8, 4);
    const FrHandle icon = Icon(0x400, 5);
    RecModel* drawn = Drawn(icon);
    ASSERT_TRUE(drawn);
    GmCtlSkImageModel out{};
    FrFrameSend(icon, GM_SKIMG_MSG_MODEL, 0, FrParam(&out));
    ASSERT_TRUE(out.model);
    RecModel* m = ModelOf(out.model);
    EXPECT_NE(m, drawn);
    EXPECT_EQ(m->materials, drawn->materials);
    EXPECT_EQ(m->geosets[0]->vertices, drawn->geosets[0]->vertices);
    EXPECT_EQ(m->layer, 6u);
    EXPECT_EQ((std::vector<float>{out.origin[0], out.origin[1], out.size[0], out.size[1]}),
              (std::vector<float>{0, 0, 1, 1}));
    HandleClose(out.model);
}

// Overlay ranking: the veil shuts out the clock, the spinner and the
// charge fill; the clock shuts out the spinner but not the fill; the ready
// glow shows only over a quiet icon.
TEST_F(SkIcon, OverlayRanking) {
    W().skills[5] = Skill(5, 3, 0, 0, 0, 0x1);  // needs a weapon the agent lacks
    W().player = 7;
    const GmCtlSkCharge charge{1, 5};
    const GmCtlSkTimes clock{3, 10};
    enum : u32 { kVeil = 1, kClock = 2, kSpinner = 4, kCharge = 8, kReady = 16, kUnmet = 32 };
    const struct {
        u32 on;
        int clock, spinner, charge;  // -1 absent, else enabled
        bool ready;
    } cases[] = {
        {kReady, -1, -1, -1, true},
        {kReady | kCharge, -1, -1, 1, false},
        {kVeil | kClock | kSpinner | kCharge | kReady, 0, 0, 0, false},
        {kClock | kSpinner | kCharge, 1, 0, 1, false},
        {kSpinner | kCharge, -1, 1, 0, false},
        {kReady | kUnmet, -1, -1, -1, false},
        {kReady | kVeil, -1, -1, -1, false},
    };
    for (const auto& c : cases) {
        const FrHandle icon = Icon((c.on & kUnmet) ? GM_SKIMG_STYLE_REQUIREMENTS : 0, 5);
        FrFrameSend(icon, GM_SKIMG_MSG_AGENT, 7, 0);
        if (c.on & kVeil)
            FrFrameSend(icon, GM_SKIMG_MSG_VEIL, 1, 0);
        if (c.on & kClock)
            FrFrameSend(icon, GM_SKIMG_MSG_RECHARGE, FrParam(&clock), 0);
        if (c.on & kSpinner)
            FrFrameSend(icon, GM_SKIMG_MSG_SPINNER, 1, 0);
        if (c.on & kCharge)
            FrFrameSend(icon, GM_SKIMG_MSG_CHARGE, FrParam(&charge), 0);
        if (c.on & kReady)
            FrFrameSend(icon, GM_SKIMG_MSG_READY, 1, 0);
        auto state = [&](u32 id) { return Kid(icon, id) ? int(FrFrameIsEnabled(Kid(icon, id)) != 0) : -1; };
        EXPECT_EQ(state(GM_SKIMG_RECHARGE), c.clock) << c.on;
        EXPECT_EQ(state(GM_SKIMG_SPINNER), c.spinner) << c.on;
        EXPECT_EQ(state(GM_SKIMG_CHARGE), c.charge) << c.on;
        EXPECT_EQ(Kid(icon, GM_SKIMG_READY) != 0, c.ready) << c.on;
        EXPECT_EQ(Kid(icon, GM_SKIMG_BADGES) != 0, (c.on & kUnmet) != 0) << c.on;
        FrFrameDestroy(icon);
    }
}

// Switching a child into the state it is in does nothing: the veil and the
// spinner then skip the overlay refresh, whose badge query shows it.
TEST_F(SkIcon, SwitchesToTheSameStateAreNoOps) {
    W().skills[5] = Skill(5, 3, 0, 0, 0, 0x1);
    W().player = 7;
    const FrHandle icon = Icon(GM_SKIMG_STYLE_REQUIREMENTS, 5);
    FrFrameSend(icon, GM_SKIMG_MSG_AGENT, 7, 0);
    const FrHandle badges = Kid(icon, GM_SKIMG_BADGES);
    ASSERT_TRUE(badges);
    const u32 queries = Badges(badges).queries;
    FrFrameSend(icon, GM_SKIMG_MSG_VEIL, 1, 0);
    EXPECT_EQ(Badges(badges).queries, queries + 1);
    const struct {
        u32 msg;
        FrParam w;
    } same[] = {{72, 1}, {76, 0}, {80, 0}, {67, 0}, {78, 0}, {66, 7}, {81, 5}, {70, 0}};
    for (const auto& s : same) {
        FrFrameSend(icon, s.msg, s.w, 0);
        EXPECT_EQ(Badges(badges).queries, queries + 1) << s.msg;
    }
    EXPECT_EQ(Badges(badges).updates, 1u);
}

// The badges against the oracle written from the control's description,
// over sampled skills, agents, targets and styles.
TEST_F(SkIcon, BadgesAgainstTheOracle) {
    std::mt19937 rng(1234);
    auto pick = [&](std::initializer_list<u32> v) { return *(v.begin() + rng() % v.size()); };
    std::ostringstream script;
    std::vector<GmCtlSkBadges> ours;
    for (int i = 0; i < 4000; ++i) {
        const u32 hasSkill = rng() % 8 != 0;
        const u32 type = pick({3, 4, 6, 8, 25});
        const u32 special = pick({0, 0, 1, 2, 3});
        const u32 conditions = pick({0, 1, 2, 4, 8, 0x10, 0x6, 0x19, 0x1F, 0x20, 0x3A});
        const u32 weapons = pick({0, 0x1, 0x2, 0x3, 0x8, 0x10, 0x20, 0x30, 0x40, 0x80, 0xC0, 0xB9, 0x46, 0xBF, 0x100});
        const AgentId bound = pick({0, 7, 8});
        W().player = pick({0, 7});
        W().target = pick({0, 9});
        W().targetLive = rng() % 4 != 0;
        W().allegiance = pick({1, 2, 3, 4});
        W().status = pick({0, 1, 2, 3});
        W().state = pick({0, 0x80, 0x800, 0x880, 0x1});
        W().observing = rng() % 5 == 0;
        const u32 container = rng() % 4 != 0;
        const u32 weaponType = pick({0, 2, 5, 15, 22, 26, 27, 32, 35, 36, 99});
        W().inventories.clear();
        if (container) {
            W().inventories[bound] = 40;
            W().weapons[40] = 41;
            W().itemTypes[41] = weaponType;
        }
        const u32 style = pick({0, 0x400, 0x800, 0xC00});
        const ConstSkillRecord r = Skill(1, type, 0, 0, conditions, weapons, u8(special));
        ours.push_back(GmCtlSkComputeBadges(hasSkill ? &r : nullptr, bound, style));
        script << hasSkill << ' ' << type << ' ' << special << ' ' << conditions << ' ' << weapons << ' ' << bound
               << ' ' << W().player << ' ' << W().target << ' ' << W().targetLive << ' ' << W().allegiance << ' '
               << W().status << ' ' << W().state << ' ' << W().observing << ' ' << container << ' ' << weaponType
               << ' ' << style << '\n';
    }
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "badge_oracle.py");
    ASSERT_EQ(lines.size(), ours.size());
    int mismatches = 0;
    for (size_t i = 0; i < ours.size() && mismatches < 10; ++i) {
        const GmCtlSkBadges& b = ours[i];
        const std::string mine = std::to_string(b.type) + " " + std::to_string(b.condition) + " " +
                                 std::to_string(b.weapon) + " " + std::to_string(b.unmet);
        if (mine != lines[i]) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << ": ours " << mine << ", oracle " << lines[i];
        }
    }
}

// Icons of style 0x800 refresh their badges on the five broadcasts, each
// only when it concerns them; other icons do not listen.
TEST_F(SkIcon, RequirementBroadcasts) {
    W().skills[5] = Skill(5, 4, 0, 0, 0x2, 0x1);  // target status 1, a weapon of type 2
    W().player = 7;
    W().target = 9;
    W().inventories[7] = 40;
    const FrHandle icon = Icon(GM_SKIMG_STYLE_REQUIREMENTS, 5);
    const FrHandle plain = Icon(0, 5);
    FrFrameSend(icon, GM_SKIMG_MSG_AGENT, 7, 0);
    FrFrameSend(plain, GM_SKIMG_MSG_AGENT, 7, 0);
    const FrHandle badges = Kid(icon, GM_SKIMG_BADGES);
    ASSERT_TRUE(badges);
    auto lookOf = [&](FrHandle b) {
        const GmCtlSkBadges l = Badges(b).look;
        return std::vector<u32>{l.type, l.condition, l.weapon, l.unmet};
    };
    auto look = [&] { return lookOf(badges); };
    EXPECT_EQ(look(), (std::vector<u32>{4, 1, 0, 1}));
    // The plain icon shows the condition kind, never a weapon or unmet.
    EXPECT_EQ(lookOf(Kid(plain, GM_SKIMG_BADGES)), (std::vector<u32>{4, 1, 9, 0}));

    W().status = 1;
    const u32 other[3] = {8, 1, 1}, target[3] = {9, 1, 1};
    FrMsgBroadcast(0x10000009, FrParam(other), 0);
    EXPECT_EQ(look(), (std::vector<u32>{4, 1, 0, 1}));
    FrMsgBroadcast(0x10000009, FrParam(target), 0);
    EXPECT_EQ(look(), (std::vector<u32>{4, 6, 0, 1}));

    W().weapons[40] = 41;
    W().itemTypes[41] = 2;
    const u32 elsewhere[4] = {40, 41, 1, 0}, wrongBag[4] = {39, 41, 0, 0}, weapon[4] = {40, 41, 0, 0};
    FrMsgBroadcast(0x100000EC, FrParam(elsewhere), 0);
    FrMsgBroadcast(0x100000EC, FrParam(wrongBag), 0);
    EXPECT_EQ(look(), (std::vector<u32>{4, 6, 0, 1}));
    FrMsgBroadcast(0x100000EC, FrParam(weapon), 0);
    EXPECT_EQ(look(), (std::vector<u32>{4, 6, 9, 0}));
    W().weapons.erase(40);
    FrMsgBroadcast(0x100000EF, FrParam(weapon), 0);
    EXPECT_EQ(look(), (std::vector<u32>{4, 6, 0, 1}));

    // Each broadcast refreshes the listening icon once, never the other.
    const u32 times = Badges(badges).updates, plainTimes = Badges(Kid(plain, GM_SKIMG_BADGES)).updates;
    FrMsgBroadcast(0x1000000A, FrParam(target), 0);
    FrMsgBroadcast(0x10000020, 0, 0);
    FrMsgBroadcast(0x10000009, FrParam(target), 0);
    FrMsgBroadcast(0x100000EF, FrParam(weapon), 0);
    EXPECT_EQ(Badges(badges).updates, times + 4);
    EXPECT_EQ(Badges(Kid(plain, GM_SKIMG_BADGES)).updates, plainTimes);
}

// The highlight: selected alone, hovered alone and both pick the three art
// variants; nothing is drawn with neither; it takes no mouse buttons.
TEST_F(SkIcon, SelectionHighlight) {
    const FrHandle s = Control(parent, GmCtlSelectionProc, 0, 0, "sel", {10, 10, 110, 30});
    EXPECT_EQ(FrHandleToRecord(s)->mouse.mask, 0u);
    const struct {
        u32 selected, hovered, file;
    } cases[] = {{1, 0, 122681}, {0, 1, 122679}, {1, 1, 122683}, {0, 0, 0}};
    for (const auto& c : cases) {
        FrFrameSend(s, GM_SELECTION_MSG_SELECTED, c.selected, 0);
        FrFrameSend(s, GM_SELECTION_MSG_HOVERED, c.hovered, 0);
        Paint();
        const std::vector<RecModel*> m = Models(s, 0);
        if (!c.file) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        ASSERT_FALSE(m.empty()) << c.file;
        EXPECT_EQ(m[0]->materials[0]->textures[0]->label, Label(c.file));
    }
}

// The one-quad model: corners take the texture rectangle upright.
TEST_F(SkIcon, QuadModel) {
    HGrTexture t = FrGr().buildColorTexture(0xFFFFFFFF, 0);
    const u32 op = 7, stage = 0x12;
    HGrMaterial mat = FrGr().materialCreate(1, &t, &op, &stage, nullptr, nullptr, 0, 0);
    HGrModel model = GmCtlSkBuildQuadModel({10, 20, 50, 60}, mat, {0.25f, 0.5f}, {0.5f, 0.25f});
    RecModel* m = ModelOf(model);
    EXPECT_EQ(m->layer, 6u);
    EXPECT_EQ(m->geosets[0]->vertices, (std::vector<float>{10, 20, 0, 0.25f, 0.75f, 50, 20, 0, 0.75f, 0.75f,
                                                           10, 60, 0, 0.25f, 0.5f, 50, 60, 0, 0.75f, 0.5f}));
    EXPECT_EQ(m->geosets[0]->indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    EXPECT_FR_FATAL(GmCtlSkBuildQuadModel({0, 0, 1, 1}, nullptr, {0, 0}, {1, 1}), "GmCtlSkImage");
    HandleClose(model);
    HandleClose(mat);
    HandleClose(t);
}

}  // namespace skimgtest
