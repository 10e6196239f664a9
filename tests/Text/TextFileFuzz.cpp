// Random string-file contents loaded into a block of the cache.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Text/TextCache.h"
#include "Text/TextRecord.h"
#include "tests/Base/os/FileFake.h"

namespace {

FakeFileLayer g_layer;
// Stays null until the first run opens the archive, so it also marks whether the one-time setup is
// done.
HArchive g_archive;
u32 g_served;

// Unpacks the record into local arrays and drops the result; the run only has to survive the
// record bytes.
void Ready(TextDecodeRequest*, TextId, const u8* record) {
    TArray<u8> raw;
    TArray<char16_t> chars;
    TextRecordUnpack(record, 0x1122334455667788ull, &raw, &chars);
    ++g_served;
}

void Loader(u32) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_archive) {
        FileSetLayer(&g_layer);
        g_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(g_archive);
        TextRegisterSlot();
    }
    PropContext* ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(ctx);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x5000, name);
    const char16_t* names[1] = {name};
    TextSetFileLoader(Loader, TEXT_STRINGS_PER_FILE);
    TextSetLanguageFiles(0, 1, names);
    TextCacheSetReadyHandler(Ready);
    FakeFileLayer::Archive(FileGetVolume(g_archive))->streams[{0x5000, 0}] =
        std::string(reinterpret_cast<const char*>(data), size);
    // The first byte picks an id in steps of four: 255 gives 1020, still inside the block of 1024.
    // Empty input asks for id 0 and leaves data[0] unread.
    const TextId id = size ? data[0] * 4u : 0;
    TextCacheRequest(0, id, nullptr);
    TextCacheRequest(0, 1023, nullptr);
    TextCacheUpdate(0);
    TextCacheUpdate(61000);
    PropSetContext(nullptr);
    PropContextDestroy(ctx);
    return 0;
}

// Files the builder would write, cut and grown.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string file;
    for (u32 i = 0; i < 1024; ++i) {
        const u8 rec[9] = {9, 0, 0x41, 0, 7, 0, 0x12, 0x34, 0x56};
        // Records with i divisible by 3 keep 6 bytes, and their size byte, 6 back from the end, is
        // patched from 9 to 6.
        file.append(reinterpret_cast<const char*>(rec), i % 3 ? 9 : 6);
        if (i % 3 == 0)
            file[file.size() - 6] = 6;
    }
    seeds->push_back(file);
    // Three records take 6 + 9 + 9 = 24 bytes, so 600 bytes end exactly after record 75.
    seeds->push_back(file.substr(0, 600));
}
