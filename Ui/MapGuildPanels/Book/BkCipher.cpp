// The cipher book: model, sliding panel, cipher page, its draggable picture
// and the page reader.
#include "Ui/MapGuildPanels/Book/BkCipher.h"

#include <algorithm>
#include <bit>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"

namespace {

constexpr u32 kNameText = 71972, kHintText = 77603, kTakeOutText = 69950;
// Squared distance, compared with dx * dx + dy * dy without a square root: a move of (2, 2) gives
// 8 and does not start a drag, (3, 0) gives 9 and does.
constexpr float kDragStart2 = 9;
constexpr FrSize kItemDragSize{39, 48};
// The centre of kItemDragSize, 39 / 2 and 48 / 2; change both together to keep the image centred
// on the pointer.
constexpr FrPoint kItemDragHotspot{19.5f, 24};
// Cursors of a drag: over a place that takes it, and over one that does not.
constexpr u32 kCursorAccepted = 9075, kCursorRefused = 8957, kCursorRefusedNamed = 89820;
// Ask codes between the cipher page and its picture, and up to the book.
constexpr u32 kAskPicture = 7, kAskBook = 9, kClearSelection = 10;
// Bounds the walk in CipherPage::Refresh, so a chain of items that never comes back to 0 cannot
// hang the panel.
constexpr u32 kWalkLimit = 4096;  // loose items of one definition

// Finds the instance that a given procedure keeps on a frame, or null when the frame is gone or
// lacks that procedure. The cast is unchecked, so T must be the type that proc itself
// instantiates, as BkCipherProc does with Cipher.
template <class T>
T* Object(FrHandle frame, FrMsgProc proc) {
    if (!frame || !FrFrameIsValid(frame))
        return nullptr;
    // A frame can carry a chain of procedures, such as CipherPage over its base BkPageBackProc,
    // each entry with its own instance, hence the search by procedure.
    FrFrameRecord* rec = FrHandleToRecord(frame);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == proc)
            return static_cast<T*>(rec->chain.entries[i].instance);
    return nullptr;
}

// Handles are tested again after calls that run other handlers, because a notification or message
// may end with the frame destroyed.
bool Valid(FrHandle f) { return f && FrFrameIsValid(f); }
void Present(FrHandle f, u32 on) {
    if (Valid(f))
        FrFrameShow(f, on);
}
void Active(FrHandle f, u32 on) {
    if (Valid(f))
        FrFrameEnable(f, on);
}
// Removes all mouse bits and adds none. Elsewhere in this code the second argument names the bits
// a frame wants, as with FR_MOUSE_DROP.
void NoMouse(FrHandle f) {
    if (Valid(f))
        FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
}

void CursorFile(FrHandle f, u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(f, name, 0, 0);
}
// Sets the drag source's cursor from the target's answer. A drag of another kind leaves the cursor
// alone. Here result is tested as the answer itself, BK_DROP_ACCEPT (3) or BK_DROP_REFUSE (0),
// while in OnDropProgress it is the address to write that answer to.
void DragFeedback(FrHandle f, const FrDragMsg* d, u32 kind) {
    if (!d || d->parameter != kind)
        return;
    if (d->result) {
        CursorFile(f, kCursorAccepted);
    } else {
        CursorFile(f, kCursorRefused);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kCursorRefusedNamed, name);
        FrFrameSetCursorByName(f, name);
    }
}

// The item id carried by an item drag, or 0 for any other drag or an empty payload; callers treat
// 0 as no item. The payload must be a u32, as CipherList::OnMouseMove passes it.
u32 DragItem(const FrDragMsg* d) {
    return d && d->parameter == BK_DRAG_ITEM && d->payload ? *static_cast<const u32*>(d->payload) : 0;
}

// ---------------------------------------------------------------- host

