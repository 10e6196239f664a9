#pragma once
// A 3D audio library of our own, registered under the engine's library name
// for the OpenAL output's tests: it answers every export, keeps sources,
// buffers and their queues, records every call, and lets a test choose the
// device list, versions, extensions and how many queued buffers have played.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/PlatOpenAl.h"

namespace openalfake {

struct Device {
    std::string specifier;  // the name the open device reports
    int32_t major = 1;
    int32_t minor = 1;
};

struct Call {
    Call(std::string name, uint32_t id_ = 0, int32_t param_ = 0, std::vector<float> f_ = {},
         std::vector<int32_t> i_ = {})
        : fn(std::move(name)), id(id_), param(param_), f(std::move(f_)), i(std::move(i_)) {}
    std::string fn;
    uint32_t id = 0;  // source, buffer or property
    int32_t param = 0;
    std::vector<float> f;
    std::vector<int32_t> i;
    std::vector<uint8_t> bytes;  // EAX values and buffer data
    PlatAlGuid set{};
    uint32_t eaxSource = 0;
};

struct Source {
    int32_t state = 0x1011;  // initial
    std::vector<uint32_t> queue;
    int32_t processed = 0;  // of the queue's front
    std::vector<int16_t> heard;  // every queued buffer's data, in order
};

struct Config {
    // The list walked from the null device: names handed to open.
    std::vector<std::string> names = {"Fake Device"};
    std::map<std::string, Device> devices;  // by name; absent: opens as itself, 1.1
    std::vector<std::string> extensions;    // "EAX5.0", "EAX-RAM", ...
    std::vector<std::string> unopenable;    // listed names that fail to open
    bool eaxEntries = true;                 // EAXGet and EAXSet found
    std::vector<std::string> missing;       // exports left out of the table
    int32_t sourceLimit = 256;
    int32_t eaxSpeakerConfig = 1;
    int32_t eaxError = 0;  // what every EAX call answers
    // A playing source plays this many more queued buffers at each query of
    // its processed count: a device that keeps time with whoever asks.
    int32_t autoProcess = 0;
};

// Registers under "openal32.dll" with `config`, clearing all state.
void Install(const Config& config);
void Uninstall();

std::mutex& Lock();
// Under Lock().
std::vector<Call>& Calls();
std::map<uint32_t, Source>& Sources();
// Marks `count` queued buffers of a source played (under the lock inside).
void SetProcessed(uint32_t source, int32_t count);
void SetState(uint32_t source, int32_t state);
// What every EAX call answers from now on.
void SetEaxError(int32_t error);
// Open devices and contexts now.
int32_t OpenCount();
// Calls named `fn`, copied.
std::vector<Call> CallsOf(const std::string& fn);

}  // namespace openalfake
