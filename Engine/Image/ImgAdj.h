#pragma once
// Colour adjustment: a 3x4 colour matrix composed in floating point, applied
// in 16.16 fixed point to every level of an image.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"

// Rows compute blue, green, red; columns multiply blue, green, red, and
// column 3 is an offset in 8-bit units.
struct ImgAdjMatrix {
    float m[3][4];
};

void ImgAdjMatrixInit(ImgAdjMatrix* matrix);
// m := a x m: the result applies m first, then a.
void ImgAdjMatrixConcat(const ImgAdjMatrix& a, ImgAdjMatrix* m);
void ImgAdjBrightnessContrast(ImgAdjMatrix* m, float brightness, float contrast);
void ImgAdjChannelOffsets(ImgAdjMatrix* m, float blue, float green, float red, float contrast);
void ImgAdjChannelScale(ImgAdjMatrix* m, float blue, float green, float red);
void ImgAdjHueSaturation(ImgAdjMatrix* m, float angle, float saturation, float greyScale);

u32 ImgAdjLuminance(u32 r, u32 g, u32 b);

// Transforms `levelCount` levels in place; `size` is level 0's.
void ImgAdjApply(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize* size,
                 u32 levelCount, const ImgAdjMatrix* matrix);
