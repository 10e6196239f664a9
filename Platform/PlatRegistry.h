#pragma once
// A small file-backed key/value store standing in for the system registry:
// two roots (machine, user), keys as backslash-separated paths, names compared
// without case, text and 32-bit values. Each root is one file, rewritten
// whole and atomically under a file lock, so several processes may share it.
#include <cstdint>
#include <string>

enum class PlatRegRoot { Machine, User };
enum PlatRegType : uint32_t { kPlatRegNone = 0, kPlatRegString = 1, kPlatRegDword = 4 };

// The folder holding the roots' files. Default: $TL_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/tolvanir/registry, else ~/.config/tolvanir/registry.
void PlatRegSetFolder(const char* folder);
std::string PlatRegGetFolder();
// A read-only root refuses every change, as the machine-wide root does for a
// user without administrator rights. Default: both writable.
void PlatRegSetReadOnly(PlatRegRoot root, bool readOnly);

bool PlatRegKeyExists(PlatRegRoot root, const std::u16string& key);
// Creates the key and its missing parents; true when it exists afterwards.
bool PlatRegCreateKey(PlatRegRoot root, const std::u16string& key);
// Deletes a key with its values; refused (false) while it has sub keys.
bool PlatRegDeleteKey(PlatRegRoot root, const std::u16string& key);

// The name of the index-th direct sub key (in the order of names compared
// without case), as written when it was made; false past the last one or
// when the key is missing.
bool PlatRegEnumKey(PlatRegRoot root, const std::u16string& key, uint32_t index, std::u16string* name);

// Type of the value (kPlatRegNone when the key or value is missing); fills
// text or dword according to it.
PlatRegType PlatRegRead(PlatRegRoot root, const std::u16string& key, const std::u16string& name,
                        std::u16string* text, uint32_t* dword);
// False when the key is missing or the file cannot be written.
bool PlatRegWriteString(PlatRegRoot root, const std::u16string& key, const std::u16string& name,
                        const std::u16string& text);
bool PlatRegWriteDword(PlatRegRoot root, const std::u16string& key, const std::u16string& name,
                       uint32_t value);
bool PlatRegDeleteValue(PlatRegRoot root, const std::u16string& key, const std::u16string& name);
