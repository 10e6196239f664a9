#pragma once
// The process-wide cache of model definitions: lookup by file name (A-Z
// folded), reference counts with delayed release, the opening of bloated
// streams (bloating or rebloating archive files on the spot), the loading of
// the animation files a skeleton depends on, and the preloads that build
// models ahead of need from files still being fetched. Interactive thread
// only.
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Engine/Model/MdlLoad.h"

// ModelStreamOpen: fail instead of bloating a missing bloated stream.
constexpr u32 MDL_OPEN_NO_BLOAT = 2;
// How long a definition nobody references waits before it is destroyed.
constexpr u32 MDL_DEF_EXPIRY_MS = 1000;
// Dependency files opened inside one another at most.
constexpr u32 MDL_MAX_DEP_NESTING = 8;
constexpr u32 MDL_PRELOAD_LIMIT = 32;

// References. Taking one takes the definition off the release list; dropping
// the last destroys it at once (immediate) or puts it on the release list
// until MDL_DEF_EXPIRY_MS have passed.
void ModelDefAddRef(ModelDefHeader* def);
void ModelDefRelease(ModelDefHeader* def, bool immediate);
// Destroys the definitions at the head of the release list whose time has
// come; stops at the first that has not.
void ModelDefsReleaseExpired();
// Destroys every definition on the release list.
void ModelDefsReleaseAll();
u32 ModelDefCacheCount();
u32 ModelDefReleaseCount();

// The bloated stream of an archive file (stream 2, bloated from stream 0
// when missing unless MDL_OPEN_NO_BLOAT), or the file at a path; null with a
// logged line when it cannot be opened.
HFile ModelStreamOpen(const char16_t* name, u32 flags);
// The definitions of a file, each with a reference for the caller (either
// output may be null). Definitions not cached yet are created and loaded;
// one whose load failed comes back emptied. When something was loaded and
// `fileHandle` is given, the bloated stream stays open there for the caller
// to close; otherwise it is null.
void ModelFileOpen(const char16_t* name, ModelFileDef** file, ModelAnimDef** anim,
                   HFile* fileHandle);
u32 ModelDefIsCached(u32 kind, const char16_t* name);

// A file named inside a model file (dependencies, linked models): any archive
// pseudo name; for a model opened from a path also a relative path without
// ".." segments, taken from the model's folder. False (nothing written) for
// anything else.
// Whether a path holds a ".." segment (either separator).
bool ModelNameHasParentSegment(const char16_t* path);
bool ModelResolveFileName(const char16_t* owner, const char16_t* name,
                          char16_t out[OS_MAX_PATH]);
// The dependency loader of the animation definitions: the cache.
const ModelDepOps* ModelCacheDepOps();

// 1 when the model of an archive file is built or preloading does not apply
// (a path, a cached file, a file the archive does not hold), 0 while it is
// still being fetched.
u32 ModelPreload(const char16_t* name);
// Builds the models whose files arrived and releases the least recently used
// ready preloads above MDL_PRELOAD_LIMIT.
void ModelPreloadUpdate();
void ModelPreloadFlush();
u32 ModelPreloadCount();
