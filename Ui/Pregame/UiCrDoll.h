#pragma once
// The "Doll" page of character creation: it dresses the pre-game scene's
// creation model with the appearance word and, slot by slot, the items the
// character wears on the creation map, once every file of an item is here.
// Its "Download" child shows an icon per equipment slot still waiting.
#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"

u32 CrAppearanceDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrDownloadProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// 1 when every archive file the item's model needs is present; missing
// ones are requested one at a time, each once per registration of the doll.
u32 CrDollFilesReady(u32 item);

// Class messages of the pre-game scene's creation model.
enum : u32 {
    CR_SCENE_APPEARANCE = 68,  // wparam the appearance word
    CR_SCENE_ITEM = 69,        // wparam item (0 none), lparam equipment slot
    CR_SCENE_SHOWN = 70,       // wparam the doll page's enabled flag
};
// Class messages of the download indicator: wparam an equipment slot.
enum : u32 { CR_DOWNLOAD_ADD = 64, CR_DOWNLOAD_REMOVE = 65 };

constexpr u32 CR_EQUIP_SLOTS = 9;
constexpr u32 CR_DOWNLOAD_ART = 122641;
constexpr u32 CR_DOWNLOAD_TEXT = 684;
constexpr u32 CR_DOWNLOAD_NO_ICON = 8;
constexpr float CR_DOWNLOAD_ICON = 24;
constexpr float CR_DOWNLOAD_STEP = 28;
constexpr float CR_DOWNLOAD_FADE = 0.5f;
// The image of an equipment slot's icon, CR_DOWNLOAD_NO_ICON for none.
u32 CrDownloadIcon(u32 equipSlot);

// What the doll calls outside the interface; tests put recorders in, null
// restores the defaults.
struct UiCrDollOps {
    void (*allowImmediateOps)(u32 on);
    u32 (*itemHeld)(u32 item);
    // The archive files of the item's model, in order.
    void (*itemFiles)(u32 item, TArray<u32>* out);
    void (*requestFile)(u32 fileId);
    HFile (*openFile)(u32 fileId);
    u32 (*fileReady)(HFile file);
    void (*closeFile)(HFile file);
    void (*compositeUpdate)();
    void (*advanceClock)(float seconds);
    void (*log)(u32 level, const char* text);
};
const UiCrDollOps* UiCrDollDefaultOps();
void UiCrDollSetOps(const UiCrDollOps* ops);
