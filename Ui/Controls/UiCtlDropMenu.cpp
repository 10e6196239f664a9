/*
 * Implements a button that drops a list of entries, and the standard entry with icon and text. The
 * popup exists only while the menu is open: the button's notification makes the menu create it,
 * the menu then asks its parent to fill it, and a clicked entry travels through the list back to
 * the menu, which destroys the popup and reports the entry's value. Frame user data carries the
 * shared state: on the button a flag to ignore the next opening, on the popup the next entry id,
 * on an entry its value. Two helper functions supply the matching halves for button classes and
 * for owners of a menu.
 */
#include "Ui/Controls/UiCtlDropMenu.h"

#include <algorithm>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr u32 kButton = 0, kPopup = 1;
constexpr u32 kPopupAnchor = FR_ANCHOR_LEFT | FR_ANCHOR_TOP;

// On attach wparam points to the creation parameter, not to the record itself, hence the extra
// step.
FrParam CreationParam(FrParam wparam) {
    return *reinterpret_cast<const FrParam*>(wparam);
}

// Whether this child exists is the menu's open state; no separate flag is kept that could disagree
// with it.
FrHandle Popup(FrHandle menu) {
    return FrFrameGetChild(menu, kPopup);
}

// Entries live in the popup, so adding one to a closed menu is fatal. The usual moment to add is
// while handling UI_DROPMENU_OPENED.
FrHandle RequirePopup(FrHandle menu) {
    const FrHandle popup = Popup(menu);
    ASSERT_MSG(popup, "drop menu without its popup");
    return popup;
}

void Open(FrHandle menu) {
    ASSERT_MSG(!Popup(menu), "drop menu opened twice");
    const FrHandle popup =
        FrFrameCreate(menu, UI_DROPMENU_POPUP_STYLE, kPopup, CtlFrameListProc, 0, nullptr);
    // Creating a frame runs its handlers, which may destroy the popup or the menu itself.
    if (!FrFrameIsValid(menu) || !FrFrameIsValid(popup))
        return;
    FrFramePushProc(popup, UiCtlTipProc, 0);
    // Left and top anchored, hanging from the menu's bottom edge: at the
    // top it would cover the button whose next click closes it.
    FrSize size{};
    FrFrameGetGeometry(menu, nullptr, &size, nullptr, nullptr);
    FrRect m{};
    FrFrameGetMargins(&m, menu);
    // The offset is the menu's height without its margins: 30 high with 2 at the top and bottom
    // gives 26.
    const float below = size.height - m.bottom - m.top;
    const FrLayoutBlock at{kPopupAnchor, 0, below, 0, below};
    FrFrameSetLayout(popup, &at);
    // Comes last, because the parent adds its entries while handling it and needs the popup in
    // place.
    FrFrameNotifyParent(menu, UI_DROPMENU_OPENED, 0, 0);
}

FrHandle AddEntry(FrHandle menu, FrMsgProc proc, FrParam param, FrParam value) {
    const FrHandle popup = RequirePopup(menu);
    const u32 id = FrFrameGetUserData(popup);  // entries numbered in order
    // The counter moves on before the entry is created, so an entry added from within that
    // creation gets an id of its own.
    FrFrameSetUserData(popup, id + 1);
    const CtlFrameListItem item{0, id, proc, param};
    const FrHandle entry = CtlFrameListAddItem(popup, &item);
    if (entry && FrFrameIsValid(entry))
        FrFrameSetUserData(entry, u32(value));
    // The value is kept in 32 bits; higher bits of a wider parameter are lost. The returned handle
    // may be 0 or no longer valid, so callers test it.
    return entry;
}

// The popup's destruction began: the click that closed it must not open
// it again, so the button stays deaf to it until the next picture.
void OnPopupGone(FrHandle menu) {
    const FrHandle button = FrFrameGetChild(menu, kButton);
    // A menu that is itself closing needs no button made ready again.
    if (!button || FrFrameIsClosing(menu))
        return;
    FrFrameSetUserData(button, 1);
    FrFrameSubscribe(menu, FR_MSG_RENDER);
    // Resets the button's own open state; otherwise its next press would count as a request to
    // close.
    FrFrameSend(button, UI_MENUBTN_MSG_CLOSED, 0, 0);
}

}  // namespace

