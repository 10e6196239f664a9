// The account name page over a faked login list and character client: the
// lines (skipped entries, the own name stripped and listed once, the order,
// the current mark), the set rule, the confirm dialog's exact name, the
// request with its answers, and login-list names without an end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnacctnamesettest {

namespace {

// An entry is listed just when first is 0. The cases below use 1, 2 and 7 for entries the page has
// to leave out, and a left-out entry still takes up its index.
struct Entry {
    u32 first;
    std::u16string name;
};
// The state shared by the fakes and the tests: the ops read the names and entries from it and add
// to sent and posted. SetUp replaces it whole, so nothing carries over from one test to the next.
struct World {
    std::u16string account = u"Bram";
    bool hasAccount = true;
    std::u16string own = u"Cora [Wardens]";
    std::vector<Entry> entries;
    bool unterminated = false;  // entry 0's name fills all 20 units
    std::vector<std::u16string> sent;
    std::vector<std::vector<TextWord>> posted;
};
World g;

// The lambdas capture nothing, so that they convert to plain function pointers, and reach their
// state through g instead. The entries are positional and have to keep the member order of
// VnAcctOps.
const VnAcctOps kOps = {
    []() -> const char16_t* { return g.hasAccount ? g.account.c_str() : nullptr; },
    []() -> const char16_t* { return g.own.c_str(); },
    [] { return u32(g.entries.size()); },
    [](u32 i, u32* first, char16_t name[VN_ACCT_NAME_CHARS + 1]) {
        // An index past the end answers false and leaves first and name untouched.
        if (i >= g.entries.size())
            return false;
        *first = g.entries[i].first;
        // The whole buffer, one unit longer than the longest name, is zeroed before the copy,
        // which stops at VN_ACCT_NAME_CHARS. The last unit therefore stays zero, and even a name
        // of full length has an end.
        std::memset(name, 0, (VN_ACCT_NAME_CHARS + 1) * sizeof(char16_t));
        std::copy_n(g.entries[i].name.begin(), std::min<size_t>(g.entries[i].name.size(), VN_ACCT_NAME_CHARS), name);
        return true;
    },
    [](const char16_t* name) { g.sent.push_back(name); },
    [](u32 channel, const TextWord* coded) {
        EXPECT_EQ(channel, 10u);
        // The words are copied, with their length taken from TextCodedLen, so that a test can
        // still look at them after the call has returned.
        g.posted.emplace_back(coded, coded + TextCodedLen(coded));
    },
};

// Each unit is cut down to a char, which is right for the plain ASCII names used here but would
// garble others.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class VnAcctNameSetTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = World{};
        VnAcctSetOps(&kOps);
        parent = Parent();
    }
    // The page goes while the fakes are still installed; the ops are taken out after it. A test
    // may have destroyed its page already, so the handle is checked for validity as well as for
    // zero.
    void TearDown() override {
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        VnAcctSetOps(nullptr);
        CtlTest::TearDown();
    }
    // Tests fill g before calling this. The offer is a local passed by address, so it is there for
    // the page only during creation. The notes made while creating are thrown away, and a later
    // TakeNotes shows just what the test caused.
    FrHandle Page() {
        const VnServiceOffer offer{VN_SERVICE_ACCOUNT_NAME, 40, 0, 1};
        w = Control(parent, VnAcctNameSetProc, 0, reinterpret_cast<FrParam>(&offer), "page", {0, 0, 600, 500});
        TakeNotes();
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle List() const { return CtlViewGetContent(Child(VN_ACCT_LIST)); }
    // The line writes its name into the array whose address is sent with the message; the result
    // is then read up to its terminating zero.
    static std::string NameOf(FrHandle line) {
        TArray<char16_t> name;
        FrFrameSend(line, VN_ACCT_LINE_COPY, reinterpret_cast<FrParam>(&name), 0);
        return Narrow(std::u16string(name.Ptr()));
    }
    // The lines in list order: "name" or "name*" for the current one, with
    // their ids.
    std::vector<std::string> Lines() const {
        // Walks the list by id: the first line is asked for, then the one after the id just seen,
        // until no item comes back. An entry reads like "Bram*#0": the name, a star if the line
        // has the current mark as a child, then the id.
        std::vector<std::string> out;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(NameOf(item) + (FrFrameGetChild(item, VN_ACCT_LINE_CURRENT) ? "*" : "") + "#" +
                          std::to_string(id));
            // Both are fresh on each pass, so a lookup that finds no follower and writes nothing
            // leaves next at 0 and ends the loop.
            FrHandle next = 0;
            u32 nextId = 0;
            CtlFrameListGetRelative(List(), CTL_FRAMELIST_AFTER, id, &next, &nextId);
            item = next;
            id = nextId;
        }
        return out;
    }
    // Gives an empty string when nothing is selected, which differs from every name the tests
    // list.
    std::string Selected() const {
        u32 id = 0;
        return CtlFrameListGetSelection(List(), &id) ? NameOf(CtlFrameListGetItem(List(), id)) : "";
    }
    bool SetShown() const { return FrFrameIsShown(Child(VN_ACCT_SET)) && FrFrameIsEnabled(Child(VN_ACCT_SET)); }
    // The tests see 0 when the page is idle, 1 while the confirm dialog is open and 2 while a sent
    // request waits for its answer.
    u32 Flags() const { return FrFrameSend(w, VN_ACCT_GET_STATE, 0, 0); }
    FrHandle Dialog() const { return Child(VN_ACCT_CONFIRM); }
    // Needs an open dialog. The change note is sent by hand after the text is set, in that order,
    // so that whoever handles it reads the new text.
    void Type(const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(Dialog(), VN_ACCT_CONFIRM_EDIT);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    bool OkShown() const {
        const FrHandle ok = FrFrameGetChild(Dialog(), VN_ACCT_CONFIRM_OK);
        return ok && FrFrameIsShown(ok) && FrFrameIsEnabled(ok);
    }
    // The record holds the kind first, then the code. It lives on the stack, so it can be read
    // only while the broadcast runs. Success answers leave the code at 0.
    void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }

    FrHandle parent = 0, w = 0;
};

