/*
 * Declares the OpenAL interface without that library's own headers, so the code builds where they
 * are not installed. An address looked up by name goes through PlatAlTableSet into the slot of the
 * same index, and calls are then made through the typed fields. Since addresses arrive untyped, a
 * signature that differs from the library's shows only when it is called. The reverb calls stay
 * out of the table because they are extensions that a library may lack.
 */
#pragma once
// The 3D audio library the engine loads by name: its entry points as one
// table filled by export name, in a fixed order, and the few enumeration
// values the engine passes. Devices and contexts stay opaque.
#include <cstddef>
#include <cstdint>

// Never defined here, so code can only hold pointers to it, and a context passed as a device does
// not compile.
struct PlatAlDevice;
struct PlatAlContext;

// Enumeration values of the library's interface.
enum : int32_t {
    kPlatAlNone = 0,
    kPlatAlSourceRelative = 0x202,
    kPlatAlPitch = 0x1003,
    kPlatAlPosition = 0x1004,
    kPlatAlVelocity = 0x1006,
    kPlatAlLooping = 0x1007,
    kPlatAlBuffer = 0x1009,
    kPlatAlGain = 0x100A,
    kPlatAlOrientation = 0x100F,
    kPlatAlSourceState = 0x1010,
    kPlatAlPlaying = 0x1012,
    kPlatAlBuffersQueued = 0x1015,
    // Buffers already played through; this count is the most that sourceUnqueueBuffers can take
    // back at that moment.
    kPlatAlBuffersProcessed = 0x1016,
    kPlatAlReferenceDistance = 0x1020,
    kPlatAlRolloffFactor = 0x1021,
    kPlatAlMaxDistance = 0x1023,
    // The format fixes the frame size that bufferData expects: 2 bytes for mono, 4 for stereo, so
    // one second of stereo at 44100 Hz is 176400 bytes.
    kPlatAlFormatMono16 = 0x1101,
    kPlatAlFormatStereo16 = 0x1103,
    // The Alc values go to the deviceGet calls. They are numbered separately from the values
    // above, so the two groups must not be mixed.
    kPlatAlcMajorVersion = 0x1000,
    kPlatAlcMinorVersion = 0x1001,
    kPlatAlcDeviceSpecifier = 0x1005,
};

