#pragma once
// Point sampling of alpha in a DXT5 level without decoding it.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"

// uv: normalised coordinates, each within 0..1. Returns the alpha, 0..255.
u32 ImgSampleAlpha(const void* level, ImgPixelFormat format, const ImgSize* size, const float* uv);
