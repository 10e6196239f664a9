#pragma once
// Fixed keyword sets recognised case-insensitively (A-Z), as a whole string
// or at the start of a text being scanned.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct TokenPair {
    const char16_t* token;  // not copied: must outlive the table
    i32 value;
};

struct TokenSlot {
    const char16_t* token;  // null in an empty slot
    i32 value;
    u32 hash;
    u32 length;
};

struct TokenTable {
    TArray<TokenSlot> slots;
    u32 minLength;  // only this many leading characters are hashed
    u32 mask;
};

// count > 0 and no empty keyword; keywords go in in list order.
void TokenTableInit(TokenTable* table, u32 count, const TokenPair* pairs);
// 1 when the whole string is a keyword; *value is its value or -1.
int TokenTableFind(const TokenTable* table, const char16_t* string, i32* value);
// 1 when the text at the cursor begins with a keyword (the first inserted of
// those sharing the hashed prefix): the cursor moves past it. Else 0, -1 and
// the cursor unchanged.
int TokenTableMatch(const TokenTable* table, const char16_t** cursor, i32* value);
