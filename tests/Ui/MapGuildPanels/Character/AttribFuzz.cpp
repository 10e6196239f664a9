// The character sheet window over random counter, title, rank and
// displayed-title events with random ids: tracks of any words, ranks with
// or without titled values, title ids inside and outside the title table,
// faction maxima, map worlds, tab changes, box clicks and title tooltips. Nothing may
// crash or assert.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/MapGuildPanels/Character/AttribFactions.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/MapGuildPanels/Character/AttribTitles.h"
#include "Ui/MapGuildPanels/Character/AttribTournament.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// Everything the readers and client hooks below answer with. The fuzz entry refills it for each
// input, and the steps edit it before telling the window, so a handler that reads back during an
// event sees the new values.
struct Fuzzed {
    // Eight words per title. The map is ordered because the cursor reader walks it with
    // lower_bound.
    std::map<u32, std::array<u32, 8>> titles;
    std::map<u32, AttribRankInfo> ranks;
    // Counter values by counter id. Keys 100 and 101 double as the answers of the second and third
    // hooks from the top of kReaders, which is why the professions event writes them here.
    std::map<u32, u32> progress;
    u32 maxima[4] = {};
    u32 world = 0, displayed = 0, xp = 0;
    u64 start = 0, next = 0;
};
Fuzzed g_f;
FakeFileLayer g_files;
constexpr u32 kStringFiles = 128;
FrHandle g_parent;

// Answers 0 to every message from FR_MSG_CLASS_FIRST up and leaves the lower ids to the default
// frame procedure.
u32 DollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id >= FR_MSG_CLASS_FIRST)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Filled by position, so the entries must stay in the field order of AttribSheetReaders. The
// constants 5 and 3 returned here are the values that the professions and displayed-title events
// carry about half the time, so those events both match and miss.
const AttribSheetReaders kReaders = {
    [] { return 5u; },
    []() -> const char16_t* { return u"Fuzz"; },
    [](u32) { return g_f.progress[100]; },
    [](u32) { return g_f.progress[101]; },
    [](u32 index) { return g_f.progress.count(index) ? g_f.progress[index] : 0u; },
    [](u32, u64* start, u64* next) {
        *start = g_f.start;
        *next = g_f.next;
    },
    [](u32 faction) {
        // maxima has four slots, so the faction is checked before it indexes the array.
        FuzzCheck(faction < 4);
        return g_f.maxima[faction];
    },
    [] { return g_f.world; },
    [](u32* cursor) {
        // Cursor walk in ascending id order: the smallest id at or above the cursor is returned
        // and the cursor moves one past it. With titles 3 and 9 and cursor 0, the calls give 3
        // (cursor 4), 9 (cursor 10), then 0xFFFFFFFF for the end.
        const auto it = g_f.titles.lower_bound(*cursor);
        if (it == g_f.titles.end())
            return 0xFFFFFFFFu;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 title, u32 words[8]) {
        const auto it = g_f.titles.find(title);
        // An unknown title returns false and leaves the caller's words untouched. The title event
        // reaches this by naming ids that have no track.
        if (it == g_f.titles.end())
            return false;
        for (u32 k = 0; k < 8; ++k)
            words[k] = it->second[k];
        return true;
    },
    [](u32 rank) { return g_f.ranks.count(rank) ? g_f.ranks[rank] : AttribRankInfo{0, 0, 0}; },
    [](u32 rank) -> const TextWord* { return g_f.ranks.count(rank) ? TextEncodeId(4) : nullptr; },
    [] { return 3u; },
    [] { return g_f.displayed; },
    [](u32 title) { FuzzCheck(title < 48); },
    [] {},
    []() -> const char16_t* { return g_f.world == 1 ? u"Head" : nullptr; },
    AttribTournamentEntryStandIn,
    DollProc,
    AttribFactionsProc,
    AttribTitlesProc,
    AttribTournamentProc,
    [](u32 title) -> const TextWord* { return title % 3 ? TextEncodeIdArgs(4, {TextArgNum(1, title)}) : nullptr; },
    [](u32 title) -> const TextWord* { return title % 2 ? TextEncodeId(8) : nullptr; },
    [](u32 rank) -> const TextWord* { return g_f.ranks.count(rank) && rank % 2 ? TextEncodeId(4) : nullptr; },
};

// The client-side hooks read the same progress map, so both tables agree on a counter. Testing
// count first keeps a mere read from inserting a zero entry.
const GmClientHooks kClient = {
    [](u32, u32 attribute) { return GmCharAttribute{attribute, 0, 0, 0, 0}; },
    [](u32) { return 0u; },
    [](u32 counter) { return i32(g_f.progress.count(counter) ? g_f.progress[counter] : 0u); },
    [] { return 0u; },
    [] { return 0u; },
};

