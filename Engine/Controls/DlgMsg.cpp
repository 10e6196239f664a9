/*
 * Builds a modal dialog out of child controls and turns what happens in them into an outcome for
 * the parent. Attaching creates the icon, text view, buttons and check box in that order; once the
 * box is created, a procedure on its own chain may supply skins for them. One layout routine
 * serves both measuring and placing. Child notifications are mapped to outcome codes, sent to the
 * parent and followed by the box's destruction unless its style keeps it. Handlers run by a
 * create, send or notify can destroy the box, which is why its handle is tested again after such
 * calls.
 */
#include "Engine/Controls/DlgMsg.h"

#include <algorithm>

#include "App/Evt.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"

namespace {

// An icon child is created when at least one of these bits is set; GiveIcon settles which cell
// wins if several are.
constexpr u32 kIconStyles = DLG_MSG_ICON_2 | DLG_MSG_ICON_1 | DLG_MSG_ICON_0;
constexpr u32 kViewStyle = 0x8300;  // vertical bar on the right
constexpr u32 kCheckStyle = 0x2300;
// kBoth combines kDefault and kCancel (0x89300 | 0x88B00 = 0x89B00) for a lone button that has to
// serve as both. kPlain holds just the bits those two share, 0x88300.
constexpr u32 kDefault = 0x89300, kCancel = 0x88B00, kBoth = 0x89B00, kPlain = 0x88300;
// Placement order, from the right edge leftwards: the first entry that has a child becomes the
// rightmost button.
constexpr u32 kButtonOrder[4] = {DLG_MSG_BUTTON_2, DLG_MSG_BUTTON_5, DLG_MSG_BUTTON_4,
                                 DLG_MSG_BUTTON_6};
constexpr float kButtonMinWidth = 120, kIconSize = 56, kIconGap = 10, kTop = 10, kIconRight = 20;
// kCheckGap lies between the button row and the check box and kGapWithCheck above the check box;
// kGapAlone replaces both when there is no check box.
constexpr float kCheckGap = 10, kGapWithCheck = 16, kGapAlone = 14;
constexpr float kMinWidth = 330, kMinHeight = 130;

// Owned duplicate of the caller's list. While it is null, a box with an icon style still gets its
// icon child, but no image is sent to it.
HFrameImageList s_icons = nullptr;
bool s_shutdownRegistered = false;

void OnShutdown(EvtCallRecord*, const void*) {
    HandleCloseSafe(s_icons);
    s_icons = nullptr;
    // The handler goes with the context shutting down: a list set in a later
    // context registers it there again.
    s_shutdownRegistered = false;
}

bool HasIcon(u32 style) {
    return style & kIconStyles;
}

// True only when the whole mask is set. This matters for masks of several bits: 0x5000 needs
// 0x1000 and 0x4000 together, so 0x4000 alone does not make a choice box.
bool Has(u32 style, u32 bits) {
    return (style & bits) == bits;
}

FrHandle Button(FrHandle box, u32 id, u32 style) {
    return FrFrameCreate(box, style, id, CtlBtnProc, 0, nullptr);
}

// Returns false when a handler destroyed the box.
bool CreateButtons(FrHandle box, u32 style) {
    // Three is the longest row. The row is settled before any button exists, so one loop creates
    // it and tests after each button whether the box survived.
    struct Made {
        u32 id, style;
    } made[3];
    u32 n = 0;
    const bool choice = Has(style, DLG_MSG_CHOICE | DLG_MSG_TWO_OF_THREE);
    // The first row that fits: so 0x2000 with 0x5000 but without 0x400
    // gets the two choice buttons.
    if (Has(style, DLG_MSG_OK | DLG_MSG_THREE)) {
        made[n++] = {DLG_MSG_BUTTON_5, kDefault};
        made[n++] = {DLG_MSG_BUTTON_2, kCancel};
    } else if (!choice) {
        // A single button: id 5 with the OK bit, otherwise id 2. A style of 0 ends up here too, so
        // a box is never without a button.
        made[n++] = {(style & DLG_MSG_OK) ? u32(DLG_MSG_BUTTON_5) : u32(DLG_MSG_BUTTON_2), kBoth};
    } else if (style & DLG_MSG_THREE) {
        made[n++] = {DLG_MSG_BUTTON_6, kDefault};
        made[n++] = {DLG_MSG_BUTTON_4, kPlain};
        made[n++] = {DLG_MSG_BUTTON_2, kCancel};
    } else {
        made[n++] = {DLG_MSG_BUTTON_6, kDefault};
        made[n++] = {DLG_MSG_BUTTON_4, kCancel};
    }
    for (u32 i = 0; i < n; ++i) {
        Button(box, made[i].id, made[i].style);
        if (!FrFrameIsValid(box))
            return false;
    }
    return true;
}

void GiveIcon(FrHandle icon, u32 style) {
    if (!s_icons || !icon)
        return;
    // Precedence when several icon bits are set: 0x8000 gives cell 2, else 0x20000 gives cell 0,
    // else cell 1. So 0x18000 shows cell 2 and 0x30000 shows cell 0.
    u32 cell = 0;
    if (style & DLG_MSG_ICON_2)
        cell = 2;
    else if (!(style & DLG_MSG_ICON_0))
        cell = 1;
    FrSize uvSize{};
    FrPoint uvOrigin{};
    HGrMaterial material = FrImageListGetImage(s_icons, cell, &uvSize, &uvOrigin);
    // The record is on the stack and the material handle is closed right after the send, so
    // neither may be relied on past this call.
    const CtlImgRecord r{material, FrUv{uvSize.width, uvSize.height}, FrUv{uvOrigin.x, uvOrigin.y},
                         FrImageListGetCellSize(s_icons)};
    FrFrameSend(icon, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&r), 0);
    HandleCloseSafe(material);
}

