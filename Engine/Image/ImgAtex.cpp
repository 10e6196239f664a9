/*
 * Reads and writes a container for block-compressed textures, and fills in missing mip levels.
 * After a 12-byte header each level is one chunk: passes of run-length codes name the blocks that
 * a shared constant can rebuild, and the words of the remaining blocks follow raw. Reader and
 * writer mark finished blocks in the same way, so the passes and their order must match on both
 * sides. ImgAtexRead runs ImgAtexRecognise first, which checks the chunk lengths it steps by.
 * ImgAtexBloat loads an image, builds its lower levels in ARGB and encodes the result.
 */
#include "Engine/Image/ImgAtex.h"

#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// Bits of a chunk's flags word, one per pass. Together they make 31, and ImgAtexRecognise refuses
// flags of 32 and above.
constexpr u32 kBorder = 0x10, kTransparent = 0x01, kExplicit = 0x02, kInterp = 0x04, kSolid = 0x08;

// Parallel to kFourCcs: entry i of one belongs to entry i of the other.
constexpr ImgPixelFormat kFormats[] = {IMG_FMT_DXT1, IMG_FMT_DXT2, IMG_FMT_DXT3, IMG_FMT_DXT4,
                                       IMG_FMT_DXT5, IMG_FMT_DXTA, IMG_FMT_DXTL, IMG_FMT_DXTN};
