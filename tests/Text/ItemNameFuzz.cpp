// Random item types, flags, values and modifier lists composed into names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Text/ItemName.h"

namespace {

// Reads four bytes, highest first, and fills up with zeros once the input ends, so short inputs
// still work: the bytes 01 02 give 0x01020000.
u32 Take(const uint8_t* data, size_t size, size_t* at) {
    u32 v = 0;
    for (u32 k = 0; k < 4; ++k)
        v = (v << 8) | (*at < size ? data[(*at)++] : 0);
    return v;
}

// Aborts on malformed coded text, which the fuzzer records as a crash. An empty array passes just
// where the caller allows it, as for the description.
void Check(const TArray<TextWord>& a, bool mayBeEmpty) {
    if (mayBeEmpty && !a.Count())
        return;
    if (!TextIsValidCoded(a.Ptr()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up once, at the first input, and kept for the whole run.
    static PropContext* ctx = [] {
        TextRegisterSlot();
        PropContext* c = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(c);
        return c;
    }();
    (void)ctx;
    static ItemNameComposer composer;
    size_t at = 0;
    const u32 head = Take(data, size, &at);
    // Bit 0x40 picks types 0 to 63; without it, bit 7 also counts and gives 128 to 191.
    const u32 type = head & 0x40 ? head & 0x3F : head & 0xFF;
    const u32 request = Take(data, size, &at);
    const u32 flags = Take(data, size, &at);
    const u32 value = Take(data, size, &at) & 0xFFFFF;
    const u32 extra = Take(data, size, &at);
    std::vector<u32> mods;
    while (at < size) {
        // An odd word gets a new id in bits 20 to 29, either 0 to 139 or 510 to 649; even words
        // keep their random id.
        u32 w = Take(data, size, &at);
        // Mostly known ids, so the handlers are reached.
        if (w & 1)
            w = (w & ~(0x3FFu << 20)) | (((w >> 20) % 140 + ((w & 2) ? 510 : 0)) << 20);
        mods.push_back(w);
    }
    TArray<TextWord> name, single, desc;
    ItemNameCompose(&composer, TextEncodeId(head >> 8), (head >> 24) & 0x7, type, 0, request,
                    flags, value, extra, u32(mods.size()), mods.data(), &name, &single, &desc);
    Check(name, false);
    Check(single, false);
    Check(desc, true);
    // The results are ignored; these calls just have to survive odd values.
    ItemUpgradeFits(request, type, flags, head & 1);
    ItemTypeMatches(request & 0xFF, type);
    ItemTypeSlotMask(type);
    TextBuffersRecycle();
    return 0;
}
