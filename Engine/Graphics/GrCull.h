#pragma once
// Grid culling: the current view volume projected onto the ground plane
// (x, y), reported per grid row as the columns it can touch and as the
// rectangle of cells it covers. Conservative: every ground point under the
// volume lies within its row's span.
#include "Base/rtl/Types.h"

struct GrCullRowSpan {
    i32 first;
    i32 end;  // {0, 0}: nothing in the row
};

// cellSize {cx, cy} > 0; rowWindow {first, end}: rows first <= j < end fill
// rowSpans[j - first]. Without spans the window must be empty and a rectangle
// given. Returns cellRect {x0, y0, x1, y1}. Allocates nothing.
i32* GrCullGrid(const float cellSize[2], const i32 rowWindow[2], GrCullRowSpan* rowSpans,
                i32* cellRect);
