/*
 * Runs the store's pay-by-phone page: the player picks one of two method tiles, the server's
 * details fill that method's panel, and the code typed there goes back to the server. Start prices
 * both methods, Choose asks for the details and hides the page, OnPostedEvent shows it again and
 * DetailsLayout brings the panel in. The panel hands its code to the page by a parent
 * notification, and Submit sends it. Frames are looked up again by id and checked before use,
 * since a create, send or broadcast may destroy them. The last functions build the provider's
 * links and set the host and request functions.
 */
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Base/os/File.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreGroupProc.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

// Named: the library is built in unity batches with the other pages.
namespace storephone {

// Doubles as a limit: Submit sends nothing for a server id of 78 or more, so the value has to stay
// above the ids StoreProductServerId gives.
constexpr u32 kNoServerProduct = 78;
// The two-entry arrays here are indexed by method, 0 or 1, the number MethodOf returns.
constexpr u32 kTileArt[2] = {329731, 329733};
constexpr TextId kTileText[2] = {71949, 71950};
constexpr TextId kWaitText = 41250, kSendText = 31, kStepsText[2] = {63045, 77599};
constexpr TextId kHowText = 63377, kHowSteps[5] = {63426, 63427, 63433, 63434, 63435}, kOkText = 40;
constexpr u32 kHowArt = 327195, kSmallArt = 200559;
constexpr float kHowCell = 150;

// Empty until StorePhoneSetHost accepts a name; while it is empty StorePhoneLinkTable returns no
// address and the links open nothing.
std::string s_host;
// When null, Choose and Submit use GcStoreRequest22 and GcStoreRequest21 instead.
StorePhoneDetailsFn s_details = nullptr;
StorePhoneSubmitFn s_submit = nullptr;

// Whoever holds the session answers the broadcast by writing its pointer through the parameter.
// With no answer the result stays null, so callers test it, and they ask again each time instead
// of keeping the pointer.
StoreSession* Session() {
    StoreSession* s = nullptr;
    FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
    return s;
}
u32 SelectedProduct() {
    const StoreSession* s = Session();
    return s ? s->selectedProduct : STORE_NO_PRODUCT;
}

// Returns 0 when the parent is gone, the child was never created or the child is no longer valid,
// so a single test at the call covers the three cases.
FrHandle Live(FrHandle parent, u32 id) {
    if (!parent || !FrFrameIsValid(parent))
        return 0;
    const FrHandle c = FrFrameGetChild(parent, id);
    return c && FrFrameIsValid(c) ? c : 0;
}
// A missing frame counts as 0 by 0, which lets layout sums go on without a test for each child.
// Measured does the same.
FrSize SizeOf(FrHandle f) {
    FrSize s{0, 0};
    if (f)
        FrFrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
    return s;
}
FrSize Measured(FrHandle f, FrSize offered) {
    FrSize s{0, 0};
    if (f)
        FrFrameMeasure(&s, f, offered);
    return s;
}

// Creates an image child showing the part of the file's texture that starts at origin and spans
// window, both as fractions of the texture. The record lives on the stack and the material handle
// is closed right after the create call, so the control must take what it needs while it is being
// created.
FrHandle Image(FrHandle f, u32 id, u32 file, FrSize size, FrUv window, FrUv origin = FrUv{0, 0}) {
    if (!FrFrameIsValid(f))
        return 0;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    HGrMaterial material = StoreMaterialFromFile(name, 0);
    const CtlImgRecord image{material, window, origin, size};
    const FrHandle c = FrFrameCreate(f, 0, id, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
    HandleCloseSafe(material);
    return c && FrFrameIsValid(c) ? c : 0;
}
// A null text makes an empty control that is filled later by CTLTEXTML_MSG_SET_TEXT, as for the
// name and the steps. Font 0 leaves the control's font alone.
FrHandle Markup(FrHandle f, u32 style, u32 id, const TextWord* text, u32 font) {
    if (!FrFrameIsValid(f))
        return 0;
    const FrHandle t = FrFrameCreate(f, style, id, CtlTextMlProc, reinterpret_cast<FrParam>(text), nullptr);
    if (!t || !FrFrameIsValid(t))
        return 0;
    if (font)
        FrFrameSetFont(t, font);
    return FrFrameIsValid(t) ? t : 0;
}

// The phone kind of a country code: "GB" 0, "DE" 1, anything else none.
i32 KindOf(const char16_t* code) {
    if (code[0] == u'G' && code[1] == u'B')
        return 0;
    if (code[0] == u'D' && code[1] == u'E')
        return 1;
    return -1;
}

// The attach message carries a pointer to the creation parameter.
FrParam CreationParam(FrParam w) { return w ? *reinterpret_cast<const FrParam*>(w) : 0; }
// The creation parameter is itself a pointer to the method number, so it takes two reads to reach
// it. Any nonzero number counts as 1 and a null pointer as 0, which keeps the result a valid index
// into the two-entry arrays.
u32 MethodOf(FrParam w) {
    const FrParam p = CreationParam(w);
    return p && *reinterpret_cast<const u32*>(p) ? 1 : 0;
}

bool LinkClicked(const FrNotifyRecord* n) { return n->code == CTLTEXTML_LINK_CLICK; }

// ------------------------------------------------------------ method tile

class Tile : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        m_method = MethodOf(w);
        const FrHandle f = Frame();
        Image(f, 0, kTileArt[m_method], FrSize{128, 128}, FrUv{1, 1});
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x2300, 1, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kTileText[m_method])), nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x2300, 2, StorePriceLabelProc, 0, nullptr);
        if (FrFrameIsValid(f))
            FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
    }
    // Start disables the tiles when method 0 is not available, and the test here then drops the
    // click. Code 7 is what the page takes as a choice.
    void OnMouseDown(FrParam w) override {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(w);
        if (e && e->button == 0 && FrFrameIsEnabled(Frame()))
            FrFrameNotifyParent(Frame(), 7, 0, 0);
    }
    // Passes the page's price record on to the label unchanged. A new price can change the label's
    // size, and with it the tile's height, hence the queued layout.
    u32 OnPrice(FrParam w) {
        if (const FrHandle label = Live(Frame(), 2))
            FrFrameSend(label, STORE_PRICE_LABEL_SET, w, 0);
        FrFrameQueueLayout(Frame());
        return 0;
    }
    void OnResized(FrParam) override {
        const FrHandle f = Frame();
        const FrSize size = SizeOf(f);
        const float a = FrFrameGetFontHeight(f) / 2;
        FrRect r{0, 0, size.width, size.height};
        // The insets work on one rectangle in turn, so the order of the steps decides the
        // stacking: image first, then price, then text, with half a font height before each of the
        // last two.
        MarginsInsetRect(MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT, &r, 20);
        if (const FrHandle img = Live(f, 0))
            MarginsPlace(img, 304, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, a);
        if (const FrHandle price = Live(f, 2))
            MarginsPlace(price, 259, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, a);
        if (const FrHandle text = Live(f, 1))
            MarginsPlace(text, 259, &r, nullptr);
    }
    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        const FrHandle f = Frame();
        // The width is fixed at 128 and the height adds up the image, both texts and one and a
        // half font heights. With a font height of 16 and two texts 16 high that is 128 + 16 + 16
        // + 24 = 184.
        const FrSize offered{128, m->offeredHeight};
        *m->wanted = FrSize{128, 128 + Measured(Live(f, 1), offered).height + Measured(Live(f, 2), offered).height +
                                     1.5f * FrFrameGetFontHeight(f)};
    }

    static constexpr UiCtlMsgEntry<Tile> kMessages[] = {
        UiCtlAnswer(STORE_PHONE_TILE_PRICE, &Tile::OnPrice),
    };

