/*
 * Implements the start-menu button, the popup list it opens and the list's rows, as three frame
 * procedures. The list is child 0 of the bar, and its existence is what counts as open. Rows
 * report clicks and drops to the list, the list reports them to the bar, and the bar tells its own
 * parent before closing the list; a dropped point is converted to the next parent's coordinates at
 * each step. Pressing the bar, dragging onto a row and releasing takes the same activation path.
 * Since a notification or message may destroy frames, handlers recheck the frame before using its
 * object again.
 */
#include "Ui/Game/GmStartMenuBar.h"

#include <algorithm>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

// Entries are slot numbers or divider marks, with each slot listed once. MenuLayout stacks them
// from y = 0 and y grows upward, so the first entry ends up as the bottom row.
const u32 GmStartMenuOrder[GM_SM_ORDER_COUNT] = {
    3, 12, 6, GM_SM_DIVIDER, 16, 13, 14, 5, 4, GM_SM_DIVIDER, 10, 11, 9, 8, GM_SM_DIVIDER, 15, 2, 0, 7, 1,
};

namespace {

constexpr float kDragStart = 4;
// Half of the 24 by 24 drag image, so the pointer holds it by its middle; RowDragEnded subtracts
// the same amount to get back to the icon's corner.
constexpr float kGrip = 12;
constexpr u32 kTitleEnabled = 0xFFFFEAB8u, kGrey = 0xFFA0A0A0u, kLabel = 0xFFF0F0F0u;
constexpr u32 kFont = 7;
constexpr u32 kCursorPlain = 8957, kCursorDrag = 89820, kCursorDrop = 9075;
// Child ids within a row. The key child exists only when the action has a key.
constexpr u32 kIcon = 0, kHighlight = 1, kTitle = 2, kKey = 3;

// Compares squared lengths, which saves a root: a move of (3, 2) gives 13 and is below 16, while
// (3, 3) gives 18 and starts a drag.
bool FarEnough(FrPoint from, float x, float y) {
    const float dx = x - from.x, dy = y - from.y;
    return dx * dx + dy * dy >= kDragStart * kDragStart;
}

void CursorImage(FrHandle frame, u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(frame, name, 0, 0);
}

// Whether the frame's middle lies right of / above its parent's middle.
void Sides(FrHandle frame, bool* right, bool* above) {
    FrPoint pos;
    FrSize size, parent;
    FrFrameGetGeometry(frame, &pos, &size, &parent, nullptr);
    *right = pos.x + size.width / 2 > parent.width / 2;
    *above = pos.y + size.height / 2 > parent.height / 2;
}

// ---------------------------------------------------------------- bar

struct BarArt {
    HFrameImageList list = nullptr;
};
// Shared by all bars: made when the class is registered and closed when it is unregistered.
// Painting does nothing while the list is null.
BarArt s_bar;

struct Bar {
    FrHandle frame = 0;
    FrPoint press{0, 0};
    bool dragging = false;
    u32 left = 0;  // the side flag: the bar lies in the left half
};

Bar* BarOf(const FrMessage* msg) {
    return static_cast<Bar*>(*msg->instance);
}

FrHandle Menu(FrHandle bar) {
    return FrFrameGetChild(bar, 0);
}

// Derives the checked look from whether the list exists, so there is no separate open flag to keep
// in step. The bar is validated first because destroying the list may have taken it away too.
void ShowChecked(FrHandle bar) {
    if (FrFrameIsValid(bar))
        FrFrameSend(bar, CTL_BTN_MSG_SET_CHECKED, Menu(bar) ? 1 : 0, 0);
}

void CloseMenu(FrHandle bar) {
    if (const FrHandle menu = Menu(bar))
        FrFrameDestroy(menu);
    ShowChecked(bar);
}

// The rectangle is in the bar's coordinates. For a bar 21 high and a list 400 high, y is 6 in the
// lower half of the parent, and -385 in the upper half, which puts the list's top edge at 15. A
// bar exactly in the middle opens upward and aligns left.
void OpenMenu(FrHandle bar) {
    const FrHandle menu = FrFrameCreate(bar, 0x300, 0, GmStartMenuListProc, 0, nullptr);
    if (!FrFrameIsValid(menu))
        return;
    FrPoint b;
    FrSize bs, ps;
    FrFrameGetGeometry(bar, &b, &bs, &ps, nullptr);
    FrSize m;
    FrFrameMeasure(&m, menu, ps);
    // Upward over the bar's top 15 units from the lower half, else downward;
    // aligned with the bar's nearer side.
    const float y = ps.height / 2 >= b.y + bs.height / 2 ? bs.height - 15 : 15 - m.height;
    const float x = ps.width / 2 >= b.x + bs.width / 2 ? 0 : bs.width - m.width;
    FrFrameSetRect(menu, {x, y}, m);
    ShowChecked(bar);
}

void PaintBarArt(const FrMessage* msg, FrPaintLayerRecord* rec) {
    const FrHandle frame = msg->frame;
    if (!s_bar.list)
        return;
    const FrRect& c = rec->client;
    // One art unit, with the client height taken as 21 units. The quad is 128 units wide and 27
    // high, so it reaches 3 units above and below the client area and, on a bar 84 units wide, 44
    // units past one side.
    const float u = (c.top - c.bottom) / 21;
    // The image index adds 1 for hover or focus and 2 for checked or pressed, so a hovered bar
    // with its list open uses image 3.
    u32 image = 0;
    if (FrFrameIsHovered(frame) || FrFrameHasFocus(frame))
        image += 1;
    if (CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame))
        image += 2;
    FrSize uvSize;
    FrPoint uvOrigin;
    HGrMaterial material = FrImageListGetImage(s_bar.list, image, &uvSize, &uvOrigin);
    FrUv size{uvSize.width, uvSize.height}, origin{uvOrigin.x, uvOrigin.y};
    FrRect r{c.left, c.bottom - 3 * u, c.left + 128 * u, c.top + 3 * u};
    if (!BarOf(msg)->left) {
        // Anchored at the right edge and mirrored.
        r.left = c.right - 128 * u;
        r.right = c.right;
        // Starting at the far edge of the image with a negative width flips the art horizontally,
        // while the quad itself keeps its normal corner order.
        origin.u += size.u;
        size.u = -size.u;
    }
    HGrModel model = nullptr;
    FrFrameAddQuad(frame, r, material, size, origin, rec->layer, &model);
    HandleCloseSafe(material);
    rec->model = model;
}

