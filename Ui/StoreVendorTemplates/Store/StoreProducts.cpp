// The shop's product list, its tiles and status line, the promotion banners
// and the field markers.
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"

#include <algorithm>
#include <initializer_list>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

namespace {

// Indexed by product id; a lower rank comes earlier in the list. Product 18 has rank 0 and so goes
// ahead of product 0, which has rank 2. Ranks repeat, for example products 8 and 19 both have 10,
// so a rank does not identify a product.
constexpr u8 kStoreSortRank[STORE_PRODUCTS] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  10, 99, 99, 99, 99, 99,
    99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50, 50, 50, 50, 50, 48, 49, 50, 51, 52, 53, 54,
    55, 56, 57, 58, 59, 60, 29, 50, 20, 21, 22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45,
    46, 0,  32, 33, 0,  40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34, 35, 0,  0,
};

// The row number is also the key for StoreBannerPlacement and for the extra button on banners 2
// and 3, so moving a row means changing those too. A zero text id creates no text control, and a
// zero image id leaves the image control without a picture.
constexpr StoreBannerRow kStoreBanners[STORE_BANNERS] = {
    {337049, 0, 0, 0, 0},          {347722, 78769, 78771, 0, 0}, {341300, 80948, 80949, 0, 0},
    {0, 78770, 78772, 0, 0},       {352364, 0, 88095, 1, 0},     {353690, 0, 88928, 0, 0},
    {354847, 0, 89037, 0, 0},      {357498, 0, 90035, 0, 0},     {361133, 0, 92286, 0, 0},
    {368340, 0, 92295, 0, 0},      {353690, 93367, 92304, 1, 0}, {365004, 0, 93056, 0, 0},
    {369093, 0, 94066, 0, 0},      {369569, 0, 94706, 0, 1},     {369567, 0, 94706, 0, 1},
    {369559, 0, 94706, 0, 1},      {369565, 94703, 94699, 0, 1}, {369563, 94704, 94699, 0, 1},
    {369561, 94705, 94699, 0, 1},  {371688, 0, 96305, 0, 0},     {373561, 0, 97690, 0, 0},
    {375812, 0, 97841, 0, 0},
};

constexpr float kStoreSlideTime = 0.125f, kStoreSlideUnits = 16, kStoreStatusFade = 0.125f;
constexpr u32 kStoreTextWhite = 0xFFFFFFFFu;
constexpr u32 kStoreMoreArt = 341296, kStoreMoreArtHover = 341298;
constexpr TextId kStoreMoreText = 80950;
constexpr u32 kStoreMarkerArt = 157942;
constexpr u32 kStoreTextFlags = 16;

// While this is null, StoreSoldHere asks the session instead.
StoreSaleTestFn s_storeSaleTest = nullptr;

// Gives 0 for a null frame, a missing child and a child that is already closing, so callers need
// one test before they use the result.
FrHandle StoreLiveChild(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

FrSize StoreSizeOf(FrHandle frame) {
    FrSize size{};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    return size;
}

// A null frame measures as zero by zero, which lets layout code add up optional children without
// testing each one. The default height is large enough to act as no limit, so only the width
// constrains the text.
FrSize StoreMeasure(FrHandle frame, float width, float height = 1.0e6f) {
    FrSize s{};
    if (frame)
        FrFrameMeasure(&s, frame, FrSize{width, height});
    return s;
}

// A static text of the store's kind: font, colour and format flags.
FrHandle StoreText(FrHandle parent, u32 style, u32 id, TextId text, u32 font, u32 argb, u32 flags) {
    // Text id 0 creates the control with no text, for callers that fill it in later or have
    // nothing to show. The frame is tested again after the messages because a handler may destroy
    // it, and the caller then gets 0 rather than a dead handle.
    const FrHandle t =
        FrFrameCreate(parent, style, id, CtlTextProc, text ? reinterpret_cast<FrParam>(TextEncodeId(text)) : 0, nullptr);
    if (!t || !FrFrameIsValid(t))
        return 0;
    FrFrameSetFont(t, font);
    // The colour travels as the address of this function's own parameter, so the pointer is good
    // only until the function returns.
    FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&argb), 0);
    if (flags && FrFrameIsValid(t))
        FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, flags, 0);
    return FrFrameIsValid(t) ? t : 0;
}

// An image control showing the whole of a square texture file.
FrHandle StoreFileImage(FrHandle parent, u32 id, u32 fileId, float size) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    // The material handle is owned here and closed after the control has been created, whether or
    // not the creation worked. A null material is passed on as it is and not closed.
    HGrMaterial material = FrModelMaterial(name, 7, 0);
    const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{size, size}};
    const FrHandle c = FrFrameCreate(parent, 0, id, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
    if (material)
        HandleClose(material);
    return c && FrFrameIsValid(c) ? c : 0;
}