constexpr char kFourCcs[][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

// True when a block starts with a two-word slot of its own ahead of any colour slot; that slot
// holds the alpha in the passes below.
bool HasFirst(ImgPixelFormat f) {
    return (ImgFmtGetFlags(f) & 0x280) || f == IMG_FMT_DXTL;
}
bool HasColor(ImgPixelFormat f) {
    return ImgFmtGetFlags(f) & 0x210;
}
bool IsExplicit(ImgPixelFormat f) {
    return f == IMG_FMT_DXT2 || f == IMG_FMT_DXT3;
}
bool IsInterp(ImgPixelFormat f) {
    return f == IMG_FMT_DXT4 || f == IMG_FMT_DXT5 || f == IMG_FMT_DXTA || f == IMG_FMT_DXTL;
}

// A block with both slots takes 4 words with the colour at word 2; with a single slot it takes 2
// words, starting at word 0.
struct Layout {
    u32 words;  // 32-bit words per block
    u32 color;  // word index of the colour slot
};

Layout LayoutOf(ImgPixelFormat f) {
    bool first = HasFirst(f), color = HasColor(f);
    return {first && color ? 4u : 2u, first ? 2u : 0u};
}

// One bit per block: a is set once the first slot needs no raw words, c once the colour slot needs
// none. Both are cleared for every level, as the block count changes.
struct Masks {
    std::vector<u32> a, c;
    void Clear(u32 blocks) {
        a.assign((blocks + 31) / 32, 0);
        c.assign((blocks + 31) / 32, 0);
    }
};

bool Test(const std::vector<u32>& m, u32 n) {
    return (m[n / 32] >> (n % 32)) & 1;
}
void Mark(std::vector<u32>* m, u32 n) {
    (*m)[n / 32] |= 1u << (n % 32);
}

// Takes block coordinates in a 256x256 level, 64 blocks a side. The grid splits into four tiles of
// 32x32 blocks, and the border is the two outermost blocks along each tile edge: 0, 1, 30 and 31
// within the tile.
bool IsBorder(u32 row, u32 col) {
    auto edge = [](u32 v) {
        u32 m = v % 32;
        return m <= 1 || m >= 30;
    };
    return edge(row) || edge(col);
}

// Must agree with the codes that BitReader::RunLength takes, because the writer prices its passes
// with it.
u32 RunCodeBits(u32 length) {
    return length == 1 ? 1 : length == 18 ? 2 : 6;
}

// Explicit alpha rows are 16 bits of four nibbles; index bytes hold four 2-bit fields.
u64 MirrorAlphaLr(u64 a) {
    u64 out = 0;
    for (u32 row = 0; row < 4; ++row)
        for (u32 x = 0; x < 4; ++x)
            out |= ((a >> (row * 16 + x * 4)) & 0xF) << (row * 16 + (3 - x) * 4);
    return out;
}
u64 MirrorAlphaTb(u64 a) {
    u64 out = 0;
    for (u32 row = 0; row < 4; ++row)
        out |= ((a >> (row * 16)) & 0xFFFF) << ((3 - row) * 16);
    return out;
}
u32 MirrorIndexLr(u32 w) {
    u32 out = 0;
    // Reverses the four fields inside each byte, one byte being one pixel row: 0xE4 becomes 0x1B.
    for (u32 i = 0; i < 16; ++i)
        out |= ((w >> (2 * i)) & 3) << (2 * ((i & ~3u) + 3 - (i & 3)));
    return out;
}
// Each byte is one pixel row, so reversing the bytes turns the block upside down.
u32 MirrorIndexTb(u32 w) {
    return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

void RebuildBorders(u32* blocks) {
    for (u32 r = 0; r < 64; ++r) {
        for (u32 c = 0; c < 64; ++c) {
            if (!IsBorder(r, c))
                continue;
            bool swapCol = c % 32 <= 1 || c % 32 >= 30;
            bool swapRow = r % 32 <= 1 || r % 32 >= 30;
            // XOR with 3 reflects a block across the inner edge of the border: 0 takes from 3, 1
            // from 2, 30 from 29 and 31 from 28. Sources are therefore never border blocks
            // themselves, and the loop can work in place in any order.
            u32 sc = swapCol ? c ^ 3 : c, sr = swapRow ? r ^ 3 : r;
            const u32* src = blocks + (sr * 64 + sc) * 4;
            u32* dst = blocks + (r * 64 + c) * 4;
            u64 alpha = u64(src[0]) | u64(src[1]) << 32;
            u32 index = src[3];
            if (swapCol) {
                // The pixels inside the block have to be reflected too, or the mirrored blocks
                // would not join up. The endpoints carry no position and are copied as they are.
                alpha = MirrorAlphaLr(alpha);
                index = MirrorIndexLr(index);
            }
            if (swapRow) {
                alpha = MirrorAlphaTb(alpha);
                index = MirrorIndexTb(index);
            }
            dst[0] = u32(alpha);
            dst[1] = u32(alpha >> 32);
            dst[2] = src[2];
            dst[3] = index;
        }
    }
}

// Hands out bits from the top of a 64-bit window, filled from 32-bit words. At least 32 bits are
// loaded between calls, so one Take can ask for 1 to 32 bits; 0 would shift by 64.
class BitReader {
public:
    BitReader(const u8* payload, u64 words) : m_p(payload), m_words(words) {
        m_window = u64(Word(0)) << 32;
        m_valid = 32;
    }
    u32 Peek6() const { return u32(m_window >> 58); }
    u32 Take(u32 n) {
        u32 v = u32(m_window >> (64 - n));
        m_window <<= n;
        m_valid -= n;
        if (m_valid < 32) {
            u32 w = 0;
            // Past the end of the payload zeros are shifted in, so a short stream still decodes to
            // an end. m_last stays at the last real word.
            if (m_next < m_words) {
                w = Word(m_next);
                m_last = m_next;
            }
            ++m_next;
            m_window |= u64(w) << (32 - m_valid);
            m_valid += 32;
        }
        return v;
    }
    u32 RunLength() {
        // A leading 1 is a run of 1, leading 01 is a run of 18, and 00 with four bits n is a run
        // of 17 - n. So 000000 means 17 and 001111 means 2.
        u32 top = Peek6();
        if (top & 0x20) {
            Take(1);
            return 1;
        }
        if (top & 0x10) {
            Take(2);
            return 18;
        }
        Take(6);
        return 17 - (top & 0xF);
    }
    // After the codes this is where raw data starts. The window loads a word as soon as fewer than
    // 32 bits remain, so having taken 1 to 32 bits gives word 1 and 33 bits gives word 2, the same
    // count of words that BitWriter::Flush leaves behind.
    u64 LastLoaded() const { return m_last; }

private:
    u32 Word(u64 i) const { return i < m_words ? ImgFileRd32(m_p + i * 4) : 0; }
    const u8* m_p;
    u64 m_words;
    u64 m_window = 0;
    u32 m_valid = 0;
    u64 m_next = 1;
    u64 m_last = 0;
};

// Packs bits from the top of each 32-bit word down, in the order BitReader takes them. v must fit
// in n bits, or it would spill into bits already written.
class BitWriter {
public:
    explicit BitWriter(std::vector<u8>* out) : m_out(out) {}
    void Put(u32 n, u32 v) {
        if (n <= m_free) {
            m_buf |= v << (m_free - n) << 0;
            m_free -= n;
            return;
        }
        // The value straddles two words: its high bits complete the current one and the low `rest`
        // bits open the next. A full word is stored only at the next Put or Flush, so m_free can
        // be 0 here, and the test then avoids a shift by 32 for a 32-bit value.
        u32 rest = n - m_free;
        m_buf |= m_free ? v >> rest : 0;
        Store();
        m_buf = v << (32 - rest);
        m_free = 32 - rest;
    }
    void Flush() {
        // An untouched buffer adds no word; a partly filled one is padded with zero bits.
        if (m_free < 32)
            Store();
        m_buf = 0;
        m_free = 32;
    }

private:
    void Store() {
        u8 w[4];
        ImgFileWr32(w, m_buf);
        m_out->insert(m_out->end(), w, w + 4);
    }
    std::vector<u8>* m_out;
    u32 m_buf = 0;
    u32 m_free = 32;
};

// headerBits is the size of the constant written ahead of the runs, 0 for a pass without one.
struct Pass {
    u32 flag, headerBits;
    bool threeState;
};

// Selector values: 0 leave; two-state 1 produce; three-state 2 zero, 3 the value.
u32 SelectorBits(const Pass& p, u32 sel) {
    // Selector 0 is the single bit 0. In a three-state pass 2 and 3 are written as the bits 10 and
    // 11, in a two-state pass 1 is the bit 1.
    return p.threeState && sel ? 2 : 1;
}

// Reads one pass: runs over the blocks not in `test`, producing values.
template <class Produce>
void ReadRuns(BitReader* bits, const Pass& pass, u32 blocks, const std::vector<u32>& test,
              Produce produce) {
    u32 cur = 0;
    while (cur < blocks) {
        u32 length = bits->RunLength();
        u32 sel = bits->Take(1);
        if (pass.threeState && sel)
            sel = 2 | bits->Take(1);
        // Only blocks outside `test` use up the run; finished ones are stepped over for free, just
        // as the writer leaves them out of its runs.
        for (u32 counted = 0; counted < length && cur < blocks; ++cur) {
            if (Test(test, cur))
                continue;
            if (sel)
                produce(cur, sel);
            ++counted;
        }
        // Without this skip, finished blocks at the end of the level would keep the outer loop
        // going, and it would read a run code the writer never wrote.
        while (cur < blocks && Test(test, cur))
            ++cur;
    }
}

u32 Widen565(u32 c) {
    // Repeats the top bits of each channel in its low bits, so 31 and 63 both widen to 255.
    u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Entry k of the four-colour palette of a colour slot, as ARGB.
u32 PaletteEntry(u32 endpoints, u32 k) {
    u32 e0 = endpoints & 0xFFFF, e1 = endpoints >> 16;
    u32 c0 = Widen565(e0), c1 = Widen565(e1);
    if (k == 0)
        return 0xFF000000u | c0;
    if (k == 1)
        return 0xFF000000u | c1;
    u32 out = 0;
    for (u32 s = 0; s < 24; s += 8) {
        u32 a = (c0 >> s) & 0xFF, b = (c1 >> s) & 0xFF;
        // With e0 > e1, entries 2 and 3 are the rounded third points: channels 0 and 255 give 85
        // and 170. Otherwise both are the midpoint, 128, and entry 3 gets alpha 0 below.
        u32 v = e0 > e1 ? (k == 2 ? (2 * a + b + 1) / 3 : (a + 2 * b + 1) / 3) : (a + b + 1) / 2;
        out |= v << s;
    }
    return (e0 > e1 || k == 2 ? 0xFF000000u : 0) | out;
}

void SolidBlock(u32* slot, u32 color, ImgPixelFormat f) {
    ImgDxtSolidColorBlock(slot, color, f == IMG_FMT_DXT1 ? 1 : 0);
}

struct Level {
    u32 blocks;
    u32 perRow, rows;
    u32 width, height;
};

// A side never drops below 1 and partial blocks round up: level 1 of a 10x10 image is 5x5 pixels
// and takes 2x2 blocks.
Level LevelOf(const ImgSize& size, u32 k) {
    u32 w = size.width >> k, h = size.height >> k;
    w = w ? w : 1;
    h = h ? h : 1;
    u32 perRow = (w + 3) / 4, rows = (h + 3) / 4;
    return {perRow * rows, perRow, rows, w, h};
}

}  // namespace

// Checks the header and walks the chunk lengths without decoding. The outputs are written only on
// success, and the level count is the number of chunks found.
u32 ImgAtexRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size,
                     u32* levels) {
    if (!data || bytes < 20)
        return 0;
    u32 magic = ImgFileRd32(data);
    if (magic != IMG_ATEX_MAGIC && magic != IMG_ATTX_MAGIC)
        return 0;
    ImgPixelFormat f = IMG_FMT_COUNT;
    for (u32 i = 0; i < 8; ++i)
        if (MemCompare(data + 4, kFourCcs[i], 4) == 0)
            f = kFormats[i];
    if (f == IMG_FMT_COUNT)
        return 0;
    u32 w = ImgFileRd16(data + 8), h = ImgFileRd16(data + 10);
    if (!w || !h || w > IMG_FILE_MAX_SIDE || h > IMG_FILE_MAX_SIDE)
        return 0;
    u32 count = 0;
    u64 pos = 12;
    while (pos != bytes) {
        // Stops once both sides have shifted to 0, so at most the full chain is counted (3 levels
        // for 4x4) and bytes after it are ignored.
        if (!(w >> count) && !(h >> count))
            break;
        // The chunk header itself must be present.
        if (pos + 8 > bytes)
            return 0;
        u32 chunk = ImgFileRd32(data + pos);
        // A chunk's length includes its own 8-byte header, so a level needs at least one byte
        // more. This also guarantees that pos moves forward.
        if (chunk < 9)
            return 0;
        u32 flags = ImgFileRd32(data + pos + 4);
        pos += chunk;
        if (pos > bytes || flags >= 32)
            return 0;
        ++count;
    }
    if (!count)
        return 0;
    *format = f;
    *size = {w, h};
    *levels = count;
    return 1;
}

u32 ImgAtexRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
                ImgLevelTable* block, u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l;
    // Asking for fewer levels than the file holds is allowed; a different size or format is not,
    // as `block` was laid out for those given.
    if (palette || !ImgAtexRecognise(data, bytes, &f, &s, &l) || f != format ||
        s.width != size.width || s.height != size.height || levels > l)
        return 0;
    Layout lay = LayoutOf(format);
    bool first = HasFirst(format), color = HasColor(format);
    Masks masks;
    u64 pos = 12;
    for (u32 k = 0; k < levels; ++k) {
        Level lv = LevelOf(size, k);
        masks.Clear(lv.blocks);
        u32 chunk = ImgFileRd32(data + pos);
        u32 flags = ImgFileRd32(data + pos + 4);
        const u8* payload = data + pos + 8;
        u64 payloadBytes = chunk - 8;
        u32* words = reinterpret_cast<u32*>(block[k]);
        MemZero(words, lv.blocks * lay.words * 4);
        u64 rawStart = 0;
        bool border = false;
        if (flags) {
            BitReader bits(payload, payloadBytes / 4);
            // Border blocks are marked finished in both masks, so no pass and no raw read touches
            // them; RebuildBorders fills them at the end.
            if ((flags & kBorder) && lv.width == 256 && lv.height == 256 && IsExplicit(format)) {
                border = true;
                for (u32 n = 0; n < lv.blocks; ++n)
                    if (IsBorder(n / 64, n % 64)) {
                        Mark(&masks.a, n);
                        Mark(&masks.c, n);
                    }
            }
            if ((flags & kTransparent) && color && !first) {
                ReadRuns(&bits, {kTransparent, 0, false}, lv.blocks, masks.c, [&](u32 n, u32) {
                    // Endpoints 0xFFFE and 0xFFFF are in ascending order, which selects
                    // three-colour mode, and an index word of all ones makes every pixel the
                    // transparent entry 3.
                    words[n * lay.words + lay.color] = 0xFFFFFFFEu;
                    words[n * lay.words + lay.color + 1] = 0xFFFFFFFFu;
                    Mark(&masks.a, n);
                    Mark(&masks.c, n);
                });
            }
            if ((flags & kExplicit) && IsExplicit(format)) {
                u32 v = bits.Take(4);
                // The writer tests mask a here and the reader mask c. They agree because the
                // border and transparent passes mark both.
                ReadRuns(&bits, {kExplicit, 4, true}, lv.blocks, masks.c, [&](u32 n, u32 sel) {
                    // Multiplying by 0x11111111 copies the 4-bit alpha into all eight nibbles: 7
                    // gives 0x77777777.
                    u32 w = sel == 3 ? v * 0x11111111u : 0;
                    words[n * lay.words] = w;
                    words[n * lay.words + 1] = w;
                    Mark(&masks.a, n);
                });
            }
            if ((flags & kInterp) && IsInterp(format)) {
                u32 v = bits.Take(8);
                ReadRuns(&bits, {kInterp, 8, true}, lv.blocks, masks.c, [&](u32 n, u32 sel) {
                    // Times 257 sets both alpha endpoints to v, and the zero index bits select the
                    // first for every pixel.
                    words[n * lay.words] = sel == 3 ? v * 257 : 0;
                    words[n * lay.words + 1] = 0;
                    Mark(&masks.a, n);
                });
            }
            if ((flags & kSolid) && color) {
                u32 fcol = bits.Take(24);
                ReadRuns(&bits, {kSolid, 24, false}, lv.blocks, masks.c, [&](u32 n, u32) {
                    SolidBlock(words + n * lay.words + lay.color, 0xFF000000u | fcol, format);
                    // Only the colour slot is finished; the alpha slot of the same block may still
                    // come from the raw data.
                    Mark(&masks.c, n);
                });
            }
            rawStart = bits.LastLoaded() * 4;
        }
        // Raw data ends at the last whole word. Reads beyond it give 0, so a short payload yields
        // zero words and no failure.
        u64 rawEnd = rawStart + (payloadBytes > rawStart ? (payloadBytes - rawStart) & ~u64(3) : 0);
        u64 at = rawStart;
        auto next = [&]() -> u32 {
            u32 v = at + 4 <= rawEnd ? ImgFileRd32(payload + at) : 0;
            at += 4;
            return v;
        };
        // Raw order is fixed: both words of each first slot, then every colour endpoint word, then
        // every colour index word.
        if (first)
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(masks.a, n)) {
                    words[n * lay.words] = next();
                    words[n * lay.words + 1] = next();
                }
        if (color) {
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(masks.c, n))
                    words[n * lay.words + lay.color] = next();
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(masks.c, n))
                    words[n * lay.words + lay.color + 1] = next();
        }
        // Has to wait for the raw words, since the blocks it mirrors from may have been stored
        // raw.
        if (border)
            RebuildBorders(words);
        pos += chunk;
    }
    return 1;
}

