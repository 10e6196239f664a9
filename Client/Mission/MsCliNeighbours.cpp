// The mission client's neighbours: the client modules it resets, the
// manifest cache, the download queue and the composite tables call their
// own code; the cinematic, party and guild clients, the access table, the
// server-kind table and the map, agent and sound sides stand in until the
// program installs them.
#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Chat/CommCli.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliFileTable.h"
#include "Client/Item/TrdCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Model/CpsData.h"

namespace {

void Nothing() {}
u32 Zero() {
    return 0;
}
// Requests held back are those of the low-priority kind while the
// tracker refuses them.
u32 DefersRequests() {
    return DnDefersRequests();
}
// The base set of composites is not listed by the composite tables yet.
void NoBaseComposites(TArray<u32>*) {}

const MsCliNeighbours kDefaults = {
    MsCliManLeave,
    MsCliManResetSeen,
    AcctCliReset,
    Nothing,  // ciLeaveGame
    CommCliReset,
    Nothing,  // pyReset
    ChCliLeaveGame,
    ItCliReset,
    Nothing,  // guForgetGuilds
    TrdCliReset,
    [](u64, u64, u32 masks[4]) {
        for (u32 i = 0; i < 4; ++i)
            masks[i] = 0;
    },
    [](u32, u32) { return 17u; },
    [] { return 1u; },  // path data in sync
    Nothing,            // setOutOfSyncMovement
    [](u32, u32, float) {},
    [](const char16_t* const*, u32) {},
    Nothing,  // envOverrideEnd
    [](u32) {},
    ItCliEnableFileNotices,
    PrGetValue,
    Zero,  // ownPartyId
    Zero,  // partyServerStateBlocks
    Zero,  // partyHasServerState
    Zero,  // partyIsLeader
    DnRequestFiles,
    DnWhenDone,
    DnCancelWhenDone,
    DnCancelAll,
    DefersRequests,
    CompositeAddToManifest,
    NoBaseComposites,
};

const MsCliNeighbours* s_neighbours = &kDefaults;

}  // namespace

const MsCliNeighbours* MsCliDefaultNeighbours() {
    return &kDefaults;
}

void MsCliSetNeighbours(const MsCliNeighbours* neighbours) {
    s_neighbours = neighbours ? neighbours : &kDefaults;
}

const MsCliNeighbours& MsCliNeighboursInUse() {
    return *s_neighbours;
}
