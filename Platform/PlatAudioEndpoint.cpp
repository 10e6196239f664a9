/*
 * Presents the audio core as a tree of COM-style objects: an enumerator lists devices, a device
 * activates a client, and an initialised client hands out render, capture and clock services. A
 * client and its services share one ClientState, which owns the core stream and a ring of frames.
 * For playback the caller fills a staging buffer that is copied into the ring, and the core drains
 * it through Pull; for capture Push fills the ring and the caller takes fixed-size packets.
 * Initialize has to succeed before Start, Stop, Reset or GetService will work.
 */
#include "Platform/PlatAudioEndpoint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Our own identifiers: callers name interfaces by these constants only.
const PlatGuid kPlatClsidDeviceEnumerator = {0x7A1C0001, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 1}};
const PlatGuid kPlatIidDeviceEnumerator = {0x7A1C0002, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 2}};
const PlatGuid kPlatIidEndpoint = {0x7A1C0003, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 3}};
const PlatGuid kPlatIidAudioClient = {0x7A1C0004, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 4}};
const PlatGuid kPlatIidRenderClient = {0x7A1C0005, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 5}};
const PlatGuid kPlatIidCaptureClient = {0x7A1C0006, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 6}};
const PlatGuid kPlatIidAudioClock = {0x7A1C0007, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 7}};
// Both property keys share one fmtid and differ only in pid, so a lookup has to compare both
// parts.
const PlatPropertyKey kPlatKeyDeviceDesc = {
    {0x7A1C0010, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 0x10}}, 2};
const PlatPropertyKey kPlatKeyFriendlyName = {
    {0x7A1C0010, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 0x10}}, 14};

namespace {

constexpr int64_t kDefaultPeriod = 100000;  // 10 ms in 100-ns units
constexpr int64_t kMinimumPeriod = 30000;   // 3 ms
// 20 seconds. Initialize refuses a longer request, but raises one below kMinimumPeriod.
constexpr int64_t kLongestBuffer = 20 * 10000000ll;
const PlatGuid kIidPropertyStore = {0x7A1C0011, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 0x11}};
const PlatGuid kIidDeviceList = {0x7A1C0012, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 0x12}};
const PlatGuid kIidDevice = {0x7A1C0013, 0x51D0, 0x4A10, {0x9E, 0x01, 0, 0, 0, 0, 0, 0x13}};

// Reads the variable on each call, so a change shows at the next query. "44100x6" gives 44100 Hz
// with six channels; anything malformed or out of range leaves the default. The sample type stays
// F32 either way.
PlatAudioFormat MixFormat() {
    PlatAudioFormat f{48000, 2, PlatSampleType::F32};
    if (const char* v = std::getenv("TL_AUDIO_MIX")) {
        unsigned rate = 0, channels = 0;
        char tail = 0;
        PlatAudioFormat want{0, 0, PlatSampleType::F32};
        // The extra %c catches trailing text: "48000x2k" yields 3 matches and is refused. Channels
        // are checked before the narrowing below, where 65538 would otherwise turn into 2.
        if (std::sscanf(v, "%ux%u%c", &rate, &channels, &tail) == 2 && channels <= 8) {
            want.rate = rate;
            want.channels = uint16_t(channels);
            if (PlatAudioFormatValid(want))
                f = want;
        }
    }
    return f;
}

uint32_t ExtraEndpoints() {
    const char* v = std::getenv("TL_AUDIO_EXTRA_ENDPOINTS");
    long n = v ? std::strtol(v, nullptr, 10) : 0;
    // Unset or non-numeric text counts as 0, "-3" becomes 0 and "100" becomes 64.
    return uint32_t(std::clamp(n, 0l, 64l));
}

// Returns a zero-terminated copy in task memory that passes to the caller, or null when the
// allocation fails. "Speakers" takes 9 units, 18 bytes.
char16_t* TaskText(const std::string& text) {
    auto* out = static_cast<char16_t*>(PlatComTaskAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(text[i]));  // names are ASCII
    out[text.size()] = 0;
    return out;
}