private:
    // Copied at attach, because the creation parameter points at the page's loop variable.
    u32 m_method = 0;
};

// ------------------------------------------------------------ detail panel

class Panel : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        m_method = MethodOf(w);
        const FrHandle f = Frame();
        // Starts hidden; OnChildNotify shows it once the code field holds text.
        if (const FrHandle b =
                FrFrameCreate(f, 0x8300, STORE_PHONE_SEND, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kSendText)), nullptr))
            if (FrFrameIsValid(b))
                FrFrameShow(b, 0);
        Image(f, 1, kSmallArt, FrSize{16, 16}, FrUv{1, 1});
        Image(f, 2, kSmallArt, FrSize{16, 16}, FrUv{1, 1});
        Image(f, 3, 329739, FrSize{128, 128}, FrUv{1, 1});
        // The window is 222/256 by 27/32, so from a texture of 256 by 32 it cuts exactly the 222
        // by 27 that the child measures.
        Image(f, STORE_PHONE_IMAGE4, 329737, FrSize{222, 27}, FrUv{0.8671875f, 0.84375f});
        Image(f, 5, 329735, FrSize{128, 44}, FrUv{1.0f, 0.6875f});
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle e = FrFrameCreate(f, 0x200300, STORE_PHONE_CODE, UiCtlEditProc, 0, nullptr))
            if (FrFrameIsValid(e))
                FrFramePushProc(e, StoreMarkupFilterProc, 0);
        if (FrFrameIsValid(f))
            if (const FrHandle p = FrFrameCreate(f, 0, STORE_PHONE_PRICE, StorePriceLabelProc, 0, nullptr))
                if (FrFrameIsValid(p))
                    FrFrameSetFont(p, 7);
        Markup(f, 0, STORE_PHONE_NAME, nullptr, 7);
        Markup(f, 0, STORE_PHONE_STEPS, nullptr, 7);
        const struct {
            u32 id;
            TextId text;
        } kTexts[] = {{STORE_PHONE_HOW_LINK, 63256}, {11, 78153},           {12, 63046},
                      {STORE_PHONE_PRIVACY, 63437}, {STORE_PHONE_SUPPORT, 68152}, {STORE_PHONE_TERMS, 63436}};
        for (const auto& t : kTexts)
            Markup(f, 0, t.id, TextEncodeId(t.text), 0);
        // Send hides the code field and its button; this broadcast brings the field back, emptied,
        // when a payment result arrives.
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, STORE_BC_PAYMENT_RESULT);
    }

    u32 OnReset(FrParam) {
        Reset();
        return 0;
    }
    void OnResetBroadcast(FrParam) { Reset(); }

    // Takes the server's reply from the page, after DetailsLayout has reset the panel. The record
    // belongs to the page's handler and is gone afterwards, so the keyword is copied out of it.
    u32 OnDetails(FrParam w) {
        const auto* r = reinterpret_cast<const GcStore22Result*>(w);
        if (!r)
            return 0;
        // A country code other than GB or DE leaves m_kind as the previous reply set it, or 0 if
        // there was none.
        const i32 kind = KindOf(r->t1);
        if (kind >= 0)
            m_kind = u32(kind);
        // The server's fields need not be terminated: at most the field.
        const char16_t* field = m_method == 1 ? r->t2 : r->t3;
        const size_t chars = m_method == 1 ? std::size(r->t2) : std::size(r->t3);
        // When no terminator lies within the field, find returns its end and the whole field
        // becomes the keyword.
        m_keyword.assign(field, std::find(field, field + chars, u'\0'));
        const FrHandle f = Frame();
        const TextWord* steps = TextEncodeIdArgs(kStepsText[m_method == 1 ? 1 : 0], {TextArgStr(7, m_keyword.c_str())});
        if (const FrHandle t = Live(f, STORE_PHONE_STEPS))
            FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(steps), 0);
        if (const FrHandle link = Live(f, STORE_PHONE_HOW_LINK))
            FrFrameEnable(link, m_method == 0 ? 1 : 0);
        // Shown as enabled just for method 0 with a GB reply; other combinations turn it off
        // again, since the panel is reused between replies.
        if (const FrHandle img = Live(f, STORE_PHONE_IMAGE4))
            FrFrameEnable(img, m_method == 0 && m_kind == 0 ? 1 : 0);
        FrFrameQueueLayout(f);
        return 0;
    }

    u32 OnPrice(FrParam w) {
        const FrHandle f = Frame();
        if (const FrHandle p = Live(f, STORE_PHONE_PRICE))
            FrFrameSend(p, STORE_PRICE_LABEL_SET, w, 0);
        // The message carries prices only, so the name comes from the session's selected product.
        // Without a session or with a product outside the table the name keeps its last text.
        const u32 product = SelectedProduct();
        if (const ConstStoreRecord* r = product < STORE_PRODUCTS ? ConstStoreGet(product) : nullptr)
            if (const FrHandle name = Live(f, STORE_PHONE_NAME))
                FrFrameSend(name, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(r->name)), 0);
        FrFrameQueueLayout(f);
        return 0;
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        switch (n->senderId) {
        case STORE_PHONE_CODE:
            // The button follows the field's length on each change: one character shows it, and
            // deleting the last one hides it again.
            if (n->code == CTL_EDIT_CHANGED)
                if (const FrHandle b = Live(f, STORE_PHONE_SEND))
                    FrFrameShow(b, CtlEditGetLength(n->sender) ? 1 : 0);
            break;
        case STORE_PHONE_SEND:
            if (n->code == 6)
                Send();
            break;
        case STORE_PHONE_HOW_LINK:
            if (LinkClicked(n))
                HowItWorks();
            break;
        case STORE_PHONE_PRIVACY:
        case STORE_PHONE_SUPPORT:
        case STORE_PHONE_TERMS:
            if (LinkClicked(n)) {
                // The link constant becomes the index into kPaths, so the constants and that array
                // must keep the same order.
                const u32 link = n->senderId == STORE_PHONE_PRIVACY   ? STORE_PHONE_LINK_PRIVACY
                                 : n->senderId == STORE_PHONE_SUPPORT ? STORE_PHONE_LINK_SUPPORT
                                                                      : STORE_PHONE_LINK_TERMS;
                // A product the link rows do not cover opens nothing.
                const u32 product = SelectedProduct();
                // The region test has to come first because StorePhoneLinkTable asserts on a
                // product without a region. Even with one, the address is empty when no host is
                // set or the row has no page number; the click still sounds.
                const std::string address =
                    StorePhoneHasRegion(product) ? StorePhoneLinkTable(link, product, m_method, m_kind) : "";
                if (!address.empty())
                    OsShellOpen(address.c_str());
                StoreClickSound();
            }
            break;
        default: break;
        }
    }

    void OnResized(FrParam) override { Layout(); }
    void OnMeasure(FrParam w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(w))
            if (m->wanted)
                *m->wanted = FrSize{575, 406};
    }

    static constexpr UiCtlMsgEntry<Panel> kMessages[] = {
        UiCtlAnswer(STORE_PHONE_MSG_RESET, &Panel::OnReset),
        UiCtlAnswer(STORE_PHONE_MSG_DETAILS, &Panel::OnDetails),
        UiCtlAnswer(STORE_PHONE_MSG_PRICE, &Panel::OnPrice),
        UiCtlObserve(STORE_BC_PAYMENT_RESULT, &Panel::OnResetBroadcast),
    };

