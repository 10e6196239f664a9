#pragma once
// The walked-trail grid: where the own character has walked on the current
// map, as marks at least 1152 units apart in a grid of 1152-unit cells.
// Cell word: bits 0-5 the x offset and 6-11 the y offset of the mark in
// 1/63 of the cell, bit 15 set for a mark; 0 means none.
#include "Base/rtl/Types.h"

constexpr float AV_TRAIL_CELL = 1152.0f;
constexpr u16 AV_TRAIL_MARK = 0x8000;

// Sizes the grid to the current map rectangle, every cell empty.
void AvTrailGridInitialize();
void AvTrailGridShutdown();
// Offers a point of the own character's walk.
void AvTrailGridMark(float x, float y);
// The grid row by row (index = column + row x columns); null when empty.
const u16* AvGetTrailGrid(u32* columns, u32* rows);
