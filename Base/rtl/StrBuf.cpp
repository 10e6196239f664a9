/*
 * Appends formatted text to growable strings and fills empty ones from tokens or the clipboard,
 * with the terminator kept inside the count. Formatting retries with more room until the engine's
 * full length fits, while token reading measures first and then reads into an array of the exact
 * size.
 */
#include "Base/rtl/StrBuf.h"

#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/StrInternal.h"
#include "Platform/PlatClipboard.h"

namespace {

template <class C>
u64 VFormat(C* buffer, u32 n, const C* format, va_list args) {
    if constexpr (sizeof(C) == 1)
        return StrVFormatA(buffer, n, format, args);
    else
        return StrVFormatW(buffer, n, format, args);
}

template <class C>
u32 BufVPrintf(TArray<C>* str, const C* format, va_list args) {
    // The old terminator goes, so that the new text starts in its place.
    if (str->Count() && str->Last() == 0)
        str->Truncate(str->Count() - 1);
    u32 base = str->Count();
    u64 room = 128;
    u64 len;
    for (;;) {
        ASSERT(room <= MEM_MAX_SIZE / sizeof(C) - base);
        str->Reserve(static_cast<u32>(room));
        // A pass uses up the arguments it reads, so each try needs its own copy.
        va_list copy;
        va_copy(copy, args);
        len = VFormat(str->Ptr() + base, static_cast<u32>(room), format, copy);
        va_end(copy);
        // A length equal to room is retried too, as the terminator needs a place. A text of 300
        // fails at 128, then gets the larger of 301 and 256.
        if (len < room)
            break;
        // The engine reports the full length: one more pass always fits.
        room = len + 1 > 2 * room ? len + 1 : 2 * room;
    }
    str->SetCount(base + static_cast<u32>(len) + 1);
    ASSERT(str->Last() == 0);
    return static_cast<u32>(len);
}

}  // namespace

u32 StrBufVPrintfA(TArray<char>* str, const char* format, va_list args) {
    return BufVPrintf(str, format, args);
}

u32 StrBufPrintfA(TArray<char>* str, const char* format, ...) {
    va_list args;
    va_start(args, format);
    u32 len = BufVPrintf(str, format, args);
    va_end(args);
    return len;
}

u32 StrBufPrintfW(TArray<char16_t>* str, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    u32 len = BufVPrintf(str, format, args);
    va_end(args);
    return len;
}

bool StrTokenArrayW(const char16_t** cursor, TArray<char16_t>* out, const char16_t* delimiters) {
    ASSERT(out->Count() == 0);
    bool found;
    // Measuring moves only this copy, so the second read starts from the same place.
    const char16_t* probe = *cursor;
    u32 len = StrTokenReadW(&probe, nullptr, 0, delimiters, &found);
    ASSERT(len < MEM_MAX_SIZE / sizeof(char16_t));
    out->SetCount(len + 1);
    u32 read = StrTokenReadW(cursor, out->Ptr(), len + 1, delimiters, &found);
    ASSERT(read == len);
    return found;
}

u32 StrClipboardGetW(TArray<char16_t>* out, u32 n) {
    ASSERT(n != 0);
    ASSERT(out->Count() == 0);
    std::u16string text = PlatClipboardGetText();
    u32 len = text.size() < n - 1 ? static_cast<u32>(text.size()) : n - 1;
    out->SetCount(len + 1);
    for (u32 i = 0; i < len; ++i)
        (*out)[i] = text[i];
    (*out)[len] = 0;
    return len + 1;
}

int StrClipboardSetW(const char16_t* text) {
    return PlatClipboardSetText(text) ? 1 : 0;
}