struct Host : CtlObject {
    // The content's own size, used once sized is set. Before that the content simply follows the
    // host's client size.
    FrSize size{0, 0};
    bool sized = false;
    void OnCreate(FrParam w) {
        // Attach carries a pointer to the creation parameter.
        const FrParam proc = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        if (proc)
            FrFrameCreate(Frame(), 0, 0, reinterpret_cast<FrMsgProc>(proc), 0, nullptr);
    }
    // With a fixed size the content keeps its layout while the host around it narrows, so the
    // panel slides and is clipped instead of rewrapping its text on each tick.
    void Place(FrSize own) {
        if (const FrHandle c = FrFrameGetChild(Frame(), 0))
            FrFrameSetRect(c, {0, 0}, sized ? size : own);
    }
    void OnResized(FrParam w) {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            Place({s->clientWidth, s->clientHeight});
    }
    // Passes class notifications up with code and both values unchanged, so pointers travelling in
    // them, such as the one used to ask for the selected item, still reach the book. Lower codes
    // stop here.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->senderId == 0 && n->code >= FR_NOTIFY_CLASS_FIRST)
            FrFrameNotifyParent(Frame(), n->code, n->first, n->second);
    }
    // Class messages sent to the host reach the content, which lets Cipher address its panels
    // through the host handles.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        if (msg->id >= FR_MSG_CLASS_FIRST)
            if (const FrHandle c = FrFrameGetChild(Frame(), 0))
                FrFrameSend(c, msg->id, w, l);
    }
};

// ---------------------------------------------------------------- book

