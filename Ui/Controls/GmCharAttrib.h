#pragma once
// The attribute tooltip of an agent, the frame that shows one character
// statistic with its tooltip, and the character and mission values they
// read, reached through installable hooks.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct GmCharAttribute {
    u32 id, rank, value, lowering, cost;
};

// The character and mission clients' answers; installing null removes them
// and using them without a table is a programming error.
struct GmClientHooks {
    GmCharAttribute (*getAttribute)(u32 agent, u32 attribute);
    u32 (*getAttribPoints)(u32 agent);
    i32 (*getProgressValue)(u32 counter);
    u32 (*getInstanceType)();
    u32 (*getStateFlag0)();
};
void GmClientInstall(const GmClientHooks* hooks);

GmCharAttribute GmCharGetAttribute(u32 agent, u32 attribute);  // attribute 0-50
u32 GmCharGetAttribPoints(u32 agent);
i32 GmCharGetProgressValue(u32 counter);  // 0-14
// The mission client's instance type and connection state bit 0, through
// the hooks.
u32 GmMissionInstanceType();
u32 GmMissionStateFlag0();

// Game broadcasts these frames follow; wparam points to {agent} or
// {agent, attribute}, or is the stat id.
constexpr u32 GM_MSG_AGENT_ATTRIBS = 0x1000002E;
constexpr u32 GM_MSG_AGENT_ATTRIB = 0x10000030;
constexpr u32 GM_MSG_PROGRESS_VALUE = 0x10000066;

enum GmTipCharAttribStyle : u32 {
    GM_TIP_ATTRIB_RANK = 1024,
    GM_TIP_ATTRIB_LOWER = 2048,
    GM_TIP_ATTRIB_RAISE = 4096,
};
// Attach parameter of the attribute tooltip.
struct GmTipCharAttribParam {
    u32 agent, attribute;
};
u32 GmTipCharAttribProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The tooltip's coded text for a frame style.
const TextWord* GmTipCharAttribText(u32 agent, u32 attribute, u32 style);

// Attach parameter: the stat id 0-14.
u32 GmCharStatProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
