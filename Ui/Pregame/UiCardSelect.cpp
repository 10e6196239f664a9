/*
 * Runs a row of cards along a curved path: it scrolls and flips them in, picks them by mouse or
 * key and reports to the parent frame. UiCardSelectProc receives the messages and hands them to
 * helpers working on one Control, created on attach and freed on detach. Update places the cards
 * and sets their drawn flags, and Draw and the hit tests rely on those results. Captions take a
 * round trip: coded text is requested from the frame and comes back later as a text-ready message.
 * Notifications can destroy the control, so code that goes on afterwards checks the frame first.
 */
#include "Ui/Pregame/UiCardSelect.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiCard.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kWideView = 1.3089969f;
constexpr float kEyeDistance = 1.3032253f;
constexpr float kFar = 100.0f;
constexpr float kEdge = 0.75f;
constexpr u32 kKeys[4] = {28, 29, 30, 31};

// Scrolling into view asks for places before the first card too.
float Param(i32 i, u32 n, u32 slots, float scroll) {
    // Neighbouring cards lie 1 / (slots - 1) apart and the row is centred on 0.5. Three cards in
    // five slots without scroll come to 0.25, 0.5 and 0.75. At least two slots are needed, or this
    // divides by zero.
    const float s1 = float(slots - 1);
    return 0.5f - (float(n) - 1.0f) * 0.5f / s1 + float(i) / s1 + scroll;
}

// Private query of the state, for tests.
constexpr u32 kStateQuery = 0x7FFFFF00u;

// State of one control, which owns its cards. Entry i of flipIn belongs to card i, so both arrays
// grow and empty together; drawList only borrows handles from the cards. A selected value of -1
// means no selection, captionBox is in pixels, and captionUnit converts pixels to card units.
struct Control {
    FrHandle frame;
    float innerRect[4];
    float cardRect[4];
    TArray<UiCard*> cards;
    float viewport[2];
    TArray<UiSmoothValue> flipIn;
    UiCardLayout layout;
    float mouse[2];
    UiCardSelectParams params;
    TArray<HGrModel> drawList;
    i32 selected;
    UiSmoothValue scroll;
    u32 startPhase;
    float elapsed;
    float captionBox[2];
    float captionUnit[3];
};

Control* Get(const FrMessage* msg) {
    return msg->instance ? static_cast<Control*>(*msg->instance) : nullptr;
}

Control* Find(FrHandle frame) {
    // Tests read the state through the top procedure's answer.
    Control* out = nullptr;
    // The answer is written through the pointer in lparam. A frame that does not handle the query
    // leaves out null, which the public accessors check for.
    FrFrameSend(frame, kStateQuery, 0, reinterpret_cast<FrParam>(&out));
    return out;
}

void PlaySound(u32 fileId) {
    UiPlaySound(UiArtFile(fileId).text, 0);
}

u32 Count(const Control* c) {
    return c->cards.Count();
}

float T(const Control* c, i32 i) {
    return UiCardPathParam(u32(i), Count(c), c->params.slotCount, c->scroll.current);
}

// Both ends count as in view, matching the range UiCardPathEval asserts.
bool InView(float t) {
    return t >= 0.0f && t <= 1.0f;
}

void SetCamera(const Control* c) {
    const float eye[3] = {0, 0, -kEyeDistance}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    UiSetPerspective(c->viewport, c->layout.fieldOfView, kFar);
}

// The camera is this control's while it draws or picks; the interface's own
// comes back after.
struct CameraScope {
    // Both stacks are pushed before SetCamera overwrites their tops. The scope keeps no pointer to
    // the control, so its destructor still works after a handler has freed it.
    explicit CameraScope(const Control* c) {
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransPush(GR_TRANS_CAMERA);
        SetCamera(c);
    }
    ~CameraScope() {
        GrTransPop(GR_TRANS_CAMERA, 1);
        GrTransPop(GR_TRANS_PROJECTION, 1);
    }
};

