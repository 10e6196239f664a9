#pragma once
// JPEG encoding of 32-bit pixels (bytes B, G, R, unused) through the
// system's JPEG library.
#include <cstdint>
#include <vector>

// Appends the whole file to `out`; false when the encoder refuses (an empty
// size, a quality outside 1-100, or an internal error).
bool PlatJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                        int quality, std::vector<uint8_t>* out);