u32 UiCtlDropMenuProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* b = reinterpret_cast<const UiDropMenuButton*>(CreationParam(wparam));
        ASSERT_MSG(b && b->proc, "drop menu without its button");
        // Copied before the message is passed on, so the button's creation does not depend on the
        // caller's record surviving those handlers.
        const UiDropMenuButton button = *b;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, FR_STYLE_FILL_PARENT, kButton, button.proc, button.param, nullptr);
        return r;
    }
    case FR_MSG_RENDER:
        // Ends the deaf period begun in OnPopupGone. The subscription serves for one picture and
        // is dropped at once.
        if (const FrHandle button = FrFrameGetChild(frame, kButton))
            FrFrameSetUserData(button, 0);
        FrFrameUnsubscribe(frame, FR_MSG_RENDER);
        break;
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle button = FrFrameGetChild(frame, kButton);
        if (n->sender == button && button) {
            if (n->code == UI_MENUBTN_OPEN) {
                // The press that closed the popup reaches the button afterwards: the button,
                // already reset, flips to open and asks for a popup. Answering with CLOSED flips
                // it back, so one click closes the menu and the next one opens it.
                if (FrFrameGetUserData(button))
                    FrFrameSend(button, UI_MENUBTN_MSG_CLOSED, 0, 0);
                else
                    Open(frame);
                return 0;
            }
            if (n->code == UI_MENUBTN_CLOSE) {
                if (const FrHandle popup = Popup(frame))
                    FrFrameDestroy(popup);
                return 0;
            }
            break;
        }
        if (n->senderId == kPopup && n->sender != button) {
            if (n->code == FR_NOTIFY_DESTROYED) {
                OnPopupGone(frame);
                // Passed on as well, so the next procedure also learns of the destruction.
                break;
            }
            if (n->code == CTL_FRAMELIST_ITEM_NOTE) {
                // The list wraps an entry's notification in its own: the outer code says that an
                // item spoke, the inner one what it said.
                auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                if (note && note->code == UI_DROPENTRY_CHOSEN) {
                    // Read first, because the entry goes away with the popup. The popup is
                    // destroyed before the parent hears of the choice, and that destruction may
                    // take the menu along, hence the test.
                    const FrParam value = FrFrameGetUserData(note->item);
                    FrFrameDestroy(n->sender);
                    if (FrFrameIsValid(frame))
                        FrFrameNotifyParent(frame, UI_DROPMENU_CHOSEN, value, 0);
                    return 0;
                }
            }
        }
        break;
    }
    case FR_MSG_ENABLE: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        // Only disabling closes an open popup; enabling leaves it alone.
        if (const FrHandle popup = wparam ? 0 : Popup(frame))
            FrFrameDestroy(popup);
        if (const FrHandle button = FrFrameGetChild(frame, kButton))
            FrFrameEnable(button, wparam ? 1 : 0);
        return r;
    }
    case UI_DROPMENU_MSG_ADD:
    case UI_DROPMENU_MSG_ADD_DISABLED: {
        const auto* a = reinterpret_cast<const UiDropMenuAdd*>(wparam);
        ASSERT(a);
        // Without a class of its own the entry uses the standard one, and then param must point to
        // a UiDropMenuEntry, since that class asserts its record.
        const FrHandle entry =
            AddEntry(frame, a->proc ? a->proc : UiCtlDropMenuEntryProc, a->param, a->value);
        if (entry && FrFrameIsValid(entry) && msg->id == UI_DROPMENU_MSG_ADD_DISABLED)
            FrFrameEnable(entry, 0);
        if (lparam)
            *reinterpret_cast<FrHandle*>(lparam) = entry;
        return 0;
    }
    case UI_DROPMENU_MSG_ADD_SEPARATOR: {
        // Here wparam is the procedure itself, not a record. A separator takes an id from the same
        // numbering and has the value 0.
        const auto proc = reinterpret_cast<FrMsgProc>(wparam);
        const FrHandle entry = AddEntry(frame, proc ? proc : UiCtlDividerProc, 0, 0);
        if (lparam)
            *reinterpret_cast<FrHandle*>(lparam) = entry;
        return 0;
    }
    case UI_DROPMENU_MSG_GET_BUTTON:
        *reinterpret_cast<FrHandle*>(wparam) = FrFrameGetChild(frame, kButton);
        return 0;
    case UI_DROPMENU_MSG_CLEAR:
        // Restarts the numbering and then announces the opening again, so the parent refills the
        // list. On a closed menu this does nothing.
        if (const FrHandle popup = Popup(frame)) {
            FrFrameSend(popup, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
            FrFrameSetUserData(popup, 0);
            if (FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, UI_DROPMENU_OPENED, 0, 0);
        }
        return 0;
    case UI_DROPMENU_MSG_BUTTON_VALUE:
        if (const FrHandle button = FrFrameGetChild(frame, kButton))
            FrFrameSend(button, UI_MENUBTN_MSG_VALUE, wparam, 0);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// For the button's class to call first: true means the message is dealt with and *result is the
// answer, false means the class goes on itself. The instance slot holds the open state, so the
// class cannot use it for data of its own.
bool UiDropMenuButtonMessage(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result) {
    *result = 0;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        *result = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameSetMouseMask(msg->frame, FR_MOUSE_LEFT, 0);
        return true;
    case FR_MSG_DETACH:
        *msg->instance = nullptr;
        return false;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || m->button != 0)
            return false;
        // The state flips before the notification goes out, because the menu may answer with
        // CLOSED during that call. Storing it afterwards would overwrite the reset and leave the
        // button open without a popup.
        const bool open = !*msg->instance;
        *msg->instance = reinterpret_cast<void*>(uintptr_t(open));
        FrFrameNotifyParent(msg->frame, open ? UI_MENUBTN_OPEN : UI_MENUBTN_CLOSE, 0, 0);
        return true;
    }
    case UI_MENUBTN_MSG_CLOSED:
        *msg->instance = nullptr;
        return true;
    // Accepted without effect: a button that shows the value has to handle this message before
    // calling here.
    case UI_MENUBTN_MSG_VALUE:
        return true;
    default:
        return false;
    }
}

