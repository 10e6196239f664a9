/*
 * Draws the store's tab buttons and the page that pairs two of them. A tab keeps its state in a
 * StoreTab made on attach and freed on detach, while the five skins are shared and live from class
 * registration to unregistration. A press marks the tab selected and notifies the parent;
 * StoreCategoriesProc answers by setting the flag on both its tabs and broadcasting the shop to
 * enter. Painting picks a cell from the flags, and a highlight is a second image whose alpha
 * follows a spring on the update messages.
 */
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"

namespace {

constexpr u32 kStoreTabSkinFiles[5] = {200541, 200542, 200543, 200544, 200547};
// Either bit makes a tab large; the categories use one each, 0x4000 for the first and 0x400 for
// the second.
constexpr u32 kStoreTabLarge = 0x400 | 0x4000;
constexpr u32 kStoreCategoriesArt = 200548;
HFrameImageList s_storeTabSkins[5];

struct StoreTab {
    // A counted reference to the highlight image, taken while painting and given back by
    // StoreTabDropModel; null while there is none.
    HGrModel highlightModel = nullptr;
    StoreSpring pulse{0.5f, 0.0f, 1.0f, 0.0f};
    // The value sent with STORE_TAB_HIGHLIGHT. It is compared but not followed as a pointer here;
    // 0 means off.
    FrParam highlight = 0;
    bool selected = false;
};

void StoreTabDropModel(StoreTab* tab) {
    if (tab->highlightModel)
        FrGr().modelsRelease(1, &tab->highlightModel);
    tab->highlightModel = nullptr;
}

// The order of the tests matters: a tab that is not shown gets the grey text even under the
// pointer.
void StoreTabColour(FrHandle frame) {
    const FrHandle text = FrFrameGetChild(frame, 0);
    if (!text)
        return;
    u32 argb = !FrFrameIsShown(frame) ? 0xFF808080u : FrFrameIsHovered(frame) ? 0xFFFFFFFFu : 0xFFDCDCDCu;
    FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&argb), 0);
}

// The parent's handler runs inside the notify and may end this frame, and tab with it. So the flag
// is set before the call, and after it tab is left alone and the frame is tested.
void StoreTabSelect(FrHandle frame, StoreTab* tab) {
    tab->selected = true;
    FrFrameNotifyParent(frame, FR_NOTIFY_CLASS_FIRST, 0, 0);
    if (!FrFrameIsValid(frame))
        return;
    FrFrameInvalidateContent(frame);
    StoreClickSound();
}

}  // namespace

u32 StoreTabCell(bool shown, bool hovered, bool selected, u32 style) {
    if (shown && hovered)
        return 1;
    // Hover wins over selection: for a shown, selected large tab the cell is 1 under the pointer
    // and 2 without it; a small one falls back to 0.
    return shown && selected && (style & kStoreTabLarge) ? 2 : 0;
}

