#pragma once
// The skill tome: using a tome item, the player picks one skill of its
// profession (elite or not) among the skills unlocked on the account and
// learns it.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"
#include "Text/ConstTables.h"

enum : u32 {
    GM_SKTOME_LEARN = 0,
    GM_SKTOME_CANCEL = 1,
    GM_SKTOME_LIST = 2,
    GM_SKTOME_TEXT = 3,
};
constexpr u32 GM_SKTOME_FILTER = 0xFFFFFFFDu;
// Creation record: {tome item, profession 0..10, elite flag}.
struct GmSkTomeRecord {
    u32 item, profession, elite;
};
static_assert(sizeof(GmSkTomeRecord) == 12);

// What the tome reads and sends outside the frames; the defaults are the
// client modules'.
struct GmSkTomeNeighbours {
    AgentId (*playerAgent)();
    u32 (*owned)(u32 skill);
    const BitArray* (*unlocked)();  // null while the account has none
    const ConstSkillRecord* (*skill)(u32 skill);  // null beyond the table
    void (*useTome)(u32 item, u32 skill);
};
const GmSkTomeNeighbours* GmSkTomeDefaultNeighbours();
void GmSkTomeSetNeighbours(const GmSkTomeNeighbours* n);  // null: the defaults

// Creation parameter: const GmSkTomeRecord*.
u32 GmSkTomeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
