#pragma once
// The chat filter: masks unwanted words in chat text before it is shown,
// with the compiled filter of the game data (levels 1 to 3) and the word
// list of section "ChatFilter" of the message of the day (every level but
// 0), which is read once, after the login server has delivered it.
#include "Base/rtl/Types.h"

constexpr u32 CT_FILTER_MOTD_FILE = 10;

// Masks in place with '-'; the length never changes. Only the first
// occurrence of each listed word is masked (A-Z match either case).
void CtFilterText(char16_t* text, u32 level);

// The word list: true once read (or found unreadable), and its words one
// after another, each terminated, ending with an empty word.
bool CtFilterIsLoaded();
const char16_t* CtFilterWords();
// Forgets the list; the next filtering reads it again.
void CtFilterUnload();
