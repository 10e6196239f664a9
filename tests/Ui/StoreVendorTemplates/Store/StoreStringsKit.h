#pragma once
// The store texts' placeholder strings (store_strings.tsv) in a fake
// archive, as language row 2 (the control kit holds rows 0 and 1).
#include <fstream>
#include <iterator>
#include <string>

#include "Base/os/File.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"

namespace storestringskit {

constexpr u32 kRow = 2, kFirstFile = 0x4F000, kFileCount = 96;

inline void StoreUseStrings(HArchive archive) {
    // The text cache keeps the names.
    static char16_t files[kFileCount][FILE_NAME_CHARS] = {};
    const char16_t* names[kFileCount];
    for (u32 file = 0; file < kFileCount; ++file) {
        std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Ui/StoreVendorTemplates/Store/store_strings/" +
                             std::to_string(kRow) + "/" + std::to_string(file) + ".bin",
                         std::ios::binary);
        if (in.good())
            FakeFileLayer::Archive(FileGetVolume(archive))->streams[{kFirstFile + file, 0}] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        FileIdToName(kFirstFile + file, files[file]);
        names[file] = files[file];
    }
    TextSetLanguageFiles(kRow, kFileCount, names);
    TextSetLanguage(kRow);
}

}  // namespace storestringskit
