#include "Engine/AgentView/AvSeam.h"

#include "Engine/Frame/Fr.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlUpdate.h"
#include "Sound/SndMain.h"

namespace {

void UpdateModel(HModel model, TArray<HGrModel>* list, float seconds, u32) {
    const ModelTime time = {seconds, 0.0f};
    ModelUpdate(model, list, &time);
}

const AvModelOps kModelDefaults = {
    [](const char16_t* file, const float* position, u32 flags) {
        return ModelCreate(file, position, flags, nullptr);
    },
    ModelPreload,
    ModelPlaySequence,
    UpdateModel,
    ModelSetPositionAndUp,
    ModelSetOpacity,
    ModelSetScale,
    // The model system does not answer bounds, file flags, attach points or
    // sounds yet.
    [](HModel, u32, float* out) { out[0] = out[1] = out[2] = 0.0f; },
    [](HModel) -> u32 { return 0; },
    [](HModel, u32, TArray<AvPoint3>*, TArray<AvPoint3>*) {},
    [](HModel, u32, TArray<const char16_t*>*) {},
    [](HGrModel model, const float* origin, const float* direction, float radius,
       float* distance) { return GrModelIntersectRay(model, origin, direction, radius, distance, 0); },
};

// No map, no agents and no mission until their systems answer.
const AvWorldOps kWorldDefaults = {
    [](const AvGroundPos*, float, float*, float*) -> u32 { return 0; },
    [](const AvGroundPos*, float) { return 0.0f; },
    [](const float*, const float*, TArray<AvPoint3>*) -> u32 { return 0; },
    [] { return 0.0f; },
    [](const AvGroundPos*) -> u32 { return 4; },
    [](AgentId, AgentPos* out) { *out = AgentPosNone(); },
    [](AgentId, float* out) {
        out[0] = 1.0f;
        out[1] = 0.0f;
    },
    [](AgentId, float* out) { out[0] = out[1] = 0.0f; },
    []() -> u32 { return 2; },
    []() -> u32 { return 877; },
    [](const char16_t* name, u32 flags, const float* position, float scale) {
        const SndVec3 at = {position[0], position[1], position[2]};
        SndPlay3d(name, flags, &at, scale);
    },
    FrMsgBroadcast,
    [](HandleRecord*, const AgentPos*, const float*) {},
    [](HModel, u32, float) {},
};

const AvModelOps* s_model = &kModelDefaults;
const AvWorldOps* s_world = &kWorldDefaults;

}  // namespace

void AvModelInstall(const AvModelOps* ops) {
    s_model = ops ? ops : &kModelDefaults;
}

const AvModelOps& AvModel() {
    return *s_model;
}

void AvWorldInstall(const AvWorldOps* ops) {
    s_world = ops ? ops : &kWorldDefaults;
}

const AvWorldOps& AvWorld() {
    return *s_world;
}