// For a frame that holds a menu as child o.child; true means handled. The fill callback also runs
// after UI_DROPMENU_MSG_CLEAR, so it may be called more than once during one opening.
bool UiDropMenuOwnerMessage(const FrMessage* msg, FrParam wparam, const UiDropMenuOwner& o, u32* result) {
    *result = 0;
    const FrHandle frame = msg->frame;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // An id is unique only among siblings, so the parent is compared too; a deeper frame with
        // the same id is not taken for the menu.
        if (!n || n->senderId != o.child || FrFrameGetParent(n->sender) != frame)
            return false;
        if (n->code == UI_DROPMENU_OPENED) {
            o.fill(o.owner, n->sender);
            return true;
        }
        if (n->code == UI_DROPMENU_CHOSEN) {
            o.choose(o.owner, u32(n->first));
            return true;
        }
        return false;
    }
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle menu = FrFrameGetChild(frame, o.child);
        if (!m || !m->wanted || !menu)
            return false;
        // The owner reports the menu's wanted size as its own. Without a menu the caller has to
        // measure.
        FrFrameMeasure(m->wanted, menu, FrSize{m->offeredWidth, m->offeredHeight});
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- entry

namespace {

constexpr u32 kIcon = 0, kText = 1;
constexpr u32 kIconStyle = 0x700;
constexpr u32 kTextStyle = 0x28200;
constexpr u32 kTextFormat = 64;

// Disabled takes precedence over hovered, for the text colour and for the icon, which is lit only
// when the entry is both enabled and hovered.
void RefreshLook(FrHandle frame) {
    const bool enabled = FrFrameIsEnabled(frame);
    const bool hovered = FrFrameIsHovered(frame);
    if (const FrHandle text = FrFrameGetChild(frame, kText)) {
        const u32 colour = !enabled  ? UI_DROPENTRY_TEXT_DISABLED
                           : hovered ? UI_DROPENTRY_TEXT_HOVER
                                     : UI_DROPENTRY_TEXT_NORMAL;
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }
    if (!FrFrameIsValid(frame))
        return;
    if (const FrHandle icon = FrFrameGetChild(frame, kIcon))
        FrFrameSend(icon, UI_DROPENTRY_ICON_LIT, (enabled && hovered) ? 1 : 0, 0);
}

// Icon at the left, 4 units, the text in the rest; 2 units in on each side.
void Arrange(FrHandle frame, FrRect r) {
    MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 2);
    // The icon goes first because the text takes what is left of r. Without an icon the gap of 4
    // is dropped and the text starts at the inset.
    if (const FrHandle icon = FrFrameGetChild(frame, kIcon)) {
        MarginsPlace(icon, 0x86, &r, nullptr);
        MarginsInsetRect(MARGINS_LEFT, &r, 4);
    }
    if (const FrHandle text = FrFrameGetChild(frame, kText))
        MarginsPlace(text, 0x60, &r, nullptr);
}

