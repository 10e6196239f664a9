#pragma once
// What the agent view uses of other systems, behind installable tables.
// AvModelOps carries the placed-model calls with the model system's names
// and argument order; AvWorldOps gathers the map, the displayed agent set,
// the mission client, sound, game events and streaks. The defaults call the
// systems that exist and answer "nothing" for the rest.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"

using HModel = HandleRecord*;
using HGrModel = HandleRecord*;

struct AvPoint3 {
    float x, y, z;
};

// A ground position: x, y, plane and path node.
using AvGroundPos = AgentPos;

struct AvModelOps {
    // A new handle (closed with HandleClose), or null. flags 2: effect model.
    HModel (*create)(const char16_t* file, const float position[3], u32 flags);
    // 1 when the file is ready to use.
    u32 (*preload)(const char16_t* file);
    void (*playSequence)(HModel model, u32 key, u32 flags);
    // Advances the model and appends its graphics models to `list`.
    void (*update)(HModel model, TArray<HGrModel>* list, float seconds, u32 flags);
    void (*setPositionAndUp)(HModel model, const float position[3], const float forward[3],
                             const float up[3]);
    void (*setOpacity)(HModel model, u32 opacity);
    void (*setScale)(HModel model, float scale);
    // Bound set 0..2: radius, top and bottom.
    void (*getBounds)(HModel model, u32 set, float out[3]);
    u32 (*getFileFlags)(HModel model);
    // Appends the world position of every attach point with the key.
    void (*getAttachPoints)(HModel model, u32 key, TArray<AvPoint3>* points,
                            TArray<AvPoint3>* directions);
    // Appends the sound names the model file gives for the key.
    void (*getSounds)(HModel model, u32 key, TArray<const char16_t*>* names);
    u32 (*intersectRay)(HGrModel model, const float origin[3], const float direction[3],
                        float radius, float* distance);
};

struct AvWorldOps {
    // 0 when the point has no ground.
    u32 (*queryAltitude)(const AvGroundPos* position, float radius, float* altitude,
                         float normal[3]);
    float (*altitudeAt)(const AvGroundPos* position, float radius);
    // The ground profile between two points; 0 when there is none.
    u32 (*sampleLineProfile)(const float start[3], const float end[3], TArray<AvPoint3>* out);
    float (*waterLevel)();
    u32 (*groundType)(const AvGroundPos* position);

    void (*agentGetPosition)(AgentId agent, AgentPos* out);
    void (*agentGetDirection)(AgentId agent, float out[2]);
    void (*agentGetVelocity)(AgentId agent, float out[2]);

    u32 (*missionInstanceType)();
    u32 (*missionMapId)();

    void (*playSound3d)(const char16_t* name, u32 flags, const float position[3], float scale);
    // A game event (0x10000000 + n) with a payload pointer or a value.
    void (*broadcast)(u32 id, uintptr_t first, uintptr_t second);
    // Moves a ground overlay (the selection ring) with a direction.
    void (*overlaySetPosition)(HandleRecord* overlay, const AgentPos* position,
                               const float direction[2]);
    // A streak of `kind` (1..11) trailing the model for `lifetime` seconds.
    void (*streakStart)(HModel model, u32 kind, float lifetime);
};

// Null puts the defaults back.
void AvModelInstall(const AvModelOps* ops);
const AvModelOps& AvModel();
void AvWorldInstall(const AvWorldOps* ops);
const AvWorldOps& AvWorld();

// What the manager, the API and the selection use of the map, the graphics
// engine, ghosts, the agent world, music and the mission client.
using AvGhostEndFn = void (*)(HandleRecord* ghost, void* context);

struct AvSceneOps {
    // The map rectangle {x0, y0, x1, y1}; 0 without a map.
    u32 (*mapGetBounds)(float rect[4]);
    // Shortens *distance to the first terrain hit along the ray.
    void (*mapIntersectRay)(const float origin[3], const float direction[3], float* distance);
    // Whether sight set `set` (0 or 1) at `level` holds the partition cell.
    u32 (*sightSetHas)(u32 set, u32 level, u32 column, u32 row);
    // The world point under a screen point on the near (0) or far (1) plane.
    void (*unproject)(const float point[2], u32 depth, float out[3]);
    void (*transPush)(u32 stack);
    void (*transPop)(u32 stack, u32 levels);
    void (*setBackBuffer)();
    void (*modelsSetView)(u32 count, const HGrModel* models);
    void (*modelAddEffect)(HModel model, u32 effect);
    void (*modelRemoveEffect)(HModel model, u32 effect);
    HandleRecord* (*textureOpen)(u32 fileId, u32 flags);
    HandleRecord* (*overlayCreateRound)(u32 stages, HandleRecord* const* textures, float halfSize,
                                        const u32* operations);
    void (*overlaySetStage)(HandleRecord* overlay, u32 setting, const float values[3]);
    void (*overlaySetColor)(HandleRecord* overlay, u32 colour);
    // A ghost of an archive model at a point; `onEnd` runs when it ends by
    // itself (not when its handle is closed). Null when it cannot be made.
    HandleRecord* (*ghostPlace)(u32 modelFileId, const AgentPos& at, float lifetime, AvGhostEndFn onEnd,
                                void* context);
    u32 (*agentIsActive)(AgentId agent);
    void (*advanceTime)(u32 milliseconds);
    void (*removeAllAgents)(u32 advanceFirst);
    void (*musicSetState)(u32 state, u32 key);
    void (*compositeProcessPending)();
    u32 (*isObserving)();
    u32 (*playerNumber)();
};

