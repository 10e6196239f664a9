#pragma once
// Art shared by the skins: archive files named by id, one set per skin class
// from its registration to its unregistration, and the drawing helpers.
#include "Base/os/File.h"
#include "Engine/Frame/FrGraphics.h"

// Text colours, A R G B from high to low.
constexpr u32 UI_COLOUR_NORMAL = 0xFFFFFFFFu;
constexpr u32 UI_COLOUR_DISABLED = 0xFFA0A0A0u;
constexpr u32 UI_COLOUR_LIST = 0xFFF0F0F0u;
constexpr u32 UI_COLOUR_SELECTED = 0xFFFFEAB8u;
constexpr u32 UI_COLOUR_TITLE = 0xFFDCDCDCu;

// Content layers of the skins. The art lies in the frame's own group of
// layers, so that borders in the margins are not clipped to the client
// area, above the title band (layer 0) and below the close box (2) and the
// title (3); never in layer 7, whose
// models the frame shows only as the focus frame's blinking caret.
constexpr u32 UI_LAYER_ART = 1;
constexpr u32 UI_LAYER_TEXT = 6;
// The hover glow goes above everything else the frame draws: the content
// has ten layers, so the topmost.
constexpr u32 UI_LAYER_GLOW = 9;
constexpr u32 UI_GLOW_FLAGS = 0x100000;

struct UiArtName {
    char16_t text[FILE_NAME_CHARS];
};
UiArtName UiArtFile(u32 fileId);

// A skin's shared art is created once per registration; a second creation
// or a release without one is a programming error of the skin's source.
void UiArtClaim(bool* live, const char* file, int line);
void UiArtRelease(bool* live, const char* file, int line);

HFrameImageList UiArtImageList(u32 fileId, u32 cellWidth, u32 cellHeight, u32 sheetWidth,
                               u32 sheetHeight, u32 count);
// Nine-grid with insets of a third of the texture.
void UiArtNineGrid(FrHandle frame, const FrRect& rect, u32 fileId, u32 width, u32 height,
                   u32 layer, HGrModel* out = nullptr);
// The glow over a hovered control.
void UiArtGlow(FrHandle frame, const FrRect& rect);

// Nothing when neither look is asked; otherwise the highlight nine-grid 2
// units outside the rectangle.
void UiArtDrawHighlight(FrHandle frame, const FrRect& rect, u32 layer, u32 selected, u32 hovered,
                        HGrModel* out);
