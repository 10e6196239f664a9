// The store's start page with its featured offer and shop entries, and the
// promotion page.
#include "Ui/StoreVendorTemplates/Store/StorePages.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

// The products of the start page's first shop entry, in display order from left to right.
// StoreFillEntry skips those that don't suit the variant or aren't sold here, so the row may be
// shorter than the list.
const u32 g_storeStartList[STORE_START_SLOTS] = {67, 63, 64, 0,  1,  2,  3,  4,  5,  31, 32, 33, 34, 35,
                                                 36, 65, 7,  8,  9,  10, 11, 12, 66, 14, 16, 17, 18};

namespace {

// The products of the second shop entry while a promotion flag is set.
struct StoreFeaturedRow {
    u32 flag;
    u32 products[STORE_FEATURED_SLOTS];
};
// Searched from the top, so with several flags set the earlier row wins. Ids at or past
// STORE_PRODUCTS are dropped by StoreFillEntry, which lets a row fill fewer slots.
constexpr StoreFeaturedRow kStoreFeatured[] = {
    {2048, {87, 49, 50, 51, 52, 53}},     {4096, {70, 79, 98, 100, 100, 100}}, {8192, {19, 61, 87, 89, 58, 49}},
    {0x4000, {59, 58, 87, 89, 61, 19}},   {0x10000, {19, 87, 88, 89, 61, 58}},
};
constexpr u32 kStoreFeaturedDefault[STORE_FEATURED_SLOTS] = {61, 58, 49, 87, 89, 19};

struct StoreFlagValue {
    u32 flag, value;
};
// The tables are split in two because the old-account test runs between them. Order within a table
// is priority, not bit order: 0x80000 comes before 256 below.
constexpr StoreFlagValue kStoreIndexFirst[] = {{4, 1}, {8, 4}, {32, 7}, {64, 8}, {0x40000, 20}};
constexpr StoreFlagValue kStoreIndexThen[] = {{128, 9},   {0x80000, 21}, {256, 10},    {512, 11},    {1024, 12},
                                              {0x4000, 16}, {0x8000, 17},  {0x10000, 18}, {0x20000, 19}};
// The product behind the banner. Not every flag of the index tables has a row here: flag 4 alone
// gives banner 1 but no product, and a click on it then leads nowhere.
constexpr StoreFlagValue kStoreProductFirst[] = {{32, 73}, {8, 61}, {64, 76}, {0x40000, 95}};
constexpr StoreFlagValue kStoreProductThen[] = {{128, 79}, {0x80000, 98}, {512, 83}, {1024, 87}, {0x20000, 92}};
constexpr u32 kStoreOldAccountFlag = 256, kStoreOldAccountFeature = 0x20000;

// Returns the value of the first row whose flag is set. On false, out is left as it was.
template <size_t N>
bool StoreFirstFlag(const StoreFlagValue (&rows)[N], u32 flags, u32* out) {
    for (const StoreFlagValue& r : rows)
        if (flags & r.flag) {
            *out = r.value;
            return true;
        }
    return false;
}

// One text of the promotion page: its text id by currency, then the font and frame style it is
// created with.
struct StorePromoTextRow {
    u32 texts[4];
    u32 font, style;
};
// Row 0 belongs to child STORE_PROMO_TEXT_FIRST and the rest follow in order, so a row can't be
// moved without renumbering the children. Two rows vary by currency: 0 and 1 share a text, while 2
// and 3 have their own.
constexpr StorePromoTextRow kStorePromoTexts[12] = {
    {{63737, 63737, 63737, 63737}, 8, 0x9300}, {{75236, 75236, 75236, 75236}, 9, 0x1300},
    {{75240, 75240, 75241, 75242}, 7, 0x1300}, {{63494, 63494, 63494, 63494}, 0, 0x300},
    {{63611, 63611, 63611, 63611}, 0, 0x300},  {{63728, 63728, 63728, 63728}, 0, 0x300},
    {{63729, 63729, 63729, 63729}, 0, 0x300},  {{63438, 63438, 63438, 63438}, 7, 0x300},
    {{63731, 63731, 63732, 63733}, 0, 0x300},  {{63730, 63730, 63730, 63730}, 7, 0x300},
    {{63736, 63736, 63736, 63736}, 0, 0x300},  {{63735, 63735, 63735, 63735}, 7, 0x300},
};

constexpr u32 kStoreWhite = 0xFFFFFFFFu;
constexpr u32 kStoreStripArt = 296979, kStoreBandArt = 341300, kStorePromoBackArt = 327189;
constexpr u32 kStorePromoPicture = 327193, kStorePromoBullet = 327191, kStoreHighlightArt = 200548;
constexpr TextId kStoreStartTitle = 73491, kStoreStartBannerText = 73493, kStoreShopLink = 73492;
constexpr TextId kStoreShopNames[2] = {73494, 73495};
// 24 / 1024: the strip shows 24 texel rows, so it is 24 high on a page 1024 wide and scales with
// the width.
constexpr float kStoreStripShare = 0.0234375f;
// Art behind texts: a layer placed with the frame; the caret's layer (7)
// would hide it unless focused.
constexpr u32 kStoreArtLayer = 1;
constexpr u32 kStoreTileStartStyle = 0x1B00, kStoreTileFeaturedStyle = 0xB00;

// The child with this id, or 0 if there is none or it is closing. Layout code goes through this so
// that a child that failed to be created or is on its way out is skipped.
FrHandle Live(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

FrSize SizeOf(FrHandle frame) {
    FrSize size{};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    return size;
}

// The size a frame wants at a given width, with height practically unbounded. A null frame
// measures 0 x 0, so missing children take no room, and a width made negative by insets counts as
// 0.
FrSize MeasureAt(FrHandle frame, float width) {
    FrSize s{};
    if (frame)
        FrFrameMeasure(&s, frame, FrSize{std::max(0.0f, width), 1.0e6f});
    return s;
}

// Asks for the session by broadcast: whoever owns it writes through the pointer to the local
// before the broadcast returns. Null when nobody answers, which callers must handle.
StoreSession* Session() {
    StoreSession* s = nullptr;
    FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
    return s;
}
// Without a session no flag is set, which leads to the default banner, list and no product.
u32 PromotionFlags() {
    const StoreSession* s = Session();
    return s ? s->promotionFlags : 0;
}
u32 FeatureWord() { return u32(GcGetAccountFeatureBits(0) & 0xFFFFFFFFu); }

// A multi-line text in white with the style flags 64.
FrHandle MarkupText(FrHandle parent, u32 style, u32 id, TextId text, u32 font) {
    const FrHandle t =
        FrFrameCreate(parent, style, id, CtlTextMlProc, reinterpret_cast<FrParam>(TextEncodeId(text)), nullptr);
    if (!t || !FrFrameIsValid(t))
        return 0;
    FrFrameSetFont(t, font);
    FrFrameSend(t, CTLTEXTML_MSG_TEXT_COLOUR, kStoreWhite, 0);
    // Checked again after each message, since handling one may destroy the frame. Callers get 0
    // rather than a dead handle.
    if (FrFrameIsValid(t))
        FrFrameSend(t, CTLTEXTML_MSG_STYLE_FLAGS, 64, 0);
    return FrFrameIsValid(t) ? t : 0;
}

// The 32 x 24 top of the strip art over the frame (layer 7).
void PaintStrip(FrHandle f, FrParam wparam) {
    const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
    // Adds the quad only when its own layer is being repainted; doing so for other layers would
    // add it again.
    if (!paint || !(paint->dirty & (1u << kStoreArtLayer)))
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kStoreStripArt, name);
    FrFrameAddTexturedQuad(f, paint->frame, name, 32, 32, FrTexelPoint{0, 0}, FrTexelPoint{32, 24}, 7, 0x12,
                           kStoreArtLayer, nullptr);
}

// A rectangle never turned inside out by insets larger than itself.
FrRect Upright(FrRect r) {
    // With left 10 and right 4 the right edge moves to 10: the width becomes 0 instead of -6. The
    // bottom edge is held in the same way and the top raised to it.
    r.right = std::max(r.left, r.right);
    r.top = std::max(r.bottom, r.top);
    return r;
}

// On attach, wparam points at the creation parameter rather than holding it; a null pointer counts
// as parameter 0.
FrParam CreationParam(FrParam wparam) { return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0; }

// Shared by a click on the title row and one on its link, so both enter the shop in the same way.
void EnterShop(u32 shop) {
    FrMsgBroadcast(STORE_BC_ENTER_SHOP, shop, 0);
    StoreClickSound();
}

}  // namespace

