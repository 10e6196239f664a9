#pragma once
// The skill trainer page: the offered skills in the skill list, those the
// character has marked, the cost of the selected one (one skill point and
// gold rising with the points spent) and one request per purchase.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnLearnSkillChild : u32 {
    VN_LEARN_ACCEPT = 0,
    VN_LEARN_CANCEL = 1,
    VN_LEARN_ERROR = 2,
    VN_LEARN_LIST = 3,
    VN_LEARN_COST = 4,
};
constexpr u32 VN_LEARN_POINTS = 13, VN_LEARN_SPENT = 14;  // progress counters
constexpr u32 VN_LEARN_KNOWN = 3, VN_LEARN_FLAGGED = 4;    // list states
constexpr u32 VN_LEARN_SOUND = 144759;
// Answers the pending skill (0 none).
constexpr u32 VN_LEARN_GET_PENDING = 0x7F000307;

u32 VnLearnSkillProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The gold the next skill costs with these counters.
u32 VnLearnSkillPrice(u32 spent, u32 points);
// The skill shown for an offered one (variants on), and the one a request
// names for a shown one; both leave ids beyond the skill table alone.
u32 VnLearnShown(u32 skill, bool variants);
u32 VnLearnRequested(u32 skill, bool variants);

// What the page reads of the character and mission clients and sends;
// null restores the real calls. Gold and sounds are the merchant pages'.
struct VnLearnOps {
    const struct ConstSkillRecord* (*skill)(u32 skill);  // below the table's count
    u32 (*progress)(u32 index);
    u32 (*hasSkill)(u32 skill);
    u32 (*mapFlags)();
    u32 (*mapType)();
    u32 (*ownAgent)();
    u32 (*primary)(u32 agent);    // 11 while unknown
    u32 (*secondary)(u32 agent);  // 11 while unknown
    void (*request)(u32 code);
};
void VnLearnSetOps(const VnLearnOps* ops);
