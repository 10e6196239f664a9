#pragma once
// Overlays of the skill icon that have their own frame classes; the icon
// makes them as its children (GmCtlSkImage.h).
#include "Engine/Frame/Fr.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

// Child 12: the recharge sweep. Class message 64 takes a GmCtlSkTimes*;
// the sweep notifies its parent with code 6 when it has run out.
u32 GmCtlSkImageEffectClockProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Where a sweep stands: false for a frame without one.
bool GmCtlSkClockState(FrHandle frame, float* position, float* total, bool* ticking);

// Children 0, 5, 8, 10, 11 and 14: one still picture each over the icon.
u32 GmCtlSkImageEffectStaticProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Child 7: the loading placeholder, made with the icon's file id; it looks
// for the file every second and fades out once the archive holds it.
u32 GmCtlSkImageEffectLoadingProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Child 6: the key label. Class message 64 takes the key code (0..117).
u32 GmCtlSkImageEffectKeyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 GM_SKIMG_KEY_ART = 143032;
// The label's image of a key code, -1 for none: digits 1-9 and the pad's
// 1-9 images 0-8, either 0 image 9, function keys 1-12 images 10-21.
i32 GmCtlSkKeyImage(u32 code);

// A pair from the character client as the overlays use it: NaN or negative
// remaining as 0, NaN total as 0, a finite remaining with an infinite total
// as {remaining, remaining}. True when the pair was changed.
bool GmCtlSkSanitiseTimes(GmCtlSkTimes* t);

// 10 x up to 0.1, 1 up to 0.9, then 1 - 10 (x - 0.9).
float GmFxRampInOut(float x);

// The two-word object of small controls: {frame, 0}.
struct CtlObjFrameZero {
    FrHandle frame;
    u32 word;
};
void CtlObjInitFrameZero(CtlObjFrameZero* object, FrHandle frame);
