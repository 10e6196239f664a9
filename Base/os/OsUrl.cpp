/*
 * Turns entry numbers into web addresses and hands addresses to the desktop's opener. OsUrlFormat
 * looks the entry up in kEntries, builds the address by the entry's kind, and Store cuts it to the
 * caller's buffer. OsUrlSearch escapes a text and passes it through the wiki entry, and OsUrlOpen
 * sends a finished address to OsShellOpen, which checks its form before starting anything. The
 * language is shared state that has to be set before entries depending on it are built.
 */
#include "Base/os/OsUrl.h"

#include <atomic>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatOpener.h"

namespace {

// Sites of the product and its partners.
constexpr const char* kProductSite = "https://www.tolvanir.example";
constexpr const char* kWikiSite = "https://wiki.tolvanir.example";
constexpr const char* kStoreSite = "https://store.tolvanir.example";
constexpr const char* kAccountPortal = "https://account.tolvanir.example";
constexpr const char* kPublisherHelp = "https://help.publisher.example";
constexpr const char* kPublisherSecure = "https://secure.publisher.example";
constexpr const char* kJapanAccount = "https://account.tolvanir-jp.example";
constexpr const char* kQuorixAccount = "https://account.quorix.example";
constexpr const char* kSiblingSite = "https://www.sibling.example";

// Lies outside the language numbers, so a language that was never set can be told from English,
// which is 0.
constexpr u32 kLanguageUnset = 0xFFFFFFFFu;
std::atomic<u32> s_language{kLanguageUnset};
std::atomic<OsLaunchFn> s_launch{nullptr};

// Indexed by the language number, so the order is fixed. OsUrlSetLanguage keeps the index within
// the table.
const char* const kLanguageCodes[] = {"en", "kr", "fr", "de", "it", "es",
                                      "cht", "chs", "jpn", "pl", "ru"};

// The kind decides how OsUrlFormat reads the rest: 0 and 5 a news page id, 1 a path on site, 2 a
// support page with a language suffix, 3 the wiki, 4 the account help page.
struct Entry {
    u32 kind;
    const char* text;  // for kind 1 a path on site, or a complete address when site is null
    const char* site;
};

// The entry number is the index, so rows must keep their places, with the empty row 0 as filler.
// OS_URL_ACCOUNT_HELP and OS_URL_WIKI rely on kinds 4 and 3 standing at 18 and 20. A row left out
// at the end would be zero-filled: kind 0 with a null text.
const Entry kEntries[OS_URL_ENTRIES + 1] = {
    {},
    {2, "3d-init-failure", nullptr},
    {2, "unsupported-hardware", nullptr},
    {2, "fan-site-listing", nullptr},
    {2, "game-home", nullptr},
    {2, "game-manuals", nullptr},
    {2, "graphics-driver-failure", nullptr},
    {2, "hardware-failure", nullptr},
    {2, "networknews", nullptr},
    {2, "new-player-faq", nullptr},
    {1, "/", kAccountPortal},
    {1, "/ResetPassword", kAccountPortal},
    {1, "/Account/ChangePassword/", kAccountPortal},
    {2, "blocked-region", nullptr},
    {2, "gold-buying", nullptr},
    {2, "log-in-security", nullptr},
    {2, "open-proxy", nullptr},
    {2, "support", nullptr},
    {4, nullptr, nullptr},
    {2, "update-notes", nullptr},
    {3, nullptr, nullptr},
    {0, "2", nullptr},
    {0, "4", nullptr},
    {0, "5", nullptr},
    {0, "1", nullptr},
    {0, "3", nullptr},
    {1, "/support/account_create-chs.html", kProductSite},
    {1, "/support/account_create-jpn.html", kProductSite},
    {1, "/support/account_create-kr.html", kProductSite},
    {1, "/", kStoreSite},
    {1, "/support/account_create-cht.html", kProductSite},
    {1, "/support/account_edit-chs.html", kProductSite},
    {1, "/support/account_edit-jpn.html", kProductSite},
    {1, "/cgi-bin/accountManagement.pl", kPublisherSecure},
    {1, "/account/edit", kQuorixAccount},
    {1, "/support/account_edit-cht.html", kProductSite},
    {1, "/support/account_edit_password-cht.html", kProductSite},
    {1, "/login", kPublisherSecure},
    {1, "/", kSiblingSite},
    {5, "6", nullptr},
    {5, "11", nullptr},
    {5, "12", nullptr},
    {5, "13", nullptr},
    {5, "14", nullptr},
    {5, "15", nullptr},
    {5, "16", nullptr},
    {5, "17", nullptr},
    {5, "18", nullptr},
    {1, "/", kStoreSite},
    {5, "20", nullptr},
    {5, "21", nullptr},
    {5, "23", nullptr},
};

// Fatal while no language is set, which is what makes a localised address depend on
// OsUrlSetLanguage.
const char* LanguageCode() {
    const u32 language = s_language.load();
    if (language == kLanguageUnset)
        AssertFatal("s_language != LANGUAGE_UNSET", "OsUrl", 322);
    return kLanguageCodes[language];
}

// Languages 2 to 5 have an article of their own and Japanese a different site; the others, Korean
// and Chinese included, share the default article.
std::string AccountHelp() {
    const u32 language = s_language.load();
    LanguageCode();  // checks that it is set
    const char* faq = "4401";
    switch (language) {
    case 2: faq = "5215"; break;
    case 3: faq = "2536"; break;
    case 4: faq = "2482"; break;
    case 5: faq = "5235"; break;
    case 8: return std::string(kJapanAccount) + "/password/forgot";
    default: break;
    }
    return std::string(kPublisherHelp) + "/app/answers/detail?p_faqid=" + faq;
}

// Cut to size - 1 bytes without leaving half an escape behind.
void Store(const std::string& url, u32 size, char* out) {
    size_t n = url.size();
    // size must not be 0, or size - 1 would wrap; OsUrlFormat checks this before calling.
    if (n > size - 1) {
        n = size - 1;
        // An escape is three bytes, so a cut one shows its '%' in the last two places. Cutting
        // "a%20b" for size 4 first leaves "a%2", then "a".
        for (size_t back = 1; back <= 2 && back <= n; ++back)
            if (url[n - back] == '%')
                n -= back;
    }
    std::memcpy(out, url.data(), n);
    out[n] = 0;
}

bool IsWebAddress(const char* text) {
    size_t skip;
    if (StrCmpIA(text, "http://", 7) == 0)
        skip = 7;
    else if (StrCmpIA(text, "https://", 8) == 0)
        skip = 8;
    else
        return false;
    if (!text[skip] || text[skip] == '/')
        return false;  // no host
    // Blanks and control bytes are refused anywhere in the text. Bytes from 0x80 up pass, so UTF-8
    // addresses are accepted.
    for (const char* p = text; *p; ++p)
        if (u8(*p) <= 0x20 || u8(*p) == 0x7F)
            return false;
    return true;
}

}  // namespace

