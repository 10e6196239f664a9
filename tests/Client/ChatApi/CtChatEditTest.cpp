// The chat edit state: the sent-line history and its cursor, recent names,
// the completion list, the name suffix cut and the drafts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Client/ChatApi/CtTestKit.h"

namespace CtChatEditTest {

using cttest::Fake;
using cttest::Lines;
using cttest::Names;

// Exercises the chat edit state that lasts from one CtChatStart to the next: the lines sent, the
// recent names, the names offered for completion and the half-typed drafts. The fixture starts the
// chat over a fake client, whose fields supply the own name, the party and the members, and which
// records handler registrations. The completion list is built from that fake, the recent names and
// the friend table, so a test changes a source first and then triggers a rebuild. Names have to be
// enabled before a refresh does anything, and a changed list is broadcast as a name event.
struct Edit : ::testing::Test {
    chattest::World world;
    chattest::CleanTable table;
    Fake fake;
    void SetUp() override { CtChatStart(); }
};

// Null becomes a word of its own, so running off the history differs from an empty line in the
// comparisons.
std::string Shown(const char16_t* text) {
    return text ? cttest::Utf8(text) : "null";
}

// Ops: "+x" sends line x, "<" Back, ">" Forward, "r" Reset; the results of
// Back and Forward in order.
struct HistoryCase {
    const char* name;
    std::vector<std::string> ops;
    Lines shown;
    u32 count;
};

TEST_F(Edit, HistoryWalksAsBrowsed) {
    // The cursor stays on the newest entry when Forward runs past it: after a and b, Forward gives
    // b, then null, and Back then gives a, not b. A line is skipped only if it equals the entry
    // being shown, so x sent twice without browsing counts two. Back on an empty history leaves
    // the cursor waiting: once a is sent, Back still gives null and Forward reaches a, unless a
    // reset came between.
    const HistoryCase cases[] = {
        {"back to the oldest and forward past the newest",
         {"+a", "+b", "+c", "<", "<", "<", "<", ">", ">", ">"},
         {"c", "b", "a", "a", "b", "c", "null"},
         3},
        {"forward first shows the newest", {"+a", "+b", ">", ">", "<"}, {"b", "null", "a"}, 2},
        {"the same line twice while not browsing", {"+x", "+x", "<", "<", "<"}, {"x", "x", "x"}, 2},
        {"a line equal to the shown entry is not stored", {"+a", "+b", "<", "+b", "<"}, {"b", "a"}, 2},
        {"a line other than the shown one is stored", {"+a", "+b", "<", "+a", "r", "<", "<"}, {"b", "a", "b"}, 3},
        {"back on an empty history", {"<", ">", "r", "+a", "<"}, {"null", "null", "a"}, 1},
        {"a line sent while the cursor waits in the empty list", {"<", "+a", "<", ">"}, {"null", "null", "a"}, 1},
        {"reset starts again from the newest", {"+a", "+b", "+c", "<", "<", "r", "<"}, {"c", "b", "c"}, 3},
    };
    for (const HistoryCase& c : cases) {
        // Stopping and starting gives each case an empty history and a cursor that is not
        // browsing.
        CtChatEditStop();
        CtChatEditStart();
        Lines shown;
        for (const std::string& op : c.ops) {
            if (op == "<")
                shown.push_back(Shown(CtChatEditHistoryBack()));
            else if (op == ">")
                shown.push_back(Shown(CtChatEditHistoryForward()));
            else if (op == "r")
                CtChatEditHistoryReset();
            else
                CtChatEditHistoryAdd(std::u16string(op.begin() + 1, op.end()).c_str());
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(CtChatEditHistoryCount(), c.count) << c.name;
    }
}

TEST_F(Edit, HistoryKeepsTheLastFiftyLines) {
    // The bound is inclusive, so 51 lines go in, 0 to 50, one more than the history holds.
    for (u32 i = 0; i <= CT_HISTORY_LINES; ++i) {
        const std::string digits = std::to_string(i);
        CtChatEditHistoryAdd((u"line " + std::u16string(digits.begin(), digits.end())).c_str());
    }
    EXPECT_EQ(CtChatEditHistoryCount(), CT_HISTORY_LINES);
    Lines back;
    // Five steps more than there are lines: the extra ones stay on the oldest line instead of
    // giving null.
    for (u32 i = 0; i < CT_HISTORY_LINES + 5; ++i)
        back.push_back(Shown(CtChatEditHistoryBack()));
    EXPECT_EQ(back.front(), "line 50");
    EXPECT_EQ(back[CT_HISTORY_LINES - 1], "line 1");  // line 0 went
    EXPECT_EQ(back.back(), "line 1");
    // While browsing at the oldest the ring is full: the cursor survives
    // the oldest line going.
    CtChatEditHistoryAdd(u"line 51");
    CtChatEditHistoryAdd(u"line 52");
    EXPECT_EQ(CtChatEditHistoryCount(), CT_HISTORY_LINES);
    CtChatEditHistoryReset();
    EXPECT_EQ(Shown(CtChatEditHistoryBack()), "line 52");
}

TEST_F(Edit, RecentNamesAreEightByTheirFirstUnits) {
    fake.haveOwn = true;
    fake.own = u"Me";
    cttest::NameEvents events;
    CtChatEditEnableNames();
    const std::u16string longA = u"Abcdefghijklmnopqrstuvwxyz";  // longer than a name field
    CtChatEditAddRecentName(longA.c_str());
    CtChatEditAddRecentName(u"Abcdefghijklmnopqrsz");  // differs after 19 units
    EXPECT_EQ(CtChatEditRecentCount(), 1u);
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), longA.substr(0, CT_NAME_CHARS - 1));

