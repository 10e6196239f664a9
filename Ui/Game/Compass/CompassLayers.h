#pragma once
// The layers on the compass disc that the frame creates, sizes, paints and
// updates: hero-flag buttons, drawing canvas, map image, markers and the
// quest target. Each is one small interface, so tests can put their own
// layers in.
#include <string>
#include <vector>

#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Game/Compass/CompassGeometry.h"

constexpr u32 COMPASS_NO_BUTTON = 4;  // also "all flags" for clearing

// A flag's position as the server events carry it.
struct CompassFlagRecord {
    float x, y;
    u32 plane, word;
};
static_assert(sizeof(CompassFlagRecord) == 16);

class CompassLayer {
public:
    virtual ~CompassLayer() = default;
    virtual void SetRect(const CompassRect& disc) = 0;
    // Into the content layers of `dirty` being painted.
    virtual void Paint(FrHandle frame, u32 dirty) = 0;
    virtual void Update(CompassVec centre, CompassVec heading, float seconds) = 0;
};

class CompassButtons : public CompassLayer {
public:
    virtual bool Available(u32 button) = 0;
    virtual bool Owns(FrPoint p) = 0;
    // The button under p (0-3), or COMPASS_NO_BUTTON.
    virtual u32 At(FrPoint p, bool* clearHovered, bool* unavailable) = 0;
    virtual void Hover(FrPoint p) = 0;
    virtual void Forget() = 0;
};

class CompassCanvas : public CompassLayer {
public:
    virtual void ClearFlag(u32 slot) = 0;  // COMPASS_NO_BUTTON: all
    // Where the ray through a drop on the 3D view meets the world.
    virtual void PlaceOnGround(u32 mode, const FrDragMsg& drop) = 0;
    // A point of the compass frame.
    virtual void PlaceAt(u32 mode, FrPoint p) = 0;
    virtual void SendAt(u32 mode, float x, float y, u32 plane) = 0;
    virtual void Press(FrPoint p) = 0;
    virtual void Move(FrPoint p) = 0;
    virtual void Release(FrPoint p) = 0;
    virtual void FlagChanged(u32 slot, const CompassFlagRecord& at, bool onMarker) = 0;
    virtual void PathLine(u32 count, const float* points) = 0;
    // The remote drawing, ping and party-change events, as they came.
    virtual void Event(u32 code, FrParam payload) = 0;
};

class CompassMarkers : public CompassLayer {
public:
    // The present marker nearest to a frame point (recorded as highlighted), or 0.
    virtual u32 Nearest(FrPoint p) = 0;
    virtual void SetHighlighted(u32 marker) = 0;
    virtual FrPoint DrawnAt(u32 marker) = 0;
    // Whether a marker lies within the match distance of a world point.
    virtual bool Near(float x, float y) = 0;
    virtual void Event(u32 code, FrParam payload) = 0;
};

class CompassQuestTarget : public CompassLayer {
public:
    virtual void Event(u32 code, FrParam payload) = 0;
};

// How the frame makes its layers.
struct CompassLayerFactories {
    CompassButtons* (*buttons)(FrHandle frame, float size, HFrameImageList images);
    CompassCanvas* (*canvas)(FrHandle frame, const CompassRect& disc, HFrameImageList pins);
    CompassLayer* (*map)(const CompassRect& disc);
    CompassMarkers* (*markers)(const CompassRect& disc);
    CompassQuestTarget* (*quest)(FrHandle frame, const CompassRect& disc);
};
const CompassLayerFactories* CompassDefaultLayerFactories();
void CompassSetLayerFactories(const CompassLayerFactories* f);  // null: the defaults
const CompassLayerFactories& CompassLayersInUse();
