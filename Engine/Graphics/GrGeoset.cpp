/*
 * Builds reference-counted geometry sets, whose vertices sit in a separately counted block that
 * several sets can share. Build fills a set and Handle trades the creator's reference for a
 * handle; other functions then replace indices, measure ranges or append the set to a larger
 * buffer. Dynamic geometry keeps just ranges, palette and a bound, and supplies vertices through a
 * virtual call; a dynaset answers that call from arrays filled between lock and unlock. The
 * callbacks installed by GrGeosetStartup take id numbers and resolve them to these objects.
 */
#include "Engine/Graphics/GrGeoset.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrView.h"

namespace {

constexpr u32 kGeometryKey = HandleKey("grgm");

u32 ByteCount(u32 count, u32 stride) {
    // Multiplied in 64 bits so that the check sees the true size. 0x10000000 vertices of 36 bytes
    // would wrap to 0x40000000 in 32 bits and pass for a smaller buffer.
    u64 bytes = u64(count) * stride;
    ASSERT(bytes <= MEM_MAX_SIZE);
    return u32(bytes);
}

template <class T>
void TakeOrCopy(TArray<T>& array, void* data, u32 count, bool own, u32 chunk) {
    array.SetChunk(chunk);
    // Owned data is adopted, not copied, so it must be a block MemSize can measure, and the caller
    // must not free it. Null is accepted for zero elements. A 100-byte block can hold at most 50
    // u16 indices.
    if (own) {
        ASSERT_MSG(data == nullptr || u64(MemSize(data)) / sizeof(T) >= count,
                   "adopted buffer smaller than its contents");
        ASSERT(data != nullptr || count == 0);
        array.Attach(data, count);
        return;
    }
    array.SetCount(count);
    if (count)
        std::memcpy(array.Ptr(), data, size_t(count) * sizeof(T));
}

// Missing counts default to one matrix per range. The palette is padded with zeros to at least one
// entry per range, and matrixCount becomes the largest entry plus one, the size of the matrix
// array the palette can address. Three ranges with entries {4, 1} give the palette {4, 1, 0} and
// matrixCount 5.
void FillRanges(TArray<u32>& rangeMatrixCounts, TArray<u32>& palette, u32* matrixCount,
                u32 rangeCount, const u32* counts, u32 paletteCount, const u32* entries) {
    rangeMatrixCounts.SetCount(rangeCount);
    for (u32 r = 0; r < rangeCount; ++r) {
        rangeMatrixCounts[r] = counts ? counts[r] : 1;
        ASSERT_MSG(rangeMatrixCounts[r] != 0, "range without a matrix");
    }
    u32 n = paletteCount > rangeCount ? paletteCount : rangeCount;
    palette.SetCount(n);
    u32 largest = 0;
    for (u32 i = 0; i < n; ++i) {
        palette[i] = entries && i < paletteCount ? entries[i] : 0;
        largest = palette[i] + 1 > largest ? palette[i] + 1 : largest;
    }
    *matrixCount = largest;
}

// Returns the set with one reference that belongs to the caller: Handle passes it on, while users
// of GrGeosetCreateObject must release it themselves.
GrGeoset* Build(u32 vertexCount, GrVertexFormat format, void* vertices, u32 indexCount,
                u16* indices, u32 rangeCount, const u32* rangeMatrixCounts, u32 paletteCount,
                const u32* palette, u32 ownFlags) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(format & GR_FVF_POSITION, "geometry without positions");
    ASSERT_MSG(rangeCount <= 1 || (format & GR_FVF_MATRIX_INDEX),
               "several ranges without matrix indices");
    auto* g = new GrGeoset;
    g->AddRef();
    auto* block = new GrGeosetVertexBlock;
    block->AddRef();
    g->vertexBlock = block;
    g->stride = GrVertexFormatSize(format);
    block->format = format;
    block->vertexCount = vertexCount;
    TakeOrCopy(block->bytes, vertices, ByteCount(vertexCount, g->stride),
               ownFlags & GR_GEOSET_OWN_VERTICES, 256);
    TakeOrCopy(g->indices, indices, indexCount, ownFlags & GR_GEOSET_OWN_INDICES, 128);
    g->vertexCount = vertexCount;
    if (rangeCount == 0)
        rangeCount = 1;
    g->rangeCount = rangeCount;
    g->rangeVertexCounts.SetCount(rangeCount);
    for (u32& c : g->rangeVertexCounts)
        c = 0;
    // The matrix index after the 12-byte position names the vertex's range. Indices 0, 0, 1 with
    // two ranges give counts of 2 and 1. The vertices are counted but not sorted, so the caller
    // must supply them grouped in range order for GrGeosetComputeRangeBounds.
    if (vertexCount > 0 && (format & GR_FVF_MATRIX_INDEX)) {
        const u8* p = block->bytes.Ptr();
        for (u32 i = 0; i < vertexCount; ++i, p += g->stride) {
            u32 range;
            std::memcpy(&range, p + 12, 4);
            ASSERT_MSG(range < rangeCount, "vertex names a range beyond the count");
            ++g->rangeVertexCounts[range];
        }
    } else {
        // Empty geometry arrives here too, whatever its format, so without vertices a single range
        // is required.
        ASSERT(rangeCount == 1);
        g->rangeVertexCounts[0] = vertexCount;
    }
    FillRanges(g->rangeMatrixCounts, g->palette, &g->matrixCount, rangeCount, rangeMatrixCounts,
               paletteCount, palette);
    return g;
}

