// The template routines over a scripted world: the checks against a truth
// table written from the rules, building a skill template from an agent,
// loading both kinds, the blocked-load texts and the slots no template keeps.
#include <gtest/gtest.h>

#include <sstream>

#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCli.h"
#include "tests/TestOracle.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesKit.h"

namespace TemplatesHelpersTest {
namespace {

using namespace templateskit;

// scope is a member, so its constructor gives each test a fresh w and installs the scripted
// neighbours before SetUp runs, and its destructor removes them after TearDown. A test sets only
// the world fields it needs.
class TemplateRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
    }
    // The context stops being current before it is destroyed, so no pointer to a dead context
    // stays set.
    void TearDown() override {
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
    }
    PropContext* m_ctx = nullptr;
    Scope scope;
};

// An attribute of the profession from the compiled table.
u32 AttributeOf(u32 profession) {
    // The lowest attribute id wins. Primary attributes are passed over, and a profession with no
    // other gives CONST_ATTRIBUTE_COUNT, which is past the last valid id, so a caller can tell.
    for (u32 a = 0; a < CONST_ATTRIBUTE_COUNT; ++a)
        if (ConstAttributeProfession(a) == profession && !ConstAttributeIsPrimary(a))
            return a;
    return CONST_ATTRIBUTE_COUNT;
}

// One check of a skill template. bits holds one bit for each unlocked secondary by profession
// number, so 1u << 6 unlocks profession 6; a secondary of 0 means the template names none.
struct SkillCase {
    u32 observing, instance, agent, flag11, agentPrimary, bits, primary, secondary;
};
// rowProfession is what the scripted world answers for row, with 11 for no profession;
// upgradeProfessions holds one such answer per upgrade, in the template's order.
struct ItemSpec {
    u32 slot, row, rowProfession;
    std::vector<u32> upgradeProfessions;
};
struct EquipCase {
    u32 observing, instance, agent, flag11, agentPrimary;
    std::vector<ItemSpec> items;
};

