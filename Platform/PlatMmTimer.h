#pragma once
// Multimedia timers: periodic callbacks, each timer on a thread of its own,
// on absolute deadlines of a steady clock. Milliseconds for the millisecond
// clock come from PlatTimeGetMs.
#include <cstdint>

using PlatMmTimerProc = void (*)(uint32_t id, void* user);

// A periodic timer (period at least 1 ms); 0 when it cannot be created.
uint32_t PlatMmTimerStart(uint32_t periodMs, PlatMmTimerProc proc, void* user);
// False for an unknown id. From another thread, waits for a tick in progress;
// from inside the timer's own tick, returns at once and no tick follows.
bool PlatMmTimerKill(uint32_t id);

// Puts the calling thread into a scheduling class by task name ("Pro Audio",
// "Audio", ...). Answers a non-null handle and changes nothing: the process
// has no right to raise its threads. Null for a null name.
void* PlatMmSetThreadClass(const char* task, uint32_t* taskIndex);
bool PlatMmRevertThreadClass(void* handle);
