// The salvage window (options, prompts, the upgrade chance, every way it
// ends and what each sends) and the upgrade window (apply, cancel, close
// box, items the client does not hold), over a fake item client that
// records the requests in order.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace InvSalvageTest {
namespace {

using namespace itemskit;

struct Props {
    // An item as the salvage window sees it through kFake. The defaults describe a plain single
    // item in the player's own inventory, so a test sets just the field it is about.
    u32 quantity = 1, flags = 0, value16 = 0, equipSlot = 9, inventory = kInventory;
};
// State behind the kFake functions. Those are plain functions without captures, so they reach it
// through F(), and SetUp replaces it to keep one test from seeing another's requests.
struct Fakes {
    std::map<u32, Props> items;
    std::map<u32, u32> tracked;
    std::vector<std::string> sent;
    std::vector<std::string> forgotten;  // 0x100000FF payloads seen
};
Fakes& F() {
    static Fakes f;
    return f;
}
// Uses find because operator[] would insert a missing item, and the first function in kFake would
// then report it as held. An unknown id reads as the defaults of Props.
const Props& P(u32 item) {
    static const Props none{};
    const auto it = F().items.find(item);
    return it == F().items.end() ? none : it->second;
}

// Filled by position, so the order here must follow the fields of InvSalvageOps. The name text
// carries the form it was asked for as argument 1, which lets a test tell a name requested with
// form 255 from one requested with form 1.
const InvSalvageOps kFake = {
    [](u32 item) -> u32 { return F().items.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).quantity; },
    [](u32 item) { return P(item).flags; },
    [](u32 item) { return P(item).value16; },
    [](u32 item) { return P(item).equipSlot; },
    [](u32 item) { return P(item).inventory; },
    []() { return kInventory; },
    [](u32, u32 form) { return TextEncodeIdArgs(900, {TextArgNum(1, form)}); },
    [](u32, u32, const TextWord** name, const TextWord** description) {
        *name = TextEncodeId(900);
        *description = TextEncodeId(901);
    },
    [](u32 entry) {
        // An entry that no test has set counts as zero, which gives the full chance of 50 for a
        // kit of kind 2.
        const auto it = F().tracked.find(entry);
        return it == F().tracked.end() ? 0u : it->second;
    },
    [] { F().sent.push_back("123"); },
    [] { F().sent.push_back("125"); },
    [](u32 i) { F().sent.push_back("126 " + std::to_string(i)); },
    [] { F().sent.push_back("132"); },
    [] { F().sent.push_back("133"); },
};

// kKitKind is the kind for which option 3, the materials, can be offered; the row with kind 6
// below shows the same window without it.
constexpr u32 kItem = 50, kUp1 = 51, kUp2 = 52, kUp3 = 53, kKit = 60, kKitKind = 2;

// Copies coded text into a string so that gtest compares the words and not the pointers. Null
// becomes an empty string.
std::u16string Coded(const TextWord* t) {
    return t ? std::u16string(reinterpret_cast<const char16_t*>(t), TextCodedLen(t)) : std::u16string();
}

