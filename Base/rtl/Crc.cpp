#include "Base/rtl/Crc.h"

#include "Base/rtl/Assert.h"

namespace {

struct CrcTable {
    u32 t[256];
    constexpr CrcTable() : t{} {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};

constexpr CrcTable kCrc;

inline u32 Step(u32 c, u8 b) {
    return kCrc.t[(c ^ b) & 0xFF] ^ (c >> 8);
}

}  // namespace

u32 Crc32(u32 crc, const void* data, u32 n) {
    ASSERT(data || !n);
    const u8* p = static_cast<const u8*>(data);
    u32 c = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        c = Step(c, p[0]);
        c = Step(c, p[1]);
        c = Step(c, p[2]);
        c = Step(c, p[3]);
        c = Step(c, p[4]);
        c = Step(c, p[5]);
        c = Step(c, p[6]);
        c = Step(c, p[7]);
    }
    for (; n; --n)
        c = Step(c, *p++);
    return ~c;
}
