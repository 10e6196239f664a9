// Renders a sound file through the sound engine into a WAV file with the
// engine's WAV writer, so that a person can listen to it or look at it
// (`sox out.wav -n spectrogram`).
//
//   sndlib_render in.raw out.wav --raw FORMAT CHANNELS RATE
//
// FORMAT is the engine's sample format code (1 8-bit, 2 16-bit, 3 24-bit,
// 4 32-bit, 5 float). Files the engine has a codec for need no --raw.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: %s in out.wav [--raw FORMAT CHANNELS RATE]\n", argv[0]);
        return 2;
    }
    SndLibCreateSoundInfo info = {};
    uint32_t mode = kSndLibModeSoftware | kSndLibMode2d | kSndLibModeLoopOff;
    if (argc == 7) {
        if (std::strcmp(argv[3], "--raw") != 0) {
            std::fprintf(stderr, "unknown option %s\n", argv[3]);
            return 2;
        }
        info.size = kSndLibCreateSoundInfoSize;
        info.format = uint32_t(std::strtoul(argv[4], nullptr, 10));
        info.channels = int32_t(std::strtol(argv[5], nullptr, 10));
        info.frequency = int32_t(std::strtol(argv[6], nullptr, 10));
        mode |= kSndLibModeRaw;
    }
    SndLibSystem* system = nullptr;
    SndLibResult r = SndLibSystemCreate(&system);
    if (r == kSndLibOk)
        r = SndLibSystemSetOutput(system, kSndLibOutputWavWriter);
    if (r == kSndLibOk)
        r = SndLibSystemInit(system, 8, 0x1, argv[2]);
    SndLibSound* sound = nullptr;
    if (r == kSndLibOk)
        r = SndLibSystemCreateSound(system, argv[1], mode, argc == 7 ? &info : nullptr, &sound);
    SndLibChannelHandle channel = 0;
    if (r == kSndLibOk)
        r = SndLibSystemPlaySound(system, -1, sound, false, &channel);
    // One mixed block per update, for as long as the sound lasts (voices
    // that keep no time would otherwise play for ever).
    uint32_t ms = 0;
    if (r == kSndLibOk)
        r = sound->GetLength(&ms, kSndLibTimeMs);
    uint32_t length = 0;
    int32_t blocks = 0;
    if (r == kSndLibOk && system->GetDspBufferSize(&length, nullptr) == kSndLibOk && length)
        blocks = int32_t(uint64_t(ms) * uint64_t(system->m_softwareRate) / 1000 / length + 2);
    for (int block = 0; r == kSndLibOk && block < blocks; ++block) {
        bool playing = false;
        if (SndLibChannelIsPlaying(channel, &playing) != kSndLibOk || !playing)
            break;
        r = SndLibSystemUpdate(system);
    }
    if (r != kSndLibOk)
        std::fprintf(stderr, "sound engine error %d\n", int(r));
    if (sound)
        SndLibSoundRelease(sound);
    if (system)
        SndLibSystemRelease(system);
    return r == kSndLibOk ? 0 : 1;
}
