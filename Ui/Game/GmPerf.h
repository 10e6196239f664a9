#pragma once
// The performance overlay (HUD child 7 "Perf", with the "perf" switch): a
// line of running figures refreshed once a second, and a graph "Sounds" of
// the sound system's counters sampled every frame. All such frames share
// one refresh timer and one graph.
#include "App/Evt.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Graphics/GrPerfGraph.h"
#include "Text/TextCoded.h"

constexpr u32 GM_PERF_TEXT = 1115;
constexpr u32 GM_PERF_SERIES = 5;
constexpr u32 GM_PERF_LAYER = 6;
constexpr u32 GM_PERF_TEXT_FLAGS = 16;
// The series' colours as words (bytes blue, green, red, alpha).
extern const u32 GmPerfColours[GM_PERF_SERIES];

// What the overlay reads and drives. The defaults call the graphics
// engine, the sound system, the message connections and the timer.
struct GmPerfNeighbours {
    HGrPerfGraph (*graphCreate)(const char16_t* title, u32 count, const char16_t* const* names, const u32* colours,
                                const float range[2]);
    void (*graphAdd)(HGrPerfGraph graph, const u32* samples);  // float bits
    void (*graphClose)(HGrPerfGraph graph);
    void (*setTimer)(EvtTimerFn callback, u32 param, float seconds);
    void (*killTimer)(EvtTimerFn callback, u32 param);
    u32 (*graphicsCounter)(u32 index, u32 kind);
    u32 (*messageRate)(u32 direction);
    u32 (*soundCounter)(u32 kind);
};
const GmPerfNeighbours* GmPerfDefaultNeighbours();
void GmPerfSetNeighbours(const GmPerfNeighbours* n);  // null: the defaults
const GmPerfNeighbours* GmPerfNeighboursInUse();

u32 GmPerfProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The refresh: the new line to every frame, and the timer again.
void GmPerfRefresh(EvtCallRecord* call, const void* payload);
// The shared graph (null while no frame exists) and the frames' count.
HGrPerfGraph GmPerfGraph();
u32 GmPerfFrameCount();
// The coded line a frame last asked to have decoded; null before the first.
const TextWord* GmPerfCodedText(FrHandle frame);
