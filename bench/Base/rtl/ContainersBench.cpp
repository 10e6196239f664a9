/*
 * Times the hash table and the priority queue beside std::unordered_map and std::priority_queue.
 * Both sides draw their keys from one fixed random sequence and are filled before the loop. The
 * lookups then cycle through keys known to be present, while the queues pop one item and push one
 * back, so their length stays at n throughout.
 */
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/PriQ.h"

namespace {

// The link lives inside the entry, and the table is told its offset, so adding an entry needs no
// separate node.
struct Entry {
    u32 key;
    u32 value;
    HashNode node;
};

// Spreads the key's bits before they choose a bucket. Each step can be undone (the multiplier is
// odd), so two different keys never get the same hash.
u32 Mix(u32 key) {
    key ^= key >> 16;
    key *= 0x7FEB352Du;
    key ^= key >> 15;
    return key;
}

std::vector<u32> Keys(size_t n) {
    std::mt19937 rng(1);
    std::vector<u32> keys(n);
    for (u32& k : keys)
        k = rng();
    return keys;
}

// Arguments: entry count, the table's bucket maximum.
void BM_THashLookup(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<u32> keys = Keys(n);
    // Sized once up front: the table links to these entries in place, and growing the vector would
    // move them.
    std::vector<Entry> entries(n);
    THash<Entry> table(offsetof(Entry, node), 8);
    table.SetMaxSlots(u32(state.range(1)));
    for (size_t i = 0; i < n; ++i) {
        entries[i].key = keys[i];
        entries[i].value = u32(i);
        table.Add(&entries[i], Mix(keys[i]));
    }
    size_t i = 0;
    for (auto _ : state) {
        u32 key = keys[i++ % n];
        // The hash narrows the search and the predicate settles it by comparing the key itself.
        Entry* e = table.Find(Mix(key), [key](const Entry* x) { return x->key == key; });
        benchmark::DoNotOptimize(e);
    }
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<u32> keys = Keys(n);
    std::unordered_map<u32, u32> map;
    for (size_t i = 0; i < n; ++i)
        map[keys[i]] = u32(i);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(keys[i++ % n]);
        benchmark::DoNotOptimize(it);
    }
}

struct Item {
    PriQLink link;
};

void BM_TPriQPushPop(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<u32> keys = Keys(n);
    std::vector<Item> items(n);
    TPriQ<Item> queue(offsetof(Item, link));
    u32 seq = 0;
    for (size_t i = 0; i < n; ++i) {
        items[i].link.key = keys[i] >> 2;  // keep the keys within half the range
        items[i].link.seq = seq++;
        queue.Insert(&items[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        Item* top = queue.Pop();
        // The popped item is reused with a new key and a later sequence number, so the loop
        // allocates nothing.
        top->link.key = keys[i++ % n] >> 2;
        top->link.seq = seq++;
        queue.Insert(top);
    }
}

struct StdItem {
    u32 key, seq;
    bool operator<(const StdItem& o) const {  // max-heap: invert for earliest first
        // The sign of the wrapped difference decides, so the order survives overflow: 2 -
        // 0xFFFFFFFE is 4, which makes key 2 the later one. Equal keys fall back to seq, first in,
        // first out.
        if (key != o.key)
            return i32(key - o.key) > 0;
        return i32(seq - o.seq) > 0;
    }
};

void BM_StdPriorityQueuePushPop(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<u32> keys = Keys(n);
    std::priority_queue<StdItem> queue;
    u32 seq = 0;
    for (size_t i = 0; i < n; ++i)
        queue.push({keys[i] >> 2, seq++});
    size_t i = 0;
    for (auto _ : state) {
        StdItem top = queue.top();
        queue.pop();
        benchmark::DoNotOptimize(top);
        queue.push({keys[i++ % n] >> 2, seq++});
    }
}

}  // namespace

// The default maximum of 1024 buckets, and one large enough for short chains.
BENCHMARK(BM_THashLookup)->ArgsProduct({{64, 4096, 262144}, {1024, 1 << 20}});
BENCHMARK(BM_UnorderedMapLookup)->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(BM_TPriQPushPop)->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(BM_StdPriorityQueuePushPop)->Arg(64)->Arg(4096)->Arg(262144);
