/*
 * Implements a set of small frame controls, each as a message procedure that answers what it cares
 * about and hands the rest to its base through CtlPassOn. The shy text and the toggle box allocate
 * state on attach, keep it in the instance slot and free it on detach; the group header and the
 * tip button keep theirs in child frames looked up by index. Calls that run other handlers can
 * destroy the frame, so FrFrameIsValid is tested before later steps use it. The auto-complete box
 * names the list procedure at the end as its drop-down.
 */
#include "Ui/Controls/UiCtlSmall.h"

#include <algorithm>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr u32 kMouseButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;

// On attach, wparam is the address of the creation parameter and not the parameter itself, so this
// may be used for that message alone.
FrParam CreationParam(FrParam wparam) {
    return *reinterpret_cast<const FrParam*>(wparam);
}

// Counts the frame itself as well as its descendants. Null and stale handles give false before the
// ancestor test sees them.
bool Inside(FrHandle frame, FrHandle h) {
    return h && FrFrameIsValid(h) && (h == frame || FrFrameIsAncestor(frame, h));
}

// ------------------------------------------------------------ group header

constexpr u32 kTitleNormal = 0xFFFFEAB8u;  // bytes 184, 234, 255, 255
constexpr u32 kTitleHover = 0xFFFFF5DFu;   // bytes 223, 245, 255, 255
constexpr u32 kTitleFlags = 16;
constexpr u32 kTitleFont = 8;
constexpr u32 kTitleStyle = 0x28000;

// ------------------------------------------------------------ shy text

constexpr float kShyLow = 0.2f, kShyHigh = 1.0f, kShyIn = 0.2f, kShyOut = 0.6f;

struct Shy {
    // Child index of the watched sibling under the common parent; a negative value watches
    // nothing.
    i32 watched = -1;
    // The last result of ShyUpdate, kept so that a fade starts on a change and not on each hover
    // message.
    bool inside = false;
};

// Dims the text while the pointer is over the watched sibling and brings it back afterwards.
// Moving from the sibling to one of its own children leaves the result true, so no second fade
// starts. With nothing watched, no parent or no such child, the result is false and a dimmed text
// returns to full.
void ShyUpdate(FrHandle frame, Shy* s, FrHandle hover) {
    const FrHandle parent = FrFrameGetParent(frame);
    // The index is looked up afresh on each call, so no handle is held that could go stale when
    // the sibling is destroyed or replaced.
    const FrHandle sibling =
        (s->watched >= 0 && parent) ? FrFrameGetChild(parent, u32(s->watched)) : 0;
    // A text whose watched index is its own does not react to itself.
    const bool now = sibling && sibling != frame && Inside(sibling, hover);
    if (now == s->inside)
        return;
    s->inside = now;
    if (now)
        FrFrameFade(frame, 0, kShyHigh, kShyLow, kShyIn);
    else
        FrFrameFade(frame, 0, kShyLow, kShyHigh, kShyOut);
}

// ------------------------------------------------------------ toggle box

enum : u32 { kToggleHighlight = 1, kToggleChecked = 2 };
constexpr float kToggleMax = 24.0f;

// The state word combines the kToggle bits. The paint value is not interpreted here: it starts as
// the creation parameter and is handed on with paint parts 4 and 5.
struct Toggle {
    u32 state = 0;
    u32 paintValue = 0;
};

// Sets or clears one bit and repaints if the word really changed. The parent is not told, so code
// that sets the box gets no notification back from this step.
void ToggleSet(FrHandle frame, Toggle* t, u32 bit, bool on) {
    const u32 before = t->state;
    t->state = on ? (t->state | bit) : (t->state & ~bit);
    if (t->state != before)
        FrFrameInvalidateContent(frame);
}

// ------------------------------------------------------------ bullet

struct BulletArt {
    HFrameImageList list = nullptr;
};
// One image list serves all bullets: class registration makes it and unregistration closes it, so
// single frames refer to it without owning it.
BulletArt s_bullet;

// ------------------------------------------------------------ auto-complete

constexpr u32 kListArt = 134714;

// The list hangs below its box: its art and margins turn upside down.
bool BelowParent(FrHandle frame) {
    // Compares the middle of the frame with the middle of its parent, with y growing upwards. A
    // list at y -60 and 60 high has its middle at -30; under a box 20 high, whose middle is 10,
    // that counts as below. Equal middles count as not below.
    FrPoint pos{};
    FrSize size{}, parentSize{};
    FrFrameGetGeometry(frame, &pos, &size, &parentSize, nullptr);
    return pos.y + size.height / 2 < parentSize.height / 2;
}

}  // namespace

