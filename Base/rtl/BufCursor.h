#pragma once
// A bounded read cursor over outside bytes: every read is checked against the
// end and a failed read leaves the cursor where it was. Values are read
// little-endian through byte copies, so the bytes need no alignment.
#include <cstring>

#include "Base/rtl/Types.h"

class BufCursor {
public:
    BufCursor(const u8* data, u32 size) : m_cur(data), m_end(data + size) {}

    u64 Left() const { return u64(m_end - m_cur); }
    bool AtEnd() const { return m_cur == m_end; }
    const u8* Current() const { return m_cur; }

    // The current position, then past n bytes; null when fewer remain.
    const u8* Take(u64 n) {
        if (n > Left())
            return nullptr;
        const u8* p = m_cur;
        m_cur += n;
        return p;
    }
    bool Skip(u64 n) { return Take(n) != nullptr; }

    template <class T>
    bool Read(T* out) {
        const u8* p = Take(sizeof(T));
        if (!p)
            return false;
        std::memcpy(out, p, sizeof(T));
        return true;
    }

private:
    const u8* m_cur;
    const u8* m_end;
};
