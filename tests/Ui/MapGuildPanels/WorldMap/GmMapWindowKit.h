/*
 * Lets a test decide what the map window, its camera and the location rules read. While a
 * MapWindowScope lives, g_mapWindow points at its state and both reader tables answer from it, so
 * a field changed by the test is seen at the next read. Map rows come from the state's own copies
 * first and from the demo table otherwise. Layers are still built by the default ops, unless a
 * test installs its own ops after making the scope.
 */
#pragma once
// Fake readers for the map window and its camera: one state both the window's
// and the location rules' tables answer from.
#include <map>
#include <vector>

#include "Client/Char/ChCliQuest.h"
#include "Engine/Map/MapObject.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindowCamera.h"

namespace gmmapwindowkit {

struct MapWindowState {
    u32 mapId = 5;
    std::map<u32, ConstMissionRecord> rows;  // over the demo table
    // Answers for every world id, but only while worldOverride is set.
    ConstWorldRecord worldRow{};
    bool worldOverride = false;
    MapRect bounds{0, 0, 9600, 4800};
    u32 instanceType = 0, observing = 0;
    // The window gets the address of this field, so its zoom changes land here, where tests read
    // them back, and outlast the window.
    float zoom = 1.0f;
    u32 focusAgent = 0;
    bool agentLive = false;
    float agentPos[3] = {};
    u32 focusMarker = 0;
    bool markerExists = false;
    float markerPos[2] = {};
    float eye[3] = {};
    float screenRect[4] = {0, 0, 100, 100};
};
// Null outside a scope. The readers dereference it unchecked, so they may run only while one
// lives.
inline MapWindowState* g_mapWindow = nullptr;

inline const ConstMissionRecord* KitRecord(u32 map) {
    const auto it = g_mapWindow->rows.find(map);
    return it != g_mapWindow->rows.end() ? &it->second : ConstMissionGet(map);
}

inline const GmMapWindowReaders kKitWindowReaders = {
    [] { return g_mapWindow->mapId; },
    KitRecord,
    [](MapRect* out) { *out = g_mapWindow->bounds; },
    [] { return g_mapWindow->instanceType; },
    [] { return g_mapWindow->observing; },
    [](u32 w) { return g_mapWindow->worldOverride ? &g_mapWindow->worldRow : ConstWorldGet(w); },
    [] { return &g_mapWindow->zoom; },
    [] { return g_mapWindow->focusAgent; },
    [](u32) { return g_mapWindow->agentLive; },
    [](u32, float out[3]) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = g_mapWindow->agentPos[i];
    },
    [] { return g_mapWindow->focusMarker; },
    [](u32 n, ChCliMarkerInfo* out) -> u32 {
        *out = {};
        if (!g_mapWindow->markerExists)
            return 0;
        out->number = n;
        out->position = {g_mapWindow->markerPos[0], g_mapWindow->markerPos[1], 0, 0};
        return 1;
    },
    [](float out[3]) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = g_mapWindow->eye[i];
    },
    [](FrHandle, float out[4]) {
        for (u32 i = 0; i < 4; ++i)
            out[i] = g_mapWindow->screenRect[i];
    },
};

// Shares KitRecord, instanceType and observing with the window's table, so the rules and the
// window cannot disagree about the current map.
inline const GmMapReaders kKitRuleReaders = {
    KitRecord,
    [](u32) { return GM_MAP_NONE; },
    [] { return 0u; },
    [](u32) { return 0u; },
    [] { return GM_MAP_NONE; },
    [] { return g_mapWindow->instanceType; },
    [] { return g_mapWindow->observing; },
    [] { return 0u; },
};

// Quiet neighbours of the window itself: no party, no heroes, looking north.
inline const GmMapWindowOps kKitOps = {
    [] { return 0u; },
    [](float, float) {},
    [] { return false; },
    [] { return false; },
    [](u32, float out[3]) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
    },
    [](u32 kind, CMapWindow* w) { return GmMapWindowDefaultOps()->makeLayer(kind, w); },
};

// Installs the fakes for its lifetime.
class MapWindowScope {
public:
    // The state pointer is set before the tables that read through it.
    MapWindowScope() {
        g_mapWindow = &state;
        GmMapWindowSetReaders(&kKitWindowReaders);
        GmMapSetReaders(&kKitRuleReaders);
        GmMapWindowSetOps(&kKitOps);
    }
    // The reverse order: the tables go first, then the pointer. Since it ends null rather than at
    // an earlier scope, scopes must not be nested.
    ~MapWindowScope() {
        GmMapWindowSetOps(nullptr);
        GmMapWindowSetReaders(nullptr);
        GmMapSetReaders(nullptr);
        g_mapWindow = nullptr;
    }
    // g_mapWindow points into this very object, so a copy would not be the state that the readers
    // see.
    MapWindowScope(const MapWindowScope&) = delete;
    MapWindowScope& operator=(const MapWindowScope&) = delete;

    // The current map's row: placement rectangles, tag and world.
    ConstMissionRecord& Current() {
        // The first use copies the demo row, so edits stay in this scope. The id must have a demo
        // row, as the result is dereferenced. References stay valid when other maps are added,
        // since std::map does not move its elements.
        if (!state.rows.count(state.mapId))
            state.rows[state.mapId] = *ConstMissionGet(state.mapId);
        return state.rows[state.mapId];
    }
    // The current map's rectangle A, where it lies on its continent.
    ConstMissionRecord& PlaceAt(u32 x0, u32 y0, u32 x1, u32 y1) {
        ConstMissionRecord& m = Current();
        m.area[0] = x0;
        m.area[1] = y0;
        m.area[2] = x1;
        m.area[3] = y1;
        return m;
    }

    MapWindowState state;
};

}  // namespace gmmapwindowkit
