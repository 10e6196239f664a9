#pragma once
// What a device record holds for its buffer heap and the draw state's
// bindings, in both back ends, and the Direct3D 9 light table entry.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

template <class T>
struct DxBufferHeap;
template <class T>
struct DxBufferBlock;
template <class T>
struct DxBufferAllocT;

// A geoset's uploaded indices, by geoset id.
template <class T>
struct DxGeosetEntry {
    DxBufferAllocT<T>* indices;
    u32 vertexCount;
};
// A vertex block's uploaded vertices, by vertex-block id.
template <class T>
struct DxBlockEntry {
    DxBufferAllocT<T>* vertices;
    u32 code;
    u32 pretransformed;
    u32 blending;  // older back end: indexed vertex blending
};

template <class T>
struct DxGeoState {
    DxBufferHeap<T>* heap;  // null until the first upload
    u32 inBatch;            // set by the draw-batch code while it runs
    // The draw state's remembered bindings.
    DxBufferBlock<T>* indexBlock;
    DxBufferBlock<T>* vertexBlock;
    u32 stride;
    u32 vertexCode;
    // The upload caches, freed with the heap.
    TArray<DxGeosetEntry<T>> geosets;
    TArray<DxBlockEntry<T>> blocks;
};

// One light of the Direct3D 9 table as the draw code turns it into constants.
struct Dx9LightEntry {
    u32 kind;  // 0 directional, 1 point
    float vector[3];
    float color[4];   // red, green, blue, 0
    float color2[4];  // red, green, blue, 0
    float invRange;   // 32 / rangeFar
    float range;      // rangeFar, at most 1e19
};
static_assert(sizeof(Dx9LightEntry) == 14 * 4);
