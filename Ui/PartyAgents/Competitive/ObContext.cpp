/*
 * Keeps the turn order for automatic game picks. Picks first use up the shuffled pool and move
 * each id to the history; once no pool entry can be taken, the history is walked backwards and
 * reshuffled at most once per pick. ObSelectReconcile brings both lists in line with the open
 * games, and ObSelectSetCollapsed names the ids a pick has to skip.
 */
#include "Ui/PartyAgents/Competitive/ObContext.h"

#include <algorithm>

#include "Base/rtl/Assert.h"

namespace {

constexpr u32 kChunk = 64;

struct ObContext {};

ObContext* g_context = nullptr;

ObSelectState& State() {
    static ObSelectState s = [] {
        ObSelectState v;
        v.pool.SetChunk(kChunk);
        v.history.SetChunk(kChunk);
        v.collapsed.SetChunk(kChunk);
        return v;
    }();
    return s;
}

bool InSorted(const TArray<u32>& sorted, u32 id) {
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

bool Contains(const TArray<u32>& a, u32 id) {
    return std::find(a.begin(), a.end(), id) != a.end();
}

void Shuffle(TArray<u32>& a, u32 (*rand)()) {
    const u32 n = a.Count();
    // Any position may be drawn at each step, the current one included. An empty array never
    // enters the loop, so there is no modulo by zero.
    for (u32 i = n; i-- > 0;)
        std::swap(a[i], a[rand() % n]);
}

void SortedFrom(TArray<u32>& out, const u32* ids, u32 count) {
    out.Truncate(0);
    for (u32 i = 0; i < count; ++i)
        out.Push(ids[i]);
    std::sort(out.begin(), out.end());
}

}  // namespace

void ObContextCreate() {
    ASSERT_MSG(!g_context, "observer context created twice");
    g_context = new ObContext{};
}

void ObContextReset() {
    ASSERT_MSG(g_context, "observer context");
}

void ObContextDestroy() {
    delete g_context;
    g_context = nullptr;
}

bool ObContextExists() {
    return g_context != nullptr;
}

ObSelectState& ObSelectGet() {
    return State();
}

void ObSelectClear() {
    ObSelectState& s = State();
    s.pool.Truncate(0);
    s.history.Truncate(0);
    s.collapsed.Truncate(0);
    s.cursor = 0;
    s.lastPicked = 0;
}

void ObSelectSetCollapsed(const u32* ids, u32 count) {
    SortedFrom(State().collapsed, ids, count);
}

void ObSelectReconcile(const u32* openIds, u32 count, u32 (*rand)()) {
    ObSelectState& s = State();
    TArray<u32> open;
    SortedFrom(open, openIds, count);
    for (u32 i = 0; i < s.pool.Count();) {
        if (InSorted(open, s.pool[i]))
            ++i;
        else
            s.pool.DeleteUnordered(i);  // the entry moved in is examined too
    }
    for (u32 i = 0; i < s.history.Count();) {
        if (InSorted(open, s.history[i])) {
            ++i;
            continue;
        }
        s.history.Delete(i);
        // Keeps the cursor on the same entry: with history 4, 7, 9 and cursor 2, deleting 4 moves
        // it to 1, still at 9.
        if (i < s.cursor)
            --s.cursor;
    }
    for (u32 i = 0; i < open.Count(); ++i) {
        const u32 id = open[i];
        // The sorted list puts duplicates side by side, so comparing with the previous id drops
        // them.
        if ((i == 0 || open[i - 1] != id) && !Contains(s.pool, id) && !Contains(s.history, id))
            s.pool.Push(id);
    }
    Shuffle(s.pool, rand);
}

u32 ObSelectPick(u32 (*rand)()) {
    ObSelectState& s = State();
    for (u32 i = 0; i < s.pool.Count(); ++i) {
        const u32 id = s.pool[i];
        if (InSorted(s.collapsed, id))
            continue;
        s.pool.DeleteUnordered(i);
        s.history.Push(id);
        s.lastPicked = id;
        return id;
    }
    const u32 n = s.history.Count();
    if (n == 0)
        return 0;
    // Removals may leave the cursor past the end; the walk only reads
    // positions it stepped to.
    s.cursor = std::min(s.cursor, n);
    // From the last position or beyond, the walk down already meets all other entries, so no wrap
    // is needed. With 3 entries and cursor 0 it reshuffles and goes on at position 2.
    bool reshuffle = n >= 2 && s.cursor < n - 1;
    for (;;) {
        if (s.cursor > 0) {
            --s.cursor;
        } else if (reshuffle) {
            reshuffle = false;
            s.cursor = n - 1;
            Shuffle(s.history, rand);
        } else {
            return 0;
        }
        const u32 id = s.history[s.cursor];
        if (id != s.lastPicked && !InSorted(s.collapsed, id)) {
            s.lastPicked = id;
            return id;
        }
    }
}
