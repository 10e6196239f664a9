// The trader sell page: the inventory with the trader's price beside each
// item of its category, a quote for the selected item and the sale.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"

namespace {

constexpr TextId kVnTsExitText = 967, kVnTsQuoteText = 1057, kVnTsSellText = 1045, kVnTsHelp = 1058, kVnTsHelpQuote = 1059;
// This is a starting reservation for m_queue, not a limit; a longer inventory makes the vector
// grow.
constexpr u32 kVnTsQueueCapacity = 32;

// Reads one 32-bit word of an event record by copying its bytes. A null record gives 0, which the
// item handlers treat as no item. The index is not checked, so the caller must know the record is
// long enough.
u32 VnTsWord(FrParam record, u32 index) {
    u32 v = 0;
    if (record)
        std::memcpy(&v, reinterpret_cast<const u32*>(record) + index, sizeof v);
    return v;
}

// The offer's words 5 and 6; the character client hands it over zeroed to
// the size of the largest dialogue event.
void VnTradeOfferWords(FrParam attach, u32* category, u32* unit) {
    // The attach parameter points to a slot that holds the offer's address, hence the two
    // dereferences. Neither pointer is tested, so both must be set.
    const auto* offer = reinterpret_cast<const DialogueWordsEvent*>(*reinterpret_cast<const FrParam*>(attach));
    *category = offer->words[0];
    *unit = offer->words[1];
    if (*unit == 0) {
        // The server's unit divides stacks: none traded is taken as one.
        LogPrintfA(2, "VnTrade: offer of kind %u with a trade unit of 0, taken as 1", offer->h.kind);
        *unit = 1;
    }
}

// The item pane gets this as its filter in Build, with the page's category as the parameter.
// Category 10 with type 10 reads mod590, and category 257 with type 8 reads mod603. Where a
// modifier is not read, the constant 14 or 46 stands in its place.
u32 VnTradeSellFilter(u32 item, FrParam category) {
    const VnTradeOps& ops = VnTradeUse();
    const u32 type = ops.type(item);
    const u32 c = u32(category);
    // Modifiers are read only where the category asks for them.
    const bool eligible = (c == 10 && type == 10)    ? VnTradeEligible(c, type, ops.flags(item), ops.mod590(item), 46)
                          : (c == 257 && type == 8) ? VnTradeEligible(c, type, ops.flags(item), 14, ops.mod603(item))
                                                    : VnTradeEligible(c, type, ops.flags(item), 14, 46);
    // The result is inverted: 0 for an eligible item and 1 for any other.
    return eligible ? 0 : 1;
}

// The page runs as a state machine. It starts in BUILDING, and Reset at the end of OnAttach makes
// it IDLE. RequestQuote moves it to REQUESTED, OnQuote to RECEIVED and Sell to SELLING; Reset
// brings it back to IDLE from any of these. Each server answer is checked against the state, so
// one that comes after a reset is dropped.
class VnTradeSell : public UiCtlBase {
public:
    // The offer's words must be read before Build, because the pane is created with m_category and
    // each item it reports is given m_unit. If the frame goes away on the way, the method returns
    // with the state still BUILDING.
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_TRADE_SELL);
        VnTradeOfferWords(w, &m_category, &m_unit);
        m_queue.reserve(kVnTsQueueCapacity);
        const FrHandle f = Frame();
        if (!Build())
            return;
        FrFrameApplyForm(f, u"VnTradeSell");
        if (!FrFrameIsValid(f))
            return;
        // Build only collected the item ids, so the price requests for all of them go out here in
        // batches. Reset then ends the BUILDING state.
        Flush();
        Reset();
        for (const u32 e : {VN_EVENT_FAILED, VN_EVENT_PRICES, VN_EVENT_DONE, VN_EVENT_QUOTE, u32(ITCLI_EVENT_ITEM_REMOVED),
                            u32(ITCLI_EVENT_ITEM_CHANGED)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }
    // A sale already sent is not cancelled here; only a requested or received quote is.
    void OnDetach() override {
        // Step 12: closing drops the quote.
        if (m_state == VN_TSELL_REQUESTED || m_state == VN_TSELL_RECEIVED)
            VnTradeUse().cancel(VN_SERVICE_TRADE_SELL);
        m_state = VN_TSELL_IDLE;
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_TSELL_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_TSELL_QUOTE:
            if (n->code == CTL_BTN_CLICKED)
                RequestQuote();
            break;
        case VN_TSELL_SELL:
            if (n->code == CTL_BTN_CLICKED)
                Sell();
            break;
        // For an added item, first is the item id itself. For a selection it is a pointer to the
        // id, and null means that nothing is selected, passed on as 0.
        case VN_TSELL_INVENTORY:
            if (n->code == VN_INVENTORY_ADDED)
                Added(u32(n->first));
            else if (n->code == VN_INVENTORY_SELECTION)
                Selected(n->first ? *reinterpret_cast<const u32*>(n->first) : 0);
            break;
        default:
            break;
        }
    }

