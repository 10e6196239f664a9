// The parts of the character selection screen over the recording back end:
// the information panel's lines and answers, the delete and rename dialogs
// with a recorded login layer and name entry, the promotion panel against
// the Python table, and the selector's cards and portraits with a recorded
// card list and render targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrView.h"
#include "Net/Login/GcReq.h"
#include "Text/CharData.h"
#include "Text/ConstChar.h"
#include "Text/ConstTables.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChParts.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"
#include "tests/Base/os/FileFake.h"
#include "tests/TestPython.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "tests/TestPyRun.h"

namespace UiChPartsTest {
namespace {

using Lines = std::vector<std::string>;
using roottest::Words;

// What the recorded back end answers and what it was asked, made afresh for each test. The
// operation tables are plain function pointers that cannot carry state, so they reach it through
// W(). The characters lie in a map and so are ordered by name, which the screen test relies on
// when it fetches them by index.
struct World {
    std::map<std::u16string, GcCharacter> chars;
    std::map<u32, u32> services;
    std::u16string proposed;
    u32 acceptable = 1;
    u32 renamesUsed = 0;
    // The log takes the calls made to the back end and the frames created with PlainProc; the
    // notes take what the parent frame is told.
    Lines log, notes;
    std::vector<std::u16string> noteNames;
    // Selector: cards the recorded card list holds, their materials.
    std::vector<HGrMaterial> cards;
    // The position of a texture in this list is its pool slot.
    std::vector<HGrTexture> targets;
    std::vector<u32> targetSlots;  // pool slot of each render into a target
    u32 deviceSetting = 0x10000;
    // -1 stands for no card selected.
    i32 selected = -1;
    // One eye position for each portrait drawn, in drawing order.
    std::vector<std::vector<float>> eyes;
    ConstMissionRecord maps[4] = {};
};
World* g_world = nullptr;
// Valid only between SetUp and TearDown of the fixture, as the pointer is null outside them.
World& W() {
    return *g_world;
}
std::string N(i64 v) {
    return std::to_string(v);
}
std::string U8(const char16_t* s) {
    return s ? OsWideToUtf8(s) : "-";
}

// Summaries are written by the codec itself: its agreement with the Python
// codec is tested elsewhere.
struct Sum {
    // The defaults describe a valid male character without a map or key, so a test names just the
    // fields it is about.
    u32 primary = 1, secondary = 0, campaign = 1, level = 3, map = 0, type = 0, key = 0, male = 1;
};
std::vector<u8> Encode(const Sum& v) {
    UiChSummary s;
    UiChSummaryInit(&s);
    // Profession and sex have no fields of their own in the summary: they are packed into the
    // appearance word as character data 3 and 6.
    s.appearance = CharDataPack(3, v.primary) | CharDataPack(6, v.male);
    s.secondary = v.secondary;
    s.campaign = v.campaign;
    s.level = v.level;
    s.mapId = v.map;
    s.typeFlag = v.type;
    s.key[0] = v.key;
    TArray<u8> blob;
    UiChSummaryEncode(&s, &blob);
    // Copied out because the array frees its memory on return.
    return std::vector<u8>(blob.Ptr(), blob.Ptr() + blob.Count());
}
GcCharacter Char(const char16_t* name, const std::vector<u8>& blob) {
    GcCharacter c{};
    StrCopyW(c.name, name, 20);
    c.dataSize = u32(blob.size());
    std::memcpy(c.data, blob.data(), std::min<size_t>(blob.size(), sizeof c.data));
    return c;
}
void Add(const char16_t* name, const std::vector<u8>& blob) {
    W().chars[name] = Char(name, blob);
}

// Serves the child frames whose inside does not matter to a test. It logs the frame's id on
// creation, which is how the tests see a wait box appear, as in "create 2".
u32 PlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        W().log.push_back("create " + N(FrFrameGetId(msg->frame)));
        return 0;
    }
    if (msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// The name entry: proposes what the test sets.
u32 NameEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    // The first parameter is the room in the buffer, the second the buffer itself.
    case UI_NAME_MSG_GET_TEXT:
        StrCopyW(reinterpret_cast<char16_t*>(lparam), W().proposed.c_str(), u32(wparam));
        return 0;
    case UI_NAME_MSG_IS_VALID:
        *reinterpret_cast<u32*>(lparam) = W().acceptable;
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// The entries are matched by position with the members of UiChPartsOps, so their order must follow
// that type.
const UiChPartsOps kParts = {
    [](const char16_t* name, GcCharacter* out) -> u32 {
        // An unknown name returns 0 and leaves the output untouched.
        const auto it = W().chars.find(name);
        if (it == W().chars.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [](const char16_t* o, const char16_t* n) { W().log.push_back("rename " + U8(o) + " " + U8(n)); },
    [](const char16_t* o, const char16_t* n) { W().log.push_back("paid " + U8(o) + " " + U8(n)); },
    [](u32 kind) { W().log.push_back("cancel " + N(kind)); },
    [](u32 service) { return W().services[service]; },
    [] { return W().renamesUsed; },
    [] { ++W().renamesUsed; },
    [](u32 map) -> const ConstMissionRecord* { return map < 4 ? &W().maps[map] : nullptr; },
    [](FrHandle, u32 child, u32 event, const void*, u32) {
        // Errors are written down as the child's id and the event code, so a failed rename reads
        // "error 3 event 37".
        W().log.push_back("error " + N(child) + " event " + N(event));
    },
    NameEntryProc,
    PlainProc,
};

// Turns each notification from a child into one line of sender and code, with the names it
// carries. A confirmed deletion becomes "15:6 Mira Tosk", a cancelled one "15:7", and a finished
// rename "20:6 Ann Bell>Ann Rowe".
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Codes below the class range are common to all frames and would only clutter the notes.
        if (n->code < FR_NOTIFY_CLASS_FIRST)
            return 0;
        std::string line = N(n->senderId) + ":" + N(n->code);
        if (n->code == 6 && n->senderId == UI_CHSEL_DELETE_DIALOG && n->first)
            line += " " + U8(reinterpret_cast<const char16_t*>(n->first));
        if (n->code == 6 && (n->senderId == UI_CHSEL_RENAME_DIALOG || n->senderId == UI_CHSEL_RENAME_REQUIRED)) {
            const auto* pair = reinterpret_cast<const UiChRenamePair*>(n->first);
            line += " " + U8(pair->oldName) + ">" + U8(pair->newName);
        }
        if (n->code == 7 && n->senderId == UI_CHSEL_SELECTOR && n->first) {
            // The meaning of the first value depends on sender and code together: the selector's
            // code 7 carries a pick, while code 7 from a dialog is a plain cancel.
            const auto* pick = reinterpret_cast<const UiChSelectorPick*>(n->first);
            line += " " + U8(pick->name) + " " + N(pick->slot);
        }
        W().notes.push_back(line);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// A frame that is closing counts as gone, because its destruction may still be pending when a test
// looks. A null parent gives 0, so nested lookups fall through to the check that uses them.
FrHandle Sub(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Reads the coded text a line holds instead of the decoded string, so no string files are needed.
// Zero characters are dropped, and an absent frame or an empty line gives an empty list.
Words Stored(FrHandle text) {
    TArray<char16_t> stored;
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
    Words out;
    for (char16_t c : stored)
        if (c)
            out.push_back(TextWord(c));
    return out;
}
// The expected form of a line that depends on the character's sex: the text id followed by 10 for
// male or 11 otherwise.
Words Id(u32 id, u32 gender) {
    return roottest::W(TextAppendId(TextEncodeId(id), gender));
}

// Sets up what the parts need around them: no files to read, a recorded back end and a parent that
// notes what its children report.
class PartsTest : public roottest::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        GrDeviceSelectBank(device, 2);
        // The real file layer is kept for TearDown to put back. With the fake layer, a loader that
        // does nothing and names of files that do not exist, no test can depend on installed
        // strings.
        files = FileGetLayer();
        FileSetLayer(&noFiles);
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        // Static, so the strings behind the pointers passed on below stay alive after SetUp
        // returns.
        static const std::vector<std::u16string> names(100, u"no-such-strings-file");
        std::vector<const char16_t*> list;
        for (const std::u16string& f : names)
            list.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(list.size()), list.data());
        // Has to exist before an operation or frame procedure runs, since they all go through W().
        g_world = new World;
        // Map i is named by text 2000 + i and lies in region 10 + i, except map 3 in region 40. So
        // map 2 gives text 2002 and region 12.
        for (u32 i = 0; i < 4; ++i) {
            W().maps[i].name = 2000 + i;
            W().maps[i].region = i == 3 ? 40 : 10 + i;
        }
        UiChPartsSetOps(&kParts);
        parent = FrFrameCreate(root, FR_STYLE_FILL_PARENT, 98, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        // Frames go first, while the operations and the recorded world can still answer them, and
        // the deferred releases follow. Only then are the operations taken away, the file layer
        // restored and the world deleted.
        FrFrameDestroy(parent);
        FrHandleReleaseDeferred();
        GrTransShutdownViews();  // the portraits' views
        UiChPartsSetOps(nullptr);
        UiChSelectorSetOps(nullptr);
        FileSetLayer(files);
        delete g_world;
        g_world = nullptr;
        RootTest::TearDown();
        FrFontShutdown();
    }
    // The character's name travels as the creation parameter, as the screen would pass it. The
    // result is 0 if the frame was not created, which callers check.
    FrHandle Open(u32 id, FrMsgProc proc, const char16_t* name) {
        const FrHandle f = FrFrameCreate(parent, 48, id, proc, reinterpret_cast<FrParam>(name), nullptr);
        if (f)
            FrFrameSetRect(f, FrPoint{10, 10}, FrSize{500, 400});
        return f;
    }
    // Tells a frame that one of its children sent a code, without going through the child. The
    // state of that child is not consulted, so a test that cares whether a button can be pressed
    // asks Usable.
    static void Note(FrHandle frame, u32 child, u32 code, FrParam first = 0) {
        FrNotifyRecord note{Sub(frame, child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // Sends the change notice itself after setting the text, so the dialog looks at the edit again
    // as it would after a key press.
    static void Type(FrHandle edit, const char16_t* text) {
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    // Delivers a rename reply straight to one frame. The result lies on this function's stack, so
    // the frame has to take what it needs during the call.
    static void Event(FrHandle frame, u32 code, u32 result, const char16_t* oldName, const char16_t* newName) {
        GcRenameResult r{};
        r.result = result;
        StrCopyW(r.oldName, oldName, 20);
        StrCopyW(r.newName, newName, 20);
        FrAppEventRecord e{code, 0, sizeof r, &r};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    }
    // The dialogs' buttons stay drawn; they only go out of input.
    static bool Usable(FrHandle frame, u32 child) {
        // Checks on every call that the button is drawn and returns only whether it takes input. A
        // dialog that hid its button would fail here even where false is expected.
        const FrHandle c = Sub(frame, child);
        EXPECT_TRUE(c && FrFrameIsShown(c)) << "child " << child << " drawn";
        return c && FrFrameIsEnabled(c);
    }
    static i32 Image(FrHandle frame, u32 child) { return CtlImageListGetIndex(Sub(frame, child)); }

    FrHandle parent = 0;
    FileLayer* files = nullptr;
    FakeFileLayer noFiles;
};

// ------------------------------------------------------------ information panel

i32 Ask(FrHandle info, u32 msg) {
    // -99 is a value no case expects, so a question the panel leaves unanswered shows up as a
    // failure.
    i32 v = -99;
    FrFrameSend(info, msg, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

TEST_F(PartsTest, InformationPanelLinesByCharacter) {
    // All characters are registered before the panel opens, because the panel looks them up by
    // name through the recorded back end.
    std::vector<u8> layout3(37, 0);
    layout3[0] = 3;
    Add(u"Old Form", layout3);
    Add(u"Ann Bell", Encode({.primary = 3, .secondary = 0, .campaign = 2, .level = 7, .map = 2}));
    Add(u"No Map", Encode({.primary = 3, .map = 0, .male = 0}));
    Add(u"Two Jobs", Encode({.primary = 2, .secondary = 4, .campaign = 6, .key = 9}));
    Add(u"No Job", Encode({.primary = 0, .secondary = 0, .type = 1}));
    Add(u"Odd Second", Encode({.primary = 5, .secondary = 12}));

    struct Case {
        const char16_t* name;
        bool valid;
        i32 campaign, type, primary, secondary;
        Words professions, location, campaignLine;
        bool campaignEnabled;
        u32 gender;
    };
    // The three composed lines: text 455 around text 511 for a character with a key, the same text
    // around map 2's name, and text 767 joining professions 2 and 4. All end in 10, the male form.
    const Words kKeyLocation = roottest::W(
        TextAppendId(TextEncodeIdArgs(455, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(511))}), 10));
    const Words kMapLocation = roottest::W(
        TextAppendId(TextEncodeIdArgs(455, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(2002))}), 10));
    const Words kBoth = roottest::W(TextAppendId(
        TextEncodeIdArgs(767, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(ConstProfessionName(2))),
                               TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TextEncodeId(ConstProfessionName(4)))}),
        10));
    // The order of the rows matters: one panel shows them all, and a line it does not rewrite
    // keeps the text of an earlier row. "No Map" is female, yet its location still ends in 10 from
    // "Ann Bell". "No Job" hides the campaign line, and the text kept there still ends in 11 from
    // "No Map".
    const Case cases[] = {
        // Layout 3 counts as not valid: only the fallback line.
        {u"Old Form", false, -1, 0, 11, 11, {}, {}, {}, false, 11},
        {u"Ann Bell", true, 2, 0, 3, 0, Id(ConstProfessionName(3), 10), kMapLocation, Id(ConstChapterText2(2), 10),
         true, 10},
        // Map 0 without a key: the location line stays as it was.
        {u"No Map", true, 1, 0, 3, 0, Id(ConstProfessionName(3), 11), kMapLocation, Id(ConstChapterText2(1), 11), true,
         11},
        // Campaign 6 has no text: the line keeps the last one.
        {u"Two Jobs", true, 6, 0, 2, 4, kBoth, kKeyLocation, Id(ConstChapterText2(1), 11), true, 10},
        {u"No Job", true, 1, 1, 0, 0, Id(3, 10), kKeyLocation, Id(ConstChapterText2(1), 11), false, 10},
        {u"Odd Second", true, 1, 0, 5, 12, Id(ConstProfessionName(5), 10), kKeyLocation, Id(ConstChapterText2(1), 10),
         true, 10},
    };
    const FrHandle info = Open(UI_CHSEL_INFO, UiChInfoProc, cases[0].name);
    ASSERT_TRUE(info);
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.name));
        // Switches the same panel to the next character. The first row sets the name the panel was
        // opened with, which must work as well.
        FrFrameSend(info, UI_CHINFO_SET_NAME, reinterpret_cast<FrParam>(c.name), 0);
        EXPECT_EQ(Ask(info, UI_CHINFO_VALID), c.valid ? 1 : 0);
        EXPECT_EQ(Ask(info, UI_CHINFO_CAMPAIGN), c.campaign);
        EXPECT_EQ(Ask(info, UI_CHINFO_TYPE), c.type);
        EXPECT_EQ(Ask(info, UI_CHINFO_PRIMARY), c.primary);
        EXPECT_EQ(Ask(info, UI_CHINFO_SECONDARY), c.secondary);
        EXPECT_EQ(Stored(Sub(info, UI_CHINFO_LINE_NAME)),
                  roottest::W(TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, c.name)})));
        EXPECT_EQ(FrFrameIsShown(Sub(info, UI_CHINFO_LINE_INVALID)) != 0, !c.valid);
        // These four lines follow validity alone; the campaign line also depends on the type and
        // is checked on its own.
        for (u32 id : {UI_CHINFO_LINE_LEVEL, UI_CHINFO_LINE_LOCATION, UI_CHINFO_LINE_PROFESSIONS, UI_CHINFO_LINE_TYPE})
            EXPECT_EQ(FrFrameIsShown(Sub(info, id)) != 0, c.valid) << id;
        EXPECT_EQ(FrFrameIsShown(Sub(info, UI_CHINFO_LINE_CAMPAIGN)) != 0, c.campaignEnabled);
        if (!c.valid) {
            EXPECT_EQ(Stored(Sub(info, UI_CHINFO_LINE_INVALID)), Id(460, c.gender));
            // The remaining lines are hidden for such a character, so their text is not compared.
            continue;
        }
        EXPECT_EQ(Stored(Sub(info, UI_CHINFO_LINE_PROFESSIONS)), c.professions);
        EXPECT_EQ(Stored(Sub(info, UI_CHINFO_LINE_LOCATION)), c.location);
        EXPECT_EQ(Stored(Sub(info, UI_CHINFO_LINE_CAMPAIGN)), c.campaignLine);
        EXPECT_EQ(Stored(Sub(info, UI_CHINFO_LINE_TYPE)), Id(c.type ? 457 : 456, c.gender));
    }
    // Measure: at least 256 by 140 however little the lines need.
    FrSize size{};
    FrFrameMeasure(&size, info, FrSize{1000, 1000});
    EXPECT_GE(size.width, 256.0f);
    EXPECT_GE(size.height, 140.0f);
}

