#pragma once
// The world map's location tags: the tag frame (its name label and icon)
// and the icon control that draws the tag's layers, diffed against the
// layers shown so that unchanged ones keep their child and material; the
// waiting layer pulses. The icon class builds the shared icon table when
// it is registered and frees it when unregistered.
#include <vector>

#include "Client/Guild/GuCli.h"
#include "Engine/Frame/Fr.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapTagLayers.h"

constexpr u32 GM_TAG_MSG_MAP = 64;    // lparam: u32* out
constexpr u32 GM_TAG_MSG_STYLE = 65;  // wparam: 0 close, 1 overview
constexpr u32 GM_TAG_CHILD_ICON = 0, GM_TAG_CHILD_LABEL = 1;
constexpr u32 GM_TAG_LAYER_CHILD_FIRST = 0x1000000;
constexpr float GM_TAG_PULSE_LOW = 0.2f, GM_TAG_PULSE_HIGH = 0.5f;
constexpr u32 GM_TAG_LABEL_QUEST_COLOUR = 0xFF00FF00;
constexpr u32 GM_TAG_TRAVEL_CURSOR_FILE = 36880;
enum : u32 {
    GM_TAG_EVENT_PARTY_MODE = 0x10000117,
    GM_TAG_EVENT_HOLDERS = 0x100000ca,
    GM_TAG_EVENT_QUEST_CLEAR = 0x10000149,
    GM_TAG_EVENT_QUEST_DONE = 0x1000014b,
    GM_TAG_EVENT_QUEST = 0x1000014c,
    GM_TAG_EVENT_PROGRESS_A = 0x10000150,
    GM_TAG_EVENT_PROGRESS_B = 0x10000151,
};

// What the tags read of the clients.
struct GmMapTagReaders {
    u32 (*locationFlags)(u32 map);
    u32 (*side)(u32 map);
    u32 (*teamColour)(u32 side);
    u32 (*kind)(u32 map);
    u32 (*partyMode)();
    u32 (*pairBits)(u32 map, u32 partyMode);
    u32 (*mapBit)(u32 set, u32 map);  // sets 1 to 4, and 6
    const GuCliListEntry* (*holder)(u32 map);
    u32 (*questDone)(u32 quest);
    u32 (*activeQuestMap)();  // 877 without one
    u32 (*currentMap)();
    float (*random)();  // 0 to 1
};
const GmMapTagReaders* GmMapTagDefaultReaders();
void GmMapTagSetReaders(const GmMapTagReaders* readers);  // null: the defaults
const GmMapTagReaders& GmMapTagReadersInUse();

u32 GmMapTagProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmMapTagIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The facts the icon's builder reads for a map in a style and hover state.
GmMapTagFacts GmMapTagFactsOf(u32 map, u32 style, u32 hover);
// The layers an icon control shows now (tests); empty for another frame.
std::vector<GmMapTagLayer> GmMapTagIconLayers(FrHandle icon);
