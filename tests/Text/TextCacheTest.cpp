/*
 * Tests the way of a string from request to delivery. TextCacheRequest registers interest in an id
 * of a language row, and TextCacheUpdate opens the file that covers the id, caches its strings and
 * passes the packed record to the ready handler. The fixture puts a fake file layer underneath and
 * collects deliveries, loader calls and log lines in global lists, which SetUp clears for each
 * test. Tests pass the elapsed milliseconds to TextCacheUpdate, and so decide when files are
 * polled and strings evicted.
 */
#include "Text/TextCache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Text/TextContext.h"
#include "Text/TextRecord.h"
#include "tests/Base/os/FileFake.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace textcachetest {

namespace {

// Binary mode keeps the bytes as they are on disk. A missing file marks the test as failed but
// does not stop it; the result is then empty.
std::string Fixture(const std::string& path) {
    std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Text/strings/" + path,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files that take a few polls to arrive, and an open that fails at first.
class SlowLayer : public FakeFileLayer {
public:
    int notReadyPolls = 0;
    int failOpens = 0;
    // Counts failed attempts too, so an unchanged value means that no open was tried.
    int opens = 0;
    bool StreamOpen(FileArchiveVolume* vol, u32 id, u32 stream, u32 flags, u32* token) override {
        ++opens;
        if (failOpens > 0) {
            --failOpens;
            return false;
        }
        return FakeFileLayer::StreamOpen(vol, id, stream, flags, token);
    }
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override {
        if (notReadyPolls > 0) {
            --notReadyPolls;
            return false;
        }
        return true;
    }
};

struct Delivery {
    TextDecodeRequest* request;
    TextId id;
    std::u16string text;
};
std::vector<Delivery> g_delivered;
std::vector<u32> g_loads;
std::vector<std::u16string> g_log;
// Called after a delivery has been recorded; null for none. SetUp resets it, so that one test's
// callback does not run in the next.
void (*g_onDeliver)(TextDecodeRequest*, TextId) = nullptr;

// Unpacks with key 0, so a keyed record does not give its plain text here. The result is copied
// into a string before the work buffers go.
std::u16string Unpack(const u8* record) {
    TArray<u8> raw;
    TArray<char16_t> chars;
    TextRecordUnpack(record, 0, &raw, &chars);
    return chars.Ptr();
}

void Record(TextDecodeRequest* request, TextId id, const u8* record) {
    g_delivered.push_back({request, id, Unpack(record)});
    if (g_onDeliver)
        g_onDeliver(request, id);
}
void Loader(u32 fileId) {
    g_loads.push_back(fileId);
}
void Capture(u32, const char16_t* text) {
    g_log.push_back(text);
}

// Turns a number into a request pointer. There is no object behind it, so it serves only as a mark
// to compare and must not be dereferenced.
TextDecodeRequest* Req(uintptr_t n) {
    return reinterpret_cast<TextDecodeRequest*>(n);
}

constexpr u32 kFile0 = 0x40000;  // row r, file k: kFile0 + r * 256 + k

class TextCache : public testing::Test {
protected:
    void SetUp() override {
        // The layer must be in place before the archive is opened, since Serve treats the
        // archive's volume as one of the fake's. TearDown takes it out last, after the archive is
        // closed.
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        // Language rows are registered in the current context, so this has to come before
        // TextSetLanguageFiles.
        PropSetContext(m_ctx);
        g_delivered.clear();
        g_loads.clear();
        g_log.clear();
        g_onDeliver = nullptr;
        LogAddListener(Capture);
        TextCacheSetReadyHandler(Record);
        TextSetFileLoader(Loader, TEXT_STRINGS_PER_FILE);
        // Three files of 1024 strings give each of the rows 0 to 3 the valid ids 0 to 3071.
        for (u32 row = 0; row < 4; ++row) {
            for (u32 k = 0; k < 3; ++k)
                FileIdToName(kFile0 + row * 256 + k, m_names[row][k]);
            const char16_t* names[3] = {m_names[row][0], m_names[row][1], m_names[row][2]};
            TextSetLanguageFiles(row, 3, names);
        }
    }
    void TearDown() override {
        LogRemoveListener(Capture);
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        HandleCloseSafe(m_archive);
        EXPECT_TRUE(m_layer.locked.empty());
        FileSetLayer(nullptr);
    }
    void Serve(u32 row, u32 file, const std::string& content) {
        // Row 1, file 0 is stored under 0x40000 + 256 = 0x40100, the same id from which SetUp made
        // the registered name.
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFile0 + row * 256 + file, 0}] =
            content;
    }
    SlowLayer m_layer;
    HArchive m_archive = nullptr;
    PropContext* m_ctx = nullptr;
    // These live as long as the fixture, so the pointers given to TextSetLanguageFiles stay valid
    // through TearDown.
    char16_t m_names[4][3][FILE_NAME_CHARS];
};

