#pragma once
// The grammatical fix-ups: the last step of a decode turns a text of literal
// items with bracketed tags into display text in the given language.
#include "Base/rtl/Array.h"
#include "Text/ConstTables.h"

struct TextFixupToken {
    u32 start, end;  // end inclusive
    u32 kind;        // 0 tag, 1 markup, 2 word, 3 separator
    const TextFixupTag* entry;
};

// `in` holds `length` units (literal-item words 1 and 3 included); `out`
// receives the display text and its terminator. `tokens` is empty before
// and after.
void TextFixupPass(const char16_t* in, u32 length, u32 language, u32 female,
                   TArray<TextFixupToken>* tokens, TArray<char16_t>* out);
