#pragma once
// Skins of the lists: scroll bars, the list, the drop list and its popup.
#include "Engine/Frame/Fr.h"

u32 UiCtlScrollProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlDropListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlDropPopupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
