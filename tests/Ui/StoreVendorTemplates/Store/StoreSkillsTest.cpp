// The store's skill list over a recording skill table (its enumeration
// through the character client's search with a fake lookup) and names
// delivered in a scripted order, the name sort against std::sort, and the
// skill counts over the demo table against a count written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Client/Char/ChCliQuery.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreSkills.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storeskillstest {

namespace {

// Skills by id: campaign and profession are the enumeration's two keys.
struct FakeSkill {
    u32 id, campaign, profession, flags;
};
// Skills 12 and 41 carry 0x4 and must show as elite; 21 carries 0x80000 and must be left out.
// Campaign 1 has skills for profession 0 only. The expected counts, ids and rows further down are
// worked out from this table, so a new entry changes them.
constexpr FakeSkill kFakeSkills[] = {
    {10, 0, 0, 0}, {11, 0, 0, 0}, {12, 0, 0, 0x4}, {20, 0, 2, 0}, {21, 0, 2, 0x80000},
    {30, 0, 5, 0}, {31, 0, 5, 0}, {40, 1, 0, 0},   {41, 1, 0, 0x4},
};
// Builds the record anew on each call but keeps it in a static map, whose elements do not move
// when others are added, so pointers returned earlier stay valid. An id outside the table still
// gets a record, with availability left at its zero default.
const ConstSkillRecord* FakeGet(u32 id) {
    static std::map<u32, ConstSkillRecord> records;
    ConstSkillRecord& r = records[id];
    r = ConstSkillRecord{};
    r.id = id;
    r.name = 1000 + id;
    for (const FakeSkill& s : kFakeSkills)
        if (s.id == id) {
            r.availability = 1;
            // The campaign goes into targetFlags and the profession into useFlags, the fields that
            // serve as the two search keys here.
            r.targetFlags = s.campaign;
            r.useFlags = s.profession;
            r.flags = s.flags;
        }
    return &r;
}
// Points at the running test's enumerated vector. It must be set before FakeFind can run, and
// TearDown takes FakeFind out before the vector is destroyed.
std::vector<std::pair<u32, u32>>* s_enumerated;
// Runs the client's real search over FakeGet's records. Hits alone are recorded, each with the
// campaign that was asked for, so the failing call that ends a search leaves no entry.
u32 FakeFind(u32 campaign, u32 profession, u32* cursor, u32* skill) {
    const u32 found = ChCliFindSkillWith(campaign, profession, cursor, skill, FakeGet);
    if (found)
        s_enumerated->push_back({campaign, *skill});
    return found;
}
void NoRequests(u32, const u32*, u32) {}

class StoreSkillsTest : public ctltest::CtlTest {
protected:
    std::vector<std::pair<u32, u32>> enumerated;

    void SetUp() override {
        CtlTest::SetUp();
        storestringskit::StoreUseStrings(m_archive);
        s_enumerated = &enumerated;
        StoreFileSetRequester(NoRequests);
        // Must come before a list shows a product, or the search would not go through the fakes.
        // TearDown passes null for both to remove them again.
        StoreSkillSetSources(FakeFind, FakeGet);
    }
    void TearDown() override {
        StoreSkillSetSources(nullptr, nullptr);
        StoreFileClear();
        StoreFileSetRequester(nullptr);
        CtlTest::TearDown();
    }

