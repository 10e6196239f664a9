// The skill unlock page over a recording character client: the cost and
// the unlock button by balance and elite flag, the lists and unlocks from
// the server, requests by profession and skill with a pending answer, the
// own profession's button and title, and the layout from top to bottom.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace vnunlockskilltest {

namespace {

// The list kit's player is set to the same id in SetUp, so the page and the list see one player.
constexpr u32 kOwn = 40;
// The captureless lambdas below can reach nothing but globals, so a test steers the page through
// these two and SetUp resets them.
u32 g_primary = 1, g_points = 0;
std::vector<u32> g_requests, g_sounds;

// Editable copies of table records. Map nodes stay put as others are added, so a pointer handed
// out by Record holds until SetUp clears the map.
std::map<u32, ConstSkillRecord> g_records;
const ConstSkillRecord* Record(u32 skill) {
    // Ids past the table, such as the 0x7FFFFFFF a test sends in a list, get null and never reach
    // ConstSkillGet.
    if (skill >= CONST_SKILL_COUNT)
        return nullptr;
    auto it = g_records.find(skill);
    // The first lookup copies the compiled record; later ones return that copy along with whatever
    // a test changed in it.
    if (it == g_records.end())
        it = g_records.emplace(skill, *ConstSkillGet(skill)).first;
    return &it->second;
}

// A request is merely written down here. No answer follows by itself, so a test plays the server
// by broadcasting the lists, the success or the failure.
const VnUnlockOps kFakeUnlock = {
    Record,
    [] { return kOwn; },
    [](u32) { return g_primary; },
    [](u32 code) { g_requests.push_back(code); },
};
std::map<u32, u32> g_prefs;
// Preferences live in a map, so an index nobody has written reads as 0.
const GmSkListCtlNeighbours kListNeighbours = {
    [](u32 index) { return g_prefs[index]; },
    [](u32 index, u32 value) {
        g_prefs[index] = value;
        return 1u;
    },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};
// The sound is the one call of interest and is recorded by file id; the rest are inert.
const VnMerchantOps kFakeMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32 fileId) { g_sounds.push_back(fileId); },
};

// Plain skills of the compiled table (no link, no variant or elite flag);
// the test makes one elite and pairs two as base and variant.
u32 FindPlain(u32 after = 0) {
    // The search starts one past the given id, so feeding a result back in yields the next plain
    // skill. Id 0 is not searched, which leaves it free to mean that none was found.
    for (u32 s = after + 1; s < CONST_SKILL_COUNT; ++s) {
        const ConstSkillRecord* r = ConstSkillGet(s);
        // A linkedSkill at or above CONST_SKILL_COUNT stands for no link; 0x4 marks an elite and
        // 0x400000 the variant of a pair.
        if (!(r->flags & (0x4 | 0x400000)) && r->linkedSkill >= CONST_SKILL_COUNT)
            return s;
    }
    return 0;
}

