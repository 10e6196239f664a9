/*
 * Resolves, splits, joins and compares paths by their text, lists, creates and removes folders,
 * and keeps the program's data folder. Functions work on UTF-16 string copies, turn them into
 * UTF-8 where the platform layer takes a path, and hand results back through Store or StrCopyW.
 * Calls needing an absolute path go through FullFromCwd and FullPath, which drop "." and ".." by
 * name without looking at the disk, so links are not followed there. The data folder is the one
 * shared state: it sits behind s_dataLock, and the first value set stays.
 */
#include "Base/os/OsPath.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Base/os/OsLock.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatPath.h"
#include "Platform/PlatSysInfo.h"

namespace {

using U16 = std::u16string;

bool IsSep(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Must run before a pointer is turned into a string, since building a std::u16string from null is
// undefined.
void Need(const void* p) {
    if (!p)
        AssertFatal("argument", "OsPath", __LINE__);
}

// Copies whole or leaves empty; false when it does not fit.
bool Store(char16_t* out, u32 size, const U16& s) {
    Need(out);
    // Without room for even the terminator, out is left untouched.
    if (size == 0)
        return false;
    // size counts the terminator: "/a/b" has 4 characters and needs size 5; with 4, out becomes
    // empty.
    if (s.size() >= size) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, s.data(), s.size() * sizeof(char16_t));
    out[s.size()] = 0;
    return true;
}

// Calls fn(component) for each non-empty component. Each component is cut
// out whole: built a character at a time, path resolution was most of a text
// file poll under the sanitisers.
template <typename Fn>
void EachComponent(std::u16string_view path, Fn&& fn) {
    const size_t n = path.size();
    for (size_t i = 0; i < n;) {
        // Runs of separators count as one, so "//a///b/" gives "a" and "b". The views point into
        // path, so fn must copy what it keeps.
        while (i < n && IsSep(path[i]))
            ++i;
        const size_t start = i;
        while (i < n && !IsSep(path[i]))
            ++i;
        if (i > start)
            fn(path.substr(start, i - start));
    }
}

// Loses the leading and trailing separators, so callers that care whether the path was rooted test
// that themselves. "." and ".." stay as ordinary names here.
std::vector<U16> Components(const U16& path) {
    std::vector<U16> parts;
    EachComponent(path, [&](std::u16string_view c) { parts.emplace_back(c); });
    return parts;
}

U16 Cwd() {
    std::string cwd;
    return PlatGetCwd(&cwd) == PLAT_ERR_NONE ? OsUtf8ToWide(cwd) : U16();
}

// Appends `part`'s components to `full` ("/a/b"), resolving "." and "..";
// *count: the components `full` holds.
void AppendResolved(std::u16string_view part, U16* full, size_t* count) {
    EachComponent(part, [&](std::u16string_view c) {
        if (c == u".")
            return;
        // With full "/a/b" and count 2, ".." cuts at the last '/' and leaves "/a" and 1. At the
        // root it is dropped: full is empty then, rfind would find nothing, and the resize would
        // throw.
        if (c == u"..") {
            if (*count) {
                full->resize(full->rfind(u'/'));
                --*count;
            }
            return;
        }
        *full += u'/';
        *full += c;
        ++*count;
    });
}

// Empty when it cannot be made full. A relative path joins `base`, an
// empty base standing for the root.
U16 FullPath(std::u16string_view path, std::u16string_view base) {
    if (path.empty())
        return {};
    const bool rooted = IsSep(path[0]);
    // A base that is not rooted itself could not give an absolute result.
    if (!rooted && !base.empty() && !IsSep(base[0]))
        return {};
    U16 full;
    // The 2 extra characters are the '/' before the first component of path and a trailing one.
    full.reserve((rooted ? 0 : base.size()) + path.size() + 2);
    size_t count = 0;
    if (!rooted)
        AppendResolved(base, &full, &count);
    // Continues with the same count, so ".." in path may climb into base: "../c" from "/a/b" gives
    // "/a/c".
    AppendResolved(path, &full, &count);
    // A trailing separator survives, as in "/a/b/", and a path that resolves to nothing, such as
    // "/a/..", becomes "/".
    if (full.empty() || (IsSep(path.back()) && count))
        full += u'/';
    return full;
}

// A rooted path needs no working folder: asking for it is a system call and
// a conversion on every file a text poll looks for.
U16 FullFromCwd(std::u16string_view path) {
    return FullPath(path, !path.empty() && IsSep(path[0]) ? U16() : Cwd());
}

std::string Utf8(const char16_t* path) {
    return OsWideToUtf8(path);
}

// Length of the folder part with its separator: 3 for "/a/b.txt", 0 for "b.txt". Cutting there
// leaves either an empty string or one that ends in a separator.
size_t DirLength(const U16& s) {
    size_t i = s.size();
    while (i > 0 && !IsSep(s[i - 1]))
        --i;
    return i;
}

// The result has no trailing separator: "/a/b/" gives "/a". The parent of "/" is "/" again, so a
// loop that climbs must stop at length 1.
U16 ParentOf(const U16& full) {
    U16 s = full;
    while (s.size() > 1 && IsSep(s.back()))
        s.pop_back();
    size_t d = DirLength(s);
    if (d == 0)
        return {};
    s.resize(d);
    while (s.size() > 1 && IsSep(s.back()))
        s.pop_back();
    return s;
}

// Guards the two variables below. ExeGetDataDir calls ExeSetDataDir while holding it, so one
// thread must be able to take it twice.
CritSect s_dataLock;
U16 s_dataDir;
bool s_dataDirSet = false;

}  // namespace