    FrHandle MakeList() { return Control(Parent(), StoreSkillListProc, 0, 0, "skills", {0, 0, 500, 400}); }
    static FrHandle Items(FrHandle list) { return CtlViewGetContent(FrFrameGetChild(list, 0)); }
    // Walks the items from first to last by asking for the one after the current id, so the result
    // is in list order. The limit of 5000 ends the loop if the list ever led back to itself.
    static std::vector<u32> Ids(FrHandle items) {
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(items, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item && ids.size() < 5000) {
            ids.push_back(id);
            // The call takes the current id as input and writes the next through &id, so the input
            // is copied first. Clearing item ends the loop even if a call that finds nothing
            // leaves it untouched.
            const u32 at = id;
            item = 0;
            CtlFrameListGetRelative(items, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return ids;
    }
    // Returns the two counts: core skills counted apart, then the rest. A product shown in one
    // pass has 0 first. The 99s reveal a count that was not written.
    static std::pair<u32, u32> Show(FrHandle list, u32 product) {
        u32 counts[2] = {99, 99};
        FrFrameSend(list, STORE_SKILLS_SHOW, product, reinterpret_cast<FrParam>(counts));
        return {counts[0], counts[1]};
    }
    // Delivers a name as the text system would. The tag holds the campaign from bit 24 up, the
    // profession in bits 16 to 23 and the skill in the low 16. Campaign 1, profession 0, skill 41
    // gives 0x01000029.
    static void Name(FrHandle list, u32 campaign, u32 profession, u32 skill, const char16_t* text) {
        const FrTextReady ready{((profession | campaign << 8) << 16) | skill, text};
        FrMsgSendTop(FrHandleToRecord(list), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
    }
    // What a row shows: "name/name", with "*" after an elite skill.
    static std::string Row(FrHandle items, u32 id) {
        const FrHandle row = CtlFrameListGetItem(items, id);
        if (!row)
            return "none";
        std::string out;
        for (u32 half = 0; half < 2; ++half) {
            StoreSkillHalf h{};
            FrFrameSend(row, STORE_SKILL_ROW_GET, half, reinterpret_cast<FrParam>(&h));
            TArray<char16_t> text;
            CtlTextGetDisplayText(FrFrameGetChild(row, half), &text);
            // Stops at the terminator if the array holds one. Narrowing to char is enough because
            // the names in these tests are plain ASCII.
            for (u32 i = 0; i < text.Count() && text[i]; ++i)
                out += char(text[i]);
            if (h.elite)
                out += "*";
            if (half == 0)
                out += "/";
        }
        return out;
    }
};

// ------------------------------------------------------------------ sort

TEST(StoreSkillSortTest, TheNameSortMatchesStdSortOverRandomNameSets) {
    // A fixed seed makes a failing round repeat exactly, and the round number in the message finds
    // it.
    std::mt19937 random(26106);
    for (int round = 0; round < 1000; ++round) {
        // Gives 0 to 59 entries, so empty and single-entry arrays are covered too.
        const u32 count = random() % 60;
        const u32 alphabet = 2 + random() % 5;  // small alphabets give duplicates
        std::vector<StoreSkillEntry> entries(count);
        std::vector<std::u16string> want;
        for (u32 k = 0; k < count; ++k) {
            StoreSkillEntry& e = entries[k];
            // Clearing the entry leaves a zero after the last character written, which ends the
            // name when it is read back. Lengths run from 0 to 5, so empty names occur.
            e = StoreSkillEntry{};
            const u32 length = random() % 6;
            // About a third of the characters start at 0xE9, beyond ASCII. They must sort after
            // the letters, as 16-bit units do in std::u16string.
            for (u32 c = 0; c < length; ++c)
                e.name[c] = char16_t(random() % 3 == 0 ? 0xE9 + random() % alphabet : u'a' + random() % alphabet);
            e.skill = k;
            want.push_back(e.name);
        }
        std::sort(want.begin(), want.end());
        StoreSkillSortByName(entries.data(), count);
        std::vector<std::u16string> got;
        for (const StoreSkillEntry& e : entries)
            got.push_back(e.name);
        // Names alone are compared, not skill numbers, so entries with equal names may come out in
        // either order.
        ASSERT_EQ(got, want) << "round " << round;
    }
}

// ------------------------------------------------------------------ list

TEST_F(StoreSkillsTest, AProductOutsideTheTableListsNothing) {
    const FrHandle list = MakeList();
    // The largest unsigned value is included to catch a range check that wraps around or treats
    // the number as signed.
    for (u32 product : {0u, 26u, 30u, 48u, 54u, 99u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Show(list, product), (std::pair<u32, u32>{0, 0})) << product;
        EXPECT_TRUE(Ids(Items(list)).empty()) << product;
    }
    // Such a product must be turned away before any search starts, not just end up with an empty
    // list.
    EXPECT_TRUE(enumerated.empty());
}

TEST_F(StoreSkillsTest, OnePassShowsOnlyProfessionsWithSkillsAndSortsAGroupOnItsLastName) {
    const FrHandle list = MakeList();
    // The six are 10, 11, 12, 20, 30 and 31.
    EXPECT_EQ(Show(list, 49), (std::pair<u32, u32>{0, 6}));
    const FrHandle items = Items(list);
    // Headers of professions 1, 3, 4 and 6 went again; 21 is not listed.
    EXPECT_EQ(Ids(items), (std::vector<u32>{0, 1, 2, 4, 5, 8, 9}));
    // Removed headers keep their numbers: profession 0 uses 0 to 2, the header of 1 was 3,
    // profession 2 uses 4 and 5, the headers of 3 and 4 were 6 and 7, and profession 5 uses 8 and
    // 9.
    for (u32 header : {0u, 4u, 8u})
        EXPECT_TRUE(FrFrameHasProc(CtlFrameListGetItem(items, header), StoreSkillHeaderProc)) << header;

    // Names show as they come, in enumeration order until the group is complete.
    Name(list, 0, 0, 12, u"Bravo");
    // Two skills share a row. Skill 12 is third in its group, so its name belongs in the first
    // half of the second row, and row 1 stays empty for now.
    EXPECT_EQ(Row(items, 1), "/");
    EXPECT_EQ(Row(items, 2), "Bravo*/");
    Name(list, 0, 0, 10, u"Delta");
    EXPECT_EQ(Row(items, 1), "Delta/");
    Name(list, 0, 2, 20, u"Echo");
    EXPECT_EQ(Row(items, 5), "Echo/") << "an odd count leaves the second half empty";
    Name(list, 0, 0, 11, u"Alpha");
    // Alpha is the group's last name and triggers the sort. Skill 12 moves from row 2 to the
    // second half of row 1 and takes its elite mark along.
    EXPECT_EQ(Row(items, 1), "Alpha/Bravo*");
    EXPECT_EQ(Row(items, 2), "Delta/");
    // A name for another group, or a tag beyond the groups, touches nothing else.
    Name(list, 0, 5, 31, u"Foxtrot");
    Name(list, 9, 0, 10, u"Zulu");
    Name(list, 0, 200, 10, u"Zulu");
    // Skill 31 is second in its group, so its name waits in the second half until 30 arrives and
    // the pair is sorted.
    EXPECT_EQ(Row(items, 9), "/Foxtrot");
    Name(list, 0, 5, 30, u"Golf");
    EXPECT_EQ(Row(items, 9), "Foxtrot/Golf");
    EXPECT_EQ(Row(items, 1), "Alpha/Bravo*");

    // The elite name is blue, the others white.
    const FrHandle row = CtlFrameListGetItem(items, 1);
    // Each half is a text frame of its own, so the colours are asked one by one. They are read
    // after the sort, which shows that the colour moved with the skill.
    u32 colours[2] = {};
    for (u32 half = 0; half < 2; ++half)
        FrFrameSend(FrFrameGetChild(row, half), CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&colours[half]));
    EXPECT_EQ(colours[0], 0xFFF0F0F0u);
    EXPECT_EQ(colours[1], 0xFF32B9E6u);

    // Showing it again starts over.
    EXPECT_EQ(Show(list, 49), (std::pair<u32, u32>{0, 6}));
    // The items are looked up afresh, so this does not rely on the earlier content frame still
    // being there.
    EXPECT_EQ(Ids(Items(list)), (std::vector<u32>{0, 1, 2, 4, 5, 8, 9}));
    EXPECT_EQ(Row(Items(list), 1), "/");
}

TEST_F(StoreSkillsTest, TwoPassesCountTheCoreSkillsApartAndKeepEveryHeader) {
    const FrHandle list = MakeList();
    // The core skills are the same six as in the one-pass test; the other two are 40 and 41 of
    // campaign 1.
    EXPECT_EQ(Show(list, 27), (std::pair<u32, u32>{6, 2}));
    // Campaign 0 first, then the product's campaign, per profession.
    std::vector<std::pair<u32, u32>> firstProfession(enumerated.begin(), enumerated.begin() + 5);
    EXPECT_EQ(firstProfession, (std::vector<std::pair<u32, u32>>{{0, 10}, {0, 11}, {0, 12}, {1, 40}, {1, 41}}));
    // Profession 0: header 0, three rows; profession 1: header 4 alone; 2:
    // header 5 and a row; 3, 4: headers; 5: header 9 and a row; 6: header.
    EXPECT_EQ(Ids(Items(list)), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Names of group (1, 0) carry campaign 1 in their tag.
    for (const auto& [skill, name] : std::vector<std::pair<u32, const char16_t*>>{
             {41, u"Kilo"}, {10, u"Delta"}, {40, u"Hotel"}, {12, u"Bravo"}, {11, u"Alpha"}})
        Name(list, 1, 0, skill, name);
    // The five skills of both campaigns form one group, so the core skills 10 to 12 need the
    // campaign 1 tag as well. Sorted together they give Alpha, Bravo, Delta, Hotel and Kilo, which
    // fills two rows and half of a third.
    EXPECT_EQ(Row(Items(list), 1), "Alpha/Bravo*");
    EXPECT_EQ(Row(Items(list), 2), "Delta/Hotel");
    EXPECT_EQ(Row(Items(list), 3), "Kilo*/");
}

TEST_F(StoreSkillsTest, AnIconThatArrivesLaterShowsOnTheNextTick) {
    const FrHandle list = MakeList();
    Show(list, 49);
    Name(list, 0, 2, 20, u"Echo");  // rows take their skills with the names
    const FrHandle row = CtlFrameListGetItem(Items(list), 5);
    ASSERT_TRUE(row);
    StoreSkillHalf h{};
    FrFrameSend(row, STORE_SKILL_ROW_GET, 0, reinterpret_cast<FrParam>(&h));
    EXPECT_EQ(h.skill, 20u);
    EXPECT_EQ(h.iconReady, 0u);
    const FrTickRecord tick{0.1f, 0.1f};
    // A tick while the file is not there must leave the icon unready, and must not keep a later
    // tick from finding it.
    FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&tick), 0);
    FrFrameSend(row, STORE_SKILL_ROW_GET, 0, reinterpret_cast<FrParam>(&h));
    EXPECT_EQ(h.iconReady, 0u);
    // The file servers deliver it.
    FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{UiSkillIconFileId(20), 0}] = "icon";
    m_layer.ready = true;
    // The row is told nothing about the delivery. It has to notice it by asking again on this
    // tick.
    FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&tick), 0);
    FrFrameSend(row, STORE_SKILL_ROW_GET, 0, reinterpret_cast<FrParam>(&h));
    EXPECT_EQ(h.iconReady, 1u);
    // The same h is reused and still holds iconReady 1 from the first half, so the 0 below must
    // have been written by the answer.
    FrFrameSend(row, STORE_SKILL_ROW_GET, 1, reinterpret_cast<FrParam>(&h));
    EXPECT_EQ(h.skill, 0u);
    EXPECT_EQ(h.iconReady, 0u) << "an empty half asks for nothing";
    // Paints a row with one icon loaded and one half empty, to run both cases through the drawing
    // code.
    Paint();
    m_layer.ready = false;
}

TEST_F(StoreSkillsTest, CountsOverTheDemoTableMatchACountFromTheRules) {
    // Undoes the fakes SetUp installed, so the counts come from the default skill table.
    StoreSkillSetSources(nullptr, nullptr);
    const u32 products[] = {28, 51, 7};
    std::ostringstream in;
    for (u32 p : products)
        in << p << "\n";
    int status = -1;
    const auto want = TestOracleLines("tests/Ui/StoreVendorTemplates/Store/store_skills_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    // The loop below indexes want by product, so a short answer has to stop the test here.
    ASSERT_EQ(want.size(), std::size(products));
    const FrHandle list = MakeList();
    for (size_t i = 0; i < std::size(products); ++i) {
        const auto [s, p] = Show(list, products[i]);
        // Compared as text: the oracle has to print both counts in decimal with a single space
        // between them.
        EXPECT_EQ(std::to_string(s) + " " + std::to_string(p), want[i]) << products[i];
    }
}

}  // namespace
}  // namespace storeskillstest
