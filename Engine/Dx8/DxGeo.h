/*
 * Turns a draw command into a pair of heap allocations, vertices and indices, that the draw can
 * bind. For geosets the two halves are looked up apart, vertices by block id and indices by
 * geometry id, and just the missing half is rebuilt. Depth-sorted indices and vertices skinned on
 * the CPU hold for one draw, so they go into transient allocations and never enter the tables. An
 * entry must be emptied before its half is rebuilt; the build functions stop fatally on a filled
 * one.
 */
#pragma once
// Geometry into the buffer heap, written once for both back ends: geosets
// converted once into the device's format and kept per id, dynamic
// geometry written by its owner into transient allocations for every draw,
// the depth sort of transparent geosets' triangles, and release by id.
//
// The platform's structured exception guard has no equivalent here: before
// converting or copying, the source must hold what is read and the
// allocation what is written; a mismatch takes the report path instead.
#include <cstring>
#include <utility>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxBuffer.h"
#include "Engine/Dx8/DxFvf.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"

u32 Dx9FvfFromFormat(GrVertexFormat format);

// Callbacks 39 and 40.
constexpr u32 DX_CB_DEPTH_PLANES = 39;
constexpr u32 DX_CB_PART_MATRICES = 40;
using DxCbDepthPlanes = void (*)(u32 viewId, u32 modelId, u32 part, const float (**out)[4]);
using DxCbPartMatrices = void (*)(u32 modelId, u32 part, const GrMatrix** out);
using DxCbComputeDepths = void (*)(float* out, const void* vertices, GrVertexFormat format, u32 count,
                                   const float (*planes)[4]);
using DxCbConvertSimple = void (*)(void* dst, GrVertexFormat dstFormat, const void* src, GrVertexFormat srcFormat,
                                   u32 count, const GrMatrix* palette);

// The union of the three sort bits. When several are set, the sort takes MIN first, then SUM, then
// MAX.
constexpr u32 DX_SORT_BITS = 0xE0000;
constexpr u32 DX_SORT_MIN = 0x20000, DX_SORT_SUM = 0x40000, DX_SORT_MAX = 0x80000;
// Exclusive bound on the largest matrix index: a block that reaches index 6 may stay with the
// device, one that reaches 7 is skinned in software.
constexpr u32 DX_OLDER_SKIN_LIMIT = 7;
constexpr u32 DX_CAPS_OLDER_HW_TNL = 0x100000;

// The result of an upload. Either pointer may be null, after a failed allocation or, for indices,
// when there are none.
template <class T>
struct DxUpload {
    u32 pretransformed;
    u32 code;
    DxBufferAllocT<T>* vertices;
    DxBufferAllocT<T>* indices;
    u32 vertexCount;
    u32 blending;  // older back end: indexed vertex blending
};

template <class T>
const GrDdiCallbacks* DxGeoCallbacks() {
    return &DxS<T>().callbacks;
}
template <class Fn, class T>
Fn DxGeoCb(u32 slot) {
    return GrDdiCallback<Fn>(DxGeoCallbacks<T>(), slot);
}

// One triangle while sorting: its key and its three indices.
struct DxTri {
    float key;
    u16 v[3];
};
// 4 bytes of key, 6 of indices and 2 of padding; the copy back after sorting takes just the 6
// index bytes.
static_assert(sizeof(DxTri) == 12);

// Process-wide: the scratch arrays of the sort and the report flag.
template <class T>
struct DxGeoScratch {
    TArray<float> depths;
    TArray<DxTri> tris;
    bool reported = false;
    DxGeoScratch() {
        depths.SetChunk(64);
        tris.SetChunk(64);
    }
};
template <class T>
DxGeoScratch<T>& DxGeoS() {
    static DxGeoScratch<T> s;
    return s;
}

template <class T>
void DxBufferReportException(bool transient, bool dynamic, bool vertices, const void* address, u32 bytes) {
    // Only the first mismatch is logged, later ones return silently. The caller carries on with an
    // allocation that was not filled, and does not keep it in the tables.
    DxGeoScratch<T>& s = DxGeoS<T>();
    if (s.reported)
        return;
    s.reported = true;
    // The low word of the address: the message keeps its 32-bit shape.
    LogPrintfA(2, "Exception while outputting %s %s %s to 0x%08x size %u.\n", transient ? "dynamic" : "static",
               dynamic ? "dynaset" : "geoset", vertices ? "vertices" : "indices",
               u32(reinterpret_cast<uintptr_t>(address)), bytes);
}