void OsUrlSetLanguage(u32 type) {
    s_language.store(type <= 10 ? type : 0);
}

void OsUrlFormat(u32 entry, const char* argument, u32 size, char* out) {
    if (size == 0 || !out)
        AssertFatal("size && out", "OsUrl", __LINE__);
    if (entry == 0)
        AssertFatal("entry", "OsUrl", 393);
    if (entry > OS_URL_ENTRIES)
        AssertFatal("entry <= URL_ENTRIES", "OsUrl", 394);
    const Entry& e = kEntries[entry];
    const bool hasArg = argument && *argument;
    // Kind 3 puts the argument into its address; kind 4 lets one through but builds the same
    // address with or without it.
    if (hasArg && e.kind != 3 && e.kind != 4)
        AssertFatal("!argument || !*argument", "OsUrl", __LINE__);
    std::string url;
    switch (e.kind) {
    // Both kinds build the same form: entry 21 in French ends in "id=2&lang=fr".
    case 0:
    case 5:
        url = std::string(kProductSite) + "/herald/default.php?id=" + e.text + "&lang=" + LanguageCode();
        break;
    // Kinds 1 and 3 do not ask for the language, so they work before it is set.
    case 1:
        url = std::string(e.site) + e.text;
        break;
    case 2: {
        const char* code = LanguageCode();
        url = std::string(kProductSite) + "/support/" + e.text;
        // English pages carry no suffix: entry 17 is "support.html" in English and
        // "support-de.html" in German.
        if (std::strcmp(code, "en") != 0)
            url += std::string("-") + code;
        url += ".html";
        break;
    }
    case 3:
        // The argument is appended as it stands, so the caller must have escaped it already.
        url = std::string(kWikiSite) + "/wiki/" + (hasArg ? argument : "Main_Page");
        break;
    case 4:
        url = AccountHelp();
        break;
    }
    Store(url, size, out);
}