// The attach message carries a pointer to the creation parameter, not the parameter itself. A null
// pointer reads as 0, which the tile and the banner take as index 0.
FrParam StoreCreationParam(FrParam wparam) { return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0; }

}  // namespace

// An id outside the table gets 99, the same rank as the table's last-placed products, so it sorts
// to the end without an out-of-range read.
u32 StoreSortRank(u32 product) { return product < STORE_PRODUCTS ? kStoreSortRank[product] : 99; }

// The tests on the id come first and override the record's presentation: product 56 stays 256 by
// 256 even if its presentation is 1 or 3. StoreTileSetImage also divides this size by 256 to get
// texture coordinates, so neither side may exceed 256.
FrSize StoreProductImageSize(const ConstStoreRecord* r) {
    if (!r)
        return FrSize{256, 256};
    const u32 id = r->id;
    if (id == 54)
        return FrSize{230, 230};
    if (id >= 37 && id <= 42)
        return FrSize{185, 256};
    if (id == 56)
        return FrSize{256, 256};
    const u32 kind = StoreRecordPresentation(r);
    return kind == 1 || kind == 3 ? FrSize{185, 256} : FrSize{256, 256};
}

const StoreBannerRow* StoreBannerRowOf(u32 index) { return index < STORE_BANNERS ? &kStoreBanners[index] : nullptr; }

// The first value is a fraction of the banner's height, the others are lengths across its width.
// The text's left edge lies at the width minus the sum of the last two: banner 1 sums to 0.95w and
// starts at 0.05w, while the default sums to 0.375w and starts at 0.625w.
StoreBannerPlace StoreBannerPlacement(u32 index, float w) {
    switch (index) {
    case 1: return {0.85f, 0.375f * w, 0.95f * w - 0.375f * w};
    case 2:
    case 3: return {0.6f, 0.33333f * w - 0.05f * w, 0.05f * w};
    case 4: return {0.6f, 0.6f * w, 0.4f * w};
    case 5: return {0.37f, 0.35f * w, 0.375f * w - 0.35f * w};
    case 6: return {0.47f, 0.35f * w, 0.375f * w - 0.35f * w};
    case 10: return {0.45f, 0.75f * w, 0.59f * w - 0.75f * w};
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: return {0.47f, 0.4f * w, 0.425f * w - 0.4f * w};
    default: return {0.5f, 0.35f * w, 0.375f * w - 0.35f * w};
    }
}

StoreBannerLayout StoreBannerTextLayout(u32 index, float screenWidth, float w, float h, float subtitleHeight,
                                        float titleHeight, float moreWidth, float moreHeight, float line) {
    // Works downwards from the top edge, then turns each top into a bottom edge measured upwards
    // with h - top - height. With a = 0.5, h = 256, a subtitle 20 high, a title 30 high and a line
    // of 16, the subtitle's top is 108 and its y is 128; the title's top is 72 and its y is 154.
    const StoreBannerPlace p = StoreBannerPlacement(index, w);
    const float x0 = (screenWidth - w) / 2;
    // The placement rules measure from the banner's top edge downwards.
    const float subTop = p.a * h - subtitleHeight;
    // The title is stacked on the subtitle, so a subtitle that wraps to more lines pushes the
    // title up instead of overlapping it.
    const float titleTop = subTop - titleHeight - line + 10;
    const float moreTop = titleTop - p.a - line;
    const float x = x0 + w - p.d - p.m;
    // Both texts share the left edge x. The button is centred in the column of width p.d that
    // starts there: half of p.d plus half of the button's width is taken back from the column's
    // right edge.
    return StoreBannerLayout{
        FrPoint{x, h - subTop - subtitleHeight},
        FrPoint{x, h - titleTop - titleHeight},
        FrPoint{x0 + w - p.m - (p.d + moreWidth) / 2, h - moreTop - moreHeight},
    };
}

void StoreSetSaleTest(StoreSaleTestFn fn) { s_storeSaleTest = fn; }
// The list asks this for each product while it rebuilds, so a change of the test shows only after
// the next rebuild.
u32 StoreSoldHere(u32 product) {
    return s_storeSaleTest ? s_storeSaleTest(product) : StoreSessionSoldInRegion(product);
}

// ------------------------------------------------------------------ status line

