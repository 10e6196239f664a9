// The network settings file: what applies, what is refused and why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Program/ClientProgram.h"
#include "Base/crypt/QrxEncrypt.h"
#include "Net/Msg/Msg.h"
#include "Ui/StoreVendorTemplates/Store/StorePhone.h"

namespace {

namespace fs = std::filesystem;

// High digit first: 0xFE gives 15 and 14, so "fe".
std::string Hex(const u8* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

// Version 1, g = 4, p = 2^512 - 1 (odd, 512 bits), Y = 2.
std::string KeyRecordHex() {
    // Version and g are 32-bit values, low byte first, so p starts at byte 8, which is hex digit
    // 16. Y follows p, and its remaining bytes stay zero.
    u8 r[MSG_DH_PARAMS_SIZE] = {1, 0, 0, 0, 4, 0, 0, 0};
    std::memset(r + 8, 0xFF, MSG_DH_BYTES);
    r[8 + MSG_DH_BYTES] = 2;
    return Hex(r, sizeof r);
}

// 2048 bits, odd, most significant digit first: the setting takes it least
// significant byte first, so only the reversed form is accepted.
std::string ModulusHex() {
    // 1 + 510 + 1 digits of four bits make 2048 bits; the c, binary 1100, sets the top one.
    return "c" + std::string(510, '0') + "1";
}

// A settings file for one case. Both keys are global to the program, so they are cleared before
// and after, and no case sees what another has set.
struct Settings {
    fs::path path = fs::temp_directory_path() /
                    ("tl_netset_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                     ".ini");
    explicit Settings(const std::string& text) {
        MsgDhParamsSet(nullptr, 0);
        CryptSetCredentialKey(nullptr, 0);
        // Empty text writes no file, so the load meets a missing path. Otherwise the temporary
        // stream closes at the end of its statement and the text is on disk before Load; binary
        // mode keeps the line ends as given.
        if (!text.empty())
            std::ofstream(path, std::ios::binary) << text;
    }
    // Removing a file that was never written only returns false, so the case without a file needs
    // no special care.
    ~Settings() {
        fs::remove(path);
        MsgDhParamsSet(nullptr, 0);
        CryptSetCredentialKey(nullptr, 0);
    }
    bool Load(std::string* error) const { return ClientLoadNetSettings(path.u16string().c_str(), error); }
};

TEST(NetSettings, ValuesApplyAndMalformedOnesAreRefusedWithTheReason) {
    const std::string key = KeyRecordHex(), mod = ModulusHex();
    // The settings stand or fall separately: in the third row the exchange record is one byte
    // short and refused, yet the credential key applies. The even p comes from turning digits 16
    // and 17, the lowest byte of p, from ff into fe. Both bad credential keys still have 512
    // digits, so their length is not what gets them refused.
    const struct Case {
        std::string text;
        bool ok, keySet, modulusSet;
        const char* reason;
    } cases[] = {
        {"[Login]\r\nKeyExchange=" + key + "\r\nCredentialKey=" + mod + "\r\n", true, true, true, nullptr},
        {"", true, false, false, nullptr},  // no file: nothing set, nothing wrong
        {"[Login]\nKeyExchange=" + key.substr(0, key.size() - 2) + "\nCredentialKey=" + mod + "\n", false,
         false, true, "KeyExchange"},
        {"[Login]\nKeyExchange=" + key + "zz\n", false, false, false, "KeyExchange"},
        // p even: not a record the key exchange can use.
        {"[Login]\nKeyExchange=" + key.substr(0, 16) + "fe" + key.substr(18) + "\n", false, false, false,
         "KeyExchange"},
        {"[Login]\nKeyExchange=" + key + "\nCredentialKey=" + mod.substr(1) + "0\n", false, true, false,
         "CredentialKey"},
        {"[Login]\nCredentialKey=" + std::string(510, '0') + "g1\n", false, false, false, "CredentialKey"},
        {"[Login]\nPortalDigest=" + std::string(64, 'a') + "\n", true, false, false, nullptr},
        {"[Login]\nPortalDigest=" + std::string(62, 'a') + "\n", false, false, false, "PortalDigest"},
        {"[Login]\nPortalDigest=" + std::string(63, 'a') + "x\n", false, false, false, "PortalDigest"},
    };
    for (const Case& c : cases) {
        Settings s(c.text);
        std::string error;
        EXPECT_EQ(s.Load(&error), c.ok) << c.text;
        EXPECT_EQ(MsgDhParamsGet() != nullptr, c.keySet) << c.text;
        // The second test keeps a null record out of Hex when the expectation above has already
        // failed.
        if (c.keySet && MsgDhParamsGet()) {
            EXPECT_EQ(Hex(MsgDhParamsGet(), MSG_DH_PARAMS_SIZE), key);
        }
        EXPECT_EQ(CryptHasCredentialKey(), c.modulusSet) << c.text;
        // A refusal must name the setting at fault, and a success must leave the error empty.
        if (c.reason) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

// The phone provider's host: no built-in value, a host name only.
TEST(NetSettings, ThePhoneHostIsAPlainHostName) {
    const struct Case {
        std::string text;
        bool ok;
        const char* address;  // of the first terms page
    } cases[] = {
        {"[Store]\nPhoneHost=pay.example.test\n", true, "https://pay.example.test/terms.aspx?PaywinID=922"},
        {"[Login]\nSuffix1=x\n", true, ""},
        {"[Store]\nPhoneHost=pay.example.test/x?y=\n", false, ""},
        {"[Store]\nPhoneHost=pay example\n", false, ""},
    };
    for (const Case& c : cases) {
        Settings s(c.text);
        // A host is set beforehand so that an empty address proves the load cleared it: neither a
        // file without PhoneHost nor a refused value may leave "before.test" in use.
        StorePhoneSetHost("before.test");
        std::string error;
        EXPECT_EQ(s.Load(&error), c.ok) << c.text;
        EXPECT_EQ(StorePhoneLinkTable(STORE_PHONE_LINK_TERMS, 37, 0, 0), c.address) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find("PhoneHost"), std::string::npos) << error;
        }
    }
    // The host outlives the test, so it is cleared for those that follow.
    StorePhoneSetHost(nullptr);
}

}  // namespace
