/*
 * Answers adapter, mode, format and capability questions from a configured description of the
 * system rather than from a driver, and keeps the process-wide call log, failure script and leak
 * handler. A query opened with ADAPTER_CALL first asks the script for a planned result; without
 * one it works out its answer from the adapter's lists, and Done logs and returns it. The log
 * stores raw arguments and turns them into text when it is read. Set the configuration before
 * creating the interface object, and add script rules before the calls they should hit. Nothing
 * here takes a lock, so calls must come from one thread at a time.
 */
#include "Platform/PlatGfx9.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Built on first use, so code that runs during static initialisation can already read or replace
// the description.
PlatGfxSystem& System() {
    static PlatGfxSystem s_system = PlatGfxDefaultSystem();
    return s_system;
}

// One logged call as it was made. Names and literal notes are pointers to
// static text; what is not lives in the log's text store, in the order
// call, args, note, from index text.
struct LogRecord {
    // Bits of own: each set bit means that part of the record sits in the text store instead of
    // behind the static pointer or in args.
    enum : uint8_t { OwnCall = 1, OwnArgs = 2, OwnNote = 4 };
    const char* call;
    const char* note;
    PlatGfxResult result;
    // Index of the record's first stored string. It is set for every record but refers to a string
    // only when own is not zero.
    uint32_t text;
    uint8_t own;
    PlatGfxLogArgs args;
};

// The three vectors move together: text indexes refer to texts, and formatted always mirrors the
// front of records. Removing from one without adjusting the others would pair calls with the wrong
// strings.
struct CallLog {
    std::vector<LogRecord> records;
    std::vector<std::string> texts;
    // The text of records [0, formatted.size()).
    std::vector<PlatGfxLogEntry> formatted;

    // A long session keeps only its recent calls.
    static constexpr size_t kKeep = 200000, kDrop = 100000;

    // Appends a record whose text index is the current end of the store. The caller must then fill
    // args and push exactly the strings promised by own, in the order call, args, note, before
    // anything else is logged.
    LogRecord& Add(const char* call, PlatGfxResult result, const char* note, uint8_t own) {
        // Reserves the full size once, so the vector never reallocates: Trim runs before the count
        // could pass kKeep.
        if (records.capacity() < kKeep)
            records.reserve(kKeep);
        // At 200000 records the oldest 100000 go, so the new one lands at index 100000. Trimming
        // has to come before texts.size() is read below, since it shortens the text store.
        if (records.size() >= kKeep)
            Trim();
        LogRecord& r = records.emplace_back();
        r.call = call;
        r.note = note;
        r.result = result;
        r.text = uint32_t(texts.size());
        r.own = own;
        return r;
    }

    void Trim() {
        records.erase(records.begin(), records.begin() + long(kDrop));
        // The formatted entries cover the front of records, so the same number is dropped from
        // their front. If fewer had been formatted, all of them belonged to dropped records.
        if (formatted.size() > kDrop)
            formatted.erase(formatted.begin(), formatted.begin() + long(kDrop));
        else
            formatted.clear();
        // Texts are stored in record order: those before the first kept record's go.
        size_t first = texts.size();
        // The first kept record that owns text marks where the kept strings begin. If none does,
        // first stays at the end and the whole store is emptied.
        for (const LogRecord& r : records)
            if (r.own) {
                first = r.text;
                break;
            }
        texts.erase(texts.begin(), texts.begin() + long(first));
        // Shifts the indexes by the number of strings removed: with first at 40, a record that
        // pointed at 43 now points at 3.
        for (LogRecord& r : records)
            r.text = r.text >= first ? uint32_t(r.text - first) : 0;
    }

    // Gives the call name without building an entry. For a stored name the pointer leads into
    // texts, so it must be used before the log changes.
    const char* Call(const LogRecord& r) const { return r.own & LogRecord::OwnCall ? texts[r.text].c_str() : r.call; }

    // Walks the stored strings with t, which moves on only past parts the record owns. With text
    // 5, a record owning all three reads 5, 6 and 7, while one owning just its note reads the note
    // at 5.
    PlatGfxLogEntry Format(const LogRecord& r) const {
        PlatGfxLogEntry e;
        uint32_t t = r.text;
        e.call = r.own & LogRecord::OwnCall ? texts[t++] : std::string(r.call);
        e.args = r.own & LogRecord::OwnArgs ? texts[t++] : r.args.Text();
        e.result = r.result;
        e.note = r.own & LogRecord::OwnNote ? texts[t] : std::string(r.note ? r.note : "");
        return e;
    }

