// The tournament window's party view, live, over random tournaments and
// random rounds (party counts, opponent indexes in and out of range, states
// 0-20, ranks, numbers, groups, names and tags without terminators) replaced
// between the data and round broadcasts, with round, mode, header, Back and
// Close notifications, timer expiries, resizes and paints, and windows
// closed and made again. Nothing may crash or assert.
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "Ui/PartyAgents/Competitive/AtnView.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// One layer for the whole process; it is handed to StartFrames once, and every input runs on top
// of it.
FakeFileLayer g_files;
FrHandle g_parent = 0;
// The reader of the input being run. It is null between inputs, and Small and AnyWord then answer
// 0, so a scripted hook that draws from it can still be called during the one-time setup.
FuzzReader* g_r = nullptr;
std::map<u32, MsCliTournFields> g_table;
// Parties by tournament and round. The party hook hands out pointers into these vectors, so
// replacing or clearing a round ends the life of what it returned before.
std::map<std::pair<u32, u32>, std::vector<MsCliMatchParty>> g_rounds;
std::map<u32, u32> g_flags;
// One zeroed record stands for every round: the round hook tells the view that a round exists, and
// its contents carry nothing.
MsCliMatchRecord g_record{};
u32 g_mode = 0;

// Uses one byte of input, so n must be at least 1 and results stay below 256 whatever n is.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 5, 11, 12, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x80000000};
    if (!g_r)
        return 0;
    // One draw in four gives a value below 8, one in four an edge value such as 0xFFFFFFFF, which
    // is -1 once read as signed, and the other half any word.
    switch (Small(4)) {
    case 0: return Small(8);
    case 1: return kOdd[Small(std::size(kOdd))];
    default: return g_r->Word();
    }
}

// Ids come mostly from 1-3, the same range the windows are opened on, so lookups hit often and
// still miss sometimes. Entries with equal ids overwrite each other, so the table can end up
// smaller than n.
void ReplaceTable() {
    g_table.clear();
    const u32 n = 1 + Small(3);
    for (u32 i = 0; i < n; ++i) {
        MsCliTournFields f{};
        f.id = Small(4) ? 1 + Small(3) : AnyWord();
        f.kind = Small(2);
        f.words[0] = 1000;
        // bytes[2] is the party limit and bytes[4] the party count. Drawing both mostly from 0-9
        // makes zero, below, equal and above the limit all common, which is what the status is
        // chosen by.
        f.bytes[2] = Small(4) ? Small(10) : g_r->Byte();
        f.bytes[3] = Small(7);
        f.bytes[4] = Small(4) ? Small(10) : g_r->Byte();
        // The mask binds to AnyWord alone. The round count is mostly 0-5 and never above 255,
        // which bounds the rows of the round drop list.
        f.value2 = Small(4) ? Small(6) : AnyWord() & 0xFF;
        f.value3 = Small(32);
        f.stage = Small(7);
        g_table[f.id] = f;
    }
}

// count is the size of the round the party will stand in; the opponent index is aimed at it, just
// past it, or anywhere.
MsCliMatchParty RandomParty(u32 count) {
    MsCliMatchParty p{};
    // Names and tags filled to the last unit: no terminator.
    const u32 name = Small(3) ? Small(MSCLI_PARTY_NAME_UNITS + 1) : MSCLI_PARTY_NAME_UNITS;
    for (u32 i = 0; i < name; ++i)
        p.name[i] = char16_t('A' + Small(26));
    // The length can equal MSCLI_PARTY_TAG_UNITS, which leaves no zero unit at the end; shorter
    // tags are ended by the zeroed record.
    const u32 tag = Small(MSCLI_PARTY_TAG_UNITS + 1);
    for (u32 i = 0; i < tag; ++i)
        p.tag[i] = char16_t('a' + Small(26));
    // In turn: no opponent, up to three past the last party, any word, and for two draws in five a
    // party of the round, possibly the party itself.
    switch (Small(5)) {
    case 0: p.value2 = 0xFFFFFFFF; break;
    case 1: p.value2 = count + Small(4); break;
    case 2: p.value2 = AnyWord(); break;
    default: p.value2 = count ? Small(count) : 0; break;
    }
    for (u32& b : p.bytes1)
        b = g_r->Byte();
    for (u32& b : p.bytes2)
        b = g_r->Byte();
    for (u32& s : p.shorts1)
        s = AnyWord() & 0xFFFF;
    for (u32& s : p.shorts2)
        s = AnyWord() & 0xFFFF;
    // words[0] is the rank, words[1] the group and words[2] the number. Zero rank and zero number
    // have texts of their own, so each comes up at least half the time.
    p.words[0] = Small(2) ? 0 : AnyWord();
    p.words[1] = Small(3) ? 1 : 0;
    p.words[2] = Small(2) ? 0 : AnyWord();
    p.value3 = Small(21);
    return p;
}