private:
    // Brings the panel back to entry state: an empty, visible code field and no send button. It
    // runs when the details slide in and after a payment result.
    void Reset() {
        const FrHandle f = Frame();
        if (const FrHandle b = Live(f, STORE_PHONE_SEND))
            FrFrameShow(b, 0);
        if (const FrHandle e = Live(f, STORE_PHONE_CODE)) {
            FrFrameShow(e, 1);
            if (FrFrameIsValid(e))
                CtlEditSetText(e, u"");
        }
    }

    void Send() {
        const FrHandle f = Frame();
        StoreClickSound();
        // Listeners run inside the broadcast and may close the store, so the frame is checked
        // again before its children are touched.
        FrMsgBroadcast(STORE_BC_PHONE_SUBMIT, 0, 0);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle b = Live(f, STORE_PHONE_SEND))
            FrFrameShow(b, 0);
        // The buffer is on the stack and its pointer is good only during the notification below;
        // the page's Submit copies the text before it returns. The extra element holds the
        // terminator.
        char16_t code[STORE_PHONE_CODE_CHARS + 1] = {};
        if (const FrHandle e = Live(f, STORE_PHONE_CODE)) {
            CtlEditGetText(e, STORE_PHONE_CODE_CHARS + 1, code);
            // With field and button both hidden the same code cannot be sent twice; Reset shows
            // the field again.
            if (FrFrameIsValid(e))
                FrFrameShow(e, 0);
        }
        code[STORE_PHONE_CODE_CHARS] = 0;
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(code), 0);
    }

    // Opens the explanation box once. If it is still there a second click only sounds. The box
    // gets a pointer into m_keyword and uses it during its attach, so a later change of the
    // keyword does not reach an open box.
    void HowItWorks() {
        const FrHandle f = Frame();
        if (!Live(f, STORE_PHONE_HOW)) {
            const FrHandle box = FrFrameCreate(f, 48, STORE_PHONE_HOW, StorePhoneHowProc,
                                               reinterpret_cast<FrParam>(m_keyword.c_str()), nullptr);
            if (!FrFrameIsValid(f))
                return;
            if (box && FrFrameIsValid(box))
                FrFramePushProc(box, UiCtlDlgProc, 0);
            FrFrameFade(f, FR_FADE_RESTART, 0, 1, 0.25f);
            FrFrameQueueLayout(f);
        }
        StoreClickSound();
    }

    void Layout() {
        const FrHandle f = Frame();
        // Works inwards from the frame's edges on one shared rectangle, so moving a step shifts
        // the ones after it. Children that do not exist are skipped by place.
        const FrSize size = SizeOf(f);
        const float a = FrFrameGetFontHeight(f) / 2, L = 2 * a;
        FrRect r{0, 0, size.width, size.height};
        auto place = [&](u32 id, u32 flags) {
            if (const FrHandle c = Live(f, id))
                MarginsPlace(c, flags, &r, nullptr);
        };
        MarginsInsetRect(MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP, &r, 25);
        place(5, 276);
        MarginsInsetRect(MARGINS_BOTTOM, &r, a);
        place(2, 304);
        MarginsInsetRect(MARGINS_BOTTOM, &r, a);
        place(STORE_PHONE_PRICE, 24);
        place(STORE_PHONE_NAME, 274);
        MarginsInsetRect(MARGINS_TOP, &r, a);
        // The left inset grows by half a font height before each link, which spaces the three out
        // in the order given here.
        for (u32 id : {STORE_PHONE_TERMS, STORE_PHONE_PRIVACY, STORE_PHONE_SUPPORT}) {
            MarginsInsetRect(MARGINS_LEFT, &r, a);
            place(id, 133);
        }
        place(12, 265);
        MarginsInsetRect(MARGINS_TOP, &r, a);
        place(1, 289);
        MarginsInsetRect(MARGINS_TOP, &r, a);
        place(STORE_PHONE_IMAGE4, 265);
        MarginsInsetRect(MARGINS_TOP, &r, a);
        place(3, 148);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_BOTTOM, &r, 25);
        place(STORE_PHONE_STEPS, 276);
        // Leaves room on the right for child 3 and a gap: 128 + 25 = 153 when it is 128 wide. The
        // width is read from its geometry, so it must be placed before this line.
        MarginsInsetRect(MARGINS_RIGHT, &r, SizeOf(Live(f, 3)).width + 25);
        MarginsInsetRect(MARGINS_BOTTOM, &r, 25);
        // The button and the code field use up the area from here; restoring it lets the
        // how-it-works link and child 11 start from the same area instead of from what the field
        // left.
        const FrRect saved = r;
        place(STORE_PHONE_SEND, 152);
        MarginsInsetRect(MARGINS_BOTTOM, &r, 5);
        place(STORE_PHONE_CODE, 304);
        r = saved;
        MarginsInsetRect(MARGINS_BOTTOM, &r, L);
        place(STORE_PHONE_HOW_LINK, 304);
        MarginsInsetRect(MARGINS_BOTTOM, &r, L);
        place(11, 48);
        // Centred in the whole panel, not in what the insets above have left.
        if (const FrHandle how = Live(f, STORE_PHONE_HOW)) {
            FrRect whole{0, 0, size.width, size.height};
            MarginsPlace(how, MARGINS_CENTER, &whole, nullptr);
        }
    }

    u32 m_method = 0;
    // 0 for GB and 1 for DE, from KindOf; StorePhoneLinkTable picks the page row by it.
    u32 m_kind = 0;
    // From the last details reply, and empty before the first; the steps text and the how-it-works
    // box both show it.
    std::u16string m_keyword;
};

