// The browser list, the save window and the manage pages over a real
// template tree in a temporary documents folder: the order and folders of
// the list, typing and saving, moving and deleting, the chat lines that
// report them, and what lands on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Base/os/OsPath.h"
#include "Base/rtl/Str.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliHero.h"
#include "Client/CliModule.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesWindows.h"
#include "tests/TestPython.h"
#include "tests/Ui/Game/GmHudKit.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesKit.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesTreeKit.h"

namespace TemplatesWindowsTest {
namespace {

using namespace gmhudtest;
using templateskit::A;
using templateskit::kHero;
using templateskit::kOwn;
using templateskit::w;
namespace fs = std::filesystem;

// Everything but the primary profession is zero: no secondary, no attributes and an empty bar.
// SetUp gives the own character the same primary 3, so a file with this template is loadable for
// it until a test changes one side.
const SkillTemplate kSkill = [] {
    SkillTemplate t{};
    t.primary = 3;
    return t;
}();

// Fixture that writes a fresh template tree for each test and lets the real template service read
// it, while the agents, the chat and the log stay scripted. The tests look at three places: the
// frames, w.chat or w.log, and the files on disk.
class TemplateWindows : public HudTest {
protected:
    void SetUp() override {
        AcctCliRegisterSlot();
        HudTest::SetUp();
        // Has to follow the base SetUp, because the tree wraps m_layer and installs the wrapper as
        // the file layer. It also fills in the documents path, so no template file can be written
        // before this call.
        m_tree.Start(&m_layer);
        // The names are chosen for the sort order: 9 against 10 for numbers, "a" against "B" for
        // case, and two levels of folders. Writing a file creates its parent folders, so Arena and
        // Arena/Deep need no step of their own.
        for (const char* name : {"Top", "B", "Build9", "Build10", "a", "Arena/Build1", "Arena/Deep/Two"})
            m_tree.Skills(name, kSkill);
        // A file with the right extension whose text does not decode. The scan still lists it, but
        // an agent cannot load it.
        m_tree.Write(Skills("Broken"), "not a code");
        // No template lies in this folder, so it only appears in the list if the scan reports
        // folders for themselves and not through their files.
        fs::create_directories(m_tree.Folder(0, "Empty"));
        scope = new templateskit::Scope;
        TemplatesNeighbours& n = templateskit::UseTheService();
        // A request is only logged, for example "request 7" for inventory 7, and nothing answers
        // it. Together with the reader below, which returns 0, a window that needs equipment stays
        // waiting until a test sends an event.
        n.requestEquipment = [](u32 inventory) { w.log.push_back("request " + std::to_string(inventory)); };
        n.equipment = [](u32, EquipmentTemplate*) { return 0u; };
        TemplatesSetNeighbours(&n);
        A(kOwn).primary = 3;
    }
    // The base teardown runs while the scripted world and the preferences are still in place, and
    // the scope goes last. The folder on disk outlives this method: m_tree removes it when the
    // fixture object is destroyed.
    void TearDown() override {
        HudTest::TearDown();
        PrSetNeighbours(nullptr);
        PrTestReset();
        delete scope;
    }

public:
    std::string Skills(const std::string& rel) const { return m_tree.File(0, rel); }
    // Creates a bare list without a window around it and tells it the agent first, then the type.
    // Agent 0 stands for nobody, and then no line is grey, not even a file that does not decode.
    FrHandle List(u32 type, u32 agent) {
        const FrHandle list = FrFrameCreate(parent, 0, 9, TemplatesList, 0, nullptr);
        FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, agent, 0);
        FrFrameSend(list, TEMPLATES_LIST_MSG_TYPE, type, 0);
        return list;
    }
    // The lines in order; a grey template marked "~".
    static std::vector<std::string> Lines(FrHandle list) {
        std::vector<std::string> out;
        const FrHandle items = TemplatesListItems(list);
        FrHandle item = 0;
        u32 id = 0;
        // Walks by line id: the first call yields the first item and its id, and each later call
        // asks for the line after that id. An item of 0 ends the walk, so an empty list gives an
        // empty vector.
        for (CtlFrameListGetRelative(items, CTL_FRAMELIST_FIRST, 0, &item, &id); item;) {
            TArray<char16_t> name;
            FrFrameSend(item, TEMPLATES_ITEM_MSG_NAME, FrParam(&name), 0);
            // Only template lines are asked for their value, and a nonzero answer means grey.
            // Folder lines and ".." therefore never get the "~".
            const bool grey = TemplateListItemIsTemplate(id) && FrFrameSend(item, TEMPLATES_ITEM_MSG_VALUE, 0, 0);
            out.push_back(OsWideToUtf8(name.Ptr()) + (grey ? "~" : ""));
            u32 next = 0;
            // Cleared before the call so that the loop also ends if the call leaves item untouched
            // when no line follows.
            item = 0;
            CtlFrameListGetRelative(items, CTL_FRAMELIST_AFTER, id, &item, &next);
            id = next;
        }
        return out;
    }
    // Reads the answer through a pointer. An id of 0 with isTemplate 0 is the ".." line, while no
    // selection is told by isTemplate 1, so a test has to look at both fields.
    static TemplatesListSelection Selection(FrHandle list) {
        TemplatesListSelection s{};
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECTION, FrParam(&s), 0);
        return s;
    }
    // Finds a folder's id by name; the cursor of the walk is itself the id. A name that is not
    // found gives 0, which as a folder selection means "..", so a misspelt name would select the
    // parent instead of failing here.
    static u32 Folder(const char16_t* name) {
        for (u32 cursor = 0; AcctCliTemplateFolderNext(0, u"", &cursor);)
            if (!StrCmpW(AcctCliTemplateFolderName(cursor), name))
                return cursor;
        return 0;
    }
    // Finds a skill template's id by its path below the type's root, with backslashes and without
    // the extension, such as "Arena\Build1". The comparison is exact in case, and 0 means not
    // found.
    static u32 Entry(const char16_t* name) {
        for (u32 cursor = 0; AcctCliTemplateNext(0, 0, &cursor);)
            if (!StrCmpW(AcctCliTemplateName(cursor), name))
                return cursor;
        return 0;
    }
    // The flag is needed beside the id because it tells whether the id is a folder's or a
    // template's. Selecting does not open a folder; that takes a separate message.
    static void Select(FrHandle list, u32 id, u32 isTemplate) {
        const TemplatesListSelection s{id, isTemplate};
        FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&s), 0);
    }
    // A chat line as the windows post it: the type name and literals.
    static std::vector<TextWord> Chat(TextId text, const char16_t* first, const char16_t* second = nullptr) {
        // Kept in a local until the text is encoded, because the coded argument is built from a
        // pointer into it. The type is fixed to skills, and the second name is only given for
        // lines about a move.
        std::vector<TextWord> type = templateskit::Words(TemplatesTypeName(0, 0));
        const TextArg kind = TextArgCoded(TEXT_ARG_CODED_FIRST, type.data());
        return templateskit::Words(second ? TextEncodeIdArgs(text, {kind, TextArgStr(TEXT_ARG_STR_FIRST, first),
                                                                    TextArgStr(TEXT_ARG_STR_FIRST + 1, second)})
                                          : TextEncodeIdArgs(text, {kind, TextArgStr(TEXT_ARG_STR_FIRST, first)}));
    }

    // A template file read back by the independent codec, or "" when it fails.
    static std::string ReadWithPython(const std::string& file) {
        // Stays -1 if the script cannot be started, so that case also returns "". Output counts
        // only with exit status 0, so a partial print before a failure is not taken for a decoded
        // template.
        int status = -1;
        std::string decoded;
        if (std::FILE* p = ::popen((TestPython() + " '" + TL_TEST_SOURCE_DIR +
                                    "/tools/account/template_files.py' read '" + file + "'")
                                       .c_str(),
                                   "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p))
                decoded += buf;
            status = ::pclose(p);
        }
        return status == 0 ? decoded : std::string();
    }

    // Built together with the fixture, so XDG_DOCUMENTS_DIR already points to the temporary folder
    // before SetUp asks for the documents folder.
    templateskit::DiskTree m_tree;
    templateskit::Scope* scope = nullptr;
};