HGrGeoset Handle(GrGeoset* g) {
    // The handle must exist before the creator's reference is released; the other way round, the
    // count would reach zero and destroy the set.
    HGrGeoset h = HandleCreate(g, "HGrGeoset", kGeometryKey, nullptr, nullptr);
    g->Release();  // the handle holds the one reference
    return h;
}

// Callers cast the result with static_cast, which checks nothing, so the type constant they pass
// must belong to the class they cast to.
GrIdObject* Resolve(u32 type, u32 id) {
    return GrIdLookupLive(type, id);
}

u32 CbFormat(u32 id) {
    return static_cast<GrDynamicGeometry*>(Resolve(GR_ID_DYNAMIC_GEOMETRY, id))->GetVertexFormat();
}

u32 CbIndexCount(u32 id) {
    return static_cast<GrDynamicGeometry*>(Resolve(GR_ID_DYNAMIC_GEOMETRY, id))->GetIndexCount();
}

u32 CbVertexCount(u32 id) {
    return static_cast<GrDynamicGeometry*>(Resolve(GR_ID_DYNAMIC_GEOMETRY, id))->GetVertexCount();
}

void CbOutput(u32 vertexCount, void* vertices, u32 format, u32 indexCount, u16* indices,
              u32 dynId, u32 viewId, const GrMatrix* matrices, u32* pretransformed,
              u32 drawFlags) {
    auto* g = static_cast<GrDynamicGeometry*>(Resolve(GR_ID_DYNAMIC_GEOMETRY, dynId));
    auto* view = static_cast<GrViewSnapshot*>(Resolve(GR_ID_VIEW, viewId));
    g->OutputVertices(vertexCount, vertices, format, indexCount, indices, matrices,
                      GrViewGetCamera(view), pretransformed, drawFlags);
}

// Reports the set's own vertex count, which GrGeosetSetIndices can change, whereas
// CbGeosetVertices reports that of the shared block. The index pointer still belongs to the set
// and goes stale when its indices are replaced.
void CbGeosetIndices(u32 id, u32* indexCount, const u16** indices, u32* vertexCount) {
    auto* g = static_cast<GrGeoset*>(Resolve(GR_ID_GEOSET, id));
    *indexCount = g->indices.Count();
    *indices = g->indices.Ptr();
    *vertexCount = g->vertexCount;
}

void CbGeosetVertices(u32 id, u32* vertexCount, const void** bytes, u32* format) {
    auto* b = static_cast<GrGeosetVertexBlock*>(Resolve(GR_ID_GEOSET_VERTICES, id));
    *vertexCount = b->vertexCount;
    *bytes = b->bytes.Ptr();
    *format = b->format;
}

template <class Fn>
GrDdiProc Proc(Fn fn) {
    // The cast drops the signature, so each function's parameters must match what the code calling
    // that slot casts back to; the compiler cannot check it.
    return reinterpret_cast<GrDdiProc>(fn);
}

}  // namespace

GrGeosetVertexBlock::GrGeosetVertexBlock() {
    GrIdRegister(GR_ID_GEOSET_VERTICES, this);
}

GrGeosetVertexBlock::~GrGeosetVertexBlock() {
    bytes.Free();
}