void OsUrlGet(u32 entry, u32 size, char* out) {
    OsUrlFormat(entry, nullptr, size, out);
}

u32 OsUrlEncode(const char* text, u32 size, char* out) {
    ASSERT(text && out && size);
    static const char kHex[] = "0123456789ABCDEF";
    u32 n = 0;
    for (const u8* p = reinterpret_cast<const u8*>(text); *p;) {
        // One whole UTF-8 character at a time, so no escape and no
        // character is left half written.
        u32 len = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC0 ? 2 : 1;
        // A lead byte without its continuation bytes is shortened to what is there, and stray
        // bytes are escaped singly. The terminator also fails the test, so the scan stays inside
        // the text: C3 at the very end gives "%C3".
        for (u32 i = 1; i < len; ++i)
            if ((p[i] & 0xC0) != 0x80) {
                len = i;
                break;
            }
        // Room for four bytes of three characters each, the longest case.
        char buf[12];
        u32 m = 0;
        for (u32 i = 0; i < len; ++i) {
            const u8 c = p[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
                buf[m++] = char(c);
            } else if (c == ' ') {
                buf[m++] = '+';
            } else {
                buf[m++] = '%';
                buf[m++] = kHex[c >> 4];
                buf[m++] = kHex[c & 15];
            }
        }
        // The sum is taken in 64 bits so it cannot wrap. With size 6, an 'a' followed by a
        // two-byte character stops after the 'a', because 1 + 6 is more than 5.
        if (u64(n) + m > u64(size) - 1)
            break;
        std::memcpy(out + n, buf, m);
        n += m;
        p += len;
    }
    out[n] = 0;
    return n;
}

void OsUrlSearch(const char16_t* text, u32 size, char* out) {
    if (!text || !*text)
        AssertFatal("text && *text", "OsUrl", __LINE__);
    std::string utf8 = OsWideToUtf8(text);
    constexpr u32 kArgSize = 256;
    const char prefix[] = "?search=";
    char argument[kArgSize];
    // Copies the prefix with its terminator, which OsUrlEncode then overwrites with the first
    // escaped character.
    std::memcpy(argument, prefix, sizeof(prefix));
    // The prefix takes 8 of the 256 bytes, leaving room for 247 encoded characters and the
    // terminator. A longer search text is shortened at a whole character.
    OsUrlEncode(utf8.c_str(), kArgSize - (sizeof(prefix) - 1), argument + sizeof(prefix) - 1);
    OsUrlFormat(OS_URL_WIKI, argument, size, out);
}

u32 OsShellOpen(const char* address) {
    if (!address || !*address)
        AssertFatal("address && *address", "OsUrl", __LINE__);
    if (!IsWebAddress(address)) {
        LogPrintfA(1, "Refusing to open \"%s\": not a web address", address);
        return 0;
    }
    // Loaded once, so the pointer tested is also the one called, even if the hook changes
    // meanwhile.
    OsLaunchFn launch = s_launch.load();
    std::vector<std::string> argv = {PlatOpenerProgram(), address};
    bool ok = launch ? launch(argv) : PlatLaunchDetached(argv);
    if (!ok)
        LogPrintfA(1, "Could not start %s", PlatOpenerProgram());
    return ok ? 1 : 0;
}

u32 OsShellOpenW(const char16_t* address) {
    if (!address || !*address)
        AssertFatal("address && *address", "OsUrl", __LINE__);
    // The temporary string lives until the call returns, so its pointer may be passed on directly.
    return OsShellOpen(OsWideToUtf8(address).c_str());
}

u32 OsUrlOpen(u32 entry) {
    // The longest address the table yields without an argument is well below 256 bytes, so none is
    // cut here.
    char url[256];
    OsUrlGet(entry, sizeof(url), url);
    return OsShellOpen(url);
}

void OsUrlSetLauncher(OsLaunchFn launch) {
    s_launch.store(launch);
}
