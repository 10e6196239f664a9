#pragma once
// The character panels' test strings (character_strings.tsv, built into the
// build tree) put into a fake archive as one language row.
#include <fstream>
#include <iterator>
#include <string>

#include "Base/os/File.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"

namespace chartest {

constexpr u32 kStringsFirstFile = 0x4E000, kStringsFileCount = 100;

// The text cache keeps the names: they outlive every fixture.
inline void RegisterCharacterStrings(HArchive archive, u32 row) {
    static char16_t names[kStringsFileCount][FILE_NAME_CHARS] = {};
    const char16_t* files[kStringsFileCount];
    for (u32 file = 0; file < kStringsFileCount; ++file) {
        std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Ui/MapGuildPanels/Character/strings/0/" +
                             std::to_string(file) + ".bin",
                         std::ios::binary);
        if (in.good())
            FakeFileLayer::Archive(FileGetVolume(archive))->streams[{kStringsFirstFile + file, 0}] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        FileIdToName(kStringsFirstFile + file, names[file]);
        files[file] = names[file];
    }
    TextSetLanguageFiles(row, kStringsFileCount, files);
    TextSetLanguage(row);
}

}  // namespace chartest