u32 ImgAtexWriteCommon(ImgLevelTable const* levels, ImgPixelFormat format, const ImgSize& size,
                       u32 levelCount, u32 magic, ImgByteArray* out) {
    // Sides must fit the 16-bit header fields.
    if (format < 0 || format >= IMG_FMT_COUNT || !(ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK) ||
        size.width >= 65536 || size.height >= 65536 || !size.width || !size.height || !levelCount)
        return 0;
    Layout lay = LayoutOf(format);
    bool first = HasFirst(format), color = HasColor(format);
    u32 fourCc = 0;
    for (u32 i = 0; i < 8; ++i)
        if (kFormats[i] == format)
            fourCc = ImgFileRd32(reinterpret_cast<const u8*>(kFourCcs[i]));
    std::vector<u8> file(12);
    ImgFileWr32(file.data(), magic);
    ImgFileWr32(file.data() + 4, fourCc);
    ImgFileWr16(file.data() + 8, size.width);
    ImgFileWr16(file.data() + 10, size.height);
    Masks masks;
    for (u32 k = 0; k < levelCount; ++k) {
        Level lv = LevelOf(size, k);
        const u32* words = reinterpret_cast<const u32*>(levels[k]);
        masks.Clear(lv.blocks);
        size_t chunkStart = file.size();
        // Reserves the chunk header, which is patched once its length and flags are known. It is
        // reached by offset because appending can move the vector's storage.
        file.resize(chunkStart + 8);
        u32 flags = 0;
        BitWriter bits(&file);
        // What the caller has in the border blocks is not stored; the reader replaces it with
        // mirrored neighbours.
        if (magic == IMG_ATTX_MAGIC && k == 0 && lv.width == 256 && lv.height == 256 &&
            IsExplicit(format)) {
            flags |= kBorder;
            for (u32 n = 0; n < lv.blocks; ++n)
                if (IsBorder(n / 64, n % 64)) {
                    Mark(&masks.a, n);
                    Mark(&masks.c, n);
                }
        }
        // Chooses selectors, prices the runs, and writes the pass when it saves space.
        auto runPass = [&](const Pass& pass, std::vector<u32>* test, std::vector<u32> sel,
                           u32 header, auto mark) {
            u64 cost = pass.headerBits, produced = 0;
            std::vector<std::pair<u32, u32>> runs;  // length, selector
            for (u32 n = 0; n < lv.blocks; ++n) {
                if (Test(*test, n))
                    continue;
                if (sel[n])
                    ++produced;
                // Neighbouring blocks with equal selectors share a run of up to 18, the longest
                // code: 19 become a run of 18 and a run of 1.
                if (!runs.empty() && runs.back().second == sel[n] && runs.back().first < 18)
                    ++runs.back().first;
                else
                    runs.push_back({1, sel[n]});
            }
            for (const auto& r : runs)
                cost += RunCodeBits(r.first) + SelectorBits(pass, r.second);
            // Each produced block saves two raw words, or 64 bits, so the pass must cost less than
            // that in total. One solid block at the end of 4096 costs 24 header bits plus 690 bits
            // of runs, far above 64, and stays raw. A pass that produces nothing also ends here,
            // with no flag set and no block marked.
            if (cost >= 64 * produced)
                return;
            flags |= pass.flag;
            if (pass.headerBits)
                bits.Put(pass.headerBits, header);
            // Marking waits until the runs are gathered, because they were counted against the
            // mask as it stood before this pass.
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(*test, n) && sel[n])
                    mark(n);
            for (const auto& r : runs) {
                u32 len = r.first;
                if (len == 1)
                    bits.Put(1, 1);
                else if (len == 18)
                    bits.Put(2, 1);
                else
                    bits.Put(6, 17 - len);
                bits.Put(SelectorBits(pass, r.second), r.second);
            }
        };
        // The most frequent non-zero constant; ties go to the first to reach the count.
        auto chooseAlpha = [&](const std::vector<i32>& value, u32 range) {
            std::vector<u32> counts(range, 0);
            u32 best = 0, bestCount = 0;
            for (u32 n = 0; n < lv.blocks; ++n)
                if (value[n] > 0 && ++counts[value[n]] > bestCount) {
                    best = u32(value[n]);
                    bestCount = counts[best];
                }
            return best;
        };
        auto alphaSelectors = [&](const std::vector<i32>& value, u32 v) {
            std::vector<u32> sel(lv.blocks, 0);
            for (u32 n = 0; n < lv.blocks; ++n)
                sel[n] = value[n] == 0 ? 2 : (v && value[n] == i32(v)) ? 3 : 0;
            return sel;
        };
        if (color && !first) {
            std::vector<u32> sel(lv.blocks);
            for (u32 n = 0; n < lv.blocks; ++n) {
                u32 ep = words[n * lay.words + lay.color];
                // All indices 3 and endpoints in ascending order: every pixel is transparent,
                // whatever the endpoints are.
                sel[n] = words[n * lay.words + lay.color + 1] == 0xFFFFFFFFu &&
                         (ep & 0xFFFF) <= (ep >> 16);
            }
            runPass({kTransparent, 0, false}, &masks.c, sel, 0, [&](u32 n) {
                Mark(&masks.a, n);
                Mark(&masks.c, n);
            });
        }
        if (IsExplicit(format)) {
            std::vector<i32> value(lv.blocks, -1);
            for (u32 n = 0; n < lv.blocks; ++n) {
                u32 w0 = words[n * lay.words], w1 = words[n * lay.words + 1];
                // Holds when all sixteen nibbles are the same: 0x77777777 twice is the value 7.
                if (w0 == w1 && w0 == (w0 & 0xF) * 0x11111111u)
                    value[n] = i32(w0 & 0xF);
            }
            u32 v = chooseAlpha(value, 16);
            runPass({kExplicit, 4, true}, &masks.a, alphaSelectors(value, v), v,
                    [&](u32 n) { Mark(&masks.a, n); });
        }
        if (IsInterp(format)) {
            std::vector<i32> value(lv.blocks, -1);
            for (u32 n = 0; n < lv.blocks; ++n) {
                u64 a = u64(words[n * lay.words]) | u64(words[n * lay.words + 1]) << 32;
                // The sixteen 3-bit indices start above the two endpoint bytes. If they are all
                // equal the block has one alpha, looked up in its palette; the reader rebuilds
                // that alpha, though not necessarily the same bits.
                u32 k0 = (a >> 16) & 7;
                bool same = true;
                for (u32 i = 1; i < 16 && same; ++i)
                    same = ((a >> (16 + 3 * i)) & 7) == k0;
                if (same) {
                    u32 steps[8];
                    ImgDxtAlphaPalette(a & 0xFF, (a >> 8) & 0xFF, steps);
                    value[n] = i32(steps[k0]);
                }
            }
            u32 v = chooseAlpha(value, 256);
            runPass({kInterp, 8, true}, &masks.a, alphaSelectors(value, v), v,
                    [&](u32 n) { Mark(&masks.a, n); });
        }
        if (color) {
            std::vector<i64> colour(lv.blocks, -1);
            std::vector<std::pair<u32, u32>> counts;  // colour, count
            for (u32 n = 0; n < lv.blocks; ++n) {
                u32 idx = words[n * lay.words + lay.color + 1];
                // These four words are the only ones whose sixteen indices all agree, so any other
                // block has no single colour by this test and stays at -1.
                if (idx != 0 && idx != 0x55555555u && idx != 0xAAAAAAAAu && idx != 0xFFFFFFFFu)
                    continue;
                u32 c = PaletteEntry(words[n * lay.words + lay.color], idx & 3);
                colour[n] = c;
                // Only opaque colours compete, since the reader rebuilds the block with alpha 255.
                if ((c >> 24) != 0xFF)
                    continue;
                bool found = false;
                for (auto& e : counts)
                    if (e.first == c) {
                        ++e.second;
                        found = true;
                    }
                if (!found)
                    counts.push_back({c, 1});
            }
            u32 m = 0, mCount = 0;
            for (const auto& e : counts)
                if (e.second > mCount || (e.second == mCount && (e.first & 0xFFFFFF) < (m & 0xFFFFFF))) {
                    m = e.first;
                    mCount = e.second;
                }
            std::vector<u32> sel(lv.blocks);
            for (u32 n = 0; n < lv.blocks; ++n)
                sel[n] = colour[n] == i64(m);
            // The colour the reader's rebuilt blocks decode to.
            u32 fcol = m;
            // Encodes and decodes the colour again until it no longer changes, for at most 32
            // rounds. The selectors were taken from m beforehand, so the runs still cover the
            // blocks that had the original colour.
            for (u32 i = 0; i < 32; ++i) {
                u32 slot[2];
                SolidBlock(slot, fcol, format);
                u32 c = PaletteEntry(slot[0], slot[1] & 3);
                if (c == fcol)
                    break;
                fcol = c;
            }
            runPass({kSolid, 24, false}, &masks.c, sel, fcol & 0xFFFFFF,
                    [&](u32 n) { Mark(&masks.c, n); });
        }
        // Raw words must start on a fresh word, which is where the reader's LastLoaded points.
        bits.Flush();
        auto put = [&](u32 w) {
            u8 b[4];
            ImgFileWr32(b, w);
            file.insert(file.end(), b, b + 4);
        };
        if (first)
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(masks.a, n)) {
                    put(words[n * lay.words]);
                    put(words[n * lay.words + 1]);
                }
        if (color) {
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(masks.c, n))
                    put(words[n * lay.words + lay.color]);
            for (u32 n = 0; n < lv.blocks; ++n)
                if (!Test(masks.c, n))
                    put(words[n * lay.words + lay.color + 1]);
        }
        ImgFileWr32(file.data() + chunkStart, u32(file.size() - chunkStart));
        ImgFileWr32(file.data() + chunkStart + 4, flags);
    }
    // out is still unchanged at this point, so a failed write leaves its old contents.
    if (file.size() > 0x7FFFFFFFu)
        return 0;
    out->SetCount(0);
    MemCopy(ImgFileAppend(out, u32(file.size())), file.data(), u32(file.size()));
    return 1;
}

