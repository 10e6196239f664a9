/*
 * Builds an options page that edits the placements of the game view's windows. On attach the page
 * asks for the windows by broadcast, snapshots each placement, and creates its buttons, a
 * scrolling list of check boxes and one handle per window. Edits go straight to the stored
 * placements; the page and its list both subscribe to placement events and refresh their buttons
 * and boxes from those. Undo writes the snapshots back, while restore resets the listed placements
 * to their defaults. Detach ends the handles by broadcast, since they live under the windows'
 * parent and not under the page.
 */
#include "Ui/Dialogs/DlgCustomize.h"

#include <algorithm>
#include <new>

#include "App/PrApi.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Dialogs/UiCtlPlace.h"

namespace {

constexpr u32 kButtonStyle = 0x8100;
constexpr u32 kLabelStyle = 0x100;
constexpr u32 kViewStyle = 0x8000;
constexpr u32 kBoxStyle = 0x2300;
constexpr u32 kHandleStyle = 0x1;  // hidden until the page is current
constexpr u32 kTopFont = 8;
constexpr u32 kBoxText = 8;
constexpr float kColumn = 210.0f;
constexpr float kButtonWidth = 140.0f;
constexpr u32 kFirstChild = 1, kNextChild = 5;  // in child order

// One window of the game view. The saved placement is the one read when the page was built; it
// stays unchanged afterwards, because undo and the change test both rely on it.
struct Item {
    u32 childId;
    u32 placement;
    PrPlacement saved;
};

struct Page {
    i32 firstHandle = -1;
    TArray<Item> items;
    FrHandle frame = 0;
};

// The page exists from attach to detach; a message that needs it outside that span is fatal.
Page* Get(const FrMessage* msg) {
    if (!msg->instance || !*msg->instance)
        AssertFatal("missing controller", "DlgCustomize", 1);
    return static_cast<Page*>(*msg->instance);
}

FrParam CreationParam(FrParam wparam) {
    return *reinterpret_cast<const FrParam*>(wparam);
}

bool AnyNotDefault(const Page* p) {
    for (u32 i = 0; i < p->items.Count(); ++i)
        if (!PrIsPlacementDefault(p->items[i].placement))
            return true;
    return false;
}

// Compares values and keeps no dirty flag, so moving a window back to where it was counts as no
// change.
bool AnyChanged(const Page* p) {
    for (u32 i = 0; i < p->items.Count(); ++i) {
        PrPlacement now;
        PrGetPlacement(p->items[i].placement, &now);
        if (!PrPlacementsEqual(&now, &p->items[i].saved))
            return true;
    }
    return false;
}

void UpdateButtons(const Page* p) {
    FrFrameEnable(FrFrameGetChild(p->frame, DLG_CUSTOMIZE_RESTORE), AnyNotDefault(p));
    FrFrameEnable(FrFrameGetChild(p->frame, DLG_CUSTOMIZE_UNDO), AnyChanged(p));
}

// The window list lives on this stack frame and is lent to the children by pointer. They must take
// what they need while being created, as BuildList does, and must not keep the pointer.
void Build(Page* p) {
    const FrHandle self = p->frame;
    DlgCustomizeWindowList list{};
    FrMsgBroadcast(DLG_CUSTOMIZE_ASK_WINDOWS, 0, FrParam(&list));

    FrFrameCreate(self, kButtonStyle, DLG_CUSTOMIZE_RESTORE, UiCtlBtnProc, FrParam(TextEncodeId(41930)),
                  nullptr);
    const FrHandle undo = FrFrameCreate(self, kButtonStyle, DLG_CUSTOMIZE_UNDO, UiCtlBtnProc,
                                        FrParam(TextEncodeId(41982)), nullptr);
    FrFrameCreate(self, kLabelStyle, DLG_CUSTOMIZE_LABEL1, CtlTextProc, FrParam(TextEncodeId(758)), nullptr);
    FrFrameCreate(self, kLabelStyle, DLG_CUSTOMIZE_LABEL2, CtlTextProc, FrParam(TextEncodeId(760)), nullptr);
    const FrHandle top = FrFrameCreate(self, kLabelStyle, DLG_CUSTOMIZE_TOP_TEXT, CtlTextProc,
                                       FrParam(TextEncodeId(38704)), nullptr);
    FrFrameSetFont(top, kTopFont);
    // The snapshots are taken further down, so there is nothing to undo yet.
    FrFrameEnable(undo, 0);

    const CtlViewContent content{0, DlgCustomizeListProc, FrParam(&list)};
    const FrHandle view = FrFrameCreate(self, kViewStyle, DLG_CUSTOMIZE_LIST, UiCtlViewProc,
                                        FrParam(&content), nullptr);
    FrFramePushProc(view, UiCtlBackgroundProc, 0);

    p->firstHandle = i32(list.firstFreeId);
    for (u32 k = 0; k < list.count; ++k) {
        // The snapshot is read before the handles exist, so whatever a handle does to a placement
        // later shows up as a change.
        Item item{list.childIds[k], list.placements[k], {}};
        PrGetPlacement(item.placement, &item.saved);
        p->items.Push(item);
    }
    for (u32 k = 0; k < p->items.Count(); ++k) {
        const UiCtlPlaceParam param{p->items[k].childId, p->items[k].placement};
        // Handle ids run on from the first free one: with 40 free and three windows they are 40,
        // 41 and 42. Their parent is the windows' parent, so the page's own destruction does not
        // remove them.
        FrFrameCreate(list.root, kHandleStyle, list.firstFreeId + k, UiCtlPlaceProc, FrParam(&param),
                      nullptr);
    }
    if (!AnyNotDefault(p))
        FrFrameEnable(FrFrameGetChild(self, DLG_CUSTOMIZE_RESTORE), 0);
    FrFrameSubscribe(self, PR_EVENT_PLACEMENT);
}

void Layout(const Page* p, FrParam wparam) {
    const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
    // Without a client area there is nothing to divide.
    if (s->clientWidth == 0.0f || s->clientHeight == 0.0f)
        return;
    const FrHandle self = p->frame;
    const float f = FrFrameGetFontHeight(self);
    FrRect r{0, 0, s->clientWidth, s->clientHeight};
    if (const FrHandle top = FrFrameGetChild(self, DLG_CUSTOMIZE_TOP_TEXT))
        MarginsPlace(top, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
    MarginsInsetRect(MARGINS_TOP, &r, f / 2);
    FrRect list = r;
    FrRect col = r;
    // The right column holds the labels and buttons, and the list gets the rest. At a client width
    // of 600 the split is at 390; with a font height of 16 the list ends at 382 and the column
    // starts at 398. At 210 or less the column takes the full width and no room is left for the
    // list.
    col.left = std::max(r.left, r.right - kColumn);
    const float split = col.left;
    MarginsInsetRect(MARGINS_LEFT, &col, f / 2);
    constexpr u32 kLabel = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT;
    constexpr u32 kButton = MARGINS_TOP | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT;
    if (const FrHandle c = FrFrameGetChild(self, DLG_CUSTOMIZE_LABEL1))
        MarginsPlace(c, kLabel, &col, nullptr);
    MarginsInsetRect(MARGINS_TOP, &col, f);
    if (const FrHandle c = FrFrameGetChild(self, DLG_CUSTOMIZE_LABEL2))
        MarginsPlace(c, kLabel, &col, nullptr);
    MarginsInsetRect(MARGINS_TOP, &col, f);
    // Each placement consumes its height from the column, so the order of these ids is the order
    // of the buttons from top to bottom.
    for (u32 id : {DLG_CUSTOMIZE_RESTORE, DLG_CUSTOMIZE_UNDO}) {
        MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
        if (const FrHandle c = FrFrameGetChild(self, id))
            MarginsPlace(c, kButton, &col, &spec);
    }
    list.right = split;
    MarginsInsetRect(MARGINS_RIGHT, &list, f / 2);
    if (const FrHandle c = FrFrameGetChild(self, DLG_CUSTOMIZE_LIST))
        MarginsPlace(c, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &list, nullptr);
}

bool Listed(const Page* p, u32 placement) {
    for (u32 i = 0; i < p->items.Count(); ++i)
        if (p->items[i].placement == placement)
            return true;
    return false;
}

void BuildList(FrHandle self, const DlgCustomizeWindowList* list) {
    if (!list)
        AssertFatal("list without windows", "DlgCustomize", 2);
    for (u32 k = 0; k < list->count; ++k) {
        const FrHandle window = FrFrameGetChild(list->root, list->childIds[k]);
        // A window that does not exist or has flag bit 0 gets no box. It is still among the page's
        // items, so restore and undo cover it too.
        if (!window || (list->flags[k] & 1))
            continue;
        // The placement number doubles as the box's child id. That lets a click or a placement
        // event find its counterpart without a table, and it is why a placement listed twice is
        // fatal.
        const u32 id = list->placements[k];
        if (FrFrameGetChild(self, id))
            AssertFatal("placement listed twice", "DlgCustomize", 3);
        const char16_t* title = FrFrameGetTitle(window);
        // A window without a title gets a box without text.
        const TextWord* text =
            title && *title ? TextEncodeIdArgs(kBoxText, {TextArgStr(TEXT_ARG_STR_FIRST, title)}) : nullptr;
        const FrHandle box = FrFrameCreate(self, kBoxStyle, id, UiCtlBtnProc, FrParam(text), nullptr);
        if (PrIsPlacementSet(id))
            FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, 1, 0);
    }
    FrFrameSubscribe(self, PR_EVENT_PLACEMENT);
}

}  // namespace

