#pragma once
// The path map of one plane: the walls decomposed into trapezoids with
// horizontal top and bottom edges by randomized incremental insertion, with
// the point-location graph the insertion leaves behind; only what the seeds
// reach is kept, the portals are attached, and the ten chunks are written.
#include "Engine/Path/PathDataBuild.h"

// Appends the plane's ten chunks to `out`. False, with a log line, when the
// plane cannot be built (nothing reached from its seeds, infinite bounds, a
// portal open on both sides towards another plane, data that does not
// decompose); `out` may then hold a partial path map.
bool PathBuildPlane(u32 mode, u32 plane, const PathBuildSegment* segments, u32 segmentCount,
                    const PathBuildPortal* portals, u32 portalCount, const PathBuildSeed* seeds, u32 seedCount,
                    MsProgress* progress, PathPortalWindows* windows, TArray<u8>* out);
