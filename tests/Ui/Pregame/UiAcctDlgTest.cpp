// The account dialogs of the login frame over the recording back end, with
// the login screens' and the dialogs' neighbours recorded: the account
// choice, the matrix card with its keypad shuffle against the Python model,
// the second sign-in step, the validation error and the change of e-mail.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <functional>
#include <memory>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/GcPortal.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"
#include "Platform/PlatSecureFile.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/ScopedEnv.h"
#include "tests/TestPython.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "Client/ChatApi/CtApi.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiReconnect.h"
#include "tests/TestPyRun.h"

namespace UiAcctDlgTest {

// State shared between a test and the stub back ends. The tests fill accounts, held, hasHeld and
// email, which the stubs in kAcctOps hand to the dialogs, and read back log and notes, which the
// stubs and ParentProc append to. The fixture makes a new one for each test, so nothing carries
// over.
struct World {
    std::vector<std::string> log;
    std::vector<std::u16string> accounts;
    std::u16string held, email = u"me@example.com";
    bool hasHeld = false;
    std::vector<std::pair<u32, std::u16string>> notes;  // code, text argument seen by the parent
    void L(const std::string& line) { log.push_back(line); }
    // Compares whole lines, so a test must spell out the entry with its arguments, as in "cancel
    // 1". Use Lines for a prefix.
    bool Has(const std::string& line) const {
        for (const std::string& l : log)
            if (l == line)
                return true;
        return false;
    }
    // Returns the matching entries in the order they were logged. Comparing the result with a
    // one-element list proves both that the call happened and that no other call of that kind did.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    u32 Count(const std::string& line) const {
        u32 n = 0;
        for (const std::string& l : log)
            n += l == line;
        return n;
    }
};
World* g_world = nullptr;
// Needs g_world to be set, so the stubs may run only between the fixture's SetUp and the delete at
// the end of its TearDown.
World& W() {
    return *g_world;
}

// A null text becomes "(null)", because a std::string must not be built from a null pointer and a
// missing argument should still show in the log.
std::string U8(const char16_t* text) {
    return text ? OsWideToUtf8(text) : std::string("(null)");
}

// The initializers are positional, so their order must follow the fields of UiLoginOps. The
// lambdas capture nothing, since they have to convert to plain function pointers, and therefore
// reach the test through W(). Requests are logged and not answered; a test delivers the answer
// itself with Event. LiveOps copies this table and replaces some of its entries.
const UiLoginOps kLoginOps = {
    [](u32) { return 0u; },
    [](u32, u32) {},
    [](u32) -> const char16_t* { return u""; },
    [](u32, const char16_t*) {},
    [](u32) -> const char16_t* { return nullptr; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return i32(0); },
    [] { return i32(-1); },
    [](i32* out) -> i32 {
        *out = -1;
        return -1;
    },
    [] { return i32(-1); },
    [](const char16_t* account, const char16_t*, const char16_t*, const char16_t*, u32) {
        W().L("login " + U8(account));
    },
    [] { W().L("retry"); },
    [] { W().L("logout"); },
    [](u32 kind) { W().L("cancel " + std::to_string(kind)); },
    [](u32) {},
    [](u32 v) { W().L("eula " + std::to_string(v)); },
    [](const char16_t* a) { W().L("matrix " + U8(a)); },
    [](const char16_t* a) { W().L("token " + U8(a)); },
    [](const GcLoginResult* r) { return r->byteValue & 0xFF; },
    [](const GcLoginResult* r) { return r->marker; },
    [](const GcLoginResult* r) -> const void* { return r->extraBytes; },
    [](u32) { return 0u; },
    [] {},
    [] {},
    [](u32) {},
    [] {},
    [](u32 page) { W().L("url " + std::to_string(page)); },
    [](u32, FrParam, FrParam) {},
    [](u32) -> const char16_t* { return nullptr; },
    ActAccountDialogProc,
    []() -> FrMsgProc { return nullptr; },
    [](u32 level, const char* text) { W().L("log " + std::to_string(level) + " " + text); },
};

// Also positional. Each lambda reads W() when it is called, so a test sets the accounts before it
// opens the dialog. An index past the end yields an empty name instead of reading outside the
// vector.
const UiAcctOps kAcctOps = {
    [] { return u32(W().accounts.size()); },
    [](u32 i, char16_t* out, u32 chars) { StrCopyW(out, i < W().accounts.size() ? W().accounts[i].c_str() : u"", chars); },
    [](char16_t* out, u32 chars) {
        // The name is copied out even when hasHeld is false; the return value alone says whether
        // an account is held.
        StrCopyW(out, W().held.c_str(), chars);
        return W().hasHeld;
    },
    [](char16_t* out, u32 chars) { StrCopyW(out, W().email.c_str(), chars); },
    [] { W().L("validate"); },
    [](const char16_t* address, const char16_t* password) {
        // Address and password go into one line, so a test can check with a single comparison that
        // both reached the request unchanged.
        W().L("change " + U8(address) + " " + U8(password));
    },
};

