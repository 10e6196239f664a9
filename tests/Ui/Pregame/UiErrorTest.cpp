// Error texts against a second writing of their tables (error_table.py), and
// the three boxes over the recording back end.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "Base/os/OsStr.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/DlgMsg.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Text/TextCache.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiError.h"
#include "tests/Base/os/FileFake.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiReconnect.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "tests/Ui/Pregame/UiStateKit.h"
#include "tests/TestPyRun.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uierrortest {

namespace {

using statetest::Hex;
using statetest::S;
using statetest::W;

// Fixture for the tests that only build texts: a text slot, a current property context and the
// recording neighbours of statetest, without a frame tree. What a text depends on beyond its event
// is set through S() before the text is asked for.
class ErrorText : public ::testing::Test {
protected:
    void SetUp() override {
        TextRegisterSlot();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_context);
        statetest::Install();
    }
    void TearDown() override {
        TextBuffersRecycle();
        statetest::Uninstall();
        // The context is deselected before it is destroyed, so the current context never refers to
        // one that is gone.
        PropSetContext(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

// Runs the Python table and returns what it printed, one case to a line.
std::string RunTable() {
    // The quotes keep a source directory with spaces in its path as one argument.
    const std::string cmd =
        std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tests/Ui/Pregame/error_table.py'";
    std::string out;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
    // failed run still returns its output, and the caller's check on the number of cases catches
    // an empty one.
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    return out;
}

// The table is read with >>, which skips blanks and cannot yield an empty field, so "-" stands for
// no address and becomes a zeroed one.
ExeSockAddr Addr(const std::string& text) {
    return text == "-" ? ExeSockAddr{} : statetest::Address(text);
}

// Every case of the table: the shown number and the words of the text; the
// general table also through UiErrorCodeText.
TEST_F(ErrorText, MatchesTheSecondWriting) {
    const std::string table = RunTable();
    std::istringstream lines(table);
    std::string line;
    u32 cases = 0, wrong = 0;
    while (std::getline(lines, line)) {
        // A row is inputs|number|words. If it has no bar at all, bar1 + 1 wraps round to 0 and the
        // second search fails too, so the one assertion covers a missing first or second bar.
        const size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        ASSERT_NE(bar2, std::string::npos) << line;
        std::istringstream f(line.substr(0, bar1));
        u32 kind, code, sub, flags, minutes, reason;
        i32 region, home;
        std::string a0, a1, login;
        f >> kind >> code >> sub >> flags >> region >> minutes >> reason >> home >> a0 >> a1 >> login;
        // These two inputs are not part of the event. They must be in the recorder before the text
        // is asked for, and each row overwrites those of the row before.
        S().home = home;
        S().loginAddress = login == "-" ? "" : login;
        UiErrorEvent e{code, sub, flags, u"Ab", region, minutes, reason, {Addr(a0), Addr(a1)}};
        u32 number = 0;
        const std::string words = Hex(UiErrorEventText(kind, &e, &number));
        const std::string expected = line.substr(bar2 + 1);
        // The number lies strictly between the bars: with bars at 20 and 24 it is the three
        // characters from 21.
        const u32 expectedNumber = u32(std::stoul(line.substr(bar1 + 1, bar2 - bar1 - 1)));
        if (kind == 1) {
            // Starts at a value other than the expected 0, so that the check below shows that the
            // call wrote it.
            u32 included = 9;
            EXPECT_EQ(Hex(UiErrorCodeText(code, &included)), expected) << line;
            EXPECT_EQ(included, 0u);
        }
        // The count is raised only on a mismatch and before the comparison with 20: each mismatch
        // counts, but only the first 20 are printed.
        if ((words != expected || number != expectedNumber) && ++wrong <= 20)
            ADD_FAILURE() << line << "\n got " << number << "|" << words;
        ++cases;
        // By now Hex has turned the row's texts into strings, so no encoded pointer is used after
        // the recycling.
        TextBuffersRecycle();
    }
    EXPECT_EQ(wrong, 0u);
    // Without this an empty table would pass, having no mismatches.
    EXPECT_GT(cases, 0u);
}

// The named cases, readable: the sub-code that has no text, the permanent
// border of suspensions, and number 7 with the login connection's address.
TEST_F(ErrorText, EdgeCases) {
    UiErrorEvent e{175, 1050, 0, nullptr, 0, 0, 0, {}};
    u32 number = 0;
    EXPECT_EQ(W(UiErrorEventText(59, &e, &number)), W(TextEncodeId(1272)));
    // Code and sub-code are joined in one number: 175 * 10000 + 1050 = 1751050.
    EXPECT_EQ(number, 1751050u);

    // The text counts started hours: 1 minute gives 1 and 525540 / 60 gives exactly 8759. One
    // minute more would start hour 8760, which is 365 days, and there the text without a number
    // takes over.
    const struct {
        u32 minutes;
        const TextWord* text;
    } suspensions[] = {
        {1, TextEncodeIdArgs(1319, {TextArgNum(1, 1)})},
        {525540, TextEncodeIdArgs(1319, {TextArgNum(1, 8759)})},
        {525541, TextEncodeId(1310)},
    };
    for (const auto& s : suspensions) {
        const UiErrorEvent sus{45, 0, 0, nullptr, 0, s.minutes, 1, {}};
        EXPECT_EQ(W(UiErrorEventText(14, &sus, &number)), W(s.text)) << s.minutes;
    }
    // The same length with reason 4 in place of 1 selects another permanent text, 1315 and not
    // 1310.
    const UiErrorEvent permanent{45, 0, 0, nullptr, 0, 525541, 4, {}};
    EXPECT_EQ(W(UiErrorEventText(14, &permanent, &number)), W(TextEncodeId(1315)));

    S().loginAddress = "10.0.0.1:6112";
    const UiErrorEvent lost{7, 0, 0, nullptr, 0, 0, 0, {statetest::Address("10.0.0.1:6112"), {}}};
    // The address is an encoded text of its own, 8 with the string in slot 7. It goes into 1241 as
    // coded argument 11, next to the body 1257 in argument 10.
    const TextWord* address = TextEncodeIdArgs(8, {TextArgStr(7, u"10.0.0.1:6112")});
    EXPECT_EQ(W(UiErrorEventText(22, &lost, &number)),
              W(TextEncodeIdArgs(1241, {TextArgCoded(10, TextEncodeId(1257)), TextArgCoded(11, address)})));
}

// ---- Boxes ----

struct Note {
    // The sender's id within the parent, and the code it sent.
    u32 from, code;
};
// ParentProc is a plain function with no way to the fixture, so it finds the running test's list
// here. While this is null, child notices take the default path.
std::vector<Note>* g_notes = nullptr;

// Stands in for the window that owns a box. While a list is set, child notices end here and do not
// reach the default procedure.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CHILD_NOTIFY && g_notes) {
        // The framework's own notices (created, destroyed...) are below 6.
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code >= 6)
            g_notes->push_back({n->senderId, n->code});
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Fixture for the boxes: adds to the frame tree of RootTest one parent frame, under which each
// test creates its boxes and whose procedure notes what they report.
class ErrorBox : public roottest::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        statetest::Install();
        g_notes = &notes;
        parent = FrFrameCreate(root, 0, 50, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        // Cleared before the frames are torn down, so that notices sent on the way are no longer
        // added to the list.
        g_notes = nullptr;
        statetest::Uninstall();
        RootTest::TearDown();
    }
    // A notification of the message box (or dialog) child 0 of the box.
    void FromChild(FrHandle box, u32 code, FrParam first = 0) {
        // Sent in the name of child 0, so the box's own procedure receives it and decides what the
        // parent hears.
        FrFrameNotifyParent(FrFrameGetChild(box, 0), code, first, 0);
    }
    FrHandle parent = 0;
    std::vector<Note> notes;
};

// The expected text of a box that shows its number: 1240 around the body, with the digits as a
// string in slot 8.
const TextWord* Shown(const TextWord* text, const char16_t* digits) {
    return TextEncodeIdArgs(1240, {TextArgCoded(10, text), TextArgStr(8, digits)});
}

TEST_F(ErrorBox, StylesTextsAndLabels) {
    const std::vector<TextWord> label23 = W(TextEncodeId(23)), label24 = W(TextEncodeId(24));
    // Digits are padded to three places, 5 to "005", and longer numbers stay whole. Number 227
    // differs from the others by 0x800 in the frame style and 0x100000 in the message box style.
    const struct {
        u32 number, style, boxStyle;
        const char16_t* digits;
    } cases[] = {
        {5, 0xA0, 0x62000, u"005"},
        {45, 0xA0, 0x62000, u"045"},
        {227, 0x8A0, 0x162000, u"227"},
        {1751050, 0xA0, 0x62000, u"1751050"},
    };
    for (const auto& c : cases) {
        const TextWord* text = TextEncodeId(1257);
        const FrHandle box = UiErrorShowText(parent, 7, text, c.number);
        EXPECT_EQ(FrFrameGetChild(parent, 7), box);
        EXPECT_EQ(FrFrameTestStyle(box, 0xFFFFFFFF), c.style) << c.number;
        const statetest::Box* b = S().FindBox(0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->style, c.boxStyle);
        EXPECT_EQ(b->text, W(Shown(TextEncodeId(1257), c.digits))) << c.number;
        EXPECT_EQ(b->labels.at(DLG_MSG_MSG_LABEL_5), label23);
        FrFrameDestroy(box);
    }

    // Two buttons, with the text as given.
    FrHandle box = UiErrorShowCode(parent, 7, 104);
    // The frame style is the one a one-button box has as well; the message box style and the
    // second label are what differ.
    EXPECT_EQ(FrFrameTestStyle(box, 0xFFFFFFFF), 0xA0u);
    const statetest::Box* b = S().FindBox(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->style, 0x12400u);
    EXPECT_EQ(b->text, W(TextEncodeId(1246)));
    EXPECT_EQ(b->labels.at(DLG_MSG_MSG_LABEL_5), label23);
    EXPECT_EQ(b->labels.at(DLG_MSG_MSG_LABEL_2), label24);
    FrFrameDestroy(box);

    // Re-authentication: no text, the dialog as child 0.
    box = UiErrorShowText(parent, 7, TextEncodeId(1), 14);
    EXPECT_EQ(FrFrameTestStyle(box, 0xFFFFFFFF), 0x80u);
    // The recording table answers for the dialog here, so a log line is the only trace of it.
    EXPECT_EQ(S().Take(), std::vector<std::string>{"reauth dialog"});
    FrFrameDestroy(box);

    // Dialogs without a number; a name in the renaming texts.
    const struct {
        // The first flag adds 0x400 to the frame style and takes 0x20000 from the box style; the
        // second adds 0x800 and 0x100000. Both together give 0xA0 + 0xC00 = 0xCA0 and 0x62000 -
        // 0x20000 + 0x100000 = 0x142000.
        u32 modal, extra, style, boxStyle;
    } dialogs[] = {{0, 0, 0xA0, 0x62000}, {1, 0, 0x4A0, 0x42000}, {0, 1, 0x8A0, 0x162000}, {1, 1, 0xCA0, 0x142000}};
    for (const auto& d : dialogs) {
        box = UiErrorDialogCreate(parent, 8, TextEncodeId(1300), d.modal, d.extra);
        EXPECT_EQ(FrFrameTestStyle(box, 0xFFFFFFFF), d.style);
        b = S().FindBox(0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->style, d.boxStyle);
        EXPECT_EQ(b->text, W(TextEncodeId(1300)));
        FrFrameDestroy(box);
    }
    // The text for 29 has a slot for the name; the one for 6 has none, and the name passed in is
    // dropped. Both are wrapped with their number.
    box = UiErrorShowWithName(parent, 9, 29, u"Zed");
    EXPECT_EQ(FrFrameTestStyle(box, 0xFFFFFFFF), 0x80u);
    EXPECT_EQ(S().FindBox(0)->text,
              W(Shown(TextEncodeIdArgs(1274, {TextArgStr(7, u"Zed")}), u"029")));
    FrFrameDestroy(box);
    box = UiErrorShowWithName(parent, 9, 6, u"Zed");
    EXPECT_EQ(S().FindBox(0)->text, W(Shown(TextEncodeId(1255), u"006")));
    FrFrameDestroy(box);
}

TEST_F(ErrorBox, LinksOpenPagesAndButtonsTellTheParent) {
    const FrHandle box = UiErrorShowCode(parent, 7, 5);
    for (u32 link = 0; link <= 10; ++link)
        FromChild(box, DLG_MSG_LINK, link);
    // Eleven links are tried and nine pages expected, so two of the links open nothing.
    EXPECT_EQ(S().pages, (std::vector<u32>{17, 8, 37, 13, 14, 16, 18, 11, 12}));
    EXPECT_TRUE(notes.empty());
    FromChild(box, DLG_MSG_CLICKED_5);
    ASSERT_EQ(notes.size(), 1u);
    // The sender is the box under its id 7 in the parent, not the message box inside it, which is
    // child 0.
    EXPECT_EQ(notes[0].from, 7u);
    EXPECT_EQ(notes[0].code, 6u);
    // An answered box may be gone already or still be closing, and both pass. Validity is tested
    // first, so that a dead handle is not asked whether it is closing.
    EXPECT_FALSE(FrFrameIsValid(box) && !FrFrameIsClosing(box));

    // Two buttons: button 5 cancels (7), button 2 confirms (6).
    const struct {
        u32 child, parent;
    } two[] = {{DLG_MSG_CLICKED_5, 7}, {DLG_MSG_CLICKED_2, 6}};
    for (const auto& t : two) {
        // Each pass expects exactly one notice, so those of the pass before must go.
        notes.clear();
        const FrHandle b2 = UiErrorShowCode(parent, 7, 104);
        FromChild(b2, t.child);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].code, t.parent);
        EXPECT_FALSE(FrFrameIsValid(b2) && !FrFrameIsClosing(b2));
    }

    // Re-authentication: the dialog's 6 and 7 swap.
    const struct {
        u32 child, parent;
    } reauth[] = {{6, 7}, {7, 6}};
    for (const auto& r : reauth) {
        notes.clear();
        // The text can be null because number 14 brings up the dialog and shows no text.
        const FrHandle b3 = UiErrorShowText(parent, 7, nullptr, 14);
        FromChild(b3, r.child);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].code, r.parent);
        EXPECT_FALSE(FrFrameIsValid(b3) && !FrFrameIsClosing(b3));
    }
}