    // Formats only the records added since the last read. The returned reference is to the live
    // vector, so later reads extend it and a trim or clear removes entries from it.
    const std::vector<PlatGfxLogEntry>& Read() {
        formatted.reserve(records.size());
        for (size_t i = formatted.size(); i < records.size(); ++i)
            formatted.push_back(Format(records[i]));
        return formatted;
    }

    void Clear() {
        records.clear();
        texts.clear();
        formatted.clear();
    }
};

CallLog& Log() {
    static CallLog s_log;
    return s_log;
}

// A planned answer for one use of one call. nth is an absolute use count rather than a distance
// from now; lose and lostAnswers are handed on to whoever takes the rule, and fault makes the take
// throw instead of return.
struct ScriptRule {
    std::string call;
    uint32_t nth;
    PlatGfxResult result;
    bool lose;
    uint32_t lostAnswers;
    bool fault = false;
};

// uses counts calls by name, but only while at least one rule is waiting, because
// PlatGfxScriptTake returns early on an empty list.
struct Script {
    std::vector<ScriptRule> rules;
    std::map<std::string, uint32_t> uses;
};

Script& TheScript() {
    static Script s_script;
    return s_script;
}

void DefaultLeakHandler(const std::string& text) { std::fprintf(stderr, "graphics leak: %s\n", text.c_str()); }
PlatGfxLeakHandler s_leakHandler = DefaultLeakHandler;

// Formats the adapter can show: those of its modes and of the desktop.
bool IsDisplayFormat(const PlatGfxAdapterConfig& a, uint32_t f) {
    // Refused before the lists are searched, so a desktop or mode entry left without a format
    // cannot make the unknown format displayable.
    if (f == PLATGFX_FMT_UNKNOWN)
        return false;
    if (a.desktop.format == f)
        return true;
    for (const PlatGfxDisplayMode& m : a.modes)
        if (m.format == f)
            return true;
    return false;
}

// Back-buffer formats a display format can present: itself or its alpha twin.
bool BackBufferMatches(uint32_t display, uint32_t backBuffer) {
    if (display == backBuffer)
        return true;
    // The match runs one way: an X8R8G8B8 display accepts an A8R8G8B8 back buffer, but not the
    // reverse. R5G6B5 matches only itself.
    return (display == PLATGFX_FMT_X8R8G8B8 && backBuffer == PLATGFX_FMT_A8R8G8B8) ||
           (display == PLATGFX_FMT_X1R5G5B5 && backBuffer == PLATGFX_FMT_A1R5G5B5) ||
           (display == PLATGFX_FMT_X4R4G4B4 && backBuffer == PLATGFX_FMT_A4R4G4B4);
}

// Packs unsigned values for the log, one kind and one word each, so that Text prints them as
// decimals in the same order.
PlatGfxLogArgs Args(std::initializer_list<uint32_t> values) {
    PlatGfxLogArgs a;
    for (uint32_t v : values) {
        a.kinds[a.count++] = PlatGfxLogArgs::Dec;
        a.w[a.words++] = v;
    }
    return a;
}

}  // namespace

std::string PlatGfxHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

