// Fuzz target: arbitrary script files loaded by the cache's script loader
// and run against the mute device, with one real sound to play. Input: byte
// 0 chooses the shape: bit 0 takes the rest as the whole file; otherwise
// byte 1 is the length of the string chunk that follows and the rest is
// the byte code.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Sound/MuteDev.h"
#include "Sound/SndMain.h"
#include "Sound/SndScript.h"
#include "Sound/SndThread.h"
#include "tests/Base/os/FileFake.h"
#include "tools/sound/SndScriptAsm.h"

namespace {

u32 s_clock = 1000;
FakeFileLayer s_layer;

std::string Mp3() {
    std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Sound/data/ext_8k.mp3",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Ready() {
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    s_layer.disk["/snd/a.mp3"] = Mp3();
    FileSetLayer(&s_layer);
    static SndHooks hooks = *SndDefaultHooks();
    hooks.nowMs = [] { return s_clock; };
    SndSetHooks(&hooks);
    SndDecodeSetManual(true);
    SndDecodeSetClock([] { return s_clock; });
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndInitialize(1);
    // Before the modules' own state goes at exit.
    std::atexit([] {
        SndShutdown();
        FileSetLayer(nullptr);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size < 2)
        return 0;
    std::vector<u8> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        size_t n = std::min<size_t>(data[1], size - 2);
        std::vector<sndasm::Chunk> chunks;
        chunks.push_back({1, std::vector<u8>(data + 2, data + 2 + n)});
        chunks.push_back({2, std::vector<u8>(data + 2 + n, data + size)});
        file = sndasm::ChunkedFile(8, chunks);
    }
    void* code = g_sndScriptCodeOps.load(u"/snd/s.scr", file.data(), u32(file.size()));
    if (!code)
        return 0;
    const SndVec3 at{0, 0, 0};
    HSndScriptContext ctx =
        SndScriptContextCreate(static_cast<HSndScriptCode>(code), &at, 1.0f, data[0] & 0xFE);
    g_sndScriptCodeOps.close(code);
    for (int run = 0; run < 12; ++run) {
        u32 delay = SndScriptRun(ctx);
        if (run == 6)
            SndScriptRestart(ctx);
        if (delay == 0)
            break;
        s_clock += std::min<u32>(delay, 2000);
        SndUpdate();
        SndDecodeRunPass();
        SndScriptGetLevel(ctx);
    }
    SndScriptStop(ctx, 0);
    HandleClose(ctx);
    SndStopAll(0);
    SndUpdate();
    SndDecodeRunPass();
    SndVarCallbackReset();
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* const sources[] = {
        "push 0; play; push 100; wait; push 50; vol; push 0; play; waitkids",
        "push 0; push 0; push 0; push 0; music; push 30; wait; mactive; push 2; wait",
        "push 3; push 1; push 2; randx; push 7; setlocal; push 7; getlocal; push 1; setvar",
        "push 0; push -300; venv; push 100; push 20; penv; push 2; mode3d; push 0; play",
        "l: push 0; push 1; push 400; rand; wait; jmp l",
    };
    for (const char* s : sources) {
        std::vector<u8> file = sndasm::ScriptFile(s, {u"a.mp3", u"", u"b.mp3"});
        seeds->push_back(std::string(1, '\1') + std::string(file.begin(), file.end()));
    }
}
