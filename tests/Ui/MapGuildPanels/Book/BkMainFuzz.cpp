// The book window over random book and bag events with random items: book
// ids and page masks of any value, items without name data, loose pages,
// page texts, server closes and updates, with the contents pages of the
// open book refreshed and painted between them. Nothing may crash or
// assert, the open book is always one of the table's, and its page mask
// names existing pages only. The two-page book also gets pointer presses,
// drags and releases anywhere, contents links and ticks of any length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// What the client knows of one item: whether it has name data, the raw book and page modifier
// values, and the definition that ties a loose page to its place in a book.
struct Item {
    u32 named, book, mask, def;
};
// Everything the readers answer from. The texts are keyed by book id and page index, and owned
// leads from a page definition to the item carried for it.
struct Fuzzed {
    std::map<u32, Item> items;
    std::map<u32, u32> owned;
    std::map<std::pair<u32, u32>, std::u16string> texts;
};
// Global because the readers are plain function pointers and cannot carry state of their own.
Fuzzed g_f;
// At 1024 texts a file, the figure used when page texts are drawn below, 100 files cover the ids 0
// to 102399.
constexpr u32 kStringFiles = 100;
FakeFileLayer g_files;
FrHandle g_parent;

const BkReaders kReaders = {
    [](u32 item) -> u32 { return g_f.items.count(item) && g_f.items[item].named; },
    [](u32 item, u32 id) -> u32 {
        // The window asks only of items the client holds with name data.
        FuzzCheck(g_f.items.count(item) && g_f.items[item].named);
        // The values go out unfiltered, so it is up to the window to refuse unknown book ids and
        // to clip the mask.
        return id == BK_MOD_BOOK ? g_f.items[item].book : g_f.items[item].mask;
    },
    [](u32 book, u32 index, const TextWord* out[4]) -> u32 {
        // All four texts of a page share one string. An entry with an empty string returns 1 with
        // four null pointers, a case apart from having no entry. The pointers lead into g_f and
        // hold until it is replaced at the next input.
        const auto it = g_f.texts.find({book, index});
        for (u32 k = 0; k < 4; ++k)
            out[k] = it == g_f.texts.end() || it->second.empty() ? nullptr
                                                                 : reinterpret_cast<const TextWord*>(it->second.c_str());
        return it != g_f.texts.end();
    },
    [](u32 def) -> u32 { return g_f.owned.count(def) ? g_f.owned[def] : 0; },
    [](u32 item) -> u32 { return g_f.items.count(item) ? g_f.items[item].def : 0xFFFFFFFFu; },
    [](u32) -> const TextWord* { return TextEncodeId(4); },
    [](u32) -> u32 { return 1; },
    [](u32 book, u32 page, u32 index) -> u32 {
        // The first two arguments are item ids, the open book and the loose page, so zero would
        // mean a request without an item. The index counts from 0.
        FuzzCheck(book && page && index < BK_MAX_PAGES);
        return 1;
    },
    [](u32 book, u32 index) -> u32 {
        FuzzCheck(book && index < BK_MAX_PAGES);
        return 1;
    },
    [](u32) {},
    [](u32) {},
    [] { return 0u; },
    [](u32) -> HGrTexture { return nullptr; },
    [] { return 0u; },
    [](u32, u32) -> u32 { return 0; },
    [](FrHandle) -> u32 { return 0; },
    [](FrHandle, u32, u32) {},
};

// Runs once per process, and its frames, archive and texts are shared by every input. The file
// layer is set before the archive is opened, so that the open goes to the fake files.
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
    // String files reaching past the table's text ids.
    static char16_t files[kStringFiles][FILE_NAME_CHARS];
    // Static like the name buffers it points into, so the pointers stay valid after Start returns.
    static const char16_t* names[kStringFiles];
    for (u32 i = 0; i < kStringFiles; ++i) {
        FileIdToName(900001 + i, files[i]);
        names[i] = files[i];
    }
    TextSetLanguageFiles(0, kStringFiles, names);
    TextSetLanguage(0);
    static PrNeighbours n = *PrDefaultNeighbours();
    n.broadcast = [](u32, const void*, u32) {};
    n.setTimer = [](EvtTimerFn, u32, float) {};
    n.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&n);
    PrLoad();
    BkSetReaders(&kReaders);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // At exit the frame tree is destroyed first, then the handles it deferred are released, and
    // the message system shuts down last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Seven first bytes in eight give an item from 1 to 12, the ones set up for each input; the rest