PlatGfxAdapterConfig PlatGfxDefaultAdapter() {
    PlatGfxAdapterConfig a{};
    std::snprintf(a.identifier.driver, sizeof a.identifier.driver, "recording.drv");
    std::snprintf(a.identifier.description, sizeof a.identifier.description, "Recording graphics device");
    std::snprintf(a.identifier.deviceName, sizeof a.identifier.deviceName, "\\\\.\\DISPLAY1");
    // Four 16-bit fields from high to low, which reads as version 6.14.10.7000.
    a.identifier.driverVersion = uint64_t(6) << 48 | uint64_t(14) << 32 | uint64_t(10) << 16 | 7000;
    PlatGfxCaps& c = a.caps;
    c.deviceType = PLATGFX_DEVTYPE_HAL;
    c.caps2 = PLATGFX_CAPS2_FULLSCREENGAMMA;
    c.devCaps = PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT | PLATGFX_DEVCAPS_HWRASTERIZATION | PLATGFX_DEVCAPS_PUREDEVICE;
    c.textureCaps = 0x1 | 0x4 | PLATGFX_PTEXTURECAPS_POW2 | PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL |
                    PLATGFX_PTEXTURECAPS_CUBEMAP | PLATGFX_PTEXTURECAPS_MIPMAP | PLATGFX_PTEXTURECAPS_MIPCUBEMAP;
    c.textureFilterCaps = PLATGFX_PTFILTERCAPS_MINFPOINT | PLATGFX_PTFILTERCAPS_MINFLINEAR |
                          PLATGFX_PTFILTERCAPS_MINFANISOTROPIC | PLATGFX_PTFILTERCAPS_MIPFPOINT |
                          PLATGFX_PTFILTERCAPS_MIPFLINEAR | PLATGFX_PTFILTERCAPS_MAGFPOINT |
                          PLATGFX_PTFILTERCAPS_MAGFLINEAR | PLATGFX_PTFILTERCAPS_MAGFANISOTROPIC;
    // Copies the flags as they are now, so it must follow the assignment of textureFilterCaps.
    c.cubeTextureFilterCaps = c.textureFilterCaps;
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    c.maxAnisotropy = 16;
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 8;
    c.maxUserClipPlanes = 6;
    c.maxStreams = 16;
    c.maxPrimitiveCount = 0xFFFFF;
    c.maxVertexIndex = 0xFFFFF;
    c.vertexShaderVersion = PlatGfxVsVersion(1, 1);
    c.maxVertexShaderConst = 256;
    c.pixelShaderVersion = PlatGfxPsVersion(1, 1);
    c.numSimultaneousRTs = 1;
    a.desktop = {1024, 768, 60, PLATGFX_FMT_X8R8G8B8};
    // Gives 16 modes, eight per format, with the rate changing fastest. Mode indexes count within
    // a format, so index 3 of either format is 800x600 at 75 Hz.
    for (uint32_t format : {PLATGFX_FMT_X8R8G8B8, PLATGFX_FMT_R5G6B5})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 1024u}})
            for (uint32_t hz : {60u, 75u})
                a.modes.push_back({w, h, hz, format});
    // Usage masks for the table below: rt formats can be drawn to and be dynamic, dyn formats can
    // only be dynamic. FormatSupported refuses any usage bit outside the mask.
    const uint32_t rt = PLATGFX_USAGE_RENDERTARGET | PLATGFX_USAGE_DYNAMIC;
    const uint32_t dyn = PLATGFX_USAGE_DYNAMIC;
    const std::pair<uint32_t, uint32_t> textures[] = {
        {PLATGFX_FMT_A8R8G8B8, rt}, {PLATGFX_FMT_X8R8G8B8, rt}, {PLATGFX_FMT_R5G6B5, rt},
        {PLATGFX_FMT_X1R5G5B5, rt}, {PLATGFX_FMT_A1R5G5B5, rt}, {PLATGFX_FMT_A4R4G4B4, dyn},
        {PLATGFX_FMT_A8L8, dyn},    {PLATGFX_FMT_A4L4, dyn},    {PLATGFX_FMT_L8, dyn},
        {PLATGFX_FMT_A8, dyn},      {PLATGFX_FMT_V8U8, dyn},    {PLATGFX_FMT_R32F, rt},
        {PLATGFX_FMT_DXT1, dyn},    {PLATGFX_FMT_DXT2, dyn},    {PLATGFX_FMT_DXT3, dyn},
        {PLATGFX_FMT_DXT4, dyn},    {PLATGFX_FMT_DXT5, dyn}};
    // Each format is listed once per resource type because FormatSupported compares the type
    // exactly. The depth formats added afterwards exist only as surfaces.
    for (auto [f, u] : textures) {
        a.formats.push_back({f, PLATGFX_RTYPE_TEXTURE, u});
        a.formats.push_back({f, PLATGFX_RTYPE_CUBETEXTURE, u});
        a.formats.push_back({f, PLATGFX_RTYPE_SURFACE, u});
    }
    for (uint32_t f : {PLATGFX_FMT_D24S8, PLATGFX_FMT_D24X8, PLATGFX_FMT_D16})
        a.formats.push_back({f, PLATGFX_RTYPE_SURFACE, PLATGFX_USAGE_DEPTHSTENCIL});
    a.multiSampleTypes = {2, 3, 4};
    a.nonMaskableQualities = 3;
    a.videoMemoryMB = 128;
    return a;
}