// Children are created first and filled afterwards. The box is tested after each creation because
// continuing with a destroyed parent would create or look up children on a dead handle.
void OnAttach(const FrMessage* msg, FrParam wparam) {
    const FrHandle box = msg->frame;
    const u32 style = msg->style;
    FrHandle icon = 0;
    if (HasIcon(style)) {
        icon = FrFrameCreate(box, 0, DLG_MSG_ICON, CtlImgProc, 0, nullptr);
        if (!FrFrameIsValid(box))
            return;
    }
    const CtlViewContent content{0, CtlTextMlProc, 0};
    const FrHandle view = FrFrameCreate(box, kViewStyle, DLG_MSG_TEXT, CtlViewProc,
                                        reinterpret_cast<FrParam>(&content), nullptr);
    if (!FrFrameIsValid(box) || !CreateButtons(box, style))
        return;
    if (style & DLG_MSG_CHECK) {
        FrFrameCreate(box, kCheckStyle, DLG_MSG_CHECK_BOX, CtlBtnProc, 0, nullptr);
        if (!FrFrameIsValid(box))
            return;
    }
    // wparam points at the creation parameter, and that parameter is itself the text pointer,
    // hence the two steps. With a null text nothing is sent to the view.
    auto* text = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    if (text && FrFrameIsValid(view)) {
        FrFrameSend(view, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        if (!FrFrameIsValid(box))
            return;
    }
    // Handlers run by the later creations or by setting the text may have removed the icon while
    // the box lives on, so its own handle is tested as well.
    if (icon && FrFrameIsValid(icon))
        GiveIcon(icon, style);
}

// Asks the box itself for a skin. DlgMsgProc leaves the zeroed record untouched, so nothing is
// pushed unless another procedure on the chain fills it in. The children are looked up by id, so
// OnAttach must have run before.
void OnCreated(FrHandle box) {
    DlgMsgSkin skin{nullptr, nullptr};
    FrFrameSend(box, DLG_MSG_MSG_SKIN, 0, reinterpret_cast<FrParam>(&skin));
    if (!FrFrameIsValid(box))
        return;
    // Ids 2 to 6 include the check box, id 3, so it is skinned along with the buttons. Ids that
    // this style did not create have no child and are passed over.
    if (skin.button)
        for (u32 id = DLG_MSG_BUTTON_2; id <= DLG_MSG_BUTTON_6 && FrFrameIsValid(box); ++id)
            if (FrHandle b = FrFrameGetChild(box, id))
                FrFramePushProc(b, skin.button, 0);
    if (skin.text && FrFrameIsValid(box))
        if (FrHandle t = FrFrameGetChild(box, DLG_MSG_TEXT))
            FrFramePushProc(t, skin.text, 0);
}

// The running sizes of one pass over the children: placed when `apply`,
// only measured otherwise.
struct Pass {
    FrSize buttons{0, 0}, icon{0, 0}, check{0, 0}, insets{0, 0}, text{0, 0};
};

// Each step shrinks the rectangle for the next one, so the order of the steps is the layout, and
// the text comes last to get what is left. With apply set, put does not record the child sizes in
// pass; those totals serve Measure alone.
void Arrange(FrHandle box, u32 style, float width, float height, bool apply, Pass* pass) {
    auto put = [apply](FrHandle f, u32 flags, FrRect* r, FrSize* size, MarginsSizeSpec* spec) {
        if (apply)
            MarginsPlace(f, flags, r, spec);
        else
            MarginsMeasure(f, flags, r, size, spec);
    };
    // The buttons line up along the bottom from the right: 2, 5, 4, 6.
    FrRect row{0, 0, width, height};
    // Buttons consume width but no height from their row, so the height of the tallest one is
    // taken off the remaining area once, after the loop.
    float tallest = 0;
    for (u32 id : kButtonOrder) {
        const FrHandle b = FrFrameGetChild(box, id);
        if (!b)
            continue;
        MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonMinWidth, 0, 0, 0, 0, 0};
        put(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &row, &pass->buttons, &spec);
        tallest = std::max(tallest, spec.resultHeight);
        if (!FrFrameIsValid(box))
            return;
    }
    FrRect r{0, 0, width, height};
    MarginsInsetRect(0x01, &r, tallest);
    if (const FrHandle icon = FrFrameGetChild(box, DLG_MSG_ICON)) {
        MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kIconSize, kIconSize, 0, 0, 0, 0};
        put(icon, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &r, &pass->icon, &spec);
        MarginsInsetRectSum(0x04, &r, kIconGap, &pass->icon);
    }
    if (const FrHandle check = FrFrameGetChild(box, DLG_MSG_CHECK_BOX)) {
        MarginsInsetRectSum(0x01, &r, kCheckGap, &pass->check);
        put(check, MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, &r, &pass->check, nullptr);
        MarginsInsetRectSum(0x01, &r, kGapWithCheck, &pass->check);
    } else {
        // This gap is booked under check although there is no check box, so that Measure still
        // finds it when it adds check.height.
        MarginsInsetRectSum(0x01, &r, kGapAlone, &pass->check);
    }
    MarginsInsetRectSum(0x10, &r, kTop, &pass->insets);
    if (HasIcon(style) && FrFrameGetChild(box, DLG_MSG_ICON))
        MarginsInsetRectSum(0x08, &r, kIconRight, &pass->insets);
    if (const FrHandle view = FrFrameGetChild(box, DLG_MSG_TEXT))
        put(view, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, &r, &pass->text, nullptr);
}

