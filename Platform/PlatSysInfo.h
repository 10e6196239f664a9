#pragma once
// Processor, system and user facts for the hardware summary and the locale.
#include <cstdint>
#include <string>
#include <vector>

// False when the processor has no identification instruction.
bool PlatCpuId(uint32_t function, uint32_t regs[4]);  // EAX, EBX, ECX, EDX
// Sub-leaf form, for leaves such as 7 that have several.
bool PlatCpuIdEx(uint32_t function, uint32_t subleaf, uint32_t regs[4]);
// Register state the OS saves on a switch (XCR0); 0 when the processor or OS
// does not say, in which case no wide vector registers may be used.
uint64_t PlatSavedStateMask();
uint64_t PlatReadTimeStamp();
uint32_t PlatProcessorCount();  // online processors, at least 1
// Kernel release numbers ("6.1.0-..." gives 6 and 1); 0 when unknown.
void PlatSystemVersion(uint32_t* major, uint32_t* minor);

// The user's locale for messages, e.g. "zh_CN.UTF-8" (LC_ALL, LC_MESSAGES,
// LANG in that order); empty when none is set.
std::string PlatUserLocale();
std::string PlatUserName();  // empty when unknown
std::string PlatHostName();  // empty when unknown
std::string PlatEnv(const char* name);  // empty when unset
std::string PlatHomeDir();  // $HOME, else the password entry; empty when unknown

// Bytes the calling user may still write below path; false when it fails.
bool PlatDiskFree(const char* path, uint64_t* bytes);
// 64-bit monotonic counter and its frequency per second.
uint64_t PlatPerfCounter();
uint64_t PlatPerfFrequency();
// Text of a system error number (strerror).
std::string PlatErrorText(int error);
// The process's arguments as it was started, argv[0] first.
std::vector<std::string> PlatCommandLineArgs();
// Offset of local time from UTC at the given Unix time, in seconds.
int64_t PlatLocalOffsetSeconds(int64_t unixSeconds);
