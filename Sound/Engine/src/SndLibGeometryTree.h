#pragma once
// The spatial tree behind occlusion: items (polygons, whole geometry objects)
// and internal nodes share one record. Placement works on integer keys and
// cells so that it needs only bit operations; the line query prunes every
// subtree whose box the clipped segment misses.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

enum : uint32_t {
    kSndLibGeoAxisMask = 0x3,
    kSndLibGeoItem = 0x4,
    kSndLibGeoBoundsValid = 0x8,
    kSndLibGeoChained = 0x10,
    kSndLibGeoFree = 0x20,
    kSndLibGeoInTree = 0x40,
    kSndLibGeoReleased = 0x400,
};

// An owner embeds the record in its item and finds itself from it in the
// query's callback.
struct SndLibGeoNode {
    float box[6] = {};  // x min, x max, y min, y max, z min, z max
    uint32_t flags = 0;
    uint32_t key = 0;  // a power of two
    uint32_t cell[3] = {};
    SndLibGeoNode* parent = nullptr;
    SndLibGeoNode* child[2] = {};
    SndLibGeoNode* next = nullptr;  // chain: sorted by ascending key
};

// Low byte 0 stops the query.
using SndLibGeoLineCallback = uint32_t (*)(SndLibGeoNode* item, void* user);

class SndLibGeometryTree {
public:
    // The tree covers `worldSize` around `origin` on each axis; positions
    // outside are clamped to its edge cells.
    SndLibGeometryTree(const float origin[3], float worldSize);
    // Frees the internal nodes; the items still in the tree must be alive.
    ~SndLibGeometryTree();
    SndLibGeometryTree(const SndLibGeometryTree&) = delete;
    SndLibGeometryTree& operator=(const SndLibGeometryTree&) = delete;

    // The item's box must be set. 42 when no node can be had for a split
    // (the item stays out of the tree).
    SndLibResult Insert(SndLibGeoNode* item);
    // After the item's box changed.
    SndLibResult Update(SndLibGeoNode* item);
    void Remove(SndLibGeoNode* item);
    void OverallBounds(float box[6]) const;
    // 1 when it ran to the end, 0 when a callback stopped it.
    int LineQuery(SndLibGeoLineCallback callback, void* user, const float start[3], const float end[3]) const;

    SndLibGeoNode* Root() const { return m_root; }
    void ComputeKeyAndCell(const float box[6], uint32_t* key, uint32_t cell[3]) const;

private:
    SndLibResult InsertFrom(SndLibGeoNode* start, SndLibGeoNode* item);
    void ChainJoin(SndLibGeoNode* owner, SndLibGeoNode* item);
    void ReplaceInPlace(SndLibGeoNode* old, SndLibGeoNode* repl);
    SndLibResult ReinsertChain(SndLibGeoNode* first, SndLibGeoNode* from);
    void RefreshBounds(SndLibGeoNode* from);
    SndLibGeoNode* TakeNode();
    void FreeNode(SndLibGeoNode* n);
    void FreeInternal(SndLibGeoNode* n);
    int Visit(const SndLibGeoNode* n, SndLibGeoLineCallback callback, void* user, float a[3], float b[3]) const;

    SndLibGeoNode* m_root = nullptr;
    float m_origin[3];
    float m_scale;
    SndLibGeoNode* m_free = nullptr;
};
