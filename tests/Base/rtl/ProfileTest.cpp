/*
 * Tests the reading, querying and writing of ini-style profiles held behind handles. Text goes in
 * through the parser or a file, values come out by section, key and index, and a default stands in
 * for whatever is missing. Complaints arrive through a log listener, which stores them in a global
 * list that the tests inspect. Files live in a temporary folder shared by the tests of one
 * process, and whoever creates a profile or an enumeration also closes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"

namespace {

struct Logged {
    u32 level;
    std::u16string text;
};
// The listener is a plain function without a context argument, so what it hears has to go into a
// global.
std::vector<Logged> g_log;
void Listener(u32 level, const char16_t* text) {
    g_log.push_back({level, text});
}
// Listens only for the lifetime of the object. The destructor also runs when a failed ASSERT
// leaves the test early, so no listener stays behind for the next test.
struct CaptureLog {
    CaptureLog() {
        g_log.clear();
        LogAddListener(Listener);
    }
    ~CaptureLog() { LogRemoveListener(Listener); }
};

HProfile FromText(const std::u16string& body) {
    HProfile p = ProfileCreate();
    // The parser refuses text that does not start with the byte order mark, so it is added here.
    // The caller closes the returned profile.
    std::u16string text = u"\xFEFF" + body;
    ProfileParse(p, text.data(), u32(text.size()));
    return p;
}

std::u16string Get(HProfile p, const char16_t* section, const char16_t* key, u32 index = 0) {
    // The default is a marker no test stores, so getting it back means that the value is missing
    // or empty.
    const char16_t* v = ProfileGetString(p, section, key, u"<default>", index);
    return v;
}

std::vector<std::u16string> Keys(HProfile p, const char16_t* section) {
    std::vector<std::u16string> out;
    HProfKeyEnum e = ProfileEnumKeys(p, section);
    while (const char16_t* k = ProfileKeyEnumNext(e))
        out.emplace_back(k);
    // Asks once more after the end: an exhausted enumeration has to keep returning null.
    EXPECT_EQ(ProfileKeyEnumNext(e), nullptr);
    ProfileClose(e);
    return out;
}

// A folder of this test's own: other tests and other builds run beside it.
std::string TempPath(const char* name) {
    // Set once per process, so the folder carries the name of the first test that asked and later
    // tests reuse it. The call has to come from a running test, since current_test_info is null
    // outside one.
    static const std::filesystem::path dir = [] {
        std::random_device rd;
        auto d = std::filesystem::temp_directory_path() /
                 ("tl_profile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(d);
        return d;
    }();
    // Tests remove the folder when done; others in the same process follow.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::u16string Wide(const std::string& s) {
    // Widens byte by byte, which gives the right text only for ASCII.
    return std::u16string(s.begin(), s.end());
}

}  // namespace

TEST(Profile, ParsingRules) {
    HProfile p = FromText(
        u"a=1\n"
        u"[S]\n"
        u"b = x , y\r\n"
        u"semi=x;y\n"
        u"comment=x ;y\n"
        u"quoted=\"x, y\"\n"
        u"first=,y\n"
        u"multi=\"one\r\ntwo\"\n"
        u"; a comment line\n"
        u"nokey\n"
        u"empty=\n"
        u"rep=1,2,3\n"
        u"REP=9\n"
        u"[s]c=5\n"
        u"[Net]\n"
        u"[NET]\n"
        u"k=v");
    // Keys before the first header belong to the section with the empty name.
    EXPECT_EQ(Get(p, u"", u"a"), u"1");
    EXPECT_EQ(Get(p, u"S", u"b"), u"x");
    // Section and key names ignore case, and blanks around "=" and the comma are dropped.
    EXPECT_EQ(Get(p, u"s", u"B", 1), u"y");
    // A semicolon starts a comment only after a blank: "x;y" stays whole, while "x ;y" is cut to
    // "x".
    EXPECT_EQ(Get(p, u"S", u"semi"), u"x;y");
    EXPECT_EQ(Get(p, u"S", u"comment"), u"x");
    EXPECT_EQ(Get(p, u"S", u"comment", 1), u"<default>");
    EXPECT_EQ(Get(p, u"S", u"quoted"), u"x, y");
    EXPECT_EQ(Get(p, u"S", u"first"), u"<default>");  // the empty value reads as missing
    EXPECT_EQ(Get(p, u"S", u"first", 1), u"y");
    // Quotes let a value run over a line end, and the CR LF inside arrives as a single LF.
    EXPECT_EQ(Get(p, u"S", u"multi"), u"one\ntwo");
    EXPECT_EQ(Get(p, u"S", u"rep"), u"9");  // a repeat overwrites from index 0 on
    // REP=9 replaced only index 0 of 1,2,3, so index 2 still holds 3.
    EXPECT_EQ(Get(p, u"S", u"rep", 2), u"3");
    EXPECT_EQ(Get(p, u"S", u"c"), u"5");  // text after "]" starts a key
    EXPECT_EQ(Get(p, u"net", u"k"), u"v");
    // Keys keep the order and spelling of their first appearance. "nokey" and "empty=" leave no
    // key behind.
    EXPECT_EQ(Keys(p, u"S"), (std::vector<std::u16string>{u"b", u"semi", u"comment", u"quoted", u"first", u"multi", u"rep", u"c"}));
    EXPECT_EQ(Keys(p, u"missing"), std::vector<std::u16string>{});

    std::vector<std::u16string> sections;
    HProfSectionEnum e = ProfileEnumSections(p);
    ProfileClose(p);  // the enumeration keeps the profile alive
    while (const char16_t* s = ProfileSectionEnumNext(e))
        sections.emplace_back(s);
    // Headers that differ only in case are one section under the first spelling, so [s] and [NET]
    // add nothing.
    EXPECT_EQ(sections, (std::vector<std::u16string>{u"", u"S", u"Net"}));
    EXPECT_EQ(ProfileSectionEnumNext(e), nullptr);
    ProfileClose(e);
}

TEST(Profile, TextWithoutByteOrderMarkIsRefused) {
    CaptureLog log;
    HProfile p = ProfileCreate();
    std::u16string text = u"a=1\n";
    ProfileParse(p, text.data(), u32(text.size()));
    EXPECT_EQ(Get(p, u"", u"a"), u"<default>");
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].level, 2u);
    EXPECT_EQ(g_log[0].text, u"Profile: Invalid unicode file");
    ProfileClose(p);
}

TEST(Profile, NumbersAndTheirComplaints) {
    HProfile p = FromText(u"[N]\nhex=0x10\noct=010\nneg=-5\ntrail=12abc\nbad=abc\nf=2.5\nspace=7 \t\nbig=4294967295\n");
    // Created after parsing, so the list holds only what the getters report.
    CaptureLog log;
    EXPECT_EQ(ProfileGetInt(p, u"N", u"hex", -1, 0), 16);
    // A leading 0 means octal, so 010 reads as 8.
    EXPECT_EQ(ProfileGetInt(p, u"N", u"oct", -1, 0), 8);
    EXPECT_EQ(ProfileGetInt(p, u"N", u"neg", -1, 0), -5);
    EXPECT_EQ(ProfileGetInt(p, u"N", u"space", -1, 0), 7);
    // The largest 32-bit value, which would not fit the signed getter.
    EXPECT_EQ(ProfileGetUInt(p, u"N", u"big", 1, 0), 4294967295u);
    EXPECT_EQ(ProfileGetFloat(p, u"N", u"f", 0, 0), 2.5f);
    EXPECT_EQ(ProfileGetInt(p, u"N", u"missing", 42, 0), 42);
    EXPECT_EQ(ProfileGetInt(p, u"N", u"hex", 42, 1), 42);
    // Falling back to the default for a missing key or index is normal and logs nothing.
    EXPECT_TRUE(g_log.empty());

    // The leading digits still count: 12abc gives 12 and a level 1 message. Text without any
    // number gives the default and a level 2 message.
    EXPECT_EQ(ProfileGetInt(p, u"N", u"trail", -1, 0), 12);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].level, 1u);
    EXPECT_EQ(g_log[0].text, u"The profile string [N]:trail:'12abc' contains trailing non-whitespace characters.");
    EXPECT_EQ(ProfileGetUInt(p, u"N", u"bad", 77, 0), 77u);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[1].level, 2u);
    EXPECT_EQ(g_log[1].text, u"The profile string [N]:bad:'abc' is not a valid unsigned integer.");
    EXPECT_EQ(ProfileGetFloat(p, u"N", u"bad", 1.5f, 0), 1.5f);
    EXPECT_EQ(g_log.back().text, u"The profile string [N]:bad:'abc' is not a valid float.");
    ProfileClose(p);
}

// Every value shape survives a write and a read, those that need quotes
// included (a value with a comma used to be cut in two).
TEST(Profile, EveryValueShapeRoundTrips) {
    // Each shape holds something the format could misread, such as a comma, outer blanks, a
    // comment start, a line end, a header or an equals sign.
    const std::u16string shapes[] = {
        u"plain", u"a,b", u"  leading", u"trailing\t", u"x ;y", u"x;y", u";start", u"multi\nline",
        u"[not a section]", u"key=value", u"\x00e9t\x00e9 \x4e2d", u" ", u"0x10",
    };
    HProfile p = ProfileCreate();
    u32 i = 0;
    for (const std::u16string& v : shapes)
        ProfileSetString(p, u"Prefs", u"list", v.c_str(), i++);
    ProfileSetString(p, u"Prefs", u"gap", u"later", 3);  // indexes 0..2 stay null
    ProfileSetUInt(p, u"Other", u"n", 4000000000u, 0);
    ProfileSetString(p, u"", u"top", u"level", 0);

    std::string path = TempPath("roundtrip.ini");
    std::u16string wpath = Wide(path);
    ASSERT_EQ(ProfileSave(p, wpath.c_str()), 1);
    HProfile q = ProfileCreate();
    ASSERT_EQ(ProfileAddFile(q, wpath.c_str()), 1);
    i = 0;
    for (const std::u16string& v : shapes)
        EXPECT_EQ(Get(q, u"prefs", u"LIST", i++), v) << i;
    EXPECT_EQ(Get(q, u"Prefs", u"gap", 3), u"later");
    // The null entries before index 3 must survive the file as gaps, not turn into empty strings
    // or shift the later value down.
    EXPECT_EQ(Get(q, u"Prefs", u"gap", 0), u"<default>");
    EXPECT_EQ(ProfileGetUInt(q, u"Other", u"n", 0, 0), 4000000000u);
    EXPECT_EQ(Get(q, u"", u"top"), u"level");

    // Written again, the text is the same.
    TArray<char16_t> a, b;
    ProfileWriteText(p, &a);
    ProfileWriteText(q, &b);
    EXPECT_EQ(std::u16string(a.begin(), a.end()), std::u16string(b.begin(), b.end()));
    // 20 units are the mark (1), "[Prefs]" (7), CR LF (2) and "list=plain" (10). The written text
    // starts with the mark, so it can be parsed again as it is.
    EXPECT_EQ(std::u16string(a.begin(), a.begin() + 20), u"\xFEFF[Prefs]\r\nlist=plain");
    // A double quote cannot be stored; it is dropped instead of swallowing
    // the lines after it.
    ProfileSetString(p, u"Q", u"q", u"say \"hi", 0);
    ProfileSetString(p, u"Q", u"after", u"kept", 0);
    // The array still holds the first text and is emptied so that only the new one gets parsed.
    a.SetCount(0);
    ProfileWriteText(p, &a);
    HProfile r = ProfileCreate();
    ProfileParse(r, a.Ptr(), a.Count());
    EXPECT_EQ(Get(r, u"Q", u"q"), u"say hi");
    EXPECT_EQ(Get(r, u"Q", u"after"), u"kept");
    ProfileClose(p);
    ProfileClose(q);
    ProfileClose(r);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(Profile, FileEncodings) {
    // The same section and key in five encodings. The UTF-16 strings contain zero bytes and need
    // an explicit length: 2 for the mark plus 8 units of 2 bytes make 18.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"le.ini", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xE9\0\n\0", 18)},
        {"be.ini", std::string("\xFE\xFF\0[\0S\0]\0\n\0k\0=\0\xE9\0\n", 18)},
        {"ansi.ini", "[S]\nk=\xE9\n"},
        {"utf8.ini", "\xEF\xBB\xBF[S]\nk=\xC3\xA9\n"},
        {"plain-utf8.ini", "[S]\r\nk=\xC3\xA9\r\n"},
    };
    for (const Case& c : cases) {
        std::string path = TempPath(c.name);
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the profile reads them. Binary mode keeps line ends unchanged.
        std::ofstream(path, std::ios::binary) << c.bytes;
        HProfile p = ProfileCreate();
        ASSERT_EQ(ProfileAddFile(p, Wide(path).c_str()), 1) << c.name;
        // A lone E9 is not valid UTF-8 while C3 A9 is, so the two files without a mark must be
        // told apart by their content.
        EXPECT_EQ(Get(p, u"S", u"k"), u"\x00e9") << c.name;
        ProfileClose(p);
        std::filesystem::remove(path);
    }
    // The name "x" is never created; it only serves to find the shared folder.
    std::filesystem::remove_all(std::filesystem::path(TempPath("x")).parent_path());
    HProfile p = ProfileCreate();
    EXPECT_EQ(ProfileAddFile(p, u"/nonexistent/dir/x.ini"), 0);
    EXPECT_EQ(ProfileSave(p, u"/nonexistent/dir/x.ini"), 0);
    // A folder where the file should be is no file, never a stream exception.
    const std::string folder = TempPath("folder.ini");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(ProfileAddFile(p, Wide(folder).c_str()), 0);
    EXPECT_EQ(ProfileSave(p, Wide(folder).c_str()), 0);
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
    ProfileClose(p);
}

TEST(ProfileDeath, Misuse) {
    HProfile p = ProfileCreate();
    EXPECT_EXIT(ProfileSetString(p, u"S", u"k", nullptr, 0), testing::ExitedWithCode(1), "value");
    // A null section is fatal, unlike the empty name, which is a real section.
    EXPECT_EXIT(ProfileGetString(p, nullptr, u"k", u"", 0), testing::ExitedWithCode(1), "section");
    EXPECT_EXIT(ProfileGetString(nullptr, u"S", u"k", u"", 0), testing::ExitedWithCode(1), "");
    ProfileClose(p);
}
