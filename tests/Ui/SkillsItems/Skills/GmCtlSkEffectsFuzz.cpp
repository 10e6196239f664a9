// The icon's timed overlays on their own: recharge clocks, duration bars
// and charge fills fed random {remaining, total} pairs, fractions and drain
// seconds (NaN, infinities, negatives, huge and tiny values) between ticks,
// update steps and content passes; capture bursts run to their end. Nothing
// may crash, assert or reach an undefined conversion.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

// Turns the input bytes into choices and numbers. Reading past the end yields zeros, so a step cut
// short by the input still completes with defined values.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    // The top bit of the first byte picks the source: set, the next four bytes become the float's
    // raw bits; clear, the byte picks from the table. Byte 5 gives NaN, and byte 13 gives -1
    // because 13 % 12 is 1.
    float Float() {
        static const float kSpecial[] = {0.0f,
                                         -1.0f,
                                         3.0f,
                                         1e30f,
                                         -0.0f,
                                         std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         10.0f,
                                         1e-30f,
                                         std::numeric_limits<float>::max(),
                                         -1e30f};
        const u32 b = Byte();
        if (b & 0x80) {
            const u32 w = Word();
            float f;
            // Copying the bits reaches every float pattern, NaN payloads and denormals included,
            // without breaking the aliasing rules.
            std::memcpy(&f, &w, sizeof f);
            return f;
        }
        return kSpecial[b % std::size(kSpecial)];
    }
};

// Made once and shared by all inputs; the four overlay frames under it are made anew for each.
FrHandle g_parent = 0;

// Runs once per process. The recorder and the skill kit go in before the first frame is created.
void Start() {
    frtest::InstallRecorder();
    skkit::Install();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // The root may already be gone at exit, so it is looked up first. Deferred handles are
    // released before the message system shuts down.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// The index here is the value of which in the step loop: 0 clock, 1 duration bar, 2 charge fill.
// The capture burst at 3 is never addressed by a step and moves with the broadcasts alone.
constexpr FrMsgProc kProcs[] = {GmCtlSkImageEffectClockProc, GmCtlSkImageEffectDurationProc,
                                GmCtlSkImageEffectChargeProc, GmCtlSkCaptureProc};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Each step reads 1 and 1, so this seed keeps sending words to the duration bar as message 64.
    seeds->push_back(std::string(96, '\x01'));
    // 0x85 is 133: 133 % 3 is 1 and 133 % 5 is 3, so each full step broadcasts an update whose
    // float comes from raw bits.
    seeds->push_back(std::string(128, '\x85'));
    std::string s;
    for (u32 op = 0; op < 24; ++op)
        s += std::string(1, char(op)) + "\x05\x06\x07\x0B\x8F\x00\x00\xC0\x7F";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    FrHandle frames[4];
    for (u32 i = 0; i < 4; ++i) {
        frames[i] = FrFrameCreate(g_parent, 0, 10 + i, kProcs[i], 0, nullptr);
        // Sides run from 8 to 127, so the frames start out with a real area.
        const float side = float(8 + r.Byte() % 120);
        FrFrameSetRect(frames[i], {float(130 * i), 0}, {side, side});
    }
    // The cap of 300 steps bounds the time spent on a long input.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 which = r.Byte() % 3;
        const FrHandle f = frames[which];
        switch (r.Byte() % 5) {
        case 0: {
            // The clock takes its pair on 64, the duration bar on 65.
            const GmCtlSkTimes t{r.Float(), r.Float()};
            // Both floats are read before the target is looked at, so they use up input even when
            // nothing is sent.
            if (which == 0 && FrFrameIsValid(f))
                FrFrameSend(f, 64, FrParam(&t), 0);
            else if (which == 1 && FrFrameIsValid(f))
                FrFrameSend(f, 65, FrParam(&t), 0);
            else if (which == 2 && FrFrameIsValid(f)) {
                const float v = t.remaining;
                // An odd byte sends the value as the fill's fraction, an even one as its drain in
                // seconds.
                FrFrameSend(f, r.Byte() & 1 ? 64 : 65, FrParam(&v), 0);
            }
            break;
        }
        case 1:
            if (which == 1 && FrFrameIsValid(f))
                FrFrameSend(f, 64, r.Word(), 0);
            break;
        case 2: {
            const float step = r.Float();
            const FrTickRecord tick{step, step};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
            break;
        }
        case 3: {
            // May be NaN, negative or huge; this broadcast is what moves the capture burst on.
            const float dt = r.Float();
            FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&dt), 0);
            break;
        }
        default:
            if (FrFrameIsValid(f)) {
                // Unlike at creation the side may be 0, so content passes also meet empty
                // rectangles.
                const float side = float(r.Byte() % 200);
                FrFrameSetRect(f, {float(130 * which), 0}, {side, side});
            }
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The burst destroys itself once it has played out, so each handle is checked before it is
    // destroyed.
    for (FrHandle f : frames)
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    // A last content pass and the deferred release clear up after the destroyed frames before the
    // next input starts.
    FrContentTick(0);
    FrHandleReleaseDeferred();
    return 0;
}
