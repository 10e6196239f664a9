#pragma once
// A timer of the agent world holding any number of pending entries, each due
// at its own time. Only the earliest entry is queued; entries fire in due
// order, the newest first among equal times.
#include "Base/rtl/List.h"
#include "Base/rtl/TimerEntry.h"

struct ItemTimerEntry {
    u32 due;
    u32 key;
    u32 value;
    ListLink link;
};

class ItemTimer : public TimerEntry {
public:
    ItemTimer();
    ~ItemTimer() override;
    void OnTimer() override;

    // Ends the object; with `free` it also releases its storage.
    virtual void Destroy(bool free);
    virtual void Fire(u32 key, u32 value) { (void)key, (void)value; }
    virtual void Cancel(u32 key, u32 value) { (void)key, (void)value; }

    TList<ItemTimerEntry> entries;
    bool destroying = false;
};

void ItemTimerAdd(ItemTimer* timer, u32 key, u32 delay, u32 value);
void ItemTimerFire(ItemTimer* timer);
void ItemTimerCancel(ItemTimer* timer, u32 key);
// Cancels every entry, then destroys the object through its own slot.
void ItemTimerDestroy(ItemTimer* timer, bool free);