u32 StoreStatusLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    // The text starts empty and fully transparent, so the first shop name fades in like the later
    // ones.
    case FR_MSG_ATTACH: {
        const FrHandle text = StoreText(f, 0, 0, 0, 8, kStoreTextWhite, 0);
        if (text)
            FrFrameSetAlpha(text, 0.0f);
        if (FrFrameIsValid(f))
            StoreFileImage(f, 1, STORE_STATUS_ICON, 16);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    // A wparam of 0 or 1 sets that shop's name and fades it in; 2 fades the present text out and
    // leaves its words in place, so that they stay readable during the fade. Larger values change
    // nothing but still queue a layout.
    case STORE_STATUS_SHOW: {
        const FrHandle text = StoreLiveChild(f, 0);
        if (!text)
            return 0;
        if (wparam == 2) {
            FrFrameFade(text, 0, 1.0f, 0.0f, kStoreStatusFade);
        } else if (wparam < 2) {
            CtlTextSetText(text, TextEncodeId(STORE_SHOP_NAME_TEXT[wparam]));
            if (FrFrameIsValid(text))
                FrFrameFade(text, 0, 0.0f, 1.0f, kStoreStatusFade);
        }
        // The icon stands right after the text, so a new name with another width needs a new
        // layout to move it.
        FrFrameQueueLayout(f);
        return 0;
    }
    // The text starts half a line from the left and the icon follows after another half line. With
    // half a line of 8 and a text 100 wide, the icon's x is 116. Both are centred vertically on
    // their own heights.
    case FR_MSG_RESIZED: {
        const FrSize size = StoreSizeOf(f);
        const float b = FrFrameGetFontHeight(f) / 2;
        const FrHandle text = StoreLiveChild(f, 0);
        const FrSize t = StoreMeasure(text, size.width);
        if (text)
            FrFrameSetRect(text, FrPoint{b, (size.height - t.height) / 2}, t);
        if (const FrHandle icon = StoreLiveChild(f, 1))
            FrFrameSetRect(icon, FrPoint{b + t.width + b, (size.height - 16) / 2}, FrSize{16, 16});
        break;
    }
    // Takes the whole offered width and is at least as high as the 16 unit icon: a text 14 high
    // gives 16, one 20 high gives 20.
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const FrSize t = StoreMeasure(StoreLiveChild(f, 0), m->offeredWidth);
            *m->wanted = FrSize{m->offeredWidth, std::max(t.height, 16.0f)};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------------ product list

namespace {

// Returns 1 when a belongs after b. Equal ranks give 0 in both directions, so this comparison does
// not decide the order of such tiles. The tiles are asked for their product by message, which is
// why they must answer STORE_TILE_GET_ID.
u32 StoreCompareTiles(FrHandle a, FrHandle b) {
    u32 pa = STORE_NO_PRODUCT, pb = STORE_NO_PRODUCT;
    FrFrameSend(a, STORE_TILE_GET_ID, reinterpret_cast<FrParam>(&pa), 0);
    FrFrameSend(b, STORE_TILE_GET_ID, reinterpret_cast<FrParam>(&pb), 0);
    return StoreSortRank(pb) < StoreSortRank(pa) ? 1 : 0;
}

// Changes shops in two steps. OnShopEntered notes the new shop and sends the slide towards 0;
// OnUpdate rebuilds the tiles once the slide has nearly got there and then sends it back to 1.
// Changes of stock or account data skip the slide and rebuild at once.
class StoreProductList : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        // The frame list is the scrolled content of the view. Creating a child runs handlers that
        // may destroy this frame, so validity is tested again before each further step.
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(f, 0x8300, 0, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
        if (!view || !FrFrameIsValid(f))
            return;
        const CtlViewContent status{768, StoreStatusLineProc, 0};
        CtlViewSetExtra(view, &status);
        // The comparator is installed here, before Rebuild adds the first tile.
        if (const FrHandle list = FrFrameIsValid(view) ? CtlViewGetContent(view) : 0)
            CtlFrameListSetComparator(list, StoreCompareTiles);
        if (!FrFrameIsValid(f))
            return;
        for (u32 id : {u32(FR_MSG_UPDATE), STORE_BC_SHOP_ENTERED, STORE_BC_ADDED, STORE_BC_REMOVED, STORE_BC_QUANTITY,
                       STORE_BC_ACCOUNT_DATA, STORE_BC_VARIANTS_DONE, STORE_BC_PRODUCT_SHOWN})
            FrFrameSubscribe(f, id);
    }

    void OnUpdate(FrParam w) override {
        if (!w)
            return;
        // The update's wparam points at the time step for the spring.
        StoreSpringStep(&m_slide, *reinterpret_cast<const float*>(w));
        // The slide starts with both value and target at 0, so the first update already takes this
        // branch and turns the slide towards 1. If the shop changes again on the way down, only
        // m_shown is replaced, and the single rebuild here uses the latest one.
        if (m_slide.target == 0 && m_slide.value < 0.01f) {
            m_slide.target = 1;
            Rebuild();
            // The tiles are new and missed any earlier STORE_BC_PRODUCT_SHOWN, so each is told the
            // highlighted product. Items are keyed by product id, and ids that are not in the list
            // are skipped.
            const FrHandle list = List();
            for (u32 id = 0; list && id < STORE_PRODUCTS && FrFrameIsValid(Frame()); ++id)
                if (const FrHandle tile = CtlFrameListGetItem(list, id))
                    FrFrameSend(tile, STORE_TILE_HIGHLIGHT, FrParam(m_highlighted), 0);
            if (!FrFrameIsValid(Frame()))
                return;
        }
        Place();
    }

    void OnResized(FrParam) override { Place(); }

    // Entering the shop that is already shown does nothing, so clicking a tile of the current shop
    // does not restart the slide. Values past STORE_NO_SHOP are folded into it.
    void OnShopEntered(FrParam shop) {
        if (shop == m_shown)
            return;
        m_shown = shop < STORE_NO_SHOP ? u32(shop) : STORE_NO_SHOP;
        // With the target already at 0 a change is under way, and the status text is not sent a
        // second fade.
        if (m_slide.target != 0) {
            m_slide.target = 0;
            if (const FrHandle status = Status())
                FrFrameSend(status, STORE_STATUS_SHOW, 2, 0);
        }
    }
    void OnKeepScroll(FrParam) {
        const FrHandle view = StoreLiveChild(Frame(), 0);
        if (!view)
            return;
        // The position has to be read before Rebuild, which scrolls to the top. The view is looked
        // up again afterwards because rebuilding runs handlers that may close it.
        CtlViewBarState bar{};
        CtlViewGetScrollY(view, &bar);
        Rebuild();
        if (const FrHandle again = StoreLiveChild(Frame(), 0))
            CtlViewSetScrollY(again, bar.pos);
    }
    // Unlike OnKeepScroll, this leaves the list at the top.
    void OnVariants(FrParam) { Rebuild(); }
    // Only records the product. Existing tiles subscribe to the same broadcast and change their
    // own highlight; the stored value serves the tiles that OnUpdate's rebuild creates.
    void OnProductShown(FrParam product) { m_highlighted = i32(product); }
    u32 OnGetShown(FrParam) { return m_shown; }

    static constexpr UiCtlMsgEntry<StoreProductList> kMessages[] = {
        UiCtlObserve(STORE_BC_SHOP_ENTERED, &StoreProductList::OnShopEntered),
        UiCtlObserve(STORE_BC_ADDED, &StoreProductList::OnKeepScroll),
        UiCtlObserve(STORE_BC_REMOVED, &StoreProductList::OnKeepScroll),
        UiCtlObserve(STORE_BC_QUANTITY, &StoreProductList::OnKeepScroll),
        UiCtlObserve(STORE_BC_ACCOUNT_DATA, &StoreProductList::OnKeepScroll),
        UiCtlObserve(STORE_BC_VARIANTS_DONE, &StoreProductList::OnVariants),
        UiCtlObserve(STORE_BC_PRODUCT_SHOWN, &StoreProductList::OnProductShown),
    };

private:
    FrHandle List() const {
        const FrHandle view = StoreLiveChild(Frame(), 0);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrHandle Status() const {
        const FrHandle view = StoreLiveChild(Frame(), 0);
        return view ? CtlViewGetExtra(view) : 0;
    }

    // A slide value of 1 puts the view at y 0, 0.5 at -8 and 0 at -16. The view keeps the full
    // frame size throughout, so it moves without being resized.
    void Place() {
        const FrHandle view = StoreLiveChild(Frame(), 0);
        if (!view)
            return;
        // The view slides down a little while the list changes under it.
        FrFrameSetRect(view, FrPoint{10, (m_slide.value - 1) * kStoreSlideUnits}, StoreSizeOf(Frame()));
    }

    // Leaves the list untouched until a shop has been entered. Otherwise it clears all tiles and
    // adds them anew, so tile handles from before the call must not be used after it.
    void Rebuild() {
        if (m_shown == STORE_NO_SHOP)
            return;
        const FrHandle view = StoreLiveChild(Frame(), 0);
        const FrHandle list = List();
        if (!view || !list)
            return;
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        CtlViewSetScrollY(view, 0);
        for (u32 g = 0; g < ConstStoreCategoryCount() && FrFrameIsValid(list); ++g) {
            u32 first = 0, last = 0;
            // A category is a range of positions in the sorted order with both ends included. Only
            // its first record is checked for the shop, so this relies on all records of a
            // category belonging to the same group.
            ConstStoreCategory(g, &first, &last);
            if (StoreRecordGroup(ConstStoreSorted(first)) != m_shown)
                continue;
            for (u32 k = first; k <= last && FrFrameIsValid(list); ++k) {
                const u32 product = ConstStoreSorted(k)->id;
                if (!StoreSoldHere(product))
                    continue;
                // The product id serves both as the item's key, by which OnUpdate finds the tile,
                // and as the creation parameter from which the tile loads its record.
                const CtlFrameListItem item{0, product, StoreProductTileProc, FrParam(product)};
                CtlFrameListAddItem(list, &item);
            }
        }
        // Sent after the tiles are in, so the name that faded out in OnShopEntered returns
        // together with the new list.
        if (const FrHandle status = FrFrameIsValid(Frame()) ? Status() : 0)
            FrFrameSend(status, STORE_STATUS_SHOW, m_shown, 0);
        // The view sizes its bars to the new list now, so that a scroll
        // position put back at once stays.
        if (const FrHandle again = StoreLiveChild(Frame(), 0)) {
            FrFrameQueueLayout(again);
            FrFrameUpdateLayout(again);
        }
    }

    StoreSpring m_slide{kStoreSlideTime, 0, 0, 0};
    u32 m_shown = STORE_NO_SHOP;
    i32 m_highlighted = -1;
};

}  // namespace

u32 StoreProductListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: return UiCtlInstanceProc<StoreProductList>(msg, wparam, lparam);
    }
}