TEST_F(TextCache, PollSchedule) {
    // No file ever arrives: every look tries to open it.
    TextCacheRequest(0, 5, Req(1));
    std::vector<u32> looks;
    for (u32 t = 10; t <= 530; t += 10) {
        const int before = m_layer.opens;
        TextCacheUpdate(10);
        if (m_layer.opens != before)
            looks.push_back(t);
    }
    // The gaps are 30 ms up to 160, then 40, 30 and 30, and 130 ms from 260 on.
    EXPECT_EQ(looks, (std::vector<u32>{10, 40, 70, 100, 130, 160, 200, 230, 260, 390, 520}));
    EXPECT_EQ(g_loads, (std::vector<u32>{kFile0}));  // once per block

    // A fresh block polled with 0 ms is looked at.
    TextCacheRequest(0, 1024, Req(2));
    const int before = m_layer.opens;
    TextCacheUpdate(0);
    EXPECT_EQ(m_layer.opens, before + 1);
    // Id 1024 is the first string of file 1, as 1024 / 1024 = 1.
    EXPECT_EQ(g_loads.back(), kFile0 + 1);
}

TEST_F(TextCache, FilesFromTheBuilder) {
    Serve(0, 0, Fixture("good/0/0.bin"));
    Serve(0, 1, Fixture("good/0/1.bin"));
    m_layer.failOpens = 1;
    m_layer.notReadyPolls = 2;
    TextCacheRequest(0, 1023, Req(1));
    TextCacheRequest(0, 1024, Req(2));
    TextCacheRequest(0, 0, Req(3));
    // The failed open and the two polls that are not ready take several updates. The bound of 40
    // updates, 1280 ms in all, keeps a lost delivery from hanging the test.
    for (u32 i = 0; i < 40 && g_delivered.size() < 3; ++i)
        TextCacheUpdate(32);
    ASSERT_EQ(g_delivered.size(), 3u);
    // One loader call per block, the first open retried.
    // (Asking for id 0 last moved block 0 behind block 1.)
    EXPECT_EQ(g_loads, (std::vector<u32>{kFile0 + 1, kFile0 + 0}));
    for (const Delivery& d : g_delivered) {
        if (d.id == 1023)
            EXPECT_EQ(d.text, u"last of file 0");
        else if (d.id == 1024)
            EXPECT_EQ(d.text, u"first of file 1");
        else
            EXPECT_EQ(d.text, u"Hello");
    }
    // The whole file is cached at once: every non-empty string.
    EXPECT_TRUE(TextCacheHasRecord(0, 7));
    EXPECT_TRUE(TextCacheHasRecord(0, 399));
    EXPECT_FALSE(TextCacheHasRecord(0, 1));  // empty and never asked for
    EXPECT_EQ(TextCacheStringCount(), 307u + 1u);  // 0, 5-9, 20, 100-399, 1023; 1024
    // A cached string is served without a file.
    const int opens = m_layer.opens;
    TextCacheRequest(0, 8, Req(4));
    TextCacheUpdate(0);
    EXPECT_EQ(m_layer.opens, opens);
    EXPECT_EQ(g_delivered.back().text, u"\x4E00\xFFFF plain");
}

