#pragma once
// Builds the sound system's INI-style tuning files (the category file and the
// EAX preset file): UTF-16 little-endian text with a byte-order mark, one
// "[section]" line per section followed by its "key=value" lines, CR LF line
// ends. Values are written as given, so tests can write bad ones too.
#include <string>
#include <utility>
#include <vector>

struct SndProfileSection {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> keys;
};

std::vector<unsigned char> SndProfileBuild(const std::vector<SndProfileSection>& sections);
// Writes the bytes to a file; false when it cannot be written.
bool SndProfileWrite(const std::string& path, const std::vector<SndProfileSection>& sections);