// ------------------------------------------------------------ how it works

class HowBox : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const auto* keyword = reinterpret_cast<const char16_t*>(CreationParam(w));
        const FrHandle f = Frame();
        // The six pictures lie side by side in one texture, 83 apart on a width of 512. Picture 5
        // starts at 415 and ends at 498, still inside it.
        for (u32 i = 0; i < 6; ++i)
            Image(f, i, kHowArt, FrSize{83, 60}, FrUv{83.0f / 512, 60.0f / 64}, FrUv{83.0f * float(i) / 512, 0});
        // Text 7 + i belongs to picture i, and both OnResized and OnMeasure rely on that. Text 7
        // carries the keyword and 8 to 12 are the fixed steps; button 14 stands outside the grid.
        Markup(f, 0, 7, TextEncodeIdArgs(kHowText, {TextArgStr(7, keyword ? keyword : u"")}), 0);
        for (u32 i = 0; i < 5; ++i)
            Markup(f, 0, 8 + i, TextEncodeId(kHowSteps[i]), 0);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x9B00, 14, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kOkText)), nullptr);
    }
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->senderId == 14 && n->code == 6) {
            StoreClickSound();
            FrFrameFade(Frame(), FR_FADE_DESTROY, 1, 0, 0.25f);
        }
    }
    void OnResized(FrParam) override {
        const FrHandle f = Frame();
        const FrSize size = SizeOf(f);
        const float a = FrFrameGetFontHeight(f) / 2, L = 2 * a;
        // The y axis points up, so the rows are built from the top edge downwards. Each text sits
        // right under its picture, and a row is as high as its tallest column.
        float y = size.height;
        for (u32 row = 0; row < 2; ++row) {
            float tallest = 0;
            for (u32 col = 0; col < 3; ++col) {
                const u32 i = row * 3 + col;
                // With a font height of 16 the columns start at 8, 166 and 324, and a picture 83
                // wide is moved in by 33.5 to the middle of its 150 cell.
                const float x = a + col * (kHowCell + a);
                const FrHandle img = Live(f, i), text = Live(f, 7 + i);
                const FrSize is = Measured(img, FrSize{kHowCell, size.height});
                const FrSize ts = Measured(text, FrSize{kHowCell, size.height});
                if (img)
                    FrFrameSetRect(img, FrPoint{x + (kHowCell - is.width) / 2, y - is.height}, is);
                if (text)
                    FrFrameSetRect(text, FrPoint{x + (kHowCell - ts.width) / 2, y - is.height - ts.height}, ts);
                tallest = std::max(tallest, is.height + ts.height);
            }
            y -= tallest + L;
        }
        if (const FrHandle ok = Live(f, 14)) {
            const FrSize s = Measured(ok, size);
            FrFrameSetRect(ok, FrPoint{size.width - s.width - a, a}, s);
        }
    }
    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        const FrHandle f = Frame();
        const float L = FrFrameGetFontHeight(f);
        // Must agree with OnResized. One of the two lines is the gap between the rows; the other
        // is split around the button, half below it and half above.
        float height = 2 * L;
        for (u32 row = 0; row < 2; ++row) {
            float tallest = 0;
            for (u32 col = 0; col < 3; ++col) {
                const u32 i = row * 3 + col;
                tallest = std::max(tallest, Measured(Live(f, i), FrSize{kHowCell, m->offeredHeight}).height +
                                                Measured(Live(f, 7 + i), FrSize{kHowCell, m->offeredHeight}).height);
            }
            height += tallest;
        }
        height += Measured(Live(f, 14), FrSize{m->offeredWidth, m->offeredHeight}).height;
        *m->wanted = FrSize{450 + 3 * L, height};
    }
};

