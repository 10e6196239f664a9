#pragma once
// The guild tabard page: the designer of the guild's cape (pickers, a
// preview on the own character, the price) for a guild member, and a short
// help text for a player without a guild.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnGuildTabardChild : u32 {
    VN_TABARD_HELP = 0,
    VN_TABARD_DOLL = 1,
    VN_TABARD_COLOURS = 2,
    VN_TABARD_EMBLEMS = 3,
    VN_TABARD_PATTERNS = 4,
    VN_TABARD_ZOOM = 5,
    VN_TABARD_ACCEPT = 6,
    VN_TABARD_RANDOM = 7,
    VN_TABARD_LEAVE = 8,  // Cancel in the designer
    VN_TABARD_GOLD = 9,
    VN_TABARD_ERROR = 10,
};
enum VnGuildTabardState : u32 {
    VN_TABARD_NONE = 0,
    VN_TABARD_NO_GUILD = 1,
    VN_TABARD_DESIGNER = 2,
};
constexpr u32 VN_TABARD_LEADER_RANK = 5;
// Answers the state; lparam (u32[9], may be null) receives the flags, the
// zoom and the design.
constexpr u32 VN_TABARD_GET_STATE = 0x7F000327;

u32 VnGuildTabardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
