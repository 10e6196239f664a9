#pragma once
// The drop-bundle button: shown while the player's own character carries a
// bundle in its hands; clicking it drops the bundle.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"

constexpr u32 GM_BUNDLE_EVENT_TAKEN = 0x10000031;    // wparam: const u32* {agent, item}
constexpr u32 GM_BUNDLE_EVENT_DROPPED = 0x10000032;  // wparam: const u32* {agent}
constexpr u32 GM_BUNDLE_BUTTON = 0, GM_BUNDLE_BUTTON_STYLE = 0x8380, GM_BUNDLE_LABEL = 762;
constexpr float GM_BUNDLE_FADE = 0.15f;

// What the button reads and sends; the defaults are the character client.
struct GmBundleNeighbours {
    AgentId (*playerAgent)();
    u32 (*bundleItem)(AgentId agent);
    void (*drop)();  // client message 50
};
void GmBundleSetNeighbours(const GmBundleNeighbours* n);  // null: the defaults
const GmBundleNeighbours* GmBundleDefaultNeighbours();
const GmBundleNeighbours* GmBundleNeighboursInUse();

u32 GmBundleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The bundle item shown (0 while hidden).
u32 GmBundleShown(FrHandle frame);
