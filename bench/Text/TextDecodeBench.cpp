// Decoding a cached English template with a grouped number, a plural tag and
// one nested name, beside ICU formatting the same message.
#include <benchmark/benchmark.h>

#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <string>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Text/TextDecode.h"
#include "tests/Base/os/FileFake.h"

namespace {

// A plain UTF-16 record (base 0, width 16).
std::string Record(const std::u16string& text) {
    std::string r;
    // The size counts its own 6-byte header as well: the 18 characters of "[proper]Korvanthel"
    // give 6 + 36 = 42.
    const u32 size = 6 + u32(text.size()) * 2;
    r += char(size & 0xFF);
    r += char(size >> 8);
    // The explicit length is needed, as the literal holds zero bytes and would otherwise end at
    // the first one.
    r += std::string("\0\0\x10\0", 4);
    // Low byte first, like the size above.
    for (char16_t c : text) {
        r += char(c & 0xFF);
        r += char(c >> 8);
    }
    return r;
}

struct Setup {
    FakeFileLayer layer;
    HArchive archive = nullptr;
    PropContext* ctx = nullptr;
    char16_t name[FILE_NAME_CHARS];
    TArray<TextWord> coded;
    Setup() {
        // The fake layer has to be in place before ArchiveOpen, so that the archive is opened in
        // memory and not on disk.
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/bench/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        std::string file;
        // Records follow one another in id order. Only ids 1 and 2 have text; the others are bare
        // 6-byte headers that keep the numbering.
        for (u32 id = 0; id < 1024; ++id)
            file += id == 1   ? Record(u"You have %num1% item[s] from %str1%.")
                    : id == 2 ? Record(u"[proper]Korvanthel")
                              : Record(u"");
        FakeFileLayer::Archive(FileGetVolume(archive))->streams[{0x7000, 0}] = file;
        TextRegisterSlot();
        ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(ctx);
        FileIdToName(0x7000, name);
        const char16_t* names[1] = {name};
        // The loader does nothing, since the one strings file was put into the archive above.
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        TextSetLanguageFiles(0, 1, names);
        // Id 1 gets 1234 as its number and id 2, itself coded, as its name, which makes the decode
        // nest.
        TextBufEncodeIdArgs(&coded, 1, {TextArgNum(1, 1234), TextArgCoded(10, TextEncodeId(2))});
    }
};

void Done(void* data, const char16_t* text) {
    *static_cast<size_t*>(data) += text[0];
}

void BM_TextDecodeCached(benchmark::State& state) {
    static Setup s;
    size_t sink = 0;
    std::u16string text;
    // The comparison below needs the callback to have run by the time this call returns.
    TextDecodeAsync(  // loads and caches
        s.coded.Ptr(), [](void* out, const char16_t* t) { *static_cast<std::u16string*>(out) = t; },
        &text);
    if (text != u"You have 1,234 items from Korvanthel.")
        state.SkipWithError("wrong text");
    for (auto _ : state) {
        TextDecodeAsync(s.coded.Ptr(), Done, &sink);
        benchmark::DoNotOptimize(sink);
    }
    TextBuffersRecycle();
}
BENCHMARK(BM_TextDecodeCached);

// The anchor.
void BM_IcuMessageFormat(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    // The pattern is parsed once outside the loop, so only formatting is timed, as with the cached
    // template.
    icu::MessageFormat format(
        icu::UnicodeString(u"You have {0, plural, one {# item} other {# items}} from {1}."),
        icu::Locale::getEnglish(), status);
    const icu::Formattable args[] = {icu::Formattable(int32_t(1234)),
                                     icu::Formattable(icu::UnicodeString(u"Korvanthel"))};
    for (auto _ : state) {
        icu::UnicodeString out;
        icu::FieldPosition pos;
        format.format(args, 2, out, pos, status);
        benchmark::DoNotOptimize(out.length());
    }
    // ICU calls do nothing once status holds a failure, so this one check covers the parsing and
    // every iteration.
    if (U_FAILURE(status))
        state.SkipWithError("ICU failed");
}
BENCHMARK(BM_IcuMessageFormat);

}  // namespace
