#pragma once
// What map, agent-view and window code ask of a placed model: attach points,
// bounds, file facts, textures, sound names, collision shapes (numbered from
// 1), and the collision stream of a model file read without a model.
// Interactive thread only; a bad handle or a missing output is fatal.
#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Model/MdlApi.h"

constexpr u32 MDL_KEYED_POINT_KEY = 0x64B0B3FA;
constexpr u32 MDL_KEYED_POINT_KIND = 2;
// Altitude probes start this far above the point (z points down).
constexpr float MDL_ALTITUDE_PROBE = 12000.0f;

#pragma pack(push, 1)
// Records of the collision stream, as stored.
struct ModelCollisionBox {
    u8 bytes[4];  // byte 1: 0x1 single point, 0x2 chain end; byte 2: wall kind
    float point[3];
};
struct ModelCollisionPlane {
    float normal[3];
    float distance;
};
#pragma pack(pop)
static_assert(sizeof(ModelCollisionBox) == 16);
static_assert(sizeof(ModelCollisionPlane) == 16);

// Appends, for every attach point with `key`, its world position (and
// direction); an unposed model answers with its own position and forward.
void ModelGetAttachPoints(HModel model, u32 key, TArray<Vec3>* positions,
                          TArray<Vec3>* directions);
void ModelGetAttachKeys(HModel model, TArray<u32>* keys);
// Kind 2 only: 1 when exactly one attach point has MDL_KEYED_POINT_KEY.
u32 ModelGetKeyedPoint(HModel model, u32 kind, float position[3], float* value);
u32 ModelGetLinkLocation(HModel model);
void ModelGetBounds(HModel model, u32 set, float* a, float* b, float* c);
float ModelGetFileScale(HModel model);
u32 ModelGetCollisionWordB(HModel model);
u32 ModelGetHeaderFlags(HModel model);
// The name truncated to `count` characters (and terminated).
void ModelGetFileName(HModel model, u32 count, char16_t* buffer);
// New handles (or null) on the model's blit-slot texture and the file's.
void ModelGetTexture(HModel model, u32 slot, HGrTexture* modelTexture, HGrTexture* fileTexture);
void ModelRestoreTexture(HModel model, u32 slot);
// The names point into the animation definition.
void ModelGetSoundNames(HModel model, u32 key, TArray<const char16_t*>* names);

// The geoset probes take no query flags; the argument is kept for callers.
u32 ModelGetShapeAltitude(HModel model, const float point[3], u32 shape, u32 flags, float* z);
// The shape's triangles under the point as a geoset in world space, made
// again only when the hash of those triangles changes.
void ModelGetCollisionPatch(HModel model, const float point[3], u32 shape, u32 flags,
                            HGrGeoset* geoset, u32* hash, u32* changed);
// The first shape in number order the segment hits (not the nearest).
u32 ModelIntersectRay(HModel model, const float start[3], const float end[3], u32 flags,
                      float* distance, u32* shape);

// The collision stream of a model file, bloated when missing; null (and
// the log line) when it cannot be opened.
HFile ModelOpenCollision(const char16_t* name, u32* error);
// Chunks 4012, 4004 and 4007; null arrays are not read.
void ModelReadCollisionInfo(HFile file, u32* wordB, u32* wordA, TArray<ModelCollisionBox>* boxes,
                            TArray<ModelBoundRecord>* bounds);
// Chunk 4011: per shape its kind (12, 13, 14, 4, 8) and plane count, and
// the planes. A shape of unknown type rejects the stream (logged).
void ModelReadCollisionShapes(HFile file, TArray<u32>* kinds, TArray<u32>* counts,
                              TArray<ModelCollisionPlane>* planes);
// The same over the bytes of a collision stream (also the fuzz entry).
void ModelReadCollisionInfoBytes(u32 size, const void* data, u32* wordB, u32* wordA,
                                 TArray<ModelCollisionBox>* boxes,
                                 TArray<ModelBoundRecord>* bounds);
void ModelReadCollisionShapesBytes(u32 size, const void* data, TArray<u32>* kinds,
                                   TArray<u32>* counts, TArray<ModelCollisionPlane>* planes);
