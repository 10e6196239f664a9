#pragma once
// Process-wide throughput of the message connections, per direction
// (0 received, 1 sent), for the data-rate display. Safe from any thread.
#include "Base/rtl/Types.h"

enum : u32 { MSG_PERF_RECV = 0, MSG_PERF_SEND = 1 };

void MsgPerfAdd(u32 direction, u32 bytes);
// Bytes per second over the last 4096 ms at most; 0 without recent history.
u32 MsgPerfRate(u32 direction);

// Test hook: replaces the millisecond clock (null restores it) and clears
// both counters.
void MsgPerfTestSetClock(u32 (*clock)());
