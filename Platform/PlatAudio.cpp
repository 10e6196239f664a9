/*
 * Mixes playback streams into one shared sink and feeds capture streams from a source, both chosen
 * by the environment variables TL_AUDIO and TL_AUDIO_CAPTURE. The first playback stream opens the
 * sink in its own format; a pacing thread, the card's callback or an explicit step then runs a mix
 * pass, which pulls from each started stream through its converter. A capture source runs only
 * while its stream is started. One recursive mutex guards the stream lists and the sink, and it
 * must not be held while a sink is torn down, because that waits for a thread that may want it.
 */
#include "Platform/PlatAudio.h"

#include "Platform/PlatAudioInternal.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

using namespace plataudio;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(10);

// Sdl is driven by the card, Stepped by the caller, and the rest by a Pacer thread. Null is for
// playback only and Silence for capture only.
enum class Kind { Sdl, Null, Wav, Stepped, Silence };

struct Setting {
    Kind kind = Kind::Sdl;
    std::string path;
};

// Unknown values are refused, so a typo never plays to a real card.
bool ReadSetting(const char* name, Kind fallback, Setting* out, std::string* error) {
    const char* v = std::getenv(name);
    std::string s = v ? v : "";
    if (s.empty()) {
        out->kind = fallback;
        return true;
    }
    if (s == "sdl")
        out->kind = Kind::Sdl;
    else if (s == "null" && std::string(name) == "TL_AUDIO")
        out->kind = Kind::Null;
    else if (s == "silence" && std::string(name) == "TL_AUDIO_CAPTURE")
        out->kind = Kind::Silence;
    else if (s == "stepped")
        out->kind = Kind::Stepped;
    else if (s.rfind("wav:", 0) == 0 && s.size() > 4) {
        // wav:a.wav gives the path a.wav; a bare wav: has no path and is refused.
        out->kind = Kind::Wav;
        out->path = s.substr(4);
    } else {
        if (error)
            *error = std::string(name) + ": unknown value \"" + s + "\"";
        return false;
    }
    return true;
}

bool SinkSetting(Setting* out, std::string* error) {
    return ReadSetting("TL_AUDIO", Kind::Sdl, out, error);
}

bool SourceSetting(Setting* out, std::string* error) {
    // Without a choice, capture follows the sink: a card when it plays to one.
    Setting sink;
    // A refused TL_AUDIO value also gives silence, so with TL_AUDIO=null or a typo there no
    // capture card is opened unless asked for.
    Kind fallback = SinkSetting(&sink, nullptr) && sink.kind == Kind::Sdl ? Kind::Sdl
                                                                            : Kind::Silence;
    return ReadSetting("TL_AUDIO_CAPTURE", fallback, out, error);
}

std::atomic<PlatAudioLogProc> g_log{nullptr};

void NameThread(std::thread& t, const char* name) { pthread_setname_np(t.native_handle(), name); }

// Runs `step(frames)` at the format's rate on its own thread, on absolute
// deadlines of a steady clock, until stopped.
class Pacer {
  public:
    // The thread starts in the constructor body, after every member has been set up, because Run
    // uses them at once. step runs on that thread.
    Pacer(uint32_t rate, const char* name, std::function<void(uint32_t)> step)
        : rate_(rate), step_(std::move(step)) {
        thread_ = std::thread([this] { Run(); });
        NameThread(thread_, name);
    }
    ~Pacer() {
        {
            // Set under the mutex so that the waiting thread cannot miss it between its check and
            // its sleep. The join waits for a running step, so a step must not destroy its own
            // Pacer, and the caller must not hold a lock that the step needs.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    void Run() {
        const auto start = Clock::now();
        uint64_t done = 0;
        auto deadline = start;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            deadline += kPeriod;
            if (cv_.wait_until(lock, deadline, [this] { return stop_; }))
                break;
            lock.unlock();
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            // The total owed since the start, not a rounded amount per period: at 44100 Hz a
            // wake-up at 15 ms makes 661 frames due, and if 441 are done the step gets 220.
            const uint64_t due = uint64_t(elapsed) * rate_ / 1000000000ull;
            while (done < due) {
                // At most one second of audio per step, which bounds the buffers: a 3 second stall
                // at 48000 Hz is made up in about three steps of 48000. The missed frames are
                // still produced; only the deadlines are skipped below.
                const uint32_t n = uint32_t(std::min<uint64_t>(due - done, rate_));
                step_(n);
                done += n;
            }
            // After a long stall skip the missed deadlines instead of racing them.
            if (Clock::now() > deadline + 10 * kPeriod)
                deadline = Clock::now();
            lock.lock();
        }
    }