using Strings = std::vector<std::string>;

// Lines sort by folder, then loadable, then grey, and by name inside each group. Names put
// capitals before small letters and compare numbers by value, so Build9 precedes Build10 and "a"
// comes last. Broken ends the first list because it is the only grey line there.
TEST_F(TemplateWindows, ListSortsFoldersFirstGreysWhatCannotLoadAndWalksTheTree) {
    const FrHandle list = List(TEMPLATE_TYPE_SKILLS, kOwn);
    EXPECT_EQ(Lines(list), (Strings{"Arena", "Empty", "B", "Build9", "Build10", "Top", "a", "Broken~"}))
        << "the root has no ..";
    Select(list, Folder(u"Arena"), 0);
    FrFrameSend(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    // Inside a folder the ".." line leads, then come subfolders and templates. The names are
    // relative to the open folder: "Build1", not "Arena\Build1".
    EXPECT_EQ(Lines(list), (Strings{"..", "Deep", "Build1"}));
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS] = {};
    FrFrameSend(list, TEMPLATES_LIST_MSG_PATH, FrParam(path), 0);
    // The path carries a backslash at both ends, so a template name can be appended to it
    // directly.
    EXPECT_EQ(std::u16string(path), u"\\Arena\\");
    // Id 0 as a folder is the ".." line, so opening it leads back to the root.
    Select(list, 0, 0);
    FrFrameSend(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    EXPECT_EQ(Lines(list).front(), "Arena");

    // Another primary makes every template grey; no agent makes all loadable.
    A(kOwn).primary = 4;
    // The same agent is sent again because a changed profession alone does not tell the list
    // anything. Now all templates are grey and form one group, so Broken moves from the end to its
    // place by name, between B and Build9.
    FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, kOwn, 0);
    EXPECT_EQ(Lines(list), (Strings{"Arena", "Empty", "B~", "Broken~", "Build9~", "Build10~", "Top~", "a~"}));
    FrFrameSend(list, TEMPLATES_LIST_MSG_AGENT, 0, 0);
    EXPECT_EQ(Lines(list), (Strings{"Arena", "Empty", "B", "Broken", "Build9", "Build10", "Top", "a"}));
}

