/*
 * Pins down the path functions: first the ones that only work on text, such as splitting, joining,
 * resolving, relating and wildcard matching, mostly through tables of inputs and results, then the
 * ones that touch the disk. The disk tests build a small tree in a temporary folder and compare
 * what the functions report with what std::filesystem sees. The last test redirects the system
 * folders through environment variables and changes the current directory, which is state of the
 * whole process, so it puts that directory back before the temporary folder goes away.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/ScopedEnv.h"

namespace {

std::u16string W(const std::string& s) {
    return OsUtf8ToWide(s);
}

// Failure is turned into a text no resolved path can equal, since those start with a slash, so one
// comparison covers both the return value and the output.
std::u16string Full(const std::u16string& path) {
    char16_t out[OS_MAX_PATH];
    return PathGetFull(out, path.c_str(), OS_MAX_PATH) ? out : u"<fail>";
}

// Writes exactly four bytes, the size FindFiles expects of each file it is given.
void Touch(const std::string& path) {
    std::ofstream(path) << "data";
}

}  // namespace

TEST(OsPath, SplitAndMake) {
    const struct {
        const char16_t* path;
        const char16_t *folder, *name, *ext;
    } cases[] = {
        {u"readme", u"", u"readme", u""},
        {u"/a/b.c/file.tar.gz", u"/a/b.c/", u"file.tar", u".gz"},
        {u"dir\\sub\\x.txt", u"dir\\sub\\", u"x", u".txt"},
        {u"/a/b/", u"/a/b/", u"", u""},
        {u".hidden", u"", u"", u".hidden"},
    };
    for (const auto& c : cases) {
        char16_t drive[OS_MAX_PATH], folder[OS_MAX_PATH], name[OS_MAX_PATH], ext[OS_MAX_PATH];
        // The folder keeps its closing separator and the last dot of the name starts the
        // extension: "/a/b.c/file.tar.gz" gives "/a/b.c/", "file.tar" and ".gz". The dot in "b.c"
        // belongs to a folder and does not count.
        PathSplit(c.path, drive, folder, name, ext);
        EXPECT_EQ(std::u16string(drive), u"");
        EXPECT_EQ(std::u16string(folder), c.folder);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(ext), c.ext);
    }
    char16_t out[OS_MAX_PATH];
    // Backslashes become slashes, "/c" is joined without doubling the separator, and the missing
    // dot before "txt" is added.
    PathMake(out, OS_MAX_PATH, nullptr, u"a\\b", u"/c", u"txt");
    EXPECT_EQ(std::u16string(out), u"a/b/c.txt");
    // Six units hold five characters and the terminator. "/dir/" fills them exactly, so the name
    // and extension are cut off and the result is still terminated.
    PathMake(out, 6, nullptr, u"/dir/", u"name", u".ext");
    EXPECT_EQ(std::u16string(out), u"/dir/");
    EXPECT_EQ(std::u16string(PathFindName(u"/a/b\\c.d")), u"c.d");
    EXPECT_EQ(std::u16string(PathFindExt(u"/a.b/c")), u"");
    EXPECT_EQ(std::u16string(PathFindExt(u"/a/c.d.e")), u".e");
    char16_t same[] = u"x";
    // The input is also passed as the folder output. Writing into the text being read would
    // corrupt the split, so this must end the process.
    EXPECT_DEATH(PathSplit(same, nullptr, same, nullptr, nullptr), "");
}

TEST(OsPath, FullRelativeAndPrefix) {
    EXPECT_EQ(Full(u"/a/./b/../c//d"), u"/a/c/d");
    EXPECT_EQ(Full(u"/a\\b\\"), u"/a/b/");
    // Going up from the root stays at the root; the inFolder case with three ".." below a two
    // level folder relies on the same rule.
    EXPECT_EQ(Full(u"/.."), u"/");
    EXPECT_EQ(Full(u""), u"<fail>");
    char16_t out[OS_MAX_PATH];
    const struct {
        const char16_t *path, *folder, *full;
    } inFolder[] = {
        {u"x/../y", u"/base/dir", u"/base/dir/y"},
        {u"../../../z", u"/base/dir", u"/z"},
        {u"a\\b/", u"/base//dir/./", u"/base/dir/a/b/"},
        {u"..", u"/base", u"/"},
        {u"/abs/./p", u"/base", u"/abs/p"},
    };
    for (const auto& c : inFolder) {
        const u32 ok = PathGetFullIn(out, c.path, OS_MAX_PATH, c.folder);
        EXPECT_EQ(ok ? std::u16string(out) : u"<fail>", c.full) << OsWideToUtf8(c.path);
    }
    char16_t tiny[4];
    // "/abcd" needs six units with its terminator. Unlike PathMake, this does not cut: it returns
    // 0 and leaves an empty string.
    EXPECT_EQ(PathGetFull(tiny, u"/abcd", 4), 0u);
    EXPECT_EQ(tiny[0], 0);

    // An empty path counts as relative, while a leading backslash counts as rooted just like a
    // slash.
    EXPECT_EQ(PathIsRelative(u""), 1u);
    EXPECT_EQ(PathIsRelative(u"a/b"), 1u);
    EXPECT_EQ(PathIsRelative(u"/a"), 0u);
    EXPECT_EQ(PathIsRelative(u"\\a"), 0u);

    // The length counts whole components only. "/a/bc" and "/a/b" agree in four characters but
    // share just "/a", hence 2, and "/x" and "/y" share only the root slash, hence 1.
    EXPECT_EQ(PathCommonPrefix(u"/a/b", u"/a/c"), 2u);
    EXPECT_EQ(PathCommonPrefix(u"/a/bc", u"/a/b"), 2u);
    EXPECT_EQ(PathCommonPrefix(u"/x", u"/y"), 1u);
    EXPECT_EQ(PathCommonPrefix(u"x", u"y"), 0u);

    const struct {
        u32 flagsA;
        const char16_t *a, *b, *rel;
        u32 ok;
    } cases[] = {
        {PATH_REL_FOLDER, u"/a/b", u"/a/c/d.txt", u"../c/d.txt", 1},
        {0, u"/a/b/file", u"/a/b/x", u"x", 1},
        {PATH_REL_FOLDER, u"/a/b", u"/a/b", u".", 1},
        {PATH_REL_FOLDER, u"/a/b/c", u"/x", u"../../../x", 1},
        {PATH_REL_FOLDER, u"p/q", u"r/s", u"", 0},
    };
    for (const auto& c : cases) {
        // With PATH_REL_FOLDER the first path is itself the starting folder; without it the last
        // part is a file, so "/a/b/file" starts from "/a/b" and reaches "/a/b/x" as "x". Two
        // relative paths with nothing in common cannot be related.
        EXPECT_EQ(PathRelative(out, c.flagsA, c.a, 0, c.b, OS_MAX_PATH), c.ok) << OsWideToUtf8(c.b);
        // Checked after a failure as well: the buffer still holds the previous case's result, so
        // the function has to empty it.
        EXPECT_EQ(std::u16string(out), c.rel);
    }
}

TEST(OsPath, Wildcards) {
    const struct {
        const char16_t *pattern, *name;
        bool match;
    } cases[] = {
        {u"*", u"anything", true},     {u"*.txt", u"a.txt", true},  {u"*.txt", u"a.txt.bak", false},
        {u"a?c", u"abc", true},         {u"a?c", u"ac", false},      {u"*a*b*", u"xxaxxbxx", true},
        {u"*a*b", u"ba", false},        {u"", u"", true},            {u"**", u"x", true},
        {u"*.TXT", u"a.txt", false},
    };
    // "?" needs exactly one character, "*" may stand for none, the whole name has to be covered,
    // and letter case counts.
    for (const auto& c : cases)
        EXPECT_EQ(PathMatchWildcard(c.pattern, c.name), c.match);
    // Many stars against a long miss stay fast (no exponential backtracking).
    std::u16string many(40, u'*');
    EXPECT_FALSE(PathMatchWildcard((many + u"b").c_str(), std::u16string(5000, u'a').c_str()));
}

TEST(OsPath, FindFiles) {
    OsTempDir tmp;
    const std::string root = tmp.Path();
    std::filesystem::create_directories(root + "/sub/deeper");
    std::filesystem::create_directories(root + "/.hiddendir");
    Touch(root + "/a.txt");
    Touch(root + "/b.dat");
    Touch(root + "/.h.txt");
    Touch(root + "/sub/c.txt");
    Touch(root + "/sub/deeper/d.txt");
    Touch(root + "/.hiddendir/e.txt");

    // Returns the matches relative to root. A set is used because the order in which a folder
    // lists its entries is not fixed.
    auto find = [&](const std::string& pattern, u32 flags) {
        TArray<PathFindEntry> found;
        PathFindFiles(&found, W(pattern).c_str(), flags);
        std::set<std::string> names;
        for (const PathFindEntry& e : found) {
            std::string p = OsWideToUtf8(e.path);
            EXPECT_EQ(p.rfind(root, 0), 0u) << p;
            names.insert(p.substr(root.size() + 1));
            if (e.kind & PATH_KIND_FILE) {
                EXPECT_EQ(e.size, 4u);
            }
        }
        return names;
    };
    using S = std::set<std::string>;
    EXPECT_EQ(find(root + "/*.txt", PATH_FIND_FILES), (S{"a.txt"}));
    // Without the recurse flag only the first level is listed, so "sub/deeper" is missing, and a
    // name starting with a dot needs PATH_FIND_HIDDEN.
    EXPECT_EQ(find(root + "/*", PATH_FIND_FOLDERS), (S{"sub"}));
    EXPECT_EQ(find(root + "/*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN), (S{"a.txt", ".h.txt"}));
    EXPECT_EQ(find(root + "/*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE),
              (S{"a.txt", "sub/c.txt", "sub/deeper/d.txt"}));
    // "**" in the pattern does the work of the recurse flag and may stand for no folder at all,
    // which is why a.txt is found too.
    EXPECT_EQ(find(root + "/**/*.txt", PATH_FIND_FILES),
              (S{"a.txt", "sub/c.txt", "sub/deeper/d.txt"}));
    // The hidden flag also lets the search descend into hidden folders, not just report hidden
    // files.
    EXPECT_EQ(find(root + "/*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE | PATH_FIND_HIDDEN),
              (S{"a.txt", ".h.txt", "sub/c.txt", "sub/deeper/d.txt", ".hiddendir/e.txt"}));
    EXPECT_EQ(find(root + "/missing/*", PATH_FIND_FILES), S{});
}

