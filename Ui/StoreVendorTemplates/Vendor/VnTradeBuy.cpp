// The trader buy page: the goods the server lists at their prices, a quote
// for the selected good and the purchase when the gold suffices.
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"

namespace {

constexpr TextId kVnTbBuyText = 964, kVnTbExitText = 967, kVnTbQuoteText = 1050, kVnTbGoldLabel = 1043, kVnTbHelp = 1051,
                 kVnTbHelpSecond = 99907, kVnTbHelpQuote = 1052;
constexpr u32 kVnTbGoldColour = 0xFFFFEAB8u;
constexpr u32 kVnTbFirstButtonStyle = 0x30100, kVnTbButtonStyle = 0x10100;

// Reads a word by index and answers 0 for a null record. The length isn't known here, so the
// caller must only ask for words its event carries.
u32 VnTbWord(FrParam record, u32 index) {
    u32 v = 0;
    if (record)
        std::memcpy(&v, reinterpret_cast<const u32*>(record) + index, sizeof v);
    return v;
}

// The state runs from building to idle, then requested when a quote is asked for, received when it
// arrives and buying once the purchase is sent; Reset leads back to idle. Outside idle and
// building, m_item is the good in question, and m_price counts only from received on.
class VnTradeBuy : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // Called for its check, which is fatal for an offer of another kind; the returned header
        // isn't needed.
        VnServiceTakeOffer(w, VN_SERVICE_TRADE_BUY);
        // The creation parameter is reached through one more pointer. The category and the unit
        // are copied now because the offer lives only while the window is made.
        const auto* offer = reinterpret_cast<const DialogueWordsEvent*>(*reinterpret_cast<const FrParam*>(w));
        m_category = offer->words[0];
        m_unit = offer->words[1];
        if (m_unit == 0) {
            LogPrintfA(2, "VnTradeBuy: offer with a trade unit of 0, taken as 1");
            m_unit = 1;
        }
        const FrHandle f = Frame();
        if (!Build())
            return;
        FrFrameApplyForm(f, u"VnTradeBuy");
        if (!FrFrameIsValid(f))
            return;
        // Moves the state from building to idle without a cancel, since no quote was asked for
        // yet. It comes before the subscriptions, so the events find a finished page.
        Reset();
        for (const u32 e : {VN_EVENT_FAILED, VN_EVENT_PRICES, VN_EVENT_DONE, VN_EVENT_QUOTE, u32(ITCLI_EVENT_GOLD)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }
    void OnDetach() override {
        // Both a pending and an unused quote are given up when the window goes. A purchase already
        // sent is not cancelled.
        if (m_state == VN_TBUY_REQUESTED || m_state == VN_TBUY_RECEIVED)
            VnTradeUse().cancel(VN_SERVICE_TRADE_BUY);
        m_state = VN_TBUY_IDLE;
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId >= VN_TBUY_PROFESSION_FIRST && n->senderId <= VN_TBUY_PROFESSION_LAST) {
            // Only the button that becomes checked filters the list; other notices of the row are
            // ignored. The profession is asked from the button, which got it in Build.
            if (n->code == CTL_BTN_CHECKED) {
                const FrHandle button = Child(n->senderId);
                Filter(button ? FrFrameSend(button, VN_PROFESSION_GET, 0, 0) : VN_PROFESSION_NONE);
            }
            return;
        }
        switch (n->senderId) {
        case VN_TBUY_BUY:
            if (n->code == CTL_BTN_CLICKED)
                Buy();
            break;
        case VN_TBUY_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_TBUY_QUOTE:
            if (n->code == CTL_BTN_CLICKED)
                RequestQuote();
            break;
        case VN_TBUY_LIST:
            if (n->code == CTL_FRAMELIST_DESELECTED) {
                // A deselection drops a requested or received quote and makes the page idle, so a
                // selection that follows can offer the quote button. During a purchase it must not
                // reset, or OnDone would no longer find the buying state and would ignore the
                // answer.
                if (m_state != VN_TBUY_BUYING)
                    Reset();
            } else if (n->code == CTL_FRAMELIST_SELECTED && m_state == VN_TBUY_IDLE) {
                // Only idle asks for quotes: a pending purchase keeps its page.
                Show(VN_TBUY_QUOTE, true);
            }
            break;
        default:
            break;
        }
    }

