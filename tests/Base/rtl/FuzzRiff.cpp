// Chunked files are outside data: any bytes must open cleanly or be refused,
// and what opens must serialise to a file that reads back the same.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Riff.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

std::string Chunk(uint32_t id, const std::string& data) {
    std::string s(8, '\0');
    uint32_t size = uint32_t(data.size());
    std::memcpy(&s[0], &id, 4);
    std::memcpy(&s[4], &size, 4);
    return s + data;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string head = std::string("fflt") + char(2);
    seeds->push_back(head);
    seeds->push_back(head + Chunk(1, "one") + Chunk(2, "") + Chunk(3, "three"));
    seeds->push_back(head + Chunk(1, "one") + Chunk(1, "again") + Chunk(9, std::string(40, 'x')));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    // The reader reads exactly the given bytes: a copy the sanitizer bounds.
    std::vector<uint8_t> input(data, data + size);
    const uint8_t* bytes = input.empty() ? nullptr : input.data();
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER | RIFF_FLAG_WRITABLE, uint32_t(size), bytes);
    Check((riff != nullptr) == (size >= 5 && std::memcmp(data, "fflt", 4) == 0 && data[4] <= 8));
    if (!riff)
        return 0;
    // Borrow the chunk named by the first id in the input, then rewrite it.
    uint32_t id = 0;
    if (size >= 9)
        std::memcpy(&id, data + 5, 4);
    uint32_t n = 0;
    if (RiffChunkLock(riff, id, &n))
        RiffChunkUnlock(riff, id);
    TArray<u8>* w = RiffChunkBeginWrite(riff, id);
    for (uint32_t i = 0; i < n % 17; ++i)
        w->Push(u8(i));
    RiffChunkEndWrite(riff, id);

    TArray<u8> first;
    RiffWrite(riff, &first);
    Check(first.Count() == RiffGetTotal(riff));
    HRiff again = RiffOpen(0, first.Count(), first.Ptr());
    Check(again != nullptr);
    TArray<u8> second;
    RiffWrite(again, &second);
    Check(second.Count() == first.Count() && std::memcmp(second.Ptr(), first.Ptr(), first.Count()) == 0);
    RiffClose(again);
    RiffClose(riff);
    return 0;
}
