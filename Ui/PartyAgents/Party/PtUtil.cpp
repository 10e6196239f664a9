// The party helpers.
#include "Ui/PartyAgents/Party/PtUtil.h"

#include "Base/rtl/Assert.h"
#include "Client/Char/ChCliPlayer.h"
#include "Engine/AgentView/AvApi.h"
#include "Net/Login/GcReq.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Text/ConstTables.h"

namespace {

// Answers the party controls' questions about party sizes, the current map's rules, invitations,
// team names, search types and packed ids. The live functions collect facts from the party,
// mission and character clients and pass them to rule functions that take plain values, so a rule
// can be evaluated without any client. Map questions go through PtCurrentMapRules, which reads the
// map record again on each call. The change codes below feed both the membership test and the
// subscription, which keeps the two in step.
constexpr u32 kChangeSet[] = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B, 0x1000011C,
                              0x10000120, 0x10000125, 0x1000012F};
// Bit k admits map kind k: the set bits are 0, 1, 4 to 9, 11, 12 and 15.
constexpr u32 kEnterKinds = 0x9BF3;
constexpr u32 kFormationFlag = 1u << 19, kNoEnterFlag = 1u << 24;

// Without a party context the count is 0, so callers need no check of their own.
u32 PtPartyCount(u32 n, bool henchmen) {
    if (!PyCliGetContext())
        return 0;
    u32 size = PyCliGetPartyValue(n) + PyCliGetPartyPlayerCount(n) + PyCliGetHeroCount(n);
    return henchmen ? size + PyCliGetHenchmanCount(n) : size;
}

}  // namespace

u32 PtPartySize(u32 n) {
    return PtPartyCount(n, true);
}

u32 PtPartySizeNoHenchmen(u32 n) {
    return PtPartyCount(n, false);
}

// A missing party context and a missing entry both end in the assert, so callers must keep i
// inside the player count.
const TextWord* PtPartyPlayerName(u32 i) {
    const PyCliPlayerEntry* e = PyCliGetContext() ? PyCliGetPartyPlayer(0, i) : nullptr;
    ASSERT_MSG(e, "PtPartyPlayerName: no such player entry");
    return ChCliGetPlayerName(e->player);
}

PtMapRules PtCurrentMapRules() {
    const u32 map = MsCliGetContext() ? MsCliGetMapId() : 0;
    // The range test must precede ConstMissionGet. The fallback kind ~0 masks to bit 31, which
    // kEnterKinds lacks, so such a map gets no enter button.
    if (map >= CONST_MISSION_COUNT)
        return PtMapRules{~0u, 0, 0};
    const ConstMissionRecord* r = ConstMissionGet(map);
    return PtMapRules{r->mapClass, r->flags, r->maxPartySize};
}

u32 PtMapMaxPartySize() {
    return PtCurrentMapRules().maxPartySize;
}

bool PtRulesFormation(const PtMapRules& r) {
    return !(r.flags & kFormationFlag);
}

bool PtRulesEnterButton(const PtMapRules& r) {
    // The mask keeps the shift below 32. Kind 4 gives 0x9BF3 >> 4 = 0x9BF, low bit set, admitted;
    // kind 2 gives 0x26FC, low bit clear, refused.
    return ((kEnterKinds >> (r.kind & 31)) & 1) && !(r.flags & kNoEnterFlag);
}

bool PtRulesBattleOutpost(const PtMapRules& r, u32 instanceType) {
    return (r.kind == 4 || r.kind == 15) && instanceType == 0;
}

bool PtIsFormationMap() {
    return PtRulesFormation(PtCurrentMapRules());
}

bool PtHasEnterButton() {
    return PtRulesEnterButton(PtCurrentMapRules());
}

bool PtIsBattleOutpost() {
    return PtRulesBattleOutpost(PtCurrentMapRules(), MsCliGetContext() ? MsCliGetInstanceType() : 0);
}

bool PtIsRegionTwo() {
    return GcGetCurrentRegion() == 2;
}

bool PtInviteRules(const PtInviteFacts& f) {
    // A non-zero player number selects which pair of facts counts; the other pair is ignored.
    if (f.player)
        return !f.inOwnParty && !f.inOwnRequest;
    return f.recruitable && !f.ownHenchman;
}

