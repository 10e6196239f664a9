/*
 * Builds the store's shop page, its navigation bar, the cart list that drops from the bar, and the
 * rows of that list, each a control class reached through a plain frame procedure at the end. None
 * of them owns cart data: they ask for the session by broadcast whenever they need it, change it
 * through the StoreSession functions, and redraw when the session's broadcasts come back. Movement
 * is split in two, with ticks advancing springs towards a target of 0 or 1 and updates turning the
 * spring values into rectangles and fades. Creating, sending and broadcasting can run other
 * handlers, so frames are tested again before further use.
 */
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"

#include <algorithm>
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/StoreVendorTemplates/Store/StoreDetails.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

namespace {

constexpr float kPaneTime = 0.25f, kListTime = 0.125f, kFade = 0.25f;
// kDropFadeAt is a spring position between 0 and 1, not a time: NavBar::OnUpdate compares it with
// m_drop.value.
constexpr float kDropTime = 0.25f, kDropFadeAt = 0.15f, kDropFade = 0.125f;
constexpr float kListWidth = 290, kListTop = 66, kPaneGap = 25;
// kDropBase is negative because the list lies outside the bar: distances are counted down from the
// bar's top edge, so -61 is 61 units above it.
constexpr float kDropWidth = 375, kDropHeight = 370, kDropMargin = 10, kDropBase = -61;
// Order matters in both shop tables: ShopPage::Select opens the first product that StoreSoldHere
// accepts.
constexpr u32 kShopZero[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32,
                             33, 34, 35, 36, 0,  1,  2,  3,  4,  5, 67, 63};
constexpr u32 kShopOne[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                            72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};
constexpr TextId kCartText = 32947, kCheckoutText = 38536, kLeaveText = 38551;
constexpr TextId kCloseText = 40, kRemoveText = 40824, kQuantityLabel = 34888;
constexpr u32 kRowImage = 200559;
constexpr u32 kQuantityChars = 4;

// The answer is written through the pointer passed in lparam, so the result stays null when nobody
// answers and callers must test it. It is fetched afresh rather than stored in a member.
StoreSession* Session() {
    StoreSession* s = nullptr;
    FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
    return s;
}

// Gives the child only if it can still be used: an invalid parent, a missing child and a child
// that is already closing all read as 0. A row or pane fading to its destruction is therefore not
// found twice.
FrHandle Live(FrHandle frame, u32 id) {
    const FrHandle c = frame && FrFrameIsValid(frame) ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

FrSize SizeOf(FrHandle frame) {
    FrSize size{};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    return size;
}

// The client size a resize reports.
FrSize ResizedTo(FrHandle frame, FrParam w) {
    // Without a resize record the size is read from the frame itself, so the callers need no null
    // test.
    if (const auto* r = reinterpret_cast<const FrSizeRecord*>(w))
        return FrSize{r->clientWidth, r->clientHeight};
    return SizeOf(frame);
}

// The layout is reckoned from the top edge down; frames stand on their
// bottom edge.
float FromTop(float parentHeight, float y, float height) { return parentHeight - y - height; }

// A missing record or a step that is NaN, infinite, zero or negative counts as no time at all, so
// a bad tick cannot push a spring to a value it never leaves.
float TickStep(FrParam w) {
    const auto* t = reinterpret_cast<const FrTickRecord*>(w);
    return t && std::isfinite(t->step) && t->step > 0 ? t->step : 0;
}

// A tab button takes any width offered; its label knows its own.
float TabWidth(FrHandle button, float room) {
    // The width comes from the label, child 0, plus 16 for padding, and is capped at the room
    // offered. A label of 70 gives 86; without a label the result is 16, or less if the room is
    // smaller.
    FrSize s{};
    if (const FrHandle label = FrFrameGetChild(button, 0))
        FrFrameMeasure(&s, label, FrSize{room, 32});
    return std::min(s.width + 16, room);
}

// Products whose discount is shown as half the full price. StoreCartRowPrice treats every other
// discounted product the other way round, working out a list price from the sale price.
bool Halved(u32 p) {
    return (p >= 7 && p <= 12) || p == 14 || p == 17 || (p >= 31 && p <= 36) || p == 63;
}

// ------------------------------------------------------------- shop page

class ShopPage : public UiCtlBase {
public:
    // Order of calls: the list and both panes must exist before Select runs, because Select may
    // show a product at once and ShowProduct needs a pane to send it to.
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        const FrHandle list = FrFrameCreate(f, 0x300, STORE_SHOP_LIST, StoreProductListProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (list && FrFrameIsValid(list))
            FrFramePushProc(list, StorePanelProc, 0);
        // Two panes of the same kind let one product slide out while the next slides in. Both
        // start transparent, and ShowProduct fades them from there.
        for (u32 id : {u32(STORE_SHOP_PANE1), u32(STORE_SHOP_PANE2)}) {
            const CtlViewContent content{0, StoreDetailsProc, 0};
            const FrHandle pane =
                FrFrameCreate(f, 0x8300, id, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
            if (!FrFrameIsValid(f))
                return;
            if (pane && FrFrameIsValid(pane)) {
                FrFramePushProc(pane, StorePanelProc, 0);
                FrFrameSetAlpha(pane, 0);
            }
        }
        // The page also hears the STORE_BC_PRODUCT_SHOWN that it sends itself; the equality test
        // at the top of ShowProduct ends that loop.
        for (u32 id : {u32(FR_MSG_UPDATE), u32(FR_MSG_TICK), STORE_BC_PRODUCT_SHOWN, STORE_BC_SHOP_ENTERED})
            FrFrameSubscribe(f, id);
        // Asks which shop is already open, since STORE_BC_SHOP_ENTERED may have gone out before
        // this page subscribed. Without an answer the value stays STORE_NO_SHOP.
        u32 shop = STORE_NO_SHOP;
        FrMsgBroadcast(STORE_BC_GET_SHOP, 0, reinterpret_cast<FrParam>(&shop));
        if (FrFrameIsValid(f))
            Select(shop);
    }

    // Only the spring values move here; Layout reads them on the next update.
    void OnTick(FrParam w) override {
        const float dt = TickStep(w);
        StoreSpringStep(&m_panes[0], dt);
        StoreSpringStep(&m_panes[1], dt);
        StoreSpringStep(&m_list, dt);
    }

    void OnUpdate(FrParam) override { Layout(); }

    // A notification of code 6 from either details pane carries a StoreDetailsAdded record, which
    // starts the picture's flight to the cart. One without a record is ignored.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6 || (n->senderId != STORE_SHOP_PANE1 && n->senderId != STORE_SHOP_PANE2) || !n->first)
            return;
        Fly(n->sender, *reinterpret_cast<const StoreDetailsAdded*>(n->first));
    }

    // Slides the product list away, then tells the other controls; NavBar answers the broadcast by
    // closing its cart list. The product shown is left as it is.
    u32 OnReset(FrParam) {
        Select(STORE_NO_SHOP);
        if (FrFrameIsValid(Frame()))
            FrMsgBroadcast(STORE_BC_SHOP_RESET, 0, 0);
        return 0;
    }
    void OnShopEntered(FrParam shop) { Select(shop < STORE_NO_SHOP ? u32(shop) : STORE_NO_SHOP); }
    // An id outside the catalogue becomes -1, the member's own mark for no product.
    void OnProductShown(FrParam product) { ShowProduct(product < STORE_PRODUCTS ? i32(product) : -1); }
    u32 OnGetInfo(FrParam w) {
        if (auto* i = reinterpret_cast<StoreShopInfo*>(w))
            *i = StoreShopInfo{m_pane,
                               m_shop,
                               m_product,
                               {m_panes[0].value, m_panes[1].value},
                               m_list.value,
                               {m_panes[0].target, m_panes[1].target},
                               m_list.target};
        return 1;
    }

    static constexpr UiCtlMsgEntry<ShopPage> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &ShopPage::OnReset),
        UiCtlAnswer(STORE_SHOP_GET_INFO, &ShopPage::OnGetInfo),
        UiCtlObserve(STORE_BC_SHOP_ENTERED, &ShopPage::OnShopEntered),
        UiCtlObserve(STORE_BC_PRODUCT_SHOWN, &ShopPage::OnProductShown),
    };

private:
    // Choosing the shop that is already open does nothing, so the product on show is kept. Any
    // shop above 1 only slides the list out.
    void Select(u32 shop) {
        if (i32(shop) == m_shop)
            return;
        m_shop = i32(shop);
        if (shop > 1) {
            m_list.target = 0;
            return;
        }
        const u32* list = shop == 0 ? kShopZero : kShopOne;
        const u32 count = shop == 0 ? u32(std::size(kShopZero)) : u32(std::size(kShopOne));
        // The first product sold here is shown and brings the list in. If the shop has none, the
        // loop falls through and the list is sent out as for no shop.
        for (u32 i = 0; i < count; ++i) {
            if (StoreSoldHere(list[i])) {
                m_list.target = 1;
                ShowProduct(i32(list[i]));
                return;
            }
        }
        m_list.target = 0;
    }

