// The PvP item window over the control kit with a scripted item client and
// small PvP tables: what Create asks and sends, the hero's pages, the colour
// shared by every page, the lists' order and rebuilds, and the page layout
// beside a Python model of it (pvp_layout_oracle.py).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace PvpItemCreateTest {

// Drives the window by frame messages and notifications while every scripted answer about the
// player comes from the global g. SetUp resets g and installs functions that read it at call time,
// so a test fills in its fields before Open() and can change them later, followed by a broadcast.
// ShowPage, Choose and ClickCreate act as the user; Ids, Selected and Selection read the state
// back; g.requests and g.sent record what the window asked for and sent. The layout test at the
// end needs no window and compares computed rectangles with a script's output.
constexpr u32 kOwn = 10, kHero = 20, kOwnInv = 100, kHeroInv = 200;

struct Sent {
    u32 inventory, item, count, upgrades[3], colour, slot, equip;
};

struct Fake {
    u32 pvp = 1, rosterAgent = kOwn, ownProfession = 1, heroProfession = 2;
    std::map<u32, PvpTemplate> templates;
    std::map<std::pair<u32, u32>, u32> equipped;
    std::map<u32, u32> flags, types;
    std::map<u32, u32> attributes;
    std::vector<u32> requests;
    std::vector<Sent> sent;
    // Presence of the key is what locks an upgrade; the stored bool is not looked at, so an entry
    // set to false locks as well.
    std::map<u32, bool> locked;
};
// Global because the neighbour functions are plain function pointers, whose lambdas can capture
// nothing.
Fake g;

// Items 1-6: 1 and 2 swords (type 5, page 0), 1 needs attribute 3 at 9;
// 3 a helmet (type 16) of profession 1, 4 one of profession 2; 5 an axe
// (type 2, page 1); 6 a sword needing attribute 3 at 2.
const u32 kNeeds9[] = {0x279u << 20 | 3u << 8 | 9u, CONST_PVP_MODS_END};
// The level sits in the low bits and the attribute from bit 8 up: 3u << 8 | 2u is 0x302, so the
// whole word is 0x27900302. The end mark closes the list.
const u32 kNeeds2[] = {0x279u << 20 | 3u << 8 | 2u, CONST_PVP_MODS_END};
const u32 kNone[] = {CONST_PVP_MODS_END};
const ConstItemPvpRecord kItems[] = {
    {0, 0, 0, 0, 11, 0, 0, 0, kNone},        {1, 0, 5, 0, 11, 0, 1, 0, kNeeds9}, {1, 0, 5, 0, 11, 0, 1, 0, kNone},
    {1, 0, 16, 0, 1, 0, 1, 0, kNone},        {1, 0, 16, 0, 2, 0, 1, 0, kNone},   {1, 0, 2, 0, 11, 0, 1, 0, kNone},
    {1, 0, 5, 0, 11, 0, 1, 0, kNeeds2},
};
// Upgrades 1-5: 1 fits swords in list 5 (type 37), 2 swords in list 6,
// 3 helmets in list 5, 4 never listed, 5 swords in list 3.
const ConstItemPvpUpgradeRecord kUpgrades[] = {
    {0, 0, 0, 0, 0, 0, 11, 0, 0, nullptr},       {1, 0, 37, 0, 0x10000, 0, 11, 5, 0, nullptr},
    {1, 0, 5, 0, 0x100000, 0, 11, 1, 0, nullptr}, {1, 0, 16, 0, 0x10000, 0, 11, 2, 0, nullptr},
    {1, 0, 5, 0, 0x10000, 1, 11, 3, 0, nullptr},  {1, 0, 5, 0, 0x4000000, 0, 11, 4, 0, nullptr},
};

// The roster stand-in: answers the picked agent.
class Roster : public UiCtlBase {
public:
    // The first parameter carries the address the answer is written to, not a value.
    u32 OnGet(FrParam w) {
        *reinterpret_cast<u32*>(w) = g.rosterAgent;
        return 0;
    }
    static constexpr UiCtlMsgEntry<Roster> kMessages[] = {UiCtlAnswer(64, &Roster::OnGet)};
};
u32 RosterProc(const FrMessage* msg, FrParam w, FrParam l) {
    return UiCtlInstanceProc<Roster>(msg, w, l);
}
// Item icons drawn by nobody.
u32 IconProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return FrMsgDefault(msg, w, l);
}

class PvpWindowTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        static PvpNeighbours n;
        // Copied anew for each test, so a replacement made by one test does not reach the next.
        // The object is static because it must outlive SetUp.
        n = *PvpDefaultNeighbours();
        n.pvpCharacter = [] { return g.pvp; };
        n.ownAgent = [] { return kOwn; };
        n.inventoryOf = [](u32 a) { return a == kOwn ? kOwnInv : a == kHero ? kHeroInv : 0u; };
        n.requestTemplate = [](u32 inv) { g.requests.push_back(inv); };
        n.hasTemplate = [](u32 inv) { return u32(g.templates.count(inv)); };
        n.getTemplate = [](u32 inv, PvpTemplate* out) {
            *out = g.templates.count(inv) ? g.templates[inv] : PvpTemplate{};
        };
        n.equipped = [](u32 inv, u32 slot) { return g.equipped.count({inv, slot}) ? g.equipped[{inv, slot}] : 0u; };
        n.itemFlags = [](u32 item) { return g.flags.count(item) ? g.flags[item] : 0u; };
        n.itemType = [](u32 item) { return g.types.count(item) ? g.types[item] : 0u; };
        // Swords and axes share slot 0 although they have separate pages. An unknown item has type
        // 0 in this fake and so falls to 9.
        n.typeSlot = [](u32 type) { return type == 5 || type == 2 ? 0u : type == 16 ? 4u : 9u; };
        n.create = [](u32 inv, u32 item, u32 count, const u32* ups, u32 colour, u32 slot, u32 equip) {
            Sent s{inv, item, count, {}, colour, slot, equip};
            // At most three upgrades are copied, while count is stored as it came, so a larger
            // count would still show in the record.
            for (u32 i = 0; i < count && i < 3; ++i)
                s.upgrades[i] = ups[i];
            g.sent.push_back(s);
        };
        n.unlocksLoaded = [] { return 1u; };
        n.unlocked = [](u32 u) { return g.locked.count(u) ? 0u : 1u; };
        n.ownProfession = [](u32) { return g.ownProfession; };
        // Any agent but the hero gets 0xFFFFFFFF, which counts as no profession.
        n.heroProfession = [](u32 a) { return a == kHero ? g.heroProfession : 0xFFFFFFFFu; };
        n.attributeLevel = [](u32, u32 attribute) { return g.attributes.count(attribute) ? g.attributes[attribute] : 0u; };
        n.item = [](u32 i) -> const ConstItemPvpRecord* { return i < std::size(kItems) ? &kItems[i] : nullptr; };
        n.upgrade = [](u32 i) -> const ConstItemPvpUpgradeRecord* {
            return i < std::size(kUpgrades) ? &kUpgrades[i] : nullptr;
        };
        n.itemTexts = [](u32, const TextWord** a, const TextWord** b) {
            *a = TextEncodeId(ctltest::kApple);
            *b = TextEncodeId(ctltest::kAb);
        };
        n.upgradeTexts = n.itemTexts;
        n.slotItemTexts = n.itemTexts;
        n.upgradeSlotText = [](u32, u32) { return TextId(ctltest::kSave); };
        n.playSound = [](u32) {};
        n.rosterProc = RosterProc;
        n.itemImageProc = IconProc;
        PvpSetNeighbours(&n);
        parent = Parent();
        // Both inventories have a blank template from the start, so pages can fill on Open()
        // without waiting for an event. A test that wants a preset choice would fill these in
        // before opening.
        g.templates[kOwnInv] = PvpTemplate{};
        g.templates[kHeroInv] = PvpTemplate{};
    }
    void TearDown() override {
        // Destroying the parent takes the window with it, and this happens while the fake
        // neighbours are still set.
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        PvpSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    void Open() {
        window = FrFrameCreate(parent, 0, 55, PvpItemCreateProc, 0, nullptr);
        FrFrameSetRect(window, {0, 0}, {900, 700});
        // Texts are delivered before painting, so entries have their names when the first test
        // check runs.
        Deliver();
        Paint();
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(window, id); }
    FrHandle Page(u32 p) const {
        FrHandle out = 0;
        FrFrameSend(Child(PVP_PAGES_CHILD), CTL_PAGE_MSG_GET_PAGE, p, FrParam(&out));
        return out;
    }
    void ShowPage(u32 p) {
        FrFrameSend(Child(PVP_PAGES_CHILD), CTL_PAGE_MSG_SELECT, p, 0);
        // The select message alone changes the control; the window learns of the new page from
        // this notification.
        FrFrameNotifyParent(Child(PVP_PAGES_CHILD), CTL_PAGE_SELECTED, p, 0);
        Paint();
    }
    FrHandle List(u32 page, u32 id) const { return FrFrameGetChild(Page(page), id); }
    // Returns the ids of the shown entries in display order, which is how the tests see both
    // sorting and hiding. It walks the frame list inside the scroll view, not the view itself.
    std::vector<u32> Ids(u32 page, u32 id) const {
        const FrHandle list = CtlViewGetContent(FrFrameGetChild(List(page, id), PVP_LIST_VIEW));
        std::vector<u32> out;
        FrHandle item = 0;
        u32 at = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &at);
        while (item) {
            if (FrFrameIsShown(item))
                out.push_back(at);
            // The call below overwrites the id, so the current one is kept as the place to
            // continue from. The handle is cleared first, so that finding no further entry ends
            // the loop.
            const u32 was = at;
            item = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, was, &item, &at);
        }
        return out;
    }
    i32 Selected(u32 page, u32 id) const {
        // Starts at a value that is no entry id, so a message left unanswered cannot pass for a
        // choice.
        i32 s = -2;
        FrFrameSend(List(page, id), PVP_LIST_MSG_GET, FrParam(&s), 0);
        return s;
    }
    PvpSelection Selection(u32 page) const {
        PvpSelection s{};
        FrFrameSend(Page(page), PVP_PAGE_MSG_SELECTION, FrParam(&s), 0);
        return s;
    }
    void Choose(u32 page, u32 list, u32 id) {
        FrFrameSend(List(page, list), PVP_LIST_MSG_SELECT, id, 0);
        // The page reacts to this notification, for example by refilling the upgrade lists for a
        // newly chosen item; the select message by itself only marks the entry.
        FrFrameNotifyParent(List(page, list), PVP_LIST_NOTE_SELECTED, id, 0);
        Paint();
    }
    void ClickCreate() {
        FrFrameSend(Child(PVP_CREATE), CTL_BTN_MSG_CLICK, 0, 0);
        Paint();
    }
    bool Visible(FrHandle f) const { return f && FrFrameIsValid(f) && FrFrameIsShown(f); }

    FrHandle parent = 0, window = 0;
};

