// The key-binding page: assigning, moving and removing keys, the capture
// field's keys and hotkeys, defaults and revert, all stored at once.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Dialogs/DlgKey.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// The setKeyBindings hook in SetUp appends a copy of the whole table per call, so the outer size
// counts stores. It sits at namespace scope because that lambda captures nothing.
std::vector<std::vector<u32>> g_stored;

class DlgKeyTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        // The initializer of a static runs once, so the defaults are assigned anew here for each
        // test before the hooks are replaced.
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        n.defaultKeyBindings = ConstKeyDefaultBindings;
        n.setKeyBindings = [](u32 count, const u32* keys) {
            // The table is recorded and then passed on to the frame layer, so a test can compare
            // both what was stored and what key input really uses.
            g_stored.emplace_back(keys, keys + count);
            FrKeySetBindings(count, keys);
        };
        PrSetNeighbours(&n);
        PrTestReset();  // load again, with this fixture's key defaults
        PrLoad();
        // Anything recorded while loading is dropped, so the sizes the tests compare count later
        // stores alone.
        g_stored.clear();
        parent = Parent();
    }
    void TearDown() override {
        // The page must be gone before the next test opens its own, since a second live page is
        // fatal. The handle is 0 if a test never opened one.
        if (page && FrFrameIsValid(page))
            FrFrameDestroy(page);
        PrSetNeighbours(nullptr);
        PrTestReset();
        CtlTest::TearDown();
    }

    FrHandle Open() {
        page = FrFrameCreate(parent, 0, 0, DlgKeyProc, 0, nullptr);
        FrFrameSetRect(page, {0, 0}, {800, 600});
        return page;
    }
    FrHandle C(u32 id) { return FrFrameGetChild(page, id); }
    // The action list is the content of a scrolling view; messages for the list must go to the
    // content, not to the child with the id.
    FrHandle Actions() { return CtlViewGetContent(C(DLG_KEY_ACTIONS)); }
    void Select(u32 action) {
        FrFrameSend(Actions(), CTL_FRAMELIST_MSG_SELECT, action, 0);
    }
    // Sends the notification on the button's behalf instead of clicking it, so whether the button
    // could be clicked has to be checked separately with Enabled.
    void Press(u32 button) { FrFrameNotifyParent(C(button), 6, 0, 0); }
    // Focus comes first, because the key has to reach the capture field. The key is released again
    // so that it is not still held when the next one is pressed.
    void Capture(u32 key) {
        FrFrameSetFocus(C(DLG_KEY_CAPTURE));
        KeyDown(key);
        KeyUp(key);
    }
    // Reads the list back row by row: the count arrives through a pointer, then one cell per row
    // is asked for its value. The result keeps row order, which some tests depend on.
    std::vector<u32> ListedKeys() {
        u32 count = 0;
        FrFrameSend(C(DLG_KEY_KEYS), CTL_LIST_MSG_GET_COUNT, FrParam(&count), 0);
        std::vector<u32> out;
        for (u32 r = 0; r < count; ++r) {
            CtlListCell cell{};
            cell.flags = CTL_CELL_VALUE;
            cell.row = i32(r);
            FrFrameSend(C(DLG_KEY_KEYS), CTL_LIST_MSG_GET, FrParam(&cell), 0);
            out.push_back(cell.value);
        }
        return out;
    }
    // Returns the lowest key that the default table binds to the action, or FR_KEY_COUNT if there
    // is none, so callers check the result before using it as an index.
    static u32 KeyOf(u32 action) {
        for (u32 k = 0; k < FR_KEY_COUNT; ++k)
            if (ConstKeyDefaultBindings()[k] == action)
                return k;
        return FR_KEY_COUNT;
    }
    bool Enabled(u32 id) { return FrFrameIsEnabled(C(id)) != 0; }
    // Gives 0 when nothing is selected.
    u32 SelectedAction() {
        CtlFrameListSelection sel{};
        FrFrameSend(Actions(), CTL_FRAMELIST_MSG_GET_SELECTION, 0, FrParam(&sel));
        return sel.has ? sel.id : 0;
    }

    FrHandle parent = 0, page = 0;
};

