// A live hero unlock page fed random hero lists (ids of any size, repeats,
// professions beyond the table, broken lists), or a live item unlock page
// fed random item lists (categories and professions of any value) and
// replacements, with answers of any kind, point changes, category buttons,
// selections and clicks in any order: nothing may crash or assert; one
// request at a time.
#include <string>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliText.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

// Lives at namespace scope because loginfuzz::Start receives its address.
const UiLoginOps kVnHeroLoginQuiet = loginfuzz::QuietOps();

// The balance behind the points hooks. It is always a multiple of 100, from 0 to 25500, because
// one input byte sets it.
u32 s_points = 0;
u32 s_requests = 0;
// s_pending is the harness's own record that a request is out: the request hooks set it and a
// matching answer clears it. s_twice latches when a request arrives while one is still out, and
// the step loops check it after each step.
bool s_twice = false, s_pending = false;

u32 NoDoll(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

// The page's view of the character client. A null composite stands for every figure, so the
// release hook has nothing to do.
const VnUnlockHeroOps kOps = {
    [] { return s_points; },
    [](u32 code) {
        // The old s_pending has to be folded into s_twice before it is set, otherwise the first
        // request would already count as a second one.
        s_twice |= s_pending;
        s_pending = true;
        ++s_requests;
        // A request code holds the service kind in its top byte and the hero in the low 24 bits:
        // 14 << 24 | 3 asks for hero 3. A hero at or beyond the table must never get this far.
        FuzzCheck(code >> 24 == VN_SERVICE_UNLOCK_HERO && (code & 0xFFFFFF) < VN_HERO_TABLE);
    },
    NoDoll,
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) {},
};

// Delivers an event record straight to the page's own frame instead of broadcasting it. The
// record's address goes in the first parameter and the second is 0.
void Send(FrHandle page, u32 id, const void* record) {
    FrMsgSendTop(FrHandleToRecord(page), id, reinterpret_cast<FrParam>(record), 0);
}

