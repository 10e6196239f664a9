#pragma once
// The bytes of a fuzz input, taken as a harness needs them. Past the end
// every read gives 0, so any input, even an empty one, is a whole script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct FuzzReader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    uint32_t Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    // Byte by byte in order: the operands of | are not sequenced.
    uint32_t Half() {
        const uint32_t lo = Byte();
        return lo | Byte() << 8;
    }
    uint32_t Word() {
        const uint32_t lo = Half();
        return lo | Half() << 16;
    }
};

// Stops the run where a property fails, so that the fuzzer keeps the input.
inline void FuzzCheck(bool ok) {
    if (!ok)
        std::abort();
}