// Test hook: the report may be logged again.
template <class T>
void DxBufferForgetException() {
    DxGeoS<T>().reported = false;
}

template <class T>
void DxGeoCodeAndStride(GrVertexFormat format, u32* code, u32* stride) {
    // The older back end measures the code itself, the newer one the engine format. Both must be
    // given the destination format, since the stride sizes the allocation.
    if constexpr (T::kDx9) {
        *code = Dx9FvfFromFormat(format);
        *stride = GrVertexFormatSize(format);
    } else {
        *code = DxFvfFromFormat(format);
        *stride = DxFvfSize(*code);
    }
}


// a goes before b: farther first, then ascending indices.
inline bool DxTriBefore(const DxTri& a, const DxTri& b) {
    if (a.key != b.key)
        return a.key > b.key;
    // Packs the three indices into one 48-bit number, so (1, 2, 3) becomes 0x000100020003. Equal
    // keys thus get a fixed order, which the quicksort, not being stable, would not give by
    // itself.
    const u64 x = u64(a.v[0]) << 32 | u64(a.v[1]) << 16 | a.v[2];
    const u64 y = u64(b.v[0]) << 32 | u64(b.v[1]) << 16 | b.v[2];
    return x < y;
}

// Sorts t[0, count) without recursion: the larger part waits on a stack of
// at most 32 ranges, the smaller goes on.
inline void DxTriQuickSort(DxTri* t, u32 count) {
    struct Range {
        // Signed and 64 bits wide: an empty array starts with hi = -1, and j - 1 may drop below 0.
        i64 lo, hi;
    } stack[32];
    u32 top = 0;
    i64 lo = 0, hi = i64(count) - 1;
    for (;;) {
        if (lo < hi) {
            // The middle element as pivot keeps input that is already in order, or nearly so, from
            // splitting into one long and one empty part.
            std::swap(t[lo], t[lo + (hi - lo) / 2]);
            const DxTri pivot = t[lo];
            i64 i = lo + 1, j = hi;
            for (;;) {
                // Both scans stop at an element equal to the pivot, so runs of equal triangles are
                // shared between the two sides. The i <= j test keeps the scans inside the range.
                while (i <= j && DxTriBefore(t[i], pivot))
                    ++i;
                while (i <= j && DxTriBefore(pivot, t[j]))
                    --j;
                if (i >= j)
                    break;
                std::swap(t[i], t[j]);
                ++i;
                --j;
            }
            // Here t[j] does not sort after the pivot, so this swap puts the pivot in its final
            // place. Both remaining parts leave it out, and the ranges shrink with each round.
            std::swap(t[lo], t[j]);
            ASSERT_MSG(top < 32, "sort stack full");
            // Going on with the smaller part at least halves the range per push, so 1000 triangles
            // never have more than 9 ranges waiting and 32 slots suffice for any u32 count. Going
            // on with the larger part would break that bound.
            if (j - 1 - lo > hi - (j + 1)) {
                stack[top++] = {lo, j - 1};
                lo = j + 1;
            } else {
                stack[top++] = {j + 1, hi};
                hi = j - 1;
            }
            continue;
        }
        if (!top)
            return;
        --top;
        lo = stack[top].lo, hi = stack[top].hi;
    }
}

