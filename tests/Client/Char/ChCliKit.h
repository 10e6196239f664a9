#pragma once
// A thread context of its own with an agent world (slot 2) and the character
// client (slot 11), the seams replaced by a recorder, and helpers to make
// character agents. Everything comes back as it was at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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
    static std::vector<std::string> calls;
    return calls;
}
inline u32& InstanceType() {
    static u32 type = 0;
    return type;
}

inline void Note(const char* format, u32 a, u32 b = 0, u32 c = 0) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c);
    Calls().emplace_back(line);
}

inline const ChCliSeamOps& Recorder() {
    static const ChCliSeamOps ops = {
        [](AgentId a, u32 id) { Note("npcView %u %08x", a, id); },
        [](AgentId a, u32 id, u32 p) { Note("playerView %u %08x %u", a, id, p); },
        [](AgentId a) { Note("destroyView %u", a); },
        [](AgentId a) { Note("resetCharData %u", a); },
        [](AgentId a, u32 v) { Note("allegiance %u %u", a, v); },
        [](AgentId a) { Note("focus %u", a); },
        [](u32) -> u32 { return 0; },
        []() -> u32 { return InstanceType(); },
        []() -> u32 { return 0; },
        [](AgentId) -> u32 { return 4; },
        [](u32 id, uintptr_t first) {
            // Payloads are u32 records; the first word says which.
            Note("event %08x %u", id, first ? *reinterpret_cast<const u32*>(first) : 0);
        },
    };
    return ops;
}

class Scope {
public:
    Scope() : previous_(PropGetContext()) {
        AgWorldRegisterSlot();
        TextRegisterSlot();
        CharMsgRegisterSlot();
        context_ = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context_);
        Calls().clear();
        InstanceType() = 0;
        ChCliSeamInstall(&Recorder());
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
        AgTimerSetTime(Clock(0), 10000);
        AgTimerSetTime(Clock(1), 10000);
    }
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
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    ChCliContext* Ctx() const { return ChCliContextGet(); }
    AgTimer* Clock(u32 set) const { return &AgWorldGet()->sets[set].timer; }
    // Runs the authoritative clock on by `ms`, then delivers.
    void Advance(u32 ms) const {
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
        in.destination = in.legEnd = AgentPosNone();
        AgAgentCreate(in);
        AgNotifyDeliver(AgWorldGet());
        return ChCliAgentFind(id);
    }
    // The controlled character: player 3, allegiance word 0x55.
    ChCliAgent* MakeControlled(AgentId id, float x = 100, float y = 200) const {
        Ctx()->controlledPlayer = 3;
        Ctx()->ownAllegiance = 0x55;
        return Make(id, CH_CLI_ID_PLAYER + 3, 0x55, x, y);
    }
    static AgAgent* Shown(AgentId id) { return AgWorldFindAgent(AgWorldGet(), AG_SET_DISPLAYED, id); }

private:
    PropContext* previous_;
    PropContext* context_ = nullptr;
};

}  // namespace chclikit