// A count of 0 still creates the map entry, so the view also meets a round that exists and has no
// parties.
void ReplaceRound(u32 t, u32 r) {
    const u32 count = Small(4) ? Small(10) : Small(40);
    std::vector<MsCliMatchParty>& parties = g_rounds[{t, r}];
    parties.clear();
    for (u32 i = 0; i < count; ++i)
        parties.push_back(RandomParty(count));
    // Make some opponents mutual.
    for (u32 i = 0; i < count; ++i) {
        // The index is unsigned, so the one comparison with count turns away both "none"
        // (0xFFFFFFFF) and indexes past the end. A later party may claim the same opponent: if 0
        // and then 1 name 3, party 3 ends up naming 1, and 0 is left one-sided.
        const u32 o = parties[i].value2;
        if (o < count && Small(2))
            parties[o].value2 = i;
    }
}

const AtnNeighbours* Scripted() {
    static AtnNeighbours n;
    // Starts from the default hooks, so those not replaced below keep their usual behaviour. The
    // table is static because the pointer returned here stays in use after the call.
    n = *AtnDefaultNeighbours();
    n.tournamentCount = [] { return u32(g_table.size()); };
    // The cursor is a position in the map, not an id. If the table shrank during a walk, a cursor
    // past the end simply ends it.
    n.nextTournament = [](u32* cursor) -> const MsCliTournFields* {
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
    // Draws from the input at every call, so the player's own round can change between two
    // questions, and the view's calls shift what the following bytes mean.
    n.ownRound = [](u32) { return Small(2) ? Small(5) : AnyWord(); };
    // Requests go unanswered; a round arrives when the main loop puts it in place and broadcasts
    // it.
    n.requestRound = [](u32, u32) {};
    n.agentIsActive = [](u32) { return 0u; };
    n.agentName = [](u32) { return TextEncodeId(1); };
    n.viewMode = [] { return g_mode; };
    n.viewPageProc = AtnViewPartiesProc;
    n.round = [](u32 t, u32 r) -> const MsCliMatchRecord* { return g_rounds.count({t, r}) ? &g_record : nullptr; };
    n.party = [](u32 t, u32 r, u32 i) -> const MsCliMatchParty* {
        auto it = g_rounds.find({t, r});
        return it != g_rounds.end() && i < it->second.size() ? &it->second[i] : nullptr;
    };
    n.setViewMode = [](u32 m) { g_mode = m; };
    n.collapsed = [](u32 p) { return g_flags.count(p) ? g_flags[p] : 0u; };
    n.setCollapsed = [](u32 p, u32 v) { g_flags[p] = v; };
    return &n;
}

// Makes a window between 200x100 and 965x1120 and brings it to the view page by one of two routes.
// The id asked for may be missing from the table.
FrHandle Open() {
    static u32 record[1];
    const FrHandle w = FrFrameCreate(g_parent, 0x20, 26, AtnMainProc, FrParam(record), nullptr);
    if (w && FrFrameIsValid(w)) {
        FrFrameSetRect(w, {0, 0}, {float(200 + g_r->Byte() * 3), float(100 + g_r->Byte() * 4)});
        // Straight to a tournament, or through the list with Back.
        if (Small(2)) {
            const u32 t[1] = {1 + Small(3)};
            FrFrameSend(w, ATN_MAIN_MSG_SHOW, FrParam(t), 0);
        } else if (const FrHandle list = FrFrameGetChild(w, ATN_MAIN_LIST)) {
            FrFrameNotifyParent(list, ATN_LIST_NOTE_VIEW, 1 + Small(3), 0);
        }
    }
    return w;
}

FrHandle View(FrHandle w) {
    return w && FrFrameIsValid(w) ? FrFrameGetChild(w, ATN_MAIN_VIEW) : 0;
}

// Walks window, view page, party list, scrolling view and its content. Any step may be missing,
// for instance while the window shows its list page, and the answer is then 0.
FrHandle Categories(FrHandle w) {
    const FrHandle v = View(w);
    const FrHandle list = v ? FrFrameGetChild(v, ATN_VIEW_PARTIES) : 0;
    const FrHandle view = list ? FrFrameGetChild(list, ATN_PLIST_VIEW) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    // The fuzzer calls this function many times in one process, so the frame system, hooks,
    // context and parent are made once and reused.
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        AtnSetNeighbours(Scripted());
        AtnContextCreate();
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    g_rounds.clear();
    ReplaceTable();
    FrHandle windows[2] = {Open(), 0};
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // A reference, so that the reopening step can put a new window in the same slot. The
        // second slot stays empty until that step picks it.
        FrHandle& w = windows[Small(2)];
        // Checked at every step, because an earlier Close or a vanished tournament may have ended
        // the window while its handle stayed in the slot.
        const bool live = w && FrFrameIsValid(w);
        const FrHandle view = live ? View(w) : 0;
        switch (r.Byte() % 12) {
        case 0:
            ReplaceTable();
            FrMsgBroadcast(ATN_EVENT_DATA, 0, 0);
            break;
        case 1: {  // a round's parties arrive
            // The words are tournament and round. Rounds count from 1, so 0 and the odd words name
            // rounds the view does not offer.
            const u32 words[2] = {Small(4) ? 1 + Small(3) : AnyWord(), Small(4) ? Small(6) : AnyWord()};
            ReplaceRound(words[0], words[1]);
            FrMsgBroadcast(ATN_EVENT_ROUND, FrParam(words), 0);
            break;
        }
        case 2:
            if (Small(2))
                g_rounds.clear();
            FrMsgBroadcast(ATN_EVENT_DATA, 0, 0);
            break;
        case 3: FrTimerTickAll(float(r.Byte()) / 20.0f); break;
        case 4:  // a round chosen in the drop list
            // The value is a row index and may lie far beyond the rows of the list.
            if (view)
                if (const FrHandle rounds = FrFrameGetChild(view, ATN_VIEW_ROUNDS))
                    FrFrameNotifyParent(rounds, CTL_DROP_SELECTED, Small(2) ? Small(6) : AnyWord(), 0);
            break;
        case 5:  // the mode menu's button pressed, or a mode chosen
            if (view)
                if (const FrHandle modes = FrFrameGetChild(view, ATN_VIEW_MODES)) {
                    if (Small(2)) {
                        FrHandle button = 0;
                        FrFrameSend(modes, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
                        // A press opens the menu, the next closes it.
                        const FrMouseMsg press{0, 0, 2, 2, 1, 1, 0};
                        if (button && FrFrameIsValid(button))
                            FrMsgSendTop(FrHandleToRecord(button), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
                    } else {
                        FrFrameNotifyParent(modes, UI_DROPMENU_CHOSEN, Small(2) ? Small(2) : AnyWord(), 0);
                    }
                }
            break;
        case 6:  // a category header toggled
            // Categories checks the window itself, so live is not needed here. The notification is
            // sent as if the header had raised it, and a category that is absent is skipped.
            if (const FrHandle list = Categories(w))
                if (const FrHandle c = CtlFrameListGetItem(list, Small(3)))
                    if (const FrHandle header = FrFrameGetChild(c, ATN_CAT_HEADER))
                        FrFrameNotifyParent(header, UI_GROUP_TOGGLED, Small(2), 0);
            break;
        case 7:  // Back or Close
            if (view)
                if (const FrHandle b = FrFrameGetChild(view, Small(2) ? ATN_VIEW_BACK : ATN_VIEW_CLOSE))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 8:
            if (live) {
                const u32 t[1] = {Small(4) ? 1 + Small(3) : AnyWord()};
                FrFrameSend(w, ATN_MAIN_MSG_SHOW, FrParam(t), 0);
            }
            break;
        case 9:
            if (live) {
                // Either side may be 0, so the layout also runs with no room at all.
                FrFrameSetRect(w, {0, 0}, {float(r.Byte() * 4), float(r.Byte() * 4)});
                FrRectRelayoutPass();
            }
            break;
        case 10:
            // Takes both ways out, closing and outright destruction. A closed window may still be
            // on its way out when its successor opens on the same parent.
            if (live && Small(2))
                FrFrameClose(w);
            else if (live)
                FrFrameDestroy(w);
            w = Open();
            break;
        case 11:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    for (FrHandle f : windows)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    // Mostly the context keeps what it gathered, so the next input starts on top of it; one time
    // in four it starts cleared.
    if (Small(4) == 0)
        AtnContextClear();
    // The reader lives on this function's stack, so the pointer must not outlast the call.
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed generator seed gives the same four 1600-byte inputs at every run.
    std::mt19937 g(3041);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(1600, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