struct Cipher : CtlObject {
    // 1 while the panel is open or opening; ClosePanel sets it to 0 and OnTick back to 1 when the
    // next content may slide out.
    u32 open = 1;
    // The loose item picked for reading, -1 for none. This is the one copy: the cipher page and
    // its picture ask for it by notification whenever they need it.
    i32 selectedItem = -1;
    // Page number shown in the reader, 0 for the cipher page. After a put-in or take-out it holds
    // the expected state, which OnTick compares with the book's page mask.
    u32 shownPage = 0;
    BkCipherMotion motion;
    FrSize size{512, 490};

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        // Comes before the side picture below, which reads the size and material of this art;
        // CipherList also paints only while kind 1 is loaded.
        BkArtLoad(1);
        if (const FrHandle model = FrFrameCreate(f, 320, BK_CIPHER_MODEL, Ctl3dModelProc, 0, nullptr)) {
            FrFrameSetLayer(model, 3);
            // A model that fails to load is removed and the book works without it, since later
            // uses look the child up first. Loading may already have destroyed the frame, hence
            // the second test.
            if (!BkR().modelLoad(model) && Valid(model))
                FrFrameDestroy(model);
        }
        if (const FrHandle side = FrFrameCreate(f, 0, BK_CIPHER_SIDE, CtlImgProc, 0, nullptr)) {
            FrFrameSetLayer(side, 1);
            NoMouse(side);
            const FrSize art = BkArtSize(BK_ART_CIPHER_SIDE);
            CtlImgSetImage(side, BkArtGet(BK_ART_CIPHER_SIDE), {128, 450}, {128 / art.width, 450 / art.height},
                           {0, 0});
        }
        if (const FrHandle corner = FrFrameCreate(f, 0x200000, BK_CIPHER_CORNER, BkButtonTurnProc, 0, nullptr))
            FrFrameSetLayer(corner, 2);
        // Both panels are created hidden with their content procedure as the creation parameter;
        // BK_MSG_OPEN then shows the one that fits the page mask.
        for (u32 id : {BK_CIPHER_PAGE_HOST, BK_CIPHER_READER_HOST}) {
            const FrMsgProc content = id == BK_CIPHER_PAGE_HOST ? BkCipherPageProc : BkCipherReaderProc;
            if (const FrHandle host = FrFrameCreate(f, 0, id, BkContentHostProc, FrParam(content), nullptr)) {
                FrFrameSetLayer(host, 0);
                Present(host, 0);
            }
        }
        if (!Valid(f))
            return;
        // The tick drives the panel's motion and its reopening, and the removal event keeps
        // selectedItem from naming an item that is gone.
        FrFrameSubscribe(f, FR_MSG_TICK);
        FrFrameSubscribe(f, BK_EVENT_ITEM_REMOVED);
        FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
        FrFrameFade(f, 0, 0, 1, 0.5f);
    }

    // Selects the dropped item and refreshes the cipher page. Drags that carry no item, items that
    // belong to no page (-1) and the item already selected change nothing.
    void OnDrop(FrParam w) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        const u32 item = DragItem(d);
        if (!item || BkPageOfItem(item) == -1 || i32(item) == selectedItem)
            return;
        selectedItem = i32(item);
        RefreshCipherPage();
    }
    void OnDropProgress(FrParam w) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        if (!d || !d->result)
            return;
        *reinterpret_cast<i32*>(d->result) = i32(Accepts(DragItem(d)) ? BK_DROP_ACCEPT : BK_DROP_REFUSE);
    }
    // Decides the answer given while an item hovers: the book must hold no page, and the item must
    // belong to a page that is not present and not be the current selection.
    bool Accepts(u32 item) const {
        if (!item || BkContextGet()->pageMask != 0 || i32(item) == selectedItem)
            return false;
        const i32 page = BkPageOfItem(item);
        return page != -1 && !BkPageIsPresent(u32(page));
    }

    // Routes requests by sender first, then code, because codes overlap: 9 from the cipher page
    // asks for the selected item, while 9 from the reader asks to take the page out.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        if (n->senderId == BK_CIPHER_CORNER && n->code == 6) {
            FrFrameNotifyParent(f, BK_REQ_CLOSE, 0, 0);
        } else if (n->senderId == BK_CIPHER_PAGE_HOST) {
            if (n->code == 6 || n->code == 7) {
                const u32 page = u32(n->first);
                // The panel starts closing before the request goes up, which also disables the
                // controls. ShowPage then records the expected page, and OnTick keeps the panel
                // shut until the page mask becomes non-zero.
                ClosePanel();
                if (!Valid(f))
                    return;
                FrFrameNotifyParent(f, BK_REQ_PUT_IN, page, 0);
                if (Valid(f))
                    ShowPage(page);
            } else if (n->code == kAskBook && n->first) {
                *reinterpret_cast<i32*>(n->first) = selectedItem;
            } else if (n->code == kClearSelection) {
                // Reached when the picture's item was dropped on a place that took it.
                selectedItem = -1;
            }
        } else if (n->senderId == BK_CIPHER_READER_HOST && n->code == 9) {
            // The server may have emptied the book while the reader showed.
            if (shownPage == 0)
                return;
            // Same order as for putting a page in: close, send the request with the old shownPage,
            // and only then reset it to 0. Resetting it earlier would send page 0.
            ClosePanel();
            if (!Valid(f))
                return;
            FrFrameNotifyParent(f, BK_REQ_TAKE_OUT, shownPage, 0);
            if (!Valid(f))
                return;
            selectedItem = -1;
            ShowPage(0);
        }
    }

    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        size = {s->clientWidth, s->clientHeight};
        if (const FrHandle model = Child(BK_CIPHER_MODEL))
            FrFrameSetRect(model, {0, 0}, {size.width * 0.5f, size.height});
        if (const FrHandle side = Child(BK_CIPHER_SIDE))
            FrFrameSetPos(side, {size.width * 0.25f, 20});
        Place();
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = BkLayoutSize(1);
    }

    // Advances the motion and, once the panel has nearly closed, swaps its content and opens it
    // again. Without a tick record the step is 0, which leaves the motion as it is.
    void OnTick(FrParam w) {
        const float dt = w ? reinterpret_cast<const FrTickRecord*>(w)->step : 0;
        BkCipherMotionStep(&motion, dt);
        const u32 mask = BkContextGet()->pageMask;
        // Reopening waits for two things: the panel nearly shut, so the swap is not seen, and
        // shownPage agreeing with the page mask. After putting in page 3, shownPage is 3 while the
        // mask may still be 0, and the panel stays closed until the mask changes.
        if (open == 0 && motion.openness < 0.1f && (shownPage != 0) == (mask != 0)) {
            motion.openTarget = 1;
            motion.openness = 0.1f;
            open = 1;
            Present(Child(BK_CIPHER_PAGE_HOST), mask == 0);
            Present(Child(BK_CIPHER_READER_HOST), mask != 0);
            // Undoes what ClosePanel disabled, for both panels, whichever of them is now shown.
            if (const FrHandle reader = Child(BK_CIPHER_READER_HOST))
                FrFrameSend(reader, BK_READER_MSG_BUTTON, 1, 0);
            Active(Child(BK_CIPHER_PAGE_HOST), 1);
        }
        Place();
    }
    // Lays the children out for the current openness; it runs on each tick and on resize.
    void Place() {
        BkCipherPlacement p{};
        BkCipherPlace(motion.openness, size.width, size.height, &p);
        if (const FrHandle side = Child(BK_CIPHER_SIDE)) {
            Present(side, p.sideShown);
            if (p.sideShown) {
                FrFrameSetSize(side, {p.sideWidth, p.sideHeight});
                FrFrameSetScroll(side, {p.sideScroll, 0});
            }
        }
        // Moves the cipher page host while it is shown, otherwise the reader host, so the hidden
        // panel is not laid out.
        FrHandle panel = Child(BK_CIPHER_PAGE_HOST);
        if (!Valid(panel) || !FrFrameIsShown(panel))
            panel = Child(BK_CIPHER_READER_HOST);
        if (Valid(panel)) {
            // The content keeps its full width of three quarters of the window while the host
            // below gets the current, narrower one; the scroll then makes the content appear to
            // slide.
            BkContentHostSetSize(panel, {size.width * 0.75f, p.panelHeight});
            FrFrameSetRect(panel, {p.panelX, p.panelY}, {p.panelWidth, p.panelHeight});
            FrFrameSetScroll(panel, {p.panelScroll, 0});
        }
        if (const FrHandle corner = Child(BK_CIPHER_CORNER)) {
            FrSize s{};
            FrFrameMeasure(&s, corner, {size.width, size.height});
            FrFrameSetRect(corner, {p.buttonX, p.buttonY}, s);
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        switch (msg->id) {
            case BK_MSG_OPEN:
                if (const u32 mask = BkContextGet()->pageMask) {
                    // Page n is bit n - 1, so the bit width gives the page of the highest set bit:
                    // mask 4 (binary 100) gives page 3.
                    shownPage = u32(std::bit_width(mask));
                    Present(Child(BK_CIPHER_READER_HOST), 1);
                    Present(Child(BK_CIPHER_PAGE_HOST), 0);
                } else {
                    // A page shown before belongs to no page in the book now.
                    shownPage = 0;
                    Present(Child(BK_CIPHER_READER_HOST), 0);
                    Present(Child(BK_CIPHER_PAGE_HOST), 1);
                }
                ShowPage(shownPage);
                break;
            case BK_MSG_CHANGED:
                // An emptied book falls back to the cipher page content. The hosts are not swapped
                // here; that happens on opening and in OnTick.
                ShowPage(BkContextGet()->pageMask ? shownPage : 0);
                break;
            case BK_MSG_REFRESH:
                RefreshCipherPage();
                break;
            case BK_EVENT_ITEM_REMOVED:
                // The second word of the event is the item id. The selection is cleared before the
                // refresh, because the cipher page asks for it again while refreshing.
                if (const auto* p = reinterpret_cast<const u32*>(w); p && i32(p[1]) == selectedItem)
                    selectedItem = -1;
                RefreshCipherPage();
                break;
            default:
                break;
        }
    }

    // Records the page and fills the matching panel, without changing which host is visible.
    void ShowPage(u32 page) {
        // A page the book cannot hold reads as none.
        if (page >= BkContextGet()->pageSlots)
            page = 0;
        shownPage = page;
        if (page != 0) {
            if (const FrHandle reader = Child(BK_CIPHER_READER_HOST))
                FrFrameSend(reader, BK_READER_MSG_PAGE, page, 0);
        } else {
            RefreshCipherPage();
        }
    }
    void RefreshCipherPage() {
        // First page 1, last page 9 inclusive, kind 1. The array lives on this stack frame, so the
        // receiver must read it during the send and not keep the pointer.
        const u32 range[3] = {1, 9, 1};
        if (const FrHandle page = Child(BK_CIPHER_PAGE_HOST))
            FrFrameSend(page, BK_CPAGE_MSG_REFRESH, FrParam(range), 0);
    }
    // Starts the close: plays the model's sequence, aims the motion at 0 and disables both panels'
    // controls, so a second click cannot send another request before OnTick reopens the panel.
    void ClosePanel() {
        if (const FrHandle model = Child(BK_CIPHER_MODEL))
            BkR().modelPlay(model, BK_CIPHER_CLOSE_SEQUENCE, BK_CIPHER_CLOSE_FLAGS);
        motion.openTarget = 0;
        open = 0;
        if (const FrHandle reader = Child(BK_CIPHER_READER_HOST))
            FrFrameSend(reader, BK_READER_MSG_BUTTON, 0, 0);
        Active(Child(BK_CIPHER_PAGE_HOST), 0);
    }
};

