// The character action button and its menu.
#include "Ui/Game/GmCharAction.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

// Runs a check button that opens a list of entries beneath it and reports the chosen one to its
// parent. GmCharActionButtonProc keeps a Button per frame; a left press either destroys the open
// menu or calls Build, which adds one GmCharActionEntryProc item per bit set in the mask. A choice
// arrives in two ways: an entry's own mouse-up comes back through the list as a note, or a drag
// from the button ends over an entry that EntryUnder finds. Both paths end in Choose. Highlighting
// runs the other way, from the button to the entry.
constexpr u32 kButtonStyle = CTL_BTN_CHECK | CTL_BTN_CLICK_ON_PRESS | CTL_BTN_FACE;
constexpr u32 kMenuStyle = 0x1028;
constexpr u32 kTextStyle = 0x8280;
constexpr u32 kTextFlags = 16;
// Five entries give (1 << 5) - 1 = 0x1F, so mask bits from 5 up do not count when deciding whether
// there is anything to offer.
constexpr u32 kAllEntries = (1u << GM_CHAR_ACTION_ENTRIES) - 1;
constexpr u32 kNameUnits = 20;  // with the terminator
constexpr u32 kHighlightLayer = 5;
constexpr u32 kColourNormal = 0xFFF0F0F0u, kColourHighlighted = 0xFFFFEAB8u;
constexpr u32 kTexts[GM_CHAR_ACTION_ENTRIES] = {443, 439, 440, 441, 442};
constexpr float kMenuOffer = 4096;

struct Button {
    // GM_CHAR_ACTION_NONE equals the number of entries, so the test "< GM_CHAR_ACTION_ENTRIES"
    // rejects it without a separate case.
    u32 selected = GM_CHAR_ACTION_NONE;
    u32 mask = 0;
    FrPoint press{0, 0};
    // Set by the first move far enough from press and cleared by the next left press. While it is
    // set, the distance is not tested again, so returning near the start does not end the drag.
    bool dragging = false;
    // A copy, because the menu is built on a later press, when the creation parameter may be gone.
    // It holds at most 19 characters and the terminator.
    char16_t name[kNameUnits] = {};
};

// A menu being destroyed is gone already.
FrHandle Menu(FrHandle button) {
    const FrHandle menu = FrFrameGetChild(button, GM_CHAR_ACTION_MENU);
    return menu && !FrFrameIsClosing(menu) ? menu : 0;
}

// The menu hangs below the button, its top edge on the button's bottom
// edge, at its measured size (which follows its texts).
void PlaceMenu(FrHandle frame) {
    const FrHandle menu = Menu(frame);
    if (!menu)
        return;
    FrSize size{};
    FrFrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    FrRect m{};
    FrFrameGetMargins(&m, frame);
    // Example: height 24, top margin 2, left margin 3 and a measured menu of 100 x 60 give below =
    // 22 and the block values -3, 82, 97, 22, which span 100 across and 60 down.
    const float below = size.height - m.top;  // from the client's top edge
    // Anchored on one side only, the block's far values are edges: the
    // measured size gives them (the button is far narrower than its texts).
    FrSize want{};
    FrFrameMeasure(&want, menu, FrSize{kMenuOffer, kMenuOffer});
    const FrLayoutBlock at{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, -m.left, below + want.height, want.width - m.left, below};
    FrFrameSetLayout(menu, &at);
}

void Build(FrHandle frame, Button* b) {
    if (!(b->mask & kAllEntries))
        return;
    const FrHandle menu = FrFrameCreate(frame, kMenuStyle, GM_CHAR_ACTION_MENU, CtlFrameListProc, 0, nullptr);
    if (!menu || !FrFrameIsValid(frame))
        return;
    FrFramePushProc(menu, UiCtlTipProc, 0);
    for (u32 i = 0; i < GM_CHAR_ACTION_ENTRIES && FrFrameIsValid(menu); ++i) {
        if (!(b->mask & (1u << i)))
            continue;
        // This record lasts for one pass of the loop. GmCharActionEntryProc reads it in its attach
        // and keeps no pointer to it.
        const GmCharActionEntryParam entry{i, b->name};
        // The item id is the entry index, not its position in the list: a mask of 0x12 gives two
        // items with ids 1 and 4. Click notes and EntryUnder can therefore hand the id on
        // unchanged.
        const CtlFrameListItem item{0, i, GmCharActionEntryProc, FrParam(&entry)};
        CtlFrameListAddItem(menu, &item);
    }
    b->selected = GM_CHAR_ACTION_NONE;
    if (!FrFrameIsValid(frame))
        return;
    // Placed only after the items are in, since the position depends on the menu's measured size.
    PlaceMenu(frame);
    FrFrameUpdateLayout(frame);
}

