#pragma once
// Player names for the modules that show them. The player table of the
// character client is not here yet: until it is, no player is known unless
// a lookup is installed.
#include "Text/TextCoded.h"

// The coded-string name of a player (the own name for the own player), null
// when unknown.
const TextWord* ChCliGetPlayerName(u32 player);

// Null restores the built-in lookup, which knows no player.
using ChCliPlayerNameFn = const TextWord* (*)(u32 player);
void ChCliSetPlayerNameLookup(ChCliPlayerNameFn fn);