TEST_F(TemplateRoutines, ChecksAgreeWithTheTruthTable) {
    const std::vector<SkillCase> skills = {
        {1, 1, kOwn, 1, 3, 0, 4, 0},        // observing: reason 1 alone
        {0, 1, kOwn, 1, 3, 0, 3, 0},        // another instance type
        {0, 0, kOwn, 1, 3, 0, 4, 0},        // another primary
        {0, 0, kOwn, 1, 3, 0, 3, 6},        // secondary not unlocked
        {0, 0, kOwn, 1, 3, 1u << 6, 3, 6},  // unlocked
        {0, 0, kHero, 1, 3, 0, 3, 6},       // heroes need no unlock
        {0, 2, kHero, 1, 2, 0, 3, 6},       // both map and profession
        {0, 0, kOwn, 1, 3, 0, 3, 0},        // nothing to say
    };
    const std::vector<EquipCase> equips = {
        {1, 0, kOwn, 1, 3, {{3, 10, 4, {}}}},
        {0, 0, kOwn, 0, 3, {{3, 10, 4, {}}}},                   // no flag 11: not loadable, no reason
        {0, 0, kHero, 0, 3, {{3, 10, 4, {}}}},                  // flag 11 is the own character's
        {0, 1, kHero, 1, 3, {}},
        {0, 0, kHero, 1, 3, {{3, 10, 4, {}}}},                  // an item row of another profession
        {0, 0, kHero, 1, 3, {{3, 10, 3, {}}}},
        {0, 0, kHero, 1, 3, {{4, 0, 11, {5, 4, 11}}}},          // upgrades from the last: the 4
        {0, 0, kHero, 1, 3, {{1, 10, 4, {}}, {0, 0, 11, {4}}}}, // slots 0 and 1 skipped
        {0, 0, kHero, 1, 4, {{2, 10, 11, {}}, {5, 0, 11, {4, 11}}, {6, 11, 3, {}}}},
    };
    std::ostringstream in;
    // The loops that write the input and the loops that run the checks walk the same tables in the
    // same order, so line n of the oracle's answer belongs to case n.
    for (const SkillCase& c : skills) {
        const bool uses = c.secondary != 0;
        in << "skills " << c.observing << ' ' << c.instance << ' ' << (c.agent == kOwn) << ' ' << c.flag11 << ' '
           << c.agentPrimary << ' ' << c.bits << ' ' << c.primary << ' ' << c.secondary << ' ' << uses << '\n';
    }
    for (const EquipCase& c : equips) {
        in << "equip " << c.observing << ' ' << c.instance << ' ' << (c.agent == kOwn) << ' ' << c.flag11 << ' '
           << c.agentPrimary;
        for (const ItemSpec& it : c.items) {
            in << ' ' << it.slot << ':' << it.row << ':' << it.rowProfession << ':';
            // A dash stands for an empty upgrade list so that the fourth field is never blank: {3,
            // 10, 4, {}} is written as 3:10:4:- and {4, 0, 11, {5, 4, 11}} as 4:0:11:5,4,11.
            if (it.upgradeProfessions.empty())
                in << '-';
            for (size_t k = 0; k < it.upgradeProfessions.size(); ++k)
                in << (k ? "," : "") << it.upgradeProfessions[k];
        }
        in << '\n';
    }
    int status = 0;
    const std::vector<std::string> truth =
        TestOracleLines("tests/Ui/StoreVendorTemplates/Templates/template_checks_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(truth.size(), skills.size() + equips.size());

    size_t row = 0;
    for (const SkillCase& c : skills) {
        // w lasts for the whole test, so the fields that vary are written anew for each case; one
        // left out would carry over from the case before.
        w.observing = c.observing;
        w.instanceType = c.instance;
        w.flag11 = c.flag11;
        A(c.agent).primary = c.agentPrimary;
        A(c.agent).secondaryBits = c.bits;
        SkillTemplate t{};
        t.primary = c.primary;
        t.secondary = c.secondary;
        if (c.secondary) {
            // One ranked attribute of the secondary is what makes the template use it, to match
            // the uses column sent to the oracle.
            t.attributeCount = 1;
            t.attributes[0] = AttributeOf(c.secondary);
            t.ranks[0] = 5;
            ASSERT_LT(t.attributes[0], CONST_ATTRIBUTE_COUNT);
        }
        u32 reasons = 99;
        const u32 ok = TemplatesCheckSkills(c.agent, &t, &reasons);
        // A skill check has no profession to report, so its third column is a fixed 11.
        EXPECT_EQ(std::to_string(ok) + " " + std::to_string(reasons) + " 11", truth[row]) << "skill case " << row;
        ++row;
    }
    for (const EquipCase& c : equips) {
        w.observing = c.observing;
        w.instanceType = c.instance;
        w.flag11 = c.flag11;
        A(c.agent).primary = c.agentPrimary;
        // Rows are reused between cases with other professions (row 10 is 4 in one and 3 in the
        // next), so old answers have to go first.
        w.itemProfession.clear();
        w.upgradeProfession.clear();
        EquipmentTemplate t{};
        t.itemCount = u32(c.items.size());
        // Upgrade ids are handed out from 100 across all items of the case, so each upgrade can
        // have its own profession. The item with {5, 4, 11} gets ids 100, 101 and 102, answering
        // 5, 4 and 11.
        u32 nextUpgrade = 100;
        for (size_t i = 0; i < c.items.size(); ++i) {
            AcctEquipItem& it = t.items[i];
            it.slot = c.items[i].slot;
            it.item = c.items[i].row;
            w.itemProfession[it.item] = c.items[i].rowProfession;
            it.upgradeCount = u32(c.items[i].upgradeProfessions.size());
            for (u32 k = 0; k < it.upgradeCount; ++k) {
                it.upgrades[k] = nextUpgrade++;
                w.upgradeProfession[it.upgrades[k]] = c.items[i].upgradeProfessions[k];
            }
        }
        u32 reasons = 99, profession = 99;
        const u32 ok = TemplatesCheckEquipment(c.agent, &t, &reasons, &profession);
        EXPECT_EQ(std::to_string(ok) + " " + std::to_string(reasons) + " " + std::to_string(profession), truth[row])
            << "equipment case " << row;
        ++row;
    }
}

TEST_F(TemplateRoutines, BuildingTakesTheAgentsBuildAndKeepsTwelveAttributes) {
    Agent& a = A(kHero);
    a.primary = 3;
    a.secondary = 11;  // unknown: none
    // Attributes 0, 3, 6 and so on up to 36 get ranks 1 to 12 and then 1 again. The template takes
    // them in ascending order and keeps twelve, so attribute 36 is the one left out.
    for (u32 attr = 0; attr < 13; ++attr)
        a.ranks[attr * 3] = 1 + attr % 12;  // thirteen above 0, from the server
    a.bar[0] = 3068;                         // the skill-set form is stored as 411
    a.bar[1] = 20;                           // linked with its counterpart 21: the counterpart
    a.bar[2] = 22;                           // a counterpart without the link flag stays
    a.bar[7] = 5000;                         // no such skill
    // Both records name a counterpart and only the flag differs, which shows that a counterpart
    // alone does not cause the swap.
    w.skills[20] = SkillRecord(20, 21, SKILL_FLAG_LINKED);
    w.skills[22] = SkillRecord(22, 23, 0);
    SkillTemplate t{};
    TemplatesBuildSkillTemplate(kHero, &t);
    EXPECT_EQ(t.primary, 3u);
    EXPECT_EQ(t.secondary, 0u);
    ASSERT_EQ(t.attributeCount, 12u);
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_EQ(t.attributes[i], i * 3);
        EXPECT_EQ(t.ranks[i], 1 + i % 12);
    }
    const u32 bar[8] = {411, 21, 22, 0, 0, 0, 0, 0};
    for (u32 s = 0; s < 8; ++s)
        EXPECT_EQ(t.skills[s], bar[s]) << "slot " << s;
}

