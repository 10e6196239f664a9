// A live store window fed login-server results of any size and content
// (events 55, 56, 59, 190 and 201), its pages' and boxes' notifications,
// its broadcasts and cart changes in any order: nothing may crash, assert
// or read past a record, and the state stays one of the eleven.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Net/Login/GcReq.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreWindowKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kLoginQuiet = loginfuzz::QuietOps();

// Stands in for the outgoing requests. The one with a body checks that a purchase never lists more
// than 100 entries, however the cart was changed.
const StoreRequestOps kStoreFuzzQuiet = {
    [](u32) {}, [] {}, [] {}, [](const char16_t*, const char16_t*) {}, [](const u32[5], const char16_t* const[16]) {},
    [](u32 count, const u32*, const u32*, const u32[5], const char16_t*, const char16_t* const[12], const char16_t*) {
        FuzzCheck(count <= 100);
    },
    [] {}, [] {},
};

constexpr u32 kStoreFuzzEvents[] = {GC_EVENT_STORE, GC_EVENT_CATALOGUE, GC_EVENT_PURCHASE, GC_EVENT_STORE_22,
                                    GC_EVENT_STORE_21};
constexpr u32 kStoreFuzzBroadcasts[] = {STORE_BC_ADDED,       STORE_BC_ENTER_SHOP, STORE_BC_GET_SESSION,
                                        STORE_BC_GET_SHOP,    STORE_BC_PRODUCT_SHOWN, STORE_BC_PHONE,
                                        STORE_BC_PHONE_SUBMIT, STORE_BC_REMOVED,   STORE_BC_QUANTITY,
                                        STORE_BC_PROMOTION,   STORE_BC_ACCOUNT_REFRESHED};
constexpr u32 kStoreFuzzCodes[] = {6, 7, 8, 9, 10, 11, 64, 65};

// Broadcasts one server result. The pick byte decides the length: below 80 the full catalogue size
// or 36 bytes, from 80 to 119 4 bytes, from 120 to 159 8 bytes, and above that pick % 64, so 192
// gives an empty payload and 255 gives 63 bytes.
void StoreFuzzEvent(Reader& r, std::vector<u8>* payload) {
    const u32 code = kStoreFuzzEvents[r.Byte() % std::size(kStoreFuzzEvents)];
    const u32 pick = r.Byte();
    const u32 length = pick < 80    ? (code == GC_EVENT_CATALOGUE ? sizeof(GcCatalogueResult) : 36)
                       : pick < 120 ? 4
                       : pick < 160 ? 8
                                    : pick % 64;
    const u8* bytes = loginfuzz::Payload(r, length, payload);
    // Mostly small result codes and values, so that successes happen.
    if (length >= 16 && (pick & 1)) {
        // The first 16 bytes become four words from 0 to 4; the length test above keeps these
        // writes inside the payload.
        for (u32 w = 0; w < 4; ++w) {
            const u32 v = r.Byte() % 5;
            std::memcpy(payload->data() + 4 * w, &v, 4);
        }
    }
    // An empty result is sent with a null pointer, so a handler has to look at the length before
    // it reads.
    const FrAppEventRecord e{code, 0, length, length ? bytes : nullptr};
    FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
}

// Sends a notification as if from child 0 to 31 of the store; an id without a live child uses up
// its byte and does nothing.
void StoreFuzzNotify(FrHandle store, Reader& r) {
    const u32 id = r.Byte() % 32;
    const FrHandle child = FrFrameGetChild(store, id);
    if (!child)
        return;
    // The pointers a page hands over are its own: the harness gives room.
    static float rect[4];
    // Both buffers are static, so a pointer the store might keep stays valid after this function
    // returns.
    static u8 record[92];
    const u32 code = kStoreFuzzCodes[r.Byte() % std::size(kStoreFuzzCodes)];
    // The phone page passes a record in the first parameter and the shop page a rectangle in the
    // second, so those places must hold real pointers; elsewhere the first is a small number and
    // the second a record or null.
    const FrParam value = id == STORE_PAGE_PHONE ? reinterpret_cast<FrParam>(record) : r.Byte() % 3;
    const FrParam pointer = id == STORE_PAGE_SHOP ? reinterpret_cast<FrParam>(rect)
                            : (r.Byte() & 1)       ? reinterpret_cast<FrParam>(record)
                                                   : 0;
    FrFrameNotifyParent(child, code, value, pointer);
}