// Allocates the full extensible struct although the result is typed as the plain header, so the
// extension travels with it. Null when the allocation fails.
PlatWaveFormat* TaskFormat(const PlatAudioFormat& f) {
    auto* out = static_cast<PlatWaveFormatExtensible*>(PlatComTaskAlloc(sizeof(PlatWaveFormatExtensible)));
    if (out)
        *out = PlatWaveFormatFromAudio(f);
    return reinterpret_cast<PlatWaveFormat*>(out);
}

// Stable per machine: a hash of the machine's id, the flow and the index.
std::string EndpointId(uint32_t flow, uint32_t index) {
    std::string machine;
    std::ifstream("/etc/machine-id") >> machine;
    // Without a readable machine id a fixed word is hashed, so the ids stay stable but are the
    // same on all such machines.
    if (machine.empty())
        machine = "tolvanir";
    // Xor then multiply per byte, in the manner of FNV-1a; unsigned overflow wraps by design.
    auto fnv = [](const std::string& s, uint64_t h) {
        for (unsigned char c : s)
            h = (h ^ c) * 1099511628211ull;
        return h;
    };
    const std::string key = machine + "/" + std::to_string(flow) + "/" + std::to_string(index);
    // The second hash is seeded from the first, giving 128 bits from one key.
    const uint64_t a = fnv(key, 1469598103934665603ull), b = fnv(key, a ^ 0x9E3779B97F4A7C15ull);
    // The masks here and on data4[0] set the version nibble to 4 and the variant bits to binary
    // 10, the layout of a random UUID: a top word of 0xABCD becomes 0x4BCD.
    PlatGuid g{uint32_t(a), uint16_t(a >> 32), uint16_t(((a >> 48) & 0x0FFF) | 0x4000), {}};
    for (int i = 0; i < 8; ++i)
        g.data4[i] = uint8_t(b >> (8 * i));
    g.data4[0] = uint8_t((g.data4[0] & 0x3F) | 0x80);
    return std::string(flow == kPlatFlowRender ? "{0.0.0.00000000}." : "{0.0.1.00000000}.") +
           PlatGuidToText(g);
}

// State shared by a client and its services through shared_ptr, so a service still works after the
// client object is released. written and taken only grow between resets, and written - taken is
// the fill level, which must stay within 0 and bufferFrames. For playback ReleaseBuffer advances
// written and Pull advances taken; for capture Push advances written and ReleaseBuffer advances
// taken.
struct ClientState {
    uint32_t flow = kPlatFlowRender;
    std::mutex mutex;  // ring and counters; taken inside the core's callbacks
    bool initialised = false;
    bool started = false;
    PlatAudioFormat format;
    uint32_t frameBytes = 0;
    uint32_t bufferFrames = 0;
    // Size of a capture packet, 10 ms of frames: 480 at 48000 Hz. Capture hands out a whole packet
    // or none.
    uint32_t packetFrames = 0;
    std::vector<uint8_t> ring;
    uint64_t written = 0;  // frames into the ring
    uint64_t taken = 0;    // frames out of it
    // The block lent out by GetBuffer. It is as large as the ring, so a request that wraps around
    // the ring's end still reaches the caller as one contiguous piece.
    std::vector<uint8_t> staging;
    uint32_t pending = 0;  // frames handed out by GetBuffer, not yet released
    bool handedOut = false;
    // Set when Push had to drop frames; the next packet handed out reports it and clears it.
    bool overflow = false;
    // The core's frame count at the last Reset, which the clock subtracts.
    uint64_t clockBase = 0;
    PlatAudioStream* stream = nullptr;

    // The core holds a raw pointer to this object, so the stream is closed in the destructor body,
    // while the ring and mutex still exist. A client that was never initialised passes null here.
    ~ClientState() { PlatAudioClose(stream); }

    uint8_t SilenceByte() const { return format.type == PlatSampleType::U8 ? 0x80 : 0; }

    // Copies frames between the ring (at frame `at`) and `data`.
    void RingCopy(uint64_t at, uint8_t* data, uint32_t frames, bool intoRing) {
        // The copy splits at the ring's end. With 480 buffer frames, 100 frames at position 1400
        // start at slot 440: 40 run to the end and 60 continue from slot 0. The caller holds the
        // mutex and has already limited frames to what is queued or free.
        uint32_t pos = uint32_t(at % bufferFrames);
        while (frames) {
            uint32_t run = std::min(frames, bufferFrames - pos);
            uint8_t* r = ring.data() + size_t(pos) * frameBytes;
            const size_t bytes = size_t(run) * frameBytes;
            if (intoRing)
                std::memcpy(r, data, bytes);
            else
                std::memcpy(data, r, bytes);
            data += bytes;
            frames -= run;
            pos = 0;
        }
    }

