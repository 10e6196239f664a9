#pragma once
// Checks of what players type: character names and tags by script, e-mail
// addresses and chat lines. Each writes a copy of the text with '#' at every
// offending character, for the edit box to highlight.
#include "Base/rtl/Types.h"

enum : u32 {
    NAME_SCRIPT_IDEO_A = 0,  // ideographs of set 0x40
    NAME_SCRIPT_IDEO_B = 1,  // ideographs of set 0x10
    NAME_SCRIPT_LATIN = 2,
    NAME_SCRIPT_JAPANESE = 3,
    NAME_SCRIPT_HANGUL = 4,
};

enum : u32 {
    NAME_TOO_LONG = 0x01,
    NAME_TOO_SHORT = 0x02,
    NAME_NO_SCRIPT_CHAR = 0x04,  // or empty (not Latin)
    NAME_ONE_WORD = 0x08,        // Latin; or empty
    NAME_BAD_CHAR = 0x10,
    NAME_DIGITS = 0x20,
    NAME_SPACE = 0x40,
};

// Tidies a typed player name in place: words separated by single spaces,
// each capitalised. 27 when fewer than 2 letters remain, else 0.
u32 GmNameNormalize(char16_t* name);

// Kinds 0, 1 and 2. `out` receives at most bufSize - 1 characters and a
// terminator; `left` the characters still allowed.
void GmNameCheckName(char16_t* out, const char16_t* name, u32 bufSize, u32 script, u32* result,
                     u32* left);
void GmNameCheckLongName(char16_t* out, const char16_t* name, u32 bufSize, u32 script,
                         u32* result, u32* left);
void GmNameCheckTag(char16_t* out, const char16_t* name, u32 bufSize, u32 script, u32* result,
                    u32* left);

u32 GmNameRules(u32 script);  // the rule word of kinds 0 and 1
// The length limits of a kind (0 to 2) in a script (0 to 4).
void GmNameLimits(u32 kind, u32 script, u32* min, u32* max);
const u32* GmNameRegionScripts(i32 region, u32* count);
u32 GmNameRegionMainScript(i32 region);

enum : u32 {
    EMAIL_NO_DOT = 2,   // "*@*" instead of "*@*.*"
    EMAIL_EXTRA = 4,    // ';' and '\' ('\' as '@') allowed
};
// 0 valid, 27 malformed, 28 a character not allowed, 30 longer than the buffer.
u32 GmEmailCheck(char16_t* out, const char16_t* text, u32 bufSize, u32 flags);
u32 GmEmailCharAllowed(char16_t c, u32 flags);

enum : u32 {
    CHAT_CUT = 0x01,
    CHAT_CONTROL = 0x02,
    CHAT_NOT_IN_SET = 0x08,
};
// 138 when something is wrong (bits in `result`), else 0.
u32 GmChatTextCheck(char16_t* out, const char16_t* text, u32 bufSize, u32 set, bool unrestricted,
                    u32* result);
