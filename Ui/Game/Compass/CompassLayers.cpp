#include "Ui/Game/Compass/CompassLayers.h"

#include <cstdio>

namespace {

std::vector<std::string>* s_log = nullptr;

void Log(const char* layer, const std::string& call) {
    if (s_log)
        s_log->push_back(std::string(layer) + " " + call);
}

std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// The hero-flag buttons are not built yet ("Compass 4"): no button.
class ButtonsStandIn : public CompassButtons {
public:
    void SetRect(const CompassRect& d) override { Log("buttons", "size " + Num(d.x1 - d.x0)); }
    void Paint(FrHandle, u32) override { Log("buttons", "paint"); }
    void Update(CompassVec, CompassVec, float) override {}
    bool Available(u32) override { return false; }
    bool Owns(FrPoint) override { return false; }
    u32 At(FrPoint, bool* clearHovered, bool* unavailable) override {
        *clearHovered = false;
        *unavailable = false;
        return COMPASS_NO_BUTTON;
    }
    void Hover(FrPoint) override {}
    void Forget() override { Log("buttons", "forget"); }
};

// The canvas is not built yet ("Compass 2").
class CanvasStandIn : public CompassCanvas {
public:
    void SetRect(const CompassRect&) override { Log("canvas", "rect"); }
    void Paint(FrHandle, u32) override { Log("canvas", "paint"); }
    void Update(CompassVec, CompassVec, float) override { Log("canvas", "update"); }
    void ClearFlag(u32 slot) override { Log("canvas", "clear " + std::to_string(slot)); }
    void PlaceOnGround(u32 mode, const FrDragMsg&) override { Log("canvas", "ground " + std::to_string(mode)); }
    void PlaceAt(u32 mode, FrPoint) override { Log("canvas", "place " + std::to_string(mode)); }
    void SendAt(u32 mode, float x, float y, u32 plane) override {
        Log("canvas", "send " + std::to_string(mode) + " " + Num(x) + " " + Num(y) + " " + std::to_string(plane));
    }
    void Press(FrPoint) override { Log("canvas", "press"); }
    void Move(FrPoint) override {}
    void Release(FrPoint) override { Log("canvas", "release"); }
    void FlagChanged(u32 slot, const CompassFlagRecord&, bool onMarker) override {
        Log("canvas", "flag " + std::to_string(slot) + (onMarker ? " on a marker" : ""));
    }
    void PathLine(u32 count, const float*) override { Log("canvas", "path " + std::to_string(count)); }
    void Event(u32 code, FrParam) override { Log("canvas", "event " + std::to_string(code)); }
};

// The map image is not built yet ("Compass 2").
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

// The quest target is not built yet ("Compass 3").
class QuestStandIn : public CompassQuestTarget {
public:
    void SetRect(const CompassRect&) override { Log("quest", "rect"); }
    void Paint(FrHandle, u32) override { Log("quest", "paint"); }
    void Update(CompassVec, CompassVec, float) override { Log("quest", "update"); }
    void Event(u32 code, FrParam) override { Log("quest", "event " + std::to_string(code)); }
};

const CompassLayerFactories s_defaults = {
    [](FrHandle, float, HFrameImageList) -> CompassButtons* { return new ButtonsStandIn; },
    [](FrHandle, const CompassRect&, HFrameImageList) -> CompassCanvas* { return new CanvasStandIn; },
    [](const CompassRect&) -> CompassLayer* { return new MapStandIn; },
    [](const CompassRect&) -> CompassMarkers* { return new MarkersStandIn; },
    [](FrHandle, const CompassRect&) -> CompassQuestTarget* { return new QuestStandIn; },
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
