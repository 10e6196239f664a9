// A substitute add-on music library for tests: the eight exports, with the
// format, the data, the volume and the failures set by the test through
// AddOnStubScript (found in the same loaded library). Built a second time
// without ComposerGetVolume, as a library that lacks an export.
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct StubWaveFormat {
    uint16_t formatTag, channels;
    uint32_t samplesPerSec, avgBytesPerSec;
    uint16_t blockAlign, bitsPerSample, extraSize;
};
#pragma pack(pop)
static_assert(sizeof(StubWaveFormat) == 18, "wave format record");

struct AddOnStubScript {
    uint32_t initResult;   // ComposerInitialize's answer
    uint32_t startResult;  // ComposerStart's answer
    StubWaveFormat format;
    uint32_t formatResult;
    uint32_t dataBytes;  // bytes delivered in all, then 0
    uint32_t chunk;      // at most this many per call (0: as asked)
    uint32_t overAnswer;  // added to each nonzero answer (a misbehaving library)
    uint32_t volume;
    // Filled by the library.
    uint32_t inits, destroys, starts, stops, logs;
    uint32_t context[6];
    uint32_t delivered;
};

namespace {
AddOnStubScript s_script;
}

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT AddOnStubScript* AddOnStubGetScript() {
    return &s_script;
}

EXPORT uint32_t ComposerInitialize() {
    ++s_script.inits;
    return s_script.initResult;
}

EXPORT void ComposerDestroy() {
    ++s_script.destroys;
}

EXPORT void ComposerSetLogging(uint32_t) {
    ++s_script.logs;
}

EXPORT uint32_t ComposerStart(const uint32_t* context) {
    ++s_script.starts;
    std::memcpy(s_script.context, context, sizeof(s_script.context));
    s_script.delivered = 0;
    return s_script.startResult;
}

EXPORT void ComposerStop() {
    ++s_script.stops;
}

EXPORT uint32_t ComposerGetFormat(StubWaveFormat* format) {
    *format = s_script.format;
    return s_script.formatResult;
}

// Byte i of the stream is (i * 7 + i / 251) & 0xFF.
EXPORT uint32_t ComposerGetData(void* dest, uint32_t bytes) {
    uint32_t left = s_script.dataBytes - s_script.delivered;
    uint32_t n = bytes < left ? bytes : left;
    if (s_script.chunk && n > s_script.chunk)
        n = s_script.chunk;
    auto* out = static_cast<uint8_t*>(dest);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = s_script.delivered + i;
        out[i] = uint8_t(at * 7 + at / 251);
    }
    s_script.delivered += n;
    return n ? n + s_script.overAnswer : 0;
}

#ifndef TL_ADDON_STUB_PARTIAL
EXPORT uint32_t ComposerGetVolume() {
    return s_script.volume;
}
#endif
