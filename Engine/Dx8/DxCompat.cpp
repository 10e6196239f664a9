/*
 * Turns adapter ids, an OS version word and a driver version into compatibility flags and two
 * detail levels. DxCompatLookup drives it: it first reduces the raw ids to small class numbers,
 * then runs every rule row against those classes and the driver version, and finally picks the
 * detail levels by chip class. The tables are constant and nothing is kept between calls. Flags
 * are collected in the Dx9 numbering and translated for the Dx8 back end only at the end, so a new
 * rule is always written with Dx9 bits.
 */
#include "Engine/Dx8/DxCompat.h"

namespace {

// Both device bounds are inclusive. Ranges may overlap, so row order matters: device 0x0324 of
// vendor 0x10DE lies in a class 47 and a class 48 range and gets 47, because that row comes first.
struct ChipRow {
    u16 vendor, low, high;
    u8 chip;
};

// Tried in order; the first row of the vendor containing the device wins.
constexpr ChipRow kChips[] = {
    {0x121A, 0x0003, 0x0004, 1}, {0x121A, 0x0005, 0x0005, 2}, {0x121A, 0x0007, 0x0007, 3},
    {0x121A, 0x0009, 0x0009, 4},
    {0x3D3D, 0x0004, 0x0005, 5}, {0x3D3D, 0x1004, 0x1004, 5}, {0x3D3D, 0x0007, 0x0007, 6},
    {0x3D3D, 0x0009, 0x0009, 6}, {0x3D3D, 0x0100, 0x0100, 6}, {0x3D3D, 0x0301, 0x0301, 6},
    {0x3D3D, 0x3D04, 0x3D07, 6}, {0x3D3D, 0x000A, 0x000A, 7},
    {0x1002, 0x4742, 0x4750, 8}, {0x1002, 0x4C47, 0x4C54, 8},
    {0x1002, 0x5041, 0x5058, 9}, {0x1002, 0x5245, 0x534E, 9}, {0x1002, 0x4C46, 0x4C46, 9},
    {0x1002, 0x4335, 0x4337, 10},
    {0x1002, 0x4337, 0x4337, 11}, {0x1002, 0x4C59, 0x4C5A, 11},
    {0x1002, 0x4C57, 0x4C57, 12},
    {0x1002, 0x4237, 0x4237, 13}, {0x1002, 0x4437, 0x4437, 13}, {0x1002, 0x5159, 0x515A, 13},
    {0x1002, 0xCAB3, 0xCAB3, 13},
    {0x1002, 0x5144, 0x5144, 14},
    {0x1002, 0x5157, 0x5157, 15},
    {0x1002, 0x4242, 0x4242, 16}, {0x1002, 0x5148, 0x5155, 16},
    {0x1002, 0x4966, 0x496F, 17}, {0x1002, 0x4C64, 0x4C64, 17}, {0x1002, 0x4C66, 0x4C66, 17},
    {0x1002, 0x4C67, 0x4C6F, 17},
    {0x1002, 0x514D, 0x516D, 18}, {0x1002, 0x5833, 0x5838, 18}, {0x1002, 0x7834, 0x7834, 18},
    {0x1002, 0x5960, 0x5964, 19}, {0x1002, 0x5940, 0x5942, 19}, {0x1002, 0x5D44, 0x5D44, 19},
    {0x1002, 0x5C41, 0x5C41, 19}, {0x1002, 0x5C43, 0x5C43, 19}, {0x1002, 0x5C61, 0x5C63, 19},
    {0x1002, 0x4150, 0x4152, 20},
    {0x1002, 0x4E44, 0x4E45, 21}, {0x1002, 0x4E64, 0x4E65, 21}, {0x1002, 0x4E50, 0x4E50, 21},
    {0x1002, 0x4148, 0x4148, 22}, {0x1002, 0x4168, 0x4168, 22}, {0x1002, 0x4E48, 0x4E49, 22},
    {0x1002, 0x4E4A, 0x4E4B, 22}, {0x1002, 0x4E68, 0x4E6B, 22},
    {0x1002, 0x5B60, 0x5B60, 23}, {0x1002, 0x5B70, 0x5B70, 23}, {0x1002, 0x5B64, 0x5B64, 23},
    {0x1002, 0x5B74, 0x5B74, 23},
    {0x1002, 0x3E50, 0x3E50, 24}, {0x1002, 0x3E70, 0x3E70, 24}, {0x1002, 0x3E54, 0x3E54, 24},
    {0x1002, 0x3E74, 0x3E74, 24},
    {0x1002, 0x4A48, 0x4A4E, 25}, {0x1002, 0x4A68, 0x4A6E, 25}, {0x1002, 0x5548, 0x5554, 25},
    {0x1002, 0x5568, 0x5568, 25},
    {0x8086, 0x7800, 0x7800, 26}, {0x8086, 0x7120, 0x712A, 27}, {0x8086, 0x1132, 0x1132, 28},
    {0x8086, 0x2562, 0x2562, 29},
    {0x8086, 0x2582, 0x2582, 30}, {0x8086, 0x2782, 0x2782, 30}, {0x8086, 0x2592, 0x2592, 30},
    {0x8086, 0x2792, 0x2792, 30},
    {0x8086, 0x2772, 0x2772, 31}, {0x8086, 0x2776, 0x2776, 31}, {0x8086, 0x27A2, 0x27A2, 31},
    {0x8086, 0x27A6, 0x27A6, 31}, {0x8086, 0x2972, 0x2973, 31},
    {0x8086, 0x29A2, 0x29A3, 32}, {0x8086, 0x2A02, 0x2A03, 32}, {0x8086, 0x2992, 0x2993, 32},
    {0x102B, 0x1000, 0x1001, 33}, {0x102B, 0x0520, 0x0521, 34}, {0x102B, 0x0525, 0x0525, 35},
    {0x102B, 0x1525, 0x1525, 36}, {0x102B, 0x1527, 0x1527, 37}, {0x102B, 0x2527, 0x2527, 37},
    {0x12D2, 0x0018, 0x0019, 38},
    {0x10DE, 0x0020, 0x0020, 39},
    {0x10DE, 0x0028, 0x002D, 40}, {0x10DE, 0x00A0, 0x00A0, 40}, {0x10DE, 0x002E, 0x002F, 40},
    {0x10DE, 0x0100, 0x010F, 41},
    {0x10DE, 0x0110, 0x011F, 42}, {0x10DE, 0x0150, 0x015F, 42}, {0x10DE, 0x0170, 0x0173, 42},
    {0x10DE, 0x0174, 0x017C, 45},
    {0x10DE, 0x0180, 0x018F, 42},
    {0x10DE, 0x0200, 0x020F, 43},
    {0x10DE, 0x0250, 0x025F, 44}, {0x10DE, 0x0280, 0x028F, 44},
    {0x10DE, 0x0300, 0x030F, 46}, {0x10DE, 0x0310, 0x031F, 46},
    {0x10DE, 0x0321, 0x0324, 47},
    {0x10DE, 0x0330, 0x0338, 46}, {0x10DE, 0x0341, 0x0343, 46},
    {0x10DE, 0x031A, 0x031B, 48}, {0x10DE, 0x0324, 0x032C, 48},
    {0x10DE, 0x014F, 0x014F, 49}, {0x10DE, 0x0221, 0x0221, 49}, {0x10DE, 0x00F3, 0x00F3, 49},
    {0x10DE, 0x0161, 0x0162, 49}, {0x10DE, 0x0167, 0x0167, 49}, {0x10DE, 0x0164, 0x0164, 49},
    {0x10DE, 0x00F1, 0x00F2, 50}, {0x10DE, 0x0140, 0x0148, 50},
    {0x10DE, 0x0040, 0x004E, 51}, {0x10DE, 0x00F0, 0x00F0, 51}, {0x10DE, 0x00F9, 0x00F9, 51},
    {0x10DE, 0x00C0, 0x00C1, 51}, {0x10DE, 0x00C2, 0x00C2, 51}, {0x10DE, 0x00C8, 0x00C8, 51},
    {0x10DE, 0x00C9, 0x00C9, 51},
    {0x10DE, 0x0091, 0x0092, 52}, {0x10DE, 0x0099, 0x0099, 52},
    {0x5333, 0x8A20, 0x8A21, 53}, {0x5333, 0x8A22, 0x8A23, 54}, {0x5333, 0x8C10, 0x8C12, 54},
    {0x5333, 0x9102, 0x9102, 55},
    {0x1039, 0x6300, 0x6300, 56},
};

// Several vendor ids may share one class, and rules test the class, not the id. Both 0x10DE and
// 0x12D2 map to 6, so a vendor-wide rule for class 6 covers chips of either.
struct VendorRow {
    u16 vendor;
    u8 vendorClass;
    const char16_t* name;
};
constexpr VendorRow kVendors[] = {
    {0x121A, 1, u""},      {0x3D3D, 2, u"3dlabs"}, {0x1002, 3, u"ati"},
    {0x8086, 4, u"intel"}, {0x102B, 5, u"matrox"}, {0x10DE, 6, u"nvidia"},
    {0x12D2, 6, u"nvidia"}, {0x5333, 7, u""},      {0x1039, 8, u"sis"},
    {0x1023, 9, u""},
};

// Inclusive bounds: a limit of y + 1 would wrap for the top version.
constexpr u64 kAnyLow = 0, kAnyHigh = ~u64(0);
// Rules compare packed versions as plain integers, which needs the first part to be the most
// significant. Subtracting 1 makes an exclusive bound: V(6, 0, 0, 0) - 1 matches everything below
// 6.0.0.0.
constexpr u64 V(u32 a, u32 b, u32 c, u32 d) { return DxDriverVersion(a, b, c, d); }

// A row applies when all its conditions hold. A class of 0 means any, so class 0 for unknown
// hardware cannot be targeted by a row. Rows with newerOnly set are skipped for the Dx8 back end.
struct RuleRow {
    u8 vendorClass, chipClass, osClass;
    bool newerOnly;
    u64 low, high;
    u32 flags;  // newer numbering
};

#define ANY kAnyLow, kAnyHigh
// The flags of all matching rows are combined, so row order has no effect and one chip can collect
// from several rows. Chip class 43 on OS class 5 with driver 6.14.10.7000 gets 0x1000000,
// 0x200000, 0x400 and 0x1, together 0x1200401.
constexpr RuleRow kRules[] = {
    {3, 8, 0, false, ANY, 0x8000},
    {3, 9, 0, false, ANY, 0x8000},
    {6, 38, 0, false, ANY, 0x20},
    {6, 0, 0, false, kAnyLow, V(6, 0, 0, 0) - 1, 0x4000},
    {6, 0, 0, false, V(4, 13, 1, 1240), V(4, 13, 1, 1240), 0x100},
    {6, 0, 0, false, V(5, 13, 1, 1240), V(5, 13, 1, 1240), 0x100},
    {6, 0, 0, false, kAnyLow, V(6, 13, 10, 4072) - 1, 0x800000},
    {6, 41, 0, false, ANY, 0x200000},
    {6, 42, 0, false, ANY, 0x200000},
    {6, 43, 0, false, ANY, 0x200000},
    {6, 43, 0, false, ANY, 0x400},
    {6, 41, 0, false, ANY, 0x1},
    {6, 42, 0, false, ANY, 0x1},
    {6, 43, 0, false, ANY, 0x1},
    {6, 44, 0, false, ANY, 0x1},
    {6, 0, 0, false, ANY, 0x1000000},
    {3, 13, 0, false, ANY, 0x10},
    {3, 14, 0, false, ANY, 0x10},
    {3, 15, 0, false, ANY, 0x10},
    {6, 46, 0, false, V(4, 14, 10, 5664), V(4, 14, 10, 5672), 0x8},
    {6, 46, 0, false, V(6, 14, 10, 5664), V(6, 14, 10, 5672), 0x8},
    {6, 47, 0, false, V(4, 14, 10, 5664), V(4, 14, 10, 5672), 0x8},
    {6, 47, 0, false, V(6, 14, 10, 5664), V(6, 14, 10, 5672), 0x8},
    {6, 48, 0, false, V(4, 14, 10, 5664), V(4, 14, 10, 5672), 0x8},
    {6, 48, 0, false, V(6, 14, 10, 5664), V(6, 14, 10, 5672), 0x8},
    {4, 0, 0, false, ANY, 0x80},
    {6, 0, 2, false, ANY, 0x2},
    {6, 0, 3, false, ANY, 0x2},
    {3, 13, 0, false, V(4, 14, 10, 6094), V(4, 14, 10, 6496), 0x40},
    {3, 13, 0, false, V(6, 14, 10, 6094), V(6, 14, 10, 6496), 0x40},
    {3, 10, 0, false, V(4, 14, 10, 6094), V(4, 14, 10, 6496), 0x40},
    {3, 10, 0, false, V(6, 14, 10, 6094), V(6, 14, 10, 6496), 0x40},
    {4, 27, 0, false, ANY, 0x1000},
    {6, 39, 0, false, ANY, 0x1000},
    {6, 40, 0, false, ANY, 0x1000},
    {6, 0, 0, false, V(4, 14, 10, 5664), V(4, 14, 10, 5672), 0x200},
    {6, 0, 0, false, V(6, 14, 10, 5664), V(6, 14, 10, 5672), 0x200},
    {3, 16, 0, false, ANY, 0x20000},
    {3, 17, 0, false, ANY, 0x20000},
    {3, 18, 0, false, ANY, 0x20000},
    {3, 19, 0, false, ANY, 0x20000},
    {4, 30, 0, false, ANY, 0x4000040},
    {4, 31, 0, false, ANY, 0x4000040},
    {4, 32, 0, false, ANY, 0x4000040},
    {4, 26, 0, false, ANY, 0x8000000},
    {4, 27, 0, false, ANY, 0x8000000},
    {4, 28, 0, false, ANY, 0x8000000},
    {4, 29, 0, false, ANY, 0x8000000},
    {4, 30, 0, false, ANY, 0x10000000},
    {4, 31, 0, false, ANY, 0x10000000},
    {4, 32, 0, false, ANY, 0x10000000},
    {3, 0, 1, false, V(4, 14, 1, 512), kAnyHigh, 0x10800},
    {3, 0, 2, false, V(4, 14, 1, 512), kAnyHigh, 0x10800},
    {3, 0, 3, false, V(4, 14, 1, 512), kAnyHigh, 0x10800},
    {0, 0, 1, true, ANY, 0x10800},
    {0, 0, 2, true, ANY, 0x10800},
    {0, 0, 3, true, ANY, 0x10800},
    {6, 0, 6, true, ANY, 0x2000},
    {3, 0, 0, false, V(4, 14, 10, 0), V(4, 14, 10, 9137), 0x400000},
    {3, 0, 0, false, V(6, 14, 10, 0), V(6, 14, 10, 6475), 0x400000},
    {6, 0, 0, false, V(4, 14, 10, 0), V(4, 14, 10, 6175), 0x400000},
    {6, 0, 0, false, V(6, 14, 10, 0), V(6, 14, 10, 6176), 0x400000},
};
#undef ANY
// Adding or removing a rule means changing this count too, which catches a row lost by accident.
static_assert(sizeof(kRules) / sizeof(kRules[0]) == 62);

// Chip class bounds are inclusive, and a and b become detailA and detailB. A class without a row,
// such as 18 or the unknown class 0, keeps the caller's default level.
struct LevelRow {
    u8 low, high, a, b;
};
// The last matching row wins.
constexpr LevelRow kLevels[] = {
    {13, 15, 1, 0}, {16, 17, 1, 1}, {19, 24, 1, 1}, {25, 25, 2, 2}, {26, 29, 0, 0},
    {30, 32, 1, 1}, {38, 42, 0, 0}, {43, 44, 1, 1}, {45, 45, 0, 1}, {46, 46, 1, 1},
    {47, 48, 0, 1}, {49, 49, 1, 1}, {50, 52, 2, 2},
};

// One flag in both numberings. A dx8 value of 0 means the flag has no Dx8 counterpart.
struct BitPair {
    u32 dx9, dx8;
};
// The numberings agree up to 0x1000. Dx8 has no place for 0x2000, so the higher flags listed sit
// one bit lower: 0x4000 becomes 0x2000, and a rule value of 0x10800 becomes 0x8800.
constexpr BitPair kDx8Bits[] = {
    {0x1, 0x1},           {0x2, 0x2},           {0x4, 0x4},           {0x8, 0x8},
    {0x10, 0x10},         {0x20, 0x20},         {0x40, 0x40},         {0x80, 0x80},
    {0x100, 0x100},       {0x200, 0x200},       {0x400, 0x400},       {0x800, 0x800},
    {0x1000, 0x1000},     {0x2000, 0},          {0x4000, 0x2000},     {0x8000, 0x4000},
    {0x10000, 0x8000},    {0x20000, 0x10000},   {0x40000, 0x20000},   {0x80000, 0x40000},
    {0x200000, 0x100000}, {0x400000, 0x200000}, {0x800000, 0x400000}, {0x1000000, 0x800000},
    {0x4000000, 0x2000000}, {0x8000000, 0x4000000}, {0x10000000, 0x8000000},
};

}  // namespace

