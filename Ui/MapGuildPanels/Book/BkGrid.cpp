// The page collection grid and the single page.
#include "Ui/MapGuildPanels/Book/BkGrid.h"

#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"

namespace {

// Builds two layouts of the book window: a grid of page icons that supports dragging pages out and
// dropping page items in, and a single parchment that shows page 1. The frame procedures at the
// end bind each struct to its frame, and the book window sends open, changed and refresh messages
// down to the layout. The grid has its list rebuild the icons, and each icon then reads its own
// page from the shared book record. User actions go back up as parent notifications, so no page is
// moved here. The record must exist before a fill, a drag or a drop is handled.
constexpr float kDragStart2 = 9;
constexpr FrSize kIconSize{64, 64};
constexpr u32 kTextureFlags = 0x30;
constexpr u32 kCursorAccepted = 9075, kCursorRefused = 8957, kCursorRefusedNamed = 89820;

// Finds the instance that a given procedure attached to a frame by walking the frame's procedure
// chain. The cast is unchecked, so T must be the type that proc instantiates: Icon with
// BkGridIconProc, SingleContent with BkSinglePageContentProc. Yields null for a zero or stale
// handle and when the procedure is not in the chain.
template <class T>
T* Object(FrHandle frame, FrMsgProc proc) {
    if (!frame || !FrFrameIsValid(frame))
        return nullptr;
    FrFrameRecord* rec = FrHandleToRecord(frame);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == proc)
            return static_cast<T*>(rec->chain.entries[i].instance);
    return nullptr;
}

bool Valid(FrHandle f) { return f && FrFrameIsValid(f); }
void Present(FrHandle f, u32 on) {
    if (Valid(f))
        FrFrameShow(f, on);
}
// Clears every mouse bit, so that a decorative child does not take the presses and hovers meant
// for its parent.
void NoMouse(FrHandle f) {
    if (Valid(f))
        FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
}
void SetPicture(FrHandle image, u32 fileId, FrSize picture, FrUv window) {
    if (!Valid(image))
        return;
    HGrMaterial m = BkMaterialFromFile(fileId, kTextureFlags);
    CtlImgSetImage(image, m, picture, window, {0, 0});
    // The material handle is made and closed within this call; the early return above comes before
    // its creation, so nothing is left open on either path.
    HandleCloseSafe(m);
}
void CursorFile(FrHandle f, u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(f, name, 0, 0);
}

// A loose page item that the book can take: its page is known and missing.
i32 MissingPageOf(const FrDragMsg* d) {
    if (!d || d->parameter != BK_DRAG_ITEM || !d->payload)
        return -1;
    // The payload of BK_DRAG_ITEM is read as one u32 item id. A found page number is at least 1,
    // since BkPageOfItem adds one to the index, which leaves -1 free to mean refused: wrong drag
    // kind, unknown item, or a page already in the book.
    const i32 page = BkPageOfItem(*static_cast<const u32*>(d->payload));
    return page != -1 && !BkPageIsPresent(u32(page)) ? page : -1;
}

// ---------------------------------------------------------------- grid

