// The templates menu and the template summary over the HUD kit's frame
// system: which entries a menu offers and when they are disabled, what each
// choice broadcasts, when the menu clears; what the summary shows of a skill
// or an equipment template, its errors and its code button.
#include <gtest/gtest.h>

#include "Client/Account/AcctCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesMenu.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"
#include "tests/Ui/Game/GmHudKit.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesKit.h"

namespace TemplatesFramesTest {
namespace {

using namespace gmhudtest;
using templateskit::A;
using templateskit::kHero;
using templateskit::kOwn;
using templateskit::w;

// Menu and Open bring up a templates menu, Entries and Choose read and use its popup. The kit's
// world w stands in for the rest of the program: tests set its state first, and what the menu or
// the summary does is read back from its log and its code texts.
class TemplateFrames : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        scope = new templateskit::Scope;
    }
    // The scope is deleted after the base has torn down, so frames destroyed during that teardown
    // still find the kit in place. It is a pointer for this reason: SetUp and TearDown decide its
    // lifetime, and not the fixture's constructor and destructor.
    void TearDown() override {
        HudTest::TearDown();
        delete scope;
    }

public:
    // Sends the type and the agent after creation, as an owner of the menu would. Type 0 is skills
    // and 1 equipment, type 2 offers only the manage entry, and agent 0 stands for none.
    FrHandle Menu(u32 type, u32 agent) {
        const FrHandle menu = FrFrameCreate(parent, 0, 0, TemplatesStorageMenu, 0, nullptr);
        FrFrameSend(menu, TEMPLATES_MENU_MSG_TYPE, type, 0);
        FrFrameSend(menu, TEMPLATES_MENU_MSG_AGENT, agent, 0);
        return menu;
    }
    static FrHandle Drop(FrHandle menu) { return FrFrameGetChild(menu, TEMPLATES_MENU_CHILD); }
    // The popup exists only while the menu is open, so 0 here means closed.
    static FrHandle Popup(FrHandle menu) { return FrFrameGetChild(Drop(menu), 1); }
    // Asks the drop menu for its button and sends the opening notice in the button's name, so no
    // pointer input has to be simulated.
    static void Open(FrHandle menu) {
        FrHandle button = 0;
        FrFrameSend(Drop(menu), UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
        FrFrameNotifyParent(button, UI_MENUBTN_OPEN, 0, 0);
    }
    // The entries as "action" or "action off", in order.
    static std::vector<std::string> Entries(FrHandle menu) {
        // The user data of an entry is its action: 0 opens the code window, 1 loads, 2 manages and
        // 3 saves. A load entry that is disabled reads "1 off".
        std::vector<std::string> out;
        const FrHandle popup = Popup(menu);
        // The list does not give its length here, so the loop runs until an index has no item. The
        // handle is set to 0 on each pass, or the previous entry would hide the end. A closed menu
        // gives an empty list.
        for (u32 id = 0; popup; ++id) {
            FrHandle entry = 0;
            FrFrameSend(popup, CTL_FRAMELIST_MSG_GET_ITEM, id, FrParam(&entry));
            if (!entry)
                break;
            out.push_back(std::to_string(FrFrameGetUserData(entry)) + (FrFrameIsEnabled(entry) ? "" : " off"));
        }
        return out;
    }
    // A missing entry ends only this helper, since the assertion returns from the function it
    // stands in. The test goes on and fails again on its log.
    static void Choose(FrHandle menu, u32 index) {
        FrHandle entry = 0;
        FrFrameSend(Popup(menu), CTL_FRAMELIST_MSG_GET_ITEM, index, FrParam(&entry));
        ASSERT_TRUE(entry);
        FrFrameNotifyParent(entry, UI_DROPENTRY_CHOSEN, 0, 0);
    }

    templateskit::Scope* scope = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(TemplateFrames, MenusOfferTheirEntriesByTypeAndAgent) {
    struct Case {
        const char* name;
        u32 type, agent, instance;
        // Maps a window's number to whether it is open: 0 is the equipment code, 1 the skill code,
        // 2 the equipment load, 3 the skill load, 4 manage and 5 save.
        std::map<u32, u32> open;
        Strings entries, log;
    };
    const std::vector<Case> cases = {
        {"skills", 0, kHero, 0, {}, {"1", "3", "2", "0"}, {"scan 0"}},
        {"equipment", 1, kHero, 0, {}, {"1", "3", "2", "0"}, {"scan 1"}},
        {"no type: manage only", 2, kHero, 0, {}, {"2"}, {}},
        {"no agent: no load or save", 0, 0, 0, {}, {"2", "0"}, {"scan 0"}},
        {"skill load open", 0, kHero, 0, {{3, 1}}, {"1 off", "3", "2", "0"}, {"scan 0"}},
        {"equipment load open, skill menu", 0, kHero, 0, {{2, 1}}, {"1", "3", "2", "0"}, {"scan 0"}},
        {"instance type 1: loads off", 1, kHero, 1, {}, {"1 off", "3", "2", "0"}, {"scan 1"}},
        {"equipment code open: skill code off", 0, kHero, 0, {{0, 1}}, {"1", "3", "2", "0 off"}, {"scan 0"}},
        {"equipment code open: equipment code off", 1, kHero, 0, {{0, 1}}, {"1", "3", "2", "0 off"}, {"scan 1"}},
        {"skill code open: code on", 1, kHero, 0, {{1, 1}}, {"1", "3", "2", "0"}, {"scan 1"}},
        {"manage open", 2, 0, 0, {{4, 1}}, {"2 off"}, {}},
        {"save open", 1, kHero, 0, {{5, 1}}, {"1", "3 off", "2", "0"}, {"scan 1"}},
    };
    for (const Case& c : cases) {
        // The world is set before the menu exists, because entries are enabled or disabled when
        // they are built. The log is emptied here too, so it covers creation and opening together
        // and shows one scan of the template folder for types 0 and 1 and none for type 2.
        w.log.clear();
        w.open = c.open;
        w.instanceType = c.instance;
        const FrHandle menu = Menu(c.type, c.agent);
        Open(menu);
        EXPECT_EQ(Entries(menu), c.entries) << c.name;
        EXPECT_EQ(w.log, c.log) << c.name;
        FrFrameDestroy(menu);
    }
}

// The pointer passing over the menu's button neither ends the program nor
// closes an open menu: the picture's hover and drag notices are not the
// button's open and close.
TEST_F(TemplateFrames, HoveringTheButtonLeavesTheMenuAsItIs) {
    const FrHandle menu = Menu(0, kHero);
    FrHandle button = 0;
    FrFrameSend(Drop(menu), UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
    ASSERT_TRUE(button);
    // Each notice is sent with 1 and then with 0, so both its beginning and its end are covered
    // while the menu is closed.
    for (const u32 message : {u32(FR_MSG_HOVER), u32(FR_MSG_DRAG_END)}) {
        FrMsgSendTop(FrHandleToRecord(button), message, 1, 0);
        FrMsgSendTop(FrHandleToRecord(button), message, 0, 0);
    }
    EXPECT_EQ(Popup(menu), 0u);
    Open(menu);
    ASSERT_NE(Popup(menu), 0u);
    FrMsgSendTop(FrHandleToRecord(button), FR_MSG_HOVER, 1, 0);
    EXPECT_NE(Popup(menu), 0u);
    FrFrameDestroy(menu);
}

TEST_F(TemplateFrames, EachChoiceBroadcastsItsPayload) {
    const Strings want[4] = {
        {"broadcast 100001b6 0 9"},  // the order of the entries: load, save, manage, code
        {"broadcast 100001b5 0"},
        {"broadcast 100001b7 9 0"},
        {"broadcast 100001b4 0 9"},
    };
    // Pairs each expected broadcast with the position of its entry. The first belongs to position
    // 1, save, the next to 2, manage, then 3, code, and the last to position 0, load.
    const u32 index[4] = {1, 2, 3, 0};
    for (u32 i = 0; i < 4; ++i) {
        const FrHandle menu = Menu(0, kHero);
        Open(menu);
        // Opening the menu logs a scan, so the log is emptied once it is open and holds only the
        // broadcast of the choice.
        w.log.clear();
        Choose(menu, index[i]);
        EXPECT_EQ(w.log, want[i]) << i;
        FrFrameDestroy(menu);
    }
    // Four choices were made and one code text was stored, so the other three do not open a code
    // window.
    ASSERT_EQ(w.codeTexts.size(), 1u);
    EXPECT_EQ(w.codeTexts[0], u"") << "the code entry opens an empty code window";
}

// One popup is open at a time: each menu is opened in turn.
TEST_F(TemplateFrames, MenusClearWhenTheirWindowsCloseOrOpen) {
    w.open = {{3, 1}};
    const FrHandle skills = Menu(0, kHero);
    Open(skills);
    ASSERT_EQ(Entries(skills), (Strings{"1 off", "3", "2", "0"}));
    // Changing the world does not touch a popup that is already built. The load entry stays off
    // until a close event for its own window makes the menu build again.
    w.open.clear();
    const u32 equipLoad = 2, skillLoad = 3;
    FrMsgBroadcast(TEMPLATE_EVENT_CLOSE, FrParam(&equipLoad), 0);
    EXPECT_EQ(Entries(skills), (Strings{"1 off", "3", "2", "0"})) << "another type's window closed: it stays";
    FrMsgBroadcast(TEMPLATE_EVENT_CLOSE, FrParam(&skillLoad), 0);
    EXPECT_EQ(Entries(skills), (Strings{"1", "3", "2", "0"})) << "cleared and built again, the load entry enabled";
    FrSize size{}, first{};
    // The menu takes exactly the size of its drop menu and adds no margin of its own.
    FrFrameMeasure(&size, skills, FrSize{200, 200});
    FrFrameMeasure(&first, Drop(skills), FrSize{200, 200});
    EXPECT_EQ(size.width, first.width);
    EXPECT_EQ(size.height, first.height);
    FrFrameDestroy(skills);

    // Which broadcasts clear a menu of each type (an open menu builds again at once).
    TArray<char16_t> empty;
    // The first field is the agent and the second the template type, the reverse of the load and
    // save payloads below, which start with the type.
    const TemplateCodeParam code{0, 1, &empty, u""};
    const u32 manage = 4, equipCode = 0;
    struct Event {
        const char* name;
        u32 id;
        FrParam payload;
        // Indexed by the menu's type, so the first value is for the skill menu and the second for
        // the equipment menu.
        bool clears[2];
    };
    const u32 load[2] = {1, kHero}, save[2] = {0, kHero}, type2 = 2;
    const Event events[] = {
        {"equipment load opens", TEMPLATE_EVENT_LOAD, FrParam(load), {false, true}},
        {"skill save opens", TEMPLATE_EVENT_SAVE, FrParam(save), {true, false}},
        {"manage opens", TEMPLATE_EVENT_MANAGE, FrParam(&type2), {true, true}},
        {"equipment code opens", TEMPLATE_EVENT_CODE, FrParam(&code), {false, true}},
        {"manage closes", TEMPLATE_EVENT_CLOSE, FrParam(&manage), {true, true}},
        {"equipment code closes", TEMPLATE_EVENT_CLOSE, FrParam(&equipCode), {false, true}},
    };
    for (u32 type : {0u, 1u}) {
        const FrHandle menu = Menu(type, kHero);
        Open(menu);
        // One menu receives all events in turn. That works because an open menu that is cleared
        // builds again at once, so each event finds it open.
        for (const Event& e : events) {
            w.log.clear();
            FrMsgBroadcast(e.id, e.payload, 0);
            // A rebuild shows itself by scanning the folder again, so an empty log means the menu
            // was left alone.
            const Strings want = e.clears[type] ? Strings{"scan " + std::to_string(type)} : Strings{};
            EXPECT_EQ(w.log, want) << e.name << ", menu of type " << type;
        }
        FrFrameDestroy(menu);
    }
}

TEST_F(TemplateFrames, EntriesShowTheirTextAndPicture) {
    struct Row {
        u32 kind, text, list, image, action;
    };
    // Seven kinds lead to four actions: code, load and save have two kinds each, and manage has
    // one. Kinds that share an action also share text, list and picture.
    const Row rows[] = {
        {0, 59953, TEMPLATES_MENU_LIST_B, 1, 0}, {1, 59953, TEMPLATES_MENU_LIST_B, 1, 0},
        {2, 54455, TEMPLATES_MENU_LIST_A, 1, 1}, {3, 54455, TEMPLATES_MENU_LIST_A, 1, 1},
        {4, 54456, TEMPLATES_MENU_LIST_C, 0, 2}, {5, 54457, TEMPLATES_MENU_LIST_A, 0, 3},
        {6, 54457, TEMPLATES_MENU_LIST_A, 0, 3},
    };
    for (const Row& r : rows) {
        const TemplatesMenuEntryLook look = TemplatesMenuEntryLookOf(r.kind, 0);
        EXPECT_EQ(look.text, r.text) << r.kind;
        EXPECT_EQ(look.listFile, r.list) << r.kind;
        EXPECT_EQ(look.image, r.image) << r.kind;
        EXPECT_EQ(look.action, r.action) << r.kind;
    }
    // The second argument is s in this rule: 3 gives 2 * 3 + 1 = 7, and the 0 used in the rows
    // above gives 1.
    EXPECT_EQ(TemplatesMenuEntryLookOf(0, 3).image, 7u) << "list B's image 2s + 1";
}

// ---------------------------------------------------------------- summary

SkillTemplate Skills(u32 primary, u32 secondary) {
    // The structure starts zeroed, so attributes, ranks and skills a test does not set are empty.
    SkillTemplate t{};
    t.primary = primary;
    t.secondary = secondary;
    return t;
}

TEST_F(TemplateFrames, AttributesListByValueAscending) {
    SkillTemplate t = Skills(3, 0);
    t.attributeCount = 4;
    // Ids and ranks run in parallel, so attribute 8 and attribute 10 both have rank 3. That pair
    // tests the order of equal values.
    const u32 ids[4] = {7, 8, 9, 10}, ranks[4] = {12, 3, 9, 3};
    for (u32 i = 0; i < 4; ++i) {
        t.attributes[i] = ids[i];
        t.ranks[i] = ranks[i];
    }
    // Encodes one attribute as the line is expected to: text 47348 with the rank, itself a coded
    // number text, and the attribute's name as its arguments.
    auto item = [](u32 id, u32 value) {
        return templateskit::Words(TextEncodeIdArgs(
            47348, {TextArgCoded(10, TextEncodeIdArgs(4, {TextArgNum(1, value)})),
                    TextArgCoded(11, TextEncodeId(ConstAttributeName(id)))}));
    };
    // Joins two coded texts through text 9. Four items are joined from the left, and because the
    // encoding contains the nesting, joining from the right would give different words.
    auto join = [](std::vector<TextWord> a, std::vector<TextWord> b) {
        return templateskit::Words(TextEncodeIdArgs(9, {TextArgCoded(10, a.data()), TextArgCoded(11, b.data())}));
    };
    // 3, 3 (equal values in reverse template order), 9, 12.
    const auto want = join(join(join(item(10, 3), item(8, 3)), item(9, 9)), item(7, 12));
    EXPECT_EQ(templateskit::Words(TemplatesAttributeLine(t)), want);
    // Without attributes there is no line at all, a null pointer and not an empty text.
    t.attributeCount = 0;
    EXPECT_EQ(TemplatesAttributeLine(t), nullptr);
}

TEST_F(TemplateFrames, ProfessionLinesWarnAboutWhatDoesNotFit) {
    A(kHero).primary = 4;
    const TextWord* three = TextEncodeId(ConstProfessionName(3));
    EXPECT_EQ(templateskit::Words(TemplatesSkillProfessionLine(kHero, Skills(3, 0))),
              templateskit::Words(TemplatesWarning(three)))
        << "a hero of another primary";
    EXPECT_EQ(templateskit::Words(TemplatesSkillProfessionLine(0, Skills(3, 0))), templateskit::Words(three))
        << "no agent, nothing to check";
    // A template without a primary profession gets text 3 in place of a profession's name, and no
    // warning.
    EXPECT_EQ(templateskit::Words(TemplatesSkillProfessionLine(kHero, Skills(0, 0))),
              templateskit::Words(TextEncodeId(3)));
    const std::vector<TextWord> warned = templateskit::Words(TemplatesWarning(TextEncodeId(7)));
    const std::vector<TextWord> open = templateskit::Words(TextEncodeIdArgs(8, {TextArgStr(7, u"<c=@Warning>")}));
    // The opening markup is compared without its last word, the terminator, since in the warned
    // text the wrapped text follows at that point.
    EXPECT_TRUE(std::equal(open.begin(), open.end() - 1, warned.begin())) << "wrapped in the warning markup";

    // Equipment: the item's profession, warned under reason 16; none shown without one.
    A(kOwn).primary = 3;
    EquipmentTemplate e{};
    e.itemCount = 1;
    // The second field is the item, 40, whose profession the next line sets in the world. The
    // template does not hold the profession itself.
    e.items[0] = {3, 40, 0, {}, 0};
    w.itemProfession[40] = 4;
    EXPECT_EQ(templateskit::Words(TemplatesEquipProfessionLine(0, e)),
              templateskit::Words(TemplatesWarning(TextEncodeId(ConstProfessionName(4)))));
    w.itemProfession[40] = 11;
    EXPECT_EQ(TemplatesEquipProfessionLine(0, e), nullptr);
}

// A variable at namespace scope, because the spy is a plain function and has no object in which to
// keep what it saw.
u32 s_lastSkill = 0;
// Notes the skill given to the icon and passes every message on, so the icon still works as usual
// under the spy.
u32 SkillSpy(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == GM_SKIMG_MSG_SKILL)
        s_lastSkill = u32(w);
    return CtlPassOn(m, w, l);
}

TEST_F(TemplateFrames, SkillIconsFollowTheMapsVariantRule) {
    // The first number is the skill and the second its counterpart, so 20 may be shown as 21.
    // Skill 22 has the counterpart 23 but carries the linked flag, which keeps it as it is.
    w.skills[20] = templateskit::SkillRecord(20, 21, 0);
    w.skills[22] = templateskit::SkillRecord(22, 23, SKILL_FLAG_LINKED);
    struct Case {
        const char* name;
        u32 flags, type, skillSet, stored, shown;
    };
    const Case cases[] = {
        {"plain map", 0, 0, 0, 20, 20},
        {"flag 0x40000: the counterpart", 0x40000, 0, 0, 20, 21},
        {"map type 4: the counterpart", 0, 4, 0, 20, 21},
        {"linked skills stay", 0x40000, 0, 0, 22, 22},
        {"skill-set map: 411 as 3068", 0, 0, 1, 411, 3068},
        {"other maps: 411 stays", 0, 0, 0, 411, 411},
    };
    const FrHandle summary = FrFrameCreate(parent, 0, 0, TemplatesSummary, 0, nullptr);
    SkillTemplate t = Skills(3, 0);
    // The icons are children of the summary's skill part, so a template is sent once before the
    // first icon is looked up and the spy placed on it.
    FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_SKILLS, FrParam(&t), 0);
    const FrHandle icon = FrFrameGetChild(FrFrameGetChild(summary, TEMPLATES_SUMMARY_SKILLS), 0);
    ASSERT_TRUE(icon);
    FrFramePushProc(icon, SkillSpy, 0);
    for (const Case& c : cases) {
        w.mapFlags = c.flags;
        w.mapType = c.type;
        w.skillSetMap = c.skillSet;
        EXPECT_EQ(TemplatesShownSkill(c.stored), c.shown) << c.name;
        t.skills[0] = c.stored;
        // The first three rows all store 20, so without another change the template would equal
        // the one shown before. Switching the second skill between 0 and 1 makes each one differ,
        // and the spy sits on the first icon and does not see it.
        t.skills[1] ^= 1;  // a changed template refreshes the icons
        // Reset before sending, so a skill left from the row before cannot pass for this one. If
        // the icon gets no message the value stays 0.
        s_lastSkill = 0;
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_SKILLS, FrParam(&t), 0);
        EXPECT_EQ(s_lastSkill, c.shown) << c.name;
    }
}