TEST(OsPath, CreateAndRemoveDirs) {
    OsTempDir tmp;
    const std::string root = tmp.Path();
    const std::u16string deep = W(root + "/x/y/z");
    EXPECT_EQ(PathCreateDirs(deep.c_str(), 0), 1u);  // parent missing
    // The same failure as the line above: PATH_CREATE_RAW_ERROR changes the numbering, so a 3 here
    // and the 3 for a file in the way below mean different things.
    EXPECT_EQ(PathCreateDirs(deep.c_str(), PATH_CREATE_RAW_ERROR), 3u);
    EXPECT_EQ(PathCreateDirs(deep.c_str(), PATH_CREATE_ALL), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/x/y/z"));
    // A folder that already exists is a success unless PATH_CREATE_EXIST_FAILS asks otherwise.
    EXPECT_EQ(PathCreateDirs(deep.c_str(), PATH_CREATE_ALL), 0u);
    EXPECT_EQ(PathCreateDirs(deep.c_str(), PATH_CREATE_ALL | PATH_CREATE_EXIST_FAILS), 4u);
    EXPECT_EQ(PathCreateDirs(deep.c_str(), PATH_CREATE_EXIST_FAILS | PATH_CREATE_RAW_ERROR), 183u);
    Touch(root + "/file");
    EXPECT_EQ(PathCreateDirs(W(root + "/file").c_str(), 0), 3u);
    // PATH_CREATE_FILE says the last part names a file, so the folder to make is "/n".
    EXPECT_EQ(PathCreateDirs(W(root + "/n/m.txt").c_str(), PATH_CREATE_FILE), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/n"));

    Touch(root + "/x/keep");
    // Drops "f.txt", then removes z and y, and ends at x because the file "keep" is in it.
    PathRemoveDirs((deep + u"/f.txt").c_str(), PATH_CREATE_FILE | PATH_CREATE_ALL);
    EXPECT_FALSE(std::filesystem::exists(root + "/x/y"));
    EXPECT_TRUE(std::filesystem::exists(root + "/x/keep"));  // stopped at a folder still in use

    EXPECT_EQ(OsFileExists(W(root + "/file").c_str()), 1u);
    EXPECT_EQ(OsFileExists(W(root + "/x").c_str()), 0u);
    // Deleting a folder through the file function must fail; "/x" still holds "keep".
    EXPECT_EQ(OsFileDelete(W(root + "/x").c_str()), 0u);
    EXPECT_EQ(OsFileDelete(W(root + "/file").c_str()), 1u);
    EXPECT_EQ(OsFileExists(W(root + "/file").c_str()), 0u);
    EXPECT_GT(OsGetDiskFree(W(root).c_str()), 0u);
    EXPECT_EQ(OsGetDiskFree(W(root + "/none").c_str()), 0u);
}

TEST(OsPath, SystemFolders) {
    OsTempDir tmp;
    testenv::ScopedEnv dataHome("XDG_DATA_HOME", tmp.Path().c_str());
    testenv::ScopedEnv tmpDir("TMPDIR", tmp.Path().c_str());
    // The data folder is remembered once it has been worked out, so it has to be forgotten before
    // the changed XDG_DATA_HOME can take effect.
    ExeTestResetDataDir();
    char16_t out[OS_MAX_PATH];
    ExeGetDataDir(out, OS_MAX_PATH);
    std::string data = OsWideToUtf8(out);
    EXPECT_EQ(data.rfind(tmp.Path() + "/", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(data));
    ExeSetDataDir(u"/ignored");  // only the first setting counts
    ExeGetDataDir(out, OS_MAX_PATH);
    EXPECT_EQ(OsWideToUtf8(out), data);
    // Forgets the remembered path again, as it points into a folder that is gone after this test.
    ExeTestResetDataDir();

    // The returned length counts the closing slash that is added to TMPDIR but not the terminator.
    EXPECT_EQ(PathGetTempDir(out, OS_MAX_PATH), tmp.Path().size() + 1);
    EXPECT_EQ(OsWideToUtf8(out), tmp.Path() + "/");
    EXPECT_EQ(PathGetTempDir(out, 3), 0u);

    GetDir(out, OS_MAX_PATH);
    const std::u16string cwd = out;
    EXPECT_EQ(PathSetCurrentDir(W(tmp.Path()).c_str()), 1u);
    EXPECT_EQ(Full(u"rel"), W(tmp.Path() + "/rel"));
    // Goes back before tmp is removed, or later tests would run in a folder that no longer exists.
    EXPECT_EQ(PathSetCurrentDir(cwd.c_str()), 1u);
    GetModuleName(nullptr, out, OS_MAX_PATH);
    EXPECT_NE(std::u16string(out).find(u"os_tests"), std::u16string::npos);
}
