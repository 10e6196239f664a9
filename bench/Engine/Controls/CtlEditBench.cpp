/*
 * Times single characters typed at the front of a long text in an edit box, beside a bare memmove
 * of the average length. One static box, built on the first call of B, holds the frame; the
 * benchmark sends its record character messages and puts the starting text back after every 1,000,
 * so the text stays near 65,000 units.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"

// Typing into a long single-line box: one character (message 3) inserted at
// position 0 of about 65,000 units, beside the anchor: memmove of the same
// 130,000 bytes.
namespace {

constexpr u32 kStart = 64500, kBatch = 1000;  // lengths 64,500 to 65,500

u32 RootProc(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}

struct Box {
    FrHandle frame = 0;
    std::vector<char16_t> start;
    // One extra unit holds the terminator that Reset's text needs.
    Box() : start(kStart + 1, u'x') {
        start[kStart] = 0;
        FrFrameRecordCreate(nullptr, 0, 0, RootProc, 0, nullptr);
        frame = FrFrameCreate(0, 0, 0, CtlEditProc, 0, nullptr);
        FrFrameSend(frame, CTL_EDIT_MSG_SET_CAPACITY, 0x20000, 0);
    }
    void Reset() {
        CtlEditSetText(frame, start.data());
        CtlEditSetSelection(frame, 0, 0);
    }
};

Box& B() {
    static Box box;
    return box;
}

void BM_EditTypeAtStart(benchmark::State& state) {
    Box& b = B();
    FrFrameRecord* rec = FrHandleToRecord(b.frame);
    CtlEdit* edit = nullptr;
    // The caret is set directly on the control's instance, found by its procedure; the chain must
    // hold that entry.
    for (const FrProcEntry& e : rec->chain.entries)
        if (e.proc == CtlEditProc)
            edit = static_cast<CtlEdit*>(e.instance);
    FrKeyEvent key{u'a', 0, 0};
    u32 n = 0;
    b.Reset();
    for (auto _ : state) {
        // The caret stays after the typed character: back to 0 for the next.
        edit->caret = edit->anchor = 0;
        FrMsgSendTop(rec, FR_MSG_CHARACTER, reinterpret_cast<FrParam>(&key), 0);
        if (++n == kBatch) {
            // Restoring the text is left out of the measured time.
            state.PauseTiming();
            b.Reset();
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_EditTypeAtStart);

void BM_MemmoveAnchor(benchmark::State& state) {
    std::vector<char16_t> text(kStart + kBatch + 2, u'x');
    for (auto _ : state) {
        // Source and destination overlap by all but one unit, so memcpy would not do.
        std::memmove(text.data() + 1, text.data(), 65000 * sizeof(char16_t));
        text[0] = u'a';
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemmoveAnchor);

}  // namespace
