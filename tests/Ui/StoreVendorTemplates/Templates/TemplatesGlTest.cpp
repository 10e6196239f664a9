// The template summary in the tooltip style drawn on the OpenGL device
// (headless) at 1280 x 1024 from the demo interface data, its profession and
// attribute names served as the running program serves language row 0,
// against golden/templates_skills.png and golden/templates_equipment.png;
// the save, manage, load and code windows over a small tree against
// golden/templates_{save,manage,load,code}.png.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the
// pictures anew.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "Client/Account/AcctCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesWindows.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesKit.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesTreeKit.h"

namespace TemplatesGlTest {
namespace {

using namespace uigltest;
using templateskit::A;
using templateskit::kOwn;
using templateskit::w;

// The demo skills whose icons the pictures show: the demo data has one skill
// picture, which stands for each of them.
constexpr u32 kSkills[] = {5, 6, 7, 8};
// This is 0x10000 + 5, the file id of skill 5 under the numbering that SetUp uses for the other
// icons.
constexpr u32 kDemoSkillIcon = 0x10005;

// Gives primary 1, secondary 3, and attributes 0, 1 and 13 at ranks 12, 3 and 9. Only the first
// four skill slots are filled; the rest stay zero. The tests set up the agent to match these
// professions.
SkillTemplate DemoSkills() {
    SkillTemplate skills{};
    skills.primary = 1;
    skills.secondary = 3;
    skills.attributeCount = 3;
    const u32 attributes[3] = {0, 1, 13}, ranks[3] = {12, 3, 9};
    for (u32 i = 0; i < 3; ++i) {
        skills.attributes[i] = attributes[i];
        skills.ranks[i] = ranks[i];
    }
    for (u32 i = 0; i < 4; ++i)
        skills.skills[i] = kSkills[i];
    return skills;
}

// Base fixture for all the pictures here. It adds the scripted world, the skill icons and a
// full-size parent frame to the kit, and takes them down in the reverse order.
class TemplatesSummaryGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        // Without a context nothing below is built. TearDown and the tests look at the same flag,
        // so they do not touch frames that were never made.
        if (!started)
            return;
        scope = std::make_unique<templateskit::Scope>();
        GmCtlTextureSetOps(DemoIconOps());
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kDemoSkillIcon, name);
        for (u32 skill : kSkills) {
            // The picture is stored twice for each skill: as an archive stream keyed by file id,
            // and in the art table keyed by the name made from that id. Skill 6, for example, gets
            // id 0x10006. For skill 5 the table entry is copied onto itself.
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{0x10000 + skill, 0}] = DemoArt()[name];
            char16_t iconName[FILE_NAME_CHARS];
            FileIdToName(0x10000 + skill, iconName);
            DemoArt()[iconName] = DemoArt()[name];
        }
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        if (started) {
            // The frames go first, and the tick and the deferred release finish their removal,
            // while the icon operations and the scripted world are still in place. Clearing those
            // earlier could leave a closing frame without them.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmCtlTextureSetOps(nullptr);
            scope.reset();
        }
        GameGlKit::TearDown();
    }
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Templates/templates_gl_strings"); }

    std::unique_ptr<templateskit::Scope> scope;
    FrHandle view = 0;
};

