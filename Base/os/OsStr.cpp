/*
 * Converts text between UTF-16, code pages and UTF-8, and maps code pages and locale names to the
 * program's own numbers. The buffer versions cut what does not fit, terminate whenever size is not
 * 0, and do not leave half a character at the cut; the UTF-8 pair returns whole strings instead.
 * System messages, user names and computer names all pass through OsAnsiToWide.
 */
#include "Base/os/OsStr.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatCodePage.h"
#include "Platform/PlatSysInfo.h"

namespace {

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// Stops a size of -1, which arrives as 0xFFFFFFFF. A size of 0 is let through, and the callers
// return before writing.
void CheckArgs(const void* out, u32 size) {
    if (!out || size == 0xFFFFFFFFu)
        AssertFatal("out && size != (unsigned) -1", "OsStr", __LINE__);
}

}  // namespace

u32 OsWideToCodePage(char* out, const char16_t* text, u32 size, u32 codePage) {
    CheckArgs(out, size);
    if (size == 0)
        return 0;
    u32 n = 0;
    for (const char16_t* p = text; p && *p;) {
        // p[1] may be the terminator, which is no low half, so the test does not read past the
        // end.
        u32 units = IsHigh(p[0]) && IsLow(p[1]) ? 2 : 1;
        char buf[8];
        int bytes = PlatCodePageEncodeChar(codePage, p, units, buf, sizeof(buf));
        // A character the code page lacks becomes one '?', also when it was a pair.
        if (bytes < 0) {
            buf[0] = '?';
            bytes = 1;
        }
        // The last byte is kept for the terminator: with size 4 and n 2, a two-byte character
        // would make 4 > 3, so the text ends there. The 64-bit sum cannot wrap.
        if (u64(n) + u32(bytes) > u64(size) - 1)
            break;
        std::memcpy(out + n, buf, u32(bytes));
        n += u32(bytes);
        p += units;
    }
    out[n] = 0;
    return n;
}

u32 OsCodePageToWide(char16_t* out, const char* text, u32 size, u32 codePage) {
    CheckArgs(out, size);
    if (size == 0)
        return 0;
    std::u16string wide;
    if (text)
        PlatCodePageDecode(codePage, text, std::strlen(text), &wide);
    u32 n = wide.size() < size - 1 ? u32(wide.size()) : size - 1;
    // With size 3, "a" and a pair make n 2, which would end on the high half; n drops to 1.
    if (n > 0 && n < wide.size() && IsHigh(wide[n - 1]) && IsLow(wide[n]))
        --n;  // never half a pair
    std::memcpy(out, wide.data(), n * sizeof(char16_t));
    out[n] = 0;
    return n;
}

u32 OsWideToAnsi(char* out, const char16_t* text, u32 size) {
    return OsWideToCodePage(out, text, size, OS_CP_ANSI);
}

u32 OsAnsiToWide(char16_t* out, const char* text, u32 size) {
    return OsCodePageToWide(out, text, size, OS_CP_ANSI);
}

std::string OsWideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        u32 c = text[i];
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half on its own has no
        // valid UTF-8 form and becomes U+FFFD.
        if (IsHigh(char16_t(c)) && i + 1 < text.size() && IsLow(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        char enc[4];
        // enc is filled while the arguments are worked out, before append reads it.
        out.append(enc, StrUtf8EncodeChar(c, enc));
    }
    return out;
}

std::u16string OsUtf8ToWide(std::string_view text) {
    std::u16string out;
    PlatCodePageDecode(OS_CP_UTF8, text.data(), text.size(), &out);
    return out;
}

void OsFormatSystemMessage(u32 error, u32 size, char16_t* out) {
    if (size == 0 || !out)
        AssertFatal("size", "OsStr", __LINE__);
    // Only the low 16 bits count, so 0x80070005 looks up error 5.
    std::string text = PlatErrorText(int(error & 0xFFFF));
    // Keeps the message on one line; "\r\n" turns into two blanks.
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    OsAnsiToWide(out, text.c_str(), size);
}

u32 OsCodePageIdOf(u32 codePage) {
    switch (codePage) {
    case 1252: return 1;
    case 949: return 2;
    case 950: return 3;
    case 936: return 4;
    case 932: return 5;
    case 1250: return 6;
    case 1251: return 7;
    default: return 0;
    }
}

u32 OsGetCodePageId() {
    return OsCodePageIdOf(OS_CP_ANSI);
}

u32 OsLanguageFromLocale(const char* locale) {
    if (!locale)
        return 0;
    std::string s = locale;
    // "zh_TW.UTF-8" gives "zh" here and "TW" below. Only the language is lowered; the territory
    // must come in capitals to match.
    std::string lang = s.substr(0, s.find_first_of("_.@"));
    for (char& c : lang)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::string territory;
    // Without a '.' or '@' the length is a huge number, which substr limits to the end of the
    // string.
    if (size_t us = s.find('_'); us != std::string::npos)
        territory = s.substr(us + 1, s.find_first_of(".@", us) - us - 1);
    // Catalan, Basque and Galician share the number of Spanish. A language not listed, such as
    // "en", ends up as 0.
    static const struct {
        const char* code;
        u32 language;
    } kTable[] = {
        {"ko", 1}, {"fr", 2}, {"de", 3}, {"it", 4}, {"es", 5}, {"ca", 5}, {"eu", 5},
        {"gl", 5}, {"ja", 8}, {"pl", 9}, {"ru", 10},
    };
    for (const auto& e : kTable)
        if (lang == e.code)
            return e.language;
    if (lang == "zh") {
        // Sub-languages of the original system: 1 Taiwan, 2 PRC, 3 Hong Kong,
        // 4 Singapore, 5 Macau; 2 and 4 write the simplified script.
        if (territory == "CN" || territory == "SG")
            return 7;
        if (territory == "TW" || territory == "HK" || territory == "MO")
            return 6;
        return 0;  // neutral or unknown region
    }
    return 0;
}

u32 OsGetDefaultLanguage() {
    return OsLanguageFromLocale(PlatUserLocale().c_str());
}

// Unknown is -1 because 0 is a real result: "en_US.UTF-8" gives 0, and "en" without a territory
// gives -1.
i32 OsRegionFromLocale(const char* locale) {
    std::string s = locale ? locale : "";
    size_t us = s.find('_');
    if (us == std::string::npos)
        return -1;
    std::string territory = s.substr(us + 1, s.find_first_of(".@", us) - us - 1);
    if (territory == "US" || territory == "CA")
        return 0;
    if (territory == "KR")
        return 1;
    return -1;
}

i32 OsGetCountryRegion() {
    return OsRegionFromLocale(PlatUserLocale().c_str());
}

void OsGetUserName(u32 size, char16_t* out) {
    ASSERT(out && size);
    // At most 256 characters and the terminator, however large the buffer is.
    OsAnsiToWide(out, PlatUserName().c_str(), size < 257 ? size : 257);
}

void OsGetComputerName(u32 size, char16_t* out) {
    ASSERT(out && size);
    // Longer host names are cut to 15 characters even when the buffer has room.
    OsAnsiToWide(out, PlatHostName().c_str(), size < 16 ? size : 16);
}