// ------------------------------------------------------------ the page

class Page : public UiCtlBase {
public:
    // Creates the children before any layout, because the spring targets are computed from
    // measured sizes. Start comes last, since it sends prices to the tiles and panels and may at
    // once choose a method.
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        for (u32 m = 0; m < 2; ++m) {
            if (!FrFrameIsValid(f))
                return;
            // The parameter points at the loop variable, so a tile or panel may read it only while
            // it is being created.
            if (const FrHandle t = FrFrameCreate(f, 0x300, STORE_PHONE_TILE0 + m, StorePhoneTileProc,
                                                 reinterpret_cast<FrParam>(&m), nullptr))
                if (FrFrameIsValid(t)) {
                    FrFramePushProc(t, StorePanelProc, 0);
                    if (FrFrameIsValid(t))
                        FrFramePushProc(t, StoreHoverProc, 0);
                }
        }
        for (u32 m = 0; m < 2; ++m) {
            if (!FrFrameIsValid(f))
                return;
            if (const FrHandle p = FrFrameCreate(f, 0x300, STORE_PHONE_PANEL0 + m, StorePhonePanelProc,
                                                 reinterpret_cast<FrParam>(&m), nullptr))
                if (FrFrameIsValid(p))
                    FrFramePushProc(p, StorePanelProc, 0);
        }
        // The tick moves the springs, the application event brings the server's details, and
        // STORE_BC_PHONE starts the page again for another product.
        for (u32 id : {u32(FR_MSG_UPDATE), u32(FR_MSG_TICK), u32(FR_MSG_APP_EVENT), STORE_BC_PHONE}) {
            if (!FrFrameIsValid(f))
                return;
            FrFrameSubscribe(f, id);
        }
        ResetLayout();
        ChoiceLayout();
        Start(SelectedProduct());
    }

    void OnTick(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTickRecord*>(w);
        // A missing, negative or non-finite step counts as 0, so one bad tick cannot put a NaN
        // into the positions, where it would stay.
        const float dt = t && std::isfinite(t->step) && t->step > 0 ? t->step : 0;
        for (Spring& s : m_springs) {
            StoreSpringStepN(s.smoothTime, s.current, s.target, s.velocity, 2, dt);
        }
        Place();
    }
    void OnUpdate(FrParam) override { Place(); }

    void OnPhone(FrParam product) { Start(u32(product)); }

    void OnPostedEvent(FrParam w) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(w);
        if (!e || e->code != GC_EVENT_STORE_22)
            return;
        // Copies at most the size of the record, and a shorter event leaves the rest zero. An
        // event without data is turned into a failure by a nonzero result.
        GcStore22Result r{};
        if (e->extra)
            std::memcpy(&r, e->extra, std::min<size_t>(e->size, sizeof r));
        else
            r.result = ~0u;
        const FrHandle f = Frame();
        // Undoes what Choose did: the page is shown and the wait box removed, whether the request
        // succeeded or not, so a failure cannot leave the page hidden.
        FrFrameShow(f, 1);
        if (const FrHandle wait = Live(f, STORE_PHONE_WAIT))
            FrFrameDestroy(wait);
        if (!FrFrameIsValid(f))
            return;
        // Currencies run from 0 to 3; a larger one turns the reply into a failure before a panel
        // sees it.
        if (r.result == 0 && r.v1 > 3) {
            LogPrintfA(2, "Store: phone details with currency %u refused", r.v1);
            r.result = ~0u;
        }
        // The parent gets the record for a failure, and also for a reply that comes while no
        // method is chosen. It is a local, so the parent must copy what it keeps.
        if (r.result != 0 || m_method >= 2) {
            FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(&r), 0);
            return;
        }
        // This must come before the details message: it resets the panel and places it below the
        // screen for its entry.
        DetailsLayout(m_method);
        if (const FrHandle p = Live(f, STORE_PHONE_PANEL0 + m_method))
            FrFrameSend(p, STORE_PHONE_MSG_DETAILS, reinterpret_cast<FrParam>(&r), 0);
    }

    void OnChildNotify(FrParam w) override {
        auto* n = reinterpret_cast<FrNotifyRecord*>(w);
        if (!n)
            return;
        switch (n->senderId) {
        case STORE_PHONE_TILE0:
        case STORE_PHONE_TILE1:
            // Code 7 is a click and the tile's id serves as the method number, so the tile ids
            // must be 0 and 1. Code 6 is a question: the answer, 1 if this tile is the chosen one,
            // is written through the pointer.
            if (n->code == 7)
                Choose(n->senderId);
            else if (n->code == 6 && n->first)
                *reinterpret_cast<u32*>(n->first) = m_method == n->senderId ? 1 : 0;
            break;
        case STORE_PHONE_PANEL0:
        case STORE_PHONE_PANEL1:
            if (n->code == 6 && n->first)
                Submit(n->senderId - STORE_PHONE_PANEL0, reinterpret_cast<const char16_t*>(n->first));
            break;
        default: break;
        }
    }

    void OnResized(FrParam) override { Place(); }

    static constexpr UiCtlMsgEntry<Page> kMessages[] = {
        UiCtlObserve(STORE_BC_PHONE, &Page::OnPhone),
    };

