/*
 * Checks DxCompatLookup in two ways: against the rows of a text table read at run time, and
 * against a few hand-picked adapters. The first argument selects the numbering; the calls here
 * pair true with 2 and false with 1. The table test compares flags, details and vendor name, while
 * the named cases also pin the chip class.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Engine/Dx8/DxCompat.h"

namespace {

// Casts each unit to char, so just ASCII names come through unchanged. An empty name becomes "-"
// because the %31s of the table scan cannot match an empty word.
std::string Utf8(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out += char(*s);
    return out.empty() ? "-" : out;
}

// Every line of the script's table, in both numberings.
TEST(DxCompat, AgreesWithTheIndependentTable) {
    FILE* f = std::fopen(DX_COMPAT_TABLE, "r");
    ASSERT_NE(f, nullptr);
    unsigned vendor, device, word, f9, a9, b9, f8, a8, b8;
    unsigned long long driver;
    char name[32];
    u32 lines = 0, failures = 0;
    // The loop ends at the first line that does not give all eleven fields, so a malformed line
    // looks like the end of the file; the line count checked below catches an early stop.
    while (std::fscanf(f, "%x %x %x %llx | %x %x %x | %x %x %x | %31s", &vendor, &device, &word, &driver,
                       &f9, &a9, &b9, &f8, &a8, &b8, name) == 11) {
        ++lines;
        DxCompatInfo n, o;
        DxCompatLookup(true, vendor, device, word, driver, 2, &n);
        DxCompatLookup(false, vendor, device, word, driver, 1, &o);
        bool ok = n.flags == f9 && n.detailA == a9 && n.detailB == b9 && o.flags == f8 && o.detailA == a8 &&
                  o.detailB == b8 && Utf8(n.vendorName) == name && Utf8(o.vendorName) == name;
        // Each mismatch is counted, but only the first ten are printed.
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << std::hex << "vendor " << vendor << " device " << device << " word " << word
                          << " driver " << driver << ": " << n.flags << "/" << o.flags << " want " << f9
                          << "/" << f8;
    }
    std::fclose(f);
    EXPECT_GT(lines, 10000u);
    EXPECT_EQ(failures, 0u);
}

struct Named {
    const char* what;
    u32 vendor, device, word;
    u64 driver;
    u32 chip, flags9;
};

TEST(DxCompat, NamedAdapters) {
    const Named cases[] = {
        {"GeForce FX, XP, 5670", 0x10DE, 0x0322, 0x0105, DxDriverVersion(6, 14, 10, 5670), 47, 0x1400209},
        {"Intel 0x2582, XP", 0x8086, 0x2582, 0x0105, DxDriverVersion(6, 14, 10, 4000), 30, 0x140000C1},
        {"ATI 0x5960, 98, 4.14.1.600", 0x1002, 0x5960, 0x0A04, DxDriverVersion(4, 14, 1, 600), 19, 0x30801},
        {"0x4337 in two ranges", 0x1002, 0x4337, 0x0106, DxDriverVersion(7, 0, 0, 0), 10, 0x1},
        {"0x031A under an earlier row", 0x10DE, 0x031A, 0x0106, DxDriverVersion(7, 0, 0, 0), 46, 0x1000001},
        {"top driver version", 0x10DE, 0x0001, 0x0106, ~u64(0), 0, 0x1000001},
    };
    for (const Named& c : cases) {
        DxCompatInfo info;
        DxCompatLookup(true, c.vendor, c.device, c.word, c.driver, 2, &info);
        EXPECT_EQ(info.chipClass, c.chip) << c.what;
        EXPECT_EQ(info.flags, c.flags9) << c.what;
    }
    // The older numbering of the first example, without the every-adapter bit.
    DxCompatInfo old;
    // Against 0x1400209 above, bit 0x1 is gone, 0x1000000 and 0x400000 are one place lower, and
    // 0x8 and 0x200 stay.
    DxCompatLookup(false, 0x10DE, 0x0322, 0x0105, DxDriverVersion(6, 14, 10, 5670), 1, &old);
    EXPECT_EQ(old.flags, 0x800000u | 0x8 | 0x200 | 0x200000);
    // Every system of the old consumer family on the newer back end.
    for (u32 word : {0x0004u, 0x0A04u, 0x5A04u}) {
        DxCompatInfo info;
        DxCompatLookup(true, 0x1234, 0x1, word, 0, 2, &info);
        EXPECT_EQ(info.flags, 0x10801u) << word;
        DxCompatLookup(false, 0x1234, 0x1, word, 0, 1, &info);
        EXPECT_EQ(info.flags, 0u) << word;
    }
}

}  // namespace
