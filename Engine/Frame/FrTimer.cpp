// Frame timers.
#include "Engine/Frame/FrRecord.h"

void FrTimerPartDestroy(FrFrameRecord*) {}
