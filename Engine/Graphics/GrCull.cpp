/*
 * Projects the five corners of the current view volume onto the ground plane, takes their bounding
 * box in grid cells, and keeps the edges that form the outline as 2D lines. Each requested grid
 * row is then clipped against those lines to get the range of columns it can touch. The edge table
 * drives the outline search, and the lines live only for the length of one call.
 */
#include "Engine/Graphics/GrCull.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrView.h"

namespace {

// nx * x + ny * y + c = 0, with the normal turned outward, so ground points under the volume give
// values of zero or less.
struct Line {
    float nx, ny, c;
};

// Per edge of the five-point pyramid: the two planes meeting there, its
// ends, and the corners of each plane's face that are not ends of the edge.
struct Edge {
    u8 planeA, planeB, end1, end2;
    u8 otherA[2], countA;
    u8 otherB[2], countB;
};
// Point 0 is the apex shared by the first four edges; the last four run round the base, plane 4.
// The fifth entry reads: planes 0 and 4 meet between points 1 and 4, plane 0 has corner 0 left
// over, plane 4 has 3 and 2.
constexpr Edge kEdges[8] = {
    {0, 1, 0, 1, {4, 0}, 1, {2, 0}, 1}, {1, 2, 0, 2, {1, 0}, 1, {3, 0}, 1},
    {2, 3, 0, 3, {2, 0}, 1, {4, 0}, 1}, {3, 0, 0, 4, {3, 0}, 1, {1, 0}, 1},
    {0, 4, 1, 4, {0, 0}, 1, {3, 2}, 2}, {1, 4, 2, 1, {0, 0}, 1, {3, 4}, 2},
    {2, 4, 3, 2, {0, 0}, 1, {1, 4}, 2}, {3, 4, 4, 3, {0, 0}, 1, {2, 1}, 2},
};

float DistSq(const float* a, const float* b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// A vertical face projects to a segment: the edge bounds the outline only
// when the face's other corners lie within the edge's reach of both ends.
bool FaceCornersNear(const float (*points)[3], const u8* others, u32 count, const float* p1,
                     const float* p2) {
    // All distances stay squared, and a tie passes, so several edges of one vertical face may
    // qualify.
    float len = DistSq(p2, p1);
    for (u32 i = 0; i < count; ++i) {
        const float* q = points[others[i]];
        if (!(DistSq(q, p1) <= len) || !(DistSq(q, p2) <= len))
            return false;
    }
    return true;
}

i32 FloorCell(float v, float inv) {
    return MathFloorToInt(v * inv);
}
i32 CeilCell(float v, float inv) {
    return MathCeilToInt(v * inv);
}

}  // namespace

i32* GrCullGrid(const float cellSize[2], const i32 rowWindow[2], GrCullRowSpan* rowSpans,
                i32* cellRect) {
    const float cx = cellSize[0], cy = cellSize[1];
    // Written as a negated test so that a NaN size is stopped too.
    if (!(cx > 0.0f) || !(cy > 0.0f))
        AssertFatal("cellSize > 0", "GrCull", __LINE__);
    const i32 first = rowWindow[0], end = rowWindow[1];
    if (!rowSpans && (first != end || !cellRect))
        AssertFatal("rowSpans || (first == end && cellRect)", "GrCull", __LINE__);

    const float (*planes)[4] = nullptr;
    const float (*points)[3] = nullptr;
    GrViewGetVolume(GrTransGetView(), &planes, &points);

    float minX = points[0][0], maxX = minX, minY = points[0][1], maxY = minY;
    for (u32 i = 1; i < 5; ++i) {
        if (points[i][0] < minX)
            minX = points[i][0];
        else if (points[i][0] > maxX)
            maxX = points[i][0];
        if (points[i][1] < minY)
            minY = points[i][1];
        else if (points[i][1] > maxY)
            maxY = points[i][1];
    }
    const float invX = 1.0f / cx, invY = 1.0f / cy;
    const i32 x0 = FloorCell(minX, invX), y0 = FloorCell(minY, invY);
    const i32 x1 = CeilCell(maxX, invX), y1 = CeilCell(maxY, invY);

    Line lines[5];
    u32 lineCount = 0;
    for (const Edge& e : kEdges) {
        const float* p1 = points[e.end1];
        const float* p2 = points[e.end2];
        // An edge seen end-on projects to a point and has no direction to normalise.
        if (p1[0] == p2[0] && p1[1] == p2[1])
            continue;
        const float* a = planes[e.planeA];
        const float* b = planes[e.planeB];
        // Faces that both look up or both look down put the edge inside the outline. A zero z goes
        // on to the vertical-face tests.
        if ((a[2] < 0.0f && b[2] < 0.0f) || (a[2] > 0.0f && b[2] > 0.0f))
            continue;
        if (a[2] == 0.0f && !FaceCornersNear(points, e.otherA, e.countA, p1, p2))
            continue;
        if (b[2] == 0.0f && !FaceCornersNear(points, e.otherB, e.countB, p1, p2))
            continue;
        Line l;
        l.nx = p1[1] - p2[1];
        l.ny = p2[0] - p1[0];
        float k = l.nx * l.nx + l.ny * l.ny;
        MathFastRsqrt(&k);
        l.nx *= k;
        l.ny *= k;
        // Taken from the scaled normal, so an inexact reciprocal root cancels out when x is solved
        // for.
        l.c = -(p1[0] * l.nx + p1[1] * l.ny);
        // Such a line bounds y alone, which the y0 and y1 row limits already cover, and solving it
        // for x would divide by zero.
        if (l.nx == 0.0f)
            continue;
        const float dx = p2[0] - p1[0], dy = p2[1] - p1[1];
        // The summed plane normals point out of the volume at this edge; the line normal is
        // flipped if it lies on the other side.
        const float sx = a[0] + b[0], sy = a[1] + b[1];
        if ((sx * dy - sy * dx > 0.0f) != (l.nx * dy - l.ny * dx > 0.0f)) {
            l.nx = -l.nx;
            l.ny = -l.ny;
            l.c = -l.c;
        }
        bool duplicate = false;
        // Edges of a vertical face can fall on one line; dropping repeats keeps the count within
        // the five sides that five points can outline.
        for (u32 i = lineCount; i-- > 0;) {
            if (lines[i].nx == l.nx && lines[i].ny == l.ny && lines[i].c == l.c) {
                duplicate = true;
                break;
            }
        }
        if (duplicate)
            continue;
        if (lineCount == 5)
            AssertFatal("lineCount < 5", "GrCull", __LINE__);
        lines[lineCount++] = l;
    }

    if (rowSpans) {
        i32 j = first;
        const i32 below = y0 < end ? y0 : end;
        for (; j < below; ++j)
            rowSpans[j - first] = {0, 0};
        const i32 inside = y1 < end ? y1 : end;
        float yLo = float(j) * cy;
        for (; j < inside; ++j) {
            const float yHi = yLo + cy;
            float lo = minX, hi = maxX;
            for (u32 i = 0; i < lineCount; ++i) {
                const Line& l = lines[i];
                if (l.nx == 0.0f)
                    AssertFatal("line.nx != 0", "GrCull", __LINE__);
                // Picks the row border where the line allows the widest span. For x + y - 10 = 0
                // and a row from 2 to 4, y = 2 gives x = 8, while y = 4 would give 6 and lose
                // ground.
                const float y = l.ny > 0.0f ? yLo : yHi;
                const float x = (-l.ny * y - l.c) / l.nx;
                if (l.nx >= 0.0f) {
                    if (x < hi)
                        hi = x;
                } else if (x > lo) {
                    lo = x;
                }
            }
            // The slack, in world units, absorbs rounding where two lines meet near a corner.
            if (lo > hi + 0.1f)
                AssertFatal("lo <= hi + 0.1", "GrCull", __LINE__);
            // Rounded outward with an exclusive end: cells of 10 with lo = -3 and hi = 25 give
            // {-1, 3}.
            rowSpans[j - first] = {FloorCell(lo, invX), CeilCell(hi, invX)};
            yLo = yHi;
        }
        for (; j < end; ++j)
            rowSpans[j - first] = {0, 0};
    }
    if (cellRect) {
        cellRect[0] = x0;
        cellRect[1] = y0;
        cellRect[2] = x1;
        cellRect[3] = y1;
    }
    // Null when the caller asked for row spans only.
    return cellRect;
}