TEST_F(TemplateFrames, SummaryShowsEntriesErrorsAndItsCodeButton) {
    templateskit::Entry bad;
    bad.name = u"Broken";
    bad.type = 0;
    bad.code = ACCTCLI_TEMPLATE_UNDECODABLE;
    w.entries[4] = bad;
    // Copies the broken entry and changes only its code, so the two error texts can differ for no
    // other reason.
    templateskit::Entry gone = bad;
    gone.code = ACCTCLI_TEMPLATE_FILE_FAILED;
    w.entries[5] = gone;
    templateskit::Entry good;
    good.name = u"Healer";
    good.type = 1;
    good.equipment.itemCount = 2;
    good.equipment.items[0] = {3, 40, 2, {5, 6, 0}, 4};
    good.equipment.items[1] = {7, 41, 0, {}, 0};  // slot 7: never shown
    w.entries[6] = good;

    const FrHandle summary = FrFrameCreate(parent, TEMPLATES_SUMMARY_CODE_BUTTON, 0, TemplatesSummary, 0, nullptr);
    EXPECT_FALSE(FrFrameGetChild(summary, TEMPLATES_SUMMARY_CODE)) << "nothing shown, no code button";
    struct Case {
        u32 entry;
        u32 error;  // 0: none
        u32 typeChild;
    };
    // All cases use the same summary, so each also checks that the parts of the case before are
    // gone. Entry 0 comes after the good one and must remove its title, its equipment and the code
    // button.
    const Case cases[] = {
        {4, TEMPLATES_ERROR_UNDECODABLE, 0},
        {5, TEMPLATES_ERROR_UNREADABLE, 0},
        {6, 0, TEMPLATES_SUMMARY_EQUIPMENT},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, c.entry, 0);
        const FrHandle error = FrFrameGetChild(summary, TEMPLATES_SUMMARY_ERROR);
        EXPECT_EQ(error != 0, c.error != 0) << c.entry;
        if (error) {
            TArray<char16_t> source;
            FrFrameSend(error, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
            const std::vector<TextWord> want = templateskit::Words(TextEncodeId(c.error));
            // The length is checked first, so the comparison does not read past the source. The
            // last expected word, the terminator, is left out.
            EXPECT_TRUE(source.Count() >= want.size() - 1 &&
                        std::equal(want.begin(), want.end() - 1, reinterpret_cast<const TextWord*>(source.Ptr())))
                << c.entry;
        }
        EXPECT_EQ(FrFrameGetChild(summary, TEMPLATES_SUMMARY_CODE) != 0, c.typeChild != 0) << c.entry;
        EXPECT_EQ(FrFrameGetChild(summary, TEMPLATES_SUMMARY_EQUIPMENT) != 0,
                  c.typeChild == TEMPLATES_SUMMARY_EQUIPMENT)
            << c.entry;
        EXPECT_EQ(FrFrameGetChild(summary, TEMPLATES_SUMMARY_TITLE) != 0, c.entry != 0) << c.entry;
    }

    // The equipment: row 0's item and two upgrades, nothing of slot 7.
    FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_ENTRY, 6, 0);
    // The loop ended with entry 0, which empties the summary, so entry 6 has been sent again
    // before its equipment part is fetched.
    const FrHandle part = FrFrameGetChild(summary, TEMPLATES_SUMMARY_EQUIPMENT);
    ASSERT_TRUE(part);
    struct Icon {
        u32 id;
        bool enabled;
        TemplatesItemIconShow show;
    };
    // In row 0 the item has id 1 and its upgrades 11, 21 and 31, and id 2 is the item of the next
    // row. The item appears in its colour 4 with kind 1, the upgrades 5 and 6 without colour and
    // with kind 2. The third upgrade and the next row are empty, so their icons are disabled.
    const Icon icons[] = {
        {1, true, {4, 40, 1}}, {11, true, {0, 5, 2}}, {21, true, {0, 6, 2}}, {31, false, {}}, {2, false, {}},
    };
    for (const Icon& i : icons) {
        const FrHandle icon = FrFrameGetChild(part, i.id);
        ASSERT_TRUE(icon) << i.id;
        EXPECT_EQ(FrFrameIsEnabled(icon) != 0, i.enabled) << i.id;
        TemplatesItemIconShow shown{};
        // Only an enabled icon is asked what it shows, as nothing is expected of a disabled one.
        if (i.enabled) {
            ASSERT_TRUE(TemplatesItemIconShown(icon, &shown)) << i.id;
            EXPECT_EQ(shown.colour, i.show.colour);
            EXPECT_EQ(shown.row, i.show.row);
            EXPECT_EQ(shown.kind, i.show.kind);
        }
    }

    // The code button broadcasts the shown template's code under its title.
    FrFrameNotifyParent(FrFrameGetChild(summary, TEMPLATES_SUMMARY_CODE), CTL_BTN_CLICKED, 0, 0);
    ASSERT_EQ(w.codeTexts.size(), 1u);
    EquipmentTemplate back{};
    ASSERT_EQ(TemplatesDecodeEquipment(w.codeTexts[0].c_str(), &back), 1u);
    // The entry holds two items and the code only one: the item in slot 7 is left out of the code
    // as well as of the display.
    EXPECT_EQ(back.itemCount, 1u);
    EXPECT_EQ(back.items[0].item, 40u);
    // The agent is 0, since none was sent to this summary, and the type is 1 for equipment.
    EXPECT_EQ(w.log.back(), "broadcast 100001b7 0 1");
    FrFrameDestroy(summary);
}