TEST_F(PvpWindowTest, NonPvpCharacterOpensAnEmptyWindow) {
    // Has to be set before Open(), because the window decides at creation whether to build its
    // children and ask for a template.
    g.pvp = 0;
    Open();
    for (u32 id = 0; id < 8; ++id)
        EXPECT_EQ(Child(id), FrHandle(0)) << id;
    EXPECT_TRUE(g.requests.empty());
}

TEST_F(PvpWindowTest, OpensOnTheWeaponsPageAndAsksForTheTemplate) {
    g.equipped[{kOwnInv, 0}] = 900;
    g.types[900] = 2;  // an axe: page 1
    Open();
    // One request goes out even though a template is already at hand.
    EXPECT_EQ(g.requests, std::vector<u32>{kOwnInv});
    i32 page = -1;
    FrFrameSend(Child(PVP_PAGES_CHILD), CTL_PAGE_MSG_GET_SELECTED, 0, FrParam(&page));
    EXPECT_EQ(page, 1);
    EXPECT_TRUE(Visible(Child(PVP_CREATE)));
    // Item 5 is the only axe in the table. The id-0 entry exists too but is not listed here, as
    // hidden entries are skipped.
    EXPECT_EQ(Ids(1, PVP_PAGE_ITEMS), std::vector<u32>{5});
}

TEST_F(PvpWindowTest, RequirementMetComesFirstAndRebuildsOnlyOnANewFilter) {
    g.attributes[3] = 5;  // meets item 6 (level 2), not item 1 (level 9)
    Open();
    ShowPage(0);
    // With attribute 3 at 5, item 2 has no requirement and item 6 needs 2, so both are met; item 1
    // needs 9 and drops to the end despite its lower id.
    EXPECT_EQ(Ids(0, PVP_PAGE_ITEMS), (std::vector<u32>{2, 6, 1})) << "id 0 hidden without an item in the slot";
    const u32 made = PvpEntriesMade();
    // Equal to the filter the page already applied, with 1 as in g.ownProfession, so no entry may
    // be made again.
    const PvpFilter same{kOwn, 0, PVP_ANY_TYPE, 1, 0};
    FrFrameSend(List(0, PVP_PAGE_ITEMS), PVP_LIST_MSG_FILTER, FrParam(&same), 0);
    EXPECT_EQ(PvpEntriesMade(), made);
    const PvpFilter other{kOwn, 0, PVP_ANY_TYPE, 2, 0};
    FrFrameSend(List(0, PVP_PAGE_ITEMS), PVP_LIST_MSG_FILTER, FrParam(&other), 0);
    // The four new entries are id 0 and the swords 1, 2 and 6. Hidden entries are made as well,
    // which is why this is one more than the three ids listed above.
    EXPECT_EQ(PvpEntriesMade(), made + 4);
}