template <class T>
void DxBufferSortTriangles(u32 vertexBlockId, u32 viewId, u32 modelId, u32 part, u32 drawFlags, u32 vertexCount,
                           u32 indexCount, u16* indices) {
    if (!(drawFlags & DX_SORT_BITS))
        DxBufferFatal<T>("triangle sort without a sort bit", __LINE__);
    // Indices beyond the last whole triangle stay where they are: 8 indices give 2 triangles and
    // leave the last two untouched.
    const u32 tris = indexCount / 3;
    if (tris < 2)
        return;
    u32 count = 0, format = 0;
    const void* bytes = nullptr;
    // The depths cover the whole vertex block, so the indices are checked against the block's
    // count and not against the vertexCount argument.
    DxGeoCb<GrCbGeosetVertices, T>(GR_CB_GEOSET_VERTICES)(vertexBlockId, &count, &bytes, &format);
    const float(*planes)[4] = nullptr;
    DxGeoCb<DxCbDepthPlanes, T>(DX_CB_DEPTH_PLANES)(viewId, modelId, part, &planes);
    DxGeoScratch<T>& s = DxGeoS<T>();
    s.depths.GrowTo(count, count);
    DxGeoCb<DxCbComputeDepths, T>(GR_CB_COMPUTE_DEPTHS)(s.depths.Count() ? &s.depths[0] : nullptr, bytes, format,
                                                          count, planes);
    (void)vertexCount;
    s.tris.GrowTo(tris, tris);
    const float* d = &s.depths[0];
    for (u32 t = 0; t < tris; ++t) {
        const u16* v = indices + t * 3;
        // Checked before the depths are read, as a larger index would read past the array.
        for (u32 k = 0; k < 3; ++k)
            if (v[k] >= count)
                DxBufferFatal<T>("geoset index beyond its vertices", __LINE__);
        const float a = d[v[0]], b = d[v[1]], c = d[v[2]];
        float key;
        // Depths 2, 5 and 9 give key 2 for MIN, 16 for SUM and 9 for MAX; the larger key is drawn
        // earlier.
        if (drawFlags & DX_SORT_MIN)
            key = a < b ? (a < c ? a : c) : (b < c ? b : c);
        else if (drawFlags & DX_SORT_SUM)
            key = a + b + c;
        else
            key = a > b ? (a > c ? a : c) : (b > c ? b : c);
        // The indices are copied along with the key, so writing the sorted order back cannot
        // overwrite a triangle still to be read.
        s.tris[t] = {key, {v[0], v[1], v[2]}};
    }
    DxTriQuickSort(&s.tris[0], tris);
    for (u32 t = 0; t < tris; ++t)
        std::memcpy(indices + t * 3, s.tris[t].v, 6);
}

template <class T>
void DxGeoCheckCached(const DxBufferAllocT<T>* a, bool vertex) {
    DxBufferCheckMagic<T>(a, __LINE__);
    // A vertex code of 0 marks an index allocation, any other value a vertex allocation.
    if (vertex ? !a->vertexCode : a->vertexCode != 0)
        DxBufferFatal<T>("cached allocation of the wrong kind", __LINE__);
}

