#pragma once
// The engine's 8-bit string routines (texts end with 0). Comparisons answer
// the difference of the first differing characters taken as unsigned bytes.
#include <cstddef>
#include <cstdint>

size_t SndLibStrLen(const char* s);
char* SndLibStrCopy(char* dest, const char* src);
// Stops after copying the terminator or n characters; no terminator is
// added when n is reached.
char* SndLibStrCopyN(char* dest, const char* src, size_t n);
char* SndLibStrCat(char* dest, const char* src);
// Appends at most n characters and terminates; n = 0 does nothing.
char* SndLibStrCatN(char* dest, const char* src, size_t n);
char SndLibToLower(char c);  // ASCII letters only
int SndLibStrCmp(const char* a, const char* b);
int SndLibStrCmpN(const char* a, const char* b, size_t n);
int SndLibStrICmp(const char* a, const char* b);
int SndLibStrICmpN(const char* a, const char* b, size_t n);
// Null when absent; the haystack itself for an empty needle.
const char* SndLibStrStr(const char* haystack, const char* needle);
int SndLibMemCompare(const void* a, const void* b, size_t n);
void* SndLibMemMove(void* dest, const void* src, size_t n);  // overlap allowed
// A copy from the engine's memory; null when memory runs out.
char* SndLibStrDup(const char* s);
// The first character that is not a space, tab or newline.
const char* SndLibSkipSpaces(const char* s);