// The item client composes an item without a detail as an empty text: the
// entry shows an empty line instead of asking to decode nothing.
TEST_F(PvpWindowTest, AnEmptyComposedDetailIsAnEmptyLine) {
    static const TextWord kEmpty[1] = {0};
    static PvpNeighbours n;
    // Takes the fixture's set and changes only itemTexts. The upgrade and slot texts keep the
    // earlier function, since the copy holds separate pointers.
    n = PvpN();
    n.itemTexts = [](u32, const TextWord** a, const TextWord** b) {
        *a = TextEncodeId(ctltest::kApple);
        *b = kEmpty;
    };
    PvpSetNeighbours(&n);
    g.attributes[3] = 5;
    Open();
    ShowPage(0);
    Deliver();
    Paint();
    EXPECT_EQ(Ids(0, PVP_PAGE_ITEMS), (std::vector<u32>{2, 6, 1}));
}

TEST_F(PvpWindowTest, UpgradeListsFollowTheChosenItem) {
    Open();
    ShowPage(0);
    // Choosing a sword filters upgrades by item as well as by mask. Of the three rows with mask
    // 0x10000, upgrade 1 stays, 3 belongs to helmets, and 4 is the one row with 1 in its sixth
    // field.
    Choose(0, PVP_PAGE_ITEMS, 2);
    // The id-0 entry counts as unlocked, with the lowest sort key.
    EXPECT_EQ(Ids(0, PVP_PAGE_UPGRADE_1), (std::vector<u32>{0, 1})) << "upgrade 4 is never listed";
    EXPECT_EQ(Ids(0, PVP_PAGE_UPGRADE_2), (std::vector<u32>{0, 2}));
    EXPECT_EQ(Ids(0, PVP_PAGE_UPGRADE_3), (std::vector<u32>{0, 5}));
    // A locked upgrade sorts last and hides.
    g.locked[5] = true;
    // Changing g tells the window nothing; the broadcast makes it read the unlocks again. The item
    // chosen before must survive this, as the selection below still reports 2.
    FrMsgBroadcast(PVP_EVENT_UNLOCKED, 0, 0);
    Paint();
    EXPECT_EQ(Ids(0, PVP_PAGE_UPGRADE_3), (std::vector<u32>{0}));
    Choose(0, PVP_PAGE_UPGRADE_1, 1);
    const PvpSelection s = Selection(0);
    EXPECT_EQ(s.item, 2u);
    EXPECT_EQ(s.upgrade[0], 1u);
    EXPECT_EQ(s.upgrade[1], 0u);
}

TEST_F(PvpWindowTest, CreateAsksThenSendsOnConfirmation) {
    g.equipped[{kOwnInv, 0}] = 900;
    g.types[900] = 5;
    // Without the PvP flag the worn item would be replaced by the new one, so Create opens a
    // question instead of sending.
    g.flags[900] = 0;  // not a PvP item
    Open();
    ShowPage(0);
    Choose(0, PVP_PAGE_ITEMS, 2);
    ASSERT_TRUE(Visible(Child(PVP_TOGGLE)));
    ClickCreate();
    EXPECT_TRUE(g.sent.empty());
    ASSERT_TRUE(Visible(Child(PVP_BOX_REPLACE)));
    // Notification 11 from the box is the confirmation, and only then does the item go out.
    FrFrameNotifyParent(Child(PVP_BOX_REPLACE), 11, 0, 0);
    Paint();
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0].inventory, kOwnInv);
    EXPECT_EQ(g.sent[0].item, 2u);
    EXPECT_EQ(g.sent[0].slot, 0u);
    // With the toggle checked the item goes to its own slot and equip is 0; the unchecked case
    // further down gives slot 9 and 255.
    EXPECT_EQ(g.sent[0].equip, 0u);
    EXPECT_FALSE(Visible(Child(PVP_CREATE))) << "hidden after each send";
    // The toggle clicked shows it again.
    FrFrameNotifyParent(Child(PVP_TOGGLE), CTL_BTN_CLICKED, 0, 0);
    Paint();
    EXPECT_TRUE(Visible(Child(PVP_CREATE)));
}

