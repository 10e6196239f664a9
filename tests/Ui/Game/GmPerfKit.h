#pragma once
// The performance overlay without a timer or a graph, for the view's tests
// whose "perf" switch adds it: they run no event context.
#include "Ui/Game/GmPerf.h"

namespace gmperfkit {

inline const GmPerfNeighbours* Quiet() {
    static const GmPerfNeighbours n = {
        [](const char16_t*, u32, const char16_t* const*, const u32*, const float*) -> HGrPerfGraph { return nullptr; },
        [](HGrPerfGraph, const u32*) {},
        [](HGrPerfGraph) {},
        [](EvtTimerFn, u32, float) {},
        [](EvtTimerFn, u32) {},
        [](u32, u32) { return 0u; },
        [](u32) { return 0u; },
        [](u32) { return 0u; },
    };
    return &n;
}

}  // namespace gmperfkit