// Stands in for whatever owns the dialogs. Class notifications are recorded and answered with 0;
// other messages go on to the default procedure. It does not close a dialog that reports success
// or cancel, so tests can still inspect the dialog afterwards.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code >= FR_NOTIFY_CLASS_FIRST) {
            // The choice and the matrix card hand over texts; read them while they live.
            std::u16string text;
            // The first value is a text pointer just for these senders and codes. Other
            // notifications may carry something else there, such as the result payload of a
            // changed e-mail, so reading it as text without this check would be wrong. The string
            // is copied because the notes outlive the call.
            if (n->first && (n->senderId == 15 || (n->senderId == 12 && n->code == 7)))
                text = reinterpret_cast<const char16_t*>(n->first);
            W().notes.push_back({n->code, text});
        }
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// A frame that is already closing counts as absent, so a test can check that a dialog has gone
// right after the event that ended it. A zero frame gives zero, which lets calls be nested without
// a check at each level.
FrHandle Sub(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Installs the global tables, the file layer and the graphics operations for one test and takes
// them out again. Tests create dialogs with Open beneath the parent frame, drive them with Note,
// Click, Event and Type, and then look at W().
class AcctTest : public roottest::RootTest {
protected:
    void SetUp() override {
        // The keypad draws from the thread's generator, as the program's threads have one.
        RandRegisterSlot();
        RootTest::SetUp();
        // Layout passes reach the root, which reads the device's bank.
        GrDeviceSelectBank(device, 2);
        // The layer in use is kept for TearDown. While the fake is installed, file access goes to
        // an in-memory layer and not to the disk.
        files = FileGetLayer();
        FileSetLayer(&noFiles);
        OsUrlSetLanguage(0);
        // The pointer is the adapter's: the recording device draws no cursor model.
        static FrGraphicsOps graphics;
        before = &FrGr();
        graphics = FrGr();
        // Static because the capability lambda cannot capture and the graphics table is installed
        // by address, so both must outlive this function. The original function is saved before it
        // is replaced. TearDown must reinstall the old table: otherwise the next SetUp would copy
        // the wrapped table, and the wrapper would call itself without end.
        static u32 (*caps)() = nullptr;
        caps = graphics.adapterCaps;
        graphics.adapterCaps = [] { return (caps ? caps() : 0u) | FR_GR_CAP_HW_CURSOR; };
        FrGraphicsInstall(&graphics);
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        // Static so that the character pointers collected in the list stay valid after SetUp
        // returns. The list itself is a temporary and holds nothing but those pointers.
        static const std::vector<std::u16string> names(100, u"no-such-strings-file");
        std::vector<const char16_t*> list;
        for (const std::u16string& f : names)
            list.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(list.size()), list.data());
        // Made before the operation tables are installed and before the first frame exists, as
        // both the stubs and ParentProc use it.
        g_world = new World;
        UiSetLoginOps(&kLoginOps);
        UiSetAcctOps(&kAcctOps);
        parent = FrFrameCreate(root, FR_STYLE_FILL_PARENT, 99, ParentProc, 0, nullptr);
    }
    // The order matters. The parent goes first, while the tables and the World still exist,
    // because dialogs being destroyed may still call the stubs or notify ParentProc. The graphics
    // table and file layer follow, and the World is deleted once its users are gone.
    void TearDown() override {
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        UiSetAcctOps(nullptr);
        UiSetLoginOps(nullptr);
        FrGraphicsInstall(before);
        FileSetLayer(files);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
        FrFontShutdown();
    }
    // The child id is the first dialog id plus the kind, the same numbering the login frame uses,
    // so ParentProc can tell the senders apart. The fixed rectangle gives the dialog a real size
    // for the layout checks. The param is passed through to the dialog, for example a pointer to a
    // matrix challenge.
    FrHandle Open(u32 kind, FrParam param = 0) {
        const FrHandle d = FrFrameCreate(parent, 0, ACT_FRLOGIN_DIALOG_FIRST + kind, ActAccountDialogProc(kind), param,
                                         nullptr);
        if (d)
            FrFrameSetRect(d, FrPoint{10, 10}, FrSize{600, 500});
        return d;
    }
    // Forges a notification from a child, which saves pressing the buttons inside message boxes.
    // In these tests code 7 on a wait box cancels; on the validation and e-mail error boxes 7
    // retries and 6 closes. The record lives on the stack, so it is valid for this call only.
    static void Note(FrHandle frame, u32 child, u32 code, FrParam first = 0) {
        FrNotifyRecord note{Sub(frame, child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // Sends the click message straight to the button, so neither a pointer position nor a layout
    // pass is needed.
    static void Click(FrHandle frame, u32 child) { FrFrameSend(Sub(frame, child), CTL_BTN_MSG_CLICK, 0, 0); }
    // Delivers the event to one frame directly, whether or not that frame has subscribed. A test
    // about subscription has to broadcast instead. The size is passed separately from the payload
    // so that a test can send one that is too short.
    static void Event(FrHandle frame, u32 code, const void* payload, u32 size) {
        FrAppEventRecord e{code, 0, size, payload};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // Setting the text is followed by an explicit change notice to the parent, so the dialog looks
    // at its fields again and updates its submit button.
    static void Type(FrHandle edit, const char16_t* text) {
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    // The buffer starts zeroed, so the result is an empty string if nothing is written to it.
    static std::u16string Text(FrHandle edit) {
        char16_t buf[256] = {};
        CtlEditGetText(edit, 256, buf);
        return buf;
    }
    static bool Shown(FrHandle frame) { return frame && FrFrameIsShown(frame); }
    // Drawn, and taking input or not.
    static bool Usable(FrHandle frame) {
        // The expectation sits inside the helper, so a hidden control fails the test even under
        // EXPECT_FALSE(Usable(x)). That form therefore means drawn but disabled, not merely
        // unusable.
        EXPECT_TRUE(Shown(frame)) << "drawn";
        return frame && FrFrameIsEnabled(frame);
    }
    FrHandle parent = 0;
    const FrGraphicsOps* before = nullptr;
    FakeFileLayer noFiles;
    FileLayer* files = nullptr;
};

// ------------------------------------------------------------ account choice

FrHandle ChoiceList(FrHandle dialog) {
    // The list is the content of a scrolling view, not a direct child of the dialog, hence the
    // extra step.
    return CtlViewGetContent(Sub(dialog, ACT_CHOOSE_LIST));
}

// The rows' names top to bottom, and the selected one.
std::vector<std::u16string> Rows(FrHandle dialog, std::u16string* selected) {
    // Walks the list by its visible order, starting at the first item and asking for the one after
    // each id. The row ids are not the row numbers; they stay tied to the account's place in the
    // back end's list.
    const FrHandle list = ChoiceList(dialog);
    std::vector<std::u16string> out;
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    u32 chosen = ~0u;
    // Put back to the no-selection value when the call fails, in case it wrote to the variable. No
    // row id is then expected to match and the caller's string stays as it was.
    if (!CtlFrameListGetSelection(list, &chosen))
        chosen = ~0u;
    while (item) {
        TArray<char16_t> name;
        // One terminating zero makes the array a valid empty string, so it can be read even if the
        // row does not answer the message.
        name.SetCount(1);
        name[0] = 0;
        FrFrameSend(item, ACT_ACCTROW_MSG_NAME, reinterpret_cast<FrParam>(&name), 0);
        out.emplace_back(name.Ptr());
        if (id == chosen && selected)
            *selected = name.Ptr();
        FrHandle next = 0;
        // The id goes in by value as the starting point and comes back as the id of the next row.
        // The handle starts at zero, so the loop ends when there is no next row.
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
        item = next;
    }
    return out;
}

// The result is 1 only when the first name sorts after the second within their common length.
// "Alp" and "Alpha" therefore give 0 in both directions, and the comparison is by case: "alpha"
// comes after "Alpha" because lower-case letters have higher codes.
TEST(AcctChoice, NamesComparePrefixEqual) {
    const struct {
        const char16_t *a, *b;
        u32 after;
    } cases[] = {
        {u"Bravo", u"Alpha", 1}, {u"Alpha", u"Bravo", 0}, {u"Alp", u"Alpha", 0},
        {u"Alpha", u"Alp", 0},   {u"", u"Zed", 0},        {u"alpha", u"Alpha", 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ActDlgChooseAcctCompareNames(k.a, k.b), k.after) << U8(k.a) << " " << U8(k.b);
}

// The accounts are supplied unsorted, and the dialog must sort them and select Ann, the first. The
// log-in button is hidden when the selected account is the held one, so holding an account outside
// the list leaves the button visible.
TEST_F(AcctTest, RowsSortedFirstSelectedAndTheHeldAccountHidesLogIn) {
    const struct {
        bool hasHeld;
        const char16_t* held;
        bool button;
    } cases[] = {
        {false, u"", true},
        {true, u"Other Account", true},
        {true, u"Ann", false},  // the selected first row is held
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(U8(k.held));
        W().accounts = {u"Zed Ward", u"Mira", u"Ann", u"Bo"};
        W().hasHeld = k.hasHeld;
        W().held = k.held;
        const FrHandle d = Open(ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
        std::u16string selected;
        EXPECT_EQ(Rows(d, &selected), (std::vector<std::u16string>{u"Ann", u"Bo", u"Mira", u"Zed Ward"}));
        EXPECT_EQ(selected, u"Ann");
        EXPECT_EQ(Shown(Sub(d, ACT_CHOOSE_LOGIN)), k.button);
        FrFrameDestroy(d);
    }
}

TEST_F(AcctTest, ChoosingLogsInOnceAndAnEmptyListOnlyCancels) {
    W().accounts = {u"Second Player", u"Portal Player", u"Third Player"};
    W().hasHeld = true;
    W().held = u"Portal Player";
    const FrHandle d = Open(ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
    // Sorted, the rows are Portal Player, Second Player, Third Player. The first is selected at
    // opening and is also the held one, so there is no button yet.
    EXPECT_FALSE(Shown(Sub(d, ACT_CHOOSE_LOGIN)));
    // Selecting another account brings the button; a double press logs in with it.
    const FrHandle list = ChoiceList(d);
    // Id 2 is the position in W().accounts. Here it happens to be the sorted row as well.
    const FrHandle third = CtlFrameListGetItem(list, 2);
    ASSERT_TRUE(third);
    FrMouseMsg press{0, 1, 5, 5, 1, 1, 0};
    FrMsgSendTop(FrHandleToRecord(third), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
    ASSERT_EQ(W().notes.size(), 1u);
    EXPECT_EQ(W().notes[0], (std::pair<u32, std::u16string>{6, u"Third Player"}));
    // Submitted: the button is gone and a further double press does nothing.
    EXPECT_FALSE(Shown(Sub(d, ACT_CHOOSE_LOGIN)));
    FrMsgSendTop(FrHandleToRecord(third), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
    // The count is unchanged, which shows that a submitted dialog does not report a second choice
    // while its owner has yet to close it.
    EXPECT_EQ(W().notes.size(), 1u);
    FrFrameDestroy(d);

    W().accounts.clear();
    const FrHandle empty = Open(ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
    EXPECT_FALSE(Shown(Sub(empty, ACT_CHOOSE_LOGIN)));
    Click(empty, ACT_CHOOSE_CANCEL);
    // Earlier notes are still in the list, so the last one is examined. In this dialog 6 reports a
    // choice and 7 a cancel.
    EXPECT_EQ(W().notes.back().first, 7u);
}

// The choice is offered only when three things coincide: result 245, a login through the portal
// and at least one account. A portal login that misses one of the others retries directly, as in
// rows two and four; the login without the portal does neither.
TEST_F(AcctTest, APortalLoginWithSeveralAccountsAsksForTheChoice) {
    const struct {
        u32 error, portal, accounts;
        bool choose;
    } cases[] = {
        {245, 1, 3, true},
        {245, 1, 0, false},  // nothing to choose from: the direct path
        {245, 0, 3, false},  // not through the portal: its error box
        {244, 1, 3, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.error) + " " + std::to_string(k.portal) + " " + std::to_string(k.accounts));
        W().log.clear();
        W().notes.clear();
        // The names are the same on purpose, since only their number matters in this test.
        W().accounts.assign(k.accounts, u"Someone");
        const FrHandle d = FrFrameCreate(parent, 0, 11, ActDlgLoginProc, 0, nullptr);
        GcLoginResult r{};
        r.result = k.error;
        r.portal = k.portal;
        Event(d, 14, &r, sizeof r);
        EXPECT_EQ(!W().notes.empty() && W().notes[0].first == ACT_DLGLOGIN_CHOOSE_ACCOUNT, k.choose);
        EXPECT_EQ(W().Has("retry"), !k.choose && k.portal);
        FrFrameDestroy(d);
    }
}

// ------------------------------------------------------------ matrix card

FrHandle Cell(FrHandle card, u32 row, u32 column) {
    // The grid holds its cells in a list nested two levels below the card. Row 0 and column 0 are
    // the headers, so playable cells run from 1 to 9 in both directions.
    const FrHandle list = Sub(Sub(card, ACT_MATRIX_GRID), ACT_MATRIX_GRID_LIST);
    return CtlFrameListGetItem(list, ActMatrixCellId(row, column));
}

std::u16string Label(FrHandle card, u32 row, u32 column, u32* state) {
    // Room for one character and its terminator, which is as long as a label gets: a header
    // letter, a header digit or the order of a marked cell.
    char16_t label[2] = {};
    *state = ActMatrixCellState(Cell(card, row, column), label);
    return label;
}

TEST_F(AcctTest, TheCardMarksTheChallengeInOrderUnderItsHeaders) {
    // Challenge values are zero-based indexes into the nine by nine cells, in the order they must
    // be answered. Divided by nine, 80 gives 8 remainder 8; adding one for the headers makes row
    // 9, column 9, or I9. Likewise 40 gives 4 remainder 4, which is E5. The mark shows the place
    // in the order, so I9 reads 2.
    const ActMatrixChallenge challenge{{0, 80, 40}};
    const FrHandle d = Open(ACT_LOGIN_DLG_MATRIX_CARD, reinterpret_cast<FrParam>(&challenge));
    const struct {
        u32 row, column;
        const char16_t* label;
        u32 state;
    } cells[] = {
        {1, 1, u"1", ACT_MATRIX_CELL_MARK},  // A1
        {9, 9, u"2", ACT_MATRIX_CELL_MARK},  // I9
        {5, 5, u"3", ACT_MATRIX_CELL_MARK},  // E5
        {0, 0, u"", ACT_MATRIX_CELL_PLAIN},  // the corner
        {0, 1, u"A", ACT_MATRIX_CELL_HEADER}, {0, 9, u"I", ACT_MATRIX_CELL_HEADER},
        {1, 0, u"1", ACT_MATRIX_CELL_HEADER}, {9, 0, u"9", ACT_MATRIX_CELL_HEADER},
        {2, 3, u"", ACT_MATRIX_CELL_PLAIN},
    };
    for (const auto& c : cells) {
        u32 state = 9;
        EXPECT_EQ(Label(d, c.row, c.column, &state), c.label) << c.row << " " << c.column;
        EXPECT_EQ(state, c.state) << c.row << " " << c.column;
    }
    // Ten by ten cells, laid out from the top-left a tenth of the grid each.
    FrRectRelayoutPass();
    FrPoint pos{}, at{};
    FrSize size{}, grid{};
    FrFrameGetGeometry(Sub(d, ACT_MATRIX_GRID), &at, &grid, nullptr, nullptr);
    FrFrameGetGeometry(Cell(d, 0, 9), &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(grid.width, 256);
    EXPECT_NEAR(size.width, grid.width / 10, 0.01);
    EXPECT_NEAR(pos.x, 9 * grid.width / 10, 0.01);
    // Positions count upward from the bottom, so the top row has the largest y. For the top right
    // cell in a grid 256 wide, x is 9 * 25.6 = 230.4, and y is nine tenths of the height.
    EXPECT_NEAR(pos.y, 9 * grid.height / 10, 0.01);
}

// Runs the model with the two seed values and returns one string per layout. The character at
// index k is the position of key k. A script that fails or stops early yields too few lines, so
// callers check the count before they index into the result.
std::vector<std::string> PythonShuffles(u32 w, u32 z, u32 count) {
    const std::string cmd = TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/pinpad_shuffle.py' " +
                            std::to_string(w) + " " + std::to_string(z) + " " + std::to_string(count);
    std::vector<std::string> out;
    std::string text;
    TestPyCommand(cmd, &text);
    std::istringstream lines(text);
    // Each layout is ten keys.
    for (std::string line; std::getline(lines, line);)
        out.emplace_back(line.substr(0, 10));
    return out;
}

TEST_F(AcctTest, KeypadShufflesAsThePythonModelOverTenThousandLayouts) {
    constexpr u32 kLayouts = 10000;
    // Three layouts more than the loop compares; the second half of the test uses these for the
    // real keypad.
    const std::vector<std::string> expected = PythonShuffles(4242, 777, kLayouts + 3);
    ASSERT_EQ(expected.size(), kLayouts + 3);
    // Same seeds as the model. Nothing else may draw random numbers between here and the loop, or
    // each following layout would be shifted.
    RandSeed(4242, 777);
    std::vector<u32> counts(100, 0);
    for (u32 n = 0; n < kLayouts; ++n) {
        u32 positions[10];
        ActPinPadShuffle(positions);
        std::string line;
        for (u32 p : positions) {
            line += char('0' + p);
            ASSERT_LT(p, 10u);
        }
        // Asserts instead of expecting, since after one difference the generators are out of step
        // and the remaining layouts would fail as well.
        ASSERT_EQ(line, expected[n]) << n;
        for (u32 k = 0; k < 10; ++k)
            ++counts[10 * k + positions[k]];
    }
    // The rule's bias: j never reaches 9, so the last swap always moves key 9
    // off position 9, while every other key may end anywhere.
    EXPECT_EQ(counts[99], 0u);
    for (u32 k = 0; k < 9; ++k)
        EXPECT_GT(counts[10 * k + 9], 0u) << k;

    // Laid out for real, each key takes the place its shuffle gives.
    const ActMatrixChallenge challenge{{0, 1, 2}};
    const FrHandle d = Open(ACT_LOGIN_DLG_MATRIX_CARD, reinterpret_cast<FrParam>(&challenge));
    const FrHandle pad = Sub(d, ACT_MATRIX_PAD);
    for (u32 n = kLayouts; n < kLayouts + 3; ++n) {
        // Seeds afresh and discards n layouts, so the next shuffle drawn, the one made when the
        // keypad is laid out, is expected[n]. The opening of the card may have drawn numbers too,
        // but this makes them irrelevant.
        RandSeed(4242, 777);
        u32 skip[10];
        for (u32 k = 0; k < n; ++k)
            ActPinPadShuffle(skip);
        // The height is 160, 161 and then 162, so every pass sees a changed rectangle and lays the
        // keypad out again.
        FrFrameSetRect(pad, FrPoint{300, 20}, FrSize{120, 160.0f + n - kLayouts});
        FrRectRelayoutPass();
        FrPoint at{};
        FrSize padSize{};
        FrFrameGetGeometry(pad, &at, &padSize, nullptr, nullptr);
        ASSERT_GT(padSize.height, 0.0f);
        const float step = 32 + FrFrameGetFontHeight(pad) / 2;
        for (u32 key = 0; key < 10; ++key) {
            const u32 p = u32(expected[n][key] - '0');
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(Sub(pad, key), &pos, &size, nullptr, nullptr);
            // Three keys to a row. Position 5 is column 2 of the second row, so x is two steps and
            // y is the height less two steps. Position 9 stands alone at the left of the fourth
            // row, at the height less four steps. The added one is there because y is the key's
            // lower edge, counted from the bottom.
            EXPECT_NEAR(pos.x, step * (p % 3), 0.01) << n << " " << key;
            EXPECT_NEAR(pos.y, padSize.height - step * (p / 3 + 1), 0.01) << n << " " << key;
        }
    }
}

// Submit is shown only while there is a code to send. Both clearing and submitting empty the
// field, so each must hide the button again.
TEST_F(AcctTest, KeypadDigitsClearAndSubmit) {
    const ActMatrixChallenge challenge{{3, 4, 5}};
    const FrHandle d = Open(ACT_LOGIN_DLG_MATRIX_CARD, reinterpret_cast<FrParam>(&challenge));
    const FrHandle code = Sub(d, ACT_MATRIX_CODE), submit = Sub(d, ACT_MATRIX_SUBMIT);
    const FrHandle pad = Sub(d, ACT_MATRIX_PAD);
    EXPECT_FALSE(Shown(submit));
    // The same key twice, to show that a repeated digit is taken as a second digit.
    for (u32 k : {1u, 1u, 7u})
        Click(pad, k);
    EXPECT_EQ(Text(code), u"117");
    EXPECT_TRUE(Shown(submit));
    Click(pad, ACT_PINPAD_CLEAR);
    EXPECT_EQ(Text(code), u"");
    EXPECT_FALSE(Shown(submit));
    // Digits stop at 31.
    for (u32 k = 0; k < 40; ++k)
        Click(pad, k % 10);
    EXPECT_EQ(Text(code).size(), 31u);
    Click(d, ACT_MATRIX_SUBMIT);
    ASSERT_EQ(W().notes.size(), 1u);
    EXPECT_EQ(W().notes[0].first, 7u);
    // Forty clicks run through 0 to 9 in turn and the first 31 are kept: the ten digits three
    // times, then a final 0.
    EXPECT_EQ(W().notes[0].second, u"0123456789012345678901234567890");
    EXPECT_EQ(Text(code), u"");
    EXPECT_FALSE(Shown(submit));
    Click(d, ACT_MATRIX_CANCEL);
    // The card reports a submitted code with 7 and a cancel with 6, the reverse of the account
    // choice. Keep the two apart when reading the notes.
    EXPECT_EQ(W().notes.back().first, 6u);
}

std::vector<std::u16string> g_setTexts;
// Pushed on top of an edit field, it copies each text that is set and passes the message on, so
// the field behaves as before. A null text is recorded as an empty one.
u32 SetTextSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == CTL_EDIT_MSG_SET_TEXT)
        g_setTexts.emplace_back(wparam ? reinterpret_cast<const char16_t*>(wparam) : u"");
    return FrFrameDefProc(msg, wparam, lparam);
}

// Destroying the dialog must set the field twice: first to blanks as long as the secret, four
// spaces for "4711", and then to an empty text. Overwriting at equal length replaces the
// characters before the text is shortened.
TEST_F(AcctTest, TypedSecretsAreOverwrittenWhenTheirDialogsGo) {
    const ActMatrixChallenge challenge{{1, 2, 3}};
    const struct {
        u32 kind;
        FrParam param;
        u32 field;
    } cases[] = {
        {ACT_LOGIN_DLG_MATRIX_CARD, reinterpret_cast<FrParam>(&challenge), ACT_MATRIX_CODE},
        {ACT_LOGIN_DLG_RENAME, 0, ACT_EMAIL_PASSWORD},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        const FrHandle d = Open(k.kind, k.param);
        const FrHandle field = Sub(d, k.field);
        FrFrameSend(field, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"4711"), 0);
        // Pushed after the secret is set, so the recorded list holds only what the dialog does
        // while it is being destroyed.
        FrFramePushProc(field, SetTextSpy, 0);
        g_setTexts.clear();
        FrFrameDestroy(d);
        EXPECT_EQ(g_setTexts, (std::vector<std::u16string>{u"    ", u""}));
    }
}

// ------------------------------------------------------------ through the login frame

class AcctFrameTest : public AcctTest {
protected:
    // Creates the real login frame, with ParentProc as its parent. Notes in these tests therefore
    // come from the frame and not from the dialogs, which report to the frame.
    FrHandle Frame() { return FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr); }
    static FrHandle Slot(FrHandle frame, u32 kind) { return Sub(frame, ACT_FRLOGIN_DIALOG_FIRST + kind); }
    // Pretends the login dialog has finished with the given result. The result is passed by
    // pointer and must live until the call returns. The tests use kind 0 with a challenge for the
    // matrix card and kind 2 for the validation dialog.
    static void LoggedIn(FrHandle frame, const GcLoginResult& r, u32 kind = 0) {
        FrNotifyRecord note{Slot(frame, ACT_LOGIN_DLG_LOGIN), ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN,
                            ACT_DLGLOGIN_DONE, reinterpret_cast<FrParam>(&r), kind, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    static GcLoginResult Challenge(u32 a, u32 b, u32 c) {
        GcLoginResult r{};
        StrCopyW(r.accountName, u"me@example.com", 64);
        r.marker = 1;
        // The three indexes are copied as raw bytes to the start of extraBytes, which is where the
        // frame looks for them when the marker is set.
        const u32 cells[3] = {a, b, c};
        std::memcpy(r.extraBytes, cells, sizeof cells);
        return r;
    }
};

// Indexes 0 to 80 lie on the card, and 81 is the first one outside. The bad value stands in the
// first, third and second place in turn, so each of the three has to be checked. 0xFFFFFFFF would
// pass an upper bound alone if it were read as a signed number, being -1.
TEST_F(AcctFrameTest, AChallengeOffTheCardFailsTheLoginInsteadOfEndingTheProgram) {
    const struct {
        u32 a, b, c;
        bool card;
    } cases[] = {{0, 80, 40, true}, {81, 0, 0, false}, {0, 0, 0xFFFFFFFF, false}, {0, 0x5A5A5A5A, 1, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.a) + " " + std::to_string(k.b) + " " + std::to_string(k.c));
        W().log.clear();
        const FrHandle f = Frame();
        LoggedIn(f, Challenge(k.a, k.b, k.c));
        EXPECT_EQ(Slot(f, ACT_LOGIN_DLG_MATRIX_CARD) != 0, k.card);
        EXPECT_EQ(Sub(f, ACT_FRLOGIN_MATRIX_ERROR) != 0, !k.card);
        EXPECT_TRUE(W().notes.empty());
        if (!k.card) {
            // The login dialog is out of input as long as the error box is open, and closing the
            // box gives it back after logging out.
            EXPECT_FALSE(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)));
            Note(f, ACT_FRLOGIN_MATRIX_ERROR, 6);
            EXPECT_TRUE(W().Has("logout"));
            EXPECT_FALSE(Sub(f, ACT_FRLOGIN_MATRIX_ERROR));
            EXPECT_TRUE(FrFrameIsEnabled(Slot(f, ACT_LOGIN_DLG_LOGIN)));
            // Searching backwards from position 0 makes this a prefix test. The message must be
            // the first entry, so it was logged before the logout.
            EXPECT_EQ(W().log.front().rfind("log 2 Matrix card challenge off the card", 0), 0u);
        }
        FrFrameDestroy(f);
    }
}

// Twelve digits are typed, 1 to 9, then 0, 1, 2, and the frame passes on the first ten. The card
// is then hidden but still exists, as the answer to the code is still to come.
TEST_F(AcctFrameTest, TheCardsAnswerGoesOutCutToTenAndTheChoiceRequestsItsToken) {
    const FrHandle f = Frame();
    LoggedIn(f, Challenge(0, 80, 40));
    const FrHandle card = Slot(f, ACT_LOGIN_DLG_MATRIX_CARD);
    ASSERT_TRUE(card);
    const FrHandle pad = Sub(card, ACT_MATRIX_PAD);
    for (u32 k = 0; k < 12; ++k)
        Click(pad, (k + 1) % 10);
    Click(card, ACT_MATRIX_SUBMIT);
    EXPECT_TRUE(W().Has("matrix 1234567890"));
    EXPECT_FALSE(FrFrameIsShown(card));

    W().accounts = {u"Bo", u"Ann"};
    Note(f, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN, ACT_DLGLOGIN_CHOOSE_ACCOUNT);
    const FrHandle choice = Slot(f, ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
    ASSERT_TRUE(choice);
    // Ann is sent although Bo comes first in the back end's list, because the sorted list selects
    // its first row when it opens.
    Click(choice, ACT_CHOOSE_LOGIN);
    EXPECT_TRUE(W().Has("token Ann"));
    EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_CHOOSE_ACCOUNT));
}

// ------------------------------------------------------------ second step and validation

TEST_F(AcctFrameTest, TheSecondStepEndsOnlyOnItsTwoResults) {
    const struct {
        u32 code;
        bool ends;
    } cases[] = {{0, false}, {5, false}, {242, false}, {42, true}, {241, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        W().log.clear();
        const FrHandle f = Frame();
        // The test creates the dialog itself, under the slot id the login frame uses for it, so
        // that the frame handles its closing.
        const FrHandle d = FrFrameCreate(f, 0, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH,
                                         ActDlgSecondaryAuthProc, 0, nullptr);
        ASSERT_TRUE(d);
        GcLoginResult r{};
        r.result = k.code;
        Event(d, 15, &r, sizeof r);  // another event is no login result
        Event(d, 14, &r, 2);         // too short to hold a code
        EXPECT_TRUE(Slot(f, ACT_LOGIN_DLG_SECONDARY_AUTH));
        Event(d, 14, &r, sizeof r);
        EXPECT_EQ(!Slot(f, ACT_LOGIN_DLG_SECONDARY_AUTH), k.ends);
        // Request kind 1 is cancelled when the dialog ends. The results that leave it open must
        // not cause a cancel, as the login is still in progress.
        EXPECT_EQ(W().Has("cancel 1"), k.ends);
        FrFrameDestroy(f);
    }
    // The cancel button ends it too.
    const FrHandle f = Frame();
    const FrHandle d = FrFrameCreate(f, 0, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH,
                                     ActDlgSecondaryAuthProc, 0, nullptr);
    Click(d, ACT_SECONDARY_CANCEL);
    EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_SECONDARY_AUTH));
}

// One dialog goes through every outcome in turn, so each part also depends on the one before
// having left the dialog idle and enabled.
TEST_F(AcctFrameTest, ValidationSucceedsIsCancelledAndFailsWithRetry) {
    const FrHandle f = Frame();
    GcLoginResult r{};
    StrCopyW(r.accountName, u"me@example.com", 64);
    StrCopyW(r.extra, u"note", 20);
    LoggedIn(f, r, 2);
    const FrHandle d = Slot(f, ACT_LOGIN_DLG_VALIDATION);
    ASSERT_TRUE(d);
    const auto resend = [&] { Note(d, ACT_VALIDATION_RESEND, 7, 1); };

    // Cancelled in the wait box: only the validation request (kind 3), and
    // the dialog is back without a box.
    resend();
    EXPECT_EQ(W().Count("validate"), 1u);
    EXPECT_TRUE(Sub(d, ACT_VALIDATION_WAIT));
    EXPECT_TRUE(FrFrameIsShown(d));  // drawn under its wait box, out of input
    EXPECT_FALSE(FrFrameIsEnabled(d));
    Note(d, ACT_VALIDATION_WAIT, 7);
    // Comparing the whole list shows that the login request, kind 1, was not cancelled along with
    // the validation.
    EXPECT_EQ(W().Lines("cancel"), std::vector<std::string>{"cancel 3"});
    // The result delivered for a cancelled request. It closes the wait box without an error,
    // unlike the 5 used below.
    const u32 cancelled = 1;
    Event(d, 17, &cancelled, 4);
    EXPECT_FALSE(Sub(d, ACT_VALIDATION_WAIT));
    EXPECT_FALSE(Sub(d, ACT_VALIDATION_ERROR));
    EXPECT_TRUE(FrFrameIsEnabled(d));

    // Failed: the error box; its retry asks again, its close shows the dialog.
    resend();
    const u32 failed = 5;
    Event(d, 17, &failed, 4);
    EXPECT_TRUE(Sub(d, ACT_VALIDATION_ERROR));
    Note(d, ACT_VALIDATION_ERROR, 7);
    // Three requests so far: the cancelled one, the one that failed, and the retry from the error
    // box.
    EXPECT_EQ(W().Count("validate"), 3u);
    EXPECT_TRUE(Sub(d, ACT_VALIDATION_WAIT));
    Event(d, 17, &failed, 4);
    Note(d, ACT_VALIDATION_ERROR, 6);
    EXPECT_FALSE(Sub(d, ACT_VALIDATION_ERROR));
    EXPECT_TRUE(FrFrameIsEnabled(d));
    // Not subscribed while idle: a stray result changes nothing.
    const u32 ok = 0;
    FrAppEventRecord e{17, 0, 4, &ok};
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    EXPECT_TRUE(Slot(f, ACT_LOGIN_DLG_VALIDATION));

    // Succeeded: the frame closes it and shows its message box.
    resend();
    Event(d, 17, &ok, 4);
    EXPECT_FALSE(Slot(f, ACT_LOGIN_DLG_VALIDATION));
    EXPECT_TRUE(Sub(f, ACT_FRLOGIN_MESSAGE_BOX));
}

// ------------------------------------------------------------ change of e-mail

TEST_F(AcctTest, EmailInputChecksComeBeforeAnyRequest) {
    // The order of the checks is malformed address, same as the present one, then repeat. Each
    // comparison is exact: a different case or a missing last letter counts as a different
    // address, unlike the prefix rule for account names.
    const struct {
        const char16_t *first, *second;
        u32 text;  // 0: the request goes out
    } cases[] = {
        {u"not-an-address", u"not-an-address", ACT_EMAIL_TEXT_MALFORMED},
        {u"bad@example", u"other@example.com", ACT_EMAIL_TEXT_MALFORMED},  // malformed first, before the repeat
        {u"me@example.com", u"me@example.com", ACT_EMAIL_TEXT_SAME},
        {u"me@example.com", u"other@example.com", ACT_EMAIL_TEXT_SAME},  // the same first, before the repeat
        {u"Me@example.com", u"Me@example.com", 0},                        // another case is another address
        {u"new@example.com", u"New@example.com", ACT_EMAIL_TEXT_REPEAT},
        {u"new@example.com", u"new@example.co", ACT_EMAIL_TEXT_REPEAT},
        {u"new@example.com", u"new@example.com", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(U8(k.first) + " " + U8(k.second));
        W().log.clear();
        const FrHandle d = Open(ACT_LOGIN_DLG_RENAME);
        Type(Sub(d, ACT_EMAIL_EDIT1), k.first);
        Type(Sub(d, ACT_EMAIL_EDIT2), k.second);
        EXPECT_FALSE(Usable(Sub(d, ACT_EMAIL_SUBMIT)));  // no password yet
        Type(Sub(d, ACT_EMAIL_PASSWORD), u"secret pw");
        EXPECT_TRUE(Usable(Sub(d, ACT_EMAIL_SUBMIT)));
        Click(d, ACT_EMAIL_SUBMIT);
        EXPECT_EQ(Sub(d, ACT_EMAIL_ERROR) != 0, k.text != 0);
        // Exactly one box may follow a submit: the error box if the input was refused, otherwise
        // the wait box of the request.
        EXPECT_EQ(Sub(d, ACT_EMAIL_WAIT) != 0, k.text == 0);
        EXPECT_EQ(W().Has("change " + U8(k.first) + " secret pw"), k.text == 0);
        FrFrameDestroy(d);
    }
}

TEST_F(AcctTest, EmailRequestOutcomes) {
    const FrHandle d = Open(ACT_LOGIN_DLG_RENAME);
    const auto submit = [&] {
        Type(Sub(d, ACT_EMAIL_EDIT1), u"new@example.com");
        Type(Sub(d, ACT_EMAIL_EDIT2), u"new@example.com");
        // Types the password only if the field is empty. The submit after a cancelled request thus
        // sends the password that was kept, which the change lines counted later confirm.
        if (Text(Sub(d, ACT_EMAIL_PASSWORD)).empty())
            Type(Sub(d, ACT_EMAIL_PASSWORD), u"secret pw");
        Click(d, ACT_EMAIL_SUBMIT);
    };
    // Cancelled: kind 2 only, everything typed kept.
    submit();
    EXPECT_TRUE(FrFrameIsShown(d));  // drawn under its wait box, out of input
    EXPECT_FALSE(FrFrameIsEnabled(d));
    Note(d, ACT_EMAIL_WAIT, 7);
    EXPECT_TRUE(W().Has("cancel 2"));
    GcChangeEmailResult r{};
    // Marks the request as cancelled, so the dialog comes back without an error box.
    r.result = 1;
    Event(d, 16, &r, sizeof r);
    EXPECT_TRUE(FrFrameIsEnabled(d));
    EXPECT_FALSE(Sub(d, ACT_EMAIL_WAIT));
    EXPECT_EQ(Text(Sub(d, ACT_EMAIL_PASSWORD)), u"secret pw");
    EXPECT_EQ(Text(Sub(d, ACT_EMAIL_EDIT1)), u"new@example.com");

    // Failed: the box; retry submits again, close empties the password.
    submit();
    r.result = 5;
    Event(d, 16, &r, sizeof r);
    EXPECT_TRUE(Sub(d, ACT_EMAIL_ERROR));
    Note(d, ACT_EMAIL_ERROR, 7);
    // Counts the cancelled submit, the second submit and the retry. All three carry the same
    // address and password.
    EXPECT_EQ(W().Count("change new@example.com secret pw"), 3u);
    Event(d, 16, &r, 4);  // a short payload is enough for a result
    Note(d, ACT_EMAIL_ERROR, 6);
    EXPECT_EQ(Text(Sub(d, ACT_EMAIL_PASSWORD)), u"");
    // Closing the error box emptied the password, and without one the button is drawn but
    // disabled.
    EXPECT_FALSE(Usable(Sub(d, ACT_EMAIL_SUBMIT)));
    EXPECT_TRUE(FrFrameIsEnabled(d));
    Click(d, ACT_EMAIL_CANCEL);
    ASSERT_FALSE(W().notes.empty());
    EXPECT_EQ(W().notes.back().first, 7u);

    // Succeeded: the payload goes up; the dialog waits out of input for its
    // parent to close it.
    submit();
    r.result = 0;
    Event(d, 16, &r, sizeof r);
    ASSERT_FALSE(W().notes.empty());
    EXPECT_EQ(W().notes.back().first, 6u);
    EXPECT_FALSE(FrFrameIsEnabled(d));
}

}  // namespace UiAcctDlgTest

// ------------------------------------------------------------ against the loopback login server

namespace UiAcctDlgLoop {
namespace {

using UiAcctDlgTest::Sub;
using UiAcctDlgTest::W;

// Read by LiveOps each time the flag is asked for, so a test can turn the portal on after the
// table has been built. SetUp resets it.
u32 s_portal = 0;

// The login screens' neighbours with the login-server layer real.
const UiLoginOps& LiveOps() {
    // Starts as a copy of the recording table and replaces the entries that talk to the login
    // server, so opened pages and log lines are still recorded. It is static because the table is
    // installed by address, and it is built once, on first use.
    static UiLoginOps ops = [] {
        UiLoginOps o = UiAcctDlgTest::kLoginOps;
        o.option = [](u32 slot) -> const char16_t* {
            return slot == ACT_LOGIN_OPTION_EMAIL ? u"tester@example.com" : nullptr;
        };
        o.optionFlag = [](u32 slot) { return slot == ACT_LOGIN_OPTION_NEWAUTH ? s_portal : 0u; };
        o.login = [](const char16_t* account, const char16_t* password, const char16_t* character,
                     const char16_t* security, u32 portal) {
            // The portal argument decides between the two login calls, both of which receive the
            // same four texts.
            if (portal)
                GcPortalLogin(account, password, character, security);
            else
                GcLogin(account, password, character, security);
        };
        o.retryDirect = GcRelogin;
        o.logout = [] {
            // Logged before the real call, so tests can check for the logout in the same way as
            // with the recording table.
            W().L("logout");
            GcLogOut();
        };
        o.cancelRequests = GcCancelRequests;
        o.matrixAnswer = GcSendLoginCode;
        o.requestGameToken = GcPortalSelectAccount;
        return o;
    }();
    return ops;
}

// Runs the login frame against a server on the local machine. A test calls Start, then Pump until
// the expected dialog appears. Requests go out at once, but their answers have no effect on the
// frames until Pump takes them from the queue.
class LoopTest : public UiAcctDlgTest::AcctFrameTest {
protected:
    void SetUp() override {
        AcctFrameTest::SetUp();
        // Replaces what the base SetUp installed. With the recording account table gone, the
        // dialogs no longer take their accounts from W(), and the chooser lists those of the
        // portal.
        UiSetLoginOps(&LiveOps());
        UiSetAcctOps(nullptr);
        s_portal = 0;
    }
    // The frame goes before the session and the server, as dialogs being closed may still cancel
    // requests. The archive stops being the default before its handle is closed, and both happen
    // before the base TearDown takes away the fake file layer it was opened on.
    void TearDown() override {
        if (frame)
            FrFrameDestroy(frame);
        session.reset();
        server.reset();
        GcPortalSetPinnedDigest(nullptr);
        GcPortalSetFolder(nullptr);
        if (archive) {
            SetDefaultArchive(nullptr);
            HandleCloseSafe(archive);
        }
        AcctFrameTest::TearDown();
    }
    // The default archive is set outside any thread context.
    static void SetDefaultArchive(HArchive a) {
        // The current context is put aside and restored afterwards, so the rest of the test still
        // runs in its own context.
        PropContext* c = PropGetContext();
        PropSetContext(nullptr);
        ArchiveSetDefault(a);
        PropSetContext(c);
    }
    // A server, a session on it and the login frame logging in.
    void Start(const std::string& switches, const char16_t* password = u"correct horse") {
        // The server comes first, as the session needs its port. The password goes to the frame as
        // a pointer; the default one is the password the server accepts.
        server = std::make_unique<peer::Server>(switches);
        session = std::make_unique<peer::Session>(server->port);
        frame = Frame();
        ActFrLoginForward(frame, reinterpret_cast<FrParam>(password));
    }
    // Takes the layer's events, network ones to the layer and the others to
    // the subscribed frames, until the condition holds.
    bool Pump(const std::function<bool()>& done) {
        // A steady clock, so a change of the system time cannot shorten or stretch the limit. On a
        // timeout the result is false, and callers print the server's transcript to show how far
        // the exchange got.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushConnections();
            MsgNetEvent e{};
            // Taking an event waits for a limited time. If none comes, the loop goes round to test
            // the condition and the deadline again.
            if (!MsgNetQueueTake(session->queue, 50, &e))
                continue;
            // The login layer is offered the event first. Only what it does not accept, such as a
            // finished request, is broadcast to the frames.
            if (!GcSrvDispatch(e.tag, e.code, e.data, e.size)) {
                FrAppEventRecord r{e.code, 0, e.size, e.data};
                FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&r), 0);
            }
            // Frees the event's data, so frames must have taken what they need from it during the
            // broadcast.
            MsgNetEventFree(&e);
        }
        return true;
    }
    // The last note to the parent has code 6, which the login frame sends when the login is
    // complete.
    bool Completed() const { return !W().notes.empty() && W().notes.back().first == 6; }
    std::string Transcript() const { return server->Transcript(); }
    bool Heard(const std::string& line) const { return Transcript().find(line) != std::string::npos; }
    // Expects digits only. Keys are addressed by their digit as child id, so the shuffled places
    // do not matter.
    void TypeCode(const char16_t* digits) {
        const FrHandle pad = Sub(Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD), ACT_MATRIX_PAD);
        for (const char16_t* d = digits; *d; ++d)
            Click(pad, u32(*d - u'0'));
        Click(Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD), ACT_MATRIX_SUBMIT);
    }
    std::unique_ptr<peer::Server> server;
    std::unique_ptr<peer::Session> session;
    // Destroyed by TearDown unless it is zero. A test that destroys the frame itself must set this
    // back to zero, or it would be destroyed twice.
    FrHandle frame = 0;
    HArchive archive = nullptr;
};

TEST_F(LoopTest, TheMatrixCardAnsweredRightCompletesTheLogin) {
    Start("--status 0 --matrix 0,80,40");
    ASSERT_TRUE(Pump([&] { return Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD) != 0; })) << Transcript();
    u32 state = 0;
    // Index 80 is the second of the three challenge cells, so the cell in row 9, column 9 carries
    // the label 2.
    EXPECT_EQ(UiAcctDlgTest::Label(Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD), 9, 9, &state), u"2");
    TypeCode(u"117191");
    ASSERT_TRUE(Pump([&] { return Completed(); })) << Transcript();
    EXPECT_FALSE(Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD));
    EXPECT_TRUE(Heard("login code right"));
}

