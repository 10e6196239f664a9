#pragma once
// A low-latency driver of our own for the tests: an in-process class in the
// component class table, listed under the machine root's driver key with a
// class entry whose server file exists. Its channel counts, sample types,
// buffer sizes and rate come from the settings when an object is made;
// `Step` runs one buffer switch on the caller's thread, and after start a
// thread of its own calls the switch at the buffer period, alternating
// halves. Either way what the output wrote is kept per output channel.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatAsio.h"

namespace asiofake {

struct Settings {
    std::string name = "Fake Driver";
    int32_t inputs = 2;
    int32_t outputs = 2;
    std::vector<int32_t> inputTypes;   // per channel; missing: 16-bit LSB
    std::vector<int32_t> outputTypes;  // per channel; missing: 16-bit LSB
    int32_t minimum = 64, maximum = 4096, preferred = 256, granularity = -1;
    double rate = 48000.0;
    bool initOk = true;
    int32_t outputReady = kPlatAsioOk;
    int32_t createBuffers = kPlatAsioOk;
    int32_t channelInfoFailsAt = -1;  // channel record index; -1 never
};

class Driver;

// Settings for objects made from now on; Reset puts the defaults back.
Settings& Current();
void Reset();

// The last object the class table made (null after it was released).
Driver* Last();

// Registers the class and writes its keys; `description` null leaves the
// value out. The server file is made (an empty file).
void Install(const PlatGuid& clsid, const std::u16string& key, const char16_t* description,
             const std::string& serverFile);
// Removes every key and class Install made.
void UninstallAll();

// A registry of its own for a test's scope (a fresh folder), left with
// the fake's classes uninstalled and its settings reset.
class Scope {
  public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // A server file path inside the scope's folder.
    std::string File(const std::string& name) const { return m_dir + "/" + name; }

  private:
    std::string m_dir;
};

class Driver {
  public:
    virtual ~Driver() = default;
    // One switch of `half`: inputs hold what the test put there; afterwards
    // the outputs' bytes of that half are appended to `written`.
    virtual void Step(int32_t half) = 0;
    virtual const PlatAsioBufferInfo* Buffers(int32_t* count, int32_t* size) const = 0;
    // The bytes each output channel received, in switch order.
    virtual std::vector<std::vector<uint8_t>> Written() = 0;
    virtual int32_t OutputReadyCalls() const = 0;
    virtual int32_t Switches() const = 0;
    virtual bool Running() const = 0;
};

}  // namespace asiofake