void GetModuleName(const void* module, char16_t* out, u32 size) {
    Need(out);
    (void)module;  // one module: the program
    U16 exe = OsUtf8ToWide(PlatGetExePath());
    // A buffer that is too small is a failure like an unknown path: it is logged and out is left
    // empty.
    if (exe.empty() || !Store(out, size, exe)) {
        LogPrintfA(2, "GetModuleName() failed %#x", 0x20000000u);
        Store(out, size, U16());
    }
}

void GetDir(char16_t* out, u32 size) {
    Need(out);
    std::string cwd;
    u32 err = PlatGetCwd(&cwd);
    // When only the buffer was too small, the logged number is PLAT_ERR_NONE.
    if (err != PLAT_ERR_NONE || !Store(out, size, OsUtf8ToWide(cwd))) {
        LogPrintfA(2, "GetDir() failed %#x", err);
        Store(out, size, U16());
    }
}

// Whether the folder exists is not checked; the caller gets the name only.
void GetPersonalDir(char16_t* out, u32 size) {
    Need(out);
    std::string dir = PlatEnv("XDG_DOCUMENTS_DIR");
    if (dir.empty()) {
        std::string home = PlatHomeDir();
        if (!home.empty())
            dir = home + "/Documents";
    }
    if (dir.empty() || !Store(out, size, OsUtf8ToWide(dir))) {
        LogPrintfA(2, "GetPersonalDir() failed %#x", 0x20000000u);
        Store(out, size, U16());
    }
}

u32 PathGetTempDir(char16_t* out, u32 size) {
    Need(out);
    U16 dir = OsUtf8ToWide(PlatEnv("TMPDIR"));
    // A relative TMPDIR would change its meaning with the working folder, so it is ignored.
    if (dir.empty() || !IsSep(dir[0]))
        dir = u"/tmp";
    if (!IsSep(dir.back()))
        dir += u'/';
    // The length leaves out the terminator: "/tmp/" returns 5. A TMPDIR that does not fit returns
    // 0, though out then holds the usable default if size is at least 6.
    if (Store(out, size, dir))
        return u32(dir.size());
    Store(out, size, u"/tmp/");
    return 0;
}

u32 PathGetFull(char16_t* out, const char16_t* path, u32 size) {
    Need(out);
    Need(path);
    // The result is built in a string of its own before out is written, which is why out may be
    // the same buffer as path.
    U16 full = FullFromCwd(path);
    return Store(out, size, full) && !full.empty() ? 1 : 0;
}

u32 PathGetFullIn(char16_t* out, const char16_t* path, u32 size, const char16_t* folder) {
    Need(out);
    Need(path);
    Need(folder);
    // The folder is made absolute first, because FullPath refuses a relative base. A folder that
    // cannot be resolved must stop here: an empty base would be taken for the root.
    U16 base = FullFromCwd(folder);
    U16 full = base.empty() ? U16() : FullPath(path, base);
    return Store(out, size, full) && !full.empty() ? 1 : 0;
}