// Runs once per process, since the frame system and text tables are shared by all inputs. The root
// record exists before the parent frame, the fake file layer is in place before the archive is
// opened, and the readers and hooks are installed before a sheet window is created.
void Start() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Enough string files for every text id the window names.
    static char16_t files[kStringFiles][FILE_NAME_CHARS];
    // Static, like the buffers it points into: the pointers handed to TextSetLanguageFiles remain
    // valid after Start returns.
    static const char16_t* names[kStringFiles];
    for (u32 i = 0; i < kStringFiles; ++i) {
        FileIdToName(900001 + i, files[i]);
        names[i] = files[i];
    }
    TextSetLanguageFiles(0, kStringFiles, names);
    TextSetLanguage(0);
    AttribSheetSetReaders(&kReaders);
    GmClientInstall(&kClient);
    // The parent answers attach and detach itself with 0 and passes the rest to the default
    // procedure.
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // Teardown waits for process exit because the root outlives the single inputs. Frames go
    // first, then the handles they deferred, then the message system.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Title ids mostly inside the title table, sometimes anything.
u32 RandomTitle(FuzzReader& r) { return r.Byte() % 8 ? r.Byte() % 52 : r.Word(); }

// About three words in four are below 12 and the others are arbitrary. A title that already has a
// track gets it replaced.
void RandomTrack(FuzzReader& r, u32 title) {
    std::array<u32, 8> w{};
    for (u32& x : w)
        x = r.Byte() % 4 ? r.Byte() % 12 : r.Word();
    // Needs w[3], so it follows the loop. The first choice keeps three cases in four structured:
    // either all bits set, or w[3] plus a random amount. With w[3] = 7 and a draw of 100, w[5]
    // becomes 107.
    w[5] = r.Byte() % 4 ? (r.Byte() % 2 ? 0xFFFFFFFFu : w[3] + r.Half()) : r.Word();
    g_f.titles[title] = w;
}

}  // namespace

