/*
 * Builds and splits paths as whole strings, then copies the result out through Store, which alone
 * writes to the destination. Since inputs are copied into strings first, source and destination
 * may be the same buffer. DirLength and ExtOffset decide where a path is cut, and the public
 * functions combine those cuts.
 */
#include "Base/rtl/Path.h"

#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/TextDecode.h"
#include "Platform/PlatPath.h"

namespace {

bool IsSep(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool Store(char16_t* dst, u32 n, const std::u16string& s) {
    ASSERT(dst && n);
    // The terminator needs a place too, so n = 4 holds at most three characters.
    if (s.size() >= n) {
        dst[0] = 0;
        return false;
    }
    s.copy(dst, s.size());
    dst[s.size()] = 0;
    return true;
}

// Length of the directory part, separator included.
size_t DirLength(const std::u16string& s) {
    size_t i = s.size();
    while (i > 0 && !IsSep(s[i - 1]))
        --i;
    return i;
}

// Offset of the extension's dot within the name part, or npos.
size_t ExtOffset(const std::u16string& s) {
    size_t dot = s.rfind(u'.');
    // A dot inside a directory name does not count: in "a.b/c" the dot is at 1 but the name starts
    // at 4. A leading dot does count, so ".cfg" is all extension.
    return dot != std::u16string::npos && dot >= DirLength(s) ? dot : std::u16string::npos;
}

std::u16string WithExt(std::u16string s, const char16_t* extension) {
    // The extension may come with or without its dot; an empty one adds nothing, so setting it
    // just strips the old one.
    if (extension[0] && extension[0] != u'.')
        s += u'.';
    return s + extension;
}

}  // namespace

bool PathGetExeDir(char16_t* dst, u32 n) {
    std::string path = PlatGetExePath();
    std::u16string exe = TextBytesToWide(path.data(), path.size());
    return Store(dst, n, exe.substr(0, DirLength(exe)));
}

bool PathJoin(char16_t* dst, u32 n, const char16_t* directory, const char16_t* name) {
    ASSERT(dst && n && directory && name);
    std::u16string dir = directory, tail = name;  // copies: either may be dst
    if (IsSep(tail.empty() ? 0 : tail[0]) || dir.empty())
        return Store(dst, n, tail);  // a rooted name stands alone
    if (!IsSep(dir.back()))
        dir += u'/';
    return Store(dst, n, dir + tail);
}

bool PathGetDir(char16_t* dst, const char16_t* source, u32 n) {
    ASSERT(dst && n && source);
    std::u16string s = source;
    return Store(dst, n, s.substr(0, DirLength(s)));
}

bool PathRemoveExt(char16_t* dst, const char16_t* source, u32 n) {
    ASSERT(dst && n && source);
    std::u16string s = source;
    // npos as a length means the whole string, so a name without an extension passes through
    // unchanged.
    return Store(dst, n, s.substr(0, ExtOffset(s)));
}

bool PathSetExt(char16_t* dst, const char16_t* source, const char16_t* extension, u32 n) {
    ASSERT(dst && n && source && extension && dst != extension);
    std::u16string s = source;
    return Store(dst, n, WithExt(s.substr(0, ExtOffset(s)), extension));
}

bool PathSetDefaultExt(char16_t* dst, const char16_t* source, const char16_t* extension, u32 n) {
    ASSERT(dst && n && source && extension && dst != extension);
    std::u16string s = source;
    return Store(dst, n, ExtOffset(s) == std::u16string::npos ? WithExt(s, extension) : s);
}
