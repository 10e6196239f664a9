/*
 * Checks the skill tooltip and the stat lines it shares with the skill card: which lines a skill
 * gets, their values, icons and tips, the description, its renewal on broadcasts, and the layout
 * and size. Tests put skill records, attributes and tracks into a shared helper world and then
 * create the tooltip, which looks its skill up by id. That data therefore has to be in place
 * before the frame is made. Expected texts are built with the text encoding functions and compared
 * word by word.
 */
#include <gtest/gtest.h>

#include "App/PrApi.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"

namespace GmSkTipTest {
namespace {

using skhelp::Num;
using skhelp::Skill;
using skhelp::W;
using skhelp::Words;

// Builds a skill in which only the given costs matter. The name id is 10000 plus the skill id, so
// skills 1 and 2 get the different names 10001 and 10002.
ConstSkillRecord Costs(u32 id, u8 energy, u16 adrenaline, float activation, u32 recharge) {
    ConstSkillRecord r = Skill(id, 3);
    r.energyCostCode = energy;
    r.adrenaline = adrenaline;
    r.activation = activation;
    r.recharge = recharge;
    r.name = 10000 + id;
    return r;
}

using skhelp::SkTexts;
using SkTipTexts = SkTexts;

class SkTip : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        skhelp::Install();
        W().player = 100;
    }
    void TearDown() override {
        if (m_tip)
            FrFrameDestroy(m_tip);
        skhelp::Remove();
        CtlTest::TearDown();
    }
    // The frame gets a pointer to the block, so the block is copied into the fixture to outlive
    // this call. A second call overwrites m_tip without destroying the earlier frame; loops
    // therefore destroy it themselves and reset the handle.
    FrHandle Tip(const GmTipSkillBlock& block) {
        m_block = block;
        m_tip = FrFrameCreate(0, 0, 0, GmTipSkillProc, reinterpret_cast<FrParam>(&m_block), nullptr);
        return m_tip;
    }
    // Reads the rectangle from the frame's record. Parent and children share one coordinate system
    // there, so their edges can be compared directly.
    static FrRect Placed(FrHandle f) { return FrHandleToRecord(f)->rect.client; }
    GmTipSkillBlock m_block{};
    FrHandle m_tip = 0;
};

// ---- Stat lines ----

TEST_F(SkTip, StatKindTexts) {
    // One record carries every cost at once, so each kind has something to print. That is fine for
    // single lines, but the choice of card lines rejects some combinations.
    ConstSkillRecord r = Costs(1, 5, 130, 1.5f, 20);
    r.percentageCost = 15;
    r.upkeep = 7;
    struct Row {
        u32 kind;
        std::vector<TextWord> value;
        u32 cell;
        TextId tip;
    };
    const auto percent = [](u32 v) {
        return Words(TextEncodeIdArgs(858, {TextArgCoded(10, Num(4, v).data())}));
    };
    // Kinds 0 and 8 print only text 3, the text that kinds 0, 8 and 9 also give as their tip.
    // Kinds 2 and 4 wrap their number in text 858. The icon cell does not follow the kind's
    // number: kind 3 uses cell 1.
    const Row rows[] = {
        {0, Words(TextEncodeId(3)), 8, 3},
        {1, Num(4, 6), 4, 905},  // 130 twenty-fifths, rounded up
        {2, percent(5), 5, 906},
        {3, Num(4, 5), 1, 907},
        {4, percent(15), 7, 73188},
        {5, Words(GmSkFormatQuarters(1.5f)), 2, 910},
        {6, Num(4, 20), 3, 908},
        {7, Num(5, 1), 0, 909},
        {8, Words(TextEncodeId(3)), 6, 3},
        {9, Num(4, 7), 10, 3},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Words(GmSkStatValueText(r, row.kind)), row.value) << row.kind;
        EXPECT_EQ(GmSkStatIconCell(row.kind), row.cell) << row.kind;
        EXPECT_EQ(GmSkStatTipText(row.kind), row.tip) << row.kind;
    }
    // The line shows the icon cell and the value and carries its tooltip.
    W().skills[1] = r;
    // Skill 1, kind 7, whose icon cell is 0 in the table above.
    const GmSkStatParam p{1, 7};
    const FrHandle line = FrFrameCreate(0, 0, 0, GmCtlSkStatProc, reinterpret_cast<FrParam>(&p), nullptr);
    ASSERT_TRUE(FrFrameGetChild(line, GM_SK_STAT_ICON));
    EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(line, GM_SK_STAT_ICON)), 0);
    EXPECT_TRUE(FrFrameGetChild(line, GM_SK_STAT_VALUE));
    EXPECT_TRUE(FrFrameHasTip(line));
    FrFrameDestroy(line);
}

