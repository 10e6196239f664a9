/*
 * Small shared pieces that store pages are built from: functions that turn prices into coded text,
 * message procedures that draw or filter for a frame, and plain arithmetic for tabs and for a
 * flying item. The procedures handle the few messages they care about and hand the rest to
 * CtlPassOn or FrFrameDefProc. Art is drawn only when a paint request marks the piece's own layer
 * as dirty. The price label and the flying item build on the text and motion functions here, which
 * can also be called alone.
 */
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"

#include <cmath>
#include <cstdio>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"

namespace {

constexpr TextId kStoreTextAmount = 33142, kStoreTextAmount2 = 34889, kStoreTextAmount3 = 34891;
constexpr TextId kStoreTextListAndSale = 78936, kStoreTextBetweenCurrencies = 2;
// Panels, badges and flying items: a layer placed with the frame and clipped
// by the parent, so a panel's frame may reach past its section; the caret's
// layer (7) would hide them unless focused.
constexpr u32 kStorePanelLayer = 1, kStoreHoverLayer = 5;

}  // namespace

// Prints with two decimals, then widens to UTF-16 because the text argument takes wide characters.
// Currency 2 gets a decimal comma, so 9.99 becomes "9,99" there and stays "9.99" elsewhere. An
// index other than 2 or 3 falls back to the first text.
const TextWord* StoreCurrencyAmount(u32 currency, float value) {
    char printed[128];
    std::snprintf(printed, sizeof printed, "%.2f", double(value));
    char16_t wide[128];
    u32 n = 0;
    // The bound keeps one element free for the terminator written after the loop.
    for (; printed[n] && n + 1 < sizeof printed; ++n)
        wide[n] = currency == 2 && printed[n] == '.' ? u',' : char16_t(u8(printed[n]));
    wide[n] = 0;
    const TextId id = currency == 2 ? kStoreTextAmount2 : currency == 3 ? kStoreTextAmount3 : kStoreTextAmount;
    return TextEncodeIdArgs(id, {TextArgStr(TEXT_ARG_STR_FIRST, wide)});
}

// Currency 0 means no single currency: the amounts for 2 and 3 are joined and the list price is
// ignored. Otherwise a positive list price gives the two-part text, list amount first and sale
// amount second.
const TextWord* StorePriceText(const StorePriceRecord& r) {
    if (r.currency == 0) {
        const TextWord* both = TextAppendId(StoreCurrencyAmount(2, r.prices[2]), kStoreTextBetweenCurrencies);
        return TextConcat(both, StoreCurrencyAmount(3, r.prices[3]));
    }
    // Another currency index from outside shows the last one's amount.
    const u32 c = r.currency < 4 ? r.currency : 3;
    const TextWord* sale = StoreCurrencyAmount(c, r.prices[c]);
    // Written as a negated comparison so that a NaN list price also counts as none.
    if (!(r.listPrice > 0.0f))
        return sale;
    return TextEncodeIdArgs(kStoreTextListAndSale, {TextArgCoded(TEXT_ARG_CODED_FIRST, StoreCurrencyAmount(c, r.listPrice)),
                                                    TextArgCoded(TEXT_ARG_CODED_FIRST + 1, sale)});
}

// Returning 0 without passing the character on keeps it from the edit box underneath. Only
// character messages are examined, so text set by other means is not filtered here.
u32 StoreMarkupFilterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CHARACTER && wparam) {
        const char16_t ch = char16_t(reinterpret_cast<const FrKeyEvent*>(wparam)->key & 0xFFFF);
        if (ch == u'<' || ch == u'>')
            return 0;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void StoreClickSound() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(STORE_CLICK_SOUND_FILE, name);
    UiPlaySound(name, 0);
}

// Y grows upwards, so bottom shrinks and top grows. A section of {0, 0, 100, 50} gets a panel of
// {-13, -16, 111, 76}, uneven on its four sides.
FrRect StorePanelRect(const FrRect& r) { return FrRect{r.left - 13, r.bottom - 16, r.right + 11, r.top + 26}; }

