#pragma once
// Audio endpoints over the audio core, shaped like the platform's endpoint
// and audio-client interfaces: one render endpoint (the sink) and one
// capture endpoint (the source), found through a device enumerator created
// by class id. Shared-mode mix format from TL_AUDIO_MIX ("RATExCHANNELS",
// 32-bit float; default 48000x2). TL_AUDIO_EXTRA_ENDPOINTS=N (tests) adds N
// more of each.
#include "Platform/PlatCom.h"
#include "Platform/PlatWaveFormat.h"

#include <cstdint>

constexpr PlatResult kPlatAudioNotInitialised = int32_t(0x88890001u);
constexpr PlatResult kPlatAudioAlreadyInitialised = int32_t(0x88890002u);
constexpr PlatResult kPlatAudioNotStopped = int32_t(0x88890004u);
constexpr PlatResult kPlatAudioBufferTooLarge = int32_t(0x88890006u);
constexpr PlatResult kPlatAudioOutOfOrder = int32_t(0x88890007u);
constexpr PlatResult kPlatAudioUnsupportedFormat = int32_t(0x88890008u);
constexpr PlatResult kPlatAudioInvalidSize = int32_t(0x88890009u);
constexpr PlatResult kPlatAudioBufferSizeError = int32_t(0x88890016u);
constexpr PlatResult kPlatAudioBufferEmpty = int32_t(0x08890001u);  // success code

enum PlatAudioFlow : uint32_t { kPlatFlowRender = 0, kPlatFlowCapture = 1, kPlatFlowAll = 2 };
enum PlatAudioShare : uint32_t { kPlatShareShared = 0, kPlatShareExclusive = 1 };
constexpr uint32_t kPlatEndpointActive = 1;
constexpr uint32_t kPlatBufferFlagSilent = 2;
constexpr uint32_t kPlatBufferFlagDiscontinuity = 1;

extern const PlatGuid kPlatClsidDeviceEnumerator;
extern const PlatGuid kPlatIidDeviceEnumerator;
extern const PlatGuid kPlatIidEndpoint;
extern const PlatGuid kPlatIidAudioClient;
extern const PlatGuid kPlatIidRenderClient;
extern const PlatGuid kPlatIidCaptureClient;
extern const PlatGuid kPlatIidAudioClock;

struct PlatPropertyKey {
    PlatGuid fmtid;
    uint32_t pid;
};
extern const PlatPropertyKey kPlatKeyDeviceDesc;    // "Speakers", "Microphone"
extern const PlatPropertyKey kPlatKeyFriendlyName;  // the sink's or source's name

class PlatPropertyStore : public PlatUnknown {
  public:
    // Text in task memory (free with PlatComTaskFree); kPlatNotFound for
    // other keys.
    virtual PlatResult GetText(const PlatPropertyKey& key, char16_t** text) = 0;
};

class PlatAudioDevice : public PlatUnknown {
  public:
    // iid kPlatIidAudioClient.
    virtual PlatResult Activate(const PlatGuid& iid, uint32_t context, void* params,
                                void** out) = 0;
    virtual PlatResult OpenPropertyStore(uint32_t access, PlatPropertyStore** store) = 0;
    // Task memory: "{0.0.0.00000000}.{GUID}" for render, "{0.0.1.…}" capture.
    virtual PlatResult GetId(char16_t** id) = 0;
    virtual PlatResult GetState(uint32_t* state) = 0;
};

// Asked of a device with kPlatIidEndpoint.
class PlatAudioEndpointInfo : public PlatUnknown {
  public:
    virtual PlatResult GetDataFlow(uint32_t* flow) = 0;
};

class PlatAudioDeviceList : public PlatUnknown {
  public:
    virtual PlatResult GetCount(uint32_t* count) = 0;
    virtual PlatResult Item(uint32_t index, PlatAudioDevice** device) = 0;
};

class PlatAudioDeviceEnumerator : public PlatUnknown {
  public:
    virtual PlatResult EnumAudioEndpoints(uint32_t flow, uint32_t stateMask,
                                          PlatAudioDeviceList** list) = 0;
    virtual PlatResult GetDefaultAudioEndpoint(uint32_t flow, uint32_t role,
                                               PlatAudioDevice** device) = 0;
};

class PlatAudioClient : public PlatUnknown {
  public:
    // Duration in 100-ns units; buffer frames = duration x rate, rounded up.
    virtual PlatResult Initialize(uint32_t share, uint32_t streamFlags, int64_t duration,
                                  int64_t periodicity, const PlatWaveFormat* format,
                                  const PlatGuid* session) = 0;
    virtual PlatResult GetBufferSize(uint32_t* frames) = 0;
    virtual PlatResult GetStreamLatency(int64_t* latency) = 0;
    virtual PlatResult GetCurrentPadding(uint32_t* frames) = 0;
    // Shared: kPlatOk at the mix rate and channels, else kPlatFalse with the
    // closest match in *closest (task memory). Exclusive: kPlatOk at the mix
    // rate. Formats the core cannot take: kPlatAudioUnsupportedFormat.
    virtual PlatResult IsFormatSupported(uint32_t share, const PlatWaveFormat* format,
                                         PlatWaveFormat** closest) = 0;
    virtual PlatResult GetMixFormat(PlatWaveFormat** format) = 0;  // task memory
    virtual PlatResult GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) = 0;
    virtual PlatResult Start() = 0;
    virtual PlatResult Stop() = 0;
    virtual PlatResult Reset() = 0;
    virtual PlatResult GetService(const PlatGuid& iid, void** out) = 0;
};

class PlatAudioRenderClient : public PlatUnknown {
  public:
    // Fails with kPlatAudioBufferTooLarge beyond the free room.
    virtual PlatResult GetBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual PlatResult ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

class PlatAudioCaptureClient : public PlatUnknown {
  public:
    // Packets of one device period; kPlatAudioBufferEmpty with 0 frames
    // when none is ready.
    virtual PlatResult GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags,
                                 uint64_t* devicePosition, uint64_t* counterPosition) = 0;
    virtual PlatResult ReleaseBuffer(uint32_t frames) = 0;
    virtual PlatResult GetNextPacketSize(uint32_t* frames) = 0;
};

class PlatAudioClock : public PlatUnknown {
  public:
    // Frames per second of the stream; the position counts frames played.
    virtual PlatResult GetFrequency(uint64_t* frequency) = 0;
    virtual PlatResult GetPosition(uint64_t* position, uint64_t* counterPosition) = 0;
};

// Puts the device enumerator into the class table (start-up, in order).
void PlatAudioEndpointsRegister();
