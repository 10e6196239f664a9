#include "Ui/Game/Compass/CompassLayers.h"

#include "Ui/Game/Compass/CompassAIControl.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassTarget.h"

namespace {

std::vector<std::string>* s_log = nullptr;

void Log(const char* layer, const std::string& call) {
    if (s_log)
        s_log->push_back(std::string(layer) + " " + call);
}

// The map image is not built yet ("Compass 3").
class MapStandIn : public CompassLayer {
public:
    void SetRect(const CompassRect&) override { Log("map", "rect"); }
    void Paint(FrHandle, u32) override { Log("map", "paint"); }
    void Update(CompassVec, CompassVec, float) override { Log("map", "update"); }
};

// The markers are not built yet ("Compass 3"): no marker.
class MarkersStandIn : public CompassMarkers {
public:
    void SetRect(const CompassRect&) override { Log("markers", "rect"); }
    void Paint(FrHandle, u32) override { Log("markers", "paint"); }
    void Update(CompassVec, CompassVec, float) override { Log("markers", "update"); }
    u32 Nearest(FrPoint) override { return 0; }
    void SetHighlighted(u32) override {}
    FrPoint DrawnAt(u32) override { return {0, 0}; }
    bool Near(float, float) override { return false; }
    void Event(u32 code, FrParam) override { Log("markers", "event " + std::to_string(code)); }
};

const CompassLayerFactories s_defaults = {
    CompassAIControlCreate,
    CompassCanvasCreate,
    [](const CompassRect&) -> CompassLayer* { return new MapStandIn; },
    [](const CompassRect&) -> CompassMarkers* { return new MarkersStandIn; },
    CompassTargetCreate,
};
const CompassLayerFactories* s_factories = &s_defaults;

}  // namespace

const CompassLayerFactories* CompassDefaultLayerFactories() {
    return &s_defaults;
}

void CompassSetLayerFactories(const CompassLayerFactories* f) {
    s_factories = f ? f : &s_defaults;
}

const CompassLayerFactories& CompassLayersInUse() {
    return *s_factories;
}

void CompassSetStandInLog(std::vector<std::string>* log) {
    s_log = log;
}