// "/a/b.tar.gz" splits into folder "/a/", name "b.tar" and extension ".gz". The folder keeps its
// separator and the extension its dot, so the parts joined in order give the input again.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* folder, char16_t* name,
               char16_t* ext) {
    Need(path);
    for (char16_t* o : {drive, folder, name, ext})
        if (o && o == path)
            AssertFatal("output != path", "OsPath", __LINE__);
    U16 s = path;
    size_t dir = DirLength(s);
    size_t dot = s.rfind(u'.');
    // A dot before the name belongs to a folder: "/a.b/c" has no extension. A name that starts
    // with its only dot, such as ".cfg", is all extension.
    if (dot == U16::npos || dot < dir)
        dot = s.size();
    if (drive)
        drive[0] = 0;
    if (folder)
        StrCopyW(folder, s.substr(0, dir).c_str(), OS_MAX_PATH);
    if (name)
        StrCopyW(name, s.substr(dir, dot - dir).c_str(), OS_MAX_PATH);
    if (ext)
        StrCopyW(ext, s.substr(dot).c_str(), OS_MAX_PATH);
}

// Adds the separator and the dot where they are missing: folder "/a", name "b" and extension "txt"
// give "/a/b.txt". Null and empty parts are skipped.
void PathMake(char16_t* out, u32 size, const char16_t* drive, const char16_t* folder,
              const char16_t* name, const char16_t* ext) {
    Need(out);
    U16 s = drive ? drive : u"";
    if (!s.empty() && IsSep(s.back()))
        AssertFatal("drive has no trailing separator", "OsPath", __LINE__);
    if (folder && *folder) {
        s += folder;
        if (!IsSep(s.back()))
            s += u'/';
    }
    // One leading separator of the name is dropped when something stands before it, so "/a/" and
    // "/b" do not give "/a//b". With nothing before it, it stays and keeps the path rooted.
    if (name && *name)
        s += IsSep(name[0]) && !s.empty() ? name + 1 : name;
    if (ext && *ext) {
        if (ext[0] != u'.')
            s += u'.';
        s += ext;
    }
    // Done last, so backslashes from any of the parts are turned.
    for (char16_t& c : s)
        if (c == u'\\')
            c = u'/';
    if (size)
        StrCopyW(out, s.c_str(), size);
}

// Returns a pointer into path, not a copy. A path ending in a separator gives its empty end.
const char16_t* PathFindName(const char16_t* path) {
    Need(path);
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
        if (IsSep(*p))
            name = p + 1;
    return name;
}

const char16_t* PathFindExt(const char16_t* path) {
    // Searching from the name on keeps dots in folder names out: for "/a.b/c" the result is the
    // end of the string.
    const char16_t* name = PathFindName(path);
    const char16_t* dot = StrFindLastCharW(name, u'.');
    return dot ? dot : name + StrLenW(name);
}

// An empty path counts as relative.
u32 PathIsRelative(const char16_t* path) {
    Need(path);
    return !*path || !IsSep(path[0]) ? 1 : 0;
}

// Compares whole components and minds case, so "/ab" and "/ac" share only the root.
u32 PathCommonPrefix(const char16_t* a, const char16_t* b) {
    Need(a);
    Need(b);
    U16 sa = a, sb = b;
    const bool rooted = !sa.empty() && !sb.empty() && IsSep(sa[0]) && IsSep(sb[0]);
    std::vector<U16> ca = Components(sa), cb = Components(sb);
    size_t shared = 0;
    while (shared < ca.size() && shared < cb.size() && ca[shared] == cb[shared])
        ++shared;
    if (shared == 0)
        return rooted ? 1 : 0;
    // One for the root, then the shared components with one separator between each two: "/a/b/c"
    // and "/a/b/d" give 1 + 1 + 1 + 1 = 4, the length of "/a/b".
    u32 n = rooted ? 1 : 0;
    for (size_t i = 0; i < shared; ++i)
        n += u32(ca[i].size()) + (i + 1 < shared ? 1 : 0);
    return n;
}

