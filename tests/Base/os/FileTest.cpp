/*
 * Tests the file API above a fake layer: the short pseudo names that stand for an archive id and
 * stream, the conversion of locked text to UTF-16, the choice between archive and disk, and the
 * misuse that must end the process. The fixture installs the layer first and then opens the
 * default archive on it. TearDown goes the other way, closing the archive before the layer is
 * taken away, and fails the test if any content is still locked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Prop.h"
#include "tests/Base/os/FileFake.h"

namespace {

std::u16string Name(u32 id, u32 stream = 0) {
    char16_t name[FILE_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    return name;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // m_archive is null here after the test that closes the archive itself.
        HandleCloseSafe(m_archive);
        EXPECT_TRUE(m_layer.locked.empty()) << "content left locked";
        FileSetLayer(nullptr);
    }
    // Gives direct access to the fake archive, to plant streams and to look at what was written.
    FakeArchive* Volume() { return FakeFileLayer::Archive(FileGetVolume(m_archive)); }

    // Locks the bytes as text and returns them with the size reported.
    std::u16string LockText(const std::string& bytes, u32* size) {
        m_layer.disk["/t/text"] = bytes;
        HFile file = FileOpen(u"/t/text", FILE_READ, nullptr);
        EXPECT_NE(file, nullptr);
        const char16_t* text = FileLockText(file, size);
        // The size is in bytes, so the count of units is half of it; an odd size of 5 gives two
        // units. The copy is needed because the text must not be read after FileUnlock.
        std::u16string out(text, *size / 2);
        EXPECT_EQ(text[*size / 2], 0) << "not terminated";
        FileUnlock(file, text);
        HandleClose(file);
        return out;
    }

    FakeFileLayer m_layer;
    HArchive m_archive = nullptr;
};

}  // namespace

TEST(FileNames, PseudoNames) {
    // The cases fit id - 1 written as two digits of base 0xFF00, low digit first, each raised by
    // 0x100. For 65281 the value 65280 splits into 0 and 1, giving 0x100, 0x101. A stream other
    // than 0 adds a third unit, 0x100 plus the stream.
    const struct {
        u32 id, stream;
        std::u16string name;
    } cases[] = {
        {1, 0, {0x100, 0x100}},
        {65281, 0, {0x100, 0x101}},
        {65280, 0, {0xFFFF, 0x100}},
        {5, 3, {0x104, 0x100, 0x103}},
        {u32(FILE_MAX_ID), 255, {0xFFFF, 0xFFFF, 0x1FF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Name(c.id, c.stream), c.name) << c.id;
        u32 stream = 99;
        EXPECT_EQ(FileNameToIdStream(c.name.c_str(), &stream), c.id);
        EXPECT_EQ(stream, c.stream);
    }
    // None of these is a pseudo name: they are empty, an ordinary path, too short, too long, or
    // have a unit below 0x100. The stream must come back as 0 instead of keeping its old value.
    const char16_t* paths[] = {
        u"", u"/data/file", u"\x100", u"\x100\x100\x41", u"\x100\x100\xFF",
        u"\x100\x100\x101\x41", u"\xFF\x100",
    };
    for (const char16_t* path : paths) {
        u32 stream = 99;
        EXPECT_EQ(FileNameToIdStream(path, &stream), 0u);
        EXPECT_EQ(stream, 0u);
    }
    char16_t name[FILE_NAME_CHARS];
    // Ids start at 1 and streams end at 255, so both calls lie just outside the range.
    EXPECT_DEATH(FileIdToName(0, name), "");
    EXPECT_DEATH(FileIdStreamToName(1, 256, name), "");
}

TEST_F(FileTest, LockTextConversions) {
    u32 size = 0;
    // Little-endian with its mark: as it is.
    EXPECT_EQ(LockText(std::string("\xFF\xFE" "a\0b\0", 6), &size), u"\xFEFF" u"ab");
    EXPECT_EQ(size, 6u);
    // Big-endian: swapped in a new block of the same size.
    EXPECT_EQ(LockText(std::string("\xFE\xFF\0a\0b", 6), &size), u"\xFEFF" u"ab");
    EXPECT_EQ(size, 6u);
    // With an odd length the last byte has no partner. The size stays 5, and only the two whole
    // units are compared.
    EXPECT_EQ(LockText(std::string("\xFE\xFF\0a\0", 5), &size).substr(0, 2), u"\xFEFF" u"a");
    EXPECT_EQ(size, 5u);
    // 8-bit text: the mark, the text and a zero unit beyond the reported size.
    EXPECT_EQ(LockText("abc", &size), u"\xFEFF" u"abc");
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(LockText("", &size), u"\xFEFF");
    EXPECT_EQ(size, 2u);
    // A lone 0xFF is not valid UTF-8 and becomes the replacement character, one unit after the
    // mark.
    EXPECT_EQ(LockText("\xFF", &size).substr(0, 2), u"\xFEFF\xFFFD");
    EXPECT_EQ(size, 4u);
    std::u16string text = LockText("caf\xC3\xA9", &size);
    // The size follows the five source bytes, not the four characters: (5 + 1) * 2 = 12. The
    // accented letter takes two bytes but one unit, so a zero unit is left at the end, which c_str
    // cuts off below.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::u16string(text.c_str()), u"\xFEFF" u"caf\u00e9");
}

TEST_F(FileTest, PseudoNamesOpenArchiveStreams) {
    Volume()->streams[{7, 0}] = "seven";
    Volume()->streams[{7, 2}] = "stream two";
    u32 error = 99;
    HFile probe = FileOpen(Name(7).c_str(), 0, &error);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(m_layer.loads, 0) << "flags 0 loads nothing";
    HandleClose(probe);
    EXPECT_EQ(FileOpen(Name(8).c_str(), 0, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_NOT_FOUND);

    HFile file = FileOpen(Name(7, 2).c_str(), FILE_READ, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, FILE_ERR_NONE);
    EXPECT_TRUE(FileIsReady(file));
    u32 size;
    const void* content = FileLock(file, &size);
    EXPECT_EQ(std::string(static_cast<const char*>(content), size + 2), std::string("stream two\0\0", 12));
    FileUnlock(file, content);
    HandleClose(file);

    // A null archive means the default one set in SetUp. Stream 1 of id 9 does not exist yet, and
    // the write creates it.
    HFile writer = ArchiveFileOpen(nullptr, 9, 1, FILE_WRITE, &error);
    ASSERT_NE(writer, nullptr);
    FileWrite(writer, "new", 3);
    HandleClose(writer);
    EXPECT_EQ((Volume()->streams[{9, 1}]), "new");
    EXPECT_TRUE(ArchiveCheckFileByName(nullptr, Name(9, 1).c_str()));
    EXPECT_FALSE(ArchiveCheckFile(m_archive, 9, 0));
    u32 lo = 1, hi = 1;
    // Id 9 has only stream 1, and the range looks at stream 0. The fake layer leaves the outputs
    // alone when it fails, so the API above it must have cleared them from 1 to 0.
    EXPECT_FALSE(ArchiveGetFileInfo(nullptr, 9, &lo, &hi));
    EXPECT_EQ(lo + hi, 0u);
    EXPECT_TRUE(FileDelete(Name(7).c_str(), &error));
    // Stream 2 of id 7 still exists, but the delete by name concerns stream 0, which is gone.
    EXPECT_FALSE(FileDelete(Name(7).c_str(), &error));
    EXPECT_EQ(error, FILE_ERR_NOT_FOUND);
}

TEST_F(FileTest, PathsOpenDiskFiles) {
    u32 error = 99;
    m_layer.disk["/d/busy"] = "x";
    // The file exists in the map as well, so this shows that the layer's own error reaches the
    // caller unchanged.
    m_layer.diskOpenErrors["/d/busy"] = FILE_ERR_IN_USE;
    EXPECT_EQ(FileOpen(u"/d/busy", FILE_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_IN_USE);
    EXPECT_EQ(FileOpen(u"/d/none", FILE_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_NOT_FOUND);
    // The fake layer would never report this error here, so the empty path is refused above it.
    EXPECT_EQ(FileOpen(u"", FILE_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERR_BAD_PATH);

    HFile file = FileOpen(u"/d/sub/../new.txt", FILE_WRITE | FILE_SAFE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "content", 7);
    // The name was resolved before the layer saw it: /d/sub/../new.txt arrives as /d/new.txt.
    EXPECT_EQ(m_layer.disk["/d/new.txt"], "content");
    EXPECT_EQ(m_layer.lastWriteSafe, "safe");
    HandleClose(file);
    EXPECT_TRUE(FileDelete(u"/d/new.txt", &error));
    EXPECT_FALSE(FileDelete(u"/d/new.txt", &error));
    EXPECT_EQ(error, FILE_ERR_DELETE_REFUSED);
}

TEST_F(FileTest, ClosingTheDefaultArchiveForgetsIt) {
    const int before = m_layer.released;
    HandleClose(m_archive);
    m_archive = nullptr;
    // No stream was open, so closing the archive makes exactly one release.
    EXPECT_EQ(m_layer.released, before + 1);
    // With the default archive forgotten, an open by id alone has nothing to look in.
    EXPECT_DEATH(FileOpenById(1, FILE_READ, nullptr), "");
    u32 error;
    EXPECT_EQ(ArchiveOpen(u"/data/bad", 0, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_ERR_ARCHIVE);
}

TEST_F(FileTest, MisuseIsFatal) {
    Volume()->streams[{3, 0}] = "three";
    HFile reader = FileOpenById(3, FILE_READ, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_DEATH(FileWrite(reader, "x", 1), "");
    // Opened with flags 0, this handle only proves that the stream exists and has no content to
    // lock.
    HFile probe = FileOpenById(3, 0, nullptr);
    u32 size;
    EXPECT_DEATH(FileLock(probe, &size), "");
    EXPECT_DEATH(FileLock(m_archive, &size), "");  // an archive is no file
    EXPECT_DEATH(FileOpen(nullptr, 0, nullptr), "");
    EXPECT_DEATH(ArchiveOpen(Name(3).c_str(), 0, nullptr, nullptr), "");
    const void* content = FileLock(reader, &size);
    // The death test runs the statement in a child process, so the reader is still open and locked
    // here and can be closed properly below.
    EXPECT_DEATH(HandleClose(reader), "");  // a lock still outstanding
    FileUnlock(reader, content);
    HandleClose(reader);
    HandleClose(probe);

    HArchive readOnly = ArchiveOpen(u"/data/ro", FILE_READ, nullptr, nullptr);
    // A stream cannot be opened for more than its archive allows.
    EXPECT_DEATH(ArchiveFileOpen(readOnly, 3, 0, FILE_WRITE, nullptr), "");
    HandleClose(readOnly);
    PropContext* context = PropContextCreate(PROP_FLAG_NO_SLOTS);
    PropSetContext(context);
    EXPECT_DEATH(ArchiveSetDefault(m_archive), "");
    // The context must be taken away again before TearDown closes the archive.
    PropSetContext(nullptr);
    PropContextDestroy(context);
}