// Tests the face quad only, so the rim of the body does not react. It needs a CameraScope in force
// and the face transform from the last UiCardPlace.
bool Hit(UiCard* card, const float origin[3], const float dir[3]) {
    GrModelSetView(card->face);
    float nearest = FLT_MAX;
    return GrModelIntersectRay(card->face, origin, dir, 0.01f, &nearest, 0) != 0;
}

void Ray(float x, float y, float origin[3], float dir[3]) {
    GrTransUnproject(false, x, y, origin);
    GrTransScreenRay(x, y, dir);
}

void Notify(Control* c, u32 code, FrParam value) {
    FrFrameNotifyParent(c->frame, code, value, 0);
}

void RebuildCaption(Control* c, u32 index) {
    ASSERT_MSG(index < Count(c), "caption of a card that does not exist");
    // Before the first resize the viewport is 1 by 1 but captionBox is still zero, so
    // UiCardBuildCaptions returns early. Resize builds the captions that were held back.
    if (c->viewport[0] != 0.0f && c->viewport[1] != 0.0f)
        UiCardBuildCaptions(c->cards[index], c->frame, c->captionBox);
}

void ScrollIntoView(Control* c) {
    c->scroll.target =
        UiCardScrollIntoView(c->selected, Count(c), c->params.slotCount, c->scroll.current, c->scroll.target);
}

// Returns false when the frame went away under a handler.
bool Select(Control* c, u32 index, u32 activation) {
    // Copied out because the notification may detach the control and free c, after which even
    // c->frame cannot be read.
    const FrHandle frame = c->frame;
    PlaySound(UI_CARD_SOUND_SELECT);
    c->selected = i32(index);
    UiCardSelectNote note{activation, index};
    Notify(c, UI_CARD_NOTE_SELECT, reinterpret_cast<FrParam>(&note));
    if (!FrFrameIsValid(frame))
        return false;
    // The parent can change the note: a nonzero activation on return leaves the look and the
    // scroll as they were. The index is checked again because the handler may also have cleared
    // the cards.
    if (note.activation == 0 && index < Count(c)) {
        for (UiCard* card : c->cards)
            card->flags &= ~UI_CARD_SELECTED_LOOK;
        c->cards[index]->flags |= UI_CARD_SELECTED_LOOK;
        ScrollIntoView(c);
    }
    return true;
}

void Layout(Control* c, float aspect) {
    UiCardSelectLayout(c->params, aspect, &c->layout);
}

void Attach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "card selection attached twice");
    // The message carries a pointer to a value that is itself the address of the creation record,
    // hence the two steps.
    const FrParam* value = reinterpret_cast<const FrParam*>(wparam);
    const auto* params = value ? reinterpret_cast<const UiCardSelectParams*>(*value) : nullptr;
    ASSERT_MSG(params, "card selection without its creation record");
    ASSERT_MSG(params->slotCount >= 2, "card selection with fewer than two slots");
    // One more than the maximum is allowed because the path has slotCount - 1 points.
    ASSERT_MSG(params->slotCount <= UI_CARD_MAX_SLOTS + 1, "card selection with too many slots");
    auto* c = static_cast<Control*>(MEMALLOC(sizeof(Control), 0));
    new (c) Control{};
    *msg->instance = c;
    c->frame = msg->frame;
    c->cards.SetChunk(64);
    c->flipIn.SetChunk(16);
    c->drawList.SetChunk(64);
    c->params = *params;
    const float w = params->cardWidth, h = params->cardHeight;
    const float rect[4] = {-w / 2, -h / 2, w / 2, h / 2};
    for (u32 i = 0; i < 4; ++i) {
        // Both rectangles are centred on the origin. A card 1.0 wide spans -0.5 to 0.5, and its
        // inner rectangle, used for face and caption, -0.4375 to 0.4375.
        c->cardRect[i] = rect[i];
        c->innerRect[i] = rect[i] * 0.875f;
    }
    c->selected = -1;
    c->scroll = UiSmoothValue{0.5f, 0, 0, 0};
    c->viewport[0] = c->viewport[1] = 1.0f;
    Layout(c, 1.0f);
    FrFrameSubscribe(c->frame, FR_MSG_LANGUAGE);
    FrFrameSubscribe(c->frame, FR_MSG_UPDATE);
    for (u32 key : kKeys)
        FrFrameAddHotkey(c->frame, key, FR_HOTKEY_ANY_MODIFIERS);
}

