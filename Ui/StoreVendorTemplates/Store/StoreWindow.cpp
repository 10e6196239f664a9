// The store window's controller: the page table, the navigation chain and
// the login-server requests and their results.
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Base/crypt/CptApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/GcReq.h"
#include "Sound/SndMusic.h"
#include "Text/TextLang.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiInterfaceState.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiState.h"
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"
#include "Ui/StoreVendorTemplates/Store/StoreBackground.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StorePages.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"

namespace {

// Answered by StoreWindow::OnGetInfo and sent by StoreWindowGetInfo below; the two must agree on
// the number.
constexpr u32 kStoreGetInfo = 0x7F000201;  // private class message: StoreWindowInfo*
constexpr float kStoreFade = 0.25f;
constexpr u32 kStoreMusicState = 4, kStoreMusicState2 = 0xF1145736;
constexpr u32 kStoreLanguageText = 40930;
constexpr u32 kStoreWaitText = 41250, kStoreLeaveText = 38537, kStoreNoticeText = 41252;
constexpr u32 kStoreLogoText = 33141, kStoreWarningText = 40542;
constexpr u32 kStoreLogoArt = 134737, kStoreTopBarArt = 200563;
constexpr u32 kStoreArtLayer = 7, kStoreArtFlags = 0x12;
// None: no linked account. Pending: a create or link request was sent and its catalogue has not
// been taken in. Linked: checkout and phone pages can be entered directly.
constexpr u32 kStoreStatusNone = 0, kStoreStatusPending = 1, kStoreStatusLinked = 2;

// ------------------------------------------------------------------ requests

void StoreRealAccessStale() {
    // The store can run without a mission context, and then there are no masks to invalidate.
    if (MsCliGetContext())
        MsCliInvalidateAccessMasks();
}

// Filled by position, so the order must follow the members of StoreRequestOps; entries with the
// same signature could be swapped without a compile error.
const StoreRequestOps kStoreRealRequests = {
    GcStoreRequest1C, GcGetStoreCatalogue, GcGetStoreCatalogue2, GcStoreRequest1F,
    GcStoreRequest1E, GcStorePurchase,     GcStoreRequest24,     StoreRealAccessStale,
};
// Shared by the whole process: StoreWindowSetRequests changes it for a store that is already open,
// too.
const StoreRequestOps* s_storeRequests = &kStoreRealRequests;

const StoreRequestOps& Requests() { return *s_storeRequests; }

// ------------------------------------------------------------------ text buttons

template <u32 kText, u32 kStyle>
u32 StoreTextButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The class query names UiCtlBtnProc as the base and supplies text and style, so each
    // instantiation is a button with a fixed text. This layer keeps no state, which is why
    // register, attach and their counterparts have nothing to do.
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        q->baseParam = reinterpret_cast<FrParam>(TextEncodeId(kText));
        *q->style |= 0x8000 | kStyle;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH: return 0;
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Treats a child that is closing as absent. Callers then create a new frame or skip the message
// instead of working on one that is about to go.
FrHandle StoreLive(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

void StoreDestroyChild(FrHandle frame, u32 id) {
    if (const FrHandle c = StoreLive(frame, id))
        FrFrameDestroy(c);
}

// Cuts a text at the end of its array: with 64 characters, index 63 becomes the terminator. chars
// must be the real array length and at least 1.
void StoreTerminate(char16_t* field, size_t chars) { field[chars - 1] = 0; }

}  // namespace

// The index of a row is also its child id, so the order must match the STORE_PAGE_ constants. The
// wide number is a mask with one bit per state: 0x680 sets bits 7, 9 and 10, the promotion and the
// two shops, while 0xFFFFFEFF leaves out just bit 8, the start page.
const StorePageRow g_storePageRows[STORE_PAGE_ROWS] = {
    {u"BtnCancel", StoreTextButtonProc<24, 0x800>, 0x30, 1, 0, 0, 0, 0},
    {u"BtnNext", StoreTextButtonProc<28, 0x1000>, 0x18, 1, 0, 0, 1, 0},
    {u"BtnPrev", StoreTextButtonProc<27, 0x800>, 0x4D, 1, 0, 0, 0, 0},
    {u"BtnShopPrev", StoreTextButtonProc<27, 0x800>, 0x600, 1, 0, 0, 0, 0},
    {u"Categories", StoreCategoriesProc, 0x680, 2, 0, 0, 0, 0},
    {u"Checkout", StoreCheckoutPageProc, 0x1, 0, 0, 1, 0, 1},
    {u"CheckoutNext", StoreTextButtonProc<37736, 0x1000>, 0x1, 0, 0, 0, 1, 0},
    {u"Confirm", StoreConfirmPageProc, 0x2, 0, 0, 1, 0, 1},
    {u"CreateLogin", StoreLoginDetailsPageProc, 0x4, 0, 0, 1, 0, 1},
    {u"CreateNew", StoreNewAccountPageProc, 0x8, 0, 0, 1, 0, 1},
    {u"NewNext", StoreTextButtonProc<28, 0x1000>, 0x4, 0, 0, 0, 1, 0},
    {u"LinkExisting", StoreLinkPageProc, 0x30, -1, 0, 1, 0, 1},
    {u"LoginNext", StoreTextButtonProc<28, 0x1000>, 0x20, 1, 0, 0, 1, 0},
    {u"Logo", StoreLogoProc, 0xFFFFFEFF, 5, 0, 0, 0, 0},
    {u"PhonePayment", StorePhonePageProc, 0x40, 1, 0, 1, 0, 0},
    {u"Promo", StorePromoPageProc, 0x80, 2, 0, 1, 0, 0},
    {u"NavBar", StoreNavBarProc, 0x780, 4, 0, 0, 0, 0},
    {u"StartPage", StoreStartPageProc, 0x100, 1, 0, 1, 0, 0},
    {u"Store", StoreShopPageProc, 0x600, 0, 0, 0, 0, 0},
    {u"TopBar", StoreTopBarProc, 0x780, -1, 0, 0, 0, 0},
    {u"Warning", StoreWarningProc, 0x641, 0, 0, 0, 0, 0},
};

namespace {

// Indexed by state. A null entry means that Store-Base alone places the pages.
const char16_t* const kStoreStateForms[STORE_STATES] = {
    u"Store-Checkout", nullptr, u"Store-CreateNew", u"Store-CreateNew", u"Store-Link", u"Store-Link",
    u"Store-PhonePay", nullptr, nullptr, nullptr, nullptr,
};

// ------------------------------------------------------------------ controller

class StoreWindow : public UiCtlBase {
public:
    // Pages are not built here. The store opens in the link state with a wait box, and the first
    // Rebuild comes when OnCatalogue replaces that state by the start page.
    void OnAttach(FrParam w) override {
        const FrParam param = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        // Zeroed first, so a window created without a record opens with argument 0 and no
        // promotion.
        StoreCreateRecord create{};
        if (param)
            create = *reinterpret_cast<const StoreCreateRecord*>(param);
        m_openArgument = create.openArgument;
        m_promotionRequest = create.promotionRequest;
        m_session.promotionFlags = create.promotionFlags;
        UiInterfaceStateInitAt(&m_states, STORE_STATES, STORE_STATE_LINK_NEW);
        StoreBackgroundInit(&m_background);
        StoreBackgroundOpen(&m_background);
        const FrHandle f = Frame();
        for (u32 id : {u32(FR_MSG_TICK), u32(FR_MSG_LANGUAGE), u32(FR_MSG_APP_EVENT), u32(FR_MSG_UPDATE),
                       STORE_BC_ACCOUNT_REFRESHED, STORE_BC_ADDED, STORE_BC_ENTER_SHOP, STORE_BC_GET_SESSION,
                       STORE_BC_PRODUCT_SHOWN, STORE_BC_PHONE, STORE_BC_PHONE_SUBMIT, STORE_BC_REMOVED, STORE_BC_PROMOTION,
                       STORE_BC_QUANTITY, STORE_BC_GET_SHOP})
            FrFrameSubscribe(f, id);
        // The request goes out after the subscriptions, so its posted result finds the window
        // listening.
        Open();
        if (!FrFrameIsValid(f))
            return;
        CheckLanguage();
    }

