/*
 * Gathers facts about the machine from the platform layer, packs them into the narrow fields of
 * one fixed-size record, and also makes random GUIDs and rebuilds the command line.
 * OsSystemInfoGet drives the processor queries and clamps wide results before storing them. Sound
 * data travels the other way: OsSetSoundDeviceInfo leaves it in static buffers under s_soundLock,
 * and a later OsSystemInfoGet copies it out under the same lock. Until then the record's sound
 * fields are zero.
 */
#include "Base/os/OsSystemInfo.h"

#include <cstring>
#include <mutex>
#include <string>

#include "Base/os/OsLock.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatMem.h"
#include "Platform/PlatRandom.h"
#include "Platform/PlatSysInfo.h"
#include "Platform/PlatThread.h"

namespace {

CritSect s_soundLock;
char s_soundName[24];
char s_soundType[16];
u32 s_soundNumbers;

}  // namespace

u16 OsBytesToMb(u64 bytes) {
    // Half a megabyte is added before the shift to round: 1572864 bytes (1.5 MB) give 2, one byte
    // less gives 1.
    u64 mb = (bytes + (1ull << 19)) >> 20;
    return mb > 0xFFFF ? 0xFFFF : u16(mb);
}

u8 OsClampByte(u32 value) {
    return value > 0xFF ? 0xFF : u8(value);
}

bool OsCpuInfo(char vendor[12], u16* signature, u16* features) {
    std::memset(vendor, 0, 12);
    *signature = 0;
    *features = 0;
    u32 r[4];
    if (!PlatCpuId(0, r))
        return false;
    // r holds EAX, EBX, ECX, EDX, so the vendor text is read from indices 1, 3 and 2.
    std::memcpy(vendor, &r[1], 4);  // EBX, EDX, ECX
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    // EAX of leaf 0 is the highest standard leaf. With 0 the vendor is known, but signature and
    // features stay 0.
    if (r[0] < 1)
        return true;
    PlatCpuId(1, r);
    *signature = u16(r[0] & 0xFFF);
    const u32 ecx = r[2], edx = r[3];
    u16 f = 0;
    if (edx & (1u << 15)) f |= OS_CPU_CMOV;
    if (ecx & (1u << 7)) f |= OS_CPU_ECX7;
    if (edx & (1u << 28)) f |= OS_CPU_EDX28;
    if (edx & (1u << 23)) f |= OS_CPU_MMX;
    if (edx & (1u << 18)) f |= OS_CPU_EDX18;
    if (edx & (1u << 25)) f |= OS_CPU_SSE;
    if (edx & (1u << 26)) f |= OS_CPU_SSE2;
    if (ecx & 1u) f |= OS_CPU_SSE3;
    if (edx & (1u << 4)) f |= OS_CPU_TSC;
    // These calls overwrite r, which is why ecx and edx were copied first. The extended leaf is
    // read only after leaf 0x80000000 reports that it exists.
    if (std::memcmp(vendor, "AuthenticAMD", 12) == 0 && PlatCpuId(0x80000000u, r) &&
        r[0] >= 0x80000001u && PlatCpuId(0x80000001u, r) && (r[3] & (1u << 31)))
        f |= OS_CPU_3DNOW;
    *features = f;
    return true;
}

u32 OsCpuMhz() {
    // Priorities are left alone: an ordinary user may not raise them here.
    u32 start = PlatMonotonicMs();
    // Waits for the tick to change, so the interval starts on a millisecond edge and not somewhere
    // inside one.
    while (PlatMonotonicMs() == start)
        PlatSleepMs(0);
    start = PlatMonotonicMs();
    const u64 t0 = PlatReadTimeStamp();
    u32 ms;
    // A sleep may end early or late: the loop covers the first, and dividing by the measured ms
    // covers the second.
    while ((ms = PlatMonotonicMs() - start) < 100)
        PlatSleepMs(100 - ms);
    const u64 cycles = PlatReadTimeStamp() - t0;
    // Adding 100 * ms lifts a value just short of a whole MHz: 299990000 cycles in 100 ms give
    // 3000, not 2999.
    return u32((cycles + 100ull * ms) / (1000ull * ms));
}

void OsSystemInfoGet(OsSystemInfoRecord* out) {
    ASSERT(out);
    std::memset(out, 0, sizeof(*out));
    out->version = 3;
    out->size = sizeof(OsSystemInfoRecord);
    out->processors = OsClampByte(PlatProcessorCount());
    OsCpuInfo(out->cpuVendor, &out->cpuSignature, &out->cpuFeatures);
    if (out->cpuFeatures & OS_CPU_TSC) {
        u32 mhz = OsCpuMhz();
        out->cpuMhz = mhz > 0xFFFF ? 0xFFFF : u16(mhz);
    }
    u32 major, minor;
    PlatSystemVersion(&major, &minor);
    out->systemMajor = OsClampByte(major);
    out->systemMinor = OsClampByte(minor);
    PlatMemoryStatus mem{};
    PlatGetMemoryStatus(&mem);
    out->memoryMb = OsBytesToMb(mem.totalPhys);
    // No connection or optical-drive query exists here; the display fields
    // stay 0 until a graphics device reports them.
    out->flags = OS_SYSINFO_NO_CONNECTION_CHECK | OS_SYSINFO_NO_DRIVE_CHECK;
    // Taken only after the slow clock measurement, so the sound system does not wait for it.
    CritSectLock lock(&s_soundLock);
    std::memcpy(out->soundName, s_soundName, sizeof(out->soundName));
    std::memcpy(out->soundType, s_soundType, sizeof(out->soundType));
    out->soundNumbers = s_soundNumbers;
}

void OsSetSoundDeviceInfo(const char* name, const char* typeText, u32 a, u32 b, u32 c) {
    CritSectLock lock(&s_soundLock);
    StrCopyA(s_soundName, name ? name : "", sizeof(s_soundName));
    StrCopyA(s_soundType, typeText ? typeText : "", sizeof(s_soundType));
    // c takes bits 0 to 3, a bits 4 to 15 and b the bits from 16 up: a = 5, b = 2, c = 1 give
    // 0x20051. Nothing is masked, so a must stay below 4096 and c below 16.
    s_soundNumbers = c | ((a | (b << 12)) << 4);
}

u32 OsCreateGuid(u8 out[16]) {
    ASSERT(out);
    if (!PlatRandomFill(out, 16)) {
        std::memset(out, 0, 16);
        return 0;
    }
    out[7] = u8((out[7] & 0x0F) | 0x40);  // version 4 (Data3 is little-endian)
    out[8] = u8((out[8] & 0x3F) | 0x80);  // variant 1
    return 1;
}

const char16_t* OsGetCommandLine() {
    static std::u16string s_line;
    static std::once_flag once;
    // The text is built once and not changed afterwards, which keeps the returned pointer valid
    // for every caller.
    std::call_once(once, [] {
        std::string line;
        for (const std::string& arg : PlatCommandLineArgs()) {
            if (!line.empty())
                line += ' ';
            // An empty argument is quoted too, or it would vanish from the line.
            if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
                line += '"';
                for (char c : arg) {
                    if (c == '"')
                        line += '\\';
                    line += c;
                }
                line += '"';
            } else {
                line += arg;
            }
        }
        s_line = OsUtf8ToWide(line);
    });
    return s_line.c_str();
}