// Picks the featured banner from the promotion flags. Rows of the first table outrank the
// old-account case, which outranks the second table.
u32 StoreFeaturedIndex(u32 flags, u32 features) {
    u32 v = 0;
    if (StoreFirstFlag(kStoreIndexFirst, flags, &v))
        return v;
    // Flag 256 gives 10 in the second table as well; this test lifts it above 128 and 0x80000 for
    // accounts without the feature. Flags 128 and 256 together give 10 without the feature and 9
    // with it.
    if ((flags & kStoreOldAccountFlag) && !(features & kStoreOldAccountFeature))
        return 10;
    if (StoreFirstFlag(kStoreIndexThen, flags, &v))
        return v;
    return 12;
}

// Finds the product behind the featured banner in the same three steps, but from its own tables.
// STORE_NO_PRODUCT means the banner has nothing to open.
u32 StoreFeaturedProduct(u32 flags, u32 features) {
    u32 v = 0;
    if (StoreFirstFlag(kStoreProductFirst, flags, &v))
        return v;
    if ((flags & kStoreOldAccountFlag) && !(features & kStoreOldAccountFeature))
        return 17;
    if (StoreFirstFlag(kStoreProductThen, flags, &v))
        return v;
    return STORE_NO_PRODUCT;
}

// The list always has STORE_FEATURED_SLOTS entries, whether from a flagged row or the default, so
// StoreFillEntry can loop without asking for a length.
const u32* StoreFeaturedList(u32 flags) {
    for (const StoreFeaturedRow& r : kStoreFeatured)
        if (flags & r.flag)
            return r.products;
    return kStoreFeaturedDefault;
}

