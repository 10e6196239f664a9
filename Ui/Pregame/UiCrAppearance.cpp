/*
 * Runs the appearance choices of character creation: a group of four pickers, each a grid of doll
 * cells showing the values offered for one feature, and a separate page with a body-scale slider.
 * Clicks, arrow keys and the slider write to the shared creation context, and the frames bring
 * themselves up to date when the CR_EVENT messages they subscribe to arrive. The group makes the
 * picker under the pointer the active one; a change that alters the dolls of an inactive picker is
 * flagged and carried out when it is activated. Grid arithmetic and value conversions are free
 * functions near the end.
 */
#include "Ui/Pregame/UiCrAppearance.h"

#include <cmath>
#include <cstdio>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiProgressModel.h"
#include "Ui/Pregame/UiCrPages.h"

namespace {

// The row index is also the picker's child id in the group, so the order must match
// CrGroup::Place, which takes children 0 to 3 as hair style, hair colour, face and skin.
constexpr CrPickRow kPickers[CR_PICKERS] = {
    {u"HairStyle", CR_FIELD_HAIR_STYLE, 5, 415},
    {u"HairColor", CR_FIELD_HAIR_COLOUR, 5, 416},
    {u"FaceType", CR_FIELD_FACE, 4, 419},
    {u"SkinColor", CR_FIELD_SKIN, 3, 417},
};
// Only the order of creation differs from the table: skin colour comes first, yet it keeps child
// id 3.
constexpr u32 kCreationOrder[CR_PICKERS] = {3, 0, 1, 2};
constexpr u32 kHairStyle = 0;
constexpr u32 kApLabelColour = 0xFFFFEAB8;
constexpr u32 kUnderlineArt = 164439, kBackgroundArt = 164437, kCellFrameArt = 164435;
constexpr u32 kThumbArt = 164459, kMarkerArt = 164463, kBackdropArt = 164461;
constexpr float kCrPickFade = 0.5f;
constexpr float kBackgroundDim = 0.1f;
constexpr u32 kScaleLabelText = 418;
// The rate multiplies the accumulated time inside a sine, so it is in radians per time unit; the
// amount is the largest sideways texture shift.
constexpr float kShimmerRate = 5.737337f, kShimmerAmount = 0.011021f;

const UiCrPagesOps& ApOps() {
    return UiCrPagesOpsInUse();
}

// The attach message carries the address of the creation parameter, not the parameter itself. A
// null address gives 0, which the attach handlers assert against.
FrParam ApParam(FrParam wparam) {
    const auto* p = reinterpret_cast<const FrParam*>(wparam);
    return p ? *p : 0;
}

FrParam ApCoded(u32 id) {
    return reinterpret_cast<FrParam>(TextEncodeId(id));
}

// Returns 0 when the frame cannot be created, so callers test the handle before pushing a proc
// onto it.
FrHandle ApMakeLabel(FrHandle parent, u32 style, u32 id, u32 text, const char16_t* name) {
    const FrHandle label = FrFrameCreate(parent, style, id, UiCtlTextProc, ApCoded(text), name);
    if (!label)
        return 0;
    FrFrameSetFont(label, 8);
    const u32 colour = kApLabelColour;
    FrFrameSend(label, 68, reinterpret_cast<FrParam>(&colour), 0);
    FrFrameSend(label, 69, 16, 0);
    return label;
}

// ---------------------------------------------------------------- group

class CrGroup : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(ApParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        const FrHandle f = Frame();
        for (u32 id : kCreationOrder) {
            // This lives on the stack for one pass of the loop, so the picker must copy what it
            // needs while attaching, as CrPicker::OnAttach does.
            const CrPickParam p{m_context, kPickers[id].feature, kPickers[id].preset};
            FrFrameCreate(f, 0x100, id, CrAppearancePickProc, reinterpret_cast<FrParam>(&p), kPickers[id].name);
            // The handle is used again below, so the work stops if this frame did not outlive the
            // creation of its child.
            if (!FrFrameIsValid(f))
                return;
        }
        FrFrameApplyForm(f, u"CharCreate-AppearanceGroup");
        for (u32 id : {u32(CR_EVENT_SEX), u32(CR_EVENT_PROFESSION), u32(FR_MSG_HOVER_CHANGED)})
            FrFrameSubscribe(f, id);
        for (u32 id = 0; id < CR_PICKERS; ++id)
            if (const FrHandle p = FrFrameGetChild(f, id))
                FrFrameQueueLayout(p);
        // Hair style begins as the active picker. Its m_state starts as CR_STATE_APPEARANCE, so
        // OnActivate shows its cells without waiting for a state event.
        if (const FrHandle p = FrFrameGetChild(f, kHairStyle))
            FrFrameSend(p, CR_PICK_ACTIVATE, 1, 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (r)
            Place(r->clientWidth, r->clientHeight);
    }

    // A different sex or profession can change how many values are offered and so the height a
    // picker measures.
    void OnRelayout(FrParam) { FrFrameQueueLayout(Frame()); }

    void OnPointerOver(FrParam wparam) {
        const auto* change = reinterpret_cast<const FrHoverChange*>(wparam);
        // With nothing under the pointer the last active picker stays active.
        if (!change || !change->hover)
            return;
        const FrHandle f = Frame();
        for (u32 id = 0; id < CR_PICKERS; ++id) {
            const FrHandle p = FrFrameGetChild(f, id);
            // The pointer may be over the picker itself or over something inside it, such as a
            // cell, and both count.
            if (!p || (p != change->hover && !FrFrameIsAncestor(p, change->hover)))
                continue;
            // Each picker is told its new state, not just the two that change, so no more than one
            // is left active.
            for (u32 other = 0; other < CR_PICKERS; ++other)
                if (const FrHandle q = FrFrameGetChild(f, other))
                    FrFrameSend(q, CR_PICK_ACTIVATE, other == id ? 1 : 0, 0);
            return;
        }
    }

    static constexpr UiCtlMsgEntry<CrGroup> kMessages[] = {
        UiCtlObserve(CR_EVENT_SEX, &CrGroup::OnRelayout),
        UiCtlObserve(CR_EVENT_PROFESSION, &CrGroup::OnRelayout),
        UiCtlObserve(FR_MSG_HOVER_CHANGED, &CrGroup::OnPointerOver),
    };

private:
    // The available size makes no difference to a picker: CrPicker::OnMeasure answers from its
    // number of choices alone.
    FrSize Measured(FrHandle p, float w, float h) {
        FrSize size{};
        FrFrameMeasure(&size, p, FrSize{w, h});
        return size;
    }

    // Hair goes along the left edge, face and skin along the right. Coordinates grow upwards, so
    // for h = 1000 and a hair style picker 200 high, y is 764 and its top edge is 36 below the
    // group's. A hair colour picker 100 high then gets y = 764 - 140 = 624, leaving a gap of 40
    // between the two.
    void Place(float w, float h) {
        const FrHandle f = Frame();
        const FrHandle hairStyle = FrFrameGetChild(f, 0), hairColour = FrFrameGetChild(f, 1);
        const FrHandle face = FrFrameGetChild(f, 2), skin = FrFrameGetChild(f, 3);
        if (hairStyle) {
            const FrSize s = Measured(hairStyle, w, h);
            const float y = h - s.height - 36;
            FrFrameSetRect(hairStyle, FrPoint{20, y}, s);
            // The lower picker hangs from the upper one and is not placed when the upper one is
            // absent; skin depends on face in the same way.
            if (hairColour) {
                const FrSize c = Measured(hairColour, w, h);
                FrFrameSetRect(hairColour, FrPoint{20, y - (c.height + 40)}, c);
            }
        }
        if (face) {
            const FrSize s = Measured(face, w, h);
            const float y = h - s.height - 36;
            FrFrameSetRect(face, FrPoint{w - s.width - 20, y}, s);
            if (skin) {
                const FrSize c = Measured(skin, w, h);
                FrFrameSetRect(skin, FrPoint{w - c.width - 20, y - (c.height + 40)}, c);
            }
        }
    }

    CCrContext* m_context = nullptr;
};

// ---------------------------------------------------------------- picker

class CrPicker : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* p = reinterpret_cast<const CrPickParam*>(ApParam(wparam));
        ASSERT_MSG(p && p->context, "picker parameter");
        m_context = p->context;
        m_feature = p->feature;
        const FrHandle f = Frame();
        u32 labelText = 0;
        // The parameter brings no text id, so the label is found by feature in kPickers; a feature
        // without a row leaves it 0.
        for (const CrPickRow& row : kPickers)
            if (row.feature == m_feature)
                labelText = row.label;
        if (const FrHandle label = ApMakeLabel(f, 0, CR_PICK_CHILD_LABEL, labelText, u"Label"))
            FrFramePushProc(label, CrLabelUnderlineProc, 0);
        for (u32 i = 0; i < CR_PICK_CELLS && FrFrameIsValid(f); ++i) {
            // Builds Face1, Face2 and so on, with two digits from the tenth cell: i = 9 gives
            // Face10. The buffer holds the four letters, two digits and the terminator, which is
            // enough up to 99.
            char16_t name[8] = u"Face";
            const u32 n = i + 1;
            if (n >= 10) {
                name[4] = char16_t(u'0' + n / 10);
                name[5] = char16_t(u'0' + n % 10);
            } else {
                name[4] = char16_t(u'0' + n);
            }
            const CrCellParam cp{m_context, m_feature, i};
            const FrHandle cell = FrFrameCreate(f, 0x6200, CR_PICK_CHILD_FIRST_CELL + i, CrAppearanceCellProc,
                                                reinterpret_cast<FrParam>(&cp), name);
            if (!cell)
                continue;
            FrFrameSetLayer(cell, 1);
            FrFrameSend(cell, GM_DOLL_PRESET, p->preset, 1);
            FrFrameSend(cell, GM_DOLL_HIDDEN_PARTS, FrParam(i32(-16)), 0);
            const u32 view[3] = {0, 0, p->preset};
            FrFrameSend(cell, GM_DOLL_VIEW, reinterpret_cast<FrParam>(view), 0);
            // Cells start hidden; Apply shows those that have a value when the picker becomes
            // active.
            FrFrameShow(cell, 0);
            FrFrameQueueLayout(cell);
        }
        if (!FrFrameIsValid(f))
            return;
        // The background takes layer 0, the cells use 1 and 2, and the selection takes 4, so these
        // three kinds of child share no layer.
        if (const FrHandle back = FrFrameCreate(f, 0, CR_PICK_CHILD_BACKGROUND, CrPickBackgroundProc, 0, u"Background")) {
            FrFrameSetLayer(back, 0);
            FrFrameSetAlpha(back, kBackgroundDim);
        }
        if (const FrHandle sel = FrFrameCreate(f, 0, CR_PICK_CHILD_SELECTION, UiCtlAnimSelectionProc, 0, u"Selection")) {
            // Invisible until Apply fades it in for the active picker.
            FrFrameSetAlpha(sel, 0);
            FrFrameSetLayer(sel, 4);
        }
        if (!FrFrameIsValid(f))
            return;
        for (u32 id : {u32(CR_EVENT_SEX), u32(CR_EVENT_FEATURE), u32(CR_EVENT_PROFESSION), u32(CR_EVENT_STATE)})
            FrFrameSubscribe(f, id);
        FrFrameApplyForm(f, u"CharCreate-AppearancePick");
        // A starting mark only: FullRefresh and FollowChoice replace it with the context's real
        // choice.
        if (const FrHandle first = Cell(0))
            FrFrameSend(first, CR_CELL_SELECTED, 1, 0);
        // Relies on the arrow key codes being consecutive from CR_KEY_DOWN to CR_KEY_UP, as does
        // the range test in OnKeyDown.
        for (u32 key = CR_KEY_DOWN; key <= CR_KEY_UP; ++key)
            FrFrameAddHotkey(f, key, FR_HOTKEY_ANY_MODIFIERS);
    }

    void OnKeyDown(FrParam wparam) override {
        const auto* k = reinterpret_cast<const FrKeyEvent*>(wparam);
        if (!k || !m_active || k->key < CR_KEY_DOWN || k->key > CR_KEY_UP)
            return;
        // Tables without offered values leave nothing to step through.
        const i32 next = CrPickKeyStep(k->key, Choice(), Count());
        // A negative step means no move. The marks are not touched here; they move when
        // CR_EVENT_FEATURE reaches OnFeature.
        if (next >= 0)
            CrContextSetFeature(m_context, m_feature, u32(next));
    }

    void OnResized(FrParam wparam) override {
        // Uses the height in the message instead of asking the frame for its geometry.
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            PlaceSelection(r->clientHeight);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = CrPickSize(Count());
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t && t->id == 0)
            StaggerStep();
    }

    // The flag is stored in any state, but the fades wait for the appearance state; OnState calls
    // Apply once that is reached.
    u32 OnActivate(FrParam wparam) {
        m_active = wparam ? 1 : 0;
        if (m_state == CR_STATE_APPEARANCE)
            Apply();
        return 0;
    }

    void OnFeature(FrParam wparam) {
        if (!wparam)
            return;
        const u32 field = *reinterpret_cast<const u32*>(wparam);
        // The dolls can stay as they are, because CrPickCellWord puts each cell's own value in
        // place of the chosen one for this feature. Only the marks move.
        if (field == m_feature) {
            FollowChoice();
            return;
        }
        // The height and the profession field show nothing of their own in
        // a cell; a profession change arrives as a full refresh.
        if (field == CR_FIELD_HEIGHT || field == CR_FIELD_PROFESSION)
            return;
        // Another feature changes what every doll in this picker wears: a new hair colour must
        // show in the face cells too. An inactive picker only keeps the flag, and Apply acts on it
        // later.
        m_needStagger = 1;
        if (m_active)
            StartStagger();
    }

    void OnRefresh(FrParam) {
        // Stays set while the picker is inactive; FullRefresh clears it.
        m_needFull = 1;
        FrFrameQueueLayout(Frame());
        // The parent places the pickers by their measured size, so it has to lay out again when
        // the number of rows may have changed.
        if (const FrHandle parent = FrFrameGetParent(Frame()))
            FrFrameQueueLayout(parent);
        if (m_active)
            FullRefresh();
    }

    // Entering the appearance state catches up on an activation that arrived earlier and on
    // choices made meanwhile. Other states are only recorded.
    void OnState(FrParam) {
        m_state = CrContextGetState(m_context);
        if (m_state != CR_STATE_APPEARANCE)
            return;
        Apply();
        FollowChoice();
        for (u32 i = 0; i < CR_PICK_CELLS; ++i)
            if (const FrHandle c = Cell(i))
                FrFrameQueueLayout(c);
    }

    static constexpr UiCtlMsgEntry<CrPicker> kMessages[] = {
        UiCtlAnswer(CR_PICK_ACTIVATE, &CrPicker::OnActivate),
        UiCtlObserve(CR_EVENT_FEATURE, &CrPicker::OnFeature),
        UiCtlObserve(CR_EVENT_SEX, &CrPicker::OnRefresh),
        UiCtlObserve(CR_EVENT_PROFESSION, &CrPicker::OnRefresh),
        UiCtlObserve(CR_EVENT_STATE, &CrPicker::OnState),
    };