    uint32_t rate_;
    std::function<void(uint32_t)> step_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// One output shared by all playback streams. The lambdas given to its pacer and device keep a raw
// pointer to it, so it must stay at one address until both are stopped.
struct Sink {
    Kind kind = Kind::Null;
    PlatAudioFormat format;        // what the streams are mixed to
    PlatAudioFormat deviceFormat;  // what the device takes (SDL has no 24-bit)
    std::unique_ptr<WavWriter> wav;
    std::unique_ptr<Pacer> pacer;
    SdlDevice* sdl = nullptr;
    std::vector<uint8_t> buffer;
    ~Sink() {
        // The pacer goes first: its thread uses wav and buffer, which are destroyed only after
        // this body.
        pacer.reset();
        SdlClose(sdl);
    }
};

struct Core {
    // Held through each mix pass and capture step, so Stop and Close never
    // race a callback. Recursive: a callback may stop its own stream.
    std::recursive_mutex mutex;
    std::vector<PlatAudioStream*> playback;
    std::vector<PlatAudioStream*> steppedCapture;
    std::unique_ptr<Sink> sink;
    std::vector<double> mix;
    bool sdlFallbackLogged = false;
    bool sdlCaptureFallbackLogged = false;
    // Kept for the name queries: the setting still says SDL when the null sink or silence has
    // taken over.
    bool lastSinkFellBack = false;
    bool lastSourceFellBack = false;
};

Core& TheCore() {
    static Core* core = new Core;  // never destroyed: sink threads may outlive statics
    return *core;
}

}  // namespace

// Playback streams use pull and converter; capture streams use push and the source fields below.
// started is guarded by the core mutex for playback but not for capture, so one capture stream
// must be started and stopped from one thread at a time.
struct PlatAudioStream {
    bool capture = false;
    PlatAudioFormat format;
    PlatAudioPull pull = nullptr;
    PlatAudioPush push = nullptr;
    void* user = nullptr;
    bool started = false;
    // Playback stores the converter's running input count here, while capture adds each delivery;
    // atomic so that it can be read without the lock.
    std::atomic<uint64_t> done{0};
    std::unique_ptr<Converter> converter;  // playback: to the sink's rate and channels
    // Capture source while started.
    Kind sourceKind = Kind::Silence;
    std::unique_ptr<Pacer> pacer;
    SdlDevice* sdl = nullptr;
    PlatAudioFormat sdlFormat;
    std::unique_ptr<Converter> fileConverter;
    PlatAudioFormat fileFormat;
    std::vector<uint8_t> fileData;
    size_t filePos = 0;
    std::vector<uint8_t> buffer;
    std::vector<double> samples;
};

namespace plataudio {

void Log(const std::string& line) {
    PlatAudioLogProc proc = g_log.load();
    if (proc)
        proc(line.c_str());
    else
        std::fprintf(stderr, "audio: %s\n", line.c_str());
}

}  // namespace plataudio

void PlatAudioSetLog(PlatAudioLogProc proc) { g_log.store(proc); }

void PlatAudioTestForgetFallbackLogged() {
    Core& core = TheCore();
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    core.sdlFallbackLogged = false;
}