// Chooses the destination format, decides whether the device or the CPU applies the bones, then
// converts the vertices. Only a block that was completely converted and is not skinned on the CPU
// enters the table.
template <class T>
void DxGeoBuildVertices(typename T::Device* dev, u32 programFlags, const GrDdiCmdDraw* d, u32 geosetVertexCount,
                        DxUpload<T>* out) {
    u32 blockCount = 0, src = 0;
    const void* bytes = nullptr;
    DxGeoCb<GrCbGeosetVertices, T>(GR_CB_GEOSET_VERTICES)(d->vertexBlockId, &blockCount, &bytes, &src);
    GrVertexFormat dst = src;
    // DxFvfFromFormat stops fatally on these bits, so they have to go before the code is made.
    if constexpr (!T::kDx9)
        dst &= ~u32(GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME);
    // Flag 0x80000 adds a normal only if the source has no colour; 0x100000 adds one in either
    // case.
    if ((programFlags & 0x80000) && !(src & GR_FVF_COLOR))
        dst |= GR_FVF_NORMAL;
    if (programFlags & 0x100000)
        dst |= GR_FVF_NORMAL;
    if constexpr (T::kDx9) {
        const u32 frame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
        // The packed frame replaces the three separate vectors, unless the source is already
        // packed and lacks one of them.
        if ((programFlags & 0x200000) && (!(src & GR_FVF_PACKED_FRAME) || (src & frame) == frame))
            dst = (dst & ~frame) | GR_FVF_PACKED_FRAME;
    }
    const u32 srcStride = GrVertexFormatSize(src);
    bool software = false;
    u32 blending = 0;
    if (dst & GR_FVF_MATRIX_INDEX) {
        // The largest index of the block: one vertex above the palette is
        // enough to make the device read bones it does not have.
        u32 limit = 0;
        // The index word follows the 12-byte position if there is one. All 32 bits are compared,
        // so anything in the upper bytes also counts towards the limit.
        const u32 at = (src & GR_FVF_POSITION) ? 12 : 0;
        for (u32 i = 0; i < blockCount; ++i) {
            u32 word;
            std::memcpy(&word, static_cast<const u8*>(bytes) + u64(i) * srcStride + at, 4);
            limit = word > limit ? word : limit;
        }
        const typename T::Adapter& adapter = dev->adapter;
        bool keep;
        if constexpr (T::kDx9)
            keep = !(adapter.compatFlags & T::Compat(DX_COMPAT_NO_SKINNING)) && limit < dev->vsMatrixCount;
        else
            keep = (adapter.capsFlags & DX_CAPS_OLDER_HW_TNL) &&
                   !(adapter.compatFlags & T::Compat(DX_COMPAT_NO_SKINNING)) && limit < DX_OLDER_SKIN_LIMIT;
        if (keep) {
            blending = T::kDx9 ? 0 : 1;
        } else {
            // Without the index bit the conversion has to apply the palette itself. The result
            // fits only this model's current matrices, hence the transient allocation.
            dst &= ~u32(GR_FVF_MATRIX_INDEX);
            software = true;
        }
    }
    const bool pretransformed = (src & GR_FVF_MATRIX_INDEX) && !(dst & GR_FVF_MATRIX_INDEX);
    const GrMatrix* palette = nullptr;
    if (pretransformed)
        DxGeoCb<DxCbPartMatrices, T>(DX_CB_PART_MATRICES)(d->modelId, d->partIndex, &palette);
    u32 code = 0, stride = 0;
    DxGeoCodeAndStride<T>(dst, &code, &stride);
    // A kept block is found again by block id, perhaps for another geoset, so it must hold all its
    // vertices. A transient one needs only this geoset's: 200 of a block of 1000, for example.
    const u32 count = software ? geosetVertexCount : blockCount;
    DxBufferAllocT<T>* a = DxBufferAllocVertices<T>(dev, code, stride, count, nullptr, software);
    bool done = false;
    if (a) {
        if (void* p = DxBufferLock<T>(dev, a)) {
            // The source must hold every vertex read, the allocation every
            // vertex written.
            if (count > blockCount || u64(count) * stride != a->bytes)
                DxBufferReportException<T>(software, false, true, p, a->bytes);
            else {
                DxGeoCb<DxCbConvertSimple, T>(GR_CB_CONVERT_SIMPLE)(p, dst, bytes, src, count, palette);
                done = true;
            }
            DxBufferUnlock<T>(a);
        }
    }
    DxBlockEntry<T>& e = dev->geo.blocks[d->vertexBlockId];
    if (!software && a && done) {
        DxGeoCb<GrCbMarkUsed, T>(GR_CB_MARK_USED)(dev->index, 5, d->vertexBlockId);
        e = {a, code, pretransformed ? 1u : 0u, blending};
    } else {
        // The caller emptied the entry before asking for a rebuild; a filled one would mean an
        // allocation nobody retires.
        if (e.vertices)
            DxBufferFatal<T>("vertex cache entry left filled", __LINE__);
        // Not kept: freed at the end of the frame after this draw.
        if (a && !software)
            DxBufferRetire<T>(dev, a);
    }
    out->vertices = a;
    out->code = code;
    out->pretransformed = pretransformed ? 1 : 0;
    out->blending = blending;
}