GrGeoset::GrGeoset() {
    GrIdRegister(GR_ID_GEOSET, this);
}

GrGeoset::~GrGeoset() {
    if (vertexBlock)
        vertexBlock->Release();  // the last set destroys the block
    vertexBlock = nullptr;
    indices.Free();
    rangeVertexCounts.Free();
    rangeMatrixCounts.Free();
    palette.Free();
}

HGrGeoset GrGeosetCreate(u32 vertexCount, GrVertexFormat format, void* vertices, u32 indexCount,
                         u16* indices, u32 ownFlags) {
    // One range with no palette given ends up with the palette {0} and matrixCount 1. If the
    // format has a matrix index, it must be 0 in each vertex.
    return Handle(Build(vertexCount, format, vertices, indexCount, indices, 1, nullptr, 0,
                        nullptr, ownFlags));
}

HGrGeoset GrGeosetCreateEx(u32 vertexCount, GrVertexFormat format, void* vertices,
                           u32 indexCount, u16* indices, u32 rangeCount,
                           const u32* rangeMatrixCounts, u32 paletteCount, const u32* palette,
                           u32 ownFlags) {
    return Handle(Build(vertexCount, format, vertices, indexCount, indices, rangeCount,
                        rangeMatrixCounts, paletteCount, palette, ownFlags));
}

GrGeoset* GrGeosetCreateObject(u32 vertexCount, GrVertexFormat format, void* vertices,
                               u32 indexCount, u16* indices, u32 ownFlags) {
    return Build(vertexCount, format, vertices, indexCount, indices, 1, nullptr, 0, nullptr,
                 ownFlags);
}

HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, u16* indices, u32 ownFlags) {
    ASSERT(PropIsInteractive());
    GrGeoset* src = GrGeosetFromHandle(source);
    auto* g = new GrGeoset;
    g->AddRef();
    // The vertex block is shared and gains a reference, so a change to its bytes shows in both
    // sets. Indices and range arrays are separate copies, because each set frees its own and
    // GrGeosetSetIndices may alter one set alone.
    g->vertexBlock = src->vertexBlock;
    g->vertexBlock->AddRef();
    TakeOrCopy(g->indices, indices, indexCount, ownFlags & GR_GEOSET_OWN_INDICES, 128);
    g->vertexCount = src->vertexCount;
    g->stride = src->stride;
    g->rangeCount = src->rangeCount;
    g->matrixCount = src->matrixCount;
    for (TArray<u32>* a : {&g->rangeVertexCounts, &g->rangeMatrixCounts, &g->palette}) {
        const TArray<u32>& from = a == &g->rangeVertexCounts   ? src->rangeVertexCounts
                                  : a == &g->rangeMatrixCounts ? src->rangeMatrixCounts
                                                               : src->palette;
        a->SetCount(from.Count());
        if (from.Count())
            std::memcpy(a->Ptr(), from.Ptr(), from.Count() * 4);
    }
    return Handle(g);
}

// Makes a set with positions, normals and the given texture sets, for the caller to fill through
// the returned pointers. The format pointer leads into the block itself, but stride and byte size
// are fixed here, so a format written through it must have the same vertex size. The caller owns
// the one reference.
GrGeoset* GrGeosetCreateBlank(u32 vertexCount, u32 textureSets, u32 indexCount, void** vertices,
                              u32** format, u16** indices) {
    ASSERT(PropIsInteractive());
    GrVertexFormat f;
    u32 stride;
    GrVertexFormatMake(true, textureSets, 1, &f, &stride);
    auto* g = new GrGeoset;
    g->AddRef();
    auto* block = new GrGeosetVertexBlock;
    block->AddRef();
    g->vertexBlock = block;
    block->format = f;
    block->vertexCount = vertexCount;
    block->bytes.SetChunk(256);
    block->bytes.SetCount(ByteCount(vertexCount, stride));
    g->indices.SetChunk(128);
    g->indices.SetCount(indexCount);
    g->stride = stride;
    g->vertexCount = vertexCount;
    g->rangeCount = 1;
    g->rangeVertexCounts.SetCount(1);
    g->rangeVertexCounts[0] = vertexCount;
    u32 zero = 0;
    FillRanges(g->rangeMatrixCounts, g->palette, &g->matrixCount, 1, nullptr, 1, &zero);
    *vertices = block->bytes.Ptr();
    *format = &block->format;
    *indices = g->indices.Ptr();
    return g;
}