// ---------------------------------------------------------------- cipher page

struct CipherPage : CtlObject {
    u32 kind = 2;
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // The list is the view's content frame, not a direct child of the page; 0 when the view does
    // not exist.
    FrHandle List() const {
        const FrHandle view = Child(BK_CPAGE_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0, BK_CPAGE_NAME, BkTextStyle14Proc, FrParam(TextEncodeId(kNameText)), nullptr);
        FrFrameCreate(f, 1280, BK_CPAGE_DIVIDER, UiCtlDividerProc, 0, nullptr);
        FrFrameCreate(f, 0, BK_CPAGE_HINT, BkMarkupStyle12Proc, FrParam(TextEncodeId(kHintText)), nullptr);
        FrFrameCreate(f, 0, BK_CPAGE_TEXT, BkMarkupStyle12Proc, FrParam(TextEncodeId(BK_CIPHER_NO_SELECTION_TEXT)),
                      nullptr);
        FrFrameCreate(f, 0, BK_CPAGE_PICTURE, BkCipherListProc, 0, nullptr);
        const CtlViewContent content{0, CtlFrameListProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8100, BK_CPAGE_LIST, BkViewProc, FrParam(&content), nullptr)) {
            NoMouse(view);
            NoMouse(CtlViewGetContent(view));
        }
        NoMouse(f);
    }
    // Relays between the picture, the list and the book. The picture's question goes on with the
    // same pointer, so the book writes its answer straight into the variable in CipherList::Ask.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        if (n->senderId == BK_CPAGE_PICTURE) {
            if (n->code == kAskPicture && n->first)
                FrFrameNotifyParent(f, kAskBook, n->first, 0);
            else if (n->code == 6)
                FrFrameNotifyParent(f, kClearSelection, 0, 0);
        } else if (n->senderId == BK_CPAGE_LIST) {
            // Dereferenced only after the code is checked. The id passed up is the page number,
            // since Refresh creates each entry with its page as id.
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (n->code == 6 && note && (note->code == 6 || note->code == 7))
                FrFrameNotifyParent(f, note->code, note->id, 0);
        }
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        // The rectangle is handed from call to call and shrinks as children are placed, so the
        // order here is the order on the page and the list gets what remains.
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const float line = FrFrameGetFontHeight(f);
        MarginsPlace(Child(BK_CPAGE_NAME), 304, &r, nullptr);
        MarginsPlace(Child(BK_CPAGE_DIVIDER), 304, &r, nullptr);
        MarginsInsetRect(16, &r, line / 2);
        MarginsPlace(Child(BK_CPAGE_PICTURE), 276, &r, nullptr);
        MarginsInsetRect(16, &r, line / 2);
        // A hidden hint takes no space and no gap, so the text moves up; Refresh therefore queues
        // a layout after showing or hiding it.
        if (Valid(Child(BK_CPAGE_HINT)) && FrFrameIsShown(Child(BK_CPAGE_HINT))) {
            MarginsPlace(Child(BK_CPAGE_HINT), 304, &r, nullptr);
            MarginsInsetRect(16, &r, line / 2);
        }
        MarginsPlace(Child(BK_CPAGE_TEXT), 304, &r, nullptr);
        MarginsInsetRect(16, &r, line / 2);
        MarginsPlace(Child(BK_CPAGE_LIST), 48, &r, nullptr);
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_CPAGE_MSG_REFRESH && w)
            Refresh(reinterpret_cast<const u32*>(w));
    }
    // Asks the book through the host. The answer is written during the call, and -1 stays if
    // nobody answers.
    i32 Selected() {
        i32 item = -1;
        FrFrameNotifyParent(Frame(), kAskBook, FrParam(&item), 0);
        return item;
    }
    // Rebuilds the page from p = {first, last, kind}: lists the pages whose loose item exists,
    // then updates picture, text, hint and name. With a selection, only the page of that item is
    // listed.
    void Refresh(const u32* p) {
        const FrHandle f = Frame();
        kind = p[2];
        const FrHandle list = List();
        if (Valid(list))
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        const i32 selected = Selected();
        if (!Valid(f))
            return;
        const BkContext& c = *BkContextGet();
        const u32 begin = std::min(p[0], c.pageSlots);
        // Turns the inclusive last page into an exclusive end. 0xFFFFFFFF is kept as it is, since
        // adding 1 would wrap to 0 and give an empty range. With last 9 and 5 page slots the end
        // is 5, so pages 1 to 4 are visited.
        const u32 end = std::min(p[1] < 0xFFFFFFFFu ? p[1] + 1 : p[1], c.pageSlots);
        u32 found = 0;
        const TextWord* cipher = nullptr;
        // Page 0 means no page in this code, so the walk starts at 1 even if the range begins
        // lower.
        for (u32 page = std::max(begin, 1u); page < end; ++page) {
            const ConstBookPage* def = BkPageDefGet(page);
            if (!def || def->itemDefId == 0xFFFFFFFFu)
                continue;
            u32 walked = 0;
            // Looks for the first item of this definition that fits the selection, then breaks
            // out, so several copies of one item still give a single entry.
            for (u32 item = BkR().itemOfDef(def->itemDefId); item && walked < kWalkLimit;
                 item = BkR().nextItemOfDef(def->itemDefId, item), ++walked) {
                if (selected != -1 && i32(item) != selected)
                    continue;
                // Ends as the last page that matched. With no selection and loose items for pages
                // 2 and 5, both are listed and found is 5, which is the page the picture shows.
                found = page;
                if (Valid(list)) {
                    const CtlFrameListItem entry{0, page, BkTocEntryProc, 0};
                    if (const FrHandle e = CtlFrameListAddItem(list, &entry))
                        FrFrameSend(e, BK_ENTRY_MSG_PAGE, page, 0);
                }
                break;
            }
        }
        if (!Valid(f))
            return;
        if (found) {
            BkPageText t{};
            BkPageTextGet(found, &t);
            cipher = t.cipherText;
        }
        // With nothing found the picture falls back to the first page of the range, drawn dimmed
        // if that page is absent and nothing is selected.
        if (const FrHandle picture = Child(BK_CPAGE_PICTURE))
            FrFrameSend(picture, BK_CLIST_MSG_PAGE, found ? found : p[0], 0);
        if (const FrHandle text = Child(BK_CPAGE_TEXT)) {
            // A selection whose page has no cipher text leaves the previous text in place.
            if (selected == -1)
                FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(BK_CIPHER_NO_SELECTION_TEXT)), 0);
            else if (cipher)
                FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(cipher), 0);
        }
        Present(Child(BK_CPAGE_HINT), selected != -1);
        // Sent to this frame itself; the base class BkPageBackProc, named in OnClassQuery, is in
        // the same chain.
        if (Valid(f))
            FrFrameSend(f, BK_BACK_MSG_KIND, kind, 0);
        if (const FrHandle name = Child(BK_CPAGE_NAME))
            if (const TextWord* t = BkItemName())
                CtlTextSetText(name, t);
        if (Valid(f))
            FrFrameQueueLayout(f);
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = BkPageBackProc; }
};

