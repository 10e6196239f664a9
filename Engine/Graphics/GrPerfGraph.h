#pragma once
// Performance graphs: id objects describing a scrolling chart that the back
// end's performance display draws from posted samples.
#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrId.h"

using HGrPerfGraph = HandleRecord*;
constexpr u32 GR_PERF_GRAPH_MAX_LABELS = 32;

class GrPerfGraph : public GrIdObject {
public:
    GrPerfGraph(const char16_t* title, u32 seriesCount, const char16_t* const* names,
                const u32* colors, const float range[2], u32 labelCount,
                const char16_t* const* labels);
    ~GrPerfGraph() override;

    char16_t* title = nullptr;
    char16_t** names = nullptr;
    u32 seriesCount = 0;
    u32* colors = nullptr;
    float range[2] = {};
    char16_t** labels = nullptr;
    u32 labelCount = 0;
    u32 backendWord = 0xFFFFFFFF;
    u32* samples = nullptr;
};

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, u32 seriesCount,
                               const char16_t* const* names, const u32* colors,
                               const float range[2], u32 labelCount,
                               const char16_t* const* labels);
// The object with one reference for the caller.
GrPerfGraph* GrPerfGraphCreateInternal(const char16_t* title, u32 seriesCount,
                                       const char16_t* const* names, const u32* colors,
                                       const float range[2], u32 labelCount,
                                       const char16_t* const* labels);
void GrPerfGraphAddSample(HGrPerfGraph graph, const u32* samples);
// Queues the samples for the default device's back end. The record points at
// a copy carried with its command buffer, so the graph may go before the flush.
void GrPerfGraphPost(GrPerfGraph* graph, const u32* samples);

void GrPerfGraphCbGetInfo(u32 id, const char16_t** title, u32* seriesCount,
                          const char16_t* const** names, const u32** colors, const float** range,
                          u32* labelCount, const char16_t* const** labels, u32* word);
void GrPerfGraphCbSetWord(u32 id, u32 word);
