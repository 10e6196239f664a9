#pragma once
// The status page's panels: the guild's message of the day, which officers
// and the leader edit in place, and the guild history, one dated line per
// event the guild client keeps.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum GuildMotdChild : u32 {
    GUILD_MOTD_TITLE = 0,
    GUILD_MOTD_AUTHOR = 1,
    GUILD_MOTD_EDIT = 2,
    GUILD_MOTD_BTN_EDIT = 3,
    GUILD_MOTD_BTN_CANCEL = 4,
    GUILD_MOTD_BTN_SUBMIT = 5,
};
enum GuildHistoryChild : u32 {
    GUILD_HISTORY_TITLE = 0,
    GUILD_HISTORY_LIST = 1,  // a view over a plain frame list
};
constexpr u32 GUILD_MOTD_CHARS = 256;
constexpr u32 GUILD_MOTD_EDIT_RANK = 4;

u32 GuildMotdProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildHistoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The author line: 579 with the author, empty without one.
const TextWord* GuildMotdAuthorLine(const char16_t* author);
// A history line's text: the short date of the packed time and the event.
const TextWord* GuildHistoryLine(u32 packedTime, const TextWord* event);
// The list of lines inside a history frame (0 without one).
FrHandle GuildHistoryLines(FrHandle history);