// ---------------------------------------------------------------- picture

struct CipherList : CtlObject {
    float pressX = 0, pressY = 0;
    // Set by a left press while an item is selected, cleared on release or when the drag starts,
    // so one press starts at most one drag.
    u32 armed = 0;

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        // The image lets the mouse through, so presses on it reach this frame, which handles the
        // dragging.
        NoMouse(FrFrameCreate(f, 0, 0, BkPageImageProc, 0, nullptr));
        if (Valid(f))
            FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
    }
    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        // Skips painting while another kind of art is loaded, as the cipher entry belongs to kind
        // 1.
        if (!p || !(p->dirty & 1) || BkArtLoadedKind() != 1)
            return;
        const FrSize s = BkArtSize(BK_ART_CIPHER_ENTRY);
        if (const HGrMaterial m = BkArtGet(BK_ART_CIPHER_ENTRY))
            FrFrameAddQuad(Frame(), p->frame, m, {64 / s.width, 64 / s.height}, {0, 0}, 0, nullptr);
    }
    // The question passes through the cipher page and its host up to Cipher, which writes the item
    // id into this local. Callers check their frame afterwards, because the handlers on the way
    // may destroy it.
    i32 Ask() {
        i32 item = -1;
        FrFrameNotifyParent(Frame(), kAskPicture, FrParam(&item), 0);
        return item;
    }
    void OnMouseDown(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0)
            return;
        const FrHandle f = Frame();
        const i32 item = Ask();
        if (!Valid(f) || item == -1)
            return;
        pressX = m->x;
        pressY = m->y;
        armed = 1;
    }
    void OnMouseMove(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || !armed || FrGetDragSource())
            return;
        const float dx = m->x - pressX, dy = m->y - pressY;
        if (dx * dx + dy * dy < kDragStart2)
            return;
        const FrHandle f = Frame();
        // Asked again because the selection may have changed since the press, for example when the
        // item was removed.
        const i32 item = Ask();
        if (!Valid(f) || item == -1)
            return;
        armed = 0;
        const u32 id = u32(item);
        const GmCtlItemImageParams params{0, 0, id, 0};
        FrDragImageCreate(0, GmCtlItemImageProc, FrParam(&params), kItemDragSize, kItemDragHotspot);
        if (Valid(f))
            FrFrameBeginDrag(f, 0, 0, BK_DRAG_ITEM, &id, sizeof id);
    }
    void OnMouseUp(FrParam) { armed = 0; }
    void OnDragEnd(FrParam w) {
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        const FrHandle f = Frame();
        // Read before the drag image is destroyed. A non-zero result means a target took the item,
        // and the notification below then clears the book's selection.
        const bool dropped = d && d->result;
        FrDragImageDestroy();
        if (!Valid(f))
            return;
        FrFrameClearCursor(f);
        if (dropped)
            FrFrameNotifyParent(f, 6, 0, 0);
    }
    void OnDragProgress(FrParam w) { DragFeedback(Frame(), reinterpret_cast<const FrDragMsg*>(w), BK_DRAG_ITEM); }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        // Centres the 52 wide image: a client width of 100 puts it at x = 24.
        if (const FrHandle image = FrFrameGetChild(Frame(), 0); image && s)
            FrFrameSetRect(image, {(s->clientWidth - 52) / 2, 0}, {52, 64});
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = {64, 64};
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_CLIST_MSG_PAGE)
            SetPage(u32(w));
    }
    // Shows the page's picture, or hides it for a page number outside the book or a page without
    // an image.
    void SetPage(u32 page) {
        const FrHandle f = Frame();
        const FrHandle image = FrFrameGetChild(f, 0);
        // No page of the book (one without pages): no picture.
        if (page == 0 || page >= BkContextGet()->pageSlots) {
            Present(image, 0);
            return;
        }
        const ConstBookPage* def = BkPageDefGet(page);
        const i32 item = Ask();
        if (!Valid(f) || !Valid(image))
            return;
        // Dimmed marks a page that is neither in the book nor selected as a loose item; it is
        // drawn at half alpha as well.
        const u32 dimmed = !BkPageIsPresent(page) && item == -1 ? 1 : 0;
        Present(image, def->imageId != 0);
        if (def->imageId == 0)
            return;
        const BkImageRequest q{(def->flags & 1) ? 0u : 1u, def->imageId, 0, dimmed};
        FrFrameSend(image, BK_IMAGE_MSG_SET, FrParam(&q), 0);
        if (Valid(image))
            FrFrameSetAlpha(image, dimmed ? 0.5f : 1.0f);
    }
};

