#pragma once
// Placed model objects (`HModel`, access key 'mdl '): one instance of a model
// file joining its shared definitions with placement, playing sequences,
// graphics, attachments and linked child models. The model code of the
// other topics reaches the object's fields directly. Interactive thread
// only; a bad handle is fatal.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlModel.h"

using HGrModel = HandleRecord*;
using HGrTexture = HandleRecord*;
using HGrCloud = HandleRecord*;
using HGrCloth = HandleRecord*;
using HGrLight = HandleRecord*;
using HGrLightning = HandleRecord*;
using HGrStreak = HandleRecord*;
using HSound = HandleRecord*;
struct ModelMaterialSet;

constexpr u32 MDL_MAX_SCALE = 10000;

enum : u32 {  // ModelObject::stateFlags
    MDL_STATE_COMBINE = 0x1,
    MDL_STATE_NO_IMPOSTOR = 0x2,
    MDL_STATE_SILENT = 0x4,
    MDL_STATE_ALT_SOUNDS = 0x8,
    MDL_STATE_LOD1 = 0x10,
    MDL_STATE_READY_CHECKED = 0x20,
    MDL_STATE_CREATE_40 = 0x40,
    MDL_STATE_CREATE_80 = 0x80,
    MDL_STATE_CREATE_100 = 0x100,
    MDL_STATE_OVERLAY_POSE = 0x400,
    MDL_STATE_ENV_TRANSFORM = 0x800,
    MDL_STATE_TINTED = 0x1000,
    MDL_STATE_INHERIT_OPACITY = 0x2000,
    MDL_STATE_INHERIT_SEQUENCES = 0x4000,
    MDL_STATE_INDEPENDENT = 0x8000,
    MDL_STATE_BLENDING = 0x10000,
    MDL_STATE_ORIENTED = 0x20000,
    MDL_STATE_ANIMATED = 0x40000,
    MDL_STATE_REMOVE_WHEN_DONE = 0x80000,
    MDL_STATE_STOPPING = 0x100000,
    MDL_STATE_UPDATE_HIDDEN = 0x200000,
    MDL_STATE_SOUNDS_FOLLOW = 0x400000,
    MDL_STATE_LINKED = 0x800000,
    MDL_STATE_HAS_GRAPHICS = 0x1000000,
    MDL_STATE_POSED = 0x2000000,
    MDL_STATE_DIRTY = 0x4000000,
    MDL_STATE_IMPOSTOR = 0x8000000,
    MDL_STATE_PARTICLES = 0x10000000,
    MDL_STATE_SEND_COLORS = 0x20000000,
    MDL_STATE_PART_COLORS = 0x40000000,
    MDL_STATE_MATERIAL_COLORS = 0x80000000,
};

enum : u32 {  // ModelLink flags
    MDL_LINK_REMOVE_WHEN_DONE = 0x1,
    MDL_LINK_OWN_OPACITY = 0x2,
    MDL_LINK_UPDATE_HIDDEN = 0x4,
    MDL_LINK_INDEPENDENT = 0x8,
    MDL_LINK_OWN_SEQUENCES = 0x10,
};

struct ModelPlayState {
    u32 flags;
    i32 time;  // ticks
    const ModelSequence* sequence;
};

struct ModelObject;
struct ModelAttachState {
    float position[3];  // +infinity until first evaluated
    float direction[3];
    u32 visible;
    u32 key;
    TArray<ModelObject*> children;  // each holds a reference
};

struct ModelEmitterState {
    u32 enabled;
    HGrCloud cloud;
};
struct ModelStreakEnd {
    u32 colorTrack;  // 1-based, 0 none
    u32 trail;       // the segment's trail on its streak
    float vectors[2][3];
};
struct ModelLayerState {
    ModelPlayState play;
    u32 bone;
    float weight;
};
struct ModelSoundState {
    HSound sound;
    float position[3];  // in the model's frame
};
struct ModelSoundParam {
    u32 id;
    u32 value;
};

struct ModelObject : RefObject {
    ModelObject();
    // Releases everything the model holds; its references must be gone.
    ~ModelObject() override;