TEST_F(LoopTest, AWrongMatrixAnswerShowsTheBoxAndLogsOut) {
    Start("--status 0 --matrix 0,80,40");
    ASSERT_TRUE(Pump([&] { return Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD) != 0; })) << Transcript();
    // Differs from the accepted answer 117191 in the last digit.
    TypeCode(u"117192");
    ASSERT_TRUE(Pump([&] { return Sub(frame, ACT_FRLOGIN_MATRIX_ERROR) != 0; })) << Transcript();
    EXPECT_TRUE(Heard("login code wrong"));
    EXPECT_FALSE(Transcript().find("117192") != std::string::npos);  // the code stays out of the record
    Note(frame, ACT_FRLOGIN_MATRIX_ERROR, 6);
    EXPECT_TRUE(W().Has("logout"));
    EXPECT_FALSE(Slot(frame, ACT_LOGIN_DLG_MATRIX_CARD));
    // The failed answer ends in a logout inside the frame. The parent hears nothing, so it cannot
    // mistake this for a completed login.
    EXPECT_TRUE(W().notes.empty());
}

TEST_F(LoopTest, ValidationSucceedsIsCancelledAndFails) {
    const auto resend = [&] { Note(Slot(frame, ACT_LOGIN_DLG_VALIDATION), ACT_VALIDATION_RESEND, 7, 1); };
    {
        Start("--status 2");
        ASSERT_TRUE(Pump([&] { return Slot(frame, ACT_LOGIN_DLG_VALIDATION) != 0; })) << Transcript();
        const FrHandle d = Slot(frame, ACT_LOGIN_DLG_VALIDATION);
        // Cancelled before the answer is taken: the dialog is back, no box.
        resend();
        // The wait box is cancelled before Pump runs, so even an answer that has already arrived
        // has not yet been taken from the queue.
        Note(d, ACT_VALIDATION_WAIT, 7);
        ASSERT_TRUE(Pump([&] { return !Sub(d, ACT_VALIDATION_WAIT); }));
        EXPECT_TRUE(FrFrameIsEnabled(d));
        EXPECT_FALSE(Sub(d, ACT_VALIDATION_ERROR));
        // Then asked again and answered.
        resend();
        ASSERT_TRUE(Pump([&] { return !Slot(frame, ACT_LOGIN_DLG_VALIDATION); })) << Transcript();
        EXPECT_TRUE(Sub(frame, ACT_FRLOGIN_MESSAGE_BOX));
        EXPECT_TRUE(Heard("plain 23"));
    }
    // The frame must be gone before its session, and the member is cleared because Start will set
    // a new one. Start also replaces the server.
    FrFrameDestroy(frame);
    frame = 0;
    session.reset();
    {
        Start("--status 2 --fail 23:5");
        ASSERT_TRUE(Pump([&] { return Slot(frame, ACT_LOGIN_DLG_VALIDATION) != 0; })) << Transcript();
        const FrHandle d = Slot(frame, ACT_LOGIN_DLG_VALIDATION);
        resend();
        ASSERT_TRUE(Pump([&] { return Sub(d, ACT_VALIDATION_ERROR) != 0; })) << Transcript();
        Note(d, ACT_VALIDATION_ERROR, 7);  // retry: refused again
        EXPECT_TRUE(Sub(d, ACT_VALIDATION_WAIT));
        ASSERT_TRUE(Pump([&] { return Sub(d, ACT_VALIDATION_ERROR) != 0; })) << Transcript();
        Note(d, ACT_VALIDATION_ERROR, 6);
        EXPECT_TRUE(FrFrameIsEnabled(d));
    }
}