TEST_F(TemplatesSummaryGl, SkillAndEquipmentSummariesMatchTheStoredPictures) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    A(kOwn).primary = 1;
    // Bit 3 stands for profession 3, the secondary in DemoSkills, and primary 1 matches as well.
    A(kOwn).secondaryBits = 1u << 3;  // the skills fit: plain lines
    w.itemProfession[40] = 3;         // another primary's item: the line warns

    const SkillTemplate skills = DemoSkills();
    EquipmentTemplate equipment{};
    equipment.itemCount = 2;
    // Slot 3 holds item 40 with two upgrades, 5 and 6, and colour 4. Item 40 is the one given
    // profession 3 above, while the agent's primary is 1.
    equipment.items[0] = {3, 40, 2, {5, 6, 0}, 4};
    equipment.items[1] = {4, 41, 0, {}, 0};

    struct Case {
        const char* golden;
        const char16_t* title;
        std::function<void(FrHandle)> show;
    };
    // The lambdas capture the templates by reference, which holds because both outlive the loop.
    const Case cases[] = {
        {"templates_skills", u"Frontline Knight",
         [&](FrHandle s) { FrFrameSend(s, TEMPLATES_SUMMARY_MSG_SKILLS, FrParam(&skills), 0); }},
        {"templates_equipment", u"Arena Armour",
         [&](FrHandle s) { FrFrameSend(s, TEMPLATES_SUMMARY_MSG_EQUIPMENT, FrParam(&equipment), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const FrHandle summary = FrFrameCreate(view, TEMPLATES_SUMMARY_TOOLTIP, 0, TemplatesSummary, 0, nullptr);
        ASSERT_TRUE(summary);
        FrFrameSetRect(summary, {440, 400}, {400, 200});
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_TITLE, FrParam(Literal(c.title)), 0);
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, kOwn, 0);
        c.show(summary);
        PumpText();
        // Three rounds give 0.15 s of frame time. Text is pumped after each, so strings first
        // asked for while drawing can still reach the picture.
        for (int i = 0; i < 3; ++i) {
            Frame(0.05f);
            PumpText();
        }
        const std::vector<u32> shot = Picture();
        // The item icons are stand-ins until the item icon control is built:
        // the equipment shows its title and profession line only.
        EXPECT_GT(CountOtherThan(shot, 0), 150u) << "the summary is missing";
        CompareGolden(shot, c.golden, "tests/Ui/StoreVendorTemplates/golden");
        // The summary is removed before the next case, since both are drawn in the same place
        // under one parent.
        FrFrameDestroy(summary);
        FrContentTick(0);
        FrHandleReleaseDeferred();
    }
}


// The save window over a small tree with its summary, and the manage
// window's equipment page with the move dialog open.
class TemplatesWindowsGl : public TemplatesSummaryGl {
protected:
    void SetUp() override {
        AcctCliRegisterSlot();
        TemplatesSummaryGl::SetUp();
        if (!started)
            return;
        tree.Start(&m_noFiles);
        // Another primary's build: it decodes, but does not load on the
        // Knight.
        SkillTemplate other = DemoSkills();
        // The tests give the agent primary 1, so primary 2 is what blocks this template from
        // loading.
        other.primary = 2;
        other.attributeCount = 2;
        other.attributes[0] = 6;
        other.ranks[0] = 10;
        other.attributes[1] = 13;
        other.ranks[1] = 8;
        // A slash in a name puts the template into a folder, so "Arena/Split" also creates the
        // folder "Arena".
        for (const char* name : {"Frontline Knight", "Build9", "Build10", "Arena/Split"})
            tree.Skills(name, DemoSkills());
        tree.Skills("Healer", other);
        // Made directly on disk, with no template written into it, so the skill list also has an
        // empty folder to show.
        std::filesystem::create_directories(tree.Folder(0, "Team 2"));
        EquipmentTemplate gear{};
        gear.itemCount = 1;
        gear.items[0] = {3, 40, 0, {}, 0};
        for (const char* name : {"Arena Armour", "Casual", "Guild Hall/Tabard"})
            tree.Equipment(name, gear);
        templateskit::UseTheService();
    }
    void TearDown() override {
        TemplatesSummaryGl::TearDown();
    }
    // Builds a window as a dialog: the content procedure is given at creation and the dialog
    // procedure is pushed over it. Placement is turned off and the rectangle set by hand, so the
    // picture does not depend on a stored position. At x 340 and width 600 it leaves 340 on either
    // side of 1280.
    FrHandle Window(FrMsgProc proc, FrParam param, TextId title) {
        const FrHandle win = FrFrameCreate(view, 0x20, 2, proc, param, nullptr);
        FrFramePushProc(win, UiCtlDlgProc, 0x59 | UI_DLG_NO_PLACEMENT);
        FrFrameSetTitle(win, TextEncodeId(title));
        FrFrameSetRect(win, {340, 240}, {600, 540});
        return win;
    }
    // Runs four frames, 0.2 s in all, with text pumped before each and once more at the end, so
    // that the last strings to be asked for are ready before the picture is taken.
    void Settle() {
        for (int i = 0; i < 4; ++i) {
            PumpText();
            Frame(0.05f);
        }
        PumpText();
    }
    // As a member it is destroyed after TearDown, so the files are still there while the windows
    // close.
    templateskit::DiskTree tree;
};

