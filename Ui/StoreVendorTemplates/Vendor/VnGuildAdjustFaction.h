#pragma once
// The faction NPC's page: a guild member gives 5000 of the character's
// faction points to the alliance after typing the character's own name;
// the page explains why the donation is or is not possible.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnFactionChild : u32 {
    VN_FACTION_TEXT = 0,
    VN_FACTION_TITLE = 1,
    VN_FACTION_DONATE = 2,
    VN_FACTION_LEAVE = 3,
    VN_FACTION_NAME_BOX = 4,
    VN_FACTION_ERROR = 5,
};
constexpr u32 VN_FACTION_AMOUNT = 5000, VN_FACTION_LOW = 2500, VN_FACTION_NAME_CHARS = 20;
constexpr u32 VN_FACTION_BUTTON_WIDTH = 120;

struct VnFactionRow {
    u32 ownCounter, lifetimeCounter, otherCounter;
    u32 title, textA, textB, textC, textD, textE, textF, label, prompt;
};
// Faction 0 or 1; null for any other.
const VnFactionRow* VnFactionRowOf(u32 faction);

// Answers the flags (bit 0 the typed name matches, bit 1 a donation is
// pending); lparam (TextId*, may be null) receives the explanation's text.
constexpr u32 VN_FACTION_GET_STATE = 0x7F000328;
u32 VnGuildAdjustFactionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The name box: creation parameter the faction.
enum VnNameBoxChild : u32 {
    VN_NAMEBOX_LABEL = 0,
    VN_NAMEBOX_PROMPT = 1,
    VN_NAMEBOX_EDIT = 2,
};
enum VnNameBoxMessage : u32 {
    VN_NAMEBOX_MATCHES = 64,  // answers 1 when the typed name is the expected one
    VN_NAMEBOX_EXPECT = 65,   // wparam: the name; lparam: the guild's name (both may be null)
};
// Notifications: 6 the match changed (first: 0 or 1), 7 Enter with a
// matching name.
constexpr u32 VN_NAMEBOX_MATCH_CHANGED = 6, VN_NAMEBOX_CONFIRMED = 7;
u32 VnGuildNameBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
