/*
 * Checks the helpers a crash reporter depends on: guarded memory reads, register capture, address
 * lookup, file appends, system facts and the dialog's answer, and then IPv4 lookup and connection.
 * Each test calls the platform functions directly and, where it can, pairs a success with a nearby
 * failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/PlatCrash.h"
#include "Platform/PlatSocket.h"

TEST(PlatCrash, ReadsOnlyMappedMemory) {
    const size_t page = 4096;
    // Two pages are mapped so that freeing the second leaves a known hole right after the first.
    auto* block = static_cast<char*>(PlatCrashPageAlloc(2 * page));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdef", 6);
    char out[6] = {};
    EXPECT_TRUE(PlatCrashReadMemory(out, block, 6));
    EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
    PlatCrashPageFree(block + page, page);  // second page now unmapped
    // These six bytes end exactly at the edge of the first page. Starting three bytes later leaves
    // three readable and three unmapped, and the whole read must fail.
    EXPECT_TRUE(PlatCrashReadMemory(out, block + page - 6, 6));
    EXPECT_FALSE(PlatCrashReadMemory(out, block + page - 3, 6));  // straddles the hole
    EXPECT_FALSE(PlatCrashReadMemory(out, nullptr, 1));
    PlatCrashPageFree(block, page);
}

TEST(PlatCrash, CapturesTheCallersRegisters) {
    volatile int local = 1;
    PlatCrashRegs regs{};
    PlatCrashCaptureRegs(&regs);
    auto here = reinterpret_cast<uint64_t>(&local);
    // The subtraction is unsigned, so an rsp left at zero wraps to the largest value and fails,
    // while an rsp equal to the address of `local` still passes.
    EXPECT_LT(regs.rsp - 1, here);             // the caller's frame holds `local`
    EXPECT_LT(here - regs.rsp, 64u * 1024u);
    char module[128];
    uint64_t offset = 0;
    EXPECT_TRUE(PlatCrashDescribeAddress(reinterpret_cast<void*>(regs.rip), module, sizeof module, &offset));
    EXPECT_NE(std::string(module).find("platform_tests"), std::string::npos);
    EXPECT_NE(regs.cs, 0);
    void* frames[8];
    EXPECT_GT(PlatCrashBacktrace(frames, 8), 1);
}

TEST(PlatCrash, AppendsToFilesAndGathersFacts) {
    // The thread id in the name keeps test processes running side by side off each other's file.
    auto path = std::filesystem::temp_directory_path() / ("tl_platcrash_" + std::to_string(PlatCrashThreadId()));
    std::filesystem::remove(path);
    EXPECT_TRUE(PlatCrashAppendFile(path.c_str(), "one\r\n", 5));
    EXPECT_TRUE(PlatCrashAppendFile(path.c_str(), "two\r\n", 5));
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "one\r\ntwo\r\n");
    std::filesystem::remove(path);
    EXPECT_FALSE(PlatCrashAppendFile("/nonexistent-dir/x.log", "x", 1));

    PlatSystemFacts facts;
    PlatCrashGatherSystem(&facts);
    EXPECT_GT(facts.processors, 0u);
    EXPECT_GT(facts.osMajor, 0);
    EXPECT_EQ(std::strlen(facts.vendor), 12u);
    EXPECT_TRUE(facts.is64);
    EXPECT_STREQ(facts.exeName, "platform_tests");

    PlatCrashDialogResult answer;
    PlatCrashDialogRun("caption", "report", &answer);
    EXPECT_EQ(answer.answer, PLAT_CRASH_DONT_SEND);  // no display: never sends by itself
    // The preset answer takes the dialog's place until it is cleared, so it is cleared at the end
    // to keep it out of later runs.
    PlatCrashDialogSetTestAnswer(PLAT_CRASH_SEND, false, "notes");
    PlatCrashDialogRun("caption", "report", &answer);
    EXPECT_EQ(answer.answer, PLAT_CRASH_SEND);
    EXPECT_STREQ(answer.notes, "notes");
    PlatCrashDialogClearTestAnswer();
}

TEST(PlatSocket, ResolvesAndFailsCleanly) {
    uint32_t addrs[4];
    ASSERT_EQ(PlatSocketResolveIPv4("127.0.0.1", addrs, 4), 1);
    // The bytes 7F 00 00 01 in memory read as 0x0100007F on a little-endian machine.
    EXPECT_EQ(addrs[0], 0x0100007Fu);  // network byte order
    EXPECT_EQ(PlatSocketResolveIPv4("", addrs, 4), 0);
    EXPECT_EQ(PlatSocketConnect(addrs[0], 1, 5000), PLAT_SOCKET_INVALID);  // nothing listens on port 1
}
