/*
 * Gives registry access through small key records instead of open system handles. Opening or
 * creating a key stores its root, full path and access bits, and each later call passes root and
 * path to the platform registry. The access bits are checked here, so a read or write without the
 * right acts as if the value were missing or does nothing. Keys from OsRegCreateKey and
 * OsRegOpenKey belong to the caller until OsRegCloseKey.
 */
#include "Base/os/OsReg.h"

#include <new>
#include <string>

#include "Base/rtl/Assert.h"
#include "Platform/PlatRegistry.h"

struct OsRegKeyRec {
    PlatRegRoot root;
    std::u16string path;  // empty for a root
    // Fixed when the key is opened. kOsRegRead (0x20019) holds the query bit 1 but not the set bit
    // 2, so writes through such a key do nothing.
    u32 access;
};

#define REG_ASSERT(cond) ((cond) ? (void)0 : AssertFatal(#cond, "OsReg", __LINE__))

namespace {
// The two roots are static; OsRegCloseKey knows them by address.
OsRegKeyRec s_machine{PlatRegRoot::Machine, {}, kOsRegAllAccess};
OsRegKeyRec s_user{PlatRegRoot::User, {}, kOsRegAllAccess};

// Under a root the sub key is the whole path, with no leading '\'; below "Software", "X" gives
// "Software\X". root must not be null.
std::u16string Join(OsRegKey root, const char16_t* subKey) {
    if (root->path.empty())
        return subKey;
    return root->path + u'\\' + subKey;
}

// Cuts to size - 1 characters: "abcd" with size 3 gives "ab". The terminator is written in any
// case, so size must not be 0.
void Copy(const std::u16string& text, u32 size, char16_t* out) {
    u32 n = 0;
    for (; n + 1 < size && n < text.size(); ++n)
        out[n] = text[n];
    out[n] = 0;
}
}  // namespace

OsRegKey const kOsRegLocalMachine = &s_machine;
OsRegKey const kOsRegCurrentUser = &s_user;

namespace {
OsRegKey Open(OsRegKey root, const char16_t* subKey, u32 access, bool create) {
    if (!root)
        return nullptr;
    std::u16string path = Join(root, subKey);
    if (!(create ? PlatRegCreateKey(root->root, path) : PlatRegKeyExists(root->root, path)))
        return nullptr;
    // The record holds copies, so the parent key may be closed first.
    return new (std::nothrow) OsRegKeyRec{root->root, path, access};
}
}  // namespace

OsRegKey OsRegCreateKey(OsRegKey root, const char16_t* subKey, u32 access) {
    REG_ASSERT(subKey);
    return Open(root, subKey, access, true);
}

OsRegKey OsRegOpenKey(OsRegKey root, const char16_t* subKey, u32 access) {
    REG_ASSERT(subKey);
    return Open(root, subKey, access, false);
}

void OsRegDeleteKey(OsRegKey root, const char16_t* subKey) {
    REG_ASSERT(subKey);
    if (root)
        PlatRegDeleteKey(root->root, Join(root, subKey));
}

void OsRegCloseKey(OsRegKey key) {
    // The roots did not come from new, so closing them must do nothing.
    if (key && key != &s_machine && key != &s_user)
        delete key;
}

void OsRegReadString(OsRegKey key, const char16_t* valueName, u32 size, char16_t* out) {
    REG_ASSERT(valueName);
    ASSERT(size != 0 && out);
    std::u16string text;
    // The null test has to come first, as the others read through key.
    if (!key || !(key->access & kOsRegQueryValue) ||
        PlatRegRead(key->root, key->path, valueName, &text, nullptr) != kPlatRegString)
        text.clear();
    Copy(text, size, out);
}

u32 OsRegReadDword(OsRegKey key, const char16_t* valueName, u32* out) {
    REG_ASSERT(valueName);
    u32 value = 0;
    if (key && (key->access & kOsRegQueryValue) &&
        PlatRegRead(key->root, key->path, valueName, nullptr, &value) == kPlatRegDword) {
        *out = value;
        return 1;
    }
    *out = 0;
    return 0;
}

void OsRegWriteString(OsRegKey key, const char16_t* valueName, const char16_t* text) {
    REG_ASSERT(valueName);
    // Null text is stored as an empty string; the value is not removed.
    if (key && (key->access & kOsRegSetValue))
        PlatRegWriteString(key->root, key->path, valueName, text ? text : u"");
}

void OsRegWriteDword(OsRegKey key, const char16_t* valueName, u32 value) {
    REG_ASSERT(valueName);
    if (key && (key->access & kOsRegSetValue))
        PlatRegWriteDword(key->root, key->path, valueName, value);
}

void OsRegDeleteValue(OsRegKey key, const char16_t* valueName) {
    REG_ASSERT(valueName);
    if (key && (key->access & kOsRegSetValue))
        PlatRegDeleteValue(key->root, key->path, valueName);
}

void OsRegReadSoftwareString(const char16_t* name, const char16_t* valueName, char16_t* out, u32 size) {
    std::u16string sub = std::u16string(u"Software\\") + name;
    OsRegKey key = OsRegOpenKey(kOsRegLocalMachine, sub.c_str(), kOsRegRead);
    // The user root is tried only when the machine key does not exist. A machine key without the
    // value gives an empty string.
    if (!key)
        key = OsRegOpenKey(kOsRegCurrentUser, sub.c_str(), kOsRegRead);
    if (!key) {
        ASSERT(size != 0 && out);
        out[0] = 0;
        return;
    }
    OsRegReadString(key, valueName, size, out);
    OsRegCloseKey(key);
}
