/*
 * Runs a real game view against function tables that answer from one shared world and write what
 * they are asked to do into that world's log. A test changes W(), calls Open to make the view,
 * sends keys and compares the log lines. The tables read the world at each call, so changes made
 * after Open count from the next call on; what creation itself depends on must be set before.
 * SetUp resets the world and installs the tables before a view exists, and TearDown destroys the
 * view before it takes them out again.
 */
#pragma once
// A game view on the recording back end for the window and key tests: the
// view's neighbours and the keys' neighbours scripted from one world, and
// one log of what the keys reached: neighbour calls, broadcasts, class
// messages to the chat, compass and weapon bar and to stand-in windows, and
// the windows and boxes that appeared or went.
#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "App/PrApi.h"
#include "Engine/Graphics/GrPerfStore.h"
#include "Engine/Frame/FrKey.h"
#include "Base/os/OsUrl.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace gmviewinput {

// One party entry as partyMember reports it; its place in World::party is its party position.
struct Member {
    u32 kind, key;
};

// The defaults fit together: the own agent 5 and the target 9 are live, and player 3 stands for
// agent 9, named Kim. The hero agents 30 and 31 are not in the live set, so a test that needs them
// live has to insert them.
struct World {
    u32 observing = 0, cinematic = 0, developer = 0, freeCamera = 0;
    GmViewMapInfo map{};
    u32 own = 5;
    u32 target = 9, focus = 0;
    std::set<u32> live = {5, 9, 20, 21, 22, 23, 24, 25, 26, 27};
    std::vector<Member> party;
    std::map<u32, u32> playerAgents = {{3, 9}};
    u32 recent = 3;  // 0: none
    u32 flag11 = 1;
    std::map<u32, std::string> playerNames = {{9, "Kim"}};
    std::string partner = "Lee";
    std::map<u32, u32> heroAgents = {{7, 30}, {8, 31}};
    // Slot 2 of a hero gives skill 102; any other agent gives 0. The test is on agents 30 and 31
    // themselves, not on heroAgents, so a hero mapped to another agent has no skills.
    u32 skillOf(u32 agent, u32 slot) const { return agent == 30 || agent == 31 ? 100 + slot : 0; }
    u32 needsTarget = 1;
    std::vector<PetInfo> pets;
    // Key codes that the developer, free camera and walk handlers claim to take. Empty sets mean
    // that they refuse every key.
    std::set<u32> devHandles, freeHandles, walkHandles;
    u32 chatValue = 0;
    std::set<u32> openTemplates;
    GmStartMenuWorld menu{};
    std::vector<std::string> log;
};
// A static inside an inline function is one object for the whole program, however many test files
// include this header.
inline World& W() {
    static World w;
    return w;
}
inline void Say(const std::string& s) {
    W().log.push_back(s);
}
inline std::string N(u32 v) {
    return std::to_string(v);
}

inline GmViewNeighbours ViewNeighbours() {
    GmViewNeighbours n = *GmViewDefaultNeighbours();
    n.mapInfo = [](GmViewMapInfo* out) { *out = W().map; };
    n.observing = [] { return W().observing; };
    n.ownAgent = [] { return W().own; };
    n.prefFlag = [](u32) { return 1u; };
    n.cinematicRuns = [] { return W().cinematic; };
    return n;
}