// The draw list is emptied too, since its handles belonged to the destroyed cards.
void ClearCards(Control* c) {
    for (UiCard* card : c->cards)
        UiCardDestroy(card);
    c->cards.SetCount(0);
    c->flipIn.SetCount(0);
    c->drawList.SetCount(0);
}

void Detach(const FrMessage* msg) {
    Control* c = Get(msg);
    if (!c)
        return;
    ClearCards(c);
    // The control was built by placement new in raw memory, so its destructor is called by hand
    // before the memory is released. The cards go first because the array holds plain pointers.
    c->~Control();
    MemFree(c);
    *msg->instance = nullptr;
}

// Steps the flips, then the scroll, then the placement, then the highlight. Each stage uses the
// result of the one before, so the order matters.
void Update(Control* c, float dt) {
    const FrHandle frame = c->frame;
    const u32 n = Count(c), s = c->params.slotCount;
    // The clock starts with the third update after attach or restart; the first two only count
    // startPhase up to 2.
    if (c->startPhase < 2)
        ++c->startPhase;
    else
        c->elapsed += dt;

    for (u32 i = 0; i < n; ++i) {
        // A lone card starts at once: its start time would be 0 / 0.
        const float start = n > 1 ? float(i) / float(n - 1) * 0.5f : 0.0f;
        if (!(c->elapsed - start > 0.0f))
            continue;
        UiSmoothStep(&c->flipIn[i], dt);
        if (!(c->cards[i]->flags & UI_CARD_APPEARED)) {
            c->cards[i]->flags |= UI_CARD_APPEARED;
            PlaySound(UI_CARD_SOUND_APPEAR);
        }
    }

    UiSmoothValue& sc = c->scroll;
    UiSmoothStep(&sc, dt);
    // Edge scrolling waits until the smoothed scroll has settled, so it does not fight a move that
    // is bringing a card into view.
    if (FrFrameIsHovered(frame) && std::fabs(sc.current - sc.target) < 0.001f) {
        if (c->mouse[0] < -kEdge) {
            // Speed grows with the square of the distance past the edge. At -0.875 m is 0.5, which
            // with five slots gives 0.25 * 8 / 5 = 0.4 per second. Current and target move
            // together so the smoothing does not pull back.
            const float m = (-kEdge - c->mouse[0]) * 4.0f;
            sc.current = sc.target = sc.current + m * m * 8.0f / float(s) * dt;
        } else if (c->mouse[0] > kEdge) {
            const float m = (c->mouse[0] - kEdge) * 4.0f;
            sc.current = sc.target = sc.current - m * m * 8.0f / float(s) * dt;
        }
    }
    const float bound = UiCardScrollBound(n, s);
    // A zero bound means the cards fit, so the row is held centred whatever target was asked for.
    if (bound == 0.0f) {
        sc.current = sc.target = 0.0f;
    } else if (sc.current > bound) {
        sc.current = sc.target = bound;
    } else if (sc.current < -bound) {
        sc.current = sc.target = -bound;
    }

    {
        CameraScope camera(c);
        for (u32 i = 0; i < n; ++i) {
            UiCard* card = c->cards[i];
            const float t = T(c, i32(i));
            // Skipping here is required as well as cheaper, since UiCardPathEval asserts on a
            // parameter outside 0 to 1.
            if (!InView(t)) {
                card->flags &= ~UI_CARD_DRAWN;
                continue;
            }
            const float flip = c->flipIn[i].current;
            if (flip > 0.0f)
                card->flags |= UI_CARD_DRAWN;
            else
                card->flags &= ~UI_CARD_DRAWN;
            UiCardUpdate(card, dt);
            float pos[3], dir[3];
            UiCardPathEval(c->layout, t, pos, dir);
            float len = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
            // A path of a single point has no direction, so the card falls back to facing straight
            // ahead along x.
            if (len < 1e-8f) {
                dir[0] = 1;
                dir[1] = dir[2] = 0;
            } else {
                len = std::sqrt(len);
                for (float& d : dir)
                    d /= len;
            }
            // A level vector at right angles to the path; crossing it with the direction gives the
            // card's up axis. A direction of (1, 0, 0) gives side (0, 0, 1) and up (0, 1, 0),
            // which leaves the card unturned.
            float side[3] = {-dir[2], 0, dir[0]};
            const float sl = std::sqrt(side[0] * side[0] + side[2] * side[2]);
            if (sl > 0) {
                side[0] /= sl;
                side[2] /= sl;
            } else {
                side[2] = 1;
            }
            const float up[3] = {side[1] * dir[2] - side[2] * dir[1], side[2] * dir[0] - side[0] * dir[2],
                                 side[0] * dir[1] - side[1] * dir[0]};
            GrTransPush(GR_TRANS_WORLD);
            GrTransIdentity(GR_TRANS_WORLD);
            const float rx[4] = {dir[0], up[0], side[0], pos[0]};
            const float ry[4] = {dir[1], up[1], side[1], pos[1]};
            const float rz[4] = {dir[2], up[2], side[2], pos[2]};
            GrTransMultiplyRows(GR_TRANS_WORLD, rx, ry, rz);
            const float axis[3] = {1, 0, 0};
            // A flip of 0 lays the card back by 90 degrees, edge-on; 0.5 leaves 45 degrees and 1
            // stands it upright.
            GrTransRotate(GR_TRANS_WORLD, axis, flip * kPi / 2 - kPi / 2);
            UiCardPlace(card, c->captionUnit);
            GrTransPop(GR_TRANS_WORLD, 1);
        }

        // Highlight.
        const bool hovered = FrFrameIsHovered(frame);
        float origin[3], ray[3];
        Ray(c->mouse[0], c->mouse[1], origin, ray);
        // A separate pass, because the hit test needs the face transforms just set. The count is
        // read again on each turn since a highlight handler may remove cards.
        for (u32 i = 0; i < n && i < Count(c); ++i) {
            UiCard* card = c->cards[i];
            bool lit = i32(i) == c->selected;
            if (!lit && hovered && InView(T(c, i32(i))))
                lit = Hit(card, origin, ray);
            const bool was = card->flags & UI_CARD_HIGHLIGHTED;
            if (lit == was)
                continue;
            card->flags ^= UI_CARD_HIGHLIGHTED;
            UiCardHighlightNote note{lit ? 1u : 0u, i};
            Notify(c, UI_CARD_NOTE_HIGHLIGHT, reinterpret_cast<FrParam>(&note));
            if (!FrFrameIsValid(frame))
                return;
            // startPhase is 1 only during the first update after attach or restart, so a card lit
            // from the outset makes no hover sound.
            if (c->startPhase != 1)
                PlaySound(UI_CARD_SOUND_HOVER);
        }
    }
}