void Measure(const FrMessage* msg, const FrMeasureRecord* m) {
    const FrHandle box = msg->frame;
    float width = (msg->style & DLG_MSG_WIDE) ? 560.0f : 360.0f;
    // Makes up for part of the room the icon takes from the text: 360 becomes 400, and a wide box
    // goes from 560 to 600.
    if (FrFrameGetChild(box, DLG_MSG_ICON))
        width += 40;
    Pass pass;
    Arrange(box, msg->style, width, m->offeredHeight, false, &pass);
    if (!FrFrameIsValid(box))
        return;
    const float w = std::max({pass.buttons.width, pass.check.width,
                              pass.text.width + pass.icon.width + pass.insets.width});
    // Icon and text stand side by side, so the taller counts, and the lower rows are added to it.
    // Text of 80 plus the top inset of 10 beats an icon of 56; with a gap of 14 and buttons of 30
    // that makes 134, just over the minimum of 130.
    const float h = std::max(pass.icon.height, pass.text.height + pass.insets.height) +
                    pass.check.height + pass.buttons.height;
    *m->wanted = FrSize{std::max(w, kMinWidth), std::max(h, kMinHeight)};
}

// The parent may already have destroyed the box while handling the notification, so the handle is
// tested before destroying it here.
void Close(const FrMessage* msg) {
    if (FrFrameIsValid(msg->frame) && !(msg->style & DLG_MSG_STAY))
        FrFrameDestroy(msg->frame);
}

// Translates a child's id and code into an outcome. A link click closes the box just as a button
// does, while a check box change is reported and returns early, leaving the box open.
void OnChildNotify(const FrMessage* msg, const FrNotifyRecord* n) {
    const FrHandle box = msg->frame;
    u32 outcome = 0;
    FrParam first = 0;
    switch (n->senderId) {
    case DLG_MSG_TEXT:
        if (n->code != CTLTEXTML_LINK_CLICK)
            return;
        outcome = DLG_MSG_LINK;
        first = n->first;
        break;
    case DLG_MSG_CHECK_BOX:
        if (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED)
            FrFrameNotifyParent(box, DLG_MSG_CHECKED, n->code == CTL_BTN_CHECKED ? 1 : 0, 0);
        return;
    case DLG_MSG_BUTTON_2:
        outcome = DLG_MSG_CLICKED_2;
        break;
    case DLG_MSG_BUTTON_4:
        outcome = DLG_MSG_CLICKED_4;
        break;
    case DLG_MSG_BUTTON_5:
        outcome = DLG_MSG_CLICKED_5;
        break;
    case DLG_MSG_BUTTON_6:
        outcome = DLG_MSG_CLICKED_6;
        break;
    default:
        return;
    }
    // Buttons can notify for other reasons than a click, and those must not close the box. The
    // link was already filtered by its own code above.
    if (outcome != DLG_MSG_LINK && n->code != CTL_BTN_CLICKED)
        return;
    // The parent is told while the box still exists, so its handler can still read the check box
    // before Close destroys the box.
    FrFrameNotifyParent(box, outcome, first, 0);
    Close(msg);
}

