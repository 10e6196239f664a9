// The engine modules plugged into the seams of the modules below them: the
// download queue's expansions, the map's terrain texture conversion, the
// placed models of the controls, the model entries of start-up, the
// sounds of models and fireworks, and the map queries of the agents.
#include <cmath>
#include <cstring>
#include <limits>

#include "Archive/Dn.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgTrack.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapSound.h"
#include "Engine/Map/PrSeam.h"
#include "Engine/Map/StApi.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCharacter.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlUpdate.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Path/PathDataBuild.h"
#include "Engine/Path/PathObstacle.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/ZnApi.h"
#include "Engine/Terrain/ZnMap.h"
#include "Engine/Terrain/ZnModel.h"
#include "Net/Login/Gc.h"
#include "Program/ClientProgram.h"
#include "Sound/SndMain.h"

namespace {

// Model files whose collision data a map's props or sight build asked for
// in vain, on this thread.
thread_local u32 t_collisionMissing = 0;

// A map that arrives before the model files its props name would keep a
// prepared form without their outlines and sight data for good: its
// prepared form is marked as an older client's, so that its first load
// re-bloats it from the stored form once the files are there.
u32 RebloatDownloadedMap(u32 fileId, u32 size, const void* data) {
    t_collisionMissing = 0;
    TArray<u8> prepared;
    prepared.SetChunk(256);
    const bool ok =
        MapRebloatDownloaded(fileId, size, static_cast<const u8*>(data), &prepared, nullptr, nullptr);
    if (ok && t_collisionMissing && MapMarkPreparedStale(&prepared)) {
        if (HFile file = ArchiveFileOpen(nullptr, fileId, MAP_STREAM_PREPARED, FILE_WRITE, nullptr)) {
            FileWrite(file, prepared.Ptr(), prepared.Count());
            HandleClose(file);
        }
        LogPrintfA(1, "Map %#x arrived before %u of its model files: prepared again when it is loaded", fileId,
                   t_collisionMissing);
    }
    t_collisionMissing = 0;
    return ok ? 1u : 0u;
}

const DnBloatHooks kBloatHooks = {
    [](u32 size, const void* data, TArray<u8>* out, void** job) {
        return GrImageLoadAtex(size, data, out, reinterpret_cast<ImgAtexBloatState**>(job));
    },
    ModelBloatDownloaded,
    RebloatDownloadedMap,
    // Counted a success whatever the map answers.
    [](u32 size, const void* data, TArray<u8>* out) {
        MapBloatTerrainTexture(size, static_cast<const u8*>(data), out);
    },
};

// The terrain's own answer; content already in its loaded form needs nothing.
bool ConvertTerrainTexture(u32 size, const u8* data, TArray<u8>* out) {
    const u32 before = out->Count();
    TrnTexFileBloatHook(size, data, out);
    return out->Count() > before || TrnTexFileIsBloated(data, size);
}

const ModelOps kModelOps = {
    ModelApiCreate,
    // The time record's second word is the update flags: none.
    [](HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
        ModelApiUpdate(model, parts, time->seconds, 0);
    },
    ModelApiPlaySequence,
};

// Props reach placed models through their own table: the model system's
// entries, with the ray given by start and direction turned into a segment.
// No walkable-surface geometry is offered for overlays on props.
PropModelOps PropModels() {
    PropModelOps ops = PropModel();
    ops.create = ModelApiCreate;
    ops.playSequence = ModelApiPlaySequence;
    ops.update = ModelApiUpdate;
    ops.getBounds = ModelGetBounds;
    ops.getFileFlags = ModelGetHeaderFlags;
    ops.setPositionAndUp = ModelSetPositionAndUp;
    ops.setScale = ModelSetScale;
    ops.setLayer = ModelSetLayer;
    ops.setOpacity = ModelSetOpacity;
    ops.setDisplayMode = ModelSetOverlayKind;
    ops.setTextureMode = [](HModel model, u32 mode) { ModelSetEffectMode(model, mode); };
    ops.setSwitchDistance = ModelSetImpostorDistance;
    ops.setTexture = ModelSetTexture;
    ops.getTexture = ModelGetTexture;
    ops.restoreTexture = ModelRestoreTexture;
    ops.intersectGeometry = [](HModel model, const float* origin, const float* direction, u32 flags,
                               float* distance, u32* set) {
        // An unbounded ray is cut where no map reaches.
        const float reach = std::isfinite(*distance) ? *distance : 1.0e7f;
        const float end[3] = {origin[0] + direction[0] * reach, origin[1] + direction[1] * reach,
                              origin[2] + direction[2] * reach};
        return ModelIntersectRay(model, origin, end, flags, distance, set);
    };
    ops.queryAltitude = [](HModel model, const float* point, u32 surface, float, float* altitude) {
        return ModelGetShapeAltitude(model, point, surface, 0, altitude) != 0;
    };
    ops.surfaceGeometry = nullptr;
    return ops;
}

// The character screens' stance sequences, equipment and light mode.
const ModelCharacterOps kCharacterOps = {
    ModelApiFindSequence,
    // The screens fall back to entry 0, which a model still loading or
    // without sequences does not have.
    [](HModel model, u32 index, u32 flags) {
        if (index < ModelFromHandle(model)->animDef->sequenceCount)
            ModelApiPlaySequenceIndex(model, index, flags);
    },
    [](HCompositePlayer composite, u32 slot, u32 item, u32 dye) {
        CompositeSetSlotItem(composite, slot, item, dye);
    },
    ModelGetAltShading,
};

// The agent views' models answer bounds, file flags, attach points and
// sounds from the model system; the rest stays as the view set it.
AvModelOps AgentModels() {
    AvModelOps ops = AvModel();
    ops.getBounds = [](HModel model, u32 set, float* out) {
        ModelGetBounds(model, set, &out[0], &out[1], &out[2]);
    };
    ops.getFileFlags = ModelGetHeaderFlags;
    ops.getAttachPoints = [](HModel model, u32 key, TArray<AvPoint3>* points,
                             TArray<AvPoint3>* directions) {
        TArray<Vec3> p, d;
        ModelGetAttachPoints(model, key, &p, &d);
        for (const Vec3& v : p)
            points->Push({v.x, v.y, v.z});
        if (directions)
            for (const Vec3& v : d)
                directions->Push({v.x, v.y, v.z});
    };
    ops.getSounds = ModelGetSoundNames;
    // The view's lists hold their own references (it closes them after the
    // draw); the model system appends its graphics models borrowed.
    ops.update = [](HModel model, TArray<HGrModel>* list, float seconds, u32) {
        const u32 before = list ? list->Count() : 0;
        ModelApiUpdate(model, list, seconds, 0);
        for (u32 i = before; list && i < list->Count(); ++i)
            (*list)[i] = HandleDup((*list)[i]);
    };
    return ops;
}

SndVec3 ToSnd(const float p[3]) {
    return {p[0], p[1], p[2]};
}

// The model passes its sound parameter as the distance scale; the handle is
// an ordinary sound handle, so the seam's close stays `HandleCloseSafe`.
const ModelSoundOps kModelSounds = {
    [](const char16_t* name, u32 flags, const float position[3], float parameter) {
        const SndVec3 at = ToSnd(position);
        return SndPlay3d(name, flags, &at, parameter);
    },
    [](HSound sound, u32 id, u32 value) { SndSoundSetScriptVar(sound, id, i32(value)); },
    [](HSound sound, const float position[3]) {
        const SndVec3 at = ToSnd(position);
        return SndSoundSetPosition(sound, &at);
    },
    HandleCloseSafe,
};

const EnvFireworksSound kFireworksSound = {SndPlay, SndStop};
const MapSoundPlayer kMapSoundPlayer = {SndPlay, SndStop, SndSoundSetVolume};

// Zone models take their draw distance, obstacle radius and height from the
// bound records of the model file's collision stream.
bool ZoneModelCollision(const char16_t* name, TArray<ZnModelBound>* bounds, u32* wordA) {
    u32 error = 0;
    HFile file = ModelOpenCollision(name, &error);
    if (!file)
        return false;
    u32 wordB = 0;
    TArray<ModelBoundRecord> records;
    ModelReadCollisionInfo(file, &wordB, wordA, nullptr, &records);
    HandleClose(file);
    for (const ModelBoundRecord& r : records)
        bounds->Push({r.set, r.values[0], r.values[1], r.values[2]});
    return true;
}

const ZnModelCollisionOps kZoneModelCollision = {ZoneModelCollision};

// Props and the sight build read a model file's collision stream through
// the model system. Its bound records (set, radius, top, bottom) are the
// props' radius pairs (key, radius).
HandleRecord* OpenCollision(const char16_t* file) {
    u32 error = 0;
    HandleRecord* collision = ModelOpenCollision(file, &error);
    if (!collision)
        ++t_collisionMissing;
    return collision;
}

void PropCollisionData(HandleRecord* collision, TArray<PropOutlinePoint>* points, TArray<PropRadiusPair>* radii) {
    TArray<ModelCollisionBox> boxes;
    TArray<ModelBoundRecord> bounds;
    ModelReadCollisionInfo(collision, nullptr, nullptr, &boxes, &bounds);
    static_assert(sizeof(ModelCollisionBox) == sizeof(PropOutlinePoint));
    for (const ModelCollisionBox& b : boxes)
        std::memcpy(points->Add(), &b, sizeof b);
    for (const ModelBoundRecord& r : bounds)
        radii->Push({r.set, r.values[0]});
}

// The shape kinds keep the part flags the sight data stores.
void SightParts(HandleRecord* collision, TArray<u32>* flags, TArray<u32>* planeCounts, TArray<float>* planes) {
    TArray<u32> kinds, counts;
    TArray<ModelCollisionPlane> read;
    ModelReadCollisionShapes(collision, &kinds, &counts, &read);
    // A stream whose counts do not add up to its planes gives no parts.
    u64 total = 0;
    for (u32 n : counts)
        total += n;
    if (kinds.Count() != counts.Count() || total != read.Count())
        return;
    for (u32 i = 0; i < kinds.Count(); ++i) {
        flags->Push(kinds[i]);
        planeCounts->Push(counts[i]);
    }
    for (const ModelCollisionPlane& p : read) {
        planes->Push(p.normal[0]);
        planes->Push(p.normal[1]);
        planes->Push(p.normal[2]);
        planes->Push(p.distance);
    }
}

// The props' own check of the archive, taken before the program's ops go in.
bool (*s_propFileExists)(const char16_t* file, u32* id) = nullptr;

bool PropFileExists(const char16_t* file, u32* id) {
    const bool exists = s_propFileExists(file, id);
    if (!exists)
        ++t_collisionMissing;
    return exists;
}

const PropCollisionOps kPropCollision = {PropFileExists, OpenCollision, PropCollisionData};

// The map's cube maps and the graphics engine's colour step; the rest are
// the props' defaults.
PropServiceOps PropServices() {
    PropServiceOps ops = PropService();
    ops.cubeMap = [](const float position[3]) -> HGrTexture {
        if (!MapGetCurrent())
            return nullptr;
        return MapGetCubeMapTexture(position);  // not referenced: the map keeps it
    };
    ops.textureAddLevel = [](HGrTexture texture, const u32 values[5]) {
        float v[5];
        std::memcpy(v, values, sizeof v);
        GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    };
    return ops;
}

// The environment's wind reaches the models.
EnvParts EnvironmentParts() {
    EnvParts parts = *EnvPartsDefaults();
    parts.modelSetWind = ModelSetWind;
    return parts;
}

// The zones' scattered models are ordinary placed models.
void PlugZoneModels() {
    static ZnMapOps ops = ZnMapGetOps();
    ops.create = [](const char16_t* name, const float position[3], u32 flags) {
        return ModelApiCreate(name, position, flags, nullptr);
    };
    ops.setLayer = ModelSetLayer;
    ops.setPlacement = ModelSetPositionAndUp;
    ops.setScale = ModelSetScale;
    ops.setImpostorDistance = ModelSetImpostorDistance;
    ops.setOpacity = ModelSetOpacity;
    ops.update = [](HModel model, TArray<HandleRecord*>* list, float seconds, u32 flags) {
        ModelApiUpdate(model, list, seconds, flags);
    };
    // Ground cover merges cluster models.
    ops.loadClusters = ModelLoadClusters;
    ZnMapSetOps(&ops);
    // The path and sight builds list the zones' placements.
    PathSetPlacementExport(ZnExportPlacements);
    static StBuildOps sight = StBuild();
    sight.exportZones = ZnExportPlacements;
    sight.openCollision = OpenCollision;
    sight.getSightParts = SightParts;
    // The solids stand where the model system draws their models: its
    // placement turns the models' -z up, as the world's.
    sight.placementMatrix = [](const float p[3], const float f[3], const float u[3], float scale, float rows[3][4]) {
        ModelComputeRows(p, f, u, scale, rows[0], rows[1], rows[2]);
    };
    StBuildInstall(&sight);
}

}  // namespace