// ---------------------------------------------------------------- group header

u32 UiCtlGroupHeaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* title = reinterpret_cast<const TextWord*>(CreationParam(wparam));
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        // The check button is child 0 and the title child 1; the other cases find them by these
        // numbers. Creating a child runs its handlers, so the header is tested again after each
        // one.
        const FrHandle check = FrFrameCreate(frame, 0, 0, UiCtlBtnExpandProc, 0, u"CheckOpen");
        if (!FrFrameIsValid(frame))
            return r;
        const FrHandle name = FrFrameCreate(frame, kTitleStyle, 1, CtlTextBtnProc,
                                            reinterpret_cast<FrParam>(title), u"TxtName");
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(name))
            return r;
        // These messages take the address of the value, not the value itself.
        FrFrameSend(name, CTL_TEXTBTN_MSG_SET_NORMAL, reinterpret_cast<FrParam>(&kTitleNormal), 0);
        FrFrameSend(name, CTL_TEXTBTN_MSG_SET_HOVER, reinterpret_cast<FrParam>(&kTitleHover), 0);
        FrFrameSend(name, CTL_TEXTBTN_MSG_SET_FLAGS, reinterpret_cast<FrParam>(&kTitleFlags), 0);
        FrFrameSetFont(name, kTitleFont);
        FrFrameApplyForm(frame, u"UiCtlGroupHeader");
        // An inert title loses the three mouse buttons, so a press on it no longer works the check
        // button, which itself stays usable.
        if (msg->style & UI_GROUP_TITLE_INERT)
            FrFrameSetMouseMask(name, 0, kMouseButtons);
        // Locking hides the check button and disables the title, but both children remain, so the
        // open state can still be read and set by message.
        if (msg->style & UI_GROUP_LOCKED) {
            if (FrFrameIsValid(check))
                FrFrameShow(check, 0);
            FrFrameEnable(name, 0);
        }
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Both the id and the handle must match; a notification from some other frame that carries
        // the same id goes to the base.
        if (n->senderId == 0 && n->sender == FrFrameGetChild(frame, 0)) {
            if (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED) {
                // The parent gets 1 for opened and 0 for closed.
                FrFrameNotifyParent(frame, UI_GROUP_TOGGLED, n->code == CTL_BTN_CHECKED, 0);
                return 0;
            }
        } else if (n->senderId == 1 && n->sender == FrFrameGetChild(frame, 1)) {
            if (n->code == CTL_TEXTBTN_DISPLAYED) {
                FrFrameNotifyParent(frame, UI_GROUP_TITLE_SHOWN, n->first, 0);
                return 0;
            }
            // A press of button 0 on the title is turned into a click on the check button. The
            // header changes no state here: when the check button reports its new state, the
            // branch above passes it to the parent, so both ways of toggling share one path.
            if (n->code == FR_NOTIFY_MOUSE_DOWN && n->first &&
                reinterpret_cast<const FrMouseMsg*>(n->first)->button == 0) {
                if (const FrHandle check = FrFrameGetChild(frame, 0))
                    FrFrameSend(check, CTL_BTN_MSG_CLICK, 0, 0);
                return 0;
            }
        }
        break;
    }
    case UI_GROUP_MSG_IS_OPEN: {
        // The check button holds the open state and the header keeps no copy; without the child
        // the answer is closed.
        const FrHandle check = FrFrameGetChild(frame, 0);
        *reinterpret_cast<u32*>(wparam) = check ? CtlBtnIsChecked(check) : 0;
        return 0;
    }
    case UI_GROUP_MSG_GET_TITLE: {
        auto* out = reinterpret_cast<TArray<char16_t>*>(wparam);
        out->SetCount(0);
        const FrHandle name = FrFrameGetChild(frame, 1);
        const u32 n = name ? CtlTextBtnGetLength(name) : 0;
        // The length leaves out the terminator, so a title of 5 characters needs 6 elements.
        // Without a title child the array still ends up as a valid empty string of one element.
        out->SetCount(n + 1);
        if (name)
            CtlTextBtnGetText(name, out->Ptr(), n + 1);
        else
            (*out)[0] = 0;
        return 0;
    }
    case UI_GROUP_MSG_SET_OPEN:
        if (const FrHandle check = FrFrameGetChild(frame, 0))
            FrFrameSend(check, CTL_BTN_MSG_SET_CHECKED, wparam ? 1 : 0, 0);
        return 0;
    case UI_GROUP_MSG_SET_TITLE:
        if (const FrHandle name = FrFrameGetChild(frame, 1))
            CtlTextBtnSetText(name, reinterpret_cast<const TextWord*>(wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- divider

u32 UiCtlDividerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    const bool caps = msg->style & UI_DIVIDER_CAPS;
    const bool vertical = msg->style & UI_DIVIDER_VERTICAL;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // A divider is mere decoration and gives up the mouse buttons.
        if (FrFrameIsValid(frame))
            FrFrameSetMouseMask(frame, 0, kMouseButtons);
        return r;
    }
    // The order is left, bottom, right, top. A plain horizontal line gets 3 pixels below and 4
    // above, a vertical one 3 on either side. With caps there is no margin, as that variant is 12
    // pixels thick instead of 1.
    case FR_MSG_MARGINS: {
        const float px = FrGetPixelSize();
        FrRect m{0, 0, 0, 0};
        if (!caps)
            m = vertical ? FrRect{3 * px, 0, 3 * px, 0} : FrRect{0, 3 * px, 0, 4 * px};
        *reinterpret_cast<FrRect*>(lparam) = m;
        return 0;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The divider takes all the length it is offered and fixes its thickness. With a pixel
        // size of 1 and an offered width of 200, a horizontal one wants 200 by 1, or 200 by 12
        // with caps.
        const float thick = (caps ? 12.0f : 1.0f) * FrGetPixelSize();
        *m->wanted = vertical ? FrSize{thick, m->offeredHeight} : FrSize{m->offeredWidth, thick};
        return 0;
    }
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!(p->dirty & 1))
            break;
        const FrRect& c = p->client;
        if (caps) {
            // The capped art reaches past the client area at both ends, by 7 at the low end and 8
            // at the high end: a width from 0 to 200 is drawn from -7 to 208. The nine-grid's
            // insets of 5 keep the caps from stretching.
            const FrRect r = vertical ? FrRect{c.left, c.bottom - 7, c.right, c.top + 8}
                                      : FrRect{c.left - 7, c.bottom, c.right + 8, c.top};
            const UiArtName n = UiArtFile(294789);
            FrFrameAddNineGrid(frame, r, FrInsets{5, 0, 5, 0}, n.text, 32, 16, 7, 0, UI_LAYER_ART,
                               nullptr);
        } else {
            const UiArtName n = UiArtFile((msg->style & UI_DIVIDER_PLAIN_B) ? 329728 : 143760);
            FrFrameAddTexturedQuad(frame, c, n.text, 32, 4, FrTexelPoint{0, 0},
                                   FrTexelPoint{32, 4}, 7, 0, UI_LAYER_ART, nullptr);
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- shy text

u32 UiCtlTextShyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    // The state is put in the instance slot before the base runs, so a message that arrives during
    // the attach already finds it.
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second shy text controller");
        *msg->instance = new (MEMALLOC(sizeof(Shy), 0)) Shy();
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The hover that matters belongs to a sibling, so the text has to subscribe to hover
        // changes.
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, FR_MSG_HOVER_CHANGED);
        return r;
    }
    case FR_MSG_DETACH: {
        // Destructor and MemFree are called by hand because the object was built by placement new
        // in MEMALLOC memory; a plain delete would not match. The base still gets the detach
        // afterwards.
        Shy* s = CtlTakeInstance<Shy>(msg, "shy text without controller");
        s->~Shy();
        MemFree(s);
        break;
    }
    case FR_MSG_HOVER_CHANGED:
        ShyUpdate(frame, static_cast<Shy*>(*msg->instance),
                  reinterpret_cast<const FrHoverChange*>(wparam)->hover);
        break;
    case UI_SHY_MSG_WATCH: {
        Shy* s = static_cast<Shy*>(*msg->instance);
        ASSERT_MSG(s, "shy text without controller");
        // The new index is checked against the present hover at once, so the text does not wait
        // for the pointer to move. Passing -1 ends the watch and fades a dimmed text back in.
        s->watched = i32(wparam);
        ShyUpdate(frame, s, FrGetHoverFrame());
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- toggle box

u32 UiCtlToggleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second toggle box controller");
        auto* t = new (MEMALLOC(sizeof(Toggle), 0)) Toggle();
        // Stored before the base runs, so that a paint during the attach would already use the
        // right value.
        t->paintValue = u32(CreationParam(wparam));
        *msg->instance = t;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame) && (msg->style & UI_TOGGLE_INERT))
            FrFrameSetMouseMask(frame, 0, kMouseButtons);
        return r;
    }
    case FR_MSG_DETACH: {
        Toggle* t = CtlTakeInstance<Toggle>(msg, "toggle box without controller");
        t->~Toggle();
        MemFree(t);
        break;
    }
    case UI_TOGGLE_MSG_HIGHLIGHT:
        ToggleSet(frame, static_cast<Toggle*>(*msg->instance), kToggleHighlight, wparam != 0);
        return 0;
    case UI_TOGGLE_MSG_CHECK:
        ToggleSet(frame, static_cast<Toggle*>(*msg->instance), kToggleChecked, wparam != 0);
        return 0;
    case UI_TOGGLE_MSG_PAINT_VALUE: {
        auto* t = static_cast<Toggle*>(*msg->instance);
        if (t->paintValue != u32(wparam)) {
            t->paintValue = u32(wparam);
            FrFrameInvalidateContent(frame);
        }
        return 0;
    }
    case FR_MSG_HOVER:
        // Part 3 depends on the hover, so the box is repainted when the hover message comes, and
        // the base still receives it.
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        auto* t = static_cast<Toggle*>(*msg->instance);
        // A click counts when button 0 is released over the box; releasing it elsewhere leaves the
        // state alone and goes to the base.
        if (m->button == 0 && m->over) {
            t->state ^= kToggleChecked;
            FrFrameInvalidateContent(frame);
            // The parent is told last, after the state has flipped, so it can query or repaint the
            // box in its new state. Its handler may destroy the frame and the Toggle with it, so
            // nothing is read from either afterwards.
            FrFrameNotifyParent(frame, (t->state & kToggleChecked) ? UI_TOGGLE_SET : UI_TOGGLE_CLEARED,
                                0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        auto* t = static_cast<Toggle*>(*msg->instance);
        const bool checked = t->state & kToggleChecked;
        // Dirty bits 1, 2 and 4 stand for layers 0, 1 and 2. With all three set, a checked box
        // sends parts 1 and 4, while an unchecked box under the pointer sends 2, 5 and then 3. An
        // inert box leaves out part 1 or 2.
        if ((p->dirty & 1) && !(msg->style & UI_TOGGLE_INERT))
            FrFrameSendPaint(frame, checked ? 1 : 2, 0, p->client, 0, nullptr);
        // Sending a paint part can end the frame and free the Toggle, so validity is tested before
        // it is read again.
        if ((p->dirty & 2) && FrFrameIsValid(frame))
            FrFrameSendPaint(frame, checked ? 4 : 5, t->paintValue, p->client, 1, nullptr);
        if ((p->dirty & 4) && FrFrameIsValid(frame) && !checked &&
            ((t->state & kToggleHighlight) || FrFrameIsHovered(frame)))
            FrFrameSendPaint(frame, 3, 0, p->client, 2, nullptr);
        return FrFrameIsValid(frame) ? CtlPassOn(msg, wparam, lparam) : 0;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The box is a square that fits both offers and is capped at 24: an offer of 40 by 18
        // gives 18, one of 100 by 50 gives 24.
        const float side = std::min({m->offeredWidth, m->offeredHeight, kToggleMax});
        *m->wanted = FrSize{side, side};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- bullet

u32 UiCtlBulletProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlImageListProc;
        q->baseParam = 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
        ASSERT_MSG(!s_bullet.list, "bullet art loaded twice");
        s_bullet.list = UiArtImageList(108147, 13, 13, 32, 16, 2);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_bullet.list);
        // Cleared so that a later registration passes its assertion.
        s_bullet.list = nullptr;
        return 0;
    case FR_MSG_CREATED: {
        // A new bullet shows image 0, which is also what UI_BULLET_MSG_SET picks for a nonzero
        // value; zero picks image 1.
        const CtlImageRef ref{s_bullet.list, 0};
        FrFrameSend(frame, CTL_IMAGELIST_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&ref), 0);
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    case UI_BULLET_MSG_SET:
        FrFrameSend(frame, CTL_IMAGELIST_MSG_SET_INDEX, wparam ? 0 : 1, 0);
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 2, 0};
        return 0;
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{10, 10};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- tip button

