#pragma once
// Writes glyph streams: run-length coded coverage, nibbles low before high.
// Header: top offset, width - 1, height - 1 (small numbers: one nibble below
// 8, else two giving (a & 7) + 8 * b), a mode nibble, then runs. Mode 0 / 15:
// alternating runs of 0x00 and 0xFF starting with 0x00 / 0xFF. Mode 1: a
// level index per run; indexes 0 and 15 carry a run length, the others are
// one pixel. A run length is a nibble n for n + 1, more nibbles added while
// the last one read was 15.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fntenc {

inline constexpr uint8_t kLevels[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                                        0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

// Index of the nearest level (the lower one on a tie).
inline int Quantise(int v) {
    int best = 0;
    for (int i = 1; i < 16; ++i) {
        if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v))
            best = i;
    }
    return best;
}

class NibbleWriter {
public:
    void Put(unsigned n) {
        if (!m_high)
            bytes.push_back(uint8_t(n & 15));
        else
            bytes.back() |= uint8_t((n & 15) << 4);
        m_high = !m_high;
    }
    void Small(unsigned v) {  // 0..127
        if (v < 8) {
            Put(v);
        } else {
            Put(8 | (v & 7));
            Put(v >> 3);
        }
    }
    void Run(unsigned length) {  // >= 1
        unsigned rest = length - 1;
        while (rest >= 15) {
            Put(15);
            rest -= 15;
        }
        Put(rest);
    }
    std::vector<uint8_t> bytes;

private:
    bool m_high = false;
};

struct Glyph {
    unsigned top = 0, width = 1, height = 1;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(1, 0);  // already on the levels
};

// Pixels must be level values; width and height 1..128, top 0..127.
inline std::vector<uint8_t> Encode(const Glyph& g) {
    NibbleWriter w;
    w.Small(g.top);
    w.Small(g.width - 1);
    w.Small(g.height - 1);
    const auto& p = g.pixels;
    bool binary = true;
    for (uint8_t v : p)
        binary = binary && (v == 0 || v == 255);
    size_t i = 0;
    if (binary) {
        w.Put(p[0] ? 15 : 0);
        while (i < p.size()) {
            size_t j = i;
            while (j < p.size() && p[j] == p[i])
                ++j;
            w.Run(unsigned(j - i));
            i = j;
        }
    } else {
        w.Put(1);
        while (i < p.size()) {
            int idx = Quantise(p[i]);
            w.Put(unsigned(idx));
            size_t j = i + 1;
            if (idx == 0 || idx == 15) {
                while (j < p.size() && p[j] == p[i])
                    ++j;
                w.Run(unsigned(j - i));
            }
            i = j;
        }
    }
    return w.bytes;
}

// Rows of ".123456789ABCDE#" characters: level index 0..15 per pixel.
inline Glyph FromArt(unsigned top, const std::vector<const char*>& rows) {
    static const char* kDigits = ".123456789ABCDE#";
    Glyph g;
    g.top = top;
    g.height = unsigned(rows.size());
    g.width = 0;
    while (rows[0][g.width])
        ++g.width;
    g.pixels.clear();
    for (const char* r : rows) {
        for (unsigned x = 0; x < g.width; ++x) {
            int idx = 0;
            for (int k = 0; k < 16; ++k)
                if (kDigits[k] == r[x])
                    idx = k;
            g.pixels.push_back(kLevels[idx]);
        }
    }
    return g;
}

}  // namespace fntenc
