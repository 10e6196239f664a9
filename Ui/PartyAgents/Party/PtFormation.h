#pragma once
// The party window's body in towns and outposts: the own party's roster,
// the enter button, remove and leave, the join panel, the party search
// button and the mode panel; it sends the party requests they trigger and
// holds the enter button back while a request waits for its answer.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

enum PtFormationChild : u32 {
    PT_FORM_ENTER = 0,
    PT_FORM_REMOVE = 1,
    PT_FORM_LEAVE = 2,
    PT_FORM_SEARCH = 4,
    PT_FORM_DIVIDER = 6,
    PT_FORM_MODE = 7,
    PT_FORM_ROSTER = 8,
    PT_FORM_JOIN = 9,
    PT_FORM_RESULT_BOX = 10,
    PT_FORM_SIZE_BOX = 11,
};
enum PtFormationMessage : u32 {
    PT_FORM_MSG_MODE = 64,       // wparam: u32* out (3 compact, 4 join panel open, 2 else)
    PT_FORM_MSG_LIST = 65,       // lparam: float* out, the inner list's height
    PT_FORM_MSG_ENTER_MAP = 66,  // wparam: const PtEnterMapRecord*
    PT_FORM_MSG_HOLD = 67,       // wparam: hold flag
};
enum PtFormationFlag : u32 {
    PT_FORM_HOLD = 1u << 0,     // a mission choice is pending or the window asked for it
    PT_FORM_WAITING = 1u << 1,  // a request waits for the server's answer
};
struct PtEnterMapRecord {
    u32 map, value;
};
constexpr u32 PT_FORM_MAP_MAX = 876;
constexpr u32 PT_EVENT_JOIN_EVENT = 0x100001A0;    // {event id}, from the mission status panel
constexpr u32 PT_EVENT_BATTLE_GUIDE = 0x100001A1;  // {1 open, 0 close}
constexpr u32 PT_FORM_SIZE_TEXT = 1223, PT_FORM_BOX_OK = 25, PT_FORM_BOX_CANCEL = 26;

// The invitation bar (the formation's child PT_FORM_ROSTER): the own
// party's roster in a view, the invite button and a name box that hints the
// targeted candidate's name.
enum PtInviteBarChild : u32 { PT_INVBAR_VIEW = 0, PT_INVBAR_BUTTON = 1, PT_INVBAR_EDIT = 2 };
constexpr u32 PT_INVBAR_NAME_CHARS = 20, PT_INVBAR_THROTTLE_MS = 1000, PT_INVBAR_NO_NAME = 704;
u32 PtInviteBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The enter button's text by the map; 0 for a battle outpost of another kind.
u32 PtEnterText(const PtMapRules& r, bool battleOutpost);

u32 PtFormationProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the formation reads and asks of the party, character and mission
// clients; the defaults are the real ones.
struct PtFormationOps {
    PtMapRules (*rules)();
    bool (*battleOutpost)();
    bool (*enterButton)();
    bool (*formationMap)();
    u32 (*partySize)();
    u32 (*minPartySize)();        // the current map's threshold
    const TextWord* (*mapName)();  // null when unknown
    u32 (*queued)();               // party context flag bit 6
    u32 (*searchAvailable)();      // the start menu offers the party search
    u32 (*modeAvailable)();        // the party mode choice may be offered
    void (*battleStart)();         // 156
    void (*battleStop)();          // 157
    void (*requestChoice)();       // 158, or the held list again
    void (*cancelEntry)();         // 167
    void (*joinEvent)(u32 event);  // 168
    void (*enterMission)(u32 value);          // 169
    void (*enterMap)(u32 map, u32 value);     // 170
    // The invitation bar's.
    u32 (*now)();                  // ms
    u32 (*target)();               // the targeted agent, 0 for none
    bool (*candidate)(u32 agent, u32* player);
    u32 (*playerAgent)(u32 player);
    const TextWord* (*agentName)(u32 agent);
    const TextWord* (*playerName)(u32 player);
    u32 (*inviteRoom)();           // the party may grow on this map
    void (*inviteName)(const char16_t* name);  // 165
    void (*inviteAgent)(u32 agent);            // 163
    void (*invitePlayer)(u32 player);          // 164
};
const PtFormationOps* PtFormationDefaultOps();
void PtFormationSetOps(const PtFormationOps* ops);  // null: the defaults
const PtFormationOps& PtFormationN();
