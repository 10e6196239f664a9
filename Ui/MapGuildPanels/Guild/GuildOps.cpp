/*
 * Fills one table of function pointers with the real client calls and hands out whichever table is
 * installed. The guild windows reach the clients through GuildOpsInUse, so replacing the table
 * with GuildSetOps redirects their reads, requests, sounds and error boxes at once.
 */
#include "Ui/MapGuildPanels/Guild/GuildOps.h"

#include "Base/rtl/Time.h"
#include "Client/Chat/CommCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Mission/MsCli.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiError.h"

namespace {

constexpr u32 kNoMap = 877;

// The bound is tested before the table lookup, so kNoMap and larger numbers never reach
// ConstMissionGet. 0 stands for both "no map" and a map without a record.
u32 WorldOf(u32 map) {
    const ConstMissionRecord* r = map < kNoMap ? ConstMissionGet(map) : nullptr;
    return r ? r->continent : 0;
}

// The entries are matched to the fields of GuildOps by position alone, so a field added or moved
// there must be added or moved here in the same place. The lambdas capture nothing, which is what
// lets them convert to plain function pointers.
const GuildOps kDefaults = {
    GuCliHasConnected,
    GuCliGetOwnGuildIndex,
    GuCliGetOwnGuildId,
    GuCliGetGuildName,
    GuCliGetGuildTag,
    GuCliGetGuildStatus,
    GuCliGetGuildFlag2,
    GuCliGetGuildValueP,
    GuCliGetGuildValueQ,
    GuCliGetGuildValueN,
    GuCliGetGuildValueR,
    GuCliGetAllianceST,
    GuCliSend183,
    GuCliSend184,
    GuCliSend185Kind0,
    GuCliSend185Kind1,
    GuCliSend185Kind2,
    GuCliSend186,
    GuCliSend187,
    GuCliSend188,
    GuCliSend189,
    GuCliSend190,
    GuCliSend191,
    GuCliSend192,
    GuCliSend193,
    GuCliSend195Kind0,
    GuCliSend195Kind2,
    MsCliGetMapType,
    MsCliGetMapArea,
    [] { return WorldOf(MsCliGetLastMapId()); },
    MsCliIsObserving,
    CommCliPostText,
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    [](const TextWord* coded) { UiErrorDialogCreate(0, 0, coded, 0, 0); },
    [](FrHandle parent, u32 childId, const TextWord* coded) { return UiErrorDialogCreate(parent, childId, coded, 0, 0); },
    GuCliGetOwnRank,
    GuCliGetInvite,
    GuCliNextInvite,
    GuCliGetAnnouncement,
    GuCliGetAnnouncementAuthor,
    GuCliSetAnnouncement,
    GuCliGetEvent,
    GuCliGetCharacterName,
    ItCliGetGoldCharacter,
    [](u32 amount) { return ItCliFormatMoney(amount, false); },
    TimeGetMs,
    // The guild client's walkers hand out the record through its name, its first field.
    [](u32 id) { return reinterpret_cast<const GuCliMember*>(GuCliGetMemberName(id)); },
    [](u32* position) { return reinterpret_cast<const GuCliMember*>(GuCliNextMember(position)); },
    GuCliCountOfficers,
    GuCliGetGuildCape,
    GuCliIsAllianceLeader,
    // The walk ends with the own entry: another guild is there when it does not start with it.
    [] {
        const GuCliAllianceEntry* first = GuCliNextAllianceEntry(nullptr);
        return first && GuCliNextAllianceEntry(first) ? 1u : 0u;
    },
    GuCliNextAllianceEntry,
    GuCliGetAllianceKind,
    GuCliGetAllianceGuildId,
    GuCliGetAllianceLeader,
    GuCliGetGuildValueST,
};
const GuildOps* s_ops = &kDefaults;

}  // namespace

const GuildOps* GuildDefaultOps() { return &kDefaults; }
// Only the pointer is kept, so the caller's table must outlive its use. Null restores the
// defaults, which keeps s_ops fit to dereference in GuildOpsInUse.
void GuildSetOps(const GuildOps* ops) { s_ops = ops ? ops : &kDefaults; }
const GuildOps& GuildOpsInUse() { return *s_ops; }