TEST_F(PvpWindowTest, KeptPvpItemStopsAnItemButNotUpgrades) {
    g.equipped[{kOwnInv, 0}] = 900;
    g.types[900] = 5;
    // Both flags together make the worn item one that a new item may not replace, so Create shows
    // a notice and sends nothing.
    g.flags[900] = PVP_FLAG_PVP | PVP_FLAG_KEPT;
    Open();
    ShowPage(0);
    Choose(0, PVP_PAGE_ITEMS, 2);
    ClickCreate();
    EXPECT_TRUE(g.sent.empty());
    EXPECT_TRUE(Visible(Child(PVP_BOX_KEPT)));
    // Only upgrades: the slot's item (id 0) is kept and they are sent.
    Choose(0, PVP_PAGE_ITEMS, 0);
    // Upgrades alone leave the worn item in place. The second click therefore sends at once, with
    // item 0 and no box to confirm.
    Choose(0, PVP_PAGE_UPGRADE_2, 2);
    ASSERT_EQ(Selection(0).item, 0u);
    FrFrameNotifyParent(Child(PVP_BOX_KEPT), 10, 0, 0);
    ClickCreate();
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0].item, 0u);
    EXPECT_EQ(g.sent[0].slot, 0u);
}

TEST_F(PvpWindowTest, UncheckedToggleGoesToTheInventory) {
    Open();
    ShowPage(0);
    Choose(0, PVP_PAGE_ITEMS, 2);
    Choose(0, PVP_PAGE_UPGRADE_1, 1);
    Choose(0, PVP_PAGE_UPGRADE_3, 5);
    // Unchecked, the target is the inventory, so the worn slot does not matter and no question is
    // asked.
    FrFrameSend(Child(PVP_TOGGLE), CTL_BTN_MSG_SET_CHECKED, 0, 0);
    ClickCreate();
    EXPECT_FALSE(Visible(Child(PVP_BOX_REPLACE)));
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0].slot, 9u);
    EXPECT_EQ(g.sent[0].equip, 255u);
    // Upgrades are packed without gaps: lists 1 and 3 hold ids 1 and 5 and list 2 is empty, so the
    // call carries two ids, not three with a zero between.
    ASSERT_EQ(g.sent[0].count, 2u);
    EXPECT_EQ(g.sent[0].upgrades[0], 1u);
    EXPECT_EQ(g.sent[0].upgrades[1], 5u);
}

TEST_F(PvpWindowTest, HeroPagesAndPicker) {
    g.rosterAgent = kHero;
    // Neither helmet in the table is for profession 6, as they carry 1 and 2. The same profession
    // hides the picker on page 3, where the colour then reads 0, while page 0 keeps its picker.
    g.heroProfession = 6;
    Open();
    EXPECT_FALSE(Visible(Child(PVP_TOGGLE))) << "no toggle for a hero";
    ShowPage(3);
    EXPECT_EQ(Ids(3, PVP_PAGE_ITEMS), std::vector<u32>{}) << "only the id-0 entry, hidden without an item";
    EXPECT_FALSE(Visible(List(3, PVP_PAGE_PICKER))) << "page 3 of profession 6";
    EXPECT_EQ(Selection(3).colour, 0u);
    EXPECT_TRUE(Visible(List(0, PVP_PAGE_PICKER)));
}

// A hero's profession is the server's word: beyond 10 it counts as none and
// the pages stay empty.
TEST_F(PvpWindowTest, HeroWithoutAProfessionLeavesThePagesEmpty) {
    g.rosterAgent = kHero;
    // Swords carry 11 in their profession field and are listed for profession 1, yet stay out
    // here, so it is the hero's invalid profession that empties the page.
    for (u32 profession : {12u, 40u, 0xFFFFFFFFu}) {
        g.heroProfession = profession;
        Open();
        for (u32 p : {0u, 3u}) {
            ShowPage(p);
            EXPECT_EQ(Ids(p, PVP_PAGE_ITEMS), std::vector<u32>{}) << profession << " page " << p;
            EXPECT_EQ(Selected(p, PVP_PAGE_ITEMS), PVP_NONE_SELECTED);
        }
        // A template arriving later must not fill the pages either.
        FrMsgBroadcast(PVP_EVENT_TEMPLATE, 0, 0);
        Paint();
        EXPECT_EQ(Ids(0, PVP_PAGE_ITEMS), std::vector<u32>{});
        // Open() overwrites the handle, so each round closes its own window first.
        FrFrameDestroy(window);
    }
}