struct AvMarker {
    u32 id;
    float x, y;
    u32 plane;
    u32 kind;
};

// The character client as the agent view reads it.
struct AvCharClientOps {
    u32 (*allegiance)(AgentId agent);  // 1..6
    AgentId (*playerAgent)(u32 playerNumber);
    // 0 (and a cleared record) when the marker does not exist.
    u32 (*getMarker)(u32 index, AvMarker* out);
    // Flag word of the agent's character record (0x10000: never selectable).
    u32 (*recordFlags)(AgentId agent);
    u32 (*heldItem)(AgentId agent, u32 hand);
};

void AvSceneInstall(const AvSceneOps* ops);
const AvSceneOps& AvScene();
void AvCharClientInstall(const AvCharClientOps* ops);
const AvCharClientOps& AvCharClient();

// Further placed-model calls of ghosts, streaks, sequence helpers and the
// gadget and item views; composites are asked through here too.
struct AvSeqFlagPair {
    u32 id;
    u32 flags;
};

struct AvModelExtOps {
    // The run of sequences with the key: its length (0: none) and first index.
    void (*findSequence)(HModel model, u32 key, u32* count, u32* first);
    u32 (*sequenceCount)(HModel model);
    void (*playSequenceIndex)(HModel model, u32 index, u32 flags);
    float (*sequenceLength)(HModel model, u32 index);
    // 1 and the time of the sequence's first event with the key, else 0.
    u32 (*sequenceEventTime)(HModel model, u32 index, u32 key, float* time);
    // Seconds the model still needs after it was asked to end.
    float (*requestEnd)(HModel model, u32 flag);
    u32 (*linkLocation)(HModel model);
    void (*setEffectColor)(HModel model, u32 slot, const float value[4]);
    void (*setPosition)(HModel model, const float position[3], const float forward[3]);
    void (*setLayer)(HModel model, u32 layer);
    void (*attach)(HModel parent, u32 key, HModel child, u32 flags);
    void (*detach)(HModel parent, u32 key, HModel child);
    // A new texture handle on the blit's texture, or null without that blit.
    HandleRecord* (*getTexture)(HModel model, u32 blit);
    void (*restoreBlit)(HModel model, u32 blit);
    void (*textureAdjust)(HandleRecord* texture, const ColorAdjust& adjust);
    // A guild emblem with a colour drawn into the texture.
    void (*buildDyedTexture)(HandleRecord* texture, const void* emblem, u32 colour);
    HModel (*createItemModel)(u32 item, const float position[3]);
    void (*registerSequenceFlags)(u32 count, const AvSeqFlagPair* pairs);
};

// What a streak asks of the graphics engine.
struct AvStreakGfxOps {
    HandleRecord* (*textureOpen)(u32 fileId, u32 flags);
    HandleRecord* (*colourTexture)(const u8 colour[4], u32 flags);
    // The geometry (vertex format 265) and a one-part model drawing it with
    // the streak material over the texture, on layer 2.
    HandleRecord* (*createModel)(HandleRecord* texture, HandleRecord** geometry);
    // Replaces the geometry's vertices (24 bytes each) and bounds.
    void (*upload)(HandleRecord* geometry, const void* vertices, u32 count, const float min[3],
                   const float max[3]);
};

struct AvGadgetKind {
    u32 modelFile;
    u32 flags;
    u32 scale;  // percent
};

struct AvItemRecord {
    u32 modelFile;
    u32 flags;  // 0x4 composite, 0x8 label blocked, 0x2000 no marker
    u32 type;
};

struct AvTeam {
    u32 colour;
    const void* emblem;  // null: the team's guild has no emblem
};

// The gadget, item, character and mission clients as the gadget and item
// views read them.
struct AvClientOps {
    u32 (*gadgetKind)(u32 kind, AvGadgetKind* out);  // 0 when unknown
    const TextWord* (*gadgetName)(AgentId agent);
    u32 (*itemExists)(u32 item);
    u32 (*itemRecord)(u32 item, AvItemRecord* out);  // 0 when unknown
    const TextWord* (*itemName)(u32 item, u32 flags);
    // The full item text, or null.
    const TextWord* (*itemText)(u32 item);
    // 1 and the adjustment when the item's colour is not the neutral one.
    u32 (*itemColour)(u32 item, ColorAdjust* out);
    u32 (*agentKind)(AgentId agent);
    const TextWord* (*charName)(AgentId agent);
    u32 (*team)(u32 key, AvTeam* out);  // 0 when the mission has no such team
    // The model file of an effect, 0 when unknown.
    u32 (*effectModelFile)(u32 effect);
};

// The pseudo name (four characters with the terminator) of an archive
// file id; 0 and a log line for an id no archive file can have.
u32 AvFileIdToName(u32 fileId, char16_t* out);

void AvModelExtInstall(const AvModelExtOps* ops);
const AvModelExtOps& AvModelExt();
void AvStreakGfxInstall(const AvStreakGfxOps* ops);
const AvStreakGfxOps& AvStreakGfx();
void AvClientInstall(const AvClientOps* ops);
const AvClientOps& AvClient();