u32 StorePromoText(u32 child, u32 currency) {
    if (child < STORE_PROMO_TEXT_FIRST || child > STORE_PROMO_TEXT_LAST)
        return 0;
    // The range check above keeps the row index valid, and currencies past 3 use the last column.
    return kStorePromoTexts[child - STORE_PROMO_TEXT_FIRST].texts[currency < 4 ? currency : 3];
}

// Places the band's three texts by positions designed for a width of 1024, measured from the
// bottom left. At width 512 the scale is 0.5 and text 0 sits at (360, 89.5), sized 110 x 17.
// heights[0] is not read; the other two are used unscaled because the caller has measured them at
// the scaled widths.
StorePromoBand StorePromoBandLayout(float width, const float heights[3]) {
    const float s = width / 1024;
    StorePromoBand b{};
    b.at[0] = FrPoint{720 * s, 179 * s};
    b.size[0] = FrSize{220 * s, 34 * s};
    b.at[1] = FrPoint{28 * s, 150 * s};
    b.size[1] = FrSize{364 * s, heights[1]};
    b.at[2] = FrPoint{675 * s, 40 * s};
    b.size[2] = FrSize{319 * s, heights[2]};
    return b;
}

// ------------------------------------------------------------------ start page

namespace {

// The start page: title (child 4), banner (1), featured promotion (0) and a scrolling view (2)
// that lists the two shop entries. A click on the promotion is turned into broadcasts that open
// the product's shop.
class StoreStartPage : public UiCtlBase {
public:
    // Builds the children one by one and stops as soon as the page itself is gone, since creating
    // a child can lead to its destruction.
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        MarkupText(f, 0x300, 4, kStoreStartTitle, 9);
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, 0, 1, StoreStartBannerProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // The banner is chosen once, when the page is made.
        FrFrameCreate(f, 0, 0, StorePromoBannerProc, StoreFeaturedIndex(PromotionFlags(), FeatureWord()), nullptr);
        if (!FrFrameIsValid(f))
            return;
        // Handed over by address and gone when this method ends, so the view has to read it during
        // creation.
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(f, 0x8300, 2, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
        const FrHandle list = view && FrFrameIsValid(view) ? CtlViewGetContent(view) : 0;
        for (u32 k = 0; k < 2 && list && FrFrameIsValid(list); ++k) {
            // k is both the item's id and its creation parameter: 0 makes the start list's entry,
            // 1 the featured one.
            const CtlFrameListItem item{0x300, k, StoreShopEntryProc, FrParam(k)};
            CtlFrameListAddItem(list, &item);
        }
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Acts on code 6 from child 0, and only if the sender is the child that is live now; a
        // late message from a closing banner is ignored.
        if (!n || n->senderId != 0 || n->code != 6 || n->sender != Live(Frame(), 0))
            return;
        // Worked out afresh from the current flags at each click. The test below also catches
        // STORE_NO_PRODUCT, which must not reach ConstStoreGet.
        const u32 product = StoreFeaturedProduct(PromotionFlags(), FeatureWord());
        if (product >= STORE_PRODUCTS)
            return;
        // The low byte of the category is the shop to enter. The shop is entered first, then the
        // product is announced within it.
        const u32 shop = ConstStoreGet(product)->category & 0xFF;
        FrMsgBroadcast(STORE_BC_ENTER_SHOP, shop, 0);
        FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, product, 0);
    }

