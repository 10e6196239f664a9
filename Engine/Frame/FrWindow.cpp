// The window registry and activation order.
#include "Engine/Frame/FrRecord.h"

void FrWindowOnStyle(FrFrameRecord*) {}

void FrWindowOnAttached(FrFrameRecord*) {}

void FrWindowUnregister(FrFrameRecord* rec) {
    rec->relation.window = nullptr;
}