class Salvage : public ItemArtTest {
protected:
    // The art kit keeps an item table of its own, so the ids go into both tables. The ops are
    // installed before a test can create a window that calls them.
    void SetUp() override {
        ItemArtTest::SetUp();
        F() = Fakes{};
        InvSalvageInstall(&kFake);
        for (u32 id : {kItem, kUp1, kUp2, kUp3, kKit}) {
            F().items[id] = Props{};
            Fake().items[id] = {1, kInventory, 5000, 0, 901, false};
        }
        Fake().held = {5000};
        m_watch = Control(m_parent, WatchProc, 0, 0, "watch");
    }
    // The base is torn down first and the ops removed last, so calls made during the base teardown
    // still reach the fake.
    void TearDown() override {
        ItemArtTest::TearDown();
        InvSalvageInstall(nullptr);
    }
    // Records the game view's forget broadcast.
    static u32 WatchProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
        if (msg->id == FR_MSG_ATTACH)
            FrFrameSubscribe(msg->frame, INV_EVENT_SALVAGE);
        // A null payload is not recorded and falls through to the default procedure. Otherwise the
        // two words become one string, for example "0,0".
        if (msg->id == INV_EVENT_SALVAGE && wparam) {
            const auto* p = reinterpret_cast<const u32*>(wparam);
            F().forgotten.push_back(std::to_string(p[0]) + "," + std::to_string(p[1]));
            return 0;
        }
        return FrFrameDefProc(msg, wparam, lparam);
    }

    // The window is given the address of the record, so it is copied into the fixture; the
    // parameter would be gone on return. The next call overwrites m_record, which is why tests
    // that open several windows end the earlier one first.
    FrHandle Window(InvSalvageRecord r) {
        m_record = r;
        const FrHandle w = Control(m_parent, InvSalvageProc, 0, FrParam(&m_record), "salvage", {100, 100, 600, 500});
        Settle();
        return w;
    }
    // Fills the upgrade places from the front and leaves the rest zero. The count must not exceed
    // 3, the size of both arrays.
    FrHandle Standard(u32 upgrades) {
        const u32 ups[3] = {kUp1, kUp2, kUp3};
        InvSalvageRecord r{kItem, {0, 0, 0}, kKit, kKitKind, 1};
        for (u32 i = 0; i < upgrades; ++i)
            r.upgrades[i] = ups[i];
        return Window(r);
    }
    // Lists the ids of the options present, in id order: "013" means the first two upgrades and
    // the materials. The handle is reset for each id, so an id without an answer adds nothing.
    static std::string Options(FrHandle w) {
        const FrHandle list = FrFrameGetChild(w, INV_SALVAGE_OPTIONS);
        std::string out;
        for (u32 id = 0; id < 4; ++id) {
            FrHandle item = 0;
            FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, id, FrParam(&item));
            if (item)
                out += std::to_string(id);
        }
        return out;
    }
    // Starts from an array holding just a terminator, so a control that does not answer gives an
    // empty string. The copy stops at the terminator or the end of the array, whichever comes
    // first.
    static std::u16string Source(FrHandle w, u32 id) {
        TArray<char16_t> t;
        t.SetCount(1);
        t[0] = 0;
        FrFrameSend(FrFrameGetChild(w, id), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&t));
        std::u16string out;
        for (u32 i = 0; i < t.Count() && t[i]; ++i)
            out += t[i];
        return out;
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure
    // the caller gets a zeroed structure.
    static InvSalvageInspect Inspect(FrHandle w) {
        InvSalvageInspect s{};
        EXPECT_TRUE(InvSalvageGetInspect(w, &s));
        return s;
    }
    static void Press(FrHandle w, u32 id) { FrFrameSend(FrFrameGetChild(w, id), CTL_BTN_MSG_CLICK, 0, 0); }
    // Joins the requests with spaces, so an extra, repeated or reordered request changes the
    // string and fails the comparison.
    static std::string Sent() {
        std::string out;
        for (const std::string& s : F().sent)
            out += (out.empty() ? "" : " ") + s;
        return out;
    }

    InvSalvageRecord m_record{};
    FrHandle m_watch = 0;
};