    // Each new product goes to the pane that is not in front, and the two then change places.
    // m_pane starts at 2, so the first product lands in pane 1, the second in pane 2, the third in
    // pane 1 again.
    void ShowProduct(i32 product) {
        if (product == m_product)
            return;
        // Must be set before the broadcast below: the page receives its own message through
        // OnProductShown, and only this value stops a second swap.
        m_product = product;
        const FrHandle f = Frame();
        const u32 old = u32(m_pane), now = m_pane == 1 ? 2u : 1u;
        m_pane = i32(now);
        // Pane numbers run from 1 and the springs from 0, hence the subtraction. Target 1 is the
        // resting place, target 0 is one page width to the right.
        m_panes[now - 1].target = 1;
        m_panes[old - 1].target = 0;
        if (const FrHandle p = Live(f, old))
            FrFrameFade(p, 0, 1.0f, 0.0f, kFade);
        const FrHandle pane = Live(f, now);
        if (pane)
            FrFrameFade(pane, 0, 0.0f, 1.0f, kFade);
        // With no product the panes have still changed places, but nothing is sent to the incoming
        // pane and nothing is broadcast.
        if (product < 0)
            return;
        // The details control is the content inside the view, so the message goes to that and not
        // to the pane.
        if (pane)
            if (const FrHandle content = CtlViewGetContent(pane))
                FrFrameSend(content, STORE_DETAILS_SHOW, FrParam(product), 0);
        if (FrFrameIsValid(f))
            FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, FrParam(product), 0);
    }

    void Layout() {
        const FrHandle f = Frame();
        const FrSize size = SizeOf(f);
        const float W = size.width, H = size.height;
        // The spring moves the list 330 units: at value 0 its left edge is at -340, so with a
        // width of 290 it ends 50 units outside the page; at value 1 the left edge is at -10.
        if (const FrHandle list = Live(f, STORE_SHOP_LIST)) {
            const float h = std::max(0.0f, H - kListTop);
            FrFrameSetRect(list, FrPoint{330 * m_list.value - 340, FromTop(H, kListTop, h)}, FrSize{kListWidth, h});
        }
        for (u32 i = 0; i < 2; ++i) {
            const FrHandle pane = Live(f, STORE_SHOP_PANE1 + i);
            if (!pane)
                continue;
            // Room left beside the list and under the heading. A page of 1000 by 700 offers 660 by
            // 515; the page may be smaller than these margins, so neither side goes below 0.
            const FrSize room{std::max(0.0f, W - kListWidth - 50), std::max(0.0f, H - 75 - 110)};
            FrSize s{};
            FrFrameMeasure(&s, pane, room);
            s.width = std::min(s.width, room.width);
            s.height = std::min(s.height, room.height);
            // On a page 1000 wide, value 1 puts the left edge at 315 and value 0 at 1315, outside
            // the page. The vertical term always works out to 25, so panes of different heights
            // share one bottom margin.
            FrFrameSetRect(pane,
                           FrPoint{(1 - m_panes[i].value) * W + kListWidth + kPaneGap,
                                   FromTop(H, H - s.height - kPaneGap, s.height)},
                           s);
        }
    }

    // Start and end must be in the page's own coordinates because the flying picture is a child of
    // the page, not of the pane it leaves.
    void Fly(FrHandle pane, const StoreDetailsAdded& added) {
        const FrHandle f = Frame();
        StoreFlight flight{};
        flight.fileId = added.fileId;
        FrPoint at{added.x, added.y};
        const FrHandle content = CtlViewGetContent(pane);
        // The picture's position is given relative to the details content, so it is converted from
        // there, or from the pane when the view has no content.
        FrFramePointToFrame(&at, content ? content : pane, FrPoint{added.x, added.y}, f);
        flight.startX = at.x;
        flight.startY = at.y;
        flight.startW = added.width;
        flight.startH = added.height;
        // The parent fills in the cart button's edges in the order left, bottom, right, top, the
        // order NavBar::OnCartRect writes. Unanswered, they stay 0.
        float cart[4] = {0, 0, 0, 0};
        FrFrameNotifyParent(f, 6, 0, reinterpret_cast<FrParam>(cart));
        if (!FrFrameIsValid(f))
            return;
        // The flight ends at the middle of the button's top edge: edges 100, 0, 180, 32 give the
        // point (140, 32) and an end size of 80 by 32.
        flight.endX = (cart[0] + cart[2]) / 2;
        flight.endY = cart[3];
        flight.endW = cart[2] - cart[0];
        flight.endH = cart[3] - cart[1];
        // One child id serves every flight, so a picture still in the air is destroyed before the
        // next one starts.
        if (const FrHandle old = Live(f, STORE_SHOP_FLYER))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(f))
            return;
        const FrHandle flyer =
            FrFrameCreate(f, 0x20, STORE_SHOP_FLYER, StoreFlyingItemProc, reinterpret_cast<FrParam>(&flight), nullptr);
        if (flyer && FrFrameIsValid(flyer))
            FrFrameSetLayer(flyer, 3);
    }

    // The number of the pane in front, 1 or 2, never 0: ShowProduct subtracts 1 from it to index
    // m_panes.
    i32 m_pane = 2;
    // -1 stands for nothing chosen yet and equals neither shop number, so the first Select of shop
    // 0 or 1 is not taken for a repeat.
    i32 m_shop = -1;
    i32 m_product = -1;
    StoreSpring m_panes[2] = {{kPaneTime, 0, 0, 0}, {kPaneTime, 0, 0, 0}};
    StoreSpring m_list{kListTime, 0, 0, 0};
};