TEST_F(LoopTest, TheSecondStepClosesOnTheServersTwoResults) {
    for (const u32 refuse : {5u, 241u}) {
        SCOPED_TRACE(refuse);
        W().log.clear();
        server = std::make_unique<peer::Server>("--refuse " + std::to_string(refuse));
        session = std::make_unique<peer::Session>(server->port);
        frame = Frame();
        // Opened before the login starts, so that it hears the same broadcast result as the login
        // dialog.
        const FrHandle d = FrFrameCreate(frame, 0, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_SECONDARY_AUTH,
                                         ActDlgSecondaryAuthProc, 0, nullptr);
        ASSERT_TRUE(d);
        // A refused login answers with the result asked for.
        ActFrLoginForward(frame, reinterpret_cast<FrParam>(u"wrong horse"));
        const FrHandle login = Slot(frame, ACT_LOGIN_DLG_LOGIN);
        // The login dialog's error box shows that the result has been delivered. The broadcast is
        // finished by the time Pump tests the condition again, so the second-step dialog can be
        // checked at once.
        ASSERT_TRUE(Pump([&] { return Sub(login, ACT_DLGLOGIN_ERROR) != 0; })) << Transcript();
        EXPECT_EQ(!Slot(frame, ACT_LOGIN_DLG_SECONDARY_AUTH), refuse == 241);
        FrFrameDestroy(frame);
        frame = 0;
        session.reset();
    }
}

