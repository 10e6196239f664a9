// The drop menu with a menu button that opens on one click and closes on
// the next: popups, entries, choosing, and the click that closes the popup
// without opening it again; the default entry's children and looks.
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Drives a drop menu with simulated clicks and messages and checks the notes that reach its
// parent. MenuButtonProc keeps an open or closed state in its instance slot and asks the menu to
// open or close; the menu then makes or ends a popup, its child 1, which has to exist before
// entries are added. The vectors outlive a test, so SetUp empties them. TakeNotes hands over the
// notes and empties them, so a call that ignores its result drops earlier ones.
std::vector<std::string> g_button;  // what the menu button was told

// A push button that asks to open on one click and to close on the next.
u32 MenuButtonProc(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(w)->base = CtlBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_NOTIFY: {
        auto* n = reinterpret_cast<FrNotifyRecord*>(w);
        if (n->sender == msg->frame && n->code == CTL_BTN_CLICKED) {
            // The slot holds a flag, not a pointer: null means closed, so the first click stores 1
            // and asks to open, the next stores null and asks to close. It is written before the
            // parent is told, so that a closed message sent back during that call has the last
            // word.
            const bool open = !*msg->instance;
            *msg->instance = reinterpret_cast<void*>(uintptr_t(open));
            n->result = 1;
            FrFrameNotifyParent(msg->frame, open ? UI_MENUBTN_OPEN : UI_MENUBTN_CLOSE, 0, 0);
            return 0;
        }
        break;
    }
    // A popup can end without a click on the button, as when an entry is chosen. Unless the slot
    // is reset here, the next click would ask to close instead of open.
    case UI_MENUBTN_MSG_CLOSED:
        g_button.push_back("closed");
        *msg->instance = nullptr;
        return 0;
    case UI_MENUBTN_MSG_VALUE:
        g_button.push_back("value " + std::to_string(w));
        return 0;
    case FR_MSG_DETACH:
        *msg->instance = nullptr;
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, w, l);
}

// An icon that records its lit state.
std::vector<FrParam> g_lit;
u32 IconProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == UI_DROPENTRY_ICON_LIT) {
        g_lit.push_back(w);
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

class UiCtlDropMenuTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        g_button.clear();
        g_lit.clear();
    }
    FrHandle Menu() {
        // Static, because the menu is given the address of this record and may read it after Menu
        // has returned.
        static const UiDropMenuButton button{MenuButtonProc, 0};
        return Control(parent, UiCtlDropMenuProc, 0, FrParam(&button), "M", {100, 600, 200, 630});
    }
    FrHandle parent = 0;
};

UiDropMenuEntry g_entry{0, nullptr, 0, nullptr};

TEST_F(UiCtlDropMenuTest, TheClickThatClosesThePopupDoesNotReopenIt) {
    FrHandle menu = Menu();
    FrHandle button = 0;
    FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrFrameHasProc(button, MenuButtonProc));
    // The centre of the menu's rectangle: (100 + 200) / 2 = 150 and (600 + 630) / 2 = 615. The
    // note M6 reports the popup opening.
    Click(150, 615);
    EXPECT_EQ(TakeNotes(), (Log{"M6"}));
    const FrHandle popup = FrFrameGetChild(menu, 1);
    ASSERT_TRUE(popup);
    EXPECT_EQ(FrGetPopupFrame(), popup);
    EXPECT_TRUE(FrFrameHasProc(popup, CtlFrameListProc));
    g_entry.text = TextEncodeId(kAb);
    const UiDropMenuAdd a{11, nullptr, FrParam(&g_entry)}, b{12, nullptr, FrParam(&g_entry)};
    FrHandle ea = 0, eb = 0, sep = 0;
    FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&a), FrParam(&ea));
    FrFrameSend(menu, UI_DROPMENU_MSG_ADD_DISABLED, FrParam(&b), FrParam(&eb));
    FrFrameSend(menu, UI_DROPMENU_MSG_ADD_SEPARATOR, 0, FrParam(&sep));
    ASSERT_TRUE(ea && eb && sep);
    EXPECT_TRUE(FrFrameHasProc(ea, UiCtlDropMenuEntryProc));
    EXPECT_TRUE(FrFrameHasProc(sep, UiCtlDividerProc));
    EXPECT_EQ(FrFrameGetUserData(ea), 11u);
    EXPECT_TRUE(FrFrameIsEnabled(ea));
    EXPECT_FALSE(FrFrameIsEnabled(eb));

    // The press on the button ends the popup; its click must not open it again.
    Click(150, 615);
    EXPECT_FALSE(FrFrameIsValid(popup));
    EXPECT_FALSE(FrFrameGetChild(menu, 1));
    EXPECT_EQ(TakeNotes(), Log{});
    // The slot must be null after the second closed message: otherwise the click after the render
    // broadcast would ask to close, and no second M6 would come.
    EXPECT_EQ(g_button, (std::vector<std::string>{"closed", "closed"}));
    // Until the next picture, the button stays deaf.
    EXPECT_EQ(FrFrameGetUserData(button), 1u);
    FrMsgBroadcastInternal(FR_MSG_RENDER, 0, 0);
    EXPECT_EQ(FrFrameGetUserData(button), 0u);
    Click(150, 615);
    EXPECT_EQ(TakeNotes(), (Log{"M6"}));
    ASSERT_TRUE(FrFrameGetChild(menu, 1));
}

