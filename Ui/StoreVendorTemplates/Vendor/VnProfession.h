#pragma once
// Two small controls of the NPC service windows: a 32 x 32 toggle button
// with a profession's icon and name, and the cost of an unlock in reward
// points (red when the character cannot pay), or, in its display form, the
// character's own points.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

constexpr u32 VN_PROFESSION_NONE = 11;
enum VnProfessionMsg : u32 {
    VN_PROFESSION_GET = 75,  // answers the profession
    VN_PROFESSION_SET = 76,  // wparam: profession 0-11
};
constexpr u32 VN_PROFESSION_SHEET = 152638, VN_PROFESSION_CHECKED_ART = 152641, VN_PROFESSION_HOVER_ART = 152639;

// The sheet image of a profession, the next one while pressed; a profession
// above 11 is fatal.
u32 VnProfessionImage(u32 profession, bool pressed);
u32 VnProfessionButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum VnRewardStyle : u32 {
    VN_REWARD_COLOURED = 0x400,  // red when the character cannot pay
    VN_REWARD_DISPLAY = 0x800,   // the character's own points
};
enum VnRewardMsg : u32 {
    VN_REWARD_CAN_PAY = 64,
    VN_REWARD_SET_COST = 65,  // wparam: cost
    VN_REWARD_SET_KIND = 66,  // wparam: kind 0-4
};
constexpr u32 VN_REWARD_NO_COST = 4;
constexpr u32 VN_REWARD_COUNTER = 11;  // the character's reward points
constexpr u32 VN_REWARD_COLOUR_SHORT = 0xFFFC423Bu, VN_REWARD_COLOUR_NORMAL = 0xFFFFEAB8u;

// Kind 4 (and any above it) never; otherwise points at least the cost.
bool VnRewardCanPay(u32 kind, u32 cost, u32 points);
u32 VnRewardPointsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Where the points are read; null restores the character client.
void VnRewardSetPointsSource(u32 (*points)());
