/*
 * Masks listed words by matching a folded copy of the line against a tree of edges, while writing
 * the dashes into the original. Folding gives exactly one unit per input unit, so a position in
 * the copy is the same position in the text. A new match attempt starts at each unit that is not a
 * space, and up to 17 attempts advance side by side through the tree. The level selects which
 * action each tree node carries.
 */
#include "Text/TextChatFilter.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Text/ConstTables.h"
#include "Text/ConstTablesData.h"

namespace {

// One entry for each unit from 0xFF66 to 0xFF9F, 58 in all, as an offset from 0x3041.
constexpr u8 kHalfKana[58] = {81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 91, 1,  3,  5,  7,
                              9,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 37,
                              39, 41, 42, 43, 44, 45, 46, 49, 52, 55, 58, 61, 62, 63, 64,
                              65, 67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91};

constexpr u32 kSlots = 17;
constexpr u32 kNone = 0xFFFFFFFF;
// Lines up to this length fold on the stack; longer ones into a buffer kept
// per thread, since received lines have no bound of their own.
constexpr u32 kStackUnits = 512;

// One match attempt. `first` and `count` give the range of edges that may follow the units matched
// so far, beginning with the root range.
struct Slot {
    u32 start;  // kNone: free
    u32 end;    // last unit of the longest match; kNone: none yet
    u32 first, count;
    bool wordStart;
};

struct LongBuffer {
    char16_t* data = nullptr;
    u32 units = 0;
    ~LongBuffer() { MemFree(data); }
};
thread_local LongBuffer t_long;

// Binary search, so the edges of one node must be sorted by `ch`. A node without children has
// count 0 and gives null, which ends the attempt.
const ConstChatEdge* FindEdge(u32 first, u32 count, char16_t c) {
    u32 lo = first, hi = first + count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const char16_t m = g_constChatEdges[mid].ch;
        if (m == c)
            return &g_constChatEdges[mid];
        if (m < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void Filter(char16_t* text, const char16_t* folded, u32 length, u32 lvl) {
    Slot slots[kSlots];
    for (Slot& s : slots)
        s.start = kNone;
    u32 next = 0;
    bool atWordStart = true;
    u32 lastSpace = kNone;  // position of the latest space seen
    for (u32 i = 0; i <= length; ++i) {
        const char16_t c = folded[i];
        // Spaces do not advance any attempt, so a word can be matched across them; they matter
        // only through the word start and lastSpace.
        if (c == u' ') {
            atWordStart = true;
            lastSpace = i;
            continue;
        }
        // The terminating 0 opens a slot too, so a match begun 17 units
        // before the end is dropped unmasked, as anywhere else in the line.
        slots[next] = {i, kNone, 0, g_constChatRootCount, atWordStart};
        next = (next + 1) % kSlots;
        atWordStart = false;
        for (Slot& s : slots) {
            if (s.start == kNone)
                continue;
            const ConstChatEdge* e = c ? FindEdge(s.first, s.count, c) : nullptr;
            if (!e) {
                // The attempt can go no further, so its longest match is masked now. Units folded
                // to a space stay as they are: a match over "a.b" becomes "-.-".
                if (s.end != kNone) {
                    for (u32 k = s.start; k <= s.end; ++k)
                        if (folded[k] != u' ')
                            text[k] = u'-';
                }
                s.start = kNone;
                continue;
            }
            s.first = e->firstChild;
            s.count = e->childCount;
            // Action 2 always accepts, and 1 accepts if no space was crossed. Action 3 also needs
            // a start at a word start, and 4 needs a word end as well; each is reduced step by
            // step to 1 or 0.
            u32 action = e->action[lvl];
            const bool inOneWord = lastSpace == kNone || lastSpace < s.start;
            if (action == 4) {
                // In range, since c is not the terminator and so i is below length.
                const char16_t after = folded[i + 1];
                action = after == u' ' || after == 0 ? 3 : 0;
            }
            if (action == 3)
                action = s.wordStart ? 1 : 0;
            if (action == 2 || (action == 1 && inOneWord))
                s.end = i;
        }
        if (!c)
            break;
    }
}

}  // namespace

char16_t ConstFilterChatFoldUnit(char16_t c) {
    // Comes first so that the rules below see plain ASCII: 0xFF21 becomes 0x41 and then 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E)
        c = char16_t(c - 0xFEE0);
    if (c < 256) {
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + 32);
        if ((c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
            (c >= 123 && c <= 191))
            return u' ';
        return c;
    }
    if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) ||
        (c >= 0xFF61 && c <= 0xFF65))
        return u' ';
    // Moves katakana onto hiragana, so either script matches the same entry: 0x30A2 becomes
    // 0x3042.
    if (c >= 0x30A1 && c <= 0x30F6)
        return char16_t(c - 0x60);
    if (c >= 0xFF66 && c <= 0xFF9F)
        return char16_t(0x3041 + kHalfKana[c - 0xFF66]);
    return c;
}

void ConstFilterChatFold(char16_t* out, const char16_t* text) {
    ASSERT(out && text);
    for (; *text; ++text)
        *out++ = ConstFilterChatFoldUnit(*text);
    *out = 0;
}

void ConstFilterChatApply(char16_t* text, u32 level) {
    ASSERT(text);
    if (level == 0 || level > 3)
        return;
    const u32 lvl = level - 1;
    if (lvl > 2)
        AssertFatal("level", "ConstFilterChat", __LINE__);
    const u32 length = StrLenW(text);
    char16_t stackCopy[kStackUnits + 1];
    char16_t* folded = stackCopy;
    if (length > kStackUnits) {
        if (u64(length) + 1 > MEM_MAX_SIZE / 2)
            return;  // no line this long reaches the chat
        // The buffer only grows: 513 units need room for 514, and a later shorter line reuses it.
        if (t_long.units < length + 1) {
            t_long.data = static_cast<char16_t*>(
                MEMREALLOC(t_long.data, (length + 1) * u32(sizeof(char16_t)), 0));
            t_long.units = length + 1;
        }
        folded = t_long.data;
    }
    ConstFilterChatFold(folded, text);
    Filter(text, folded, length, lvl);
}
