/*
 * Shows a grid of tinted swatches and keeps track of the picked one. Registering the picker class
 * loads one shared image list; each picker then creates its swatches as child frames numbered by
 * index, and an image list of its own for their tinted copies of the shape. SetColours tints the
 * copies and sends each swatch the handles to draw with. A click travels from the swatch's button
 * base to the picker's OnChildNotify, which stores the index and notifies the picker's own parent.
 * Swatches grow and shrink by themselves on ticks.
 */
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/SkillsItems/Items/GmDoll.h"

namespace {

constexpr u32 kArtFile = 175123;
constexpr u32 kCellRest = 0, kCellActive = 2, kCellShape = 3;
constexpr u32 kRadioStyles = 0x1C000;
constexpr u32 kScaleQuery = 0x474D0001;  // far from the button's class messages

// Shared by the pickers; it lives from class registration to unregistration, and the swatches only
// borrow the handle.
HFrameImageList s_art = nullptr;

void GraphicsAdjust(HGrTexture texture, const ColorAdjust& a) {
    if (!texture || !FrGr().textureAddLevel)
        return;
    // The brightness is handed over as its unchanged bit pattern in a u32, not converted to an
    // integer.
    FrGr().textureAddLevel(texture, std::bit_cast<u32>(a.brightness), a.contrast, a.hue,
                           a.saturation, a.lightness);
}
GmColorPickAdjustFn s_adjust = GraphicsAdjust;

// Both lists are borrowed: the class closes the shared one and the picker closes its own, so a
// swatch must not close either.
struct SwatchArt {
    HFrameImageList shared;
    HFrameImageList own;
    u32 bare;
};

// ------------------------------------------------------------ swatch

class Swatch : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrParam*>(wparam);
        // Without a creation parameter the cell stays -1, and painting then leaves out the
        // swatch's own picture.
        m_cell = p ? i32(*p) : -1;
        const FrHandle f = Frame();
        if (const FrHandle glow = FrFrameCreate(f, 0, 0, FrFrameDefProc, 0, nullptr)) {
            FrFrameEnable(glow, 0);
            FrRelationSetSortKey(FrHandleToRecord(glow), 2);
            // The glow child covers the whole swatch, so its mouse mask is emptied to leave the
            // pointer to the button beneath.
            FrFrameSetMouseMask(glow, 0, ~0u);
        }
        FrFrameSubscribe(f, FR_MSG_TICK);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (const FrHandle glow = FrFrameGetChild(Frame(), 0); glow && r)
            FrFrameSetRect(glow, FrPoint{0, 0}, FrSize{r->clientWidth, r->clientHeight});
    }

    void OnTick(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTickRecord*>(wparam);
        // A missing, non-finite, zero or negative step counts as 0, so a bad tick cannot carry NaN
        // into the scale or run the motion backwards.
        const float dt = t && std::isfinite(t->step) && t->step > 0 ? t->step : 0;
        Retarget();
        GmDollSmooth(&m_scale, m_target, &m_velocity, GM_COLOR_SWATCH_TIME, dt);
        FrContentInvalidate(Frame(), 0, 0);
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p || !(p->dirty & 1))
            return;
        const bool active = Retarget();
        // The glow follows checked or pressed only; hover and focus make the swatch grow without
        // lighting it.
        if (const FrHandle glow = FrFrameGetChild(Frame(), 0))
            FrFrameEnable(glow, CtlBtnIsChecked(Frame()) || CtlBtnIsPressed(Frame()) ? 1 : 0);
        // The picture shrinks around its centre: at scale 0.85 a width of 40 gives w = 34 and x =
        // 3, so it spans 3 to 37.
        const float w = p->width * m_scale, h = p->height * m_scale;
        const float x = (p->width - w) / 2, y = (p->height - h) / 2;
        const FrRect r{x, y, x + w, y + h};
        if (m_art.shared)
            FrFrameAddImage(Frame(), r, m_art.shared, active ? kCellActive : kCellRest, 1, nullptr);
        if (!m_art.bare && m_art.own && m_cell >= 0)
            FrFrameAddImage(Frame(), r, m_art.own, u32(m_cell), 0, nullptr);
    }

    u32 OnArt(FrParam wparam) {
        if (const auto* a = reinterpret_cast<const SwatchArt*>(wparam))
            m_art = *a;
        FrContentInvalidate(Frame(), 0, 0);
        return 0;
    }

    float Scale() const { return m_scale; }

    static constexpr UiCtlMsgEntry<Swatch> kMessages[] = {
        UiCtlAnswer(GM_COLOR_SWATCH_MSG_ART, &Swatch::OnArt),
    };

