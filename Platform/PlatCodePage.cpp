/*
 * Converts between UTF-16 and a fixed set of code pages through iconv. A code page number is
 * mapped to an iconv name, which picks a descriptor from a per-thread cache. Encoding takes one
 * character and either fits it whole or fails, while decoding takes a whole text and puts a
 * replacement character where bytes make no sense.
 */
#include "Platform/PlatCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace {

// Null marks an unsupported page, and the other functions rely on that. A page added here needs
// two more places in the cache, one for each direction.
const char* IconvName(uint32_t codePage) {
    switch (codePage) {
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

// iconv descriptors are not thread-safe, and opening one costs far more
// than converting a character (texts are encoded one character at a time):
// each thread keeps the ones it opened, reset to the initial state on use.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(Cached(to, from)) { Reset(); }
    bool Ok() const { return m_cd != kNone; }
    size_t Run(char** in, size_t* inLeft, char** out, size_t* outLeft) {
        return iconv(m_cd, in, inLeft, out, outLeft);
    }
    void Reset() {
        if (Ok())
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }

private:
    // The value iconv_open returns on failure.
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    struct Cache {
        struct Entry {
            const char* to;
            const char* from;
            iconv_t cd;
        };
        // The eight names above, each way.
        Entry entries[16] = {};
        int count = 0;
        // Runs when the owning thread ends. Failed opens are in the table too and must not be
        // closed.
        ~Cache() {
            for (int i = 0; i < count; ++i)
                if (entries[i].cd != kNone)
                    iconv_close(entries[i].cd);
        }
    };

    static iconv_t Cached(const char* to, const char* from) {
        thread_local Cache cache;
        for (int i = 0; i < cache.count; ++i)
            if (std::strcmp(cache.entries[i].to, to) == 0 && std::strcmp(cache.entries[i].from, from) == 0)
                return cache.entries[i].cd;
        if (cache.count == int(std::size(cache.entries)))
            return kNone;
        const iconv_t cd = iconv_open(to, from);
        // A failure is stored as well, so the thread does not try that pair again.
        cache.entries[cache.count++] = {to, from, cd};
        return cd;
    }

    iconv_t m_cd;
};

}  // namespace

bool PlatCodePageSupported(uint32_t codePage) {
    return IconvName(codePage) != nullptr;
}

// Returns the number of bytes written, or -1 with out untouched. Two units are for a surrogate
// pair.
int PlatCodePageEncodeChar(uint32_t codePage, const char16_t* unit, uint32_t units, char* out,
                           uint32_t cap) {
    const char* name = IconvName(codePage);
    if (!name || units == 0 || units > 2)
        return -1;
    Converter conv(name, "UTF-16LE");
    if (!conv.Ok())
        return -1;
    char in[4];
    for (uint32_t i = 0; i < units; ++i) {
        // Low byte first, as the name UTF-16LE asks: U+3042 becomes 42 30.
        in[2 * i] = char(unit[i] & 0xFF);
        in[2 * i + 1] = char(unit[i] >> 8);
    }
    char buf[16];
    char* inPtr = in;
    size_t inLeft = 2 * units;
    char* outPtr = buf;
    size_t outLeft = sizeof(buf);
    if (conv.Run(&inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
        return -1;
    size_t n = sizeof(buf) - outLeft;
    if (n > cap)
        return -1;
    for (size_t i = 0; i < n; ++i)
        out[i] = buf[i];
    return int(n);
}

bool PlatCodePageDecode(uint32_t codePage, const char* text, size_t bytes, std::u16string* out) {
    out->clear();
    const char* name = IconvName(codePage);
    if (!name)
        return false;
    Converter conv("UTF-16LE", name);
    if (!conv.Ok())
        return false;
    char* in = const_cast<char*>(text);
    size_t inLeft = bytes;
    char buf[256];
    // A full buffer (E2BIG) holds 128 units; iconv has moved in and inLeft past what it used, so
    // the next round carries on from there.
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        size_t r = conv.Run(&in, &inLeft, &outPtr, &outLeft);
        // Read errno at once, since push_back may allocate and change it.
        int err = r == size_t(-1) ? errno : 0;
        for (char* p = buf; p + 1 < outPtr; p += 2)
            out->push_back(char16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)));
        if (err == EILSEQ || err == EINVAL) {  // bad or cut sequence: skip one byte
            out->push_back(u'\uFFFD');
            // iconv stops at the start of the bad sequence, so skipping a byte ensures progress.
            // As UTF-8, 41 FF 42 decodes to A, U+FFFD, B.
            ++in;
            --inLeft;
            conv.Reset();
        } else if (err && err != E2BIG) {
            // Text decoded before this point stays in out.
            return false;
        }
    }
    return true;
}