u32 StorePanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Drawn into the layer being rebuilt: the framework takes models
        // only there.
        if (paint->dirty & (1u << kStorePanelLayer)) {
            char16_t name[FILE_NAME_CHARS];
            const bool alt = msg->flags & 1;  // the flags it was pushed with
            FileIdToName(alt ? STORE_PANEL_ART_ALT : STORE_PANEL_ART, name);
            FrFrameAddNineGridThirds(msg->frame, StorePanelRect(paint->frame), name, 64, 64, 7, 0, kStorePanelLayer, nullptr);
        }
        break;
    }
    // Answered here and not passed on, so the margins written below are the final ones for this
    // message.
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{5, 5, 5, 5};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 StoreHoverProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if ((paint->dirty & (1u << kStoreHoverLayer)) && FrFrameIsHovered(msg->frame)) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(STORE_HOVER_ART, name);
            const FrRect& f = paint->frame;
            FrFrameAddNineGridThirds(msg->frame, FrRect{f.left - 4, f.bottom - 4, f.right + 4, f.top + 4}, name, 32,
                                     32, 26, 5, kStoreHoverLayer, nullptr);
        }
        break;
    }
    // The highlight depends on hover state but is drawn only in a paint request, so a hover change
    // has to invalidate the content for the test above to run again.
    case FR_MSG_HOVER:
        FrFrameInvalidateContent(msg->frame);
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The order of the tests is the priority when several bits are set: 0x1800 holds both 0x1000 and
// 0x800 and gives 2. A style with none of the bits shares skin 0 with 0x400.
u32 StoreTabSkin(u32 style) {
    if (style & 0x400)
        return 0;
    if (style & 0x4000)
        return 4;
    if (style & 0x1000)
        return 2;
    if (style & 0x800)
        return 1;
    if (style & 0x2000)
        return 3;
    return 0;
}

// The side is the shorter dimension. A 100 x 30 tab gives {0, 0, 30, 30} for skin 0 and {70, 0,
// 100, 30} for skin 1.
FrRect StoreTabSquare(float width, float height, u32 skin) {
    const float f = width < height ? width : height;
    const bool left = skin == 0 || skin == 4;
    const float x0 = left ? 0.0f : width - f;
    return FrRect{x0, 0.0f, x0 + f, f};
}

// The target flips before the value gets there, so the pulse does not wait for the spring to
// settle. The exact comparisons rely on the target being set to precisely 0 or 1; with another
// target the pulse would not turn.
void StoreTabPulseStep(StoreSpring* pulse, float dt) {
    StoreSpringStep(pulse, dt);
    if (pulse->value > 0.9f && pulse->target == 1.0f)
        pulse->target = 0.0f;
    else if (pulse->value < 0.1f && pulse->target == 0.0f)
        pulse->target = 1.0f;
}

// A straight blend from start to end plus one loop sized by the starting rectangle. The loop term
// vanishes at h = 0, 0.5 and 1, so both ends are met; at 0.25 it shifts the item by -startW/2 and
// +startH/2, at 0.75 by the opposite. h is not clamped.
void StoreFlightAt(const StoreFlight& f, float h, float* x, float* y, float* w, float* hgt) {
    constexpr float kTwoPi = 6.28318530718f, kHalfPi = 1.57079632679f;
    *w = f.startW + (f.endW - f.startW) * h;
    *hgt = f.startH + (f.endH - f.startH) * h;
    *x = f.startX + (f.endX - f.startX) * h + std::cos(kTwoPi * h + kHalfPi) * f.startW / 2.0f;
    *y = f.startY + (f.endY - f.startY) * h + std::sin(kTwoPi * h) * f.startH / 2.0f;
}

namespace {

struct StoreFlyingItem {
    StoreFlight flight;
    char16_t image[FILE_NAME_CHARS];
    StoreSpring progress{0.25f, 0.0f, 1.0f, 0.0f};
    // Set once, so that later updates neither move the item nor start a second fade.
    bool landed = false;
};

}  // namespace

