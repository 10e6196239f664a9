/*
 * Holds the table of calls the character client makes into other systems, and the pointer that
 * selects the table in use. ChCliSeam() returns the installed table or kDefaults, which is in
 * place from the start. The default queries answer 0 or read the item client, hero table, markers
 * and map after testing that the data is there. When one of them returns 0, its out parameters
 * have not been written.
 */
#include "Client/Char/ChCliSeam.h"

#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Base/os/File.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Model/MdlPreload.h"

namespace {

void NoAgent(AgentId) {}
void NoAgentWord(AgentId, u32) {}
u32 Zero() {
    return 0;
}

// Items the item client does not hold are unknown here, not fatal.
u32 ItemInfo(u32 item, u32* code, u32* type) {
    if (!ItCliGetContext() || !ItCliItemExists(item))
        return 0;
    const ItCliItemData* d = ItCliGetItem(item);
    *code = d->modelFileId;
    *type = d->itemType;
    return 1;
}

u32 HeroOfAgent(AgentId agent, u32* hero) {
    const HeroAgent* h = ChCliGetContext() ? HeroFindAgent(agent) : nullptr;
    if (h)
        *hero = h->hero;
    return h ? 1 : 0;
}

u32 EquippedItem(u32 slotCode, u32* word, u32* dye, u32* colour) {
    // These tests come before the lookup because it needs a current inventory and a real slot
    // code. The `active` result is required by the call but not used.
    if (!ItCliGetContext() || !ItCliInventoryCurrent() || slotCode >= ITCLI_EQUIP_SLOT_NONE)
        return 0;
    u32 active = 0;
    const u32 item = ItCliGetEquippedItem(ItCliGetInventoryId(), slotCode, &active);
    if (!item || !ItCliItemExists(item))
        return 0;
    const ItCliItemData* d = ItCliGetItem(item);
    *word = d->modelFileId;
    *dye = d->typeByte2;
    *colour = d->baseWord;
    return 1;
}

// The entries are matched to ChCliSeamOps by position alone. Several neighbours share a signature,
// such as adding and removing a party agent, so a swapped pair would still compile.
const ChCliSeamOps kDefaults = {
    NoAgentWord,
    [](AgentId, u32, u32) {},
    NoAgent,
    NoAgent,
    NoAgentWord,
    NoAgent,
    [](u32) -> u32 { return 0; },
    Zero,
    Zero,
    ChCliComputeAllegiance,
    [](u32 id, uintptr_t first) { FrMsgBroadcast(id, first, 0); },
    [](AgentId, u32, u32) {},
    NoAgentWord,
    NoAgent,
    [](AgentId, u32, u32) {},
    [](AgentId, u32, u32) {},
    NoAgentWord,
    [](u32, u32, u32*) -> u32 { return 0; },
    [](u32, AgentId) {},
    [](u32, AgentId) {},
    [](u32, AgentId) {},
    ItemInfo,
    [](const char16_t* name) { ModelPreload(name); },
    HeroOfAgent,
    [](void (*callback)()) { callback(); },
    NoAgentWord,
    [](AgentId, u32, u32) {},
    [](u32, const u16*) {},
    [](const char16_t*) -> u32 { return 0; },
    [](u32 fileId) { DnRequestFiles(1, &fileId, 0x14); },
    [](u32 value) {
        PrSetValue(34, value);
        PrSetValue(35, 20);
        for (u32 flag = 73; flag <= 77; ++flag)
            PrSetFlag(flag, 1);
    },
    [](u32) {},
    []() -> AgentId { return 0; },
    NoAgent,
    // The context's marker table (markers the server placed).
    [](u32 marker, float* out) -> u32 {
        ChCliMarkerInfo m;
        // `m` is read only after ChCliGetMarker reports success; until then it holds nothing
        // usable.
        if (!ChCliGetContext() || !ChCliGetMarker(marker, &m))
            return 0;
        out[0] = m.position.x;
        out[1] = m.position.y;
        return 1;
    },
    EquippedItem,
    [](MapRect* out) -> u32 {
        if (!MapGetCurrent())
            return 0;
        MapGetBounds(out);
        return 1;
    },
    [](const AgentPos& position) -> u32 { return MapGetCurrent() ? MapIsPathable(position) : 0; },
    [](u32, u32) -> u32 { return 0; },
    [](u32 item, u32* quantity) -> u32 {
        // Returning 0 for an unknown item, instead of a quantity of 0, lets the trade check tell
        // the two apart.
        if (!ItCliGetContext() || !ItCliItemExists(item))
            return 0;
        *quantity = ItCliGetItemQuantity(item);
        return 1;
    },
};

const ChCliSeamOps* s_ops = &kDefaults;

}  // namespace

// Keeps the pointer without copying, so the table must outlive its use, and its entries are called
// without a null test.
void ChCliSeamInstall(const ChCliSeamOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const ChCliSeamOps& ChCliSeam() {
    return *s_ops;
}

// Gives the built-in table whatever is installed, so a caller can copy it and replace single
// entries.
const ChCliSeamOps& ChCliSeamDefaults() {
    return kDefaults;
}
