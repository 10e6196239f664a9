// The character selection screen over the recording back end, with the login
// layer, the preferences and its children recorded: the working list and its
// sort modes, the saved order, the empty account, Play, Delete and the slot
// count.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Graphics/GrView.h"
#include "Net/Login/GcReq.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"
#include "tests/Ui/Pregame/UiRootKit.h"

namespace UiChSelectTest {
namespace {

using Lines = std::vector<std::string>;

// Holds what the recording callbacks read and write, so a test can script the login layer and then
// check what the screen did. A test fills `chars`, `current`, `services` and the sort fields
// before opening the screen, then drives it with notifications and events. Calls made through the
// ops table land in `log`, notifications to the parent in `notes`, and the rows handed to the
// recording selector in `cards`. The three lists are separate, so the order between entries of
// different lists cannot be checked.
struct World {
    std::vector<GcCharacter> chars;
    std::string current;
    std::map<u32, u32> services;
    u32 renamesUsed = 0;
    i32 sort = 1;
    std::string order;  // the saved order's bytes
    i32 selectorIndex = -1;
    Lines log, notes, cards;
    void L(const std::string& s) { log.push_back(s); }
    // Keeps the log entries that begin with the prefix, in call order. The match is on text alone,
    // so "error" collects both the code form and the event form.
    Lines With(const std::string& prefix) const {
        Lines out;
        for (const std::string& l : log)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
};
// The callbacks are plain function pointers and cannot carry state, so they reach the current
// test's world through this global. It is set from SetUp to TearDown and null outside that span.
World* g_world = nullptr;
World& W() {
    return *g_world;
}
std::string Name(const char16_t* n) {
    return n ? OsWideToUtf8(n) : "-";
}
std::string N(i64 v) {
    return std::to_string(v);
}

// Builds a login record from zeroed memory. At most 19 characters of the name are copied, which
// leaves a terminating zero in a 20-unit name.
GcCharacter Char(const char* name, const std::vector<u8>& summary = {}, u32 status = 0, u32 hidden = 0) {
    GcCharacter c{};
    for (u32 i = 0; name[i] && i < 19; ++i)
        c.name[i] = char16_t(name[i]);
    c.state = hidden;
    c.flags = status;
    // Records the full summary size even when the copy below is cut to the blob, so size and
    // content can disagree on purpose.
    c.dataSize = u32(summary.size());
    if (!summary.empty())
        std::memcpy(c.data, summary.data(), std::min<size_t>(summary.size(), sizeof c.data));
    // The id starts with the first letter's code and counts up from it: "Ann" gives 65, 66, 67 and
    // so on. Play notes print the first byte, so the key shows whose record was sent, provided the
    // names in a test differ in their first letter.
    for (u32 i = 0; i < 16; ++i)
        c.id[i] = u8(name[0] + i);
    return c;
}

// Runs the real encoder over default fields plus the given type flag, so the sort test feeds the
// screen a summary it can decode.
std::vector<u8> Summary(u32 type) {
    UiChSummary s;
    UiChSummaryInit(&s);
    s.typeFlag = type;
    TArray<u8> blob;
    UiChSummaryEncode(&s, &blob);
    return std::vector<u8>(blob.Ptr(), blob.Ptr() + blob.Count());
}

// A null name stands for the current character. With `current` empty and no unnamed record in the
// list, that lookup fails and returns 0, which is how a test describes an account with nobody
// selected.
u32 FindChar(const char16_t* name, GcCharacter* out) {
    const std::string want = name ? Name(name) : W().current;
    for (const GcCharacter& c : W().chars)
        if (Name(c.name) == want) {
            *out = c;
            return 1;
        }
    return 0;
}

// Stands in for the selector and records its messages. A card without a record is an empty slot
// and is stored as an empty string.
u32 SelectorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    case UI_CHSELECTOR_ADD: {
        const auto* card = reinterpret_cast<const UiChSelectorCard*>(wparam);
        W().cards.push_back(card->record ? Name(card->record->name) : "");
        return 0;
    }
    case UI_CHSELECTOR_CLEAR:
        // Dropping the old rows here makes `cards` show the latest fill of the list and not the
        // sum of several.
        W().cards.clear();
        return 0;
    case UI_CHSELECTOR_SELECT:
        W().L("selector select " + Name(reinterpret_cast<const char16_t*>(wparam)));
        return 0;
    case UI_CHSELECTOR_INDEX:
        *reinterpret_cast<i32*>(lparam) = W().selectorIndex;
        return 0;
    case UI_CHSELECTOR_DROP:
        W().L("selector drop " + Name(reinterpret_cast<const char16_t*>(wparam)));
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Used for the children whose own behaviour is not under test. It logs the creation and leaves
// other messages to the default procedure.
u32 PlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        W().L("create " + N(FrFrameGetId(msg->frame)));
        return 0;
    }
    if (msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// The entries are matched to the fields of `UiChSelectOps` by position, so they must stay in the
// order of that struct. Two neighbours with the same signature, such as switch and delete, could
// be swapped without a compile error.
const UiChSelectOps kOps = {
    [](u32 i, GcCharacter* out) -> u32 {
        // Returning 0 past the last record tells the caller that the list has ended.
        if (i >= W().chars.size())
            return 0;
        *out = W().chars[i];
        return 1;
    },
    FindChar,
    [](const char16_t* name) { W().L("switch " + Name(name)); },
    [](const char16_t* name) { W().L("delete " + Name(name)); },
    [](u32 kind) { W().L("cancel " + N(kind)); },
    [](u32 service) { return W().services[service]; },
    [] { return W().renamesUsed; },
    [] { return i32(-1); },
    [] { W().L("promotion"); },
    [] { return W().sort; },
    [](i32 mode) { W().sort = mode; },
    [](u8* out, u32 capacity) {
        // A saved order longer than the caller's buffer is cut to its capacity, and the count
        // returned is the number of bytes copied.
        const u32 n = std::min<u32>(u32(W().order.size()), capacity);
        std::memcpy(out, W().order.data(), n);
        return n;
    },
    [](const u8* bytes, u32 size) {
        // The size is passed explicitly because the order may contain zero bytes, which would end
        // a C string early.
        W().order.assign(reinterpret_cast<const char*>(bytes), size);
        W().L("order written " + N(size));
    },
    [](u32 id) -> FrMsgProc { return id == UI_CHSEL_SELECTOR ? SelectorProc : PlainProc; },
    [] {},
    [](u32 page) { W().L("url " + N(page)); },
    [](FrHandle, u32 child, u32 code) { W().L("error " + N(child) + " code " + N(code)); },
    [](FrHandle, u32 child, u32 event, const void*, u32) { W().L("error " + N(child) + " event " + N(event)); },
    [](u32 id, FrParam, FrParam) { W().L("broadcast " + N(id)); },
    [] { return UiChModelCreate(); },
    [](CUiChModel* m) { UiChModelRelease(m); },
};

// Turns each class notification from the screen into one line: the code, then the payload for the
// codes whose payload is known here. Codes below `FR_NOTIFY_CLASS_FIRST` are dropped, so the
// expected lists hold the screen's own notifications and no general frame traffic.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code < FR_NOTIFY_CLASS_FIRST)
            return 0;
        std::string line = N(n->code);
        switch (n->code) {
        case 7:
            // Code 7 carries a character record, or null for an empty slot, which is written as
            // "empty".
            line += " " + (n->first ? Name(reinterpret_cast<const GcCharacter*>(n->first)->name) : std::string("empty"));
            break;
        case 8:
            line += " " + N(i64(n->first));
            break;
        case 10:
        case 15:
            line += " " + Name(reinterpret_cast<const char16_t*>(n->first));
            break;
        case 14: {
            const auto* r = reinterpret_cast<const UiChPlayRecord*>(n->first);
            line += " " + Name(r->name) + " size " + N(r->summarySize) + " status " + N(r->status) + " key " +
                    N(r->key[0]);
            break;
        }
        default:
            break;
        }
        W().notes.push_back(line);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class ChSelectTest : public roottest::RootTest {
protected:
    // The world and the ops table must be in place before a screen opens, because the callbacks
    // dereference `g_world` without a check. The parent frame is what receives and records the
    // screen's notifications.
    void SetUp() override {
        RootTest::SetUp();
        g_world = new World;
        UiChSelectSetOps(&kOps);
        parent = FrFrameCreate(root, 0, 98, ParentProc, 0, nullptr);
    }
    // The frames go first, while the ops table and the world still exist, since destroying them
    // can still call into both. The world is deleted after the table has been taken out.
    void TearDown() override {
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        GrTransShutdownViews();  // the selector's portrait views
        UiChSelectSetOps(nullptr);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
    }
    void Open() { screen = FrFrameCreate(parent, 0x80, 1, UiCharSelectProc, 0, nullptr); }
    // Delivers a notification to the screen as if the child had sent it. The child need not exist,
    // so a test can act for a dialog that was never opened.
    void Notify(u32 child, u32 code, FrParam first = 0, FrParam second = 0) {
        FrNotifyRecord note{FrFrameGetChild(screen, child), child, code, first, second, 0};
        FrMsgSendTop(FrHandleToRecord(screen), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // Simulates the login layer's answer to a request. In these tests a result of 0 means success
    // and another value is an error.
    void Event(u32 code, u32 result) {
        const FrAppEventRecord e{code, 0, 4, &result};
        FrMsgSendTop(FrHandleToRecord(screen), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // A child that is already closing counts as gone, so a test can check right after the event
    // without releasing deferred handles first.
    bool Has(u32 child) const {
        const FrHandle c = FrFrameGetChild(screen, child);
        return c && !FrFrameIsClosing(c);
    }
    // Selects a character the way the selector reports it, by name. The name is widened byte by
    // byte, so it must be ASCII, and the pick points into a local string that lives only until the
    // call returns.
    void Pick(const char* name) {
        const std::u16string n(name, name + std::strlen(name));
        UiChSelectorPick pick{n.c_str(), 0, 0};
        Notify(UI_CHSEL_SELECTOR, 7, reinterpret_cast<FrParam>(&pick));
    }
    FrHandle parent = 0, screen = 0;
};

// One extra slot from the service gives three empty cards, against two slots without it. Each card
// is announced by a "7 empty", the "15 -" is a selection with a null name, and "8 0" asks for
// creation.
TEST_F(ChSelectTest, AnAccountWithoutCharactersOpensCreationAtOnce) {
    W().services[UI_CHSEL_SERVICE_SLOTS] = 1;
    Open();
    EXPECT_EQ(W().notes, (Lines{"9", "7 empty", "7 empty", "7 empty", "15 -", "8 0"}));
    EXPECT_EQ(W().cards, (Lines{"", "", ""}));
}

TEST_F(ChSelectTest, SortModesAndTheSavedOrder) {
    // Undecodable and converted summaries sort last among named ones.
    std::vector<u8> layout3(37, 0);
    layout3[0] = 3;
    struct Case {
        i32 mode;
        std::string saved;
        Lines cards;
        std::string written;  // "-" when the order stays
    };
    // Mode 1 sorts by name. Mode 2 puts type 1 (Cid, Eli) before type 0 (Bea), then Abe and Fay,
    // with names deciding inside a group. Mode 0 applies the saved bytes, which count from 1 over
    // the name order: 5 4 3 2 1 reverses the list, while 2 2 9 keeps one 2, rejects the rest and
    // becomes 2 1 3 4 5, followed by three zero bytes.
    const Case cases[] = {
        {1, "", {"Abe", "Bea", "Cid", "Eli", "Fay"}, "-"},
        {2, "", {"Cid", "Eli", "Bea", "Abe", "Fay"}, "-"},
        {0, "", {"Abe", "Bea", "Cid", "Eli", "Fay"}, "-"},
        {0, std::string("\x05\x04\x03\x02\x01", 5), {"Fay", "Eli", "Cid", "Bea", "Abe"}, "-"},
        // A repeated byte and an out-of-range one: new characters take the
        // lowest free index and the order is written back.
        {0, std::string("\x02\x02\x09", 3), {"Bea", "Abe", "Cid", "Eli", "Fay"},
         std::string("\x02\x01\x03\x04\x05\x00\x00\x00", 8)},
    };
    for (const Case& c : cases) {
        // Fay comes before Eli here, so a list left in login order would fail the cases. Zed has a
        // non-zero state and is expected in none of them.
        W().chars = {Char("Abe", {1, 2, 3}), Char("Bea", Summary(0)), Char("Cid", Summary(1)), Char("Zed", {}, 0, 1),
                     Char("Fay", layout3), Char("Eli", Summary(1))};
        W().sort = c.mode;
        W().order = c.saved;
        W().log.clear();
        Open();
        // Only the first five rows are compared. A shorter list is padded with empty strings and
        // so still fails.
        W().cards.resize(5);
        EXPECT_EQ(W().cards, c.cards) << c.mode << " " << c.saved.size();
        EXPECT_EQ(W().With("order written").empty() ? "-" : W().order, c.written) << c.mode;
        // The screen is closed before the next round opens one under the same parent and id.
        // `cards` is not reset by the test, so each round relies on the screen clearing the
        // selector before it adds rows.
        FrFrameDestroy(screen);
        FrHandleReleaseDeferred();
    }
}

TEST_F(ChSelectTest, DeletingTheLastCharacterAsksForANewOne) {
    W().chars = {Char("Ann")};
    W().current = "Ann";
    Open();
    EXPECT_EQ(W().notes, (Lines{"9", "7 Ann", "7 empty", "15 Ann"}));
    Notify(UI_CHSEL_DELETE, 6);
    EXPECT_TRUE(Has(UI_CHSEL_DELETE_DIALOG));
    // The dialog's confirmation carries the name, and that name goes to the delete request.
    // Clicking Delete by itself only opens the dialog.
    Notify(UI_CHSEL_DELETE_DIALOG, 6, reinterpret_cast<FrParam>(u"Ann"));
    EXPECT_EQ(W().With("delete"), (Lines{"delete Ann"}));
    EXPECT_TRUE(Has(UI_CHSEL_WAIT_DELETE));
    // Cancelled in the wait box: the request of kind 12 goes.
    Notify(UI_CHSEL_WAIT_DELETE, 7);
    EXPECT_EQ(W().With("cancel"), (Lines{"cancel 12"}));
    // The login list is emptied before the event arrives, so when the screen looks again after the
    // successful deletion it finds no character and asks for creation.
    W().chars.clear();
    W().current.clear();
    W().notes.clear();
    Event(GC_EVENT_DELETE_CHARACTER, 0);
    EXPECT_FALSE(Has(UI_CHSEL_WAIT_DELETE));
    // Stops the test before the indexing below if notes are missing. Further notes after the first
    // two are allowed.
    ASSERT_GE(W().notes.size(), 2u);
    EXPECT_EQ(W().notes[0], "10 Ann");
    EXPECT_EQ(W().notes[1], "8 0");
    EXPECT_EQ(W().With("selector drop"), (Lines{"selector drop Ann"}));
    // A failed deletion opens the error box for the event.
    W().chars = {Char("Bo")};
    Notify(UI_CHSEL_DELETE_DIALOG, 6, reinterpret_cast<FrParam>(u"Bo"));
    Event(GC_EVENT_DELETE_CHARACTER, 5);
    EXPECT_EQ(W().With("error"), (Lines{"error 26 event 33"}));
}

TEST_F(ChSelectTest, PlayTable) {
    std::vector<u8> big(64, 7);
    W().chars = {Char("Ann", {1, 2, 3}), Char("Bob", {}, 107), Char("Cat", {}, 44), Char("Dan"),
                 Char("Eve", big)};
    // Eve's record claims 200 bytes while the blob holds 64. Copying by the claimed size would
    // read past the blob, so the last step expects a summary size of 0.
    W().chars[4].dataSize = 200;  // the server's size, larger than the blob
    W().current = "Ann";
    Open();
    // The current character plays at once, with the first status row's value.
    W().notes.clear();
    Notify(UI_CHSEL_PLAY, 6);
    EXPECT_EQ(W().notes, (Lines{"14 Ann size 3 status 1 key 65"}));
    EXPECT_TRUE(W().With("switch").empty());
    // Status 107 asks for a new name; another status shows its error.
    Pick("Bob");
    Notify(UI_CHSEL_PLAY, 6);
    EXPECT_TRUE(Has(UI_CHSEL_RENAME_REQUIRED));
    Pick("Cat");
    Notify(UI_CHSEL_PLAY, 6);
    EXPECT_EQ(W().With("error"), (Lines{"error 26 code 44"}));
    // Another character switches first; the starting status follows the row.
    Notify(UI_CHSEL_STATUS, 6, 1);
    Pick("Dan");
    W().notes.clear();
    Notify(UI_CHSEL_PLAY, 6);
    EXPECT_EQ(W().With("switch"), (Lines{"switch Dan"}));
    EXPECT_EQ(W().With("broadcast"), (Lines{"broadcast " + N(0x10000050)}));
    EXPECT_TRUE(Has(UI_CHSEL_WAIT_SWITCH));
    // Nothing is sent to the parent while the switch is pending. The play note follows once the
    // select event reports success, with key 68 for the "D" of Dan.
    EXPECT_TRUE(W().notes.empty());
    Event(GC_EVENT_SELECT_CHARACTER, 0);
    EXPECT_FALSE(Has(UI_CHSEL_WAIT_SWITCH));
    EXPECT_EQ(W().notes, (Lines{"14 Dan size 0 status 3 key 68"}));
    // A size beyond the 64-byte blob carries none of it.
    W().current = "Eve";
    Pick("Eve");
    W().notes.clear();
    Notify(UI_CHSEL_PLAY, 6);
    EXPECT_EQ(W().notes, (Lines{"14 Eve size 0 status 3 key 69"}));
}

TEST_F(ChSelectTest, ButtonsDrawnByTheSelectionAndUsableWhileTheScreenIs) {
    W().chars = {Char("Ann")};
    W().current = "Ann";
    Open();
    // `drawn` is expected to hold throughout, while `usable` applies only when no dialog is open.
    // The two no-character buttons stay hidden because Ann is selected.
    const struct {
        u32 id;
        bool drawn, usable;
    } rows[] = {
        {UI_CHSEL_PLAY, true, true},          {UI_CHSEL_PLAY_NO_CHAR, false, true},
        {UI_CHSEL_CREATE, true, true},        {UI_CHSEL_CREATE_NO_CHAR, false, true},
        {UI_CHSEL_DELETE, true, true},        {UI_CHSEL_RENAME, true, false},  // no renames left
        {UI_CHSEL_EDIT_ACCOUNT, true, true},  {UI_CHSEL_LOGOUT, true, true},
    };
    // A dialog over the screen takes it and its buttons out of input; they
    // stay drawn behind the dialog.
    for (const u32 code : {u32(FR_NOTIFY_DESTROYED), u32(FR_NOTIFY_CREATED), u32(FR_NOTIFY_DESTROYED)}) {
        // Only the notification is sent and no dialog is created. The sequence closed, open,
        // closed checks that input is also given back afterwards.
        Notify(UI_CHSEL_DELETE_DIALOG, code);
        const bool open = code == FR_NOTIFY_CREATED;
        EXPECT_TRUE(FrFrameIsShown(screen));
        EXPECT_EQ(FrFrameIsEnabled(screen) != 0, !open);
        for (const auto& r : rows) {
            const FrHandle c = FrFrameGetChild(screen, r.id);
            ASSERT_TRUE(c) << r.id;
            EXPECT_EQ(FrFrameIsShown(c) != 0, r.drawn) << r.id << " open " << open;
            EXPECT_EQ(FrFrameIsEnabled(c) != 0, r.usable && !open) << r.id << " open " << open;
        }
        EXPECT_EQ(FrFrameIsEnabled(FrFrameGetChild(screen, UI_CHSEL_STATUS)) != 0, !open);
    }
}

TEST_F(ChSelectTest, AGrowingSlotCountAppendsEmptySlots) {
    W().chars = {Char("Ann"), Char("Bob")};
    Open();
    EXPECT_EQ(W().cards, (Lines{"Ann", "Bob"}));
    W().notes.clear();
    // Two slots are filled by Ann and Bob. Two more from the service make four, and the message
    // below makes the screen read the count again and append just the two new ones.
    W().services[UI_CHSEL_SERVICE_SLOTS] = 2;
    FrFrameSend(screen, 0x10000006, 0, 0);
    EXPECT_EQ(W().notes, (Lines{"7 empty", "7 empty"}));
    EXPECT_EQ(W().cards, (Lines{"Ann", "Bob", "", ""}));
    // The query answers the promotion value.
    u32 answer[3] = {9, 9, 9};
    // The answer starts as nines, so a sum of 0 shows that the query wrote all three values.
    FrFrameSend(screen, 0x1000017D, 0, reinterpret_cast<FrParam>(answer));
    EXPECT_EQ(answer[0] + answer[1] + answer[2], 0u);
}

TEST_F(ChSelectTest, RenameAndTheRenameButton) {
    W().chars = {Char("Ann")};
    W().current = "Ann";
    W().services[UI_CHSEL_SERVICE_RENAMES] = 1;
    // One rename bought and one used leaves none. Setting the used count back to 0 further down
    // leaves one, and the button returns after the refresh message.
    W().renamesUsed = 1;
    Open();
    // No paid renames left: the button is transparent and out of input.
    const FrHandle rename = FrFrameGetChild(screen, UI_CHSEL_RENAME);
    EXPECT_EQ(FrFrameGetAlpha(rename), 0.0f);
    EXPECT_FALSE(FrFrameIsEnabled(rename));
    EXPECT_TRUE(FrFrameIsShown(rename));
    W().renamesUsed = 0;
    FrFrameSend(screen, 0x10000006, 0, 0);
    EXPECT_EQ(FrFrameGetAlpha(rename), 1.0f);
    EXPECT_TRUE(FrFrameIsEnabled(rename));
    UiChRenamePair pair{u"Ann", u"Anna"};
    W().notes.clear();
    Notify(UI_CHSEL_RENAME_DIALOG, 6, reinterpret_cast<FrParam>(&pair));
    EXPECT_EQ(W().notes, (Lines{"13"}));
    i32 slot = -1;
    // The renamed character must still be found in the list, at row 0. The variable starts at -1
    // so that an unanswered query would fail.
    FrFrameSend(screen, UI_CHSEL_MSG_SLOT, 0, reinterpret_cast<FrParam>(&slot));
    EXPECT_EQ(slot, 0);
    // The selection follows the new name: Play asks the login layer for it.
    W().chars[0].name[3] = u'a';
    W().current = "Anna";
    W().notes.clear();
    Notify(UI_CHSEL_PLAY, 6);
    EXPECT_EQ(W().notes, (Lines{"14 Anna size 0 status 1 key 65"}));
}

// The linked stand-in selector shows the names and takes the selection by
// name.
TEST_F(ChSelectTest, LinkedSelectorShowsTheNames) {
    // Starts from the default table and replaces the login and preference entries with the
    // recording ones. It is static so that the table outlives the test body, because TearDown
    // swaps it out later.
    static UiChSelectOps ops = *UiChSelectDefaultOps();
    ops.characterGet = kOps.characterGet;
    ops.characterFind = kOps.characterFind;
    ops.characterDelete = kOps.characterDelete;
    ops.serviceCount = kOps.serviceCount;
    ops.renamesUsed = kOps.renamesUsed;
    ops.homeRegion = kOps.homeRegion;
    ops.sortGet = kOps.sortGet;
    ops.sortSet = kOps.sortSet;
    ops.orderGet = kOps.orderGet;
    ops.orderSet = kOps.orderSet;
    ops.playClick = kOps.playClick;
    // Without language files only the children that show no text id are real.
    ops.childProc = [](u32 id) -> FrMsgProc {
        return id == UI_CHSEL_SELECTOR ? UiChSelectDefaultOps()->childProc(id) : PlainProc;
    };
    UiChSelectSetOps(&ops);
    W().chars = {Char("Mira Tosk"), Char("Aldo Brenn")};
    W().current = "Mira Tosk";
    Open();
    const FrHandle selector = FrFrameGetChild(screen, UI_CHSEL_SELECTOR);
    ASSERT_TRUE(selector);
    Lines names;
    char16_t name[20];
    // The item query returns 0 past the last row, which ends the loop. Sort mode 1 puts Aldo first
    // although the login list starts with Mira.
    for (u32 i = 0; UiChSelectorItemName(selector, i, name); ++i)
        names.push_back(Name(name));
    EXPECT_EQ(names, (Lines{"Aldo Brenn", "Mira Tosk"}));
    // Starts at -2, which is neither a row nor the -1 used for no selection, so an unanswered
    // query is noticed. Mira, the current character, is expected in row 1.
    i32 index = -2;
    FrFrameSend(selector, UI_CHSELECTOR_INDEX, 0, reinterpret_cast<FrParam>(&index));
    EXPECT_EQ(index, 1);
    FrFrameSend(screen, UI_CHSEL_MSG_SELECT_NAME, reinterpret_cast<FrParam>(u"Aldo Brenn"), 0);
    FrFrameSend(selector, UI_CHSELECTOR_INDEX, 0, reinterpret_cast<FrParam>(&index));
    EXPECT_EQ(index, 0);
    FrFrameDestroy(screen);
    FrHandleReleaseDeferred();
}

}  // namespace
}  // namespace UiChSelectTest