// The chance of an upgrade: single precision, truncated, not clamped, and
// saturated far beyond the values a server would send.
TEST(InvSalvageChance, FollowsTheFormula) {
    // The kind 2 rows follow 50 - 3 * (e45 + e46): 5 + 0 and 2 + 3 both give 35. A sum of 20 is
    // -10 on paper, but the row expects -9, as the single precision result falls just short of -10
    // and truncation goes toward zero. Kind 6 gives 0 whatever the counts.
    const struct {
        u32 kind, e45, e46;
        i32 chance;
    } cases[] = {
        {2, 0, 0, 50},   {2, 5, 0, 35},  {2, 2, 3, 35},          {2, 20, 0, -9},
        {2, 10, 10, -9}, {6, 5, 0, 0},   {6, 0xFFFFFFFF, 1, 0},  {2, 1, 0, 47},
        {2, 0xFFFFFFFF, 0xFFFFFFFF, INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvSalvageChance(c.kind, c.e45, c.e46), c.chance) << c.kind << " " << c.e45 << " " << c.e46;
}

// What is offered and asked: the options, the prompt and the first choice.
TEST_F(Salvage, OptionsAndPrompt) {
    // Either flag, the value 1513 or a kit of kind 6 removes option 3. The prompt is 51162 without
    // upgrades, 38527 with them, and 50580 when there are upgrades and more than one item in the
    // stack. The choice starts at the first upgrade, or at 3 if there is none, even when option 3
    // itself is not offered.
    const struct {
        const char* what;
        u32 upgrades, flags, value16, kitKind, quantity;
        const char* options;
        TextId prompt;
        u32 chosen;
    } cases[] = {
        {"no upgrades", 0, 0, 0, kKitKind, 1, "3", 51162, 3},
        {"two upgrades", 2, 0, 0, kKitKind, 1, "013", 38527, 0},
        {"three upgrades", 3, 0, 0, kKitKind, 1, "0123", 38527, 0},
        {"flag 0x100", 1, 0x100, 0, kKitKind, 1, "0", 38527, 0},
        {"flag 0x1000", 1, 0x1000, 0, kKitKind, 1, "0", 38527, 0},
        {"value 1513", 1, 0, 1513, kKitKind, 1, "0", 38527, 0},
        {"kit of kind 6", 2, 0, 0, 6, 1, "01", 38527, 0},
        {"nothing to offer", 0, 0, 0, 6, 1, "", 51162, 3},
        {"several left", 1, 0, 0, kKitKind, 3, "03", 50580, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three properties are assigned in every row, before the window opens, so nothing
        // carries over from the row before.
        F().items[kItem].flags = c.flags;
        F().items[kItem].value16 = c.value16;
        F().items[kItem].quantity = c.quantity;
        const u32 ups[3] = {kUp1, kUp2, kUp3};
        InvSalvageRecord r{kItem, {0, 0, 0}, kKit, c.kitKind, 1};
        for (u32 i = 0; i < c.upgrades; ++i)
            r.upgrades[i] = ups[i];
        const FrHandle w = Window(r);
        EXPECT_EQ(Options(w), c.options);
        // The prompt asks for the item name with form 255 and nests it as argument 10. The chance
        // text in the next test uses form 1.
        EXPECT_EQ(Source(w, INV_SALVAGE_PROMPT),
                  Coded(TextEncodeIdArgs(c.prompt, {TextArgCoded(10, TextEncodeIdArgs(900, {TextArgNum(1, 255)}))})));
        EXPECT_EQ(Inspect(w).chosen, c.chosen);
        FrFrameDestroy(w);
    }
    // The nine windows were opened and destroyed without pressing anything. That must send
    // nothing, unlike cancel or the close box, which send 123.
    EXPECT_EQ(Sent(), "");
}

// Choosing shows the chance or the materials note, with the kit picture
// only for the materials; an option not offered is ignored.
TEST_F(Salvage, ChoosingAnOption) {
    // The two entries add up to 5, so the chance is 50 - 3 * 5 = 35. They are set before the
    // window opens because the first choice is described at once.
    F().tracked = {{45, 3}, {46, 2}};
    const FrHandle w = Standard(1);
    const FrHandle list = FrFrameGetChild(w, INV_SALVAGE_OPTIONS);
    const auto chance = Coded(TextEncodeIdArgs(38528, {TextArgNum(1, 35), TextArgCoded(10, TextEncodeIdArgs(900, {TextArgNum(1, 1)}))}));
    EXPECT_EQ(Source(w, INV_SALVAGE_DESCRIPTION), chance);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(w, INV_SALVAGE_KIT)));
    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, 3, 0);
    Settle();
    EXPECT_EQ(Inspect(w).chosen, 3u);
    EXPECT_EQ(Source(w, INV_SALVAGE_DESCRIPTION), Coded(TextEncodeId(52136)));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(w, INV_SALVAGE_KIT)));
    // Going back to the upgrade must bring back the chance, not just the selection.
    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, 0, 0);
    Settle();
    EXPECT_EQ(Inspect(w).chosen, 0u);
    EXPECT_EQ(Inspect(w).chance, 35);
}

