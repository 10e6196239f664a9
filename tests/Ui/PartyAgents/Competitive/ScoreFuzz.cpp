// Score windows, live, fed random server data: score histories of any team
// indexes, sample counts and values between the replaced and appended
// broadcasts; box records of any words (texts empty, unterminated or not a
// coded string; any icon and team) added and removed by any id; summary
// payloads with any colours and null, broken or proper texts; with scroll
// and column changes, resizes down to nothing, update ticks, draws, timers
// and windows made again. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Client/Char/ChCliNotice.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Competitive/ScoreBox.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Turns the input bytes into at most 300 steps against a live chart, summary and box tray under
// one parent frame. The input first fills the fake store g_store, then the windows open, and each
// step spends a byte to choose a broadcast, a child notification, a resize, a draw or a timer
// tick. The windows read the store through kScripted, while the helpers draw their values from the
// current reader behind g_r. The frame system and the parent are made once and kept between
// inputs; the windows are destroyed at the end of each.
FakeFileLayer g_files;
FrHandle g_parent = 0;
// Points at a local of LLVMFuzzerTestOneInput, so it is set only while an input runs. Small and
// AnyWord give 0 when it is null, but OpenChart and Summary read through it directly.
FuzzReader* g_r = nullptr;
std::map<u32, std::vector<u32>> g_store;

// Takes one byte, so the result is below n and also at most 255; n must not be 0.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 7, 8, 31, 32, 255, 256, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    if (!g_r)
        return 0;
    // Of four equal choices one gives a small number, one a boundary value from kOdd, and the
    // remaining two a raw word.
    switch (Small(4)) {
    case 0: return Small(9);
    case 1: return kOdd[Small(std::size(kOdd))];
    default: return g_r->Word();
    }
}

void Replace() {
    g_store.clear();
    const u32 teams = Small(9);
    for (u32 t = 0; t < teams; ++t) {
        // Mostly teams 1 to 7; one draw in four takes any word, which includes the indexes 0 and
        // 0xFFFFFFFF that end the walk in kScripted.
        const u32 team = Small(4) ? 1 + Small(7) : AnyWord();
        // About two teams in three get fewer than 40 samples; the others get up to 3 * 1000 + 249
        // = 3249.
        const u32 n = Small(3) ? Small(40) : Small(4) * 1000 + Small(250);
        // A team index drawn twice lands on the same vector, which is then resized and refilled,
        // so the store may hold fewer teams than were drawn.
        std::vector<u32>& v = g_store[team];
        v.resize(n);
        for (u32& x : v)
            x = Small(4) ? Small(256) : AnyWord();
    }
}

const ScoreNeighbours kScripted = {
    [](u32* cursor) -> u32 {
        // The store's cursor rules: team 0 ends the walk.
        auto it = g_store.lower_bound(*cursor);
        // Returning 0 means no more teams. Index 0xFFFFFFFF has to end the walk too, because the
        // cursor one past it would wrap to 0 and start the walk again.
        if (it == g_store.end() || it->first == 0 || it->first == 0xFFFFFFFF)
            return 0;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 team, u32, TArray<u32>* out) {
        // Uses find rather than the index operator, so asking for an unknown team does not add it
        // to the store.
        auto it = g_store.find(team);
        if (it != g_store.end())
            for (u32 v : it->second)
                out->Push(v);
    },
    [](u32) { return AnyWord(); },
    ScorePulseStandInProc,
};

FrHandle OpenChart() {
    const FrHandle w = FrFrameCreate(g_parent, 0x20, 58, ScoreChartProc, 0, nullptr);
    if (w && FrFrameIsValid(w)) {
        // The sizes reach 1020 by 510 and may be 0 in either direction.
        FrFrameSetRect(w, {0, 0}, {float(g_r->Byte() * 4), float(g_r->Byte() * 2)});
        if (const FrHandle h = FrFrameGetChild(w, SCORE_CHART_HISTORY))
            FrFrameSetRect(h, {0, 0}, {float(g_r->Byte() * 4), float(g_r->Byte() * 2)});
    }
    return w;
}

std::u16string AnyText() {
    std::u16string s;
    switch (Small(4)) {
    case 0: break;
    case 1: {
        const TextWord* w = TextEncodeId(Small(64));
        s.assign(w, w + TextCodedLen(w));
        break;
    }
    default:
        // Either up to 11 words or 130, which is more than the 122 that Box copies, so a box text
        // can fill its field without a terminator.
        for (u32 n = Small(2) ? Small(12) : 130; n; --n)
            s.push_back(char16_t(Small(2) ? 0x100 + Small(0x200) : AnyWord() & 0xFFFF));
        break;
    }
    return s;
}

