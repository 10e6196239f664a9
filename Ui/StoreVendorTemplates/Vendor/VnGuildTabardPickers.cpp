// The guild tabard's emblem, pattern and colour pickers and the arrow
// picture of their buttons.
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabardPickers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Text/ConstWorld.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"

// Checks a cape record and runs the three pickers that edit it: emblem, pattern with variant, and
// three colours. Each picker reads its words from the creation record on attach, keeps them as
// members, and changes them when a child notifies it. It then raises VN_PICKER_CHANGED, and the
// owner collects the values with VN_PICKER_WRITE, where each picker fills just its own words of
// the shared u32[7]. VN_PICKER_TAKE and VN_PICKER_RANDOM change the members without that
// notification. The image lists of cells and arrows are shared by all their instances, made at
// class registration and closed at unregistration.
bool VnCapeInRange(const u32* cape) {
    return cape && cape[VN_CAPE_BACKGROUND] < 256 && cape[VN_CAPE_PATTERN_COLOUR] < 256 &&
           cape[VN_CAPE_EMBLEM_COLOUR] < 256 && cape[VN_CAPE_PATTERN] < VN_CAPE_PATTERNS &&
           cape[VN_CAPE_VARIANT] < VN_CAPE_VARIANTS && cape[VN_CAPE_EMBLEM] < VN_CAPE_EMBLEMS;
}

namespace {

// The attach parameter is the address of the creation parameter, not the parameter itself, so it
// is read through once before it is taken as a record. Null at either level comes back as null,
// and the pickers then start from their defaults.
const u32* VnPickerRecord(FrParam attachParam) {
    const FrParam p = attachParam ? *reinterpret_cast<const FrParam*>(attachParam) : 0;
    return reinterpret_cast<const u32*>(p);
}

// A write request without a record is a caller's mistake, unlike a null creation record. All
// pickers share this one assert line, so the name passed in tells which of them was asked.
u32* VnPickerOut(FrParam out, const char* where) {
    if (!out)
        AssertFatal("record", where, __LINE__);
    return reinterpret_cast<u32*>(out);
}

// ---------------------------------------------------------------- emblem cell

HFrameImageList s_vnCellArt = nullptr, s_vnEmblems = nullptr;
// The first two are image indices in the cell art. The tint value serves as both hue and
// brightness of the packed colour.
constexpr u32 kVnCellFrame = 2, kVnCellHighlight = 1, kVnEmblemTextureFlags = 80, kVnEmblemTint = 15;

// One per cell frame, made at attach and deleted at detach. It owns its texture and its slot in
// the shared emblem list; ~0u means that no slot was taken.
struct VnEmblemCell {
    u32 slot = ~0u;
    HGrTexture texture = nullptr;
    bool selected = false;
};

// Gets the slot and the texture independently, so a cell can end up with just one of them. Paint
// and detach therefore test each on its own.
void VnEmblemCellOpen(VnEmblemCell* c, u32 emblem) {
    if (s_vnEmblems)
        c->slot = FrImageListAllocIndex(s_vnEmblems);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(ConstGuildEmblemFile(emblem), name);
    const FrGraphicsOps& gr = FrGr();
    // The graphics operations are a table whose entries may be absent. Without this one the cell
    // keeps a null texture and paints just its frame and highlight.
    c->texture = gr.textureOpenFile ? gr.textureOpenFile(name, kVnEmblemTextureFlags) : nullptr;
    // Opened editable (the flags), so the tint edits this cell's copy.
    if (c->texture && gr.textureAddLevel) {
        ColorAdjust a = COLOR_ADJUST_NEUTRAL;
        // Packed as hue x 16 + brightness, 15 and 15 give 255, the top of the one-byte colour
        // range.
        ConstColorFromPacked(ConstColorPack(kVnEmblemTint, kVnEmblemTint), &a);
        // The brightness goes in as the raw bits of its value because that argument is an integer;
        // a plain cast would convert the number and lose the fraction.
        gr.textureAddLevel(c->texture, std::bit_cast<u32>(a.brightness), a.contrast, a.hue, a.saturation,
                           a.lightness);
    }
}

// The cell is composed in its slot of the emblem list: the frame art as the
// base plane, the emblem written over the overlay plane and, when selected,
// the highlight blended onto it; then the slot alone is drawn. The overlay
// is rewritten each time, so a dropped highlight leaves nothing behind.
void VnEmblemCellPaint(FrHandle f, const VnEmblemCell* c, const FrPaintRecord* p) {
    // Without a slot of its own the cell has nowhere to compose its planes, and ~0u must not reach
    // the list as an index.
    if (!s_vnEmblems || c->slot == ~0u)
        return;
    constexpr u32 kBase = 0, kOverlay = 2, kOverlayBlend = 3;
    if (s_vnCellArt)
        FrImageListCopy(s_vnEmblems, c->slot, s_vnCellArt, kVnCellFrame, kBase);
    if (c->texture)
        FrImageListSetImage(s_vnEmblems, c->slot, c->texture, FrGrPoint{0, 0}, 0, kOverlay);
    if (c->selected && s_vnCellArt)
        FrImageListCopy(s_vnEmblems, c->slot, s_vnCellArt, kVnCellHighlight, kOverlayBlend);
    FrFrameAddImage(f, FrRect{0, 0, p->width, p->height}, s_vnEmblems, c->slot, 0, nullptr);
}

// ---------------------------------------------------------------- emblem picker

// Our view's horizontal bar (0x2800) measures the content without a width,
// which lays the grid out as one row: the grid scrolls down instead.
constexpr u32 kVnEmblemViewStyle = 0x8000;
constexpr float kVnEmblemRetry = 0.1f;

// Rows from the top left, each cell at its preferred size.
template <bool kPlace>
FrSize VnEmblemGrid(const TArray<FrHandle>* items, float width, float height) {
    // x and row belong to the row being filled, top is the height of the finished rows. With width
    // 200 and cells of 64, three cells reach x = 192; the fourth would end at 256, so it wraps to
    // top = 64.
    float x = 0, top = 0, row = 0, widest = 0;
    for (u32 i = 0; i < items->Count(); ++i) {
        FrSize s{0, 0};
        FrFrameMeasure(&s, (*items)[i], FrSize{0, 0});
        // The test for x > 0 lets a cell wider than the whole width stand alone in its row,
        // instead of first closing an empty one.
        if (x > 0 && x + s.width > width) {
            widest = std::max(widest, x);
            top += row;
            x = row = 0;
        }
        // y counts up from the bottom edge, so rows that run downwards are subtracted from the
        // height: with height 256, a cell of 64 in the second row (top = 64) lands at y = 128.
        if constexpr (kPlace)
            FrFrameSetRect((*items)[i], FrPoint{x, height - top - s.height}, s);
        x += s.width;
        row = std::max(row, s.height);
    }
    // The last row is not closed by a wrap, so its width and height are added here. An empty list
    // gives 0 by 0.
    widest = std::max(widest, x);
    return FrSize{widest, top + row};
}
// Given to the frame list as its layout callback. It has to use the same grid walk as the measure
// below, or the content size and the cell positions would disagree.
void VnEmblemLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    if (items && size)
        VnEmblemGrid<true>(items, size->clientWidth, size->clientHeight);
}
// Height 0 is enough here, since the height is used just for placing.
void VnEmblemMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* m) {
    if (items && m && m->wanted)
        *m->wanted = VnEmblemGrid<false>(items, m->offeredWidth, 0);
}