    // Undoes what the window set outside itself, such as the temporary languages from
    // CheckLanguage, the login-server session and the music state, and wipes what was collected
    // from the forms.
    void OnDetach() override {
        UiLanguageClearTemporary(UI_LANGUAGE_TEXT);
        UiLanguageClearTemporary(UI_LANGUAGE_AUDIO);
        StoreFileClear();
        Requests().close();
        SndMusicSetState(i32(kStoreMusicState), i32(kStoreMusicState2));
        WipeSecrets();
        // Swapping with an empty vector gives the storage back at once, which clear() does not
        // promise.
        std::vector<StoreCartEntry>().swap(m_session.cart);
        StoreBackgroundClose(&m_background);
    }

    void OnTick(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTickRecord*>(w);
        // A missing, negative or NaN step becomes 0, so the background stands still for that tick
        // instead of taking a bad value into its motion.
        const float dt = t && std::isfinite(t->step) && t->step > 0 ? t->step : 0;
        StoreBackgroundTick(&m_background, dt);
    }
    void OnDraw(FrParam w) override {
        StoreBackgroundDraw(&m_background, Frame(), reinterpret_cast<const FrCustomDrawRecord*>(w));
    }
    void OnPaintRequest(FrParam w) override {
        const i32 state = Current();
        StoreBackgroundRebuildBand(&m_background, state, reinterpret_cast<const FrPaintRecord*>(w));
    }

    // The session picks its variants again for the new language.
    void OnLanguageChanged(FrParam) override { StoreSessionPickVariants(m_session); }

    // Loads files ahead a step at a time: both shops' groups while the start page is up, then just
    // the group of the shop that was entered.
    void OnUpdate(FrParam) override {
        switch (Current()) {
        case STORE_STATE_START:
            StoreFilePreloadGroup(0);
            StoreFilePreloadGroup(1);
            break;
        case STORE_STATE_SHOP0:
        case STORE_STATE_SHOP1: StoreFilePreloadGroup(u32(Current() - STORE_STATE_SHOP0)); break;
        default: break;
        }
    }

    void OnPostedEvent(FrParam w) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(w);
        if (!e)
            return;
        // Purchase and the second payment event share one handler, which tells them apart by code
        // to decide whether a retry sends the purchase again.
        switch (e->code) {
        case GC_EVENT_STORE: OnAccountResult(e); break;
        case GC_EVENT_CATALOGUE: OnCatalogue(e); break;
        case GC_EVENT_PURCHASE:
        case GC_EVENT_STORE_21: OnPayment(e); break;
        default: break;
        }
    }

    void OnChildNotify(FrParam w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(w))
            Notify(*n);
    }

    // ---------------------------------------------------------- broadcasts

    void OnAccountRefreshed(FrParam) { Close(); }
    // An added, removed or changed entry can make the cart ready or unready, so the forward link
    // is decided anew.
    void OnCartChanged(FrParam) { CheckCheckout(); }
    void OnEnterShop(FrParam shop) {
        // The shop is added to STORE_STATE_SHOP0 below, so a number above 1 would land on a state
        // that is no shop.
        if (shop > 1) {
            LogPrintfA(2, "Store: shop %u does not exist", u32(shop));
            return;
        }
        // Leaves the promotion by its back link first, so that the shop takes the place of the
        // start page and not of the promotion.
        if (Current() == STORE_STATE_PROMOTION)
            Back();
        Replace(STORE_STATE_SHOP0 + i32(shop));
        CheckCheckout();
        FrMsgBroadcast(STORE_BC_SHOP_ENTERED, shop, 0);
    }
    // Hands out a pointer to the window's own session, so it must not be kept beyond the window.
    // Pages read and change the same cart through it.
    u32 OnGetSession(FrParam slot) {
        if (slot)
            *reinterpret_cast<StoreSession**>(slot) = &m_session;
        return 0;
    }
    // The slot is filled in the promotion and start states too, with STORE_NO_SHOP, so a caller
    // can tell no shop from shop 0.
    u32 OnGetShop(FrParam slot) {
        const i32 s = Current();
        if (slot)
            *reinterpret_cast<u32*>(slot) =
                s == STORE_STATE_SHOP0 || s == STORE_STATE_SHOP1 ? u32(s - STORE_STATE_SHOP0) : STORE_NO_SHOP;
        return 0;
    }
    void OnProductShown(FrParam product) {
        // Values from STORE_BG_NO_THEME upwards are folded into it before the cast, so a large
        // value cannot be cut down to some product's number.
        m_background.themeProduct = product < STORE_BG_NO_THEME ? u32(product) : STORE_BG_NO_THEME;
        StoreBackgroundTarget(&m_background, Current());
    }
    // Route 1 is remembered so that OnCatalogue can go on to the phone page once the account is
    // linked. An account that is linked already skips that detour.
    void OnPhone(FrParam) {
        m_route = 1;
        if (m_status == kStoreStatusLinked) {
            SetForward(STORE_STATE_PHONE);
        } else {
            m_linkComplete = 0;
            // Sent without a record, this message goes to the link page before its state is
            // entered, just as in LinkRoute.
            if (const FrHandle link = Page(STORE_PAGE_LINK_EXISTING))
                FrFrameSend(link, STORE_PAGE_MSG_64, 0, 0);
            SetForward(STORE_STATE_LINK_NEW);
        }
        Forward();
    }
    void OnPhoneSubmit(FrParam) {
        // The page has sent its own request; the window just hides the pages until OnPayment
        // removes the box.
        ShowPages(false);
        WaitBox(STORE_BOX_PAYMENT_WAIT, 48);
    }
    void OnPromotion(FrParam) {
        // Sets the state directly instead of moving along the chain, then names the start page as
        // the way back, whatever state was left.
        UiInterfaceStateSetCurrent(&m_states, STORE_STATE_PROMOTION);
        UiInterfaceStateSetBackOf(&m_states, STORE_STATE_PROMOTION, STORE_STATE_START);
        Rebuild();
    }
    // Returning 1 lets StoreWindowGetInfo tell this window from a frame that does not know the
    // message.
    u32 OnGetInfo(FrParam out) {
        if (auto* info = reinterpret_cast<StoreWindowInfo*>(out))
            *info = StoreWindowInfo{Current(), UiInterfaceStateGetNext(&m_states), UiInterfaceStateGetBack(&m_states),
                                    m_status, m_route, m_linkComplete, m_promotionRequest};
        return 1;
    }