struct Grid : CtlObject {
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        BkArtLoad(2);
        FrFrameCreate(f, 0, BK_GRID_LIST, BkGridListProc, 0, nullptr);
        const FrHandle back = FrFrameCreate(f, 0, BK_GRID_BACK, CtlImgProc, 0, nullptr);
        NoMouse(back);
        SetPicture(back, BK_GRID_BACK_FILE, {256, 256}, {1, 0.5f});
        // Drops are taken by the grid frame itself, so OnDrop and OnDropProgress live here and not
        // in the icons.
        if (Valid(f))
            FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
    }
    // The parameter is the address of a u32 veto flag. Setting it keeps the dialog from closing
    // alone, and the request to the parent then closes the whole window.
    void OnQueryClose(FrParam veto) {
        // The book window closes instead, with this dialog inside it.
        if (veto)
            *reinterpret_cast<u32*>(veto) = 1;
        FrFrameNotifyParent(Frame(), BK_REQ_CLOSE, 0, 0);
    }
    void OnDrop(FrParam w) {
        // The page is worked out again at the drop instead of being kept from OnDropProgress, so a
        // page that went in meanwhile is refused. Only the page number goes up; the window looks
        // up the loose item for it.
        const i32 page = MissingPageOf(reinterpret_cast<const FrDragMsg*>(w));
        if (page != -1)
            FrFrameNotifyParent(Frame(), BK_REQ_PUT_IN, u32(page), 0);
    }
    void OnDropProgress(FrParam w) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        // Here result holds the address of an i32 that receives the verdict. It is written for
        // foreign drags too, which get BK_DROP_REFUSE.
        if (d && d->result)
            *reinterpret_cast<i32*>(d->result) = i32(MissingPageOf(d) != -1 ? BK_DROP_ACCEPT : BK_DROP_REFUSE);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        MarginsPlace(FrFrameGetChild(f, BK_GRID_BACK), 96, &r, nullptr);
        // MarginsPlace takes the rectangle by pointer, so the full client area is set up again and
        // the list's place does not depend on what the first call left in it.
        r = {0, 0, s->clientWidth, s->clientHeight};
        MarginsPlace(FrFrameGetChild(f, BK_GRID_LIST), 2, &r, nullptr);
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = BkLayoutSize(2);
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        const FrHandle f = Frame();
        switch (msg->id) {
            case FR_MSG_CREATED:
                // The dialog procedure is pushed once the frame reports itself created, on top of
                // the chain that already holds BkGridProc.
                FrFramePushProc(f, UiCtlDlgProc, BK_GRID_DIALOG_FLAGS);
                break;
            case BK_MSG_OPEN:
                // Only an open sets the title; the changed and refresh messages enter below and
                // just refill the list. Without a readable item name the old title stays.
                if (const TextWord* name = BkItemName())
                    FrFrameSetTitle(f, name);
                [[fallthrough]];
            case BK_MSG_CHANGED:
            case BK_MSG_REFRESH:
                if (const FrHandle list = FrFrameGetChild(f, BK_GRID_LIST)) {
                    Present(list, 1);
                    FrFrameSend(list, BK_GRID_LIST_MSG_FILL, 0, 0);
                }
                break;
            default:
                break;
        }
    }
};

// Callback for the frame list. The first icon is measured and its size is used for all of them, so
// the icons must be of equal size. An empty list measures nothing and places nothing.
void ArrangeIcons(const TArray<FrHandle>* items, const FrSizeRecord*) {
    FrSize icon{};
    if (items->Count() && Valid((*items)[0]))
        FrFrameMeasure(&icon, (*items)[0], {0, 0});
    for (u32 i = 0; i < items->Count(); ++i)
        if (Valid((*items)[i]))
            FrFrameSetRect((*items)[i], BkGridIconPos(i, icon.width, icon.height), icon);
}
// Must agree with ArrangeIcons: both take the size from the first icon and assume three columns.
// With no icons the size stays zero and so does the result.
void MeasureIcons(const TArray<FrHandle>* items, const FrMeasureRecord* m) {
    if (!m || !m->wanted)
        return;
    FrSize icon{};
    if (items->Count() && Valid((*items)[0]))
        FrFrameMeasure(&icon, (*items)[0], {0, 0});
    *m->wanted = BkGridMeasure(items->Count(), icon.width, icon.height);
}

// Host between the grid and the frame list control. The control is its child 0 and gets its
// arrangement and measuring from the two callbacks above; the host passes sizes through and turns
// the fill message into icons.
struct GridList : CtlObject {
    FrHandle List() const { return FrFrameGetChild(Frame(), 0); }
    void OnCreate(FrParam) {
        if (const FrHandle list = FrFrameCreate(Frame(), 0, 0, CtlFrameListProc, 0, nullptr)) {
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, FrParam(ArrangeIcons), 0);
            // The handle is tested again because the first send ran code in the control before
            // this one.
            if (Valid(list))
                FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, FrParam(MeasureIcons), 0);
        }
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle list = List(); list && s)
            FrFrameSetRect(list, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (const FrHandle list = List(); list && m && m->wanted)
            FrFrameMeasure(m->wanted, list, {m->offeredWidth, m->offeredHeight});
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (msg->id != BK_GRID_LIST_MSG_FILL)
            return;
        const FrHandle list = List();
        if (!Valid(list))
            return;
        // The list is emptied first, so a repeated fill replaces the icons and never doubles them.
        // Any armed press is lost with the old icons.
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        const u32 slots = BkContextGet()->pageSlots;
        // Slot 0 is not a page of the grid, so counting starts at 1: with pageSlots 10 this adds
        // icons for pages 1 to 9. The list is tested on each turn because adding an icon and
        // sending to it run other handlers.
        for (u32 page = 1; page < slots && Valid(list); ++page) {
            const CtlFrameListItem item{0, page, BkGridIconProc, 0};
            // The icon is created without knowing its page; this message gives it the number, and
            // until then page 0 keeps it from being dragged.
            if (const FrHandle icon = CtlFrameListAddItem(list, &item))
                FrFrameSend(icon, BK_ICON_MSG_PAGE, page, 0);
        }
        if (Valid(Frame()))
            FrFrameQueueLayout(Frame());
    }
};

