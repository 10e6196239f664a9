#pragma once
// The map's path-engine mesh: a bridge to the optional outside library. When
// the library or the mesh is missing the bridge stays empty and the map
// answers from its own path map.
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Path/PathEngineAbi.h"

struct PlatLibrary;

struct PeBridge {
    PeRoot* root;
    PeMesh* mesh;  // null: no mesh
    PeShape* shape;
    PeErrorHandler* errorHandler;
    PlatLibrary* module;
    PeEntry entry;
};

// The agent's outline handed to the library.
constexpr u32 PE_SHAPE_VERTICES = 6;
extern const i32 g_peShape[PE_SHAPE_VERTICES * 2];
// The height the library's positions are asked at.
constexpr i32 PE_QUERY_Z = 50000;

// Never null: without the library the bridge is empty.
PeBridge* PeCreate();
// Null when the library refused the mesh.
PeBridge* PeImport(u32 size, const u8* data);
// Replaces a loaded mesh; false (and no mesh) when the library refuses it.
bool PeLoadMesh(PeBridge* bridge, u32 size, const u8* data);
void PeDestroy(PeBridge* bridge);
u32 PeHasMesh(const PeBridge* bridge);

// Off the mesh: height 0 and 0.
u32 PeAltitude(PeBridge* bridge, const AgentPos& point, float* height);
// The library's path, at most `capacity` points of it; none when either end
// is off the mesh or no way is found.
void PeTraceTo(PeBridge* bridge, const AgentPos& from, const AgentPos& to, u32 smooth, u32 capacity,
               u32* count, AgentPos* out);
// Walks along `movement`, sliding along at most one blocking edge unless
// `stopAtContact`; writes where each leg ends.
void PeTrace(PeBridge* bridge, const AgentPos& from, const float movement[2], u32 stopAtContact,
             u32 capacity, u32* count, AgentPos* out);

// Test hook: the absolute folder the library is loaded from instead of the
// program's own; null restores it.
void PeSetLibraryFolder(const char* folder);

// The PathMesh row's operations: walks in mode 0 slide, traces-to in mode 0
// are not smoothed.
extern const MapPathMeshOps g_peMapOps;