// With flagsA 0, a = "/x/y/f.txt" and b = "/x/z/g.txt", "f.txt" is cut off, "x" is shared, and the
// result is "../z/g.txt". Components are compared as text, so paths holding "." or ".." should be
// resolved first.
u32 PathRelative(char16_t* out, u32 flagsA, const char16_t* a, u32 flagsB, const char16_t* b,
                 u32 size) {
    Need(out);
    Need(a);
    Need(b);
    (void)flagsB;
    U16 from = a;
    if (!(flagsA & PATH_REL_FOLDER))
        from = from.substr(0, DirLength(from));
    U16 to = b;
    const bool fromRooted = !from.empty() && IsSep(from[0]);
    const bool toRooted = !to.empty() && IsSep(to[0]);
    std::vector<U16> ca = Components(from), cb = Components(to);
    size_t shared = 0;
    while (shared < ca.size() && shared < cb.size() && ca[shared] == cb[shared])
        ++shared;
    // Two rooted paths can always be linked through the root, even with no component in common.
    // Two relative ones need a shared first component, as their starting folders are otherwise
    // unknown.
    if (fromRooted != toRooted || (shared == 0 && !fromRooted)) {
        Store(out, size, U16());
        return 0;
    }
    U16 rel;
    // One ".." for each folder of a below the shared part, then the rest of b.
    for (size_t i = shared; i < ca.size(); ++i)
        rel += rel.empty() ? u".." : u"/..";
    for (size_t i = shared; i < cb.size(); ++i)
        rel += (rel.empty() ? u"" : u"/") + cb[i];
    if (rel.empty())
        rel = u".";
    return Store(out, size, rel) ? 1 : 0;
}

u32 PathSetCurrentDir(const char16_t* path) {
    Need(path);
    return PlatSetCwd(Utf8(path).c_str()) == PLAT_ERR_NONE ? 1 : 0;
}

u32 PathSetCurrentDirToExe() {
    char16_t dir[OS_MAX_PATH];
    return PathGetExeDir(dir, OS_MAX_PATH) && PathSetCurrentDir(dir);
}

bool PathMatchWildcard(const char16_t* pattern, const char16_t* name) {
    // Iterative match with one backtrack point: linear in practice, never
    // exponential on many stars.
    const char16_t* star = nullptr;
    // Where in name the last star's run currently ends; each retry moves it on by one.
    const char16_t* resume = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            while (*pattern == u'*')
                ++pattern;
            star = pattern;
            resume = name;
        } else if (*pattern == u'?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            // The last star takes one more character and the rest of the pattern is tried again.
            // "*ab" on "aab" fails at the second 'a', resumes there and matches. Earlier stars
            // need no retry, since the last one can take whatever they would.
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (*pattern == u'*')
        ++pattern;
    return !*pattern;
}

