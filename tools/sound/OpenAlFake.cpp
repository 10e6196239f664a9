/*
 * Stands in for an OpenAL driver without making any sound: the functions act on one global world
 * of devices, sources, buffers and a call log. Install resets that world, then pairs each entry
 * name with its function address and registers the table as a module. The code under test then
 * drives the functions through those addresses, while a test steers the answers and reads the log
 * through the accessors at the end. One non-recursive mutex guards the world, so functions that
 * take it must not call each other while holding it; the few shared helpers expect it to be held
 * already.
 */
#include "tools/sound/OpenAlFake.h"

#include <algorithm>
#include <cstring>

#include "Platform/PlatModule.h"

namespace openalfake {
namespace {

// What an opaque device handle points to: the name it was opened by, and the identity it reports,
// which the configuration may make different.
struct FakeDevice {
    std::string name;
    Device d;
};
// Refers to its device without owning it; closing the device and destroying the context are
// separate calls.
struct FakeContext {
    FakeDevice* device;
};

struct World {
    Config config;
    std::vector<Call> calls;
    std::map<uint32_t, Source> sources;
    std::map<uint32_t, std::vector<int16_t>> buffers;
    // Sources and buffers draw ids from this one counter, so an id never names both, and starting
    // at 1 keeps 0 free to mean no object.
    uint32_t next = 1;
    // Devices and contexts share this count: one open device with one context makes 2, and it
    // returns to 0 once both are gone.
    int32_t open = 0;
    // Holds the latest error until GetError fetches it; a second failure before that overwrites
    // the first.
    int32_t error = 0;
    FakeContext* current = nullptr;
    std::string list;  // names, each terminated, then an empty one
    std::vector<PlatModuleExport> exports;
};

std::mutex g_lock;
World g_world;

// The caller must hold g_lock. Taking it here would deadlock, since the entry points already hold
// it when they log.
void Record(Call c) {
    g_world.calls.push_back(std::move(c));
}

// Exact, case-sensitive match against the configured list, under the caller's lock. The AL and the
// device extension queries both end here, so they cannot disagree.
bool Has(const std::string& ext) {
    const auto& e = g_world.config.extensions;
    return std::find(e.begin(), e.end(), ext) != e.end();
}

using Guard = std::lock_guard<std::mutex>;

// Calls that concern no object are logged with id 0, their enum in param and their values in f or
// i.
void Enable(int32_t c) { Guard g(g_lock); Record({"alEnable", 0, c}); }
void Disable(int32_t c) { Guard g(g_lock); Record({"alDisable", 0, c}); }
// These state queries give fixed answers and leave no trace in the log; enabling a capability does
// not change what they return.
char IsEnabled(int32_t) { return 0; }
char GetBoolean(int32_t) { return 0; }
int32_t GetInteger(int32_t) { return 0; }
float GetFloat(int32_t) { return 0.0f; }
double GetDouble(int32_t) { return 0.0; }
void GetBooleanv(int32_t, char* v) { if (v) *v = 0; }
void GetIntegerv(int32_t, int32_t* v) { if (v) *v = 0; }
void GetFloatv(int32_t, float* v) { if (v) *v = 0; }
void GetDoublev(int32_t, double* v) { if (v) *v = 0; }
const char* GetString(int32_t) { return "fake"; }
int32_t GetError() {
    Guard g(g_lock);
    // Reading clears the error, so each one is reported once and the next query gives 0.
    const int32_t e = g_world.error;
    g_world.error = 0;
    return e;
}
char IsExtensionPresent(const char* name) {
    Guard g(g_lock);
    // Null has to be ruled out first, because Has takes a std::string and building one from a null
    // pointer is undefined.
    return name && Has(name) ? 1 : 0;
}

// Common body of EAXSet and EAXGet. The property number goes into the call's id and the source
// into eaxSource; the configured error is returned even when a value has been filled in.
int32_t EaxCall(const char* fn, const PlatAlGuid* set, uint32_t property, uint32_t source, void* value,
                uint32_t size, bool get) {
    Guard g(g_lock);
    Call c{fn, property};
    // A null set leaves the logged GUID all zero.
    if (set)
        c.set = *set;
    c.eaxSource = source;
    // A get clears the whole output first, so a property with no answer of its own reads as zeros
    // and not as whatever the caller had there.
    if (get && value) {
        std::memset(value, 0, size);
        // The speaker configuration read back.
        if (property == 7 && size == 4)
            std::memcpy(value, &g_world.config.eaxSpeakerConfig, 4);
    }
    // Runs after the get has filled the value, so the log holds the answer for a get and the input
    // for a set. The bytes are copied, so the caller may reuse its memory.
    if (value)
        c.bytes.assign(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + size);
    Record(std::move(c));
    return g_world.config.eaxError;
}
int32_t EaxSet(const PlatAlGuid* set, uint32_t property, uint32_t source, void* value, uint32_t size) {
    return EaxCall("EAXSet", set, property, source, value, size, false);
}
int32_t EaxGet(const PlatAlGuid* set, uint32_t property, uint32_t source, void* value, uint32_t size) {
    return EaxCall("EAXGet", set, property, source, value, size, true);
}
char EaxSetBufferMode(int32_t n, const uint32_t* buffers, int32_t mode) {
    Guard g(g_lock);
    // Only the first buffer id is logged, or 0 when there is none.
    Record({"EAXSetBufferMode", n > 0 && buffers ? buffers[0] : 0, mode});
    return 1;
}
int32_t EaxGetBufferMode(uint32_t, int32_t*) { return 0; }

// Resolves just the EAX extension functions; the ordinary entry points are found through the
// registered module table. Null and unknown names give null.
void* GetProcAddress(const char* name) {
    Guard g(g_lock);
    if (!name)
        return nullptr;
    const std::string n = name;
    // eaxEntries hides only EAXSet and EAXGet. The two buffer mode functions below are found
    // either way.
    if (g_world.config.eaxEntries && n == "EAXSet")
        return reinterpret_cast<void*>(&EaxSet);
    if (g_world.config.eaxEntries && n == "EAXGet")
        return reinterpret_cast<void*>(&EaxGet);
    if (n == "EAXSetBufferMode")
        return reinterpret_cast<void*>(&EaxSetBufferMode);
    if (n == "EAXGetBufferMode")
        return reinterpret_cast<void*>(&EaxGetBufferMode);
    return nullptr;
}
int32_t GetEnumValue(const char* name) {
    static const std::map<std::string, int32_t> values = {
        {"AL_FORMAT_MONO16", 0x1101},   {"AL_FORMAT_STEREO16", 0x1103}, {"AL_FORMAT_QUAD16", 0x1205},
        {"AL_FORMAT_51CHN16", 0x120B},  {"AL_FORMAT_61CHN16", 0x120E},  {"AL_FORMAT_71CHN16", 0x1211},
        {"AL_STORAGE_ACCESSIBLE", 0x20003},
    };
    // A null or unknown name takes the end iterator and so answers 0. The map is constant after
    // its first use, which is why no lock is taken.
    const auto it = name ? values.find(name) : values.end();
    return it == values.end() ? 0 : it->second;
}
void Listeneri(int32_t p, int32_t v) { Guard g(g_lock); Record({"alListeneri", 0, p, {}, {v}}); }
void Listenerf(int32_t p, float v) { Guard g(g_lock); Record({"alListenerf", 0, p, {v}}); }
void Listener3f(int32_t p, float x, float y, float z) { Guard g(g_lock); Record({"alListener3f", 0, p, {x, y, z}}); }
void Listenerfv(int32_t p, const float* v) {
    Guard g(g_lock);
    // Orientation is two vectors, so six floats are read; any other parameter reads three, and the
    // caller's array must be that long.
    Record({"alListenerfv", 0, p, std::vector<float>(v, v + (p == kPlatAlOrientation ? 6 : 3))});
}
void GetListeneri(int32_t, int32_t* v) { if (v) *v = 0; }
void GetListenerf(int32_t, float* v) { if (v) *v = 0; }
void GetListener3f(int32_t, float* x, float* y, float* z) { *x = *y = *z = 0; }
void GetListenerfv(int32_t, float* v) { if (v) *v = 0; }

// Grants all the requested sources or none. With a limit of 256 and 254 in use, asking for 3
// fails: out stays untouched, nothing is logged, and the error waits for GetError.
void GenSources(int32_t n, uint32_t* out) {
    Guard g(g_lock);
    if (int32_t(g_world.sources.size()) + n > g_world.config.sourceLimit) {
        g_world.error = 0xA005;  // out of memory
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        out[k] = g_world.next++;
        // Indexing the map is what creates the source, in its default initial state with an empty
        // queue.
        g_world.sources[out[k]];
    }
    Record({"alGenSources", n > 0 ? out[0] : 0, n});
}
void DeleteSources(int32_t n, const uint32_t* ids) {
    Guard g(g_lock);
    // Ids that do not exist are skipped by erase, but the call is logged all the same, with the
    // first id and the count.
    for (int32_t k = 0; k < n; ++k)
        g_world.sources.erase(ids[k]);
    Record({"alDeleteSources", n > 0 ? ids[0] : 0, n});
}
char IsSource(uint32_t id) {
    Guard g(g_lock);
    return g_world.sources.count(id) ? 1 : 0;
}
void Sourcei(uint32_t id, int32_t p, int32_t v) {
    Guard g(g_lock);
    // Setting buffer 0 detaches the whole queue. The processed count must be reset with it, as it
    // counts from the queue's front; heard is kept, so a test can still compare everything queued
    // so far. The existence check stops the indexing below from creating a source.
    if (p == kPlatAlBuffer && v == 0 && g_world.sources.count(id)) {
        g_world.sources[id].queue.clear();
        g_world.sources[id].processed = 0;
    }
    Record({"alSourcei", id, p, {}, {v}});
}
void Sourcef(uint32_t id, int32_t p, float v) { Guard g(g_lock); Record({"alSourcef", id, p, {v}}); }
void Source3f(uint32_t id, int32_t p, float x, float y, float z) {
    Guard g(g_lock);
    Record({"alSource3f", id, p, {x, y, z}});
}
void Sourcefv(uint32_t id, int32_t p, const float* v) {
    Guard g(g_lock);
    Record({"alSourcefv", id, p, std::vector<float>(v, v + 3)});
}
// Unknown sources and unhandled parameters read as 0. Queries are not logged.
void GetSourcei(uint32_t id, int32_t p, int32_t* v) {
    Guard g(g_lock);
    *v = 0;
    const auto it = g_world.sources.find(id);
    if (it == g_world.sources.end())
        return;
    // Playback advances only here, when a playing source is asked for its processed count. With 4
    // buffers queued and autoProcess 2, successive queries answer 2, 4, 4.
    if (p == kPlatAlBuffersProcessed && it->second.state == kPlatAlPlaying)
        it->second.processed = std::min<int32_t>(it->second.processed + g_world.config.autoProcess,
                                                 int32_t(it->second.queue.size()));
    // Clamped again because SetProcessed can store more than the queue holds, and a source that is
    // not playing skips the step above.
    if (p == kPlatAlBuffersProcessed)
        *v = std::min<int32_t>(it->second.processed, int32_t(it->second.queue.size()));
    else if (p == kPlatAlBuffersQueued)
        *v = int32_t(it->second.queue.size());
    else if (p == kPlatAlSourceState)
        *v = it->second.state;
}
void GetSourcef(uint32_t, int32_t, float* v) { *v = 0; }
void GetSourcefv(uint32_t, int32_t, float* v) { v[0] = v[1] = v[2] = 0; }
// Expects g_lock to be held, which lets the single and the array form of play share it. The count
// check keeps an unknown id from creating a source.
void PlayLocked(uint32_t id) {
    if (g_world.sources.count(id))
        g_world.sources[id].state = kPlatAlPlaying;
}
void SourcePlayv(int32_t n, const uint32_t* ids) {
    Guard g(g_lock);
    for (int32_t k = 0; k < n; ++k)
        PlayLocked(ids[k]);
    // The full id list goes into i, so a test can check which sources were started together; id
    // alone shows just the first.
    Record({"alSourcePlayv", n > 0 ? ids[0] : 0, n, {}, std::vector<int32_t>(ids, ids + n)});
}
void SourcePausev(int32_t n, const uint32_t* ids) {
    Guard g(g_lock);
    Record({"alSourcePausev", n > 0 ? ids[0] : 0, n, {}, std::vector<int32_t>(ids, ids + n)});
}
void SourceStopv(int32_t n, const uint32_t* ids) {
    Guard g(g_lock);
    Record({"alSourceStopv", n > 0 ? ids[0] : 0, n});
}
void SourcePlay(uint32_t id) {
    Guard g(g_lock);
    PlayLocked(id);
    Record({"alSourcePlay", id});
}
void SourcePause(uint32_t id) { Guard g(g_lock); Record({"alSourcePause", id}); }
void SourceStop(uint32_t id) {
    Guard g(g_lock);
    // Changes the state of known sources only; queue and processed count stay as they were.
    if (g_world.sources.count(id))
        g_world.sources[id].state = 0x1014;  // stopped
    Record({"alSourceStop", id});
}
void GenBuffers(int32_t n, uint32_t* out) {
    Guard g(g_lock);
    // Buffers have no limit, and their creation is not logged.
    for (int32_t k = 0; k < n; ++k) {
        out[k] = g_world.next++;
        g_world.buffers[out[k]];
    }
}
void DeleteBuffers(int32_t n, const uint32_t* ids) {
    Guard g(g_lock);
    for (int32_t k = 0; k < n; ++k)
        g_world.buffers.erase(ids[k]);
}
char IsBuffer(uint32_t id) {
    Guard g(g_lock);
    return g_world.buffers.count(id) ? 1 : 0;
}
void BufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t rate) {
    Guard g(g_lock);
    auto& b = g_world.buffers[id];
    // size is in bytes and the samples are 16-bit, so 8 bytes become 4 samples. The data is copied
    // and replaces the earlier contents.
    b.assign(static_cast<const int16_t*>(data), static_cast<const int16_t*>(data) + size / 2);
    Record({"alBufferData", id, format, {}, {size, rate}});
}
void GetBufferi(uint32_t, int32_t, int32_t* v) { *v = 0; }
void GetBufferf(uint32_t, int32_t, float* v) { *v = 0; }
void QueueBuffers(uint32_t id, int32_t n, const uint32_t* ids) {
    Guard g(g_lock);
    auto& s = g_world.sources[id];
    for (int32_t k = 0; k < n; ++k) {
        s.queue.push_back(ids[k]);
        const auto& b = g_world.buffers[ids[k]];
        // Samples are copied at queueing time, so refilling or deleting the buffer later does not
        // alter what the source is taken to have heard.
        s.heard.insert(s.heard.end(), b.begin(), b.end());
    }
    Record({"alSourceQueueBuffers", id, n});
}
void UnqueueBuffers(uint32_t id, int32_t n, uint32_t* out) {
    Guard g(g_lock);
    auto& s = g_world.sources[id];
    // Only played buffers may leave the queue, and a request for too many fails as a whole, before
    // out or the queue is touched.
    if (n > s.processed || n > int32_t(s.queue.size())) {
        g_world.error = 0xA003;  // invalid value
        return;
    }
    // Takes buffers from the front, oldest first. With queue 5, 6, 7 and 2 processed, unqueueing 2
    // returns 5 and 6 and leaves 7.
    for (int32_t k = 0; k < n; ++k) {
        out[k] = s.queue.front();
        s.queue.erase(s.queue.begin());
    }
    // The count is relative to the front, so it drops by as many buffers as were removed.
    s.processed -= n;
    Record({"alSourceUnqueueBuffers", id, n});
}
void DistanceModel(int32_t m) { Guard g(g_lock); Record({"alDistanceModel", 0, m}); }
void DopplerFactor(float v) { Guard g(g_lock); Record({"alDopplerFactor", 0, 0, {v}}); }
void DopplerVelocity(float v) { Guard g(g_lock); Record({"alDopplerVelocity", 0, 0, {v}}); }
void SpeedOfSound(float v) { Guard g(g_lock); Record({"alSpeedOfSound", 0, 0, {v}}); }

const char* DeviceGetString(PlatAlDevice* device, int32_t param) {
    Guard g(g_lock);
    if (param != kPlatAlcDeviceSpecifier)
        return "";
    // A null device asks for the list of all names. The pointer leads into the world, so it is
    // good only until the next Install; the one below lasts as long as its device.
    if (!device)
        return g_world.list.c_str();
    return reinterpret_cast<FakeDevice*>(device)->d.specifier.c_str();
}
void DeviceGetIntegerv(PlatAlDevice* device, int32_t param, int32_t, int32_t* v) {
    Guard g(g_lock);
    *v = 0;
    // Without a device there is no version to report, and the 0 written above stands.
    if (!device)
        return;
    const Device& d = reinterpret_cast<FakeDevice*>(device)->d;
    if (param == kPlatAlcMajorVersion)
        *v = d.major;
    else if (param == kPlatAlcMinorVersion)
        *v = d.minor;
}
// Opens only a name that is listed and not marked unopenable; null counts as the empty name.
// Refusals return null and are neither counted nor logged.
PlatAlDevice* OpenDevice(const char* name) {
    Guard g(g_lock);
    const std::string n = name ? name : "";
    bool known = false;
    for (const auto& listed : g_world.config.names)
        known = known || listed == n;
    for (const auto& refused : g_world.config.unopenable)
        known = known && refused != n;
    if (!known)
        return nullptr;
    // By default a device reports its own name and version 1.1; a devices entry under that name
    // replaces both specifier and version.
    auto* d = new FakeDevice{n, {n, 1, 1}};
    const auto it = g_world.config.devices.find(n);
    if (it != g_world.config.devices.end())
        d->d = it->second;
    ++g_world.open;
    Record({"alcOpenDevice"});
    return reinterpret_cast<PlatAlDevice*>(d);
}
char CloseDevice(PlatAlDevice* device) {
    Guard g(g_lock);
    delete reinterpret_cast<FakeDevice*>(device);
    --g_world.open;
    return 1;
}
// The attribute list is ignored. The context adds to the same open count as devices do.
PlatAlContext* CreateContext(PlatAlDevice* device, const int32_t*) {
    Guard g(g_lock);
    ++g_world.open;
    return reinterpret_cast<PlatAlContext*>(new FakeContext{reinterpret_cast<FakeDevice*>(device)});
}
char MakeContextCurrent(PlatAlContext* context) {
    Guard g(g_lock);
    g_world.current = reinterpret_cast<FakeContext*>(context);
    return 1;
}
void ProcessContext(PlatAlContext*) {}
PlatAlContext* GetCurrentContext() {
    Guard g(g_lock);
    return reinterpret_cast<PlatAlContext*>(g_world.current);
}
PlatAlDevice* GetContextsDevice(PlatAlContext* context) {
    // Reads only a pointer that is set at creation and never changed, so it takes no lock.
    return context ? reinterpret_cast<PlatAlDevice*>(reinterpret_cast<FakeContext*>(context)->device) : nullptr;
}
void SuspendContext(PlatAlContext*) {}
void DestroyContext(PlatAlContext* context) {
    Guard g(g_lock);
    delete reinterpret_cast<FakeContext*>(context);
    --g_world.open;
}
int32_t DeviceGetError(PlatAlDevice*) { return 0; }
char DeviceIsExtensionPresent(PlatAlDevice*, const char* name) {
    Guard g(g_lock);
    return name && Has(name) ? 1 : 0;
}
// Forwards without locking, because GetProcAddress takes the mutex itself and a second lock on the
// same thread would deadlock.
void* DeviceGetProcAddress(PlatAlDevice*, const char* name) { return GetProcAddress(name); }
int32_t DeviceGetEnumValue(PlatAlDevice*, const char* name) { return GetEnumValue(name); }

// In the order of kPlatAlEntryNames.
void* const kAddresses[kPlatAlEntryCount] = {
    reinterpret_cast<void*>(&Enable), reinterpret_cast<void*>(&Disable), reinterpret_cast<void*>(&IsEnabled),
    reinterpret_cast<void*>(&GetBoolean), reinterpret_cast<void*>(&GetInteger), reinterpret_cast<void*>(&GetFloat),
    reinterpret_cast<void*>(&GetDouble), reinterpret_cast<void*>(&GetBooleanv),
    reinterpret_cast<void*>(&GetIntegerv), reinterpret_cast<void*>(&GetFloatv), reinterpret_cast<void*>(&GetDoublev),
    reinterpret_cast<void*>(&GetString), reinterpret_cast<void*>(&GetError),
    reinterpret_cast<void*>(&IsExtensionPresent), reinterpret_cast<void*>(&GetProcAddress),
    reinterpret_cast<void*>(&GetEnumValue), reinterpret_cast<void*>(&Listeneri),
    reinterpret_cast<void*>(&Listenerf), reinterpret_cast<void*>(&Listener3f),
    reinterpret_cast<void*>(&Listenerfv), reinterpret_cast<void*>(&GetListeneri),
    reinterpret_cast<void*>(&GetListenerf), reinterpret_cast<void*>(&GetListener3f),
    reinterpret_cast<void*>(&GetListenerfv), reinterpret_cast<void*>(&GenSources),
    reinterpret_cast<void*>(&DeleteSources), reinterpret_cast<void*>(&IsSource), reinterpret_cast<void*>(&Sourcei),
    reinterpret_cast<void*>(&Sourcef), reinterpret_cast<void*>(&Source3f), reinterpret_cast<void*>(&Sourcefv),
    reinterpret_cast<void*>(&GetSourcei), reinterpret_cast<void*>(&GetSourcef),
    reinterpret_cast<void*>(&GetSourcefv), reinterpret_cast<void*>(&SourcePlayv),
    reinterpret_cast<void*>(&SourcePausev), reinterpret_cast<void*>(&SourceStopv),
    reinterpret_cast<void*>(&SourcePlay), reinterpret_cast<void*>(&SourcePause),
    reinterpret_cast<void*>(&SourceStop), reinterpret_cast<void*>(&GenBuffers),
    reinterpret_cast<void*>(&DeleteBuffers), reinterpret_cast<void*>(&IsBuffer),
    reinterpret_cast<void*>(&BufferData), reinterpret_cast<void*>(&GetBufferi),
    reinterpret_cast<void*>(&GetBufferf), reinterpret_cast<void*>(&QueueBuffers),
    reinterpret_cast<void*>(&UnqueueBuffers), reinterpret_cast<void*>(&DistanceModel),
    reinterpret_cast<void*>(&DopplerFactor), reinterpret_cast<void*>(&DopplerVelocity),
    reinterpret_cast<void*>(&DeviceGetString), reinterpret_cast<void*>(&DeviceGetIntegerv),
    reinterpret_cast<void*>(&OpenDevice), reinterpret_cast<void*>(&CloseDevice),
    reinterpret_cast<void*>(&CreateContext), reinterpret_cast<void*>(&MakeContextCurrent),
    reinterpret_cast<void*>(&ProcessContext), reinterpret_cast<void*>(&GetCurrentContext),
    reinterpret_cast<void*>(&GetContextsDevice), reinterpret_cast<void*>(&SuspendContext),
    reinterpret_cast<void*>(&DestroyContext), reinterpret_cast<void*>(&DeviceGetError),
    reinterpret_cast<void*>(&DeviceIsExtensionPresent), reinterpret_cast<void*>(&DeviceGetProcAddress),
    reinterpret_cast<void*>(&DeviceGetEnumValue), reinterpret_cast<void*>(&SpeedOfSound),
};

}  // namespace

