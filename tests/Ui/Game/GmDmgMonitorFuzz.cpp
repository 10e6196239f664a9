// The damage monitor fed random hits (amounts, skill ids in and far out of
// the table) between random resizes, per-frame updates, ticks and pointer
// holds, with the help guide noting the skills. Nothing may crash or assert.
#include <cstdint>
#include <cstring>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/GmHelpGuide.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

FakeFileLayer g_files;
FrHandle g_parent = 0;
u32 g_observing = 0, g_flags = 0;

// The two state answers read globals that the fuzz input changes between steps. The picture
// callbacks give an empty list and draw nothing, so no game data is needed.
const GmDmgMonitorNeighbours kFuzzed = {
    [] { return g_observing; },
    [] { return g_flags; },
    [] { return FrImageListCreate(FR_GR_FORMAT_ARGB8888, 0, 0, 56, 56, 0); },
    [](HFrameImageList, u32, u32) {},
    [] { return 1280.0f; },
};

// Runs once per process. The frames, the parent and the help guide's context are shared by the
// inputs; the monitor alone is created and destroyed for each.
void Start() {
    gmfuzz::StartFrames(&g_files, 100);
    g_parent = gmfuzz::MakeParent();
    GmDmgMonitorSetNeighbours(&kFuzzed);
    GmHelpGuideContextCreate();
}

// A quarter of the draws give 0, a quarter 0 to 39 and half 0 to 1199, so that zero sides and
// heights near a single row come up often.
float Size(FuzzReader& r) {
    switch (r.Byte() % 4) {
    case 0: return 0;
    case 1: return float(r.Byte() % 40);
    default: return float(r.Half() % 1200);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    const FrHandle monitor = FrFrameCreate(g_parent, 0, 14, GmDmgMonitorProc, 0, nullptr);
    // The cap bounds the time one long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        switch (r.Byte() % 6) {
        case 0:
        case 1: {
            u32 skill = 0;
            // A quarter of the ids are 0 to 7, which makes repeated skills and skill 0 likely, a
            // quarter lie within the table, and half are arbitrary words, mostly far beyond it.
            switch (r.Byte() % 4) {
            case 0: skill = r.Byte() % 8; break;
            case 1: skill = r.Half() % CONST_SKILL_COUNT; break;
            default: skill = r.Word(); break;
            }
            const GmDmgRecord hit{r.Word(), skill};
            FrMsgBroadcast(GM_DMG_EVENT_HIT, FrParam(&hit), 0);
            break;
        }
        case 2:
            FrFrameSetRect(monitor, {float(r.Half() % 1280), 0}, {Size(r), Size(r)});
            FrRectRelayoutPass();
            break;
        case 3: {
            // From 0 to 12.75 seconds, so one step can carry a row past its whole life.
            float step = float(r.Byte()) / 20.0f;
            FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&step), 0);
            FrContentTick(step);
            break;
        }
        case 4: {
            const float tick[2] = {float(r.Byte()) / 100.0f, 0};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(tick), 0);
            break;
        }
        default:
            g_observing = r.Byte() & 1;
            // The mask leaves two pose bits, the hold bit 0x10 and 0x20, which does not hold.
            g_flags = r.Byte() & 0x30;
            break;
        }
    }
    FrFrameDestroy(monitor);
    FrContentTick(0);
    // Forgets the skills noted during this input, so the next one starts with an empty guide.
    GmHelpGuideContextClear();
    return 0;
}