    // Playback callback. taken advances only by what was really queued, so the fill level cannot
    // go negative: if 480 frames are asked for and 300 are queued, 300 are copied and 180 are
    // filled with silence.
    static void Pull(void* user, uint8_t* out, uint32_t frames) {
        auto* s = static_cast<ClientState*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        const uint32_t n = uint32_t(std::min<uint64_t>(frames, s->written - s->taken));
        s->RingCopy(s->taken, out, n, false);
        s->taken += n;
        std::memset(out + size_t(n) * s->frameBytes, s->SilenceByte(),
                    size_t(frames - n) * s->frameBytes);
    }

    // Capture callback. When the ring is full the newest frames are dropped and the queued ones
    // kept, so a packet already lent out keeps its place.
    static void Push(void* user, const uint8_t* in, uint32_t frames) {
        auto* s = static_cast<ClientState*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        const uint64_t room = s->bufferFrames - (s->written - s->taken);
        const uint32_t n = uint32_t(std::min<uint64_t>(frames, room));
        // RingCopy takes one pointer type for both directions; going into the ring it only reads
        // from data, so the const_cast never leads to a write.
        s->RingCopy(s->written, const_cast<uint8_t*>(in), n, true);
        s->written += n;
        if (n < frames)
            s->overflow = true;
    }
};

// Playback writer. GetBuffer and ReleaseBuffer must alternate, and a second GetBuffer before the
// release is out of order.
class RenderClient : public PlatComObject<PlatAudioRenderClient> {
  public:
    explicit RenderClient(std::shared_ptr<ClientState> s)
        : PlatComObject(kPlatIidRenderClient), s_(std::move(s)) {}
    PlatResult GetBuffer(uint32_t frames, uint8_t** data) override {
        if (!data)
            return kPlatPointer;
        *data = nullptr;
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->handedOut)
            return kPlatAudioOutOfOrder;
        const uint64_t padding = s_->written - s_->taken;
        // The room granted here still exists at release, because in between Pull can only drain
        // the ring. With 960 buffer frames and 300 queued, up to 660 may be asked for.
        if (frames > s_->bufferFrames - padding)
            return kPlatAudioBufferTooLarge;
        s_->pending = frames;
        // Set for a request of zero frames as well, so that one needs its ReleaseBuffer too.
        s_->handedOut = true;
        *data = s_->staging.data();
        return kPlatOk;
    }
    PlatResult ReleaseBuffer(uint32_t frames, uint32_t flags) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (!s_->handedOut)
            return kPlatAudioOutOfOrder;
        // Fewer frames than requested may be released, and zero discards the block. After this
        // error the buffer is still handed out, so the caller can release again with a valid
        // count.
        if (frames > s_->pending)
            return kPlatAudioInvalidSize;
        // With the silent flag the caller need not have written anything; the block is overwritten
        // before it is queued.
        if (flags & kPlatBufferFlagSilent)
            std::memset(s_->staging.data(), s_->SilenceByte(), size_t(frames) * s_->frameBytes);
        s_->RingCopy(s_->written, s_->staging.data(), frames, true);
        s_->written += frames;
        s_->handedOut = false;
        s_->pending = 0;
        return kPlatOk;
    }

  private:
    std::shared_ptr<ClientState> s_;
};

