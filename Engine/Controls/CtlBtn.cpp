/*
 * Implements push, check and radio buttons as one frame procedure over a CtlBtnData made at attach
 * and freed at detach. Mouse, key and message clicks meet in Click, which updates the checked
 * state and notifies the parent. Paint draws the background, while ContentDone lays out the image
 * or box and the label, asking for box sizes and label drawing by messages to its own frame that a
 * class built on this one can answer. Notifications and sends can destroy the frame, so handlers
 * test FrFrameIsValid before going on and fetch the data anew.
 */
#include "Engine/Controls/CtlBtn.h"

#include <algorithm>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"

namespace {

enum : u32 {
    kChecked = 0x1,
    // Set during the half of a flash cycle in which the label is hidden.
    kFlash = 0x2,
    kPressed = 0x4,
};

constexpr u32 kKeyEscape = 9, kKeyEnter = 20, kKeySpace = 21, kKeyPadEnter = 105;
constexpr u32 kLayerImage = 4, kLayerLabel = 6;
// Layer n is bit n of a dirty mask: layer 4 gives 0x10 and layer 6 gives 0x40.
constexpr u32 kMaskImage = 1u << kLayerImage, kMaskLabel = 1u << kLayerLabel;

struct CtlBtnData {
    u32 state = 0;
    CtlLabel label;
    // A reference of the button's own, duplicated when set and closed on replacement and at
    // detach.
    HFrameImageList list = nullptr;
    i32 imageIndex = 0;
    float flash = 0.0f;  // period in seconds; 0 not flashing
};

CtlBtnData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlBtnData*>(*msg->instance);
}

// A check or radio button with the face style is drawn like a push button, without a box.
bool HasBox(u32 style) {
    return (style & (CTL_BTN_CHECK | CTL_BTN_RADIO)) && !(style & CTL_BTN_FACE);
}

float WidthFactor(u32 style) {
    // The largest width style doubles as the mask for the whole width field; no bits set means a
    // factor of 1.
    switch (style & CTL_BTN_WIDTH_6) {
    case CTL_BTN_WIDTH_3:
        return 3.0f;
    case CTL_BTN_WIDTH_4_5:
        return 4.5f;
    case CTL_BTN_WIDTH_6:
        return 6.0f;
    default:
        return 1.0f;
    }
}

CtlBtnBoxMetrics Metrics(FrHandle frame) {
    // The zeros stand as the answer when nobody fills the record; this procedure's own handler
    // leaves it untouched.
    CtlBtnBoxMetrics m{0, 0, 0};
    FrFrameSend(frame, CTL_BTN_MSG_BOX_METRICS, 0, reinterpret_cast<FrParam>(&m));
    return m;
}

// Registers the label's key twice, plain and with Alt at priority. A label without a key yields 0
// and registers nothing.
void AddLabelHotkey(FrHandle frame, const CtlLabel& label) {
    if (u32 key = label.Hotkey()) {
        FrFrameAddHotkey(frame, key, 0);
        FrFrameAddHotkey(frame, key, FR_HOTKEY_PRIORITY | FR_HOTKEY_ALT);
    }
}

// Has to run while the old text is still in the label, as the key is read from it, and has to use
// the same flags as AddLabelHotkey.
void RemoveLabelHotkey(FrHandle frame, const CtlLabel& label) {
    if (u32 key = label.Hotkey()) {
        FrFrameRemoveHotkey(frame, key, 0);
        FrFrameRemoveHotkey(frame, key, FR_HOTKEY_PRIORITY | FR_HOTKEY_ALT);
    }
}

void AddStyleHotkeys(FrHandle frame, u32 style) {
    if (style & CTL_BTN_ENTER_SPACE) {
        FrFrameAddHotkey(frame, kKeyEnter, 0);
        FrFrameAddHotkey(frame, kKeyPadEnter, 0);
        FrFrameAddHotkey(frame, kKeySpace, 0);
    }
    // The default style differs from the one above in claiming both Enter keys with priority;
    // Space stays plain.
    if (style & CTL_BTN_DEFAULT) {
        FrFrameAddHotkey(frame, kKeyEnter, FR_HOTKEY_PRIORITY);
        FrFrameAddHotkey(frame, kKeyPadEnter, FR_HOTKEY_PRIORITY);
        FrFrameAddHotkey(frame, kKeySpace, 0);
    }
    if (style & CTL_BTN_CANCEL)
        FrFrameAddHotkey(frame, kKeyEscape, FR_HOTKEY_PRIORITY);
}

