#pragma once
// A picture: a material with a texture window, fitted into the frame by
// stretching, filling (centred or anchored) or fitting, with optional
// texture transforms per stage, and the conversions between frame points
// and fractions of the picture that maps and portraits use.
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Frame/FrGraphics.h"

enum CtlImgStyle : u32 {
    CTL_IMG_FILL = 0x800,           // keeps the aspect and covers the frame, centred
    CTL_IMG_FILL_ANCHORED = 0x1000,  // the same, the cut all on the far side
    CTL_IMG_FIT = 0x2000,            // keeps the aspect inside the frame
};

// Creation parameter and wparam of message 66.
struct CtlImgRecord {
    HGrMaterial material;  // may be null
    FrUv windowSize;       // {1, 1}: the whole texture
    FrUv windowOrigin;
    FrSize picture;  // natural size in interface units
};

struct CtlImgTransform {
    u32 stage;
    float rows[3][4];
};
static_assert(sizeof(CtlImgTransform) == 52);

// wparam of messages 64 and 65.
struct CtlImgPointQuery {
    float x, y;
    FrPoint* out;
};
struct CtlImgTransforms {
    u32 count;
    const CtlImgTransform* records;
};

enum CtlImgMessage : u32 {
    CTL_IMG_MSG_FRACTION_TO_POINT = 64,  // fy = 0 is the picture's upper edge
    CTL_IMG_MSG_POINT_TO_FRACTION = 65,
    CTL_IMG_MSG_SET_IMAGE = 66,
    CTL_IMG_MSG_SET_TRANSFORMS = 67,
};

u32 CtlImgProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlImgSetImage(FrHandle frame, HGrMaterial material, FrSize picture, FrUv windowSize,
                    FrUv windowOrigin);
