// Coded strings as a server sends them: any words that the validator
// accepts, decoded against a fixed set of templates in every language. Byte
// 0 picks the language and the gender; the rest are the words. No crash, no
// fatal assertion, and the display text holds only line feeds and units from
// 32 up.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Text/TextDecode.h"
#include "tests/Base/os/FileFake.h"

namespace {

FakeFileLayer g_layer;
HArchive g_archive;
PropContext* g_ctx;

// Templates of ids 0.. in every language: placeholders of each kind,
// grammar tags, escapes and the unescaped backslash that outside files hold.
const char16_t* const kTemplates[] = {
    u"[an] %str1%",
    u"%num1% item[s] of %str2%",
    u"%str1% and %str2% [the] %str3%",
    u"[proper][m]Korvanthel",
    u"[einen] %str1% [le] %num2%",
    u"%str1%[\uC774\uAC00] 50%% %num3%",
    u"\\",
    u"[%str1%\\",
    u"<b>%str2%</b>\\[x\\]",
    u"[pl:\"s\"][f:\"in\"]%num4%",
};

void Check(void*, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p)
        if (*p != u'\n' && *p < 32)
            std::abort();
}

void Loader(u32) {}

// One string file of 1024 records, plain UTF-16 (base 0, width 16).
std::string StringFile() {
    std::string file;
    for (u32 id = 0; id < TEXT_STRINGS_PER_FILE; ++id) {
        const char16_t* t = id < std::size(kTemplates) ? kTemplates[id] : u"";
        std::string payload;
        for (const char16_t* p = t; *p; ++p) {
            payload += char(*p & 0xFF);
            payload += char(*p >> 8);
        }
        const u32 size = 6 + u32(payload.size());
        file += char(size & 0xFF);
        file += char(size >> 8);
        file += std::string("\0\0\x10\0", 4);
        file += payload;
    }
    return file;
}

void Ready() {
    if (g_archive)
        return;
    FileSetLayer(&g_layer);
    g_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
    ArchiveSetDefault(g_archive);
    TextRegisterSlot();
    FakeFileLayer::Archive(FileGetVolume(g_archive))->streams[{0x6000, 0}] = StringFile();
    g_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(g_ctx);
    static char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x6000, name);
    static const char16_t* names[1] = {name};
    TextSetFileLoader(Loader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 6; ++row)
        TextSetLanguageFiles(row, 1, names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size < 1)
        return 0;
    std::vector<TextWord> words;
    for (size_t i = 1; i + 1 < size; i += 2)
        words.push_back(TextWord(data[i] | data[i + 1] << 8));
    words.push_back(0);
    if (!TextIsValidCoded(words.data()))
        return 0;
    TextSetLanguage(data[0] % 6);
    TextSetPlayerGender(data[0] >> 7);
    int marker = 0;
    TextDecodeAsync(words.data(), Check, &marker);
    for (u32 i = 0; i < 4; ++i)
        TextCacheUpdate(0);
    TextDecodeCancel(Check, &marker);
    TextBuffersRecycle();
    return 0;
}

// Strings our encoder builds, and the same with the literal words a server
// may leave unescaped.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    Ready();
    auto add = [&](u8 mode, const TextWord* w) {
        std::string bytes(1, char(mode));
        for (; *w; ++w) {
            bytes.push_back(char(*w & 0xFF));
            bytes.push_back(char(*w >> 8));
        }
        seeds->push_back(bytes);
    };
    add(0, TextEncodeIdArgs(0, {TextArgCoded(10, TextEncodeId(3))}));
    add(0, TextEncodeIdArgs(1, {TextArgNum(1, 1234567), TextArgStr(8, u"d[o]g\\")}));
    add(0x81, TextEncodeIdArgs(2, {TextArgStr(7, u"x"), TextArgCoded(11, TextEncodeId(6)),
                                   TextArgStr(9, u"<b>")}));
    add(3, TextEncodeIdArgs(4, {TextArgStr(7, u"Hund"), TextArgNum(2, 3)}));
    add(1, TextAppendIdArgs(TextEncodeIdArgs(5, {TextArgStr(7, u"\uB098"), TextArgNum(3, 2)}), 9,
                            {TextArgNum(4, 2)}));
    add(4, TextEncodeIdArgs(7, {TextArgStr(7, u"a")}));
    add(2, TextEncodeIdArgs(8, {TextArgCoded(11, TextEncodeIdArgs(0, {TextArgStr(7, u"y")}))}));
    const TextWord raw[] = {TextWord(WORD_VALUE_BASE), TextWord(WORD_VALUE_BASE + 7),
                            u'x', u'\\', u'[', TERM_INTERMEDIATE, 0};
    add(0, raw);
    TextBuffersRecycle();
}
