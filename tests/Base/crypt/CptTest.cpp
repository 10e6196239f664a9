/*
 * Checks the Cpt hashing, RC4 and key derivation calls against published vectors, Python's hashlib
 * and a small reference written here. SHA-1 is run in one call, over a list of buffers and as a
 * stream, where Init, Update and Final share a context and a state array owned by the caller. RC4
 * keys are handles that carry the stream position from call to call, so a key must be created
 * afresh to start the stream again. CpuCapsLimit changes which code path hashing takes, and the
 * test that uses it restores the old limit. The last test expects misuse to end the process with
 * exit code 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/CpuCaps.h"
#include "CryptTestUtil.h"
#include "tests/TestPython.h"

namespace {

// The standard's big-endian digest string from the state words.
std::string StandardHex(const u32* st) {
    u8 b[20];
    for (int i = 0; i < 20; ++i)
        b[i] = u8(st[i / 4] >> (24 - 8 * (i % 4)));
    return ToHex(b, 20);
}

// Copies into a std::vector so that gtest can compare and print the contents.
std::vector<u8> Vec(const TArray<u8>& a) {
    return std::vector<u8>(a.begin(), a.end());
}

// The bytes start 7, 38, 69 and repeat after 256, since 31 is odd. Changing the formula here alone
// would break the comparison with the script's digests.
std::vector<u8> Pattern(size_t n) {  // same bytes as oracle.py
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = u8(i * 31 + 7);
    return v;
}

}  // namespace

TEST(CptSha, FipsVectorsAndDigestByteForm) {
    struct Case {
        std::string text;
        u32 repeat;
        const char* hex;
    } cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The 56-byte text leaves too little room in its 64-byte block for the padding byte and the
    // 8-byte length, so the padding spills into a second block. The million letters run through
    // many full blocks.
    for (const Case& c : cases) {
        std::string data;
        for (u32 i = 0; i < c.repeat; ++i)
            data += c.text;
        u32 st[5];
        CptHash(CPT_ALG_SHA1, st, u32(data.size()), data.data());
        EXPECT_EQ(StandardHex(st), c.hex) << c.text;
    }
    // The program's 20 digest bytes are the state words, least significant byte first.
    u32 st[5];
    // Word 0 is 0xA9993E36, which a little-endian machine stores as 36 3e 99 a9. That is why the
    // raw bytes differ from the standard's digest string.
    CptHash(CPT_ALG_SHA1, st, 3, "abc");
    EXPECT_EQ(st[0], 0xA9993E36u);
    EXPECT_EQ(st[4], 0x9CD0D89Du);
    EXPECT_EQ(ToHex(reinterpret_cast<const u8*>(st), 20), "363e99a96a81064771253eba6cc250789dd8d09c");
}

TEST(CptSha, AgreesWithHashlibWholeAndStreamed) {
    std::string out = ScratchPath("sha1_oracle.txt");
    ASSERT_TRUE(RunCommand(TestPython() + " " + SourceDir() + "/tests/Base/crypt/oracle.py sha1 > " + out));
    std::istringstream lines(ReadFile(out));
    u32 len;
    std::string hex;
    int seen = 0;
    // Each line gives a length and the digest of that many pattern bytes.
    while (lines >> len >> hex) {
        std::vector<u8> data = Pattern(len);
        u32 st[5];
        CptHash(CPT_ALG_SHA1, st, len, data.data());
        EXPECT_EQ(StandardHex(st), hex) << "length " << len;
        // Streamed in uneven pieces, across block edges.
        for (u32 piece : {1u, 3u, 55u, 63u, 64u}) {
            CptShaContext ctx;
            // The running state lives in this array, not in the context, so the same array goes to
            // Init, Update and Final and holds the digest at the end.
            u32 s2[5];
            CptShaInit(&ctx, s2);
            // The last piece is cut to what is left: 100 bytes in pieces of 55 go in as 55 and 45.
            // For length 0 the loop makes no call, and Final must still give the digest of the
            // empty message.
            for (u32 at = 0; at < len; at += piece)
                CptShaUpdate(&ctx, s2, data.data() + at, std::min(piece, len - at));
            // An empty update with a null pointer must leave the digest unchanged.
            CptShaUpdate(&ctx, s2, nullptr, 0);
            CptShaFinal(&ctx, s2);
            EXPECT_EQ(StandardHex(s2), hex) << "length " << len << " piece " << piece;
        }
        ++seen;
    }
    // Guards against a script that prints nothing or stops early, which would otherwise pass
    // unnoticed.
    EXPECT_EQ(seen, 131);
}

// The instruction-set paths give the portable code's digest for every length
// around the block edges, whole and fed in pieces.
TEST(CptSha, EveryPathAgreesWithPortable) {
    const std::vector<u8> data = Pattern(5000);
    // Limit 0 selects the portable code for the reference digests; the returned value is the limit
    // to put back at the end.
    const u32 before = CpuCapsLimit(0);
    std::vector<std::vector<u32>> want;
    // Takes each length from 0 to 300, then 1297, 2294, 3291 and 4288. The loop below must step in
    // the same way, because it finds its reference digest by position.
    for (u32 len = 0; len <= 5000; len += (len < 300 ? 1 : 997)) {
        u32 st[5];
        CptHash(CPT_ALG_SHA1, st, len, data.data());
        want.emplace_back(st, st + 5);
    }
    for (u32 limit : {u32(CPU_ALL)}) {
        CpuCapsLimit(limit);
        size_t i = 0;
        for (u32 len = 0; len <= 5000; len += (len < 300 ? 1 : 997), ++i) {
            u32 st[5];
            CptHash(CPT_ALG_SHA1, st, len, data.data() + 0);
            EXPECT_EQ(std::vector<u32>(st, st + 5), want[i]) << limit << " " << len;
            CptShaContext ctx;
            CptShaInit(&ctx, st);
            // Splits the data at a third of its length, so 100 bytes go in as 33 and 67 and the
            // second update begins with a partly filled block.
            CptShaUpdate(&ctx, st, data.data(), len / 3);
            CptShaUpdate(&ctx, st, data.data() + len / 3, len - len / 3);
            CptShaFinal(&ctx, st);
            EXPECT_EQ(std::vector<u32>(st, st + 5), want[i]) << limit << " " << len;
        }
    }
    // The limit stays in force after this test, so it is restored for the tests that follow.
    CpuCapsLimit(before);
}

TEST(CptSha, HashBuffersJoinsBuffers) {
    u32 whole[5], parts[5];
    CptHash(CPT_ALG_SHA1, whole, 3, "abc");
    // The empty middle buffer has a null pointer and must add nothing, so the three parts hash
    // like "abc".
    u32 lengths[3] = {2, 0, 1};
    const void* data[3] = {"ab", nullptr, "c"};
    CptHashBuffers(CPT_ALG_SHA1, parts, 3, lengths, data);
    EXPECT_EQ(0, std::memcmp(whole, parts, 20));
}

// RC4 key stream of the keys 01 02 03 ... at the offsets the RC4 test
// vectors list; each entry is 16 bytes.
struct Rc4Vector {
    u32 keyLength;
    const char* stream[18];
};
const u32 kRc4Offsets[18] = {0, 16, 240, 256, 496, 512, 752, 768, 1008,
                             1024, 1520, 1536, 2032, 2048, 3056, 3072, 4080, 4096};
const Rc4Vector kRc4Vectors[] = {
    {5, {
        "b2396305f03dc027ccc3524a0a1118a8",
        "6982944f18fc82d589c403a47a0d0919",
        "28cb1132c96ce286421dcaadb8b69eae",
        "1cfcf62b03eddb641d77dfcf7f8d8c93",
        "42b7d0cdd918a8a33dd51781c81f4041",
        "6459844432a7da923cfb3eb4980661f6",
        "ec10327bde2beefd18f9277680457e22",
        "eb62638d4f0ba1fe9fca20e05bf8ff2b",
        "45129048e6a0ed0b56b490338f078da5",
        "30abbcc7c20b01609f23ee2d5f6bb7df",
        "3294f744d8f9790507e70f62e5bbceea",
        "d8729db41882259bee4f825325f5a130",
        "1eb14a0c13b3bf47fa2a0ba93ad45b8b",
        "cc582f8ba9f265e2b1be9112e975d2d7",
        "f2e30f9bd102ecbf75aaade9bc35c43c",
        "ec0e11c479dc329dc8da7968fe965681",
        "068326a2118416d21f9d04b2cd1ca050",
        "ff25b58995996707e51fbdf08b34d875",
    }},
    {7, {
        "293f02d47f37c9b633f2af5285feb46b",
        "e620f1390d19bd84e2e0fd752031afc1",
        "914f02531c9218810df60f67e338154c",
        "d0fdb583073ce85ab83917740ec011d5",
        "75f81411e871cffa70b90c74c592e454",
        "0bb87202938dad609e87a5a1b079e5e4",
        "c2911246b612e7e7b903dfeda1dad866",
        "32828f91502b6291368de8081de36fc2",
        "f3b9a7e3b297bf9ad804512f9063eff1",
        "8ecb67a9ba1f55a5a067e2b026a3676f",
        "d2aa902bd42d0d7cfd340cd45810529f",
        "78b272c96e42eab4c60bd914e39d06e3",
        "f4332fd31a079396ee3cee3f2a4ff049",
        "05459781d41fda7f30c1be7e1246c623",
        "adfd3868b8e51485d5e610017e3dd609",
        "ad26581c0c5be45f4cea01db2f3805d5",
        "f3172ceffc3b3d997c85ccd5af1a950c",
        "e74b0b9731227fd37c0ec08a47ddd8b8",
    }},
    {8, {
        "97ab8a1bf0afb96132f2f67258da15a8",
        "8263efdb45c4a18684ef87e6b19e5b09",
        "9636ebc9841926f4f7d1f362bddf6e18",
        "d0a990ff2c05fef5b90373c9ff4b870a",
        "73239f1db7f41d80b643c0c52518ec63",
        "163b319923a6bdb4527c626126703c0f",
        "49d6c8af0f97144a87df21d91472f966",
        "44173a103b6616c5d5ad1cee40c863d0",
        "273c9c4b27f322e4e716ef53a47de7a4",
        "c6d0e7b226259fa9023490b26167ad1d",
        "1fe8986713f07c3d9ae1c163ff8cf9d3",
        "8369e1a965610be887fbd0c79162aafb",
        "0a0127abb44484b9fbef5abcae1b579f",
        "c2cdadc6402e8ee866e1f37bdb47e42c",
        "26b51ea37df8e1d6f76fc3b66a7429b3",
        "bc7683205d4f443dc1f29dda3315c87b",
        "d5fa5a3469d29aaaf83d23589db8c85b",
        "3fb46e2c8f0f068edce8cdcd7dfc5862",
    }},
    {10, {
        "ede3b04643e586cc907dc21851709902",
        "03516ba78f413beb223aa5d4d2df6711",
        "3cfd6cb58ee0fdde640176ad0000044d",
        "48532b21fb6079c9114c0ffd9c04a1ad",
        "3e8cea98017109979084b1ef92f99d86",
        "e20fb49bdb337ee48b8d8dc0f4afeffe",
        "5c2521eacd7966f15e056544bea0d315",
        "e067a7031931a246a6c3875d2f678acb",
        "a64f70af88ae56b6f87581c0e23e6b08",
        "f449031de312814ec6f319291f4a0516",
        "bdae85924b3cb1d0a2e33a30c6d79599",
        "8a0feddbac865a09bcd127fb562ed60a",
        "b55a0a5b51a12a8be34899c3e047511a",
        "d9a09cea3ce75fe39698070317a71339",
        "552225ed1177f44584ac8cfa6c4eb5fc",
        "7e82cbabfc95381b080998442129c2f8",
        "1f135ed14ce60a91369d2322bef25e3c",
        "08b6be45124a43e2eb77953f84dc8553",
    }},
    {16, {
        "9ac7cc9a609d1ef7b2932899cde41b97",
        "5248c4959014126a6e8a84f11d1a9e1c",
        "065902e4b620f6cc36c8589f66432f2b",
        "d39d566bc6bce3010768151549f3873f",
        "b6d1e6c4a5e4771cad79538df295fb11",
        "c68c1d5c559a974123df1dbc52a43b89",
        "c5ecf88de897fd57fed301701b82a259",
        "eccbe13de1fcc91c11a0b26c0bc8fa4d",
        "e7a72574f8782ae26aabcf9ebcd66065",
        "bdf0324e6083dcc6d3cedd3ca8c53c16",
        "b40110c4190b5622a96116b0017ed297",
        "ffa0b514647ec04f6306b892ae661181",
        "d03d1bc03cd33d70dff9fa5d71963ebd",
        "8a44126411eaa78bd51e8d87a8879bf5",
        "fabeb76028ade2d0e48722e46c4615a3",
        "c05d88abd50357f935a63c59ee537623",
        "ff38265c1642c1abe8d3c2fe5e572bf8",
        "a36a4c301ae8ac13610ccbc12256cacc",
    }},
    {24, {
        "0595e57fe5f0bb3c706edac8a4b2db11",
        "dfde31344a1af769c74f070aee9e2326",
        "b06b9b1e195d13d8f4a7995c4553ac05",
        "6bd2378ec341c9a42f37ba79f88a32ff",
        "e70bce1df7645adb5d2c4130215c3522",
        "9a5730c7fcb4c9af51ffda89c7f1ad22",
        "0485055fd4f6f0d963ef5ab9a5476982",
        "591fc66bcda10e452b03d4551f6b62ac",
        "2753cc83988afa3e1688a1d3b42c9a02",
        "93610d523d1d3f0062b3c2a3bbc7c7f0",
        "96c248610aadedfeaf8978c03de8205a",
        "0e317b3d1c73b9e9a4688f296d133a19",
        "bdf0e6c3cca5b5b9d533b69c56ada120",
        "88a218b6e2ece1e6246d44c759d19b10",
        "6866397e95c140534f94263421006e40",
        "32cb0a1e9542c6b3b8b398abc3b0f1d5",
        "29a0b8aed54a132324c62e423f54b4c8",
        "3cb0f3b5020a98b82af9fe154484a168",
    }},
    {32, {
        "eaa6bd25880bf93d3f5d1e4ca2611d91",
        "cfa45c9f7e714b54bdfa80027cb14380",
        "114ae344ded71b35f2e60febad727fd8",
        "02e1e7056b0f623900496422943e97b6",
        "91cb93c787964e10d9527d999c6f936b",
        "49b18b42f8e8367cbeb5ef104ba1c7cd",
        "87084b3ba700bade955610672745b374",
        "e7a7b9e9ec540d5ff43bdb12792d1b35",
        "c799b596738f6b018c76c74b1759bd90",
        "7fec5bfd9f9b89ce6548309092d7e958",
        "40f250b26d1f096a4afd4c340a588815",
        "3e34135c79db010200767651cf263073",
        "f656abccf88dd827027b2ce917d464ec",
        "18b62503bfbc077fbabb98f20d98ab34",
        "8aed95ee5b0dcbfbef4eb21d3a3f52f9",
        "625a1ab00ee39a5327346bddb01a9c18",
        "a13a7c79c7e119b5ab0296ab28c300b9",
        "f3e4c0a2e02d1d01f7f0a74618af2b48",
    }},
};

TEST(CptRc4, MatchesTestVectorsFedInVaryingChunks) {
    // The last offset is 4096 and its entry covers 16 bytes, so 4112 bytes of stream are needed.
    const u32 total = 4112;
    // Short pieces take the byte loop; long ones (the last scheme) the wide
    // one, continuing the state across calls and ending off a word edge.
    const auto smallChunks = [](u32 c) { return c % 97 + 7; };
    // Cycles through 1, 515, 3 and 1029, so the long pieces begin at stream positions 1 and 519,
    // which are not multiples of four.
    const auto longChunks = [](u32 c) { return c == 1 ? 515 : c == 515 ? 3 : c == 3 ? 1029 : 1; };
    for (const Rc4Vector& v : kRc4Vectors) {
        for (int scheme = 0; scheme < 2; ++scheme) {
            u8 key[32];
            for (u32 i = 0; i < v.keyLength; ++i)
                key[i] = u8(i + 1);
            HCryptKey h = CptKeyCreate(CPT_ALG_RC4, v.keyLength, key);
            // RC4 XORs its key stream into the input, so encrypting zeros yields the key stream
            // itself.
            std::vector<u8> zeros(total, 0), stream;
            TArray<u8> piece;
            u32 chunk = 1;
            // The step adds the old chunk to the position before choosing the next size. On the
            // last pass the position may run past the total, which ends the loop, while n has
            // already been cut to what was left.
            for (u32 at = 0; at < total;
                 at += chunk, chunk = scheme ? longChunks(chunk) : smallChunks(chunk)) {
                u32 n = std::min(chunk, total - at);
                CptKeyCrypt(h, &piece, n, zeros.data() + at);
                // The output array is reused, so each call must set its size to exactly n. A
                // leftover size would put stale bytes into the stream.
                ASSERT_EQ(piece.Count(), n);
                stream.insert(stream.end(), piece.begin(), piece.end());
            }
            HandleClose(h);
            for (int k = 0; k < 18; ++k)
                EXPECT_EQ(ToHex(stream.data() + kRc4Offsets[k], 16), v.stream[k])
                    << "key bytes " << v.keyLength << " offset " << kRc4Offsets[k] << " scheme " << scheme;
        }
    }
}

TEST(CptRc4, CryptIsItsOwnInverseAndStreamContinues) {
    const u8 key[] = {'K', 'e', 'y'};
    const char* text = "Plaintext, twelve";
    // Two handles with the same key have separate streams: one takes the text as 5 and 12 bytes,
    // the other as 17 at once. The results match only if a handle carries on where its last call
    // stopped.
    HCryptKey a = CptKeyCreate(CPT_ALG_RC4, 3, key);
    HCryptKey b = CptKeyCreate(CPT_ALG_RC4, 3, key);
    TArray<u8> part1, part2, whole, back;
    CptKeyCrypt(a, &part1, 5, text);
    CptKeyCrypt(a, &part2, 12, text + 5);
    CptKeyCrypt(b, &whole, 17, text);
    std::vector<u8> joined = Vec(part1);
    joined.insert(joined.end(), part2.begin(), part2.end());
    EXPECT_EQ(joined, Vec(whole));
    EXPECT_EQ(ToHex(whole.Ptr(), 9), "bbf316e8d940af0ad3");  // "Plaintext" under "Key"
    // Decryption needs a fresh key because the streams of a and b have already moved on by 17
    // bytes. It goes through CptCreateRc4Key and CptDecrypt, so these must agree with CptKeyCreate
    // and CptKeyCrypt.
    HCryptKey c = CptCreateRc4Key(CPT_ALG_RC4, 3, key);
    CptDecrypt(c, &back, 17, whole.Ptr());
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
    HandleClose(a);
    HandleClose(b);
    HandleClose(c);
}

namespace {

// Five SHA-1 rounds over the folded material, independent of the library.
std::vector<u8> DeriveReference(const std::vector<u8>& m) {
    u8 k[20];
    // Short material repeats until 20 bytes are filled; longer material gives its first 20 here,
    // and the next loop XORs the rest in cyclically. With 45 bytes, k[0] ends as m[0] ^ m[20] ^
    // m[40].
    for (size_t n = 0; n < 20; ++n)
        k[n] = m[n % m.size()];
    for (size_t n = 20; n < m.size(); ++n)
        k[n % 20] ^= m[n];
    u32 w[5];
    // Loads the words in the host's byte order, unlike standard SHA-1, which reads them
    // big-endian. The result is copied out in the same way.
    std::memcpy(w, k, 20);
    auto rol = [](u32 x, int s) { return (x << s) | (x >> (32 - s)); };
    u32 a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476, e = 0xC3D2E1F0;
    // Only the first five of SHA-1's 80 rounds run, so each folded word is used once and no
    // message schedule is needed.
    for (int t = 0; t < 5; ++t) {
        u32 tmp = rol(a, 5) + ((b & c) | (~b & d)) + e + 0x5A827999 + w[t];
        // The order matters: each variable is handed down before it is overwritten, and tmp was
        // computed from the old values.
        e = d, d = c, c = rol(b, 30), b = a, a = tmp;
    }
    // The round output is added to the folded words, not to the initial SHA-1 state as a full hash
    // would do.
    u32 add[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i)
        w[i] += add[i];
    std::vector<u8> out(20);
    std::memcpy(out.data(), w, 20);
    return out;
}

}  // namespace

TEST(CptKey, DeriveFoldsAndMixesMaterial) {
    // The lengths cover repetition (1, 3, 8), an exact fit (20), a single byte folded back (21)
    // and more than one wrap (45).
    for (size_t len : {1u, 3u, 8u, 20u, 21u, 45u}) {
        std::vector<u8> m(len);
        for (size_t i = 0; i < len; ++i)
            m[i] = u8(0xA5 ^ (i * 13));
        TArray<u8> out;
        CptKeyDerive(CPT_ALG_RC4, u32(len), m.data(), &out);
        EXPECT_EQ(Vec(out), DeriveReference(m)) << len;
    }
    // 3 bytes repeat cyclically: same as the 20-byte repetition.
    const u8 three[] = {1, 2, 3};
    // Spells out the repetition 1 2 3 1 2 3 and so on up to 20 bytes. The two sides use
    // CptDeriveKey and CptKeyDerive, so this also holds the two entry points to the same result.
    u8 rep[20];
    for (int i = 0; i < 20; ++i)
        rep[i] = three[i % 3];
    TArray<u8> x, y;
    CptDeriveKey(CPT_ALG_RC4, 3, three, &x);
    CptKeyDerive(CPT_ALG_RC4, 20, rep, &y);
    EXPECT_EQ(Vec(x), Vec(y));
}

TEST(CptDeath, MisuseIsFatal) {
    // Each fatal call runs in its own child process, so the parent carries on with its handles and
    // variables unchanged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u32 st[5];
    const u8 key[] = {1};
    TArray<u8> out;
    // The algorithm must suit the call: a cipher is refused for hashing, and the hash is refused
    // for making or deriving a key.
    EXPECT_EXIT(CptHash(CPT_ALG_RC4, st, 3, "abc"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyCreate(CPT_ALG_SHA1, 1, key), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyCreate(CPT_ALG_RC4, 0, key), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyDerive(CPT_ALG_SHA1, 1, key, &out), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptShaInit(nullptr, st), testing::ExitedWithCode(1), "");
    // The handle is closed before the check, so using it afterwards must be fatal.
    HCryptKey closed = CptKeyCreate(CPT_ALG_RC4, 1, key);
    HandleClose(closed);
    EXPECT_EXIT(CptKeyCrypt(closed, &out, 1, key), testing::ExitedWithCode(1), "");
    // A handle of another type is refused by its access key.
    struct Other : RefObject {};
    // This handle is valid and open but was created under a different key, so only the access
    // check can refuse it. That is why this check also looks for "accessKey" in the error output,
    // where the others accept any text.
    HandleRecord* other = HandleCreate(new Other, "HFile", HandleKey("file"), nullptr, nullptr);
    EXPECT_EXIT(CptKeyCrypt(other, &out, 1, key), testing::ExitedWithCode(1), "accessKey");
    // The failed call ended only the child process, so the parent still owns this handle and must
    // close it.
    HandleClose(other);
}