TEST_F(DlgKeyTest, AssignMovesAKeyAndStoresTheTable) {
    Open();
    const u32 own = KeyOf(DLG_KEY_FIRST_ACTION);
    ASSERT_LT(own, FR_KEY_COUNT);
    // The comparison is with the whole list, so the default table has to bind exactly one key to
    // the first action.
    EXPECT_EQ(ListedKeys(), std::vector<u32>{own});
    EXPECT_FALSE(Enabled(DLG_KEY_REVERT));
    EXPECT_FALSE(Enabled(DLG_KEY_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));

    // A key already bound to the selected action cannot be assigned again.
    Capture(own);
    EXPECT_EQ(DlgKeySelectedKey(), i32(own));
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));

    // A key bound to another action moves.
    u32 other = 0;
    // An unbound key is stored as its own number, as the check after Remove shows. Skipping values
    // below 128 and the first action leaves a key that belongs to some other action and can be
    // taken from it.
    while (other < FR_KEY_COUNT && (ConstKeyDefaultBindings()[other] < 128 ||
                                    ConstKeyDefaultBindings()[other] == DLG_KEY_FIRST_ACTION))
        ++other;
    ASSERT_LT(other, FR_KEY_COUNT);
    const u32 otherAction = ConstKeyDefaultBindings()[other];
    Capture(other);
    EXPECT_TRUE(Enabled(DLG_KEY_ASSIGN));
    Press(DLG_KEY_ASSIGN);
    EXPECT_EQ(DlgKeySelectedKey(), -1);
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
    // Right after assigning, the new key is appended as the last row, whatever its number.
    EXPECT_EQ(ListedKeys(), (std::vector<u32>{own, other}));
    // One press stores once, and the store carries the full table rather than the changed entry.
    // The size is asserted because the first element is read next.
    ASSERT_EQ(g_stored.size(), 1u);
    EXPECT_EQ(g_stored[0].size(), FR_KEY_COUNT);
    EXPECT_EQ(PrGetKeyBindings()[other], DLG_KEY_FIRST_ACTION);
    // The preference store and the frame layer keep separate tables; both must show the new
    // binding.
    u32 frameTable[FR_KEY_COUNT];
    FrKeyGetBindings(FR_KEY_COUNT, frameTable);
    EXPECT_EQ(frameTable[other], DLG_KEY_FIRST_ACTION);
    EXPECT_TRUE(Enabled(DLG_KEY_REVERT));
    EXPECT_TRUE(Enabled(DLG_KEY_DEFAULTS));

    // The key must have left its former action, or one key would be listed under two.
    Select(otherAction);
    for (u32 k : ListedKeys())
        EXPECT_NE(k, other);

    // Another item's decoded name leaves the selection where it is.
    Select(DLG_KEY_FIRST_ACTION);
    const CtlFrameListNote note{CtlFrameListGetItem(Actions(), otherAction), otherAction, 9, 0, 0};
    FrFrameNotifyParent(Actions(), CTL_FRAMELIST_ITEM_NOTE, FrParam(&note), 0);
    EXPECT_EQ(SelectedAction(), DLG_KEY_FIRST_ACTION);

    // Remove unbinds the selected row's key.
    Select(DLG_KEY_FIRST_ACTION);
    // Selecting the action again refills the key list with no row chosen, so there is nothing to
    // remove yet.
    EXPECT_FALSE(Enabled(DLG_KEY_REMOVE));
    // Shown again, the rows follow the key order.
    const u32 row = other < own ? 0 : 1;
    // If own were 40 and other 35, the rows were {40, 35} after assigning and are {35, 40} now, so
    // other is found in row 0.
    EXPECT_EQ(ListedKeys()[row], other);
    FrFrameSend(C(DLG_KEY_KEYS), CTL_LIST_MSG_SELECT, row, 0);
    // The message moves the selection; the notification is what tells the page about it and lets
    // it enable Remove.
    FrFrameNotifyParent(C(DLG_KEY_KEYS), CTL_LIST_SELECTED, row, 0);
    EXPECT_TRUE(Enabled(DLG_KEY_REMOVE));
    Press(DLG_KEY_REMOVE);
    EXPECT_EQ(ListedKeys(), std::vector<u32>{own});
    // Removing writes the key's own number back as its unbound state. It does not return the key
    // to the action it was taken from.
    EXPECT_EQ(PrGetKeyBindings()[other], other);
    EXPECT_EQ(g_stored.size(), 2u);

    // Defaults restore the default table and disable themselves.
    Press(DLG_KEY_DEFAULTS);
    // The key goes back to its first owner, which neither the assign nor the remove had kept in
    // the current table.
    EXPECT_EQ(PrGetKeyBindings()[other], otherAction);
    EXPECT_FALSE(Enabled(DLG_KEY_DEFAULTS));
}

