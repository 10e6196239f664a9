#pragma once
// Scripted stand-ins for what the agent view uses: a model that records
// every call, a map (flat, sloped or with a step wall), agents, a mission,
// sounds and game events. AvFakeScope installs them and puts everything
// back.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvStreak.h"

struct FakeSequence {
    u32 key;
    float length;
    std::map<u32, float> events;  // event key -> time
};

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
    std::vector<FakeSequence> sequences;
    std::map<u32, std::vector<AvPoint3>> points;  // attach points of other keys
    float endSeconds = 0;  // what ending asks for
    u32 link = 0;          // link location
    std::set<u32> blits;   // texture blits it has
    float effects[3][4] = {};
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
    AvTargetEvent target;
    AvMarkerEvent marker;
    AvCharEvent character;
    AvSkillEvent skill;
    AvNoticeEvent notice;
    AvItemPickedEvent picked;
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
    std::vector<std::u16string> createdFiles;
    float modelHitDistance = 5.0f;       // what every graphics model answers
    std::vector<HGrModel> rayModels;     // graphics models tested, in order

    // The map, the sight sets and the camera rays of the scene.
    u32 hasMap = 1;
    float bounds[4] = {-7680, -7680, 7680, 7680};  // 20 x 20 cells
    bool allInSight = true;
    std::set<std::pair<u32, u32>> sight[2];  // cells of sight sets 0 and 1
    float terrainHit = 1e9f;
    float pickNear[3] = {0, 0, -50};
    float pickFar[3] = {10000, 0, -50};
    std::vector<std::string> scene;  // graphics, music and agent-world calls
    std::map<HandleRecord*, std::pair<AvGhostEndFn, void*>> ghosts;
    std::vector<u32> ghostModels;
    u32 failGhosts = 0;
    u32 failTextures = 0;
    std::set<AgentId> inactive;
    u32 observing = 0;
    u32 playerNumber = 1;

    // The character client.
    std::map<AgentId, u32> allegiance;  // 1 when not listed
    std::map<u32, AgentId> playerAgents;
    std::map<u32, AvMarker> markers;
    std::map<AgentId, u32> recordFlags;
    std::map<std::pair<AgentId, u32>, u32> held;

    // Models made from a file name get these.
    std::map<std::u16string, std::vector<FakeSequence>> fileSequences;
    std::map<std::u16string, std::set<u32>> fileBlits;
    std::map<std::u16string, std::pair<u32, u32>> fileLinks;  // link location, file flags
    std::vector<AvSeqFlagPair> flagPairs;
    // Streak geometry by handle: its vertices and bounds as last uploaded.
    struct Upload {
        std::vector<AvStreakVertex> vertices;
        float min[3], max[3];
    };
    std::map<HandleRecord*, Upload> uploads;
    std::vector<std::string> textures;  // texture calls, in order

    // Gadget, item, character and mission clients.
    std::map<u32, AvGadgetKind> gadgetKinds;
    std::map<u32, AvItemRecord> items;
    std::set<u32> missingItems;  // records kept but reported as not existing
    std::map<u32, ColorAdjust> itemColours;
    std::map<AgentId, u32> agentKinds;
    std::map<u32, AvTeam> teams;
    std::map<u32, u32> effectFiles;

    float GroundAt(float x, float y) const;
};

// What the animation sets and the playback hand to later systems.
struct FakeAnimWorld {
    u32 nowMs = 0;
    i32 homeRegion = 0;
    std::vector<std::string> calls;  // shadows, footprints, sounds, overlays
    struct Step {
        u32 foot, profession, row, focused;
    };
    std::vector<Step> steps;
    struct Print {
        float position[3];
        u32 kind;
    };
    std::vector<Print> prints;
    u32 explored = 0;
    u32 soundActive = 1;
    float soundLevel = 0.5f;
};
FakeAnimWorld& FakeAnim();

FakeWorld& Fake();
FakeModel* FakeOf(HModel model);
// A model handle as the fake model system creates it.
HModel FakeModelCreate(const char16_t* file);
u32 FakeModelsAlive();
// Ends a ghost by itself: its callback runs and its handle goes.
void FakeGhostEnd(HandleRecord* ghost);
std::vector<std::string>& FakeCallsOf(HModel model);
// The model's calls that start with `prefix`.
std::vector<std::string> FakeCallsLike(HModel model, const std::string& prefix);
// A file's pseudo name as the views give it to the model system.
std::u16string FakeFileName(u32 fileId);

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
std::vector<OracleCase> OracleCases(const char* kind, const char* file = AV_ORACLE);