TEST_F(TemplatesWindowsGl, SaveAndManageWindowsMatchTheStoredPictures) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    A(kOwn).primary = 1;
    A(kOwn).secondaryBits = 1u << 3;

    TemplateSaveParam save{};
    save.type = TEMPLATE_TYPE_SKILLS;
    save.data.skill = DemoSkills();
    FrHandle win = Window(TemplatesSave, FrParam(&save), 50531);
    // The save parameter is given only a type and a template here, so the list is told directly
    // which agent to measure its templates against.
    FrFrameSend(FrFrameGetChild(win, TEMPLATES_SAVE_LIST), TEMPLATES_LIST_MSG_AGENT, kOwn, 0);
    const FrHandle edit = FrFrameGetChild(win, TEMPLATES_SAVE_NAME);
    // The tree already holds a template of this name, so the window is pictured with a name that
    // is taken.
    CtlEditSetText(edit, u"Frontline Knight");
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    Settle();
    std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the save window is missing";
    CompareGolden(shot, "templates_save", "tests/Ui/StoreVendorTemplates/golden");
    FrFrameDestroy(win);
    FrContentTick(0);
    FrHandleReleaseDeferred();

    // This window takes the type itself as its parameter, not a pointer to a struct as the save,
    // load and code windows do.
    win = Window(TemplatesManageWindow, FrParam(TEMPLATE_TYPE_EQUIPMENT), 54203);
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(win, TEMPLATES_MANAGE_PAGES), 1);
    ASSERT_TRUE(page);
    const FrHandle list = FrFrameGetChild(page, TEMPLATES_MANAGE_LIST);
    TemplatesListSelection pick{0, 1};
    // Ids are given out by the service, so the template is found by walking the equipment entries
    // and comparing names. The step sits in the condition, which moves the cursor and ends the
    // loop when nothing is left. Without a match the id stays 0.
    for (u32 cursor = 0; AcctCliTemplateNext(1, 0, &cursor);)
        if (std::u16string(AcctCliTemplateName(cursor)) == u"Casual")
            pick.id = cursor;
    FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&pick), 0);
    FrFrameSend(FrFrameGetChild(page, TEMPLATES_MANAGE_MOVE), CTL_BTN_MSG_CLICK, 0, 0);
    // The dialog is looked up only after the click, because the click is what creates it.
    const FrHandle dialog = FrFrameGetChild(page, TEMPLATES_MANAGE_DIALOG);
    ASSERT_TRUE(dialog);
    const FrHandle name = FrFrameGetChild(dialog, TEMPLATES_MOVE_EDIT);
    // The typed path uses a backslash between folder and name. "Guild Hall" exists because the
    // tree put "Tabard" in it. The move is not confirmed, so the dialog stays open for the
    // picture.
    CtlEditSetText(name, u"Guild Hall\\Casual");
    FrFrameNotifyParent(name, CTL_EDIT_CHANGED, 0, 0);
    Settle();
    shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 2500u) << "the manage window is missing";
    CompareGolden(shot, "templates_manage", "tests/Ui/StoreVendorTemplates/golden");
    FrFrameDestroy(win);
    FrContentTick(0);
    FrHandleReleaseDeferred();
}