    static constexpr UiCtlMsgEntry<StoreWindow> kMessages[] = {
        UiCtlObserve(STORE_BC_ACCOUNT_REFRESHED, &StoreWindow::OnAccountRefreshed),
        UiCtlObserve(STORE_BC_ADDED, &StoreWindow::OnCartChanged),
        UiCtlObserve(STORE_BC_REMOVED, &StoreWindow::OnCartChanged),
        UiCtlObserve(STORE_BC_QUANTITY, &StoreWindow::OnCartChanged),
        UiCtlObserve(STORE_BC_ENTER_SHOP, &StoreWindow::OnEnterShop),
        UiCtlAnswer(STORE_BC_GET_SESSION, &StoreWindow::OnGetSession, UI_CTL_LPARAM),
        UiCtlAnswer(STORE_BC_GET_SHOP, &StoreWindow::OnGetShop, UI_CTL_LPARAM),
        UiCtlObserve(STORE_BC_PRODUCT_SHOWN, &StoreWindow::OnProductShown),
        UiCtlObserve(STORE_BC_PHONE, &StoreWindow::OnPhone),
        UiCtlObserve(STORE_BC_PHONE_SUBMIT, &StoreWindow::OnPhoneSubmit),
        UiCtlObserve(STORE_BC_PROMOTION, &StoreWindow::OnPromotion),
        UiCtlAnswer(kStoreGetInfo, &StoreWindow::OnGetInfo),
    };

private:
    i32 Current() const { return UiInterfaceStateGetCurrent(&m_states); }
    FrHandle Page(u32 row) const { return StoreLive(Frame(), row); }
    bool Alive() const { return FrFrameIsValid(Frame()) != 0; }

    // ---------------------------------------------------------- navigation

    void SetForward(i32 x) {
        // The link doubles as a switch for the Next buttons: -1 hides them, while a state or
        // STORE_INPUT_COMPLETE shows them. An unchanged link returns here, so repeated reports
        // from a page cost no Rebuild.
        if (UiInterfaceStateGetNext(&m_states) == x)
            return;
        if (x == Current()) {
            // A page of another state reported late: a state never leads to itself.
            LogPrintfA(1, "Store: state %d cannot lead to itself", x);
            return;
        }
        UiInterfaceStateSetNext(&m_states, x);
        Rebuild();
    }
    void ClearForward() { SetForward(-1); }
    void Forward() {
        // STORE_INPUT_COMPLETE falls out here: it shows a Next button whose click submits a form
        // instead of moving to a state.
        if (UiInterfaceStateGetNext(&m_states) < 0 || UiInterfaceStateGetNext(&m_states) >= STORE_STATES)
            return;  // nothing to move to: input complete names no state
        UiInterfaceStateForward(&m_states);
        Rebuild();
    }
    void Back() {
        if (UiInterfaceStateGetBack(&m_states) < 0)
            return;
        UiInterfaceStateBack(&m_states);
        Rebuild();
        // Whether a shop leads on depends on the cart, which may have changed on the page just
        // left.
        if (Current() == STORE_STATE_SHOP0 || Current() == STORE_STATE_SHOP1)
            CheckCheckout();
    }
    void Replace(i32 x) {
        if (x != Current() && UiInterfaceStateGetBack(&m_states) == x) {
            // Replacing a state by the one before it is going back to it.
            UiInterfaceStateBack(&m_states);
            Rebuild();
            return;
        }
        // Rebuilds just when the state machine reports that the replacement took place.
        if (UiInterfaceStateReplace(&m_states, x))
            Rebuild();
    }

    // Makes the children match the current state. Pages of other states are faded out and hidden
    // but not destroyed, so the same frame, with what was entered in it, returns later. Creating,
    // showing or focusing a page can run handlers that end the window, hence the repeated Alive
    // tests.
    void Rebuild() {
        const FrHandle f = Frame();
        const i32 state = Current();
        // The state is used as a shift count and as an index into kStoreStateForms, so one outside
        // the range must stop here.
        if (state < 0 || state >= STORE_STATES)
            AssertFatal("", "Store", __LINE__);
        // Compared with -1 and not with the valid states, so that STORE_INPUT_COMPLETE counts as a
        // link.
        const bool hasForward = UiInterfaceStateGetNext(&m_states) != -1;
        for (u32 id = 0; id < STORE_PAGE_ROWS && Alive(); ++id) {
            const StorePageRow& row = g_storePageRows[id];
            FrHandle page = Page(id);
            if (!(row.states & (1u << u32(state)))) {
                if (page) {
                    FrFrameFade(page, 0, 1.0f, 0.0f, kStoreFade);
                    FrFrameShow(page, 0);
                }
                continue;
            }
            if (!page) {
                page = FrFrameCreate(f, row.style, id, row.proc, 0, row.name);
                if (!page || !FrFrameIsValid(page))
                    continue;
                FrFrameSetLayer(page, row.layer);
                // A new page starts from transparent, while the existing one in the else branch
                // fades in from its present alpha, so turning back in the middle of a fade does
                // not flash.
                FrFrameFade(page, FR_FADE_RESTART, 0.0f, 1.0f, kStoreFade);
                if (row.panel)
                    FrFramePushProc(page, StorePanelProc, 0);
            } else {
                FrFrameFade(page, 0, FrFrameGetAlpha(page), 1.0f, kStoreFade);
            }
            if (row.focus) {
                // SetForward rebuilds whenever a page reports its input as complete or not, so
                // focus is taken just when it lies outside the page. Without this test the caret
                // would leave the field being typed in.
                const FrHandle focus = FrGetFocusFrame();
                if (!focus || (focus != page && !FrFrameIsAncestor(page, focus)))
                    FrFrameSetFocus(page);
            }
            // Runs for pages that were already visible as well, since a Next button may have
            // gained or lost its link without a change of state.
            FrFrameShow(page, !row.needsForwardLink || hasForward ? 1 : 0);
        }
        if (!Alive())
            return;
        if (state == STORE_STATE_LINK_NEW || state == STORE_STATE_LINK_EXISTING)
            FrMsgBroadcast(STORE_BC_ACCOUNT_PAGES, 0, 0);
        if (!Alive())
            return;
        // The base form goes first and the state's form second, so the second can override
        // placements of the first.
        FrFrameApplyForm(f, u"Store-Base");
        if (const char16_t* form = kStoreStateForms[state])
            FrFrameApplyForm(f, form);
        StoreBackgroundTarget(&m_background, state);
        FrFrameInvalidateContent(f);
    }