// Language row 2 names every action (file 39), so the names arrive after
// the page has been built, one by one.
TEST_F(DlgKeyTest, ActionsSortedByNameOnceTheNamesArriveWith128Selected) {
    constexpr u32 kNamesFile = 0x48100;
    std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Ui/Dialogs/key_strings/2/39.bin",
                     std::ios::binary);
    ASSERT_TRUE(in.good());
    // The file is placed straight into the fake archive under its id, so the text system later
    // reads it like any other.
    FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kNamesFile, 0}] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The other files of the row are missing: their texts come out empty.
    char16_t names[41][FILE_NAME_CHARS];
    const char16_t* pointers[41];
    for (u32 i = 0; i < 41; ++i) {
        // Slot 39 gets the file written above. Another slot i gets kNamesFile + 1 + i, for example
        // 0x48101 for 0 and 0x48129 for 40, so none of them shares its id.
        FileIdToName(i == 39 ? kNamesFile : kNamesFile + 1 + i, names[i]);
        pointers[i] = names[i];
    }
    TextSetLanguageFiles(2, 41, pointers);
    TextSetLanguage(2);

    Open();
    // The page was built while the names were still pending; delivering them now makes it sort
    // rows that already exist.
    Deliver();
    std::vector<std::u16string> shown;
    FrHandle item = 0;
    u32 id = 0;
    // Walks the rows in display order: the first one, then the one after the last id, until no
    // item comes back.
    CtlFrameListGetRelative(Actions(), CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(item, &text);
        shown.emplace_back(text.Ptr());
        CtlFrameListGetRelative(Actions(), CTL_FRAMELIST_AFTER, id, &item, &id);
    }
    ASSERT_EQ(shown.size(), DLG_KEY_LAST_ACTION - DLG_KEY_FIRST_ACTION + 1);
    // A list of empty texts would also count as sorted, so the names must be shown to have
    // arrived.
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](auto& t) { return t.empty(); }));
    const auto before = [](const std::u16string& a, const std::u16string& b) {
        return CtlTextCompareNatural(a.c_str(), b.c_str()) < 0;
    };
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), before));
    // Moving rows about during sorting must not change which action is selected or which keys are
    // listed for it.
    EXPECT_EQ(SelectedAction(), DLG_KEY_FIRST_ACTION);
    EXPECT_EQ(ListedKeys(), std::vector<u32>{KeyOf(DLG_KEY_FIRST_ACTION)});
}

TEST_F(DlgKeyTest, RevertRestoresTheOpeningTable) {
    // The page opens on a table that is not the default one.
    std::vector<u32> start(ConstKeyDefaultBindings(), ConstKeyDefaultBindings() + FR_KEY_COUNT);
    const u32 own = KeyOf(DLG_KEY_FIRST_ACTION);
    // Setting the entry to the key's own number unbinds it, so the first action starts with no
    // keys. This is done before Open because the page takes the table to revert to when it opens.
    start[own] = own;
    PrSetKeyBindings(FR_KEY_COUNT, start.data());
    Open();
    EXPECT_TRUE(Enabled(DLG_KEY_DEFAULTS));
    EXPECT_TRUE(ListedKeys().empty());
    // Two separate changes, the defaults and then key 50, have to be undone by one Revert.
    Press(DLG_KEY_DEFAULTS);
    Capture(50);
    Press(DLG_KEY_ASSIGN);
    EXPECT_TRUE(Enabled(DLG_KEY_REVERT));
    Press(DLG_KEY_REVERT);
    EXPECT_EQ(std::vector<u32>(PrGetKeyBindings(), PrGetKeyBindings() + FR_KEY_COUNT), start);
    // The page edits a working table of its own; it must match the store again, or the next change
    // would bring the reverted bindings back.
    EXPECT_EQ(std::vector<u32>(DlgKeyWorkingTable(), DlgKeyWorkingTable() + FR_KEY_COUNT), start);
    EXPECT_FALSE(Enabled(DLG_KEY_REVERT));
    EXPECT_TRUE(ListedKeys().empty());
}

