#pragma once
// The current map driven once per frame from a camera: the update moves
// every component's view-dependent state to it and places the sound
// listener; the render collects the components' models into the caller's
// lists; the reflection pass draws the mirrored view the water shows; the
// still picture (behind the loading screen) is one whole frame. All of it
// needs a current map.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

// MapSetCamera flags.
enum : u32 {
    MAP_CAMERA_HORIZONTAL = 1,  // eye x, y at 0: a camera moving with the viewer (sky)
    MAP_CAMERA_VERTICAL = 2,    // eye z at 0
    MAP_CAMERA_MIRROR = 4,      // z mirrored about the water level
};

// The listener is never farther than this from the target.
constexpr float MAP_LISTENER_REACH = 360.0f;

// `seconds` goes to the environment and the shores unchanged; `forward`
// receives the unit view direction.
void MapUpdate(const float eye[3], const float target[3], float seconds, const float up[3], float forward[3]);
// `second` may be null. `clearColour` must be given with `clearFlag`; it is
// written only when water can be seen (flag 1).
void MapRender(TArray<HandleRecord*>* list, TArray<HandleRecord*>* second, float seconds, u32* clearFlag,
               u32* clearColour);
// The extra models go into the reflection when `count` > 0 and wanted.
void MapRenderReflection(u32 count, HandleRecord* const* extra, float seconds);
// Camera stack 1: the identity, then a look-at from the transformed eye to
// the transformed target. `flags` must not be 0.
void MapSetCamera(u32 flags, const float eye[3], const float target[3], const float up[3], float waterLevel);
// One whole frame, into `target` when given, else through post-processing.
void MapRenderView(const float eye[3], const float target[3], const float up[3], HandleRecord* renderTarget);
// Around a scripted scene. MapResume does nothing without a map.
void MapSuspend();
void MapResume();
// The terrain's own animation alone (the switch MapSuspend turns off); nothing
// without a map.
void MapSetTerrainAnimated(u32 on);

// Developer switches of the game view's debug keys.
void MapToggleVisDebugViews();  // detail 0 between 1 and 0
void MapToggleWalkGrid();
void MapTogglePathDebug();
void MapToggleOcclusionPlanes();
void MapToggleTerrainDebug();
void MapCycleProps();
void MapToggleVisDebug();

// The walk grid as the terrain shows it: RGB 5:6:5 texels, walkable black,
// blocked 0x7800; the sides are the grid's rounded up to powers of two, the
// width at least the height, with bilinear weights where they differ.
void MapWalkGridPixels(u32 width, u32 height, const u8* grid, u32* texWidth, u32* texHeight,
                       TArray<u16>* pixels);
