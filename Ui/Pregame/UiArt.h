#pragma once
// Common art of the screens and windows: banner, marker, panel, the window
// and toggle button skins, the loading screen's shaded bar and quads with
// several texture layers. The highlight frame is UiArtDrawHighlight of the
// control skins.
#include <vector>

#include "Engine/Frame/FrGraphics.h"

enum : u32 {
    UI_ART_BANNER = 164426,
    UI_ART_MARKER = 192402,
    UI_ART_PANEL = 143762,
    UI_ART_WINDOW_BUTTONS = 151338,
    UI_ART_TOGGLE = 164437,
    UI_ART_SHADED_BAR = 205455,
};
// Window button styles: minimise and restore; neither is the exit button.
constexpr u32 UI_ART_BTN_MIN = 0x200000;
constexpr u32 UI_ART_BTN_RESTORE = 0x400000;

void UiArtAddBanner(FrHandle frame, float width, HGrModel* out);
// The title strip of the pre-game screens: the banner over the top 64 units
// of a frame of that size.
void UiArtAddTitleStrip(FrHandle frame, float width, float height, HGrModel* out);
// A bar that shows the banner across its width; clicks pass through it.
u32 UiArtBannerBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiArtMarkerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiArtPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiArtWindowButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiArtToggleButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The cells the two button skins show.
u32 UiArtWindowButtonCell(u32 style, u32 pressed);
u32 UiArtToggleCell(u32 disabled, u32 lit);

// Vertices of format 0x101 (x, y, z, u, v) and 16-bit indices.
struct UiArtMesh {
    u32 format;
    std::vector<float> vertices;
    std::vector<u16> indices;
};
// The shaded bar over a frame of that size, before pixel snapping.
UiArtMesh UiArtShadedBarMesh(float width, float height);
// Adds it to content layer 1; only while that layer is being painted.
void UiArtAddShadedBar(FrHandle frame, float width, float height, HGrModel* out);
// The rectangle (0, 0)-(x, y) at depth 0 with `layers` texture sets (1..8)
// taken from the matching corners of each layer's rectangle.
UiArtMesh UiArtLayeredQuadMesh(float x, float y, u32 layers, const FrPoint* origins, const FrSize* sizes);
HGrGeoset UiArtBuildLayeredQuad(float x, float y, u32 layers, const FrPoint* origins, const FrSize* sizes);
// The one-layer quad.
HGrGeoset UiArtBuildQuad(float x, float y, FrPoint origin, FrSize size);
