#pragma once
// The screen before a new character is made: two cards, a role-playing and
// a player-versus-player character, with "Back" and "Next". It reports the
// chosen card to its parent (the pre-game scene).
#include "Engine/Frame/Fr.h"

u32 CharCreatePvpPvmProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    UI_PLAY_TYPE_TITLE = 1,
    UI_PLAY_TYPE_CARDS = 2,
    UI_PLAY_TYPE_BACK = 3,
    UI_PLAY_TYPE_NEXT = 4,
};
// Notifications: 6 back (the dialog is hidden by then), 7 with the card.
enum : u32 { UI_PLAY_TYPE_NOTE_BACK = 6, UI_PLAY_TYPE_NOTE_CHOSEN = 7 };
constexpr const char16_t* UI_PLAY_TYPE_FORM = u"CharCreate-PvpPvm";
constexpr u32 UI_PLAY_TYPE_CLICK_SOUND = 175328;
struct UiPlayTypeCard {
    u32 art;      // archive file
    u32 caption;  // text id
};
constexpr UiPlayTypeCard UI_PLAY_TYPE_CARDS_SHOWN[2] = {{164471, 380}, {164473, 382}};