// Holds the chosen emblem and keeps exactly that cell marked. m_marked tells whether a cell has
// been marked at all yet, and m_scrolled whether the chosen one has been brought into view since
// the last scrolling selection or resize.
class VnEmblemPicker : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const FrHandle f = Frame();
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view =
            FrFrameCreate(f, kVnEmblemViewStyle, VN_EMBLEM_VIEW, UiCtlViewProc, reinterpret_cast<FrParam>(&content), u"Emblems");
        // The frame handle is tested again after steps that run other procedures; once it is no
        // longer valid, the attach must stop rather than go on using it.
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle list = view ? CtlViewGetContent(view) : 0) {
            // Both callbacks are set before the first cell is added, so the cells are arranged by
            // this grid from the start.
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(&VnEmblemLayout), 0);
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(&VnEmblemMeasure), 0);
            for (u32 e = 0; e < VN_CAPE_EMBLEMS && FrFrameIsValid(list); ++e) {
                // The emblem number is both the item id and the creation parameter. The id is how
                // Mark finds a cell and how a click names its emblem, so the two must stay equal.
                const CtlFrameListItem item{0, e, VnGuildEmblemCellProc, FrParam(e)};
                CtlFrameListAddItem(list, &item);
            }
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"VnGuildTabardEmblem");
        if (!FrFrameIsValid(f))
            return;
        const u32* cape = VnPickerRecord(w);
        // No record or an emblem out of range falls back to 0. Although m_selected is 0 already,
        // the cell still gets its mark because m_marked is false at this point.
        Select(cape && cape[VN_CAPE_EMBLEM] < VN_CAPE_EMBLEMS ? cape[VN_CAPE_EMBLEM] : 0, true);
        // Armed even when Select has scrolled already; the timer then scrolls once more and stops
        // itself.
        if (FrFrameIsValid(f))
            FrFrameSetTimer(f, 0, kVnEmblemRetry);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // A click comes up wrapped twice: the cell notifies the list, and the view passes on an
        // item note whose first value points to the cell's id and its own code.
        if (!n || n->senderId != VN_EMBLEM_VIEW || n->code != CTL_FRAMELIST_ITEM_NOTE)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (!note || note->code != VN_PICKER_CHANGED)
            return;
        if (note->id >= VN_CAPE_EMBLEMS)
            AssertFatal("id < 174", "VnGuildTabardEmblem", __LINE__);
        // No scrolling, because a cell that was just clicked is on screen already.
        Select(note->id, false);
        // Sent after the selection is stored, so an owner that answers by asking for the value
        // gets the new one. Clicking the chosen cell again notifies as well.
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), VN_PICKER_CHANGED, m_selected, 0);
    }

    // The timer fires once: armed again until the grid has a size.
    void OnTimer(FrParam) override {
        // Killed also when the chosen cell does not exist, since ScrollIntoView reports that as
        // done.
        if (ScrollIntoView())
            FrFrameKillTimer(Frame(), 0);
        else
            FrFrameSetTimer(Frame(), 0, kVnEmblemRetry);
    }

    // A new size lays the grid out anew: the chosen cell is brought into
    // view again once it is.
    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle view = FrFrameGetChild(Frame(), VN_EMBLEM_VIEW); view && s)
            FrFrameSetRect(view, FrPoint{0, 0}, FrSize{s->clientWidth, s->clientHeight});
        if (s && FrFrameIsValid(Frame())) {
            // Until the timer has scrolled again, VN_EMBLEM_SCROLLED answers 0.
            m_scrolled = false;
            FrFrameSetTimer(Frame(), 0, kVnEmblemRetry);
        }
    }

    u32 OnRandom(FrParam) {
        u32 r = RandU32() % VN_CAPE_EMBLEMS;
        // A draw that hits the current emblem moves on to the next one, so the result is a
        // different emblem each time. The remainder keeps it in range: 173 is followed by 0.
        if (r == m_selected)
            r = (r + 1) % VN_CAPE_EMBLEMS;
        Select(r, true);
        return 0;
    }
    u32 OnWrite(FrParam out) {
        VnPickerOut(out, "VnGuildTabardEmblem")[VN_CAPE_EMBLEM] = m_selected;
        return 0;
    }
    u32 OnTake(FrParam in) {
        const u32* cape = reinterpret_cast<const u32*>(in);
        // An emblem out of range is ignored and the selection stays as it was.
        if (cape && cape[VN_CAPE_EMBLEM] < VN_CAPE_EMBLEMS)
            Select(cape[VN_CAPE_EMBLEM], true);
        return 0;
    }
    u32 OnGet(FrParam) { return m_selected; }
    u32 OnScrolled(FrParam) { return m_scrolled ? 1 : 0; }

    static constexpr UiCtlMsgEntry<VnEmblemPicker> kMessages[] = {
        UiCtlAnswer(VN_PICKER_RANDOM, &VnEmblemPicker::OnRandom),
        UiCtlAnswer(VN_PICKER_WRITE, &VnEmblemPicker::OnWrite, UI_CTL_LPARAM),
        UiCtlAnswer(VN_PICKER_TAKE, &VnEmblemPicker::OnTake),
        UiCtlAnswer(VN_EMBLEM_GET, &VnEmblemPicker::OnGet),
        UiCtlAnswer(VN_EMBLEM_SCROLLED, &VnEmblemPicker::OnScrolled),
    };

