#pragma once
// The optional path-engine library: the file that stands for "PathMesh.dll"
// in the program's own folder, and the export that stands for its ordinal 1.
constexpr const char* PLAT_PATH_ENGINE_FILE = "libpathmesh.so";
constexpr const char* PLAT_PATH_ENGINE_ENTRY = "PathMeshOrdinal1";
