/*
 * Answers the questions that the core actions and the view mouse ask of the rest of the game from
 * one scripted world, and turns their commands into log lines. A test constructs Scope, which
 * empties the world and installs both callback tables, then fills G() and runs the code under
 * test. Agents set before Scope is constructed are therefore lost. The own agent, the observing
 * flag and the log live in the input kit's W(), which Scope leaves alone, so tests reset that
 * themselves.
 */
#pragma once
// Agents of the core-action and mouse tests: a scripted agent world behind
// the core actions' and the view mouse's neighbours, which record what they
// are asked to do in the input kit's log.
#include <cmath>
#include <map>
#include <string>

#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmViewMouse.h"
#include "tests/Ui/Game/GmViewInputKit.h"

namespace gmcore {

using gmviewinput::N;
using gmviewinput::Say;

// The defaults make a live character of allegiance 1 with no state bits and no player number, so a
// test sets just the fields its case turns on.
struct Agent {
    u32 kind = GM_VIEW_KIND_CHARACTER;
    u32 allegiance = 1;
    u32 state = 0;
    u32 player = 0;
    u32 flag10 = 0;
    u32 live = 1;
    u32 gadgetFlags = 0;
};

struct Item {
    u32 flags = 0;
    u32 quantity = 1;
    // itemModelInfo hands these out together: model as its result, model2 through the out pointer.
    u32 model = 0, model2 = 0;
};

struct World {
    std::map<u32, Agent> agents;
    u32 instance = 1;
    u32 modifier = 0;
    u32 slotItem = 0, slotFlags = 0;  // slotItem 0: none
    u32 bundle = 0;
    AgentId autoTarget = 0;
    // mouse
    u32 pickSwitch = 0;
    AgentId picked = 0, pickedCharacter = 0, hover = 0;
    std::map<u32, u32> partyPlayers;  // player -> agent
    std::set<u32> partyAgents;
    std::map<u32, Item> items;
    u32 gold = 100;
};
// A static inside an inline function is one object for the whole program, so the tests and the
// capture-less lambdas below share the same world.
inline World& G() {
    static World w;
    return w;
}

// Null for an agent that is not in the map. The pointer goes stale once that entry is erased or
// the map is assigned anew.
inline const Agent* Find(AgentId a) {
    auto it = G().agents.find(a);
    return it == G().agents.end() ? nullptr : &it->second;
}

// Returned by value, so a test can copy the table and replace single entries, as the loopback test
// does with the senders. Queries about an unknown agent get a neutral answer instead of failing.
inline GmCoreActionNeighbours CoreNeighbours() {
    GmCoreActionNeighbours n{};
    // The && binds before the ?:, so an agent missing from the map and one with live 0 both answer
    // 0.
    n.live = [](AgentId a) { return Find(a) && Find(a)->live ? 1u : 0u; };
    n.viewKind = [](AgentId a) { return Find(a) ? Find(a)->kind : 0u; };
    // The allegiance field counts for characters alone. A default gadget holds 1 there but is
    // reported as 7, and so is an unknown agent.
    n.allegiance = [](AgentId a) { return Find(a) && Find(a)->kind == GM_VIEW_KIND_CHARACTER ? Find(a)->allegiance : 7u; };
    n.stateFlags = [](AgentId a) { return Find(a) ? Find(a)->state : 0u; };
    n.playerNumber = [](AgentId a) { return Find(a) ? Find(a)->player : 0u; };
    n.recordFlag10 = [](AgentId a) { return Find(a) ? Find(a)->flag10 : 0u; };
    n.autoTarget = [] { return G().autoTarget; };
    n.select = [](AgentId a) { Say("select " + N(a)); };
    n.observing = [] { return gmviewinput::W().observing; };
    n.instanceType = [] { return G().instance; };
    n.ownAgent = [] { return gmviewinput::W().own; };
    n.modifierDown = [] { return G().modifier; };
    // The flags are written even when slotItem is 0, so a caller must look at the returned item as
    // well.
    n.slotItemFlags = [](u32* flags) {
        *flags = G().slotFlags;
        return G().slotItem;
    };
    n.bundleItem = [](AgentId) { return G().bundle; };
    n.send42 = [](AgentId a, u32 m) { Say("42 " + N(a) + " " + N(m)); };
    n.goToCharacter = [](AgentId a) { Say("55 " + N(a)); };
    n.send61 = [](AgentId a, u32 m) { Say("61 " + N(a) + " " + N(m)); };
    n.send67 = [](AgentId a, u32 m) { Say("67 " + N(a) + " " + N(m)); };
    n.send85 = [](AgentId a, u32 m) { Say("85 " + N(a) + " " + N(m)); };
    n.announce = [](u32 kind, AgentId a) { Say("39 " + N(kind) + " " + N(a)); };
    // The agent's id doubles as its x coordinate. walkTo logs x back, so walking to agent 10 reads
    // "walkTo 10".
    n.position = [](AgentId a) { return AgentPos{float(a), 2.0f, 1, nullptr}; };
    n.walkTo = [](const AgentPos& p) { Say("walkTo " + N(u32(p.x))); };
    // Logs the low twelve bits of the code and reads two words, so the payload must hold at least
    // two.
    n.broadcast = [](u32 code, const u32* w) { Say("event " + N(code & 0xFFF) + " " + N(w[0]) + " " + N(w[1])); };
    return n;
}

// One infinite coordinate is enough for "inf". Otherwise %g keeps the text short: 0.5 and 2 give
// "0.5,2".
inline std::string Point(const float p[2]) {
    if (std::isinf(p[0]) || std::isinf(p[1]))
        return "inf";
    char s[48];
    snprintf(s, sizeof s, "%g,%g", double(p[0]), double(p[1]));
    return s;
}

inline GmViewMouseNeighbours MouseNeighbours() {
    GmViewMouseNeighbours n{};
    n.camRequest = [](u32 slot, i32 v) { Say("cam " + N(slot) + " " + std::to_string(v)); };
    n.pointerLock = [](u32 mode) { Say("lock " + N(mode)); };
    n.camMouseLook = [](u32 b, float dx, float dy) {
        const float p[2] = {dx, dy};
        Say("look " + N(b) + " " + Point(p));
    };
    n.camWheel = [](i32 notches) { Say("camWheel " + std::to_string(notches)); };
    n.camNoteClickMove = [] { Say("noteClick"); };
    n.camNoteInteract = [] { Say("noteInteract"); };
    n.camFocus = [](AgentId a) { Say("camFocus " + N(a)); };
    n.walkMouseHold = [] { Say("hold"); };
    n.walkMouseRelease = [] { Say("release"); };
    n.walkMouseMove = [](const float p[2]) { Say("mouseMove " + Point(p)); };
    n.walkSetMouseButtons = [](u32 b, u32 force) { Say("buttons " + N(b) + " " + N(force)); };
    n.walkClickGround = [](const float p[2]) { Say("ground " + Point(p)); };
    n.clearFocus = [] { Say("clearFocus"); };
    n.cameraPickSwitch = [] { return G().pickSwitch; };
    // The pick is logged before it is answered. The camera filter gets pickedCharacter, any other
    // filter gets picked.
    n.pick = [](u32 filter, const float p[2]) {
        Say("pick " + N(filter) + " " + Point(p));
        return filter == GM_VIEW_PICK_CAMERA ? G().pickedCharacter : G().picked;
    };
    n.hoverAgent = [] { return G().hover; };
    n.select = [](AgentId a) { Say("select " + N(a)); };
    // Player number 0 means no player, so it is refused before the map is looked at.
    n.isPartyPlayer = [](u32 p) { return p && G().partyPlayers.count(p) ? 1u : 0u; };
    n.isPartyAgent = [](AgentId a) { return G().partyAgents.count(a) ? 1u : 0u; };
    n.playerAgent = [](u32 p) {
        auto it = G().partyPlayers.find(p);
        return it == G().partyPlayers.end() ? 0u : it->second;
    };
    n.request72 = [](u32 p) { Say("72 " + N(p)); };
    n.request70 = [](AgentId a) { Say("70 " + N(a)); };
    n.setNameFilter = [](u32 m) { Say("nameFilter " + N(m)); };
    n.setSecondFilter = [](u32 m) { Say("secondFilter " + N(m)); };
    n.itemExists = [](u32 i) { return G().items.count(i) ? 1u : 0u; };
    // at() throws for an unknown item, so a query made without asking itemExists first surfaces as
    // an exception, not as an invented value.
    n.itemFlags = [](u32 i) { return G().items.at(i).flags; };
    n.itemQuantity = [](u32 i) { return G().items.at(i).quantity; };
    n.itemModelInfo = [](u32 i, u32* second) {
        *second = G().items.at(i).model2;
        return G().items.at(i).model;
    };
    n.itemName = [](u32) -> const TextWord* { return nullptr; };
    n.gold = [] { return G().gold; };
    n.gadgetFlags = [](AgentId a) { return Find(a) ? Find(a)->gadgetFlags : 0u; };
    n.dropGold = [](u32 amount) { Say("dropGold " + N(amount)); };
    n.dropItem = [](u32 item, u32 q) { Say("dropItem " + N(item) + " " + N(q)); };
    n.skillOnGadget = [](AgentId g, u32 skill) { Say("skillOnGadget " + N(g) + " " + N(skill)); };
    n.goldDialog = [](FrHandle, u32 t, u32 p) { Say("goldDialog " + N(t) + " " + N(p)); };
    n.quantityDialog = [](FrHandle, u32 item, u32 t, u32 p) {
        Say("quantityDialog " + N(item) + " " + N(t) + " " + N(p));
    };
    n.removalConfirm = [](FrHandle, u32 item, u32 v) { Say("removal " + N(item) + " " + N(v)); };
    return n;
}

// Installs both for a scope, over a fresh world.
class Scope {
public:
    // The world is emptied first, then the tables are built and their addresses handed over. They
    // point into this object, so it must live as long as the code under test runs.
    Scope() {
        G() = World{};
        core_ = CoreNeighbours();
        mouse_ = MouseNeighbours();
        GmCoreActionSetNeighbours(&core_);
        GmViewMouseSetNeighbours(&mouse_);
    }
    ~Scope() {
        GmViewMouseSetNeighbours(nullptr);
        GmCoreActionSetNeighbours(nullptr);
    }
    // A copy's destructor would uninstall the tables while the first object is still in use.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    GmCoreActionNeighbours core_{};
    GmViewMouseNeighbours mouse_{};
};

}  // namespace gmcore