// ------------------------------------------------------------------ product tile

namespace {

// Allocated on attach, kept in the message's instance slot and deleted on detach. The record stays
// null for a product id outside the table, and such a tile has no name or picture.
struct StoreTile {
    u32 product = STORE_NO_PRODUCT;
    const ConstStoreRecord* record = nullptr;
};

void StoreTileSetImage(FrHandle f, const StoreTile& tile) {
    const FrHandle image = StoreLiveChild(f, 0);
    if (!image || !tile.record)
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(StoreRecordImage(tile.record, 0), name);
    HGrMaterial material = StoreMaterialFromFile(name, 0);
    const FrSize size = StoreProductImageSize(tile.record);
    // The texture is 256 square and the picture may fill only part of it. A size of 185 by 256
    // shows the first 0.7227 of the width and the full height, so the unused strip is cut off
    // rather than squeezed in.
    const CtlImgRecord r{material, FrUv{size.width / 256, size.height / 256}, FrUv{0, 0}, size};
    FrFrameSend(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&r), 0);
    if (material)
        HandleClose(material);
}

// Child 2 exists just while this tile is the highlighted one. A repeated message for the same
// product finds it and returns, so no second frame is made; a message for another product destroys
// it. Compact tiles have no highlight.
void StoreTileHighlight(FrHandle f, u32 style, const StoreTile& tile, FrParam product) {
    if (style & STORE_TILE_COMPACT)
        return;
    const FrHandle frame = StoreLiveChild(f, 2);
    if (product == tile.product) {
        if (frame)
            return;
        const FrHandle made = FrFrameCreate(f, 1920, 2, UiCtlAnimSelectionProc, 0, nullptr);
        if (made && FrFrameIsValid(made)) {
            FrFrameSetLayer(made, 1);
            // The new frame has no place yet; the queued layout lets StoreTileLayout stretch it
            // over the tile.
            FrFrameQueueLayout(f);
        }
    } else if (frame) {
        FrFrameDestroy(frame);
    }
}

