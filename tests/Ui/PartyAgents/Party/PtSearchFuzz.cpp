// The party search window, live with its three pages, under the broadcasts
// it answers with random payloads: party errors with any code, own listing
// and listing changes, requests both ways, hero and henchman tab changes,
// membership changes for any party index, the preference flag; between
// them the pages' notices with any page, code and selection, clicks on
// every button and box, Enter and chosen types in the pane, resizes, and
// the window closed and opened again on any remembered page. Nothing may
// crash or assert; a shown button is always an enabled one.
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrRecord.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliSeam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtSearch.h"
#include "Ui/PartyAgents/Party/PtSearchDescription.h"
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// One input plays a whole session with the party search window: its bytes fill the globals, open
// the window and then pick up to 200 steps that change the globals, broadcast events or work the
// controls. The neighbour tables answer from these globals or straight from further input bytes,
// all read through g_r, which is set only while an input runs. After a step the window's buttons
// are checked. The globals are changed before the matching broadcast, so that a window asking back
// sees the new state.
FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
std::map<u32, PyCliSearchEntry> g_entries;
std::set<u32> g_in, g_out;
std::map<u32, u32> g_flags;
std::vector<HeroData> g_heroes;
u32 g_own = 0, g_leader = 1, g_allows = 1, g_heroTab = 1, g_henchTab = 1;

// Gives 0 to n - 1 from one input byte, so n must be above 0 and no more than 256 values can come
// out. Without a reader it gives 0, which keeps neighbour functions usable outside a running
// input.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 2, 3, 62, 72, 0xFF, 0xFFFF, 0xFFFFFFFF, 0x80000000};
    // About two times in three this is a small number from 0 to 9, otherwise one of the ten edge
    // values, such as 0xFFFFFFFF.
    return Small(3) ? Small(10) : kOdd[Small(10)];
}
u32 AnyId() {
    // Mostly 1 to 8, so that listings, requests and the own id often meet on the same number;
    // about one in five is any word.
    return Small(5) ? 1 + Small(8) : AnyWord();
}

PyCliSearchEntry RandomEntry(u32 id) {
    PyCliSearchEntry e{};
    e.index = id;
    // About three in four listings get a type from 0 to 4, the rest any word, so the window also
    // meets types it has no name for.
    e.category = Small(4) ? Small(5) : AnyWord();
    e.valueG = AnyWord();
    e.valueH = AnyWord();
    e.districtRegion = AnyWord();
    // A zero can fall anywhere in the text or nowhere at all, so the text may be empty, cut short
    // or without a terminator.
    for (char16_t& c : e.text)
        c = Small(4) ? char16_t('a' + Small(26)) : char16_t(Small(2) ? 0 : u'<');
    for (char16_t& c : e.name)
        c = char16_t('A' + Small(26));  // no terminator: the window must bound it
    e.sortKey = AnyWord();
    return e;
}

// The pointer leads into the map. It stays good when other listings are added, but not once its
// own listing is erased.
const PyCliSearchEntry* Entry(u32 id) {
    auto it = g_entries.find(id);
    return it == g_entries.end() ? nullptr : &it->second;
}

// The entries are matched to the members by position, so their order must follow the struct. Some
// answers are drawn from the input at the moment of the call, so two calls within one step may
// disagree. Reading a flag that was not set before adds it as 0.
const PtSearchWindowNeighbours kWindow{
    Entry,
    [] { return g_own; },
    [](u32 id) { return u32(g_in.count(id)); },
    [](u32 id) { return u32(g_out.count(id)); },
    [] { return g_leader; },
    [] { return g_allows; },
    [] { return AnyWord(); },
    [] { return AnyWord(); },
    [] { return u32(Small(2)); },
    [](u32 i) { return g_flags[i]; },
    [](u32 i, u32 v) { g_flags[i] = v; },
    [] { return g_heroTab; },
    [] { return g_henchTab; },
    [](u32) { return u32(Small(2)); },
    [](u32) { return u32(Small(2)); },
    []() -> const TextWord* { return Small(2) ? TextEncodeId(900) : nullptr; },
    [](u32, const char16_t*, u32) {},
    [](u32) {},
    [] {},
    [](u32) {},
    [](u32) {},
    [](u32) {},
    [](u32) {},
    [](u32) {},
    [](u32) {},
};

