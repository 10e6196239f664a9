/*
 * Routes the calls that the view code makes into the model, world, scene, graphics and client
 * systems through tables of function pointers. Each table has a built-in default and a current
 * pointer: an Install function swaps the pointer, and the matching getter returns whatever is
 * current. Some default entries forward to the engine, adapting arguments on the way, while others
 * give neutral answers such as zero, null or no action. The tables are filled by position, so
 * their entries must stay in the order of the struct members.
 */
#include "Engine/AgentView/AvSeam.h"

#include <cmath>
#include <cstring>

#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvStreak.h"

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlUpdate.h"
#include "Sound/SndMain.h"
#include "Text/ConstTables.h"
#include "Sound/SndMusic.h"

namespace {

// Adapts ModelUpdate to the table's signature: the seconds are wrapped in a ModelTime whose second
// value is 0, and the last argument is dropped.
void UpdateModel(HModel model, TArray<HGrModel>* list, float seconds, u32) {
    const ModelTime time = {seconds, 0.0f};
    ModelUpdate(model, list, &time);
}

const AvModelOps kModelDefaults = {
    [](const char16_t* file, const float* position, u32 flags) {
        // The table's signature has no room for the fourth argument of ModelCreate, so it is fixed
        // at null here.
        return ModelCreate(file, position, flags, nullptr);
    },
    ModelPreload,
    ModelPlaySequence,
    UpdateModel,
    ModelSetPositionAndUp,
    ModelSetOpacity,
    ModelSetScale,
    // The model system does not answer bounds, file flags, attach points or
    // sounds yet.
    [](HModel, u32, float* out) { out[0] = out[1] = out[2] = 0.0f; },
    [](HModel) -> u32 { return 0; },
    [](HModel, u32, TArray<AvPoint3>*, TArray<AvPoint3>*) {},
    [](HModel, u32, TArray<const char16_t*>*) {},
    [](HGrModel model, const float* origin, const float* direction, float radius,
       float* distance) { return GrModelIntersectRay(model, origin, direction, radius, distance, 0); },
};

// No map, no agents and no mission until their systems answer.
const AvWorldOps kWorldDefaults = {
    [](const AvGroundPos*, float, float*, float*) -> u32 { return 0; },
    [](const AvGroundPos*, float) { return 0.0f; },
    [](const float*, const float*, TArray<AvPoint3>*) -> u32 { return 0; },
    [] { return 0.0f; },
    [](const AvGroundPos*) -> u32 { return 4; },
    [](AgentId, AgentPos* out) { *out = AgentPosNone(); },
    [](AgentId, float* out) {
        // Writes a vector of length one, unlike the next entry, which writes zeros; a caller that
        // needs a direction gets a usable one.
        out[0] = 1.0f;
        out[1] = 0.0f;
    },
    [](AgentId, float* out) { out[0] = out[1] = 0.0f; },
    []() -> u32 { return 2; },
    []() -> u32 { return 877; },
    [](const char16_t* name, u32 flags, const float* position, float scale) {
        const SndVec3 at = {position[0], position[1], position[2]};
        SndPlay3d(name, flags, &at, scale);
    },
    FrMsgBroadcast,
    [](HandleRecord*, const AgentPos*, const float*) {},
    [](HModel model, u32 kind, float lifetime) {
        // The kind is checked against the constant table before use, and a lifetime of 0 starts
        // nothing. AvProjRender passes 0 when a projectile's first step ends exactly at its flight
        // time. Longer lifetimes are capped, so 75 s becomes 59 s.
        if (kind < CONST_STREAK_COUNT && lifetime > 0.0f)
            AvStreakCreate(kind, model, std::fmin(lifetime, 59.0f), AV_STREAK_NO_HANDLE);
    },
};

// The graphics engine, music, ghosts and the map rectangle are real; sight
// sets, terrain rays, overlays and the mission and character clients
// answer "everything visible", "no hit" and "nothing" until they exist.
const AvSceneOps kSceneDefaults = {
    [](float* rect) -> u32 {
        MapRect r;
        MapGetBounds(&r);
        rect[0] = r.x0;
        rect[1] = r.y0;
        rect[2] = r.x1;
        rect[3] = r.y1;
        // The answer is 1 only for a rectangle with positive width and height. The four values are
        // written either way, so the caller has to test the answer and not the numbers.
        return r.x1 > r.x0 && r.y1 > r.y0;
    },
    [](const float*, const float*, float*) {},
    [](u32 set, u32, u32, u32) -> u32 { return set == 1; },
    [](const float* point, u32 depth, float* out) {
        GrTransUnproject(depth != 0, point[0], point[1], out);
    },
    GrTransPush,
    GrTransPop,
    [] { GrDeviceSetRenderTarget(nullptr, nullptr, 1); },
    [](u32 count, const HGrModel* models) { GrModelsSetView(count, models); },
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](u32 fileId, u32 flags) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        return GrTextureOpenFile(name, flags);
    },
    [](u32, HandleRecord* const*, float, const u32*) -> HandleRecord* { return nullptr; },
    [](HandleRecord*, u32, const float*) {},
    [](HandleRecord*, u32) {},
    AvGhostPlace,
    [](AgentId) -> u32 { return 0; },
    [](u32) {},
    [](u32 advanceFirst) {
        // Without an agent world there is nothing to remove, so the call is skipped.
        if (AgWorldGet())
            AgRemoveAllAgents(advanceFirst);
    },
    [](u32 state, u32 key) { SndMusicSetState(i32(state), i32(key)); },
    [] {},
    []() -> u32 { return 0; },
    []() -> u32 { return 0; },
};

