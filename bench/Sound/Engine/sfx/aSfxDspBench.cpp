// One second of 48 kHz stereo audio (47 blocks of 1024 frames) through the
// reverb engine with reflections, late tail and the LF shelf on, beside
// OpenAL Soft's EAX reverb on a loopback device: one looping mono source
// sent through one auxiliary slot.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Sound/Engine/sfx/aSfxDsp.h"

namespace {

// Times a reverb over about one second of audio, pulled block by block, first with the project's
// own engine and then with OpenAL Soft's EAX reverb. Both run at the same rate, block size and
// block count, with float stereo output. The engine is fed a prepared block directly, while OpenAL
// renders a looping source through an effect slot. Reverb state carries over between blocks and
// iterations, so the tail keeps running.
constexpr int kRate = 48000;
constexpr uint32_t kBlock = 1024;
// 47 * 1024 = 48128 frames, the fewest whole blocks that cover 48000.
constexpr int kBlocksPerSecond = 47;

void BM_SfxReverb(benchmark::State& state) {
    aSfxDsp d;
    // A non-zero result means failure, and the input buffer is sized only once Init has succeeded.
    if (d.Init(kRate) || d.SizeInputBuffer(kBlock)) {
        state.SkipWithError("init");
        return;
    }
    d.m_reflectionsGain.value = 0.5f;
    d.m_reverbGain.value = 0.4f;
    // Diffusion and normalisation come from the same angle: tan(0.6) is about 0.68 and cos(0.6)
    // cubed about 0.56. Change the two together.
    d.m_diffusion.value = std::tan(0.6f);
    d.m_normalisation.value = std::pow(std::cos(0.6f), 3.0f);
    for (auto& g : d.m_decay)
        g.value = 0.8f;
    // The gain of -6 dB is given twice, to the shelf design and to SetShelf, and the two should
    // agree.
    d.SetShelf(aSfxLfShelf(-6.0f, 250.0f, float(kRate)), -6.0f);
    std::vector<float> in(kBlock * 2), out(kBlock * 2);
    for (uint32_t f = 0; f < kBlock; ++f) {
        // Interleaved stereo with a different tone on each side, about 479 Hz left and 238 Hz
        // right, so the channels are not copies of each other.
        in[f * 2] = 0.5f * std::sin(float(f) * 0.0627f);
        in[f * 2 + 1] = 0.4f * std::sin(float(f) * 0.0311f + 1.0f);
    }
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b)
            d.Process(in.data(), out.data(), 2, kBlock, float(kRate), 1.0f, 3);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SfxReverb)->Unit(benchmark::kMillisecond);

void BM_OpenAlEaxReverb(benchmark::State& state) {
    // Extension functions, looked up without a device so that missing loopback support is found
    // before anything is opened.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !render) {
        state.SkipWithError("no loopback device");
        return;
    }
    ALCdevice* device = openLoopback(nullptr);
    // Asks for float stereo at kRate and one auxiliary send per source, which is all the single
    // slot needs. The 0 ends the list.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, kRate, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = device ? alcCreateContext(device, attrs) : nullptr;
    if (!context) {
        state.SkipWithError("no context");
        if (device)
            alcCloseDevice(device);
        return;
    }
    // The lookups and al* calls below need a current context.
    alcMakeContextCurrent(context);
    auto genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    auto effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    auto genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    auto sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    ALuint effect = 0, slot = 0, buffer = 0, source = 0;
    genEffects(1, &effect);
    // The type is set before the effect is attached, because a slot takes a copy of the effect and
    // does not follow later changes to it.
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    genSlots(1, &slot);
    sloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    std::vector<float> tone(kRate);
    for (size_t f = 0; f < tone.size(); ++f)
        tone[f] = 0.5f * std::sin(float(f) * 0.0627f);
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, tone.data(), ALsizei(tone.size() * sizeof(float)), kRate);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    // Send 0 feeds the slot unfiltered. The direct path stays on, so the output holds both the dry
    // tone and the reverb.
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
    alSourcePlay(source);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b)
            render(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    // The context is released from current use before it is destroyed, and the device is closed
    // last.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenAlEaxReverb)->Unit(benchmark::kMillisecond);

}  // namespace
