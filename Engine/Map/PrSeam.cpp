#include "Engine/Map/PrSeam.h"

#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Map/PostProcManager.h"

namespace {

// Creates no model, so nothing else is ever called with one.
const PropModelOps kModelStandIn = {
    [](const char16_t*, const float*, u32, const HGrTexture*) -> HModel { return nullptr; },
    [](HModel, u32, u32) {},
    [](HModel, TArray<HGrModel>*, float, u32) -> u32 { return 0; },
    [](HModel, u32, float*, float*, float*) {},
    [](HModel) -> u32 { return 0; },
    [](HModel, const float*, const float*, const float*) {},
    [](HModel, float) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](HModel, u32) {},
    [](HModel, float) {},
    [](HModel, u32, HGrTexture) {},
};

u32 NoOutlines(u32, u32, u8*, const char16_t*, MsProgress*, TArray<PropPathing>*, TArray<u16>*,
               TArray<PropWallPoint3>*) {
    return 1;
}

const PropServiceOps kServiceDefaults = {
    [](const char16_t* file) { return GrTextureOpenFile(file, 0); },
    [](const float*) -> HGrTexture { return nullptr; },
    [] { return PostProcGetTarget(3); },
    [](u32, u32, u32) { return PROP_CELL_VISIBLE | PROP_CELL_WATER; },
    GrModelIntersectRay,
    NoOutlines,
};

const PropModelOps* s_model = &kModelStandIn;
const PropServiceOps* s_service = &kServiceDefaults;

}  // namespace

void PropModelInstall(const PropModelOps* ops) {
    s_model = ops ? ops : &kModelStandIn;
}

const PropModelOps& PropModel() {
    return *s_model;
}

void PropServiceInstall(const PropServiceOps* ops) {
    s_service = ops ? ops : &kServiceDefaults;
}

const PropServiceOps& PropService() {
    return *s_service;
}
