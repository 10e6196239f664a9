// Observe panels and bare team switches, live, over random team tables (keys
// 0, duplicates, the top key; colours 0, 1-7 and beyond; emblem records with
// numbers in and out of the emblem table, or none): team records with random keys or none, clicks
// on random buttons, resizes and measures, with frames destroyed and made
// again. Nothing may crash or assert.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Party/PtObserve.h"
#include "Ui/PartyAgents/Party/PtObserveButton.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Drives an observe panel and a bare team switch with actions chosen by the input bytes. The same
// bytes feed the callbacks, so team keys, colours, emblems and roster heights vary while the
// frames are in use. The frame system, the callback tables and the parent are set up once per
// process, while the team list and the two frames are made anew for each input.
FakeFileLayer g_files;
FrHandle g_parent = 0;
// Points at the reader of the running input and is null between runs, when the helpers below yield
// 0.
FuzzReader* g_r = nullptr;
std::vector<u32> g_keys;

// Uses one input byte and gives 0 to n - 1; n must not be 0, and values above 255 cannot occur.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// About two draws in three give a small number from 0 to 9, which often hits a real team key; the
// rest pick a value at the edge of the range.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 0xFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0x80000000};
    return Small(3) ? Small(10) : kOdd[Small(6)];
}

// A roster whose height depends on its key.
u32 PlainRoster(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_MEASURE) {
        // The height is drawn from the input at each measure, so two measures at the same width
        // may differ and the layout has to cope with it.
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, float(Small(200))};
        return 1;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 g_emblem[7] = {};
// Filled by position in the order of the struct's fields. The two texture callbacks do nothing, so
// the textures stay as they are.
const PtObserveButtonNeighbours kButton{
    [](u32) { return AnyWord(); },
    [](u32) -> const u32* {
        if (!Small(3))
            return nullptr;
        // One shared record is rewritten on each call, so an earlier pointer sees the new numbers
        // too.
        for (u32& w : g_emblem)
            w = Small(2) ? Small(200) : AnyWord();
        return g_emblem;
    },
    [](HGrTexture) {},
    [](HGrTexture) {},
};

// The key callback returns the full count even when max cuts the copy short, so the caller may be
// told of more keys than it received.
const PtObserveNeighbours kObserve{
    [](u32* out, u32 max) {
        for (u32 i = 0; i < g_keys.size() && i < max; ++i)
            out[i] = g_keys[i];
        return u32(g_keys.size());
    },
    [](u32 key) {
        // A listed key is still reported as unknown about once in eight, which exercises teams
        // that disappear between two questions.
        for (u32 k : g_keys)
            if (k == key)
                return Small(8) ? 1u : 0u;
        return 0u;
    },
    [](u32) { return Small(2) ? TextEncodeId(9) : nullptr; }, PtObserveButtonProc, PlainRoster};

void RandomTeams() {
    // Makes 0 to 7 teams; duplicates and key 0 are allowed.
    g_keys.assign(Small(8), 0);
    for (u32& k : g_keys)
        k = AnyWord();
}

// k selects the frame type and doubles as its id: 0 is the panel, 1 the bare switch. Reads g_r
// directly, so it may be called only during a run.
FrHandle Open(u32 k) {
    const FrHandle f = FrFrameCreate(g_parent, 0x300, k, k ? PtObserveSwitchProc : PtObserveProc, 0, nullptr);
    if (f && FrFrameIsValid(f))
        FrFrameSetRect(f, {0, 0}, {float(g_r->Byte() * 2), float(g_r->Byte() * 2)});
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        PtObserveSetNeighbours(&kObserve);
        PtObserveButtonSetNeighbours(&kButton);
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    // The teams must exist before the frames are opened, since creating a frame may already ask
    // for them.
    RandomTeams();
    FrHandle frames[2] = {Open(0), Open(1)};
    // Ends when the input is used up, or after 300 steps to bound the time of one run.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 k = Small(2);
        // A reference, so that reopening a frame below replaces the handle in its slot.
        FrHandle& f = frames[k];
        const bool live = f && FrFrameIsValid(f);
        switch (r.Byte() % 8) {
        // The frames are not told, so they go on working with keys that may have left the table.
        case 0: RandomTeams(); break;
        case 1:
            if (live) {  // a team record, or none
                // Five arbitrary words; about one message in six carries a null record instead.
                const u32 record[5] = {AnyWord(), AnyWord(), AnyWord(), AnyWord(), AnyWord()};
                FrFrameSend(f, PT_OBSERVE_MSG_TEAM, Small(6) ? FrParam(record) : 0, 0);
            }
            break;
        case 2:
            if (live) {  // a click on a button of the switch
                // The panel holds its switch as a child, while the bare frame is the switch
                // itself.
                const FrHandle sw = k ? f : FrFrameGetChild(f, PT_OBSERVE_SWITCH);
                // Mostly ids 0 to 10, sometimes an arbitrary one; ids without a button are
                // skipped.
                const FrHandle b = sw ? FrFrameGetChild(sw, Small(3) ? Small(11) : AnyWord()) : 0;
                if (b)
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        case 3:
            if (live) {
                float height = 0;
                u32 key = 0;
                FrFrameSend(f, PT_OBSERVE_MSG_HEIGHT, FrParam(&key), FrParam(&height));
                FrSize s{0, 0};
                FrFrameMeasure(&s, f, FrSize{float(r.Byte()), 0});
            }
            break;
        case 4:
            if (live) {
                FrFrameSetRect(f, {0, 0}, {float(r.Byte() * 2), float(r.Byte() * 2)});
                FrRectRelayoutPass();
            }
            break;
        case 5:
            if (live)
                FrFrameDestroy(f);
            // Reopens even if the old frame was no longer valid, so the slot is filled again.
            f = Open(k);
            break;
        case 6:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        case 7:
            if (live) {  // a team button rebuilt for a random key
                const FrHandle sw = k ? f : FrFrameGetChild(f, PT_OBSERVE_SWITCH);
                const FrHandle b = sw ? FrFrameGetChild(sw, Small(11)) : 0;
                if (b)
                    FrFrameSend(b, PT_OBSERVE_BUTTON_MSG_TEAM, AnyWord(), 0);
            }
            break;
        }
    }
    // Destruction and the content tick can still reach the callbacks, so g_r is cleared only after
    // both. It must be cleared before returning, because it points to the local reader.
    for (FrHandle f : frames)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed seed yields the same four 900-byte inputs on each call.
    std::mt19937 g(301);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