// Capture reader. GetBuffer copies a packet out without consuming it, and ReleaseBuffer decides
// whether it leaves the ring.
class CaptureClient : public PlatComObject<PlatAudioCaptureClient> {
  public:
    explicit CaptureClient(std::shared_ptr<ClientState> s)
        : PlatComObject(kPlatIidCaptureClient), s_(std::move(s)) {}
    PlatResult GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags, uint64_t* devicePosition,
                         uint64_t* counterPosition) override {
        if (!data || !frames || !flags)
            return kPlatPointer;
        std::lock_guard<std::mutex> lock(s_->mutex);
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        if (s_->handedOut)
            return kPlatAudioOutOfOrder;
        // Less than a full packet counts as empty, and the frames wait in the ring until enough
        // have come.
        if (s_->written - s_->taken < s_->packetFrames)
            return kPlatAudioBufferEmpty;
        s_->RingCopy(s_->taken, s_->staging.data(), s_->packetFrames, false);
        *data = s_->staging.data();
        *frames = s_->packetFrames;
        *flags = s_->overflow ? kPlatBufferFlagDiscontinuity : 0;
        s_->overflow = false;
        // Position of the packet's first frame, counted from the last Reset: 0, then 480, then 960
        // for released packets of 480.
        if (devicePosition)
            *devicePosition = s_->taken;
        if (counterPosition)
            *counterPosition = 0;
        s_->pending = s_->packetFrames;
        s_->handedOut = true;
        return kPlatOk;
    }
    PlatResult ReleaseBuffer(uint32_t frames) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (!s_->handedOut)
            return kPlatAudioOutOfOrder;
        // All or nothing: the full count consumes the packet, while zero leaves taken as it was,
        // so the next GetBuffer returns the same frames.
        if (frames != 0 && frames != s_->pending)
            return kPlatAudioInvalidSize;
        s_->taken += frames;
        s_->handedOut = false;
        s_->pending = 0;
        return kPlatOk;
    }
    // With 700 frames queued and packets of 480 this reports 480, and after that packet is
    // released the remaining 220 report 0. A reader can loop until it sees 0.
    PlatResult GetNextPacketSize(uint32_t* frames) override {
        if (!frames)
            return kPlatPointer;
        std::lock_guard<std::mutex> lock(s_->mutex);
        *frames = s_->written - s_->taken >= s_->packetFrames ? s_->packetFrames : 0;
        return kPlatOk;
    }

  private:
    std::shared_ptr<ClientState> s_;
};

// Stream clock in frames. The frequency is the sample rate, so position divided by frequency gives
// seconds: 96000 at 48000 is 2 s.
class Clock : public PlatComObject<PlatAudioClock> {
  public:
    explicit Clock(std::shared_ptr<ClientState> s)
        : PlatComObject(kPlatIidAudioClock), s_(std::move(s)) {}
    PlatResult GetFrequency(uint64_t* frequency) override {
        if (!frequency)
            return kPlatPointer;
        *frequency = s_->format.rate;
        return kPlatOk;
    }
    PlatResult GetPosition(uint64_t* position, uint64_t* counterPosition) override {
        if (!position)
            return kPlatPointer;
        std::lock_guard<std::mutex> lock(s_->mutex);
        *position = PlatAudioFramesDone(s_->stream) - s_->clockBase;
        if (counterPosition)
            *counterPosition = 0;
        return kPlatOk;
    }

  private:
    std::shared_ptr<ClientState> s_;
};

// One stream of a device. It can be initialised once; a different format or buffer length needs
// another client from Activate.
class Client : public PlatComObject<PlatAudioClient> {
  public:
    explicit Client(uint32_t flow) : PlatComObject(kPlatIidAudioClient), s_(std::make_shared<ClientState>()) {
        s_->flow = flow;
    }