GrGeoset* GrGeosetFromHandle(HGrGeoset handle) {
    ASSERT(handle != nullptr);
    return static_cast<GrGeoset*>(GrIdFromHandle(GR_ID_GEOSET, handle));
}

void GrGeosetSetIndices(HGrGeoset handle, u32 indexCount, u16* indices, u32 newVertexCount,
                        u32 ownFlags) {
    GrGeoset* g = GrGeosetFromHandle(handle);
    TakeOrCopy(g->indices, indices, indexCount, ownFlags & GR_GEOSET_OWN_INDICES, 128);
    g->vertexCount = newVertexCount;
    // A range whose first vertex is exactly at the new count still counts.
    u32 ranges = 0, total = 0;
    // With range counts 10, 20, 30, a new count of 30 keeps three ranges and 29 keeps two; 0 still
    // keeps the first. The stored counts are not trimmed, so a later call with a larger vertex
    // count can bring ranges back.
    while (ranges < g->rangeVertexCounts.Count() && total <= newVertexCount)
        total += g->rangeVertexCounts[ranges++];
    g->rangeCount = ranges;
    GrIdRelease(GR_ID_GEOSET, g->IdNumber());
}

u32 GrGeosetGetRangeCount(const GrGeoset* g) {
    return g->rangeCount;
}

u32 GrGeosetGetIndexCount(const GrGeoset* g) {
    return g->indices.Count();
}

u32 GrGeosetGetMatrixCount(const GrGeoset* g) {
    return g->matrixCount;
}

u32 GrGeosetGetVertexCount(const GrGeoset* g) {
    return g->vertexCount;
}

u32 GrGeosetGetVertexBlockId(const GrGeoset* g) {
    return g->vertexBlock->IdNumber();
}

void GrGeosetGetIds(const GrGeoset* g, u32* geosetId, u32* blockId) {
    *geosetId = g->IdNumber();
    *blockId = g->vertexBlock->IdNumber();
}

void GrGeosetGetPalette(const GrGeoset* g, const u32** rangeMatrixCounts, const u32** palette) {
    *rangeMatrixCounts = g->rangeMatrixCounts.Ptr();
    *palette = g->palette.Ptr();
}

// Relies on vertices being stored in range order and on the position coming first in each vertex.
// out needs room for rangeCount bounds. After GrGeosetSetIndices the last range is still measured
// with its full stored count.
u32 GrGeosetComputeRangeBounds(const GrGeoset* g, GrBound* out) {
    const u8* p = g->vertexBlock->bytes.Ptr();
    for (u32 r = 0; r < g->rangeCount; ++r) {
        u32 n = g->rangeVertexCounts[r];
        GrBoundFromPoints(&out[r], n, reinterpret_cast<const float*>(p), g->stride);
        p += size_t(n) * g->stride;
    }
    return g->rangeCount;
}

void GrGeosetAppendTo(const GrGeoset* g, void* dstVertices, GrVertexFormat dstFormat,
                      u16* dstIndices, u32* vertexBase, u32* indexPos, const GrMatrix* matrix,
                      const GrMatrix* texMatrix) {
    const GrGeosetVertexBlock* b = g->vertexBlock;
    // The whole block is appended, even if the set's own vertex count is smaller. A null matrix
    // asks for no transform, but it must be valid when the block has a matrix index and the target
    // has none, as ConvertFvf then transforms anyway.
    ConvertFvfAt(dstVertices, *vertexBase, dstFormat, b->bytes.Ptr(), b->format, b->vertexCount,
                 matrix, matrix != nullptr);
    if (dstFormat & GR_FVF_TEX_MASK)
        GrVertexTransformTexCoords(dstVertices, *vertexBase, dstFormat, 0, b->vertexCount,
                                   texMatrix);
    // Indices are rebased to where the vertices landed, and the base and position move on
    // afterwards. With base 100 and 24 vertices, index 5 becomes 105 and the next set starts at
    // 124. Base plus index has to fit in 16 bits.
    for (u32 i = 0; i < g->indices.Count(); ++i)
        dstIndices[*indexPos + i] = u16(g->indices[i] + *vertexBase);
    *vertexBase += b->vertexCount;
    *indexPos += g->indices.Count();
}