// The first seed is ten blocks of 13 bytes, 130 in all, each led by a different op number. The
// uniform seeds repeat one step: 0x02 gives case 2, 0x05 gives case 5 with page 2 (5 % 3), and
// 0xff also gives case 5 (255 % 10) but with page 0.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 10; ++op)
        s += std::string(1, char(op)) + std::string("\x01\x02\x03\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    seeds->push_back(std::string(160, '\x02'));
    seeds->push_back(std::string(200, '\x05'));
    seeds->push_back(std::string(200, '\xff'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Titles, ranks and counters of the previous input must not leak into this one, or a failing
    // input would not replay alone.
    g_f = Fuzzed{};
    for (u32 n = r.Byte() % 8; n > 0; --n)
        RandomTrack(r, RandomTitle(r));
    // At most seven draws over ranks 0 to 11; a repeated rank overwrites the earlier one.
    for (u32 n = r.Byte() % 8; n > 0; --n)
        g_f.ranks[r.Byte() % 12] = AttribRankInfo{r.Byte() % 2, r.Byte(), r.Byte() % 2 ? r.Byte() : r.Word()};
    g_f.world = r.Byte() % 4;
    g_f.start = r.Word();
    // Usually at or above start; one draw in four sets all bits instead.
    g_f.next = r.Byte() % 4 ? g_f.start + r.Word() : ~u64(0);
    // Created only after g_f is filled, so whatever the window reads while it builds itself comes
    // from this input.
    FrHandle window = FrFrameCreate(g_parent, 0, 25, AttribFrameProc, 0, u"Attributes");
    if (window)
        FrFrameSetRect(window, {100, 100}, {400, 520});
    // Validity is tested before every step, since a step may have destroyed the window or failed
    // to create it again.
    for (u32 steps = 0; r.More() && steps < 80 && window && FrFrameIsValid(window); ++steps) {
        switch (r.Byte() % 10) {
        case 0: {
            const u32 counter = r.Byte() % 4 ? r.Byte() % 14 : r.Word();
            // Stored before the broadcast, so a handler that looks the counter up gets the new
            // value.
            g_f.progress[counter] = r.Byte() % 2 ? r.Byte() : r.Word();
            const u32 p[1] = {counter};
            // The payload is a pointer to the local p, good only for the length of the call. One
            // draw in four passes 0, so the receiver also meets an event without a payload.
            FrMsgBroadcast(ATTRIB_EVENT_PROGRESS, r.Byte() % 4 ? FrParam(p) : 0, 0);
            break;
        }
        case 1: {
            const u32 title = RandomTitle(r);
            // One event in four leaves the track as it was, so the title may have none at all.
            if (r.Byte() % 4)
                RandomTrack(r, title);
            const u32 p[1] = {title};
            FrMsgBroadcast(ATTRIB_EVENT_TITLE, FrParam(p), 0);
            break;
        }
        case 2: {
            g_f.ranks[r.Byte() % 12] = AttribRankInfo{r.Byte() % 2, r.Byte(), r.Word()};
            g_f.displayed = r.Byte() % 12;
            // The 3 matches the constant hook in kReaders; the other half of the draws is an
            // arbitrary word.
            const u32 p[1] = {r.Byte() % 2 ? 3u : r.Word()};
            FrMsgBroadcast(ATTRIB_EVENT_DISPLAYED_TITLE, FrParam(p), 0);
            break;
        }
        case 3: {
            g_f.maxima[r.Byte() % 4] = r.Word();
            // One of four consecutive message ids. It is drawn apart from the slot changed above,
            // so the message need not belong to the maximum that moved.
            FrMsgBroadcast(0x10000067 + r.Byte() % 4, 0, 0);
            break;
        }
        case 4: {
            const u32 p[1] = {r.Byte() % 2 ? 5u : r.Word()};
            g_f.progress[100] = r.Byte() % 14;
            g_f.progress[101] = r.Byte() % 14;
            FrMsgBroadcast(ATTRIB_SHEET_EVENT_PROFESSIONS, FrParam(p), 0);
            break;
        }
        case 5: {
            const FrHandle pages = FrFrameGetChild(window, ATTRIB_CHILD_PAGES);
            const u32 page = r.Byte() % 3;
            if (pages) {
                FrFrameSend(pages, CTL_PAGE_MSG_SELECT, page, 0);
                // The window itself is also sent a selection notice naming the same page, so its
                // own handler runs with that page.
                const FrNotifyRecord n{pages, ATTRIB_CHILD_PAGES, CTL_PAGE_SELECTED, page, 0, 0};
                FrMsgSendTop(FrHandleToRecord(window), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
            }
            break;
        }
        case 6: {
            const FrHandle pages = FrFrameGetChild(window, ATTRIB_CHILD_PAGES);
            const FrHandle page = pages ? CtlPageGetPage(pages, ATTRIB_PAGE_TITLES) : 0;
            const FrHandle list = page ? FrFrameGetChild(page, ATTRIB_TITLES_VIEW) : 0;
            // Each lookup depends on the one before it and falls through to 0, so an unbuilt page
            // or a title without a row simply skips the click.
            const FrHandle entry = list ? CtlFrameListGetItem(list, RandomTitle(r)) : 0;
            const FrHandle box = entry ? FrFrameGetChild(entry, ATTRIB_ENTRY_BOX) : 0;
            if (box)
                FrFrameSend(box, CTL_BTN_MSG_CLICK, 0, 0);
            // The tooltip of any title reads as a coded string.
            FuzzCheck(TextIsValidCoded(AttribTitleTip(RandomTitle(r))) == 1);
            break;
        }
        case 7:
            // Each side runs from 0 to 765 in steps of 3, so empty and very narrow windows are
            // laid out too. The relayout pass follows at once instead of waiting for the end.
            FrFrameSetRect(window, {100, 100}, {float(r.Byte() * 3), float(r.Byte() * 3)});
            FrRectRelayoutPass();
            break;
        case 8:
            // No event goes out here: the world and an even counter (0, 2, 4 or 6) change
            // silently, and the window meets them at its next read.
            g_f.world = r.Byte() % 4;
            g_f.progress[2 * (r.Byte() % 4)] = r.Byte() % 2;
            break;
        default:
            // Closed and opened again: the tab chosen last comes back.
            FrFrameDestroy(window);
            window = FrFrameCreate(g_parent, 0, 25, AttribFrameProc, 0, u"Attributes");
            if (window)
                FrFrameSetRect(window, {100, 100}, {400, 520});
            // Three pages exist for the tab step (0 to 2), so the remembered one must be in that
            // range.
            FuzzCheck(AttribLastPage() < 3);
            break;
        }
    }
    // A last layout and paint over whatever state the steps left, before the window goes.
    FrRectRelayoutPass();
    FrContentTick(0);
    if (window && FrFrameIsValid(window))
        FrFrameDestroy(window);
    // Handles deferred by this input are released now rather than piling up across inputs.
    FrHandleReleaseDeferred();
    return 0;
}