namespace {

// Appends the matches of one folder, then those of its subfolders. folder must be empty or end in
// a separator, because names are simply added to it.
void FindIn(TArray<PathFindEntry>* out, const U16& folder, const U16& mask, u32 flags) {
    std::vector<PlatDirEntry> entries;
    // An empty folder is listed as ".", yet the paths found carry no "./" in front.
    const std::string dir = OsWideToUtf8(folder.empty() ? U16(u".") : folder);
    u32 err = PlatDirList(dir.c_str(), &entries);
    if (err != PLAT_ERR_NONE) {
        // A folder that does not exist just has no matches; other errors are logged.
        if (err != PLAT_ERR_FILE_NOT_FOUND && err != PLAT_ERR_PATH_NOT_FOUND)
            LogPrintfW(2, u"PathFindFiles(%s) failed %#x", (folder + mask).c_str(), err);
        return;
    }
    std::vector<U16> subfolders;
    for (const PlatDirEntry& e : entries) {
        const bool isDir = e.kind & PLAT_KIND_DIR;
        const bool hidden = e.kind & PLAT_KIND_HIDDEN;
        // Tested before the subfolders are collected, so hidden folders are not entered either
        // without PATH_FIND_HIDDEN.
        if (hidden && !(flags & PATH_FIND_HIDDEN))
            continue;
        U16 name = OsUtf8ToWide(e.name);
        // Collected before the type and mask tests: a search for "*.txt" must enter "docs"
        // although that name does not match.
        if (isDir && (flags & PATH_FIND_RECURSE))
            subfolders.push_back(folder + name + u"/");
        if (!(flags & (isDir ? PATH_FIND_FOLDERS : PATH_FIND_FILES)))
            continue;
        if (!PathMatchWildcard(mask.c_str(), name.c_str()))
            continue;
        U16 path = folder + name;
        // The entry's array must keep room for the terminator, so the longest path kept has 259
        // characters.
        if (path.size() >= OS_MAX_PATH) {
            LogPrintfW(2, u"PathFindFiles: name too long: %s", path.c_str());
            continue;
        }
        // Touched only when the array is full, and a caller's chunk of 64 or more is left alone.
        if (out->Count() == out->Capacity() && out->Chunk() < 64)
            out->SetChunk(64);
        PathFindEntry* found = out->Add();
        // The zero fill also terminates the path, as the copy below brings no terminator.
        std::memset(found, 0, sizeof(*found));
        found->kind = (isDir ? PATH_KIND_FOLDER : PATH_KIND_FILE) | (hidden ? u32(PATH_KIND_HIDDEN) : 0u);
        found->size = e.size;
        found->lastWrite = e.fileTime;
        std::memcpy(found->path, path.data(), path.size() * sizeof(char16_t));
    }
    for (const U16& sub : subfolders)
        FindIn(out, sub, mask, flags);
}

}  // namespace

void PathFindFiles(TArray<PathFindEntry>* out, const char16_t* pattern, u32 flags) {
    Need(out);
    Need(pattern);
    U16 p = pattern;
    if (p.find(u"**") != U16::npos)
        flags |= PATH_FIND_RECURSE;
    U16 folder = p.substr(0, DirLength(p));
    U16 mask = p.substr(folder.size());
    // A "**" folder component only asks for recursion.
    U16 cleaned;
    // Rebuilds the folder with '/' after each part. The empty part before a leading separator
    // turns into that leading '/'.
    for (size_t i = 0; i < folder.size();) {
        size_t end = i;
        while (end < folder.size() && !IsSep(folder[end]))
            ++end;
        U16 part = folder.substr(i, end - i);
        if (part != u"**")
            cleaned += part + u"/";
        i = end + 1;
    }
    if (!folder.empty() && IsSep(folder[0]) && (cleaned.empty() || cleaned[0] != u'/'))
        cleaned = u"/" + cleaned;
    while (cleaned.size() > 1 && cleaned[0] == u'/' && cleaned[1] == u'/')
        cleaned.erase(0, 1);
    // A pattern that ends in a separator or in "**" asks for every name.
    if (mask.empty() || mask == u"**")
        mask = u"*";
    FindIn(out, cleaned, mask, flags);
}

namespace {

u32 CreateOne(const U16& dir, u32 flags) {
    u32 err = PlatDirCreate(OsWideToUtf8(dir).c_str());
    if (err == PLAT_ERR_ALREADY_EXISTS) {
        // Asked only after creating has failed, so a folder that another process made in the
        // meantime counts as existing.
        const u32 kind = PlatPathKind(OsWideToUtf8(dir).c_str());
        if ((kind & PLAT_KIND_DIR) && !(flags & PATH_CREATE_EXIST_FAILS))
            return 0;
        if (flags & PATH_CREATE_RAW_ERROR)
            return err;
        return (kind & PLAT_KIND_DIR) ? 4 : 3;
    }
    if (err == PLAT_ERR_NONE)
        return 0;
    if (flags & PATH_CREATE_RAW_ERROR)
        return err;
    return err == PLAT_ERR_ACCESS_DENIED ? 2 : 1;
}

}  // namespace

