#pragma once
// Per-context table of message connections (slot 9 of the per-thread
// context). Connections remember their index in it.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct MsgConn;

struct MsgPropTable {
    TArray<MsgConn*> conns;
};

constexpr u32 MSG_PROP_SLOT = 9;
constexpr u32 MSG_PROP_GROWTH = 64;

// Slot create and destroy functions.
void* MsgPropCreate();
void MsgPropDestroy(void* table);
// Registers the two for the slot; called once at start-up.
void MsgPropRegister();

// The calling context's table, or null when it has none.
MsgPropTable* MsgPropGetTable();
// The table must exist and hold conn at index; the entry becomes null.
void MsgPropClear(MsgConn* conn, u32 index);
