#include "Engine/Model/MdlFvf.h"

u32 ModelFvfToGraphics(u32 m) {
    // Tangent and binormal move to 0x10 and 0x20, texture sets up by four bits.
    return ((((m >> 12) << 4) & 0x3f) | (m & 0xf) | ((m >> 4) << 8)) & 0xffff;
}