// Zed is saved at the root while the list has Arena open, and the list adds the line all the same.
// Rereading fills the list from the folder that is open, so Zed drops out and only Arena's own
// content remains.
TEST_F(TemplateWindows, ListShowsANewTemplateUntilRefilledAndKeepsTheSelection) {
    const FrHandle list = List(TEMPLATE_TYPE_SKILLS, 0);
    Select(list, Folder(u"Arena"), 0);
    FrFrameSend(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    u32 code = 0;
    ASSERT_TRUE(AcctCliSaveSkillTemplate(0, u"Zed", &kSkill, &code));
    EXPECT_EQ(Lines(list), (Strings{"..", "Deep", "Build1", "Zed"}));
    Select(list, Entry(u"Arena\\Build1"), 1);
    FrFrameSend(list, TEMPLATES_LIST_MSG_REREAD, 0, 0);
    EXPECT_EQ(Lines(list), (Strings{"..", "Deep", "Build1"}));
    // The selection is checked through the template's name and not against the earlier id, so the
    // test holds whether or not a reread hands out new ids.
    const TemplatesListSelection s = Selection(list);
    EXPECT_EQ(s.isTemplate, 1u);
    EXPECT_EQ(std::u16string(AcctCliTemplateName(s.id)), u"Arena\\Build1");
}

TEST_F(TemplateWindows, SaveWindowSelectsByTypingAndSavesWhatItIsGiven) {
    TemplateSaveParam param{};
    param.type = TEMPLATE_TYPE_SKILLS;
    param.data.skill = kSkill;
    // Differs from the 3 in every file of the tree, so the file read back below shows that the
    // window wrote the data it was given and did not keep the old Top. With agent 0 the template
    // comes from param.data.
    param.data.skill.primary = 7;
    const FrHandle win = FrFrameCreate(parent, 0, 8, TemplatesSave, FrParam(&param), nullptr);
    const FrHandle list = FrFrameGetChild(win, TEMPLATES_SAVE_LIST);
    const FrHandle edit = FrFrameGetChild(win, TEMPLATES_SAVE_NAME);
    // The window looks for a matching line when it gets the change notice, so the helper sends
    // that notice to the edit's parent after setting the text.
    const auto type = [&](const char16_t* text) {
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    };
    char16_t name[TEMPLATE_FOLDER_PATH_CHARS];
    // A trailing backslash marks the text as a folder name, and case is ignored: "arena\" finds
    // Arena.
    type(u"arena\\");
    TemplatesListSelection s = Selection(list);
    EXPECT_EQ(s.id, Folder(u"Arena"));
    EXPECT_EQ(s.isTemplate, 0u);
    CtlEditGetText(edit, TEMPLATE_FOLDER_PATH_CHARS, name);
    EXPECT_EQ(std::u16string(name), u"") << "a chosen folder clears the name";
    // Enter opens the chosen folder; there ".." is the parent item.
    FrFrameNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS] = {};
    FrFrameSend(list, TEMPLATES_LIST_MSG_PATH, FrParam(path), 0);
    EXPECT_EQ(std::u16string(path), u"\\Arena\\");
    type(u"..\\");
    s = Selection(list);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.isTemplate, 0u);
    FrFrameNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);
    // The same text that chose the parent inside Arena finds nothing at the root. Only isTemplate
    // tells the two results apart, since 0 there would mean the ".." line.
    type(u"..\\");
    s = Selection(list);
    EXPECT_EQ(s.isTemplate, 1u) << "the root has no parent: no selection";
    // Without a name Save is away: activating a line saves nothing.
    type(u"");
    // The notice carries a line id, which packs the entry and the template flag together, and not
    // the bare entry id.
    FrFrameNotifyParent(list, TEMPLATES_LIST_ACTIVATED, TemplateListItemId(Entry(u"Top"), true), 0);
    EXPECT_TRUE(w.chat.empty());
    // Templates are matched without regard to case as well, and the existing entry becomes the
    // selection. That is why the chat line below names "Top" and not the typed "TOP".
    type(u"TOP");
    s = Selection(list);
    EXPECT_EQ(std::u16string(AcctCliTemplateName(s.id)), u"Top");
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(win, TEMPLATES_SAVE_SAVE)));

    // Activating a template saves over it under its own name.
    FrFrameNotifyParent(list, TEMPLATES_LIST_ACTIVATED, TemplateListItemId(s.id, true), 0);
    ASSERT_EQ(w.chat.size(), 1u);
    EXPECT_EQ(w.chat[0].second, Chat(TEMPLATES_TEXT_SAVED, u"Top"));
    // Closing shows up as a broadcast in the log. The frame itself is still there afterwards,
    // which lets the cases below go on using the same window.
    EXPECT_EQ(w.log.back(), "broadcast 100001b2 6") << "the window closes";
    const std::string decoded = ReadWithPython(Skills("Top"));
    // Searching backwards from position 0 makes this a test of the start of the text: primary 7,
    // secondary 0 and no attributes.
    EXPECT_EQ(decoded.rfind("skill 7 0 0", 0), 0u) << decoded;

    // Invalid characters only: a bad name, and the window closes all the same;
    // dots, colons and a leading backslash stay below the root.
    struct Case {
        const char16_t* typed;
        std::vector<TextWord> line;
        const char* file;
    };
    // The chat line and the file name are cleaned differently. For "\x:y.z" the chat drops only
    // the leading backslash and says "x:y.z", while the file also loses the colon and the dot and
    // becomes xyz.txt. A null file means there is none to look for.
    const Case cases[] = {
        {u"*?:", Chat(TEMPLATES_TEXT_NOT_SAVED, u"*?:"), nullptr},
        {u"\\x:y.z", Chat(TEMPLATES_TEXT_SAVED, u"x:y.z"), "xyz"},
    };
    for (const Case& c : cases) {
        w.chat.clear();
        type(c.typed);
        FrFrameSend(FrFrameGetChild(win, TEMPLATES_SAVE_SAVE), CTL_BTN_MSG_CLICK, 0, 0);
        ASSERT_EQ(w.chat.size(), 1u);
        EXPECT_EQ(w.chat[0].second, c.line);
        if (c.file) {
            EXPECT_TRUE(fs::exists(Skills(c.file)));
        }
    }
}

// The fixture's equipment reader returns 0, so the window opens with its request still unanswered.
// When the hero leaves at that point there is nothing to save, and a notice appears while Save is
// hidden.
TEST_F(TemplateWindows, SaveWindowOfAHeroThatLeavesBeforeItsEquipmentCannotSave) {
    A(kHero).inventory = 7;
    TemplateSaveParam param{};
    param.type = TEMPLATE_TYPE_EQUIPMENT;
    param.agent = kHero;
    const FrHandle win = FrFrameCreate(parent, 0, 8, TemplatesSave, FrParam(&param), nullptr);
    // The front of the log is checked, so the request must be the first thing the window causes.
    EXPECT_EQ(w.log.front(), "request 7");
    const HeroAgent gone{1, kHero, 7, 0, {}, 0};
    FrMsgBroadcast(TEMPLATE_EVENT_HERO_LEFT, FrParam(&gone), 0);
    EXPECT_NE(FrFrameGetChild(win, TEMPLATES_SAVE_HERO_LEFT), 0u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(win, TEMPLATES_SAVE_SAVE)));
}

