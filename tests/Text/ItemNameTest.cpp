/*
 * Checks how an item's base text, quantity, type, flags and modifier words are composed into a
 * name, a single name and a description. The fixture keeps one composer and its output arrays; a
 * test composes, then compares the coded words with a text it encodes itself. The text slot and
 * property context are set up before anything is encoded. A log listener collects the messages
 * that tell of skipped modifiers. Tests at the end of the file cover slots, type matches, upgrades
 * and arguments out of range.
 */
#include "Text/ItemName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace itemnametest {

namespace {

using Words = std::vector<TextWord>;

// Messages of level 2 since the last clear. The fixture clears it for each test, and tests that
// count messages clear it again before composing.
std::vector<std::u16string> g_log;
void Capture(u32 level, const char16_t* text) {
    if (level == 2)
        g_log.push_back(text);
}

// Copies coded text together with its terminator, hence the + 1, so that texts are compared by
// content and not by address.
Words W(const TextWord* coded) {
    return Words(coded, coded + TextCodedLen(coded) + 1);
}
// An empty array holds no terminator to measure up to, so it becomes an empty list.
Words W(const TArray<TextWord>& a) {
    return a.Count() ? W(a.Ptr()) : Words{};
}
// Lines joined as the description joins them.
Words Join(std::initializer_list<const TextWord*> parts) {
    TArray<TextWord> out;
    for (const TextWord* p : parts)
        TextBufAppendCoded(&out, p);
    return W(out);
}

constexpr u32 END_GROUP = 1u << 19;
constexpr u32 HIDDEN = 1u << 18;
// Packs a modifier word: kind from bit 30, id from bit 20, a from bit 8, and b in the low eight
// bits. Mod(514, 0, 7) is 0x20200007. An a above 1023 would run into the HIDDEN bit, and a b above
// 255 into a.
u32 Mod(u32 id, u32 a, u32 b, u32 kind = 0) {
    return (kind << 30) | (id << 20) | (a << 8) | b;
}
const TextWord* Id(TextId id) {
    return TextEncodeId(id);
}
// The expected line of a stat: its label goes in as coded argument 10 and its number as argument
// 1.
const TextWord* Stat(TextId format, TextId label, u32 number) {
    return TextEncodeIdArgs(format, {TextArgCoded(10, Id(label)), TextArgNum(1, number)});
}

class ItemName : public testing::Test {
protected:
    void SetUp() override {
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        g_log.clear();
        LogAddListener(Capture);
        // Kept as a copy, so that the base text stays valid through the test whatever is encoded
        // later.
        m_base = Words(W(Id(40000)));
    }
    void TearDown() override {
        LogRemoveListener(Capture);
        // The context is taken out of use before it is destroyed.
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
    }
    // The defaults are one item of type 2 without request or item flags. A test may call this
    // repeatedly, as each call replaces the three results.
    void Compose(std::vector<u32> mods, u32 quantity = 1, u32 type = 2, u32 request = 0,
                 u32 flags = 0, u32 value = 0) {
        ItemNameCompose(&m_c, m_base.data(), quantity, type, 0, request, flags, value, 0,
                        u32(mods.size()), mods.data(), &m_name, &m_single, &m_desc);
    }
    PropContext* m_ctx = nullptr;
    ItemNameComposer m_c;
    Words m_base;
    TArray<TextWord> m_name, m_single, m_desc;
};

TEST_F(ItemName, EmptyListGivesTheBaseNameAndNoDescription) {
    Compose({});
    EXPECT_EQ(W(m_name), m_base);
    EXPECT_EQ(W(m_single), m_base);
    EXPECT_EQ(W(m_desc), Words{});
    Compose({ITEM_MOD_END, Mod(514, 0, 9)});  // nothing after the end marker
    EXPECT_EQ(W(m_desc), Words{});
}

TEST_F(ItemName, GroupsAndSkippedWords) {
    // Modifier 514 brings a stat line and a phrase, 524 a stat line alone. Where the phrase lands
    // therefore shows where a group ended.
    const TextWord* line514 = Stat(2430, 2372, 7);
    const TextWord* line524 = Stat(2430, 2385, 9);
    const TextWord* phrase = TextEncodeIdArgs(2472, {TextArgCoded(10, Id(2485))});
    // No bit 19: one group to the end, its phrase after its whole line.
    Compose({Mod(514, 0, 7), Mod(524, 0, 9)});
    TArray<TextWord> line;
    TextBufAppendCoded(&line, line514);
    TextBufAppendCoded(&line, line524);
    EXPECT_EQ(W(m_desc), Join({line.Ptr(), phrase}));
    // Bit 19 splits it.
    Compose({Mod(514, 0, 7) | END_GROUP, Mod(524, 0, 9)});
    EXPECT_EQ(W(m_desc), Join({line514, phrase, line524}));
    // Hidden and kind-3 words neither show nor end the group.
    Compose({Mod(514, 0, 7), Mod(527, 0, 1) | HIDDEN | END_GROUP,
             Mod(527, 0, 1, 3) | END_GROUP, Mod(524, 0, 9) | END_GROUP});
    EXPECT_EQ(W(m_desc), Join({line.Ptr(), phrase}));
    // Stat numbers: argument A, and 100 minus A.
    Compose({Mod(527, 12, 99) | END_GROUP, Mod(515, 30, 0)});
    // Modifier 527 shows its A of 12 and not the 99 in B; 515 shows 100 - 30 = 70.
    EXPECT_EQ(W(m_desc), Join({Stat(2430, 2372, 12), Stat(2431, 2374, 70)}));
    // An id without a row adds nothing.
    Compose({Mod(1000, 1, 1), Mod(576, 1, 1)});
    EXPECT_EQ(W(m_desc), Words{});
}

TEST_F(ItemName, NamePartsAndQuantityForms) {
    // Modifier 7 takes the next word as its argument. The part number starts at bit 1, and bit 0
    // chooses the place in the name: clear for argument 11, set for argument 12.
    const u32 part = Mod(7, 0, 0);
    const TextWord* p5 = Id(ConstItemNamePart(5));
    const TextWord* s9 = Id(ConstItemNamePart(9));
    const TextWord* base = m_base.data();
    struct Case {
        std::vector<u32> mods;
        u32 quantity;
        Words name;
    };
    // When two parts claim the same place, the first one stays: 5 wins over 6, and 9 over 10. A
    // quantity above 1 picks another format and goes in as argument 1.
    const Case cases[] = {
        {{part, 5u << 1, part, 6u << 1}, 1,
         W(TextEncodeIdArgs(2352, {TextArgCoded(10, base), TextArgCoded(11, p5)}))},
        {{part, 5u << 1}, 2,
         W(TextEncodeIdArgs(2358, {TextArgNum(1, 2), TextArgCoded(10, base),
                                   TextArgCoded(11, p5)}))},
        {{part, (9u << 1) | 1, part, (10u << 1) | 1}, 1,
         W(TextEncodeIdArgs(2355, {TextArgCoded(10, base), TextArgCoded(12, s9)}))},
        {{part, 5u << 1, part, (9u << 1) | 1}, 3,
         W(TextEncodeIdArgs(2359, {TextArgNum(1, 3), TextArgCoded(10, base),
                                   TextArgCoded(11, p5), TextArgCoded(12, s9)}))},
        {{}, 4, W(TextEncodeIdArgs(2357, {TextArgNum(1, 4), TextArgCoded(10, base)}))},
    };
    for (const Case& c : cases) {
        Compose(c.mods, c.quantity);
        EXPECT_EQ(W(m_name), c.name) << c.quantity;
    }
    // Item flag 0x10 without 0x10000000 keeps the plain name.
    Compose({part, 5u << 1}, 1, 2, 0, 0x10);
    EXPECT_EQ(W(m_name), m_base);
    // Request flag 0x100 skips the part and its argument.
    Compose({part, 5u << 1}, 1, 2, 0x100);
    EXPECT_EQ(W(m_name), m_base);
    // A whole-name override on type 8 names the item.
    Compose({part, (5u << 1) | (1u << 17)}, 1, 8);
    EXPECT_EQ(W(m_name), W(TextEncodeIdArgs(56261, {TextArgCoded(10, p5)})));
}

TEST_F(ItemName, StyleTwoIsResolvedByTheItemFlags) {
    const TextWord* line = Stat(2430, 2372, 7);
    // The phrase keeps its wrapper 2366 under each set of flags below; just the wrappers of the
    // line and the name change.
    const TextWord* phrase =
        TextEncodeIdArgs(2366, {TextArgCoded(10, TextEncodeIdArgs(2472, {TextArgCoded(10, Id(2485))}))});
    // Without flags the line and the name get different wrappers, 2364 and 2367; with flags they
    // share one. Flag 0x10 alone gives 2371, and together with 0x10000000 it gives 65820.
    const struct {
        u32 flags;
        TextId lineWrap, nameWrap;
    } cases[] = {
        {0, 2364, 2367},  // an emitted style-2 line marks the name
        {0x10, 2371, 2371},
        {0x10 | 0x10000000, 65820, 65820},
        {0x400000, 2370, 2370},
        {0x20000, 2368, 2368},
    };
    for (const auto& c : cases) {
        Compose({Mod(514, 0, 7)}, 1, 2, 0x1, c.flags);
        EXPECT_EQ(W(m_desc),
                  Join({TextEncodeIdArgs(c.lineWrap, {TextArgCoded(10, line)}), phrase}))
            << c.flags;
        EXPECT_EQ(W(m_name),
                  W(TextEncodeIdArgs(c.nameWrap, {TextArgCoded(10, m_base.data())})))
            << c.flags;
    }
}

TEST_F(ItemName, RequirementsAndFooter) {
    const u32 attribute = 3;
    // The footer shows the value of the whole stack: 25 for one item times a quantity of 2 gives
    // 50.
    Compose({Mod(1, attribute, 9)}, 2, 2, 0x80, 0x1, 25);
    const TextWord* req = TextEncodeIdArgs(
        2473, {TextArgCoded(10, Id(ConstAttributeName(attribute))), TextArgNum(1, 9)});
    EXPECT_EQ(W(m_desc), Join({TextEncodeIdArgs(2472, {TextArgCoded(10, req)}),
                               TextEncodeIdArgs(2393, {TextArgNum(1, 50)})}));
}

TEST_F(ItemName, SkillModifiers) {
    // Looks for a skill whose value differs between rank 0 and rank 15, as otherwise a wrong rank
    // would not show. The bound is tested first because ConstSkillGet is fatal past the table.
    u32 skill = 1;
    while (skill < CONST_SKILL_COUNT &&
           (ConstSkillGet(skill)->valueA0 == ConstSkillGet(skill)->valueA15 ||
            (ConstSkillGet(skill)->flags & 0x30000)))
        ++skill;
    ASSERT_LT(skill, CONST_SKILL_COUNT);
    const ConstSkillRecord* s = ConstSkillGet(skill);
    // Modifier 600 carries the skill in its low bits. A following 601 with 0, 1 or 2 scales it to
    // rank 0, 8 or 15 and adds text 2394, 2395 or 2396 to the suffix. Without a 601 the rank is 0
    // and the suffix is the bare skill name.
    const struct {
        std::vector<u32> mods;
        u32 scaledRank;
        Words suffix;
    } cases[] = {
        {{(600u << 20) | skill}, 0, W(Id(s->name))},
        {{(600u << 20) | skill, (601u << 20) | 0}, 0,
         W(TextEncodeIdArgs(2443, {TextArgCoded(10, Id(s->name)), TextArgCoded(11, Id(2394))}))},
        {{(600u << 20) | skill, (601u << 20) | 1}, 8,
         W(TextEncodeIdArgs(2443, {TextArgCoded(10, Id(s->name)), TextArgCoded(11, Id(2395))}))},
        {{(600u << 20) | skill, (601u << 20) | 2}, 15,
         W(TextEncodeIdArgs(2443, {TextArgCoded(10, Id(s->name)), TextArgCoded(11, Id(2396))}))},
    };
    for (const auto& c : cases) {
        Compose(c.mods, 1, 2, 0x1);
        const TextWord* line = TextEncodeIdArgs(
            s->conciseDescription,
            {TextArgNum(1, ConstSkillScale(c.scaledRank, i32(s->valueA0), i32(s->valueA15)))});
        EXPECT_EQ(W(m_desc), W(TextEncodeIdArgs(2364, {TextArgCoded(10, line)})));
        // The suffix joins the base name first, and the style wrapper then goes around the whole.
        const TextWord* named = TextEncodeIdArgs(
            2355, {TextArgCoded(10, m_base.data()), TextArgCoded(12, c.suffix.data())});
        EXPECT_EQ(W(m_name), W(TextEncodeIdArgs(2367, {TextArgCoded(10, named)})));
    }
}

TEST_F(ItemName, AmountFormats) {
    // Amounts split at 1000: 12005 becomes 12 and 5, and the format gets the 5 as a plain number.
    // A whole thousand passes just the thousands. The flag picks between 2500 and 2501 when both
    // numbers are present.
    const struct {
        u32 amount;
        bool flag;
        Words words;
    } cases[] = {
        {0, false, W(TextEncodeIdArgs(2498, {TextArgNum(1, 0)}))},
        {999, true, W(TextEncodeIdArgs(2498, {TextArgNum(1, 999)}))},
        {1000, true, W(TextEncodeIdArgs(2499, {TextArgNum(1, 1)}))},
        {12005, true, W(TextEncodeIdArgs(2500, {TextArgNum(1, 12), TextArgNum(2, 5)}))},
        {12005, false, W(TextEncodeIdArgs(2501, {TextArgNum(1, 12), TextArgNum(2, 5)}))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(ItemNameFormatAmount(c.amount, c.flag)), c.words) << c.amount;
}

// A mask is normally 1 shifted by the slot, so slot 2 gives 4. Type 46 still answers slot 9 while
// its mask is 0, so the mask cannot be derived from the slot alone.
TEST(ItemType, SlotsMatchesAndUpgrades) {
    EXPECT_EQ(ItemTypeSlot(0), 2u);
    EXPECT_EQ(ItemTypeSlotMask(0), 4u);
    EXPECT_EQ(ItemTypeSlotMask(45), 1u << 8);
    EXPECT_EQ(ItemTypeSlotMask(3), 0u);
    EXPECT_EQ(ItemTypeSlot(46), 9u);
    EXPECT_EQ(ItemTypeSlotMask(46), 0u);
    EXPECT_EQ(ItemTypeSlotMask(0xFFFFFFFF), 0u);
    EXPECT_EQ(ItemTypeName(4), 37287u);
    EXPECT_EQ(ItemTypeName(1), CONST_TEXT_NONE);

    // Equal types match, and some targets also accept others: 40 takes 2 but not 4. Type 60
    // matches nothing here and must not be fatal.
    const struct {
        u32 target, type, result;
    } matches[] = {
        {7, 7, 1}, {40, 2, 1}, {40, 4, 0}, {0, 4, 1}, {41, 24, 0}, {38, 2, 1},
        {38, 26, 0}, {37, 22, 1}, {37, 2, 1}, {5, 2, 0}, {40, 60, 0},
    };
    for (const auto& m : matches)
        EXPECT_EQ(ItemTypeMatches(m.target, m.type), m.result) << m.target << " " << m.type;

    // Exactly one of the tested upgrade bits may be set: none, or 0x100000 with 0x10000, fits
    // nothing. Item flags can rule an upgrade out, as 0x4000 does for 0x10000. Strict mode refuses
    // more: type 4 with flag 0x2 fits loosely, fails strictly, and fits again once 0x400 is added.
    const struct {
        u32 upgrade, type, flags;
        bool strict;
        u32 result;
    } fits[] = {
        {0x4000000, 24, 0x8000000, false, 1},  // 849 has bit 6
        {0x4000000, 24, 0, false, 0},
        {0x4000000, 2, 0x8000000, false, 1},
        {0x4000000, 4, 0x8000000, false, 0},
        {0x10000, 4, 0, false, 1},
        {0x10000, 4, 0x4000, false, 0},
        {0x10000, 4, 0x2, false, 1},
        {0x10000, 4, 0x2, true, 0},
        {0x10000, 4, 0x402, true, 1},
        {0x10000, 2, 0, false, 1},
        {0x10000, 24, 0, false, 0},
        {0x100000, 2, 0, false, 1},
        {0x100000, 2, 0x8000, false, 0},
        {0x100000, 24, 0, false, 1},
        {0x100000, 24, 0, true, 0},  // 849 has bit 9
        {0x100000, 24, 0x400, true, 1},
        {0x100000, 4, 0, true, 1},
        {0x100000 | 0x10000, 2, 0, false, 0},
        {0, 2, 0, false, 0},
        {0x10000, 46, 0, false, 0},
    };
    for (const auto& f : fits)
        EXPECT_EQ(ItemUpgradeFits(f.upgrade, f.type, f.flags, f.strict), f.result)
            << std::hex << f.upgrade << " " << std::dec << f.type << " " << f.flags;
}

// Server words that would index past a table skip their modifier.
TEST_F(ItemName, OutOfRangeArgumentsSkipTheModifier) {
    const u32 part = Mod(7, 0, 0);
    // Several of these lie just past the end: attribute 51 where 50 is the last, entry 12 where 11
    // is, and the skill equal to the count. Others are far beyond it.
    const struct {
        std::vector<u32> mods;
        u32 type;
    } cases[] = {
        {{Mod(1, 51, 9)}, 2},
        {{Mod(14, 1023, 9)}, 2},
        {{Mod(8, 12, 0)}, 2},
        {{part, 549u << 1}, 2},
        {{part, 0xFFFFu << 1}, 2},
        {{(600u << 20) | CONST_SKILL_COUNT}, 2},
        {{Mod(609, 1023, 0)}, 5},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the count of 1 below means one message for one skipped
        // modifier.
        g_log.clear();
        Compose(c.mods, 1, c.type);
        EXPECT_EQ(W(m_desc), Words{});
        EXPECT_EQ(W(m_name), m_base);
        EXPECT_EQ(g_log.size(), 1u);
    }
    // In range, the same words are shown.
    Compose({Mod(8, 11, 0)});
    EXPECT_EQ(W(m_desc),
              W(TextEncodeIdArgs(2472, {TextArgCoded(10, TextEncodeIdArgs(2479, {TextArgCoded(10, Id(ConstCharTextList(4, 11)))}))})));
    // The 14-entry list falls back to text 3 instead.
    for (u32 a : {13u, 14u, 1023u}) {
        // Entry 13 is the last of the list; 14 and 1023 still produce a phrase, with text 3 in
        // place of the entry.
        Compose({Mod(5, a, 0)});
        const TextWord* phrase =
            TextEncodeIdArgs(2476, {TextArgCoded(10, Id(a < 14 ? ConstCharTextList(2, a) : 3))});
        EXPECT_EQ(W(m_desc), W(TextEncodeIdArgs(2472, {TextArgCoded(10, phrase)}))) << a;
    }
    // Type names of ids 11 and 20 and item types past the table read nothing.
    g_log.clear();
    // Type 60 and all item flags are combined with out-of-range type arguments. What the name says
    // is left open; it just has to be well-formed coded text.
    Compose({Mod(11, 60, 0), Mod(20, 1023, 0)}, 1, 60, 0x1 | 0x40 | 0x20 | 0x80, 0xFFFFFFFF, 9);
    EXPECT_TRUE(TextIsValidCoded(m_name.Ptr()));
}

}  // namespace

}  // namespace itemnametest
