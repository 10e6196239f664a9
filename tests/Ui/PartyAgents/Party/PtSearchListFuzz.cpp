// The party search's listings page, live, under random party-search traffic:
// listings added, changed (type, flags, sizes, whole records), removed and
// asked for in both directions, the own listing changing, the chat filter
// setting changing, with types 0-9, random regions and districts, texts
// holding markup and filtered words, and records that vanish without a word.
// Clicks, double clicks, collapsing and resizes run between. The hero and
// henchman pages and the description pane live beside it over random hero
// records, hero agents and henchmen. Nothing may crash or assert, and the
// page's selection is always a shown row or none.
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Client/Char/ChCliSeam.h"
#include "Ui/PartyAgents/Party/PtSearchDescription.h"
#include "Ui/PartyAgents/Party/PtSearchHeroes.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Random bytes drive a scripted party client and the frames that show it. The neighbour functions
// answer the pages from the globals here, while the main loop changes those globals and broadcasts
// events that may or may not agree with them. The frame system, the neighbour tables and the
// parent are set up once and kept; the client's records are made anew for each input. After each
// step the listings page is asked for its selection, which is checked against its rows.
FakeFileLayer g_files;
FrHandle g_parent = 0;
// Points at the reader of the running input and is null outside one.
FuzzReader* g_r = nullptr;
// A map keeps its records at fixed addresses, so a pointer handed to the page or put in an event
// survives adding and erasing other listings.
std::map<u32, PyCliSearchEntry> g_entries;
// Ids with a request open, one set for each direction: SEARCH_FROM goes with g_in and SEARCH_TO
// with g_out.
std::set<u32> g_in, g_out;
std::map<u32, u32> g_flags;
u32 g_own = 0, g_regionTwo = 0;
i32 g_district = 1, g_region = 0;

// Takes one input byte modulo n, so byte 200 with n 12 gives 8. n must not be 0, which is why
// callers check for empty containers first. Used as a condition, Small(4) is true about three
// times in four. With no reader it gives 0, so neighbours can be called before the first input is
// set up.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// Two times in three a value from 0 to 9, otherwise one from the table of limits. The table's
// length must stay at the 10 used to index it.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 2, 7, 8, 9, 0xFF, 0xFFFF, 0xFFFFFFFF, 0x80000000};
    return Small(3) ? Small(10) : kOdd[Small(10)];
}
// Mostly 1 to 12, so that separate steps often hit the same listing; the rest include 0 and
// 0xFFFFFFFF.
u32 AnyId() {
    return Small(5) ? 1 + Small(12) : AnyWord();
}

const char16_t* const kTexts[] = {u"", u"LFG", u"<a=1>link</a>", u"<quote>x", u"zz top", u"<", u"<br><br>",
                                  u"<img src=1 size=4,4>", u"bad word zap", u"<c=#FF0000>red"};

// Copies at most max characters and pads with zeros, so a text that reaches max has no ending
// zero. One time in four the whole field is then overwritten with letters and the characters from
// < to >, again with no zero anywhere in it.
void Fill(char16_t* out, u32 max, const char16_t* from) {
    u32 i = 0;
    for (; from[i] && i < max; ++i)
        out[i] = from[i];
    for (; i < max; ++i)
        out[i] = 0;
    if (Small(4) == 0)
        for (u32 k = 0; k < max; ++k)
            out[k] = char16_t(Small(2) ? u'<' + Small(3) : 'a' + Small(26));
}

// The order of the draws decides which input byte feeds which field, so moving a line changes what
// a saved input does. index must equal the map key, because events and lookups go by that id.
// Category stays mostly within 0 to 4 and reaches 9 now and then; districtRegion is mostly 0 to 2,
// the range the district and region are drawn from, so that they sometimes agree.
PyCliSearchEntry RandomEntry(u32 id) {
    PyCliSearchEntry e{};
    e.index = id;
    e.category = Small(4) ? Small(5) : Small(10);
    e.valueE = AnyWord();
    e.valueF = AnyWord();
    e.districtRegion = Small(3) ? Small(3) : AnyWord();
    e.valueG = AnyWord();
    e.valueH = AnyWord();
    Fill(e.text, PYCLI_SEARCH_TEXT_CHARS, kTexts[Small(std::size(kTexts))]);
    Fill(e.name, PYCLI_NAME_CHARS, Small(2) ? u"Leader" : kTexts[Small(std::size(kTexts))]);
    e.valueI = AnyWord();
    e.valueJ = AnyWord();
    e.valueK = AnyWord();
    e.sortKey = AnyWord();
    return e;
}

