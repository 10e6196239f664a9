#pragma once
// Cluster models: model files the ground cover merges many times over. One
// mesh, one material, one texture, drawn without back-face culling.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct ModelFileDef;
using HGrGeoset = HandleRecord*;
using HGrTexture = HandleRecord*;

// Model flag of a cluster whose file carries header flag 0x1000.
constexpr u32 MDL_CLUSTER_FLAGGED = 0x1;

// 1 with the file's name and its texture name when the definition has the
// cluster shape (a missing disable-culling flag only warns); 0 with both
// null, and a line, otherwise.
u32 ModelGetClusterInfo(const ModelFileDef* file, const char16_t** fileName, const char16_t** textureName);
// A new handle on the first level of the one mesh's geometry; the mesh
// geometry is built on first use.
HGrGeoset ModelGetClusterGeoset(ModelFileDef* file);
// Loads n >= 1 cluster models: per model its geometry (null when it could
// not be loaded or is no cluster model), its texture slot and its flags; per
// slot (n entries, null past `textureCount`) a texture, shared by models
// whose texture resolves to the same file.
void ModelLoadClusters(u32 n, const char16_t* const* names, HGrGeoset* geometry, u32* textureCount, u32* slots,
                       HGrTexture* textures, u32* flags);
