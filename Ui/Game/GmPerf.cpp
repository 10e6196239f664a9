// The performance overlay.
#include "Ui/Game/GmPerf.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrPerf.h"
#include "Net/Msg/MsgPerf.h"
#include "Sound/SndMain.h"
#include "Text/TextCoded.h"

namespace {

constexpr u32 kAllMouse = 0xFFFFFFFFu;
// Bit 6, or 0x40: the layer Paint puts the text on, so new text invalidates that layer alone.
constexpr u32 kLayerMask = 1u << GM_PERF_LAYER;
// The order is shared with GmPerfColours and with the values in Sample; a series keeps the same
// index in all three.
constexpr const char16_t* kSeriesNames[GM_PERF_SERIES] = {u"Sounds", u"Streams", u"Scripts", u"Memory",
                                                          u"Cache Misses"};
constexpr float kRange[2] = {0.0f, 100.0f};
// Brings the memory counter into the graph's 0 to 100 range: 52428800 bytes become 50.0.
constexpr float kBytesToMegabytes = 1.0f / 1048576.0f;

const GmPerfNeighbours s_defaults = {
    [](const char16_t* title, u32 count, const char16_t* const* names, const u32* colours, const float range[2]) {
        return GrPerfGraphCreate(title, count, names, colours, range, 0, nullptr);
    },
    GrPerfGraphAddSample,
    [](HGrPerfGraph graph) { HandleClose(graph); },
    EvtSetTimer,
    EvtKillTimer,
    GrPerfGetCounter,
    MsgPerfRate,
    SndGetStat,
};
const GmPerfNeighbours* s_n = &s_defaults;

const GmPerfNeighbours& N() {
    return *s_n;
}

// coded is the line last sent for decoding and is kept so it can be requested again; decoded is
// the answer with its terminator, empty until the first one arrives.
struct PerfNode {
    std::vector<TextWord> coded;
    std::vector<char16_t> decoded;
    FrHandle frame;
};

// Every performance frame's node, in creation order.
std::vector<PerfNode*> s_nodes;
HGrPerfGraph s_graph = nullptr;

// Null before Create has stored a node and after Destroy has cleared it; a node belonging to
// another frame is a fatal error.
PerfNode* NodeOf(const FrMessage* msg) {
    PerfNode* node = msg->instance ? static_cast<PerfNode*>(*msg->instance) : nullptr;
    if (node && node->frame != msg->frame)
        AssertFatal("node->frame == frame", "GmPerf", 60);
    return node;
}

void Create(const FrMessage* msg) {
    FrFrameSetMouseMask(msg->frame, 0, kAllMouse);
    FrFrameSubscribe(msg->frame, FR_MSG_UPDATE);
    auto* node = new PerfNode{{}, {}, msg->frame};
    *msg->instance = node;
    // The node is listed before the count is tested, so a size of 1 means this is the first frame,
    // which sets up the shared graph and starts the refresh with no delay.
    s_nodes.push_back(node);
    if (s_nodes.size() != 1)
        return;
    s_graph = N().graphCreate(u"Sounds", GM_PERF_SERIES, kSeriesNames, GmPerfColours, kRange);
    N().setTimer(GmPerfRefresh, 0, 0.0f);
}

void Destroy(const FrMessage* msg) {
    PerfNode* node = NodeOf(msg);
    if (!node)
        return;
    *msg->instance = nullptr;
    // Unlisted before it is deleted, since GmPerfRefresh uses the list to tell whether a node
    // still exists.
    s_nodes.erase(std::remove(s_nodes.begin(), s_nodes.end(), node), s_nodes.end());
    delete node;
    if (!s_nodes.empty())
        return;
    // Reached when the last frame goes: the timer and graph made by the first one end here, and a
    // later frame makes them anew.
    N().killTimer(GmPerfRefresh, 0);
    if (s_graph)
        N().graphClose(s_graph);
    s_graph = nullptr;
}

void Sample() {
    if (!s_graph)
        return;
    const float values[GM_PERF_SERIES] = {float(N().soundCounter(0)), float(N().soundCounter(1)),
                                          float(N().soundCounter(2)),
                                          float(N().soundCounter(3)) * kBytesToMegabytes,
                                          float(N().soundCounter(4))};
    u32 bits[GM_PERF_SERIES];
    // The graph takes its samples as words holding float bits, so the values are copied bit for
    // bit and not converted: 1.0 goes over as 0x3F800000, not as 1.
    std::memcpy(bits, values, sizeof bits);
    N().graphAdd(s_graph, bits);
}

void Paint(const FrMessage* msg, const FrPaintRecord* p) {
    const PerfNode* node = NodeOf(msg);
    if (!node || node->decoded.empty())
        return;
    const FrRect rect{0, 0, p->width, p->height};
    // The stored terminator is not counted: 40 characters are held as 41 elements and drawn as 40.
    // The emptiness test above keeps the subtraction from wrapping.
    FrFrameAddText(msg->frame, node->decoded.data(), u32(node->decoded.size() - 1), &rect, GM_PERF_TEXT_FLAGS, -1, 0,
                   0xFFFFFFFFu, nullptr, nullptr, GM_PERF_LAYER);
}

void TextReady(const FrMessage* msg, const FrTextReady* ready) {
    PerfNode* node = NodeOf(msg);
    if (!node || !ready->text)
        return;
    const char16_t* end = ready->text;
    while (*end)
        ++end;
    // The terminator is copied too, so even an empty text leaves one element and Paint can
    // subtract it.
    node->decoded.assign(ready->text, end + 1);
    FrFrameInvalidateLayers(msg->frame, kLayerMask);
    FrFrameUpdateLayout(msg->frame);
}

}  // namespace