namespace {

void WriteTexSet(const GrGeoset* g, void* dst, GrVertexFormat dstFormat, u32 dstStride,
                 const float uv[2], u32 set) {
    // Sets the source already has keep their converted coordinates. With one source set, set 0
    // returns here and set 1 is filled with uv. Since dst has no vertex base, it must point at
    // this geometry's first target vertex.
    if (GrVertexFormatTexSetCount(g->vertexBlock->format) >= set + 1)
        return;
    ASSERT_MSG(set < GrVertexFormatTexSetCount(dstFormat), "texture set missing in the target");
    u8* p = static_cast<u8*>(dst) + GrVertexFormatTexOffset(dstFormat, set);
    for (u32 i = 0; i < g->vertexBlock->vertexCount; ++i, p += dstStride)
        std::memcpy(p, uv, 8);
}

}  // namespace

void GrGeosetFillTexSet(const GrGeoset* g, void* dst, GrVertexFormat dstFormat, u32 dstStride,
                        const float uv[2], u32 set) {
    WriteTexSet(g, dst, dstFormat, dstStride, uv, set);
}

void GrGeosetZeroTexSet(const GrGeoset* g, void* dst, GrVertexFormat dstFormat, u32 dstStride,
                        u32 set) {
    const float zero[2] = {0, 0};
    WriteTexSet(g, dst, dstFormat, dstStride, zero, set);
}

GrDynamicGeometry::GrDynamicGeometry() {
    GrIdRegister(GR_ID_DYNAMIC_GEOMETRY, this);
}

GrDynamicGeometry::~GrDynamicGeometry() {
    rangeMatrixCounts.Free();
    palette.Free();
}

// The single palette entry also fixes matrixCount: index 7 gives 8.
void GrDynamicGeometryInit(GrDynamicGeometry* g, u32 matrixIndex) {
    GrDynamicGeometryInitRanges(g, 1, nullptr, 1, &matrixIndex);
}

void GrDynamicGeometryInitRanges(GrDynamicGeometry* g, u32 rangeCount,
                                 const u32* rangeMatrixCounts, u32 paletteCount,
                                 const u32* palette) {
    if (rangeCount == 0)
        rangeCount = 1;
    g->rangeCount = rangeCount;
    FillRanges(g->rangeMatrixCounts, g->palette, &g->matrixCount, rangeCount, rangeMatrixCounts,
               paletteCount, palette);
    // Initialising drops any bound set earlier, so the bound has to be set afterwards.
    GrBoundClear(&g->bound);
}

void GrDynamicGeometrySetBound(GrDynamicGeometry* g, const float min[3], const float max[3]) {
    bool inside = true;
    // A box reaching past a million units on any axis is treated as no bound at all. A NaN fails
    // the comparisons and clears the bound as well.
    for (u32 i = 0; i < 3; ++i)
        inside = inside && min[i] >= -1e6f && max[i] <= 1e6f;
    if (inside)
        GrBoundFromCorners(&g->bound, min, max);
    else
        GrBoundClear(&g->bound);
}

void GrDynamicGeometryClearBound(GrDynamicGeometry* g) {
    GrBoundClear(&g->bound);
}

void GrDynamicGeometryCopyBounds(const GrDynamicGeometry* g, GrBound* out) {
    // There is one bound for the whole geometry, repeated for each range; out needs rangeCount
    // places.
    for (u32 r = 0; r < g->rangeCount; ++r)
        out[r] = g->bound;
}

void GrDynamicGeometryPalette(const GrDynamicGeometry* g, const u32** rangeMatrixCounts,
                              const u32** palette) {
    *rangeMatrixCounts = g->rangeMatrixCounts.Ptr();
    *palette = g->palette.Ptr();
}

// Dynasets.
namespace {

// Dynamic geometry that keeps its data in arrays and copies it out on request. It ignores the
// matrices and the camera and reports pretransformed as 0, leaving the transform to the caller.
// The caller sizes its buffers from the getters, and the counts passed back must still agree.
class GrDynaset final : public GrDynamicGeometry {
public:
    GrVertexFormat GetVertexFormat() const override { return format; }
    u32 GetIndexCount() const override { return indices.Count(); }
    u32 GetVertexCount() const override { return vertexCount; }
    void OutputVertices(u32 n, void* vertices, GrVertexFormat f, u32 indexCount, u16* out,
                        const GrMatrix*, const GrMatrix*, u32* pretransformed, u32) override {
        ASSERT_MSG(f == format, "vertex format differs from the dynaset's");
        ASSERT(indexCount == indices.Count());
        ASSERT(n == vertexCount);
        if (n)
            std::memcpy(vertices, bytes.Ptr(), size_t(n) * stride);
        *pretransformed = 0;
        if (indexCount)
            std::memcpy(out, indices.Ptr(), size_t(indexCount) * 2);
    }
    ~GrDynaset() override {
        indices.Free();
        bytes.Free();
    }

