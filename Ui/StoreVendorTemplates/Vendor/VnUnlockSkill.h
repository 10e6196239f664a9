#pragma once
// The skill unlock page: the skills of one profession at a time, those the
// account has unlocked apart from the locked ones, the point balance, the
// cost of the selected skill and the unlock request.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnUnlockSkillChild : u32 {
    VN_UNLOCK_BUTTON = 1,
    VN_UNLOCK_CANCEL = 2,
    VN_UNLOCK_ERROR = 3,
    VN_UNLOCK_LIST = 4,
    VN_UNLOCK_BALANCE = 5,
    VN_UNLOCK_COST = 6,
    VN_UNLOCK_HELP = 7,
    VN_UNLOCK_PROFESSION_FIRST = 8,
    VN_UNLOCK_PROFESSION_LAST = 17,
};
constexpr u32 VN_UNLOCK_UNLOCKED = 5, VN_UNLOCK_LOCKED = 0;  // list states
constexpr u32 VN_UNLOCK_PRICE = 1000, VN_UNLOCK_ELITE_PRICE = 3000;
constexpr u32 VN_UNLOCK_SOUND = 144759;
constexpr u32 VN_UNLOCK_MIN_BUTTON = 100;
// Answers 1 while an unlock request is outstanding.
constexpr u32 VN_UNLOCK_GET_PENDING = 0x7F000308;

u32 VnUnlockSkillProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The profession of a profession button child.
u32 VnUnlockButtonProfession(u32 id);
// The skill listed for one of the server's, and the one an unlock request
// names for a listed one; ids beyond the skill table are left alone.
u32 VnUnlockShown(u32 skill);
u32 VnUnlockRequested(u32 skill);

// What the page reads of the character client and sends; null restores
// the real calls. Sounds are the merchant pages'.
struct VnUnlockOps {
    const struct ConstSkillRecord* (*skill)(u32 skill);  // below the table's count
    u32 (*ownAgent)();
    u32 (*primary)(u32 agent);  // 11 while unknown
    void (*request)(u32 code);
};
void VnUnlockSetOps(const VnUnlockOps* ops);