    // The pages of the current state, shown or all hidden while a box waits.
    void ShowPages(bool show) {
        const i32 state = Current();
        const bool hasForward = UiInterfaceStateGetNext(&m_states) != -1;
        // Uses the same rule as Rebuild but creates nothing and leaves the alpha alone, so it can
        // hide and bring back a state without disturbing its pages.
        for (u32 id = 0; id < STORE_PAGE_ROWS; ++id) {
            const StorePageRow& row = g_storePageRows[id];
            const bool visible = state >= 0 && (row.states & (1u << u32(state))) &&
                                 (!row.needsForwardLink || hasForward);
            if (const FrHandle page = Page(id))
                FrFrameShow(page, show && visible ? 1 : 0);
        }
    }

    // ---------------------------------------------------------- boxes

    void WaitBox(u32 id, u32 style) {
        // A box with the same id may be left from an earlier attempt; it goes first so the id
        // names one live box.
        StoreDestroyChild(Frame(), id);
        if (!Alive())
            return;
        if (const FrHandle box = FrFrameCreate(Frame(), style, id, StoreWaitBoxProc, 0, nullptr))
            if (FrFrameIsValid(box))
                FrFramePushProc(box, UiCtlDlgProc, 0);
    }

    void ErrorBox(u32 id, u32 event, u32 result) {
        StoreDestroyChild(Frame(), id);
        if (!Alive())
            return;
        UiErrorEvent e{};
        // The raw result code travels in the event, from which the error dialog is built; the box
        // reports back under id, which Notify switches on.
        e.code = result;
        UiErrorShowEvent(Frame(), id, event, &e);
    }

    FrHandle MessageBox(u32 id, u32 style, u32 text) {
        StoreDestroyChild(Frame(), id);
        if (!Alive())
            return 0;
        const FrHandle box = FrFrameCreate(Frame(), style, id, UiDlgMsgProc, reinterpret_cast<FrParam>(TextEncodeId(text)),
                                           nullptr);
        // Callers send more messages to the box, so a frame that did not outlive its creation is
        // returned as 0.
        return box && FrFrameIsValid(box) ? box : 0;
    }

    // ---------------------------------------------------------- open, close

    void Open() {
        // Also runs as the retry after a failed login, when a box from the first attempt may still
        // be there.
        StoreDestroyChild(Frame(), STORE_BOX_CONNECT_WAIT);
        if (!Alive())
            return;
        FrFrameCreate(Frame(), 0, STORE_BOX_CONNECT_WAIT, DlgNetCancelProc, 0, nullptr);
        // The wait box is up before the request is sent, so OnAccountResult has something to
        // remove however soon the answer comes.
        if (Alive())
            Requests().open(m_openArgument);
    }

