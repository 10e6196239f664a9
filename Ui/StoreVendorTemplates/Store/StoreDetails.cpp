// The store's item details pane.
#include "Ui/StoreVendorTemplates/Store/StoreDetails.h"

#include <algorithm>
#include <initializer_list>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSkills.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

namespace {

constexpr TextId kDetailsSkillsText = 54218, kDetailsAddText = 32948, kDetailsPhoneText = 71948;
constexpr TextId kDetailsStatusText = 54242;
constexpr u32 kDetailsStatusColour = 0xFF3B42FCu;
constexpr u32 kDetailsProductHalved = 63;
constexpr float kDetailsBannerScale = 1.23046875f, kDetailsBannerSpeed = 0.01f;
constexpr float kDetailsTextRoom = 30;

// Kept outside the pane object, so the banner's scroll position outlives a pane and can be read or
// set through the two functions below.
float s_detailsBannerOffset = 0;

// The session is found by broadcast: a listener writes its pointer through the last argument.
// Without an answer the result stays null, so callers have to test it.
StoreSession* DetailsSession() {
    StoreSession* s = nullptr;
    FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
    return s;
}

// Treats a missing frame, a missing child and a child that is closing alike, as 0, so callers need
// a single test before they send to it.
FrHandle DetailsLive(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Offers a practically unlimited height, so the result is the natural height at the given width. A
// negative width is raised to 0 and a missing frame measures as zero.
FrSize DetailsMeasure(FrHandle frame, float width) {
    FrSize s{};
    if (frame)
        FrFrameMeasure(&s, frame, FrSize{std::max(0.0f, width), 1.0e6f});
    return s;
}

// A material of an image file for the preview (stage values 7 and `blend`).
HGrMaterial DetailsMaterial(u32 fileId, u32 blend) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(name, 48);
    if (!texture)
        return nullptr;
    const u32 operation = 7;
    HGrMaterial material = gr.materialCreate(1, &texture, &operation, &blend, nullptr, nullptr, 0x3E0, 0);
    // Drops this function's own hold on the texture once the material has been made from it; the
    // caller in turn closes the material.
    HandleClose(texture);
    return material;
}

// An inclusive product range and the pages its links 2 and 3 open, 0 for no page.
struct DetailsLink {
    u32 first, last, link2, link3;
};
constexpr DetailsLink kDetailsLinks[] = {
    {58, 58, 41, 46}, {59, 59, 42, 46}, {60, 60, 43, 45}, {61, 61, 40, 0}, {62, 62, 44, 47},
    {68, 86, 50, 0},  {90, 99, 50, 0},  {87, 89, 51, 0},
};

}  // namespace

float StoreDetailsBannerOffset() { return s_detailsBannerOffset; }
void StoreDetailsSetBannerOffset(float offset) { s_detailsBannerOffset = offset; }

// The list price stays 0 unless a discount applies, which makes the label show a single amount.
// Product 63 with its second discount is halved here: 10 becomes a list price of 10 and a price of
// 5. For other discounted products the price is kept and a list price is worked out from it.
StorePriceRecord StoreDetailsPrice(const StoreSession& s, u32 product) {
    StorePriceRecord r{};
    StoreSessionPrice(product, r.prices);
    r.currency = s.currency;
    // Clamped only for indexing; r.currency keeps the session's value, and StorePriceText applies
    // the same limit when it prints.
    const u32 c = s.currency < STORE_CURRENCIES ? s.currency : STORE_CURRENCIES - 1;
    if (!StoreSessionDiscount(s, product, 0))
        return r;
    if (product == kDetailsProductHalved && StoreSessionDiscount(s, product, 1)) {
        r.listPrice = r.prices[c];
        for (float& p : r.prices)
            p /= 2;
    } else {
        r.listPrice = StoreSessionListPrice(s, r.prices[c]);
    }
    return r;
}

// Link 1 depends on the region alone, links 2 and 3 on the product's range. Product 70 gives page
// 50 for link 2 and 0 for link 3; 0 tells the caller that there is nothing to open.
u32 StoreDetailsLinkPage(u32 product, u32 link, i32 region) {
    if (link == 1)
        return region == 2 ? 49 : 48;
    if (link != 2 && link != 3)
        return 0;
    for (const DetailsLink& l : kDetailsLinks)
        if (product >= l.first && product <= l.last)
            return link == 2 ? l.link2 : l.link3;
    return 0;
}