void Install(const Config& config) {
    Guard g(g_lock);
    // Drops everything left by an earlier test, ids, log and open count included, so it must come
    // before the configuration is stored.
    g_world = World{};
    g_world.config = config;
    // Each name brings its own zero, and the string's own terminator adds the closing one: names A
    // and B read as A, 0, B, 0, 0.
    for (const auto& n : config.names)
        g_world.list += n + '\0';
    // Names and addresses are matched purely by index. The addresses are untyped, so the compiler
    // cannot notice a swapped pair; a new entry must take the same position in both arrays.
    for (size_t k = 0; k < kPlatAlEntryCount; ++k) {
        const auto& m = config.missing;
        // A name listed as missing is left out entirely, so a test can present a library that
        // lacks that export.
        if (std::find(m.begin(), m.end(), kPlatAlEntryNames[k]) == m.end())
            g_world.exports.push_back({kPlatAlEntryNames[k], kAddresses[k]});
    }
    PlatModuleRegister("openal32.dll", g_world.exports.data(), g_world.exports.size());
}

// Only the registration goes away; the log and the sources stay readable until the next Install.
void Uninstall() {
    PlatModuleUnregister("openal32.dll");
}

// The two accessors below return live references without locking. Hold this mutex while using
// them, and release it before calling anything here that locks for itself, such as SetProcessed or
// CallsOf.
std::mutex& Lock() { return g_lock; }
std::vector<Call>& Calls() { return g_world.calls; }
std::map<uint32_t, Source>& Sources() { return g_world.sources; }

void SetProcessed(uint32_t source, int32_t count) {
    Guard g(g_lock);
    // Stored unclamped, and an unknown id creates a source that then counts towards the limit.
    g_world.sources[source].processed = count;
}

void SetState(uint32_t source, int32_t state) {
    Guard g(g_lock);
    g_world.sources[source].state = state;
}

void SetEaxError(int32_t error) {
    Guard g(g_lock);
    g_world.config.eaxError = error;
}

int32_t OpenCount() {
    Guard g(g_lock);
    return g_world.open;
}

// Returns copies in call order, so the result can be examined without the lock while other threads
// go on logging.
std::vector<Call> CallsOf(const std::string& fn) {
    Guard g(g_lock);
    std::vector<Call> out;
    for (const auto& c : g_world.calls)
        if (c.fn == fn)
            out.push_back(c);
    return out;
}

}  // namespace openalfake
