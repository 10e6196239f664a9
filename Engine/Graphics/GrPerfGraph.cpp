/*
 * Keeps chart descriptions as id objects that own copies of their texts, colours and range, and
 * posts sample sets to the back end as commands. A posted command carries the graph's id number,
 * and GrPerfGraphCbGetInfo turns such an id back into the description. The pointers it gives out
 * lead into the graph itself, so they last no longer than the graph does.
 */
#include "Engine/Graphics/GrPerfGraph.h"

#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrDev.h"

namespace {

char16_t* CopyText(const char16_t* text) {
    ASSERT(text != nullptr);
    u64 n = 0;
    while (text[n])
        ++n;
    // Tested in 64 bits before the size is narrowed to u32. The size includes the terminator: a
    // text of 3 characters takes 8 bytes.
    ASSERT((n + 1) * 2 <= MEM_MAX_SIZE);
    return static_cast<char16_t*>(MEMDUP(text, u32((n + 1) * 2), 0));
}

char16_t** CopyTexts(const char16_t* const* texts, u32 n) {
    if (n == 0)
        return nullptr;
    ASSERT(texts != nullptr);
    auto** out = static_cast<char16_t**>(MEMALLOC(n * sizeof(char16_t*), 0));
    for (u32 i = 0; i < n; ++i)
        out[i] = CopyText(texts[i]);
    return out;
}

void FreeTexts(char16_t** texts, u32 n) {
    // A null array is accepted, as CopyTexts returns null for a count of 0.
    for (u32 i = 0; i < n && texts; ++i)
        MemFree(texts[i]);
    MemFree(texts);
}

}  // namespace

GrPerfGraph::GrPerfGraph(const char16_t* title, u32 seriesCount, const char16_t* const* names,
                         const u32* colors, const float range[2], u32 labelCount,
                         const char16_t* const* labels) {
    ASSERT(title != nullptr && names != nullptr && colors != nullptr && range != nullptr);
    // The upper limit keeps the sizes below small: 0x10000 series take 0x40000 bytes of colours,
    // so the u32 products cannot overflow.
    ASSERT(seriesCount != 0 && seriesCount <= 0x10000);
    ASSERT(labelCount <= GR_PERF_GRAPH_MAX_LABELS);
    GrIdRegister(GR_ID_PERF_GRAPH, this);
    this->title = CopyText(title);
    this->names = CopyTexts(names, seriesCount);
    this->seriesCount = seriesCount;
    this->colors = static_cast<u32*>(MEMDUP(colors, seriesCount * 4, 0));
    this->range[0] = range[0];
    this->range[1] = range[1];
    this->labels = CopyTexts(labels, labelCount);
    this->labelCount = labelCount;
    // Zeroed, so the samples read as 0 until the first post.
    samples = static_cast<u32*>(MEMALLOC(seriesCount * 4, MEM_FLAG_ZERO));
}

GrPerfGraph::~GrPerfGraph() {
    MemFree(title);
    FreeTexts(names, seriesCount);
    MemFree(colors);
    FreeTexts(labels, labelCount);
    MemFree(samples);
}

GrPerfGraph* GrPerfGraphCreateInternal(const char16_t* title, u32 seriesCount,
                                       const char16_t* const* names, const u32* colors,
                                       const float range[2], u32 labelCount,
                                       const char16_t* const* labels) {
    auto* graph = new GrPerfGraph(title, seriesCount, names, colors, range, labelCount, labels);
    graph->AddRef();
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, u32 seriesCount,
                               const char16_t* const* names, const u32* colors,
                               const float range[2], u32 labelCount,
                               const char16_t* const* labels) {
    // There is no AddRef here, unlike in GrPerfGraphCreateInternal: the object goes to
    // HandleCreate and the caller gets a handle.
    auto* graph = new GrPerfGraph(title, seriesCount, names, colors, range, labelCount, labels);
    return HandleCreate(graph, "HGrPerfGraph", HandleKey("grpg"), nullptr, nullptr);
}

void GrPerfGraphAddSample(HGrPerfGraph graph, const u32* samples) {
    GrPerfGraphPost(static_cast<GrPerfGraph*>(GrIdFromHandle(GR_ID_PERF_GRAPH, graph)), samples);
}

void GrPerfGraphPost(GrPerfGraph* graph, const u32* samples) {
    u32 bytes = graph->seriesCount * 4;
    // The graph keeps the latest samples even when no device takes the command. The caller must
    // supply seriesCount values.
    MemCopy(graph->samples, samples, bytes);
    i32 device = GrDeviceGetDefaultIndex();
    // Index 0 counts as no device too, not just negative results.
    if (device <= 0)
        return;  // no device to show it
    void* copy = nullptr;
    auto* cmd = static_cast<GrDdiCmdPerfSample*>(
        GrDeviceAllocCommandData(u32(device), 2, sizeof(GrDdiCmdPerfSample), bytes, &copy));
    MemCopy(copy, samples, bytes);
    cmd->h.opcode = GR_DDI_PERF_GRAPH_SAMPLE;
    cmd->graphId = graph->IdNumber();
    cmd->samples = static_cast<const u32*>(copy);
}

void GrPerfGraphCbGetInfo(u32 id, const char16_t** title, u32* seriesCount,
                          const char16_t* const** names, const u32** colors, const float** range,
                          u32* labelCount, const char16_t* const** labels, u32* word) {
    GrPerfGraph* g = nullptr;
    if (id != 0 && id < GrIdTableLength(GR_ID_PERF_GRAPH))
        g = static_cast<GrPerfGraph*>(GrIdLookupIfLive(GR_ID_PERF_GRAPH, id));
    // A miss writes the two counts and leaves the other outputs untouched. Callers must look at
    // seriesCount first; the constructor asserts that it is not 0, so 0 marks a missing graph.
    if (!g) {
        *seriesCount = 0;
        *labelCount = 0;
        return;
    }
    *title = g->title;
    *seriesCount = g->seriesCount;
    *names = g->names;
    *colors = g->colors;
    *range = g->range;
    *labelCount = g->labelCount;
    *labels = g->labels;
    *word = g->backendWord;
}

void GrPerfGraphCbSetWord(u32 id, u32 word) {
    // Unlike GrPerfGraphCbGetInfo, this makes no test of the id, so it must name a live graph.
    static_cast<GrPerfGraph*>(GrIdLookupLive(GR_ID_PERF_GRAPH, id))->backendWord = word;
}
