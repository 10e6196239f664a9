#pragma once
// Files that no other user may place, replace or read: a folder only the
// owner may enter, files created exclusively in it, and a digest to check
// their content against a pinned value.
#include <cstddef>
#include <cstdint>
#include <string>

// Creates the folder with owner-only access, or accepts an existing one only
// when it is a real folder (not a link) of this user that no one else may
// enter. 0 or the system error (EPERM for a folder that fails the check).
int PlatPrivateDirEnsure(const char* path);
// Makes a new owner-only folder named parent/prefix + six random characters,
// which no one else can have made first. 0 or the system error.
int PlatPrivateDirCreateUnique(const char* parent, const char* prefix, std::string* path);
// Creates path, failing when anything already exists there (a link
// included), owner-only, and writes every byte. 0 or the system error; a
// failed write removes the file again.
int PlatFileCreateExclusive(const char* path, const void* data, size_t size);
// 0 or the system error.
int PlatFileRemove(const char* path);
uint32_t PlatUserId();

constexpr size_t PLAT_SHA256_BYTES = 32;
void PlatSha256(const void* data, size_t size, uint8_t out[PLAT_SHA256_BYTES]);
