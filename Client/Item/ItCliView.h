#pragma once
// What the item client asks of the agent view and of the composite system,
// through tables that those modules install. Until they do, stand-ins write
// one trace line per call to an installable sink and do nothing else (the
// manifest stand-in appends no file).
#include "Base/rtl/Array.h"
#include "Engine/Services/AgentPos.h"

struct ItCliViewOps {
    void (*createItemView)(AgentId agent, u32 itemId);
    void (*removeItemView)(AgentId agent);
    void (*refreshItemView)(AgentId agent);
    // The assignment value the item view shows (0: none).
    void (*setItemValue)(AgentId agent, u32 value);
    // Message 362's value and agent.
    void (*itemNotice)(u32 value, AgentId agent);
};

struct ItCliCompositeOps {
    // An item's data changed.
    void (*itemChanged)(u32 itemId);
    // Appends the archive files the composites need.
    void (*addToManifest)(u32 count, const u32* composites, TArray<u32>* files);
};

// Null restores the stand-ins.
void ItCliSetViewOps(const ItCliViewOps* ops);
const ItCliViewOps* ItCliGetViewOps();
void ItCliSetCompositeOps(const ItCliCompositeOps* ops);
const ItCliCompositeOps* ItCliGetCompositeOps();

// Where the stand-ins write their lines (null: nowhere).
using ItCliTraceSink = void (*)(void* param, const char* line);
void ItCliSetTraceSink(ItCliTraceSink sink, void* param);
