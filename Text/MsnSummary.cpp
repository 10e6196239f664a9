/*
 * Packs a mission summary into a versioned little-endian byte blob and reads it back.
 * MsnSummaryWrite produces the current version, while MsnSummaryRead first sends older blobs
 * through a chain of one-version upgrades and then decodes the result with the same offsets. The
 * offsets and flag bits are shared by writer, reader and upgrades, so a layout change needs a new
 * version and a new upgrade step.
 */
#include "Text/MsnSummary.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BitIo.h"

namespace {

// Byte offsets from the start of the blob, whose first two bytes hold the version. The words b to
// e follow each other from kOffB.
constexpr u32 kOffG = 2, kOffH = 4, kOffA = 8, kOffB = 12, kOffFlags = 28, kOffCount = 32,
              kOffReserved = 33;
constexpr u32 kV3Header = 33;
constexpr u32 kOldItem = 4;
constexpr u32 kF4Bit = 1u << 14;

// These helpers work byte by byte, so blobs need no alignment and do not depend on the host's byte
// order.
u32 Get16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}
u32 Get32(const u8* p) {
    return Get16(p) | Get16(p + 2) << 16;
}
void Put16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void Put32(u8* p, u32 v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Clears the whole buffer, so bytes that an upgrade does not copy read as zero.
u8* Resize(TArray<u8>* out, u32 size) {
    out->SetCount(size);
    std::memset(out->Ptr(), 0, size);
    return out->Ptr();
}

// Version 3 items start right after the count byte, so they move up to the longer header. The low
// 14 flag bits, f0 to f3, are rebuilt: f0 becomes 2 when bits 20-23 of a hold 7 or 8, otherwise 1,
// and the rest become 0.
int Upgrade3To4(u32 size, const u8* data, void*, TArray<u8>* out) {
    if (size <= 36)
        return 0;
    u32 n = data[kOffCount];
    if (n >= 6 || size < kV3Header + kOldItem * n)
        return 0;
    u8* o = Resize(out, MSN_SUMMARY_HEADER + kOldItem * n);
    std::memcpy(o, data, kV3Header);
    Put16(o, 4);
    std::memcpy(o + MSN_SUMMARY_HEADER, data + kV3Header, kOldItem * n);
    u32 race = (Get32(data + kOffA) >> 20) & 0xF;
    u32 flags = Get32(data + kOffFlags) & ~0x3FFFu;
    Put32(o + kOffFlags, flags | (race == 7 || race == 8 ? 2 : 1));
    return 1;
}

// The layout stays the same; the step only sets f4. The item count is left for the next step to
// check.
int Upgrade4To5(u32 size, const u8* data, void*, TArray<u8>* out) {
    if (size < MSN_SUMMARY_HEADER)
        return 0;
    u8* o = Resize(out, size);
    std::memcpy(o, data, size);
    Put16(o, 5);
    Put32(o + kOffFlags, Get32(o + kOffFlags) | kF4Bit);
    return 1;
}

// Widens the items. The four old bytes are p and q, and r comes out as 0 from the cleared buffer.
int Upgrade5To6(u32 size, const u8* data, void*, TArray<u8>* out) {
    if (size < MSN_SUMMARY_HEADER)
        return 0;
    u32 n = data[kOffCount];
    if (n > MSN_SUMMARY_MAX_ITEMS || u64(size) < MSN_SUMMARY_HEADER + u64(kOldItem) * n)
        return 0;
    u8* o = Resize(out, MSN_SUMMARY_HEADER + MSN_SUMMARY_ITEM * n);
    std::memcpy(o, data, MSN_SUMMARY_HEADER);
    Put16(o, 6);
    for (u32 i = 0; i < n; ++i)
        std::memcpy(o + MSN_SUMMARY_HEADER + MSN_SUMMARY_ITEM * i,
                    data + MSN_SUMMARY_HEADER + kOldItem * i, kOldItem);
    return 1;
}

// Indexed by the version a step starts from. Versions 0-2 have no step.
const RecordUpgradeFn kUpgrades[MSN_SUMMARY_VERSION] = {
    nullptr, nullptr, nullptr, Upgrade3To4, Upgrade4To5, Upgrade5To6,
};

}  // namespace

