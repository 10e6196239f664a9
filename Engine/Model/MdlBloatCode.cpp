/*
 * Decodes the variable-length integers of a packed model, turns three angles into a quaternion and
 * computes a rolling checksum. The two integer decoders read a BufCursor one byte at a time: bit 7
 * says another byte follows, bit 6 of the first byte gives the direction, and the magnitude comes
 * low bits first. They store a result only on success, though the bytes they took stay consumed.
 * ModelDecodeKeyTimes feeds its last two results back as the next prediction, so key times must be
 * decoded in order from the first.
 */
#include "Engine/Model/MdlBloatCode.h"

#include <cmath>

#include "Base/rtl/Log.h"

// The prediction repeats the last step. With a = 100 and b = 90 it is 110, so byte 0x45 gives 115
// and byte 0x05 gives 105; byte 0x1f would give 79, below a, and is refused.
bool ExpandUnsignedDeltaDeltaVLEToDword(BufCursor* c, u32 a, u32 b, u32* out) {
    u8 byte;
    if (!c->Read(&byte))
        return false;
    const bool add = (byte & 0x40) != 0;
    u32 m = byte & 0x3f;
    // Bytes 1-3 carry seven bits each, byte 4 the last five.
    static const u32 kShift[] = {6, 13, 20, 27};
    for (u32 k = 1; (byte & 0x80) && k <= 4; ++k) {
        if (!c->Read(&byte)) {
            LogPrintfA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", int(k - 1));
            return false;
        }
        if (k == 4) {
            // Only bits 27 to 31 are left, so the last byte must be below 32 and cannot ask for
            // another.
            if (byte >= 32) {
                LogPrintfA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 4);
                return false;
            }
            m |= u32(byte) << kShift[3];
            break;
        }
        m |= u32(byte & 0x7f) << kShift[k - 1];
    }
    const u32 predicted = a + (a - b);
    const u32 value = add ? predicted + m : predicted - m;
    if (value < a) {
        LogPrintfA(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, a, b, m);
        LogPrintfA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
        return false;
    }
    *out = value;
    return true;
}

// Here bit 6 set means subtract, the reverse of the time code. The result is cut to 16 bits and so
// wraps: previous 2 with byte 0x45 gives 65533.
bool ExpandSignedDeltaVLEToWord(BufCursor* c, u16 previous, u16* out) {
    u8 byte;
    if (!c->Read(&byte)) {
        LogPrintfA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 0);
        return false;
    }
    const bool subtract = (byte & 0x40) != 0;
    u32 m = byte & 0x3f;
    if (byte & 0x80) {
        if (!c->Read(&byte)) {
            LogPrintfA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 1);
            return false;
        }
        m |= u32(byte & 0x7f) << 6;
        if (byte & 0x80) {
            if (!c->Read(&byte)) {
                LogPrintfA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 2);
                return false;
            }
            if (byte > 7) {
                LogPrintfA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", 3);
                return false;
            }
            m |= u32(byte) << 13;
        }
    }
    *out = u16(subtract ? previous - m : previous + m);
    return true;
}

// Starting from zeros, the first code is the time itself. Bytes 0x4a, 0x40, 0x40 give 10, 20, 30.
// After a failure the entries already decoded stay in out.
bool ModelDecodeKeyTimes(BufCursor* c, u32 count, u32* out) {
    u32 a = 0, b = 0;
    for (u32 k = 0; k < count; ++k) {
        u32 v;
        if (!ExpandUnsignedDeltaDeltaVLEToDword(c, a, b, &v))
            return false;
        out[k] = v;
        b = a;
        a = v;
    }
    return true;
}

float ModelAngleFromWord(u16 word) {
    return float(word) * 0.000095875264f - 3.1415927f;
}

void ModelQuatFromAngles(float x, float y, float z, float q[4]) {
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    // X(x) . Y(y), then times Z(z).
    const float xy[3][3] = {{cy, 0, -sy}, {sx * sy, cx, sx * cy}, {cx * sy, -sx, cx * cy}};
    const float zm[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float m[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k)
            m[r][k] = xy[r][0] * zm[0][k] + xy[r][1] * zm[1][k] + xy[r][2] * zm[2][k];
    }
    // A positive trace makes s larger than 1, so the first branch can divide by it; otherwise the
    // largest diagonal element picks the branch, which keeps the square root away from zero.
    const float t = m[0][0] + m[1][1] + m[2][2];
    float qx, qy, qz, qw;
    if (t > 0) {
        const float s = std::sqrt(t + 1);
        qw = s / 2;
        qx = (m[1][2] - m[2][1]) / (2 * s);
        qy = (m[2][0] - m[0][2]) / (2 * s);
        qz = (m[0][1] - m[1][0]) / (2 * s);
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1);
        const float u = s != 0 ? 0.5f / s : 0;
        qx = s / 2;
        qw = u * (m[1][2] - m[2][1]);
        qy = u * (m[1][0] + m[0][1]);
        qz = u * (m[2][0] + m[0][2]);
    } else if (m[1][1] > m[2][2]) {
        const float s = std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1);
        const float u = s != 0 ? 0.5f / s : 0;
        qy = s / 2;
        qw = u * (m[2][0] - m[0][2]);
        qz = u * (m[2][1] + m[1][2]);
        qx = u * (m[1][0] + m[0][1]);
    } else {
        const float s = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1);
        const float u = s != 0 ? 0.5f / s : 0;
        qz = s / 2;
        qw = u * (m[0][1] - m[1][0]);
        qx = u * (m[2][0] + m[0][2]);
        qy = u * (m[2][1] + m[1][2]);
    }
    q[0] = qx;
    q[1] = qy;
    q[2] = qz;
    q[3] = qw;
}

u32 ModelBloatChecksum(const void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    u32 c = 0xa20b56f5u;
    for (u32 k = 0; k < size; ++k) {
        const u32 v = p[k];
        c ^= v ^ (v << 2);
        c <<= 1;
    }
    return c;
}
