#pragma once
// The observer context, one of the in-game contexts, and the observer
// selection state the game selection window's automatic picks walk. The
// selection state is program-wide: it outlives the window, the maps and the
// context, so a run keeps its turn order across them.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

void ObContextCreate();   // a second creation is a programming error
void ObContextReset();    // needs a context; holds nothing to empty
void ObContextDestroy();  // nothing without a context
bool ObContextExists();

struct ObSelectState {
    TArray<u32> pool;       // not picked yet, shuffled
    TArray<u32> history;    // picked, in pick order (reshuffled on a wrap)
    u32 cursor = 0;         // history position of the last history pick
    u32 lastPicked = 0;     // 0 none
    TArray<u32> collapsed;  // sorted
};

ObSelectState& ObSelectGet();
void ObSelectClear();  // back to the start of the run

// `ids` need not be sorted or distinct.
void ObSelectSetCollapsed(const u32* ids, u32 count);
// After a list synchronisation: drops what left the open categories from the
// pool and the history, adds the newcomers to the pool and shuffles it.
void ObSelectReconcile(const u32* openIds, u32 count, u32 (*rand)());
// The automatic pick: a game id, or 0 when none may be taken.
u32 ObSelectPick(u32 (*rand)());