TEST_F(SkTip, StatLinesOfTheTooltipAndTheCard) {
    struct Row {
        const char* what;
        ConstSkillRecord r;
        std::vector<u32> tip;
        std::vector<u32> card;
    };
    // The other three are copied while the first is still plain, so the marker set on the next
    // line reaches none of them.
    ConstSkillRecord upkeep = Costs(1, 0, 0, 0, 0), kind4 = upkeep, nine = upkeep, nineFlagged = upkeep;
    upkeep.valueC0 = SKILL_VALUE_C_MARKER;
    kind4.percentageCost = 10;
    nine.upkeep = 99;
    nineFlagged.upkeep = 99;
    nineFlagged.flags = SKILL_FLAG_UPKEEP;
    // The tooltip lists just the kinds that apply, in the order 3, 6, 5. The card always has four
    // places: energy or adrenaline, activation, recharge, and last one of 7, 4 or 9; 0 marks an
    // empty place. A recharge of CONST_RECHARGE_NEVER gives no line, and an upkeep of 99 gives one
    // only with its flag.
    const Row rows[] = {
        {"energy, activation, recharge", Costs(1, 5, 0, 1.0f, 10), {3, 6, 5}, {3, 5, 6, 0}},
        {"adrenaline", Costs(1, 0, 100, 0, 0), {1}, {1, 0, 0, 0}},
        {"recharge never", Costs(1, 0, 0, 0, CONST_RECHARGE_NEVER), {}, {0, 0, 0, 0}},
        {"upkeep", upkeep, {7}, {0, 0, 0, 7}},
        {"kind 4", kind4, {4}, {0, 0, 0, 4}},
        {"kind 9 without flag bit 0", nine, {}, {0, 0, 0, 0}},
        {"kind 9", nineFlagged, {9}, {0, 0, 0, 9}},
    };
    for (const Row& row : rows) {
        u32 kinds[7], slots[4];
        const u32 n = GmSkStatTooltipKinds(row.r, kinds);
        // Only the first n entries are filled in, so the rest of the array must not be read.
        EXPECT_EQ(std::vector<u32>(kinds, kinds + n), row.tip) << row.what;
        GmSkStatCardKinds(row.r, slots);
        EXPECT_EQ(std::vector<u32>(slots, slots + 4), row.card) << row.what;
        // The tooltip makes exactly those lines.
        W().skills[1] = row.r;
        Tip({1, 0, 1, 0, 0});
        // A stat line's child id is its kind, so looking up a kind tells whether that line was
        // made.
        for (u32 kind = 0; kind < GM_SK_STAT_KINDS; ++kind)
            EXPECT_EQ(FrFrameGetChild(m_tip, kind) != 0, std::count(row.tip.begin(), row.tip.end(), kind) == 1)
                << row.what << " kind " << kind;
        FrFrameDestroy(m_tip);
        // Cleared so that TearDown does not destroy the same frame again.
        m_tip = 0;
    }
    u32 slots[4];
    // Each card place holds one kind. Energy with adrenaline compete for the first place, kinds 7
    // and 4 for the last, and either clash is fatal.
    ConstSkillRecord both = Costs(1, 5, 100, 0, 0), upkeepAndKind4 = upkeep;
    upkeepAndKind4.percentageCost = 5;
    EXPECT_DEATH(GmSkStatCardKinds(both, slots), "");
    EXPECT_DEATH(GmSkStatCardKinds(upkeepAndKind4, slots), "");
}

// ---- Tooltip ----

TEST_F(SkTip, DescriptionByModeAndHint) {
    ConstSkillRecord r = Costs(1, 0, 0, 0, 0);
    r.attribute = 9;
    r.valueA0 = 0, r.valueA15 = 15;
    W().skills[1] = r;
    // Player 100 has attribute 9 at level 8. The level in the block below is 3, so the text shows
    // which of the two was used.
    W().attributes[{100, 9}] = {9, 0, 8, 0, 0};
    // The block holds skill, hint bits, mode, agent and level. Mode 0 takes the level from the
    // agent's attribute, mode 1 gives the text without a level, and mode 2 uses the level in the
    // block.
    EXPECT_EQ(Words(GmTipSkillDescription({1, 0, 0, 100, 0})), Words(GmSkDescriptionAtLevel(1, 8)));
    EXPECT_EQ(Words(GmTipSkillDescription({1, 0, 1, 100, 0})), Words(GmSkDescriptionGeneric(1)));
    EXPECT_EQ(Words(GmTipSkillDescription({1, 0, 2, 100, 3})), Words(GmSkDescriptionAtLevel(1, 3)));
    // No key bound to the hint action: the action's own key name.
    for (u32 bit : {0u, 1u}) {
        const auto base = Words(GmSkDescriptionAtLevel(1, 3));
        const auto expected = Words(TextAppendIdArgs(TextAppendId(base.data(), 7), bit ? 56680 : 54515,
                                                     {TextArgCoded(10, ConstKeyName(208))}));
        EXPECT_EQ(Words(GmTipSkillDescription({1, 1u << bit, 2, 0, 3})), expected) << bit;
    }
    // The two hint bits exclude each other, so 3 is fatal, as are a mode above 2, skill 0 and a
    // missing block.
    EXPECT_DEATH(GmTipSkillDescription({1, 3, 2, 0, 3}), "");
    EXPECT_DEATH(GmTipSkillDescription({1, 0, 3, 0, 3}), "");
    EXPECT_DEATH(Tip({0, 0, 1, 0, 0}), "");
    EXPECT_DEATH(FrFrameCreate(0, 0, 0, GmTipSkillProc, 0, nullptr), "");
}

