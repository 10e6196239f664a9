#pragma once
// A whole number between a minimum and a maximum picked with a thumb on a
// track: dragged, stepped towards the pointer while the track is held, or
// stepped by the arrow keys. Skins draw the track (part 1) and thumb (2).
#include "Engine/Frame/Fr.h"

constexpr u32 CTL_SLIDER_VERTICAL = 0x800;

enum CtlSliderMessage : u32 {
    CTL_SLIDER_MSG_SET_RANGE = 64,  // wparam: const CtlSliderRange*
    CTL_SLIDER_MSG_SET_VALUE = 65,  // wparam: value, not notified
    CTL_SLIDER_MSG_GET_VALUE = 66,  // wparam: i32*
    CTL_SLIDER_MSG_METRICS = 67,    // wparam: CtlSliderMetrics*, zeroed by the asker
};

enum CtlSliderNotify : u32 {
    CTL_SLIDER_PRESSED = 6,
    CTL_SLIDER_CHANGED = 7,   // first: the new value
    CTL_SLIDER_RELEASED = 8,  // first: the final value
};

struct CtlSliderRange {
    i32 min, max;
};
struct CtlSliderMetrics {
    float track;   // thickness
    float thumbY;  // extent along y
    float thumbX;  // extent along x
};

// Creation parameter: a CtlSliderRange*, or null for {0, 0}.
u32 CtlSliderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
