/*
 * Keeps texture memory within the device's figure by dropping or restoring the top levels of
 * managed textures whose lastFrame is the current frame. Over budget, the candidates are sorted
 * and a few give up one level each; after a long enough spell under budget, with room to spare,
 * one texture gets one level back. Both passes fill the same static list through
 * Dx9TextureBudgetCandidates, so a returned list holds only until the next call.
 */
#include "Engine/Dx9/Dx9Texture.h"

namespace {

constexpr u64 kRoom = 1u << 20;       // showing a level again needs this much to spare
constexpr u32 kSettleFrames = 600;    // frames since the last one over budget
constexpr u32 kMaxReducedPerFrame = 4;

TArray<Dx9Texture*>& Scratch() {
    static TArray<Dx9Texture*> s_items = [] {
        TArray<Dx9Texture*> a;
        a.SetChunk(64);
        return a;
    }();
    return s_items;
}

// First the lowest levels, the farthest among equals.
bool ToReduce(const Dx9Texture* a, const Dx9Texture* b) {
    if (a->firstLevel != b->firstLevel)
        return a->firstLevel < b->firstLevel;
    return a->nearestDepth > b->nearestDepth;
}

// First the highest levels, the nearest among equals.
bool ToRestore(const Dx9Texture* a, const Dx9Texture* b) {
    if (a->firstLevel != b->firstLevel)
        return a->firstLevel > b->firstLevel;
    return a->nearestDepth < b->nearestDepth;
}

bool Eligible(const Dx9Texture* t, u32 frame) {
    return t->lastFrame == frame && !(t->flags & (DX_TEX_KEEP_LEVELS | DX_TEX_NOT_BUDGETED)) &&
           t->pool == PLATGFX_POOL_MANAGED;
}

}  // namespace

// An in-place quicksort, so equal items may change order. The comparison must be strict: the inner
// scans stop at the pivot because less(pivot, pivot) is false, and a comparison that is true for
// equals could run past the range.
void Dx9TextureSort(Dx9Texture** a, u32 count, bool (*less)(const Dx9Texture*, const Dx9Texture*)) {
    if (count < 2)
        return;
    // The larger part waits on the stack and the smaller goes on, so the
    // stack never holds more than log2(count) ranges.
    struct Range {
        // Signed, because j can end below lo: two items already in order at 0 and 1 leave j at -1.
        i64 lo, hi;
    };
    Range stack[64];
    u32 top = 0;
    i64 lo = 0, hi = i64(count) - 1;
    for (;;) {
        while (lo < hi) {
            Dx9Texture* pivot = a[lo + (hi - lo) / 2];
            i64 i = lo, j = hi;
            while (i <= j) {
                while (less(a[i], pivot))
                    ++i;
                while (less(pivot, a[j]))
                    --j;
                if (i <= j) {
                    Dx9Texture* x = a[i];
                    a[i] = a[j];
                    a[j] = x;
                    ++i;
                    --j;
                }
            }
            if (j - lo < hi - i) {
                stack[top++] = Range{i, hi};
                hi = j;
            } else {
                stack[top++] = Range{lo, j};
                lo = i;
            }
        }
        if (!top)
            return;
        --top;
        lo = stack[top].lo;
        hi = stack[top].hi;
    }
}

TArray<Dx9Texture*>& Dx9TextureBudgetCandidates(Dx9Device* dev, bool over) {
    TArray<Dx9Texture*>& items = Scratch();
    items.SetCount(0);
    for (Dx9Texture* t = dev->textureHead; t; t = t->next) {
        if (!Eligible(t, dev->frameCounter))
            continue;
        // When over budget, a texture already on its last level has nothing left to drop.
        // Otherwise only textures reduced beyond the level setting may come back.
        if (over ? t->firstLevel != t->levels - 1 : t->firstLevel > dev->levelSetting)
            items.Push(t);
    }
    if (items.Count() >= 2)
        Dx9TextureSort(&items[0], items.Count(), over ? &ToReduce : &ToRestore);
    return items;
}

void Dx9TextureBudget(Dx9Device* dev, u32 extra) {
    const u64 budget = dev->videoMemory;
    // Without a memory figure, or with the device's own surfaces taking
    // nearly all of it, levels would only churn.
    if (!budget || extra >= budget * 7 / 8)
        return;
    u64 total = u64(dev->textureBytes) + extra;
    if (total > budget) {
        dev->lastOverBudgetFrame = dev->frameCounter;
        TArray<Dx9Texture*>& items = Dx9TextureBudgetCandidates(dev, true);
        u32 changed = 0;
        for (u32 i = 0; i < items.Count() && total > budget && changed < kMaxReducedPerFrame; ++i) {
            Dx9Texture* t = items[i];
            // Read before the call, which may change it; the total then moves by the real
            // difference in size.
            const u32 old = t->memorySize;
            if (Dx9TextureSetFirstLevel(t, t->firstLevel + 1)) {
                total = total - old + t->memorySize;
                ++changed;
            }
        }
        items.SetCount(0);
        return;
    }
    // Signed, so that a budget below kRoom gives a negative limit and nothing is restored, instead
    // of wrapping to a huge one.
    const i64 limit = i64(budget) - i64(kRoom);
    if (!dev->reducedCount || dev->frameCounter - dev->lastOverBudgetFrame <= kSettleFrames || i64(total) >= limit)
        return;
    TArray<Dx9Texture*>& items = Dx9TextureBudgetCandidates(dev, false);
    for (u32 i = 0; i < items.Count() && i64(total) < limit; ++i) {
        Dx9Texture* t = items[i];
        const u64 next = total - t->memorySize + Dx9TextureMemorySize(t, t->firstLevel - 1);
        // A texture whose larger size would reach the limit is passed over and the next one tried.
        // The first success ends the pass.
        if (i64(next) < limit && Dx9TextureSetFirstLevel(t, t->firstLevel - 1)) {
            total = next;
            break;
        }
    }
    items.SetCount(0);
}