private:
    FrHandle Cell(u32 i) const { return FrFrameGetChild(Frame(), CR_PICK_CHILD_FIRST_CELL + i); }
    u32 Count() const { return CrPickCount(m_context, m_feature); }
    // Not checked against Count here; CrPickKeyStep and PlaceSelection do their own range tests.
    u32 Choice() const { return CrContextGetFeature(m_context, m_feature); }

    void Fade(u32 child, float from, float to) {
        if (const FrHandle c = FrFrameGetChild(Frame(), child))
            FrFrameFade(c, 0, from, to, kCrPickFade);
    }

    // Carries out the current active flag: cells, background and selection fade in or out together
    // over kCrPickFade, and an active picker also does the work it put off.
    void Apply() {
        const FrHandle f = Frame();
        const u32 count = Count();
        for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
            const FrHandle c = Cell(i);
            if (!c)
                continue;
            // Cells beyond the offered values are hidden at once and take no part in the fade.
            if (i >= count) {
                FrFrameShow(c, 0);
                continue;
            }
            // These are the values for a cell at rest; one still in a fade goes on from its
            // present value, see CrCell::OnAnimate.
            const CrCellAnimation a{m_active ? 0.0f : 1.0f, m_active ? 1.0f : 0.0f, kCrPickFade};
            FrFrameSend(c, CR_CELL_ANIMATE, reinterpret_cast<FrParam>(&a), 0);
            // A deactivated cell is faded but not hidden, so the fade can be seen to its end.
            if (!m_active)
                continue;
            FrFrameShow(c, 1);
            // Gives 0 to 1.999, drawn separately for each cell so that the dolls need not share
            // one phase.
            const float phase = float(ApOps().random() % 2000) / 1000.0f;
            FrFrameSend(c, GM_DOLL_HOLD, reinterpret_cast<FrParam>(&phase), 0);
            if (!FrFrameIsValid(f))
                return;
        }
        if (!m_active) {
            Fade(CR_PICK_CHILD_BACKGROUND, 1, kBackgroundDim);
            Fade(CR_PICK_CHILD_SELECTION, 1, 0);
            return;
        }
        // Both flags may be set, since a full refresh does not clear the stagger flag.
        if (m_needFull)
            FullRefresh();
        if (m_needStagger)
            StartStagger();
        Fade(CR_PICK_CHILD_BACKGROUND, kBackgroundDim, 1);
        Fade(CR_PICK_CHILD_SELECTION, 0, 1);
        // Arrow keys act only on the active picker, so the focus moves along with activation.
        FrFrameSetFocus(f);
    }

    // Refills the dolls one at a time: cell 0 at once, then one more each time timer 0 fires. A
    // second change during a run drops the pending timer and starts again from cell 0, so no doll
    // keeps an outdated look.
    void StartStagger() {
        m_needStagger = 0;
        FrFrameKillTimer(Frame(), 0);
        m_filled = 0;
        StaggerStep();
    }

    void StaggerStep() {
        // Counted anew at each step, so a list that has become shorter ends the run early.
        const u32 count = Count();
        if (m_filled >= count)
            return;
        if (const FrHandle c = Cell(m_filled))
            FrFrameSend(c, GM_DOLL_APPEARANCE, CrPickCellWord(m_context, m_feature, m_filled), 0);
        // Advances even when the cell is missing, so a gap cannot stall the run.
        ++m_filled;
        if (m_filled < count && FrFrameIsValid(Frame())) {
            FrFrameKillTimer(Frame(), 0);
            FrFrameSetTimer(Frame(), 0, CR_PICK_STAGGER);
        }
    }

    // Sends every doll its appearance in one pass, unlike the stagger, because after a change of
    // sex or profession the offered values themselves may differ and the marks must match them.
    void FullRefresh() {
        m_needFull = 0;
        const u32 count = Count(), choice = Choice();
        for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
            const FrHandle c = Cell(i);
            if (!c)
                continue;
            if (i >= count) {
                FrFrameShow(c, 0);
                continue;
            }
            FrFrameSend(c, GM_DOLL_APPEARANCE, CrPickCellWord(m_context, m_feature, i), 0);
            FrFrameSend(c, CR_CELL_SELECTED, i == choice ? 1 : 0, 0);
        }
        PlaceSelection();
    }

    void FollowChoice() {
        const u32 count = Count(), choice = Choice();
        for (u32 i = 0; i < count && i < CR_PICK_CELLS; ++i)
            if (const FrHandle c = Cell(i))
                FrFrameSend(c, CR_CELL_SELECTED, i == choice ? 1 : 0, 0);
        PlaceSelection();
    }

    void PlaceSelection() {
        FrSize size{};
        FrFrameGetGeometry(Frame(), nullptr, &size, nullptr, nullptr);
        PlaceSelection(size.height);
    }

    void PlaceSelection(float height) {
        const FrHandle sel = FrFrameGetChild(Frame(), CR_PICK_CHILD_SELECTION);
        if (!sel)
            return;
        const u32 choice = Choice();
        // A choice outside the grid puts the selection on the first cell.
        const FrPoint cell = CrPickCellPos(choice < CR_PICK_CELLS ? choice : 0, height);
        // The size is fixed, so the selection does not follow the cell as its size spring moves;
        // the offsets start it 8.1 to the left of and 7.1 below the cell's resting corner.
        FrFrameSetRect(sel, FrPoint{cell.x - 8.1f, cell.y - 7.1f}, FrSize{85.1f, 85.1f});
    }

    CCrContext* m_context = nullptr;
    u32 m_feature = 0;
    u32 m_active = 0;
    // Work owed by an inactive picker, done in Apply.
    u32 m_needFull = 0, m_needStagger = 0;
    u32 m_state = CR_STATE_APPEARANCE;
    // Index of the next cell the stagger will fill; a value at or past Count means the run is
    // over.
    u32 m_filled = 0;
};

