/*
 * Tests the rules behind the skill list without making frames: how skills fall into groups, how
 * groups and entries are ordered, and which groups an agent has open. Large or random inputs are
 * written as a text script for a Python oracle, whose printed answers are compared with the C++
 * results; smaller tests pin down edge values by hand. The fixture installs fake neighbours whose
 * shared state, L() and W(), supplies professions, attributes, heroes and skills and records the
 * broadcasts sent. Tests set that state before the call that reads it and clear the broadcasts
 * where only later ones count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Party/PyCli.h"
#include "Text/ConstChar.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"
#include "tests/Ui/SkillsItems/Skills/SkOracle.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"

namespace GmSkListTest {
namespace {

using sklist::L;
using skhelp::W;

class SkList : public ::testing::Test {
protected:
    // The prop context is made current before the kits are installed, and TearDown undoes the
    // steps in reverse, so the context outlives both kits.
    void SetUp() override {
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        skhelp::Install();
        sklist::Install();
    }
    void TearDown() override {
        sklist::Remove();
        skhelp::Remove();
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
    }
    PropContext* m_ctx = nullptr;
};

// ---- Grouping against the oracle ----

std::string Hex16(const std::u16string& s) {
    std::string out;
    // Room for four hex digits and the closing zero. Code units are written without a separator,
    // so a name with spaces remains one word of the script: "a b" becomes 006100200062.
    char b[5];
    for (char16_t c : s) {
        std::snprintf(b, sizeof b, "%04X", unsigned(c));
        out += b;
    }
    return out;
}

u32 FloatBits(float f) {
    // Copies the raw bits, so a time reaches the oracle exactly, without decimal rounding: 1.5 is
    // sent as 3FC00000.
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The coded title a symbolic oracle title stands for.
std::vector<TextWord> TitleOf(const std::string& title, u32 skill) {
    // A title is a kind word followed by its numbers. The first is read here in decimal for
    // whichever kind; the kinds that take a second read it in their own branch.
    std::istringstream in(title);
    std::string kind;
    u32 a = 0, b = 0;
    in >> kind >> a;
    if (kind == "id")
        return skhelp::Words(TextEncodeId(a));
    if (kind == "num") {
        in >> b;
        return skhelp::Num(a, b);
    }
    if (kind == "attr")
        return skhelp::Words(TextEncodeId(ConstAttributeName(a)));
    if (kind == "track")
        return skhelp::Words(TextEncodeId(ConstTitleGet(a)->name));
    if (kind == "chapter")
        return skhelp::Words(TextEncodeId(ConstChapterText2(a)));
    // The first number is the text id and the second the profession, whose name is filled in as
    // argument 10.
    if (kind == "prof") {
        in >> b;
        return skhelp::Words(TextEncodeIdArgs(a, {TextArgCoded(10, TextEncodeId(ConstProfessionName(b)))}));
    }
    // The type text is taken from the skill itself, so the number in the title plays no part here.
    if (kind == "type")
        return skhelp::Words(GmSkTypeText(skill));
    if (kind == "quarters") {
        std::string bits;
        in >> std::hex >> b;
        float t;
        // The oracle gives the time as the hex bits of a float, the reverse of FloatBits, so the
        // formatter gets exactly the value that was sent.
        std::memcpy(&t, &b, 4);
        (void)bits;
        return skhelp::Words(TextEncodeIdArgs(a, {TextArgCoded(10, GmSkFormatQuarters(t))}));
    }
    // An unknown kind marks the test as failed but does not stop it; the caller then compares
    // against an empty title.
    ADD_FAILURE() << "unknown oracle title " << title;
    return {};
}

// Runs every skill of `ids` through the eight schemes and the oracle; names
// decide the entry order and are unique.
void AgreeWithOracle(const std::vector<u32>& ids, const std::map<u32, std::u16string>& names, u32 agent) {
    std::ostringstream script;
    // Agent 0 has no professions, so 11 is sent for both, one past the 0 to 10 used in the
    // generated table. A non-zero agent gets the player's professions, so callers may pass only 0
    // or the player.
    script << "agent " << agent << " " << (agent ? L().primary : 11) << " " << (agent ? L().secondary : 11) << "\n";
    for (u32 id : ids) {
        const ConstSkillRecord& r = *skhelp::kNeighbours.skill(id);
        char act[16];
        std::snprintf(act, sizeof act, "%08X", FloatBits(r.activation));
        script << "skill " << id << " " << u32(r.chapter) << " " << r.type << " " << r.flags << " "
               << u32(r.profession) << " " << u32(r.attribute) << " " << u32(r.titleTrack) << " "
               << u32(r.positionClass) << " " << r.useFlags << " " << u32(r.energyCostCode) << " "
               << r.adrenaline << " " << act << " " << r.recharge << " " << Hex16(names.at(id)) << "\n";
    }
    const std::vector<std::string> lines = skkit::RunOracle(script.str(), "grouping_oracle.py");
    ASSERT_FALSE(lines.empty());
    // scheme -> key -> {category, symbolic title}
    std::map<u32, std::map<u32, std::pair<u32, std::string>>> groups;
    // The ids that fell under each key are kept in the order the oracle names them; they are
    // sorted only when an entries line is checked.
    std::map<u32, std::map<u32, std::vector<u32>>> members;
    u32 checked = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        // The orders are left for a second pass, because sorting groups and entries needs every g
        // line to have been seen first.
        if (tag != "g")
            continue;
        u32 id, scheme, key, category;
        in >> id >> scheme >> key >> category;
        std::string title;
        // The title is the rest of the line and contains spaces, so it is read with getline after
        // the leading blanks are skipped.
        std::getline(in >> std::ws, title);
        SCOPED_TRACE(line);
        u32 gotKey = 0, gotCategory = 0;
        const TextWord* gotTitle = nullptr;
        GmSkListCompareFn compare = nullptr;
        // Asks for all four outputs at once: key, category, title and entry comparison. The call
        // below passes null for all but the key, so the outputs must not depend on one another.
        GmCtlSkListGetGroupFunc(scheme)(id, agent, &gotKey, &gotCategory, &gotTitle, &compare);
        EXPECT_EQ(gotKey, key);
        EXPECT_EQ(gotCategory, category);
        EXPECT_EQ(compare, GmSkListCompareEntries);
        ASSERT_NE(gotTitle, nullptr);
        EXPECT_EQ(skhelp::Words(gotTitle), TitleOf(title, id));
        // Outputs asked for alone give the same answers.
        u32 keyAlone = 0;
        GmCtlSkListGetGroupFunc(scheme)(id, agent, &keyAlone, nullptr, nullptr, nullptr);
        EXPECT_EQ(keyAlone, key);
        TextBuffersRecycle();
        // The map keeps the oracle's symbolic title and not gotTitle, so the order checks further
        // down do not need any text from before the recycle.
        groups[scheme][gotKey] = {gotCategory, title};
        members[scheme][gotKey].push_back(id);
        ++checked;
    }
    // Catches an oracle that left out a skill or a scheme: each id must have been checked once for
    // each grouping.
    EXPECT_EQ(checked, ids.size() * GM_SKLIST_GROUPINGS);
    // Orders come over several lines: {tag, scheme, key} -> values.
    std::map<std::tuple<std::string, u32, u32>, std::vector<u32>> orders;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string tag;
        u32 scheme = 0, key = 0;
        in >> tag >> scheme;
        // Only entries lines carry a group key; for order lines it stays 0.
        if (tag == "entries")
            in >> key;
        // Values are appended, so a list split over several lines is joined in the order printed.
        // The g lines land in this map too, under their own tag, and the loop below passes over
        // them.
        auto& values = orders[{tag, scheme, key}];
        for (u32 v; in >> v;)
            values.push_back(v);
    }
    for (const auto& [head, want] : orders) {
        const auto& [tag, scheme, key] = head;
        SCOPED_TRACE(tag + " " + std::to_string(scheme) + " " + std::to_string(key));
        if (tag == "order") {
            std::vector<u32> got;
            const auto& g = groups[scheme];
            std::vector<std::pair<u32, std::u16string>> shown;
            for (const auto& [key, v] : g) {
                // The key is added to the title so that groups with equal titles still have a
                // definite order. The title "id 956" under key 3 sorts as "id 956 #3".
                const std::string s = v.second + " #" + std::to_string(key);
                got.push_back(key);
                shown.emplace_back(key, std::u16string(s.begin(), s.end()));
            }
            std::map<u32, std::u16string> text(shown.begin(), shown.end());
            // GmSkListGroupAfter tells whether its first group belongs after its second, while
            // sort asks whether x comes before y, so y is passed first. Category and text are both
            // given, as both decide the order.
            std::sort(got.begin(), got.end(), [&](u32 x, u32 y) {
                return GmSkListGroupAfter(g.at(y).first, text[y].c_str(), g.at(x).first, text[x].c_str()) != 0;
            });
            EXPECT_EQ(got, want);
        } else if (tag == "entries") {
            std::vector<u32> got = members[scheme][key];
            // The arguments are swapped here for the same reason. The names are unique, so exactly
            // one order is right.
            std::sort(got.begin(), got.end(),
                      [&](u32 x, u32 y) { return GmSkListTextAfter(names.at(y).c_str(), names.at(x).c_str()) != 0; });
            EXPECT_EQ(got, want);
        }
    }
}

std::u16string NameFor(std::mt19937& rng, u32 id) {
    // Characters on both sides of the surrogates: code-unit order puts the
    // surrogate pair below U+FFE0, code-point order would not.
    static const std::u16string kParts[] = {u"a", u"Z", u"\u00e9", u"\uffe0", u"\U0001D49C", u"b", u" "};
    std::u16string s;
    const u32 n = 1 + rng() % 4;
    for (u32 i = 0; i < n; ++i)
        s += kParts[rng() % std::size(kParts)];
    // The id's digits close the name, and no part contains a digit, so two ids can never share a
    // name even when their random parts agree.
    for (char c : std::to_string(id))
        s += char16_t(c);
    return s;
}

TEST_F(SkList, TheDemoTableGroupsAsTheOracleSays) {
    W().realSkills = true;
    L().primary = 3;
    L().secondary = 6;
    std::mt19937 rng(7);
    std::vector<u32> ids;
    std::map<u32, std::u16string> names;
    // Starts at 0, so the record with id 0 is grouped as well. The names are made up rather than
    // taken from the table, which keeps them unique.
    for (u32 id = 0; id < CONST_SKILL_COUNT; ++id) {
        ids.push_back(id);
        names[id] = NameFor(rng, id);
    }
    // The whole comparison runs twice, without an agent and with the player, so groupings that
    // look at the agent's professions are tried both ways.
    AgreeWithOracle(ids, names, 0);
    AgreeWithOracle(ids, names, L().player);
}

TEST_F(SkList, AGeneratedTableGroupsAsTheOracleSays) {
    L().primary = 2;
    L().secondary = 5;
    std::mt19937 rng(11);
    std::vector<u32> ids;
    std::map<u32, std::u16string> names;
    const u32 energyCodes[] = {0, 0, 5, 11, 17, 18};
    const u32 types[] = {6, 14, 16, 22, 10, 3, 25};
    const float times[] = {0.0f, 0.25f, 0.75f, 1.0f, 1.5f, 2.0f, 0.0005f, 0.0015f, 3.1f};
    const u32 recharges[] = {0, 0x7FFFFFFF, 5, 20, 45};
    for (u32 id = 1; id <= 600; ++id) {
        ConstSkillRecord r = skhelp::Skill(id, types[rng() % std::size(types)], rng() % 2 ? 0x4 : 0);
        if (rng() % 3 == 0)
            r.flags |= 0x800000;
        r.chapter = u8(rng() % 6);
        r.profession = u8(rng() % 11);
        // A record gets an attribute, a title track or neither, but never both, since the
        // attribute grouping treats both together as fatal. The draws give attributes 0 to 50 and
        // tracks 0 to 47.
        switch (rng() % 3) {
        case 0: r.attribute = u8(rng() % 51); break;
        case 1: r.titleTrack = u8(rng() % 48); break;
        default: break;
        }
        r.positionClass = u8(rng() % 4);
        r.useFlags = rng() % 256;
        r.energyCostCode = u8(energyCodes[rng() % std::size(energyCodes)]);
        // Adrenaline is given only to skills without an energy cost, from 1 to 300 points. About
        // half of the energy-free skills stay without any cost.
        if (r.energyCostCode == 0 && rng() % 2)
            r.adrenaline = u16(rng() % 300 + 1);
        r.activation = times[rng() % std::size(times)];
        r.recharge = recharges[rng() % std::size(recharges)];
        W().skills[id] = r;
        ids.push_back(id);
        names[id] = NameFor(rng, id);
    }
    // The edges of the cost order: none, one strike, 25 and 26 points of
    // adrenaline, the least energy.
    const std::pair<u32, u32> costs[] = {{0, 0}, {0, 1}, {0, 25}, {0, 26}, {1, 0}};
    for (u32 i = 0; i < std::size(costs); ++i) {
        // Ids from 700 up stay clear of the 600 generated ones, so no random record is
        // overwritten.
        const u32 id = 700 + i;
        ConstSkillRecord r = skhelp::Skill(id, 6);
        r.energyCostCode = u8(costs[i].first);
        r.adrenaline = u16(costs[i].second);
        W().skills[id] = r;
        ids.push_back(id);
        names[id] = NameFor(rng, id);
    }
    AgreeWithOracle(ids, names, 0);
    AgreeWithOracle(ids, names, L().player);
}

TEST_F(SkList, KeysAtTheirEdges) {
    u32 c = 9;
    // An attribute's key is its own number, with category 0. A title track's key is 52 plus its
    // number, with category 1. Attribute 51 and track 48 mean none, and a skill with neither gets
    // key 51 and category 2.
    EXPECT_EQ(GmSkListAttribGroupKey(7, 48, &c), 7u);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(GmSkListAttribGroupKey(51, 0, &c), 52u);
    EXPECT_EQ(c, 1u);
    EXPECT_EQ(GmSkListAttribGroupKey(51, 48, &c), 51u);
    EXPECT_EQ(c, 2u);
    EXPECT_TRUE(GmSkListIsAttribKey(50));
    EXPECT_FALSE(GmSkListIsAttribKey(51));
    // The eight groupings are 0 to 7; past them the lookup returns null instead of failing.
    EXPECT_EQ(GmCtlSkListGetGroupFunc(8), nullptr);
    // Cost: nothing < adrenaline < energy; recharge "none" after every real one.
    ConstSkillRecord r = skhelp::Skill(1, 6);
    const u32 none = GmSkListCostKey(r);
    r.adrenaline = 200;
    const u32 strikes = GmSkListCostKey(r);
    r.adrenaline = 0;
    r.energyCostCode = 1;
    const u32 energy = GmSkListCostKey(r);
    EXPECT_EQ(none, 0u);
    // The upper half of the key separates adrenaline from energy and the lower half holds the
    // amount. Adrenaline counts in strikes of 25 points, so 200 gives 8.
    EXPECT_EQ(strikes, 0x10008u);
    EXPECT_EQ(energy, 0x20001u);
    // Type keys of the types the rule treats apart.
    struct TypeCase {
        u32 type, flags, profession, combo, weapon, want;
    };
    // The key packs a leading class into the top four bits, then the weapon bits or the 0x800000
    // flag from bit 16, the type from bit 8 and the profession in the low byte, where 0 becomes 11
    // and sorts last. Type 14 with weapon 0x46 gives 0x20460E0B. Type 16 is filed as type 10.
    const TypeCase types[] = {
        {6, 0x800000, 0, 0, 0, (4u << 28) + (1u << 16) + (6u << 8) + 11},
        {14, 0, 0, 2, 0x46, (2u << 28) + (0x46u << 16) + (14u << 8) + 11},
        {16, 0, 0, 0, 0, (4u << 28) + (10u << 8) + 11},
        {22, 0, 7, 0, 0, (4u << 28) + (22u << 8) + 7},
    };
    for (const TypeCase& t : types) {
        ConstSkillRecord s = skhelp::Skill(1, t.type, t.flags);
        s.profession = u8(t.profession);
        s.positionClass = u8(t.combo);
        s.useFlags = t.weapon;
        EXPECT_EQ(GmSkListTypeKey(s), t.want) << t.type;
    }
}

TEST_F(SkList, ASkillWithAnAttributeAndATitleTrackIsFatal) {
    EXPECT_DEATH(GmSkListAttribGroupKey(3, 4), "attribute and a title track");
}

// ---- The remembered state ----

constexpr u32 kDeck = GM_SKLIST_KIND_DECK, kTome = GM_SKLIST_KIND_TOME;

TEST_F(SkList, AFreshDeckBuilderByAttributeHasOnlyAttributeGroupsClosed) {
    const u32 p = L().player;
    struct Case {
        u32 kind, grouping, key, want;
    };
    // Keys 0 to 50 are attributes and start closed, but only for the deck kind under grouping 0.
    // Key 51, the title-track keys from 52, other groupings and other kinds start open.
    const Case cases[] = {
        {kDeck, 0, 0, 0}, {kDeck, 0, 50, 0}, {kDeck, 0, 51, 1}, {kDeck, 0, 52 + 3, 1},
        {kDeck, 1, 3, 1}, {kTome, 0, 3, 1},  {0, 0, 0, 1},      {GM_SKLIST_KIND_NONE, 0, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmSkListCtxIsOpen(p, c.kind, c.grouping, c.key), c.want) << c.kind << " " << c.grouping << " " << c.key;
        // GmSkListCtxDefaultOpen is asked with a kind of at most 4, so GM_SKLIST_KIND_NONE is
        // lowered before the call.
        EXPECT_EQ(GmSkListCtxDefaultOpen(std::min(c.kind, 4u), c.grouping, c.key), c.want);
    }
    // Agent 0 is always open, even for the deck builder's attribute groups.
    EXPECT_EQ(GmSkListCtxIsOpen(0, kDeck, 0, 3), 1u);
    // Asking about a group must not announce anything, however often it is done.
    EXPECT_TRUE(L().broadcasts.empty());
}

TEST_F(SkList, RaisingAnAttributeOpensItsGroupOnceAndLoweringClosesIt) {
    const u32 p = L().player;
    L().attributes[{p, 12}] = ChCliAttribEntry{12, 1, 1, 0, 0};
    GmSkListCtxAttributeChanged(p, 12);
    // An event lists agent, kind, grouping, key and the new open flag. Attribute groups belong to
    // the deck kind under grouping 0, and the attribute number is the key.
    EXPECT_EQ(L().broadcasts, (std::vector<sklist::Event>{{p, kDeck, 0, 12, 1}}));
    EXPECT_EQ(GmSkListCtxIsOpen(p, kDeck, 0, 12), 1u);
    // The rule again, and a refresh of everything: nothing changed.
    GmSkListCtxAttributeChanged(p, 12);
    GmSkListCtxRefreshAll();
    EXPECT_EQ(L().broadcasts.size(), 1u);
    // The player closes it; a rank change that keeps it non-zero leaves the choice.
    GmSkListCtxToggle(p, kDeck, 0, 12);
    // Rank 1 to 2 stays above zero. Only a step between zero and non-zero sets the flag, so the
    // group that the player closed must remain closed.
    L().attributes[{p, 12}].rank = 2;
    GmSkListCtxAttributeChanged(p, 12);
    EXPECT_EQ(GmSkListCtxIsOpen(p, kDeck, 0, 12), 0u);
    // Back to zero after being reopened closes it with a broadcast.
    GmSkListCtxToggle(p, kDeck, 0, 12);
    // Drops the events of the rank rise and the two toggles, so that only the closing caused by
    // rank 0 is compared.
    L().broadcasts.clear();
    L().attributes[{p, 12}].rank = 0;
    GmSkListCtxAttributeChanged(p, 12);
    EXPECT_EQ(L().broadcasts, (std::vector<sklist::Event>{{p, kDeck, 0, 12, 0}}));
}

TEST_F(SkList, TogglingStoresTheOppositeOfTheDefaultAndKeepsTheEntry) {
    const u32 p = L().player;
    struct Case {
        u32 kind, grouping, key, first;
    };
    // The last number is the state after one toggle, the opposite of the default: the closed
    // attribute group 5 opens, the others close. Key 1500 shows that keys are not bounded by the
    // attribute range.
    const Case cases[] = {{kDeck, 0, 5, 1}, {kDeck, 0, 51, 0}, {kTome, 3, 0, 0}, {0, 7, 1500, 0}};
    for (const Case& c : cases) {
        L().broadcasts.clear();
        GmSkListCtxToggle(p, c.kind, c.grouping, c.key);
        EXPECT_EQ(GmSkListCtxIsOpen(p, c.kind, c.grouping, c.key), c.first);
        GmSkListCtxToggle(p, c.kind, c.grouping, c.key);
        EXPECT_EQ(GmSkListCtxIsOpen(p, c.kind, c.grouping, c.key), 1 - c.first);
        // Returning to the default is a change like any other, so both toggles are announced.
        EXPECT_EQ(L().broadcasts, (std::vector<sklist::Event>{{p, c.kind, c.grouping, c.key, c.first},
                                                              {p, c.kind, c.grouping, c.key, 1 - c.first}}));
    }
}

TEST_F(SkList, SettingAFlagBroadcastsOnlyChanges) {
    const u32 p = L().player;
    struct Case {
        u32 kind, grouping, key, open;
        bool said;
    };
    // In order, on one context: the default on an unstored key is silent and
    // stores nothing; the same value twice speaks once.
    const Case cases[] = {
        {kDeck, 0, 4, 0, false}, {kTome, 2, 4, 1, false}, {kDeck, 0, 4, 1, true},
        {kDeck, 0, 4, 1, false}, {kTome, 2, 4, 0, true},  {kTome, 2, 4, 1, true},
    };
    for (const Case& c : cases) {
        L().broadcasts.clear();
        GmSkListCtxSetFlag(p, c.kind, c.grouping, c.key, c.open);
        // The flag must read back as set even when the call was silent, because a value equal to
        // the default needs no stored entry.
        EXPECT_EQ(GmSkListCtxIsOpen(p, c.kind, c.grouping, c.key), c.open);
        EXPECT_EQ(L().broadcasts.size(), c.said ? 1u : 0u) << c.kind << " " << c.open;
    }
}

TEST_F(SkList, TheBitArrayIsTrimmedToANonZeroLastWord) {
    const u32 p = L().player;
    auto words = [] {
        const u32* w = nullptr;
        const u32 n = GmSkListCtxAttribWords(0, &w);
        // Copies the words of slot 0, the player's, so that each comparison sees the state at the
        // time of the call. An empty array gives an empty vector.
        return std::vector<u32>(w, w + n);
    };
    L().attributes[{p, 3}] = ChCliAttribEntry{3, 1, 1, 0, 0};
    L().attributes[{p, 40}] = ChCliAttribEntry{40, 1, 1, 0, 0};
    GmSkListCtxRefreshAgent(p);
    // Attribute 40 is bit 8 of the second word, since 40 - 32 = 8. Once it falls to zero the
    // second word is dropped, and after attribute 3 goes too no word is left.
    EXPECT_EQ(words(), (std::vector<u32>{1u << 3, 1u << 8}));
    L().attributes[{p, 40}].rank = 0;
    GmSkListCtxAttributeChanged(p, 40);
    EXPECT_EQ(words(), (std::vector<u32>{1u << 3}));
    L().attributes[{p, 3}].rank = 0;
    GmSkListCtxAttributeChanged(p, 3);
    EXPECT_TRUE(words().empty());
}

TEST_F(SkList, HeroesHaveSlotsOfTheirOwnAndResetForgetsEveryone) {
    const u32 p = L().player;
    // Maps agents to hero ids. The player has slot 0 and a hero the slot of its id plus one, so
    // hero 37 gets slot 38, the last one, and hero 38 finds no room.
    L().heroes = {{501, 0}, {502, 37}, {503, 38}};
    EXPECT_EQ(GmSkListCtxSlot(p), 0u);
    EXPECT_EQ(GmSkListCtxSlot(501), 1u);
    EXPECT_EQ(GmSkListCtxSlot(502), 38u);
    EXPECT_EQ(GmSkListCtxSlot(999), GM_SKLIST_NO_SLOT);
    {
        // A hero id from the server beyond the table: no slot, always open, logged.
        skhelp::LogLines log;
        EXPECT_EQ(GmSkListCtxSlot(503), GM_SKLIST_NO_SLOT);
        // Without a slot there is nowhere to store the choice, so the toggle has no effect and the
        // group still reads as open.
        GmSkListCtxToggle(503, kDeck, 0, 3);
        EXPECT_EQ(GmSkListCtxIsOpen(503, kDeck, 0, 3), 1u);
        EXPECT_FALSE(log.Take().empty());
    }
    GmSkListCtxToggle(p, kTome, 1, 2);
    GmSkListCtxToggle(502, kTome, 1, 2);
    // The toggle for 502 must not show at 501: their slots hold separate choices.
    EXPECT_EQ(GmSkListCtxIsOpen(501, kTome, 1, 2), 1u);
    EXPECT_EQ(GmSkListCtxIsOpen(502, kTome, 1, 2), 0u);
    // Map entry refreshes the player and every hero entry.
    L().attributes[{502, 9}] = ChCliAttribEntry{9, 2, 2, 0, 0};
    L().attributes[{p, 9}] = ChCliAttribEntry{9, 1, 1, 0, 0};
    L().broadcasts.clear();
    GmSkListCtxRefreshAll();
    // Hero 501 has no attributes and so causes no event. The player is refreshed before the
    // heroes, and the comparison depends on that order.
    EXPECT_EQ(L().broadcasts, (std::vector<sklist::Event>{{p, kDeck, 0, 9, 1}, {502, kDeck, 0, 9, 1}}));
    GmSkListCtxReset();
    EXPECT_EQ(GmSkListCtxIsOpen(p, kTome, 1, 2), 1u);
    // Attribute 9 of this hero still has rank 2, yet its group reads as closed: a reset returns to
    // the defaults and does not look at the ranks again.
    EXPECT_EQ(GmSkListCtxIsOpen(502, kDeck, 0, 9), 0u);
}

TEST_F(SkList, AHeroJoiningRefreshesOnlyTheOwnPlayersHeroes) {
    L().heroes = {{501, 4}};
    L().attributes[{501, 2}] = ChCliAttribEntry{2, 1, 1, 0, 0};
    // The second field is the number of the player who owns the hero. One off from the own number,
    // the entry must be ignored although agent 501 does have a slot.
    const PyCliHeroEntry others{501, L().playerNumber + 1, 4, 0, 0, 0};
    GmSkListCtxPartyMemberAdded(&others);
    EXPECT_TRUE(L().broadcasts.empty());
    const PyCliHeroEntry own{501, L().playerNumber, 4, 0, 0, 0};
    GmSkListCtxPartyMemberAdded(&own);
    EXPECT_EQ(L().broadcasts, (std::vector<sklist::Event>{{501, kDeck, 0, 2, 1}}));
    // Attribute changes of agents without a slot are ignored.
    L().attributes[{777, 2}] = ChCliAttribEntry{2, 1, 1, 0, 0};
    GmSkListCtxAttributeChanged(777, 2);
    GmSkListCtxAttributeChanged(0, 2);
    // The list was not cleared, so the single event is still the one from the own hero joining.
    EXPECT_EQ(L().broadcasts.size(), 1u);
}

// A long seeded run of the list's calls, attribute changes, refreshes, hero
// arrivals and resets for the player, heroes in and beyond the table and
// agents without a slot: every broadcast, open flag and attribute word as
// the oracle's model of the rules has them.
TEST_F(SkList, TheRememberedStateFollowsTheOracleOverARandomRun) {
    const u32 p = L().player;
    const u32 agents[] = {0, p, 501, 502, 503, 504, 777};  // none, player, heroes 0, 37, 38, 40, a stranger
    L().heroes = {{501, 0}, {502, 37}, {503, 38}, {504, 40}};
    std::ostringstream script;
    // The oracle needs its mode, the player and the heroes before the first step. From here on
    // each call to the context is paired with a script line, and the two must be kept in step.
    script << "context\nplayer " << p << "\nnumber " << L().playerNumber << "\n";
    for (const auto& [agent, hero] : L().heroes)
        script << "hero " << agent << " " << hero << "\n";
    std::vector<std::string> got;
    // Moves the recorded broadcasts into the answer lines in the oracle's format and empties the
    // record, so each event is written once and in its place.
    auto said = [&] {
        for (const sklist::Event& e : L().broadcasts)
            got.push_back("b " + std::to_string(e.agent) + " " + std::to_string(e.kind) + " " +
                          std::to_string(e.grouping) + " " + std::to_string(e.key) + " " + std::to_string(e.open));
        L().broadcasts.clear();
    };
    std::mt19937 rng(23);
    for (u32 step = 0; step < 4000; ++step) {
        const u32 agent = agents[rng() % std::size(agents)];
        const u32 kind = rng() % 5, grouping = rng() % 8;
        // Seven keys in eight lie in 0 to 55, which covers the attributes, key 51 and the first
        // title tracks and makes repeats likely. The rest are arbitrary 32-bit values.
        const u32 key = rng() % 8 ? rng() % 56 : u32(rng());
        const std::string k = std::to_string(kind) + " " + std::to_string(grouping) + " " + std::to_string(key);
        const std::string a = std::to_string(agent);
        switch (rng() % 12) {
        case 0:
        case 1:
            GmSkListCtxToggle(agent, kind, grouping, key);
            script << "toggle " << a << " " << k << "\n";
            break;
        case 2: {
            const u32 open = rng() % 2;
            GmSkListCtxSetFlag(agent, kind, grouping, key, open);
            script << "set " << a << " " << k << " " << open << "\n";
            break;
        }
        case 3:
        case 4:
        case 5: {  // an attribute changes; the client tells the context most times
            const u32 attribute = rng() % 51, rank = rng() % 3;
            L().attributes[{agent, attribute}] = ChCliAttribEntry{attribute, rank, rank, 0, 0};
            script << "attr " << a << " " << attribute << " " << rank << "\n";
            // One time in four the context is not told, so its flags lag behind the ranks until a
            // later change notice or refresh catches up.
            if (rng() % 4) {
                GmSkListCtxAttributeChanged(agent, attribute);
                script << "changed " << a << " " << attribute << "\n";
            }
            break;
        }
        case 6:
            GmSkListCtxRefreshAgent(agent);
            script << "refresh " << a << "\n";
            break;
        case 7:
            GmSkListCtxRefreshAll();
            script << "all\n";
            break;
        case 8: {
            const u32 owner = rng() % 2 ? L().playerNumber : L().playerNumber + 1;
            // The agent may be the player, a stranger or 0 as well as a hero, so joining entries
            // without a usable slot are tried too.
            const PyCliHeroEntry e{agent, owner, 0, 0, 0, 0};
            GmSkListCtxPartyMemberAdded(&e);
            script << "member " << a << " " << owner << "\n";
            break;
        }
        case 9:
            // Resets are kept rare, about one step in 96 or some 40 in the run, so that state can
            // build up between them.
            if (rng() % 8 == 0) {
                GmSkListCtxReset();
                script << "reset\n";
            }
            break;
        default: {
            // Questions may use kinds 0 to 5, one more than the calls that change state, which use
            // 0 to 4.
            const u32 anyKind = rng() % 6;
            const std::string q = a + " " + std::to_string(anyKind) + " " + std::to_string(grouping) + " " +
                                  std::to_string(key);
            said();
            got.push_back("open " + std::to_string(GmSkListCtxIsOpen(agent, anyKind, grouping, key)));
            script << "open " << q << "\n";
            const u32 slot = GmSkListCtxSlot(agent);
            const u32* words = nullptr;
            // An agent without a slot has no words to read, so its line is just "bits", the same
            // as for a slot with an empty array.
            const u32 n = slot == GM_SKLIST_NO_SLOT ? 0 : GmSkListCtxAttribWords(slot, &words);
            std::string line = "bits";
            for (u32 i = 0; i < n; ++i)
                line += " " + std::to_string(words[i]);
            got.push_back(line);
            script << "bits " << a << "\n";
            break;
        }
        }
        said();
    }
    const std::vector<std::string> want = skkit::RunOracle(script.str(), "grouping_oracle.py");
    // Stops at the first difference, since one wrong state would make many later lines differ too.
    // The size check after the loop catches a missing or extra tail.
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i;
    EXPECT_EQ(got.size(), want.size());
}

TEST_F(SkList, KeysOutOfRangeAreFatal) {
    // Groupings run from 0 to 7 and kinds from 0 to 5, so 8 and 6 are the first values past the
    // ends.
    EXPECT_DEATH(GmSkListCtxIsOpen(L().player, 1, 8, 0), "grouping out of range");
    EXPECT_DEATH(GmSkListCtxToggle(L().player, 6, 0, 0), "list kind out of range");
}

}  // namespace
}  // namespace GmSkListTest
