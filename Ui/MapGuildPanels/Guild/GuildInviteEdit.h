#pragma once
// The one-line invite box of the roster and alliance pages: a name typed,
// the price confirmed, and a guild invited into the alliance (kind 0) or a
// player into the guild as member (1) or guest (2).
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum GuildInviteEditChild : u32 {
    GUILD_INVEDIT_BUTTON = 0,
    GUILD_INVEDIT_EDIT = 1,
    GUILD_INVEDIT_GOLD = 2,     // kinds with a cost
    GUILD_INVEDIT_ERROR = 3,    // while shown
    GUILD_INVEDIT_CONFIRM = 4,  // while shown
};
constexpr u32 GUILD_INVEDIT_STYLE_CONFIRM = 0x95030;

struct GuildInviteKindRow {
    u32 cost;
    TextId shortGold;
    u32 nameChars;
    TextId hint;  // 100267: none
    u32 requestType;
    TextId confirm;
};
const GuildInviteKindRow& GuildInviteKindOf(u32 kind);  // fatal above 2

// Creation value: the kind.
u32 GuildInviteEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
