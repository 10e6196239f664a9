#pragma once
// What the common widgets use of the item client, the model assets and the
// pre-game screens. Those install their own calls at start-up; until then
// the defaults stand in as the absent services would answer. Tests put
// recorders in.
#include "Engine/Frame/FrGraphics.h"

struct ConstMissionRecord;

// What the item icon cache reads of an item record.
struct UiItemIconRecord {
    u32 file;
    u32 flags;
    u32 dye[2];
};

struct UiServices {
    // The address goes to the root frame with broadcast 0x10000179. The
    // default hands it straight to the browser; an empty one is fatal.
    void (*openUrlString)(const char* address);
    // 1 when the address contains "wiki.".
    u32 (*urlIsWiki)(const char* address);
    // Archive file id of a skill's icon.
    u32 (*skillIconFileId)(u32 skill);
    // The record of an item that exists; fatal for an id without one. The
    // default has no items.
    void (*itemGet)(u32 item, UiItemIconRecord* out);
    // The 64 x 64 interface texture of an item's file with its flags and two
    // dye values, or null. The default loads nothing.
    HGrTexture (*loadUiTexture)(u32 file, u32 flags, u32 dyeA, u32 dyeB);
    // The compiled map record (ConstMissionGet).
    const ConstMissionRecord* (*missionGet)(u32 map);
};

const UiServices* UiDefaultServices();
// null restores the defaults; the table is copied.
void UiSetServices(const UiServices* services);
const UiServices& UiSvc();