// The entry under a point of the button's frame (as mouse messages give
// it, from the frame's lower-left corner), or none.
u32 EntryUnder(FrHandle frame, FrPoint at) {
    const FrHandle menu = Menu(frame);
    if (!menu)
        return GM_CHAR_ACTION_NONE;
    FrRect m{};
    FrFrameGetMargins(&m, frame);
    FrPoint p{};
    // Taking off the margins turns frame coordinates into client coordinates before the
    // conversion: x = 10 with a left margin of 3 becomes 7.
    FrFramePointToFrame(&p, frame, FrPoint{at.x - m.left, at.y - m.bottom}, menu);
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListGetRelative(menu, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(item, &pos, &size, nullptr, nullptr);
        // The far edges are excluded, so a point on the border of two adjoining entries belongs to
        // one of them: an item at y 20 with height 18 covers 20 up to but not including 38.
        if (p.x >= pos.x && p.x < pos.x + size.width && p.y >= pos.y && p.y < pos.y + size.height)
            return id;
        // The id is both the search key and an output, hence the copy. Clearing item ends the loop
        // unless the call finds a further one.
        const u32 from = id;
        item = 0;
        CtlFrameListGetRelative(menu, CTL_FRAMELIST_AFTER, from, &item, &id);
    }
    return GM_CHAR_ACTION_NONE;
}

// The old entry is switched off before the new one is switched on. Passing GM_CHAR_ACTION_NONE
// only switches off, which is what happens when a drag leaves the entries.
void Highlight(FrHandle frame, Button* b, u32 entry) {
    const FrHandle menu = Menu(frame);
    if (menu && b->selected < GM_CHAR_ACTION_ENTRIES)
        if (const FrHandle old = CtlFrameListGetItem(menu, b->selected))
            FrFrameSend(old, GM_CHAR_ACTION_MSG_HIGHLIGHT, 0, 0);
    if (menu && entry < GM_CHAR_ACTION_ENTRIES)
        if (const FrHandle now = CtlFrameListGetItem(menu, entry))
            FrFrameSend(now, GM_CHAR_ACTION_MSG_HIGHLIGHT, 1, 0);
    b->selected = entry;
}

// The parent may destroy the button while it handles this, so a caller must check the frame before
// using it again.
void Choose(FrHandle frame, u32 entry) {
    FrFrameNotifyParent(frame, GM_CHAR_ACTION_CHOSEN, entry, 0);
}

struct Entry {
    bool highlighted = false;
};

void SetHighlight(FrHandle frame, Entry* e, bool on) {
    e->highlighted = on;
    if (const FrHandle text = FrFrameGetChild(frame, 0)) {
        // The colour is passed by the address of a local, so the text control has to read it
        // during the send.
        const u32 colour = on ? kColourHighlighted : kColourNormal;
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }
    if (FrFrameIsValid(frame))
        FrFrameInvalidateLayers(frame, 1u << kHighlightLayer);
}

}  // namespace

// Where the assertion does not stop the program, a bad index falls back to the first entry's text:
// 1 gives 439, 5 gives 443.
u32 GmCharActionEntryText(u32 index) {
    ASSERT_MSG(index < GM_CHAR_ACTION_ENTRIES, "GmCharAction: no such entry");
    return index < GM_CHAR_ACTION_ENTRIES ? kTexts[index] : kTexts[0];
}