// Several of these functions draw input bytes when called, so two calls in a row may answer
// differently, and the number of calls the page makes shifts the meaning of the bytes that follow.
const PtSearchNeighbours kNeighbours{
    [](u32* position) -> const PyCliSearchEntry* {
        // The n-th listing: ids reach 0xFFFFFFFF, where id + 1 would wrap.
        if (*position >= g_entries.size())
            return nullptr;
        // The position is an ordinal, not an id: over listings 3 and 7, position 1 gives listing 7
        // and becomes 2, and the next call gives null.
        return &std::next(g_entries.begin(), (*position)++)->second;
    },
    [](u32 id) -> const PyCliSearchEntry* {
        // Null is a normal answer here, since a record can be erased while the page still has a
        // row for it.
        auto it = g_entries.find(id);
        return it == g_entries.end() ? nullptr : &it->second;
    },
    [] { return g_own; },
    [](u32 id) { return u32(g_in.count(id)); },
    [](u32 id) { return u32(g_out.count(id)); },
    [] { return u32(Small(2)); },
    [] { return AnyWord(); },
    [] { return AnyWord(); },
    [] { return g_district; },
    [] { return g_region; },
    [] { return g_regionTwo; },
    [](u32 i) { return g_flags[i]; },
    [](u32 i, u32 v) { g_flags[i] = v; },
    [] { return u32(Small(4)); },
    [](char16_t* text, u32 level) {
        // Level 0 leaves the text alone. Any other level works in place and keeps the length, so
        // "zz top" becomes "-- top".
        for (; level && *text; ++text)
            if (*text == u'z')
                *text = u'-';
    },
};

std::vector<HeroData> g_heroes;
std::vector<HeroAgent> g_heroAgents;
std::vector<u32> g_listed, g_ownHenchmen;

// Replaces the hero and henchman data without telling the pages, which may keep rows for heroes
// the client no longer knows. Pointers into the old vectors must not be used after this call.
void RandomHeroes() {
    g_heroes.assign(Small(6), HeroData{});
    for (HeroData& h : g_heroes) {
        // Mostly 0 to 39, so hero 0 and repeated ids both occur. The profession below runs from 0
        // to 11, one beyond each end of the range that gets rows.
        h.hero = Small(4) ? Small(40) : AnyWord();
        h.primary = Small(4) ? Small(12) : AnyWord();
        h.secondary = AnyWord();
        h.level = AnyWord();
        h.flag = Small(2);
        // Fills the whole name array and leaves no ending zero in it.
        for (char16_t& c : h.name)
            c = char16_t(Small(3) ? 'a' + Small(26) : u'<');
    }
    g_heroAgents.assign(Small(4), HeroAgent{});
    for (HeroAgent& a : g_heroAgents) {
        a.hero = Small(3) ? Small(40) : AnyWord();
        a.agent = AnyWord();
    }
    // A 0 among these ends the listing early, because the neighbour function returns 0 for the
    // end: with 5, 0, 7 the page sees just 5.
    g_listed.assign(Small(5), 0);
    for (u32& a : g_listed)
        a = AnyWord();
    g_ownHenchmen.assign(Small(4), 0);
    for (u32& a : g_ownHenchmen)
        a = AnyWord();
}

// The two text functions return null about one time in three, so a henchman may lack either text
// or both.
const PtSearchHeroNeighbours kHeroNeighbours{
    [](u32* c) -> const HeroData* { return *c < g_heroes.size() ? &g_heroes[(*c)++] : nullptr; },
    [](u32 id) -> const HeroData* {
        for (const HeroData& h : g_heroes)
            if (h.hero == id)
                return &h;
        return nullptr;
    },
    [](u32* c) -> const HeroAgent* { return *c < g_heroAgents.size() ? &g_heroAgents[(*c)++] : nullptr; },
    [](u32* c) -> u32 { return *c < g_listed.size() ? g_listed[(*c)++] : 0u; },
    [](u32) { return Small(3) ? TextEncodeId(900) : nullptr; },
    [](u32) { return Small(3) ? TextEncodeId(901) : nullptr; },
    [](u32 i, u32* agent) -> u32 {
        if (i >= g_ownHenchmen.size())
            return 0;
        *agent = g_ownHenchmen[i];
        return 1;
    },
};