// ---------------------------------------------------------------- cell

class CrCell : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* p = reinterpret_cast<const CrCellParam*>(ApParam(wparam));
        ASSERT_MSG(p && p->context && p->cell < CR_PICK_CELLS, "cell parameter");
        m_context = p->context;
        m_feature = p->feature;
        m_cell = p->cell;
        // The springs for size and offset advance only on ticks, so without this the cell would
        // never change size.
        FrFrameSubscribe(Frame(), FR_MSG_TICK);
        // Gives the doll its look from the start, before the picker sends a refresh.
        FrFrameSend(Frame(), GM_DOLL_APPEARANCE, CrPickCellWord(m_context, m_feature, m_cell), 0);
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Only the selected cell draws a frame, which is why OnSelected invalidates the content
        // when the mark changes.
        if (!p || !(p->dirty & 1) || !m_selected)
            return;
        const FrRect& r = p->frame;
        const UiArtName n = UiArtFile(kCellFrameArt);
        // Drawn 2.5 beyond the cell on every side.
        FrFrameAddTexturedQuad(Frame(), FrRect{r.left - 2.5f, r.bottom - 2.5f, r.right + 2.5f, r.top + 2.5f}, n.text,
                               64, 64, FrTexelPoint{0, 0}, FrTexelPoint{64, 64}, 7, 0, UI_LAYER_ART, nullptr);
    }

    void OnHover(FrParam wparam) override {
        m_hover = wparam ? 1 : 0;
        // A selected cell is lit with or without the pointer. The hover flag is still stored, so
        // Look has the right answer once the selection moves away.
        if (!m_selected)
            Look();
    }

    void OnTick(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTickRecord*>(wparam);
        if (!t)
            return;
        ProgressSpringStep(&m_size, CR_CELL_SMOOTH, t->step);
        ProgressSpringStep(&m_offset, CR_CELL_SMOOTH, t->step);
        FrPoint pos{};
        FrSize size{}, parent{};
        FrFrameGetGeometry(Frame(), &pos, &size, &parent, nullptr);
        // The place is worked out again on every tick from the parent's height, so the cell
        // follows a resized picker by itself.
        const FrPoint grid = CrPickCellPos(m_cell, parent.height);
        // Subtracting the offset moves the corner left and down while the size grows right and up,
        // so a lit cell spreads to both sides of its grid place.
        FrFrameSetRect(Frame(), FrPoint{grid.x - m_offset.level, grid.y - m_offset.level},
                       FrSize{m_size.level, m_size.level});
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (!t || t->id != 0 || !m_animating)
            return;
        // Adds the nominal step, not measured time, so late timer messages make the fade longer.
        m_elapsed += CR_CELL_STEP;
        // The fraction stops at 1, and a duration of zero or less finishes on the first step. With
        // a duration of 0.5, an elapsed time of 0.1 gives 0.2, so a fade from 0 to 1 stands at
        // 0.2.
        const float f = m_duration > 0 ? std::fmin(1.0f, m_elapsed / m_duration) : 1.0f;
        m_value = m_start + (m_end - m_start) * f;
        FrFrameSend(Frame(), GM_DOLL_OPACITY, reinterpret_cast<FrParam>(&m_value), 0);
        // The doll handles the opacity message first; the frame is checked before its handle is
        // used again.
        if (!FrFrameIsValid(Frame()))
            return;
        FrFrameSetAlpha(Frame(), m_value);
        if (f >= 1.0f)
            m_animating = 0;
        else
            FrFrameSetTimer(Frame(), 0, CR_CELL_STEP);
    }

    u32 OnSelected(FrParam wparam) {
        const u32 selected = wparam ? 1 : 0;
        if (selected != m_selected)
            FrFrameInvalidateContent(Frame());
        m_selected = selected;
        Look();
        return 0;
    }

    u32 OnAnimate(FrParam wparam) {
        const auto* a = reinterpret_cast<const CrCellAnimation*>(wparam);
        if (!a)
            return 0;
        // A fade that interrupts another starts from the value reached: a cell at 0.4 on its way
        // in fades out from 0.4 instead of jumping to 1. It still takes the full duration.
        m_start = m_animating ? m_value : a->from;
        m_end = a->to;
        m_duration = a->seconds;
        m_elapsed = 0;
        m_value = m_start;
        m_animating = 1;
        // Drops the step left over from an interrupted fade, so that only one is pending.
        FrFrameKillTimer(Frame(), 0);
        FrFrameSetTimer(Frame(), 0, CR_CELL_STEP);
        return 0;
    }

    // A button press chooses; a double click only repeats what the press did.
    u32 OnPress(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Reported as handled, but without setting the feature or playing the sound a second time.
        if (m && m->doubleClick)
            return 1;
        // The cell does not mark itself; the picker sends CR_CELL_SELECTED after the feature
        // event, so clicks and keys take the same route.
        CrContextSetFeature(m_context, m_feature, m_cell);
        ApOps().playSound(CR_CELL_SOUND);
        return 1;
    }

    static constexpr UiCtlMsgEntry<CrCell> kMessages[] = {
        UiCtlAnswer(CR_CELL_SELECTED, &CrCell::OnSelected),
        UiCtlAnswer(CR_CELL_ANIMATE, &CrCell::OnAnimate),
        UiCtlAnswer(FR_MSG_MOUSE_DOWN, &CrCell::OnPress),
    };

