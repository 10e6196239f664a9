/*
 * Runs the icon button of one start-menu slot on top of the stock button control. Attaching turns
 * the slot into a base index into an image sheet that all icons share: the first icon opens the
 * sheet and the last to detach closes it. A press stores the pointer position, later moves measure
 * the distance from it, and far enough away a drag starts with the slot as payload. The drop
 * target's answer, 9 or 10, picks the cursor during the drag and, at its end, the notice sent to
 * the parent.
 */
#include "Ui/Game/GmStartMenuIcon.h"

#include "Base/os/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Pregame/UiArt.h"

namespace {

// Pointer travel from the press point, in frame units, before a held button turns into a drag.
constexpr float kDragStart = 8;
constexpr float kGrip = 12;  // half the drag image: the pointer sits at its centre
constexpr u32 kCursorHover = 134684, kCursorPlain = 8957, kCursorDrag = 89820, kCursorDrop = 9075;

// State of one icon frame, owned by the frame's instance pointer from attach to detach. The slot
// keeps its no-slot value until SetUp has taken a reference on the sheet.
struct Icon {
    FrHandle frame = 0;
    FrPoint press{0, 0};
    bool dragging = false;
    bool highlight = false;
    u32 imageBase = 0;
    u32 slot = GM_START_MENU_NO_SLOT;
};

constexpr float kCell = 24;
// 21 / 24 = 0.875.
constexpr float kPicture = 0.875f;  // the 21 x 21 picture inside its cell

// The count stands for attached icons; the list is open exactly while the count is above zero.
struct Sheet {
    HFrameImageList list = nullptr;
    u32 refs = 0;
};
Sheet s_sheet;

// The post-increment lets only the step from 0 to 1 open the file, so each further icon just adds
// a reference. Pair it with SheetRelease.
void SheetAcquire() {
    if (s_sheet.refs++ == 0) {
        ASSERT_MSG(!s_sheet.list, "start-menu icon sheet left open");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_SM_ICON_SHEET_FILE, name);
        s_sheet.list = FrImageListCreateFromFile(3, 1, 0, 24, 24, 256, 256, name, 72);
    }
}

void SheetRelease() {
    ASSERT_MSG(s_sheet.refs, "start-menu icon sheet released when missing");
    if (--s_sheet.refs == 0) {
        HandleCloseSafe(s_sheet.list);
        // Cleared so that the next SheetAcquire passes its assertion and Draw sees that there is
        // no sheet.
        s_sheet.list = nullptr;
    }
}

Icon* Obj(const FrMessage* msg) {
    return static_cast<Icon*>(*msg->instance);
}

void CursorImage(FrHandle frame, u32 file, i32 x, i32 y) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(frame, name, x, y);
}

// The sheet reference is taken before the slot is stored, because detach reads a stored slot as
// the sign that there is a reference to give back.
void SetUp(const FrMessage* msg, u32 slot) {
    const FrHandle frame = msg->frame;
    FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
    SheetAcquire();
    ASSERT_MSG(slot < GM_START_MENU_SLOT_COUNT, "start-menu icon: no such slot");
    Icon* icon = Obj(msg);
    icon->slot = slot;
    // Four images per slot: plain, lit, pressed, pressed and lit. A table value of 3 gives images
    // 12 to 15.
    icon->imageBase = 4 * GmStartMenuSlotDef[slot].imageBase;
    FrFrameInvalidateContent(frame);
    if (!(msg->style & GM_SM_ICON_NO_TIP)) {
        const TextWord* title = GmStartMenuSlotTitle(slot);
        // The size is in bytes and includes the terminating word.
        FrFrameSetTip(frame, 0, UiTipProc, title, (TextCodedLen(title) + 1) * sizeof(TextWord));
    }
}

void Draw(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    // The dirty mask has one bit per layer, so layer 5 tests 0x20.
    if (!(p->dirty & (1u << GM_SM_ICON_LAYER)) || !s_sheet.list)
        return;
    const Icon* icon = Obj(msg);
    u32 image = icon->imageBase;
    // Hover, focus and a highlight set from outside look the same, and together they add 1 just
    // once.
    if (FrFrameIsHovered(frame) || FrFrameHasFocus(frame) || icon->highlight)
        image += 1;
    if (CtlBtnIsPressed(frame))
        image += 2;
    // The picture fills 7/8 of its cell, so the cell overhangs a 21-unit icon.
    const FrRect r{0, -3, p->width * 8 / 7, p->height};
    // For a 21 by 21 frame the rectangle runs from 0 to 24 across and from -3 to 21 in height, a
    // full 24-unit cell.
    FrFrameAddImage(frame, r, s_sheet.list, image, GM_SM_ICON_LAYER, nullptr);
}

void StartDrag(FrHandle frame, Icon* icon) {
    // Uses the base image without the lit or pressed offset, and a grip of 12 in a 24-unit cell,
    // which centres the picture on the pointer.
    HGrModel model = GmStartMenuIconModel(icon->imageBase, {kCell, kCell}, {kGrip, kGrip});
    CtlDragModelCreate(0, &model, {0, 0});
    HandleCloseSafe(model);
    // Set before the drag begins, so further moves with the button held do not start a second one.
    icon->dragging = true;
    FrFrameBeginDrag(frame, 0, 0, GM_SM_ICON_DRAG_KIND, &icon->slot, sizeof icon->slot);
}