void MouseDown(Control* c, const FrMouseMsg* m) {
    i32 taken = -1;
    {
        // The inner block restores the interface's camera before any handler in the parent runs.
        // The first card hit in index order wins.
        CameraScope camera(c);
        float origin[3], dir[3];
        Ray(m->x, m->y, origin, dir);
        for (u32 i = 0; i < Count(c); ++i)
            if (InView(T(c, i32(i))) && Hit(c->cards[i], origin, dir)) {
                taken = i32(i);
                break;
            }
    }
    if (taken < 0)
        return;
    if (c->cards[u32(taken)]->flags & UI_CARD_ENABLED)
        Select(c, u32(taken), m->doubleClick & 1);
    else
        Notify(c, UI_CARD_NOTE_DISABLED, FrParam(taken));
}

void Key(Control* c, u32 key) {
    const u32 n = Count(c);
    if (!n)
        return;
    i32 step;
    i32 at;
    if (key == 30 || key == 31) {
        step = 1;
        // Without a selection the start lies one step outside the row: forward from n - 1 reaches
        // card 0, and backward from 0 reaches the last card.
        at = c->selected >= 0 ? c->selected : i32(n) - 1;
    } else if (key == 28 || key == 29) {
        step = -1;
        at = c->selected >= 0 ? c->selected : 0;
    } else {
        return;
    }
    for (u32 tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative: stepping back from 0 among four cards
        // gives 3. The nth try returns to the starting card, so the loop ends even if no card is
        // enabled.
        at = (at + step + i32(n)) % i32(n);
        if (c->cards[u32(at)]->flags & UI_CARD_ENABLED) {
            Select(c, u32(at), 0);
            return;
        }
    }
}