const u32 GmPerfColours[GM_PERF_SERIES] = {0xFF00FF00u, 0xFFFFFF40u, 0xFF8080FFu, 0xFFFF0000u, 0xFFFF00FFu};

const GmPerfNeighbours* GmPerfDefaultNeighbours() {
    return &s_defaults;
}

void GmPerfSetNeighbours(const GmPerfNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const GmPerfNeighbours* GmPerfNeighboursInUse() {
    return s_n;
}

HGrPerfGraph GmPerfGraph() {
    return s_graph;
}

u32 GmPerfFrameCount() {
    return u32(s_nodes.size());
}

// The result points into the node's own storage, so it holds only until the next refresh rewrites
// the line or the frame goes.
const TextWord* GmPerfCodedText(FrHandle frame) {
    for (const PerfNode* node : s_nodes)
        if (node->frame == frame)
            return node->coded.empty() ? nullptr : node->coded.data();
    return nullptr;
}

void GmPerfRefresh(EvtCallRecord*, const void*) {
    // The line has room for one message rate, so the busier direction is shown: 12 sent and 30
    // received gives 30.
    const u32 rate = std::max(N().messageRate(MSG_PERF_SEND), N().messageRate(MSG_PERF_RECV));
    const TextWord* coded = TextEncodeIdArgs(GM_PERF_TEXT, {TextArgNum(1, N().graphicsCounter(12, GR_PERF_LAST_FRAME)),
                                                            TextArgNum(2, N().graphicsCounter(4, GR_PERF_WINDOW)),
                                                            TextArgNum(3, rate)});
    const u32 length = TextCodedLen(coded);
    // A frame's text request may reach frames that go meanwhile: a copy of
    // the list is walked.
    const std::vector<PerfNode*> nodes = s_nodes;
    for (PerfNode* node : nodes) {
        // Compares the pointer without following it, because the node may have been deleted by an
        // earlier request in this loop.
        if (std::find(s_nodes.begin(), s_nodes.end(), node) == s_nodes.end())
            continue;
        // Each node gets its own copy, terminator included, which stays available for a language
        // change after this call.
        node->coded.assign(coded, coded + length + 1);
        FrFrameRequestText(node->frame, node->coded.data(), 0);
    }
    // The timer is set again for each round. If the requests made the last frame go, Destroy has
    // already stopped it, and setting it here would leave it running with no frame.
    if (!s_nodes.empty())
        N().setTimer(GmPerfRefresh, 0, 1.0f);
}

u32 GmPerfProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: Create(msg); return 0;
    case FR_MSG_DETACH: Destroy(msg); return 0;
    case FR_MSG_PAINT_REQUEST:
        if (wparam)
            Paint(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_FONT:
        // A new font can change the size of the text as well as its look, so layout and content
        // are both renewed.
        FrFrameUpdateLayout(msg->frame);
        FrFrameInvalidateContent(msg->frame);
        return 0;
    case FR_MSG_TEXT_READY:
        if (wparam)
            TextReady(msg, reinterpret_cast<const FrTextReady*>(wparam));
        return 0;
    case FR_MSG_LANGUAGE:
        // Decodes the stored line again in the new language without waiting for the next refresh;
        // before the first refresh there is nothing to ask for.
        if (const PerfNode* node = NodeOf(msg); node && !node->coded.empty())
            FrFrameRequestText(msg->frame, node->coded.data(), 0);
        return 0;
    case FR_MSG_UPDATE: Sample(); return 0;
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}
