// The game selection window, live, over a random game table: records of any
// kind, event, map id, team count, colour, tabard flag and name (coded or
// not) added and removed between list answers, observe ends, query timers,
// countdown ticks, category toggles, observe presses, card requests for any
// id, resizes and windows made again. Nothing may crash or assert; the
// selection state's pool and history stay disjoint and without repeats, and
// a pick is never a collapsed game nor the previous pick come back from the
// history.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/PartyAgents/Competitive/ObGameList.h"
#include "Ui/PartyAgents/Competitive/ObGameSelect.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

FakeFileLayer g_files;
FrHandle g_parent = 0;
// Points at the reader of the running input and is null between inputs. Small, AnyWord and the
// callbacks test it and then answer 0.
FuzzReader* g_r = nullptr;
u32 g_now = 0;

// names owns the text and f.teams[].name points into it. A short string keeps its characters
// inside the object, so moving a Record can leave those pointers stale until Fix sets them again.
struct Record {
    u32 id;
    MsCliMatchFields f;
    std::u16string names[MSCLI_MATCH_TEAMS];
};
std::vector<Record> g_games;

// Draws one byte and gives 0 to n - 1, though not above 255 however large n is. n must not be 0.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}

// A quarter of the draws are 0 to 15, a quarter come from the list of edge values, and half are a
// raw word from the input.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 6, 7, 8, 24, 25, 30, 75, 100, 102, 876, 877, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    if (!g_r)
        return 0;
    switch (Small(4)) {
    case 0: return Small(16);
    case 1: return kOdd[Small(u32(std::size(kOdd)))];
    default: return g_r->Word();
    }
}

// Teams from teamCount up get a null name, so a name pointer is set just for the teams the record
// claims to have.
void Fix(Record& r) {
    for (u32 t = 0; t < MSCLI_MATCH_TEAMS; ++t)
        r.f.teams[t].name = t < r.f.teamCount ? reinterpret_cast<const char16_t*>(r.names[t].c_str()) : nullptr;
}

// Leaves the name pointers unset; the caller has to run Reindex once the records are in place.
void AddRecord() {
    Record r{};
    // Two draws in three fall in 1 to 30, so records often share an id and the table keeps being
    // changed around the same games. The rest may be anything, 0 included, which Reindex drops.
    r.id = Small(3) ? 1 + Small(30) : AnyWord();
    r.f.value1 = Small(2) ? Small(900) : AnyWord();
    r.f.value2 = AnyWord();
    r.f.value3 = Small(4) ? Small(11) : AnyWord();
    r.f.value4 = AnyWord();
    // Runs from 0 up to and including MSCLI_MATCH_TEAMS, so a record without teams occurs and the
    // loop below stays inside the arrays.
    r.f.teamCount = Small(MSCLI_MATCH_TEAMS + 1);
    for (u32 t = 0; t < r.f.teamCount; ++t) {
        MsCliMatchTeam& team = r.f.teams[t];
        team.value = Small(3) ? Small(9) : AnyWord();
        team.flagA = Small(2);
        team.flagB = Small(2);
        for (u32& v : team.values)
            v = AnyWord();
        team.value16 = AnyWord() & 0xFFFF;
        team.value8 = AnyWord() & 0xFF;
        for (u32 n = Small(6); n > 0; --n) {
            const u32 unit = Small(2) ? u'a' + Small(26) : AnyWord() & 0xFFFF;
            r.names[t].push_back(char16_t(unit ? unit : 1));  // the terminator ends a name
        }
    }
    g_games.push_back(std::move(r));
}

void Reindex() {
    // The mission client keeps one record an id; the fake does too.
    std::vector<Record> unique;
    // The first record with an id wins and id 0 is dropped: ids 5, 0, 5, 9 leave 5 and 9.
    for (Record& r : g_games)
        if (r.id && std::none_of(unique.begin(), unique.end(), [&](const Record& u) { return u.id == r.id; }))
            unique.push_back(std::move(r));
    g_games = std::move(unique);
    // Has to come after the last move of the records. Code that adds to or erases from g_games
    // needs this pass again before the window reads a name.
    for (Record& r : g_games)
        Fix(r);
}

// The pointer leads into g_games and holds until the table next changes.
const MsCliMatchFields* Find(u32 id) {
    for (Record& r : g_games)
        if (r.id == id)
            return &r.f;
    return nullptr;
}

// The entries are matched to the members of ObGameNeighbours by position, so their order matters.
// An index past the end answers 0 or null instead of reading outside the vector.
const ObGameNeighbours kGames = {
    [] { return u32(g_games.size()); },
    [](u32 i) { return i < g_games.size() ? g_games[i].id : 0u; },
    [](u32 i) -> const MsCliMatchFields* { return i < g_games.size() ? &g_games[i].f : nullptr; },
    Find,
    [] {},
    [](u32 id) {
        // Aborting makes a request for a game that is not in the table a crash the fuzzer reports.
        if (!Find(id))
            std::abort();  // the mission client's own check
    },
    [] { return g_now; },
    [](u32) { return g_r ? u32(g_r->Byte() & 1) : 0u; },
    [](u32, u32) {},
    [] { return g_r ? g_r->Word() : 0u; },
};

const ObAutoNeighbours kAuto = {
    [](u32) { return g_r ? u32(g_r->Byte() & 1) : 0u; },
    [](u32, u32) {},
    [](u32) { return i32(0); },
    [](u32, i32) {},
    [](u32) {},
};