// Starts from an empty table, not from defaults, so a member left unset here is a null pointer. A
// call added to the struct needs its script here before a key can reach it.
inline GmViewKeyNeighbours KeyNeighbours() {
    GmViewKeyNeighbours n{};
    n.developerFlag = [] { return W().developer; };
    n.devRegisterKeys = [](FrHandle) { Say("devRegister"); };
    // A refused key returns 0 and leaves no log line; only codes in devHandles are logged and
    // taken. The free camera and walk handlers below work alike, while key releases are logged
    // whatever the code.
    n.devKeyDown = [](FrHandle, u32 code, u32) {
        if (!W().devHandles.count(code))
            return 0u;
        Say("dev " + N(code));
        return 1u;
    };
    n.devKeyUp = [](FrHandle, u32 code) { Say("devUp " + N(code)); };
    n.toggleWorldMap = [](FrHandle) { Say("worldMap"); };
    n.toggleParty = [](FrHandle) { Say("party"); };
    n.interact = [](u32 forced) { Say("interact " + N(forced)); };
    n.applyNameFilter = [] { Say("nameFilter"); };
    n.useSkillSlot = [](AgentId agent, u32 slot) { Say("useSkill " + N(agent) + " " + N(slot)); };
    n.freeCamera = [] { return W().freeCamera; };
    n.camRegisterFreeKeys = [](FrHandle) { Say("freeRegister"); };
    n.camFreeKeyDown = [](u32 code) {
        if (!W().freeHandles.count(code))
            return 0u;
        Say("free " + N(code));
        return 1u;
    };
    n.camFreeKeyUp = [](u32 code) { Say("freeUp " + N(code)); };
    n.camReverseView = [](u32 on) { Say("reverse " + N(on)); };
    n.camLookOnly = [](u32 on) { Say("lookOnly " + N(on)); };
    // Printed as a signed number; through N, which takes a u32, one notch back would read
    // 4294967295.
    n.camWheel = [](i32 notches) { Say("wheel " + std::to_string(notches)); };
    n.walkRegisterKeys = [](FrHandle) { Say("walkRegister"); };
    n.walkKeyDown = [](u32 code) {
        if (!W().walkHandles.count(code))
            return 0u;
        Say("walk " + N(code));
        return 1u;
    };
    n.walkKeyUp = [](u32 code) { Say("walkUp " + N(code)); };
    n.walkStepNow = [] { Say("stepNow"); };
    n.ownAgent = [] { return W().own; };
    n.target = [] { return W().target; };
    n.focusAgent = [] { return W().focus; };
    n.agentLive = [](AgentId a) { return W().live.count(a) ? 1u : 0u; };
    n.select = [](AgentId a) { Say("select " + N(a)); };
    n.selectNearest = [](u32 g) { Say("nearest " + N(g)); };
    n.selectNext = [](u32 g) { Say("next " + N(g)); };
    n.selectPrevious = [](u32 g) { Say("previous " + N(g)); };
    n.partyCount = [] { return u32(W().party.size()); };
    // A position past the end returns 0 and leaves both outputs untouched.
    n.partyMember = [](u32 p, u32* kind, u32* key) {
        if (p >= W().party.size())
            return 0u;
        *kind = W().party[p].kind;
        *key = W().party[p].key;
        return 1u;
    };
    n.playerAgent = [](u32 player) {
        auto it = W().playerAgents.find(player);
        return it == W().playerAgents.end() ? 0u : it->second;
    };
    n.recentPlayer = [](u32* player) {
        *player = W().recent;
        return W().recent ? 1u : 0u;
    };
    n.playerFlag11 = [] { return W().flag11; };
    // The pointer refers to a static buffer and holds only until the next call. Agents without a
    // name give null, not an empty string.
    n.characterPlayerName = [](AgentId a) -> const char16_t* {
        static std::u16string s;
        auto it = W().playerNames.find(a);
        if (it == W().playerNames.end())
            return nullptr;
        s.assign(it->second.begin(), it->second.end());
        return s.c_str();
    };
    // Unlike the name lookup this gives no null: with no partner set it returns an empty string.
    // Its buffer is its own, so both results can be held at once.
    n.lastPrivatePartner = []() -> const char16_t* {
        static std::u16string s;
        s.assign(W().partner.begin(), W().partner.end());
        return s.c_str();
    };
    n.heroAgent = [](u32 hero) {
        auto it = W().heroAgents.find(hero);
        return it == W().heroAgents.end() ? 0u : it->second;
    };
    // Searches the hero map backwards, from agent to hero: 31 gives 8, and an agent that is no
    // hero gives 0.
    n.heroIdOfAgent = [](AgentId a) {
        for (auto [hero, agent] : W().heroAgents)
            if (agent == a)
                return hero;
        return 0u;
    };
    n.heroSkill = [](AgentId a, u32 slot) { return W().skillOf(a, slot); };
    n.heroSkillNeedsTarget = [](AgentId, u32) { return W().needsTarget; };
    n.heroUseSkill = [](AgentId a, u32 slot, AgentId target) {
        Say("heroUse " + N(a) + " " + N(slot) + " " + N(target));
    };
    n.heroAnnounceSkill = [](AgentId a, u32 skill) { Say("heroAnnounce " + N(a) + " " + N(skill)); };
    // The cursor is an index into pets that the caller starts at 0. Each hit moves it on by one,
    // and at the end 0 is returned with cursor and output unchanged.
    n.petNext = [](u32* cursor, PetInfo* out) {
        if (*cursor >= W().pets.size())
            return 0u;
        *out = W().pets[(*cursor)++];
        return 1u;
    };
    n.stopRequest = [](AgentId own) { Say("stop " + N(own)); };
    n.stopWalking = [] { Say("stopWalking"); };
    n.dropBundle = [] { Say("drop"); };
    return n;
}