private:
    // Looked up on every use instead of being stored, so no handle can go stale here; 0 when the
    // view is gone.
    FrHandle List() const {
        const FrHandle view = FrFrameGetChild(Frame(), VN_EMBLEM_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }

    void Mark(u32 emblem, bool on) {
        if (const FrHandle list = List())
            if (const FrHandle cell = CtlFrameListGetItem(list, emblem))
                FrFrameSend(cell, VN_EMBLEM_CELL_SELECT, on ? 1 : 0, 0);
    }

    // Unmarks the old cell before m_selected is overwritten, as its number is needed to find it.
    // Choosing the same emblem again sends nothing to the cells but still scrolls if asked.
    void Select(u32 emblem, bool scroll) {
        if (emblem != m_selected || !m_marked) {
            if (m_marked)
                Mark(m_selected, false);
            m_selected = emblem;
            m_marked = true;
            if (FrFrameIsValid(Frame()))
                Mark(m_selected, true);
        }
        if (scroll && FrFrameIsValid(Frame())) {
            m_scrolled = false;
            // Right after creation the grid may have no size yet; the timer then takes over the
            // scrolling.
            if (!ScrollIntoView())
                FrFrameSetTimer(Frame(), 0, kVnEmblemRetry);
        }
    }

    // False while the grid has no size yet.
    bool ScrollIntoView() {
        const FrHandle view = FrFrameGetChild(Frame(), VN_EMBLEM_VIEW);
        const FrHandle list = List();
        const FrHandle cell = list ? CtlFrameListGetItem(list, m_selected) : 0;
        // A missing cell counts as done. Answering false would make OnTimer arm itself again
        // without end.
        if (!cell)
            return true;
        FrSize listSize{0, 0}, cellSize{0, 0};
        FrPoint at{0, 0};
        FrFrameGetGeometry(list, nullptr, &listSize, nullptr, nullptr);
        FrFrameGetGeometry(cell, &at, &cellSize, nullptr, nullptr);
        // Before the layout has run, the cell's rectangle would be meaningless, so the caller is
        // told to try later and m_scrolled stays false.
        if (listSize.width <= 0 || listSize.height <= 0 || cellSize.width <= 0)
            return false;
        const FrRect r{at.x, at.y, at.x + cellSize.width, at.y + cellSize.height};
        FrFrameSend(view, CTL_VIEW_MSG_MAKE_VISIBLE, reinterpret_cast<FrParam>(&r), 0);
        m_scrolled = true;
        return true;
    }

    u32 m_selected = 0;
    bool m_marked = false, m_scrolled = false;
};

