// Any bytes as an id list or as a manifest cache file: the decoder and the
// cache reader refuse what is malformed without a fault, and what they take
// comes back the same through the writer (ids re-encoded, the cache written
// and read again). The first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Mission/MsCli.h"

namespace {

// Aborting, rather than returning an error, is what makes the fuzzer record the input as a crash
// and keep it.
void Fail(const char* what) {
    std::fprintf(stderr, "manifest fuzz: %s\n", what);
    std::abort();
}

// The encoder the tool uses, for the round trip.
std::vector<u8> Encode(const TArray<u32>& ids) {
    // Each id after the first is stored as its distance from the one before, in the shortest of
    // three forms. An empty list gives no bytes at all, not a zero count.
    std::vector<u8> out;
    if (!ids.Count())
        return out;
    auto put = [&](u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            out.push_back(u8(v >> (8 * i)));
    };
    // The count field has 16 bits, so a longer list writes 0xFFFF there and still encodes all its
    // ids below.
    put(ids.Count() > 0xFFFF ? 0xFFFF : ids.Count(), 2);
    put(ids[0], 4);
    for (u32 i = 1; i < ids.Count(); ++i) {
        // Unsigned subtraction wraps, so a repeated id (0) or a smaller one (a huge delta) takes
        // the 32-bit form and still decodes exactly.
        const u32 delta = ids[i] - ids[i - 1];
        // One byte 0 to 253 covers deltas 1 to 254; marker 254 with 16 bits covers 255 to 65790. A
        // delta of 256 is written as 254, 1, 0.
        if (delta >= 1 && delta <= 254) {
            out.push_back(u8(delta - 1));
        } else if (delta >= 255 && delta <= 255 + 0xFFFF) {
            out.push_back(254);
            put(delta - 255, 2);
        } else {
            out.push_back(255);
            put(delta, 4);
        }
    }
    return out;
}

void IdList(const u8* data, u32 size) {
    TArray<u32> ids;
    if (!MsCliManDecodeIdList(data, size, &ids)) {
        if (ids.Count())
            Fail("a refused list left ids");
        return;
    }
    // The first id costs six bytes and a later one at least one, so a longer result would mean ids
    // made from nothing.
    if (ids.Count() > size)
        Fail("more ids than bytes");
    const std::vector<u8> again = Encode(ids);
    TArray<u32> back;
    if (!MsCliManDecodeIdList(again.data(), u32(again.size()), &back) || back.Count() != ids.Count() ||
        (ids.Count() && std::memcmp(back.Ptr(), ids.Ptr(), ids.Count() * 4)))
        Fail("ids do not survive the encoder");
}

void CacheFile(const u8* data, u32 size) {
    static MsCliManifestCache cache, again;
    // A non-zero pattern exposes a write made before a refusal. Since the second cache starts as
    // zeros, a field the parser leaves unset also differs between the two.
    std::memset(&cache, 0xA5, sizeof cache);
    const MsCliManifestCache before = cache;
    if (!MsCliManCacheParse(data, size, &cache)) {
        if (std::memcmp(&cache, &before, sizeof cache))
            Fail("a refused file changed the cache");
        return;
    }
    TArray<u8> bytes;
    MsCliManCacheWrite(cache, &bytes);
    std::memset(&again, 0, sizeof again);
    if (!MsCliManCacheParse(bytes.Ptr(), bytes.Count(), &again) || again.time != cache.time ||
        std::memcmp(again.seen, cache.seen, sizeof cache.seen) ||
        std::memcmp(again.versions, cache.versions, sizeof cache.versions))
        Fail("a cache does not survive the writer");
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Reader byte 0, count 3, first id 10, then deltas 1 and 255 + 1: the ids 10, 11 and 267.
    seeds->push_back(std::string("\0\x03\0\x0a\0\0\0\0\xfe\x01\0", 11));
    seeds->push_back(std::string("\0\x02\0\xff\xff\xff\xff\xff\x05\0\0\0\xfd", 13));
    MsCliManifestCache cache{};
    cache.time = 0x01DC000012345678ull;
    cache.seen[3] = 0x81;
    cache.versions[876] = 7;
    TArray<u8> bytes;
    MsCliManCacheWrite(cache, &bytes);
    seeds->push_back("\1" + std::string(reinterpret_cast<const char*>(bytes.Ptr()), bytes.Count()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no reader to pick; the upper bound keeps the casts to u32
    // exact.
    if (size == 0 || size > 0xFFFFFF)
        return 0;
    if (data[0] & 1)
        CacheFile(data + 1, u32(size - 1));
    else
        IdList(data + 1, u32(size - 1));
    return 0;
}
