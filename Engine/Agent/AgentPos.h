#pragma once
// Positions live with the map services, below the map and the agents.
#include "Engine/Services/AgentPos.h"
