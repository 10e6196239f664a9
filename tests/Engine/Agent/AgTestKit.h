#pragma once
// Agents for tests: kinds 1 and 3 whose callbacks record every notice, a
// creation record standing still, and hooks installed for one scope.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Agent/AgHooks.h"
#include "tests/Engine/Agent/AgWorldScope.h"


inline std::vector<AgNotifyRecord>& KitNotices() {
    static std::vector<AgNotifyRecord> notices;
    return notices;
}

inline void* KitObject(AgentId id) {
    return reinterpret_cast<void*>(uintptr_t(0x1000 + id));
}

// Kind 1 gets an object per agent; kind 3 a null one, as the markers do.
inline void KitRegisterKinds() {
    KitNotices().clear();
    AgRegisterKind(1, [](AgentId id, u32, u32, AgNotifyCallback* callback, void** object) {
        *callback = [](const AgNotifyRecord* n) { KitNotices().push_back(*n); };
        *object = KitObject(id);
    });
    AgRegisterKind(3, [](AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
        *callback = [](const AgNotifyRecord* n) { KitNotices().push_back(*n); };
        *object = nullptr;
    });
}

inline AgentPos KitPos(float x, float y, u32 plane = 0) {
    return {x, y, plane, nullptr};
}

// Standing at (100, 200) on plane 0, radius 20.
inline AgAgentInit KitInit(AgentId id, u32 kind = 1) {
    AgAgentInit in = {};
    in.id = id;
    in.kind = kind;
    in.position = KitPos(100, 200);
    in.direction[0] = 1;
    in.speed = 200;
    in.speedFraction = 1;
    in.radius = 20;
    in.destination = in.legEnd = AgentPosNone();
    return in;
}

inline AgAgent* KitAgent(u32 set, AgentId id) {
    return AgWorldFindAgent(AgWorldGet(), set, id);
}

// Both copies, then delivery, as the server's removal does.
inline void KitRemove(AgentId id) {
    AgentRemove(KitAgent(0, id));
    AgentRemove(KitAgent(1, id));
    AgNotifyDeliver(AgWorldGet());
}

// A seeded xorshift generator: the same run on every platform.
struct KitRng {
    u32 s;
    u32 Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float In(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 8) * (1.0f / 16777216.0f); }
};

// Kinds 1 and 3 registered, a 6144-unit map round 0, both clocks at 10000.
inline void KitWorldAt10000(const AgWorldScope& world) {
    KitRegisterKinds();
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    AgTimerSetTime(world.Clock(0), 10000);
    AgTimerSetTime(world.Clock(1), 10000);
}

class AgHooksScope {
public:
    explicit AgHooksScope(const AgHooks& hooks) { AgSetHooks(&hooks); }
    ~AgHooksScope() { AgSetHooks(nullptr); }
    AgHooksScope(const AgHooksScope&) = delete;
    AgHooksScope& operator=(const AgHooksScope&) = delete;
};
