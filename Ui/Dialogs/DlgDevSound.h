#pragma once
// Developer window tuning the 3-D sound settings live, with one volume
// slider per sound group. One exists at a time; the four settings keep
// their values for the run.
#include "Engine/Frame/Fr.h"

u32 DlgDevSoundProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

constexpr u32 DLG_DEVSOUND_SETTINGS = 4;
constexpr u32 DLG_DEVSOUND_GROUPS = 23;
constexpr u32 DLG_DEVSOUND_CHILDREN = 83;
constexpr u32 DLG_DEVSOUND_DEF_MIN = 12;
constexpr u32 DLG_DEVSOUND_DEF_MAX = 13;
constexpr u32 DLG_DEVSOUND_FIRST_GROUP = 14;

// Setting k: label child 3k, slider 3k + 1, value text 3k + 2. Group i:
// label 14 + 3i, slider 15 + 3i, value 16 + 3i.
constexpr u32 DlgDevSoundSettingSlider(u32 k) {
    return 3 * k + 1;
}
constexpr u32 DlgDevSoundGroupSlider(u32 i) {
    return DLG_DEVSOUND_FIRST_GROUP + 1 + 3 * i;
}

// The current slider values: the four settings, and the group volumes of
// the open dialog.
i32 DlgDevSoundSetting(u32 k);
i32 DlgDevSoundGroupVolume(u32 i);
const char* DlgDevSoundGroupName(u32 i);
u32 DlgDevSoundGroupKey(u32 i);  // the name's hash

// Where the settings go (fall-off, minimum and maximum distance factors,
// default distance); null restores the sound system's.
using DlgDevSoundApplyFn = void (*)(float falloff, float minFactor, float maxFactor,
                                    float defaultDistance);
void DlgDevSoundSetApply(DlgDevSoundApplyFn fn);
