#pragma once
// Guild tabards: textures built from their descriptions, shared by every
// control that shows the same one and kept under small recycled ids, and
// the control that shows one (or the player's own guild's).
#include "Engine/Frame/FrGraphics.h"

// What the guild client keeps of a guild's tabard.
struct UiTabardRecord {
    u32 first;
    const void* data;  // 28 bytes of dye data, or null when the guild has none
};

struct UiTabardDesc {
    u32 first;
    u32 flags;  // UiTabardDescFlag
    u32 data[7];
};
static_assert(sizeof(UiTabardDesc) == 36);

enum UiTabardDescFlag : u32 {
    UI_TABARD_NO_DATA = 0x1,
    UI_TABARD_ALT = 0x2,     // the control has style 0x800
    UI_TABARD_LAYERED = 0x4,  // style 0x1000: a second texture over the first
};

enum UiTabardStyle : u32 {
    UI_TABARD_OWN_GUILD = 0x400,
    UI_TABARD_STYLE_ALT = 0x800,
    UI_TABARD_STYLE_LAYERED = 0x1000,
};

constexpr u32 UI_TABARD_MSG_SET = 64;  // wparam: const UiTabardRecord*, or null
constexpr u32 UI_TABARD_GUILD_CHANGED = 0x100000DD;  // broadcast of the guild client
constexpr u32 UI_TABARD_OVERLAY_FILE = 107270;
constexpr u32 UI_TABARD_LAYER = 5;

UiTabardDesc UiTabardDescribe(const UiTabardRecord* record, u32 style);
// One more reference to the description's entry, made when missing.
u32 UiTabardAcquire(const UiTabardDesc* desc);
void UiTabardRelease(u32 id);
// The entry's material, built on first use and kept by the entry (the
// caller takes no reference); null when no texture could be made.
HGrMaterial UiTabardTexture(u32 id);
u32 UiTabardRefCount(u32 id);
u32 UiTabardLiveCount();

// Creation parameter: a const UiTabardRecord*, or null. With style 0x400 it
// shows the player's own guild's tabard and follows its changes.
u32 UiTabardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The neighbours: the model system renders the dyed tabard texture (a new
// texture reference, or null), the guild client gives a guild's tabard
// (guild 0: the player's own; null for none), and the graphics device says
// whether it can draw a material. Null restores the stand-ins, which make
// no texture, know no guild and refuse two-stage materials.
using UiTabardCompositeFn = HGrTexture (*)(u32 variant, const void* data, u32 first);
using UiTabardGuildCapeFn = const UiTabardRecord* (*)(u32 guild);
using UiTabardMaterialCheckFn = u32 (*)(HGrMaterial material);
void UiTabardSetCompositeBuilder(UiTabardCompositeFn fn);
void UiTabardSetGuildCapeSource(UiTabardGuildCapeFn fn);
void UiTabardSetMaterialCheck(UiTabardMaterialCheckFn fn);