    // Seven more names fill the list of eight and leave the long name as the least recent, the
    // next to be replaced.
    for (const char16_t* name : {u"N2", u"N3", u"N4", u"N5", u"N6", u"N7", u"N8"})
        CtChatEditAddRecentName(name);
    EXPECT_EQ(CtChatEditRecentCount(), 8u);
    CtChatEditAddRecentName(longA.c_str());  // found: moves to the front
    CtChatEditAddRecentName(u"N9");          // replaces the least recent, N2
    EXPECT_EQ(CtChatEditRecentCount(), 8u);
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), u"N9");
    // The own name takes one of the eight places and pushes out N3, so the list below has only
    // seven names.
    CtChatEditAddRecentName(u"Me");  // kept, never listed
    TArray<TextWord> list;
    CtChatEditCopyNames(&list);
    EXPECT_EQ(cttest::NameList(list),
              Names({u"N9", u"Abcdefghijklmnopqrs", u"N8", u"N7", u"N6", u"N5", u"N4"}));
    EXPECT_EQ(std::u16string(CtChatEditGetRecentName()), u"Me");
}

TEST_F(Edit, TheCompletionListGathersPlayersAndBroadcastsChanges) {
    fake.haveOwn = true;
    fake.own = u"Me";
    fake.ownPlayer = 1;
    // Players 1, 3 and 4 must be left out: 1 is the own player, 3 differs from the others in its
    // last value, 0, and 4 has no name.
    fake.party = {{1, 0, 1}, {2, 0, 1}, {3, 0, 0}, {4, 0, 1}, {5, 0, 1}};
    fake.playerNames = {{1, u"Me"}, {2, u"Bob (away)"}, {3, u"Cid"}, {5, u"Ed [x]"}};  // 4 unknown
    FriendTableAdd(FRIEND_KIND_FRIEND, 1, u"Dee Name", u"Dee");
    FriendTableAdd(FRIEND_KIND_FRIEND, FRIEND_STATUS_OFFLINE, u"Eve Name", u"Eve");
    FriendTableAdd(FRIEND_KIND_FRIEND, 2, u"My Name", u"Me");
    fake.Member(u"Fay Long", u"Fay", 1);
    fake.Member(u"Gus Long", u"Gus", 0);
    fake.Member(u"Me Long", u"Me", 1);
    CtChatEditAddRecentName(u"Me");
    CtChatEditAddRecentName(u"Ann");
    cttest::NameEvents events;

    CtChatEditRefreshNames();  // not enabled: nothing
    EXPECT_EQ(events.Count(), 0u);
    CtChatEditEnableNames();
    ASSERT_EQ(events.Count(), 1u);
    // Recent names come first, then party, friends and members. Bracketed endings are cut, so "Bob
    // (away)" is listed as Bob. Friends and members appear under their display names, and those
    // that are offline are left out, as is the own name wherever it turns up.
    EXPECT_EQ(events.seen[0], Names({u"Ann", u"Bob", u"Ed", u"Dee", u"Fay"}));
    CtChatEditRefreshNames();  // the same words: silent
    EXPECT_EQ(events.Count(), 1u);

    // A friend goes offline: the status notice rebuilds the list.
    FriendTableSetStatus(FriendFindByName(u"Dee Name")->slot, FRIEND_STATUS_OFFLINE);
    // The table already holds the new status when the notice arrives, because the list is rebuilt
    // from the table.
    CtChatEditHandleNotice(chattest::Status(u"Dee Name", u"Dee", 0).data(), 96);
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events.seen[1], Names({u"Ann", u"Bob", u"Ed", u"Fay"}));
    // Other codes and short records leave it.
    FriendTableSetStatus(FriendFindByName(u"Eve Name")->slot, 1);
    // Eve is already online in the table, so a rebuild would add her and raise an event; the count
    // of 2 shows that neither record caused one.
    CtChatEditHandleNotice(chattest::Location(u"Eve Name", 3).data(), 68);
    CtChatEditHandleNotice(chattest::Status(u"Eve Name", u"Eve", 1).data(), 8);
    EXPECT_EQ(events.Count(), 2u);
    CtChatEditHandleNotice(chattest::Entry(0, 1, u"Eve", u"Eve Name").data(), 100);
    ASSERT_EQ(events.Count(), 3u);
    EXPECT_EQ(events.seen[2], Names({u"Ann", u"Bob", u"Ed", u"Eve", u"Fay"}));

    // Disabled: the list keeps its words and changes go unseen.
    CtChatEditDisableNames();
    CtChatEditAddRecentName(u"Zed");
    EXPECT_EQ(events.Count(), 3u);
    TArray<TextWord> list;
    CtChatEditCopyNames(&list);
    EXPECT_EQ(cttest::NameList(list), events.seen[2]);
}

