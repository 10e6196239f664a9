#pragma once
// Checks of the install location: whether a program file may be trusted to
// be started, and whether a folder takes new files.
#include <cstdint>

// 0 when path is absolute and names a regular file (links followed) owned
// by this user that nobody else may write; else EINVAL (relative), ENOENT,
// EPERM (another owner or writable by group or others) or the error.
int PlatFileCheckTrusted(const char* path);
// Creates and removes a uniquely named file starting with prefix in the
// folder; 0 or the error. An existing file of that name is never touched.
int PlatFolderProbeWrite(const char* folder, const char* prefix);
