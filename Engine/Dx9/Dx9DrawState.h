#pragma once
// What the draw code last sent to a device, so that a draw repeats no call
// whose value is already in place.
#include "Base/rtl/Types.h"

struct GrDdiCmdBatchTextureSet;
struct GrDdiCmdBatchProgram;
struct GrDdiCmdDraw;

struct Dx9DrawState {
    float eye[4];
    const GrDdiCmdBatchTextureSet* material;
    u32 colorWrite;     // -1 not yet sent
    u32 textureFactor;  // -1 not yet sent
    u32 depthBias;      // float bits
    u32 zFunc, zWrite, zEnable;
    i32 viewId;
    const GrDdiCmdDraw* draw;
    float ambient[4];
    u32 dirCount;
    i32 dirLights[8];
    u32 pointCount;
    i32 pointLights[8];
    u32 fogAaFlags;  // -1 not yet sent
    float projection[16], view[16], viewProj[16];
    u32 texPass;
    const GrDdiCmdBatchProgram* program;
    u32 textureCount, texCoordWordCount;
    // Per built-in slot: register | count << 16, -1 unused by the shaders.
    i32 slots[54];
    u32 ambientSent;  // D3DRS_AMBIENT as the device holds it
};