private:
    // Sets the targets only; OnTick moves the cell towards them, and the layer changes at once.
    void Look() {
        const bool lit = m_hover || m_selected;
        FrFrameSetLayer(Frame(), lit ? 2 : 1);
        m_size.target = lit ? CR_CELL_SIZE_LIT : CR_CELL_SIZE;
        m_offset.target = lit ? CR_CELL_OFFSET_LIT : 0;
    }

    CCrContext* m_context = nullptr;
    u32 m_feature = 0, m_cell = 0;
    float m_value = 0, m_start = 0, m_end = 0, m_duration = 0, m_elapsed = 0;
    u32 m_animating = 0;
    ProgressSpring m_size{CR_CELL_SIZE, CR_CELL_SIZE, 0}, m_offset{0, 0, 0};
    u32 m_hover = 0, m_selected = 0;
};

// ---------------------------------------------------------------- body scale

// Frames that let the pointer through.
u32 CrPassMouseProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_HIT_TEST_FRAME)
        return 0;
    return CtlPassOn(msg, wparam, lparam);
}

// A drawn strip with no instance behind it, so attach and detach are simply answered. It covers
// the right-hand 32 units of the slider, and refusing the hit test leaves the pointer to the
// slider there.
u32 CrMarkerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1))
            UiArtNineGrid(msg->frame, p->frame, kMarkerArt, 32, 32, UI_LAYER_ART);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{1, 3, 1, 3};
        return 0;
    case FR_MSG_HIT_TEST_FRAME: return 0;
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH: return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The scale slider: the thumb is a strip whose model the page shimmers.
u32 CrScaleSliderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // With the slider as base class, whatever is not answered here goes on to CtlSliderProc.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlSliderProc;
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= CTL_SLIDER_VERTICAL;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_PAINT: {
        const auto* r = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        // Part 1 is answered without drawing anything; part 2 is the thumb.
        if (r->part == 1)
            return 0;
        if (r->part == 2) {
            HGrModel model = nullptr;
            const UiArtName n = UiArtFile(kThumbArt);
            FrFrameAddTexturedQuad(msg->frame, r->rect, n.text, 64, 32, FrTexelPoint{0, 0}, FrTexelPoint{64, 32}, 7,
                                   0, r->layer, &model);
            if (r->out)
                *r->out = model;
            // Sent on every paint of the thumb, since each one makes a new model and the page must
            // shimmer the latest.
            if (model)
                if (const FrHandle page = FrFrameGetParent(msg->frame))
                    FrFrameSend(page, CR_SCALE_THUMB, reinterpret_cast<FrParam>(model), 0);
            return 0;
        }
        break;
    }
    case CTL_SLIDER_MSG_METRICS:
        *reinterpret_cast<CtlSliderMetrics*>(wparam) = CtlSliderMetrics{16, 32, 64};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

