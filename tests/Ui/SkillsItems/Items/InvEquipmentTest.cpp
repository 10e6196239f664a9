// The equipment pane, the equip-set options, the auxiliary window and the
// all-bags window against the fake item client of the inventory kit.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/InvVisibility.h"
#include "tests/Ui/SkillsItems/Items/InvKit.h"

namespace InvEquipmentTest {
namespace {

using namespace invkit;

// Agents and inventories use separate number ranges, so passing an agent id where an inventory id
// belongs finds nothing in the equipped table.
constexpr u32 kOwn = 77, kHero = 79, kOwnInv = 500, kHeroInv = 501;
// These ids lie within 110 to 129, the range for which Bags::SetUp creates item records. They hide
// the kit's constants of the same name, so kSword is 110 here and not 100.
constexpr u32 kSword = 110, kShield = 111, kHelm = 112, kWorn = 113, kNew = 114;

// The state behind kOps. The equipped table maps an inventory and slot to an item and its usable
// flag: the own slot 6 holds kWorn with flag 0, while the hero wears the same item in slot 2 with
// flag 1.
struct PaneFake {
    std::set<u32> heroes{kHero};
    std::map<u32, u32> inventories{{kOwn, kOwnInv}, {kHero, kHeroInv}};
    std::map<std::pair<u32, u32>, std::pair<u32, u32>> equipped{
        {{kOwnInv, 0}, {kSword, 1}}, {{kOwnInv, 4}, {kHelm, 1}}, {{kOwnInv, 6}, {kWorn, 0}},
        {{kHeroInv, 0}, {kShield, 1}}, {{kHeroInv, 2}, {kWorn, 1}},
    };
    // With status 0 the cape's visibility box starts hidden; flag 11 clear means no PvP button.
    // Tests that need another start value must set it before they make the pane.
    u32 guildStatus = 0, ownGuild = 3, flag11 = 0, instanceType = 0;
    std::map<u32, u32> prefs;
    std::vector<u32> bag6;
    std::set<u32> bags{0, 1, 3};
    std::vector<std::string> log;  // places' messages, template control, requests
};
// The table entries are lambdas without captures, so they reach the running test's fake through
// this pointer. It is set in SetUp and cleared in TearDown, and P() may be called just between the
// two. This P() also hides the kit's P(item).
PaneFake* g_pane = nullptr;
PaneFake& P() { return *g_pane; }

// Replaces the template control and logs the first two class messages with their first parameter,
// so a test can see what the pane told it and in which order. They stop here; other messages
// outside the three class ones below go on to CtlPassOn.
u32 TemplateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_FIRST || msg->id == FR_MSG_CLASS_FIRST + 1) {
        P().log.push_back("template " + std::to_string(msg->id) + " " + std::to_string(wparam));
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return CtlPassOn(msg, wparam, lparam);
}

// The entries are matched by position to the members of InvEquipmentOps. Several have the same
// signature, so two swapped entries would still compile and answer the wrong question.
const InvEquipmentOps kOps = {
    [] { return kOwn; },
    [](u32 agent) { return P().inventories.count(agent) ? P().inventories[agent] : 0u; },
    [](u32 inventory, u32 slot, u32* usable) {
        // An empty slot gives item 0 and also writes 0 to the usable flag, so the caller doesn't
        // read a leftover value.
        const auto it = P().equipped.find({inventory, slot});
        *usable = it == P().equipped.end() ? 0 : it->second.second;
        return it == P().equipped.end() ? 0u : it->second.first;
    },
    [](u32 agent) -> u32 { return P().heroes.count(agent) ? 1 : 0; },
    [] { return P().guildStatus; },
    [] { return P().ownGuild; },
    [] { return P().flag11; },
    [] { return P().instanceType; },
    [](u32 index) { return P().prefs[index]; },
    [](u32 index, u32 value) { P().prefs[index] = value; },
    [](u32 bag, TArray<u32>* ids) -> u32 {
        // The caller's array is emptied first, so a reused one doesn't keep older ids. Bags other
        // than INV_AUX_BAG come back empty.
        ids->Truncate(0);
        if (bag == INV_AUX_BAG)
            for (u32 id : P().bag6)
                ids->Push(id);
        return ids->Count();
    },
    [](u32 bag) -> u32 { return P().bags.count(bag) ? 1 : 0; },
    [] {
        // The accept-all request leaves this bare number in the log. Sent() skips it, because it
        // doesn't have the three-part form of a place message.
        P().log.push_back("118");
        return 1u;
    },
    TemplateProc,
};

// A doll whose preview draws nothing.
u32 QuietPreview(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id >= FR_MSG_CLASS_FIRST && msg->id < FR_MSG_CLASS_FIRST + 14)
        return 0;
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return CtlPassOn(msg, wparam, lparam);
}

