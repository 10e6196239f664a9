#pragma once
// The invitation lists of the guild window: alliance invitations to the own
// guild (kind 0), guest invitations to a guild hall (kind 1) and membership
// invitations (kind 2), each listed with Accept and Decline. Guest entries
// count down the time left.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum GuildInviteKind : u32 {
    GUILD_INVITE_ALLIANCE = 0,
    GUILD_INVITE_GUEST = 1,
    GUILD_INVITE_MEMBER = 2,
    GUILD_INVITE_KINDS = 3,
};

enum GuildInviteListChild : u32 {
    GUILD_INVLIST_HEADER = 0,
    GUILD_INVLIST_LIST = 1,  // a view over the selectable list
    GUILD_INVLIST_ACCEPT = 2,
    GUILD_INVLIST_DECLINE = 3,
};
enum GuildInvitationChild : u32 {
    GUILD_INVITE_GUILD = 0,
    GUILD_INVITE_INVITER = 1,
    GUILD_INVITE_TIME = 2,  // guest invitations only
    GUILD_INVITE_SELECT = 3,
};
constexpr u32 GUILD_INVITE_TIMER = 0;
constexpr float GUILD_INVITE_TIMER_SECONDS = 30.0f;
constexpr u32 GUILD_INVITE_COLOUR = 0xFFF0F0F0, GUILD_INVITE_COLOUR_SELECTED = 0xFFFFEAB8;

// Creation value: the kind.
u32 GuildInvitationListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// An entry; creation value: the guild client's invitation record.
u32 GuildInvitationProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The list of entries inside a list frame (0 without one).
FrHandle GuildInvitationListEntries(FrHandle listFrame);
// The request begun on an entry, 0 while none.
inline u32 GuildInvitationRequest(FrHandle entry) { return FrFrameGetUserData(entry); }

// Time left of a guest invitation: eight hours from its sending, in whole
// hours rounded up, or in minutes under the last hour.
struct GuildTimeLeft {
    u32 hours, minutes;
    bool operator==(const GuildTimeLeft&) const = default;
};
GuildTimeLeft GuildInviteTimeLeft(u32 elapsedAtArrival, u32 arrivalMs, u32 nowMs);
const TextWord* GuildTimeLeftText(GuildTimeLeft left);