namespace {

// The pane keeps one set of children for its whole life and refills them for each product. Show is
// the centre: the show message, cart changes and variant swaps lead to it, and it updates buttons,
// price, description and preview, then queues a layout. Calls that create, send or notify may end
// in the pane's own frame being destroyed, which is why validity is tested again between steps.
class StoreDetails : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (!Make(STORE_DETAILS_PREVIEW, 0, CtlImgProc, 0))
            return;
        if (!Make(STORE_DETAILS_TEXT, 0, CtlTextMlProc, 0))
            return;
        // The address of the loop variable is enough as a parameter, since StoreBadgeProc reads
        // the kind while it attaches. The second badge takes the id after the first.
        for (u32 kind : {0u, 1u})
            if (!Make(STORE_DETAILS_BADGE + kind, 0, StoreBadgeProc, reinterpret_cast<FrParam>(&kind)))
                return;
        if (const FrHandle skills = Make(STORE_DETAILS_SKILLS, 0, StoreSkillListProc, 0)) {
            FrFramePushProc(skills, UiCtlDlgProc, 1);
            FrFrameSetLayer(skills, 1);
        }
        if (!FrFrameIsValid(f))
            return;
        const struct {
            u32 id, style;
            TextId text;
        } buttons[] = {{STORE_DETAILS_SKILLS_BUTTON, 0x2301, kDetailsSkillsText},
                       {STORE_DETAILS_ADD, 0x8302, kDetailsAddText},
                       {STORE_DETAILS_PHONE, 0x8302, kDetailsPhoneText}};
        for (const auto& b : buttons)
            if (!Make(b.id, b.style, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(b.text))))
                return;
        if (const FrHandle status =
                Make(STORE_DETAILS_STATUS, 0x301, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kDetailsStatusText)))) {
            FrFrameSetFont(status, 7);
            u32 colour = kDetailsStatusColour;
            FrFrameSend(status, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        // A zero price in the session's currency fills the label until the first Show sends a real
        // one.
        const StoreSession* s = DetailsSession();
        StorePriceRecord zero{};
        zero.currency = s ? s->currency : 0;
        if (const FrHandle price = Make(STORE_DETAILS_PRICE, 0, StorePriceLabelProc, reinterpret_cast<FrParam>(&zero)))
            FrFrameSetFont(price, 7);
        if (!FrFrameIsValid(f))
            return;
        // Subscribed last, so these broadcasts reach the pane only once its children exist.
        for (u32 id : {STORE_BC_ADDED, STORE_BC_REMOVED, STORE_BC_VARIANT, STORE_BC_VARIANTS_DONE, STORE_BC_QUANTITY})
            FrFrameSubscribe(f, id);
    }

    // Ticks are subscribed to in Show; the step matters only for a banner product, since Banner
    // ignores the other types.
    void OnTick(FrParam w) override {
        const auto* tick = reinterpret_cast<const FrTickRecord*>(w);
        Banner(tick ? tick->step : 0.0f);
    }

    void OnChildNotify(FrParam w) override {
        auto* n = reinterpret_cast<FrNotifyRecord*>(w);
        // Before the first product there is nothing to add, order or link to, so notifications are
        // dropped.
        if (!n || m_product < 0)
            return;
        const u32 product = u32(m_product);
        switch (n->senderId) {
        case STORE_DETAILS_ADD:
            if (n->code == 6)
                Add(product);
            break;
        case STORE_DETAILS_PHONE:
            if (n->code == 6) {
                if (StoreSession* s = DetailsSession())
                    StoreSessionChoosePhone(*s, product);
                StoreClickSound();
            }
            break;
        case STORE_DETAILS_SKILLS_BUTTON:
            if (n->code == 6) {
                if (const FrHandle skills = DetailsLive(Frame(), STORE_DETAILS_SKILLS))
                    FrFrameShow(skills, FrFrameIsShown(skills) ? 0 : 1);
                FrFrameQueueLayout(Frame());
                StoreClickSound();
            }
            break;
        // The list is hidden, not destroyed, and the toggle is unchecked with it, so that the
        // button's state keeps matching the list.
        case STORE_DETAILS_SKILLS:
            if (n->code == 1) {
                if (const FrHandle skills = DetailsLive(Frame(), STORE_DETAILS_SKILLS))
                    FrFrameShow(skills, 0);
                if (const FrHandle toggle = DetailsLive(Frame(), STORE_DETAILS_SKILLS_BUTTON))
                    FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, 0, 0);
                n->result = 1;
            }
            break;
        case STORE_DETAILS_TEXT:
            if (n->code == CTLTEXTML_LINK_CLICK)
                if (const u32 page = StoreDetailsLinkPage(product, u32(n->first), GcGetCurrentRegion()))
                    UiOpenUrl(page);
            break;
        default: break;
        }
    }

    void OnResized(FrParam) override { Layout(nullptr, 0); }
    // Takes the full offered width and lets Layout work out only the height, without moving a
    // child.
    void OnMeasure(FrParam w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(w)) {
            FrSize wanted{m->offeredWidth, 0};
            Layout(&wanted, m->offeredWidth);
            *m->wanted = wanted;
        }
    }

    u32 OnShowProduct(FrParam product) {
        Show(product);
        return 0;
    }
    u32 OnGetProduct(FrParam out) {
        if (out)
            *reinterpret_cast<i32*>(out) = m_product;
        return 0;
    }
    // Runs the whole Show again for the same product to refresh price and buttons. As a side
    // effect an open skill list is closed, except for type 2, where Show stops early.
    void OnCartChanged(FrParam) {
        if (m_product >= 0)
            Show(u32(m_product));
    }
    // Follows the swap only if the replaced product is the one on display.
    void OnVariant(FrParam w) {
        const auto* note = reinterpret_cast<const StoreVariantNote*>(w);
        if (note && m_product >= 0 && note->oldProduct == u32(m_product))
            Show(note->newProduct);
    }
    void OnVariantsDone(FrParam) { RegionalSwitch(); }

    // Answer entries return a result to the sender, observe entries only react.
    // STORE_DETAILS_GET_PRODUCT is marked because its output pointer travels in lparam; it
    // receives -1 while no product is shown.
    static constexpr UiCtlMsgEntry<StoreDetails> kMessages[] = {
        UiCtlAnswer(STORE_DETAILS_SHOW, &StoreDetails::OnShowProduct),
        UiCtlAnswer(STORE_DETAILS_GET_PRODUCT, &StoreDetails::OnGetProduct, UI_CTL_LPARAM),
        UiCtlObserve(STORE_BC_ADDED, &StoreDetails::OnCartChanged),
        UiCtlObserve(STORE_BC_REMOVED, &StoreDetails::OnCartChanged),
        UiCtlObserve(STORE_BC_QUANTITY, &StoreDetails::OnCartChanged),
        UiCtlObserve(STORE_BC_VARIANT, &StoreDetails::OnVariant),
        UiCtlObserve(STORE_BC_VARIANTS_DONE, &StoreDetails::OnVariantsDone),
    };

