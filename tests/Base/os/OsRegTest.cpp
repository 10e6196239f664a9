/*
 * Checks the registry functions against a store kept in files. The fixture points the platform
 * layer at an empty temporary folder before each test and detaches it afterwards, so tests neither
 * see each other's keys nor those of the user. Most tests write through one handle and read back
 * through another handle, a different letter case or the platform layer itself. The last ones
 * start peer processes on the same folder to show that values cross processes and that parallel
 * writers do not overwrite each other.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Base/os/OsReg.h"
#include "Platform/PlatProcess.h"
#include "Platform/PlatRegistry.h"
#include "tests/Base/os/OsTempDir.h"

namespace {

class OsRegTest : public ::testing::Test {
protected:
    void SetUp() override { PlatRegSetFolder(m_dir.Path().c_str()); }
    // Runs before m_dir is destroyed, so the store is never left pointing at a removed folder.
    void TearDown() override { PlatRegSetFolder(nullptr); }
    OsTempDir m_dir;
};

int RunPeer(const std::vector<std::string>& args) {
    PlatProcess* p = PlatProcessSpawn(args);
    // ASSERT macros return without a value and cannot be used in a function that returns int, so
    // the null case is checked once for the report and once to leave.
    EXPECT_NE(p, nullptr) << args[0];
    if (!p)
        return -1;
    int code = -1;
    EXPECT_TRUE(PlatProcessWait(p, 60000, &code));
    PlatProcessClose(p);
    return code;
}

}  // namespace

TEST_F(OsRegTest, ValuesRoundTripWithTypesAndCase) {
    EXPECT_EQ(OsRegOpenKey(kOsRegCurrentUser, u"Software\\Missing", kOsRegRead), nullptr);
    OsRegKey key = OsRegCreateKey(kOsRegCurrentUser, u"Software\\Tl\\Sub", kOsRegAllAccess);
    ASSERT_NE(key, nullptr);
    // "=" and "%" have a meaning in the lines of the store file, as DamagedStoreLinesAreSkipped
    // shows, so they must be escaped on the way in and restored on the way out.
    OsRegWriteString(key, u"Name", u"caf\u00e9 \u2713 = 50%");
    // Has the top bit set, which would be lost or change the value if it went through a signed
    // number.
    OsRegWriteDword(key, u"Number", 0x80000001u);
    OsRegCloseKey(key);

    // Opened in another letter case than it was created with: key names, like the value names
    // below, ignore case.
    key = OsRegOpenKey(kOsRegCurrentUser, u"SOFTWARE\\tl\\sub", kOsRegRead);
    ASSERT_NE(key, nullptr);
    char16_t text[32];
    OsRegReadString(key, u"NAME", 32, text);
    EXPECT_EQ(std::u16string(text), u"caf\u00e9 \u2713 = 50%");
    OsRegReadString(key, u"Name", 5, text);  // cut and terminated
    EXPECT_EQ(std::u16string(text), u"caf\u00e9");
    OsRegReadString(key, u"Number", 32, text);  // not text: empty
    EXPECT_EQ(std::u16string(text), u"");
    u32 value = 1;
    EXPECT_EQ(OsRegReadDword(key, u"number", &value), 1u);
    EXPECT_EQ(value, 0x80000001u);
    // A value of the wrong type counts as missing: the call returns 0 and also clears the output,
    // which still held the number from the read before.
    EXPECT_EQ(OsRegReadDword(key, u"Name", &value), 0u);
    EXPECT_EQ(value, 0u);
    OsRegWriteDword(key, u"Number", 5);  // opened for reading only
    EXPECT_EQ(OsRegReadDword(key, u"Number", &value), 1u);
    EXPECT_EQ(value, 0x80000001u);
    OsRegCloseKey(key);

    // Machine and user roots are apart; a key of 0 reads empty.
    EXPECT_EQ(OsRegOpenKey(kOsRegLocalMachine, u"Software\\Tl", kOsRegRead), nullptr);
    OsRegReadString(nullptr, u"Name", 32, text);
    EXPECT_EQ(std::u16string(text), u"");
    // A null handle is ignored on writing, but a null name is fatal even then, as
    // NullNamesAreFatal checks.
    OsRegWriteString(nullptr, u"Name", u"ignored");
}

TEST_F(OsRegTest, DeleteValuesAndKeys) {
    OsRegKey parent = OsRegCreateKey(kOsRegCurrentUser, u"Software\\Tl", kOsRegAllAccess);
    OsRegKey child = OsRegCreateKey(parent, u"Child", kOsRegAllAccess);
    ASSERT_NE(child, nullptr);
    OsRegWriteDword(child, u"A", 1);
    OsRegDeleteValue(child, u"a");
    u32 value;
    EXPECT_EQ(OsRegReadDword(child, u"A", &value), 0u);

    OsRegDeleteKey(kOsRegCurrentUser, u"Software\\Tl");  // has a sub key: kept
    // Asks the platform layer directly, so the result does not depend on the handles still open
    // here.
    EXPECT_TRUE(PlatRegKeyExists(PlatRegRoot::User, u"Software\\Tl"));
    // The child's own handle is still open while its key is deleted, and closing it further down
    // must still work.
    OsRegDeleteKey(parent, u"Child");
    EXPECT_FALSE(PlatRegKeyExists(PlatRegRoot::User, u"Software\\Tl\\Child"));
    OsRegDeleteKey(kOsRegCurrentUser, u"Software\\Tl");
    EXPECT_FALSE(PlatRegKeyExists(PlatRegRoot::User, u"Software\\Tl"));
    OsRegCloseKey(child);
    OsRegCloseKey(parent);
    OsRegCloseKey(nullptr);
}

TEST_F(OsRegTest, SoftwareStringPrefersTheMachineRoot) {
    // Filled beforehand so that the empty result below proves the function cleared the buffer when
    // neither root has the value.
    char16_t out[16] = u"junk";
    OsRegReadSoftwareString(u"Tl", u"Path", out, 16);
    EXPECT_EQ(std::u16string(out), u"");
    OsRegKey user = OsRegCreateKey(kOsRegCurrentUser, u"Software\\Tl", kOsRegAllAccess);
    OsRegWriteString(user, u"Path", u"user");
    OsRegReadSoftwareString(u"Tl", u"Path", out, 16);
    EXPECT_EQ(std::u16string(out), u"user");
    // The user's value stays in place, so reading "machine" afterwards shows precedence and not
    // just the only value left.
    OsRegKey machine = OsRegCreateKey(kOsRegLocalMachine, u"Software\\Tl", kOsRegAllAccess);
    OsRegWriteString(machine, u"Path", u"machine");
    OsRegReadSoftwareString(u"Tl", u"Path", out, 16);
    EXPECT_EQ(std::u16string(out), u"machine");
    OsRegCloseKey(user);
    OsRegCloseKey(machine);
}

TEST_F(OsRegTest, DamagedStoreLinesAreSkipped) {
    // In order: a value before any key, a good escape (%0021 is "!"), an escape cut short, a
    // number that is not hex, one of nine digits that overflows 32 bits, a good number, a key
    // without a name, an unknown line type and bytes that are not valid UTF-8. Bad lines must not
    // take the good ones around them along.
    std::ofstream(m_dir.Path() + "/user.reg")
        << "TLREG 1\nS Orphan=x\nK Software\\Tl\nS Good=ok%0021\nS Bad=%00\nD N=zz\n"
           "D Big=1FFFFFFFF\nD Fine=0000002A\nK \nQ junk\n\xff\xfe garbage";
    OsRegKey key = OsRegOpenKey(kOsRegCurrentUser, u"Software\\Tl", kOsRegAllAccess);
    ASSERT_NE(key, nullptr);
    char16_t text[16];
    OsRegReadString(key, u"Good", 16, text);
    EXPECT_EQ(std::u16string(text), u"ok!");
    u32 value;
    EXPECT_EQ(OsRegReadDword(key, u"N", &value), 0u);
    EXPECT_EQ(OsRegReadDword(key, u"Big", &value), 0u);
    EXPECT_EQ(OsRegReadDword(key, u"Fine", &value), 1u);
    EXPECT_EQ(value, 42u);
    // Fine is read again after the write to show that updating a damaged store keeps the values
    // that could be read.
    OsRegWriteDword(key, u"New", 1);  // the store is usable again
    EXPECT_EQ(OsRegReadDword(key, u"Fine", &value), 1u);
    OsRegCloseKey(key);
}

TEST(OsRegDeathTest, NullNamesAreFatal) {
    // This style starts the test program afresh for each death check instead of only forking,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char16_t text[4];
    EXPECT_EXIT(OsRegOpenKey(kOsRegCurrentUser, nullptr, kOsRegRead), ::testing::ExitedWithCode(1),
                "OsReg");
    // The size is checked before the handle: a null key alone would just read as empty.
    EXPECT_EXIT(OsRegReadString(nullptr, u"x", 0, text), ::testing::ExitedWithCode(1), "size != 0");
    EXPECT_EXIT(OsRegWriteDword(nullptr, nullptr, 1), ::testing::ExitedWithCode(1), "OsReg");
}

TEST_F(OsRegTest, ValuesRoundTripAcrossProcesses) {
    OsRegKey key = OsRegCreateKey(kOsRegCurrentUser, u"Software\\TlTest", kOsRegAllAccess);
    OsRegWriteString(key, u"Text", u"h\u00e9llo = 100% \\ \u2713");
    OsRegWriteDword(key, u"Count", 0xDEADBEEF);
    // The handle stays open while the peer runs, so the reads below have to pick up what another
    // process stored after this key was opened.
    EXPECT_EQ(RunPeer({OsPeerPath(), "regcheck", m_dir.Path()}), 0);
    char16_t text[32];
    OsRegReadString(key, u"peer", 32, text);
    EXPECT_EQ(std::u16string(text), u"from the peer \u00e9");
    u32 value = 0;
    EXPECT_EQ(OsRegReadDword(key, u"PEERCOUNT", &value), 1u);
    EXPECT_EQ(value, 7u);
    OsRegCloseKey(key);
}

TEST_F(OsRegTest, ConcurrentWritersLoseNothing) {
    // Both peers fill the same key at once. A writer that saved an outdated copy of the store
    // would wipe out values of the other, and the loop below would miss them.
    PlatProcess* a = PlatProcessSpawn({OsPeerPath(), "regfill", m_dir.Path(), "a", "60"});
    PlatProcess* b = PlatProcessSpawn({OsPeerPath(), "regfill", m_dir.Path(), "b", "60"});
    ASSERT_TRUE(a && b);
    int codeA = -1, codeB = -1;
    EXPECT_TRUE(PlatProcessWait(a, 60000, &codeA));
    EXPECT_TRUE(PlatProcessWait(b, 60000, &codeB));
    PlatProcessClose(a);
    PlatProcessClose(b);
    EXPECT_EQ(codeA, 0);
    EXPECT_EQ(codeB, 0);
    OsRegKey key = OsRegOpenKey(kOsRegCurrentUser, u"Software\\TlFill", kOsRegRead);
    ASSERT_NE(key, nullptr);
    for (const char* prefix : {"a", "b"})
        for (u32 i = 0; i < 60; ++i) {
            std::string name = prefix + std::to_string(i);
            // Lies outside the 0 to 59 that were written, so a read that leaves the output alone
            // cannot pass for a match.
            u32 value = 0xFFFF;
            // Widening the name byte by byte is right only because these names are plain ASCII.
            EXPECT_EQ(OsRegReadDword(key, std::u16string(name.begin(), name.end()).c_str(), &value), 1u)
                << name;
            EXPECT_EQ(value, i);
        }
    OsRegCloseKey(key);
}