// Each broadcast renews the description only when it concerns the skill.
TEST_F(SkTip, RenewalFollowsTheSkillsAttributeTrackAndPreference) {
    // The second record is copied before the attribute is set, so each skill depends on one source
    // only: skill 1 on attribute 9, skill 2 on track 6.
    ConstSkillRecord attr = Costs(1, 0, 0, 0, 0), titled = attr;
    attr.attribute = 9;
    titled.titleTrack = 6;
    W().skills = {{1, attr}, {2, titled}};
    struct Row {
        const char* what;
        u32 skill, mode, event;
        u32 attribute, track, pref;
        bool renewed;
    };
    const Row rows[] = {
        {"own attribute", 1, 0, CH_ATTRIB_EVENT_ENTRY, 9, 0, 0, true},
        {"other attribute", 1, 0, CH_ATTRIB_EVENT_ENTRY, 8, 0, 0, false},
        {"attribute in mode 1", 1, 1, CH_ATTRIB_EVENT_ENTRY, 9, 0, 0, false},
        {"own track", 2, 0, PROGRESS_EVENT_SLOT, 0, 6, 0, true},
        {"other track", 2, 0, PROGRESS_EVENT_SLOT, 0, 5, 0, false},
        {"concise preference", 1, 1, PR_EVENT_FLAG, 0, 0, 50, true},
        {"other preference", 1, 1, PR_EVENT_FLAG, 0, 0, 49, false},
    };
    W().tracks[6] = {1, 2};
    W().ranks[1] = {0, 1};
    W().attributes[{100, 9}] = {9, 0, 1, 0, 0};
    for (const Row& row : rows) {
        Tip({row.skill, 0, row.mode, 100, 0});
        // Building a description reads the concise preference, so a higher count reveals a
        // renewal. The count is taken after creation because creating the tooltip reads the
        // preference as well.
        const u32 before = W().conciseReads;
        const ChCliAttribEntry entry{row.attribute, 0, 12, 0, 0};
        // The event carries the address of the entry as an integer, so the entry has to stay alive
        // until the broadcast returns.
        const ChCliAttribEvent attrib{100, reinterpret_cast<uintptr_t>(&entry)};
        const u32 flag[2] = {row.pref, 1};
        // The payloads differ in form: the attribute event passes a pointer to a struct, the track
        // event the track number itself, and the preference event a pointer to a pair of key and
        // value.
        if (row.event == CH_ATTRIB_EVENT_ENTRY)
            FrMsgBroadcast(row.event, reinterpret_cast<FrParam>(&attrib), 0);
        else if (row.event == PROGRESS_EVENT_SLOT)
            FrMsgBroadcast(row.event, row.track, 0);
        else
            FrMsgBroadcast(row.event, reinterpret_cast<FrParam>(flag), 0);
        EXPECT_EQ(W().conciseReads != before, row.renewed) << row.what;
        FrFrameDestroy(m_tip);
        m_tip = 0;
    }
}