TEST_F(TemplateWindows, ManagePageMovesAndDeletesWithTheirChatLines) {
    // The page takes the type itself as its parameter, not a pointer to a struct as the save, load
    // and code windows do.
    const FrHandle page = FrFrameCreate(parent, 0, 8, TemplatesManage, FrParam(TEMPLATE_TYPE_SKILLS), nullptr);
    const FrHandle list = FrFrameGetChild(page, TEMPLATES_MANAGE_LIST);
    const auto click = [&](u32 id) { FrFrameSend(FrFrameGetChild(page, id), CTL_BTN_MSG_CLICK, 0, 0); };
    click(TEMPLATES_MANAGE_MOVE);
    EXPECT_EQ(FrFrameGetChild(page, TEMPLATES_MANAGE_DIALOG), 0u) << "no selection: Move does nothing";

    // Runs one whole move: select, open the dialog, type the target path below the root, confirm.
    // The dialog has to be gone afterwards whether or not the move worked. A failed ASSERT leaves
    // only this lambda, and the test body goes on.
    const auto move = [&](const char16_t* from, const char16_t* to) {
        Select(list, Entry(from), 1);
        click(TEMPLATES_MANAGE_MOVE);
        const FrHandle dialog = FrFrameGetChild(page, TEMPLATES_MANAGE_DIALOG);
        ASSERT_NE(dialog, 0u);
        CtlEditSetText(FrFrameGetChild(dialog, TEMPLATES_MOVE_EDIT), to);
        FrFrameSend(FrFrameGetChild(dialog, TEMPLATES_MOVE_OK), CTL_BTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(FrFrameGetChild(page, TEMPLATES_MANAGE_DIALOG), 0u);
    };
    move(u"Top", u"Arena\\Moved");
    EXPECT_FALSE(fs::exists(Skills("Top")));
    EXPECT_TRUE(fs::exists(Skills("Arena/Moved")));
    ASSERT_EQ(w.chat.size(), 1u);
    EXPECT_EQ(w.chat[0].second, Chat(TEMPLATES_TEXT_MOVED, u"Top", u"Arena\\Moved"));

    // A folder in the way of the new file: the write fails, the old file stays.
    fs::create_directories(Skills("Blocked"));  // "Blocked.txt" as a folder
    w.chat.clear();
    // The target would be Blocked.txt, which is a folder now, so the write fails. The old file may
    // only go once the new one is written, and the chat line names just the old template.
    move(u"B", u"Blocked");
    EXPECT_TRUE(fs::exists(Skills("B")));
    ASSERT_EQ(w.chat.size(), 1u);
    EXPECT_EQ(w.chat[0].second, Chat(TEMPLATES_TEXT_NOT_MOVED, u"B"));

    struct Case {
        const char16_t* name;
        // Removes the file behind the service's back. The entry is still in the tree, so the
        // delete is attempted and fails on disk, which is how the failure line is reached.
        bool removeFirst;
        TextId text;
    };
    for (const Case c : {Case{u"a", false, TEMPLATES_TEXT_DELETED}, Case{u"Build9", true, TEMPLATES_TEXT_NOT_DELETED}}) {
        w.chat.clear();
        Select(list, Entry(c.name), 1);
        if (c.removeFirst)
            fs::remove(Skills(OsWideToUtf8(c.name)));
        click(TEMPLATES_MANAGE_DELETE);
        ASSERT_EQ(w.chat.size(), 1u);
        EXPECT_EQ(w.chat[0].second, Chat(c.text, c.name));
    }
}

TEST_F(TemplateWindows, ListWaitsForTheTreeUnderAPanelThatFadesAndATipShowsTheSummary) {
    // Static because its address is handed over as the installed neighbours, and those are still
    // in use during teardown after this function has returned.
    static TemplatesNeighbours n;
    n = TemplatesN();
    // The list's request to scan is only logged, so the list finds no tree and puts up its waiting
    // panel. The later direct call to the service does the real scan, and the list must refill
    // without being told to.
    n.scan = [](u32 type) { w.log.push_back("scan " + std::to_string(type)); };  // read later
    TemplatesSetNeighbours(&n);
    const FrHandle list = List(TEMPLATE_TYPE_SKILLS, 0);
    const FrHandle wait = FrFrameGetChild(list, TEMPLATES_LIST_WAIT);
    ASSERT_NE(wait, 0u);
    EXPECT_TRUE(Lines(list).empty());
    AcctCliTemplateScan(TEMPLATE_TYPE_SKILLS);
    // Two folders and six templates at the root, the broken one included.
    EXPECT_EQ(Lines(list).size(), 8u) << "refilled when the tree was read";
    // Twenty ticks of 0.05 give the fade up to one second, and the loop stops as soon as the panel
    // is gone.
    for (int i = 0; i < 20 && FrFrameIsValid(wait); ++i)
        FrContentTick(0.05f);
    EXPECT_FALSE(FrFrameIsValid(wait)) << "faded out and gone";

    const TemplatesTipParam tip{Entry(u"Top"), kOwn};
    const FrHandle frame = FrFrameCreate(parent, 0, 3, TemplatesTip, FrParam(&tip), nullptr);
    const FrHandle summary = FrFrameGetChild(frame, TEMPLATES_TIP_SUMMARY);
    ASSERT_NE(summary, 0u);
    EXPECT_TRUE(FrFrameTestStyle(summary, TEMPLATES_TIP_SUMMARY_STYLE));
    EXPECT_NE(FrFrameGetChild(summary, TEMPLATES_SUMMARY_SKILLS), 0u) << "the entry's skills are shown";
}

// The load window over the tree: which selection shows Load, and with which
// tooltip; what a load (or a failed one) posts, applies and closes.
class TemplateLoadWindow : public TemplateWindows {
public:
    // Opens the window and selects the named template, leaving win, list and entry set for the
    // checks that follow. Unlike Entry, the search covers the given type, so it also finds
    // equipment. A name that is missing fails the test but does not stop it.
    FrHandle Open(u32 type, u32 agent, const char16_t* name) {
        const TemplateLoadParam param{type, agent};
        win = FrFrameCreate(parent, 0, 8, TemplatesLoad, FrParam(&param), nullptr);
        list = FrFrameGetChild(win, TEMPLATES_LOAD_LIST);
        // Reset because a test may open several windows in turn, and an old id would hide that the
        // name was not found.
        entry = 0;
        for (u32 cursor = 0; AcctCliTemplateNext(type, 0, &cursor);)
            if (!StrCmpW(AcctCliTemplateName(cursor), name))
                entry = cursor;
        EXPECT_NE(entry, 0u) << OsWideToUtf8(name);
        Select(list, entry, 1);
        return win;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(win, id); }
    bool LoadShown() const { return FrFrameIsShown(Child(TEMPLATES_LOAD_LOAD)) != 0; }
    // Builds the expected chat line of a load: agent, type and template name, in that order. The
    // agent is fixed to the own character, and both word vectors must live until the text is
    // encoded.
    std::vector<TextWord> Line(TextId text, u32 type, const char16_t* name) const {
        const std::vector<TextWord> agent = templateskit::Words(TemplatesN().agentName(kOwn));
        const std::vector<TextWord> kind = templateskit::Words(TemplatesTypeName(0, type));
        return templateskit::Words(TextEncodeIdArgs(text, {TextArgCoded(TEXT_ARG_CODED_FIRST, agent.data()),
                                                           TextArgCoded(TEXT_ARG_CODED_FIRST + 1, kind.data()),
                                                           TextArgStr(TEXT_ARG_STR_FIRST, name)}));
    }
    FrHandle win = 0, list = 0;
    u32 entry = 0;
};

TEST_F(TemplateLoadWindow, ShowsLoadOnlyForATemplateThatPassesWithTheReasonAsTooltip) {
    SkillTemplate second = kSkill;
    second.secondary = 6;
    second.attributeCount = 1;
    // Takes the first attribute of profession 6 that is not its primary one, so the template is
    // valid for a character that has 6 as its secondary. What is left to decide is whether that
    // secondary is unlocked.
    for (u32 a = 0; a < CONST_ATTRIBUTE_COUNT; ++a)
        if (ConstAttributeProfession(a) == 6 && !ConstAttributeIsPrimary(a)) {
            second.attributes[0] = a;
            break;
        }
    second.ranks[0] = 5;
    // Both files are written before the first window opens, since they have to be on disk when the
    // tree is read.
    m_tree.Skills("Second", second);
    m_tree.Equipment("Kit", AcctEquipTemplate{});
    // Each row changes one condition against a passing one. Only the two profession rows have a
    // reason to show as a tooltip; the others just hide Load. secondaryBits has one bit per
    // profession, so 1u << 6 unlocks profession 6.
    const struct {
        const char* what;
        u32 type;
        const char16_t* name;
        u32 primary, secondaryBits, observing, locked;
        bool shown, tip;
    } cases[] = {
        {"passes", 0, u"Top", 3, 0, 0, 0, true, false},
        {"another primary (47356)", 0, u"Top", 4, 0, 0, 0, false, true},
        {"secondary not unlocked (47352)", 0, u"Second", 3, 0, 0, 0, false, true},
        {"secondary unlocked", 0, u"Second", 3, 1u << 6, 0, 0, true, false},
        {"observing: no text", 0, u"Top", 3, 0, 1, 0, false, false},
        {"party locked", 0, u"Top", 3, 0, 0, 1, false, false},
        {"does not decode", 0, u"Broken", 3, 0, 0, 0, false, false},
        {"party lock spares equipment", 1, u"Kit", 3, 0, 0, 1, true, false},
    };
    // The world is set before the window opens, because the check runs when the template is
    // selected. Open stays disabled in each row since a template, not a folder, is selected.
    for (const auto& c : cases) {
        A(kOwn).primary = c.primary;
        A(kOwn).secondaryBits = c.secondaryBits;
        w.observing = c.observing;
        w.partyLocked = c.locked;
        Open(c.type, kOwn, c.name);
        EXPECT_EQ(LoadShown(), c.shown) << c.what;
        EXPECT_EQ(FrFrameHasTip(Child(TEMPLATES_LOAD_LOAD)) != 0, c.tip) << c.what;
        EXPECT_FALSE(FrFrameIsEnabled(Child(TEMPLATES_LOAD_OPEN))) << c.what;
        FrFrameDestroy(win);
    }
    // The party's lock arriving while the window is open hides Load.
    A(kOwn).primary = 3;
    w.partyLocked = 0;
    Open(0, kOwn, u"Top");
    ASSERT_TRUE(LoadShown());
    w.partyLocked = 1;
    // Nothing is selected again here, so it is the broadcast that makes the window repeat its
    // check.
    FrMsgBroadcast(TEMPLATE_EVENT_PARTY_LOCK, 0, 0);
    EXPECT_FALSE(LoadShown());
    // A folder: Open instead of Load.
    Select(list, Folder(u"Arena"), 0);
    EXPECT_TRUE(FrFrameIsEnabled(Child(TEMPLATES_LOAD_OPEN)));
    EXPECT_FALSE(FrFrameIsEnabled(Child(TEMPLATES_LOAD_LOAD)));
}

TEST_F(TemplateLoadWindow, LoadsAppliesAndClosesOrReportsWhyNot) {
    const struct {
        const char* what;
        int readCode;       // -1: the file as it is
        u32 instanceAtClick;  // the server moved the player meanwhile
        TextId line;
        bool applied;
    } cases[] = {
        {"loads", -1, 0, TEMPLATES_TEXT_LOADED, true},
        {"does not decode", 0, 0, TEMPLATES_TEXT_NOT_DECODED, false},
        {"cannot be read", 2, 0, TEMPLATES_TEXT_NOT_READ, false},
        {"bad name", 1, 0, TEMPLATES_TEXT_NOT_LOADED, false},
        {"fails its check at the click", -1, 1, TEMPLATES_TEXT_NOT_LOADED, false},
    };
    // The replaced reader is a plain function pointer, so its lambda cannot capture the case; it
    // reads the code from this static instead.
    static int s_readCode;
    for (const auto& c : cases) {
        w.log.clear();
        w.chat.clear();
        w.instanceType = 0;
        // Puts the real readers back before opening, because the previous case may have left a
        // failing one. The window must first find Top loadable, and the failure is only installed
        // afterwards, so it strikes at the click.
        templateskit::UseTheService();
        Open(0, kOwn, u"Top");
        ASSERT_TRUE(LoadShown()) << c.what;
        TemplatesNeighbours& n = templateskit::UseTheService();
        s_readCode = c.readCode;
        n.readSkills = TemplatesDefaultNeighbours()->readSkills;
        if (c.readCode >= 0)
            n.readSkills = [](u32, SkillTemplate*, u32* code) {
                *code = u32(s_readCode);
                return 0u;
            };
        // Changed after Load was seen to be shown, so the window has to check again at the click
        // and cannot rely on its earlier result.
        w.instanceType = c.instanceAtClick;
        // As a double-click on the line does.
        FrFrameNotifyParent(list, TEMPLATES_LIST_ACTIVATED, TemplateListItemId(entry, true), 0);
        ASSERT_EQ(w.chat.size(), 1u) << c.what;
        EXPECT_EQ(w.chat[0].first, TEMPLATE_CHAT_CHANNEL);
        EXPECT_EQ(w.chat[0].second, Line(c.line, 0, u"Top")) << c.what;
        // The eight zeros are the empty bar of kSkill. The whole log is searched because other
        // entries may follow the applied bar.
        const bool applied = std::find(w.log.begin(), w.log.end(), "bar 5 0,0,0,0,0,0,0,0") != w.log.end();
        EXPECT_EQ(applied, c.applied) << c.what;
        // Failed loads close the window too, and the closing broadcast is the last entry, after
        // the template was applied or refused.
        EXPECT_EQ(w.log.back(), "broadcast 100001b2 3") << c.what << ": closes";
        FrFrameDestroy(win);
    }
}

// Once the hero has left, the window stays open but is spent: selecting the template again does
// not bring Load back, and activating its line posts nothing to the chat.
TEST_F(TemplateLoadWindow, AHeroThatLeftLoadsNothingMore) {
    A(kHero).primary = 3;
    Open(0, kHero, u"Top");
    ASSERT_TRUE(LoadShown());
    const HeroAgent gone{1, kHero, 7, 0, {}, 0};
    FrMsgBroadcast(TEMPLATE_EVENT_HERO_LEFT, FrParam(&gone), 0);
    EXPECT_NE(Child(TEMPLATES_LOAD_HERO_LEFT), 0u);
    EXPECT_FALSE(LoadShown());
    Select(list, entry, 1);
    EXPECT_FALSE(LoadShown());
    FrFrameNotifyParent(list, TEMPLATES_LIST_ACTIVATED, TemplateListItemId(entry, true), 0);
    EXPECT_TRUE(w.chat.empty());
    EXPECT_TRUE(FrFrameIsValid(win));
}

// The code window: what a typed code shows, and what Save, Load and the
// chat link hand on.
class TemplateCodeWindow : public TemplateWindows {
public:
    FrHandle Open(u32 type, u32 agent, const std::u16string& code, const char16_t* name) {
        TArray<char16_t> text;
        for (char16_t c : code)
            text.Push(c);
        // The agent comes before the type here, the reverse of TemplateLoadParam. Both are plain
        // numbers, so the compiler would not notice a swap.
        const TemplateCodeParam param{agent, type, &text, name};
        win = FrFrameCreate(parent, 0, 8, TemplatesCode, FrParam(&param), nullptr);
        return win;
    }
    void Type(u32 field, const std::u16string& text) {
        const FrHandle edit = FrFrameGetChild(win, field);
        CtlEditSetText(edit, text.c_str());
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    std::u16string Field(u32 field) const {
        char16_t text[1100] = {};
        CtlEditGetText(FrFrameGetChild(win, field), 1100, text);
        return text;
    }
    bool Shown(u32 id) const { return FrFrameIsShown(FrFrameGetChild(win, id)) != 0; }
    // Insists that the button is shown, because a message sent straight to a frame is not stopped
    // the way a mouse click on a hidden button would be. The ASSERT ends only this helper.
    void Click(u32 id) const {
        ASSERT_TRUE(Shown(id)) << id;
        FrFrameSend(FrFrameGetChild(win, id), CTL_BTN_MSG_CLICK, 0, 0);
    }
    static std::u16string SkillCode(const SkillTemplate& t) {
        TArray<char16_t> code;
        AcctCliTemplateEncodeSkills(&t, &code);
        // Going through c_str() cuts the text at its first zero, so a terminator counted by the
        // array does not become part of the string and spoil comparisons.
        return std::u16string(code.Ptr(), code.Count()).c_str();
    }
    // What the window broadcast for Save and the chat link.
    static inline std::vector<TemplateSaveParam> saved;
    static inline std::vector<std::u16string> links;
    // Collects the two broadcasts the window hands its work on with and passes all others to the
    // kit, so they still reach the log. The lists are static because the lambda captures nothing,
    // and therefore have to be emptied for each test. The save parameter and the link text are
    // copied.
    void Record() {
        saved.clear();
        links.clear();
        TemplatesNeighbours& n = templateskit::UseTheService();
        n.broadcast = [](u32 id, FrParam wparam, FrParam lparam) {
            if (id == TEMPLATE_EVENT_SAVE)
                saved.push_back(*reinterpret_cast<const TemplateSaveParam*>(wparam));
            else if (id == TEMPLATE_EVENT_CHAT_INSERT)
                links.push_back(reinterpret_cast<const char16_t*>(wparam));
            else
                templateskit::Broadcast(id, wparam, lparam);
        };
    }
    FrHandle win = 0;
};

TEST_F(TemplateCodeWindow, ATypedCodeShowsTheButtonsItAllows) {
    Record();
    SkillTemplate other = kSkill;
    other.primary = 4;
    TArray<char16_t> equipment;
    const EquipmentTemplate noItems{};
    AcctCliTemplateEncodeEquipment(&noItems, &equipment);
    const std::u16string gear(equipment.Ptr(), equipment.Count());
    // The window is opened for no agent, yet Load is still judged against the own character with
    // primary 3, as the rows below show.
    Open(TEMPLATE_TYPE_SKILLS, 0, SkillCode(kSkill), u"Mine");
    const struct {
        const char* what;
        std::u16string code, name;
        bool load, save, link;
    } cases[] = {
        {"own profession", SkillCode(kSkill), u"Mine", true, true, true},
        {"no name", SkillCode(kSkill), u"", true, true, false},
        {"another profession", SkillCode(other), u"Mine", false, true, true},
        {"an equipment code", gear.c_str(), u"Mine", false, false, false},
        {"not a code", u"not a code", u"Mine", false, false, false},
    };
    for (const auto& c : cases) {
        Type(TEMPLATES_CODE_NAME, c.name);
        Type(TEMPLATES_CODE_CODE, c.code);
        EXPECT_EQ(Shown(TEMPLATES_CODE_LOAD), c.load) << c.what;
        EXPECT_EQ(Shown(TEMPLATES_CODE_SAVE), c.save) << c.what;
        EXPECT_EQ(Shown(TEMPLATES_CODE_LINK), c.link) << c.what;
    }
    // Save hands the decoded template to the save window; Load applies it
    // and the window stays.
    Type(TEMPLATES_CODE_CODE, SkillCode(kSkill));
    Click(TEMPLATES_CODE_SAVE);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].type, TEMPLATE_TYPE_SKILLS);
    EXPECT_EQ(saved[0].agent, 0u);
    EXPECT_EQ(saved[0].data.skill.primary, 3u);
    Click(TEMPLATES_CODE_LOAD);
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "bar 5 0,0,0,0,0,0,0,0"), w.log.end());
    EXPECT_TRUE(FrFrameIsValid(win));
    // The server moving the player meanwhile: the click applies nothing and
    // Load goes away.
    w.log.clear();
    // No event is sent, so Load is still shown and Click accepts it. The check at the click then
    // refuses, leaves the log empty and hides the button.
    w.observing = 1;
    Click(TEMPLATES_CODE_LOAD);
    EXPECT_TRUE(w.log.empty());
    EXPECT_FALSE(Shown(TEMPLATES_CODE_LOAD));
}

