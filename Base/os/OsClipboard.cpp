/*
 * Copies text between the platform's clipboard and the caller, cutting what is too long and ending
 * it with a zero.
 */
#include "Base/os/OsClipboard.h"

#include <string>

#include "Base/rtl/Assert.h"
#include "Platform/PlatClipboard.h"

u32 OsClipboardGetText(u32 maxChars, TArray<char16_t>* out) {
    if (maxChars == 0)
        AssertFatal("maxChars", "OsClipboard", 19);
    if (out->Count() != 0)
        AssertFatal("!out->Count()", "OsClipboard", 21);
    const std::u16string text = PlatClipboardGetText();
    // With maxChars 5, "abcdef" gives four characters and returns 5. A maxChars of 0 would wrap
    // here, hence the assertion above.
    const u32 n = text.size() < maxChars - 1 ? static_cast<u32>(text.size()) : maxChars - 1;
    out->SetCount(n + 1);
    for (u32 i = 0; i < n; ++i)
        (*out)[i] = text[i];
    (*out)[n] = 0;
    return n + 1;
}

u32 OsClipboardSetText(const char16_t* text) {
    return PlatClipboardSetText(text ? text : u"") ? 1 : 0;
}