class CrBodyScale : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(ApParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        const FrHandle f = Frame();
        if (const FrHandle label = ApMakeLabel(f, 0x9000, CR_SCALE_CHILD_LABEL, kScaleLabelText, u"Label"))
            FrFramePushProc(label, CrPassMouseProc, 0);
        // Passed by address from the stack, so it only has to last through the creation call.
        const CtlSliderRange range{CR_SCALE_MIN, CR_SCALE_MAX};
        FrFrameCreate(f, CTL_SLIDER_VERTICAL, CR_SCALE_CHILD_SLIDER, CrScaleSliderProc,
                      reinterpret_cast<FrParam>(&range), u"ScaleSlider");
        FrFrameCreate(f, 0, CR_SCALE_CHILD_MARKER, CrMarkerProc, 0, u"SliderMarker");
        if (!FrFrameIsValid(f))
            return;
        ResetValue();
        FrFrameApplyForm(f, u"CharCreate-AppearanceBodyScale");
        for (u32 id : {u32(FR_MSG_UPDATE), u32(CR_EVENT_FEATURE), u32(CR_EVENT_SEX), u32(CR_EVENT_PROFESSION)})
            FrFrameSubscribe(f, id);
    }

    // Gives back the page's own handle on the thumb model.
    void OnDetach() override { SetThumb(nullptr); }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p || !(p->dirty & 1))
            return;
        // The backdrop is a strip 64 wide ending at half the frame's width: for a width of 800 it
        // runs from 336 to 400, over the full height.
        const float w = p->width / 2;
        const UiArtName n = UiArtFile(kBackdropArt);
        FrFrameAddTexturedQuad(Frame(), FrRect{w - 64, 0, w, p->height}, n.text, 256, 256, FrTexelPoint{0, 0},
                               FrTexelPoint{256, 256}, 7, 0, UI_LAYER_ART, nullptr);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->sender != FrFrameGetChild(Frame(), CR_SCALE_CHILD_SLIDER) ||
            (n->code != CTL_SLIDER_CHANGED && n->code != CTL_SLIDER_RELEASED))
            return;
        // Keeps the low four bits, which store a negative scale in two's complement: -3 becomes
        // 13, and CrBodyScaleValue turns 13 back into -3.
        CrContextSetFeature(m_context, CR_FIELD_HEIGHT, u32(i32(n->first)) & 15);
        ApOps().playSound(CR_SCALE_SOUND);
    }

    void OnShow(FrParam wparam) override {
        if (!wparam)
            return;
        FrFrameFade(Frame(), 0, 0, 1, 1);
        ResetValue();
    }
    void OnEnable(FrParam wparam) override { OnShow(wparam); }

    void OnResized(FrParam) override {
        const FrHandle f = Frame();
        FrPoint pos{};
        FrSize size{}, screen{};
        FrFrameGetGeometry(f, &pos, &size, &screen, nullptr);
        // The page is as large as its parent but starts at the parent's middle. With a parent 1000
        // wide it runs from 500 to 1500, so half its own width falls on the parent's right edge,
        // and the children are placed from that line.
        const FrPoint want{screen.width / 2, 0};
        // Setting the rectangle only when it differs keeps the resize from calling for another one
        // without end.
        if (pos.x != want.x || pos.y != want.y || size.width != screen.width || size.height != screen.height)
            FrFrameSetRect(f, want, screen);
        ResetValue();
        // Placed from the page's height: a new size places it again.
        if (CrExtentValid(m_extent[0], m_extent[1]))
            Place(true);
    }

    void OnUpdate(FrParam wparam) override {
        const float t = wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
        // Without a scene or an answer both values stay 0, which CrExtentValid refuses.
        float extent[2] = {0, 0};
        if (const FrHandle scene = CrContextGetScene(m_context))
            FrFrameSend(scene, CR_SCENE_EXTENT, 0, reinterpret_cast<FrParam>(extent));
        const FrHandle f = Frame();
        if (!FrFrameIsValid(f))
            return;
        const bool valid = CrExtentValid(extent[0], extent[1]);
        const FrHandle slider = FrFrameGetChild(f, CR_SCALE_CHILD_SLIDER);
        if (valid) {
            // The bottom has to move by more than a tenth of its stored value, so small motions of
            // the figure do not shake the slider: from -0.8 it takes more than 0.08. The top is
            // not compared. A stored 0, as at the start, lets any other value through.
            const bool moved = std::fabs(extent[1] - m_extent[1]) > std::fabs(m_extent[1]) * 0.1f;
            // A nearly invisible slider is placed again even if nothing moved, which brings it
            // back after an invalid extent.
            if (moved || (slider && FrFrameGetAlpha(slider) < 0.2f)) {
                m_extent[0] = extent[0];
                m_extent[1] = extent[1];
                Place(true);
            }
        } else {
            // The stored extent is kept, so a later valid one is still compared with the last one
            // accepted.
            ResetValue();
            Place(false);
        }
        m_shimmer += t;
        if (m_thumb) {
            const FrGraphicsOps& gr = FrGr();
            // Shifts the texture along x only, swinging by at most kShimmerAmount to either side.
            const float offset[3] = {std::sin(m_shimmer * kShimmerRate) * kShimmerAmount, 0, 0};
            // The push and the pop enclose the change, so the shift does not stay on the texture
            // stack.
            gr.transPush(GR_TRANS_TEXTURE);
            gr.transIdentity(GR_TRANS_TEXTURE);
            gr.transTranslate(GR_TRANS_TEXTURE, offset);
            gr.modelSetTextureTransform(m_thumb, 0);
            gr.transPop(GR_TRANS_TEXTURE, 1);
        }
    }

    void OnReset(FrParam) { ResetValue(); }

    u32 OnThumb(FrParam wparam) {
        SetThumb(reinterpret_cast<HGrModel>(wparam));
        return 0;
    }

    static constexpr UiCtlMsgEntry<CrBodyScale> kMessages[] = {
        UiCtlAnswer(CR_SCALE_THUMB, &CrBodyScale::OnThumb),
        UiCtlObserve(CR_EVENT_FEATURE, &CrBodyScale::OnReset),
        UiCtlObserve(CR_EVENT_SEX, &CrBodyScale::OnReset),
        UiCtlObserve(CR_EVENT_PROFESSION, &CrBodyScale::OnReset),
    };