namespace {

// One mix pass of `frames` frames into `out` in `format` (the sink's, or
// the device's variant of it). False when no stream was started.
bool MixPass(Sink* sink, uint32_t frames, const PlatAudioFormat& format, uint8_t* out) {
    Core& core = TheCore();
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    bool any = false;
    // False once PlatAudioClose has moved the sink out: a last pass then writes silence instead of
    // touching streams.
    if (core.sink.get() == sink) {
        core.mix.assign(size_t(frames) * sink->format.channels, 0.0);
        // Index loop: a callback may stop a stream, which leaves the list as it is.
        for (size_t i = 0; i < core.playback.size(); ++i) {
            PlatAudioStream* s = core.playback[i];
            if (!s->started)
                continue;
            any = true;
            // The lock is held during the pull callback. It may stop the stream but not close it,
            // because s is still used after it returns.
            s->converter->Produce(core.mix.data(), frames, true, [s](uint8_t* o, uint32_t n) {
                s->pull(s->user, o, n);
            });
            s->done.store(s->converter->InputFrames());
        }
    }
    if (any) {
        Encode(core.mix.data(), frames, format, out);
    } else if (out) {
        std::vector<double> zeros(size_t(frames) * format.channels, 0.0);
        Encode(zeros.data(), frames, format, out);
    }
    return any;
}

std::unique_ptr<Sink> OpenSink(const PlatAudioFormat& format, std::string* error) {
    Core& core = TheCore();
    Setting setting;
    if (!SinkSetting(&setting, error))
        return nullptr;
    auto sink = std::make_unique<Sink>();
    sink->kind = setting.kind;
    sink->format = format;
    sink->deviceFormat = format;
    Sink* raw = sink.get();
    core.lastSinkFellBack = false;
    if (setting.kind == Kind::Sdl) {
        std::string why;
        sink->sdl = SdlOpen(
            false, format,
            [raw](uint8_t* data, uint32_t bytes) {
                MixPass(raw, bytes / PlatAudioFrameBytes(raw->deviceFormat), raw->deviceFormat,
                        data);
            },
            &sink->deviceFormat, &why);
        if (sink->sdl)
            return sink;
        // No card is the normal case on a server: play on in real time.
        if (!core.sdlFallbackLogged) {
            Log(why + "; playing to the null sink");
            core.sdlFallbackLogged = true;
        }
        core.lastSinkFellBack = true;
        // From here the fallback is treated as an ordinary null sink and gets a pacer below; a
        // Stepped sink gets neither device nor pacer.
        sink->kind = Kind::Null;
    }
    if (sink->kind == Kind::Wav) {
        sink->wav = std::make_unique<WavWriter>();
        if (!sink->wav->Open(setting.path, format, error))
            return nullptr;
    }
    if (sink->kind == Kind::Null || sink->kind == Kind::Wav) {
        sink->pacer = std::make_unique<Pacer>(format.rate, "AudioSink", [raw](uint32_t frames) {
            raw->buffer.resize(size_t(frames) * PlatAudioFrameBytes(raw->format));
            // Passes with no started stream are not written, so idle time adds no silence to the
            // file.
            if (MixPass(raw, frames, raw->format, raw->buffer.data()) && raw->wav &&
                !raw->wav->Write(raw->buffer.data(), uint32_t(raw->buffer.size()))) {
                Log("WAV sink: write failed; the file ends here");
                raw->wav->Close();
                raw->wav.reset();
            }
        });
    }
    return sink;
}

bool Validate(const PlatAudioFormat& format, std::string* error) {
    if (PlatAudioFormatValid(format))
        return true;
    if (error)
        *error = "unsupported audio format";
    return false;
}

}  // namespace

PlatAudioStream* PlatAudioOpenPlayback(const PlatAudioFormat& format, PlatAudioPull pull,
                                       void* user, std::string* error) {
    if (!Validate(format, error))
        return nullptr;
    if (!pull) {
        if (error)
            *error = "no pull callback";
        return nullptr;
    }
    Core& core = TheCore();
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    // The first stream fixes the mix format, and it stays until the last playback stream is
    // closed; later streams are converted to it.
    if (!core.sink) {
        core.sink = OpenSink(format, error);
        if (!core.sink)
            return nullptr;
    }
    auto* s = new PlatAudioStream;
    s->format = format;
    s->pull = pull;
    s->user = user;
    s->converter =
        std::make_unique<Converter>(format, core.sink->format.rate, core.sink->format.channels);
    core.playback.push_back(s);
    return s;
}