u32 ImgAtexWrite(ImgLevelTable const* levels, const u32*, ImgPixelFormat format,
                 const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    return ImgAtexWriteCommon(levels, format, size, levelCount, IMG_ATEX_MAGIC, out);
}

u32 ImgAttxWrite(ImgLevelTable const* levels, const u32*, ImgPixelFormat format,
                 const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    return ImgAtexWriteCommon(levels, format, size, levelCount, IMG_ATTX_MAGIC, out);
}

namespace {

// Clears the caller's pointer as well, so that the next call starts anew and does not reuse freed
// state.
void BloatFree(ImgAtexBloatState* state, ImgAtexBloatState** holder) {
    if (state->image)
        GrImageFree(state->image);
    if (state->work)
        GrImageFree(state->work);
    delete state;
    if (holder)
        *holder = nullptr;
}

}  // namespace

u32 ImgAtexBloat(u32 bytes, const void* data, ImgByteArray* out, ImgAtexBloatState** holder) {
    // With a holder each call does one step and returns 1; the work is over when *holder is null
    // again, and the return value then tells success or failure. Without a holder the loop runs
    // through all steps in one call. The fields already filled in the state decide which step
    // comes next.
    ImgAtexBloatState* state = holder ? *holder : nullptr;
    if (!state) {
        state = new ImgAtexBloatState{};
        if (holder)
            *holder = state;
    }
    for (;;) {
        if (!state->image) {
            ImgPixelFormat format = IMG_FMT_COUNT;
            u32 levels = 0;
            // Downloads carry one level; more (outside DXTN) is refused, not fatal.
            if (!GrImageLoad(bytes, data, &state->image, nullptr, &format, &state->size, &levels) ||
                (levels != 1 && format != IMG_FMT_DXTN)) {
                BloatFree(state, holder);
                return 0;
            }
            state->format = u32(format);
            state->decodedLevels = levels;
            state->fullLevels = ImgCalcLevelCount(state->size);
            // Both counters start at the first level that was not in the download.
            state->nextGenerate = state->nextConvert = levels;
            if (holder)
                return 1;
            continue;
        }
        if (!state->work) {
            state->work = GrImageAlloc(IMG_FMT_ARGB8888, state->size, 0, nullptr);
            GrImageBlt(state->work, nullptr, IMG_FMT_ARGB8888, state->image, nullptr,
                       ImgPixelFormat(state->format), state->size, state->decodedLevels, 0);
            if (holder)
                return 1;
            continue;
        }
        if (state->nextGenerate < state->fullLevels) {
            // Each level from the one above it.
            u32 n = state->nextGenerate;
            // Sizes stop at 1 per side: for a 256x4 image, level 3 is 32x1 and is scaled from the
            // 64x1 level above it.
            ImgSize above{state->size.width >> (n - 1) ? state->size.width >> (n - 1) : 1,
                          state->size.height >> (n - 1) ? state->size.height >> (n - 1) : 1};
            ImgSize level{state->size.width >> n ? state->size.width >> n : 1,
                          state->size.height >> n ? state->size.height >> n : 1};
            // The second entry ends the table, so the scale handles this one level.
            ImgLevelTable dst[2] = {state->work[n], nullptr};
            ImgLevelTable src[2] = {state->work[n - 1], nullptr};
            GrImageScale(dst, nullptr, IMG_FMT_ARGB8888, level, src, nullptr, IMG_FMT_ARGB8888,
                         above, 1.0f);
            ++state->nextGenerate;
            if (holder)
                return 1;
            continue;
        }
        // Runs only after the whole ARGB chain exists, so each level is scaled from uncompressed
        // pixels and never from a converted one.
        if (state->nextConvert < state->fullLevels) {
            u32 n = state->nextConvert;
            ImgSize level{state->size.width >> n ? state->size.width >> n : 1,
                          state->size.height >> n ? state->size.height >> n : 1};
            ImgLevelTable dst[2] = {state->image[n], nullptr};
            ImgLevelTable src[2] = {state->work[n], nullptr};
            GrImageBlt(dst, nullptr, ImgPixelFormat(state->format), src, nullptr, IMG_FMT_ARGB8888,
                       level, 1, 0);
            ++state->nextConvert;
            if (holder)
                return 1;
            continue;
        }
        // out is filled only in this last step. The state is released whether or not the encoding
        // succeeds.
        u32 ok = GrImageEncode(out, u"bloat.atex", state->image, nullptr,
                               ImgPixelFormat(state->format), state->size, 0);
        BloatFree(state, holder);
        return ok;
    }
}
