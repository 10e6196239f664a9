#pragma once
// Libraries loaded at run time, by exact path, and their exported symbols.
#include <string>

struct PlatLibrary;

// path must be absolute, so no search path is consulted. Null on failure,
// with the loader's message in *error when given.
PlatLibrary* PlatLibraryLoad(const char* path, std::string* error);
// Null when the library has no such export.
void* PlatLibrarySymbol(PlatLibrary* library, const char* name);
// Null allowed.
void PlatLibraryUnload(PlatLibrary* library);
