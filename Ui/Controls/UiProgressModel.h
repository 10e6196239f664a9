#pragma once
// Models and easing shared by the skinned progress bars: the art bar whose
// end piece frames the fill's end, the plain two-colour bar, the fades, the
// thin bar's spring and the arrows beside the text.
#include <vector>

#include "Engine/Frame/FrGraphics.h"

// One art cell: the material (or an image-list cell), its texture rectangle
// and the two texel columns that frame the fill's end.
struct ProgressArtCell {
    HGrMaterial material;  // the caller's; the model takes its own reference
    float u0, v0, u1, v1;  // v0 at the top edge, v1 at the bottom
    float width, height;
    float a, b;
};

// One quad of the art bar: x from left to right, u at each side.
struct ProgressArtQuad {
    float x0, x1, u0, u1;
};
// The quads of the art bar over {x0 .. x1}: one, two or three.
std::vector<ProgressArtQuad> ProgressArtBarQuads(const FrRect& rect, const ProgressArtCell& cell,
                                                 u32 value, u32 maximum);
// value / maximum, at most 1; 0 without a maximum.
float ProgressFraction(u32 value, u32 maximum);
// An upright bar (taller than wide) is built along its height and turned a
// quarter left, so that it fills upward.
HGrModel ProgressArtBarModel(const FrRect& rect, const ProgressArtCell& cell, u32 value,
                             u32 maximum);
// Filled magenta, then dark magenta to the end.
HGrModel ProgressPlainBarModel(const FrRect& rect, u32 value, u32 maximum);
bool ProgressIsVertical(const FrRect& rect);

float ProgressSmoothStep(float timeLeft, float duration);
// old + (new - old) x smooth step per channel, rounded down; ARGB words.
u32 ProgressColorFade(u32 oldColour, u32 newColour, float timeLeft, float duration);

// The thin bar's flash eases back with a critically damped spring.
struct ProgressSpring {
    float level, target, velocity;
};
void ProgressSpringStep(ProgressSpring* s, float smoothTime, float step);
// Width of the thin bar's fill: whole screen pixels, never under 0.001.
float ProgressThinFillWidth(float fraction, float innerWidth, float pixel);

// Arrows: the x of each arrow's left edge, from the first.
struct ProgressArrowCell {
    float width, height;
};
std::vector<float> ProgressArrowsLayout(const FrRect& rect, i32 count, float height, float gap,
                                        ProgressArrowCell cell);
// The shared arrow image list (10 x 16 cells, 0 left, 1 right).
HFrameImageList ProgressArrowArtAcquire();
void ProgressArrowArtRelease();
u32 ProgressArrowArtRefs();
// Adds the arrows to a layer of the frame; count not 0, height above 0.
// `added`, when given, receives the models, which stay the layer's.
void ProgressArrowsAdd(FrHandle frame, u32 layer, const FrRect& rect, i32 count, float height,
                       float gap, std::vector<HGrModel>* added = nullptr);