void StoreFuzzBroadcast(Reader& r) {
    const u32 id = kStoreFuzzBroadcasts[r.Byte() % std::size(kStoreFuzzBroadcasts)];
    if (id == STORE_BC_GET_SESSION || id == STORE_BC_GET_SHOP) {
        // These two broadcasts are answered through the second parameter. The slot is 64 bits wide
        // to take a pointer as well as a number, and starts at 0 so that an unanswered question
        // passes the check.
        u64 slot = 0;
        FrMsgBroadcast(id, 0, reinterpret_cast<FrParam>(&slot));
        FuzzCheck(id != STORE_BC_GET_SHOP || slot <= STORE_NO_SHOP);
        return;
    }
    // The session's notes travel as records.
    if (id == STORE_BC_QUANTITY) {
        // The note needs a real table entry, so the product index is reduced to the table's size;
        // quantities run from 0 to 2.
        const StoreQuantityNote note{ConstStoreGet(r.Byte() % STORE_PRODUCTS), r.Byte() % 3u};
        FrMsgBroadcast(id, reinterpret_cast<FrParam>(&note), 0);
        return;
    }
    if (id == STORE_BC_VARIANT) {
        const StoreVariantNote note{r.Byte() % (STORE_PRODUCTS + 1), r.Byte() % (STORE_PRODUCTS + 1)};
        FrMsgBroadcast(id, reinterpret_cast<FrParam>(&note), 0);
        return;
    }
    FrMsgBroadcast(id, r.Byte() % 4, 0);
}

// Changes the session's cart directly and then announces it, as the window learns of the change
// through the broadcast. Without a store to answer, the pointer stays null and nothing happens; an
// empty cart is left alone, since pop_back on it is undefined.
void StoreFuzzCart(Reader& r) {
    StoreSession* s = nullptr;
    FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
    if (!s)
        return;
    if (r.Byte() & 1) {
        s->cart.push_back({ConstStoreGet(r.Byte() % STORE_PRODUCTS), r.Byte() % 3});
        FrMsgBroadcast(STORE_BC_ADDED, 0, 0);
    } else if (!s->cart.empty()) {
        s->cart.pop_back();
        FrMsgBroadcast(STORE_BC_REMOVED, 0, 0);
    }
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // record, then: open answered 0, a catalogue, a shop, checkout, complete, submit, paid.
    std::string s(12, '\0');
    // The explicit lengths are needed: built from the literal alone, a string would end at its
    // first zero byte.
    s += std::string("\x00\x00\x79\x00", 4) + std::string(4, '\0');
    s += std::string("\x00\x01\x00", 3) + std::string(sizeof(GcCatalogueResult), '\0');
    s += std::string("\x02\x01\x00", 3);
    s += std::string("\x01\x10\x06\x00", 4);
    s += std::string("\x01\x05\x00\x01", 4);
    s += std::string("\x01\x06\x00\x00", 4);
    s += std::string("\x00\x02\x00", 3) + std::string(36, '\0');
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs on the first input alone; later inputs reuse the frames, strings
    // and preferences it set up.
    static bool once = [] {
        loginfuzz::Start(&kLoginQuiet);
        StoreWindowSetRequests(&kStoreFuzzQuiet);
        ConstStoreIndexBuild();
        StoreFileSetRequester([](u32, const u32*, u32) {});
        // The shop page's details panes sit on dialog skins that read the
        // preferences, kept in an archive set outside the interactive context.
        const auto context = PropGetContext();
        PropSetContext(nullptr);
        ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
        PropSetContext(context);
        storewindowkit::LoadPreferences();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // Braced initialisers are evaluated left to right, so the input's bytes fill the fields in a
    // fixed order.
    StoreCreateRecord record{r.Word(), r.Word(), r.Byte() % 3};
    const FrHandle store = FrFrameCreate(0, 0x40, 4, StoreFrameProc, reinterpret_cast<FrParam>(&record), nullptr);
    if (!store)
        return 0;
    std::vector<u8> payload;
    // Stops when the input runs out, after 96 steps, or once a step has closed the store, whose
    // handle must not be used further.
    for (u32 steps = 0; r.More() && steps < 96 && FrFrameIsValid(store); ++steps) {
        switch (r.Byte() % 6) {
        case 0: StoreFuzzEvent(r, &payload); break;
        case 1: StoreFuzzNotify(store, r); break;
        case 2: StoreFuzzBroadcast(r); break;
        case 3: StoreFuzzCart(r); break;
        case 4: {
            FrTimerTickAll(0.1f);
            FrContentTick(0.1f);
            break;
        }
        default: {
            // A page that was never built stands in: nothing it sends is more.
            const u32 row = r.Byte() % STORE_PAGE_ROWS;
            const FrHandle page = FrFrameGetChild(store, row);
            if (page && g_storePageRows[row].proc == StorePageStandInProc)
                FrFrameSend(page, 64 + r.Byte() % 8, 0, 0);
            break;
        }
        }
        StoreWindowInfo info{};
        // A window that is gone gives no info, and the check is skipped.
        if (StoreWindowGetInfo(store, &info))
            FuzzCheck(info.state >= 0 && info.state < STORE_STATES && info.accountStatus <= 2);
    }
    loginfuzz::Close(store);
    return 0;
}