// Null gives an empty string. Each unit is cut to one char, so only ASCII text comes through
// intact.
inline std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// Class messages to the chat, compass and weapon bar (not the events the
// chat window subscribes to).
inline u32 HudRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Messages outside the class range go to the default handling unlogged. Those inside it are
    // logged and answered here with 0, without being passed on.
    if (msg->id < FR_MSG_CLASS_FIRST || msg->id >= 0x10000000u || !msg->frame)
        return FrFrameDefProc(msg, wparam, lparam);
    const u32 id = FrFrameGetId(msg->frame);
    // The recorder sits on children 12, 13 and 112 only, so whatever is neither chat nor compass
    // is the weapon bar.
    const std::string who = id == 12 ? "chat" : id == 13 ? "compass" : "weapon";
    std::string arg = N(u32(wparam));
    // These two carry a text pointer. Printed as a number it would be an address that changes from
    // run to run, and no test could compare it.
    if (id == 12 && (msg->id == 69 || msg->id == 70))
        arg = Narrow(reinterpret_cast<const char16_t*>(wparam));
    if (id == 13 && msg->id == 64 && wparam) {
        // The compass's drop carries the drop record.
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        char at[64];
        std::snprintf(at, sizeof at, "drop %g %g kind %u", double(d->x), double(d->y), d->parameter);
        arg = at;
    }
    // Message 66 asks for a value through lparam, so the scripted one is written back before the
    // message is logged.
    if (id == 12 && msg->id == 66 && lparam)
        *reinterpret_cast<u32*>(lparam) = W().chatValue;
    Say(who + " " + N(msg->id) + " " + arg);
    return 0;
}

// The listener hears only the events subscribed from this table. A new event needs an entry here,
// and a case in EventRecorder too unless its payload starts with the one word to be logged.
constexpr u32 kEvents[] = {GM_VIEW_SELECT_AGENT,   GM_VIEW_SELECT_PLAYER,   GM_VIEW_COMMANDER_TOGGLE,
                           GM_VIEW_PET_COMMANDER,  GM_VIEW_TEMPLATE_CLOSE,  GM_VIEW_TEMPLATE_IS_OPEN,
                           GM_VIEW_TEMPLATE_LOAD,  GM_VIEW_TEMPLATE_MANAGE, GM_VIEW_TEMPLATE_SAVE};