// ------------------------------------------------------------ dialogs

TEST_F(PartsTest, DeleteAppearsOnlyForTheNormalisedName) {
    // Typed and real names are compared without regard to case, with outer spaces dropped and
    // inner runs reduced to one: "  Mira   Tosk " matches. A hyphen does not count as a space, and
    // a shorter or longer name does not match.
    struct Case {
        const char16_t* typed;
        bool shown;
    };
    const Case cases[] = {
        {u"", false},           {u"mira tosk", true}, {u"  Mira   Tosk ", true}, {u"Mira Tos", false},
        {u"MIRA TOSK", true},   {u"Mira Tosk", true}, {u"Mira Tosk Two", false}, {u"Mira-Tosk", false},
    };
    const FrHandle d = Open(UI_CHSEL_DELETE_DIALOG, UiChDeleteProc, u"Mira Tosk");
    ASSERT_TRUE(d);
    // Nothing has been typed yet, so the dialog must open with its button out of input.
    EXPECT_FALSE(Usable(d, UI_CHDEL_DELETE));
    for (const Case& c : cases) {
        Type(Sub(d, UI_CHDEL_EDIT), c.typed);
        EXPECT_EQ(Usable(d, UI_CHDEL_DELETE), c.shown) << U8(c.typed);
    }
    // The edit still holds "Mira-Tosk" from the last row, so the name in the note must be the one
    // the dialog was opened with and not the typed text.
    Note(d, UI_CHDEL_DELETE, 6);
    EXPECT_EQ(W().notes, (Lines{"15:6 Mira Tosk"}));
    EXPECT_FALSE(Sub(parent, UI_CHSEL_DELETE_DIALOG));
    const FrHandle again = Open(UI_CHSEL_DELETE_DIALOG, UiChDeleteProc, u"Mira Tosk");
    // Cancelling reports code 7 without a name and closes the dialog just as deleting does.
    Note(again, UI_CHDEL_CANCEL, 6);
    EXPECT_EQ(W().notes.back(), "15:7");
    EXPECT_FALSE(Sub(parent, UI_CHSEL_DELETE_DIALOG));
}