// ---------------------------------------------------------------- icon

struct Icon : CtlObject {
    // Where the armed press happened, in the coordinates of the mouse message; meaningful only
    // while armed is set.
    float pressX = 0, pressY = 0;
    u32 armed = 0;
    // Page number counted from 1; 0 until SetPage accepts one.
    u32 page = 0;

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        if (const FrHandle back = FrFrameCreate(f, 0, BK_ICON_BACK, CtlImgProc, 0, nullptr)) {
            FrFrameSetLayer(back, 0);
            NoMouse(back);
            SetPicture(back, BK_PAGE_ICON_FILE, kIconSize, {1, 1});
        }
        if (const FrHandle picture = FrFrameCreate(f, 0, BK_ICON_PICTURE, BkPageImageProc, 0, nullptr)) {
            FrFrameSetLayer(picture, 1);
            NoMouse(picture);
        }
        if (Valid(f))
            FrFrameSetMouseMask(f, FR_MOUSE_LEFT | FR_MOUSE_HOVER, 0);
    }
    // The range is tested first because BkPageDefGet gives null for page 0 and asserts past the
    // last page. A page must be in the book and have bit 4 in its definition's flags.
    bool Draggable() const {
        if (page == 0 || page >= BkContextGet()->pageSlots || !BkPageIsPresent(page))
            return false;
        return (BkPageDefGet(page)->flags & 4) != 0;
    }
    void OnMouseDown(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !Draggable())
            return;
        pressX = m->x;
        pressY = m->y;
        armed = 1;
    }
    void OnMouseMove(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // Draggable is asked again on the move, since the page may have left the book after the
        // press. A drag already under way blocks a second one.
        if (!m || !armed || FrGetDragSource() || !Draggable())
            return;
        const float dx = m->x - pressX, dy = m->y - pressY;
        // The threshold is a squared distance, which avoids a root: a move of (2, 2) gives 8 and
        // is still a click, while (3, 0) gives 9 and starts the drag.
        if (dx * dx + dy * dy < kDragStart2)
            return;
        // Disarmed before the drag begins, so later moves cannot start it again from the same
        // press.
        armed = 0;
        const FrHandle f = Frame();
        // The payload carries the index counted from 0, so page 3 travels as index 2. It is a
        // local, passed with its size.
        const BkPageDrag payload{BkContextGet()->bookItem, page - 1};
        // The hot spot {32, 32} is the middle of the 64 by 64 image. OnDragEnd destroys this
        // image, which is the other half of the pair.
        const FrHandle image = FrDragImageCreate(0, BkPageImageProc, 0, kIconSize, {32, 32});
        if (Valid(image) && BkPageDefGet(page)->imageId) {
            const BkImageRequest q = Request();
            FrFrameSend(image, BK_IMAGE_MSG_SET, FrParam(&q), 0);
        }
        if (Valid(f))
            FrFrameBeginDrag(f, 0, 0, BK_DRAG_PAGE, &payload, sizeof payload);
    }
    void OnMouseUp(FrParam) { armed = 0; }
    void OnDragEnd(FrParam) { FrDragImageDestroy(); }
    void OnDragProgress(FrParam w) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        const FrHandle f = Frame();
        if (!d || d->parameter != BK_DRAG_PAGE)
            return;
        // In this message result is read as a plain yes or no, unlike OnDropProgress, where it is
        // an address to write to.
        if (d->result) {
            CursorFile(f, kCursorAccepted);
        } else {
            CursorFile(f, kCursorRefused);
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kCursorRefusedNamed, name);
            FrFrameSetCursorByName(f, name);
        }
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        MarginsPlace(FrFrameGetChild(f, BK_ICON_BACK), 96, &r, nullptr);
        const FrHandle picture = FrFrameGetChild(f, BK_ICON_PICTURE);
        // A picture hidden by SetPage, for a page without an image, is left where it is.
        if (Valid(picture) && FrFrameIsShown(picture)) {
            r = {0, 0, s->clientWidth, s->clientHeight};
            MarginsPlace(picture, 2, &r, nullptr);
        }
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = kIconSize;
    }
    // Needs a page from 1 up to the last, because the definition is used without a null test. Both
    // callers check the range first. The last field is 1 for a page that is missing from the book.
    BkImageRequest Request() const {
        const ConstBookPage* def = BkPageDefGet(page);
        return {(def->flags & 1) ? 0u : 1u, def->imageId, 0, BkPageIsPresent(page) ? 0u : 1u};
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_ICON_MSG_PAGE)
            SetPage(u32(w));
    }
    void SetPage(u32 n) {
        const FrHandle f = Frame();
        // A number outside the book is ignored and the icon keeps its earlier page, picture and
        // tip.
        if (n == 0 || n >= BkContextGet()->pageSlots)
            return;
        page = n;
        BkPageInfo i{};
        BkPageInfoGet(page, &i);
        if (const FrHandle picture = FrFrameGetChild(f, BK_ICON_PICTURE)) {
            const BkImageRequest q = Request();
            // A page without an image id hides its picture and leaves only the back image.
            Present(picture, q.imageId != 0);
            if (q.imageId)
                FrFrameSend(picture, BK_IMAGE_MSG_SET, FrParam(&q), 0);
            // Pages not in the book are drawn at half strength, so the grid shows what is still to
            // be collected.
            if (Valid(picture))
                FrFrameSetAlpha(picture, i.present ? 1.0f : 0.5f);
        }
        if (!Valid(f))
            return;
        // The tip has three forms: the title for a page in the book, the item's name for a missing
        // page the player holds loose, and the full item tip when that name cannot be read.
        // Anything else, such as a present page without a title, clears the old tip.
        const TextWord* text = nullptr;
        if (i.present)
            text = i.text.title;
        else if (i.looseItem)
            text = BkR().itemName(i.looseItem);
        if (text) {
            // The size is in bytes and counts the terminating word: a coded text of 5 words passes
            // 6 words.
            FrFrameSetTip(f, 0, UiTipProc, text, (TextCodedLen(text) + 1) * sizeof(TextWord));
        } else if (!i.present && i.looseItem) {
            const GmTipItemBlock b{i.looseItem, GM_TIP_ITEM_FLAGS};
            FrFrameSetTip(f, GM_TIP_ITEM_OWNER_STYLE, GmTipItemProc, &b, sizeof b);
        } else {
            FrFrameClearTip(f);
        }
    }
};