// Returns false when a notification destroyed the frame.
bool SetCheckedState(FrHandle frame, CtlBtnData* d, u32 checked, bool notify) {
    // Both sides are reduced to bool, so any nonzero value means checked. An unchanged state sends
    // no note and causes no redraw.
    if (bool(d->state & kChecked) == bool(checked))
        return true;
    d->state ^= kChecked;
    FrFrameInvalidateContent(frame);
    FrFrameQueueLayout(frame);
    if (notify)
        FrFrameNotifyParent(frame, checked ? CTL_BTN_CHECKED : CTL_BTN_UNCHECKED, 0, 0);
    return FrFrameIsValid(frame);
}

void SetPressed(FrHandle frame, CtlBtnData* d, u32 pressed) {
    // Only pressing is refused on a disabled button; releasing still works, so a button disabled
    // in mid-press does not stay down.
    if (pressed && !FrFrameIsEnabled(frame))
        return;
    if (bool(d->state & kPressed) == bool(pressed))
        return;
    d->state ^= kPressed;
    FrFrameInvalidateContent(frame);
    FrFrameQueueLayout(frame);
}

bool IsButton(FrHandle frame) {
    return FrFrameHasProc(frame, CtlBtnProc);
}

// Unchecks the other radio buttons of this button's group, without notes.
void UncheckGroup(FrHandle frame, u32 style) {
    // A group is a run of neighbouring buttons that starts at one with the group-first style. With
    // A (first), B, C and D (first), a click on C walks back over B and A and stops there, then
    // forward and stops before D. Buttons that are not radio buttons are stepped over, but a frame
    // of another kind ends the run.
    const FrHandle parent = FrFrameGetParent(frame);
    if (!(style & CTL_BTN_GROUP_FIRST)) {
        for (FrHandle s = FrFrameGetRelative(parent, 6, frame); s && IsButton(s);) {
            // Neighbour and group mark are read before the message is sent, since handling it
            // could destroy s.
            const FrHandle prev = FrFrameGetRelative(parent, 6, s);
            const u32 first = FrFrameTestStyle(s, CTL_BTN_GROUP_FIRST);
            if (FrFrameTestStyle(s, CTL_BTN_RADIO))
                FrFrameSend(s, CTL_BTN_MSG_SET_CHECKED, 0, 0);
            if (first || !FrFrameIsValid(frame))
                break;
            s = prev;
        }
    }
    // Here the group-first test is in the loop condition, because such a button already belongs to
    // the next group; the backward walk above includes it.
    for (FrHandle s = FrFrameIsValid(frame) ? FrFrameGetRelative(parent, 5, frame) : 0;
         s && IsButton(s) && !FrFrameTestStyle(s, CTL_BTN_GROUP_FIRST);) {
        const FrHandle next = FrFrameGetRelative(parent, 5, s);
        if (FrFrameTestStyle(s, CTL_BTN_RADIO))
            FrFrameSend(s, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        if (!FrFrameIsValid(frame))
            break;
        s = next;
    }
}

// The checked or unchecked note goes out before the clicked one. Clicking a radio button that is
// already checked skips the first note but still sends the clicked one.
void Click(const FrMessage* msg) {
    const FrHandle frame = msg->frame;
    if (!FrFrameIsEnabled(frame))
        return;
    CtlBtnData* d = Data(msg);
    if (msg->style & CTL_BTN_CHECK) {
        if (!SetCheckedState(frame, d, !(d->state & kChecked), true))
            return;
    } else if (msg->style & CTL_BTN_RADIO) {
        if (!SetCheckedState(frame, d, 1, true))
            return;
        // Runs after this button is checked, so a parent told of the check may still find the
        // previous radio button checked too.
        UncheckGroup(frame, msg->style);
        if (!FrFrameIsValid(frame))
            return;
    }
    FrFrameNotifyParent(frame, CTL_BTN_CLICKED, 0, 0);
}

void Flash(const FrMessage* msg, const float* period) {
    const FrHandle frame = msg->frame;
    CtlBtnData* d = Data(msg);
    // Starting hides the label at once and sets the timer: a period of 0.5 shows it again after
    // half a second. If the button is already flashing, only the stored period changes, and the
    // timer picks it up at its next tick.
    if (period && d->flash == 0.0f) {
        d->state ^= kFlash;
        FrFrameSetTimer(frame, 0, *period);
    } else if (!period && d->flash != 0.0f) {
        FrFrameKillTimer(frame, 0);
        d->flash = 0.0f;
        // A stop in either phase leaves the label shown.
        d->state &= ~kFlash;
        FrFrameInvalidateLayers(frame, kMaskLabel);
        return;
    }
    d->flash = period ? *period : 0.0f;
    FrFrameInvalidateLayers(frame, kMaskLabel);
}

void Paint(const FrMessage* msg, FrPaintLayerRecord* rec) {
    const FrHandle frame = msg->frame;
    const CtlBtnData* d = Data(msg);
    u32 argb = 0xFF404040u;
    // Checked or pressed wins over hover.
    if (d->state & (kChecked | kPressed))
        argb = 0xFF8080FFu;
    else if (FrFrameIsHovered(frame))
        argb = 0xFF808080u;
    const FrRect& c = rec->client;
    HGrModel model = nullptr;
    // Inset by one unit on each side; y grows upwards, so bottom is raised and top lowered.
    CtlAddColourQuad(frame, FrRect{c.left + 1, c.bottom + 1, c.right - 1, c.top - 1}, argb,
                     rec->layer, &model);
    rec->model = model;
}

void ContentDone(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    const CtlBtnBoxMetrics m = Metrics(frame);
    if (!FrFrameIsValid(frame))
        return;
    CtlBtnData* d = Data(msg);
    const bool box = HasBox(msg->style);
    FrRect boxRect{0, 0, 0, 0};
    // An image list takes the place of the box. Either is centred vertically: with a height of 20
    // and a cell 16 high, bottom is 10 - 8 = 2 and top is 18.
    if (d->list) {
        const FrSize cell = FrImageListGetCellSize(d->list);
        boxRect.right = cell.width;
        boxRect.bottom = p->height / 2 - cell.height / 2;
        boxRect.top = boxRect.bottom + cell.height;
    } else if (box) {
        boxRect.right = m.boxWidth;
        boxRect.bottom = p->height / 2 - m.boxHeight / 2;
        boxRect.top = boxRect.bottom + m.boxHeight;
    }
    if (p->dirty & kMaskImage) {
        if (d->list)
            FrFrameAddImage(frame, boxRect, d->list, u32(d->imageIndex), kLayerImage, nullptr);
        else if (box)
            FrFrameSendPaint(frame, 1, 0, boxRect, kLayerImage, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // Drawing the image or box may have run other handlers, so the data pointer is taken
        // again.
        d = Data(msg);
    }
    if ((p->dirty & kMaskLabel) && d->label.Displayed()) {
        // The label starts to the right of the image or box, with the gap added only for box
        // styles: a box 14 wide and a gap of 4 put it at 18. Without a box it is centred in the
        // space that is left.
        CtlBtnLabelRecord r{d->label.Display(),
                            -1,
                            FrRect{boxRect.right + (box ? m.gap : 0.0f), 0, p->width, p->height},
                            box ? u32(FR_TEXT_MIDDLE) : u32(FR_TEXT_CENTRE | FR_TEXT_MIDDLE),
                            2,
                            (d->state & kFlash) ? 1u : 0u,
                            nullptr,
                            nullptr};
        FrFrameSend(frame, CTL_BTN_MSG_DRAW_LABEL, reinterpret_cast<FrParam>(&r), 0);
    }
}

void DrawLabel(const FrMessage* msg, const CtlBtnLabelRecord* r) {
    ASSERT(r && r->text);
    // In the hidden half of a flash no text is added, which leaves the label layer blank.
    if (r->flash)
        return;
    const FrHandle frame = msg->frame;
    u32 colour = 0xFFDCDCDCu;
    if (!FrFrameIsEnabled(frame))
        colour = 0xFF808080u;
    else if (FrFrameIsHovered(frame))
        colour = 0xFFFFFFFFu;
    // A negative length means the text runs to its terminator.
    const u32 length = r->length < 0 ? CtlStrLen(r->text) : u32(r->length);
    FrFrameAddText(frame, r->text, length, &r->rect, r->layoutFlags, -1, r->textFlags, colour,
                   r->output, r->models, kLayerLabel);
}

void Measure(const FrMessage* msg, const FrMeasureRecord* rec) {
    const FrHandle frame = msg->frame;
    const CtlBtnBoxMetrics m = Metrics(frame);
    if (!FrFrameIsValid(frame))
        return;
    const CtlBtnData* d = Data(msg);
    const bool box = HasBox(msg->style);
    const float x = box ? m.boxWidth + m.gap : 0.0f;
    FrSize size{0, 0};
    // With no label to show, the size comes from the image cell, or else from a square as high as
    // the font.
    if (!d->label.Displayed()) {
        if (d->list) {
            size = FrImageListGetCellSize(d->list);
        } else {
            const float h = FrFrameGetFontHeight(frame);
            size = FrSize{h, h};
        }
    } else {
        // The text is measured in the offered width less box and gap. Only labels without a box
        // are held to a single line.
        const FrRect rect{x, 0, rec->offeredWidth, rec->offeredHeight};
        const char16_t* text = d->label.Display();
        FrFrameMeasureText(&size, frame, text, CtlStrLen(text), &rect,
                           box ? 0u : u32(FR_TEXT_SINGLE_LINE), -1, 0, nullptr);
    }
    // The minimum width follows from the height: factor 3 and height 20 give at least 60. Box and
    // gap are added afterwards, so a box of 14 and a gap of 4 make it 78.
    size.width = std::max(size.width, WidthFactor(msg->style) * size.height);
    if (box) {
        size.width += m.boxWidth + m.gap;
        size.height = std::max(size.height, m.boxHeight);
    }
    *rec->wanted = size;
}

void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second button instance");
    // Built by placement new in allocator memory, so OnDetach has to call the destructor itself
    // before MemFree.
    auto* d = new (MEMALLOC(sizeof(CtlBtnData), MEM_FLAG_ZERO)) CtlBtnData();
    *msg->instance = d;
    const FrHandle frame = msg->frame;
    // wparam points to a word that holds the text pointer; null there means a button without a
    // label.
    auto* coded = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    if (coded) {
        d->label.ShowCoded(frame, coded);
    }
    if (!FrFrameIsValid(frame))
        return;
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
    AddStyleHotkeys(frame, msg->style);
}

void OnDetach(const FrMessage* msg) {
    auto* d = CtlTakeInstance<CtlBtnData>(msg, "button without an instance");
    // CtlBtnData has no destructor code for the raw handle, so it is closed here.
    HandleCloseSafe(d->list);
    d->~CtlBtnData();
    MemFree(d);
}

}  // namespace

