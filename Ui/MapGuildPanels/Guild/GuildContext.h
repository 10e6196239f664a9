#pragma once
// The guild window's memory between openings: the selected page and the
// collapsed groups of the alliance and roster pages. One per process, made
// with the in-game interface contexts and emptied when another identity
// logs in.
#include "Base/rtl/Types.h"

struct GuildContext {
    u32 page;                         // of the navigation page, 0 to 3
    u32 collapsedAllianceCategories;  // bit (1 << category key)
    u32 collapsedMemberCategories;    // bit (1 << rank)
};

void GuildContextCreate();   // a second one is fatal
void GuildContextDestroy();  // none is ignored
void GuildContextReset();    // fatal without one
GuildContext* GuildContextGet();  // fatal without one
