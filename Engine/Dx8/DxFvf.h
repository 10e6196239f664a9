#pragma once
// Vertex formats as the older back end's flexible-vertex-format codes, and
// its handler of light definitions.
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Graphics/GrFvf.h"

// Texture set count of a format in the codes' place (count << 8), 0 without sets.
u32 DxFvfTexBits(GrVertexFormat format);
// The code of a format; tangent, binormal and packed frame are fatal.
u32 DxFvfFromFormat(GrVertexFormat format);
// Bytes per vertex of a code.
u32 DxFvfSize(u32 code);

// Opcode 29: sets one of the 32 fixed-function lights.
u32 DxLightSet(DxDevice* dev, const GrDdiHeader* record);

// The light definition as the engine sends it.
struct DxLightRecord {
    u32 slot;
    u32 kind;
    float color[3];   // blue, green, red
    float color2[3];  // blue, green, red
    float vector[3];
    float rangeNear, rangeFar;
};
DxLightRecord DxLightRead(const GrDdiHeader* record);
constexpr float DX_LIGHT_FAR = 1e19f;
