/*
 * Reads the login and store settings from an INI profile and hands each to the module that uses
 * it. The keys are handled independently: a bad value is reported through Refuse and clears the
 * result, but the keys after it are still applied, so a false return can leave settings partly in
 * place.
 */
#include <cstring>
#include <string>

#include "Program/ClientProgram.h"
#include "Ui/Pregame/UiLogin.h"
#include "Base/crypt/QrxEncrypt.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Net/Login/GcPortal.h"
#include "Net/Msg/Msg.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"

namespace {

// Appends to what the string already holds, so several refusals end up in one message; a null
// error drops the text only.
void Refuse(std::string* error, const char* what) {
    if (!error)
        return;
    if (!error->empty())
        *error += "; ";
    *error += what;
}

}  // namespace

bool ClientLoadNetSettings(const char16_t* path, std::string* error) {
    HProfile profile = ProfileCreate();
    bool ok = true;
    // When this fails, none of the setters below run and the result stays true.
    if (ProfileAddFile(profile, path)) {
        if (const char16_t* text = ProfileGetString(profile, u"Login", u"KeyExchange", nullptr, 0)) {
            u8 record[MSG_DH_PARAMS_SIZE];
            if (!StrHexToBytesW(text, record, sizeof record) || !MsgDhParamsSet(record, sizeof record)) {
                Refuse(error, "KeyExchange is not a key-exchange record (136 bytes in hexadecimal)");
                ok = false;
            }
        }
        if (const char16_t* text = ProfileGetString(profile, u"Login", u"CredentialKey", nullptr, 0)) {
            u8 modulus[QRX_BLOCK_BYTES], reversed[QRX_BLOCK_BYTES];
            bool good = StrHexToBytesW(text, modulus, sizeof modulus);
            // The file gives the most significant byte first and the setter gets the reverse: 01
            // 02 .. FF is passed as FF .. 02 01. A failed parse skips the loop and the setter.
            for (u32 i = 0; good && i < QRX_BLOCK_BYTES; ++i)
                reversed[i] = modulus[QRX_BLOCK_BYTES - 1 - i];
            if (!good || !CryptSetCredentialKey(reversed, sizeof reversed)) {
                Refuse(error, "CredentialKey is not a 2048-bit modulus in hexadecimal");
                ok = false;
            }
        }
        if (const char16_t* text = ProfileGetString(profile, u"Login", u"PortalDigest", nullptr, 0)) {
            u8 digest[32];
            // The decoded bytes serve only as a check; the setter receives the 64 digits as text.
            if (StrHexToBytesW(text, digest, sizeof digest)) {
                char hex[65];
                for (u32 i = 0; i < 64; ++i)
                    hex[i] = char(text[i]);
                hex[64] = 0;
                GcPortalSetPinnedDigest(hex);
            } else {
                Refuse(error, "PortalDigest is not a SHA-256 digest (64 hexadecimal digits)");
                ok = false;
            }
        }
        // The regional account suffixes of the login screen; none built in.
        for (const u32 kind : {1u, 3u, 4u, 5u, 6u}) {
            // "Suffix" plus one digit and the terminator fills all 8 characters.
            char16_t key[8];
            StrPrintfW(key, 8, u"Suffix%u", kind);
            UiLoginSetSuffixWord(kind, ProfileGetString(profile, u"Login", key, nullptr, 0));
        }
        // The phone payment provider's host; without it its pages stay shut.
        std::string host;
        bool plain = true;
        if (const char16_t* text = ProfileGetString(profile, u"Store", u"PhoneHost", nullptr, 0))
            for (; *text && plain; ++text) {
                // Only printable ASCII without spaces passes; "a b" stops at the space and never
                // reaches the setter.
                plain = *text > 0x20 && *text < 0x7F;
                host += char(*text);
            }
        if (!plain || !StorePhoneSetHost(host.c_str())) {
            StorePhoneSetHost(nullptr);
            Refuse(error, "PhoneHost is not a host name");
            ok = false;
        }
    }
    ProfileClose(profile);
    return ok;
}
