/*
 * Does the engine's string and memory work on plain zero-ended bytes, without locale. The four
 * text comparisons share one loop and differ only in the limit and the folding passed to it;
 * search and joining build on the comparison and length routines. Only duplication allocates.
 */
#include "Sound/Engine/src/SndLibString.h"

#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"

namespace {

// At most n characters of a and b, compared after `fold`.
template <class Fold>
int Compare(const char* a, const char* b, size_t n, Fold fold) {
    // The bytes are widened as unsigned, so 0xE9 against 'z' gives 233 - 122 = 111 and not a
    // negative number. The end test follows the difference test: reaching it with 0 means both
    // texts end here.
    for (size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(fold(a[i]));
        const int cb = static_cast<unsigned char>(fold(b[i]));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            break;
    }
    return 0;
}

char Same(char c) {
    return c;
}

}  // namespace

size_t SndLibStrLen(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

char* SndLibStrCopy(char* dest, const char* src) {
    // The + 1 takes the terminator along; memcpy needs the two areas not to overlap.
    std::memcpy(dest, src, SndLibStrLen(src) + 1);
    return dest;
}

char* SndLibStrCopyN(char* dest, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dest[i] = src[i];
        if (src[i] == 0)
            break;
    }
    return dest;
}

char* SndLibStrCat(char* dest, const char* src) {
    SndLibStrCopy(dest + SndLibStrLen(dest), src);
    return dest;
}

char* SndLibStrCatN(char* dest, const char* src, size_t n) {
    if (n == 0)
        return dest;
    char* end = dest + SndLibStrLen(dest);
    size_t i = 0;
    // The count is tested before the character, so src needs no terminator within n. Room for n +
    // 1 bytes after the old end is enough.
    for (; i < n && src[i]; ++i)
        end[i] = src[i];
    end[i] = 0;
    return dest;
}

char SndLibToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int SndLibStrCmp(const char* a, const char* b) {
    return Compare(a, b, SIZE_MAX, Same);
}

int SndLibStrCmpN(const char* a, const char* b, size_t n) {
    return Compare(a, b, n, Same);
}

int SndLibStrICmp(const char* a, const char* b) {
    return Compare(a, b, SIZE_MAX, SndLibToLower);
}

int SndLibStrICmpN(const char* a, const char* b, size_t n) {
    return Compare(a, b, n, SndLibToLower);
}

const char* SndLibStrStr(const char* haystack, const char* needle) {
    const size_t n = SndLibStrLen(needle);
    for (const char* h = haystack;; ++h) {
        // Tested before the end check, which lets an empty needle match even an empty haystack.
        if (SndLibStrCmpN(h, needle, n) == 0)
            return h;
        if (*h == 0)
            return nullptr;
    }
}

int SndLibMemCompare(const void* a, const void* b, size_t n) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return pa[i] - pb[i];
    return 0;
}

void* SndLibMemMove(void* dest, const void* src, size_t n) {
    // A zero count does not reach memmove, so the pointers do not matter then.
    return n ? std::memmove(dest, src, n) : dest;
}

char* SndLibStrDup(const char* s) {
    const size_t n = SndLibStrLen(s) + 1;
    char* copy = static_cast<char*>(SndLibMemAlloc(n, __FILE__, __LINE__));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

const char* SndLibSkipSpaces(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n')
        ++s;
    return s;
}