// k picks the frame: 0 heroes, 1 henchmen, 2 the description pane. Child ids start at 10 to stay
// clear of the listings page, which is child 0. The size runs from 100 by 50 to 610 by 305. It
// needs a live reader, as it uses g_r without the null check that Small has.
FrHandle OpenSide(u32 k) {
    static const FrMsgProc kProcs[3] = {PtSearchHeroListProc, PtSearchHenchmanListProc, PtSearchDescriptionProc};
    const FrHandle f = FrFrameCreate(g_parent, 0, 10 + k, kProcs[k % 3], 0, nullptr);
    if (f && FrFrameIsValid(f))
        FrFrameSetRect(f, {0, 0}, {float(100 + g_r->Byte() * 2), float(50 + g_r->Byte())});
    return f;
}

// The size runs from 200 by 100 to 965 by 610. The frame is sized only if it is still valid after
// creation.
FrHandle Open() {
    const FrHandle p = FrFrameCreate(g_parent, 0, 0, PtSearchPartyListProc, 0, nullptr);
    if (p && FrFrameIsValid(p))
        FrFrameSetRect(p, {0, 0}, {float(200 + g_r->Byte() * 3), float(100 + g_r->Byte() * 2)});
    return p;
}

// The content of the page's view is a list with one item for each listing type, and each such
// group has its own list of rows. Without a view the result is 0.
FrHandle Groups(FrHandle page) {
    const FrHandle view = FrFrameGetChild(page, PT_SEARCH_PAGE_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// The page's selection is a shown row of some group, or none.
void CheckSelection(FrHandle page) {
    // A page that is gone has no selection to check.
    if (!page || !FrFrameIsValid(page))
        return;
    // 0 stands for no selection, so the check ends there.
    u32 selected = 0;
    FrFrameSend(page, PT_SEARCH_PAGE_MSG_SELECTION, FrParam(&selected), 0);
    if (!selected)
        return;
    bool found = false;
    // The page reports a listing id without its type, so the groups are searched in turn until one
    // has a row with that id that is also shown. A row that exists but is hidden, as in a
    // collapsed group, does not count.
    for (u32 t = 0; t < PT_SEARCH_TYPES && !found; ++t) {
        const FrHandle group = CtlFrameListGetItem(Groups(page), t);
        const FrHandle rows = group ? FrFrameGetChild(group, PT_SEARCH_GROUP_LIST) : 0;
        found = rows && CtlFrameListGetItem(rows, selected) && CtlFrameListIsItemShown(rows, selected);
    }
    FuzzCheck(found);
}

// Often returns 0, because the group or the id may not be there; the click step then does nothing.
FrHandle AnyRow(FrHandle page) {
    const FrHandle group = CtlFrameListGetItem(Groups(page), Small(PT_SEARCH_TYPES));
    const FrHandle rows = group ? FrFrameGetChild(group, PT_SEARCH_GROUP_LIST) : 0;
    return rows ? CtlFrameListGetItem(rows, AnyId()) : 0;
}

// Sends the address of its own parameter, which is good only until Event returns.
void Event(u32 code, u32 id) {
    FrMsgBroadcast(code, FrParam(&id), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        // The order matters: the frame system has to run before a frame can be made, and the
        // neighbours are in place before a page is opened under the parent.
        gmfuzz::StartFrames(&g_files, 10);
        PtSearchSetNeighbours(&kNeighbours);
        PtSearchHeroSetNeighbours(&kHeroNeighbours);
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    // Must come before the first draw below, or Small would return 0 for everything.
    g_r = &r;
    // Nothing of the previous input may remain, or a result would depend on what ran before and
    // could not be repeated from its bytes.
    g_entries.clear();
    g_in.clear();
    g_out.clear();
    g_flags.clear();
    g_own = 0;
    g_regionTwo = Small(2);
    g_district = i32(Small(3));
    g_region = i32(Small(3));
    // Up to seven listings exist before the page opens. A repeated id overwrites the earlier
    // record.
    for (u32 k = Small(8); k; --k) {
        const u32 id = AnyId();
        g_entries[id] = RandomEntry(id);
    }
    RandomHeroes();
    FrHandle page = Open();
    FrHandle side[3] = {OpenSide(0), OpenSide(1), OpenSide(2)};
    // The cap of 300 steps bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // Worked out anew in each step, since an earlier message or click may have ended the page.
        const bool live = page && FrFrameIsValid(page);
        // The divisor must equal the number of cases, or some would not be reached.
        switch (r.Byte() % 18) {
        case 0: {  // added, or a record changed in place, as the party client does
            const u32 id = AnyId();
            // Asked before the assignment below, which creates the record. A known id is announced
            // as added again about one time in four, and otherwise as changed with mask 0.
            const bool fresh = !g_entries.count(id);
            g_entries[id] = RandomEntry(id);
            if (fresh || Small(4) == 0) {
                FrMsgBroadcast(PYCLI_EVENT_SEARCH_ADDED, FrParam(&g_entries[id]), 0);
            } else {
                const PyCliSearchChangeEvent e{&g_entries[id], 0};
                FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&e), 0);
            }
            break;
        }
        case 1: {  // type, flags or sizes changed
            if (g_entries.empty())
                break;
            auto it = std::next(g_entries.begin(), Small(u32(g_entries.size())));
            // Each mask comes up about one time in three: 4 goes with the type, 2 with the flags,
            // 1 with the two sizes. The event below carries an unrelated mask about one time in
            // six, so the page cannot count on it matching the change.
            const u32 mask = Small(3) == 0 ? 4 : Small(2) ? 2 : 1;
            if (mask == 4)
                it->second.category = Small(10);
            else if (mask == 2)
                it->second.valueE = AnyWord();
            else
                it->second.valueG = AnyWord(), it->second.valueH = AnyWord();
            const PyCliSearchChangeEvent e{&it->second, Small(6) ? mask : AnyWord()};
            FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&e), 0);
            break;
        }
        case 2: {  // removed, the requests ended first
            const u32 id = AnyId();
            // The plus makes both erases run, where a logical or would stop after the first
            // success. The event goes out once, even if the id was in both sets.
            if (g_in.erase(id) + g_out.erase(id))
                Event(PYCLI_EVENT_SEARCH_CLEARED, id);
            // Sent while the record is still in g_entries, so a lookup made during the broadcast
            // still finds it.
            if (Small(6))
                Event(PYCLI_EVENT_SEARCH_GONE, id);
            g_entries.erase(id);  // now and then without a word
            break;
        }
        case 3: {
            const u32 id = AnyId();
            // One time in four the event arrives without an entry in the set, so a page that looks
            // the request up may be told there is none.
            if (Small(4))
                g_in.insert(id);
            Event(PYCLI_EVENT_SEARCH_FROM, id);
            break;
        }
        case 4: {
            const u32 id = AnyId();
            if (Small(4))
                g_out.insert(id);
            Event(PYCLI_EVENT_SEARCH_TO, id);
            break;
        }
        case 5: {
            const u32 id = Small(5) ? AnyId() : 0;
            // The sets change before the broadcast, so lookups made while it is handled see the
            // new state.
            g_in.erase(id);
            g_out.erase(id);
            Event(PYCLI_EVENT_SEARCH_CLEARED, id);
            break;
        }
        case 6:
            // Both request sets are emptied without a SEARCH_CLEARED for their ids; the page hears
            // of it through the one event about its own listing.
            g_own = Small(3) ? AnyId() : 0;
            g_in.clear();
            g_out.clear();
            Event(PYCLI_EVENT_SEARCH_OWN, g_own);
            break;
        case 7:
            FrMsgBroadcast(PT_SEARCH_CHAT_FILTER_CHANGED, 0, 0);
            break;
        case 8:
            if (live)
                if (const FrHandle row = AnyRow(page)) {
                    FrMouseMsg m{Small(3), Small(2), 3, 3, 1, 1, 0};
                    FrMsgSendTop(FrHandleToRecord(row), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                }
            break;
        case 9:
            // The notice is sent as if from the group's header, with a random state that may be
            // the one the group already has.
            if (live)
                if (const FrHandle group = CtlFrameListGetItem(Groups(page), Small(PT_SEARCH_TYPES)))
                    FrFrameNotifyParent(FrFrameGetChild(group, PT_SEARCH_GROUP_HEADER), UI_GROUP_TOGGLED, Small(2), 0);
            break;
        case 10:  // the filter's inputs
            // These change even when no page is live. A live page is told by just one of two
            // messages, with a random word as its argument.
            g_regionTwo = Small(2);
            g_region = i32(Small(3));
            g_district = i32(Small(3));
            g_flags[43] = Small(2);
            if (live)
                FrFrameSend(page, Small(2) ? PT_SEARCH_PAGE_MSG_RECOUNT : PT_SEARCH_PAGE_MSG_PARTY_SIZE, AnyWord(), 0);
            break;
        case 11:
            if (live) {
                // Runs from 0 by 0 to 1020 by 765, so an empty page is laid out too.
                FrFrameSetRect(page, {0, 0}, {float(r.Byte() * 4), float(r.Byte() * 3)});
                FrRectRelayoutPass();
            }
            break;
        case 12:
            if (live)
                FrFrameDestroy(page);
            // The new page starts from whatever listings and requests there are by now, including
            // records that changed without an event.
            page = Open();
            break;
        case 13:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        case 14: {  // hero traffic
            // The lists are replaced before the event goes out, so the agent in it need not be
            // among g_heroAgents.
            RandomHeroes();
            const HeroAgent a{Small(3) ? Small(40) : AnyWord(), AnyWord(), 0, 0, {}, 0};
            const u32 code = Small(4);
            if (code == 0)
                FrMsgBroadcast(HERO_EVENT_ACTIVATED, Small(6) ? FrParam(&a) : 0, 0);
            else if (code == 1)
                FrMsgBroadcast(HERO_EVENT_DEACTIVATED, Small(6) ? FrParam(&a) : 0, 0);
            else if (code == 2 && !g_heroes.empty())
                FrMsgBroadcast(HERO_EVENT_ADDED, FrParam(&g_heroes[Small(u32(g_heroes.size()))]), 0);
            else
                FrMsgBroadcast(PYCLI_EVENT_OWN_PARTY, 0, 0);
            break;
        }
        case 15: {  // henchman traffic
            const u32 agent = AnyWord();
            const PyCliHenchmanEntry entry{agent, {}, 0, 0};
            // The party is 0, the own one, at least two times in three, and the entry pointer is
            // null about one time in six.
            const PyCliEntryEvent e{Small(3) ? 0 : AnyWord(), Small(6) ? &entry : nullptr};
            const u32 pair[2] = {Small(3) ? 0 : AnyWord(), agent};
            switch (Small(5)) {
            // The agent joins g_listed before the event. The unlisted event erases nothing there,
            // so a henchman page opened later may list that agent again.
            case 0: g_listed.push_back(agent); FrMsgBroadcast(CH_CLI_EVENT_AGENT_LISTED, FrParam(&agent), 0); break;
            case 1: FrMsgBroadcast(CH_CLI_EVENT_AGENT_UNLISTED, FrParam(&agent), 0); break;
            case 2: FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_ADDED, FrParam(&e), 0); break;
            case 3: FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_REMOVED, FrParam(pair), 0); break;
            default: FrMsgBroadcast(PYCLI_EVENT_HENCHMEN_CLEARED, FrParam(pair), 0); break;
            }
            break;
        }
        case 16: {  // the side frames: a press, the pane's messages
            const u32 k = Small(3);
            // A reference, so that a frame opened again here replaces the dead handle in side.
            FrHandle& f = side[k];
            if (!f || !FrFrameIsValid(f)) {
                f = OpenSide(k);
                break;
            }
            if (k == 2) {
                // The size passed with the text message is 1 to 33 and must not exceed this
                // buffer. The pane is checked again before each further message, in case the last
                // one ended it.
                char16_t buf[33];
                u32 out = 0;
                FrFrameSend(f, PT_SEARCH_DESC_MSG_SHOW, Small(2), 0);
                if (FrFrameIsValid(f))
                    FrFrameSend(f, PT_SEARCH_DESC_MSG_TEXT, 1 + Small(33), FrParam(buf));
                if (FrFrameIsValid(f))
                    FrFrameSend(f, PT_SEARCH_DESC_MSG_TYPE, FrParam(&out), 0);
            } else if (const FrHandle view = FrFrameGetChild(f, PT_SEARCH_HEROES_VIEW)) {
                const FrHandle list = CtlViewGetContent(view);
                // Small ids suit the hero page; the henchman page's rows have ids from AnyWord.
                if (const FrHandle row = list ? CtlFrameListGetItem(list, Small(2) ? Small(40) : AnyWord()) : 0) {
                    FrMouseMsg m{0, Small(2), 3, 3, 1, 1, 0};
                    FrMsgSendTop(FrHandleToRecord(row), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                }
            }
            break;
        }
        case 17: {
            const u32 k = Small(3);
            if (side[k] && FrFrameIsValid(side[k]))
                FrFrameDestroy(side[k]);
            side[k] = OpenSide(k);
            break;
        }
        }
        // Checked after each step, so a failure points at the step that caused it.
        CheckSelection(page);
    }
    if (page && FrFrameIsValid(page))
        FrFrameDestroy(page);
    for (FrHandle f : side)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    // Runs a content tick after the frames are destroyed, while the reader is still set for
    // neighbours that draw from it.
    FrContentTick(0);
    // The reader is a local of this call, so the pointer must not outlive it.
    g_r = nullptr;
    return 0;
}

// The generator has a fixed seed, so each run yields the same four starting inputs of 1200 random
// bytes.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::mt19937 g(166);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(1200, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
