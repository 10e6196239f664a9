/*
 * Connects the sound system to start-up by registering the audio endpoints, making the composer
 * the decode thread's add-on provider and filling the sound entries of the module table, with
 * small adapters where the signatures differ.
 */
#include "Sound/SndModules.h"

#include "Base/os/File.h"
#include "Platform/PlatAudioEndpoint.h"
#include "Sound/Composer.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"

namespace {

// Filled by position, so the order must match the members of SndAddOnOps.
const SndAddOnOps kComposer = {
    ComposerLoad,
    ComposerUnload,
    ComposerGetStreamFormat,
    ComposerReadStream,
    ComposerStopStream,
};

}  // namespace

void SndPlugClientModules(ClientModules* m) {
    // The engine's endpoint output finds the audio endpoints by class.
    PlatAudioEndpointsRegister();
    SndDecodeSetAddOnOps(&kComposer);
    m->sndVarSet = [](u32 id, u32 value) { SndVarSet(id, i32(value)); };
    m->sndSetDeviceChoice = SndSetDeviceChoice;
    m->sndLoadCategoryFile = [](const ClientSoundFile* file) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file->fileId, name);
        SndLoadCategoryFile(name);
    };
    // The table passes a file id, while the loader wants a name.
    m->sndLoadEaxFile = [](const ClientSoundFile* file) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file->fileId, name);
        SndLoadEaxFile(name);
    };
    m->sndInitialize = SndInitialize;
    m->sndShutdown = SndShutdown;
    m->sndSetFocus = SndSetActive;
}
