/*
 * Works out how much of the direct and the reverb sound gets past the polygons between two points.
 * SndLibGeoPolygonUpdate must have set a polygon's plane and box before the tree reads the box or
 * a line is tested. The tree then hands candidates to a local callback, which multiplies what each
 * crossed polygon lets through into the two transmissions carried by the line.
 */
#include "Sound/Engine/src/SndLibGeometryOcclusion.h"

#include <cmath>
#include <cstddef>

namespace {

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

uint32_t Visit(SndLibGeoNode* item, void* user) {
    SndLibGeoLine* line = static_cast<SndLibGeoLine*>(user);
    SndLibGeoPolygonTest(*reinterpret_cast<SndLibGeoPolygon*>(item), line);
    // Two walls of occlusion 0.8 leave 0.2 x 0.2 = 0.04; once both values are that low, the 0 ends
    // the walk.
    return line->direct < 0.05f && line->reverb < 0.05f ? 0u : 1u;
}

}  // namespace

static_assert(offsetof(SndLibGeoPolygon, node) == 0);

void SndLibGeoPolygonUpdate(SndLibGeoPolygon* p) {
    const size_t n = p->vertices.size() / 3;
    float normal[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const float* a = &p->vertices[3 * i];
        const float* b = &p->vertices[3 * ((i + 1) % n)];
        // An outline that runs counter-clockwise gets its normal toward the viewer: the square
        // (0,0), (1,0), (1,1), (0,1) sums to z = 2, twice its area.
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const float length = std::sqrt(Dot(normal, normal));
    if (n < 3 || !(length > 0.0f)) {
        p->flags |= kSndLibPolygonDegenerate;
        p->normal[0] = p->normal[1] = p->normal[2] = 0.0f;
    } else {
        p->flags &= uint8_t(~kSndLibPolygonDegenerate);
        for (int k = 0; k < 3; ++k)
            p->normal[k] = normal[k] / length;
    }
    p->distance = n ? Dot(p->normal, &p->vertices[0]) : 0.0f;
    float* box = p->node.box;
    for (int k = 0; k < 3; ++k) {
        box[2 * k] = n ? p->vertices[size_t(k)] : 0.0f;
        box[2 * k + 1] = box[2 * k];
    }
    for (size_t i = 1; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const float v = p->vertices[3 * i + size_t(k)];
            box[2 * k] = std::fmin(box[2 * k], v);
            box[2 * k + 1] = std::fmax(box[2 * k + 1], v);
        }
    float extent = 0.0f;
    for (int k = 0; k < 3; ++k)
        extent = std::fmax(extent, box[2 * k + 1] - box[2 * k]);
    // A flat wall facing an axis has a box without thickness, which rounding could make a line
    // miss. A 10 x 4 wall at z = 0 gets z from -0.1 to 0.1.
    for (int k = 0; k < 3; ++k) {
        box[2 * k] -= extent * 0.01f;
        box[2 * k + 1] += extent * 0.01f;
    }
}

void SndLibGeoPolygonTest(const SndLibGeoPolygon& p, SndLibGeoLine* line) {
    if (p.flags & kSndLibPolygonDegenerate)
        return;
    const float e = Dot(p.normal, line->from) - p.distance;
    const float a = Dot(p.normal, line->to) - p.distance;
    if (e >= 0.0f && a >= 0.0f)
        return;
    if (e <= 0.0f && a <= 0.0f)
        return;
    // A single-sided polygon counts only for lines that start behind it and cross along its
    // normal.
    if (e > 0.0f && !(p.flags & kSndLibPolygonDoubleSided))
        return;
    // The two distances have strictly opposite signs here, so the divisor is not 0: -1 and 3 give
    // t = 0.25.
    const float t = e / (e - a);
    float point[3];
    for (int k = 0; k < 3; ++k)
        point[k] = line->from[k] + t * (line->to[k] - line->from[k]);
    const size_t n = p.vertices.size() / 3;
    for (size_t i = 0; i < n; ++i) {
        const float* v = &p.vertices[3 * i];
        const float* w = &p.vertices[3 * ((i + 1) % n)];
        const float edge[3] = {w[0] - v[0], w[1] - v[1], w[2] - v[2]};
        // Edge x normal points out of the outline, so a positive product puts the point beyond
        // that edge. A point on the edge still hits. The outline must be convex for this test.
        const float c[3] = {edge[1] * p.normal[2] - edge[2] * p.normal[1],
                            edge[2] * p.normal[0] - edge[0] * p.normal[2],
                            edge[0] * p.normal[1] - edge[1] * p.normal[0]};
        const float rel[3] = {point[0] - v[0], point[1] - v[1], point[2] - v[2]};
        if (Dot(c, rel) > 0.0f)
            return;
    }
    line->direct *= 1.0f - p.directOcclusion;
    line->reverb *= 1.0f - p.reverbOcclusion;
}

void SndLibGeoLineOcclusion(const SndLibGeometryTree& tree, const float from[3], const float to[3],
                            float* directOcclusion, float* reverbOcclusion) {
    SndLibGeoLine line{{from[0], from[1], from[2]}, {to[0], to[1], to[2]}};
    tree.LineQuery(Visit, &line, from, to);
    *directOcclusion = 1.0f - line.direct;
    *reverbOcclusion = 1.0f - line.reverb;
}

// The transmissions in `line` are not reset, so one line can gather occlusion over several trees.
int SndLibGeoLineWalk(const SndLibGeometryTree& tree, SndLibGeoLine* line) {
    return tree.LineQuery(Visit, line, line->from, line->to);
}