TEST_F(PartsTest, FreeRenameRefusesTheOldNameAndSurvivesAMismatchedCompletion) {
    struct Case {
        const char16_t* proposed;
        u32 acceptable;
        bool shown;
    };
    // The accepted name comes last on purpose: the steps after the loop press Rename with "Ann
    // Rowe" still proposed.
    const Case cases[] = {
        {u"Ann Bell", 1, false},  // the old name
        {u"Ann Rowe", 0, false},
        {u"Ann Rowe", 1, true},
    };
    const FrHandle d = Open(UI_CHSEL_RENAME_REQUIRED, UiChRenameProc, u"Ann Bell");
    ASSERT_TRUE(d);
    for (const Case& c : cases) {
        W().proposed = c.proposed;
        W().acceptable = c.acceptable;
        // The dialog reads the proposal and its validity from the name entry on this notice, so
        // both answers are set first.
        Note(d, UI_CHREN_ENTRY, UI_NAME_CHANGED);
        EXPECT_EQ(Usable(d, UI_CHREN_RENAME), c.shown) << U8(c.proposed) << c.acceptable;
        EXPECT_TRUE(Usable(d, UI_CHREN_CANCEL));
    }
    Note(d, UI_CHREN_RENAME, 6);
    // The wait box, child 2, is created before the request goes out, so a reply always finds the
    // dialog waiting.
    EXPECT_EQ(W().log, (Lines{"create 2", "rename Ann Bell Ann Rowe"}));
    // Drawn under its wait box, out of input.
    EXPECT_TRUE(FrFrameIsShown(d));
    EXPECT_FALSE(FrFrameIsEnabled(d));
    EXPECT_FALSE(Usable(d, UI_CHREN_CANCEL));
    // Names that are not the dialog's: a failure, the dialog stays.
    Event(d, GC_EVENT_RENAME_CHARACTER, 0, u"Ann Bell", u"Someone Else");
    EXPECT_FALSE(Sub(d, UI_CHREN_WAIT));
    EXPECT_TRUE(FrFrameIsEnabled(d));
    EXPECT_TRUE(Usable(d, UI_CHREN_CANCEL));
    // The result was 0, a success, but the new name differs from the one asked for, so it is
    // reported as an error and the parent hears nothing.
    EXPECT_EQ(W().log.back(), "error 3 event 37");
    EXPECT_TRUE(W().notes.empty());
    // An event nobody waits for changes nothing.
    Event(d, GC_EVENT_RENAME_CHARACTER, 0, u"Ann Bell", u"Ann Rowe");
    EXPECT_TRUE(W().notes.empty());
    // Refused, then cancelled in the wait box, then done.
    Note(d, UI_CHREN_RENAME, 6);
    Event(d, GC_EVENT_RENAME_CHARACTER, 9, u"Ann Bell", u"Ann Rowe");
    EXPECT_EQ(W().log.back(), "error 3 event 37");
    // From here three lines are expected: the wait box, the request and "cancel 19". The cancelled
    // reply must add no error, as the user asked for it.
    const size_t lines = W().log.size();
    Note(d, UI_CHREN_RENAME, 6);
    Note(d, UI_CHREN_WAIT, 7);
    EXPECT_EQ(W().log.back(), "cancel 19");
    Event(d, GC_EVENT_RENAME_CHARACTER, GC_RESULT_CANCELLED, u"Ann Bell", u"Ann Rowe");
    EXPECT_EQ(W().log.size(), lines + 3);  // the wait box, the request and its cancel only
    EXPECT_TRUE(Sub(parent, UI_CHSEL_RENAME_REQUIRED));
    // A cancelled request leaves the dialog ready for another. With both names right and result 0,
    // it reports the pair and closes.
    Note(d, UI_CHREN_RENAME, 6);
    Event(d, GC_EVENT_RENAME_CHARACTER, 0, u"Ann Bell", u"Ann Rowe");
    EXPECT_EQ(W().notes, (Lines{"20:6 Ann Bell>Ann Rowe"}));
    EXPECT_FALSE(Sub(parent, UI_CHSEL_RENAME_REQUIRED));
}

