// 64 mono 16-bit voices at speed 1.1, linear, 3D-placed around the listener
// and mixed to stereo by the whole engine path (channels, software voices,
// network, sound card unit) in the deterministic harness, 10 s of 48 kHz
// audio per iteration. Beside it, OpenAL Soft's loopback device rendering
// the same 64 sources placed alike. "per_source_second" is the time per
// source per second of output.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace {

// Two benchmarks render ten seconds of 64 looping voices per iteration, one through the engine's
// test harness and one through an OpenAL Soft loopback device. MonoSource, Place, the 1.1 speed
// and the block length are common to both, so their per_source_second counters can be set side by
// side. Voices are created, placed and started before the timed loop, which then does nothing but
// advance the audio block by block.
constexpr int kVoices = 64;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 10;
constexpr uint32_t kBlock = sndlibtest::kBlockFrames;

// Two seconds of a tone with some noise.
std::vector<int16_t> MonoSource() {
    std::vector<int16_t> v(2 * kRate);
    uint32_t seed = 1;
    for (size_t i = 0; i < v.size(); ++i) {
        // The unsigned product wraps, so the noise is the same on every run.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 12 bits, so the noise lies in -2048..2047. Added to a tone of 12000 at
        // most, the sum stays within about 14048 and fits 16 bits.
        v[i] = int16_t(12000.0 * std::sin(double(i) * 0.05) + double(int32_t(seed >> 20) - 2048));
    }
    return v;
}

// Voice i on a circle of radius 2 around the listener.
void Place(int i, float out[3]) {
    // Voices are spread evenly: voice 0 sits at (0, 0, 2) and voice 16, a quarter turn on, at (2,
    // 0, 0).
    const double a = 2.0 * M_PI * double(i) / kVoices;
    out[0] = float(2.0 * std::sin(a));
    out[1] = 0.0f;
    out[2] = float(2.0 * std::cos(a));
}

benchmark::Counter PerSourceSecond() {
    // An iteration stands for 64 x 10 = 640 source seconds. The flags multiply by the iterations,
    // divide by the time and invert, so an iteration of 64 ms shows as 0.1 ms per source second.
    return benchmark::Counter(double(kVoices) * kSeconds,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EngineVoices(benchmark::State& state) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    if (t.Init(kVoices) != kSndLibOk) {
        state.SkipWithError("no system");
        return;
    }
    const std::vector<int16_t> pcm16 = MonoSource();
    // The harness takes raw bytes, so the samples are viewed as bytes: 96000 samples become 192000
    // bytes.
    const std::vector<uint8_t> pcm(reinterpret_cast<const uint8_t*>(pcm16.data()),
                                   reinterpret_cast<const uint8_t*>(pcm16.data() + pcm16.size()));
    SndLibSound* sound = nullptr;
    const uint32_t mode = 0x1800 | kSndLibModeSoftware | kSndLibModeThreeD | kSndLibModeLoopNormal;
    if (t.CreatePcmSound(pcm, kSndLibFormatPcm16, 1, int32_t(kRate), mode, &sound) != kSndLibOk) {
        state.SkipWithError("no sound");
        return;
    }
    for (int i = 0; i < kVoices; ++i) {
        uint32_t h = 0;
        if (SndLibSystemPlayOnChannel(t.system, -1, sound, false, nullptr, &h) != kSndLibOk) {
            state.SkipWithError("no channel");
            return;
        }
        // The handle carries the channel's index in a bit field; shifting and masking it out gives
        // the slot in m_channels.
        SndLibChannel* c = &t.system->m_channels[(h >> kSndLibHandleIndexShift) & kSndLibHandleIndexMask];
        float at[3];
        // Position and speed are set before the first Update, so no block is rendered with the
        // voice unplaced.
        Place(i, at);
        c->Set3dAttributes(at, nullptr);
        // The speed is given as a rate in Hz: 48000 x 1.1 = 52800.
        c->SetFrequency(float(kRate) * 1.1f);
    }
    // Integer division drops a last partial block, so an iteration may fall just short of ten
    // seconds; the OpenAL side counts its blocks the same way.
    const uint32_t blocks = kSeconds * kRate / kBlock;
    // Update is given the block's length in whole milliseconds, rounded down.
    for (auto _ : state)
        for (uint32_t b = 0; b < blocks; ++b)
            t.Update(kBlock * 1000 / kRate);
    // Every voice still sounds: none went virtual or stopped.
    int playing = 0;
    // A voice counts only if its channel has a real voice that reports playing and is not paused.
    // Checking after the loop makes the run fail if voices dropped out, since silent ones would
    // make the engine look faster.
    for (int32_t i = 0; i < t.system->m_channelCount; ++i) {
        bool on = false;
        SndLibRealChannel* real = t.system->m_channels[i].m_real[0];
        if (real && real->IsPlaying(&on) == kSndLibOk && on && !(real->m_voiceFlags & kSndLibVoicePaused))
            ++playing;
    }
    if (playing != kVoices)
        state.SkipWithError("voices went silent");
    state.counters["per_source_second"] = PerSourceSecond();
    sound->Release(true);
}
BENCHMARK(BM_EngineVoices)->Unit(benchmark::kMillisecond);

void BM_OpenAlVoices(benchmark::State& state) {
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        state.SkipWithError("no loopback device");
        return;
    }
    // Name and value pairs ending in 0. HRTF is switched off so that the device pans to plain
    // stereo instead of filtering each source, and room is asked for all 64 mono sources.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, ALCint(kRate), ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, kVoices, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        state.SkipWithError("no loopback context");
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return;
    }
    // Stays -1 if no resampler name matches. Searching for "inear" accepts both "Linear" and
    // "linear"; with several matches the last one is kept.
    ALint linear = -1;
    if (alIsExtensionPresent("AL_SOFT_source_resampler"))
        for (ALint i = 0, n = alGetInteger(AL_NUM_RESAMPLERS_SOFT); i < n; ++i)
            if (std::string(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i)).find("inear") != std::string::npos)
                linear = i;
    const std::vector<int16_t> pcm = MonoSource();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), ALsizei(kRate));
    std::vector<ALuint> ids(kVoices);
    alGenSources(kVoices, ids.data());
    for (int i = 0; i < kVoices; ++i) {
        const ALuint id = ids[size_t(i)];
        float at[3];
        Place(i, at);
        alSourcei(id, AL_BUFFER, ALint(buffer));
        alSourcei(id, AL_LOOPING, AL_TRUE);
        alSourcef(id, AL_PITCH, 1.1f);
        // OpenAL's default listener looks down -z, so z is negated to put voice 0, at z = 2, in
        // front of it.
        alSource3f(id, AL_POSITION, at[0], at[1], -at[2]);
        if (linear >= 0)
            alSourcei(id, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcePlay(id);
    }
    std::vector<float> out(2 * kBlock);
    const uint32_t blocks = kSeconds * kRate / kBlock;
    for (auto _ : state) {
        for (uint32_t b = 0; b < blocks; ++b)
            alcRenderSamplesSOFT(device, out.data(), ALCsizei(kBlock));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_source_second"] = PerSourceSecond();
    // Marks a result that was not measured with the linear resampler, as it does not compare like
    // for like.
    if (linear < 0)
        state.SetLabel("default resampler");
    // Sources go first, because OpenAL refuses to delete a buffer still attached to one. The
    // context is then released as current before it is destroyed, and the device closes last.
    alDeleteSources(kVoices, ids.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenAlVoices)->Unit(benchmark::kMillisecond);

}  // namespace