// Holds one page at a time in w and talks to it as the game would: events are broadcast, children
// are found by id, and state is read back through messages.
class VnUnlockSkillTest : public ctltest::CtlTest {
protected:
    // The order matters in two places: records are cleared before the skills are marked, and the
    // kits are installed before their skill lookup is replaced by Record.
    void SetUp() override {
        CtlTest::SetUp();
        g_primary = 1;
        g_points = 0;
        g_requests.clear();
        g_sounds.clear();
        g_records.clear();
        normal = FindPlain();
        elite = FindPlain(normal);
        base = FindPlain(elite);
        variant = FindPlain(base);
        ASSERT_NE(variant, 0u) << "the skill table lacks plain skills";
        // Record must run before the map is indexed: it puts in a full copy of the real record,
        // where a bare index would create an empty one.
        Record(elite);
        g_records[elite].flags |= 0x4;
        Record(base);
        // The pair points at each other, but just the variant carries 0x400000, which tells the
        // two apart.
        g_records[base].linkedSkill = variant;
        Record(variant);
        g_records[variant].linkedSkill = base;
        g_records[variant].flags |= 0x400000;
        VnUnlockSetOps(&kFakeUnlock);
        VnMerchantSetOps(&kFakeMerchant);
        // The balance is read from g_points at the time of the call, so a test can change it while
        // the page is open.
        VnRewardSetPointsSource([] { return g_points; });
        skkit::Install();
        skhelp::Install();
        // Static storage keeps the table's address valid after SetUp returns. It is built once,
        // yet later tests see their own records because Record looks in the current map.
        static GmSkHelpersNeighbours helpers = [] {
            GmSkHelpersNeighbours n = skhelp::kNeighbours;
            n.skill = Record;
            return n;
        }();
        GmSkHelpersSetNeighbours(&helpers);
        static GmCtlSkImageNeighbours images = [] {
            GmCtlSkImageNeighbours n = skkit::kNeighbours;
            n.skill = Record;
            return n;
        }();
        GmCtlSkImageSetNeighbours(&images);
        sklist::Install();
        sklist::L().player = kOwn;
        g_prefs.clear();
        GmSkListCtlSetNeighbours(&kListNeighbours);
    }
    void TearDown() override {
        // Tests that loop destroy their page themselves and leave w stale, hence the validity
        // check. The page goes first, while the tables it calls through are still in place.
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        GmSkListCtlSetNeighbours(nullptr);
        sklist::Remove();
        skhelp::Remove();
        skkit::Remove();
        VnRewardSetPointsSource(nullptr);
        VnMerchantSetOps(nullptr);
        VnUnlockSetOps(nullptr);
        CtlTest::TearDown();
    }
    // The offer is a local whose address is the creation parameter, so the page has to take what
    // it needs before Page returns.
    FrHandle Page(FrRect r = {0, 0, 0, 0}) {
        const VnServiceOffer offer{VN_SERVICE_UNLOCK_SKILL, 40, 0, 1};
        w = Control(Parent(), VnUnlockSkillProc, 0, reinterpret_cast<FrParam>(&offer), "unlock", r);
        return w;
    }
    // The server's two lists: unlocked A, locked B.
    void Lists(std::vector<u32> a, std::vector<u32> b, u32 kind = VN_SERVICE_UNLOCK_SKILL) {
        // The event points into the two vectors, which live just as long as this call; the list
        // contents must be taken during the broadcast.
        const BothListsEvent e{kind, u32(a.size()), a.data(), u32(b.size()), b.data()};
        FrMsgBroadcast(VN_EVENT_SKILL_LISTS, reinterpret_cast<FrParam>(&e), 0);
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    // The list writes its count through the pointer. Starting n at 0 makes a skill that is not
    // listed count as none.
    u32 Copies(u32 skill) const {
        u32 n = 0;
        FrFrameSend(Child(VN_UNLOCK_LIST), GM_SKLISTCTL_MSG_COPIES, skill, reinterpret_cast<FrParam>(&n));
        return n;
    }
    // The state of a listed skill (selecting it), or -1.
    int StateOf(u32 skill) {
        // The check comes first because selecting an absent skill would leave the earlier
        // selection to be read. Callers should note that a successful query moves the selection,
        // and with it the cost and button.
        if (!Copies(skill))
            return -1;
        Select(skill);
        GmSkListItem s{};
        FrFrameSend(Child(VN_UNLOCK_LIST), GM_SKLISTCTL_MSG_SELECTED, reinterpret_cast<FrParam>(&s), 0);
        return int(s.flags);
    }
    void Select(u32 skill) { FrFrameSend(Child(VN_UNLOCK_LIST), GM_SKLISTCTL_MSG_SELECT, skill, 0); }
    // Both conditions are needed: the button may be visible but greyed for want of points.
    bool Offered() const {
        return FrFrameIsShown(Child(VN_UNLOCK_BUTTON)) && FrFrameIsEnabled(Child(VN_UNLOCK_BUTTON));
    }
    bool Pending() const { return FrFrameSend(w, VN_UNLOCK_GET_PENDING, 0, 0) != 0; }
    void Click(u32 id) { FrFrameSend(Child(id), CTL_BTN_MSG_CLICK, 0, 0); }
    // Collects the ids of all checked buttons, so a comparison also catches a second button left
    // checked.
    std::vector<u32> Checked() const {
        std::vector<u32> out;
        for (u32 id = VN_UNLOCK_PROFESSION_FIRST; id <= VN_UNLOCK_PROFESSION_LAST; ++id)
        {
            u32 checked = 0;
            FrFrameSend(Child(id), CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
            if (checked)
                out.push_back(id);
        }
        return out;
    }
    // Reads the label inside the list control. Trailing zero words are dropped so that the result
    // compares equal to Coded, which takes TextCodedLen words.
    std::u16string Title() const {
        TArray<char16_t> stored;
        FrFrameSend(FrFrameGetChild(Child(VN_UNLOCK_LIST), GM_SKLISTCTL_LABEL), CTL_TEXT_MSG_GET_STORED, 0,
                    reinterpret_cast<FrParam>(&stored));
        std::u16string out(stored.begin(), stored.end());
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    static std::u16string Coded(const TextWord* t) {
        return std::u16string(reinterpret_cast<const char16_t*>(t), TextCodedLen(t));
    }

    FrHandle w = 0;
    u32 normal = 0, elite = 0, base = 0, variant = 0;
};

// The cases bracket both prices: a normal skill is refused at 999 and offered at 2999, an elite is
// refused at 2999 and offered at 3000. An unlocked skill or an empty list hides the cost however
// large the balance.
TEST_F(VnUnlockSkillTest, TheButtonFollowsTheBalanceTheEliteFlagAndTheSelection) {
    const struct {
        const char* what;
        u32 points;
        bool eliteSkill, unlocked, select;
        bool costShown, offered;
    } kCases[] = {
        {"normal, 2999 points", 2999, false, false, true, true, true},
        {"elite, 2999 points", 2999, true, false, true, true, false},
        {"elite, 3000 points", 3000, true, false, true, true, true},
        {"normal, 999 points", 999, false, false, true, true, false},
        {"unlocked, any points", 100000, false, true, true, false, false},
        {"nothing selected", 100000, false, false, false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Set before the page is made, so the first state is already judged by this balance.
        g_points = c.points;
        Page();
        // The list selects what it is given: nothing selected is an empty list.
        const u32 skill = c.eliteSkill ? elite : normal;
        if (c.unlocked)
            Lists({skill}, {});
        else if (c.select)
            Lists({}, {skill});
        if (c.select)
            Select(skill);
        EXPECT_EQ(FrFrameIsShown(Child(VN_UNLOCK_COST)) != 0, c.costShown);
        EXPECT_EQ(Offered(), c.offered);
        // The balance changing moves the button without a new selection.
        if (c.select && !c.unlocked) {
            // Exactly the price must be enough; the counter event alone makes the page look again.
            g_points = c.eliteSkill ? VN_UNLOCK_ELITE_PRICE : VN_UNLOCK_PRICE;
            FrMsgBroadcast(PROGRESS_EVENT_COUNTER, VN_REWARD_COUNTER, 0);
            EXPECT_TRUE(Offered());
            g_points = 0;
            FrMsgBroadcast(PROGRESS_EVENT_COUNTER, VN_REWARD_COUNTER, 0);
            EXPECT_FALSE(Offered());
        }
        // The next pass makes its own page under the same parent, so this one has to go first.
        FrFrameDestroy(w);
    }
}

// Follows the list's contents through full lists, lists of another service and single unlock
// events.
TEST_F(VnUnlockSkillTest, ListsAndUnlocksFromTheServer) {
    Page();
    // Shown ids: the base of a variant pair stands as its linked skill;
    // ids beyond the table and 0 are skipped.
    Lists({normal, 9999}, {base, 0x7FFFFFFF, 0, elite});
    EXPECT_EQ(StateOf(normal), int(VN_UNLOCK_UNLOCKED));
    EXPECT_EQ(StateOf(variant), int(VN_UNLOCK_LOCKED));
    // The base was sent but is listed under its variant's id, so asking for the base itself finds
    // nothing.
    EXPECT_EQ(Copies(base), 0u);
    EXPECT_EQ(StateOf(elite), int(VN_UNLOCK_LOCKED));
    // Another kind's lists leave the page alone; a new list replaces.
    Lists({}, {}, VN_SERVICE_UNLOCK_ITEM);
    // Had the page taken the empty lists meant for items, this count would be 0.
    EXPECT_EQ(Copies(normal), 1u);
    // This also drops the variant, which the last check of this test relies on.
    Lists({}, {normal, elite});
    EXPECT_EQ(StateOf(normal), int(VN_UNLOCK_LOCKED));
    // An unlock by another path moves the skill, under its shown id.
    const u32 unlocked[2] = {elite, 0};
    FrMsgBroadcast(VN_EVENT_SKILL_UNLOCKED, reinterpret_cast<FrParam>(unlocked), 0);
    EXPECT_EQ(StateOf(elite), int(VN_UNLOCK_UNLOCKED));
    // One copy shows that the skill changed state in place and was not added a second time.
    EXPECT_EQ(Copies(elite), 1u);
    // The base would appear as the variant, so the check after the loop looks for that id.
    for (const u32 skill : {9999u, 0u, base}) {
        const u32 other[2] = {skill, 0};
        FrMsgBroadcast(VN_EVENT_SKILL_UNLOCKED, reinterpret_cast<FrParam>(other), 0);
    }
    EXPECT_EQ(Copies(variant), 0u) << "an unlock of a skill not listed adds nothing";
    EXPECT_TRUE(g_requests.empty());
}

// Walks one page through a request, a change of profession while it waits, a success, a failure
// and the cancel button, so each step starts from the state the last one left.
TEST_F(VnUnlockSkillTest, RequestsAndTheirAnswers) {
    g_points = 5000;
    Page();
    Lists({}, {normal, base});
    // Unlocking the variant shown for a base asks for the base, as 16 bits.
    Select(variant);
    ASSERT_TRUE(Offered());
    Click(VN_UNLOCK_BUTTON);
    // The code holds 16 in its top byte and the skill in the low 16 bits: a base of 100 would give
    // 0x10000064.
    EXPECT_EQ(g_requests, std::vector<u32>{16u << 24 | base});
    EXPECT_TRUE(Pending());
    // A waiting request withdraws the button, which prevents a second one for the same skill.
    EXPECT_FALSE(Offered());
    // Another profession while pending: the list empties, its lists are
    // asked for, the title follows; the answer still clears the flag.
    g_requests.clear();
    FrFrameSend(Child(VN_UNLOCK_PROFESSION_FIRST + 2), CTL_BTN_MSG_CLICK, 0, 0);
    // A list request puts the profession in bits 16 and up and leaves the skill bits 0, here
    // 0x10030000.
    EXPECT_EQ(g_requests, std::vector<u32>{16u << 24 | 3u << 16});
    EXPECT_EQ(Copies(normal), 0u);
    EXPECT_FALSE(FrFrameIsShown(Child(VN_UNLOCK_COST)));
    EXPECT_EQ(Title(), Coded(TextEncodeIdArgs(58902, {TextArgCoded(TEXT_ARG_CODED_FIRST,
                                                                     TextEncodeId(ConstProfessionName(3)))})));
    const u32 otherDone[1] = {VN_SERVICE_UNLOCK_ITEM};
    // A success for another service must not end this page's wait.
    FrMsgBroadcast(VN_EVENT_DONE, reinterpret_cast<FrParam>(otherDone), 0);
    EXPECT_TRUE(Pending());
    const u32 done[1] = {VN_SERVICE_UNLOCK_SKILL};
    FrMsgBroadcast(VN_EVENT_DONE, reinterpret_cast<FrParam>(done), 0);
    EXPECT_FALSE(Pending());
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_UNLOCK_SOUND});
    // A second success with nothing pending plays nothing.
    FrMsgBroadcast(VN_EVENT_DONE, reinterpret_cast<FrParam>(done), 0);
    EXPECT_EQ(g_sounds.size(), 1u);
    // A failure shows the box only for a pending request.
    const u32 failed[2] = {VN_SERVICE_UNLOCK_SKILL, 5};
    FrMsgBroadcast(VN_EVENT_FAILED, reinterpret_cast<FrParam>(failed), 0);
    EXPECT_FALSE(Child(VN_UNLOCK_ERROR));
    // The change of profession emptied the list, so it needs a skill again before anything can be
    // requested.
    Lists({}, {normal});
    Select(normal);
    Click(VN_UNLOCK_BUTTON);
    // Only the newest entry is compared, since the earlier list request is still recorded.
    EXPECT_EQ(g_requests.back(), 16u << 24 | normal);
    FrMsgBroadcast(VN_EVENT_FAILED, reinterpret_cast<FrParam>(failed), 0);
    EXPECT_TRUE(Child(VN_UNLOCK_ERROR));
    EXPECT_FALSE(Pending());
    // Selection and balance are unchanged after the failure, so the player can try again at once.
    EXPECT_TRUE(Offered());
    // Cancel closes the service window.
    notes.clear();
    Click(VN_UNLOCK_CANCEL);
    EXPECT_EQ(notes, std::vector<std::string>{"unlock6"});
}

// Button ids follow the profession number except at the end, where two are crossed: 9 has button
// 17 and 10 has button 16.
TEST_F(VnUnlockSkillTest, TheOwnProfessionChecksItsButtonAndTitlesTheList) {
    const struct {
        u32 primary;
        std::vector<u32> checked;
        TextId name;
    } kCases[] = {
        {1, {8}, ConstProfessionName(1)},
        {9, {17}, ConstProfessionName(9)},
        {10, {16}, ConstProfessionName(10)},
        // Unknown: no button, and text 3 in place of a name.
        {11, {}, 3},
        {0, {}, ConstProfessionName(0)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.primary);
        // No event follows the creation, so the page must read the profession while it is being
        // made.
        g_primary = c.primary;
        Page();
        EXPECT_EQ(Checked(), c.checked);
        EXPECT_EQ(Title(), Coded(TextEncodeIdArgs(58902, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(c.name))})));
        // Every button must also report the profession that VnUnlockButtonProfession gives for its
        // id, or a click would ask for the wrong lists.
        for (u32 id = VN_UNLOCK_PROFESSION_FIRST; id <= VN_UNLOCK_PROFESSION_LAST; ++id)
            EXPECT_EQ(FrFrameSend(Child(id), VN_PROFESSION_GET, 0, 0), VnUnlockButtonProfession(id));
        EXPECT_TRUE(g_requests.empty()) << "the server sends the first lists by itself";
        FrFrameDestroy(w);
    }
}