TEST_F(TemplateCodeWindow, TheOwnCharactersCodeAndItsChatLinkReadBack) {
    Record();
    A(kOwn).bar[0] = 3068;
    u32 attribute = 0;
    // Finds the first attribute that belongs to profession 3, the own character's primary, so that
    // the rank set on it has a place in the template.
    while (attribute < CONST_ATTRIBUTE_COUNT && ConstAttributeProfession(attribute) != 3)
        ++attribute;
    A(kOwn).ranks[attribute] = 9;
    Open(TEMPLATE_TYPE_SKILLS, kOwn, u"", nullptr);
    // The expected code is built from the same agent, so this compares the field with the
    // builder's result. Whether the code itself is right is settled at the end by the separate
    // reader.
    SkillTemplate built{};
    TemplatesBuildSkillTemplate(kOwn, &built);
    EXPECT_EQ(Field(TEMPLATES_CODE_CODE), SkillCode(built));
    SkillTemplate back{};
    EXPECT_EQ(AcctCliTemplateDecodeSkills(SkillCode(built).c_str(), &back), 1u) << OsWideToUtf8(SkillCode(built).c_str());
    EXPECT_TRUE(Shown(TEMPLATES_CODE_SAVE));
    // The own character's name line, once decoded, fills the name field
    // and the link shows.
    EXPECT_FALSE(Shown(TEMPLATES_CODE_LINK));
    const FrTextReady ready{5, u"Build of Mhenlo"};
    // Delivers the decoded name by hand, as the text system would. The window was opened with a
    // null name, and until this arrives the link has no name to show.
    FrMsgSendTop(FrHandleToRecord(win), FR_MSG_TEXT_READY, FrParam(&ready), 0);
    EXPECT_EQ(Field(TEMPLATES_CODE_NAME), u"Build of Mhenlo");
    EXPECT_TRUE(Shown(TEMPLATES_CODE_LINK));
    Type(TEMPLATES_CODE_NAME, u"Mhenlo's build");

    Click(TEMPLATES_CODE_LINK);
    ASSERT_EQ(links.size(), 1u);
    const std::u16string& link = links[0];
    const std::u16string head = u"[Mhenlo's build;";
    ASSERT_EQ(link.rfind(head, 0), 0u);
    ASSERT_EQ(link.back(), u']');
    const std::string file = Skills("Linked");
    // The link has the form "[name;code]". Cutting off the head and the closing bracket leaves the
    // bare code, which is the same text a template file holds, so the file reader can check it.
    templateskit::DiskTree::Write(file, OsWideToUtf8(link.substr(head.size(), link.size() - head.size() - 1).c_str()));
    // Reads as primary 3, no secondary, one attribute with rank 9, then the eight skills. The bar
    // holds 3068 but the template carries 411, so the skill is replaced by another id on its way
    // into the code.
    EXPECT_EQ(ReadWithPython(file), "skill 3 0 1 " + std::to_string(attribute) + " 9 411 0 0 0 0 0 0 0\n");
}