TEST_F(LoopTest, ChangingTheEmailReachesTheServer) {
    Start("--status 2");
    ASSERT_TRUE(Pump([&] { return Slot(frame, ACT_LOGIN_DLG_VALIDATION) != 0; })) << Transcript();
    // Presses the validation dialog's rename button by notification, and the login frame answers
    // by opening the e-mail dialog in its own slot.
    Note(Slot(frame, ACT_LOGIN_DLG_VALIDATION), ACT_VALIDATION_RENAME, 7, 1);
    const FrHandle d = Slot(frame, ACT_LOGIN_DLG_RENAME);
    ASSERT_TRUE(d);
    Type(Sub(d, ACT_EMAIL_EDIT1), u"fresh@example.com");
    Type(Sub(d, ACT_EMAIL_EDIT2), u"fresh@example.com");
    Type(Sub(d, ACT_EMAIL_PASSWORD), u"correct horse");
    Click(d, ACT_EMAIL_SUBMIT);
    ASSERT_TRUE(Pump([&] { return !Slot(frame, ACT_LOGIN_DLG_RENAME); })) << Transcript();
    EXPECT_TRUE(Heard("changed fresh@example.com")) << Transcript();
    EXPECT_TRUE(Sub(frame, ACT_FRLOGIN_RENAME_BOX));
    // A changed address ends the present login as well, so the frame logs out beside showing its
    // box.
    EXPECT_TRUE(W().Has("logout"));
}

