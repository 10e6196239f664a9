#pragma once
// Pose evaluation: keyed tracks sampled at play-state times or on the model
// clock, bone matrices into the transform slots of the graphics models,
// attach points and the children and emitters hanging from them, texture
// transforms and visibility tracks. Interactive thread only.
#include "Engine/Model/MdlApi.h"

// A key track: n times (i32 ticks, rising) and then n values, at any byte
// offset. Fewer than two keys is a programming error (the loader refuses
// such files).
struct ModelTrack {
    const u8* times;
    u32 n;
};
struct ModelTrackPoint {
    u32 key;   // the key before the time
    float f;   // toward the next key, 0-1
};
ModelTrackPoint ModelTrackFind(ModelTrack track, i32 time);
void ModelSampleVector(ModelTrack track, i32 time, float out[3]);
void ModelSampleRotation(ModelTrack track, i32 time, float out[4]);
float ModelSampleScalar(ModelTrack track, i32 time);
u32 ModelSampleByte(ModelTrack track, i32 time);
void ModelSampleColor(ModelTrack track, i32 time, u8 out[4]);
void ModelSampleFloat4(ModelTrack track, i32 time, float out[4]);
// The time of a track running on the model clock: the clock modulo the
// span of its keys, 0 when the span is empty.
i32 ModelClockTrackTime(i32 clock, i32 first, i32 last);

// Normalised blend of two unit quaternions (x, y, z, w) along the short arc.
void ModelQuatBlend(const float a[4], const float b[4], float f, float out[4]);
// The rotation rows of a unit quaternion with translation t.
void ModelQuatRows(const float q[4], const float t[3], float rows[3][4]);
// The same for four at once, as the pose's batches do them: each result is
// the one above to the bit.
void ModelQuatBlendLanes(const float a[4][4], const float b[4][4], const float f[4], float out[4][4]);
void ModelQuatRowsLanes(const float q[4][4], const float t[4][3], float rows[4][3][4]);

// Bone matrices into the transform slots, lights on bones, attach points
// with their children and emitter anchors, texture transforms. The world
// stack holds the model's placement and is left so.
void ModelPoseBones(ModelObject* model, float previousWeight);
// Part colours from the colour tracks their materials name, or the base
// colour of effect vector 3 when colours are to be sent again.
void ModelSendPartColors(ModelObject* model);
// Material constants driven by tracks, set on the parts whose materials
// bind them.
void ModelSendMaterialColors(ModelObject* model);
// Switches parts, lights, emitters and attach points by the visibility
// tracks of the current sequence's file.
void ModelRunVisibilityTracks(ModelObject* model);