// The same arrangement at the children's own sizes: the text fills what is
// left only when placed.
FrSize Measure(FrHandle frame, FrSize offered) {
    // Starts with the two side insets, 2 + 2. An icon of 16 by 16 and a text of 60 by 14 give 4 +
    // 16 + 4 + 60 = 84 wide and 16 high; of an offered width of 100 the text is offered 76. The
    // clamp keeps a narrow offer from turning negative.
    FrSize size{4, 0};
    if (const FrHandle icon = FrFrameGetChild(frame, kIcon)) {
        FrSize s{};
        FrFrameMeasure(&s, icon, FrSize{0, offered.height});
        size.width += s.width + 4;
        size.height = std::max(size.height, s.height);
    }
    if (const FrHandle text = FrFrameGetChild(frame, kText)) {
        FrSize s{};
        FrFrameMeasure(&s, text, FrSize{std::max(0.0f, offered.width - size.width), 0});
        size.width += s.width;
        size.height = std::max(size.height, s.height);
    }
    return size;
}

}  // namespace

u32 UiCtlDropMenuEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* rec = reinterpret_cast<const UiDropMenuEntry*>(CreationParam(wparam));
        ASSERT_MSG(rec, "drop menu entry without its record");
        // Icon and text are each optional. Every creation may destroy the entry, so its handle is
        // tested before each further step.
        const UiDropMenuEntry e = *rec;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        if (e.iconProc) {
            FrFrameCreate(frame, kIconStyle, kIcon, e.iconProc, e.iconParam, nullptr);
            if (!FrFrameIsValid(frame))
                return r;
        }
        if (e.text) {
            const FrHandle text = FrFrameCreate(frame, kTextStyle, kText, CtlTextProc,
                                                reinterpret_cast<FrParam>(e.text), nullptr);
            if (!FrFrameIsValid(frame))
                return r;
            if (FrFrameIsValid(text))
                FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
        }
        // Brings the new children into line with the entry's present state, which they have not
        // been told yet.
        if (FrFrameIsValid(frame))
            RefreshLook(frame);
        return r;
    }
    case FR_MSG_ENABLE:
    case FR_MSG_HOVER: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame)) {
            RefreshLook(frame);
            FrFrameInvalidateContent(frame);
        }
        return r;
    }
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & 1)
            UiArtDrawHighlight(frame, p->frame, 0, 0, FrFrameIsHovered(frame), nullptr);
        break;
    }
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Counts only when the left button is released over the entry, so dragging off before
        // releasing cancels the choice. The menu destroys the popup during this notification and
        // this entry with it, so the frame must not be used afterwards.
        if (m->button == 0 && m->over) {
            FrFrameNotifyParent(frame, UI_DROPENTRY_CHOSEN, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 2, 0, 2};
        return 0;
    case FR_MSG_RESIZED: {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        // Works in client coordinates, so the vertical margins of 2 are already taken off.
        Arrange(frame, FrRect{0, 0, s->clientWidth, s->clientHeight});
        break;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = Measure(frame, FrSize{m->offeredWidth, m->offeredHeight});
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