void Summary(FrHandle* summary) {
    const std::u16string a = AnyText(), b = AnyText();
    // The record holds pointers into a and b, so both strings must live until the send or the
    // create below has returned. One text in four is null.
    const Event193 e{Small(2) ? Small(9) : AnyWord(), Small(4) ? a.c_str() : nullptr,
                     Small(2) ? Small(9) : AnyWord(), Small(4) ? b.c_str() : nullptr, AnyWord()};
    if (*summary && FrFrameIsValid(*summary)) {
        FrFrameSend(*summary, 64, FrParam(&e), 0);
        return;
    }
    *summary = FrFrameCreate(g_parent, 0x100, 99, ScoreSummaryProc, FrParam(&e), nullptr);
    if (*summary && FrFrameIsValid(*summary))
        FrFrameSetRect(*summary, {0, 400}, {float(g_r->Byte() * 4), float(g_r->Byte())});
}

void Box() {
    MsCliScoreFields f{};
    f.flags = Small(2) ? Small(8) : AnyWord();
    f.limit = AnyWord();
    for (auto* text : {f.text1, f.text2}) {
        const std::u16string s = AnyText();
        // The fields start zeroed, so a shorter text ends in a zero word; a longer one is cut at
        // 122.
        for (size_t i = 0; i < s.size() && i < 122; ++i)
            text[i] = s[i];
    }
    f.value = AnyWord();
    for (u32& v : f.values)
        v = Small(2) ? Small(20) : AnyWord();
    const MsCliScoreEvent e{Small(4) ? Small(8) : AnyWord(), &f};
    FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(&e), 0);
}

void Draw(FrHandle chart) {
    const FrHandle h = chart && FrFrameIsValid(chart) ? FrFrameGetChild(chart, SCORE_CHART_HISTORY) : 0;
    if (!h)
        return;
    FrCustomDrawRecord record{0, 0, 0, 1, 1};
    FrMsgSendTop(FrHandleToRecord(h), FR_MSG_CUSTOM_DRAW, FrParam(&record), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        ScoreSetNeighbours(&kScripted);
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    // The store is filled before the chart opens, so the chart starts on this input's teams and
    // not on those left by the last one.
    Replace();
    FrHandle chart = OpenChart();
    FrHandle summary = 0;
    FrHandle tray = FrFrameCreate(g_parent, 0x300, 0, ScoreBoxTrayProc, 0, nullptr);
    if (tray && FrFrameIsValid(tray))
        FrFrameSetRect(tray, {float(Small(4) * 400), float(Small(4) * 300)}, {466, 208});
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const bool live = chart && FrFrameIsValid(chart);
        // Thirteen cases are written out, so only the value 13 reaches the default branch.
        switch (r.Byte() % 14) {
        case 0:
            Replace();
            FrMsgBroadcast(0x10000157, 0, 0);
            break;
        case 1: {
            const u32 count = Small(2) ? Small(5000) : AnyWord();
            FrMsgBroadcast(0x10000158, FrParam(&count), 0);
            break;
        }
        case 2: {
            const float step = 0.016f;
            FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&step), 0);
            break;
        }
        case 3:
            if (live)
                if (const FrHandle bar = FrFrameGetChild(chart, SCORE_CHART_SCROLLBAR))
                    FrFrameNotifyParent(bar, 6 + Small(6), FrParam(i32(AnyWord() & 0x7FFFFFFF)), 0);
            break;
        case 4:
            if (live)
                if (const FrHandle list = FrFrameGetChild(chart, SCORE_CHART_DROPLIST))
                    FrFrameNotifyParent(list, 6, FrParam(Small(3)), 0);
            break;
        case 5:
            if (live)
                if (const FrHandle h = FrFrameGetChild(chart, SCORE_CHART_HISTORY)) {
                    // One resize in eight is 70000 wide. The others divide by 1 to 4, which gives
                    // fractional widths and, for a zero byte, none at all.
                    const float w = Small(8) ? float(r.Byte() * 4) / float(1 + Small(4)) : 70000.0f;
                    FrFrameSetRect(h, {0, 0}, {w, float(r.Byte())});
                    FrRectRelayoutPass();
                }
            break;
        case 6:
            if (live)
                if (const FrHandle h = FrFrameGetChild(chart, SCORE_CHART_HISTORY))
                    FrFrameSend(h, SCORE_HISTORY_MSG_OFFSET, FrParam(AnyWord() & 0x7FFFFFFF), 0);
            break;
        case 7: Draw(chart); break;
        case 8: Summary(&summary); break;
        case 9: Box(); break;
        case 10: {
            const u32 id = Small(4) ? Small(8) : AnyWord();
            FrMsgBroadcast(MSCLI_EVENT_SCORE_REMOVED, FrParam(&id), 0);
            break;
        }
        case 11: FrTimerTickAll(float(r.Byte()) / 40.0f); break;
        case 12:
            if (live)
                FrFrameDestroy(chart);
            chart = OpenChart();
            // One time in four the tray is replaced along with the chart, and the new tray is
            // given no rectangle.
            if (Small(4) == 0 && tray && FrFrameIsValid(tray)) {
                FrFrameDestroy(tray);
                tray = FrFrameCreate(g_parent, 0x300, 0, ScoreBoxTrayProc, 0, nullptr);
            }
            break;
        default:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    for (FrHandle f : {chart, summary, tray})
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    // Cleared only after the windows are gone, since r ends with this call and a callback must not
    // reach it later.
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed seed makes the same four strings of 1500 bytes on every run.
    std::mt19937 g(305);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(1500, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
