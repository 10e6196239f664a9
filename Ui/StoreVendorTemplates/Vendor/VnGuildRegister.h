#pragma once
// The guild registrar's page: the form that founds a guild (name, tag,
// price) for a player without one, and a note for a player in a guild.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnGuildRegisterChild : u32 {
    VN_GREG_ACCEPT = 0,
    VN_GREG_LEAVE = 1,
    VN_GREG_INPUT = 2,  // a scroll view over the name-and-tag input
    VN_GREG_NOTE = 3,   // in a guild: the note naming it
    VN_GREG_GOLD = 4,
    VN_GREG_ERROR = 5,
};
enum VnGuildRegisterState : u32 {
    VN_GREG_NONE = 0,
    VN_GREG_IN_GUILD = 1,
    VN_GREG_FORM = 2,
};
constexpr u32 VN_GREG_NAME_CHARS = 32, VN_GREG_TAG_CHARS = 5;
constexpr u32 VN_GREG_BUTTON_WIDTH = 100;
// Answers the state; lparam (u32*, may be null) receives the flags.
constexpr u32 VN_GREG_GET_STATE = 0x7F000320;

u32 VnGuildRegisterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The name-and-tag input: two name creators under their labels.
enum VnGuildInputChild : u32 {
    VN_GINPUT_NAME = 0,
    VN_GINPUT_TAG = 1,
    VN_GINPUT_NAME_LABEL = 2,
    VN_GINPUT_TAG_LABEL = 3,
};
enum VnGuildInputMessage : u32 {
    VN_GINPUT_GET_NAME = 64,  // wparam: characters; lparam: char16_t*
    VN_GINPUT_GET_TAG = 65,   // wparam: characters; lparam: char16_t*
    VN_GINPUT_IS_VALID = 66,  // answers 1 when both entries are valid
};
constexpr u32 VN_GINPUT_CHANGED = 6;
u32 VnGuildInputProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
