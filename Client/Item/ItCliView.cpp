#include "Client/Item/ItCliView.h"

#include <cstdarg>
#include <cstdio>

namespace {

ItCliTraceSink s_sink;
void* s_sinkParam;

// Lines longer than 127 characters are cut off. The buffer lives on the stack, so a sink that
// keeps the line must copy it.
void Trace(const char* format, ...) {
    if (!s_sink)
        return;
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_sink(s_sinkParam, line);
}

// The entries are matched to the table's fields by position, so they must follow the order of the
// struct.
const ItCliViewOps kViewStandIns = {
    [](AgentId agent, u32 itemId) { Trace("AvCreateItemView agent=%u item=%u", agent, itemId); },
    [](AgentId agent) { Trace("AvRemoveItemView agent=%u", agent); },
    [](AgentId agent) { Trace("AvItemRebuild agent=%u", agent); },
    [](AgentId agent, u32 value) { Trace("AvItemSetValue agent=%u value=%u", agent, value); },
};

const ItCliCompositeOps kCompositeStandIns = {
    [](u32 itemId) { Trace("CompositeItemChanged item=%u", itemId); },
    [](u32 count, const u32* composites, TArray<u32>*) {
        // The first element is read only when the count is not 0, so an empty list may come with
        // any pointer.
        Trace("CompositeAddToManifest count=%u first=%u", count, count ? composites[0] : 0);
    },
};

const ItCliViewOps* s_view = &kViewStandIns;
const ItCliCompositeOps* s_composite = &kCompositeStandIns;

}  // namespace

void ItCliSetViewOps(const ItCliViewOps* ops) {
    // Only the pointer is kept, so an installed table has to stay alive while it is in use.
    s_view = ops ? ops : &kViewStandIns;
}

const ItCliViewOps* ItCliGetViewOps() {
    return s_view;
}

void ItCliSetCompositeOps(const ItCliCompositeOps* ops) {
    s_composite = ops ? ops : &kCompositeStandIns;
}

const ItCliCompositeOps* ItCliGetCompositeOps() {
    return s_composite;
}

void ItCliSetTraceSink(ItCliTraceSink sink, void* param) {
    s_sink = sink;
    s_sinkParam = param;
}