// ---------------------------------------------------------------- pattern picker

constexpr TextId kVnPatternText = 1028;
constexpr u32 kVnPatternTextStyle = 0x1000, kVnArrowButtonStyle = 0x8000;

// Pattern (0 to 8) and variant (0 to 31) act like two digits of one number. The small arrows step
// the variant and carry into the pattern, running through all 9 x 32 = 288 pairs; the large arrows
// step the pattern and leave the variant alone.
class VnPatternPicker : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const FrHandle f = Frame();
        FrFrameCreate(f, kVnPatternTextStyle, VN_PATTERN_TEXT, CtlTextProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnPatternText)), u"TxtPattern");
        // The flags go to VnGuildArrowImageProc as its instance flags and choose the arrow; 0 for
        // the small left arrow is a choice of its own, not a missing value.
        const struct {
            u32 id, flags;
            const char16_t* name;
        } kButtons[] = {{VN_PATTERN_LEFT_LARGE, 1, u"BtnLeftLarge"},
                        {VN_PATTERN_LEFT, 0, u"BtnLeft"},
                        {VN_PATTERN_RIGHT, 2, u"BtnRight"},
                        {VN_PATTERN_RIGHT_LARGE, 4, u"BtnRightLarge"}};
        for (const auto& b : kButtons) {
            if (!FrFrameIsValid(f))
                return;
            if (const FrHandle btn = FrFrameCreate(f, kVnArrowButtonStyle, b.id, UiCtlBtnProc, 0, b.name))
                FrFramePushProc(btn, VnGuildArrowImageProc, b.flags);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"VnGuldTabardPattern");
        // With a null record, or one that Take refuses, pattern and variant stay 0.
        if (const u32* cape = VnPickerRecord(w))
            Take(cape);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != CTL_BTN_CLICKED)
            return;
        switch (n->senderId) {
        case VN_PATTERN_LEFT_LARGE:
            // Both values are unsigned, so 0 has to wrap to 8 explicitly; subtracting from it
            // would give a huge number.
            m_pattern = m_pattern ? m_pattern - 1 : VN_CAPE_PATTERNS - 1;
            break;
        case VN_PATTERN_LEFT:
            // Borrows from the pattern: the variant is set to 32 and the decrement below makes it
            // 31. Pattern 3, variant 0 becomes pattern 2, variant 31.
            if (m_variant == 0) {
                m_variant = VN_CAPE_VARIANTS;
                m_pattern = m_pattern ? m_pattern - 1 : VN_CAPE_PATTERNS - 1;
            }
            --m_variant;
            break;
        case VN_PATTERN_RIGHT:
            // The carry the other way: pattern 2, variant 31 becomes pattern 3, variant 0, and
            // pattern 8 wraps to 0.
            if (++m_variant == VN_CAPE_VARIANTS) {
                m_variant = 0;
                m_pattern = (m_pattern + 1) % VN_CAPE_PATTERNS;
            }
            break;
        case VN_PATTERN_RIGHT_LARGE:
            m_pattern = (m_pattern + 1) % VN_CAPE_PATTERNS;
            break;
        default:
            return;
        }
        // Reached just for the four arrows. The notification carries no value, so the owner has to
        // ask for it with VN_PICKER_WRITE or VN_PATTERN_GET.
        FrFrameNotifyParent(Frame(), VN_PICKER_CHANGED, 0, 0);
    }

    // The text on top, the four arrows in a row below it.
    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = Pieces(m->offeredWidth, 0, false);
    }
    void OnResized(FrParam w) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            Pieces(s->clientWidth, s->clientHeight, true);
    }

    u32 OnRandom(FrParam) {
        m_pattern = RandU32() % VN_CAPE_PATTERNS;
        m_variant = RandU32() % VN_CAPE_VARIANTS;
        return 0;
    }
    u32 OnWrite(FrParam out) {
        u32* cape = VnPickerOut(out, "VnGuildTabardPattern");
        cape[VN_CAPE_PATTERN] = m_pattern;
        cape[VN_CAPE_VARIANT] = m_variant;
        const VnGuildOps& ops = VnGuildUse();
        // The carried word is not edited here. It is copied from the own guild's present cape, so
        // a new design keeps it; without such a cape it is 0.
        const u32* own = ops.guildCape(ops.ownGuild());
        cape[VN_CAPE_CARRIED] = own ? own[VN_CAPE_CARRIED] : 0;
        return 0;
    }
    u32 OnTake(FrParam in) {
        if (const u32* cape = reinterpret_cast<const u32*>(in))
            Take(cape);
        return 0;
    }
    // The variant stays below 32 and so fits the low eight bits: pattern 3 with variant 5 answers
    // 773.
    u32 OnGet(FrParam) { return m_pattern << 8 | m_variant; }

    static constexpr UiCtlMsgEntry<VnPatternPicker> kMessages[] = {
        UiCtlAnswer(VN_PICKER_RANDOM, &VnPatternPicker::OnRandom),
        UiCtlAnswer(VN_PICKER_WRITE, &VnPatternPicker::OnWrite, UI_CTL_LPARAM),
        UiCtlAnswer(VN_PICKER_TAKE, &VnPatternPicker::OnTake),
        UiCtlAnswer(VN_PATTERN_GET, &VnPatternPicker::OnGet),
    };

