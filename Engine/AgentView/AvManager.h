#pragma once
// What the views read of the view manager: its mode words, the focus point
// and the lookup of a view by agent id. The manager owns these; until it
// exists they are plain state that its owner (and tests) set.
#include "Engine/Agent/AgentPos.h"

class AvAgent;

struct AvManagerState {
    u32 suspended = 0;     // labels and over-head notifications stop
    u32 cinematic = 0;     // views drawn at full opacity unless they keep theirs
    u32 overheadMode = 0;  // the game view's over-head mode word
    float focus[3] = {};   // proximity labels within 1500 units of it
};

AvManagerState* AvManagerGetState();

using AvViewLookup = AvAgent* (*)(AgentId agent);
// Null puts back the lookup that finds no view.
void AvViewLookupInstall(AvViewLookup lookup);
AvAgent* AvGetView(AgentId agent);