    // Places the children one after another in a single shared rectangle, so the order of the
    // calls decides who sits where.
    void OnResized(FrParam) override {
        const FrHandle f = Frame();
        const FrSize size = SizeOf(f);
        const float h = FrFrameGetFontHeight(f) / 2;
        FrRect rect{0, 0, size.width, size.height};
        MarginsInsetRect(MARGINS_BOTTOM, &rect, h);
        // The left inset is for the title alone. The edge is put back afterwards so the banner and
        // everything below it run the full width.
        const float left = rect.left;
        MarginsInsetRect(MARGINS_LEFT, &rect, h);
        if (const FrHandle title = Live(f, 4))
            MarginsPlace(title, 276, &rect, nullptr);
        rect.left = left;
        if (const FrHandle banner = Live(f, 1))
            MarginsPlace(banner, 304, &rect, nullptr);
        if (const FrHandle featured = Live(f, 0))
            MarginsPlace(featured, 274, &rect, nullptr);
        // Lets the shop view reach 3 units further down than the inset: with a font height of 20
        // the bottom edge goes from 10 to 7.
        rect.bottom -= 3;
        if (const FrHandle shops = Live(f, 2))
            MarginsPlace(shops, 96, &rect, nullptr);
    }
};

}  // namespace

// Class registration is answered here, and the instance handler sees everything else.
u32 StoreStartPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: return UiCtlInstanceProc<StoreStartPage>(msg, wparam, lparam);
    }
}

// A band of strip art with one disabled text on it. It stretches to the offered width, and its
// height follows the wrapped text.
u32 StoreStartBannerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        if (const FrHandle text = MarkupText(f, 0x300, 0, kStoreStartBannerText, 9))
            FrFrameEnable(text, 0);
        return 0;
    case FR_MSG_DETACH: return 0;
    case FR_MSG_PAINT_REQUEST: PaintStrip(f, wparam); break;
    case FR_MSG_RESIZED: {
        const FrSize size = SizeOf(f);
        FrRect m{};
        FrFrameGetMargins(&m, f);
        // The room inside the margins, in left, bottom, right, top order. Margins wider than the
        // frame would turn it inside out, hence Upright.
        FrRect rest = Upright(FrRect{m.left, m.bottom, size.width - m.right, size.height - m.top});
        if (const FrHandle text = Live(f, 0))
            MarginsPlace(text, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &rest, nullptr);
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
            FrRect m{};
            FrFrameGetMargins(&m, f);
            // The text wraps inside the margins, so it has to be measured at the inner width: 600
            // offered with margins of 10 on both sides means 580. The vertical margins are added
            // back to the height.
            const FrSize t = MeasureAt(Live(f, 0), r->offeredWidth - m.left - m.right);
            *r->wanted = FrSize{r->offeredWidth, t.height + m.bottom + m.top};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------------ shop entries

namespace {

// Layout for a shop entry's list: tiles side by side at their natural size, with their tops level.
// In a row 200 high a tile of 150 is placed at y 50. Without a size record they stand at y 0.
void StoreRowLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    float x = 0;
    for (u32 i = 0; i < items->Count(); ++i) {
        const FrHandle item = (*items)[i];
        const FrSize s = MeasureAt(item, 1.0e6f);
        FrFrameSetRect(item, FrPoint{x, size ? size->clientHeight - s.height : 0.0f}, s);
        x += s.width;
    }
}

// The counterpart of StoreRowLayout and must measure tiles in the same way, or the row won't fit
// its content. Tiles of 100 x 80 and 60 x 120 want 160 x 120.
void StoreRowMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* measure) {
    FrSize total{0, 0};
    for (u32 i = 0; i < items->Count(); ++i) {
        const FrSize s = MeasureAt((*items)[i], 1.0e6f);
        total.width += s.width;
        total.height = std::max(total.height, s.height);
    }
    *measure->wanted = total;
}

// Adds the tiles of a shop entry: 0 uses the fixed start list, 1 the list picked by the promotion
// flags. The loop ends early if adding a tile destroys the list.
void StoreFillEntry(FrHandle list, u32 entry) {
    const u32* products = entry == 0 ? g_storeStartList : StoreFeaturedList(PromotionFlags());
    const u32 count = entry == 0 ? STORE_START_SLOTS : STORE_FEATURED_SLOTS;
    const u32 style = entry == 0 ? kStoreTileStartStyle : kStoreTileFeaturedStyle;
    const u32 variant = ConstStoreVariant(u32(GcGetHomeRegion()), TextGetLanguage());
    for (u32 k = 0; k < count && FrFrameIsValid(list); ++k) {
        const u32 product = products[k];
        // Drops the filler ids in the featured rows before they are used to look up a record.
        if (product >= STORE_PRODUCTS)
            continue;
        const u32 v = StoreRecordVariant(ConstStoreGet(product));
        // Variant 0 suits everyone; another variant has to match the one for this region and
        // language.
        if ((v != 0 && v != variant) || !StoreSoldHere(product))
            continue;
        const CtlFrameListItem item{style, product, StoreProductTileProc, FrParam(product)};
        CtlFrameListAddItem(list, &item);
    }
}

}  // namespace

