/*
 * Runs the trade window, from the invitation prompt through composing, submitting and accepting to
 * the end of the trade. Button, cart and gold notifications turn into requests through a
 * replaceable operation table, and one request at a time is noted in m_tx while its controls are
 * locked or hidden. The client answers with broadcasts: agreed or refused ends in Complete, which
 * moves m_state, continues the queue of waiting removals and restores the controls once nothing is
 * under way. Other broadcasts change the partner's side or close the window. Live windows are also
 * listed in s_windows for inspection.
 */
#include "Ui/SkillsItems/Items/GmTrade.h"

#include <algorithm>
#include <map>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Chat/CommCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmTradeCart.h"

namespace {

// Texts.
constexpr TextId kTitle = 1099, kPrompt = 1108, kView = 1109, kDecline = 19, kCompose = 1107, kModify = 1102,
                 kOtherState = 100267, kCancel = 24, kAccept = 35, kPartnerOffer = 1104, kStatusWithdrawn = 1105,
                 kStatusWaiting = 73528, kWarnModified = 40466, kPlayerOffer = 1106, kBoxYes = 25, kBoxNo = 26,
                 kListA = 1110, kListB = 77619, kWarnEnd = 77620, kNameSeparator = 2, kSummarySeparator = 9,
                 kSummaryPartner = 1100, kSummaryPlayer = 1101, kSignal = 1103, kClosed = 1113, kUnknown = 3;
constexpr u32 kArgName = TEXT_ARG_CODED_FIRST, kArgList = TEXT_ARG_CODED_FIRST + 1, kArgNumber = TEXT_ARG_NUM_FIRST;

// Styles.
constexpr u32 kPromptStyle = 0x300, kButtonStyle = 0x8300, kTextStyle = 0x8300, kStatusStyle = 0x9300,
              kWarnStyle = 0x9300, kGoldPartnerStyle = 0x20300, kGoldEditStyle = 0x1300, kCartPartnerStyle = 0x700,
              kCartPlayerStyle = 0x300, kBoxStyle = 0xA5030;
constexpr u32 kWarnColour = 0xFFFC423Bu, kWarnFormat = 8, kWarnLayer = 1;

// Item flags of the item data.
constexpr u32 kItemCheck = 0x40000000u, kItemCounted = 0x80000;
// Name flags for itemName: the counted form goes with a real quantity, the plain one with a
// quantity of 0.
constexpr u32 kNamePlain = 1, kNameCounted = 1027;

// Partner flags.
constexpr u32 kPartnerWithdrew = 0x1, kPartnerSubmitted = 0x2;

// The broadcasts a window subscribes to on attach. Each has its handler in Trade::kMessages, so a
// new event has to be entered in both places.
constexpr u32 kEvents[] = {TRDCLI_EVENT_CANCELLED, TRDCLI_EVENT_PARTNER_GOLD, TRDCLI_EVENT_ENDED,
                           TRDCLI_EVENT_SIGNAL_6,  TRDCLI_EVENT_PARTNER_OFFER, TRDCLI_EVENT_RESULT_3,
                           TRDCLI_EVENT_VALUE_2,   TRDCLI_EVENT_REFUSED,       TRDCLI_EVENT_AGREED};

constexpr u32 kMinButtonWidth = 100;
constexpr float kGoldHeight = 14;
// Offered sizes from here on mean "as large as wanted".
constexpr float kUnbounded = 10000;

// ---------------------------------------------------------------- defaults

bool HasTrade() {
    return TrdCliGetContext() != nullptr;
}
void NoOffer(u32* gold, u32* count, const TrdCliEntry** entries) {
    *gold = *count = 0;
    *entries = nullptr;
}

// The entries are positional and must keep the order of the fields in GmTradeOps. Without an open
// trade the request entries return 0, which the window treats as refused, and the offer getters
// return an empty offer. The item flags entry dereferences its lookup unchecked, so callers ask
// whether the item exists first.
const GmTradeOps kDefaults = {
    [] {
        // Without an open trade the client sends nothing and no answer comes.
        if (!HasTrade())
            return 2u;
        // Cancelling has three results: 2 means there is nothing to cancel and the window closes
        // itself, 0 means refused, and another value means that an answer will follow.
        if (TrdCliIsBusy())
            return 0u;
        return TrdCliGetContext()->flags & TRDCLI_OPEN ? TrdCliStart() : 2u;
    },
    [] { return HasTrade() ? TrdCliAccept() : 0u; },
    [] { return HasTrade() ? TrdCliConfirm() : 0u; },
    [](u32 item, u32 q) { return HasTrade() ? TrdCliAddItem(item, q) : 0u; },
    [](u32 item) { return HasTrade() ? TrdCliRemoveItem(item) : 0u; },
    [](u32 gold) { return HasTrade() ? TrdCliSubmitOffer(gold) : 0u; },
    [] { return HasTrade() ? TrdCliRetractOffer() : 0u; },
    [] { return HasTrade() ? TrdCliIsBusy() : 0u; },
    [](u32* g, u32* c, const TrdCliEntry** e) { HasTrade() ? TrdCliGetPartnerOffer(g, c, e) : NoOffer(g, c, e); },
    [](u32* g, u32* c, const TrdCliEntry** e) { HasTrade() ? TrdCliGetOwnOffer(g, c, e) : NoOffer(g, c, e); },
    ChCliGetPlayerName,
    [](u32 item) { return ItCliGetContext() && ItCliItemExists(item) ? 1u : 0u; },
    [](u32 item) { return ItCliGetItem(item)->itemFlags; },
    [](u32 item) {
        const ItemClient::CItem* it = ItCliItemFind(item);
        return it && (it->flags & ITCLI_NAMED) ? ItCliHasCustomText(item) : 0u;
    },
    [](u32 item, u32 flags, u32 q) {
        // Null for an item that is unknown or not yet named; both users of the name skip such an
        // item.
        const ItemClient::CItem* it = ItCliItemFind(item);
        return it && (it->flags & ITCLI_NAMED) ? ItCliGetItemName(item, flags, q) : nullptr;
    },
    [](u32 amount) { return ItCliFormatMoney(amount, false); },
    CommCliPostText,
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
};

// Never null, since GmTradeInstall puts the defaults back when it is given null.
const GmTradeOps* s_ops = &kDefaults;
const GmTradeOps& Ops() {
    return *s_ops;
}

class Trade;
// Finds the instance for a frame handle without owning it: an entry is added on attach and erased
// by the destructor.
std::map<FrHandle, Trade*> s_windows;

// ---------------------------------------------------------------- window

class Trade : public UiCtlBase {
public:
    // Uses the handle saved on attach, the same key the entry was stored under. A window that
    // never attached has 0 here.
    ~Trade() { s_windows.erase(m_frame); }

