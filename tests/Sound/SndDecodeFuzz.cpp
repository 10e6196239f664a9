// Fuzz target: bytes through the decode thread's MP3 load task, with and
// without an "AMP" header. First byte: bit 0 puts a header before the data,
// its two values taken from the next eight bytes; bit 1 asks for a loop.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Sound/MuteDev.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"

namespace {

// Moves only at the end of each input and is not set back, so it keeps rising over the whole run.
u32 s_clock = 0;

void Ready() {
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    // Manual decoding is chosen before SndInitialize, because the target runs the passes itself
    // through SndDecodeRunPass.
    SndDecodeSetManual(true);
    SndDecodeSetClock([] { return s_clock; });
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndInitialize(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size < 1)
        return 0;
    u8 mode = data[0];
    ++data;
    --size;
    std::vector<u8> file;
    // With fewer than eight bytes left there are no two values to take, so the header bit is
    // ignored and the data goes in plain.
    if ((mode & 1) && size >= 8) {
        file = {'A', 'M', 'P'};
        file.insert(file.end(), data, data + 8);
        data += 8;
        size -= 8;
    }
    file.insert(file.end(), data, data + size);
    u32 flags = (mode & 2) ? 0x10 : 0;
    // The result is not used; the call only puts the same bytes through the stream check as well.
    SndDecodeIsStream(file.data(), u32(file.size()), flags);
    HDecodeTask task = SndDecodeLoad(nullptr, file.data(), u32(file.size()), flags, nullptr);
    SndDevSound* sound = nullptr;
    u32 bytes = 0;
    PlatWaveFormat format;
    // The bound ends an input whose task never finishes; such a task is closed below.
    for (int pass = 0; pass < 100000; ++pass) {
        SndDecodeRunPass();
        if (SndDecodePoll(&task, &sound, &bytes, &format))
            break;
    }
    if (task)
        HandleClose(task);
    if (sound)
        SndGetDevice()->Release(sound);
    s_clock += 1000;
    SndDecodeReap();
    // Each input must leave no device sound and no load task behind. The trap turns a leak into a
    // crash that the fuzzer reports.
    if (MuteDeviceSoundCount() != 0 || SndDecodeLoadTaskCount() != 0)
        __builtin_trap();
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* names[] = {"cbr128_js.mp3", "mono64.mp3", "mpeg2_22k.mp3", "ext_8k.mp3"};
    for (const char* n : names) {
        std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Sound/data/" + n, std::ios::binary);
        std::string s(std::istreambuf_iterator<char>(in), {});
        if (s.empty())
            continue;
        seeds->push_back(std::string(1, '\0') + s);
        // Read low byte first, the header values are 1105 and 576, with the loop bit set too. The
        // explicit length 8 is needed because the literal contains zero bytes.
        seeds->push_back(std::string(1, '\3') + std::string("\x51\x04\0\0\x40\x02\0\0", 8) + s);
        seeds->push_back(std::string(1, '\1') + std::string("\xff\xff\xff\xff\x10\0\0\0", 8) + s);
    }
}