float StoreTileImageSide(u32 style) { return style & STORE_TILE_LARGE ? 200.0f : 128.0f; }

// Lays the tile out, or measures it when `size` is given.
void StoreTileLayout(FrHandle f, u32 style, FrSize* measured) {
    const FrSize size = StoreSizeOf(f);
    const float line = FrFrameGetFontHeight(f), b = line / 2;
    const float side = StoreTileImageSide(style);
    const FrHandle image = StoreLiveChild(f, 0), name = StoreLiveChild(f, 1), icon = StoreLiveChild(f, 3);
    // Measuring asks for the name's natural width, while layout gives it what is left beside the
    // picture. For a tile 400 wide with a side of 128 and b of 8, that is 400 - 128 - 24 = 248.
    // Narrow tiles are clamped to 0 rather than passing a negative width.
    const FrSize nameSize = StoreMeasure(name, measured ? 1.0e6f : std::max(0.0f, size.width - side - 3 * b));
    if (measured) {
        // The compact form puts the name below the picture, so widths compete and heights add up.
        // A side of 128, a name of 100 by 16 and a line of 16 give 144 by 168.
        if (style & STORE_TILE_COMPACT) {
            *measured = FrSize{std::max(side, nameSize.width) + line, side + nameSize.height + 1.5f * line};
        } else {
            const float iconWidth = icon ? 16.0f : 0.0f;
            // The icon is not added to the row but only sets a minimum, since it shares the tile's
            // width with the picture and name. With b of 8, a side of 128 and a name 100 wide, the
            // width is 8 + 244 + 8 = 260.
            const float width = b + std::max(iconWidth, b + side + b + nameSize.width) + b;
            *measured = FrSize{width, std::max(side, nameSize.height) + b};
        }
        return;
    }
    // All placements below work on this one rectangle, and each inset changes what the next one
    // gets. The order of the calls therefore is the layout.
    FrRect rest{0, 0, size.width, size.height};
    MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_BOTTOM, &rest, b);
    MarginsSizeSpec square{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, side, side, 0, 0, 0, 0};
    if (style & STORE_TILE_COMPACT) {
        if (image)
            MarginsPlace(image, 274, &rest, &square);
        MarginsInsetRect(MARGINS_BOTTOM, &rest, b);
        if (name)
            MarginsPlace(name, 18, &rest, nullptr);
    } else {
        if (icon) {
            MarginsSizeSpec iconSize{MARGINS_HEIGHT_FIXED, 0, 16, 0, 0, 0, 0};
            MarginsPlace(icon, 289, &rest, &iconSize);
        }
        MarginsInsetRect(MARGINS_LEFT | MARGINS_BOTTOM, &rest, b);
        if (image)
            MarginsPlace(image, 148, &rest, &square);
        MarginsInsetRect(MARGINS_LEFT, &rest, b);
        if (name)
            MarginsPlace(name, 6, &rest, nullptr);
    }
    if (const FrHandle selection = StoreLiveChild(f, 2))
        FrFrameSetRect(selection, FrPoint{0, 0}, size);
}

}  // namespace

