#include "Client/Char/ChCliSeam.h"

#include "Engine/Frame/Fr.h"

namespace {

void NoAgent(AgentId) {}
void NoAgentWord(AgentId, u32) {}
u32 Zero() {
    return 0;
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
    [](AgentId) -> u32 { return 0; },
    [](u32 id, uintptr_t first) { FrMsgBroadcast(id, first, 0); },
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