private:
    // The thumb's handle is the slider content's, closed when the slider
    // paints again: the page keeps a handle of its own on the model.
    void SetThumb(HGrModel model) {
        // The old handle is closed before the new one is taken, so the page holds no more than
        // one; null only releases.
        if (m_thumb)
            HandleClose(m_thumb);
        m_thumb = model ? HandleDup(model) : nullptr;
    }

    // The context holds the value and the slider is set from it, so changes made elsewhere show up
    // here as well.
    void ResetValue() {
        if (const FrHandle slider = FrFrameGetChild(Frame(), CR_SCALE_CHILD_SLIDER))
            FrFrameSend(slider, CTL_SLIDER_MSG_SET_VALUE,
                        FrParam(i32(CrBodyScaleValue(CrContextGetAppearance(m_context)))), 0);
    }

    void Place(bool valid) {
        const FrHandle f = Frame();
        const FrHandle slider = FrFrameGetChild(f, CR_SCALE_CHILD_SLIDER);
        if (!valid) {
            // OnUpdate comes here on every update with an invalid extent; the flag keeps the fade
            // from starting over each time.
            if (slider && FrFrameGetAlpha(slider) > 0.0f && !m_fadingOut) {
                FrFrameFade(slider, 0, 1, 0, 1);
                m_fadingOut = 1;
            }
            return;
        }
        // Allows the next invalid extent to start a fade again.
        m_fadingOut = 0;
        if (slider && FrFrameGetAlpha(slider) < 1.0f)
            FrFrameFade(slider, 0, 0, 1, 1);
        FrPoint pos{};
        FrSize size{}, parent{};
        FrFrameGetGeometry(f, &pos, &size, &parent, nullptr);
        // Normalised units run from -1 at the bottom of the screen to 1 at
        // its top.
        const float top = (m_extent[0] + 1) / 2 * size.height, bottom = (m_extent[1] + 1) / 2 * size.height;
        const float w = size.width / 2, span = std::fabs(top - bottom);
        // Sorted, so the layout holds whichever of the two values is larger.
        const float high = std::fmax(top, bottom), low = std::fmin(top, bottom);
        if (slider)
            FrFrameSetRect(slider, FrPoint{0, low + 16}, FrSize{w, span + 32});
        if (const FrHandle marker = FrFrameGetChild(f, CR_SCALE_CHILD_MARKER))
            FrFrameSetRect(marker, FrPoint{w - 32, low + 32}, FrSize{32, span});
        if (const FrHandle label = FrFrameGetChild(f, CR_SCALE_CHILD_LABEL)) {
            FrSize s{};
            // The label keeps its measured size and is placed from the upper end of the span, so
            // it moves with the figure's height.
            FrFrameMeasure(&s, label, FrSize{w, size.height});
            FrFrameSetRect(label, FrPoint{w - 144, high - 82}, s);
        }
    }

    CCrContext* m_context = nullptr;
    // Top and bottom last accepted by OnUpdate. Both start at 0, which counts as invalid, so
    // OnResized places nothing before a real extent has come in.
    float m_extent[2] = {0, 0};
    HGrModel m_thumb = nullptr;
    float m_shimmer = 0;
    u32 m_fadingOut = 0;
};

}  // namespace