private:
    struct Spring {
        float smoothTime = 1.0f;
        float current[2]{};
        float target[2]{};
        float velocity[2]{};
    };
    // Springs in the order tile 0, panel 0, tile 1, panel 1.
    static u32 SpringOf(u32 child) {
        // Indexed directly by child id, so the ids must be tile 0, tile 1, panel 0, panel 1 as 0
        // to 3. Tile 1, id 1, thus uses spring 2, and panel 0, id 2, uses spring 1.
        static constexpr u32 kIndex[4] = {0, 2, 1, 3};
        return kIndex[child];
    }
    Spring& Of(u32 child) { return m_springs[SpringOf(child)]; }
    FrSize ScreenSize() const { return SizeOf(Frame()); }
    FrSize PanelSize(u32 child) const { return Measured(Live(Frame(), child), ScreenSize()); }

    // Moves current and target together, so the child appears there without travelling. Aim sets
    // the target alone and leaves the way to the ticks.
    void Jump(u32 child, float x, float y) {
        Spring& s = Of(child);
        s.current[0] = s.target[0] = x;
        s.current[1] = s.target[1] = y;
    }
    void Aim(u32 child, float x, float y) {
        Spring& s = Of(child);
        s.target[0] = x;
        s.target[1] = y;
    }

    // Parks the children out of view: the tiles at 100 below the bottom edge, the panels above the
    // top by their own height. ChoiceLayout then makes the tiles rise from there.
    void ResetLayout() {
        const FrSize W = ScreenSize();
        for (Spring& s : m_springs)
            s.smoothTime = 0.25f;
        Jump(STORE_PHONE_TILE0, 0.33f * W.width, -100);
        Jump(STORE_PHONE_TILE1, 0.66f * W.width, -100);
        const FrSize p2 = PanelSize(STORE_PHONE_PANEL0);
        for (u32 id : {STORE_PHONE_PANEL0, STORE_PHONE_PANEL1})
            Jump(id, (W.width - p2.width) / 2, W.height + p2.height);
    }
    void ChoiceLayout() {
        const FrSize W = ScreenSize();
        const FrSize t0 = PanelSize(STORE_PHONE_TILE0), t1 = PanelSize(STORE_PHONE_TILE1);
        // Centres the tiles on 33 and 66 percent of the width. On a page 1000 wide, a tile of 128
        // gets x = 330 - 64 = 266.
        Aim(STORE_PHONE_TILE0, 0.33f * W.width - t0.width / 2, W.height / 2 - t0.height / 2);
        Aim(STORE_PHONE_TILE1, 0.66f * W.width - t1.width / 2, W.height / 2 - t1.height / 2);
    }
    // Moves the tiles to the left edge, sends the other panel out over the top and brings the
    // chosen one to the centre. On a page of 1000 by 700, a panel measuring 575 by 406 ends at
    // 212.5, 147.
    void DetailsLayout(u32 m) {
        const FrSize W = ScreenSize();
        const FrSize t0 = PanelSize(STORE_PHONE_TILE0), t1 = PanelSize(STORE_PHONE_TILE1);
        Aim(STORE_PHONE_TILE0, 10, 0.33f * W.height - t0.height / 2);
        Aim(STORE_PHONE_TILE1, 10, 0.66f * W.height - t1.height / 2);
        const u32 other = STORE_PHONE_PANEL0 + (1 - m), chosen = STORE_PHONE_PANEL0 + m;
        const FrSize o = PanelSize(other), c = PanelSize(chosen);
        Aim(other, (W.width - o.width) / 2, W.height + o.height);
        Spring& s = Of(chosen);
        // The panel may still be above the top or moving from an earlier choice. Setting position
        // and speed afresh makes it enter straight from below each time.
        s.current[0] = (W.width - c.width) / 2;
        s.current[1] = -1500;
        s.velocity[0] = s.velocity[1] = 0;
        Aim(chosen, (W.width - c.width) / 2, (W.height - c.height) / 2);
        if (const FrHandle p = Live(Frame(), chosen)) {
            FrFrameEnable(p, 1);
            if (FrFrameIsValid(p))
                FrFrameSend(p, STORE_PHONE_MSG_RESET, 0, 0);
        }
        Place();
    }

    void Place() {
        const FrHandle f = Frame();
        for (u32 id = STORE_PHONE_TILE0; id <= STORE_PHONE_PANEL1; ++id)
            if (const FrHandle c = Live(f, id)) {
                // Only the position comes from the spring. The size is measured at each placing,
                // so a child whose text or price has changed gets its new size.
                const Spring& s = Of(id);
                FrFrameSetRect(c, FrPoint{s.current[0], s.current[1]}, PanelSize(id));
            }
    }

    // Begins again for a product, at attach and on each STORE_BC_PHONE. Clearing m_method first
    // matters: Choose ignores a method that is already chosen, so without it Choose(1) below would
    // send no request the second time.
    void Start(u32 product) {
        const FrHandle f = Frame();
        m_serverProduct = product < STORE_PRODUCTS ? StoreProductServerId(product) : kNoServerProduct;
        m_method = STORE_PHONE_NO_METHOD;
        ResetLayout();
        ChoiceLayout();
        // Method 0 needs the session's availability test, which answers no.
        const bool method0 = product < STORE_PRODUCTS && StoreSessionPhoneMethod0(product);
        // Both tiles depend on method 0. Without it there is nothing to choose, so they are
        // disabled and method 1 is taken at the end.
        for (u32 id : {STORE_PHONE_TILE0, STORE_PHONE_TILE1})
            if (const FrHandle t = Live(f, id))
                FrFrameEnable(t, method0 ? 1 : 0);
        const StoreSession* s = Session();
        for (u32 m = 0; m < 2 && FrFrameIsValid(f); ++m) {
            // Without a session the record stays zero with currency 0. It is a local, so the
            // receivers must use it during the send.
            StorePriceRecord price{};
            price.currency = s ? s->currency : 0;
            if (s)
                StoreSessionPhonePrice(*s, m, price.prices);
            if (const FrHandle t = Live(f, STORE_PHONE_TILE0 + m))
                FrFrameSend(t, STORE_PHONE_TILE_PRICE, reinterpret_cast<FrParam>(&price), 0);
            if (const FrHandle p = Live(f, STORE_PHONE_PANEL0 + m))
                FrFrameSend(p, STORE_PHONE_MSG_PRICE, reinterpret_cast<FrParam>(&price), 0);
        }
        if (!method0 && FrFrameIsValid(f))
            Choose(1);
    }

    void Choose(u32 m) {
        // Clicking the chosen tile again does nothing, so it causes no second request.
        if (m == m_method)
            return;
        m_method = m;
        const FrHandle f = Frame();
        if (m >= 2) {
            ResetLayout();
            ChoiceLayout();
            return;
        }
        (s_details ? s_details : GcStoreRequest22)(m_serverProduct, 1 - m);
        if (!FrFrameIsValid(f))
            return;
        // The page stays hidden behind the wait box until OnPostedEvent receives the details
        // event.
        FrFrameShow(f, 0);
        if (!Live(f, STORE_PHONE_WAIT))
            if (const FrHandle box = FrFrameCreate(f, 48, STORE_PHONE_WAIT, CtlTextProc,
                                                   reinterpret_cast<FrParam>(TextEncodeId(kWaitText)), nullptr))
                if (FrFrameIsValid(box))
                    FrFramePushProc(box, UiCtlDlgProc, 0);
    }

    void Submit(u32 m, const char16_t* code) {
        // The product comes with the page's start; without one nothing is
        // sent rather than an id the server does not know.
        if (m_serverProduct >= kNoServerProduct) {
            LogPrintfA(2, "Store: phone code for no product not sent");
            return;
        }
        // Copies at most STORE_PHONE_CODE_CHARS characters into a zeroed buffer one longer, so the
        // request gets a terminated text and zeros after it.
        char16_t text[STORE_PHONE_CODE_CHARS + 1] = {};
        for (u32 i = 0; i < STORE_PHONE_CODE_CHARS && code[i]; ++i)
            text[i] = code[i];
        (s_submit ? s_submit : GcStoreRequest21)(m_serverProduct, 1 - m, 1, text);
    }

    Spring m_springs[4];
    u32 m_serverProduct = kNoServerProduct;
    u32 m_method = STORE_PHONE_NO_METHOD;
};

}  // namespace storephone

