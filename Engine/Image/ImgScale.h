#pragma once
// Resampling of one ARGB 8888 level with a periodic cubic filter whose
// colours are weighted by alpha.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"

// e is the filter parameter (0 smooth, 1 sharper). Source and destination are
// distinct, tightly packed buffers.
void ImgScale(u32* dst, const ImgSize& dstSize, const u32* src, const ImgSize& srcSize, float e);

// Test hook: non-zero sends exact 2:1 reductions through the general path.
void ImgScaleTestForceGeneral(u32 on);
