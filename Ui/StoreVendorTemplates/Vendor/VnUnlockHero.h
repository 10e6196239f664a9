#pragma once
// The hero unlock page: the heroes an unlock vendor offers, one row each
// with its cost in reward points, a 3D preview of the selected hero with
// its name, profession and description, the point balance and the request.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnUnlockHeroChild : u32 {
    VN_HERO_HELP = 0,
    VN_HERO_BALANCE = 1,
    VN_HERO_COST = 2,
    VN_HERO_LIST = 3,
    VN_HERO_BUTTON = 4,
    VN_HERO_CANCEL = 5,
    VN_HERO_ERROR = 6,
};
constexpr u32 VN_HERO_UNLOCKED = 0x2;  // offer and row flag
constexpr u32 VN_HERO_TABLE = 38;      // hero ids index the hero table
constexpr u32 VN_HERO_CHUNK_WORDS = 64;
constexpr u32 VN_HERO_GREY = 0xFFA0A0A0u, VN_HERO_RED = 0xFFFC423Bu, VN_HERO_WHITE = 0xFFF0F0F0u,
              VN_HERO_GOLD = 0xFFFFEAB8u;
constexpr u32 VN_HERO_PREVIEW_MAX = 150;
// The page's state for tests.
constexpr u32 VN_HERO_GET_STATE = 0x7F000313;    // lparam: VnUnlockHeroState*
constexpr u32 VN_HERO_IS_UNLOCKED = 0x7F000314;  // wparam: hero
struct VnUnlockHeroState {
    u32 pending, selected;  // hero + 1, 0: none
    u32 unlockedWords;      // the bit array's size in words
};
bool VnUnlockHeroIsUnlocked(FrHandle page, u32 hero);

// The row's record (class message 66 of the row, 65 of the list).
struct VnHeroRecord {
    u32 hero, profession, listA, listB, cost, flags;
};
static_assert(sizeof(VnHeroRecord) == 24);

enum VnUnlockHeroListMsg : u32 {
    VN_HERO_LIST_ADD = 64,     // wparam: const HeroData*
    VN_HERO_LIST_RECORD = 65,  // wparam: VnHeroRecord* naming the hero, filled
    VN_HERO_LIST_UNLOCK = 66,  // wparam: hero
};
enum VnUnlockHeroListChild : u32 {
    VN_HERO_LIST_PREVIEW = 0,
    VN_HERO_LIST_VIEW = 1,
};
enum VnUnlockHeroEntryChild : u32 {
    VN_HERO_ENTRY_NAME = 0,
    VN_HERO_ENTRY_COST = 2,
    VN_HERO_ENTRY_SELECTION = 3,
};
enum VnUnlockHeroEntryMsg : u32 {
    VN_HERO_ENTRY_DESELECT = 64,
    VN_HERO_ENTRY_SELECT = 65,
    VN_HERO_ENTRY_RECORD = 66,  // wparam: VnHeroRecord*
    VN_HERO_ENTRY_UNLOCK = 67,
};
enum VnUnlockHeroPreviewChild : u32 {
    VN_HERO_PREVIEW_DOLL = 0,
    VN_HERO_PREVIEW_NAME = 1,
    VN_HERO_PREVIEW_PROFESSION = 2,
    VN_HERO_PREVIEW_DESCRIPTION = 3,
};
enum VnUnlockHeroPreviewMsg : u32 {
    VN_HERO_PREVIEW_CLEAR = 64,
    VN_HERO_PREVIEW_SHOW = 65,  // wparam: const VnHeroRecord*
};

u32 VnUnlockHeroProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnUnlockHeroListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnUnlockHeroEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnUnlockHeroPreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the page reads and sends; null restores the real calls.
struct VnUnlockHeroOps {
    u32 (*points)();              // progress counter 11
    void (*request)(u32 code);    // 14 << 24 | hero
    FrMsgProc doll;               // the 3D figure
    // A composite from the appearance lists, a new handle or null.
    HandleRecord* (*composite)(u32 listA, u32 listB);
    void (*release)(HandleRecord* handle);
};
void VnUnlockHeroSetOps(const VnUnlockHeroOps* ops);
