/*
 * Checks the helpers that turn skill records into type names, descriptions, times, attribute
 * levels and the answer whether a skill may be used on a map. Most tests fill the kit's world W()
 * with records, call a helper and compare the encoded words it returns with words built here in
 * the same way, so no string table is needed. Type names are compared with an outside script that
 * works through the same cases. The last test sends the results through the text system and reads
 * the finished sentences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>

#include "Text/TextDecode.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkOracle.h"

namespace GmSkHelpersTest {
namespace {

using skhelp::Num;
using skhelp::Skill;
using skhelp::W;
// Takes encoded text into a vector, so that two results are compared word by word and not by
// address.
const auto Copy = skhelp::Words;
// Expected form of a whole number with a quarter sign: the sign travels as argument 7 of string 8,
// appended to the words of the number.
std::vector<TextWord> Signed(std::vector<TextWord> number, const char16_t* sign) {
    return Copy(TextAppendIdArgs(number.data(), 8, {TextArgStr(7, sign)}));
}
// Expected form of a number that grows with the level: opening tag, number and closing tag joined
// in this order, each tag carried by string 8.
std::vector<TextWord> Coloured(std::vector<TextWord> inner) {
    return Copy(TextConcat(TextConcat(TextEncodeIdArgs(8, {TextArgStr(7, u"<c=#8fff8f>")}), inner.data()),
                           TextEncodeIdArgs(8, {TextArgStr(7, u"</c>")})));
}

class SkHelpers : public ::testing::Test {
protected:
    // The property context has to be current before the kit is installed; TearDown undoes the
    // steps in reverse.
    void SetUp() override {
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        skhelp::Install();
    }
    void TearDown() override {
        skhelp::Remove();
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
    }
    PropContext* m_ctx = nullptr;
};

// ---- Type names against the oracle ----

// Every combination the rules tell apart, and every skill of the demo table.
TEST_F(SkHelpers, TypeTextAgreesWithTheOracle) {
    struct Case {
        ConstSkillRecord r;
        u32 concise, prefer, map5;
    };
    std::vector<Case> cases;
    // The four flag bits that are varied. Bit b of the mask below picks entry b, so mask 5 gives
    // 0x2 | 0x8 = 0xA.
    const u32 flagSets[] = {0x2, 0x4, 0x8, 0x800000};
    // Turns one record into 16 flag masks times 8 settings of the three switches, 128 cases. Flags
    // already in the record are overwritten.
    auto add = [&](ConstSkillRecord r) {
        for (u32 mask = 0; mask < 16; ++mask) {
            r.flags = 0;
            for (u32 b = 0; b < 4; ++b)
                if (mask & (1u << b))
                    r.flags |= flagSets[b];
            for (u32 m = 0; m < 8; ++m)
                cases.push_back({r, m & 1, (m >> 1) & 1, (m >> 2) & 1});
        }
    };
    u32 id = 0;
    // Types 14 and 22 are left out because their names depend on further fields; they get loops of
    // their own below. The 29 types here make 3712 cases.
    for (u32 type = 0; type <= 30; ++type)
        if (type != 14 && type != 22)
            add(Skill(++id, type));
    // For type 14 the position class and the use flags vary: 5 * 12 records, 7680 cases.
    for (u8 combo = 0; combo <= 4; ++combo)
        for (u32 compat : {0u, 1u, 2u, 3u, 8u, 16u, 32u, 64u, 70u, 128u, 185u, 255u}) {
            ConstSkillRecord r = Skill(++id, 14);
            r.positionClass = combo;
            r.useFlags = compat;
            add(r);
        }
    // For type 22 the profession and the title track vary: 4 * 3 records, 1536 cases.
    for (u8 profession : {0, 2, 5, 8})
        for (u8 track : {3, 40, 48}) {
            ConstSkillRecord r = Skill(++id, 22);
            r.profession = profession;
            r.titleTrack = track;
            add(r);
        }
    // Demo skills keep the flags of their records, so only the three switches vary.
    for (u32 s = 0; s < CONST_SKILL_COUNT; ++s)
        for (u32 m = 0; m < 8; ++m)
            cases.push_back({*ConstSkillGet(s), m & 1, (m >> 1) & 1, (m >> 2) & 1});

    std::ostringstream script;
    // One line of ten numbers for each case. The u32 casts matter for the byte fields, which a
    // stream would otherwise write as characters.
    for (const Case& c : cases)
        script << c.r.id << ' ' << c.r.type << ' ' << c.r.flags << ' ' << c.concise << ' ' << c.prefer << ' '
               << c.map5 << ' ' << u32(c.r.positionClass) << ' ' << c.r.useFlags << ' ' << u32(c.r.profession)
               << ' ' << u32(c.r.titleTrack) << '\n';
    // The script runs once for all cases and its answers are matched by position, so a differing
    // count makes every comparison meaningless and ends the test.
    const std::vector<std::string> said = skkit::RunOracle(script.str(), "skill_text_oracle.py");
    ASSERT_EQ(said.size(), cases.size());
    skhelp::LogLines log;
    u32 wrong = 0;
    // Stops after ten mismatches, since one wrong rule fails hundreds of cases.
    for (size_t i = 0; i < cases.size() && wrong < 10; ++i) {
        const Case& c = cases[i];
        const GmSkTypeTextRule got = GmSkTypeTextLookup(c.r, c.concise, c.prefer, c.map5);
        // Taken right after the lookup, so that a logged line belongs to this case.
        const std::vector<std::string> lines = log.Take();
        // Same form as an answer of the script: text id, 1 or 0 for fits, then the logged line or
        // "-", parted by tabs.
        const std::string ours = std::to_string(got.text) + "\t" + (got.fits ? "1" : "0") + "\t" +
                                 (lines.empty() ? "-" : lines[0]);
        EXPECT_LE(lines.size(), 1u);
        if (ours != said[i]) {
            ++wrong;
            ADD_FAILURE() << "case " << i << " (skill " << c.r.id << ", type " << c.r.type << ", flags 0x" << std::hex
                          << c.r.flags << std::dec << ", concise " << c.concise << ", prefer " << c.prefer
                          << ", map5 " << c.map5 << "): ours " << ours << ", oracle " << said[i];
        }
    }
}

// Maps 7 and 8 differ in their class alone. Skill 1 has string 51773 on map 8 and string 1 on map
// 7, whose class is 5.
TEST_F(SkHelpers, TypeTextIdReadsTheMapAndThePreference) {
    W().skills[1] = Skill(1, 29);
    W().skills[2] = Skill(2, 4, 0x2 | 0x4);
    W().skills[3] = Skill(3, 3, 0x2);
    W().missions[7].mapClass = 5;
    W().missions[8].mapClass = 4;
    W().map = 8;
    EXPECT_EQ(GmSkTypeTextId(1, 0), 51773u);
    W().map = 7;
    EXPECT_EQ(GmSkTypeTextId(1, 0), 1u);
    // Flag 2 counts only with the concise preference, and never in the concise name.
    EXPECT_EQ(GmSkTypeTextId(2, 0), 949u);
    W().flags[GM_SK_PREF_CONCISE] = 1;
    EXPECT_EQ(GmSkTypeTextId(2, 0), 64889u);
    EXPECT_EQ(GmSkTypeTextId(2, 1), 948u);
    // The text form gives the concise name 948 although the preference would choose 64889 for the
    // full one.
    EXPECT_EQ(Copy(GmSkTypeText(2)), Copy(TextEncodeId(948)));
    // A type-3 record with flag 2 contradicts its row once the flag counts.
    W().flags[GM_SK_PREF_CONCISE] = 0;
    EXPECT_EQ(GmSkTypeTextId(3, 0), 956u);
    W().flags[GM_SK_PREF_CONCISE] = 1;
    EXPECT_DEATH(GmSkTypeTextId(3, 0), "");
}

// ---- Descriptions ----

TEST_F(SkHelpers, DescriptionNumbersAndLines) {
    // Values are given for levels 0 and 15 and interpolated between them. At level 12 the first is
    // 10 + 30 * 12 / 15 = 34 and the third is 12. The second is 25 at both ends, so it is a single
    // number without colour.
    ConstSkillRecord r = Skill(5, 3);
    r.valueA0 = 10, r.valueA15 = 40;
    r.valueB0 = 25, r.valueB15 = 25;
    r.valueC0 = 0, r.valueC15 = 15;
    r.attribute = 7;
    r.description = 700, r.conciseDescription = 701;
    W().skills[5] = r;
    const auto q = Copy(TextEncodeIdArgs(878, {TextArgCoded(10, TextEncodeId(ConstAttributeName(7)))}));
    // Builds the expected text from the inside out: the three numbers go into the body, then
    // string 876 joins type name, body and attribute line.
    auto expect = [&](std::vector<TextWord> a, std::vector<TextWord> b, std::vector<TextWord> c, TextId body,
                      TextId type) {
        const auto r = Copy(TextEncodeIdArgs(body, {TextArgCoded(10, a.data()), TextArgCoded(11, b.data()),
                                                    TextArgCoded(12, c.data())}));
        return Copy(TextEncodeIdArgs(876, {TextArgCoded(10, TextEncodeId(type)), TextArgCoded(11, r.data()),
                                           TextArgCoded(12, q.data())}));
    };
    const auto range = [](u32 x, u32 y) { return Copy(TextEncodeIdArgs(859, {TextArgNum(1, x), TextArgNum(2, y)})); };
    EXPECT_EQ(Copy(GmSkDescriptionAtLevel(5, 12)),
              expect(Coloured(Num(4, 34)), Num(4, 25), Coloured(Num(4, 12)), 700, 956));
    // Without a level the range from 0 to 12 is shown: 10...34 and 0...12.
    EXPECT_EQ(Copy(GmSkDescriptionGeneric(5)),
              expect(Coloured(range(10, 34)), Num(4, 25), Coloured(range(0, 12)), 700, 956));
    // The preference swaps the body from 700 to 701 and leaves numbers and type name alone.
    W().flags[GM_SK_PREF_CONCISE] = 1;
    EXPECT_EQ(Copy(GmSkDescriptionGeneric(5)),
              expect(Coloured(range(10, 34)), Num(4, 25), Coloured(range(0, 12)), 701, 956));
    // The preference is still on, yet body 700 is expected: here the second argument decides.
    EXPECT_EQ(Copy(GmSkDescriptionForRange(5, 0)),
              expect(Coloured(range(10, 34)), Num(4, 25), Coloured(range(0, 12)), 700, 956));

    // A title-track skill ranges to 15 and names its track; type 17 has no
    // type name and takes the short form.
    r.type = 17;
    r.attribute = GM_SK_NO_ATTRIBUTE;
    r.titleTrack = 3;
    W().skills[6] = r;
    // The same values now end at 40 and 15 instead of 34 and 12. String 877 takes two parts, as
    // there is no type name to put in front.
    const auto body = Copy(TextEncodeIdArgs(700, {TextArgCoded(10, Coloured(range(10, 40)).data()),
                                                  TextArgCoded(11, Num(4, 25).data()),
                                                  TextArgCoded(12, Coloured(range(0, 15)).data())}));
    const auto track = Copy(TextEncodeIdArgs(70166, {TextArgCoded(10, TextEncodeId(ConstTitleGet(3)->name))}));
    EXPECT_EQ(Copy(GmSkDescriptionForRange(6, 0)),
              Copy(TextEncodeIdArgs(877, {TextArgCoded(10, body.data()), TextArgCoded(11, track.data())})));
}

TEST_F(SkHelpers, AttributeLineAndName) {
    // Skill 1 has no attribute, skill 2 is of a type without a name, and skill 3 has the same
    // attribute as skill 2 but type 8.
    ConstSkillRecord plain = Skill(1, 8), named = Skill(2, 17);
    named.attribute = 4;
    W().skills[1] = plain;
    W().skills[2] = named;
    named.type = 8;
    W().skills[3] = named;
    auto described = [](u32 skill) { return Copy(GmSkDescriptionAtLevel(skill, 0)); };
    const auto zero = Num(4, 0);
    // These records set no description and no values, so the body is string 0 with three zeros.
    const auto body = Copy(TextEncodeIdArgs(0, {TextArgCoded(10, zero.data()), TextArgCoded(11, zero.data()),
                                                TextArgCoded(12, zero.data())}));
    const auto line = Copy(TextEncodeIdArgs(878, {TextArgCoded(10, TextEncodeId(ConstAttributeName(4)))}));
    EXPECT_EQ(described(2), Copy(TextEncodeIdArgs(877, {TextArgCoded(10, body.data()), TextArgCoded(11, line.data())})));
    EXPECT_EQ(described(3), described(1));  // type 8 shows no attribute
    // Without an attribute the name is string 1, and no attribute is looked up.
    EXPECT_EQ(Copy(GmSkAttributeNameText(1)), Copy(TextEncodeId(1)));
    EXPECT_EQ(Copy(GmSkAttributeNameText(2)), Copy(TextEncodeId(ConstAttributeName(4))));
    W().skills[4] = Skill(4, 3);
    W().skills[4].activation = 2.5f;
    EXPECT_EQ(GmSkGetActivationTime(4), 2.5f);
}

TEST_F(SkHelpers, FormatQuarters) {
    struct Row {
        float seconds;
        std::vector<TextWord> text;
    };
    // Times are shown in quarters of a second. 0.1 s is 0.4 of a quarter and still shows one, so a
    // short time does not read as none. Below one second the sign follows string 1 and not a zero.
    // The huge value is held at 0xFFFFFFFF quarters, which is 0x3FFFFFFF whole seconds and three
    // quarters.
    const Row rows[] = {
        {0.0f, Copy(TextEncodeId(1))},
        {0.1f, Signed(Copy(TextEncodeId(1)), u"\u00BC")},
        {0.25f, Signed(Copy(TextEncodeId(1)), u"\u00BC")},
        {0.5f, Signed(Copy(TextEncodeId(1)), u"\u00BD")},
        {1.5f, Signed(Num(4, 1), u"\u00BD")},
        {2.0f, Num(4, 2)},
        {2.75f, Signed(Num(4, 2), u"\u00BE")},
        {3.4e38f, Signed(Num(4, 0x3FFFFFFF), u"\u00BE")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Copy(GmSkFormatQuarters(row.seconds)), row.text) << row.seconds;
    // Negative times and NaN break the precondition and end the process; they are not clamped like
    // the large value.
    EXPECT_DEATH(GmSkFormatQuarters(-0.5f), "");
    EXPECT_DEATH(GmSkFormatQuarters(std::numeric_limits<float>::quiet_NaN()), "");
}

// ---- Levels ----

TEST_F(SkHelpers, AttributeLevelTable) {
    ConstSkillRecord attr = Skill(1, 3), none = Skill(2, 3), titled = Skill(3, 3);
    attr.attribute = 9;
    titled.titleTrack = 6;
    W().skills = {{1, attr}, {2, none}, {3, titled}};
    // Agent 100 is the player and 200 a hero; 300 in the last row is neither.
    W().player = 100;
    W().heroes = {200};
    // The value is stored unsigned, so -2 becomes a huge number. The row that uses it expects
    // level 0, which means that the level is read as signed.
    auto attribute = [](u32 agent, i32 value) { W().attributes[{agent, 9}] = {9, 0, u32(value), 0, 0}; };
    struct Row {
        const char* what;
        std::function<void()> setup;
        u32 skill, agent, level;
        bool logs;
    };
    // The first number of a track is the key of its rank and the second is the scale. With rank
    // value 3, scale 2 runs into the limit of 15 and scale 10 gives 9. Bad track or rank data
    // gives level 0 and one logged line, whereas a hero or a track not held is ordinary and logs
    // nothing.
    const Row rows[] = {
        {"attribute level", [&] { attribute(100, 11); }, 1, 100, 11, false},
        {"negative attribute", [&] { attribute(100, -2); }, 1, 100, 0, false},
        {"agent without attributes", [] {}, 1, 100, 0, false},
        {"no attribute", [&] { attribute(100, 11); }, 2, 100, 0, false},
        {"hero on a track", [] { W().tracks[6] = {1, 2}; W().ranks[1] = {0, 3}; }, 3, 200, 0, false},
        {"track not held", [] { W().tracks[5] = {1, 2}; W().ranks[1] = {0, 3}; }, 3, 100, 0, false},
        {"capped", [] { W().tracks[6] = {1, 2}; W().ranks[1] = {0, 3}; }, 3, 100, 15, false},
        {"scaled", [] { W().tracks = {{2, {0, 1}}, {6, {4, 10}}}; W().ranks[4] = {0, 3}; }, 3, 100, 9, false},
        {"scale 0", [] { W().tracks[6] = {1, 0}; W().ranks[1] = {0, 3}; }, 3, 100, 0, true},
        {"rank bit 0", [] { W().tracks[6] = {1, 2}; W().ranks[1] = {1, 3}; }, 3, 100, 0, true},
        {"rank missing", [] { W().tracks[6] = {1, 2}; }, 3, 100, 0, true},
        // The shown agent stopped being the player's: server data, not a fault.
        {"neither player nor hero", [] { W().tracks[6] = {1, 2}; W().ranks[1] = {0, 3}; }, 3, 300, 0, true},
    };
    for (const Row& row : rows) {
        // Each row starts without attributes, tracks and ranks; skills, player and hero stay the
        // same for all.
        W().attributes.clear();
        W().tracks.clear();
        W().ranks.clear();
        row.setup();
        skhelp::LogLines log;
        EXPECT_EQ(GmSkGetAttributeLevel(row.skill, row.agent), row.level) << row.what;
        EXPECT_EQ(log.Take().size(), row.logs ? 1u : 0u) << row.what;
    }
    // Skill 0 and agent 0 are errors of the caller and end the process, unlike the bad data in the
    // table.
    EXPECT_DEATH(GmSkGetAttributeLevel(0, 100), "");
    EXPECT_DEATH(GmSkGetAttributeLevel(1, 0), "");
}

// ---- Allowed here ----

TEST_F(SkHelpers, AllowedHereTable) {
    ConstSkillRecord limited = Skill(1, 3, SKILL_FLAG_LIMITED), elite = Skill(2, 3, SKILL_FLAG_ELITE),
                     plain = Skill(3, 3), linked = Skill(4, 3, SKILL_FLAG_LINKED);
    elite.profession = 2;
    plain.profession = 5;
    linked.linkedSkill = 3;
    W().skills = {{1, limited}, {2, elite}, {3, plain}, {4, linked}};
    // Adds a map with only the fields that count here: type, flags and highest level.
    auto map = [](u32 id, u32 type, u32 flags, u32 limit) {
        ConstMissionRecord m{};
        m.mapType = type;
        m.flags = flags;
        m.maxLevel = limit;
        W().missions[id] = m;
    };
    map(10, 0, 0x40000, 20);
    map(11, 1, 0, 15);
    map(12, 1, 0, 20);
    map(721, 1, 0, 20);
    map(796, 0, 0, 20);
    struct Row {
        u32 map, seed, profession;
        std::set<std::pair<u32, u32>> set;
        u32 skill, allowed;
    };
    // The limited skill is refused on map 10, and the elite one on map 11, whose highest level is
    // 15, but not on map 12 with 20. On map 796 a seed other than 0 admits only skills in the set;
    // seed 0 or map 721 lifts this. Skill 3 passes with an entry under its profession 5 or under
    // 0. Skill 4 is looked up as its linked skill 3, so an entry for 4 does not help. The elite
    // skill also needs the player's own profession. Skill 0 and a map id past the table are
    // allowed.
    const Row rows[] = {
        {10, 0, 2, {}, 1, 0},      {10, 0, 2, {}, 3, 1},         {11, 0, 2, {}, 2, 0},
        {12, 0, 2, {}, 2, 1},      {11, 0, 2, {}, 3, 1},         {721, 5, 2, {}, 3, 1},
        {796, 0, 2, {}, 3, 1},     {796, 5, 2, {}, 3, 0},        {796, 5, 2, {{3, 5}}, 3, 1},
        {796, 5, 2, {{3, 0}}, 3, 1}, {796, 5, 2, {{3, 5}}, 4, 1}, {796, 5, 2, {{4, 0}}, 4, 0},
        {796, 5, 3, {{2, 2}}, 2, 0}, {796, 5, 2, {{2, 2}}, 2, 1}, {796, 5, 2, {}, 0, 1},
        {CONST_MISSION_COUNT, 5, 2, {}, 1, 1},
    };
    for (const Row& row : rows) {
        // Every input is set anew for each row, so the order of the rows does not matter.
        W().map = row.map;
        W().values[GM_SK_PREF_SKILL_SET] = row.seed;
        W().profession = row.profession;
        W().skillSet = row.set;
        EXPECT_EQ(GmSkSkillAllowedHere(row.skill), row.allowed) << "map " << row.map << ", skill " << row.skill;
    }
}

// ---- Decoded through the text system ----

using skhelp::SkTexts;

TEST_F(SkTexts, DemoSkillTextsRead) {
    // Demo skill 11: a spell of no attribute whose first number runs 10 to 40.
    EXPECT_EQ(Decode(GmSkDescriptionForRange(11, 0)),
              u"Spell. Hurls a bolt for <c=#8fff8f>10...34</c> damage; burns for <c=#8fff8f>5...17</c> seconds.0 ");
    // At a fixed level each pair shrinks to one number. Level 15 gives the end values 40 and 20,
    // while the range above stops at level 12 with 34 and 17.
    EXPECT_EQ(Decode(GmSkDescriptionAtLevel(11, 15)),
              u"Spell. Hurls a bolt for <c=#8fff8f>40</c> damage; burns for <c=#8fff8f>20</c> seconds.0 ");
    // The generic form follows the preference and takes the concise body, with the same numbers as
    // the full one.
    W().flags[GM_SK_PREF_CONCISE] = 1;
    EXPECT_EQ(Decode(GmSkDescriptionGeneric(11)),
              u"Spell. Bolt: <c=#8fff8f>10...34</c> damage, <c=#8fff8f>5...17</c> s burning. ");
    EXPECT_EQ(Decode(GmSkTypeText(11)), u"Spell");
    EXPECT_EQ(Decode(GmSkFormatQuarters(1.5f)), u"1\u00BD");
}

}  // namespace
}  // namespace GmSkHelpersTest
