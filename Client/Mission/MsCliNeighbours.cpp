// The mission client's neighbours: the client modules it resets call their
// own code; the cinematic, party and guild clients, the manifest cache, the
// access table, the server-kind table and the map, agent and sound sides
// stand in until the program installs them.
#include "App/PrApi.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Chat/CommCli.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliFileTable.h"
#include "Client/Item/TrdCli.h"
#include "Client/Mission/MsCli.h"

namespace {

void Nothing() {}

const MsCliNeighbours kDefaults = {
    Nothing,  // manifestSave
    Nothing,  // manifestResetSeen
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
    [](const void*) {},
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
