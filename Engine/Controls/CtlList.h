#pragma once
// The multi-column list: rows of cells in proportional columns, an optional
// header row, one selected row, a vertical scroll bar and notifications to
// the parent. Cell texts are coded strings the list decodes itself.
#include "Base/rtl/Array.h"
#include "Engine/Frame/FrGraphics.h"

enum CtlListStyle : u32 {
    CTL_LIST_HEADER = 0x800,
    CTL_LIST_BAR_LEFT = 0x1000,
    CTL_LIST_NO_SELECTION = 0x2000,
    CTL_LIST_BOTTOM_UP = 0x4000,
    CTL_LIST_OWNER_DRAWN = 0x8000,
    CTL_LIST_BAR_ALWAYS = 0x10000,
};

enum CtlListMessage : u32 {
    CTL_LIST_MSG_INSERT = 64,       // wparam: CtlListCell[columns]
    CTL_LIST_MSG_CLEAR = 65,
    CTL_LIST_MSG_REMOVE = 66,       // wparam: row or -1 (selection)
    CTL_LIST_MSG_FORGET = 67,       // wparam: const CtlListPos*
    CTL_LIST_MSG_FIND = 68,         // wparam: CtlListCell*
    CTL_LIST_MSG_HIT_TEST = 69,     // wparam: CtlListHit*
    CTL_LIST_MSG_GET = 70,          // wparam: CtlListCell*
    CTL_LIST_MSG_GET_COUNT = 71,    // wparam: u32*
    CTL_LIST_MSG_METRICS = 72,      // lparam: CtlListMetrics*, answered by skins
    CTL_LIST_MSG_GET_FIRST = 73,    // wparam: u32*
    CTL_LIST_MSG_GET_SELECTED = 74, // wparam: u32*
    CTL_LIST_MSG_ACTIVATE = 75,     // wparam: const CtlListRowPoint*
    CTL_LIST_MSG_MOVE = 76,         // wparam: const CtlListMove*
    CTL_LIST_MSG_CONTEXT = 77,      // wparam: const CtlListRowPoint*
    CTL_LIST_MSG_ICONS = 78,        // wparam: HFrameImageList or 0
    CTL_LIST_MSG_SET = 79,          // wparam: const CtlListCell*
    CTL_LIST_MSG_SCROLL_TO = 80,    // wparam: row
    CTL_LIST_MSG_PUSH_BAR_PROC = 81,// wparam: FrMsgProc
    CTL_LIST_MSG_SELECT = 82,       // wparam: row or -1
    // Cell texts in the skin's colours; wparam: const FrTextLayout*.
    CTL_LIST_MSG_TEXT = 83,
    CTL_LIST_MSG_TEXT_DISABLED = 84,
    CTL_LIST_MSG_TEXT_SELECTED = 85,
};

enum CtlListNotify : u32 {
    CTL_LIST_DOUBLE_CLICK = 6,
    CTL_LIST_ROW_FREED = 7,   // first: row
    CTL_LIST_CLICK = 8,
    CTL_LIST_DRAW_CELL = 9,
    CTL_LIST_ACTIVATED = 10,  // first: const CtlListRowPoint*
    CTL_LIST_MEASURE_CELL = 11,
    // Drag and drop; first: const CtlListDrag*, second: the FrDragMsg, through
    // whose result a target accepts.
    CTL_LIST_DRAG_END = 12,
    CTL_LIST_DRAG_PROGRESS = 13,
    CTL_LIST_DROP = 14,
    CTL_LIST_DROP_PROGRESS = 15,
    CTL_LIST_CONTEXT = 16,    // first: const CtlListRowPoint*
    CTL_LIST_SELECTED = 17,   // first: row
    CTL_LIST_HOVER_IN = 18,
    CTL_LIST_HOVER_OUT = 19,
};

enum CtlListCellFlag : u32 {
    CTL_CELL_DATA = 0x01,
    CTL_CELL_FLAGS = 0x02,
    CTL_CELL_ICONS = 0x04,
    CTL_CELL_AT = 0x08,
    CTL_CELL_VALUE = 0x10,
    CTL_CELL_TEXT = 0x20,
    CTL_CELL_COLOUR = 0x40,
};

// Cell flag bits.
constexpr u32 CTL_CELL_UNSELECTABLE = 0x1;
constexpr u32 CTL_CELL_TEXT_WRAP = 0x2;

// The cell description: insert, set, read and find go through it.
struct CtlListCell {
    u32 flags;
    u32 dataSize;
    void* data;
    u32 cellFlags;
    u32 iconCount;
    u32* icons;
    i32 row;
    i32 column;
    u32 value;
    u32 textCapacity;  // characters of the caller's buffer when read
    char16_t* text;    // coded string (insert, set, find) or the read buffer
    u32 colour;
    u32 textFlags;
};

struct CtlListCreate {
    u32 columns;
    const float* widths;          // columns - 1 fractions
    const CtlListCell* header;    // one per column, with the header style
};

struct CtlListMetrics {
    FrMsgProc barProc;
    float left, bottom, right, top, rowGap, columnGap;
};

struct CtlListPos {
    i32 row, column;
};
struct CtlListHit {
    float x, y;
    i32 row, column;
};
struct CtlListRowPoint {
    i32 row;
    u32 unused;
    float x, y;
};
// Notifications 6 and 8; 6 fills only the row, column and point.
struct CtlListClick {
    i32 row, column;
    u32 value;
    float x, y;          // in the parent's coordinates
    float cellX, cellY;  // relative to the cell
    float width, height; // of the cell
    u32 held, modifiers;
};
// Notifications 18 and 19.
struct CtlListHover {
    i32 row, column;
    u32 value;
    float x, y;          // in the parent's coordinates
    float cellX, cellY;  // relative to the cell
};
// Notifications 12 to 15; row -1 and value 0 where no row is under the point.
struct CtlListDrag {
    i32 row;
    u32 value;           // of the row's first cell
    float x, y;          // in the parent's coordinates
    float cellX, cellY;  // relative to the row's first cell
};
// Owner-drawn lists: notification 9 asks the parent to draw a cell into the
// content layer and append its models to `models` (they are kept and shown
// again while the cell stays in place); 11 asks it to measure one into `size`.
struct CtlListDraw {
    i32 row, column;
    FrRect rect;
    u32 pass[2];
    TArray<HGrModel>* models;
};
struct CtlListMeasure {
    i32 row, column;
    float width, height;  // available
    FrSize* size;
};
struct CtlListMove {
    i32 from, to;
};

u32 CtlListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
