#pragma once
// One copy of an agent: the server's (set 0) or the displayed one (set 1),
// both under the same id. Its motion is kept as a position and heading at a
// base time plus velocity and turn, and the set's clock wakes it at the
// times something happens.
#include "Engine/Agent/AgMap.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Services/AgentPos.h"

// The server sets the low byte and may set any bit outside AG_FLAGS_CLIENT.
enum : u32 {
    AG_FLAG_COLLIDES = 0x1,
    AG_FLAG_NON_BLOCKING = 0x2,
    AG_FLAG_TURNS_WHILE_MOVING = 0x4,
    AG_FLAG_KEEPS_SLIDING = 0x8,
    AG_FLAG_REMOVED = 0x10000,
    AG_FLAG_HAS_POSITION = 0x20000,
    AG_FLAG_ON_DETOUR = 0x40000,
    AG_FLAG_SPEED_PENDING = 0x80000,
    AG_FLAGS_CLIENT = 0x3F0000,
};

constexpr u32 AG_SET_SERVER = 0;
constexpr u32 AG_SET_DISPLAYED = 1;

// What the server's creation message gives; the move-end and turn-end
// times are of the authoritative clock. The move fields count only with a
// nonzero move-end time.
struct AgAgentInit {
    AgentId id;
    u32 auxWord;
    u32 kind;
    u32 createParam;
    u8 flags;
    AgentPos position;
    float direction[2];
    u32 mode;
    float speed;
    float speedFraction;
    float radius;
    u32 createWord;
    float groupSpacing;
    u32 moveEnd;
    u32 turnEnd;
    u32 baseTime;
    u32 detourCount;
    float velocity[2];
    AgentPos destination;
    AgentId targetAgent;
    AgentPos legEnd;
};

class AgAgent final : public AgTimerEntry {
public:
    // The copy for set `setIndex`, its times already of that set's clock.
    AgAgent(u32 setIndex, const AgAgentInit& init);
    // Only a removed copy without position; empties its slot.
    ~AgAgent() override;
    // The agent update.
    void OnTimer() override;

    AgentId Id() const { return link.seq; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

    u32 auxWord = 0;
    u32 createParam = 0;
    u32 kind = 0;
    u32 flags = 0;
    u32 setIndex = 0;
    u32 cellDue = 0;      // map cells to refresh (0 never)
    u32 obstacleDue = 0;  // next obstacle check (0 none)
    u32 agentDue = 0;     // next check against other agents (0 none)
    u32 moveEnd = 0;      // arrival at the leg's end (0 not moving)
    u32 turnEnd = 0;      // (0 not turning)
    u32 moveCookie = 0;   // returned with notifications 4 and 5
    u32 turnCookie = 0;   // returned with notifications 6 and 7
    u32 baseTime = 0;     // when basePos and the heading were brought up to date
    float speed = 0;      // units per second
    float speedFraction = 0;
    u32 detourCount = 0;
    AgentPos lastPathable;  // last position on the path map
    AgentPos basePos;
    AgentPos legEnd;        // a detour waypoint or the destination
    AgentId targetAgent = 0;
    AgentPos destination;
    float velocity[2] = {};
    float headingCache = 0;  // radians; +inf: recompute from the direction
    float direction[2] = {};
    u32 mode = 0;            // facing rule while moving, 0-15
    float turnRate = 0;      // radians per second
    float targetHeading = 0;
    float radius = 0;
    u32 createWord = 0;  // agents sharing a nonzero word keep the group spacing
    float groupSpacing = 0;
    AgCellRect cellRect0 = {};
    AgCellRect cellRect1 = {};
};

// Both copies of a new agent, set 0 first (its module's factory and the
// creation notification), each with the move-end and turn-end times moved
// to its set's clock.
void AgAgentCreate(const AgAgentInit& init);
// A nonzero authoritative time on set `set`'s clock; a result of 0 becomes 1.
u32 AgServerTimeToSet(u32 set, u32 serverTime);
// Removes one copy: the position frozen, the map cells released, set 0
// notifies its module; the records go when that notification is delivered.
void AgentRemove(AgAgent* agent);
