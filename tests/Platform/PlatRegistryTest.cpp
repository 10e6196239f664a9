/*
 * Drives a file-backed registry with a user root and a machine root, and child processes through
 * spawn, wait and kill. Registry tests share a fixture that points the store at a fresh folder, so
 * they can also read or replace the .reg files directly. Keys are matched without regard to case,
 * and a key with subkeys cannot be deleted. The process test needs no fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "Platform/PlatProcess.h"
#include "Platform/PlatRegistry.h"

namespace {
class PlatRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_dir = (std::filesystem::temp_directory_path() /
                 ("tl-reg-" + std::to_string(rd()) + std::to_string(rd())))
                    .string();
        // The folder is a process-wide setting, so it must be in place before a test makes its
        // first registry call.
        PlatRegSetFolder(m_dir.c_str());
    }
    void TearDown() override {
        // Detach the store before its folder is removed from disk.
        PlatRegSetFolder(nullptr);
        std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};
}  // namespace

TEST_F(PlatRegistryTest, SubKeysAreFoundPastSiblingsThatSortBetween) {
    // "a b" and "a!" sort between "a" and "a\b".
    for (const char16_t* key : {u"A", u"A B", u"A!", u"a\\B"})
        ASSERT_TRUE(PlatRegCreateKey(PlatRegRoot::User, key));
    // Space and ! sort below the backslash, so a search for subkeys that looked just at the next
    // entry would miss a\b and wrongly delete a.
    EXPECT_FALSE(PlatRegDeleteKey(PlatRegRoot::User, u"a"));
    EXPECT_TRUE(PlatRegDeleteKey(PlatRegRoot::User, u"\\A\\\\b\\"));  // loose separators
    EXPECT_TRUE(PlatRegDeleteKey(PlatRegRoot::User, u"a"));
    EXPECT_TRUE(PlatRegKeyExists(PlatRegRoot::User, u"a b"));
    // Nothing but separators leaves no key name, so it is refused.
    EXPECT_FALSE(PlatRegCreateKey(PlatRegRoot::User, u"\\\\"));
    // Writing a value does not create the key it belongs to.
    EXPECT_FALSE(PlatRegWriteDword(PlatRegRoot::User, u"missing", u"v", 1));
}

TEST_F(PlatRegistryTest, SubKeysEnumerateByIndexDirectChildrenOnlyInTheirWrittenCase) {
    // Soft! and Softer share the prefix but are not children of Soft, and Soft\alpha\Deep must
    // count as its direct child alpha.
    for (const char16_t* key : {u"Soft\\Beta", u"Soft\\alpha\\Deep", u"Soft\\Gamma", u"Soft!", u"Softer\\X"})
        ASSERT_TRUE(PlatRegCreateKey(PlatRegRoot::Machine, key));
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; PlatRegEnumKey(PlatRegRoot::Machine, u"SOFT", i, &name); ++i)
        names.push_back(name);
    // The order ignores case; plain code unit order would put Beta and Gamma before alpha.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma"}));
    EXPECT_FALSE(PlatRegEnumKey(PlatRegRoot::Machine, u"Soft\\Beta", 0, &name));
    EXPECT_FALSE(PlatRegEnumKey(PlatRegRoot::Machine, u"Missing", 0, &name));
    EXPECT_FALSE(PlatRegEnumKey(PlatRegRoot::User, u"Soft", 0, &name));
    // A file written by another hand may lack a parent's own line.
    std::ofstream(m_dir + "/user.reg") << "TLREG 1\nK Top\nK Top\\Mid\\Leaf\n";
    // The file lists Top and Top\Mid\Leaf but not Top\Mid, which must still be found, and once.
    ASSERT_TRUE(PlatRegEnumKey(PlatRegRoot::User, u"Top", 0, &name));
    EXPECT_EQ(name, u"Mid");
    EXPECT_FALSE(PlatRegEnumKey(PlatRegRoot::User, u"Top", 1, &name));
}

TEST_F(PlatRegistryTest, AnyUtf16TextSurvivesTheFile) {
    // Holds unpaired surrogates, a line break, a zero and characters a text format might use
    // itself. The initializer list keeps the zero, where a literal read as a C string would end
    // there.
    const std::u16string odd = {u'a', 0xD800, u'\n', u'%', u'=', 0, 0xFFFF, u' ', 0xDC00};
    ASSERT_TRUE(PlatRegCreateKey(PlatRegRoot::Machine, odd));
    ASSERT_TRUE(PlatRegWriteString(PlatRegRoot::Machine, odd, odd, odd));
    std::u16string text;
    EXPECT_EQ(PlatRegRead(PlatRegRoot::Machine, odd, odd, &text, nullptr), kPlatRegString);
    EXPECT_EQ(text, odd);
    std::ifstream in(m_dir + "/machine.reg");
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str().find('\0'), std::string::npos);  // one record a line, plain text
    EXPECT_EQ(PlatRegRead(PlatRegRoot::User, odd, odd, &text, nullptr), kPlatRegNone);
    // The store leaves nothing but its own files behind.
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
        EXPECT_EQ(e.path().extension(), ".reg") << e.path();
}

TEST_F(PlatRegistryTest, ReadOnlyRootRefusesChangesButStillReads) {
    ASSERT_TRUE(PlatRegCreateKey(PlatRegRoot::Machine, u"K"));
    ASSERT_TRUE(PlatRegWriteDword(PlatRegRoot::Machine, u"K", u"v", 7));
    // The key and value were written first, since after this call even the setup would be refused.
    PlatRegSetReadOnly(PlatRegRoot::Machine, true);
    EXPECT_FALSE(PlatRegCreateKey(PlatRegRoot::Machine, u"K\\New"));
    EXPECT_FALSE(PlatRegWriteDword(PlatRegRoot::Machine, u"K", u"v", 8));
    EXPECT_FALSE(PlatRegDeleteValue(PlatRegRoot::Machine, u"K", u"v"));
    EXPECT_FALSE(PlatRegDeleteKey(PlatRegRoot::Machine, u"K"));
    uint32_t v = 0;
    EXPECT_EQ(PlatRegRead(PlatRegRoot::Machine, u"K", u"v", nullptr, &v), kPlatRegDword);
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(PlatRegCreateKey(PlatRegRoot::User, u"K"));  // the other root is untouched
    // Lifting the flag makes the same delete succeed, so the refusal above came from the flag and
    // not from the key.
    PlatRegSetReadOnly(PlatRegRoot::Machine, false);
    EXPECT_TRUE(PlatRegDeleteKey(PlatRegRoot::Machine, u"K"));
}

TEST(PlatProcess, ExitCodesAndKill) {
    PlatProcess* p = PlatProcessSpawn({"/bin/sh", "-c", "exit 3"});
    ASSERT_NE(p, nullptr);
    int code = -1;
    EXPECT_TRUE(PlatProcessWait(p, 30000, &code));
    EXPECT_EQ(code, 3);
    PlatProcessClose(p);

    // exec: a forked sleep would outlive the kill and hold the runner's output open.
    p = PlatProcessSpawn({"/bin/sh", "-c", "exec sleep 30"});
    ASSERT_NE(p, nullptr);
    // A timed-out wait returns false and leaves the process running, so it can still be killed and
    // waited for.
    EXPECT_FALSE(PlatProcessWait(p, 20, &code));
    PlatProcessKill(p);
    EXPECT_TRUE(PlatProcessWait(p, 30000, &code));
    // Death by a signal is reported as 128 plus its number: SIGKILL is 9, so 137.
    EXPECT_EQ(code, 128 + 9);
    PlatProcessClose(p);
    // A program that cannot be started shows up as a null result, not as an exit code.
    EXPECT_EQ(PlatProcessSpawn({"/nonexistent/program"}), nullptr);
}