TEST_F(PartsTest, PaidRenameNeedsTheOldNameTypedAndARenameLeft) {
    struct Case {
        // Rename needs three things: a rename left, the old name typed, and a proposal that
        // differs from it. Image 1 marks a condition that is met and 3 one that is not, so each
        // row shows which of them held the button back.
        u32 bought, used;
        const char16_t* typed;
        const char16_t* proposed;
        bool shown;
        i32 leftImage, matchImage;
    };
    const Case cases[] = {
        {1, 0, u"", u"Ann Rowe", false, 1, 3},
        {1, 0, u"ann  bell", u"Ann Rowe", true, 1, 1},
        {1, 0, u"Ann Bel", u"Ann Rowe", false, 1, 3},
        {1, 0, u"Ann Bell", u"Ann Bell", false, 1, 1},
        {2, 2, u"Ann Bell", u"Ann Rowe", false, 3, 1},
        {1, 3, u"Ann Bell", u"Ann Rowe", false, 3, 1},  // more used than bought: none left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.typed) + "/" + U8(c.proposed) + " " + N(c.bought) + "-" + N(c.used));
        // Left is bought minus used, but not below 0. For 1 bought and 3 used, a plain unsigned
        // difference would wrap to a huge number and offer the rename.
        W().services[UI_CHREN_SERVICE_RENAMES] = c.bought;
        W().renamesUsed = c.used;
        W().proposed = c.proposed;
        const FrHandle d = Open(UI_CHSEL_RENAME_DIALOG, UiChPaidRenameProc, u"Ann Bell");
        ASSERT_TRUE(d);
        Type(Sub(d, UI_CHREN_PAID_OLD), c.typed);
        EXPECT_EQ(Usable(d, UI_CHREN_RENAME), c.shown);
        EXPECT_EQ(Image(d, UI_CHREN_PAID_LEFT_IMAGE), c.leftImage);
        EXPECT_EQ(Image(d, UI_CHREN_PAID_MATCH_IMAGE), c.matchImage);
        // The caption beside each image has to change with it: 87734 while a rename is left and
        // 87733 when none is.
        EXPECT_EQ(Stored(Sub(d, UI_CHREN_PAID_LEFT_TEXT)), roottest::W(TextEncodeId(c.leftImage == 1 ? 87734 : 87733)));
        EXPECT_EQ(Stored(Sub(d, UI_CHREN_PAID_MATCH_TEXT)),
                  roottest::W(TextEncodeId(c.matchImage == 1 ? 87736 : 87735)));
        // The next row opens a dialog with the same id, so this one is fully released first.
        FrFrameDestroy(d);
        FrHandleReleaseDeferred();
    }
    // Confirmed once more, then done: one more rename used.
    W().services[UI_CHREN_SERVICE_RENAMES] = 2;
    W().renamesUsed = 1;
    W().log.clear();
    const FrHandle d = Open(UI_CHSEL_RENAME_DIALOG, UiChPaidRenameProc, u"Ann Bell");
    Type(Sub(d, UI_CHREN_PAID_OLD), u"Ann Bell");
    Note(d, UI_CHREN_RENAME, 6);
    EXPECT_TRUE(Sub(d, UI_CHREN_PAID_CONFIRM));
    // Pressing Rename only opens the confirmation; no request may be sent before the user has
    // answered it.
    EXPECT_TRUE(W().log.empty());
    Note(d, UI_CHREN_PAID_CONFIRM, 11);
    EXPECT_EQ(W().log, (Lines{"create 2", "paid Ann Bell Ann Rowe"}));
    Event(d, GC_EVENT_RENAME_CHARACTER2, 0, u"Ann Bell", u"Ann Rowe");
    EXPECT_EQ(W().notes, (Lines{"19:6 Ann Bell>Ann Rowe"}));
    // The dialog itself counts the rename as used once the reply is in, which brings the number
    // left from 1 to 0.
    EXPECT_EQ(W().renamesUsed, 2u);
    EXPECT_EQ(UiChRenamesLeft(), 0u);
}

