#pragma once
// The fake path-mesh library's own mesh format, and its builder for the
// tests. Little-endian, no padding:
//   u32 magic "PEFK", u32 flags, u32 columns, u32 rows, i32 origin x,
//   i32 origin y, u32 cell size;
//   i32 height per cell, row by row (PM_FAKE_HOLE: no cell there);
//   u32 edge count, {i32 x0, y0, x1, y1} per blocking edge;
//   u32 report count, {u16 n, n bytes type, u16 n, n bytes text} per error
//   the library reports while loading the mesh.
// Cells are the grid's squares; a walk is blocked by the first edge its
// segment crosses; a path runs straight, one point per cell size.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t PM_FAKE_MAGIC = 0x4B464550;  // "PEFK"
constexpr int32_t PM_FAKE_HOLE = INT32_MIN;

enum : uint32_t {
    PM_FAKE_REFUSE = 1,         // the mesh does not load
    PM_FAKE_NO_SMOOTHING = 2,   // smoothing gives no path
    PM_FAKE_NEGATIVE_SIZE = 4,  // paths report a size of -5
    PM_FAKE_NO_POINTS = 8,      // paths hand out no point array
    PM_FAKE_ALWAYS_BLOCK = 16,  // every walk meets the first edge
};

struct PmFakeMeshSpec {
    uint32_t flags = 0;
    uint32_t columns = 1, rows = 1;
    int32_t originX = 0, originY = 0;
    uint32_t cellSize = 100;
    std::vector<int32_t> heights;  // columns * rows
    std::vector<std::vector<int32_t>> edges;  // {x0, y0, x1, y1}
    std::vector<std::pair<std::string, std::string>> reports;
};

inline std::vector<uint8_t> PmFakeMeshBytes(const PmFakeMeshSpec& spec) {
    std::vector<uint8_t> out;
    auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&put](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(b, 4);
    };
    auto text = [&put](const std::string& s) {
        const uint8_t n[2] = {uint8_t(s.size()), uint8_t(s.size() >> 8)};
        put(n, 2);
        put(s.data(), s.size());
    };
    for (uint32_t v : {PM_FAKE_MAGIC, spec.flags, spec.columns, spec.rows, uint32_t(spec.originX),
                       uint32_t(spec.originY), spec.cellSize})
        u32(v);
    for (int32_t h : spec.heights)
        u32(uint32_t(h));
    u32(uint32_t(spec.edges.size()));
    for (const auto& e : spec.edges)
        for (int32_t v : e)
            u32(uint32_t(v));
    u32(uint32_t(spec.reports.size()));
    for (const auto& r : spec.reports) {
        text(r.first);
        text(r.second);
    }
    return out;
}