private:
    // Reads the button state afresh on each tick and paint instead of tracking its changes. The
    // active swatch also gets the higher sort key, because at full size it would otherwise be
    // overlapped by its neighbours.
    bool Retarget() {
        const FrHandle f = Frame();
        const bool active = CtlBtnIsChecked(f) || CtlBtnIsPressed(f) || FrFrameIsHovered(f) || FrFrameHasFocus(f);
        m_target = active ? 1.0f : GM_COLOR_SWATCH_REST;
        FrRelationSetSortKey(FrHandleToRecord(f), active ? 1 : 0);
        return active;
    }

    i32 m_cell = -1;
    SwatchArt m_art{};
    float m_scale = GM_COLOR_SWATCH_REST, m_target = GM_COLOR_SWATCH_REST, m_velocity = 0;
};

// ------------------------------------------------------------ picker

class Picker : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrParam*>(wparam);
        const auto* rec = p ? reinterpret_cast<const GmColorPickParams*>(*p) : nullptr;
        // The record is read without a null check from here on, so this assertion carries the
        // precondition.
        ASSERT_MSG(rec && rec->count <= GM_COLOR_PICK_MAX, "colour picker record");
        m_count = rec->count;
        // At least one row, since the layout divides by this number.
        m_rows = std::max(1u, rec->rows);
        m_dyeMode = rec->dyeMode;
        m_firstBare = rec->firstBare;
        m_list = FrImageListCreate(17, 7, 402, 32, 32, 0);
        const FrHandle f = Frame();
        for (u32 i = 0; i < m_count; ++i) {
            // SetColours later writes the picture of swatch i at index i, so the indices allocated
            // here have to come out as 0, 1, 2 and so on.
            const u32 cell = m_list ? FrImageListAllocIndex(m_list) : i;
            FrFrameCreate(f, 0, i, GmCtlColorSwatchProc, cell, nullptr);
            // Creating a child can take the picker down with it; nothing of the object may be
            // touched after that.
            if (!FrFrameIsValid(f))
                return;
        }
        SetColours(rec->colours, rec->selected);
    }

    void OnDetach() override {
        HandleCloseSafe(m_list);
        m_list = nullptr;
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->code != CTL_BTN_CLICKED || n->senderId >= m_count)
            return;
        // Stored before the parent hears of it, so a parent that asks for the selection inside its
        // handler gets the new index.
        m_selected = i32(n->senderId);
        FrFrameNotifyParent(Frame(), GM_COLOR_PICK_NOTE_PICKED, FrParam(n->senderId), 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!r)
            return;
        for (u32 i = 0; i < m_count; ++i) {
            FrRect c{};
            if (!GmColorPickLayout(r->clientWidth, r->clientHeight, m_count, m_rows, i, &c))
                return;
            if (const FrHandle s = FrFrameGetChild(Frame(), i))
                FrFrameSetRect(s, FrPoint{c.left, c.bottom}, FrSize{c.right - c.left, c.top - c.bottom});
        }
    }

    u32 OnGet(FrParam wparam) {
        if (auto* out = reinterpret_cast<i32*>(wparam))
            *out = m_selected;
        // With nothing selected this returns -1 as a u32, 0xFFFFFFFF.
        return u32(m_selected);
    }

    u32 OnClick(FrParam wparam) {
        ASSERT_MSG(wparam < m_count, "colour picker index");
        const FrHandle f = Frame();
        if (const FrHandle s = FrFrameGetChild(f, u32(wparam)))
            FrFrameSend(s, CTL_BTN_MSG_CLICK, 0, 0);
        // The click can reach the parent through OnChildNotify, and the parent may destroy the
        // picker there, so the member is written only while the frame is still valid.
        if (FrFrameIsValid(f))
            m_selected = i32(wparam);
        return 0;
    }

    u32 OnColours(FrParam wparam) {
        if (const auto* c = reinterpret_cast<const GmColorPickColours*>(wparam))
            SetColours(c->colours, c->selected);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Picker> kMessages[] = {
        UiCtlAnswer(GM_COLOR_PICK_MSG_GET, &Picker::OnGet),
        UiCtlAnswer(GM_COLOR_PICK_MSG_CLICK, &Picker::OnClick),
        UiCtlAnswer(GM_COLOR_PICK_MSG_COLOURS, &Picker::OnColours),
    };

private:
    // Retints the swatches and moves the check mark. Without the shared art or the own list no
    // pictures are made, but the swatches still receive their handles and the selection is still
    // applied. A null colour array counts as zeros.
    void SetColours(const u32* colours, i32 selected) {
        const FrHandle f = Frame();
        HGrTexture shape = nullptr;
        if (s_art && m_list) {
            FrSize size{};
            FrPoint origin{};
            shape = FrImageListGetImageRect(s_art, kCellShape, &size, &origin);
        }
        // The old swatch is unchecked first, because the new selection may be -1 and then no other
        // swatch gets checked in its place.
        if (m_selected >= 0)
            if (const FrHandle s = FrFrameGetChild(f, u32(m_selected)))
                FrFrameSend(s, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        for (u32 i = 0; i < m_count && FrFrameIsValid(f); ++i) {
            ColorAdjust adjust = COLOR_ADJUST_NEUTRAL;
            // In dye mode 37 means hue 2 and brightness 5 (2 x 16 + 5); values of 256 and above
            // keep the neutral adjustment.
            const u32 v = colours ? colours[i] : 0;
            if (m_dyeMode) {
                // Palette colours are packed hue x 16 + brightness rows of the
                // colour table, not dye ids: the dye table would tint all but
                // the first few swatches alike.
                if (v < 256)
                    ConstColorFromPacked(v, &adjust);
            } else {
                ConstItemColorGet(v, ITEM_FLAG_DYED, 0, &adjust);
            }
            // The adjustment changes a texture in place, so each swatch needs its own duplicate
            // and the shape itself stays untinted for the next one.
            HGrTexture copy = shape && FrGr().textureDuplicate ? FrGr().textureDuplicate(shape) : nullptr;
            // Runs even when there is no copy, so a replacement function has to accept a null
            // texture.
            s_adjust(copy, adjust);
            if (copy) {
                FrImageListSetImage(m_list, i, copy, FrGrPoint{0, 0}, 0, 0);
                HandleClose(copy);
            }
            const FrHandle s = FrFrameGetChild(f, i);
            if (!s)
                continue;
            // This lives on the stack only for the send; OnArt copies it before returning.
            const SwatchArt art{s_art, m_list, i == 0 && m_firstBare ? 1u : 0u};
            FrFrameSend(s, GM_COLOR_SWATCH_MSG_ART, FrParam(&art), 0);
            if (i32(i) == selected)
                FrFrameSend(s, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        }
        HandleCloseSafe(shape);
        // An index outside the grid becomes -1: with 5 swatches, 7 selects nothing.
        m_selected = selected >= 0 && u32(selected) < m_count ? selected : -1;
    }

    i32 m_selected = -1;
    u32 m_count = 0, m_rows = 1, m_dyeMode = 0, m_firstBare = 0;
    HFrameImageList m_list = nullptr;
};

}  // namespace

// Fills rows from the top left with square cells. For 10 swatches in 3 rows perRow is 4; in 160 x
// 120 the side is 40, and index 5 falls in row 1, column 1, giving left 40, bottom 40, right 80,
// top 80.
bool GmColorPickLayout(float w, float h, u32 n, u32 rows, u32 index, FrRect* out) {
    // Written as a negated test so that NaN sizes are refused too. On false the output is left
    // untouched.
    if (!(w > 0 && h > 0) || !n || index >= n)
        return false;
    rows = std::max(1u, rows);
    // Rounded up, so that a remainder still finds a place in the last row.
    const u32 perRow = (n + rows - 1) / rows;
    const float side = std::min(w / float(perRow), h);
    const u32 row = index / perRow, col = index % perRow;
    const float y = h - side - side * float(row), x = side * float(col);
    *out = FrRect{x, y, x + side, y + side};
    return true;
}

void GmColorPickSetAdjust(GmColorPickAdjustFn fn) {
    s_adjust = fn ? fn : GraphicsAdjust;
}

// The result stays 0 if the frame does not answer the query.
float GmColorSwatchScale(FrHandle swatch) {
    float scale = 0;
    FrFrameSend(swatch, kScaleQuery, FrParam(&scale), 0);
    return scale;
}

u32 GmCtlColorPickProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_REGISTER) {
        // The class messages are handled ahead of the instance dispatch, since they concern the
        // art and not one picker.
        ASSERT_MSG(!s_art, "colour swatch art made twice");
        s_art = FrImageListCreateFromFile(17, 7, 402, 32, 32, 128, 32, UiArtFile(kArtFile).text, 4);
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_UNREGISTER) {
        HandleCloseSafe(s_art);
        s_art = nullptr;
        return 0;
    }
    return UiCtlInstanceProc<Picker>(msg, wparam, lparam);
}

u32 GmCtlColorSwatchProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= kRadioStyles;
        // Messages that Swatch leaves alone fall through to the button, which supplies the checked
        // and pressed state and the click notification.
        q->base = CtlBtnProc;
        q->baseParam = 0;  // the cell index is no button text
        return 0;
    }
    case kScaleQuery:
        if (wparam)
            *reinterpret_cast<float*>(wparam) = UiCtlInstanceGet<Swatch>(msg)->Scale();
        return 0;
    case FR_MSG_PAINT:
        // The swatch draws its own picture; the button beneath draws none.
        return 0;
    default:
        return UiCtlInstanceProc<Swatch>(msg, wparam, lparam);
    }
}