    void CheckLanguage() {
        const i32 language = UiLanguageGetEffective(UI_LANGUAGE_TEXT);
        u32 reason = 0;
        // A negative language means there is none to judge, and an allowed one needs no change.
        if (language < 0 || UiLanguageIsAllowed(u32(language), UI_LANGUAGE_TEXT, &reason))
            return;
        // Lasts until OnDetach clears it. The player is told just when the store itself is the
        // reason, with the name of the language that was left.
        UiLanguageSetTemporaryDefault();
        if (reason == UI_LANGUAGE_REASON_STORE) {
            const TextWord* text = TextEncodeIdArgs(
                kStoreLanguageText, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(LangNameTextId(u32(language))))});
            UiErrorDialogCreate(0, 0, text, 0, 0);
        }
    }

    void Close() {
        const FrHandle f = Frame();
        // Several buttons and broadcasts end here, and the fade takes a while; the flag keeps a
        // second one from restarting it or notifying the parent twice.
        if (m_closing)
            return;
        m_closing = true;
        ShowPages(false);
        // The frame destroys itself when the fade ends, so the object is still alive while its
        // parent is notified.
        FrFrameFade(f, FR_FADE_DESTROY, 1.0f, 0.0f, kStoreFade);
        FrFrameNotifyParent(f, 6, 0, 0);
    }

    // ---------------------------------------------------------- results

    static u32 Word(const FrAppEventRecord* e, u32 index, u32 fallback) {
        // A missing or short payload gives the fallback: index 0 needs 4 bytes, index 1 needs 8.
        // Callers pass ~0u, which is not 0, so a cut-off reply counts as a failure.
        if (!e->extra || e->size < 4 * (index + 1))
            return fallback;
        u32 v;
        // Copied byte by byte because the payload is not known to be aligned for a u32.
        std::memcpy(&v, static_cast<const u8*>(e->extra) + 4 * index, 4);
        return v;
    }

    void OnAccountResult(const FrAppEventRecord* e) {
        // Open, create and link are answered by the same event, so either wait box may be the one
        // showing.
        StoreDestroyChild(Frame(), STORE_BOX_CONNECT_WAIT);
        StoreDestroyChild(Frame(), STORE_BOX_ACCOUNT_WAIT);
        if (!Alive())
            return;
        const u32 result = Word(e, 0, ~0u);
        if (result == 0) {
            Requests().catalogue();
            // A pending status is kept, because OnCatalogue still needs it to resume the
            // interrupted route; the status becomes linked there.
            if (m_status != kStoreStatusPending)
                m_status = kStoreStatusLinked;
        } else if (result == 176) {
            // 176 is not treated as an error: the store opens with the catalogue for unlinked
            // accounts, and the account is asked for at checkout.
            Requests().catalogueUnlinked();
            m_status = kStoreStatusNone;
        } else if (result == 11) {
            // This code gets a box of its own, for which Notify offers a return to the pages but
            // no retry.
            ErrorBox(STORE_BOX_ERROR_REFUSED, GC_EVENT_STORE, result);
        } else {
            ErrorBox(STORE_BOX_ERROR_ACCOUNT, GC_EVENT_STORE, result);
        }
    }

    void OnCatalogue(const FrAppEventRecord* e) {
        const u32 result = Word(e, 0, ~0u);
        if (result != 0) {
            ErrorBox(STORE_BOX_ERROR_CATALOGUE, GC_EVENT_CATALOGUE, result);
            return;
        }
        // The size is checked before the cast, since the session reads the payload as a complete
        // GcCatalogueResult.
        if (!e->extra || e->size < sizeof(GcCatalogueResult)) {
            LogPrintfA(2, "Store: catalogue of %u bytes is too short", e->size);
            ErrorBox(STORE_BOX_ERROR_CATALOGUE, GC_EVENT_CATALOGUE, ~0u);
            return;
        }
        const auto* catalogue = static_cast<const GcCatalogueResult*>(e->extra);
        // A catalogue beyond its limits is logged by the session and shown as failed.
        if (!StoreSessionSetPrices(m_session, *catalogue)) {
            ErrorBox(STORE_BOX_ERROR_CATALOGUE, GC_EVENT_CATALOGUE, ~0u);
            return;
        }
        // A pending status means the player was on the way to pay when the account pages came
        // between: route 1 goes on to the phone page, route 0 to checkout.
        if (m_status == kStoreStatusPending) {
            const i32 target = m_route == 1 ? STORE_STATE_PHONE : STORE_STATE_CHECKOUT;
            Replace(target);
            if (!Alive())
                return;
            // Without this, going back from the target would lead into the account pages that are
            // now done with.
            UiInterfaceStateSetBackOf(&m_states, target, STORE_STATE_START);
            m_status = kStoreStatusLinked;
        } else {
            Replace(STORE_STATE_START);
        }
        if (!Alive())
            return;
        if (m_promotionRequest == 1) {
            // Cleared before the broadcast, so a catalogue fetched again later does not reopen the
            // promotion.
            m_promotionRequest = 0;
            FrMsgBroadcast(STORE_BC_PROMOTION, 0, 0);
            if (!Alive())
                return;
        }
        // Collect hid the pages when a form was sent. Replace may have left the state as it was,
        // so they are shown explicitly.
        ShowPages(true);
        CheckCheckout();
    }

    void OnPayment(const FrAppEventRecord* e) {
        StoreDestroyChild(Frame(), STORE_BOX_PAYMENT_WAIT);
        if (!Alive())
            return;
        const u32 result = Word(e, 0, ~0u);
        if (result != 0) {
            // Retrying a phone payment goes back to the phone page, not to a checkout.
            m_retryPurchase = e->code == GC_EVENT_PURCHASE;
            ErrorBox(STORE_BOX_ERROR_PAYMENT, GC_EVENT_PURCHASE, result);
            if (Alive())
                FrMsgBroadcast(STORE_BC_PAYMENT_RESULT, 0, 0);
            return;
        }
        GcStoreValuesResult record{};
        // extra is not null here: Word gives 0 just for a payload of at least 4 bytes. The copy
        // stops at the smaller size, so a short reply leaves the other fields zero and a long one
        // is cut.
        std::memcpy(&record, e->extra, e->size < sizeof record ? e->size : sizeof record);
        if (record.values[1] > 3) {
            // The server took the payment: a failure shown now would invite paying twice.
            LogPrintfA(2, "Store: payment result names currency %u; the session's %u is shown", record.values[1],
                       m_session.currency);
            record.values[1] = m_session.currency;
        }
        Replace(STORE_STATE_CONFIRM);
        if (!Alive())
            return;
        // No state follows, but a link other than -1 is in place, as with the other completed
        // pages.
        SetForward(STORE_INPUT_COMPLETE);
        // ConfirmPage::OnResult reads this record as a StoreSummaryRecord, so the two layouts must
        // stay in step.
        if (const FrHandle confirm = Page(STORE_PAGE_CONFIRM))
            FrFrameSend(confirm, STORE_PAGE_MSG_64, reinterpret_cast<FrParam>(&record), 0);
        if (!Alive())
            return;
        // The session is told after the page has its amounts, and the access masks are dropped so
        // that what was bought can take effect.
        StoreSessionOnPurchase(m_session, &record, sizeof record);
        Requests().accessStale();
        ShowPages(true);
        FrMsgBroadcast(STORE_BC_PAYMENT_RESULT, 1, 0);
    }

    // ---------------------------------------------------------- submissions

    // Hides the pages, lets them fill the zeroed record and shows the wait
    // box; false when the window went meanwhile.
    bool Collect(void* record, size_t size, std::initializer_list<u32> rows, u32 message, u32 box, u32 style) {
        ShowPages(false);
        // Zeroing first means that a field no page fills goes out as an empty text or 0, not as a
        // value left from an earlier attempt.
        std::memset(record, 0, size);
        // Page also finds hidden frames. That is how the first account page, left behind when its
        // second half was entered, can still add its part to the record.
        for (u32 row : rows)
            if (const FrHandle page = Alive() ? Page(row) : 0)
                FrFrameSend(page, message, reinterpret_cast<FrParam>(record), 0);
        if (!Alive())
            return false;
        WaitBox(box, style);
        return Alive();
    }

    // Used for the first attempt and for a retry alike. The record is wiped after sending, so a
    // retry collects it from the checkout page again.
    void SubmitPurchase() {
        if (!Collect(&m_purchase, sizeof m_purchase, {STORE_PAGE_CHECKOUT}, STORE_PAGE_MSG_64, STORE_BOX_PAYMENT_WAIT,
                     48))
            return;
        StorePurchaseRecord& r = m_purchase;
        // The count is cut before the products and quantities go out with it, so the request is
        // not told of more than 100 entries.
        if (r.count > 100) {
            LogPrintfA(2, "Store: purchase of %u entries cut to 100", r.count);
            r.count = 100;
        }
        // The pages write these texts, so they are ended here before being passed on as plain
        // pointers. The lengths must be those of the record's arrays.
        for (char16_t* field : {r.holder, r.street, r.account1, r.account2, r.cardNumber, r.expiry})
            StoreTerminate(field, 64);
        StoreTerminate(r.city, 28);
        StoreTerminate(r.stateName, 28);
        StoreTerminate(r.countryName, 28);
        StoreTerminate(r.stateCode, 3);
        StoreTerminate(r.countryCode, 3);
        StoreTerminate(r.postalCode, 12);
        StoreTerminate(r.account3, 10);
        StoreTerminate(r.securityCode, 6);
        const u32 values[5] = {r.paymentType, r.issue, r.startMonth, r.startYear, 0};
        // The request goes by position: moving an entry would send one field in the place of
        // another.
        const char16_t* const texts[12] = {r.holder,    r.street,     r.city,      r.stateCode,
                                           r.countryCode, r.postalCode, r.expiry,    r.stateName,
                                           r.countryName, r.account1,   r.account2, r.account3};
        Requests().purchase(r.count, r.products, r.quantities, values, r.cardNumber, texts, r.securityCode);
        // The request is given pointers into the record, so it must be finished with them when it
        // returns.
        CptWipe(&m_purchase, sizeof m_purchase);
    }

    void SubmitCreate() {
        if (!Collect(&m_account, sizeof m_account, {STORE_PAGE_CREATE_NEW, STORE_PAGE_CREATE_LOGIN}, STORE_PAGE_MSG_64,
                     STORE_BOX_ACCOUNT_WAIT, 0x2030))
            return;
        StoreAccountRecord& a = m_account;
        char16_t* const fields[] = {a.login,   a.password,  a.question,    a.answer, a.firstName, a.lastName,
                                    a.street1, a.street2,   a.city,        a.stateCode, a.stateName, a.countryCode,
                                    a.unused,  a.postalCode, a.phone,      a.email};
        // Runs parallel to fields: chars[1] is 16, so the password is ended at index 15. A field
        // added to one list needs its length at the same place in the other.
        const size_t chars[] = {36, 16, 256, 32, 28, 28, 32, 32, 28, 32, 32, 28, 28, 12, 20, 64};
        for (u32 i = 0; i < 16; ++i)
            StoreTerminate(fields[i], chars[i]);
        const u32 values[5] = {a.birthYear, a.birthMonth, a.birthDay, a.check6, a.check1};
        const char16_t* const texts[16] = {fields[0], fields[1], fields[2],  fields[3],  fields[4],  fields[5],
                                           fields[6], fields[7], fields[8],  fields[9],  fields[10], fields[11],
                                           fields[12], fields[13], fields[14], fields[15]};
        Requests().create(values, texts);
        CptWipe(&m_account, sizeof m_account);
        // From here until OnCatalogue the status says that an account is being set up, which is
        // what sends the player on to payment afterwards.
        m_status = kStoreStatusPending;
    }

    void SubmitLink() {
        // The link page gets STORE_PAGE_MSG_64 without a record from LinkRoute and OnPhone, so
        // here it is asked for its texts with 65.
        if (!Collect(m_link, sizeof m_link, {STORE_PAGE_LINK_EXISTING}, STORE_PAGE_MSG_65, STORE_BOX_ACCOUNT_WAIT, 48))
            return;
        // One buffer holds both texts: the first runs up to STORE_LINK_PASSWORD_AT, the password
        // from there to the end. Ending the first part keeps it from running on into the password.
        m_link[STORE_LINK_PASSWORD_AT - 1] = 0;
        m_link[STORE_LINK_CHARS - 1] = 0;
        Requests().link(m_link, m_link + STORE_LINK_PASSWORD_AT);
        CptWipe(m_link, sizeof m_link);
        m_status = kStoreStatusPending;
    }

    void WipeSecrets() {
        CptWipe(&m_purchase, sizeof m_purchase);
        CptWipe(&m_account, sizeof m_account);
        CptWipe(m_link, sizeof m_link);
    }

    // ---------------------------------------------------------- checkout

    bool CartReady() const {
        // An empty cart must be caught first, as the loop would find nothing wrong with it. An
        // entry with quantity 0 also blocks checkout.
        if (m_session.cart.empty())
            return false;
        for (const StoreCartEntry& e : m_session.cart)
            if (e.quantity == 0)
                return false;
        return true;
    }

    // Prepares the way to the account pages but does not take it: the state stays until the nav
    // bar or a button moves on.
    void LinkRoute() {
        m_linkComplete = 0;
        if (const FrHandle link = Page(STORE_PAGE_LINK_EXISTING))
            FrFrameSend(link, STORE_PAGE_MSG_64, 0, 0);
        if (Alive())
            SetForward(STORE_STATE_LINK_NEW);
    }

    // Decides from the cart where the current page leads. A ready cart links a shop or the start
    // page to checkout, or to the account pages when none is linked; a cart that is not ready
    // clears the link. Other states keep theirs.
    void CheckCheckout() {
        const i32 s = Current();
        // Relies on the start page and the two shops being neighbours in the state numbering.
        const bool shop = s >= STORE_STATE_START && s <= STORE_STATE_SHOP1;
        if (s != STORE_STATE_CHECKOUT && !shop)
            return;
        if (CartReady()) {
            if (s == STORE_STATE_CHECKOUT) {
                // On the checkout page the link depends on the form, which the page reports
                // itself, so it is just told that the cart changed.
                if (const FrHandle checkout = Page(STORE_PAGE_CHECKOUT))
                    FrFrameSend(checkout, STORE_PAGE_MSG_65, 0, 0);
                return;
            }
            // The nav bar gets 1 for a cart that can be checked out and 0 at the end of this
            // method for one that cannot.
            if (const FrHandle nav = Page(STORE_PAGE_NAVBAR))
                FrFrameSend(nav, STORE_PAGE_MSG_67, 1, 0);
            if (!Alive())
                return;
            if (m_status == kStoreStatusLinked)
                SetForward(STORE_STATE_CHECKOUT);
            else
                LinkRoute();
            return;
        }
        if (s == STORE_STATE_CHECKOUT) {
            // An empty cart leaves the checkout page, while one with a zero quantity stays so that
            // it can be corrected. Back may call this method again for a shop, but that inner call
            // cannot reach this branch.
            if (m_session.cart.empty())
                Back();
            if (!Alive())
                return;
            if (const FrHandle checkout = Page(STORE_PAGE_CHECKOUT))
                FrFrameSend(checkout, STORE_PAGE_MSG_65, 0, 0);
            if (!Alive())
                return;
        }
        ClearForward();
        if (!Alive())
            return;
        if (const FrHandle nav = Page(STORE_PAGE_NAVBAR))
            FrFrameSend(nav, STORE_PAGE_MSG_67, 0, 0);
    }

    void Checkout() {
        // Route 0 makes OnCatalogue return to checkout if the account has to be linked first.
        m_route = 0;
        if (m_status == kStoreStatusLinked) {
            SetForward(STORE_STATE_CHECKOUT);
            Forward();
            // The page may have been kept hidden since an earlier visit, so it is told to take in
            // the cart as it is now.
            if (const FrHandle checkout = Alive() ? Page(STORE_PAGE_CHECKOUT) : 0)
                FrFrameSend(checkout, STORE_PAGE_MSG_65, 0, 0);
        } else {
            m_linkComplete = 0;
            SetForward(STORE_STATE_LINK_NEW);
            Forward();
        }
    }

    // ---------------------------------------------------------- notifications

    void Notify(const FrNotifyRecord& n) {
        const u32 code = n.code;
        const i32 s = Current();
        // For buttons 6 is a click. Other senders give the same number their own meaning, such as
        // a change of validity or a cancel, so code must be read together with senderId.
        const bool click = code == 6;
        switch (n.senderId) {
        case STORE_PAGE_BTN_CANCEL:
        case STORE_PAGE_BTN_PREV:
            if (click) {
                StoreClickSound();
                Back();
            }
            break;
        case STORE_PAGE_BTN_NEXT:
            if (click) {
                StoreClickSound();
                Forward();
            }
            break;
        case STORE_PAGE_BTN_SHOP_PREV:
            if (click) {
                StoreClickSound();
                Replace(STORE_STATE_START);
            }
            break;
        case STORE_PAGE_CHECKOUT:
            if (s != STORE_STATE_CHECKOUT)
                break;
            if (code == 6) {
                // The page sends nonzero in first once its form can be submitted, which brings up
                // the CheckoutNext button; 0 hides it again.
                SetForward(n.first ? STORE_INPUT_COMPLETE : -1);
            } else if (code == 7) {
                if (const FrHandle checkout = Page(STORE_PAGE_CHECKOUT))
                    FrFrameFade(checkout, 0, 1.0f, 0.0f, kStoreFade);
                if (const FrHandle box = MessageBox(STORE_BOX_CHECKOUT_NOTICE, 0x22030, kStoreNoticeText))
                    FrFrameSend(box, 71, reinterpret_cast<FrParam>(TextEncodeId(23)), 0);
            }
            break;
        case STORE_PAGE_CHECKOUT_NEXT:
            if (click) {
                StoreClickSound();
                SubmitPurchase();
            }
            break;
        case STORE_PAGE_CONFIRM:
            if (code == 6) {
                Close();
            } else if (code == 7) {
                // The session is emptied before the start page is built, so that page and the shop
                // do not show what was just bought.
                StoreSessionEmpty(m_session);
                if (!Alive())
                    break;
                // Sets the state directly and clears the link, so nothing leads on from the start
                // page until the cart is filled again.
                UiInterfaceStateSetCurrent(&m_states, STORE_STATE_START);
                UiInterfaceStateSetNext(&m_states, -1);
                Rebuild();
                if (const FrHandle shop = Alive() ? Page(STORE_PAGE_SHOP) : 0)
                    FrFrameSend(shop, STORE_PAGE_MSG_64, 0, 0);
            }
            break;
        case STORE_PAGE_CREATE_LOGIN:
            // Tests the state because the page lives on while hidden and may report late; the link
            // of another state must not change.
            if (click && s == STORE_STATE_CREATE_LOGIN)
                SetForward(n.first ? STORE_INPUT_COMPLETE : -1);
            break;
        case STORE_PAGE_CREATE_NEW:
            if (click && s == STORE_STATE_CREATE_NEW)
                SetForward(n.first ? STORE_STATE_CREATE_LOGIN : -1);
            break;
        case STORE_PAGE_NEW_NEXT:
            if (click) {
                StoreClickSound();
                SubmitCreate();
            }
            break;
        case STORE_PAGE_LINK_EXISTING:
            if (code == 6) {
                // Kept in a member so that switching to a new account and back restores the Next
                // button without another report from the page.
                m_linkComplete = n.first ? 1 : 0;
                Replace(STORE_STATE_LINK_EXISTING);
                if (Alive())
                    SetForward(m_linkComplete ? STORE_INPUT_COMPLETE : -1);
            } else if (code == 7 && n.first) {
                // With first set, 7 picks the existing account, and with 0 a new one. The choice
                // is a state of its own, since the two have different buttons and ways forward.
                Replace(STORE_STATE_LINK_EXISTING);
                if (Alive())
                    SetForward(m_linkComplete ? STORE_INPUT_COMPLETE : -1);
            } else if (code == 7) {
                Replace(STORE_STATE_LINK_NEW);
                if (Alive())
                    SetForward(STORE_STATE_CREATE_NEW);
            }
            break;
        case STORE_PAGE_LOGIN_NEXT:
            if (click) {
                StoreClickSound();
                SubmitLink();
            }
            break;
        case STORE_PAGE_LOGO:
        case STORE_PAGE_PROMO:
            if (!click)
                break;
            // From the promotion it follows the back link; from a shop it replaces the state by
            // the start page. Elsewhere, for instance during checkout, a click changes nothing.
            if (s == STORE_STATE_PROMOTION)
                Back();
            else if (s == STORE_STATE_SHOP0 || s == STORE_STATE_SHOP1)
                Replace(STORE_STATE_START);
            break;
        case STORE_PAGE_PHONE:
            if (click) {
                Back();
                // The page's own record of the failed request (event 190).
                u32 result = ~0u;
                // Here first is a pointer to the result word and not a flag. Without it the code
                // stays ~0u, which still reads as a failure.
                if (n.first)
                    std::memcpy(&result, reinterpret_cast<const void*>(n.first), 4);
                if (Alive())
                    ErrorBox(STORE_BOX_ERROR_PHONE, GC_EVENT_STORE_22, result);
            }
            break;
        case STORE_PAGE_NAVBAR:
            if (code == 64)
                Checkout();
            else if (code == 65 && !m_session.cart.empty()) {
                // Asks before leaving just when there is something in the cart to lose; an empty
                // one closes the store at once.
                if (const FrHandle box = MessageBox(STORE_BOX_LEAVE, 0x95030, kStoreLeaveText)) {
                    FrFrameSend(box, 72, reinterpret_cast<FrParam>(TextEncodeId(25)), 0);
                    if (FrFrameIsValid(box))
                        FrFrameSend(box, 70, reinterpret_cast<FrParam>(TextEncodeId(26)), 0);
                }
            } else if (code == 65) {
                Close();
            }
            break;
        case STORE_PAGE_SHOP:
            // The shop page passes the address of four floats in second and reads them when its
            // notify returns.
            if (click && n.second)
                NavBarRect(reinterpret_cast<float*>(n.second));
            break;
        case STORE_BOX_LEAVE:
            if (code == 11) {
                StoreSessionEmpty(m_session);
                // Tells the nav bar to go on with leaving now that the cart is empty.
                if (const FrHandle nav = Alive() ? Page(STORE_PAGE_NAVBAR) : 0)
                    FrFrameSend(nav, STORE_PAGE_MSG_66, 0, 0);
            }
            break;
        case STORE_BOX_CONNECT_WAIT:
            if (code == 7)
                Close();
            break;
        case STORE_BOX_CHECKOUT_NOTICE:
            if (code == 10)
                Close();
            break;
        case STORE_BOX_ERROR_ACCOUNT:
            if (code == 6) {
                // Before the first catalogue the state is still the link state from OnAttach, so
                // there are no pages to return to and cancelling closes the store.
                if (s == STORE_STATE_LINK_NEW || s == STORE_STATE_LINK_EXISTING)
                    Close();
                else
                    ShowPages(true);
            } else if (code == 7) {
                // The state tells which request failed: the account form, the link form, or the
                // opening itself while the state from OnAttach still stands.
                if (s == STORE_STATE_CREATE_LOGIN)
                    SubmitCreate();
                else if (s == STORE_STATE_LINK_NEW)
                    Open();
                else if (s == STORE_STATE_LINK_EXISTING)
                    SubmitLink();
            }
            break;
        case STORE_BOX_ERROR_CATALOGUE:
            if (code == 6)
                Close();
            else if (code == 7)
                (m_status == kStoreStatusLinked ? Requests().catalogue : Requests().catalogueUnlinked)();
            break;
        case STORE_BOX_ERROR_PAYMENT:
            // A purchase can be sent again from its form. After a failed phone payment, retry just
            // brings the phone page back.
            if (code == 6 || (code == 7 && !m_retryPurchase))
                ShowPages(true);
            else if (code == 7)
                SubmitPurchase();
            break;
        case STORE_BOX_ERROR_REFUSED:
            if (code == 6)
                ShowPages(true);
            break;
        default: break;
        }
    }

    // Writes the nav bar's rectangle in the shop page's coordinates. Just the corner is converted
    // and the size is added again: a rectangle 10, 5, 110, 25 whose corner maps to 30, 45 comes
    // out as 30, 45, 130, 65.
    void NavBarRect(float* out) {
        float r[4] = {0, 0, 0, 0};
        const FrHandle nav = Page(STORE_PAGE_NAVBAR);
        const FrHandle shop = Page(STORE_PAGE_SHOP);
        if (nav)
            FrFrameSend(nav, STORE_PAGE_MSG_65, reinterpret_cast<FrParam>(r), 0);
        FrPoint corner{r[0], r[1]};
        // If the shop page is missing the corner keeps the nav bar's coordinates, and without a
        // nav bar the result is four zeros.
        if (nav && shop && Alive())
            FrFramePointToFrame(&corner, nav, FrPoint{r[0], r[1]}, shop);
        out[0] = corner.x;
        out[1] = corner.y;
        out[2] = corner.x + (r[2] - r[0]);
        out[3] = corner.y + (r[3] - r[1]);
    }

    UiInterfaceState m_states;
    StoreSession m_session;
    u32 m_openArgument = 0;
    StoreBackground m_background{};
    u32 m_status = kStoreStatusNone;
    // 1 once the link page has reported complete input; reset whenever the account route is
    // started anew.
    u32 m_linkComplete = 0;
    // Where the account pages lead once they are done: 1 is the phone page, 0 is checkout.
    u32 m_route = 0;
    u32 m_promotionRequest = 0;
    bool m_retryPurchase = true;
    bool m_closing = false;
    // The form records are members so that WipeSecrets can reach them on detach, even when a
    // submission stopped halfway.
    StorePurchaseRecord m_purchase{};
    StoreAccountRecord m_account{};
    char16_t m_link[STORE_LINK_CHARS] = {};
};

