#pragma once
// Draw batches on Direct3D 9: a batch becomes a draw list with all its
// geometry uploaded first, grouped by vertex format inside each sort group,
// then is walked once per pass of each material program, sending only the
// states and constants that changed.
#include "Engine/Dx8/DxDrawShared.h"
#include "Engine/Dx8/DxGeo.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderSelect.h"

struct Dx9DrawItem {
    const GrDdiCmdDraw* draw;
    const GrDdiCmdBatchTextureSet* material;
    const GrDdiCmdBatchProgram* program;
    u32 pretransformed;
    IDx9::DxBufferAlloc* vertices;  // null: nothing to draw
    IDx9::DxBufferAlloc* indices;   // null: not indexed
    u32 vertexCount;
    i32 next;  // -1 last
};

struct Dx9DrawList {
    TArray<Dx9DrawItem> items;
    i32 first = -1;
};
// One list for every device; refilled by each batch.
inline Dx9DrawList& Dx9DrawGetList() {
    return DxDrawTheList<Dx9DrawList, 8>();
}

// What the walk asks of the rest of the back end and of the engine; the
// defaults are the real ones, tests put stand-ins in.
struct Dx9DrawHooks {
    u32 (*selectPass)(Dx9Device* dev, u32 id, u32 pass, Dx9PassOut* out, u32* last);
    bool (*selectVertexShader)(Dx9Device* dev, u32 programId, u32 materialFlags, u32 pass, u32 format,
                               u32 directionalLights, u32 pointLights, const Dx9ConstOverride* overrides,
                               u32 overrideCount, i32* slots);
    DxUpload<Dx9Traits> (*upload)(Dx9Device* dev, u32 programFlags, const GrDdiCmdDraw* draw);
    void (*bindTextures)(Dx9Device* dev, u32 count, const i32* ids, float depth);
    void (*viewMatrices)(u32 viewId, float camera[16], float projection[16], float eye[3]);
    const float* (*partMatrices3x4)(u32 modelId, u32 part, u32* count);
    const float* (*stageMatrices)(u32 modelId, u32 count, const u32* slots);
    const float* (*textureMatrices)(u32 modelId, u32 count, const u32* slots, const u32* threeD);
    u64 (*now)();  // 100-ns units
};
Dx9DrawHooks* Dx9GetDrawHooks();
void Dx9DrawHooksReset();

// Opcode 21: 0 done, 2 device lost, 3 driver internal error, 4 no device,
// or what opening the scene gave.
u32 Dx9DrawBatch(Dx9Device* dev, const GrDdiHeader* record);
Dx9DrawList& Dx9DrawBuildList(Dx9Device* dev, const GrDdiCmdBatch* batch);
void Dx9DrawStateReset(Dx9Device* dev);
void Dx9DrawStateForgetFvf(Dx9Device* dev);

// Fills both light lists (highest light first) and the ambient sum.
void Dx9CollectLights(Dx9Device* dev, u32 mask, u32 materialFlags);
// Constant registers through the shadows.
void Dx9SetVsConst(Dx9Device* dev, u32 reg, const float* v);
void Dx9SetVsConstRange(Dx9Device* dev, u32 regAndCount, const float* data);
void Dx9SetPsConst(Dx9Device* dev, u32 reg, const float* v);
void Dx9SetPsConstList(Dx9Device* dev, const Dx9ConstMap* map, const GrDdiCmdDraw* draw);
// The value of material constant slot (54 + id) for a part.
void Dx9FindMaterialConst(u32 slot, const GrDdiConstOverride* overrides, u32 count, const float (*device)[4],
                          u32 deviceCount, float out[4]);
void Dx9SetTimeConst(Dx9Device* dev);


// Opcode 21 into the back end's table, the reset into the device's life.
void Dx9DrawFillHandlers(DxState<Dx9Traits>& s);