private:
    // Measuring and placing share this arithmetic so that the wanted size matches the layout. With
    // height 100 and text 20 high, the text sits at y = 80 and the arrows at 100 - 20 - 4 - 21 =
    // 55; the size asked for is 45 high and at least 100 wide.
    FrSize Pieces(float width, float height, bool place) const {
        const FrHandle f = Frame();
        FrSize text{0, 0};
        if (const FrHandle t = FrFrameGetChild(f, VN_PATTERN_TEXT))
            FrFrameMeasure(&text, t, FrSize{width, 0});
        constexpr float kArrow = 21, kGap = 4;
        if (place) {
            if (const FrHandle t = FrFrameGetChild(f, VN_PATTERN_TEXT))
                FrFrameSetRect(t, FrPoint{0, height - text.height}, FrSize{width, text.height});
            float x = 0;
            // Walks the child ids from left to right, which needs the four arrow ids to stay
            // consecutive and in screen order.
            for (u32 id = VN_PATTERN_LEFT_LARGE; id <= VN_PATTERN_RIGHT_LARGE; ++id) {
                if (const FrHandle b = FrFrameGetChild(f, id))
                    FrFrameSetRect(b, FrPoint{x, height - text.height - kGap - kArrow}, FrSize{kArrow, kArrow});
                // Advanced even if a button is missing, so the others keep their places.
                x += kArrow + kGap;
            }
        }
        return FrSize{std::max(text.width, 4 * (kArrow + kGap)), text.height + kGap + kArrow};
    }

    void Take(const u32* cape) {
        // Values beyond the ranges would step outside them: the record is
        // taken only whole.
        if (cape[VN_CAPE_PATTERN] >= VN_CAPE_PATTERNS || cape[VN_CAPE_VARIANT] >= VN_CAPE_VARIANTS)
            return;
        m_pattern = cape[VN_CAPE_PATTERN];
        m_variant = cape[VN_CAPE_VARIANT];
    }

    u32 m_pattern = 0, m_variant = 0;
};

// ---------------------------------------------------------------- colour picker

constexpr TextId kVnColourEmblemText = 1029, kVnColourBackgroundText = 1030, kVnColourPatternText = 1031;
constexpr u32 kVnColourFirstStyle = 0x30000, kVnColourRadioStyle = 0x10000, kVnPaletteBrightness = 8;