// Translates bit by bit through the table. A bit without an entry is dropped silently, so a flag
// meant for both back ends needs a pair there.
u32 DxCompatToDx8(u32 dx9Flags) {
    u32 out = 0;
    for (const BitPair& p : kDx8Bits)
        if (dx9Flags & p.dx9)
            out |= p.dx8;
    return out;
}

// Only the low 16 bits count: the major version in the low byte and the minor in the next, as
// GetVersion returns them. 0x0105 is therefore 5.1 and gives class 5, while 0x0A04 is 4.10 and
// gives class 2. The match is exact, so a version not listed, such as 6.1 (0x0106), gives 0 and
// meets only rules for any OS.
u32 DxOsClass(u32 versionWord) {
    switch (versionWord & 0xFFFF) {
        case 0x0004: return 1;
        case 0x0A04: return 2;
        case 0x5A04: return 3;
        case 0x0005: return 4;
        case 0x0105: return 5;
        case 0x0006: return 6;
        default: return 0;
    }
}

// Returns 0 for an unlisted vendor, which then meets only the rules open to any vendor.
u32 DxVendorClass(u32 vendorId) {
    for (const VendorRow& v : kVendors)
        if (v.vendor == vendorId)
            return v.vendorClass;
    return 0;
}

// Returns a pointer to a string literal, never null, so the caller must not free it and may keep
// it.
const char16_t* DxVendorName(u32 vendorId) {
    for (const VendorRow& v : kVendors)
        if (v.vendor == vendorId)
            return v.name;
    return u"";
}