// One shop entry: a title row (child 0) above a row of product tiles (child 1). The creation
// parameter picks the shop, and any value other than 0 counts as 1.
u32 StoreShopEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const u32 entry = CreationParam(wparam) ? 1 : 0;
        FrFrameCreate(f, 0, 0, StoreShopTitleProc, entry, nullptr);
        if (!FrFrameIsValid(f))
            return 0;
        const FrHandle list = FrFrameCreate(f, 0, 1, CtlFrameListProc, 0, nullptr);
        if (!list || !FrFrameIsValid(list))
            return 0;
        // The layout and measure functions are set before the tiles go in, so the list arranges
        // them as a row from the first one.
        CtlFrameListSetLayoutProc(list, StoreRowLayout);
        FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(&StoreRowMeasure), 0);
        if (FrFrameIsValid(list))
            StoreFillEntry(list, entry);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_RESIZED: {
        const FrSize size = SizeOf(f);
        FrRect rest{0, 0, size.width, size.height};
        // The title is placed first and the tiles get the rectangle after it.
        if (const FrHandle title = Live(f, 0))
            MarginsPlace(title, 304, &rest, nullptr);
        if (const FrHandle list = Live(f, 1))
            MarginsPlace(list, 274, &rest, nullptr);
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
            // Heights add up, while the width is the largest of the three. With 800 offered and
            // tiles 1200 wide, the entry asks for 1200 and is not squeezed.
            const FrSize t = MeasureAt(Live(f, 0), r->offeredWidth), l = MeasureAt(Live(f, 1), r->offeredWidth);
            *r->wanted = FrSize{std::max({r->offeredWidth, t.width, l.width}), t.height + l.height};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The heading of a shop entry: the shop's name (child 1) and a link beside it (child 0). A left
// click on the row or on the link enters the shop kept in the frame's user data.
u32 StoreShopTitleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const u32 shop = CreationParam(wparam) ? 1 : 0;
        FrFrameSetUserData(f, shop);
        // The name gives up the mouse buttons and the row takes the left one below, so a click on
        // the name counts as a click on the row.
        if (const FrHandle name = MarkupText(f, 0x300, 1, kStoreShopNames[shop], 8))
            FrFrameSetMouseMask(name, 0, FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT);
        if (FrFrameIsValid(f))
            MarkupText(f, 0x8300, 0, kStoreShopLink, 1);
        if (FrFrameIsValid(f))
            FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_PAINT_REQUEST: PaintStrip(f, wparam); break;
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Button 0 is the left one; other buttons go on to the default handler.
        if (e && e->button == 0) {
            EnterShop(FrFrameGetUserData(f));
            return 0;
        }
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->senderId == 0 && n->code == CTLTEXTML_LINK_CLICK) {
            EnterShop(FrFrameGetUserData(f));
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        const FrSize size = SizeOf(f);
        const float inset = FrFrameGetFontHeight(f) / 2;
        const FrHandle name = Live(f, 1), link = Live(f, 0);
        const FrSize n = MeasureAt(name, size.width);
        // Half a font height stays free at the bottom. With height 60 and font height 20, room is
        // 50: a name 30 high spans 30 to 60, flush with the top, and a link 20 high is centred in
        // the room at 25 to 45.
        const float bottom = inset, room = std::max(0.0f, size.height - inset);
        if (name)
            FrFrameSetRect(name, FrPoint{0, bottom + std::max(0.0f, room - n.height)}, n);
        if (link) {
            const FrSize l = MeasureAt(link, size.width - n.width - 50);
            FrFrameSetRect(link, FrPoint{n.width + 50, bottom + std::max(0.0f, (room - l.height) / 2)}, l);
        }
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const FrSize n = MeasureAt(Live(f, 1), r->offeredWidth);
            // Uses the same gap of 50 and the same half font height as the resize branch; change
            // them together, or the row will ask for a size its layout doesn't fit.
            const FrSize l = MeasureAt(Live(f, 0), r->offeredWidth - n.width - 50);
            *r->wanted = FrSize{r->offeredWidth, std::max(n.height, l.height) + FrFrameGetFontHeight(f) / 2};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------------ promotion page

namespace {

// Creates a square image child from an archive file. Returns 0 if it can't be created.
FrHandle PromoImage(FrHandle parent, u32 id, u32 fileId, float side) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    HGrMaterial material = FrModelMaterial(name, 7, 0);
    const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{side, side}};
    const FrHandle c = FrFrameCreate(parent, 0, id, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
    // Gives back this function's own handle once the image has been created with it; without this
    // every page opened would leak one per picture.
    if (material)
        HandleClose(material);
    return c && FrFrameIsValid(c) ? c : 0;
}

// Currency 0 when there is no session, which selects the first text column.
u32 PromoCurrency() {
    const StoreSession* s = Session();
    return s ? s->currency : 0;
}

// Rewrites the texts for the current currency. Children that are missing or closing are skipped,
// and the loop ends if the page goes away while a text is being set.
void PromoSetTexts(FrHandle f) {
    const u32 currency = PromoCurrency();
    for (u32 c = STORE_PROMO_TEXT_FIRST; c <= STORE_PROMO_TEXT_LAST && FrFrameIsValid(f); ++c)
        if (const FrHandle t = Live(f, c))
            CtlTextSetText(t, TextEncodeId(StorePromoText(c, currency)));
}

// Paints the page's background on layer 0, stacked from the bottom: the band art, the strip, and
// the back art over whatever height remains.
void PromoPaint(FrHandle f, FrParam wparam) {
    const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
    if (!paint || !(paint->dirty & 1))
        return;
    const FrRect r{paint->frame.left + 5, paint->frame.bottom + 10, paint->frame.right, paint->frame.top - 5};
    const float width = r.right - r.left;
    // Written as a negated test so that a width that is not a number is refused along with 0 and
    // negative ones.
    if (!(width > 0))
        return;
    // The band's art is 1024 x 256, so a quarter of the width keeps its shape. At width 1024 the
    // band is 256 high and the strip 24.
    const float band = width / 4, strip = width * kStoreStripShare;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kStoreBandArt, name);
    FrFrameAddTexturedQuad(f, FrRect{r.left, r.bottom, r.right, r.bottom + band}, name, 1024, 256, FrTexelPoint{0, 0},
                           FrTexelPoint{1024, 256}, 7, 0x12, 0, nullptr);
    FileIdToName(kStoreStripArt, name);
    FrFrameAddTexturedQuad(f, FrRect{r.left, r.bottom + band, r.right, r.bottom + band + strip}, name, 32, 32,
                           FrTexelPoint{0, 0}, FrTexelPoint{32, 24}, 7, 0x12, 0, nullptr);
    // On a page too low for more than band and strip there is nothing left to cover, and the quad
    // would be upside down.
    if (r.top > r.bottom + band + strip) {
        FileIdToName(kStorePromoBackArt, name);
        FrFrameAddTexturedQuad(f, FrRect{r.left, r.bottom + band + strip, r.right, r.top}, name, 256, 256,
                               FrTexelPoint{0, 0}, FrTexelPoint{256, 256}, 7, 0x12, 0, nullptr);
    }
}