// The creation window's refusal box: two buttons, the refused name in the
// texts that say one, the general text otherwise.
TEST_F(ErrorBox, RefusalBoxNamesTheRefusedName) {
    // Code 999 stands for codes without a text of their own, which fall back to the general one.
    // Unlike in UiErrorShowWithName, the texts come without the number around them.
    const struct {
        u32 code, text;
        bool named;
    } cases[] = {{25, 1273, true}, {29, 1274, true}, {31, 1275, true}, {6, 1255, false},
                 {999, UI_ERROR_GENERAL_TEXT, false}};
    for (const auto& c : cases) {
        const statetest::Words text = W(c.named ? TextEncodeIdArgs(c.text, {TextArgStr(7, u"Tam Orr")}) : TextEncodeId(c.text));
        const FrHandle box = UiCharCreateDefaultOps()->refusalBox(parent, 17, c.code, u"Tam Orr");
        EXPECT_EQ(FrFrameGetChild(parent, 17), box);
        const statetest::Box* b = S().FindBox(0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text, text) << c.code;
        EXPECT_TRUE(b->labels.count(DLG_MSG_MSG_LABEL_2)) << c.code;  // the retry answer
        FrFrameDestroy(box);
    }
}

// The linked dialog is the re-authentication dialog; giving up there (its
// cancel, code 7) makes the box tell its parent 6 and end.
TEST_F(ErrorBox, LinkedReauthenticationDialogGivesUpThroughTheBox) {
    static FakeFileLayer noFiles;
    FileLayer* files = FileGetLayer();
    FileSetLayer(&noFiles);
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static because only the character pointers of these names are handed on. No such file exists
    // in the fake layer, and the loader above does nothing, so no strings are loaded.
    static const std::vector<std::u16string> names(100, u"no-such-strings-file");
    std::vector<const char16_t*> list;
    for (const std::u16string& f : names)
        list.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(list.size()), list.data());
    static const UiAuthOps auth = {
        [](char16_t* out, u32 chars) { StrCopyW(out, u"me@example.com", chars); },
        []() -> const char16_t* { return nullptr; },
        nullptr,
    };
    UiSetAuthOps(&auth);
    static UiLoginOps login;
    // Starts as a copy of the defaults, so that only the two reads replaced below get fixed, empty
    // answers.
    login = *UiLoginDefaultOps();
    login.prString = [](u32) -> const char16_t* { return u""; };
    login.prFlag = [](u32) { return 0u; };
    UiSetLoginOps(&login);
    // Static because the body leaves it installed when it returns.
    static UiStateNeighbours table;
    table = *statetest::RecorderTable();
    // The one real entry in a table that otherwise records: the box now creates the actual dialog
    // as its child 0.
    table.reauthDialog = UiStateDefaultNeighbours()->reauthDialog;
    UiSetStateNeighbours(&table);
    const FrHandle box = UiErrorShowText(parent, 7, nullptr, 14);
    const FrHandle dialog = FrFrameGetChild(box, 0);
    ASSERT_NE(dialog, 0u);
    // Comparing with 48 demands both bits of the mask; a test for non-zero would accept either.
    EXPECT_EQ(FrFrameTestStyle(dialog, 48), 48u);
    EXPECT_TRUE(FrFrameGetChild(dialog, ACT_AUTH_LOGIN_CTL));
    EXPECT_TRUE(notes.empty());
    // A real click, not FromChild: it has to pass from the button through the dialog and the box
    // before the parent notes anything.
    FrFrameSend(FrFrameGetChild(dialog, ACT_AUTH_BTN_CANCEL), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, 6u);
    EXPECT_FALSE(FrFrameIsValid(box) && !FrFrameIsClosing(box));
    UiSetAuthOps(nullptr);
    UiSetLoginOps(nullptr);
    FileSetLayer(files);
}

}  // namespace

}  // namespace uierrortest
