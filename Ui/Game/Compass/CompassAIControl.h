#pragma once
// The five buttons on the compass's lower rim: the party flag, the flags of
// hero slots 1-3, and clearing all flags.
#include "Ui/Game/Compass/CompassLayers.h"

constexpr u32 COMPASS_FLAG_RING_ART = 256680;
constexpr u32 COMPASS_TIP_NONE = 7;

// The buttons of a compass frame; images: the compass's button list (the
// object keeps its own handle).
CompassButtons* CompassAIControlCreate(FrHandle frame, float size, HFrameImageList images);

// The zone of a point of the buttons' s x s square: 0-3 a flag button, 4
// the clear button, COMPASS_ZONE_BAND the rest of the band's lower half,
// COMPASS_ZONE_NONE elsewhere (boundaries belong to no button).
constexpr u32 COMPASS_ZONE_BAND = 5;
constexpr u32 COMPASS_ZONE_NONE = 6;
u32 CompassButtonZone(float x, float y, float s);
// The image cell of flag button i and of the clear button.
u32 CompassButtonCell(u32 i, bool available, u32 hovered, bool flagged, u32 mode);
u32 CompassClearCell(bool anySet, bool clearHovered);

// What a test reads of the buttons.
struct CompassButtonsView {
    u32 hovered;
    bool clearHovered;
    u32 tipKind;
};
CompassButtonsView CompassButtonsInspect(CompassButtons* buttons);
