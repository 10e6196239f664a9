// The skill monitor's agent controller and the weapon bar's item.
#include "Ui/Game/GmSkPieces.h"

#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrGraphics.h"

// Keeps the ids and sort keys for a monitored agent's icons, and the sized model holder of a
// weapon slot. Use and warm-up ids stay in separate ranges, so the two kinds of icon cannot
// collide as children of one frame. A weapon item owns its model handle, and a slot replaces the
// whole item when the size changes.
const GmWeaponBarSize GmWeaponBarCellSize = {52.0f, 52.0f};
const float GmWeaponBarIconOffset[3] = {-0.09375f, 0.0f, 0.0f};

GmSkMonitorAgent* GmSkMonitorAgentInit(GmSkMonitorAgent* c, FrHandle frame) {
    c->frame = frame;
    c->agent = 0;
    c->warmupId = GM_SK_WARMUP_FIRST;
    c->nextUseId = GM_SK_USE_FIRST;
    c->nextSortKey = 0;
    return c;
}

u32 GmSkMonitorAgentTakeUseId(GmSkMonitorAgent* c) {
    const u32 id = c->nextUseId;
    // After 0x1FFFFFE comes 0x1000000 again, which keeps use ids out of the warm-up range.
    c->nextUseId = id >= GM_SK_USE_LAST ? GM_SK_USE_FIRST : id + 1;
    return id;
}

u32 GmSkMonitorAgentEndWarmup(GmSkMonitorAgent* c, u32 message) {
    if (const FrHandle icon = FrFrameGetChild(c->frame, c->warmupId)) {
        if (message)
            FrFrameSend(icon, message, 0, 0);
        // Moves on only when the icon existed, so an id that was not used is offered again.
        c->warmupId = c->warmupId >= GM_SK_WARMUP_LAST ? GM_SK_WARMUP_FIRST : c->warmupId + 1;
    }
    return c->warmupId;
}

u32 GmSkMonitorAgentTakeSortKey(GmSkMonitorAgent* c) {
    return c->nextSortKey++;
}

GmWeaponBarItem* GmWeaponBarItemInit(GmWeaponBarItem* item, const GmWeaponBarSize* size) {
    // The storage comes unfilled, and both draw and release read this field.
    item->model = nullptr;
    item->width = size->width;
    item->height = size->height;
    return item;
}

void GmWeaponBarItemDraw(const GmWeaponBarItem* item, FrHandle frame) {
    if (item->model)
        FrFrameAddModels(frame, 1, &item->model, GM_WEAPON_BAR_LAYER);
}

void GmWeaponBarItemRelease(GmWeaponBarItem* item) {
    if (!item)
        return;
    HandleCloseSafe(item->model);
    item->model = nullptr;
    MemFree(item);
}

GmWeaponBarItem* GmWeaponBarSlotItem(GmWeaponBarItem** slot, const GmWeaponBarSize& size) {
    if (*slot && ((*slot)->width != size.width || (*slot)->height != size.height)) {
        GmWeaponBarItemRelease(*slot);
        *slot = nullptr;
    }
    if (!*slot)
        *slot = GmWeaponBarItemInit(static_cast<GmWeaponBarItem*>(MemAlloc(sizeof(GmWeaponBarItem), 0, "GmWeaponBar", 60)),
                                    &size);
    return *slot;
}
