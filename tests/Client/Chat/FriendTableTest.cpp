// The friend table, its operations on the client-only kinds, and the
// login-server notifications that keep it.
#include <gtest/gtest.h>

#include <string>

#include "Client/Chat/FriendApi.h"
#include "Net/Login/Gc.h"
#include "tests/Client/Chat/ChatTestKit.h"

namespace {

using namespace chattest;
using std::u16string;

// Drives the process-wide friend table directly and then through login-server notices built as
// byte records, and compares the records, kind counts, events and log lines that result. The
// fixtures start from a cleaned table and end with a check of its invariants, so a test that
// leaves the table inconsistent fails even when its own expectations hold. Notices go in through
// Deliver, and events gather until Take drains them. Cleaning does not promise a fresh set of
// slots, so the fixture tests compare slot numbers with each other rather than with constants.
struct FriendTest : ::testing::Test {
    CleanTable clean;
    void TearDown() override { EXPECT_EQ(FriendBreach(), ""); }
};

TEST_F(FriendTest, SlotsAreReusedLastFreedFirst) {
    // The table is the process's: earlier records may have left free slots.
    std::vector<u32> slots;
    for (char16_t c = u'a'; c <= u'f'; ++c)
        slots.push_back(FriendTableAdd(1, 0, u16string(1, c).c_str(), u"")->slot);
    EXPECT_EQ(FriendBreach(), "");
    // Free slots behave as a stack: slots[2] goes on first and slots[4] on top, so g gets slots[4]
    // and h gets slots[2].
    FriendTableDelete(slots[2]);
    FriendTableDelete(slots[4]);
    EXPECT_EQ(FriendBreach(), "");
    EXPECT_EQ(FriendTableAdd(2, 0, u"g", u"")->slot, slots[4]);
    EXPECT_EQ(FriendTableAdd(2, 0, u"h", u"")->slot, slots[2]);
    for (u32 slot : slots)
        EXPECT_NE(slot, 0u);
    // The walk starts from 0, which is not a slot that an add hands out, and ends on null. Six
    // added, two deleted and two added again leave six.
    u32 cursor = 0, seen = 0;
    while (FriendTableNext(&cursor))
        ++seen;
    EXPECT_EQ(seen, 6u);
    FriendTableClear();
    // Slot 0 is counted but is not free, which makes the difference of one in an empty table.
    EXPECT_EQ(FriendTableSlotCount(), FriendTableFreeCount() + 1);
    // From an empty table the slots come back last-freed first as well.
    EXPECT_EQ(FriendTableAdd(2, 0, u"i", u"")->slot, FriendTableSlotCount() - 1);
}

TEST_F(FriendTest, NamesAreKeptToNineteenUnitsAndLookupsUseTheKeptForm) {
    const u16string longName = u"Abcdefghijklmnopqrstuvwxy";  // 25 units
    const u16string longDisplay = u"Zyxwvutsrqponmlkjihgfedcb";
    FriendRecord* r = FriendTableAdd(1, 4, longName.c_str(), longDisplay.c_str());
    EXPECT_EQ(u16string(r->name), longName.substr(0, 19));
    EXPECT_EQ(u16string(r->displayName), longDisplay.substr(0, 19));
    // The lookup cuts its argument to 19 units too, so the 25-unit name and its first 19 units
    // both match, while 18 units are a different name.
    EXPECT_EQ(FriendFindByName(longName.c_str()), r);
    EXPECT_EQ(FriendFindByName(longName.substr(0, 19).c_str()), r);
    EXPECT_EQ(FriendFindByName(longName.substr(0, 18).c_str()), nullptr);
    EXPECT_EQ(FriendFindByDisplayName(longDisplay.c_str()), r);
    // Adding the same name replaces the record.
    FriendRecord* again = FriendTableAdd(2, 0, longName.c_str(), u"");
    // The replacement moves the count from kind 1 to kind 2 and drops the old display name. As the
    // new one is empty, the kept name stands in for it.
    EXPECT_EQ(FriendTableKindCount(1), 0u);
    EXPECT_EQ(FriendTableKindCount(2), 1u);
    EXPECT_EQ(u16string(again->displayName), longName.substr(0, 19));
    EXPECT_EQ(FriendFindByDisplayName(longDisplay.c_str()), nullptr);
    EXPECT_TRUE(FriendIsIgnored(longName.c_str()));

    FriendTableSetDisplayName(again->slot, u"");
    EXPECT_EQ(u16string(again->displayName), longName.substr(0, 19));
    FriendTableSetDisplayName(again->slot, u"Vela Dorn");
    EXPECT_EQ(FriendFindByDisplayName(u"Vela Dorn"), again);
    EXPECT_EQ(FriendFindByDisplayName(longName.c_str()), nullptr);
    EXPECT_FALSE(FriendIsIgnored(u"vela dorn"));  // case-sensitive
    EXPECT_EQ(FriendTableSetKind(again->slot, 1), 1u);
    EXPECT_FALSE(FriendIsIgnored(u"Vela Dorn"));
}

TEST_F(FriendTest, OwnStatusIsUnsetAfterAClear) {
    FriendTableSetOwnStatus(2);
    EXPECT_EQ(FriendGetOwnStatus(), 2u);
    FriendListReset();
    // 4 lies above what FriendSetOwnStatus accepts, so it cannot be confused with a status that
    // was chosen.
    EXPECT_EQ(FriendGetOwnStatus(), 4u);
}

struct NoticeTest : FriendTest {
    World world;
    Events events;
    LogCapture log;
};

TEST_F(NoticeTest, EntriesStatusesAndLocationsKeepTheTable) {
    // A changed event carries the kind and status from before the change: the notice with status 2
    // still reports 4, and the entry that moves Mira to kind 2 still reports kind 1. Status 9
    // leaves 4 in the record, as the event after it shows. For an unknown name only an entry of
    // kind 1 or 2 raises an event here, because it adds the record.
    const struct {
        std::vector<u8> notice;
        const char* event;  // null: none
    } steps[] = {
        {Entry(0, 0, u"", u"Nobody Known"), nullptr},  // removal of an unknown name
        {Entry(0, 1, u"Mira", u"Mira Tosk"), "added Mira Tosk"},
        {Entry(0, 2, u"", u"Aldo Brenn"), "added Aldo Brenn"},
        {Status(u"Mira Tosk", u"Mira the Bold", 9), "changed Mira Tosk 1 4"},
        {Status(u"Mira Tosk", u"", 2), "changed Mira Tosk 1 4"},
        {Location(u"Mira Tosk", 77), "changed Mira Tosk 1 2"},
        {Status(u"Stranger", u"Who", 1), nullptr},
        {Location(u"Stranger", 3), nullptr},
        {Entry(0, 2, u"Mira M", u"Mira Tosk"), "changed Mira Tosk 1 2"},
        {Entry(0, 0, u"", u"Aldo Brenn"), "removed"},  // with Aldo's slot
    };
    for (const auto& s : steps) {
        std::string want = s.event ? s.event : "";
        // The slot is read before the notice is delivered, because the record can no longer be
        // found afterwards.
        if (want == "removed")
            want += " " + std::to_string(FriendFindByName(u"Aldo Brenn")->slot);
        Deliver(s.notice);
        const Lines got = events.Take();
        if (s.event)
            EXPECT_EQ(got, Lines{want});
        else
            EXPECT_TRUE(got.empty()) << got.front();
        EXPECT_EQ(FriendBreach(), "");
    }
    FriendRecord* mira = FriendFindByName(u"Mira Tosk");
    ASSERT_NE(mira, nullptr);
    EXPECT_EQ(mira->kind, 2u);
    EXPECT_EQ(mira->status, 2u);
    EXPECT_EQ(mira->mapId, 77u);
    EXPECT_EQ(u16string(mira->displayName), u"Mira M");
    EXPECT_EQ(FriendFindByName(u"Aldo Brenn"), nullptr);
    EXPECT_EQ(FriendTableKindCount(2), 1u);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(NoticeTest, AFailedRequestIsAChatLineAndNothingElse) {
    FriendTableAdd(1, 1, u"Mira Tosk", u"");
    // With code 0 this entry of kind 0 would remove Mira. Code 37 reports a failed request
    // instead, so the record stays and the code's text, 500, is posted with the name.
    Deliver(Entry(37, 0, u"", u"Mira Tosk"));
    const std::string line = "chat 7 " + Words(TextEncodeIdArgs(500, {TextArgStr(7, u"Mira Tosk")}));
    EXPECT_EQ(events.Take(), (Lines{line, "failed"}));
    EXPECT_NE(FriendFindByName(u"Mira Tosk"), nullptr);
}

TEST_F(NoticeTest, NoticesTheTableCannotTakeAreSetAside) {
    // A kind outside 0..2 for an absent name would be a record of a kind
    // without a count.
    Deliver(Entry(0, 3, u"", u"Vela Dorn"));
    Deliver(Entry(0, 0xFFFFFFFF, u"", u"Vela Dorn"));
    EXPECT_EQ(FriendFindByName(u"Vela Dorn"), nullptr);
    // For a listed name such a kind changes nothing but the display name.
    FriendTableAdd(1, 1, u"Vela Dorn", u"");
    Deliver(Entry(0, 7, u"Vee", u"Vela Dorn"));
    EXPECT_EQ(FriendFindByName(u"Vela Dorn")->kind, 1u);
    EXPECT_EQ(events.Take(), Lines{"changed Vela Dorn 1 1"});
    // Data shorter than the code's layout.
    auto cut = [](std::vector<u8> notice) {
        // The size word at offset 8 is rewritten to match the shortened data, so the header agrees
        // with the record and only the layout is wrong: the entry has 87 data bytes where 88 are
        // needed.
        notice.pop_back();
        u32 size = u32(notice.size() - 12);
        std::memcpy(notice.data() + 8, &size, 4);
        return notice;
    };
    Deliver(cut(Entry(0, 1, u"", u"Short One")));
    Deliver(cut(Status(u"Vela Dorn", u"", 3)));
    Deliver(cut(Location(u"Vela Dorn", 5)));
    // A header whose size disagrees with the record, and no header at all.
    std::vector<u8> lying = Entry(0, 1, u"", u"Liar");
    // Changing the low byte turns the size from 88 into 200, more than the record holds. Unlike
    // data too short for its code, this leaves no log line.
    lying[8] = 200;
    Deliver(lying);
    // One byte less than the 12-byte header, so not even the size word can be read whole.
    FriendHandleNotice(lying.data(), 11);
    FriendHandleNotice(nullptr, 0);
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(FriendFindByName(u"Short One"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Liar"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Vela Dorn")->status, 1u);
    EXPECT_EQ(log.Take(), (Lines{"FriendApi: notification 38 adds an entry of kind 3; ignored",
                                 "FriendApi: notification 38 adds an entry of kind 4294967295; ignored",
                                 "FriendApi: notification 38 gives kind 7; the kind stays",
                                 "FriendApi: notification 38 of 87 bytes, 88 expected; ignored",
                                 "FriendApi: notification 44 of 83 bytes, 84 expected; ignored",
                                 "FriendApi: notification 40 of 55 bytes, 56 expected; ignored"}));
}

TEST_F(NoticeTest, NamesFillingTheirAreaAreCutAndTerminated) {
    // 20 units without a terminator in both name areas.
    const u16string full = u"Abcdefghijklmnopqrst";
    // Each area holds 20 units, so a name that fills it leaves no room for a terminator; the 20th
    // unit, t, is given up for one.
    Deliver(Entry(0, 1, full, full));
    FriendRecord* r = FriendFindByName(full.substr(0, 19).c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(u16string(r->name), full.substr(0, 19));
    EXPECT_EQ(u16string(r->displayName), full.substr(0, 19));
    EXPECT_EQ(r->status, 4u);
}

TEST_F(NoticeTest, LocalKindsChangeAtOnceAndSendNothing) {
    // The first add returns null although the record exists at once, so a caller has to look it
    // up. It starts with status 1, where an entry added by a notice starts with 4.
    EXPECT_EQ(FriendAdd(u"Vee", u"Vela Dorn", 3), nullptr);
    EXPECT_EQ(events.Take(), Lines{"added Vela Dorn"});
    FriendRecord* r = FriendFindByName(u"Vela Dorn");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 3u);
    EXPECT_EQ(r->status, 1u);
    // Once it exists it is returned as it is, under any display name.
    EXPECT_EQ(FriendAdd(u"Other", u"Vela Dorn", 4), r);
    EXPECT_EQ(u16string(r->displayName), u"Vee");
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(GcPendingCount(), 0u);
    // The number is saved first, since the record must not be read once it has been removed.
    const u32 slot = r->slot;
    FriendRemove(slot);
    EXPECT_EQ(events.Take(), Lines{"removed " + std::to_string(slot)});
    EXPECT_EQ(FriendTableKindCount(3), 0u);
    EXPECT_EQ(GcPendingCount(), 0u);
}

TEST(FriendDeathTest, MisuseIsFatal) {
    CleanTable clean;
    EXPECT_DEATH(FriendAdd(u"", u"Vela Dorn", 3), "empty display name");
    EXPECT_DEATH(FriendAdd(u"Vee", u"", 3), "empty name");
    EXPECT_DEATH(FriendTableGet(0), "friend slot empty");
    // Slot 9 is out of range only while the table is small. googletest runs suites whose names end
    // in DeathTest before the others, so slots added by the fixture tests do not exist yet.
    EXPECT_DEATH(FriendTableGet(9), "friend slot out of range");
    EXPECT_DEATH(FriendRemove(1), "friend slot");
    EXPECT_DEATH(FriendMove(1, 1), "friend slot");
    EXPECT_DEATH(FriendSetOwnStatus(4), "status above 3");
    EXPECT_DEATH(FriendTableKindCount(5), "FriendTable");
    FriendTableAdd(1, 0, u"Vela Dorn", u"");
    // The record just added sits in slot 1, so the slot is good and it is kind 5 that is refused.
    EXPECT_DEATH(FriendTableSetKind(1, 5), "FriendTable");
}

}  // namespace