// --------------------------------------------------------- navigation bar

class NavBar : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        const struct {
            u32 id, style;
            TextId text;
        } buttons[] = {{STORE_NAV_CART, 0x1300, kCartText},
                       {STORE_NAV_CHECKOUT, 0x2300, kCheckoutText},
                       {STORE_NAV_LEAVE, 0xB00, kLeaveText}};
        for (const auto& b : buttons) {
            const FrHandle c = FrFrameCreate(f, b.style, b.id, StoreTabButtonProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(b.text)), nullptr);
            if (!FrFrameIsValid(f))
                return;
            // The checkout button stays hidden until the cart list reports a cart with entries,
            // through code 64 in OnChildNotify.
            if (b.id == STORE_NAV_CHECKOUT && c && FrFrameIsValid(c))
                FrFrameShow(c, 0);
        }
        const FrHandle list = FrFrameCreate(f, 0x300, STORE_NAV_LIST, StoreCartListProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // The list starts transparent, in step with m_listShown being false; OnUpdate starts the
        // first fade only when the two agree.
        if (list && FrFrameIsValid(list)) {
            FrFrameSetLayer(list, 2);
            FrFrameSetAlpha(list, 0);
        }
        FrFrameSetMouseMask(f, 0, ~0u);
        for (u32 id : {u32(FR_MSG_UPDATE), u32(FR_MSG_TICK), STORE_BC_SHOP_RESET})
            FrFrameSubscribe(f, id);
    }

    void OnTick(FrParam w) override {
        StoreSpringStep(&m_drop, TickStep(w));
    }

    // Sizes the drop-down list from the spring and fades it as the spring passes kDropFadeAt. The
    // list is not clipped by the bar's height: it lies wholly outside it.
    void OnUpdate(FrParam) override {
        const FrHandle f = Frame();
        const FrHandle list = Live(f, STORE_NAV_LIST);
        if (!list)
            return;
        const float v = m_drop.value;
        const FrSize size = SizeOf(f);
        // At value 0.5 the list is 185 high. Its bottom edge stays 61 above the bar's top edge
        // whatever the height, as h cancels out in FromTop, so only the top edge moves. The
        // maximum guards against a spring value below 0.
        const float h = std::max(0.0f, kDropHeight * v);
        // Above the bar, growing upward.
        FrFrameSetRect(list, FrPoint{size.width - kDropWidth - kDropMargin, FromTop(size.height, kDropBase - h, h)},
                       FrSize{kDropWidth, h});
        // m_listShown makes each fade start once per crossing; without it the fade would restart
        // on every update beyond the threshold. Comparing the target exactly is sound because only
        // 0 and 1 are ever assigned to it.
        if (m_drop.target == 0 && v < kDropFadeAt && m_listShown) {
            m_listShown = false;
            FrFrameFade(list, 0, 1.0f, 0.0f, kDropFade);
        } else if (m_drop.target == 1 && v > kDropFadeAt && !m_listShown) {
            m_listShown = true;
            FrFrameFade(list, 0, 0.0f, 1.0f, kDropFade);
        }
    }

    void OnResized(FrParam w) override {
        const FrHandle f = Frame();
        const FrSize size = ResizedTo(f, w);
        const float gap = FrFrameGetFontHeight(f) / 2;
        float right = size.width - gap;
        // Placed from the right edge inwards, so the order here is the reverse of the order on
        // screen. The checkout button takes its place even while hidden, since Live does not test
        // visibility, and the cart button does not jump when it appears.
        for (u32 id : {u32(STORE_NAV_LEAVE), u32(STORE_NAV_CHECKOUT), u32(STORE_NAV_CART)}) {
            const FrHandle b = Live(f, id);
            if (!b)
                continue;
            // The room shrinks as buttons are placed and may fall below 0 in a narrow bar, hence
            // the maximum.
            FrSize s{TabWidth(b, std::max(0.0f, right)), 32};
            if (id == STORE_NAV_CART)
                s.width = std::max(s.width, 32.0f);
            right -= s.width;
            FrFrameSetRect(b, FrPoint{right, 0}, FrSize{s.width, 32});
            right -= gap;
        }
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        FrSize* out = m->wanted;
        const FrHandle f = Frame();
        float width = FrFrameGetFontHeight(f);
        // The cart button has the same least width of 32 as in OnResized, and the two must be
        // changed together. The offer of 1000 is there to let labels report their full width.
        for (u32 id : {u32(STORE_NAV_LEAVE), u32(STORE_NAV_CHECKOUT), u32(STORE_NAV_CART)})
            if (const FrHandle b = Live(f, id)) {
                const float w = TabWidth(b, 1000);
                width += id == STORE_NAV_CART ? std::max(w, 32.0f) : w;
            }
        *out = FrSize{width, 32};
    }

    // Turns the children's notifications into the bar's own. Codes mean different things by
    // sender: from the buttons 6 is the press, while the list uses 64 for a changed cart, 65 for
    // checkout and 66 for close.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        switch (n->senderId) {
        case STORE_NAV_CART:
            // Works on the target, not the current value, so a press in mid-movement turns the
            // list round.
            if (n->code == 6)
                m_drop.target = m_drop.target == 0 ? 1.0f : 0.0f;
            break;
        case STORE_NAV_CHECKOUT:
            if (n->code == 6)
                FrFrameNotifyParent(f, 64, 0, 0);
            break;
        case STORE_NAV_LEAVE:
            if (n->code == 6)
                FrFrameNotifyParent(f, 65, 0, 0);
            break;
        case STORE_NAV_LIST:
            // The list's checkout button ends in the same notification, 64, as the bar's own, so
            // the parent handles one case. The list's 65 must not be passed on unchanged, because
            // 65 from the bar means leave.
            if (n->code == 65) {
                FrFrameNotifyParent(f, 64, 0, 0);
            } else if (n->code == 66) {
                m_drop.target = 0;
                if (const FrHandle cart = Live(f, STORE_NAV_CART))
                    FrFrameInvalidateContent(cart);
            } else if (n->code == 64) {
                // A cart with entries lights the cart button, shows checkout and opens the list,
                // so adding a product drops the list open by itself. An empty cart undoes all
                // three.
                const u32 v = n->first ? 1u : 0u;
                if (const FrHandle cart = Live(f, STORE_NAV_CART))
                    FrFrameSend(cart, STORE_TAB_HIGHLIGHT, v, 0);
                if (const FrHandle checkout = Live(f, STORE_NAV_CHECKOUT)) {
                    FrFrameShow(checkout, v);
                    FrFrameInvalidateContent(checkout);
                }
                m_drop.target = float(v);
            }
            break;
        default: break;
        }
    }

    // Writes the edges that ShopPage::Fly expects as left, bottom, right, top. Without a cart
    // button the caller's values are left untouched.
    u32 OnCartRect(FrParam w) {
        auto* out = reinterpret_cast<float*>(w);
        const FrHandle cart = Live(Frame(), STORE_NAV_CART);
        if (!out || !cart)
            return 0;
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(cart, &pos, &size, nullptr, nullptr);
        out[0] = pos.x;
        out[1] = pos.y;
        out[2] = pos.x + size.width;
        out[3] = pos.y + size.height;
        return 0;
    }
    u32 OnLeave(FrParam) {
        if (const FrHandle leave = Live(Frame(), STORE_NAV_LEAVE))
            FrFrameSend(leave, STORE_TAB_SELECT, 0, 0);
        return 0;
    }
    // Changes only the highlight; unlike code 64 from the list, it neither opens the list nor
    // touches the checkout button.
    u32 OnCheckoutPossible(FrParam v) {
        if (const FrHandle cart = Live(Frame(), STORE_NAV_CART))
            FrFrameSend(cart, STORE_TAB_HIGHLIGHT, v ? 1 : 0, 0);
        return 0;
    }
    void OnShopReset(FrParam) {
        m_drop.target = 0;
        if (const FrHandle cart = Live(Frame(), STORE_NAV_CART))
            FrFrameSend(cart, STORE_TAB_HIGHLIGHT, 0, 0);
    }
    u32 OnGetDrop(FrParam w) {
        if (auto* out = reinterpret_cast<float*>(w)) {
            out[0] = m_drop.value;
            out[1] = m_drop.target;
        }
        return 1;
    }

    static constexpr UiCtlMsgEntry<NavBar> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_65, &NavBar::OnCartRect),
        UiCtlAnswer(STORE_PAGE_MSG_66, &NavBar::OnLeave),
        UiCtlAnswer(STORE_PAGE_MSG_67, &NavBar::OnCheckoutPossible),
        UiCtlAnswer(STORE_NAV_GET_DROP, &NavBar::OnGetDrop),
        UiCtlObserve(STORE_BC_SHOP_RESET, &NavBar::OnShopReset),
    };

