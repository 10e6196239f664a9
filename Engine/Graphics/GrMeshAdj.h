#pragma once
// Triangle adjacency for mesh reduction: vertices within a tolerance are
// welded, then every triangle side finds the triangle across it once by
// vertex index and once by welded position. A side whose two answers differ
// lies on a seam; a side with no triangle across by position is open.
#include "Base/rtl/Array.h"

struct MeshReduceAdjacency {
    // Per side k of triangle t at 3 t + k (side 0 runs corner 0 to 1, side 1
    // 1 to 2, side 2 2 to 0): the triangle holding the reversed side, or -1.
    TArray<i32> indexNeighbours;
    TArray<i32> positionNeighbours;
    // Entries of a count, then that many vertex indices, one per weld
    // representative with two members or more; the newest member first, the
    // representative last.
    TArray<u16> weldGroups;
};

// Positions are the first three floats of each vertex of `stride` bytes.
// Returns 1 when some side, by welded position and direction, occurs in more
// than one triangle (a doubled or non-manifold surface), else 0. Bad
// arguments and out-of-range indices are fatal: callers hand in checked
// meshes.
u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* vertices, u32 indexCount,
                       const u16* indices, float tolerance, MeshReduceAdjacency* out);

// The weld cell of a coordinate sum: sum / cell size truncated toward zero,
// saturated to +-2^30 and NaN to -2^30 so that any float input gives a key.
i32 MeshReduceWeldCell(float sum, float cellSize);