// Sits on each place and notes what the pane tells it.
u32 PlaceRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The recorder sits on top of the slot's own procedure, so the class messages are answered
    // here and not passed down as if a new class were being set up.
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    // The places have consecutive child ids, so the difference is the place index, 0 to 8.
    const u32 index = FrFrameGetId(msg->frame) - INV_EQUIP_PLACE_FIRST;
    // A line reads index, message, value: item 112 told to place 4 ends in "=112" and starts with
    // "4:". The message is still passed on below, so the slot behaves as it would without the
    // recorder.
    if (msg->id == INV_SLOT_MSG_STATE || msg->id == INV_SLOT_MSG_KIND || msg->id == INV_SLOT_MSG_ITEM)
        P().log.push_back(std::to_string(index) + ":" + std::to_string(msg->id) + "=" + std::to_string(wparam));
    return CtlPassOn(msg, wparam, lparam);
}

class Pane : public Bags {
protected:
    // The base goes first because it replaces the item records; the equippable flags set at the
    // end would otherwise be lost.
    void SetUp() override {
        Bags::SetUp();
        g_pane = &m_pane;
        InvEquipmentInstall(&kOps);
        static const GmAgentDollOps doll = [] {
            GmAgentDollOps o = GmAgentDollDefaults();
            o.previewProc = QuietPreview;
            return o;
        }();
        GmAgentDollInstall(&doll);
        // The default record has equippable 0, so the five items used here are marked by hand.
        for (u32 id : {kSword, kShield, kHelm, kWorn, kNew})
            F().items[id].equippable = 1;
    }
    // The base is torn down while the tables and g_pane are still in place, so a table call made
    // during that teardown still finds its fake. Clearing the pointer first would turn such a call
    // into a null dereference.
    void TearDown() override {
        Bags::TearDown();
        InvEquipmentInstall(nullptr);
        GmAgentDollInstall(nullptr);
        g_pane = nullptr;
    }
    // Makes a pane for one agent. The recorders are pushed before the agent is sent, because the
    // agent message is what fills the places; pushed later, they would miss the first round of
    // items, states and kinds.
    FrHandle MakePane(u32 agent) {
        const FrHandle pane = Control(m_parent, InvEquipmentProc, 0, 0, "pane", {100, 100, 311, 418});
        for (u32 i = 0; i < INV_EQUIP_PLACES; ++i)
            FrFramePushProc(FrFrameGetChild(pane, INV_EQUIP_PLACE_FIRST + i), PlaceRecorder, 0);
        FrFrameSend(pane, INV_EQUIP_MSG_AGENT, agent, 0);
        Paint();
        return pane;
    }
    // Swapping empties the log, so a call returns what was noted since the call before it.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(P().log);
        return out;
    }
    // The message of each place, by index.
    std::map<u32, u32> Sent(const std::vector<std::string>& log, u32 message) {
        // If a place got the same message more than once, the last value wins. The map therefore
        // shows the final state of the places and not how often they were told.
        std::map<u32, u32> out;
        for (const std::string& l : log) {
            u32 index = 0, id = 0, value = 0;
            // All three numbers must be read. A line such as "template 65 1" fails at its first
            // letter and "118" yields one number, so both are dropped.
            if (std::sscanf(l.c_str(), "%u:%u=%u", &index, &id, &value) == 3 && id == message)
                out[index] = value;
        }
        return out;
    }
    static bool Shown(FrHandle pane, u32 id) { return FrFrameIsShown(FrFrameGetChild(pane, id)) != 0; }
    PaneFake m_pane;
};

