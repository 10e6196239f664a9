#pragma once
// The map's path mesh: a bridge to the optional outside library. When
// the library or the mesh is missing the bridge stays empty and the map
// answers from its own path map.
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Path/PathMeshAbi.h"

struct PlatLibrary;

struct PmBridge {
    PmRoot* root;
    PmMesh* mesh;  // null: no mesh
    PmShape* shape;
    PmErrorHandler* errorHandler;
    PlatLibrary* module;
    PmEntry entry;
};

// The agent's outline handed to the library.
constexpr u32 PM_SHAPE_VERTICES = 6;
extern const i32 g_pmShape[PM_SHAPE_VERTICES * 2];
// The height the library's positions are asked at.
constexpr i32 PM_QUERY_Z = 50000;

// Never null: without the library the bridge is empty.
PmBridge* PmCreate();
// Null when the library refused the mesh.
PmBridge* PmImport(u32 size, const u8* data);
// Replaces a loaded mesh; false (and no mesh) when the library refuses it.
bool PmLoadMesh(PmBridge* bridge, u32 size, const u8* data);
void PmDestroy(PmBridge* bridge);
u32 PmHasMesh(const PmBridge* bridge);

// Off the mesh: height 0 and 0.
u32 PmAltitude(PmBridge* bridge, const AgentPos& point, float* height);
// The library's path, at most `capacity` points of it; none when either end
// is off the mesh or no way is found.
void PmTraceTo(PmBridge* bridge, const AgentPos& from, const AgentPos& to, u32 smooth, u32 capacity,
               u32* count, AgentPos* out);
// Walks along `movement`, sliding along at most one blocking edge unless
// `stopAtContact`; writes where each leg ends.
void PmTrace(PmBridge* bridge, const AgentPos& from, const float movement[2], u32 stopAtContact,
             u32 capacity, u32* count, AgentPos* out);

// Test hook: the absolute folder the library is loaded from instead of the
// program's own; null restores it.
void PmSetLibraryFolder(const char* folder);

// The PathMesh row's operations: walks in mode 0 slide, traces-to in mode 0
// are not smoothed.
extern const MapPathMeshOps g_pmMapOps;