PlatGfxSystem PlatGfxDefaultSystem() {
    PlatGfxSystem s;
    s.adapters.push_back(PlatGfxDefaultAdapter());
    return s;
}

void PlatGfxConfigure(const PlatGfxSystem& system) { System() = system; }
const PlatGfxSystem& PlatGfxConfiguration() { return System(); }

// Text such as "128 MB" for the first adapter. On failure the caller's string is left as it was.
bool PlatGfxDiagDisplayMemory(std::string* text) {
    const PlatGfxSystem& s = System();
    if (s.diagnosticsFail || s.adapters.empty())
        return false;
    *text = std::to_string(s.adapters[0].videoMemoryMB) + " MB";
    return true;
}

// Memory of the first adapter in bytes: 128 MB gives 134217728, while 4096 MB is one more than 32
// bits hold and is capped. The shift is done in 64 bits so that the cap sees the true total. On
// failure the output is not written.
bool PlatGfxDirectDrawVideoMemory(uint32_t* bytes) {
    const PlatGfxSystem& s = System();
    if (s.directDrawFails || s.adapters.empty())
        return false;
    // The interface answers in 32 bits; more than that reads as the most it can say.
    uint64_t total = uint64_t(s.adapters[0].videoMemoryMB) << 20;
    *bytes = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
    return true;
}

// ---- The interface object ----

PlatGfx9* PlatGfxCreate9(uint32_t sdkVersion) {
    // Both the version and the configured switch can refuse creation, and a refused attempt is
    // logged too.
    bool ok = sdkVersion == PLATGFX_SDK_VERSION9 && !System().createReturnsNull;
    PlatGfxLogRecord("Direct3DCreate9", Args({sdkVersion}), ok ? PLATGFX_OK : PLATGFX_E_FAIL, "");
    return ok ? new PlatGfx9() : nullptr;
}

PlatGfx9::PlatGfx9() : system_(System()) {}

uint32_t PlatGfx9::AddRef() { return ++refs_; }

// The count is kept in a local because the member is gone once the object deletes itself. A return
// of 0 means the pointer must not be used again.
uint32_t PlatGfx9::Release() {
    uint32_t left = --refs_;
    if (!left)
        delete this;
    return left;
}

// Null for an index past the last adapter; the queries below rely on that for their range check.
const PlatGfxAdapterConfig* PlatGfx9::Adapter(uint32_t adapter) const {
    return adapter < system_.adapters.size() ? &system_.adapters[adapter] : nullptr;
}

bool PlatGfx9::FormatSupported(uint32_t adapter, uint32_t usage, uint32_t resourceType, uint32_t format) const {
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!a)
        return false;
    // One entry must cover every requested usage bit; bits from several entries are not added up.
    // Asking for DXT1 as a render target in the default setup leaves that bit uncovered and fails,
    // while usage 0 passes for any listed format and type.
    for (const PlatGfxFormatSupport& f : a->formats)
        if (f.format == format && f.resourceType == resourceType && (usage & ~f.usage) == 0)
            return true;
    return false;
}

namespace {
// Logs a call of the interface object, applying the script first.
struct Call {
    const char* name;
    PlatGfxLogArgs args;
    // Takes a matching rule and logs its result with the note "scripted". The lose and answers
    // values are dropped here, since the interface object has no device state to change. A fault
    // rule throws inside PlatGfxScriptTake, before this logs anything.
    bool Injected(PlatGfxResult* r) {
        bool lose = false;
        uint32_t answers = 0;
        if (!PlatGfxScriptTake(name, r, &lose, &answers))
            return false;
        PlatGfxLogRecord(name, args, *r, "scripted");
        return true;
    }
    // Every unscripted way out of a query passes through here, so each such call leaves exactly
    // one record.
    PlatGfxResult Done(PlatGfxResult r) {
        PlatGfxLogRecord(name, args, r, "");
        return r;
    }
};
}  // namespace

// Opens the log record `c` of an adapter call; a scripted answer returns at once.
#define ADAPTER_CALL(name, args)                          \
    Call c{name, args};                                   \
    if (PlatGfxResult injected_; c.Injected(&injected_)) \
        return injected_

uint32_t PlatGfx9::GetAdapterCount() { return uint32_t(system_.adapters.size()); }

