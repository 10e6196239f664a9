#pragma once
// The guild window ("Guild" of the game view): empty until the guild client
// is ready, then the navigation page (title, status line, travel button and
// four pages) for a player in a guild, or the incoming invitations for one
// without. It owns the pending requests for as long as it lives.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum GuildNavChild : u32 {
    GUILD_NAV_TITLE = 0,
    GUILD_NAV_STATUS = 1,
    GUILD_NAV_TRAVEL = 2,
    GUILD_NAV_PAGES = 3,
};
enum GuildNavPage : u32 {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INCOMING = 2,
    GUILD_PAGE_ALLIANCE = 3,
    GUILD_PAGES = 4,
};
constexpr u32 GUILD_WINDOW_CONTENT = 0;  // child of the window
constexpr u32 GUILD_HALL_MAP_TYPE = 4;
constexpr u32 GUILD_TRAVEL_STATUS = 40;
constexpr u32 GUILD_EVENT_TRAVEL_HALL = 0x10000175;  // wparam: the own guild's 16-byte id
constexpr u32 GUILD_EVENT_LEAVE_HALL = 0x10000177;

// The pages of the guild window; tests may install others. The stand-in
// keeps its creation value as user value.
struct GuildPageProcs {
    FrMsgProc roster;
    FrMsgProc alliance;
    FrMsgProc inviteList;  // creation value: the list's kind (1 guests, 2 members)
    FrMsgProc motd;
    FrMsgProc history;
};
const GuildPageProcs* GuildPageDefaultProcs();
void GuildSetPageProcs(const GuildPageProcs* procs);  // null: the defaults
const GuildPageProcs& GuildPageProcsInUse();
u32 GuildPageStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

u32 GuildWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildNavProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Plain procedures that build their children on attach.
u32 GuildIncomingProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GuildStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

bool GuildIsInHall();
bool GuildTravelAllowed();
// The status line's coded text for the values given.
struct GuildStatusValues {
    u32 counterA, counterB, standing, homeRegion, allianceFaction, alliancePoints;
};
const TextWord* GuildStatusLine(const GuildStatusValues& v);
TextId GuildFactionText(u32 faction);  // 537 beyond 0..3
