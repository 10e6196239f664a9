#pragma once
// A scripted world for the compass: focus, markers, heroes and flags, the
// camera's look vector, and the flag senders recorded.
#include <limits>
#include <string>
#include <vector>

#include "Ui/Game/Compass/CompassFrame.h"

namespace compasstest {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct World {
    AgentId focus = 0;
    bool live = true;
    float agentAt[3] = {0, 0, 0};
    u32 focusMarker = 0;
    std::vector<ChCliMarkerInfo> markers;
    u32 observing = 0, instanceType = 0;
    Vec3 look{1, 0, 0};
    std::vector<HeroAgent> heroes;
    ChCliMarkerPos partyFlag{kInf, kInf, 0, 0};
    bool partyCondition = false;
    std::vector<std::string> sent;
};
inline World& W() {
    static World w;
    return w;
}

inline std::string Sent(const char* what, u32 agent, const AgentPos* at) {
    return std::string(what) + " " + std::to_string(agent) + " " + std::to_string(int(at->x)) + " " +
           std::to_string(int(at->y)) + " " + std::to_string(at->plane);
}

inline const CompassNeighbours* Scripted() {
    static const CompassNeighbours n = {
        [] { return W().focus; },
        [](AgentId) { return W().live; },
        [](AgentId, float out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = W().agentAt[i];
        },
        [] { return W().focusMarker; },
        [](u32 number, ChCliMarkerInfo* out) -> u32 {
            for (const ChCliMarkerInfo& m : W().markers)
                if (m.number == number) {
                    *out = m;
                    return 1;
                }
            return 0;
        },
        [] { return W().observing; },
        [] { return W().instanceType; },
        [] { return W().look; },
        [](u32* cursor) -> const HeroAgent* {
            return *cursor < W().heroes.size() ? &W().heroes[(*cursor)++] : nullptr;
        },
        [](ChCliMarkerPos* out) { *out = W().partyFlag; },
        [] { return W().partyCondition; },
        [](const AgentPos* at) { W().sent.push_back(Sent("party", 0, at)); },
        [](u32 agent, const AgentPos* at) { W().sent.push_back(Sent("hero", agent, at)); },
    };
    return &n;
}

// A quiet world for tests of the game view around the compass.
inline void Install() {
    W() = World{};
    CompassSetNeighbours(Scripted());
}
inline void Remove() {
    CompassSetNeighbours(nullptr);
}

}  // namespace compasstest