// Items 1-31: cost, type, category and profession change with the input.
u32 s_cost[32] = {}, s_type[32] = {}, s_category[32] = {}, s_profession[32] = {};
// Guards the 32-entry tables above. Item 0 and ids from 32 up are unknown, and since the steps
// make ids up to 39, a hook has to ask this before indexing.
bool Known(u32 item) { return item && item < 32; }
// Fixed answers, except that the first hook tells known items (1) from unknown ones (0). The name
// and detail texts are the same for each item.
const VnItemOps kItems = {
    [](u32 item) { return Known(item) ? 1u : 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
// Only the transaction hook matters here; the others return constants. It keeps the same pending
// record as the hero request hook, in the same order.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 1u; },
    [] { return 0u; },
    [](u32 kind, u32, u32, const u32*, const u32*, u32, u32 taken, const u32* items, const u32*) {
        s_twice |= s_pending;
        s_pending = true;
        // The order of the conditions matters: items[0] is read only once exactly one item is
        // taken, and the cost only once that item is known to lie inside the table. An item
        // costing 0 must not be requested.
        FuzzCheck(kind == VN_SERVICE_UNLOCK_ITEM && taken == 1 && Known(items[0]) && s_cost[items[0]]);
    },
    [](u32) {},
};
// Unknown items get fixed answers of their own, so the page is also tried with ids that have no
// table entry, without the hooks reading past the arrays.
const VnUnlockItemOps kItemOps = {
    [](u32 item) { return Known(item) ? s_cost[item] : 0u; },
    [](u32 item) { return Known(item) ? s_type[item] : 0xFFFFFFFFu; },
    [](u32 item) { return Known(item) ? s_category[item] : 46u; },
    [](u32 item) { return Known(item) ? s_profession[item] : 11u; },
    [] { return 3u; },
    [](u32, u32 mask) { return TextId(mask == 0x10000 ? 704 : 100267); },
    [](u32 code) { FuzzCheck(code >> 24 == VN_SERVICE_UNLOCK_ITEM); },
};

// Walks from the page through the list view and its content to one group's inner list. A missing
// link anywhere gives 0, so callers can pass group numbers that do not exist.
FrHandle Inner(FrHandle page, u32 group) {
    const FrHandle view = FrFrameGetChild(page, VN_UITEM_LIST);
    const FrHandle list = view ? CtlViewGetContent(view) : 0;
    const FrHandle g = list ? CtlFrameListGetItem(list, group) : 0;
    return g ? FrFrameGetChild(g, VN_UGROUP_LIST) : 0;
}

// The item unlock page's steps.
void ItemSteps(FrHandle page, Reader& r) {
    // Ends when the input runs out, when the page is gone, or after 64 steps, which bounds the
    // time a long input can take.
    for (u32 steps = 0; r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        switch (r.Byte() % 7) {
        case 0: {
            u32 items[12];
            const u32 n = r.Byte() % 13;
            for (u32 i = 0; i < n; ++i)
                items[i] = r.Byte() % 40;
            // Braced initialisers are evaluated left to right, so the same input always gives the
            // same event. When n is not 0, one byte value in eight replaces the array by null
            // while the count stays, which makes a broken list. Only the first n entries of items
            // are filled.
            const ListEvent e{r.Byte() & 1 ? VN_SERVICE_UNLOCK_ITEM : r.Byte() % 17, n, n && (r.Byte() & 7) ? items : nullptr};
            Send(page, VN_EVENT_ITEMS, &e);
            break;
        }
        case 1: {
            // One byte value in eight sends the hero kind, 14, which the item page has to tell
            // apart from its own. Both item ids run to 39 and so may be unknown.
            const VnReplacedRecord e{r.Byte() & 7 ? VN_SERVICE_UNLOCK_ITEM : 14u, r.Byte() % 40, r.Byte() % 40};
            Send(page, VN_EVENT_REPLACED, &e);
            break;
        }
        case 2: {
            const u32 item = r.Byte() % 32;
            if (Known(item)) {
                // Half of the byte values make the item free, the others cost 0 to 2550. No event
                // goes out, so the hooks start to answer differently while the page still shows
                // what it read before.
                s_cost[item] = r.Byte() & 1 ? r.Byte() * 10u : 0;
                s_category[item] = r.Byte() % 48;
                s_profession[item] = r.Byte() % 16;
            }
            break;
        }
        case 3: {
            const u32 group = r.Byte() % 11, item = r.Byte() % 40;
            // Rows are used only in a shown group and only where they exist, as a player could. A
            // hidden group or an absent row falls through to toggling that group's header.
            if (const FrHandle inner = Inner(page, group); inner && FrFrameIsShown(inner) && CtlFrameListGetItem(inner, item)) {
                // An odd byte selects the row. An even one sends the parent notification 8, the
                // double click, whether or not the row was selected first.
                if (r.Byte() & 1)
                    CtlFrameListSelect(inner, item);
                else
                    FrFrameNotifyParent(CtlFrameListGetItem(inner, item), 8, 0, 0);
            } else if (const FrHandle g = Inner(page, group)) {
                // A header toggled.
                if (const FrHandle header = FrFrameGetChild(FrFrameGetParent(g), VN_UGROUP_HEADER))
                    FrFrameNotifyParent(header, 6, r.Byte() & 1, 0);
            }
            break;
        }
        case 4: {
            const u32 id = VN_UITEM_CATEGORY_FIRST + r.Byte() % 14;  // Unlock and Cancel beyond the row
            // The first ids past the category row stand for two fixed children: 21 becomes child 1
            // and anything higher child 2.
            const FrHandle b = FrFrameGetChild(page, id <= VN_UITEM_CATEGORY_LAST ? id : id == 21 ? 1u : 2u);
            // The click is sent straight to the button, so the harness itself has to leave out
            // missing, hidden and disabled ones that no player could press.
            if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
                FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        }
        case 5: {
            const u32 kind = r.Byte() & 1 ? VN_SERVICE_UNLOCK_ITEM : r.Byte() % 17;
            const u32 rec[2] = {kind, r.Byte() % 21};
            // Read before the answer is delivered: if nothing was out, a request raised while the
            // page handles the answer must stay recorded as pending.
            const bool wasPending = s_pending;
            Send(page, r.Byte() & 1 ? VN_EVENT_DONE : VN_EVENT_FAILED, rec);
            // Only an answer of the page's own kind ends its request. Success and failure both do.
            if (kind == VN_SERVICE_UNLOCK_ITEM && wasPending)
                s_pending = false;
            break;
        }
        default:
            // The balance changes before the counter event goes out, so a page that asks on the
            // event reads the new value.
            s_points = r.Byte() * 100u;
            FrMsgSendTop(FrHandleToRecord(page), PROGRESS_EVENT_COUNTER, 11, 0);
            break;
        }
        // The step may have closed the page, and the second check below sends it a message.
        if (!FrFrameIsValid(page))
            break;
        FuzzCheck(!s_twice);
        // The page's own idea of a pending request must agree with the harness after each step,
        // not only at the end.
        FuzzCheck((FrFrameSend(page, VN_UITEM_GET_PENDING, 0, 0) != 0) == s_pending);
    }
}

u32 OwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

}  // namespace