const PtSearchNeighbours kList{
    [](u32* position) -> const PyCliSearchEntry* {
        // The bound is tested before stepping, so a position at or past the end gives null, which
        // ends the walk. Otherwise the position moves on by one with each listing returned.
        if (*position >= g_entries.size())
            return nullptr;
        return &std::next(g_entries.begin(), (*position)++)->second;
    },
    Entry,
    [] { return g_own; },
    [](u32 id) { return u32(g_in.count(id)); },
    [](u32 id) { return u32(g_out.count(id)); },
    [] { return u32(Small(2)); },
    [] { return AnyWord(); },
    [] { return AnyWord(); },
    [] { return i32(Small(3)); },
    [] { return i32(Small(3)); },
    [] { return u32(Small(2)); },
    [](u32 i) { return g_flags[i]; },
    [](u32 i, u32 v) { g_flags[i] = v; },
    [] { return 0u; },
    [](char16_t*, u32) {},
};

// The walks keep their place in the caller's counter: heroes end with null, henchmen give 700,
// then 701, then 0 as the end. The hero pointers lead into g_heroes, which is filled before the
// window opens and left alone while it lives.
const PtSearchHeroNeighbours kHeroes{
    [](u32* c) -> const HeroData* { return *c < g_heroes.size() ? &g_heroes[(*c)++] : nullptr; },
    [](u32 id) -> const HeroData* {
        // Random hero ids can repeat; the first match wins.
        for (const HeroData& h : g_heroes)
            if (h.hero == id)
                return &h;
        return nullptr;
    },
    [](u32*) -> const HeroAgent* { return nullptr; },
    [](u32* c) -> u32 { return *c < 2 ? 700 + (*c)++ : 0u; },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32, u32*) -> u32 { return 0; },
};

// Empty functions, so that making the context touches nothing beyond the window under test.
const GmContextNeighbours kNoContext = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                        [] {}, [] {}, [] {}, [] {}, [] {}};

// The remembered tab is set before the window is made, since it decides the page the window opens
// on. The size runs from 100 x 50 to 1120 x 560. It reads g_r directly, so it may be called only
// while an input runs.
FrHandle Open() {
    GmContextGet()->partySearchTab = Small(3);
    const FrHandle w = FrFrameCreate(g_parent, 0x20, 46, PartySearchProc, 0, nullptr);
    if (w && FrFrameIsValid(w))
        FrFrameSetRect(w, {0, 0}, {float(100 + g_r->Byte() * 4), float(50 + g_r->Byte() * 2)});
    return w;
}

// Gives 0 when the window has no pages frame or when the message leaves the handle unfilled;
// callers test for that.
FrHandle PageOf(FrHandle w, u32 p) {
    const FrHandle pages = FrFrameGetChild(w, PT_SEARCH_PAGES);
    FrHandle out = 0;
    if (pages)
        FrFrameSend(pages, CTL_PAGE_MSG_GET_PAGE, p, FrParam(&out));
    return out;
}

