/*
 * Declares the data and entry points for triangle geometry. The create functions mostly return a
 * handle, GrGeosetFromHandle turns it into the object, and the accessors work on that object. A
 * GrGeoset holds its own indices and range tables but only points at its vertices, which sit in a
 * separate block. GrDynamicGeometry carries similar range and palette fields but gets its vertices
 * from virtual functions, and a dynaset is reached as one through GrDynasetFromHandle. The
 * callback types name a geometry by id, not by pointer.
 */
#pragma once
// Geometry: static geometry sets (triangle lists over a vertex block that
// several sets may share, divided into ranges bound to model matrices) and
// the dynamic-geometry base that rewrites its vertices at every draw.
// Misuse is fatal: callers hand in validated data.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBound.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrId.h"

using HGrGeoset = HandleRecord*;

// The values are separate bits, so passing 3 hands over both blocks and 0 hands over neither.
enum : u32 {
    GR_GEOSET_OWN_INDICES = 1,   // the caller's index block becomes the storage
    GR_GEOSET_OWN_VERTICES = 2,  // the caller's vertex block becomes the storage
};

// Kept apart from the index list, with an id of its own, so that sets with different indices can
// draw on the same vertices.
class GrGeosetVertexBlock : public GrIdObject {
public:
    GrGeosetVertexBlock();
    ~GrGeosetVertexBlock() override;
    u32 format = 0;
    TArray<u8> bytes;
    u32 vertexCount = 0;
};

class GrGeoset : public GrIdObject {
public:
    GrGeoset();
    ~GrGeoset() override;
    // Three entries make a triangle and each must be below vertexCount. The probes ignore one or
    // two entries left over at the end.
    TArray<u16> indices;
    // The probes walk this many ranges and read rangeVertexCounts[r] for each, so the count and
    // that table must agree.
    u32 rangeCount = 1;
    u32 vertexCount = 0;
    // Starts null and must be set before a probe, which reads the bytes straight through it.
    GrGeosetVertexBlock* vertexBlock = nullptr;
    // Distance in bytes from one vertex to the next. Vertex i starts at i * stride with its three
    // position floats, so with a stride of 32 vertex 3 starts at byte 96.
    u32 stride = 0;
    // Ranges take the vertices in order without gaps: counts of 4 and 6 give vertices 0 to 3 to
    // the first range and 4 to 9 to the second.
    TArray<u32> rangeVertexCounts;
    TArray<u32> rangeMatrixCounts;
    TArray<u32> palette;
    u32 matrixCount = 0;
};

HGrGeoset GrGeosetCreate(u32 vertexCount, GrVertexFormat format, void* vertices, u32 indexCount,
                         u16* indices, u32 ownFlags);
HGrGeoset GrGeosetCreateEx(u32 vertexCount, GrVertexFormat format, void* vertices,
                           u32 indexCount, u16* indices, u32 rangeCount,
                           const u32* rangeMatrixCounts, u32 paletteCount, const u32* palette,
                           u32 ownFlags);
HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, u16* indices, u32 ownFlags);
GrGeoset* GrGeosetCreateObject(u32 vertexCount, GrVertexFormat format, void* vertices,
                               u32 indexCount, u16* indices, u32 ownFlags);
GrGeoset* GrGeosetCreateBlank(u32 vertexCount, u32 textureSets, u32 indexCount, void** vertices,
                              u32** format, u16** indices);
GrGeoset* GrGeosetFromHandle(HGrGeoset handle);

void GrGeosetSetIndices(HGrGeoset handle, u32 indexCount, u16* indices, u32 newVertexCount,
                        u32 ownFlags);
u32 GrGeosetGetRangeCount(const GrGeoset* g);
u32 GrGeosetGetIndexCount(const GrGeoset* g);
u32 GrGeosetGetMatrixCount(const GrGeoset* g);
u32 GrGeosetGetVertexCount(const GrGeoset* g);
u32 GrGeosetGetVertexBlockId(const GrGeoset* g);
void GrGeosetGetIds(const GrGeoset* g, u32* geosetId, u32* blockId);
void GrGeosetGetPalette(const GrGeoset* g, const u32** rangeMatrixCounts, const u32** palette);
// out holds rangeCount bounds.
u32 GrGeosetComputeRangeBounds(const GrGeoset* g, GrBound* out);
void GrGeosetAppendTo(const GrGeoset* g, void* dstVertices, GrVertexFormat dstFormat,
                      u16* dstIndices, u32* vertexBase, u32* indexPos, const GrMatrix* matrix,
                      const GrMatrix* texMatrix);