// The frame owns a StoreFlyingItem from attach to detach. The flight is copied on attach, so the
// creator's record need not outlive the creation call. Each update advances the spring and places
// the frame at the matching point of the curve.
u32 StoreFlyingItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    auto* item = static_cast<StoreFlyingItem*>(msg->instance ? *msg->instance : nullptr);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        auto* made = new StoreFlyingItem;
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        made->flight = param ? *reinterpret_cast<const StoreFlight*>(param) : StoreFlight{};
        FileIdToName(made->flight.fileId, made->image);
        *msg->instance = made;
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        FrFrameSubscribe(msg->frame, FR_MSG_UPDATE);
        break;
    }
    case FR_MSG_DETACH:
        delete item;
        *msg->instance = nullptr;
        break;
    case FR_MSG_UPDATE:
        if (item && !item->landed && wparam) {
            StoreSpringStep(&item->progress, *reinterpret_cast<const float*>(wparam));
            const float h = item->progress.value;
            float x, y, w, hgt;
            StoreFlightAt(item->flight, h, &x, &y, &w, &hgt);
            FrFrameSetRect(msg->frame, FrPoint{x, y}, FrSize{w, hgt});
            // Landing at 0.98 spares waiting for the last stretch of the spring. Updates are
            // dropped first, so the item stays put while it fades out and is destroyed.
            if (h > 0.98f) {
                item->landed = true;
                FrFrameUnsubscribe(msg->frame, FR_MSG_UPDATE);
                FrFrameFade(msg->frame, FR_FADE_DESTROY, 1.0f, 0.0f, 0.25f);
            }
        }
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (item && (paint->dirty & (1u << kStorePanelLayer)))
            FrFrameAddTexturedQuad(msg->frame, paint->frame, item->image, 256, 256, FrTexelPoint{0, 0},
                                   FrTexelPoint{256, 256}, 7, 0, kStorePanelLayer, nullptr);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The class query names the markup text as base class and swaps the StorePriceRecord for its
// finished text, so the base gets a creation parameter it understands. A later price goes the same
// way through the base's set-text message.
u32 StorePriceLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlTextMlProc;
        q->baseParam =
            q->param ? reinterpret_cast<FrParam>(StorePriceText(*reinterpret_cast<const StorePriceRecord*>(q->param)))
                     : 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case STORE_PRICE_LABEL_SET:
        if (wparam)
            FrFrameSend(msg->frame, CTLTEXTML_MSG_SET_TEXT,
                        reinterpret_cast<FrParam>(StorePriceText(*reinterpret_cast<const StorePriceRecord*>(wparam))),
                        0);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 StoreBadgeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        const u32 kind = param ? *reinterpret_cast<const u32*>(param) : 0;
        // Created with child id 0, which the resize case below uses to find it.
        const FrHandle text = FrFrameCreate(f, 0x9000, 0, CtlTextProc,
                                            reinterpret_cast<FrParam>(TextEncodeId(kind ? 80522 : 88096)), nullptr);
        if (FrFrameIsValid(f) && text)
            FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 8, 0);
        break;
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (paint->dirty & (1u << kStorePanelLayer)) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(STORE_BADGE_ART, name);
            FrFrameAddTexturedQuad(f, paint->frame, name, 128, 128, FrTexelPoint{0, 0}, FrTexelPoint{128, 128}, 7, 0,
                                   kStorePanelLayer, nullptr);
        }
        break;
    }
    case FR_MSG_RESIZED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        // The text is inset by 5 on each side: a 128 wide badge leaves 118. Below 10 the size
        // becomes 0 instead of negative.
        if (const FrHandle text = FrFrameGetChild(f, 0))
            FrFrameSetRect(text, FrPoint{5, 5},
                           FrSize{size.width > 10 ? size.width - 10 : 0.0f, size.height > 10 ? size.height - 10 : 0.0f});
        break;
    }
    // The wanted size is fixed, whatever size is offered.
    case FR_MSG_MEASURE:
        if (wparam) {
            *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{128, 128};
            return 0;
        }
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Returns null when the image cannot be opened. Dimming changes the texture itself, so it is done
// before the material is made from it.
HGrMaterial StoreMaterialFromFile(const char16_t* name, u32 dimmed) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(name, dimmed ? 0x70 : 0x30);
    if (!texture)
        return nullptr;
    if (dimmed)
        GrTextureAdjustColor(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    const u32 operation = 7, blend = 18;
    HGrMaterial material = gr.materialCreate(1, &texture, &operation, &blend, nullptr, nullptr, 992, 0);
    HandleClose(texture);  // the material holds it
    return material;
}
