#pragma once
// The crafting materials the character carries, by material kind: how many
// units of each kind the inventory holds and which stacks, smallest first,
// to draw from. One cache at most, alive while a crafter window is open.
#include "Base/rtl/Types.h"

constexpr u32 VN_ELEMENT_KINDS = 41;        // material kinds 0-40
constexpr u32 VN_ELEMENT_NO_KIND = 41;      // modifier 592 of an item that is no material
constexpr u32 VN_ELEMENT_ITEM_TYPE = 11;    // only items of this type are materials
constexpr u32 VN_ELEMENT_INVENTORY_ITEMS = 54;
constexpr u32 VN_ELEMENT_CURSOR_END = 0xFFFFFFFFu;

// What the cache reads of the item client; null restores the real calls.
struct VnElementCacheOps {
    // The current inventory's items, at most `capacity`.
    void (*listInventory)(u32 capacity, u32* ids, u32* count);
    u32 (*itemType)(u32 item);      // 0xFFFFFFFF for an item the client does not hold
    u32 (*quantity)(u32 item);      // the stack size
    u32 (*materialKind)(u32 item);  // modifier 592; 41 when it is no material
    u32 (*held)(u32 item);          // 1 while it lies in a bag
};
void VnElementCacheSetOps(const VnElementCacheOps* ops);

// A second cache is a programming error; the new one indexes every item of
// the current inventory.
void VnElementCacheCreate();
void VnElementCacheDestroy();  // nothing when there is none
bool VnElementCacheExists();

// The operations below need the cache. A kind above 40 is a programming
// error.
u32 VnElementCacheTotal(u32 kind);
// 1 for a material (indexed with its current stack size), else 0. A
// material already indexed is updated instead: its units count once.
u32 VnElementCacheAdd(u32 item);
// A material in a bag whose stack size changed moves to its new place; 1
// when something changed.
u32 VnElementCacheUpdate(u32 item);
// 1 when the material was indexed; its node is kept for the next add.
u32 VnElementCacheRemove(u32 item);
// The kind's stacks from the smallest: *cursor 0 starts, the item id comes
// back (0 at the end) and *cursor moves on, VN_ELEMENT_CURSOR_END after the
// last.
u32 VnElementCacheNext(u32 kind, u32* cursor);
// The node array's length, the reserved node 0 included.
u32 VnElementCacheNodeCount();