// A line's id is its index in the login list, and the added own name gets the entry count. In the
// first case Zed (index 1) is skipped, Aldo keeps 2 and "Cora [Wardens]" becomes Cora with 3. In
// the fourth, "Bo" and "Bob" are equal over two letters, so Bob, which was there first, stays
// ahead of Bo.
TEST_F(VnAcctNameSetTest, TheLinesListTheAccountsNamesOnceInOrder) {
    const struct {
        const char* what;
        std::u16string own;
        std::vector<Entry> entries;
        std::vector<std::string> lines;
    } kCases[] = {
        {"own name stripped and added",
         u"Cora [Wardens]",
         {{0, u"Bram"}, {1, u"Zed"}, {0, u"Aldo"}},
         {"Aldo#2", "Bram*#0", "Cora#3"}},
        {"own name already listed", u"Bram (guest)", {{0, u"Bram"}, {0, u"Ann"}}, {"Ann#1", "Bram*#0"}},
        {"empty list", u"Cora", {}, {"Cora#0"}},
        {"shorter names compare over their length", u"Bo", {{0, u"Bob"}, {0, u"Al"}}, {"Al#1", "Bob#0", "Bo#2"}},
        {"every entry skipped", u"Cora", {{2, u"Abe"}, {7, u"Bram"}}, {"Cora#2"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g.own = c.own;
        g.entries = c.entries;
        Page();
        EXPECT_EQ(Lines(), c.lines);
        // The first line is selected.
        EXPECT_EQ(Selected(), c.lines[0].substr(0, c.lines[0].find_first_of("*#")));
        // Each case gets a new page, since the names are put into g before the page is made. After
        // the last case w is stale, which TearDown allows for.
        FrFrameDestroy(w);
    }
}

TEST_F(VnAcctNameSetTest, SetIsOfferedForAnotherNameOnly) {
    g.entries = {{0, u"Bram"}, {0, u"Aldo"}};
    Page();
    EXPECT_EQ(Selected(), "Aldo");
    EXPECT_TRUE(SetShown());
    // Selection goes by id, not by position: 0 is Bram's index in the login list, although Bram is
    // the second line on screen.
    CtlFrameListSelect(List(), 0);
    EXPECT_EQ(Selected(), "Bram");
    EXPECT_FALSE(SetShown()) << "the current name";
    // Without an account name every line can be set.
    FrFrameDestroy(w);
    g.hasAccount = false;
    Page();
    CtlFrameListSelect(List(), 0);
    EXPECT_TRUE(SetShown());
    // The order is Aldo, Bram, Cora, so index 1 is Bram, the line that carried the mark while
    // there was an account name.
    EXPECT_TRUE(Lines()[1].find('*') == std::string::npos);
}

TEST_F(VnAcctNameSetTest, TheDialogWantsTheExactNameAndTheAnswerClosesTheWindow) {
    g.entries = {{0, u"Bram"}, {0, u"Aldo"}};
    Page();
    FrFrameSend(Child(VN_ACCT_SET), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(Dialog());
    EXPECT_EQ(Flags(), 1u);
    // Set is withdrawn while the dialog is open, so a second dialog cannot be started from it.
    EXPECT_FALSE(SetShown());
    // Two names in the wrong case, one cut short and one with an extra character: neither a
    // case-blind match nor a prefix match is enough.
    for (const char16_t* typed : {u"aldo", u"ALDO", u"Ald", u"Aldo2"}) {
        Type(typed);
        EXPECT_FALSE(OkShown()) << Narrow(typed);
    }
    // Cancel closes the dialog and sends nothing.
    FrFrameSend(FrFrameGetChild(Dialog(), VN_ACCT_CONFIRM_CANCEL), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(Dialog());
    EXPECT_EQ(Flags(), 0u);
    EXPECT_TRUE(SetShown());
    EXPECT_TRUE(g.sent.empty());
    // A double click on the line opens it again; the exact name sends.
    const FrHandle line = CtlFrameListGetItem(List(), 1);
    FrMouseMsg m{0, 1, 1, 1, 1, 1, 0};
    // Aldo's line has been selected since the page opened, so the press has to open the dialog by
    // itself, without a selection change or a click on Set.
    FrMsgSendTop(FrHandleToRecord(line), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
    ASSERT_TRUE(Dialog());
    Type(u"Aldo");
    EXPECT_TRUE(OkShown());
    FrFrameSend(FrFrameGetChild(Dialog(), VN_ACCT_CONFIRM_OK), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(Dialog());
    EXPECT_EQ(g.sent, std::vector<std::u16string>{u"Aldo"});
    // The dialog closes as soon as the request is sent, not when it is answered. Until the answer
    // comes the state is 2 and Set stays withdrawn.
    EXPECT_EQ(Flags(), 2u);
    EXPECT_FALSE(SetShown());
    // Another kind's answer is not this page's; success posts and closes.
    Answer(VN_EVENT_DONE, VN_SERVICE_GUILD_TABARD);
    EXPECT_TRUE(TakeNotes().empty());
    Answer(VN_EVENT_DONE, VN_SERVICE_ACCOUNT_NAME);
    ASSERT_EQ(g.posted.size(), 1u);
    EXPECT_EQ(g.posted[0][0], TextEncodeId(VN_ACCT_DONE_TEXT)[0]);
    // The name lies inside the coded text as plain units, so the words are viewed as char16_t and
    // searched for it. The check above compares just the first word with the text id.
    const std::u16string words(reinterpret_cast<const char16_t*>(g.posted[0].data()), g.posted[0].size());
    EXPECT_NE(words.find(u"Aldo"), std::u16string::npos);
    // A note is the control's name followed by a number. Success and the Exit button both end in
    // "page6", which asks the parent to close the page.
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"page6"});
}

TEST_F(VnAcctNameSetTest, AFailureShowsItsBoxAndTheListStays) {
    g.entries = {{0, u"Bram"}, {0, u"Aldo"}};
    Page();
    // No request has been sent yet, so the failure has to be ignored even though its kind is
    // right.
    Answer(VN_EVENT_FAILED, VN_SERVICE_ACCOUNT_NAME, 1);
    EXPECT_FALSE(Child(VN_ACCT_ERROR)) << "nothing pending";
    FrHandle last = 0;
    // The second turn starts from the state the first failure left: it works only if Set is
    // offered again, and it checks that the old error box is gone before a new one takes its
    // place.
    for (const u32 code : {1u, 2u}) {
        FrFrameSend(Child(VN_ACCT_SET), CTL_BTN_MSG_CLICK, 0, 0);
        Type(u"Aldo");
        FrFrameSend(FrFrameGetChild(Dialog(), VN_ACCT_CONFIRM_OK), CTL_BTN_MSG_CLICK, 0, 0);
        Answer(VN_EVENT_FAILED, VN_SERVICE_ACCOUNT_NAME, code);
        EXPECT_EQ(Flags(), 0u);
        EXPECT_TRUE(SetShown());
        ASSERT_TRUE(Child(VN_ACCT_ERROR));
        if (last) {
            EXPECT_FALSE(FrFrameIsValid(last)) << "replaced";
        }
        last = Child(VN_ACCT_ERROR);
    }
    // Bram, Aldo and the added own name Cora are all still listed after two failures.
    EXPECT_EQ(Lines().size(), 3u);
    EXPECT_TRUE(g.posted.empty());
    // Exit closes.
    FrFrameSend(Child(VN_ACCT_EXIT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"page6"});
}

TEST_F(VnAcctNameSetTest, ALoginNameOfTwentyUnitsKeepsItsLength) {
    g.own = u"Cora";
    // The name has twenty letters, a to t. Losing the last one or reading past it would change the
    // first line; Cora follows with id 1, the entry count.
    g.entries = {{0, u"Abcdefghijklmnopqrst"}};
    Page();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Abcdefghijklmnopqrst#0", "Cora#1"}));
}

}  // namespace

}  // namespace vnacctnamesettest
