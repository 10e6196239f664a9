// Writes glyph streams from 8-bit coverage quantised to the 16 levels.
// Usage:
//   font_gen builtin [font.ttf] > Engine/Graphics/FntBuiltinData.cpp
//   font_gen range OUT RAW FIRST END PIXELS [font.ttf]
//   font_gen ascii OUT RAW
// OUT is a range file (the streams of consecutive codes, no header); RAW holds
// the coverage before quantising, per glyph: top, width, height (one byte
// each) and width x height bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/fonts/FntEncode.h"

namespace {

const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Raw {
    unsigned top = 0, width = 1, height = 1;
    std::vector<uint8_t> cov = std::vector<uint8_t>(1, 0);
};

class Rasteriser {
public:
    Rasteriser(const char* path, unsigned pixels) {
        if (FT_Init_FreeType(&m_lib) || FT_New_Face(m_lib, path, 0, &m_face) ||
            FT_Set_Pixel_Sizes(m_face, 0, pixels)) {
            std::fprintf(stderr, "font_gen: cannot open %s\n", path);
            std::exit(1);
        }
        m_baseline = int(m_face->size->metrics.ascender >> 6);
    }
    ~Rasteriser() {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    // The glyph's ink box; rows above the cell and past 128 are cut.
    Raw Render(unsigned code, unsigned maxWidth) {
        Raw r;
        if (FT_Load_Char(m_face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            return r;
        const FT_Bitmap& b = m_face->glyph->bitmap;
        if (b.rows == 0 || b.width == 0 || b.pixel_mode != FT_PIXEL_MODE_GRAY)
            return r;
        int top = m_baseline - m_face->glyph->bitmap_top;
        unsigned skip = top < 0 ? unsigned(-top) : 0;
        if (skip >= b.rows)
            return r;
        r.top = top < 0 ? 0 : unsigned(top);
        r.width = std::min<unsigned>(b.width, maxWidth);
        r.height = std::min<unsigned>(b.rows - skip, 128);
        r.cov.clear();
        for (unsigned y = 0; y < r.height; ++y)
            for (unsigned x = 0; x < r.width; ++x)
                r.cov.push_back(b.buffer[(y + skip) * b.pitch + x]);
        return r;
    }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    int m_baseline = 0;
};

fntenc::Glyph Quantised(const Raw& r) {
    fntenc::Glyph g;
    g.top = r.top;
    g.width = r.width;
    g.height = r.height;
    g.pixels.clear();
    for (uint8_t v : r.cov)
        g.pixels.push_back(fntenc::kLevels[fntenc::Quantise(v)]);
    return g;
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& b) {
    out->insert(out->end(), b.begin(), b.end());
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "font_gen: cannot write %s\n", path);
    return ok;
}

bool WriteRange(const char* out, const char* rawPath, const std::vector<Raw>& glyphs) {
    std::vector<uint8_t> streams, raw;
    for (const Raw& r : glyphs) {
        Append(&streams, fntenc::Encode(Quantised(r)));
        raw.push_back(uint8_t(r.top));
        raw.push_back(uint8_t(r.width));
        raw.push_back(uint8_t(r.height));
        Append(&raw, r.cov);
    }
    return WriteFile(out, streams) && WriteFile(rawPath, raw);
}

// Hand-drawn glyphs that reach every corner of the format: both binary
// modes, mid levels, runs needing several nibbles, two-nibble numbers.
std::vector<Raw> AsciiGlyphs() {
    std::vector<std::pair<unsigned, std::vector<const char*>>> art = {
        {2, {"#....", "#....", "#....", "#....", "#####"}},
        {0, {"#######", "...#...", "...#...", "...#...", "...#..."}},
        {9, {"..........", ".########.", ".#......#.", ".########."}},
        {1, {".59E#E95.", "7#####7..", ".3.....3."}},
        {0, {"#", "#", "#", "#", "#", "#", "#", "#", "#", "#", "#", "#"}},
        {3, {"........................................"}},
        {20, {"1234567", "89ABCDE", "#.#.#.#"}},
    };
    std::vector<Raw> out;
    for (auto& [top, rows] : art) {
        fntenc::Glyph g = fntenc::FromArt(top, rows);
        Raw r;
        r.top = g.top;
        r.width = g.width;
        r.height = g.height;
        r.cov = g.pixels;
        out.push_back(r);
    }
    return out;
}

int Builtin(const char* font) {
    constexpr unsigned kFirst = 33, kCount = 94, kCellW = 18, kPixels = 16;
    Rasteriser ras(font, kPixels);
    std::vector<uint8_t> streams;
    for (unsigned c = kFirst; c < kFirst + kCount; ++c)
        Append(&streams, fntenc::Encode(Quantised(ras.Render(c, kCellW))));
    std::printf("// Written by tools/fonts (font_gen builtin): DejaVu Sans at %u pixels,\n"
                "// codes %u..%u, cell 18 x 21. Regenerate by hand; do not edit.\n"
                "#include \"Engine/Graphics/FntBuiltin.h\"\n\n"
                "const u8 FntBuiltinFont[] = {",
                kPixels, kFirst, kFirst + kCount - 1);
    for (size_t i = 0; i < streams.size(); ++i)
        std::printf("%s0x%02X,", i % 12 == 0 ? "\n    " : " ", streams[i]);
    std::printf("\n};\nconst u32 FntBuiltinFontSize = sizeof(FntBuiltinFont);\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "builtin" && argc <= 3)
        return Builtin(argc == 3 ? argv[2] : kDefaultFont);
    if (cmd == "ascii" && argc == 4)
        return WriteRange(argv[2], argv[3], AsciiGlyphs()) ? 0 : 1;
    if (cmd == "range" && (argc == 7 || argc == 8)) {
        unsigned first = unsigned(std::strtoul(argv[4], nullptr, 0));
        unsigned end = unsigned(std::strtoul(argv[5], nullptr, 0));
        unsigned pixels = unsigned(std::strtoul(argv[6], nullptr, 0));
        if (first == 0 || end <= first || end > 0x10000 || pixels == 0 || pixels > 100) {
            std::fprintf(stderr, "font_gen: bad range or size\n");
            return 2;
        }
        Rasteriser ras(argc == 8 ? argv[7] : kDefaultFont, pixels);
        std::vector<Raw> glyphs;
        for (unsigned c = first; c < end; ++c)
            glyphs.push_back(ras.Render(c, 128));
        return WriteRange(argv[2], argv[3], glyphs) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: font_gen builtin [font.ttf]\n"
                 "       font_gen range OUT RAW FIRST END PIXELS [font.ttf]\n"
                 "       font_gen ascii OUT RAW\n");
    return 2;
}