private:
    // The pane is tested before the child, because creating a child can end with the pane itself
    // gone. Callers read 0 as a reason to stop or skip.
    FrHandle Make(u32 id, u32 style, FrMsgProc proc, FrParam param) {
        const FrHandle c = FrFrameCreate(Frame(), style, id, proc, param, nullptr);
        return FrFrameIsValid(Frame()) && c && FrFrameIsValid(c) ? c : 0;
    }
    FrHandle Child(u32 id) const { return DetailsLive(Frame(), id); }

    void Show(FrParam value) {
        // Only the store's own products: anything else shows nothing new.
        if (value >= STORE_PRODUCTS) {
            LogPrintfA(2, "Store: no product %u to show", u32(value));
            return;
        }
        const u32 product = u32(value);
        const ConstStoreRecord* r = ConstStoreGet(product);
        // Set before Buttons, which reads the product from this member.
        m_product = i32(product);
        Buttons();
        if (!FrFrameIsValid(Frame()))
            return;
        StoreSession* s = DetailsSession();
        if (s) {
            StorePriceRecord price = StoreDetailsPrice(*s, product);
            if (const FrHandle label = Child(STORE_DETAILS_PRICE))
                FrFrameSend(label, STORE_PRICE_LABEL_SET, reinterpret_cast<FrParam>(&price), 0);
        }
        for (u32 id : {STORE_DETAILS_BADGE, STORE_DETAILS_BADGE2})
            if (const FrHandle badge = Child(id))
                FrFrameShow(badge, 0);
        for (u32 k = 0; k < 4; ++k) {
            const u32 file = StoreRecordImage(r, k);
            m_images[k] = file ? StoreFileRequestRelease(file) : 0;
        }
        if (!FrFrameIsValid(Frame()))
            return;
        m_type = StoreRecordPresentation(r);
        // A step of 0 applies the stored scroll offset to a banner without moving it on.
        Banner(0);
        if (m_type == 2)
            return;  // the description and the layout stay as they are
        Describe(r);
        if (!FrFrameIsValid(Frame()))
            return;
        if (const FrHandle skills = Child(STORE_DETAILS_SKILLS))
            FrFrameShow(skills, 0);
        FrFrameInvalidateContent(Frame());
        FrFrameQueueLayout(Frame());
        FrFrameSubscribe(Frame(), FR_MSG_TICK);
    }

    // Type 3 numbers its arguments differently: the skill counts take 3 to 5 and the third image
    // value moves from 3 to 6. With counts of 4 and 2 the text receives 6, 4 and 2.
    void Describe(const ConstStoreRecord* r) {
        const u32 w7 = StoreRecordImage(r, 0), w8 = StoreRecordImage(r, 1), w9 = StoreRecordImage(r, 2);
        const TextWord* second = TextEncodeId(r->second);
        const TextWord* text = nullptr;
        if (m_type == 3) {
            u32 counts[2] = {0, 0};
            // Sent before the text is built, because the list fills in the counts while it loads
            // the product's skills. Without a list both counts stay 0.
            if (const FrHandle skills = Child(STORE_DETAILS_SKILLS))
                FrFrameSend(skills, STORE_SKILLS_SHOW, r->id, reinterpret_cast<FrParam>(counts));
            text = TextEncodeIdArgs(r->description,
                                    {TextArgNum(1, w7), TextArgNum(2, w8), TextArgNum(3, counts[0] + counts[1]),
                                     TextArgNum(4, counts[0]), TextArgNum(5, counts[1]), TextArgNum(6, w9),
                                     TextArgCoded(TEXT_ARG_CODED_FIRST, second)});
        } else {
            text = TextEncodeIdArgs(r->description, {TextArgNum(1, w7), TextArgNum(2, w8), TextArgNum(3, w9),
                                                     TextArgCoded(TEXT_ARG_CODED_FIRST, second)});
        }
        if (const FrHandle description = Child(STORE_DETAILS_TEXT))
            FrFrameSend(description, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        if (const FrHandle toggle = Child(STORE_DETAILS_SKILLS_BUTTON)) {
            FrFrameShow(toggle, m_type == 3 ? 1 : 0);
            FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        }
        const FrHandle preview = Child(STORE_DETAILS_PREVIEW);
        if (!preview)
            return;
        // Only types 1 and 3 have a preview, a 1024 x 128 banner and a 128 x 128 picture; for the
        // others the control is hidden and Layout gives it no room.
        if (m_type != 1 && m_type != 3) {
            FrFrameShow(preview, 0);
            return;
        }
        const bool banner = m_type == 1;
        HGrMaterial material = DetailsMaterial(StoreRecordImage(r, 3), banner ? 2578 : 402);
        const CtlImgRecord image{material, FrUv{banner ? kDetailsBannerScale : 1.0f, 1}, FrUv{0, 0},
                                 banner ? FrSize{1024, 128} : FrSize{128, 128}};
        FrFrameSend(preview, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&image), 0);
        // DetailsMaterial handed over a handle, which is closed here once the preview has been
        // given the image.
        if (material)
            HandleClose(material);
        FrFrameShow(preview, 1);
    }

    // Moves the image by 0.01 per unit of step: a step of 2.5 adds 0.025 to the offset. The offset
    // goes into the last column of the matrix's first row, so the shift is horizontal only.
    void Banner(float dt) {
        if (m_type != 1)
            return;
        s_detailsBannerOffset += dt * kDetailsBannerSpeed;
        const FrHandle preview = Child(STORE_DETAILS_PREVIEW);
        if (!preview)
            return;
        const CtlImgTransform shift{0, {{1, 0, 0, s_detailsBannerOffset}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        const CtlImgTransforms all{1, &shift};
        FrFrameSend(preview, CTL_IMG_MSG_SET_TRANSFORMS, reinterpret_cast<FrParam>(&all), 0);
    }

    void Buttons() {
        const StoreSession* s = DetailsSession();
        if (!s || m_product < 0)
            return;
        const u32 product = u32(m_product);
        // Despite the name, 0 is the answer that allows adding; other values hide the add and
        // phone buttons and the price.
        const u32 k = StoreSessionCanAdd(*s, product);
        const bool inCart = StoreSessionIndexOf(*s, product) >= 0;
        if (const FrHandle add = Child(STORE_DETAILS_ADD)) {
            FrFrameShow(add, k == 0);
            FrFrameEnable(add, 1);
        }
        if (const FrHandle phone = Child(STORE_DETAILS_PHONE)) {
            FrFrameShow(phone, k == 0);
            FrFrameEnable(phone, StoreSessionDetailsTest(product) ? 1 : 0);
        }
        if (const FrHandle price = Child(STORE_DETAILS_PRICE))
            FrFrameShow(price, k == 0);
        // The status is for a product that cannot be added for a reason other than being in the
        // cart already; for one in the cart neither it nor the buttons appear.
        if (const FrHandle status = Child(STORE_DETAILS_STATUS))
            FrFrameShow(status, k != 0 && !inCart);
    }

    // Tells the parent first, with the image and the text's rectangle, then adds to the session.
    // The record lives on the stack, so it is valid only during the notification. Both calls may
    // destroy the pane, hence the tests after them.
    void Add(u32 product) {
        StoreDetailsAdded added{StoreRecordImage(ConstStoreGet(product), 0), 0, 0, 0, 0};
        if (const FrHandle text = Child(STORE_DETAILS_TEXT)) {
            FrPoint at{};
            FrSize size{};
            FrFrameGetGeometry(text, &at, &size, nullptr, nullptr);
            added = StoreDetailsAdded{added.fileId, at.x, at.y, size.width, size.height};
        }
        const FrHandle f = Frame();
        FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(&added), 0);
        if (!FrFrameIsValid(f))
            return;
        if (StoreSession* s = DetailsSession())
            StoreSessionAdd(*s, product);
        if (!FrFrameIsValid(f))
            return;
        Buttons();
        StoreClickSound();
    }

    // Once the variants are settled, moves the pane from a product of another variant to its
    // counterpart. The first record with the same server id and a matching variant wins, with
    // variant 0 fitting everywhere; the fallback is used only if no such record turns up.
    void RegionalSwitch() {
        if (m_product < 0)
            return;
        const ConstStoreRecord* shown = ConstStoreGet(u32(m_product));
        const u32 variant = ConstStoreVariant(u32(GcGetHomeRegion()), TextGetLanguage());
        const u32 own = StoreRecordVariant(shown);
        if (own == variant)
            return;
        const u32 server = StoreProductServerId(shown->id);
        const ConstStoreRecord* same = nullptr;
        const ConstStoreRecord* fallback = nullptr;
        for (u32 g = 0; g < ConstStoreCategoryCount(); ++g) {
            u32 first = 0, last = 0;
            ConstStoreCategory(g, &first, &last);
            // A category is judged by its first record alone, and skipped unless that is in the
            // shown product's group.
            if (StoreRecordGroup(ConstStoreSorted(first)) != StoreRecordGroup(shown))
                continue;
            for (u32 k = first; k <= last; ++k) {
                const ConstStoreRecord* r = ConstStoreSorted(k);
                const u32 v = StoreRecordVariant(r);
                if (!same && StoreProductServerId(r->id) == server && (v == variant || v == 0))
                    same = r;
                if (!fallback && (v == own || v == 0))
                    fallback = r;
            }
        }
        const ConstStoreRecord* next = same ? same : fallback;
        if (!next)
            AssertFatal("a product of the page group", "StoreDetails", __LINE__);
        Show(next->id);
    }

    // Lays the pane out by its product's type, or measures its height.
    void Layout(FrSize* measured, float offeredWidth) {
        const FrHandle f = Frame();
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        const float W = measured ? offeredWidth : size.width;
        // Half a line of the pane's font is the gap between elements.
        const float h = FrFrameGetFontHeight(f) / 2;
        const bool place = !measured;
        // Type 2 keeps the arrangement it finds, just as Show leaves its description alone;
        // measuring still goes on.
        if (m_type == 2 && place)
            return;
        float y = measured ? 0 : size.height;  // the top, running down
        // Frames are placed by their lower edge, so the height is taken off the running top. While
        // measuring it does nothing.
        auto put = [&](u32 id, float x, float width, float height) {
            if (const FrHandle c = Child(id); c && place)
                FrFrameSetRect(c, FrPoint{x, y - height}, FrSize{width, height});
        };
        auto shown = [&](u32 id) {
            const FrHandle c = Child(id);
            return c && FrFrameIsShown(c);
        };
        const FrSize text = DetailsMeasure(Child(STORE_DETAILS_TEXT), W - kDetailsTextRoom);
        put(STORE_DETAILS_TEXT, 0, std::max(0.0f, W - kDetailsTextRoom), text.height);
        float used = text.height;
        y -= text.height + h;
        if (m_type == 3) {
            // The gap h is already taken off, so this widens it to 25 in total: with h = 8 another
            // 17 is removed.
            y -= 25 - h;
            used += 25;
            const FrSize toggle = DetailsMeasure(Child(STORE_DETAILS_SKILLS_BUTTON), W);
            put(STORE_DETAILS_SKILLS_BUTTON, 0, toggle.width, toggle.height);
            y -= toggle.height + h;
            used += toggle.height + h;
        }
        float x = 0;
        if (m_type == 1 && shown(STORE_DETAILS_PREVIEW)) {
            // Keeps the banner's 8 to 1 shape and caps it at full size: a width of 512 gives 64, a
            // width of 2048 gives 128.
            const float height = std::min(128.0f, W * 128 / 1024);
            put(STORE_DETAILS_PREVIEW, 0, W, height);
            y -= height + h;
            used += height + h;
        } else if (m_type == 3 && shown(STORE_DETAILS_PREVIEW)) {
            put(STORE_DETAILS_PREVIEW, 0, 128, 128);
            // The picture stands at the left of the row, so y stays put and the row's items begin
            // after it. The row's height starts at 128 for the same reason.
            x = 128 + h;
        }
        // The row: buttons, status, price and the badges that are on.
        float rowHeight = m_type == 3 ? 128.0f : 0.0f;
        for (u32 id : {STORE_DETAILS_ADD, STORE_DETAILS_PHONE, STORE_DETAILS_STATUS, STORE_DETAILS_PRICE,
                       STORE_DETAILS_BADGE, STORE_DETAILS_BADGE2}) {
            // Hidden items take neither width nor gap, so the visible ones close up from the left.
            if (!shown(id))
                continue;
            const FrSize s = DetailsMeasure(Child(id), std::max(0.0f, W - x));
            put(id, x, s.width, s.height);
            x += s.width + h;
            rowHeight = std::max(rowHeight, s.height);
        }
        // For types other than 3 this h stands for the gap under the text, which was taken off y
        // but not yet counted. Text 40, h 8 and a row of 24 give 72 both ways. For type 3 it is
        // spare room below the row.
        used += rowHeight + h;
        if (measured) {
            measured->height = used;
            return;
        }
        // The skill list lies over the pane with a tenth left free on each side: a 400 x 300 pane
        // puts it at 40, 30 with a size of 320 x 240.
        if (const FrHandle skills = Child(STORE_DETAILS_SKILLS))
            FrFrameSetRect(skills, FrPoint{W * 0.1f, size.height * 0.1f}, FrSize{W * 0.8f, size.height * 0.8f});
    }

    // Stays -1 until the first Show, and the handlers test for that before casting to u32.
    i32 m_product = -1;
    // The product's presentation, which steers Describe, Banner and Layout: 1 scrolls a banner, 2
    // leaves text and layout untouched, 3 adds the skill list and a square picture.
    u32 m_type = 0;
    u32 m_images[4] = {};
};

}  // namespace

// Class registration messages are answered here, so only the remaining ones go on to the per-frame
// StoreDetails object.
u32 StoreDetailsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: return UiCtlInstanceProc<StoreDetails>(msg, wparam, lparam);
    }
}
