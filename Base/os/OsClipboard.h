#pragma once
// Unicode text clipboard.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Appends at most maxChars - 1 characters of the clipboard's text and a
// terminator to the empty array out; returns the characters written with the
// terminator (1 when the clipboard holds no text).
u32 OsClipboardGetText(u32 maxChars, TArray<char16_t>* out);
// Replaces the clipboard's text; 0 when the clipboard could not be opened.
u32 OsClipboardSetText(const char16_t* text);