void StorePaintArt(FrHandle f, FrParam w, u32 fileId, u32 width, u32 height) {
    const auto* paint = reinterpret_cast<const FrPaintRecord*>(w);
    // Bit n of dirty stands for layer n, so the art on layer 7 is added when bit 7, or 128, is
    // set.
    if (!paint || !(paint->dirty & (1u << kStoreArtLayer)))
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    FrFrameAddTexturedQuad(f, paint->frame, name, width, height, FrTexelPoint{0, 0}, FrTexelPoint{width, height},
                           kStoreArtFlags, 0, kStoreArtLayer, nullptr);
}

}  // namespace

u32 StoreFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // The class query is answered here because the styles belong to the class and not to an
        // instance; other messages go to the StoreWindow object.
        q->base = FrFrameDefProc;
        *q->style |= FR_STYLE_FILL_PARENT | FR_STYLE_CUSTOM_DRAW;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: return UiCtlInstanceProc<StoreWindow>(msg, wparam, lparam);
    }
}

bool StoreWindowGetInfo(FrHandle store, StoreWindowInfo* out) {
    // Fails for a null or dead frame, and for one that does not answer 1; out is not filled in the
    // first two cases.
    return store && FrFrameIsValid(store) && FrFrameSend(store, kStoreGetInfo, reinterpret_cast<FrParam>(out), 0) == 1;
}