void Resize(Control* c, float w, float h) {
    c->viewport[0] = w;
    c->viewport[1] = h;
    Layout(c, h != 0.0f ? w / h : 1.0f);
    // The inner rectangle's corners at the far end of the path, on screen.
    const float a = (w != 0.0f && h != 0.0f) ? w / h : 1.0f;
    const float hx = std::tan(c->layout.fieldOfView / 2);
    const float hy = hx / a;
    const float depth = c->params.pathFar + kEyeDistance;
    const float* r = c->innerRect;
    // Sizes as seen on screen, where the full view is 2 units wide. An inner width of 1 at depth 2
    // with hx of 1 gives 0.5, or 200 pixels in an 800 pixel view.
    const float dx = (r[2] - r[0]) / (depth * hx), dy = (r[3] - r[1]) / (depth * hy);
    const float k = c->params.captionScale != 0.0f ? c->params.captionScale : 1.0f;
    c->captionBox[0] = dx * w / 2 / k;
    c->captionBox[1] = dy * h / 2 / k;
    // Card units per pixel: a width of 1 over 200 pixels gives 0.005. An empty box gives 0, which
    // makes UiCardPlace skip the captions.
    c->captionUnit[0] = c->captionBox[0] != 0.0f ? (r[2] - r[0]) / c->captionBox[0] : 0.0f;
    c->captionUnit[1] = c->captionBox[1] != 0.0f ? (r[3] - r[1]) / c->captionBox[1] : 0.0f;
    c->captionUnit[2] = 1.0f;
    for (u32 i = 0; i < Count(c); ++i)
        if (UiCardDecodedCaption(c->cards[i]))
            RebuildCaption(c, i);
}

// Uses the flags and transforms left by the last Update. The list is refilled on each call, as
// captions and the selection may have changed since.
void Draw(Control* c) {
    c->drawList.SetCount(0);
    for (u32 i = 0; i < Count(c); ++i) {
        UiCard* card = c->cards[i];
        if (!(card->flags & UI_CARD_DRAWN))
            continue;
        c->drawList.Push(card->face);
        for (HGrModel m : card->captionModels)
            c->drawList.Push(m);
        if (i32(i) == c->selected)
            c->drawList.Push(card->border);
        c->drawList.Push(card->body);
    }
    if (!c->drawList.Count())
        return;
    CameraScope camera(c);
    GrModelsSetView(c->drawList.Count(), c->drawList.Ptr());
    const FrGraphicsOps& gr = FrGr();
    gr.deviceClear(nullptr, 2, 0);  // depth only
    gr.deviceRenderModels(nullptr, c->drawList.Count(), c->drawList.Ptr(), 0);
}

void Restart(Control* c) {
    ASSERT_MSG(c->flipIn.Count() == Count(c), "cards and flip-in values out of step");
    // Going back to phase 0 delays the clock again and silences hover sounds for one update;
    // clearing the appeared flags lets each card's sound play once more.
    c->startPhase = 0;
    c->elapsed = 0;
    for (UiSmoothValue& v : c->flipIn) {
        v.current = 0;
        v.target = 1.0f;
    }
    for (UiCard* card : c->cards)
        card->flags &= ~UI_CARD_APPEARED;
}

void RequestCaption(Control* c, u32 index) {
    // The card index travels as the tag, and the text-ready message uses it to find the card
    // again.
    FrFrameRequestText(c->frame, UiCardCodedCaption(c->cards[index]), index);
}

