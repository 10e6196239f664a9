#pragma once
// The vs_1_1 writer of the Direct3D 8 back end: one vertex shader per
// feature key doing what the fixed-function pipeline would, and the
// relocation of the vertex and pixel programs that materials carry.
#include <vector>

#include "Base/rtl/Types.h"

// The feature key of a draw, compared and hashed as its 84 bytes.
struct DxShaderKey {
    u32 dualLight;  // 0/1
    u32 fvf;
    u32 fogMode;  // 0 linear, 1 with height haze, 2 none
    u32 dirLights;
    u32 pointLights;
    u32 farPlane;  // 0/1: depth equals w
    u32 texCoords[7];
    u32 texTransforms[7];
    i32 vertexShader;  // material vertex program id, -1 = generated
};
static_assert(sizeof(DxShaderKey) == 84);

// Constant slot (or material constant id + 96) and the register it goes to.
struct DxConstPair {
    u32 slot;
    u32 reg;
};
using DxConstList = std::vector<DxConstPair>;

constexpr u32 DX_CONST_SLOTS = 96;
constexpr u32 DX_CONST_MATERIAL = 96;  // ids from here are material constants
constexpr u32 DX_CONST_PALETTE = 75;   // first register of the transform palette

// Constant flags: which groups of slots a shader reads.
enum : u32 {
    DX_CONSTS_CAMERA = 0x1,
    DX_CONSTS_VIEW = 0x2,
    DX_CONSTS_VIEWPROJ = 0x4,
    DX_CONSTS_WORLD = 0x8,
    DX_CONSTS_WORLDVIEW = 0x10,
    DX_CONSTS_WORLDVIEWPROJ = 0x20,
    DX_CONSTS_FAILED = 0x80000000,  // the key cannot be generated (logged)
};

// Vertex-format bits the generator reads.
enum : u32 {
    DX_FVF_POSITION_MASK = 0xE,
    DX_FVF_XYZ = 0x2,
    DX_FVF_XYZB1 = 0x6,
    DX_FVF_NORMAL = 0x10,
    DX_FVF_DIFFUSE = 0x40,
    DX_FVF_TEXCOUNT_SHIFT = 8,
};

// Texture-coordinate codes and transform bits of the key.
enum : u32 {
    DX_TEXCOORD_EYE_NORMAL = 0x10000,
    DX_TEXCOORD_EYE_POSITION = 0x20000,
    DX_TEXCOORD_REFLECTION = 0x30000,
    DX_TEXTRANSFORM_PROJECTED = 0x100,
};

// Program bytes and constant names as the engine hands them out.
struct DxShaderProgramData {
    const void* bytes;
    u32 size;
    const char* const* names;
    u32 nameCount;
};

// Slot of a built-in name, or the registered material constant's id + 96.
u32 DxShadAsmConstId(const char* name);

// Writes the shader of the key (the generated one, or the material's vertex
// program relocated) and fills the constant list; `*flags` receives the
// constant flags. False: the material's program is unusable (logged).
bool DxShadAsmGenerate(u32 caps, const DxShaderKey& key, u32 programPresent, std::vector<u32>* tokens,
                       DxConstList* consts, u32* flags);
// The generated shader alone; DX_CONSTS_FAILED for a key naming a missing input.
u32 DxShadAsmGenerateFixed(u32 caps, const DxShaderKey& key, u32 programPresent, std::vector<u32>* tokens,
                           DxConstList* consts);
// A material vertex program relocated; false when it is malformed.
bool DxShadAsmRelocateProgram(u32 caps, const DxShaderKey& key, u32 programPresent, const DxShaderProgramData& program,
                              std::vector<u32>* tokens, DxConstList* consts, u32* flags);
// A material pixel program relocated; false when it is malformed.
bool DxShadAsmAssemblePixelShader(const DxShaderProgramData& program, std::vector<u32>* tokens, DxConstList* consts);