// The player number is written even when the answer is false. Facts of the branch not taken stay
// false from the empty initialiser.
bool PtIsInviteCandidate(u32 agent, u32* player) {
    PtInviteFacts f{};
    f.player = AvGetCharPlayerNumber(agent);
    if (player)
        *player = f.player;
    const bool party = PyCliGetContext() != nullptr;
    if (f.player) {
        f.inOwnParty = party && PyCliFindPartyPlayer(0, f.player);
        f.inOwnRequest = party && PyCliIsPlayerInOutgoing(f.player);
    } else {
        const ChCliCharRecord* r = ChCliGetAgentCharRecord(agent);
        f.recruitable = r && (r->flags & 0x10);
        f.ownHenchman = party && PyCliFindHenchman(0, agent);
    }
    return PtInviteRules(f);
}

const TextWord* PtTeamNameOf(const TextWord* name, u32 number) {
    // A null name passes straight through, so callers can still fall back on it.
    if (!name || !number)
        return name;
    return TextEncodeIdArgs(2655, {TextArgNum(1, number), TextArgCoded(10, name)});
}

const TextWord* PtTeamName(u32 teamKey) {
    // The team table is only kept in maps with teams.
    if (!MsCliGetContext() || MsCliGetInstanceType() != 1 || !MsCliIsTeamKey(teamKey))
        return nullptr;
    // The mission client keeps no team number yet: every team reads as unnumbered.
    return PtTeamNameOf(MsCliGetTeamName(MsCliFindTeam(teamKey, 0)), 0);
}

u32 PtSearchTypeOrder(u32 type) {
    // Gives each type its place: type 2 comes first, then 0, 1, 4 and 3, with unknown types last
    // at 5.
    static constexpr u32 kOrder[5] = {1, 2, 0, 4, 3};
    return type < 5 ? kOrder[type] : 5;
}

u32 PtSearchTypeText(u32 type) {
    static constexpr u32 kText[5] = {57782, 57784, 57785, 57786, 57833};
    return type < 5 ? kText[type] : 100267;
}

bool PtCanPackIds(u32 high, u32 low) {
    return high <= PT_PACK_MAX && low <= PT_PACK_MAX;
}

u32 PtPackIds(u32 high, u32 low) {
    ASSERT_MSG(PtCanPackIds(high, low), "PtPackIds: id above 0xFFFE");
    // High 3 and low 7 pack to 0x00030007; a low id above 16 bits would spill into the high half.
    return high << 16 | low;
}

void PtUnpackIds(u32 packed, u32* high, u32* low) {
    if (high)
        *high = packed >> 16;
    if (low)
        *low = packed & 0xFFFF;
}

bool PtIsPartyChangeCode(u32 code) {
    for (u32 c : kChangeSet)
        if (c == code)
            return true;
    return false;
}

void PtSubscribePartyChanges(FrHandle frame) {
    for (u32 c : kChangeSet)
        FrFrameSubscribe(frame, c);
}

void PtSendToListItems(FrHandle frame, u32 message, FrParam wparam, FrParam lparam) {
    const FrHandle list = FrFrameGetChild(frame, 0);
    if (!list)
        return;
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item && FrFrameIsValid(list)) {
        // The id is kept because the handler may destroy the item; the walk resumes after the id,
        // not the handle. Clearing item ends the loop when no successor is found, and the list is
        // tested again before each use.
        const u32 at = id;
        FrFrameSend(item, message, wparam, lparam);
        item = 0;
        if (FrFrameIsValid(list))
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
    }
}

u32 PtAgentStatusStyleFor(u32 style) {
    // Style 0x400 picks the base and the other two bits add to it: 0xC00 gives 0x11A400 | 0x40000
    // = 0x15A400.
    u32 out = (style & 0x400) ? 0x11A400 : 0x11A000;
    if (style & 0x800)
        out |= 0x40000;
    if (style & 0x1000)
        out |= 0x80000;
    return out;
}

u32 PtAgentStatusStyle(FrHandle frame) {
    return PtAgentStatusStyleFor((FrFrameTestStyle(frame, 0x400) ? 0x400 : 0) | (FrFrameTestStyle(frame, 0x800) ? 0x800 : 0) |
                                 (FrFrameTestStyle(frame, 0x1000) ? 0x1000 : 0));
}
