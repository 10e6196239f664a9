#pragma once
// The alliance page of the guild window: the allied guilds in groups by
// their alliance kind (leading, members, invited), the leading guild's
// cape, the alliance invitations the guild received, and the actions the
// player's rank allows (travel, leave the hall, remove, leave, cancel).
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct GuCliAllianceEntry;

enum GuildAllianceChild : u32 {
    GUILD_ALLY_LIST = 0,
    GUILD_ALLY_TABARD = 1,
    GUILD_ALLY_INVITES = 2,  // while alliance invitations are held
    GUILD_ALLY_REMOVE = 3,
    GUILD_ALLY_LEAVE = 4,
    GUILD_ALLY_LEAVE_HALL = 5,  // made only in a guild hall
    GUILD_ALLY_CANCEL = 6,
    GUILD_ALLY_TRAVEL = 7,      // made only where travel is allowed
    GUILD_ALLY_CONFIRM = 8,
};
constexpr u32 GUILD_ALLY_BUTTON_STYLE = 0x8100, GUILD_ALLY_CONFIRM_STYLE = 0x95030;

// The alliance list (the page's child 0); its child 0 is a view over the
// selectable list of groups (item id: the kind).
enum GuildAllianceListMsg : u32 {
    GUILD_ALIST_ADD = 64,        // wparam: const GuCliAllianceEntry*
    GUILD_ALIST_REMOVE = 65,     // wparam: guild index
    GUILD_ALIST_UPDATE = 66,     // wparam: const GuCliAllianceEntry*
    GUILD_ALIST_CLEAR = 67,
    GUILD_ALIST_KEEP = 68,       // wparam: keep the invited group when empty
    GUILD_ALIST_SELECTION = 69,  // -> guild index, 0 without
};
enum GuildAllianceCategoryChild : u32 {
    GUILD_ACAT_HEADER = 0,
    GUILD_ACAT_INVITE = 1,
    GUILD_ACAT_ENTRIES = 2,
    GUILD_ACAT_NOTICE = 3,
};
enum GuildAllianceCategoryMsg : u32 {
    GUILD_ACAT_CLEAR_SELECTION = 64,
    GUILD_ACAT_ADD = 66,       // wparam: const GuCliAllianceEntry*
    GUILD_ACAT_IS_EMPTY = 67,  // -> 1 without entries
    GUILD_ACAT_REMOVE = 68,    // wparam: guild index -> 1 when removed
    GUILD_ACAT_SELECT_FIRST = 69,
    GUILD_ACAT_UPDATE = 70,    // wparam: const GuCliAllianceEntry* -> 1 when held
    GUILD_ACAT_COUNT = 71,     // -> the entry count
};
enum GuildAllianceMemberChild : u32 {
    GUILD_AMEMBER_SELECT = 0,
    GUILD_AMEMBER_TABARD = 1,
    GUILD_AMEMBER_FACTION = 2,
    GUILD_AMEMBER_TITLE = 3,
    GUILD_AMEMBER_JOINED = 4,
};
constexpr u32 GUILD_AMEMBER_SHOW = 66;  // wparam: const GuCliAllianceEntry*

u32 GuildAllianceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildAllianceListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildAllianceCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);  // creation value: the kind
u32 GuildAllianceMemberProc(const FrMessage* msg, FrParam wparam, FrParam lparam);    // creation value: the entry

FrHandle GuildAllianceListGroups(FrHandle list);
FrHandle GuildAllianceCategoryEntries(FrHandle group);

const TextWord* GuildAllianceCategoryHeader(u32 kind, u32 count);
// The invited group's notice; 514 means inviting is possible.
TextId GuildAllianceNotice(u32 observing, u32 leads, u32 ownStatus, u32 ownFaction);
