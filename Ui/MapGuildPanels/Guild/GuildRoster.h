#pragma once
// The roster page of the guild window: the own guild's cape and its members
// in collapsible groups by rank (leader, officers, members, guests,
// invitees), each member a line with its state, a menu of the actions the
// player may take and a tooltip.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct GuCliMember;

enum GuildRosterChild : u32 {
    GUILD_ROSTER_MEMBERS = 0,
    GUILD_ROSTER_TABARD = 1,
};
constexpr u32 GUILD_ROSTER_TIMER = 0;
constexpr float GUILD_ROSTER_TIMER_SECONDS = 60.0f;

// The member list (the roster's child 0); its child 0 is a view over the
// selectable list of groups (item id: the rank).
enum GuildMemberListMsg : u32 {
    GUILD_MLIST_ADD = 64,        // wparam: const GuCliMember*
    GUILD_MLIST_FILL = 65,       // the same without a header refresh
    GUILD_MLIST_HEADERS = 66,
    GUILD_MLIST_REMOVE = 67,     // wparam: member id
    GUILD_MLIST_UPDATE = 68,     // wparam: const GuCliMember*
    GUILD_MLIST_CLEAR = 69,
    GUILD_MLIST_KEEP = 70,       // wparam: keep the guest and invitee groups when empty
    GUILD_MLIST_SELECTION = 71,  // -> member id, 0 without
    GUILD_MLIST_TIME = 72,
};
enum GuildMemberCategoryChild : u32 {
    GUILD_MCAT_HEADER = 0,
    GUILD_MCAT_INVITE = 1,   // guests and invitees, while inviting is possible
    GUILD_MCAT_ENTRIES = 2,
    GUILD_MCAT_NOTICE = 3,   // guests and invitees, while there is one
};
enum GuildMemberCategoryMsg : u32 {
    GUILD_MCAT_CLEAR_SELECTION = 64,
    GUILD_MCAT_IS_EMPTY = 66,      // -> 1 without entries
    GUILD_MCAT_ADD = 67,           // wparam: const GuCliMember*
    GUILD_MCAT_ADD_QUIET = 68,     // the same without a header refresh
    GUILD_MCAT_HEADER_REFRESH = 69,
    GUILD_MCAT_REMOVE = 70,        // wparam: member id -> 1 when removed
    GUILD_MCAT_UPDATE = 71,        // wparam: const GuCliMember* -> 1 when held
    GUILD_MCAT_SELECT_FIRST = 72,  // -> member id
    GUILD_MCAT_TIME = 73,          // wparam: now in milliseconds
    GUILD_MCAT_COUNTS = 74,        // lparam: u32[2] {entries, online}
};
enum GuildMemberChild : u32 {
    GUILD_MEMBER_MENU = 0,
    GUILD_MEMBER_NAME = 1,
    GUILD_MEMBER_STATE = 2,  // not for guests
    GUILD_MEMBER_CONFIRM = 3,
};
enum GuildMemberMsg : u32 {
    GUILD_MEMBER_MSG_ONLINE = 66,  // -> the online state last shown
    GUILD_MEMBER_MSG_SHOW = 67,    // wparam: const GuCliMember*
    GUILD_MEMBER_MSG_TIME = 68,    // wparam: now in milliseconds
};
constexpr u32 GUILD_MEMBER_CONFIRM_STYLE = 0xA5030;
constexpr u32 GUILD_EVENT_PRIVATE_CHAT = 0x1000008F;  // wparam: the display name
constexpr u32 GUILD_MEMBER_COLOUR = 0xFFFFEAB8, GUILD_MEMBER_COLOUR_OFFLINE = 0xFFA0A0A0;
constexpr u32 GUILD_MEMBER_ICON_FILE = 151338;

u32 GuildRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildMemberListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildMemberCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);  // creation value: the rank
u32 GuildMemberProc(const FrMessage* msg, FrParam wparam, FrParam lparam);  // creation value: the record
u32 GuildMemberTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam);  // block: the member id

// The group list inside the member list, and the entries of a group.
FrHandle GuildMemberListGroups(FrHandle memberList);
FrHandle GuildMemberCategoryEntries(FrHandle group);

// A group's place among the groups: leader, officers, members, guests, invitees.
u32 GuildMemberCategoryPlace(u32 rank);
const TextWord* GuildMemberCategoryHeader(u32 rank, u32 count, u32 online);
// The notice of the guest or invitee group (0: none) and the kind of its
// invite box (3: none).
struct GuildCategoryExtras {
    TextId notice;
    u32 inviteKind;
};
GuildCategoryExtras GuildMemberCategoryExtras(u32 rank, u32 ownRank, u32 ownStatus, u32 observing);

// Whether entry a sorts after entry b.
bool GuildMemberComesAfter(const GuCliMember& a, const GuCliMember& b, u32 nowMs);
u32 GuildMemberOfflineSeconds(const GuCliMember& m, u32 nowMs);

// The action menu of a member as the player sees it.
struct GuildMenuItem {
    u32 group, action;
    TextId text;
    bool hidden;
    bool nameArg;   // the display name as argument 7
    bool guildArg;  // the own guild's name as argument 7
    bool operator==(const GuildMenuItem&) const = default;
};
struct GuildMenu {
    GuildMenuItem items[8];
    u32 count;
};
struct GuildMenuView {
    u32 ownRank;
    bool self, allianceLeader, allianceOthers;
    u32 members;  // of ranks 3 to 5
};
GuildMenu GuildMemberMenu(const GuCliMember& m, const GuildMenuView& v);
TextId GuildMemberConfirmText(u32 action);
// Where a member's tooltip opens: toward the middle of the screen.
struct GuildTipPlacement {
    u32 anchor, align;
};
GuildTipPlacement GuildMemberTipPlacement(float centreX, float screenWidth);
