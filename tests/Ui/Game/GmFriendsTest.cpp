// The friends list under the frame system, fed by the login server's
// notifications as the friend client takes them: sections and their order,
// the limits of the add lines, typed names, entry texts, entry actions and
// the collapsed sections a later window keeps; the window's content follows
// the login state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/Gc.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Game/GmFriends.h"
#include "Ui/Game/GmViewEvents6.h"
#include "tests/Client/Chat/ChatTestKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace GmFriendsTest {
namespace {

using namespace ctltest;
using chattest::Entry;
using chattest::Status;
// Feeds the friends list with server records, key strokes and clicks, then reads back what its
// frames show. A record goes through the friend client into the friend table, and the fixture
// delivers messages and paints before a test looks at the result. Tests reach the list by section
// number and item id, which needs Open to have run first. The friend table, the expanded-section
// mask and the whisper pointer live outside the fixture, so each test must leave them reset. The
// window test at the end posts login notices instead and looks only at which child the window
// holds.
enum : u32 { kEscape = 9, kEnter = 20 };

// Catches the whisper the list asks the game view for.
std::vector<std::u16string>* s_whispers = nullptr;
u32 WhisperProc(const FrMessage* m, FrParam w, FrParam l) {
    // The parameter is the address of a string pointer, hence the double indirection. The text is
    // copied, so the log does not depend on the sender's memory, and every message still goes on
    // to the default procedure.
    if (m->id == GM_EVENT_PRIVATE_MESSAGE && s_whispers && w)
        s_whispers->push_back(*reinterpret_cast<const char16_t* const*>(w));
    return FrFrameDefProc(m, w, l);
}

// The parent frame exists for the whole test, but list stays 0 until Open, so records can be
// delivered before there is a list to show them.
class Friends : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        FriendTableClear();
        parent = Parent();
        s_whispers = &whispers;
    }
    void TearDown() override {
        // The pointer refers to a fixture member, so it is cleared before that member goes away.
        s_whispers = nullptr;
        // The frames go before the table is emptied, so no list is left to follow that change.
        FrFrameDestroy(parent);
        FrContentTick(0);
        FriendTableClear();
        // The mask outlives the window, so a section collapsed in one test would otherwise start
        // collapsed in the next.
        GmFriendsExpanded = GM_FRIENDS_ALL_EXPANDED;
        CtlTest::TearDown();
    }
    void Open() {
        list = Control(parent, GmFriendsListProc, 0, 0, "list", {0, 0, 400, 900});
        Settle();
    }
    // The second Deliver handles messages that painting may have queued, so tests read a finished
    // state.
    void Settle() {
        Deliver();
        Paint();
        Deliver();
    }
    void Notice(const std::vector<u8>& record) {
        chattest::Deliver(record);
        Settle();
    }
    // The list's child 0 is a view, which is asked for its content; the sections are items of that
    // content. Returns 0 while the view has no content.
    FrHandle Section(u32 k) {
        FrHandle content = 0;
        FrFrameSend(FrFrameGetChild(list, 0), CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&content));
        return content ? CtlFrameListGetItem(content, GM_FRIENDS_ITEM_FIRST_SECTION + k) : 0;
    }
    FrHandle Item(u32 k, u32 id) { return CtlFrameListGetItem(FrFrameGetChild(Section(k), 0), id); }
    // A hidden item still exists, so Item can return a handle for a line that is not shown here.
    bool Shown(u32 k, u32 id) { return CtlFrameListIsItemShown(FrFrameGetChild(Section(k), 0), id) != 0; }
    static std::string Display(FrHandle text) {
        // A dash sets a missing text frame apart from one that shows an empty text.
        if (!text)
            return "-";
        TArray<char16_t> out;
        CtlTextGetDisplayText(text, &out);
        return chattest::Utf8(std::u16string(out.Ptr(), out.Count()).c_str());
    }
    // The entries of a section in their order: name line, and "/" with the
    // status word when there is one.
    std::vector<std::string> Entries(u32 k) {
        std::vector<std::string> out;
        const FrHandle entries = Item(k, GM_FRIENDS_SECTION_ENTRIES);
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(entries, CTL_FRAMELIST_FIRST, 0, &item, &id); item;) {
            std::string line = Display(FrFrameGetChild(item, 1));
            // The status child is optional: Bo Ren with status 2 reads "Bo Ren/Busy", while status
            // 1 adds no word.
            if (const FrHandle status = FrFrameGetChild(item, 2))
                line += "/" + Display(status);
            out.push_back(line);
            const u32 from = id;
            // Cleared before each step so that a call which finds no further entry ends the loop
            // instead of leaving the previous handle in place.
            item = 0;
            CtlFrameListGetRelative(entries, CTL_FRAMELIST_AFTER, from, &item, &id);
        }
        return out;
    }
    // Setting the text only empties the line. The characters then arrive one by one as key events
    // to the focused control, so the line's own handling of typing takes part.
    void TypeInto(FrHandle edit, const std::u16string& text) {
        FrFrameSetFocus(edit);
        CtlEditSetText(edit, u"");
        for (char16_t c : text) {
            const FrKeyEvent ch{c, 0, 0};
            FrOnKeyEvent(13, &ch, sizeof ch);
        }
        Deliver();
    }
    std::u16string EditText(FrHandle edit) {
        // Zeroed first, so the result is an empty string even if nothing is written.
        char16_t buf[32] = {};
        CtlEditGetText(edit, 32, buf);
        return buf;
    }
    // The entry must come before the status, which refers to it by name. Without a character the
    // name serves for both, and the list then shows it once, with no part in parentheses.
    void Friend(const std::u16string& name, u32 status, const std::u16string& character = u"") {
        Notice(Entry(0, FRIEND_KIND_FRIEND, character.empty() ? name : character, name));
        Notice(Status(name, character.empty() ? name : character, status));
    }
    FrHandle parent = 0, list = 0;
    std::vector<std::u16string> whispers;
};