inline u32 EventRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id < 0x10000000u)
        return FrFrameDefProc(msg, wparam, lparam);
    char code[16];
    // The low 12 bits in hex name the event in the log: 0x10000123 would be written as 123.
    snprintf(code, sizeof code, "%x", msg->id & 0xFFF);
    const u32* w = reinterpret_cast<const u32*>(wparam);
    std::string s = code;
    switch (msg->id) {
    case GM_VIEW_SELECT_AGENT:
    case GM_VIEW_SELECT_PLAYER:
    case GM_VIEW_TEMPLATE_LOAD:
    case GM_VIEW_TEMPLATE_SAVE: s += " " + N(w[0]) + " " + N(w[1]); break;
    case GM_VIEW_PET_COMMANDER: {
        const auto* pet = reinterpret_cast<const PetInfo*>(wparam);
        s += " " + N(pet->owner) + " " + N(pet->pet);
        break;
    }
    // Writes 1 only for an open template and otherwise leaves the sender's value alone, so the
    // sender must start it at 0.
    case GM_VIEW_TEMPLATE_IS_OPEN:
        if (W().openTemplates.count(w[0]))
            *reinterpret_cast<u32*>(lparam) = 1;
        s += " " + N(w[0]);
        break;
    // Reads through wparam, so an event that ends up here must carry a pointer to at least one
    // word.
    default: s += " " + N(w[0]); break;
    }
    Say(s);
    return 0;
}

inline void StandInSeen(FrHandle frame, u32 id, FrParam wparam) {
    if (id >= 0x10000000u)
        return;  // the dialog skin's own
    // Window ids run in step with GmViewWindowDef, so taking off the first id gives the index of
    // the name.
    const u32 kind = FrFrameGetId(frame) - GM_VIEW_WINDOW_FIRST_ID;
    Say(Narrow(GmViewWindowDef[kind].name) + " " + N(id) + " " + N(u32(wparam)));
}

inline GmStartMenuWorld MenuWorld() {
    return W().menu;
}

// Fixture that installs the scripts around each test and leaves opening the view to the test, so
// that the world can be changed first.
class ViewTest : public ctltest::CtlTest {
protected:
    // The map window the view opens reads a scripted map.
    gmmapwindowkit::MapWindowScope mapWindow;