// Cases that break go on to the base class through CtlPassOn; those that return 0 end here.
u32 CtlBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT:
        // Only a record whose first word is 0 is drawn here; other paint records are passed on.
        if (*reinterpret_cast<const u32*>(wparam) == 0) {
            Paint(msg, reinterpret_cast<FrPaintLayerRecord*>(wparam));
            return 0;
        }
        break;
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT_REQUEST:
        ContentDone(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_DETACH:
        OnDetach(msg);
        break;
    case FR_MSG_ENABLE:
    case FR_MSG_FOCUS:
    case FR_MSG_HOVER:
    case FR_MSG_SHOW:
        FrFrameInvalidateContent(frame);
        break;
    case FR_MSG_MARGINS: {
        *reinterpret_cast<FrRect*>(lparam) = FrRect{4, 4, 4, 4};
        return 0;
    }
    case FR_MSG_KEY_DOWN:
        // The key itself is not examined: whichever key reaches the button clicks it.
        Click(msg);
        break;
    case FR_MSG_MOUSE_DOWN: {
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button != 0)
            break;
        SetPressed(frame, Data(msg), 1);
        if (msg->style & CTL_BTN_CLICK_ON_PRESS)
            Click(msg);
        break;
    }
    case FR_MSG_MOUSE_MOVE: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // While the button is held, the pressed state follows the pointer: dragging off releases
        // it and dragging back presses it again, without a click.
        if (m->held & 1)
            SetPressed(frame, Data(msg), m->over);
        break;
    }
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        CtlBtnData* d = Data(msg);
        // A release counts only if the button is still pressed, so letting go after dragging off
        // does nothing.
        if (m->button != 0 || !(d->state & kPressed))
            break;
        // Cleared before Click, which may destroy the frame and d with it.
        SetPressed(frame, d, 0);
        // With click-on-press the click was already made on the way down.
        if (m->over && !(msg->style & CTL_BTN_CLICK_ON_PRESS))
            Click(msg);
        break;
    }
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case FR_MSG_FONT:
        FrFrameInvalidateLayers(frame, 1);
        FrFrameUpdateLayout(frame);
        break;
    case FR_MSG_TEXT_READY: {
        CtlBtnData* d = Data(msg);
        d->label.OnReady(reinterpret_cast<const FrTextReady*>(wparam)->text);
        FrFrameInvalidateLayers(frame, kMaskLabel);
        FrFrameUpdateLayout(frame);
        // The key can be read only now that the text is there; the old one was removed when the
        // new text was requested.
        if (FrFrameIsValid(frame))
            AddLabelHotkey(frame, Data(msg)->label);
        break;
    }
    case FR_MSG_TIMER: {
        CtlBtnData* d = Data(msg);
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0) {
            d->state ^= kFlash;
            // Set again on each tick, with the period as it stands now.
            FrFrameSetTimer(frame, 0, d->flash);
            FrFrameInvalidateLayers(frame, kMaskLabel);
        }
        break;
    }
    case FR_MSG_LANGUAGE: {
        CtlBtnData* d = Data(msg);
        if (!d->label.IsCoded())
            break;
        // Must come before DropDecoded, which discards the text the key is read from.
        if (d->label.Displayed())
            RemoveLabelHotkey(frame, d->label);
        d->label.DropDecoded();
        d->label.Request(frame, 0);
        break;
    }
    case CTL_BTN_MSG_CLICK:
        // Ignored while the button is held down.
        if (!(Data(msg)->state & kPressed))
            Click(msg);
        return 0;
    case CTL_BTN_MSG_SET_CHECKED:
        // Sends no note and leaves the rest of the group alone, which lets UncheckGroup use this
        // message without setting off further changes.
        SetCheckedState(frame, Data(msg), u32(wparam), false);
        return 0;
    case CTL_BTN_MSG_GET_CHECKED:
    case CTL_BTN_MSG_GET_PRESSED: {
        ASSERT(lparam != 0);
        const u32 bit = msg->id == CTL_BTN_MSG_GET_CHECKED ? kChecked : kPressed;
        *reinterpret_cast<u32*>(lparam) = (Data(msg)->state & bit) ? 1 : 0;
        return 0;
    }
    case CTL_BTN_MSG_SET_IMAGE_INDEX:
        Data(msg)->imageIndex = i32(wparam);
        FrFrameInvalidateLayers(frame, kMaskImage);
        return 0;
    case CTL_BTN_MSG_SET_IMAGE_LIST: {
        CtlBtnData* d = Data(msg);
        HFrameImageList old = d->list;
        auto* list = reinterpret_cast<HFrameImageList>(wparam);
        // The new reference is taken before the old one is closed, so setting the same list again
        // cannot lose its last reference.
        d->list = list ? HandleDup(list) : nullptr;
        HandleCloseSafe(old);
        FrFrameInvalidateLayers(frame, kMaskImage);
        FrFrameUpdateLayout(frame);
        return 0;
    }
    case CTL_BTN_MSG_SET_TEXT: {
        auto* coded = reinterpret_cast<const TextWord*>(wparam);
        ASSERT(coded != nullptr);
        CtlBtnData* d = Data(msg);
        RemoveLabelHotkey(frame, d->label);
        // The new hotkey is added later, by the text-ready message.
        d->label.ShowCoded(frame, coded);
        return 0;
    }
    case CTL_BTN_MSG_FLASH:
        Flash(msg, reinterpret_cast<const float*>(wparam));
        return 0;
    case CTL_BTN_MSG_SET_LABEL: {
        auto* text = reinterpret_cast<const char16_t*>(wparam);
        ASSERT(text != nullptr);
        CtlBtnData* d = Data(msg);
        RemoveLabelHotkey(frame, d->label);
        // Plain text needs no decoding, so redraw, layout and hotkey follow right here.
        d->label.SetPlain(text, CtlStrLen(text));
        FrFrameInvalidateLayers(frame, kMaskLabel);
        FrFrameUpdateLayout(frame);
        if (FrFrameIsValid(frame))
            AddLabelHotkey(frame, Data(msg)->label);
        return 0;
    }
    case CTL_BTN_MSG_DRAW_LABEL:
        DrawLabel(msg, reinterpret_cast<const CtlBtnLabelRecord*>(wparam));
        return 0;
    case CTL_BTN_MSG_BOX_METRICS:
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

void CtlBtnSetText(FrHandle frame, const TextWord* text) {
    ASSERT(frame != 0 && text != nullptr);
    FrFrameSend(frame, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

void CtlBtnSetLabel(FrHandle frame, const char16_t* text) {
    ASSERT(frame != 0 && text != nullptr);
    FrFrameSend(frame, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<FrParam>(text), 0);
}

u32 CtlBtnIsChecked(FrHandle frame) {
    // Starts at 0, so a frame that does not answer counts as not checked.
    u32 v = 0;
    FrFrameSend(frame, CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&v));
    return v;
}

u32 CtlBtnIsPressed(FrHandle frame) {
    u32 v = 0;
    FrFrameSend(frame, CTL_BTN_MSG_GET_PRESSED, 0, reinterpret_cast<FrParam>(&v));
    return v;
}
