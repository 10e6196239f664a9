/*
 * Unsigned big-number arithmetic up to modular exponentiation, on little-endian arrays of 32-bit
 * words. A number starts with one of the two init calls, grows through Reserve and ends with
 * BigNumFree. Results are trimmed so that the top word is not zero and zero has no words;
 * comparison and division depend on that. Division shifts the divisor until its top bit is set,
 * then works out one quotient word at a time. BigNumModExp uses Montgomery multiplication for odd
 * moduli up to 4096 bits and ordinary multiply-and-reduce for the rest.
 */
#include "Base/crypt/BigNum.h"

#include <bit>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

// BigNumFromBytes and BigNumGetBytes move bytes without swapping, which is right only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "byte form is the word storage");

namespace {

// Stack room for temporaries: a 2048-bit product plus slack.
constexpr u32 STACK_WORDS = 136;

// Temporaries may hold key material (a plaintext being encrypted): they are
// wiped before their storage goes.
void Wipe(u32* p, u32 words) {
    // Volatile keeps the compiler from dropping these writes as dead stores to memory that is
    // about to go.
    volatile u32* v = p;
    while (words--)
        *v++ = 0;
}

// A number that begins in its own array and moves to the heap once it needs more than STACK_WORDS.
// Copying is deleted because n.words may point into the object itself.
struct Temp {
    BigNum n;
    u32 storage[STACK_WORDS];
    Temp() { BigNumInitBorrowed(&n, storage, STACK_WORDS); }
    ~Temp() {
        if (n.words)
            Wipe(n.words, n.count);
        BigNumFree(&n);
    }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
};

// Scratch words: on the stack when small enough.
struct Scratch {
    // Up to 272 words stay on the stack and larger requests go to the heap. The contents start
    // uninitialised, so users clear or fill what they read.
    u32 local[2 * STACK_WORDS];
    u32* p;
    u32 size;
    explicit Scratch(u32 words) : p(local), size(words) {
        if (words > 2 * STACK_WORDS)
            p = static_cast<u32*>(MEMALLOC(words * 4, 0));
    }
    ~Scratch() {
        Wipe(p, size);
        if (p != local)
            MemFree(p);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Makes room for the given words and keeps the value and count. The storage may move, so a pointer
// taken from n->words before the call must be read again.
void Reserve(BigNum* n, u32 words) {
    if (words <= n->capacity)
        return;
    u32 cap = words < 8 ? 8 : words;
    if (n->borrowed || !n->words) {
        // Borrowed storage belongs to the caller: the value is copied out and the old array is
        // left alone, neither resized nor freed.
        u32* w = static_cast<u32*>(MEMALLOC(cap * 4, 0));
        if (n->count)
            std::memcpy(w, n->words, n->count * 4);
        n->words = w;
        n->borrowed = false;
    } else {
        n->words = static_cast<u32*>(MEMREALLOC(n->words, cap * 4, 0));
    }
    n->capacity = cap;
}

void Normalise(BigNum* n) {
    while (n->count && n->words[n->count - 1] == 0)
        --n->count;
}

// Trimming comes first, so leading zero words do not make r grow.
void SetWords(BigNum* r, const u32* w, u32 count) {
    while (count && w[count - 1] == 0)
        --count;
    Reserve(r, count);
    if (count)
        std::memmove(r->words, w, count * 4);
    r->count = count;
}

bool IsTrimmed(const BigNum* n) {
    return n->count == 0 || n->words[n->count - 1] != 0;
}

// a[0..n) -= b[0..n); returns the borrow.
u32 SubWords(u32* a, const u32* b, u32 n) {
    u64 borrow = 0;
    for (u32 i = 0; i < n; ++i) {
        // A negative difference wraps in 64 bits and sets bit 32. 0 - 1 stores 0xFFFFFFFF and
        // leaves a borrow of 1.
        u64 t = u64(a[i]) - b[i] - borrow;
        a[i] = u32(t);
        borrow = (t >> 32) & 1;
    }
    return u32(borrow);
}

// Compares the window w[0..t] (t + 1 words) with d[0..t).
bool WindowBelow(const u32* w, const u32* d, u32 t) {
    // d has no word at this position, so a nonzero one makes the window larger. Equal values
    // return false, which lets the division subtract once more.
    if (w[t])
        return false;
    for (u32 i = t; i-- > 0;) {
        if (w[i] != d[i])
            return w[i] < d[i];
    }
    return false;
}

}  // namespace

void BigNumInit(BigNum* n) {
    ASSERT(n);
    n->words = nullptr;
    n->count = 0;
    n->capacity = 0;
    n->borrowed = false;
}

// The storage must outlive its use here. It is not freed, and the number leaves it for the heap if
// it outgrows the capacity.
void BigNumInitBorrowed(BigNum* n, u32* storage, u32 capacity) {
    ASSERT(n && storage);
    n->words = storage;
    n->count = 0;
    n->capacity = capacity;
    n->borrowed = true;
}

// Leaves the number as BigNumInit does, so it can be used again and a second call does nothing.
void BigNumFree(BigNum* n) {
    ASSERT(n);
    if (!n->borrowed && n->words)
        MemFree(n->words);
    n->words = nullptr;
    n->count = 0;
    n->capacity = 0;
    n->borrowed = false;
}

void BigNumSetU32(BigNum* n, u32 value) {
    ASSERT(n);
    if (!value) {
        n->count = 0;
        return;
    }
    Reserve(n, 1);
    n->words[0] = value;
    n->count = 1;
}

void BigNumFromU32(BigNum* n, u32 value) {
    BigNumSetU32(n, value);
}

// Takes the bytes least significant first and replaces the old value. The sum is done in 64 bits
// because length + 3 could wrap in 32.
void BigNumFromBytes(BigNum* n, u32 length, const void* bytes) {
    ASSERT(n);
    ASSERT(bytes || length == 0);
    u32 words = u32((u64(length) + 3) / 4);
    Reserve(n, words);
    if (words) {
        // The copy may fill only part of the top word: 5 bytes take two words, and the upper three
        // bytes of the second must be zero.
        n->words[words - 1] = 0;
        std::memcpy(n->words, bytes, length);
    }
    n->count = words;
    Normalise(n);
}

// Returns a view into the number, valid until it is changed or freed. The length is a multiple of
// 4, so a 5-byte value reports 8 with zeros on top.
const u8* BigNumGetBytes(const BigNum* n, u32* outLength) {
    ASSERT(n && outLength);
    *outLength = n->count * 4;
    return reinterpret_cast<const u8*>(n->words);
}

void BigNumCopy(BigNum* dst, const BigNum* src) {
    ASSERT(dst && src);
    if (dst == src)
        return;
    SetWords(dst, src->words, src->count);
}

// Replaces the value with a run of ones: firstBit 4 and bitCount 3 give 0x70. The highest bit set
// lies in the last word, so the result needs no trimming.
void BigNumSetBits(BigNum* n, u32 firstBit, u32 bitCount) {
    ASSERT(n);
    if (bitCount == 0) {
        n->count = 0;
        return;
    }
    u64 end = u64(firstBit) + bitCount;  // one past the top bit
    ASSERT(end <= 0xFFFFFFFFull);
    u32 words = u32((end + 31) / 32);
    Reserve(n, words);
    std::memset(n->words, 0, words * 4);
    for (u64 b = firstBit; b < end; ++b)
        n->words[b / 32] |= 1u << (b % 32);
    n->count = words;
}

// Keeps the low count words, which is the value modulo 2^(32 * count).
void BigNumTrim(BigNum* n, u32 count) {
    ASSERT(n);
    ASSERT(count <= n->count);
    n->count = count;
    Normalise(n);
}

int BigNumCompare(const BigNum* a, const BigNum* b) {
    ASSERT(a && b);
    ASSERT(IsTrimmed(a) && IsTrimmed(b));
    // With both numbers trimmed, the one with more words is larger.
    if (a->count != b->count)
        return a->count > b->count ? 1 : -1;
    for (u32 i = a->count; i-- > 0;) {
        if (a->words[i] != b->words[i])
            return a->words[i] > b->words[i] ? 1 : -1;
    }
    return 0;
}

namespace {

// Checks a shift's arguments; a zero count or a zero number is a plain copy.
bool ShiftIsCopy(BigNum* r, const BigNum* a, u32 s) {
    ASSERT(r && a);
    ASSERT(s <= 31);
    // The shifts below use 32 - s, which is undefined for a 32-bit word when s is 0, and they read
    // word n - 1, which a zero number lacks.
    if (s != 0 && a->count != 0)
        return false;
    BigNumCopy(r, a);
    return true;
}

}  // namespace

void BigNumShiftLeft(BigNum* r, const BigNum* a, u32 s) {
    if (ShiftIsCopy(r, a, s))
        return;
    u32 n = a->count;
    Reserve(r, n + 1);
    // Taken after Reserve, which may have moved the words when r is a. Each step reads words i and
    // i - 1, neither of them overwritten yet.
    const u32* w = a->words;  // r may be a: go from the top down
    r->words[n] = w[n - 1] >> (32 - s);
    for (u32 i = n - 1; i > 0; --i)
        r->words[i] = (w[i] << s) | (w[i - 1] >> (32 - s));
    r->words[0] = w[0] << s;
    r->count = n + 1;
    Normalise(r);
}

void BigNumShiftRight(BigNum* r, const BigNum* a, u32 s) {
    if (ShiftIsCopy(r, a, s))
        return;
    u32 n = a->count;
    Reserve(r, n);
    const u32* w = a->words;  // r may be a: go from the bottom up
    // Each word takes its upper bits from the next higher one, which is still unshifted when r is
    // a.
    for (u32 i = 0; i + 1 < n; ++i)
        r->words[i] = (w[i] >> s) | (w[i + 1] << (32 - s));
    r->words[n - 1] = w[n - 1] >> s;
    r->count = n;
    Normalise(r);
}

// Schoolbook multiplication into scratch words, so r may be a, b or both.
void BigNumMul(BigNum* r, const BigNum* a, const BigNum* b) {
    ASSERT(r && a && b);
    u32 na = a->count, nb = b->count;
    if (!na || !nb) {
        r->count = 0;
        return;
    }
    Scratch t(na + nb);
    std::memset(t.p, 0, (na + nb) * 4);
    for (u32 i = 0; i < na; ++i) {
        u64 carry = 0;
        u64 ai = a->words[i];
        for (u32 j = 0; j < nb; ++j) {
            // Cannot overflow: (2^32 - 1)^2 plus two values of at most 2^32 - 1 is at most 2^64 -
            // 1.
            u64 v = ai * b->words[j] + t.p[i + j] + carry;
            t.p[i + j] = u32(v);
            carry = v >> 32;
        }
        t.p[i + nb] = u32(carry);
    }
    SetWords(r, t.p, na + nb);
}

// Computes each product of two different words once and doubles the sum, which saves nearly half
// the multiplications of BigNumMul. For words 3 and 2 the cross product 6 becomes 12, and the
// squares 9 and 4 go into positions 0 and 2.
void BigNumSquare(BigNum* r, const BigNum* a) {
    ASSERT(r && a);
    u32 n = a->count;
    if (!n) {
        r->count = 0;
        return;
    }
    Scratch t(2 * n);
    std::memset(t.p, 0, 2 * n * 4);
    const u32* w = a->words;
    for (u32 i = 0; i < n; ++i) {  // cross products, once
        u64 carry = 0;
        for (u32 j = i + 1; j < n; ++j) {
            u64 v = u64(w[i]) * w[j] + t.p[i + j] + carry;
            t.p[i + j] = u32(v);
            carry = v >> 32;
        }
        t.p[i + n] = u32(carry);
    }
    u32 top = 0;  // double them
    // Twice the cross products is no more than the full square, so no bit is lost from the top
    // word.
    for (u32 i = 0; i < 2 * n; ++i) {
        u32 v = t.p[i];
        t.p[i] = (v << 1) | top;
        top = v >> 31;
    }
    u64 carry = 0;  // add the squares
    for (u32 i = 0; i < n; ++i) {
        u64 sq = u64(w[i]) * w[i];
        u64 lo = u64(t.p[2 * i]) + u32(sq) + carry;
        t.p[2 * i] = u32(lo);
        u64 hi = u64(t.p[2 * i + 1]) + (sq >> 32) + (lo >> 32);
        t.p[2 * i + 1] = u32(hi);
        carry = hi >> 32;
    }
    ASSERT(carry == 0);
    SetWords(r, t.p, 2 * n);
}

// Long division in base 2^32. Each quotient word is estimated from below and then corrected
// upwards. Outputs are written at the end, so they may alias a or d. Either output may be null.
void BigNumDivModNormalized(BigNum* quotient, const BigNum* a, const BigNum* d, BigNum* remainder) {
    ASSERT(a && d);
    ASSERT(!quotient || quotient != remainder);
    ASSERT(IsTrimmed(a) && IsTrimmed(d));
    ASSERT(d->count && (d->words[d->count - 1] & 0x80000000u));
    if (BigNumCompare(a, d) < 0) {
        if (remainder)
            BigNumCopy(remainder, a);
        if (quotient)
            quotient->count = 0;
        return;
    }
    u32 n = a->count, t = d->count;
    u32 qn = n - t + 1;
    // One block holds the remainder with an extra top word, then the quotient, then the copy of
    // the divisor.
    Scratch rem(n + 1 + qn + t);
    u32* q = rem.p + n + 1;
    u32* dv = q + qn;  // own copy: d may alias an output
    std::memcpy(rem.p, a->words, n * 4);
    rem.p[n] = 0;
    std::memcpy(dv, d->words, t * 4);
    u32 dtop = dv[t - 1];
    for (u32 j = qn; j-- > 0;) {
        // The window is the part of the remainder that d is divided into at this step. Above its
        // lowest word it is less than d, so the quotient word fits in 32 bits.
        u32* win = rem.p + j;
        u32 top = win[t];
        u32 qh;
        // Dividing by dtop + 1, here 2^32, just leaves the upper word. Rounding the divisor up
        // keeps the estimate from exceeding the true quotient word, so the subtraction below
        // cannot go negative.
        if (dtop == 0xFFFFFFFFu)
            qh = top;
        else
            qh = u32(((u64(top) << 32) | win[t - 1]) / (u64(dtop) + 1));
        if (qh) {
            u64 carry = 0, borrow = 0;
            for (u32 i = 0; i < t; ++i) {
                u64 p = u64(qh) * dv[i] + carry;
                carry = p >> 32;
                u64 s = u64(win[i]) - u32(p) - borrow;
                win[i] = u32(s);
                borrow = (s >> 32) & 1;
            }
            u64 s = u64(win[t]) - carry - borrow;
            win[t] = u32(s);
            ASSERT(((s >> 32) & 1) == 0);
        }
        // Makes up for the low estimate. Dividing 0x80000000 by itself estimates 0, and one pass
        // here makes it 1 with remainder 0. The divisor's set top bit keeps the number of passes
        // small.
        while (!WindowBelow(win, dv, t)) {
            u32 b = SubWords(win, dv, t);
            win[t] -= b;
            ++qh;
        }
        ASSERT(win[t] == 0);
        q[j] = qh;
    }
    if (quotient)
        SetWords(quotient, q, qn);
    if (remainder)
        SetWords(remainder, rem.p, t);
}

// Shifting both numbers by s leaves the quotient as it is and scales the remainder by 2^s, which
// the last step undoes. For 7 / 2, s is 30: the quotient is 3, and the remainder 0x40000000 shifts
// back to 1.
void BigNumDivMod(BigNum* quotient, const BigNum* a, const BigNum* d, BigNum* remainder) {
    ASSERT(a && d);
    ASSERT(!quotient || quotient != remainder);
    ASSERT(d->count && IsTrimmed(d));
    u32 s = u32(std::countl_zero(d->words[d->count - 1]));
    if (s == 0) {
        BigNumDivModNormalized(quotient, a, d, remainder);
        return;
    }
    Temp dn, an;
    BigNumShiftLeft(&dn.n, d, s);
    BigNumShiftLeft(&an.n, a, s);
    BigNumDivModNormalized(quotient, &an.n, &dn.n, remainder);
    if (remainder)
        BigNumShiftRight(remainder, remainder, s);
}

void BigNumMod(BigNum* r, const BigNum* a, const BigNum* m) {
    BigNumDivMod(nullptr, a, m, r);
}

void BigNumModNormalized(BigNum* r, const BigNum* a, const BigNum* m) {
    BigNumDivModNormalized(nullptr, a, m, r);
}

namespace {

// Montgomery arithmetic on 64-bit limbs for odd moduli up to 4096 bits.
constexpr u32 MONT_LIMBS = 64;
constexpr u32 MONT_WINDOW = 5;

// Process-wide switch; while it is set, BigNumModExp takes the plain path for odd moduli too.
bool s_plainModExp = false;

struct Mont {
    u64 m[MONT_LIMBS];
    u64 inv;  // -m^-1 mod 2^64
    u32 n;
};

void ToLimbs(u64* out, u32 n, const BigNum* a) {
    // Clears the limbs first, so an odd word count leaves the upper half of the last limb zero. a
    // may have at most 2n words.
    std::memset(out, 0, n * 8);
    std::memcpy(out, a->words, a->count * 4);
}

// r = a * b / 2^(64n) mod m, for a, b below m; r may alias either. t is
// scratch of n + 2 limbs, left for the caller to wipe. N, when not 0, is n
// known at compile time so the inner loops unroll.
template <u32 N>
void MontMul(u64* r, const u64* a, const u64* b, const Mont& mt, u64* t) {
    const u32 n = N ? N : mt.n;
    const u64* m = mt.m;
    for (u32 j = 0; j < n + 2; ++j)
        t[j] = 0;
    // Each round adds a times one limb of b, then adds the multiple of m that makes the lowest
    // limb zero and drops that limb. After n rounds the sum has been divided by 2^(64n).
    for (u32 i = 0; i < n; ++i) {
        unsigned __int128 c = 0;
        const u64 bi = b[i];
        for (u32 j = 0; j < n; ++j) {
            c += (unsigned __int128)a[j] * bi + t[j];
            t[j] = u64(c);
            c >>= 64;
        }
        c += t[n];
        t[n] = u64(c);
        t[n + 1] = u64(c >> 64);
        // Chosen so that t[0] + q * m[0] is 0 modulo 2^64. If m[0] is 3, inv is
        // 0x5555555555555555; with t[0] = 1, q * 3 is all ones, and adding 1 clears the limb.
        const u64 q = t[0] * mt.inv;
        c = (unsigned __int128)q * m[0] + t[0];
        c >>= 64;
        for (u32 j = 1; j < n; ++j) {
            c += (unsigned __int128)q * m[j] + t[j];
            // Storing one place lower is the division by 2^64.
            t[j - 1] = u64(c);
            c >>= 64;
        }
        c += t[n];
        t[n - 1] = u64(c);
        t[n] = t[n + 1] + u64(c >> 64);
    }
    // t < 2m: one subtraction at most, chosen without a branch on the value.
    u64 borrow = 0;
    // The difference sits behind the n + 2 working limbs, so t needs 2n + 2 limbs in all.
    u64* d = t + n + 2;
    for (u32 j = 0; j < n; ++j) {
        const unsigned __int128 x = (unsigned __int128)t[j] - m[j] - borrow;
        d[j] = u64(x);
        borrow = u64(x >> 64) & 1;
    }
    // The subtraction went below zero only if it borrowed and the extra limb t[n] has nothing to
    // cover it.
    const u64 keep = u64(0) - u64(borrow > t[n]);  // all ones when t < m
    for (u32 j = 0; j < n; ++j)
        r[j] = (t[j] & keep) | (d[j] & ~keep);
}

using MontMulFn = void (*)(u64*, const u64*, const u64*, const Mont&, u64*);

// n counts 64-bit limbs. Other sizes take the instance that reads the count from Mont.
MontMulFn PickMontMul(u32 n) {
    switch (n) {
    case 8: return MontMul<8>;    // 512 bits
    case 16: return MontMul<16>;  // 1024
    case 32: return MontMul<32>;  // 2048
    default: return MontMul<0>;
    }
}

// Fixed windows of the exponent, every one multiplied in (by one when it is
// zero) and the table read whole, so the work does not follow the bits.
void MontModExp(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* m) {
    Mont mt;
    // Two words make a limb, rounded up for an odd count.
    mt.n = (m->count + 1) / 2;
    const u32 n = mt.n;
    ToLimbs(mt.m, n, m);
    const MontMulFn mul = PickMontMul(n);
    u64 t[2 * MONT_LIMBS + 2];
    // m is odd, so 1 is its inverse modulo 2. Six doublings of one correct bit give all 64.
    u64 inv = 1;
    for (int k = 0; k < 6; ++k)  // Newton: each step doubles the correct bits
        inv *= 2 - mt.m[0] * inv;
    mt.inv = u64(0) - inv;

    Temp rr, b;
    BigNumSetBits(&rr.n, 128 * n, 1);  // R^2 mod m, R = 2^(64n)
    BigNumMod(&rr.n, &rr.n, m);
    BigNumMod(&b.n, base, m);
    u64 r2[MONT_LIMBS], x[MONT_LIMBS];
    ToLimbs(r2, n, &rr.n);
    constexpr u32 kEntries = 1u << MONT_WINDOW;
    // Entries lie MONT_LIMBS apart whatever n is. At 4096 words the table goes to the heap, and
    // Scratch wipes it at the end.
    Scratch table(kEntries * MONT_LIMBS * 2);
    u64* tab = reinterpret_cast<u64*>(table.p);
    // tab[0] = R mod m (one), tab[1] = base R mod m, tab[i] = tab[i-1] tab[1].
    std::memset(x, 0, sizeof x);
    x[0] = 1;
    mul(tab, x, r2, mt, t);
    ToLimbs(x, n, &b.n);
    mul(tab + MONT_LIMBS, x, r2, mt, t);
    for (u32 i = 2; i < kEntries; ++i)
        mul(tab + i * MONT_LIMBS, tab + (i - 1) * MONT_LIMBS, tab + MONT_LIMBS, mt, t);

    // For the exponent 65537 this gives 17 bits and 4 windows, with the values 2, 0, 0 and 1 from
    // the top.
    const u32 bits = 32 * exponent->count - u32(std::countl_zero(exponent->words[exponent->count - 1]));
    const u32 windows = (bits + MONT_WINDOW - 1) / MONT_WINDOW;
    auto windowAt = [&](u32 w) {
        u32 v = 0;
        for (u32 k = MONT_WINDOW; k-- > 0;) {
            const u32 bit = w * MONT_WINDOW + k;
            // The top window may reach past the last bit; those places read as zero without
            // touching the exponent's storage.
            v = v << 1 | (bit < bits ? (exponent->words[bit / 32] >> (bit % 32)) & 1 : 0);
        }
        return v;
    };
    u64 pick[MONT_LIMBS];
    // Visits all 32 entries and keeps one by mask, so the memory access pattern does not depend on
    // the window's value.
    auto select = [&](u32 v) {
        std::memset(pick, 0, n * 8);
        for (u32 i = 0; i < kEntries; ++i) {
            const u64 mask = u64(0) - u64(i == v);
            for (u32 j = 0; j < n; ++j)
                pick[j] |= tab[i * MONT_LIMBS + j] & mask;
        }
    };
    // Starting from the top window's power spares five squarings of one.
    select(windowAt(windows - 1));
    std::memcpy(x, pick, n * 8);
    for (u32 w = windows - 1; w-- > 0;) {
        for (u32 k = 0; k < MONT_WINDOW; ++k)
            mul(x, x, x, mt, t);
        select(windowAt(w));
        mul(x, x, pick, mt, t);
    }
    // Out of Montgomery form: multiply by plain one.
    std::memset(pick, 0, sizeof pick);
    pick[0] = 1;
    mul(x, x, pick, mt, t);
    // The product is already below m, so trimming is all that remains. r is written only now and
    // may therefore be base or exponent.
    SetWords(r, reinterpret_cast<const u32*>(x), 2 * n);
    Wipe(reinterpret_cast<u32*>(x), 2 * MONT_LIMBS);
    Wipe(reinterpret_cast<u32*>(r2), 2 * MONT_LIMBS);
    Wipe(reinterpret_cast<u32*>(pick), 2 * MONT_LIMBS);
    Wipe(reinterpret_cast<u32*>(t), 2 * (2 * MONT_LIMBS + 2));
}

}  // namespace

void BigNumTestPlainModExp(bool on) {
    s_plainModExp = on;
}

// r may be base or exponent, since both paths finish reading them before they write it.
void BigNumModExp(BigNum* r, const BigNum* base, const BigNum* exponent, const BigNum* m) {
    ASSERT(r && base && exponent && m);
    ASSERT(r != m);
    ASSERT(m->count && IsTrimmed(m));
    if (exponent->count == 0) {
        // x^0 is 1, reduced: 0 for the modulus 1.
        BigNumSetU32(r, (m->count == 1 && m->words[0] == 1) ? 0 : 1);
        return;
    }
    // Montgomery reduction needs an inverse of m modulo 2^64, which only an odd m has.
    if ((m->words[0] & 1) && m->count <= 2 * MONT_LIMBS && !s_plainModExp) {
        MontModExp(r, base, exponent, m);
        return;
    }
    u32 c = u32(std::countl_zero(m->words[m->count - 1]));
    Temp mm, t1, t2, t3, e, acc;
    BigNumShiftLeft(&mm.n, m, c);
    BigNumCopy(&t1.n, base);
    BigNumCopy(&e.n, exponent);
    BigNumSquare(&t2.n, base);
    BigNumMod(&t2.n, &t2.n, m);
    BigNumMul(&t3.n, base, &t2.n);
    BigNumMod(&t3.n, &t3.n, m);
    const BigNum* table[4] = {nullptr, &t1.n, &t2.n, &t3.n};
    BigNum* x = &acc.n;
    // The accumulator is kept multiplied by 2^c, so this is one. It can then be reduced by the
    // shifted modulus directly, without shifting at every reduction.
    BigNumSetBits(x, c, 1);
    // Leading zero windows are skipped, as squaring one would be wasted work.
    bool started = false;
    for (u32 wi = e.n.count; wi-- > 0;) {
        u32 word = e.n.words[wi];
        for (int shift = 30; shift >= 0; shift -= 2) {
            // Two exponent bits at a time: for 13, binary 1101, the first window gives base^3, two
            // squarings make it base^12, and the last window multiplies in base^1.
            u32 w = (word >> shift) & 3;
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    BigNumSquare(x, x);
                    // Squaring doubles the scale to 2^(2c); the shift brings it back to 2^c.
                    // Multiplying by an unscaled table entry needs no such step.
                    BigNumShiftRight(x, x, c);
                    BigNumModNormalized(x, x, &mm.n);
                }
            }
            if (w) {
                started = true;
                BigNumMul(x, x, table[w]);
                BigNumModNormalized(x, x, &mm.n);
            }
        }
    }
    BigNumShiftRight(r, x, c);
}