TEST_F(TextCache, RecordsUnpack) {
    Serve(0, 0, Fixture("good/0/0.bin"));
    for (TextId id : {5u, 7u, 9u})
        TextCacheRequest(0, id, Req(id));
    // The fake has the file ready at once, so a single update with 0 ms opens it, reads it and
    // delivers all three.
    TextCacheUpdate(0);
    ASSERT_EQ(g_delivered.size(), 3u);
    std::vector<std::u16string> texts;
    for (const Delivery& d : g_delivered)
        texts.push_back(d.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"50%% off %num1%"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"\x65E5\x672C\x8A9E and \xC4rger"),
              texts.end());
    // A unit below 10 would break the coded-string grammar.
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"low\x15unit"), texts.end());
}

TEST_F(TextCache, KeyedRecordsDecipher) {
    Serve(0, 0, Fixture("good/0/0.bin"));
    TextCacheRequest(0, 20, Req(1));
    TextCacheUpdate(0);
    ASSERT_EQ(g_delivered.size(), 1u);
    // Record unpacks with key 0, which must not reveal the text.
    EXPECT_NE(g_delivered[0].text, u"Secret text");
    // The key recorded with the string in the listing.
    TextContext* ctx = TextGetContext();
    (void)ctx;
    g_delivered.clear();
    g_onDeliver = nullptr;
    // Takes the place of Record until the next SetUp installs that again. The lambda captures
    // nothing and reaches its results through the global list.
    TextCacheSetReadyHandler([](TextDecodeRequest*, TextId id, const u8* record) {
        TArray<u8> raw;
        TArray<char16_t> chars;
        TextRecordUnpack(record, 0x0123456789ABCDEFull, &raw, &chars);
        g_delivered.push_back({nullptr, id, chars.Ptr()});
        // The key differs in its lowest bit. The delivered text was copied before, so this unpack
        // may overwrite both buffers.
        TextRecordUnpack(record, 0x0123456789ABCDEEull, &raw, &chars);  // wrong: no harm
    });
    TextCacheRequest(0, 20, Req(2));
    TextCacheUpdate(0);
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].text, u"Secret text");
}

TEST_F(TextCache, InvalidFileKeepsWhatCameBefore) {
    Serve(1, 0, Fixture("damaged/1/0.bin"));
    TextCacheRequest(1, 1, Req(1));
    TextCacheRequest(1, 4, Req(2));
    TextCacheUpdate(0);
    // Leaves time for another attempt: there must still be no delivery, and the error must be
    // logged only once.
    TextCacheUpdate(1000);
    EXPECT_TRUE(g_delivered.empty());  // nobody is served from this load
    EXPECT_TRUE(TextCacheHasRecord(1, 1));
    EXPECT_TRUE(TextCacheHasRecord(1, 2));
    EXPECT_FALSE(TextCacheHasRecord(1, 4));
    u32 lines = 0;
    for (const auto& l : g_log)
        lines += l == u"Invalid text string file data at language 1 string 3";
    EXPECT_EQ(lines, 1u);
    // Asking again serves what is cached.
    TextCacheRequest(1, 1, Req(3));
    TextCacheUpdate(0);
    ASSERT_FALSE(g_delivered.empty());
    EXPECT_EQ(g_delivered.back().text, u"kept one");
}

TEST_F(TextCache, Eviction) {
    Serve(0, 0, Fixture("good/0/0.bin"));
    TextCacheRequest(0, 0, Req(1));
    TextCacheUpdate(0);
    ASSERT_EQ(g_delivered.size(), 1u);
    const u32 cached = TextCacheStringCount();
    // 1 + 1 + 3 + 1 + 300 + 1 = 307.
    EXPECT_EQ(cached, 307u);  // 0, 5, 7-9, 20, 100-399, 1023
    TextCacheUpdate(60000);  // last used 60000 ms ago: kept
    EXPECT_EQ(TextCacheStringCount(), cached);
    // The limit is exclusive: one millisecond more starts the eviction. The count goes from 307 to
    // 179 and 51, and the third call removes the rest, with no further time needed.
    TextCacheUpdate(1);  // 60001 ms: 128 go per call
    EXPECT_EQ(TextCacheStringCount(), cached - 128);
    TextCacheUpdate(0);
    EXPECT_EQ(TextCacheStringCount(), cached - 256);
    TextCacheUpdate(0);
    EXPECT_EQ(TextCacheStringCount(), 0u);
    // A string someone waits on stays, and so does everything used after it.
    TextCacheRequest(0, 2000, Req(2));  // file 1 has no such record: waits
    // Id 2000 belongs to file 1, ids 1024 to 2047, and its request is still open. It counts as a
    // string without having been delivered, and the wait keeps it past the 60000 ms limit.
    TextCacheUpdate(70000);
    EXPECT_EQ(TextCacheStringCount(), 1u);
}