private:
    StoreSpring m_drop{kDropTime, 0, 0, 0};
    // The direction of the last fade started, not whether the list can be seen at this moment.
    bool m_listShown = false;
};

// -------------------------------------------------------------- cart list

class CartList : public UiCtlBase {
public:
    // The compact form shows the rows alone, without checkout or close buttons. Everything that
    // depends on those buttons tests m_compact or finds no child.
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        m_compact = FrFrameTestStyle(f, STORE_CART_COMPACT) != 0;
        const CtlViewContent content{0x300, CtlFrameListProc, 0};
        FrFrameCreate(f, m_compact ? 0x8300 : 0x28300, STORE_CART_VIEW, UiCtlViewProc,
                      reinterpret_cast<FrParam>(&content), nullptr);
        if (!FrFrameIsValid(f))
            return;
        // Rows for a cart filled earlier appear without a fade. An entry with no record passes
        // STORE_NO_PRODUCT, which AddRow turns away.
        if (const StoreSession* s = Session())
            for (const StoreCartEntry& e : s->cart) {
                AddRow(e.record ? e.record->id : STORE_NO_PRODUCT, false);
                if (!FrFrameIsValid(f))
                    return;
            }
        if (!m_compact) {
            const StoreSession* s = Session();
            // The starting style depends only on whether the cart is empty; ShowCheckout below
            // then applies the stricter test, which also looks at the quantities.
            FrFrameCreate(f, s && !s->cart.empty() ? 0x8300 : 0x8302, STORE_CART_CHECKOUT, UiCtlBtnProc,
                          reinterpret_cast<FrParam>(TextEncodeId(kCheckoutText)), nullptr);
            if (!FrFrameIsValid(f))
                return;
            FrFrameCreate(f, 0x8300, STORE_CART_CLOSE, UiCtlBtnProc,
                          reinterpret_cast<FrParam>(TextEncodeId(kCloseText)), nullptr);
            if (!FrFrameIsValid(f))
                return;
            ShowCheckout();
        }
        // Subscribed after the rows stand, so the handlers work on a list that already matches the
        // session.
        for (u32 id : {STORE_BC_ADDED, STORE_BC_REMOVED, STORE_BC_QUANTITY})
            FrFrameSubscribe(f, id);
        FrFramePushProc(f, StorePanelProc, m_compact ? 0 : 1);
    }

    void OnResized(FrParam w) override {
        const FrHandle f = Frame();
        const FrSize size = ResizedTo(f, w);
        const FrHandle view = Live(f, STORE_CART_VIEW);
        if (m_compact) {
            // The margin of 10 is at the left and bottom only; the view runs to the right and top
            // edges.
            if (view)
                FrFrameSetRect(view, FrPoint{10, 10},
                               FrSize{std::max(0.0f, size.width - 10), std::max(0.0f, size.height - 10)});
            return;
        }
        // Buttons are placed from the right edge inwards, checkout outermost, and the tallest one
        // decides how much height the view gives up.
        float right = size.width - 10, buttonHeight = 0;
        for (u32 id : {u32(STORE_CART_CHECKOUT), u32(STORE_CART_CLOSE)}) {
            const FrHandle b = Live(f, id);
            if (!b)
                continue;
            FrSize s{};
            FrFrameMeasure(&s, b, FrSize{0, 0});
            right -= s.width;
            FrFrameSetRect(b, FrPoint{right, size.height - 10 - s.height}, s);
            right -= 10;
            buttonHeight = std::max(buttonHeight, s.height);
        }
        // With a height of 370 and buttons 30 high, the buttons stand at 330 and the view gets
        // 310, covering 10 to 320, which leaves a gap of 10. The height never falls below 1.
        const float h = std::max(1.0f, size.height - 20 - (buttonHeight + 10));
        if (view)
            FrFrameSetRect(view, FrPoint{10, 10}, FrSize{std::max(0.0f, size.width - 20), h});
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6)
            return;
        if (n->senderId == STORE_CART_CHECKOUT && !m_compact) {
            StoreClickSound();
            FrFrameNotifyParent(Frame(), 65, 0, 0);
        } else if (n->senderId == STORE_CART_CLOSE && !m_compact) {
            StoreClickSound();
            FrFrameNotifyParent(Frame(), 66, 0, 0);
        }
    }

    // The row comes first, then the notification that makes NavBar open the list, so the list
    // opens with the new product in it.
    void OnAdded(FrParam product) {
        AddRow(u32(product), true);
        const FrHandle f = Frame();
        if (!FrFrameIsValid(f) || m_compact)
            return;
        const StoreSession* s = Session();
        FrFrameNotifyParent(f, 64, s && !s->cart.empty() ? 1 : 0, 0);
        if (FrFrameIsValid(f))
            ShowCheckout();
    }
    // Finds the row by asking each one for its product, as row ids say nothing about which product
    // they hold. Afterwards the parent learns whether the cart still has entries, which closes the
    // drop-down once it has none.
    void OnRemoved(FrParam product) {
        const FrHandle f = Frame();
        if (const FrHandle list = List()) {
            // Ids are handed out upwards and not reused, so every row lies below m_nextId; ids of
            // rows already gone give no row and are skipped.
            for (u32 id = 0; id < m_nextId; ++id) {
                const FrHandle row = CtlFrameListGetItem(list, id);
                if (!row || FrFrameIsClosing(row))
                    continue;
                u32 p = STORE_NO_PRODUCT;
                FrFrameSend(row, STORE_ROW_GET_PRODUCT, reinterpret_cast<FrParam>(&p), 0);
                // An emptied cart (all ones) takes every row with it.
                if (FrParam(p) == product || u32(product) == ~0u) {
                    // A fading row must not answer for an entry added again.
                    FrFrameSend(row, STORE_ROW_GOING, 0, 0);
                    FrFrameFade(row, FR_FADE_DESTROY, 1.0f, 0.0f, kFade);
                    // A single removal stops at the first match, while an emptied cart goes on
                    // through the remaining rows.
                    if (u32(product) != ~0u)
                        break;
                }
            }
        }
        if (!FrFrameIsValid(f))
            return;
        const StoreSession* s = Session();
        FrFrameNotifyParent(f, 64, s && !s->cart.empty() ? 1 : 0, 0);
        if (FrFrameIsValid(f))
            ShowCheckout();
    }
    // Passes the session's number to the row that holds the product. Closing rows are skipped,
    // since the same product may have a newer row further on.
    void OnQuantity(FrParam w) {
        const auto* note = reinterpret_cast<const StoreQuantityNote*>(w);
        if (note && note->record)
            if (const FrHandle list = List())
                for (u32 id = 0; id < m_nextId; ++id) {
                    const FrHandle row = CtlFrameListGetItem(list, id);
                    if (!row)
                        continue;
                    u32 p = STORE_NO_PRODUCT;
                    FrFrameSend(row, STORE_ROW_GET_PRODUCT, reinterpret_cast<FrParam>(&p), 0);
                    if (p == note->record->id && !FrFrameIsClosing(row)) {
                        FrFrameSend(row, STORE_ROW_SET_QUANTITY, note->quantity, 0);
                        break;
                    }
                }
        // A quantity of 0 makes the cart unfit for checkout, so the button is reconsidered after
        // every change, even if no row was found.
        if (FrFrameIsValid(Frame()))
            ShowCheckout();
    }

    static constexpr UiCtlMsgEntry<CartList> kMessages[] = {
        UiCtlObserve(STORE_BC_ADDED, &CartList::OnAdded),
        UiCtlObserve(STORE_BC_REMOVED, &CartList::OnRemoved),
        UiCtlObserve(STORE_BC_QUANTITY, &CartList::OnQuantity),
    };