// After a rebuild the list scrolls to its selection a quarter second after
// every entry has both texts (here at hand at once), not before.
TEST_F(PvpWindowTest, ScrollFollowsTheTextsAfterAQuarterSecond) {
    Open();
    // A low window leaves the list too short for all its entries, so there is something to scroll.
    FrFrameSetRect(window, {0, 0}, {900, 330});
    ShowPage(0);
    Deliver();
    // Lets the scroll of the first fill finish; otherwise it could be mistaken for the one under
    // test.
    FrTimerTickAll(0.5f);  // the first fill's scroll
    const FrHandle list = List(0, PVP_PAGE_ITEMS);
    const FrHandle view = FrFrameGetChild(list, PVP_LIST_VIEW);
    const auto scrolled = [&] {
        CtlViewBarState s{};
        CtlViewGetScrollY(view, &s);
        return s.pos;
    };
    // The 2 differs from the profession the page was filled with, which forces the rebuild that
    // starts the wait.
    const PvpFilter f{kOwn, 0, PVP_ANY_TYPE, 2, 0};
    FrFrameSend(list, PVP_LIST_MSG_FILTER, FrParam(&f), 0);
    FrFrameSend(list, PVP_LIST_MSG_SELECT, 6, 0);
    Deliver();
    Paint();
    const i32 before = scrolled();
    // 0.1 s is short of the quarter second, so nothing moves yet. The next 0.2 s brings the total
    // to 0.3 s and the scroll is due.
    FrTimerTickAll(0.1f);
    Paint();
    EXPECT_EQ(scrolled(), before);
    FrTimerTickAll(0.2f);
    Paint();
    EXPECT_GT(scrolled(), before) << "the last entry scrolled into view";
}

TEST_F(PvpWindowTest, ColourPickedOnOnePageShowsOnEveryPage) {
    Open();
    ShowPage(0);
    FrFrameSend(List(0, PVP_PAGE_PICKER), GM_COLOR_PICK_MSG_CLICK, 3, 0);
    Paint();
    for (u32 p = 0; p < PVP_PAGES; ++p) {
        const FrHandle picker = List(p, PVP_PAGE_PICKER);
        // Pages without a visible picker have no swatch to compare.
        if (!Visible(picker))
            continue;
        i32 swatch = -1;
        FrFrameSend(picker, GM_COLOR_PICK_MSG_GET, FrParam(&swatch), 0);
        EXPECT_EQ(swatch, 3) << p;
    }
    // The picker counts swatches from 0 and the selection counts colours from 1, so swatch 3
    // becomes 4 and 0 is left for no colour.
    EXPECT_EQ(Selection(0).colour, 4u);
}

// The page layout of every picker and list combination, against the model.
TEST(PvpLayout, MatchesThePythonModel) {
    std::ostringstream got;
    const float sizes[][2] = {{600, 500}, {300, 200}, {20, 10}};
    for (const auto& sz : sizes)
        for (u32 picker = 0; picker < 2; ++picker)
            for (u32 bits = 0; bits < 8; ++bits) {
                // Each bit switches one upgrade list on: bits 5 gives lists 1 and 3. Three sizes,
                // two picker states and eight combinations make 48 lines.
                const bool lists[3] = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
                const PvpPageLayout l = PvpLayoutPage(sz[0], sz[1], 8, 16, picker != 0, 0, lists);
                // The script's output is compared as one string, so the field order, separators
                // and number format here have to match it exactly.
                got << sz[0] << " " << sz[1] << " " << picker << " " << bits;
                for (const FrRect& r : {l.header, l.items, l.upgrade[0], l.upgrade[1], l.upgrade[2], l.picker})
                    got << " " << r.left << "," << r.bottom << "," << r.right << "," << r.top;
                got << "\n";
            }
    std::string want;
    const std::string model = std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/PartyAgents/Competitive/pvp_layout_oracle.py";
    // A script that fails stops the test here, before its partial output could be reported as a
    // layout difference.
    ASSERT_EQ(TestPyRunArgs({model}, "", &want), 0);
    EXPECT_EQ(got.str(), want);
}

}  // namespace PvpItemCreateTest
