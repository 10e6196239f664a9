#pragma once
// Footprints on the terrain. Each stamp is a small textured quad cut along
// the terrain's triangle grid (96-unit squares split along their rising
// diagonal) so that every piece lies in one terrain triangle and follows the
// ground. Stamps collect per 3072-unit map cell in one dynamic geometry of
// at most 512 vertices, which then recycles its oldest stamps; at most 256
// cells exist and the least recently drawn goes first.
#include "Engine/AgentView/AvSeam.h"

constexpr float AV_FOOTPRINT_CELL = 3072.0f;
constexpr float AV_FOOTPRINT_GRID = 96.0f;
constexpr u32 AV_FOOTPRINT_CELL_VERTICES = 512;
constexpr u32 AV_FOOTPRINT_MAX_CELLS = 256;
constexpr u32 AV_FOOTPRINT_FORMAT_PLAIN = 257;
constexpr u32 AV_FOOTPRINT_FORMAT_SHADER = 309;
constexpr u32 AV_FOOTPRINT_TEXTURE_PLAIN = 87548;
constexpr u32 AV_FOOTPRINT_TEXTURE_SHADER = 191423;

#pragma pack(push, 1)
struct AvFootprintVertex {
    float x, y, z;
    float s, t;
};
struct AvFootprintVertexLit {
    float x, y, z;
    float normal[3];
    float tangent[3];
    float bitangent[3];
    float s, t;
};
#pragma pack(pop)
static_assert(sizeof(AvFootprintVertex) == 20);
static_assert(sizeof(AvFootprintVertexLit) == 56);

// The material record of the tangent-frame path (AvFootprintData.cpp): the
// relief of the footprint texture lit through the vertices' tangent frame.
struct AvFootprintRecordBytes {
    const u8* bytes;
    u32 size;
};
extern const AvFootprintRecordBytes kAvFootprintRecord;
// Device capability bits (setting 18) of the tangent-frame path: shaders
// and vertex programs, without the fixed-function program bit.
constexpr u32 AV_FOOTPRINT_CAPS_NEEDED = 0x1000 | 0x100000;
constexpr u32 AV_FOOTPRINT_CAPS_REFUSED = 0x80;

// What footprints use of the device, the graphics engine and the map.
struct AvFootprintOps {
    // 1 when the device draws the material with the per-vertex tangent frame.
    u32 (*shaderPath)();
    // The footprint material over the texture of `fileId` (the record's with
    // `shader`, else the plain one); null when the texture cannot be had or
    // the device refuses the material.
    HandleRecord* (*createMaterial)(u32 shader, u32 fileId);
    // A dynamic geometry of the vertex format and a one-part model over it.
    HandleRecord* (*createCell)(HandleRecord* material, u32 format, HandleRecord** geometry);
    // Replaces the geometry's vertices, indices and bounds.
    void (*upload)(HandleRecord* geometry, const void* vertices, u32 count, u32 stride,
                   const u16* indices, u32 indexCount, const float min[3], const float max[3]);
    // (0, 0, -1) off the terrain, else the terrain normal.
    void (*groundNormal)(const AvGroundPos* position, float out[3]);
};
// Null puts the defaults back.
void AvFootprintInstall(const AvFootprintOps* ops);
// The plain material over a footprint texture (twice the texture times the
// ground: 0x80 leaves the ground as it is).
HandleRecord* AvFootprintPlainMaterial(HandleRecord* texture);
// The tangent-frame material over the relief texture.
HandleRecord* AvFootprintShaderMaterial(HandleRecord* texture);
const AvFootprintOps& AvFootprintOpsGet();

// Also starts the walked-trail grid; shutdown frees it. When the
// tangent-frame material cannot be had the plain one is used instead.
void AvFootprintInitialize();
void AvFootprintShutdown();
// One footstep: the ground position picks plane and ground type, `foot` is
// where the stamp goes, `facing` the direction the character faces (x, y,
// z), `size` the model scale and `variant` 0..3 (0 and 1 the two feet of the
// body variant, 2 and 3 of the others).
void AvFootprintAdd(const AvGroundPos& ground, const float foot[3], const float facing[3],
                    float size, u32 variant);
// Appends a new handle on the model of every cell among the 3 x 3 around
// the eye and marks those cells as drawn last.
void AvFootprintCollect(TArray<HGrModel>* list);

// The stamp builder alone: cuts the footprint and fans the pieces. The
// output stays valid until the next call; 0 when nothing was made.
struct AvFootprintPiece {
    const AvFootprintVertex* vertices;
    u32 vertexCount;
    const u16* indices;  // local: 0..vertexCount-1
    u32 indexCount;
    float tangent[3];
    float bitangent[3];
};
u32 AvFootprintBuild(const float normal[3], u32 variant, const float foot[3],
                     const float forward[3], float size, u32 half, AvFootprintPiece* out);

// For tests: the cells in drawing order (least recently drawn first).
struct AvFootprintCellState {
    i32 cx, cy;
    u32 vertexCount, indexCount, stamps;
    u32 format;
    const u8* vertices;  // vertexCount x the format's size
    const u16* indices;
    float zMin, zMax;
};
u32 AvFootprintCellCount();
AvFootprintCellState AvFootprintGetCell(u32 index);
const float* AvFootprintLastPosition();
u32 AvFootprintShaderFlag();