// Null puts the real requests back. The table is kept by pointer, so ops must outlive its use.
void StoreWindowSetRequests(const StoreRequestOps* ops) { s_storeRequests = ops ? ops : &kStoreRealRequests; }

u32 StorePageStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    // Swallows class messages but lets broadcasts, which start higher (0x2000000C for one), go on
    // to the default handler.
    if (msg->id >= FR_MSG_CLASS_FIRST && msg->id < 0x10000000)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 StoreLogoProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const FrHandle text =
            FrFrameCreate(f, 0x1300, 0, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kStoreLogoText)), nullptr);
        if (text && FrFrameIsValid(text)) {
            FrFrameSetFont(text, 7);
            const u32 white = 0xFFFFFFFF;
            FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&white), 0);
            FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 64, 0);
            // Clears the text's mouse mask, so that a press on the words counts as one on the
            // logo.
            FrFrameSetMouseMask(text, 0, ~0u);
        }
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_RESIZED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        FrRect m{};
        FrFrameGetMargins(&m, f);
        // The text fills the logo inside its margins. Sizes stop at 0: a width of 200 with margins
        // of 10 and 10 leaves 180, one of 15 leaves 0.
        if (const FrHandle text = FrFrameGetChild(f, 0))
            FrFrameSetRect(text, FrPoint{m.left, m.bottom},
                           FrSize{size.width > m.left + m.right ? size.width - m.left - m.right : 0.0f,
                                  size.height > m.bottom + m.top ? size.height - m.bottom - m.top : 0.0f});
        break;
    }
    case FR_MSG_PAINT_REQUEST: StorePaintArt(f, wparam, kStoreLogoArt, 512, 128); break;
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (e && e->button == 0) {
            StoreClickSound();
            // StoreWindow::Notify takes this as a click and leads back to the start page or out of
            // the promotion.
            FrFrameNotifyParent(f, 6, 0, 0);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 StoreTopBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_PAINT_REQUEST)
        StorePaintArt(msg->frame, wparam, kStoreTopBarArt, 256, 8);
    // The paint request goes on to the default handler after the art is added.
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 StoreWarningProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        // Turns the class into a text control with a fixed text, so no child is needed for the
        // warning.
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlTextProc;
        q->baseParam = reinterpret_cast<FrParam>(TextEncodeId(kStoreWarningText));
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER || msg->id == FR_MSG_ATTACH ||
        msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 StoreWaitBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        // The text is child 0 of the box; WaitBox adds the dialog behaviour on top with
        // UiCtlDlgProc.
        FrFrameCreate(msg->frame, 0, 0, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kStoreWaitText)), nullptr);
        return 0;
    }
    if (msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}
