// Builds sample texts through the engine's text models and writes the font
// sheet as a PNG over a grey ground, so a person can look at the glyphs and
// every text effect.
// Usage: font_text_png OUT.png [RANGE_FILE FIRST CELL_W CELL_H]
// Without a range file the built-in glyph set is used.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTexSheet.h"
#include "Engine/Image/ImgBlt.h"

namespace {

// CRC-32 as PNG chunks carry it: bits taken lowest first, the register starting as all ones and
// inverted at the end. `from` lets the caller leave out bytes that the sum must not cover.
u32 Crc(const std::vector<u8>& b, size_t from) {
    u32 c = 0xFFFFFFFF;
    for (size_t i = from; i < b.size(); ++i) {
        c ^= b[i];
        // `0u - (c & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// PNG and zlib numbers are big-endian: 0x0102 is appended as 00 00 01 02.
void Be32(std::vector<u8>* out, u32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out->push_back(u8(v >> s));
}

// The length counts the data alone, while the checksum covers type and data. That is why `from` is
// taken after the length has been appended. `type` must point at four characters.
void Chunk(std::vector<u8>* png, const char* type, const std::vector<u8>& data) {
    Be32(png, u32(data.size()));
    const size_t from = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    Be32(png, Crc(*png, from));
}

// RGB rows, stored (uncompressed) deflate blocks.
std::vector<u8> Png(u32 w, u32 h, const std::vector<u8>& rgb) {
    // Each row is led by filter byte 0, meaning unfiltered, so the stream to pack is h * (w * 3 +
    // 1) bytes long.
    std::vector<u8> raw;
    for (u32 y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + size_t(y) * w * 3, rgb.begin() + size_t(y + 1) * w * 3);
    }
    // The zlib header. Read as one big-endian number, its two bytes must divide by 31: 0x7801 = 31
    // * 991.
    std::vector<u8> z = {0x78, 0x01};
    // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465. Each has
    // a byte that is 1 on the last block, then the length and its complement, low byte first. The
    // `p == 0` case gives empty input one final block too.
    for (size_t p = 0; p < raw.size() || p == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - p);
        z.push_back(p + n == raw.size() ? 1 : 0);
        z.push_back(u8(n));
        z.push_back(u8(n >> 8));
        z.push_back(u8(~n));
        z.push_back(u8(~n >> 8));
        z.insert(z.end(), raw.begin() + p, raw.begin() + p + n);
        p += n;
        // Empty input leaves p at 0, which would keep the loop condition true for ever.
        if (n == 0)
            break;
    }
    // Adler-32 runs over the bytes before packing, filter bytes included. Reducing at each step
    // keeps both sums below 65521, so each fits its 16-bit half.
    u32 a = 1, b = 0;
    for (u8 v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    Be32(&z, (b << 16) | a);
    std::vector<u8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> ihdr;
    Be32(&ihdr, w);
    Be32(&ihdr, h);
    // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(&png, "IHDR", ihdr);
    Chunk(&png, "IDAT", z);
    Chunk(&png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    // The four range arguments come as a set: either none or all of them.
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: font_text_png OUT.png [RANGE_FILE FIRST CELL_W CELL_H]\n");
        return 2;
    }
    ImgConvRegisterAll();
    GrTextureInit();
    GrMaterialInit();
    GrModelStartup();
    GrGeosetStartup();
    FntConvRegisterAll();
    HGrFont font;
    if (argc == 6) {
        font = GrFontCreate(0, {u32(std::atoi(argv[4])), u32(std::atoi(argv[5]))});
        // Held in memory: the tool runs without the program's file layer.
        FILE* in = std::fopen(argv[2], "rb");
        std::vector<u8> bytes;
        // When the file did not open the loop reads nothing, and the test below reports it
        // together with an empty file.
        for (int c; in && (c = std::fgetc(in)) != EOF;)
            bytes.push_back(u8(c));
        if (!in || bytes.empty()) {
            std::fprintf(stderr, "font_text_png: cannot read %s\n", argv[2]);
            return 1;
        }
        std::fclose(in);
        // Base 0 accepts FIRST in decimal or as 0x hex.
        GrFontRangeAddResident(GrFontFromHandle(font), u32(std::strtoul(argv[3], nullptr, 0)),
                               bytes.data(), u32(bytes.size()));
    } else {
        font = GrFontCreateBuiltin();
    }
    const float cell = float(GrFontGetCellSize(font).height);
    struct Sample {
        const char16_t* text;
        u32 flags;
        u32 colour;
    };
    const Sample samples[] = {
        {u"Plain: Quay AVA {fox} 0123", 0, 0xFFFFFFFF},
        {u"Bold: Quay AVA {fox} 0123", GR_TEXT_BOLD, 0xFFFFE080},
        {u"Mnemonic: _File __Edit", GR_TEXT_MNEMONIC, 0xFFFFFFFF},
        {u"Inverse: Quay AVA", GR_TEXT_INVERSE, 0xFF80C0FF},
        {u"Outline: Quay AVA", GR_TEXT_OUTLINE, 0xFFFFFFFF},
        {u"Shadow: Quay AVA", GR_TEXT_SHADOW, 0xFFFFFFFF},
        {u"Upper shadow: Quay", GR_TEXT_UPPER_SHADOW, 0xFFFFFFFF},
        {u"Glow: Quay AVA", GR_TEXT_GLOW, 0xFF60FF60},
        {u"Strike: Quay AVA", GR_TEXT_STRIKE, 0xFFFF8080},
        {u"Underline: Quay AVA", GR_TEXT_UNDERLINE, 0xFFFFFFFF},
    };
    std::vector<HGrModel> models;
    for (const Sample& s : samples) {
        const std::u16string t = s.text;
        models.push_back(GrFontBuildModel(font, t.data(), u32(t.size()), cell, {0, 0, 0},
                                          {0, 0, 1000, 1000}, s.colour, s.flags));
    }
    std::vector<u8> rgb;
    // Counted once the texts are built; the same number later sets the height of the image.
    u32 sheets = GrFontSheetCount(), side = GR_FONT_SHEET_SIDE;
    for (u32 i = 0; i < sheets; ++i) {
        CIGrTexture2dData* d = GrFontSheet(i)->Texture();
        std::vector<u32> px(size_t(side) * side);
        // Rows are side * 4 bytes apart, one 32-bit pixel per texel with alpha in the top byte.
        // Appending sheet after sheet stacks them downwards in the image.
        DdiTextureBlt(d->IdNumber(), px.data(), IMG_FMT_ARGB8888, side * 4, 0);
        for (u32 v : px) {
            const u32 a = v >> 24;
            // Blends over grey 0x40, red first: alpha 0 leaves 0x40, alpha 255 the texel's own
            // colour, and white at alpha 128 gives (255 * 128 + 64 * 127) / 255 = 159.
            for (int sh : {16, 8, 0})
                rgb.push_back(u8((((v >> sh) & 255) * a + 0x40 * (255 - a)) / 255));
        }
    }
    // The models and the font stay open until the sheets have been read back.
    for (HGrModel m : models)
        HandleClose(m);
    HandleClose(font);
    const std::vector<u8> png = Png(side, side * sheets, rgb);
    FILE* f = std::fopen(argv[1], "wb");
    // The close is checked as well, since buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "font_text_png: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%u sheet(s), %zu texts\n", sheets, models.size());
    return 0;
}