void SetLabel(FrHandle box, u32 id, FrParam text) {
    if (const FrHandle b = FrFrameGetChild(box, id))
        CtlBtnSetText(b, reinterpret_cast<const TextWord*>(text));
}

// Asking about the check box of a box created without that style is a caller's error, hence the
// asserts.
FrHandle CheckBox(const FrMessage* msg) {
    ASSERT_MSG(msg->style & DLG_MSG_CHECK, "DlgMsg.cpp");
    const FrHandle check = FrFrameGetChild(msg->frame, DLG_MSG_CHECK_BOX);
    ASSERT_MSG(check != 0, "DlgMsg.cpp");
    return check;
}

}  // namespace

// Cases that break also go on to the base procedure through CtlPassOn; the box's own messages
// return 0 and stop here.
u32 DlgMsgProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle box = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlDefGroupProc;
        *q->style |= FR_STYLE_MODAL | FR_STYLE_WINDOW;
        break;
    }
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_CREATED:
        OnCreated(box);
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnChildNotify(msg, reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED: {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        Pass pass;
        Arrange(box, msg->style, r->clientWidth, r->clientHeight, true, &pass);
        break;
    }
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case DLG_MSG_MSG_SKIN:
        return 0;
    case DLG_MSG_MSG_GET_CHECK: {
        const FrHandle check = CheckBox(msg);
        ASSERT_MSG(lparam != 0, "DlgMsg.cpp");
        *reinterpret_cast<u32*>(lparam) = CtlBtnIsChecked(check);
        return 0;
    }
    case DLG_MSG_MSG_SET_TEXT:
        ASSERT_MSG(wparam != 0, "DlgMsg.cpp");
        if (const FrHandle view = FrFrameGetChild(box, DLG_MSG_TEXT))
            FrFrameSend(view, CTLTEXTML_MSG_SET_TEXT, wparam, 0);
        // New text can change the wanted size, so the content is invalidated, provided the
        // handlers behind the send left the box alive.
        if (FrFrameIsValid(box))
            FrFrameInvalidateContent(box);
        return 0;
    case DLG_MSG_MSG_LABEL_2:
        SetLabel(box, DLG_MSG_BUTTON_2, wparam);
        if (FrFrameIsValid(box))
            FrFrameInvalidateContent(box);
        return 0;
    case DLG_MSG_MSG_SET_CHECK:
        FrFrameSend(CheckBox(msg), CTL_BTN_MSG_SET_CHECKED, wparam ? 1 : 0, 0);
        return 0;
    case DLG_MSG_MSG_LABEL_CHECK:
        SetLabel(box, DLG_MSG_CHECK_BOX, wparam);
        return 0;
    case DLG_MSG_MSG_LABEL_4:
        SetLabel(box, DLG_MSG_BUTTON_4, wparam);
        return 0;
    case DLG_MSG_MSG_LABEL_5:
        SetLabel(box, DLG_MSG_BUTTON_5, wparam);
        return 0;
    case DLG_MSG_MSG_LABEL_6:
        SetLabel(box, DLG_MSG_BUTTON_6, wparam);
        return 0;
    case DLG_MSG_MSG_SET_ICON:
        ASSERT_MSG(wparam != 0, "DlgMsg.cpp");
        if (const FrHandle icon = FrFrameGetChild(box, DLG_MSG_ICON))
            FrFrameSend(icon, CTL_IMG_MSG_SET_IMAGE, wparam, 0);
        if (FrFrameIsValid(box))
            FrFrameInvalidateContent(box);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Affects boxes attached from now on: the list is read during attach, and boxes already open are
// not sent a new image.
void DlgMsgSetIconList(HFrameImageList list) {
    ASSERT_MSG(list != nullptr, "DlgMsg.cpp");
    HFrameImageList old = s_icons;
    // The duplicate is taken before the old handle is closed, so setting the same list again never
    // drops it in between.
    s_icons = HandleDup(list);
    HandleCloseSafe(old);
    if (!s_shutdownRegistered) {
        EvtRegisterHandler(EvtIdShutdown, OnShutdown, 0);
        s_shutdownRegistered = true;
    }
}