u32 PathCreateDirs(const char16_t* path, u32 flags) {
    Need(path);
    U16 full = FullFromCwd(path);
    if (full.empty())
        return (flags & PATH_CREATE_RAW_ERROR) ? u32(PLAT_ERR_INVALID_NAME) : 1u;
    // "/a/b/f.txt" becomes "/a/b/"; the file itself is not touched.
    if (flags & PATH_CREATE_FILE)
        full = full.substr(0, DirLength(full));
    std::vector<U16> parts = Components(full);
    if (parts.empty())
        return 0;  // the root
    // Only the last folder is made here, so its parent must exist already.
    if (!(flags & PATH_CREATE_ALL)) {
        U16 dir;
        for (const U16& part : parts)
            dir += u"/" + part;
        return CreateOne(dir, flags);
    }
    U16 dir;
    u32 result = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        dir += u"/" + parts[i];
        const bool last = i + 1 == parts.size();
        // Parents normally exist, so PATH_CREATE_EXIST_FAILS is kept for the last folder alone.
        // The loop goes on after a failure, and the value returned is that of the last folder.
        result = CreateOne(dir, last ? flags : flags & ~u32(PATH_CREATE_EXIST_FAILS));
    }
    return result;
}

void PathRemoveDirs(const char16_t* path, u32 flags) {
    Need(path);
    U16 dir = FullFromCwd(path);
    if (dir.empty())
        return;
    if (flags & PATH_CREATE_FILE)
        dir = dir.substr(0, DirLength(dir));
    while (dir.size() > 1 && IsSep(dir.back()))
        dir.pop_back();
    // Stops at length 1, so the root is never removed.
    while (dir.size() > 1) {
        const std::string u8 = OsWideToUtf8(dir);
        const u32 kind = PlatPathKind(u8.c_str());
        // A link to a folder ends the climb; neither it nor its parents are removed.
        if (!(kind & PLAT_KIND_DIR) || (kind & PLAT_KIND_LINK))
            return;
        if (PlatDirRemove(u8.c_str()) != PLAT_ERR_NONE)
            return;
        if (!(flags & PATH_CREATE_ALL))
            return;
        dir = ParentOf(dir);
    }
}

u32 OsFileExists(const char16_t* path) {
    Need(path);
    return PlatPathKind(Utf8(path).c_str()) & PLAT_KIND_FILE ? 1 : 0;
}

u32 OsFileDelete(const char16_t* path) {
    Need(path);
    return PlatFileDelete(Utf8(path).c_str()) == PLAT_ERR_NONE ? 1 : 0;
}

u64 OsGetDiskFree(const char16_t* folder) {
    Need(folder);
    U16 dir = folder;
    // An empty folder becomes "/", so the root's file system is asked.
    if (dir.empty() || !IsSep(dir.back()))
        dir += u'/';
    u64 bytes = 0;
    return PlatDiskFree(OsWideToUtf8(dir).c_str(), &bytes) ? bytes : 0;
}

void ExeSetDataDir(const char16_t* path) {
    Need(path);
    CritSectLock lock(&s_dataLock);
    if (s_dataDirSet)
        return;
    s_dataDirSet = true;
    // Cut to 259 characters, so that it fits a buffer of OS_MAX_PATH with its terminator.
    s_dataDir = U16(path).substr(0, OS_MAX_PATH - 1);
    // Still under the lock, so no other thread gets the name before creation was tried. The name
    // stays set whatever the outcome.
    PathCreateDirs(s_dataDir.c_str(), PATH_CREATE_ALL);
}

void ExeGetDataDir(char16_t* out, u32 size) {
    Need(out);
    CritSectLock lock(&s_dataLock);
    if (!s_dataDirSet) {
        U16 base = OsUtf8ToWide(PlatEnv("XDG_DATA_HOME"));
        // As with TMPDIR, a relative value is passed over.
        if (base.empty() || !IsSep(base[0])) {
            base = OsUtf8ToWide(PlatHomeDir());
            base = base.empty() ? U16(u"/tmp") : base + u"/.local/share";
        }
        // The default ends in '/', while a folder given to ExeSetDataDir is handed out as it was
        // passed, with or without one.
        U16 dir = base + u"/" + AppGetName() + u"/";
        ExeSetDataDir(dir.c_str());
    }
    StrCopyW(out, s_dataDir.c_str(), size);
}

// The next ExeGetDataDir reads the environment again; folders already made stay on disk.
void ExeTestResetDataDir() {
    CritSectLock lock(&s_dataLock);
    s_dataDirSet = false;
    s_dataDir.clear();
}
