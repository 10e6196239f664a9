#pragma once
// The device's shaders: blobs of precompiled material data registered once
// however many materials carry them, their pixel shaders made on first use,
// and vertex shaders by key, generated ones simplified until the device
// takes them. Memory only; gone with the device's shader objects.
#include <vector>

#include "Base/rtl/Types.h"

struct Dx9Device;
struct Dx9ShaderCache;
class PlatGfxPixelShader;
class PlatGfxVertexShader;

// Where a shader reads its constants: pairs (slot, first register | count
// << 16), slot 0-53 built in, 54 + id a material constant.
struct Dx9ConstMap {
    std::vector<u32> pairs;
    u32 Count() const { return static_cast<u32>(pairs.size() / 2); }
};

// What a vertex-shader key is made of; words past `count` are not part of it.
struct Dx9VsKey {
    u32 lighting;
    u32 format;
    i32 blob;  // -1: generated
    u32 count;
    u32 words[8];
};

// A shader blob as material data holds it (offsets from their own word):
// tag, size, token count, tokens, constant count, register words, names.
// Only blobs whose every range was checked come here.
struct Dx9BlobView {
    const u32* tokens;
    u32 tokenCount;
    const u32* registers;
    u32 constCount;
    const char* const* names;  // constCount of them
};

Dx9ShaderCache* Dx9ShaderCacheCreate(Dx9Device* dev);
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);
// One more reference of the blob with these contents; its index.
u32 Dx9ShaderCacheAddBlob(Dx9ShaderCache* cache, const Dx9BlobView& blob);
void Dx9ShaderCacheReleaseBlob(Dx9ShaderCache* cache, u32 index);
// The references a registered index holds (0 when free), for checks.
u32 Dx9ShaderCacheBlobRefs(const Dx9ShaderCache* cache, u32 index);
// Null when the device refused it.
PlatGfxPixelShader* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, u32 index, const Dx9ConstMap** map);
// A registered vertex blob (the rest of the key then ignored), or a shader
// generated for the key. Null when not even the simplest form was taken.
PlatGfxVertexShader* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ConstMap** map, i32 blob,
                                                   u32 lighting, u32 format, u32 count, const u32* words,
                                                   u32 boneCount);
// Constants in ascending slot order (ties in any order).
void Dx9BuildConstMap(const Dx9BlobView& blob, Dx9ConstMap* out);
// The quicksort the map uses, on `count` pairs.
void Dx9SortConstPairs(u32* pairs, u32 count);

// Test hook: what writes generated shaders (null: the generator).
using Dx9ShaderGenerateFn = bool (*)(std::vector<u32>* tokens, std::vector<u32>* constMap, u32 lightingWord,
                                     u32 formatCode, u32 wordCount, const u32* words, u32 boneCount);
void Dx9ShaderCacheSetGenerator(Dx9ShaderGenerateFn fn);
