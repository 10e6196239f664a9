#include "Text/TextDecode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "tests/Base/os/FileFake.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace textdecodetest {

namespace {

constexpr u32 kRows = 6;
constexpr u32 kFile = 0x48000;  // row r: kFile + r

std::string Fixture(u32 row) {
    std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Text/strings/decode/" +
                         std::to_string(row) + "/0.bin",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Result {
    int calls = 0;
    std::u16string text;
};
void Done(void* data, const char16_t* text) {
    auto* r = static_cast<Result*>(data);
    ++r->calls;
    r->text = text;
}

std::vector<std::u16string> g_log;
void Capture(u32, const char16_t* text) {
    g_log.push_back(text);
}
void Loader(u32) {}

class GatedLayer : public FakeFileLayer {
public:
    bool ready = true;
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override { return ready; }
};

class TextDecode : public testing::Test {
protected:
    void SetUp() override {
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        for (u32 row = 0; row < kRows; ++row)
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFile + row, 0}] =
                Fixture(row);
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        g_log.clear();
        LogAddListener(Capture);
        TextSetFileLoader(Loader, TEXT_STRINGS_PER_FILE);
        for (u32 row = 0; row < kRows; ++row) {
            FileIdToName(kFile + row, m_names[row]);
            const char16_t* names[1] = {m_names[row]};
            TextSetLanguageFiles(row, 1, names);
        }
    }
    void TearDown() override {
        LogRemoveListener(Capture);
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
    }
    std::u16string Decode(const TextWord* coded, u32 language, u32 female = 0) {
        TextSetLanguage(language);
        TextSetPlayerGender(female);
        Result r;
        TextDecodeAsync(coded, Done, &r);
        for (u32 i = 0; i < 20 && !r.calls; ++i)
            TextCacheUpdate(32);
        EXPECT_EQ(r.calls, 1);
        TextDecodeCancel(Done, &r);
        return r.text;
    }
    bool Logged(const std::u16string& start) {
        for (const auto& l : g_log)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    }
    GatedLayer m_layer;
    HArchive m_archive = nullptr;
    PropContext* m_ctx = nullptr;
    char16_t m_names[kRows][FILE_NAME_CHARS];
};

TEST_F(TextDecode, LanguagesAndFixups) {
    // Names nested as strings carry their markers; literal text is escaped.
    auto nested = [](TextId outer, TextId inner) {
        return TextEncodeIdArgs(outer, {TextArgCoded(10, TextEncodeId(inner))});
    };
    auto literal = [](TextId outer, const char16_t* s) {
        return TextEncodeIdArgs(outer, {TextArgStr(7, s)});
    };
    auto number = [](TextId outer, u32 n) { return TextEncodeIdArgs(outer, {TextArgNum(1, n)}); };
    const struct {
        const TextWord* coded;
        u32 language;
        u32 female;
        const char16_t* want;
    } cases[] = {
        // English articles and plurals.
        {nested(10, 17), 0, 0, u"an apple"},
        {nested(10, 18), 0, 0, u"a pear"},
        {nested(10, 19), 0, 0, u"an 8 ball"},
        {TextEncodeId(21), 0, 0, u"a(n)"},
        {nested(11, 12), 0, 0, u"Korvanthel"},
        {number(13, 3), 0, 0, u"3 items"},
        {number(13, 1), 0, 0, u"1 item"},
        {number(14, 1), 0, 0, u"50% off 1"},
        {TextEncodeId(15), 0, 0, u"[not a tag]"},
        {literal(17, u"x"), 0, 0, u"apple"},  // arguments no placeholder names
        {literal(10, u"[b]"), 0, 0, u"a [b]"},  // player text is never a tag
        // Korean particles after a vowel, a consonant, a Latin letter.
        {literal(10, u"\uB098"), 1, 0, u"\uB098\uAC00"},
        {literal(10, u"\uACF0"), 1, 0, u"\uACF0\uC774"},
        {literal(10, u"A"), 1, 0, u"A\uC774(\uAC00)"},
        // French.
        {nested(10, 12), 2, 0, u"l'arbre"},
        {nested(11, 13), 2, 0, u"une pomme"},
        // German.
        {nested(10, 11), 3, 0, u"einen Hund"},
        {nested(10, 12), 3, 0, u"den Karl"},
        {nested(13, 14), 3, 0, u"die Hunde"},
        {nested(13, 15), 3, 0, u"die Katze"},
        {number(16, 1234), 3, 0, u"1.234"},
        {number(17, 1234), 3, 0, u"1234"},
        {number(13, 1234567), 0, 0, u"1,234,567 items"},
        // Italian and Spanish.
        {nested(10, 12), 4, 0, u"il libro"},
        {nested(11, 13), 4, 0, u"un'amica"},
        {nested(10, 12), 5, 0, u"unas casas"},
        {nested(11, 13), 5, 0, u"el perro"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.coded, c.language, c.female), c.want) << c.language;
}