// Stands in for an absent character client. The first entry answers 1 for every agent, while the
// others answer 0.
const AvCharClientOps kCharClientDefaults = {
    [](AgentId) -> u32 { return 1; },
    [](u32) -> AgentId { return 0; },
    [](u32, AvMarker* out) -> u32 {
        *out = {};
        return 0;
    },
    [](AgentId) -> u32 { return 0; },
    [](AgentId, u32) -> u32 { return 0; },
};

// Collects all the keys into a temporary array just to count them, so each call costs more than a
// plain read; avoid it inside tight loops.
u32 SequenceCount(HModel model) {
    TArray<u32> keys;
    ModelGetSequenceKeys(model, &keys);
    return keys.Count();
}

const AvModelExtOps kModelExtDefaults = {
    ModelApiFindSequence,
    SequenceCount,
    [](HModel model, u32 index, u32 flags) {
        // An index past the end is ignored: with three sequences, 0 to 2 play and 3 does nothing.
        if (index < SequenceCount(model))
            ModelApiPlaySequenceIndex(model, index, flags);
    },
    [](HModel model, u32 index) {
        // Zeroed first, so the length reads as 0 if the call fills nothing in.
        ModelSequenceInfo info = {};
        ModelGetSequenceInfo(model, index, &info);
        return info.seconds;
    },
    [](HModel model, u32 index, u32 key, float* time) -> u32 {
        // A linear search that stops at the first event whose id matches, so among duplicates the
        // earliest in the array wins. *time is written only on a match, which makes the return
        // value the only sign that it is valid. The count starts at 0 so that the loop has a
        // defined bound.
        u32 count = 0;
        const ModelEvent* events = ModelGetSequenceEvents(model, index, &count);
        for (u32 i = 0; i < count; ++i) {
            if (events[i].id == key) {
                *time = events[i].time;
                return 1;
            }
        }
        return 0;
    },
    [](HModel model, u32 flag) { return ModelGetEmitterTimeLeft(model, flag); },
    ModelGetLinkLocation,
    ModelSetEffectVector,
    ModelSetPosition,
    ModelSetLayer,
    [](HModel parent, u32 key, HModel child, u32 flags) { ModelLink(parent, key, child, flags); },
    ModelUnlink,
    [](HModel model, u32 blit) -> HandleRecord* {
        // The call hands out two textures. The source is not needed and is closed here; the other
        // is returned still open, for the caller to deal with.
        HGrTexture texture = nullptr, source = nullptr;
        ModelGetTexture(model, blit, &texture, &source);
        HandleCloseSafe(source);
        return texture;
    },
    ModelRestoreTexture,
    [](HandleRecord* texture, const ColorAdjust& a) {
        GrTextureAdjustColor(texture, a.brightness, a.contrast, a.hue, a.saturation, a.lightness);
    },
    [](HandleRecord* texture, const void* emblem, u32 colour) {
        CompositeBuildDyedTexture(texture, 0, colour, static_cast<const u32*>(emblem));
    },
    CompositeCreateItemModel,
    // The model system keeps no flag words for sequence ids yet.
    [](u32, const AvSeqFlagPair*) {},
};

// The vertices copied in the last entry of the table below are 24 bytes each, so this format and
// that size have to change together.
constexpr u32 kStreakVertexFormat = 265;

