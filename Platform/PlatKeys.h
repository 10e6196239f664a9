#pragma once
// Asynchronous key state by virtual-key code (0..255). The window-input layer
// sets it from the display's key events; tests set it directly.
#include <cstdint>

bool PlatKeyIsDown(uint32_t virtualKey);
void PlatKeySetDown(uint32_t virtualKey, bool down);