TEST_F(TextDecode, UnknownTagShowsAsText) {
    EXPECT_EQ(Decode(TextEncodeId(16), 0), u"[bogus] text");
    EXPECT_TRUE(Logged(u"Invalid text fixup [bogus]"));
}

TEST_F(TextDecode, ControlUnitsGiveAnEmptyText) {
    // A template unit 3 (outside data) is neither grammar nor shown.
    EXPECT_EQ(Decode(TextEncodeId(23), 0), u"");
    EXPECT_TRUE(Logged(u"Invalid string:"));
}

TEST_F(TextDecode, UnescapedBackslashShowsAsItself) {
    // String-file templates and server-built literals are not escaped by
    // our encoder; a backslash that ends them is plain text.
    const TextWord fromServer[] = {TextWord(WORD_VALUE_BASE + 10), TextWord(WORD_VALUE_BASE + 7),
                                   u'x', u'\\', TERM_INTERMEDIATE, 0};
    ASSERT_TRUE(TextIsValidCoded(fromServer));
    const struct {
        const TextWord* coded;
        const char16_t* want;
    } cases[] = {
        {TextEncodeId(25), u"\\"},
        {TextEncodeIdArgs(26, {TextArgStr(7, u"y")}), u"y z\\"},
        {fromServer, u"a x\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.coded, 0), c.want);
}

TEST_F(TextDecode, IdBeyondTheFilesBecomesIdZero) {
    const TextWord* coded = TextEncodeId(5000);  // row 0 has one file
    TextSetLanguage(0);
    Result r;
    TextDecodeAsync(coded, Done, &r);
    TextCacheUpdate(0);
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(Logged(u"Text: id 5000 is beyond"));
}

TEST_F(TextDecode, KeyedStrings) {
    // The key comes with the segment; a wrong one gives other text, no end.
    TextWord words[16];
    u32 n = TextWriteValue(20, words);
    n += TextWriteValue(0xCAFEF00Dull, words + n);
    words[n] = 0;
    ASSERT_GE(n, 3u);
    EXPECT_EQ(Decode(TextEncodeCodedIdArgs(words, {TextArgNum(1, 7)}), 0),
              u"Secret 7");
    n = TextWriteValue(20, words);
    n += TextWriteValue(0xCAFEF00Eull, words + n);
    words[n] = 0;
    EXPECT_NE(Decode(TextEncodeCodedIdArgs(words, {TextArgNum(1, 7)}), 0), u"Secret 7");
    // Without a key the enciphered bytes decode as they are.
    Decode(TextEncodeIdArgs(20, {TextArgNum(1, 7)}), 0);
}

TEST_F(TextDecode, AsyncOrder) {
    TextSetLanguage(0);
    // Everything cached: completes inside the call.
    Decode(TextEncodeId(17), 0);
    Result cached;
    TextDecodeAsync(TextEncodeId(17), Done, &cached);
    EXPECT_EQ(cached.calls, 1);
    EXPECT_EQ(cached.text, u"apple");

    // The same id twice: both substituted at the first delivery.
    Result twice;
    TextDecodeAsync(TextAppendId(TextEncodeId(18), 18), Done, &twice);
    EXPECT_EQ(twice.calls, 1);
    EXPECT_EQ(twice.text, u"pearpear");

    // A nested string and its parent: one callback.
    Result tree;
    TextDecodeAsync(
        TextEncodeIdArgs(22, {TextArgCoded(10, TextEncodeIdArgs(10, {TextArgCoded(10,
                                                                                    TextEncodeId(17))})),
                              TextArgCoded(11, TextEncodeId(18))}),
        Done, &tree);
    EXPECT_EQ(tree.calls, 1);
    EXPECT_EQ(tree.text, u"an apple and pear");
}

TEST_F(TextDecode, CancelledRequestNeverCallsBack) {
    // Nothing cached and the file not there yet: the request waits.
    TextSetLanguage(3);
    m_layer.ready = false;
    Result r;
    TextDecodeAsync(TextEncodeId(11), Done, &r);
    TextCacheUpdate(100);
    EXPECT_EQ(r.calls, 0);
    TextDecodeCancel(Done, &r);
    m_layer.ready = true;
    for (u32 i = 0; i < 10; ++i)
        TextCacheUpdate(32);
    EXPECT_EQ(r.calls, 0);
    // The recycled request serves the next decode.
    Result next;
    TextDecodeAsync(TextEncodeId(11), Done, &next);
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(next.text, u"Hund");
}

}  // namespace

}  // namespace textdecodetest
