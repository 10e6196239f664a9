#include "Ui/Game/GmStartMenuIcon.h"

#include "Base/os/File.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/GmStartMenu.h"

namespace {

constexpr float kDragStart = 8;
constexpr float kGrip = 12;  // half the drag image: the pointer sits at its centre
constexpr u32 kCursorHover = 134684, kCursorPlain = 8957, kCursorDrag = 89820, kCursorDrop = 9075;

struct Icon {
    FrHandle frame = 0;
    FrPoint press{0, 0};
    bool dragging = false;
    bool highlight = false;
    u32 imageBase = 0;
    u32 slot = GM_START_MENU_NO_SLOT;
};

Icon* Obj(const FrMessage* msg) {
    return static_cast<Icon*>(*msg->instance);
}

void CursorImage(FrHandle frame, u32 file, i32 x, i32 y) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(frame, name, x, y);
}

void SetUp(const FrMessage* msg, u32 slot) {
    const FrHandle frame = msg->frame;
    FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
    ASSERT_MSG(slot < GM_START_MENU_SLOT_COUNT, "start-menu icon: no such slot");
    Icon* icon = Obj(msg);
    icon->slot = slot;
    icon->imageBase = 4 * GmStartMenuSlotDef[slot].imageBase;
    FrFrameInvalidateContent(frame);
    if (!(msg->style & GM_SM_ICON_NO_TIP)) {
        const TextWord* title = GmStartMenuSlotTitle(slot);
        FrFrameSetTip(frame, 0, UiTipProc, title, (TextCodedLen(title) + 1) * sizeof(TextWord));
    }
}

void DragEnded(const FrMessage* msg, const FrDragMsg* d) {
    const FrHandle frame = msg->frame;
    Obj(msg)->dragging = false;
    FrDragImageDestroy();
    FrFrameClearCursor(frame);
    if (d->result == 10) {
        const FrHandle parent = FrFrameGetParent(frame);
        FrPoint p;
        FrFramePointToFrame(&p, frame, {d->x - kGrip, d->y - kGrip}, parent);
        FrFrameNotifyParent(frame, GM_SM_ICON_MOVED, FrParam(&p), 0);
    } else if (d->result == 9) {
        FrFrameNotifyParent(frame, GM_SM_ICON_REMOVED, 0, 0);
    }
}

void Placed(FrHandle frame, const FrPlaceRecord* r) {
    const u32 h = r->parentWidth / 2 >= r->x ? 2u : 4u;
    if (r->parentHeight / 2 >= r->y)
        FrFrameSetTipPlacement(frame, h | 8, h | 1, {0, 0});
    else
        FrFrameSetTipPlacement(frame, h | 1, h | 8, {0, 0});
}

}  // namespace

u32 GmStartMenuIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT:
    case FR_MSG_MARGINS:
        return 0;
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        q->baseParam = 0;
        *q->style |= 0x8000;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 slot = u32(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(!*msg->instance, "start-menu icon: attached twice");
        auto* icon = new Icon;
        icon->frame = frame;
        *msg->instance = icon;
        SetUp(msg, slot);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Icon>(msg, "start-menu icon: no object");
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button == 0) {
            Obj(msg)->press = {m->x, m->y};
            Obj(msg)->dragging = false;
        }
        break;
    }
    case FR_MSG_HOVER: {
        const u32 hovered = FrFrameIsHovered(frame);
        if (msg->style & GM_SM_ICON_CURSOR) {
            if (hovered)
                CursorImage(frame, kCursorHover, 7, 14);
            else
                CursorImage(frame, kCursorPlain, 0, 0);
        }
        FrFrameNotifyParent(frame, GM_SM_ICON_HOVER, hovered, 0);
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    case FR_MSG_DRAG_END:
        DragEnded(msg, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d->result == 0) {
            CursorImage(frame, kCursorPlain, 0, 0);
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kCursorDrag, name);
            FrFrameSetCursorByName(frame, name);
        } else if (d->result == 9 || d->result == 10) {
            CursorImage(frame, kCursorDrop, 0, 0);
        }
        return 0;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        if (d->parameter == GM_SM_ICON_DRAG_KIND && d->result)
            *reinterpret_cast<i32*>(d->result) = 10;
        return 0;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        Icon* icon = Obj(msg);
        if ((m->held & FR_MOUSE_LEFT) && !icon->dragging) {
            const float dx = m->x - icon->press.x, dy = m->y - icon->press.y;
            if (dx * dx + dy * dy >= kDragStart * kDragStart) {
                icon->dragging = true;
                FrFrameBeginDrag(frame, 0, 0, GM_SM_ICON_DRAG_KIND, &icon->slot, sizeof icon->slot);
            }
        }
        break;
    }
    case FR_MSG_PLACED:
        Placed(frame, reinterpret_cast<const FrPlaceRecord*>(wparam));
        break;
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = {24, 24};
        return 0;
    case GM_SM_ICON_MSG_HIGHLIGHT:
        Obj(msg)->highlight = wparam != 0;
        FrFrameInvalidateContent(frame);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
