/*
 * Checks that lists of file names survive the way from bytes to an in-memory block and back.
 * Stored builds the expected bytes by hand, so reading and writing are tested against it and not
 * only against one another; the external builder decodes the written list as a further check. Bad
 * data makes a read fail with a log line, whereas a bad name given to the writer ends the process.
 */
#include "Engine/Map/MapPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Engine/Map/MapTestKit.h"

namespace {

using maptest::Bytes;
using maptest::LogCapture;

// Five header bytes, the magic lowest byte first and then the version, come before the names. Each
// name is 16-bit units, low byte first, and ends in a zero unit: a becomes 61 00 00 00. No extra
// zero closes the list.
Bytes Stored(const std::vector<std::u16string>& names, u32 magic = MAP_PATH_MAGIC, u8 version = 1) {
    Bytes b = {u8(magic), u8(magic >> 8), u8(magic >> 16), u8(magic >> 24), version};
    for (const std::u16string& n : names) {
        for (char16_t c : n) {
            b.push_back(u8(c));
            b.push_back(u8(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

// The in-memory block as one string, terminators included.
std::u16string Block(const TArray<char16_t>& a) {
    return std::u16string(a.Ptr(), a.Count());
}

struct PathCase {
    const char* what;
    Bytes data;
    bool ok;
    std::u16string names;  // appended after the "keep" name already there
    std::u16string log;    // "" for none
};

TEST(MapPath, ReadAcceptsValidListsAndCutsBackOnFailure) {
    // 259 characters is the longest name accepted. In the lists with a bad name, the good name ok
    // comes first and must be taken back too, leaving just keep.
    const std::u16string name259(259, u'n'), name260(260, u'n');
    auto tail = [](Bytes b, Bytes extra) {
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    };
    const PathCase cases[] = {
        {"exactly the header: no names", Stored({}), true, u"", u""},
        {"two names", Stored({u"a.dds", u"bb"}), true, std::u16string(u"a.dds\0bb\0", 9), u""},
        {"the old signature", Stored({u"x"}, MAP_PATH_MAGIC_OLD), true, std::u16string(u"x\0", 2), u""},
        {"259 characters", Stored({name259}), true, name259 + u'\0', u""},
        {"trailing bytes without a terminator", tail(Stored({u"ab"}), {u8('c'), 0, u8('d')}), true,
         std::u16string(u"ab\0", 3), u""},
        {"260 characters", Stored({u"ok", name260}), false, u"", u"MapPath: Invalid filename '" + name260 + u"'"},
        {"an empty name", Stored({u"ok", u""}), false, u"", u"MapPath: Invalid filename ''"},
        {"zero bytes", {}, false, u"", u"MapPath: Invalid size"},
        {"four bytes", {0x30, 0x98, 0x93, 0x29}, false, u"", u"MapPath: Invalid size"},
        {"a wrong signature", Stored({u"a"}, 0x12345678), false, u"",
         u"MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"version 2", Stored({u"a"}, MAP_PATH_MAGIC, 2), false, u"",
         u"MapPath: Invalid version (found 2, expected 1)"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<char16_t> names;
        for (char16_t ch : std::u16string(u"keep\0", 5))
            names.Push(ch);
        LogCapture log;
        const bool ok = MapPathRead(u32(c.data.size()), c.data.empty() ? nullptr : c.data.data(), &names);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Block(names), std::u16string(u"keep\0", 5) + c.names);
        if (c.log.empty())
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_EQ(log.lines(), std::vector<std::u16string>{c.log});
    }
}

TEST(MapPath, WrittenListsReadBackAndMatchTheBuilder) {
    const std::u16string block(u"first.dds\0\u0101\u0102\0sounds/x.wav\0\0ignored\0", 35);
    TArray<u8> out;
    out.Push(0xEE);  // appended after what is there
    MapPathWrite(block.data(), &out);
    const Bytes written(out.begin() + 1, out.end());
    EXPECT_EQ(written, Stored({u"first.dds", u"\u0101\u0102", u"sounds/x.wav"}));
    TArray<char16_t> back;
    ASSERT_TRUE(MapPathRead(u32(written.size()), written.data(), &back));
    // The first 26 units are the three names with their zeros. The reader adds no empty name at
    // the end, so a block it made needs one more zero before it goes to MapPathWrite.
    EXPECT_EQ(Block(back), block.substr(0, 26));
    // The builder decodes what we wrote to the same names.
    const std::string listed = maptest::Run(maptest::Builder() + " names " +
                                            maptest::Hex(written.data(), written.size()));
    EXPECT_EQ(listed, "first.dds\n\xc4\x81\xc4\x82\nsounds/x.wav\n");
    // An empty block is the header alone.
    TArray<u8> empty;
    MapPathWrite(u"", &empty);
    EXPECT_EQ(Bytes(empty.begin(), empty.end()), Stored({}));
}

TEST(MapPath, WritingAnInvalidNameIsAProgrammingError) {
    // 260 characters followed by two zeros, one to end the name and one to end the list; the name
    // is one character too long.
    std::u16string long260(262, u'x');
    long260[260] = long260[261] = u'\0';
    TArray<u8> out;
    EXPECT_DEATH(MapPathWrite(long260.data(), &out), "");
    // Size four with real pointers is an ordinary failure in the table above; with null pointers
    // it is fatal.
    EXPECT_DEATH(MapPathRead(4, nullptr, nullptr), "");
}

}  // namespace
