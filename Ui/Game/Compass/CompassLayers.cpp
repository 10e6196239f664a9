/*
 * Holds the table of functions that create the compass layers, with a replaceable pointer to the
 * table in use.
 */
#include "Ui/Game/Compass/CompassLayers.h"

#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/Compass/CompassTarget.h"

namespace {

const CompassLayerFactories s_defaults = {
    CompassAIControlCreate,
    CompassCanvasCreate,
    CompassMapCreate,
    CompassMarkerCreate,
    CompassTargetCreate,
};
const CompassLayerFactories* s_factories = &s_defaults;

}  // namespace

const CompassLayerFactories* CompassDefaultLayerFactories() {
    return &s_defaults;
}

// Keeps the pointer, not a copy, so the table must outlive its use; layers already created are
// unaffected.
void CompassSetLayerFactories(const CompassLayerFactories* f) {
    s_factories = f ? f : &s_defaults;
}

const CompassLayerFactories& CompassLayersInUse() {
    return *s_factories;
}
