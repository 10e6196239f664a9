#pragma once
// Keyboard: focus, the modal stack, hotkeys, character hooks, the key
// binding table and the delivery of keys, characters and input-method text.
#include "Engine/Frame/Fr.h"

// Payload of key events 20 and 21 and of character events 3 and 13 (whose
// first word holds the character in its low 16 bits).
struct FrKeyEvent {
    u32 key;
    u32 repeat;  // 0x4000: the key was already down
    u32 modifiers;
};
static_assert(sizeof(FrKeyEvent) == 12);

constexpr u32 FR_KEY_COUNT = 117;
constexpr u32 FR_KEY_NONE = 117;  // no command

enum FrHotkeyFlag : u32 {
    FR_HOTKEY_PRIORITY = 0x01,
    FR_HOTKEY_ALT = 0x02,
    FR_HOTKEY_ANY_MODIFIERS = 0x04,
    FR_HOTKEY_CTRL = 0x08,
    FR_HOTKEY_REPEAT = 0x10,
    FR_HOTKEY_SHIFT = 0x20,
    FR_HOTKEY_STORED = 0x40,
};

// wparam of messages 16 and 18, 21 and 23.
struct FrImeTextMsg {
    u32 header[8];
    const void* data;
};
struct FrImeListMsg {
    u32 header[4];
    const void* data;
};
struct FrImeStringMsg {
    u32 header[5];
    const char16_t* text;
    u32 length;  // UTF-16 units
    const void* second;  // null without one
    u32 secondWord;
};

void FrFrameSetFocus(FrHandle frame);
FrHandle FrGetFocusFrame();
u32 FrFrameAddHotkey(FrHandle frame, u32 code, u32 flags);
void FrFrameRemoveHotkey(FrHandle frame, u32 code, u32 flags);
void FrFrameClearHotkeys(FrHandle frame);
void FrFrameAddCharHook(FrHandle frame, u32 flags);
void FrFrameRemoveCharHook(FrHandle frame);
void FrKeySetBindings(u32 count, const u32* table);
void FrKeyGetBindings(u32 count, u32* table);
u32 FrKeyFindKeyForAction(u32 command, u32* position, u32* key);
// Whether the key (0 to 116) is held now, by the keyboard's own state.
bool FrKeyIsDown(u32 key);

void FrOnKeyDown(const FrKeyEvent* e);
void FrOnKeyUp(const FrKeyEvent* e);
// Any of the events 3, 10 to 18, 20 and 21 as recorded or replayed: a
// record shorter than its header says, or a key code out of range, is
// dropped and logged.
void FrOnKeyEvent(u32 id, const void* payload, u32 size);
u32 FrKeyWindowState();
// Registrations, held keys and deliveries still alive (all frames).
u32 FrKeyRecordCount();