u32 UiCtlTipButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    // Class messages sent to the tip button go straight to the button inside, so callers can treat
    // the whole as a plain button. This comes before the switch and bypasses the tip base.
    // Messages without a frame are left to the switch, and without a child the answer is 0.
    if (msg->id >= FR_MSG_CLASS_FIRST && msg->id < 0x10000000u && msg->frame) {
        const FrHandle button = FrFrameGetChild(frame, 0);
        return button ? FrFrameSend(button, msg->id, wparam, lparam) : 0;
    }
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlTipProc;
        q->baseParam = 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const FrParam label = CreationParam(wparam);
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The low ten bits of the style are dropped and replaced by the two layout flags, while
        // the higher bits pass to the button: 0x8205 keeps 0x8000 and loses 0x205. The creation
        // parameter becomes the button's, not the tip's own.
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, (msg->style & ~0x3FFu) | FR_STYLE_FILL_PARENT | FR_STYLE_LAYOUT_PARENT,
                          0, UiCtlBtnProc, label, nullptr);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The button's class notifications are sent again from this frame, so the parent sees the
        // tip button as their source. Lower codes are left to the base.
        if (n->code >= FR_NOTIFY_CLASS_FIRST && n->sender == FrFrameGetChild(frame, 0)) {
            FrFrameNotifyParent(frame, n->code, n->first, n->second);
            return 0;
        }
        break;
    }
    case FR_MSG_ENABLE: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        // The inner button is a separate frame and has to follow the enabled state explicitly.
        const FrHandle button = FrFrameGetChild(frame, 0);
        if (button)
            FrFrameEnable(button, wparam ? 1 : 0);
        // Both frames get their mouse mask changed, since the button covers the tip. Disabling
        // clears every bit, enabling adds 0x11 back. The button may be null, and either frame may
        // have gone during the calls above, so each is tested.
        for (FrHandle f : {frame, button}) {
            if (!f || !FrFrameIsValid(f))
                continue;
            if (wparam)
                FrFrameSetMouseMask(f, 0x11, 0);
            else
                FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
        }
        return r;
    }
    case FR_MSG_MARGINS: {
        // The base must fill the rectangle first, because each side is then reduced by 2: a base
        // margin of 6 ends as 4.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        auto* m = reinterpret_cast<FrRect*>(lparam);
        m->left -= 2;
        m->bottom -= 2;
        m->right -= 2;
        m->top -= 2;
        return r;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The size is whatever the button wants within the same offer; without a button the wanted
        // size is left untouched.
        if (const FrHandle button = FrFrameGetChild(frame, 0))
            FrFrameMeasure(m->wanted, button, FrSize{m->offeredWidth, m->offeredHeight});
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- auto-complete

u32 UiCtlAutoCompleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlEditAutoCompleteProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The edit box procedure is pushed once the base has attached and the frame has survived
        // it.
        if (FrFrameIsValid(frame))
            FrFramePushProc(frame, UiCtlEditBoxProc, 0);
        return r;
    }
    case CTL_EDIT_AC_MSG_METRICS: {
        // Here the record comes in lparam. It tells the base which procedures to use for the
        // drop-down list and its rows.
        auto* m = reinterpret_cast<CtlEditAutoCompleteMetrics*>(lparam);
        m->row = UiCtlSelTextProc;
        m->list = UiCtlAutoCompleteListProc;
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlAutoCompleteListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlViewProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    // The bottom and top margins swap with the side the list is on: 2 and 4 below the box, 4 and 2
    // above it. They must use the same test as the paint so that they agree with the mirrored art.
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) =
            BelowParent(frame) ? FrRect{4, 2, 4, 4} : FrRect{4, 4, 4, 2};
        return 0;
    case FR_MSG_PLACED:
        // Moving across the box's middle turns the art over.
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & 1) {
            HGrModel model = nullptr;
            UiArtNineGrid(frame, p->frame, kListArt, 32, 32, UI_LAYER_ART, &model);
            // The mirroring needs the model that the nine-grid call hands back, so it is skipped
            // if there is none.
            if (model && BelowParent(frame)) {
                // The grid's thirds are symmetric: mirroring v swaps its top
                // and bottom rows.
                const FrGraphicsOps& gr = FrGr();
                // The v coordinate becomes 1 - v, so 0.25 turns into 0.75, while the other two
                // stay as they are.
                const float scale[3] = {1, -1, 1}, offset[3] = {0, 1, 0};
                // The matrix is built between a push and a pop, which leaves stack 3 as it was for
                // later drawing. The model has to take the transform before the pop.
                gr.transPush(3);
                gr.transIdentity(3);
                gr.transScaleOffset(3, scale, offset);
                gr.modelSetTextureTransform(model, 0);
                gr.transPop(3, 1);
            }
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