// The instance slot is empty before attach and after detach, so handlers that can run outside that
// span test the tile pointer before using it.
u32 StoreProductTileProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    auto* tile = static_cast<StoreTile*>(msg->instance ? *msg->instance : nullptr);
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // Stored in the instance slot before any child is created, so messages that arrive during
        // the creation already find the state.
        tile = new StoreTile;
        *msg->instance = tile;
        const FrParam product = StoreCreationParam(wparam);
        if (product < STORE_PRODUCTS) {
            tile->product = u32(product);
            tile->record = ConstStoreGet(u32(product));
        }
        const FrHandle image = FrFrameCreate(f, 0, 0, CtlImgProc, 0, u"ImgItem");
        if (!FrFrameIsValid(f))
            return 0;
        if (image && FrFrameIsValid(image)) {
            FrFramePushProc(image, StoreHoverProc, 0);
            FrFrameSetMouseMask(image, FR_MOUSE_HOVER, 0);
        }
        StoreText(f, 0x1300, 1, tile->record ? tile->record->name : 0, 1, kStoreTextWhite, 0);
        if (FrFrameIsValid(f) && !(msg->style & STORE_TILE_COMPACT))
            StoreFileImage(f, 3, STORE_STATUS_ICON, 16);
        if (!FrFrameIsValid(f))
            return 0;
        // A file that is ready is shown at once. Otherwise the picture control stays empty until
        // STORE_BC_FILE_READY names this file.
        if (tile->record && StoreFileRequest(StoreRecordImage(tile->record, 0), 0))
            StoreTileSetImage(f, *tile);
        FrFrameSubscribe(f, STORE_BC_FILE_READY);
        FrFrameSubscribe(f, STORE_BC_PRODUCT_SHOWN);
        FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
        return 0;
    }
    case FR_MSG_DETACH:
        delete tile;
        *msg->instance = nullptr;
        return 0;
    case STORE_TILE_GET_ID:
        if (wparam && tile)
            *reinterpret_cast<u32*>(wparam) = tile->product;
        return 0;
    case STORE_TILE_HIGHLIGHT:
    case STORE_BC_PRODUCT_SHOWN:
        if (tile)
            StoreTileHighlight(f, msg->style, *tile, wparam);
        return 0;
    case STORE_BC_FILE_READY:
        // The broadcast reaches every subscribed tile, so the id must match this tile's own image.
        // The test for zero keeps a record without an image from reacting to an empty id.
        if (tile && tile->record && wparam && wparam == StoreRecordImage(tile->record, 0))
            StoreTileSetImage(f, *tile);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!tile || !e || e->button != 0)
            break;
        // Product and shop are copied to locals first because the tile may be deleted during the
        // first broadcast; after it, neither the tile pointer nor the frame is used. The shop is
        // the low byte of the category, so 0x0201 means shop 1.
        const u32 product = tile->product;
        const u32 shop = tile->record ? (tile->record->category & 0xFF) : STORE_NO_SHOP;
        // Entering the shop may rebuild the list this tile lives in.
        FrMsgBroadcast(STORE_BC_ENTER_SHOP, shop, 0);
        FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, product, 0);
        StoreClickSound();
        return 0;
    }
    case FR_MSG_RESIZED: StoreTileLayout(f, msg->style, nullptr); break;
    // Passing the record's size pointer switches StoreTileLayout to measuring; the resize case
    // above passes null to place the children.
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            StoreTileLayout(f, msg->style, m->wanted);
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------------ promotion banner