TEST_F(DlgKeyTest, CaptureFieldKeys) {
    Open();
    const FrHandle field = C(DLG_KEY_CAPTURE);
    // 18 in a non-empty field only clears it.
    Capture(50);
    EXPECT_EQ(DlgKeySelectedKey(), 50);
    // The text is set directly so that the field is not empty, whatever the capture itself
    // displayed.
    CtlEditSetText(field, u"named");
    Capture(18);
    EXPECT_EQ(CtlEditGetLength(field), 0u);
    EXPECT_EQ(DlgKeySelectedKey(), -1);
    // Empty, it is captured like any other key; 116 is swallowed.
    Capture(18);
    EXPECT_EQ(DlgKeySelectedKey(), 18);
    Capture(116);
    EXPECT_EQ(DlgKeySelectedKey(), 18);
    // 9 with text goes to the box, captured without.
    CtlEditSetText(field, u"named");
    Capture(9);
    EXPECT_EQ(DlgKeySelectedKey(), 18);
    CtlEditSetText(field, u"");
    Capture(9);
    EXPECT_EQ(DlgKeySelectedKey(), 9);
    // Typed characters never reach the box.
    FrKeyEvent ch{u'x', 0, 0};
    FrOnKeyEvent(3, &ch, sizeof ch);
    EXPECT_EQ(CtlEditGetLength(field), 0u);
}

u32 g_commands = 0;
// The hotkey added in the next test reaches its owner as a key-down message, so the counter shows
// how often the bound command fired.
u32 OwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_KEY_DOWN)
        ++g_commands;
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(DlgKeyTest, BoundCommandsWaitWhileTheFieldHasTheFocus) {
    // The search stays within 32 to 43 because the field holds hotkeys of its own for those keys.
    // It stops at the first key with a default binding.
    u32 key = 32;
    while (key <= 43 && ConstKeyDefaultBindings()[key] == key)
        ++key;
    ASSERT_LE(key, 43u);
    const FrHandle owner = FrFrameCreate(parent, 0, 0, OwnerProc, 0, nullptr);
    // The hotkey is registered for the bound action, not for the key number, so the press has to
    // pass through the binding table.
    FrFrameAddHotkey(owner, ConstKeyDefaultBindings()[key], 0);
    g_commands = 0;
    // Proves that the command works before the page exists; without this, an unchanged count later
    // would mean nothing.
    Key(key);
    EXPECT_EQ(g_commands, 1u);
    Open();
    Capture(key);
    EXPECT_EQ(g_commands, 1u);
    EXPECT_EQ(DlgKeySelectedKey(), i32(key));
    // The field gives its hotkeys up with the focus.
    const u32 focused = FrKeyRecordCount();
    FrFrameSetFocus(owner);
    // Key 9 and the twelve keys from 32 to 43 make 13 records. The box may drop more of its own,
    // hence at most rather than equal.
    EXPECT_LE(FrKeyRecordCount(), focused - 13);  // keys 9 and 32 to 43, besides the box's own
    Key(key);
    EXPECT_EQ(g_commands, 2u);
}

TEST_F(DlgKeyTest, Layout) {
    Open();
    // Positions and sizes are read after a forced layout pass, so they reflect the finished
    // arrangement.
    FrRectRelayoutPass();
    struct Box {
        float x, y, w, h;
    };
    auto box = [this](u32 id) {
        FrPoint pos{};
        FrSize size{}, parentSize{};
        u32 flags = 0;
        FrFrameGetGeometry(C(id), &pos, &size, &parentSize, &flags);
        return Box{pos.x, pos.y, size.width, size.height};
    };
    const Box actions = box(DLG_KEY_ACTIONS), keys = box(DLG_KEY_KEYS),
              capture = box(DLG_KEY_CAPTURE), assign = box(DLG_KEY_ASSIGN),
              title = box(DLG_KEY_TITLE);
    EXPECT_GE(actions.w, 162.0f);
    // The small allowance absorbs float rounding where the key list begins exactly at the right
    // edge of the action list.
    EXPECT_GT(keys.x, actions.x + actions.w - 0.01f);
    EXPECT_GT(keys.y, capture.y);
    EXPECT_FLOAT_EQ(keys.h, FrFrameGetFontHeight(page) * 2.5f);
    // Along y the action list starts past the end of the assign button, and the title past the end
    // of the key list, so neither pair overlaps.
    EXPECT_GE(actions.y, assign.y + assign.h);
    EXPECT_GE(title.y, keys.y + keys.h);
}

TEST_F(DlgKeyTest, SecondPageIsFatal) {
    Open();
    // The death test runs the statement in a child process, so this process keeps its one page for
    // TearDown to destroy.
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, DlgKeyProc, 0, nullptr), "second key-binding page");
}

}  // namespace

