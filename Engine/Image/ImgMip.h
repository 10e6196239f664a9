#pragma once
// Mip generation: builds levels from the level above with a 2x2 (or 2x1)
// filter that weights colour by alpha where the alphas differ.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"

// Builds levels start .. end - 1 in place, each from the level above.
// Null pitches, or a pitch of 0, mean the level's packed pitch.
void ImgMipGenerate(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize& size,
                    const u32* pitches, u32 start, u32 end);

// Whether levels of the format can be built: not for paletted, signed,
// float or DXTN formats, whose files must carry every level they use.
bool ImgMipHasKernel(ImgPixelFormat format);