TEST_F(TemplateRoutines, ApplyingSkillsSetsTheSecondaryOnlyWhenUsedThenAttributesAndBar) {
    A(kHero).primary = 3;
    // No skill has a record in this world, so skill 7 cannot count as using the secondary and only
    // the attributes decide.
    SkillTemplate t{};
    t.primary = 3;
    t.secondary = 6;
    t.attributeCount = 1;
    t.attributes[0] = AttributeOf(3);
    t.ranks[0] = 9;
    t.skills[0] = 7;
    TemplatesApplySkills(kHero, &t);  // the secondary unused
    // Rank 4 in an attribute of profession 6 now makes the template use its secondary, which adds
    // one request ahead of the ranks.
    t.attributeCount = 2;
    t.attributes[1] = AttributeOf(6);
    t.ranks[1] = 4;
    TemplatesApplySkills(kHero, &t);
    const std::string a = std::to_string(AttributeOf(3)), b = std::to_string(AttributeOf(6));
    const std::vector<std::string> want = {
        "ranks 9 " + a + " / 9",          "bar 9 7,0,0,0,0,0,0,0",
        "secondary 9 6",                  "ranks 9 " + a + "," + b + " / 9,4",
        "bar 9 7,0,0,0,0,0,0,0",
    };
    EXPECT_EQ(w.log, want);
}

