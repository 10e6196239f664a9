/*
 * Checks the login digests, the entropy pool and the credential encryption against results worked
 * out elsewhere: fixed digests, a small SHA-1 model of the pool built here, and the openssl
 * command line. The entropy sources and the credential key are process-wide state, so the tests
 * that depend on a particular source or key set it themselves before use. An encrypted block goes
 * to openssl through scratch files, and the decrypted text comes back to be compared with the
 * UTF-8 message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Base/crypt/Entropy.h"
#include "Base/crypt/GcDigest.h"
#include "Base/crypt/QrxEncrypt.h"
#include "CryptTestUtil.h"

// Expected digests come from Python's hashlib over the same UTF-16LE bytes,
// each 4-byte group reversed into the state-word form.
TEST(GcDigest, CredentialAndResponseDigestsMatchHashlib) {
    struct Case {
        std::u16string email, password;
        const char* hex;
    } cases[] = {
        {u"Player@Example.COM", u"hunter22", "79780cd4d2b199bd273ff8772ebf89fcd9a48a54"},
        {u"\u00C4BC@x.de", u"pw", "0dc9507b6e974bbc5cc89153dad25490da0cb93d"},  // Ä stays
        {u"a@b", std::u16string(101, u'p'), "be368243d71d78f8133a2beaeadd1bc6728de119"},
        {u"", u"", "eea339da0d4b6b5eefbf5532901860950907d8af"},
    };
    for (const Case& c : cases) {
        u8 out[20];
        GcCredentialDigest(c.email.c_str(), c.password.c_str(), out);
        EXPECT_EQ(ToHex(out, 20), c.hex);
    }
    // Only the first 63 e-mail characters count; folding makes case irrelevant.
    std::u16string longMail(63, u'm'), a = longMail + u"X", b = longMail + u"Y";
    // The two addresses are 64 characters long and differ only in the last one, so equal digests
    // show that character 64 is left out.
    u8 da[20], db[20];
    GcCredentialDigest(a.c_str(), u"pw", da);
    GcCredentialDigest(b.c_str(), u"pw", db);
    EXPECT_EQ(0, std::memcmp(da, db, 20));
    GcCredentialDigest(u"MIXED@case.ORG", u"pw", da);
    GcCredentialDigest(u"mixed@CASE.org", u"pw", db);
    EXPECT_EQ(0, std::memcmp(da, db, 20));

    // The response digest takes the credential digest as input next to two 32-bit numbers, so a
    // wrong credential digest would show up here too.
    u8 cred[20], resp[20];
    GcCredentialDigest(u"Player@Example.COM", u"hunter22", cred);
    GcResponseDigest(0x12345678, 0xCAFEBABE, cred, resp);
    EXPECT_EQ(ToHex(resp, 20), "484044f48d0aa0337aa42307a5b1c0e10444c4d4");
}

// Six characters are refused and seven accepted, which pins the lower limit from both sides.
TEST(GcDigest, PasswordLength) {
    EXPECT_FALSE(GcPasswordLengthOk(u""));
    EXPECT_FALSE(GcPasswordLengthOk(u"sixsix"));
    EXPECT_TRUE(GcPasswordLengthOk(u"seven77"));
}

namespace {

// The three Zero functions are constant sources: with them installed the pool depends on the
// caller's buffers alone, and its output can be computed in the test.
u32 ZeroMs() {
    return 0;
}
u64 ZeroFileTime() {
    return 0;
}
bool ZeroRandom(void* p, size_t n) {
    std::memset(p, 0, n);
    return true;
}
// Fills the buffer with 1, 2, 3 and so on, so that a lost or misplaced byte changes the digest,
// which zeros would not reveal.
bool CountingRandom(void* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        static_cast<u8*>(p)[i] = u8(i + 1);
    return true;
}

// CptHash leaves five 32-bit state words, and the result is their bytes as they lie in memory. On
// a little-endian machine each group of four is therefore reversed against the usual SHA-1
// notation.
std::vector<u8> Sha(const u8* data, u32 n) {
    u32 st[5];
    CptHash(CPT_ALG_SHA1, st, n, data);
    return std::vector<u8>(reinterpret_cast<u8*>(st), reinterpret_cast<u8*>(st) + 20);
}

// Ties the substitute sources to a scope. The destructor passes null even after an early return,
// so the later test of live output does not run on constant sources.
struct SourcesGuard {
    explicit SourcesGuard(const EntropySources* s) { EntropyTestSetSources(s); }
    ~SourcesGuard() { EntropyTestSetSources(nullptr); }
};

}  // namespace

TEST(Entropy, PoolMixesInputThenHandsOutItsDigest) {
    // With every outside source quiet the pool is pure arithmetic.
    EntropySources quiet = {ZeroMs, ZeroFileTime, ZeroRandom};
    SourcesGuard guard(&quiet);
    // The buffer is input as well as output: its bytes go into the pool before the digest comes
    // back in it. Zeros leave the pool as it was, so the first result is the SHA-1 of twenty zero
    // bytes.
    u8 zero20[20] = {}, buf[20] = {};
    EntropyGet(20, buf);
    std::vector<u8> d1 = Sha(zero20, 20);
    EXPECT_EQ(std::vector<u8>(buf, buf + 20), d1);
    // The pool absorbed d1; a zero buffer leaves it so.
    u8 buf2[20] = {};
    EntropyGet(20, buf2);
    std::vector<u8> d2 = Sha(d1.data(), 20);
    EXPECT_EQ(std::vector<u8>(buf2, buf2 + 20), d2);

    // A 4-byte buffer is folded five times over the pool, and gets the
    // digest's first 20 bytes folded back.
    EntropyTestSetSources(&quiet);
    // Setting the sources again also starts the pool from zero. Otherwise the digest d2 would
    // still be mixed in and the model below would not match.
    u8 four[4] = {1, 2, 3, 4};
    EntropyGet4(four);
    // Model of the pool after the folding: 1, 2, 3, 4 repeated five times.
    u8 pool[20];
    for (int i = 0; i < 20; ++i)
        pool[i] = u8(i % 4 + 1);
    std::vector<u8> d = Sha(pool, 20);
    // Each byte keeps its old value XORed with every fourth digest byte: four[0] becomes 1 ^ d[0]
    // ^ d[4] ^ d[8] ^ d[12] ^ d[16].
    for (int k = 0; k < 4; ++k) {
        u8 expect = u8(k + 1);
        for (int m = k; m < 20; m += 4)
            expect ^= d[m];
        EXPECT_EQ(four[k], expect) << k;
    }

    // The kernel's bytes reach the pool.
    EntropySources kernel = {ZeroMs, ZeroFileTime, CountingRandom};
    EntropyTestSetSources(&kernel);
    u8 buf3[20] = {};
    EntropyGet(20, buf3);
    // The caller's buffer was zero and the pool started over, so the pool holds just the bytes 1
    // to 20 from the random source.
    u8 counting[20];
    CountingRandom(counting, 20);
    EXPECT_EQ(std::vector<u8>(buf3, buf3 + 20), Sha(counting, 20));

    // A buffer longer than the pool: every byte is covered by the digest.
    EntropyTestSetSources(&quiet);
    // 45 is 2 * 20 + 5: the digest is laid down twice in full and then its first five bytes, so
    // big[40] equals dz[0].
    std::vector<u8> big(45, 0);
    EntropyGet(45, big.data());
    std::vector<u8> dz = Sha(zero20, 20);
    for (int k = 0; k < 45; ++k)
        EXPECT_EQ(big[k], dz[k % 20]) << k;
}

TEST(Entropy, LiveOutputsDifferAndThreadsShareThePool) {
    u8 a[20] = {}, b[20] = {};
    EntropyGet(20, a);
    EntropyGet(20, b);
    EXPECT_NE(0, std::memcmp(a, b, 20));
    std::vector<std::thread> threads;
    // Each thread writes 2000 draws of 20 bytes into its own vector, sized beforehand. The pool is
    // then the only thing the threads contend for, and the test needs no lock.
    std::vector<std::vector<u8>> got(4, std::vector<u8>(2000 * 20));
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                EntropyGet(20, got[t].data() + 20 * i);
        });
    for (auto& th : threads)
        th.join();
    // 8000 draws of 160 bits from the shared pool: any repeat is a fault.
    std::vector<std::string> all;
    for (auto& g : got)
        for (size_t i = 0; i < g.size(); i += 20)
            all.emplace_back(reinterpret_cast<const char*>(g.data() + i), 20);
    // Sorting brings equal draws next to each other, so comparing neighbours finds a repeat among
    // all 8000.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

namespace {

std::string KeyPath() {
    return SourceDir() + "/tests/Base/crypt/credential_test_key.pem";
}

bool LoadTestModulus() {
    std::string out = ScratchPath("modulus.txt");
    if (!RunCommand("openssl rsa -in " + KeyPath() + " -noout -modulus > " + out))
        return false;
    std::string text = ReadFile(out);
    size_t eq = text.find('=');
    // openssl prints the modulus as hex after an equals sign, most significant byte first. The 512
    // digits give 256 bytes, which are reversed because CryptSetCredentialKey takes the least
    // significant byte first.
    std::vector<u8> be = FromHex(text.substr(eq + 1, 512));
    std::vector<u8> le(be.rbegin(), be.rend());
    return CryptSetCredentialKey(le.data(), u32(le.size()));
}

// The tag keeps the files of several blocks in one test apart. A failed run returns a marker text,
// so it cannot pass for an empty message.
std::string Decrypt(const u8* block, const std::string& tag) {
    std::string in = ScratchPath("oaep_" + tag + ".bin"), out = ScratchPath("oaep_" + tag + ".txt");
    WriteFile(in, block, 256);
    if (!RunCommand("openssl pkeyutl -decrypt -inkey " + KeyPath() +
                    " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1"
                    " -pkeyopt rsa_mgf1_md:sha1 -in " + in + " -out " + out))
        return "<decrypt failed>";
    return ReadFile(out);
}

}  // namespace

TEST(QrxEncrypt, BlocksDecryptWithOpensslOaepSha1) {
    ASSERT_TRUE(LoadTestModulus());
    struct Case {
        // The expected message is both texts in UTF-8 joined by a colon. The surrogate pair for
        // U+1D11E becomes one four-byte character, and the lone D800 becomes the replacement
        // character EF BF BD.
        std::u16string first, second;
        std::string utf8;
    } cases[] = {
        {u"", u"", ":"},
        {u"4111 1111 1111 1111", u"123", "4111 1111 1111 1111:123"},
        {u"Zo\u00EB \u20AC", u"\U0001D11E\xD800", "Zo\xC3\xAB \xE2\x82\xAC:\xF0\x9D\x84\x9E\xEF\xBF\xBD"},
        {std::u16string(213, u'x'), u"", std::string(213, 'x') + ":"},  // 214 bytes: the most that fits
        {std::u16string(71, u'\u20AC'), u"", std::string() + [] {
             // 71 euro signs of three bytes each make 213 bytes, and the colon makes 214. The
             // limit thus counts UTF-8 bytes, not characters.
             std::string s;
             for (int i = 0; i < 71; ++i)
                 s += "\xE2\x82\xAC";
             return s;
         }() + ":"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Larger than needed on purpose: the call must return the 256 bytes of the block, not the
        // size of the buffer.
        u8 block[300];
        ASSERT_EQ(QrxEncryptCredentials(sizeof block, block, c.first.c_str(), c.second.c_str()), 256u);
        EXPECT_EQ(Decrypt(block, std::to_string(i++)), c.utf8);
    }
    // A fresh seed every time: same texts, different blocks, same message.
    u8 x[256], y[256];
    QrxEncryptCredentials(256, x, u"user", u"pass");
    QrxEncryptCredentials(256, y, u"user", u"pass");
    EXPECT_NE(0, std::memcmp(x, y, 256));
    EXPECT_EQ(Decrypt(x, "x"), "user:pass");
    EXPECT_EQ(Decrypt(y, "y"), "user:pass");
}

TEST(QrxEncrypt, KeySettingAndLimits) {
    // In this style the child process runs the test again from its start up to the checked
    // statement, so it loads the key for itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u8 block[256];
    // A null key removes the one an earlier test may have set, so the result does not depend on
    // the order of tests.
    CryptSetCredentialKey(nullptr, 0);
    EXPECT_FALSE(CryptHasCredentialKey());
    EXPECT_EQ(QrxEncryptCredentials(256, block, u"a", u"b"), 0u);  // not configured
    // Byte 255 is the most significant one, and 0x7F there leaves the top bit, number 2047, clear.
    std::vector<u8> bad(256, 0xFF);
    bad[255] = 0x7F;  // only 2047 bits
    EXPECT_FALSE(CryptSetCredentialKey(bad.data(), 256));
    EXPECT_FALSE(CryptSetCredentialKey(bad.data(), 128));
    EXPECT_FALSE(CryptHasCredentialKey());
    // A valid key is needed from here on: without one the call returns 0 and would never reach the
    // limits that end the process.
    ASSERT_TRUE(LoadTestModulus());
    std::u16string over(214, u'x');  // 215 bytes with the colon
    EXPECT_EXIT(QrxEncryptCredentials(256, block, over.c_str(), u""), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(QrxEncryptCredentials(255, block, u"a", u"b"), testing::ExitedWithCode(1), "");
}

TEST(QrxEncrypt, ProtectedTextFieldStaysInsideTheText) {
    struct Case {
        std::u16string text, field;
    } cases[] = {
        {u"", u""},                  // offset would be -2 bytes
        {u"A", u"A"},                // offset would be -1 byte
        {u"AB", u"AB"},              // offset 0
        {u"ABCD", u"BCD"},           // offset 2 bytes: one character in
        {u"ABCDEFGHIJ", u"EFGHIJ"},  // offset 8 bytes
        {u"ABC", u"\u4200\u4300"},   // odd offset: bytes straddle characters, last one ends at the terminator
    };
    for (const Case& c : cases) {
        char16_t out[QRX_FIELD_CHARS];
        // Filled with a non-zero pattern, so the loop below proves that the rest of the field is
        // written as zeros and not just left alone.
        std::memset(out, 0xCC, sizeof out);
        QrxProtectedTextField(c.text.c_str(), out);
        EXPECT_EQ(std::u16string(out), c.field) << std::string(c.text.begin(), c.text.end());
        for (u32 k = u32(c.field.size()); k < QRX_FIELD_CHARS; ++k)
            EXPECT_EQ(out[k], 0) << k;
    }
    // A text that fills its 32 characters without a terminator.
    char16_t full[QRX_FIELD_CHARS];
    // The character count less two is used as a byte offset. Here the count must stop at 32, which
    // gives 30 bytes or 15 characters, and 17 characters remain.
    for (auto& ch : full)
        ch = u'z';
    char16_t out[QRX_FIELD_CHARS];
    QrxProtectedTextField(full, out);
    EXPECT_EQ(std::u16string(out), std::u16string(17, u'z'));  // from character 15 to the end
}