// Only relation 1 is split by status: 1, 2 and 3 give section 0, while 0 and 4 give section 1.
// Relations 2, 3 and 4 keep their section whatever the status, and 0 and 5 have none.
TEST(FriendsSections, RelationAndStatusGiveTheSection) {
    const struct {
        u32 relation, status, section;
    } rows[] = {
        {1, 0, 1}, {1, 4, 1}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {2, 0, 2}, {2, 1, 2},
        {3, 0, 3}, {4, 1, 4}, {0, 1, GM_FRIENDS_NO_SECTION}, {5, 1, GM_FRIENDS_NO_SECTION},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GmFriendsEntryGroup(r.relation, r.status), r.section) << r.relation << " " << r.status;
    const struct {
        u32 title, flags, relation;
    } sections[GM_FRIENDS_SECTIONS] = {
        {486, 0x2D, 1}, {487, 0x0C, 1}, {488, 0x52, 2}, {59771, 0x0B, 3}, {59772, 0x0B, 4},
    };
    for (u32 k = 0; k < GM_FRIENDS_SECTIONS; ++k) {
        EXPECT_EQ(GmFriendsGroupTitle(k), sections[k].title) << k;
        EXPECT_EQ(GmFriendsGroupFlags(k), sections[k].flags) << k;
        EXPECT_EQ(GmFriendsGroupRelation(k), sections[k].relation) << k;
    }
}

TEST_F(Friends, NotificationsPlaceEntriesInNameOrderAndMoveThemBetweenSections) {
    Open();
    Friend(u"Cara Vell", 1);
    Friend(u"Ann Tosk", 1, u"Ann the Bold");
    Friend(u"Bo Ren", 2);
    Notice(Entry(0, FRIEND_KIND_IGNORED, u"Zed Quill", u"Zed Quill"));
    // The names were added as Cara, Ann, Bo, so this order comes from sorting by name; Busy does
    // not move Bo Ren behind the others.
    EXPECT_EQ(Entries(0), (std::vector<std::string>{"Ann Tosk (Ann the Bold)", "Bo Ren/Busy", "Cara Vell"}));
    EXPECT_TRUE(Entries(1).empty());
    EXPECT_EQ(Entries(2), (std::vector<std::string>{"Zed Quill"}));
    // Offline: to section 1, which shows the name alone.
    Notice(Status(u"Ann Tosk", u"Ann the Bold", 0));
    // Status 3 changes the word to Away but keeps the entry in section 0, unlike status 0 for Ann.
    Notice(Status(u"Cara Vell", u"Cara Vell", 3));
    EXPECT_EQ(Entries(0), (std::vector<std::string>{"Bo Ren/Busy", "Cara Vell/Away"}));
    EXPECT_EQ(Entries(1), (std::vector<std::string>{"Ann Tosk"}));
    // Sections without entries and add lines are disabled.
    EXPECT_NE(FrFrameIsEnabled(Section(0)), 0u);
    EXPECT_EQ(FrFrameIsEnabled(Section(3)), 0u);
    // Removed by the server.
    Notice(Entry(0, FRIEND_KIND_REMOVED, u"", u"Bo Ren"));
    EXPECT_EQ(Entries(0), (std::vector<std::string>{"Cara Vell/Away"}));
}