TEST_F(LoopTest, APortalLoginWithThreeAccountsShowsTheChooser) {
    // Both variables are set for the length of this test and have to be in place before the stub
    // library is loaded.
    testenv::ScopedEnv names("TL_PORTAL_STUB_NAMES", "Cy,Ann,Bo");
    testenv::ScopedEnv script("TL_PORTAL_STUB", "accounts=3");
    // The library comes from the archive, pinned.
    const std::string bytes = peer::ReadAll(std::string(TL_TEST_BUILD_DIR) + "/tools/portal/libportal_stub.so");
    ASSERT_FALSE(bytes.empty());
    archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    SetDefaultArchive(archive);
    // Puts the library's bytes into the fake archive under the file name the portal loader asks
    // for, as if they had been packed there.
    FakeFileLayer::Archive(FileGetVolume(archive))->streams[{GC_PORTAL_LIBRARY_FILE, 0}] = bytes;
    u8 digest[PLAT_SHA256_BYTES];
    PlatSha256(bytes.data(), bytes.size(), digest);
    std::string hex;
    // Two hex digits for each byte, the high half first, so a byte of value 15 becomes a zero
    // digit followed by the digit for 15. The digest is computed from the same bytes that were put
    // into the archive, because the loader compares the two.
    for (u8 b : digest)
        hex += {StrHexDigit(b >> 4), StrHexDigit(b & 15)};
    GcPortalSetPinnedDigest(hex.c_str());
    const std::filesystem::path folder = peer::FreshDir("tl_acct_portal_");
    GcPortalSetFolder(OsUtf8ToWide((folder / "private").string()).c_str());
    peer::LogLines().clear();
    // Listens during the load alone, so the collected lines explain a failed load and nothing
    // else.
    LogAddListener(peer::Listen);
    const bool loaded = GcPortalLoadLibrary(u"");
    LogRemoveListener(peer::Listen);
    std::string why;
    for (const std::u16string& l : peer::LogLines())
        why += OsWideToUtf8(l) + "\n";
    ASSERT_TRUE(loaded) << why;
    // From here on the login takes the portal path.
    s_portal = 1;

    Start("--status 0 --accounts Cy,Ann,Bo", u"portal pass");
    ASSERT_TRUE(Pump([&] { return Slot(frame, ACT_LOGIN_DLG_CHOOSE_ACCOUNT) != 0; })) << Transcript();
    const FrHandle choice = Slot(frame, ACT_LOGIN_DLG_CHOOSE_ACCOUNT);
    std::u16string selected;
    // The portal's order is Cy, Ann, Bo, while the rows are sorted. Ids keep the portal's order,
    // so selecting id 2 below picks Bo and not Cy, the third row.
    EXPECT_EQ(UiAcctDlgTest::Rows(choice, &selected), (std::vector<std::u16string>{u"Ann", u"Bo", u"Cy"}));
    // Bo, the third of the portal's list, logs in.
    CtlFrameListSelect(UiAcctDlgTest::ChoiceList(choice), 2);
    Click(choice, ACT_CHOOSE_LOGIN);
    EXPECT_FALSE(Slot(frame, ACT_LOGIN_DLG_CHOOSE_ACCOUNT));
    ASSERT_TRUE(Pump([&] { return Completed(); })) << Transcript();
    EXPECT_TRUE(Heard("portal account Bo")) << Transcript();
}

}  // namespace
}  // namespace UiAcctDlgLoop

