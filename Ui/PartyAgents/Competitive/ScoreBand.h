#pragma once
// The score chart's team line as a band 3 units thick along the samples
// from the scroll offset on, written as a strip of vertex pairs (upper,
// lower) of format 0x101. Pure arithmetic, so the chart and its tests share it.
#include "Base/rtl/Types.h"

constexpr float SCORE_SAMPLE_SPACING = 32.0f / 15.0f;
constexpr float SCORE_BAND_HALF = 1.5f;
constexpr float SCORE_AXIS_HEIGHT = 12.0f;
constexpr u32 SCORE_VERTEX_FLOATS = 5;
constexpr u32 SCORE_MAX_VERTICES = 0xFFFF;  // 16-bit indices

// The vertex budget of a line of n samples seen from sample s in a view
// `width` wide; never below 0, never above what 16-bit indices reach.
u32 ScoreBandBudget(float width, u32 n, u32 s);
// The y of a sample value in a view `height` high (values above 255 draw
// as 255).
float ScoreBandY(u32 value, float height);
// Writes the band's vertices (x, y, 0, 0, 0) into `out`, which holds the
// budget's count; returns the count written (0: nothing to draw).
u32 ScoreBandBuild(const u32* values, u32 n, u32 offset, float width, float height, float* out);