PlatGfxResult PlatGfx9::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, PlatGfxAdapterIdentifier* out) {
    // Declares c for the rest of the function and may return already, so nothing before it should
    // have side effects that a scripted failure ought to skip.
    ADAPTER_CALL("GetAdapterIdentifier", Args({adapter, flags}));
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!a || !out)
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    *out = a->identifier;
    return c.Done(PLATGFX_OK);
}

// Neither logged nor scripted, which lets CheckDeviceType use it without adding a record. An
// unknown adapter counts as having 0 modes.
uint32_t PlatGfx9::GetAdapterModeCount(uint32_t adapter, uint32_t format) {
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    uint32_t n = 0;
    if (a)
        for (const PlatGfxDisplayMode& m : a->modes)
            n += m.format == format;
    return n;
}

PlatGfxResult PlatGfx9::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, PlatGfxDisplayMode* out) {
    ADAPTER_CALL("EnumAdapterModes", Args({adapter, format, mode}));
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!a || !out)
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    uint32_t n = 0;
    // n advances only on modes of the wanted format, because && stops before n++ for the others. A
    // mode index at or past GetAdapterModeCount falls through to the invalid-call answer.
    for (const PlatGfxDisplayMode& m : a->modes)
        if (m.format == format && n++ == mode) {
            *out = m;
            return c.Done(PLATGFX_OK);
        }
    return c.Done(PLATGFX_ERR_INVALIDCALL);
}

PlatGfxResult PlatGfx9::GetAdapterDisplayMode(uint32_t adapter, PlatGfxDisplayMode* out) {
    ADAPTER_CALL("GetAdapterDisplayMode", Args({adapter}));
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!a || !out)
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    *out = a->desktop;
    return c.Done(PLATGFX_OK);
}

PlatGfxResult PlatGfx9::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                        uint32_t backBufferFormat, uint32_t windowed) {
    ADAPTER_CALL("CheckDeviceType", Args({adapter, deviceType, displayFormat, backBufferFormat, windowed}));
    if (!Adapter(adapter) || !IsDisplayFormat(*Adapter(adapter), displayFormat))
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    if (deviceType != PLATGFX_DEVTYPE_HAL)
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    // A windowed caller may leave the back-buffer format unknown and gets the display format. Full
    // screen has no such default, so unknown fails the match below. The log keeps the value as
    // passed, since c was filled earlier.
    if (windowed && backBufferFormat == PLATGFX_FMT_UNKNOWN)
        backBufferFormat = displayFormat;
    if (!BackBufferMatches(displayFormat, backBufferFormat))
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    // The desktop format counts as displayable even if no mode has it, so full screen needs this
    // further check for a real mode.
    if (!windowed && !GetAdapterModeCount(adapter, displayFormat))
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    return c.Done(PLATGFX_OK);
}

PlatGfxResult PlatGfx9::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                          uint32_t usage, uint32_t resourceType, uint32_t format) {
    ADAPTER_CALL("CheckDeviceFormat", Args({adapter, deviceType, adapterFormat, usage, resourceType, format}));
    if (!Adapter(adapter) || !IsDisplayFormat(*Adapter(adapter), adapterFormat))
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    if (deviceType != PLATGFX_DEVTYPE_HAL)
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    return c.Done(FormatSupported(adapter, usage, resourceType, format) ? PLATGFX_OK : PLATGFX_ERR_NOTAVAILABLE);
}

PlatGfxResult PlatGfx9::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format,
                                                   uint32_t windowed, uint32_t type, uint32_t* qualityLevels) {
    ADAPTER_CALL("CheckDeviceMultiSampleType", Args({adapter, deviceType, format, windowed, type}));
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    // Types above 16 are an invalid call; a type in range that the adapter does not list is merely
    // not available.
    if (!a || type > 16)
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    if (deviceType != PLATGFX_DEVTYPE_HAL)
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    // The format must work as a render target or as a depth surface, since either kind can be
    // multisampled.
    bool surface = FormatSupported(adapter, PLATGFX_USAGE_RENDERTARGET, PLATGFX_RTYPE_SURFACE, format) ||
                   FormatSupported(adapter, PLATGFX_USAGE_DEPTHSTENCIL, PLATGFX_RTYPE_SURFACE, format);
    if (!surface)
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    // Zero levels stands for unsupported. In the default setup type 3 gives one level, the
    // non-maskable type gives three, and type 5 gives none.
    uint32_t levels = 0;
    if (type == PLATGFX_MULTISAMPLE_NONE)
        levels = 1;
    else if (type == PLATGFX_MULTISAMPLE_NONMASKABLE)
        levels = a->nonMaskableQualities;
    else
        for (uint32_t t : a->multiSampleTypes)
            if (t == type)
                levels = 1;
    if (!levels)
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    // The output is optional and is written only on success.
    if (qualityLevels)
        *qualityLevels = levels;
    return c.Done(PLATGFX_OK);
}

