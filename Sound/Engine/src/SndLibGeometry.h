#pragma once
// The system's geometry: objects of polygons, each with its own polygon tree
// in its own frame, and a tree of the objects' world boxes. Changes wait in
// lists until the next line test.
#include <cstdint>

#include "Sound/Engine/src/SndLibGeometryOcclusion.h"
#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibGeometryManager;

struct SndLibGeoObject {
    SndLibGeoNode node;  // first: the manager's tree hands it back
    // Local to world: world = matrix x local + position (rows of 3).
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    SndLibGeometryTree* polygons = nullptr;
    SndLibGeoPolygon** polygonList = nullptr;
    int32_t polygonCount = 0;
    int32_t polygonCapacity = 0;
    SndLibListNode pendingNode;  // in the manager's waiting list
    SndLibListNode objectNode;   // in the manager's list of objects
    bool* polygonPending = nullptr;  // one per polygon
    SndLibGeometryManager* manager = nullptr;
};

class SndLibGeometryManager {
public:
    explicit SndLibGeometryManager(float worldSize = 1000.0f);
    ~SndLibGeometryManager();
    SndLibGeometryManager(const SndLibGeometryManager&) = delete;
    SndLibGeometryManager& operator=(const SndLibGeometryManager&) = delete;

    // 37 for a count below 1; 42 without memory.
    SndLibResult CreateObject(int32_t maxPolygons, SndLibGeoObject** object);
    void ReleaseObject(SndLibGeoObject* object);
    // `vertices`: x, y, z per vertex in the object's frame. 37 for fewer than
    // 3 vertices or occlusions outside 0..1, 41 when the object is full.
    SndLibResult AddPolygon(SndLibGeoObject* object, float directOcclusion, float reverbOcclusion, bool doubleSided,
                            const float* vertices, int32_t vertexCount, int32_t* index);
    // `matrix`: local to world, rows of 3; null leaves it.
    SndLibResult SetTransform(SndLibGeoObject* object, const float matrix[9], const float position[3]);

    // Applies the waiting updates first.
    void LineOcclusion(const float from[3], const float to[3], float* directOcclusion, float* reverbOcclusion);
    void ApplyPending();

    bool m_changed = false;  // cleared by every system update

private:
    void UpdateObject(SndLibGeoObject* object);
    void MarkPending(SndLibGeoObject* object);

    SndLibGeometryTree m_tree;
    SndLibListNode m_pending;
    SndLibListNode m_objects;
};
