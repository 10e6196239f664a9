#pragma once
// Shared by the frame and query tests: component rows whose per-frame and
// query operations record their calls as text in one sequence and answer
// from settable values (a terrain whose height is a plane z = a x + b y + c,
// props, water, environment, shores, sounds, occluders, sight), the frame's
// neighbours recording the same way, and a current map made of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapStandIn.h"
#include "Engine/Map/MsProgress.h"

namespace maptest {

using Calls = std::vector<std::string>;

// What the fakes answer, and what they were asked.
struct FrameWorld {
    // Rows and neighbours append to the same list, so a test can check the order between them as
    // well as the calls themselves.
    Calls calls;
    // Terrain.
    float slope[3] = {0, 0, 0};  // z = a x + b y + c
    // Changes only the returned result; the altitude and the normal are written even when the
    // query fails.
    bool terrainFails = false;
    float asked[2] = {};         // the last altitude query's point
    float terrainRay = -1;       // the distance of a ray or line hit, < 0 none
    bool hasSurface = true;
    u32 surfaceBits = 0;
    HandleRecord* terrainModel = nullptr;  // added by render pass 0
    HandleRecord* debugTexture = nullptr;
    // Visibility.
    u32 visChanged = 0;
    // Handed out as the water result of the visibility query, whose return value is visChanged.
    u32 visWater = 1;
    // Environment and water.
    u32 waterFlags = 0;
    i32 waterDrawn = 1;
    u32 fogColour = 0xFF112233u;
    float envWaterLevel = 0;
    float fogEnd = 5000;
    float windSway = 0;   // the environment's, already scaled
    // Starts at -1, a value that shows no zones render has happened yet.
    float zoneSway = -1;  // what the last zones render was handed
    float waterHeight = 0;
    // Starts at the largest u32 so that a reflection of zero models differs from no reflection at
    // all.
    u32 reflected = ~0u;  // models handed to the water's reflection
    // Props: key 77 is prop 3, key 88 prop 12.
    bool propSurfaceOk = true;
    float propSurface = 0;
    // Written by the altitude query of the props, so a test can see which prop and which of its
    // surfaces was chosen.
    u32 propAsked[2] = {};  // index, ordinal
    float propRay = -1;     // distance of a hit of prop 5, surface 2
    u32 propCount = 0;
    // Its length also decides which props pass the bounds test: an index at or past the end
    // misses.
    std::vector<float> propModelHits;  // per prop: distance, < 0 none
    u32 propFileFlags = 0;
    // Sight.
    float sightHit = -1;
    // Sound listener.
    float listener[3] = {};
};

// A static inside an inline function is one object for the whole program, so tests and rows in
// different source files share it.
inline FrameWorld& World() {
    static FrameWorld w;
    return w;
}

inline void Rec(const std::string& s) {
    World().calls.push_back(s);
}

inline std::string N(u32 v) {
    return std::to_string(v);
}

// Mimics a query that shortens a shared reach. With a reach of 10, a distance of 5 hits and leaves
// 5; a later distance of 8 then misses. An equal distance is a miss, a negative one means no hit,
// and a miss leaves the reach alone.
inline bool HitWithin(float distance, float* reach) {
    if (distance < 0 || distance >= *reach)
        return false;
    *reach = distance;
    return true;
}

// The stand-in rows with recording per-frame operations.
inline MapComponentOps& FrameRows() {
    // Built on the first call and then returned by reference, so a change such as the path row set
    // by FrameMap::UsePath stays until it is put back.
    static MapComponentOps ops;
    static bool built = false;
    if (built)
        return ops;
    built = true;
    static MapTerrainOps terrain = g_mapStandInTerrain;
    terrain.lighting = [](TerrainObject*, const EnvLightState*, const float*) { Rec("terrain lighting"); };
    terrain.update = [](TerrainObject*, const float*, const float*, u32 full) { Rec("terrain update " + N(full)); };
    // Adds the model in pass 0 only, and only when a test has set one.
    terrain.render = [](TerrainObject*, u32 pass, MapModelList* list) {
        Rec("terrain render " + N(pass));
        if (pass == 0 && World().terrainModel)
            list->Push(World().terrainModel);
    };
    terrain.setSuspended = [](TerrainObject*, u32 on) { Rec("terrain suspended " + N(on)); };
    terrain.refresh = [](TerrainObject*) { Rec("terrain refresh"); };
    // Evaluates the plane at the asked point: a slope of {0.5, 0, 10} at x = 4 gives 12. The
    // normal is a fixed vector that does not follow the slope, which lets a test recognise that it
    // was passed through.
    terrain.queryAltitude = [](TerrainObject*, float x, float y, float, float* altitude, float normal[3]) {
        FrameWorld& w = World();
        w.asked[0] = x;
        w.asked[1] = y;
        *altitude = w.slope[0] * x + w.slope[1] * y + w.slope[2];
        // The caller may pass null when it does not want the normal.
        if (normal) {
            normal[0] = 0.25f;
            normal[1] = 0;
            normal[2] = -0.75f;
        }
        return !w.terrainFails;
    };
    terrain.intersectRay = [](TerrainObject*, const float*, const float*, float* reach) {
        return HitWithin(World().terrainRay, reach);
    };
    // Unlike the ray query this one has no reach to beat: it reports any distance from 0 up, and
    // writes the negative value on a miss as well.
    terrain.intersectLine = [](TerrainObject*, const float*, const float*, float* distance) {
        *distance = World().terrainRay;
        return World().terrainRay >= 0;
    };
    terrain.surfaceBits = [](TerrainObject*, float, float, u32* bits) {
        *bits = World().surfaceBits;
        return World().hasSurface;
    };
    terrain.setDebugTexture = [](TerrainObject*, HandleRecord* texture) {
        Rec("terrain debug texture");
        World().debugTexture = texture;
    };
    terrain.showDebugTexture = [](TerrainObject*, u32 show) { Rec("terrain show debug " + N(show)); };

    static MapZonesOps zones = g_mapStandInZones;
    zones.update = [](ZonesObject*, const float*, const float*) { Rec("zones update"); };
    zones.render = [](ZonesObject*, u32 pass, float, float sway, u32, MapModelList*) {
        Rec("zones render " + N(pass));
        World().zoneSway = sway;
    };
    zones.setUpdates = [](ZonesObject*, u32 on) { Rec("zones updates " + N(on)); };

    static MapPropsFrameOps propsFrame;
    propsFrame.setView = [](Props*, const float*, const float*, float range) {
        Rec("props view " + N(u32(range)));
    };
    propsFrame.render = [](Props*, u32 pass, float, u32, MapModelList*, MapModelList*) {
        Rec("props render " + N(pass));
    };
    propsFrame.setFading = [](Props*, bool on) { Rec("props fading " + N(on)); };
    propsFrame.count = [](const Props*) { return World().propCount; };
    // Keys other than 77 and 88 are unknown and give MAP_PROP_NONE.
    propsFrame.findById = [](const Props*, u32 key) {
        return key == 77 ? 3u : key == 88 ? 12u : MAP_PROP_NONE;
    };
    // Only prop 12 has a model; prop 3 is found by its key but has none. The address of the world
    // merely serves as a non-null value to compare with and must not be read as a HandleRecord.
    propsFrame.getModel = [](Props*, u32 index) {
        return index == 12 ? reinterpret_cast<HandleRecord*>(&World()) : nullptr;
    };
    propsFrame.queryAltitude = [](Props*, u32 index, u32 ordinal, const float*, float, float* altitude) {
        World().propAsked[0] = index;
        World().propAsked[1] = ordinal;
        *altitude = World().propSurface;
        return World().propSurfaceOk;
    };
    // The index and the ordinal are written before the distance is tested, so they are set on a
    // miss too; only the return value tells whether they count.
    propsFrame.intersectRay = [](Props*, const float*, const float*, float* reach, u32* index, u32* ordinal) {
        *index = 5;
        *ordinal = 2;
        return HitWithin(World().propRay, reach);
    };
    // Must be asked before intersectModel, which indexes the hit list without a check. With two
    // entries, props 0 and 1 pass and prop 2 is turned away here.
    propsFrame.intersectBounds = [](Props*, u32 index, const float*, const float*, float) {
        Rec("bounds " + N(index));
        return index < World().propModelHits.size();
    };
    // Shortens the reach on a hit, so a later prop has to be nearer than the best one so far.
    propsFrame.intersectModel = [](Props*, u32 index, const float*, const float*, float* reach) {
        Rec("model " + N(index));
        return HitWithin(World().propModelHits[index], reach);
    };
    propsFrame.playSequence = [](Props*, u32 index, u32 sequence, u32) {
        Rec("prop " + N(index) + " sequence " + N(sequence));
    };
    static MapPropsOps props = g_mapStandInProps;
    props.frame = &propsFrame;

    static MapWaterOps water = g_mapStandInWater;
    water.surfaceHeight = [](MapWater*) { return World().waterHeight; };
    water.render = [](MapWater*, MapModelList*) { Rec("water render"); };
    water.reflect = [](MapWater*, u32 count, HandleRecord* const*) {
        Rec("water reflect " + N(count));
        World().reflected = count;
    };

    static MapEnvFrameOps envFrame;
    envFrame.update = [](EnvState*, MapWater*, float, const float*, const float*) { Rec("env update"); };
    envFrame.addSky = [](EnvState*, const float*, MapModelList*) { Rec("env sky"); };
    envFrame.fogColour = [](const EnvState*) { return World().fogColour; };
    // Clears the state, so that lighting code gets defined values rather than whatever was on the
    // stack.
    envFrame.lightState = [](const EnvState*, u32, EnvLightState* out) { *out = {}; };
    envFrame.sunDirection = [](const EnvState*, float out[3]) { out[0] = out[1] = out[2] = 0; };
    envFrame.waterLevel = [](const EnvState*) { return World().envWaterLevel; };
    envFrame.fogEnd = [](const EnvState*) { return World().fogEnd; };
    envFrame.windSway = [](const EnvState*) { return World().windSway; };
    envFrame.waterFlags = [](const EnvState*) { return World().waterFlags; };
    envFrame.waterDrawn = [](const EnvState*) { return World().waterDrawn; };
    envFrame.selectLightZone = [](EnvState*, u32 n) { Rec("light zone " + N(n)); };
    envFrame.fade = [](EnvState*, u32 from, u32 to, float) { Rec("env fade " + N(from) + " " + N(to)); };
    static MapEnvironmentOps env = g_mapStandInEnvironment;
    env.frame = &envFrame;

    static MapShoreOps shore = g_mapStandInShore;
    shore.update = [](MapShores*, const float*, float, float) { Rec("shore update"); };
    shore.lighting = [](MapShores*, const EnvLightState*, const float*) { Rec("shore lighting"); };
    shore.render = [](MapShores*, MapModelList*) { Rec("shore render"); };

    static MapSoundOps sound = g_mapStandInSound;
    sound.update = [](MapSounds*, const float*) { Rec("sounds update"); };
    sound.setEnabled = [](MapSounds*, u32 b, u32 a) { Rec("sounds enabled " + N(b) + " " + N(a)); };

    static MapOccludersOps occluders = g_mapStandInOccluders;
    occluders.planes = [](MapOccluders*, const float*, TArray<float>*) { Rec("occluder planes"); };
    occluders.render = [](MapOccluders*, MapModelList*) { Rec("occluders render"); };

    // Writes the distance even when it is negative, in which case the result says there was no
    // hit.
    static MapSightOps sight = g_mapStandInSight;
    sight.lineOfSight = [](MapSight*, const float*, const float*, u32, float* distance) {
        *distance = World().sightHit;
        return World().sightHit >= 0;
    };

    ops = g_mapStandInComponentOps;
    ops.terrain = &terrain;
    ops.zones = &zones;
    ops.props = &props;
    ops.water = &water;
    ops.environment = &env;
    ops.shore = &shore;
    ops.sound = &sound;
    ops.occluders = &occluders;
    ops.sight = &sight;
    return ops;
}

// Starts from the default neighbours so that entries not replaced keep working. The assignments
// run on each call and always give the same table.
inline const MapNeighbours& FrameNeighbours() {
    static MapNeighbours n = *MapDefaultNeighbours();
    // Replaced by nothing and not recorded, so stopping the sounds leaves no entry in the call
    // list.
    n.sndStopAll = [](u32) {};
    n.sndSetListener = [](const float p[3], const float*) {
        Rec("listener");
        for (u32 i = 0; i < 3; ++i)
            World().listener[i] = p[i];
    };
    n.sndUpdate = [] { Rec("sound update"); };
    n.modelViewChanged = [](const float*, const float*) { Rec("model view"); };
    n.modelSuspendImpostors = [](u32 on) { Rec("impostors " + N(on)); };
    n.modelStillPicture = [](u32 on) { Rec("still picture " + N(on)); };
    n.visQuery = [](const float*, float, u32* water) {
        Rec("vis query");
        *water = World().visWater;
        return World().visChanged;
    };
    n.visFillAll = [] { Rec("vis fill"); };
    n.visDebugDraw = [] { Rec("vis debug"); };
    n.visDebugRender = [](u32 pass, TArray<HandleRecord*>*) { Rec("vis debug render " + N(pass)); };
    n.overlaysInvalidate = [](MapObject*) { Rec("overlays dirty"); };
    n.overlaysRender = [](MapObject*, float, TArray<HandleRecord*>*) { Rec("overlays render"); };
    return n;
}

// A 6144 x 6144 map ((-3072, -3072) to (3072, 3072)) of the recording rows
// as the thread's current map while it lives; the rows, neighbours and
// details are back afterwards.
class FrameMap {
public:
    // Clears the world first so that no answer from an earlier test remains. Rows and neighbours
    // go in before the map is created, because its components are made through them.
    FrameMap() {
        World() = FrameWorld{};
        // The details are settings outside the map, so they are saved here and written back by the
        // destructor.
        for (u32 k = 0; k < MAP_DETAIL_KINDS; ++k)
            details_[k] = MapGetDetail(k);
        MapDataSetComponentOps(&FrameRows());
        MapSetNeighbours(&FrameNeighbours());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        map_ = MapDataCreate(MAP_KIND_CLIENT, {6144, 6144}, &progress);
        MapSetCurrent(map_);
    }
    // The map stops being current while the recording rows and neighbours are still installed;
    // only then are those taken out.
    ~FrameMap() {
        MapSetCurrent(nullptr);
        // The row table is static, so a path row set by UsePath would otherwise be used by the
        // next FrameMap.
        FrameRows().path = &g_mapStandInPath;
        MapDataSetComponentOps(nullptr);
        MapSetNeighbours(nullptr);
        for (u32 k = 0; k < MAP_DETAIL_KINDS; ++k)
            MapSetDetail(k, details_[k]);
        // Drops the recorded calls and the raw model and texture pointers a test may have stored.
        World() = FrameWorld{};
    }
    // A copy would run the destructor's clean-up twice.
    FrameMap(const FrameMap&) = delete;
    FrameMap& operator=(const FrameMap&) = delete;
    MapObject* map() const { return map_; }
    // The path row becomes the path component's own, with `path` as the
    // map's path data (owned by the map from now on).
    void UsePath(PathContext* path, const MapPathOps* row) {
        // The existing path goes through the row that made it, so this has to happen before the
        // row is exchanged. Afterwards the new row is responsible for destroying the given path.
        FrameRows().path->destroy(map_->path);
        FrameRows().path = row;
        // Registers the table again after the change, before the map gets a path that only the new
        // row can handle.
        MapDataSetComponentOps(&FrameRows());
        map_->path = path;
    }

private:
    MapObject* map_ = nullptr;
    u32 details_[MAP_DETAIL_KINDS] = {};
};

}  // namespace maptest
