// Deferred texture edits and the frame budget.
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrTexInt.h"

bool GrTexHasOps(const CIGrTextureData* data) {
    return data->opHead != nullptr;
}

void GrTexRunQueue(CIGrTextureData*, bool) {}

void GrTexCancelTrailing(CIGrTextureData*) {}

void GrTexDiscardOps(CIGrTextureData*) {}

void GrTexLeaveRegionList(CIGrTextureData*) {}

void GrTexQueueCopy(CIGrTexture2dData*, CIGrTexture2dData*) {
    ASSERT(!"deferred copy");
}

void GrTextureEndFrame() {
    GrTextureFilePass();
}

void GrTexInitEdits(GrDeviceHooks*) {}