TEST(CtStripNameSuffix, CutsATrailingBracketedWord) {
    struct Case {
        const char16_t* name;
        u32 size;
        const char16_t* cut;
        char16_t stop;
    };
    // The result tells why the copy ended: the bracket for a cut suffix, 1 when the name did not
    // fit, otherwise 0. A bracket counts only at the start or after a space, so A(b) stays whole.
    // The size includes the terminator: with 4, Annabel keeps three units, and with 1 only the
    // terminator fits.
    const Case cases[] = {
        {u"Ann (away)", 20, u"Ann", u'('},
        {u"(x)", 20, u"", u'('},
        {u"A(b)", 20, u"A(b)", 0},
        {u" Ann  Lee [x] y", 20, u" Ann  Lee", u'['},
        {u"Ann\tLee ", 20, u"Ann\tLee", 0},
        {u"", 20, u"", 0},
        {u"Ann Lee", 4, u"Ann", 1},
        {u"Annabel", 4, u"Ann", 1},
        {u"Ann", 1, u"", 1},
    };
    for (const Case& c : cases) {
        char16_t out[32];
        // The filler shows where writing stopped, and 32 units leave room to look at out[20] for
        // the largest size.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(CtStripNameSuffix(out, c.name, c.size), c.stop) << cttest::Utf8(c.name);
        EXPECT_EQ(std::u16string(out), std::u16string(c.cut)) << cttest::Utf8(c.name);
        EXPECT_EQ(out[c.size], u'#') << cttest::Utf8(c.name);  // nothing past the size
    }
}

TEST_F(Edit, DraftsAndHandlersFollowStartAndStop) {
    TArray<char16_t> out;
    // Neither 0 nor 1, so the 0 expected below must have been written by the load.
    u32 focus = 7;
    EXPECT_EQ(CtChatEditLoadMessage(&out, &focus), 0u);
    EXPECT_EQ(focus, 0u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"");
    CtChatEditSaveMessage(u"half a line", 1);
    CtChatEditSaveName(u"Ann", 0);
    EXPECT_EQ(CtChatEditLoadMessage(&out, &focus), 1u);
    EXPECT_EQ(focus, 1u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"half a line");
    // Eleven units and the terminator, which the array counts.
    EXPECT_EQ(out.Count(), 12u);
    // The result repeats the saved focus and does not tell whether a draft exists: Ann was saved
    // with 0 and still comes back.
    EXPECT_EQ(CtChatEditLoadName(&out, &focus), 0u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"Ann");

    // A second login begins again from the empty state.
    CtChatEditHistoryAdd(u"a");
    CtChatEditAddRecentName(u"Ann");
    EXPECT_EQ(Fake::Take(fake.handlers), (Lines{"+log", "-edit", "+edit -1"}));
    // Starting again without a stop has to take the old handlers off first, or they would be
    // registered twice. The first start shows no "-log", while the edit handler is taken off
    // before it is added both times.
    CtChatStart();
    EXPECT_EQ(Fake::Take(fake.handlers), (Lines{"-log", "+log", "-edit", "+edit -1"}));
    EXPECT_EQ(CtChatEditHistoryCount(), 0u);
    EXPECT_EQ(CtChatEditRecentCount(), 0u);
    EXPECT_EQ(CtChatEditHistoryBack(), nullptr);
    EXPECT_EQ(CtChatEditLoadMessage(&out, &focus), 0u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"");
    CtChatStop();
    EXPECT_EQ(Fake::Take(fake.handlers), (Lines{"-log", "-edit"}));
    EXPECT_FALSE(CtChatLogExists());
}

}  // namespace CtChatEditTest