// Edits one of three entries at a time. m_current is the index of that entry and also the child id
// of its radio button, so the radio ids have to stay 0 to 2. The palette sets the entry's hue, the
// slider its brightness.
class VnColourPicker : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const FrHandle f = Frame();
        // Defaults for a missing or refused record: hue 0 at middle brightness.
        for (Entry& e : m_entries)
            e = {0, kVnPaletteBrightness};
        if (const u32* cape = VnPickerRecord(w))
            Take(cape);
        const struct {
            u32 id, style;
            TextId text;
            const char16_t* name;
        } kRadios[] = {{VN_COLOUR_EMBLEM, kVnColourFirstStyle, kVnColourEmblemText, u"BtnEmblem"},
                       {VN_COLOUR_BACKGROUND, kVnColourRadioStyle, kVnColourBackgroundText, u"BtnBackground"},
                       {VN_COLOUR_PATTERN, kVnColourRadioStyle, kVnColourPatternText, u"BtnPattern"}};
        for (const auto& r : kRadios) {
            const FrHandle b =
                FrFrameCreate(f, r.style, r.id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(r.text)), r.name);
            if (!FrFrameIsValid(f))
                return;
            // Checks the button that matches the initial m_current; otherwise the radio row would
            // show one entry while another is edited.
            if (b && r.id == VN_COLOUR_EMBLEM)
                FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, 1, 0);
            if (!FrFrameIsValid(f))
                return;
        }
        // One swatch per hue, packed as hue x 16 + brightness: hue 3 at brightness 8 is 56. Show,
        // at the end of the attach, replaces them with the current entry's colours.
        u32 colours[VN_CAPE_LEVELS];
        for (u32 h = 0; h < VN_CAPE_LEVELS; ++h)
            colours[h] = h * VN_CAPE_LEVELS + kVnPaletteBrightness;
        const GmColorPickParams params{colours, 1, 0, VN_CAPE_LEVELS, 4, -1};
        FrFrameCreate(f, 0, VN_COLOUR_PALETTE, GmCtlColorPickProc, reinterpret_cast<FrParam>(&params), u"ColorPick");
        if (!FrFrameIsValid(f))
            return;
        const CtlSliderRange range{0, i32(VN_CAPE_LEVELS - 1)};
        if (const FrHandle slider =
                FrFrameCreate(f, 0, VN_COLOUR_BRIGHTNESS, CtlSliderProc, reinterpret_cast<FrParam>(&range), u"Brightness"))
            FrFramePushProc(slider, UiCtlSliderSkinProc, 0);
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"VnGuildTabardColor");
        if (FrFrameIsValid(f))
            Show();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        const FrHandle f = Frame();
        switch (n->senderId) {
        case VN_COLOUR_BACKGROUND:
        case VN_COLOUR_EMBLEM:
        case VN_COLOUR_PATTERN:
            // A radio button checked: its entry is edited.
            if (n->code == CTL_BTN_CLICKED || n->code == CTL_BTN_CHECKED) {
                // The sender id becomes an index into m_entries, so it must not pass 2 even if the
                // child ids are changed.
                if (n->senderId > 2)
                    AssertFatal("entry <= 2", "VnGuildTabardColor", __LINE__);
                m_current = n->senderId;
                Show();
            }
            break;
        case VN_COLOUR_PALETTE:
            // The cast makes one comparison cover both ends: an index of -1 turns into 4294967295
            // and is refused.
            if (n->code == GM_COLOR_PICK_NOTE_PICKED && u32(n->first) < VN_CAPE_LEVELS) {
                m_entries[m_current].hue = u32(n->first);
                FrFrameNotifyParent(f, VN_PICKER_CHANGED, 0, 0);
            }
            break;
        case VN_COLOUR_BRIGHTNESS:
            if ((n->code == CTL_SLIDER_CHANGED || n->code == CTL_SLIDER_RELEASED) && u32(n->first) < VN_CAPE_LEVELS) {
                m_entries[m_current].brightness = u32(n->first);
                // All sixteen swatches are shown at the entry's brightness, so they change with
                // the slider. Picking a hue needs no such update, as it leaves the swatch colours
                // the same.
                Palette();
                if (FrFrameIsValid(f))
                    FrFrameNotifyParent(f, VN_PICKER_CHANGED, 0, 0);
            }
            break;
        default:
            break;
        }
    }

    // The radio buttons in a row, the palette and the slider below them.
    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = Pieces(m->offeredWidth, 0, false);
    }
    void OnResized(FrParam w) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            Pieces(s->clientWidth, s->clientHeight, true);
    }

    u32 OnRandom(FrParam) {
        for (Entry& e : m_entries) {
            // The mask keeps each value within the sixteen levels. All three entries are drawn
            // anew, while the controls show the current one.
            e.hue = RandU32() & 15;
            e.brightness = RandU32() & 15;
        }
        Show();
        return 0;
    }
    // Entry 0 is the background (value 0), entry 1 the emblem (value 2),
    // entry 2 the pattern (value 1).
    u32 OnWrite(FrParam out) {
        // Fills the three colour words and leaves the others to the other pickers.
        u32* cape = VnPickerOut(out, "VnGuildTabardColor");
        for (u32 i = 0; i < 3; ++i)
            cape[kValueOf[i]] = Packed(m_entries[i]);
        return 0;
    }
    u32 OnTake(FrParam in) {
        if (const u32* cape = reinterpret_cast<const u32*>(in)) {
            Take(cape);
            Show();
        }
        return 0;
    }
    // Tells the entry being edited and, when given an array, all three colours in entry order,
    // which differs from the record's order.
    u32 OnGet(FrParam out) {
        if (auto* packed = reinterpret_cast<u32*>(out))
            for (u32 i = 0; i < 3; ++i)
                packed[i] = Packed(m_entries[i]);
        return m_current;
    }

    static constexpr UiCtlMsgEntry<VnColourPicker> kMessages[] = {
        UiCtlAnswer(VN_PICKER_RANDOM, &VnColourPicker::OnRandom),
        UiCtlAnswer(VN_PICKER_WRITE, &VnColourPicker::OnWrite, UI_CTL_LPARAM),
        UiCtlAnswer(VN_PICKER_TAKE, &VnColourPicker::OnTake),
        UiCtlAnswer(VN_COLOUR_GET, &VnColourPicker::OnGet, UI_CTL_LPARAM),
    };

