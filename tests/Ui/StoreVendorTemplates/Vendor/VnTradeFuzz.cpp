// A live trader page (sell or buy) fed quotes, price lists, failure codes,
// answers, item and gold events, clicks on what is offered, selections and
// tab changes in any order: nothing may crash or assert, and after each
// step at most one quote is outstanding, none while the page is idle.
#include <string>
#include <vector>

#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

// Turns the input bytes into a sell or buy trader page and up to 64 steps of events, clicks and
// selections on it. The functions given to the page track the life of a quote in s_open: asking
// sets it, cancelling or trading clears it. The loop compares that flag with the state the page
// reports after each step, and once more when the page is closed. The tables are installed once
// per process, while stacks, gold and flags are reset for each input so that a run does not depend
// on earlier ones.
const UiLoginOps kVnTradeLoginQuiet = loginfuzz::QuietOps();

// Items 1-8, in bag 0; their stacks and the gold change with the input.
u32 s_stack[9] = {};
u32 s_gold = 0;
// The recorder: whether a quote is outstanding, and a second one asked.
bool s_open = false, s_twice = false;

// Ids 1 to 8 exist here, while the steps draw ids from 0 to 9, so the page also hears of items it
// cannot find.
const VnInventoryOps kVnTradeInventory = {
    [] { return 5u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        if (bag == 0)
            for (u32 i = 1; i <= 8; ++i)
                ids->Push(i);
    },
    [](u32) { return 0u; },
    [](u32 item) { return item && item <= 8 ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32) { return 1u; },
    [](u32, u32) {},
};
const VnItemOps kVnTradeItems = {
    [](u32 item) { return item && item <= 8 ? 1u : 0u; },
    [](u32) { return 1u; },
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
// Odd ids stack and even ones do not. The bound on the id keeps s_stack within its nine entries. A
// trade uses up the quote, so it clears s_open just as a cancel does.
const VnMerchantOps kVnTradeMerchant = {
    [](u32) { return 0u; },
    [](u32 item) { return item & 1 ? VN_MERCHANT_STACKABLE : 0u; },
    [](u32 item) { return item && item <= 8 ? s_stack[item] : 0u; },
    [] { return s_gold; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) { s_open = false; },
    [](u32) {},
};
// A call with check set is not a request for a quote and leaves the record alone.
const VnTradeOps kVnTradeOps = {
    [](u32, u32 check, u32, const u32*, u32, const u32*) {
        if (check)
            return;
        // Reads s_open before the next line sets it. The |= keeps a second open quote on record
        // even if a cancel follows within the same step.
        s_twice |= s_open;
        s_open = true;
    },
    [](u32) { s_open = false; },
    [](u32 item) { return item % 3 ? 14u : 31u; },
    [](u32) { return 0u; },
    [](u32) { return 14u; },
    [](u32) { return 46u; },
    [](u32 item) { return item % 12; },
    [] { return 3u; },
};

u32 VnTradeOwnerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}

void VnTradeClick(FrHandle page, u32 id) {
    const FrHandle b = FrFrameGetChild(page, id);
    // Only what the page offers: the buttons are shown in their states.
    if (b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
}

}  // namespace