// ---------------------------------------------------------------- reader

struct Reader : CtlObject {
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent body{0, BkMarkupStyle12Proc, 0};
        FrFrameCreate(f, 0x8100, BK_READER_BODY, BkViewProc, FrParam(&body), nullptr);
        FrFrameCreate(f, 0, BK_READER_TITLE, BkTextStyle13Proc, FrParam(TextEncodeId(BK_NO_TEXT)), nullptr);
        FrFrameCreate(f, 1280, BK_READER_DIVIDER, UiCtlDividerProc, 0, nullptr);
        FrFrameCreate(f, 0x8100, BK_READER_TAKE_OUT, UiCtlBtnProc, FrParam(TextEncodeId(kTakeOutText)), nullptr);
        if (Valid(f))
            FrFrameSend(f, BK_BACK_MSG_KIND, 1, 0);
    }
    // Passes the button's click up as code 9; the host hands it on and Cipher turns it into a
    // take-out request for the shown page.
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->senderId == BK_READER_TAKE_OUT && n->code == 6)
            FrFrameNotifyParent(Frame(), 9, 0, 0);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        MarginsPlace(Child(BK_READER_TITLE), 304, &r, nullptr);
        MarginsPlace(Child(BK_READER_DIVIDER), 304, &r, nullptr);
        MarginsInsetRect(16, &r, FrFrameGetFontHeight(Frame()));
        MarginsPlace(Child(BK_READER_TAKE_OUT), 259, &r, nullptr);
        // Placed last so the body gets the space left by the title, the divider and the button.
        MarginsPlace(Child(BK_READER_BODY), 48, &r, nullptr);
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_READER_MSG_PAGE)
            SetPage(u32(w));
        else if (msg->id == BK_READER_MSG_BUTTON)
            Active(Child(BK_READER_TAKE_OUT), w ? 1 : 0);
    }
    // Page 0 or a number beyond the slots is ignored, and the reader keeps what it showed.
    void SetPage(u32 page) {
        if (page == 0 || page >= BkContextGet()->pageSlots)
            return;
        BkPageInfo i{};
        BkPageInfoGet(page, &i);
        if (const FrHandle view = Child(BK_READER_BODY)) {
            if (i.text.body)
                if (const FrHandle body = CtlViewGetContent(view))
                    FrFrameSend(body, CTLTEXTML_MSG_SET_TEXT, FrParam(i.text.body), 0);
            // A page without body text hides the view, so the previous page's text does not stay
            // visible.
            Present(view, i.text.body ? 1 : 0);
        }
        if (const FrHandle title = Child(BK_READER_TITLE))
            if (const TextWord* t = BkPageTextChoose(&i))
                CtlTextSetText(title, t);
        if (Valid(Frame()))
            FrFrameQueueLayout(Frame());
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = BkPageBackProc; }
};

}  // namespace