u32 StorePhonePageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storephone::Page>(msg, wparam, lparam);
}
u32 StorePhoneTileProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storephone::Tile>(msg, wparam, lparam);
}
u32 StorePhonePanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storephone::Panel>(msg, wparam, lparam);
}
u32 StorePhoneHowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storephone::HowBox>(msg, wparam, lparam);
}

namespace {

struct Region {
    u8 first, last;
};
// Inclusive ranges of product ids; the position in the array is the region. Products 37 to 42
// share region 0 and the others stand alone, while 54, for example, has none.
constexpr Region kRegions[8] = {{37, 42}, {19, 19}, {55, 55}, {49, 49}, {50, 50}, {51, 51}, {52, 52}, {53, 53}};
// Per row: the provider's page number; 0 none.
constexpr u16 kPaywin[24] = {922, 921, 0,    0,    0,    0,    0,    0,    912,  911,  2102, 2122,
                             2124, 2126, 2128, 2130, 942, 941, 2105, 2123, 2125, 2127, 2129, 2131};
constexpr const char* kPaths[3] = {"/terms.aspx", "/privacy.aspx", "/support.aspx"};

i32 RegionOf(u32 product) {
    for (u32 i = 0; i < 8; ++i)
        if (product >= kRegions[i].first && product <= kRegions[i].last)
            return i32(i);
    return -1;
}

// A host name only: what the setting holds never adds a path or a scheme.
bool HostIsPlain(const std::string& h) {
    if (h.empty())
        return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':';
    });
}

}  // namespace

