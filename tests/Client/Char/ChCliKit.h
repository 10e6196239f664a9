#pragma once
// A thread context of its own with an agent world (slot 2) and the character
// client (slot 11), the seams replaced by a recorder, and helpers to make
// character agents. Everything comes back as it was at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/CharMsg.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextContext.h"
#include "Text/TextCoded.h"

namespace chclikit {

// What the seam was asked, one line per call.
inline std::vector<std::string>& Calls() {
    // A static inside an inline function is one object for the whole program, so each test file
    // that includes this header sees the same list.
    static std::vector<std::string> calls;
    return calls;
}
// Returns a reference, so a test sets the answer by assigning to the call, as the Scope
// constructor does with 0.
inline u32& InstanceType() {
    static u32 type = 0;
    return type;
}

// The format may use up to three u32 conversions; arguments it does not use are ignored. Lines are
// cut at 127 characters, so text of open length has to go into Calls() directly.
inline void Note(const char* format, u32 a, u32 b = 0, u32 c = 0) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c);
    Calls().emplace_back(line);
}

inline u32& PlayerNumber() {
    static u32 number = 0;
    return number;
}
// Items the stand-in item client knows: id -> {model word, type}.
struct StandInItem {
    u32 id, code, type;
};
inline std::vector<StandInItem>& Items() {
    static std::vector<StandInItem> items;
    return items;
}
// Teams of the stand-in mission client: {allegiance word, party}, in order.
inline std::vector<std::pair<u32, u32>>& Teams() {
    static std::vector<std::pair<u32, u32>> teams;
    return teams;
}
// Active heroes of the stand-in hero table: {agent, hero id}.
inline std::vector<std::pair<u32, u32>>& Heroes() {
    static std::vector<std::pair<u32, u32>> heroes;
    return heroes;
}

// Starts from the default operations, so one that is not replaced here keeps its default
// behaviour. The table is built once, but its functions read the lists when called, and a test may
// change those at any time.
inline const ChCliSeamOps& Recorder() {
    static const ChCliSeamOps ops = [] {
        ChCliSeamOps o = ChCliSeamDefaults();
        o.createNpcCharView = [](AgentId a, u32 id) { Note("npcView %u %08x", a, id); };
        o.createPlayerCharView = [](AgentId a, u32 id, u32 p) { Note("playerView %u %08x %u", a, id, p); };
        o.destroyCharView = [](AgentId a) { Note("destroyView %u", a); };
        o.resetCharData = [](AgentId a) { Note("resetCharData %u", a); };
        o.setCharAllegiance = [](AgentId a, u32 v) { Note("allegiance %u %u", a, v); };
        o.setFocusAgent = [](AgentId a) { Note("focus %u", a); };
        o.isModeFlagSet = [](u32) -> u32 { return 0; };
        o.instanceType = []() -> u32 { return InstanceType(); };
        o.playerNumber = []() -> u32 { return PlayerNumber(); };
        // A fixed answer, whatever the agent, so no test has to set up allegiances to know the
        // result.
        o.computeAllegiance = [](AgentId) -> u32 { return 4; };
        o.broadcast = [](u32 id, uintptr_t first) {
            // Payloads are u32 records, but for the events that carry a
            // number itself.
            if (id == CH_CLI_EVENT_PLAYER_GROUP) {
                // Here the argument is the number and not an address; reading through it as below
                // would access arbitrary memory.
                Note("event %08x %u", id, u32(first));
                return;
            }
            // These two events are recorded with two words of their payload. Without a payload
            // they fall through to the general line.
            if ((id == 0x10000031 || id == 0x10000064) && first) {
                const u32* w = reinterpret_cast<const u32*>(first);
                Note("event %08x %u %u", id, w[0], w[1]);
                return;
            }
            // Records the first word only. A missing payload is written as 0 and so looks the same
            // as a payload that starts with 0.
            Note("event %08x %u", id, first ? *reinterpret_cast<const u32*>(first) : 0);
        };
        o.setCharProfessions = [](AgentId a, u32 p, u32 s) { Note("professions %u %u %u", a, p, s); };
        o.setCharCharacterId = [](AgentId a, u32 id) { Note("characterId %u %08x", a, id); };
        o.clearCharCharacterId = [](AgentId a) { Note("clearCharacterId %u", a); };
        o.charSetEffect = [](AgentId a, u32 e, u32 add) { Note("effect %u %u %u", a, e, add); };
        o.charSetHeldItem = [](AgentId a, u32 slot, u32 item) { Note("held %u %u %u", a, slot, item); };
        o.charClearHeldItem = [](AgentId a, u32 slot) { Note("clearHeld %u %u", a, slot); };
        o.findTeam = [](u32 key, u32 index, u32* party) -> u32 {
            for (const auto& [k, p] : Teams()) {
                // The index counts down only on entries whose key matches, because the second test
                // is skipped for the others. With teams {5,1} {6,2} {5,3}, key 5 and index 1 give
                // party 3.
                if (k == key && index-- == 0) {
                    *party = p;
                    return 1;
                }
            }
            return 0;
        };
        o.partyAddAgent = [](u32 party, AgentId a) { Note("partyAdd %u %u", party, a); };
        o.partyRemoveAgent = [](u32 party, AgentId a) { Note("partyRemove %u %u", party, a); };
        o.setPartyPlayerAgent = [](u32 player, AgentId a) { Note("partyPlayer %u %u", player, a); };
        // The first item with the id wins. For an unknown id the result is 0 and the two outputs
        // stay untouched.
        o.itemInfo = [](u32 item, u32* code, u32* type) -> u32 {
            for (const StandInItem& i : Items()) {
                if (i.id == item) {
                    *code = i.code;
                    *type = i.type;
                    return 1;
                }
            }
            return 0;
        };
        // Writes the name as decimal character codes, each followed by a dot, so unprintable
        // characters stay readable: u"AB" becomes "preload 65.66.".
        o.preloadModel = [](const char16_t* name) {
            std::string s;
            for (; *name; ++name)
                s += std::to_string(u32(*name)) + ".";
            Calls().push_back("preload " + s);
        };
        // Answers from Heroes(), so a test can make an agent a hero without filling the real hero
        // table.
        o.heroOfAgent = [](AgentId a, u32* hero) -> u32 {
            for (const auto& [agent, h] : Heroes()) {
                if (agent == a) {
                    *hero = h;
                    return 1;
                }
            }
            return 0;
        };
        return o;
    }();
    return ops;
}

