#include "Platform/PlatSysInfo.h"

#include <cpuid.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

bool PlatCpuId(uint32_t function, uint32_t regs[4]) {
    return PlatCpuIdEx(function, 0, regs);
}

bool PlatCpuIdEx(uint32_t function, uint32_t subleaf, uint32_t regs[4]) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    const unsigned base = function & 0x80000000u;
    if (__get_cpuid_max(base, nullptr) < function)
        return false;
    __cpuid_count(function, subleaf, a, b, c, d);
    regs[0] = a, regs[1] = b, regs[2] = c, regs[3] = d;
    return true;
}

uint64_t PlatSavedStateMask() {
    uint32_t r[4];
    if (!PlatCpuId(1, r) || !(r[2] & (1u << 27)))  // OSXSAVE
        return 0;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

uint64_t PlatReadTimeStamp() {
    return __rdtsc();
}

uint32_t PlatProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1;
}

void PlatSystemVersion(uint32_t* major, uint32_t* minor) {
    *major = *minor = 0;
    struct utsname u {};
    if (uname(&u) != 0)
        return;
    char* end = nullptr;
    *major = uint32_t(std::strtoul(u.release, &end, 10));
    if (end && *end == '.')
        *minor = uint32_t(std::strtoul(end + 1, nullptr, 10));
}

std::string PlatEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string PlatUserLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string v = PlatEnv(name);
        if (!v.empty())
            return v;
    }
    return {};
}

std::string PlatUserName() {
    char buf[4096];
    struct passwd pw {}, *result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &result) == 0 && result)
        return result->pw_name;
    return PlatEnv("USER");
}

std::string PlatHostName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof(buf) - 1) != 0)
        return {};
    return buf;
}

std::string PlatHomeDir() {
    std::string home = PlatEnv("HOME");
    if (!home.empty())
        return home;
    char buf[4096];
    struct passwd pw {}, *result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

bool PlatDiskFree(const char* path, uint64_t* bytes) {
    struct statvfs st {};
    if (statvfs(path, &st) != 0)
        return false;
    *bytes = uint64_t(st.f_bavail) * st.f_frsize;
    return true;
}

uint64_t PlatPerfCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t PlatPerfFrequency() {
    return 1000000000ull;
}

std::string PlatErrorText(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof(buf));
}

std::vector<std::string> PlatCommandLineArgs() {
    std::vector<std::string> args;
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f)
        return args;
    std::string cur;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    std::fclose(f);
    return args;
}

int64_t PlatLocalOffsetSeconds(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return 0;
    return local.tm_gmtoff;
}
