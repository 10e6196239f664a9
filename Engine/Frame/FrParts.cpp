// Hooks of the record parts that later layers of the framework fill in.
#include "Engine/Frame/FrRecord.h"

void FrPartsOnStyle(FrFrameRecord* rec) {
    FrContentPartOnStyle(rec);
}

void FrPartsOnState(FrFrameRecord* rec, u32, u32 changed) {
    FrContentOnState(rec, changed);
}

void FrPartsRelease(FrFrameRecord* rec) {
    FrContentPartDestroy(rec);
}
void FrRenderListInvalidate() {}
void FrDrawListInvalidate() {}
