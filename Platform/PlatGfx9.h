#pragma once
// The recording graphics device, entry side: the configured adapters, the
// stand-in for loading the graphics library, the interface object that
// answers adapter questions and creates devices, and the test controls
// (call log, scripted failures, leak reports). Single-threaded: the back ends
// call it from their one owner thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/PlatGfxTypes.h"

class PlatGfx9Device;
class PlatGfxExecutor;

// ---- Configuration of the machine's adapters ----

struct PlatGfxFormatSupport {
    uint32_t format;
    uint32_t resourceType;  // PLATGFX_RTYPE_*
    uint32_t usage;         // usages allowed on top of plain use
};

struct PlatGfxAdapterConfig {
    PlatGfxAdapterIdentifier identifier;
    PlatGfxCaps caps;
    PlatGfxDisplayMode desktop;
    std::vector<PlatGfxDisplayMode> modes;  // every format
    std::vector<PlatGfxFormatSupport> formats;
    // Render-target / depth format pairs that do not match.
    std::vector<std::pair<uint32_t, uint32_t>> depthMismatches;
    std::vector<uint32_t> multiSampleTypes;  // counted types, 2..16
    uint32_t nonMaskableQualities;           // 0: the non-maskable type is unavailable
    uint32_t videoMemoryMB;
    // What the older call shape reports in its caps, and the vertex-shader
    // constant registers it has.
    bool canRenderWindowed = true, ubyte4Readable = true;
    uint32_t olderVertexShaderConst = 96;
};

struct PlatGfxSystem {
    std::vector<PlatGfxAdapterConfig> adapters;
    // The three ways loading the library can fail.
    bool libraryMissing = false, exportMissing = false, createReturnsNull = false;
    // The two video-memory sources can fail on their own.
    bool diagnosticsFail = false, directDrawFails = false;
};

// One HAL adapter with the capabilities of a plain card of the era, vendor
// and device 0 so no driver workaround applies.
PlatGfxAdapterConfig PlatGfxDefaultAdapter();
PlatGfxSystem PlatGfxDefaultSystem();
// Replaces the machine seen by later loads and interface objects.
void PlatGfxConfigure(const PlatGfxSystem& system);
const PlatGfxSystem& PlatGfxConfiguration();

// ---- Video memory as the system's diagnostics report it ----

// The first display device's memory as the diagnostics text ("64 MB").
bool PlatGfxDiagDisplayMemory(std::string* text);
// Total local video memory as the older drawing interface reports it.
bool PlatGfxDirectDrawVideoMemory(uint32_t* bytes);

#include "Platform/PlatGfxLoad.h"

// ---- The interface object ----

class PlatGfx9 {
public:
    uint32_t AddRef();
    uint32_t Release();

    uint32_t GetAdapterCount();
    PlatGfxResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, PlatGfxAdapterIdentifier* out);
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format);
    PlatGfxResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, PlatGfxDisplayMode* out);
    PlatGfxResult GetAdapterDisplayMode(uint32_t adapter, PlatGfxDisplayMode* out);
    PlatGfxResult CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                  uint32_t backBufferFormat, uint32_t windowed);
    PlatGfxResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                    uint32_t usage, uint32_t resourceType, uint32_t format);
    PlatGfxResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format,
                                             uint32_t windowed, uint32_t type, uint32_t* qualityLevels);
    PlatGfxResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                         uint32_t renderTargetFormat, uint32_t depthFormat);
    PlatGfxResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, PlatGfxCaps* out);
    // The executor runs what the device records; null means the null executor.
    PlatGfxResult CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t focusWindow,
                               uint32_t behaviour, PlatGfxPresentParams* params, PlatGfx9Device** out,
                               PlatGfxExecutor* executor = nullptr);

    // For the device.
    const PlatGfxAdapterConfig* Adapter(uint32_t adapter) const;
    bool FormatSupported(uint32_t adapter, uint32_t usage, uint32_t resourceType, uint32_t format) const;

private:
    friend PlatGfx9* PlatGfxCreate9(uint32_t sdkVersion);
    friend class PlatGfx8;
    PlatGfx9();
    ~PlatGfx9() = default;
    uint32_t refs_ = 1;
    PlatGfxSystem system_;
};


// ---- Call log ----

struct PlatGfxLogEntry {
    std::string call;  // "CreateTexture"
    std::string args;  // "256, 256, 1, 0x0, 21, 1"
    PlatGfxResult result;
    std::string note;  // why a call was refused, with any disassembly
};

// A call's arguments as typed raw words. A frame logs thousands of calls and
// the log is seldom read, so the text is made only when it is.
struct PlatGfxLogArgs {
    enum Kind : uint8_t { Dec, Int, Hex, Float, Object, Null, Ptr, Rect };
    static constexpr uint32_t kMaxArgs = 14, kMaxWords = 16;
    uint8_t count = 0, words = 0;
    uint8_t kinds[kMaxArgs] = {};
    uint32_t w[kMaxWords] = {};
    // "256, 256, 1, 0x0, 21, 1"
    std::string Text() const;
};

// Reading the log makes the text of every entry logged since the last read.
const std::vector<PlatGfxLogEntry>& PlatGfxLog();
std::vector<PlatGfxLogEntry> PlatGfxLogFilter(const std::string& call);
// "Clear(0, null, 0x1, 0xff102030, 1, 0) = 0x0"
std::string PlatGfxLogLine(const PlatGfxLogEntry& entry);
void PlatGfxLogClear();
void PlatGfxLogAdd(PlatGfxLogEntry entry);
// The device's own logging: call names and literal notes must outlive the
// log (string literals); the other forms keep a copy of their text.
void PlatGfxLogRecord(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, const char* note);
void PlatGfxLogRecord(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, std::string note);
void PlatGfxLogRecord(const char* call, std::string args, PlatGfxResult result, std::string note);

// ---- Scripted failures ----

// The nth use (1 = the next) of the named call, counted from now, fails with result.
void PlatGfxScriptFail(const char* call, uint32_t nth, PlatGfxResult result);
// The nth use of the named call loses the device: that call reports DEVICELOST,
// TestCooperativeLevel then answers DEVICELOST lostAnswers times, then
// DEVICENOTRESET until a Reset succeeds.
void PlatGfxScriptLose(const char* call, uint32_t nth, uint32_t lostAnswers = 1);
// A driver that faults inside a call instead of answering: the nth use of
// the named call throws PlatGfxDriverFault.
void PlatGfxScriptFault(const char* call, uint32_t nth);
struct PlatGfxDriverFault {
    const char* call;
};
void PlatGfxScriptClear();
// Counts one use of the call; true with the result when the script fails it.
// *lose is set when the device should be lost (lostAnswers in *lostAnswers).
bool PlatGfxScriptTake(const char* call, PlatGfxResult* result, bool* lose, uint32_t* lostAnswers);

// ---- Leak reports ----

// Called once per object still referenced when its device is released, with
// the text naming the object and the call that created it. The default
// handler writes the text to standard error.
using PlatGfxLeakHandler = void (*)(const std::string& text);
PlatGfxLeakHandler PlatGfxSetLeakHandler(PlatGfxLeakHandler handler);
void PlatGfxReportLeak(const std::string& text);

// "0x%x" and friends for the log.
std::string PlatGfxHex(uint32_t value);
