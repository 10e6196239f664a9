// The start page, the promotion page, the shop's product list, tiles,
// banners, markers, the item details pane and its skill list fed what comes
// from outside: promotion flags and a currency from the servers' records,
// banner indexes and product ids of any value, file arrivals, shops
// entered, cart changes and variant swaps, status and marker messages,
// decoded names with any tag, purchase results of any words for the
// confirmation, quote records of any words and section reports for the
// checkout, the account pages' fields and reports, and mouse presses
// anywhere, in any order,
// under a sale test that answers from the input. Nothing may crash, assert
// or read past a table, and the list only ever holds products of the shop
// shown.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"
#include "Ui/StoreVendorTemplates/Store/StoreDetails.h"
#include "Ui/StoreVendorTemplates/Store/StoreSkills.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"
#include "Ui/StoreVendorTemplates/Store/StorePages.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kLoginQuiet = loginfuzz::QuietOps();

StoreSession s_session;
u32 s_saleBits[4];
u32 SaleTest(u32 product) { return product < 128 ? (s_saleBits[product / 32] >> (product % 32)) & 1 : 0; }

u32 SessionProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        if (l)
            *reinterpret_cast<StoreSession**>(l) = &s_session;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

constexpr u32 kBroadcasts[] = {STORE_BC_SHOP_ENTERED, STORE_BC_PRODUCT_SHOWN, STORE_BC_FILE_READY,
                               STORE_BC_ADDED,        STORE_BC_REMOVED,       STORE_BC_QUANTITY,
                               STORE_BC_ACCOUNT_DATA, STORE_BC_VARIANTS_DONE};

// A frame of the tree by a path of child ids.
FrHandle Pick(FrHandle root, Reader& r) {
    FrHandle f = root;
    for (u32 depth = r.Byte() % 5; depth && f; --depth) {
        const FrHandle c = FrFrameGetChild(f, r.Byte() % 18);
        if (!c)
            break;
        f = c;
    }
    return f;
}