    // Checks the request, opens the core stream and only then fills in the shared state. A failure
    // on the way leaves initialised false, so the caller may try again. The unnamed parameters are
    // ignored.
    PlatResult Initialize(uint32_t share, uint32_t, int64_t duration, int64_t,
                          const PlatWaveFormat* wave, const PlatGuid*) override {
        if (!wave)
            return kPlatPointer;
        if (share > kPlatShareExclusive)
            return kPlatInvalidArg;
        if (s_->initialised)
            return kPlatAudioAlreadyInitialised;
        PlatAudioFormat f;
        // With a null closest a near match comes back as unsupported, not as kPlatFalse with an
        // allocated suggestion.
        if (IsFormatSupported(share, wave, nullptr) != kPlatOk || !PlatWaveFormatToAudio(wave, &f))
            return kPlatAudioUnsupportedFormat;
        duration = std::max(duration, kMinimumPeriod);
        if (duration > kLongestBuffer)
            return kPlatAudioBufferSizeError;
        // Rounds up to whole frames: 3 ms at 44100 Hz is 132.3 and becomes 133.
        const uint64_t frames = (uint64_t(duration) * f.rate + 9999999) / 10000000;
        std::string error;
        // The core gets a raw pointer to the state, which stays valid because the state owns the
        // stream. Streams start stopped, so no callback sees the fields before they are set below.
        PlatAudioStream* stream =
            s_->flow == kPlatFlowRender
                ? PlatAudioOpenPlayback(f, ClientState::Pull, s_.get(), &error)
                : PlatAudioOpenCapture(f, ClientState::Push, s_.get(), &error);
        if (!stream)
            return kPlatFail;
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->format = f;
        s_->frameBytes = PlatAudioFrameBytes(f);
        s_->bufferFrames = uint32_t(frames);
        s_->packetFrames = uint32_t((uint64_t(kDefaultPeriod) * f.rate + 9999999) / 10000000);
        // Needs format and frameBytes from above: the silence byte depends on the sample type,
        // 0x80 for U8 and 0 otherwise.
        s_->ring.assign(size_t(frames) * s_->frameBytes, s_->SilenceByte());
        s_->staging.assign(s_->ring.size(), 0);
        s_->stream = stream;
        s_->initialised = true;
        return kPlatOk;
    }
    PlatResult GetBufferSize(uint32_t* frames) override {
        if (!frames)
            return kPlatPointer;
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        *frames = s_->bufferFrames;
        return kPlatOk;
    }
    PlatResult GetStreamLatency(int64_t* latency) override {
        if (!latency)
            return kPlatPointer;
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        *latency = kDefaultPeriod;
        return kPlatOk;
    }
    // Frames in the ring: for playback those not yet pulled, for capture those not yet released. A
    // playback caller subtracts this from the buffer size to learn how much it may write.
    PlatResult GetCurrentPadding(uint32_t* frames) override {
        if (!frames)
            return kPlatPointer;
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        std::lock_guard<std::mutex> lock(s_->mutex);
        *frames = uint32_t(s_->written - s_->taken);
        return kPlatOk;
    }
    // Shared mode wants the mix rate and channel count, exclusive mode only the rate; the sample
    // type is free in both. With a 48000x2 mix, shared S16 at 44100x2 returns kPlatFalse and
    // suggests S16 at 48000x2.
    PlatResult IsFormatSupported(uint32_t share, const PlatWaveFormat* wave,
                                 PlatWaveFormat** closest) override {
        if (closest)
            *closest = nullptr;
        if (!wave)
            return kPlatPointer;
        PlatAudioFormat f;
        if (!PlatWaveFormatToAudio(wave, &f))
            return kPlatAudioUnsupportedFormat;
        const PlatAudioFormat mix = MixFormat();
        if (share == kPlatShareExclusive)
            return f.rate == mix.rate ? kPlatOk : kPlatAudioUnsupportedFormat;
        if (f.rate == mix.rate && f.channels == mix.channels)
            return kPlatOk;
        if (!closest)
            return kPlatAudioUnsupportedFormat;
        // Only rate and channels are replaced, so the suggestion keeps the caller's sample type.
        f.rate = mix.rate;
        f.channels = mix.channels;
        *closest = TaskFormat(f);
        return *closest ? kPlatFalse : kPlatOutOfMemory;
    }
    PlatResult GetMixFormat(PlatWaveFormat** format) override {
        if (!format)
            return kPlatPointer;
        *format = TaskFormat(MixFormat());
        return *format ? kPlatOk : kPlatOutOfMemory;
    }
    PlatResult GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override {
        // Either pointer may be null, but not both.
        if (!defaultPeriod && !minimumPeriod)
            return kPlatPointer;
        if (defaultPeriod)
            *defaultPeriod = kDefaultPeriod;
        if (minimumPeriod)
            *minimumPeriod = kMinimumPeriod;
        return kPlatOk;
    }
    // Frames queued before Start are played first, so a playback caller can fill the ring
    // beforehand.
    PlatResult Start() override {
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        if (s_->started)
            return kPlatAudioNotStopped;
        s_->started = true;
        PlatAudioStart(s_->stream);
        return kPlatOk;
    }
    PlatResult Stop() override {
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        if (!s_->started)
            return kPlatFalse;
        // Called without the state's mutex: the core promises that no callback runs after this
        // returns, and a callback in progress needs that mutex to finish. Queued frames stay in
        // the ring for the next Start.
        PlatAudioStop(s_->stream);
        s_->started = false;
        return kPlatOk;
    }
    // Allowed only while stopped. Making both counters equal empties the ring without touching its
    // bytes, and the new clockBase makes the clock start again from 0.
    PlatResult Reset() override {
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        if (s_->started)
            return kPlatAudioNotStopped;
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->written = s_->taken = 0;
        s_->clockBase = PlatAudioFramesDone(s_->stream);
        return kPlatOk;
    }
    // Each call creates a new service object over the same state. The render service exists only
    // on a render client and the capture service only on a capture client, while the clock is
    // offered on both.
    PlatResult GetService(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (!s_->initialised)
            return kPlatAudioNotInitialised;
        // The cast to the interface comes before the conversion to void*, so the caller gets the
        // address of the interface it asked for, not of the implementing class.
        if (iid == kPlatIidRenderClient && s_->flow == kPlatFlowRender)
            *out = static_cast<PlatAudioRenderClient*>(new RenderClient(s_));
        else if (iid == kPlatIidCaptureClient && s_->flow == kPlatFlowCapture)
            *out = static_cast<PlatAudioCaptureClient*>(new CaptureClient(s_));
        else if (iid == kPlatIidAudioClock)
            *out = static_cast<PlatAudioClock*>(new Clock(s_));
        else
            return kPlatNoInterface;
        return kPlatOk;
    }

