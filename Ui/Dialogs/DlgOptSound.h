#pragma once
// The sound page of the options window: five volume categories, the quality
// level, three sound switches, the sound defaults and the add-on music
// status. Each change goes to the sound system and the preferences at once.
#include "Engine/Frame/Fr.h"

u32 DlgOptSoundProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The add-on music status icon: image and tooltip of the provider's state.
u32 DlgSoundMusicStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum DlgOptSoundChild : u32 {
    DLG_OPTSND_TITLE = 0,
    DLG_OPTSND_PLAY_WHILE_OFF = 11,
    DLG_OPTSND_QUALITY_LABEL = 12,
    DLG_OPTSND_QUALITY_LOW = 13,
    DLG_OPTSND_QUALITY_HIGH = 14,
    DLG_OPTSND_QUALITY = 15,
    DLG_OPTSND_HARDWARE_3D = 16,
    DLG_OPTSND_EAX = 17,
    DLG_OPTSND_DEFAULTS = 18,
    DLG_OPTSND_MUSIC_STATUS = 19,
};
constexpr u32 DLG_OPTSND_VOLUMES = 5;
// Volume row k: label child 2k + 1, slider 2k + 2; its category and value
// preference.
struct DlgOptSoundVolume {
    u32 slider;
    u32 text;
    u32 category;
    u32 pref;
};
const DlgOptSoundVolume* DlgOptSoundVolumeGet(u32 k);

// The sound system as the page uses it; null restores the real one. The
// add-on music state has no provider here and reads 0 by default.
struct DlgOptSoundHooks {
    void (*setVolume)(u32 category, float volume);
    float (*getVolume)(u32 category);
    void (*setQuality)(i32 level);
    u32 (*getQuality)();
    void (*setHardware3d)(u32 on);
    u32 (*getHardware3d)();
    void (*setEax)(u32 on);
    u32 (*getEax)();
    void (*setPlayWhileSoundOff)(u32 on);
    u32 (*getPlayWhileSoundOff)();
    u32 (*hasHardware3d)();
    u32 (*hasEax)();
    void (*restoreDefaults)();
    u32 (*musicAddonState)();
};
void DlgOptSoundSetHooks(const DlgOptSoundHooks* hooks);

// The status icon's image and tooltip text for a state; false for a state
// that shows nothing.
bool DlgSoundMusicStatusLook(u32 state, u32* image, u32* text);
constexpr u32 DLG_SOUND_MUSIC_FILE = 153578;
