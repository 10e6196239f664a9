#include "Platform/PlatTime.h"

#include <time.h>

namespace {
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;  // 1970 after 1601
constexpr uint64_t kTicksPerSecond = 10000000ull;
}  // namespace

uint32_t PlatTimeGetMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

uint64_t PlatTimeGetFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochFileTime + uint64_t(ts.tv_sec) * kTicksPerSecond + uint64_t(ts.tv_nsec) / 100u;
}

bool PlatTimeFileTimeFromUtc(const PlatUtcTime& utc, uint64_t* fileTime) {
    tm t{};
    t.tm_year = utc.year - 1900;
    t.tm_mon = utc.month - 1;
    t.tm_mday = utc.day;
    t.tm_hour = utc.hour;
    t.tm_min = utc.minute;
    t.tm_sec = utc.second;
    long long secs = (long long)timegm(&t);
    if (secs < -11644473600ll)  // before 1601
        return false;
    *fileTime = uint64_t(secs * (long long)kTicksPerSecond + (long long)kUnixEpochFileTime);
    return true;
}

bool PlatTimeUtcFromFileTime(uint64_t fileTime, PlatUtcTime* utc) {
    time_t secs = time_t((long long)(fileTime / kTicksPerSecond) - 11644473600ll);
    tm t{};
    if (!gmtime_r(&secs, &t))
        return false;
    *utc = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    return true;
}
