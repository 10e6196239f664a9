#pragma once
// The gadget client: gadget definitions, one object per gadget agent (kind
// 2; kind 3 markers carry none), and server messages 264-278 handed to the
// agent view, the current map's props and the interface.
//
// Server data: definition indexes from GD_CLI_DEFINITION_LIMIT on,
// animation indexes past the key table, gadgets of undefined definitions
// (they get a zeroed definition and no view) and team keys that name no
// team are logged and dropped.
#include "Base/rtl/Types.h"

struct HandleRecord;
struct CliRecvDef;

constexpr u32 GD_CLI_DEFINITION_LIMIT = 4096;
constexpr u32 GD_CLI_ANIMATION_KEYS = 26;
constexpr u32 GD_CLI_TEXT_UNITS_MAX = 16 * 1024;
constexpr u32 GD_CLI_MSG_RECV_COUNT = 15;

constexpr u32 GD_FLAG_NO_VIEW = 0x1;

// Game events.
constexpr u32 GD_EVENT_TEXT = 0x100000A1;     // GdTextEvent
constexpr u32 GD_EVENT_NOTICE = 0x100000A0;   // GdNoticeEvent
constexpr u32 GD_EVENT_CHOICE = 0x100000A3;   // GdChoiceEvent

struct GdTextEvent {
    u32 id;
    const char16_t* text;
};
struct GdNoticeEvent {
    u32 value;
    const char16_t* text;
    u32 word;
    u32 number;
};
// The NPC dialog's record shape, which the game view reads for both the
// character and the gadget client's dialogs: kind 0 answers with a plain
// request.
struct GdChoiceEvent {
    u32 kind;
    u32 id;
    const char16_t* text;  // null when nothing is pending
};

struct GdCliDefinition {
    u32 word0;
    u32 flags;  // bit 0: no view
    u32 word2;
    char16_t* name;  // null until set
};

struct GdCliGadget {
    u32 agent;
    u32 flags;
    u32 definition;
    u32 state;
    char16_t* name;  // null until message 276
};

// What the gadget client calls of its neighbours. The defaults reach the
// current map's props (nothing without a map), broadcast to the frames, and
// leave the agent view and the mission's teams out (no view, no team).
struct GdCliNeighbours {
    void (*viewCreate)(u32 agent, u32 definition);
    void (*viewRemove)(u32 agent);
    void (*viewLaunch)(u32 agent);
    void (*viewStateOn)(u32 agent, u32 state);
    void (*viewStateOff)(u32 agent, u32 state);
    void (*viewSetValue)(u32 agent, u32 value);
    void (*viewSetTeam)(u32 agent, u32 teamKey);
    void (*viewSetFlag)(u32 agent, u32 flag);
    void (*propPlaySequence)(u32 key, u32 sequence, u32 mode);
    void (*propSetColour)(u32 key, const u32 values[5]);
    void (*propRestoreTexture)(u32 key, u32 slot);
    void (*propSetTextureCallback)(u32 key, u32 teamKey, void (*painter)(HandleRecord* texture, u32 key, u32 slotFlag));
    void (*propSetPlaneOpen)(u32 key, u32 ordinal, u32 open);
    void (*setSightBlocker)(u32 key, u32 state);
    // The mission team of a key: its colour value and guild emblem (seven
    // values or null); 0 when the key names no team.
    u32 (*findTeam)(u32 teamKey, u32* colour, const u32** emblem);
    // The emblem dyed with the colour into the texture.
    void (*paintEmblem)(HandleRecord* texture, u32 colour, const u32* emblem);
    // The five adjustment values of a team colour applied to the texture.
    void (*adjustTexture)(HandleRecord* texture, const float values[5]);
    void (*broadcast)(u32 code, const void* payload);
};

// Null puts the defaults back.
void GdCliSetNeighbours(const GdCliNeighbours* n);
const GdCliNeighbours* GdCliDefaultNeighbours();

// Start-up: the context slot, then (with the game channel's connection
// level registered) the receive table on (0, 0).
void GdCliRegisterSlot();
void GdCliMsgRegister();
const CliRecvDef* GdCliMsgRecvTable();  // GD_CLI_MSG_RECV_COUNT entries

// Null (with a log line) for an index the table does not hold.
const GdCliDefinition* GdCliGetDefinition(u32 index);
// The gadget's own name, else its definition's; null for an agent that is
// no gadget.
const char16_t* GdCliGetName(u32 agent);
// The gadget object of a kind-2 agent; null otherwise.
const GdCliGadget* GdCliFindGadget(u32 agent);
u32 GdCliDefinitionCount();

// The team texture painter handed to props by message 273.
void GdCliPaintTeamTexture(HandleRecord* texture, u32 teamKey, u32 slotFlag);
