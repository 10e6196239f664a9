#pragma once
// The mission status panel inside HUD child 84 (the party's waiting line or
// countdown, the tournament line and the mission clock over the score box
// of competitive maps), and the match introduction: one panel per team on a
// circle around the view's centre when a team match starts.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// What the panel and the introduction read and do outside the HUD. The
// defaults are the party, character and mission clients and the tables;
// the score box is a stand-in until the competitive windows land.
struct GmMissionNeighbours {
    u32 (*partyFlag6)();
    u32 (*partyFlag7)();
    u32 (*partyStateOn)();
    u32 (*firstPartyPlayer)(u32* player);  // 0 when the own party has none
    const TextWord* (*playerName)(u32 player);  // null without a name
    void (*cancelEntry)();                      // party request 167
    u32 (*clockMs)(u32* ms);                    // 0 without a mission clock
    u32 (*instanceType)();
    u32 (*mapField12)();
    FrMsgProc scoreBox;
    void (*teamKeys)(TArray<u32>* out);
    u32 (*findTeam)(u32 key, u32* team);  // 0 for none
    const TextWord* (*teamName)(u32 team);
    u32 (*teamKind)(u32 team);
    u32 (*teamRank)(u32 team);
    u32 (*teamRating)(u32 team);
    u32 (*teamValue)(u32 team);  // the colour number; 0 none
    const u32* (*teamEmblem)(u32 team);
    u32 (*teamColour)(u32 number);  // not called for 0
};
const GmMissionNeighbours* GmMissionDefaultNeighbours();
void GmMissionSetNeighbours(const GmMissionNeighbours* n);  // null: the defaults
const GmMissionNeighbours& GmMissionN();

// ---------------------------------------------------------------- status panel

enum : u32 {
    GM_STATUS_EVENT_WAITING = 0x10000115,     // {state}
    GM_STATUS_EVENT_COUNTDOWN = 0x1000012A,   // {text, flag, seconds}
    GM_STATUS_EVENT_PARTY_STATE = 0x1000012D, // {state}
    GM_STATUS_EVENT_TOURNAMENT = 0x1000013A,  // GmStatusTournamentEvent
    GM_STATUS_EVENT_CLOCK_GONE = 0x10000090,  // none
    GM_STATUS_EVENT_CLOCK = 0x10000091,       // {framed flag, no-timer flag, text}
    GM_STATUS_TOURN_OPEN = 0x10000186,        // {open}
    GM_STATUS_TOURN_QUERY = 0x10000184,       // lparam: the answer word
    GM_STATUS_PARTY_BUTTON = 0x100001A0,      // {line id}
    GM_STATUS_TOURN_BUTTON = 0x10000185,      // {line id}
};
struct GmStatusTournamentEvent {
    const char16_t* text;  // coded; null or empty clears the line
    u32 flags, id, seconds;
};

enum : u32 {
    GM_STATUS_SCORE = 0,
    GM_STATUS_PARTY_LINE = 1,
    GM_STATUS_TOURN_LINE = 2,
    GM_STATUS_CLOCK_LINE = 3,
};
// Line children.
enum : u32 {
    GM_LINE_BUTTON_0 = 0,
    GM_LINE_BUTTON_1 = 1,
    GM_LINE_BUTTON_2 = 2,
    GM_LINE_TIME = 3,
    GM_LINE_TEXT = 4,
};
enum : u32 {
    GM_LINE_TINTED = 0x01,
    GM_LINE_BUTTON0 = 0x02,
    GM_LINE_BLINKING = 0x04,
    GM_LINE_BUTTON1 = 0x08,
    GM_LINE_FRAMED = 0x10,
    GM_LINE_BUTTON2 = 0x40,
};
enum : u32 {
    GM_LINE_NO_TIME = 0,
    GM_LINE_COUNTDOWN = 1,
    GM_LINE_COUNT_UP = 2,
    GM_LINE_MISSION_CLOCK = 3,
};
struct GmMissionStatusLineRecord {
    u32 start;  // seconds; only with a countdown
    u32 flags;
    const TextWord* description;  // may be null
    u32 timerMode;
    u32 id;
};
constexpr u32 GM_STATUS_MSG_SET = 64;  // a line: const GmMissionStatusLineRecord*; the panel: show flag
constexpr u32 GM_STATUS_PARTY_TEXT = 59834;

u32 GmMissionStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMissionStatusLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMissionStatusLineMarginsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- match introduction

// The overlay (child 0 of the view); its creation parameter is a
// const TArray<u32>* of team keys, or null to list the mission client's.
u32 GmMatchProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A team's panel; child id the team key; creation parameter const float*
// (the delay in seconds).
u32 GmMatchTeamProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    GM_MATCH_NAME = 0,
    GM_MATCH_KIND = 1,
    GM_MATCH_RANK = 2,
    GM_MATCH_DOLL = 3,
};