    void OnTabChanged(FrParam) { Reset(); }

    // Word 0 is the item and word 1 its price. The answer counts only while a quote is awaited for
    // that same item, so a late one for an earlier selection changes nothing.
    void OnQuote(FrParam r) {
        const u32 item = VnTsWord(r, 0);
        if (m_state != VN_TSELL_REQUESTED || !item || item != m_item)
            return;
        m_price = VnTsWord(r, 1);
        m_state = VN_TSELL_RECEIVED;
        // The item id is the fallback; if the inventory has an entry for the item, that entry may
        // replace it with the id to be drawn.
        u32 shown = item;
        if (const FrHandle entry = Entry(item))
            FrFrameSend(entry, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&shown), 0);
        if (const FrHandle detail = Child(VN_TSELL_DETAIL)) {
            const u32 record[1] = {shown};
            // The item is set first, then its quantity, unit and price, and the detail is shown
            // last, when it is filled in. Any send can end the detail frame, so its handle is
            // tested again before each further use.
            FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
            if (FrFrameIsValid(detail))
                FrFrameSend(detail, VN_ITEM_SET_QUANTITY, m_unit, 0);
            if (FrFrameIsValid(detail))
                FrFrameSend(detail, VN_TRADE_ENTRY_UNIT, m_unit, 0);
            if (FrFrameIsValid(detail))
                FrFrameSend(detail, VN_TRADE_ENTRY_PRICE, m_price, 0);
            if (FrFrameIsValid(detail))
                FrFrameShow(detail, 1);
        }
        Enable(VN_TSELL_HELP_QUOTE, false);
        Show(VN_TSELL_SELL, true);
    }

    void OnDone(FrParam r) {
        if (m_state != VN_TSELL_SELLING || !VnServiceAnswerIsFor(r, VN_SERVICE_TRADE_SELL))
            return;
        // The price paid goes to the inventory entry before Reset, which clears both m_item and
        // m_price.
        if (const FrHandle entry = Entry(m_item))
            FrFrameSend(entry, VN_TRADE_ENTRY_PRICE, m_price, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        Reset();
        VnMerchantUse().sound(VN_TRADE_SOUND);
    }

    // Serves a failed quote as well as a failed sale; word 1 of the record is the error to show.
    // Reset then drops the quote, and the player has to ask again.
    void OnFailed(FrParam r) {
        if ((m_state != VN_TSELL_REQUESTED && m_state != VN_TSELL_SELLING) ||
            !VnServiceAnswerIsFor(r, VN_SERVICE_TRADE_SELL))
            return;
        VnServiceShowError(Frame(), VN_TSELL_ERROR, VN_SERVICE_TRADE_SELL, VnTsWord(r, 1));
        if (FrFrameIsValid(Frame()))
            Reset();
    }

    // Takes the answers to the batches sent by Flush. The lists are parallel: item a[i] has price
    // b[i]. Items that have no entry in the pane are passed over.
    void OnPrices(FrParam r) {
        if (!VnServiceAnswerIsFor(r, VN_SERVICE_TRADE_SELL))
            return;
        ListsEvent e;
        std::memcpy(&e, reinterpret_cast<const void*>(r), sizeof e);
        for (u32 i = 0; e.a && e.b && i < e.count; ++i) {
            if (!FrFrameIsValid(Frame()))
                return;
            if (const FrHandle entry = Entry(e.a[i]))
                FrFrameSend(entry, VN_TRADE_ENTRY_PRICE, e.b[i], 0);
        }
    }

    // The item is in word 1 of this event, while OnItemChanged finds it in word 0. When the item
    // disappears during a sale, that counts as success; OnDone then finds the state IDLE and does
    // not play the sound again.
    void OnItemGone(FrParam r) {
        const u32 item = VnTsWord(r, 1);
        if (item && item == m_item) {
            if (m_state == VN_TSELL_RECEIVED || m_state == VN_TSELL_REQUESTED) {
                Reset();
            } else if (m_state == VN_TSELL_SELLING) {
                // Selling a whole stack takes it away.
                Reset();
                VnMerchantUse().sound(VN_TRADE_SOUND);
            }
        }
        // An id still waiting is taken out, so Flush does not ask the price of an item that is
        // gone.
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), item), m_queue.end());
    }

    void OnItemChanged(FrParam r) {
        const u32 item = VnTsWord(r, 0);
        if (!item)
            return;
        // The stack no longer covers one trade unit. With a unit of 10, a stack that falls from 12
        // to 2 is short, while one that falls from 25 to 15 is not.
        const bool short_ = VnMerchantUse().quantity(item) < m_unit;
        switch (m_state) {
        case VN_TSELL_IDLE:
            if (item == m_selected)
                Show(VN_TSELL_QUOTE, HoldsUnit());
            break;
        // A stack that still holds a unit says nothing here about the sale, so the page waits for
        // OnDone. A short one ends the sale at once.
        case VN_TSELL_SELLING:
            if (item == m_item && short_) {
                Reset();
                VnMerchantUse().sound(VN_TRADE_SOUND);
            }
            break;
        case VN_TSELL_RECEIVED:
        case VN_TSELL_REQUESTED:
            if (item == m_item && short_)
                Reset();
            break;
        default:
            break;
        }
    }

    u32 OnGetState(FrParam) { return m_state; }

    // The handlers that return nothing are observers, and the one with a result is an answer. A
    // new server or item event needs an entry here and also a place in the subscription list in
    // OnAttach.
    static constexpr UiCtlMsgEntry<VnTradeSell> kMessages[] = {
        UiCtlObserve(64, &VnTradeSell::OnTabChanged),
        UiCtlObserve(VN_EVENT_QUOTE, &VnTradeSell::OnQuote),
        UiCtlObserve(VN_EVENT_DONE, &VnTradeSell::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnTradeSell::OnFailed),
        UiCtlObserve(VN_EVENT_PRICES, &VnTradeSell::OnPrices),
        UiCtlObserve(ITCLI_EVENT_ITEM_REMOVED, &VnTradeSell::OnItemGone),
        UiCtlObserve(ITCLI_EVENT_ITEM_CHANGED, &VnTradeSell::OnItemChanged),
        UiCtlAnswer(VN_TRADE_GET_STATE, &VnTradeSell::OnGetState),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // Buttons are offered (shown and enabled) or not at all.
    void Show(u32 id, bool on) const {
        const FrHandle c = Child(id);
        if (!c)
            return;
        FrFrameShow(c, on);
        if (FrFrameIsValid(c))
            FrFrameEnable(c, on);
    }
    // Texts and the detail are drawn only while enabled.
    void Enable(u32 id, bool on) const {
        if (const FrHandle c = Child(id))
            FrFrameShow(c, on);
    }
    // The pane writes its answer through the pointer. The result stays 0 when the pane is absent
    // or the item is 0, so callers must test it.
    FrHandle Entry(u32 item) const {
        FrHandle entry = 0;
        if (const FrHandle pane = Child(VN_TSELL_INVENTORY); pane && item)
            FrFrameSend(pane, VN_INVENTORY_GET_ENTRY, item, reinterpret_cast<FrParam>(&entry));
        return entry;
    }
    // The quote button is offered on this condition: an item is selected and its stack holds at
    // least one unit.
    bool HoldsUnit() const { return m_selected && VnMerchantUse().quantity(m_selected) >= m_unit; }

    // Creating a child can end the page itself, so the frame is tested after each step. False
    // means the page is gone and the caller must not touch it again.
    bool Build() {
        const FrHandle f = Frame();
        if (const FrHandle back = FrFrameCreate(f, 0, VN_TSELL_BACKGROUND, FrFrameDefProc, 0, u"QuoteBackground")) {
            FrFramePushProc(back, UiCtlBackgroundProc, UI_BACK_PRESSED);
            if (FrFrameIsValid(back))
                FrFrameMoveSibling(back, 2, 0);  // behind its siblings
        }
        const struct {
            u32 id;
            TextId text;
            const char16_t* name;
        } buttons[] = {{VN_TSELL_EXIT, kVnTsExitText, u"BtnExit"},
                       {VN_TSELL_QUOTE, kVnTsQuoteText, u"BtnRequestQuote"},
                       {VN_TSELL_SELL, kVnTsSellText, u"BtnSell"}};
        for (const auto& b : buttons) {
            if (!FrFrameIsValid(f))
                return false;
            FrFrameCreate(f, 0x8000, b.id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(b.text)), b.name);
        }
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, VN_ITEM_DETAIL, VN_TSELL_DETAIL, VnTradeSellEntryProc, 0, u"ItemDetail");
        if (!FrFrameIsValid(f))
            return false;
        // The pane adds every item now and tells of each (notification 7).
        const VnPlayerInventoryParam pane{0, VnTradeSellFilter, FrParam(m_category), VnTradeSellEntryProc};
        FrFrameCreate(f, 0, VN_TSELL_INVENTORY, VnPlayerInventoryProc, reinterpret_cast<FrParam>(&pane),
                      u"PlayerInventory");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0, VN_TSELL_HELP, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnTsHelp)), u"TxtHelp");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0, VN_TSELL_HELP_QUOTE, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnTsHelpQuote)),
                      u"TxtHelpQuote");
        return FrFrameIsValid(f) != 0;
    }

    // Takes ids from the tail. If the batch size were 16, a queue of 40 would go out as ids 24 to
    // 39, then 8 to 23, then 0 to 7. The batch is copied and the queue shortened before the call,
    // so an id added during the call is not lost or sent twice.
    void Flush() {
        while (!m_queue.empty()) {
            const size_t n = std::min<size_t>(VN_TRADE_CHECK_BATCH, m_queue.size());
            const size_t from = m_queue.size() - n;
            const std::vector<u32> batch(m_queue.begin() + std::ptrdiff_t(from), m_queue.end());
            m_queue.resize(from);
            // Neither m_state nor m_item is touched, so prices can be fetched while a quote is
            // open.
            VnTradeUse().quote(VN_SERVICE_TRADE_SELL, 1, u32(n), batch.data(), 0, nullptr);
        }
    }

    // Drops any quote and puts the controls back to the idle view. It does so in IDLE too, as the
    // selection may have changed. m_selected is kept, so the same item can be quoted again.
    void Reset() {
        if (m_state != VN_TSELL_IDLE) {
            // There is a quote to cancel in these two states only; leaving BUILDING or SELLING
            // sends nothing.
            if (m_state == VN_TSELL_REQUESTED || m_state == VN_TSELL_RECEIVED)
                VnTradeUse().cancel(VN_SERVICE_TRADE_SELL);
            m_state = VN_TSELL_IDLE;
            m_item = 0;
            m_price = 0;
        }
        if (const FrHandle detail = Child(VN_TSELL_DETAIL)) {
            FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
            if (FrFrameIsValid(detail))
                FrFrameShow(detail, 0);
        }
        if (!FrFrameIsValid(Frame()))
            return;
        Show(VN_TSELL_QUOTE, HoldsUnit());
        Show(VN_TSELL_SELL, false);
        Enable(VN_TSELL_HELP_QUOTE, true);
    }

    // Step 1.
    void Added(u32 item) {
        const FrHandle entry = Entry(item);
        if (!entry)
            return;
        FrFrameSend(entry, VN_ITEM_SET_QUANTITY, m_unit, 0);
        if (FrFrameIsValid(entry))
            FrFrameSend(entry, VN_TRADE_ENTRY_UNIT, m_unit, 0);
        // An item the pane reports as disabled gets its unit but no price request.
        u32 enabled = 0;
        if (const FrHandle pane = Child(VN_TSELL_INVENTORY))
            FrFrameSend(pane, VN_INVENTORY_IS_ENABLED, item, reinterpret_cast<FrParam>(&enabled));
        if (!enabled || !FrFrameIsValid(Frame()))
            return;
        m_queue.push_back(item);
        // While the page is being built the ids pile up for OnAttach to send together. An item
        // that arrives later is sent at once.
        if (m_state != VN_TSELL_BUILDING)
            Flush();
    }

    // Step 2.
    void Selected(u32 item) {
        // The selection is noted in every state, so the Reset that ends a sale judges the quote
        // button by the latest item.
        m_selected = item;
        // A sale under way must not be dropped by a click. During BUILDING a Reset would end that
        // state early, and Added would then send every item alone.
        if (m_state != VN_TSELL_SELLING && m_state != VN_TSELL_BUILDING)
            Reset();
    }

    void RequestQuote() {
        if (m_state != VN_TSELL_IDLE || !m_selected)
            AssertFatal("state == idle && selected", "VnTradeSell", __LINE__);
        const u32 item = m_selected;
        VnTradeUse().quote(VN_SERVICE_TRADE_SELL, 0, 1, &item, 0, nullptr);
        Show(VN_TSELL_QUOTE, false);
        m_state = VN_TSELL_REQUESTED;
        // The quote is tied to this copy, so later checks do not depend on what is selected by
        // then.
        m_item = item;
    }

    // The price sent is the one from the quote. m_item and m_price stay set until Reset, because
    // OnDone and the item events still need them.
    void Sell() {
        if (m_state != VN_TSELL_RECEIVED || !m_item)
            AssertFatal("state == received && item", "VnTradeSell", __LINE__);
        const u32 item = m_item;
        VnMerchantUse().trade(VN_SERVICE_TRADE_SELL, 0, 1, &item, nullptr, m_price, 0, nullptr, nullptr);
        m_state = VN_TSELL_SELLING;
        Show(VN_TSELL_SELL, false);
    }

    // m_unit is at least 1, since VnTradeOfferWords replaces a 0.
    u32 m_category = 0, m_unit = 1;
    u32 m_state = VN_TSELL_BUILDING;
    // m_item and m_price belong to the open quote or sale and are 0 in IDLE. m_selected follows
    // the pane.
    u32 m_item = 0, m_price = 0, m_selected = 0;
    std::vector<u32> m_queue;
};

}  // namespace

u32 VnTradeSellProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnTradeSell>(msg, wparam, lparam);
}