// Field order is the export order of kPlatAlEntryNames.
struct PlatAlTable {
    void (*enable)(int32_t capability);
    void (*disable)(int32_t capability);
    // The library's booleans are 8 bits wide, hence char in these signatures.
    char (*isEnabled)(int32_t capability);
    char (*getBoolean)(int32_t param);
    int32_t (*getInteger)(int32_t param);
    float (*getFloat)(int32_t param);
    double (*getDouble)(int32_t param);
    void (*getBooleanv)(int32_t param, char* values);
    void (*getIntegerv)(int32_t param, int32_t* values);
    void (*getFloatv)(int32_t param, float* values);
    void (*getDoublev)(int32_t param, double* values);
    const char* (*getString)(int32_t param);
    // Reading the error also clears it, so a check after a call can report an older failure unless
    // the error was read before that call.
    int32_t (*getError)();
    char (*isExtensionPresent)(const char* name);
    void* (*getProcAddress)(const char* name);
    int32_t (*getEnumValue)(const char* name);
    void (*listeneri)(int32_t param, int32_t value);
    void (*listenerf)(int32_t param, float value);
    void (*listener3f)(int32_t param, float x, float y, float z);
    // No length is passed: param decides how many floats are read, three for a position and six
    // for an orientation (forward, then up).
    void (*listenerfv)(int32_t param, const float* values);
    void (*getListeneri)(int32_t param, int32_t* value);
    void (*getListenerf)(int32_t param, float* value);
    void (*getListener3f)(int32_t param, float* x, float* y, float* z);
    void (*getListenerfv)(int32_t param, float* values);
    void (*genSources)(int32_t n, uint32_t* sources);
    void (*deleteSources)(int32_t n, const uint32_t* sources);
    char (*isSource)(uint32_t source);
    void (*sourcei)(uint32_t source, int32_t param, int32_t value);
    void (*sourcef)(uint32_t source, int32_t param, float value);
    void (*source3f)(uint32_t source, int32_t param, float x, float y, float z);
    void (*sourcefv)(uint32_t source, int32_t param, const float* values);
    void (*getSourcei)(uint32_t source, int32_t param, int32_t* value);
    void (*getSourcef)(uint32_t source, int32_t param, float* value);
    void (*getSourcefv)(uint32_t source, int32_t param, float* values);
    void (*sourcePlayv)(int32_t n, const uint32_t* sources);
    void (*sourcePausev)(int32_t n, const uint32_t* sources);
    void (*sourceStopv)(int32_t n, const uint32_t* sources);
    void (*sourcePlay)(uint32_t source);
    void (*sourcePause)(uint32_t source);
    void (*sourceStop)(uint32_t source);
    void (*genBuffers)(int32_t n, uint32_t* buffers);
    void (*deleteBuffers)(int32_t n, const uint32_t* buffers);
    char (*isBuffer)(uint32_t buffer);
    // The size is in bytes and the rate in samples per second. The library copies the data, so the
    // caller may free it after the call.
    void (*bufferData)(uint32_t buffer, int32_t format, const void* data, int32_t size, int32_t rate);
    void (*getBufferi)(uint32_t buffer, int32_t param, int32_t* value);
    void (*getBufferf)(uint32_t buffer, int32_t param, float* value);
    void (*sourceQueueBuffers)(uint32_t source, int32_t n, const uint32_t* buffers);
    void (*sourceUnqueueBuffers)(uint32_t source, int32_t n, uint32_t* buffers);
    void (*distanceModel)(int32_t model);
    void (*dopplerFactor)(float value);
    void (*dopplerVelocity)(float value);
    const char* (*deviceGetString)(PlatAlDevice* device, int32_t param);
    // Here size counts integers, not bytes.
    void (*deviceGetIntegerv)(PlatAlDevice* device, int32_t param, int32_t size, int32_t* values);
    PlatAlDevice* (*openDevice)(const char* name);
    char (*closeDevice)(PlatAlDevice* device);
    // The attributes are pairs of key and value ended by a zero; null asks for the defaults.
    PlatAlContext* (*createContext)(PlatAlDevice* device, const int32_t* attributes);
    // Null detaches the current context, which is needed before that context is destroyed.
    char (*makeContextCurrent)(PlatAlContext* context);
    void (*processContext)(PlatAlContext* context);
    PlatAlContext* (*getCurrentContext)();
    PlatAlDevice* (*getContextsDevice)(PlatAlContext* context);
    void (*suspendContext)(PlatAlContext* context);
    void (*destroyContext)(PlatAlContext* context);
    int32_t (*deviceGetError)(PlatAlDevice* device);
    char (*deviceIsExtensionPresent)(PlatAlDevice* device, const char* name);
    void* (*deviceGetProcAddress)(PlatAlDevice* device, const char* name);
    int32_t (*deviceGetEnumValue)(PlatAlDevice* device, const char* name);
    // Last in the table although it is no device call, because its name is last in the name list.
    void (*speedOfSound)(float value);
};

constexpr size_t kPlatAlEntryCount = 67;
// Catches a field added or removed without the count, but not two fields swapped or a changed
// signature.
static_assert(sizeof(PlatAlTable) == kPlatAlEntryCount * sizeof(void*));
extern const char* const kPlatAlEntryNames[kPlatAlEntryCount];

// Entry `index` of the table (index below kPlatAlEntryCount).
void PlatAlTableSet(PlatAlTable* table, size_t index, void* address);

// The reverb extensions' property calls, found through getProcAddress.
struct PlatAlGuid {
    // 4 + 2 + 2 + 8 bytes leave no padding, so the library can read the struct as a raw 16-byte
    // identifier.
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(PlatAlGuid) == 16);
using PlatEaxSetFn = int32_t (*)(const PlatAlGuid* set, uint32_t property, uint32_t source, void* value,
                                 uint32_t size);
using PlatEaxGetFn = int32_t (*)(const PlatAlGuid* set, uint32_t property, uint32_t source, void* value,
                                 uint32_t size);
using PlatEaxSetBufferModeFn = char (*)(int32_t n, const uint32_t* buffers, int32_t mode);
using PlatEaxGetBufferModeFn = int32_t (*)(uint32_t buffer, int32_t* reserved);
