/*
 * Connects the character handlers to in-memory records so that tests can compare their effects as
 * text. Scope installs the seam, the handler table and the attribute sender; tests call handlers
 * through Op(), and broadcasts pass through Describe into Events(), while requests land in Sent()
 * and log lines in Logs(). The records are function-local statics shared by the whole process, so
 * the Scope constructor clears them, and two live Scopes would share them. The Take functions hand
 * out what has gathered and leave the record empty for the next step.
 */
#pragma once
// The character-client scope with the attribute, hero, pet, morale,
// observer and score operations in the handler table: game events written
// out with their payloads, attribute requests recorded instead of sent,
// stand-in markers, selection and equipment, and log lines. Everything
// comes back as it was at the end.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSkill.h"
#include "Text/ConstTables.h"
#include "tests/Client/Char/ChCliKit.h"

namespace chclifeaturekit {

using Lines = std::vector<std::string>;

inline Lines& Events() {
    static Lines events;
    return events;
}
inline Lines& Logs() {
    static Lines logs;
    return logs;
}
inline Lines& Sent() {
    static Lines sent;
    return sent;
}
// Returned by reference so that a test can set it to 0 and see how requests behave without a
// connection.
inline u32& Connected() {
    static u32 connected = 1;
    return connected;
}
inline AgentId& Selected() {
    static AgentId selected = 0;
    return selected;
}
// Stand-in markers: index -> {x, y}.
inline std::map<u32, std::pair<float, float>>& Markers() {
    static std::map<u32, std::pair<float, float>> markers;
    return markers;
}
struct Equipped {
    u32 word, dye, colour;
};
// Stand-in equipment of the current inventory: slot code -> item.
inline std::map<u32, Equipped>& Equipment() {
    static std::map<u32, Equipped> equipment;
    return equipment;
}

// Puts a space before each word, so results can be joined directly: {3, 0} gives ' 3 0', and n = 0
// gives an empty string.
inline std::string Words(const u32* w, u32 n) {
    std::string s;
    for (u32 i = 0; i < n; ++i)
        s += " " + std::to_string(w[i]);
    return s;
}

inline std::string HeroAgentText(const HeroAgent* h) {
    char b[160];
    std::snprintf(b, sizeof b, " {%u %u %u %u %g %g %u %u}", h->hero, h->agent, h->inventory, h->aiMode,
                  double(h->commandPoint.x), double(h->commandPoint.y), h->commandPoint.plane, h->target);
    return b;
}

inline std::string HeroDataText(const HeroData* d) {
    return " {" + std::to_string(d->hero) + " " + std::to_string(d->agent) + " " + std::to_string(d->level) + " " +
           std::to_string(d->flags) + " " + std::to_string(d->value2) + "}";
}

// "ev CODE words": an attribute entry as {attribute rank value refund cost}.
inline std::string Describe(u32 id, uintptr_t first) {
    char code[16];
    std::snprintf(code, sizeof code, "%08x", id);
    std::string s = std::string("ev ") + code;
    const u32* w = reinterpret_cast<const u32*>(first);
    // The event code decides what first means: the address of a payload for most codes, a plain
    // number for some. A case must not read through w unless its code carries an address.
    switch (id) {
    case CH_ATTRIB_EVENT_ENTRY: {
        const auto* e = reinterpret_cast<const ChCliAttribEvent*>(first);
        // For this code second holds the address of the attribute entry; in the next group the
        // same field is a plain number.
        const auto* entry = reinterpret_cast<const ChCliAttribEntry*>(e->second);
        s += " " + std::to_string(e->agent) + " {" + std::to_string(entry->attribute) + " " +
             std::to_string(entry->rank) + " " + std::to_string(entry->value) + " " + std::to_string(entry->refund) +
             " " + std::to_string(i32(entry->cost)) + "}";
        break;
    }
    case CH_ATTRIB_EVENT_DROPPED:
    case CH_ATTRIB_EVENT_POINTS:
    case CH_ATTRIB_EVENT_SECOND: {
        const auto* e = reinterpret_cast<const ChCliAttribEvent*>(first);
        s += " " + std::to_string(e->agent) + " " + std::to_string(u32(e->second));
        break;
    }
    case HERO_EVENT_ACTIVATED:
    case HERO_EVENT_AI_MODE:
    case HERO_EVENT_DEACTIVATED:
    case HERO_EVENT_TARGET:
        s += HeroAgentText(reinterpret_cast<const HeroAgent*>(first));
        break;
    case HERO_EVENT_ADDED:
    case HERO_EVENT_DISABLED:
    case HERO_EVENT_ENABLED:
    case HERO_EVENT_VALUE2:
        s += HeroDataText(reinterpret_cast<const HeroData*>(first));
        break;
    case HERO_EVENT_MOVE_TO: {
        const auto* e = reinterpret_cast<const HeroMoveEvent*>(first);
        char b[96];
        std::snprintf(b, sizeof b, " %u %g %g %u %u", e->agent, double(e->x), double(e->y), e->plane, e->zero);
        s += b;
        break;
    }
    case PET_EVENT_REMOVED:
    case PET_EVENT_RENAMED:
        // Here first is the number itself and not an address, so it is printed without being read
        // through.
        s += " " + std::to_string(u32(first));
        break;
    case PET_EVENT_ADDED:
    case PET_EVENT_AI_MODE:
    case PET_EVENT_TARGET:
    case CH_MORALE_EVENT:
        s += Words(w, 2);
        break;
    case CH_OBSERVER_EVENT: {
        const auto* r = reinterpret_cast<const ObserverRanking*>(first);
        // The length comes from the payload, so the line has as many words as the ranking has
        // teams.
        s += Words(r->teams, r->count);
        break;
    }
    case CH_SCORE_EVENT_RESET:
        // A reset is expected to carry 0; any other value leaves a question mark that makes the
        // comparison fail.
        s += first ? " ?" : "";
        break;
    case CH_SCORE_EVENT_APPENDED:
        s += Words(w, 1);
        break;
    default:
        // An unlisted code is still recorded, with its payload left unread because its layout is
        // not known here. An unexpected event therefore shows up in the comparison.
        s += " ?";
        break;
    }
    return s;
}

// Narrows the text one unit at a time. A unit of 128 or more becomes a question mark, so the
// stored line is plain ASCII.
inline void OnLog(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + " ";
    for (; *text; ++text)
        s += *text < 128 ? char(*text) : '?';
    Logs().push_back(s);
}

inline const ChCliSeamOps& Seam() {
    // Built once and kept in static storage, because Scope hands out its address and the table has
    // to outlive each Scope.
    static const ChCliSeamOps ops = [] {
        ChCliSeamOps o = chclikit::Recorder();
        o.broadcast = [](u32 id, uintptr_t first) { Events().push_back(Describe(id, first)); };
        // Takes the default lookup in place of the recorder's, so hero events are resolved through
        // the default code.
        o.heroOfAgent = ChCliSeamDefaults().heroOfAgent;
        o.setFocusMarker = [](u32 m) { chclikit::Note("focusMarker %u", m); };
        o.selectedAgent = []() -> AgentId { return Selected(); };
        // Updates Selected() as well as noting the call, so a later selectedAgent query sees the
        // new choice.
        o.selectAgent = [](AgentId a) {
            Selected() = a;
            chclikit::Note("select %u", a);
        };
        // Returns 0 and leaves out untouched when the marker is not registered, so callers have to
        // check the result first.
        o.markerPosition = [](u32 marker, float out[2]) -> u32 {
            const auto it = Markers().find(marker);
            if (it == Markers().end())
                return 0;
            out[0] = it->second.first;
            out[1] = it->second.second;
            return 1;
        };
        o.equippedItem = [](u32 slot, u32* word, u32* dye, u32* colour) -> u32 {
            const auto it = Equipment().find(slot);
            if (it == Equipment().end())
                return 0;
            *word = it->second.word;
            *dye = it->second.dye;
            *colour = it->second.colour;
            return 1;
        };
        return o;
    }();
    return ops;
}

// The initialisers follow the member order of ChCliAttribSendOps. The second and third have the
// same signature, so swapping them would still compile; the leading number in the recorded line is
// what tells them apart.
inline const ChCliAttribSendOps& SendOps() {
    static const ChCliAttribSendOps ops = {
        []() -> u32 { return Connected(); },
        [](u32 agent, u32 id, u32 a) { Sent().push_back("15" + Words(&agent, 1) + Words(&id, 1) + Words(&a, 1)); },
        [](u32 agent, u32 id, u32 a) { Sent().push_back("13" + Words(&agent, 1) + Words(&id, 1) + Words(&a, 1)); },
        [](u32 agent, u32 n, const u32* attributes, const u32* ranks) {
            // The count comes before both arrays: agent 11 with attributes {1, 2} and ranks {3, 0}
            // is recorded as '16 11 2 1 2 3 0'.
            Sent().push_back("16" + Words(&agent, 1) + Words(&n, 1) + Words(attributes, n) + Words(ranks, n));
        },
    };
    return ops;
}

inline const ChCliMsgOps& Ops() {
    static const ChCliMsgOps ops = [] {
        // Starts from the trace table, and each module then fills in its own handlers. An entry
        // that no module sets keeps its trace version, and where two modules set the same entry
        // the later call wins.
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliAgentStateApplyOps(&o);
        ChCliAgentEventApplyOps(&o);
        ChCliSkillApplyOps(&o);
        ChCliBuffApplyOps(&o);
        ChCliAttribApplyOps(&o);
        ChCliHeroApplyOps(&o);
        ChCliObserverApplyOps(&o);
        ChCliContextApplyOps(&o);
        return o;
    }();
    return ops;
}

class Scope : public chclikit::Scope {
public:
    // The base Scope is built first, so this seam replaces the one it set up. The log listener is
    // added last, which keeps lines logged during the setup out of Logs().
    Scope() {
        ConstAttributeIndexBuild();
        ChCliSeamInstall(&Seam());
        ChCliMsgSetOps(&Ops());
        ChCliAttribSetSendOps(&SendOps());
        Events().clear();
        Logs().clear();
        Sent().clear();
        Connected() = 1;
        Selected() = 0;
        Markers().clear();
        Equipment().clear();
        LogAddListener(OnLog);
    }
    // Runs before the base destructor, so the listener, sender and handler table are taken out
    // before the base tears down its own part.
    ~Scope() {
        LogRemoveListener(OnLog);
        ChCliAttribSetSendOps(nullptr);
        ChCliMsgSetOps(nullptr);
    }
    // Reads the installed table instead of Ops(), so a call goes through whatever table is in
    // force. After the Scope has ended the reference must not be used.
    const ChCliMsgOps& Op() const { return *ChCliMsgGetOps(); }
    // The own character's agent, as player 3.
    void SetOwnAgent(AgentId agent) const {
        // Both halves are needed: the own player number selects record 3, and that record names
        // the agent. Growing to 3 creates the record if it is missing.
        chclikit::PlayerNumber() = 3;
        ChCliPlayerGrow(3)->agent = agent;
    }
    // The swap moves the lines out and leaves the source empty, so the next call returns just what
    // was added since.
    static Lines Take(Lines& from) {
        Lines l;
        l.swap(from);
        return l;
    }
    static Lines TakeEvents() { return Take(Events()); }
    static Lines TakeLogs() { return Take(Logs()); }
    static Lines TakeSent() { return Take(Sent()); }
};

}  // namespace chclifeaturekit
