#pragma once
// The walls already inserted into one plane, in a binary space partition:
// for each new wall it tells where the wall must be cut so that the pieces
// neither cross nor overlap what came before.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Path/PathFlood.h"

struct PathBsp;

// A point where a new segment is cut, by its parameter (0 at the upper end,
// 1 at the lower end). The point is the one the builder must use: the end
// of an earlier segment when the cut lies on it.
struct PathBspSplitEntry {
    double t;
    double x, y;
    u32 vertex;   // 1: a point no earlier segment ends at
    u32 covered;  // 1: the piece from here to the next entry lies on earlier walls
};

PathBsp* PathBspCreate(u32 mode);
// Inserts the segment and lists its cut points in order; empty when earlier
// walls cover it all. `trimmed` (may be null) receives the part between the
// first and the last cut point.
void PathBspSplit(PathBsp* tree, const PathBuildSegment& segment, PathBuildSegment* trimmed,
                  TArray<PathBspSplitEntry>* splits);
void PathBspDestroy(PathBsp* tree);