u32 GmCharActionButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        const auto* p = reinterpret_cast<const GmCharActionParam*>(q->param);
        q->baseParam = 0;  // the button has no label of its own
        *q->style |= kButtonStyle;
        // With no entry to offer the button starts disabled, matching Build, which refuses to open
        // a menu for such a mask.
        if (!p || !(p->mask & kAllEntries))
            *q->style |= FR_STYLE_DISABLED;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: break;
    }
    // The skinned button sees every message first.
    const u32 r = CtlPassOn(msg, wparam, lparam);
    // Passing the message on can destroy the frame, so the instance is read only after this test.
    if (!msg->instance || !FrFrameIsValid(frame))
        return r;
    auto* b = static_cast<Button*>(*msg->instance);
    switch (msg->id) {
    case FR_MSG_ATTACH:
        if (!b) {
            b = new Button;
            const auto* p = reinterpret_cast<const GmCharActionParam*>(*reinterpret_cast<const FrParam*>(wparam));
            if (p) {
                b->mask = p->mask;
                if (p->name)
                    StrCopyW(b->name, p->name, kNameUnits);
            }
            *msg->instance = b;
        }
        break;
    case FR_MSG_DETACH:
        delete b;
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!b || !m || m->button != 0)
            break;
        // Each left press toggles the menu. One that is already closing counts as absent, so a
        // press then builds a new one.
        if (const FrHandle menu = Menu(frame))
            FrFrameDestroy(menu);
        else
            Build(frame, b);
        if (FrFrameIsValid(frame)) {
            b->press = FrPoint{m->x, m->y};
            b->dragging = false;
        }
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // An open menu is required, so a press that has just closed it cannot start a drag.
        if (!b || !m || !(m->held & FR_MOUSE_LEFT) || !Menu(frame))
            break;
        // A small movement is still a click: 3 and 2 units away is about 3.6 and ignored, 3 and 3
        // is about 4.2 and starts the drag.
        if (!b->dragging && std::hypot(m->x - b->press.x, m->y - b->press.y) < float(GM_CHAR_ACTION_DRAG_UNITS))
            break;
        Highlight(frame, b, EntryUnder(frame, FrPoint{m->x, m->y}));
        b->dragging = true;
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Without a drag the release chooses nothing, and the menu stays open for a click on an
        // entry.
        if (!b || !m || m->button != 0 || !b->dragging)
            break;
        const u32 entry = EntryUnder(frame, FrPoint{m->x, m->y});
        if (entry < GM_CHAR_ACTION_ENTRIES)
            Choose(frame, entry);
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->senderId != GM_CHAR_ACTION_MENU)
            break;
        // The check mark is cleared here rather than where the menu is destroyed, so it follows
        // the menu whichever way that goes.
        if (n->code == FR_NOTIFY_DESTROYED) {
            FrFrameSend(frame, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        } else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            // The list wraps an entry's notification in a note: code is what the entry sent, id is
            // the item it came from.
            if (note->code != CTL_BTN_CLICKED || note->id >= GM_CHAR_ACTION_ENTRIES)
                break;
            const u32 entry = note->id;
            Choose(frame, entry);
            // The parent was told first and may have removed the button or the menu, so both are
            // looked up afresh.
            if (FrFrameIsValid(frame))
                if (const FrHandle menu = Menu(frame))
                    FrFrameDestroy(menu);
        }
        break;
    }
    case FR_MSG_RESIZED: PlaceMenu(frame); break;
    default: break;
    }
    return r;
}

u32 GmCharActionEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    default: break;
    }
    auto* e = msg->instance ? static_cast<Entry*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const auto* p = reinterpret_cast<const GmCharActionEntryParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->index < GM_CHAR_ACTION_ENTRIES, "GmCharAction: no such entry");
        if (!e) {
            e = new Entry;
            *msg->instance = e;
        }
        // A bad index leaves the entry without a text child; the highlight and measure code below
        // allow for that.
        if (!p || p->index >= GM_CHAR_ACTION_ENTRIES)
            break;
        const TextWord* text = TextEncodeIdArgs(kTexts[p->index], {TextArgStr(7, p->name ? p->name : u"")});
        const FrHandle child = FrFrameCreate(frame, kTextStyle, 0, CtlTextProc, FrParam(text), nullptr);
        if (child && FrFrameIsValid(child)) {
            FrFrameSend(child, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
            const u32 colour = kColourNormal;
            FrFrameSend(child, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        }
        return 0;
    }
    case FR_MSG_DETACH: {
        // The other procs see the detach while the Entry still exists; it is freed only
        // afterwards.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        delete e;
        *msg->instance = nullptr;
        return r;
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & (1u << kHighlightLayer)))
            UiArtDrawHighlight(frame, p->frame, kHighlightLayer, e && e->highlighted, 0, nullptr);
        break;
    }
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{1, 2, 1, 0};  // left, bottom, right, top
        return 0;
    // Mouse hover and the button's drag message set the same state, so the later of the two wins.
    case FR_MSG_HOVER:
    case GM_CHAR_ACTION_MSG_HIGHLIGHT:
        if (e)
            SetHighlight(frame, e, wparam != 0);
        return 0;
    case FR_MSG_MOUSE_UP: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // The entry tracks no press of its own: a left release delivered to it counts as the
        // click.
        if (m && m->button == 0)
            FrFrameNotifyParent(frame, CTL_BTN_CLICKED, 0, 0);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The text child's size becomes the entry's size. Without a text child the record is left
        // as it came.
        if (const FrHandle text = FrFrameGetChild(frame, 0); text && m && m->wanted)
            FrFrameMeasure(m->wanted, text, FrSize{m->offeredWidth, m->offeredHeight});
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
