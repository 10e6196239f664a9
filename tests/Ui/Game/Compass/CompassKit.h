/*
 * Answers the compass's questions from one shared, mutable object and writes what the compass
 * sends into a log of strings. A test calls Install, changes fields through W(), drives the
 * compass and then reads the log; Remove withdraws the table. The callbacks look the state up when
 * called, so a field changed between two frames shows at the next query. There is one such object
 * per program, so tests using it must not run at once in one process.
 */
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
    bool partyCondition = false, flag7 = false;
    std::vector<std::string> sent;  // flags, points, 3D flags and sounds in order
    u32 now = 1000;                 // ms
    // Only the return value of the ground query; the point and plane are written on a miss too.
    bool groundHit = true;
    float ground[3] = {0, 0, 0};
    u32 groundPlane = 0;
    u32 sounds = 0;  // sound handles made
    // The dots: agents by filter mask, with places and colours.
    struct Dot {
        AgentId agent;
        // Compared for equality, not bit by bit: a dot answers only a request with exactly this
        // mask.
        u32 mask;
        float x, y;
        u32 colour;
    };
    std::vector<Dot> dots;
    std::vector<u32> masks;  // as asked, in order
    AgentId target = 0;
    u32 quest = 0;  // 0: no active quest
    ChCliMarkerPos questAt{kInf, kInf, 0, 0};
};
inline World& W() {
    static World w;
    return w;
}

// Whole units; "inf" for a removal's +infinity.
inline std::string Coord(float v) {
    // The cast drops the fraction towards zero, 99.9 to 99, so other values have to fit an int.
    return v == kInf ? "inf" : std::to_string(int(v));
}
// Builds one log line, such as "hero 71 700 -800 3", or "hero 71 inf inf 0" for a removal. The
// position must not be null.
inline std::string Sent(const char* what, u32 agent, const AgentPos* at) {
    return std::string(what) + " " + std::to_string(agent) + " " + Coord(at->x) + " " + Coord(at->y) + " " +
           std::to_string(at->plane);
}

inline const CompassNeighbours* Scripted() {
    // Entries match the members of CompassNeighbours by position alone, so a new one must go in at
    // its member's place.
    static const CompassNeighbours n = {
        [] { return W().focus; },
        [](AgentId) { return W().live; },
        [](AgentId, float out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = W().agentAt[i];
        },
        [] { return W().focusMarker; },
        [](u32 number, ChCliMarkerInfo* out) -> u32 {
            // The first marker with the number wins. On a miss the output stays untouched, so
            // callers must check the result.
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
            // Advances the caller's cursor and gives null at the end. The pointer leads into the
            // vector and lapses when a test replaces the heroes.
            return *cursor < W().heroes.size() ? &W().heroes[(*cursor)++] : nullptr;
        },
        [](ChCliMarkerPos* out) { *out = W().partyFlag; },
        [] { return W().partyCondition; },
        [](const AgentPos* at) { W().sent.push_back(Sent("party", 0, at)); },
        [](u32 agent, const AgentPos* at) { W().sent.push_back(Sent("hero", agent, at)); },
        [] { return W().flag7; },
        [](AgentId agent) { return TextEncodeIdArgs(20, {TextArgStr(7, agent == 71 ? u"Tamsin" : u"Hero")}); },
        [] { return W().now; },
        [](u32 drawing, u32 count, const ChCliPoint* cells) {
            std::string s = "points " + std::to_string(drawing);
            for (u32 i = 0; i < count; ++i)
                s += " " + std::to_string(cells[i].x) + "," + std::to_string(cells[i].y);
            W().sent.push_back(s);
        },
        [](u32 slot, const AgentPos& at) { W().sent.push_back(Sent("3d flag", slot, &at)); },
        [](u32 slot) { W().sent.push_back("3d flag off " + std::to_string(slot)); },
        [](float, float, float out[3], u32* plane) {
            for (int i = 0; i < 3; ++i)
                out[i] = W().ground[i];
            *plane = W().groundPlane;
            return W().groundHit;
        },
        [](u32 file) { W().sent.push_back("ui sound " + std::to_string(file)); },
        [](u32 file) -> HandleRecord* {
            W().sent.push_back("sound " + std::to_string(file));
            ++W().sounds;
            return nullptr;
        },
        [](u32 mask, std::vector<AgentId>* out) {
            // Noted before the lookup, so requests that no dot answers are listed too.
            W().masks.push_back(mask);
            out->clear();
            for (const World::Dot& d : W().dots)
                if (d.mask == mask)
                    out->push_back(d.agent);
        },
        [](AgentId agent, float out[2]) {
            // An unknown agent is placed at (0, 0). With duplicates the last dot gives the place,
            // while the colour lookup below takes the first.
            out[0] = out[1] = 0;
            for (const World::Dot& d : W().dots)
                if (d.agent == agent) {
                    out[0] = d.x;
                    out[1] = d.y;
                }
        },
        [](AgentId agent) -> u32 {
            for (const World::Dot& d : W().dots)
                if (d.agent == agent)
                    return d.colour;
            return 0;
        },
        [] { return W().target; },
        [](u32* quest, ChCliMarkerPos* at) -> u32 {
            *quest = W().quest;
            *at = W().questAt;
            return W().quest != 0;
        },
    };
    return &n;
}

// A hero entry without a flag.
inline HeroAgent Hero(u32 agent) {
    HeroAgent h{};
    h.agent = agent;
    // Zeroed coordinates would read as a flag at the origin, so the empty position is set
    // explicitly.
    h.commandPoint = AgentPosNone();
    return h;
}

// A quiet world for tests of the game view around the compass.
inline void Install() {
    // Anything scripted before Install is lost here, so tests set their fields after it.
    W() = World{};
    CompassSetNeighbours(Scripted());
}
inline void Remove() {
    CompassSetNeighbours(nullptr);
}

}  // namespace compasstest