// The own character and a hero: items, states and kinds of the places, and
// which controls are there for each.
TEST_F(Pane, PlacesAndControlsOfTheOwnCharacterAndAHero) {
    const FrHandle pane = MakePane(kOwn);
    const std::vector<std::string> own = TakeLog();
    // Places without an entry in the equipped table are told item 0 explicitly. An empty place is
    // thus a message with value 0, not a missing one.
    EXPECT_EQ(Sent(own, INV_SLOT_MSG_ITEM), (std::map<u32, u32>{{0, kSword}, {1, 0}, {2, 0}, {3, 0}, {4, kHelm},
                                                                  {5, 0}, {6, kWorn}, {7, 0}, {8, 0}}));
    // The worn gloves cannot be used: dimmed; the hands keep the low tooltip.
    EXPECT_EQ(Sent(own, INV_SLOT_MSG_STATE),
              (std::map<u32, u32>{{0, 0x80}, {1, 0x80}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0x8}, {7, 0}, {8, 0}}));
    // Places 0, 4 and 6 hold items and get kind 16; the empty ones get a kind of their own, such
    // as 7 for place 1 and 14 for place 7.
    EXPECT_EQ(Sent(own, INV_SLOT_MSG_KIND),
              (std::map<u32, u32>{{0, 16}, {1, 7}, {2, 1}, {3, 3}, {4, 16}, {5, 5}, {6, 16}, {7, 14}, {8, 9}}));
    // The same list is checked as shown for the own character and as hidden for the hero. The
    // first visibility box is kept out of it, since with guild status 0 it is hidden for both.
    const u32 ownOnly[] = {INV_EQUIP_CONFIG, INV_EQUIP_GOLD, INV_EQUIP_CAPE, INV_EQUIP_VIS_FIRST + 1,
                           INV_EQUIP_PLACE_FIRST + 7, INV_EQUIP_PLACE_FIRST + 8, INV_EQUIP_VIS_FIRST + 2,
                           INV_EQUIP_VIS_FIRST + 3};
    for (u32 id : ownOnly)
        EXPECT_TRUE(Shown(pane, id)) << id;
    EXPECT_FALSE(Shown(pane, INV_EQUIP_VIS_FIRST)) << "no guild cape: no cape visibility";
    EXPECT_EQ(InvEquipmentAgent(pane), kOwn);

    // The same pane is switched over, so controls that were shown a moment ago must now be hidden
    // again.
    FrFrameSend(pane, INV_EQUIP_MSG_AGENT, kHero, 0);
    const std::vector<std::string> hero = TakeLog();
    // The hero's inventory 501 has the shield in slot 0, which shows that the lookup goes from the
    // new agent to the new inventory.
    EXPECT_EQ(Sent(hero, INV_SLOT_MSG_ITEM)[0], kShield);
    // The hero's armour places take no drops and give nothing up.
    EXPECT_EQ(Sent(hero, INV_SLOT_MSG_STATE), (std::map<u32, u32>{{0, 0x80}, {1, 0x80}, {2, 0x100}, {3, 0x100},
                                                                    {4, 0x100}, {5, 0x100}, {6, 0x100}, {7, 0x100},
                                                                    {8, 0x100}}));
    for (u32 id : ownOnly)
        EXPECT_FALSE(Shown(pane, id)) << id;
    EXPECT_FALSE(Shown(pane, INV_EQUIP_VIS_FIRST));
    EXPECT_TRUE(Shown(pane, INV_EQUIP_DOLL));
    EXPECT_EQ(GmAgentDollAgent(FrFrameGetChild(pane, INV_EQUIP_DOLL)), kHero);
    // The same agent again sets nothing.
    FrFrameSend(pane, INV_EQUIP_MSG_AGENT, kHero, 0);
    EXPECT_TRUE(TakeLog().empty());
}

