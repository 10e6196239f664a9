// The feat board over random feat entries: offers of any agent and feat
// word, data broadcasts of any feat and page, entries with any index, score,
// member count and names (long, empty, missing), gaps, timers, page choices,
// tooltips made for any row and laid out, and paints between them; and
// credits categories over texts of any number of pieces, given twice or
// more. Nothing may crash or assert; a page holds exactly the entries before
// the first gap.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Ui/MapGuildPanels/Character/Credits.h"
#include "Ui/MapGuildPanels/Character/FeatBoard.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// The entries hold bare pointers into names, so names must not change once they have been pointed
// to: a growing vector moves its strings. An input fills names first, then the entries, then the
// pointers.
struct Fuzzed {
    std::vector<MsCliFeatDetail> entries[FEAT_PAGES];  // of feat g_feat; kind 0xDEAD marks a gap
    std::vector<std::u16string> names;
    u32 feat = 0;
};
// A global, because the readers are plain function pointers and cannot carry state.
Fuzzed g_f;
FakeFileLayer g_files;
FrHandle g_parent;
constexpr u32 kStringFiles = 64, kGap = 0xDEAD;

const FeatReaders kReaders = {
    [](u32 feat, u32 page) { FuzzCheck(feat < FEAT_COUNT && page < FEAT_PAGES); },
    [](u32 feat, u32 page, u32 index) -> const MsCliFeatDetail* {
        // Null is the answer for another feat, a page or index out of range, and a gap. The board
        // may ask for any of these, since the broadcasts carry random words.
        if (feat != g_f.feat || page >= FEAT_PAGES || index >= g_f.entries[page].size())
            return nullptr;
        const MsCliFeatDetail& d = g_f.entries[page][index];
        return d.kind == kGap ? nullptr : &d;
    },
    [](u32 agent) { return agent & 1; },
    [](u32) -> const TextWord* { return TextEncodeId(4); },
    [] { return 3u; },
};

// Runs once in the process; the frames, texts and readers set here serve each input after it. The
// file layer is set before the archive is opened, so that the opening goes through the fake.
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
    // This loader does nothing. The credits step below therefore sends its texts itself.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static, because the text cache keeps the names beyond this call.
    static char16_t files[kStringFiles][FILE_NAME_CHARS];
    static const char16_t* names[kStringFiles];
    for (u32 i = 0; i < kStringFiles; ++i) {
        FileIdToName(900001 + i, files[i]);
        names[i] = files[i];
    }
    TextSetLanguageFiles(0, kStringFiles, names);
    TextSetLanguage(0);
    FeatSetReaders(&kReaders);
    // The parent answers attach and detach itself with 0 and leaves the rest to the default
    // handler.
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // At exit the root frame goes first, then the handles whose release was put off, and the
    // message system last, as destroying frames still needs it.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// The result is in names; the return value is null on both paths and the caller drops it. One draw
// in eight adds no name, three in four of the others are 0 to 11 letters long and the rest 40 to
// 295.
const char16_t* RandomName(FuzzReader& r) {
    if (r.Byte() % 8 == 0)
        return nullptr;
    std::u16string s(r.Byte() % 4 ? r.Byte() % 12 : 40 + r.Byte(), u'a');
    for (char16_t& c : s)
        c = char16_t(u'a' + r.Byte() % 26);
    g_f.names.push_back(s);
    return nullptr;  // pointed to after all names are made
}

// Makes 0 to 11 entries whose member names are still null, so PointNames has to follow before
// names can show up.
void RandomEntries(FuzzReader& r, u32 page) {
    std::vector<MsCliFeatDetail>& list = g_f.entries[page];
    list.clear();
    for (u32 n = r.Byte() % 12, i = 0; i < n; ++i) {
        MsCliFeatDetail d{};
        d.category = g_f.feat;
        d.kind = r.Byte() % 10 == 0 ? kGap : r.Byte() % 3;
        d.feat = page;
        // Mostly the entry's own place, but one in eight gets any word, so indexes can repeat,
        // leave holes or be huge.
        d.index = r.Byte() % 8 ? i : r.Word();
        d.value = r.Byte() % 2 ? r.Byte() : r.Word();
        // One count in six is any word and may be far larger than the strings array, which the
        // board and the tooltip have to bear.
        d.count = r.Byte() % 6 ? r.Byte() % (MSCLI_FEAT_STRINGS + 1) : r.Word();
        d.text = u"Team";
        list.push_back(d);
    }
}