void GrGeosetFillTexSet(const GrGeoset* g, void* dst, GrVertexFormat dstFormat, u32 dstStride,
                        const float uv[2], u32 set);
void GrGeosetZeroTexSet(const GrGeoset* g, void* dst, GrVertexFormat dstFormat, u32 dstStride,
                        u32 set);

// Dynamic geometry: id type 2 with the six-slot interface.
class GrDynamicGeometry : public GrIdObject {
public:
    GrDynamicGeometry();
    ~GrDynamicGeometry() override;
    virtual u32 GetModelTag() const { return 0; }
    virtual GrVertexFormat GetVertexFormat() const = 0;
    virtual void OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format,
                                u32 indexCount, u16* indices, const GrMatrix* matrices,
                                const GrMatrix* view, u32* pretransformed, u32 drawFlags) = 0;
    // Defaults to 0, so a derived class that emits indices has to override it. The vertex count
    // has no default and must be supplied.
    virtual u32 GetIndexCount() const { return 0; }
    virtual u32 GetVertexCount() const = 0;

    GrBound bound{};
    TArray<u32> rangeMatrixCounts;
    TArray<u32> palette;
    u32 matrixCount = 0;
    // Starts at 0, where a GrGeoset starts at 1, so a loop over the ranges visits nothing until
    // the count is set.
    u32 rangeCount = 0;
};

void GrDynamicGeometryInit(GrDynamicGeometry* g, u32 matrixIndex);
void GrDynamicGeometryInitRanges(GrDynamicGeometry* g, u32 rangeCount,
                                 const u32* rangeMatrixCounts, u32 paletteCount,
                                 const u32* palette);
void GrDynamicGeometrySetBound(GrDynamicGeometry* g, const float min[3], const float max[3]);
void GrDynamicGeometryClearBound(GrDynamicGeometry* g);
void GrDynamicGeometryCopyBounds(const GrDynamicGeometry* g, GrBound* out);
void GrDynamicGeometryPalette(const GrDynamicGeometry* g, const u32** rangeMatrixCounts,
                              const u32** palette);

// DDI callbacks 10-13, 16 and 17.
enum : u32 {
    GR_CB_DYN_FORMAT = 10,
    GR_CB_DYN_INDEX_COUNT = 11,
    GR_CB_DYN_VERTEX_COUNT = 12,
    GR_CB_DYN_OUTPUT = 13,
    // The value is written out because the list jumps from 13. Left to count on, this entry would
    // become 14.
    GR_CB_GEOSET_INDICES = 16,
    GR_CB_GEOSET_VERTICES = 17,
};
using GrCbDynCount = u32 (*)(u32 id);
using GrCbDynOutput = void (*)(u32 vertexCount, void* vertices, u32 format, u32 indexCount,
                               u16* indices, u32 dynId, u32 viewId, const GrMatrix* matrices,
                               u32* pretransformed, u32 drawFlags);
using GrCbGeosetIndices = void (*)(u32 id, u32* indexCount, const u16** indices,
                                   u32* vertexCount);
using GrCbGeosetVertices = void (*)(u32 id, u32* vertexCount, const void** bytes, u32* format);
void GrGeosetStartup();

// Dynasets: dynamic geometry its owner rewrites under single locks.
using HGrDynaset = HandleRecord*;
// HGrDynaset and HGrGeoset are the same pointer type, so the compiler accepts one for the other
// and callers must keep them apart.
HGrDynaset GrDynasetCreate(GrVertexFormat format, u32 matrixIndex);
void* GrDynasetLockVertices(HGrDynaset h, u32 n);
u32 GrDynasetUnlockVertices(HGrDynaset h, const float min[3], const float max[3]);
u16* GrDynasetLockIndices(HGrDynaset h, u32 n);
void GrDynasetUnlockIndices(HGrDynaset h);
void GrDynasetSetIndices(HGrDynaset h, u32 n, const u16* indices);
// Returns the base class, so a dynaset can be used through the same virtual functions as other
// dynamic geometry.
GrDynamicGeometry* GrDynasetFromHandle(HGrDynaset h);