const AvStreakGfxOps kStreakGfxDefaults = {
    [](u32 fileId, u32 flags) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        // An id that AvFileIdToName refuses yields a null texture, and no file is opened.
        return AvFileIdToName(fileId, name) ? GrTextureOpenFile(name, flags) : nullptr;
    },
    [](const u8* c, u32 flags) {
        // Packs four bytes into one word with c[3] on top, then c[0], c[1] and c[2]. The bytes 10,
        // 20, 30, FF in hex become FF102030. The cast to u32 comes before the shift because c[3]
        // << 24 could overflow a signed int.
        return GrBuildColorTextureEx(u32(c[0]) << 16 | u32(c[1]) << 8 | c[2] | u32(c[3]) << 24, flags);
    },
    [](HandleRecord* texture, HandleRecord** geometry) -> HandleRecord* {
        *geometry = GrDynasetCreate(kStreakVertexFormat, 0);
        const u32 op = 7, stageFlags = 66;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 194, 0);
        HGrGeometry part = *geometry;
        HGrModel model = GrModelCreate(1, &part, &material, nullptr, nullptr);
        // Only the local material handle is closed, and only once the model has been built from
        // it. The geometry stays open because the caller receives it through *geometry and refills
        // it with the entry below.
        HandleClose(material);
        GrModelSetLayer(model, 2);
        return model;
    },
    [](HandleRecord* geometry, const void* vertices, u32 count, const float* min, const float* max) {
        void* to = GrDynasetLockVertices(geometry, count);
        // The copy is skipped when the lock gives no memory or there are no vertices. The size is
        // computed as size_t, so a large count is widened before the multiplication; 100 vertices
        // copy 2400 bytes.
        if (to && count)
            std::memcpy(to, vertices, size_t(count) * 24);
        GrDynasetUnlockVertices(geometry, min, max);
    },
};

// The gadget, item and mission clients answer "nothing" until wired.
const AvClientOps kClientDefaults = {
    [](u32, AvGadgetKind*) -> u32 { return 0; },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](u32) -> u32 { return 0; },
    [](u32, AvItemRecord*) -> u32 { return 0; },
    [](u32, u32) -> const TextWord* { return nullptr; },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32, ColorAdjust*) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](u32, AvTeam*) -> u32 { return 0; },
    [](u32 effect) -> u32 {
        // An effect outside the constant table gives file id 0, which AvFileIdToName refuses.
        return effect < CONST_EFFECT_COUNT ? ConstEffectGet(effect)->file : 0;
    },
};

// The pointers start at the defaults and the Install functions never store null, so the getters
// can be used before anything is installed.
const AvModelOps* s_model = &kModelDefaults;
const AvWorldOps* s_world = &kWorldDefaults;
const AvSceneOps* s_scene = &kSceneDefaults;
const AvCharClientOps* s_charClient = &kCharClientDefaults;
const AvModelExtOps* s_modelExt = &kModelExtDefaults;
const AvStreakGfxOps* s_streakGfx = &kStreakGfxDefaults;
const AvClientOps* s_client = &kClientDefaults;

}  // namespace

// Only the address is kept, so the table must outlive its use. It replaces the current one as a
// whole: an entry left null is not filled in from the defaults.
void AvModelInstall(const AvModelOps* ops) {
    s_model = ops ? ops : &kModelDefaults;
}

// The reference names the table current at this moment. Code that holds on to it keeps calling the
// old table after a later install, so fetch it anew for each use.
const AvModelOps& AvModel() {
    return *s_model;
}

// The default table samples no ground profile, so ComputeArc fails and AvProjLaunch returns null
// until a table that answers is installed.
void AvWorldInstall(const AvWorldOps* ops) {
    s_world = ops ? ops : &kWorldDefaults;
}

const AvWorldOps& AvWorld() {
    return *s_world;
}

void AvSceneInstall(const AvSceneOps* ops) {
    s_scene = ops ? ops : &kSceneDefaults;
}

const AvSceneOps& AvScene() {
    return *s_scene;
}

void AvCharClientInstall(const AvCharClientOps* ops) {
    s_charClient = ops ? ops : &kCharClientDefaults;
}

const AvCharClientOps& AvCharClient() {
    return *s_charClient;
}

// Turns a file id into a name and accepts only 1 to FILE_MAX_ID. A refused id is logged and leaves
// an empty string in out, so out must point to a real buffer in either case; the caller above
// gives it FILE_NAME_CHARS characters.
u32 AvFileIdToName(u32 fileId, char16_t* out) {
    if (!fileId || fileId > FILE_MAX_ID) {
        LogPrintfA(2, "AgentView: file id %u refused", fileId);
        out[0] = 0;
        return 0;
    }
    FileIdToName(fileId, out);
    return 1;
}

void AvModelExtInstall(const AvModelExtOps* ops) {
    s_modelExt = ops ? ops : &kModelExtDefaults;
}

const AvModelExtOps& AvModelExt() {
    return *s_modelExt;
}

// Geometry created through one table is later filled through whichever table is current then, so a
// swap should happen while no streak geometry is in use.
void AvStreakGfxInstall(const AvStreakGfxOps* ops) {
    s_streakGfx = ops ? ops : &kStreakGfxDefaults;
}

const AvStreakGfxOps& AvStreakGfx() {
    return *s_streakGfx;
}

// Passing null brings back answers of 0 or null for everything but the effect file, which still
// comes from the constant table.
void AvClientInstall(const AvClientOps* ops) {
    s_client = ops ? ops : &kClientDefaults;
}

const AvClientOps& AvClient() {
    return *s_client;
}