private:
    FrHandle List() const {
        const FrHandle view = Live(Frame(), STORE_CART_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }
    // An id is used up only once the product and the list have passed the test, and the product
    // travels as the row's creation parameter, which CartRow::OnAttach reads.
    void AddRow(u32 product, bool fade) {
        const FrHandle list = List();
        if (!list || product >= STORE_PRODUCTS)
            return;
        // The compact bit is handed on as the row's style, so list and row agree on a one-line or
        // two-line layout.
        const CtlFrameListItem item{m_compact ? STORE_CART_COMPACT : 0u, m_nextId++, StoreCartRowProc,
                                    FrParam(product)};
        const FrHandle row = CtlFrameListAddItem(list, &item);
        if (fade && row && FrFrameIsValid(row))
            FrFrameFade(row, FR_FADE_RESTART, 0.0f, 1.0f, kFade);
    }
    // Needs more than a filled cart: StoreCartReady also refuses any entry of quantity 0. Without
    // a session the button is hidden.
    void ShowCheckout() {
        const FrHandle b = Live(Frame(), STORE_CART_CHECKOUT);
        const StoreSession* s = Session();
        if (b)
            FrFrameShow(b, s && StoreCartReady(*s) ? 1 : 0);
    }

    bool m_compact = false;
    u32 m_nextId = 0;
};