// ---------------------------------------------------------------- single page

struct Single : CtlObject {
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        // The content paints only while the loaded art is of kind 3, so this number has to match
        // the test in its OnPaintRequest.
        BkArtLoad(3);
        if (const FrHandle corner = FrFrameCreate(f, 0x200000, BK_SINGLE_CORNER, BkButtonTurnProc, 0, nullptr))
            FrFrameSetLayer(corner, 0);
        if (const FrHandle content = FrFrameCreate(f, 0, BK_SINGLE_CONTENT, BkSinglePageContentProc, 0, nullptr))
            FrFrameSetLayer(content, 1);
    }
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->senderId == BK_SINGLE_CORNER && n->code == 6)
            FrFrameNotifyParent(Frame(), BK_REQ_CLOSE, 0, 0);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        if (const FrHandle content = FrFrameGetChild(f, BK_SINGLE_CONTENT))
            FrFrameSetRect(content, {0, 0}, {s->clientWidth, s->clientHeight});
        if (const FrHandle corner = FrFrameGetChild(f, BK_SINGLE_CORNER)) {
            FrSize size{};
            // The corner keeps its own measured size at a fixed point, while the content follows
            // the client area.
            FrFrameMeasure(&size, corner, {s->clientWidth, s->clientHeight});
            FrFrameSetRect(corner, {391, 450}, size);
        }
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = BkLayoutSize(3);
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        // The page is always 1. A refresh is not handled, because loose items coming and going do
        // not alter the text.
        if (msg->id == BK_MSG_OPEN || msg->id == BK_MSG_CHANGED)
            if (const FrHandle content = FrFrameGetChild(Frame(), BK_SINGLE_CONTENT))
                FrFrameSend(content, BK_SINGLE_MSG_PAGE, 1, 0);
    }
};