u32 ClassMessage(Control* c, u32 id, FrParam wparam, FrParam lparam) {
    u32* answer = reinterpret_cast<u32*>(lparam);
    switch (id) {
    case UI_CARD_ADD: {
        const auto* r = reinterpret_cast<const UiCardAddRecord*>(wparam);
        UiCard* card = UiCardCreate(r->material, c->innerRect, r->texture);
        if (r->enabled)
            card->flags |= UI_CARD_ENABLED;
        c->cards.Push(card);
        // Pushed along with the card, because Update and Restart index both arrays alike.
        c->flipIn.Push(UiSmoothValue{0.2f, 0, 1.0f, 0});
        return 0;
    }
    case UI_CARD_CLEAR:
        ClearCards(c);
        c->selected = -1;
        return 0;
    case UI_CARD_DISABLE: {
        const u32 index = u32(wparam);
        if (index >= Count(c))
            return 0;
        c->cards[index]->flags &= ~UI_CARD_ENABLED;
        // Comes before Select, whose notification may free the control.
        RebuildCaption(c, index);
        if (c->selected == i32(index)) {
            const u32 n = Count(c);
            // Looks for the next enabled card and wraps round: from card 3 of four it tries 0, 1
            // and 2. The last try is the card just disabled, so finding none leaves the selection
            // alone.
            for (u32 k = 1; k <= n; ++k) {
                const u32 at = (index + k) % n;
                if (c->cards[at]->flags & UI_CARD_ENABLED) {
                    Select(c, at, 0);
                    break;
                }
            }
        }
        return 0;
    }
    case UI_CARD_ENABLE: {
        const u32 index = u32(wparam);
        if (index >= Count(c))
            return 0;
        c->cards[index]->flags |= UI_CARD_ENABLED;
        RebuildCaption(c, index);
        return 0;
    }
    case UI_CARD_SELECTED:
        if (answer)
            *answer = u32(c->selected);
        return 0;
    case UI_CARD_IN_VIEW:
        if (answer)
            *answer = u32(wparam) < Count(c) && InView(T(c, i32(wparam))) ? 1 : 0;
        return 0;
    case UI_CARD_RESTART:
        Restart(c);
        return 0;
    case UI_CARD_SELECT:
        // Sets the selection without a sound or a note to the parent. An index out of range clears
        // it, and the scroll target then stays put.
        c->selected = i32(wparam) < i32(Count(c)) && i32(wparam) >= 0 ? i32(wparam) : -1;
        ScrollIntoView(c);
        return 0;
    case UI_CARD_MATERIAL: {
        const auto* r = reinterpret_cast<const UiCardMaterialRecord*>(wparam);
        ASSERT_MSG(r->index < Count(c), "material for a card that does not exist");
        GrModelSetPartMaterial(c->cards[r->index]->face, 0, r->material);
        return 0;
    }
    case UI_CARD_CAPTION: {
        const auto* r = reinterpret_cast<const UiCardCaptionRecord*>(wparam);
        if (r->index >= Count(c))
            return 0;
        UiCard* card = c->cards[r->index];
        UiCardSetCaption(card, r->caption);
        if (r->flags & 1)
            card->flags |= UI_CARD_VERTICAL;
        else
            card->flags &= ~UI_CARD_VERTICAL;
        RequestCaption(c, r->index);
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

void UiCardSelectLayout(const UiCardSelectParams& params, float aspect, UiCardLayout* out) {
    // Keeps at least 1.2 card heights in view. For a height of 1, an aspect of 4/3 shows 2 / 1.333
    // = 1.5 and keeps width 2, while an aspect of 2 would show only 1.0, so the width becomes 2.4.
    // At width 2 both branches give the same angle.
    const float k = 1.2f * params.cardHeight;
    if (2.0f / aspect > k) {
        out->viewWidth = 2.0f;
        out->fieldOfView = kWideView;
    } else {
        out->viewWidth = aspect * k;
        out->fieldOfView = 2.0f * std::atan(0.383664f * out->viewWidth);
    }
    const u32 count = params.slotCount - 1;
    ASSERT(count >= 1 && count <= UI_CARD_MAX_SLOTS);
    out->pointCount = count;
    // Half the view plus half a card, so the path's ends reach beyond the view's half width and
    // cards enter from outside. With four points the angles are 0, 60, 120 and 180 degrees, giving
    // x of -r, -r/2, r/2 and r.
    const float r = (params.cardWidth + out->viewWidth) / 2;
    const float d = params.pathFar - params.pathNear;
    for (u32 i = 0; i < count; ++i) {
        // A path of one point is the arc's middle, not 0 / 0.
        const float theta = count > 1 ? float(i) / float(count - 1) * kPi : kPi / 2;
        out->points[i][0] = -r * std::cos(theta);
        out->points[i][1] = 0.0f;
        out->points[i][2] = params.pathNear + r * d * std::sin(theta);
    }
}

// A Catmull-Rom spline through the layout's points, with the end points repeated as their own
// outer neighbours. With four points, t of 0.5 gives u of 1.5, halfway between points 1 and 2. The
// direction is the derivative and not of unit length, so Update normalises it.
void UiCardPathEval(const UiCardLayout& layout, float t, float position[3], float direction[3]) {
    ASSERT_MSG(t >= 0.0f && t <= 1.0f, "path parameter outside 0..1");
    const u32 k = layout.pointCount;
    const float u = t * float(k - 1);
    const u32 i0 = u32(std::floor(u)), i1 = u32(std::ceil(u));
    ASSERT(i0 < k && i1 < k);
    const float f = u - float(i0);
    const float* p0 = layout.points[i0 > 0 ? i0 - 1 : 0];
    const float* p1 = layout.points[i0];
    const float* p2 = layout.points[i1];
    const float* p3 = layout.points[i1 + 1 < k ? i1 + 1 : k - 1];
    for (u32 j = 0; j < 3; ++j) {
        const float a = 2 * p1[j], b = p2[j] - p0[j], c = 2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j],
                    d = -p0[j] + 3 * p1[j] - 3 * p2[j] + p3[j];
        position[j] = 0.5f * (a + b * f + c * f * f + d * f * f * f);
        direction[j] = 0.5f * (b + 2 * c * f + 3 * d * f * f);
    }
}

float UiCardPathParam(u32 i, u32 n, u32 slots, float scroll) {
    return Param(i32(i), n, slots, scroll);
}

float UiCardScrollBound(u32 n, u32 slots) {
    // At full scroll the first card stands 1.5 slots from the path's start, however many cards
    // there are. Seven cards in five slots give (3 - 0.5) / 4 = 0.625, which puts card 0 at 0.375.
    const float bound = ((float(n) - 1.0f) * 0.5f - (float(slots) * 0.5f - 2.0f)) / float(slots - 1);
    if (bound < 0.0f || n + 2 <= slots)
        return 0.0f;
    return bound;
}

// Moves the target only if the selected card is near or past an end of the path. It measures from
// the current scroll, and Update later applies the bound.
float UiCardScrollIntoView(i32 selected, u32 n, u32 slots, float scroll, float target) {
    if (selected < 0)
        return target;
    i32 first = -1;
    for (u32 i = 0; i < n; ++i) {
        const float t = UiCardPathParam(i, n, slots, scroll);
        if (t >= 0.0f && t <= 1.0f) {
            first = i32(i);
            break;
        }
    }
    const float ts = UiCardPathParam(u32(selected), n, slots, scroll);
    // Signed, because first is -1 when no card is in view and the index asked for can then be
    // negative.
    auto at = [&](i32 i) { return Param(i, n, slots, scroll); };
    if (ts > 0.9f)
        return scroll - (ts - at(i32(slots) + first - 3));
    if (ts < 0.1f)
        return scroll - (ts - at(first + 1));
    return target;
}

void UiSetPerspective(const float viewport[2], float fieldOfView, float farDistance) {
    const float aspect = (viewport[0] != 0.0f && viewport[1] != 0.0f) ? viewport[0] / viewport[1] : 1.0f;
    // The field of view is horizontal, and the height follows from the aspect. The rectangle is
    // measured at the far distance, which is what the frustum call is given with it.
    const float hx = std::tan(fieldOfView / 2) * farDistance;
    const float hy = hx / aspect;
    const float rect[4] = {-hx, -hy, hx, hy};
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransFrustum(GR_TRANS_PROJECTION, rect, farDistance);
}

u32 UiCardSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // These messages are handled before the instance is looked up, since before attach there is no
    // Control yet.
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
        return 0;
    case FR_MSG_ATTACH:
        Attach(msg, wparam);
        return 0;
    case FR_MSG_DETACH:
        Detach(msg);
        return 0;
    default:
        break;
    }
    Control* c = Get(msg);
    if (!c)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
    case FR_MSG_KEY_DOWN:
        if (wparam)
            Key(c, reinterpret_cast<const FrKeyEvent*>(wparam)->key);
        return 1;
    case FR_MSG_MOUSE_DOWN:
        if (wparam)
            MouseDown(c, reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MOUSE_MOVE:
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam)) {
            c->mouse[0] = m->x;
            c->mouse[1] = m->y;
        }
        break;
    case FR_MSG_CUSTOM_DRAW:
        Draw(c);
        return 0;
    case FR_MSG_RESIZED:
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            Resize(c, r->clientWidth, r->clientHeight);
        break;
    case FR_MSG_TEXT_READY:
        if (const auto* r = reinterpret_cast<const FrTextReady*>(wparam); r && r->tag < Count(c)) {
            // The tag check before this drops answers for cards that have since been cleared.
            UiCardSetDecodedCaption(c->cards[r->tag], r->text);
            RebuildCaption(c, r->tag);
        }
        return 0;
    case FR_MSG_LANGUAGE:
        for (u32 i = 0; i < Count(c); ++i) {
            // Only the decoded text depends on the language; the coded words stay in the card and
            // are sent for decoding again.
            UiCardSetDecodedCaption(c->cards[i], nullptr);
            RequestCaption(c, i);
        }
        break;
    case FR_MSG_UPDATE:
        if (const float* seconds = reinterpret_cast<const float*>(wparam))
            Update(c, *seconds);
        return 0;
    case kStateQuery:
        *reinterpret_cast<Control**>(lparam) = c;
        return 0;
    default:
        // Relies on the class message ids being contiguous from UI_CARD_ADD to UI_CARD_CAPTION.
        if (msg->id >= UI_CARD_ADD && msg->id <= UI_CARD_CAPTION)
            return ClassMessage(c, msg->id, wparam, lparam);
        break;
    }
    // A handler above may have destroyed the frame, so it is checked before the default procedure
    // sees the message.
    return FrFrameIsValid(msg->frame) ? FrFrameDefProc(msg, wparam, lparam) : 0;
}

u32 UiCardSelectCount(FrHandle control) {
    const Control* c = Find(control);
    return c ? Count(c) : 0;
}

u32 UiCardSelectFlags(FrHandle control, u32 index) {
    const Control* c = Find(control);
    return c && index < Count(c) ? c->cards[index]->flags : 0;
}

float UiCardSelectScroll(FrHandle control, float* target) {
    const Control* c = Find(control);
    if (target)
        *target = c ? c->scroll.target : 0;
    return c ? c->scroll.current : 0;
}

float UiCardSelectFlipIn(FrHandle control, u32 index) {
    const Control* c = Find(control);
    return c && index < Count(c) ? c->flipIn[index].current : 0;
}

// Setting both values makes the jump immediate, with nothing left to smooth. The next Update still
// holds it within the scroll bound.
void UiCardSelectSetScroll(FrHandle control, float value) {
    if (Control* c = Find(control))
        c->scroll.current = c->scroll.target = value;
}

// The control keeps ownership, so the pointer is good only until the cards are cleared or the
// control is detached.
UiCard* UiCardSelectCard(FrHandle control, u32 index) {
    const Control* c = Find(control);
    return c && index < Count(c) ? c->cards[index] : nullptr;
}