// Lays the page out, or with `measured` only adds up its height.
void PromoLayout(FrHandle f, FrSize* measured, float offeredWidth) {
    const float font = FrFrameGetFontHeight(f), h = font / 2;
    // While measuring, the height is still unknown and stays 0. The steps before the early return
    // use widths alone, so rest.top and rest.bottom mean nothing in that mode.
    const FrSize size = measured ? FrSize{offeredWidth, 0} : SizeOf(f);
    const float W = size.width;
    // Uses the same shares of the width as PromoPaint, so the texts start above the painted band.
    const float bandTop = W / 4 + W * kStoreStripShare;
    const FrRect rest{font, bandTop + font, W - h, size.height - h};
    const float restWidth = std::max(0.0f, rest.right - rest.left);
    const FrHandle picture = Live(f, 0);
    const FrSize pic = picture ? FrSize{256, 256} : FrSize{0, 0};
    // The right column begins past the picture. With W 1024, font height 20 and the picture
    // present, it starts at 20 + 256 + 10 = 286 and is 1014 - 286 = 728 wide. Without a picture it
    // moves left by 256.
    const float column = rest.left + pic.width + h, columnWidth = std::max(0.0f, rest.right - column);
    const FrSize t12 = MeasureAt(Live(f, 12), restWidth), t15 = MeasureAt(Live(f, 15), restWidth);
    const FrSize t16 = MeasureAt(Live(f, 16), columnWidth);
    const FrSize t13 = MeasureAt(Live(f, 13), columnWidth), t14 = MeasureAt(Live(f, 14), columnWidth);
    float rows[4];
    FrSize texts[4];
    for (u32 k = 0; k < 4; ++k) {
        // Leaves room for the 32-wide bullet and a gap. A row is at least as high as its bullet,
        // even if its text is missing.
        texts[k] = MeasureAt(Live(f, 8 + k), columnWidth - 32 - h);
        rows[k] = std::max(32.0f, texts[k].height);
    }
    const float rowsHeight = rows[0] + rows[1] + rows[2] + rows[3] + 4 * h;
    const float right = t16.height + h + rowsHeight + t13.height + h + t14.height + h;
    if (measured) {
        // Below the two full-width texts the page is as high as the taller of the right column and
        // the picture. A gap added here must also be added to the placement below, and the other
        // way round.
        measured->height = bandTop + h + t12.height + h + t15.height + h + std::max(right, pic.height + h);
        return;
    }
    // The band's texts sit on the art's design.
    const float heights[3] = {0, MeasureAt(Live(f, 6), 364 * W / 1024).height,
                              MeasureAt(Live(f, 7), 319 * W / 1024).height};
    const StorePromoBand band = StorePromoBandLayout(W, heights);
    for (u32 k = 0; k < 3; ++k)
        if (const FrHandle c = Live(f, 5 + k))
            FrFrameSetRect(c, band.at[k], band.size[k]);
    // From here y is the top edge still free and moves down. A rectangle's origin is its bottom
    // left corner, so a block goes at y less its height.
    float y = rest.top;
    if (const FrHandle c = Live(f, 12))
        FrFrameSetRect(c, FrPoint{rest.left, y - t12.height}, FrSize{restWidth, t12.height});
    y -= t12.height + h;
    if (const FrHandle c = Live(f, 15))
        FrFrameSetRect(c, FrPoint{rest.left, y - t15.height}, FrSize{restWidth, t15.height});
    y -= t15.height;
    // On a low page the picture shrinks but stays square: with y at 200 and the bottom at 10 the
    // side is 190, and it never exceeds 256.
    const float side = std::clamp(y - rest.bottom, 0.0f, pic.height);
    if (picture)
        FrFrameSetRect(picture, FrPoint{rest.left, y - side}, FrSize{side, side});
    // The right column counts down with its own cursor, starting one gap lower than the picture.
    float yr = y - h;
    if (const FrHandle c = Live(f, 16))
        FrFrameSetRect(c, FrPoint{column, yr - t16.height}, FrSize{columnWidth, t16.height});
    yr -= t16.height + h;
    for (u32 k = 0; k < 4; ++k) {
        // Centres the bullet in its row. For a row 50 high the offset is (50 + 32) / 2 = 41, which
        // leaves 9 above and 9 below; the text is centred by the same formula.
        if (const FrHandle image = Live(f, 1 + k))
            FrFrameSetRect(image, FrPoint{column, yr - (rows[k] + 32) / 2}, FrSize{32, 32});
        if (const FrHandle text = Live(f, 8 + k))
            FrFrameSetRect(text, FrPoint{column + 32 + h, yr - (rows[k] + texts[k].height) / 2}, texts[k]);
        yr -= rows[k] + h;
    }
    // The last two texts are centred as a pair in the height that is left. With the bottom at 10,
    // yr at 210 and a pair of 80, top is 10 + (200 + 80) / 2 = 150, so 60 stays free above and
    // below.
    const float pair = t13.height + h + t14.height;
    const float top = rest.bottom + (yr - rest.bottom + pair) / 2;
    if (const FrHandle c = Live(f, 13))
        FrFrameSetRect(c, FrPoint{column, top - t13.height}, FrSize{columnWidth, t13.height});
    if (const FrHandle c = Live(f, 14))
        FrFrameSetRect(c, FrPoint{column, top - t13.height - h - t14.height}, FrSize{columnWidth, t14.height});
}

}  // namespace

