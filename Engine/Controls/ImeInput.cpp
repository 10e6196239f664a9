#include "Engine/Controls/ImeInput.h"

#include "Base/os/OsInput.h"

// A press alone would leave the key held in the event system for good, so
// the release goes with it.
void ImeKeyPageDown() {
    OsInputPagePress(true);
}

void ImeKeyPageUp() {
    OsInputPagePress(false);
}
