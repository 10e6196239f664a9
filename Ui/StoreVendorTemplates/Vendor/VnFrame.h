#pragma once
// The NPC service window: one tab per service offer of an interaction.
#include "Engine/Frame/Fr.h"

constexpr u32 VN_FRAME_PAGES = 0;         // the page control's child id
constexpr u32 VN_FRAME_ADD_SERVICE = 64;  // wparam: const VnServiceOffer*
constexpr u32 VN_FRAME_GET_COUNT = 0x7F000302;  // answers the pages added

u32 VnFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
void VnFrameAddService(FrHandle frame, const struct VnServiceOffer* offer);