// The promotion page: a picture and four bullets (children 0 to 4) with the texts after them. It
// measures and places them through PromoLayout, and tells its parent with code 6 when the offer
// text is clicked.
u32 StorePromoPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        PromoImage(f, 0, kStorePromoPicture, 256);
        for (u32 k = 1; k <= 4 && FrFrameIsValid(f); ++k)
            PromoImage(f, k, kStorePromoBullet, 32);
        const u32 currency = PromoCurrency();
        for (u32 c = STORE_PROMO_TEXT_FIRST; c <= STORE_PROMO_TEXT_LAST && FrFrameIsValid(f); ++c) {
            const StorePromoTextRow& row = kStorePromoTexts[c - STORE_PROMO_TEXT_FIRST];
            const FrHandle t = FrFrameCreate(f, row.style, c, CtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(StorePromoText(c, currency))), nullptr);
            // A text that fails is left out and the rest still go in; layout treats it as having
            // no size.
            if (!t || !FrFrameIsValid(t))
                continue;
            FrFrameSetFont(t, row.font);
            u32 white = kStoreWhite;
            // The colour goes by address, so the message has to read it before this local is gone.
            FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&white), 0);
            if (FrFrameIsValid(t))
                FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
        }
        if (!FrFrameIsValid(f))
            return 0;
        if (const FrHandle offer = Live(f, 5)) {
            FrFramePushProc(offer, StoreHoverProc, 0);
            // The offer text reacts to hovering alone. Clicks go to the page, which is why the
            // mouse branch below tests the offer's rectangle itself.
            FrFrameSetMouseMask(offer, FR_MOUSE_HOVER, ~0u);
        }
        // Puts the highlight art behind these two texts by placing a procedure in front of their
        // own.
        for (u32 c : {16u, 14u})
            if (const FrHandle t = Live(f, c))
                FrFramePushProc(t, StorePromoHighlightProc, 0);
        FrFramePushProc(f, StorePanelProc, 0);
        FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_SHOW:
        // The catalogue may have chosen another currency since the page was made.
        if (wparam)
            PromoSetTexts(f);
        break;
    case FR_MSG_PAINT_REQUEST: PromoPaint(f, wparam); break;
    // Every left click on the page makes the click sound, but only one on the offer text is
    // reported.
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!e || e->button != 0)
            break;
        bool inside = false;
        if (const FrHandle offer = Live(f, 5)) {
            FrPoint at{};
            FrSize size{};
            FrFrameGetGeometry(offer, &at, &size, nullptr, nullptr);
            // The lower edges belong to the text and the upper ones don't: at x 720 and width 220,
            // 720 is inside and 940 is outside.
            inside = e->x >= at.x && e->x < at.x + size.width && e->y >= at.y && e->y < at.y + size.height;
        }
        StoreClickSound();
        // Done last, because the parent may close the page in response and f must not be used
        // after that.
        if (inside)
            FrFrameNotifyParent(f, 6, 0, 0);
        return 0;
    }
    case FR_MSG_RESIZED: PromoLayout(f, nullptr, 0); break;
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
            float screenW = 0, screenH = 0;
            FrScreenGetSize(&screenW, &screenH);
            // The page takes its width from the screen, not from the offer: 760 on a screen 800
            // wide, and 1024 at most. The height then follows from PromoLayout at that width.
            const float width = std::clamp(screenW - 40, 0.0f, 1024.0f);
            FrSize wanted{width, 0};
            PromoLayout(f, &wanted, width);
            *r->wanted = wanted;
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Pushed in front of a text's own procedure: it draws a highlight under the text and then hands on
// the message, painting included.
u32 StorePromoHighlightProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_PAINT_REQUEST && wparam) {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (paint->dirty & (1u << kStoreArtLayer)) {
            // The art reaches a quarter of the font height past the text above and below, 5 units
            // each at a font height of 20.
            const float grow = FrFrameGetFontHeight(msg->frame) / 4;
            const FrRect& r = paint->frame;
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kStoreHighlightArt, name);
            HGrModel model = FrFrameAddTexturedQuad(msg->frame, FrRect{r.left, r.bottom - grow, r.right, r.top + grow},
                                                    name, 256, 64, FrTexelPoint{0, 3}, FrTexelPoint{256, 58}, 7, 3090,
                                                    kStoreArtLayer, nullptr);
            if (model) {
                // Mirrored: u runs from 1 back to 0.
                const FrGraphicsOps& gr = FrGr();
                // Turns u into 1 - u, so 0.25 becomes 0.75, and leaves v as it is.
                const float row0[4] = {-1, 0, 0, 1}, row1[4] = {0, 1, 0, 0}, row2[4] = {0, 0, 1, 0};
                gr.transPush(3);
                gr.transIdentity(3);
                gr.transMultiplyRows(3, row0, row1, row2);
                // Must come between push and pop: it takes the transform now on the stack, and the
                // pop restores what was there before.
                gr.modelSetTextureTransform(model, 0);
                gr.transPop(3, 1);
            }
        }
    }
    // Runs for every message, so the text still draws itself, measures and handles input as usual.
    return CtlPassOn(msg, wparam, lparam);
}
