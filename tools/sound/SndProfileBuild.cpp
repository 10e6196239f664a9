/*
 * Lays the sections out as lines of text, encoding them to bytes as it goes; the file form writes
 * that same byte sequence in one piece.
 */
#include "tools/sound/SndProfileBuild.h"

#include <fstream>

namespace {

void Put(std::vector<unsigned char>* out, const std::u16string& text) {
    for (char16_t c : text) {
        // Splitting by hand fixes the order whatever the host's: the mark U+FEFF comes out as FF
        // FE.
        out->push_back(static_cast<unsigned char>(c & 0xFF));
        out->push_back(static_cast<unsigned char>(c >> 8));
    }
}

}  // namespace

std::vector<unsigned char> SndProfileBuild(const std::vector<SndProfileSection>& sections) {
    std::vector<unsigned char> out;
    Put(&out, u"\xFEFF");
    for (const SndProfileSection& s : sections) {
        Put(&out, u"[" + s.name + u"]\r\n");
        for (const auto& [key, value] : s.keys)
            Put(&out, key + u"=" + value + u"\r\n");
        Put(&out, u"\r\n");
    }
    return out;
}

bool SndProfileWrite(const std::string& path, const std::vector<SndProfileSection>& sections) {
    std::vector<unsigned char> bytes = SndProfileBuild(sections);
    // Binary mode keeps the CR LF pairs exactly as built.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}