TEST_F(UiCtlDropMenuTest, ChoosingClearingAndDisabling) {
    FrHandle menu = Menu();
    Click(150, 615);
    g_entry.text = TextEncodeId(kAb);
    const UiDropMenuAdd a{21, nullptr, FrParam(&g_entry)};
    FrHandle entry = 0;
    FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&a), FrParam(&entry));
    TakeNotes();
    // A left click inside the entry chooses it.
    Paint();
    FrRect r{};
    CtlFrameListGetItemRect(FrFrameGetChild(menu, 1), 0, &r);
    // Y grows upwards, so a popup that hangs from the menu, whose bottom edge is at 600, has its
    // top at 600 or less.
    EXPECT_LE(r.top, 600);  // below the menu
    EXPECT_GT(r.top, r.bottom);
    Click((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    EXPECT_FALSE(FrFrameGetChild(menu, 1));
    EXPECT_EQ(TakeNotes(), (Log{"M7=21"}));
    // The button may still be deaf after the popup closed; the render broadcast makes it answer
    // the next click, as in the test above.
    FrMsgBroadcastInternal(FR_MSG_RENDER, 0, 0);
    // Clearing an open popup empties it and reports it open again.
    Click(150, 615);
    FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&a), FrParam(&entry));
    TakeNotes();
    FrFrameSend(menu, UI_DROPMENU_MSG_CLEAR, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(entry));
    EXPECT_TRUE(CtlFrameListIsEmpty(FrFrameGetChild(menu, 1)));
    EXPECT_EQ(TakeNotes(), (Log{"M6"}));
    FrFrameSend(menu, UI_DROPMENU_MSG_BUTTON_VALUE, 3, 0);
    EXPECT_EQ(g_button.back(), "value 3");
    // Disabling ends the popup and disables the button.
    FrFrameEnable(menu, 0);
    EXPECT_FALSE(FrFrameGetChild(menu, 1));
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(menu, 0)));
}

// Child 0 is the icon and child 1 the text, each made only when the record gives a procedure or a
// text for it.
TEST_F(UiCtlDropMenuTest, EntriesHaveOnlyWhatTheirRecordGivesAndLightUpWhenHovered) {
    const UiDropMenuEntry textOnly{0, nullptr, 0, TextEncodeId(kApple)};
    FrHandle t = Control(parent, UiCtlDropMenuEntryProc, 0, FrParam(&textOnly), "Et",
                         {100, 100, 300, 120});
    EXPECT_FALSE(FrFrameGetChild(t, 0));
    ASSERT_TRUE(FrFrameGetChild(t, 1));
    const UiDropMenuEntry iconOnly{0, IconProc, 0, nullptr};
    FrHandle i = Control(parent, UiCtlDropMenuEntryProc, 0, FrParam(&iconOnly), "Ei",
                         {100, 200, 300, 220});
    ASSERT_TRUE(FrFrameGetChild(i, 0));
    EXPECT_FALSE(FrFrameGetChild(i, 1));
    EXPECT_TRUE(FrFrameTestStyle(FrFrameGetChild(i, 0), 0x700));

    const UiDropMenuEntry both{0, IconProc, 0, TextEncodeId(kApple)};
    FrHandle e = Control(parent, UiCtlDropMenuEntryProc, 0, FrParam(&both), "E",
                         {100, 300, 300, 320});
    FrHandle text = FrFrameGetChild(e, 1), icon = FrFrameGetChild(e, 0);
    FrFrameSetRect(icon, {0, 0}, {16, 16});
    auto colour = [&] {
        u32 c = 0;
        FrFrameSend(text, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&c));
        return c;
    };
    EXPECT_EQ(colour(), UI_DROPENTRY_TEXT_NORMAL);
    g_lit.clear();
    Paint();
    Move(200, 310);
    EXPECT_EQ(colour(), UI_DROPENTRY_TEXT_HOVER);
    EXPECT_EQ(g_lit.back(), 1u);
    Paint();
    EXPECT_EQ(Looks(e, 0), V({"122681"}));  // the hovered highlight
    // The pointer is still over the entry, so this shows that disabled wins over hovered. It is
    // moved away before enabling again, else the colour would be the hover one.
    FrFrameEnable(e, 0);
    EXPECT_EQ(colour(), UI_DROPENTRY_TEXT_DISABLED);
    EXPECT_EQ(g_lit.back(), 0u);
    Move(600, 600);
    FrFrameEnable(e, 1);
    EXPECT_EQ(colour(), UI_DROPENTRY_TEXT_NORMAL);
    // Laid out 2 in from the left, the icon first, 4 units, then the text.
    Paint();
    FrPoint ip{}, tp{};
    FrSize is{}, ts{};
    FrFrameGetGeometry(icon, &ip, &is, nullptr, nullptr);
    FrFrameGetGeometry(text, &tp, &ts, nullptr, nullptr);
    EXPECT_FLOAT_EQ(ip.x, 2);
    EXPECT_FLOAT_EQ(tp.x, ip.x + is.width + 4);
    // The entry is 300 - 100 = 200 wide. With the icon at 2 and 16 wide, the text starts at 2 + 16
    // + 4 = 22 and ends at 198, which makes it 176 wide.
    EXPECT_FLOAT_EQ(tp.x + ts.width, 200 - 2);
    // A left button-up inside chooses.
    TakeNotes();
    Click(200, 310);
    EXPECT_EQ(TakeNotes(), (Log{"E6"}));
}

using UiCtlDropMenuDeathTest = UiCtlDropMenuTest;

TEST_F(UiCtlDropMenuDeathTest, EntriesNeedAnOpenPopup) {
    // The threadsafe style runs the test again from its start in a child process, so the menu is
    // built there too. No click precedes the add, so there is no popup.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrHandle menu = Menu();
    const UiDropMenuAdd a{1, nullptr, FrParam(&g_entry)};
    EXPECT_DEATH(FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&a), 0), "without its popup");
}

}  // namespace