// The seeds contain zero bytes, which would end a plain C string early, so each is built with its
// length of 26 given.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Points 25500; a list of heroes 3, 5 (unlocked) and 200; select 3,
    // unlock, success; select 5; a failure; a double click.
    // The item unlock page (an odd points byte): category 27, a list of six
    // items, select in group 3, unlock, a replacement, success.
    seeds->push_back(std::string("\x01\x20\x04\x01\x00\x04\x03\x0f\x1b\x04\x01\x01\x03\x03\x03\x01\x04\x0c"
                                 "\x01\x01\x03\x0f\x05\x01\x00\x01",
                                 26));
    seeds->push_back(std::string("\xff\x00\x03\x03\x02\x00\x05\x04\x02\xc8\x01\x02\x01\x03\x02\x00\x03\x0e\x00"
                                 "\x01\x05\x03\x0e\x05\x05\x06",
                                 26));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a function static runs once per process, so later inputs reuse the
    // started kit and the installed hooks. The hook tables are namespace constants and outlast it.
    static bool once = [] {
        loginfuzz::Start(&kVnHeroLoginQuiet);
        VnUnlockHeroSetOps(&kOps);
        VnItemSetOps(&kItems);
        VnMerchantSetOps(&kMerchant);
        VnUnlockItemSetOps(&kItemOps);
        VnRewardSetPointsSource([] { return s_points; });
        return true;
    }();
    (void)once;
    Reader r{data, size};
    // Inputs share one process, so whatever the previous one left has to be cleared for a failure
    // to repeat from its input alone.
    s_pending = s_twice = false;
    s_requests = 0;
    s_points = r.Byte() * 100u;
    const FrHandle owner = FrFrameCreate(0, 0, 72, OwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    // The first byte sets the balance and also picks the page: 1 gives 100, remainder 100, the
    // item page; 2 gives 200, remainder 0, the hero page.
    if (s_points % 200 == 100) {
        // Refilled for each input because the steps rewrite the tables. Item 20, for example,
        // costs 100 and gets type 3, category 20 and profession 8, while items 1, 4, 7 and so on
        // are free.
        for (u32 i = 0; i < 32; ++i) {
            s_cost[i] = i % 3 == 1 ? 0 : i * 5;
            s_type[i] = i % 5 ? 8 : 3;
            s_category[i] = i % 4 ? 0 : i;
            s_profession[i] = i % 12;
        }
        const VnServiceOffer items{VN_SERVICE_UNLOCK_ITEM, 40, 0, 1};
        const FrHandle page = FrFrameCreate(owner, 0, 0, VnUnlockItemProc, reinterpret_cast<FrParam>(&items), nullptr);
        if (page) {
            // The height runs from 150 to 660, so the layout is also tried where there is little
            // room.
            FrFrameSetRect(page, {0, 0}, {640.0f, 150.0f + 2 * r.Byte()});
            ItemSteps(page, r);
        }
        // Reached even if the page could not be created, so the owner never outlives its input.
        loginfuzz::Close(owner);
        return 0;
    }
    const VnServiceOffer offer{VN_SERVICE_UNLOCK_HERO, 40, 0, 1};
    const FrHandle page = FrFrameCreate(owner, 0, 0, VnUnlockHeroProc, reinterpret_cast<FrParam>(&offer), nullptr);
    // Widths from 300 to 555 and heights from 100 to 610.
    if (page)
        FrFrameSetRect(page, {0, 0}, {300.0f + r.Byte(), 100.0f + 2 * r.Byte()});
    for (u32 steps = 0; page && r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        const u32 op = r.Byte() % 6;
        switch (op) {
        case 0: {
            // Up to eight heroes: ids near the table's end and far beyond it.
            HeroData heroes[8] = {};
            // 0 to 8, which just fits the array.
            const u32 n = r.Byte() % 9;
            for (u32 i = 0; i < n; ++i) {
                const u32 b = r.Byte();
                // Bytes below 200 give ids 0 to 39, so repeats are likely. The rest give 60000 to
                // 76500, which would make a set indexed by hero grow hugely if the id were not
                // checked first.
                heroes[i].hero = b < 200 ? b % 40 : b * 300u;
                heroes[i].primary = r.Byte() % 16;
                heroes[i].flags = r.Byte() & 3;
            }
            // The kind can be anything from 0 to 16, and only 14 is the page's own. As with items,
            // a list may have a count but a null array.
            const HeroListEvent e{r.Byte() % 17, n, n && (r.Byte() & 7) ? heroes : nullptr};
            Send(page, VN_EVENT_HEROES, &e);
            break;
        }
        case 1: {
            const u32 hero = r.Byte() % 40;
            const FrHandle list = FrFrameGetChild(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_VIEW);
            const FrHandle content = list ? CtlViewGetContent(list) : 0;
            // Hero 39 is set aside to mean clearing the selection. Other ids are selected only if
            // they have a row.
            if (content && hero == 39)
                CtlFrameListClearSelection(content);
            else if (content && CtlFrameListGetItem(content, hero))
                CtlFrameListSelect(content, hero);
            break;
        }
        case 2: {
            const u32 kind = r.Byte() & 1 ? VN_SERVICE_UNLOCK_HERO : r.Byte() % 17;
            const u32 rec[2] = {kind, r.Byte() % 21};
            const bool done = r.Byte() & 1;
            // Sampled before the answer is delivered, for the same reason as on the item page.
            const bool wasPending = s_pending;
            Send(page, done ? VN_EVENT_DONE : VN_EVENT_FAILED, rec);
            if (kind == VN_SERVICE_UNLOCK_HERO && wasPending)
                s_pending = false;
            break;
        }
        case 3:
            s_points = r.Byte() * 100u;
            // Counter 11 is the one the page follows. With 13 the balance has moved but the page
            // is not told, so it goes on with the old one.
            FrMsgSendTop(FrHandleToRecord(page), PROGRESS_EVENT_COUNTER, r.Byte() & 1 ? 11 : 13, 0);
            break;
        case 4: {
            const FrHandle b = FrFrameGetChild(page, r.Byte() & 1 ? VN_HERO_BUTTON : VN_HERO_CANCEL);
            if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
                FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        }
        default: {
            // A double click on a row.
            const FrHandle list = FrFrameGetChild(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_VIEW);
            const FrHandle content = list ? CtlViewGetContent(list) : 0;
            // The row need not be the selected one, so a double click can come with another hero
            // selected or none.
            if (const FrHandle row = content ? CtlFrameListGetItem(content, r.Byte() % 40) : 0)
                FrFrameNotifyParent(row, 8, 0, 0);
            break;
        }
        }
        if (!FrFrameIsValid(page))
            break;
        FuzzCheck(!s_twice);
        VnUnlockHeroState st{};
        FrFrameSend(page, VN_HERO_GET_STATE, 0, reinterpret_cast<FrParam>(&st));
        // The page stores the pending hero plus one, so hero 0 still counts as pending and 0 means
        // none.
        FuzzCheck((st.pending != 0) == s_pending);
        // The unlocked set is either empty or exactly one chunk. An id beyond the table that got
        // through would need more words and fail here.
        FuzzCheck(st.unlockedWords % VN_HERO_CHUNK_WORDS == 0 && st.unlockedWords <= VN_HERO_CHUNK_WORDS);
    }
    loginfuzz::Close(owner);
    return 0;
}