// The index must be below CR_PICKERS; the reference is to a constant table and stays valid.
const CrPickRow& CrPickInfo(u32 child) {
    ASSERT(child < CR_PICKERS);
    return kPickers[child];
}

// Returns the choice an arrow key leads to, or -1 for no move: an unknown key, an empty list or a
// present choice outside it. The row length is written as 4 here while CrPickCellPos uses
// CR_PICK_COLUMNS, so the two must be equal for the keys to follow the grid.
i32 CrPickKeyStep(u32 key, u32 choice, u32 count) {
    if (count == 0 || choice >= count)
        return -1;
    const i32 d = i32(count), l = i32(choice);
    i32 r = -1;
    switch (key) {
    case CR_KEY_DOWN:
        r = l + 4;
        // Leaving the list downwards returns to the top of the same column: with 10 values, 9
        // leads to 13 and so to 9 % 4 = 1.
        if (r >= d)
            r = l % 4;
        break;
    case CR_KEY_LEFT:
        r = l - 1;
        // Left and right run through the whole list, row after row, and join its two ends.
        if (r < 0)
            r = d - 1;
        break;
    case CR_KEY_RIGHT:
        r = l + 1;
        if (r >= d)
            r = 0;
        break;
    case CR_KEY_UP:
        r = l - 4;
        if (r < 0) {
            // Rounds the count up to full rows and wraps to the last one: with 10 values, 1 gives
            // -3 + 12 = 9. From 2 the result would be 10, an empty place in the short last row, so
            // one row is taken off and 6 remains.
            r += (d + 3) / 4 * 4;
            if (r >= d)
                r -= 4;
        }
        break;
    default: return -1;
    }
    return r >= 0 && r < d ? r : -1;
}

