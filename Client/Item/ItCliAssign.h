#pragma once
// Item assignments: a value that an item shows in the world for a limited
// time, ended by a per-item timer of the item-timer framework.
#include "Base/rtl/Hash.h"
#include "Text/ItemTimer.h"

struct ItCliContext;

class ItCliItemTimer : public ItemTimer {
public:
    ItCliItemTimer(ItCliContext* context, u32 itemId);
    void Fire(u32 key, u32 value) override;

    ItCliContext* context;  // the one whose timer table holds it
    u32 itemId;
    u32 value = 0;
    HashNode node;

    static u32 NodeOffset();
};

// The item must exist and have name data.
void ItCliAssignStart(u32 itemId, u32 durationMs, u32 value);
// The item must exist; nothing when no assignment runs.
void ItCliAssignEnd(u32 itemId);
ItCliItemTimer* ItCliAssignFindTimer(u32 itemId);