    void SetUp() override {
        CtlTest::SetUp();
        GrPerfStoreStartup();  // the view's connection-status icon reads the frame counters
        OsUrlSetLanguage(0);   // the help guide's links
        // The tables in this function are static because their addresses are handed out and used
        // long after SetUp has returned.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        // Preference changes are sent on as frame broadcasts so that the view and the listener can
        // hear them. The timer calls do nothing, so no preference timer fires during a test.
        pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
        // Brings every placement back to its default, so window places and open bits do not depend
        // on what was stored before.
        for (u32 k = 0; k < PR_PLACEMENT_COUNT; ++k)
            PrResetPlacement(k);
        W() = World{};
        // Every slot shown and enabled, and a party of one's own.
        W().menu.missionFlag2 = W().menu.missionFlag3 = 1;
        W().menu.progressCheck = 1;
        W().menu.ownParty = 4;
        GmStartMenuSetWorldSource(MenuWorld);
        compasstest::Install();
        skkit::Install();  // the skill bar's icons
        static GmViewNeighbours vn;
        vn = ViewNeighbours();
        GmViewSetNeighbours(&vn);
        static GmViewKeyNeighbours kn;
        kn = KeyNeighbours();
        GmViewKeySetNeighbours(&kn);
        // The view answers the agent-clicked events the keys broadcast; no
        // agent of this world is live, so they reach nothing further.
        static GmCoreActionNeighbours cn;
        cn = *GmCoreActionDefaultNeighbours();
        cn.live = [](AgentId) { return 0u; };
        cn.playerNumber = [](AgentId) { return 0u; };
        GmCoreActionSetNeighbours(&cn);
        static GmViewMouseNeighbours mn;
        mn = *GmViewMouseDefaultNeighbours();
        mn.isPartyPlayer = [](u32) { return 0u; };
        mn.isPartyAgent = [](AgentId) { return 0u; };
        mn.playerAgent = [](u32) { return 0u; };
        mn.setNameFilter = [](u32) {};
        mn.setSecondFilter = [](u32) {};
        GmViewMouseSetNeighbours(&mn);
        GmViewSetStandInObserver(StandInSeen);
        context = GmContextCreate();
        root = Parent();
        listener = FrFrameCreate(root, 0, 1, EventRecorder, 0, nullptr);
        for (u32 code : kEvents)
            FrFrameSubscribe(listener, code);
        // The real bindings are kept for TearDown and every key is then unbound, so that only keys
        // a test binds itself lead to an action.
        FrKeyGetBindings(FR_KEY_COUNT, saved);
        u32 none[FR_KEY_COUNT];
        std::fill(std::begin(none), std::end(none), FR_KEY_NONE);
        FrKeySetBindings(FR_KEY_COUNT, none);
    }
    void TearDown() override {
        // A test may have closed the view itself, so the handle is checked first. The view goes
        // while the scripts are still installed, since its closing can call them.
        if (view && FrFrameIsValid(view))
            FrFrameDestroy(view);
        FrFrameDestroy(listener);
        // Open bits left in the store would re-open windows in later tests.
        for (u32 k = 0; k < PR_PLACEMENT_COUNT; ++k)
            PrResetPlacement(k);
        GmContextDestroy();
        GmViewSetStandInObserver(nullptr);
        GmViewMouseSetNeighbours(nullptr);
        GmCoreActionSetNeighbours(nullptr);
        GmViewKeySetNeighbours(nullptr);
        GmViewSetNeighbours(nullptr);
        GmViewSetKeyNameSource(nullptr);
        GmStartMenuSetWorldSource(nullptr);
        compasstest::Remove();
        skkit::Remove();
        PrSetNeighbours(nullptr);
        FrKeySetBindings(FR_KEY_COUNT, saved);
        CtlTest::TearDown();
    }
    // Replaces an earlier view, if there is one. With clearLog false the log keeps what creation
    // wrote, which is how a test can look at the registrations made there.
    void Open(bool clearLog = true) {
        if (view && FrFrameIsValid(view))
            FrFrameDestroy(view);
        // Drops the lines written while the old view closed, so they are not taken for the new
        // view's.
        W().log.clear();
        view = FrFrameCreate(root, FR_STYLE_FILL_PARENT, 6, GmViewFrameProc, 0, u"GmView");
        // The recorders go on after the view is made, so messages these three children received
        // during creation are not in the log.
        for (u32 id : {12u, 13u, 112u})
            if (const FrHandle c = FrFrameGetChild(view, id))
                FrFramePushProc(c, HudRecorder, 0);
        if (clearLog)
            W().log.clear();
    }
    // Gives 0 while no window of that kind is open.
    FrHandle Window(u32 kind) const { return FrFrameGetChild(view, kind + GM_VIEW_WINDOW_FIRST_ID); }
    // The view's children that are not HUD children: windows by name, others by id.
    std::multiset<std::string> Extra() const {
        // A multiset, so that a window opened twice shows up twice instead of passing for one.
        std::multiset<std::string> out;
        // Relation 0 from the view yields the first child and relation 2 from a child the next
        // one, until a null handle ends the walk.
        for (FrHandle c = FrFrameGetRelative(view, 0, 0); c; c = FrFrameGetRelative(view, 2, c)) {
            const u32 id = FrFrameGetId(c);
            // Children that are neither windows nor the observe prompt are left out without a
            // word, so a new kind of extra child has to be added here to be noticed.
            if (id >= GM_VIEW_WINDOW_FIRST_ID && id <= GM_VIEW_WINDOW_LAST_ID)
                out.insert(Narrow(GmViewWindowDef[id - GM_VIEW_WINDOW_FIRST_ID].name));
            else if (id == GM_VIEW_OBSERVE_PROMPT)
                out.insert("#" + N(id));
        }
        return out;
    }
    // Reads the whole table, changes one entry and writes it back, so several calls add up. The
    // key is used as an index unchecked and must be below FR_KEY_COUNT.
    void Bind(u32 key, u32 action) {
        u32 table[FR_KEY_COUNT];
        FrKeyGetBindings(FR_KEY_COUNT, table);
        table[key] = action;
        FrKeySetBindings(FR_KEY_COUNT, table);
    }
    GmContext* context = nullptr;
    FrHandle root = 0, listener = 0, view = 0;
    u32 saved[FR_KEY_COUNT] = {};
};

}  // namespace gmviewinput