// The children's rectangles against the arithmetic: help on top, half a
// line, the balance, 4, the profession row, 12, the list, the cost 5 above
// the buttons along the bottom.
TEST_F(VnUnlockSkillTest, TheLayoutRunsFromTopToBottom) {
    const float W = 700, H = 560;
    // The page sits away from the origin, so a child placed by absolute coordinates would show up
    // as off by 100 and 50.
    Page(FrRect{100, 50, 100 + W, 50 + H});
    Deliver();
    // Rectangles are read only after the layout pass; before it they need not reflect the page's
    // size.
    FrRectRelayoutPass();
    // Gives a child's rectangle relative to the page's lower left corner. Heights grow upwards, so
    // the page's top edge is H.
    auto rect = [&](u32 id) {
        const FrRect r = FrHandleToRecord(Child(id))->rect.frame;
        const FrRect p = FrHandleToRecord(w)->rect.frame;
        return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
    };
    // The size a child asks for at a given width. Expectations are built from it, so fonts and
    // texts can change without breaking the test.
    auto natural = [&](u32 id, float width) {
        FrSize s{0, 0};
        FrFrameMeasure(&s, Child(id), FrSize{width, 0});
        return s;
    };
    auto expectRect = [&](u32 id, float l, float b, float r, float t) {
        SCOPED_TRACE(id);
        const FrRect got = rect(id);
        EXPECT_FLOAT_EQ(got.left, l);
        EXPECT_FLOAT_EQ(got.bottom, b);
        EXPECT_FLOAT_EQ(got.right, r);
        EXPECT_FLOAT_EQ(got.top, t);
    };
    // The running upper edge of what is still free; each block measured lowers it by its height
    // and the gap below it.
    float top = H;
    const FrSize help = natural(VN_UNLOCK_HELP, W);
    expectRect(VN_UNLOCK_HELP, 0, top - help.height, W, top);
    top -= help.height + FrFrameGetFontHeight(w) / 2;
    const FrSize balance = natural(VN_UNLOCK_BALANCE, W);
    expectRect(VN_UNLOCK_BALANCE, 0, top - balance.height, W, top);
    top -= balance.height + 4;
    float x = 0, tallest = 0;
    for (u32 id = VN_UNLOCK_PROFESSION_FIRST; id <= VN_UNLOCK_PROFESSION_LAST; ++id) {
        const FrSize b = natural(id, 0);
        ASSERT_GT(b.width, 0);
        expectRect(id, x, top - b.height, x + b.width, top);
        x += b.width + 4;
        // Buttons hang from a common upper edge, so the tallest decides where the row ends.
        tallest = std::max(tallest, b.height);
    }
    top -= tallest + 12;
    // Widths are held to a minimum of 100 and not computed; the checks fix just the right edge,
    // the shared border and the bottom.
    const FrRect cancel = rect(VN_UNLOCK_CANCEL), unlock = rect(VN_UNLOCK_BUTTON);
    EXPECT_FLOAT_EQ(cancel.right, W);
    EXPECT_FLOAT_EQ(unlock.right, cancel.left);
    EXPECT_GE(cancel.right - cancel.left, 100.0f);
    EXPECT_GE(unlock.right - unlock.left, 100.0f);
    EXPECT_FLOAT_EQ(cancel.bottom, 0);
    EXPECT_FLOAT_EQ(unlock.bottom, 0);
    const float buttons = std::max(cancel.top, unlock.top);
    const FrSize cost = natural(VN_UNLOCK_COST, W);
    expectRect(VN_UNLOCK_COST, 0, buttons + 5, W, buttons + 5 + cost.height);
    // The list gets whatever height is left between the cost and the profession row.
    expectRect(VN_UNLOCK_LIST, 0, buttons + 5 + cost.height, W, top);
    // Account data changing queues a new layout of the same arithmetic.
    const u32 feature[3] = {1, 2, 3};
    FrMsgBroadcast(ACCTCLI_EVENT_FEATURE, reinterpret_cast<FrParam>(feature), 0);
    FrRectRelayoutPass();
    // The same numbers as before: a second pass must not add its offsets to the first one's
    // result.
    expectRect(VN_UNLOCK_LIST, 0, buttons + 5 + cost.height, W, top);
}

}  // namespace
}  // namespace vnunlockskilltest