void ClientPlugEngine(ClientModules* m) {
    // Downloads re-bloat maps (terrain layers) and images from the start
    // step on, before the graphics start-up: their converters come first.
    ImgConvRegisterAll();
    DnSetBloatHooks(&kBloatHooks);
    static MapNeighbours neighbours = *MapDefaultNeighbours();
    neighbours.terrainConvertTexture = ConvertTerrainTexture;
    neighbours.modelViewChanged = ModelViewChanged;
    neighbours.modelSuspendImpostors = ModelSuspendImpostors;
    // A still picture of the map neither waits for textures nor builds
    // materials that wait for them.
    neighbours.modelStillPicture = ModelSuspendMaterialWait;
    // The map's sounds play through the sound system: all stop when it goes,
    // and each frame moves the listener.
    neighbours.sndStopAll = SndStopAll;
    neighbours.sndSetListener = [](const float position[3], const float forward[3]) {
        const SndVec3 at = ToSnd(position), towards = ToSnd(forward);
        SndSetListener(&at, &towards);
    };
    neighbours.sndUpdate = SndUpdate;
    neighbours.terrainSetPreference = TrnPrefsSet;
    neighbours.terrainApplyPreferences = TrnMapObjectApplyPrefs;
    MapSetNeighbours(&neighbours);
    // The map's rows that live in modules above the map.
    static MapComponentOps components = g_mapDefaultComponentOps;
    components.terrain = &g_trnMapTerrainOps;
    components.zones = &g_znMapZonesOps;
    MapDataSetComponentOps(&components);
    EnvSetTerrainHeights(&g_trnEnvTerrainHeights);
    static const PathTerrainHeights pathHeights = {TrnMapObjectCopyHeights};
    PathSetTerrainHeights(&pathHeights);
    ZnModelSetCollisionOps(&kZoneModelCollision);
    PlugZoneModels();
    // The agents' collision checks and tracker ask the current map; between
    // maps there is none to ask.
    AgHooks agents = *AgDefaultHooks();
    agents.isOnPath = [](const AgentPos* p) { return MapGetCurrent() ? MapIsOnPath(*p) : 0u; };
    agents.castObstacles = [](Vec2 start, Vec2 movement, float radius, const MapRect& search, Vec2* centre,
                              float* obstacleRadius) {
        if (!MapGetCurrent())
            return std::numeric_limits<float>::infinity();
        return MapCastObstacles(start, movement, radius, search, centre, obstacleRadius);
    };
    agents.pathTrace = [](const AgentPos& start, const float vector[2], u32 mode, u32 capacity, u32* count,
                          AgentPos* out) {
        *count = 0;
        if (MapGetCurrent())
            MapPathTrace(start, vector, mode, capacity, count, out);
    };
    agents.pathDistance = [](const AgentPos& a, const AgentPos& b, float limit) {
        return MapGetCurrent() ? MapPathDistance(a, b, limit, false) : limit + 1;
    };
    agents.pathTraceTo = [](const AgentPos& start, const AgentPos& target, u32 mode, u32 capacity, u32* count,
                            AgentPos* out) {
        *count = 0;
        if (MapGetCurrent())
            MapPathTraceTo(start, target, mode, capacity, count, out);
    };
    AgSetHooks(&agents);
    // The tracker's time messages go out on the game connection.
    GcGameSetConnectionHook(AgSetConnection);
    ModelInstall(&kModelOps);
    static const PropModelOps props = PropModels();
    PropModelInstall(&props);
    PropCollisionInstall(nullptr);
    s_propFileExists = PropCollision().fileExists;
    PropCollisionInstall(&kPropCollision);
    static const PropServiceOps services = PropServices();
    PropServiceInstall(&services);
    static const EnvParts environment = EnvironmentParts();
    EnvPartsInstall(&environment);
    ModelCharacterInstall(&kCharacterOps);
    static const AvModelOps agentModels = AgentModels();
    AvModelInstall(&agentModels);
    ModelSoundInstall(&kModelSounds);
    EnvSetFireworksSound(&kFireworksSound);
    MapSoundsSetPlayer(&kMapSoundPlayer);
    m->modelSetKeepShared = ModelSetKeepDefinitions;
    m->modelSuspendImpostors = ModelSuspendImpostors;
    m->modelFullDetailPush = ModelForceFullDetail;
}