// ------------------------------------------------------------ re-authentication

namespace UiAcctDlgReauth {
namespace {

using UiAcctDlgTest::Sub;
using UiAcctDlgTest::W;

// Read each time the dialog asks for the player's name, so it must be set before the dialog is
// opened. Null means there is no player.
const char16_t* s_player = nullptr;
std::vector<u32> s_told;  // the login control's class messages 1064 and up

// Account and player are supplied by the test, but the name suffix is stripped by the chat layer's
// real function.
const UiAuthOps kAuthOps = {
    [](char16_t* out, u32 chars) { StrCopyW(out, u"tester@example.com", chars); },
    [] { return s_player; },
    CtStripNameSuffix,
};

// On top of the login control: what it is told.
u32 ControlSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    // Both ends of the range are included. The message is recorded and passed on, so the control
    // still acts on it.
    if (msg->id >= ACT_LOGIN_MSG_CREDENTIALS && msg->id <= ACT_LOGIN_MSG_TERRITORY)
        s_told.push_back(msg->id);
    return FrFrameDefProc(msg, wparam, lparam);
}

FrHandle OpenAuth(FrHandle parent) {
    s_told.clear();
    const FrHandle d = FrFrameCreate(parent, 48, 20, ActDlgAuthProc, 0, nullptr);
    // The spy is pushed once the dialog exists, so messages sent while it is being created are not
    // recorded.
    if (const FrHandle control = Sub(d, ACT_AUTH_LOGIN_CTL))
        FrFramePushProc(control, ControlSpy, 0);
    return d;
}

void TypePassword(FrHandle d, const char16_t* password) {
    // The password field belongs to the login control, which is itself a child of the dialog,
    // hence two lookups. The change notice goes to that control, its parent.
    const FrHandle edit = Sub(Sub(d, ACT_AUTH_LOGIN_CTL), ACT_CTLLOGIN_PASSWORD);
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(password), 0);
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
}

std::u16string Password(FrHandle d) {
    char16_t buf[256] = {};
    CtlEditGetText(Sub(Sub(d, ACT_AUTH_LOGIN_CTL), ACT_CTLLOGIN_PASSWORD), 256, buf);
    return buf;
}

TEST(Reauth, TheCharacterComesFromThePlayerElseThePreference) {
    // Needed although no frame is involved, because the name's suffix is stripped through this
    // table.
    UiSetAuthOps(&kAuthOps);
    const struct {
        const char16_t *player, *preference, *name;
        // True only if the name came from the player. "(nobody)" has nothing left once its suffix
        // is stripped, so the preference is used and the result is false. The output holds 20
        // characters with its terminator, so the long name is cut to 19 and keeps the space at its
        // end.
        bool known;
    } cases[] = {
        {u"Aldo Brenn", u"Mira Tosk", u"Aldo Brenn", true},
        {u"Aldo Brenn [GLD]", nullptr, u"Aldo Brenn", true},
        {u"  Mira Tosk (away)", nullptr, u"Mira Tosk", true},
        {u"(nobody)", u"Mira Tosk", u"Mira Tosk", false},
        {nullptr, u"Mira Tosk", u"Mira Tosk", false},
        {nullptr, u"", u"", false},
        {nullptr, u"A name much longer than twenty", u"A name much longer ", false},
    };
    for (const auto& c : cases) {
        char16_t out[20];
        EXPECT_EQ(ActDlgAuthCharacter(c.player, c.preference, out), c.known);
        EXPECT_EQ(std::u16string(out), c.name);
    }
    UiSetAuthOps(nullptr);
}