// Copies the indices into a new allocation, sorting them first if asked. Sorted ones are never
// kept, because their order depends on the view.
template <class T>
void DxGeoBuildIndices(typename T::Device* dev, const GrDdiCmdDraw* d, bool sorted, u32 indexCount,
                       const u16* indices, u32 vertexCount, DxUpload<T>* out) {
    // The sort works in place, so the array that the index callback handed out is itself
    // reordered, and the next sort starts from that order.
    if (sorted)
        DxBufferSortTriangles<T>(d->vertexBlockId, d->viewId, d->modelId, d->partIndex, d->drawFlags, vertexCount,
                                 indexCount, const_cast<u16*>(indices));
    DxBufferAllocT<T>* a = indexCount ? DxBufferAllocIndices<T>(dev, indexCount, sorted) : nullptr;
    bool done = false;
    if (a) {
        if (void* p = DxBufferLock<T>(dev, a)) {
            if (!indices || a->bytes != u64(indexCount) * 2)
                DxBufferReportException<T>(sorted, false, false, p, a->bytes);
            else {
                std::memcpy(p, indices, size_t(indexCount) * 2);
                done = true;
            }
            DxBufferUnlock<T>(a);
        }
    }
    DxGeosetEntry<T>& e = dev->geo.geosets[d->geometryId];
    if (!sorted && a && done) {
        DxGeoCb<GrCbMarkUsed, T>(GR_CB_MARK_USED)(dev->index, 4, d->geometryId);
        // The vertex count is kept as well, so that a later draw with both halves cached needs no
        // index callback.
        e = {a, vertexCount};
    } else {
        if (e.indices)
            DxBufferFatal<T>("index cache entry left filled", __LINE__);
        if (a && !sorted)
            DxBufferRetire<T>(dev, a);
    }
    out->indices = a;
}

// Makes the table long enough for id and zeroes the new entries, as a null pointer means empty.
// With 4 entries, id 9 extends it to 10 and clears entries 4 to 9.
template <class E>
void DxGeoGrow(TArray<E>& a, u32 id) {
    ASSERT_MSG(id < 0x01000000u, "geometry id out of range");
    if (u64(id) + 1 > a.Count()) {
        const u32 old = a.Count();
        a.SetCount(id + 1);
        std::memset(&a[old], 0, sizeof(E) * (id + 1 - old));
    }
}

template <class T>
DxUpload<T> DxBufferUploadGeoset(typename T::Device* dev, u32 programFlags, const GrDdiCmdDraw* d) {
    DxUpload<T> out{};
    DxBufferHeapGet<T>(dev);
    DxGeoState<T>& g = dev->geo;
    // Both tables get their size before references into them are taken below.
    DxGeoGrow(g.geosets, d->geometryId);
    DxGeoGrow(g.blocks, d->vertexBlockId);

    bool needVertices = true;
    DxBlockEntry<T>& be = g.blocks[d->vertexBlockId];
    if (be.vertices) {
        DxGeoCheckCached<T>(be.vertices, true);
        // Kept vertices are reused with the code chosen when they were built; programFlags matter
        // only for a rebuild. An allocation without an owner is retired and its entry cleared.
        if (be.vertices->Owner()) {
            out.vertices = be.vertices;
            out.code = be.code;
            out.pretransformed = be.pretransformed;
            out.blending = be.blending;
            needVertices = false;
        } else {
            DxBufferRetire<T>(dev, be.vertices);
            be = {};
        }
    }
    const bool sorted = (d->drawFlags & DX_SORT_BITS) != 0;
    bool needIndices = true;
    DxGeosetEntry<T>& ge = g.geosets[d->geometryId];
    if (ge.indices) {
        DxGeoCheckCached<T>(ge.indices, false);
        // A sorted draw gives up even good kept indices, since the rebuild needs an empty entry.
        // The next unsorted draw of this geoset builds them again.
        if (ge.indices->Owner() && !sorted) {
            out.indices = ge.indices;
            out.vertexCount = ge.vertexCount;
            needIndices = false;
        } else {
            DxBufferRetire<T>(dev, ge.indices);
            ge = {};
        }
    }
    if (needVertices || needIndices) {
        u32 indexCount = 0, vertexCount = 0;
        const u16* indices = nullptr;
        // Called even if only the vertices are missing, because software skinning takes its vertex
        // count from here.
        DxGeoCb<GrCbGeosetIndices, T>(GR_CB_GEOSET_INDICES)(d->geometryId, &indexCount, &indices, &vertexCount);
        out.vertexCount = vertexCount;
        if (needVertices)
            DxGeoBuildVertices<T>(dev, programFlags, d, vertexCount, &out);
        if (needIndices)
            DxGeoBuildIndices<T>(dev, d, sorted, indexCount, indices, vertexCount, &out);
    }
    if (out.vertices) {
        // Counts what the allocation holds, not what the draw uses: 3600 bytes at stride 36 are
        // 100 vertices.
        const u32 n = out.vertices->bytes / out.vertices->stride;
        DxGeoCb<GrCbPerfAddCounter, T>(GR_CB_PERF_ADD_COUNTER)(out.pretransformed ? 15 : 14, n);
    }
    return out;
}