// The skill load window with the tooltip of a template that cannot be
// loaded (another primary: its profession warns), the pointer resting on
// its line; and the code window of a pasted equipment code.
TEST_F(TemplatesWindowsGl, LoadAndCodeWindowsMatchTheStoredPictures) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    A(kOwn).primary = 1;
    A(kOwn).secondaryBits = 1u << 3;
    w.itemProfession[40] = 3;

    const TemplateLoadParam load{TEMPLATE_TYPE_SKILLS, kOwn};
    FrHandle win = Window(TemplatesLoad, FrParam(&load), 50526);
    const FrHandle list = FrFrameGetChild(win, TEMPLATES_LOAD_LIST);
    TemplatesListSelection pick{0, 1};
    for (u32 cursor = 0; AcctCliTemplateNext(0, 0, &cursor);)
        if (std::u16string(AcctCliTemplateName(cursor)) == u"Healer")
            pick.id = cursor;
    // Zero is the starting value, so this stops the test here if the walk did not find the
    // template, before a wrong line is selected.
    ASSERT_NE(pick.id, 0u);
    FrFrameSend(list, TEMPLATES_LIST_MSG_SELECT, FrParam(&pick), 0);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(win, TEMPLATES_LOAD_LOAD))) << "the template is blocked";
    Settle();
    // The item's position is read just below, so pending layout has to be done first or the
    // pointer could be aimed at an old place.
    FrRectRelayoutPass();
    const FrHandle item = CtlFrameListGetItem(TemplatesListItems(list), TemplateListItemId(pick.id, true));
    ASSERT_TRUE(item);
    FrSize size{};
    FrFrameGetGeometry(item, nullptr, &size, nullptr, nullptr);
    FrPoint at{};
    // The point lies a quarter of the way along the line and halfway down, turned into coordinates
    // of the parent frame. The mouse event wants fractions of the screen, hence the division: x
    // 640 becomes 0.5.
    FrFramePointToFrame(&at, item, FrPoint{size.width / 4, size.height / 2}, view);
    FrMouseEvent e{5, 0, at.x / 1280.0f, at.y / 1024.0f, 0, 0};
    FrOnMouseMove(&e);
    // The pointer has to rest on the line before the tooltip opens, so time moves on without
    // further mouse movement.
    Advance(1.5f);
    Settle();
    ASSERT_TRUE(FrGetTipWindow()) << "the tooltip did not open";
    std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the load window is missing";
    CompareGolden(shot, "templates_load", "tests/Ui/StoreVendorTemplates/golden");
    // Moves the pointer to about (13, 10), well outside the window at (340, 240), so that it no
    // longer rests on a line when the window is destroyed.
    FrMouseEvent away{5, 0, 0.01f, 0.01f, 0, 0};
    FrOnMouseMove(&away);
    FrFrameDestroy(win);
    FrContentTick(0);
    FrHandleReleaseDeferred();

    EquipmentTemplate gear{};
    gear.itemCount = 2;
    gear.items[0] = {3, 40, 2, {5, 6, 0}, 4};
    gear.items[1] = {4, 41, 0, {}, 0};
    TArray<char16_t> code;
    // The code is made from the template by the encoder instead of being written out, so it
    // follows the format in use. The array stays alive for as long as the window that is given its
    // address.
    AcctCliTemplateEncodeEquipment(&gear, &code);
    const TemplateCodeParam param{0, TEMPLATE_TYPE_EQUIPMENT, &code, u"Arena Armour"};
    win = Window(TemplatesCode, FrParam(&param), 50525);
    Settle();
    // The save button shows only for a code that decodes, so this catches a failed decode before
    // the pictures are compared.
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(win, TEMPLATES_CODE_SAVE))) << "the code decodes";
    shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 1500u) << "the code window is missing";
    CompareGolden(shot, "templates_code", "tests/Ui/StoreVendorTemplates/golden");
    FrFrameDestroy(win);
    FrContentTick(0);
    FrHandleReleaseDeferred();
}

}  // namespace
}  // namespace TemplatesGlTest
