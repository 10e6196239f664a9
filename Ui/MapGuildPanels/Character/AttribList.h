#pragma once
// The attribute point list: one row per attribute of an agent with its name,
// its level and the buttons that spend points on it or take them back. The
// parent names the agent; the rows follow the character client's events.
#include "Client/Char/ChCliAttrib.h"
#include "Engine/Frame/Fr.h"

constexpr u32 ATTRIB_LIST_MSG_AGENT = 64;  // wparam: agent
constexpr u32 ATTRIB_LIST_VIEW = 0;        // child: the scroll view over the rows
constexpr u32 ATTRIB_LIST_VIEW_STYLE = 33408;
constexpr u32 ATTRIB_LIST_NO_BACKGROUND = 1024;  // list style without the panel
constexpr u32 ATTRIB_EVENT_PROFESSIONS = 0x1000004E;  // {agent, primary, secondary}
constexpr u32 ATTRIB_MAX = 50;
constexpr u32 ATTRIB_MAP_FLAG_LOCKED = 0x40000;  // with an instance: no raising

// Children of a row.
enum : u32 {
    ATTRIB_ROW_DEC = 0,
    ATTRIB_ROW_INC = 1,
    ATTRIB_ROW_LEVEL = 2,
    ATTRIB_ROW_NAME = 3,
};
constexpr u32 ATTRIB_BTN_DEC = 0, ATTRIB_BTN_INC = 1;  // kinds, the buttons' user value

constexpr u32 ATTRIB_COLOUR_NAME = 0xFFFFEAB8u;
constexpr u32 ATTRIB_COLOUR_BELOW = 0xFFE65046u, ATTRIB_COLOUR_ABOVE = 0xFF4BB3F6u;
constexpr u32 ATTRIB_COLOUR_EQUAL = 0xFFF0F0F0u;
constexpr u32 ATTRIB_COLOUR_LABEL_OFF = 0xFFA0A0A0u, ATTRIB_COLOUR_LABEL_HOVER = 0xFFFFF5DFu;
constexpr u32 ATTRIB_COLOUR_LABEL = 0xFFF0F0F0u;
constexpr u32 ATTRIB_BTN_SHEET = 195430;  // 128 x 64: eight cells of 32 x 32

// Creation parameter of a row, a button and a level display.
struct AttribRowParam {
    u32 agent, attribute;
};

// What the list reads and asks for; the defaults are the character and
// mission clients (a context without their slots reads as nothing).
struct AttribReaders {
    const ChCliAttribEntry* (*entry)(u32 agent, u32 attribute);  // null: none
    u32 (*points)(u32 agent);
    const ChCliAttribEntry* (*next)(u32 agent, u32* cursor);  // the shown ones in order
    u32 (*raise)(u32 agent, u32 attribute);                   // 0 when applied and sent
    u32 (*lower)(u32 agent, u32 attribute);
    u32 (*instanceType)();
    u32 (*stateFlag0)();
    u32 (*mapFlags)();
};
const AttribReaders* AttribDefaultReaders();
void AttribSetReaders(const AttribReaders* r);  // null: the defaults
const AttribReaders* AttribReadersInUse();

// Creation parameter: none; class message 64 names the agent.
u32 AttribListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: const AttribRowParam*, attribute at most 50.
u32 AttribRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AttribBtnDecProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AttribBtnIncProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AttribLevelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Pushed on each button's inner button; its user value is the kind.
u32 AttribBtnSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The button rules, from an entry (null: none) and the points.
struct AttribBtnLook {
    u32 shown;    // FrFrameShow
    u32 enabled;  // FrFrameEnable
    u32 label;    // the number on it
};
AttribBtnLook AttribDecLook(const ChCliAttribEntry* e, u32 instanceType, u32 stateFlag0);
AttribBtnLook AttribIncLook(const ChCliAttribEntry* e, u32 points, u32 instanceType, u32 mapFlags);
u32 AttribLevelColour(const ChCliAttribEntry* e);
// The skin: the cell for a state (0 normal, 1 hovered or focused, 2 pressed,
// 3 disabled) and kind, the label colour and how far the label moves up and
// left.
u32 AttribSkinCell(u32 state, u32 kind);
u32 AttribSkinLabelColour(u32 state);
float AttribSkinLabelShift(u32 state, u32 kind);