// Every way the window ends, with what goes to the server and whether the
// game view is told to forget the target.
TEST_F(Salvage, Endings) {
    // In these rows the forget broadcast goes out exactly when the window ends. Materials are sent
    // at once if they are the sole option, but a box asks first when an upgrade would be lost.
    // With four items left the window survives its request, though hidden.
    const struct {
        const char* what;
        u32 upgrades, quantity;
        std::vector<std::string> steps;
        const char* sent;
        bool alive, shown, forgotten;
    } cases[] = {
        {"cancel", 1, 1, {"cancel"}, "123", false, false, true},
        {"close box", 1, 1, {"close"}, "123", false, false, true},
        {"upgrade", 2, 1, {"choose 1", "ok"}, "126 1", false, false, true},
        {"materials alone", 0, 1, {"ok"}, "125", false, false, true},
        {"materials, several left", 0, 4, {"ok"}, "125", true, false, false},
        {"materials asked, yes", 1, 1, {"choose 3", "ok", "yes"}, "125", false, false, true},
        {"materials asked, no", 1, 1, {"choose 3", "ok", "no"}, "", true, true, false},
        {"kit gone", 1, 1, {"kit gone"}, "", false, false, true},
        {"other item gone", 1, 1, {"other gone"}, "", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so both logs are emptied first. This also drops whatever
        // destroying the previous row's window recorded.
        F().sent.clear();
        F().forgotten.clear();
        F().items[kItem].quantity = c.quantity;
        const FrHandle w = Standard(c.upgrades);
        for (const std::string& s : c.steps) {
            if (s == "cancel")
                Press(w, INV_SALVAGE_CANCEL);
            else if (s == "ok")
                Press(w, INV_SALVAGE_OK);
            else if (s == "close")
                FrFrameClose(w);
            else if (s.rfind("choose ", 0) == 0)
                FrFrameSend(FrFrameGetChild(w, INV_SALVAGE_OPTIONS), CTL_FRAMELIST_MSG_SELECT, std::stoul(s.substr(7)), 0);
            else if (s == "yes" || s == "no") {
                // The question is a child of the salvage window, which hides while the box is
                // open. The answer is sent as the box's own notification, so the box's buttons are
                // not exercised here.
                const FrHandle box = FrFrameGetChild(w, INV_SALVAGE_BOX);
                ASSERT_TRUE(box);
                EXPECT_FALSE(FrFrameIsShown(w));
                FrFrameNotifyParent(box, s == "yes" ? DLG_MSG_CLICKED_6 : DLG_MSG_CLICKED_4, 0, 0);
            } else {
                // The second word of the payload names the removed item. Neither item is taken out
                // of the fake, so it is the broadcast alone that ends the window for the kit. The
                // other row names the upgrade on offer, and the window stays open.
                const u32 p[2] = {0, s == "kit gone" ? kKit : kUp1};
                FrMsgBroadcast(INV_SALVAGE_EVENT_REMOVED, FrParam(p), 0);
            }
            Settle();
        }
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(FrFrameIsValid(w) != 0, c.alive);
        if (c.alive) {
            EXPECT_EQ(FrFrameIsShown(w) != 0, c.shown);
        }
        // Compares the whole list, so telling the game view twice fails as well.
        EXPECT_EQ(F().forgotten, c.forgotten ? std::vector<std::string>{"0,0"} : std::vector<std::string>{});
        if (FrFrameIsValid(w))
            FrFrameDestroy(w);
    }
}

// Upgrades the item client does not hold are left out; a hero's armour is
// shown without the description line.
TEST_F(Salvage, ServerDataItDoesNotHold) {
    // Options keep their position when one is dropped: the second upgrade stays option 1 instead
    // of moving up to 0, and becomes the first choice.
    F().items.erase(kUp1);
    const FrHandle w = Standard(2);
    EXPECT_EQ(Options(w), "13");
    EXPECT_EQ(Inspect(w).chosen, 1u);
    FrFrameDestroy(w);
    // Slot 4 stays set for the last window too, so the inventory alone makes the difference
    // between the hero's item and the player's own.
    F().items[kItem].equipSlot = 4;
    F().items[kItem].inventory = kInventory + 1;
    const FrHandle hero = Standard(0);
    EXPECT_FALSE(FrFrameGetChild(hero, INV_SALVAGE_DESCRIPTION));
    F().items[kItem].inventory = kInventory;
    FrFrameDestroy(hero);
    const FrHandle own = Standard(0);
    EXPECT_TRUE(FrFrameGetChild(own, INV_SALVAGE_DESCRIPTION));
}

// The option control: selected look and icon style, the materials name.
TEST_F(Salvage, OptionControl) {
    const FrHandle w = Standard(1);
    const FrHandle list = FrFrameGetChild(w, INV_SALVAGE_OPTIONS);
    FrHandle upgrade = 0, materials = 0;
    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, 0, FrParam(&upgrade));
    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, 3, FrParam(&materials));
    ASSERT_TRUE(upgrade && materials);
    // The window selects option 0 as it opens, so the upgrade is already marked here without a
    // click.
    EXPECT_EQ(FrFrameSend(upgrade, INV_OPTION_MSG_GET_SELECTED, 0, 0), 1u);
    EXPECT_EQ(FrFrameSend(materials, INV_OPTION_MSG_GET_SELECTED, 0, 0), 0u);
    // Child 2 of an option holds its name and child 1 its description. The materials use the fixed
    // text 44176, while the upgrade shows the texts supplied by kFake.
    EXPECT_EQ(Source(materials, 2), Coded(TextEncodeId(44176)));
    EXPECT_EQ(Source(upgrade, 2), Coded(TextEncodeId(900)));
    EXPECT_EQ(Source(upgrade, 1), Coded(TextEncodeId(901)));
}

