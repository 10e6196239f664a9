// The compass map and markers fed damaged data: tiles, pictures and the
// fallback pattern of random sizes and formats, truncated; random map
// bounds, world rectangles, rows and grids; centre paths with jumps, huge
// values and not-a-numbers; and random markers, explored bits and events.
// Nothing may crash, and the window never leaves its buffer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Image/ImgFile.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

struct Reader : FuzzReader {
    // One byte picks the kind: of eight values one gives +infinity, one not-a-number and one an
    // arbitrary bit pattern, which can be tiny, huge or non-finite. The other five give a whole
    // number from -200000 to 199999.
    float Coord() {
        switch (Byte() % 8) {
        case 0: return std::numeric_limits<float>::infinity();
        case 1: return NAN;
        case 2: {
            const u32 bits = Word();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: return float(i32(Word() % 400000) - 200000);
        }
    }
};

struct World {
    float bounds[4];
    u32 row, columns, rows, instance;
    ConstMissionRecord record;
    std::map<u32, std::string> files;
    std::vector<ChCliMarkerInfo> markers;
    u32 exploredWidth, exploredHeight;
    std::vector<u32> bits;
    bool revealed;
};
// The callbacks below capture nothing, so they reach the unpacked input through this global.
World g;

// A DDS (DXT1 or 32-bit) or BMP-like header of random sides over random
// bytes, cut anywhere.
std::string File(Reader& r) {
    // Mostly sides at edges: zero, less than a block of four, no multiple of four, 512 beside 513.
    // One side in four is an arbitrary word instead. The 14 below has to follow the length of this
    // table.
    const u32 sides[] = {0, 1, 2, 3, 4, 12, 30, 32, 64, 256, 512, 513, 4096, 65536};
    const u32 w = r.Byte() % 4 ? sides[r.Byte() % 14] : r.Word(), h = r.Byte() % 4 ? sides[r.Byte() % 14] : r.Word();
    std::string s(128, '\0');
    auto put = [&](size_t at, u32 v) { std::memcpy(&s[at], &v, 4); };
    std::memcpy(&s[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x81007);
    // A DDS header holds the height before the width.
    put(12, h);
    put(16, w);
    put(28, r.Byte() % 3);
    put(76, 32);
    const bool dxt = r.Byte() % 3 != 0;
    put(80, dxt ? 4 : 0x41);
    if (dxt)
        std::memcpy(&s[84], "DXT1", 4);
    else {
        put(88, 32);
        put(92, 0xFF0000);
        put(96, 0xFF00);
        put(100, 0xFF);
        put(104, 0xFF000000);
    }
    put(108, 0x1000);
    // DXT1 stores 4x4 blocks of 8 bytes: 30x12 makes 8 * 3 blocks, 192 bytes, against 30 * 12 * 4
    // = 1440 for 32-bit pixels. The sum is in 64 bits because 65536 x 65536 pixels of four bytes
    // come to 2^34.
    const u64 want = dxt ? u64((w + 3) / 4) * ((h + 3) / 4) * 8 : u64(w) * h * 4;
    // Three bodies in four have the size the header implies, capped at 2 MiB, so larger pictures
    // run short of data. The rest have a length unrelated to the header.
    const u64 body = r.Byte() % 4 ? std::min<u64>(want, 1 << 21) : r.Half();
    const u32 seed = r.Word();
    // Sized once: grown a byte at a time, a 2 MB body was most of a run.
    const size_t at = s.size();
    s.resize(at + body);
    // The body is spun from one seed word, so a few input bytes are enough for a large file.
    for (u64 i = 0; i < body; ++i)
        s[at + i] = char((seed * 2654435761u) >> ((i % 4) * 8) ^ u32(i));
    // One file in five is cut, possibly inside its header or down to nothing.
    if (r.Byte() % 5 == 0)
        s.resize(r.Half() % (s.size() + 1));
    return s;
}

const CompassMapSources kMap = {
    [](float out[4]) { std::memcpy(out, g.bounds, sizeof g.bounds); },
    [] { return 5u; },
    [] { return g.instance; },
    [] { return g.row; },
    [](u32) -> const ConstMissionRecord* { return &g.record; },
    [](u32 row, u32* columns, u32* rows) {
        // The row fed in runs from 0 to 8, so the map has to refuse 7 and 8 before it asks for a
        // grid.
        FuzzCheck(row < 7);
        *columns = g.columns;
        *rows = g.rows;
    },
    [](u32 row, u32 x, u32 y) {
        FuzzCheck(row < 7 && x < g.columns && y < g.rows);
        // Ids repeat every four cells, so x = 4 shares the tile of x = 0 and the sixteen ids match
        // those the input can fill.
        return 0x70000 + (y % 4) * 4 + x % 4;
    },
    [](u32 file, ImgLevelTable** px, u32** palette, ImgPixelFormat* format, ImgSize* size) -> u32 {
        const auto f = g.files.find(file);
        if (f == g.files.end())
            return 0;
        return GrImageLoad(u32(f->second.size()), f->second.data(), px, palette, format, size, nullptr);
    },
};

const CompassMarkerSources kMarkers = {
    [](u32* cursor, ChCliMarkerInfo* out) -> u32 {
        if (*cursor >= g.markers.size())
            return 0;
        *out = g.markers[(*cursor)++];
        return 1;
    },
    [](u32* width, u32* height) {
        *width = g.exploredWidth;
        *height = g.exploredHeight;
    },
    [](u32* words) -> const u32* {
        *words = u32(g.bits.size());
        // The word count is drawn apart from the explored size: 7 by 7 cells need 49 bits, yet
        // there may be a single word of 32, or none, when the pointer may be null.
        return g.bits.data();
    },
    [] { return g.revealed; },
    [](u32 team, ColorAdjust* out) {
        // A marker's team can be any byte value, so it must be checked against 1 to 7 before a
        // colour is asked for.
        FuzzCheck(team >= 1 && team <= 7);
        *out = COLOR_ADJUST_NEUTRAL;
    },
};

CompassNeighbours Neighbours() {
    // The other entries stay the defaults; just the marker lookup is redirected to the fuzzed
    // list.
    CompassNeighbours n = *CompassDefaultNeighbours();
    n.marker = [](u32 number, ChCliMarkerInfo* out) -> u32 {
        for (const ChCliMarkerInfo& m : g.markers)
            if (m.number == number) {
                *out = m;
                return 1;
            }
        return 0;
    };
    return n;
}

}  // namespace

// The seeds start down different branches: zero bytes make Coord return infinity for the bounds,
// while bytes of 5 take the ordinary bound, as 5 % 4 is 1.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(64, '\x00'));
    seeds->push_back(std::string(200, '\x05'));
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += char(i * 37 + 3);
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    static CompassNeighbours neighbours;
    // The tables read g when called, so installing them once serves later inputs too. neighbours
    // is static so that its address outlives this call.
    if (!started) {
        frtest::InstallRecorder();
        neighbours = Neighbours();
        CompassSetNeighbours(&neighbours);
        CompassMapSetSources(&kMap);
        CompassMarkerSetSources(&kMarkers);
        started = true;
    }
    Reader r{{data, size}};
    // Drops the previous input's files and markers; otherwise a failure could depend on earlier
    // inputs and not repeat from its own.
    g = World{};
    // The four bounds are drawn independently, so a lower one may exceed its upper one.
    for (float& b : g.bounds)
        b = r.Byte() % 4 ? float(i32(r.Half()) * 8 - 200000) : r.Coord();
    g.row = r.Byte() % 9;
    g.columns = r.Byte() % 6;
    g.rows = r.Byte() % 6;
    g.instance = r.Byte() % 2;
    for (u32 i = 0; i < 4; ++i) {
        g.record.area[i] = r.Byte() % 4 ? r.Half() % 3000 : r.Word();
        g.record.area2[i] = r.Byte() % 4 ? r.Half() % 3000 : r.Word();
    }
    // The id and its file are drawn separately, so the record may name a file that does not exist.
    g.record.secondFile = r.Byte() % 3 == 0 ? 0x70100 : 0;
    if (r.Byte() % 2)
        g.files[COMPASS_MAP_FALLBACK_ART] = File(r);
    if (r.Byte() % 2)
        g.files[0x70100] = File(r);
    for (u32 i = r.Byte() % 5; i > 0; --i)
        g.files[0x70000 + r.Byte() % 16] = File(r);
    // Most numbers stay below 300, as do most event arguments further down, so that events meet
    // existing markers. Duplicates can occur.
    for (u32 i = r.Byte() % 24; i > 0; --i)
        g.markers.push_back({r.Byte() % 8 ? r.Half() % 300 : r.Half(), {r.Coord(), r.Coord(), 0, 0},
                             r.Byte() % 3 ? 0 : r.Byte(), r.Byte() % 4, r.Word(), u""});
    g.exploredWidth = r.Byte() % 8;
    g.exploredHeight = r.Byte() % 8;
    for (u32 i = r.Byte() % 3; i > 0; --i)
        g.bits.push_back(r.Word());
    g.revealed = r.Byte() % 4 == 0;

