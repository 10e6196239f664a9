// Our SHA-1, RC4 and modular exponentiation beside libcrypto's, so the ratio
// to the anchor is on record.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <random>
#include <vector>

#include "Base/crypt/BigNum.h"
#include "Base/crypt/CptApi.h"

namespace {

// The same seed always yields the same bytes, so each pair of benchmarks that passes equal seeds
// works on identical data.
std::vector<u8> Bytes(size_t n, u32 seed) {
    std::mt19937 r(seed);
    std::vector<u8> v(n);
    for (auto& b : v)
        b = u8(r());
    return v;
}

void BM_Sha1_Ours(benchmark::State& st) {
    auto data = Bytes(size_t(st.range(0)), 1);
    // Five 32-bit words are the 20 bytes of a SHA-1 digest.
    u32 h[5];
    for (auto _ : st) {
        CptHash(CPT_ALG_SHA1, h, u32(data.size()), data.data());
        benchmark::DoNotOptimize(h);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_Sha1_OpenSSL(benchmark::State& st) {
    auto data = Bytes(size_t(st.range(0)), 1);
    unsigned char h[20];
    unsigned int len = 0;
    for (auto _ : st) {
        // The one-shot call sets up and drops its digest context every time, a fixed cost that
        // weighs far more at 64 bytes than at 65536.
        EVP_Digest(data.data(), data.size(), h, &len, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(h);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

void BM_Rc4_Ours(benchmark::State& st) {
    auto data = Bytes(size_t(st.range(0)), 2);
    std::vector<u8> out(data.size());
    CptRc4State rc4;
    // The first 16 bytes of the data double as the key, so the data must be at least that long.
    // The key is set up outside the loop and the cipher state carries on from one iteration to the
    // next, leaving only the crypting to be timed.
    CptRc4Init(&rc4, 16, data.data());
    for (auto _ : st) {
        CptRc4Crypt(&rc4, out.data(), u32(data.size()), data.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_Rc4_OpenSSL(benchmark::State& st) {
    auto data = Bytes(size_t(st.range(0)), 2);
    std::vector<u8> out(data.size());
    RC4_KEY key;
    RC4_set_key(&key, 16, data.data());
    for (auto _ : st) {
        // libcrypto takes the source before the destination, the reverse of CptRc4Crypt.
        RC4(&key, data.size(), data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
#pragma GCC diagnostic pop

// 512-bit base, exponent and odd modulus: the key exchange's size.
void BM_ModExp512_Ours(benchmark::State& st) {
    // Seeds 3, 4 and 5 appear again in the OpenSSL version, so both start from the same bytes.
    auto b = Bytes(64, 3), e = Bytes(64, 4), m = Bytes(64, 5);
    m[63] |= 0x80;
    m[0] |= 1;
    BigNum nb, ne, nm, r;
    BigNumInit(&nb);
    BigNumInit(&ne);
    BigNumInit(&nm);
    BigNumInit(&r);
    BigNumFromBytes(&nb, 64, b.data());
    BigNumFromBytes(&ne, 64, e.data());
    BigNumFromBytes(&nm, 64, m.data());
    for (auto _ : st) {
        BigNumModExp(&r, &nb, &ne, &nm);
        benchmark::DoNotOptimize(r.words);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    BigNumFree(&nb);
    BigNumFree(&ne);
    BigNumFree(&nm);
    BigNumFree(&r);
}

void BM_ModExp512_OpenSSL(benchmark::State& st) {
    auto b = Bytes(64, 3), e = Bytes(64, 4), m = Bytes(64, 5);
    // BN_lebin2bn reads the lowest byte first, so byte 63 is the top one: 0x80 there sets bit 511
    // and gives the modulus its full 512 bits, and the 1 in byte 0 makes it odd.
    m[63] |= 0x80;
    m[0] |= 1;
    BIGNUM* nb = BN_lebin2bn(b.data(), 64, nullptr);
    BIGNUM* ne = BN_lebin2bn(e.data(), 64, nullptr);
    BIGNUM* nm = BN_lebin2bn(m.data(), 64, nullptr);
    BIGNUM* r = BN_new();
    // The context keeps temporary numbers for reuse, so the loop need not allocate them anew for
    // each exponentiation.
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : st) {
        BN_mod_exp(r, nb, ne, nm, ctx);
        benchmark::DoNotOptimize(r);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    BN_CTX_free(ctx);
    BN_free(nb);
    BN_free(ne);
    BN_free(nm);
    BN_free(r);
}

}  // namespace

// The small size shows the cost per call, the large one the bulk rate. A 64-byte message takes two
// SHA-1 blocks, as the padding no longer fits in the first.
BENCHMARK(BM_Sha1_Ours)->Arg(64)->Arg(65536);
BENCHMARK(BM_Sha1_OpenSSL)->Arg(64)->Arg(65536);
BENCHMARK(BM_Rc4_Ours)->Arg(65536);
BENCHMARK(BM_Rc4_OpenSSL)->Arg(65536);
BENCHMARK(BM_ModExp512_Ours);
BENCHMARK(BM_ModExp512_OpenSSL);
