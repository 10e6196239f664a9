#pragma once
// The grid partition lives with the map services below the graphics engine.
#include "Engine/Services/Partition.h"
