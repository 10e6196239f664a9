/*
 * Loads a file of named byte sections into a map once, on first use, and lets tests look up a
 * section by name and read it front to back as words and raw bytes. The glyph reader builds on
 * that to turn a section into records with their pixels. The sections live until the program
 * exits, so a reader can refer to them without a copy.
 */
#pragma once
// Sections of the reference file written by glyph_ref.py at build time.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

class FntOracle {
public:
    static const FntOracle& Get() {
        static FntOracle oracle(GLYPH_ORACLE);
        return oracle;
    }
    const std::vector<u8>& operator[](const std::string& name) const {
        // A name that is not in the file yields this shared empty vector, so a loop on AtEnd runs
        // zero times instead of failing.
        static const std::vector<u8> none;
        auto it = m_sections.find(name);
        return it == m_sections.end() ? none : it->second;
    }
    bool Has(const std::string& name) const { return m_sections.count(name) != 0; }

private:
    explicit FntOracle(const char* path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<u8> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t p = 0;
        // A record is a name length, the name, a data length and the data: with a 3-byte name and
        // 5 bytes of data, p moves by 8 + 3 and then by 5.
        while (p + 4 <= all.size()) {
            u32 n = Word(all, p);
            std::string name(all.begin() + p + 4, all.begin() + p + 4 + n);
            u32 len = Word(all, p + 4 + n);
            p += 8 + n;
            m_sections[name].assign(all.begin() + p, all.begin() + p + len);
            p += len;
        }
    }
    static u32 Word(const std::vector<u8>& b, size_t p) {
        u32 v;
        std::memcpy(&v, &b[p], 4);
        return v;
    }
    std::map<std::string, std::vector<u8>> m_sections;
};

// Reads little-endian words and bytes off a section.
class FntReader {
public:
    explicit FntReader(const std::vector<u8>& b) : m_b(b) {}
    u32 Word() {
        u32 v;
        std::memcpy(&v, &m_b[m_p], 4);
        m_p += 4;
        return v;
    }
    i32 Int() { return i32(Word()); }
    u8 Byte() { return m_b[m_p++]; }
    std::vector<u8> Bytes(size_t n) {
        std::vector<u8> v(m_b.begin() + m_p, m_b.begin() + m_p + n);
        m_p += n;
        return v;
    }
    bool AtEnd() const { return m_p >= m_b.size(); }

private:
    // Held by reference, so the section must outlive the reader.
    const std::vector<u8>& m_b;
    size_t m_p = 0;
};

struct FntRefGlyph {
    u32 top, width, height;
    std::vector<u8> pixels;
};

inline std::vector<FntRefGlyph> FntReadGlyphs(const std::vector<u8>& section) {
    FntReader r(section);
    std::vector<FntRefGlyph> out(r.Word());
    for (FntRefGlyph& g : out) {
        g.top = r.Word();
        g.width = r.Word();
        g.height = r.Word();
        g.pixels = r.Bytes(size_t(g.width) * g.height);
    }
    return out;
}
