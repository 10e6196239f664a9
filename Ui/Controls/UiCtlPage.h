#pragma once
// Skins of pages and views: the page control, its page backgrounds, the
// scroll view and the message box.
#include "Engine/Frame/Fr.h"

u32 UiCtlPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlPageBackProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiDlgMsgProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
