/*
 * Turns what the skill and effect handlers do into plain text and lists a test can compare. Scope
 * installs Seam() and Ops() and resets the shared lists; from then on a broadcast passes through
 * Describe() into Events(), a log line through OnLog() into Logs(), and a deferred call either
 * runs or waits in Deferred(). The lists are statics shared by all scopes, so two scopes should
 * not overlap. A test sets Now() to move the time and calls TakeEvents() between steps to see just
 * the new events.
 */
#pragma once
// The character-client scope with the skill and effect operations in the
// handler table, a clock the test sets, game events written out with their
// payloads, deferred calls held until the test runs them, and log lines.
// Everything comes back as it was at the end.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/ChCliText.h"
#include "tests/Client/Char/ChCliKit.h"

namespace chcliskillkit {

inline u32& Now() {
    static u32 now = 0;
    return now;
}
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}
inline std::vector<std::string>& Logs() {
    static std::vector<std::string> logs;
    return logs;
}
inline std::deque<void (*)()>& Deferred() {
    static std::deque<void (*)()> calls;
    return calls;
}
// Deferred calls wait for RunDeferred while set; else they run at once.
inline bool& Defer() {
    static bool defer = false;
    return defer;
}

// Eight digits with leading zeros; a float passed as its bits shows 1.0 as 3f800000, so
// comparisons are exact.
inline std::string Hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// "ev CODE words": numbers in decimal, floats as hex bits.
inline std::string Describe(u32 id, uintptr_t first) {
    std::string s = "ev " + Hex(id);
    // Only a cast at this point; the words are read solely in the cases where first is an address.
    const u32* w = reinterpret_cast<const u32*>(first);
    auto words = [&](u32 n) {
        for (u32 i = 0; i < n; ++i)
            s += " " + std::to_string(w[i]);
    };
    switch (id) {
    case SKILL_EVENT_REPLACED:
    case BUFF_EVENT_TARGET_REMOVED:
        // Here first is the number itself and must not be followed as a pointer.
        s += " " + std::to_string(u32(first));
        break;
    case SKILL_EVENT_AVAILABLE_BITS:
        // Shows the code alone, without its payload.
        break;
    case SKILL_EVENT_CHARGE_GAIN:
        words(1);
        s += " " + Hex(w[1]);
        break;
    case SKILL_EVENT_RECHARGE:
        words(3);
        s += " " + Hex(w[3]) + " " + Hex(w[4]);
        break;
    case SKILL_EVENT_CHARGES:
    case SKILL_EVENT_BAR:
        words(1);
        break;
    case SKILL_EVENT_AVAILABLE_GONE:
    case BUFF_EVENT_SOURCE_REMOVED:
        words(2);
        break;
    case SKILL_EVENT_AVAILABLE_ADDED:
    case SKILL_EVENT_SLOT_FLAG:
        words(3);
        break;
    case SKILL_EVENT_PENDING:
    case SKILL_EVENT_ACTIVATION:
        words(4);
        break;
    case BUFF_EVENT_SOURCE_ADDED: {
        const auto* e = reinterpret_cast<const BuffSourceEvent*>(first);
        s += " " + std::to_string(e->agent) + " {" + std::to_string(e->entry->skill) + " " +
             std::to_string(e->entry->parameter) + " " + std::to_string(e->entry->buffId) + " " +
             std::to_string(e->entry->target) + "}";
        break;
    }
    case BUFF_EVENT_TARGET_ADDED: {
        const auto* e = reinterpret_cast<const BuffTargetEvent*>(first);
        s += " " + std::to_string(e->agent) + " {" + std::to_string(e->entry->skill) + " " +
             std::to_string(e->entry->parameter) + " " + std::to_string(e->entry->buffId) + " " +
             std::to_string(e->entry->source) + " " + Hex(std::bit_cast<u32>(e->entry->duration)) + " " +
             std::to_string(e->entry->startTime) + "}";
        break;
    }
    case BUFF_EVENT_TARGET_EXTENDED:
        words(2);
        s += " " + Hex(w[2]);
        break;
    default:
        // The payload's shape is not known here, so it is marked and left unread.
        s += " ?";
        break;
    }
    return s;
}

