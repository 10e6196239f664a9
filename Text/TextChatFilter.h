#pragma once
// The chat filter: masks listed words in a received chat line with '-'.
#include "Base/rtl/Types.h"

// The canonical form matched against the word list: one unit per input
// unit, terminated by 0. `out` holds as many units as `text` plus one.
void ConstFilterChatFold(char16_t* out, const char16_t* text);
char16_t ConstFilterChatFoldUnit(char16_t c);

// Filters `text` in place at level 1-3; 0 or above 3 leaves it unchanged.
// Allocates nothing once a thread has seen its longest line.
void ConstFilterChatApply(char16_t* text, u32 level);