    // The partner is stored before anything is built because the prompt, the offer heading and the
    // title all ask Name(). An invited window starts with the prompt alone; otherwise the trading
    // controls are made at once. Building may cost the window its frame, hence the check before
    // the title is set.
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        m_frame = f;
        s_windows[f] = this;
        m_queue.SetChunk(64);
        const auto* p = reinterpret_cast<const GmTradeParam*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p, "trade window: no parameter");
        m_partner = p->partner;
        for (const u32 id : kEvents)
            FrFrameSubscribe(f, id);
        if (p->invited) {
            m_state = GM_TRADE_INVITED;
            BuildPrompt();
        } else {
            m_state = GM_TRADE_COMPOSING;
            BuildTrading();
        }
        if (FrFrameIsValid(f))
            FrFrameSetTitle(f, TextEncodeIdArgs(kTitle, {TextArgCoded(kArgName, Name())}));
    }

    // A close is always vetoed. It is turned into a cancel request, and the window goes away later
    // through Close, when the cancel is agreed or the trade is reported cancelled. While a request
    // is under way, a further close does nothing.
    void OnQueryClose(FrParam veto) override {
        if (veto)
            *reinterpret_cast<u32*>(veto) = 1;
        if (m_tx || Ops().busy())
            return;
        const u32 sent = Ops().cancel();
        if (sent == 2) {
            // No trade to cancel: nothing would ever answer.
            LOG_SRC(2, "trade window: no trade open to cancel, closing");
            // The parent is told of the end only if the window got past the prompt.
            Close(m_state != GM_TRADE_INVITED);
            return;
        }
        if (!sent) {
            LOG_SRC(2, "trade window: the trade client refused the cancel");
            return;
        }
        Begin(GM_TRADE_TX_CANCEL);
    }

    // Buttons act only on a click, and both Cancel and Decline take the path of an ordinary close,
    // so they end up in OnQueryClose.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n)
            return;
        switch (n->senderId) {
        case GM_TRADE_BTN_MODIFY:
            if (n->code == CTL_BTN_CLICKED)
                MainAction();
            return;
        case GM_TRADE_BTN_CANCEL:
        case GM_TRADE_BTN_DECLINE:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameClose(Frame());
            return;
        case GM_TRADE_BTN_ACCEPT:
            if (n->code == CTL_BTN_CLICKED)
                Acceptance();
            return;
        case GM_TRADE_CART_PLAYER: {
            // The cart sends the address of an entry in the first value. The entry is read during
            // the notification and its values are passed on, not the pointer.
            const auto* e = reinterpret_cast<const GmTradeCartEntry*>(n->first);
            if (!e)
                return;
            if (n->code == GM_TRADECART_PUT)
                Offer(e->item, e->quantity);
            else if (n->code == GM_TRADECART_EMPTIED)
                RemoveItem(e->item);
            return;
        }
        case GM_TRADE_GOLD_PLAYER:
            if (n->code == GM_GOLDEDIT_VALUE_CHANGED)
                MoneyCheck(u32(n->first));
            return;
        case GM_TRADE_WARNING:
            // Code 6 is the button Acceptance labels with kBoxYes. The other button sends no
            // request from here.
            if (n->code == DLG_MSG_CLICKED_6)
                SendAccept();
            return;
        case GM_TRADE_BTN_VIEW:
            if (n->code == CTL_BTN_CLICKED)
                OpenFromPrompt();
            return;
        default:
            return;
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            Arrange(s->clientWidth, s->clientHeight, nullptr);
    }
    // Runs the same Arrange as a resize, with a size to add up instead of children to place, so
    // that the two cannot drift apart.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize size{0, 0};
        Arrange(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
    }

    // Opens the trade from outside by clicking View, so it takes the same path as the user. Past
    // the prompt it does nothing.
    u32 OnView(FrParam) {
        if (m_state == GM_TRADE_INVITED)
            if (const FrHandle v = Child(GM_TRADE_BTN_VIEW))
                FrFrameSend(v, CTL_BTN_MSG_CLICK, 0, 0);
        return 0;
    }
    // The answer is given twice, as the result and through the pointer if there is one. OnPartner
    // does the same.
    u32 OnIsOpen(FrParam out) {
        const u32 open = m_state != GM_TRADE_INVITED ? 1 : 0;
        if (out)
            *reinterpret_cast<u32*>(out) = open;
        return open;
    }
    u32 OnPartner(FrParam out) {
        if (out)
            *reinterpret_cast<u32*>(out) = m_partner;
        return m_partner;
    }
    u32 OnActivate(FrParam) { return 0; }

    // Trade broadcasts (the message id decides).
    u32 OnCancelled(FrParam) {
        Close(m_state != GM_TRADE_INVITED);
        return 0;
    }
    // The flag is added, not assigned, so an earlier withdrawal stays on record and RefreshPanel
    // can warn that the offer was changed. At the prompt only the flag is kept; BuildTrading shows
    // it later.
    u32 OnPartnerSubmitted(FrParam) {
        m_partnerFlags |= kPartnerSubmitted;
        if (m_state != GM_TRADE_INVITED) {
            RefreshAccept();
            RefreshPanel();
        }
        return 0;
    }
    // Both summaries are posted first, while the window still exists to supply the partner's name.
    // The parent may destroy the window when notified, hence the check. After the destroy only the
    // operation table is used, no member.
    u32 OnEnded(FrParam) {
        const FrHandle f = Frame();
        SummaryLine(true);
        SummaryLine(false);
        FrFrameNotifyParent(f, GM_TRADE_ENDED, 0, 0);
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
        Ops().playSound(GM_TRADE_SOUND_DONE);
        return 0;
    }
    u32 OnSignal(FrParam) {
        Ops().postText(GM_TRADE_CHAT_CHANNEL, TextEncodeIdArgs(kSignal, {TextArgCoded(kArgName, Name())}));
        return 0;
    }
    u32 OnPartnerWithdrew(FrParam) {
        // Assigned, so the submitted bit is dropped: 0x2 becomes 0x1, and a new submission makes
        // it 0x3, which brings up the warning.
        m_partnerFlags = kPartnerWithdrew;
        if (m_state != GM_TRADE_INVITED) {
            // An acceptance applied to the offer that is now gone, so the own side falls back to
            // submitted and has to accept again.
            if (m_state == GM_TRADE_ACCEPTED)
                m_state = GM_TRADE_SUBMITTED;
            RefreshPanel();
            RefreshAccept();
        }
        return 0;
    }
    u32 OnLocked(FrParam) {
        // The cart and gold edit exist only past the prompt; a lock then
        // would leave the prompt's View with no state to open from.
        if (m_state == GM_TRADE_INVITED) {
            LOG_SRC(2, "trade window: the server locked the trade at the prompt, ignored");
            return 0;
        }
        // From here on RemoveItem ignores new removals, and RunQueue drops those still waiting.
        m_state = GM_TRADE_LOCKED;
        if (const FrHandle cart = Child(GM_TRADE_CART_PLAYER))
            FrFrameSend(cart, GM_TRADECART_MSG_FREEZE, 1, 0);
        if (const FrHandle gold = Child(GM_TRADE_GOLD_PLAYER))
            FrFrameSend(gold, GM_GOLDEDIT_MSG_FOLLOW, 0, 0);
        return 0;
    }
    u32 OnStatus(FrParam wparam) {
        // A missing payload counts as 0. The number is kept in each state, but the text is
        // rewritten only while the partner has not submitted, as RefreshPanel hides the line
        // afterwards.
        m_status = wparam ? reinterpret_cast<const u32*>(wparam)[0] : 0;
        if (m_state != GM_TRADE_INVITED && !(m_partnerFlags & kPartnerSubmitted))
            StatusText();
        return 0;
    }
    u32 OnRefused(FrParam) {
        Complete(false);
        return 0;
    }
    u32 OnAgreed(FrParam) {
        Complete(true);
        return 0;
    }

    // Maps message ids to handlers. The trade events here are the ones subscribed through kEvents.
    static constexpr UiCtlMsgEntry<Trade> kMessages[] = {
        UiCtlAnswer(GM_TRADE_MSG_VIEW, &Trade::OnView),
        UiCtlAnswer(GM_TRADE_MSG_IS_OPEN, &Trade::OnIsOpen, UI_CTL_LPARAM),
        UiCtlAnswer(GM_TRADE_MSG_PARTNER, &Trade::OnPartner, UI_CTL_LPARAM),
        UiCtlAnswer(FR_MSG_ACTIVATE, &Trade::OnActivate),
        UiCtlAnswer(TRDCLI_EVENT_CANCELLED, &Trade::OnCancelled),
        UiCtlAnswer(TRDCLI_EVENT_PARTNER_GOLD, &Trade::OnPartnerSubmitted),
        UiCtlAnswer(TRDCLI_EVENT_ENDED, &Trade::OnEnded),
        UiCtlAnswer(TRDCLI_EVENT_SIGNAL_6, &Trade::OnSignal),
        UiCtlAnswer(TRDCLI_EVENT_PARTNER_OFFER, &Trade::OnPartnerWithdrew),
        UiCtlAnswer(TRDCLI_EVENT_RESULT_3, &Trade::OnLocked),
        UiCtlAnswer(TRDCLI_EVENT_VALUE_2, &Trade::OnStatus),
        UiCtlAnswer(TRDCLI_EVENT_REFUSED, &Trade::OnRefused),
        UiCtlAnswer(TRDCLI_EVENT_AGREED, &Trade::OnAgreed),
    };

    // A snapshot of the state values, but the queue comes as a pointer to its own storage, so it
    // holds only until the queue next changes or the window goes.
    void Inspect(GmTradeInspect* out) const {
        *out = {m_state, m_tx, m_partnerFlags, m_status, m_queue.Count(), m_queue.Ptr()};
    }

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Never null: an unknown partner gets the kUnknown text, so callers can put the result
    // straight into a text argument.
    const TextWord* Name() const {
        const TextWord* n = Ops().playerName(m_partner);
        return n ? n : TextEncodeId(kUnknown);
    }

    void Show(u32 id, bool on) const {
        if (const FrHandle c = Child(id))
            FrFrameShow(c, on ? 1 : 0);
    }
    bool Shown(u32 id) const {
        const FrHandle c = Child(id);
        return c && FrFrameIsShown(c);
    }

    // ---------------------------------------------------------------- building

    FrHandle Make(u32 id, u32 style, FrMsgProc proc, FrParam param, const char16_t* name) {
        const FrHandle f = Frame();
        const FrHandle c = FrFrameCreate(f, style, id, proc, param, name);
        // Creating a child can cost the window its frame, so both handles are checked and one
        // result of 0 covers either failure.
        return FrFrameIsValid(f) && FrFrameIsValid(c) ? c : 0;
    }
    FrHandle Button(u32 id, TextId text, const char16_t* name) {
        return Make(id, kButtonStyle, UiCtlBtnProc, FrParam(TextEncodeId(text)), name);
    }

    void BuildPrompt() {
        Make(GM_TRADE_TXT_PROMPT, kPromptStyle, CtlTextProc,
             FrParam(TextEncodeIdArgs(kPrompt, {TextArgCoded(kArgName, Name())})), u"TxtPrompt");
        Button(GM_TRADE_BTN_VIEW, kView, u"BtnView");
        Button(GM_TRADE_BTN_DECLINE, kDecline, u"BtnDecline");
    }

    // Makes all the trading controls, then lets the refreshes hide what does not apply yet. It
    // runs either on attach or after the prompt is cleared.
    void BuildTrading() {
        const FrHandle f = Frame();
        Button(GM_TRADE_BTN_MODIFY, kCompose, u"BtnModify");
        Button(GM_TRADE_BTN_CANCEL, kCancel, u"BtnCancel");
        Button(GM_TRADE_BTN_ACCEPT, kAccept, u"BtnAccept");
        Make(GM_TRADE_TXT_PARTNER_OFFER, kTextStyle, CtlTextProc,
             FrParam(TextEncodeIdArgs(kPartnerOffer, {TextArgCoded(kArgName, Name())})), u"TxtPartnerOffer");
        Make(GM_TRADE_GOLD_PARTNER, kGoldPartnerStyle, GmGoldProc, 0, u"GoldPartner");
        if (const FrHandle s = Make(GM_TRADE_TXT_PARTNER_STATUS, kStatusStyle, CtlTextProc, 0, u"TxtPartnerModifying"))
            FrFramePushProc(s, UiCtlTipProc, 0);
        if (const FrHandle w = Make(GM_TRADE_TXT_WARN_MODIFIED, kWarnStyle, UiCtlTextShyProc,
                                    FrParam(TextEncodeId(kWarnModified)), u"TxtWarnModified")) {
            u32 colour = kWarnColour;
            FrFrameSend(w, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
            FrFrameSend(w, CTL_TEXT_MSG_SET_FLAGS, kWarnFormat, 0);
            FrFramePushProc(w, UiCtlTipProc, 0);
            FrFrameSetLayer(w, kWarnLayer);
            // The partner's cart is named by its id because it is created only further down.
            FrFrameSend(w, UI_SHY_MSG_WATCH, GM_TRADE_CART_PARTNER, 0);
        }
        Make(GM_TRADE_TXT_PLAYER_OFFER, kTextStyle, CtlTextProc, FrParam(TextEncodeId(kPlayerOffer)), u"TxtPlayerOffer");
        Make(GM_TRADE_GOLD_PLAYER, kGoldEditStyle, GmGoldEditProc, 0, u"GoldEditPlayer");
        Make(GM_TRADE_CART_PARTNER, kCartPartnerStyle, GmTradeCartProc, 0, u"CartPartner");
        Make(GM_TRADE_CART_PLAYER, kCartPlayerStyle, GmTradeCartProc, 0, u"CartPlayer");
        if (!FrFrameIsValid(f))
            return;
        // Applies the partner flags that may have been collected while the prompt was up.
        RefreshAccept();
        RefreshPanel();
        if (!(m_partnerFlags & kPartnerSubmitted))
            StatusText();
    }

    void OpenFromPrompt() {
        ASSERT_MSG(m_state == GM_TRADE_INVITED, "trade window: View outside the prompt");
        const FrHandle f = Frame();
        // Changed before the prompt's controls go, so that a layout in between takes the trading
        // branch, which copes with missing children, and not the branch that asserts the prompt
        // has its buttons.
        m_state = GM_TRADE_COMPOSING;
        for (const u32 id : {GM_TRADE_TXT_PROMPT, GM_TRADE_BTN_DECLINE, GM_TRADE_BTN_VIEW})
            if (const FrHandle c = Child(id))
                FrFrameDestroy(c);
        if (!FrFrameIsValid(f))
            return;
        BuildTrading();
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, GM_TRADE_OPENED, 0, 0);
    }

    // ---------------------------------------------------------------- refreshing

    void StatusText() {
        if (const FrHandle s = Child(GM_TRADE_TXT_PARTNER_STATUS))
            CtlTextSetText(s, TextEncodeIdArgs(m_partnerFlags & kPartnerWithdrew ? kStatusWithdrawn : kStatusWaiting,
                                               {TextArgCoded(kArgName, Name()), TextArgNum(kArgNumber, m_status)}));
    }

    // Accept needs both sides: the own offer submitted and not yet accepted, and the partner's
    // offer submitted. Call it after a change to m_state or to the submitted flag.
    void RefreshAccept() {
        Show(GM_TRADE_BTN_ACCEPT, m_state == GM_TRADE_SUBMITTED && (m_partnerFlags & kPartnerSubmitted));
    }

    // Shows either the status line or the partner's offer. With flags 0x1 the status shows, with
    // 0x2 the offer, and with 0x3 the offer together with the warning. Gold and cart are then
    // refilled from the trade client.
    void RefreshPanel() {
        const FrHandle f = Frame();
        const bool s = (m_partnerFlags & kPartnerSubmitted) != 0;
        Show(GM_TRADE_TXT_PARTNER_STATUS, !s);
        Show(GM_TRADE_TXT_PARTNER_OFFER, s);
        Show(GM_TRADE_GOLD_PARTNER, s);
        Show(GM_TRADE_CART_PARTNER, s);
        Show(GM_TRADE_TXT_WARN_MODIFIED, s && (m_partnerFlags & kPartnerWithdrew));
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        Ops().partnerOffer(&gold, &count, &entries);
        if (const FrHandle g = Child(GM_TRADE_GOLD_PARTNER))
            FrFrameSend(g, GM_GOLD_MSG_SET_AMOUNT, gold, 0);
        const FrHandle cart = Child(GM_TRADE_CART_PARTNER);
        if (!cart || !FrFrameIsValid(f))
            return;
        // The cart is cleared and filled again, as the client gives the whole offer and not what
        // changed. The loop rechecks the cart because handling an added entry might destroy it.
        FrFrameSend(cart, GM_TRADECART_MSG_CLEAR, 0, 0);
        for (u32 i = 0; i < count && entries && FrFrameIsValid(cart); ++i) {
            const GmTradeCartEntry e{entries[i].itemId, entries[i].quantity};
            FrFrameSend(cart, GM_TRADECART_MSG_ADD, FrParam(&e), 0);
        }
        // Hidden children take no room in Arrange, so a change of what is shown needs a new
        // layout.
        FrFrameUpdateLayout(f);
    }

    // ---------------------------------------------------------------- requests

    void Begin(u32 t) {
        // Reached through Send or OnQueryClose after the client has taken the request. The
        // controls stay locked or hidden until Complete finds nothing more to send and calls
        // Restore.
        ASSERT_MSG(m_tx == GM_TRADE_TX_NONE, "trade window: a second request under way");
        m_tx = t;
        if (m_state != GM_TRADE_INVITED) {
            if (const FrHandle cart = Child(GM_TRADE_CART_PLAYER))
                FrFrameSend(cart, GM_TRADECART_MSG_LOCK, 1, 0);
            Show(GM_TRADE_GOLD_PLAYER, false);
            Show(GM_TRADE_BTN_ACCEPT, false);
            Show(GM_TRADE_BTN_CANCEL, false);
            Show(GM_TRADE_BTN_MODIFY, false);
        } else {
            Show(GM_TRADE_BTN_VIEW, false);
            Show(GM_TRADE_BTN_DECLINE, false);
        }
    }

    // Covers a request of this window as well as a client that is busy for another reason. Check
    // it before calling an operation, since by the time Begin asserts, the request has already
    // gone out.
    bool Pending() const { return m_tx != GM_TRADE_TX_NONE || Ops().busy(); }

    // One button serves three steps: it submits while composing, takes a submitted offer back, or
    // takes an acceptance back. The last two both lead to composing once agreed.
    void MainAction() {
        if (Pending())
            return;
        switch (m_state) {
        case GM_TRADE_COMPOSING: {
            const FrHandle gold = Child(GM_TRADE_GOLD_PLAYER);
            // The gold travels with the submission only; until then it exists just in the edit.
            // Without an edit 0 is submitted.
            const u32 money = gold ? GmGoldEditGetValue(gold) : 0;
            Send(GM_TRADE_TX_SUBMIT, Ops().submit(money));
            return;
        }
        case GM_TRADE_SUBMITTED:
            Send(GM_TRADE_TX_MODIFY, Ops().modify());
            return;
        case GM_TRADE_ACCEPTED:
            Send(GM_TRADE_TX_UNACCEPT, Ops().unaccept());
            return;
        case GM_TRADE_LOCKED:
            // The server locked the trade: nothing left to change.
            LOG_SRC(2, "trade window: the trade is locked, the button does nothing");
            return;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'm_tradeState'");
            return;
        }
    }

    // A send the trade client refused fails like a refused request: the
    // controls stay as they were.
    bool Send(u32 t, u32 sent) {
        // The operation has already run when this is entered, because its result is the argument.
        // Only a request the client took is noted in m_tx and waits for an answer.
        if (sent) {
            Begin(t);
            return true;
        }
        LOG_SRC(2, "trade window: the trade client refused request %u in state %u", t, m_state);
        return false;
    }

    void SendAccept() {
        // Checked again because the click may come from the warning box, long after Acceptance
        // made its own check.
        if (Pending())
            return;
        Send(GM_TRADE_TX_ACCEPT, Ops().accept());
    }

    // Looks through the partner's offer for items worth a warning before accepting. If there are
    // none, the acceptance goes out at once; otherwise a box lists them, and only its kBoxYes
    // button calls SendAccept.
    void Acceptance() {
        if (Pending())
            return;
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        Ops().partnerOffer(&gold, &count, &entries);
        if (!count || !entries) {
            SendAccept();
            return;
        }
        const TextWord* a = nullptr;
        const TextWord* b = nullptr;
        for (u32 i = 0; i < count; ++i) {
            const u32 item = entries[i].itemId;
            if (!Ops().itemExists(item)) {
                LOG_SRC(2, "trade window: partner item %u unknown to the item client, left out", item);
                continue;
            }
            // An item with the check flag goes to list b even if it also has extra text; one with
            // extra text alone goes to list a; one with neither is not mentioned.
            const bool check = (Ops().itemDataFlags(item) & kItemCheck) != 0;
            if (!check && !Ops().itemHasExtraText(item))
                continue;
            const TextWord* name = Ops().itemName(item, kNamePlain, 0);
            if (!name)
                continue;
            const TextWord*& list = check ? b : a;
            list = TextConcat(list ? list : Empty(), name);
            if (i + 1 < count)
                list = TextAppendId(list, kNameSeparator);
        }
        if (!a && !b) {
            SendAccept();
            return;
        }
        const TextWord* text = nullptr;
        // The first part becomes the text itself and later ones are appended, so either list may
        // be missing. Each list is followed by two separators, and kWarnEnd closes the text.
        const auto add = [&text](const TextWord* part) { text = text ? TextConcat(text, part) : part; };
        if (a) {
            add(TextEncodeIdArgs(kListA, {TextArgCoded(kArgName, a)}));
            text = TextAppendId(TextAppendId(text, kNameSeparator), kNameSeparator);
        }
        if (b) {
            add(TextEncodeIdArgs(kListB, {TextArgCoded(kArgName, b)}));
            text = TextAppendId(TextAppendId(text, kNameSeparator), kNameSeparator);
        }
        add(TextEncodeId(kWarnEnd));
        // A box left from an earlier click is removed first, so only one child uses this id and
        // the list matches the current offer.
        if (const FrHandle old = Child(GM_TRADE_WARNING))
            FrFrameDestroy(old);
        const FrHandle box = Make(GM_TRADE_WARNING, kBoxStyle, UiDlgMsgProc, FrParam(text), nullptr);
        if (!box)
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kBoxYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kBoxNo)), 0);
    }

    // The cart gets an answer to its put either way: refused at once if the request cannot go out,
    // otherwise accepted or refused from Complete.
    void Offer(u32 item, u32 quantity) {
        const FrHandle cart = Child(GM_TRADE_CART_PLAYER);
        if (Pending() || !Send(GM_TRADE_TX_OFFER, Ops().offer(item, quantity))) {
            if (cart)
                FrFrameSend(cart, GM_TRADECART_MSG_REFUSED, 0, 0);
        }
    }

    // Removals are queued because the trade may have to return to composing first. With a
    // submitted offer, removing item 12 queues 12 and sends a modify; once that is agreed,
    // Complete runs the queue again, which now sends the removal of 12.
    void RemoveItem(u32 item) {
        if (m_state == GM_TRADE_LOCKED)
            return;
        m_queue.Push(item);
        RunQueue();
    }

    // Lowering the gold below what was offered takes the offer back. With 500 offered, a value of
    // 300 queues a 0, an entry that names no item and only forces the return to composing; 600
    // does nothing. A queue with entries in it is already on that way, so nothing is added.
    void MoneyCheck(u32 value) {
        if (m_state == GM_TRADE_INVITED || m_state == GM_TRADE_COMPOSING || m_state == GM_TRADE_LOCKED ||
            m_queue.Count())
            return;
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        Ops().playerOffer(&gold, &count, &entries);
        if (value < gold) {
            m_queue.Push(0);
            RunQueue();
        }
    }

    void DropHead() {
        if (m_queue.Count())
            m_queue.Delete(0);
    }

    // Works towards the head of the queue with one request at a time. Each successful send
    // returns, and the answer comes back here through Complete, so the loop itself goes round only
    // after a refusal.
    void RunQueue() {
        while (m_queue.Count() && !Pending()) {
            switch (m_state) {
            case GM_TRADE_COMPOSING:
                // Entries of 0 have done their work once the state is composing, and must not be
                // sent as an item to remove.
                while (m_queue.Count() && m_queue[0] == 0)
                    m_queue.Delete(0);
                if (!m_queue.Count())
                    return;
                // The head stays in the queue until the answer comes, because Complete deletes it
                // then and asserts that it is there.
                if (Send(GM_TRADE_TX_REMOVE, Ops().remove(m_queue[0])))
                    return;
                break;
            case GM_TRADE_SUBMITTED:
                // The offer has to be open before an item can leave it. The entry is kept and
                // acted on after the answer.
                if (Send(GM_TRADE_TX_MODIFY, Ops().modify()))
                    return;
                break;
            case GM_TRADE_ACCEPTED:
                if (Send(GM_TRADE_TX_UNACCEPT, Ops().unaccept()))
                    return;
                break;
            case GM_TRADE_LOCKED:
                // The server locked the trade with removals waiting: none can
                // be carried out any more.
                LOG_SRC(2, "trade window: %u removals dropped, the trade is locked", m_queue.Count());
                m_queue.Free();
                return;
            default:
                ASSERT_MSG(false, "No valid case for switch variable 'm_tradeState'");
                return;
            }
            // Refused: the entry cannot be carried out now.
            DropHead();
        }
    }

    void Complete(bool ok) {
        // An answer with no request noted is ignored. It may belong to something this window did
        // not ask for.
        if (m_tx == GM_TRADE_TX_NONE)
            return;
        // Remembered because an agreed cancel sets m_state to ending, and Close needs to know
        // whether the window was still at the prompt.
        const u32 before = m_state;
        switch (m_tx) {
        case GM_TRADE_TX_CANCEL:
            if (ok)
                m_state = GM_TRADE_ENDING;
            break;
        case GM_TRADE_TX_ACCEPT:
            if (ok)
                m_state = GM_TRADE_ACCEPTED;
            break;
        case GM_TRADE_TX_UNACCEPT:
        case GM_TRADE_TX_MODIFY:
            if (ok)
                m_state = GM_TRADE_COMPOSING;
            break;
        case GM_TRADE_TX_SUBMIT:
            if (ok)
                m_state = GM_TRADE_SUBMITTED;
            break;
        case GM_TRADE_TX_OFFER:
            // An offer does not move the state; the answer is only passed on to the cart.
            if (const FrHandle cart = Child(GM_TRADE_CART_PLAYER))
                FrFrameSend(cart, ok ? GM_TRADECART_MSG_ACCEPTED : GM_TRADECART_MSG_REFUSED, 0, 0);
            break;
        case GM_TRADE_TX_REMOVE:
            ASSERT_MSG(m_queue.Count(), "trade window: a removal completed without a queue entry");
            // Deleted whether the removal was agreed or refused, so a refused one is not sent
            // again.
            m_queue.Delete(0);
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'm_tradeTransaction'");
            return;
        }
        // Has to be cleared before RunQueue, which sends nothing while a request is pending.
        m_tx = GM_TRADE_TX_NONE;
        if (m_state == GM_TRADE_ENDING) {
            Close(before != GM_TRADE_INVITED);
            return;
        }
        const FrHandle f = Frame();
        if (!FrFrameIsValid(f))
            return;
        // If the queue starts another request, the controls stay as Begin left them, and the last
        // answer restores them.
        RunQueue();
        if (m_tx != GM_TRADE_TX_NONE)
            return;
        Restore();
    }

    // Undoes Begin according to the state now reached. The cart is unlocked and the gold edit
    // shown only while composing, and RefreshAccept decides about the accept button.
    void Restore() {
        if (m_state == GM_TRADE_INVITED) {
            Show(GM_TRADE_BTN_VIEW, true);
            Show(GM_TRADE_BTN_DECLINE, true);
            return;
        }
        if (const FrHandle cart = Child(GM_TRADE_CART_PLAYER))
            FrFrameSend(cart, GM_TRADECART_MSG_LOCK, m_state != GM_TRADE_COMPOSING ? 1 : 0, 0);
        Show(GM_TRADE_GOLD_PLAYER, m_state == GM_TRADE_COMPOSING);
        Show(GM_TRADE_BTN_CANCEL, true);
        if (const FrHandle b = Child(GM_TRADE_BTN_MODIFY)) {
            // Composing gives kCompose, submitted and accepted give kModify, and what remains,
            // such as locked, gives kOtherState.
            const TextId label = m_state == GM_TRADE_COMPOSING ? kCompose
                                 : m_state == GM_TRADE_SUBMITTED || m_state == GM_TRADE_ACCEPTED ? kModify
                                                                                                  : kOtherState;
            CtlBtnSetText(b, TextEncodeId(label));
            FrFrameShow(b, 1);
        }
        RefreshAccept();
    }

    // The last step of a cancelled trade. If the parent destroys the window on the notification,
    // neither the chat line nor the sound follows. After the destroy only the operation table is
    // used, no member.
    void Close(bool notify) {
        const FrHandle f = Frame();
        if (notify) {
            FrFrameNotifyParent(f, GM_TRADE_ENDED, 0, 0);
            if (!FrFrameIsValid(f))
                return;
        }
        Ops().postText(GM_TRADE_CHAT_CHANNEL, TextEncodeId(kClosed));
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
        Ops().playSound(GM_TRADE_SOUND_CLOSED);
    }

    // Posts what one side gave. A side with neither gold nor items gets no line.
    void SummaryLine(bool partner) {
        u32 gold = 0, count = 0;
        const TrdCliEntry* entries = nullptr;
        (partner ? Ops().partnerOffer : Ops().playerOffer)(&gold, &count, &entries);
        if (!gold && !count)
            return;
        const TextWord* list = nullptr;
        for (u32 i = 0; i < count && entries; ++i) {
            const u32 item = entries[i].itemId;
            if (!Ops().itemExists(item)) {
                LOG_SRC(2, "trade window: traded item %u unknown to the item client, left out", item);
                continue;
            }
            const bool counted = (Ops().itemDataFlags(item) & kItemCounted) != 0;
            // Only items with the counted flag pass their quantity to the name; for others it is
            // left out even if the entry holds one.
            const TextWord* name =
                Ops().itemName(item, counted ? kNameCounted : kNamePlain, counted ? entries[i].quantity : 0);
            if (!name)
                continue;
            // Separators go between names, and one more follows the last name before the money.
            // Two items A and B come out as A, separator, B, separator, money; with no usable name
            // the money stands alone. The money is added even when it is 0.
            list = list ? TextConcat(TextAppendId(list, kSummarySeparator), name) : TextConcat(Empty(), name);
        }
        if (list)
            list = TextAppendId(list, kSummarySeparator);
        const TextWord* money = Ops().formatMoney(gold);
        list = list ? TextConcat(list, money) : money;
        Ops().postText(GM_TRADE_CHAT_CHANNEL,
                       TextEncodeIdArgs(partner ? kSummaryPartner : kSummaryPlayer,
                                        {TextArgCoded(kArgName, Name()), TextArgCoded(kArgList, list)}));
    }

    static const TextWord* Empty() {
        // Static, so the pointer stays good after the return and may be held by texts built on it.
        static const TextWord kNothing[1] = {0};
        return kNothing;
    }

    // ---------------------------------------------------------------- layout

    void Arrange(float width, float height, FrSize* size) {
        // One walk for both uses: with a size it adds up what the children want, without one it
        // places them. Steps go through place and cut, which pick the matching margin call, so the
        // order of steps counts the same in both.
        const FrHandle f = Frame();
        const float g = FrFrameGetFontHeight(f) / 2;
        if (size && (width <= 0 || width >= kUnbounded)) {
            // Asked without a width: as wide as the widest child (the carts,
            // the prompt) and the row of buttons.
            float buttons = 0;
            // Hidden buttons count too, so the width does not jump as they come and go. Buttons
            // 60, 130 and 80 wide count as 100, 130 and 100, which gives 330; a cart 360 wide
            // would then raise the width to 360.
            for (const u32 id : {GM_TRADE_BTN_CANCEL, GM_TRADE_BTN_MODIFY, GM_TRADE_BTN_ACCEPT, GM_TRADE_BTN_VIEW,
                                 GM_TRADE_BTN_DECLINE})
                if (const FrHandle b = Child(id)) {
                    FrSize s{};
                    FrFrameMeasure(&s, b, FrSize{0, 0});
                    buttons += std::max(s.width, float(kMinButtonWidth));
                }
            width = buttons;
            for (const u32 id : {GM_TRADE_CART_PARTNER, GM_TRADE_CART_PLAYER, GM_TRADE_TXT_PROMPT})
                if (const FrHandle c = Child(id)) {
                    FrSize s{};
                    FrFrameMeasure(&s, c, FrSize{0, 0});
                    width = std::max(width, s.width);
                }
        }
        // Without a usable height the rectangle is made very high, so that the children can report
        // the height they want.
        FrRect r{0, 0, width, height > 0 ? height : kUnbounded};
        const auto place = [&](FrHandle c, u32 flags, MarginsSizeSpec* spec) {
            if (!c)
                return;
            if (size)
                MarginsMeasure(c, flags, &r, size, spec);
            else
                MarginsPlace(c, flags, &r, spec);
        };
        const auto cut = [&](u32 side, float amount) {
            if (size)
                MarginsInsetRectSum(side, &r, amount, size);
            else
                MarginsInsetRect(side, &r, amount);
        };
        const auto measured = [](FrHandle c) {
            FrSize s{};
            if (c)
                FrFrameMeasure(&s, c, FrSize{0, 0});
            return s;
        };
        // Gives 0 for a hidden child, which place skips, so hidden parts of the trading layout
        // take up no room.
        const auto on = [this](u32 id) { return Shown(id) ? Child(id) : FrHandle(0); };
        if (m_state == GM_TRADE_INVITED) {
            const FrHandle prompt = Child(GM_TRADE_TXT_PROMPT);
            const FrHandle decline = Child(GM_TRADE_BTN_DECLINE), view = Child(GM_TRADE_BTN_VIEW);
            ASSERT_MSG(!prompt || (decline && view), "trade window: the prompt without its buttons");
            place(prompt, 0x130, nullptr);
            cut(MARGINS_BOTTOM, g);
            MarginsSizeSpec minimum{MARGINS_WIDTH_MIN, float(kMinButtonWidth), 0, 0, 0, 0, 0};
            place(decline, 0x98, &minimum);
            // The last of the row takes the row's height, so that the
            // measured size holds the buttons below the text.
            place(view, 0x198, &minimum);
            return;
        }
        const FrHandle partnerText = on(GM_TRADE_TXT_PARTNER_OFFER), partnerGold = on(GM_TRADE_GOLD_PARTNER);
        if (partnerText && partnerGold) {
            // The row is as high as its text but at least the gold's 14: a text of 12 gives 14,
            // one of 16 gives 16. The fixed height keeps the text from setting its own.
            MarginsSizeSpec text{MARGINS_HEIGHT_FIXED, 0, std::max(measured(partnerText).height, kGoldHeight), 0, 0,
                                 0, 0};
            place(partnerText, 0x14, &text);
            MarginsSizeSpec gold{MARGINS_HEIGHT_FIXED, 0, kGoldHeight, 0, 0, 0, 0};
            place(partnerGold, 0x118, &gold);
            cut(MARGINS_TOP, g);
        }
        // RefreshPanel shows this line just when it hides the partner's offer, so the two use the
        // same space in turn.
        place(on(GM_TRADE_TXT_PARTNER_STATUS), 0x130, nullptr);
        FrRect cartRect = r;
        if (const FrHandle cart = on(GM_TRADE_CART_PARTNER)) {
            MarginsSizeSpec spec{};
            place(cart, 0x114, &spec);
            // The spec returns where the cart was put, which is what the warning needs below.
            cartRect = FrRect{spec.x, spec.y, spec.x + spec.resultWidth, spec.y + spec.resultHeight};
        }
        // The warning lies over the partner's cart and takes no room of its own, so it is left out
        // when measuring.
        if (const FrHandle warn = on(GM_TRADE_TXT_WARN_MODIFIED); warn && !size)
            FrFrameSetRect(warn, FrPoint{cartRect.left, cartRect.bottom},
                           FrSize{cartRect.right - cartRect.left, cartRect.top - cartRect.bottom});
        cut(MARGINS_TOP, g);
        const FrHandle playerText = on(GM_TRADE_TXT_PLAYER_OFFER), playerGold = on(GM_TRADE_GOLD_PLAYER);
        if (playerText && playerGold) {
            // Both share one row as high as the taller of them. The cut below takes the row and
            // the gap together: a height of 20 and a gap of 8 take 28.
            const float h = std::max(measured(playerText).height, measured(playerGold).height);
            MarginsSizeSpec text{MARGINS_HEIGHT_FIXED, 0, h, 0, 0, 0, 0};
            place(playerText, 0x14, &text);
            place(playerGold, 0x18, nullptr);
            cut(MARGINS_TOP, h + g);
        }
        place(on(GM_TRADE_CART_PLAYER), 0x114, nullptr);
        MarginsSizeSpec minimum{MARGINS_WIDTH_MIN, float(kMinButtonWidth), 0, 0, 0, 0, 0};
        // Looked up with Child and not on, so a hidden button keeps its place and the others do
        // not shift while a request is under way.
        place(Child(GM_TRADE_BTN_CANCEL), 0x98, &minimum);
        place(Child(GM_TRADE_BTN_MODIFY), 0x98, &minimum);
        place(Child(GM_TRADE_BTN_ACCEPT), 0x198, &minimum);
    }

    FrHandle m_frame = 0;
    // kPartnerWithdrew and kPartnerSubmitted; both set means that the partner changed the offer
    // and submitted it again.
    u32 m_partnerFlags = 0;
    // The last number from the status broadcast, put into the partner's status text.
    u32 m_status = 0;
    u32 m_partner = 0;
    // Item ids waiting to be removed, oldest first, with 0 for "only return to composing". While
    // m_tx is a removal, the head is the item being removed.
    TArray<u32> m_queue;
    // Moves forward only on an agreed answer or when the prompt is opened; the partner's
    // withdrawal and the lock also change it.
    u32 m_state = GM_TRADE_INVITED;
    // The request waiting for its answer. Begin sets it and Complete clears it, and no other
    // request may start in between.
    u32 m_tx = GM_TRADE_TX_NONE;
};

}  // namespace

// The table is kept by address and not copied, so it has to outlive its use. Null brings the
// defaults back. Open windows use the new table from their next call on.
void GmTradeInstall(const GmTradeOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

// Returns the built-in table even while another one is installed.
const GmTradeOps& GmTradeDefaults() {
    return kDefaults;
}

u32 GmTradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The class messages are answered here, ahead of the instance code, which gets all the others.
    // The group procedure becomes the base of the window.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<Trade>(msg, wparam, lparam);
}

// Returns false and leaves out alone if the handle is no live trade window. The lookup goes by
// handle only, so a handle of another kind of frame is turned down as well.
bool GmTradeGetInspect(FrHandle window, GmTradeInspect* out) {
    const auto it = s_windows.find(window);
    if (it == s_windows.end() || !out)
        return false;
    it->second->Inspect(out);
    return true;
}