TEST_F(TemplateRoutines, ApplyingEquipmentFollowsTheOwnAndHeroRules) {
    constexpr u32 kOwnBag = 70, kHeroBag = 71;
    A(kOwn).primary = 3;
    A(kOwn).inventory = kOwnBag;
    A(kHero).primary = 3;
    A(kHero).inventory = kHeroBag;
    w.items[500] = {0, 0};                              // a real item
    w.items[501] = {TEMPLATE_PVP_ITEM_CREATED, 44};     // a PvP item with its row
    w.items[502] = {TEMPLATE_PVP_ITEM_CREATED, 0};      // a PvP item without one
    for (u32 bag : {kOwnBag, kHeroBag}) {
        w.equipped[{bag, 2}] = 500;
        w.equipped[{bag, 3}] = 501;
        w.equipped[{bag, 4}] = 502;
    }
    // The initialisers below give slot, row, upgrade count, upgrades and colour. Rows 30 and 31
    // and the upgrades have no profession in this world, so the check lets them through for both
    // characters.
    EquipmentTemplate t{};
    t.itemCount = 5;
    t.items[0] = {2, 30, 1, {7, 0, 0}, 2};  // over a real item: left alone
    t.items[1] = {3, 0, 2, {8, 9, 0}, 3};   // no row over a PvP item: its row (own) or 0 (hero)
    t.items[2] = {4, 0, 0, {}, 0};          // no row over a PvP item without one
    t.items[3] = {5, 0, 0, {}, 0};          // no row, nothing there: hero only
    t.items[4] = {6, 31, 0, {}, 5};         // a row: created
    TemplatesApplyEquipment(kOwn, &t);
    TemplatesApplyEquipment(kHero, &t);
    // Slot 2 is missing for both because item 500 lacks the PvP flags. In slot 3 the own character
    // reuses row 44 of item 501 while the hero sends 0. Slots 4 and 5 give the own character no
    // row to use, so only the hero creates there.
    const std::vector<std::string> want = {
        "create 70 row 44 ups 8,9 colour 3 slot 3 flags 255",
        "create 70 row 31 ups  colour 5 slot 6 flags 255",
        "create 71 row 0 ups 8,9 colour 3 slot 3 flags 255",
        "create 71 row 0 ups  colour 0 slot 4 flags 255",
        "create 71 row 0 ups  colour 0 slot 5 flags 255",
        "create 71 row 31 ups  colour 5 slot 6 flags 255",
    };
    EXPECT_EQ(w.log, want);
}

TEST_F(TemplateRoutines, ApplyingWhatFailsItsCheckIsAProgrammingError) {
    // The threadsafe style runs the test again in a new process for each death check, so the
    // failing call never touches this process's world.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    A(kHero).primary = 3;
    SkillTemplate s{};
    s.primary = 4;
    EXPECT_DEATH(TemplatesApplySkills(kHero, &s), "does not pass");
    w.observing = 1;
    EquipmentTemplate e{};
    EXPECT_DEATH(TemplatesApplyEquipment(kHero, &e), "does not pass");
}

TEST_F(TemplateRoutines, BlockedTextsNameTheProfessionsOrTheSecondary) {
    A(kOwn).primary = 3;
    const TextWord* name = TextEncodeIdArgs(8, {TextArgStr(7, u"Mhenlo")});
    // Argument 10 is the template's profession, 11 the agent's own primary and 12 the agent's
    // name.
    const std::vector<TextWord> profession = Words(TextEncodeIdArgs(
        47356, {TextArgCoded(10, TextEncodeId(ConstProfessionName(4))),
                TextArgCoded(11, TextEncodeId(ConstProfessionName(3))), TextArgCoded(12, name)}));
    // With both reasons set, the profession text (16) wins over the secondary text (2).
    EXPECT_EQ(Words(TemplatesLoadBlockedText(kOwn, 16 | 2, 4, 6)), profession);
    EXPECT_EQ(Words(TemplatesLoadBlockedText(kOwn, 2, 4, 6)),
              Words(TextEncodeIdArgs(47352, {TextArgCoded(10, TextEncodeId(ConstProfessionName(6)))})));
    EXPECT_EQ(TemplatesLoadBlockedText(kHero, 2, 4, 6), nullptr) << "the secondary is the own character's";
    EXPECT_EQ(TemplatesLoadBlockedText(kOwn, 2, 4, 0), nullptr);
    EXPECT_EQ(TemplatesLoadBlockedText(kOwn, 1, 4, 6), nullptr);
    // Professions beyond the table (the server's agent, a check that names
    // none) are named as profession 0.
    const struct {
        // want10 and want11 are the professions expected in text arguments 10 and 11. In {11, 4,
        // 0, 16, 4, 0} the agent's primary 11 is named as 0 while the template's 4 stays.
        u32 agentPrimary, professionB, professionC, reasons;
        u32 want10, want11;
    } beyond[] = {
        {11, 4, 0, 16, 4, 0}, {200, 4, 0, 16, 4, 0}, {3, 11, 11, 16, 0, 3}, {3, 4, 11, 2, 0, 0},
    };
    for (const auto& c : beyond) {
        SCOPED_TRACE(testing::Message() << c.agentPrimary << ' ' << c.professionB << ' ' << c.professionC);
        A(kOwn).primary = c.agentPrimary;
        const std::vector<TextWord> want =
            c.reasons == 16 ? Words(TextEncodeIdArgs(47356, {TextArgCoded(10, TextEncodeId(ConstProfessionName(c.want10))),
                                                             TextArgCoded(11, TextEncodeId(ConstProfessionName(c.want11))),
                                                             TextArgCoded(12, name)}))
                            : Words(TextEncodeIdArgs(47352, {TextArgCoded(10, TextEncodeId(ConstProfessionName(0)))}));
        EXPECT_EQ(Words(TemplatesLoadBlockedText(kOwn, c.reasons, c.professionB, c.professionC)), want);
    }
}