bool StorePhoneHasRegion(u32 product) { return RegionOf(product) >= 0; }

// Builds a provider page's address, or returns an empty string when the row has no page or no host
// is set. The caller must check StorePhoneHasRegion first, because a product without a region
// trips the assert.
std::string StorePhoneLinkTable(u32 link, u32 product, u32 method, u32 kind) {
    const i32 region = RegionOf(product);
    ASSERT(region >= 0 && link < 3);
    // The page table holds three blocks of eight regions: method 0, method 1, and kind 1, which
    // ignores the method. Product 40 with method 1 and kind 0 is region 0, row 8, page 912;
    // product 50 with kind 1 is region 4, row 20, page 2125. Product 55 with method 0 and kind 0
    // gives row 2, which has no page.
    const u32 row = kind == 1 ? 16 + u32(region) : method == 0 ? u32(region) : 8 + u32(region);
    if (!kPaywin[row] || storephone::s_host.empty())
        return {};
    std::string out = "https://" + storephone::s_host + kPaths[link] + "?PaywinID=" + std::to_string(kPaywin[row]);
    if (row >= 16)
        out += "&langID=2";
    return out;
}

// Null or an empty string clears the host and counts as success. A refused name returns false and
// clears it too, so the previous host does not stay in use.
bool StorePhoneSetHost(const char* host) {
    std::string h = host ? host : "";
    const bool ok = h.empty() || HostIsPlain(h);
    if (!ok) {
        LogPrintfA(2, "Store: phone host setting is not a host name; no provider page opens");
        h.clear();
    }
    storephone::s_host = h;
    return ok;
}

// Replaces the two server requests; a null for either one restores its own default, independently
// of the other.
void StorePhoneSetRequests(StorePhoneDetailsFn details, StorePhoneSubmitFn submit) {
    storephone::s_details = details;
    storephone::s_submit = submit;
}
