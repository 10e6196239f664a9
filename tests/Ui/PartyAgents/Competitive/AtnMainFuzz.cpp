// Tournament windows, live, over a tournament table replaced by random
// records (ids up to 0xFFFFFFFF, kinds, phases, indexes, times, round
// counts) between the table, data and round broadcasts, timer expiries, the
// pages' notifications, resizes and clicks, with windows closed and made
// again. Nothing may crash or assert, and the round memory stays within the
// id bound.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "tests/Ui/PartyAgents/Competitive/AtnViewRecorder.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Turns each input into a script: its bytes fill the tournament table, pick the steps and also
// answer the questions the windows ask, so a window's own calls shift what the later steps read.
// Frames, context and scripted functions are set up once per process and serve all inputs, while
// the table and the windows are made anew for each. Up to 300 steps act on two window slots, and
// the round memory is counted after the windows are gone. The global g_r is set only while an
// input runs.
FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
std::map<u32, MsCliTournFields> g_table;

// Gives 0 to n - 1 from one byte, so n must not be 0. Without a reader the answer is 0, which lets
// the scripted functions be called outside an input, as during the setup.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// A quarter of the draws are 0 to 7, a quarter come from the table of odd values, and the
// remaining half are raw words.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 31, 32, 100267, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x80000000};
    if (!g_r)
        return 0;
    switch (Small(4)) {
    case 0: return Small(8);
    case 1: return kOdd[Small(std::size(kOdd))];
    default: return g_r->Word();
    }
}

// Makes up to five records, fewer when ids repeat, since a later record overwrites an earlier one
// with the same id. Clearing the map ends the life of each record handed out before, and no
// broadcast follows, so the windows must cope with a table that changed unannounced.
void Replace() {
    g_table.clear();
    const u32 n = Small(6);
    for (u32 i = 0; i < n; ++i) {
        MsCliTournFields f{};
        // Two in three ids fall in 1 to 8, the same range the broadcasts and the show message
        // favour, so those often meet a record that exists.
        f.id = Small(3) ? 1 + Small(8) : AnyWord();
        f.kind = Small(4) ? Small(2) : AnyWord();
        for (u32& w : f.words)
            w = AnyWord();
        for (u32& b : f.bytes)
            b = Small(4) ? Small(6) : g_r->Byte();
        for (u32& s : f.shorts)
            s = AnyWord() & 0xFFFF;
        f.value1 = AnyWord();
        f.value2 = Small(12);
        f.value3 = Small(4) ? Small(32) : g_r->Byte();
        f.value4 = AnyWord();
        f.stage = Small(4) ? Small(6) : g_r->Byte();
        g_table[f.id] = f;
    }
}

const AtnNeighbours* Scripted() {
    static AtnNeighbours n;
    n.tournamentCount = [] {
        // Now and then a count the records do not bear out.
        return Small(8) ? u32(g_table.size()) : AnyWord();
    };
    n.nextTournament = [](u32* cursor) -> const MsCliTournFields* {
        // The cursor counts the records walked, as the slots of a table.
        if (*cursor >= g_table.size())
            return nullptr;
        auto it = g_table.begin();
        std::advance(it, *cursor);
        ++*cursor;
        return &it->second;
    };
    n.getTournament = [](u32 id) -> const MsCliTournFields* {
        auto it = g_table.find(id);
        return it == g_table.end() ? nullptr : &it->second;
    };
    n.ownRound = [](u32) { return Small(2) ? 0 : AnyWord(); };
    // Requests get no answer of their own; a round arrives only when a step happens to broadcast
    // one.
    n.requestRound = [](u32, u32) {};
    n.agentIsActive = [](u32) { return Small(2); };
    n.agentName = [](u32 agent) { return TextEncodeId(agent & 0xFFF); };
    // Drawn anew on each call, so two questions in a row may get different modes.
    n.viewMode = [] { return AnyWord(); };
    n.viewPageProc = atntest::ViewRecorderProc;
    return &n;
}

// Needs a running input, since the size is read straight from g_r. The width is 100 to 865 and the
// height 0 to 1020, so a window without any height occurs.
FrHandle Open() {
    // Static, so the address passed to the window stays good after this returns. Both slots share
    // it, and each new window overwrites the value.
    static u32 record[1];
    record[0] = AnyWord();
    const FrHandle w = FrFrameCreate(g_parent, 0x20, 26, AtnMainProc, FrParam(record), nullptr);
    if (w && FrFrameIsValid(w))
        FrFrameSetRect(w, {0, 0}, {float(100 + g_r->Byte() * 3), float(g_r->Byte() * 4)});
    return w;
}

// Gives 0 for an empty slot or a window already gone, so callers need to check only the result.
FrHandle Page(FrHandle w, u32 id) {
    return w && FrFrameIsValid(w) ? FrFrameGetChild(w, id) : 0;
}

