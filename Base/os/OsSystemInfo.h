#pragma once
// The hardware and system summary sent once per login connection, and other
// facts about the running system.
#include "Base/rtl/Types.h"

#pragma pack(push, 1)
struct OsSystemInfoRecord {
    u8 version;  // 3
    u8 zero1;
    u16 size;  // 92
    u8 processors;
    u8 zero5;
    u16 cpuFeatures;  // OS_CPU_*
    u16 cpuMhz;
    u16 cpuSignature;  // family, model, stepping
    char cpuVendor[12];
    u8 systemMajor;
    u8 systemMinor;
    u16 memoryMb;
    u32 flags;  // OS_SYSINFO_*
    u32 displayDevice;
    u32 displayDriverBuild;
    u32 displayVendor;
    u16 videoMemoryMb;
    u16 direct3dLevel;
    char soundName[24];
    char soundType[16];
    u32 soundNumbers;
};
#pragma pack(pop)
static_assert(sizeof(OsSystemInfoRecord) == 92);

enum : u16 {
    OS_CPU_3DNOW = 0x0001,
    OS_CPU_CMOV = 0x0002,
    OS_CPU_ECX7 = 0x0004,
    OS_CPU_EDX28 = 0x0008,
    OS_CPU_MMX = 0x0010,
    OS_CPU_EDX18 = 0x0020,
    OS_CPU_SSE = 0x0040,
    OS_CPU_SSE2 = 0x0080,
    OS_CPU_SSE3 = 0x0100,
    OS_CPU_TSC = 0x0200,
};

enum : u32 {
    OS_SYSINFO_MODEM = 1,
    OS_SYSINFO_NO_CONNECTION_CHECK = 2,
    OS_SYSINFO_DVD = 4,
    OS_SYSINFO_NO_DRIVE_CHECK = 8,
};

void OsSystemInfoGet(OsSystemInfoRecord* out);
// Called by the sound system when its device starts.
void OsSetSoundDeviceInfo(const char* name, const char* typeText, u32 a, u32 b, u32 c);

// Vendor (12 characters, unterminated), signature and feature bits of the
// processor; false without processor identification.
bool OsCpuInfo(char vendor[12], u16* signature, u16* features);
u32 OsCpuMhz();  // about 100 ms

// Clamped conversions of the record's narrow fields.
u16 OsBytesToMb(u64 bytes);  // rounded to the nearest MB, at most 0xFFFF
u8 OsClampByte(u32 value);

// A random GUID from the system's random source: 1, or 0 with a zero GUID.
u32 OsCreateGuid(u8 out[16]);
// The process command line as UTF-16, arguments with blanks or quotes
// quoted. Kept until exit.
const char16_t* OsGetCommandLine();
