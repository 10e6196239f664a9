// Any account or character record, and any local profile, is read or
// refused without a fault; whatever the store then holds writes records
// that read back whole.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/App/PrFake.h"

namespace {

// Writing needs no valid input, so a record that fails to read back means that the store accepted
// something it cannot represent. The failed assertion is what reports it to the fuzzer.
void Check(PrScope scope) {
    TArray<u8> rec;
    PrDataBuild(scope, &rec);
    ASSERT_MSG(PrDataRead(scope, rec.Count(), rec.Ptr()) == 1, "a written record reads back");
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    PrFake fake;
    PrLoad();
    PrSetFlag(0, 1);
    PrSetValue(17, 3);
    PrSetString(1, u"order");
    // -300 does not fit in a byte, which brings the long placement form into the seeds.
    const PrPlacement p = {PR_PLACEMENT_LEFT, -300, 5, 40, 7};
    PrSetPlacement(60, &p);
    for (PrScope scope : {PR_SCOPE_ACCOUNT, PR_SCOPE_CHARACTER}) {
        TArray<u8> rec;
        PrDataBuild(scope, &rec);
        // The scope's number doubles as the mode byte that the fuzz entry point reads first.
        seeds->push_back(std::string(1, char(scope)) + std::string(reinterpret_cast<const char*>(rec.Ptr()), rec.Count()));
    }
    // These strings contain zero bytes, so their lengths are given; otherwise they would end at
    // the first zero.
    seeds->push_back(std::string("\0\1\0f\0\0k\1\3\x77", 10));
    seeds->push_back(std::string("\0\3\0s\2a\0\0\0w\1\x80\x61\1\2\3\4", 17));
    seeds->push_back(std::string("\1\2\0\7\1\2", 6));
    seeds->push_back(std::string("\1\4\0f\x40\0\0\0w\1\3\x60\1\2\3\4", 16));
    seeds->push_back("\2[Prefs]\r\nUiScale=9\r\nVolMusic=101\r\nEmail=a@b\r\nLanguage=0x11\r\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    PrFake fake;
    // Mode 0 loads an account record, 1 a character record and 2 a profile text.
    const u32 mode = data[0] % 3;
    if (mode == 2) {
        std::u16string text;
        for (size_t i = 1; i < size; ++i)
            text += char16_t(data[i]);
        // Must come before PrLoad, which reads the profile.
        fake.SetProfileText(text);
    }
    PrLoad();
    if (mode < 2) {
        // An exact-size copy, so that any read past the end shows.
        std::vector<u8> rec(data + 1, data + size);
        if (mode == 0)
            PrLoadAccountRecord(u32(rec.size()), rec.empty() ? nullptr : rec.data());
        else
            PrLoadCharacterRecord(u32(rec.size()), rec.empty() ? nullptr : rec.data());
    }
    Check(PR_SCOPE_ACCOUNT);
    Check(PR_SCOPE_CHARACTER);
    for (u32 i = 0; i < PR_CHOICE_COUNT; ++i)
        (void)PrGetChoice(i);
    PrSetValue(24, 33);
    // Flips the flag so that the flush has a real account change to save.
    PrSetFlag(0, PrGetFlag(0) ? 0 : 1);
    PrFlush();
    return 0;
}