u32 DlgCustomizeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        if (*msg->instance)
            AssertFatal("second controller", "DlgCustomize", 4);
        // Raw memory plus placement new, so detach has to run the destructor by hand, which
        // releases the item array, and then free the block.
        auto* p = new (MemAlloc(sizeof(Page), 0, "DlgCustomize", 5)) Page();
        *msg->instance = p;
        p->frame = msg->frame;
        Build(p);
        return 0;
    }
    case FR_MSG_DETACH: {
        Page* p = Get(msg);
        // Sent while the page is still whole, so a message that comes back during the broadcast
        // still finds its controller.
        FrMsgBroadcast(UI_PLACE_END, 0, 0);
        *msg->instance = nullptr;
        p->~Page();
        MemFree(p);
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        Page* p = Get(msg);
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Child ids are unique only under one parent. A check box carries its placement number,
        // which may equal a button's id, so clicks from frames other than direct children are
        // ignored.
        if (FrFrameGetParent(n->sender) != msg->frame || n->code != CTL_BTN_CLICKED)
            return 0;
        if (n->senderId == DLG_CUSTOMIZE_RESTORE) {
            // Counting down to 1 and indexing with i - 1 keeps the unsigned counter from wrapping,
            // also when the list is empty.
            for (u32 i = p->items.Count(); i > 0; --i)
                PrResetPlacement(p->items[i - 1].placement);
            // The clicked button has nothing left to do and is disabled at once; the other one
            // follows from the placement events.
            FrFrameEnable(n->sender, 0);
        } else if (n->senderId == DLG_CUSTOMIZE_UNDO) {
            for (u32 i = 0; i < p->items.Count(); ++i)
                PrSetPlacement(p->items[i].placement, &p->items[i].saved);
            FrFrameEnable(n->sender, 0);
        }
        return 0;
    }
    case FR_MSG_RESIZED:
        Layout(Get(msg), wparam);
        return 0;
    case PR_EVENT_PLACEMENT: {
        Page* p = Get(msg);
        const auto* e = reinterpret_cast<const PrPlacementEvent*>(wparam);
        // Events may concern placements that are not on this page; those cannot change either
        // button.
        if (e && Listed(p, e->index))
            UpdateButtons(p);
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

u32 DlgCustomizeListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle self = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        BuildList(self, reinterpret_cast<const DlgCustomizeWindowList*>(CreationParam(wparam)));
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (FrFrameGetParent(n->sender) != self)
            return 0;
        // The sender's id is the placement number given to the box in BuildList. Other
        // notification codes are ignored.
        if (n->code == CTL_BTN_CHECKED)
            PrSetPlacementShown(n->senderId, true);
        else if (n->code == CTL_BTN_UNCHECKED)
            PrSetPlacementShown(n->senderId, false);
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        // Rows are stacked from the top edge down, with y as the lower edge of each row. Two rows
        // of 20 in a client height of 100 land at 80 and 60.
        float y = s->clientHeight;
        for (FrHandle c = FrFrameGetRelative(self, kFirstChild, 0); c; c = FrFrameGetRelative(self, kNextChild, c)) {
            FrSize m{0, 0};
            FrFrameMeasure(&m, c, {s->clientWidth, 0});
            y -= m.height;
            FrFrameSetRect(c, {0, y}, m);
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The wanted size is the widest row by the sum of the heights: rows of 120 by 20 and 150
        // by 20 ask for 150 by 40.
        FrSize want{0, 0};
        for (FrHandle c = FrFrameGetRelative(self, kFirstChild, 0); c; c = FrFrameGetRelative(self, kNextChild, c)) {
            FrSize s{0, 0};
            FrFrameMeasure(&s, c, {0, 0});
            want.width = std::max(want.width, s.width);
            want.height += s.height;
        }
        *m->wanted = want;
        return 0;
    }
    case PR_EVENT_PLACEMENT: {
        const auto* e = reinterpret_cast<const PrPlacementEvent*>(wparam);
        // Keeps the box in step when the placement is changed elsewhere, for example by restore or
        // undo. An event without a placement leaves the box alone, and a window without a box is
        // skipped.
        if (e && e->placement)
            if (const FrHandle box = FrFrameGetChild(self, e->index))
                FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, e->placement->flags & PR_PLACEMENT_SHOWN, 0);
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