TEST_F(SkTip, LayoutAndMeasure) {
    W().skills[1] = Costs(1, 5, 0, 1.0f, 10);
    W().skills[2] = Costs(2, 0, 0, 0, 0);
    Tip({1, 0, 1, 0, 0});
    FrFrameSetRect(m_tip, {100, 100}, {400, 200});
    Paint();
    const FrRect name = Placed(FrFrameGetChild(m_tip, GM_TIP_SKILL_NAME));
    const FrRect recharge = Placed(FrFrameGetChild(m_tip, 6)), activation = Placed(FrFrameGetChild(m_tip, 5)),
                 energy = Placed(FrFrameGetChild(m_tip, 3)), text = Placed(FrFrameGetChild(m_tip, 11));
    // Name at the top left; the stat lines from the right edge inwards in
    // the order 6, 5, 3, each at least 35 wide; the description below.
    const FrRect client = Placed(m_tip);
    EXPECT_FLOAT_EQ(name.left, client.left);
    EXPECT_FLOAT_EQ(name.top, client.top);
    EXPECT_FLOAT_EQ(recharge.right, client.right);
    EXPECT_FLOAT_EQ(activation.right, recharge.left);
    EXPECT_FLOAT_EQ(energy.right, activation.left);
    for (const FrRect& r : {recharge, activation, energy})
        EXPECT_GE(r.right - r.left, 35.0f);
    // Y grows upward, so the stat row sticks out 4 above the client area.
    EXPECT_FLOAT_EQ(recharge.top, client.top + 4);  // raised by 4
    EXPECT_FLOAT_EQ(text.left, client.left);
    // The 4 is taken off the row's bottom again before the lower edge is chosen. With the name
    // ending at 180 and the row at 178, the description may start no higher than min(180, 182) - 5
    // = 175.
    EXPECT_LE(text.top, std::min(name.bottom, recharge.bottom + 4) - 5 + 0.01f);

}

// Width: name, stat row and 2; below 200 the description's width at 200
// when that is larger. Height: the top line, the description and 5.
TEST_F(SkTipTexts, MeasureWidensShortTipsToTheDescription) {
    W().realSkills = false;
    ConstSkillRecord bare = Costs(1, 0, 0, 0, 0), costly = Costs(2, 5, 0, 1.0f, 10);
    // Type, name and description are the same for both skills, so the stat row alone makes their
    // sizes differ.
    bare.type = costly.type = 17;
    bare.name = costly.name = 10012;
    bare.description = costly.description = 20011;
    W().skills = {{1, bare}, {2, costly}};
    for (u32 skill : {1u, 2u}) {
        GmTipSkillBlock block{skill, 0, 1, 0, 0};
        const FrHandle tip = FrFrameCreate(0, 0, 0, GmTipSkillProc, reinterpret_cast<FrParam>(&block), nullptr);
        // Texts have to be delivered before measuring; the later check that the name has a width
        // depends on it.
        DeliverAll();
        FrSize got{0, 0}, name{0, 0}, wide{0, 0}, stat{0, 0};
        // The tooltip frame's own border comes on top of the content.
        FrRect border{};
        FrFrameMeasure(&got, tip, FrSize{1600, 1200});
        FrFrameGetMargins(&border, tip);
        got.width -= border.left + border.right;
        got.height -= border.bottom + border.top;
        FrFrameMeasure(&name, FrFrameGetChild(tip, GM_TIP_SKILL_NAME), FrSize{1600, 1200});
        FrFrameMeasure(&wide, FrFrameGetChild(tip, GM_TIP_SKILL_DESCRIPTION), FrSize{200, 1200});
        float stats = 0, statHeight = 0;
        // These are the kinds the second skill has. The bare skill has none of them, so its sums
        // stay 0.
        for (u32 kind : {3u, 5u, 6u})
            if (const FrHandle line = FrFrameGetChild(tip, kind)) {
                FrFrameMeasure(&stat, line, FrSize{1600, 1200});
                stats += std::max(35.0f, stat.width);
                statHeight = std::max(statHeight, stat.height);
            }
        ASSERT_GT(name.width, 0.0f);
        // The bare skill is widened; the top line of the other passes 200.
        const float top = name.width + stats + 2;
        // Confirms what the two cases rely on: the bare skill's top line is narrower than 200 and
        // the other's is not.
        ASSERT_EQ(top < 200, skill == 1);
        // For skill 2 the factor is 0, so this only asks for a description with some width; for
        // skill 1 the description must be wider than the top line.
        ASSERT_GT(wide.width, top * (skill == 1));
        EXPECT_FLOAT_EQ(got.width, skill == 1 ? wide.width : top) << skill;
        FrSize text{0, 0};
        // Measured again at the final width, because the width decides how the text wraps and so
        // how high it is.
        FrFrameMeasure(&text, FrFrameGetChild(tip, GM_TIP_SKILL_DESCRIPTION), FrSize{got.width, 1200});
        // The raised row counts 4 less than its height: a name of 14 and a row of 20 give a top
        // line of 16. Without stat lines the inner maximum turns -4 into 0.
        EXPECT_FLOAT_EQ(got.height, std::max(name.height, std::max(statHeight - 4, 0.0f)) + text.height + 5) << skill;
        FrFrameDestroy(tip);
    }
}

}  // namespace
}  // namespace GmSkTipTest
