/*
 * Keeps a five-word pool that is stirred on each request. The caller's bytes, two clocks and
 * system random bytes are XORed in, the pool is hashed, and the digest is XORed into both the
 * buffer and the pool. One lock covers the pool and the choice of sources, so requests and source
 * changes run one at a time.
 */
#include "Base/crypt/Entropy.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Assert.h"
#include "Platform/PlatRandom.h"

namespace {

u32 ClockMs() {
    using namespace std::chrono;
    return u32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

u64 ClockFileTime() {
    using namespace std::chrono;
    // 11644473600 seconds times 10,000,000 units per second.
    constexpr u64 EPOCH_1601_TO_1970 = 116444736000000000ull;
    auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return u64(since1970 / 100) + EPOCH_1601_TO_1970;
}

const EntropySources s_systemSources = {ClockMs, ClockFileTime, PlatRandomFill};

std::mutex s_lock;
const EntropySources* s_sources = &s_systemSources;
u32 s_pool[5];

// The I/O back end's value table is not wired in yet; its two counters read 0.
u32 IoBackEndValue(int) {
    return 0;
}

inline u32 Rol1(u32 x) {
    return (x << 1) | (x >> 31);
}

}  // namespace

void EntropyGet(u32 length, void* buffer) {
    ASSERT(length >= 1 && buffer);
    u8* buf = static_cast<u8*>(buffer);
    // At least 20 steps, so a 4-byte buffer still reaches the whole pool and each of its bytes
    // later takes five digest bytes.
    u32 steps = length > 20 ? length : 20;
    std::lock_guard<std::mutex> hold(s_lock);
    u8* pool = reinterpret_cast<u8*>(s_pool);
    for (u32 n = 0; n < steps; ++n)
        pool[n % 20] ^= buf[n % length];
    u32* w = s_pool;
    w[0] ^= s_sources->milliseconds();
    w[1] ^= Rol1(w[0]);
    w[2] ^= u32(s_sources->fileTime());
    w[3] ^= Rol1(w[0]);
    w[0] ^= IoBackEndValue(5);
    w[1] ^= Rol1(w[0]);
    w[2] ^= IoBackEndValue(4);
    w[3] ^= Rol1(w[0]);
    // The clocks alone are guessable by an observer: fold in the kernel's bytes.
    u8 fresh[20];
    if (s_sources->systemRandom(fresh, sizeof fresh)) {
        for (u32 n = 0; n < 20; ++n)
            pool[n] ^= fresh[n];
    }
    CptWipe(fresh, sizeof fresh);
    // A separate array is needed: hashing into the pool itself would overwrite it with the
    // starting constants before it is read.
    u32 digest[5];
    CptHash(CPT_ALG_SHA1, digest, 20, pool);
    const u8* d = reinterpret_cast<const u8*>(digest);
    for (u32 n = 0; n < steps; ++n)
        buf[n % length] ^= d[n % 20];
    for (int i = 0; i < 5; ++i)
        w[i] ^= digest[i];
    CptWipe(digest, sizeof digest);
}

void EntropyGet4(void* buffer) {
    EntropyGet(4, buffer);
}

void EntropyTestSetSources(const EntropySources* sources) {
    std::lock_guard<std::mutex> hold(s_lock);
    // Only the pointer is kept, so the table must outlive its use.
    s_sources = sources ? sources : &s_systemSources;
    std::memset(s_pool, 0, sizeof s_pool);
}
