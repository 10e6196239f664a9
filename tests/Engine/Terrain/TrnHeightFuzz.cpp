// Fuzz target: the height decoder. Byte 0 picks the grid (1 to 3 tiles).
#include "Engine/Terrain/TrnCodecHeight.h"
#include "tests/Engine/Terrain/TrnFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The last argument is the leading byte that picks the grid: 0 gives 32 x 32, and 1 below
    // gives 64 x 32.
    TrnFuzzSeedFiles(seeds, "height-", std::string(1, '\0'));
    TrnFuzzSeedFiles(seeds, "height-2x1", std::string(1, '\1'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const u32 grids[][2] = {{32, 32}, {64, 32}, {32, 96}};
    const u32* grid = grids[data[0] % 3];
    std::vector<uint8_t> in = TrnFuzzExact(data + 1, size - 1);
    std::vector<float> out(grid[0] * grid[1]);
    const u8* cursor = in.data();
    const u8* end = in.data() + in.size();
    // A successful decode must leave the cursor inside the input, its end included; after a
    // refusal the position is not checked.
    if (TrnCodecHeightDecode(grid[0], grid[1], &cursor, end, out.data()) && (cursor < in.data() || cursor > end))
        __builtin_trap();
    return 0;
}
