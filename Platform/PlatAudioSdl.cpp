#include "Platform/PlatAudioInternal.h"

#include <SDL2/SDL.h>

namespace plataudio {

struct SdlDevice {
    SDL_AudioDeviceID id = 0;
    std::function<void(uint8_t*, uint32_t)> callback;
};

namespace {

void Callback(void* user, Uint8* data, int len) {
    auto* device = static_cast<SdlDevice*>(user);
    device->callback(data, uint32_t(len));
}

}  // namespace

// SDL keeps its error text in per-thread data that it frees only for threads
// it made itself; the sound engine opens and closes from ours.
struct TlsRelease {
    ~TlsRelease() { SDL_TLSCleanup(); }
};

SdlDevice* SdlOpen(bool capture, const PlatAudioFormat& format,
                   std::function<void(uint8_t*, uint32_t)> callback,
                   PlatAudioFormat* deviceFormat, std::string* error) {
    TlsRelease tls;
    // Audio only: the window layer owns the video subsystem.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("SDL audio: ") + SDL_GetError();
        return nullptr;
    }
    PlatAudioFormat f = format;
    SDL_AudioSpec want{};
    switch (format.type) {
    case PlatSampleType::U8: want.format = AUDIO_U8; break;
    case PlatSampleType::S16: want.format = AUDIO_S16LSB; break;
    case PlatSampleType::S24:  // SDL has no packed 24-bit samples
        f.type = PlatSampleType::S32;
        want.format = AUDIO_S32LSB;
        break;
    case PlatSampleType::S32: want.format = AUDIO_S32LSB; break;
    case PlatSampleType::F32: want.format = AUDIO_F32LSB; break;
    }
    want.freq = int(f.rate);
    want.channels = uint8_t(f.channels);
    // About 10 ms, a power of two as some drivers want.
    uint32_t samples = 256;
    while (samples * 100 < f.rate)
        samples *= 2;
    want.samples = uint16_t(samples);
    auto* device = new SdlDevice;
    device->callback = std::move(callback);
    want.callback = Callback;
    want.userdata = device;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the card takes.
    device->id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
    if (device->id == 0) {
        *error = std::string("SDL audio open: ") + SDL_GetError();
        delete device;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    *deviceFormat = f;
    SDL_PauseAudioDevice(device->id, 0);
    return device;
}

void SdlClose(SdlDevice* device) {
    if (!device)
        return;
    TlsRelease tls;
    SDL_CloseAudioDevice(device->id);  // waits for a callback in progress
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace plataudio
