// Arbitrary bytes as glyph streams: the checked length, the histogram, the
// profiles and the blit stay within the bytes and never assert.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Graphics/FntBuiltin.h"
#include "Engine/Graphics/FntRle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size < 6)
        return 0;
    const u32 cell = 1 + in[0] % 40, threshold = in[1];
    const i32 x0 = in[2] % 12, y0 = in[3] % 48 - 8;
    const i32 x1 = x0 + in[4] % 48 - 4, y1 = y0 + in[5] % 48 - 4;
    // An exact-size copy, so reading past the bytes is caught.
    std::vector<u8> data(in + 6, in + size);
    const u8* p = data.data();
    const u32 n = u32(data.size());

    FntHist hist;
    FntHistBuild(&hist, p, p + n);
    FntHistPercentile(&hist, 0, 255, 50);

    const u32 pitch = x1 > x0 ? u32(x1 - x0) : 1;
    const u32 rows = y1 > y0 ? u32(y1 - y0) : 0;
    std::vector<u8> buf(size_t(pitch) * rows + 1);
    FntGlyphTable table;
    FntHashSetSize(&table, 64);
    FntPen pen;
    FntPenInit(&pen, 3);
    // Every start offset, as a reader that skipped the length check would see it.
    for (u32 off = 0; off < n && off < 48; ++off) {
        FntGlyphInfo info{};
        info.offset = off;
        FntGlyphSize(&info, p, n);
        FntGlyphMakeProfile(&info, p, n, cell, threshold, off & 1);
        FntGlyphBlit(&info, buf.data(), p, n, pitch, {x0, y0, x1, y1});
        FntPenPlace(&pen, info.profile, 1, off & 2);
        FntPenCommit(&pen, info.profile, 1);
    }
    u32 code = 1;
    for (u32 off = 0; off < n && code < 0xFFFF; ++code) {
        FntGlyphInfo info{};
        u32 len = FntGlyphStreamLength(&info, p, n, off, 0);
        if (len == 0)
            break;
        FntHashInsert(&table, code, info);
        off += len;
    }
    for (u32 c = 0; c < code + 2; ++c) {
        if (FntGlyphEntry* e = FntHashFind(&table, c))
            FntGlyphBlit(&e->info, buf.data(), p, n, pitch, {x0, y0, x1, y1});
    }
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string head = {char(20), char(128), char(0), char(0), char(40), char(30)};
    seeds->push_back(head + std::string(reinterpret_cast<const char*>(FntBuiltinFont), 300));
    seeds->push_back(head + std::string("\x90\x04\xF0\x3F\x30\x00\x20\x00\x10\x07", 10));
}