// Member names point into the fuzzed strings; missing ones stay null.
void PointNames(FuzzReader& r) {
    // The empty test comes first, which also keeps the remainder from dividing by zero when no
    // name was made.
    for (auto& list : g_f.entries)
        for (MsCliFeatDetail& d : list)
            for (u32 k = 0; k < MSCLI_FEAT_STRINGS; ++k)
                d.strings[k] = g_f.names.empty() || r.Byte() % 8 == 0 ? nullptr
                                                                       : g_f.names[r.Byte() % g_f.names.size()].c_str();
}

// Goes from the board through its page control to the content of the page's view, and gives 0 as
// soon as one of them is not there.
FrHandle PageOf(FrHandle board, u32 page) {
    const FrHandle pages = FrFrameGetChild(board, FEAT_BOARD_PAGES);
    const FrHandle view = pages ? CtlPageGetPage(pages, i32(page)) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

}  // namespace

// The first seed has eight groups of an operation byte and eight data bytes, 72 in all. Feat,
// names and entries are read before the first step, so the groups need not line up with the steps.
// The others repeat one byte.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 8; ++op)
        s += std::string(1, char(op)) + std::string("\x04\x03\x01\x07\x02\x09\x05\x06", 8);
    seeds->push_back(s);
    seeds->push_back(std::string(128, '\x00'));
    seeds->push_back(std::string(200, '\x01'));
    seeds->push_back(std::string(200, '\x04'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // The board of the input before was destroyed at its end, so the old entries and names can be
    // dropped here.
    g_f = Fuzzed{};
    g_f.feat = r.Byte() % FEAT_COUNT;
    for (u32 n = r.Byte() % 10; n; --n)
        RandomName(r);
    for (u32 p = 0; p < FEAT_PAGES; ++p)
        RandomEntries(r, p);
    // Only now are all names made and their addresses final.
    PointNames(r);
    const FrHandle board = FrFrameCreate(g_parent, 0x20, 29, FeatBoardProc, 0, u"FeatBoard");
    if (board)
        FrFrameSetRect(board, {r.Byte() * 4.0f, 100}, {400, 500});
    // FEAT_COUNT is no feat and stands for "none offered yet", which keeps the row check in step 6
    // from running too early.
    u32 shown = FEAT_COUNT;
    // At most 60 steps keep a long input quick. The board is tested each time, since a step may
    // close it.
    for (u32 steps = 0; r.More() && steps < 60 && board && FrFrameIsValid(board); ++steps) {
        switch (r.Byte() % 9) {
        case 0: {
            // The words are agent and feat. One offer in four takes any word as its feat.
            const u32 words[2] = {r.Byte() % 4 ? r.Byte() : 0, r.Byte() % 4 ? g_f.feat : r.Word()};
            FrFrameSend(board, FEAT_EVENT_OFFER, FrParam(words), 0);
            // An offer out of range is expected to leave the board on the feat it had, so shown
            // stays too.
            if (words[1] < FEAT_COUNT)
                shown = words[1];
            break;
        }
        case 1: {
            const u32 page = r.Byte() % 4 ? r.Byte() % FEAT_PAGES : r.Word();
            // Here the feat comes first and the page second, unlike the offer's agent and feat.
            const u32 words[2] = {r.Byte() % 4 ? g_f.feat : r.Word(), page};
            FrMsgBroadcast(FEAT_EVENT_DATA, FrParam(words), 0);
            break;
        }
        // The data changes with no broadcast, so the board goes on with rows made from the old
        // entries until something makes it ask again.
        case 2: RandomEntries(r, r.Byte() % FEAT_PAGES); PointNames(r); break;
        case 3: FrTimerTickAll(float(r.Byte() % 40)); break;
        case 4: {
            const FrHandle pages = FrFrameGetChild(board, FEAT_BOARD_PAGES);
            const u32 page = r.Byte() % FEAT_PAGES;
            if (!pages)
                break;
            // The page control is told first, then the board gets the notice of the choice, with
            // the page as its value.
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, page, 0);
            const FrNotifyRecord n{pages, FEAT_BOARD_PAGES, CTL_PAGE_SELECTED, page, 0, 0};
            FrMsgSendTop(FrHandleToRecord(board), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
            break;
        }
        case 5: {
            // A tooltip for any row of any page, laid out and painted.
            const FeatTipBlock block{r.Byte() % 4 ? g_f.feat : r.Word(), r.Byte() % 4 ? r.Byte() % FEAT_PAGES : r.Word(),
                                     r.Byte() % 4 ? r.Byte() % 12 : r.Word()};
            const FrHandle tip = FrFrameCreate(g_parent, 0, 77, FeatDetailProc, FrParam(&block), nullptr);
            if (FrFrameIsValid(tip)) {
                FrSize s{0, 0};
                // Measured at a width of 0 to 510 but placed at another, freshly drawn one, so the
                // layout also meets widths its height was not worked out for. The added 1 keeps
                // the placed width above zero.
                FrFrameMeasure(&s, tip, {float(r.Byte() * 2), 400});
                FrFrameSetRect(tip, {10, 10}, {float(r.Byte() * 2 + 1), s.height});
                FrRectRelayoutPass();
                FrContentTick(0);
                FrFrameDestroy(tip);
            }
            break;
        }
        case 6: {
            // The page's rows: those before the first gap, once rebuilt.
            const u32 page = r.Byte() % FEAT_PAGES;
            const u32 words[2] = {g_f.feat, page};
            // Brings the page up to date first, as step 2 may have changed the entries
            // unannounced.
            FrMsgBroadcast(FEAT_EVENT_DATA, FrParam(words), 0);
            const FrHandle p = PageOf(board, page);
            const FrHandle list = p ? FrFrameGetChild(p, FEAT_PAGE_LIST) : 0;
            // Without a list, or with another feat on show, there is nothing to compare with.
            if (!list || shown != g_f.feat)
                break;
            for (const MsCliFeatDetail& d : g_f.entries[page]) {
                if (d.kind == kGap)
                    break;
                // Rows are found by the entry's index, not by its place. With kinds 1, gap, 2 only
                // the first entry is looked up. Two entries with the same index both pass, since
                // one row is enough for each.
                FuzzCheck(CtlFrameListGetItem(list, d.index) != 0);
            }
            break;
        }
        case 7: {
            // A credits category with texts of any pieces, twice over.
            const ConstKeyedRecord e{2, {r.Byte() % 2 ? 4u : CREDITS_NO_TEXT, r.Byte() % 2 ? 4u : CREDITS_NO_TEXT,
                                         r.Byte() % 2 ? 4u : CREDITS_NO_TEXT, r.Byte() % 2 ? 4u : CREDITS_NO_TEXT}};
            // Each of the four texts is either string 4 or none, so all sixteen combinations can
            // occur.
            const FrHandle c = FrFrameCreate(g_parent, 0, 78, CreditsCategoryProc, FrParam(&e), nullptr);
            for (u32 n = 1 + r.Byte() % 3; n && FrFrameIsValid(c); --n) {
                // Up to 15 characters in three texts of four, otherwise 200 to 455. About a third
                // are semicolons, so empty pieces turn up at the start, at the end and in a row.
                std::u16string text(r.Byte() % 4 ? r.Byte() % 16 : 200 + r.Byte(), u'x');
                for (char16_t& ch : text)
                    ch = r.Byte() % 3 ? u'a' : u';';
                // The tag is drawn anew each round, so the same part can be given twice and must
                // then replace its older children.
                const FrTextReady ready{r.Byte() % 2 ? CREDITS_TAG_LINES : CREDITS_TAG_CELLS, text.c_str()};
                FrMsgSendTop(FrHandleToRecord(c), FR_MSG_TEXT_READY, FrParam(&ready), 0);
                FrSize s{0, 0};
                // Laid out after each text, so the next one arrives at a category whose children
                // already have their places.
                FrFrameMeasure(&s, c, {float(r.Byte() * 2), 0});
                FrFrameSetRect(c, {0, 0}, {float(r.Byte() * 2 + 1), s.height});
                FrRectRelayoutPass();
            }
            if (FrFrameIsValid(c))
                FrFrameDestroy(c);
            break;
        }
        default:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The put-off handles are released after the board is gone, so that none are carried over into
    // the next input.
    if (board && FrFrameIsValid(board))
        FrFrameDestroy(board);
    FrHandleReleaseDeferred();
    return 0;
}