private:
    struct Entry {
        u32 hue, brightness;
    };
    // Maps an entry to its word in the cape record. Emblem and pattern swap places between the
    // two, so an entry index must not be used on a record directly.
    static constexpr u32 kValueOf[3] = {VN_CAPE_BACKGROUND, VN_CAPE_EMBLEM_COLOUR, VN_CAPE_PATTERN_COLOUR};
    static u32 Packed(Entry e) { return ConstColorPack(e.hue, e.brightness); }

    // Stacks upwards from the bottom edge in y, with the radio buttons on top. With height 200 and
    // a button row of 24, the buttons sit at y = 176, the palette at 200 - 24 - 4 - 96 = 76 and
    // the slider at 52; the size asked for is 148 high.
    FrSize Pieces(float width, float height, bool place) const {
        const FrHandle f = Frame();
        constexpr float kGap = 4, kPalette = 96, kSlider = 20;
        float x = 0, row = 0;
        // Screen order, which is not the order of the ids. A missing button is skipped and leaves
        // no gap.
        for (const u32 id : {u32(VN_COLOUR_BACKGROUND), u32(VN_COLOUR_PATTERN), u32(VN_COLOUR_EMBLEM)}) {
            const FrHandle b = FrFrameGetChild(f, id);
            if (!b)
                continue;
            FrSize s{0, 0};
            FrFrameMeasure(&s, b, FrSize{0, 0});
            s.width = std::max(s.width, 80.0f);
            if (place)
                FrFrameSetRect(b, FrPoint{x, height - s.height}, s);
            x += s.width + kGap;
            row = std::max(row, s.height);
        }
        if (place) {
            if (const FrHandle p = FrFrameGetChild(f, VN_COLOUR_PALETTE))
                FrFrameSetRect(p, FrPoint{0, height - row - kGap - kPalette}, FrSize{kPalette, kPalette});
            if (const FrHandle s = FrFrameGetChild(f, VN_COLOUR_BRIGHTNESS))
                FrFrameSetRect(s, FrPoint{0, height - row - 2 * kGap - kPalette - kSlider}, FrSize{width, kSlider});
        }
        return FrSize{std::max(x, width), row + 2 * kGap + kPalette + kSlider};
    }

    // Checks all three words before unpacking the first, so a refused record leaves no entry half
    // changed.
    void Take(const u32* cape) {
        for (u32 i = 0; i < 3; ++i)
            if (cape[kValueOf[i]] >= 256)
                return;  // only whole records within range
        // The reverse of Packed: 56 gives hue 3 and brightness 8.
        for (u32 i = 0; i < 3; ++i)
            ConstColorUnpack(cape[kValueOf[i]], &m_entries[i].hue, &m_entries[i].brightness);
    }

    // The slider and the palette for the current entry.
    void Show() {
        const FrHandle f = Frame();
        if (const FrHandle slider = FrFrameGetChild(f, VN_COLOUR_BRIGHTNESS))
            FrFrameSend(slider, CTL_SLIDER_MSG_SET_VALUE, m_entries[m_current].brightness, 0);
        if (FrFrameIsValid(f))
            Palette();
    }

    // Sends the sixteen hues at the current brightness together with the entry's own hue. For hue
    // 3 and brightness 12, swatch 3 has the value 3 x 16 + 12 = 60.
    void Palette() {
        u32 colours[VN_CAPE_LEVELS];
        for (u32 h = 0; h < VN_CAPE_LEVELS; ++h)
            colours[h] = h * VN_CAPE_LEVELS + m_entries[m_current].brightness;
        const GmColorPickColours c{colours, i32(m_entries[m_current].hue)};
        if (const FrHandle palette = FrFrameGetChild(Frame(), VN_COLOUR_PALETTE))
            FrFrameSend(palette, GM_COLOR_PICK_MSG_COLOURS, reinterpret_cast<FrParam>(&c), 0);
    }

    Entry m_entries[3] = {};
    u32 m_current = VN_COLOUR_EMBLEM;
};

