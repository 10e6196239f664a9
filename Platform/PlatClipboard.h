#pragma once
// Text clipboard. For now an in-process store: what is set here is what a later get
// returns; nothing reaches other programs.
#include <string>

// Replaces the clipboard's text; false when the clipboard cannot be opened.
bool PlatClipboardSetText(const char16_t* text);
// The clipboard's text, empty when it holds none or cannot be opened.
std::u16string PlatClipboardGetText();