// A drop on a place asks the game view to equip, unless it is the item
// already shown there; the pane answers who equips.
TEST_F(Pane, DropsOnPlacesBecomeEquipRequests) {
    const FrHandle pane = MakePane(kOwn);
    // Drops whatever was broadcast while the pane was made, so the rows see just their own
    // requests.
    TakeSent();
    // The expected text comes from the listener in Bags::SetUp: the low twelve bits of the event
    // id, then the item and the agent. The place is not part of it, so kNew gives the same line on
    // place 0 and on place 1. The sword is refused on place 0, where it is shown, but is sent from
    // place 4, which shows the helm.
    const struct {
        u32 place, item;
        std::vector<std::string> sent;
    } rows[] = {
        {0, kNew, {"bc 411 114 77"}},
        {0, kSword, {}},
        {4, kSword, {"bc 411 110 77"}},
        {1, kNew, {"bc 411 114 77"}},
    };
    for (const auto& r : rows) {
        FrFrameNotifyParent(FrFrameGetChild(pane, INV_EQUIP_PLACE_FIRST + r.place), INV_SLOT_CLASS_DROP, r.item, 0);
        EXPECT_EQ(TakeSent(), r.sent) << r.place << " " << r.item;
    }
    u32 who = 0;
    // The pane answers by writing the agent through the pointer in the first parameter. After the
    // switch to the hero the same question must give the new agent.
    FrMsgSendTop(FrHandleToRecord(pane), INV_EQUIP_EVENT_WHO, FrParam(&who), 0);
    EXPECT_EQ(who, kOwn);
    FrFrameSend(pane, INV_EQUIP_MSG_AGENT, kHero, 0);
    FrMsgSendTop(FrHandleToRecord(pane), INV_EQUIP_EVENT_WHO, FrParam(&who), 0);
    EXPECT_EQ(who, kHero);
    // The answer pointer must not be null; the process dies rather than going on. The death test
    // runs the statement in a child process, so this pane is unharmed.
    EXPECT_DEATH(FrMsgSendTop(FrHandleToRecord(pane), INV_EQUIP_EVENT_WHO, 0, 0), "");
}

// The cape place by guild status, again on the guild broadcasts.
TEST_F(Pane, TheCapePlaceFollowsTheGuildStatus) {
    const FrHandle pane = MakePane(kOwn);
    const FrHandle cape = FrFrameGetChild(pane, INV_EQUIP_CAPE);
    EXPECT_TRUE(FrFrameHasTip(cape));
    // The rows build on one another. The third hides the box for guild 3, which is the own guild;
    // the fourth sets status 20, which would show the box again, but carries guild 4, so it has to
    // stay hidden.
    const struct {
        u32 status, event, guild;
        bool vis;
    } rows[] = {
        {19, INV_EQUIP_EVENT_GUILD_A, 0, false},
        {20, INV_EQUIP_EVENT_GUILD_B, 0, true},
        {19, INV_EQUIP_EVENT_GUILD, 3, false},
        {20, INV_EQUIP_EVENT_GUILD, 4, false},  // not the own guild: nothing changes
    };
    for (const auto& r : rows) {
        P().guildStatus = r.status;
        const u32 words[1] = {r.guild};
        FrMsgBroadcast(r.event, FrParam(words), 0);
        EXPECT_EQ(Shown(pane, INV_EQUIP_VIS_FIRST), r.vis) << r.status << " " << std::hex << r.event;
    }
    // The kind for place 7, the same 14 that the empty place is told when a pane is filled.
    EXPECT_EQ(InvEquipPlaceKind(7), 14u);
}