// Moves openness towards openTarget without overshoot from rest. With smoothing 1, openness 1,
// target 0, velocity 0 and dt 0.1: w = 2, x = 0.2, e is about 0.819, t = 0.2, so openness becomes
// 1.2 * 0.819, about 0.983, and velocity about -0.328.
void BkCipherMotionStep(BkCipherMotion* m, float dt) {
    if (dt == 0.0f || m->smoothing <= 0.0f)
        return;
    const float w = 2.0f / m->smoothing;
    const float x = w * dt;
    // Approximates exp(-x) by the inverse of the series for exp(x) up to the cubic term. It stays
    // between 0 and 1 for positive x, so a long frame does not make the motion blow up.
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float d = m->openness - m->openTarget;
    const float t = (m->velocity + w * d) * dt;
    m->openness = m->openTarget + (d + t) * e;
    m->velocity = (m->velocity - w * t) * e;
}

// Splits the motion in two: up to openness 0.75 the panel widens, and from there to 1 the side
// picture unrolls and pushes the panel right. For 512 x 490 at 0.6, q = 0.8, panelX = 127.5,
// panelWidth = 307.2 and panelScroll = -76.8; at 1, sideWidth = 128, panelX = 255.5 and panelWidth
// = 384.
void BkCipherPlace(float openness, float w, float h, BkCipherPlacement* out) {
    BkCipherPlacement p{};
    const float side = std::max(0.0f, (openness - 0.75f) * 4.0f);
    // The side picture appears from openness 0.775, where side reaches 0.1, so no very thin strip
    // is drawn.
    p.sideShown = side >= 0.1f ? 1 : 0;
    p.sideWidth = side * w * 0.25f;
    p.sideHeight = h - 40;
    p.sideScroll = -(1.0f - openness) * w * 0.25f;
    // Reaches 1 exactly at 0.75, where side is still 0, so the two phases join without a jump.
    const float q = openness > 0.75f ? 1.0f : openness * 4.0f / 3.0f;
    p.panelX = w * 0.25f + p.sideWidth - 0.5f;
    p.panelY = 20;
    p.panelWidth = q * 0.75f * w;
    p.panelHeight = h - 40;
    p.panelScroll = -(1.0f - q) * 0.75f * w;
    // Tied to the panel's right edge, so the corner button travels with it: 255.5 + 384 - 139 =
    // 500.5 for a fully open 512 wide window.
    p.buttonX = p.panelX + p.panelWidth - 139;
    p.buttonY = 400;
    *out = p;
}