void MsnSummaryWrite(const MsnSummary& s, TArray<u8>* out) {
    ASSERT(out && s.count <= MSN_SUMMARY_MAX_ITEMS);
    // Appends to out and keeps what is already there.
    u32 start = out->Count();
    u32 size = MSN_SUMMARY_HEADER + MSN_SUMMARY_ITEM * s.count;
    out->SetCount(start + size);
    u8* o = out->Ptr() + start;
    std::memset(o, 0, size);
    Put16(o, MSN_SUMMARY_VERSION);
    Put16(o + kOffG, s.g);
    Put32(o + kOffH, s.h);
    Put32(o + kOffA, s.a);
    const u32 words[4] = {s.b, s.c, s.d, s.e};
    for (u32 i = 0; i < 4; ++i)
        Put32(o + kOffB + 4 * i, words[i]);
    // Each field is masked before shifting, so an oversized value cannot spill into its neighbour.
    // With f0 = 2, f1 = 3, f4 = 1 and the others 0 the word is 0x4032.
    u32 flags = (s.f0 & 0xF) | (s.f1 & 0x1F) << 4 | (s.f2 & 1) << 9 | (s.f3 & 0xF) << 10 |
                (s.f4 & 1) << 14;
    Put32(o + kOffFlags, flags);
    o[kOffCount] = u8(s.count);
    Put32(o + kOffReserved, 0);
    for (u32 i = 0; i < s.count; ++i) {
        u8* item = o + MSN_SUMMARY_HEADER + MSN_SUMMARY_ITEM * i;
        Put16(item, s.p[i]);
        Put16(item + 2, s.q[i]);
        item[4] = s.r[i];
    }
}

// Returns 1 on success and 0 for a short, newer or malformed blob, leaving record untouched in
// that case. The upgraded flag is set before the final checks, so rely on it only after a 1.
int MsnSummaryRead(u32 size, const u8* blob, MsnSummary* record, bool* upgraded) {
    ASSERT(record && (blob || size == 0));
    if (upgraded)
        *upgraded = false;
    if (size < 2)
        return 0;
    u32 version = Get16(blob);
    if (version > MSN_SUMMARY_VERSION)
        return 0;
    // Holds the upgraded bytes that data then points into, so it must live until decoding is done.
    TArray<u8> scratch;
    const u8* data = blob;
    if (version < MSN_SUMMARY_VERSION) {
        if (RecordUpgrade(size, blob, version, MSN_SUMMARY_VERSION, kUpgrades, nullptr, &scratch) !=
            MSN_SUMMARY_VERSION)
            return 0;
        data = scratch.Ptr();
        size = scratch.Count();
        if (upgraded)
            *upgraded = true;
    }
    if (size < MSN_SUMMARY_HEADER)
        return 0;
    // Checked after upgrading, so old and current blobs pass the same test. The count is bounded
    // first, as it indexes the fixed item arrays; extra trailing bytes are accepted.
    u32 n = data[kOffCount];
    if (n > MSN_SUMMARY_MAX_ITEMS || size < MSN_SUMMARY_HEADER + MSN_SUMMARY_ITEM * n)
        return 0;
    MsnSummary& s = *record;
    s = MsnSummary{};
    s.g = Get16(data + kOffG);
    s.h = Get32(data + kOffH);
    s.a = Get32(data + kOffA);
    s.b = Get32(data + kOffB);
    s.c = Get32(data + kOffB + 4);
    s.d = Get32(data + kOffB + 8);
    s.e = Get32(data + kOffB + 12);
    u32 flags = Get32(data + kOffFlags);
    s.f0 = flags & 0xF;
    s.f1 = (flags >> 4) & 0x1F;
    s.f2 = (flags >> 9) & 1;
    s.f3 = (flags >> 10) & 0xF;
    s.f4 = (flags >> 14) & 1;
    s.count = n;
    for (u32 i = 0; i < n; ++i) {
        const u8* item = data + MSN_SUMMARY_HEADER + MSN_SUMMARY_ITEM * i;
        s.p[i] = u16(Get16(item));
        s.q[i] = u16(Get16(item + 2));
        s.r[i] = item[4];
    }
    return 1;
}
