#include "Engine/Graphics/GrPerf.h"

#include <initializer_list>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"

namespace {

struct Snapshot {
    Snapshot* next;
    u32 values[GR_PERF_COUNTERS];
    u32 ms;
};

struct History {
    u32 counters[GR_PERF_COUNTERS] = {};
    Snapshot* oldest = nullptr;
    Snapshot* newest = nullptr;
    Snapshot* free = nullptr;

    Snapshot* Take() {
        Snapshot* s = free;
        if (s)
            free = s->next;
        else
            s = static_cast<Snapshot*>(MEMALLOC(sizeof(Snapshot), 0));
        s->next = nullptr;
        return s;
    }
    void Start() {
        Snapshot* s = Take();
        MemZero(s->values, sizeof(s->values));
        s->ms = TimeGetMs();
        oldest = newest = s;
    }
    void FreeAll() {
        for (Snapshot* list : {oldest, free}) {
            while (list) {
                Snapshot* next = list->next;
                MemFree(list);
                list = next;
            }
        }
        oldest = newest = free = nullptr;
    }
    ~History() { FreeAll(); }
};

History& H() {
    static History h;
    if (!h.oldest)
        h.Start();
    return h;
}

}  // namespace

void GrPerfAdd(u32 index, u32 amount) {
    ASSERT(index < GR_PERF_COUNTERS);
    H().counters[index] += amount;
}

void GrPerfAddCounter(u32 index, u32 amount) {
    ASSERT(index == 2 || index == 6 || index == 7 || (index >= 14 && index <= 17));
    H().counters[index] += amount;
}

u32 GrPerfGetCounter(u32 index, u32 kind) {
    ASSERT(index < GR_PERF_COUNTERS);
    ASSERT(kind <= GR_PERF_TOTAL);
    History& h = H();
    switch (kind) {
    case GR_PERF_AVERAGE: {
        u32 frames = h.newest->values[GR_PERF_FRAMES] - h.oldest->values[GR_PERF_FRAMES];
        if (frames == 0)
            return 0;  // no frame in the window yet
        u32 total = h.newest->values[index] - h.oldest->values[index];
        return u32((u64(total) + frames / 2) / frames);
    }
    case GR_PERF_CURRENT:
        return h.counters[index] - h.newest->values[index];
    case GR_PERF_LAST_FRAME: {
        Snapshot* before = h.oldest;
        if (before == h.newest)
            return 0;
        while (before->next != h.newest)
            before = before->next;
        return h.newest->values[index] - before->values[index];
    }
    case GR_PERF_WINDOW:
        return h.newest->values[index] - h.oldest->values[index];
    default:
        return h.newest->values[index];
    }
}

void GrPerfFrameTick() {
    History& h = H();
    ++h.counters[GR_PERF_FRAMES];
    ASSERT(h.counters[GR_PERF_FRAMES] == h.newest->values[GR_PERF_FRAMES] + 1);
    Snapshot* s = h.Take();
    MemCopy(s->values, h.counters, sizeof(s->values));
    s->ms = TimeGetMs();
    h.newest->next = s;
    h.newest = s;
    while (h.oldest->next && i32(s->ms - h.oldest->next->ms) >= 1000) {
        Snapshot* old = h.oldest;
        h.oldest = old->next;
        old->next = h.free;
        h.free = old;
    }
}

void GrPerfBlitWarning(const char* file, int line, const char16_t* function,
                       ImgPixelFormat dst, ImgPixelFormat src, u32 flags) {
    char16_t text[256];
    StrPrintfW(text, 256, u"%s: No direct blitter for conversion from %s to %s%s%s%s", function,
               ImgFmtGetName(src), ImgFmtGetName(dst), (flags & 1) ? u" (blending)" : u"",
               (flags & 4) ? u" (preserve rgb)" : u"", (flags & 2) ? u" (preserve alpha)" : u"");
    // The debug sink discards messages in this build.
    (void)file;
    (void)line;
}

void GrPerfTestReset() {
    History& h = H();
    h.FreeAll();
    MemZero(h.counters, sizeof(h.counters));
    h.Start();
}
