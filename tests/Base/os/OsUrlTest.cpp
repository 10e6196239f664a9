/*
 * Checks how numbered entries and search texts become web addresses, and which addresses may be
 * opened. The language set by OsUrlSetLanguage stays in force for later calls, so each group of
 * expectations sets it first. Opening goes through a replaceable launcher; with FakeLaunch in
 * place the argument lists land in s_launched and no browser starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/OsUrl.h"

namespace {

std::vector<std::vector<std::string>> s_launched;
// Reports success, which is why accepted addresses return 1 below; rejected ones must return 0 and
// leave s_launched empty.
bool FakeLaunch(const std::vector<std::string>& argv) {
    s_launched.push_back(argv);
    return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Url(u32 entry, const char* argument = nullptr) {
    char out[256];
    OsUrlFormat(entry, argument, sizeof(out), out);
    return out;
}

}  // namespace

TEST(OsUrl, LocalisedPages) {
    OsUrlSetLanguage(3);
    EXPECT_TRUE(EndsWith(Url(19), "/support/update-notes-de.html"));
    EXPECT_TRUE(EndsWith(Url(21), "/herald/default.php?id=2&lang=de"));
    EXPECT_TRUE(EndsWith(Url(51), "/herald/default.php?id=23&lang=de"));
    EXPECT_TRUE(EndsWith(Url(18), "p_faqid=2536"));
    OsUrlSetLanguage(0);
    EXPECT_TRUE(EndsWith(Url(19), "/support/update-notes.html"));
    EXPECT_TRUE(EndsWith(Url(7), "/support/hardware-failure.html"));
    OsUrlSetLanguage(6);
    // This entry changes its number with the language, not a suffix: 2536 for language 3, 4401 for
    // language 6.
    EXPECT_TRUE(EndsWith(Url(18), "p_faqid=4401"));
    EXPECT_TRUE(EndsWith(Url(1), "/support/3d-init-failure-cht.html"));
    OsUrlSetLanguage(99);  // out of range: English
    EXPECT_TRUE(EndsWith(Url(2), "/support/unsupported-hardware.html"));
    EXPECT_TRUE(EndsWith(Url(30), "/support/account_create-cht.html"));
    EXPECT_TRUE(EndsWith(Url(20), "/wiki/Main_Page"));
    EXPECT_TRUE(EndsWith(Url(20, "Dragons"), "/wiki/Dragons"));
    for (u32 entry = 1; entry <= OS_URL_ENTRIES; ++entry)
        EXPECT_EQ(Url(entry).rfind("https://", 0), 0u) << entry;
}

TEST(OsUrl, Search) {
    char out[256];
    OsUrlSearch(u"red dragon", sizeof(out), out);
    EXPECT_TRUE(EndsWith(out, "/wiki/?search=red+dragon")) << out;
    OsUrlSearch(u"caf\u00e9 & co_1", sizeof(out), out);
    EXPECT_TRUE(EndsWith(out, "?search=caf%C3%A9+%26+co_1")) << out;
}

TEST(OsUrl, EncodingNeverSplitsAnEscape) {
    char out[8];
    // "ab" and "%26" fill all 5 bytes and leave none for the terminator. Encoding ends there; it
    // does not skip ahead to the "c", which would fit.
    EXPECT_EQ(OsUrlEncode("ab&c", 5, out), 2u);  // "%26" does not fit after "ab"
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(OsUrlEncode("a\xC3\xA9", 7, out), 1u);  // nor half a character
    EXPECT_STREQ(out, "a");
    // One plain character, two escapes and the terminator take exactly 8 bytes. The result leaves
    // the terminator out of the count.
    EXPECT_EQ(OsUrlEncode("a\xC3\xA9", 8, out), 7u);
    // A long search is cut, and no escape is left half written.
    std::u16string text(300, u'&');
    char url[256];
    OsUrlSearch(text.c_str(), sizeof(url), url);
    std::string s = url;
    size_t args = s.find("?search=") + 8;
    // The 300 escapes would need 900 characters. Whatever fits after "?search=" (8 characters)
    // must be whole groups of three, the last ending in the 6 of "%26".
    EXPECT_EQ((s.size() - args) % 3, 0u) << s;
    EXPECT_EQ(s.back(), '6');
}

TEST(OsUrl, OpenOnlyWebAddresses) {
    OsUrlSetLauncher(FakeLaunch);
    s_launched.clear();
    EXPECT_EQ(OsShellOpen("https://example.org/a b"), 0u);  // a blank would split
    EXPECT_EQ(OsShellOpen("/etc/passwd"), 0u);
    EXPECT_EQ(OsShellOpen("file:///etc/passwd"), 0u);
    EXPECT_EQ(OsShellOpen("javascript:alert(1)"), 0u);
    EXPECT_EQ(OsShellOpen("http:///nohost"), 0u);
    EXPECT_EQ(OsShellOpen("--help"), 0u);
    EXPECT_TRUE(s_launched.empty());
    // The scheme matches in either case, and the address is handed on unchanged as a single
    // argument, so $( ) and ; remain plain text.
    EXPECT_EQ(OsShellOpen("HTTPS://example.org/?q=$(reboot);x"), 1u);
    EXPECT_EQ(OsShellOpenW(u"http://example.org/\u00e9"), 1u);
    OsUrlSetLanguage(0);
    EXPECT_EQ(OsUrlOpen(7), 1u);
    ASSERT_EQ(s_launched.size(), 3u);
    EXPECT_EQ(s_launched[0], (std::vector<std::string>{"xdg-open", "HTTPS://example.org/?q=$(reboot);x"}));
    // The wide form is converted to UTF-8 but not percent-encoded. Element 0 is the program,
    // element 1 the address.
    EXPECT_EQ(s_launched[1][1], "http://example.org/\xC3\xA9");
    EXPECT_TRUE(EndsWith(s_launched[2][1], "/support/hardware-failure.html"));
    OsUrlSetLauncher(nullptr);
}

TEST(OsUrlDeath, BadEntriesAndArguments) {
    char out[64];
    OsUrlSetLanguage(0);
    // Entries run from 1 to 51, so 0 and 52 are the nearest bad ones. The empty pattern accepts
    // any message; only the death counts.
    EXPECT_DEATH(OsUrlGet(0, sizeof(out), out), "");
    EXPECT_DEATH(OsUrlGet(52, sizeof(out), out), "");
    EXPECT_DEATH(OsUrlFormat(19, "x", sizeof(out), out), "");  // takes no argument
    EXPECT_DEATH(OsUrlGet(1, 0, out), "");
    EXPECT_DEATH(OsUrlSearch(u"", sizeof(out), out), "");
    EXPECT_DEATH(OsShellOpen(""), "");
}
