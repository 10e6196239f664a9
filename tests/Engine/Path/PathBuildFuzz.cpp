// Segment soups and seeds through the plane builder: every plane either
// fails with a log line or reads back with mutual neighbour links, and the
// descent finds the trapezoid the brute-force search finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Path/PathBuild.h"
#include "tests/Engine/Path/PathBuildCheck.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // {segment count, seed count, flags}, then 4 bytes a segment and 2 a
    // seed: a room, a room with an X, crossing and collinear walls.
    auto bytes = [](std::initializer_list<int> b) { return std::string(b.begin(), b.end()); };
    const std::string mine[] = {
        bytes({4, 1, 0, 0, 0, 64, 0, 64, 0, 64, 64, 64, 64, 0, 64, 0, 64, 0, 0, 32, 32}),
        bytes({6,  2, 1, 0, 0, 64, 0,  64, 0,  64, 64, 64, 64, 0,  64, 0,
               64, 0, 0, 8, 8, 56, 56, 8,  56, 56, 8,  32, 48, 32, 16}),
        bytes({7, 1, 2, 0,  0, 64, 0,  64, 0,  64, 64, 64, 64, 0,  64, 0, 64,
               0, 0, 0, 16, 0, 48, 16, 0,  48, 0,  32, 0,  32, 64, 16, 16}),
    };
    seeds->insert(seeds->end(), std::begin(mine), std::end(mine));
}

namespace {
// Names the check and the input before aborting, so a finding can be replayed.
[[noreturn]] void Finding(const char* what, const uint8_t* in, size_t size) {
    std::fprintf(stderr, "path_build_fuzz: %s; input:", what);
    for (size_t i = 0; i < size; ++i)
        std::fprintf(stderr, " %02x", in[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size < 3)
        return 0;
    static bool listening = [] {
        if (std::getenv("PATH_BUILD_FUZZ_LOG"))
            LogAddListener([](u32, const char16_t* text) {
                std::string s;
                for (const char16_t* p = text; *p; ++p)
                    s.push_back(char(*p));
                std::fprintf(stderr, "log: %s\n", s.c_str());
            });
        return true;
    }();
    (void)listening;
    const u32 segmentCount = in[0] % 48, seedCount = in[1] % 4, flags = in[2];
    size_t at = 3;
    auto next = [&]() -> u8 { return at < size ? in[at++] : 0; };
    // Coordinates on a coarse lattice most of the time, so that walls share
    // ends, levels and lines; now and then a fraction off it.
    auto coord = [&]() {
        const u8 b = next();
        double v = double(b & 0x7F) * 8.0;
        if (b & 0x80)
            v += double(next()) / 37.0;
        return v;
    };
    std::vector<PathBuildSegment> segments;
    // Flag 8: a box around everything first, so that most seeds are enclosed.
    if (flags & 8) {
        const double lo = -16, hi = 1100;
        segments.push_back({hi, hi, lo, hi, lo - hi, 0, 0, -1});
        segments.push_back({lo, hi, lo, lo, 0, lo - hi, 0, -1});
        segments.push_back({hi, lo, lo, lo, lo - hi, 0, 0, -1});
        segments.push_back({hi, hi, hi, lo, 0, lo - hi, 0, -1});
    }
    for (u32 i = 0; i < segmentCount; ++i) {
        double ax = coord(), ay = coord(), bx = coord(), by = coord();
        if (ay < by || (ay == by && ax < bx)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        if (ax == bx && ay == by)
            continue;
        const i16 portal = (flags & 1) && i % 5 == 4 ? i16(0) : i16(-1);
        segments.push_back({ax, ay, bx, by, bx - ax, by - ay, 0, portal});
    }
    std::vector<PathBuildSeed> seeds;
    for (u32 i = 0; i < seedCount; ++i)
        seeds.push_back({coord() + 0.5, coord() + 0.5, 0});
    const PathBuildPortal portal = {0, u16((flags >> 1) & 1), 9, u8((flags >> 2) & 3), {0, 0}};

    PathPortalWindows windows(u32(offsetof(PathPortalWindow, node)), 8);
    TArray<u8> out;
    const u32 one = 1;
    out.SetCount(4);
    MemCopy(out.Ptr(), &one, 4);
    const bool ok = PathBuildPlane(2, 0, segments.data(), u32(segments.size()), &portal, (flags & 1) ? 1 : 0,
                                   seeds.data(), u32(seeds.size()), nullptr, &windows, &out);
    while (!windows.IsEmpty()) {
        PathPortalWindow* w = windows.Head();
        windows.Remove(w);
        MemFree(w);
    }
    if (!ok)
        return 0;
    // A portal towards plane 1 needs that plane: a copy of this one.
    const u32 planes = portal.otherPlane ? 2 : 1;
    if (planes == 2) {
        const u32 mapSize = out.Count() - 4;
        out.SetCount(out.Count() + mapSize);
        MemCopy(out.Ptr() + 4 + mapSize, out.Ptr() + 4, mapSize);
        MemCopy(out.Ptr(), &planes, 4);
    }
    PathContext* c = pathbuildcheck::Import(pathbuildcheck::Component(out.Ptr(), out.Count(), planes));
    if (!c)
        Finding("a built plane does not read back", in, size);
    if (!pathbuildcheck::CheckLinks(*c->data).empty())
        Finding("a neighbour link is one-sided", in, size);
    const PathMap& m = c->data->maps[0];
    for (u32 i = 0; i < 64; ++i) {
        const double x = double(next()) * 4.1 - 8, y = double(next()) * 4.1 - 8;
        bool clear = true;
        const PathTrapezoid* brute = pathbuildcheck::BruteLocate(m, x, y, 0.05, &clear);
        if (clear && FindTrapezoid(c, AgentPos{float(x), float(y), 0, nullptr}) != brute)
            Finding("the descent and the brute-force search differ", in, size);
    }
    PathDestroy(c);
    return 0;
}
