// Small height fields, walls and seeds through the ground flood: nothing
// asserts, and every wall it appends runs upper end first on the ground.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Path/PathFlood.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // {level, bit 0, w, h, seed count, wall count}, then bytes for heights,
    // seeds and walls: flat ground, a ridge, a pit with walls across it.
    std::string flat = {1, 0, 10, 10, 1, 0};
    flat += std::string(100, '\0') + std::string("\x40\xC0", 2);
    std::string ridge = {2, 0, 12, 8, 2, 1};
    for (int i = 0; i < 96; ++i)
        ridge.push_back(char((i % 12) * 9));
    ridge += std::string("\x20\xD0\x90\xD0\x10\xC0\xA0\xC0", 8);
    std::string pit = {0, 1, 9, 9, 3, 2};
    for (int i = 0; i < 81; ++i)
        pit.push_back(char((i % 9 == 4 || i / 9 == 4) ? 100 : -3));
    pit += std::string("\x30\xE0\x70\xC0\x50\x90\x00\x80\x7F\x7F\x10\x10\x40\x40\x20\x60", 16);
    *seeds = {flat, ridge, pit};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size < 6)
        return 0;
    const u32 level = in[0] % 4, bit0 = in[1] & 1;
    const u32 w = 1 + in[2] % 24, h = 1 + in[3] % 24;
    const u32 seedCount = in[4] % 5, wallCount = in[5] % 5;
    size_t at = 6;
    auto next = [&]() -> i8 { return at < size ? i8(in[at++]) : 0; };
    std::vector<float> heights(size_t(w) * h);
    for (float& z : heights)
        z = float(next()) * 8.0f;
    // Positions over the grid and a little beyond, on the 96-unit lattice
    // now and then, so walls and seeds meet cell edges.
    auto coord = [&](u32 cells, float sign) {
        const i8 b = next();
        const float span = 96.0f * float(cells + 4);
        const float v = float(b + 128) / 255.0f * span - 192.0f;
        return sign * ((b & 3) == 0 ? std::floor(v / 96.0f) * 96.0f : v);
    };
    std::vector<Vec2> seeds, walls;
    for (u32 i = 0; i < seedCount; ++i)
        seeds.push_back({coord(w, 1), coord(h, -1)});
    for (u32 i = 0; i < 2 * wallCount; ++i)
        walls.push_back({coord(w, 1), coord(h, -1)});
    const u32 dims[2] = {w, h};
    TArray<PathBuildSegment> out;
    PathFloodTerrain(level, dims, heights.data(), {0, 0}, bit0, seedCount, seeds.data(), u32(walls.size()),
                     walls.data(), &out);
    for (const PathBuildSegment& s : out)
        if (s.plane || s.portal != -1 || !(s.y0 > s.y1 || (s.y0 == s.y1 && s.x0 > s.x1)))
            std::abort();
    return 0;
}
