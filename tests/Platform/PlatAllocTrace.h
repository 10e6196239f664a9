#pragma once
// Calls of the global operator new made by the calling thread between
// start and stop, told apart by whether the graphics device layer (a frame
// of a PlatGfx function) is on the stack: its call log and OpenGL executor
// allocate, and a test of the code above it wants only that code's share.
// Linked into a test program it replaces operator new; the program must
// export its symbols (ENABLE_EXPORTS) for the frames to be named.
#include <cstdint>
#include <string>

struct PlatAllocCounts {
    uint64_t total = 0;
    uint64_t outsideGfx = 0;  // with no PlatGfx frame on the stack
    std::string firstOutside;  // the frames of the first such call
};

void PlatAllocTraceStart();
PlatAllocCounts PlatAllocTraceStop();
