#pragma once
// The recharge sweep: a darkening fan over a rectangle that shrinks as a
// value approaches its maximum, and the two small frame classes that live
// beside it (an edit box that lets the focus go, a wider button).
#include <vector>

#include "Engine/Frame/FrGraphics.h"

struct GmClock {
    HGrDynaset dynaset;
    HGrModel model;
    float value;
    float x0, y0, x1, y1;
    float maximum;
};

// The fan's triangles as {x, y} corners, three per triangle, centre first.
struct GmClockPoint {
    float x, y;
};
std::vector<GmClockPoint> GmClockFan(float value, float maximum, float x0, float y0, float x1,
                                     float y1);

void GmClockInit(GmClock* clock, float maximum);
void GmClockFree(GmClock* clock);
void GmClockSet(GmClock* clock, float value, float maximum);
u32 GmClockAdvance(GmClock* clock, float delta);
void GmClockDraw(GmClock* clock, const FrRect& rect);
// Sweeps alive, and the material they share (null without one).
u32 GmClockLiveCount();
HGrMaterial GmClockMaterial();

// Edit box whose self-notifications 9, 10 and 11 release the keyboard
// focus unless instance flag 0x1, 0x2 or 0x4 is set.
u32 GmClockEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A button 16 units wider than it measures.
u32 GmClockBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
