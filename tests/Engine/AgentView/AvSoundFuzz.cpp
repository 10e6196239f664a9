// Agent sounds and mannequins driven by the words server messages carry:
// any hit kind and damage word, step rows and pairs, flight times, notify
// values, glow and mannequin indices, on a moving trigger clock.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTrigger.h"

namespace {

// Reads past the end give 0, so an operation whose arguments are cut short still runs. Each round
// of the loop takes at least one byte, which makes it end.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    u32 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    float Float() {
        const u32 w = Word();
        float f;
        // Copies the bits unchanged, so NaN, infinities and huge values reach the code as well.
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
};

struct Thing : RefObject {};
// Handles given out and not yet closed. It isn't reset between inputs, which works because each
// run has to bring it back to 0.
i32 s_open = 0;

HandleRecord* NewHandle() {
    ++s_open;
    return HandleCreate(new Thing, "FuzzThing", 0, [](HandleRecord*) { --s_open; }, nullptr);
}

const AvSoundOps kSound = {
    [](const char16_t* name, u32 flags, const float*, float) -> HandleRecord* {
        // Asking for a sound without a name counts as a failure, and the trap makes the fuzzer
        // report the input.
        if (!name || !name[0])
            __builtin_trap();
        return (flags & 0x40) ? nullptr : NewHandle();
    },
    [](HandleRecord*, u32, i32) {},
    [](HandleRecord*) {},
    []() -> u32 { return 2; },
    [](u32, i32) {},
    []() -> i32 { return 0; },
    [](i32, i32) {},
    [](AvSoundCallback, u32, uintptr_t) {},
    [](u32) {},
};

u32 s_fail = 0;
const AvMannequinOps kMannequins = {
    [](u32, const float*, const AvMannequinItems& items, HModel* model,
       TArray<u32>* files) -> HandleRecord* {
        // The files are pushed before the failure is decided, so a failed build also leaves a
        // filled list behind for the caller to deal with.
        for (u32 i = 0; i < items.count; ++i)
            files->Push(items.items[i]);
        if (s_fail)
            return nullptr;
        *model = nullptr;
        // Success comes with a handle but a null model, so the later place and render calls run on
        // mannequins without a model.
        return NewHandle();
    },
    [](u32, const u32*, u32) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tables go in before initialization, so no call can reach a real sound or model system.
    AvSoundInstall(&kSound);
    AvMannequinInstall(&kMannequins);
    AvTriggerInitialize();
    AvSoundInitialize();
    Input in = {data, size};
    const float at[3] = {1, 2, 3};
    while (in.at < in.size) {
        // The remainder maps each byte to one of the eight operations, so no input is rejected.
        const u32 op = in.Byte() % 8;
        switch (op) {
        case 0: {
            const u32 kind = in.Byte() % 20, bits = in.Word();
            AvSoundPlayHit(nullptr, kind, bits, at, 1.0f, in.Byte() & 1, in.Byte() & 1, 0);
            break;
        }
        case 1:
            AvSoundPlayModelKey(nullptr, in.Byte() % 2, in.Byte(), in.Byte(), at, 1);
            break;
        case 2:
            AvSoundPlayFlight(at, at, in.Float(), 0);
            break;
        case 3:
            AvSoundPlayNotify(in.Word(), in.Word(), in.Word(), at, 0);
            AvSoundPlayBody(in.Byte() & 1, in.Word(), at, in.Byte() & 1);
            break;
        case 4:
            // One step covers 0 to 255 x 0.05 = 12.75 s, enough for delayed sounds to come due
            // between other operations.
            AvTriggerStep(float(in.Byte()) * 0.05f);
            break;
        case 5: {
            const float p[3] = {in.Float(), in.Float(), 0}, f[2] = {1, 0};
            // The index can be any byte, whether or not a mannequin was built there.
            AvMannequinPlace(in.Byte(), p, f);
            break;
        }
        case 6: {
            const u32 items[3] = {in.Word(), in.Word(), in.Word()};
            const u32 dyes[3] = {0, 1, 2}, flags[3] = {0, 0, 1};
            s_fail = in.Byte() & 1;
            // The count is 0 to 3 and so never exceeds the three-element arrays.
            AvMannequinBuild(in.Byte(), in.Word(), in.Byte() % 4, items, dyes, flags);
            break;
        }
        case 7: {
            AvMannequinRelease(in.Byte());
            TArray<HGrModel> list;
            const float point[3] = {in.Float(), 0, 0};
            AvMannequinRender(point, &list);
            break;
        }
        }
    }
    AvMannequinShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    // After the three shutdowns each handle must have been closed, whatever the input left playing
    // or standing. The tables are removed only afterwards, so the shutdowns still run against the
    // fakes.
    if (s_open != 0)
        __builtin_trap();
    AvSoundInstall(nullptr);
    AvMannequinInstall(nullptr);
    return 0;
}

// Supplies one starting input of 8 x 24 = 192 bytes. The step of 37 leaves 5 modulo 8, so each run
// of 24 bytes goes through all eight operation numbers: the first begins 0, 37, 74, which select
// 0, 5 and 2.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 8; ++op)
        for (u32 i = 0; i < 24; ++i)
            s += char((op + i * 37) % 256);
    seeds->push_back(s);
}
