#pragma once
// Draw batches on Direct3D 8: the list of the shared building rule, walked
// pass by pass with each item drawn either through the fixed-function
// pipeline or through a generated vertex shader fed from the constant
// array; every draw call guarded against the driver faulting inside it.
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxDrawShared.h"
#include "Engine/Dx8/DxGeo.h"
#include "Engine/Dx8/DxShadObj.h"
#include "Engine/Dx8/DxShadProg.h"

struct DxDrawItem {
    const GrDdiCmdDraw* draw;
    const GrDdiCmdBatchTextureSet* material;
    const GrDdiCmdBatchProgram* program;
    u32 pretransformed;
    DxBufferAllocT<DxTraits>* vertices;  // null: nothing to draw
    DxBufferAllocT<DxTraits>* indices;   // null: not indexed
    u32 vertexShader;  // drawn through a vertex shader
    u32 vertexCount;
    i32 next;  // -1 last
};

struct DxDrawList {
    TArray<DxDrawItem> items;
    i32 first = -1;
};

// What the walk asks of the rest of the back end and of the engine; the
// defaults are the real ones, tests put stand-ins in.
struct DxDrawHooks {
    u32 (*selectPass)(DxDevice* dev, u32 id, u32 pass, u32 vertexShaderFlag, DxShadPassOut* out);
    u32 (*lastStageFlags)(DxDevice* dev, u32 id, u32 pass);
    void (*stageLists)(DxDevice* dev, u32 id, u32 pass, u32 n, const u32** texCoords, const u32** texTransforms);
    bool (*bindVertexShader)(DxDevice* dev, const DxShadKeyInput& in, u32* flags);
    void (*flushVertexConsts)(DxDevice* dev, const DxShadOverride* overrides, u32 count);
    void (*pixelConsts)(DxDevice* dev, u32 programId, u32 programFlags, u32 pass, const DxShadOverride* overrides,
                        u32 count);
    // The upload may raise the vertex-shader flag (the device skins).
    DxUpload<DxTraits> (*upload)(DxDevice* dev, u32 programFlags, const GrDdiCmdDraw* draw, u32* vertexShader);
    void (*bindTextures)(DxDevice* dev, u32 count, const i32* ids, float depth);
    void (*viewMatrices)(u32 viewId, float camera[16], float projection[16], float eye[3]);
    const float* (*partMatrices4x4)(u32 modelId, u32 part, u32* count);
    const float* (*partMatrices3x4)(u32 modelId, u32 part, u32* count);
    const float* (*stageMatrices)(u32 modelId, u32 count, const u32* slots);
    const float* (*textureMatrices)(u32 modelId, u32 count, const u32* slots, const u32* threeD);
};
DxDrawHooks* DxGetDrawHooks();
void DxDrawHooksReset();

// Opcode 21: 0 done, 2 device lost, 3 driver internal error, 4 no device,
// or what opening the scene gave.
u32 DxDrawBatch(DxDevice* dev, const GrDdiHeader* record);
DxDrawList& DxDrawBuildList(DxDevice* dev, const GrDdiCmdBatch* batch);
// The one list, as the last batch built it.
inline DxDrawList& DxDrawGetList() {
    return DxDrawTheList<DxDrawList, 7>();
}
void DxDrawStateReset(DxDevice* dev);
// A light set anew: its constants are loaded again on the shader path.
void DxDrawForgetLight(DxDevice* dev, u32 slot);

// Opcode 21 into the back end's table.
void DxDrawFillHandlers(DxState<DxTraits>& s);