// Keeps nothing: both allocations are transient, and the owner of the geometry writes them anew
// for each draw.
template <class T>
DxUpload<T> DxBufferUploadDynamic(typename T::Device* dev, const GrDdiCmdDraw* d) {
    DxUpload<T> out{};
    DxBufferHeapGet<T>(dev);
    const u32 id = d->geometryId;
    const GrVertexFormat format = DxGeoCb<GrCbDynCount, T>(GR_CB_DYN_FORMAT)(id);
    const u32 vertexCount = DxGeoCb<GrCbDynCount, T>(GR_CB_DYN_VERTEX_COUNT)(id);
    u32 code = 0, stride = 0;
    DxGeoCodeAndStride<T>(format, &code, &stride);
    DxBufferAllocT<T>* va = DxBufferAllocVertices<T>(dev, code, stride, vertexCount, nullptr, true);
    void* vp = va ? DxBufferLock<T>(dev, va) : nullptr;
    const GrMatrix* palette = nullptr;
    DxGeoCb<DxCbPartMatrices, T>(DX_CB_PART_MATRICES)(d->modelId, d->partIndex, &palette);
    const u32 indexCount = DxGeoCb<GrCbDynCount, T>(GR_CB_DYN_INDEX_COUNT)(id);
    DxBufferAllocT<T>* ia = indexCount ? DxBufferAllocIndices<T>(dev, indexCount, true) : nullptr;
    void* ip = ia ? DxBufferLock<T>(dev, ia) : nullptr;
    u32 pretransformed = 0;
    // The owner writes only when every buffer it needs is locked; with no indices a null index
    // pointer is allowed. If it is not called, pretransformed stays 0.
    if (vp && (!indexCount || ip))
        DxGeoCb<GrCbDynOutput, T>(GR_CB_DYN_OUTPUT)(vertexCount, vp, format, indexCount, static_cast<u16*>(ip), id,
                                                    d->viewId, palette, &pretransformed, d->drawFlags);
    // Each buffer is unlocked on its own, as one may be locked while the other failed.
    if (ip)
        DxBufferUnlock<T>(ia);
    if (vp)
        DxBufferUnlock<T>(va);
    out.pretransformed = pretransformed;
    out.code = code;
    out.vertices = va;
    out.indices = ia;
    out.vertexCount = vertexCount;
    return out;
}

// Empties a released id's slot and retires what it held.
template <class T>
void DxBufferReleaseSlot(typename T::Device* dev, DxBufferAllocT<T>** slot) {
    DxBufferAllocT<T>* a = *slot;
    *slot = nullptr;
    // Without a heap there is nothing to retire into, and clearing the slot is all that happens.
    if (a && dev->geo.heap)
        DxBufferRetire<T>(dev, a);
}

// Opcode 28 for geosets and vertex blocks.
template <class T>
void DxBufferReleaseGeoset(typename T::Device* dev, u32 id) {
    // The table grows only on upload, so an id past its end was never uploaded and has nothing to
    // release.
    if (!dev || id >= dev->geo.geosets.Count())
        return;
    DxBufferReleaseSlot<T>(dev, &dev->geo.geosets[id].indices);
}

template <class T>
void DxBufferReleaseVertexBlock(typename T::Device* dev, u32 id) {
    if (!dev || id >= dev->geo.blocks.Count())
        return;
    // The entry's other fields keep their old values; the null pointer alone marks it empty, and
    // the next build overwrites them.
    DxBufferReleaseSlot<T>(dev, &dev->geo.blocks[id].vertices);
}
