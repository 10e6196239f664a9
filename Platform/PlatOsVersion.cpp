/*
 * Starts from the header's default version, lets the environment replace it, and packs the result
 * into one word.
 */
#include "Platform/PlatOsVersion.h"

#include <cstdio>
#include <cstdlib>

PlatOsVersionInfo PlatOsVersionGet() {
    PlatOsVersionInfo info;
    const char* v = std::getenv("TL_SYSTEM_VERSION");
    unsigned major = 0, minor = 0;
    // Catches trailing text: "5.1x" converts three items instead of two and is refused.
    char tail = 0;
    // A malformed value keeps the default rather than steering the engine.
    if (v && std::sscanf(v, "%u.%u%c", &major, &minor, &tail) == 2 && major >= 1 &&
        major <= 99 && minor <= 99) {
        info.major = major;
        info.minor = minor;
        info.build = major == 5 && minor == 1 ? 2600 : major == 6 && minor == 1 ? 7601 : 0;
    }
    return info;
}

uint32_t PlatOsVersionPacked() {
    PlatOsVersionInfo info = PlatOsVersionGet();
    // Version 6.1 build 7601 packs to 0x1DB10106; the 15-bit build mask keeps the top bit free for
    // the family flag.
    uint32_t packed = (info.major & 0xFF) | (info.minor & 0xFF) << 8 | (info.build & 0x7FFF) << 16;
    if (info.legacyFamily)
        packed |= 0x80000000u;
    return packed;
}
