#pragma once
// Pool of scratch buffers: buffers of up to 64 KiB are kept after use and
// lent again, the largest free one first; larger ones go straight back to
// the heap. Any thread may borrow and return.
#include "Base/rtl/Types.h"

constexpr u32 SPACE_POOL_LIMIT = 0x10000;

// size > 0; with clear, the first size bytes are zeroed.
void* SpaceAlloc(u32 size, bool clear);
// Only pointers SpaceAlloc returned and not yet freed.
void SpaceFree(void* data);

u32 SpaceGetFreeCount();  // pooled buffers waiting to be lent
// Process exit: every buffer must be back; frees them all.
void SpaceShutdown();