u32 StoreMoreButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The label gives up all mouse input, so hovering over the words counts as hovering over
        // the button and the art does not flicker back.
        if (const FrHandle text = StoreText(f, 0, 0, kStoreMoreText, 0, kStoreTextWhite, 0))
            FrFrameSetMouseMask(text, 0, ~0u);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Not the caret's layer (7): that one shows only while focused.
        if (paint && (paint->dirty & (1u << 1))) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(FrFrameIsHovered(f) ? kStoreMoreArtHover : kStoreMoreArt, name);
            const FrRect& r = paint->frame;
            const FrInsets borders{34.3333f, 12, 34.3333f, 12};
            // The art is drawn beyond the frame by 9 left, 12 below, 25 right and 22 above, so a
            // button of 140 by 32 is painted as 174 by 66. The hover and normal art share these
            // borders.
            FrFrameAddNineGrid(f, FrRect{r.left - 9, r.bottom - 12, r.right + 25, r.top + 22}, borders, name, 128, 64, 7,
                               0, 1, nullptr);
        }
        break;
    }
    // The art is chosen while painting, so a change of hover needs a repaint to show.
    case FR_MSG_HOVER: FrFrameInvalidateContent(f); break;
    case FR_MSG_RESIZED: {
        const FrSize size = StoreSizeOf(f);
        FrRect all{0, 0, size.width, size.height};
        if (const FrHandle text = StoreLiveChild(f, 0))
            MarginsPlace(text, MARGINS_CENTER, &all, nullptr);
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const float line = FrFrameGetFontHeight(f);
            // The words count as at least 120 wide. With a line of 16, a text of 90 by 16 gives a
            // button of 136 by 32, and one 150 wide gives 166.
            const FrSize t = StoreMeasure(StoreLiveChild(f, 0), 1.0e6f);
            *m->wanted = FrSize{std::max(t.width, 120.0f) + line, t.height + line};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

namespace {

void StoreBannerImage(FrHandle image, u32 fileId, FrSize size) {
    if (!image || !fileId)
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    HGrMaterial material = FrModelMaterial(name, 7, 0);
    const CtlImgRecord r{material, FrUv{1, 1}, FrUv{0, 0}, size};
    FrFrameSend(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&r), 0);
    if (material)
        HandleClose(material);
}

// The banner is centred on the screen's width, not on the frame's, and two fillers cover what is
// left. A banner 1024 wide on a screen of 1280 leaves 128 on each side. On a narrower screen the
// fillers shrink to 0 and the banner overhangs both edges equally.
void StoreBannerLayoutChildren(FrHandle f, u32 index) {
    float screenW = 0, screenH = 0;
    FrScreenGetSize(&screenW, &screenH);
    const float w = STORE_BANNER_WIDTH, h = STORE_BANNER_HEIGHT, x0 = (screenW - w) / 2;
    if (const FrHandle image = StoreLiveChild(f, 0))
        FrFrameSetRect(image, FrPoint{x0, 0}, FrSize{w, h});
    const float side = std::max(0.0f, (screenW - w) / 2);
    if (const FrHandle left = StoreLiveChild(f, 2))
        FrFrameSetRect(left, FrPoint{0, 0}, FrSize{side, h});
    if (const FrHandle right = StoreLiveChild(f, 3))
        FrFrameSetRect(right, FrPoint{x0 + w, 0}, FrSize{side, h});
    const StoreBannerPlace p = StoreBannerPlacement(index, w);
    const FrHandle title = StoreLiveChild(f, 4), subtitle = StoreLiveChild(f, 5), more = StoreLiveChild(f, 1);
    // The texts wrap within p.d, and their wrapped heights feed the stacking in
    // StoreBannerTextLayout, so they must be measured before anything is placed.
    const FrSize s = StoreMeasure(subtitle, p.d), t = StoreMeasure(title, p.d), m = StoreMeasure(more, p.d);
    const StoreBannerLayout at =
        StoreBannerTextLayout(index, screenW, w, h, s.height, t.height, m.width, m.height, FrFrameGetFontHeight(f));
    if (subtitle)
        FrFrameSetRect(subtitle, at.subtitle, FrSize{p.d, s.height});
    if (title)
        FrFrameSetRect(title, at.title, FrSize{p.d, t.height});
    if (more)
        FrFrameSetRect(more, at.more, m);
}

}  // namespace

