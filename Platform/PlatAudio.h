#pragma once
// The audio core: the one place that reaches a sound card. Playback streams
// are pulled period by period and summed into one sink, as a system mixer
// does; capture streams are pushed from a source. The sink is chosen by the
// setting TL_AUDIO ("sdl" default, "null", "wav:PATH", "stepped"), the source
// by TL_AUDIO_CAPTURE ("sdl", "silence", "wav:PATH", "stepped").
#include <cstdint>
#include <string>

enum class PlatSampleType : uint8_t {
    U8,   // unsigned, 128 is silence
    S16,
    S24,  // packed in 3 bytes
    S32,
    F32,
};

struct PlatAudioFormat {
    uint32_t rate = 48000;
    uint16_t channels = 2;  // 1 to 8
    PlatSampleType type = PlatSampleType::F32;
};

bool PlatAudioFormatValid(const PlatAudioFormat& format);
uint32_t PlatAudioBytesPerSample(PlatSampleType type);
uint32_t PlatAudioFrameBytes(const PlatAudioFormat& format);

// Playback: fills exactly `frames` frames of the stream's format (silence
// when it has nothing). Capture: receives `frames` frames. Both run on the
// sink's or source's thread and must not open, close or step streams.
using PlatAudioPull = void (*)(void* user, uint8_t* out, uint32_t frames);
using PlatAudioPush = void (*)(void* user, const uint8_t* in, uint32_t frames);

struct PlatAudioStream;

// Streams start stopped. The first playback stream opens the sink in its own
// format; later streams of other formats are converted. Null on failure,
// with the reason in *error when given.
PlatAudioStream* PlatAudioOpenPlayback(const PlatAudioFormat& format, PlatAudioPull pull,
                                       void* user, std::string* error);
PlatAudioStream* PlatAudioOpenCapture(const PlatAudioFormat& format, PlatAudioPush push,
                                      void* user, std::string* error);
void PlatAudioStart(PlatAudioStream* stream);
// After Stop returns no callback of the stream runs (unless called from one).
void PlatAudioStop(PlatAudioStream* stream);
// Frames of the stream's own format that the sink consumed (playback) or
// the source delivered (capture) since it was opened.
uint64_t PlatAudioFramesDone(PlatAudioStream* stream);
// Stops and frees; the last playback stream closes the sink. Null allowed.
void PlatAudioClose(PlatAudioStream* stream);

// What the current settings choose: "SDL Audio", "Null Audio", "WAV Writer",
// "Stepped Audio" (sink) and "SDL Capture", "Silence", "WAV Reader",
// "Stepped Capture" (source). The sink name turns to "Null Audio" once SDL
// failed to open.
std::string PlatAudioSinkName();
std::string PlatAudioSourceName();
// The open sink's format; false when no playback stream is open.
bool PlatAudioSinkFormat(PlatAudioFormat* format);

// Stepped sink and source: nothing moves until a test moves it. Step mixes
// `frames` frames on the calling thread (into `out`, in the sink's format,
// when given); false when the stepped sink is not open.
bool PlatAudioStep(uint32_t frames, void* out);
// Delivers `frames` frames of silence to every started stepped capture stream.
void PlatAudioStepCapture(uint32_t frames);

// Where the core's notices go (stderr by default). Null restores stderr.
using PlatAudioLogProc = void (*)(const char* line);
void PlatAudioSetLog(PlatAudioLogProc proc);
// Tests only: the missing device is told once per process; this forgets it was.
void PlatAudioTestForgetFallbackLogged();
