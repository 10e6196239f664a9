// The cipher book, the page grid and the single page over random drags,
// drops, ticks, bag events and server updates with random items: loose
// page items of any page or none, drops of any kind and payload, pointer
// presses and moves on the draggable pictures and icons, drags carried to
// anywhere and let go, entry, take-out and corner clicks. Nothing may crash
// or assert, and the reader never shows a page the book cannot hold.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkGrid.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// As in the unit test, bit n of mask stands for page n + 1. There are no defaults, but items made
// through the map's operator[] start as zeros.
struct Item {
    u32 book, mask, def;
};
// Everything the readers answer from. It is replaced for every input, so that a run depends only
// on its own bytes and can be repeated.
struct Fuzzed {
    std::map<u32, Item> items;
    std::map<u32, std::vector<u32>> owned;
};
Fuzzed g_f;
constexpr u32 kStringFiles = 100;
FakeFileLayer g_files;
// Made once in Start and kept for the whole process; each input creates and destroys its own
// window below it.
FrHandle g_parent;
// Books of the three layouts (cipher 3 and 12, grid 2, 4 and 6, single 1
// and 13) and one two-page book.
constexpr u32 kBooks[] = {3, 12, 2, 4, 6, 1, 13, 0};

// Only entries that have a successor are compared, so the last item of the list gives 0, just like
// an unknown item or definition.
u32 Next(u32 def, u32 after) {
    const auto it = g_f.owned.find(def);
    if (it == g_f.owned.end())
        return 0;
    for (size_t i = 0; i + 1 < it->second.size(); ++i)
        if (it->second[i] == after)
            return it->second[i + 1];
    return 0;
}

