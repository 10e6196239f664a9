#pragma once
// The system's 8-bit code page. Here it is UTF-8.
#include <cstdint>

// Converts into at most n - 1 UTF-16 units and terminates (n >= 1);
// malformed bytes become U+FFFD. Returns the units written.
uint32_t PlatAnsiToWide(const char* src, char16_t* dst, uint32_t n);