TEST_F(Friends, AddLinesFollowTheLimits) {
    // The table is filled directly, before the list opens, so the list starts at its limit. Two
    // letters keep the names distinct: i = 27 gives "Friend Bb".
    for (u32 i = 0; i < GM_FRIENDS_MAX_FRIENDS; ++i) {
        const std::u16string name = u"Friend " + std::u16string(1, char16_t(u'A' + i / 26)) +
                                    std::u16string(1, char16_t(u'a' + i % 26));
        FriendTableAdd(FRIEND_KIND_FRIEND, 1, name.c_str(), u"");
    }
    for (u32 i = 0; i < GM_FRIENDS_MAX_IGNORED; ++i)
        FriendTableAdd(FRIEND_KIND_IGNORED, 0, (u"Foe " + std::u16string(1, char16_t(u'a' + i))).c_str(), u"");
    Open();
    EXPECT_EQ(Entries(0).size(), GM_FRIENDS_MAX_FRIENDS);
    EXPECT_FALSE(Shown(0, GM_FRIENDS_SECTION_ADD_FRIEND));
    EXPECT_FALSE(Shown(2, GM_FRIENDS_SECTION_ADD_IGNORE));
    // The line is hidden at this point. The text is planted to show that the line comes back empty
    // once a removal makes room.
    CtlEditSetText(Item(0, GM_FRIENDS_SECTION_ADD_FRIEND), u"left over");
    Notice(Entry(0, FRIEND_KIND_REMOVED, u"", u"Friend Aa"));
    EXPECT_TRUE(Shown(0, GM_FRIENDS_SECTION_ADD_FRIEND));
    EXPECT_EQ(EditText(Item(0, GM_FRIENDS_SECTION_ADD_FRIEND)), u"");
    Notice(Entry(0, FRIEND_KIND_REMOVED, u"", u"Foe a"));
    EXPECT_TRUE(Shown(2, GM_FRIENDS_SECTION_ADD_IGNORE));
}

TEST_F(Friends, ATypedNameWaitsForItsReplyAndEscapeClears) {
    Notice(Entry(0, FRIEND_KIND_IGNORED, u"Dara Fen", u"Dara Fen"));
    Open();
    const FrHandle add = Item(0, GM_FRIENDS_SECTION_ADD_FRIEND);
    // An ignored player's name re-classes that entry: no new entry.
    TypeInto(add, u"  dara   fen ");
    Key(kEnter);
    Settle();
    // The line is hidden while the request waits, and the entry stays in section 2 because nothing
    // moves before the server answers.
    EXPECT_FALSE(Shown(0, GM_FRIENDS_SECTION_ADD_FRIEND));
    EXPECT_EQ(Entries(2), (std::vector<std::string>{"Dara Fen"}));
    // The request fails: the line comes back with what was typed.
    Notice(Entry(7, FRIEND_KIND_FRIEND, u"Dara Fen", u"Dara Fen"));
    // The record above carries 7 as its first value, which the list takes as a failure; the
    // records that succeed carry 0.
    EXPECT_TRUE(Shown(0, GM_FRIENDS_SECTION_ADD_FRIEND));
    EXPECT_EQ(EditText(add), u"Dara Fen");  // the line tidies as it is typed
    // The server's answer moves the entry; the line is cleared.
    Notice(Entry(0, FRIEND_KIND_FRIEND, u"Dara Fen", u"Dara Fen"));
    EXPECT_TRUE(Entries(2).empty());
    // Section 1 and not 0, since no online status has arrived for this friend.
    EXPECT_EQ(Entries(1), (std::vector<std::string>{"Dara Fen"}));
    // The two kinds together still hold one entry, so it changed its kind and was not added a
    // second time.
    EXPECT_EQ(FriendTableKindCount(FRIEND_KIND_FRIEND) + FriendTableKindCount(FRIEND_KIND_IGNORED), 1u);
    EXPECT_EQ(EditText(add), u"");
    // Escape clears and drops the focus.
    TypeInto(add, u"half");
    Key(kEscape);
    Deliver();
    EXPECT_EQ(EditText(add), u"");
    EXPECT_EQ(FrFrameHasFocus(add), 0u);
}

