// Hooks of the record parts that later layers of the framework fill in.
#include "Engine/Frame/FrRecord.h"

void FrPartsOnStyle(FrFrameRecord* rec) {
    FrContentPartOnStyle(rec);
}

void FrPartsOnState(FrFrameRecord* rec, u32 state, u32 changed) {
    FrContentOnState(rec, changed);
    FrMouseOnStateChange(rec, state, changed);
    FrKeyOnStateChange(rec, state, changed);
}

void FrPartsRelease(FrFrameRecord* rec) {
    FrHandle h = rec->chain.handle;
    FrTipRelease(rec);
    if (!FrHandleIsValid(h))
        return;
    FrMouseRelease(rec);
    if (!FrHandleIsValid(h))
        return;
    FrKeyRelease(rec);
    if (!FrHandleIsValid(h))
        return;
    FrTextCancelRequests(h);
    FrContentPartDestroy(rec);
}