  private:
    std::shared_ptr<ClientState> s_;
};

// Holds copies of two texts made when the store was opened, so later changes of the sink or source
// name do not show in it.
class PropertyStore : public PlatComObject<PlatPropertyStore> {
  public:
    PropertyStore(std::string desc, std::string name)
        : PlatComObject(kIidPropertyStore), desc_(std::move(desc)), name_(std::move(name)) {}
    PlatResult GetText(const PlatPropertyKey& key, char16_t** text) override {
        if (!text)
            return kPlatPointer;
        *text = nullptr;
        const std::string* value = nullptr;
        if (key.fmtid == kPlatKeyDeviceDesc.fmtid && key.pid == kPlatKeyDeviceDesc.pid)
            value = &desc_;
        else if (key.fmtid == kPlatKeyFriendlyName.fmtid && key.pid == kPlatKeyFriendlyName.pid)
            value = &name_;
        else
            return kPlatNotFound;
        *text = TaskText(*value);
        return *text ? kPlatOk : kPlatOutOfMemory;
    }

  private:
    std::string desc_, name_;
};

class EndpointInfo : public PlatComObject<PlatAudioEndpointInfo> {
  public:
    explicit EndpointInfo(uint32_t flow) : PlatComObject(kPlatIidEndpoint), flow_(flow) {}
    PlatResult GetDataFlow(uint32_t* flow) override {
        if (!flow)
            return kPlatPointer;
        *flow = flow_;
        return kPlatOk;
    }

  private:
    uint32_t flow_;
};