// The vendor has to match as well, because different vendors use the same device numbers. 0 means
// no row contains the device, and rules naming a chip class then do not apply.
u32 DxChipClass(u32 vendorId, u32 deviceId) {
    for (const ChipRow& r : kChips)
        if (r.vendor == vendorId && deviceId >= r.low && deviceId <= r.high)
            return r.chip;
    return 0;
}

// Fills all of out in one assignment at the end, so out must not be null and whatever it held
// before is lost. Unknown hardware is no error: its classes are 0, it can still collect flags from
// rules for any vendor, and its detail levels stay at defaultLevel.
void DxCompatLookup(bool dx9, u32 vendorId, u32 deviceId, u32 versionWord, u64 driverVersion,
                    u32 defaultLevel, DxCompatInfo* out) {
    DxCompatInfo info{};
    info.vendorClass = DxVendorClass(vendorId);
    info.chipClass = DxChipClass(vendorId, deviceId);
    info.osClass = DxOsClass(versionWord);
    // The older back end knows no OS class for the newest system.
    if (!dx9 && info.osClass == 6)
        info.osClass = 0;
    u32 flags = 0;
    for (const RuleRow& r : kRules) {
        // Skipped before the class tests, so for Dx8 these rows contribute nothing even when
        // everything else matches.
        if (r.newerOnly && !dx9)
            continue;
        if (r.vendorClass && r.vendorClass != info.vendorClass)
            continue;
        if (r.chipClass && r.chipClass != info.chipClass)
            continue;
        if (r.osClass && r.osClass != info.osClass)
            continue;
        // Both ends belong to the range: a row from 4.14.10.5664 to 4.14.10.5672 still covers
        // driver 5672 but not 5673.
        if (driverVersion < r.low || driverVersion > r.high)
            continue;
        flags |= r.flags;
    }
    if (dx9)
        flags |= DX_COMPAT_NO_CLIP_PLANES;
    // Translation waits until all rules have run, because the table rows hold Dx9 bits.
    info.flags = dx9 ? flags : DxCompatToDx8(flags);
    // The default goes in first and a matching row then replaces both values. Chip class 13 ends
    // with detailA 1 and detailB 0 whatever the default was.
    info.detailA = info.detailB = defaultLevel;
    for (const LevelRow& l : kLevels)
        if (info.chipClass >= l.low && info.chipClass <= l.high) {
            info.detailA = l.a;
            info.detailB = l.b;
        }
    info.vendorName = DxVendorName(vendorId);
    *out = info;
}