// The item broadcasts set every place that shows the item or now holds it.
TEST_F(Pane, ItemBroadcastsSetThePlacesConcerned) {
    const FrHandle pane = MakePane(kOwn);
    TakeLog();
    // Changed behind the pane's back after it was filled. The place can show kNew only if the
    // broadcast makes the pane read the equipped table again.
    P().equipped[{kOwnInv, 1}] = {kNew, 1};
    // For the equipped event the first two words are inventory and item. Item 999 is shown
    // nowhere, so no place is touched. Item 0 must not match either, although the empty places
    // show 0; otherwise a broadcast without an item would refresh them all.
    const struct {
        u32 id;
        std::vector<u32> words;
        std::map<u32, u32> items;
    } rows[] = {
        {INV_EQUIP_EVENT_EQUIPPED, {kOwnInv, kNew, 1, 1}, {{1, kNew}}},
        {INV_EQUIP_EVENT_ITEM, {kHelm}, {{4, kHelm}}},
        {INV_EQUIP_EVENT_UNEQUIPPED, {kOwnInv, 999, 1}, {}},
        {INV_EQUIP_EVENT_ITEM, {0}, {}},
    };
    for (const auto& r : rows) {
        FrMsgBroadcast(r.id, FrParam(r.words.data()), 0);
        // The log is taken per row, so a message left from one row can't satisfy the next.
        EXPECT_EQ(Sent(TakeLog(), INV_SLOT_MSG_ITEM), r.items) << std::hex << r.id;
    }
    (void)pane;
}

TEST_F(Pane, ButtonsNotifyAndTheTemplateControlKnowsTheAgent) {
    // The flag is set before the pane is made, and the later combinations each make a new pane as
    // well, because the test looks at what a pane has when it is created.
    P().flag11 = 1;
    onNotify = nullptr;  // the slots' reading of codes 6 and 7 is not the pane's
    const FrHandle pane = MakePane(kOwn);
    const std::vector<std::string> log = TakeLog();
    std::vector<std::string> templ;
    for (const std::string& l : log)
        if (l.rfind("template", 0) == 0)
            templ.push_back(l);
    // Message 65 comes before message 64, and 64 carries 77, the own agent. The place messages in
    // the same log were filtered out above.
    EXPECT_EQ(templ, (std::vector<std::string>{"template 65 1", "template 64 77"}));
    EXPECT_EQ(FrFrameTestStyle(FrFrameGetChild(pane, INV_EQUIP_SAVE_LOAD), 1), 0u) << "flag 11 set: style 0";
    ASSERT_NE(FrFrameGetChild(pane, INV_EQUIP_PVP), FrHandle(0));
    // Clears the notes gathered while the pane was made, leaving just the two clicks.
    notes.clear();
    FrFrameNotifyParent(FrFrameGetChild(pane, INV_EQUIP_CONFIG), CTL_BTN_CLICKED, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(pane, INV_EQUIP_PVP), CTL_BTN_CLICKED, 0, 0);
    // The note is the sender's name and the code: the config button makes the pane raise 6, the
    // PvP button 7.
    EXPECT_EQ(notes, (std::vector<std::string>{"pane6", "pane7"}));
    // In a competitive map, or without flag 11, there is no PvP button.
    P().instanceType = 1;
    const FrHandle competitive = MakePane(kOwn);
    EXPECT_EQ(FrFrameGetChild(competitive, INV_EQUIP_PVP), FrHandle(0));
    P().flag11 = 0;
    P().instanceType = 0;
    const FrHandle plain = MakePane(kOwn);
    EXPECT_EQ(FrFrameGetChild(plain, INV_EQUIP_PVP), FrHandle(0));
    // The opposite of the first pane: with flag 11 clear, style bit 1 of the save and load control
    // is set.
    EXPECT_NE(FrFrameTestStyle(FrFrameGetChild(plain, INV_EQUIP_SAVE_LOAD), 1), 0u);
}

// ---------------------------------------------------------------- equip-set options

