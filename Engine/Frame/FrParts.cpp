// Hooks of the record parts that later layers of the framework fill in.
#include "Engine/Frame/FrRecord.h"

void FrPartsOnStyle(FrFrameRecord* rec) {
    FrContentPartOnStyle(rec);
}

void FrPartsOnState(FrFrameRecord* rec, u32, u32 changed) {
    FrContentOnState(rec, changed);
}

void FrPartsRelease(FrFrameRecord* rec) {
    FrTextCancelRequests(rec->chain.handle);
    FrContentPartDestroy(rec);
}

namespace {
u32 s_pointerRefreshes = 0;
}
// The mouse part re-tests the pointer's frame once it exists.
void FrMousePointerRefresh() {
    ++s_pointerRefreshes;
}
u32 FrMousePointerRefreshCount() {
    return s_pointerRefreshes;
}

// Focus belongs to the keyboard part; until it exists nothing takes focus.
void FrKeyFocusAfterFade(FrFrameRecord*) {}
