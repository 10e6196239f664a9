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

// Child 1: the charge fill. Class message 64 takes a float* fraction, 65 a
// float* of seconds until it drains (blinking over the last four).
u32 GmCtlSkImageEffectChargeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
struct GmCtlSkChargeState {
    float fraction;
    u32 cell;
    float accumulator, timer, nextBlink;
    u32 blinkOff;
};
bool GmCtlSkChargeStateOf(FrHandle frame, GmCtlSkChargeState* out);

// Child 3: the duration bar, a pulse-skinned progress bar as its child 0.
// Class message 64 takes the colour (0xAARRGGBB), 65 a GmCtlSkTimes*.
u32 GmCtlSkImageEffectDurationProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 GM_SKDUR_MAXIMUM = 10000;
// The bar's value and rate for a pair (sanitised first).
void GmCtlSkDurationFor(const GmCtlSkTimes& pair, u32* value, float* rate);
bool GmCtlSkDurationColour(FrHandle frame, u32* argb);

// Child 4: the veil, half transparent over the icon.
u32 GmCtlSkImageEffectVeilProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Child 9: the spinner, 16 cells a second.
u32 GmCtlSkImageEffectSpinnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
bool GmCtlSkSpinnerCell(FrHandle frame, u32* cell);

// Child 13: the requirement badges. Class message 64 answers the unmet flag
// through lparam; 65 takes a GmCtlSkBadges* and returns whether it changed.
u32 GmCtlSkImageEffectBadgesProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
struct GmCtlSkBadgeState {
    GmCtlSkBadges look;
    u32 queries, updates;  // messages 64 and 65 received
};
bool GmCtlSkBadgeStateOf(FrHandle frame, GmCtlSkBadgeState* out);
// The images of a look: -1 for none.
i32 GmCtlSkTypeBadgeImage(u32 t);
i32 GmCtlSkConditionBadgeImage(u32 c);
i32 GmCtlSkWeaponBadgeImage(u32 w);
// Rectangles of the badges over a content rectangle {left, bottom, right, top}.
FrRect GmCtlSkTypeBadgeRect(const FrRect& content);
FrRect GmCtlSkConditionBadgeRect(const FrRect& content);
FrRect GmCtlSkWeaponBadgeRect(const FrRect& content);

// Child 2: the capture burst; it plays for three seconds, then destroys
// its frame.
u32 GmCtlSkCaptureProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr float GM_SKCAPTURE_SECONDS = 3.0f;
struct GmCtlSkCapturePose {
    float alpha;  // 0..1
    float scale[3];  // of the three parts, in frame units
    float angle[3];  // radians, about (0, 0, -1)
};
GmCtlSkCapturePose GmCtlSkCapturePoseAt(float elapsed, float width, float height);
bool GmCtlSkCaptureElapsed(FrHandle frame, float* elapsed);