// --------------------------------------------------------------- cart row

class CartRow : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // The message carries a pointer to the creation parameter, not the product itself. A
        // missing pointer or an id out of range leaves a row without a product, which shows a
        // blank name and ignores input.
        const FrParam param = w ? *reinterpret_cast<const FrParam*>(w) : STORE_NO_PRODUCT;
        m_product = param < STORE_PRODUCTS ? u32(param) : STORE_NO_PRODUCT;
        const FrHandle f = Frame();
        m_compact = FrFrameTestStyle(f, STORE_CART_COMPACT) != 0;
        FrFrameCreate(f, 0x8300, STORE_ROW_REMOVE, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kRemoveText)),
                      nullptr);
        if (!FrFrameIsValid(f))
            return;
        MakeName();
        if (!FrFrameIsValid(f))
            return;
        const UiLabelledEdit edit{0x200000, TextEncodeId(kQuantityLabel)};
        const FrHandle box =
            FrFrameCreate(f, 0, STORE_ROW_QUANTITY, UiCtlLabelledEditProc, reinterpret_cast<FrParam>(&edit), nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (box && FrFrameIsValid(box)) {
            FrFrameSend(box, CTL_EDIT_MSG_SET_CAPACITY, 4, 0);  // three digits and the terminator
            const StoreSession* s = Session();
            ShowQuantity(s && m_product < STORE_PRODUCTS ? StoreSessionUnits(*s, m_product) : 0);
        }
        const StorePriceRecord price = Price();
        FrFrameCreate(f, 0x2300, STORE_ROW_PRICE, StorePriceLabelProc, reinterpret_cast<FrParam>(&price), nullptr);
        if (!FrFrameIsValid(f))
            return;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kRowImage, name);
        HGrMaterial material = FrModelMaterial(name, 7, 0);
        const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{16, 16}};
        FrFrameCreate(f, 0, STORE_ROW_IMAGE, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
        // The row's own handle is closed right after the image is made and before the validity
        // test, so the early return cannot leak it.
        HandleCloseSafe(material);
        if (!FrFrameIsValid(f))
            return;
        // Any product entering or leaving the cart may change this row's price, because the
        // discount is worked out from the whole session.
        for (u32 id : {STORE_BC_ADDED, STORE_BC_REMOVED, STORE_BC_VARIANT})
            FrFrameSubscribe(f, id);
    }

    void OnResized(FrParam w) override {
        const FrHandle f = Frame();
        const FrSize size = ResizedTo(f, w);
        float x = 0;
        // Frames stand on their bottom edge, so half the height is the upper line: in a row 48
        // high, image and name stand at 24, and quantity, price and remove button at 0. The
        // compact form keeps everything on one line at 0.
        const float line = m_compact ? 0 : size.height / 2;
        for (u32 id : {u32(STORE_ROW_IMAGE), u32(STORE_ROW_NAME), u32(STORE_ROW_QUANTITY), u32(STORE_ROW_PRICE),
                       u32(STORE_ROW_REMOVE)}) {
            const FrHandle c = Live(f, id);
            if (!c)
                continue;
            if (!m_compact && id == STORE_ROW_QUANTITY)
                x = 0;  // the second line
            FrSize s{};
            FrFrameMeasure(&s, c, FrSize{std::max(0.0f, size.width - x), 0});
            // Quantity is held to 80 wide, price and remove button to 110; image and name keep the
            // width they measure. The gap after the quantity is 40, elsewhere 5.
            if (id == STORE_ROW_QUANTITY || id == STORE_ROW_REMOVE || id == STORE_ROW_PRICE)
                s.width = std::min(s.width, id == STORE_ROW_QUANTITY ? 80.0f : 110.0f);
            const float y = !m_compact && id != STORE_ROW_IMAGE && id != STORE_ROW_NAME ? 0 : line;
            FrFrameSetRect(c, FrPoint{x, y}, s);
            x += s.width + (id == STORE_ROW_QUANTITY ? 40.0f : 5.0f);
        }
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted) {
            // A font height of 14 gives the least line of 24; a height of 20 gives 28, and so a
            // two-line row of 56.
            const float line = std::max(24.0f, FrFrameGetFontHeight(Frame()) + 8);
            *m->wanted = FrSize{m->offeredWidth, m_compact ? line : 2 * line};
        }
    }

    // A row marked as going has no product, so input during its fade changes nothing in the
    // session.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6 || m_product >= STORE_PRODUCTS)
            return;
        const FrHandle f = Frame();
        if (n->senderId == STORE_ROW_QUANTITY) {
            // One character longer than the text read and filled with zeros, so it is always
            // terminated.
            char16_t text[kQuantityChars + 1] = {};
            if (const FrHandle box = Live(f, STORE_ROW_QUANTITY))
                FrFrameSend(box, CTL_EDIT_MSG_GET_TEXT, kQuantityChars + 1, reinterpret_cast<FrParam>(text));
            u32 quantity = 0;
            // Reading stops at the first character that is not a digit: "12a" gives 12, an empty
            // box gives 0. Four digits at most, so 9999 is the largest value and nothing can
            // overflow.
            for (u32 i = 0; i < kQuantityChars && text[i] >= u'0' && text[i] <= u'9'; ++i)
                quantity = quantity * 10 + u32(text[i] - u'0');
            if (StoreSession* s = Session())
                StoreSessionSetQuantity(*s, m_product, quantity);
            if (FrFrameIsValid(f)) {
                // The units are read back because the session's rules may settle on another number
                // than the one typed. Only the label colour follows here; the text is rewritten
                // through STORE_ROW_SET_QUANTITY.
                const StoreSession* s = Session();
                Recolour(s ? StoreSessionUnits(*s, m_product) : quantity);
            }
        } else if (n->senderId == STORE_ROW_REMOVE) {
            // Hidden before the removal so that the row cannot be pressed again while it fades.
            // The fade itself is started by CartList::OnRemoved when the session reports the
            // removal.
            for (u32 id : {u32(STORE_ROW_REMOVE), u32(STORE_ROW_QUANTITY)})
                if (const FrHandle c = Live(f, id))
                    FrFrameShow(c, 0);
            if (StoreSession* s = Session())
                StoreSessionRemove(*s, m_product);
            StoreClickSound();
        }
    }

    u32 OnGetProduct(FrParam w) {
        if (auto* out = reinterpret_cast<u32*>(w))
            *out = m_product;
        return 1;
    }
    // Giving up the product takes the row out of every search by product, so a new row for the
    // same product is the only one to match.
    u32 OnGoing(FrParam) {
        m_product = STORE_NO_PRODUCT;
        return 1;
    }
    u32 OnSetQuantity(FrParam q) {
        ShowQuantity(u32(q));
        return 0;
    }
    void OnCartChanged(FrParam) { RefreshPrice(); }
    // A regional variant takes over the row in place, keeping its id and position. Rows holding
    // another product ignore the note.
    void OnVariant(FrParam w) {
        const auto* note = reinterpret_cast<const StoreVariantNote*>(w);
        if (!note || note->oldProduct != m_product || note->newProduct >= STORE_PRODUCTS)
            return;
        // Set first, as both the price and the new name are worked out from m_product.
        m_product = note->newProduct;
        RefreshPrice();
        // The name is replaced by a new child under the same id, so the old one has to be gone
        // before MakeName runs.
        if (const FrHandle name = Live(Frame(), STORE_ROW_NAME))
            FrFrameDestroy(name);
        if (FrFrameIsValid(Frame()))
            MakeName();
    }

    static constexpr UiCtlMsgEntry<CartRow> kMessages[] = {
        UiCtlAnswer(STORE_ROW_GET_PRODUCT, &CartRow::OnGetProduct),
        UiCtlAnswer(STORE_ROW_SET_QUANTITY, &CartRow::OnSetQuantity),
        UiCtlAnswer(STORE_ROW_GOING, &CartRow::OnGoing),
        UiCtlObserve(STORE_BC_ADDED, &CartRow::OnCartChanged),
        UiCtlObserve(STORE_BC_REMOVED, &CartRow::OnCartChanged),
        UiCtlObserve(STORE_BC_VARIANT, &CartRow::OnVariant),
    };