// The parchment and its text. Child 1 is a scroll view whose content is the text control; the quad
// is painted by this frame itself.
struct SingleContent : CtlObject {
    // The number from the latest BK_SINGLE_MSG_PAGE, or -1 before the first; BkSinglePageShown
    // reads it.
    i32 page = -1;
    void OnCreate(FrParam) {
        const CtlViewContent body{0, BkMarkupStyle12Proc, 0};
        FrFrameCreate(Frame(), 0x8100, 1, BkViewProc, FrParam(&body), nullptr);
    }
    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        if (!p || !(p->dirty & 1) || BkArtLoadedKind() != 3)
            return;
        const FrSize s = BkArtSize(BK_ART_SINGLE);
        // The window picks the 400 by 500 part of the texture, the size BkLayoutSize gives for
        // kind 3. On a 512 by 512 texture that would be 0.78125 by about 0.977.
        if (const HGrMaterial m = BkArtGet(BK_ART_SINGLE))
            FrFrameAddQuad(Frame(), p->frame, m, {400 / s.width, 500 / s.height}, {0, 0}, 0, nullptr);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // Both insets work on the same rectangle, so the view gets what is left after the 80 and
        // the 30 are taken off.
        MarginsInsetRect(16 | 1, &r, 80);
        MarginsInsetRect(4 | 8, &r, 30);
        MarginsPlace(FrFrameGetChild(Frame(), 1), 48, &r, nullptr);
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id != BK_SINGLE_MSG_PAGE)
            return;
        page = i32(w);
        const FrHandle view = FrFrameGetChild(Frame(), 1);
        // A book row without pages has no page 1 to read.
        BkPageText t{};
        if (page > 0 && u32(page) < BkContextGet()->pageSlots)
            BkPageTextGet(u32(page), &t);
        if (t.body && view)
            if (const FrHandle body = CtlViewGetContent(view))
                FrFrameSend(body, CTLTEXTML_MSG_SET_TEXT, FrParam(t.body), 0);
        // The view is shown after its text is set and hidden when there is none, so the text of an
        // earlier page does not stay on screen.
        Present(view, t.body ? 1 : 0);
    }
};

}  // namespace

// Columns run 0 to 2 and the row is the whole part of i / 3: icon 4 at 64 by 64 lies in column 1,
// row 1, at (64, 64).
FrPoint BkGridIconPos(u32 i, float iw, float ih) { return {float(i % 3) * iw, float(i / 3) * ih}; }

// The width is three columns even for a single icon. Rows are rounded up: 7 icons give (7 + 2) / 3
// = 3 rows, so 192 by 192 at icon size 64. The sum is made in 64 bits so that adding 2 cannot
// wrap.
FrSize BkGridMeasure(u32 icons, float iw, float ih) { return {3 * iw, float((u64(icons) + 2) / 3) * ih}; }

u32 BkGridProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Grid>(msg, wparam, lparam);
}
u32 BkGridListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<GridList>(msg, wparam, lparam);
}
// The address of this function also identifies an icon: Object looks for it in the frame's chain
// to reach the Icon behind it.
u32 BkGridIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Icon>(msg, wparam, lparam);
}
u32 BkSinglePageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Single>(msg, wparam, lparam);
}
u32 BkSinglePageContentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<SingleContent>(msg, wparam, lparam);
}

// Goes two levels down, from the grid to its list host and then to child 0, and gives 0 if either
// is absent.
FrHandle BkGridGetList(FrHandle grid) {
    const FrHandle host = Valid(grid) ? FrFrameGetChild(grid, BK_GRID_LIST) : 0;
    return host ? FrFrameGetChild(host, 0) : 0;
}
// Returns 0 and leaves out untouched when the frame is not a page icon.
u32 BkGridIconGetState(FrHandle icon, BkIconState* out) {
    const Icon* i = Object<Icon>(icon, BkGridIconProc);
    if (!i)
        return 0;
    *out = {i->page, i->armed};
    return 1;
}
// Gives -1 both for a layout without the content frame and for a content frame that has not been
// sent a page yet.
i32 BkSinglePageShown(FrHandle layout) {
    const FrHandle content = Valid(layout) ? FrFrameGetChild(layout, BK_SINGLE_CONTENT) : 0;
    const SingleContent* c = Object<SingleContent>(content, BkSinglePageContentProc);
    return c ? c->page : -1;
}