void DrawBarLabel(const FrMessage* msg, const CtlBtnLabelRecord* r) {
    const FrHandle frame = msg->frame;
    const u32 length = r->length < 0 ? CtlStrLen(r->text) : u32(r->length);
    FrSize text;
    FrFrameMeasureText(&text, frame, r->text, length, &r->rect, r->layoutFlags, kFont, 64, nullptr);
    // The inset on the art's side is 22 units, or less when the text needs the room. In a label
    // rect from 0 to 84, text 40 wide gets 22; text 60 wide gets 15, leaving exactly 60 between 15
    // and 75. Text wider than 75 makes the inset negative, which widens the rect to fit.
    const float m = std::min(r->rect.right - 9 - text.width, 22.0f);
    FrRect rect = r->rect;
    if (BarOf(msg)->left) {
        rect.left += m;
        rect.right -= 9;
    } else {
        rect.left += 9;
        rect.right -= m;
    }
    FrFrameAddText(frame, r->text, length, &rect, r->layoutFlags, kFont, r->textFlags | 64, kLabel, r->output,
                   r->models, 6);
}

// Accepts notifications from child 0 only, the list.
void BarNotify(FrHandle bar, const FrNotifyRecord* n) {
    if (!n || n->senderId != 0)
        return;
    switch (n->code) {
    // Clears the check directly, which also covers a list destroyed by something other than
    // CloseMenu.
    case FR_NOTIFY_DESTROYED:
        FrFrameSend(bar, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        return;
    case GM_SM_LIST_DROPPED: {
        const auto* d = reinterpret_cast<const GmStartMenuDrop*>(n->first);
        if (!d)
            return;
        // The incoming point is in the bar's coordinates; the parent gets a copy in its own. That
        // copy lives on this stack frame, so the parent may use it only during the notification.
        GmStartMenuDrop out{d->slot, {0, 0}};
        FrFramePointToFrame(&out.point, bar, d->point, FrFrameGetParent(bar));
        FrFrameNotifyParent(bar, GM_SM_BAR_PLACE, FrParam(&out), 0);
        if (FrFrameIsValid(bar))
            CloseMenu(bar);
        return;
    }
    case GM_SM_LIST_ACTIVATED: {
        const u32 slot = u32(n->first);
        // Rows for disabled slots still report clicks. They stop here, and the list stays open.
        if (slot >= GM_START_MENU_SLOT_COUNT || !GmStartMenuSlotEnabled(slot))
            return;
        FrFrameNotifyParent(bar, GM_SM_BAR_ACTIVATE, slot, 0);
        if (FrFrameIsValid(bar))
            CloseMenu(bar);
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------- menu

struct MenuObj {
    FrHandle frame = 0;
    // The row lit by dragging from the bar. It may also hold a divider's id, which lights nothing.
    u32 highlighted = GM_START_MENU_NO_SLOT;
    // Divider ids must stay at or above GM_START_MENU_SLOT_COUNT, because the sizing, hit test and
    // notification code tell rows from dividers by id alone.
    u32 nextDivider = GM_SM_DIVIDER_FIRST_ID;
    std::vector<FrHandle> children;  // creation order
};

MenuObj* MenuOf(const FrMessage* msg) {
    return static_cast<MenuObj*>(*msg->instance);
}

// Show conditions are read only here, so a change in the game state appears when the list is next
// opened. Rows use their slot number as child id, which lets senderId serve as the slot later on.
// Dividers are created whether or not the rows around them are shown.
void MenuCreate(const FrMessage* msg) {
    const FrHandle frame = msg->frame;
    FrFrameSetMouseMask(frame, 0, ~0u);
    MenuObj* m = MenuOf(msg);
    for (u32 entry : GmStartMenuOrder) {
        FrHandle child = 0;
        if (entry == GM_SM_DIVIDER)
            child = FrFrameCreate(frame, 0x300, m->nextDivider++, UiCtlDividerProc, 0, nullptr);
        else if (GmStartMenuSlotShown(entry))
            child = FrFrameCreate(frame, 0x300, entry, GmStartMenuRowProc, entry, nullptr);
        else
            continue;
        // If creating a child destroyed the list, its detach has deleted m, so this test must come
        // before m is used again.
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(child))
            m->children.push_back(child);
    }
}

// The stored list isn't pruned when a child goes away, so readers take this filtered copy instead
// of m->children.
std::vector<FrHandle> LiveChildren(MenuObj* m) {
    std::vector<FrHandle> out;
    for (FrHandle c : m->children)
        if (FrFrameIsValid(c))
            out.push_back(c);
    return out;
}

// A divider measures as wide as it is offered: only rows set the width.
FrSize MenuSize(MenuObj* m, FrSize offered) {
    // The list is at least 180 wide. Rows 150 and 210 wide give 210, and the height is the sum
    // over all shown children, dividers included.
    FrSize want{180, 0};
    for (FrHandle c : LiveChildren(m)) {
        if (!FrFrameIsShown(c))
            continue;
        FrSize s;
        FrFrameMeasure(&s, c, offered);
        if (FrFrameGetId(c) < GM_START_MENU_SLOT_COUNT)
            want.width = std::max(want.width, s.width);
        want.height += s.height;
    }
    return want;
}

void MenuLayout(MenuObj* m, const FrSizeRecord* r) {
    float y = 0;
    for (FrHandle c : LiveChildren(m)) {
        if (!FrFrameIsShown(c))
            continue;
        FrSize s;
        // Heights are measured again at the real client width, and each child is stretched across
        // that width.
        FrFrameMeasure(&s, c, {r->clientWidth, r->clientHeight});
        FrFrameSetRect(c, {0, y}, {r->clientWidth, s.height});
        y += s.height;
    }
}

// May return a divider's id as well as a slot, so callers have to compare the result with
// GM_START_MENU_SLOT_COUNT. A null point or a miss gives GM_START_MENU_NO_SLOT.
u32 RowAt(MenuObj* m, const FrPoint* p) {
    if (!p)
        return GM_START_MENU_NO_SLOT;
    for (FrHandle c : LiveChildren(m)) {
        FrPoint pos;
        FrSize size;
        FrFrameGetGeometry(c, &pos, &size, nullptr, nullptr);
        // The upper bounds are exclusive, so a point on the edge between two rows belongs to the
        // upper one only.
        if (pos.x <= p->x && p->x < pos.x + size.width && pos.y <= p->y && p->y < pos.y + size.height)
            return FrFrameGetId(c);
    }
    return GM_START_MENU_NO_SLOT;
}

void Highlight(const FrMessage* msg, u32 slot) {
    MenuObj* m = MenuOf(msg);
    if (slot == m->highlighted)
        return;
    const u32 old = m->highlighted;
    // Stored before the messages go out. Moving onto a divider or off the list turns the old row
    // off and lights no other.
    m->highlighted = slot;
    if (old < GM_START_MENU_SLOT_COUNT)
        if (const FrHandle row = FrFrameGetChild(msg->frame, old))
            FrFrameSend(row, GM_SM_ROW_MSG_HIGHLIGHT, 0, 0);
    if (slot < GM_START_MENU_SLOT_COUNT)
        if (const FrHandle row = FrFrameGetChild(msg->frame, slot))
            FrFrameSend(row, GM_SM_ROW_MSG_HIGHLIGHT, 1, 0);
}

void MenuBackground(const FrMessage* msg, const FrPaintRecord* p) {
    if (!(p->dirty & 1))
        return;
    bool right, above;
    Sides(msg->frame, &right, &above);
    // Swapping opposite edges mirrors the nine-part art, so its shape follows the half of the
    // parent the list lies in. FR_MSG_MARGINS decides its swaps through the same Sides call and
    // must keep matching this.
    FrRect r = p->frame;
    if (right)
        std::swap(r.left, r.right);
    if (above)
        std::swap(r.bottom, r.top);
    const UiArtName art = UiArtFile(GM_SM_MENU_ART_FILE);
    FrFrameAddNineGridThirds(msg->frame, r, art.text, 128, 128, 7, 0, 0, nullptr);
}

// Either notification can end with the bar destroying this list, so nothing after it may use the
// frame or its object.
void MenuNotify(const FrMessage* msg, const FrNotifyRecord* n) {
    if (!n || n->senderId >= GM_START_MENU_SLOT_COUNT)
        return;
    const FrHandle frame = msg->frame;
    if (n->code == GM_SM_ROW_DROPPED && n->first) {
        GmStartMenuDrop d{n->senderId, {0, 0}};
        FrFramePointToFrame(&d.point, frame, *reinterpret_cast<const FrPoint*>(n->first), FrFrameGetParent(frame));
        FrFrameNotifyParent(frame, GM_SM_LIST_DROPPED, FrParam(&d), 0);
    } else if (n->code == GM_SM_ROW_CLICKED) {
        FrFrameNotifyParent(frame, GM_SM_LIST_ACTIVATED, n->senderId, 0);
    }
}

// ---------------------------------------------------------------- row

struct Row {
    FrHandle frame = 0;
    FrPoint press{0, 0};
    // Set from the start of a drag until FR_MSG_DRAG_END or the next left press. While it is set,
    // a release doesn't count as a click and no second drag starts.
    bool dragging = false;
    u32 slot = GM_START_MENU_NO_SLOT;
};

Row* RowOf(const FrMessage* msg) {
    return static_cast<Row*>(*msg->instance);
}

void SetTextLook(FrHandle text, u32 colour, bool setColour) {
    FrFrameSetFont(text, kFont);
    FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
    if (setColour)
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
}

// The enabled state and the key are read once, when the row is made; an open list doesn't follow
// later changes.
void RowSetUp(const FrMessage* msg, u32 slot) {
    ASSERT_MSG(slot < GM_START_MENU_SLOT_COUNT, "start-menu row: no such slot");
    const FrHandle frame = msg->frame;
    RowOf(msg)->slot = slot;
    const bool enabled = GmStartMenuSlotEnabled(slot);
    if (const FrHandle icon = FrFrameCreate(frame, 0x600300, kIcon, GmStartMenuIconProc, slot, nullptr))
        FrFrameSetMouseMask(icon, FR_MOUSE_HOVER, FR_MOUSE_LEFT);
    if (const FrHandle hl = FrFrameCreate(frame, 128, kHighlight, GmCtlSelectionProc, 0, nullptr))
        FrFrameSetLayer(hl, -1);
    if (const FrHandle title =
            FrFrameCreate(frame, 0x8B00, kTitle, UiCtlTextProc, FrParam(GmStartMenuSlotTitle(slot)), nullptr))
        SetTextLook(title, enabled ? kTitleEnabled : kGrey, true);
    u32 action = 0, key = GM_START_MENU_NO_KEY;
    GmStartMenuSlotKey(slot, &action, &key);
    if (key < GM_START_MENU_NO_KEY)
        if (const FrHandle k = FrFrameCreate(frame, 0x9300, kKey, UiCtlTextProc, FrParam(ConstKeyName(key)), nullptr))
            SetTextLook(k, kGrey, !enabled);
}

// Reached in three ways: hover on the row itself, hover reported by the icon child, and the list's
// message while the user drags from the bar.
void RowHighlight(FrHandle frame, u32 on) {
    if (const FrHandle hl = FrFrameGetChild(frame, kHighlight))
        FrFrameSend(hl, GM_SELECTION_MSG_SELECTED, on, 0);
    if (const FrHandle icon = FrFrameGetChild(frame, kIcon))
        FrFrameSend(icon, GM_SM_ICON_MSG_HIGHLIGHT, on, 0);
}

float MeasuredWidth(FrHandle child, FrSize offered) {
    FrSize s{0, 0};
    if (child)
        FrFrameMeasure(&s, child, offered);
    return s.width;
}

void RowLayout(FrHandle frame, const FrSizeRecord* r) {
    const float w = r->clientWidth, h = r->clientHeight;
    if (const FrHandle icon = FrFrameGetChild(frame, kIcon))
        FrFrameSetRect(icon, {0, (h - 21) / 2}, {21, 21});
    if (const FrHandle title = FrFrameGetChild(frame, kTitle))
        FrFrameSetRect(title, {28, 0}, {0, 24});
    if (const FrHandle key = FrFrameGetChild(frame, kKey)) {
        const float a = MeasuredWidth(key, {w, h});
        // The key's x comes from the row's final width, which can exceed what RowSize asked for
        // because the list gives all rows the same width.
        FrFrameSetRect(key, {GmStartMenuRowKeyX(w, a), 0}, {a, h});
    }
}

// Asks for 28 units before the title's end is counted, then a key column. A title 100 wide with a
// key 20 wide, or with no key, needs 128 + 30 = 158; a key 40 wide needs 128 + 48 = 176. The
// numbers must agree with RowLayout and GmStartMenuRowKeyX.
FrSize RowSize(FrHandle frame, FrSize offered) {
    float width = 24 + MeasuredWidth(FrFrameGetChild(frame, kTitle), {0, 0}) + 4;
    const FrHandle key = FrFrameGetChild(frame, kKey);
    const float a = key ? MeasuredWidth(key, offered) : 0;
    width += a > 26 ? a + 8 : 30;
    return {width, 24};
}

void RowStartDrag(FrHandle frame, Row* row) {
    const FrHandle icon = FrFrameGetChild(frame, kIcon);
    // Without an icon there is nothing to show under the pointer, so no drag begins and the
    // release remains a click.
    if (!icon)
        return;
    const GmStartMenuIconModelRecord want{24, 24, kGrip, kGrip};
    HGrModel model = nullptr;
    FrFrameSend(icon, GM_SM_ICON_MSG_MODEL, FrParam(&want), FrParam(&model));
    if (model) {
        CtlDragModelCreate(0, &model, {0, 0});
        HandleCloseSafe(model);
    }
    // Set before FrFrameBeginDrag, so that a drag end handled during that call would have the last
    // word. The slot number travels as the drag's data.
    row->dragging = true;
    FrFrameBeginDrag(frame, 0, 0, GM_SM_ROW_DRAG_KIND, &row->slot, sizeof row->slot);
}

// The drag state, image and cursor are cleared first, whatever the outcome. A result of 0 means
// that no target took the drop, so nothing is reported.
void RowDragEnded(const FrMessage* msg, const FrDragMsg* d) {
    const FrHandle frame = msg->frame;
    RowOf(msg)->dragging = false;
    FrDragImageDestroy();
    FrFrameClearCursor(frame);
    if (!d || d->result == 0)
        return;
    FrPoint p;
    // Turns the pointer position into the icon's corner: a drop at (100, 60) becomes (88, 48),
    // which is then converted from row to list coordinates.
    FrFramePointToFrame(&p, frame, {d->x - kGrip, d->y - kGrip}, FrFrameGetParent(frame));
    FrFrameNotifyParent(frame, GM_SM_ROW_DROPPED, FrParam(&p), 0);
}

}  // namespace

// Builds on the standard button: what isn't fully handled here goes on to it through CtlPassOn.
u32 GmStartMenuBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlBtnProc;
        q->baseParam = FrParam(TextEncodeId(GM_SM_BAR_LABEL));
        *q->style |= 0xE000;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!s_bar.list, "start-menu bar art made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_SM_BAR_ART_FILE, name);
        // The 128 by 27 image size matches the quad that PaintBarArt draws at a bar height of 21.
        s_bar.list = FrImageListCreateFromFile(2, 7, 0, 128, 27, 128, 128, name, 4);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_bar.list);
        s_bar.list = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "start-menu bar: attached twice");
        auto* bar = new Bar;
        bar->frame = frame;
        *msg->instance = bar;
        FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Bar>(msg, "start-menu bar: no object");
        return 0;
    case FR_MSG_PAINT:
        // The record's first word is the layer. Layer 0 is drawn here and the others are left to
        // the button.
        if (*reinterpret_cast<const u32*>(wparam) == 0) {
            PaintBarArt(msg, reinterpret_cast<FrPaintLayerRecord*>(wparam));
            return 0;
        }
        break;
    case FR_MSG_PAINT_REQUEST: {
        // The art is the bar's own: the skin's framed face stays out.
        FrPaintRecord p = *reinterpret_cast<const FrPaintRecord*>(wparam);
        // Changes a copy, so the caller's record keeps its dirty bits.
        p.dirty &= ~(1u << UI_LAYER_ART);
        return CtlPassOn(msg, FrParam(&p), lparam);
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = {84, 21};
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // The button handles the press first, and that may destroy the bar; its object is touched
        // only after the frame is found valid again.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame) || m->button != 0)
            return r;
        if (Menu(frame))
            CloseMenu(frame);
        else
            OpenMenu(frame);
        if (!FrFrameIsValid(frame))
            return r;
        Bar* bar = BarOf(msg);
        // Recorded after the list opens, so this same press can go on as a drag onto a row.
        bar->press = {m->x, m->y};
        bar->dragging = false;
        return r;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        Bar* bar = BarOf(msg);
        const FrHandle menu = Menu(frame);
        // Once the pointer has moved 4 units the drag stays on, even if it returns to the starting
        // point. Without an open list there is nothing to light.
        if ((m->held & FR_MOUSE_LEFT) && menu && (bar->dragging || FarEnough(bar->press, m->x, m->y))) {
            bar->dragging = true;
            FrPoint p;
            FrFramePointToFrame(&p, frame, {m->x, m->y}, menu);
            FrFrameSend(menu, GM_SM_LIST_MSG_HIGHLIGHT, FrParam(&p), 0);
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame) || m->button != 0)
            return r;
        Bar* bar = BarOf(msg);
        const bool dragging = bar->dragging;
        // Cleared before the activation, which can lead to the bar being destroyed and its object
        // deleted. A plain click has no drag, so it leaves the list open.
        bar->dragging = false;
        if (const FrHandle menu = Menu(frame); menu && dragging) {
            FrPoint p;
            FrFramePointToFrame(&p, frame, {m->x, m->y}, menu);
            FrFrameSend(menu, GM_SM_LIST_MSG_ACTIVATE, FrParam(&p), 0);
        }
        return r;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // In this message d->result is the address for the answer, whereas the row's drag handlers
        // read it as the answer itself.
        if (d && d->parameter == GM_SM_ICON_DRAG_KIND && d->result)
            *reinterpret_cast<i32*>(d->result) = GM_SM_BAR_DROP_ANSWER;
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        BarNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_PLACED: {
        const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        const u32 left = p->x < p->parentWidth / 2 ? 1 : 0;
        Bar* bar = BarOf(msg);
        // The side selects the mirrored art and the label inset, so a repaint is needed only when
        // the bar changes halves.
        if (left != bar->left) {
            bar->left = left;
            FrFrameInvalidateContent(frame);
        }
        break;
    }
    case CTL_BTN_MSG_DRAW_LABEL:
        DrawBarLabel(msg, reinterpret_cast<const CtlBtnLabelRecord*>(wparam));
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmStartMenuListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_POPUP | FR_STYLE_WINDOW;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "start menu: attached twice");
        auto* m = new MenuObj;
        m->frame = frame;
        *msg->instance = m;
        MenuCreate(msg);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<MenuObj>(msg, "start menu: no object");
        return 0;
    case FR_MSG_PAINT_REQUEST:
        MenuBackground(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_MARGINS: {
        bool right, above;
        Sides(frame, &right, &above);
        // The order is left, bottom, right, top. In the right half the side margins become 10 and
        // 4; in the upper half the bottom and top become 10 and 24.
        FrRect m{4, 24, 10, 10};
        if (right)
            std::swap(m.left, m.right);
        if (above)
            std::swap(m.bottom, m.top);
        *reinterpret_cast<FrRect*>(lparam) = m;
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY:
        MenuNotify(msg, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_RESIZED:
        MenuLayout(MenuOf(msg), reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE: {
        const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *r->wanted = MenuSize(MenuOf(msg), {r->offeredWidth, r->offeredHeight});
        return 0;
    }
    case GM_SM_LIST_MSG_ACTIVATE: {
        const u32 slot = RowAt(MenuOf(msg), reinterpret_cast<const FrPoint*>(wparam));
        // Releasing over a divider or outside the rows activates nothing, and the list stays open.
        if (slot < GM_START_MENU_SLOT_COUNT)
            FrFrameNotifyParent(frame, GM_SM_LIST_ACTIVATED, slot, 0);
        return 0;
    }
    case GM_SM_LIST_MSG_HIGHLIGHT:
        Highlight(msg, RowAt(MenuOf(msg), reinterpret_cast<const FrPoint*>(wparam)));
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmStartMenuRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "start-menu row: attached twice");
        auto* row = new Row;
        row->frame = frame;
        *msg->instance = row;
        // On attach, wparam points to the creation parameter, which MenuCreate set to the slot
        // number.
        RowSetUp(msg, u32(*reinterpret_cast<const FrParam*>(wparam)));
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Row>(msg, "start-menu row: no object");
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button == 0) {
            RowOf(msg)->press = {m->x, m->y};
            RowOf(msg)->dragging = false;
        }
        break;
    }
    case FR_MSG_HOVER:
        RowHighlight(frame, wparam ? 1 : 0);
        break;
    case FR_MSG_DRAG_END:
        RowDragEnded(msg, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DRAG_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // A result of 0 shows the plain cursor image with the drag cursor, and 9 shows the drop
        // image. Other results leave the cursor as it was.
        if (d->result == 0) {
            CursorImage(frame, kCursorPlain);
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kCursorDrag, name);
            FrFrameSetCursorByName(frame, name);
        } else if (d->result == 9) {
            CursorImage(frame, kCursorDrop);
        }
        return 0;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        Row* row = RowOf(msg);
        if ((m->held & FR_MOUSE_LEFT) && !row->dragging && FarEnough(row->press, m->x, m->y))
            RowStartDrag(frame, row);
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button == 0 && !RowOf(msg)->dragging)
            FrFrameNotifyParent(frame, GM_SM_ROW_CLICKED, 0, 0);
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->senderId == kIcon && n->code == GM_SM_ICON_HOVER)
            RowHighlight(frame, n->first ? 1 : 0);
        return 0;
    }
    case FR_MSG_RESIZED:
        RowLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE: {
        const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *r->wanted = RowSize(frame, {r->offeredWidth, r->offeredHeight});
        return 0;
    }
    case GM_SM_ROW_MSG_HIGHLIGHT:
        RowHighlight(frame, wparam ? 1 : 0);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Keys up to 26 wide are centred in the row's last 26 units; wider ones end 4 units before the
// edge. In a row 180 wide, a key 20 wide starts at 157 and one 40 wide starts at 136.
float GmStartMenuRowKeyX(float rowWidth, float keyWidth) {
    return keyWidth <= 26 ? rowWidth - 13 - keyWidth / 2 : rowWidth - keyWidth - 4;
}
