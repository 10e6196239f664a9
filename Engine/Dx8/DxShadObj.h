#pragma once
// Vertex-shader objects of the Direct3D 8 shader path, one per feature key,
// and the 96-slot constant array they read: binding, creation with fewer
// lights when the driver refuses, constant upload in register runs.
#include <array>
#include <unordered_map>
#include <vector>

#include "Engine/Dx8/DxDdi.h"
#include "Base/rtl/Array.h"
#include "Engine/Dx8/DxShadAsm.h"

struct DxShaderObject {
    DxConstList consts;
    u32 flags;
    u32 handle;  // 0: creation failed or the material's program was refused
    DxShaderKey key;  // as requested
    u32 hash;
};

// What a key is formed from.
struct DxShadKeyInput {
    u32 fvf;
    u32 programFlags;
    i32 vertexShader;  // the pass's vertex-shader word
    u32 programPresent;
    u32 fogOn, hazeOn;
    u32 dirLights, pointLights;
    u32 stages;  // n: the pass has n - 1 texture stages
    const u32* texCoords;
    const u32* texTransforms;
};

// The driver calls, replaceable for tests.
struct DxShadDriver {
    PlatGfxResult (*create)(DxDevice* dev, const u32* declaration, const u32* tokens, u32* handle);
    PlatGfxResult (*destroy)(DxDevice* dev, u32 handle);
    PlatGfxResult (*set)(DxDevice* dev, u32 handle);
    // A run of vertex-shader registers after the cache found it changed.
    PlatGfxResult (*vsConsts)(DxDevice* dev, u32 reg, const float* values, u32 count);
    PlatGfxResult (*psConst)(DxDevice* dev, u32 reg, const float* value);
};
DxShadDriver& DxShadDriverOf();

// A part's override of a material constant, sorted by id.
#pragma pack(push, 1)
struct DxShadOverride {
    u32 id;
    float value[4];
};
#pragma pack(pop)
static_assert(sizeof(DxShadOverride) == 20);

using DxVec4 = std::array<float, 4>;

// A material program's passes; all counts 0 until its last pass compiles.
struct DxShadProgram {
    u32 passCount = 0;
    u32 stageCount[8] = {};
    u32 offset[8] = {};
    TArray<u32> words;  // the passes one after another
};

// A pixel program created on the device (handle 0: not yet).
struct DxShadPixelShader {
    u32 handle = 0;
    DxConstList consts;
};

struct DxShadState {
    // Fixed-function states as last sent: a value per state and which of
    // them a block set (the others are at their defaults).
    u32 rs[64] = {};
    u32 rsValid[2] = {};
    u32 tss[7][32] = {};
    u32 tssValid[7] = {};
    u32 fogColor = 0;
    bool fogColorKnown = false;
    u32 pixelShader = 0;  // current handle, 0 = none
    std::vector<DxShadPixelShader> pixelShaders;  // by id
    std::vector<DxShadProgram> programs;          // by program id
    std::vector<DxVec4> slots;  // the constant array
    std::unordered_map<u32, std::vector<DxShaderObject*>> byKey;   // by key hash
    std::unordered_map<u32, std::vector<DxShaderObject*>> byWord;  // by HashDword of the vertex-shader word
    DxShaderObject* last = nullptr;
    DxShaderObject* current = nullptr;  // whose constants the flush sends
    u32 currentHandle = 0;
    // What the device holds, compared before sending.
    DxVec4 vsRegs[DX_CONST_SLOTS];
    bool vsKnown[DX_CONST_SLOTS] = {};
    DxVec4 psRegs[8];
    bool psKnown[8] = {};
};
DxShadState& DxShadOf(DxDevice* dev);
void DxShadDestroy(DxDevice* dev);

// At device create and reset: nothing cached, and the constant array back
// to zeros with its fixed slots.
void DxShadReset(DxDevice* dev);
void DxShadSetConst(DxDevice* dev, u32 slot, const float value[4]);
void DxShadSetConst3(DxDevice* dev, u32 slot, const float rows[12]);
void DxShadSetConst4(DxDevice* dev, u32 slot, const float rows[16]);

DxShaderKey DxShadMakeKey(const DxShadKeyInput& in);
// D3DVSD tokens of a vertex format, stream 0.
std::vector<u32> DxShadDeclaration(u32 fvf, u32 caps);
// Finds or creates the key's object and sets it. False: the material's
// vertex program was refused, the pass cannot be drawn.
bool DxShadBindVertexShader(DxDevice* dev, const DxShadKeyInput& in, u32* flags);
bool DxShadBindKey(DxDevice* dev, const DxShaderKey& key, u32 programPresent, u32* flags);
void DxShadFlushVertexConsts(DxDevice* dev, const DxShadOverride* overrides, u32 overrideCount);
DxVec4 DxShadConstValue(DxDevice* dev, u32 slot, const DxShadOverride* overrides, u32 overrideCount);
// The pixel-shader constants of a pass whose pixel program has `consts`.
void DxShadSetMaterialPsConsts(DxDevice* dev, u32 programFlags, const DxConstList* consts,
                               const DxShadOverride* overrides, u32 overrideCount);
// Type 10 {id} released: its objects go.
void DxShadReleaseVertexShaders(DxDevice* dev, u32 id);
// Every pixel and vertex shader of the device deleted and the caches of
// their registers forgotten; programs stay compiled.
void DxShadReleaseAll(DxDevice* dev);
// Fog constants into the array too, and to the device through the cache.
void DxShadInstallFogSetter();