// The source is chosen here, but a card is opened only at start, so a missing one does not fail
// this call. A WAV file is read whole into memory at once.
PlatAudioStream* PlatAudioOpenCapture(const PlatAudioFormat& format, PlatAudioPush push,
                                      void* user, std::string* error) {
    if (!Validate(format, error))
        return nullptr;
    if (!push) {
        if (error)
            *error = "no push callback";
        return nullptr;
    }
    Setting setting;
    if (!SourceSetting(&setting, error))
        return nullptr;
    auto s = std::make_unique<PlatAudioStream>();
    s->capture = true;
    s->format = format;
    s->push = push;
    s->user = user;
    s->sourceKind = setting.kind;
    if (setting.kind == Kind::Wav) {
        std::string why;
        if (!WavRead(setting.path, &s->fileFormat, &s->fileData, &why)) {
            if (error)
                *error = "WAV source: " + why;
            return nullptr;
        }
        // Refused because SourceStep takes the read position modulo this size, which must not be
        // zero.
        if (s->fileData.empty()) {
            if (error)
                *error = "WAV source: " + setting.path + " holds no samples";
            return nullptr;
        }
        s->fileConverter = std::make_unique<Converter>(s->fileFormat, format.rate, format.channels);
    }
    return s.release();
}

namespace {

void Deliver(PlatAudioStream* s, const uint8_t* data, uint32_t frames) {
    s->push(s->user, data, frames);
    s->done.fetch_add(frames);
}

// One paced step of a silence or WAV source.
void SourceStep(PlatAudioStream* s, uint32_t frames) {
    s->samples.resize(size_t(frames) * s->format.channels);
    if (s->fileConverter) {
        const uint32_t fb = PlatAudioFrameBytes(s->fileFormat);
        s->fileConverter->Produce(s->samples.data(), frames, false, [s, fb](uint8_t* o, uint32_t n) {
            // The file loops.
            size_t want = size_t(n) * fb;
            while (want) {
                // Reads up to the file's end, then wraps: 300 bytes wanted at position 900 of 1000
                // take 100, then 200 from the start, and filePos ends at 200.
                size_t take = std::min(want, s->fileData.size() - s->filePos);
                std::copy_n(s->fileData.data() + s->filePos, take, o);
                o += take;
                want -= take;
                s->filePos = (s->filePos + take) % s->fileData.size();
            }
        });
    } else {
        std::fill(s->samples.begin(), s->samples.end(), 0.0);
    }
    s->buffer.resize(size_t(frames) * PlatAudioFrameBytes(s->format));
    Encode(s->samples.data(), frames, s->format, s->buffer.data());
    Deliver(s, s->buffer.data(), frames);
}

void StartCapture(PlatAudioStream* s) {
    Core& core = TheCore();
    Kind kind = s->sourceKind;
    if (kind == Kind::Sdl) {
        std::string why;
        s->sdl = SdlOpen(
            true, s->format,
            [s](uint8_t* data, uint32_t bytes) {
                const uint32_t frames = bytes / PlatAudioFrameBytes(s->sdlFormat);
                // Only the sample type is compared; when it differs, the data goes through doubles
                // to the type the caller asked for.
                if (s->sdlFormat.type == s->format.type) {
                    Deliver(s, data, frames);
                    return;
                }
                s->samples.resize(size_t(frames) * s->format.channels);
                Decode(data, s->sdlFormat, frames, s->samples.data(), s->format.channels);
                s->buffer.resize(size_t(frames) * PlatAudioFrameBytes(s->format));
                Encode(s->samples.data(), frames, s->format, s->buffer.data());
                Deliver(s, s->buffer.data(), frames);
            },
            &s->sdlFormat, &why);
        if (s->sdl) {
            std::lock_guard<std::recursive_mutex> lock(core.mutex);
            core.lastSourceFellBack = false;
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        if (!core.sdlCaptureFallbackLogged) {
            Log(why + "; capturing silence");
            core.sdlCaptureFallbackLogged = true;
        }
        core.lastSourceFellBack = true;
        // Only this run falls back; sourceKind stays Sdl, so the next start tries the card again.
        kind = Kind::Silence;
    }
    if (kind == Kind::Stepped) {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        core.steppedCapture.push_back(s);
        return;
    }
    s->pacer = std::make_unique<Pacer>(s->format.rate, "AudioSource",
                                       [s](uint32_t frames) { SourceStep(s, frames); });
}

void StopCapture(PlatAudioStream* s) {
    Core& core = TheCore();
    {
        // Waits for a PlatAudioStepCapture pass on another thread to end, so no later pass finds s
        // in the list.
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        auto& list = core.steppedCapture;
        list.erase(std::remove(list.begin(), list.end(), s), list.end());
    }
    // Outside the lock, since this joins the source thread, whose push callback may call functions
    // that take the mutex. No paced step runs after it.
    s->pacer.reset();
    SdlClose(s->sdl);
    s->sdl = nullptr;
}

}  // namespace

void PlatAudioStart(PlatAudioStream* s) {
    if (!s)
        return;
    Core& core = TheCore();
    if (!s->capture) {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        s->started = true;
        return;
    }
    // A second start must not add a second pacer, device or list entry.
    if (s->started)
        return;
    s->started = true;
    StartCapture(s);
}

void PlatAudioStop(PlatAudioStream* s) {
    if (!s)
        return;
    Core& core = TheCore();
    if (!s->capture) {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        // Taking the lock waits for a mix pass running on another thread, so once this returns
        // there, pull is not called until the next start.
        s->started = false;
        return;
    }
    if (!s->started)
        return;
    s->started = false;
    StopCapture(s);
}

uint64_t PlatAudioFramesDone(PlatAudioStream* s) { return s ? s->done.load() : 0; }

void PlatAudioClose(PlatAudioStream* s) {
    if (!s)
        return;
    PlatAudioStop(s);
    if (s->capture) {
        delete s;
        return;
    }
    Core& core = TheCore();
    std::unique_ptr<Sink> closing;
    {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        auto& list = core.playback;
        list.erase(std::remove(list.begin(), list.end(), s), list.end());
        // Only the last stream takes the sink down; the next open then makes a new one in its own
        // format.
        if (list.empty())
            closing = std::move(core.sink);
    }
    // Outside the lock: the sink's thread may be waiting for it.
    closing.reset();
    delete s;
}

std::string PlatAudioSinkName() {
    Setting setting;
    if (!SinkSetting(&setting, nullptr))
        return "Null Audio";
    Core& core = TheCore();
    {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        // Reports how the last open went, so before any sink has been opened an SDL setting reads
        // as SDL Audio.
        if (setting.kind == Kind::Sdl && core.lastSinkFellBack)
            return "Null Audio";
    }
    switch (setting.kind) {
    case Kind::Sdl: return "SDL Audio";
    case Kind::Wav: return "WAV Writer";
    case Kind::Stepped: return "Stepped Audio";
    default: return "Null Audio";
    }
}

std::string PlatAudioSourceName() {
    Setting setting;
    if (!SourceSetting(&setting, nullptr))
        return "Silence";
    Core& core = TheCore();
    {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        if (setting.kind == Kind::Sdl && core.lastSourceFellBack)
            return "Silence";
    }
    switch (setting.kind) {
    case Kind::Sdl: return "SDL Capture";
    case Kind::Wav: return "WAV Reader";
    case Kind::Stepped: return "Stepped Capture";
    default: return "Silence";
    }
}

bool PlatAudioSinkFormat(PlatAudioFormat* format) {
    Core& core = TheCore();
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    if (!core.sink)
        return false;
    *format = core.sink->format;
    return true;
}

// Runs one mix pass on the caller's thread. out may be null, and the streams still advance;
// otherwise it needs room for that many frames in the sink's format.
bool PlatAudioStep(uint32_t frames, void* out) {
    Core& core = TheCore();
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    if (!core.sink || core.sink->kind != Kind::Stepped)
        return false;
    Sink* sink = core.sink.get();
    sink->buffer.resize(size_t(frames) * PlatAudioFrameBytes(sink->format));
    MixPass(sink, frames, sink->format, sink->buffer.data());
    if (out)
        std::copy(sink->buffer.begin(), sink->buffer.end(), static_cast<uint8_t*>(out));
    return true;
}

void PlatAudioStepCapture(uint32_t frames) {
    Core& core = TheCore();
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    // The size is read again each time, because a push callback may stop a stream and shorten the
    // list.
    for (size_t i = 0; i < core.steppedCapture.size(); ++i)
        SourceStep(core.steppedCapture[i], frames);
}