// A tooltip summary is as wide as its icons and lines, however wide the
// room it is offered; equipment never below 400.
TEST_F(TemplateFrames, TooltipsAreAsWideAsWhatTheyShow) {
    A(kOwn).primary = 3;
    SkillTemplate skills = Skills(3, 0);
    skills.attributeCount = 1;
    skills.attributes[0] = 13;
    skills.ranks[0] = 8;
    skills.skills[0] = 5;
    EquipmentTemplate equipment{};
    equipment.itemCount = 1;
    equipment.items[0] = {3, 40, 2, {5, 6, 0}, 4};
    const struct {
        const char* what;
        u32 message;
        const void* t;
        // The bounds for the width in a large room. Skills need at least 8 * 32 = 256, the full
        // row of icons, although only one skill is set here. The upper bound of 600 lies well
        // below the 1280 offered, so a summary that fills its room fails.
        float least, most;
    } cases[] = {
        {"skills", TEMPLATES_SUMMARY_MSG_SKILLS, &skills, 8 * 32, 600},
        {"equipment", TEMPLATES_SUMMARY_MSG_EQUIPMENT, &equipment, 400, 600},
    };
    for (const auto& c : cases) {
        const FrHandle summary = FrFrameCreate(parent, TEMPLATES_SUMMARY_TOOLTIP, 0, TemplatesSummary, 0, nullptr);
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, kOwn, 0);
        FrFrameSend(summary, c.message, FrParam(c.t), 0);
        FrSize wide{}, narrow{};
        FrFrameMeasure(&wide, summary, FrSize{1280, 1024});
        EXPECT_GE(wide.width, c.least) << c.what;
        EXPECT_LT(wide.width, c.most) << c.what;
        // A room of 200 is narrower than either lower bound, so this shows that the room offered
        // wins over the smallest width.
        FrFrameMeasure(&narrow, summary, FrSize{200, 1024});
        EXPECT_LE(narrow.width, 200) << c.what << ": limited to the room offered";
        FrFrameDestroy(summary);
    }
}

TEST_F(TemplateFrames, ACodeButtonInATooltipIsAProgrammingError) {
    // In this style the child process starts the test program anew and runs up to the statement,
    // so it does not depend on threads the parent may have running. The assertion needs the
    // process to end with "tooltip" in its error output, so merely getting no frame back would
    // fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FrFrameCreate(parent, TEMPLATES_SUMMARY_CODE_BUTTON | TEMPLATES_SUMMARY_TOOLTIP, 0, TemplatesSummary,
                               0, nullptr),
                 "tooltip");
}

}  // namespace
}  // namespace TemplatesFramesTest