TEST_F(Pane, EquipSetBoxesKeepFlagPreferencesThirteenToSixteen) {
    // Box n stands for preference 12 + n, so box 1 reads 13 and box 4 reads 16. Alternating values
    // would expose boxes shifted by one.
    P().prefs = {{13, 1}, {14, 0}, {15, 1}, {16, 0}};
    const FrHandle sets = Control(m_parent, InvEquipSetProc, 0, 0, "sets", {100, 100, 360, 250});
    for (u32 n = 1; n <= 4; ++n) {
        u32 checked = 0;
        FrFrameSend(FrFrameGetChild(sets, n), CTL_BTN_MSG_GET_CHECKED, 0, FrParam(&checked));
        EXPECT_EQ(checked, P().prefs[12 + n]) << n;
    }
    // The boxes are switched away from their starting values: box 3 goes from 1 to 0, boxes 2 and
    // 4 from 0 to 1. A notification that was ignored would therefore fail the check.
    const struct {
        u32 box, code, flag, value;
    } rows[] = {{3, CTL_BTN_UNCHECKED, 15, 0}, {2, CTL_BTN_CHECKED, 14, 1}, {4, CTL_BTN_CHECKED, 16, 1}};
    for (const auto& r : rows) {
        FrFrameNotifyParent(FrFrameGetChild(sets, r.box), r.code, 0, 0);
        EXPECT_EQ(P().prefs[r.flag], r.value) << r.box;
    }
    FrFrameNotifyParent(FrFrameGetChild(sets, 0), CTL_BTN_CHECKED, 0, 0);
    // Child 0 is the text. Reading or writing one more preference through the fake would add a key
    // to the map, so a size of 4 shows that no other preference was touched.
    EXPECT_EQ(P().prefs.size(), 4u) << "the text is no box";
}

// ---------------------------------------------------------------- auxiliary window

TEST_F(Pane, TheAuxiliaryWindowClosesWhenItsLastItemLeaves) {
    // The 0 in second position is an empty place. It gets no slot, yet the items after it keep
    // their own positions.
    P().bag6 = {kSword, 0, kShield, kHelm, kWorn, kNew};
    const FrHandle aux = Control(m_parent, InvAuxProc, 0, 0, "aux", {100, 100, 264, 240});
    Paint();
    // Five items: places 0, 2, 3, 4 and 5, laid in rows of four.
    for (u32 place : {0u, 2u, 3u, 4u, 5u})
        ASSERT_NE(FrFrameGetChild(aux, place + 1), FrHandle(0)) << place;
    EXPECT_EQ(FrFrameGetChild(aux, 2), FrHandle(0));
    // Child ids are place + 1, so child 5 is place 4, the first of the second row, and child 3 is
    // place 2 in the third column. The gap at place 1 is not closed up.
    const FrRect fifth = RectOf(FrFrameGetChild(aux, 5)), second = RectOf(FrFrameGetChild(aux, 3));
    EXPECT_FLOAT_EQ(fifth.left, 0);
    // The window is 140 high with y growing upwards. The first row of 48 ends at 92, and the next
    // lies 50 lower, at 42. Columns are 41 apart for slots 39 wide.
    EXPECT_FLOAT_EQ(fifth.bottom, 140 - 48 - 50);
    EXPECT_FLOAT_EQ(fifth.right - fifth.left, 39);
    EXPECT_FLOAT_EQ(second.left, 41 * 2);
    EXPECT_FLOAT_EQ(second.bottom, 140 - 48);
    FrFrameNotifyParent(FrFrameGetChild(aux, INV_AUX_ACCEPT_ALL), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"118"}));
    // The second word is the item, the third the bag and the fourth the place. A removal counts
    // when bag, item and place agree and that place was not emptied before. If the repeated sword
    // counted twice, the fifth removal would be kWorn and the window would close with kNew still
    // in it.
    const struct {
        std::vector<u32> words;
        bool open;
    } rows[] = {
        {{0, kSword, 5, 0}, true},   // another bag
        {{0, kSword, 6, 1}, true},   // not the item at that place
        {{0, kSword, 6, 0}, true},   {{0, kSword, 6, 0}, true},  // twice: once only
        {{0, kShield, 6, 2}, true},  {{0, kHelm, 6, 3}, true},  {{0, kWorn, 6, 4}, true},
        {{0, kNew, 6, 9}, true},     {{0, kNew, 6, 5}, false},
    };
    for (const auto& r : rows) {
        FrMsgBroadcast(INV_AUX_EVENT_REMOVED, FrParam(r.words.data()), 0);
        EXPECT_EQ(FrFrameIsValid(aux) != 0, r.open) << r.words[1] << " at " << r.words[3];
    }
}