// A flow and an index, nothing more. Creating a device opens no stream; that waits for Initialize
// on an activated client.
class Device : public PlatComObject<PlatAudioDevice> {
  public:
    Device(uint32_t flow, uint32_t index) : PlatComObject(kIidDevice), flow_(flow), index_(index) {}
    // The endpoint interface is served by a separate object that carries just the flow; other
    // requests, and a null out, go to the base class.
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (out && iid == kPlatIidEndpoint) {
            *out = static_cast<PlatAudioEndpointInfo*>(new EndpointInfo(flow_));
            return kPlatOk;
        }
        return PlatComObject::QueryInterface(iid, out);
    }
    // Each activation gives an independent client with its own ring and stream.
    PlatResult Activate(const PlatGuid& iid, uint32_t, void*, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (!(iid == kPlatIidAudioClient))
            return kPlatNoInterface;
        *out = static_cast<PlatAudioClient*>(new Client(flow_));
        return kPlatOk;
    }
    PlatResult OpenPropertyStore(uint32_t, PlatPropertyStore** store) override {
        if (!store)
            return kPlatPointer;
        std::string desc = flow_ == kPlatFlowRender ? "Speakers" : "Microphone";
        std::string name = flow_ == kPlatFlowRender ? PlatAudioSinkName() : PlatAudioSourceName();
        // The first device keeps the plain name and later ones count from 2: index 1 gives "SDL
        // Audio 2".
        if (index_ > 0)
            name += " " + std::to_string(index_ + 1);
        *store = new PropertyStore(desc, name);
        return kPlatOk;
    }
    PlatResult GetId(char16_t** id) override {
        if (!id)
            return kPlatPointer;
        *id = TaskText(EndpointId(flow_, index_));
        return *id ? kPlatOk : kPlatOutOfMemory;
    }
    PlatResult GetState(uint32_t* state) override {
        if (!state)
            return kPlatPointer;
        *state = kPlatEndpointActive;
        return kPlatOk;
    }

  private:
    uint32_t flow_, index_;
};

// A fixed list of flow and index pairs. Item builds a new Device each time, so two calls with one
// index return different objects that share an endpoint id.
class DeviceList : public PlatComObject<PlatAudioDeviceList> {
  public:
    explicit DeviceList(std::vector<std::pair<uint32_t, uint32_t>> items)
        : PlatComObject(kIidDeviceList), items_(std::move(items)) {}
    PlatResult GetCount(uint32_t* count) override {
        if (!count)
            return kPlatPointer;
        *count = uint32_t(items_.size());
        return kPlatOk;
    }
    PlatResult Item(uint32_t index, PlatAudioDevice** device) override {
        if (!device)
            return kPlatPointer;
        *device = nullptr;
        if (index >= items_.size())
            return kPlatInvalidArg;
        *device = new Device(items_[index].first, items_[index].second);
        return kPlatOk;
    }

  private:
    std::vector<std::pair<uint32_t, uint32_t>> items_;
};

class Enumerator : public PlatComObject<PlatAudioDeviceEnumerator> {
  public:
    Enumerator() : PlatComObject(kPlatIidDeviceEnumerator) {}
    PlatResult EnumAudioEndpoints(uint32_t flow, uint32_t stateMask,
                                  PlatAudioDeviceList** list) override {
        if (!list)
            return kPlatPointer;
        *list = nullptr;
        if (flow > kPlatFlowAll)
            return kPlatInvalidArg;
        std::vector<std::pair<uint32_t, uint32_t>> items;
        // Endpoints are only ever active, so a mask without that bit gives an empty list and still
        // succeeds.
        if (stateMask & kPlatEndpointActive) {
            const uint32_t count = 1 + ExtraEndpoints();
            // Render devices come before capture devices, and the extra count applies to each
            // flow: with one extra and kPlatFlowAll the list is render 0, render 1, capture 0,
            // capture 1.
            for (uint32_t f : {kPlatFlowRender, kPlatFlowCapture})
                if (flow == kPlatFlowAll || flow == f)
                    for (uint32_t i = 0; i < count; ++i)
                        items.emplace_back(f, i);
        }
        *list = new DeviceList(std::move(items));
        return kPlatOk;
    }
    // The default is index 0 of the flow, and the unnamed role parameter makes no difference.
    // kPlatFlowAll is refused because one device has one flow.
    PlatResult GetDefaultAudioEndpoint(uint32_t flow, uint32_t, PlatAudioDevice** device) override {
        if (!device)
            return kPlatPointer;
        *device = nullptr;
        if (flow != kPlatFlowRender && flow != kPlatFlowCapture)
            return kPlatInvalidArg;
        *device = new Device(flow, 0);
        return kPlatOk;
    }
};

PlatResult MakeEnumerator(const PlatGuid& iid, void** out) {
    auto* e = new Enumerator;
    PlatResult r = e->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this frees it.
    e->Release();
    return r;
}

}  // namespace

// Has to run before a caller can create the enumerator by its class id, which is the way into
// everything above.
void PlatAudioEndpointsRegister() { PlatComRegisterClass(kPlatClsidDeviceEnumerator, MakeEnumerator); }