// Only one may be alive at a time: a second would empty the first one's lists, and its end would
// take away the recorder and the slot registrations.
class Scope {
public:
    // The order matters. The slots are registered before the context is created, and the context
    // is made current before the bounds and clocks are set, since those work on the current
    // context's world.
    Scope() : previous_(PropGetContext()) {
        AgWorldRegisterSlot();
        TextRegisterSlot();
        CharMsgRegisterSlot();
        context_ = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context_);
        Calls().clear();
        InstanceType() = 0;
        PlayerNumber() = 0;
        Items().clear();
        Teams().clear();
        Heroes().clear();
        ChCliSeamInstall(&Recorder());
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
        AgTimerSetTime(Clock(0), 10000);
        AgTimerSetTime(Clock(1), 10000);
    }
    // Agents are removed and the notices delivered while the recorder and the context are still in
    // place. The previous context becomes current before this one is destroyed, and the slot
    // callbacks are cleared only after that.
    ~Scope() {
        AgRemoveAllAgents(0);
        AgNotifyDeliver(AgWorldGet());
        ChCliSeamInstall(nullptr);
        PropSetContext(previous_);
        PropContextDestroy(context_);
        for (u32 slot : {AG_PROP_SLOT, PROP_SLOT_TEXT, CHAR_PROP_SLOT}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    // A copy would destroy the same context a second time.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    ChCliContext* Ctx() const { return ChCliContextGet(); }
    AgTimer* Clock(u32 set) const { return &AgWorldGet()->sets[set].timer; }
    // Runs the authoritative clock on by `ms`, then delivers.
    void Advance(u32 ms) const {
        // Only set 0 moves; the clock of set 1 stays where the constructor or the test put it.
        AgTimerAdvance(Clock(0), ms);
        AgNotifyDeliver(AgWorldGet());
    }

    // A standing character agent at (x, y), created and delivered.
    ChCliAgent* Make(AgentId id, u32 characterId, u32 createWord = 0, float x = 100, float y = 200) const {
        AgAgentInit in = {};
        in.id = id;
        in.kind = AG_KIND_CHARACTER;
        in.createParam = characterId;
        in.position = {x, y, 0, nullptr};
        in.direction[0] = 1;
        in.speed = 200;
        in.speedFraction = 1;
        in.radius = 20;
        in.createWord = createWord;
        // With neither a destination nor a leg end the agent stands still, although it has a
        // speed.
        in.destination = in.legEnd = AgentPosNone();
        AgAgentCreate(in);
        // Delivery comes before the lookup, so the character client has heard of the agent by the
        // time its record is asked for.
        AgNotifyDeliver(AgWorldGet());
        return ChCliAgentFind(id);
    }
    // The controlled character: player 3, allegiance word 0x55.
    ChCliAgent* MakeControlled(AgentId id, float x = 100, float y = 200) const {
        // Both fields are set before the agent is created, so its creation is already handled as
        // that of the own character.
        Ctx()->controlledPlayer = 3;
        Ctx()->ownAllegiance = 0x55;
        return Make(id, CH_CLI_ID_PLAYER + 3, 0x55, x, y);
    }
    static AgAgent* Shown(AgentId id) { return AgWorldFindAgent(AgWorldGet(), AG_SET_DISPLAYED, id); }

private:
    // Restored at the end but not owned; context_ is the one this object creates and destroys.
    PropContext* previous_;
    PropContext* context_ = nullptr;
};

}  // namespace chclikit
