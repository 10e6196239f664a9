#include "Sound/SndModules.h"

#include "Sound/Composer.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"

namespace {

const SndAddOnOps kComposer = {
    ComposerLoad,
    ComposerUnload,
    ComposerGetStreamFormat,
    ComposerReadStream,
    ComposerStopStream,
};

}  // namespace

void SndPlugClientModules(ClientModules* m) {
    SndDecodeSetAddOnOps(&kComposer);
    m->sndVarSet = [](u32 id, u32 value) { SndVarSet(id, i32(value)); };
    m->sndSetDeviceChoice = SndSetDeviceChoice;
    m->sndInitialize = SndInitialize;
    m->sndShutdown = SndShutdown;
    m->sndSetFocus = SndSetActive;
}