u32 BkContentHostProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Host>(msg, wparam, lparam);
}
void BkContentHostSetSize(FrHandle host, FrSize size) {
    Host* h = Object<Host>(host, BkContentHostProc);
    // Cipher::Place calls this on each tick, so an unchanged size returns early. The sized flag
    // lets the first call through even when the size equals the initial zeros.
    if (!h || (h->sized && h->size.width == size.width && h->size.height == size.height))
        return;
    h->size = size;
    h->sized = true;
    if (const FrHandle c = FrFrameGetChild(host, 0))
        FrFrameSetRect(c, {0, 0}, size);
}
FrHandle BkContentHostGet(FrHandle host) { return Valid(host) ? FrFrameGetChild(host, 0) : 0; }

u32 BkCipherProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Cipher>(msg, wparam, lparam);
}
u32 BkCipherPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<CipherPage>(msg, wparam, lparam);
}
u32 BkCipherListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<CipherList>(msg, wparam, lparam);
}
u32 BkCipherReaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Reader>(msg, wparam, lparam);
}

u32 BkCipherGetState(FrHandle layout, BkCipherState* out) {
    // The procedure must be the one that owns the Cipher instance. For a frame of another kind the
    // result is 0 and out is left untouched.
    const Cipher* c = Object<Cipher>(layout, BkCipherProc);
    if (!c)
        return 0;
    *out = {c->open, c->selectedItem, c->shownPage, c->motion};
    return 1;
}