PlatGfxResult PlatGfx9::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                               uint32_t renderTargetFormat, uint32_t depthFormat) {
    ADAPTER_CALL("CheckDepthStencilMatch", Args({adapter, deviceType, adapterFormat, renderTargetFormat, depthFormat}));
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!a || !IsDisplayFormat(*a, adapterFormat))
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    if (deviceType != PLATGFX_DEVTYPE_HAL ||
        !FormatSupported(adapter, PLATGFX_USAGE_DEPTHSTENCIL, PLATGFX_RTYPE_SURFACE, depthFormat))
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    // Pairs are compatible unless listed here, so an empty list lets every supported depth format
    // go with any target.
    for (auto [rt, ds] : a->depthMismatches)
        if (rt == renderTargetFormat && ds == depthFormat)
            return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    return c.Done(PLATGFX_OK);
}

PlatGfxResult PlatGfx9::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, PlatGfxCaps* out) {
    ADAPTER_CALL("GetDeviceCaps", Args({adapter, deviceType}));
    const PlatGfxAdapterConfig* a = Adapter(adapter);
    if (!a || !out)
        return c.Done(PLATGFX_ERR_INVALIDCALL);
    if (deviceType != PLATGFX_DEVTYPE_HAL)
        return c.Done(PLATGFX_ERR_NOTAVAILABLE);
    *out = a->caps;
    // Must follow the copy, which would otherwise overwrite the index with the configured one.
    out->adapterOrdinal = adapter;
    return c.Done(PLATGFX_OK);
}

// ---- Log ----

const std::vector<PlatGfxLogEntry>& PlatGfxLog() { return Log().Read(); }

// Compares names on the raw records and formats only the matches. Entries it has to format are not
// cached, since formatted must stay an unbroken run from the first record.
std::vector<PlatGfxLogEntry> PlatGfxLogFilter(const std::string& call) {
    CallLog& log = Log();
    std::vector<PlatGfxLogEntry> out;
    for (size_t i = 0; i < log.records.size(); ++i)
        if (call == log.Call(log.records[i]))
            out.push_back(i < log.formatted.size() ? log.formatted[i] : log.Format(log.records[i]));
    return out;
}

// Joins the parts as in "Name(1, 2) = 0x5 ; scripted"; without a note the part from the semicolon
// on is left out.
std::string PlatGfxLogLine(const PlatGfxLogEntry& e) {
    std::string s = e.call + "(" + e.args + ") = " + PlatGfxHex(e.result);
    if (!e.note.empty())
        s += " ; " + e.note;
    return s;
}

void PlatGfxLogClear() { Log().Clear(); }

void PlatGfxLogAdd(PlatGfxLogEntry entry) {
    CallLog& log = Log();
    // The record goes in before its strings, because Add may trim the store and then notes its end
    // as the place where the first string will land.
    log.Add(nullptr, entry.result, nullptr, LogRecord::OwnCall | LogRecord::OwnArgs | LogRecord::OwnNote);
    log.texts.push_back(std::move(entry.call));
    log.texts.push_back(std::move(entry.args));
    log.texts.push_back(std::move(entry.note));
}

// Keeps the pointers, not the characters: call and note must stay valid for as long as the log
// holds the record, as string literals do. The call name in the overloads below follows the same
// rule.
void PlatGfxLogRecord(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, const char* note) {
    Log().Add(call, result, note, 0).args = args;
}

void PlatGfxLogRecord(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, std::string note) {
    CallLog& log = Log();
    // An empty note claims no place in the text store and reads back as empty.
    if (note.empty()) {
        log.Add(call, result, nullptr, 0).args = args;
        return;
    }
    log.Add(call, result, nullptr, LogRecord::OwnNote).args = args;
    log.texts.push_back(std::move(note));
}

void PlatGfxLogRecord(const char* call, std::string args, PlatGfxResult result, std::string note) {
    CallLog& log = Log();
    // The own bits must agree with the pushes below; claiming a note without storing one would
    // make Format read the next record's string.
    const uint8_t own = LogRecord::OwnArgs | (note.empty() ? 0 : LogRecord::OwnNote);
    log.Add(call, result, nullptr, own);
    log.texts.push_back(std::move(args));
    if (!note.empty())
        log.texts.push_back(std::move(note));
}

