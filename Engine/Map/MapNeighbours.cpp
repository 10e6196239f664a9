/*
 * Holds the one table of function pointers through which map code reaches other subsystems. It
 * starts as a copy of the defaults, some of which do nothing while others call the map's own
 * visibility and overlay functions. Installing a table copies it and then replaces its null
 * optional entries with defaults. MapNeighboursInUse returns the address of the static table, so a
 * pointer obtained earlier sees later installs.
 */
#include "Engine/Map/MapNeighbours.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisDebug.h"

namespace {

const MapNeighbours kDefaults = {
    [](u32) {},
    MapVisInvalidate,
    MapVisReset,
    [](u32) {},
    // The terrain's own limits.
    [](u32 kind, u32 value) { ASSERT(kind == 1 ? value <= 3 : kind == 2 && value <= 4); },
    [](TerrainObject*) {},
    [](u32, const u8*, TArray<u8>*) {
        LogPrintfA(2, "Map: no terrain to convert a terrain texture");
        return false;
    },
    [](const float*, const float*) {},
    [] {},
    [](const float*, const float*) {},
    [](u32) {},
    [](u32) {},
    [](const float* eye, float waterZ, u32* water) -> u32 {
        u32 changed = 0;
        *water = MapVisQuery(eye[0], eye[1], eye[2], waterZ, &changed);
        return changed;
    },
    MapVisFillAll,
    MapVisDebugDraw,
    MapVisDebugRender,
    MapVisToggleRefinement,
    MapOverlaysInvalidate,
    MapOverlaysRender,
};

// Keeps an entry that was given; only a null one takes the fallback.
template <class F>
void Fill(F& entry, F fallback) {
    if (!entry)
        entry = fallback;
}

MapNeighbours s_neighbours = kDefaults;

}  // namespace

const MapNeighbours* MapDefaultNeighbours() {
    return &kDefaults;
}

void MapSetNeighbours(const MapNeighbours* n) {
    if (!n) {
        s_neighbours = kDefaults;
        return;
    }
    // These seven entries are mandatory because no Fill below covers them.
    ASSERT(n->modelSetTextureMapMode && n->visInvalidate && n->visReset && n->sndStopAll);
    ASSERT(n->terrainSetPreference && n->terrainApplyPreferences && n->terrainConvertTexture);
    // Copied first, so the caller's table is never modified and need not outlive the call.
    s_neighbours = *n;
    const MapNeighbours& d = kDefaults;
    MapNeighbours& s = s_neighbours;
    Fill(s.sndSetListener, d.sndSetListener);
    Fill(s.sndUpdate, d.sndUpdate);
    Fill(s.modelViewChanged, d.modelViewChanged);
    Fill(s.modelSuspendImpostors, d.modelSuspendImpostors);
    Fill(s.modelStillPicture, d.modelStillPicture);
    Fill(s.visQuery, d.visQuery);
    Fill(s.visFillAll, d.visFillAll);
    Fill(s.visDebugDraw, d.visDebugDraw);
    Fill(s.visDebugRender, d.visDebugRender);
    Fill(s.visToggleDebug, d.visToggleDebug);
    Fill(s.overlaysInvalidate, d.overlaysInvalidate);
    Fill(s.overlaysRender, d.overlaysRender);
}

const MapNeighbours* MapNeighboursInUse() {
    return &s_neighbours;
}