    u32 indicesLocked = 0;
    u32 verticesLocked = 0;
    TArray<u16> indices;
    TArray<u8> bytes;
    u32 vertexCount = 0;
    GrVertexFormat format = 0;
    u32 stride = 0;
};

// The id type covers dynamic geometry in general, so the cast rests on the handle having come from
// GrDynasetCreate.
GrDynaset* Dynaset(HGrDynaset h) {
    ASSERT(h != nullptr);
    return static_cast<GrDynaset*>(GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, h));
}

}  // namespace

HGrDynaset GrDynasetCreate(GrVertexFormat format, u32 matrixIndex) {
    ASSERT(PropIsInteractive());
    auto* d = new GrDynaset;
    d->AddRef();
    GrDynamicGeometryInit(d, matrixIndex);
    d->format = format;
    d->stride = GrVertexFormatSize(format);
    // Set before the first SetCount, so the arrays grow in these steps from the start.
    d->indices.SetChunk(128);
    d->bytes.SetChunk(256);
    HGrDynaset h = HandleCreate(d, "HGrDynaset", kGeometryKey, nullptr, nullptr);
    d->Release();
    return h;
}

GrDynamicGeometry* GrDynasetFromHandle(HGrDynaset h) {
    return Dynaset(h);
}

// The new count takes effect at once, before the caller has written anything. The pointer is for
// use until the unlock, because a later lock with a larger count may move the array.
void* GrDynasetLockVertices(HGrDynaset h, u32 n) {
    GrDynaset* d = Dynaset(h);
    ASSERT_MSG(!d->verticesLocked, "dynaset vertices already locked");
    d->verticesLocked = 1;
    d->vertexCount = n;
    // Capacity grows by the array rule and never shrinks; lower bytes stay.
    d->bytes.SetCount(ByteCount(n, d->stride));
    return d->bytes.Ptr();
}

u32 GrDynasetUnlockVertices(HGrDynaset h, const float min[3], const float max[3]) {
    GrDynaset* d = Dynaset(h);
    ASSERT_MSG(d->verticesLocked, "dynaset vertices not locked");
    d->verticesLocked = 0;
    // The caller supplies the bound for what it has just written; it is not computed from the
    // vertices.
    GrDynamicGeometrySetBound(d, min, max);
    return 0;
}

u16* GrDynasetLockIndices(HGrDynaset h, u32 n) {
    GrDynaset* d = Dynaset(h);
    ASSERT_MSG(!d->indicesLocked, "dynaset indices already locked");
    d->indicesLocked = 1;
    d->indices.SetCount(n);
    return d->indices.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset h) {
    GrDynaset* d = Dynaset(h);
    ASSERT_MSG(d->indicesLocked, "dynaset indices not locked");
    d->indicesLocked = 0;
}

// Replaces the indices without using the lock. Zero frees the storage, while locking zero indices
// just sets the count. The source must not point into the dynaset's own array, which SetCount may
// move before the copy.
void GrDynasetSetIndices(HGrDynaset h, u32 n, const u16* indices) {
    GrDynaset* d = Dynaset(h);
    if (n == 0) {
        d->indices.Free();
        return;
    }
    d->indices.SetCount(n);
    std::memcpy(d->indices.Ptr(), indices, size_t(n) * 2);
}

void GrGeosetStartup() {
    GrDdiSetCallback(GR_CB_DYN_FORMAT, Proc(&CbFormat));
    GrDdiSetCallback(GR_CB_DYN_INDEX_COUNT, Proc(&CbIndexCount));
    GrDdiSetCallback(GR_CB_DYN_VERTEX_COUNT, Proc(&CbVertexCount));
    GrDdiSetCallback(GR_CB_DYN_OUTPUT, Proc(&CbOutput));
    GrDdiSetCallback(GR_CB_GEOSET_INDICES, Proc(&CbGeosetIndices));
    GrDdiSetCallback(GR_CB_GEOSET_VERTICES, Proc(&CbGeosetVertices));
}