void CheckButtons(FrHandle w) {
    if (!w || !FrFrameIsValid(w))
        return;
    // A button that is enabled but hidden fails the check, while a disabled one passes either way.
    // The close button is exempt.
    for (u32 id = 0; id <= PT_SEARCH_WHISPER; ++id)
        if (const FrHandle b = FrFrameGetChild(w, id))
            FuzzCheck(!FrFrameIsEnabled(b) || FrFrameIsShown(b) || id == PT_SEARCH_CLOSE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Frames, neighbours, context and parent are made once per process and shared by all later
    // inputs. The neighbours are in place before the first window is made.
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        PtSearchWindowSetNeighbours(&kWindow);
        PtSearchSetNeighbours(&kList);
        PtSearchHeroSetNeighbours(&kHeroes);
        GmContextSetNeighbours(&kNoContext);
        GmContextCreate();
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    // The reader lives on this call's stack, so g_r has to be cleared again before returning.
    g_r = &r;
    // Nothing may carry over from the input before, or the same bytes could behave differently
    // from one run to the next.
    g_entries.clear();
    g_in.clear();
    g_out.clear();
    g_flags.clear();
    g_heroes.clear();
    g_own = 0;
    g_leader = Small(2);
    g_allows = Small(3) != 0;
    g_heroTab = Small(2);
    g_henchTab = Small(2);
    // Up to five listings; when an id comes twice, the later listing replaces the earlier.
    for (u32 k = Small(6); k; --k) {
        const u32 id = AnyId();
        g_entries[id] = RandomEntry(id);
    }
    for (u32 k = Small(4); k; --k) {
        HeroData h{};
        // Three in four hero ids lie in 1 to 37, the rest are any word.
        h.hero = Small(4) ? 1 + Small(37) : AnyWord();
        h.primary = Small(12);
        g_heroes.push_back(h);
    }
    FrHandle w = Open();
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        // Worked out anew for each step, because the step before may have closed the window.
        const bool live = w && FrFrameIsValid(w);
        switch (r.Byte() % 14) {
        case 0: {
            const PyCliCodeEvent e{AnyWord(), nullptr};
            // About one broadcast in eight carries no payload at all.
            FrMsgBroadcast(PYCLI_EVENT_ERROR, Small(8) ? FrParam(&e) : 0, 0);
            break;
        }
        case 1: {
            g_own = Small(3) ? AnyId() : 0;
            // The own id is sometimes left without a listing, so the window also meets an own id
            // whose record is missing.
            if (g_own && Small(3))
                g_entries[g_own] = RandomEntry(g_own);
            FrMsgBroadcast(PYCLI_EVENT_SEARCH_OWN, FrParam(&g_own), 0);
            break;
        }
        case 2: {
            const u32 id = AnyId();
            if (Small(4))
                g_entries[id] = RandomEntry(id);
            else
                g_entries.erase(id);
            // Looked up after the change, so the event carries the new listing, or null when it
            // was just erased.
            const auto it = g_entries.find(id);
            const PyCliSearchChangeEvent e{it == g_entries.end() ? nullptr : &it->second, AnyWord()};
            FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&e), 0);
            break;
        }
        case 3: {
            u32 id = AnyId();
            static const u32 kCodes[] = {PYCLI_EVENT_SEARCH_FROM, PYCLI_EVENT_SEARCH_CLEARED, PYCLI_EVENT_SEARCH_TO};
            // A request from a party goes into g_in and one to a party into g_out; the cleared
            // event removes the id from both.
            const u32 code = kCodes[Small(3)];
            if (code == PYCLI_EVENT_SEARCH_FROM)
                g_in.insert(id);
            else if (code == PYCLI_EVENT_SEARCH_TO)
                g_out.insert(id);
            else
                g_in.erase(id), g_out.erase(id);
            FrMsgBroadcast(code, FrParam(&id), 0);
            break;
        }
        case 4: {
            g_heroTab = Small(2);
            g_henchTab = Small(2);
            static const u32 kCodes[] = {HERO_EVENT_ADDED, CH_CLI_EVENT_AGENT_LISTED, CH_CLI_EVENT_AGENT_UNLISTED};
            FrMsgBroadcast(kCodes[Small(3)], 0, 0);
            break;
        }
        case 5: {
            // Membership changes with any party index; no page row is fed here.
            const u32 party[4] = {Small(3) ? 0 : AnyWord(), 0, 0, 0};
            static const u32 kCodes[] = {0x1000011B, 0x10000120, 0x10000125, 0x1000012F};
            FrMsgBroadcast(kCodes[Small(4)], FrParam(party), 0);
            break;
        }
        case 6: {
            g_leader = Small(2);
            g_allows = Small(3) != 0;
            FrMsgBroadcast(Small(2) ? PYCLI_EVENT_LEADER : PYCLI_EVENT_OWN_PARTY, 0, 0);
            break;
        }
        case 7: {
            const u32 word[2] = {Small(2) ? PT_SEARCH_SHOW_ALL_FLAG : AnyWord(), Small(2)};
            // The show-all flag is stored even when the broadcast names another flag or carries
            // nothing, so the event and the stored value can differ.
            g_flags[PT_SEARCH_SHOW_ALL_FLAG] = word[1];
            FrMsgBroadcast(0x1000013D, Small(8) ? FrParam(word) : 0, 0);
            break;
        }
        case 8:
            if (live)
                if (const FrHandle p = PageOf(w, Small(3)))
                    FrFrameNotifyParent(p, Small(2) ? PT_SEARCH_SELECTED : PT_SEARCH_ACTIVATED, AnyId(), 0);
            break;
        case 9:
            // The close button is passed over here; closing the window is left to step 13.
            if (live)
                if (const FrHandle b = FrFrameGetChild(w, Small(11)); b && b != FrFrameGetChild(w, PT_SEARCH_CLOSE))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case 10:
            if (live)
                if (const FrHandle pane = FrFrameGetChild(w, PT_SEARCH_DESCRIPTION)) {
                    // The text is either 36 characters, more than the 32 the pane takes, or empty.
                    if (const FrHandle edit = FrFrameGetChild(pane, PT_SEARCH_DESC_EDIT); edit && Small(2))
                        CtlEditSetText(edit, Small(2) ? u"abcdefghijklmnopqrstuvwxyz0123456789" : u"");
                    // Setting the text can run handlers, so the pane is tested again before its
                    // children are asked for.
                    if (!FrFrameIsValid(pane))
                        break;
                    if (Small(2)) {
                        if (const FrHandle e = FrFrameGetChild(pane, PT_SEARCH_DESC_EDIT))
                            FrFrameNotifyParent(e, CTL_EDIT_ENTER, 0, 0);
                    } else if (const FrHandle d = FrFrameGetChild(pane, PT_SEARCH_DESC_TYPES)) {
                        const i32 pos = i32(Small(5));
                        FrFrameSend(d, CTL_DROP_MSG_SELECT, pos, 0);
                        // The notice is sent by hand after the selection, provided the list
                        // survived it.
                        if (FrFrameIsValid(d))
                            FrFrameNotifyParent(d, CTL_DROP_SELECTED, pos, 0);
                    }
                }
            break;
        case 11:
            if (live)
                if (const FrHandle pages = FrFrameGetChild(w, PT_SEARCH_PAGES)) {
                    const u32 p = Small(4);
                    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, p % 3, 0);
                    // The page selected is held to 0 to 2, but the notice afterwards may name page
                    // 3 or any other word.
                    if (FrFrameIsValid(pages))
                        FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, Small(5) ? p : AnyWord(), 0);
                }
            break;
        case 12:
            if (live)
                FrFrameSetRect(w, {0, 0}, {float(g_r->Byte() * 4), float(g_r->Byte() * 3)});
            break;
        case 13:
            if (live)
                FrFrameDestroy(w);
            // Opens a window even if none was live, so a session goes on after the window has
            // gone.
            w = Open();
            break;
        }
        CheckButtons(w);
        // Content is ticked after about one step in four, so changes from several steps can pile
        // up in between.
        if (Small(4) == 0)
            FrContentTick(0);
    }
    // The window is destroyed while g_r is still set, so neighbours asked during its end can go on
    // reading the input.
    if (w && FrFrameIsValid(w))
        FrFrameDestroy(w);
    FrContentTick(0);
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed seed gives the same four inputs of 900 bytes on every run.
    std::mt19937 g(165);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
