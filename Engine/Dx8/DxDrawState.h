#pragma once
// What the Direct3D 8 draw code last sent to a device, so that a draw
// repeats no call whose value is already in place.
#include "Base/rtl/Types.h"

struct GrDdiCmdBatchTextureSet;
struct GrDdiCmdBatchProgram;
struct GrDdiCmdDraw;

struct DxDrawState {
    u32 blending;  // indexed vertex blending in use
    float eye[4];
    const GrDdiCmdBatchTextureSet* material;
    u32 colorWrite;     // -1 not yet sent
    u32 textureFactor;  // -1 not yet sent
    u32 zFunc, zWrite, zEnable;  // -1 not yet sent
    i32 viewId;
    // As last given to SetVertexShader: the format on the fixed path, the
    // shader handle on the shader path.
    u32 vertexShader;
    const GrDdiCmdDraw* draw;
    u32 dirCount;
    u32 lighting;
    u32 pointCount;
    u32 enabledLights;  // bit i: LightEnable(i) on
    u32 fogAaFlags;
    float projection[16], view[16];
    u32 texPass;
    const GrDdiCmdBatchProgram* program;
    u32 stages;  // n: n - 1 texture stages
    const u32* texCoords;
    const u32* texTransforms;
    u32 shaderPath;
    u32 worldSet;  // a non-identity world transform is in force
    u32 selectFlag;  // the vertex-shader flag the pass was selected with
    u32 ambientSent;  // D3DRS_AMBIENT as the device holds it
};
