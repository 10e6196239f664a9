#pragma once
// Mannequins: figures dressed like players that the character client places
// by index, without an agent behind them, standing still where the camera
// is near.
#include "Engine/AgentView/AvSeam.h"

constexpr u32 AV_MANNEQUINS = 64;
constexpr u32 AV_MANNEQUIN_SEQUENCE = 0x8985fc38;
constexpr float AV_MANNEQUIN_RANGE = 5000.0f;

struct AvMannequinItems {
    u32 count;
    const u32* items;
    const u32* dyes;
    const u32* flags;
};

// The player composite of an appearance at a point (mode 2, full detail)
// with the items on; its model in *model, the archive files the items need
// appended to *files. Null when none can be made.
using AvMannequinComposeFn = HandleRecord* (*)(u32 appearance, const float position[3],
                                               const AvMannequinItems& items, HModel* model,
                                               TArray<u32>* files);
struct AvMannequinOps {
    AvMannequinComposeFn compose;
    void (*requestFiles)(u32 count, const u32* files, u32 flags);
};
// Null puts the defaults back: no composer (nothing is built) and the file
// client's requests.
void AvMannequinInstall(const AvMannequinOps* ops);
const AvMannequinOps& AvMannequinOpsGet();

struct AvMannequin {
    float forward[2];
    float position[3];
    HandleRecord* composite;
    HModel model;
};

void AvMannequinPlace(u32 index, const float position[3], const float forward[2]);
void AvMannequinBuild(u32 index, u32 appearance, u32 count, const u32* items, const u32* dyes,
                      const u32* flags);
void AvMannequinRelease(u32 index);
void AvMannequinRender(const float point[3], TArray<HGrModel>* list);
void AvMannequinShutdown();
// Slots of the table, and the record of one (null while unused).
u32 AvMannequinCount();
const AvMannequin* AvMannequinGet(u32 index);