// Has no allocated state: the banner's index is kept in the frame's user data, where the click and
// layout cases read it back.
u32 StorePromoBannerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const FrParam param = StoreCreationParam(wparam);
        // An index out of range is stored as STORE_BANNERS, for which StoreBannerRowOf returns
        // null.
        const u32 at = param < STORE_BANNERS ? u32(param) : STORE_BANNERS;
        FrFrameSetUserData(f, at);
        const StoreBannerRow* row = StoreBannerRowOf(at);
        if (!row)
            return 0;  // no such banner: an empty frame
        const FrHandle image = FrFrameCreate(f, 0, 0, CtlImgProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return 0;
        if (image) {
            // The picture, fillers and texts let the mouse through, so a press on any of them
            // reaches the banner's own handler.
            FrFrameSetMouseMask(image, 0, ~0u);
            StoreBannerImage(image, row->image, FrSize{STORE_BANNER_WIDTH, STORE_BANNER_HEIGHT});
        }
        // Ids 2 and 3 are the left and right fillers that StoreBannerLayoutChildren stretches to
        // the screen's edges.
        for (u32 id : {2u, 3u}) {
            const FrHandle filler = FrFrameCreate(f, 0, id, CtlImgProc, 0, nullptr);
            if (!FrFrameIsValid(f))
                return 0;
            if (filler) {
                FrFrameSetMouseMask(filler, 0, ~0u);
                StoreBannerImage(filler, STORE_BANNER_FILLER, FrSize{64, 64});
            }
        }
        // Banner 0 is a picture only.
        if (at == 0)
            return 0;
        const u32 subtitleColour = row->accent ? 0xFF00BAFFu : kStoreTextWhite;
        const struct {
            u32 id;
            TextId text;
            u32 font, colour;
        } texts[2] = {{4, row->title, 9, kStoreTextWhite}, {5, row->subtitle, row->large ? 10u : 9u, subtitleColour}};
        for (const auto& t : texts) {
            if (!t.text)
                continue;
            if (const FrHandle made = StoreText(f, 0x1300, t.id, t.text, t.font, t.colour, kStoreTextFlags)) {
                FrFrameSetLayer(made, 1);
                FrFrameSetMouseMask(made, 0, ~0u);
            }
            if (!FrFrameIsValid(f))
                return 0;
        }
        // Only these two banners get the button; the layout finds no child 1 on the others and
        // skips it.
        if (at == 2 || at == 3) {
            const FrHandle more = FrFrameCreate(f, 0, 1, StoreMoreButtonProc, 0, nullptr);
            if (more && FrFrameIsValid(more))
                FrFrameSetLayer(more, 1);
        }
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!e || e->button != 0)
            break;
        StoreClickSound();
        // The parent learns which banner was pressed from the index. This comes last, so nothing
        // here depends on the banner once the parent has reacted.
        FrFrameNotifyParent(f, 6, FrFrameGetUserData(f), 0);
        return 0;
    }
    case FR_MSG_RESIZED: StoreBannerLayoutChildren(f, FrFrameGetUserData(f)); break;
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            // Asks for the parent's full width rather than STORE_BANNER_WIDTH, which leaves room
            // for the fillers on both sides.
            FrSize parent{};
            FrFrameGetGeometry(f, nullptr, nullptr, &parent, nullptr);
            *m->wanted = FrSize{parent.width, STORE_BANNER_HEIGHT};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------------ field marker

namespace {
// One sheet is shared by all markers. It is loaded when the class is registered and closed when it
// is unregistered, so single markers must not close it.
HFrameImageList s_storeMarkerCells = nullptr;
}

u32 StoreFieldMarkerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        if (s_storeMarkerCells)
            AssertFatal("s_storeMarkerCells == nullptr", "StoreProducts", __LINE__);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kStoreMarkerArt, name);
        s_storeMarkerCells = FrImageListCreateFromFile(0, 7, 26, 32, 32, 64, 64, name, 4);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        if (!s_storeMarkerCells)
            AssertFatal("s_storeMarkerCells != nullptr", "StoreProducts", __LINE__);
        HandleClose(s_storeMarkerCells);
        s_storeMarkerCells = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        // Without its sheet (a missing file) the marker shows no cell.
        const CtlImageRef cell{s_storeMarkerCells, 1};
        FrFrameCreate(f, 0, 0, CtlImageListProc, s_storeMarkerCells ? reinterpret_cast<FrParam>(&cell) : 0, nullptr);
        if (!FrFrameIsValid(f))
            return 0;
        // The creation parameter is the label's text id; 0 gives an empty label.
        const FrParam text = StoreCreationParam(wparam);
        StoreText(f, 0, 1, TextId(text), 0, kStoreTextWhite, 0);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case STORE_MARKER_SET:
        // Any nonzero wparam selects cell 3, and zero goes back to cell 1, the one a new marker
        // starts with. Without a sheet the message is ignored.
        if (const FrHandle image = s_storeMarkerCells ? StoreLiveChild(f, 0) : 0)
            FrFrameSend(image, CTL_IMAGELIST_MSG_SET_INDEX, wparam ? 3 : 1, 0);
        return 0;
    case FR_MSG_RESIZED: {
        const FrSize size = StoreSizeOf(f);
        const float b = FrFrameGetFontHeight(f) / 2;
        if (const FrHandle image = StoreLiveChild(f, 0))
            FrFrameSetRect(image, FrPoint{0, (size.height - 32) / 2}, FrSize{32, 32});
        if (const FrHandle text = StoreLiveChild(f, 1)) {
            // The label gets what remains after the cell and half a line: 160 for a marker 200
            // wide with b of 8. The clamp keeps a very narrow marker from measuring with a
            // negative width.
            const FrSize t = StoreMeasure(text, std::max(0.0f, size.width - 32 - b));
            FrFrameSetRect(text, FrPoint{32 + b, (size.height - t.height) / 2}, t);
        }
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const float b = FrFrameGetFontHeight(f) / 2;
            // Must agree with the resize case: a label 100 wide with b of 8 asks for 140, and the
            // layout then offers it 140 - 32 - 8 = 100, so it does not wrap. The height does not
            // go below that of the cell.
            const FrSize t = StoreMeasure(StoreLiveChild(f, 1), 1.0e6f);
            *m->wanted = FrSize{32 + t.width + b, std::max(32.0f, t.height)};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