// Cells fill rows from the top left, and y is the cell's lower edge. With four columns, cell 5 is
// in column 1 of the second row, so x is one pitch plus 8 and y is the height less two pitches and
// 23.
FrPoint CrPickCellPos(u32 cell, float height) {
    return FrPoint{float(cell % CR_PICK_COLUMNS) * CR_PICK_PITCH + 8,
                   height - float(cell / CR_PICK_COLUMNS + 1) * CR_PICK_PITCH - 23};
}

// Rounds up to whole rows: with four columns, 9 values give 12 / 4 = 3 rows. The extra 27 is the
// 23 that CrPickCellPos leaves at the top and 4 below the last row. No values leave a height of
// 27.
FrSize CrPickSize(u32 count) {
    return FrSize{CR_PICK_WIDTH, float((count + CR_PICK_COLUMNS - 1) / CR_PICK_COLUMNS) * CR_PICK_PITCH + 27};
}

// Values beyond the number of cells get no cell, and the arrow keys do not reach them either.
u32 CrPickCount(const CCrContext* c, u32 feature) {
    const u32 n = CrContextChoiceCount(c, feature);
    return n < CR_PICK_CELLS ? n : CR_PICK_CELLS;
}

// The look of one cell is the character as chosen so far with just this feature replaced, so the
// dolls in a picker differ in that feature alone.
u32 CrPickCellWord(const CCrContext* c, u32 feature, u32 cell) {
    const u32 word = CrContextGetAppearance(c);
    // A cell number is an index into the offered values; which value it stands for depends on
    // campaign, sex and profession.
    const u32 value = CrContextChoiceToValue(feature, cell, CrAppearanceGet(word, CR_FIELD_CAMPAIGN),
                                             CrContextGetSex(c), CrContextGetProfession(c));
    // The height is the same in every cell, whatever the slider says, so OnFeature can ignore a
    // change of height.
    return CrAppearanceSet(CrAppearanceSet(word, feature, value), CR_FIELD_HEIGHT, 0xF);
}

// Reads the four-bit field as a signed number: 0 to 7 stand for themselves and 8 to 15 become -8
// to -1.
i32 CrBodyScaleValue(u32 appearance) {
    const u32 h = CrAppearanceGet(appearance, CR_FIELD_HEIGHT);
    return h & 8 ? i32(h) - 16 : i32(h);
}

// Two zeros mean that no extent was given. Otherwise some part must lie between -1 and 1: a top of
// 1.4 with a bottom of 0.3 passes, a bottom of 1.1 does not.
bool CrExtentValid(float top, float bottom) {
    return (top != 0 || bottom != 0) && bottom <= 1 && top >= -1;
}

// Pushed onto a label that already has its text proc: after drawing the line it passes the paint
// request on, so the label still handles it.
u32 CrLabelUnderlineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1)) {
            const FrRect& r = p->frame;
            const UiArtName n = UiArtFile(kUnderlineArt);
            // The picture is moved 8 down and starts 5 to the left of the label's frame.
            FrFrameAddTexturedQuad(msg->frame, FrRect{r.left - 5, r.bottom - 8, r.right, r.top - 8}, n.text, 256, 64,
                                   FrTexelPoint{0, 0}, FrTexelPoint{256, 64}, 7, 0, 0, nullptr);
        }
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 CrPickBackgroundProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // As with the underline, the request still goes on to the next proc after the grid is
        // drawn.
        if (p && (p->dirty & 1))
            UiArtNineGrid(msg->frame, p->frame, kBackgroundArt, 128, 128, UI_LAYER_ART);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{13, 10, 11, 13};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 CrAppearanceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CrGroup>(msg, wparam, lparam);
}

u32 CrAppearancePickProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CrPicker>(msg, wparam, lparam);
}

u32 CrAppearanceCellProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Naming the doll as base class lets the GM_DOLL messages sent to a cell reach the doll, while
    // CrCell adds selection, fading and presses on top.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = GmDollProc;
        return 0;
    }
    return UiCtlInstanceProc<CrCell>(msg, wparam, lparam);
}

u32 CrBodyScaleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CrBodyScale>(msg, wparam, lparam);
}
