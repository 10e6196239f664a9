// The party client's neighbours: the character client's player agents, the
// chat line and the mission client's current map are called as they exist;
// the agent view's refreshes, the quest records and the tournament notice
// stand in until the program installs them.
#include "Client/Char/ChCliContext.h"
#include "Client/Chat/CommCli.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"

namespace {

const PyCliNeighbours kDefaults = {
    [](u32) {},  // refreshAgent
    [] {},       // refreshCharViews
    [](u32 player) -> u32 { return ChCliGetContext() ? ChCliGetPlayerAgent(player) : 0; },
    CommCliPostText,
    [](u32, u32*) -> u32 { return 0; },  // no quest record
    [] {},                               // tournUpdateNotice
    []() -> u32 { return MsCliGetContext() ? MsCliGetMapId() : PYCLI_NO_MAP; },
};

const PyCliNeighbours* s_neighbours = &kDefaults;

}  // namespace

const PyCliNeighbours* PyCliDefaultNeighbours() {
    return &kDefaults;
}

void PyCliSetNeighbours(const PyCliNeighbours* neighbours) {
    s_neighbours = neighbours ? neighbours : &kDefaults;
}

const PyCliNeighbours& PyCliNeighboursInUse() {
    return *s_neighbours;
}