// Result 10 means the icon was put down at a new place, 9 that the start-menu bar took it back;
// other results end the drag without telling the parent.
void DragEnded(const FrMessage* msg, const FrDragMsg* d) {
    const FrHandle frame = msg->frame;
    Obj(msg)->dragging = false;
    FrDragImageDestroy();
    FrFrameClearCursor(frame);
    if (d->result == 10) {
        const FrHandle parent = FrFrameGetParent(frame);
        FrPoint p;
        // Taking off the grip turns the pointer position into the icon's corner: (30, 20) becomes
        // (18, 8) before the change to parent coordinates.
        FrFramePointToFrame(&p, frame, {d->x - kGrip, d->y - kGrip}, parent);
        FrFrameNotifyParent(frame, GM_SM_ICON_MOVED, FrParam(&p), 0);
    } else if (d->result == 9) {
        FrFrameNotifyParent(frame, GM_SM_ICON_REMOVED, 0, 0);
    }
}

// Chooses the tip's sides by the half of the parent the icon lies in. A position exactly on the
// middle counts as the lower half of the range: x 400 in a width of 800 gives 2.
void Placed(FrHandle frame, const FrPlaceRecord* r) {
    const u32 h = r->parentWidth / 2 >= r->x ? 2u : 4u;
    if (r->parentHeight / 2 >= r->y)
        FrFrameSetTipPlacement(frame, h | 8, h | 1, {0, 0});
    else
        FrFrameSetTipPlacement(frame, h | 1, h | 8, {0, 0});
}

}  // namespace

// Cases that break also reach the base button through CtlPassOn, which its press and hover
// handling needs; cases that return end here.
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
    case FR_MSG_DETACH: {
        Icon* icon = CtlTakeInstance<Icon>(msg, "start-menu icon: no object");
        // Keeps the sheet count balanced when set-up did not get as far as storing a slot.
        if (icon->slot != GM_START_MENU_NO_SLOT)
            SheetRelease();
        delete icon;
        return 0;
    }
    case FR_MSG_PAINT_REQUEST:
        Draw(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case GM_SM_ICON_MSG_MODEL: {
        const auto* r = reinterpret_cast<const GmStartMenuIconModelRecord*>(wparam);
        *reinterpret_cast<HGrModel*>(lparam) =
            GmStartMenuIconModel(Obj(msg)->imageBase, {r->width, r->height}, {r->offsetX, r->offsetY});
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button == 0) {
            Obj(msg)->press = {m->x, m->y};
            Obj(msg)->dragging = false;
        }
        break;
    }
    case FR_MSG_HOVER: {
        const u32 hovered = FrFrameIsHovered(frame) ? 1 : 0;
        if (msg->style & GM_SM_ICON_CURSOR) {
            if (hovered)
                CursorImage(frame, kCursorHover, 7, 14);
            else
                CursorImage(frame, kCursorPlain, 0, 0);
        }
        FrFrameNotifyParent(frame, GM_SM_ICON_HOVER, hovered, 0);
        // The parent may destroy this icon while handling the hover notice, so the frame must be
        // checked before the message goes on.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    case FR_MSG_DRAG_END:
        DragEnded(msg, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // No target has answered yet at this point of the drag.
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
        // Here the result field holds the address for the answer. Icons answer 10 to one another,
        // so a drop on top of an icon still counts as a move.
        if (d->parameter == GM_SM_ICON_DRAG_KIND && d->result)
            *reinterpret_cast<i32*>(d->result) = 10;
        return 0;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        Icon* icon = Obj(msg);
        if ((m->held & FR_MOUSE_LEFT) && !icon->dragging) {
            const float dx = m->x - icon->press.x, dy = m->y - icon->press.y;
            // Compares squares to avoid a root: a move of (6, 6) gives 72 and starts the drag, (5,
            // 6) gives 61 and does not, against 64.
            if (dx * dx + dy * dy >= kDragStart * kDragStart)
                StartDrag(frame, icon);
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

HFrameImageList GmStartMenuIconSheet() {
    return s_sheet.list;
}

// Builds a textured quad for one sheet image and returns its handle, which the caller must close.
HGrModel GmStartMenuIconModel(u32 image, FrSize size, FrPoint offset) {
    ASSERT_MSG(s_sheet.list, "start-menu icon sheet missing");
    FrSize uvSize;
    FrPoint uvOrigin;
    HGrTexture texture = FrImageListGetImageRect(s_sheet.list, image, &uvSize, &uvOrigin);
    // Narrows the texture area to the 21 by 21 picture, leaving out the rest of the 24-unit cell.
    uvSize.width *= kPicture;
    uvSize.height *= kPicture;
    const FrGraphicsOps& gr = FrGr();
    const u32 op = 7, stage = 18;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 9);
    HGrGeoset geoset = UiArtBuildQuad(size.width, size.height, uvOrigin, uvSize);
    HGrModel model = gr.modelCreate(1, &geoset, &material);
    ASSERT_MSG(model, "start-menu drag model cannot be made");
    const u8 grey[4] = {128, 128, 128, 128};
    gr.modelSetColor(model, grey);
    // The shift is negated so that the given offset within the quad lands on the model's origin.
    const float shift[3] = {-offset.x, -offset.y, 0};
    // The push and the pop enclose the change, so the caller's transform is back in place
    // afterwards.
    gr.transPush(2);
    gr.transIdentity(2);
    gr.transTranslate(2, shift);
    gr.modelSetTransform(model, 0);
    gr.transPop(2, 1);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    return model;
}
