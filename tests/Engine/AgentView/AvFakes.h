#pragma once
// Scripted stand-ins for what the agent view uses: a model that records
// every call, a map (flat, sloped or with a step wall), agents, a mission,
// sounds and game events. AvFakeScope installs them and puts everything
// back.
#include <map>
#include <string>
#include <vector>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvSeam.h"

struct FakeModel : RefObject {
    std::u16string file;
    float bounds[3][3] = {{10, 50, 0}, {20, 80, 0}, {30, 90, 0}};  // radius, top, bottom
    u32 fileFlags = 0;
    std::vector<AvPoint3> attach;  // under key 0xA77
    std::vector<std::u16string> sounds;  // under the impact key
    std::vector<std::string> calls;
    float position[3] = {};
    float forward[3] = {};
    float up[3] = {};
    u32 opacity = 255;
};

enum class FakeGround { Flat, Slope, Wall };

struct FakeAgent {
    AgentPos pos = {0, 0, 0, nullptr};
    float dir[2] = {1, 0};
    float vel[2] = {0, 0};
};

// A game event with a copy of its record (the record lives only during the
// call).
struct FakeEvent {
    u32 id;
    uintptr_t value;  // the first parameter when it carries no record
    AvLabelEvent label;
    AvOverheadText text;
    AvOverheadNumber number;
    AvOverheadEvent event;
};

struct FakeSound {
    std::u16string name;
    u32 flags;
    float position[3];
};

struct FakeWorld {
    FakeGround ground = FakeGround::Flat;
    u32 failPlaneMask = 0;  // planes (bit per plane) whose query fails
    u32 altitudeQueries = 0;
    float lastQueryRadius = -1;
    std::vector<AvPoint3> profile;
    u32 profileCalls = 0;
    std::map<AgentId, FakeAgent> agents;
    u32 instanceType = 1;
    u32 mapId = 10;
    std::vector<FakeSound> sounds;
    std::vector<FakeEvent> events;
    std::vector<std::string> streaks;
    u32 preloadReady = 1;
    u32 created = 0;

    float GroundAt(float x, float y) const;
};

FakeWorld& Fake();
FakeModel* FakeOf(HModel model);
// A model handle as the fake model system creates it.
HModel FakeModelCreate(const char16_t* file);
u32 FakeModelsAlive();
std::vector<std::string>& FakeCallsOf(HModel model);

class AvFakeScope {
public:
    AvFakeScope();
    ~AvFakeScope();
};

// The oracle's cases of one kind: the numbers before the colon and the
// words after it.
struct OracleCase {
    std::string line;
    std::vector<double> in;
    std::vector<std::string> out;
};
std::vector<OracleCase> OracleCases(const char* kind);
