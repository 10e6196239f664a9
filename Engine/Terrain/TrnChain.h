#pragma once
// Chains of 16-value entries from a pool shared by the box sets of all
// chunks of one terrain. Entries are named by u16 index; entry 0 is a
// placeholder that stands for none.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 TRN_CHAIN_VALUES = 16;

struct TrnChainEntry {
    u16 next;
    u16 values[TRN_CHAIN_VALUES];
};

struct TrnChainPool {
    TArray<TrnChainEntry> entries;
    u16 freeHead = 0;
};

// Creates entry 0.
void TrnChainPoolInit(TrnChainPool* pool);
void TrnChainPoolDestroy(TrnChainPool* pool);
// Entries for n values; the head index (0 for n = 0). The entry taken last
// is the head.
u16 TrnChainAlloc(TrnChainPool* pool, u32 n);
void TrnChainFree(TrnChainPool* pool, u16 head);
