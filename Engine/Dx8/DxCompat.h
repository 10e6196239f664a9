#pragma once
// What the back ends know about graphics chips and drivers: vendor and chip
// classes, the rule table giving each adapter its workaround flags, the
// recommended detail levels and the vendor's short name. One table serves
// both back ends; the older back end drops the rows marked newer-only and
// renumbers the flags (DxCompatToDx8).
#include "Base/rtl/Types.h"

// Workaround flags in the numbering of the newer back end.
enum : u32 {
    DX_COMPAT_NO_CLIP_PLANES = 0x1,
    DX_COMPAT_SWALLOW_SETCURSOR = 0x2,
    DX_COMPAT_RT16_ON_16BIT = 0x4,
    DX_COMPAT_NO_HAZE = 0x8,
    DX_COMPAT_NO_ANISOTROPY = 0x10,
    DX_COMPAT_CHIP38 = 0x20,
    DX_COMPAT_SOFTWARE_VP = 0x40,
    DX_COMPAT_INTEL = 0x80,
    DX_COMPAT_PLAIN_LOCKS = 0x100,
    DX_COMPAT_NO_MULTISAMPLE = 0x200,
    DX_COMPAT_NO_BUMP = 0x400,
    DX_COMPAT_NO_PS11 = 0x800,
    DX_COMPAT_NO_RT_TEXTURES = 0x1000,
    DX_COMPAT_NO_RESET = 0x2000,  // newer back end only
    DX_COMPAT_WINDOWED_D16 = 0x4000,
    DX_COMPAT_NO_RGB8_FORMATS = 0x8000,
    DX_COMPAT_NO_VS = 0x10000,
    DX_COMPAT_NO_SKINNING = 0x20000,
    DX_COMPAT_WINDOWED_AS_FULL = 0x40000,
    DX_COMPAT_CLEAR_COLOR = 0x80000,
    DX_COMPAT_NO_DXT1_ALPHA = 0x200000,
    DX_COMPAT_OLD_DRIVER = 0x400000,
    DX_COMPAT_RT_DEPTH = 0x800000,
    DX_COMPAT_NVIDIA = 0x1000000,
    DX_COMPAT_FORCE_VS11 = 0x4000000,
    DX_COMPAT_VIDMEM_16MB = 0x8000000,
    DX_COMPAT_VIDMEM_64MB = 0x10000000,
};

// The same meaning in the older back end's numbering; NO_RESET has none (0).
u32 DxCompatToDx8(u32 dx9Flags);

// Driver version a.b.c.d as the adapter identifier gives it, high word first.
constexpr u64 DxDriverVersion(u32 a, u32 b, u32 c, u32 d) {
    return u64(a) << 48 | u64(b) << 32 | u64(c) << 16 | u64(d);
}

struct DxCompatInfo {
    u32 vendorClass;
    u32 chipClass;
    u32 osClass;
    u32 flags;  // in the numbering asked for
    u32 detailA, detailB;
    const char16_t* vendorName;  // empty when the vendor has none
};

// Operating-system class of the low word of the system version word.
u32 DxOsClass(u32 versionWord);
u32 DxVendorClass(u32 vendorId);
const char16_t* DxVendorName(u32 vendorId);
// The first chip row of the vendor that contains the device; 0 without one.
u32 DxChipClass(u32 vendorId, u32 deviceId);

// The lookup for a HAL adapter. dx9: the newer table (its flags with
// NO_CLIP_PLANES on every adapter); else the older one in its numbering.
// Detail levels start at defaultLevel.
void DxCompatLookup(bool dx9, u32 vendorId, u32 deviceId, u32 versionWord, u64 driverVersion,
                    u32 defaultLevel, DxCompatInfo* out);