inline void OnLog(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + " ";
    for (; *text; ++text)
        s += *text < 128 ? char(*text) : '?';
    Logs().push_back(s);
}

inline const ChCliSeamOps& Seam() {
    static const ChCliSeamOps ops = [] {
        ChCliSeamOps o = chclikit::Recorder();
        // The payload is written out during the broadcast, so no pointer into it is kept for
        // later.
        o.broadcast = [](u32 id, uintptr_t first) { Events().push_back(Describe(id, first)); };
        o.deferCall = [](void (*callback)()) {
            // Looked up at each call, so a test can switch between waiting and running at once in
            // mid-scope.
            if (Defer())
                Deferred().push_back(callback);
            else
                callback();
        };
        return o;
    }();
    return ops;
}

inline const ChCliMsgOps& Ops() {
    static const ChCliMsgOps ops = [] {
        // The trace table comes first and the modules then overwrite their own entries; applied
        // the other way round, the trace would wipe out the real handlers.
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliSkillApplyOps(&o);
        ChCliBuffApplyOps(&o);
        ChCliContextApplyOps(&o);
        return o;
    }();
    return ops;
}

// Every handler module of the character client, as the program installs
// them.
inline const ChCliMsgOps& FullOps() {
    // Builds on a copy, so Ops() stays as it is. Scope installs the smaller table, and a test that
    // wants this one has to set it after creating the scope.
    static const ChCliMsgOps ops = [] {
        ChCliMsgOps o = Ops();
        ChCliAgentStateApplyOps(&o);
        ChCliAgentEventApplyOps(&o);
        ChCliQuestApplyOps(&o);
        ChCliProgressApplyOps(&o);
        ChCliTextApplyOps(&o);
        ChCliNoticeApplyOps(&o);
        ChCliAttribApplyOps(&o);
        ChCliHeroApplyOps(&o);
        ChCliObserverApplyOps(&o);
        return o;
    }();
    return ops;
}

class Scope : public chclikit::Scope {
public:
    // A connection to a peer needs the real clock.
    explicit Scope(bool ownClock = true) {
        ChCliSeamInstall(&Seam());
        ChCliMsgSetOps(&Ops());
        // Set before the clock source is installed, and well above 0 so that a test can also name
        // earlier times.
        Now() = 50000;
        if (ownClock)
            TimeSetSources([]() -> u32 { return Now(); }, nullptr);
        Events().clear();
        Logs().clear();
        Deferred().clear();
        Defer() = false;
        LogAddListener(OnLog);
    }
    // The listener and the clock are taken out for the sake of later tests. The clock is reset
    // even if the scope never replaced it.
    ~Scope() {
        LogRemoveListener(OnLog);
        TimeSetSources(nullptr, nullptr);
        ChCliMsgSetOps(nullptr);
        Deferred().clear();
        Defer() = false;
    }
    const ChCliMsgOps& Op() const { return *ChCliMsgGetOps(); }
    // The own character's agent, as player 3.
    void SetOwnAgent(AgentId agent) const {
        chclikit::PlayerNumber() = 3;
        ChCliPlayerGrow(3)->agent = agent;
    }
    // Runs the oldest deferred call; false when none waits.
    static bool RunDeferred() {
        if (Deferred().empty())
            return false;
        void (*call)() = Deferred().front();
        // Removed before it runs, so a callback that defers another call, or runs the queue
        // itself, does not meet its own entry again.
        Deferred().pop_front();
        call();
        return true;
    }
    static std::vector<std::string> TakeEvents() {
        std::vector<std::string> e;
        // The swap hands over the events and leaves the shared list empty in one step.
        e.swap(Events());
        return e;
    }
};

}  // namespace chcliskillkit