// The auxiliary bag is empty from the start here. The button can still be clicked, but the "118"
// request must not go out.
TEST_F(Pane, AcceptAllWithNothingLeftSendsNothing) {
    const FrHandle aux = Control(m_parent, InvAuxProc, 0, 0, "aux", {100, 100, 264, 240});
    FrFrameNotifyParent(FrFrameGetChild(aux, INV_AUX_ACCEPT_ALL), CTL_BTN_CLICKED, 0, 0);
    EXPECT_TRUE(TakeLog().empty());
}

// ---------------------------------------------------------------- all bags

TEST_F(Pane, AllBagsStackTheCarriedBagsAndRebuildOnBagChanges) {
    // Bags 0 to 3 get 4, 5, 6 and 7 empty places, so their sizes differ and a mixed-up bag can
    // show in the measurements.
    for (u32 b = 0; b < 4; ++b)
        B().bags[b] = std::vector<u32>(b + 4, 0);
    B().bagItem = 120;
    const FrHandle all = Control(m_parent, InvAggregateProc, 0, 0, "all", {100, 100, 311, 900});
    // The child id is the bag index itself, so the ids present tell which bags are stacked. Bag 2
    // is missing at first because the fake doesn't list it.
    auto bags = [&] {
        std::vector<u32> out;
        for (u32 b = 0; b < 5; ++b)
            if (FrFrameGetChild(all, b))
                out.push_back(b);
        return out;
    };
    EXPECT_EQ(bags(), (std::vector<u32>{0, 1, 3}));
    const struct {
        u32 id;
        bool rebuilds;
    } rows[] = {{0x100000E0, true}, {0x100000E1, false}, {0x100000E2, true},
                {0x100000E3, true}, {0x100000E4, false}, {0x100000E5, true}};
    for (const auto& r : rows) {
        // A rebuild makes new child frames, so a changed handle for bag 1 is the sign of it.
        // Comparing the bag list wouldn't do, since bag 1 is there before and after.
        const FrHandle before = FrFrameGetChild(all, 1);
        P().bags = {0, 1, 2, 3};
        const u32 words[4] = {0, 9, 9, 9};
        FrMsgBroadcast(r.id, FrParam(words), 0);
        EXPECT_EQ(FrFrameGetChild(all, 1) != before, r.rebuilds) << std::hex << r.id;
        P().bags = {0, 1, 3};

    }
    // A bag that changed size rebuilds too.
    P().bags = {2};
    // The notification comes from bag 1, which is no longer carried. The rebuild removes the very
    // child that raised it, and bag 2 alone is left when the call returns.
    FrFrameNotifyParent(FrFrameGetChild(all, 1), INV_BAG_RESIZED, 0, 0);
    EXPECT_EQ(bags(), (std::vector<u32>{2}));
    // Stacked top to bottom with a gap of 4; the last gap is not measured.
    P().bags = {0, 1};
    // The event is sent without a payload, so the rebuild must not read its words.
    FrMsgBroadcast(0x100000E0, 0, 0);
    FrSize wanted{};
    FrFrameMeasure(&wanted, all, FrSize{1000, 1000});
    FrSize a{}, b{};
    FrFrameMeasure(&a, FrFrameGetChild(all, 0), FrSize{1000, 1000});
    FrFrameMeasure(&b, FrFrameGetChild(all, 1), FrSize{1000, 1000});
    // Two bags have one gap between them: the wanted height is both heights plus 4, not plus 8.
    EXPECT_FLOAT_EQ(wanted.height, a.height + 4 + b.height);
    // The window takes exactly the size it asked for, so the positions below contain no spare
    // room.
    FrFrameSetRect(all, {100, 100}, wanted);
    Paint();
    // With y growing upwards, bag 0 has the larger bottom. It lies above bag 1 by that bag's
    // height and the gap.
    EXPECT_FLOAT_EQ(RectOf(FrFrameGetChild(all, 0)).bottom - RectOf(FrFrameGetChild(all, 1)).bottom, b.height + 4)
        << "bag 0 above bag 1";
}

}  // namespace
}  // namespace InvEquipmentTest