    // The edges are unrelated bytes, so the disc may be empty or upside down.
    const CompassRect disc{0, float(r.Byte()), float(r.Byte()), float(r.Byte())};
    std::unique_ptr<CompassLayer> map(CompassMapCreate(disc));
    std::unique_ptr<CompassMarkers> markers(CompassMarkerCreate(disc));
    CompassVec c{g.bounds[0], g.bounds[3]};
    // The cap of 300 steps bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        switch (r.Byte() % 6) {
        case 0: c = {r.Coord(), r.Coord()}; break;
        // A step of -5120 to 5080 units per axis, in place of the jump above. A centre that is
        // infinite or not a number stays so until case 0 replaces it.
        case 1: c = {c.x + float(i32(r.Byte()) - 128) * 40, c.y + float(i32(r.Byte()) - 128) * 40}; break;
        case 2: markers->Event(r.Byte() % 2 ? 0x1000008E : 0x1000008D, r.Byte() % 8 ? r.Half() % 300 : r.Word()); break;
        case 3: markers->Nearest({float(r.Byte()), float(r.Byte())}); break;
        case 4: markers->Near(r.Coord(), r.Coord()); break;
        default: break;
        }
        const CompassVec heading{std::cos(float(steps)), std::sin(float(steps))};
        map->Update(c, heading, 0.016f);
        markers->Update(c, heading, 0.016f);
        const CompassCellRect& w = CompassMapInspect(map.get()).window->Loaded();
        // Widened to 64 bits so that the difference of two far-off cell numbers cannot wrap and
        // pass the check.
        FuzzCheck(i64(w.x1) - w.x0 <= 128 && i64(w.y1) - w.y0 <= 128);
    }
    return 0;
}
