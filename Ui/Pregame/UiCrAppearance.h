#pragma once
// The appearance and body-scale pages of character creation: four feature
// pickers (hair style, hair colour, face, skin), each a grid of small
// previews of the character with that choice, and a slider beside the
// character in the pre-game scene that sets the height. Also the label
// underline and picker background that the colour pages share.
#include "Engine/Frame/Fr.h"
#include "Ui/Pregame/UiCrContext.h"

u32 CrAppearanceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrAppearancePickProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrAppearanceCellProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrBodyScaleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Decorations pushed on frames.
u32 CrLabelUnderlineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrPickBackgroundProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

constexpr u32 CR_PICKERS = 4;
struct CrPickRow {
    const char16_t* name;
    u32 feature, preset, label;
};
const CrPickRow& CrPickInfo(u32 child);  // child id 0..3

// Creation parameters.
struct CrPickParam {
    CCrContext* context;
    u32 feature, preset;
};
struct CrCellParam {
    CCrContext* context;
    u32 feature, cell;
};

enum : u32 {
    CR_PICK_ACTIVATE = 64,  // wparam: flag
    CR_CELL_SELECTED = 78,  // wparam: flag
    CR_CELL_ANIMATE = 79,   // wparam: const CrCellAnimation*
};
struct CrCellAnimation {
    float from, to, seconds;
};

enum : u32 {
    CR_PICK_CHILD_BACKGROUND = 0,
    CR_PICK_CHILD_LABEL = 1,
    CR_PICK_CHILD_SELECTION = 2,
    CR_PICK_CHILD_FIRST_CELL = 3,
};
constexpr u32 CR_PICK_CELLS = 16, CR_PICK_COLUMNS = 4;
constexpr float CR_PICK_PITCH = 73, CR_PICK_WIDTH = 308;
constexpr float CR_PICK_STAGGER = 0.03125f;
constexpr float CR_CELL_SMOOTH = 0.075f, CR_CELL_STEP = 0.01666f;
constexpr float CR_CELL_SIZE = 68, CR_CELL_SIZE_LIT = 78.2f, CR_CELL_OFFSET_LIT = 5.1f;
constexpr u32 CR_CELL_SOUND = 175330, CR_SCALE_SOUND = 175332;
// Key ids of the picker's hotkeys: down, left, right, up.
enum : u32 { CR_KEY_DOWN = 28, CR_KEY_LEFT = 29, CR_KEY_RIGHT = 30, CR_KEY_UP = 31 };

// The choice an arrow key leads to from `choice` among `count`; -1 when the
// key does nothing (no choices, or a choice outside them).
i32 CrPickKeyStep(u32 key, u32 choice, u32 count);
// Grid position of a cell in a picker of height `height`, and the picker's
// size for a number of choices.
FrPoint CrPickCellPos(u32 cell, float height);
FrSize CrPickSize(u32 count);
// The choices a picker offers now (at most 16).
u32 CrPickCount(const CCrContext* c, u32 feature);
// The word a cell shows: the current appearance with the feature set to the
// cell's choice and the height field all ones.
u32 CrPickCellWord(const CCrContext* c, u32 feature, u32 cell);

// Body scale.
constexpr i32 CR_SCALE_MIN = -8, CR_SCALE_MAX = 7;
i32 CrBodyScaleValue(u32 appearance);  // the height field, sign-extended
// The scene's answer to class message 67: the character's vertical extent
// in the scene's normalised screen units (y up).
constexpr u32 CR_SCENE_EXTENT = 67;  // lparam: float[2] {top, bottom}
bool CrExtentValid(float top, float bottom);
enum : u32 {
    CR_SCALE_CHILD_LABEL = 0,
    CR_SCALE_CHILD_SLIDER = 1,
    CR_SCALE_CHILD_MARKER = 2,
    CR_SCALE_THUMB = 65,  // class message: wparam the thumb's model
};