// Goes down from the window through the list page and its view to the list in the view's content,
// and gives 0 as soon as one of them is missing.
FrHandle List(FrHandle w) {
    const FrHandle page = Page(w, ATN_MAIN_LIST);
    const FrHandle tlist = page ? FrFrameGetChild(page, ATN_LIST_TOURNAMENTS) : 0;
    const FrHandle view = tlist ? FrFrameGetChild(tlist, ATN_TLIST_VIEW) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

constexpr u32 kEvents[] = {ATN_EVENT_TABLE, ATN_EVENT_DATA, ATN_EVENT_ROUND, ATN_EVENT_QUERY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    // The reader is not set yet at this point, so scripted functions called during the setup
    // answer from Small and AnyWord with 0.
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        AtnSetNeighbours(Scripted());
        AtnContextCreate();
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    Replace();
    // The second slot starts empty, so some steps find no window until step 8 fills it.
    FrHandle windows[2] = {Open(), 0};
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // A reference, so that step 8 puts its new window into the slot that was picked.
        FrHandle& w = windows[Small(2)];
        const bool live = w && FrFrameIsValid(w);
        switch (r.Byte() % 10) {
        case 0: Replace(); break;
        case 1: {
            const u32 code = kEvents[Small(std::size(kEvents))];
            const u32 words[2] = {Small(2) ? 1 + Small(8) : AnyWord(), Small(2) ? Small(4) : AnyWord()};
            u32 answer = 0;
            // The query carries a place for its answer in the second parameter, while the other
            // events carry their words in the first. One in four goes out with a null pointer
            // instead.
            if (code == ATN_EVENT_QUERY)
                FrMsgBroadcast(code, 0, Small(4) ? FrParam(&answer) : 0);
            else
                FrMsgBroadcast(code, Small(4) ? FrParam(words) : 0, 0);
            break;
        }
        // Moves the timers on by 0 to 12.75 in one go, so several expiries can fall into a single
        // step.
        case 2: FrTimerTickAll(float(r.Byte()) / 20.0f); break;
        case 3:  // the view page raises a notification
            if (live)
                atntest::ViewRaise(Page(w, ATN_MAIN_VIEW), 6 + Small(4), Small(2) ? Small(6) : AnyWord());
            break;
        case 4: {  // the game view shows a tournament
            const u32 t[1] = {Small(2) ? 1 + Small(8) : AnyWord()};
            // One in eight of these messages carries no tournament at all.
            if (live)
                FrFrameSend(w, ATN_MAIN_MSG_SHOW, Small(8) ? FrParam(t) : 0, 0);
            break;
        }
        case 5:  // the list page's buttons
            if (live)
                if (const FrHandle page = Page(w, ATN_MAIN_LIST))
                    if (const FrHandle b = FrFrameGetChild(page, Small(2) ? ATN_LIST_VIEW_BUTTON : ATN_LIST_CLOSE))
                        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 6:  // a selection in the list, or none
            if (live)
                if (const FrHandle list = List(w)) {
                    FrHandle item = 0;
                    u32 id = 0;
                    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
                    // Moves up to three items past the first. The id is copied before each request
                    // because the call writes the next one over it, and a walk past the end leaves
                    // item at 0, which clears the selection below.
                    for (u32 n = Small(4); item && n; --n) {
                        const u32 at = id;
                        item = 0;
                        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
                    }
                    if (item && Small(4))
                        CtlFrameListSelect(list, id);
                    else
                        CtlFrameListClearSelection(list);
                }
            break;
        case 7:
            if (live) {
                FrFrameSetRect(w, {0, 0}, {float(r.Byte() * 4), float(r.Byte() * 4)});
                FrRectRelayoutPass();
            }
            break;
        // Ends the old window by closing or destroying it, and fills the slot again even when it
        // was empty.
        case 8:
            if (live && Small(2))
                FrFrameClose(w);
            else if (live)
                FrFrameDestroy(w);
            w = Open();
            break;
        case 9:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The windows go before the last content tick, so that tick runs with none of them left, and
    // the reader is still set in case a scripted function is called.
    for (FrHandle f : windows)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    // Ids from 0 to the maximum make at most ATN_CONTEXT_MAX_ID + 1 entries. Aborting is what
    // makes the fuzzer report the input.
    if (AtnContextCount() > ATN_CONTEXT_MAX_ID + 1)
        std::abort();
    // Cleared after one input in four; otherwise the rounds remain and the next input starts with
    // a memory already in use.
    if (Small(4) == 0)
        AtnContextClear();
    // The reader is a local of this call, so the pointer must not outlive it.
    g_r = nullptr;
    return 0;
}

// Gives four different texts of 1200 random bytes, about four bytes for each of the 300 steps. The
// generator's seed is fixed, so they are the same on each run.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::mt19937 g(301);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(1200, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