TEST_F(TemplateRoutines, APastedCodeLosesItsItemOfSlotSevenAndEncodesAgain) {
    EquipmentTemplate in{};
    in.itemCount = 3;
    in.items[0] = {2, 30, 1, {7, 0, 0}, 2};
    in.items[1] = {7, 31, 0, {}, 0};
    in.items[2] = {5, 32, 0, {}, 4};
    TArray<char16_t> code;
    AcctEquipTemplateToText(&in, &code);
    // The decoder gets a bare pointer, so the text needs its own terminator.
    code.Push(0);
    EquipmentTemplate out{};
    ASSERT_EQ(TemplatesDecodeEquipment(code.Ptr(), &out), 1u);
    // Slots 2, 7 and 5 went in; without the middle item the one of slot 5 moves down to index 1.
    ASSERT_EQ(out.itemCount, 2u);
    EXPECT_EQ(out.items[0].item, 30u);
    EXPECT_EQ(out.items[1].slot, 5u);
    EXPECT_EQ(out.items[1].item, 32u);
    EXPECT_EQ(out.items[2].slot, 0u) << "the packed tail is cleared";
    TArray<char16_t> again;
    AcctCliTemplateEncodeEquipment(&out, &again);
    again.Push(0);
    EquipmentTemplate back{};
    ASSERT_EQ(TemplatesDecodeEquipment(again.Ptr(), &back), 1u);
    EXPECT_EQ(back.itemCount, 2u);
}

TEST_F(TemplateRoutines, TypeNamesAndWindowKinds) {
    EXPECT_EQ(Words(TemplatesTypeName(0, 0)), Words(TextEncodeId(54246)));
    EXPECT_EQ(Words(TemplatesTypeName(0, 1)), Words(TextEncodeId(54245)));
    TemplatesPostChat(TemplatesTypeName(0, 1));
    ASSERT_EQ(w.chat.size(), 1u);
    EXPECT_EQ(w.chat[0].first, 10u) << "results go to the chat log's channel 10";
    EXPECT_EQ(w.chat[0].second, Words(TextEncodeId(54245)));
    const u32 types[7] = {1, 0, 1, 0, 2, 1, 0};
    // types has seven entries, so a new window kind needs a new entry here. Rows follow the kind:
    // kind 0 has row 46 and kind 6 has row 52.
    for (u32 kind = 0; kind < TEMPLATE_WINDOW_KINDS; ++kind) {
        EXPECT_EQ(TemplateWindowType(kind), types[kind]) << kind;
        EXPECT_EQ(TemplateWindowRow(kind), 46 + kind);
    }
    // An item id is the entry doubled, plus 1 for a template: entry 3 gives 7 as a template and 6
    // otherwise.
    EXPECT_EQ(TemplateListItemId(3, true), 7u);
    EXPECT_EQ(TemplateListItemId(3, false), 6u);
    EXPECT_TRUE(TemplateListItemIsTemplate(7));
    EXPECT_EQ(TemplateListItemEntry(7), 3u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TemplatesTypeName(1, 0), "storage");
}

}  // namespace
}  // namespace TemplatesHelpersTest
