#pragma once
// The optional path-mesh library: the file that stands for "PathMesh.dll"
// in the program's own folder, and the export that stands for its ordinal 1.
constexpr const char* PLAT_PATH_MESH_FILE = "libpathmesh.so";
constexpr const char* PLAT_PATH_MESH_ENTRY = "PathMeshOrdinal1";
