// Fuzz target: terrain layer files. Byte 0 even: the trailer reader over the
// rest; odd: the bloat, whose output must read back.
#include "Engine/Image/ImgBlt.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "tests/Engine/Terrain/TrnFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgConvRegisterAll();
    std::vector<std::string> files;
    TrnFuzzSeedFiles(&files, "layer-");
    for (const std::string& f : files) {
        seeds->push_back("\x01" + f);
        TArray<u8> out;
        if (TrnTexFileBloat(f.data(), u32(f.size()), &out))
            seeds->push_back("\x00" + std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count()));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    ImgConvRegisterAll();
    std::vector<uint8_t> in = TrnFuzzExact(data + 1, size - 1);
    const u8* bytes = in.empty() ? nullptr : in.data();
    TrnTexFileRecord record;
    TrnTexFileRecordInit(&record, u"fuzz");
    if (data[0] & 1) {
        TArray<u8> out;
        if (TrnTexFileBloat(bytes, u32(in.size()), &out)) {
            if (TrnTexFileRead(&record, out.Ptr(), out.Count()) != 1)
                __builtin_trap();
        } else if (out.Count() != 0) {
            __builtin_trap();
        }
    } else {
        const i32 read = TrnTexFileRead(&record, bytes, u32(in.size()));
        // Only a whole read gives images; a refused one leaves the record alone.
        if ((read == 1) != (record.main != nullptr) || (read == 1 && !record.low))
            __builtin_trap();
    }
    TrnTexFileRecordRelease(&record);
    return 0;
}