TEST_F(TemplateCodeWindow, ARankNoCodeCarriesIsNeitherShownNorSaved) {
    u32 attribute = 0;
    while (attribute < CONST_ATTRIBUTE_COUNT && ConstAttributeProfession(attribute) != 3)
        ++attribute;
    // A rank that cannot be put into a code. The window must leave the field empty and hide its
    // buttons, not show a code with a different rank.
    A(kOwn).ranks[attribute] = 13;  // as the server sent it
    Open(TEMPLATE_TYPE_SKILLS, kOwn, u"", nullptr);
    EXPECT_EQ(Field(TEMPLATES_CODE_CODE), u"");
    for (u32 id : {TEMPLATES_CODE_LOAD, TEMPLATES_CODE_SAVE, TEMPLATES_CODE_LINK})
        EXPECT_FALSE(Shown(id)) << id;

    TemplateSaveParam param{};
    param.type = TEMPLATE_TYPE_SKILLS;
    param.agent = kOwn;
    // Uses child id 9 because the code window still occupies 8 under the same parent. Here an
    // agent is given, so the save window has to build the template from that agent and meets the
    // same rank.
    const FrHandle save = FrFrameCreate(parent, 0, 9, TemplatesSave, FrParam(&param), nullptr);
    const FrHandle edit = FrFrameGetChild(save, TEMPLATES_SAVE_NAME);
    CtlEditSetText(edit, u"Ranks");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameSend(FrFrameGetChild(save, TEMPLATES_SAVE_SAVE), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(w.chat.size(), 1u);
    EXPECT_EQ(w.chat[0].second, Chat(TEMPLATES_TEXT_NOT_SAVED, u"Ranks"));
    EXPECT_FALSE(fs::exists(Skills("Ranks")));
}

TEST_F(TemplateCodeWindow, AHerosEquipmentShowsOnceItArrives) {
    A(kHero).inventory = 7;
    static TemplatesNeighbours& n = templateskit::UseTheService();
    n.requestEquipment = [](u32 inventory) { w.log.push_back("request " + std::to_string(inventory)); };
    // The data can be read from the start, but the field must stay empty until the event arrives.
    // This shows that the window waits for the answer to its request and does not use what it
    // could read earlier.
    n.equipment = [](u32, EquipmentTemplate* out) {
        *out = EquipmentTemplate{};
        out->itemCount = 1;
        out->items[0].slot = 2;
        out->items[0].item = 17;
        return 1u;
    };
    Open(TEMPLATE_TYPE_EQUIPMENT, kHero, u"", nullptr);
    EXPECT_EQ(w.log.front(), "request 7");
    EXPECT_EQ(Field(TEMPLATES_CODE_CODE), u"");
    EXPECT_FALSE(Shown(TEMPLATES_CODE_SAVE));
    const u32 other = 8, mine = 7;
    // The event carries a pointer to an inventory id. Id 8 belongs to another container and must
    // not fill the field; only the hero's own 7 does.
    FrMsgBroadcast(TEMPLATE_EVENT_EQUIPMENT, FrParam(&other), 0);
    EXPECT_EQ(Field(TEMPLATES_CODE_CODE), u"") << "another container's";
    FrMsgBroadcast(TEMPLATE_EVENT_EQUIPMENT, FrParam(&mine), 0);
    EquipmentTemplate shown{};
    ASSERT_EQ(AcctCliTemplateDecodeEquipment(Field(TEMPLATES_CODE_CODE).c_str(), &shown), 1u);
    EXPECT_EQ(shown.itemCount, 1u);
    EXPECT_EQ(shown.items[0].item, 17u);
    EXPECT_TRUE(Shown(TEMPLATES_CODE_SAVE));
}

// Frames count y upwards: the summary on top, then the name row, the code
// row and the buttons Close, Save, Load and the link from the left.
TEST_F(TemplateCodeWindow, RowsRunFromTheSummaryDownToTheButtons) {
    Open(TEMPLATE_TYPE_SKILLS, 0, SkillCode(kSkill), u"Mine");
    FrFrameSetRect(win, {0, 0}, {600, 500});
    // Positions are only worked out in the layout pass, so it has to run between setting the size
    // and reading the geometry.
    FrRectRelayoutPass();
    struct Box {
        FrPoint at;
        FrSize size;
    };
    const auto box = [&](u32 id) {
        Box b{};
        FrFrameGetGeometry(FrFrameGetChild(win, id), &b.at, &b.size, nullptr, nullptr);
        return b;
    };
    const Box summary = box(TEMPLATES_CODE_SUMMARY), name = box(TEMPLATES_CODE_NAME),
              nameLabel = box(TEMPLATES_CODE_NAME_LABEL), code = box(TEMPLATES_CODE_CODE),
              codeLabel = box(TEMPLATES_CODE_CODE_LABEL), close = box(TEMPLATES_CODE_CLOSE),
              save = box(TEMPLATES_CODE_SAVE), load = box(TEMPLATES_CODE_LOAD), link = box(TEMPLATES_CODE_LINK);
    // With y counting upwards, a frame's top edge is its y plus its height, and here that must
    // equal the window's height of 500. The checks below it compare one row's lower edge with the
    // next row's top.
    EXPECT_FLOAT_EQ(summary.at.y + summary.size.height, 500) << "the summary starts at the top";
    EXPECT_GT(summary.at.y, name.at.y + name.size.height);
    EXPECT_GT(name.at.y, code.at.y + code.size.height);
    EXPECT_GT(code.at.y, close.at.y + close.size.height);
    EXPECT_FLOAT_EQ(nameLabel.at.y, name.at.y);
    EXPECT_FLOAT_EQ(codeLabel.at.y, code.at.y);
    EXPECT_FLOAT_EQ(nameLabel.size.height, name.size.height);
    EXPECT_FLOAT_EQ(name.size.width, 300);
    EXPECT_FLOAT_EQ(code.size.width, 300);
    EXPECT_LT(close.at.x, save.at.x);
    EXPECT_LT(save.at.x, load.at.x);
    EXPECT_LT(load.at.x, link.at.x);
    for (const Box* b : {&save, &load, &link})
        EXPECT_FLOAT_EQ(b->at.y, close.at.y);
}

TEST_F(TemplateWindows, ListOfTypeThreeDies) {
    // The death test runs the statement in a child process, so the crash does not end the other
    // tests. The empty pattern accepts whatever message is printed.
    EXPECT_DEATH(List(3, 0), "");
}

}  // namespace
}  // namespace TemplatesWindowsTest