// The upgrade window: apply sends 133 only; every other way out 132.
TEST_F(Salvage, UpgradeWindow) {
    // The words in how are searched for, not compared, so "apply close" does both in that order.
    // An empty how leaves the window to refuse by itself while it is being created.
    const struct {
        const char* what;
        const char* how;
        bool held;
        const char* sent;
    } cases[] = {
        {"apply", "apply", true, "133"},
        {"cancel button", "cancel", true, "132"},
        {"close box", "close", true, "132"},
        {"destroyed after apply", "apply close", true, "133"},
        {"upgrade not held", "", false, "132"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().sent.clear();
        if (c.held)
            F().items[kUp2] = Props{};
        else
            F().items.erase(kUp2);
        InvUpgradeRecord r{kItem, 1, kUp1, kUp2};
        // A refused window is gone once created: nothing may place it.
        const FrHandle w = Control(m_parent, InvUpgradeProc, 0, FrParam(&r), "upgrade",
                                   c.held ? FrRect{100, 100, 500, 400} : FrRect{0, 0, 0, 0});
        Settle();
        const std::string how = c.how;
        if (how.find("apply") != std::string::npos)
            Press(w, INV_UPGRADE_APPLY);
        if (how.find("cancel") != std::string::npos)
            Press(w, INV_UPGRADE_CANCEL);
        // Apply may already have ended the window, so it is closed just when still there. Either
        // way the log must hold 133 without a 132 after it.
        if (how.find("close") != std::string::npos && FrFrameIsValid(w))
            FrFrameClose(w);
        EXPECT_EQ(Sent(), c.sent);
        // Nothing settles between the press and this check, so the window has to be gone as soon
        // as the press or close returns.
        EXPECT_FALSE(FrFrameIsValid(w));
    }
}

// A death test runs its statement in a child process, so the failed creation leaves this fixture
// intact. The text is matched against what that process prints to the error stream.
TEST_F(Salvage, NeedsItsRecord) {
    EXPECT_DEATH(Control(m_parent, InvSalvageProc, 0, 0, "salvage"), "no record");
    EXPECT_DEATH(Control(m_parent, InvUpgradeProc, 0, 0, "upgrade"), "no record");
}

}  // namespace
}  // namespace InvSalvageTest
