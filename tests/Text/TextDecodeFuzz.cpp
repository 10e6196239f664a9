// Random string records decoded through random valid coded strings in every
// language: no crash, no fatal assertion, and the display text holds only
// line feeds and units from 32 up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Text/TextDecode.h"
#include "tests/Base/os/FileFake.h"

namespace {

FakeFileLayer g_layer;
HArchive g_archive;

// Past the end of the input each byte reads as 0, so a short or empty input still builds a whole
// file and runs every round.
struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    u32 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() { return Byte() | Byte() << 8; }
};

// Aborting turns a bad display unit into a crash that the fuzzer reports together with its input.
void Check(void*, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p)
        if (*p != u'\n' && *p < 32)
            std::abort();
}

void Loader(u32) {}

// Builds one coded string from the input. Ids stay below 16, the records that are filled from the
// input. Nesting stops at depth 4, where a plain id is returned, so the recursion is bounded
// whatever the bytes say.
const TextWord* Coded(Reader& in, u32 depth) {
    const TextId id = in.Byte() % 16;
    switch (in.Byte() % 5) {
    case 0:
        return TextEncodeId(id);
    case 1:
        return TextEncodeIdArgs(id, {TextArgNum(1 + in.Byte() % 6, in.Word() * in.Word())});
    case 2: {
        // A zero unit would end the literal early, so it is replaced; the final "[" is then always
        // encoded and exercises the escaping.
        char16_t s[4] = {char16_t(in.Word()), char16_t(in.Word()), u'[', 0};
        if (!s[0])
            s[0] = u'x';
        if (!s[1])
            s[1] = u'y';
        return TextEncodeIdArgs(id, {TextArgStr(7 + in.Byte() % 3, s)});
    }
    case 3:
        if (depth < 4)
            return TextEncodeIdArgs(id, {TextArgCoded(10 + in.Byte() % 3, Coded(in, depth + 1)),
                                         TextArgNum(2, in.Byte())});
        return TextEncodeId(id);
    default:
        return TextAppendIdArgs(TextEncodeId(id), in.Byte() % 16, {TextArgNum(1, in.Byte())});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Done once per process; later inputs reuse the archive and only replace its stream.
    if (!g_archive) {
        FileSetLayer(&g_layer);
        g_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(g_archive);
        TextRegisterSlot();
    }
    Reader in{data, size};
    // Records 0..15 from the input (size, base, width, payload), the rest empty.
    std::string file;
    for (u32 id = 0; id < 1024; ++id) {
        if (id < 16) {
            const u32 payload = in.Byte() % 24;
            const u32 base = in.Word();
            const u32 width = 1 + in.Byte() % 16;
            // The stored size counts the six header bytes too: a payload of 10 gives 16, written
            // low byte first as 10 00 in hex.
            const u32 recSize = 6 + payload;
            file += char(recSize & 0xFF);
            file += char(recSize >> 8);
            file += char(base & 0xFF);
            file += char(base >> 8);
            file += char(width);
            file += char(0);
            for (u32 k = 0; k < payload; ++k)
                file += char(in.Byte());
        } else {
            // The explicit length is needed because the header contains zero bytes, at which a
            // plain C string would stop.
            file += std::string("\x06\x00\x00\x00\x01\x00", 6);
        }
    }
    FakeFileLayer::Archive(FileGetVolume(g_archive))->streams[{0x6000, 0}] = file;
    PropContext* ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(ctx);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x6000, name);
    const char16_t* names[1] = {name};
    TextSetFileLoader(Loader, TEXT_STRINGS_PER_FILE);
    // All six languages share one file, so the same records meet each language's rules.
    for (u32 row = 0; row < 6; ++row)
        TextSetLanguageFiles(row, 1, names);
    int marker = 0;
    for (u32 n = 0; n < 4; ++n) {
        TextSetLanguage(in.Byte() % 6);
        TextSetPlayerGender(in.Byte() & 1);
        TextDecodeAsync(Coded(in, 0), Check, &marker);
        TextCacheUpdate(0);
        TextBuffersRecycle();
    }
    // Requests are identified by callback and data pointer; any still waiting must go before
    // marker leaves scope.
    TextDecodeCancel(Check, &marker);
    PropSetContext(nullptr);
    PropContextDestroy(ctx);
    return 0;
}