// The screen with the real dialogs: a paid rename that uses the last one
// hides the Rename button; the selection shows the new name.
TEST_F(PartsTest, ScreenHidesRenameAfterTheLastPaidRename) {
    Add(u"Ann Bell", Encode({}));
    // Starts from the default operations and replaces those that reach the login layer, the
    // settings or the system. Static, because the screen is given its address and goes on using
    // it.
    static UiChSelectOps ops = *UiChSelectDefaultOps();
    // Index i is the i-th name in alphabetical order, and an index past the end returns 0, which
    // ends the screen's list.
    ops.characterGet = [](u32 i, GcCharacter* out) -> u32 {
        if (i >= W().chars.size())
            return 0;
        auto it = W().chars.begin();
        std::advance(it, i);
        *out = it->second;
        return 1;
    };
    // A null name asks for the default character, which is "Ann Bell" here.
    ops.characterFind = [](const char16_t* name, GcCharacter* out) {
        return kParts.characterFind(name ? name : u"Ann Bell", out);
    };
    ops.serviceCount = kParts.serviceCount;
    ops.renamesUsed = kParts.renamesUsed;
    ops.homeRegion = [] { return i32(0); };
    ops.promotionRequest = [] { W().log.push_back("promotion"); };
    ops.sortGet = [] { return i32(1); };
    ops.sortSet = [](i32) {};
    ops.playClick = [] {};
    ops.openUrl = [](u32 page) { W().log.push_back("url " + N(page)); };
    ops.childProc = [](u32 id) -> FrMsgProc {
        // The four children under test get their real procedures; the others become plain frames
        // that just log their creation.
        switch (id) {
        case UI_CHSEL_SELECTOR:
        case UI_CHSEL_INFO:
        case UI_CHSEL_RENAME_DIALOG:
        case UI_CHSEL_PURCHASE:
            return UiChSelectDefaultOps()->childProc(id);
        default:
            return PlainProc;
        }
    };
    UiChSelectSetOps(&ops);
    // One rename bought and none used, so the button starts enabled and the paid rename below
    // takes the last one.
    W().services[UI_CHREN_SERVICE_RENAMES] = 1;
    W().proposed = u"Ann Rowe";
    const FrHandle screen = FrFrameCreate(parent, 0x80, 1, UiCharSelectProc, 0, nullptr);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(FrFrameIsEnabled(Sub(screen, UI_CHSEL_RENAME)));
    Note(screen, UI_CHSEL_RENAME, 6);
    const FrHandle d = Sub(screen, UI_CHSEL_RENAME_DIALOG);
    ASSERT_TRUE(d);
    Type(Sub(d, UI_CHREN_PAID_OLD), u"Ann Bell");
    Note(d, UI_CHREN_RENAME, 6);
    Note(d, UI_CHREN_PAID_CONFIRM, 11);
    // The characters are changed before the event is sent, because the screen may look up the new
    // name while handling it.
    W().chars[u"Ann Rowe"] = Char(u"Ann Rowe", Encode({}));  // the login layer renamed it
    W().chars.erase(u"Ann Bell");
    Event(d, GC_EVENT_RENAME_CHARACTER2, 0, u"Ann Bell", u"Ann Rowe");
    EXPECT_FALSE(Sub(screen, UI_CHSEL_RENAME_DIALOG));
    // The button is hidden by taking it out of input and setting its alpha to 0, so both are
    // checked.
    EXPECT_FALSE(FrFrameIsEnabled(Sub(screen, UI_CHSEL_RENAME)));
    EXPECT_EQ(FrFrameGetAlpha(Sub(screen, UI_CHSEL_RENAME)), 0.0f);
    char16_t name[20];
    // The new name has to reach the selector's card as well as the information panel, which keep
    // their own copies of what they show.
    ASSERT_TRUE(UiChSelectorItemName(Sub(screen, UI_CHSEL_SELECTOR), 0, name));
    EXPECT_EQ(U8(name), "Ann Rowe");
    EXPECT_EQ(Stored(Sub(Sub(screen, UI_CHSEL_INFO), UI_CHINFO_LINE_NAME)),
              roottest::W(TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, u"Ann Rowe")})));
    // The promotion reply creates the panel; a click on it opens the store.
    EXPECT_EQ(std::count(W().log.begin(), W().log.end(), "promotion"), 1);
    // Zero flags give headline 33141, as the reply names no particular offer.
    const u32 reply[2] = {0, 0};
    FrAppEventRecord e{GC_EVENT_REQUEST_25, 0, sizeof reply, reply};
    FrMsgSendTop(FrHandleToRecord(screen), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    const FrHandle panel = Sub(screen, UI_CHSEL_PURCHASE);
    ASSERT_TRUE(panel);
    EXPECT_EQ(Stored(Sub(panel, UI_CHPROMO_HEADLINE)), roottest::W(TextEncodeId(33141)));
    // The button field is 0, the left button.
    FrMouseMsg m{0, 0, 1, 1, 1, 1, 0};
    FrMsgSendTop(FrHandleToRecord(panel), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
    EXPECT_EQ(W().log.back(), "url 48");
    // The screen goes before its operations are reset, and the reset keeps them from reaching
    // later tests.
    FrFrameDestroy(screen);
    FrHandleReleaseDeferred();
    UiChSelectSetOps(nullptr);
}

// ------------------------------------------------------------ promotion panel

TEST_F(PartsTest, PromotionChoicesFollowThePythonTable) {
    // Ten chosen values and the 20 single bits make 30 rows. The combinations show which flag wins
    // when several are set, which single bits cannot.
    std::vector<u32> flags = {0, 0x1, 0x2, 0x400, 0x4 | 0x800, 0x100, 0x100 | 0x20, 0x4000 | 0x8000, 0x8000, 0x10000};
    for (u32 bit = 0; bit < 20; ++bit)
        flags.push_back(1u << bit);
    std::string cmd = TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tools/ui/promo_table.py'";
    for (u32 f : flags)
        cmd += " " + N(f);
    std::string text;
    // The script gets all flags in one run and prints one line for each, in the order given. Its
    // exit code is not looked at, since a failed run gives the wrong number of lines.
    TestPyCommand(cmd, &text);
    std::vector<std::string> expected;
    std::istringstream lines(text);
    // Reading a line strips its end, so it is put back to match the string formatted below.
    for (std::string line; std::getline(lines, line);)
        expected.emplace_back(line + "\n");
    ASSERT_EQ(expected.size(), flags.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        UiChPromoTexts t{};
        UiChPromoTextsFor(flags[i], &t);
        UiChPromoPicture pic{};
        UiChPromoPictureFor(flags[i], &pic);
        const FrSize size = UiChPromoMeasure(flags[i]);
        char got[256];
        // Eleven numbers in the script's order: flags, headline, body, the six values of the
        // picture and the panel's size cut to whole numbers. A change to either side's order has
        // to be made on both.
        std::snprintf(got, sizeof got, "%u %u %u %u %u %u %u %u %u %d %d\n", flags[i], t.headline, t.body, pic.file,
                      pic.x, pic.y, pic.width, pic.height, pic.textureSize, int(size.width), int(size.height));
        EXPECT_EQ(got, expected[i]);
    }
}

TEST_F(PartsTest, PromotionPanelTextsAndClicks) {
    struct Case {
        u32 flags;
        u32 headline, body;  // 0: none
    };
    const Case cases[] = {{0x1, 33141, 0}, {0x2000, 88093, 88094}, {0x20 | 0x4, 78771, 78769}};
    for (const Case& c : cases) {
        const FrHandle panel = FrFrameCreate(parent, 0, UI_CHSEL_PURCHASE, UiChPromoProc, 0, nullptr);
        ASSERT_TRUE(panel);
        // The panel is created without flags and gets them by message, so its texts must be set at
        // that point.
        FrFrameSend(panel, UI_CHPROMO_MSG_FLAGS, c.flags, 0);
        EXPECT_EQ(Stored(Sub(panel, UI_CHPROMO_HEADLINE)), roottest::W(TextEncodeId(c.headline))) << c.flags;
        EXPECT_EQ(Stored(Sub(panel, UI_CHPROMO_BODY)), c.body ? roottest::W(TextEncodeId(c.body)) : Words{})
            << c.flags;
        FrSize size{};
        FrFrameMeasure(&size, panel, FrSize{1000, 1000});
        EXPECT_EQ(size.width, UiChPromoMeasure(c.flags).width);
        W().notes.clear();
        // The panel's button and a left click on the panel itself both report code 6. The right
        // click after them must add nothing, which leaves two notes.
        Note(panel, UI_CHPROMO_BUTTON, 6);
        FrMouseMsg m{0, 0, 1, 1, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(panel), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
        m.button = 1;  // the right button opens nothing
        FrMsgSendTop(FrHandleToRecord(panel), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
        EXPECT_EQ(W().notes, (Lines{"9:6", "9:6"}));
        FrFrameDestroy(panel);
        FrHandleReleaseDeferred();
    }
}

// ------------------------------------------------------------ selector

u32 CardListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    case UI_CARD_ADD:
        // The list keeps just the materials, since the selector's work shows in which material
        // each card has.
        W().cards.push_back(reinterpret_cast<const UiCardAddRecord*>(wparam)->material);
        return 0;
    case UI_CARD_CLEAR:
        W().cards.clear();
        return 0;
    // Every card is reported as in view, so each update has to draw a portrait for every one of
    // them.
    case UI_CARD_IN_VIEW:
        *reinterpret_cast<u32*>(lparam) = 1;
        return 0;
    case UI_CARD_MATERIAL: {
        const auto* r = reinterpret_cast<const UiCardMaterialRecord*>(wparam);
        // The checked access makes an index outside the list throw instead of writing past it.
        W().cards.at(r->index) = r->material;
        return 0;
    }
    case UI_CARD_SELECTED:
        *reinterpret_cast<i32*>(lparam) = W().selected;
        return 0;
    case UI_CARD_SELECT:
        W().selected = i32(wparam);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

const UiChSelectorOps kSelectorOps = {
    CardListProc,
    [](u32) { return W().deviceSetting; },
    [](u32) {
        // Targets are remembered in the order they are made, which gives each its slot number.
        const HGrTexture t = FrGr().buildColorTexture(0xFF000000, 0);
        W().targets.push_back(t);
        return t;
    },
    [](HGrTexture t, u32) {
        // Finds the slot of the texture being drawn into. A null texture, or one not made here, is
        // not recorded.
        for (u32 i = 0; t && i < W().targets.size(); ++i)
            if (W().targets[i] == t)
                W().targetSlots.push_back(i);
    },
    [] { return GrDeviceFlushScene(FrGr().deviceDefault()); },
    [](const float eye[3], const float*) { W().eyes.push_back({eye[0], eye[1], eye[2]}); },
};

class SelectorTest : public PartsTest {
protected:
    void SetUp() override {
        PartsTest::SetUp();
        GrModelQueueStartup();  // a flushed picture lets its models go
        UiChSelectorSetOps(&kSelectorOps);
    }
    void TearDown() override {
        // The selector goes while its operations and the world still exist, ahead of the parent
        // that the base class destroys.
        if (selector)
            FrFrameDestroy(selector);
        FrHandleReleaseDeferred();  // the pool's targets went with it
        PartsTest::TearDown();
    }
    // Adds cards "Card A", "Card B" and so on, with maps 0 to 3 in turn. The card at emptyAt has
    // neither character nor model; the default matches no index.
    void Fill(u32 count, u32 emptyAt = ~0u) {
        selector = FrFrameCreate(parent, 0, UI_CHSEL_SELECTOR, UiChSelectorProc, 0, nullptr);
        for (u32 i = 0; i < count; ++i) {
            const std::u16string name = u"Card " + std::u16string(1, char16_t(u'A' + i));
            // The record lives for one pass of the loop, so the selector has to copy what it wants
            // to keep.
            const GcCharacter c = Char(name.c_str(), Encode({.map = i % 4}));
            CUiChModel* model = UiChModelCreate();
            const UiChSelectorCard card{i == emptyAt ? nullptr : &c, i == emptyAt ? nullptr : model};
            FrFrameSend(selector, UI_CHSELECTOR_ADD, reinterpret_cast<FrParam>(&card), 0);
            // Gives up the test's own reference, so the model lives on only as long as the
            // selector holds one.
            UiChModelRelease(model);
        }
    }
    void Update() { FrMsgSendTop(FrHandleToRecord(selector), FR_MSG_UPDATE, 0, 0); }
    FrHandle selector = 0;
};

TEST_F(SelectorTest, RegionPictureByTheLastMap) {
    std::vector<u8> bad = {9, 9, 9};
    struct Case {
        std::vector<u8> blob;
        u32 file;
    };
    // The picture follows the region of the last map: map 1 lies in region 10 + 1 = 11. A summary
    // that cannot be decoded, an unknown map or a region without a picture falls back to region 7,
    // file 164404.
    const Case cases[] = {
        {bad, 164404},                              // undecodable: region 7
        {Encode({.map = 900}), 164404},             // beyond the compiled maps
        {Encode({.map = 1}), 164412},               // region 11
        {Encode({.map = 2}), 256676},               // region 12
        {Encode({.map = 3}), 164404},               // region 40: 7
        {Encode({.map = 5}), 164404},               // a map the tables lack
    };
    for (const Case& c : cases) {
        const GcCharacter record = Char(u"Any", c.blob);
        EXPECT_EQ(UiChSelectorBackground(&record), c.file) << c.blob.size();
    }
}

TEST_F(SelectorTest, MoreCardsThanTargetsReuseSlotsInOneUpdate) {
    Fill(10);
    ASSERT_EQ(W().cards.size(), 10u);
    ASSERT_EQ(W().targets.size(), UI_CHSELECTOR_POOL);
    // Before the first update no portrait has been drawn, so all ten cards share one blank
    // material.
    const HGrMaterial blank = W().cards[0];
    for (HGrMaterial m : W().cards)
        EXPECT_EQ(m, blank);
    // Drops what was recorded while the selector was being filled, so the list below holds one
    // update alone.
    W().targetSlots.clear();
    Update();
    // Slots are handed out in a ring of eight that starts at 1: card i gets (i + 1) % 8. Card 7
    // wraps to slot 0 and card 8 to slot 1, which is why cards 0 and 8 end up with the same
    // material.
    EXPECT_EQ(W().targetSlots, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
    EXPECT_EQ(W().cards[0], W().cards[8]);
    EXPECT_NE(W().cards[0], W().cards[1]);
    EXPECT_NE(W().cards[0], blank);
    // Models without the head point are framed around (0, 0, -60).
    ASSERT_FALSE(W().eyes.empty());
    EXPECT_NEAR(W().eyes[0][0], 0.0f, 1e-4);
    EXPECT_NEAR(W().eyes[0][1], 77.07708f, 1e-4);
    EXPECT_NEAR(W().eyes[0][2], -60 + 27.727728f, 1e-4);
    // Portraits leave the transform stacks as they found them, however many.
    for (u32 i = 0; i < 30; ++i)
        Update();
    // One update above and 30 in the loop, with ten portraits each, make 310: every card is drawn
    // again on every update.
    EXPECT_EQ(W().eyes.size(), 310u);
}

TEST_F(SelectorTest, RemovedCharacterKeepsAnEmptyCard) {
    Fill(3, 1);
    char16_t name[20];
    // An empty card is still an item: the call succeeds with an empty name. Only an index past the
    // last card, 3 here, makes it fail.
    ASSERT_TRUE(UiChSelectorItemName(selector, 1, name));
    EXPECT_EQ(U8(name), "");
    Update();
    // Card 1 has no character, so even after an update its material is the blank one and can serve
    // as the reference.
    const HGrMaterial blank = W().cards[1];
    EXPECT_NE(W().cards[0], blank);
    // Dropping a character empties its card but leaves it in the list. Later cards keep their
    // index, so "Card C" is still item 2.
    FrFrameSend(selector, UI_CHSELECTOR_DROP, reinterpret_cast<FrParam>(u"Card A"), 0);
    EXPECT_EQ(W().cards.size(), 3u);
    EXPECT_EQ(W().cards[0], blank);
    ASSERT_TRUE(UiChSelectorItemName(selector, 0, name));
    EXPECT_EQ(U8(name), "");
    ASSERT_TRUE(UiChSelectorItemName(selector, 2, name));
    EXPECT_EQ(U8(name), "Card C");
    EXPECT_FALSE(UiChSelectorItemName(selector, 3, name));
    // Selection by name, and a picked card names its character.
    FrFrameSend(selector, UI_CHSELECTOR_SELECT, reinterpret_cast<FrParam>(u"Card C"), 0);
    EXPECT_EQ(W().selected, 2);
    // An unknown name must leave the selection where it was.
    FrFrameSend(selector, UI_CHSELECTOR_SELECT, reinterpret_cast<FrParam>(u"Nobody"), 0);
    EXPECT_EQ(W().selected, 2);
    // The second number is the picked card's index. The selector adds the name for its parent,
    // which gives "21:7 Card C 2".
    UiCardSelectNote pick{1, 2};
    Note(selector, 0, UI_CARD_NOTE_SELECT, reinterpret_cast<FrParam>(&pick));
    EXPECT_EQ(W().notes, (Lines{"21:7 Card C 2"}));
    const UiChRenamePair pair{u"Card C", u"Card Z"};
    // A rename looks the card up by its old name and keeps its place in the list.
    FrFrameSend(selector, UI_CHSELECTOR_RENAME, reinterpret_cast<FrParam>(&pair), 0);
    ASSERT_TRUE(UiChSelectorItemName(selector, 2, name));
    EXPECT_EQ(U8(name), "Card Z");
}

TEST_F(SelectorTest, WithoutRenderTargetsCardsKeepTheBlankImage) {
    // Set before the selector is made, so no target is created, nothing is drawn on update and the
    // cards go on sharing one material.
    W().deviceSetting = 0;
    Fill(3);
    Update();
    EXPECT_TRUE(W().targets.empty());
    EXPECT_TRUE(W().targetSlots.empty());
    EXPECT_EQ(W().cards[0], W().cards[2]);
}

}  // namespace
}  // namespace UiChPartsTest