// A small skill table: a few skills per campaign and profession, some
// elite or unlisted, so that lists stay short.
const ConstSkillRecord* FuzzSkill(u32 id) {
    static ConstSkillRecord r;
    r = ConstSkillRecord{};
    r.id = id;
    r.name = 1000 + id;
    r.flags = id % 5 == 0 ? 0x4 : id % 7 == 0 ? 0x80000 : 0;
    return &r;
}
u32 FuzzFind(u32 campaign, u32 profession, u32* cursor, u32* skill) {
    // Skills 1-24: campaign (id / 4) % 6, profession id % 11.
    while (*cursor < 24) {
        const u32 id = ++*cursor;
        if ((id / 4) % 6 == campaign && id % 11 == profession) {
            *skill = id;
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Flags, currency, sale bits; then: enter shop 1, updates, a press, a file.
    std::string s(4 + 4 + 16, '\xFF');
    s += std::string("\x00\x00\x01", 3);
    for (int k = 0; k < 8; ++k)
        s += std::string("\x03\x05", 2);
    s += std::string("\x04\x02\x00\x00\x10\x10", 6);
    s += std::string("\x00\x02\x05\x00", 4);
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        loginfuzz::Start(&kLoginQuiet);
        ConstStoreIndexBuild();
        StoreFileSetRequester([](u32, const u32*, u32) {});
        StoreSetSaleTest(SaleTest);
        StoreSkillSetSources(FuzzFind, FuzzSkill);
        StoreCheckoutSetQuoteRequest([](u32, const u32*, const u32*) {});
        StorePhoneSetRequests([](u32, u32) {}, [](u32, u32, u32, const char16_t*) {});
        StorePhoneSetHost(nullptr);  // no provider page opens a browser
        // The skill list's dialog skin reads the preferences, kept in an archive.
        // (The default archive is set outside the interactive context.)
        const auto context = PropGetContext();
        PropSetContext(nullptr);
        ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
        PropSetContext(context);
        static PrNeighbours pr = *PrDefaultNeighbours();
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    s_session = StoreSession{};
    s_session.promotionFlags = r.Word();
    s_session.currency = r.Word();
    for (u32& bits : s_saleBits)
        bits = r.Word();

    const FrHandle root = FrFrameCreate(0, 0, 1, SessionProc, 0, nullptr);
    FrFrameSubscribe(root, STORE_BC_GET_SESSION);
    FrFrameSetRect(root, {0, 0}, {1024, 768});
    const FrMsgProc pages[] = {StoreStartPageProc, StorePromoPageProc, StoreProductListProc};
    for (u32 k = 0; k < std::size(pages); ++k) {
        const FrHandle page = FrFrameCreate(root, 0, k, pages[k], 0, nullptr);
        if (page)
            FrFrameSetRect(page, {0, 0}, {1024, 768});
    }
    FrFrameCreate(root, r.Byte() % 2 ? STORE_TILE_COMPACT : 0, 3, StoreProductTileProc, r.Word(), nullptr);
    FrFrameCreate(root, 0, 4, StorePromoBannerProc, r.Word(), nullptr);
    FrFrameCreate(root, 0, 5, StoreFieldMarkerProc, r.Word(), nullptr);
    if (const FrHandle details = FrFrameCreate(root, 0, 6, StoreDetailsProc, 0, nullptr))
        FrFrameSetRect(details, {0, 0}, {800, 600});
    if (const FrHandle shop = FrFrameCreate(root, 0, 7, StoreShopPageProc, 0, nullptr))
        FrFrameSetRect(shop, {0, 40}, {1024, 728});
    if (const FrHandle bar = FrFrameCreate(root, 0, 8, StoreNavBarProc, 0, nullptr))
        FrFrameSetRect(bar, {0, 0}, {1024, 40});
    if (const FrHandle confirm = FrFrameCreate(root, 0, 9, StoreConfirmPageProc, 0, nullptr))
        FrFrameSetRect(confirm, {0, 0}, {600, 400});
    // At most one of the forms a run: their country lists are long.
    const FrMsgProc forms[] = {StoreCheckoutPageProc, StoreNewAccountPageProc, StoreLoginDetailsPageProc};
    if (const u32 form = r.Byte() % 4; form && FrFrameIsValid(root))
        if (const FrHandle page = FrFrameCreate(root, 0, 9 + form, forms[form - 1], 0, nullptr))
            FrFrameSetRect(page, {0, 0}, {1024, 768});

    s_session.selectedProduct = r.Byte() % (STORE_PRODUCTS + 2);
    if (FrFrameIsValid(root))
        if (const FrHandle phone = FrFrameCreate(root, 0, 13, StorePhonePageProc, 0, nullptr))
            FrFrameSetRect(phone, {0, 0}, {1024, 768});

    for (u32 steps = 0; r.More() && steps < 128 && FrFrameIsValid(root); ++steps) {
        switch (r.Byte() % 13) {
        case 0: {
            const u32 id = kBroadcasts[r.Byte() % std::size(kBroadcasts)];
            // The session's quantity note travels as a record.
            const StoreQuantityNote note{ConstStoreGet(r.Byte() % STORE_PRODUCTS), r.Byte() % 4};
            FrMsgBroadcast(id, id == STORE_BC_QUANTITY ? reinterpret_cast<FrParam>(&note) : r.Word(), 0);
            break;
        }
        case 1: {
            // The store's own class messages with any value: the tile's
            // highlight, the marker's flag and the status line's shop.
            const FrHandle list = FrFrameGetChild(root, 2);
            const FrHandle view = list ? FrFrameGetChild(list, 0) : 0;
            const FrHandle targets[] = {FrFrameGetChild(root, 3), FrFrameGetChild(root, 5),
                                        view ? CtlViewGetExtra(view) : 0};
            const u32 which = r.Byte() % std::size(targets);
            const u32 message = which == 0 ? STORE_TILE_HIGHLIGHT : which == 1 ? STORE_MARKER_SET : STORE_STATUS_SHOW;
            if (targets[which])
                FrFrameSend(targets[which], message, r.Byte() % 4 == 0 ? r.Byte() % 4 : r.Word(), 0);
            break;
        }
        case 2: {
            const FrHandle f = Pick(root, r);
            FrMouseMsg press{r.Byte() % 5, 0, float(r.Word() % 1400) - 100, float(r.Word() % 1000) - 100, 1, 0, 0};
            if (f)
                FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
            break;
        }
        case 3: {
            const float dt = float(r.Byte()) / 256.0f;
            FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
            FrRectRelayoutPass();
            FrContentTick(dt);
            break;
        }
        case 4: {
            // A page's child reports with any code and value.
            const u32 pages[] = {0, 1, 7, 8};
            const u32 which = pages[r.Byte() % 4];
            const FrHandle page = FrFrameGetChild(root, which);
            const FrHandle child = page ? FrFrameGetChild(page, r.Byte() % 18) : 0;
            const u32 code = FR_NOTIFY_CLASS_FIRST + r.Byte() % 4;
            // A details pane's added unit travels as a record.
            // Its file id comes from the product table: never 0.
            const StoreDetailsAdded added{1 + r.Word() % 0xFFFFFF, float(r.Word() % 2000) - 500, float(r.Word() % 2000) - 500,
                                          float(r.Byte()), float(r.Byte())};
            const FrParam first = which == 7 && code == 6 ? reinterpret_cast<FrParam>(&added) : r.Byte();
            if (child)
                FrFrameNotifyParent(child, code, first, 0);
            break;
        }
        case 6: {
            // The details pane: a product of any number, a swap note, a link.
            const FrHandle details = FrFrameGetChild(root, 6);
            if (!details)
                break;
            const u32 pick = r.Byte() % 4;
            if (pick == 0) {
                FrFrameSend(details, STORE_DETAILS_SHOW, r.Byte() % 4 ? r.Byte() % 110 : r.Word(), 0);
            } else if (pick == 1) {
                StoreVariantNote note{r.Byte() % 110, r.Byte() % 4 ? r.Byte() % 110 : r.Word()};
                FrMsgBroadcast(STORE_BC_VARIANT, reinterpret_cast<FrParam>(&note), 0);
            } else if (const FrHandle child = FrFrameGetChild(details, r.Byte() % 10)) {
                FrFrameNotifyParent(child, FR_NOTIFY_CLASS_FIRST + r.Byte() % 2, r.Byte() % 5, 0);
            }
            break;
        }
        case 7: {
            // The skill list: a product of any number, names with any tag.
            const FrHandle details = FrFrameGetChild(root, 6);
            const FrHandle skills = details ? FrFrameGetChild(details, STORE_DETAILS_SKILLS) : 0;
            if (!skills)
                break;
            if (r.Byte() & 1) {
                u32 counts[2];
                FrFrameSend(skills, STORE_SKILLS_SHOW, r.Byte() % 4 ? 27 + r.Byte() % 30 : r.Word(), FrParam(counts));
            } else {
                const char16_t names[][3] = {u"", u"b", u"a", u"ab"};
                const FrTextReady ready{r.Word(), names[r.Byte() % 4]};
                FrMsgSendTop(FrHandleToRecord(skills), FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
            }
            break;
        }
        case 5: {
            // The cart through the session, and a cart row's quantity box
            // or remove button with any text.
            const u32 pick = r.Byte() % 5;
            const u32 product = r.Byte() % (STORE_PRODUCTS + 2);
            if (pick == 0) {
                StoreSessionAdd(s_session, product);
            } else if (pick == 1) {
                StoreSessionRemove(s_session, product);
            } else if (pick == 2) {
                StoreSessionSetQuantity(s_session, product, r.Byte() % 4 ? r.Byte() % 5 : r.Word());
            } else if (pick == 3) {
                StoreSessionEmpty(s_session);
            } else {
                const FrHandle bar = FrFrameGetChild(root, 8);
                const FrHandle list = bar ? FrFrameGetChild(bar, STORE_NAV_LIST) : 0;
                const FrHandle view = list ? FrFrameGetChild(list, STORE_CART_VIEW) : 0;
                const FrHandle rows = view ? CtlViewGetContent(view) : 0;
                const FrHandle row = rows ? CtlFrameListGetItem(rows, r.Byte() % 8) : 0;
                const u32 which = r.Byte() % 2 ? STORE_ROW_QUANTITY : STORE_ROW_REMOVE;
                const FrHandle child = row ? FrFrameGetChild(row, which) : 0;
                if (child) {
                    const char16_t texts[][6] = {u"", u"0", u"7", u"12x", u"99999"};
                    if (which == STORE_ROW_QUANTITY)
                        FrFrameSend(child, 72, reinterpret_cast<FrParam>(texts[r.Byte() % 5]), 0);
                    if (FrFrameIsValid(child))
                        FrFrameNotifyParent(child, 6, 0, 0);
                }
            }
            break;
        }
        case 9: {
            // The confirmation: a purchase result of any words (any currency,
            // amounts of any bits), or its buttons and summary reporting.
            const FrHandle confirm = FrFrameGetChild(root, 9);
            if (!confirm)
                break;
            if (r.Byte() & 1) {
                u32 words[9];
                for (u32& w : words)
                    w = r.Word();
                if (r.Byte() & 1)
                    words[2] %= 5;
                FrFrameSend(confirm, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(words), 0);
            } else if (const FrHandle child = FrFrameGetChild(confirm, r.Byte() % 5)) {
                FrFrameNotifyParent(child, FR_NOTIFY_CLASS_FIRST + r.Byte() % 2, r.Byte(), 0);
            }
            break;
        }
        case 10: {
            // A quote of any words and size, then time for the page's timers.
            u8 quote[sizeof(StoreQuoteRecord)] = {};
            const u32 size = r.Byte() % (sizeof quote + 1);
            for (u32 i = 0; i < size; ++i)
                quote[i] = u8(r.Byte());
            if (r.Byte() & 1)
                quote[0] = quote[1] = quote[2] = quote[3] = 0;
            const FrAppEventRecord e{GC_EVENT_STORE_23, 0, size, quote};
            FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
            FrTimerTickAll(float(r.Byte()) * 4.0f);
            break;
        }
        case 11: {
            // A form's field typed, a child's report of any code, or the
            // form's fields collected.
            const FrHandle checkout = FrFrameGetChild(root, 10);
            const FrHandle forms[] = {checkout ? FrFrameGetChild(checkout, STORE_CHECKOUT_PAYMENT) : 0,
                                      checkout ? FrFrameGetChild(checkout, STORE_CHECKOUT_BILLING) : 0, checkout,
                                      FrFrameGetChild(root, 11), FrFrameGetChild(root, 12)};
            const FrHandle form = forms[r.Byte() % std::size(forms)];
            const FrHandle child = form ? FrFrameGetChild(form, r.Byte() % 28) : 0;
            const u32 pick = r.Byte() % 4;
            if (pick == 0 && child) {
                const char16_t texts[][24] = {u"", u"a", u"12345678901", u"x@y.z", u"+1 (555) 123-4567 ext"};
                // Only the forms' edit boxes take text.
                const FrHandle edit = FrFrameGetChild(child, UI_LEDIT_EDIT);
                if (edit && FrFrameHasProc(edit, CtlEditProc)) {
                    CtlEditSetText(edit, texts[r.Byte() % 5]);
                    if (FrFrameIsValid(edit))
                        FrFrameNotifyParent(edit, 6, 0, 0);
                }
            } else if (pick == 1 && child) {
                FrFrameNotifyParent(child, FR_NOTIFY_CLASS_FIRST + r.Byte() % 4, r.Byte() % 4 ? r.Byte() % 20 : r.Word(), 0);
            } else if (pick == 2 && form) {
                static u8 record[sizeof(StorePurchaseRecord)];
                std::memset(record, 0, sizeof record);
                FrFrameSend(form, r.Byte() % 2 ? STORE_PAGE_MSG_64 : STORE_PAY_MSG_WRITE, reinterpret_cast<FrParam>(record),
                            0);
            } else {
                FrMsgBroadcast(STORE_BC_PAYMENT_RESULT, r.Byte() % 2, 0);
            }
            break;
        }
        case 12: {
            // The phone page: a details record of any bytes (any currency,
            // keywords without terminators), a new start, a tile pressed, a
            // code typed and sent, a link, or time for its springs.
            const FrHandle phone = FrFrameGetChild(root, 13);
            if (!phone)
                break;
            const FrHandle panel = FrFrameGetChild(phone, STORE_PHONE_PANEL0 + r.Byte() % 2);
            switch (r.Byte() % 6) {
            case 0: {
                u8 record[sizeof(GcStore22Result)] = {};
                const u32 size = r.Byte() % (sizeof record + 1);
                for (u32 i = 0; i < size; ++i)
                    record[i] = u8(r.Byte());
                if (r.Byte() & 1)
                    record[0] = record[1] = record[2] = record[3] = 0;
                const FrAppEventRecord e{GC_EVENT_STORE_22, 0, size, record};
                FrMsgBroadcastInternal(FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
                break;
            }
            case 1:
                s_session.selectedProduct = r.Byte() % (STORE_PRODUCTS + 2);
                FrMsgBroadcast(STORE_BC_PHONE, s_session.selectedProduct, 0);
                break;
            case 2:
                if (const FrHandle tile = FrFrameGetChild(phone, r.Byte() % 2))
                    FrFrameNotifyParent(tile, 6 + r.Byte() % 2, 0, 0);
                break;
            case 3:
                if (const FrHandle edit = panel ? FrFrameGetChild(panel, STORE_PHONE_CODE) : 0) {
                    const char16_t texts[][24] = {u"", u"1", u"12345678901234567890123"};
                    CtlEditSetText(edit, texts[r.Byte() % 3]);
                    if (FrFrameIsValid(edit))
                        FrFrameNotifyParent(edit, 6, 0, 0);
                }
                break;
            case 4: {
                // Links only for products of the region table: any other is
                // the caller's fault.
                const u32 ids[] = {STORE_PHONE_SEND, STORE_PHONE_HOW_LINK, STORE_PHONE_PRIVACY, STORE_PHONE_SUPPORT,
                                   STORE_PHONE_TERMS};
                const u32 id = ids[r.Byte() % std::size(ids)];
                const bool link = id != STORE_PHONE_SEND && id != STORE_PHONE_HOW_LINK;
                if (const FrHandle c = panel ? FrFrameGetChild(panel, id) : 0)
                    if (!link || StorePhoneHasRegion(s_session.selectedProduct))
                        FrFrameNotifyParent(c, id == STORE_PHONE_SEND ? 6 : 7, 0, 0);
                break;
            }
            default: {
                const FrTickRecord t{float(r.Byte()) / 64.0f, 0};
                FrMsgSendTop(FrHandleToRecord(phone), FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
                if (const FrHandle how = panel ? FrFrameGetChild(panel, STORE_PHONE_HOW) : 0)
                    if (const FrHandle ok = FrFrameGetChild(how, 14))
                        FrFrameNotifyParent(ok, 6, 0, 0);
                break;
            }
            }
            break;
        }
        default: {
            if (r.Byte() & 1) {
                s_session.cart.push_back({ConstStoreGet(r.Byte() % STORE_PRODUCTS), r.Byte() % 3});
                FrMsgBroadcast(STORE_BC_ADDED, 0, 0);
            } else if (!s_session.cart.empty()) {
                s_session.cart.pop_back();
                FrMsgBroadcast(STORE_BC_REMOVED, 0xFFFFFFFF, 0);
            }
            break;
        }
        }
        // The list shows the products of one shop only.
        const FrHandle list = FrFrameGetChild(root, 2);
        const FrHandle view = list ? FrFrameGetChild(list, 0) : 0;
        const FrHandle items = view ? CtlViewGetContent(view) : 0;
        u32 shop = ~0u;
        FrHandle item = 0;
        u32 id = 0;
        if (items)
            CtlFrameListGetRelative(items, CTL_FRAMELIST_FIRST, 0, &item, &id);
        for (u32 n = 0; item && n < 200; ++n) {
            FuzzCheck(id < STORE_PRODUCTS);
            const u32 group = StoreRecordGroup(ConstStoreGet(id));
            FuzzCheck(shop == ~0u || group == shop);
            shop = group;
            const u32 at = id;
            item = 0;
            CtlFrameListGetRelative(items, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
    }
    loginfuzz::Close(root);
    StoreFileClear();
    return 0;
}
