/*
 * Checks BigNum arithmetic in three ways: against answers printed by a Python script, against
 * worked edge cases, and against a second modular exponentiation path in the library. Numbers
 * travel as hex text: Num turns a string into little-endian bytes for BigNumFromBytes, the
 * function under test works on the BigNum, and Num::Hex turns the result back into text to
 * compare. Several tests pass one number as both input and output, since results may overwrite
 * some operands. The switch set by BigNumTestPlainModExp outlasts the call, so a test that turns
 * it on must turn it off again.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/crypt/BigNum.h"
#include "CryptTestUtil.h"
#include "tests/TestPython.h"

namespace {

// Owns a number for the length of a test.
struct Num {
    BigNum n;
    Num() { BigNumInit(&n); }
    // Delegating to the default constructor runs BigNumInit before Set hands the number to
    // BigNumFromBytes.
    explicit Num(const std::string& hex) : Num() { Set(hex); }
    ~Num() { BigNumFree(&n); }
    // A memberwise copy would leave two destructors calling BigNumFree on the same contents.
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    // Pads an odd digit count with a leading zero so the digits pair into bytes, then reverses
    // them, because BigNumFromBytes takes the least significant byte first. "123" becomes "0123"
    // and is passed as 23 01.
    void Set(const std::string& hex) {
        std::string h = (hex.size() % 2) ? "0" + hex : hex;
        std::vector<u8> be = FromHex(h), le(be.rbegin(), be.rend());
        BigNumFromBytes(&n, u32(le.size()), le.data());
    }
    // Walks the bytes from the most significant end and strips leading zeros, so the text does not
    // depend on how many high zero bytes BigNumGetBytes returns. An empty number and an all-zero
    // one both give "0".
    std::string Hex() const {
        u32 len = 0;
        const u8* p = BigNumGetBytes(&n, &len);
        std::string s;
        for (u32 i = len; i-- > 0;)
            s += ToHex(p + i, 1);
        size_t nz = s.find_first_not_of('0');
        return nz == std::string::npos ? "0" : s.substr(nz);
    }
    // Lets a Num be passed as &x where a BigNum* is expected; the address of the Num itself is
    // then only available through std::addressof.
    BigNum* operator&() { return &n; }
};

// Tells whether the number keeps the invariant that its top word is nonzero, with zero stored as
// no words at all.
bool Trimmed(const BigNum& n) {
    return n.count == 0 || n.words[n.count - 1] != 0;
}

}  // namespace

// Each script line holds an operation, its operands and the expected results in hex, separated by
// spaces. How many fields follow the first operand depends on the operation, so each branch reads
// its own.
TEST(BigNum, AgreesWithPythonIntegers) {
    std::string out = ScratchPath("bignum_oracle.txt");
    ASSERT_TRUE(RunCommand(TestPython() + " " + SourceDir() + "/tests/Base/crypt/oracle.py bignum 10000 20261212 > " + out));
    std::istringstream lines(ReadFile(out));
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string op, x, y, z, w;
        f >> op >> x;
        Num a(x), r;
        if (op == "mul") {
            f >> y >> z;
            Num b(y);
            BigNumMul(&r, &a, &b);
            EXPECT_EQ(r.Hex(), z) << line;
            BigNumMul(&a, &a, &b);  // result into an operand
            EXPECT_EQ(a.Hex(), z) << line;
        } else if (op == "sqr") {
            f >> z;
            BigNumSquare(&r, &a);
            EXPECT_EQ(r.Hex(), z) << line;
        } else if (op == "div") {
            f >> y >> z >> w;
            Num d(y), q, m;
            BigNumDivMod(&q, &a, &d, &r);
            EXPECT_EQ(q.Hex(), z) << line;
            EXPECT_EQ(r.Hex(), w) << line;
            BigNumMod(&m, &a, &d);
            EXPECT_EQ(m.Hex(), w) << line;
            EXPECT_TRUE(Trimmed(q.n) && Trimmed(r.n));
        } else if (op == "exp") {
            f >> y >> z >> w;
            Num e(y), m(z);
            // The result goes to r, so a, e and m are still intact for the second pass.
            for (bool plain : {false, true}) {  // odd moduli have two paths
                BigNumTestPlainModExp(plain);
                BigNumModExp(&r, &a, &e, &m);
                EXPECT_EQ(r.Hex(), w) << line << (plain ? " plain" : "");
            }
            BigNumTestPlainModExp(false);
        } else if (op == "shl" || op == "shr") {
            f >> y >> z;
            // The shift count is in hex like the operands, so "1f" means 31.
            u32 s = u32(std::stoul(y, nullptr, 16));
            if (op == "shl")
                BigNumShiftLeft(&a, &a, s);
            else
                BigNumShiftRight(&a, &a, s);
            EXPECT_EQ(a.Hex(), z) << line;
        } else if (op == "cmp") {
            f >> y >> z;
            Num b(y);
            // Compares the exact return value, not just its sign, with a decimal number.
            EXPECT_EQ(BigNumCompare(&a, &b), std::stoi(z)) << line;
        } else {
            ADD_FAILURE() << line;
        }
        if (::testing::Test::HasFailure())
            break;  // one line is enough to diagnose
        ++cases;
    }
    // Fails if the script printed too few lines, which the loop alone would let pass.
    EXPECT_EQ(cases, 10000);
}

TEST(BigNum, ByteFormAndSetters) {
    Num n;
    // Five bytes need two words: 01 00 00 00 gives word 0 = 1, and the lone 02 gives word 1 = 2.
    const u8 five[] = {1, 0, 0, 0, 2};
    BigNumFromBytes(&n, 5, five);
    ASSERT_EQ(n.n.count, 2u);
    EXPECT_EQ(n.n.words[0], 1u);
    EXPECT_EQ(n.n.words[1], 2u);
    const u8 zeros[4] = {};
    BigNumFromBytes(&n, 4, zeros);
    EXPECT_EQ(n.n.count, 0u);
    // Starts at a nonzero value so that the check proves the length is written for an empty number
    // too.
    u32 len = 99;
    BigNumGetBytes(&n, &len);
    EXPECT_EQ(len, 0u);
    BigNumSetU32(&n, 0x1000000);
    const u8* p = BigNumGetBytes(&n, &len);
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(ToHex(p, 4), "00000001");
    // Three one bits starting at bit 35 are 7 << 35 = 0x3800000000. The old value is replaced, not
    // merged.
    BigNumSetBits(&n, 35, 3);
    EXPECT_EQ(n.Hex(), "3800000000");
    BigNumSetBits(&n, 7, 0);
    EXPECT_EQ(n.n.count, 0u);
    // 25 hex digits fill four words; trimming to one keeps the lowest 32 bits, the last eight
    // digits.
    Num big("123456789abcdef0123456789");
    BigNumTrim(&big, 1);
    EXPECT_EQ(big.Hex(), "23456789");
    u8 rev[3];
    MemCopyReversed(rev, "abc", 3);
    EXPECT_EQ(std::string(rev, rev + 3), "cba");
}

TEST(BigNum, DivisionAndExponentEdges) {
    Num a("fedcba9876543210fedcba98"), q, r;
    BigNumDivMod(&q, &a, &a, &r);
    EXPECT_EQ(q.Hex(), "1");
    EXPECT_EQ(r.Hex(), "0");
    // A dividend below the divisor must come back whole as the remainder, and the quotient left
    // from the previous division must be cleared.
    Num larger("1fedcba9876543210fedcba98");
    BigNumDivMod(&q, &a, &larger, &r);
    EXPECT_EQ(q.Hex(), "0");
    EXPECT_EQ(r.Hex(), a.Hex());
    // Only one output wanted, and an output that is also the divisor.
    Num d("ffffffff00000001");
    BigNumDivMod(nullptr, &a, &d, &d);
    EXPECT_EQ(d.Hex(), "7530eca8ffffffff");  // Python: a % d

    Num four("4"), zero, m("65"), one("1"), res;
    BigNumModExp(&res, &four, &zero, &m);
    EXPECT_EQ(res.Hex(), "1");
    BigNumModExp(&res, &four, &zero, &one);  // 1 mod 1
    EXPECT_EQ(res.Hex(), "0");
    Num seven("7");
    BigNumModExp(&res, &four, &seven, &one);
    EXPECT_EQ(res.Hex(), "0");
    // Result into the base, then into the exponent.
    Num b("3"), e("c8"), mod("3e8");
    // The modulus 0x3e8 is even, so these two calls cover overwriting on the square-and-multiply
    // path.
    BigNumModExp(&b, &b, &e, &mod);
    EXPECT_EQ(b.Hex(), "1");  // 3^200 mod 1000 = 1
    Num b2("2");
    BigNumModExp(&e, &b2, &e, &mod);
    EXPECT_EQ(e.Hex(), "178");  // 2^200 mod 1000 = 376
}

// Odd moduli take Montgomery multiplication; the square-and-multiply path of
// even ones gives the same numbers at every size, including past the largest
// Montgomery size, and with the result written over the base.
TEST(BigNum, OddModuliMatchThePlainPath) {
    // A fixed seed makes the operands the same on each run, so a failing size can be reproduced.
    std::mt19937 rng(29);
    auto bytes = [&](u32 n) {
        std::vector<u8> v(n);
        for (u8& b : v)
            b = u8(rng());
        return v;
    };
    struct Case {
        u32 modBytes, baseBytes, expBytes;
    } cases[] = {{1, 1, 1},    {4, 9, 3},     {8, 8, 8},      {9, 20, 64},   {64, 64, 64},
                 {64, 130, 2}, {128, 128, 4}, {191, 191, 17}, {256, 256, 256}, {512, 512, 9},
                 {513, 513, 5}};
    for (const Case& c : cases) {
        std::vector<u8> mb = bytes(c.modBytes), bb = bytes(c.baseBytes), eb = bytes(c.expBytes);
        // Byte 0 is the least significant, so this makes the modulus odd; setting the top bit of
        // the last byte gives it its full length in bits.
        mb[0] |= 1;
        mb.back() |= 0x80;
        if (c.expBytes > 4)
            std::fill(eb.begin() + 1, eb.begin() + 4, 0);  // a run of zero windows
        Num m, b, e, fast, plain;
        BigNumFromBytes(&m, u32(mb.size()), mb.data());
        BigNumFromBytes(&b, u32(bb.size()), bb.data());
        BigNumFromBytes(&e, u32(eb.size()), eb.data());
        BigNumModExp(&fast, &b, &e, &m);
        BigNumTestPlainModExp(true);
        BigNumModExp(&plain, &b, &e, &m);
        BigNumTestPlainModExp(false);
        EXPECT_EQ(fast.Hex(), plain.Hex()) << c.modBytes << " " << c.baseBytes << " " << c.expBytes;
        EXPECT_TRUE(Trimmed(fast.n));
        // Overwrites the base, so it has to come after both of the other computations that read b.
        BigNumModExp(&b, &b, &e, &m);
        EXPECT_EQ(b.Hex(), plain.Hex());
    }
    Num one("1"), nine("9"), zero("0"), r;
    BigNumModExp(&r, &nine, &nine, &one);
    EXPECT_EQ(r.Hex(), "0");
    Num m("f1"), e("5");
    BigNumModExp(&r, &zero, &e, &m);
    EXPECT_EQ(r.Hex(), "0");
}

TEST(BigNum, RandomCyclesSeedWordsThenRotatesSeed) {
    Num seed, seed2, r, r2;
    u32 words[5] = {11, 22, 33, 44, 55};
    BigNumFromBytes(&seed, 20, words);
    BigNumFromBytes(&seed2, 20, words);
    // 512 bits make 16 output words. Two equal seeds must give equal output and must also be left
    // in equal states.
    BigNumRandom(&r, 512, &seed);
    BigNumRandom(&r2, 512, &seed2);
    EXPECT_EQ(r.Hex(), r2.Hex());
    EXPECT_EQ(seed.Hex(), seed2.Hex());
    ASSERT_EQ(seed.n.count, 5u);
    ASSERT_GE(r.n.count, 15u);
    // Seed word j was last used by output word 15 (j 0) or 10 + j; its new
    // value is that word's high half. 16 mod 5 = 1: rotated by one.
    const u32 lastUse[5] = {15, 11, 12, 13, 14};
    // Seed position k now holds what was word k + 1, wrapping at 5. For k = 0, j is 1, last used
    // by output word 11, so the low half of seed word 0 must equal the high half of that word.
    for (u32 k = 0; k < 5; ++k) {
        u32 j = (k + 1) % 5;
        EXPECT_EQ(seed.n.words[k] & 0xFFFF, r.n.words[lastUse[j]] >> 16) << k;
    }
    // The first word mixes the constant into seed word 0.
    u32 x = 11 ^ 123459876u;
    // Two generator steps build one output word, the first giving the low 16 bits and the second
    // the high 16. The products wrap modulo 2^32 before the mask cuts them to 31 bits.
    u32 x1 = (x * 48271u + x / 44488u) & 0x7FFFFFFF;
    u32 x2 = (x1 * 48271u + x1 / 44488u) & 0x7FFFFFFF;
    EXPECT_EQ(r.n.words[0], (x1 & 0xFFFF) | (x2 & 0xFFFF) << 16);

    // Bit lengths off a word boundary are masked; an empty seed is one zero word.
    Num empty, s;
    for (u32 bits : {1u, 31u, 33u, 100u}) {
        // BigNumRandom rewrites its seed, so the seed is set back to zero for each length.
        BigNumSetU32(&empty, 0);
        BigNumRandom(&s, bits, &empty);
        u32 top = s.n.count ? s.n.words[s.n.count - 1] : 0;
        // __builtin_clz is undefined for 0, so a number without words is handled apart. For 100
        // bits the fourth word may use 4 bits: 3 * 32 + 4 = 100. Random high bits can be zero, so
        // the check is an upper bound.
        u32 bitLength = s.n.count ? (s.n.count - 1) * 32 + u32(32 - __builtin_clz(top)) : 0;
        EXPECT_LE(bitLength, bits);
    }
    BigNumRandom(&s, 0, &seed);
    EXPECT_EQ(s.n.count, 0u);
}

TEST(BigNumDeath, MisuseIsFatal) {
    // The threadsafe style starts the test binary anew for each death check, so the parent's
    // numbers are untouched by the fatal calls. The empty pattern accepts whatever is printed;
    // only the exit code counts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Num a("123456789"), zero, q;
    EXPECT_EXIT(BigNumShiftLeft(&a, &a, 32), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumDivMod(&q, &a, &zero, &q), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumDivMod(nullptr, &a, &zero, &q), testing::ExitedWithCode(1), "");
    // The divisor's top word is 1, so its high bit is clear and it is not normalized.
    EXPECT_EXIT(BigNumDivModNormalized(nullptr, &a, &a, &q), testing::ExitedWithCode(1), "");
    // Other tests write the result over the base or the exponent; here it would also overwrite the
    // modulus.
    EXPECT_EXIT(BigNumModExp(&a, &a, &a, &a), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumRandom(&a, 64, &a), testing::ExitedWithCode(1), "");
    // The number has two words, so it cannot be trimmed to five.
    EXPECT_EXIT(BigNumTrim(&a, 5), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumFromBytes(&a, 3, nullptr), testing::ExitedWithCode(1), "");
}