private:
    void MakeName() {
        const ConstStoreRecord* r = m_product < STORE_PRODUCTS ? ConstStoreGet(m_product) : nullptr;
        FrFrameCreate(Frame(), 0x300, STORE_ROW_NAME, CtlTextProc,
                      reinterpret_cast<FrParam>(r ? TextEncodeId(r->name) : nullptr), nullptr);
    }
    StorePriceRecord Price() const {
        const StoreSession* s = Session();
        return s && m_product < STORE_PRODUCTS ? StoreCartRowPrice(*s, m_product) : StorePriceRecord{};
    }
    void RefreshPrice() {
        const StorePriceRecord price = Price();
        if (const FrHandle label = Live(Frame(), STORE_ROW_PRICE))
            FrFrameSend(label, STORE_PRICE_LABEL_SET, reinterpret_cast<FrParam>(&price), 0);
    }
    // Digits are produced lowest first and then turned round: 105 is stored as 5, 0, 1 and written
    // as "105". The loop runs at least once, so 0 is shown as "0". A u32 has at most 10 digits,
    // which leaves room for the terminator in 12.
    void ShowQuantity(u32 quantity) {
        const FrHandle box = Live(Frame(), STORE_ROW_QUANTITY);
        if (!box)
            return;
        char16_t text[12] = {};
        u32 n = 0;
        char digits[12];
        u32 d = 0;
        u32 q = quantity;
        do {
            digits[d++] = char('0' + q % 10);
            q /= 10;
        } while (q && d < sizeof digits);
        while (d)
            text[n++] = char16_t(digits[--d]);
        FrFrameSend(box, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        if (FrFrameIsValid(box))
            Recolour(quantity);
    }
    // Quantity 0 gets a colour of its own, marking the row that keeps StoreCartReady from allowing
    // checkout.
    void Recolour(u32 quantity) {
        if (const FrHandle box = Live(Frame(), STORE_ROW_QUANTITY))
            FrFrameSend(box, UI_LEDIT_MSG_LABEL_COLOUR, quantity ? STORE_ROW_COLOUR : STORE_ROW_ZERO_COLOUR, 0);
    }

    u32 m_product = STORE_NO_PRODUCT;
    bool m_compact = false;
};

