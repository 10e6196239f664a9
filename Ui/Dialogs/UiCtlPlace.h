#pragma once
// Placement handles: while the player rearranges the interface, a handle
// lies over each movable window, follows it, and moves or resizes it by its
// grips, its body or the arrow keys, storing the window's placement after
// every change. A small label class serves the customisation captions.
#include "Engine/Frame/Fr.h"

// Creation parameter of UiCtlPlaceProc; the window is one of the handle's
// siblings.
struct UiCtlPlaceParam {
    u32 targetId;
    u32 placement;  // 0 to 100
};

u32 UiCtlPlaceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlPlaceLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The customisation ends: every handle destroys itself.
constexpr u32 UI_PLACE_END = 0x10000172;
// wparam 1 shows the handles, 0 hides them.
constexpr u32 UI_PLACE_SHOW = 0x10000173;

// Anchor flags of a rectangle in its parent: the nearer edge on each axis,
// none when the rectangle is nearer the centre than either edge.
u32 UiCtlPlaceAnchors(FrPoint pos, FrSize size, FrSize parent);
// The grip or body zone of a point in a handle of the given size, 0 outside.
u32 UiCtlPlaceHitZone(float x, float y, float width, float height);
