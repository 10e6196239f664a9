// The battle guide, live, over random battle lists: types 0-255 with events
// missing, closed or open and of random kinds, in either outpost kind or
// another map, with 0x10000113 refills, selections, typing, presses and
// double clicks on items, its buttons, the event box's answers, closing and
// resizes, with the guide destroyed and made again. Nothing may crash or
// assert.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtBattleGuide.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

FakeFileLayer g_files;
FrHandle g_parent = 0;
// Set only while an input is running. Small() copes with null, but RandomBattles() and Open() also
// read through it directly and must not be called outside a run.
FuzzReader* g_r = nullptr;
std::vector<PyCliBattle> g_battles;
std::map<u32, PtBattleEvent> g_events;  // open ones are left out of the list
std::map<u32, bool> g_open;
u32 g_kind = 4, g_outpost = 1;

// Gives a value from 0 to n - 1 out of a single byte, so n must not be 0 and values above 255
// can't come up.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// About two times in three a small number from 0 to 11, otherwise one of the edge values, so that
// both plausible and extreme fields turn up often.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 3, 31, 32, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x80000000, 0xFF000000};
    return Small(3) ? Small(12) : kOdd[Small(10)];
}

// The party client's filter over the fake's events.
bool Offered(const PyCliBattle& b) {
    // Types 6 to 8 depend on an event and are refused without a key. A battle of another type
    // without a key is offered; with a key, its event has to be known but may be open or closed.
    const bool event = b.type >= 6 && b.type <= 8;
    if (!b.questKey)
        return !event;
    auto open = g_open.find(b.questKey);
    if (open == g_open.end())
        return false;
    // With a closed event type 6 is offered and types 7 and 8 are not; with an open one it is the
    // other way round.
    return b.type == 6 ? !open->second : event ? open->second : true;
}

void RandomBattles() {
    g_battles.clear();
    g_events.clear();
    g_open.clear();
    // Up to four events with ids from 1 to 6; a repeated id overwrites the earlier one. The open
    // state is always set but the details are sometimes left out, so a battle can be offered whose
    // event lookup fails.
    for (u32 k = Small(5); k; --k) {
        const u32 id = 1 + Small(6);
        if (Small(4))
            g_events[id] = PtBattleEvent{AnyWord(), AnyWord(), AnyWord(), Small(3) ? Small(34) : AnyWord()};
        g_open[id] = Small(2) != 0;
    }
    // Up to nine battles. The key grows by 1 to 3 each time, such as 2, 3, 6, so keys are unique
    // and have gaps, and Find() has at most one match.
    for (u32 k = Small(10), key = 1 + Small(3); k; --k, key += 1 + Small(3)) {
        PyCliBattle b{};
        b.index = key;
        b.type = Small(3) ? Small(12) : g_r->Byte();
        for (u32 i = 0; i < PYCLI_BATTLE_NAME_CHARS; ++i)
            b.name[i] = char16_t(Small(4) ? 'a' + Small(26) : g_r->Word());
        // Half of the names get a null at a random place. The others may fill the whole array
        // without one, so a reader has to stop at PYCLI_BATTLE_NAME_CHARS.
        if (Small(2))
            b.name[Small(PYCLI_BATTLE_NAME_CHARS)] = 0;
        b.valueA = AnyWord();
        b.valueB = AnyWord();
        // Keys run to 7 while the events made above stop at 6, so some battles name an event that
        // isn't known.
        b.questKey = Small(2) ? 1 + Small(7) : 0;
        g_battles.push_back(b);
    }
}

// Looks through all battles, including those Offered() would refuse. The pointer is into g_battles
// and lasts until the list is next rebuilt or erased from.
const PyCliBattle* Find(u32 key) {
    for (const PyCliBattle& b : g_battles)
        if (b.index == key)
            return &b;
    return nullptr;
}

const PtBattleNeighbours kNeighbours{
    [](u32* position) -> const PyCliBattle* {
        // The position is a cursor that moves past each battle before it is tested, so the next
        // call resumes after the one returned. With three battles and the middle one refused, the
        // calls leave it at 1, then 3, and the third returns null.
        while (*position < g_battles.size()) {
            const PyCliBattle& b = g_battles[(*position)++];
            if (Offered(b))
                return &b;
        }
        return nullptr;
    },
    Find,
    [](u32 id, PtBattleEvent* out) -> u32 {
        // For an unknown event the result is 0 and the output is left untouched.
        auto it = g_events.find(id);
        if (it == g_events.end())
            return 0;
        *out = it->second;
        return 1;
    },
    [] { return g_kind; },
    [] { return g_outpost; },
    [](u32, const char16_t* text) { FuzzCheck(text != nullptr); },
    [] {},
};

const GmContextNeighbours kNoContextNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                                  [] {}, [] {}, [] {}, [] {}, [] {}};

// Position and size come from the input: the size runs from 0 to 765 in each direction, so a guide
// with no area is covered as well.
FrHandle Open() {
    const FrHandle g = FrFrameCreate(g_parent, 0x20, 27, PtBattleGuideProc, 0, u"PartyBattle");
    if (g && FrFrameIsValid(g))
        FrFrameSetRect(g, {float(g_r->Byte()), float(g_r->Byte())}, {float(g_r->Byte() * 3), float(g_r->Byte() * 3)});
    return g;
}