// Registering and unregistering a class concern no single control, so they are answered here and
// never reach the instance code.
template <class T>
u32 Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: return UiCtlInstanceProc<T>(msg, wparam, lparam);
    }
}

}  // namespace

// Fills in the price of one unit in all currencies and, if a discount applies, the list price to
// show beside it in the chosen currency. A product out of range gives an empty record.
StorePriceRecord StoreCartRowPrice(const StoreSession& s, u32 product) {
    StorePriceRecord r{};
    if (product >= STORE_PRODUCTS)
        return r;
    StoreSessionPrice(product, r.prices);
    // The currency indexes r.prices below, so a value out of range falls back to 0.
    r.currency = s.currency < STORE_CURRENCIES ? s.currency : 0;
    if (StoreSessionDiscount(s, product, 1)) {
        if (Halved(product)) {
            // The full price must be saved before the loop halves it. A price of 10 becomes a list
            // price of 10 and a sale price of 5, and all currencies are halved, not just the
            // chosen one.
            r.listPrice = r.prices[r.currency];
            for (float& p : r.prices)
                p /= 2;
        } else {
            // Here the catalogue price is already the sale price and stays unchanged; the list
            // price is derived from it.
            r.listPrice = StoreSessionListPrice(s, r.prices[r.currency]);
        }
    }
    return r;
}

// One entry of quantity 0 is enough to hold back the whole cart, which can happen because a row
// whose box is cleared passes 0 to the session.
bool StoreCartReady(const StoreSession& s) {
    if (s.cart.empty())
        return false;
    for (const StoreCartEntry& e : s.cart)
        if (e.quantity == 0)
            return false;
    return true;
}

u32 StoreShopPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return Proc<ShopPage>(msg, wparam, lparam); }
u32 StoreNavBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return Proc<NavBar>(msg, wparam, lparam); }
u32 StoreCartListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Proc<CartList>(msg, wparam, lparam);
}
u32 StoreCartRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return Proc<CartRow>(msg, wparam, lparam); }
