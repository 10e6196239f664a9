#pragma once
// Coded strings: zero-terminated 16-bit word sequences naming strings of the
// language files by id, with typed arguments. They also travel in server
// messages, so the word layout is fixed.
#include <initializer_list>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

using TextId = u32;
using TextWord = u16;

enum : TextWord {
    TEXT_WORD_TERMINATOR = 0,
    TERM_INTERMEDIATE = 1,
    TEXT_WORD_SEPARATOR = 2,
    CONCAT_LITERAL = 3,
    STRING_CHAR_FIRST = 10,
    WORD_VALUE_BASE = 0x100,
    WORD_BIT_MORE = 0x8000,
};
constexpr u32 WORD_VALUE_RANGE = 0x7F00;

// Argument codes: 1-6 numbers, 7-9 literal text, 10-12 nested coded strings,
// 13-15 player numbers (turned into names by TextResolveIdArgs).
constexpr u32 TEXT_ARG_NUM_FIRST = 1;
constexpr u32 TEXT_ARG_STR_FIRST = 7;
constexpr u32 TEXT_ARG_CODED_FIRST = 10;
constexpr u32 TEXT_ARG_PLAYER_FIRST = 13;
constexpr u32 TEXT_ARG_LAST = 15;

inline bool TextIsParamWord(u32 w) {
    return w >= WORD_VALUE_BASE + 1 && w <= WORD_VALUE_BASE + TEXT_ARG_LAST;
}
inline bool TextIsNumericCode(u32 code) {
    return (code >= 1 && code <= 6) || (code >= 13 && code <= 15);
}
inline bool TextIsLiteralCode(u32 code) {
    return code >= 7 && code <= 9;
}
inline bool TextIsSegmentCode(u32 code) {
    return code >= 10 && code <= 12;
}

// One argument pair. A list of them may end early at a code 0.
struct TextArg {
    u32 code;
    u32 number;
    const char16_t* literal;
    const TextWord* coded;
};
inline TextArg TextArgNum(u32 code, u32 value) {
    return {code, value, nullptr, nullptr};
}
inline TextArg TextArgStr(u32 code, const char16_t* text) {
    return {code, 0, text, nullptr};
}
inline TextArg TextArgCoded(u32 code, const TextWord* coded) {
    return {code, 0, nullptr, coded};
}
using TextArgs = std::initializer_list<TextArg>;

// Value words of `value`, most significant first; returns the count (1..5).
u32 TextWriteValue(u64 value, TextWord out[5]);

// Results live in per-thread buffers until the next TextBuffersRecycle.
const TextWord* TextEncodeId(TextId id);
const TextWord* TextEncodeIdArgs(TextId id, TextArgs args);
// `encoded`: the id's value words, optionally followed by a key's.
const TextWord* TextEncodeCodedIdArgs(const TextWord* encoded, TextArgs args);
const TextWord* TextAppendId(const TextWord* coded, TextId id);
const TextWord* TextAppendIdArgs(const TextWord* coded, TextId id, TextArgs args);
const TextWord* TextConcat(const TextWord* a, const TextWord* b);
// `coded` (a server's, say) with the arguments added to its last segment;
// null when `coded` is not a valid coded string or takes no arguments there
// (it ends in a literal).
const TextWord* TextAddArgs(const TextWord* coded, TextArgs args);

// Into a caller's array.
const TextWord* TextBufEncodeId(TArray<TextWord>* buf, TextId id);
const TextWord* TextBufEncodeIdArgs(TArray<TextWord>* buf, TextId id, TextArgs args);
const TextWord* TextBufAppendId(TArray<TextWord>* buf, TextId id);
const TextWord* TextBufAppendIdArgs(TArray<TextWord>* buf, TextId id, TextArgs args);
const TextWord* TextBufAppendCoded(TArray<TextWord>* buf, const TextWord* coded);

// Returns the name of player `value` as a coded string, or null.
using TextResolveFn = const TextWord* (*)(u32 value, void* param);
// Codes in [first, last] (at most three, numeric) become nested strings
// 10.. or empty literals 7..; an invalid result becomes id 0.
const TextWord* TextResolveIdArgs(const TextWord* coded, u32 first, u32 last, TextResolveFn fn,
                                  void* param);

// One past the terminator, or null when not strict and the words break the
// grammar. Strict failures log a dump and end the process.
const TextWord* TextValidateCoded(const TextWord* start, const TextWord* end, bool strict);
// 1 when the first word is a value word and the whole string validates.
u32 TextIsValidCoded(const TextWord* coded);
u32 TextCodedLen(const TextWord* coded);  // words before the terminator

void TextBuffersRecycle();
u32 TextBuffersFreeCount();
u32 TextBuffersHandedOut();

// Bit i of bits[i / 32] set: string i is enciphered. Registering again is
// allowed only with the same count.
void TextSetEncryptedIds(u32 count, const u32* bits);
u32 TextGetLanguage();
void TextSetLanguage(u32 language);
void TextSetPlayerGender(u32 female);
u32 TextGetPlayerGender();

// Registers the per-thread text context with the context slots; call once
// at start-up before contexts are created.
void TextRegisterSlot();