TEST_F(TextCache, DeliveryMayRequestAgain) {
    Serve(0, 0, Fixture("good/0/0.bin"));
    // Each callback asks for the same string again (growing the array being
    // delivered) until 40 deliveries were made.
    g_onDeliver = [](TextDecodeRequest* r, TextId id) {
        // Each delivery below the limit adds two requests, so without it the single update below
        // would always find more to deliver.
        if (g_delivered.size() < 40) {
            TextCacheRequest(0, id, r);
            TextCacheRequest(0, id, Req(1000 + g_delivered.size()));
        }
    };
    for (uintptr_t i = 1; i <= 3; ++i)
        TextCacheRequest(0, 0, Req(i));
    TextCacheUpdate(0);
    EXPECT_GE(g_delivered.size(), 40u);
    // Newest registration first.
    EXPECT_EQ(g_delivered[0].request, Req(3));
    // Request 1 still comes third, although the first two callbacks have added four requests by
    // then.
    EXPECT_EQ(g_delivered[2].request, Req(1));
}

TEST_F(TextCache, LanguageSetupRegistersEveryRow) {
    // A fresh context: the fixture's rows are not registered there.
    PropContext* other = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(other);
    // Registering a row twice in one context is fatal, which is why this needs a context of its
    // own.
    TextLanguageSetup(Loader);
    for (u32 row = 0; row < TEXT_LANGUAGE_ROWS; ++row)
        EXPECT_EQ(TextCacheRowFileCount(row), row >= 11 && row <= 16 ? 0u : 99u) << row;
    // The fixture's context is made current again before the other is destroyed, so that no
    // destroyed context stays current.
    PropSetContext(m_ctx);
    PropContextDestroy(other);
}

using TextCacheDeathTest = TextCache;

TEST_F(TextCacheDeathTest, Misuse) {
    const char16_t* names[1] = {m_names[0][0]};
    // SetUp has already registered row 0, so this is the second time.
    EXPECT_DEATH(TextSetLanguageFiles(0, 1, names), "twice");
    EXPECT_DEATH(TextSetLanguageFiles(18, 1, names), "row < TEXT_LANGUAGE_ROWS");
    EXPECT_DEATH(TextCacheRequest(0, 3 * 1024, Req(1)), "beyond the files");
    // An empty pattern matches whatever is printed, so only the death itself is checked.
    EXPECT_DEATH(TextCacheRequest(18, 0, Req(1)), "");
    u32 n = 0;
    EXPECT_DEATH(ConstTextFiles(18, &n), "ConstTextFiles");
}

TEST(TextCacheTables, FilesAndEncryptedBits) {
    u32 n = 0;
    for (u32 row = 0; row < TEXT_LANGUAGE_ROWS; ++row) {
        const char16_t* const* names = ConstTextFiles(row, &n);
        // The same counts as LanguageSetupRegistersEveryRow expects after registration: rows 11 to
        // 16 have no files.
        EXPECT_EQ(n, row >= 11 && row <= 16 ? 0u : 99u);
        for (u32 i = 0; i < n; ++i)
            EXPECT_NE(FileNameToId(names[i]), 0u);
    }
    EXPECT_NE(ConstTextEncryptedBits(), nullptr);
}

}  // namespace

}  // namespace textcachetest
