#pragma once
// Occlusion of a line by the polygons of a geometry tree: each wall crossed
// lets through (1 - its occlusion) of the direct and of the reverb sound.
#include <cstdint>
#include <vector>

#include "Sound/Engine/src/SndLibGeometryTree.h"

enum : uint8_t {
    kSndLibPolygonDoubleSided = 0x01,
    kSndLibPolygonDegenerate = 0x02,
};

struct SndLibGeoPolygon {
    SndLibGeoNode node;  // first: the tree hands it back
    float normal[3] = {};
    float distance = 0;
    uint8_t flags = 0;
    float directOcclusion = 0;
    float reverbOcclusion = 0;
    std::vector<float> vertices;  // x, y, z per vertex
};

struct SndLibGeoLine {
    float from[3];
    float to[3];
    float direct = 1.0f;
    float reverb = 1.0f;
};

// Plane and box from the vertices: Newell's normal, the box widened on every
// axis by 1 percent of its largest extent.
void SndLibGeoPolygonUpdate(SndLibGeoPolygon* polygon);
// Applies the polygon to the line when the line crosses it.
void SndLibGeoPolygonTest(const SndLibGeoPolygon& polygon, SndLibGeoLine* line);
// The walk over `tree` (holding polygons) stops once both transmissions are
// below 0.05. Gives 1 - transmission for the direct and the reverb sound.
void SndLibGeoLineOcclusion(const SndLibGeometryTree& tree, const float from[3], const float to[3],
                            float* directOcclusion, float* reverbOcclusion);
// Runs `line` (in the tree's frame) through the polygons of `tree`; 0 when
// both transmissions fell below 0.05 and the walk stopped.
int SndLibGeoLineWalk(const SndLibGeometryTree& tree, SndLibGeoLine* line);