// The list is the content of a scrolling view and not a direct child of the guide, hence the two
// steps. Returns 0 if the view is missing.
FrHandle List(FrHandle guide) {
    const FrHandle view = FrFrameGetChild(guide, PT_BATTLE_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer calls this function many times in one process, so the frame system, context and
    // parent are made once and kept. The neighbours are set before the context and the first guide
    // are created.
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        PtBattleSetNeighbours(&kNeighbours);
        GmContextSetNeighbours(&kNoContextNeighbours);
        GmContextCreate();
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    // Mostly 4 or 15, and in about one run in four a value from AnyWord(). It is set along with
    // g_outpost and the battles before the guide opens, so that the guide finds them in place.
    g_kind = Small(4) ? (Small(2) ? 4 : 15) : AnyWord();
    g_outpost = Small(6) ? 1 : 0;
    RandomBattles();
    FrHandle guide = Open();
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // Worked out anew at each step, because an earlier step may have closed or destroyed the
        // guide and its list with it.
        const bool live = guide && FrFrameIsValid(guide);
        const FrHandle list = live ? List(guide) : 0;
        switch (r.Byte() % 10) {
        case 0:
            // The old battles are already gone when the broadcast arrives, so a guide that still
            // used a pointer from its last fill would read freed memory here.
            RandomBattles();
            FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
            break;
        case 1:  // an event opens or closes, or a battle goes
            // An id from 1 to 7 can be new to g_open, which gives an open state without details.
            // If there are no events, a battle is removed instead.
            if (Small(2) && !g_open.empty())
                g_open[1 + Small(7)] = Small(2) != 0;
            else if (!g_battles.empty())
                g_battles.erase(g_battles.begin() + Small(u32(g_battles.size())));
            FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
            break;
        case 2:
            if (list) {
                // Usually the key of a real battle, but one that is refused has no item in the
                // list. The item is looked up first, and the selection is cleared if there is
                // none.
                const u32 key = Small(6) && !g_battles.empty() ? g_battles[Small(u32(g_battles.size()))].index : AnyWord();
                if (CtlFrameListGetItem(list, key))
                    CtlFrameListSelect(list, key);
                else
                    CtlFrameListClearSelection(list);
            }
            break;
        case 3:
            if (live)
                if (const FrHandle edit = FrFrameGetChild(guide, PT_BATTLE_EDIT)) {
                    // Mostly letters, otherwise any word as the character code. The message goes
                    // straight to the edit's record, so typing doesn't depend on which frame has
                    // the focus.
                    FrKeyEvent k{Small(4) ? u32('a' + Small(26)) : r.Word(), 0, 0};
                    FrMsgSendTop(FrHandleToRecord(edit), FR_MSG_CHARACTER, FrParam(&k), 0);
                }
            break;
        case 4:
            if (list && !g_battles.empty())
                if (const FrHandle item = CtlFrameListGetItem(list, g_battles[Small(u32(g_battles.size()))].index)) {
                    FrMouseMsg m{Small(3), Small(2), 3, 3, 1, 1, 0};
                    FrMsgSendTop(FrHandleToRecord(item), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                }
            break;
        case 5:
            if (live)
                if (const FrHandle b = FrFrameGetChild(guide, Small(3)))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 6:
            // Gives one of the two answers on the box's behalf; the step does nothing unless the
            // box is there.
            if (live)
                if (const FrHandle box = FrFrameGetChild(guide, PT_BATTLE_CONFIRM))
                    FrFrameNotifyParent(box, Small(2) ? DLG_MSG_CLICKED_6 : DLG_MSG_CLICKED_4, 0, 0);
            break;
        case 7:
            if (live) {
                FrFrameSetRect(guide, {float(r.Byte() * 4), float(r.Byte() * 3)}, {float(r.Byte() * 4), float(r.Byte() * 4)});
                FrRectRelayoutPass();
            }
            break;
        case 8:
            if (live && Small(2))
                FrFrameClose(guide);
            else if (live)
                FrFrameDestroy(guide);
            // Chosen again before the new guide opens, so guides of different kinds can follow one
            // another within one input. This also happens if the old guide was already gone.
            g_kind = Small(4) ? (Small(2) ? 4 : 15) : AnyWord();
            g_outpost = Small(6) ? 1 : 0;
            guide = Open();
            break;
        case 9:
            // Layout and content ticks are steps of their own, so several changes can pile up
            // before the guide is brought up to date.
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The parent is kept for the next input, so the guide has to be removed from it here, and the
    // tick then runs without it.
    if (guide && FrFrameIsValid(guide))
        FrFrameDestroy(guide);
    FrContentTick(0);
    // The reader is a local of this call, so the global pointer must not outlive it.
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A fixed seed makes the same four inputs of 900 bytes on every run, so the starting corpus is
    // repeatable.
    std::mt19937 g(146);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