// One set serves both lists, so a repeat within the pool, a repeat within the history and an id
// shared by the two all fail the same way: with pool {3, 4} and history {4}, the second insert of
// 4 aborts.
void Check() {
    const ObSelectState& s = ObSelectGet();
    std::set<u32> seen;
    for (u32 id : s.pool)
        if (!seen.insert(id).second)
            std::abort();
    for (u32 id : s.history)
        if (!seen.insert(id).second)
            std::abort();
    // The binary search in DirectPick relies on this order.
    if (!std::is_sorted(s.collapsed.begin(), s.collapsed.end()))
        std::abort();
}

void DirectPick() {
    const ObSelectState& s = ObSelectGet();
    // The state is held by reference and the pick changes it, so the last pick and its place in
    // the pool are read beforehand.
    const u32 before = s.lastPicked;
    const bool backInPool = std::find(s.pool.begin(), s.pool.end(), before) != s.pool.end();
    const u32 id = ObSelectPick(kGames.random);
    if (!id)
        return;
    // The previous game may come again only if it was back in the pool, as when it closed and
    // opened again and so lost its place in the history.
    if (std::binary_search(s.collapsed.begin(), s.collapsed.end(), id) || (id == before && !backInPool))
        std::abort();
}

// Widths run from 100 to 700 and heights from 0 to 1000, so a window without height is among them.
FrHandle Open() {
    const FrHandle w = FrFrameCreate(g_parent, 0, 43, ObserveSelectProc, 0, nullptr);
    if (w && FrFrameIsValid(w))
        FrFrameSetRect(w, {0, 0}, {float(100 + Small(5) * 150), float(Small(6) * 200)});
    return w;
}

void ToggleCategory(FrHandle w) {
    const FrHandle list = ObGameListCategories(FrFrameGetChild(w, OB_SELECT_LIST));
    if (!list)
        return;
    // The index can be one beyond the last category, which tries the list with an item it may not
    // have.
    const FrHandle group = CtlFrameListGetItem(list, Small(OB_CATEGORIES + 1));
    if (group && FrFrameIsValid(group))
        if (const FrHandle h = FrFrameGetChild(group, OB_CAT_HEADER))
            FrFrameNotifyParent(h, Small(2) ? UI_GROUP_TOGGLED : UI_GROUP_TITLE_SHOWN, Small(2), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    // The fuzzer calls this function many times in one process. The frame system, the neighbours
    // and the parent frame are set up on the first call and kept for the rest.
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        ObGameSetNeighbours(&kGames);
        ObAutoSetNeighbours(&kAuto);
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    ObSelectClear();
    g_games.clear();
    FrHandle w = Open();
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // Worked out anew at each step, since an earlier one may have closed the window, for
        // example through its close button.
        const bool live = w && FrFrameIsValid(w);
        switch (r.Byte() % 14) {
        // The table changes without an event; the broadcast is a step of its own. In between, the
        // window may hold ids that are gone from the table.
        case 0:
            for (u32 n = Small(6); n > 0; --n)
                AddRecord();
            Reindex();
            break;
        case 1:
            if (!g_games.empty())
                g_games.erase(g_games.begin() + Small(u32(g_games.size())));
            Reindex();
            break;
        case 2:
            if (Small(4) == 0)
                g_games.clear();
            FrMsgBroadcast(OB_EVENT_GAMES, 0, 0);
            break;
        case 3: FrMsgBroadcast(OB_EVENT_OBSERVE_ENDED, 0, 0); break;
        case 4:
            g_now += r.Word() % 200000;
            FrTimerTickAll(float(r.Byte()) / 4.0f);
            break;
        case 5: {
            // Three ticks in four last at most about 16 (255 / 16); the others reach 99999, far
            // beyond an ordinary frame, to push a countdown past its end in one go.
            const float step = Small(4) ? float(r.Byte()) / 16.0f : float(r.Word() % 100000);
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&step), 0);
            break;
        }
        case 6:
            if (live)
                ToggleCategory(w);
            break;
        case 7:
            if (live)
                if (const FrHandle b = FrFrameGetChild(w, Small(2) ? OB_SELECT_OBSERVE : OB_SELECT_CLOSE))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 8:
            if (live)
                if (const FrHandle list = FrFrameGetChild(w, OB_SELECT_LIST))
                    if (const FrHandle card = FrFrameGetChild(list, OB_LIST_CARD))
                        FrFrameSend(card, OB_CARD_MSG_SHOW, Small(2) ? AnyWord() : (g_games.empty() ? 0 : g_games[0].id), 0);
            break;
        case 9:
            if (live)
                if (const FrHandle a = FrFrameGetChild(w, OB_SELECT_AUTO))
                    FrFrameSend(Small(2) ? a : FrFrameGetChild(a, OB_AUTO_TOGGLE), Small(2) ? u32(OB_AUTO_MSG_RESTART) : u32(CTL_BTN_MSG_CLICK), 0, 0);
            break;
        case 10: DirectPick(); break;
        case 11:
            if (live)
                FrFrameSetRect(w, {0, 0}, {float(r.Byte() * 3), float(r.Byte() * 4)});
            break;
        case 12:
            // The selection state is cleared only at the start of an input, so the new window
            // meets the pool, history and cursor the old one left.
            if (live)
                FrFrameDestroy(w);
            w = Open();
            break;
        default:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
        Check();
    }
    if (w && FrFrameIsValid(w))
        FrFrameDestroy(w);
    FrContentTick(0);
    // The reader is a local of this call, so the pointer must be dropped before returning. It
    // stays set while the window is destroyed, so callbacks made then can still draw from the
    // input.
    g_r = nullptr;
    return 0;
}
