#pragma once
// Paths on the real file system (UTF-16). '/' separates; '\' is read as a
// separator too, since names from the archive and the servers use it. There
// are no drive letters here: the drive part of a path is always empty.
// Buffers hold OS_MAX_PATH characters unless a size says otherwise; null
// arguments are fatal.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 OS_MAX_PATH = 260;

struct PathFindEntry {
    u32 kind;  // PATH_KIND_*
    u32 unused;
    u64 size;
    u64 lastWrite;  // 100-ns units since 1601
    char16_t path[OS_MAX_PATH];
};

enum : u32 {
    PATH_KIND_FILE = 1,
    PATH_KIND_FOLDER = 2,
    PATH_KIND_HIDDEN = 4,
    PATH_KIND_SYSTEM = 8,
};

enum : u32 {
    PATH_FIND_FILES = 1,
    PATH_FIND_FOLDERS = 2,
    PATH_FIND_HIDDEN = 4,
    PATH_FIND_SYSTEM = 8,
    PATH_FIND_RECURSE = 16,
};

enum : u32 {
    PATH_CREATE_ALL = 1,          // every folder of the path, not only the last
    PATH_CREATE_EXIST_FAILS = 2,  // an existing folder gives 4 (183 with RAW)
    PATH_CREATE_RAW_ERROR = 4,    // the system's error instead of 1..4
    PATH_CREATE_FILE = 8,         // the path names a file: its folder is meant
};

enum : u32 {
    PATH_REL_FOLDER = 2,  // the path is a folder already
};

// Full path of the program (module null) or empty on failure.
void GetModuleName(const void* module, char16_t* out, u32 size);
void GetDir(char16_t* out, u32 size);
// $XDG_DOCUMENTS_DIR, else ~/Documents.
void GetPersonalDir(char16_t* out, u32 size);
// $TMPDIR, else /tmp, with a trailing separator; on failure "/tmp/" and 0.
u32 PathGetTempDir(char16_t* out, u32 size);

// Absolute, with "." and ".." resolved by name and every separator '/'.
// out may be path. 0 with an empty out on failure or when it does not fit.
u32 PathGetFull(char16_t* out, const char16_t* path, u32 size);
// The same, relative paths taken from folder.
u32 PathGetFullIn(char16_t* out, const char16_t* path, u32 size, const char16_t* folder);

// Each output optional (OS_MAX_PATH characters) and never the input.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* folder, char16_t* name,
               char16_t* ext);
void PathMake(char16_t* out, u32 size, const char16_t* drive, const char16_t* folder,
              const char16_t* name, const char16_t* ext);
const char16_t* PathFindName(const char16_t* path);
const char16_t* PathFindExt(const char16_t* path);  // its '.', or the end
u32 PathIsRelative(const char16_t* path);
// Characters of the leading components both share (1 for the root alone).
u32 PathCommonPrefix(const char16_t* a, const char16_t* b);
// The path leading from folder a to b; "." for the same folder; 0 when they
// share nothing.
u32 PathRelative(char16_t* out, u32 flagsA, const char16_t* a, u32 flagsB, const char16_t* b,
                 u32 size);
u32 PathSetCurrentDir(const char16_t* path);
u32 PathSetCurrentDirToExe();

// '*' matches any run, '?' one character; a pattern holding "**" recurses.
bool PathMatchWildcard(const char16_t* pattern, const char16_t* name);
// Appends the matches; results are sorted by name within each folder.
void PathFindFiles(TArray<PathFindEntry>* out, const char16_t* pattern, u32 flags);
// 0 created (or existing), 2 access denied, 3 a file has that name, 1 any
// other failure, 4 existing with PATH_CREATE_EXIST_FAILS; with
// PATH_CREATE_RAW_ERROR the system error instead.
u32 PathCreateDirs(const char16_t* path, u32 flags);
// flags: PATH_CREATE_ALL removes the parents too while they empty out.
void PathRemoveDirs(const char16_t* path, u32 flags);

u32 OsFileExists(const char16_t* path);
u32 OsFileDelete(const char16_t* path);
// Bytes the user may still write below the folder; 0 on failure.
u64 OsGetDiskFree(const char16_t* folder);

// Only the first call counts; creates the folders.
void ExeSetDataDir(const char16_t* path);
// When none was set: $XDG_DATA_HOME/<program name>, else
// ~/.local/share/<program name>.
void ExeGetDataDir(char16_t* out, u32 size);
// Test hook: forget the stored folder.
void ExeTestResetDataDir();
