#pragma once
// Diagnostic views of a model: the effect mode swaps its materials for the
// mip-level view (key 0xFFFFFFFF) or the plain view (key 0xFFFFFFFE), and
// the overlay kind adds a second graphics model showing collision hulls,
// path walls and markers, bounds cylinders or sound sources.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Model/MdlApi.h"

constexpr u32 MDL_KEY_MIP_VIEW = 0xFFFFFFFF;
constexpr u32 MDL_KEY_PLAIN_VIEW = 0xFFFFFFFE;
constexpr u32 MDL_EFFECT_MODE_MIP = 1;
constexpr u32 MDL_EFFECT_MODE_PLAIN = 2;
constexpr u32 MDL_OVERLAY_KIND_MAX = 10;
constexpr u32 MDL_OVERLAY_TAG = 0xD0000000;

// 1 when the mode (0-2) was applied; other values change nothing.
u32 ModelSetEffectMode(HModel model, u32 mode);
// Closes the current overlay and builds the one of `kind` (0 none).
void ModelSetOverlayKind(HModel model, u32 kind);
void ModelRefreshOverlay(HModel model);

// The plain view's part colour for a model of `parts` parts: white to green
// to yellow to red.
u32 ModelPlainViewColor(u32 parts);
// Recolours every block of the levels below the first of a DXT1, DXT3 or
// DXT5 image: level 1 red, level 2 green, the rest blue. False for any
// other format (nothing changed).
bool ModelMipRecolor(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize& size,
                     u32 levelCount);
// The mip-level view's texture of each texture name, made on first use.
HandleRecord* ModelMipViewTexture(ModelFileDef* def, u32 index);
// Frees what the views cached in the definition.
void ModelDiagFree(ModelFileDef* def);