    ModelFileDef* fileDef = nullptr;
    ModelAnimDef* animDef = nullptr;
    float position[3] = {};
    float forward[3] = {0.0f, 1.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, -1.0f};
    float scale = 1.0f;
    HGrModel grModel = nullptr;
    HGrModel overlayModel = nullptr;
    u32 impostor = 0;
    float impostorDistSq;
    i32 blendElapsed = 0;
    float blendWeight = 0;
    i32 blendDuration = 0;
    i32 blendFadeIn = 0;
    i32 blendFadeOut = 0;
    i32 fadeStart = 0;
    u32 childCount = 0;
    ModelPlayState current = {};
    ModelPlayState previous = {};
    TArray<ModelEmitterState> emitters;
    TArray<HGrCloth> cloths;
    TArray<HGrLight> lights;
    TArray<HGrLightning> lightnings;
    TArray<HGrStreak> streaks;
    TArray<ModelStreakEnd> streakEnds;
    i32 emitterTicks = 0;
    ModelMaterialSet* materialsOpaque = nullptr;
    ModelMaterialSet* materialsBlended = nullptr;
    TArray<ModelAttachState> attach;
    TArray<ModelLayerState> layers;
    HGrTexture textures[MDL_BLIT_SLOTS] = {};
    u8 effects[4] = {};
    u32 effectMode = 0;
    u32 overlayKind = 0;
    u32 eventMask = 0xFFFFFFFFu;
    u32 requestedOpacity = 255;
    u32 currentOpacity = 255;
    u32 stateFlags = 0;
    u32 renderFlags = 0;
    TArray<ModelSoundState> sounds;
    TArray<ModelSoundParam> soundParams;
    TArray<ModelSoundState> loopSounds;
    float effectVectors[4][4] = {{}, {}, {}, {0.4f, 0.4f, 0.5f, 1.0f}};
};

// The object behind a handle; null or a handle of another type is fatal.
ModelObject* ModelFromHandle(HModel model);

// Creation with a reference for the handle; textures are 6 handles (null
// entries allowed) or null. A missing or unusable file gives the placeholder.
HModel ModelApiCreate(const char16_t* name, const float position[3], u32 flags,
                      const HGrTexture* textures);
HModel ModelCreateSimple(const char16_t* name, const float position[3]);
// A handle on a constructed object (one more reference).
HModel ModelHandleOf(ModelObject* model);
// Initialises a default-constructed object from definitions the caller holds
// (the object takes its own references); no file is opened and no handle
// made. The caller builds the graphics.
void ModelConstruct(ModelObject* model, ModelAnimDef* anim, ModelFileDef* file, u32 flags,
                    const float position[3]);
// The graphics of the model: the installed build when the definitions have
// something to draw and suit each other, else the placeholder.
void ModelBuildGraphics(ModelObject* model);
// A white four-sided column of radius 36 from height 0 to -72.
void ModelBuildPlaceholder(ModelObject* model);

void ModelSetPositionOnly(HModel model, const float position[3]);
void ModelSetPosition(HModel model, const float position[3], const float forward[3]);
void ModelSetPositionAndUp(HModel model, const float position[3], const float forward[3],
                           const float up[3]);
float ModelGetScale(HModel model);
void ModelSetScale(HModel model, float scale);  // 0 < scale < 10000
// The placement rows, multiplied by the scale, with the position as the
// fourth element.
void ModelComputeRows(const float position[3], const float forward[3], const float up[3],
                      float scale, float row0[4], float row1[4], float row2[4]);
// Stores the placement, marks the model dirty and moves its impostor.
void ModelPlaceObject(ModelObject* model, const float position[3], const float forward[3],
                      const float up[3], bool oriented);
// The model's placement as the current matrix of the world transform stack.
void ModelApplyPlacement(const ModelObject* model);

// False (and the log line) when the link is refused.
bool ModelLink(HModel parent, u32 key, HModel child, u32 flags);
bool ModelLinkObjects(ModelObject* parent, u32 key, ModelObject* child, u32 flags);
void ModelUnlink(HModel parent, u32 key, HModel child);
// Unlinks child `index` of the attach state (the last child takes its place).
void ModelUnlinkAt(ModelObject* parent, ModelAttachState* at, u32 index);
// Timed action of kind 0: links the model named by string `index` of the
// model's animation definition at the linked model's default link location;
// `once` for the action fired at creation. A file that links itself, however
// far down, or a chain of more than MDL_MAX_LINK_NESTING models being created
// inside one another is refused with a log line.
constexpr u32 MDL_MAX_LINK_NESTING = 8;
void ModelRunLinkAction(HModel model, u32 index, bool once);
void ModelRunLinkActionOn(ModelObject* model, u32 index, bool once);

void ModelSetLayer(HModel model, u32 layer);
u32 ModelIsPosed(HModel model);
u32 ModelHasGeometry(HModel model);
// 0 uses the file's impostor distance.
void ModelSetImpostorDistance(HModel model, float distance);
// Seconds until the last particle of the model and its linked children
// dies; `stop` ends their emission.
float ModelGetEmitterTimeLeft(HModel model, u32 stop);
float ModelEmitterTimeLeft(ModelObject* model, u32 stop);

// Model time and housekeeping, once per frame.
void ModelAdvanceClock(float seconds);
i32 ModelGetClock();
u32 ModelLiveCount();
void ModelSetKeepDefinitions(u32 keep);
// Ends the preloads and destroys every definition no model uses, with the
// built-in materials, effect sets and unused material sets.
void ModelFlushCaches();
