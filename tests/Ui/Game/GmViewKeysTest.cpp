// The game view's key actions: one table of view states and actions with
// what each reaches, the swallow rules, key up, registration through the
// key bindings, party cycling and the hero and pet lookups.
#include <functional>

#include "Client/Mission/MsCli.h"
#include "tests/Ui/Game/GmViewInputKit.h"

namespace GmViewKeysTest {

using namespace gmviewinput;
using Lines = std::vector<std::string>;

// One row of the key table. The setup edits the defaults from Base before the view is created,
// while open, flags and overlay are applied to the finished view. The expected lines come in a
// fixed order: logged calls, closed windows with "-", opened windows with "+", then the held
// flags.
struct Case {
    const char* what;
    u32 code;
    u32 modifier;
    std::function<void(World&, GmContext&)> setup;
    std::vector<u32> open;  // windows open before the key
    Lines expect;
    u32 flags = 0;    // view flags held before the key
    u32 overlay = 0;  // the world-map overlay's state: 0 none, 1 opening, 2 fully open
};

// Default party, pets and heroes that every row starts from. The nine members fill indexes 0 to 8,
// so code 198 finds member 27 and code 199 finds nobody. The pets belong to agents 5, 30 and 31,
// which the rows below use as the own character and the agents of heroes 7 and 8.
void Base(World& w, GmContext& c) {
    w.party = {{0, 3}, {1, 20}, {1, 21}, {1, 22}, {1, 23}, {1, 24}, {1, 25}, {1, 26}, {1, 27}};
    w.pets = {{5, 40, nullptr, 0, 0, 0, 0}, {30, 41, nullptr, 0, 0, 0, 0}, {31, 42, nullptr, 0, 0, 0, 0}};
    // The context outlives a single row, so without this the heroes pushed by one row would still
    // be there in the next.
    GmContextClear(&c);
    c.heroEntries.Push({0, 0, 7});
    c.heroEntries.Push({1, 1, 8});
    c.commanderSlots[0] = 7;
    c.commanderSlots[1] = 8;
}

auto None = [](World&, GmContext&) {};
auto Instance1 = [](World& w, GmContext&) { w.map.instanceType = 1; };
// The world and the menu each hold their own observing value, so both are set to keep the two in
// agreement.
auto Observing = [](World& w, GmContext&) { w.observing = w.menu.observing = 1; };
auto NoFlag11 = [](World& w, GmContext&) { w.flag11 = 0; };

// Runs one key against a freshly built world and turns the outcome into lines. Calls come from the
// log the test's world keeps, windows from comparing the open ones before and after, and held
// states from the view's flags.
class GmViewKeys : public ViewTest {
protected:
    // Order matters here: defaults, the row's setup, the view, its windows and flags, then the
    // snapshot and the key. Anything changed after the snapshot is counted as an effect of the
    // key.
    Lines Press(const Case& c) {
        W() = World{};
        // These values make the menu entries available by default, so a row that wants a key
        // swallowed has to take one away, as "slot unavailable" does with ownParty.
        W().menu.missionFlag2 = W().menu.missionFlag3 = 1;
        W().menu.progressCheck = 1;
        W().menu.ownParty = 4;
        // Window placements are kept outside World, so replacing the world does not reset them,
        // and a window moved or shown by one row could affect later ones.
        for (u32 k = 0; k < PR_PLACEMENT_COUNT; ++k)
            PrResetPlacement(k);
        // Base has to run before the setup, since some rows edit its lists: "no own pet" erases
        // the first pet, which would not exist yet.
        Base(W(), *context);
        c.setup(W(), *context);
        Open();
        for (u32 kind : c.open)
            GmViewShowWindow(view, kind, 1, 0);
        // The flags are added with OR so that those the view set for itself while opening are
        // kept.
        GmViewGetState()->flags |= c.flags;
        if (c.overlay) {
            const FrHandle overlay = FrFrameCreate(view, 0, GM_VIEW_WORLD_MAP, GmViewStandInWindowProc, 0, nullptr);
            FrFrameSetUserData(overlay, c.overlay);
        }
        // A multiset is needed because different window kinds can share a name: kinds 25 and 55
        // both appear as NPCInteract, and closing both must give two lines.
        const std::multiset<std::string> before = Extra();
        // Whatever the preparation logged is discarded, so that the result holds just the calls
        // caused by the key.
        W().log.clear();
        GmViewHotkeyDown(view, c.code, c.modifier);
        Lines out = W().log;
        const std::multiset<std::string> after = Extra();
        // Merging both snapshots into a sorted set covers windows found in only one of them and
        // gives the lines a stable order.
        std::set<std::string> names(before.begin(), before.end());
        names.insert(after.begin(), after.end());
        // One line for each window that went away: a name counted twice before and not at all
        // after runs k from 0 to 1 and gives two lines. Since windows are compared after the key,
        // their place in the result says nothing about when they closed or opened relative to the
        // logged calls.
        for (const std::string& name : names)
            for (size_t k = after.count(name); k < before.count(name); ++k)
                out.push_back("-" + name);
        for (const std::string& name : names)
            for (size_t k = before.count(name); k < after.count(name); ++k)
                out.push_back("+" + name);
        // Flags are printed in hex whenever they are set, even if they were set before the key.
        // That is why "hero skill announced" expects "flag 10000", the flag it started with.
        for (u32 bit : {GM_VIEW_NAME_FILTER_ALL, GM_VIEW_NAME_FILTER_HELD, GM_VIEW_ANNOUNCE_HELD}) {
            char text[16];
            snprintf(text, sizeof text, "flag %x", bit);
            if (GmViewGetState()->flags & bit)
                out.push_back(text);
        }
        return out;
    }
};

// Each row presses one key in one state and compares the complete result, so an extra call or
// window fails as surely as a missing one. An empty list means the key must have no recorded
// effect.
TEST_F(GmViewKeys, EveryActionAndSwallowRule) {
    // The hero skill codes run in blocks of eight from 229: hero 1 starts at 237 and hero 2 at
    // 245, so 236 is the last skill of hero 0. The commander codes are split instead, with 220 to
    // 222 for slots 0 to 2 and 258 to 261 for slots 3 to 6.
    const Case cases[] = {
        {"interact", 128, 0, None, {}, {"interact 0"}},
        {"weapon set 0", 129, 0, None, {}, {"weapon 64 0"}},
        {"weapon set 3", 132, 0, None, {}, {"weapon 64 3"}},
        {"close all", 133, 0, None, {8, 53}, {"chat 64 0", "-Attributes"}},
        {"weapon cycle", 134, 0, None, {}, {"weapon 65 1"}},
        {"weapon cycle shift", 134, 4, None, {}, {"weapon 65 0"}},
        {"private message", 136, 2, None, {}, {"chat 69 Kim"}},
        {"private message, no name", 136, 2, [](World& w, GmContext&) { w.target = 20; }, {}, {}},
        {"chat reply", 136, 0, None, {}, {"chat 68 0", "chat 65 0"}},
        {"all names", 137, 0, None, {}, {"nameFilter", "flag 4000"}},
        {"attributes", 138, 0, None, {}, {"+Attributes"}},
        {"attributes again", 138, 0, None, {8}, {"-Attributes"}},
        {"inventory", 139, 0, None, {}, {"+Inventory"}},
        {"quest", 142, 0, None, {}, {"+Quest"}},
        {"deck", 143, 0, None, {}, {"+DeckBuilder"}},
        {"reverse view", 144, 0, None, {}, {"reverse 1"}},
        {"nearest foe", 147, 0, None, {}, {"nearest 32768"}},
        {"names held", 148, 0, None, {}, {"nameFilter", "flag 8000"}},
        {"next foe", 149, 0, None, {}, {"next 32768"}},
        {"next foe shift", 149, 4, None, {}, {"previous 32768"}},
        {"member 0 player", 150, 0, None, {}, {"b1 4 3"}},
        {"member 1", 151, 0, None, {}, {"b0 4 20"}},
        {"member 7", 157, 0, None, {}, {"b0 4 26"}},
        {"member 8", 198, 0, None, {}, {"b0 4 27"}},
        {"member 9 missing", 199, 0, None, {}, {}},
        {"member of another kind", 150, 0, [](World& w, GmContext&) { w.party[0].kind = 2; }, {}, {}},
        {"previous foe", 158, 0, None, {}, {"previous 32768"}},
        {"previous foe shift", 158, 4, None, {}, {"next 32768"}},
        {"recent player", 159, 0, None, {}, {"select 9"}},
        {"no recent player", 159, 0, [](World& w, GmContext&) { w.recent = 0; }, {}, {}},
        {"self", 160, 0, None, {}, {"select 5"}},
        {"self dead", 160, 0, [](World& w, GmContext&) { w.live.erase(5); }, {}, {}},
        {"chat edit empty", 161, 0, None, {}, {"chat 66 0", "chat 64 0"}},
        {"chat edit in use", 161, 0, [](World& w, GmContext&) { w.chatValue = 1; }, {}, {"chat 66 0", "chat 67 0"}},
        {"skill 1", 164, 0, None, {}, {"useSkill 5 0"}},
        {"skill 8", 171, 0, None, {}, {"useSkill 5 7"}},
        {"stop", 175, 0, None, {}, {"stop 5", "stopWalking", "stepNow", "compass 68 4"}},
        {"look only", 176, 0, None, {}, {"lookOnly 1"}},
        {"bag 0", 178, 0, None, {}, {"Inventory 66 0", "+Inventory"}},
        {"bag 3", 181, 0, None, {}, {"Inventory 66 3", "+Inventory"}},
        {"bag, inventory open", 179, 0, None, {17}, {}},
        {"bag, map type 5", 179, 0, [](World& w, GmContext&) { w.map.field[0] = 5; }, {}, {}},
        {"map", 182, 0, None, {}, {"+MapWindow"}},
        {"aggregate", 184, 0, None, {}, {"+InvAggregate"}},
        {"friends", 185, 0, None, {}, {"+Friends"}},
        {"guild", 186, 0, None, {}, {"+Guild"}},
        {"nearest ally", 188, 0, None, {}, {"nearest 16384"}},
        {"score chart", 189, 0, None, {}, {"+ScoreChart"}},
        {"whisper partner", 190, 0, None, {}, {"chat 68 0", "chat 69 Lee"}},
        {"party search", 191, 0, None, {}, {"+PartySearch"}},
        {"party window", 191, 0, Instance1, {}, {"party"}},
        {"observe select", 194, 0, None, {}, {"+ObserveSelect"}},
        {"observe prompt", 194, 0, Observing, {}, {"+#86"}},
        {"nearest item", 195, 0, None, {}, {"nearest 8192"}},
        {"next item", 196, 0, None, {}, {"next 8192"}},
        {"next item shift", 196, 4, None, {}, {"previous 8192"}},
        {"previous item", 197, 0, None, {}, {"previous 8192"}},
        {"previous item shift", 197, 4, None, {}, {"next 8192"}},
        {"cycle forward", 202, 0, None, {}, {"b0 4 20"}},
        {"cycle forward shift", 202, 4, None, {}, {"b0 4 27"}},
        {"cycle backward", 203, 0, None, {}, {"b0 4 27"}},
        {"cycle backward shift", 203, 4, None, {}, {"b0 4 20"}},
        {"interact forced", 204, 0, None, {}, {"interact 1"}},
        {"drop bundle", 205, 0, None, {}, {"drop"}},
        {"zoom in", 206, 0, None, {}, {"wheel 1"}},
        {"zoom out", 207, 0, None, {}, {"wheel -1"}},
        {"announce held", 208, 0, None, {}, {"flag 10000"}},
        {"load equipment", 209, 0, None, {}, {"1b3 2", "1b4 1 5", "+TempltLoadEquip"}},
        {"load equipment, open", 209, 0, [](World& w, GmContext&) { w.openTemplates = {2}; }, {}, {"1b3 2", "1b2 2"}},
        {"load equipment, no flag 11", 209, 0, NoFlag11, {}, {}},
        {"load skills", 210, 0, None, {}, {"1b3 3", "1b4 0 5", "+TempltLoadSkill"}},
        {"load skills, no flag 11", 210, 0, NoFlag11, {}, {"1b3 3", "1b4 0 5", "+TempltLoadSkill"}},
        {"manage", 211, 0, None, {}, {"1b3 4", "1b5 2", "+TempltManage"}},
        {"save equipment", 212, 0, None, {}, {"1b3 5", "1b6 1 5", "+TempltSaveEquip"}},
        {"save equipment, no flag 11", 212, 0, NoFlag11, {}, {}},
        {"save skills", 213, 0, None, {}, {"1b3 6", "1b6 0 5", "+TempltSaveSkill"}},
        {"compass 0", 214, 0, None, {}, {"compass 68 0"}},
        {"compass 3", 217, 0, None, {}, {"compass 68 3"}},
        {"compass 69", 219, 0, None, {}, {"compass 69 0"}},
        {"pvp items", 218, 0, None, {}, {"+PvpItemCreate"}},
        {"pvp items, instance 1", 218, 0, Instance1, {}, {}},
        {"pvp items, no flag 11", 218, 0, NoFlag11, {}, {}},
        {"commander 0", 220, 0, None, {}, {"197 7"}},
        {"commander 1", 221, 0, None, {}, {"197 8"}},
        {"commander 2 empty", 222, 0, None, {}, {}},
        {"commander 3 empty", 258, 0, None, {}, {}},
        {"commander, entry of another slot", 220, 0,
         [](World&, GmContext& c) { c.heroEntries[0].slot = 4; }, {}, {}},
        {"commander 6", 261, 0, [](World&, GmContext& c) {
             // The hero's entry and the commander slot have to agree on slot 6. The row above
             // shows that a mismatch leaves the key without effect.
             c.heroEntries.Push({2, 6, 9});
             c.commanderSlots[6] = 9;
         }, {}, {"197 9"}},
        {"own pet", 223, 0, None, {}, {"1ad 5 40"}},
        {"pet of hero 0", 224, 0, None, {}, {"1ad 30 41"}},
        {"pet of hero 1", 225, 0, None, {}, {"1ad 31 42"}},
        {"pet of hero 2 missing", 226, 0, None, {}, {}},
        {"pet of hero 3 missing", 254, 0, None, {}, {}},
        {"pet of hero 3", 254, 0, [](World&, GmContext& c) { c.heroEntries[1].slot = 3; }, {}, {"1ad 31 42"}},
        {"no own pet", 223, 0, [](World& w, GmContext&) { w.pets.erase(w.pets.begin()); }, {}, {}},
        {"clear selection", 227, 0, None, {}, {"select 0"}},
        {"help", 228, 0, None, {}, {"+HelpGuide"}},
        {"hero 0 skill 0", 229, 0, Instance1, {}, {"heroUse 30 0 9"}},
        {"hero 0 skill 7", 236, 0, Instance1, {}, {"heroUse 30 7 9"}},
        {"hero 1 skill 0", 237, 0, Instance1, {}, {"heroUse 31 0 9"}},
        {"hero 2 missing", 245, 0, Instance1, {}, {}},
        {"hero skill outside instance 1", 229, 0, None, {}, {}},
        {"hero skill without target", 229, 0, [](World& w, GmContext&) {
             // A skill that needs no target is sent with target 0, although the world still has a
             // target selected.
             w.map.instanceType = 1;
             w.needsTarget = 0;
         }, {}, {"heroUse 30 0 0"}},
        {"hero skill announced", 229, 0, None, {}, {"heroAnnounce 30 100", "flag 10000"}, GM_VIEW_ANNOUNCE_HELD},
        {"hero by slot order", 229, 0, [](World& w, GmContext& c) {
             // The first entry has left slot 0, so the first hero's key now reaches agent 31 and
             // not 30. The order of the entries in the array alone does not choose the hero.
             w.map.instanceType = 1;
             c.heroEntries[0].slot = 4;
             c.heroEntries[1].partyPosition = 0;
         }, {}, {"heroUse 31 0 9"}},
        {"hero 38 has no keys", 245, 0, [](World& w, GmContext& c) {
             // Agent 30 is given to this hero so that a missing agent cannot be why nothing
             // happens; the same agent uses its skill in the "hero 0 skill 0" row.
             w.map.instanceType = 1;
             c.heroEntries.Push({2, 2, 38});
             w.heroAgents[38] = 30;
         }, {}, {}},
        {"hero without agent", 245, 0, [](World& w, GmContext& c) {
             w.map.instanceType = 1;
             c.heroEntries.Push({2, 2, 12});
         }, {}, {}},
        {"hero with an empty slot", 245, 0, [](World& w, GmContext& c) {
             // Unlike in the row above, the hero has an agent, so the lookup succeeds and the
             // empty skill slot is what stops the key.
             w.map.instanceType = 1;
             c.heroEntries.Push({2, 2, 12});
             w.heroAgents[12] = 33;
         }, {}, {}},
        {"minions", 253, 0, None, {}, {"+PartyMinions"}},
        {"world map", 140, 0, None, {}, {"worldMap"}},
        {"no row", 135, 0, None, {}, {}},

        // Swallowed.
        {"overlay opening", 128, 0, None, {}, {"interact 0"}, 0, 1},
        {"overlay fully open", 128, 0, None, {}, {}, 0, 2},
        {"overlay fully open, stop", 175, 0, None, {}, {}, 0, 2},
        {"overlay fully open, window", 138, 0, None, {}, {}, 0, 2},
        {"overlay fully open, hero skill", 229, 0, Instance1, {}, {}, 0, 2},
        {"overlay fully open, world map", 140, 0, None, {}, {"worldMap"}, 0, 2},
        {"cinematic", 128, 0, [](World& w, GmContext&) { w.cinematic = 1; }, {}, {}},
        {"cinematic, world map", 140, 0, [](World& w, GmContext&) { w.cinematic = 1; }, {}, {}},
        {"slot unavailable", 191, 0, [](World& w, GmContext&) { w.menu.ownParty = 0; }, {}, {}},
        {"slot unavailable observing", 138, 0, Observing, {}, {}},
        {"one slot of two available", 191, 0, [](World& w, GmContext&) {
             // An action can be tied to two menu slots, and one available slot is enough. Without
             // the instance type this is the "slot unavailable" row, which does nothing.
             w.menu.ownParty = 0;
             w.map.instanceType = 1;
             w.menu.instanceType = 1;
         }, {}, {"party"}},
        {"developer key", 128, 0, [](World& w, GmContext&) {
             // The flag and a handler that accepts the key are both required, and then the normal
             // action is skipped. The next two rows leave out one of them each, and the normal
             // action runs.
             w.developer = 1;
             w.devHandles = {128};
         }, {}, {"dev 128"}},
        {"developer key without the flag", 128, 0, [](World& w, GmContext&) { w.devHandles = {128}; }, {},
         {"interact 0"}},
        {"developer flag, other key", 129, 0, [](World& w, GmContext&) { w.developer = 1; }, {}, {"weapon 64 0"}},
        {"free camera key", 128, 0, [](World& w, GmContext&) {
             // When the free camera takes the key, the view's own action does not run, so
             // "interact 0" is absent.
             w.freeCamera = 1;
             w.freeHandles = {128};
         }, {}, {"free 128"}},
        {"free camera: no walking", 145, 0, [](World& w, GmContext&) {
             // Walking would accept this key, but the free camera rules it out first. The NPC
             // windows must stay open too, as they close only when walking takes the key.
             w.freeCamera = 1;
             w.walkHandles = {145};
         }, {25, 55}, {}},
        {"walking closes the NPC windows", 145, 0, [](World& w, GmContext&) { w.walkHandles = {145}; }, {25, 55, 8},
         {"walk 145", "-NPCInteract", "-NPCInteract"}},
        {"observing: no walking", 145, 0, [](World& w, GmContext&) {
             w.observing = w.menu.observing = 1;
             w.walkHandles = {145};
         }, {}, {}},
    };
    for (const Case& c : cases) {
        // The row's name is added to a failure message, since all rows share the same comparison
        // line. EXPECT lets the remaining rows run after a mismatch.
        SCOPED_TRACE(c.what);
        Lines got = Press(c);
        EXPECT_EQ(got, c.expect);
    }
}

// Releasing a key first undoes its held state, then passes the code on to the free camera and to
// walking. Code 208 clears its flag without a call of its own, and 128 holds no state, so both log
// just the two passed-on calls.
TEST_F(GmViewKeys, KeyUpReleasesHeldStatesThenTheCameraAndWalking) {
    Open();
    // Setting the flags directly keeps this test independent of the key down handling.
    GmViewGetState()->flags |= GM_VIEW_NAME_FILTER_ALL | GM_VIEW_NAME_FILTER_HELD | GM_VIEW_ANNOUNCE_HELD;
    for (u32 code : {137u, 148u, 144u, 176u, 208u, 128u})
        GmViewHotkeyUp(view, code);
    EXPECT_EQ(W().log, (Lines{"nameFilter", "freeUp 137", "walkUp 137", "nameFilter", "freeUp 148", "walkUp 148",
                              "reverse 0", "freeUp 144", "walkUp 144", "lookOnly 0", "freeUp 176", "walkUp 176",
                              "freeUp 208", "walkUp 208", "freeUp 128", "walkUp 128"}));
    EXPECT_EQ(GmViewGetState()->flags & (GM_VIEW_NAME_FILTER_ALL | GM_VIEW_NAME_FILTER_HELD | GM_VIEW_ANNOUNCE_HELD),
              0u);

    // In this second part the developer handling sees the release first, and walking is left out
    // because the player is observing.
    W().observing = 1;
    W().developer = 1;
    Open();
    GmViewHotkeyUp(view, 128);
    EXPECT_EQ(W().log, (Lines{"devUp 128", "freeUp 128"}));
}

// Here the keys pass through the bindings and the view's registered hotkeys rather than straight
// into the handler. The test covers playing, observing and registering again after the hotkeys
// were dropped.
TEST_F(GmViewKeys, RegisteredActionsReachTheViewThroughTheirKeys) {
    Bind(40, 175);  // players only
    Bind(41, 128);  // always
    Bind(42, 194);  // both lists
    W().developer = 1;
    W().freeCamera = 1;
    // Passing false keeps the lines logged during creation, which the next check needs.
    Open(false);
    EXPECT_EQ(W().log, (Lines{"walkRegister", "devRegister", "freeRegister"}));
    W().log.clear();
    KeyDown(40);
    KeyUp(40);
    KeyDown(41);
    KeyUp(41);
    KeyDown(42);
    KeyUp(42);
    const Lines playerLog = W().log;
    // Searching for single lines is enough here, because other handlers may log around the action
    // with the developer and free camera switches on.
    EXPECT_NE(std::find(playerLog.begin(), playerLog.end(), "stop 5"), playerLog.end());
    EXPECT_NE(std::find(playerLog.begin(), playerLog.end(), "interact 0"), playerLog.end());
    // Key 42 is registered in either mode, but while playing it must open the selection window and
    // not the observer's prompt.
    EXPECT_EQ(Extra(), (std::multiset<std::string>{"ObserveSelect"}));

    // Creation registered the mode's, the developer's and the free camera's keys.
    W().observing = 1;
    Open(false);
    EXPECT_EQ(W().log, (Lines{"devRegister", "freeRegister"}));
    W().log.clear();
    // Key 40 is still bound, but its action is not registered while observing, so pressing it must
    // not reach the stop request.
    KeyDown(40);
    KeyUp(40);
    EXPECT_EQ(std::find(W().log.begin(), W().log.end(), "stop 5"), W().log.end());
    KeyDown(41);
    KeyUp(41);
    EXPECT_NE(std::find(W().log.begin(), W().log.end(), "interact 0"), W().log.end());

    // Dropped, then registered again on the mission client's flags event.
    FrFrameClearHotkeys(view);
    W().log.clear();
    // The empty log shows that the bound key reaches the view through its hotkeys alone; otherwise
    // the check after the event would prove nothing.
    KeyDown(41);
    KeyUp(41);
    EXPECT_TRUE(W().log.empty());
    FrMsgBroadcast(MSCLI_EVENT_FLAGS, 0, 0);
    KeyDown(41);
    KeyUp(41);
    EXPECT_NE(std::find(W().log.begin(), W().log.end(), "interact 0"), W().log.end());
}

// Cycling starts at the targeted member and steps through the party until it finds someone alive,
// wrapping at either end. An unknown target starts from the end in the direction of travel, and
// the starting member is not chosen again.
TEST_F(GmViewKeys, PartyCyclingSkipsTheDeadAndWrapsBothWays) {
    struct Cycle {
        const char* what;
        std::vector<Member> party;
        u32 target, focus;
        std::set<u32> live;
        bool forward;
        Lines expect;
    };
    const std::vector<Member> four = {{0, 3}, {1, 20}, {1, 21}, {1, 22}};
    // Target 9 stands for the player entry {0, 3}, so going forward from it gives 20. From 21 with
    // 22 dead, the search passes the end and selects the player. With the own agent 5 dead, it
    // starts from the focus 21 instead and accepts the dead member 22.
    const Cycle cycles[] = {
        {"from the target forward", four, 9, 0, {5, 9, 20, 21, 22}, true, {"b0 4 20"}},
        {"from the target backward, wrapping", four, 9, 0, {5, 9, 20, 21, 22}, false, {"b0 4 22"}},
        {"the dead are skipped, wrapping to 0", four, 21, 0, {5, 9, 20, 21}, true, {"b1 4 3"}},
        {"outside the party: from the end forward", four, 99, 0, {5, 9, 20, 21, 22}, true, {"b1 4 3"}},
        {"outside the party: from the end backward", four, 99, 0, {5, 9, 20, 21, 22}, false, {"b0 4 22"}},
        {"backward over the dead", four, 0, 0, {5, 9, 20}, false, {"b0 4 20"}},
        {"nobody else live", four, 9, 0, {5, 9}, true, {}},
        {"nobody live outside the party", four, 99, 0, {5}, true, {}},
        {"own character dead: the focus, and the dead count", four, 9, 21, {9}, true, {"b0 4 22"}},
        {"empty party", {}, 9, 0, {5, 9}, true, {}},
    };
    for (const Cycle& c : cycles) {
        SCOPED_TRACE(c.what);
        // All four inputs are assigned for each row, so nothing carries over although the world
        // itself is not replaced.
        W().party = c.party;
        W().target = c.target;
        W().focus = c.focus;
        W().live = c.live;
        Open();
        // No modifier is passed, because shift would swap the two directions.
        GmViewHotkeyDown(view, c.forward ? 202 : 203, 0);
        EXPECT_EQ(W().log, c.expect);
    }
}

}  // namespace GmViewKeysTest