TEST_F(Friends, ClickingAClickableNameAsksForAWhisper) {
    FriendAdd(u"Ivo the Quick", u"Ivo Marr", FRIEND_KIND_LOCAL_3);
    Open();
    FrRect r{};
    const FrHandle entries = Item(3, GM_FRIENDS_SECTION_ENTRIES);
    // The entries list uses the friend's table slot as the item id, so the slot leads to the
    // rectangle.
    CtlFrameListGetItemRect(entries, FriendFindByName(u"Ivo Marr")->slot, &r);
    ASSERT_LT(r.left, r.right);
    const FrHandle probe = FrFrameCreate(parent, 0, 99, WhisperProc, 0, nullptr);
    // The probe must be subscribed before the click, or the whisper request would pass unrecorded.
    FrFrameSubscribe(probe, GM_EVENT_PRIVATE_MESSAGE);
    // Five units inside the right edge, at half height; the sum of top and bottom gives the middle
    // whichever way the axis runs.
    Click(r.right - 5, (r.bottom + r.top) / 2);
    Settle();
    // The whisper is addressed to the character name, not to the friend name Ivo Marr.
    EXPECT_EQ(whispers, (std::vector<std::u16string>{u"Ivo the Quick"}));
}

TEST_F(Friends, ACollapsedSectionStaysCollapsedInTheNextWindow) {
    Notice(Entry(0, FRIEND_KIND_IGNORED, u"Zed Quill", u"Zed Quill"));
    Open();
    ASSERT_TRUE(Shown(2, GM_FRIENDS_SECTION_ENTRIES));
    // The header's open box, pressed as the player presses it.
    const FrHandle header = Item(2, GM_FRIENDS_SECTION_HEADER);
    FrFrameSend(FrFrameGetChild(header, 0), CTL_BTN_MSG_CLICK, 0, 0);
    Settle();
    EXPECT_FALSE(Shown(2, GM_FRIENDS_SECTION_ENTRIES));
    // Bit k of the mask stands for section k, so collapsing section 2 clears the bit of value 4
    // and no other.
    EXPECT_EQ(GmFriendsExpanded, GM_FRIENDS_ALL_EXPANDED & ~(1u << 2));
    // Only the list is destroyed; Open then makes a new one under the same parent, which can know
    // of the collapse only through the mask.
    FrFrameDestroy(list);
    Settle();
    Open();
    EXPECT_FALSE(Shown(2, GM_FRIENDS_SECTION_ENTRIES));
    EXPECT_TRUE(Shown(0, GM_FRIENDS_SECTION_ENTRIES));
}

// Logged out, the window offers the re-authentication control (child 1);
// the login layer's state notices swap it for the list (child 0) and back.
// Other app events leave the content alone.
TEST_F(Friends, TheLoginStateSwapsTheListAndTheReauthentication) {
    // The first content depends on this: a login left over from elsewhere would make the window
    // start with the list.
    ASSERT_FALSE(GcIsLoggedIn());
    const FrHandle window = Control(parent, GmFriendsProc, 0, 0, "window", {0, 0, 400, 900});
    Settle();
    // Both names are joined if both children exist, so a swap that left the old child behind would
    // fail the comparison.
    const auto content = [&] {
        std::string c;
        if (FrFrameGetChild(window, 0))
            c += "list";
        if (FrFrameGetChild(window, 1))
            c += "reauth";
        return c;
    };
    const auto post = [&](u32 code, u32 state) {
        // The event points at the state argument on the stack, so it is valid only during the
        // broadcast.
        const FrAppEventRecord e{code, 0, 4, &state};
        FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
        Settle();
        return content();
    };
    EXPECT_EQ(content(), "reauth");
    EXPECT_EQ(post(GC_EVENT_LOGGED_IN, 1), "list");
    // State 0 under a neighbouring code must not bring back the re-authentication, which shows
    // that the code is checked before the state.
    EXPECT_EQ(post(GC_EVENT_LOGGED_IN + 1, 0), "list");
    EXPECT_EQ(post(GC_EVENT_LOGGED_IN, 0), "reauth");
    EXPECT_EQ(post(GC_EVENT_LOGGED_IN, 1), "list");
    FrFrameDestroy(window);
    Settle();
    // One window at a time: a new one may open once this one has gone.
    const FrHandle again = Control(parent, GmFriendsProc, 0, 0, "again", {0, 0, 400, 900});
    // The last notice said logged in, yet the new window starts with the re-authentication: its
    // first content does not follow notices sent to an earlier window.
    EXPECT_TRUE(FrFrameGetChild(again, 1));
    FrFrameDestroy(again);
}

}  // namespace
}  // namespace GmFriendsTest