// Repeatable generator: the same seed and bit count give the same number. The seed words are
// separate states used in turn, and they are updated in place so that the next call carries on.
void BigNumRandom(BigNum* r, u32 bits, BigNum* seed) {
    ASSERT(r && seed);
    ASSERT(r != seed);
    if (seed->count == 0) {
        Reserve(seed, 1);
        seed->words[0] = 0;
        seed->count = 1;
    }
    u32 words = u32((u64(bits) + 31) / 32);
    u32 S = seed->count;
    Reserve(r, words);
    for (u32 i = 0; i < words; ++i) {
        u32 j = i % S;
        u32 x = seed->words[j];
        // The step below maps 0 to 0, so this gives a one-word zero seed a nonzero start.
        if (i == 0)
            x ^= 123459876u;
        u32 x1 = (x * 48271u + x / 44488u) & 0x7FFFFFFFu;
        u32 x2 = (x1 * 48271u + x1 / 44488u) & 0x7FFFFFFFu;
        // Each output word takes the low 16 bits of two successive steps.
        r->words[i] = (x1 & 0xFFFFu) | ((x2 & 0xFFFFu) << 16);
        seed->words[j] = x2;
    }
    // Clears the surplus bits of the top word: 40 bits take two words, and the second keeps its
    // low 8.
    if (words)
        r->words[words - 1] &= 0xFFFFFFFFu >> (32 * words - bits);
    r->count = words;
    Normalise(r);
    // Rotates the seed so that the next call starts with the word after the last one used. Five
    // words from a seed of three end on index 1, so old word 2 moves to the front.
    u32 J = words % S;
    if (J) {
        Scratch tmp(S);
        for (u32 k = 0; k < S; ++k)
            tmp.p[k] = seed->words[(J + k) % S];
        std::memcpy(seed->words, tmp.p, S * 4);
    }
    Normalise(seed);
}

// Switches between most and least significant byte first. The buffers must not overlap, or bytes
// would be overwritten before they are read.
void MemCopyReversed(void* dst, const void* src, u32 n) {
    ASSERT((dst && src) || n == 0);
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    for (u32 i = 0; i < n; ++i)
        d[i] = s[n - 1 - i];
}
