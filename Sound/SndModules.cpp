#include "Sound/SndModules.h"

#include "Sound/SndMain.h"

void SndPlugClientModules(ClientModules* m) {
    m->sndVarSet = [](u32 id, u32 value) { SndVarSet(id, i32(value)); };
    m->sndSetDeviceChoice = SndSetDeviceChoice;
    m->sndInitialize = SndInitialize;
    m->sndShutdown = SndShutdown;
    m->sndSetFocus = SndSetActive;
}