// give any word. Bytes 9 and 13 give 1 + 13 % 12 = 2, while a first byte of 8 takes a whole word.
u32 RandomItem(FuzzReader& r) { return r.Byte() % 8 ? 1 + r.Byte() % 12 : r.Word(); }

// Overwrites the item or adds it if the id is new. Three book ids in four lie in 0 to 39, which
// covers the table and a few ids past its end. Half the definitions fall in 0x50000 to 0x500FF,
// the range also used for owned, so that loose pages can match.
void RandomizeItem(FuzzReader& r, u32 id) {
    Item& i = g_f.items[id];
    i.named = r.Byte() % 8 != 0;
    i.book = r.Byte() % 4 ? r.Byte() % 40 : r.Word();
    i.mask = r.Byte() % 2 ? r.Byte() : r.Word();
    i.def = r.Byte() % 2 ? 0x50000 + r.Byte() : r.Word();
}

}  // namespace

// The first seed has nine runs of 13 bytes, an operation number and twelve operands. Setting up
// the twelve items takes at least seven bytes each, so much of a seed is used up before the first
// step.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 9; ++op)
        s += std::string(1, char(op)) + std::string("\x03\x01\x05\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    seeds->push_back(std::string(128, '\x00'));
    seeds->push_back(std::string(200, '\x01'));
    seeds->push_back(std::string(200, '\x07'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Drops the items of the last input, whose window was destroyed before it returned, so no
    // frame still holds pointers to the old texts.
    g_f = Fuzzed{};
    for (u32 id = 1; id <= 12; ++id)
        RandomizeItem(r, id);
    for (u32 n = r.Byte() % 16; n; --n)
        g_f.owned[0x50000 + r.Byte()] = RandomItem(r);
    for (u32 n = r.Byte() % 8; n; --n) {
        std::u16string t;
        if (r.Byte() % 2)
            t = std::u16string(reinterpret_cast<const char16_t*>(TextEncodeId(r.Half() % (kStringFiles * 1024))));
        // Books up to 33 and indexes up to 19 reach just past the last table row, 32, and past the
        // end of an eighteen-page book.
        g_f.texts[{r.Byte() % 34, r.Byte() % 20}] = t;
    }
    const FrHandle window = FrFrameCreate(g_parent, 32, 10, BkMainProc, 0, u"Book");
    if (window)
        FrFrameSetRect(window, {0, 0}, {512, 450});
    // Any step may close the window, so its handle is tested before each one. The limit of 80
    // keeps long inputs short.
    for (u32 steps = 0; r.More() && steps < 80 && window && FrFrameIsValid(window); ++steps) {
        FrFrameRecord* rec = FrHandleToRecord(window);
        switch (r.Byte() % 9) {
            case 0: {
                const u32 p[2] = {RandomItem(r), r.Byte() % 2 ? r.Word() : 0};
                FrFrameSend(window, BK_MSG_OPEN, FrParam(p), 0);
                break;
            }
            case 1: {
                // Bag events carry the item in their second word, and the item-changed event in
                // its first.
                const u32 p[4] = {r.Word(), RandomItem(r), r.Byte(), r.Byte()};
                FrMsgBroadcast(r.Byte() % 2 ? BK_EVENT_ITEM_PUT : BK_EVENT_ITEM_REMOVED, FrParam(p), 0);
                break;
            }
            case 2: {
                // Three times in four the close is not sent, so the window stays open for the
                // steps after it.
                const u32 p[1] = {r.Byte() % 2 ? r.Word() : 0};
                if (r.Byte() % 4 == 0)
                    FrMsgBroadcast(BK_EVENT_CLOSE, FrParam(p), 0);
                break;
            }
            case 3: {
                const u32 id = RandomItem(r);
                // The item changes before the event goes out, because the window reads the new
                // values while it handles the event.
                RandomizeItem(r, id);
                const u32 p[1] = {id};
                FrMsgBroadcast(BK_EVENT_ITEM_CHANGED, FrParam(p), 0);
                break;
            }
            case 4: {
                const u32 p[2] = {r.Byte() % 2 ? 69u : r.Byte(), r.Byte() % 2};
                FrMsgBroadcast(BK_EVENT_PREF_FLAG, FrParam(p), 0);
                break;
            }
            case 5: {
                // The layouts' requests name pages of the open book only.
                const BkContext& c = *BkContextGet();
                // Without an open book there is nothing to ask for. With fewer than two slots
                // there is no page beside the contents, and the remainder below would have no
                // valid divisor.
                if (c.layout >= BK_LAYOUTS || c.pageSlots < 2)
                    break;
                // Page 0 is left out because the contents have no page index. With five slots the
                // page is 1 + byte % 4, so 1 to 4.
                const u32 code = 7 + r.Byte() % 3;
                const FrNotifyRecord n{FrFrameGetChild(window, 0), 0, code, FrParam(1 + r.Byte() % (c.pageSlots - 1)), 0,
                                       0};
                FrMsgSendTop(rec, FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                break;
            }
            case 6: {
                const BkContext& c = *BkContextGet();
                if (c.layout >= BK_LAYOUTS)
                    break;
                const u32 slots = c.pageSlots, second = r.Byte() % 2;
                // The end is exclusive. Nineteen slots give 1 to 9 on the left and 10 to 18 on the
                // right; five slots give 1 to 4 on the left and the empty range 5 to 5 on the
                // right.
                const u32 range[3] = {second ? std::min(slots, 10u) : std::min(slots, 1u),
                                      second ? std::min(slots, 19u) : std::min(slots, 10u), second};
                const FrHandle page = FrFrameCreate(window, 0, 20 + second, BkTocProc, 0, nullptr);
                if (page && FrFrameIsValid(page)) {
                    FrFrameSetRect(page, {256.0f * second, 0}, {256, 450});
                    FrFrameSend(page, BK_TOC_MSG_REFRESH, FrParam(range), 0);
                }
                break;
            }
            case 7: {
                // Changes items without any event, so the window's next reads may disagree with
                // what it holds in its context.
                RandomizeItem(r, RandomItem(r));
                g_f.owned[0x50000 + r.Byte()] = RandomItem(r);
                break;
            }
            default: {
                // The two-page book's leaves turn on ticks; a contents link
                // picks a page of the open book.
                const FrHandle layout = FrFrameGetChild(window, 0);
                const BkContext& c = *BkContextGet();
                // Code 13 is handled by the two-page layout, kind 0. Page 0 is allowed here, as a
                // link may lead to the contents.
                if (layout && c.layout == 0 && c.pageSlots && r.Byte() % 2) {
                    const FrNotifyRecord n{FrFrameGetChild(layout, 1), r.Byte() % 2, 13, FrParam(r.Byte() % c.pageSlots),
                                           0, 0};
                    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
                }
                // The pointer presses, drags and lets go anywhere, with any button.
                for (u32 k = r.Byte() % 4; k && layout && FrFrameIsValid(layout); --k) {
                    // The points run from -100 to 599 and from -80 to 519, so some fall outside
                    // the 512 by 450 window on each side. A release may press the close corner,
                    // which is why the layout is tested before each message.
                    const u32 ids[3] = {FR_MSG_MOUSE_DOWN, FR_MSG_MOUSE_MOVE, FR_MSG_MOUSE_UP};
                    FrMouseMsg m{r.Byte() % 3, 0, float(r.Half() % 700) - 100, float(r.Half() % 600) - 80, 1,
                                 r.Byte() % 4, 0};
                    FrMsgSendTop(FrHandleToRecord(layout), ids[r.Byte() % 3], FrParam(&m), 0);
                }
                // Up to seven ticks of the same length, from 0 to 255/256, so a turning leaf meets
                // both standing time and large jumps.
                const FrTickRecord t{float(r.Byte()) / 256, 0};
                for (u32 k = r.Byte() % 8; k && FrFrameIsValid(window); --k)
                    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
            }
        }
        if (FrFrameIsValid(window) && BkContextExists()) {
            const BkContext& c = *BkContextGet();
            // A refused item must leave either no book or the one opened before, with a row inside
            // the table and a real layout.
            FuzzCheck(c.bookId == BK_BOOK_NONE || (c.bookId < CONST_BOOK_ROWS && c.layout < BK_LAYOUTS));
            // One slot is the contents, so with five slots the mask must be zero from bit 4 up.
            // Slot counts of 0 and of 32 or more are let through first, which keeps the shift
            // within the word.
            FuzzCheck(c.pageSlots == 0 || c.pageSlots >= 32 || (c.pageMask >> (c.pageSlots - 1)) == 0);
        }
    }
    // One last layout and paint with whatever state is left, then the window and its deferred
    // handles go, so the next input starts without them.
    FrRectRelayoutPass();
    FrContentTick(0);
    if (window && FrFrameIsValid(window))
        FrFrameDestroy(window);
    FrHandleReleaseDeferred();
    return 0;
}
