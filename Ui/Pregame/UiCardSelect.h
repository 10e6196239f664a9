#pragma once
// Choices shown as 3D cards dealt on an arc in front of a fixed camera: the
// arc scrolls with the pointer near its edges or with keys, hovered cards
// rise, a click selects. The card itself (body, face, border, caption) is
// UiCard.h.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/Pregame/UiPregameCamera.h"

struct HandleRecord;
using HGrMaterial = HandleRecord*;

// The frame's creation value points to it; copied at attach.
struct UiCardSelectParams {
    float cardWidth, cardHeight;  // world units
    float pathNear, pathFar;      // depth of the arc's ends, depth added at its middle
    float captionScale;           // divisor of the caption box
    u32 slotCount;                // card places the arc shows, at least 2
};

u32 UiCardSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Class messages; answers go to the word lparam points to.
enum : u32 {
    UI_CARD_ADD = 64,       // wparam: const UiCardAddRecord*
    UI_CARD_CLEAR = 65,
    UI_CARD_DISABLE = 66,   // wparam: index
    UI_CARD_ENABLE = 67,    // wparam: index
    UI_CARD_SELECTED = 68,  // answers the index, -1 for none
    UI_CARD_IN_VIEW = 69,   // wparam: index; answers 1 or 0
    UI_CARD_RESTART = 70,
    UI_CARD_SELECT = 71,    // wparam: index
    UI_CARD_MATERIAL = 72,  // wparam: const UiCardMaterialRecord*
    UI_CARD_CAPTION = 73,   // wparam: const UiCardCaptionRecord*
};
struct UiCardAddRecord {
    i32 enabled;
    HGrMaterial material;
    float texture[4];  // left, top, right, bottom
};
struct UiCardMaterialRecord {
    u32 index;
    HGrMaterial material;
};
struct UiCardCaptionRecord {
    u32 index;
    u32 flags;  // bit 0: vertical
    u32 unused;
    const TextWord* caption;
};

// Notifications to the parent; value 1 points to the record or is the index.
enum : u32 {
    UI_CARD_NOTE_HIGHLIGHT = 6,  // const UiCardHighlightNote*
    UI_CARD_NOTE_SELECT = 7,     // UiCardSelectNote*; the parent may set the activation
    UI_CARD_NOTE_DISABLED = 8,   // index
};
struct UiCardHighlightNote {
    u32 highlighted;
    u32 index;
};
struct UiCardSelectNote {
    u32 activation;  // non-zero: not shown as selected and not scrolled to
    u32 index;
};

// Card flags.
enum : u32 {
    UI_CARD_APPEARED = 0x1,
    UI_CARD_ENABLED = 0x2,
    UI_CARD_HIGHLIGHTED = 0x4,
    UI_CARD_SELECTED_LOOK = 0x8,
    UI_CARD_VERTICAL = 0x10,
    UI_CARD_DRAWN = 0x20,
};

// Sounds by archive file.
enum : u32 {
    UI_CARD_SOUND_HOVER = 175324,
    UI_CARD_SOUND_APPEAR = 175326,
    UI_CARD_SOUND_SELECT = 175330,
};

// The arc for an aspect (width / height).
constexpr u32 UI_CARD_MAX_SLOTS = 64;
struct UiCardLayout {
    float fieldOfView;  // horizontal, radians
    float viewWidth;
    u32 pointCount;     // slotCount - 1
    float points[UI_CARD_MAX_SLOTS][3];
};
void UiCardSelectLayout(const UiCardSelectParams& params, float aspect, UiCardLayout* out);
// Catmull-Rom position and derivative at t in 0..1 over the points.
void UiCardPathEval(const UiCardLayout& layout, float t, float position[3], float direction[3]);
// Path parameter of card i of n.
float UiCardPathParam(u32 i, u32 n, u32 slots, float scroll);
// The scroll bound L; 0 when the cards fit without scrolling.
float UiCardScrollBound(u32 n, u32 slots);
// The scroll target that brings the selected card into view; `scroll`
// itself when it is in view already.
float UiCardScrollIntoView(i32 selected, u32 n, u32 slots, float scroll, float target);

// State for tests: card flags, the scroll value and target, the flip-in
// values and the appearance clock.
u32 UiCardSelectCount(FrHandle control);
u32 UiCardSelectFlags(FrHandle control, u32 index);
float UiCardSelectScroll(FrHandle control, float* target);
float UiCardSelectFlipIn(FrHandle control, u32 index);
void UiCardSelectSetScroll(FrHandle control, float value);
struct UiCard;
UiCard* UiCardSelectCard(FrHandle control, u32 index);

// The perspective of the pre-game screens: horizontal field of view, aspect
// w / h (1 when either is 0), far distance; loaded on stack 0.
void UiSetPerspective(const float viewport[2], float fieldOfView, float farDistance);
