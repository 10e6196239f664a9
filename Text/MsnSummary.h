#pragma once
// Character summaries: a small versioned little-endian record of a
// character's appearance and visible equipment. Versions 3 to 5 are read by
// upgrading them to version 6.
#include "Base/rtl/Array.h"

constexpr u32 MSN_SUMMARY_VERSION = 6;
constexpr u32 MSN_SUMMARY_MAX_ITEMS = 5;
constexpr u32 MSN_SUMMARY_HEADER = 37;
constexpr u32 MSN_SUMMARY_ITEM = 5;

struct MsnSummary {
    u32 a;
    u32 f0;  // 4 bits
    u32 b, c, d, e;
    u32 count;  // 0-5
    u16 p[MSN_SUMMARY_MAX_ITEMS];
    u16 q[MSN_SUMMARY_MAX_ITEMS];
    u8 r[MSN_SUMMARY_MAX_ITEMS];
    u32 f1;  // 5 bits
    u32 g;   // 16 bits
    u32 h;
    u32 f2;  // 1 bit
    u32 f3;  // 4 bits
    u32 f4;  // 1 bit
};

// Appends the version-6 blob; fields are cut to their widths.
void MsnSummaryWrite(const MsnSummary& record, TArray<u8>* out);
// 1 and the record when the blob is valid, else 0. `upgraded` tells whether
// the blob was of an older version.
int MsnSummaryRead(u32 size, const u8* blob, MsnSummary* record, bool* upgraded);