// Positional, in the member order of BkReaders. The model control reports a failed load here,
// where the unit test reports success, so the layouts also run without a model.
const BkReaders kReaders = {
    [](u32 item) -> u32 { return g_f.items.count(item); },
    [](u32 item, u32 id) -> u32 {
        // The layouts must ask whether an item exists before they read its modifiers, even when
        // random events name unknown items.
        FuzzCheck(g_f.items.count(item));
        return id == BK_MOD_BOOK ? g_f.items[item].book : g_f.items[item].mask;
    },
    [](u32, u32, const TextWord* out[4]) -> u32 {
        for (u32 k = 0; k < 4; ++k)
            out[k] = k == 2 ? TextEncodeId(4) : nullptr;
        return 1;
    },
    [](u32 def) -> u32 { return g_f.owned.count(def) && !g_f.owned[def].empty() ? g_f.owned[def][0] : 0; },
    [](u32 item) -> u32 { return g_f.items.count(item) ? g_f.items[item].def : 0xFFFFFFFFu; },
    [](u32) -> const TextWord* { return TextEncodeId(4); },
    [](u32) -> u32 { return 1; },
    [](u32 book, u32 page, u32 index) -> u32 {
        // Whatever the input did, a request to put a page in must name a book and a loose item,
        // neither of them 0, and an index below the page limit.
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
    Next,
    [](FrHandle) -> u32 { return 0; },
    [](FrHandle, u32, u32) {},
};

// Process-wide setup, run for the first input only. The order matters: the recorder and the root
// frame come before any other frame, and the file layer before the archive that is opened through
// it.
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
    // Static, because the name table keeps pointers into these buffers and must stay valid after
    // Start returns.
    static char16_t files[kStringFiles][FILE_NAME_CHARS];
    static const char16_t* names[kStringFiles];
    for (u32 i = 0; i < kStringFiles; ++i) {
        FileIdToName(900001 + i, files[i]);
        names[i] = files[i];
    }
    TextSetLanguageFiles(0, kStringFiles, names);
    TextSetLanguage(0);
    // Static for the same reason: PrSetNeighbours is given its address. Broadcasts and timers do
    // nothing, so no timer can bring outside timing into a run.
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
    // At exit the frames go first, then the handles whose release was put off, and the message
    // system last. The root is asked for again because it may already be gone.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Seven of eight byte values lead to an id from 1 to 16, the ones every run fills in; the rest
// take a whole word, which is mostly an unknown item.
u32 RandomItem(FuzzReader& r) { return r.Byte() % 8 ? 1 + r.Byte() % 16 : r.Word(); }

// Loose page items mostly of the books above (0x50000 to 0x50075).
void RandomizeItem(FuzzReader& r, u32 id) {
    // An id that is not yet known is added, so later steps can bring new items into the world.
    Item& i = g_f.items[id];
    i.book = r.Byte() % 4 ? kBooks[r.Byte() % 8] : r.Byte() % 40;
    // Half of the masks stay within 0 to 3, the first two pages, so that empty and nearly empty
    // books come up often; the others are arbitrary bits, including pages the book does not have.
    i.mask = r.Byte() % 2 ? r.Byte() % 4 : r.Word();
    i.def = r.Byte() % 4 ? 0x50000 + r.Byte() % 0x76 : r.Word();
    if (r.Byte() % 2)
        g_f.owned[i.def].push_back(id);
}

// A frame of the open layout to press, drag or click on.
FrHandle Pick(FuzzReader& r, FrHandle layout) {
    // May return 0 for a part that does not exist in the present state, so callers check the
    // handle before using it.
    if (!layout || !FrFrameIsValid(layout))
        return 0;
    if (FrFrameHasProc(layout, BkCipherProc)) {
        const FrHandle page = BkContentHostGet(FrFrameGetChild(layout, BK_CIPHER_PAGE_HOST));
        const FrHandle reader = BkContentHostGet(FrFrameGetChild(layout, BK_CIPHER_READER_HOST));
        switch (r.Byte() % 4) {
            case 0:
                return page ? FrFrameGetChild(page, BK_CPAGE_PICTURE) : 0;
            case 1:
                return reader ? FrFrameGetChild(reader, BK_READER_TAKE_OUT) : 0;
            case 2: {
                const FrHandle list = page ? CtlViewGetContent(FrFrameGetChild(page, BK_CPAGE_LIST)) : 0;
                // Pages 1 to 9 cover the nine-page cipher book; a page that is not listed gives no
                // entry.
                const FrHandle entry = list ? CtlFrameListGetItem(list, 1 + r.Byte() % 9) : 0;
                return entry ? FrFrameGetChild(entry, BK_ENTRY_BUTTON) : 0;
            }
            default:
                // A click on the corner closes the window and ends the run, so it is offered for
                // only one in eight values.
                return r.Byte() % 8 == 0 ? FrFrameGetChild(layout, BK_CIPHER_CORNER) : 0;
        }
    }
    if (FrFrameHasProc(layout, BkGridProc)) {
        const FrHandle list = BkGridGetList(layout);
        return list ? CtlFrameListGetItem(list, 1 + r.Byte() % 8) : 0;
    }
    if (FrFrameHasProc(layout, BkSinglePageProc) && r.Byte() % 8 == 0)
        return FrFrameGetChild(layout, BK_SINGLE_CORNER);
    return 0;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    // Operation 0 is a zero byte, which would end a C string, so each operation is added with a
    // counted constructor.
    for (u32 op = 0; op < 8; ++op)
        s += std::string(1, char(op)) + std::string("\x01\x01\x03\x09\x02\x08\x07\x06\x04\x03\x02\x01", 12);
    seeds->push_back(s);
    seeds->push_back(std::string(160, '\x02'));
    seeds->push_back(std::string(200, '\x05'));
    seeds->push_back(std::string(200, '\x03'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Cleared before the sixteen items are filled in, as otherwise bag entries of the last input
    // would survive.
    g_f = Fuzzed{};
    for (u32 id = 1; id <= 16; ++id)
        RandomizeItem(r, id);
    const FrHandle window = FrFrameCreate(g_parent, 32, 10, BkMainProc, 0, u"Book");
    if (window)
        FrFrameSetRect(window, {100, 100}, {512, 490});
    // Stops when the bytes run out, after 80 steps, or as soon as a step has closed the window.
    for (u32 steps = 0; r.More() && steps < 80 && window && FrFrameIsValid(window); ++steps) {
        // Fetched again in every step, because opening another book can replace the layout and
        // leave an older handle dead.
        const FrHandle layout = FrFrameGetChild(window, 0);
        switch (r.Byte() % 8) {
            case 0: {
                const u32 p[2] = {RandomItem(r), 0};
                FrFrameSend(window, BK_MSG_OPEN, FrParam(p), 0);
                break;
            }
            case 1: {
                // A braced list is evaluated from left to right, so the same bytes always fill the
                // same fields. The item is the second word, as in the unit test's removal event.
                const u32 p[4] = {r.Word(), RandomItem(r), r.Byte(), r.Byte()};
                FrMsgBroadcast(r.Byte() % 2 ? BK_EVENT_ITEM_PUT : BK_EVENT_ITEM_REMOVED, FrParam(p), 0);
                break;
            }
            case 2: {
                // A drop of any kind and payload: asked first, then let go.
                if (!layout)
                    break;
                const u32 payload[2] = {RandomItem(r), r.Word()};
                i32 answer = -1;
                FrDragMsg d{0, 0, r.Byte() % 4 ? BK_DRAG_ITEM : r.Byte() % 8, r.Byte() % 16 ? payload : nullptr,
                            intptr_t(&answer), 0, 0};
                FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
                // The -1 remains when the layout does not answer, for instance for a frame that
                // takes no drops.
                FuzzCheck(answer == -1 || answer == 0 || answer == 3);
                // From here the field carries the answer by value, replacing the address used
                // while asking. The drop may follow even a refusal.
                d.result = answer;
                if (FrFrameIsValid(layout) && r.Byte() % 2)
                    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_DROP, FrParam(&d), 0);
                break;
            }
            case 3: {
                // Steps run from 0 to 255 / 64, almost four seconds, so both a standing clock and
                // one huge jump are covered.
                const FrTickRecord t{float(r.Byte()) / 64, 0};
                for (u32 k = r.Byte() % 8; k && FrFrameIsValid(window); --k)
                    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
                FrRectRelayoutPass();
                FrContentTick(0);
                break;
            }
            case 4: {
                // Presses and moves on a picture or icon; a started drag is
                // carried somewhere and let go.
                const FrHandle f = Pick(r, layout);
                // An event may destroy the frame it is sent to, so its handle is checked before
                // each further one.
                for (u32 k = 1 + r.Byte() % 4; k && f && FrFrameIsValid(f); --k) {
                    const u32 ids[3] = {FR_MSG_MOUSE_DOWN, FR_MSG_MOUSE_MOVE, FR_MSG_MOUSE_UP};
                    // Offsets reach 79, beyond the edge of a 64-pixel icon, and the distance
                    // between two events often passes the limit that starts a drag.
                    FrMouseMsg m{r.Byte() % 3, 0, float(r.Byte() % 80), float(r.Byte() % 80), 1, r.Byte() % 4, 0};
                    FrMsgSendTop(FrHandleToRecord(f), ids[r.Byte() % 3], FrParam(&m), 0);
                }
                if (FrGetDragSource()) {
                    FrMouseEvent e{0, 0, float(r.Byte()) / 255, float(r.Byte()) / 255, 1, 0};
                    FrOnMouseMove(&e);
                    e.held = 0;
                    // Three of four drags are released wherever the pointer is; the others are
                    // cancelled, which ends the drag without a drop.
                    if (r.Byte() % 4)
                        FrOnMouseUp(&e);
                    else
                        FrCancelDrag();
                }
                break;
            }
            case 5: {
                // A click of an entry, take-out or corner button.
                const FrHandle f = Pick(r, layout);
                if (f && FrFrameIsValid(f))
                    FrFrameNotifyParent(f, 6, 0, 0);
                break;
            }
            case 6: {
                // No event follows, so the layouts keep what they read before while the readers
                // already answer differently.
                RandomizeItem(r, RandomItem(r));
                break;
            }
            default: {
                // The server changes the open book.
                if (!BkContextExists() || !g_f.items.count(BkContextGet()->bookItem))
                    break;
                const u32 id = BkContextGet()->bookItem;
                // Half of the masks touch only the first three pages, which makes filling and
                // emptying the open book likely.
                g_f.items[id].mask = r.Byte() % 2 ? r.Byte() % 8 : r.Word();
                const u32 p[1] = {id};
                FrMsgBroadcast(BK_EVENT_ITEM_CHANGED, FrParam(p), 0);
                break;
            }
        }
        // Checked after every step, since closing the window or a failed open can leave nothing to
        // ask.
        if (FrFrameIsValid(window) && BkContextExists()) {
            const FrHandle now = FrFrameGetChild(window, 0);
            BkCipherState s{};
            if (now && BkCipherGetState(now, &s)) {
                const BkContext& c = *BkContextGet();
                // Pages count from 1 and 0 means none, so the number has to stay below the slot
                // count: showing page 9 needs at least 10 slots.
                FuzzCheck(s.shownPage < c.pageSlots);
            }
        }
    }
    // A drag still under way is ended while its source frame exists, so it cannot reach into the
    // next input.
    if (FrGetDragSource())
        FrCancelDrag();
    FrRectRelayoutPass();
    FrContentTick(0);
    if (window && FrFrameIsValid(window))
        FrFrameDestroy(window);
    // Handles released during the run are only marked until now; freeing them here keeps them from
    // piling up over many inputs.
    FrHandleReleaseDeferred();
    return 0;
}