u32 StoreTabButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    auto* tab = static_cast<StoreTab*>(msg->instance ? *msg->instance : nullptr);
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        for (u32 k = 0; k < 5; ++k) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kStoreTabSkinFiles[k], name);
            s_storeTabSkins[k] = FrImageListCreateFromFile(17, 7, 26, 64, 64, 128, 128, name, 4);
        }
        break;
    case FR_MSG_CLASS_UNREGISTER:
        for (HFrameImageList& list : s_storeTabSkins) {
            if (list)
                HandleClose(list);
            // Cleared so that a later paint or registration does not meet a closed list.
            list = nullptr;
        }
        break;
    case FR_MSG_ATTACH: {
        *msg->instance = new StoreTab;
        // wparam points at the creation parameter, not at the text itself, hence the extra read.
        const FrParam text = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        const FrHandle label = FrFrameCreate(f, 0, 0, CtlTextProc, text, nullptr);
        if (label && (msg->style & kStoreTabLarge))
            FrFrameSetFont(label, 7);
        StoreTabColour(f);
        break;
    }
    case FR_MSG_DETACH:
        if (tab)
            StoreTabDropModel(tab);
        delete tab;
        *msg->instance = nullptr;
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        const u32 skin = StoreTabSkin(msg->style);
        // Bit n of dirty stands for layer n: this branch fills layer 0, the next one layer 1.
        if (tab && (paint->dirty & 1) && s_storeTabSkins[skin]) {
            const FrRect square = StoreTabSquare(paint->width, paint->height, skin);
            const u32 cell = StoreTabCell(FrFrameIsShown(f), FrFrameIsHovered(f), tab->selected, msg->style);
            HGrModel model = nullptr;
            FrFrameAddImage(f, square, s_storeTabSkins[skin], cell, 0, &model);
            if (model && !FrFrameIsShown(f)) {
                const u8 grey[4] = {143, 143, 143, 143};
                FrGr().modelSetColor(model, grey);
            }
        }
        if (tab && tab->highlight && (paint->dirty & 2) && s_storeTabSkins[skin]) {
            StoreTabDropModel(tab);
            HGrModel model = nullptr;
            FrFrameAddImage(f, StoreTabSquare(paint->width, paint->height, skin), s_storeTabSkins[skin], 3, 1, &model);
            if (model) {
                // The update case sets this model's alpha long after the paint, so the tab holds a
                // reference of its own.
                FrGr().modelsAddRef(1, &model);
                tab->highlightModel = model;
            }
        }
        break;
    }
    case FR_MSG_SHOW:
    case FR_MSG_HOVER:
        StoreTabColour(f);
        FrFrameInvalidateContent(f);
        break;
    case FR_MSG_MOUSE_DOWN:
        if (tab && wparam && reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0) {
            StoreTabSelect(f, tab);
            return 0;
        }
        break;
    case FR_MSG_RESIZED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        if (const FrHandle label = FrFrameGetChild(f, 0)) {
            // The label leaves out a square as wide as the tab is high: at 150 by 40 it is 110
            // wide, starting at 40 on a large tab and at 0 otherwise.
            const bool large = msg->style & kStoreTabLarge;
            FrFrameSetRect(label, FrPoint{large ? size.height : 0.0f, 0.0f},
                           FrSize{size.width > size.height ? size.width - size.height : 0.0f, size.height});
        }
        break;
    }
    case FR_MSG_MEASURE:
        // The page places its tabs by their measure: without a width of
        // their own they would take none of their cut and never show.
        if (wparam) {
            const auto* measure = reinterpret_cast<const FrMeasureRecord*>(wparam);
            FrSize text{};
            if (const FrHandle label = FrFrameGetChild(f, 0))
                FrFrameMeasure(&text, label, FrSize{measure->offeredWidth, measure->offeredHeight});
            *measure->wanted = FrSize{measure->offeredWidth, std::max(text.height, measure->offeredHeight)};
            return 0;
        }
        break;
    case FR_MSG_UPDATE:
        if (tab && tab->highlight && wparam) {
            StoreTabPulseStep(&tab->pulse, *reinterpret_cast<const float*>(wparam));
            // The clamp keeps the alpha within a byte: a value of 0.5 gives 127.
            if (tab->highlightModel)
                FrGr().modelSetAlpha(tab->highlightModel, u32(std::clamp(tab->pulse.value, 0.0f, 1.0f) * 255.0f));
        }
        return 0;
    case STORE_TAB_SELECT:
        if (tab)
            StoreTabSelect(f, tab);
        return 0;
    case STORE_TAB_HIGHLIGHT:
        if (!tab || wparam == tab->highlight)
            return 0;
        tab->highlight = wparam;
        if (wparam) {
            // The pulse starts again from 0 even when one object's highlight replaces another's.
            // Updates are subscribed just while a highlight is on.
            tab->pulse = StoreSpring{0.5f, 0.0f, 1.0f, 0.0f};
            FrFrameSubscribe(f, FR_MSG_UPDATE);
        } else {
            FrFrameUnsubscribe(f, FR_MSG_UPDATE);
            StoreTabDropModel(tab);
        }
        FrFrameInvalidateContent(f);
        return 0;
    case STORE_TAB_SET_SELECTED:
        if (tab) {
            tab->selected = wparam != 0;
            FrFrameInvalidateContent(f);
        }
        return 0;
    case STORE_TAB_IS_SELECTED:
        return tab && tab->selected ? 1 : 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

namespace {

struct StoreCategoryTab {
    u32 shop;
    TextId text;
    u32 style;
};
// The index is the child id, not the shop: child 0 opens shop 1 and child 1 opens shop 0.
constexpr StoreCategoryTab kStoreCategoryTabs[2] = {{1, 32944, 0x4000 | 0x300}, {0, 32943, 0x400 | 0x300}};

}  // namespace

u32 StoreCategoriesProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        for (u32 k = 0; k < 2; ++k) {
            const TextWord* text = TextEncodeId(kStoreCategoryTabs[k].text);
            FrFrameCreate(f, kStoreCategoryTabs[k].style, k, StoreTabButtonProc, reinterpret_cast<FrParam>(text),
                          nullptr);
            if (!FrFrameIsValid(f))
                return 0;
        }
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (paint->dirty & (1u << 4)) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kStoreCategoriesArt, name);
            FrFrameAddTexturedQuad(f, paint->frame, name, 256, 64, FrTexelPoint{0, 0}, FrTexelPoint{256, 66}, 7, 18,
                                   4, nullptr);
        }
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The sender is checked here because it indexes the two entries below.
        if (note->code != FR_NOTIFY_CLASS_FIRST || note->senderId > 1)
            break;
        const u32 clicked = note->senderId;
        StoreClickSound();
        // Setting the flag does not notify the parent, so this loop cannot lead back into this
        // case.
        for (u32 k = 0; k < 2; ++k)
            if (const FrHandle tab = FrFrameGetChild(f, k))
                FrFrameSend(tab, STORE_TAB_SET_SELECTED, k == clicked ? 1 : 0, 0);
        FrMsgBroadcast(STORE_BC_ENTER_SHOP, kStoreCategoryTabs[clicked].shop, 0);
        return 0;
    }
    case FR_MSG_RESIZED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        FrRect rest{0, 0, size.width, size.height};
        for (u32 k = 0; k < 2; ++k) {
            // Cells are cut from the right edge: in a width of 200, child 0 gets 150 to 200 and
            // child 1 gets 100 to 150.
            FrRect cell{rest.right - 50, rest.bottom, rest.right, rest.top};
            rest.right -= 50;
            if (const FrHandle tab = FrFrameGetChild(f, k))
                MarginsPlace(tab, 200, &cell, nullptr);
        }
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