// ---------------------------------------------------------------- arrows

HFrameImageList s_vnArrows = nullptr;

}  // namespace

// Runs one emblem cell and holds the image lists that all cells share. The cell does not mark
// itself on a click: it notifies upwards, and the picker answers with VN_EMBLEM_CELL_SELECT to the
// old and the new cell.
u32 VnGuildEmblemCellProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    auto* c = msg->instance ? static_cast<VnEmblemCell*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER: {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(VN_EMBLEM_CELL_ART, name);
        s_vnCellArt = FrImageListCreateFromFile(3, 1, 0, VN_EMBLEM_CELL, VN_EMBLEM_CELL, 256, 64, name, 4);
        s_vnEmblems = FrImageListCreate(21, 0, 0x100000, VN_EMBLEM_CELL, VN_EMBLEM_CELL, VN_CAPE_EMBLEMS);
        // If the list could not be made, cells get no slot and paint nothing.
        if (s_vnEmblems) {
            FrImageListAdd(s_vnEmblems, 0, 7, 0);
            FrImageListSetParams(s_vnEmblems, 2, 0);
        }
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_vnCellArt);
        HandleCloseSafe(s_vnEmblems);
        // Cleared after closing, because paint and detach take a null list as the sign that there
        // is nothing to use.
        s_vnCellArt = s_vnEmblems = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        c = new VnEmblemCell;
        *msg->instance = c;
        // As in the pickers, wparam is the address of the creation parameter; without one the cell
        // shows emblem 0.
        const FrParam emblem = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        VnEmblemCellOpen(c, u32(emblem));
        return 0;
    }
    case FR_MSG_DETACH:
        if (c) {
            *msg->instance = nullptr;
            // The slot goes back to the shared list. Keeping it would use up another slot every
            // time the picker is opened.
            if (c->slot != ~0u && s_vnEmblems)
                FrImageListFreeIndex(s_vnEmblems, c->slot);
            HandleCloseSafe(c->texture);
            delete c;
        }
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (c && p && (p->dirty & 1))
            VnEmblemCellPaint(f, c, p);
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0) {
            FrFrameNotifyParent(f, VN_PICKER_CHANGED, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // A fixed square whatever size is offered; the grid measures the cells with 0 by 0 and
        // relies on getting the full size.
        if (m && m->wanted)
            *m->wanted = FrSize{float(VN_EMBLEM_CELL), float(VN_EMBLEM_CELL)};
        return 0;
    }
    case VN_EMBLEM_CELL_SELECT:
        // Any nonzero wparam means selected. Repaints just on a real change, so repeating a mark
        // costs nothing.
        if (c && c->selected != (wparam != 0)) {
            c->selected = wparam != 0;
            FrFrameInvalidateContent(f);
        }
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 VnGuildTabardEmblemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnEmblemPicker>(msg, wparam, lparam);
}

u32 VnGuildTabardPatternProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnPatternPicker>(msg, wparam, lparam);
}

u32 VnGuildTabardColorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnColourPicker>(msg, wparam, lparam);
}

// Images come in pairs, released at the even index and pressed at the odd one after it. Flag 1
// gives 0 and 1, no flag 2 and 3, flag 2 gives 4 and 5, flag 4 gives 6 and 7, flag 8 gives 8 and
// 9. If several flags are set, the lowest wins.
u32 VnGuildArrowImage(u32 flags, bool pressed) {
    const u32 image = flags & 1 ? 1 : flags & 2 ? 5 : flags & 4 ? 7 : flags & 8 ? 9 : 3;
    return pressed ? image : image - 1;
}

// Pushed onto a button, it takes over margins and painting and leaves the other messages to the
// default handling. The arrow comes from the instance flags given when it was pushed.
u32 VnGuildArrowImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER: {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(VN_ARROW_SHEET, name);
        s_vnArrows = FrImageListCreateFromFile(3, 1, 0, 21, 21, 128, 64, name, 18);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_vnArrows);
        s_vnArrows = nullptr;
        return 0;
    // Zero margins let the arrow fill the whole button.
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!s_vnArrows || !p || !(p->dirty & 1))
            return 0;
        // The pressed state is read from the button at each paint, so no copy of it has to be kept
        // in step.
        const u32 image = VnGuildArrowImage(msg->flags, CtlBtnIsPressed(msg->frame) != 0);
        FrFrameAddImage(msg->frame, FrRect{0, 0, p->width, p->height}, s_vnArrows, image, 0, nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
