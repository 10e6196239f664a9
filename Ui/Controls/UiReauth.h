#pragma once
// A message and a button that opens the re-authentication dialog of the
// pre-game screens; the button stays disabled while that dialog is up.
#include "Engine/Frame/Fr.h"

enum UiReauthChild : u32 {
    UI_REAUTH_BUTTON = 0,
    UI_REAUTH_TEXT = 1,
    UI_REAUTH_HOST = 2,
};
constexpr u32 UI_REAUTH_BUTTON_TEXT = 485;
constexpr u32 UI_REAUTH_MESSAGE_TEXT = 484;
// What the host reports when the dialog was left without signing in again.
constexpr u32 UI_REAUTH_HOST_CANCELLED = 6;

u32 UiReauthProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The pre-game screens' host of the dialog, made as a child of the panel;
// it raises notification 6 or 7 to the panel and destroys itself. Until
// those screens install theirs (null restores this) no host is made, and
// the button comes back at once.
using UiReauthHostFn = FrHandle (*)(FrHandle parent, u32 childId);
void UiReauthSetHostCreator(UiReauthHostFn fn);