std::string PlatGfxLogArgs::Text() const {
    std::string s;
    char t[64];
    // Words are indexed apart from kinds because a rectangle uses four words while null and ptr
    // use none. Kinds Dec, Null, Rect with words 7, 0, 0, 640, 480 print as "7, null, {0, 0, 640,
    // 480}".
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            s += ", ";
        switch (kinds[i]) {
        case Dec:
            std::snprintf(t, sizeof t, "%u", w[at++]);
            break;
        case Int:
            std::snprintf(t, sizeof t, "%d", int32_t(w[at++]));
            break;
        case Hex:
            std::snprintf(t, sizeof t, "0x%x", w[at++]);
            break;
        case Float: {
            float f;
            // The word holds the float's bit pattern, so it is copied back rather than converted
            // as a number.
            std::memcpy(&f, &w[at++], 4);
            std::snprintf(t, sizeof t, "%g", double(f));
            break;
        }
        case Object:
            std::snprintf(t, sizeof t, "#%u", w[at++]);
            break;
        case Null:
            std::snprintf(t, sizeof t, "null");
            break;
        case Ptr:
            std::snprintf(t, sizeof t, "ptr");
            break;
        case Rect:
            std::snprintf(t, sizeof t, "{%d, %d, %d, %d}", int32_t(w[at]), int32_t(w[at + 1]), int32_t(w[at + 2]),
                          int32_t(w[at + 3]));
            at += 4;
            break;
        }
        s += t;
    }
    return s;
}

// ---- Script ----

void PlatGfxScriptFail(const char* call, uint32_t nth, PlatGfxResult result) {
    Script& s = TheScript();
    // nth counts from now, starting at 1: after three counted uses, nth 2 is stored as 5 and hits
    // the second call from here. An nth of 0 names a use already past and does not fire.
    s.rules.push_back({call, s.uses[call] + nth, result, false, 0});
}

void PlatGfxScriptLose(const char* call, uint32_t nth, uint32_t lostAnswers) {
    Script& s = TheScript();
    // As PlatGfxScriptFail, but with the device-lost result and the lose flag, so that the taker
    // can go on to change its state.
    s.rules.push_back({call, s.uses[call] + nth, PLATGFX_ERR_DEVICELOST, true, lostAnswers});
}

void PlatGfxScriptFault(const char* call, uint32_t nth) {
    Script& s = TheScript();
    s.rules.push_back({call, s.uses[call] + nth, PLATGFX_ERR_DRIVERINTERNALERROR, false, 0, true});
}

// Clears the counts along with the rules, so the next rule's numbering starts again from zero
// uses.
void PlatGfxScriptClear() {
    TheScript().rules.clear();
    TheScript().uses.clear();
}

// Counts this use and looks for a rule naming it. The outputs are written only when a rule
// matches, and each rule fires once. If two rules name the same use, the one added first wins and
// the other stays unmatched as the count moves on.
bool PlatGfxScriptTake(const char* call, PlatGfxResult* result, bool* lose, uint32_t* lostAnswers) {
    Script& s = TheScript();
    if (s.rules.empty())
        return false;
    uint32_t use = ++s.uses[call];
    for (size_t i = 0; i < s.rules.size(); ++i) {
        const ScriptRule& rule = s.rules[i];
        if (rule.call == call && rule.nth == use) {
            *result = rule.result;
            *lose = rule.lose;
            *lostAnswers = rule.lostAnswers;
            // Read before the erase, after which the reference no longer denotes this rule. The
            // erase in turn comes before the throw, so a caught fault leaves no spent rule behind.
            const bool fault = rule.fault;
            s.rules.erase(s.rules.begin() + long(i));
            if (fault)
                throw PlatGfxDriverFault{call};
            return true;
        }
    }
    return false;
}

// ---- Leaks ----

PlatGfxLeakHandler PlatGfxSetLeakHandler(PlatGfxLeakHandler handler) {
    PlatGfxLeakHandler old = s_leakHandler;
    s_leakHandler = handler ? handler : DefaultLeakHandler;
    return old;
}

void PlatGfxReportLeak(const std::string& text) { s_leakHandler(text); }
