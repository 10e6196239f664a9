/*
 * Compares the record filled by OsSystemInfoGet with what Linux reports in /proc, so the expected
 * values come from the machine that runs the test. CpuInfoField picks one line out of
 * /proc/cpuinfo and CpuFlags splits its flags into a set. The remaining tests pin the byte layout,
 * the clamping of narrow fields, the GUID bits and the command line.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <cstring>
#include <string>

#include "Base/os/OsSystemInfo.h"
#include "Base/rtl/Str.h"

namespace {

// The name is matched as a prefix and the first hit wins: "model" finds the number because that
// line stands ahead of "model name". The + 2 steps over the colon and the blank after it.
std::string CpuInfoField(const std::string& name) {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0 && line.find(':') != std::string::npos)
            return line.substr(line.find(':') + 2);
    return {};
}

std::set<std::string> CpuFlags() {
    std::istringstream words(CpuInfoField("flags"));
    std::set<std::string> flags;
    for (std::string w; words >> w;)
        flags.insert(w);
    return flags;
}

}  // namespace

TEST(OsSystemInfo, RecordLayout) {
    static_assert(offsetof(OsSystemInfoRecord, processors) == 4);
    static_assert(offsetof(OsSystemInfoRecord, cpuVendor) == 12);
    static_assert(offsetof(OsSystemInfoRecord, systemMajor) == 24);
    static_assert(offsetof(OsSystemInfoRecord, memoryMb) == 26);
    static_assert(offsetof(OsSystemInfoRecord, flags) == 28);
    static_assert(offsetof(OsSystemInfoRecord, videoMemoryMb) == 44);
    static_assert(offsetof(OsSystemInfoRecord, soundName) == 48);
    static_assert(offsetof(OsSystemInfoRecord, soundType) == 72);
    static_assert(offsetof(OsSystemInfoRecord, soundNumbers) == 88);
    EXPECT_EQ(sizeof(OsSystemInfoRecord), 92u);
}

TEST(OsSystemInfo, AgreesWithProc) {
    OsSetSoundDeviceInfo("A very long sound device name", "Type", 1, 2, 3);
    OsSystemInfoRecord r;
    OsSystemInfoGet(&r);
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.size, 92);
    EXPECT_EQ(std::string(r.cpuVendor, 12), CpuInfoField("vendor_id"));

    const std::set<std::string> flags = CpuFlags();
    const struct {
        u16 bit;
        const char* flag;
    } features[] = {{OS_CPU_CMOV, "cmov"}, {OS_CPU_MMX, "mmx"}, {OS_CPU_SSE, "sse"},
                    {OS_CPU_SSE2, "sse2"}, {OS_CPU_SSE3, "pni"}, {OS_CPU_TSC, "tsc"},
                    {OS_CPU_EDX28, "ht"},  {OS_CPU_EDX18, "pn"}, {OS_CPU_3DNOW, "3dnow"}};
    // A bit must be set exactly when the kernel lists the flag, so an extra bit fails as much as a
    // missing one. "pni" is the kernel's name for SSE3.
    for (const auto& f : features)
        EXPECT_EQ((r.cpuFeatures & f.bit) != 0, flags.count(f.flag) != 0) << f.flag;

    const u32 family = std::stoul(CpuInfoField("cpu family"));
    const u32 model = std::stoul(CpuInfoField("model"));
    EXPECT_EQ(r.cpuSignature & 0xF, std::stoul(CpuInfoField("stepping")));
    // The kernel prints family and model with their extended parts added, while these fields hold
    // four bits each: family 23 appears here as 15, model 85 (0x55) as 5.
    EXPECT_EQ((r.cpuSignature >> 8) & 0xF, family >= 15 ? 15u : family);
    EXPECT_EQ((r.cpuSignature >> 4) & 0xF, model & 0xF);

    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    meminfo >> key >> kb;
    ASSERT_EQ(key, "MemTotal:");
    // Half a MiB is added before the shift to round to the nearest: 1535 kB gives 1, 1536 kB gives
    // 2.
    const u64 mb = (kb * 1024 + (1ull << 19)) >> 20;
    EXPECT_EQ(r.memoryMb, mb > 0xFFFF ? 0xFFFF : mb);

    if (r.cpuFeatures & OS_CPU_TSC) {
        EXPECT_GT(r.cpuMhz, 100);
    }
    EXPECT_GE(r.processors, 1);
    EXPECT_EQ(r.flags, u32(OS_SYSINFO_NO_CONNECTION_CHECK | OS_SYSINFO_NO_DRIVE_CHECK));
    EXPECT_STREQ(r.soundName, "A very long sound devic");  // cut, terminated
    EXPECT_STREQ(r.soundType, "Type");
    // The third number takes the lowest bits, the first starts at bit 4 and the second at bit 16,
    // which makes 0x20013.
    EXPECT_EQ(r.soundNumbers, 3u | ((1u | (2u << 12)) << 4));
}

TEST(OsSystemInfo, NarrowFieldsClampInsteadOfWrapping) {
    EXPECT_EQ(OsBytesToMb(0), 0);
    EXPECT_EQ(OsBytesToMb((1ull << 20) + (1ull << 19) - 1), 1);
    EXPECT_EQ(OsBytesToMb((1ull << 20) + (1ull << 19)), 2);
    EXPECT_EQ(OsBytesToMb(65535ull << 20), 0xFFFF);
    EXPECT_EQ(OsBytesToMb(64ull << 30), 0xFFFF);  // 64 GiB would wrap to 0
    EXPECT_EQ(OsClampByte(255), 255);
    EXPECT_EQ(OsClampByte(256), 255);
}

TEST(OsSystemInfo, GuidsAreRandomVersion4) {
    u8 a[16], b[16];
    ASSERT_EQ(OsCreateGuid(a), 1u);
    ASSERT_EQ(OsCreateGuid(b), 1u);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    // The version sits in byte 7, not 6, because the GUID's third field is stored low byte first.
    // The top two bits of byte 8 are the variant, binary 10.
    EXPECT_EQ(a[7] >> 4, 4);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
}

TEST(OsSystemInfo, CommandLineNamesThisProgram) {
    std::u16string line = OsGetCommandLine();
    EXPECT_NE(line.find(u"os_tests"), std::u16string::npos);
}
