#pragma once
// The two process-wide terrain detail preferences: kind 1 (0..3, default 1)
// and kind 2, the texture detail (0..4, default 2).
#include "Base/rtl/Types.h"

struct TrnTerrain;

// Other kinds are ignored.
void TrnPrefsSet(u32 kind, u32 value);
// Kinds 1 and 2 only.
u32 TrnPrefsGet(u32 kind);
// Makes the terrain's textures for the texture detail preference when they
// were made for another: every loaded chunk is built again.
void TrnPrefsApply(TrnTerrain* terrain);
