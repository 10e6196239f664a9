// The continent map view over random world records (grids of any size,
// rectangles that are not numbers) and random trail grids, fed random
// setters, steps and draws. Nothing may crash or assert, and the render list
// is empty after every draw.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace {

// Turns the fuzzer's bytes into one continent map view per input: first a world record and a trail
// grid, then up to 64 setter, step and draw calls picked by further bytes. The hooks are installed
// once per process and read the trail from two globals, so those are refilled before the view is
// initialised. A draw step runs the map draw and the overlay draw as a pair and then requires both
// of the view's lists to be empty. The view is destroyed at the end, also when its initialisation
// failed.
struct ViewReader : FuzzReader {
    float Coord() {
        switch (Byte() % 8) {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return NAN;
            case 2: {
                const u32 bits = Word();
                float f;
                // Copying the bits lets any float pattern through, NaNs and denormals among them;
                // a cast would convert the number instead.
                std::memcpy(&f, &bits, sizeof f);
                return f;
            }
            default:
                // The cast to signed comes before the subtraction, so small values turn negative:
                // 20002 gives 3, 19998 gives -3.
                return static_cast<float>(static_cast<i32>(Half()) - 20000) * 1.5f;
        }
    }
    float Unit() { return float(Byte()) / 255.0f; }
    // Seven remainders of eight give 0 to 11, so empty grids are common; the eighth passes a whole
    // word, which may be negative or huge.
    i32 Grid() { return Byte() % 8 ? i32(Byte() % 12) : i32(Word()); }
};

std::vector<u16> g_viewFuzzTrail;
u32 g_viewFuzzTrailSize[2];

const GmMapViewHooks kViewFuzzHooks = {
    [](u32 level, u32, u32 x, u32 y) -> u32 { return (x + y + level) % 3 ? 7000 + x : 0; },
    [](u32* columns, u32* rows) -> const u16* {
        *columns = g_viewFuzzTrailSize[0];
        *rows = g_viewFuzzTrailSize[1];
        return g_viewFuzzTrail.empty() ? nullptr : g_viewFuzzTrail.data();
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer calls this function many times in one process, so the recorder and hooks are set
    // up on the first call alone.
    static bool started = false;
    if (!started) {
        frtest::InstallRecorder();
        GmMapViewSetHooks(&kViewFuzzHooks);
        started = true;
    }
    ViewReader in{{data, size}};
    gmmapwindowkit::MapWindowScope scope;
    scope.state.worldOverride = true;
    ConstWorldRecord& w = scope.state.worldRow;
    w.width0 = in.Grid(), w.height0 = in.Grid(), w.width1 = in.Grid(), w.height1 = in.Grid();
    w.width2 = in.Grid(), w.height2 = in.Grid();
    w.originX = i32(in.Half()) - 1000, w.originY = i32(in.Half()) - 1000, w.width = i32(in.Half()),
    w.height = i32(in.Half());
    g_viewFuzzTrailSize[0] = in.Byte() % 40;
    g_viewFuzzTrailSize[1] = in.Byte() % 40;
    // At most 39 x 39 = 1521 cells. If either side is 0 the vector is empty and the hook hands out
    // null.
    g_viewFuzzTrail.assign(size_t(g_viewFuzzTrailSize[0]) * g_viewFuzzTrailSize[1], 0);
    for (u16& c : g_viewFuzzTrail)
        c = in.Byte() % 3 ? 0 : u16(in.Half());
    CMapView view{};
    // The result is ignored on purpose of the loop below: the same calls must also hold on a view
    // that refused its record.
    GmMapViewInit(&view, 0, in.Byte() & 1);
    for (u32 step = 0; step < 64 && in.More(); ++step) {
        switch (in.Byte() % 13) {
            case 0:
                GmMapViewStep(&view, in.Unit() * 4);
                break;
            case 1:
                GmMapViewSetVisibleRect(&view, in.Coord(), in.Coord(), in.Coord(), in.Coord());
                break;
            case 2:
                GmMapViewSetViewRect(&view, in.Coord(), in.Coord(), in.Coord(), in.Coord());
                break;
            case 3:
                GmMapViewSetBounds(&view, in.Coord(), in.Coord(), in.Coord(), in.Coord());
                break;
            case 4:
                GmMapViewSetRegion(&view, in.Word(), in.Word(), in.Word(), in.Word());
                break;
            case 5:
                GmMapViewSetPlayer(&view, {in.Coord(), in.Coord()});
                break;
            case 6:
                GmMapViewSetQuest(&view, i32(in.Half()), {in.Coord(), in.Coord()}, {in.Coord(), in.Coord()});
                break;
            case 7:
                GmMapViewClearQuest(&view);
                break;
            case 8:
                GmMapViewSetAlpha(&view, in.Unit());
                break;
            case 9:
                GmMapViewSetDetail(&view, in.Byte() % 2 ? in.Unit() : float(in.Byte() % 2));
                break;
            case 10:
                GmMapViewSetScale(&view, in.Coord());
                break;
            case 11:
                GmMapViewSetTrail(&view, in.Byte() & 1);
                break;
            default:
                GmMapViewDraw(&view);
                GmMapViewDrawOverlay(&view);
                FuzzCheck(view.list.empty() && view.groupEnds.empty());
                break;
        }
    }
    GmMapViewDestroy(&view);
    (void)frtest::TakeRecLog();
    return 0;
}
