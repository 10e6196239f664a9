/*
 * Checks that ASIO drivers are listed from registry keys, opened by index and loaded by name, and
 * that the host calls work with or without a loaded driver. Each test that needs drivers installs
 * fake ones before it builds the list, because the list is filled on construction. The loaded
 * driver is held both as the list's m_current and as a current driver that the free host functions
 * share, so the tests check the two together. Component use is tracked through PlatComThreadCount,
 * which must return to its earlier value once the list is gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/PlatCom.h"
#include "Platform/PlatRegistry.h"
#include "Sound/Engine/win32/asio/SndLibAsioDriverList.h"
#include "tools/sound/AsioFakeDriver.h"

namespace {

// The number goes into both the first field and the last byte, so different numbers give different
// classes.
PlatGuid ClassId(uint8_t n) {
    return PlatGuid{0x5A510000u + n, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, n}};
}

// Longer than the 31 characters that fit a 32-byte buffer with its terminator, so it has to be cut
// there.
const char16_t kLongName[] = u"A Forty Character Driver Name For Tests!";  // 40

std::vector<std::string> Names(const SndLibAsioDriverList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        // Large enough that none of the test names is cut; the result keeps the list's index
        // order.
        char name[128];
        EXPECT_EQ(list.DriverName(i, name, sizeof name), 0);
        out.push_back(name);
    }
    return out;
}

}  // namespace

TEST(SndLibAsioDriverList, NoDriverKeyListsNothingAndLeavesComponentsAlone) {
    asiofake::Scope scope;
    // Taken before the list exists. The inner block destroys the list, so the last check sees the
    // count after its destructor.
    const uint32_t before = PlatComThreadCount();
    {
        SndLibAsioDriverList list;
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(PlatComThreadCount(), before);
        char name[32];
        EXPECT_EQ(list.DriverName(0, name, sizeof name), kSndLibAsioNoSuchDriver);
        // With no driver loaded the call returns false but still writes an empty string, so the
        // uninitialised buffer is readable afterwards.
        EXPECT_FALSE(list.CurrentDriverName(name));
        EXPECT_STREQ(name, "");
    }
    EXPECT_EQ(PlatComThreadCount(), before);
}

// Five keys are made and three are listed. One drops out because its server file is gone, another
// because its class is unknown. A key without a description is listed under its key name.
TEST(SndLibAsioDriverList, UsableKeysOnlyByDescriptionOrKeyNameCutWithDots) {
    asiofake::Scope scope;
    asiofake::Install(ClassId(1), u"a-card", u"Alpha Card", scope.File("alpha.so"));
    asiofake::Install(ClassId(2), u"B Key", nullptr, scope.File("b.so"));
    asiofake::Install(ClassId(3), u"c-gone", u"Gone Card", scope.File("gone.so"));
    asiofake::Install(ClassId(4), u"d-long", kLongName, scope.File("long.so"));
    // Only the file goes; the key and the class registration stay, so the missing file alone must
    // exclude the driver.
    std::filesystem::remove(scope.File("gone.so"));
    // A key whose class the class root does not name.
    ASSERT_TRUE(PlatRegCreateKey(PlatRegRoot::Machine, u"software\\asio\\e-stray"));
    ASSERT_TRUE(PlatRegWriteString(PlatRegRoot::Machine, u"software\\asio\\e-stray", u"clsid",
                                   u"{01234567-89AB-CDEF-0123-456789ABCDEF}"));
    const uint32_t before = PlatComThreadCount();
    {
        SndLibAsioDriverList list;
        // A list that found drivers holds one component use for as long as it lives, unlike the
        // empty list above.
        EXPECT_EQ(PlatComThreadCount(), before + 1);
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha Card", "B Key", "A Forty Character Driver Name For Tests!"}));
        EXPECT_EQ(list.m_current, -1);
        char name[32];
        // Filled with a nonzero character so that the terminator must come from the call. The
        // 40-character name is cut to 28 characters plus three dots, 31 in all, with the zero in
        // the last byte.
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(list.DriverName(2, name, sizeof name), 0);
        EXPECT_EQ(std::string(name), "A Forty Character Driver Nam...");
        EXPECT_EQ(std::strlen(name), 31u);
        EXPECT_EQ(list.DriverName(5, name, sizeof name), kSndLibAsioNoSuchDriver);
        EXPECT_EQ(list.DriverName(0, nullptr, 32), kSndLibAsioBadArgument);
        // Three bytes cannot hold the dots and a terminator. The call still returns 0 and gives an
        // empty string.
        char tiny[3] = {'x', 'x', 'x'};
        EXPECT_EQ(list.DriverName(2, tiny, sizeof tiny), 0);
        EXPECT_EQ(tiny[0], 0);
    }
    EXPECT_EQ(PlatComThreadCount(), before);
}

TEST(SndLibAsioDriverList, OpenCloseAndLoadWithThePreviousDriverRestored) {
    asiofake::Scope scope;
    asiofake::Install(ClassId(1), u"a", u"Alpha", scope.File("a.so"));
    asiofake::Install(ClassId(2), u"b", u"Beta", scope.File("b.so"));
    // Listed with a server file, but the class table cannot make it.
    asiofake::Install(ClassId(3), u"c", u"Broken", scope.File("c.so"));
    // Removed after the install, so the driver is still counted below and fails only when an
    // object is to be made.
    PlatComUnregisterClass(ClassId(3));
    SndLibAsioDriverList list;
    ASSERT_EQ(list.Count(), 3);
    PlatAsioDriver* d = nullptr;
    EXPECT_EQ(list.OpenDriver(0, nullptr), kSndLibAsioBadArgument);
    EXPECT_EQ(list.OpenDriver(5, &d), kSndLibAsioNoSuchDriver);
    ASSERT_EQ(list.OpenDriver(0, &d), 0);
    EXPECT_NE(d, nullptr);
    // An index can be opened once until it is closed, while closing it a second time still returns
    // 0.
    EXPECT_EQ(list.OpenDriver(0, &d), kSndLibAsioAlreadyOpen);
    EXPECT_EQ(list.CloseDriver(0), 0);
    EXPECT_EQ(list.CloseDriver(0), 0);

    // An unknown name fails in the lookup, before any driver has been loaded.
    EXPECT_FALSE(list.LoadDriver("Nobody"));
    ASSERT_TRUE(list.LoadDriver("Beta"));
    EXPECT_EQ(list.m_current, 1);
    EXPECT_NE(SndLibAsioCurrentDriver(), nullptr);
    char name[32];
    ASSERT_TRUE(list.CurrentDriverName(name));
    EXPECT_STREQ(name, "Beta");
    // A driver that cannot be made brings the one before back.
    EXPECT_FALSE(list.LoadDriver("Broken"));
    EXPECT_EQ(list.m_current, 1);
    EXPECT_NE(SndLibAsioCurrentDriver(), nullptr);
    ASSERT_TRUE(list.LoadDriver("Alpha"));
    EXPECT_EQ(list.m_current, 0);
    // Clears both records of the loaded driver: the index goes to -1 and the shared pointer to
    // null.
    list.RemoveCurrentDriver();
    EXPECT_EQ(list.m_current, -1);
    EXPECT_EQ(SndLibAsioCurrentDriver(), nullptr);
}

TEST(SndLibAsioDriverList, HostCallsWithoutADriverGiveTheirFallbacks) {
    // The current driver is shared by the whole process, so one left by an earlier test is dropped
    // first.
    SndLibAsioExit();
    PlatAsioDriverInfo info{};
    EXPECT_EQ(SndLibAsioInit(&info), kSndLibAsioNoDriver);
    EXPECT_STREQ(info.name, "No ASIO Driver");
    EXPECT_EQ(info.driverVersion, 0);
    // Nonzero start values show that the calls write zeros and do not merely return an error.
    int32_t a = 9, b = 9, c = 9, e = 9;
    EXPECT_EQ(SndLibAsioGetChannels(&a, &b), kSndLibAsioNoDriver);
    EXPECT_EQ(a + b, 0);
    a = b = 9;
    EXPECT_EQ(SndLibAsioGetBufferSize(&a, &b, &c, &e), kSndLibAsioNoDriver);
    // The OR is zero only if all four values are zero.
    EXPECT_EQ(a | b | c | e, 0);
    PlatAsioChannelInfo channel{};
    EXPECT_EQ(SndLibAsioGetChannelInfo(&channel), kSndLibAsioNoDriver);
    EXPECT_EQ(channel.group, -1);
    EXPECT_EQ(channel.type, 0);
    EXPECT_STREQ(channel.name, "None");
    // Its address gives the buffer pointers a non-null start, so the nulls checked below must have
    // been written by the call.
    int dummy = 0;
    PlatAsioBufferInfo buffers[2] = {{0, 0, {&dummy, &dummy}}, {1, 0, {&dummy, &dummy}}};
    EXPECT_EQ(SndLibAsioCreateBuffers(buffers, 2, 64, nullptr), kSndLibAsioNoDriver);
    for (const PlatAsioBufferInfo& bi : buffers) {
        EXPECT_EQ(bi.buffers[0], nullptr);
        EXPECT_EQ(bi.buffers[1], nullptr);
    }
    double rate = 0;
    PlatAsioWide position{}, time{};
    for (int32_t r : {SndLibAsioStart(), SndLibAsioStop(), SndLibAsioGetSampleRate(&rate),
                      SndLibAsioGetSamplePosition(&position, &time), SndLibAsioDisposeBuffers(),
                      SndLibAsioOutputReady()})
        EXPECT_EQ(r, kSndLibAsioNoDriver);
}

TEST(SndLibAsioDriverList, HostInitTakesTheDriversNameOrItsRefusal) {
    asiofake::Scope scope;
    asiofake::Install(ClassId(1), u"a", u"Alpha", scope.File("a.so"));
    // The fake's answer is set before the list loads it. Each round builds its own list, so the
    // refused round takes nothing over from the accepted one.
    for (const bool ok : {true, false}) {
        asiofake::Current().initOk = ok;
        asiofake::Current().name = "Fake Seven";
        SndLibAsioDriverList list;
        ASSERT_TRUE(list.LoadDriver("Alpha"));
        PlatAsioDriverInfo info{};
        if (ok) {
            EXPECT_EQ(SndLibAsioInit(&info), 0);
            EXPECT_STREQ(info.name, "Fake Seven");
            EXPECT_EQ(info.driverVersion, 7);
            EXPECT_STREQ(info.errorMessage, "No ASIO Driver Error");
            EXPECT_NE(SndLibAsioCurrentDriver(), nullptr);
            // After a successful init the driver stays current until this call. After a refusal
            // SndLibAsioInit drops it itself, so the check below holds for both rounds.
            SndLibAsioExit();
        } else {
            EXPECT_EQ(SndLibAsioInit(&info), kSndLibAsioNoDriver);
            EXPECT_STREQ(info.errorMessage, "fake refused");
            EXPECT_STREQ(info.name, "No ASIO Driver");
        }
        EXPECT_EQ(SndLibAsioCurrentDriver(), nullptr);
        // The open object itself goes with the list.
        EXPECT_NE(asiofake::Last(), nullptr);
    }
    // The list is destroyed at the end of each round, and the fake object it still held goes with
    // it.
    EXPECT_EQ(asiofake::Last(), nullptr);
}