// Adds the re-authentication table to the recording fixture and starts each test without a player.
class ReauthTest : public UiAcctDlgTest::AcctTest {
protected:
    void SetUp() override {
        AcctTest::SetUp();
        UiSetAuthOps(&kAuthOps);
        s_player = nullptr;
    }
    void TearDown() override {
        UiSetAuthOps(nullptr);
        AcctTest::TearDown();
    }
};

TEST_F(ReauthTest, TheControlKnowsTheCharacterOrAsksForIt) {
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not deduce.
    for (const char16_t* player : {static_cast<const char16_t*>(nullptr), u"Aldo Brenn [GLD]"}) {
        s_player = player;
        const FrHandle d = OpenAuth(parent);
        EXPECT_EQ(FrFrameTestStyle(Sub(d, ACT_AUTH_LOGIN_CTL), 0x1C00),
                  player ? ACT_AUTH_STYLE_KNOWN : ACT_AUTH_STYLE_UNKNOWN);
        EXPECT_EQ(Text(Sub(Sub(d, ACT_AUTH_LOGIN_CTL), ACT_CTLLOGIN_ACCOUNT)), u"tester@example.com");
        // With a player the security field is already filled with the name, less its "[GLD]"
        // suffix. Without one it is empty, for the user to fill in.
        EXPECT_EQ(Text(Sub(Sub(d, ACT_AUTH_LOGIN_CTL), ACT_CTLLOGIN_SECURITY)), player ? u"Aldo Brenn" : u"");
        FrFrameDestroy(d);
    }
}

// Result 0 is reported to the parent and result 1, a cancelled request, brings the dialog back
// silently. The others open an error box, and closing it tells the control where to put the focus.
// Of these results only 8 also logs out.
TEST_F(ReauthTest, ResultsOfTheLogin) {
    const struct {
        u32 result;
        u32 note;        // to the parent; 0 none
        u32 errorChild;  // 0 none
        u32 told;        // to the control when the box closes
        bool logout;
    } cases[] = {
        {0, 6, 0, 0, false},
        {1, 0, 0, 0, false},
        {8, 0, ACT_AUTH_ERROR, ACT_LOGIN_MSG_FOCUS_ACCOUNT, true},
        {11, 0, ACT_AUTH_ERROR_RETRY, ACT_LOGIN_MSG_FOCUS, false},
        {57, 0, ACT_AUTH_ERROR, ACT_LOGIN_MSG_FOCUS_ACCOUNT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        W().log.clear();
        W().notes.clear();
        const FrHandle d = OpenAuth(parent);
        EXPECT_FALSE(Shown(Sub(d, ACT_AUTH_BTN_LOGIN)));
        TypePassword(d, u"secret");
        EXPECT_TRUE(Shown(Sub(d, ACT_AUTH_BTN_LOGIN)));
        Click(d, ACT_AUTH_BTN_LOGIN);
        EXPECT_TRUE(W().Has("login tester@example.com"));
        EXPECT_TRUE(Sub(d, ACT_AUTH_WAIT));
        // Unlike the validation and e-mail dialogs, which stay drawn beneath their wait box, this
        // one is hidden during the request.
        EXPECT_FALSE(FrFrameIsShown(d));
        // The password does not outlive the request.
        EXPECT_EQ(Password(d), u"");
        GcLoginResult r{};
        r.result = c.result;
        Event(d, 14, &r, sizeof r);
        EXPECT_FALSE(Sub(d, ACT_AUTH_WAIT));
        EXPECT_EQ(W().notes.empty() ? 0u : W().notes[0].first, c.note);
        EXPECT_EQ(W().Has("logout"), c.logout);
        for (u32 id : {ACT_AUTH_ERROR_RETRY, ACT_AUTH_ERROR})
            EXPECT_EQ(Sub(d, id) != 0, id == c.errorChild) << id;
        if (c.errorChild) {
            EXPECT_FALSE(FrFrameIsShown(d));
            // Emptied so that the comparison covers just what closing the box sends, which must be
            // a single message.
            s_told.clear();
            Note(d, c.errorChild, 6);
            EXPECT_FALSE(Sub(d, c.errorChild));
            EXPECT_EQ(s_told, std::vector<u32>{c.told});
        }
        // The dialog is visible again after every outcome except success, where it stays hidden
        // until its parent closes it.
        EXPECT_EQ(FrFrameIsShown(d) != 0, c.note == 0);
        FrFrameDestroy(d);
    }
}

TEST_F(ReauthTest, CancellingTheWaitCancelsTheRequestAndCancelAsksToClose) {
    const FrHandle d = OpenAuth(parent);
    TypePassword(d, u"secret");
    Click(d, ACT_AUTH_BTN_LOGIN);
    Note(d, ACT_AUTH_WAIT, 7);
    EXPECT_TRUE(W().Has("cancel 1"));
    // Cancelling puts the wait box away at once, but the dialog itself returns when the cancelled
    // result arrives below.
    EXPECT_FALSE(Shown(Sub(d, ACT_AUTH_WAIT)));
    GcLoginResult r{};
    r.result = 1;
    Event(d, 14, &r, sizeof r);
    EXPECT_TRUE(FrFrameIsShown(d));
    EXPECT_TRUE(W().notes.empty());
    // A reply too short for its code is a failure, not a read past it.
    Click(d, ACT_AUTH_BTN_LOGIN);
    // Both bytes are zero, so a reader that ignored the size could take them for result 0, a
    // success.
    const u8 two[2] = {0, 0};
    Event(d, 14, two, 2);
    EXPECT_TRUE(Sub(d, ACT_AUTH_ERROR));
    Note(d, ACT_AUTH_ERROR, 6);
    Click(d, ACT_AUTH_BTN_CANCEL);
    ASSERT_EQ(W().notes.size(), 1u);
    EXPECT_EQ(W().notes[0].first, 7u);
}

}  // namespace
}  // namespace UiAcctDlgReauth

// ------------------------------------------------------------ re-authentication against the loopback server

namespace UiAcctDlgLoop {
namespace {

// The re-authentication dialog takes the place of the login frame in the frame member, so the
// inherited Pump and TearDown work with it unchanged. Start is not used, as it would create a
// login frame.
class ReauthLoopTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        UiSetAuthOps(&UiAcctDlgReauth::kAuthOps);
        UiAcctDlgReauth::s_player = nullptr;
        server = std::make_unique<peer::Server>("--status 0");
        session = std::make_unique<peer::Session>(server->port);
        frame = UiAcctDlgReauth::OpenAuth(parent);
    }
    void TearDown() override {
        UiSetAuthOps(nullptr);
        LoopTest::TearDown();
    }
    void LogIn(const char16_t* password) {
        UiAcctDlgReauth::TypePassword(frame, password);
        Click(frame, ACT_AUTH_BTN_LOGIN);
    }
};

TEST_F(ReauthLoopTest, TheRightPasswordLogsInAgain) {
    LogIn(u"correct horse");
    // Waits for the note to the parent, which is the last sign of success; the wait box must be
    // gone by then.
    ASSERT_TRUE(Pump([&] { return !W().notes.empty(); })) << Transcript();
    EXPECT_EQ(W().notes[0].first, 6u);
    EXPECT_FALSE(Sub(frame, ACT_AUTH_WAIT));
}

TEST_F(ReauthLoopTest, AWrongPasswordShowsTheBoxAndTellsTheControl) {
    LogIn(u"wrong horse");
    ASSERT_TRUE(Pump([&] { return Sub(frame, ACT_AUTH_ERROR) != 0; })) << Transcript();
    EXPECT_TRUE(W().notes.empty());
    // Leaves only what closing the box tells the control.
    UiAcctDlgReauth::s_told.clear();
    Note(frame, ACT_AUTH_ERROR, 6);
    EXPECT_EQ(UiAcctDlgReauth::s_told, std::vector<u32>{ACT_LOGIN_MSG_FOCUS_ACCOUNT});
    EXPECT_TRUE(FrFrameIsShown(frame));
    // The transcript must not contain the password that was typed, even though the login was
    // refused.
    EXPECT_EQ(Transcript().find("wrong horse"), std::string::npos);
}

TEST_F(ReauthLoopTest, CancellingTheWaitBoxCancelsTheRequest) {
    LogIn(u"correct horse");
    Note(frame, ACT_AUTH_WAIT, 7);
    // The dialog reappears only when the cancelled result has come through the queue, so this
    // waits for that result and not just for the button.
    ASSERT_TRUE(Pump([&] { return FrFrameIsShown(frame) != 0; })) << Transcript();
    EXPECT_FALSE(Sub(frame, ACT_AUTH_WAIT));
    // A cancelled request is neither a success nor a wish to close, so the parent is told nothing.
    EXPECT_TRUE(W().notes.empty());
}

}  // namespace
}  // namespace UiAcctDlgLoop