// The lengths are passed explicitly because the seeds contain zero bytes, at which a string built
// from the bare literal would end.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Sell: select item 2, ask, the quote, sell, success. Buy: a list of
    // two goods, select, ask, the quote, buy, failure 10.
    seeds->push_back(std::string("\x00\x0a\x05\x02\x04\x00\x05\x02\x03\x02\x00\x03\x04\x03\x03\x0d", 16));
    seeds->push_back(
        std::string("\x01\x03\x01\x0c\x02\x02\x05\x05\x01\x05\x06\x02\x04\x00\x05\x02\x03\x02\x00\x03\x02\x0c\x0a", 23));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a function's static runs on the first call alone, so start-up and the
    // tables are not repeated for each input.
    static bool once = [] {
        loginfuzz::Start(&kVnTradeLoginQuiet);
        VnInventorySetOps(&kVnTradeInventory);
        VnItemSetOps(&kVnTradeItems);
        VnMerchantSetOps(&kVnTradeMerchant);
        VnTradeSetOps(&kVnTradeOps);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    s_open = s_twice = false;
    s_gold = 100;
    for (u32 i = 0; i <= 8; ++i)
        s_stack[i] = i;
    const bool sell = (r.Byte() & 1) == 0;
    const u32 kind = sell ? VN_SERVICE_TRADE_SELL : VN_SERVICE_TRADE_BUY;
    DialogueAnyEvent offer{};
    offer.words.h = {kind, 40, 0, 1};
    // Both bytes are read for a sell page as well, so the steps begin at the fourth byte for
    // either kind.
    offer.words.words[0] = r.Byte() & 1 ? VN_TBUY_WITH_PROFESSIONS : 14;
    offer.words.words[1] = r.Byte() % 4;  // 0 included
    const FrHandle owner = FrFrameCreate(0, 0, 72, VnTradeOwnerProc, 0, nullptr);
    if (!owner)
        return 0;
    const FrHandle page =
        FrFrameCreate(owner, 0, 0, sell ? VnTradeSellProc : VnTradeBuyProc, reinterpret_cast<FrParam>(&offer.h), nullptr);
    const u32 idle = sell ? u32(VN_TSELL_IDLE) : u32(VN_TBUY_IDLE);
    // A step may destroy the page, for instance by the exit button, so its handle is tested before
    // each use. The limit of 64 keeps long inputs from running on.
    for (u32 steps = 0; page && r.More() && steps < 64 && FrFrameIsValid(page); ++steps) {
        const u32 op = r.Byte() % 10;
        const u32 item = r.Byte() % 10;
        switch (op) {
        case 0: {
            // The item need not be the selected one or the one a quote was asked for; the page has
            // to cope with an answer that does not fit.
            const VnQuoteRecord q{item, r.Byte() * 100u};
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_QUOTE, reinterpret_cast<FrParam>(&q), 0);
            break;
        }
        case 1: {
            // Up to eight goods of any id 0-9 with their prices, of a kind.
            u32 items[8], prices[8];
            // The remainder by 9 gives 0 to 8, which fits the arrays and includes the empty list.
            // The same id may occur more than once.
            const u32 n = r.Byte() % 9;
            for (u32 i = 0; i < n; ++i) {
                items[i] = r.Byte() % 10;
                prices[i] = r.Byte();
            }
            // An odd item byte makes the kind match the page. Otherwise it is drawn from 0 to 16,
            // so lists meant for other services arrive too.
            const ListsEvent e{item & 1 ? kind : r.Byte() % 17, n, items, prices};
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_PRICES, reinterpret_cast<FrParam>(&e), 0);
            break;
        }
        case 2: {
            const u32 codes[] = {10, 15, 0, 255};
            const u32 rec[2] = {item & 1 ? kind : r.Byte() % 17, codes[r.Byte() % 4]};
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_FAILED, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 3: {
            const u32 rec[2] = {item & 1 ? kind : r.Byte() % 17, 0};
            FrMsgSendTop(FrHandleToRecord(page), VN_EVENT_DONE, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        case 4: {
            // The stack shrinks or the item leaves.
            if (item && item <= 8)
                s_stack[item] = r.Byte() % 12;
            if (r.Byte() & 1) {
                // The removal record carries the item id in its second word, the change record in
                // its first.
                const u32 rec[4] = {5, item, 0, 0};
                FrMsgSendTop(FrHandleToRecord(page), ITCLI_EVENT_ITEM_REMOVED, reinterpret_cast<FrParam>(rec), 0);
            } else {
                const u32 rec[1] = {item};
                FrMsgSendTop(FrHandleToRecord(page), ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(rec), 0);
            }
            break;
        }
        case 5: {
            const u32 sellIds[] = {VN_TSELL_QUOTE, VN_TSELL_SELL, VN_TSELL_EXIT};
            const u32 buyIds[] = {VN_TBUY_QUOTE, VN_TBUY_BUY, VN_TBUY_EXIT};
            VnTradeClick(page, sell ? sellIds[item % 3] : buyIds[item % 3]);
            break;
        }
        case 6:
            if (sell) {
                // Each level may be absent, so each lookup depends on the one before it. A missing
                // entry makes the step do nothing.
                const FrHandle pane = FrFrameGetChild(page, VN_TSELL_INVENTORY);
                const FrHandle view = pane ? FrFrameGetChild(pane, VN_INVENTORY_LIST) : 0;
                const FrHandle outer = view ? CtlViewGetContent(view) : 0;
                const FrHandle list = outer ? CtlFrameListGetItem(outer, VnInventoryListId(0, 7)) : 0;
                if (const FrHandle e = list ? CtlFrameListGetItem(list, item) : 0)
                    FrFrameNotifyParent(e, 7, 0, 0);
            } else if (const FrHandle view = FrFrameGetChild(page, VN_TBUY_LIST)) {
                // Rows that the list currently hides are passed over, as a player could not select
                // them.
                if (const FrHandle list = CtlViewGetContent(view); list && CtlFrameListGetItem(list, item) &&
                                                                   CtlFrameListIsItemShown(list, item))
                    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, item, 0);
            }
            break;
        case 7:
            FrFrameSend(page, 64, 0, 0);
            break;
        case 8: {
            // Set before the event, so the gold in the record and the gold the page can ask for
            // agree.
            s_gold = r.Byte() * 100u;
            const u32 rec[2] = {5, s_gold};
            FrMsgSendTop(FrHandleToRecord(page), ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(rec), 0);
            break;
        }
        default:
            if (const FrHandle b = FrFrameGetChild(page, VN_TBUY_PROFESSION_FIRST + item % 11))
                FrFrameNotifyParent(b, CTL_BTN_CHECKED, 0, 0);
            break;
        }
        // The state can be asked of a live page only, so a step that closed it leaves the loop
        // before the checks.
        if (!FrFrameIsValid(page))
            break;
        FuzzCheck(!s_twice);
        // An idle page must have no open quote; in another state the quote may be open or already
        // settled.
        FuzzCheck(FrFrameSend(page, VN_TRADE_GET_STATE, 0, 0) != idle || !s_open);
    }
    // Closing drops a quote still asked for or shown.
    loginfuzz::Close(owner);
    // Closing has to go through the cancel function, the one way besides a trade to clear s_open.
    // A page destroyed without cancelling its quote fails here.
    FuzzCheck(!s_open);
    return 0;
}