    void OnTabChanged(FrParam) { Reset(); }

    void OnGoods(FrParam r) {
        if (!VnServiceAnswerIsFor(r, VN_SERVICE_TRADE_BUY))
            return;
        ListsEvent e;
        std::memcpy(&e, reinterpret_cast<const void*>(r), sizeof e);
        // Comes before the list is emptied, so an open quote is cancelled while its good is still
        // listed.
        Reset();
        const FrHandle f = Frame();
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle list = List())
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        // The two arrays run in parallel, ids in a and prices in b; if either is null nothing is
        // listed. List and frame are looked up again on each pass because adding an entry may run
        // other code.
        for (u32 i = 0; e.a && e.b && i < e.count; ++i) {
            const FrHandle list = List();
            if (!list || !FrFrameIsValid(f))
                return;
            const u32 item = e.a[i];
            // The server's list: an item named twice is listed once.
            if (!item || CtlFrameListGetItem(list, item))
                continue;
            const u32 record[1] = {item};
            const CtlFrameListItem entry{0, item, VnTradeBuyEntryProc, reinterpret_cast<FrParam>(record)};
            const FrHandle made = CtlFrameListAddItem(list, &entry);
            if (!made || !FrFrameIsValid(made))
                continue;
            FrFrameSend(made, VN_ITEM_SET_QUANTITY, m_unit, 0);
            // A price of 0 makes the entry show its unknown text in place of the gold.
            if (FrFrameIsValid(made))
                FrFrameSend(made, VN_TRADE_ENTRY_PRICE, e.b[i], 0);
        }
        if (!m_professions || !FrFrameIsValid(f))
            return;
        // While the own profession is unknown this is 11, which no button carries; the loop then
        // ends without a match and the list stays unfiltered.
        const u32 own = VnTradeUse().ownProfession();
        for (u32 id = VN_TBUY_PROFESSION_FIRST; id <= VN_TBUY_PROFESSION_LAST; ++id) {
            if (VnTradeButtonProfession(id) != own)
                continue;
            if (const FrHandle button = Child(id))
                FrFrameSend(button, CTL_BTN_MSG_SET_CHECKED, 1, 0);
            // Called directly so the filter doesn't depend on the check message causing a notice.
            // If a notice does come, filtering twice by the same profession gives the same list.
            if (FrFrameIsValid(f))
                Filter(own);
            return;
        }
    }

    void OnQuote(FrParam r) {
        const u32 item = VnTbWord(r, 0);
        // The quote names no kind, so state and item decide. A late quote, for a good dropped
        // since, is ignored: Reset has left the state idle and m_item 0.
        if (m_state != VN_TBUY_REQUESTED || !item || item != m_item)
            return;
        m_price = VnTbWord(r, 1);
        m_state = VN_TBUY_RECEIVED;
        // The list entry may put another id here through the pointer; without an entry the quoted
        // item itself is shown.
        u32 shown = item;
        if (const FrHandle list = List())
            if (const FrHandle entry = CtlFrameListGetItem(list, item))
                FrFrameSend(entry, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&shown), 0);
        // The detail is filled first and shown last. Each message may destroy the frame, hence the
        // test before the next one.
        if (const FrHandle detail = Child(VN_TBUY_DETAIL)) {
            const u32 record[1] = {shown};
            FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
            if (FrFrameIsValid(detail))
                FrFrameSend(detail, VN_ITEM_SET_QUANTITY, m_unit, 0);
            if (FrFrameIsValid(detail))
                FrFrameSend(detail, VN_TRADE_ENTRY_PRICE, m_price, 0);
            if (FrFrameIsValid(detail))
                FrFrameShow(detail, 1);
        }
        if (!FrFrameIsValid(Frame()))
            return;
        Enable(VN_TBUY_HELP_QUOTE, false);
        Show(VN_TBUY_BUY, Affordable());
    }

    void OnGold(FrParam) {
        // Only a received quote has a price to compare, so changes of gold in other states don't
        // matter.
        if (m_state == VN_TBUY_RECEIVED)
            Show(VN_TBUY_BUY, Affordable());
    }

    void OnDone(FrParam r) {
        if (m_state != VN_TBUY_BUYING || !VnServiceAnswerIsFor(r, VN_SERVICE_TRADE_BUY))
            return;
        // Must come before Reset, which clears m_item and m_price. The list entry then carries the
        // price just paid.
        if (const FrHandle list = List())
            if (const FrHandle entry = CtlFrameListGetItem(list, m_item))
                FrFrameSend(entry, VN_TRADE_ENTRY_PRICE, m_price, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        Reset();
        VnMerchantUse().sound(VN_TRADE_SOUND);
    }

    void OnFailed(FrParam r) {
        // Only a pending quote or purchase can fail here; in any other state the answer is
        // ignored.
        if ((m_state != VN_TBUY_BUYING && m_state != VN_TBUY_REQUESTED) || !VnServiceAnswerIsFor(r, VN_SERVICE_TRADE_BUY))
            return;
        const FrHandle f = Frame();
        const u32 code = VnTbWord(r, 1);
        if (const FrHandle old = Child(VN_TBUY_ERROR))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(f))
            return;
        if (code == VN_TRADE_GONE) {
            // Needs m_item, so it precedes the Reset below. Should the removal be reported as a
            // deselection, that Reset merely runs once more from idle.
            if (m_state == VN_TBUY_REQUESTED) {
                // The good is gone: it leaves the list before the box shows.
                if (const FrHandle list = List(); list && CtlFrameListGetItem(list, m_item))
                    FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, m_item, 0);
            } else {
                LogPrintfA(2, "VnTradeBuy: failure %u while buying; the goods stay", code);
            }
            if (!FrFrameIsValid(f))
                return;
        }
        // The box stays open after Reset, which doesn't touch the error child.
        VnServiceShowError(f, VN_TBUY_ERROR, VN_SERVICE_TRADE_BUY, code);
        if (FrFrameIsValid(f))
            Reset();
    }

    u32 OnGetState(FrParam) { return m_state; }

    static constexpr UiCtlMsgEntry<VnTradeBuy> kMessages[] = {
        UiCtlObserve(64, &VnTradeBuy::OnTabChanged),
        UiCtlObserve(VN_EVENT_QUOTE, &VnTradeBuy::OnQuote),
        UiCtlObserve(VN_EVENT_DONE, &VnTradeBuy::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnTradeBuy::OnFailed),
        UiCtlObserve(VN_EVENT_PRICES, &VnTradeBuy::OnGoods),
        UiCtlObserve(ITCLI_EVENT_GOLD, &VnTradeBuy::OnGold),
        UiCtlAnswer(VN_TRADE_GET_STATE, &VnTradeBuy::OnGetState),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // The list isn't a child of the page but the content of the scrolling view. Answers 0 when the
    // view is missing, which callers must check.
    FrHandle List() const {
        const FrHandle view = Child(VN_TBUY_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }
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
    // Exact gold is enough: with a price of 500, 500 gold offers the purchase and 499 doesn't.
    bool Affordable() const { return VnMerchantUse().gold() >= m_price; }
    // Answers 0 for no selection and also for a missing list, as the record starts zeroed. This is
    // unambiguous because OnGoods never lists an item with id 0.
    u32 Selection() const {
        CtlFrameListSelection s{};
        if (const FrHandle list = List())
            FrFrameSend(list, CTL_FRAMELIST_MSG_GET_SELECTION, 0, reinterpret_cast<FrParam>(&s));
        return s.has ? s.id : 0;
    }

    // Answers false as soon as the page frame is gone, which creating a child may cause; OnAttach
    // then stops without touching it.
    bool Build() {
        const FrHandle f = Frame();
        if (m_category == VN_TBUY_WITH_PROFESSIONS) {
            m_professions = true;
            static constexpr const char16_t* kNames[11] = {u"profBtn0", u"profBtn1", u"profBtn2", u"profBtn3",
                                                            u"profBtn4", u"profBtn5", u"profBtn6", u"profBtn7",
                                                            u"profBtn8", u"profBtn9", u"profBtn10"};
            // Counts down without wrapping the unsigned id: it starts at 14, the test lowers it
            // before the body, so the body sees 13 down to 3.
            for (u32 id = VN_TBUY_PROFESSION_LAST + 1; id-- > VN_TBUY_PROFESSION_FIRST;) {
                // The last child, which carries profession 0, is made first and has the extra
                // style bit 0x20000.
                const u32 style = id == VN_TBUY_PROFESSION_LAST ? kVnTbFirstButtonStyle : kVnTbButtonStyle;
                const FrHandle b =
                    FrFrameCreate(f, style, id, VnProfessionButtonProc, 0, kNames[id - VN_TBUY_PROFESSION_FIRST]);
                if (!FrFrameIsValid(f))
                    return false;
                if (b)
                    FrFrameSend(b, VN_PROFESSION_SET, VnTradeButtonProfession(id), 0);
            }
        }
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle back = FrFrameCreate(f, 0, VN_TBUY_BACKGROUND, FrFrameDefProc, 0, u"QuoteBackground")) {
            FrFramePushProc(back, UiCtlBackgroundProc, UI_BACK_PRESSED);
            if (FrFrameIsValid(back))
                FrFrameMoveSibling(back, 2, 0);
        }
        const struct {
            u32 id;
            TextId text;
            const char16_t* name;
        } buttons[] = {{VN_TBUY_BUY, kVnTbBuyText, u"BtnBuy"},
                       {VN_TBUY_EXIT, kVnTbExitText, u"BtnExit"},
                       {VN_TBUY_QUOTE, kVnTbQuoteText, u"BtnRequestQuote"}};
        for (const auto& b : buttons) {
            if (!FrFrameIsValid(f))
                return false;
            FrFrameCreate(f, 0x8000, b.id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(b.text)), b.name);
        }
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x3000, VN_TBUY_GOLD, GmGoldProc, 0, u"GoldInv");
        if (!FrFrameIsValid(f))
            return false;
        // Runs the same procedure as the list entries; the detail style tells the two apart. It
        // starts without an item and gets one in OnQuote.
        FrFrameCreate(f, VN_ITEM_DETAIL, VN_TBUY_DETAIL, VnTradeBuyEntryProc, 0, u"ItemDetail");
        if (!FrFrameIsValid(f))
            return false;
        // Names the procedure of the view's content, the selectable list that List() fetches
        // later.
        const CtlViewContent content{0x6000, CtlFrameListSelectProc, 0};
        if (const FrHandle view =
                FrFrameCreate(f, 0x8000, VN_TBUY_LIST, UiCtlViewProc, reinterpret_cast<FrParam>(&content), u"ListItems"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle label = FrFrameCreate(f, 0xA000, VN_TBUY_GOLD_LABEL, UiCtlTextProc,
                                                 reinterpret_cast<FrParam>(TextEncodeId(kVnTbGoldLabel)), u"TxtGoldLabel")) {
            u32 colour = kVnTbGoldColour;
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        const TextId help = m_category == VN_TBUY_SECOND_HELP ? kVnTbHelpSecond : kVnTbHelp;
        FrFrameCreate(f, 0, VN_TBUY_HELP, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(help)), u"TxtHelp");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0, VN_TBUY_HELP_QUOTE, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnTbHelpQuote)),
                      u"TxtHelpQuote");
        return FrFrameIsValid(f) != 0;
    }

    // Brings the page back to idle. It also runs when already idle, so that the buttons, the
    // detail and the help text match the selection again.
    void Reset() {
        if (m_state != VN_TBUY_IDLE) {
            // Only these two states hold a quote. From buying or building nothing is cancelled.
            if (m_state == VN_TBUY_RECEIVED || m_state == VN_TBUY_REQUESTED)
                VnTradeUse().cancel(VN_SERVICE_TRADE_BUY);
            m_state = VN_TBUY_IDLE;
            m_item = 0;
            m_price = 0;
        }
        Show(VN_TBUY_BUY, false);
        // If the good is still selected, for instance after a failed purchase, a new quote can be
        // asked for at once.
        Show(VN_TBUY_QUOTE, Selection() != 0);
        if (const FrHandle detail = Child(VN_TBUY_DETAIL)) {
            FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
            if (FrFrameIsValid(detail))
                FrFrameShow(detail, 0);
        }
        // Undone by OnQuote, when the detail takes the place of the hint.
        Enable(VN_TBUY_HELP_QUOTE, true);
    }

    // Hides and shows entries without removing any, so a later filter can bring each one back.
    void Filter(u32 p) {
        const FrHandle list = List();
        if (!list)
            return;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item && FrFrameIsValid(list)) {
            const u32 q = VnTradeUse().profession(id);
            // Profession 0 stands for goods of no profession, reported as either 0 or
            // VN_PROFESSION_NONE. Any other needs an exact match: 3 shows only goods of 3 and
            // hides those of 0.
            const bool on = p == 0 ? (q == 0 || q == VN_PROFESSION_NONE) : q == p;
            CtlFrameListShowItem(list, id, on ? 1 : 0);
            // The next call writes id, so the current one is kept as the place to go on from.
            // Clearing item ends the loop if the call finds nothing and leaves it alone.
            const u32 at = id;
            item = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
    }

    void RequestQuote() {
        const u32 item = Selection();
        // Fatal if broken. The page keeps to this by offering the quote button only when idle with
        // a good selected.
        if (m_state != VN_TBUY_IDLE || !item)
            AssertFatal("state == idle && selection", "VnTradeBuy", __LINE__);
        // Nothing is given and a single good is taken; this is a quote and not a price check.
        VnTradeUse().quote(VN_SERVICE_TRADE_BUY, 0, 0, nullptr, 1, &item);
        Show(VN_TBUY_QUOTE, false);
        // OnQuote compares the answer with this item, and from the requested state on both a quote
        // and a failure are accepted.
        m_item = item;
        m_state = VN_TBUY_REQUESTED;
    }

    void Buy() {
        // Without a received quote there is no price to pay, so this is fatal. The buy button is
        // shown only in the received state.
        if (m_state != VN_TBUY_RECEIVED || !m_item)
            AssertFatal("state == received && item", "VnTradeBuy", __LINE__);
        const u32 item = m_item;
        // Sends the quoted price with the one good, not the price from the list, which may differ.
        VnMerchantUse().trade(VN_SERVICE_TRADE_BUY, m_price, 0, nullptr, nullptr, 0, 1, &item, nullptr);
        // m_item and m_price are kept for OnDone, and hiding the button prevents a second purchase
        // before the answer.
        m_state = VN_TBUY_BUYING;
        Show(VN_TBUY_BUY, false);
    }

    // The unit is never 0 after attach and goes to every entry and the detail as their quantity.
    u32 m_category = 0, m_unit = 1;
    bool m_professions = false;
    // Differs from idle so that the first Reset can be told from later ones; no answer is accepted
    // in this state as a quote, purchase or failure.
    u32 m_state = VN_TBUY_BUILDING;
    u32 m_item = 0, m_price = 0;
};

}  // namespace

u32 VnTradeBuyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnTradeBuy>(msg, wparam, lparam);
}
