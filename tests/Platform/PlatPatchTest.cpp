/*
 * Tests signature checking against known Ed25519 vectors, and whole-file replacement on a real
 * folder. The signature test first proves that a vector verifies, then changes one thing at a
 * time, so that each refusal has a single cause. The file test writes twice, reads back, and then
 * inspects mode, owner and folder contents.
 */
#include "Platform/PlatPatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Takes two digits a byte, so "72" becomes the single byte 0x72; an empty string gives an empty
// vector and a lone last digit is dropped.
std::vector<uint8_t> Hex(const char* hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// Test vectors 1 and 2 of the Ed25519 definition (RFC 8032).
TEST(PlatSignature, StandardVectorsVerifyAndAnyChangeFails) {
    struct Case {
        const char* key;
        const char* message;
        const char* signature;
    } cases[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
         "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> key = Hex(c.key), msg = Hex(c.message), sig = Hex(c.signature);
        EXPECT_TRUE(PlatSignatureVerify(msg.data(), msg.size(), sig.data(), sig.size(), key.data(),
                                        key.size()));
        std::vector<uint8_t> bad = sig;
        // One flipped bit in a 64-byte signature must be enough to fail.
        bad[10] ^= 1;
        EXPECT_FALSE(PlatSignatureVerify(msg.data(), msg.size(), bad.data(), bad.size(),
                                         key.data(), key.size()));
        // The bytes are right but the stated length is 63, so the length itself has to be checked.
        EXPECT_FALSE(PlatSignatureVerify(msg.data(), msg.size(), sig.data(), sig.size() - 1,
                                         key.data(), key.size()));
        std::vector<uint8_t> longer = msg;
        // A trailing zero byte turns 72 into 72 00, and the empty message into one byte.
        longer.push_back(0);
        EXPECT_FALSE(PlatSignatureVerify(longer.data(), longer.size(), sig.data(), sig.size(),
                                         key.data(), key.size()));
    }
}

TEST(PlatFileWriteWhole, ReplacesWholeWithOwnerOnlyWriteAndLeavesNoTemporary) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tl-plat-patch-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "file").string();
    ASSERT_EQ(PlatFileWriteWhole(path.c_str(), "first version", 13), 0);
    // Shorter than the 13 bytes before it, so any leftover tail would show in the read below.
    ASSERT_EQ(PlatFileWriteWhole(path.c_str(), "new", 3), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(PlatFileReadWhole(path.c_str(), &bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(st.st_uid, getuid());
    // A folder that cannot take the temporary file fails without a trace.
    EXPECT_NE(PlatFileWriteWhole((dir / "missing" / "file").c_str(), "x", 1), 0);
    // Counts the folder's entries: one, the target itself, so neither the successful writes nor
    // the failed one left a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir);
}

}  // namespace
