// Hooks of the record parts that later layers of the framework fill in.
#include "Engine/Frame/FrRecord.h"

void FrPartsOnStyle(FrFrameRecord*) {}

void FrPartsOnState(FrFrameRecord*, u32, u32) {}

void FrPartsRelease(FrFrameRecord*) {}
void FrRenderListInvalidate() {}
