/*
 * Sends account templates from struct to text and back and checks that the readers turn down what
 * they should. Small helpers encode a template and pick skills and attributes out of the compiled
 * tables, so the round trip follows the data. The tests compare whole structs, count characters
 * against a bit budget, and use the bit reader and writer to build older streams by hand. The
 * death tests at the end hand over values that count as a caller's mistake and end the process.
 */
#include "Text/AcctTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Text/ConstTables.h"

namespace {

// The text is copied up to its terminating zero before the array goes out of scope, so the encoder
// has to end its output with one.
std::u16string Skill(const AcctSkillTemplate& t) {
    TArray<char16_t> out;
    AcctSkillTemplateToText(&t, &out);
    return std::u16string(out.Ptr());
}

std::u16string Equip(const AcctEquipTemplate& t) {
    TArray<char16_t> out;
    AcctEquipTemplateToText(&t, &out);
    return std::u16string(out.Ptr());
}

// A skill of `profession` that templates accept, from the compiled table.
u32 UsableSkill(u32 profession, u32 after = 0) {
    // The search starts at id 1 at the earliest, which leaves 0 free to mean that nothing matched.
    for (u32 id = after + 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkillRecord* s = ConstSkillGet(id);
        if (s->availability == 1 && s->profession == profession)
            return id;
    }
    return 0;
}

u32 AttributeOf(u32 profession, bool primary) {
    for (u32 id = 0; id <= 50; ++id)
        if (ConstAttributeProfession(id) == profession &&
            (ConstAttributeIsPrimary(id) != 0) == primary)
            return id;
    // 99 lies above the last id searched, so the caller's ASSERT_LE against 50 catches a table
    // without a match.
    return 99;
}

TEST(AcctTemplate, SkillCodesRoundTrip) {
    AcctSkillTemplate t = {};
    t.primary = 1;
    t.secondary = 2;
    t.attributeCount = 2;
    t.attributes[0] = AttributeOf(1, true);
    t.ranks[0] = 12;
    t.attributes[1] = AttributeOf(2, false);
    t.ranks[1] = 3;
    ASSERT_LE(t.attributes[0], 50u);
    ASSERT_LE(t.attributes[1], 50u);
    t.skills[0] = UsableSkill(1);
    t.skills[3] = UsableSkill(2);
    t.skills[7] = UsableSkill(0);
    ASSERT_NE(t.skills[0], 0u);
    ASSERT_NE(t.skills[3], 0u);
    const std::u16string code = Skill(t);
    // Bits are packed lowest first: the first six hold kind 14 and two zero bits of the version,
    // giving index 14, the letter O.
    EXPECT_EQ(code[0], u'O');
    AcctSkillTemplate back = {};
    ASSERT_EQ(AcctSkillTemplateFromText(code.c_str(), &back), 1u);
    // The whole struct is compared, so unused attribute and skill slots must come back as zero
    // too.
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    // Trailing "=", blanks and further alphabet characters change nothing.
    for (const char16_t* tail : {u"=", u"  ", u"=\tABC", u"AAAA"}) {
        AcctSkillTemplate again = {};
        EXPECT_EQ(AcctSkillTemplateFromText((code + tail).c_str(), &again), 1u);
        EXPECT_EQ(std::memcmp(&again, &t, sizeof t), 0);
    }
    AcctEquipTemplate e;
    EXPECT_EQ(AcctEquipTemplateFromText(code.c_str(), &e), 0u);
    TArray<u8> bytes;
    AcctTemplateTextToBytes(code.c_str(), &bytes);
    BitReader r;
    BitReaderInitArray(&r, bytes);
    AcctSkillTemplate s;
    EXPECT_EQ(AcctTemplateClassify(&r, &s, &e), 0u);
    // The secondary is in use through its attribute; without it, not.
    EXPECT_EQ(AcctSkillTemplateDropUnusedSecondary(&t), 1u);
    // Both uses of profession 2 have to go: the count cuts off attribute 1, and skill slot 3 is
    // cleared. The profession 0 skill left in slot 7 does not keep the secondary alive.
    t.attributeCount = 1;
    t.skills[3] = 0;
    EXPECT_EQ(AcctSkillTemplateDropUnusedSecondary(&t), 0u);
    EXPECT_EQ(t.secondary, 0u);
}

TEST(AcctTemplate, Widths) {
    // Eight empty slots: width code 0 and eight 8-bit zeros. Bits: kind 14,
    // version 0, p 0, 4 + 4 profession bits, n 0, a 0, s 0, 64 zero bits.
    AcctSkillTemplate t = {};
    t.primary = 1;
    const std::u16string empty = Skill(t);
    // The stream is flushed to whole bytes before it is cut into characters.
    auto chars = [](u32 bits) { return size_t(((bits + 7) / 8 * 8 + 5) / 6); };
    // 94 bits fill 12 bytes, and those 96 bits make 16 characters.
    EXPECT_EQ(empty.size(), chars(8 + 2 + 8 + 4 + 4 + 4 + 64));
    t.skills[2] = 3409;
    const std::u16string wide = Skill(t);
    // 3409 needs 12 bits, and the one width applies to all eight slots: 126 bits fill 16 bytes,
    // which take 22 characters.
    EXPECT_EQ(wide.size(), chars(8 + 2 + 8 + 4 + 4 + 4 + 8 * 12));
    AcctSkillTemplate back;
    AcctSkillTemplateFromText(wide.c_str(), &back);
    EXPECT_EQ(back.skills[2], 3409u);
    // Professions 0 and 0 are written (p = 0) but refused on reading.
    AcctSkillTemplate none = {};
    const std::u16string zero = Skill(none);
    EXPECT_EQ(AcctSkillTemplateFromText(zero.c_str(), &back), 0u);
    EXPECT_EQ(AcctSkillTemplateFromText(u"", &back), 0u);
    // Even if the O were counted, its six bits could not hold the 8 bits of kind and version.
    EXPECT_EQ(AcctSkillTemplateFromText(u"=O", &back), 0u);
}

TEST(AcctTemplate, OlderCodesAndEquipment) {
    // An older skill code: kind bits 0, the body right after them.
    AcctSkillTemplate t = {};
    t.primary = 3;
    std::u16string code = Skill(t);
    // Rewrite the first 8 bits (kind 14, version 0) as 4 bits of kind 0 by
    // re-encoding the stream shifted by 4.
    TArray<u8> bytes;
    AcctTemplateTextToBytes(code.c_str(), &bytes);
    TArray<u8> older;
    BitWriter w;
    BitWriterInit(&w, &older);
    BitWriterWrite(&w, 4, 0);
    BitReader r;
    BitReaderInitArray(&r, bytes);
    BitReaderRead(&r, 8);
    for (u32 k = 8; k < bytes.Count() * 8; ++k)
        BitWriterWrite(&w, 1, BitReaderRead(&r, 1));
    BitWriterFlush(&w);
    std::u16string olderCode;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    BitReaderInitArray(&r, older);
    // The last group may be short: 13 bytes, for example, are 104 bits and leave 2 after 17
    // characters.
    for (u32 at = 0; at < older.Count() * 8; at += 6)
        olderCode += char16_t(alphabet[BitReaderRead(&r, std::min(6u, older.Count() * 8 - at))]);
    AcctSkillTemplate back = {};
    EXPECT_EQ(AcctSkillTemplateFromText(olderCode.c_str(), &back), 1u);
    EXPECT_EQ(back.primary, 3u);
    AcctEquipTemplate e;
    // The loop above has used up the reader, so it is set back to the start of the stream.
    BitReaderInitArray(&r, older);
    EXPECT_EQ(AcctTemplateClassify(&r, &back, &e), 0u);

    AcctEquipTemplate eq = {};
    eq.itemCount = 2;
    eq.items[0] = {3, 120, 2, {7, 389, 0}, 5};
    eq.items[1] = {7, 339, 0, {0, 0, 0}, 0};
    const std::u16string ec = Equip(eq);
    EXPECT_EQ(ec[0], u'P');
    AcctEquipTemplate eb = {};
    ASSERT_EQ(AcctEquipTemplateFromText(ec.c_str(), &eb), 1u);
    EXPECT_EQ(std::memcmp(&eb, &eq, sizeof eq), 0);
    EXPECT_EQ(AcctSkillTemplateFromText(ec.c_str(), &back), 0u);
    eq.items[1].colour = 1;
    // The colour is still written without complaint; it is the reader that refuses it.
    EXPECT_EQ(AcctEquipTemplateFromText(Equip(eq).c_str(), &eb), 0u);
    // Kind 1: an equipment body right after the kind, for the classifier.
    TArray<u8> kind1;
    BitWriterInit(&w, &kind1);
    BitWriterWrite(&w, 4, 1);
    BitWriterWrite(&w, 4, 9);
    BitWriterWrite(&w, 4, 9);
    BitWriterWrite(&w, 3, 0);
    BitWriterFlush(&w);
    BitReaderInitArray(&r, kind1);
    EXPECT_EQ(AcctTemplateClassify(&r, &back, &e), 1u);
}

}  // namespace

namespace {

// Each value would fit its bit field (11 and 12 in 4 bits, 3410 in 12), so the limits tested are
// those of the data, not of the encoding.
TEST(AcctTemplateDeathTest, WidthMustsAreProgrammingErrors) {
    TArray<char16_t> out;
    AcctSkillTemplate t = {};
    t.primary = 11;
    EXPECT_DEATH(AcctSkillTemplateToText(&t, &out), "AcctTemplate");
    t = {};
    t.skills[0] = 3410;
    EXPECT_DEATH(AcctSkillTemplateToText(&t, &out), "AcctTemplate");
    t = {};
    t.attributeCount = 12;
    EXPECT_DEATH(AcctSkillTemplateToText(&t, &out), "AcctTemplate");
    EXPECT_DEATH(AcctSkillTemplateFromText(nullptr, &t), "AcctTemplate");
}

}  // namespace
