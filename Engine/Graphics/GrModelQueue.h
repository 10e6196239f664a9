#pragma once
// The model render queue and the render list: the parts of the models a
// device draws are culled, filed into 17 buckets by sort order, sorted and
// sent as draw batches (opcode 21 with 22-25 inside) in command buffer 2.
#include <vector>

#include "Engine/Graphics/GrModel.h"

using HGrDevice = HandleRecord*;
using GrRenderBucket = std::vector<GrModelPart*>;
constexpr u32 GR_RENDER_BUCKETS = 17;

// Lists the model on the device (its queued count rises even when its
// layer is masked out) and files its drawable parts into `buckets`.
void GrModelQueue(u32 device, GrModel* model, float* layerStats, u32 layerMask, u32 flags,
                  GrRenderBucket* buckets);
// Scene end and device destruction: the device's models leave its list.
void GrModelQueueReset(u32 device);
u32 GrModelQueuedOn(u32 device);

// flags bit 0: keep the previous call's group depths; bit 1: draw only
// sort order 16 (else every other sort order).
void GrDeviceRenderModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags);

// For tests: group depths forgotten.
void GrRenderListTestReset();

// Callbacks 39-43; results stay valid until the next call of the same one.
enum : u32 {
    GR_CB_GET_DEPTH_PLANES = 39,
    GR_CB_GET_PART_MATRICES = 40,
    GR_CB_GET_PART_MATRICES_4X4 = 41,
    GR_CB_GET_STAGE_MATRICES = 42,
    GR_CB_GET_TEXTURE_MATRICES = 43,
};
using GrCbGetDepthPlanes = const float* (*)(u32 viewId, u32 modelId, u32 part);
using GrCbGetPartMatrices = const GrMatrix* (*)(u32 modelId, u32 part);
using GrCbGetPartMatrices4x4 = const float* (*)(u32 modelId, u32 part, u32* count);
using GrCbGetStageMatrices = const float* (*)(u32 modelId, u32 count, const u32* slots);
using GrCbGetTextureMatrices = const float* (*)(u32 modelId, u32 count, const u32* slots,
                                                const u32* threeD);
const float* GrDdiGetDepthPlanes(u32 viewId, u32 modelId, u32 part);
const GrMatrix* GrDdiGetPartMatrices(u32 modelId, u32 part);
const float* GrDdiGetPartMatrices4x4(u32 modelId, u32 part, u32* count);
const float* GrDdiGetStageMatrices(u32 modelId, u32 count, const u32* slots);
const float* GrDdiGetTextureMatrices(u32 modelId, u32 count, const u32* slots,
                                     const u32* threeD);
// Called by the back ends' draw code directly: bare 3x4 matrices.
const float* GrModelGetPartMatrices3x4(u32 modelId, u32 part, u32* count);

// Fills callbacks 39-43 and the scene-end seam of the device.
void GrModelQueueStartup();
