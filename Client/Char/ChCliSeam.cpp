#include "Client/Char/ChCliSeam.h"

#include "App/PrApi.h"
#include "Archive/Dn.h"
#include "Base/os/File.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Frame/Fr.h"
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
    [](AgentId, u32*) -> u32 { return 0; },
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
};

const ChCliSeamOps* s_ops = &kDefaults;

}  // namespace

void ChCliSeamInstall(const ChCliSeamOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const ChCliSeamOps& ChCliSeam() {
    return *s_ops;
}

const ChCliSeamOps& ChCliSeamDefaults() {
    return kDefaults;
}
