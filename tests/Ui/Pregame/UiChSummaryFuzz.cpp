// The summary decoder on any size and bytes: no crash, no fatal assertion; a
// decoded record encodes to a blob of its own size that decodes again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Ui/Pregame/UiChSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Byte 0 skews the claimed size away from the bytes at hand; the reader
    // gets a 64-byte buffer as the character record holds.
    const u32 claimed = data[0] < 0xC0 ? u32(size - 1) : u32(data[0]) - 0xC0 + 40;
    u8 blob[64] = {};
    std::memcpy(blob, data + 1, size - 1 < 64 ? size - 1 : 64);
    UiChSummary s;
    UiChSummaryInit(&s);
    u32 converted = 0;
    if (!UiChSummaryDecode(&s, claimed, blob, &converted))
        return 0;
    if (s.items.Count() > UI_CH_SUMMARY_MAX_ITEMS || s.campaign > 15 || s.level > 31)
        __builtin_trap();
    TArray<u8> again;
    UiChSummaryEncode(&s, &again);
    if (again.Count() != UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * s.items.Count())
        __builtin_trap();
    UiChSummary t;
    UiChSummaryInit(&t);
    if (!UiChSummaryDecode(&t, again.Count(), again.Ptr(), nullptr) || t.appearance != s.appearance)
        __builtin_trap();
    return 0;
}
