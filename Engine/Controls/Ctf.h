#pragma once
// The text services framework mode of the input-method layer: the program's
// text store over a copy of the focused edit box's text, and the sinks that
// turn compositions, candidate lists, readings and the open state into the
// same records as the classic mode.
#include "Base/rtl/Types.h"
#include "Platform/PlatWindow.h"

// Every failed step's diagnostic and the store's refusals go here; the
// default prints nothing.
using CtfTraceHook = void (*)(const char* text);
void CtfSetTraceHook(CtfTraceHook hook);

// 1 when the framework started; 0 (and nothing held) when a step failed.
u32 CtfStart();
// 1 when the window's document is ready.
u32 CtfAttachWindow(PlatWnd wnd);
void CtfStop();
u32 CtfIsStarted();

// Commands 1 and 0: the game's document gets or loses the focus.
void CtfSetFocus();
void CtfKillFocus();
// The game window got the keyboard focus: the document that should have it.
void CtfOnWindowFocus();
// The edit box's text (count with the terminator), selection and caret.
void CtfSetText(const char16_t* text, u32 count);
u32 CtfSetSelection(u32 cursor, u32 a, u32 b);
void CtfSetCaretRect(i32 left, i32 top, i32 right, i32 bottom);
// Commands 3, 2, and 5 or 6.
void CtfSelectCandidate(u32 index);
void CtfCloseCandidates();
void CtfEndComposition();
// While the window is inactive the services show their own windows.
void CtfSetShowOwnUi(bool show);

// The message pump and the keystroke manager: 1 when the key was eaten.
bool CtfPeekMessage(PlatMsg* out, u32 remove);
bool CtfGetMessage(PlatMsg* out);
u32 CtfKeyDown(const PlatMsg& msg);
u32 CtfKeyUp(const PlatMsg& msg);
